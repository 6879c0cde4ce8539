#pragma once
// Playing a trip log back in time: the "Trip Log Playback" palette with its
// transport buttons and displays, the playback timer that steps the
// collection's playback and catches up when a tick comes late, and what the
// views show at each step (the marker on the diagram windows and on the
// network view). A movie of one window is recorded by the same stepping,
// frame by frame, without the timer.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QLCDNumber;
class TTripLog;

class TMoviePlaybackForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMoviePlaybackForm(QWidget* parent = nullptr);
  ~TMoviePlaybackForm() override;

  // In button order.
  QAction* SkipBackAction = nullptr;
  QAction* FastRewindAction = nullptr;
  QAction* StopAction = nullptr;
  QAction* PauseAction = nullptr;
  QAction* PlayAction = nullptr;
  QAction* FastForwardAction = nullptr;
  QAction* SkipAheadAction = nullptr;
  QLCDNumber* ElapsedTimeDisplay = nullptr;
  QLCDNumber* SpeedDisplay = nullptr;
  QLabel* SpeedDisplayUnits = nullptr;
  // What the two displays show.
  QString ElapsedText;
  QString SpeedText;

  int StepSize = 1;  // sub-steps per tick; 0 paused
  int JumpSize = 0;  // a one-time jump in sub-steps

  // The timer runs (from a fresh start) and the palette shows, or both stop.
  void SetPlaybackRunning(bool Run);
  // While a movie is made only Stop is enabled; the palette shows when Show.
  void ShowInMovieMakingMode(bool Show);

  // Play runs the timer when started by the Play button or for a trip log;
  // anything else stops it.
  void PlayActionExecute(bool Run);
  void PauseActionExecute();
  void StopActionExecute();
  void FastActionExecute(int Direction);  // +1 forward, -1 rewind
  void SkipActionExecute(int Direction);  // +1 ahead, -1 back

  // The elapsed time and speed of the position shown.
  void ShowPlaybackPosition();

 protected:
  void showEvent(QShowEvent* event) override;
};

// The palette, created with the main window; nullptr without one.
TMoviePlaybackForm* MoviePlaybackForm();

// The clock the playback timer reads; tests install their own.
class IPlaybackClock {
 public:
  virtual ~IPlaybackClock() = default;
  // Milliseconds since the epoch.
  virtual qint64 NowMs() = 0;
};

// The playback timer of the program.
class TTripLogPlaybackTimer : public QObject {
  Q_OBJECT
 public:
  QTimer Timer;
  // When the next tick is due (ms since the epoch); 0 when not known.
  qint64 ExpectedEnterTime = 0;
  // nullptr puts back the system clock.
  void SetClock(IPlaybackClock* clock) { clock_ = clock; }
  // The clock in ms since the epoch.
  qint64 Now() const;

  TTripLogPlaybackTimer();
  // A tick: steps the playback, then sets the interval to the next step's
  // time less how late this tick came.
  void TripLogPlaybackTimerTimer();

 private:
  IPlaybackClock* clock_ = nullptr;
};
TTripLogPlaybackTimer& TripLogPlaybackTimer();

// Starts playing Log with the palette and timer, or ends the playback
// (nullptr). Refused (false) while trips are logged or downloaded.
bool SetPlaybackTripLog(TTripLog* Log);
// The diagram pop-up's playback command: ends a running playback, else plays
// the selected trip log.
void TogglePlaybackOfSelectedTripLog();

// The network view's marker at the playback position or the receiver's fix,
// followed by the view's scroll as the GPS settings say.
void UpdateNetworkViewGPSMarker();

// Writes a movie of the playback of Log to FileName, after the "AVI Video
// Settings" dialog. Nothing while a playback runs or trips are logged.
// Whether a movie was written; errors are reported.
bool SaveTripLogToAviMovieFile(TTripLog& Log, const QString& FileName);
// The recording itself, on the trip log already being played back.
bool SaveTripLogMovie(const QString& FileName);

// Creates the palette for the main window and follows the collection's
// playback notices; the uninstall takes them away.
void InstallTripLogPlayer(QWidget& mainWindow);
void UninstallTripLogPlayer();
