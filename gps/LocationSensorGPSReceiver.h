#pragma once
// The receiver that takes positions from a location service of the computer
// (Qt Positioning: a built-in GPS chip, a tethered phone, the desktop's
// location service) instead of a serial port. The user picks one of the
// usable sensors; its place in the sorted list is stored as the sensor
// index of the connection record.
//
// Reports pass no stale-time, clock or gap checks: a sensor's fix goes to
// the program as it comes. Positions are radians, altitude metres, speed
// metres per second and heading radians clockwise from true north, whatever
// the service reports.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "gps/GPSReceiver.h"

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class QTimer;

// Capability bits of a sensor.
enum : uint32_t {
  kSensorLatitude = 1,
  kSensorLongitude = 2,
  kSensorAltitude = 8,
  kSensorSpeed = 16,
  kSensorTrueHeading = 32,
};

// A location service as the receiver sees it.
struct LocationSensorInfo {
  QString Name;
  uint32_t Capabilities = 0;
  // The user or the system refused this program the sensor.
  bool Unauthorized = false;
};

// The location services of this computer. The program lists Qt
// Positioning's sources; tests plant a fake.
class LocationSensors {
 public:
  virtual ~LocationSensors() = default;
  // Every sensor found; false with the reason when listing failed part way
  // (the sensors found before stay in the list).
  virtual bool List(std::vector<LocationSensorInfo>& Sensors, QString& Error) const;
  // Makes a listed sensor's position source; nullptr when it cannot start.
  virtual QGeoPositionInfoSource* Create(const LocationSensorInfo& Sensor, QObject* Parent) const;
};
LocationSensors& locationSensors();
void setLocationSensors(const LocationSensors* sensors);  // not owned; nullptr: the system's
class ScopedLocationSensors {
 public:
  explicit ScopedLocationSensors(const LocationSensors* sensors) { setLocationSensors(sensors); }
  ~ScopedLocationSensors() { setLocationSensors(nullptr); }
  ScopedLocationSensors(const ScopedLocationSensors&) = delete;
  ScopedLocationSensors& operator=(const ScopedLocationSensors&) = delete;
};

class TLocationSensorGPSReceiver : public TGPSReceiver {
  Q_OBJECT
 public:
  TLocationSensorGPSReceiver(QObject* owner, int Index);
  ~TLocationSensorGPSReceiver() override;

  static bool IsLatLongSensor(const LocationSensorInfo& Sensor);
  static bool IsLatLongSpeedSensor(const LocationSensorInfo& Sensor);
  static bool IsLatLongSpeedHeadingSensor(const LocationSensorInfo& Sensor);
  // 0 latitude, longitude, speed and heading; 1 without heading; 2 latitude
  // and longitude only; 3 otherwise.
  static int CapabilityRank(const LocationSensorInfo& Sensor);
  // The usable sensors, most capable first, those of equal rank by name (so
  // that a stored index names the same sensor next time). A listing failure
  // is shown and what was found before it is kept.
  static std::vector<LocationSensorInfo> GetLocationSensorList();
  static QStringList GetLocationSensorStringList();

  void Connect() override;
  void Disconnect() override;
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override;
  bool GetCurrentSpeed(double& Speed, double& Course) override;
  bool GetCurrentUTC(TDateTime& UTC) override;
  void GetCurrentSystemTime(TSystemTime& SystemTime) override;

  int SensorIndex() const { return MyLocationSensorIndex; }
  // The sensor in use; empty when none.
  QString SensorName() const { return MySensor.Name; }

  // A report of the sensor (on the main thread).
  void ReportPosition(const QGeoPositionInfo& Info);

 private:
  void sourceFailed(const QString& reason);
  void firstReportOverdue();
  QGeoPositionInfoSource* MyLocationSensor = nullptr;
  // Runs from the sensor's start to its first report: a location service
  // that is not running reports nothing and no error either.
  QTimer* firstReportTimer_ = nullptr;
  LocationSensorInfo MySensor;
  int32_t MyLocationSensorIndex = 0;
  TDateTime CurrentUTC = 0;
  double CurrentLatitude = 0;
  double CurrentLongitude = 0;
  double CurrentAltitude = 0;
  double CurrentSpeed = 0;
  double CurrentHeading = 0;
  bool failureShown_ = false;
};

inline const QString kNoLocationSensorText = QStringLiteral(
    "Cannot connect to a suitable location sensor.\nNo authorized location sensor found with providing geodetic "
    "latitude and longitude with sufficient accuracy.");
