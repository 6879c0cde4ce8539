#include <gtest/gtest.h>

#include <QComboBox>
#include <QGeoPositionInfoSource>
#include <QLabel>
#include <QNmeaPositionInfoSource>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "GpsAppTestSupport.h"
#include "GpsTestSupport.h"
#include "common/SerialLine.h"
#include "gps/LocationSensorGPSReceiver.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "gps/windows/GPSStatusForm.h"
#include "platform/Registry.h"

using namespace gpsapp;

namespace {

constexpr uint32_t kLatLong = kSensorLatitude | kSensorLongitude;
constexpr uint32_t kFull = kLatLong | kSensorAltitude | kSensorSpeed | kSensorTrueHeading;

// A position source the test drives report by report.
class FakeSource : public QGeoPositionInfoSource {
 public:
  explicit FakeSource(QObject* parent) : QGeoPositionInfoSource(parent) {}
  int started = 0, stopped = 0;
  QGeoPositionInfo lastKnownPosition(bool = false) const override { return {}; }
  PositioningMethods supportedPositioningMethods() const override { return SatellitePositioningMethods; }
  int minimumUpdateInterval() const override { return 100; }
  Error error() const override { return NoError; }
  void startUpdates() override { ++started; }
  void stopUpdates() override { ++stopped; }
  void requestUpdate(int = 0) override {}
  void Report(double latDeg, double lonDeg, const QDateTime& utc, double alt = NAN, double speed = NAN,
              double heading = NAN) {
    QGeoCoordinate c = std::isnan(alt) ? QGeoCoordinate(latDeg, lonDeg) : QGeoCoordinate(latDeg, lonDeg, alt);
    QGeoPositionInfo info(c, utc);
    if (!std::isnan(speed)) info.setAttribute(QGeoPositionInfo::GroundSpeed, speed);
    if (!std::isnan(heading)) info.setAttribute(QGeoPositionInfo::Direction, heading);
    emit positionUpdated(info);
  }
  void Fail(Error e) { emit errorOccurred(e); }
};

// How each planted sensor makes its position source, by name.
std::map<QString, FakeLocationSensors::Maker>& sensorMakers() {
  static std::map<QString, FakeLocationSensors::Maker> makers;
  return makers;
}

// A sensor that makes a FakeSource and remembers it.
LocationSensorInfo Sensor(const QString& name, uint32_t capabilities, FakeSource** made = nullptr,
                          bool unauthorized = false) {
  LocationSensorInfo s;
  s.Name = name;
  s.Capabilities = capabilities;
  s.Unauthorized = unauthorized;
  sensorMakers()[name] = [made](QObject* parent) {
    auto* source = new FakeSource(parent);
    if (made) *made = source;
    return source;
  };
  return s;
}

// Bytes handed to Qt's NMEA source as a serial line would hand them.
class FeedDevice : public QIODevice {
 public:
  FeedDevice() { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return data_.size() + QIODevice::bytesAvailable(); }
  bool canReadLine() const override { return data_.contains('\n') || QIODevice::canReadLine(); }
  void Feed(const QByteArray& bytes) {
    data_ += bytes;
    emit readyRead();
  }

 protected:
  qint64 readData(char* out, qint64 max) override {
    const qint64 n = std::min<qint64>(max, data_.size());
    std::memcpy(out, data_.constData(), size_t(n));
    data_.remove(0, n);
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
};

class LocationSensorFixture : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  GpsStateGuard guard;
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  gpstest::FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  void SetUp() override {
    sensorMakers().clear();
    guard.sensors.makers = &sensorMakers();
  }
};

}  // namespace

// Usable sensors, most capable first and by name within a rank; the
// unauthorized and those without a position are left out.
TEST_F(LocationSensorFixture, UsableSensorsInAStableOrder) {
  guard.sensors.sensors = {
      Sensor("Phone", kLatLong | kSensorSpeed),
      Sensor("Zeta chip", kFull),
      Sensor("Denied", kFull, nullptr, true),
      Sensor("Beacon", kLatLong),
      Sensor("Alpha chip", kFull),
      Sensor("Altimeter", kSensorAltitude),
      Sensor("Latitude only", kSensorLatitude | kSensorSpeed),
  };
  const QStringList expected = {QStringLiteral("Alpha chip"), QStringLiteral("Zeta chip"), QStringLiteral("Phone"),
                                QStringLiteral("Beacon")};
  EXPECT_EQ(TLocationSensorGPSReceiver::GetLocationSensorStringList(), expected);
  std::reverse(guard.sensors.sensors.begin(), guard.sensors.sensors.end());
  EXPECT_EQ(TLocationSensorGPSReceiver::GetLocationSensorStringList(), expected);
  EXPECT_TRUE(sink.asked.empty());
}

// A listing that fails part way shows why and keeps what it found.
TEST_F(LocationSensorFixture, ListingFailureIsShownAndThePartialListKept) {
  guard.sensors.sensors = {Sensor("Phone", kFull)};
  guard.sensors.error = QStringLiteral("Access is denied.");
  EXPECT_EQ(TLocationSensorGPSReceiver::GetLocationSensorStringList(), QStringList{QStringLiteral("Phone")});
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(
      sink.asked[0].text.startsWith(QStringLiteral("Error getting the Location Sensor list:\n\tAccess is denied.\n")));
}

// The stored index picks the sensor; one beyond the list picks the first.
TEST_F(LocationSensorFixture, StoredIndexPicksTheSensor) {
  const struct {
    int index;
    const char* picked;
  } cases[] = {{0, "Alpha"}, {1, "Beta"}, {7, "Alpha"}, {-1, "Alpha"}};
  guard.sensors.sensors = {Sensor("Beta", kFull), Sensor("Alpha", kFull)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    TLocationSensorGPSReceiver r(nullptr, c.index);
    r.Connect();
    EXPECT_EQ(r.SensorName(), QLatin1String(c.picked));
    EXPECT_EQ(r.Status(), GSPolling);
  }
}

// No usable sensor: said once per connection attempt, nothing else changes.
TEST_F(LocationSensorFixture, NoSensorSaysSo) {
  guard.sensors.sensors = {Sensor("Denied", kFull, nullptr, true)};
  TLocationSensorGPSReceiver r(nullptr, 0);
  r.Connect();
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, kNoLocationSensorText);
  EXPECT_EQ(r.Status(), GSNotConnected);
}

// Polling once started, tracking from the first report on; every report is
// an event even with an unchanged time; disconnecting stops the sensor.
TEST_F(LocationSensorFixture, ReportsAreHandedOnAsTheyCome) {
  FakeSource* source = nullptr;
  guard.sensors.sensors = {Sensor("Chip", kFull, &source)};
  TLocationSensorGPSReceiver r(nullptr, 0);
  gpstest::EventLog log;
  log.Attach(r);
  r.Connect();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->started, 1);
  EXPECT_EQ(r.Status(), GSPolling);
  const QDateTime t = gpstest::Utc(2026, 6, 15, 12, 0, 0);
  source->Report(45.5, -122.6, t, 30.5, 13.5, 90.0);
  source->Report(45.5, -122.6, t, 30.5, 13.5, 90.0);
  ASSERT_EQ(log.fixes.size(), 2u);
  const gpstest::Fix& f = log.fixes[1];
  EXPECT_TRUE(f.valid);
  EXPECT_EQ(f.status, GSTracking);
  EXPECT_DOUBLE_EQ(f.latitude, 45.5 * gpstest::kDeg);
  EXPECT_DOUBLE_EQ(f.longitude, -122.6 * gpstest::kDeg);
  EXPECT_DOUBLE_EQ(f.altitude, 30.5);
  EXPECT_DOUBLE_EQ(f.speed, 13.5);
  EXPECT_DOUBLE_EQ(f.course, 90.0 * gpstest::kDeg);
  EXPECT_EQ(DateTimeToUtc(f.utc), t);
  EXPECT_EQ(r.SystemTimeAtCurrentUTC(), SystemTimeFromUtc(clock.now));
  r.Disconnect();
  EXPECT_EQ(r.Status(), GSNotConnected);
  EXPECT_FALSE(r.PositionIsValid());
  EXPECT_EQ(source->stopped, 1);
}

// A sensor without speed and heading reports standing still, and says the
// speed is not known, whatever the report carries.
TEST_F(LocationSensorFixture, SpeedOnlyFromSensorsThatOfferIt) {
  const struct {
    uint32_t capabilities;
    bool valid;
    double speed, course;
  } cases[] = {
      {kLatLong, false, 0, 0},
      {kLatLong | kSensorSpeed, true, 13.5, 0},
      {kLatLong | kSensorTrueHeading, true, 0, 1.5707963267948966},
      {kFull, true, 13.5, 1.5707963267948966},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    FakeSource* source = nullptr;
    guard.sensors.sensors = {Sensor("S", c.capabilities, &source)};
    TLocationSensorGPSReceiver r(nullptr, 0);
    r.Connect();
    ASSERT_TRUE(source);
    source->Report(45.5, -122.6, gpstest::Utc(2026, 6, 15, 12), 30.5, 13.5, 90.0);
    double speed = -1, course = -1;
    EXPECT_EQ(r.GetCurrentSpeed(speed, course), c.valid);
    EXPECT_DOUBLE_EQ(speed, c.speed);
    EXPECT_NEAR(course, c.course, 1e-12);
  }
}

// A service that fails after starting is told once and the receiver
// disconnects.
TEST_F(LocationSensorFixture, FailingServiceIsToldOnce) {
  FakeSource* source = nullptr;
  guard.sensors.sensors = {Sensor("Chip", kFull, &source)};
  TLocationSensorGPSReceiver r(nullptr, 0);
  int forced = 0;
  QObject::connect(&r, &TGPSReceiver::ForcedDisconnection, [&](TGPSReceiver*) { ++forced; });
  r.Connect();
  ASSERT_TRUE(source);
  source->Fail(QGeoPositionInfoSource::AccessError);
  source->Fail(QGeoPositionInfoSource::AccessError);
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.Status() == GSNotConnected; }, 2000));
  QTest::qWait(20);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("Cannot connect to the location sensor \"Chip\".")));
  EXPECT_EQ(forced, 1);
}

// Qt's NMEA source fed with the test tool's drive gives the receiver the
// fixes the NMEA receiver reads from the same file.
TEST_F(LocationSensorFixture, SameFixesAsTheNmeaReceiverOnADriveFile) {
  QTemporaryDir dir;
  std::vector<QByteArray> seconds;
  ASSERT_NO_FATAL_FAILURE(SampleDriveSeconds(QStringLiteral(CORVANTA_GPSTOOL), dir.path(), seconds));
  const QString file = dir.filePath(QStringLiteral("drive.nmea"));

  std::vector<gpstest::Fix> expected;
  {
    TNMEAStandardGPSReceiver nmea;
    QObject::connect(&nmea, &TGPSReceiver::GeodeticPositionReceived,
                     [&](TGPSReceiver* s) { expected.push_back(gpstest::CurrentFix(*s)); });
    ASSERT_TRUE(nmea.LoadFromFile(file));
  }
  ASSERT_GT(expected.size(), 60u);

  FeedDevice device;
  LocationSensorInfo drive;
  drive.Name = QStringLiteral("NMEA drive");
  drive.Capabilities = kFull;
  sensorMakers()[drive.Name] = [&device](QObject* parent) {
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode, parent);
    source->setDevice(&device);
    return source;
  };
  guard.sensors.sensors = {drive};
  TLocationSensorGPSReceiver r(nullptr, 0);
  std::vector<gpstest::Fix> got;
  QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived,
                   [&](TGPSReceiver* s) { got.push_back(gpstest::CurrentFix(*s)); });
  r.Connect();
  ASSERT_EQ(r.Status(), GSPolling);
  for (const QByteArray& second : seconds) {
    device.Feed(second);
    QCoreApplication::processEvents();
  }
  QTest::qWait(50);
  ASSERT_GE(got.size(), expected.size()) << "reports: " << got.size();
  // Each fix the NMEA receiver raised, the sensor reported with the same
  // time, position, speed and heading.
  size_t k = 0;
  for (const gpstest::Fix& e : expected) {
    while (k < got.size() && got[k].utc < e.utc - 1e-9) ++k;
    ASSERT_LT(k, got.size()) << DateTimeToUtc(e.utc).toString(Qt::ISODateWithMs).toStdString();
    const gpstest::Fix& g = got[k];
    SCOPED_TRACE(DateTimeToUtc(e.utc).toString(Qt::ISODateWithMs).toStdString());
    EXPECT_NEAR(g.utc, e.utc, 1e-9);
    EXPECT_NEAR(g.latitude, e.latitude, 1e-9);
    EXPECT_NEAR(g.longitude, e.longitude, 1e-9);
    EXPECT_NEAR(g.speed, e.speed, 1e-3);
    EXPECT_NEAR(g.course, e.course, 1e-6);
    EXPECT_TRUE(g.valid);
  }
  r.Disconnect();
}

// Through the GPS view: the sensors follow the three fixed receiver types,
// the chosen one is connected, and its reports show on the Position page.
TEST_F(LocationSensorFixture, ChosenInTheGPSViewAndConnected) {
  FakeSource* beta = nullptr;
  guard.sensors.sensors = {Sensor("Beta", kFull, &beta), Sensor("Alpha", kFull)};
  bool logging = false;
  FakeTripRecorder recorder{logging};
  SetGPSTripRecorder(&recorder);
  ScopedVisibleMainWindow mainWindow;
  TGPSStatusForm* view = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  ASSERT_EQ(view->GPSReceiverType->count(), 5);
  EXPECT_EQ(view->GPSReceiverType->itemText(2), QStringLiteral("Garmin in Proprietary Mode"));
  EXPECT_EQ(view->GPSReceiverType->itemText(4), QStringLiteral("Beta"));
  view->GPSReceiverType->setCurrentIndex(4);
  emit view->GPSReceiverType->activated(4);
  EXPECT_FALSE(view->SerialPort->isEnabled());
  EXPECT_FALSE(view->DownloadTripsButton->isEnabled());
  view->ConnectButton->click();
  auto* sensor = dynamic_cast<TLocationSensorGPSReceiver*>(GPSReceiver());
  ASSERT_TRUE(sensor);
  EXPECT_EQ(sensor->SensorName(), QStringLiteral("Beta"));
  EXPECT_EQ(GPSConnection().GPSReceiverType, GT_InternalLocationSensor);
  EXPECT_EQ(GPSConnection().InternalLocationSensorIndex, 1);
  ASSERT_TRUE(beta);
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Polling Device"));
  beta->Report(45.5, -122.6, gpstest::Utc(2026, 6, 15, 12), 30, 10, 45);
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Tracking"));
  EXPECT_TRUE(view->LatitudeValue->text().startsWith(QStringLiteral("N 45°")))
      << qPrintable(view->LatitudeValue->text());
  // "Download Trips" does nothing with a receiver that keeps no track logs.
  DownloadGarminTrips();
  EXPECT_EQ(GPSReceiver(), sensor);
  EXPECT_EQ(GPSDownloadMode, 0);
  view->ConnectButton->click();
  EXPECT_FALSE(GPSConnected());
  delete TGPSStatusForm::Instance;
}

// A location service that is not running reports nothing and no error: the
// first report is awaited as long as the tolerated gap, then the receiver
// says so and disconnects. No limit set waits on; a report ends the wait.
TEST_F(LocationSensorFixture, SilentServiceTimesOutAfterTheToleratedGap) {
  const struct {
    const char* what;
    int tolerated;
    bool report;
    bool timesOut;
  } cases[] = {
      {"silent service", 1, false, true},
      {"no limit", 0, false, false},
      {"reports at once", 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink.asked.clear();
    FakeSource* source = nullptr;
    guard.sensors.sensors = {Sensor("Chip", kFull, &source)};
    TLocationSensorGPSReceiver r(nullptr, 0);
    r.SetToleratedInterruption(c.tolerated);
    int forced = 0;
    QObject::connect(&r, &TGPSReceiver::ForcedDisconnection, [&](TGPSReceiver*) { ++forced; });
    r.Connect();
    ASSERT_TRUE(source);
    ASSERT_EQ(r.Status(), GSPolling);
    if (c.report) source->Report(45.5, -122.6, gpstest::Utc(2026, 6, 15, 12));
    QTest::qWait(600);
    EXPECT_TRUE(sink.asked.empty()) << "not before the tolerated gap";
    if (c.timesOut)
      QTest::qWaitFor([&] { return r.Status() == GSNotConnected; }, 10000);
    else
      QTest::qWait(900);  // past the gap: nothing happens
    EXPECT_EQ(r.Status(), c.timesOut ? GSNotConnected : c.report ? GSTracking : GSPolling);
    EXPECT_EQ(forced, c.timesOut ? 1 : 0);
    ASSERT_EQ(sink.asked.size(), c.timesOut ? 1u : 0u);
    if (!c.timesOut) continue;
    EXPECT_EQ(sink.asked[0].text,
              QStringLiteral("Cannot connect to the location sensor \"Chip\".\nNo position came from the location "
                             "service in 1 seconds; it may not be running."));
  }
}

// Through the GPS view: connected to a sensor whose service never reports,
// the view leaves "Polling Device" once the tolerated gap has passed and the
// user is told why.
TEST_F(LocationSensorFixture, SilentServiceInTheGPSView) {
  FakeSource* chip = nullptr;
  guard.sensors.sensors = {Sensor("Chip", kFull, &chip)};
  bool logging = false;
  FakeTripRecorder recorder{logging};
  SetGPSTripRecorder(&recorder);
  ScopedVisibleMainWindow mainWindow;
  TGPSStatusForm* view = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  view->Interruption->setValue(2);
  ASSERT_EQ(view->GPSReceiverType->itemText(3), QStringLiteral("Chip"));
  view->GPSReceiverType->setCurrentIndex(3);
  emit view->GPSReceiverType->activated(3);
  view->ConnectButton->click();
  ASSERT_TRUE(chip);
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Polling Device"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.asked.empty(); }, 5000))
      << "the view still says " << qPrintable(view->StatusLabel->text());
  QTest::qWait(50);
  EXPECT_TRUE(sink.asked[0].text.contains(QLatin1String("No position came from the location service in 2 seconds")))
      << qPrintable(sink.asked[0].text);
  EXPECT_FALSE(GPSConnected());
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Not Connected"));
  delete TGPSStatusForm::Instance;
}
