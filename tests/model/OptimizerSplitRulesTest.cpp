// The optimizer's split step against every rule a controller's plan keeps
// (the model's check of them): a ring whose phases carry no traffic still
// reaches its barrier with the other; the two nodes of an interchange with
// other phase numbers keep their barriers together; a controller whose
// minimums barely fit keeps every minimum at both nodes; a locked diamond
// keeps its offsets; a one-way artery's signals keep their rings in the
// cycle. Where a controller cannot keep them it keeps its splits and the
// notes name it.
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/OffsetOptimizer.h"
#include "model/OptimizeUtils.h"
#include "tests/model/ArteryFixture.h"
#include "tests/model/LeftOutPhases.h"
#include "tests/model/OptimizerFixture.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace optimizersplitrules {

using optimizertest::NotesSpy;

class OptimizerSplitRules : public optimizertest::OptimizerDocumentTest {
 protected:
  // Runs the optimizer with the splits for a v/c ratio of 0.9, offsets
  // only else; the notes it gave.
  static QStringList optimize(TDiagramRoute* r) {
    r->ArterialParameters.ArterialWide.OptimizationOptions = 2;  // splits only
    r->CurrentPlanRecord().OptimalCriticalVCRatio = 0.9f;
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    samplenet::ResetBandsFromTimings(r);
    NotesSpy spy;
    ScopedOptimizerServices install(&spy);
    EXPECT_EQ(DoOptimization(Diagrams().IndexOf(r)), TOptimizationOutcome::Done);
    return spy.notes;
  }

  // Every controller of the diagram keeps every rule (against `before`), or
  // the notes name it.
  static void expectRulesOrNamed(TDiagramRoute* r, const ControllerPlanSnapshot& before, const QStringList& notes) {
    for (const ControllerPlanVerdict& v : CheckControllersOf(r, &before)) {
      if (v.KeepsRules()) continue;
      bool named = false;
      for (const QString& n : notes) named = named || n.startsWith(v.Controller + QLatin1Char(':'));
      EXPECT_TRUE(named) << v.Describe().toStdString() << "\nnotes:\n" << notes.join(QLatin1Char('\n')).toStdString();
    }
  }

  static bool splitsChanged(IntersectionLink* n, const TIntersectTimingPlanRecord& was) {
    const TIntersectTimingPlanRecord& now = *CurrentPlanOf(n);
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        if (std::fabs(now.ApproachData[d].MovementData[m].Split - was.ApproachData[d].MovementData[m].Split) > 0.01f)
          return true;
    return false;
  }

  // The sample with Main Street (its second diagram) made one-way, the
  // direction forbidden closed; null without that diagram.
  static TDiagramRoute* oneWayMainStreet(DirectionIndex forbidden) {
    samplenet::BuildSampleNetwork();
    TDiagramRoute* r = Diagrams().At(1);
    if (!r) return nullptr;
    r->ArterialParameters.ArterialWide.OneWayForbiddenDirection = forbidden;
    r->PathShapeChanged();
    return r;
  }

  // The node's artery through in the diagram's right-hand direction runs
  // phase 19 after its own in sequence, kept with the clearance and minimum
  // split a file gave it.
  static void addSequencePhase19(IntersectionLink* n, float yellow, float allRed, float minimumSplit) {
    TMovementStaticRecord& ms = n->IntersectionParameters->Static.ApproachData[DIRight].MovementData[Through];
    ms.SequencePhaseNumber[0] = 19;
    ms.SequencePhase[0] = TSequencePhaseStaticRecord{};
    ms.SequencePhase[0].Kept = 1;
    ms.SequencePhase[0].YellowTime = yellow;
    ms.SequencePhase[0].AllRedTime = allRed;
    ms.SequencePhase[0].MinimumSplit = minimumSplit;
  }

  // A signal of leading artery lefts (phases 1 and 5), artery throughs 2
  // and 6, cross-street throughs 8 and 4; no pedestrian clearance on the
  // lefts.
  static TIntersectionParameters& signal(TDiagramRoute* r, const char* name, int id, float distance) {
    TIntersectionParameters& p = samplenet::AddIntersection(r, QString::fromLatin1(name), id, distance, 35, 30);
    samplenet::SetPhasing(p, 0, 10, 40, 12);
    for (auto& a : p.Static.ApproachData)
      for (MovementIndex m : {LeftTurn, LagLeftTurn}) a.MovementData[m].FlashingDontWalkTime = 0;
    return p;
  }
};

}  // namespace optimizersplitrules

using namespace optimizersplitrules;

// The southbound through carries traffic, the northbound none: its phase
// keeps its time, yet its ring reaches the barrier with the other; each ring
// fills the cycle.
TEST_F(OptimizerSplitRules, ARingWhosePhasesCarryNoTrafficStillReachesItsBarrier) {
  TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Quiet Road"), East);
  signal(r, "Busy St", 40, 900);
  TIntersectionParameters& p = signal(r, "Quiet St", 41, 1800);
  p.TimingPlan[0].ApproachData[DIInto].LaneGroupData[Thru].Volume = 700;
  p.TimingPlan[0].ApproachData[DIOutof].LaneGroupData[Thru].Volume = 0;
  p.TimingPlan[0].ApproachData[DIOutof].LaneGroupData[RghtTrn].Volume = 0;
  MakeIntersectionLinks();
  IntersectionLink* n = arterytest::NodeAt(r, 2);
  const TIntersectTimingPlanRecord was = *CurrentPlanOf(n);
  const ControllerPlanSnapshot before = SnapshotControllers(r);
  const QStringList notes = optimize(r);
  EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(splitsChanged(n, was));
  for (const ControllerPlanVerdict& v : CheckControllersOf(r, &before))
    EXPECT_TRUE(v.KeepsRules()) << v.Describe().toStdString();
}

namespace optimizersplitrules {

// An interchange on one controller (recorded so), its two nodes of other
// phase numbers (the eastern one's are the western one's plus 20): the
// western carries a heavy artery, the eastern a heavy cross street.
TDiagramRoute* interchange(float crossMinimum, float arteryLeftMinimum = 0, float arteryMinimum = 15) {
  const uint16_t artery[2] = {1100, 300}, cross[2] = {150, 650};
  return optimizertest::TwoSignalController(
      QStringLiteral("Interchange Road"), QStringLiteral("West Ramp"), QStringLiteral("East Ramp"), 51,
      [&](TIntersectionParameters& p, int i) {
        samplenet::SetPhasing(p, 0, 10, 40, 12);
        TIntersectTimingPlanRecord& t = p.TimingPlan[0];
        t.IntersectionWide.UtdfControllerMember = 1;
        for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
          const bool isArtery = d == DIRight || d == DILeft;
          t.ApproachData[d].LaneGroupData[Thru].Volume = isArtery ? artery[i] : cross[i];
          for (auto& m : p.Static.ApproachData[d].MovementData) {
            if (m.PhaseNumber && i == 1) m.PhaseNumber = uint16_t(m.PhaseNumber + 20);
            m.FlashingDontWalkTime = 0;
          }
          p.Static.ApproachData[d].MovementData[Through].MinimumSplit = isArtery ? arteryMinimum : crossMinimum;
          if (isArtery) p.Static.ApproachData[d].MovementData[LeftTurn].MinimumSplit = arteryLeftMinimum;
        }
      });
}

}  // namespace optimizersplitrules

// The two nodes share no phase number: when one node's barrier moves, the
// other's must move with it, or the cross street of one runs beside the
// artery of the other.
TEST_F(OptimizerSplitRules, AnInterchangeOfOtherPhaseNumbersKeepsItsBarriersTogether) {
  struct Minimums {
    float cross, arteryLeft, artery;
  };
  for (const Minimums least : {Minimums{15, 0, 15}, Minimums{25, 8, 20}, Minimums{32, 11, 36}}) {
    SCOPED_TRACE(least.cross);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = interchange(least.cross, least.arteryLeft, least.artery);
    ASSERT_EQ(ControllerMembersOf(r, arterytest::NodeAt(r, 1)).size(), 2u);
    const ControllerPlanSnapshot before = SnapshotControllers(r);
    ASSERT_TRUE(CheckControllersOf(r, &before).front().KeepsRules())
        << CheckControllersOf(r).front().Describe().toStdString();
    const QStringList notes = optimize(r);
    const std::vector<ControllerPlanVerdict> verdicts = CheckControllersOf(r, &before);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts.front().KeepsRules()) << verdicts.front().Describe().toStdString() << "\nnotes:\n"
                                               << notes.join(QLatin1Char('\n')).toStdString();
    expectRulesOrNamed(r, before, notes);
  }
}

// Minimums that barely fit the cycle at both nodes: after the step every
// movement of both nodes is at or above its minimum, and the controller
// keeps every rule or is named.
TEST_F(OptimizerSplitRules, AControllerWhoseMinimumsBarelyFitKeepsThemAtBothNodes) {
  // Each ring: a left of 12, a through of 40 and a cross-street through of
  // 40 s at least, 92 of the 100 s cycle (the plan runs 12, 40 and 48).
  TDiagramRoute* r = interchange(40, 12, 40);
  const ControllerPlanSnapshot before = SnapshotControllers(r);
  const QStringList notes = optimize(r);
  for (IntersectionLink* n : {arterytest::NodeAt(r, 1), arterytest::NodeAt(r, 2)}) {
    const TIntersectTimingPlanRecord& plan = *CurrentPlanOf(n);
    const double cycle = Doc().currentTimingPlan().CycleLength;
    for (int d = 0; d < kDirectionCount; ++d)
      for (MovementIndex m : {Through, LeftTurn}) {
        const float split = plan.ApproachData[d].MovementData[m].Split;
        if (split > 0)
          EXPECT_GE(split * cycle / 100.0 + 0.05,
                    n->IntersectionParameters->Static.ApproachData[d].MovementData[m].MinimumSplit)
              << n->IntersectionParameters->NameOfIntAndID().toStdString() << " " << DirectionNames[d] << " " << int(m);
      }
  }
  expectRulesOrNamed(r, before, notes);
}

namespace optimizersplitrules {

// A diamond of two nodes running the same phase numbers on one controller,
// both offsets locked, referenced to the cross street's green.
TDiagramRoute* lockedDiamond() {
  const uint16_t artery[2] = {1000, 350}, cross[2] = {200, 600};
  return optimizertest::TwoSignalController(QStringLiteral("Diamond Road"), QStringLiteral("North Ramp"),
                                            QStringLiteral("South Ramp"), 61, [&](TIntersectionParameters& p, int i) {
                                              samplenet::SetPhasing(p, 0, 0, 50, 0);
                                              TIntersectTimingPlanRecord& t = p.TimingPlan[0];
                                              t.IntersectionWide.OffsetForSideStreet = 1;
                                              t.IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
                                              t.IntersectionWide.Offset = i == 0 ? 100.0f : 0.0f;
                                              optimizertest::SetThroughsOnly(p, artery[i], cross[i], 10, 10);
                                            });
}

}  // namespace optimizersplitrules

// Both nodes locked: their offsets stay exactly as stored while the
// controller's splits follow the traffic.
TEST_F(OptimizerSplitRules, ALockedDiamondKeepsItsOffsets) {
  TDiagramRoute* r = lockedDiamond();
  IntersectionLink* a = arterytest::NodeAt(r, 1);
  IntersectionLink* b = arterytest::NodeAt(r, 2);
  const float offsetA = CurrentPlanOf(a)->IntersectionWide.Offset, offsetB = CurrentPlanOf(b)->IntersectionWide.Offset;
  const TIntersectTimingPlanRecord wasA = *CurrentPlanOf(a);
  const ControllerPlanSnapshot before = SnapshotControllers(r);
  const QStringList notes = optimize(r);
  EXPECT_EQ(CurrentPlanOf(a)->IntersectionWide.Offset, offsetA);
  EXPECT_EQ(CurrentPlanOf(b)->IntersectionWide.Offset, offsetB);
  EXPECT_TRUE(splitsChanged(a, wasA) || !notes.isEmpty()) << "neither new splits nor a note";
  expectRulesOrNamed(r, before, notes);
}

// Main Street of the sample made one-way: every signal's rings stay in
// the cycle and no two phases of a ring run at once, or it is named.
TEST_F(OptimizerSplitRules, AOneWayArterysSignalsKeepTheirRingsInTheCycle) {
  for (DirectionIndex forbidden : {DILeft, DIRight}) {
    SCOPED_TRACE(DirectionNames[forbidden]);
    TDiagramRoute* r = oneWayMainStreet(forbidden);
    ASSERT_TRUE(r);
    const ControllerPlanSnapshot before = SnapshotControllers(r);
    const QStringList notes = optimize(r);
    expectRulesOrNamed(r, before, notes);
  }
}

// The eastern node's artery through runs a second phase in sequence that no
// movement runs first, with the yellow, all-red and minimum split a file
// gave it (an export writes the phase with them). The phase left shorter
// than those is a break of the controller, so the step never takes such
// splits unnamed.
TEST_F(OptimizerSplitRules, ASequencePhaseIsHeldToTheMinimumItIsWrittenWith) {
  struct Kept {
    float yellow, allRed, minimumSplit;
    const char* said;
  };
  // Clearance alone, the minimum split above it.
  for (const Kept kept : {Kept{3.4f, 4.6f, 0, "below its yellow and all-red of 8.0 s"},
                          Kept{3.5f, 2, 12, "below its minimum of 12.0 s"}}) {
    SCOPED_TRACE(kept.said);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = interchange(15);
    IntersectionLink* east = arterytest::NodeAt(r, 2);
    addSequencePhase19(east, kept.yellow, kept.allRed, kept.minimumSplit);
    TMovementTimingPlanRecord& t = CurrentPlanOf(east)->ApproachData[DIRight].MovementData[Through];
    ASSERT_GT(t.Split, 20);
    t.SequenceSplit[0] = t.Split - 7.1f;  // percent of the 100 s cycle: phase 19 runs 7.1 s
    const std::vector<ControllerPlanVerdict> verdicts = CheckControllersOf(r);
    ASSERT_EQ(verdicts.size(), 1u);
    const QString describe = verdicts.front().Describe();
    EXPECT_TRUE(describe.contains(QStringLiteral("phase 19 runs 7.1 s, ") + QLatin1String(kept.said)))
        << describe.toStdString();
    // At that minimum it is no break.
    t.SequenceSplit[0] = t.Split - std::max(kept.yellow + kept.allRed, kept.minimumSplit);
    EXPECT_FALSE(CheckControllersOf(r).front().Describe().contains(QStringLiteral("phase 19")))
        << CheckControllersOf(r).front().Describe().toStdString();
  }
}

// A later phase of a sequence below the minimum it is written with, in a
// ring with slack (the artery through before it runs well above its own
// minimum): the
// step lengthens the phase to that minimum, taking the time from the rest
// of its ring, and names nothing; only a minimum the ring cannot hold is
// named.
TEST_F(OptimizerSplitRules, ASequencePhaseBelowItsMinimumIsLengthenedWhereItsRingHasSlack) {
  struct Case {
    float minimumSplit;
    bool fits;
  };
  for (const Case c : {Case{12, true}, Case{20, true}, Case{95, false}}) {
    SCOPED_TRACE(c.minimumSplit);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Sequence Road"), East);
    signal(r, "Busy St", 40, 900);
    signal(r, "Sequence St", 41, 1800);
    MakeIntersectionLinks();
    IntersectionLink* east = arterytest::NodeAt(r, 2);
    addSequencePhase19(east, 3.5f, 2, c.minimumSplit);
    TMovementTimingPlanRecord& t = CurrentPlanOf(east)->ApproachData[DIRight].MovementData[Through];
    t.SequenceSplit[0] = t.Split - 7.1f;  // phase 19 runs 7.1 s, below its minimum
    const ControllerPlanSnapshot before = SnapshotControllers(r);
    const QStringList notes = optimize(r);
    if (c.fits) {
      EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
      for (const ControllerPlanVerdict& v : CheckControllersOf(r, &before))
        EXPECT_TRUE(v.KeepsRules()) << v.Describe().toStdString();
      const TMovementTimingPlanRecord& now = CurrentPlanOf(east)->ApproachData[DIRight].MovementData[Through];
      EXPECT_GE((now.Split - now.SequenceSplit[0]) + 0.05f, c.minimumSplit);
    } else {
      ASSERT_EQ(notes.size(), 1) << notes.join(QLatin1Char('\n')).toStdString();
      EXPECT_TRUE(notes.front().startsWith(QStringLiteral("Sequence St (#41):"))) << notes.front().toStdString();
      expectRulesOrNamed(r, before, notes);
    }
  }
}

// Main Street of the sample made one-way: the movements of the direction it
// forbids run no phase, so the signals of Main Street alone (not those a
// crossing artery holds too) take new splits whose rings fill the cycle
// with the phases they run, and none of them is named.
TEST_F(OptimizerSplitRules, AOneWayArterysOwnSignalsTakeSplitsThatKeepEveryRule) {
  for (DirectionIndex forbidden : {DILeft, DIRight}) {
    SCOPED_TRACE(DirectionNames[forbidden]);
    TDiagramRoute* r = oneWayMainStreet(forbidden);
    ASSERT_TRUE(r);
    MakeIntersectionLinks();
    std::vector<std::pair<IntersectionLink*, TIntersectTimingPlanRecord>> own;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (!LinkedToPerpendicularArtery(r, n)) own.push_back({n, *CurrentPlanOf(n)});
    ASSERT_GE(own.size(), 2u);
    const ControllerPlanSnapshot before = SnapshotControllers(r);
    const QStringList notes = optimize(r);
    for (const auto& [n, was] : own) {
      const QString name = n->IntersectionParameters->NameOfIntAndID();
      SCOPED_TRACE(name.toStdString());
      for (const QString& line : notes) EXPECT_FALSE(line.startsWith(name + QLatin1Char(':'))) << line.toStdString();
      EXPECT_TRUE(splitsChanged(n, was));
    }
    for (const ControllerPlanVerdict& v : CheckControllersOf(r, &before)) {
      bool ownSignal = false;
      for (const auto& [n, was] : own) ownSignal = ownSignal || v.Controller == n->IntersectionParameters->NameOfIntAndID();
      if (ownSignal) EXPECT_TRUE(v.KeepsRules()) << v.Describe().toStdString();
    }
    expectRulesOrNamed(r, before, notes);
  }
}

// Junctions of more legs than an intersection holds, the phases of the legs
// an import left out kept beside their anchors, on a one-way artery (either
// way). The split step keeps every rule there and names nothing: each
// left-out phase keeps its time and place, and the time of the forbidden
// direction goes to the phases that run.
//  - Five Points: phase 3 for 15 % right after the northbound cross-street
//    through (its anchor), in that phase's ring; the other ring runs the
//    other cross-street through to the barrier.
//  - Six Points: phases 20 (after the artery's through 2, ring 1) and 24
//    (after the through 6, ring 2) hold a barrier of their own between the
//    artery's and the cross street's; one-way, the anchor of one of them
//    runs nothing.
//  - Seven Points: phases 20 (after the cross street's 4, ring 1) and 24
//    (before the lead left 5, ring 2), anchors of different barriers, share
//    a barrier of their own.
TEST_F(OptimizerSplitRules, AJunctionWithLegsLeftOutOnAOneWayArteryKeepsItsLeftOutPhasesAndEveryRule) {
  const auto record = [](int phase, int anchor, float split, bool before, int barrier, int ring) {
    return leftouttest::LeftOutPhase(phase, anchor, split, 8, barrier, ring, before);
  };
  struct Shape {
    const char* name;
    std::function<void(TIntersectionParameters&)> build;
  };
  const Shape shapes[] = {
      {"Five Points",
       [&](TIntersectionParameters& p) {
         TIntersectTimingPlanRecord& t = p.TimingPlan[0];
         // The anchor gives up the left-out phase's time in its ring.
         t.ApproachData[DIInto].MovementData[Through].Split -= 15;
         TLeftOutPhaseRecord kept = record(3, p.Static.ApproachData[DIInto].MovementData[Through].PhaseNumber, 15,
                                           false, 0, 0);
         kept.MinimumSplit = 10;
         p.LeftOutPhase = {kept};
       }},
      {"Six Points",
       [&](TIntersectionParameters& p) {
         TIntersectTimingPlanRecord& t = p.TimingPlan[0];
         for (DirectionIndex d : {DIInto, DIOutof}) t.ApproachData[d].MovementData[Through].Split -= 12;
         t.ApproachData[DIInto].ApproachWide.RingTimePlacement |= kUnusedTimeBeforeStreet;
         p.LeftOutPhase = {record(20, 2, 12, false, 2, 1), record(24, 6, 12, false, 2, 2)};
       }},
      {"Seven Points",
       [&](TIntersectionParameters& p) {
         TIntersectTimingPlanRecord& t = p.TimingPlan[0];
         for (DirectionIndex d : {DIInto, DIOutof}) t.ApproachData[d].MovementData[Through].Split -= 12;
         p.LeftOutPhase = {record(20, 4, 12, false, 2, 1), record(24, 5, 12, true, 2, 2)};
       }},
  };
  for (const Shape& shape : shapes)
    for (DirectionIndex forbidden : {DILeft, DIRight}) {
      SCOPED_TRACE(std::string(shape.name) + ", " + DirectionNames[forbidden]);
      samplenet::ClearDocument();
      TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Diagonal Way"), East);
      signal(r, "Plain St", 60, 900);
      TIntersectionParameters& p = signal(r, shape.name, 61, 1800);
      TIntersectTimingPlanRecord& t = p.TimingPlan[0];
      t.ApproachData[DIInto].LaneGroupData[Thru].Volume = 420;
      t.ApproachData[DIOutof].LaneGroupData[Thru].Volume = 360;
      shape.build(p);
      const std::vector<TLeftOutPhaseRecord> kept = p.LeftOutPhase;
      MakeIntersectionLinks();
      // The shape as built keeps every rule while the artery runs both ways;
      // one-way, the forbidden direction's time is idle until the step.
      for (const ControllerPlanVerdict& v : CheckControllersOf(r))
        ASSERT_TRUE(v.KeepsRules()) << v.Describe().toStdString();
      r->ArterialParameters.ArterialWide.OneWayForbiddenDirection = forbidden;
      r->PathShapeChanged();
      MakeIntersectionLinks();
      IntersectionLink* n = arterytest::NodeAt(r, 2);
      ASSERT_TRUE(n && n->IntersectionParameters.get() == &p);
      const TIntersectTimingPlanRecord was = *CurrentPlanOf(n);
      const ControllerPlanSnapshot before = SnapshotControllers(r);
      const QStringList notes = optimize(r);
      EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
      EXPECT_TRUE(splitsChanged(n, was));
      ASSERT_EQ(p.LeftOutPhase.size(), kept.size());
      EXPECT_EQ(std::memcmp(p.LeftOutPhase.data(), kept.data(), kept.size() * sizeof(TLeftOutPhaseRecord)), 0);
      for (const ControllerPlanVerdict& v : CheckControllersOf(r, &before))
        EXPECT_TRUE(v.KeepsRules()) << v.Describe().toStdString();
    }
}
