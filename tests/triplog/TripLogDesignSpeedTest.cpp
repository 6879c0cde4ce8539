// The design speed of the link a trip-log point lies on, on a straight
// east-running artery of four signals 1000 ft apart whose approaches carry
// distinct speeds, so each case names the approach that must answer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"

namespace {

constexpr double kDesignSpeedTestFps = 44;  // 30 mph
constexpr double kDesignSpeedTestMps = 0.44704;

// Approach speeds of signal k: design 30 + 2k (right-bound) and 31 + 2k
// (left-bound), posted 50 + 2k and 51 + 2k.
float designSpeedTestDesign(int k, int d) { return float(30 + 2 * k + d); }
float designSpeedTestPosted(int k, int d) { return float(50 + 2 * k + d); }

class TripLogDesignSpeed : public ::testing::Test {
 protected:
  void SetUp() override {
    artery.Build(4, 1000, 30);
    ASSERT_EQ(artery.Nodes.size(), 4u);
    ASSERT_TRUE(RefreshGPSCartesianCoordinates(*artery.Route, *artery.Nodes[0]));
    for (int k = 0; k < 4; ++k) {
      TIntersectTimingPlanRecord* plan = CurrentPlanOf(artery.Nodes[size_t(k)]);
      ASSERT_NE(plan, nullptr);
      for (int d = 0; d < 2; ++d) {
        plan->ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] = designSpeedTestDesign(k, d);
        plan->ApproachData[d].ApproachWide.BandSpeed[scPostedSpeedLimit] = designSpeedTestPosted(k, d);
      }
    }
  }
  void TearDown() override {
    SetOpenDiagramWindows(nullptr);
    TripLogCollection().Clear();
    samplenet::ClearDocument();
  }

  std::unique_ptr<TTripLog> eastbound() const {
    return artery.MakeLog(ScriptedSchedule(-210, {{90, kDesignSpeedTestFps}}));
  }
  std::unique_ptr<TTripLog> westbound() const {
    return artery.MakeLog(ScriptedSchedule(3210, {{90, -kDesignSpeedTestFps}}));
  }
  // East past signals 1 and 2 to x = 1330, then back west past both:
  // signal 2 is crossed twice in a row.
  std::unique_ptr<TTripLog> turningBack() const {
    return artery.MakeLog(ScriptedSchedule(-210, {{35, kDesignSpeedTestFps}, {40, -kDesignSpeedTestFps}}));
  }

  ScriptedArtery artery;
};

}  // namespace

// The link a point lies on and its direction choose the approach; the
// diagram's band-speed setting of that direction chooses the posted limit
// when it is set, else the design speed.
TEST_F(TripLogDesignSpeed, ApproachOfTheLinkAndDirectionAnswers) {
  struct Case {
    const char* what;
    bool east;
    int pointIndex;  // eastbound x = -210 + 44 i, westbound x = 3210 - 44 i
    bool postedSelected;
    float postedOverride;  // < 0: keep
    float designOverride;  // < 0: keep
    double mph;
  };
  const Case cases[] = {
      {"east between signals 2 and 3", true, 35, false, -1, -1, designSpeedTestDesign(1, 0)},
      {"east, posted limit selected", true, 35, true, -1, -1, designSpeedTestPosted(1, 0)},
      {"east, posted selected but unset", true, 35, true, 0, -1, designSpeedTestDesign(1, 0)},
      {"east, neither speed set", true, 35, true, 0, 0.05f, 0},
      {"west between signals 3 and 2", false, 40, false, -1, -1, designSpeedTestDesign(2, 1)},
      {"west, posted limit selected", false, 40, true, -1, -1, designSpeedTestPosted(2, 1)},
      // Before the first crossing: the heading points from signal 1 to its
      // next neighbour.
      {"east before signal 1", true, 2, false, -1, -1, designSpeedTestDesign(0, 0)},
      // Past the last crossing westbound: from signal 1 towards nothing on
      // the previous side, the next side is farther off the heading.
      {"west past signal 1", false, 80, false, -1, -1, designSpeedTestDesign(0, 0)},
      {"point outside the log", true, 500, false, -1, -1, 0},
      {"negative point", true, -1, false, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const int direction = c.east ? 0 : 1;
    const int upstream = c.east ? (c.pointIndex * 44 - 210) / 1000 : (3210 - c.pointIndex * 44) / 1000 + 1;
    if (c.pointIndex >= 0 && c.pointIndex < 91 && upstream >= 0 && upstream < 4) {
      TIntersectTimingPlanRecord* plan = CurrentPlanOf(artery.Nodes[size_t(std::min(upstream, 3))]);
      if (c.postedOverride >= 0)
        plan->ApproachData[direction].ApproachWide.BandSpeed[scPostedSpeedLimit] = c.postedOverride;
      if (c.designOverride >= 0) plan->ApproachData[direction].ApproachWide.BandSpeed[scDesignSpeed] = c.designOverride;
    }
    artery.Route->ArterialParameters.FlowVisibility[direction].FlowSpeedCategory = c.postedSelected ? 1 : 0;
    std::unique_ptr<TTripLog> log = c.east ? eastbound() : westbound();
    EXPECT_NEAR(log->GetDesignSpeedMPS(c.pointIndex, {artery.Route}), c.mph * kDesignSpeedTestMps, 1e-4);
    TearDown();
  }
}

// Without an open diagram window the speed is 0; the open windows are asked
// in order, and a diagram the trip log does not lie on gives way to the next.
TEST_F(TripLogDesignSpeed, OpenDiagramWindowsAreAskedInOrder) {
  std::unique_ptr<TTripLog> log = eastbound();
  EXPECT_EQ(log->GetDesignSpeedMPS(35), 0.0);
  EXPECT_EQ(log->GetDesignSpeedMPS(35, {}), 0.0);

  TDiagramRoute* elsewhere = samplenet::AddDiagram(QStringLiteral("Far Street"), East);
  struct Windows : IOpenDiagramWindows {
    std::vector<TDiagramRoute*> open;
    std::vector<TDiagramRoute*> OpenDiagrams() override { return open; }
  } windows;
  windows.open = {nullptr, elsewhere, artery.Route};
  SetOpenDiagramWindows(&windows);
  EXPECT_NEAR(log->GetDesignSpeedMPS(35), designSpeedTestDesign(1, 0) * kDesignSpeedTestMps, 1e-4);
}

// Signal 2 crossed twice in a row: the point's heading against the headings
// at the two crossings decides. Heading back west, the point goes on to the
// crossing after (signal 1, left-bound from signal 2); still heading east
// (as at the earlier crossing), the link before is taken (signal 1 to 2).
TEST_F(TripLogDesignSpeed, SignalCrossedTwiceInARowFollowsTheHeading) {
  std::unique_ptr<TTripLog> log = turningBack();
  const TIntersectionCrossingList& crossings = log->CalculateIntersectionsEnRoute(artery.Route);
  std::vector<IntersectionLink*> crossed;
  for (const TIntersectionCrossing& c : crossings) crossed.push_back(c.Intersection);
  const std::vector<IntersectionLink*>& n = artery.Nodes;
  ASSERT_EQ(crossed, (std::vector<IntersectionLink*>{n[0], n[1], n[1], n[0]}));
  ASSERT_LT(crossings[1].StartingIndex, 30);
  ASSERT_GT(crossings[2].StartingIndex, 38);

  IntersectionLink *down = nullptr, *up = nullptr;
  log->GetIntersectionsStraddlingPoint(artery.Route, 38, down, up);
  ASSERT_EQ(up, n[1]);
  ASSERT_EQ(down, n[1]);
  EXPECT_NEAR(log->GetDesignSpeedMPS(38, {artery.Route}), designSpeedTestDesign(1, 1) * kDesignSpeedTestMps, 1e-4);
  EXPECT_NEAR(log->GetDesignSpeedMPS(30, {artery.Route}), designSpeedTestDesign(0, 0) * kDesignSpeedTestMps, 1e-4);
}
