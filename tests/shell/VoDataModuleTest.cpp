/*
 * Checks the path from the command line to an opened document, along with the timer, hint, speech
 * and font duties of TVoDataModule. The plain functions for switches, file names and timer
 * intervals are tested with tables; the module is then driven through fake hosts and windows, with
 * ticks called directly under a fixed clock. The last group runs the real start-up in a temporary
 * folder: StartCorvanta creates the objects, ShowCorvanta shows the windows, and the event loop
 * afterwards opens the file. Much of this works on process-wide state such as the installed host,
 * the log switches and the error store, so the fixtures reset it around each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <stdexcept>

#include "appbase/DebugLog.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/AboutBox.h"
#include "shell/ShellDataModuleHost.h"
#include "shell/StartupTrace.h"

namespace {

// Puts the program name at index 0, as in a real command line, so the first true argument has
// index 1.
QStringList args(std::initializer_list<const char*> list) {
  QStringList out{QStringLiteral("corvanta")};
  for (const char* a : list) out << QString::fromLatin1(a);
  return out;
}

}  // namespace

// Switches are looked for in one fixed order: -LOGGPS, -GPSLOGSIZE, -LOGLINKEDOFFSETS,
// -LOGOFFSETREFERENCES, -DEBUG1. The first argument that does not fit is the file, and what
// follows it is ignored. Case does not matter, as "-gpslogsize=50" shows.
TEST(CommandLineSwitches, AreRecognisedOnlyInTheirOrder) {
  struct Case {
    QStringList arguments;
    // Index at which reading starts. It is 2 in the first row because "-LOGSTARTUP" stands at
    // index 1 and is skipped.
    int firstArg;
    bool gps, linked, references, debug;
    // Empty when the switch is absent or its value is no number, so that the size in force is left
    // alone. A clamped number is present: -5 gives 1 and 2000000000 gives 10000.
    std::optional<int> logSize;
    // The argument as typed, even when blank; CommandLineFileName is what turns blanks into no
    // name.
    const char* file;
    bool error;
  } cases[] = {
      {args({"-LOGSTARTUP", "-LOGGPS", "-DEBUG1", "Plan.Dgm"}),
       2,
       true,
       false,
       false,
       true,
       {},
       "Plan.Dgm",
       false},
      // "-LOGGPS" after "-DEBUG1" is out of order: it is the file, Plan.Dgm is ignored
      {args({"-DEBUG1", "-LOGGPS", "Plan.Dgm"}), 1, false, false, false, true, {}, "-LOGGPS", false},
      {args({"-gpslogsize=50"}), 1, false, false, false, false, 50, "", false},
      {args({"-LOGGPS", "-GPSLOGSIZE=7", "-LOGLINKEDOFFSETS", "-LOGOFFSETREFERENCES", "-DEBUG1", "a.dgm", "b.dgm"}), 1,
       true, true, true, true, 7, "a.dgm", false},
      {args({"-LOGOFFSETREFERENCES", "-LOGLINKEDOFFSETS", "x"}),
       1,
       false,
       false,
       true,
       false,
       {},
       "-LOGLINKEDOFFSETS",
       false},
      // "-LOGSTARTUP" in second place is a file name here
      {args({"x.dgm", "-LOGSTARTUP"}), 1, false, false, false, false, {}, "x.dgm", false},
      {args({"-LOGGPS", "-LOGSTARTUP"}), 1, true, false, false, false, {}, "-LOGSTARTUP", false},
      {args({}), 1, false, false, false, false, {}, "", false},
      {args({"   "}), 1, false, false, false, false, {}, "   ", false},
      // a value that is no number: reported with its switch, and what follows is read
      {args({"-GPSLOGSIZE=abc", "-DEBUG1", "Plan.Dgm"}), 1, false, false, false, true, {}, "Plan.Dgm", true},
      // numbers outside what the GPS time log can hold are clamped and reported
      {args({"-GPSLOGSIZE=-5", "Plan.Dgm"}), 1, false, false, false, false, 1, "Plan.Dgm", true},
      {args({"-GPSLOGSIZE=2000000000"}), 1, false, false, false, false, 10000, "", true},
      {args({"-GPSLOGSIZE=0"}), 1, false, false, false, false, 1, "", true},
      {args({"-GPSLOGSIZE=10000"}), 1, false, false, false, false, 10000, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const CommandLineSwitches s = ParseCommandLineSwitches(c.arguments, c.firstArg);
    EXPECT_EQ(s.LoggingGPSPoints, c.gps);
    EXPECT_EQ(s.LoggingLinkedOffsets, c.linked);
    EXPECT_EQ(s.LoggingOffsetReferences, c.references);
    EXPECT_EQ(s.DebugStartUpHang, c.debug);
    EXPECT_EQ(s.GPSLogSize, c.logSize);
    EXPECT_EQ(s.FileArgument, QString::fromLatin1(c.file));
    // The table checks just whether something was reported; the wording is compared after the
    // loop.
    EXPECT_EQ(!s.Error.isEmpty(), c.error) << s.Error.toStdString();
  }
  // The message ends with the size that stays in force, so the expected text is built from the
  // current GPSLogSize and not from a fixed number.
  EXPECT_EQ(ParseCommandLineSwitches(args({"-GPSLOGSIZE=abc"}), 1).Error,
            QStringLiteral("-GPSLOGSIZE=abc: 'abc' is not a valid integer value; %1 is used.").arg(GPSLogSize));
}

// The folder is passed in, so the name no longer depends on the current directory when the file is
// opened later from the event loop. An empty result means there is nothing to open.
TEST(CommandLineSwitches, FileNameIsMadeAbsoluteAtOnce) {
  EXPECT_EQ(CommandLineFileName(QStringLiteral("Plan.Dgm"), QStringLiteral("/data/work")),
            QStringLiteral("/data/work/Plan.Dgm"));
  // The ".." is resolved in the text of the path; none of these folders has to exist.
  EXPECT_EQ(CommandLineFileName(QStringLiteral("../b/Plan.Dgm"), QStringLiteral("/data/work")),
            QStringLiteral("/data/b/Plan.Dgm"));
  EXPECT_EQ(CommandLineFileName(QStringLiteral("/srv/x.Dgm"), QStringLiteral("/data")), QStringLiteral("/srv/x.Dgm"));
  // A file URL is accepted as well, and its %20 is decoded to a space.
  EXPECT_EQ(CommandLineFileName(QStringLiteral("file:///srv/a%20b.Dgm"), QStringLiteral("/data")),
            QStringLiteral("/srv/a b.Dgm"));
  EXPECT_EQ(CommandLineFileName(QStringLiteral("   "), QStringLiteral("/data")), QString());
  // Without the trailing blanks this ends in a slash and so names a folder, not a file.
  EXPECT_EQ(CommandLineFileName(QStringLiteral("/srv/  "), QStringLiteral("/data")), QString());
  EXPECT_EQ(CommandLineFileName(QString(), QStringLiteral("/data")), QString());
}

// The interval runs to the next whole second, or to the one after when less than 400 ms are left.
// At 600 ms that is 400; at 601 ms the remaining 399 are too short, so it is 399 + 1000 = 1399.
TEST(CycleTimer, NextIntervalFromTheMilliseconds) {
  const int table[][2] = {{250, 750}, {600, 400}, {601, 1399}, {700, 1300}, {0, 1000}, {999, 1001}};
  for (const auto& row : table) EXPECT_EQ(NextCycleTimerInterval(row[0]), row[1]) << row[0];
}

// An insubstantial document stops the line whatever else is set. Otherwise the "now" option is
// enough by itself, while the timer view counts only with no GPS connected and no playback
// running.
TEST(CycleTimer, CarriesOnForTheTimerViewOrTheNowOption) {
  struct Case {
    // The values in the rows follow the order printed on failure: insubstantial, timer view, GPS,
    // playing back, "now" option.
    CycleTimerState s;
    bool carries;
  } cases[] = {
      {{false, true, false, false, false}, true},
      {{true, true, false, false, true}, false},   // insubstantial document: nothing
      {{false, true, true, false, false}, false},  // GPS connected
      {{false, true, false, true, false}, false},  // playing back
      {{false, false, false, false, false}, false},
      {{false, false, true, true, true}, true},  // "now" option holds even with GPS
      {{false, true, true, false, true}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CycleTimerCarriesOn(c.s), c.carries)
        << c.s.InSubstantialDiagram << c.s.TimerViewOn << c.s.GPSActive << c.s.PlayingBack << c.s.DisplayNowCycle;
  }
}

namespace {

class FakeWindow : public ICycleTimerWindow {
 public:
  explicit FakeWindow(bool showing, bool throws = false) : showing_(showing), throws_(throws) {}
  bool IsShowingNotMinimized() const override { return showing_; }
  void UpdateCycleTimer(const QDateTime& utc) override {
    // Noted before throwing, so a failing window still shows that it was called.
    updates.push_back(utc);
    if (throws_) throw std::runtime_error("window failed");
  }
  void HideCycleTimerDisplays() override { ++hidden; }
  std::vector<QDateTime> updates;
  int hidden = 0;

 private:
  bool showing_, throws_;
};

// Stands in for the program: the null object's answers unless a test sets one.
struct TestDataModuleHost : IVoDataModuleHost {
  // Left empty, these fall through to the base class and its answer taken from the document; a
  // test sets them to force one.
  std::optional<bool> insubstantial, nowCycle;
  bool timerView = false;
  // Not owned: the windows live in the test and must outlast the installed host.
  std::vector<ICycleTimerWindow*> windows;
  ICycleTimerWindow* editor = nullptr;
  bool engine = false;
  int probes = 0;
  bool InSubstantialDiagram() override {
    return insubstantial ? *insubstantial : IVoDataModuleHost::InSubstantialDiagram();
  }
  bool DisplayNowCycle() override { return nowCycle ? *nowCycle : IVoDataModuleHost::DisplayNowCycle(); }
  bool TimerViewOn() override { return timerView; }
  std::vector<ICycleTimerWindow*> DiagramWindows() override { return windows; }
  ICycleTimerWindow* IntersectionEditor() override { return editor; }
  bool SpeechEngineProbe() override {
    ++probes;
    return engine;
  }
};

// Installs a host for the scope and puts the previous one back.
class HostScope {
 public:
  // Asks first whether a host is installed, so that with none the destructor puts back null and
  // not a reference to the default host.
  explicit HostScope(IVoDataModuleHost* host) : previous_(VoDataModuleHostInstalled() ? &VoDataModuleHost() : nullptr) {
    SetVoDataModuleHost(host);
  }
  ~HostScope() { SetVoDataModuleHost(previous_); }

 private:
  IVoDataModuleHost* previous_;
};

// Starts from the default host, default log settings and an empty error store, since command-line
// switches write to globals that outlast a test.
class DataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobalErrorStore();
    SetVoDataModuleHost(nullptr);
    LoggingLinkedOffsets = LoggingOffsetReferences = false;
    GPSLogSize = kDefaultGPSLogSize;
  }
  void TearDown() override {
    SetVoDataModuleHost(nullptr);
    ResetGlobalErrorStore();
  }
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(DataModule, TickUpdatesShownWindowsAndSurvivesAFailingOne) {
  // The failing window comes first in the list below, so an update of the next one proves that the
  // exception did not end the round.
  FakeWindow failing(true, true), shown(true), minimized(false), editor(true);
  TestDataModuleHost h;
  h.insubstantial = false;
  bool& timerView = h.timerView;
  // The tick asks the host again each time, so changing this through the reference switches the
  // timer view while the module lives.
  timerView = true;
  h.windows = {&failing, &shown, &minimized};
  h.editor = &editor;
  // Declared after the host it installs, so the host is taken out before it is destroyed.
  HostScope installed(&h);

  TVoDataModule module(args({}), 1, nullptr);
  ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0, 250), Qt::UTC));
  // Called directly instead of waiting for the timer, so the fixed clock decides the outcome: at
  // 250 ms past the second the next interval is 750.
  module.CycleTimerTimer();
  EXPECT_TRUE(module.CycleTimer.isActive());
  EXPECT_EQ(module.CycleTimer.interval(), 750);
  ASSERT_EQ(shown.updates.size(), 1u);
  EXPECT_EQ(shown.updates[0], QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0, 250), Qt::UTC));
  EXPECT_EQ(failing.updates.size(), 1u);
  EXPECT_TRUE(minimized.updates.empty());
  EXPECT_EQ(editor.updates.size(), 1u);
  EXPECT_EQ(shown.hidden, 0);

  // Neither the timer view nor GPS: nothing moves, the timer keeps running.
  timerView = false;
  // Set apart from the 750 of the first tick, so that a recalculated interval would be noticed.
  module.CycleTimer.setInterval(1000);
  module.CycleTimerTimer();
  EXPECT_EQ(shown.updates.size(), 1u);
  EXPECT_TRUE(module.CycleTimer.isActive());
  EXPECT_EQ(module.CycleTimer.interval(), 1000);

  // The "now" option: updated, and the timer displays of every window hidden.
  h.nowCycle = true;
  // Takes over from the clock above until the end of the test; 601 ms past the second gives 1399.
  ScopedClock late(QDateTime(QDate(2024, 3, 5), QTime(12, 0, 1, 601), Qt::UTC));
  module.CycleTimerTimer();
  EXPECT_EQ(shown.updates.size(), 2u);
  EXPECT_EQ(module.CycleTimer.interval(), 1399);
  EXPECT_EQ(shown.hidden, 1);
  // Hiding reaches the minimized window too, although it gets no updates: it must not show an old
  // timer display when it is restored.
  EXPECT_EQ(minimized.hidden, 1);
}

// Without hooks the document itself decides: an empty one never moves the
// line; the plan's "now" option moves it.
TEST_F(DataModule, TickFollowsTheDocumentByDefault) {
  FakeWindow shown(true);
  TestDataModuleHost h;
  h.windows = {&shown};
  HostScope installed(&h);
  DocumentContext::instance().reset();
  Diagrams().reset();
  // The option is on from the start, so it is the empty document alone that keeps the first tick
  // from moving the line.
  DocumentContext::instance().currentTimingPlan().setCycleOption(coDisplayNowCycle, true);
  TVoDataModule module(args({}), 1, nullptr);
  module.CycleTimerTimer();
  EXPECT_TRUE(shown.updates.empty());
  // The same module and option as before; with routes in the document the next tick updates the
  // window.
  Diagrams().Add(std::make_unique<TDiagramRoute>());
  Diagrams().Add(std::make_unique<TDiagramRoute>());
  module.CycleTimerTimer();
  EXPECT_EQ(shown.updates.size(), 1u);
  DocumentContext::instance().currentTimingPlan().setCycleOption(coDisplayNowCycle, false);
  module.CycleTimerTimer();
  EXPECT_EQ(shown.updates.size(), 1u);
  // The documents are shared with other tests, which should not find these routes.
  Diagrams().reset();
  DocumentContext::instance().reset();
}

// Given no main window, the constructor starts the timer at 1000 ms and leaves the command line
// unread. The arguments are ones that would show if they were read: a size of 9 differs from the
// default.
TEST_F(DataModule, WithoutAMainWindowCreationStopsBeforeTheSwitches) {
  QTemporaryDir dir;
  const QString file = QDir(dir.path()).filePath(QStringLiteral("Plan.Dgm"));
  TVoDataModule module({QStringLiteral("corvanta"), QStringLiteral("-LOGGPS"), QStringLiteral("-GPSLOGSIZE=9"), file},
                       1, nullptr);
  EXPECT_FALSE(module.LoggingGPSPoints);
  EXPECT_EQ(GPSLogSize, kDefaultGPSLogSize);
  EXPECT_TRUE(module.CommandLineFile().isEmpty());
  EXPECT_TRUE(module.CycleTimer.isActive());
  EXPECT_EQ(module.CycleTimer.interval(), 1000);
}

TEST_F(DataModule, StaticHelpHint) {
  QWidget control;
  control.resize(50, 20);
  control.show();
  TVoDataModule module(args({}), 1, nullptr);
  // Started here so that the hint can be seen to stop it.
  module.TripLogPointTimer.start(5000);
  module.ShowStaticHelpHint(&control, QStringLiteral("Drag a corner of the map."));
  EXPECT_TRUE(module.HelpHintLingering);
  EXPECT_FALSE(module.TripLogPointTimer.isActive());
  module.HideStaticHelpHint();
  EXPECT_FALSE(module.HelpHintLingering);
  // Hiding again with no hint left must change nothing.
  module.HideStaticHelpHint();
  EXPECT_FALSE(module.HelpHintLingering);
}

// The first question goes to the host and the answer is kept by that module, so the second adds no
// probe.
TEST_F(DataModule, SpeechEngineIsProbedOnce) {
  TestDataModuleHost h;
  h.engine = true;
  const int& probes = h.probes;
  SetVoDataModuleHost(&h);
  TVoDataModule module(args({}), 1, nullptr);
  EXPECT_TRUE(module.IsSpeechEngineRegistered());
  EXPECT_TRUE(module.IsSpeechEngineRegistered());
  EXPECT_EQ(probes, 1);
  TVoDataModule none(args({}), 1, nullptr);
  // The host is removed after the second module was created but before it is asked. Its answer of
  // false shows that the probe waits for the first question and does not run at creation.
  SetVoDataModuleHost(nullptr);
  EXPECT_FALSE(none.IsSpeechEngineRegistered());
}

TEST(PrinterHeaderFont, IsArialNinePointRegular) {
  const QFont f = TVoDataModule::PrinterHeaderFont();
  EXPECT_EQ(f.family(), QStringLiteral("Arial"));
  EXPECT_EQ(f.pointSize(), 9);
  EXPECT_FALSE(f.bold());
  EXPECT_FALSE(f.italic());
}

// ---------------------------------------------------------------------------
// The command-line file, opened through the whole start-up.

namespace {

// Start-up runs inside a temporary folder that is also the current directory, with both data
// module hosts removed, so a test decides which hooks are present before it calls StartCorvanta.
class CommandLineOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The current directory belongs to the whole process, so it is remembered here and restored in
    // TearDown, before the temporary folder is deleted.
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    LoggingStartup = false;
    ResetDebugLogRun();
    ResetGlobalErrorStore();
    ResetPreferences();
    DocumentContext::instance().reset();
    SetVoDataModuleHost(nullptr);
    SetApplicationDataModuleHost(nullptr);
  }
  void TearDown() override {
    SetVoDataModuleHost(nullptr);
    SetApplicationDataModuleHost(nullptr);
    // A splash that did not live its time leaves the About command off.
    SplashScreenShown = true;
    HelpAboutCommandEnabled = true;
    LoggingStartup = false;
    ResetDebugLogRun();
    ResetGlobalErrorStore();
    QDir::setCurrent(previousDir);
  }

  QTemporaryDir dir;
  QString previousDir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

// The program's host, noting the files it is asked to open.
class OpeningHost : public TShellDataModuleHost {
 public:
  // Keeps a reference, so the list has to outlive the host; the tests declare it first.
  explicit OpeningHost(QStringList& opened) : opened_(opened) {}
  bool FileOpenExecute(const QString& name) override {
    opened_ << name;
    return true;
  }

 private:
  QStringList& opened_;
};

}  // namespace

TEST_F(CommandLineOpen, FileIsOpenedOnlyOnceCreationHasFinished) {
  // Turned on after ShowCorvanta returns, so an opening during creation or showing would leave
  // objectsExisted false.
  bool startupReturned = false;
  QStringList opened;
  bool objectsExisted = false;
  struct Opener : TShellDataModuleHost {
    std::function<void(const QString&)> open;
    bool FileOpenExecute(const QString& name) override {
      open(name);
      return true;
    }
  } opener;
  opener.open = [&](const QString& name) {
    opened << name;
    objectsExisted = startupReturned && ApplicationDataModule && CorvantaMainForm && VoDataModule;
  };
  // Installed before the start-up, which leaves a host already present in place: the file reaches
  // this one.
  SetVoDataModuleHost(&opener);
  CorvantaStartup s = StartCorvanta(args({"-LOGGPS", "-DEBUG1", "Plan.Dgm"}), dir.path());
  EXPECT_TRUE(s.DataModule->LoggingGPSPoints);
  EXPECT_TRUE(s.DataModule->DebugStartUpHang);
  // Running the loop before the windows are shown opens nothing, so the opening is queued by
  // ShowCorvanta and not by the creation.
  QCoreApplication::processEvents();
  EXPECT_TRUE(opened.isEmpty());
  // The windows shown, the splash among them: only the loop opens the file.
  ShowCorvanta(s);
  startupReturned = true;
  EXPECT_TRUE(opened.isEmpty());
  QCoreApplication::processEvents();
  // The plain "Plan.Dgm" arrives with the start folder in front of it.
  EXPECT_EQ(opened, QStringList{QDir(dir.path()).filePath(QStringLiteral("Plan.Dgm"))});
  EXPECT_TRUE(objectsExisted);
  // One more round of events shows that the file is not opened a second time.
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1);
}

// Without a file reader the missing file is reported, and an error recorded
// while the objects were created comes with it, once display is on.
TEST_F(CommandLineOpen, SwitchOutOfOrderEndsInFileNotFoundShownAfterCreation) {
  QFile lessonary(QDir(dir.path()).filePath(QStringLiteral("Lessonary.Exe")));
  ASSERT_TRUE(lessonary.open(QIODevice::WriteOnly));
  lessonary.close();
  struct MissingScripts : TShellApplicationHost {
    void StartTutorialScriptListThread() override {
      // Records an error in the middle of creation. The call after it must neither show nor lose
      // the message, which is held until display is turned on.
      SetGlobalErrorMsg(QStringLiteral("Script folder missing."), QStringLiteral("test"), 30001, 0, mtWarning);
      ShowGlobalErrorMessage();  // display is still off
    }
  } scripts;
  SetApplicationDataModuleHost(&scripts);
  // "-DEBUG1" is read first, so "-LOGGPS" comes too late and is taken as the file, and "Plan.Dgm"
  // is dropped.
  CorvantaStartup s = StartCorvanta(args({"-DEBUG1", "-LOGGPS", "Plan.Dgm"}), dir.path());
  EXPECT_TRUE(s.DataModule->DebugStartUpHang);
  EXPECT_FALSE(s.DataModule->LoggingGPSPoints);
  ShowCorvanta(s);
  // Showing the windows brings up no box yet; the report waits for the event loop, like the
  // opening itself.
  EXPECT_TRUE(rec.asked.empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(rec.asked.size(), 1u);
  // The name had no extension, so ".Dgm" was added when it was completed.
  const QString missing = QDir(dir.path()).filePath(QStringLiteral("-LOGGPS.Dgm"));
  // Both messages share one box, the earlier one first, each ended by a line break.
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("Script folder missing.\r\nFile not found:\r\t\"%1\"\r\n").arg(missing));
}

TEST_F(CommandLineOpen, ExistingFileWithoutReaderIsNeverReportedAsOpened) {
  QFile plan(QDir(dir.path()).filePath(QStringLiteral("Plan.Dgm")));
  ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
  plan.write("\x01\x0aVORNAgm014");
  plan.close();
  CorvantaStartup s = StartCorvanta(args({"Plan.Dgm"}), dir.path());
  // The set-up installs the main window's opener; without one the module
  // itself must say that the file was not read.
  ASSERT_TRUE(VoDataModuleHostInstalled());
  // Taken out between creation and showing, so the file is queued with no opener left to read it.
  SetVoDataModuleHost(nullptr);
  ShowCorvanta(s);
  QCoreApplication::processEvents();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].type, mtError);
  EXPECT_TRUE(rec.asked[0].text.contains(plan.fileName())) << rec.asked[0].text.toStdString();
  // The file does exist, so the error has to be a different one from that for a missing file.
  EXPECT_FALSE(rec.asked[0].text.startsWith(QStringLiteral("File not found")));
}

// A value that is no number is named with its switch, the count keeps its
// default and the file after it is opened.
TEST_F(CommandLineOpen, BadLogSizeIsReportedWithItsSwitchAndTheFileOpened) {
  QStringList opened;
  OpeningHost opener(opened);
  SetVoDataModuleHost(&opener);
  CorvantaStartup s = StartCorvanta(args({"-GPSLOGSIZE=abc", "Plan.Dgm"}), dir.path());
  ShowCorvanta(s);
  QCoreApplication::processEvents();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/Plan.Dgm"))) << opened[0].toStdString();
  // The opening went ahead in spite of the bad switch, and the size in force did not change.
  EXPECT_EQ(GPSLogSize, kDefaultGPSLogSize);
  // The opener shows no box of its own, so the recorded error is still waiting and is brought up
  // here.
  ShowGlobalErrorMessage();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text,
            QStringLiteral("-GPSLOGSIZE=abc: 'abc' is not a valid integer value; %1 is used.\r\n").arg(kDefaultGPSLogSize));
}

// The blank argument is kept by the switch reader as the file and then becomes an empty name. That
// counts as no file at all, so there is neither an opening nor a "File not found" box.
TEST_F(CommandLineOpen, BlankArgumentOpensNothing) {
  QStringList opened;
  OpeningHost opener(opened);
  SetVoDataModuleHost(&opener);
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta"), QStringLiteral("   ")}, dir.path());
  ShowCorvanta(s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(rec.asked.empty());
}
