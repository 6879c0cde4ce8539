/*
 * Checks the voice commands from two ends: the phrase table by itself, and the whole path from a
 * synthesized recording through the recognizer to the module's mark action. The second test is
 * skipped when the speech engine or espeak-ng is missing. The recording reaches the recognizer
 * through an environment variable, which has to be set before listening starts.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "WayfarelTestSupport.h"
#include "wayfarel/WayfarelRules.h"
#include "wayfarel/WayfarelSpeech.h"

using namespace wayfareltest;

namespace {

TEST(WayfarelVoice, EveryFamilyHasPhrasesAndEveryPhraseBelongsToOne) {
  std::set<TVoiceCommand> families;
  std::set<QString> texts;
  for (const SpeechPhrase& p : WayfarelVoicePhrases()) {
    EXPECT_NE(VoiceCommandOfRule(p.Id), TVoiceCommand::Other) << qPrintable(p.Text);
    EXPECT_TRUE(texts.insert(p.Text).second) << "said twice: " << qPrintable(p.Text);
    families.insert(VoiceCommandOfRule(p.Id));
  }
  EXPECT_EQ(families.size(), 5u);
}

// Speaks SSML text into a WAV file, a little slower than espeak-ng's
// default; "" without espeak-ng.
QString speak(const QTemporaryDir& dir, const QString& ssml) {
  const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
  if (espeak.isEmpty()) return QString();
  const QString wav = dir.filePath(QStringLiteral("said.wav"));
  QProcess p;
  p.start(espeak, {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), wav, ssml});
  // A timeout of 30 seconds or an error exit gives the same empty string as a missing program, so
  // the caller skips instead of failing.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
  return wav;
}

// The recording stands in for the microphone: a mark-spot phrase before the
// attention phrase is ignored, after it a spot is marked.
TEST(WayfarelVoice, SpokenAttentionThenMarkSpotMarksOneSpot) {
  WayfarelState state;
  FakeWindow window;
  TGSPModule module;
  module.SetWindow(&window);
  TWayfarelSpeech speech(module);
  module.SetSpeech(&speech);
  if (!speech.EngineAvailable()) GTEST_SKIP() << speech.Recognizer().UnavailableReason().toStdString();
  QTemporaryDir dir;
  const QString wav = speak(dir, QStringLiteral("<speak>get position<break time=\"1500ms\"/>pay attention"
                                                "<break time=\"1500ms\"/>mark spot</speak>"));
  if (wav.isEmpty()) GTEST_SKIP() << "espeak-ng is not installed";
  qputenv("CORVANTA_SPEECH_INPUT", wav.toLocal8Bit());
  QSignalSpy marks(module.EditAddMeasurement, &QAction::triggered);
  module.VoiceCommandsOn = true;
  module.EnableVoiceControl();
  ASSERT_TRUE(module.VoiceCommandsOn) << "listening started";
  EXPECT_TRUE(QTest::qWaitFor([&] { return marks.count() > 0; }, 20000));
  QTest::qWait(1500);  // the end of the recording
  // A mark set off by the phrase before the attention phrase, or a second one during the extra
  // wait, would make this 2.
  EXPECT_EQ(marks.count(), 1);
  EXPECT_TRUE(module.PayingAttentionToVoice);
  // The fake window starts at -1, so 0 or more proves that a level arrived.
  EXPECT_GE(window.level, 0) << "the microphone level was shown";
  module.VoiceCommandsOn = false;
  module.EnableVoiceControl();
  EXPECT_FALSE(speech.Listening());
  qunsetenv("CORVANTA_SPEECH_INPUT");
  // speech is declared after module and destroyed before it, so the module must let go of it
  // first.
  module.SetSpeech(nullptr);
  module.SetWindow(nullptr);
}

}  // namespace
