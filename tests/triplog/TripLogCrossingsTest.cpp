// Crossings, runs, stops and travel along links of synthetic drives on a
// straight east-running artery of four signals 1000 ft apart. The expected
// values are worked out from the drives' own schedules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QStringList>
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/tools/GpsDrive.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/GeographUtils.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "tests/common/TestSupport.h"

namespace {

constexpr double kCrossingTestDay = kScriptedDay;
constexpr double kCrossingTestFoot = kScriptedFoot;
constexpr double kCrossingTestMph = kScriptedMph;
constexpr double kCrossingTestLat = kScriptedLatitude;
constexpr double kCrossingTestLon = kScriptedLongitude;
constexpr double kCrossingTestSpacing = 1000;  // feet between signals
constexpr double kCrossingTestDesignMph = 30;
constexpr double kCrossingTestFps = kCrossingTestDesignMph * 5280 / 3600;  // 44 ft/s
using CrossingTestPhase = ScriptedPhase;
using CrossingTestSample = ScriptedSample;

class TripLogCrossings : public ::testing::Test {
 protected:
  void SetUp() override {
    artery.Build(4, kCrossingTestSpacing, kCrossingTestDesignMph);
    route = artery.Route;
    nodes = artery.Nodes;
    parallelRadius = artery.ParallelRadius;
    ASSERT_EQ(nodes.size(), 4u);
    ASSERT_TRUE(RefreshGPSCartesianCoordinates(*route, *nodes[0]));
    tolerance = nodes[0]->DistanceTolerance;
    ResetTTandDOptions();
  }
  void TearDown() override {
    logs.clear();
    TripLogCollection().Clear();
    samplenet::ClearDocument();
    ResetTTandDOptions();
  }

  TTripLog& LogOf(const std::vector<CrossingTestSample>& samples) {
    logs.push_back(artery.MakeLog(samples));
    return *logs.back();
  }

  std::vector<int> NodeNumbers(const TIntersectionCrossingList& list) const {
    std::vector<int> out;
    for (const TIntersectionCrossing& c : list)
      out.push_back(int(std::find(nodes.begin(), nodes.end(), c.Intersection) - nodes.begin()));
    return out;
  }

  // Where a straight drive at Fps from StartX passes x: the sample before
  // it and the fraction of the following second.
  static std::pair<int, double> PassOf(double StartX, double Fps, double x) {
    const double t = (x - StartX) / Fps;
    return {int(std::floor(t)), t - std::floor(t)};
  }

  ScriptedArtery artery;
  TDiagramRoute* route = nullptr;
  std::vector<IntersectionLink*> nodes;
  std::vector<std::unique_ptr<TTripLog>> logs;
  double parallelRadius = 0;
  double tolerance = 0;
};

}  // namespace

// A straight pass at the design speed crosses each signal once, on the
// segment and at the fraction the schedule gives; each link takes its
// length at 44 ft/s with no stop, and the trip log is visible.
TEST_F(TripLogCrossings, StraightPassCrossesEachSignalOnceWithItsFraction) {
  const double start = -210;
  TTripLog& log = LogOf(ScriptedSchedule(start, {{90, kCrossingTestFps}}));
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  ASSERT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 2, 3}));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const auto [index, frac] = PassOf(start, kCrossingTestFps, k * kCrossingTestSpacing);
    EXPECT_EQ(list[size_t(k)].StartingIndex, index);
    EXPECT_NEAR(list[size_t(k)].FracDistance, frac, 1e-3);
    EXPECT_NEAR(list[size_t(k)].Displacement, 0, 0.5);
    EXPECT_FALSE(list[size_t(k)].ReversedDirection);
  }
  EXPECT_EQ(log.DgmStartingIndex[route], list.front().StartingIndex);

  log.ClassifyVisibilityOnDiagram(route);
  EXPECT_EQ(route->VisibleTripLogs, std::vector<TTripLog*>{&log});

  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    log.GetSpeedAlongLink(route, nodes[size_t(k)], DIRight, -1);
    ASSERT_EQ(log.DownstreamDistanceAlongLink[DIRight].size(), 1u);
    EXPECT_NEAR(log.DownstreamDistanceAlongLink[DIRight][0], kCrossingTestSpacing, 0.5);
    EXPECT_NEAR(log.TimeAlongLink[DIRight][0] * kCrossingTestDay, kCrossingTestSpacing / kCrossingTestFps, 0.02);
    EXPECT_NEAR(log.MaximumSpeed[DIRight][0], kCrossingTestDesignMph, 0.01);
    EXPECT_EQ(log.NumberOfStops, 0);
    EXPECT_EQ(log.StoppedDelay, 0);
    EXPECT_EQ(log.UnimpededTravelDistance, 0);
    // 30 mph is above threshold 1 (10 mph).
    EXPECT_EQ(log.TimeBelowSpeed[0], 0);
    EXPECT_EQ(log.DistanceBelowSpeed[0], 0);
    log.GetSpeedAlongLink(route, nodes[size_t(k)], DILeft, -1);
    EXPECT_TRUE(log.DownstreamDistanceAlongLink[DILeft].empty());
  }
  log.GetDistanceAlongLink(route, nodes[1]);
  ASSERT_EQ(log.DistanceAlongLink.size(), 1u);
  EXPECT_NEAR(log.DistanceAlongLink[0], kCrossingTestSpacing, 0.5);
  // The list is kept: asking again gives the very same list.
  EXPECT_EQ(&log.CalculateIntersectionsEnRoute(route), &list);
}

// A wait at a red light 5 ft before the second signal: one stop on the
// first link, from the 5 mph crossing of the slowing second to the 15 mph
// crossing of the second that drives off; the first link's travel time
// includes the wait.
TEST_F(TripLogCrossings, WaitAtARedLightIsOneStopWithTheStoppedDelayOfTheSchedule) {
  // -210 + 27 x 44 = 978; one more second at 17 ft/s reaches 995; then 30 s standing.
  const std::vector<CrossingTestPhase> phases = {
      {27, kCrossingTestFps}, {1, 17.0, 0, 17.0 * kCrossingTestFoot}, {30, 0}, {60, kCrossingTestFps}};
  const std::vector<CrossingTestSample> s = ScriptedSchedule(-210, phases);
  TTripLog& log = LogOf(s);
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  ASSERT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 2, 3}));

  log.GetSpeedAlongLink(route, nodes[0], DIRight, list[0].StartingIndex);
  EXPECT_EQ(log.NumberOfStops, 1);
  // Sample 28 (17 ft/s = 11.6 mph) is not stopped; sample 29 (0) is: the
  // 5 mph crossing lies between them at (5 mph - 17 ft/s) / (0 - 17 ft/s).
  const double v28 = 17.0 * kCrossingTestFoot, stop = 5 * kCrossingTestMph;
  const double stopTime = 28 + (stop - v28) / (0 - v28);
  // Sample 58 stands, sample 59 drives at 30 mph: 15 mph lies half-way.
  const double resumeTime = 58 + 0.5;
  EXPECT_NEAR(log.StoppedDelay, resumeTime - stopTime, 0.01);
  ASSERT_EQ(log.TripLogStops.size(), 1u);
  EXPECT_EQ(log.TripLogStops[0]->StoppedAtIndex, 29);
  EXPECT_EQ(log.TripLogStops[0]->ResumedAtIndex, 59);
  EXPECT_NEAR(log.TripLogStops[0]->StoppedAtTime * kCrossingTestDay, stopTime, 0.01);
  // It drove in above 15 mph, so the stop is the first blockage, 995 ft
  // past the upstream signal.
  EXPECT_NEAR(log.UnimpededTravelDistance, 995, 0.5);
  EXPECT_NEAR(log.UnimpededTravelTimeSec, stopTime - 210.0 / kCrossingTestFps, 0.01);
  EXPECT_NEAR(log.MaxUnimpededTravelSpeed, kCrossingTestDesignMph, 0.01);
  // Node to node: from 210/44 s to the pass of 1000 ft, 5 ft on from 995 at 44 ft/s after second 58.
  const double departure = 210.0 / kCrossingTestFps, arrival = 58 + 5.0 / kCrossingTestFps;
  EXPECT_NEAR(log.DepartureTime * kCrossingTestDay, departure, 0.02);
  EXPECT_NEAR(log.ArrivalTime * kCrossingTestDay, arrival, 0.02);
  ASSERT_EQ(log.TimeAlongLink[DIRight].size(), 1u);
  EXPECT_NEAR(log.TimeAlongLink[DIRight][0] * kCrossingTestDay, arrival - departure, 0.02);
  EXPECT_NEAR(log.DownstreamDistanceAlongLink[DIRight][0], kCrossingTestSpacing, 0.5);
  // Threshold 1 (10 mph): below from its crossing between 28 and 29 to the
  // crossing between 58 and 59 (10 of 30 mph: a third of the second).
  const double below1 = 28 + (10 * kCrossingTestMph - v28) / (0 - v28);
  EXPECT_NEAR(log.TimeBelowSpeed[0], 58 + 1.0 / 3 - below1, 0.01);

  // The next link is driven without a stop.
  log.GetSpeedAlongLink(route, nodes[1], DIRight, list[1].StartingIndex);
  EXPECT_EQ(log.NumberOfStops, 0);
  EXPECT_NEAR(log.TimeAlongLink[DIRight][0] * kCrossingTestDay, kCrossingTestSpacing / kCrossingTestFps, 0.02);
}

// Standing inside the tolerance circle with the receiver wandering a few
// feet (below 0.45 m/s) keeps one crossing of the signal.
TEST_F(TripLogCrossings, JitterWhileWaitingAtTheSignalKeepsOneCrossing) {
  std::vector<CrossingTestPhase> phases = {{27, kCrossingTestFps}, {1, 17.0, 0, 17.0 * kCrossingTestFoot}};
  for (int k = 0; k < 20; ++k) phases.push_back({1, k % 2 ? -4.0 : 4.0, k % 3 - 1.0, 0.1});
  phases.push_back({60, kCrossingTestFps});
  TTripLog& log = LogOf(ScriptedSchedule(-215, phases));  // stands around 990
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  EXPECT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 2, 3}));
  for (const TIntersectionCrossing& c : list) EXPECT_FALSE(c.ReversedDirection);
}

// A receiver left standing on the second signal for 11 hours wanders across
// its centre at every report: each report is a crossing candidate whose
// heading is taken. The heading widens its points only so far before it goes
// on by path length, so the analysis stays linear in the points (walking to
// the ends of the standstill from every report took minutes) and still
// gives one crossing of each signal.
TEST_F(TripLogCrossings, LongWanderingStandstillOnASignalIsAnalysedInLinearTime) {
  std::vector<CrossingTestPhase> phases = {{27, kCrossingTestFps}, {1, 17.0, 0, 17.0 * kCrossingTestFoot}};
  phases.push_back({1, 12.0, 0, 0.1});  // to 1002, 2 ft past the signal
  for (int k = 0; k < 40000; ++k) phases.push_back({1, k % 2 ? 4.0 : -4.0, k % 3 - 1.0, 0.1});
  phases.push_back({60, kCrossingTestFps});
  TTripLog& log = LogOf(ScriptedSchedule(-215, phases));
  testsupport::CpuClock timer;
  timer.start();
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  RecordProperty("processor_ms", int(timer.elapsed()));
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 2, 3}));
  for (const TIntersectionCrossing& c : list) EXPECT_FALSE(c.ReversedDirection);
}

// A U-turn 500 ft past the second signal (more than twice its tolerance)
// gives a second crossing of it, marked as reversed, and two runs.
TEST_F(TripLogCrossings, UTurnBeyondTwiceTheToleranceCrossesAgainReversed) {
  ASSERT_LT(2 * tolerance, 500);
  const double start = -210;
  // To 1462 ft in 38 s, 28 ft more, then back west past the first signal.
  TTripLog& log = LogOf(
      ScriptedSchedule(start, {{38, kCrossingTestFps}, {1, 28, 0, 28 * kCrossingTestFoot}, {40, -kCrossingTestFps}}));
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  ASSERT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_FALSE(list[1].ReversedDirection);
  EXPECT_TRUE(list[2].ReversedDirection);
  EXPECT_FALSE(list[3].ReversedDirection);
  // Back west from 1490 (sample 39): 1000 ft lies 490 / 44 s on.
  const double back = 39 + 490.0 / kCrossingTestFps;
  EXPECT_EQ(list[2].StartingIndex, int(back));
  EXPECT_NEAR(list[2].FracDistance, back - std::floor(back), 1e-3);

  log.GetSpeedAlongLink(route, nodes[1], DILeft, list[2].StartingIndex);
  ASSERT_EQ(log.TimeAlongLink[DILeft].size(), 1u);
  EXPECT_NEAR(log.TimeAlongLink[DILeft][0] * kCrossingTestDay, kCrossingTestSpacing / kCrossingTestFps, 0.02);
  // The run around a point of the way back goes from the U-turn's crossing to the last.
  const TPoint run = log.GetEndPointsOfRunWithPoint(route, 45);
  EXPECT_EQ(run.X, list[0].StartingIndex);
  EXPECT_EQ(run.Y, list[3].StartingIndex);
  EXPECT_EQ(log.GetEndPointsOfRunWithPoint(route, 1), TPoint{});  // before the first crossing
}

// On a one-way artery (left-bound forbidden) the crossings reached by
// driving left-bound go; the crossing where that stretch began stays.
TEST_F(TripLogCrossings, OneWayArteryDropsTheForbiddenDirection) {
  route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DILeft;
  // East to 2490 ft, back west past the first signal.
  TTripLog& log = LogOf(
      ScriptedSchedule(-210, {{61, kCrossingTestFps}, {1, 16, 0, 16 * kCrossingTestFoot}, {62, -kCrossingTestFps}}));
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  ASSERT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 2, 2}));
  EXPECT_TRUE(list[3].ReversedDirection);

  // Two-way, the same drive keeps the way back.
  route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIInto;
  log.ForgetIntersectionsEnRoute(route);
  EXPECT_EQ(NodeNumbers(log.CalculateIntersectionsEnRoute(route)), (std::vector<int>{0, 1, 2, 2, 1, 0}));
}

// A drive over the first link, back and over it again: with -1 every pass
// of the direction has its entries; the distance along the link has one
// entry per traversal in either direction.
TEST_F(TripLogCrossings, DriveCoveringALinkTwiceGivesTwoPasses) {
  const double fps = kCrossingTestFps;
  TTripLog& log = LogOf(ScriptedSchedule(
      -210,
      {{38, fps}, {1, 28, 0, 28 * kCrossingTestFoot}, {38, -fps}, {1, -28, 0, 28 * kCrossingTestFoot}, {38, fps}}));
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  ASSERT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 1, 0, 0, 1}));
  log.GetSpeedAlongLink(route, nodes[0], DIRight, -1);
  ASSERT_EQ(log.DownstreamDistanceAlongLink[DIRight].size(), 2u);
  ASSERT_EQ(log.MaximumSpeed[DIRight].size(), 2u);
  ASSERT_EQ(log.TimeAlongLink[DIRight].size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(log.DownstreamDistanceAlongLink[DIRight][size_t(k)], kCrossingTestSpacing, 0.5);
    EXPECT_NEAR(log.TimeAlongLink[DIRight][size_t(k)] * kCrossingTestDay, kCrossingTestSpacing / fps, 0.02);
  }
  log.GetDistanceAlongLink(route, nodes[1]);
  EXPECT_EQ(log.DistanceAlongLink.size(), 3u);
  // Selecting the second pass by its upstream crossing.
  log.GetSpeedAlongLink(route, nodes[0], DIRight, list[4].StartingIndex);
  ASSERT_EQ(log.TimeAlongLink[DIRight].size(), 1u);
  EXPECT_NEAR(log.DepartureTime * kCrossingTestDay, list[4].StartingIndex + list[4].FracDistance, 0.01);
}

// A drive that only passes two signals that are no neighbours (it turns
// off between them and comes back past the third) is invisible.
TEST_F(TripLogCrossings, LogWithoutNeighbouringCrossingsIsInvisible) {
  // Past the first signal, then away north, then back onto the artery past the third.
  std::vector<CrossingTestSample> s;
  for (int t = 0; t < 10; ++t) s.push_back({double(t), -200 + 44.0 * t, 0, 13.4, M_PI / 2});
  for (int t = 10; t < 60; ++t) s.push_back({double(t), 200, 44.0 * (t - 9), 13.4, 0});
  for (int t = 60; t < 70; ++t) s.push_back({double(t), 1900 + 44.0 * (t - 60), 0, 13.4, M_PI / 2});
  TTripLog& log = LogOf(s);
  EXPECT_EQ(NodeNumbers(log.CalculateIntersectionsEnRoute(route)), (std::vector<int>{0, 2}));
  log.ClassifyVisibilityOnDiagram(route);
  EXPECT_TRUE(route->VisibleTripLogs.empty());
  EXPECT_EQ(route->InvisibleTripLogs, std::vector<TTripLog*>{&log});
  // A hidden trip log measures nothing.
  log.GetSpeedAlongLink(route, nodes[0], DIRight, -1);
  EXPECT_TRUE(log.DownstreamDistanceAlongLink[DIRight].empty());
}

// The crossings of two diagrams are kept side by side: switching between
// them does not recompute either, and a change of the points does.
TEST_F(TripLogCrossings, CrossingsAreKeptPerDiagram) {
  TDiagramRoute* other = samplenet::AddDiagram(QStringLiteral("Other"), North);
  TTripLog& log = LogOf(ScriptedSchedule(-210, {{90, kCrossingTestFps}}));
  const std::vector<int> first = NodeNumbers(log.CalculateIntersectionsEnRoute(route));
  EXPECT_TRUE(log.CalculateIntersectionsEnRoute(other).empty());
  // Mark the kept list: it comes back as it was, not recomputed.
  log.CalculateIntersectionsEnRoute(route);
  log.IntersectionsEnRoute[0].Displacement = 123;
  log.CalculateIntersectionsEnRoute(other);
  EXPECT_EQ(log.CalculateIntersectionsEnRoute(route)[0].Displacement, 123);
  log.SetIsPointValid(3, false);
  EXPECT_NE(log.CalculateIntersectionsEnRoute(route)[0].Displacement, 123);
  EXPECT_EQ(NodeNumbers(log.IntersectionsEnRoute), first);
  // Another timing plan (tolerances and one-way rules are the plan's) recomputes as well.
  log.IntersectionsEnRoute[0].Displacement = 123;
  DocumentContext::instance().NetworkStatic.CurrentTimingPlan = 1;  // a plan the nodes do not have
  const TIntersectionCrossingList& planned = log.CalculateIntersectionsEnRoute(route);
  EXPECT_TRUE(planned.empty() || planned[0].Displacement != 123);
  log.IntersectionsEnRoute.assign(1, TIntersectionCrossing{});
  log.IntersectionsEnRoute[0].Displacement = 123;
  DocumentContext::instance().NetworkStatic.CurrentTimingPlan = 0;
  EXPECT_NE(log.CalculateIntersectionsEnRoute(route)[0].Displacement, 123);
}

// Run actions: disabling the points of a run and those outside it.
TEST_F(TripLogCrossings, RunActionsDisableInsideOrOutside) {
  TTripLog& log = LogOf(ScriptedSchedule(0, {{20, 10}}));
  DisablePointsOfRuns(log, {TPoint{3, 6}});
  for (int i = 0; i < log.PointCount(); ++i) EXPECT_EQ(log.IsPointValid(i), i < 4 || i > 6) << i;
  TTripLog& other = LogOf(ScriptedSchedule(0, {{20, 10}}));
  DisablePointsOutsideRuns(other, {TPoint{12, 15}, TPoint{3, 6}});
  for (int i = 0; i < other.PointCount(); ++i)
    EXPECT_EQ(other.IsPointValid(i), (i >= 3 && i <= 6) || (i >= 12 && i <= 15)) << i;
}

// The stop list over every diagram: the wait at the red light, sorted by
// time, placed at the time-weighted mean of its points, in the duration
// bin of its 30 s; a stop shorter than the first bin keeps -1.
TEST_F(TripLogCrossings, StopListHasThePositionAndBinOfEachStop) {
  const std::vector<CrossingTestPhase> phases = {
      {27, kCrossingTestFps}, {1, 17.0, 0, 17.0 * kCrossingTestFoot}, {30, 0},
      {24, kCrossingTestFps}, {1, 10, 0, 10 * kCrossingTestFoot},     {1, 0},
      {60, kCrossingTestFps}};
  TTripLog& log = LogOf(ScriptedSchedule(-210, phases));
  TTandDOptions().StopColors = {{2, 0, 0, 0}, {10, 0, 0, 0}, {30, 0, 0, 0}};
  log.BuildListOfStops();
  ASSERT_EQ(log.TripLogStops.size(), 2u);
  const TTripLogStop& wait = *log.TripLogStops[0];
  const TTripLogStop& brief = *log.TripLogStops[1];
  EXPECT_LT(wait.StoppedAtTime, brief.StoppedAtTime);
  EXPECT_EQ(wait.StopDurationBin, 1);  // 29.9 s: above 10 s, not above 30 s
  EXPECT_EQ(brief.StopDurationBin, -1);
  // 29 s standing at 995 ft and the second driving off to 1039 ft, weighted
  // by time: (29 x 995 + 1017) / 30 ft, on the artery's latitude.
  EXPECT_NEAR(wait.AvgLatitude, kCrossingTestLat * M_PI / 180, 1e-7);
  EXPECT_NEAR((wait.AvgLongitude - kCrossingTestLon * M_PI / 180) * parallelRadius / kCrossingTestFoot,
              (29 * 995 + 1017) / 30.0, 0.5);
  EXPECT_FALSE(std::isnan(brief.AvgLatitude));
}

// The simulated drive of the test tools on this artery: 30 mph between the
// signals, waiting 30 ft before a signal until its through green (whole
// seconds in a 100 s cycle), then leaving at once. Worked from the drive's
// samples: a signal is crossed where the drive passes it, between two
// samples; the stop begins between the last moving and the first standing
// sample at the 5 mph point (5/6 of the second from 30 mph to 0) and ends
// half-way into the second that goes from 0 back to 30 mph.
TEST_F(TripLogCrossings, SimulatedDriveGivesTheScheduledStopsAndTimes) {
  // Greens that make the drive wait at the second signal (its stop line
  // reached at 27 s, green at 40 s) and at the third (reached at 62 s,
  // green at 70 s); it drives on past the last.
  const double greens[4] = {0, 40, 70, 0};
  for (int k = 0; k < 4; ++k)
    samplenet::SetThroughGreenStart(route, *nodes[size_t(k)]->IntersectionParameters, 0, DIRight, greens[k]);
  DriveOptions options;
  options.latitude = kCrossingTestLat;
  options.longitude = kCrossingTestLon;
  options.stopLineFeet = 30;
  ASSERT_LT(options.stopLineFeet, tolerance);
  const std::vector<DrivePoint> drive = SimulateDrive(*route, 0, options);
  ASSERT_GT(drive.size(), 60u);
  std::vector<CrossingTestSample> s;
  for (const DrivePoint& p : drive) {
    const double x = (p.longitude - kCrossingTestLon * M_PI / 180) * parallelRadius / kCrossingTestFoot;
    s.push_back({double(options.start.secsTo(p.utc)), x, 0, p.speed, p.heading});
  }
  struct Worked {
    double crossing = -1;  // seconds
    int firstStanding = -1, lastStanding = -1;
  };
  std::vector<Worked> worked(4);
  int waits = 0;
  for (int k = 0; k < 4; ++k) {
    const double x = k * kCrossingTestSpacing;
    Worked& w = worked[size_t(k)];
    for (size_t i = 1; i < s.size(); ++i) {
      if (k > 0 && std::fabs(s[i].X - (x - options.stopLineFeet)) < 0.01 && s[i].Speed == 0) {
        if (w.firstStanding < 0) w.firstStanding = int(i);
        w.lastStanding = int(i);
      }
      if (w.crossing < 0 && s[i].X > x + 0.01) w.crossing = s[i - 1].Seconds + (x - s[i - 1].X) / kCrossingTestFps;
    }
    if (w.firstStanding >= 0) ++waits;
  }
  ASSERT_EQ(waits, 2);

  TTripLog& log = LogOf(s);
  const TIntersectionCrossingList& list = log.CalculateIntersectionsEnRoute(route);
  ASSERT_EQ(NodeNumbers(list), (std::vector<int>{0, 1, 2, 3}));
  for (int k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Worked& w = worked[size_t(k)];
    log.GetSpeedAlongLink(route, nodes[size_t(k - 1)], DIRight, list[size_t(k - 1)].StartingIndex);
    EXPECT_NEAR(log.DepartureTime * kCrossingTestDay, worked[size_t(k - 1)].crossing, 0.01);
    EXPECT_NEAR(log.ArrivalTime * kCrossingTestDay, w.crossing, 0.01);
    EXPECT_NEAR(log.TimeAlongLink[DIRight][0] * kCrossingTestDay, w.crossing - worked[size_t(k - 1)].crossing, 0.01);
    EXPECT_NEAR(log.DownstreamDistanceAlongLink[DIRight][0], kCrossingTestSpacing, 0.5);
    const bool waited = w.firstStanding >= 0;
    EXPECT_EQ(log.NumberOfStops, waited ? 1 : 0);
    const double delay = waited ? (w.lastStanding + 0.5) - (w.firstStanding - 1 + 5.0 / 6) : 0;
    EXPECT_NEAR(log.StoppedDelay, delay, 0.01);
  }
}

// Acting on runs: nothing is asked when no run spans points; declining
// changes nothing; accepting disables the run's points with one undo step.
TEST_F(TripLogCrossings, ActOnRunPointsAsksThenActsWithUndo) {
  TTripLog& log = LogOf(ScriptedSchedule(0, {{20, kCrossingTestFps}}));
  RecordingMessageSink sink;
  ScopedMessageSink scopedSink(&sink);
  DocumentUndoSteps undoSteps;
  EXPECT_FALSE(log.ActOnRunPoints({TPoint{4, 4}}, &DisablePointsOfRuns, QStringLiteral("Delete runs of %s?")));
  EXPECT_TRUE(sink.asked.empty());

  sink.answers = {mrNo};
  EXPECT_FALSE(log.ActOnRunPoints({TPoint{3, 6}}, &DisablePointsOfRuns, QStringLiteral("Delete runs of %s?")));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].title, QStringLiteral("Confirm Deletion"));
  EXPECT_TRUE(
      sink.asked[0].text.contains(QStringLiteral("Point #4, at 3 seconds, 30.0 mph\nthrough\nPoint #7, at 6 seconds")))
      << sink.asked[0].text.toStdString();
  EXPECT_EQ(log.GetNumValidPoints(), 21);
  EXPECT_EQ(undoSteps.size(), 0u);

  sink.answers = {mrYes};
  EXPECT_TRUE(log.ActOnRunPoints({TPoint{3, 6}}, &DisablePointsOfRuns, QStringLiteral("Delete runs of %s?")));
  EXPECT_EQ(log.GetNumValidPoints(), 18);
  EXPECT_EQ(undoSteps.size(), 1u);
  EXPECT_TRUE(log.IsStopsListDirty);
}

// The stops export: one placemark per stop with a duration bin, its texts
// escaped, its time span, heading, style and position.
TEST_F(TripLogCrossings, StopPlacemarksOfTheStopsExport) {
  const std::vector<CrossingTestPhase> phases = {
      {27, kCrossingTestFps}, {1, 17.0, 0, 17.0 * kCrossingTestFoot}, {30, 0},
      {24, kCrossingTestFps}, {1, 10, 0, 10 * kCrossingTestFoot},     {1, 0},
      {60, kCrossingTestFps}};
  TTripLog& log = LogOf(ScriptedSchedule(-210, phases));
  TTandDOptions().StopColors = {{2, 0, 0, 0}, {10, 0, 0, 0}, {30, 0, 0, 0}};
  TTandDOptions().KMLOptions.Flags = 1;
  // The stop's texts carry the trip log's name and notes: markup in them is escaped.
  log.Header.Name.set(QStringLiteral("Stop <29>"));
  log.Notes = "R&D";
  QStringList kml;
  log.AddNetworkStopsToKMLLines(kml);
  ASSERT_EQ(kml.size(), 1);  // the one-second stop has no bin
  const TTripLogStop& wait = *log.TripLogStops[0];
  QString title, text;
  log.GetTripLogStopText(0, title, text);
  ASSERT_TRUE(title.contains(QStringLiteral("Stop <29>")) && text.startsWith(QStringLiteral("R&D")));
  EXPECT_TRUE(kml[0].contains(QStringLiteral("Stop &lt;29&gt;")) && kml[0].contains(QStringLiteral("R&amp;D")));
  EXPECT_FALSE(kml[0].contains(QStringLiteral("<29>")) || kml[0].contains(QStringLiteral("R&D")));
  // Stopped 28.5687 s (to the millisecond) and resumed 58.5 s after 12:00 on 15 June 2026.
  const QString expected =
      QStringLiteral("<Placemark>\n  <name>%1</name>\n  <description>%2</description>\n  ")
          .arg(title.toHtmlEscaped(), text.toHtmlEscaped()) +
      QStringLiteral("<TimeSpan><begin>2026-06-15T12:00:28.569Z") +
      QStringLiteral(
          "</begin><end>2026-06-15T12:00:58.500Z</end></TimeSpan>\n  <ExtendedData>\n    <Data "
          "name=\"heading\"><value>90.0 </value></Data>\n  </ExtendedData>\n  <styleUrl>#Color1Dot</styleUrl>\n  "
          "<Point>\n    <coordinates>%1</coordinates>\n  </Point>\n</Placemark>")
          .arg(QString::asprintf("%.8f,%.8f,0 ", wait.AvgLongitude * 180 / M_PI, wait.AvgLatitude * 180 / M_PI));
  EXPECT_EQ(kml[0], expected);
  EXPECT_NEAR(wait.AvgLongitude * 180 / M_PI,
              kCrossingTestLon + 995.7 * kCrossingTestFoot / parallelRadius * 180 / M_PI, 1e-6);
}

// What an analysis learns about a log's path (for headings across long
// standstills and turns back) lasts to its own end: after the points change,
// the crossings, headings and stops are those of a fresh log with the new
// points, whichever log was analysed before.
TEST_F(TripLogCrossings, AnAnalysisAfterThePointsChangeGivesWhatAFreshLogGives) {
  std::vector<CrossingTestPhase> standstill = {{27, kCrossingTestFps}, {1, 17.0, 0, 17.0 * kCrossingTestFoot}};
  standstill.push_back({1, 12.0, 0, 0.1});
  for (int k = 0; k < 400; ++k) standstill.push_back({1, k % 2 ? 4.0 : -4.0, k % 3 - 1.0, 0.1});
  standstill.push_back({60, kCrossingTestFps});
  std::vector<CrossingTestSample> timeBack =
      ScriptedSchedule(-210, {{27, kCrossingTestFps}, {1, 17.0, 0, 17.0 * kCrossingTestFoot}, {30, 0},
                              {24, kCrossingTestFps}, {1, 10, 0, 10 * kCrossingTestFoot}, {1, 0}, {60, kCrossingTestFps}});
  std::swap(timeBack[40].Seconds, timeBack[41].Seconds);
  std::swap(timeBack[70].Seconds, timeBack[72].Seconds);
  const std::vector<std::pair<const char*, std::vector<CrossingTestSample>>> drives = {
      {"a wandering standstill on a signal", ScriptedSchedule(-215, standstill)},
      {"a U-turn", ScriptedSchedule(-210, {{38, kCrossingTestFps}, {1, 28, 0, 28 * kCrossingTestFoot},
                                           {40, -kCrossingTestFps}})},
      {"a link driven twice", ScriptedSchedule(-210, {{50, kCrossingTestFps}, {2, 0}, {50, -kCrossingTestFps},
                                                      {2, 0}, {50, kCrossingTestFps}})},
      {"stops and times out of order", timeBack},
  };
  // Everything the analysis gives, as numbers.
  const auto analysed = [&](TTripLog& log) {
    std::vector<double> out;
    for (const TIntersectionCrossing& c : log.CalculateIntersectionsEnRoute(route)) {
      out.push_back(double(std::find(nodes.begin(), nodes.end(), c.Intersection) - nodes.begin()));
      out.insert(out.end(), {double(c.StartingIndex), c.FracDistance, c.SegmentDistance, c.Displacement, c.Heading,
                             double(c.ReversedDirection)});
    }
    for (int i = 0; i + 1 < log.PointCount(); ++i) out.push_back(log.GetHeading(i, i + 1));
    log.IsStopsListDirty = true;
    log.BuildListOfStops();
    for (const auto& s : log.TripLogStops)
      out.insert(out.end(), {double(s->StoppedAtIndex), s->StoppedAtTime, double(s->ResumedAtIndex), s->ResumedAtTime,
                             s->AvgLatitude, s->AvgLongitude});
    return out;
  };
  for (const auto& [name, samples] : drives) {
    SCOPED_TRACE(name);
    const std::vector<double> fresh = analysed(LogOf(samples));
    ASSERT_FALSE(fresh.empty());
    for (const auto& [before, beforeSamples] : drives) {
      SCOPED_TRACE(before);
      TTripLog& log = LogOf(beforeSamples);
      analysed(log);
      // The points edited in place, as the editors change them.
      log.Points = logs[logs.size() - 2]->Points;
      log.IsNValidPointsDirty = true;
      log.ForgetIntersectionsEnRoute(nullptr);
      EXPECT_EQ(analysed(log), fresh);
      logs.pop_back();
    }
  }
}
