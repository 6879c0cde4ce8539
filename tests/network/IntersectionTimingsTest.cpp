// The timings page's rules over the editor's working copy: moving phases,
// cycle rescaling, the split rules, split phasing, balancing the displayed
// splits and dragging phase boundaries within their limits.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>

#include "TimingsFixture.h"
#include "diagram/Canvas.h"
#include "model/MovementSequences.h"
#include "network/IntersectionTimings.h"

using namespace editortest;

namespace {

class TimingsTest : public EditorTest {
 public:
  void SetUp() override {
    EditorTest::SetUp();
    Edit(1, 2);
    copy = model.MakeWorkingCopy();
    MakeEightPhase(copy);
  }
  const ArterialRecord& Artery() const { return model.Route()->ArterialParameters; }
  double Cycle() const { return model.NetworkCycleLength(); }
  double LocalCycle() const {
    return GetLocalCycleLength(Artery(), copy.IntersectStatic, copy.IntersectTimingPlan, Cycle());
  }
  // The records are packed: the movement's record, never a reference to a field.
  TMovementTimingPlanRecord& PlanOf(DirectionIndex d, MovementIndex m) {
    return copy.IntersectTimingPlan.ApproachData[d].MovementData[m];
  }
  uint16_t PhaseOf(DirectionIndex d, MovementIndex m) const {
    return copy.IntersectStatic.ApproachData[d].MovementData[m].PhaseNumber;
  }
  // The hot spots of the picture as the editor draws it, 400 pixels wide.
  TMovementHotSpotsArray HotSpots(int width = 400) {
    QImage image(width, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    PainterCanvas canvas(&painter);
    TimingBarScaleRecord scale;
    TMovementHotSpotsArray spots;
    DrawDualRingSplitsImage(canvas, QRect(0, 0, width, 60), Artery(), scale, spots, 0, Cycle(),
                            copy.IntersectTimingPlan, copy.IntersectStatic);
    return spots;
  }
  TSplitDragState DragFrom(const MovementHotSpotsRecord& hs, int x) {
    TSplitDragState d;
    d.Work = copy;
    d.HotSpot = hs;
    d.BeginX = x;
    return d;
  }
  TPseudoStaticIntersectRecord copy;
};

}  // namespace

// ---------------------------------------------------------------------------
// Moving phases

TEST_F(TimingsTest, FourRotationsAndTwoSwapsGiveBackThePhasesTheyStartedFrom) {
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole records" : "phase numbers only");
    const TIntersectStaticRecord before = copy.IntersectStatic;
    for (bool clockwise : {true, false}) {
      for (int i = 0; i < 4; ++i) RotatePhases(copy.IntersectStatic, clockwise, whole);
      EXPECT_EQ(std::memcmp(&before, &copy.IntersectStatic, sizeof before), 0);
    }
    RotatePhases(copy.IntersectStatic, true, whole);
    RotatePhases(copy.IntersectStatic, false, whole);
    EXPECT_EQ(std::memcmp(&before, &copy.IntersectStatic, sizeof before), 0);
    for (bool artery : {true, false}) {
      SwapPhases(copy.IntersectStatic, artery, whole);
      EXPECT_NE(std::memcmp(&before, &copy.IntersectStatic, sizeof before), 0);
      SwapPhases(copy.IntersectStatic, artery, whole);
      EXPECT_EQ(std::memcmp(&before, &copy.IntersectStatic, sizeof before), 0);
    }
  }
}

TEST_F(TimingsTest, RotatingMovesPhaseNumbersAloneOrWholeMovementRecords) {
  TIntersectStaticRecord& st = copy.IntersectStatic;
  st.ApproachData[DIRight].MovementData[Through].YellowTime = 3.5f;
  st.ApproachData[DIOutof].MovementData[Through].YellowTime = 4.5f;
  st.ApproachData[DIRight].MovementData[Through].SequencePhaseNumber[0] = 3;
  TActuatedPhaseStaticRecord& actuated = st.ApproachData[DIRight].MovementData[Through].ActuatedPhase[1];
  actuated.VehicleExtension = 2.5f;
  actuated.Kept = 1;
  // No: the phase numbers of Right go to OutOf, with the phases its through
  // runs next in sequence and the actuated settings of them all; the
  // clearances stay.
  RotatePhases(st, true, false);
  EXPECT_EQ(PhaseOf(DIOutof, Through), 2);
  EXPECT_EQ(MovementPhases(st.ApproachData[DIOutof].MovementData[Through]), (std::vector<int>{2, 3}));
  EXPECT_EQ(st.ApproachData[DIOutof].MovementData[Through].ActuatedPhase[1].Kept, 1);
  EXPECT_FLOAT_EQ(st.ApproachData[DIOutof].MovementData[Through].ActuatedPhase[1].VehicleExtension, 2.5f);
  EXPECT_EQ(st.ApproachData[DIRight].MovementData[Through].ActuatedPhase[1].Kept, 0);
  EXPECT_EQ(MovementPhases(st.ApproachData[DIRight].MovementData[Through]), (std::vector<int>{4}));
  EXPECT_EQ(PhaseOf(DIInto, Through), 6);   // Left -> Into
  EXPECT_EQ(PhaseOf(DIRight, Through), 4);  // Into -> Right
  EXPECT_EQ(PhaseOf(DILeft, Through), 8);   // OutOf -> Left
  EXPECT_FLOAT_EQ(st.ApproachData[DIOutof].MovementData[Through].YellowTime, 4.5f);
  // Yes: the whole records move on.
  RotatePhases(st, true, true);
  EXPECT_EQ(PhaseOf(DILeft, Through), 2);
  EXPECT_FLOAT_EQ(st.ApproachData[DILeft].MovementData[Through].YellowTime, 4.5f);
  // Counter-clockwise goes the other way round.
  RotatePhases(st, false, false);
  EXPECT_EQ(PhaseOf(DIOutof, Through), 2);
  SwapPhases(st, true, false);
  SwapPhases(st, false, false);
  EXPECT_EQ(PhaseOf(DIInto, Through), 2);
}

// ---------------------------------------------------------------------------
// Cycle

TEST(TimingsCycle, EachChoiceRescalesFromTheLastOne) {
  EXPECT_DOUBLE_EQ(CycleRescaleRatio(Full, Half), 1.0 / 0.5);
  EXPECT_DOUBLE_EQ(CycleRescaleRatio(Half, DoubleCL), 0.5 / 2.0);
  EXPECT_DOUBLE_EQ(CycleRescaleRatio(UncoordinatedSpecifiedCL, UncoordinatedSpecifiedCL), 1.0);
  EXPECT_DOUBLE_EQ(CycleRescaleRatio(Full, 200), CycleRescaleRatio(Full, kAdjustCycLenCount - 1));
}

TEST_F(TimingsTest, RescalingForAHalfCycleKeepsFixedSecondsSplitsInSeconds) {
  copy.IntersectTimingPlan.ApproachData[DILeft].MovementData[LeftTurn].SplitFlexibility = SFFixedSeconds;
  const double secondsBefore = PlanOf(DILeft, LeftTurn).Split * LocalCycle() / 100;
  copy.IntersectTimingPlan.IntersectionWide.AdjustedCycle = Half;
  ASSERT_TRUE(RescaleForCycleChoice(QStringLiteral("Test"), Artery(), copy, CycleRescaleRatio(Full, Half), Cycle()));
  EXPECT_NEAR(PlanOf(DILeft, LeftTurn).Split * LocalCycle() / 100, secondsBefore, 1e-3);
  EXPECT_NEAR(RingSum(Artery(), copy, 1), 100, 1e-3);
}

// ---------------------------------------------------------------------------
// Split rules

// The leftover goes to the arterial throughs, and the rings keep meeting at
// the barriers: each ring's artery part ends where the cross street's longer
// ring begins.
TEST_F(TimingsTest, LeftoverGoesToTheArterialThroughSplitsOfEachRing) {
  PlanOf(DILeft, LeftTurn).Split = 20;  // phase 1: ring 1 now 108
  PlanOf(DIInto, LeftTurn).Split = 6;   // phase 7: ring 2 now 95
  ASSERT_NEAR(RingSum(Artery(), copy, 1), 108, 1e-4);
  ASSERT_NEAR(RingSum(Artery(), copy, 2), 95, 1e-4);
  GiveLeftoverToThroughSplits(Artery(), copy);
  EXPECT_NEAR(RingSum(Artery(), copy, 1), 100, 1e-4);
  EXPECT_NEAR(RingSum(Artery(), copy, 2), 100, 1e-4);
  EXPECT_NEAR(PlanOf(DIRight, Through).Split, 30, 1e-4);
  // Ring 2's cross street ended 5 % before ring 1's (10 + 40): its own
  // through fills it; its artery through lengthened would run beside
  // phase 3.
  EXPECT_NEAR(PlanOf(DILeft, Through).Split, 36, 1e-4);
  EXPECT_NEAR(PlanOf(DIOutof, Through).Split, 44, 1e-4);
  EXPECT_FLOAT_EQ(PlanOf(DIInto, Through).Split, 40);

  // Phase 8 typed 5 % past ring 1's cross street: the barrier moves 5 %
  // earlier in both rings, both arterial throughs give it up, and ring 1's
  // cross through fills its ring up to the barrier.
  PlanOf(DIOutof, Through).Split = 49;
  GiveLeftoverToThroughSplits(Artery(), copy, 0, DIOutof, Through);
  EXPECT_NEAR(PlanOf(DIRight, Through).Split, 25, 1e-4);
  EXPECT_NEAR(PlanOf(DILeft, Through).Split, 31, 1e-4);
  EXPECT_NEAR(PlanOf(DIInto, Through).Split, 45, 1e-4);
  EXPECT_FLOAT_EQ(PlanOf(DIOutof, Through).Split, 49);
  EXPECT_NEAR(PlanOf(DILeft, LeftTurn).Split + PlanOf(DIRight, Through).Split, 45, 1e-4);
  EXPECT_NEAR(PlanOf(DIRight, LeftTurn).Split + PlanOf(DILeft, Through).Split, 45, 1e-4);
  EXPECT_NEAR(RingSum(Artery(), copy, 1), 100, 1e-4);
  EXPECT_NEAR(RingSum(Artery(), copy, 2), 100, 1e-4);
}

TEST_F(TimingsTest, AnEditedLeftTurnSplitWithTheLeftoverOptionKeepsTheRingAtTheCycle) {
  PlanOf(DIRight, LeftTurn).Split = 20;
  SplitExit(Artery(), copy, DIRight, LeftTurn, true, Cycle());
  EXPECT_NEAR(RingSum(Artery(), copy, 2), 100, 1e-4);
  PlanOf(DIRight, LeftTurn).Split = 10;
  SplitExit(Artery(), copy, DIRight, LeftTurn, false, Cycle());
  EXPECT_NEAR(RingSum(Artery(), copy, 2), 90, 1e-4);
}

// A junction whose legs beyond four were left out runs their phases in time
// neither street holds (here a fifth of the cycle, after the cross street).
// An artery left shortened by 4 % with the leftover option gives the ring's
// arterial through those 4 %, not the left-out legs' time too.
TEST_F(TimingsTest, TheTimeOfLeftOutLegsIsNotLeftOverByAnEdit) {
  for (DirectionIndex d : {DIInto, DIOutof}) PlanOf(d, Through).Split -= 20;
  const double idle = TimeNeitherStreetRuns(Artery(), copy.IntersectStatic, copy.IntersectTimingPlan);
  ASSERT_NEAR(idle, 20, 1e-4);
  const double ring[2] = {RingSum(Artery(), copy, 1), RingSum(Artery(), copy, 2)};
  float through[kDirectionCount];
  for (int d = 0; d < kDirectionCount; ++d) through[d] = PlanOf(DirectionIndex(d), Through).Split;
  PlanOf(DIRight, LeftTurn).Split -= 4;
  SplitExit(Artery(), copy, DIRight, LeftTurn, true, Cycle(), idle);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(RingSum(Artery(), copy, k + 1), ring[k], 1e-4) << k;
  double gained = 0;
  for (int d = 0; d < kDirectionCount; ++d) gained += PlanOf(DirectionIndex(d), Through).Split - through[d];
  EXPECT_NEAR(gained, 4, 1e-4);
  EXPECT_NEAR(TimeNeitherStreetRuns(Artery(), copy.IntersectStatic, copy.IntersectTimingPlan), idle, 1e-4);
}

TEST_F(TimingsTest, UnprotectedOppositeThroughSplitsAndThePedestrianSplitFollowAnEdit) {
  for (DirectionIndex d : {DIRight, DILeft}) copy.IntersectTimingPlan.ApproachData[d].ApproachWide.LeftPhaseSeq = None;
  PlanOf(DIRight, Through).Split = 47;
  SplitExit(Artery(), copy, DIRight, Through, false, Cycle());
  EXPECT_FLOAT_EQ(PlanOf(DILeft, Through).Split, 47);
  // With a protected left turn the opposite through keeps its own split.
  copy.IntersectTimingPlan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lead;
  PlanOf(DIRight, Through).Split = 40;
  SplitExit(Artery(), copy, DIRight, Through, false, Cycle());
  EXPECT_FLOAT_EQ(PlanOf(DILeft, Through).Split, 47);
  // An exclusive pedestrian split is mirrored on the opposite approach.
  copy.IntersectTimingPlan.ApproachData[DIInto].ApproachWide.PedPhaseSeq = Lead;
  PlanOf(DIInto, Pedestrian).Split = 9;
  SplitExit(Artery(), copy, DIInto, Pedestrian, false, Cycle());
  EXPECT_FLOAT_EQ(PlanOf(DIOutof, Pedestrian).Split, 9);
}

TEST_F(TimingsTest, SplitPhasingPairsTheOppositeApproachAndEqualisesItsSplits) {
  copy.IntersectStatic.ApproachData[DIRight].MovementData[LeftTurn].YellowTime = 3;
  LeftPhaseChange(Artery(), copy, DIRight, SplitLead, Cycle());
  const TIntersectTimingPlanRecord& p = copy.IntersectTimingPlan;
  EXPECT_EQ(p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq, SplitLead);
  EXPECT_EQ(p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq, SplitLag);
  EXPECT_FLOAT_EQ(PlanOf(DIRight, Through).Split, 38);  // the larger of 38 and 14
  EXPECT_FLOAT_EQ(PlanOf(DIRight, LeftTurn).Split, 38);
  EXPECT_FLOAT_EQ(PlanOf(DILeft, Through).Split, 36);  // the larger of 36 and 12
  EXPECT_FLOAT_EQ(PlanOf(DILeft, LeftTurn).Split, 36);
  // The left turn takes the through movement's record, start-up lost time aside.
  EXPECT_FLOAT_EQ(copy.IntersectStatic.ApproachData[DIRight].MovementData[LeftTurn].YellowTime, 4);

  LeftPhaseChange(Artery(), copy, DIRight, Lead, Cycle());
  EXPECT_EQ(p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq, Lag);
  LeftPhaseChange(Artery(), copy, DILeft, SplitLag, Cycle());
  EXPECT_EQ(p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq, SplitLead);
  LeftPhaseChange(Artery(), copy, DILeft, None, Cycle());
  EXPECT_EQ(p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq, Lead);
}

TEST_F(TimingsTest, VolumeToCapacitySplitsNeedVolumes) {
  for (auto& a : copy.IntersectTimingPlan.ApproachData)
    for (auto& g : a.LaneGroupData) g.Volume = 0;
  EXPECT_FALSE(HasVolumes(copy.IntersectTimingPlan));
  const TIntersectTimingPlanRecord before = copy.IntersectTimingPlan;
  EXPECT_EQ(SetVCSplits(Artery(), copy, Cycle()), VCSplitsOutcome::NoneComputed);
  EXPECT_EQ(std::memcmp(&before, &copy.IntersectTimingPlan, sizeof before), 0);
  copy.IntersectTimingPlan.ApproachData[DIRight].LaneGroupData[Thru].Volume = 600;
  EXPECT_TRUE(HasVolumes(copy.IntersectTimingPlan));
}

// ---------------------------------------------------------------------------
// Balancing what the edits show

TEST(TimingsBalance, OneStageTakesUpARoundingMissBeyondTheTolerance) {
  auto stage = [](DirectionIndex d, MovementIndex m, float split, SpecialCaseMovementIndex sc = SCNormal) {
    SequenceOfMovementsRecord r;
    r.Direction = d;
    r.Movement = m;
    r.StageSplit = split;
    r.SpecialCase = sc;
    return r;
  };
  struct Case {
    const char* name;
    float exact[3];
    float shown[3];
    int changed;  // -1: none
    float expected;
  };
  const Case cases[] = {
      {"sums agree within half a digit", {33.31f, 33.32f, 33.29f}, {33.3f, 33.3f, 33.3f}, -1, 0},
      {"the closest miss takes it", {33.36f, 33.32f, 33.32f}, {33.3f, 33.3f, 33.3f}, 0, 33.4f},
      {"the first of equal misses", {33.34f, 33.34f, 33.32f}, {33.3f, 33.3f, 33.3f}, 0, 33.4f},
      {"a shortfall", {33.26f, 33.3f, 33.24f}, {33.3f, 33.3f, 33.3f}, 2, 33.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DirectionIndex ds[3] = {DILeft, DIRight, DIInto};
    const MovementIndex ms[3] = {LeftTurn, Through, Through};
    SequenceOfMovements ring;
    TDisplayedSplits shown{};
    for (int i = 0; i < 3; ++i) {
      ring.push_back(stage(ds[i], ms[i], c.exact[i]));
      shown[ds[i]][ms[i]] = c.shown[i];
    }
    ring.push_back(stage(DIInto, Through, 7, SCUnusedRed));  // never counted, never changed
    TDisplayedSplits after;
    std::memcpy(&after, &shown, sizeof shown);
    EXPECT_EQ(BalanceRingSplit(ring, after, DisplayedSplitTolerance(1, false, 90)), c.changed >= 0);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(after[ds[i]][ms[i]], i == c.changed ? c.expected : c.shown[i], 1e-4) << "stage " << i;
  }
  EXPECT_DOUBLE_EQ(DisplayedSplitTolerance(1, false, 90), 0.05);
  EXPECT_DOUBLE_EQ(DisplayedSplitTolerance(0, true, 50), 0.5 * 100 / 50);
}

// ---------------------------------------------------------------------------
// Dragging

TEST_F(TimingsTest, TheDualRingPictureOffersBoundariesOfEachKind) {
  const TMovementHotSpotsArray spots = HotSpots();
  bool barrier = false, movement = false;
  for (const auto& s : spots) {
    barrier |= s.HotSpotType == HSBarrier;
    movement |= s.HotSpotType == HSThruLeftBoundary;
  }
  EXPECT_TRUE(barrier);
  EXPECT_TRUE(movement);
}

TEST_F(TimingsTest, ADragPastItsLimitStopsWhereTheAfterPartKeepsItsLeastTime) {
  // Between phase 1 (the opposite left turn) and phase 2 (the forward through).
  MovementHotSpotsRecord hs;
  hs.SubRingDir = DIRight;
  hs.SubRingCrossDir = DIInto;
  hs.Direction = DILeft;
  hs.Movement = LeftTurn;
  hs.HotSpotType = HSThruLeftBoundary;
  TSplitDragState drag = DragFrom(hs, 100);
  const double C = LocalCycle();
  ASSERT_TRUE(DragSplitBoundary(Artery(), Cycle(), drag, 400, 400));  // 75 % of the cycle to the right
  const auto& p = drag.Work.IntersectTimingPlan;
  const double least = (8 + 0.01) * 100 / C;  // the minimum split beats 5 s of clearance
  EXPECT_NEAR(p.ApproachData[DIRight].MovementData[Through].Split, least, 1e-4);
  EXPECT_NEAR(p.ApproachData[DILeft].MovementData[LeftTurn].Split, 50 - least, 1e-4);
  // Pressed against the limit, a further step changes nothing.
  EXPECT_FALSE(DragSplitBoundary(Artery(), Cycle(), drag, 420, 400));
  // The other way the left turn stops at its own least time.
  EXPECT_TRUE(DragSplitBoundary(Artery(), Cycle(), drag, -2000, 400));
  EXPECT_NEAR(p.ApproachData[DILeft].MovementData[LeftTurn].Split, least, 1e-4);
  EXPECT_NEAR(p.ApproachData[DILeft].MovementData[LeftTurn].Split + p.ApproachData[DIRight].MovementData[Through].Split,
              50, 1e-4);
  // Clearance overrides and minimum-split overrides lower the least time.
  drag.Work.IntersectTimingPlan.ApproachData[DILeft].MovementData[LeftTurn].MovementTimingOptions =
      kMovementOptionClearanceOverrides | kMovementOptionMinimumSplitOverrides;
  EXPECT_DOUBLE_EQ(DragMinimumSeconds(drag.Work, DILeft, LeftTurn), 0);
  EXPECT_DOUBLE_EQ(DragMinimumSeconds(drag.Work, DIRight, Through), 8);
}

TEST_F(TimingsTest, ADragThereAndBackRestoresTheSplitsAndFixedSecondsNeverMove) {
  for (const MovementHotSpotsRecord& hs : HotSpots()) {
    SCOPED_TRACE(testing::Message() << "boundary after " << int(hs.Direction) << "/" << int(hs.Movement) << " type "
                                    << int(hs.HotSpotType));
    TSplitDragState drag = DragFrom(hs, 200);
    DragSplitBoundary(Artery(), Cycle(), drag, 215, 400);
    DragSplitBoundary(Artery(), Cycle(), drag, 200, 400);
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        EXPECT_NEAR(drag.Work.IntersectTimingPlan.ApproachData[d].MovementData[m].Split,
                    copy.IntersectTimingPlan.ApproachData[d].MovementData[m].Split, 1e-3);
  }
  copy.IntersectTimingPlan.ApproachData[DIRight].MovementData[Through].SplitFlexibility = SFFixedSeconds;
  for (const MovementHotSpotsRecord& hs : HotSpots()) {
    TSplitDragState drag = DragFrom(hs, 200);
    DragSplitBoundary(Artery(), Cycle(), drag, 180, 400);
    EXPECT_FLOAT_EQ(drag.Work.IntersectTimingPlan.ApproachData[DIRight].MovementData[Through].Split, 38);
  }
}

TEST_F(TimingsTest, ABarrierDragMovesTheBarrierOfBothRings) {
  const TMovementHotSpotsArray spots = HotSpots();
  const auto it = std::find_if(spots.begin(), spots.end(), [](const auto& s) { return s.HotSpotType == HSBarrier; });
  ASSERT_NE(it, spots.end());
  TSplitDragState drag = DragFrom(*it, 200);
  ASSERT_TRUE(DragSplitBoundary(Artery(), Cycle(), drag, 220, 400));  // 5 % of the cycle
  const auto& p = drag.Work.IntersectTimingPlan;
  auto sum = [&](DirectionIndex a, MovementIndex ma, DirectionIndex b, MovementIndex mb) {
    return p.ApproachData[a].MovementData[ma].Split + p.ApproachData[b].MovementData[mb].Split;
  };
  EXPECT_NEAR(sum(DILeft, LeftTurn, DIRight, Through), 55, 1e-3);  // phases 1 + 2
  EXPECT_NEAR(sum(DIRight, LeftTurn, DILeft, Through), 55, 1e-3);  // phases 5 + 6
  EXPECT_NEAR(sum(DIOutof, LeftTurn, DIInto, Through), 45, 1e-3);  // phases 3 + 4
  EXPECT_NEAR(sum(DIInto, LeftTurn, DIOutof, Through), 45, 1e-3);  // phases 7 + 8
}

TEST_F(TimingsTest, TheChangeOfAnEndingUnusedRedGoesToTheLargestStageWhenItStillFits) {
  // A lagging phase 5 after phase 6 leaves 2 % of the artery's part of its ring unused.
  copy.IntersectTimingPlan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lag;
  copy.IntersectTimingPlan.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = Lag;
  PlanOf(DILeft, Through).Split = 34;
  TSplitDragState drag = DragFrom(MovementHotSpotsRecord{}, 0);
  TrackUnusedSubRingRed(Artery(), Cycle(), drag, true);
  EXPECT_NEAR(drag.StartUnusedSubRingRedTime[DILeft], 2, 1e-4);
  EXPECT_FLOAT_EQ(drag.StartUnusedSubRingRedTime[DIRight], 0);
  // The red grew by 3 during the drag: the largest stage (phase 6) takes it back.
  drag.Work.IntersectTimingPlan.ApproachData[DILeft].MovementData[Through].Split = 31;
  EXPECT_TRUE(TrackUnusedSubRingRed(Artery(), Cycle(), drag, false));
  EXPECT_NEAR(drag.Work.IntersectTimingPlan.ApproachData[DILeft].MovementData[Through].Split, 34, 1e-4);

  // A red that vanished is taken from that stage only while its minimum split still fits.
  TSplitDragState tight = DragFrom(MovementHotSpotsRecord{}, 0);
  TrackUnusedSubRingRed(Artery(), Cycle(), tight, true);
  tight.Work.IntersectTimingPlan.ApproachData[DIRight].MovementData[LeftTurn].Split += 2;
  tight.Work.IntersectStatic.ApproachData[DILeft].MovementData[Through].MinimumSplit = float(34 * LocalCycle() / 100);
  EXPECT_FALSE(TrackUnusedSubRingRed(Artery(), Cycle(), tight, false));
  EXPECT_FLOAT_EQ(tight.Work.IntersectTimingPlan.ApproachData[DILeft].MovementData[Through].Split, 34);
  // With minimum-split overrides allowed it is taken.
  tight.Work.IntersectTimingPlan.ApproachData[DILeft].MovementData[Through].MovementTimingOptions =
      kMovementOptionMinimumSplitOverrides;
  EXPECT_TRUE(TrackUnusedSubRingRed(Artery(), Cycle(), tight, false));
  EXPECT_NEAR(tight.Work.IntersectTimingPlan.ApproachData[DILeft].MovementData[Through].Split, 32, 1e-4);
}
