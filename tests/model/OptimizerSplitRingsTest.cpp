// The optimizer's split step against the rings and barriers of a signal:
// splits computed for the critical v/c ratio are fitted so that each
// street's part lasts as long in both rings, the rings fill the cycle and no
// movement falls below its minimum; a signal whose minimums cannot fit keeps
// its splits and is named.
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/CapacityRatio.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/OffsetOptimizer.h"
#include "model/OffsetReferences.h"
#include "model/OptimizeUtils.h"
#include "tests/model/ArteryFixture.h"
#include "tests/model/OptimizerFixture.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace optimizersplitrings {

using optimizertest::NotesSpy;

// Minimum splits (seconds) of the artery's through and left and the cross
// street's through and left; every street with leading lefts.
struct Minimums {
  float arteryThrough, arteryLeft, crossThrough, crossLeft;
};

class OptimizerSplitRings : public optimizertest::OptimizerDocumentTest {
 protected:
  // Two signals of eight phases, leading lefts on both streets, a heavy
  // artery and a light cross street.
  static TDiagramRoute* build(const Minimums& least) {
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Ring Avenue"), East);
    for (int i = 1; i <= 2; ++i) {
      TIntersectionParameters& p =
          samplenet::AddIntersection(r, QStringLiteral("R%1").arg(i), 200 + i, 900.0f * float(i), 35, 30);
      samplenet::SetPhasing(p, 0, 10.0f * float(i), 40, 12);
      TIntersectTimingPlanRecord& t = p.TimingPlan[0];
      for (DirectionIndex d : {DIInto, DIOutof}) {
        t.ApproachData[d].ApproachWide.LeftPhaseSeq = Lead;
        t.ApproachData[d].MovementData[Through].Split = 30;
        t.ApproachData[d].MovementData[LeftTurn].Split = 18;
      }
      for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
        const bool artery = d == DIRight || d == DILeft;
        p.Static.ApproachData[d].MovementData[Through].MinimumSplit = artery ? least.arteryThrough : least.crossThrough;
        p.Static.ApproachData[d].MovementData[LeftTurn].MinimumSplit = artery ? least.arteryLeft : least.crossLeft;
      }
    }
    samplenet::ResetBandsFromTimings(r);
    r->ArterialParameters.ArterialWide.OptimizationOptions = 2;  // splits only
    r->CurrentPlanRecord().OptimalCriticalVCRatio = 0.9f;
    Doc().IntersectionLinksChanged = true;
    return r;
  }

  // Each ring's movements (percent of the cycle), and the two streets' parts
  // as the longer ring runs them.
  struct Rings {
    double ring[2] = {}, street[2] = {};
  };
  static Rings ringsOf(TDiagramRoute* r, IntersectionLink* n) {
    Rings out;
    RingSequences rings;
    BuildRingSequences(r->ArterialParameters, n->IntersectionParameters->Static, *CurrentPlanOf(n), rings);
    double part[2][2] = {};
    for (int k = 0; k < 2; ++k)
      for (const SequenceOfMovementsRecord& s : rings.Ring[k])
        if (s.SpecialCase != SCUnusedRed) {
          out.ring[k] += s.StageSplit;
          part[k][s.Direction == DIRight || s.Direction == DILeft ? 0 : 1] += s.StageSplit;
        }
    for (int b = 0; b < 2; ++b) out.street[b] = std::max(part[0][b], part[1][b]);
    return out;
  }
};

}  // namespace optimizersplitrings

using namespace optimizersplitrings;

// With minimums that fit the cycle, every signal's rings fill it: the
// streets' parts add up to the cycle, neither ring runs longer, and each
// movement keeps at least its minimum.
TEST_F(OptimizerSplitRings, SplitsForTheCriticalRatioFitTheRingsAndTheMinimums) {
  const Minimums cases[] = {{20, 8, 18, 8}, {35, 14, 30, 16}, {42, 12, 22, 10}};
  for (const Minimums& least : cases) {
    SCOPED_TRACE(least.arteryThrough);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = build(least);
    std::vector<std::vector<float>> before;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      std::vector<float> s;
      for (const auto& a : CurrentPlanOf(n)->ApproachData) s.push_back(float(a.MovementData[Through].Split));
      before.push_back(s);
    }
    NotesSpy spy;
    {
      ScopedOptimizerServices install(&spy);
      ASSERT_EQ(DoOptimization(Diagrams().IndexOf(r)), TOptimizationOutcome::Done);
    }
    EXPECT_TRUE(spy.notes.isEmpty()) << spy.notes.join(QLatin1Char('\n')).toStdString();
    size_t i = 0;
    bool changed = false;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
      const Rings rings = ringsOf(r, n);
      EXPECT_NEAR(rings.street[0] + rings.street[1], 100.0, 0.01);
      for (double ring : rings.ring) EXPECT_LE(ring, 100.0 + 0.01);
      const TIntersectTimingPlanRecord& plan = *CurrentPlanOf(n);
      for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
        for (MovementIndex m : {Through, LeftTurn}) {
          EXPECT_GE(plan.ApproachData[d].MovementData[m].Split + 1e-3,
                    n->IntersectionParameters->Static.ApproachData[d].MovementData[m].MinimumSplit)
              << DirectionNames[d] << " " << int(m);
          changed = changed || std::fabs(plan.ApproachData[d].MovementData[Through].Split - before[i][d]) > 0.01;
        }
    }
    EXPECT_TRUE(changed) << "the split step changed nothing";
  }
}

// Minimums longer than the cycle cannot be met: the signal keeps every
// split and the notes after the run name it; the other signal is optimized.
TEST_F(OptimizerSplitRings, ASignalWhoseMinimumsDoNotFitKeepsItsSplitsAndIsNamed) {
  TDiagramRoute* r = build({20, 8, 18, 8});
  IntersectionLink* tight = arterytest::NodeAt(r, 2);
  for (DirectionIndex d : {DIInto, DIOutof}) {
    tight->IntersectionParameters->Static.ApproachData[d].MovementData[Through].MinimumSplit = 50;
    tight->IntersectionParameters->Static.ApproachData[d].MovementData[LeftTurn].MinimumSplit = 25;
  }
  const TIntersectTimingPlanRecord held = *CurrentPlanOf(tight);
  NotesSpy spy;
  {
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(DoOptimization(Diagrams().IndexOf(r)), TOptimizationOutcome::Done);
  }
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      EXPECT_EQ(CurrentPlanOf(tight)->ApproachData[d].MovementData[m].Split,
                held.ApproachData[d].MovementData[m].Split);
  ASSERT_FALSE(spy.notes.isEmpty());
  EXPECT_TRUE(spy.notes.front().startsWith(QStringLiteral("R2 (#202): "))) << spy.notes.front().toStdString();
  EXPECT_FALSE(spy.notes.join(QLatin1Char('\n')).contains(QStringLiteral("R1 (#201)")));
  const Rings other = ringsOf(r, arterytest::NodeAt(r, 1));
  EXPECT_NEAR(other.street[0] + other.street[1], 100.0, 0.01);
}

namespace optimizersplitrings {

// Two signals one controller runs (tied by their offset link), each with
// phases 2 and 6 on the artery and 4 and 8 on the cross street, no left-turn
// phases, timed alike: the first carries a heavy artery and a light cross
// street, the second the other way round. Minimum splits in seconds.
TDiagramRoute* buildController(float crossMinimum) {
  const uint16_t artery[2] = {900, 250}, cross[2] = {200, 700};
  TDiagramRoute* r =
      optimizertest::TwoSignalController(QStringLiteral("Interchange Road"), QStringLiteral("Ramp 1"),
                                         QStringLiteral("Ramp 2"), 301, [&](TIntersectionParameters& p, int i) {
                                           samplenet::SetPhasing(p, 0, 10.0f, 50, 0);
                                           optimizertest::SetThroughsOnly(p, artery[i], cross[i], 10, crossMinimum);
                                         });
  samplenet::ResetBandsFromTimings(r);
  r->ArterialParameters.ArterialWide.OptimizationOptions = 2;  // splits only
  r->CurrentPlanRecord().OptimalCriticalVCRatio = 0.9f;
  Doc().IntersectionLinksChanged = true;
  return r;
}

double throughVC(TDiagramRoute* r, IntersectionLink* n, DirectionIndex d) {
  double capacity = 0, vc = 0;
  EXPECT_TRUE(GetThroughVCRatio(r->ArterialParameters, n->IntersectionParameters->Static, *CurrentPlanOf(n),
                                Doc().currentTimingPlan().CycleLength, d, capacity, vc));
  return vc;
}

}  // namespace optimizersplitrings

// The controller's critical movements are on different nodes: the artery's
// through at the first, the cross street's at the second. The step computes
// the splits phase by phase over both nodes: each phase takes one time and
// one start at both, the rings fill the cycle, and the two critical throughs
// reach the same degree of saturation, the highest of the controller's.
// (Each node's own volumes would give the artery most of the cycle at the
// first and the cross street most of it at the second.)
TEST_F(OptimizerSplitRings, AControllersPhasesTakeTheirTimesFromTheCriticalLanesOfEitherNode) {
  TDiagramRoute* r = buildController(10);
  IntersectionLink* a = arterytest::NodeAt(r, 1);
  IntersectionLink* b = arterytest::NodeAt(r, 2);
  ASSERT_TRUE(IntersectsAreLinked(a, b, LTOffsetOnly));
  ASSERT_GT(throughVC(r, a, DIRight), throughVC(r, a, DIInto));
  ASSERT_LT(throughVC(r, b, DIRight), throughVC(r, b, DIInto));
  NotesSpy spy;
  {
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(DoOptimization(Diagrams().IndexOf(r)), TOptimizationOutcome::Done);
  }
  EXPECT_TRUE(spy.notes.isEmpty()) << spy.notes.join(QLatin1Char('\n')).toStdString();
  const double cycle = Doc().currentTimingPlan().CycleLength;
  const PhaseSpans sa = GetPhaseSpans(r->ArterialParameters, a->IntersectionParameters->Static, *CurrentPlanOf(a), cycle);
  const PhaseSpans sb = GetPhaseSpans(r->ArterialParameters, b->IntersectionParameters->Static, *CurrentPlanOf(b), cycle);
  ASSERT_EQ(sa.size(), 4u);
  for (const auto& [q, span] : sa) {
    SCOPED_TRACE(q);
    ASSERT_TRUE(sb.count(q));
    EXPECT_NEAR(sb.at(q).time, span.time, 0.01);
    const double apart = std::fmod(std::fabs(sb.at(q).start - span.start), 100.0);
    EXPECT_LT(std::min(apart, 100.0 - apart), 0.01) << "the phase starts at different times at the two nodes";
  }
  EXPECT_GT(sa.at(2).time, 50.5) << "the artery's phases did not take the first node's traffic";
  EXPECT_GT(sa.at(4).time, 35.0) << "the cross street's phases did not take the second node's traffic";
  for (IntersectionLink* n : {a, b}) {
    const Rings rings = ringsOf(r, n);
    for (double ring : rings.ring) EXPECT_NEAR(ring, 100.0, 0.01);
  }
  const double artery = throughVC(r, a, DIRight), cross = throughVC(r, b, DIInto);
  EXPECT_NEAR(artery, cross, 0.01);
  EXPECT_GE(artery + 1e-6, throughVC(r, b, DIRight));
  EXPECT_GE(cross + 1e-6, throughVC(r, a, DIInto));
}

// The cross street's minimum at both nodes leaves the artery less than its
// own minimum: the controller keeps every split at both nodes, and the
// notes name it before anything is applied.
TEST_F(OptimizerSplitRings, AControllerWhoseMinimumsDoNotFitKeepsItsSplitsAtBothNodes) {
  TDiagramRoute* r = buildController(92);
  IntersectionLink* a = arterytest::NodeAt(r, 1);
  IntersectionLink* b = arterytest::NodeAt(r, 2);
  const TIntersectTimingPlanRecord heldA = *CurrentPlanOf(a), heldB = *CurrentPlanOf(b);
  NotesSpy spy;
  {
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(DoOptimization(Diagrams().IndexOf(r)), TOptimizationOutcome::Done);
  }
  for (const auto& [n, held] : {std::pair{a, &heldA}, std::pair{b, &heldB}})
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        EXPECT_EQ(CurrentPlanOf(n)->ApproachData[d].MovementData[m].Split,
                  held->ApproachData[d].MovementData[m].Split);
  ASSERT_FALSE(spy.notes.isEmpty());
  EXPECT_TRUE(spy.notes.join(QLatin1Char('\n')).contains(QStringLiteral("Ramp 1 (#301): ")))
      << spy.notes.join(QLatin1Char('\n')).toStdString();
}
