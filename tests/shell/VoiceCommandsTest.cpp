#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "appbase/PreferenceRecords.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/VoDataModule.h"
#include "shell/VoiceCommands.h"
#include "shell/VoiceControl.h"

namespace {

// Records what the commands would do.
struct FakeProgram {
  QStringList done;
  QString fileName = QStringLiteral("/data/Main Street.Dgm");
  bool dialogOpen = true;
  VoiceCompass forward = VoiceCompass::East;
  VoiceAcknowledgement mode = VoiceAcknowledgement::Silently;
  QString edited = QStringLiteral("Elm");

  VoiceCommandTargets targets() {
    VoiceCommandTargets t;
    t.DocumentFileName = [this] { return fileName; };
    t.SaveDocument = [this] { done << QStringLiteral("save"); };
    t.ConnectGPS = [this] { done << QStringLiteral("connect"); };
    t.DisconnectGPS = [this] { done << QStringLiteral("disconnect"); };
    t.SetLoggingTrips = [this](bool on) { done << (on ? QStringLiteral("log on") : QStringLiteral("log off")); };
    t.PositionsDialogOpen = [this] { return dialogOpen; };
    t.GetGPSMeasurement = [this] { done << QStringLiteral("measure"); };
    t.NextIntersection = [this] {
      done << QStringLiteral("next");
      edited = QStringLiteral("Oak");
    };
    t.PreviousIntersection = [this] {
      done << QStringLiteral("previous");
      edited = QStringLiteral("Ash");
    };
    t.EditedIntersection = [this] { return edited; };
    t.ForwardOrientation = [this] { return forward; };
    t.SynchronizeClocksNow = [this] { done << QStringLiteral("synchronize"); };
    t.AcknowledgementMode = [this] { return mode; };
    t.PlayTone = [this] { done << QStringLiteral("tone"); };
    t.Speak = [this](const QString& text, bool cancel) {
      done << QStringLiteral("say %1%2").arg(text, cancel ? QString() : QStringLiteral(" (queued)"));
    };
    return t;
  }
};

}  // namespace

TEST(VoiceCommandDispatch, ActsByIdRangeOnlyWhilePayingAttention) {
  struct Case {
    const char* what;
    bool attentive;
    int id;
    QStringList expected;  // with a tone as acknowledgement
    bool attentiveAfter;
  };
  const QString tone = QStringLiteral("tone");
  const Case cases[] = {
      {"not attentive: save ignored", false, 21, {}, false},
      {"not attentive: next ignored", false, 101, {}, false},
      {"attention on", false, 1, {tone}, true},
      {"attention on, top of range", false, 7, {tone}, true},
      {"attention off", true, 11, {tone}, false},
      {"attention off, top of range", true, 19, {tone}, false},
      {"save", true, 23, {tone, "save"}, true},
      {"connect", true, 34, {tone, "connect"}, true},
      {"disconnect", true, 41, {tone, "disconnect"}, true},
      {"logging on", true, 59, {tone, "log on"}, true},
      {"logging off", true, 61, {tone, "log off"}, true},
      {"measure", true, 71, {tone, "measure"}, true},
      {"measure, top of range", true, 99, {tone, "measure"}, true},
      {"next", true, 105, {tone, "next"}, true},
      {"previous", true, 111, {tone, "previous"}, true},
      {"east is forward", true, 123, {tone, "next"}, true},
      {"east is forward, second form", true, 127, {tone, "next"}, true},
      {"west is backward", true, 124, {tone, "previous"}, true},
      {"north is neither", true, 121, {tone}, true},
      {"synchronize", true, 131, {tone, "synchronize"}, true},
      {"between ranges", true, 30, {tone}, true},
      {"no command", true, 200, {tone}, true},
      {"a byte: 277 is 21", true, 277, {tone, "save"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProgram program;
    program.mode = VoiceAcknowledgement::WithATone;
    TVoiceCommandDispatcher d;
    d.PayingAttention = c.attentive;
    d.Recognized(c.id, QStringLiteral("phrase"), program.targets());
    EXPECT_EQ(program.done, c.expected);
    EXPECT_EQ(d.PayingAttention, c.attentiveAfter);
  }
}

TEST(VoiceCommandDispatch, TargetsMissingOrUnnamedDocumentsDoNothing) {
  struct Case {
    const char* what;
    QString fileName;
    bool dialogOpen;
    int id;
    QStringList expected;
  };
  const Case cases[] = {
      {"unnamed document", "", true, 21, {}},
      {"the default name", "/home/u/noname.dgm", true, 21, {}},
      {"the default name, Windows folder", "C:\\Data\\NoName.Dgm", true, 22, {}},
      {"a name merely ending so", "/home/u/MyNoName.Dgm", true, 21, {"save"}},
      {"measure, dialog closed", "x.Dgm", false, 71, {}},
      {"next, dialog closed", "x.Dgm", false, 101, {}},
      {"compass, dialog closed", "x.Dgm", false, 123, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProgram program;
    program.fileName = c.fileName;
    program.dialogOpen = c.dialogOpen;
    TVoiceCommandDispatcher d;
    d.PayingAttention = true;
    d.Recognized(c.id, QStringLiteral("phrase"), program.targets());
    EXPECT_EQ(program.done, c.expected);
  }
  // With no targets at all nothing is done and nothing breaks.
  TVoiceCommandDispatcher d;
  d.PayingAttention = true;
  for (int id = 0; id < 256; ++id) d.Recognized(id, QStringLiteral("phrase"), VoiceCommandTargets());
  EXPECT_FALSE(d.PayingAttention) << "ids 11 to 19 came after 1 to 7";
}

TEST(VoiceCommandDispatch, AcknowledgementModes) {
  struct Case {
    VoiceAcknowledgement mode;
    int id;
    QStringList expected;
  };
  const Case cases[] = {
      {VoiceAcknowledgement::Silently, 101, {"next"}},
      {VoiceAcknowledgement::WithATone, 101, {"tone", "next"}},
      {VoiceAcknowledgement::ByRepeating, 101, {"say next intersection", "next", "say Oak (queued)"}},
      {VoiceAcknowledgement::ByRepeating, 112, {"say next intersection", "previous", "say Ash (queued)"}},
      // A compass command that moves nowhere still names where the dialog stands.
      {VoiceAcknowledgement::ByRepeating, 121, {"say next intersection", "say Elm (queued)"}},
      {VoiceAcknowledgement::ByRepeating, 21, {"say next intersection", "save"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FakeProgram program;
    program.mode = c.mode;
    TVoiceCommandDispatcher d;
    d.PayingAttention = true;
    d.Recognized(c.id, QStringLiteral("next intersection"), program.targets());
    EXPECT_EQ(program.done, c.expected);
  }
}

// 73 rules in 13 families, each id inside its family's range, and every
// phrase made of the family's own words and those of the families before it.
TEST(VoiceCommandGrammar, FamiliesRangesAndVocabulary) {
  struct Family {
    const char* prefix;
    int first, last, rules;
    const char* words;
  };
  const Family families[] = {
      {"Listen", 1, 7, 4, "start listening please listen to me pay attention wake up"},
      {"DontListen", 11, 19, 3, "stop don't sleep"},
      {"FileSave", 21, 29, 3, "save file diagram"},
      {"StartGPS", 31, 39, 4, "tracking gee pee ess on connect"},
      {"StopGPS", 41, 49, 4, "off disconnect"},
      {"StartLog", 51, 59, 3, "recording logging trip log"},
      {"StopLog", 61, 69, 3, ""},
      {"GetCoordinates", 71, 99, 28, "mark location position reading spot coordinates measurement point get take add"},
      {"NextInt", 101, 109, 5, "next intersection signal node step forward go"},
      {"PrevInt", 111, 119, 5, "previous backward"},
      {"GoInt", 121, 128, 8, "north south east west"},
      {"SynchClocks", 131, 139, 3, "synchronize clocks now synch"},
  };
  const auto& rules = VoiceCommandRules();
  EXPECT_EQ(rules.size(), 73u);
  QSet<QString> names;
  for (const auto& r : rules) EXPECT_FALSE(names.contains(r.Name)) << r.Name.toStdString(), names.insert(r.Name);
  // DontListen and Listen share a prefix: match the longest.
  auto familyOf = [&](const QString& name) -> int {
    int best = -1;
    for (int i = 0; i < int(std::size(families)); ++i)
      if (name.startsWith(QLatin1String(families[i].prefix)) &&
          (best < 0 || qstrlen(families[i].prefix) > qstrlen(families[best].prefix)))
        best = i;
    return best;
  };
  std::map<int, int> counts;
  for (const auto& r : rules) {
    SCOPED_TRACE(r.Name.toStdString());
    const int f = familyOf(r.Name);
    ASSERT_GE(f, 0);
    ++counts[f];
    EXPECT_GE(r.Id, families[f].first);
    EXPECT_LE(r.Id, families[f].last);
    EXPECT_NE(VoiceCommandOfId(r.Id), VoiceCommand::None);
    QSet<QString> known;
    for (int g = 0; g <= f; ++g)
      for (const QString& w : QString::fromLatin1(families[g].words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        known.insert(w);
    ASSERT_FALSE(r.Phrases.isEmpty());
    for (const QString& phrase : r.Phrases)
      for (const QString& w : phrase.split(QLatin1Char(' ')))
        EXPECT_TRUE(known.contains(w)) << "\"" << w.toStdString() << "\" in \"" << phrase.toStdString() << "\"";
  }
  for (int f = 0; f < int(std::size(families)); ++f) EXPECT_EQ(counts[f], families[f].rules) << families[f].prefix;
  // One phrase, one command.
  QSet<QString> phrases;
  for (const SpeechPhrase& p : VoiceCommandPhrases()) {
    EXPECT_FALSE(phrases.contains(p.Text)) << p.Text.toStdString();
    phrases.insert(p.Text);
  }
  // The compass: (id - 121) mod 4 is north, south, east, west.
  EXPECT_EQ(CompassOfVoiceId(121), VoiceCompass::North);
  EXPECT_EQ(CompassOfVoiceId(126), VoiceCompass::South);
  EXPECT_EQ(CompassOfVoiceId(127), VoiceCompass::East);
  EXPECT_EQ(CompassOfVoiceId(124), VoiceCompass::West);
  EXPECT_EQ(CompassOfVoiceId(129), VoiceCompass::None);
}

// ---------------------------------------------------------------------------
// Through the main window

namespace {

// Never available, or available but without an audio input.
class FakeRecognizer : public ISpeechRecognizer {
 public:
  explicit FakeRecognizer(bool available, int* made = nullptr) : available_(available) {
    if (made) ++*made;
  }
  bool IsAvailable() const override { return available_; }
  QString UnavailableReason() const override {
    return available_ ? QString() : QStringLiteral("No speech recognition model is installed.");
  }
  bool SetPhrases(const std::vector<SpeechPhrase>& p) override { return available_ && !p.empty(); }
  bool StartListening() override { return false; }
  void StopListening() override {}
  bool IsListening() const override { return false; }
  void FeedAudio(const int16_t*, size_t) override {}
  void EndOfAudio() override {}
  std::optional<SpeechRecognition> RecognizeUtterance(const std::vector<int16_t>&) override { return std::nullopt; }
  QString LastError() const override { return QStringLiteral("No audio input device could be opened."); }

 private:
  bool available_;
};

class VoiceMainWindow : public ::testing::Test {
 protected:
  void SetUp() override { ResetForMainWindowTest(); }
  void TearDown() override {
    startup.reset();
    TVoiceControl::RecognizerFactory() = {};
    VoDataModuleServices().SpeechEngineProbe = {};
    qunsetenv("CORVANTA_SPEECH_INPUT");
  }
  QAction* toggle() const { return form->CommandSet->Action(QStringLiteral("ToggleSpeechRecognition")); }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

// espeak-ng speaks each phrase into a WAV file; they are joined with a
// second of silence between them. "" when espeak-ng is missing.
QString spokenRecording(const QTemporaryDir& dir, const QStringList& phrases) {
  const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
  if (espeak.isEmpty()) return QString();
  std::vector<int16_t> all;
  for (const QString& phrase : phrases) {
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    QProcess p;
    p.start(espeak, {QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), wav, phrase});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    std::vector<int16_t> samples;
    QString error;
    if (!ReadWaveForSpeech(wav, samples, error)) return QString();
    all.insert(all.end(), samples.begin(), samples.end());
    all.insert(all.end(), size_t(kSpeechSampleRate), int16_t(0));
  }
  QByteArray pcm;
  QDataStream s(&pcm, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  for (int16_t v : all) s << qint16(v);
  QByteArray out;
  QDataStream h(&out, QIODevice::WriteOnly);
  h.setByteOrder(QDataStream::LittleEndian);
  h.writeRawData("RIFF", 4);
  h << quint32(36 + pcm.size());
  h.writeRawData("WAVEfmt ", 8);
  h << quint32(16) << quint16(1) << quint16(1) << quint32(kSpeechSampleRate) << quint32(kSpeechSampleRate * 2)
    << quint16(2) << quint16(16);
  h.writeRawData("data", 4);
  h << quint32(pcm.size());
  out += pcm;
  QFile f(dir.filePath(QStringLiteral("commands.wav")));
  if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) return QString();
  return f.fileName();
}

}  // namespace

// Spoken "wake up", then "save file": the toggle starts listening, the
// recognizer hears the recording and the Save command writes the changed
// document under its name.
TEST_F(VoiceMainWindow, SpokenSaveFileSavesTheDocument) {
  if (!TVoiceControl::EngineAvailable()) GTEST_SKIP() << "no speech recognition engine in this build";
  const QString recording = spokenRecording(dir, {QStringLiteral("wake up"), QStringLiteral("save file")});
  if (recording.isEmpty()) GTEST_SKIP() << "espeak-ng is not installed";
  qputenv("CORVANTA_SPEECH_INPUT", QFile::encodeName(recording));
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_EQ(DocumentContext::instance().DocumentFileName, file);
  const QDateTime before = QFileInfo(file).lastModified();
  DocumentContext::instance().DocumentSaved = false;
  Preferences().DesktopParams.AcknowledgeVoiceCommands = 0;

  form->CommandSet->UpdateActions();
  ASSERT_TRUE(toggle()->isEnabled());
  ASSERT_FALSE(toggle()->isChecked());
  toggle()->trigger();
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(toggle()->isChecked());
  QStringList heard;
  QObject::connect(VoDataModule->Voice->Recognizer(), &ISpeechRecognizer::Recognized, form,
                   [&heard](int id, const QString& text) { heard << QStringLiteral("%1 %2").arg(id).arg(text); });
  QElapsedTimer waited;
  waited.start();
  while (!DocumentContext::instance().DocumentSaved && waited.elapsed() < 60000) QTest::qWait(50);
  ASSERT_TRUE(DocumentContext::instance().DocumentSaved) << "heard: " << heard.join(", ").toStdString();
  EXPECT_NE(QFileInfo(file).lastModified(), before) << "written to disk";
  EXPECT_TRUE(VoDataModule->Voice->Dispatcher.PayingAttention);

  // Off again: the recognizer stays for the next time.
  ISpeechRecognizer* recognizer = VoDataModule->Voice->Recognizer();
  toggle()->trigger();
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(toggle()->isChecked());
  EXPECT_EQ(VoDataModule->Voice->Recognizer(), recognizer);
}

// Without an engine the toggle is disabled and says why.
TEST_F(VoiceMainWindow, NoEngineDisablesTheToggleWithItsReason) {
  TVoiceControl::RecognizerFactory() = [] { return std::make_unique<FakeRecognizer>(false); };
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(toggle()->isEnabled());
  EXPECT_FALSE(toggle()->isChecked());
  EXPECT_TRUE(toggle()->toolTip().contains(QStringLiteral("No speech recognition model is installed.")))
      << toggle()->toolTip().toStdString();
  EXPECT_TRUE(toggle()->statusTip().contains(QStringLiteral("not available")));
}

// An engine without an audio input: the first try says so, the toggle stays
// off, a second try is silent and reuses the one recognizer.
TEST_F(VoiceMainWindow, NoAudioInputIsSaidOnceAndTheToggleStaysOff) {
  int made = 0;
  TVoiceControl::RecognizerFactory() = [&made] { return std::make_unique<FakeRecognizer>(true, &made); };
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(toggle()->isEnabled());
  const int probes = made;
  toggle()->trigger();
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(toggle()->isChecked());
  EXPECT_EQ(Preferences().DesktopParams.EnableVoiceRecognition, 0);
  ASSERT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("No audio input device")));
  ASSERT_NE(VoDataModule->Voice->Recognizer(), nullptr);
  ISpeechRecognizer* first = VoDataModule->Voice->Recognizer();

  toggle()->trigger();
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(toggle()->isChecked());
  EXPECT_EQ(sink.notified.size(), 1u);
  EXPECT_EQ(VoDataModule->Voice->Recognizer(), first);
  EXPECT_EQ(made, probes + 1) << "one recognizer made by the toggles";
}
