#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/GpsGeodesy.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr double kTripLogTestDay = 86400.0;
constexpr double kTripLogTestFoot = 0.3048;
constexpr double kTripLogTestRefLat = 45.5 * M_PI / 180;
constexpr double kTripLogTestRefLon = -122.6 * M_PI / 180;
const float kTripLogTestNaN = std::numeric_limits<float>::quiet_NaN();

QByteArray tripLogTestHex(const void* data, size_t size) {
  return QByteArray(static_cast<const char*>(data), qsizetype(size)).toHex();
}

// A trip log whose reference stands at 45.5 N, 122.6 W, initialised so that
// its metre conversions work.
std::unique_ptr<TTripLog> tripLogTestEmptyLog() {
  auto log = std::make_unique<TTripLog>();
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = kTripLogTestRefLat;
  log->Header.ReferenceLongitude = kTripLogTestRefLon;
  log->Initialize(false);
  return log;
}

// A point `north` and `east` metres from the reference at second `seconds`.
TTripLogPoint tripLogTestPoint(const TTripLog& log, double seconds, double north, double east, double speed = 0,
                               double altitude = 0) {
  TTripLogPoint p{};
  p.RelativeTime = float(seconds / kTripLogTestDay);
  p.RelativeLatitude = float(north / log.RadiusOfCurvatureInMeridian);
  p.RelativeLongitude = float(east / (log.RadiusOfCurvatureInPrimeVertical * double(log.CosLatitude)));
  p.RelativeAltitude = float(altitude);
  p.Speed = float(speed);
  return p;
}

class TripLogModel : public ::testing::Test {
 protected:
  void TearDown() override {
    TripLogCollection().Clear();
    Diagrams().Clear();
    DocumentContext::instance().reset();
  }
};

}  // namespace

TEST_F(TripLogModel, HeaderAndPointRecordsKeepTheirByteLayout) {
  TTripLogHeader h;
  std::memset(&h, 0, sizeof h);
  h.Name.set(QStringLiteral("Trip #1"));
  h.StartTime = 46188.5;
  h.RecordedStartCycleTime = 46188.25;
  h.ReferenceLongitude = -2.1397737;
  h.ReferenceLatitude = 0.7941248;
  h.ReferenceAltitude = 57.25;
  h.IsVisibleInPlan = TPSelected;
  h.TripLogType = TLBefore;
  h.TripLogSource = TLUnverifiedNmeaFileImport;
  h.DisplayOptions = DOSpecialColor | DOSpeedColoredPoints;
  h.SpecialColor = 0x00336699;
  h.TimeAdvance = -2.5f;
  h.TripLogPeriod = 7;
  h.OverrideStartCycleTime = 1;
  h.EffStartCycleTime = 46188.3;
  for (int i = 0; i < 24; ++i) h.RecordedSignature.Bytes[i] = uint8_t(i + 1);
  h.SpecialLineWidth = 0.015f;
  EXPECT_EQ(tripLogTestHex(&h, sizeof h),
            "07547269702023310000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000908de64000000000888de64032ba72ac411e01c04b299e697869e93f0000000000a04c40"
            "02010b0599663300000020c0070000019a999999898de6400102030405060708090a0b0c0d0e0f1011121314151617188fc275"
            "3c");

  const TTripLogPoint p{float(1.5 / kTripLogTestDay), 1e-5f, -2e-5f, 3.25f, 13.5f, 1.5707964f};
  EXPECT_EQ(tripLogTestHex(&p, sizeof p), "b4a29137acc52737acc5a7b70000504000005841db0fc93f");
}

TEST_F(TripLogModel, ANewTripLogIsEmptyWithTheDefaultLineWidth) {
  TTripLog log;
  EXPECT_EQ(log.PointCount(), 0);
  EXPECT_EQ(log.Header.SpecialLineWidth, 0.015f);
  EXPECT_EQ(log.Header.StartTime, 0);
  EXPECT_TRUE(log.Header.Name.empty());
  EXPECT_EQ(log.DigitalSignatureStatus, DSNotSigned);
}

// Disabling stores -t - 2^-126, which reads as disabled even for t = 0, and
// the same operation gives back exactly t.
TEST_F(TripLogModel, DisablingAndEnablingIsAnIdentityAtEveryMagnitude) {
  const float smallest = std::numeric_limits<float>::min();
  EXPECT_EQ(smallest, std::ldexp(1.0f, -126));
  for (float t : {0.0f, 1e-30f, 1e-9f, float(1 / kTripLogTestDay), 0.5f, 1.0f, 3.75f, 1000.0f}) {
    SCOPED_TRACE(t);
    const float off = FlipPointTime(t);
    EXPECT_FALSE(IsTimeEnabled(off));
    EXPECT_LT(off, 0.0f);
    const float on = FlipPointTime(off);
    EXPECT_TRUE(IsTimeEnabled(on));
    uint32_t a, b;
    std::memcpy(&a, &t, 4);
    std::memcpy(&b, &on, 4);
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(FlipPointTime(0.0f), -smallest);
  EXPECT_TRUE(IsTimeEnabled(-0.0f));

  auto log = tripLogTestEmptyLog();
  for (int s = 0; s < 4; ++s) log->Points.push_back(tripLogTestPoint(*log, s, 10 * s, 0, 10));
  log->SetIsPointValid(0, false);
  EXPECT_FALSE(log->IsPointValid(0));
  EXPECT_EQ(log->Points[0].RelativeTime, -smallest);
  EXPECT_EQ(log->GetNumValidPoints(), 3);
  log->SetIsPointValid(0, false);  // already disabled: unchanged
  EXPECT_EQ(log->Points[0].RelativeTime, -smallest);
  log->SetIsPointValid(0, true);
  EXPECT_EQ(log->Points[0].RelativeTime, 0.0f);
  EXPECT_FALSE(std::signbit(log->Points[0].RelativeTime));
  EXPECT_EQ(log->GetNumValidPoints(), 4);
  EXPECT_NEAR(log->PointTime(2), 2 / kTripLogTestDay, 1e-12);
}

TEST_F(TripLogModel, ValidSuccessorAndPredecessorPassOverDisabledPoints) {
  auto log = tripLogTestEmptyLog();
  for (int s = 0; s < 6; ++s) log->Points.push_back(tripLogTestPoint(*log, s, 10 * s, 0, 10));
  for (int i : {0, 2, 3, 5}) log->SetIsPointValid(i, false);  // enabled: 1 and 4
  EXPECT_EQ(log->ValidSucc(-5), 1);
  EXPECT_EQ(log->ValidSucc(-1), 1);
  EXPECT_EQ(log->ValidSucc(1), 4);
  EXPECT_EQ(log->ValidSucc(4), 6);  // none: the count
  EXPECT_EQ(log->ValidPred(6), 4);
  EXPECT_EQ(log->ValidPred(4), 1);
  EXPECT_EQ(log->ValidPred(1), -1);
  EXPECT_EQ(log->ValidPred(100), 4);
  EXPECT_EQ(log->HighDrawPoint(), 5);
}

TEST_F(TripLogModel, AddPointDropsRepeatsAndMergesAStandingVehicle) {
  struct Step {
    double seconds, north, speed;
    int expectedCount;
    const char* what;
  };
  // A north-bound drive; each step is one fix and the count after it.
  const Step steps[] = {
      {0, 0, 0, 1, "the first point"},
      {1, 0.5, 0, 2, "one point: always appended, even standing"},
      {1, 30, 10, 2, "same time as the last: dropped"},
      {2, 1.0, 0.1, 2, "standing within 1.4 m of both last points: replaces the last"},
      {3, 0.9, 0.19, 2, "still standing: replaces again"},
      {4, 1.2, 0.3, 3, "moving at 0.3 m/s: appended although close"},
      {5, 2.5, 0.1, 4, "slow but 1.4 m or more from the point before the last: appended"},
      {6, 12.5, 10, 5, "moving on"},
  };
  auto log = tripLogTestEmptyLog();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    log->AddPoint(tripLogTestPoint(*log, s.seconds, s.north, 0, s.speed));
    EXPECT_EQ(log->PointCount(), s.expectedCount);
  }
  EXPECT_NEAR(log->PointTime(1), 3 / kTripLogTestDay, 1e-9);  // the last standing fix
  EXPECT_NEAR(log->Points[1].Speed, 0.19f, 1e-6);

  // A fix without a time is dropped, also as the first point.
  TTripLogPoint nan = tripLogTestPoint(*log, 7, 20, 0, 10);
  nan.RelativeTime = kTripLogTestNaN;
  log->AddPoint(nan);
  EXPECT_EQ(log->PointCount(), 5);
  auto fresh = tripLogTestEmptyLog();
  fresh->AddPoint(nan);
  EXPECT_EQ(fresh->PointCount(), 0);

  // A parked vehicle keeps two points however long it stands.
  auto parked = tripLogTestEmptyLog();
  for (int s = 0; s < 600; ++s)
    parked->AddPoint(tripLogTestPoint(*parked, s, 0.3 * std::sin(s), 0.3 * std::cos(s), 0.05));
  EXPECT_EQ(parked->PointCount(), 2);
  EXPECT_NEAR(parked->PointTime(1), 599 / kTripLogTestDay, 1e-7);
}

TEST_F(TripLogModel, RemoveRedundantPointsKeepsStrictlyRisingTimesInOnePass) {
  auto log = tripLogTestEmptyLog();
  for (double s : {0.0, 1.0, 1.0, 0.5, 2.0, 2.0, 3.0}) log->Points.push_back(tripLogTestPoint(*log, s, s, 0, 1));
  log->SetIsPointValid(4, false);  // |t| counts: the disabled 2.0 stays, the enabled 2.0 after it goes
  log->RemoveRedundantPoints();
  ASSERT_EQ(log->PointCount(), 4);
  EXPECT_NEAR(log->PointTime(0), 0, 1e-12);
  EXPECT_NEAR(log->PointTime(1), 1 / kTripLogTestDay, 1e-9);
  EXPECT_NEAR(log->PointTime(2), 2 / kTripLogTestDay, 1e-9);
  EXPECT_FALSE(log->IsPointValid(2));
  EXPECT_NEAR(log->PointTime(3), 3 / kTripLogTestDay, 1e-9);
}

// A receiver's clock that jumps once (ahead or back, even a GPS week
// rollover) costs that one fix when a recording is completed, not every fix
// after it.
TEST_F(TripLogModel, RemoveRedundantPointsDropsAGlitchedTimeAlone) {
  struct Case {
    const char* what;
    int at;
    double seconds;  // the glitched fix's time
  } cases[] = {
      {"a day late", 10, 86400 + 10},
      {"an hour late at the second fix", 1, 3601},
      {"an hour before the first fix", 10, -3600 + 10},
      {"1024 weeks before the first fix", 10, -1024 * 7 * 86400.0},
      {"the same time as the fix before", 10, 9},
      {"a day late at the last but one fix", 58, 86400 + 58},
      {"an hour back at the second fix", 1, 1 - 3600},
  };
  constexpr int kFixes = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto log = tripLogTestEmptyLog();
    for (int s = 0; s < kFixes; ++s)
      log->Points.push_back(tripLogTestPoint(*log, s == c.at ? c.seconds : s, 10 * s, 0, 10));
    log->RemoveRedundantPoints();
    ASSERT_EQ(log->PointCount(), kFixes - 1);
    for (int k = 0; k < log->PointCount(); ++k) {
      const int s = k < c.at ? k : k + 1;
      EXPECT_NEAR(log->PointTime(k) * kTripLogTestDay, s, 1e-3) << k;
      EXPECT_TRUE(log->IsPointValid(k)) << k;
    }
  }
}

TEST_F(TripLogModel, InitializeFillsSpeedsAndHeadingsOnlyWhenAllAreMissing) {
  // Accelerating at 2 m/s^2 to the north-east from standstill, one fix a
  // second, no speeds or headings recorded.
  const double a = 2;
  auto log = tripLogTestEmptyLog();
  for (int s = 0; s <= 5; ++s) {
    const double d = 0.5 * a * s * s / std::sqrt(2.0);
    log->Points.push_back(tripLogTestPoint(*log, s, d, d));
  }
  log->Initialize(false);
  // Point 0 keeps the mean speed of the first second; points 1..4 the slope
  // of the parabola through their neighbours (exact for a constant
  // acceleration); the last one that of the pair before it.
  const double expected[] = {1, 2, 4, 6, 8, 8};
  for (int i = 0; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(log->Points[size_t(i)].Speed, expected[i], 2e-3);
    EXPECT_NEAR(log->Points[size_t(i)].Heading, M_PI / 4, 1e-4);
  }

  // One recorded speed: every speed stays as it was.
  auto kept = tripLogTestEmptyLog();
  for (int s = 0; s <= 3; ++s) kept->Points.push_back(tripLogTestPoint(*kept, s, 10 * s, 0, s == 2 ? 9.5 : 0));
  kept->Initialize(false);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(kept->Points[size_t(i)].Speed, i == 2 ? 9.5f : 0.0f);

  // The parabola's slope: y = 3 + 2x + x^2 through x = 1, 2, 4 has slope 8 at 3.
  auto y = [](double x) { return 3 + 2 * x + x * x; };
  EXPECT_NEAR(DiffThreePoint(3, 1, y(1), 2, y(2), 4, y(4)), 8, 1e-12);
  EXPECT_NEAR(DiffThreePoint(0, 0, 0, 1, 1, 3, 3), 1, 1e-12);  // a straight line
}

TEST_F(TripLogModel, InitializeSetsTheRadiiAtTheReferenceLatitude) {
  auto log = tripLogTestEmptyLog();
  double n = 0, m = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(kTripLogTestRefLat, n, m);
  EXPECT_DOUBLE_EQ(log->RadiusOfCurvatureInPrimeVertical, n);
  EXPECT_DOUBLE_EQ(log->RadiusOfCurvatureInMeridian, m);
  EXPECT_NEAR(double(log->CosLatitude), std::cos(kTripLogTestRefLat), 1e-15);
  // A stored signature the content does not give counts as altered; none at all as unsigned.
  log->Initialize(true);
  EXPECT_EQ(log->DigitalSignatureStatus, DSNotSigned);
  log->Header.RecordedSignature.Bytes[3] = 7;
  log->Initialize(true);
  EXPECT_EQ(log->DigitalSignatureStatus, DSInvalid);
  log->ComputeDigitalSignature(log->Header.RecordedSignature);  // the content's own signature
  log->Initialize(true);
  EXPECT_EQ(log->DigitalSignatureStatus, DSValid);
}

TEST_F(TripLogModel, CredibleDatesAndValidHeadersExcludeTheirBounds) {
  const TDateTime y1950 = EncodeDate(1950, 1, 1), y2150 = EncodeDate(2150, 1, 1);
  EXPECT_FALSE(TTripLog::IsDateTimeCredible(y1950));
  EXPECT_TRUE(TTripLog::IsDateTimeCredible(y1950 + 1.0 / kTripLogTestDay));
  EXPECT_TRUE(TTripLog::IsDateTimeCredible(y2150 - 1.0 / kTripLogTestDay));
  EXPECT_FALSE(TTripLog::IsDateTimeCredible(y2150));

  struct Case {
    double start, lon, lat;
    bool valid;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {46188.5, kTripLogTestRefLon, kTripLogTestRefLat, true},
      {nan, kTripLogTestRefLon, kTripLogTestRefLat, false},
      {46188.5, nan, kTripLogTestRefLat, false},
      {46188.5, kTripLogTestRefLon, nan, false},
      {y1950, kTripLogTestRefLon, kTripLogTestRefLat, false},
      {46188.5, 2 * M_PI, M_PI, true},
      {46188.5, -2 * M_PI, -M_PI, true},
      {46188.5, 2 * M_PI + 1e-9, 0, false},
      {46188.5, 0, -M_PI - 1e-9, false},
  };
  for (const Case& c : cases) {
    TTripLog log;
    log.Header.StartTime = c.start;
    log.Header.ReferenceLongitude = c.lon;
    log.Header.ReferenceLatitude = c.lat;
    EXPECT_EQ(log.IsValid(), c.valid) << c.start << " " << c.lon << " " << c.lat;
  }
}

TEST_F(TripLogModel, CoordinatesAreReferencePlusRelativeValues) {
  auto log = tripLogTestEmptyLog();
  log->Header.ReferenceAltitude = 50;
  log->Header.TimeAdvance = 2.5f;
  log->SecondsFromCycleStartTime = 30;
  log->Points.push_back(tripLogTestPoint(*log, 12, 100, -50, 7.5, 3));
  log->Points[0].Heading = 1.25f;
  log->SetIsPointValid(0, false);
  double lat = 0, lon = 0;
  log->GetGeographicCoordinates(0, lat, false, lon);
  EXPECT_DOUBLE_EQ(lat, kTripLogTestRefLat + double(log->Points[0].RelativeLatitude));
  EXPECT_DOUBLE_EQ(lon, kTripLogTestRefLon + double(log->Points[0].RelativeLongitude));
  log->GetGeographicCoordinates(0, lat, true, lon);
  EXPECT_NEAR(lat, 45.5 + 100 / log->RadiusOfCurvatureInMeridian * 180 / M_PI, 1e-9);
  TFullGPSCoordinates full;
  log->GetFullGPSCoordinates(0, full);
  EXPECT_NEAR(full.Altitude, 53, 1e-6);
  EXPECT_EQ(full.GroundSpeed, 7.5);
  EXPECT_EQ(full.Course, 1.25f);
  EXPECT_NEAR(full.SecondsOffset, 12 + 30 + 2.5, 1e-4);  // |t| of a disabled point
}

// ---------------------------------------------------------------------------
// Geometry and motion measures

TEST_F(TripLogModel, ConstrainedSegmentLengthDropsSteepClimbs) {
  const TECRCoordinates origin{0, 0, 0};
  // 10 m up over 5 m of ground: taken as noise, the 5 m count.
  EXPECT_NEAR(GetConstrainedSegmentLength(origin, {5, 0, 10}, 0, 10), 5 / kTripLogTestFoot, 1e-9);
  // 1 m up over 5 m: the whole slope counts.
  EXPECT_NEAR(GetConstrainedSegmentLength(origin, {5, 0, 1}, 0, 1), std::sqrt(26.0) / kTripLogTestFoot, 1e-9);
  // Exactly 45 degrees is dropped to the horizontal part.
  EXPECT_NEAR(GetConstrainedSegmentLength(origin, {3, 0, 3}, 0, 3), 3 / kTripLogTestFoot, 1e-9);
  // A jump with no ground distance gives 0, not a negative root.
  EXPECT_EQ(GetConstrainedSegmentLength(origin, {0, 0, 2}, 0, 5), 0);
}

TEST_F(TripLogModel, StraddlingNeedsASegmentAndCatchesACorner) {
  IntersectionLink node;
  node.DistanceTolerance = 39;  // feet
  auto place = [&](double x, double y) {
    node.CartesianCoordinates[0] = x;
    node.CartesianCoordinates[1] = y;
    node.CartesianCoordinates[2] = 0;
  };
  double dist = 0, len = 0, frac = 0;
  const TECRCoordinates p{0, 0, 0};
  place(0, 0);
  EXPECT_FALSE(StraddlesIntersection(p, p, p, false, dist, len, frac, node));

  // East along y = 0, then north along x = 0 from the corner (0, 0).
  const TECRCoordinates west{-100, 0, 0}, corner{0, 0, 0}, north{0, 100, 0};
  place(3, 50);  // beside the northward segment
  EXPECT_TRUE(StraddlesIntersection(west, corner, north, true, dist, len, frac, node));
  EXPECT_NEAR(frac, 0.5, 1e-12);
  EXPECT_NEAR(dist, 3 / kTripLogTestFoot, 1e-9);
  EXPECT_NEAR(len, 100, 1e-12);
  // Outside the bend: beyond the end of the first segment and before the
  // start of the second; only the corner test finds it.
  place(5, -5);
  EXPECT_FALSE(StraddlesIntersection(west, corner, north, true, dist, len, frac, node));
  EXPECT_TRUE(StraddlesIntersection(west, corner, north, false, dist, len, frac, node));
  EXPECT_EQ(frac, 0);
  EXPECT_NEAR(dist, std::sqrt(50.0) / kTripLogTestFoot, 1e-9);
  // Too far from the corner.
  place(20, -20);
  EXPECT_FALSE(StraddlesIntersection(west, corner, north, false, dist, len, frac, node));
  // A zero-length segment after a real one still projects on nothing, but
  // the corner test may use the real one.
  place(0, 5);
  EXPECT_FALSE(StraddlesIntersection(corner, north, north, true, dist, len, frac, node));
}

TEST_F(TripLogModel, HeadingsAreClockwiseFromNorthAndWidenOverShortSteps) {
  auto log = tripLogTestEmptyLog();
  const TTripLogPoint o = tripLogTestPoint(*log, 0, 0, 0);
  EXPECT_NEAR(log->GetHeading(o, o), M_PI / 2, 1e-7);
  EXPECT_NEAR(log->GetHeading(o, tripLogTestPoint(*log, 1, 10, 0)), 0, 1e-7);
  EXPECT_NEAR(log->GetHeading(o, tripLogTestPoint(*log, 1, 0, 10)), M_PI / 2, 1e-7);
  EXPECT_NEAR(log->GetHeading(o, tripLogTestPoint(*log, 1, 0, -10)), -M_PI / 2, 1e-7);
  EXPECT_NEAR(log->GetHeading(o, tripLogTestPoint(*log, 1, -10, 0)), M_PI, 1e-7);
  EXPECT_NEAR(log->GetHeading(o, tripLogTestPoint(*log, 1, 10, 10)), M_PI / 4, 1e-6);
  EXPECT_NEAR(log->GetArcDistanceMeters(o, tripLogTestPoint(*log, 1, 30, 40)), 50, 1e-4);

  // Three points a metre apart: nothing to widen to, the pair stays.
  auto three = tripLogTestEmptyLog();
  three->Points = {tripLogTestPoint(*three, 0, 0, 0), tripLogTestPoint(*three, 1, 1, 0.2),
                   tripLogTestPoint(*three, 2, 2, 0)};
  EXPECT_NEAR(three->GetHeading(0, 1), three->GetHeading(three->Points[0], three->Points[1]), 1e-7);

  // A curve of short steps: point k at (k, k^2/10) metres north, east. The
  // pair (5, 6) lies 1.5 m apart and widens to (3, 8), 7.4 m apart.
  auto curve = tripLogTestEmptyLog();
  for (int k = 0; k <= 11; ++k) curve->Points.push_back(tripLogTestPoint(*curve, k, k, k * k / 10.0));
  EXPECT_NEAR(curve->GetHeading(5, 6), curve->GetHeading(curve->Points[3], curve->Points[8]), 1e-7);
  // Disabled points are passed over while widening.
  curve->SetIsPointValid(4, false);
  EXPECT_NEAR(curve->GetHeading(5, 6), curve->GetHeading(curve->Points[2], curve->Points[8]), 1e-7);
}

TEST_F(TripLogModel, DistancesAndTimesInMotionSkipStandingStretches) {
  // North at 10 m/s for 3 s, standing 4 s (drifting 0.5 m east), on north 2 s.
  auto log = tripLogTestEmptyLog();
  const double track[][3] = {{0, 0, 10}, {1, 10, 10}, {2, 20, 10}, {3, 30, 0}, {4, 30, 0},
                             {5, 30, 0}, {7, 30, 0},  {8, 40, 10}, {9, 50, 10}};
  for (const auto& t : track)
    log->Points.push_back(tripLogTestPoint(*log, t[0], t[1], t[0] >= 5 && t[0] <= 7 ? 0.5 : 0, t[2]));
  const int last = log->PointCount() - 1;
  EXPECT_NEAR(log->GetDistanceTravelled(0, last, false), (30 + 0.5 + std::hypot(10.0, 0.5) + 10) / kTripLogTestFoot,
              1e-2);
  // Moving only: from the last moving point before the stop (20 m north)
  // straight to the first moving point after it (50 m north).
  EXPECT_NEAR(log->GetDistanceTravelled(0, last, true), 50 / kTripLogTestFoot, 1e-2);
  EXPECT_NEAR(log->GetTimeInMotion(0, last), 3, 1e-3);  // 0-1, 1-2 and 8-9 s
  EXPECT_NEAR(log->GetMeasuredPointToPointDistance(1), 10 / kTripLogTestFoot, 1e-2);
  EXPECT_EQ(log->GetMeasuredPointToPointDistance(0), 0);
  EXPECT_EQ(log->GetMeasuredPointToPointDistance(last + 1), 0);
  EXPECT_NEAR(log->GetSpeedToNextValidPoint(0), 10, 1e-3);
  EXPECT_EQ(log->GetSpeedToNextValidPoint(last), 10.0f);  // no later point: its own speed
  log->SetIsPointValid(1, false);
  EXPECT_NEAR(log->GetSpeedToNextValidPoint(0), 10, 1e-3);  // 20 m in 2 s
  EXPECT_NEAR(log->GetDistanceTravelled(0, 2, false), 20 / kTripLogTestFoot, 1e-2);
}

// The time and the fraction of a speed crossing always describe the same
// place: the crossing's own fraction inside the pair, else the point itself.
TEST_F(TripLogModel, SpeedCrossingReturnsAMatchingTimeAndFraction) {
  auto log = tripLogTestEmptyLog();
  log->Points = {tripLogTestPoint(*log, 0, 0, 0, 0), tripLogTestPoint(*log, 10, 10, 0, 2 * 0.44704),
                 tripLogTestPoint(*log, 20, 20, 0, 2 * 0.44704)};
  float frac = -1;
  EXPECT_NEAR(log->GetTimeOfSpeedCrossing(1, frac, 0.5) * kTripLogTestDay, 2.5, 1e-3);
  EXPECT_NEAR(frac, 0.25, 1e-6);
  // Never reached between them, or equal speeds: the time of the point with Frac 1.
  EXPECT_NEAR(log->GetTimeOfSpeedCrossing(1, frac, 5) * kTripLogTestDay, 10, 1e-3);
  EXPECT_EQ(frac, 1);
  EXPECT_NEAR(log->GetTimeOfSpeedCrossing(2, frac, 1) * kTripLogTestDay, 20, 1e-3);
  EXPECT_EQ(frac, 1);
  EXPECT_TRUE(IsVirtuallyStopped(0.449));
  EXPECT_FALSE(IsVirtuallyStopped(0.45));
}

TEST_F(TripLogModel, SmoothedAccelerationUsesThreeOrFivePointWeights) {
  // Accelerating at 1 m/s^2 from 5 m/s, sampled every 2 s: three-point
  // weights, the speed to the next point kept.
  auto coarse = tripLogTestEmptyLog();
  for (int k = 0; k < 9; ++k) {
    const double t = 2 * k;
    coarse->Points.push_back(tripLogTestPoint(*coarse, t, 5 * t + 0.5 * t * t, 0, 5 + t));
  }
  float speed = 0;
  EXPECT_NEAR(coarse->GetSmoothedAcceleration(4, speed), 1, 1e-3);
  EXPECT_NEAR(speed, coarse->GetSpeedToNextValidPoint(4), 1e-6);
  EXPECT_NEAR(speed, (5 * 10 + 50 - 5 * 8 - 32) / 2.0, 1e-2);

  // Every second: five-point weights, the speed over the window's points 2 and 4.
  auto fine = tripLogTestEmptyLog();
  for (int t = 0; t < 12; ++t) fine->Points.push_back(tripLogTestPoint(*fine, t, 5 * t + 0.5 * t * t, 0, 5 + t));
  EXPECT_NEAR(fine->GetSmoothedAcceleration(5, speed), 1, 1e-3);
  EXPECT_NEAR(speed, ((5 * 6 + 18) - (5 * 4 + 8)) / 2.0, 1e-2);  // points 4 and 6

  // The last point, a standing point and a point after a standstill give 0.
  EXPECT_EQ(fine->GetSmoothedAcceleration(11, speed), 0);
  EXPECT_EQ(speed, 16.0f);
  auto standing = tripLogTestEmptyLog();
  for (int t = 0; t < 6; ++t) standing->Points.push_back(tripLogTestPoint(*standing, t, t < 3 ? 0 : 10 * (t - 2), 0));
  EXPECT_EQ(standing->GetSmoothedAcceleration(1, speed), 0);
  EXPECT_EQ(standing->GetSmoothedAcceleration(2, speed), 0);  // moving off, but its predecessor stood
}

// A gap in a one-second log is a standstill that was not logged: the window
// receives a standing copy of the point before the gap.
TEST_F(TripLogModel, SmoothedAccelerationFillsAGapWithAStandingCopy) {
  auto log = tripLogTestEmptyLog();
  for (int t : {0, 1, 2, 3, 5, 6, 7}) log->Points.push_back(tripLogTestPoint(*log, t, 10.0 * t, 0, 10));
  float speed = 0;
  // Window around point 3 (t = 3): 0,1,2,3,[3 standing at t = 4],5,6.
  // a1 = (v3 - v1)/2 = 0, a2 = (0 - v2)/2 = -5, a3 = (v5 - v3)/2 = 0,
  // a0 = 0, a4 = (v6 - 0)/2 = 5: -0.375 * 5 + 0.0625 * 5.
  EXPECT_NEAR(log->GetSmoothedAcceleration(3, speed), -0.375 * 5 + 0.0625 * 5, 1e-4);
  EXPECT_NEAR(speed, 5, 1e-3);  // 10 m from t = 2 to the copy of t = 3 at t = 4
}

// Across the ±180° meridian the difference of longitudes is taken the short
// way round: a file may hold a relative longitude near ±2π for a point just
// across, and a recording across keeps its relative values small, so the
// positions stay exact to the centimetre.
TEST_F(TripLogModel, MeasuresAndRecordingAcrossTheAntimeridianTakeTheShortWay) {
  constexpr double kDeg = M_PI / 180;
  auto log = std::make_unique<TTripLog>();
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = -17 * kDeg;
  log->Header.ReferenceLongitude = 179.9999 * kDeg;
  log->Points.resize(3);
  for (int i = 0; i < 3; ++i) log->Points[size_t(i)].RelativeTime = float(i / kTripLogTestDay);
  // At 179.9999 E, -179.9999 E (0.0002 degree east) and back at 179.9999 E.
  log->Points[1].RelativeLongitude = float(-359.9998 * kDeg);
  log->Initialize(false);
  const double step = 0.0002 * kDeg * log->RadiusOfCurvatureInPrimeVertical * double(log->CosLatitude);
  EXPECT_NEAR(log->GetArcDistanceMeters(log->Points[0], log->Points[1]), step, 2);
  EXPECT_NEAR(log->GetArcDistanceMeters(log->Points[1], log->Points[2]), step, 2);
  EXPECT_NEAR(log->GetHeading(log->Points[0], log->Points[1]), M_PI / 2, 0.1);
  EXPECT_NEAR(log->GetHeading(log->Points[1], log->Points[2]), -M_PI / 2, 0.1);
  EXPECT_NEAR(log->Points[0].Speed, step, 2);
  EXPECT_NEAR(log->GetSpeedToNextValidPoint(1), step, 2);

  // Fixes recorded across the meridian, one a second going east.
  TTripLogCollection& c = TripLogCollection();
  c.AppendNewLog();
  const double lons[] = {179.9997, 179.9999, -179.9999, -179.9997};
  TTripLogFix fix;
  fix.Latitude = -17 * kDeg;
  fix.Speed = 20;
  fix.Course = M_PI / 2;
  fix.UTC = 46188.5;
  fix.Importing = true;
  for (const double lon : lons) {
    fix.Longitude = lon * kDeg;
    c.UpdateGPSPosition(fix);
    fix.UTC += 1 / kTripLogTestDay;
  }
  const TTripLog& rec = *c.GetTripLog(c.GetTripLogCount() - 1);
  ASSERT_EQ(rec.PointCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    double lat = 0, lon = 0;
    rec.GetGeographicCoordinates(i, lat, true, lon);
    EXPECT_NEAR(std::remainder(lon - lons[i], 360.0), 0, 1e-7);
    if (i > 0) EXPECT_NEAR(rec.GetArcDistanceMeters(rec.Points[size_t(i - 1)], rec.Points[size_t(i)]), step, 0.05);
  }
}
