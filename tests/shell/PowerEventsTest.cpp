// The system's sleep notice reaches the program: before the machine sleeps
// the document commands react (the GPS receiver is let go).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "platform/MessageSink.h"
#include "platform/PowerSaving.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/StartupTrace.h"

#ifdef TEST_HAVE_QTDBUS
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#endif

namespace {

template <class Pred>
bool waitFor(Pred done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

}  // namespace

#ifdef TEST_HAVE_QTDBUS
// logind's Inhibit: each lock is a pipe whose write end the caller holds;
// the lock is held while that end is open anywhere.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  ~FakeLogind() override {
    for (int fd : readEnds_) ::close(fd);
  }
  // Locks asked for (what:mode) and how many are still held.
  QStringList Asked() {
    QMutexLocker lock(&mutex_);
    return asked_;
  }
  int Held() {
    QMutexLocker lock(&mutex_);
    int held = 0;
    for (int fd : readEnds_) {
      pollfd p{fd, POLLIN, 0};
      held += ::poll(&p, 1, 0) == 0;  // no hang-up yet: a write end is open
    }
    return held;
  }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return QDBusUnixFileDescriptor();
    QDBusUnixFileDescriptor handed(fds[1]);  // a copy
    ::close(fds[1]);
    QMutexLocker lock(&mutex_);
    asked_ << what + QLatin1Char(':') + mode;
    readEnds_ << fds[0];
    return handed;
  }

 private:
  QMutex mutex_;
  QStringList asked_;
  QList<int> readEnds_;
};
#endif

namespace {

#ifdef TEST_HAVE_QTDBUS
// A bus of the test's own with a stand-in for logind on it; the stand-in
// answers from a thread of its own, as logind would from its process.
class PrivateBus {
 public:
  bool start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return false;
    process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    if (!process_.waitForStarted(5000)) return false;
    if (!waitFor([&] { return process_.canReadLine(); })) return false;
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
    QDBusConnection logind = QDBusConnection::connectToBus(address_, QStringLiteral("test-logind"));
    thread_.start();
    fake_.moveToThread(&thread_);
    return logind.isConnected() && logind.registerService(QStringLiteral("org.freedesktop.login1")) &&
           logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &fake_, QDBusConnection::ExportAllSlots);
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("test-logind"));
    thread_.quit();
    thread_.wait();
    process_.kill();
    process_.waitForFinished(5000);
  }
  FakeLogind& logind() { return fake_; }
  void prepareForSleep(bool start) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << start;
    QDBusConnection::connectToBus(address_, QStringLiteral("test-logind")).send(signal);
  }
  const QString& address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
  QThread thread_;
  FakeLogind fake_;
};
#endif

class PowerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobalErrorStore();
    ResetPreferences();
    SetDocumentCommandServices(nullptr);
  }
  void TearDown() override { SetDocumentCommandServices(nullptr); }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(PowerEvents, WatcherTellsSleepFromWaking) {
  TSystemSleepWatcher watcher;
  int suspending = 0, resumed = 0;
  QObject::connect(&watcher, &TSystemSleepWatcher::Suspending, [&] { ++suspending; });
  QObject::connect(&watcher, &TSystemSleepWatcher::Resumed, [&] { ++resumed; });
  ASSERT_TRUE(QMetaObject::invokeMethod(&watcher, "PrepareForSleep", Q_ARG(bool, true)));
  EXPECT_EQ(suspending, 1);
  EXPECT_EQ(resumed, 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(&watcher, "PrepareForSleep", Q_ARG(bool, false)));
  EXPECT_EQ(suspending, 1);
  EXPECT_EQ(resumed, 1);
  // A bus that is not there: nothing is listened to, nothing breaks.
  EXPECT_FALSE(watcher.ConnectToBus(QStringLiteral("unix:path=/nonexistent/corvanta-test-bus")));
  EXPECT_FALSE(watcher.IsListening());
}

TEST_F(PowerEvents, SleepNoticeOnTheBusDisconnectsTheGpsReceiverOfTheProgram) {
#ifndef TEST_HAVE_QTDBUS
  GTEST_SKIP() << "built without D-Bus: the program hears no sleep notice";
#else
  PrivateBus bus;
  if (!bus.start()) GTEST_SKIP() << "no dbus-daemon to run a bus for the test";
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")});
  ASSERT_TRUE(s.SleepWatcher);
  // Stands in for the main window's disconnecting; the window's own comes back after.
  struct Restore {
    IDocumentCommandHost* previous;
    ~Restore() { SetDocumentCommandServices(previous); }
  } restore{&DocumentCommandServices()};
  struct SleepWatch : IDocumentCommandHost {
    explicit SleepWatch(PrivateBus& b) : bus(b) {}
    void DisconnectGPS() override {
      ++disconnects;
      heldWhileReacting = bus.logind().Held();
    }
    PrivateBus& bus;
    int disconnects = 0;
    // While it reacts, the sleep waits for it.
    int heldWhileReacting = -1;
  } watch(bus);
  SetDocumentCommandServices(&watch);
  const int& disconnects = watch.disconnects;
  const int& heldWhileReacting = watch.heldWhileReacting;
  ASSERT_TRUE(s.SleepWatcher->ConnectToBus(bus.address()));
  EXPECT_TRUE(s.SleepWatcher->IsListening());
  EXPECT_TRUE(s.SleepWatcher->HoldsDelayLock());
  EXPECT_EQ(bus.logind().Asked(), QStringList{QStringLiteral("sleep:delay")});
  EXPECT_EQ(bus.logind().Held(), 1);

  bus.prepareForSleep(true);
  EXPECT_TRUE(waitFor([&] { return disconnects == 1; })) << disconnects;
  EXPECT_EQ(heldWhileReacting, 1);
  // Then the machine may sleep.
  EXPECT_FALSE(s.SleepWatcher->HoldsDelayLock());
  EXPECT_EQ(bus.logind().Held(), 0);
  // Waking up lets go of nothing more and takes the delay again.
  int resumed = 0;
  QObject::connect(s.SleepWatcher.get(), &TSystemSleepWatcher::Resumed, [&] { ++resumed; });
  bus.prepareForSleep(false);
  EXPECT_TRUE(waitFor([&] { return resumed == 1; }));
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(s.SleepWatcher->HoldsDelayLock());
  EXPECT_EQ(bus.logind().Held(), 1);
  EXPECT_EQ(bus.logind().Asked().size(), 2);
  // The lock goes with the program.
  s.SleepWatcher.reset();
  EXPECT_EQ(bus.logind().Held(), 0);
  s.MainForm->close();
#endif
}

#ifdef TEST_HAVE_QTDBUS
#include "PowerEventsTest.moc"
#endif
