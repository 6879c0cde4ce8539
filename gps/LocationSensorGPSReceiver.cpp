/*
 * Turns the reports of a Qt position source into the fix values, status and signals of a GPS
 * receiver. Connect lists the usable sensors, picks one by index, has the installed or system
 * LocationSensors build its source and wires the source's signals to ReportPosition and
 * sourceFailed. ReportPosition converts a report, stores it in the Current fields and then emits
 * GeodeticPositionReceived; the getters return those stored values. A reported error or a missing
 * first report leads to sourceFailed, which disconnects from the event loop and shows the reason.
 * A non-null MyLocationSensor marks a live connection throughout.
 */
#include "gps/LocationSensorGPSReceiver.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/MessageSink.h"

namespace {

constexpr double kSensorDegToRad = 3.14159265358979323846 / 180.0;
const LocationSensors* installedSensors = nullptr;

void sensorMessage(const QString& text) {
  MessageRequest request;
  request.text = text;
  request.type = mtError;
  request.buttons = btn(mbOK);
  messageSink().ask(request);
}

}  // namespace

// Returns true in every case and leaves Error alone, so the failure message in
// GetLocationSensorList serves overrides that can fail.
bool LocationSensors::List(std::vector<LocationSensorInfo>& Sensors, QString& /*Error*/) const {
  for (const QString& name : QGeoPositionInfoSource::availableSources()) {
    // The NMEA source reads a device the program would have to name: a
    // receiver on a serial port is the NMEA receiver's work.
    if (name.compare(QLatin1String("nmea"), Qt::CaseInsensitive) == 0) continue;
    LocationSensorInfo s;
    s.Name = name;
    // Qt tells per report which values it carries; speed and heading are
    // taken when a report has them.
    s.Capabilities = kSensorLatitude | kSensorLongitude | kSensorAltitude | kSensorSpeed | kSensorTrueHeading;
    Sensors.push_back(std::move(s));
  }
  return true;
}

QGeoPositionInfoSource* LocationSensors::Create(const LocationSensorInfo& Sensor, QObject* Parent) const {
  return QGeoPositionInfoSource::createSource(Sensor.Name, Parent);
}

// The cast drops the const that setLocationSensors put on the pointer; List and Create are const
// themselves, so calling them changes nothing in a planted object.
LocationSensors& locationSensors() {
  static LocationSensors system;
  return installedSensors ? const_cast<LocationSensors&>(*installedSensors) : system;
}

void setLocationSensors(const LocationSensors* sensors) { installedSensors = sensors; }

// ---------------------------------------------------------------------------
// Usable sensors

bool TLocationSensorGPSReceiver::IsLatLongSensor(const LocationSensorInfo& Sensor) {
  // Both bits must be present: a sensor with latitude alone gives 1 after the mask, not the
  // required 3.
  const uint32_t need = kSensorLatitude | kSensorLongitude;
  return !Sensor.Unauthorized && (Sensor.Capabilities & need) == need;
}

bool TLocationSensorGPSReceiver::IsLatLongSpeedSensor(const LocationSensorInfo& Sensor) {
  return IsLatLongSensor(Sensor) && (Sensor.Capabilities & kSensorSpeed);
}

bool TLocationSensorGPSReceiver::IsLatLongSpeedHeadingSensor(const LocationSensorInfo& Sensor) {
  return IsLatLongSpeedSensor(Sensor) && (Sensor.Capabilities & kSensorTrueHeading);
}

// Tested from the most demanding down, because each check includes the weaker ones and the reverse
// order would give rank 2 to every usable sensor. Heading without speed earns nothing:
// capabilities 1+2+32 fail the speed check and rank 2, while 1+2+16 rank 1.
int TLocationSensorGPSReceiver::CapabilityRank(const LocationSensorInfo& Sensor) {
  if (IsLatLongSpeedHeadingSensor(Sensor)) return 0;
  if (IsLatLongSpeedSensor(Sensor)) return 1;
  if (IsLatLongSensor(Sensor)) return 2;
  return 3;
}

std::vector<LocationSensorInfo> TLocationSensorGPSReceiver::GetLocationSensorList() {
  std::vector<LocationSensorInfo> all;
  QString error;
  if (!locationSensors().List(all, error)) {
    MessageRequest request;
    request.text = QStringLiteral(
                       "Error getting the Location Sensor list:\n\t%1\nYou may have previously denied access to this "
                       "sensor.\nIf so, please use the Location and Other Sensors control panel to enable the "
                       "Location Sensor and run this program again.")
                       .arg(error);
    request.type = mtError;
    request.buttons = btn(mbOK);
    messageSink().ask(request);
  }
  std::vector<LocationSensorInfo> usable;
  for (LocationSensorInfo& s : all)
    if (IsLatLongSensor(s)) usable.push_back(std::move(s));
  // Sensors from the system's List all carry the same capability bits and so rank 0, which leaves
  // the name to decide their order. Sensors equal in rank and name stay in the order they were
  // listed.
  std::stable_sort(usable.begin(), usable.end(), [](const LocationSensorInfo& a, const LocationSensorInfo& b) {
    const int ra = CapabilityRank(a), rb = CapabilityRank(b);
    return ra != rb ? ra < rb : a.Name < b.Name;
  });
  return usable;
}

QStringList TLocationSensorGPSReceiver::GetLocationSensorStringList() {
  QStringList names;
  // Keeps the order of GetLocationSensorList, so a row in this list can serve as the constructor's
  // Index.
  for (const LocationSensorInfo& s : GetLocationSensorList()) names << s.Name;
  return names;
}

// ---------------------------------------------------------------------------
// The receiver

TLocationSensorGPSReceiver::TLocationSensorGPSReceiver(QObject* owner, int Index)
    : TGPSReceiver(owner), MyLocationSensorIndex(Index) {
  // Made here and not in Connect, so that Disconnect can stop it without a null check even if no
  // connection was ever made.
  firstReportTimer_ = new QTimer(this);
  firstReportTimer_->setSingleShot(true);
  connect(firstReportTimer_, &QTimer::timeout, this, &TLocationSensorGPSReceiver::firstReportOverdue);
}

TLocationSensorGPSReceiver::~TLocationSensorGPSReceiver() {
  if (MyLocationSensor) {
    MyLocationSensor->stopUpdates();
    delete MyLocationSensor;
  }
}

void TLocationSensorGPSReceiver::Connect() {
  // A second call during a connection does nothing; changing sources takes a Disconnect first.
  if (MyLocationSensor) return;
  LastSeenUTCDateTime = 0;
  RawDataLines.clear();
  failureShown_ = false;
  MySensor = LocationSensorInfo();
  const std::vector<LocationSensorInfo> sensors = GetLocationSensorList();
  if (!sensors.empty()) {
    // An index outside the list falls back to the most capable sensor: with two sensors, both -1
    // and 5 select entry 0.
    const size_t index = MyLocationSensorIndex >= 0 && size_t(MyLocationSensorIndex) < sensors.size()
                             ? size_t(MyLocationSensorIndex)
                             : 0;
    MySensor = sensors[index];
    MyLocationSensor = locationSensors().Create(MySensor, this);
  }
  if (!MyLocationSensor) {
    MySensor = LocationSensorInfo();
    sensorMessage(kNoLocationSensorText);
    return;
  }
  // Every fix as it comes (an interval would hold fixes back and drop some).
  MyLocationSensor->setUpdateInterval(0);
  connect(MyLocationSensor, &QGeoPositionInfoSource::positionUpdated, this,
          &TLocationSensorGPSReceiver::ReportPosition);
  // A timeout error does not end the connection, since the source may still deliver a fix later; a
  // sensor silent from the start is caught by firstReportTimer_.
  connect(MyLocationSensor, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
    if (error == QGeoPositionInfoSource::NoError || error == QGeoPositionInfoSource::UpdateTimeoutError) return;
    sourceFailed(error == QGeoPositionInfoSource::AccessError
                     ? QStringLiteral("This program was refused access to the location service.")
                     : QStringLiteral("The location service is not available on this computer."));
  });
  FStatus = GSInitializing;
  MyLocationSensor->startUpdates();
  // The service may have refused at once.
  if (!MyLocationSensor) return;
  // firstReportOverdue acts only in this state. The wait below is multiplied in 64 bits and capped
  // because QTimer takes int milliseconds: 30 seconds give 30000, while 3000000 seconds would give
  // 3000000000 and are cut to INT_MAX.
  FStatus = GSPolling;
  // The first report is awaited as long as a gap between reports is
  // tolerated (never with no limit set).
  if (ToleratedInterruption() > 0)
    firstReportTimer_->start(int(std::min<int64_t>(int64_t(ToleratedInterruption()) * 1000, INT_MAX)));
}

void TLocationSensorGPSReceiver::firstReportOverdue() {
  if (!MyLocationSensor || FStatus != GSPolling) return;
  sourceFailed(QStringLiteral("No position came from the location service in %1 seconds; it may not be running.")
                   .arg(ToleratedInterruption()));
}

// A service that fails is told once per connection, and the receiver
// disconnects: an idle "Polling" would say nothing of why no fix comes.
void TLocationSensorGPSReceiver::sourceFailed(const QString& reason) {
  if (failureShown_) return;
  failureShown_ = true;
  AddRawDataLine(QByteArray("(location service: ") + reason.toLocal8Bit() + ')');
  // Deferred to the event loop because this can run inside a signal of the source, which should
  // return before the source is stopped. With this as context, the call is dropped if the receiver
  // is destroyed first. Disconnect leaves MySensor filled, so its name is still there for the
  // message.
  QTimer::singleShot(0, this, [this, reason] {
    Disconnect();
    emit ForcedDisconnection(this);
    sensorMessage(QStringLiteral("Cannot connect to the location sensor \"%1\".\n%2").arg(MySensor.Name, reason));
  });
}

void TLocationSensorGPSReceiver::Disconnect() {
  GPSDownloadMode = 0;
  FStatus = GSNotConnected;
  SetFlag(PositionValidFlag, false);
  firstReportTimer_->stop();
  if (MyLocationSensor) {
    // The member is cleared before the source is stopped, so a report sent during stopUpdates is
    // ignored by ReportPosition. deleteLater allows a call from a slot of the source itself, where
    // an immediate delete would destroy the object still emitting.
    QGeoPositionInfoSource* source = MyLocationSensor;
    MyLocationSensor = nullptr;
    source->stopUpdates();
    source->disconnect(this);
    source->deleteLater();
  }
}

void TLocationSensorGPSReceiver::ReportPosition(const QGeoPositionInfo& Info) {
  if (!MyLocationSensor || !Info.isValid()) return;
  firstReportTimer_->stop();
  const QDateTime now = systemClock().CurrentUtc();
  // The fix's own time when the service gives one; else the clock's UTC
  // (local time would be an hour off in the repeated autumn hour).
  const QDateTime taken = Info.timestamp().isValid() ? Info.timestamp().toUTC() : now;
  CurrentUTC = UtcToDateTime(taken);
  // Records the computer's clock at arrival even when the fix brought its own time, pairing the
  // two for the same report.
  FSystemTimeAtCurrentUTC = SystemTimeFromUtc(now);
  SetFlag(PositionValidFlag, true);
  FStatus = GSTracking;
  LastSeenUTCDateTime = CurrentUTC;
  const QGeoCoordinate c = Info.coordinate();
  CurrentLatitude = c.latitude() * kSensorDegToRad;
  CurrentLongitude = c.longitude() * kSensorDegToRad;
  // Zeroed first so that a report without altitude gives 0 instead of keeping the previous fix's
  // height; speed and heading are treated alike.
  CurrentAltitude = 0;
  if ((MySensor.Capabilities & kSensorAltitude) && c.type() == QGeoCoordinate::Coordinate3D &&
      std::isfinite(c.altitude()))
    CurrentAltitude = c.altitude();
  CurrentSpeed = 0;
  CurrentHeading = 0;
  if ((MySensor.Capabilities & kSensorSpeed) && Info.hasAttribute(QGeoPositionInfo::GroundSpeed))
    CurrentSpeed = Info.attribute(QGeoPositionInfo::GroundSpeed);
  if ((MySensor.Capabilities & kSensorTrueHeading) && Info.hasAttribute(QGeoPositionInfo::Direction))
    CurrentHeading = Info.attribute(QGeoPositionInfo::Direction) * kSensorDegToRad;
  // Emitted last, so that handlers calling the getters see the complete new fix.
  emit GeodeticPositionReceived(this);
}

// The outputs are filled even when the result is false; after a disconnect they hold the last fix,
// so callers must check the result.
bool TLocationSensorGPSReceiver::GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) {
  Latitude = CurrentLatitude;
  Longitude = CurrentLongitude;
  Altitude = CurrentAltitude;
  return PositionIsValid();
}

bool TLocationSensorGPSReceiver::GetCurrentSpeed(double& Speed, double& Course) {
  Speed = CurrentSpeed;
  Course = CurrentHeading;
  // Either capability is enough, and it is the sensor's bits that count, not the latest report: a
  // value the report lacked reads 0 here.
  return PositionIsValid() && (MySensor.Capabilities & (kSensorSpeed | kSensorTrueHeading));
}

bool TLocationSensorGPSReceiver::GetCurrentUTC(TDateTime& UTC) {
  UTC = CurrentUTC;
  return PositionIsValid();
}

void TLocationSensorGPSReceiver::GetCurrentSystemTime(TSystemTime& SystemTime) {
  // Before the first fix this gives a default TSystemTime. Disconnect does not clear CurrentUTC,
  // so afterwards the last fix's time is still returned.
  SystemTime = CurrentUTC > 0 ? SystemTimeFromUtc(DateTimeToUtc(CurrentUTC)) : TSystemTime();
}
