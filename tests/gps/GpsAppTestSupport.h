#pragma once
// Fakes for the tests of the receiver events and the GPS view: a receiver
// whose fix, status and satellites the test sets, recorders for the sound
// player and the slots, and a fixture that puts the GPS state of the program
// back as it found it.
#include <QDateTime>
#include <QMetaMethod>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gps/GPSLiveTrack.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "gps/LocationSensorGPSReceiver.h"
#include "platform/MessageSink.h"
#include "tests/common/GPSTestHosts.h"

namespace gpsapp {

// The computer's location sensors as a test sets them (none unless given);
// a listing error is reported after the sensors given. A sensor's position
// source is made by the maker of its name (none: it cannot start).
class FakeLocationSensors : public LocationSensors {
 public:
  using Maker = std::function<QGeoPositionInfoSource*(QObject* parent)>;
  std::vector<LocationSensorInfo> sensors;
  QString error;
  const std::map<QString, Maker>* makers = nullptr;
  bool List(std::vector<LocationSensorInfo>& Sensors, QString& Error) const override {
    Sensors.insert(Sensors.end(), sensors.begin(), sensors.end());
    Error = error;
    return error.isEmpty();
  }
  QGeoPositionInfoSource* Create(const LocationSensorInfo& Sensor, QObject* Parent) const override {
    if (!makers) return nullptr;
    const auto it = makers->find(Sensor.Name);
    return it == makers->end() ? nullptr : it->second(Parent);
  }
};

struct FakeSatellite {
  int prn = 0;
  float azimuth = 0, elevation = 0;  // radians
  int snr = 0;
  bool summary = true, nav = false, eph = false, tracked = false, dgps = false;
};

class FakeReceiver : public TGPSReceiver {
 public:
  bool havePosition = true, haveSpeed = true, haveUtc = true, haveErrors = false;
  double latitude = 0.7941, longitude = -2.1398, altitude = 30, speed = 10, course = 1.0;
  double horizontal = 3, vertical = 5, spherical = 6;
  TDateTime utc = 0;
  FakeReceiver() { utc = UtcToDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc())); }
  std::vector<FakeSatellite> satellites;
  int connects = 0;
  int openedPort = 0;  // Connect reports this port (0: the chosen one)

  void SetState(TGPSStatus status) { SetStatus(status); }
  void SetImporting(bool on) { SetFlag(ImportingFlag, on); }
  void SetValid(bool on) { SetFlag(PositionValidFlag, on); }
  // One position event, as a decoder would fire it.
  void Fix() { emit GeodeticPositionReceived(this); }
  void Interrupt() { DoSignalInterrupted(); }
  void Silence() { DoSignalSilence(); }
  void Raw(const QByteArray& line) { AddRawDataLine(line); }
  // Whether anything listens to one of the receiver's events.
  template <class Signal>
  bool Listened(Signal signal) const {
    return isSignalConnected(QMetaMethod::fromSignal(signal));
  }

  void Connect() override {
    ++connects;
    if (openedPort) Port()->ComNumber = uint16_t(openedPort);
    SetStatus(GSPolling);
  }
  void Disconnect() override { SetStatus(GSNotConnected); }
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override {
    Latitude = latitude;
    Longitude = longitude;
    Altitude = altitude;
    return havePosition;
  }
  bool GetCurrentSpeed(double& Speed, double& Course) override {
    Speed = speed;
    Course = course;
    return haveSpeed;
  }
  bool GetCurrentUTC(TDateTime& UTC) override {
    UTC = utc;
    return haveUtc;
  }
  bool GetEstimatedPositionErrors(double& H, double& V, double& S) override {
    H = horizontal;
    V = vertical;
    S = spherical;
    return haveErrors;
  }
  int GetVisibleSatelliteCount() override { return int(satellites.size()); }
  bool GetVisibleSatelliteData(int i, int& prn, float& az, float& el, int& snr) override {
    if (i < 0 || i >= int(satellites.size())) return false;
    prn = satellites[size_t(i)].prn;
    az = satellites[size_t(i)].azimuth;
    el = satellites[size_t(i)].elevation;
    snr = satellites[size_t(i)].snr;
    return true;
  }
  bool GetChannelSummaryDataOfSatellite(int prn, bool& nav, bool& eph, bool& tracked, bool& dgps) override {
    for (const FakeSatellite& s : satellites)
      if (s.prn == prn && s.summary) {
        nav = s.nav;
        eph = s.eph;
        tracked = s.tracked;
        dgps = s.dgps;
        return true;
      }
    return false;
  }
};

// Trip-log recording as the events see it: logging is the test's flag; the
// fixes and the switch go where the test says (without a switch handler the
// flag just follows it).
class FakeTripRecorder : public IGPSTripRecorder {
 public:
  explicit FakeTripRecorder(bool& logging) : logging_(logging) {}
  std::function<void(TGPSReceiver& Receiver)> onFix;
  std::function<void(bool on)> onSetLogging;
  void UpdateGPSPosition(TGPSReceiver* Receiver) override {
    if (onFix && Receiver) onFix(*Receiver);
  }
  bool LoggingTrips() const override { return logging_; }
  void SetLoggingTrips(bool on) override {
    if (onSetLogging)
      onSetLogging(on);
    else
      logging_ = on;
  }

 private:
  bool& logging_;
};

class RecordingSounds : public IGPSSoundPlayer {
 public:
  std::vector<QString> played;
  int stops = 0;
  void Play(const QString& WaveFile) override { played.push_back(WaveFile); }
  void Stop() override { ++stops; }
};

// A message sink that runs a callback while the dialog is "open".
class ReentrantSink : public MessageSink {
 public:
  std::vector<MessageRequest> asked;
  std::function<void()> whileOpen;
  int ask(const MessageRequest& request) override {
    asked.push_back(request);
    if (whileOpen) {
      auto f = std::move(whileOpen);
      whileOpen = nullptr;
      f();
    }
    return mrOk;
  }
  void notify(const MessageRequest& request) override { asked.push_back(request); }
};

// Restores every GPS slot, the record and the receiver after a test.
class GpsStateGuard {
 public:
  // The machine's own location services never reach a test.
  FakeLocationSensors sensors;
  ScopedLocationSensors sensorsScope{&sensors};
  GpsStateGuard() {
    ResetGPSParameters();
    GPSConnection().SetToDefaults();
  }
  ~GpsStateGuard() {
    ResetGPSSession();
    SetGPSReceiverFactory(nullptr);
    SetGPSView(nullptr);
    SetGPSTripRecorder(nullptr);
    SetGPSSessionHost(nullptr);
    SetGPSReceiverEventHost(nullptr);
    SetIntersectionGeometry(nullptr);
    GPSLiveTrack() = TGPSLiveTrack();
    SetGPSSoundPlayer(nullptr);
    GPSReceiverEvents().StopLullTimer();
    GPSReceiverEvents().LullMillisecondsPerSecond = 1000;
    ResetGPSParameters();
  }
};

}  // namespace gpsapp
