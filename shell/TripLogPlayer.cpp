/*
 * Steps a trip log through time and keeps the palette, diagram windows and network view at the
 * same position. The position lives in the trip log collection: a timer tick or the movie loop
 * asks it to advance by sub-steps, and its Playback notice comes back to onTripLogChanged, which
 * redraws the views. The palette buttons mostly just set StepSize and JumpSize, which the next
 * tick reads. SetPlaybackTripLog starts and ends timed playback, while the movie functions select
 * the log directly and leave the timer stopped. InstallTripLogPlayer must run first for the
 * palette and the notices to exist.
 */
#include "shell/TripLogPlayer.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/VoVars.h"
#include "network/windows/NetworkView.h"
#include "platform/AviMovieSettings.h"
#include "platform/AviWriter.h"
#include "platform/Delphi.h"
#include "platform/Exceptions.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/AVISettingsForm.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramGPSMarker.h"
#include "triplog/TripLogCollection.h"

namespace {

// Guarded pointer, because the main window owns the palette as its parent and may delete it first.
// It then reads as null, which is why users of it test it before each use.
QPointer<TMoviePlaybackForm> palette;
QPointer<QWidget> playerMainWindow;
QMetaObject::Connection noticeConnection;

constexpr int kMovieHelpContext = 200;
// Indexed by speedUnit(), so the order must stay that of the speed unit indexes in the
// preferences.
const QString kSpeedUnitNames[] = {QStringLiteral("feet/sec"), QStringLiteral("yards/sec"),
                                   QStringLiteral("miles/hour"), QStringLiteral("meters/sec"),
                                   QStringLiteral("km/hour")};

// An index past the known units, as a preference record might hold, falls back to mph, which keeps
// the lookup in kSpeedUnitNames from running past its upper end.
int speedUnit() {
  const int unit = Preferences().UnitsOfMeasure.SpeedUnit;
  return unit < kSpeedUnitCount ? unit : int(SpeedUnitIndex::mph);
}

// No receiver counts as not downloading, so playback works without one.
bool downloadingTracks() {
  const TGPSReceiver* receiver = GPSReceiver();
  return receiver && receiver->Status() == GSDownloading;
}

// "hh:nn:ss" of a time of day in days.
QString clockText(double days) {
  // Only the fraction of the day counts, rounded to the nearest second. The final modulo wraps a
  // time that rounds up to midnight: 0.999999 of a day gives 86399.9, rounds to 86400 and shows
  // 00:00:00 rather than 24:00:00. 0.5 gives 43200 and shows 12:00:00.
  const qint64 seconds = qint64(std::floor((days - std::floor(days)) * kSecondsPerDay + 0.5)) % 86400;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Where the vehicle is now for the network view: the playback position, else
// the receiver's fix.
std::optional<TNetworkView::GPSFix> networkFix() {
  TTripLogCollection& c = TripLogCollection();
  TNetworkView::GPSFix fix;
  if (c.GetPlayingBackTrip()) {
    TFullGPSCoordinates p;
    // While a trip is played back the receiver is not consulted, even when the playback has no
    // coordinates; otherwise the marker would jump between the replayed and the live position.
    if (!c.GetFullGPSPlaybackCoordinates(p)) return std::nullopt;
    fix.Latitude = p.Latitude;
    fix.Longitude = p.Longitude;
    fix.GroundSpeed = p.GroundSpeed;
    fix.Course = p.Course;
    return fix;
  }
  TGPSReceiver* receiver = GPSReceiver();
  double altitude = 0;
  if (!receiver || !receiver->GetCurrentPosition(fix.Latitude, fix.Longitude, altitude)) return std::nullopt;
  // A position without a speed is still a usable fix, so it is kept with a ground speed of zero.
  if (!receiver->GetCurrentSpeed(fix.GroundSpeed, fix.Course)) fix.GroundSpeed = 0;
  return fix;
}

// The views at a playback step: the trip log drawn up to the position, the
// marker on every diagram window and on the network view.
void showPlaybackStep() {
  TTripLogCollection& c = TripLogCollection();
  // At the end of playback the displays are left alone; the views below are still brought up to
  // date.
  if (!c.EndingPlayback && palette && palette->isVisible()) palette->ShowPlaybackPosition();
  if (TTripLog* log = c.PlaybackTripLog()) log->SetSecondsFromCycleStartTime();
  for (TDiagramForm* window : DiagramFormList()) {
    if (!window) continue;
    // Hidden and minimized windows are spared the costly redraw, but their marker is updated all
    // the same.
    if (window->isVisible() && !window->isMinimized()) window->RedrawDiagram();
    UpdateDiagramGPSMarker(*window);
  }
  UpdateNetworkViewGPSMarker();
}

void onTripLogChanged(TripLogChange what) {
  if (what == TripLogChange::Playback) {
    // The trip's end (or any other end) stops the timer and the palette.
    if (TripLogCollection().EndingPlayback) {
      // Stopping here also disarms a tick already queued, since the tick handler returns at once
      // when the timer is inactive.
      TripLogPlaybackTimer().Timer.stop();
      if (palette) palette->hide();
    }
    showPlaybackStep();
    return;
  }
  // A trip log played back that went away ends its playback.
  if (what == TripLogChange::Removed && !TripLogCollection().GetPlayingBackTrip()) {
    TTripLogPlaybackTimer& timer = TripLogPlaybackTimer();
    // A removal that did not touch a running playback changes nothing here. An active timer or a
    // visible palette is the sign that one was under way and has to be wound up.
    if (timer.Timer.isActive() || (palette && palette->isVisible())) {
      timer.Timer.stop();
      if (palette) palette->hide();
      showPlaybackStep();
    }
  }
}

// The owner becomes the action's parent and deletes it.
QAction* paletteAction(QWidget* owner, QStyle::StandardPixmap image, const char* name, const char* hint) {
  auto* a = new QAction(owner->style()->standardIcon(image), QString(), owner);
  a->setObjectName(QString::fromLatin1(name));
  a->setToolTip(QString::fromLatin1(hint));
  a->setStatusTip(QString::fromLatin1(hint));
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// The palette

TMoviePlaybackForm::TMoviePlaybackForm(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName(QStringLiteral("MoviePlaybackForm"));
  setWindowTitle(QStringLiteral("Trip Log Playback"));
  SkipBackAction = paletteAction(this, QStyle::SP_MediaSkipBackward, "SkipBackAction",
                                 "Skip backward to an earlier position in the trip log playback");
  FastRewindAction =
      paletteAction(this, QStyle::SP_MediaSeekBackward, "FastRewindAction", "Fast rewind the trip log playback");
  StopAction = paletteAction(this, QStyle::SP_MediaStop, "StopAction", "Stop the trip log playback");
  PauseAction = paletteAction(this, QStyle::SP_MediaPause, "PauseAction", "Pause the trip log playback");
  PlayAction = paletteAction(this, QStyle::SP_MediaPlay, "PlayAction", "Resume the trip log playback");
  FastForwardAction =
      paletteAction(this, QStyle::SP_MediaSeekForward, "FastForwardAction", "Fast forward the trip log playback");
  SkipAheadAction = paletteAction(this, QStyle::SP_MediaSkipForward, "SkipAheadAction",
                                  "Skip forward to a later position in the trip log playback");
  connect(SkipBackAction, &QAction::triggered, this, [this] { SkipActionExecute(-1); });
  connect(FastRewindAction, &QAction::triggered, this, [this] { FastActionExecute(-1); });
  connect(StopAction, &QAction::triggered, this, [this] { StopActionExecute(); });
  connect(PauseAction, &QAction::triggered, this, [this] { PauseActionExecute(); });
  connect(PlayAction, &QAction::triggered, this, [this] { PlayActionExecute(true); });
  connect(FastForwardAction, &QAction::triggered, this, [this] { FastActionExecute(1); });
  connect(SkipAheadAction, &QAction::triggered, this, [this] { SkipActionExecute(1); });

  auto* layout = new QVBoxLayout(this);
  auto* displays = new QHBoxLayout;
  ElapsedTimeDisplay = new QLCDNumber(8, this);
  ElapsedTimeDisplay->setObjectName(QStringLiteral("ElapsedTimeDisplay"));
  ElapsedTimeDisplay->setSegmentStyle(QLCDNumber::Flat);
  ElapsedTimeDisplay->display(QStringLiteral("00:00:00"));
  SpeedDisplay = new QLCDNumber(6, this);
  SpeedDisplay->setObjectName(QStringLiteral("SpeedDisplay"));
  SpeedDisplay->setSegmentStyle(QLCDNumber::Flat);
  SpeedDisplay->display(QStringLiteral("   0.0"));
  SpeedDisplayUnits = new QLabel(this);
  SpeedDisplayUnits->setObjectName(QStringLiteral("SpeedDisplayUnits"));
  displays->addWidget(ElapsedTimeDisplay);
  displays->addWidget(SpeedDisplay);
  displays->addWidget(SpeedDisplayUnits);
  layout->addLayout(displays);
  auto* buttons = new QHBoxLayout;
  // Each button takes its icon, tip and enabled state from its action, so enabling or disabling
  // the action is enough to change the button.
  for (QAction* a :
       {SkipBackAction, FastRewindAction, StopAction, PauseAction, PlayAction, FastForwardAction, SkipAheadAction}) {
    auto* b = new QToolButton(this);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
}

TMoviePlaybackForm::~TMoviePlaybackForm() = default;

// Resets the displays and picks up the current speed unit and log name. Showing a palette that is
// already visible sends no show event, so resuming from a pause keeps the old figures until the
// next tick. The log must be selected before the palette is shown, or the title stays the general
// one.
void TMoviePlaybackForm::showEvent(QShowEvent* event) {
  ElapsedText = clockText(0);
  SpeedText = QString::asprintf("%6.1f", 0.0);
  ElapsedTimeDisplay->display(ElapsedText);
  SpeedDisplay->display(SpeedText);
  SpeedDisplayUnits->setText(kSpeedUnitNames[speedUnit()]);
  const TTripLog* log = TripLogCollection().PlaybackTripLog();
  setWindowTitle(log ? log->GetDisplayName() : QStringLiteral("Trip Log Playback"));
  QWidget::showEvent(event);
}

void TMoviePlaybackForm::SetPlaybackRunning(bool Run) {
  TTripLogPlaybackTimer& timer = TripLogPlaybackTimer();
  timer.Timer.setInterval(1000);
  // Zero means no tick is expected yet, so the first tick counts as on time. Without this, the
  // length of a pause would be taken for lateness and playback would rush to catch up.
  timer.ExpectedEnterTime = 0;
  setVisible(Run);
  if (Run)
    timer.Timer.start();
  else
    timer.Timer.stop();
}

void TMoviePlaybackForm::ShowInMovieMakingMode(bool Show) {
  for (QAction* a :
       {SkipBackAction, FastRewindAction, StopAction, PauseAction, PlayAction, FastForwardAction, SkipAheadAction})
    a->setEnabled(!Show);
  // Comes after the loop, which has just disabled Stop along with the others.
  StopAction->setEnabled(true);
  setVisible(Show);
}

void TMoviePlaybackForm::PlayActionExecute(bool Run) {
  StepSize = 1;
  JumpSize = 0;
  SetPlaybackRunning(Run);
}

void TMoviePlaybackForm::PauseActionExecute() {
  // A step of zero marks the pause: it keeps a tick in progress from restarting the timer, and
  // tells the fast and skip buttons that they must start it again. The palette stays visible and
  // the log stays selected.
  StepSize = 0;
  TripLogPlaybackTimer().Timer.stop();
}

void TMoviePlaybackForm::StopActionExecute() {
  StepSize = 1;
  JumpSize = 0;
  // The test avoids ending a playback that is not there; SetPlaybackTripLog does the hiding and
  // the redraw.
  if (TripLogCollection().GetPlayingBackTrip()) SetPlaybackTripLog(nullptr);
}

void TMoviePlaybackForm::FastActionExecute(int Direction) {
  // From a pause, the first press only resumes at one sub-step per tick.
  if (StepSize == 0 && !TripLogPlaybackTimer().Timer.isActive()) {
    StepSize = 1;
    SetPlaybackRunning(true);
    return;
  }
  // A press against the current direction turns it round at the same speed; a press along it
  // doubles the speed. From 4, rewind gives -4, rewind again gives -8, and forward then gives 8.
  if (StepSize * Direction < 0)
    StepSize = -StepSize;
  else
    StepSize *= 2;
  JumpSize = 0;
}

void TMoviePlaybackForm::SkipActionExecute(int Direction) {
  const bool paused = StepSize == 0;
  // Presses made before the next tick add up: two ahead give 32 sub-steps, while one ahead and one
  // back cancel out and leave an ordinary step. Afterwards playback goes on at normal speed,
  // whatever the speed was before.
  JumpSize += 16 * Direction;
  StepSize = 1;
  if (paused) SetPlaybackRunning(true);
}

void TMoviePlaybackForm::ShowPlaybackPosition() {
  const TTripLogCollection& c = TripLogCollection();
  const TTripLog* log = c.PlaybackTripLog();
  // With no log, or an index outside its points, the displays keep their last text.
  if (!log || c.PlayBackTripLogPointIndex < 0 || c.PlayBackTripLogPointIndex >= log->PointCount()) return;
  const int i = c.PlayBackTripLogPointIndex;
  // Sub-steps count back from the point: at sub-step 2 the time shown is two intervals before that
  // of point i, and at 0 it is the point's own time.
  ElapsedText = clockText(log->PointTime(i) - c.PlayBackSubStep * c.FPlayBackInterval);
  // The speed is that of point i, not interpolated between points. It goes through mph because the
  // unit factors are applied to mph: 13.4112 m/s gives 30 mph, which is then scaled to the user's
  // unit.
  const double mph = log->Points[size_t(i)].Speed / kMetresPerSecondPerMph;
  SpeedText = QString::asprintf("%6.1f", mph * SpeedFactorOf(SpeedUnitIndex(speedUnit())));
  ElapsedTimeDisplay->display(ElapsedText);
  SpeedDisplay->display(SpeedText);
}

TMoviePlaybackForm* MoviePlaybackForm() { return palette; }

// ---------------------------------------------------------------------------
// The timer

TTripLogPlaybackTimer::TTripLogPlaybackTimer() {
  Timer.setInterval(1000);
  connect(&Timer, &QTimer::timeout, this, [this] { TripLogPlaybackTimerTimer(); });
}

qint64 TTripLogPlaybackTimer::Now() const { return clock_ ? clock_->NowMs() : QDateTime::currentMSecsSinceEpoch(); }

void TTripLogPlaybackTimer::TripLogPlaybackTimerTimer() {
  // A tick queued before the timer stopped does nothing.
  if (!Timer.isActive()) return;
  // Stopped while the step is worked out, so that slow drawing cannot bring on another tick; it is
  // started again below with a new interval.
  Timer.stop();
  const qint64 entered = Now();
  const qint64 lateness = ExpectedEnterTime > 0 ? entered - ExpectedEnterTime : 0;
  int steps = palette ? palette->StepSize : 1;
  // A pending jump replaces the step of this one tick. It is cleared before stepping, so it is not
  // applied twice.
  if (palette && palette->JumpSize != 0) {
    steps = palette->JumpSize;
    palette->JumpSize = 0;
  }
  const float d = TripLogCollection().IncrementPlaybackTripLogPoint(steps);
  // No time to a next step means that there is nothing more to schedule, and the timer stays
  // stopped.
  if (d <= 0) return;
  const qint64 spent = Now() - entered;
  // The step's duration in milliseconds, less the time spent here and the lateness of this tick.
  // With 1 second to the next step, 30 ms spent and 50 ms late, the wait is 920 ms.
  const qint64 g = std::llround(double(d) * 1000.0 - double(spent + lateness));
  Timer.setInterval(g < 2 ? 1 : int(std::min<qint64>(g, std::numeric_limits<int>::max())));
  // Uses the unclamped g, so a debt is carried on. With g at -50 the timer waits 1 ms, and the
  // next tick counts itself at least 51 ms late and shortens its own wait.
  ExpectedEnterTime = Now() + g;
  if (!palette || palette->StepSize != 0) Timer.start();
}

TTripLogPlaybackTimer& TripLogPlaybackTimer() {
  // Created on first use and never deleted, so it does not depend on the order in which static
  // objects are destroyed at exit.
  static TTripLogPlaybackTimer* timer = new TTripLogPlaybackTimer;
  return *timer;
}

// ---------------------------------------------------------------------------
// Starting and ending

bool SetPlaybackTripLog(TTripLog* Log) {
  TTripLogCollection& c = TripLogCollection();
  if (Log) {
    if (c.LoggingTrips() || downloadingTracks()) return false;
    c.SetPlaybackTripLogSimply(Log);
    // Reading the log back shows whether the collection accepted it; if not, the palette and timer
    // are not started.
    if (c.PlaybackTripLog() != Log) return false;
  } else {
    // The timer stops before the log is deselected, so no tick steps a playback that is ending.
    // The views are redrawn afterwards, when networkFix() can go back to the receiver.
    TripLogPlaybackTimer().Timer.stop();
    if (palette) palette->hide();
    c.SetPlaybackTripLogSimply(nullptr);
    showPlaybackStep();
  }
  // Done last, since showing the palette reads the selected log for its title. With no log this
  // resets the step and jump for the next playback.
  if (palette) palette->PlayActionExecute(Log != nullptr);
  return true;
}

void TogglePlaybackOfSelectedTripLog() {
  TTripLogCollection& c = TripLogCollection();
  if (c.GetPlayingBackTrip()) {
    SetPlaybackTripLog(nullptr);
    return;
  }
  if (c.LoggingTrips() || downloadingTracks()) return;
  if (TTripLog* log = c.GetTripLog(c.SelectedTripLogIndex)) SetPlaybackTripLog(log);
}

void UpdateNetworkViewGPSMarker() {
  if (TNetworkView* view = TNetworkView::NetworkView)
    view->UpdateGPSPosition(networkFix(), GPSConnection().ScrollNetworkView);
}

// ---------------------------------------------------------------------------
// Movies

namespace {

std::vector<TMovieSource> movieSources() {
  std::vector<TMovieSource> sources;
  QWidget* main = playerMainWindow;
  const QIcon appIcon = QApplication::windowIcon();
  sources.push_back({QStringLiteral("Corvanta Main Window (and all visible windows)"), main, appIcon, true});
  if (TNetworkView* view = TNetworkView::NetworkView)
    sources.push_back({QStringLiteral("Network View"), view, view->windowIcon(), false});
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
    // A diagram without an open window has nothing to film and is not offered.
    if (!window) continue;
    sources.push_back(
        {QStringLiteral("Arterial Diagram \"%1\"").arg(route->GetCaption()), window, window->windowIcon(), false});
  }
  return sources;
}

// The surface a movie shows of a window: the whole window, or its drawing
// area without the border.
QWidget* captureSurface(QWidget& window, bool wholeWindow) {
  // For a diagram or the network view the viewport leaves out the frame and scroll bars; any other
  // window is taken whole.
  if (wholeWindow) return &window;
  if (auto* diagram = qobject_cast<TDiagramForm*>(&window)) return diagram->ScrollBox()->viewport();
  if (auto* view = qobject_cast<TNetworkView*>(&window)) return view->ScrollBox()->viewport();
  return &window;
}

void tellFinished() {
  MessageRequest request;
  request.title = applicationTitle();
  request.text = QStringLiteral("Finished creating movie of Trip Log playback.");
  request.type = mtInformation;
  request.buttons = btn(mbOK);
  request.helpContext = kMovieHelpContext;
  messageSink().ask(request);
}

}  // namespace

bool SaveTripLogMovie(const QString& FileName) {
  AviWriter writer(FileName);
  TAVISettingsForm dialog(playerMainWindow, writer, movieSources());
  const int result = ExecDialog(dialog);
  if (result != QDialog::Accepted) return false;
  const TMovieSource* chosen = dialog.ChosenSource();
  if (!chosen || !chosen->Window) return false;
  // From here the frames are painted from the document: what the user does
  // meanwhile waits until the movie is written.
  TDocumentJobScope working;
  QPointer<QWidget> window = chosen->Window;
  const TAVIMovieCompressorSettings& s = AVIMovieSettings();
  if (!chosen->MainWindow) {
    if (s.MovieOptions & moMaximizeWindow) {
      if (window->isWindow()) window->showMaximized();
    } else if (window->isMinimized()) {
      window->showNormal();
    }
    if (auto* main = qobject_cast<TCorvantaMainForm*>(playerMainWindow.data()))
      main->BringToFore(window);
    else
      window->raise();
  }
  // Lets the showing, resizing and raising above take effect before the surface is measured, while
  // keeping the user's clicks and keys out.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QPointer<QWidget> surface = captureSurface(*window, chosen->MainWindow || s.MovieOptions == moWindowBorder);
  const bool showPalette = (s.MovieOptions & moShowPlaybackPalette) && palette;
  if (showPalette) palette->ShowInMovieMakingMode(true);

  // Puts the palette back if an exception leaves the function while recording. The normal path
  // does this itself and then switches the guard off.
  struct PaletteBack {
    bool on;
    ~PaletteBack() {
      if (on && palette) {
        palette->ShowInMovieMakingMode(false);
        palette->hide();
      }
    }
  } paletteBack{showPalette};

  // The frame size is measured once, after the window has settled, and is set before the video is
  // initialized.
  const QSize size = surface->size();
  writer.Width = size.width();
  writer.Height = size.height();
  writer.FrameTimeMs =
      MovieFrameTimeMs(TripLogCollection().GetPlayBackInterval(), s.PlaybackSpeedNumerator, s.PlaybackSpeedDenominator);
  writer.InitVideo();
  for (;;) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The window may have been closed meanwhile: the movie ends there.
    if (!surface) break;
    // The frame is taken before the step, so the movie begins with the starting position. Each
    // pass advances one sub-step however long painting takes; the frame time set above governs the
    // movie's speed.
    writer.AddFrame(surface->grab().toImage().convertToFormat(AviWriter::PixelFormat()));
    if (TripLogCollection().IncrementPlaybackTripLogPoint(1) <= 0) break;
  }
  writer.Finalize();
  // The palette is hidden before the closing message rather than at the end of the function, so it
  // does not linger behind the dialog.
  paletteBack.on = false;
  if (showPalette && palette) {
    palette->ShowInMovieMakingMode(false);
    palette->hide();
  }
  tellFinished();
  return true;
}

bool SaveTripLogToAviMovieFile(TTripLog& Log, const QString& FileName) {
  TTripLogCollection& c = TripLogCollection();
  if (c.GetPlayingBackTrip() || c.LoggingTrips() || downloadingTracks()) return false;
  // Selects the log without SetPlaybackTripLog, which would start the timer and have it step the
  // same position as the recording loop.
  c.SetPlaybackTripLogSimply(&Log);
  if (c.PlaybackTripLog() != &Log) return false;
  bool written = false;
  try {
    written = SaveTripLogMovie(FileName);
  } catch (const ECorvantaError& e) {
    MessageRequest request;
    request.text = e.message();
    request.type = mtError;
    request.buttons = btn(mbOK);
    request.helpContext = e.HelpContext;
    messageSink().ask(request);
  }
  // Ends the playback after a finished movie, a cancelled dialog and a reported error alike;
  // otherwise the log would stay selected and block the next movie.
  SetPlaybackTripLog(nullptr);
  return written;
}

// ---------------------------------------------------------------------------

void InstallTripLogPlayer(QWidget& main) {
  playerMainWindow = &main;
  // A repeated call keeps the existing palette, and the old connection is dropped below so that
  // each notice is handled once.
  if (!palette) palette = new TMoviePlaybackForm(&main);
  palette->hide();
  QObject::disconnect(noticeConnection);
  // With the palette as context object, the connection also ends when the palette is destroyed.
  noticeConnection = QObject::connect(&ChangeNotifier(), &TChangeNotifier::TripLogChanged, palette,
                                      [](TTripLog*, TripLogChange what, const void*) { onTripLogChanged(what); });
}

void UninstallTripLogPlayer() {
  // The timer outlives the palette and would go on stepping without it, so it is stopped first.
  TripLogPlaybackTimer().Timer.stop();
  QObject::disconnect(noticeConnection);
  delete palette.data();
  playerMainWindow = nullptr;
}
