/*
 * Checks conversion between geodetic and earth-centred coordinates, degree-and-minute texts, and
 * conversion between UTC and local date-times held as day counts. Expected values come from the
 * ellipsoid's formulas, from calendar arithmetic and from Qt's zones, not from the code under
 * test. A test that needs particular zone rules installs them with ScopedLocalTimeRules, and the
 * conversions ask those rules for offsets until the scope ends. The converter tests switch the
 * system zone first and then build a LocalTimeConverter, because it takes the zone when it is
 * made.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/GpsGeodesy.h"
#include "tests/model/LocalTimeZones.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// WGS84 defining parameters; everything else is derived here by hand.
constexpr double kA = 6378137.0;
constexpr double kF = 1 / 298.257223563;
// With flattening f, the squared eccentricity is f(2 - f) and the semi-minor axis is a(1 - f).
const double kE2 = kF * (2 - kF);
const double kB = kA * (1 - kF);

double rad(double degrees) { return degrees * kPi / 180; }

// Delphi date-time of a calendar moment, worked out from the calendar alone.
double dt(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  // Day 0 is 1899-12-30 and the fraction is the time of day, so noon on 2024-01-01 is 45292.5.
  return QDate(1899, 12, 30).daysTo(QDate(y, m, d)) + (h * 3600 + mi * 60 + s) / 86400.0;
}

constexpr double kMs = 1.0 / 86400000.0;  // one millisecond in days

// Serves failure messages only. It splits a day count into date and time: 45292.5 reads 2024-01-01
// 12:00:00.000.
QString dtText(double v) {
  const double days = std::floor(v);
  const qint64 ms = std::llround((v - days) * 86400000.0);
  return QDate(1899, 12, 30).addDays(qint64(days)).toString(Qt::ISODate) + QLatin1Char(' ') +
         QTime::fromMSecsSinceStartOfDay(int(ms % 86400000)).toString(QStringLiteral("HH:mm:ss.zzz"));
}

}  // namespace

TEST(GpsGeodesy, ConstantsAgreeWithTheDefiningParameters) {
  // The tolerances follow the size of the values: doubles near 6.4 million are about 1e-9 apart,
  // so 1e-8 leaves room for a few rounding steps, whereas the small ratios are held much tighter.
  EXPECT_EQ(GpsGeodesy::GetWGS84SemiMajorAxisA(), kA);
  EXPECT_NEAR(GpsGeodesy::GetWGS84Ellipticity(), kF, 1e-18);
  EXPECT_NEAR(GpsGeodesy::GetWGS84FirstEccentricitySq(), kE2, 1e-17);
  EXPECT_NEAR(GpsGeodesy::kOneMinusESq, 1 - kE2, 1e-15);
  EXPECT_NEAR(GpsGeodesy::kAOneMinusESq, kA * (1 - kE2), 1e-8);
  EXPECT_NEAR(GpsGeodesy::kSemiMinorAxisB, kB, 1e-8);
  EXPECT_NEAR(GpsGeodesy::kESqA, kE2 * kA, 1e-9);
  EXPECT_NEAR(GpsGeodesy::kSecondESqB, kE2 / (1 - kE2) * kB, 1e-9);
  EXPECT_EQ(GarminEpoch, dt(1989, 12, 31));
}

TEST(GpsGeodesy, RadiiOfCurvature) {
  struct Case {
    double latDeg;
    double n;
    double m;
  };
  // This is 1 - e² sin²(latitude) at 45°, where sin² is one half. The prime-vertical radius is a /
  // √w and the meridional one a(1 - e²) / w^1.5, and both depend on the square alone, so -45°
  // gives the same pair.
  const double w45 = 1 - kE2 / 2;
  const Case cases[] = {
      {0, kA, kA * (1 - kE2)},
      {45, kA / std::sqrt(w45), kA * (1 - kE2) / (w45 * std::sqrt(w45))},
      {-45, kA / std::sqrt(w45), kA * (1 - kE2) / (w45 * std::sqrt(w45))},
      // At the poles both radii are a² / b.
      {90, kA * kA / kB, kA * kA / kB},
  };
  for (const Case& c : cases) {
    double n = 0, m = 0;
    // The prime-vertical radius comes out first, then the meridional one. They differ away from
    // the poles, so swapping them would fail at the equator and at 45°.
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(rad(c.latDeg), n, m);
    EXPECT_NEAR(n, c.n, 1e-6) << c.latDeg;
    EXPECT_NEAR(m, c.m, 1e-6) << c.latDeg;
  }
}

TEST(GpsGeodesy, GeodeticToEarthCentredAtKnownPoints) {
  struct Case {
    double latDeg, lonDeg, h, x, y, z;
  };
  const double n45 = kA / std::sqrt(1 - kE2 / 2);
  // The sine and the cosine of 45° are equal, so one factor serves both the axis distance and z.
  const double s45 = std::sqrt(0.5);
  const Case cases[] = {
      {0, 0, 0, kA, 0, 0},
      {0, 90, 10, 0, kA + 10, 0},
      {0, 180, 0, -kA, 0, 0},
      {0, -90, 0, 0, -kA, 0},
      {90, 0, 0, 0, 0, kB},
      {-90, 33, 100, 0, 0, -(kB + 100)},
      {45, 0, 0, n45 * s45, 0, n45 * (1 - kE2) * s45},
      {45, 90, 1000, 0, (n45 + 1000) * s45, (n45 * (1 - kE2) + 1000) * s45},
  };
  for (const Case& c : cases) {
    TECRCoordinates p;
    GpsGeodesy::GetECRCoordinates(rad(c.latDeg), rad(c.lonDeg), c.h, p);
    // The tolerance of a micrometre also absorbs that cos(π/2) is not exactly 0 in doubles: about
    // 6e-17 times the earth's radius leaves some 4e-10 m.
    EXPECT_NEAR(p.x, c.x, 1e-6) << c.latDeg << ' ' << c.lonDeg;
    EXPECT_NEAR(p.y, c.y, 1e-6) << c.latDeg << ' ' << c.lonDeg;
    EXPECT_NEAR(p.z, c.z, 1e-6) << c.latDeg << ' ' << c.lonDeg;
  }
}

TEST(GpsGeodesy, EarthCentredToGeodeticOnTheAxesAndAtThePoles) {
  struct Case {
    TECRCoordinates p;
    double latDeg, lonDeg, h;
  };
  // Each point lies on an axis, so its height is simply the distance beyond the semi-axis: kA + 10
  // on x gives 10, and kA - 5 on y gives -5.
  const Case cases[] = {
      {{kA + 10, 0, 0}, 0, 0, 10},
      {{-kA, 0, 0}, 0, 180, 0},
      {{0, kA - 5, 0}, 0, 90, -5},
      {{0, -kA, 0}, 0, -90, 0},
      // On the polar axis the longitude is +90° by ArcTan2Safe(0, 0).
      {{0, 0, kB + 50}, 90, 90, 50},
      {{0, 0, -kB}, -90, 90, 0},
  };
  for (const Case& c : cases) {
    double lat = 0, lon = 0, h = 0;
    GpsGeodesy::GetLatLongAltCoordinates(c.p, lat, lon, h);
    EXPECT_NEAR(lat, rad(c.latDeg), 1e-12) << c.p.x << ' ' << c.p.y << ' ' << c.p.z;
    EXPECT_NEAR(lon, rad(c.lonDeg), 1e-12) << c.p.x << ' ' << c.p.y << ' ' << c.p.z;
    EXPECT_NEAR(h, c.h, 1e-6) << c.p.x << ' ' << c.p.y << ' ' << c.p.z;
  }
  // The centre has no geodetic position; it must still give finite numbers.
  double lat = 1, lon = 1, h = 1;
  GpsGeodesy::GetLatLongAltCoordinates({0, 0, 0}, lat, lon, h);
  EXPECT_TRUE(std::isfinite(lat) && std::isfinite(lon) && std::isfinite(h));
  EXPECT_LE(std::fabs(lat), kPi / 2);
}

TEST(GpsGeodesy, GeodeticRoundTripIsBetterThanAMillimetre) {
  // The poles, points just beside them and a latitude close to the equator are included because
  // formulas that divide by a sine or cosine lose accuracy there.
  const double lats[] = {-90, -89.9999, -60, -45.5, -0.001, 0, 10, 33.3, 45, 60, 80, 89.99, 90};
  const double lons[] = {-179.5, -90, -0.25, 0, 45, 123.456, 180};
  const double heights[] = {-50, 0, 250, 3000};
  for (double latDeg : lats) {
    for (double lonDeg : lons) {
      for (double h : heights) {
        TECRCoordinates p;
        GpsGeodesy::GetECRCoordinates(rad(latDeg), rad(lonDeg), h, p);
        double lat = 0, lon = 0, h2 = 0;
        GpsGeodesy::GetLatLongAltCoordinates(p, lat, lon, h2);
        SCOPED_TRACE(testing::Message() << latDeg << "° " << lonDeg << "° " << h << " m");
        EXPECT_NEAR(h2, h, 1e-3);
        EXPECT_NEAR(lat, rad(latDeg), 1e-3 / kA);  // a millimetre along the meridian
        // Longitudes a full turn apart are the same place, so the difference is folded into ±π. A
        // point at 180° may come back as -180° and still pass.
        const double dLon = std::remainder(lon - rad(lonDeg), 2 * kPi);
        // The cosine turns the angle into east-west metres. At a pole it is almost 0, so any
        // longitude passes there, where longitude has no meaning.
        EXPECT_LE(std::fabs(dLon) * std::cos(rad(latDeg)) * kA, 1e-3);
        EXPECT_GE(lon, -kPi);
        EXPECT_LE(lon, kPi);
      }
    }
  }
}

TEST(GpsGeodesy, ArcTan2Safe) {
  struct Case {
    double y, x, expected;
  };
  // With x = 0 the sign of y decides between +90° and -90°, and y = 0 counts as positive. The
  // entry with -1e-300 and -0.0 shows that a tiny y and a negative zero change nothing in this.
  const Case cases[] = {
      {0, 0, kPi / 2}, {1, 0, kPi / 2},        {-1, 0, -kPi / 2}, {-1e-300, -0.0, -kPi / 2}, {1, 1, kPi / 4},
      {0, -1, kPi},    {-1, -1, -3 * kPi / 4}, {0, 2, 0},         {-2, 2, -kPi / 4},
  };
  for (const Case& c : cases) EXPECT_NEAR(ArcTan2Safe(c.y, c.x), c.expected, 1e-15) << c.y << ", " << c.x;
}

TEST(GpsGeodesy, DegreeMinuteTexts) {
  struct Case {
    double degrees;
    QString expected;
  };
  // The sign picks the letter and zero takes the positive one. Minutes have four decimals and are
  // padded to seven characters, so 3.5 becomes " 3.5000".
  const Case cases[] = {
      {-0.5, QStringLiteral("S 0\u00B0 30.0000'")},
      {0, QStringLiteral("N 0\u00B0  0.0000'")},
      {45.5, QStringLiteral("N 45\u00B0 30.0000'")},
      {12 + 3.5 / 60, QStringLiteral("N 12\u00B0  3.5000'")},
      {-(33 + 59.99994 / 60), QStringLiteral("S 33\u00B0 59.9999'")},
      // A hair below a whole degree: minutes round up to 60 with no carry.
      {1 - 1e-9, QStringLiteral("N 0\u00B0 60.0000'")},
      {-(179 + 15.0 / 60), QStringLiteral("S 179\u00B0 15.0000'")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GpsGeodesy::AngleStr(rad(c.degrees), QLatin1Char('N'), QLatin1Char('S')), c.expected) << c.degrees;

  QString lat, lon;
  GpsGeodesy::GetPositionStr(rad(40.5), rad(-74.25), lat, lon);
  EXPECT_EQ(lat, QStringLiteral("N 40\u00B0 30.0000'"));
  EXPECT_EQ(lon, QStringLiteral("W 74\u00B0 15.0000'"));
  GpsGeodesy::GetPositionStr(rad(-33.75), rad(151.2), lat, lon);
  EXPECT_EQ(lat, QStringLiteral("S 33\u00B0 45.0000'"));
  EXPECT_EQ(lon, QStringLiteral("E 151\u00B0 12.0000'"));
}

TEST(GpsGeodesy, DegreeMinuteTextUsesTheDisplayLocaleSeparator) {
  // The default locale belongs to the whole process, so it is set back before the check and later
  // tests see the decimal point again.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString text = GpsGeodesy::AngleStr(rad(45.5), QLatin1Char('N'), QLatin1Char('S'));
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(text, QStringLiteral("N 45\u00B0 30,0000'"));
}

TEST(GpsGeodesy, DownloadingTracksOnlyInTrackLogMode) {
  // The mode is a global, so its value is kept and put back. The EXPECT in the loop does not leave
  // the function, so the restoring line is reached even after a mismatch.
  const int saved = GPSDownloadMode;
  for (int mode : {0, 1, 2}) {
    GPSDownloadMode = mode;
    EXPECT_EQ(GpsGeodesy::GetDownloadingTracks(), mode == 1) << mode;
  }
  GPSDownloadMode = saved;
}

// ---- local time -------------------------------------------------------------

namespace {

// Both times are day counts. Which is UTC and which local depends on the helper that the case is
// given to.
struct TimeCase {
  double from;
  double expected;
  const char* why;
};

void expectLocalToUtc(const TimeCase* begin, const TimeCase* end) {
  for (const TimeCase* c = begin; c != end; ++c) {
    const double utc = GpsGeodesy::GetUTCFromLocalTime(c->from);
    EXPECT_NEAR(utc, c->expected, kMs) << c->why << ": got " << dtText(utc).toStdString();
  }
}

void expectUtcToLocal(const TimeCase* begin, const TimeCase* end) {
  for (const TimeCase* c = begin; c != end; ++c) {
    double local = -1;
    // In a helper, a failed ASSERT returns from the helper only: its remaining cases are skipped,
    // but the calling test goes on.
    ASSERT_TRUE(GpsGeodesy::GetLocalTimeFromUTC(c->from, local)) << c->why;
    EXPECT_NEAR(local, c->expected, kMs) << c->why << ": got " << dtText(local).toStdString();
  }
}

}  // namespace

TEST(GpsLocalTime, FixedOffsetZonesBothWays) {
  const TimeZoneRules minusThree{QTimeZone(-3 * 3600)};
  {
    // The rules are declared before the scope that is given their address, so they are destroyed
    // after it. The inner block ends this scope before the next zone is installed.
    ScopedLocalTimeRules scope(&minusThree);
    const TimeCase toLocal[] = {{dt(2024, 6, 1, 12), dt(2024, 6, 1, 9), "midday"},
                                {dt(2024, 1, 1, 1, 30), dt(2023, 12, 31, 22, 30), "back over new year"}};
    expectUtcToLocal(std::begin(toLocal), std::end(toLocal));
    const TimeCase toUtc[] = {{dt(2024, 6, 1, 9), dt(2024, 6, 1, 12), "midday"},
                              {dt(2023, 12, 31, 22, 30), dt(2024, 1, 1, 1, 30), "forward over new year"}};
    expectLocalToUtc(std::begin(toUtc), std::end(toUtc));
  }
  // The offset of +5:30 checks that half hours survive: 12:00 UTC is 17:30 local.
  const TimeZoneRules kolkata{QTimeZone("Asia/Kolkata")};
  ScopedLocalTimeRules scope(&kolkata);
  const TimeCase toLocal[] = {{dt(2024, 6, 1, 12), dt(2024, 6, 1, 17, 30), "summer"},
                              {dt(2024, 12, 1, 20), dt(2024, 12, 2, 1, 30), "winter, next day"}};
  expectUtcToLocal(std::begin(toLocal), std::end(toLocal));
  const TimeCase toUtc[] = {{dt(2024, 6, 1, 17, 30), dt(2024, 6, 1, 12), "summer"},
                            {dt(2024, 12, 2, 1, 30), dt(2024, 12, 1, 20), "winter, previous day"}};
  expectLocalToUtc(std::begin(toUtc), std::end(toUtc));
}

TEST(GpsLocalTime, NewYorkAcrossBothDaylightSavingChanges) {
  // 2024: EST (−5 h) until 10 March 07:00 UTC, EDT (−4 h) until 3 November 06:00 UTC.
  const TimeZoneRules newYork{QTimeZone("America/New_York")};
  ScopedLocalTimeRules scope(&newYork);
  // Across the spring change 06:59 - 5 h is 01:59 and 07:00 - 4 h is 03:00, so no UTC moment
  // yields a local time from 02:00 up to 03:00.
  const TimeCase toLocal[] = {
      {dt(2024, 1, 15, 12), dt(2024, 1, 15, 7), "winter"},
      {dt(2024, 7, 15, 12), dt(2024, 7, 15, 8), "summer: the rules of that date, not of today"},
      {dt(2024, 3, 10, 6, 59), dt(2024, 3, 10, 1, 59), "last standard minute"},
      {dt(2024, 3, 10, 7), dt(2024, 3, 10, 3), "first daylight minute"},
      {dt(2024, 11, 3, 5, 30), dt(2024, 11, 3, 1, 30), "first 01:30"},
      {dt(2024, 11, 3, 6, 0), dt(2024, 11, 3, 1, 0), "back to standard"},
      {dt(2024, 11, 3, 6, 30), dt(2024, 11, 3, 1, 30), "second 01:30"},
  };
  expectUtcToLocal(std::begin(toLocal), std::end(toLocal));

  // Two local times can share one UTC moment: 02:30 in the gap with +5 h and 03:30 after it with
  // +4 h both give 07:30.
  const TimeCase toUtc[] = {
      {dt(2024, 3, 10, 1, 30), dt(2024, 3, 10, 6, 30), "before the gap"},
      {dt(2024, 3, 10, 3, 30), dt(2024, 3, 10, 7, 30), "after the gap"},
      {dt(2024, 7, 4, 12), dt(2024, 7, 4, 16), "summer"},
      // The gap 02:00-03:00 does not exist: read with the standard offset.
      {dt(2024, 3, 10, 2, 0), dt(2024, 3, 10, 7, 0), "gap start"},
      {dt(2024, 3, 10, 2, 30), dt(2024, 3, 10, 7, 30), "inside the gap"},
      {dt(2024, 3, 10, 2, 59), dt(2024, 3, 10, 7, 59), "gap end"},
      {dt(2024, 11, 3, 0, 30), dt(2024, 11, 3, 4, 30), "before the overlap"},
      // 01:00-02:00 happens twice; the correction from the local guess lands on the first.
      {dt(2024, 11, 3, 1, 30), dt(2024, 11, 3, 5, 30), "overlap"},
      {dt(2024, 11, 3, 2, 30), dt(2024, 11, 3, 7, 30), "after the overlap"},
  };
  expectLocalToUtc(std::begin(toUtc), std::end(toUtc));
}

TEST(GpsLocalTime, EastOfGreenwichGapAndOverlap) {
  // 2024: CET (+1 h) until 31 March 01:00 UTC, CEST (+2 h) until 27 October 01:00 UTC.
  const TimeZoneRules berlin{QTimeZone("Europe/Berlin")};
  ScopedLocalTimeRules scope(&berlin);
  // The same sharing occurs here: 02:30 - 1 h and 03:30 - 2 h are both 01:30 UTC.
  const TimeCase toUtc[] = {
      {dt(2024, 3, 31, 1, 30), dt(2024, 3, 31, 0, 30), "before the gap"},
      {dt(2024, 3, 31, 2, 30), dt(2024, 3, 31, 1, 30), "inside the gap: standard offset"},
      {dt(2024, 3, 31, 3, 30), dt(2024, 3, 31, 1, 30), "after the gap"},
      // Here the correction from the local guess lands on the second 02:30.
      {dt(2024, 10, 27, 2, 30), dt(2024, 10, 27, 1, 30), "overlap"},
  };
  expectLocalToUtc(std::begin(toUtc), std::end(toUtc));
}

TEST(GpsLocalTime, EveryQuarterHourAroundTheChangesRoundTrips) {
  const TimeZoneRules newYork{QTimeZone("America/New_York")};
  ScopedLocalTimeRules scope(&newYork);
  for (const QDate day : {QDate(2024, 3, 10), QDate(2024, 11, 3)}) {
    // The run starts at 18:00 on the day before and takes 48 quarter hours, up to 05:45, so the
    // change falls well inside it.
    const double start = QDate(1899, 12, 30).daysTo(day) - 0.25;
    for (int q = 0; q < 48; ++q) {
      const double local = start + q / 96.0;
      const double utc = GpsGeodesy::GetUTCFromLocalTime(local);
      double back = 0;
      ASSERT_TRUE(GpsGeodesy::GetLocalTimeFromUTC(utc, back));
      const double intoDay = local - QDate(1899, 12, 30).daysTo(day);
      // The margins of a millisecond keep 02:00 inside the gap and 03:00 outside it, although sums
      // of day fractions are not exact.
      const bool inGap = day.month() == 3 && intoDay >= 2 / 24.0 - kMs && intoDay < 3 / 24.0 - kMs;
      // A time in the gap goes out with the standard offset and comes back with the daylight one,
      // an hour later: 02:30 becomes 07:30 UTC and then 03:30. Elsewhere, even in the overlap, the
      // local time returns unchanged.
      EXPECT_NEAR(back, local + (inGap ? 1 / 24.0 : 0), kMs) << dtText(local).toStdString();
    }
  }
}

namespace {

// A zone whose offset steps once at a given UTC moment.
class StepRules : public LocalTimeRules {
 public:
  // 25569 is the day count of 1970-01-01, so the step is kept in milliseconds since that date, the
  // unit in which offsetFromUtc is asked.
  StepRules(double stepUtc, int before, int after)
      : stepMs_(std::llround((stepUtc - 25569) * 86400000.0)), before_(before), after_(after) {}
  // The step moment itself already has the new offset.
  std::optional<int> offsetFromUtc(qint64 ms) const override { return ms < stepMs_ ? before_ : after_; }

 private:
  qint64 stepMs_;
  // Both offsets are in seconds, positive east of Greenwich.
  int before_, after_;
};

// Answers with a larger offset at every call: no correction ever settles.
class DriftingRules : public LocalTimeRules {
 public:
  // The count must change inside a const override, hence mutable. The test reads it afterwards to
  // see how often the search asked.
  mutable int calls = 0;
  std::optional<int> offsetFromUtc(qint64) const override { return ++calls * 3600; }
};

class NoZone : public LocalTimeRules {
 public:
  // An empty optional means that no offset is known, which the conversions must report as a
  // failure.
  std::optional<int> offsetFromUtc(qint64) const override { return std::nullopt; }
};

}  // namespace

TEST(GpsLocalTime, ResidualUnderFiveMinutesIsLeftUnapplied) {
  // −5 h, then −5 h 03 min from T on. Local T − 5 h + 1 min is first read as
  // standard (+5 h), lands after T, and the 3-minute residual stops the search.
  const double step = dt(2024, 1, 1, 12);
  const StepRules rules(step, -5 * 3600, -5 * 3600 - 180);
  ScopedLocalTimeRules scope(&rules);
  // This is one minute past the step on the old clock.
  const double local = step - 5 / 24.0 + 60 / 86400.0;
  EXPECT_NEAR(GpsGeodesy::GetUTCFromLocalTime(local), step + 60 / 86400.0, kMs);
  // A whole-hour step is solved exactly.
  const StepRules hourStep(step, -5 * 3600, -4 * 3600);
  // This scope sits inside the first one, so the hour rules answer from here on, and the two end
  // in reverse order.
  ScopedLocalTimeRules scope2(&hourStep);
  // An hour added to the local time gives T - 4 h + 1 min. Read with the new offset, that is one
  // minute after the step.
  EXPECT_NEAR(GpsGeodesy::GetUTCFromLocalTime(local + 1 / 24.0), step + 60 / 86400.0, kMs);
}

TEST(GpsLocalTime, NeverHangsAndFailsWithoutZone) {
  DriftingRules drifting;
  {
    ScopedLocalTimeRules scope(&drifting);
    // The result is ignored, since under these rules no right answer exists. What matters is that
    // the call returns and that the number of questions stays bounded.
    GpsGeodesy::GetUTCFromLocalTime(dt(2024, 5, 5, 5));
    EXPECT_LT(drifting.calls, 40);
  }
  const NoZone none;
  const TimeZoneRules invalid{QTimeZone("No/Such_Zone")};
  // Rules without an answer and rules around an invalid zone must look alike to a caller: 0 from
  // the one direction, and false with the output untouched from the other.
  for (const LocalTimeRules* rules :
       {static_cast<const LocalTimeRules*>(&none), static_cast<const LocalTimeRules*>(&invalid)}) {
    ScopedLocalTimeRules scope(rules);
    EXPECT_EQ(GpsGeodesy::GetUTCFromLocalTime(dt(2024, 5, 5, 5)), 0);
    double local = 123;
    EXPECT_FALSE(GpsGeodesy::GetLocalTimeFromUTC(dt(2024, 5, 5, 5), local));
    EXPECT_EQ(local, 123);
  }
  const TimeZoneRules utc{QTimeZone::utc()};
  ScopedLocalTimeRules scope(&utc);
  // The installed zone is valid, so these failures come from the values alone. 3e6 days reach past
  // the year 10000, so a finite and seemingly modest number must be refused too.
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -1e300, 3e6}) {
    EXPECT_EQ(GpsGeodesy::GetUTCFromLocalTime(bad), 0) << bad;
    double local = 123;
    EXPECT_FALSE(GpsGeodesy::GetLocalTimeFromUTC(bad, local)) << bad;
  }
}

TEST(GpsLocalTime, DatesBefore1900KeepTheirTimeOfDayEncoding) {
  // −1.25 is 1899-12-29 06:00 (the fraction counts forward from that day).
  const TimeZoneRules minusEight{QTimeZone(-8 * 3600)};
  const TimeZoneRules plusFiveThirty{QTimeZone(5 * 3600 + 1800)};
  struct Case {
    const LocalTimeRules* rules;
    double utc, local;
  };
  // Below zero the whole part counts days back, while the fraction still adds time forward.
  // 1899-12-29 06:00 less 8 h is 1899-12-28 22:00, written as -(2 + 22/24) and not as -1.25 -
  // 8/24.
  const Case cases[] = {
      {&minusEight, -1.25, -2 - 22 / 24.0},        // 1899-12-28 22:00
      {&plusFiveThirty, -1.25, -1 - 11.5 / 24.0},  // 1899-12-29 11:30
      {&minusEight, 0.25, -1 - 22 / 24.0},         // 1899-12-29 22:00 from 12-30 06:00
  };
  for (const Case& c : cases) {
    ScopedLocalTimeRules scope(c.rules);
    double local = 0;
    ASSERT_TRUE(GpsGeodesy::GetLocalTimeFromUTC(c.utc, local));
    EXPECT_NEAR(local, c.local, kMs) << c.utc;
    EXPECT_NEAR(GpsGeodesy::GetUTCFromLocalTime(c.local), c.utc, kMs) << c.local;
  }
}

TEST(GpsLocalTime, SystemZoneIsTheDefault) {
  // The test runner pins TZ=UTC.
  double local = 0;
  ASSERT_TRUE(GpsGeodesy::GetLocalTimeFromUTC(dt(2024, 7, 1, 12), local));
  EXPECT_NEAR(local, dt(2024, 7, 1, 12), kMs);
}

// A converter takes the system's zone once, yet every moment gets the offset
// in force at it: each quarter hour across both daylight-saving changes of a
// year, in UTC, east of Greenwich and west of it, as the per-call conversion
// gives it and as the zone itself says.
TEST(GpsLocalTime, ConverterGivesEachMomentItsOwnOffsetInEveryZone) {
  for (const char* id : localzones::kZones) {
    localzones::ScopedTimeZone scope(id);
    // The braces matter: with parentheses this line would declare a function instead of a zone.
    const QTimeZone zone{QByteArray(id)};
    ASSERT_TRUE(zone.isValid()) << id;
    const LocalTimeConverter converter;
    int offsets[2] = {0, 0};  // quarter hours before and after a change
    // The days are the spring and autumn changes of New York and of Berlin, taken in calendar
    // order.
    for (const QDate day : {QDate(2024, 3, 10), QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(2024, 11, 3)}) {
      const double start = dt(day.year(), day.month(), day.day()) - 0.25;
      // 96 quarter hours from 18:00 on the day before cover a full day around the change.
      for (int q = 0; q < 96; ++q) {
        const double utc = start + q / 96.0;
        double mine = 0, perCall = 0;
        ASSERT_TRUE(converter.GetLocalTimeFromUTC(utc, mine)) << id;
        ASSERT_TRUE(GpsGeodesy::GetLocalTimeFromUTC(utc, perCall)) << id;
        // Both ways must agree to the last bit, while the comparison with the zone's own offset
        // below allows a millisecond for rounding.
        EXPECT_EQ(mine, perCall) << id << " " << dtText(utc).toStdString();
        const QDateTime moment = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(qint64(std::llround(utc * 86400000.0)));
        EXPECT_NEAR(mine, utc + zone.offsetFromUtc(moment) / 86400.0, kMs) << id << " " << dtText(utc).toStdString();
        // The comparison serves as the index: element 1 counts quarter hours with the offset of 1
        // January, element 0 those with another. UTC never leaves its offset, so only element 1 is
        // required there.
        ++offsets[zone.offsetFromUtc(moment) == zone.offsetFromUtc(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC))];
      }
    }
    // West and east of Greenwich the run met both offsets of the year.
    if (std::strcmp(id, "UTC") != 0) EXPECT_GT(offsets[0], 0) << id;
    EXPECT_GT(offsets[1], 0) << id;
  }
  // Rules installed by the program are used as they are, whatever the system's zone.
  const TimeZoneRules kolkata{QTimeZone("Asia/Kolkata")};
  ScopedLocalTimeRules installed(&kolkata);
  const LocalTimeConverter converter;
  double local = 0;
  ASSERT_TRUE(converter.GetLocalTimeFromUTC(dt(2024, 7, 1, 12), local));
  EXPECT_NEAR(local, dt(2024, 7, 1, 17, 30), kMs);
}

// The converter keeps the offset it found up to the zone's next change: at
// each change of 1970, 2024 and 2041 (a rule's years past the zone file's
// table), a millisecond before it, at it and after it, taken forwards,
// backwards and leaping between years, every moment gets what the per-call
// conversion gives. Zones with half-hour changes, with changes given up
// (Sao Paulo after 2019) and without any since 1945 (Kolkata) too.
TEST(GpsLocalTime, ConverterHoldsAnOffsetOnlyUpToTheZonesNextChange) {
  std::vector<const char*> zones(std::begin(localzones::kZones), std::end(localzones::kZones));
  zones.insert(zones.end(), {"Australia/Lord_Howe", "America/Sao_Paulo", "Asia/Kolkata"});
  constexpr double kEpochDays = 25569.0;  // 1970-01-01
  for (const char* id : zones) {
    localzones::ScopedTimeZone scope(id);
    const QTimeZone zone{QByteArray(id)};
    ASSERT_TRUE(zone.isValid()) << id;
    std::vector<double> moments;
    for (int year : {1970, 2024, 2041}) {
      const auto changes = zone.transitions(QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC),
                                            QDateTime(QDate(year, 12, 31), QTime(23, 59), Qt::UTC));
      // A moment on 1 June goes in for every year, so a zone without changes is still tested.
      moments.push_back(kEpochDays + double(QDateTime(QDate(year, 6, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()) /
                                         86400000.0);
      for (const QTimeZone::OffsetData& change : changes)
        for (qint64 apart : {-3600000LL, -1LL, 0LL, 1LL, 3600000LL})
          moments.push_back(kEpochDays + double(change.atUtc.toMSecsSinceEpoch() + apart) / 86400000.0);
    }
    std::vector<double> leaping;
    // Even places count from the far end and odd ones from the front, so the order jumps across
    // the years: five moments come as 4, 1, 2, 3, 0.
    for (size_t k = 0; k < moments.size(); ++k) leaping.push_back(moments[k % 2 ? k : moments.size() - 1 - k]);
    const std::vector<double> backwards(moments.rbegin(), moments.rend());
    for (const std::vector<double>& order : {moments, backwards, leaping}) {
      // Each order gets a new converter, so an offset kept from the previous order cannot hide a
      // mistake.
      const LocalTimeConverter converter;
      for (double utc : order) {
        double mine = 0, perCall = 0;
        ASSERT_TRUE(converter.GetLocalTimeFromUTC(utc, mine)) << id;
        ASSERT_TRUE(GpsGeodesy::GetLocalTimeFromUTC(utc, perCall)) << id;
        EXPECT_EQ(mine, perCall) << id << " " << dtText(utc).toStdString();
      }
    }
    // 20 stands for two years with two changes each and five moments per change. With the three
    // June moments such a zone gives 23, while finding fewer changes would leave the test with
    // little to check.
    if (std::strcmp(id, "Australia/Lord_Howe") == 0) EXPECT_GT(moments.size(), 2u * 2 * 5) << "the changes were found";
  }
}
