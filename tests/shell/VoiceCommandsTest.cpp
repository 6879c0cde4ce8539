/*
 * Checks the spoken-command path from grammar to action: a recognized id and text go to
 * TVoiceCommandDispatcher, which acts on a VoiceCommandTargets object, but only while
 * PayingAttention is set. The first tests drive the dispatcher directly with FakeProgram, which
 * logs calls in order, and compare the rule table with a hand-written list of families. The
 * VoiceMainWindow tests start the real main window with substitute recognizers and a fixed GPS
 * receiver, then work the tool bar toggle, the GPS view and the coordinates dialog. Recognizer and
 * receiver factories must be installed before StartOnSample, and TearDown removes them after the
 * window is gone.
 */
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <map>

#include "appbase/PreferenceRecords.h"
#include "common/EveryIntersection.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/VoDataModule.h"
#include "shell/VoiceCommands.h"
#include "shell/VoiceControl.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/GPSTestHosts.h"

namespace {

// Records what the commands would do.
struct FakeProgram : VoiceCommandTargets {
  // One entry per call, in call order, so a comparison with an expected list checks the sequence
  // as well as the set of actions. An empty list means that nothing was done or said.
  QStringList done;
  QString fileName = QStringLiteral("/data/Main Street.Dgm");
  bool dialogOpen = true;
  VoiceCompass forward = VoiceCompass::East;
  VoiceAcknowledgement mode = VoiceAcknowledgement::Silently;
  // The two moves below change this name, so a test can tell whether the dispatcher read it before
  // or after moving: "Elm" is the start, "Oak" follows a next and "Ash" a previous.
  QString edited = QStringLiteral("Elm");

  QString DocumentFileName() const override { return fileName; }
  void SaveDocument() override { done << QStringLiteral("save"); }
  void ConnectGPS() override { done << QStringLiteral("connect"); }
  void DisconnectGPS() override { done << QStringLiteral("disconnect"); }
  void SetLoggingTrips(bool on) override { done << (on ? QStringLiteral("log on") : QStringLiteral("log off")); }
  bool PositionsDialogOpen() const override { return dialogOpen; }
  void GetGPSMeasurement() override { done << QStringLiteral("measure"); }
  void NextIntersection() override {
    done << QStringLiteral("next");
    edited = QStringLiteral("Oak");
  }
  void PreviousIntersection() override {
    done << QStringLiteral("previous");
    edited = QStringLiteral("Ash");
  }
  QString EditedIntersection() const override { return edited; }
  VoiceCompass ForwardOrientation() const override { return forward; }
  void SynchronizeClocksNow() override { done << QStringLiteral("synchronize"); }
  VoiceAcknowledgement AcknowledgementMode() const override { return mode; }
  void PlayTone() override { done << QStringLiteral("tone"); }
  void Speak(const QString& text, bool cancel) override {
    // The suffix makes the cancel flag visible in the log: text spoken with cancel true is logged
    // bare, and text spoken with cancel false gets " (queued)".
    done << QStringLiteral("say %1%2").arg(text, cancel ? QString() : QStringLiteral(" (queued)"));
  }
};

}  // namespace

// Runs one id through a fresh dispatcher per row, so attention left by one row can't help the
// next. The rows take ids at the edges and inside of the ranges, in a gap (30) and past the last
// family (200). An attentive dispatcher acknowledges even an id that has no command, while an
// inattentive one gives neither tone nor action. Only the low byte of the id counts: 277 - 256 =
// 21, which saves.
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
    // With a tone the acknowledgement is an entry of its own, which shows both that it was given
    // and that it comes before the action.
    program.mode = VoiceAcknowledgement::WithATone;
    TVoiceCommandDispatcher d;
    // Attention is set directly rather than by a spoken command, so a row can start in either
    // state without extra entries in the log.
    d.PayingAttention = c.attentive;
    d.Recognized(c.id, QStringLiteral("phrase"), program);
    EXPECT_EQ(program.done, c.expected);
    EXPECT_EQ(d.PayingAttention, c.attentiveAfter);
  }
}

// Leaves the acknowledgement at FakeProgram's Silently, so the log holds nothing but actions. The
// name rows show that the default name is compared without regard to case and as a whole last path
// component, after either kind of slash: "C:\Data\NoName.Dgm" counts as unnamed, but
// "MyNoName.Dgm" is saved.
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
    d.Recognized(c.id, QStringLiteral("phrase"), program);
    EXPECT_EQ(program.done, c.expected);
  }
  // With no targets at all nothing is done and nothing breaks.
  TVoiceCommandDispatcher d;
  // The base class itself serves as the target here, so its default answers must be enough for
  // every id a byte can hold. Ids 1 to 7 set attention again, 11 to 19 clear it, and no later id
  // turns it back on, hence the final false.
  d.PayingAttention = true;
  VoiceCommandTargets none;
  for (int id = 0; id < 256; ++id) d.Recognized(id, QStringLiteral("phrase"), none);
  EXPECT_FALSE(d.PayingAttention) << "ids 11 to 19 came after 1 to 7";
}

// Repeating speaks first with cancel, so it replaces speech in progress, and after a move or
// compass command queues the name of the intersection then being edited. For id 101 the log is the
// phrase, "next", then "Oak", the name after the move. Saving adds no name, and neither do the
// silent and tone modes.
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
    // The same text goes with each id, even 112 and 21, so the expected lists prove that the reply
    // repeats the text that was passed in and not a phrase looked up from the id.
    d.Recognized(c.id, QStringLiteral("next intersection"), program);
    EXPECT_EQ(program.done, c.expected);
  }
}

// 73 rules in 13 families, each id inside its family's range, and every
// phrase made of the family's own words and those of the families before it.
TEST(VoiceCommandGrammar, FamiliesRangesAndVocabulary) {
  struct Family {
    // The order of the table matters: the words of a row are added to those of the rows above it.
    // A StopGPS phrase may use "stop" from DontListen and "tracking" from StartGPS, but not
    // "recording", which first appears in StartLog.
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
  // The rules column below adds up to the same number: 4+3+3+4+4+3+3+28+5+5+8+3 = 73. A rule added
  // to the grammar needs both its family's count and this total changed.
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
    // Stays -1 when no prefix fits. The ASSERT_GE on the result stops the test before such a value
    // is used as an index into families.
    return best;
  };
  // A family without rules has no entry, and reading it with [] gives 0, so the final comparison
  // reports it as a wrong count.
  std::map<int, int> counts;
  for (const auto& r : rules) {
    SCOPED_TRACE(r.Name.toStdString());
    const int f = familyOf(r.Name);
    ASSERT_GE(f, 0);
    ++counts[f];
    EXPECT_GE(r.Id, families[f].first);
    EXPECT_LE(r.Id, families[f].last);
    // Being inside the range is not enough; the id must also map to a command, or the dispatcher
    // would acknowledge the phrase and do nothing.
    EXPECT_NE(VoiceCommandOfId(r.Id), VoiceCommand::None);
    // Built afresh for each rule from rows 0 to f. StopLog has an empty word list, and
    // SkipEmptyParts keeps that from adding an empty word.
    QSet<QString> known;
    for (int g = 0; g <= f; ++g)
      for (const QString& w : QString::fromLatin1(families[g].words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        known.insert(w);
    ASSERT_FALSE(r.Phrases.isEmpty());
    // This split keeps empty parts, so a doubled or trailing space in a phrase yields an empty
    // word, which is not in the known set and fails here.
    for (const QString& phrase : r.Phrases)
      for (const QString& w : phrase.split(QLatin1Char(' ')))
        EXPECT_TRUE(known.contains(w)) << "\"" << w.toStdString() << "\" in \"" << phrase.toStdString() << "\"";
  }
  for (int f = 0; f < int(std::size(families)); ++f) EXPECT_EQ(counts[f], families[f].rules) << families[f].prefix;
  // One phrase, one command.
  QSet<QString> phrases;
  // A text listed under two ids would be ambiguous, since a recognizer that looks phrases up by
  // text could report just one of them.
  for (const SpeechPhrase& p : VoiceCommandPhrases()) {
    EXPECT_FALSE(phrases.contains(p.Text)) << p.Text.toStdString();
    phrases.insert(p.Text);
  }
  // The compass: (id - 121) mod 4 is north, south, east, west.
  EXPECT_EQ(CompassOfVoiceId(121), VoiceCompass::North);
  // Worked out: 126 - 121 = 5 and 5 mod 4 = 1, south; 127 gives 6 mod 4 = 2, east; 124 gives 3,
  // west. Two ids therefore share each direction.
  EXPECT_EQ(CompassOfVoiceId(126), VoiceCompass::South);
  EXPECT_EQ(CompassOfVoiceId(127), VoiceCompass::East);
  EXPECT_EQ(CompassOfVoiceId(124), VoiceCompass::West);
  // The remainder alone would make 129 north, as 8 mod 4 = 0, but the compass range ends at 128,
  // so the range has to be checked too.
  EXPECT_EQ(CompassOfVoiceId(129), VoiceCompass::None);
}

// ---------------------------------------------------------------------------
// Through the main window

namespace {

// Never available, or available but without an audio input.
class FakeRecognizer : public ISpeechRecognizer {
 public:
  // The counter belongs to the test and must outlive the constructor call only; it is raised once
  // per engine built, whether or not the engine is available. Null means the test doesn't count.
  explicit FakeRecognizer(bool available, int* made = nullptr) : available_(available) {
    if (made) ++*made;
  }
  bool IsAvailable() const override { return available_; }
  QString UnavailableReason() const override {
    return available_ ? QString() : QStringLiteral("No speech recognition model is installed.");
  }
  // An available engine accepts a non-empty table, so that the failure the test wants comes later,
  // from StartListening.
  bool SetPhrases(const std::vector<SpeechPhrase>& p) override { return available_ && !p.empty(); }
  bool StartListening() override { return false; }
  void StopListening() override {}
  bool IsListening() const override { return false; }
  void FeedAudio(const int16_t*, size_t) override {}
  void EndOfAudio() override {}
  std::optional<SpeechRecognition> RecognizeUtterance(const std::vector<int16_t>&) override { return std::nullopt; }
  // The main window test looks for part of this text in the message shown to the user, so the two
  // must be changed together.
  QString LastError() const override { return QStringLiteral("No audio input device could be opened."); }

 private:
  bool available_;
};

// An engine that knows the phrase table and hears what the test says while
// it listens; without a microphone it cannot start listening.
class PhraseRecognizer : public ISpeechRecognizer {
 public:
  explicit PhraseRecognizer(bool microphone) : microphone_(microphone) {}
  bool IsAvailable() const override { return true; }
  QString UnavailableReason() const override { return QString(); }
  // Keeps its own copy of the table, because Hear looks phrases up long after this call has
  // returned. An empty table is refused.
  bool SetPhrases(const std::vector<SpeechPhrase>& p) override {
    phrases_ = p;
    return !p.empty();
  }
  // Assigns and returns in one step: without a microphone listening_ stays false and the caller is
  // told of the failure; with one both are true.
  bool StartListening() override { return listening_ = microphone_; }
  void StopListening() override { listening_ = false; }
  bool IsListening() const override { return listening_; }
  void FeedAudio(const int16_t*, size_t) override {}
  void EndOfAudio() override {}
  std::optional<SpeechRecognition> RecognizeUtterance(const std::vector<int16_t>&) override { return std::nullopt; }
  QString LastError() const override { return QStringLiteral("No audio input device could be opened."); }

  // The phrase is reported with its command number, as the engine would.
  void Hear(const QString& phrase) {
    // Speech is dropped without a word while not listening, as nobody would hear it. A phrase
    // missing from the table while listening is a mistake in the test and is reported as a
    // failure.
    if (!listening_) return;
    for (const SpeechPhrase& p : phrases_)
      if (p.Text == phrase) {
        // Callers compare results right after Hear returns, so they rely on this signal being
        // handled during the emit and not queued for later.
        emit Recognized(p.Id, phrase);
        return;
      }
    ADD_FAILURE() << "not in the phrase table: " << phrase.toStdString();
  }

 private:
  bool microphone_;
  bool listening_ = false;
  std::vector<SpeechPhrase> phrases_;
};

// A receiver standing still at one place.
class StandingReceiver : public TGPSReceiver {
 public:
  // Static because the program makes the receiver through the factory, and the test has no
  // instance to set. The values are in radians, and they keep their last setting from one test to
  // the next.
  static inline double latitude = 0, longitude = 0;
  // Tracking is reported at once, with no connecting phase, so a test can ask for a measurement
  // without waiting.
  void Connect() override { SetStatus(GSTracking); }
  void Disconnect() override { SetStatus(GSNotConnected); }
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override {
    Latitude = latitude;
    Longitude = longitude;
    Altitude = 21;
    return true;
  }
  bool GetCurrentSpeed(double& Speed, double& Course) override {
    Speed = Course = 0;
    return true;
  }
};

// Makes the engines a test asks for, in place of the build's own.
struct TestRecognizers : ISpeechRecognizerFactory {
  // Has to be set before Make runs, since calling an empty std::function throws. useRecognizers
  // sets it before it hands the factory over.
  std::function<std::unique_ptr<ISpeechRecognizer>()> make;
  std::unique_ptr<ISpeechRecognizer> Make() override { return make(); }
};

// Hears what the program would say, with the program's other targets.
class ListeningTargets : public TProgramVoiceTargets {
 public:
  // Only Speak is replaced; the other targets still reach the real program, so spoken commands
  // really move the dialog and take measurements. The list is held by reference and must live as
  // long as anything may be spoken.
  ListeningTargets(TVoiceControl& control, QStringList& said) : TProgramVoiceTargets(control), said_(said) {}
  void Speak(const QString& text, bool cancel) override {
    said_ << (cancel ? text : text + QStringLiteral(" (queued)"));
  }

 private:
  QStringList& said_;
};

// Holds what a main window test needs and undoes it again. A test calls useRecognizers first if it
// wants its own engines, then StartOnSample, which fills startup and form; toggle and the other
// helpers use form and can't be called earlier.
class VoiceMainWindow : public ::testing::Test {
 protected:
  // The test's engines, made by `make`.
  void useRecognizers(std::function<std::unique_ptr<ISpeechRecognizer>()> make) {
    engines.make = std::move(make);
    // The program gets a pointer to a member of the fixture, which is why TearDown must clear it
    // before the fixture is destroyed.
    TVoiceControl::SetRecognizerFactory(&engines);
  }
  TestRecognizers engines;

  void SetUp() override { ResetForMainWindowTest(); }
  void TearDown() override {
    // The order counts: dialog handlers go first, then the GPS connection is closed while the
    // program still exists, then the program is destroyed, and only after that are the factories
    // and the module host it could use taken away.
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().Off<TIntersectGPSPositionForm, TGeographicPosForm>();
    DisconnectGPS();
    startup.reset();
    SetGPSReceiverFactory(nullptr);
    ResetGPSParameters();
    TVoiceControl::SetRecognizerFactory(nullptr);
    SetVoDataModuleHost(nullptr);
    // Environment variables outlive a test, so a recording named here would otherwise be the audio
    // input of later tests in the same process.
    qunsetenv("CORVANTA_SPEECH_INPUT");
  }
  QAction* toggle() const { return form->CommandSet->Action(QStringLiteral("ToggleSpeechRecognition")); }
  // The engine the toggle made.
  PhraseRecognizer* recognizer() const {
    // The cast is unchecked and holds only in tests whose factory makes PhraseRecognizer. Null
    // comes back when there is no voice module or no engine yet.
    return VoDataModule && VoDataModule->Voice ? static_cast<PhraseRecognizer*>(VoDataModule->Voice->Recognizer())
                                               : nullptr;
  }
  // The toggle's image is the listening one.
  bool toggleShows(const char* image) const {
    // Compares rendered pixels, as two QIcon objects can't be compared. A missing resource renders
    // to a null image, and two null images are equal, so the isNull test keeps a misspelt icon
    // name from passing.
    const QImage expected = QIcon(QStringLiteral(":/icons/") + QLatin1String(image)).pixmap(24, 24).toImage();
    return !expected.isNull() && toggle()->icon().pixmap(24, 24).toImage() == expected;
  }
  TGPSStatusForm* openGPSView() {
    form->findChild<QAction*>(QStringLiteral("ViewGPS"))->trigger();
    // Lets the view finish opening before its controls are read. The result may be null, so
    // callers assert on it.
    QApplication::processEvents();
    return TGPSStatusForm::Instance;
  }

  // Declared before startup and so destroyed after it, which keeps the sample's folder in place
  // for as long as the program may use it.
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
    // The same file is overwritten for each phrase; its samples are read into memory before the
    // next round.
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    QProcess p;
    p.start(espeak, {QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), wav, phrase});
    // A program that fails to start, hangs for 30 seconds or exits with an error gives "", as do
    // an unreadable WAV and a short write below, so the caller skips its test instead of failing
    // it.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    std::vector<int16_t> samples;
    QString error;
    if (!ReadWaveForSpeech(wav, samples, error)) return QString();
    all.insert(all.end(), samples.begin(), samples.end());
    // As many zero samples as there are samples in a second. The silence follows the last phrase
    // too, so the recording doesn't break off at the end of a word.
    all.insert(all.end(), size_t(kSpeechSampleRate), int16_t(0));
  }
  QByteArray pcm;
  QDataStream s(&pcm, QIODevice::WriteOnly);
  // WAV data is little-endian while QDataStream writes big-endian unless told otherwise, so both
  // streams need this setting.
  s.setByteOrder(QDataStream::LittleEndian);
  for (int16_t v : all) s << qint16(v);
  QByteArray out;
  QDataStream h(&out, QIODevice::WriteOnly);
  h.setByteOrder(QDataStream::LittleEndian);
  h.writeRawData("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36. With 100 samples, 200 bytes of data, it is 236, and the
  // file has 244 bytes.
  h << quint32(36 + pcm.size());
  h.writeRawData("WAVEfmt ", 8);
  // In order: format chunk length 16, format 1 for PCM, one channel, the sample rate, bytes per
  // second (rate times 2), 2 bytes per sample frame and 16 bits per sample. These must agree with
  // the samples written above.
  h << quint32(16) << quint16(1) << quint16(1) << quint32(kSpeechSampleRate) << quint32(kSpeechSampleRate * 2)
    << quint16(2) << quint16(16);
  h.writeRawData("data", 4);
  h << quint32(pcm.size());
  out += pcm;
  QFile f(dir.filePath(QStringLiteral("commands.wav")));
  if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) return QString();
  // The file is flushed and closed when f goes out of scope, before the caller can open it by this
  // name.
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
  // Set before the program starts, so that the variable is in place whenever the engine looks for
  // its input.
  qputenv("CORVANTA_SPEECH_INPUT", QFile::encodeName(recording));
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_EQ(DocumentContext::instance().DocumentFileName, file);
  const QDateTime before = QFileInfo(file).lastModified();
  // Marks the document as changed without editing it; the wait below ends when saving sets the
  // flag back to true.
  DocumentContext::instance().DocumentSaved = false;
  Preferences().DesktopParams.AcknowledgeVoiceCommands = 0;

  // The toggle's enabled and checked states are refreshed by UpdateActions, so each check of them
  // follows a call to it.
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(toggle()->isEnabled());
  ASSERT_FALSE(toggle()->isChecked());
  toggle()->trigger();
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(toggle()->isChecked());
  QStringList heard;
  // Collected just for the failure message, to show what the engine understood if the save never
  // comes.
  QObject::connect(VoDataModule->Voice->Recognizer(), &ISpeechRecognizer::Recognized, form,
                   [&heard](int id, const QString& text) { heard << QStringLiteral("%1 %2").arg(id).arg(text); });
  QElapsedTimer waited;
  waited.start();
  while (!DocumentContext::instance().DocumentSaved && waited.elapsed() < 60000) QTest::qWait(50);
  // qWait runs the event loop, without which recognition results couldn't be delivered. The loop
  // gives up after 60 seconds, and this line tells the two endings apart.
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
  // Comes before StartOnSample, so the program finds this engine when it first asks whether
  // recognition is available.
  useRecognizers([] { return std::make_unique<FakeRecognizer>(false); });
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(toggle()->isEnabled());
  EXPECT_FALSE(toggle()->isChecked());
  EXPECT_TRUE(toggle()->toolTip().contains(QStringLiteral("No speech recognition model is installed.")))
      << toggle()->toolTip().toStdString();
  EXPECT_TRUE(toggle()->statusTip().contains(QStringLiteral("not available")));
  TGPSStatusForm* view = openGPSView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->VoiceRecognition->isEnabled()) << "the view's voice options too";
}

// An engine without an audio input: the first try says so, the toggle stays
// off, a second try is silent and reuses the one recognizer.
TEST_F(VoiceMainWindow, NoAudioInputIsSaidOnceAndTheToggleStaysOff) {
  int made = 0;
  useRecognizers([&made] { return std::make_unique<FakeRecognizer>(true, &made); });
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  // The sink is declared before the scope object that installs it, so it is still alive when the
  // scope ends and lets go of it.
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(toggle()->isEnabled());
  // The program may already have built engines just to ask about availability. Taking the count
  // here separates those from the one engine that the two attempts may add.
  const int probes = made;
  toggle()->trigger();
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(toggle()->isChecked());
  // The failed start must also turn the stored setting off, or it would disagree with the
  // unchecked toggle.
  EXPECT_EQ(Preferences().DesktopParams.EnableVoiceRecognition, 0);
  ASSERT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("No audio input device")));
  ASSERT_NE(VoDataModule->Voice->Recognizer(), nullptr);
  ISpeechRecognizer* first = VoDataModule->Voice->Recognizer();

  toggle()->trigger();
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(toggle()->isChecked());
  // Still one message after the second attempt, so the first one was not repeated.
  EXPECT_EQ(sink.notified.size(), 1u);
  EXPECT_EQ(VoDataModule->Voice->Recognizer(), first);
  EXPECT_EQ(made, probes + 1) << "one recognizer made by the toggles";
}

// Spoken commands while "Intersection Geographic Coordinates" is open over the
// intersection editor: a measurement is taken from the receiver, "next",
// "previous" and the compass directions along the artery move the dialog
// (its list stored on each move), the intersection it moves to is named, and
// a direction across the artery moves nowhere. Without attention, or with the
// dialog closed, nothing happens; Undo gives back every intersection.
TEST_F(VoiceMainWindow, SpokenCommandsActOnTheOpenCoordinatesDialog) {
  useRecognizers([] { return std::make_unique<PhraseRecognizer>(true); });
  SetTestReceiverFactory([](const TGPSConnectionRecord&) { return std::make_unique<StandingReceiver>(); });
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  // b is the second node of the route and c the third, so there is a neighbour on the far side of
  // b for "next" to reach.
  IntersectionLink* b = route->FirstIntersect[0]->NextIntersect[0];
  ASSERT_TRUE(b && b->NextIntersect[0]);
  IntersectionLink* c = b->NextIntersect[0];
  // The sample's artery runs eastward: east is forward, west backward.
  ASSERT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, East);
  for (IntersectionLink* n : {b, c})
    ASSERT_EQ(n->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight, OrRight);
  // The receiver stands at b: west of c's measured place by the distance
  // between them along the artery.
  ASSERT_FALSE(c->IntersectionParameters->GPSPosition.empty());
  const TGPSPositionMeasurement& pc = c->IntersectionParameters->GPSPosition.front();
  const double feet = c->IntersectionParameters->Static.IntersectionWide.Distance;
  StandingReceiver::latitude = pc.Latitude;
  // Turns the distance into radians of longitude: feet times 0.3048 gives metres, and dividing by
  // the earth's radius times the cosine of the latitude gives the angle. For 1000 feet at latitude
  // 0.7 that is 304.8 / 4878268, about 0.0000625. It is subtracted because west is the smaller
  // longitude.
  StandingReceiver::longitude = pc.Longitude - feet * 0.3048 / (6378137.0 * std::cos(pc.Latitude));
  auto nameOf = [](IntersectionLink* n) {
    return QString(n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get());
  };
  ASSERT_FALSE(nameOf(b).isEmpty());
  // The replies are told apart by name, so equal names would let a move to the wrong intersection
  // pass.
  ASSERT_NE(nameOf(b), nameOf(c));

  QStringList said;
  // Replaces the program's targets before listening starts, so that every reply in this test ends
  // up in said.
  VoDataModule->Voice->Targets = std::make_unique<ListeningTargets>(*VoDataModule->Voice, said);
  form->CommandSet->UpdateActions();
  toggle()->trigger();
  ASSERT_TRUE(VoDataModule->Voice->Active());
  // Replies repeat the command, as chosen on the GPS view.
  TGPSStatusForm* view = openGPSView();
  ASSERT_NE(view, nullptr);
  view->AcknowledgeButtons->button(int(VoiceAcknowledgement::ByRepeating))->click();
  ASSERT_EQ(Preferences().DesktopParams.AcknowledgeVoiceCommands, 2);
  PhraseRecognizer* ears = recognizer();
  ASSERT_NE(ears, nullptr);

  // The state to which Undo must return; the undo count and the size of b's list are taken at the
  // same moment for the checks further down.
  const std::vector<QByteArray> before = everyIntersection();
  const int undo0 = DocumentUndoList().Count();
  const size_t had = b->IntersectionParameters->GPSPosition.size();

  // What is said in each opening of the dialog, the node it opens on and
  // how it ends (0: still open, closed by the test).
  struct Opening {
    // Each row's result decides the node of the next: b goes to c, back to b, to c, and back to b,
    // where the last row stays. Attention carries over between openings, so "wake up" is said just
    // once. The first "get position" comes before it and gets no reply.
    IntersectionLink* node;
    QStringList phrases;
    int result;
    QStringList said;
  };
  const QString noLabel = QString::fromLatin1(kNoLabelMeasurementName);
  const std::vector<Opening> openings = {
      {b,
       {"get position", "wake up", "get position", "go north", "go east"},
       kNextIntersectionResult,
       {"wake up", "get position", "go north", nameOf(b) + " (queued)", "go east", nameOf(c) + " (queued)"}},
      {c, {"go west"}, kPreviousIntersectionResult, {"go west", nameOf(b) + " (queued)"}},
      {b, {"next intersection"}, kNextIntersectionResult, {"next intersection", nameOf(c) + " (queued)"}},
      {c, {"previous"}, kPreviousIntersectionResult, {"previous", nameOf(b) + " (queued)"}},
      {b, {"sleep", "go east", "get position"}, 0, {"sleep"}},
  };
  size_t opened = 0;
  // Runs in place of the user each time the dialog is shown, and its return value is the dialog's
  // result. A next or previous result makes the program open the dialog again on the neighbour, so
  // one button click runs through all the rows.
  TestDialogs().On<TIntersectGPSPositionForm, TGeographicPosForm>([&](QDialog& d) {
    auto& f = static_cast<TIntersectGPSPositionForm&>(d);
    if (opened >= openings.size()) {
      ADD_FAILURE() << "opened too often";
      // Rejected ends the chain, so a wrong move can't keep the dialog opening for ever. The cast
      // to int gives all return statements of the lambda the one type that deduction requires.
      return int(QDialog::Rejected);
    }
    // Already counts the current opening from here on, so the first one is number 1 in the trace
    // and in the test below.
    const Opening& o = openings[opened++];
    SCOPED_TRACE(opened);
    EXPECT_EQ(f.GetNextEditIntersect(), o.node);
    const int rows = f.MeasurementList->topLevelItemCount();
    // Emptied for each opening, so the comparison covers this row's replies alone.
    said.clear();
    for (const QString& phrase : o.phrases) ears->Hear(phrase);
    EXPECT_EQ(said.join(QStringLiteral(" | ")).toStdString(), o.said.join(QStringLiteral(" | ")).toStdString());
    EXPECT_EQ(f.result(), o.result);
    // "get position" is said twice in the first opening but only the one after "wake up" may add a
    // row. In the last opening it follows "sleep" and must add none.
    if (opened == 1) {
      EXPECT_EQ(f.MeasurementList->topLevelItemCount(), rows + 1) << "one measurement, taken with attention";
      const std::vector<TGPSPositionMeasurement> m = f.Measurements();
      EXPECT_EQ(m.back().Name.get(), noLabel);
      EXPECT_DOUBLE_EQ(m.back().Latitude, StandingReceiver::latitude);
      EXPECT_DOUBLE_EQ(m.back().Longitude, StandingReceiver::longitude);
    } else {
      EXPECT_EQ(f.MeasurementList->topLevelItemCount(), rows);
    }
    // A row that moved returns the result the spoken command has already set; a result of 0 means
    // that the dialog is still open, and rejecting it ends the chain.
    return o.result ? o.result : int(QDialog::Rejected);
  });
  int editors = 0;
  TestDialogs().On<TEditIntersectionDlg>([&](QDialog& d) {
    ++editors;
    QPushButton* button = d.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"));
    EXPECT_NE(button, nullptr);
    // The click returns only when the whole chain of coordinate dialogs is over; the editor is
    // then cancelled.
    if (button) button->click();
    return int(QDialog::Rejected);
  });
  route->SelectedIntersects = {b};
  window->SetSelectionState(SSIntersection);
  window->Intersection1Click();
  EXPECT_EQ(editors, 1);
  EXPECT_EQ(opened, openings.size());

  // The measurement went with the first move and stayed.
  const std::vector<TGPSPositionMeasurement>& stored = b->IntersectionParameters->GPSPosition;
  // The editor was cancelled, yet the new measurement is there: moving on stored it, and the later
  // cancel didn't take it back.
  ASSERT_EQ(stored.size(), had + 1);
  EXPECT_DOUBLE_EQ(stored.back().Latitude, StandingReceiver::latitude);
  EXPECT_DOUBLE_EQ(stored.back().Longitude, StandingReceiver::longitude);

  // With the dialog closed the dialog's commands do nothing.
  const std::vector<QByteArray> after = everyIntersection();
  said.clear();
  // "wake up" is needed because the last opening ended with "sleep". The commands are repeated
  // aloud, but with no dialog there is no intersection to name, so no queued reply follows.
  for (const char* phrase : {"wake up", "get position", "next intersection", "go west"}) ears->Hear(phrase);
  EXPECT_EQ(said.join(QStringLiteral(" | ")).toStdString(), "wake up | get position | next intersection | go west");
  EXPECT_TRUE(everyIntersection() == after) << differing(everyIntersection(), after);

  ASSERT_GT(DocumentUndoList().Count(), undo0);
  while (DocumentUndoList().Count() > undo0) {
    const int count = DocumentUndoList().Count();
    form->FileActions->EditUndo->trigger();
    // Each undo must shorten the list, otherwise the loop would not end.
    ASSERT_LT(DocumentUndoList().Count(), count);
  }
  EXPECT_TRUE(everyIntersection() == before) << differing(everyIntersection(), before);
}

// The GPS view's voice check box and the tool bar's toggle are one switch:
// either one starts and stops listening and the other follows, the toggle's
// image shows the state, the acknowledgement choice takes effect at once and
// the microphone's level shows on the view's bar while listening.
TEST_F(VoiceMainWindow, GPSViewCheckBoxAndToolBarToggleAreOneSwitch) {
  useRecognizers([] { return std::make_unique<PhraseRecognizer>(true); });
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  form->CommandSet->UpdateActions();
  TGPSStatusForm* view = openGPSView();
  ASSERT_NE(view, nullptr);
  QGroupBox* box = view->VoiceRecognition;
  EXPECT_TRUE(box->isEnabled()) << "an engine is installed";
  EXPECT_FALSE(box->isChecked());
  form->CommandSet->UpdateActions();
  EXPECT_TRUE(toggleShows("voice-commands-off.svg"));
  EXPECT_FALSE(toggleShows("voice-commands-on.svg"));

  // Every start by one control is followed at some point by a stop from the other, so both
  // directions of the link are tried. The rows build on each other: each one flips the state the
  // last one left.
  struct Step {
    const char* what;
    bool byToolBar;  // else by the view's check box
    bool listening;
  };
  const Step steps[] = {
      {"tool bar on", true, true},   {"box off", false, false},         {"box on", false, true},
      {"tool bar off", true, false}, {"tool bar on again", true, true}, {"box off again", false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.byToolBar)
      toggle()->trigger();
    else
      box->setChecked(!box->isChecked());
    form->CommandSet->UpdateActions();
    EXPECT_EQ(VoDataModule->Voice->Active(), step.listening);
    EXPECT_EQ(box->isChecked(), step.listening);
    EXPECT_EQ(toggle()->isChecked(), step.listening);
    EXPECT_EQ(Preferences().DesktopParams.EnableVoiceRecognition, step.listening ? 1 : 0);
    EXPECT_TRUE(toggleShows(step.listening ? "voice-commands-on.svg" : "voice-commands-off.svg"));
    if (step.listening) {
      // Stands in for the engine's report of the microphone level. The step after it is always one
      // that stops listening, so the 0 expected there shows that the bar was cleared and not
      // merely untouched.
      emit recognizer()->AudioLevel(37);
      EXPECT_EQ(view->MicLevel->value(), 37);
    } else {
      EXPECT_EQ(view->MicLevel->value(), 0) << "no level while not listening";
    }
  }

  // With recognition on, the acknowledgement choice is the one the commands use.
  toggle()->trigger();
  ASSERT_TRUE(VoDataModule->Voice->Active());
  const char* const captions[] = {"&Silently", "&With a Tone", "By &Repeating the Command"};
  // Each click picks a button other than the one before, and the run ends on 1, the choice that
  // the reopened view is expected to show. The modes also index the captions.
  for (int mode : {2, 0, 1}) {
    QAbstractButton* button = view->AcknowledgeButtons->button(mode);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QLatin1String(captions[mode]));
    button->click();
    EXPECT_EQ(Preferences().DesktopParams.AcknowledgeVoiceCommands, mode);
  }
  // A view opened later shows the switches as they stand.
  view->close();
  // Lets the closing finish, so that openGPSView makes the view anew instead of finding the old
  // one.
  QApplication::processEvents();
  view = openGPSView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->VoiceRecognition->isChecked());
  EXPECT_TRUE(view->AcknowledgeButtons->button(1)->isChecked());
  EXPECT_TRUE(VoDataModule->Voice->Active()) << "showing the switch does not switch it";
}

// With no audio input, ticking the view's box says so once and the box,
// the setting and the toggle are off again.
TEST_F(VoiceMainWindow, WithoutAudioInputTheViewsBoxTurnsOffAgain) {
  useRecognizers([] { return std::make_unique<PhraseRecognizer>(false); });
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  TGPSStatusForm* view = openGPSView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->VoiceRecognition->isEnabled());
  // Because the box unticks itself after the failure, the second setChecked is a real change and
  // starts another attempt. That one must fail without a second message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    view->VoiceRecognition->setChecked(true);
    form->CommandSet->UpdateActions();
    EXPECT_FALSE(view->VoiceRecognition->isChecked());
    EXPECT_EQ(Preferences().DesktopParams.EnableVoiceRecognition, 0);
    EXPECT_FALSE(toggle()->isChecked());
    EXPECT_TRUE(toggleShows("voice-commands-off.svg"));
  }
  ASSERT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("No audio input device")));
}

// Every phrase the README tells the user to say is one the recognizer listens for.
TEST(VoiceCommandPhrasesTable, TheReadmeNamesOnlyPhrasesOfTheGrammar) {
  QFile readme(QStringLiteral(CORVANTA_SOURCE_DIR "/README.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype start = text.indexOf(QLatin1String("\n- Voice commands:"));
  ASSERT_GE(start, 0);
  // Searching from one character further on skips the item's own bullet and finds the next one, so
  // quoted words elsewhere in the README are left out.
  const qsizetype end = text.indexOf(QLatin1String("\n- "), start + 1);
  const QString item = text.mid(start, end - start);
  QSet<QString> grammar;
  for (const SpeechPhrase& p : VoiceCommandPhrases()) grammar.insert(p.Text);
  int phrases = 0;
  // Quoted lower-case words are what one says; captions start with a capital.
  static const QRegularExpression quoted(QStringLiteral("\"([a-z][a-z' ]*)\""));
  // The pattern takes quoted text made only of lower-case letters, spaces and apostrophes,
  // starting with a letter: "wake up" and "don't listen" would match, "Voice Recognition" would
  // not.
  for (auto m = quoted.globalMatch(item); m.hasNext();) {
    const QString phrase = m.next().captured(1);
    ++phrases;
    EXPECT_TRUE(grammar.contains(phrase)) << phrase.toStdString();
  }
  // Guards against passing on nothing: if the README's quoting changed and the pattern found no
  // phrases, the loop would check none of them.
  EXPECT_GE(phrases, 6);
}
