#pragma once
// The abstract GPS receiver: owns its serial port, keeps the receiver status,
// the position-valid and clock-check state and the newest raw receiver lines,
// and fires the events the application wires to its windows and to trip-log
// recording. Protocol readers derive from it and call the Do* dispatchers
// when a message has been decoded. Everything runs on the main thread.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "gps/GPSComPort.h"
#include "platform/DateTime.h"
#include "platform/FuzzyBoolean.h"
#include "platform/GpsGeodesy.h"

enum TGPSStatus : uint8_t {
  GSNotConnected,
  GSPolling,
  GSInitializing,
  GSNotAnEarthmate,
  GSNotAGarmin,
  GSSearchingForFix,
  GSTracking,
  GSDownloading
};
QString GPSStatusString(TGPSStatus status);

// A calendar time as the receivers report it (UTC); compared byte for byte.
struct TSystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
  bool operator==(const TSystemTime&) const = default;
};
static_assert(sizeof(TSystemTime) == 16);
TSystemTime SystemTimeFromUtc(const QDateTime& utc);
// False (value untouched) when the fields are no valid date and time.
bool TrySystemTimeToDateTime(const TSystemTime& time, TDateTime& value);
// A UTC QDateTime as a date-time in days, and back.
TDateTime UtcToDateTime(const QDateTime& utc);
QDateTime DateTimeToUtc(TDateTime value);

// One named geographic point (downloads and coordinate imports).
struct TGPSWaypoint {
  QString Identification;
  double Latitude = 0;   // radians
  double Longitude = 0;  // radians
  double Altitude = 0;   // metres
  int32_t IDNumber = 0;
  QString Comment;
  QString StreetA;
  QString StreetB;
};
using TGPSWaypointArray = std::vector<TGPSWaypoint>;

// The computer's clock. Setting it needs privileges the program rarely has;
// a failure is reported, never taken for success. Tests install a fake.
class SystemClock {
 public:
  virtual ~SystemClock() = default;
  virtual QDateTime CurrentUtc() const;
  // Sets the clock; false with a reason in `error` when it cannot.
  virtual bool SetUtc(const QDateTime& utc, QString& error);
};
SystemClock& systemClock();
void setSystemClock(SystemClock* clock);  // not owned; nullptr: the real clock
class ScopedSystemClock {
 public:
  explicit ScopedSystemClock(SystemClock* clock) { setSystemClock(clock); }
  ~ScopedSystemClock() { setSystemClock(nullptr); }
  ScopedSystemClock(const ScopedSystemClock&) = delete;
  ScopedSystemClock& operator=(const ScopedSystemClock&) = delete;
};

class TGPSReceiver : public QObject, public GpsGeodesy {
  Q_OBJECT
 public:
  // Bits of GPSReceiverState.
  enum : uint8_t { PositionValidFlag = 1, OfferClockFlag = 2, ClockCheckedFlag = 4, ImportingFlag = 8 };

  explicit TGPSReceiver(QObject* owner = nullptr);
  ~TGPSReceiver() override;

  // Port settings: each writer disconnects first.
  uint16_t ComNumber() const { return CommPortDriver->ComNumber; }
  void SetComNumber(uint16_t value);
  int32_t Baud() const { return CommPortDriver->Baud; }
  void SetBaud(int32_t value);
  uint16_t DataBits() const { return CommPortDriver->DataBits; }
  void SetDataBits(uint16_t value);
  uint16_t StopBits() const { return CommPortDriver->StopBits; }
  void SetStopBits(uint16_t value);
  TParity Parity() const { return CommPortDriver->Parity; }
  void SetParity(TParity value);
  THWFlowOptions HWFlowOptions() const { return CommPortDriver->HWFlowOptions; }
  void SetHWFlowOptions(THWFlowOptions value);
  TSwFlowOptions SwFlow() const { return CommPortDriver->SwFlow; }
  void SetSwFlow(TSwFlowOptions value);
  bool EnableDTROnOpen() const { return CommPortDriver->DTR; }
  void SetEnableDTROnOpen(bool value);
  // A device path used instead of the port number (disconnects first).
  QString DeviceName() const { return CommPortDriver->DeviceName; }
  void SetDeviceName(const QString& value);
  TGPSComPort* Port() const { return CommPortDriver; }

  bool OfferToUpdateSystemTime() const { return GPSReceiverState & OfferClockFlag; }
  void SetOfferToUpdateSystemTime(bool value);
  bool PositionIsValid() const { return GPSReceiverState & PositionValidFlag; }
  bool IsImporting() const { return GPSReceiverState & ImportingFlag; }
  uint8_t ReceiverState() const { return GPSReceiverState; }
  // At least 1: a list that keeps nothing would show no raw data at all.
  int SavedRawDataLines() const { return FSavedRawDataLines; }
  void SetSavedRawDataLines(int value);
  uint32_t SecondsTolerance() const { return FTimeToleranceSeconds; }
  void SetSecondsTolerance(uint32_t value) { FTimeToleranceSeconds = value; }
  TGPSStatus Status() const { return FStatus; }
  // The status text; once the fix has gone stale it says that the reports stopped.
  QString StatusString() const;
  // A running download's announced and received record counts; false when
  // the receiver downloads nothing (receivers without downloads never do).
  virtual bool DownloadRecordCounts(int& /*Expected*/, int& /*Received*/) const { return false; }
  // Ends a running download (Cancel in the progress box); nothing without one.
  virtual void EndDownload() {}
  // The kind of receiver, as the failure to hear from one names it.
  virtual QString ReceiverTypeName() const { return QStringLiteral("GPS"); }
  TSystemTime SystemTimeAtCurrentUTC() const { return FSystemTimeAtCurrentUTC; }
  int ToleratedInterruption() const { return FToleratedInterruption; }
  void SetToleratedInterruption(int value) { FToleratedInterruption = value < 0 ? 0 : value; }
  int AlertedInterruption() const { return FAlertedInterruption; }
  void SetAlertedInterruption(int value) { FAlertedInterruption = value < 0 ? 0 : value; }
  TDateTime LastSeenUTC() const { return LastSeenUTCDateTime; }
  // Seconds without a new valid fix after which the fix is stale: dead
  // reckoning may carry the display through a shorter gap, but a stale fix
  // is no measurement, and the status leaves "Tracking" to say the reports
  // stopped. 0: never stale.
  int StaleFixSeconds() const { return FStaleFixSeconds; }
  void SetStaleFixSeconds(int value) { FStaleFixSeconds = value < 0 ? 0 : value; }
  // Seconds since the current valid fix arrived, by the computer's clock; -1
  // without a valid fix.
  double SecondsSinceFix() const;
  // The position is valid but older than StaleFixSeconds (never while importing).
  bool FixIsStale() const;

  virtual void Connect();
  virtual void Disconnect();
  virtual void LoadFromStrings(const QStringList& Data) {}
  // False with a reason when the file cannot be read.
  virtual bool LoadFromFile(const QString& FileName, QString* error = nullptr) { return false; }
  virtual int GetVisibleSatelliteCount() { return 0; }
  virtual bool GetVisibleSatelliteData(int Index, int& SatellitePRN, float& Azimuth, float& Elevation,
                                       int& SignalToNoise) {
    return false;
  }
  virtual bool GetChannelSummaryDataOfSatellite(int SatellitePRN, bool& MeasurementUsedForNavigation,
                                                bool& EphemerisAvailable, bool& MeasurementValidTrackedByGPS,
                                                bool& DGPSCorrectionsAvailable) {
    return false;
  }
  virtual bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) { return false; }
  virtual bool GetEstimatedPositionErrors(double& Horizontal, double& Vertical, double& Spherical) { return false; }
  virtual bool GetCurrentSpeed(double& Speed, double& Course) { return false; }
  virtual bool GetCurrentUTC(TDateTime& UTC) { return false; }
  virtual void GetCurrentSystemTime(TSystemTime& SystemTime) { SystemTime = TSystemTime(); }
  virtual QByteArray GetTrackLogLabel() { return {}; }
  // A downloaded track point begins a new track (Garmin receivers).
  virtual bool GetIsNewTrackLog() { return false; }
  virtual void GetCurrentWaypoint(TGPSWaypoint& Waypoint) { Waypoint = TGPSWaypoint(); }

  // The newest raw receiver lines, oldest first.
  QStringList GetRawDataStrings() const;
  // The fix moved on to the present moment along its course (dead reckoning).
  bool GetExtrapolatedPosition(double& Latitude, double& Longitude, double& Altitude);

  // The clock-correction question (run on the main thread after a fix that
  // found the clock off); on Yes sets the clock and reports a failure.
  static void ShowClockCorrectionPrompt(double NeededTimeCorrection);

 signals:
  // What the receiver reports, each once a message has been decoded; the
  // program's handlers (TGPSReceiverEventHandlers) connect to the receiver
  // of the GPS session, tests to the one they drive.
  void ReceiverIDReceived(TGPSReceiver* Sender);
  void GeodeticPositionReceived(TGPSReceiver* Sender);
  void ECEFPositionReceived(TGPSReceiver* Sender);
  void ChannelSummaryReceived(TGPSReceiver* Sender);
  void VisibleSatellitesReceived(TGPSReceiver* Sender);
  void UTCTimeMarkPulseReceived(TGPSReceiver* Sender);
  void EEPROMUpdated(TGPSReceiver* Sender);
  void MessageOverrun(TGPSReceiver* Sender);
  void ForcedDisconnection(TGPSReceiver* Sender);
  // Garmin downloads.
  void TrackHeaderReceived(TGPSReceiver* Sender);
  void TrackPointReceived(TGPSReceiver* Sender);
  void WayPointReceived(TGPSReceiver* Sender);
  void TrackDownloadEnded(TGPSReceiver* Sender);
  void WaypointDownloadEnded(TGPSReceiver* Sender);
  // No valid report for longer than the tolerated interruption.
  void SignalInterrupted(TGPSReceiver* Sender);
  // Reports resumed after a gap longer than the alerted interruption.
  void SignalSilence(TGPSReceiver* Sender);
  void RawDataUpdated(TGPSReceiver* Sender);

 protected:
  friend class TGPSComPort;
  // A piece of received bytes from the port (see TGPSComPort::SetPacketSize);
  // a receiver that reads no protocol ignores them.
  virtual void PortPacket(const char* /*data*/, int /*count*/) {}
  virtual void DoReceiverID();
  virtual void DoGeodeticPosition();
  virtual void DoECEFPosition();
  virtual void DoChannelSummary();
  virtual void DoVisibleSatellites();
  virtual void DoUTCTimeMarkPulse();
  virtual void DoEEPROMUpdate();
  virtual void DoTrackHeader();
  virtual void DoTrackPoint();
  virtual void DoWayPoint();
  virtual void DoEndTrackDownload();
  virtual void DoEndWaypointDownload();
  virtual void DoSignalSilence();
  virtual void DoMessageOverrun();
  // The port failed while open (cable pulled, device gone): the signal is
  // interrupted and the port closed.
  virtual void DoLineDropped(const QString& message);

  // A report of the protocol came (a position, valid or not, a receiver
  // ID, a download record): the port is a receiver of this type. Replayed
  // data says nothing of the port.
  void PositionReportArrived();
  // The tolerated interruption passed after connecting without any report.
  void FirstReportOverdue();
  // Moves the time of the fix just stored by Days (a week-rollover
  // correction); receivers that report the computer's time need none.
  virtual void ShiftFixTime(double /*Days*/) {}

  void AddRawDataLine(const QByteArray& Line);
  void CheckSystemTime();
  void DoSignalInterrupted();
  // Once a second while a valid fix is held: a fix gone stale ends "Tracking".
  void WatchForSilence();
  void SetStatus(TGPSStatus status) { FStatus = status; }
  void SetFlag(uint8_t flag, bool on) {
    GPSReceiverState = on ? uint8_t(GPSReceiverState | flag) : uint8_t(GPSReceiverState & ~flag);
  }
  TGPSComPort* CommPortDriver = nullptr;
  TSystemTime FSystemTimeAtCurrentUTC;
  TSystemTime PrevCurrentSystemTime;
  uint8_t GPSReceiverState = 0;
  TDateTime LastSeenUTCDateTime = 0;
  std::deque<QByteArray> RawDataLines;
  TGPSStatus FStatus = GSNotConnected;
  uint32_t FTimeToleranceSeconds = 5;
  int32_t FToleratedInterruption = 20;
  int32_t FAlertedInterruption = 6;
  int32_t FSavedRawDataLines = 24;
  int32_t FStaleFixSeconds = 6;
  // The status was left because the fix went stale (until the next valid fix).
  bool FReportsStopped = false;
  QTimer FSilenceWatch;
  // From connecting to the first report of the protocol.
  QTimer FFirstReportWatch;
};

// The correction (days) the computer's clock needs to agree with a receiver
// date, both UTC. A receiver date more than a year away is taken for one
// whose GPS week number rolled over (1024 weeks) when whole rollovers bring
// it within a year; otherwise false: the date says nothing of the clock.
bool ClockCorrectionFor(TDateTime receiverUtc, TDateTime pcUtc, double& correction);
// The days a receiver date lies whole 1024-week rollovers early by that
// rule (a multiple of 7168); 0 when it is no rolled-over date.
double WeekRolloverDays(TDateTime receiverUtc, TDateTime pcUtc);

// 1996-01-01: a last-seen time after it is a real one.
constexpr TDateTime kLastSeenEpoch = 35065.0;
// Seconds between two date-times, to the millisecond: date-times in days
// carry rounding noise far below it, which must not turn a gap of exactly
// the tolerance into one above it.
double GapSeconds(TDateTime a, TDateTime b);
