#include "tests/tools/GpsDrive.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "gps/NMEAStandardGPSReceiver.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/OffsetReferences.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"

namespace {

constexpr double kDriveRadiansPerDegree = M_PI / 180.0;
constexpr double kFoot = 0.3048;
constexpr double kMph = 0.44704;

// When the right-bound through movement may go: the green's start and length
// as percent of the local cycle of length cycle seconds.
struct GreenWindow {
  double cycle = 0, begin = 0, length = 100;
  // The first moment >= t (seconds from cycle zero) with green.
  double NextGreen(double t) const {
    if (length >= 100 || cycle <= 0) return t;
    const double p = std::fmod(std::fmod(t, cycle) + cycle, cycle) / cycle * 100.0;
    const double into = std::fmod(p - begin + 200.0, 100.0);
    if (into < length) return t;
    return t + (100.0 - into) / 100.0 * cycle;
  }
};

GreenWindow ThroughGreen(const TDiagramRoute& route, const IntersectionLink& node, int plan) {
  GreenWindow w;
  const TIntersectionParameters& p = *node.IntersectionParameters;
  if (plan < 0 || plan >= int(p.TimingPlan.size())) return w;
  const TIntersectTimingPlanRecord& timing = p.TimingPlan[size_t(plan)];
  const double network = DocumentContext::instance().NetworkTimingPlan[size_t(plan)].CycleLength;
  const ArterialRecord& arterial = route.ArterialParameters;
  double start = 0, yellow = 0;
  if (!GetMovementOffset(arterial, p.Static, timing, network, 0, DIRight, Through, start) ||
      !GetMovementOffset(arterial, p.Static, timing, network, 2, DIRight, Through, yellow))
    return w;
  w.cycle = GetLocalCycleLength(arterial, p.Static, timing, network);
  w.begin = BeginThroughOffset(arterial, p.Static, timing, network, DIRight, true);
  w.length = std::fmod(yellow - start + 100.0, 100.0);
  if (w.length <= 0) w.length = 100;
  return w;
}

// Piece of the drive: from t0 to t1 at x0 + speed * (t - t0) feet.
struct Leg {
  double t0, t1, x0, speed;
};

QByteArray Coordinate(double degrees, int degreeDigits, char positive, char negative) {
  const char hemisphere = degrees < 0 ? negative : positive;
  degrees = std::fabs(degrees);
  int whole = int(degrees);
  double minutes = (degrees - whole) * 60.0;
  // Printed to five decimals: a value that rounds to 60 carries into the degrees.
  if (minutes >= 59.999995) {
    minutes = 0;
    ++whole;
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%0*d%08.5f,%c", degreeDigits, whole, minutes, hemisphere);
  return buffer;
}

QByteArray WithChecksum(const QByteArray& body) {
  unsigned x = 0;
  for (char c : body) x ^= uint8_t(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
  return "$" + body + tail;
}

}  // namespace

namespace {

// When a drive at the stop-th intersection of its way (from 0) at t moves
// off: at once on green, else at the green after the driver's reaction.
double MoveOff(const TDiagramRoute& route, const IntersectionLink& node, int plan, double t, size_t stop,
               const DriveOptions& options) {
  const double go = ThroughGreen(route, node, plan).NextGreen(t);
  if (go <= t || options.reactionSeconds.empty()) return go;
  return go + std::max(0.0, options.reactionSeconds[std::min(stop, options.reactionSeconds.size() - 1)]);
}

}  // namespace

std::vector<DrivePoint> SimulateDrive(const TDiagramRoute& route, int plan, const DriveOptions& options,
                                      QString* error) {
  std::vector<DrivePoint> points;
  const IntersectionLink* first = route.FirstIntersect[0];
  if (!first || !first->NextIntersect[0]) {
    if (error) *error = QStringLiteral("The artery has fewer than two intersections.");
    return points;
  }
  // Stand at the first intersection until its green, then drive on.
  std::vector<Leg> legs;
  double t = MoveOff(route, *first, plan, double(options.leadSeconds), 0, options);
  legs.push_back({0, t, 0, 0});
  double x = 0;
  size_t link = 0;
  for (const IntersectionLink* node = first; node->NextIntersect[0]; node = node->NextIntersect[0], ++link) {
    const IntersectionLink* next = node->NextIntersect[0];
    const double feet = std::max(0.0, double(next->IntersectionParameters->Static.IntersectionWide.Distance));
    const double seconds = DownstreamLinkTravelTimeSeconds(&route, node, 0, scDesignSpeed);
    double speed = seconds > 0 && feet > 0 ? feet / seconds : 30 * kMph / kFoot;  // feet per second
    if (!options.speedShares.empty()) {
      const double share = options.speedShares[std::min(link, options.speedShares.size() - 1)];
      if (share > 0) speed *= share;
    }
    const double arrive = t + feet / speed;
    if (options.stopLineFeet > 0 && next->NextIntersect[0]) {
      // Up to the stop line, a wait there when the light is not green, then on.
      const double line = std::max(0.0, feet - options.stopLineFeet);
      const double atLine = t + line / speed;
      const double go = MoveOff(route, *next, plan, atLine, link + 1, options);
      legs.push_back({t, atLine, x, speed});
      if (go > atLine) legs.push_back({atLine, go, x + line, 0});
      legs.push_back({go, go + (feet - line) / speed, x + line, speed});
      x += feet;
      t = go + (feet - line) / speed;
      continue;
    }
    legs.push_back({t, arrive, x, speed});
    x += feet;
    t = arrive;
    if (next->NextIntersect[0]) {
      const double go = MoveOff(route, *next, plan, t, link + 1, options);
      if (go > t) legs.push_back({t, go, x, 0});
      t = go;
    } else {
      legs.push_back({t, t + 10, x, speed});  // on past the last intersection
      t += 10;
    }
  }

  double n = 0, m = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(options.latitude * kDriveRadiansPerDegree, n, m);
  const double parallelRadius = n * std::cos(options.latitude * kDriveRadiansPerDegree);
  size_t leg = 0;
  for (int s = 0; s <= int(std::floor(t)); ++s) {
    while (leg + 1 < legs.size() && s >= legs[leg].t1) ++leg;
    const Leg& l = legs[leg];
    const double feet = l.x0 + l.speed * std::clamp(double(s) - l.t0, 0.0, l.t1 - l.t0);
    DrivePoint p;
    p.utc = options.start.addSecs(s);
    p.latitude = options.latitude * kDriveRadiansPerDegree;
    p.longitude = options.longitude * kDriveRadiansPerDegree + feet * kFoot / parallelRadius;
    p.speed = double(s) < l.t1 ? l.speed * kFoot : 0;
    p.heading = 90 * kDriveRadiansPerDegree;
    points.push_back(p);
  }
  return points;
}

QByteArray DriveSentences(const std::vector<DrivePoint>& points) {
  QByteArray out;
  out.reserve(qsizetype(points.size()) * 400);
  for (const DrivePoint& p : points) {
    const QDateTime t = p.utc.toUTC();
    const QByteArray time = t.toString(QStringLiteral("HHmmss.zzz")).left(9).toLatin1();
    const QByteArray date = t.toString(QStringLiteral("ddMMyy")).toLatin1();
    const QByteArray lat = Coordinate(p.latitude / kDriveRadiansPerDegree, 2, 'N', 'S');
    const QByteArray lon = Coordinate(p.longitude / kDriveRadiansPerDegree, 3, 'E', 'W');
    char motion[64];
    std::snprintf(motion, sizeof motion, "%.3f,%.1f", p.speed / (1852.0 / 3600.0),
                  std::fmod(p.heading / kDriveRadiansPerDegree + 360.0, 360.0));
    out += WithChecksum("GPGGA," + time + "," + lat + "," + lon + ",1,08,0.9,30.0,M,-19.0,M,,");
    out += WithChecksum("GPRMC," + time + ",A," + lat + "," + lon + "," + motion + "," + date + ",,,A");
    out += WithChecksum("GPGSA,A,3,02,05,09,12,15,18,21,25,,,,,1.8,0.9,1.5");
    out += WithChecksum("GPGSV,2,1,08,02,45,030,42,05,30,080,40,09,15,130,35,12,60,180,44");
    out += WithChecksum("GPGSV,2,2,08,15,20,230,38,18,70,280,45,21,10,320,30,25,35,350,39");
  }
  return out;
}

namespace {

class FixCollector : public TNMEAStandardGPSReceiver {
 public:
  std::vector<DecodedFix>* fixes = nullptr;

 protected:
  void DoGeodeticPosition() override {
    TNMEAStandardGPSReceiver::DoGeodeticPosition();
    if (!PositionIsValid()) return;
    DecodedFix f;
    double alt = 0, course = 0;
    GetCurrentPosition(f.latitude, f.longitude, alt);
    GetCurrentSpeed(f.speed, course);
    f.latitude /= kDriveRadiansPerDegree;
    f.longitude /= kDriveRadiansPerDegree;
    f.heading = course / kDriveRadiansPerDegree;
    TSystemTime st;
    GetCurrentSystemTime(st);
    TDateTime utc = 0;
    if (TrySystemTimeToDateTime(st, utc)) f.utc = DateTimeToUtc(utc);
    f.satellites = GetSatellitesInUse();
    f.quality = GetFixQuality();
    fixes->push_back(f);
  }
};

}  // namespace

bool DecodeNmea(QIODevice& device, std::vector<DecodedFix>& fixes) {
  FixCollector r;
  r.fixes = &fixes;
  return r.LoadFromDevice(device);
}

namespace {

// Replays the text and calls onFix(fix, utc) for each position event with a
// valid position, speed and time, as the trip-log recording takes them; the
// fix's own time is left for onFix to set from utc.
template <class OnFix>
bool replayRecordedFixes(QIODevice& device, TNMEAStatistics* statistics, OnFix&& onFix) {
  TNMEAStandardGPSReceiver r;
  QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [&onFix](TGPSReceiver* s) {
    auto& g = *static_cast<TNMEAStandardGPSReceiver*>(s);
    DecodedFix f;
    double alt = 0, course = 0;
    TDateTime utc = 0;
    if (!g.GetCurrentPosition(f.latitude, f.longitude, alt) || !g.GetCurrentSpeed(f.speed, course) ||
        !g.GetCurrentUTC(utc))
      return;
    f.latitude /= kDriveRadiansPerDegree;
    f.longitude /= kDriveRadiansPerDegree;
    f.heading = course / kDriveRadiansPerDegree;
    f.satellites = g.GetSatellitesInUse();
    f.quality = g.GetFixQuality();
    onFix(f, utc);
  });
  const bool ok = r.LoadFromDevice(device);
  if (statistics) *statistics = r.Statistics();
  return ok;
}

}  // namespace

bool RecordedNmeaFixes(QIODevice& device, std::vector<DecodedFix>& fixes, TNMEAStatistics* statistics) {
  return replayRecordedFixes(device, statistics, [&fixes](DecodedFix& f, TDateTime utc) {
    f.utc = DateTimeToUtc(utc);
    fixes.push_back(f);
  });
}

namespace {

char* digits(char* p, int value, int width) {
  for (int k = width - 1; k >= 0; --k, value /= 10) p[k] = char('0' + value % 10);
  return p + width;
}

// "%.Nf" as printf writes it in the C locale: to_chars with a precision
// rounds the exact binary value as printf does.
char* fixed(char* p, char* end, double v, int precision) {
  if (!std::isfinite(v)) return p + std::snprintf(p, size_t(end - p), "%.*f", precision, v);
  return std::to_chars(p, end, v, std::chars_format::fixed, precision).ptr;
}

char* integer(char* p, char* end, int v) { return std::to_chars(p, end, v).ptr; }

// The line of a fix at ms milliseconds after 1970 UTC (-1: none); utc()
// gives the same time as a QDateTime, asked for only outside 1970 to 9999.
template <class Utc>
void appendLine(std::string& out, int64_t ms, Utc&& utc, const DecodedFix& f) {
  // A fix line is at most 4 * 330 digits of doubles in theory; ordinary ones are short.
  char buffer[1536];
  char* const end = buffer + sizeof buffer;
  char* p = buffer;
  int year = 0, month = 0, day = 0;
  if (ms >= 0) CivilFromDays(ms / 86400000, year, month, day);
  if (ms >= 0 && year <= 9999) {
    const int64_t inDay = ms % 86400000;
    p = digits(p, year, 4);
    *p++ = '-';
    p = digits(p, month, 2);
    *p++ = '-';
    p = digits(p, day, 2);
    *p++ = 'T';
    p = digits(p, int(inDay / 3600000), 2);
    *p++ = ':';
    p = digits(p, int(inDay / 60000 % 60), 2);
    *p++ = ':';
    p = digits(p, int(inDay / 1000 % 60), 2);
    *p++ = '.';
    p = digits(p, int(inDay % 1000), 3);
    *p++ = 'Z';
  } else {  // before 1970 or past 9999: as Qt writes it
    const QByteArray text = utc().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toLatin1();
    out.append(text.constData(), size_t(text.size()));
  }
  *p++ = ',';
  p = fixed(p, end, f.latitude, 7);
  *p++ = ',';
  p = fixed(p, end, f.longitude, 7);
  *p++ = ',';
  p = fixed(p, end, f.speed, 3);
  *p++ = ',';
  p = fixed(p, end, f.heading, 2);
  *p++ = ',';
  p = integer(p, end, f.satellites);
  *p++ = ',';
  p = integer(p, end, f.quality);
  *p++ = '\n';
  out.append(buffer, size_t(p - buffer));
}

}  // namespace

void AppendFixLine(std::string& out, const DecodedFix& f) {
  appendLine(
      out, f.utc.isValid() ? f.utc.toMSecsSinceEpoch() : -1, [&f] { return f.utc; }, f);
}

bool WriteRecordedNmeaFixes(QIODevice& device, std::FILE* out, size_t& count, TNMEAStatistics* statistics) {
  std::string text;
  count = 0;
  const bool ok = replayRecordedFixes(device, statistics, [&](const DecodedFix& f, TDateTime utc) {
    // The milliseconds DateTimeToUtc gives, without a QDateTime for each fix.
    const int64_t ms = std::llround((utc - 25569.0) * kMSecsPerDay);
    appendLine(
        text, ms, [utc] { return DateTimeToUtc(utc); }, f);
    ++count;
  });
  // Nothing is written from a device that could not be read.
  if (ok) std::fwrite(text.data(), 1, text.size(), out);
  return ok;
}

QByteArray FormatFix(const DecodedFix& f) {
  std::string line;
  AppendFixLine(line, f);
  line.pop_back();
  return QByteArray(line.data(), qsizetype(line.size()));
}
