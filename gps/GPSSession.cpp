/*
 * Keeps the program's one GPS receiver in a function-local state object and carries it through
 * set-up, connection, download and disconnection. SetupGPS reads the connection record, makes or
 * keeps a receiver and gives it its settings; ConnectGPS and the Garmin downloads build on it.
 * After a change they call UpdateGPSStatus and the action updates, which pass the receiver's state
 * on to the view, if open, and to the session host. UpdateGPSStatus remembers whether the last
 * status was tracking, so the start sound plays on the change alone. The alert routines share one
 * flag for a sound that may need stopping.
 */
#include "gps/GPSSession.h"

#include "appbase/ServiceSlot.h"
#include "gps/EarthmateGPSReceiver.h"
#include "gps/GPSLiveTrack.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSounds.h"
#include "gps/GarminGPSReceiver.h"
#include "gps/LocationSensorGPSReceiver.h"
#include "gps/NMEAStandardGPSReceiver.h"

namespace {

struct GPSSessionState {
  std::unique_ptr<TGPSReceiver> Receiver;
  // The receiver type it was made for: each type has its own receiver class.
  uint8_t ReceiverType = 0;
  // The location sensor it was made for (type 3 only).
  int32_t SensorIndex = 0;
  // Neither pointer is owned: whoever installed the object must reset the pointer before
  // destroying it.
  IGPSReceiverFactory* Factory = nullptr;
  IGPSView* View = nullptr;
  // The previous UpdateGPSStatus saw a status other than tracking.
  bool WasNotTracking = true;
  // One of the alert routines started a sound that is still to be stopped.
  bool SoundStarted = false;
};

// The state is built on the first call, so it can be used at any point of start-up, whatever order
// the files are initialised in.
GPSSessionState& session() {
  static GPSSessionState s;
  return s;
}

// Initialised at compile time, so the slot is ready when the registration below runs during static
// initialisation.
constinit TServiceSlot<IGPSSessionHost> sessionHost;

[[maybe_unused]] const bool kGPSSessionHostListed =
    sessionHost.Register("IGPSSessionHost", {"MainWindowVisible", "SetMainGPSToggle", "SetMainTripLogAction",
                                             "PlayingBack", "StopPlayback", "HideDiagramGPSOffsets",
                                             "RefreshPositionsDialog", "SpeechEngineRegistered", "EnableVoiceControl"});

// An installed factory decides alone, and may answer nullptr. Without one, a type that has no case
// of its own gets the NMEA receiver.
std::unique_ptr<TGPSReceiver> makeReceiver(const TGPSConnectionRecord& record) {
  if (session().Factory) return session().Factory->Make(record);
  switch (record.GPSReceiverType) {
    case GT_Earthmate:
      return std::make_unique<TEarthmateGPSReceiver>();
    case GT_GarminProprietary:
      return std::make_unique<TGarminGPSReceiver>();
    case GT_InternalLocationSensor:
      return std::make_unique<TLocationSensorGPSReceiver>(nullptr, record.InternalLocationSensorIndex);
    default:
      return std::make_unique<TNMEAStandardGPSReceiver>();
  }
}

void playGPSSound(const QString& wave) {
  GPSSoundPlayer().Play(wave);
  session().SoundStarted = true;
}

// Stops the player only if a routine here started a sound, so that a sound begun elsewhere is not
// cut off by a mere status update. The flag records the start; it does not tell whether the wave
// has already run out.
void silenceGPSSound() {
  if (!session().SoundStarted) return;
  GPSSoundPlayer().Stop();
  session().SoundStarted = false;
}

}  // namespace

// These bodies are the null host's answers. MainWindowVisible returning false makes both action
// updates return before they touch a caption.
bool IGPSSessionHost::MainWindowVisible() { return false; }
void IGPSSessionHost::SetMainGPSToggle(const QString&, bool) {}
void IGPSSessionHost::SetMainTripLogAction(const QString&, bool, bool) {}
bool IGPSSessionHost::PlayingBack() { return false; }
void IGPSSessionHost::StopPlayback() {}
void IGPSSessionHost::HideDiagramGPSOffsets() {}
void IGPSSessionHost::RefreshPositionsDialog() {}
bool IGPSSessionHost::SpeechEngineRegistered() { return false; }
void IGPSSessionHost::EnableVoiceControl() {}

IGPSSessionHost& GPSSessionHost() { return sessionHost.Get(); }
void SetGPSSessionHost(IGPSSessionHost* host) { sessionHost.Set(host); }
bool GPSSessionHostInstalled() { return sessionHost.Installed(); }

IGPSView* GPSView() { return session().View; }
void SetGPSView(IGPSView* view) { session().View = view; }

// Takes effect when SetupGPS next makes a receiver; one that already exists is kept.
void SetGPSReceiverFactory(IGPSReceiverFactory* factory) { session().Factory = factory; }

TGPSReceiver* GPSReceiver() { return session().Receiver.get(); }

// View, factory and host stay installed. The remembered type and sensor index may stay too, since
// SetupGPS looks first at whether there is a receiver at all.
void ResetGPSSession() {
  GPSSessionState& s = session();
  if (s.Receiver) {
    s.Receiver->Disconnect();
    s.Receiver.reset();
  }
  // With the flag back at its starting value, the next session's first tracking status sounds
  // again.
  s.WasNotTracking = true;
  s.SoundStarted = false;
}

bool GPSConnected() { return GPSReceiver() && GPSReceiver()->Status() != GSNotConnected; }

void GetGPSConnection(bool FromFormIfAvailable) {
  if (FromFormIfAvailable && GPSView())
    GPSView()->ReadDataFromDlg();
  else
    ReadGPSConnectionRecord();
}

void SetupGPS() {
  GetGPSConnection(true);
  TGPSConnectionRecord& r = GPSConnection();
  GPSSessionState& s = session();
  // The sensor index counts only for the location sensor type; for the others a changed index must
  // not cost the user a working receiver.
  const bool otherSensor =
      r.GPSReceiverType == GT_InternalLocationSensor && s.SensorIndex != r.InternalLocationSensorIndex;
  if (!s.Receiver || s.ReceiverType != r.GPSReceiverType || otherSensor) {
    // The old receiver has to let go of its port here, because the new one is constructed while
    // the old object still exists.
    if (s.Receiver) s.Receiver->Disconnect();
    s.Receiver = makeReceiver(r);
    s.ReceiverType = r.GPSReceiverType;
    s.SensorIndex = r.InternalLocationSensorIndex;
    // A factory may return nullptr. The next call then tries again, since the receiver is still
    // missing.
    if (!s.Receiver) return;
    // These settings and the event binding are given once, when the receiver is made; a later call
    // that keeps the receiver skips them.
    TGPSReceiver& g = *s.Receiver;
    g.SetComNumber(r.PortNumber);
    g.SetDeviceName(GPSDevicePath());
    g.SetOfferToUpdateSystemTime(true);
    g.SetSecondsTolerance(5);
    // The settings reader repairs a tolerance below 2 to 20; the view's edit
    // allows 1, which is repaired the same way so both roads agree.
    if (r.InterruptionTolerance < 2) r.InterruptionTolerance = 20;
    g.SetToleratedInterruption(r.InterruptionTolerance);
    // An alert gap of 0 is passed when the user has switched the lull alert off.
    g.SetAlertedInterruption((r.MakeSounds & MS_NoLullAlert) ? 0 : r.AlertedGapInGPSReports);
    GPSReceiverEvents().Bind(g, r.GPSReceiverType == GT_GarminProprietary);
  }
  TGPSReceiver& g = *s.Receiver;
  // The gap may have changed in the view since the receiver was made.
  g.SetStaleFixSeconds(StaleFixSecondsOf(r));
  // Port settings are changed only while disconnected, so a SetupGPS during a live connection
  // leaves the open port alone.
  if (g.Status() == GSNotConnected) {
    g.SetComNumber(r.PortNumber);
    g.SetDeviceName(GPSDevicePath());
    g.SetBaud(r.BaudRate);
    g.SetDataBits(r.DataBits);
    g.SetStopBits(r.StopBits);
    // The record holds a plain number, so a value past the last enumerator falls back to no
    // parity; the software flow setting below is treated alike.
    g.SetParity(r.Parity <= pSpace ? TParity(r.Parity) : pNone);
    g.SetEnableDTROnOpen(r.DTROn != 0);
    g.SetHWFlowOptions(r.HwFlowControl);
    g.SetSwFlow(r.SwFlowControl <= swfBoth ? TSwFlowOptions(r.SwFlowControl) : swfNone);
  }
  UpdateGPSStatus();
}

// Does nothing to a receiver that is already connected beyond the refresh that SetupGPS and the
// toggle update bring.
void ConnectGPS() {
  SetupGPS();
  TGPSReceiver* g = GPSReceiver();
  if (g && g->Status() == GSNotConnected) {
    GPSSessionHost().StopPlayback();
    g->Connect();
    // A device path stays the choice; a COM number is the port actually opened.
    if (GPSDevicePath().isEmpty()) {
      // A port number of 0 is not taken over, so the stored choice survives it.
      if (g->ComNumber() != 0) GPSConnection().PortNumber = g->ComNumber();
      if (GPSView()) GPSView()->SelectPortNumber(GPSConnection().PortNumber);
    }
    UpdateGPSStatus();
    GPSLiveTrack().ResetGPSPosition();
  }
  UpdateGPSToggleAction();
}

namespace {

// The Garmin receiver of the chosen type, made when needed, with any
// playback stopped; nullptr with another type.
TGarminGPSReceiver* garminForDownload() {
  GetGPSConnection(true);
  if (GPSConnection().GPSReceiverType == GT_GarminProprietary && !dynamic_cast<TGarminGPSReceiver*>(GPSReceiver()))
    SetupGPS();
  // Cast again, because SetupGPS may have replaced the receiver, and an installed factory may have
  // made one of another class.
  auto* garmin = dynamic_cast<TGarminGPSReceiver*>(GPSReceiver());
  if (garmin) GPSSessionHost().StopPlayback();
  return garmin;
}

// The start methods put GPSDownloadMode back to 0 when the port did not open. A mode other than
// the requested one (1 for track logs, 2 for waypoints) therefore means that nothing is running
// and no progress window is shown.
bool downloadStarted(TGarminGPSReceiver& garmin, int mode) {
  UpdateGPSStatus();
  UpdateGPSToggleAction();
  if (GPSDownloadMode != mode) return false;
  GPSReceiverEventHost().ShowDownloadProgress(garmin);
  return true;
}

}  // namespace

void DownloadGarminTrips() {
  TGarminGPSReceiver* garmin = garminForDownload();
  if (!garmin) return;
  garmin->StartTrackLogDownload();
  downloadStarted(*garmin, 1);
}

bool DownloadGarminWaypoints() {
  TGarminGPSReceiver* garmin = garminForDownload();
  if (!garmin) return false;
  garmin->StartWaypointDownload();
  return downloadStarted(*garmin, 2);
}

// Works without a receiver too. The receiver is disconnected and logging switched off before the
// status and action updates, because those read both states. The final band of AB_DontKnow has no
// wave, so it silences a sound still playing.
void DisconnectGPS() {
  if (TGPSReceiver* g = GPSReceiver()) g->Disconnect();
  SetLoggingTrips(false);
  GPSLiveTrack().ResetGPSPosition();
  UpdateGPSStatus();
  if (GPSView()) GPSView()->ShowDisconnected();
  UpdateGPSToggleAction();
  UpdateTripLogAction();
  ShowAcceptanceBandStatus(AB_DontKnow);
  GPSSessionHost().HideDiagramGPSOffsets();
}

void UpdateGPSStatus() {
  TGPSReceiver* g = GPSReceiver();
  // While the receiver is importing, neither the view nor the tracking flag is touched.
  if (!g || g->IsImporting()) return;
  GPSSessionState& s = session();
  const bool tracking = g->Status() == GSTracking;
  // Sounds on the change to tracking alone: for the statuses initializing, tracking, tracking it
  // plays once, at the second. After tracking is lost and regained it plays again.
  if (s.WasNotTracking && tracking) AlertStatusChange(GS_TrackingStarted);
  s.WasNotTracking = !tracking;
  if (GPSView()) GPSView()->ShowStatusText(g->StatusString());
  GPSSessionHost().RefreshPositionsDialog();
}

void UpdateGPSToggleAction() {
  IGPSSessionHost& h = GPSSessionHost();
  if (!h.MainWindowVisible()) return;
  const bool connected = GPSConnected();
  const QString caption = connected ? kStopGPSTrackingCaption : kStartGPSTrackingCaption;
  h.SetMainGPSToggle(caption, connected);
  if (GPSView()) GPSView()->SetGPSToggleCaption(caption, connected);
}

void UpdateTripLogAction() {
  IGPSSessionHost& h = GPSSessionHost();
  if (!h.MainWindowVisible()) return;
  const bool logging = LoggingTrips();
  const QString caption = logging ? kStopLoggingTripsCaption : kStartLoggingTripsCaption;
  // Logging can be started or stopped from the command only while the receiver is tracking.
  const bool enabled = GPSReceiver() && GPSReceiver()->Status() == GSTracking;
  h.SetMainTripLogAction(caption, enabled, logging);
  if (GPSView()) GPSView()->SynchronizeTripLogLoggingActions(caption, enabled, logging);
}

void AlertStatusChange(TGPSStatusAlertIndex GPSStatusAlertIndex) {
  // Taken from the open view first, so that the user's present choice counts for this very sound.
  if (GPSView()) GPSView()->TakeSoundControls(IGPSView::TrackingStatusSound);
  const bool on = GPSConnection().MakeSounds & MS_TrackingStartedOrInterrupted;
  if (on && GPSStatusAlertIndex == GS_TrackingStarted)
    playGPSSound(QStringLiteral("TrackingStarted.Wav"));
  else if (on && GPSStatusAlertIndex == GS_TrackingStopped)
    playGPSSound(QStringLiteral("TrackingStopped.Wav"));
  else
    silenceGPSSound();
}

void WarnStatusChange(TGPSStatusAlertIndex GPSStatusAlertIndex) {
  if (GPSView()) GPSView()->TakeSoundControls(IGPSView::LullSound);
  // The lull sound hangs on the same MakeSounds bit as the started and stopped sounds.
  if (GPSStatusAlertIndex == GS_TrackingLull && (GPSConnection().MakeSounds & MS_TrackingStartedOrInterrupted))
    playGPSSound(QStringLiteral("TrackingLull.Wav"));
  else
    silenceGPSSound();
}

void ShowAcceptanceBandStatus(TAcceptanceBandIndex AcceptanceBand) {
  if (GPSView()) GPSView()->TakeSoundControls(IGPSView::BandSound);
  const char* wave = nullptr;
  if (GPSConnection().MakeBandSounds) {
    switch (AcceptanceBand) {
      case AB_TooLateArrival:
        wave = "TooLateArrival.Wav";
        break;
      case AB_LateArrival:
        wave = "LateArrival.Wav";
        break;
      case AB_EarlyArrival:
        wave = "EarlyArrival.Wav";
        break;
      case AB_TooEarlyArrival:
        wave = "TooEarlyArrival.Wav";
        break;
      // AB_DontKnow, AB_Comfortable and AB_NotEvenClose have no wave; reaching one of them ends
      // the sound of an earlier band.
      default:
        break;
    }
  }
  if (wave)
    playGPSSound(QString::fromLatin1(wave));
  else
    silenceGPSSound();
}
