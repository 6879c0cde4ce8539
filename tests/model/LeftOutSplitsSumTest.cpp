// The splits' sum the intersection editor's OK checks, at a signal that
// keeps the phases of legs an import left out: where the controller's one
// check finds a plan every ring of which fills the cycle and meets the
// other at the barriers, the sum holds too (in either ring, with both
// rings asked for), and a ring run past the cycle is still told.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/Splits.h"
#include "tests/model/LeftOutPhases.h"
#include "tests/tools/SampleNetwork.h"

namespace leftoutsplitssum {

// The left-out phases here keep 6 s at least.
TLeftOutPhaseRecord leftOut(int phase, int anchor, float split, int barrier, int ring, bool before = false) {
  return leftouttest::LeftOutPhase(phase, anchor, split, 6, barrier, ring, before);
}

TMovementTimingPlanRecord& movement(ControllerNodeRecords& n, DirectionIndex d, MovementIndex m) {
  return n.Plan.ApproachData[d].MovementData[m];
}

// A signal of 100 s: lead lefts 1 (DILeft) and 5 (DIRight) 12 %, throughs
// 2 (DIRight) and 6 (DILeft) 40 %, the cross street's 8 (DIInto) and 4
// (DIOutof) 48 %; left turns without pedestrian clearance; each case gives part of a ring's time to the legs left out.
struct Case {
  const char* label;
  std::function<void(ControllerNodeRecords&)> shape;
};

const Case kCases[] = {
    {"an older file's two phases beside the cross street's throughs",
     [](ControllerNodeRecords& n) {
       movement(n, DIInto, Through).Split = 38;
       movement(n, DIOutof, Through).Split = 38;
       n.LeftOut = {leftOut(20, 8, 10, 0, 0), leftOut(24, 4, 10, 0, 0)};
     }},
    {"a barrier of their own after the cross street: one after 4, one before the lead left 5",
     [](ControllerNodeRecords& n) {
       movement(n, DIInto, Through).Split = 38;
       movement(n, DIOutof, Through).Split = 38;
       n.LeftOut = {leftOut(20, 4, 10, 2, 1), leftOut(24, 5, 10, 2, 2, true)};
     }},
    {"a barrier of their own after the artery, the cross street after it: two after 2 in ring 1, one after 6",
     [](ControllerNodeRecords& n) {
       movement(n, DIInto, Through).Split = 36;
       movement(n, DIOutof, Through).Split = 36;
       n.Plan.ApproachData[DIInto].ApproachWide.RingTimePlacement |= kUnusedTimeBeforeStreet;
       n.LeftOut = {leftOut(20, 2, 6, 2, 1), leftOut(21, 20, 6, 2, 1), leftOut(24, 6, 12, 2, 2)};
     }},
    {"a barrier of their own whose second phase the file places beside the first",
     [](ControllerNodeRecords& n) {
       movement(n, DIInto, Through).Split = 38;
       movement(n, DIOutof, Through).Split = 38;
       n.LeftOut = {leftOut(20, 4, 10, 2, 1), leftOut(24, 0, 10, 2, 2)};
     }},
    {"a phase after 6 in the artery's barrier, ring 1 running its through that long",
     [](ControllerNodeRecords& n) {
       movement(n, DILeft, Through).Split = 30;
       n.LeftOut = {leftOut(12, 6, 10, 1, 0)};
     }},
    {"a phase after 4 in the cross street's barrier",
     [](ControllerNodeRecords& n) {
       movement(n, DIOutof, Through).Split = 30;
       n.LeftOut = {leftOut(20, 4, 18, 1, 0)};
     }},
    {"one in the artery's barrier and a barrier of their own after the cross street",
     [](ControllerNodeRecords& n) {
       movement(n, DIRight, Through).Split = 32;
       movement(n, DIInto, Through).Split = 38;
       movement(n, DIOutof, Through).Split = 38;
       n.LeftOut = {leftOut(12, 2, 8, 1, 0), leftOut(20, 8, 10, 2, 1), leftOut(24, 4, 10, 2, 2)};
     }},
};

std::string textOf(const std::vector<PlanRuleBreak>& breaks) {
  std::string out;
  for (const PlanRuleBreak& b : breaks)
    out += std::string(1, PlanRuleLetter(b.Rule)) + ": " + b.Text.toStdString() + "\n";
  return out;
}

class LeftOutSplitsSum : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPreferences();
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
  }
  void TearDown() override {
    samplenet::ClearDocument();
    ResetPreferences();
  }
};

}  // namespace leftoutsplitssum

using namespace leftoutsplitssum;

TEST_F(LeftOutSplitsSum, APlanTheControllerRunsAddsUpAndOneRunPastTheCycleDoesNot) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Sum Road"), East);
    TIntersectionParameters& p = samplenet::AddIntersection(r, QStringLiteral("Fork"), 11, 600.0f, 35, 30);
    samplenet::SetPhasing(p, 0, 0, 40, 12);
    // Left turns without pedestrian clearance: their minimum is their split.
    for (auto& a : p.Static.ApproachData)
      for (MovementIndex m : {LeftTurn, LagLeftTurn}) a.MovementData[m].FlashingDontWalkTime = 0;
    MakeIntersectionLinks();
    ControllerNodeRecords n = RecordsOfNode(r, r->FirstIntersect[1]);
    c.shape(n);
    const std::vector<PlanRuleBreak> rules = CheckControllerPlan({n.View()});
    if (!rules.empty()) {
      ADD_FAILURE() << "the shape breaks the controller's rules:\n" << textOf(rules);
      continue;
    }
    for (uint8_t both : {0, 1}) {
      Preferences().DesktopParams.BothRingsSumToCycleLength = both;
      QString message;
      EXPECT_TRUE(SplitsAddUpOK(n.Arterial, n.Static, n.Plan, 100, n.LeftOut, message))
          << "both rings " << int(both) << message.toStdString();
    }
    // The cross street's through of one ring 3 % longer.
    ControllerNodeRecords longer = n;
    movement(longer, DIInto, Through).Split += 3;
    EXPECT_FALSE(CheckControllerPlan({longer.View()}).empty());
    QString message;
    EXPECT_FALSE(SplitsAddUpOK(longer.Arterial, longer.Static, longer.Plan, 100, longer.LeftOut, message))
        << message.toStdString();
  }
}
