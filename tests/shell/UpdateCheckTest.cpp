// The update check: version comparison and the published list, the stored
// options and the due rule, looks against a local HTTP server (newer, same,
// malformed, refused, silent), and the Help menu's dialog in the real main
// window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include "common/MainWindowTestSetup.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/UpdateCheck.h"
#include "shell/VersionCheck.h"
#include "shell/VoDataModule.h"
#include "shell/WebPages.h"

namespace {

TEST(CompareVersionStr, ComponentByComponent) {
  struct Case {
    const char* lhs;
    const char* rhs;
    int result;
    int position;
  };
  const Case cases[] = {
      {"11.0.0.70", "11.0.0.68", 2, 4},
      {"12.0", "11.0.0.68", 1, 1},
      {"11.0.0.68", "11.0.0.68", 0, 0},
      {"11.0.0.68", "11.0.0.70", -2, 4},
      // A newer version with fewer components is newer; a missing one is 0.
      {"11.1", "11.0.0.68", 1, 2},
      {"11.0", "11.0.0.0", 0, 4},
      {"11.0", "11.0.0.1", -1, 4},
      {"11.0.0.70b", "11.0.0.68", 0, 4},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a comparison that left the position untouched would
    // fail even the row of equal versions, which expects 0.
    int position = -1;
    EXPECT_EQ(CompareVersionStr(QString::fromLatin1(c.lhs), QString::fromLatin1(c.rhs), position), c.result)
        << c.lhs << " vs " << c.rhs;
    EXPECT_EQ(position, c.position) << c.lhs << " vs " << c.rhs;
  }
}

TEST(VersionList, GroupsOfFourCommentsAndMessages) {
  // Comments between groups do not shift them; the empty line after the
  // second group does (its third group starts one line later).
  const QString text = QStringLiteral(
      "; published versions\n"
      " 12.0.0.1 \n-\n-\n Fixed bugs. Faster. \n"
      "; the current line\n"
      "11.0.0.75\n-\n-\nMinor fixes\n"
      "\n"
      "11.0.0.70\n-\n-\nshifted\n"
      "11.0.0.68\n");
  const VersionList list = ParseVersionList(text);
  // The third group starts at the empty line and is skipped; the fourth
  // starts at "shifted" and has no fourth line.
  EXPECT_EQ(list.Versions,
            (QStringList{QStringLiteral("12.0.0.1"), QStringLiteral("11.0.0.75"), QStringLiteral("shifted")}));
  // Stops here on a wrong size, because the lines below index the messages.
  ASSERT_EQ(list.Messages.size(), 3);
  // The message is trimmed and broken after the full stop between its sentences; the offer's text
  // later shows these line breaks.
  EXPECT_EQ(list.Messages[0], QStringLiteral("Fixed bugs.\nFaster."));
  EXPECT_EQ(list.Messages[1], QStringLiteral("Minor fixes"));
  // A group cut short still adds an empty message, which keeps Messages and Versions in step by
  // index.
  EXPECT_EQ(list.Messages[2], QString());
  // The shifted list names "shifted" as a version: it is refused as a whole.
  EXPECT_FALSE(CheckVersionList(list).isEmpty());

  // A group whose first line is empty is skipped entirely.
  const VersionList skipped = ParseVersionList(QStringLiteral("\na\nb\nc\n12.0\r\n-\r\n-\r\nnote\r\n"));
  // The carriage returns of CRLF line ends must go as well, or the version would read as "12.0\r"
  // and fail the comparison.
  EXPECT_EQ(skipped.Versions, QStringList{QStringLiteral("12.0")});
  EXPECT_EQ(skipped.Messages, QStringList{QStringLiteral("note")});
  // An empty string means the list is accepted; any other text is the reason for refusing it.
  EXPECT_EQ(CheckVersionList(skipped), QString());

  // An answer without a single version is refused, so a server that sends nothing cannot pass for
  // one saying that the program is up to date.
  EXPECT_FALSE(CheckVersionList(ParseVersionList(QString())).isEmpty());
  // A web page served in place of the list parses as a group with the HTML as its version, so the
  // refusal has to come from this check and not from the parser.
  EXPECT_FALSE(CheckVersionList(ParseVersionList(QStringLiteral("<html><body>Not found</body></html>"))).isEmpty());
  // The version is good here; the control character in the message alone is enough to refuse the
  // list.
  EXPECT_FALSE(CheckVersionList(ParseVersionList(QStringLiteral("12.0\n-\n-\nbell\x07"))).isEmpty());
  // The first component is larger than a 32-bit integer can hold (2147483647).
  EXPECT_FALSE(CheckVersionList(ParseVersionList(QStringLiteral("99999999999.0"))).isEmpty());
}

// Layout of the record: the switch in byte 0, three zero bytes, the frequency as a 32-bit integer
// at offset 4 and the time as a double at offset 8. Values already stored depend on these offsets.
TEST(VersionCheckOptionsRecord, SixteenBytesLittleEndian) {
  VersionCheckOptions options;
  options.AutoCheck = false;
  // Four different bytes, so a wrong byte order shows: little endian stores them as 04 03 02 01.
  options.FrequencyDays = 0x01020304;
  // Days with the time as a fraction: 45292 is 1 January 2024, as in the fixture's clock below,
  // and .5 is noon. The half shows that the time of day survives packing.
  options.LastChecked = 45292.5;
  const QByteArray bytes = PackVersionCheckOptions(options);
  ASSERT_EQ(bytes.size(), 16);
  EXPECT_EQ(bytes.mid(0, 8), QByteArray::fromHex("0000000004030201"));
  EXPECT_EQ(qFromLittleEndian<double>(bytes.constData() + 8), 45292.5);
  const VersionCheckOptions back = UnpackVersionCheckOptions(bytes);
  EXPECT_FALSE(back.AutoCheck);
  EXPECT_EQ(back.FrequencyDays, 0x01020304);
  EXPECT_EQ(back.LastChecked, 45292.5);
}

TEST(VersionCheckOptionsRecord, LoadsOnlyAValueItCanRead) {
  auto store = makeMemorySettingsStore();
  // Holds a plain pointer to the store, so it is declared after it and goes first at the end of
  // the test.
  ScopedSettingsStore scope{store.get()};
  VersionCheckOptions stored;
  stored.FrequencyDays = 7;
  stored.LastChecked = 45000;
  const QString name = QStringLiteral("VersionCheckOptions");

  // Too long, or of another type: the defaults stay.
  store->setValue(kProgramKey, name, RegValue{RegValueType::Binary, PackVersionCheckOptions(stored) + "xx", 0});
  // The options are shared by the whole process. Without this reset, the 15 expected below could
  // be hidden by what another test left behind.
  VersionCheckOpts() = {};
  LoadVersionCheckOptions();
  EXPECT_EQ(VersionCheckOpts().FrequencyDays, 15);
  store->setValue(kProgramKey, name, RegValue{RegValueType::String, "abc", 0});
  LoadVersionCheckOptions();
  EXPECT_EQ(VersionCheckOpts().FrequencyDays, 15);

  // The same record with the right type and length is taken, so the two refusals above were due to
  // the form of the value and not to its contents.
  store->setValue(kProgramKey, name, RegValue{RegValueType::Binary, PackVersionCheckOptions(stored), 0});
  LoadVersionCheckOptions();
  EXPECT_EQ(VersionCheckOpts().FrequencyDays, 7);
  EXPECT_EQ(VersionCheckOpts().LastChecked, 45000);
  // No fixture cleans up after this test, so the defaults are put back here for the tests that
  // follow.
  VersionCheckOpts() = {};
}

// A look is due once the time is strictly past the last look plus the frequency plus the retry
// delay. With the default of 15 days and a last look at 45000, exactly 45015 is not yet due and a
// minute later is, unless a retry step is added.
TEST(UpdateCheckDue, FrequencyRetryDelayAndSwitch) {
  VersionCheckOptions options;
  options.LastChecked = 45000;
  // Times are counted in days, and a day has 1440 minutes.
  const double minute = 1.0 / 1440;
  EXPECT_TRUE(IsRoutineCheckDue(options, 45015 + minute, 0));
  EXPECT_FALSE(IsRoutineCheckDue(options, 45015 + minute, kUpdateCheckRetryStep));
  EXPECT_FALSE(IsRoutineCheckDue(options, 45015, 0));
  // A frequency of 0 acts like 1: the interval is at least one day, so a zero cannot cause a look
  // at each call.
  for (int days : {0, 1}) {
    options.FrequencyDays = days;
    EXPECT_TRUE(IsRoutineCheckDue(options, 45001 + minute, 0)) << days;
    EXPECT_FALSE(IsRoutineCheckDue(options, 45001 - minute, 0)) << days;
  }
  // The switch outweighs the elapsed time: 1000 days have passed and still nothing is due.
  options.AutoCheck = false;
  EXPECT_FALSE(IsRoutineCheckDue(options, 46000, 0));
}

// An empty return value means the address is accepted and the URL is filled in. Plain http passes
// for the loopback host alone, which is what lets the tests below use their local server.
TEST(UpdateServerAddressSetting, SecureOrLoopbackOnly) {
  QUrl url;
  EXPECT_EQ(CheckUpdateServerAddress(QStringLiteral("https://updates.example.com"), url), QString());
  EXPECT_EQ(url.host(), QStringLiteral("updates.example.com"));
  EXPECT_EQ(CheckUpdateServerAddress(QStringLiteral("http://127.0.0.1:8080"), url), QString());
  EXPECT_EQ(CheckUpdateServerAddress(QStringLiteral("http://localhost/corvanta"), url), QString());
  EXPECT_NE(CheckUpdateServerAddress(QStringLiteral("http://updates.example.com"), url), QString());
  EXPECT_NE(CheckUpdateServerAddress(QStringLiteral("ftp://updates.example.com"), url), QString());
  // Without a scheme there is no telling how to reach the server, so a bare name is refused too.
  EXPECT_NE(CheckUpdateServerAddress(QStringLiteral("updates"), url), QString());
}

// A one-page HTTP server on the loopback address.
class FakeUpdateServer : public QObject {
 public:
  // Silent counts the request but leaves the connection open without a reply, so that the client's
  // own timeout has to end the look.
  enum class Mode { Answer, Silent };
  FakeUpdateServer() {
    // No port is given, so the system picks a free one and test runs side by side do not collide;
    // address() reads it back.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [this] {
      // One signal may stand for several waiting connections, hence the loop until none is left.
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
          // A request can arrive in pieces, so they are gathered first. The buffer is shared by
          // the connections, which suits a checker that runs one look at a time.
          request += socket->readAll();
          // The blank line ends the headers, and a GET has no body after them.
          if (!request.contains("\r\n\r\n")) return;
          ++requests;
          // The second word of the request line is the path: "GET /version.txt HTTP/1.1" gives
          // "/version.txt".
          paths << request.split(' ').value(1);
          request.clear();
          if (mode == Mode::Silent) return;
          socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          // Closes after the pending bytes are written, so the answer is not cut off.
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

  QTcpServer server;
  Mode mode = Mode::Answer;
  QByteArray status = "200 OK";
  QByteArray body;
  QByteArray request;
  QList<QByteArray> paths;
  int requests = 0;
};

// Runs looks through the one shared TUpdateChecker, with settings in memory, boxes and opened
// pages recorded, and the clock fixed. What SetUp changes in process-wide state, TearDown puts
// back.
class UpdateCheckLook : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy configured on the machine could otherwise step in between the checker and the
    // loopback server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    VersionCheckOpts() = {};
    UpdateCheckRetryDelay = 0;
    // Pins the version compared with the list, so the expected texts do not change with each
    // release of the program.
    TUpdateChecker::SetRunningVersion(QStringLiteral("11.0.0.68"));
    SetWebPageOpener(&pages);
    setServer(server.address());
  }
  void TearDown() override {
    TUpdateChecker::SetRunningVersion(QString());
    // The opener is a member of this fixture, so the pointer must be withdrawn before the fixture
    // is destroyed.
    SetWebPageOpener(nullptr);
    // Undoes the short timeout of the silent server test, which would otherwise carry over to
    // later looks.
    TUpdateChecker::SetTransferTimeout(15000);
    VersionCheckOpts() = {};
    UpdateCheckRetryDelay = 0;
  }
  void setServer(const QString& address) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    reg.WriteString(QString::fromLatin1(kUpdateServerValueName), address);
  }
  // Starts a look and waits for its end; returns whether it succeeded.
  bool look(bool reportIfUpToDate) {
    // Attached before Start, so that the end of a quick look cannot be missed.
    QSignalSpy finished(&TUpdateChecker::instance(), &TUpdateChecker::LookFinished);
    EXPECT_TRUE(TUpdateChecker::instance().Start(UpdateServerAddress(), reportIfUpToDate));
    // Waiting runs the event loop, which the fake server needs as well: both ends of the
    // connection live in this thread.
    EXPECT_TRUE(finished.wait(10000));
    EXPECT_EQ(TUpdateChecker::instance().State(), UpdateCheckState::Idle);
    // The signal's first argument is the success flag; a look that did not end in time counts as
    // failed.
    return !finished.isEmpty() && finished.first().first().toBool();
  }
  // Empty when nothing was stored, which the failure tests rely on to show that no record was
  // written.
  QByteArray storedRecord() const {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(kProgramKey)) return {};
    return reg.ReadBinary(QStringLiteral("VersionCheckOptions"));
  }

  // Order matters from here on: the store comes before the scope pointing to it, and the list of
  // opened pages before the object that refers to it.
  std::unique_ptr<SettingsStore> store = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{store.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  FakeUpdateServer server;
  QList<QUrl> opened;
  // Notes the pages opened instead of opening them.
  struct PageList : IWebPageOpener {
    explicit PageList(QList<QUrl>& list) : opened(list) {}
    bool OpenWebPage(const QUrl& url) override {
      opened << url;
      return true;
    }
    QList<QUrl>& opened;
  } pages{opened};
  ScopedClock clock{QDateTime(QDate(2024, 1, 1), QTime(0, 0))};  // 45292.0
};

TEST_F(UpdateCheckLook, NewerVersionIsOfferedWithTheMinorUpdate) {
  // The running version is 11.0.0.68. The first group differs in the first component and makes the
  // main offer; the second differs in the last one and is added as the minor update.
  server.body =
      "12.0.0.1\n-\n-\nNew diagrams. Faster optimizing.\n"
      "11.0.0.75\n-\n-\nFixes the plan transition\n"
      "11.0.0.68\n-\n-\n\n";
  rec.answers = {mrYes};
  ASSERT_TRUE(look(false));
  EXPECT_EQ(server.paths, QList<QByteArray>{"/version.txt"});
  // Both updates are offered in a single box, with one question.
  ASSERT_EQ(rec.asked.size(), 1u);
  const MessageRequest& offer = rec.asked[0];
  EXPECT_EQ(offer.title, QStringLiteral("Update Available"));
  EXPECT_EQ(offer.buttons, mbYesNo);
  EXPECT_EQ(offer.text,
            QStringLiteral("Your current version of Corvanta is 11.0.0.68.\nVersion 12.0.0.1 is now available.\n"
                           "\nNew diagrams.\nFaster optimizing.\n\nThere is also a free, minor update available to "
                           "11.0.0.75 in the Archives section.\nFixes the plan transition\n\n"
                           "Would you like to browse the downloads page of 127.0.0.1 to get the update?"));
  ASSERT_EQ(opened.size(), 1);
  // The downloads page is taken from the same server address as the list, port included, although
  // the question names the host alone.
  EXPECT_EQ(opened[0], QUrl(server.address() + QStringLiteral("/downloads.htm")));
  // The success is stored: the 16-byte record with the time of the look.
  const QByteArray record = storedRecord();
  ASSERT_EQ(record.size(), 16);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 4), 15);
  EXPECT_EQ(qFromLittleEndian<double>(record.constData() + 8), 45292.0);

  // No: nothing opened.
  rec.answers = {mrNo};
  ASSERT_TRUE(look(false));
  // Still the one page from the first answer.
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(UpdateCheckLook, SameVersionIsToldOnlyWhenAsked) {
  // The first version listed equals the running one, and an older one behind it must not be
  // offered.
  server.body = "; newest first\n11.0.0.68\n-\n-\nCurrent\n11.0.0.60\n";
  ASSERT_TRUE(look(false));
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_TRUE(rec.notified.empty());
  ASSERT_TRUE(look(true));
  // The report may go through either channel of the sink, so the sum is checked and the box taken
  // from whichever has it.
  ASSERT_EQ(rec.asked.size() + rec.notified.size(), 1u);
  const MessageRequest& told = rec.asked.empty() ? rec.notified[0] : rec.asked[0];
  EXPECT_EQ(told.text, QStringLiteral("Your current version of Corvanta (11.0.0.68) is up to date."));
  EXPECT_EQ(told.type, mtInformation);
}

// Every failed look: no box even when asked, the last look's time kept, the
// status says so.
class UpdateCheckFailure : public UpdateCheckLook {
 protected:
  void expectFailedLook() {
    // Differs from the fixed clock's 45292.0, so a failed look that stored its time would be
    // noticed.
    VersionCheckOpts().LastChecked = 45000;
    UpdateCheckRetryDelay = 0;
    QString statusAtEnd;
    // The state passes through Finished and is back at Idle when look() returns, so the status
    // text has to be caught on the way.
    auto connection = QObject::connect(&TUpdateChecker::instance(), &TUpdateChecker::StateChanged, [&] {
      if (TUpdateChecker::instance().State() == UpdateCheckState::Finished)
        statusAtEnd = TUpdateChecker::instance().StatusMessage();
    });
    EXPECT_FALSE(look(true));
    // The checker outlives this function, while the lambda refers to its local variables.
    QObject::disconnect(connection);
    EXPECT_EQ(statusAtEnd, QStringLiteral("Unsuccessfully finished checking for updates."));
    EXPECT_TRUE(rec.asked.empty());
    EXPECT_TRUE(rec.notified.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(VersionCheckOpts().LastChecked, 45000);
    EXPECT_TRUE(storedRecord().isEmpty());
  }
};

TEST_F(UpdateCheckFailure, MalformedAnswers) {
  // In turn: a web page, an empty answer, bytes that are not valid UTF-8 inside an otherwise good
  // group, and 100 KiB of digits.
  for (const QByteArray& body : {QByteArray("<html><body>It works!</body></html>\n"), QByteArray(""),
                                 QByteArray("12.0.0.1\n-\n-\nbad \xff\xfe bytes\n"), QByteArray(100 * 1024, '1')}) {
    SCOPED_TRACE(body.left(40).toStdString());
    server.body = body;
    // With Yes ready, an offer shown by mistake would also open a page and be seen in the list of
    // opened ones.
    rec.answers = {mrYes};
    expectFailedLook();
  }
  // The body would be a good offer by itself; the status alone has to make the look fail.
  server.status = "404 Not Found";
  server.body = "12.0.0.1\n";
  expectFailedLook();
}

TEST_F(UpdateCheckFailure, NoServerListening) {
  // Read before closing, because a closed server no longer knows its port.
  const QString address = server.address();
  server.server.close();
  setServer(address);
  expectFailedLook();
}

TEST_F(UpdateCheckFailure, SilentServerTimesOut) {
  server.mode = FakeUpdateServer::Mode::Silent;
  server.body = "12.0.0.1\n";
  TUpdateChecker::SetTransferTimeout(300);
  QElapsedTimer timer;
  timer.start();
  expectFailedLook();
  EXPECT_EQ(server.requests, 1);
  // Well below the 10 seconds look() would wait, so it was the 300 ms timeout that ended the look.
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(UpdateCheckLook, OneLookAtATime) {
  server.body = "11.0.0.68\n";
  QSignalSpy finished(&TUpdateChecker::instance(), &TUpdateChecker::LookFinished);
  ASSERT_TRUE(TUpdateChecker::instance().Start(UpdateServerAddress(), false));
  EXPECT_FALSE(TUpdateChecker::instance().Start(UpdateServerAddress(), true));
  ASSERT_TRUE(finished.wait(10000));
  // Gives a second look started by mistake the time to show up in the counts below.
  QTest::qWait(50);
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(server.requests, 1);
  EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());  // the refused second look asked for a report
}

TEST_F(UpdateCheckLook, RoutineLookOnlyWhenDueAndWithAServer) {
  server.body = "11.0.0.68\n";
  const double minute = 1.0 / 1440;
  VersionCheckOpts().LastChecked = 45292.0 - 15 - minute;  // 15 days and a minute ago
  QSignalSpy finished(&TUpdateChecker::instance(), &TUpdateChecker::LookFinished);
  // Returns at once with the look under way; the rest happens in the event loop.
  DoRoutineUpdateCheck();
  EXPECT_EQ(TUpdateChecker::instance().State(), UpdateCheckState::Connecting);
  EXPECT_DOUBLE_EQ(UpdateCheckRetryDelay, kUpdateCheckRetryStep);
  // A second call before that look succeeds: the delay keeps it from being due.
  DoRoutineUpdateCheck();
  EXPECT_DOUBLE_EQ(UpdateCheckRetryDelay, kUpdateCheckRetryStep);
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(server.requests, 1);
  // Success clears the retry delay, so the next look depends on the frequency alone.
  EXPECT_EQ(UpdateCheckRetryDelay, 0);
  EXPECT_EQ(VersionCheckOpts().LastChecked, 45292.0);

  // Just looked: not due.
  DoRoutineUpdateCheck();
  EXPECT_EQ(TUpdateChecker::instance().State(), UpdateCheckState::Idle);

  // Due, but no server set: nothing is looked up.
  VersionCheckOpts().LastChecked = 45000;
  setServer(QString());
  DoRoutineUpdateCheck();
  EXPECT_EQ(TUpdateChecker::instance().State(), UpdateCheckState::Idle);
  setServer(QStringLiteral("http://updates.example.com"));  // refused: not https
  DoRoutineUpdateCheck();
  EXPECT_EQ(TUpdateChecker::instance().State(), UpdateCheckState::Idle);
  QTest::qWait(50);
  EXPECT_EQ(server.requests, 1);
}

// The Help menu's command in the real main window.
class UpdateCheckMainWindow : public UpdateCheckLook {
 protected:
  // The general reset comes first, so that the options, server and sinks set by the base are not
  // undone by it.
  void SetUp() override {
    ResetForMainWindowTest();
    UpdateCheckLook::SetUp();
  }
  void TearDown() override {
    // The main window goes before the documents and stores it works with are reset.
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
    ResetGlobalErrorStore();
    UpdateCheckLook::TearDown();
  }
  // Runs the command with `work` done in the open dialog.
  void runCommand(const std::function<void(TVersionCheckForm&)>& work) {
    QAction* command = form->CommandSet->Action(QStringLiteral("HelpCheckVersionAction"));
    ASSERT_TRUE(command);
    bool shown = false;
    // The trigger below blocks in the dialog's own event loop, so the work is queued first and
    // runs inside that loop.
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<TVersionCheckForm*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dlg);
      shown = true;
      EXPECT_EQ(VersionCheckForm, dlg);
      work(*dlg);
      // Without this, a dialog that the work left open would keep the trigger from returning.
      if (dlg->isVisible()) dlg->reject();
    });
    command->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(VersionCheckForm, nullptr);
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

TEST_F(UpdateCheckMainWindow, HelpMenuDialogChecksNowAndKeepsTheChoices) {
  // Opening the sample makes the routine look: never looked before, so due.
  server.body = "11.0.0.68\n";
  // Has to exist before the start, since the routine look begins while the sample is being opened.
  QSignalSpy routine(&TUpdateChecker::instance(), &TUpdateChecker::LookFinished);
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  ASSERT_TRUE(routine.wait(10000));
  EXPECT_EQ(server.requests, 1);
  EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());
  EXPECT_EQ(VersionCheckOpts().LastChecked, 45292.0);
  // "-DEBUG1": a look at every routine call, even just after one and with
  // the alerts off.
  ASSERT_TRUE(VoDataModule);
  // Set just around the one call, so the next call shows that the normal due rule is back in
  // force.
  VoDataModule->DebugStartUpHang = true;
  VersionCheckOpts().AutoCheck = false;
  DoRoutineUpdateCheck();
  VoDataModule->DebugStartUpHang = false;
  VersionCheckOpts().AutoCheck = true;
  ASSERT_TRUE(routine.wait(10000));
  EXPECT_EQ(server.requests, 2);
  DoRoutineUpdateCheck();
  EXPECT_EQ(TUpdateChecker::instance().State(), UpdateCheckState::Idle);

  QAction* command = form->CommandSet->Action(QStringLiteral("HelpCheckVersionAction"));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->text(), QStringLiteral("Check for &Updates..."));
  EXPECT_TRUE(command->isEnabled());

  runCommand([&](TVersionCheckForm& dlg) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Check for Available Updates"));
    EXPECT_TRUE(dlg.AutoCheckGroup->isChecked());
    EXPECT_EQ(dlg.VersionCheckFreq->value(), 15);
    ASSERT_TRUE(dlg.CheckNowButton->isEnabled());
    QSignalSpy finished(&TUpdateChecker::instance(), &TUpdateChecker::LookFinished);
    dlg.CheckNowButton->click();
    EXPECT_FALSE(dlg.CheckNowButton->isEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(dlg.CheckNowButton->isEnabled());
    EXPECT_EQ(dlg.StatusPanel->text(), QStringLiteral("Successfully finished checking for updates."));
    // The fixed clock stands at 1 January 2024, a Monday.
    EXPECT_TRUE(dlg.LastCheckedLabel->text().startsWith(QStringLiteral("Last checked: Monday ")))
        << dlg.LastCheckedLabel->text().toStdString();
    // Closed otherwise than with OK: the choices are not kept.
    dlg.VersionCheckFreq->setValue(30);
  });
  // The one box comes from the button: a look the user asks for reports "up to date", and the two
  // routine ones before it stayed quiet.
  EXPECT_EQ(rec.asked.size() + rec.notified.size(), 1u);
  EXPECT_EQ(form->StatusPanels[0]->text(),
            QStringLiteral("Successfully finished checking for updates.  See \"Check for Updates\" in the Help menu "
                           "for further options."));
  // The 30 entered before the dialog was dismissed did not reach the record.
  EXPECT_EQ(qFromLittleEndian<qint32>(storedRecord().constData() + 4), 15);

  runCommand([](TVersionCheckForm& dlg) {
    EXPECT_EQ(dlg.VersionCheckFreq->value(), 15);
    dlg.VersionCheckFreq->setValue(30);
    dlg.AutoCheckGroup->setChecked(false);
    dlg.OKButton->click();
  });
  const QByteArray record = storedRecord();
  ASSERT_EQ(record.size(), 16);
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 4), 30);
  // OK stores the new choices but carries over the time of the last look.
  EXPECT_EQ(qFromLittleEndian<double>(record.constData() + 8), 45292.0);
}

TEST_F(UpdateCheckMainWindow, WithoutAServerTheDialogSaysHowToSetOne) {
  setServer(QString());
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  runCommand([&](TVersionCheckForm& dlg) {
    EXPECT_FALSE(dlg.CheckNowButton->isEnabled());
    EXPECT_EQ(dlg.LastCheckedLabel->text(), QStringLiteral("Last checked: Never."));
    EXPECT_TRUE(dlg.StatusPanel->text().startsWith(QStringLiteral("No update server is set.")));
    EXPECT_TRUE(dlg.StatusPanel->text().contains(QStringLiteral("\"UpdateServer\"")));
  });
  // Counted since the start, so the routine look made no request without a server either.
  EXPECT_EQ(server.requests, 0);
}

}  // namespace
