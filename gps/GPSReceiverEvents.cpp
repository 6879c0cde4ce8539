/*
 * Routes what a GPS receiver reports to the parts of the program that react to it. Once Bind has
 * connected a receiver, a live fix goes to the GPS view, then to the trip recorder and the live
 * track, and is announced through the change notifier last; an imported fix goes to the recorder
 * alone. Recorder and download host are replaceable, with do-nothing defaults, so handlers call
 * them without null checks. Handlers share the lull timer and its warned flag: a fix resets both,
 * and stopping logging through SetLoggingTrips does too.
 */
#include "gps/GPSReceiverEvents.h"

#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/HookSlots.h"
#include "appbase/ServiceSlot.h"
#include "gps/GPSLiveTrack.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "platform/MessageSink.h"

namespace {

// constinit has the slot ready before any dynamic initialization runs, so the Register call below
// can rely on it during program start-up.
constinit TServiceSlot<IGPSReceiverEventHost> eventHost;

// The constant exists for the side effect of its initializer, which registers the slot at
// start-up; nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kGPSReceiverEventHostListed = eventHost.Register(
    "IGPSReceiverEventHost",
    {"AddWaypoint", "FinishDownloadWayPoints", "ConnectTheDots", "ShowDownloadProgress", "EndDownloadProgress"});
IGPSTripRecorder* installedRecorder = nullptr;

[[maybe_unused]] const bool kGPSTripRecorderListed = RegisterServiceSlots(
    "IGPSTripRecorder",
    {"UpdateGPSPosition", "StartTripLogDownload", "InvalidateLastTripLog", "LoggingTrips", "SetLoggingTrips"},
    &GPSTripRecorderInstalled);

void refreshTripLogActions() {
  UpdateGPSStatus();
  UpdateTripLogAction();
  UpdateGPSToggleAction();
}

}  // namespace

// False means no dialog took the data. With this null host a finished waypoint download therefore
// goes on to ConnectTheDots, which does nothing here either.
bool IGPSReceiverEventHost::AddWaypoint(TGPSReceiver&) { return false; }
bool IGPSReceiverEventHost::FinishDownloadWayPoints() { return false; }
void IGPSReceiverEventHost::ConnectTheDots() {}
void IGPSReceiverEventHost::ShowDownloadProgress(TGPSReceiver&) {}
void IGPSReceiverEventHost::EndDownloadProgress() {}

IGPSReceiverEventHost& GPSReceiverEventHost() { return eventHost.Get(); }
void SetGPSReceiverEventHost(IGPSReceiverEventHost* host) { eventHost.Set(host); }
bool GPSReceiverEventHostInstalled() { return eventHost.Installed(); }

IGPSTripRecorder& GPSTripRecorder() {
  static IGPSTripRecorder none;
  return installedRecorder ? *installedRecorder : none;
}

void SetGPSTripRecorder(IGPSTripRecorder* recorder) { installedRecorder = recorder; }
bool GPSTripRecorderInstalled() { return installedRecorder != nullptr; }

// Whole seconds, rounded down: 7.9 is reported as 7. Call it only while the receiver holds a valid
// fix, because SecondsSinceFix returns -1 without one and that number would land in the text.
QString StaleFixText(const QString& NotDone, const TGPSReceiver& Receiver) {
  const auto seconds = qint64(std::floor(Receiver.SecondsSinceFix()));
  return NotDone + QStringLiteral(": the GPS receiver has reported no valid position for %1 seconds.").arg(seconds) +
         kCableAdvice;
}

bool LullWarningWanted() { return !(GPSConnection().MakeSounds & MS_NoLullAlert); }

bool LoggingTrips() { return GPSTripRecorder().LoggingTrips(); }

// Switching logging on does not start the lull timer; the next live fix arms it.
void SetLoggingTrips(bool Value) {
  GPSTripRecorder().SetLoggingTrips(Value);
  if (!Value) GPSReceiverEvents().StopLullTimer();
}

TGPSReceiverEventHandlers::TGPSReceiverEventHandlers(QObject* parent) : QObject(parent) {
  TripLoggingLullTimer.setSingleShot(false);
  connect(&TripLoggingLullTimer, &QTimer::timeout, this, [this] {
    if (warnLull()) warnedThisGap_ = true;
  });
  // A receiver whose fix went stale has left "Tracking": the status line and
  // the Start Logging command say so.
  connect(&ChangeNotifier(), &TChangeNotifier::GPSChanged, this, [](GPSChange what) {
    // Position changes are announced by the fix handler itself, after it has refreshed the log
    // action, so only silence needs work here.
    if (what != GPSChange::Silence) return;
    UpdateGPSStatus();
    UpdateTripLogAction();
  });
}

TGPSReceiverEventHandlers& GPSReceiverEvents() {
  // Created on first use and never deleted, so its timer and connections are not torn down during
  // static destruction at exit.
  static TGPSReceiverEventHandlers* handlers = new TGPSReceiverEventHandlers();
  return *handlers;
}

void TGPSReceiverEventHandlers::Bind(TGPSReceiver& Receiver, bool Garmin) {
  using R = TGPSReceiver;
  using H = TGPSReceiverEventHandlers;
  // Drops every earlier connection from this receiver to the handlers, including the destroyed
  // lambda below. Without it a second Bind would run each handler twice per signal. Bindings to
  // other receivers stay.
  disconnect(&Receiver, nullptr, this, nullptr);
  connect(&Receiver, &R::ReceiverIDReceived, this, &H::GPSReceiverReceiverID);
  connect(&Receiver, &R::GeodeticPositionReceived, this, &H::GPSReceiverGeodeticPosition);
  connect(&Receiver, &R::ChannelSummaryReceived, this, &H::GPSReceiverChannelSummary);
  connect(&Receiver, &R::VisibleSatellitesReceived, this, &H::GPSReceiverVisibleSatellites);
  connect(&Receiver, &R::ForcedDisconnection, this, &H::GPSReceiverForcedDisconnect);
  connect(&Receiver, &R::SignalInterrupted, this, &H::GPSReceiverOnSignalInterrupted);
  connect(&Receiver, &R::SignalSilence, this, &H::GPSReceiverOnSignalSilence);
  connect(&Receiver, &R::RawDataUpdated, this, &H::GPSReceiverRawDataUpdate);
  if (Garmin) {
    connect(&Receiver, &R::TrackPointReceived, this, &H::GPSReceiverTrackPoint);
    connect(&Receiver, &R::TrackDownloadEnded, this, &H::GPSReceiverEndTrackDownload);
    connect(&Receiver, &R::WayPointReceived, this, &H::GPSReceiverWayPoint);
    connect(&Receiver, &R::WaypointDownloadEnded, this, &H::GPSReceiverEndWayPointDownload);
  }
  // The lull timer reports for the receiver it was armed by; a new one replaces it.
  lullReceiver_ = &Receiver;
  // By the time destroyed is emitted the derived receiver is gone, so r is only compared, never
  // dereferenced. If another receiver has taken over lullReceiver_ meanwhile, its timer keeps
  // running.
  connect(&Receiver, &QObject::destroyed, this, [this, r = &Receiver] {
    if (lullReceiver_ == r) {
      lullReceiver_ = nullptr;
      TripLoggingLullTimer.stop();
    }
  });
}

void TGPSReceiverEventHandlers::GPSReceiverReceiverID(TGPSReceiver*) { UpdateGPSStatus(); }

void TGPSReceiverEventHandlers::GPSReceiverGeodeticPosition(TGPSReceiver* Sender) {
  if (!Sender) return;
  // Any fix ends the current gap, an imported one included, so this comes before the import branch
  // returns.
  TripLoggingLullTimer.stop();
  warnedThisGap_ = false;
  IGPSTripRecorder& trips = GPSTripRecorder();
  if (Sender->IsImporting()) {
    trips.UpdateGPSPosition(Sender);
    return;
  }
  if (IGPSView* view = GPSView()) {
    view->UpdateGPSPosition();
    UpdateTripLogAction();
  }
  trips.UpdateGPSPosition(Sender);
  GPSLiveTrack().UpdateGPSPosition(*Sender);
  // Each live fix restarts the full countdown, so the timer fires only when fixes stay away. With
  // a gap setting of 6 it runs 6 * 1000 = 6000 ms; a setting of 0 is raised to 1 second, as a zero
  // interval would fire continuously.
  if (LoggingTrips() && LullWarningWanted()) {
    lullReceiver_ = Sender;
    TripLoggingLullTimer.start(std::max(1, GPSConnection().AlertedGapInGPSReports) * LullMillisecondsPerSecond);
  }
  // After the recording: a window showing the trip log shows the new point.
  emit ChangeNotifier().GPSChanged(GPSChange::Position);
}

void TGPSReceiverEventHandlers::StopLullTimer() {
  TripLoggingLullTimer.stop();
  warnedThisGap_ = false;
}

void TGPSReceiverEventHandlers::warnCable(const QString& text) {
  MessageRequest request;
  request.text = text + kCableAdvice;
  request.type = mtWarning;
  request.buttons = btn(mbOK) | btn(mbHelp);
  request.helpContext = 203;
  messageSink().ask(request);
}

void TGPSReceiverEventHandlers::GPSReceiverOnSignalInterrupted(TGPSReceiver*) {
  // Read before logging is switched off below; afterwards the answer would no longer tell whether
  // a recording was cut short.
  const bool wasLogging = LoggingTrips();
  SetLoggingTrips(false);
  // A receiver whose line dropped closes itself once this event is handled:
  // the status and the commands then say so.
  QTimer::singleShot(0, this, [] {
    // A dropped line ends tracking as Stop does: its satellites leave the view.
    if (!GPSConnected() && GPSView()) GPSView()->ShowDisconnected();
    UpdateGPSStatus();
    UpdateGPSToggleAction();
    UpdateTripLogAction();
  });
  // Without a recording there is nothing to warn of, though the refresh queued above still runs.
  // The flag keeps a second interruption from stacking another message on an open one.
  if (!wasLogging || showingInterruption_) return;
  showingInterruption_ = true;
  AlertStatusChange(GS_TrackingStopped);
  warnCable(kStoppedRecordingText);
  showingInterruption_ = false;
}

// The receiver tells a gap when the reports resume; the lull timer already
// warned during it when it lasted that long: one warning per gap.
void TGPSReceiverEventHandlers::GPSReceiverOnSignalSilence(TGPSReceiver*) {
  if (!warnedThisGap_) warnLull();
}

bool TGPSReceiverEventHandlers::warnLull() {
  if (!LoggingTrips() || !LullWarningWanted() || showingSilence_) return false;
  showingSilence_ = true;
  // Stopped so that it cannot fire while the message is up.
  TripLoggingLullTimer.stop();
  WarnStatusChange(GS_TrackingLull);
  warnCable(kLullText);
  showingSilence_ = false;
  // Asked again because logging or the option may have changed while the message was showing. The
  // countdown then begins anew with the current gap setting.
  if (LoggingTrips() && LullWarningWanted())
    TripLoggingLullTimer.start(std::max(1, GPSConnection().AlertedGapInGPSReports) * LullMillisecondsPerSecond);
  return true;
}

void TGPSReceiverEventHandlers::GPSReceiverVisibleSatellites(TGPSReceiver*) {
  if (IGPSView* view = GPSView()) {
    UpdateGPSStatus();
    view->UpdateChannelSummary();
  }
}

void TGPSReceiverEventHandlers::GPSReceiverChannelSummary(TGPSReceiver*) {
  if (IGPSView* view = GPSView()) view->UpdateChannelSummary();
}

void TGPSReceiverEventHandlers::GPSReceiverRawDataUpdate(TGPSReceiver*) {
  if (IGPSView* view = GPSView()) view->UpdateGPSRawData();
}

void TGPSReceiverEventHandlers::GPSReceiverForcedDisconnect(TGPSReceiver*) {
  AlertStatusChange(GS_TrackingStopped);
  DisconnectGPS();
}

void TGPSReceiverEventHandlers::GPSReceiverTrackPoint(TGPSReceiver* Sender) {
  if (!Sender) return;
  IGPSTripRecorder& trips = GPSTripRecorder();
  // The windows showing the previous log are repainted before the new log becomes the last one,
  // and the log is started before the point is recorded below, so a track's first point belongs to
  // its own log.
  if (Sender->GetIsNewTrackLog()) {
    trips.InvalidateLastTripLog();
    trips.StartTripLogDownload();
  }
  GPSReceiverEventHost().ShowDownloadProgress(*Sender);
  trips.UpdateGPSPosition(Sender);
}

void TGPSReceiverEventHandlers::GPSReceiverEndTrackDownload(TGPSReceiver*) {
  // Track points repaint only when a following track begins, so the final track of a download
  // needs this call.
  GPSTripRecorder().InvalidateLastTripLog();
  refreshTripLogActions();
  GPSReceiverEventHost().EndDownloadProgress();
}

void TGPSReceiverEventHandlers::GPSReceiverWayPoint(TGPSReceiver* Sender) {
  if (Sender) GPSReceiverEventHost().AddWaypoint(*Sender);
}

void TGPSReceiverEventHandlers::GPSReceiverEndWayPointDownload(TGPSReceiver*) {
  refreshTripLogActions();
  IGPSReceiverEventHost& h = GPSReceiverEventHost();
  // The progress box goes whoever takes the waypoints, also when the dialog
  // that started the download has closed meanwhile.
  h.EndDownloadProgress();
  if (h.FinishDownloadWayPoints()) return;
  h.ConnectTheDots();
}
