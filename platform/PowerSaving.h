#pragma once
// Suspending the screen saver and idle sleep while a trip is recorded. The
// suspension is a short list of steps taken in order through a backend; the
// first step that fails stops the rest, and restoring undoes exactly the
// steps that were taken. On Linux the system backend asks the session's
// screen saver (org.freedesktop.ScreenSaver Inhibit) and then logind
// (Inhibit "sleep:idle") over D-Bus; without D-Bus, or without a session
// bus, it takes no step and says so. Tests install a fake backend.
#include <QObject>
#include <QString>
#include <memory>

class IPowerSavingBackend {
 public:
  virtual ~IPowerSavingBackend() = default;
  // Number of steps of a suspension, in the order they are taken.
  virtual int StepCount() const = 0;
  // Takes step `step`; false when the system refused it.
  virtual bool Suspend(int step) = 0;
  // Undoes a step that was taken.
  virtual void Resume(int step) = 0;
  // What the backend does, for the diagnostic log ("no D-Bus: nothing is suspended").
  virtual QString Description() const = 0;
};

// The backend of this system (D-Bus where available, else a no-op).
std::unique_ptr<IPowerSavingBackend> MakeSystemPowerSavingBackend();

// Installs a backend for the suspensions that follow (not owned); nullptr
// restores the system backend. Restores a running suspension first.
void SetPowerSavingBackend(IPowerSavingBackend* backend);

// One suspension: taking its steps on creation, undoing the taken ones on
// destruction.
class TDisableScreenSave {
 public:
  explicit TDisableScreenSave(IPowerSavingBackend& backend);
  ~TDisableScreenSave();
  TDisableScreenSave(const TDisableScreenSave&) = delete;
  TDisableScreenSave& operator=(const TDisableScreenSave&) = delete;
  // Steps taken (the first ones, up to the first refusal).
  int AppliedSteps() const { return applied_; }

 private:
  IPowerSavingBackend& backend_;
  int applied_ = 0;
};

// Creates the one suspension when there is none (repeated calls do nothing).
void DisablePowerSaving();
// Ends the suspension, restoring what it changed.
void RestorePowerSaving();
// True while no suspension exists.
bool IsPowerSavingEnabled();
// Steps the current suspension took; 0 without one.
int PowerSavingStepsApplied();

// The system's word that the machine is about to sleep and that it woke up.
// On Linux this is logind's PrepareForSleep signal on the system D-Bus; where
// there is no D-Bus or no logind, nothing is ever announced. While awake the
// watcher holds a sleep delay lock of logind, so that the reactions to
// Suspending run before the machine sleeps; it lets go once they ran.
class TSystemSleepWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TSystemSleepWatcher(QObject* parent = nullptr);
  ~TSystemSleepWatcher() override;
  // Listens to logind on the system bus; false when it cannot.
  bool ConnectToSystemBus();
  // Listens on the bus at a D-Bus address (tests run a bus of their own).
  bool ConnectToBus(const QString& address);
  bool IsListening() const { return listening_; }
  // The sleep delay lock is held (logind granted it and no sleep is under way).
  bool HoldsDelayLock() const;

 signals:
  void Suspending();
  void Resumed();

 private slots:
  void PrepareForSleep(bool start);

 private:
  bool listenOn(const QString& connectionName, bool systemBus, const QString& address);
  void takeDelayLock();
  bool listening_ = false;
  QString connectionName_;
  struct DelayLock;
  std::unique_ptr<DelayLock> delay_;
};
