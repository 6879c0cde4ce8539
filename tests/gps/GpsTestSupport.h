#pragma once
// Small helpers of the GPS tests: sentences with their checksums, a fake
// computer clock and a recorder of receiver events.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <vector>

#include "gps/GPSReceiver.h"

namespace gpstest {

// "$<body>*HH\r\n" with the checksum of body.
inline QByteArray Sentence(const QByteArray& body, bool lowerHex = false) {
  unsigned x = 0;
  for (char c : body) x ^= uint8_t(c);
  QByteArray hex = QByteArray::number(x, 16).rightJustified(2, '0');
  hex = lowerHex ? hex.toLower() : hex.toUpper();
  return "$" + body + "*" + hex + "\r\n";
}

inline QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// The computer's clock, fixed until moved; records attempts to set it.
class FakeClock : public SystemClock {
 public:
  QDateTime now = Utc(2026, 6, 5, 12, 0, 0);
  bool allowSet = true;
  std::vector<QDateTime> setTo;
  QDateTime CurrentUtc() const override { return now; }
  bool SetUtc(const QDateTime& utc, QString& error) override {
    setTo.push_back(utc);
    if (allowSet) {
      now = utc;
      return true;
    }
    error = QStringLiteral("Operation not permitted");
    return false;
  }
};

// One position event as the application would see it.
struct Fix {
  double latitude = 0, longitude = 0, altitude = 0, speed = 0, course = 0;
  TDateTime utc = 0;
  bool valid = false;
  TGPSStatus status = GSNotConnected;
  bool operator==(const Fix&) const = default;
};

inline Fix CurrentFix(TGPSReceiver& r) {
  Fix f;
  f.valid = r.GetCurrentPosition(f.latitude, f.longitude, f.altitude);
  r.GetCurrentSpeed(f.speed, f.course);
  TSystemTime t;
  r.GetCurrentSystemTime(t);
  TrySystemTimeToDateTime(t, f.utc);
  f.status = r.Status();
  return f;
}

// Records every position event and counts the others.
struct EventLog {
  std::vector<Fix> fixes;
  int interrupted = 0, silence = 0, satellites = 0, channels = 0, raw = 0;
  void Attach(TGPSReceiver& r) {
    QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived,
                     [this](TGPSReceiver* s) { fixes.push_back(CurrentFix(*s)); });
    QObject::connect(&r, &TGPSReceiver::SignalInterrupted, [this](TGPSReceiver*) { ++interrupted; });
    QObject::connect(&r, &TGPSReceiver::SignalSilence, [this](TGPSReceiver*) { ++silence; });
    QObject::connect(&r, &TGPSReceiver::VisibleSatellitesReceived, [this](TGPSReceiver*) { ++satellites; });
    QObject::connect(&r, &TGPSReceiver::ChannelSummaryReceived, [this](TGPSReceiver*) { ++channels; });
    QObject::connect(&r, &TGPSReceiver::RawDataUpdated, [this](TGPSReceiver*) { ++raw; });
  }
};

constexpr double kDeg = 3.14159265358979323846 / 180.0;

}  // namespace gpstest
