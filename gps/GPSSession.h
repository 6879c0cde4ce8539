#pragma once
// The one GPS receiver of the program and the routines that create,
// configure, connect, disconnect and report on it, whether or not the GPS
// view is open; they keep the main window's Start/Stop commands in step and
// play the tracking and arrival sounds. The view registers itself while open
// (IGPSView); the main window and playback are reached through IGPSSessionHost,
// trip-log recording through IGPSTripRecorder (gps/GPSReceiverEvents.h).
#include <QString>
#include <cstdint>
#include <memory>

#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"

enum TGPSStatusAlertIndex : uint8_t { GS_TrackingStarted, GS_TrackingStopped, GS_TrackingLull };
enum TAcceptanceBandIndex : uint8_t {
  AB_DontKnow,
  AB_Comfortable,
  AB_NotEvenClose,
  AB_TooLateArrival,
  AB_LateArrival,
  AB_EarlyArrival,
  AB_TooEarlyArrival
};

// What the rest of the program asks of the open GPS view.
class IGPSView {
 public:
  virtual ~IGPSView() = default;
  // The controls into GPSConnection() and the trip-log name pattern.
  virtual void ReadDataFromDlg() = 0;
  virtual void UpdateGPSPosition() = 0;
  virtual void UpdateChannelSummary() = 0;
  virtual void UpdateGPSRawData() = 0;
  virtual void ShowStatusText(const QString& Text) = 0;
  // The window's own Start Logging command and button follow the main one.
  virtual void SynchronizeTripLogLoggingActions(const QString& Caption, bool Enabled, bool Logging) = 0;
  // The window's own tracking command and Connect button follow the main one.
  virtual void SetGPSToggleCaption(const QString& Caption, bool Connected) = 0;
  virtual void SelectPortNumber(int PortNumber) = 0;
  // After a disconnection: the satellite memo emptied, the clock warning shown.
  virtual void ShowDisconnected() = 0;
  // Copies one group of sound controls into the record before a sound plays.
  enum SoundControls { TrackingStatusSound, LullSound, BandSound };
  virtual void TakeSoundControls(SoundControls Which) = 0;
};
IGPSView* GPSView();
void SetGPSView(IGPSView* view);

// What the routines ask of the main window, playback, the diagram windows
// and voice control; the null object's answer is written beside each.
class IGPSSessionHost {
 public:
  virtual ~IGPSSessionHost() = default;
  // Whether the main window exists and is visible. Null: it does not.
  virtual bool MainWindowVisible();
  // The main "&Start GPS Tracking" toggle command's caption. Null: nothing.
  virtual void SetMainGPSToggle(const QString& Caption, bool Connected);
  // The main Start Logging command's caption, enabled state and image. Null: nothing.
  virtual void SetMainTripLogAction(const QString& Caption, bool Enabled, bool Logging);
  // Whether a trip log is being played back. Null: never.
  virtual bool PlayingBack();
  // Ends any playback before connecting. Null: there is none.
  virtual void StopPlayback();
  // Hides the "GPS Offset" panel of every diagram window. Null: none shown.
  virtual void HideDiagramGPSOffsets();
  // The intersection coordinates dialog's current-position line. Null: not open.
  virtual void RefreshPositionsDialog();
  // Whether a speech recognizer is installed (the view's voice options are
  // enabled only then). Null: none is.
  virtual bool SpeechEngineRegistered();
  // Starts or stops listening for voice commands by the Desktop record's
  // switch. Null: nothing listens.
  virtual void EnableVoiceControl();
};
IGPSSessionHost& GPSSessionHost();
// nullptr puts the null object back.
void SetGPSSessionHost(IGPSSessionHost* host);
bool GPSSessionHostInstalled();

// Makes the receiver for a receiver type; nullptr for a type this program
// cannot drive. Tests install fakes; the program installs none.
class IGPSReceiverFactory {
 public:
  virtual ~IGPSReceiverFactory() = default;
  virtual std::unique_ptr<TGPSReceiver> Make(const TGPSConnectionRecord& Record) = 0;
};
// Not owned; nullptr: the receiver class of each type.
void SetGPSReceiverFactory(IGPSReceiverFactory* factory);

// The one receiver (owned here); nullptr before the first set-up.
TGPSReceiver* GPSReceiver();
// Frees the receiver and forgets the status edge (tests, program end).
void ResetGPSSession();

// Whether a receiver exists and is connected (status other than GSNotConnected).
bool GPSConnected();
// Read from the open view when asked and open; else from the settings.
void GetGPSConnection(bool FromFormIfAvailable);
// Creates the receiver for the chosen type (or keeps it), binds its events
// to the program's handlers, applies the port settings while it is not
// connected.
void SetupGPS();
void ConnectGPS();
void DisconnectGPS();
// "&Download Trips": with the Garmin type chosen, the receiver's track logs
// are downloaded into new trip logs (any live connection ends first); with
// another type nothing happens.
void DownloadGarminTrips();
// Waypoints the same way; each goes out as the receiver's waypoint event.
// False when no download started (another type, or the port did not open).
bool DownloadGarminWaypoints();
void UpdateGPSStatus();
void UpdateGPSToggleAction();
void UpdateTripLogAction();
void AlertStatusChange(TGPSStatusAlertIndex GPSStatusAlertIndex);
void WarnStatusChange(TGPSStatusAlertIndex GPSStatusAlertIndex);
void ShowAcceptanceBandStatus(TAcceptanceBandIndex AcceptanceBand);

inline const QString kStartGPSTrackingCaption = QStringLiteral("&Start GPS Tracking");
inline const QString kStopGPSTrackingCaption = QStringLiteral("&Stop GPS Tracking");
inline const QString kStartLoggingTripsCaption = QStringLiteral("Start &Logging Trips");
inline const QString kStopLoggingTripsCaption = QStringLiteral("Stop &Logging Trips");
