// Offsets the optimizer holds: a locked node and the other node of its
// controller (joined to it by an offset ring, so that a shift of one moves
// both) keep their offsets, whether the run aligns two ways or one, and with
// or without the split step; a free-running signal keeps its offset and its
// phase sequence while the phase sequences of the others are chosen.
#include <gtest/gtest.h>

#include <QString>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/OffsetOptimizer.h"
#include "model/OptimizeUtils.h"
#include "tests/model/ArteryFixture.h"
#include "tests/model/OptimizerFixture.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace optimizerheldoffsets {

class OptimizerHeldOffsets : public optimizertest::OptimizerDocumentTest {
 protected:

  static void optimize(TDiagramRoute* r, uint8_t options) {
    r->ArterialParameters.ArterialWide.OptimizationOptions = options;
    r->CurrentPlanRecord().OptimalCriticalVCRatio = 0.9f;
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    samplenet::ResetBandsFromTimings(r);
    ASSERT_EQ(DoOptimization(Diagrams().IndexOf(r)), TOptimizationOutcome::Done);
  }
};

// West St, a controller of two nodes (North and South Ramp, one offset ring)
// and East St; the offset held stable is West St's, which is not locked.
TDiagramRoute* rampArtery() {
  TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Ramp Road"), East);
  struct Signal {
    const char* name;
    int id;
    float distance, offset;
  };
  const Signal placed[] = {{"West St", 40, 600, 0}, {"North Ramp", 61, 1500, 80}, {"South Ramp", 62, 1800, 86},
                            {"East St", 70, 2900, 25}};
  for (const Signal& s : placed) {
    TIntersectionParameters& p = samplenet::AddIntersection(r, QString::fromLatin1(s.name), s.id, s.distance, 35, 30);
    samplenet::SetPhasing(p, 0, s.offset, 40, 12);
    if (s.id == 61 || s.id == 62) p.TimingPlan[0].IntersectionWide.UtdfControllerMember = 1;
  }
  ringtest::LinkRing(LTOffsetOnly, {{Diagrams().IndexOf(r) + 1, 2}, {Diagrams().IndexOf(r) + 1, 3}});
  r->ArterialParameters.ArterialWide.StableOffsetInt = 1;
  MakeIntersectionLinks();
  return r;
}

}  // namespace optimizerheldoffsets

using namespace optimizerheldoffsets;

TEST_F(OptimizerHeldOffsets, ALockedNodeKeepsItsOffsetWhenItsControllersOtherNodeIsFree) {
  struct Case {
    int lockedPosition;
    int oneWay;  // the forbidden direction, or -1
    uint8_t options;
  };
  for (const Case c : {Case{2, -1, 0}, Case{3, -1, 0}, Case{2, -1, 2}, Case{3, -1, 2}, Case{2, DILeft, 0},
                       Case{3, DILeft, 2}, Case{2, DIRight, 0}, Case{3, DIRight, 2}}) {
    SCOPED_TRACE(::testing::Message() << "locked node " << c.lockedPosition << " one-way " << c.oneWay << " options "
                                      << int(c.options));
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = rampArtery();
    if (c.oneWay >= 0) {
      r->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DirectionIndex(c.oneWay);
      r->PathShapeChanged();
    }
    IntersectionLink* locked = arterytest::NodeAt(r, c.lockedPosition);
    IntersectionLink* partner = arterytest::NodeAt(r, 5 - c.lockedPosition);
    CurrentPlanOf(locked)->IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
    const float was = CurrentPlanOf(locked)->IntersectionWide.Offset;
    const float partnerWas = CurrentPlanOf(partner)->IntersectionWide.Offset;
    optimize(r, c.options);
    EXPECT_EQ(CurrentPlanOf(locked)->IntersectionWide.Offset, was);
    // The run changes no lock.
    EXPECT_TRUE(CurrentPlanOf(locked)->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked);
    EXPECT_FALSE(CurrentPlanOf(partner)->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked);
    // The other node of a locked controller is held with it (an export may
    // write the controller's offset from either node).
    EXPECT_EQ(CurrentPlanOf(partner)->IntersectionWide.Offset, partnerWas);
  }
}

// A signal on its own cycle between coordinated ones, while the optimizer
// chooses phase sequences: neither its offset nor its lead or lag moves.
TEST_F(OptimizerHeldOffsets, AFreeRunningSignalKeepsItsOffsetAndPhaseSequence) {
  for (const AdjustCycLenIndex adjusted : {UncoordinatedSpecifiedCL, UncoordinatedImpliedCL}) {
    for (int oneWay : {-1, int(DILeft)}) {
      SCOPED_TRACE(::testing::Message() << "adjusted " << int(adjusted) << " one-way " << oneWay);
      samplenet::ClearDocument();
      samplenet::SetTimingPlans({{"Test", 100.0f}});
      TDiagramRoute* r = rampArtery();
      if (oneWay >= 0) {
        r->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DirectionIndex(oneWay);
        r->PathShapeChanged();
      }
      IntersectionLink* own = arterytest::NodeAt(r, 4);
      TIntersectTimingPlanRecord& plan = *CurrentPlanOf(own);
      plan.IntersectionWide.AdjustedCycle = adjusted;
      plan.IntersectionWide.UserSpecifiedCycleLength = 87;
      // Lagging lefts the phase sequence choice would turn.
      plan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lag;
      plan.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = Lag;
      const TIntersectTimingPlanRecord was = plan;
      optimize(r, 1);
      EXPECT_EQ(plan.IntersectionWide.Offset, was.IntersectionWide.Offset);
      EXPECT_EQ(plan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq, Lag);
      EXPECT_EQ(plan.ApproachData[DILeft].ApproachWide.LeftPhaseSeq, Lag);
    }
  }
}
