// The system's sleep notice reaches the program: before the machine sleeps
// the document commands react (the GPS receiver is let go).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "platform/MessageSink.h"
#include "platform/PowerSaving.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "shell/StartupTrace.h"

#if __has_include(<QDBusConnection>)
#include <QDBusConnection>
#include <QDBusMessage>
#define TEST_HAVE_QTDBUS 1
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

#ifdef TEST_HAVE_QTDBUS
// A bus of the test's own with a stand-in for logind on it.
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
    return logind.isConnected() && logind.registerService(QStringLiteral("org.freedesktop.login1"));
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("test-logind"));
    process_.kill();
    process_.waitForFinished(5000);
  }
  void prepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    QDBusConnection::connectToBus(address_, QStringLiteral("test-logind")).send(signal);
  }
  const QString& address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};
#endif

class PowerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobalErrorStore();
    ResetPreferences();
    DocumentCommandServices() = {};
  }
  void TearDown() override { DocumentCommandServices() = {}; }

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
  int disconnects = 0;
  DocumentCommandServices().DisconnectGPS = [&] { ++disconnects; };
  ASSERT_TRUE(s.SleepWatcher->ConnectToBus(bus.address()));
  EXPECT_TRUE(s.SleepWatcher->IsListening());

  bus.prepareForSleep(true);
  EXPECT_TRUE(waitFor([&] { return disconnects == 1; })) << disconnects;
  // Waking up is no reason to let go of anything.
  int resumed = 0;
  QObject::connect(s.SleepWatcher.get(), &TSystemSleepWatcher::Resumed, [&] { ++resumed; });
  bus.prepareForSleep(false);
  EXPECT_TRUE(waitFor([&] { return resumed == 1; }));
  EXPECT_EQ(disconnects, 1);
  s.MainForm->close();
#endif
}
