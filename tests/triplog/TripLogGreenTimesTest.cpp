// The green times of a link's downstream signal: how long after the start of
// its through green a vehicle left the queue there and crossed it. A
// departure a moment before the green starts is a moment early, not most of
// a cycle late, so that drives departing around the start of green average
// near it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/GeographUtils.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr double kGreenTestSpacing = 1000;  // feet between signals
constexpr double kGreenTestDesignMph = 30;
constexpr double kGreenTestFps = kGreenTestDesignMph * 5280 / 3600;  // 44 ft/s

class TripLogGreenTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    artery.Build(4, kGreenTestSpacing, kGreenTestDesignMph);
    route = artery.Route;
    nodes = artery.Nodes;
    ASSERT_TRUE(RefreshGPSCartesianCoordinates(*route, *nodes[0]));
    ResetTTandDOptions();
  }
  void TearDown() override {
    TripLogCollection().Clear();
    samplenet::ClearDocument();
    ResetTTandDOptions();
  }

  ScriptedArtery artery;
  TDiagramRoute* route = nullptr;
  std::vector<IntersectionLink*> nodes;
};

}  // namespace

// A drive that waits at the second signal and moves off (15 mph) at 58.5 s,
// crossing it 5 ft on. Its clock is advanced so that it moves off at a
// chosen time from the start of the through green.
TEST_F(TripLogGreenTimes, DepartureAroundTheStartOfGreenIsMeasuredFromThatGreen) {
  const std::vector<ScriptedPhase> phases = {
      {27, kGreenTestFps}, {1, 17.0, 0, 17.0 * kScriptedFoot}, {30, 0}, {60, kGreenTestFps}};
  const std::vector<ScriptedSample> samples = ScriptedSchedule(-210, phases);
  const double resume = 58.5, arrival = 58 + 5.0 / kGreenTestFps;
  const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  const double green = samplenet::ThroughGreenStart(route, *nodes[1]->IntersectionParameters, plan, DIRight);
  ASSERT_GT(cycle, 60);

  double sum = 0;
  int count = 0;
  for (double early : {-0.1, -0.01, 0.0, 0.1, 2.5, -2.5}) {
    SCOPED_TRACE(early);
    std::unique_ptr<TTripLog> log = artery.MakeLog(samples);
    const TIntersectionCrossingList& list = log->CalculateIntersectionsEnRoute(route);
    ASSERT_GE(list.size(), 2u);
    log->GetSpeedAlongLink(route, nodes[0], DIRight, list[0].StartingIndex);
    // Shift the trip's clock so that it moves off `early` seconds after the green starts.
    const double at = log->SecondsFromCycleStartTime + resume;
    double advance = std::fmod(green + early - at, cycle);
    if (advance < 0) advance += cycle;
    log->Header.TimeAdvance = float(advance);
    log->GetSpeedAlongLink(route, nodes[0], DIRight, list[0].StartingIndex);
    ASSERT_EQ(log->NumberOfStops, 1);
    EXPECT_NEAR(log->GreenToQueueDepartureTimeSecs, early, 0.01);
    // The crossing is timed from the same green.
    EXPECT_NEAR(log->GreenToCrossingTimeSecs, early + (arrival - resume), 0.01);
    sum += log->GreenToQueueDepartureTimeSecs;
    ++count;
  }
  EXPECT_NEAR(sum / count, 0, 0.01) << "drives moving off around the start of green average near it";
}

// A vehicle that moves off just after the cycle clock wraps and crosses the
// stop line (5 ft on) a moment before it, on the clock's previous turn: the
// crossing is timed from the same green as the departure, not a cycle later.
TEST_F(TripLogGreenTimes, CrossingOnTheClocksOtherTurnCountsFromTheSameGreen) {
  const std::vector<ScriptedPhase> phases = {
      {27, kGreenTestFps}, {1, 17.0, 0, 17.0 * kScriptedFoot}, {30, 0}, {60, kGreenTestFps}};
  const std::vector<ScriptedSample> samples = ScriptedSchedule(-210, phases);
  const double resume = 58.5, arrival = 58 + 5.0 / kGreenTestFps;
  ASSERT_LT(arrival, resume) << "the 15 mph crossing lies after the stop line's";
  const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  samplenet::SetThroughGreenStart(route, *nodes[1]->IntersectionParameters, plan, DIRight, cycle - 3);
  const double start = samplenet::ThroughGreenStart(route, *nodes[1]->IntersectionParameters, plan, DIRight);
  std::unique_ptr<TTripLog> log = artery.MakeLog(samples);
  const TIntersectionCrossingList& list = log->CalculateIntersectionsEnRoute(route);
  ASSERT_GE(list.size(), 2u);
  log->GetSpeedAlongLink(route, nodes[0], DIRight, list[0].StartingIndex);
  // The departure is at 0.2 s on the cycle clock, the crossing before 0.
  const double at = log->SecondsFromCycleStartTime + resume;
  double advance = std::fmod(0.2 - at, cycle);
  if (advance < 0) advance += cycle;
  log->Header.TimeAdvance = float(advance);
  const double expected = std::fmod(0.2 - start + cycle, cycle);
  ASSERT_LT(expected, 10);
  log->GetSpeedAlongLink(route, nodes[0], DIRight, list[0].StartingIndex);
  ASSERT_EQ(log->NumberOfStops, 1);
  EXPECT_NEAR(log->GreenToQueueDepartureTimeSecs, expected, 0.01);
  EXPECT_NEAR(log->GreenToCrossingTimeSecs, expected + (arrival - resume), 0.01);
}
