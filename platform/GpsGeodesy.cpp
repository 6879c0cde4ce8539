#include "platform/GpsGeodesy.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <limits>

#include "platform/Delphi.h"
#include "platform/Units.h"

int GPSDownloadMode = 0;

namespace {

using G = GpsGeodesy;

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnixEpoch = 25569.0;          // 1970-01-01 as a date-time
constexpr double kFirstDate = -693593.0;        // 0001-01-01
constexpr double kEndDate = 2958466.0;          // 10000-01-01
constexpr double kFiveMinutes = 0.00347222222;  // convergence limit of local → UTC, days
constexpr double kOneSecond = 1.0 / kSecondsPerDay;
constexpr int kMaxRounds = 16;

// A negative date-time counts its time of day forwards from the (earlier)
// day: -1.25 is 1899-12-29 06:00. Arithmetic needs a continuous day count.
double toContinuousDays(double dateTime) {
  if (dateTime >= 0) return dateTime;
  const double day = std::trunc(dateTime);
  return day - (dateTime - day);
}

double fromContinuousDays(double days) {
  if (days >= 0) return days;
  const double day = std::floor(days);
  const double fraction = days - day;
  return fraction == 0 ? day : day - fraction;
}

bool inDateRange(double days) { return days >= kFirstDate && days < kEndDate; }

// Local time (continuous days) of the UTC moment `utc` under rules, or nothing.
std::optional<double> localOf(double utc, const LocalTimeRules& rules) {
  if (!inDateRange(utc)) return std::nullopt;
  const auto ms = static_cast<qint64>(std::llround((utc - kUnixEpoch) * 86400000.0));
  const std::optional<int> offset = rules.offsetFromUtc(ms);
  if (!offset) return std::nullopt;
  return utc + *offset / 86400.0;
}

std::optional<double> localOf(double utc) { return localOf(utc, localTimeRules()); }

bool localTimeFromUTC(double UTC, double& LocalTime, const LocalTimeRules& rules) {
  if (!std::isfinite(UTC)) return false;
  const std::optional<double> local = localOf(toContinuousDays(UTC), rules);
  if (!local) return false;
  LocalTime = fromContinuousDays(*local);
  return true;
}

class SystemZoneRules : public LocalTimeRules {
 public:
  std::optional<int> offsetFromUtc(qint64 utcMSecsSinceEpoch) const override {
    return TimeZoneRules(QTimeZone::systemTimeZone()).offsetFromUtc(utcMSecsSinceEpoch);
  }
};

const LocalTimeRules* installedRules = nullptr;

}  // namespace

std::optional<int> TimeZoneRules::offsetFromUtc(qint64 utcMSecsSinceEpoch) const {
  if (!zone_.isValid()) return std::nullopt;
  return zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMSecsSinceEpoch, Qt::UTC));
}

std::optional<int> TimeZoneRules::offsetFromUtc(qint64 utcMSecsSinceEpoch, qint64& heldUntil) const {
  heldUntil = utcMSecsSinceEpoch + 1;
  if (!zone_.isValid()) return std::nullopt;
  const QDateTime moment = QDateTime::fromMSecsSinceEpoch(utcMSecsSinceEpoch, Qt::UTC);
  const int offset = zone_.offsetFromUtc(moment);
  if (zone_.hasTransitions()) {
    const QTimeZone::OffsetData next = zone_.nextTransition(moment);
    if (!next.atUtc.isValid())
      heldUntil = std::numeric_limits<qint64>::max();  // no change ahead
    else if (const qint64 at = next.atUtc.toMSecsSinceEpoch(); at > utcMSecsSinceEpoch)
      heldUntil = at;
  }
  return offset;
}

const LocalTimeRules& localTimeRules() {
  static const SystemZoneRules systemRules;
  return installedRules ? *installedRules : systemRules;
}

void setLocalTimeRules(const LocalTimeRules* rules) { installedRules = rules; }

ScopedLocalTimeRules::ScopedLocalTimeRules(const LocalTimeRules* rules) : previous_(installedRules) {
  installedRules = rules;
}

ScopedLocalTimeRules::~ScopedLocalTimeRules() { installedRules = previous_; }

double ArcTan2Safe(double Y, double X) {
  if (X == 0) return Y >= 0 ? kPi / 2 : -kPi / 2;
  return std::atan2(Y, X);
}

double WrapLongitudeRadians(double Radians) {
  // remainder, not stepping by 2π: a huge value ends at once.
  return std::isfinite(Radians) ? std::remainder(Radians, 2 * kPi) : Radians;
}

void GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(double LatitudeRad, double& RadiusOfCurvatureInPrimeVertical,
                                                double& RadiusOfCurvatureInMeridian) {
  const double s = std::sin(LatitudeRad);
  const double w = 1 - kFirstEccentricitySq * s * s;
  const double rootW = std::sqrt(w);
  RadiusOfCurvatureInPrimeVertical = kSemiMajorAxisA / rootW;
  RadiusOfCurvatureInMeridian = kAOneMinusESq / (w * rootW);
}

void GpsGeodesy::GetECRCoordinates(double Latitude, double Longitude, double Altitude, TECRCoordinates& XYZ) {
  const double sinLat = std::sin(Latitude);
  const double cosLat = std::cos(Latitude);
  const double w = 1 - kFirstEccentricitySq * sinLat * sinLat;
  const double n = w <= 0 ? kSemiMajorAxisA : kSemiMajorAxisA / std::sqrt(w);
  XYZ.x = (n + Altitude) * cosLat * std::cos(Longitude);
  XYZ.y = (n + Altitude) * cosLat * std::sin(Longitude);
  XYZ.z = (n * kOneMinusESq + Altitude) * sinLat;
}

// Bowring's closed form. The two-argument arctangents keep the quadrant on
// the polar axis (p = 0), where the one-argument form divides by zero and
// turns the north pole into the south pole; the height uses the form that
// stays exact where cos φ vanishes (p / cos φ − N gives −N at a pole).
void GpsGeodesy::GetLatLongAltCoordinates(const TECRCoordinates& XYZ, double& Latitude, double& Longitude,
                                          double& Altitude) {
  const double p = std::hypot(XYZ.x, XYZ.y);
  const double theta = std::atan2(XYZ.z * kSemiMajorAxisA, p * kSemiMinorAxisB);
  const double sinTheta = std::sin(theta);
  const double cosTheta = std::cos(theta);
  const double numerator = XYZ.z + kSecondESqB * sinTheta * sinTheta * sinTheta;
  // Only points within ~43 km of the centre make this negative; latitude
  // stays within ±90° there too.
  const double denominator = std::max(0.0, p - kESqA * cosTheta * cosTheta * cosTheta);
  Latitude = std::atan2(numerator, denominator);
  Longitude = ArcTan2Safe(XYZ.y, XYZ.x);
  const double sinLat = std::sin(Latitude);
  Altitude =
      p * std::cos(Latitude) + XYZ.z * sinLat - kSemiMajorAxisA * std::sqrt(1 - kFirstEccentricitySq * sinLat * sinLat);
}

QString GpsGeodesy::AngleStr(double Angle, QChar PosChar, QChar NegChar) {
  const double degrees = std::fabs(Angle) * 180 / kPi;
  const double whole = std::trunc(degrees);
  // No carry: a hair below a whole degree shows 60.0000 minutes.
  const double minutes = (degrees - whole) * 60;
  // Only the separators of the locale are used: the whole set (month and
  // day names, currency) costs more than the text itself, and lists format
  // hundreds of thousands of angles.
  const QLocale locale;
  FormatSettings separators;
  if (!locale.decimalPoint().isEmpty()) separators.DecimalSeparator = locale.decimalPoint().at(0);
  if (!locale.groupSeparator().isEmpty()) separators.ThousandSeparator = locale.groupSeparator().at(0);
  return Format(QStringLiteral("%s %.0f\u00B0 %7.4f'"), {Angle < 0 ? NegChar : PosChar, whole, minutes}, separators);
}

void GpsGeodesy::GetPositionStr(double Latitude, double Longitude, QString& LatitudeStr, QString& LongitudeStr) {
  LatitudeStr = AngleStr(Latitude, QLatin1Char('N'), QLatin1Char('S'));
  LongitudeStr = AngleStr(Longitude, QLatin1Char('E'), QLatin1Char('W'));
}

// Solves "UTC t whose local time is the input" by repeated correction. It
// converges in two rounds away from a change of offset; a residual under
// five minutes is left unapplied. A local time inside a spring-forward gap
// has no solution and makes the corrections alternate (+1 h, −1 h, ...)
// for ever: that is detected, and the gap time is read with the offset
// in force before the change (02:30 in a 02:00 → 03:00 gap becomes the
// moment shown as 03:30).
double GpsGeodesy::GetUTCFromLocalTime(double DateTime) {
  if (!std::isfinite(DateTime)) return 0;
  const double input = toContinuousDays(DateTime);
  if (!localOf(input)) return 0;
  double t = input;
  double d = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    const double previous = d;
    t += d;
    if (const std::optional<double> local = localOf(t)) d = input - *local;
    if (d == previous || std::fabs(d) < kFiveMinutes) break;
    if (previous * d < 0 && std::fabs(std::fabs(d) - std::fabs(previous)) < kOneSecond) {
      const double earlier = std::min(t, t - previous);
      const std::optional<double> local = localOf(earlier);
      if (!local) break;
      return fromContinuousDays(input - (*local - earlier));
    }
  }
  return fromContinuousDays(t);
}

bool GpsGeodesy::GetLocalTimeFromUTC(double UTC, double& LocalTime) {
  return localTimeFromUTC(UTC, LocalTime, localTimeRules());
}

LocalTimeConverter::LocalTimeConverter() {
  if (installedRules)
    rules_ = installedRules;
  else
    rules_ = &system_.emplace(QTimeZone::systemTimeZone());
}

std::optional<int> LocalTimeConverter::SystemZone::offsetFromUtc(qint64 utcMSecsSinceEpoch) const {
  if (utcMSecsSinceEpoch >= heldFrom_ && utcMSecsSinceEpoch < heldUntil_) return offset_;
  qint64 until = 0;
  const std::optional<int> offset = rules_.offsetFromUtc(utcMSecsSinceEpoch, until);
  if (!offset) return offset;
  heldFrom_ = utcMSecsSinceEpoch;
  heldUntil_ = until;
  offset_ = *offset;
  return offset;
}

bool LocalTimeConverter::GetLocalTimeFromUTC(double UTC, double& LocalTime) const {
  return localTimeFromUTC(UTC, LocalTime, *rules_);
}
