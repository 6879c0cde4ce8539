/*
 * Starts the program inside the test process through StartCorvanta, and once as a separate
 * process, and checks what it traces, tells the user and keeps in its settings. In the test
 * process the current folder is a temporary one and the clock stands at noon, so the log's place
 * and its time stamps are known. Messages go to a recording sink instead of the screen. The
 * settings tests put a damaged file at the default path, start, add a recent file, release the
 * window and read the file back with a fresh store.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "appbase/DebugLog.h"
#include "appbase/ErrorMsgUtils.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"
#include "platform/ProgramCursors.h"
#include "platform/Registry.h"
#include "shell/AboutBox.h"
#include "shell/MRUFileList.h"
#include "shell/StartupTrace.h"
#include "tests/common/TestSupport.h"

namespace {

// The entries of a log written with the fixed clock below, without their stamps.
QStringList entries(const QByteArray& log) {
  QStringList out;
  // The stamp "12:00:00: " is ten characters long, so mid(10) leaves the bare message. The blank
  // line and the session header do not begin with it and are passed over.
  for (const QString& line : QString::fromUtf8(log).split(QStringLiteral("\r\n")))
    if (line.startsWith(QStringLiteral("12:00:00: "))) out << line.mid(10);
  return out;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Remembered because the log is written to the current folder, which is moved to the temporary
    // one for the length of the test.
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    LoggingStartup = false;
    ResetDebugLogRun();
    // Static, because only its address is handed over and it has to outlive the call; TearDown
    // puts the normal clock back.
    static const FixedClock noon(QDateTime(QDate(2024, 1, 2), QTime(12, 0, 0)));
    setClock(&noon);
    ResetGlobalErrorStore();
  }
  void TearDown() override {
    // A splash that did not live its time leaves the About command off.
    SplashScreenShown = true;
    HelpAboutCommandEnabled = true;
    LoggingStartup = false;
    resetClock();
    ResetDebugLogRun();
    ResetGlobalErrorStore();
    // Leaves the temporary folder before dir, destroyed after this method, removes it.
    QDir::setCurrent(previousDir);
  }
  QString logPath() const { return QDir(dir.path()).filePath(QStringLiteral("DebugCorvanta.Log")); }

  QTemporaryDir dir;
  QString previousDir;
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};

}  // namespace

TEST_F(Startup, LogStartupInAnyCaseTracesStartUpAndShutDown) {
  // Emptied first, so that the slots checked below can only have been filled by this start.
  ResetProgramCursors();
  CorvantaStartup s =
      StartCorvanta({QStringLiteral("corvanta"), QStringLiteral("-LogStartup"), QStringLiteral("file.dgm")});
  EXPECT_TRUE(LoggingStartup);
  // The switch takes argument 1, so the file is looked for at 2.
  EXPECT_EQ(s.FileCommandLineArgNum, 2);
  ASSERT_TRUE(s.MainForm);
  EXPECT_EQ(s.MainForm->windowTitle(), QStringLiteral("Corvanta"));
  // Message display is turned on along with the main window, and is off again once the window has
  // been released at the end of this test.
  EXPECT_TRUE(GetDisplayErrorMsgDlg());
  const QStringList created = {
      QStringLiteral("Arrived in TApplicationDataModule.DataModuleCreate."),
      QStringLiteral("Creating RegisterClipboardFormat."),
      QStringLiteral("Leaving TApplicationDataModule.DataModuleCreate."),
      QStringLiteral("Arrived in TCorvantaMainForm.FormCreate ver. B."),
      QStringLiteral("Calling MRUFileList.RemoveObsoleteItems."),
      QStringLiteral("Initializing DefaultFolder."),
      QStringLiteral("Calling GetWindowPosition."),
      QStringLiteral("Creating static brushes."),
      QStringLiteral("Calling LoadConfiguration."),
      QStringLiteral("Calling LoadHeaderFooterOptions."),
      QStringLiteral("Calling TReportExpressionCollection.LoadReportExpressions."),
      QStringLiteral("Calling ClearOnlyDiagram."),
      QStringLiteral("Calling TNetworkStaticRecord.Initialize."),
      QStringLiteral("Finished TCorvantaMainForm.FormCreate."),
      QStringLiteral("Arrived in TVoDataModule.DataModuleCreate."),
      // Voice control is applied as the module is made (recognition is off).
      QStringLiteral("Arrived in EnableVoiceControl."),
      QStringLiteral("Initialized in SpRecoContext."),
      QStringLiteral("Leaving TVoDataModule.DataModuleCreate."),
  };
  const QByteArray log = testsupport::readFile(logPath());
  // The log opens with the three bytes of the UTF-8 byte-order mark, then an empty line and the
  // session header.
  EXPECT_TRUE(log.startsWith("\xEF\xBB\xBF\r\nSession log started "));
  EXPECT_EQ(entries(log), created);
  EXPECT_EQ(rec.notified.size(), 1u);  // where the log is
  // The five program cursors are drawn and in their slots.
  for (int slot = 1; slot <= kProgramCursorCount; ++slot) {
    EXPECT_TRUE(ProgramCursorLoaded(slot)) << slot;
    // A bitmap shape means the cursor was made from an image and is not one of Qt's stock shapes.
    EXPECT_EQ(ProgramCursor(slot).shape(), Qt::BitmapCursor) << slot;
  }

  // The file named on the command line is opened once the windows are up
  // and the loop runs.
  QCoreApplication::processEvents();
  // Running the event loop alone adds no entry: the file is not opened before ShowCorvanta has
  // been called.
  EXPECT_EQ(entries(testsupport::readFile(logPath())), created);
  // Marked as not yet shown, so that showing the program brings up the About box as a splash and
  // its entries join the trace.
  SplashScreenShown = false;
  ShowCorvanta(s);
  QCoreApplication::processEvents();
  const QStringList started =
      created + QStringList{QStringLiteral("Arrived in TAboutBox.FormCreate."),
                            QStringLiteral("Arrived in TAboutBox.FormCreate point A."),
                            QStringLiteral("Arrived in TAboutBox.FormShow."),
                            QStringLiteral("Leaving TAboutBox.FormShow."), QStringLiteral("Calling FileOpenExecute")};
  EXPECT_EQ(entries(testsupport::readFile(logPath())), started);
  // No file.dgm exists in the temporary folder, so the open ends in a single message.
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked[0].text.startsWith(QStringLiteral("File not found:\r\t\"")));

  EXPECT_TRUE(s.MainForm->close());
  const QStringList closed = {
      QStringLiteral("Arrived in TCorvantaMainForm.FormCloseQuery"),
      QStringLiteral("Leaving TCorvantaMainForm.FormCloseQuery"),
      QStringLiteral("Arrived in TCorvantaMainForm.FormClose"),
      QStringLiteral("Leaving TCorvantaMainForm.FormClose"),
  };
  EXPECT_EQ(entries(testsupport::readFile(logPath())), started + closed);
  // Closing only hides the window from the user; releasing the object is what turns message
  // display off.
  s.MainForm.reset();
  EXPECT_FALSE(GetDisplayErrorMsgDlg());
}

TEST_F(Startup, WithoutTheSwitchFirstNothingIsTraced) {
  // The switch counts only as the first argument and with its dash. Tried are no argument at all,
  // the switch after a file name, and the word without the dash; in each case the file stays at
  // argument 1.
  for (const QStringList& args :
       {QStringList{QStringLiteral("corvanta")},
        QStringList{QStringLiteral("corvanta"), QStringLiteral("file.dgm"), QStringLiteral("-LOGSTARTUP")},
        QStringList{QStringLiteral("corvanta"), QStringLiteral("LOGSTARTUP")}}) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    CorvantaStartup s = StartCorvanta(args);
    EXPECT_FALSE(LoggingStartup);
    EXPECT_EQ(s.FileCommandLineArgNum, 1);
    s.MainForm->close();
    // Each window is released before the next start, so two main windows are never alive together.
    s.MainForm.reset();
  }
  // Without the switch the log file is not even created, and so there is no note telling where it
  // is.
  EXPECT_FALSE(QFile::exists(logPath()));
  EXPECT_TRUE(rec.notified.empty());
}

TEST_F(Startup, MessagesRecordedBeforeTheMainWindowAppearWithTheNextShow) {
  SetGlobalErrorMsg(QStringLiteral("Layout file missing."), QStringLiteral("ImportUTDFFiles"), 15012, 0, mtError);
  // With no main window yet, the call shows nothing but keeps the message in the store.
  ShowGlobalErrorMessage();
  EXPECT_TRUE(rec.asked.empty());
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")});
  // The same call now finds display turned on and brings out the message recorded before the
  // start.
  ShowGlobalErrorMessage();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("Layout file missing.\r\n"));
  EXPECT_EQ(rec.asked[0].title, QStringLiteral("Corvanta"));
}

// The built program itself: started with the switch in an empty folder it
// writes the log, with its byte-order mark, and keeps running its window.
TEST_F(Startup, ProgramWritesTheLogInAnEmptyFolder) {
  // The program is looked for two folders above the one that holds this test's executable.
  const QString program =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../corvanta"));
  ASSERT_TRUE(QFile::exists(program)) << "build the corvanta target first: " << program.toStdString();
  QTemporaryDir empty;
  QProcess p;
  p.setWorkingDirectory(empty.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Qt's offscreen platform needs no display; it is set only in the child's environment.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(program, {QStringLiteral("-LOGSTARTUP")});
  ASSERT_TRUE(p.waitForStarted(10000));

  const QString log = QDir(empty.path()).filePath(QStringLiteral("DebugCorvanta.Log"));
  QElapsedTimer t;
  t.start();
  // Polls every 20 ms until the last entry of the form's creation is in the log, 30 s have passed
  // or the program has ended. The state check after the loop catches the last case.
  while (!testsupport::readFile(log).contains("Finished TCorvantaMainForm.FormCreate.") && t.elapsed() < 30000 &&
         p.state() == QProcess::Running)
    QThread::msleep(20);
  EXPECT_EQ(p.state(), QProcess::Running);  // the window is up, waiting for the user
  // The program would wait for a user for ever. A kill gives it no chance to finish writing, so
  // what is read below had already reached the disk.
  p.kill();
  p.waitForFinished(10000);

  const QByteArray bytes = testsupport::readFile(log);
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\r\nSession log started ")) << bytes.left(40).toHex().constData();
  // The child runs on the real clock, so only the part of a line after its time stamp can be
  // compared.
  EXPECT_TRUE(bytes.contains(": Arrived in TApplicationDataModule.DataModuleCreate.\r\n"));
  EXPECT_TRUE(bytes.contains(": Finished TCorvantaMainForm.FormCreate.\r\n"));
}

// A settings file cut short (as by a crash or a full disk): the program
// starts with what could still be read, says once where the damaged copy is,
// and the next write keeps the values read.
TEST_F(Startup, ACutSettingsFileKeepsItsReadableValuesAndIsToldOnce) {
  const QString settings = SettingsStore::defaultFilePath();
  const QByteArray previous = testsupport::readFile(settings);
  // Puts the settings file back in its destructor, so this also happens when an ASSERT leaves the
  // test early. It is declared before the program is started: locals go in reverse order, so a
  // window still alive is destroyed first and cannot write over the restored file.
  struct Restore {
    QString path;
    QByteArray bytes;
    ~Restore() {
      QFile f(path);
      if (f.open(QIODevice::WriteOnly)) f.write(bytes);
      QFile::remove(path + QStringLiteral(".damaged"));
    }
  } restore{settings, previous};
  QStringList recent;
  // Empty files will do, but they have to exist: the start drops obsolete entries from the recent
  // list.
  for (int i = 0; i < 4; ++i) {
    recent << QDir(dir.path()).filePath(QStringLiteral("Main St %1.dgm").arg(i));
    QFile f(recent.last());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString written = QDir(dir.path()).filePath(QStringLiteral("written.reg"));
  {
    // Written through the real store and registry classes, so the damaged file differs from a
    // proper one only by the cut. The block ends the store before the file is read.
    auto store = makeFileSettingsStore(written);
    TRegistry reg(store.get());
    ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\") + kMRUSubKey, true));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(reg.WriteString(QStringLiteral("F%1").arg(i), recent[i]));
  }
  const QByteArray whole = testsupport::readFile(written);
  const QByteArray cut = whole.left(whole.indexOf("\"F3\""));  // inside the last item
  {
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cut);
  }
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")});
  // F0 to F2 lie whole before the cut and are kept, in their order.
  EXPECT_EQ(s.MainForm->MRUFileList.Items(), recent.mid(0, 3));
  ASSERT_EQ(rec.notified.size(), 1u);
  EXPECT_TRUE(rec.notified[0].text.contains(settings + QStringLiteral(".damaged"))) << qPrintable(rec.notified[0].text);
  // The copy holds exactly the bytes that were found, so nothing of the damaged file is lost.
  EXPECT_EQ(testsupport::readFile(settings + QStringLiteral(".damaged")), cut);

  // A new item goes to the front, which is why the list read back below begins with the fourth
  // file.
  s.MainForm->MRUFileList.AddItem(recent[3]);
  s.MainForm->close();
  s.MainForm.reset();
  // Closing and writing the settings does not tell of the damage a second time.
  EXPECT_EQ(rec.notified.size(), 1u);
  // A new store reads from disk, so the check does not rest on what the first one held in memory.
  auto fresh = makeFileSettingsStore(settings);
  TMRUFileList reread(fresh.get());
  reread.Load();
  EXPECT_EQ(reread.Items(), (QStringList{recent[3], recent[0], recent[1], recent[2]}));
}

// A settings file with a key 30,000 levels deep (90 KB): the program starts
// with the rest of the settings, says once that the file was damaged, and
// the next write is the size of the settings kept, not of every level.
TEST_F(Startup, ADeeplyNestedSettingsKeyIsToldAsDamageAndNotWrittenBack) {
  const QString settings = SettingsStore::defaultFilePath();
  const QByteArray previous = testsupport::readFile(settings);
  // As in the test above, this restores the file on any way out, after the window declared below
  // it is gone.
  struct Restore {
    QString path;
    QByteArray bytes;
    ~Restore() {
      QFile f(path);
      if (f.open(QIODevice::WriteOnly)) f.write(bytes);
      QFile::remove(path + QStringLiteral(".damaged"));
    }
  } restore{settings, previous};
  const QString recent = QDir(dir.path()).filePath(QStringLiteral("Main St.dgm"));
  const QString second = QDir(dir.path()).filePath(QStringLiteral("Second St.dgm"));
  for (const QString& path : {recent, second}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString written = QDir(dir.path()).filePath(QStringLiteral("written.reg"));
  {
    auto store = makeFileSettingsStore(written);
    TRegistry reg(store.get());
    ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\") + kMRUSubKey, true));
    ASSERT_TRUE(reg.WriteString(QStringLiteral("F0"), recent));
  }
  QByteArray deep = testsupport::readFile(written);
  // The last closing bracket ends the list of keys, so text inserted before it becomes one more
  // key and the file stays well formed.
  const qsizetype end = deep.lastIndexOf(']');
  ASSERT_GT(end, 0);
  // Each level is three bytes in the file, a letter and an escaped backslash, so 30,000 levels
  // make 90,000 bytes.
  deep.insert(end, ",{\"key\":\"" + QByteArray("a\\\\").repeated(30000) + "\",\"values\":[]}");
  ASSERT_GT(deep.size(), 90000);
  {
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(deep);
  }
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")});
  ASSERT_TRUE(s.MainForm);
  // The proper key beside the deep one is still read.
  EXPECT_EQ(s.MainForm->MRUFileList.Items(), QStringList{recent});
  ASSERT_EQ(rec.notified.size(), 1u);
  EXPECT_TRUE(rec.notified[0].text.contains(QStringLiteral("damaged"))) << qPrintable(rec.notified[0].text);
  EXPECT_TRUE(rec.notified[0].text.contains(settings + QStringLiteral(".damaged"))) << qPrintable(rec.notified[0].text);
  EXPECT_EQ(testsupport::readFile(settings + QStringLiteral(".damaged")), deep);

  // Adding an item changes the settings, so that they are written again.
  s.MainForm->MRUFileList.AddItem(second);
  s.MainForm->close();
  s.MainForm.reset();
  EXPECT_EQ(rec.notified.size(), 1u);
  // Far more than two recent files need and far less than 90,000 bytes, so the deep key cannot be
  // in the file any more.
  EXPECT_LT(QFileInfo(settings).size(), 16 * 1024);
  auto fresh = makeFileSettingsStore(settings);
  TMRUFileList reread(fresh.get());
  reread.Load();
  EXPECT_EQ(reread.Items(), (QStringList{second, recent}));
  EXPECT_EQ(fresh->lastError(), QString());
}
