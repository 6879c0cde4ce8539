/*
 * Checks the about box in its two roles, as a timed splash at start-up and as the ordinary box
 * behind the Help menu. The fixture runs the real main window in a temporary directory, with a
 * recorder in place of the web page opener and, on request, a counter in place of the update
 * check. The order of events is read back from the debug log and compared with an expected trace.
 * Modal boxes are driven by zero-delay timers queued before the command that opens them. The last
 * test starts the built program as a separate process and reads the same log.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "appbase/DebugLog.h"
#include "documents/FileDispatch.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"
#include "shell/AboutBox.h"
#include "shell/CommandTable.h"
#include "shell/ShellFileDispatch.h"
#include "shell/WebPages.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"

namespace {

// The about box's and the update check's trace entries, stamps dropped.
QStringList aboutEntries(const QByteArray& log) {
  QStringList out;
  for (const QString& line : QString::fromUtf8(log).split(QStringLiteral("\r\n"))) {
    // Drops everything up to the first ": " and keeps any later ones. A line without that
    // separator becomes empty and is filtered out below.
    const QString entry = line.section(QStringLiteral(": "), 1);
    if (entry.contains(QStringLiteral("TAboutBox")) || entry.contains(QStringLiteral("UpdateCheck"))) out << entry;
  }
  return out;
}

const QStringList kSplashTrace = {
    QStringLiteral("Arrived in TAboutBox.FormCreate."),
    QStringLiteral("Arrived in TAboutBox.FormCreate point A."),
    QStringLiteral("Arrived in TAboutBox.FormShow."),
    QStringLiteral("Leaving TAboutBox.FormShow."),
    QStringLiteral("Arrived in TAboutBox.CloseSplashScreen."),
    QStringLiteral("Calling DoRoutineUpdateCheck."),
    QStringLiteral("routine UpdateCheck ran"),
    QStringLiteral("Arrived in TAboutBox.CloseSplashScreen point A."),
};

// The text must match exactly, ampersand and dots included. Null means that the menu or the entry
// was not found, so callers assert before using the result.
QAction* helpAction(TCorvantaMainForm& form, const QString& text) {
  for (QAction* menu : form.menuBar()->actions())
    if (menu->text() == QStringLiteral("&Help") && menu->menu())
      for (QAction* a : menu->menu()->actions())
        if (a->text() == text) return a;
  return nullptr;
}

class AboutBoxWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    ResetDebugLogRun();
    // Static because setClock is given its address, which has to stay valid beyond this function.
    // It fixes only the program's clock; the splash is timed with QElapsedTimer, which runs on
    // real time.
    static const FixedClock noon(QDateTime(QDate(2024, 1, 2), QTime(12, 0, 0)));
    setClock(&noon);
    savedFileDispatch = &FileDispatchShell();
    SetWebPageOpener(&pages);
  }
  // The program installs its own update check at start-up; the stand-in
  // goes over it and counts the calls.
  void standInForTheUpdateCheck() {
    standIn.checks = &updateChecks;
    SetFileDispatchShell(&standIn);
  }
  void TearDown() override {
    startup.reset();
    SetFileDispatchShell(savedFileDispatch);
    SetWebPageOpener(nullptr);
    LoggingStartup = false;
    SplashScreenShown = true;
    HelpAboutCommandEnabled = true;
    resetClock();
    ResetDebugLogRun();
    // Leaves the temporary directory before its member removes it; some platforms refuse to delete
    // the current directory.
    QDir::setCurrent(previousDir);
  }

  QTemporaryDir dir;
  QString previousDir;
  RecordingMessageSink rec;
  // Declared after the sink it points to, so it is destroyed before that sink.
  ScopedMessageSink scope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  // The program's road with a stand-in for its update check.
  struct AboutBoxUpdateCheck : TShellFileDispatch {
    int* checks = nullptr;
    void DoRoutineUpdateCheck() override {
      ++*checks;
      if (LoggingStartup) LogDebugStreamMsg(QStringLiteral("routine UpdateCheck ran"));
    }
  } standIn;
  IFileDispatchServices* savedFileDispatch = nullptr;
  int updateChecks = 0;
  // Has to be declared before the page recorder, which keeps a reference to this list.
  QList<QUrl> opened;
  // Notes the links opened instead of opening them.
  struct PageList : IWebPageOpener {
    explicit PageList(QList<QUrl>& list) : opened(list) {}
    bool OpenWebPage(const QUrl& url) override {
      opened << url;
      // Reports success, so the caller sees the page as opened although no browser starts.
      return true;
    }
    QList<QUrl>& opened;
  } pages{opened};
};

}  // namespace

TEST(AboutBoxVersion, IsTheProjectVersionFollowedByTheSpecialBuild) {
  const struct {
    const char* file;
    const char* special;
    const char* shown;
  } cases[] = {{"11.0.0.68", "", "11.0.0.68"}, {"11.0.0.68", " beta 2", "11.0.0.68 beta 2"}, {"12.1", "", "12.1"}};
  for (const auto& c : cases)
    EXPECT_EQ(AppVersionText(QString::fromLatin1(c.file), QString::fromLatin1(c.special)),
              QString::fromLatin1(c.shown));
  // The running program's version comes from the build's project version.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+")).match(GetAppVersionStr()).hasMatch())
      << GetAppVersionStr().toStdString();
}

// The splash over the real main window: borderless, on top, no buttons, not
// to be closed, the About command off; after its time it goes, the About
// command comes back and the routine update check runs once.
TEST_F(AboutBoxWindow, SplashStaysItsTimeThenStartsTheUpdateCheck) {
  startup = std::make_unique<CorvantaStartup>(
      StartCorvanta({QStringLiteral("corvanta"), QStringLiteral("-LOGSTARTUP")}, dir.path()));
  standInForTheUpdateCheck();
  form = startup->MainForm.get();
  form->show();
  // Cleared so that the later check for true proves ShowSplashScreen set it.
  SplashScreenShown = false;
  QElapsedTimer clock;
  clock.start();
  ShowSplashScreen(form);
  // A QPointer turns null when the box is deleted, which is how the test later sees that the
  // splash was released and not merely hidden.
  QPointer<TAboutBox> splash = AboutBox;
  ASSERT_TRUE(splash);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(splash->IsSplash());
  EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(splash->OKButton->isVisible());
  EXPECT_FALSE(splash->CreditsBtn->isVisible());
  // The design height is 410 at 96 dots per inch and scales with the screen: at 144 it is 410 *
  // 144 / 96 = 615.
  EXPECT_EQ(splash->height(), qRound(410 * splash->screen()->logicalDotsPerInchY() / 96.0));
  EXPECT_EQ(splash->SplashScreenTimer->interval(), 3000);
  EXPECT_TRUE(SplashScreenShown);

  QAction* about = helpAction(*form, QStringLiteral("&About..."));
  ASSERT_TRUE(about);
  // Refreshes the enabled states at once, so the check does not depend on when the program would
  // next do so.
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(about->isEnabled());

  // Neither a close request nor Escape takes it away.
  EXPECT_FALSE(splash->close());
  // In a QDialog, Escape leads to reject() without a close event, so it is a separate way out that
  // has to be blocked too.
  QTest::keyClick(splash, Qt::Key_Escape);
  QApplication::processEvents();
  ASSERT_TRUE(splash);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_EQ(updateChecks, 0);

  // Waiting runs the event loop, which the splash timer needs in order to fire. The limit is twice
  // the 3000 ms interval.
  EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 6000));
  // Leaves 100 ms of slack, since Qt's timers may fire slightly early.
  EXPECT_GE(clock.elapsed(), 2900);
  EXPECT_TRUE(AboutBox.isNull());
  EXPECT_EQ(updateChecks, 1);
  EXPECT_EQ(aboutEntries(testsupport::readFile(QDir(dir.path()).filePath(QStringLiteral("DebugCorvanta.Log")))),
            kSplashTrace);

  // The About command now shows the ordinary box.
  form->CommandSet->UpdateActions();
  EXPECT_TRUE(about->isEnabled());
  bool shown = false;
  // Queued before the command is triggered, because the modal box blocks until it is closed. The
  // callback runs inside the box's own event loop, and its OK click is what lets trigger() return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = true;
    EXPECT_FALSE(box->IsSplash());
    EXPECT_TRUE(box->OKButton->isVisible());
    EXPECT_TRUE(box->CreditsBtn->isVisible());
    // A running timer here would mean that the ordinary box could close itself like the splash.
    EXPECT_FALSE(box->SplashScreenTimer->isActive());
    box->OKButton->click();
  });
  about->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(updateChecks, 1);  // only the splash starts a routine check
}

// The About command through the Help menu: caption, version, the three
// links, the credits and OK, and the box is released afterwards.
TEST_F(AboutBoxWindow, AboutCommandShowsVersionLinksAndCredits) {
  // A fatal assertion inside a helper only leaves the helper; this wrapper stops the test as well,
  // before the form is used.
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1000, 700), startup, form));
  updateChecks = 0;  // opening the sample runs its own routine check
  SplashScreenShown = true;
  QAction* about = helpAction(*form, QStringLiteral("&About..."));
  ASSERT_TRUE(about);
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(about->isEnabled());

  bool shown = false;
  bool creditsShown = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = true;
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Corvanta"));
    EXPECT_FALSE(box->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box->Version->text(), QStringLiteral("Version ") + GetAppVersionStr());
    EXPECT_EQ(box->OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(box->OKButton->isDefault());
    EXPECT_EQ(box->OKButton->property("HelpContext").toInt(), 77);
    EXPECT_EQ(box->CreditsBtn->text(), QStringLiteral("&Credits..."));
    EXPECT_TRUE(box->TechSupportLinkLabel->text().contains(QStringLiteral(">Tech Support<")));

    // Each link opens its own address.
    for (QLabel* link : {box->WebSiteLinkLabel, box->TechSupportLinkLabel, box->EmailLinkLabel}) {
      // Takes the address out of the label's rich text and emits the signal a click would send, so
      // both the text and the handler are tested. The loop order of web site, support and mail
      // fixes the order of the recorded addresses.
      const QString href = QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(link->text()).captured(1);
      emit link->linkActivated(href);
    }

    // Nested for the same reason: the credits dialog blocks inside the click below, so its
    // callback must already be queued. If no second dialog opened, the active modal widget is
    // still the about box and the callback leaves the flag false.
    QTimer::singleShot(0, [&] {
      auto* credits = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!credits || credits == box) return;
      creditsShown = true;
      EXPECT_EQ(credits->windowTitle(), QStringLiteral("Acknowlegements"));
      auto* names = credits->findChild<QPlainTextEdit*>(QStringLiteral("ContributorsMemo"));
      ASSERT_TRUE(names);
      EXPECT_TRUE(names->isReadOnly());
      EXPECT_FALSE(names->toPlainText().isEmpty());
      bool thanked = false;
      // The label is recognized by its wording alone, so every label in the dialog is compared.
      for (QLabel* l : credits->findChildren<QLabel*>())
        thanked |= l->text() == QStringLiteral(
                                    "Many people have contributed great suggestions and valuable feedback to improve "
                                    "Corvanta.  Thanks go to");
      EXPECT_TRUE(thanked);
      // Ends the credits dialog's event loop, which lets the click that opened it return to the
      // about box.
      credits->accept();
    });
    box->CreditsBtn->click();
    EXPECT_TRUE(box->isVisible());  // the credits return to the about box
    box->OKButton->click();
  });
  about->trigger();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(creditsShown);
  // Fatal on a mismatch, because the checks below index the list.
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
  EXPECT_EQ(opened[1].host(), opened[0].host());
  EXPECT_EQ(opened[1].path(), QStringLiteral("/forums/index.php"));
  EXPECT_EQ(opened[2].scheme(), QStringLiteral("mailto"));
  QApplication::processEvents();
  EXPECT_TRUE(form->findChildren<TAboutBox*>().isEmpty());
  EXPECT_EQ(updateChecks, 0);
}

// The built program shows the splash after its window and, after the
// splash's time, reaches the routine update check.
TEST(AboutBoxProgram, SplashClosesAndCallsTheUpdateCheck) {
  // Found relative to the test executable, two directories up, so it does not depend on the
  // current directory.
  const QString program =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../corvanta"));
  ASSERT_TRUE(QFile::exists(program)) << "build the corvanta target first: " << program.toStdString();
  QTemporaryDir empty;
  QProcess p;
  p.setWorkingDirectory(empty.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Keeps settings inside the temporary directory, so the run neither reads nor changes the user's
  // own. The working directory set above is where the log is expected.
  env.insert(QStringLiteral("CORVANTA_SETTINGS"), QDir(empty.path()).filePath(QStringLiteral("settings.reg")));
  p.setProcessEnvironment(env);
  p.start(program, {QStringLiteral("-LOGSTARTUP")});
  ASSERT_TRUE(p.waitForStarted(10000));
  const QString log = QDir(empty.path()).filePath(QStringLiteral("DebugCorvanta.Log"));
  QElapsedTimer t;
  t.start();
  // Polls for the last splash entry and stops early if the program exits, rather than waiting out
  // the 30 seconds.
  while (!testsupport::readFile(log).contains("Arrived in TAboutBox.CloseSplashScreen point A.") &&
         t.elapsed() < 30000 && p.state() == QProcess::Running)
    QThread::msleep(50);
  // The program must still be running once the splash has closed. It is then killed, since nothing
  // after this depends on an orderly exit.
  EXPECT_EQ(p.state(), QProcess::Running);
  p.kill();
  p.waitForFinished(10000);
  QStringList expected = kSplashTrace;
  expected.removeAll(QStringLiteral("routine UpdateCheck ran"));
  QStringList got = aboutEntries(testsupport::readFile(log));
  // Drops entries outside the expected trace, such as those the real update check may write. Order
  // and repetition of the remaining ones still count.
  got.erase(std::remove_if(got.begin(), got.end(), [&](const QString& e) { return !kSplashTrace.contains(e); }),
            got.end());
  EXPECT_EQ(got, expected);
  const QByteArray bytes = testsupport::readFile(log);
  // Entries are appended as they happen, so a smaller byte position means an earlier event.
  EXPECT_LT(bytes.indexOf("Finished TCorvantaMainForm.FormCreate."), bytes.indexOf("Arrived in TAboutBox.FormCreate."));
}
