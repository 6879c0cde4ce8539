#pragma once
// What the program does when the receiver reports: each event fanned out in
// a fixed order to the GPS view, the other windows that follow the drive,
// trip-log recording (with its automatic saves), the live crossing detection
// and the GPS time log; interruptions and silences while trips are recorded
// stop or warn the user. Everything runs on the main thread, once per
// receiver message. The windows that follow the drive hear of each fix as
// the change notifier's GPSChanged(GPSChange::Position), after it was
// recorded; waypoint downloads reach their dialog through
// IGPSReceiverEventHost, the
// trip-log collection through IGPSTripRecorder.
#include <QObject>
#include <QString>
#include <QTimer>

class TGPSReceiver;

// The waypoint dialog, and the progress of downloads. The null object: no
// dialog open, no progress shown.
class IGPSReceiverEventHost {
 public:
  virtual ~IGPSReceiverEventHost() = default;
  // Appends the receiver's waypoint in the open position dialog; false: not open.
  virtual bool AddWaypoint(TGPSReceiver& Receiver);
  // Ends a waypoint download in the open position dialog; false: not open.
  virtual bool FinishDownloadWayPoints();
  // Opens the connect-the-dots window on the downloaded waypoints (nothing
  // when one is open or there are none).
  virtual void ConnectTheDots();
  // The download progress dialog: status text and record counts.
  virtual void ShowDownloadProgress(TGPSReceiver& Receiver);
  virtual void EndDownloadProgress();
};
IGPSReceiverEventHost& GPSReceiverEventHost();
// nullptr puts the null object back.
void SetGPSReceiverEventHost(IGPSReceiverEventHost* host);
bool GPSReceiverEventHostInstalled();

// Trip-log recording as the receiver's events need it: the one step a fix
// takes out of this library on its way to the trip log. The trip-log
// collection is the program's recorder; the null recorder records nothing
// and never logs. Tests plant a fake.
class IGPSTripRecorder {
 public:
  virtual ~IGPSTripRecorder() = default;
  // Records the fix while logging or downloading; the collection counts
  // the recorded fixes for its automatic saves of the document and the trip
  // log.
  virtual void UpdateGPSPosition(TGPSReceiver* /*Receiver*/) {}
  // A Garmin track starts a new trip log.
  virtual void StartTripLogDownload() {}
  // Repaints the windows showing the last trip log.
  virtual void InvalidateLastTripLog() {}
  // Whether trip logs are being recorded live.
  virtual bool LoggingTrips() const { return false; }
  // Starts or stops live recording.
  virtual void SetLoggingTrips(bool /*Value*/) {}
};
IGPSTripRecorder& GPSTripRecorder();
void SetGPSTripRecorder(IGPSTripRecorder* recorder);  // not owned; nullptr: the null recorder
bool GPSTripRecorderInstalled();

// Starts or stops live logging through the recorder; stopping also stops
// the lull timer.
void SetLoggingTrips(bool Value);
bool LoggingTrips();
// The option "No valid GPS reports within the last" seconds is ticked (the
// record's MakeSounds bit 32 clear): a gap that long while trips are logged
// is warned of, while it lasts (the lull timer) and, when the reports resume
// after it, by the receiver's silence alert; one warning per gap. Unticked:
// no warning at all.
bool LullWarningWanted();

class TGPSReceiverEventHandlers : public QObject {
  Q_OBJECT
 public:
  explicit TGPSReceiverEventHandlers(QObject* parent = nullptr);

  // Binds the handlers to a receiver's events (the Garmin download events
  // only for a Garmin receiver), replacing an earlier binding to it.
  void Bind(TGPSReceiver& Receiver, bool Garmin);

  void GPSReceiverReceiverID(TGPSReceiver* Sender);
  void GPSReceiverGeodeticPosition(TGPSReceiver* Sender);
  void GPSReceiverChannelSummary(TGPSReceiver* Sender);
  void GPSReceiverVisibleSatellites(TGPSReceiver* Sender);
  void GPSReceiverForcedDisconnect(TGPSReceiver* Sender);
  void GPSReceiverOnSignalInterrupted(TGPSReceiver* Sender);
  void GPSReceiverOnSignalSilence(TGPSReceiver* Sender);
  void GPSReceiverRawDataUpdate(TGPSReceiver* Sender);
  void GPSReceiverTrackPoint(TGPSReceiver* Sender);
  void GPSReceiverEndTrackDownload(TGPSReceiver* Sender);
  void GPSReceiverWayPoint(TGPSReceiver* Sender);
  void GPSReceiverEndWayPointDownload(TGPSReceiver* Sender);

  // Fires after AlertedGapInGPSReports seconds without a fix while logging
  // with the lull warning wanted.
  QTimer TripLoggingLullTimer;
  // Stops the lull timer and forgets a gap already warned of (logging stopped).
  void StopLullTimer();
  // Milliseconds per second of the lull timer (tests shorten it).
  int LullMillisecondsPerSecond = 1000;

 private:
  void warnCable(const QString& text);
  // The lull warning; false when it was not shown (not logging, not wanted,
  // or one is open).
  bool warnLull();
  bool warnedThisGap_ = false;
  TGPSReceiver* lullReceiver_ = nullptr;
  bool showingInterruption_ = false;
  bool showingSilence_ = false;
};

// The program's handlers; created on first use, bound by SetupGPS.
TGPSReceiverEventHandlers& GPSReceiverEvents();

inline const QString kStoppedRecordingText = QStringLiteral("Stopped recording the Trip Log.");
inline const QString kLullText =
    QStringLiteral("The data stream from the GPS receiver has gone some time without a valid point.");
inline const QString kCableAdvice = QStringLiteral(
    "\r\nMake sure the data cable is securely connected to your computer and GPS receiver and the power to the GPS "
    "receiver is reliable.");

// Why a position was not taken from a receiver whose fix is stale: NotDone
// ("No spot was marked"), how long the receiver has been silent, the cable advice.
QString StaleFixText(const QString& NotDone, const TGPSReceiver& Receiver);
