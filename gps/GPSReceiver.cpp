#include "gps/GPSReceiver.h"

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>

#include "appbase/ChangeNotifier.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"

QString GPSStatusString(TGPSStatus status) {
  static const char* const texts[] = {"Not Connected",
                                      "Polling Device",
                                      "Initializing",
                                      "Not an Earthmate GPS",
                                      "GPS data not Garmin proprietary",
                                      "Searching for Fix",
                                      "Tracking",
                                      "Downloading Logs"};
  return status <= GSDownloading ? QString::fromLatin1(texts[status]) : QString();
}

// ---------------------------------------------------------------------------
// Times

TDateTime UtcToDateTime(const QDateTime& utc) { return 25569.0 + double(utc.toMSecsSinceEpoch()) / kMSecsPerDay; }

double GapSeconds(TDateTime a, TDateTime b) { return double(std::llround(std::fabs(a - b) * kMSecsPerDay)) / 1000.0; }

QDateTime DateTimeToUtc(TDateTime value) {
  return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((value - 25569.0) * kMSecsPerDay)), QTimeZone::utc());
}

TSystemTime SystemTimeFromUtc(const QDateTime& utc) {
  const QDateTime t = utc.toUTC();
  TSystemTime s;
  s.wYear = uint16_t(t.date().year());
  s.wMonth = uint16_t(t.date().month());
  s.wDayOfWeek = uint16_t(t.date().dayOfWeek() % 7);
  s.wDay = uint16_t(t.date().day());
  s.wHour = uint16_t(t.time().hour());
  s.wMinute = uint16_t(t.time().minute());
  s.wSecond = uint16_t(t.time().second());
  s.wMilliseconds = uint16_t(t.time().msec());
  return s;
}

bool TrySystemTimeToDateTime(const TSystemTime& time, TDateTime& value) {
  TDateTime date = 0, clock = 0;
  if (!TryEncodeDate(time.wYear, time.wMonth, time.wDay, date)) return false;
  if (!TryEncodeTime(time.wHour, time.wMinute, time.wSecond, time.wMilliseconds, clock)) return false;
  value = date + clock;
  return true;
}

// ---------------------------------------------------------------------------
// The computer's clock

QDateTime SystemClock::CurrentUtc() const { return QDateTime::currentDateTimeUtc(); }

bool SystemClock::SetUtc(const QDateTime& utc, QString& error) {
  const qint64 ms = utc.toMSecsSinceEpoch();
  timespec ts{};
  ts.tv_sec = time_t(ms / 1000);
  ts.tv_nsec = long(ms % 1000) * 1000000L;
  if (clock_settime(CLOCK_REALTIME, &ts) == 0) return true;
  error = QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

namespace {
SystemClock* installedClock = nullptr;
}

SystemClock& systemClock() {
  static SystemClock real;
  return installedClock ? *installedClock : real;
}

void setSystemClock(SystemClock* clock) { installedClock = clock; }

// ---------------------------------------------------------------------------
// The receiver

TGPSReceiver::TGPSReceiver(QObject* owner) : QObject(owner) {
  CommPortDriver = new TGPSComPort(this);
  CommPortDriver->ComNumber = 1;
  CommPortDriver->Baud = 4800;
  CommPortDriver->PromptForPort = true;
  CommPortDriver->AutoOpen = false;
  CommPortDriver->DTR = false;
  CommPortDriver->HWFlowOptions = 0;
  CommPortDriver->SwFlow = swfNone;
  CommPortDriver->BufferFull = 3686;
  CommPortDriver->BufferResume = 409;
  FSilenceWatch.setInterval(1000);
  connect(&FSilenceWatch, &QTimer::timeout, this, &TGPSReceiver::WatchForSilence);
  FFirstReportWatch.setSingleShot(true);
  connect(&FFirstReportWatch, &QTimer::timeout, this, &TGPSReceiver::FirstReportOverdue);
}

TGPSReceiver::~TGPSReceiver() {
  // The port outlives this object by a moment (it is a child): nothing it
  // reports may reach the receiver any more.
  CommPortDriver->DetachReceiver();
  if (CommPortDriver->IsOpen()) CommPortDriver->Close();
}

void TGPSReceiver::SetComNumber(uint16_t value) {
  Disconnect();
  CommPortDriver->ComNumber = value;
}
void TGPSReceiver::SetBaud(int32_t value) {
  Disconnect();
  CommPortDriver->Baud = value;
}
void TGPSReceiver::SetDataBits(uint16_t value) {
  Disconnect();
  CommPortDriver->DataBits = value;
}
void TGPSReceiver::SetStopBits(uint16_t value) {
  Disconnect();
  CommPortDriver->StopBits = value;
}
void TGPSReceiver::SetParity(TParity value) {
  Disconnect();
  CommPortDriver->Parity = value;
}
void TGPSReceiver::SetHWFlowOptions(THWFlowOptions value) {
  Disconnect();
  CommPortDriver->HWFlowOptions = value;
}
void TGPSReceiver::SetSwFlow(TSwFlowOptions value) {
  Disconnect();
  CommPortDriver->SwFlow = value;
}
void TGPSReceiver::SetEnableDTROnOpen(bool value) {
  Disconnect();
  CommPortDriver->DTR = value;
}
void TGPSReceiver::SetDeviceName(const QString& value) {
  Disconnect();
  CommPortDriver->DeviceName = value;
}

void TGPSReceiver::SetOfferToUpdateSystemTime(bool value) { SetFlag(OfferClockFlag, value); }

void TGPSReceiver::SetSavedRawDataLines(int value) {
  FSavedRawDataLines = value < 1 ? 1 : value;
  while (int(RawDataLines.size()) > FSavedRawDataLines) RawDataLines.pop_front();
}

// ---------------------------------------------------------------------------
// Connecting

namespace {

void connectError(const QString& text) {
  MessageRequest request;
  request.text = text;
  request.type = mtError;
  request.buttons = btn(mbOK);
  messageSink().ask(request);
}

}  // namespace

void TGPSReceiver::Connect() {
  if (!CommPortDriver || CommPortDriver->IsOpen()) return;
  LastSeenUTCDateTime = 0;
  RawDataLines.clear();
  // The clock is checked once per connection: a receiver reconnected after a
  // long break may find the clock drifted again.
  SetFlag(ClockCheckedFlag, false);
  try {
    try {
      CommPortDriver->Open();
      FStatus = GSPolling;
    } catch (const EBadId& e) {
      // Nobody to ask for another port: say which port is missing and which
      // exist, instead of failing in silence.
      if (!CommPortDriver->PromptForPort || !serialPorts().CanChoose()) {
        const QStringList ports = TGPSComPort::AvailablePorts();
        connectError(
            QStringLiteral("Cannot connect to the GPS receiver.\nNo COM port selected, or no such COM port found.\n") +
            e.message() +
            (ports.isEmpty()
                 ? QStringLiteral("\nThis computer has no serial port.")
                 : QStringLiteral("\nThe serial ports of this computer: %1.").arg(ports.join(QStringLiteral(", ")))));
        return;
      }
      CommPortDriver->ComNumber = 0;
      try {
        CommPortDriver->Open();
        FStatus = GSPolling;
      } catch (const ENoPortSelected&) {
        // The user chose no port when asked: nothing more to say.
      }
    }
  } catch (const ENoPortSelected&) {
    connectError(
        QStringLiteral("Cannot connect to the GPS receiver.\nNo COM port selected, or no such COM port found."));
  } catch (const EInOutError& e) {
    connectError(QStringLiteral("Cannot connect to the GPS receiver.\n") + e.message() +
                 QStringLiteral("\nMake sure you have the correct COM port selected."));
  } catch (const EAlreadyOpen&) {
    FStatus = GSPolling;
  }
  // A port that is no receiver of this type, or one that sends nothing,
  // would leave the status at "Polling" for ever: it is given as long as a
  // gap between reports is tolerated (never with no limit set).
  if (CommPortDriver->IsOpen() && FToleratedInterruption > 0)
    FFirstReportWatch.start(int(std::min<int64_t>(int64_t(FToleratedInterruption) * 1000, INT_MAX)));
}

void TGPSReceiver::PositionReportArrived() {
  if (!IsImporting()) FFirstReportWatch.stop();
}

void TGPSReceiver::FirstReportOverdue() {
  if (FStatus == GSNotConnected || !CommPortDriver->IsOpen()) return;
  const qint64 bytes = CommPortDriver->BytesReceived();
  const QString reason =
      QStringLiteral("No position came from \"%1\" in %2 seconds: it may not be a %3 receiver, or it is not sending.")
          .arg(CommPortDriver->OpenDeviceName())
          .arg(FToleratedInterruption)
          .arg(ReceiverTypeName()) +
      (bytes == 0 ? QStringLiteral("\nNothing came in on the port.")
                  : QStringLiteral("\n%1 bytes came in, none of them a report the receiver could read.").arg(bytes));
  AddRawDataLine(QByteArray("(") + reason.toLocal8Bit().replace('\n', ' ') + ')');
  // Closed once the current event is handled, as a dropped line is.
  QTimer::singleShot(0, this, [this, reason] {
    Disconnect();
    emit ForcedDisconnection(this);
    connectError(QStringLiteral("Cannot connect to the GPS receiver.\n") + reason);
  });
}

void TGPSReceiver::Disconnect() {
  GPSDownloadMode = 0;
  SetFlag(PositionValidFlag, false);
  FStatus = GSNotConnected;
  FSilenceWatch.stop();
  FFirstReportWatch.stop();
  FReportsStopped = false;
  if (CommPortDriver && CommPortDriver->IsOpen()) {
    try {
      CommPortDriver->Close();
    } catch (const ECommNotOpen&) {
    }
  }
}

void TGPSReceiver::DoLineDropped(const QString& message) {
  AddRawDataLine(QByteArray("(line dropped: ") + message.toLocal8Bit() + ')');
  DoSignalInterrupted();
  // Closing from inside the port's own error signal is left to the event loop.
  QTimer::singleShot(0, this, [this] {
    if (CommPortDriver->IsOpen()) Disconnect();
  });
  FStatus = GSNotConnected;
}

// ---------------------------------------------------------------------------
// Dispatchers

void TGPSReceiver::DoReceiverID() {
  PositionReportArrived();
  LastSeenUTCDateTime = 0;
  emit ReceiverIDReceived(this);
}

void TGPSReceiver::DoGeodeticPosition() {
  PositionReportArrived();
  TSystemTime now;
  GetCurrentSystemTime(now);
  // A live receiver whose GPS week number rolled over dates its fixes whole
  // 1024 weeks early: every fix is corrected here, before anything sees or
  // records it, by the rule the clock question uses. Recorded data is taken
  // as it was written.
  TDateTime reported = 0, arrived = 0;
  if (!IsImporting() && TrySystemTimeToDateTime(now, reported) &&
      TrySystemTimeToDateTime(FSystemTimeAtCurrentUTC, arrived)) {
    if (const double days = WeekRolloverDays(reported, arrived); days > 0) {
      ShiftFixTime(days);
      GetCurrentSystemTime(now);
    }
  }
  if (now == PrevCurrentSystemTime) SetFlag(PositionValidFlag, false);  // a stale fix
  PrevCurrentSystemTime = now;

  if (PositionIsValid()) {
    CheckSystemTime();
    FStatus = GSTracking;
    FReportsStopped = false;
    if (FStaleFixSeconds > 0 && !IsImporting() && !FSilenceWatch.isActive()) FSilenceWatch.start();
  } else if (FStatus == GSTracking) {
    FStatus = GSSearchingForFix;
  }

  TDateTime utc = 0;
  if (GetCurrentUTC(utc)) {
    const double gap = GapSeconds(utc, LastSeenUTCDateTime);
    const bool seen = LastSeenUTCDateTime > kLastSeenEpoch;
    if (seen && FToleratedInterruption > 0 && gap > FToleratedInterruption) {
      LastSeenUTCDateTime = 0;
      DoSignalInterrupted();
    } else {
      if (seen && FAlertedInterruption > 0 && gap > FAlertedInterruption) DoSignalSilence();
      LastSeenUTCDateTime = utc;
    }
  }
  emit GeodeticPositionReceived(this);
}

void TGPSReceiver::DoECEFPosition() {
  PositionReportArrived();
  if (PositionIsValid()) FStatus = GSTracking;
  emit ECEFPositionReceived(this);
}
void TGPSReceiver::DoChannelSummary() { emit ChannelSummaryReceived(this); }
void TGPSReceiver::DoVisibleSatellites() { emit VisibleSatellitesReceived(this); }
void TGPSReceiver::DoUTCTimeMarkPulse() { emit UTCTimeMarkPulseReceived(this); }
void TGPSReceiver::DoEEPROMUpdate() { emit EEPROMUpdated(this); }
void TGPSReceiver::DoTrackHeader() {
  PositionReportArrived();
  FStatus = GSDownloading;
  emit TrackHeaderReceived(this);
}
void TGPSReceiver::DoTrackPoint() {
  PositionReportArrived();
  emit TrackPointReceived(this);
}
void TGPSReceiver::DoWayPoint() {
  PositionReportArrived();
  emit WayPointReceived(this);
}
void TGPSReceiver::DoEndTrackDownload() { emit TrackDownloadEnded(this); }
void TGPSReceiver::DoEndWaypointDownload() { emit WaypointDownloadEnded(this); }
void TGPSReceiver::DoSignalSilence() { emit SignalSilence(this); }
void TGPSReceiver::DoMessageOverrun() { emit MessageOverrun(this); }

void TGPSReceiver::DoSignalInterrupted() {
  SetFlag(PositionValidFlag, false);
  emit SignalInterrupted(this);
}

QString TGPSReceiver::StatusString() const {
  if (FReportsStopped && FStatus == GSSearchingForFix)
    return QStringLiteral("No valid GPS reports within the last %1 seconds").arg(FStaleFixSeconds);
  return GPSStatusString(FStatus);
}

double TGPSReceiver::SecondsSinceFix() const {
  TDateTime taken = 0;
  if (!PositionIsValid() || !TrySystemTimeToDateTime(FSystemTimeAtCurrentUTC, taken)) return -1;
  // A clock set back since the fix counts as no time passed.
  const double ms = double(std::llround((UtcToDateTime(systemClock().CurrentUtc()) - taken) * kMSecsPerDay));
  return std::max(0.0, ms / 1000.0);
}

bool TGPSReceiver::FixIsStale() const {
  return FStaleFixSeconds > 0 && !IsImporting() && SecondsSinceFix() > FStaleFixSeconds;
}

void TGPSReceiver::WatchForSilence() {
  if (FStatus == GSNotConnected) {
    FSilenceWatch.stop();
    return;
  }
  // Only tracking ends this way: a download or a search keeps its own status.
  if (FStatus != GSTracking || !FixIsStale()) return;
  // Watched again from the next valid fix.
  FSilenceWatch.stop();
  FReportsStopped = true;
  FStatus = GSSearchingForFix;
  emit ChangeNotifier().GPSChanged(GPSChange::Silence);
}

// ---------------------------------------------------------------------------
// Clock check

void TGPSReceiver::CheckSystemTime() {
  if ((GPSReceiverState & 0x0F) != (PositionValidFlag | OfferClockFlag)) return;
  TDateTime utc = 0;
  if (!GetCurrentUTC(utc)) return;
  SetFlag(ClockCheckedFlag, true);
  TDateTime pc = 0;
  if (!TrySystemTimeToDateTime(FSystemTimeAtCurrentUTC, pc)) return;
  double correction = 0;
  if (!ClockCorrectionFor(utc, pc, correction)) return;
  if (int64_t(Round(std::fabs(correction) * kSecondsPerDay)) > int64_t(FTimeToleranceSeconds)) {
    // Asked on the main thread once the current message has been handled.
    QTimer::singleShot(0, this, [correction] { ShowClockCorrectionPrompt(correction); });
  }
}

namespace {
constexpr double kYearDays = 365.0;
constexpr double kRolloverDays = 1024.0 * 7.0;
}  // namespace

double WeekRolloverDays(TDateTime receiverUtc, TDateTime pcUtc) {
  // The first day of GPS time: no receiver date before it is a real one.
  constexpr TDateTime kGpsEpoch = 29226.0;  // 1980-01-06
  const double difference = receiverUtc - pcUtc;
  // A receiver whose week number rolled over reports a date whole multiples
  // of 1024 weeks early; no other date this far off is trusted.
  if (std::fabs(difference) <= kYearDays || receiverUtc < kGpsEpoch || difference > 0) return 0;
  const double rollovers = std::round(-difference / kRolloverDays);
  if (rollovers < 1 || std::fabs(difference + rollovers * kRolloverDays) > kYearDays) return 0;
  return rollovers * kRolloverDays;
}

bool ClockCorrectionFor(TDateTime receiverUtc, TDateTime pcUtc, double& correction) {
  correction = receiverUtc - pcUtc;
  if (std::fabs(correction) <= kYearDays) return true;
  const double rollover = WeekRolloverDays(receiverUtc, pcUtc);
  if (rollover == 0) return false;
  correction += rollover;
  return true;
}

void TGPSReceiver::ShowClockCorrectionPrompt(double NeededTimeCorrection) {
  const TDateTime now = Now();
  MessageRequest request;
  request.title = QStringLiteral("Update System Time");
  request.text =
      Format(QStringLiteral("Your computer system's clock is off.\n\r\tSystem time: %s\n\r\tActual time: "
                            "%s\n\rThe difference is %.1f seconds.\n\rWould you like to adjust your "
                            "system's clock by this amount?"),
             {FormatDateTime(QStringLiteral("c"), now), FormatDateTime(QStringLiteral("c"), now + NeededTimeCorrection),
              NeededTimeCorrection * kSecondsPerDay});
  request.type = mtConfirmation;
  request.buttons = mbYesNo;
  // Enter leaves the computer's clock alone.
  request.defaultButton = mbNo;
  if (messageSink().ask(request) != mrYes) return;
  const QDateTime target =
      systemClock().CurrentUtc().addMSecs(qint64(std::llround(NeededTimeCorrection * kMSecsPerDay)));
  QString error;
  if (systemClock().SetUtc(target, error)) return;
  MessageRequest failed;
  failed.text = QStringLiteral("The system clock could not be set:\n") + error +
                QStringLiteral("\nSetting the clock needs administrator rights; the clock was not changed.");
  failed.type = mtError;
  failed.buttons = btn(mbOK);
  messageSink().ask(failed);
}

// ---------------------------------------------------------------------------
// Raw lines and dead reckoning

void TGPSReceiver::AddRawDataLine(const QByteArray& Line) {
  while (int(RawDataLines.size()) >= FSavedRawDataLines && !RawDataLines.empty()) RawDataLines.pop_front();
  qsizetype n = Line.size();
  while (n > 0 && (Line[n - 1] == '\n' || Line[n - 1] == '\r')) --n;
  RawDataLines.push_back(Line.left(n));
  emit RawDataUpdated(this);
}

QStringList TGPSReceiver::GetRawDataStrings() const {
  QStringList out;
  out.reserve(qsizetype(RawDataLines.size()));
  for (const QByteArray& line : RawDataLines) out << QString::fromLatin1(line);
  return out;
}

bool TGPSReceiver::GetExtrapolatedPosition(double& Latitude, double& Longitude, double& Altitude) {
  const QDateTime now = systemClock().CurrentUtc();
  double speed = 0, course = 0;
  const bool ok = GetCurrentPosition(Latitude, Longitude, Altitude);
  const bool okSpeed = GetCurrentSpeed(speed, course);
  if (!ok || !okSpeed || speed <= 1.0) return ok && okSpeed;
  TECRCoordinates xyz;
  GetECRCoordinates(Latitude, Longitude, Altitude, xyz);
  const double r = std::sqrt(xyz.x * xyz.x + xyz.y * xyz.y + xyz.z * xyz.z);
  TDateTime taken = 0;
  if (r <= 0 || !TrySystemTimeToDateTime(FSystemTimeAtCurrentUTC, taken)) return true;
  const double angle = (UtcToDateTime(now) - taken) * kSecondsPerDay * speed / r;
  if (angle > 0 && angle < 1.57e-4) {
    Longitude += std::sin(course) * angle / std::cos(Latitude);
    Latitude += std::cos(course) * angle;
  }
  return true;
}
