// The file named on the command line, opened through the program's real
// start-up routine (the main window, the splash, the message loop): whatever
// message or question its open raises comes from the message loop once the
// windows are up, never from inside the splash's show. Each message here
// is a real message box or dialog, read by the user while the splash's time
// runs out (the box's owner must outlive it) and then answered.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "analysis/ConfigurationFile.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/OffsetReferences.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "platform/widgets/QtMessageSink.h"
#include "shell/AboutBox.h"
#include "shell/ShellFileDispatch.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/common/DialogAnswers.h"
#include "tests/documents/OldDiagramFixtures.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfText.h"

namespace {

// What one message box or question met when it appeared.
struct StartupPrompt {
  QString text;              // the message's text, or the dialog's class
  bool startupDone = false;  // the start-up routine had returned
  bool splashUp = false;     // the splash was on the screen
};

class CommandLineStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_TRUE(dir.isValid());
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    savedFileDispatch = &FileDispatchShell();
    TestDialogs().OffAny();
    // The user: reads each box while the splash's time runs out, then
    // answers it.
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [this] { lookAtTheScreen(); });
    user.start();
  }
  void TearDown() override {
    user.stop();
    close();
    SetFileDispatchShell(savedFileDispatch);
    SplashScreenShown = true;
    HelpAboutCommandEnabled = true;
    SetScreenMetricsProvider({});
    ResetGlobalErrorStore();
    ResetPreferences();
    QDir::setCurrent(previousDir);
  }

  // Starts the program on arguments as main does, up to the message loop.
  void start(const QStringList& arguments) {
    SplashScreenShown = false;
    startupDone = false;
    startup = std::make_unique<CorvantaStartup>(StartCorvanta(arguments, dir.path()));
    // The routine update check that the splash starts stays offline here.
    standIn.checks = &updateChecks;
    SetFileDispatchShell(&standIn);
    startup->MainForm->resize(1200, 800);
    ShowCorvanta(*startup);
    startupDone = true;
  }
  // The message loop, until the splash has gone and its deferred deletion ran.
  void runLoop() {
    EXPECT_TRUE(QTest::qWaitFor([] { return AboutBox.isNull(); }, 6000));
    QTest::qWait(30);
  }
  void close() {
    Doc().DocumentSaved = true;  // nothing to ask about
    if (startup && startup->MainForm) startup->MainForm->close();
    startup.reset();
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }

  void lookAtTheScreen() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (dialog != reading) {
      reading = dialog;
      readFor = 0;
      prompts.push_back({box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()), startupDone,
                         AboutBox && AboutBox->isVisible()});
      // Reading takes longer than the splash stays.
      if (AboutBox && AboutBox->SplashScreenTimer->isActive()) AboutBox->SplashScreenTimer->start(0);
      return;
    }
    // Answered once the splash has gone and a few more turns of the loop ran.
    if (!AboutBox.isNull() || ++readFor < 4) return;
    reading = nullptr;
    if (box) {
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      (ok ? ok : box->buttons().value(0))->click();
    } else {
      dialog->accept();
    }
  }

  QTemporaryDir dir;
  QString previousDir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  QtMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  QTimer user;
  QPointer<QDialog> reading;
  int readFor = 0;
  std::unique_ptr<CorvantaStartup> startup;
  // The program's road with a stand-in for its update check.
  struct CommandLineUpdateCheck : TShellFileDispatch {
    int* checks = nullptr;
    void DoRoutineUpdateCheck() override { ++*checks; }
  } standIn;
  IFileDispatchServices* savedFileDispatch = nullptr;
  bool startupDone = false;
  int updateChecks = 0;
  std::vector<StartupPrompt> prompts;
};

QString copySample(const QString& to) {
  QFile::remove(to);
  return QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), to) ? to : QString();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

TEST_F(CommandLineStartup, EveryMessageOfTheOpenComesFromTheLoopAfterStartUp) {
  const QString sample = copySample(dir.filePath(QStringLiteral("Source.Dgm")));
  ASSERT_FALSE(sample.isEmpty());

  // A UTDF file with both green sources: its open asks where the splits come from.
  const QString utdf = dir.filePath(QStringLiteral("network.csv"));
  {
    startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir.path()));
    ASSERT_TRUE(startup->MainForm->OpenDocumentFile(sample)) << GetGlobalPlainErrorMsg().toStdString();
    QStringList lines;
    ASSERT_TRUE(SaveNewUTDFToStrings(lines));
    QStringList both;
    for (const QString& l : lines) {
      both << l;
      if (l.startsWith(QStringLiteral("MaxGreen,"))) both << QStringLiteral("ActGreen") + l.mid(8);
    }
    ASSERT_TRUE(WriteUtdfTextFile(utdf, both));
    close();
  }

  // A version-10 file whose offsets refer to the end of the phase.
  QByteArray old = oldfix::file10();
  old[288 + 62] = char(EndThrough);
  old[2 * 288 + 62] = char(EndThrough);
  const QString old10 = dir.filePath(QStringLiteral("Old10.Dgm"));
  ASSERT_TRUE(writeBytes(old10, old));

  // A file someone else holds: it opens for viewing only.
  const QString locked = copySample(dir.filePath(QStringLiteral("Locked.Dgm")));
  ASSERT_TRUE(writeBytes(locked + QStringLiteral(".lock"),
                         "alice\r\nMonday, March 4, 2024, 9:15:00 AM\r\nWS-17\r\n123456\r\n"));

  // A file cut in the middle of its records.
  QFile whole(sample);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QString damaged = dir.filePath(QStringLiteral("Damaged.Dgm"));
  ASSERT_TRUE(writeBytes(damaged, whole.read(whole.size() / 2)));

  // A configuration file: its open asks which parts to merge.
  const QString configuration = dir.filePath(QStringLiteral("Settings.CorvCfg"));
  ASSERT_TRUE(writeBytes(configuration, ConfigurationFileBytes(ConfigPart(2) | ConfigPart(22))));

  const QString missing = dir.filePath(QStringLiteral("Missing.Dgm"));
  const struct {
    const char* name;
    QString file;
    QString prompt;  // how the first message begins, or the dialog's class
    bool opens;      // the file becomes the document
  } cases[] = {
      {"missing file", missing, QStringLiteral("File not found:"), false},
      {"version-10 end-of-phase offsets", old10, QStringLiteral("The interpretation of offset reference points"), true},
      {"UTDF splits source", utdf, QStringLiteral("TSplitsSourceDlg"), true},
      {"locked by someone else", locked, QStringLiteral("File is open for read-only."), true},
      {"damaged file", damaged, QString(), false},
      {"configuration file", configuration, QStringLiteral("TFileConfigForm"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updateChecks = 0;
    prompts.clear();
    start({QStringLiteral("corvanta"), c.file});
    runLoop();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 3000));
    ASSERT_FALSE(prompts.empty());
    for (const StartupPrompt& p : prompts) {
      EXPECT_TRUE(p.startupDone) << p.text.toStdString();
      EXPECT_TRUE(p.text.size() > 0);
    }
    EXPECT_TRUE(prompts.front().splashUp);
    if (!c.prompt.isEmpty())
      EXPECT_TRUE(prompts.front().text.startsWith(c.prompt)) << prompts.front().text.toStdString();
    // The program lives on: the splash went after its time and started the
    // routine check, and the document is the file or still the empty one.
    EXPECT_TRUE(AboutBox.isNull());
    EXPECT_GE(updateChecks, 1);
    ASSERT_TRUE(startup->MainForm->isVisible());
    if (c.opens) {
      EXPECT_EQ(Doc().DocumentFileName, c.file) << GetGlobalPlainErrorMsg().toStdString();
      EXPECT_GE(Diagrams().Count(), 1);
    } else {
      EXPECT_EQ(Doc().DocumentFileName, kNoNameDiagramFile);
      EXPECT_EQ(Diagrams().Count(), 0);
    }
    close();
  }
}

// A switch value that is no number is named with its switch once the
// windows are up, and the file after it is opened.
TEST_F(CommandLineStartup, AnUnreadableSwitchValueIsShownAtStartUp) {
  const QString sample = copySample(dir.filePath(QStringLiteral("Plan.Dgm")));
  ASSERT_FALSE(sample.isEmpty());
  prompts.clear();
  start({QStringLiteral("corvanta"), QStringLiteral("-GPSLOGSIZE=abc"), sample});
  runLoop();
  EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 3000));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_TRUE(prompts.front().startupDone);
  EXPECT_EQ(prompts.front().text.trimmed(),
            QStringLiteral("-GPSLOGSIZE=abc: 'abc' is not a valid integer value; %1 is used.").arg(GPSLogSize));
  EXPECT_EQ(GetGlobalPlainErrorMsg(), QString());
  EXPECT_EQ(Doc().DocumentFileName, sample);
  EXPECT_GT(Diagrams().Count(), 0);
}
