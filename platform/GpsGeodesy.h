#pragma once
// WGS84 geodesy and GPS time helpers shared by every receiver and by the
// trip-log, network and analysis code. They need no receiver object: the
// receiver class derives from GpsGeodesy so that callers write
// TGPSReceiver::GetECRCoordinates(...) and so on.
//
// Angles are radians (north and east positive), lengths metres, date-times
// Delphi TDateTime values (days since 1899-12-30, the fraction the time of day).
#include <QString>
#include <QTimeZone>
#include <QtGlobal>
#include <optional>
#include "platform/Units.h"

// Earth-centred, earth-fixed point: x towards latitude 0 / longitude 0,
// y towards longitude 90° east, z towards the north pole.
struct TECRCoordinates {
  double x = 0;
  double y = 0;
  double z = 0;
};
static_assert(sizeof(TECRCoordinates) == 24);

// 1989-12-31 00:00, the origin of Garmin time stamps.
constexpr double GarminEpoch = 32873.0;

// 0 no download, 1 Garmin track-log download, 2 Garmin waypoint download.
// Set by the Garmin download starters, reset by every receiver's Disconnect.
extern int GPSDownloadMode;

// Two-argument arctangent that gives ±π/2 whenever X = 0 (+π/2 for 0/0).
double ArcTan2Safe(double Y, double X);

// A difference of longitudes taken the short way round, within [-π, π]: two
// fixes either side of the ±180° meridian are metres apart, not a world.
double WrapLongitudeRadians(double Radians);

// Where local time comes from: the offset of local time from UTC at a UTC
// moment. The default reads the system's zone at every call; tests and
// callers that need a fixed zone install another (not owned).
class LocalTimeRules {
 public:
  virtual ~LocalTimeRules() = default;
  // Seconds east of UTC at `utcMSecsSinceEpoch`; nullopt when no zone
  // information is available.
  virtual std::optional<int> offsetFromUtc(qint64 utcMSecsSinceEpoch) const = 0;
};

// The rules of one QTimeZone (historical and future transitions included).
class TimeZoneRules : public LocalTimeRules {
 public:
  explicit TimeZoneRules(const QTimeZone& zone) : zone_(zone) {}
  std::optional<int> offsetFromUtc(qint64 utcMSecsSinceEpoch) const override;
  // The offset at the moment and the first moment after it at which the
  // zone may change its offset (the next transition; the largest qint64
  // when the zone has none ahead). A zone that cannot list its transitions
  // gives the moment itself plus one.
  std::optional<int> offsetFromUtc(qint64 utcMSecsSinceEpoch, qint64& heldUntil) const;

 private:
  QTimeZone zone_;
};

const LocalTimeRules& localTimeRules();
void setLocalTimeRules(const LocalTimeRules* rules);  // nullptr: the system zone

class ScopedLocalTimeRules {
 public:
  explicit ScopedLocalTimeRules(const LocalTimeRules* rules);
  ~ScopedLocalTimeRules();
  ScopedLocalTimeRules(const ScopedLocalTimeRules&) = delete;
  ScopedLocalTimeRules& operator=(const ScopedLocalTimeRules&) = delete;

 private:
  const LocalTimeRules* previous_;
};

// Local times of many UTC moments (every point of an export): the system's
// zone is looked up once, when this is made, instead of at every conversion
// (each look-up checks the zone files). Every moment still gets the offset in
// force at it, daylight-saving changes within the run included: the offset
// found last serves the moments from the one it was found for up to the
// zone's next transition, so moments in time order ask the zone again only
// where its offset changes. Rules installed with setLocalTimeRules are used
// as they are.
class LocalTimeConverter {
 public:
  LocalTimeConverter();
  LocalTimeConverter(const LocalTimeConverter&) = delete;
  LocalTimeConverter& operator=(const LocalTimeConverter&) = delete;
  // As GpsGeodesy::GetLocalTimeFromUTC.
  bool GetLocalTimeFromUTC(double UTC, double& LocalTime) const;

 private:
  class SystemZone : public LocalTimeRules {
   public:
    explicit SystemZone(const QTimeZone& Zone) : rules_(Zone) {}
    std::optional<int> offsetFromUtc(qint64 utcMSecsSinceEpoch) const override;

   private:
    TimeZoneRules rules_;
    // The offset held from heldFrom_ up to (not including) heldUntil_.
    mutable qint64 heldFrom_ = 0, heldUntil_ = 0;
    mutable int offset_ = 0;
  };
  std::optional<SystemZone> system_;
  const LocalTimeRules* rules_ = nullptr;
};

class GpsGeodesy {
 public:
  // WGS84 ellipsoid.
  static constexpr double kSemiMajorAxisA = 6378137.0;
  static constexpr double kEllipticity = 0.00335281066474748072;        // flattening 1/298.257223563
  static constexpr double kFirstEccentricitySq = 0.006694379990141317;  // e²
  static constexpr double kAOneMinusESq = 6335439.327292820031;         // a(1 − e²)
  static constexpr double kOneMinusESq = 0.993305620009858683;          // 1 − e²
  static constexpr double kSemiMinorAxisB = 6356752.3142451794974;
  static constexpr double kESqA = 42697.672707179969162;    // e² · a
  static constexpr double kSecondESqB = 42841.31151331357;  // e′² · b

  static double GetWGS84SemiMajorAxisA() { return kSemiMajorAxisA; }
  static double GetWGS84Ellipticity() { return kEllipticity; }
  static double GetWGS84FirstEccentricitySq() { return kFirstEccentricitySq; }

  static void GetWGS84RadiiOfCurvatureMeters(double LatitudeRad, double& RadiusOfCurvatureInPrimeVertical,
                                             double& RadiusOfCurvatureInMeridian);
  static void GetECRCoordinates(double Latitude, double Longitude, double Altitude, TECRCoordinates& XYZ);
  static void GetLatLongAltCoordinates(const TECRCoordinates& XYZ, double& Latitude, double& Longitude,
                                       double& Altitude);

  // "N 45° 30.0000'": letter, whole degrees, minutes with four decimals.
  static QString AngleStr(double Angle, QChar PosChar, QChar NegChar);
  static void GetPositionStr(double Latitude, double Longitude, QString& LatitudeStr, QString& LongitudeStr);

  // UTC of a local date-time under localTimeRules(); 0 when the zone cannot
  // be read or the value is no date-time.
  static double GetUTCFromLocalTime(double DateTime);
  // Local time of a UTC date-time under the rules valid on that date; false
  // (LocalTime untouched) when the zone cannot be read or the value is no date-time.
  static bool GetLocalTimeFromUTC(double UTC, double& LocalTime);

  static bool GetDownloadingTracks() { return GPSDownloadMode == 1; }
};
