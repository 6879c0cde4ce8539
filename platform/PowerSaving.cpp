/*
 * Holds off the screen saver and idle sleep while a suspension exists, and separately announces
 * system sleep and wake-up. DisablePowerSaving creates the one TDisableScreenSave over the
 * installed backend, or over a system backend made on first need; its constructor takes the steps
 * and its destructor undoes them. TSystemSleepWatcher shares none of that state: it listens on a
 * bus connection of its own, turns logind's signal into Suspending and Resumed, and holds a delay
 * lock between sleeps. The suspension and backend pointers are plain globals without a lock, so
 * their functions belong on one thread.
 */
#include "platform/PowerSaving.h"

#include <QCoreApplication>

#ifdef CORVANTA_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#endif

namespace {

const char* const kInhibitReason = "Recording a trip log";

#ifdef CORVANTA_HAVE_QTDBUS
// Step 0: the session's screen saver; step 1: idle sleep through logind.
class DBusPowerSavingBackend : public IPowerSavingBackend {
 public:
  int StepCount() const override { return 2; }
  // Each failure returns false, which ends the caller's step loop: without a screen saver service
  // on the session bus, step 1 is not tried either.
  bool Suspend(int step) override {
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Corvanta")
                                                                      : QCoreApplication::applicationName();
    if (step == 0) {
      QDBusConnection bus = QDBusConnection::sessionBus();
      if (!bus.isConnected()) return false;
      QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"), bus);
      if (!saver.isValid()) return false;
      const QDBusReply<uint> reply = saver.call(QStringLiteral("Inhibit"), app, QString::fromLatin1(kInhibitReason));
      if (!reply.isValid()) return false;
      // The cookie names this inhibition; Resume hands it back to UnInhibit to end it.
      cookie_ = reply.value();
      return true;
    }
    if (step == 1) {
      QDBusConnection bus = QDBusConnection::systemBus();
      if (!bus.isConnected()) return false;
      QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), bus);
      if (!logind.isValid()) return false;
      // "block" forbids sleep for as long as the descriptor is held, unlike the "delay" lock of
      // the sleep watcher, which only postpones it.
      const QDBusReply<QDBusUnixFileDescriptor> reply =
          logind.call(QStringLiteral("Inhibit"), QStringLiteral("sleep:idle"), app, QString::fromLatin1(kInhibitReason),
                      QStringLiteral("block"));
      if (!reply.isValid()) return false;
      // The inhibition lasts while a copy of the descriptor is open.
      sleepLock_ = reply.value();
      return sleepLock_.isValid();
    }
    return false;
  }
  void Resume(int step) override {
    if (step == 0) {
      QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
      if (saver.isValid()) saver.call(QStringLiteral("UnInhibit"), cookie_);
      cookie_ = 0;
    } else if (step == 1) {
      // Assigning an empty descriptor closes the one held, and that is what ends the inhibition;
      // logind has no call for it.
      sleepLock_ = QDBusUnixFileDescriptor();
    }
  }
  QString Description() const override {
    return QStringLiteral("D-Bus: the session's screen saver, then idle sleep through logind");
  }

 private:
  uint cookie_ = 0;
  QDBusUnixFileDescriptor sleepLock_;
};
#endif

// With zero steps a suspension can still be created; it just applies nothing.
class NoPowerSavingBackend : public IPowerSavingBackend {
 public:
  int StepCount() const override { return 0; }
  bool Suspend(int) override { return false; }
  void Resume(int) override {}
  QString Description() const override {
    return QStringLiteral("No D-Bus in this build: the screen saver and sleep cannot be suspended.");
  }
};

IPowerSavingBackend* installedBackend = nullptr;
std::unique_ptr<IPowerSavingBackend> systemBackend;
// Declared after systemBackend so that it is destroyed first at exit: its destructor still calls
// Resume on the backend.
std::unique_ptr<TDisableScreenSave> suspension;

IPowerSavingBackend& backend() {
  if (installedBackend) return *installedBackend;
  if (!systemBackend) systemBackend = MakeSystemPowerSavingBackend();
  return *systemBackend;
}

}  // namespace

std::unique_ptr<IPowerSavingBackend> MakeSystemPowerSavingBackend() {
#ifdef CORVANTA_HAVE_QTDBUS
  return std::make_unique<DBusPowerSavingBackend>();
#else
  return std::make_unique<NoPowerSavingBackend>();
#endif
}

void SetPowerSavingBackend(IPowerSavingBackend* b) {
  // The running suspension refers to the old backend, so it is undone there before the switch.
  // That backend must still be alive at this point, and no new suspension starts by itself.
  suspension.reset();
  installedBackend = b;
}

TDisableScreenSave::TDisableScreenSave(IPowerSavingBackend& backend) : backend_(backend) {
  for (int step = 0; step < backend_.StepCount(); ++step) {
    if (!backend_.Suspend(step)) break;
    // A count, not an index: if step 0 succeeds and step 1 is refused, applied_ stays 1 and the
    // destructor resumes step 0 alone.
    applied_ = step + 1;
  }
}

TDisableScreenSave::~TDisableScreenSave() {
  // Only what was taken is given back, newest first.
  for (int step = applied_ - 1; step >= 0; --step) backend_.Resume(step);
}

void DisablePowerSaving() {
  // The object is kept even when no step succeeded, so a later call does not try again until
  // RestorePowerSaving has run.
  if (!suspension) suspension = std::make_unique<TDisableScreenSave>(backend());
}

void RestorePowerSaving() { suspension.reset(); }

// Tells only whether a suspension exists: after a refusal at step 0 this is false although nothing
// is held off. PowerSavingStepsApplied then returns 0.
bool IsPowerSavingEnabled() { return !suspension; }

int PowerSavingStepsApplied() { return suspension ? suspension->AppliedSteps() : 0; }

// ---------------------------------------------------------------------------
// Sleep notification

struct TSystemSleepWatcher::DelayLock {
#ifdef CORVANTA_HAVE_QTDBUS
  QDBusUnixFileDescriptor fd;  // logind keeps the delay while a copy is open
#endif
};

TSystemSleepWatcher::TSystemSleepWatcher(QObject* parent) : QObject(parent), delay_(std::make_unique<DelayLock>()) {}

TSystemSleepWatcher::~TSystemSleepWatcher() {
  delay_.reset();
#ifdef CORVANTA_HAVE_QTDBUS
  // Qt keeps a named connection in its own table until it is removed by name.
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
#endif
}

bool TSystemSleepWatcher::ConnectToSystemBus() {
  return listenOn(QStringLiteral("corvanta-sleep-watcher"), true, QString());
}

bool TSystemSleepWatcher::ConnectToBus(const QString& address) {
  // The object's address in the name keeps watchers that live at the same time on separate
  // connections.
  return listenOn(QStringLiteral("corvanta-sleep-watcher-%1").arg(quintptr(this)), false, address);
}

bool TSystemSleepWatcher::HoldsDelayLock() const {
#ifdef CORVANTA_HAVE_QTDBUS
  return delay_ && delay_->fd.isValid();
#else
  return false;
#endif
}

bool TSystemSleepWatcher::listenOn(const QString& connectionName, bool systemBus, const QString& address) {
#ifdef CORVANTA_HAVE_QTDBUS
  // A new bus replaces the one listened to before.
  delay_->fd = QDBusUnixFileDescriptor();
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
  listening_ = false;
  // A connection of our own: the signal is matched on it alone and it goes
  // with the watcher.
  QDBusConnection bus = systemBus ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
                                  : QDBusConnection::connectToBus(address, connectionName);
  // Stored before the check, so that a failed connection is also removed by the next call or the
  // destructor.
  connectionName_ = connectionName;
  if (!bus.isConnected()) return false;
  listening_ = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                           SLOT(PrepareForSleep(bool)));
  // Taken only once the signal is subscribed: without the notice nothing would release the lock
  // before a sleep, and logind would wait until its time limit.
  if (listening_) takeDelayLock();
  return listening_;
#else
  Q_UNUSED(connectionName);
  Q_UNUSED(systemBus);
  Q_UNUSED(address);
  return false;
#endif
}

void TSystemSleepWatcher::takeDelayLock() {
#ifdef CORVANTA_HAVE_QTDBUS
  if (connectionName_.isEmpty() || HoldsDelayLock()) return;
  QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection(connectionName_));
  if (!logind.isValid()) return;
  const QString app =
      QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Corvanta") : QCoreApplication::applicationName();
  // Refused (no logind, no permission): the notice still comes, only
  // without the wait.
  const QDBusReply<QDBusUnixFileDescriptor> reply =
      logind.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), app,
                  QStringLiteral("Letting go of the GPS receiver before the machine sleeps"), QStringLiteral("delay"));
  if (reply.isValid()) delay_->fd = reply.value();
#endif
}

void TSystemSleepWatcher::PrepareForSleep(bool start) {
  if (start) {
    // Directly connected slots finish before the lock is released below; queued ones are not
    // waited for.
    emit Suspending();
#ifdef CORVANTA_HAVE_QTDBUS
    delay_->fd = QDBusUnixFileDescriptor();  // done: the machine may sleep
#endif
  } else {
    emit Resumed();
    // The earlier lock was let go before the sleep, so the next one needs a new lock.
    takeDelayLock();
  }
}
