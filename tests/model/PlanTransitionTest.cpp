// The common offset shift of a change of timing plans: which intersections
// count (once each, however many arteries they lie on), the cost of a shift
// in every transition mode, and the best shift on small networks whose
// answers are worked out beside each case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/PlanTransition.h"
#include "platform/MessageSink.h"
#include "tests/model/LocalTimeZones.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace {

class PlanTransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", 100.0f}, {"PM", 100.0f}});
  }
  void TearDown() override { samplenet::ClearDocument(); }

  // An artery with one signal per offset (percent of the 100 s
  // cycle), the same offsets in both plans.
  static TDiagramRoute* artery(const char* title, ArtOrientationIndex orientation, std::vector<float> offsets) {
    TDiagramRoute* r = samplenet::AddDiagram(QString::fromLatin1(title), orientation);
    int i = 0;
    for (float offset : offsets) {
      ++i;
      TIntersectionParameters& p =
          samplenet::AddIntersection(r, QStringLiteral("%1 %2").arg(title).arg(i), 100 + i, 1000, 30, 30);
      for (int plan = 0; plan < 2; ++plan) samplenet::SetPhasing(p, plan, offset, 40, 10);
    }
    return r;
  }
  static TIntersectTimingPlanRecord& planOf(int m, int p, int plan = 0) {
    return ringtest::Node(m, p)->IntersectionParameters->TimingPlan[size_t(plan)];
  }
};

TEST_F(PlanTransitionTest, CostOfAShiftFollowsTheTransitionMode) {
  // One term on a 100 s cycle; the remainder of Base + g before the mode's
  // transform is given beside each case.
  struct Case {
    PlanTransitionModeIndex mode;
    double base;
    double g;
    double cost;
  };
  const Case cases[] = {
      {ptDwell, 130, 0, 30},     // remainder 30
      {ptAdd, 130, 0, 30},       // Add counts like Dwell
      {ptSubtract, 130, 0, 70},  // |30 - 100|
      {ptShortway, 130, 0, 30},  // the short way back is 30
      {ptShortway, 180, 0, 20},  // remainder 80: 20 the other way round
      {ptSubtract, 180, 0, 20},  // |80 - 100|
      {ptDwell, 180, 45, 25},    // 225 taken down by two cycles
      {ptDwell, 40, 0, 40},      // below one cycle: as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " base " << c.base << " g " << c.g);
    EXPECT_NEAR(TransitionCost({{100, c.base, c.mode}}, c.g), c.cost, 1e-9);
  }
  // Terms add up, each in its own cycle.
  EXPECT_NEAR(TransitionCost({{100, 130, ptDwell}, {60, 50, ptShortway}}, 20), 50 + 10, 1e-9);
}

TEST_F(PlanTransitionTest, BestShiftIsTheFirstLeastCostOnTheStepGrid) {
  // Offsets 30 and 50 s: g = 70 brings them to 0 and 20 (cost 20), the least.
  const std::vector<TTransitionTerm> terms = {{100, 30, ptDwell}, {100, 50, ptDwell}};
  EXPECT_DOUBLE_EQ(FindBestTransitionShift(terms, 100, 0.5), 70);
  // A shift off the grid cannot be chosen: offsets 30.25 and 50.25 s have
  // their least cost between 69.5 and 70, and 69.5 leaves 99.75 + 19.75.
  EXPECT_DOUBLE_EQ(FindBestTransitionShift({{100, 30.25, ptDwell}, {100, 50.25, ptDwell}}, 100, 0.5), 70);
  EXPECT_NEAR(FindBestTransitionShift({{100, 30.25, ptDwell}, {100, 50.25, ptDwell}}, 100, 0.05), 69.75, 1e-9);
  // Equal costs: the earlier shift wins (offsets 0 and 50 cost 50 at 0 and 50).
  EXPECT_DOUBLE_EQ(FindBestTransitionShift({{100, 0, ptDwell}, {100, 50, ptDwell}}, 100, 0.5), 0);
  // Nothing to weigh, or a grid that makes no sense: no shift.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FindBestTransitionShift({}, 100, 0.5), 0);
  EXPECT_EQ(FindBestTransitionShift(terms, 100, 0), 0);
  EXPECT_EQ(FindBestTransitionShift(terms, nan, 0.5), 0);
  EXPECT_EQ(FindBestTransitionShift(terms, 100, nan), 0);
  EXPECT_EQ(TransitionStep(0), 0.5);
  EXPECT_EQ(TransitionStep(1), 0.05);
  EXPECT_EQ(TransitionStep(3), 0.05);
}

TEST_F(PlanTransitionTest, AimingForZeroCountsEachRealIntersectionOnceAndSkipsExcludedOnes) {
  // Main Street's second signal is Cross Street's first (linked with
  // everything). Counted once, offsets 0 and 50 tie at g = 0 and g = 50 and
  // the earlier wins; counted twice, 50 would win.
  artery("Main", East, {0, 50});
  artery("Cross", North, {50});
  ringtest::LinkRing(LTEverything, {{1, 2}, {2, 1}});
  TPlanTransitionOptions options;
  std::vector<TTransitionTerm> terms = GetTransitionTerms(options);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_DOUBLE_EQ(terms[0].Base, 0);
  EXPECT_DOUBLE_EQ(terms[1].Base, 50);
  EXPECT_DOUBLE_EQ(FindBestTransitionShift(terms, 100, 0.5), 0);

  // Excluding the first instance lets the other instance count instead.
  planOf(1, 2).IntersectionWide.ExclusionFlags |= setBit(TransitionOptimizeExcluded);
  terms = GetTransitionTerms(options);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_DOUBLE_EQ(terms[1].Base, 50);

  // Excluded in another plan only: still counted in the current one.
  planOf(1, 2).IntersectionWide.ExclusionFlags = 0;
  planOf(1, 1, 1).IntersectionWide.ExclusionFlags |= setBit(TransitionOptimizeExcluded);
  EXPECT_EQ(GetTransitionTerms(options).size(), 2u);
  planOf(1, 1).IntersectionWide.ExclusionFlags |= setBit(TransitionOptimizeExcluded);
  terms = GetTransitionTerms(options);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_DOUBLE_EQ(terms[0].Base, 50);
}

TEST_F(PlanTransitionTest, MinimizingChangeMatchesTheOtherPlansReferencePoints) {
  // One signal, 30 % in the current plan and 10 % in the other: the
  // reference point of the current plan runs 20 s after the other's, so
  // coming from the other plan a shift of 80 s (to 10 %) moves it least;
  // going to the other plan 20 s does.
  struct Case {
    bool from;
    PlanTransitionModeIndex mode;
    double shift;
  };
  const Case cases[] = {
      {true, ptDwell, 80},      {true, ptAdd, 80},
      {true, ptSubtract, 79.5},  // the remainder wants to be just below a cycle
      {true, ptShortway, 80},   {false, ptDwell, 20},
      {false, ptShortway, 20},
  };
  for (const char* zone : localzones::kZones) {
    localzones::ScopedTimeZone tz(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << zone << (c.from ? " from" : " to") << " mode " << int(c.mode));
      samplenet::ClearDocument();
      samplenet::SetTimingPlans({{"AM", 100.0f}, {"PM", 100.0f}});
      // A synchronisation time so that times of day are local ones.
      DocumentContext::instance().NetworkTimingPlan[0].SynchedDateTime = 45000.25;
      DocumentContext::instance().NetworkTimingPlan[1].SynchedDateTime = 45000.25;
      artery("Main", East, {30});
      planOf(1, 1, 1).IntersectionWide.Offset = 10;
      TPlanTransitionOptions options;
      options.MinimizeChange = true;
      options.OtherPlan = 1;
      options.FromOtherPlan = c.from;
      options.TransitionTime = 0.3;  // 07:12
      options.Mode = c.mode;
      EXPECT_DOUBLE_EQ(OptimizeTimingPlanTransition(options, false), c.shift);
      EXPECT_NEAR(planOf(1, 1).IntersectionWide.Offset, std::fmod(30 + c.shift, 100.0), 1e-4);
      EXPECT_FLOAT_EQ(planOf(1, 1, 1).IntersectionWide.Offset, 10);  // the other plan is not touched
      EXPECT_EQ(DocumentContext::instance().currentTimingPlan().PlanTransitionMode, c.mode);
    }
  }
}

TEST_F(PlanTransitionTest, ModeSpecifiedAtIntersectionComesFromTheModePlan) {
  artery("Main", East, {30, 30});
  planOf(1, 1, 1).IntersectionWide.Offset = 10;
  planOf(1, 2, 1).IntersectionWide.Offset = 10;
  // Coming from the other plan its modes count; going to it, the current plan's.
  planOf(1, 1, 1).IntersectionWide.PlanTransitionMode = ptSubtract;
  planOf(1, 2, 1).IntersectionWide.PlanTransitionMode = ptShortway;
  TPlanTransitionOptions options;
  options.MinimizeChange = true;
  options.OtherPlan = 1;
  options.Mode = kTransitionModeAtIntersection;
  std::vector<TTransitionTerm> terms = GetTransitionTerms(options);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].Mode, ptSubtract);
  EXPECT_EQ(terms[1].Mode, ptShortway);
  options.FromOtherPlan = false;
  terms = GetTransitionTerms(options);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].Mode, ptDwell);
  EXPECT_EQ(terms[1].Mode, ptDwell);
}

TEST_F(PlanTransitionTest, TheShiftHonoursOffsetLocksUnlessOverridden) {
  // Offsets 30 and 50 %: the best shift is 70 s; the first offset is locked.
  struct Case {
    bool overrideLocks;
    float first, second;
  };
  const Case cases[] = {{false, 30, 20}, {true, 0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overrideLocks ? "override" : "honour");
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", 100.0f}, {"PM", 100.0f}});
    artery("Main", East, {30, 50});
    planOf(1, 1).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
    // The question whether to override a lock is answered yes.
    RecordingMessageSink sink;
    sink.fallback = mrYes;
    ScopedMessageSink scopedSink(&sink);
    TPlanTransitionOptions options;
    EXPECT_DOUBLE_EQ(OptimizeTimingPlanTransition(options, c.overrideLocks), 70);
    EXPECT_NEAR(planOf(1, 1).IntersectionWide.Offset, c.first, 1e-4);
    EXPECT_NEAR(planOf(1, 2).IntersectionWide.Offset, c.second, 1e-4);
    EXPECT_EQ(sink.asked.size(), c.overrideLocks ? 1u : 0u);
  }
  // Already at zero: no shift, nothing moves.
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"AM", 100.0f}, {"PM", 100.0f}});
  artery("Main", East, {0, 0});
  EXPECT_EQ(OptimizeTimingPlanTransition(TPlanTransitionOptions{}, false), 0);
  EXPECT_FLOAT_EQ(planOf(1, 2).IntersectionWide.Offset, 0);
}

}  // namespace
