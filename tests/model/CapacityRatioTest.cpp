// Volume-to-capacity ratios and the cycle length for a critical ratio, on a
// four-approach intersection whose flow ratios are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "model/CapacityRatio.h"
#include "tests/model/LaneGroupFixture.h"

namespace {

// One 1900 veh/h through lane per approach (ideal conditions), through splits
// of 50 % of a 100 s cycle, no left-turn or pedestrian phases. Lost time per
// movement: SU 2 + yellow 3 + all red 1 - extension 1 = 5 s.
// Volumes 570, 380, 760, 380 give flow ratios 0.3, 0.2, 0.4, 0.2: DIRight
// and DIInto are critical, Y = 0.7 and L = 10 s.
struct CapacityRatioFixture {
  TIntersectStaticRecord s;
  TIntersectTimingPlanRecord p;
  CapacityTiming t;

  CapacityRatioFixture() {
    SetOneThroughLaneApproaches(s, p, 1);
    const int volume[kDirectionCount] = {570, 380, 760, 380};
    for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
      p.ApproachData[d].LaneGroupData[Thru].Volume = uint16_t(volume[d]);
      t.LaneGroups.MajorSplit[d] = 50;
      t.Sequence[d] = {step(d, Through, 50)};
    }
    t.LaneGroups.LocalCycle = 100;
  }
  static SequenceOfMovementsRecord step(DirectionIndex d, MovementIndex m, float split) {
    SequenceOfMovementsRecord r;
    r.Direction = d;
    r.Movement = m;
    r.StageSplit = split;
    return r;
  }
};

TEST(CapacityRatio, ThroughVCRatio) {
  CapacityRatioFixture f;
  double capacity = -1, ratio = -1;
  // Effective green 50 - 5 = 45 s of 100: capacity 1900 x 0.45 = 855.
  ASSERT_TRUE(GetThroughVCRatio(f.t.LaneGroups, f.s, f.p, DIRight, capacity, ratio));
  EXPECT_NEAR(capacity, 855, 1e-9);
  EXPECT_NEAR(ratio, 570.0 / 855, 1e-12);

  // Not served, or no effective green: false with both outputs 0.
  CapacityRatioFixture notServed;
  notServed.t.LaneGroups.Designation[DIRight][Through] = 1;
  EXPECT_FALSE(GetThroughVCRatio(notServed.t.LaneGroups, notServed.s, notServed.p, DIRight, capacity, ratio));
  EXPECT_EQ(capacity, 0);
  EXPECT_EQ(ratio, 0);
  CapacityRatioFixture noGreen;
  noGreen.p.ApproachData[DIRight].MovementData[Through].Split = 4;  // 4 s < 5 s lost
  capacity = ratio = -1;
  EXPECT_FALSE(GetThroughVCRatio(noGreen.t.LaneGroups, noGreen.s, noGreen.p, DIRight, capacity, ratio));
  EXPECT_EQ(capacity, 0);
  EXPECT_EQ(ratio, 0);
  CapacityRatioFixture noLanes;
  noLanes.s.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes = 0;  // saturation flow 0
  EXPECT_FALSE(GetThroughVCRatio(noLanes.t.LaneGroups, noLanes.s, noLanes.p, DIRight, capacity, ratio));
}

TEST(CapacityRatio, CriticalCycleWorkedByHand) {
  CapacityRatioFixture f;
  MovementSplitTable splits;
  // C = L / (1 - Y / X) = 10 / (1 - 0.7 / 0.9) = 45 s.
  EXPECT_NEAR(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0.9, splits), 45.0, 1e-4);
  // X = 1: 10 / 0.3 = 33.3 s.
  EXPECT_NEAR(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 1.0, splits), 100.0 / 3, 1e-4);
  // A Half intersection: the network cycle is twice its local cycle.
  f.t.CycleMultiplier = 0.5;
  EXPECT_NEAR(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0.9, splits), 90.0, 1e-4);

  // Splits: the critical effective greens (G = 45 + 45) shared 0.3 : 0.4,
  // plus the 5 s lost time, in percent of 100 s.
  const double r = 90 / 0.7;
  EXPECT_NEAR(splits[DIRight][Through], 0.3 * r + 5, 1e-4);  // 43.57
  EXPECT_NEAR(splits[DIInto][Through], 0.4 * r + 5, 1e-4);   // 56.43
  // The non-critical approaches get their critical partner's green.
  EXPECT_NEAR(splits[DILeft][Through], 0.3 * r + 5, 1e-4);
  EXPECT_NEAR(splits[DIOutof][Through], 0.4 * r + 5, 1e-4);
  // A left turn paired with a through that has traffic is computed (its own
  // flow ratio 0 gives 0); lagging lefts and pedestrians never are.
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
    EXPECT_EQ(splits[d][LeftTurn], 0) << int(d);
    for (MovementIndex m : {LagLeftTurn, Pedestrian}) EXPECT_EQ(splits[d][m], -1) << int(d) << int(m);
  }
}

TEST(CapacityRatio, NoCycleAtOrAboveTheTarget) {
  CapacityRatioFixture f;
  MovementSplitTable splits;
  // Y = 0.7 >= 0.995 x 0.7035 = 0.69998.
  EXPECT_EQ(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0.7035, splits), -1);
  // Just below: 10 / (1 - 0.7 / 0.704).
  EXPECT_NEAR(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0.704, splits), 10 / (1 - 0.7 / 0.704), 1e-2);
  // A target that is no ratio at all.
  EXPECT_EQ(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0, splits), -1);
  EXPECT_EQ(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, std::nan(""), splits), -1);
}

TEST(CapacityRatio, MinimumGreenTakenFromItsRing) {
  CapacityRatioFixture f;
  // Walk 30 + FDW 10 on DIRight's through: minimum green 40 - 2 + 1 = 39 s,
  // above its proportional 38.57 s.
  f.s.ApproachData[DIRight].MovementData[Through].WalkTime = 30;
  f.s.ApproachData[DIRight].MovementData[Through].FlashingDontWalkTime = 10;
  MovementSplitTable splits;
  GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0.9, splits);
  EXPECT_NEAR(splits[DIRight][Through], 39 + 5, 1e-4);
  // Its ring partner gives up the 0.43 s: 51.43 - 0.43 = 51 s.
  EXPECT_NEAR(splits[DIInto][Through], 51 + 5, 1e-4);
}

TEST(CapacityRatio, WithoutVolumesNoSplits) {
  CapacityRatioFixture f;
  for (auto& a : f.p.ApproachData) a.LaneGroupData[Thru].Volume = 0;
  MovementSplitTable splits;
  // Y = 0: the cycle is the lost time alone.
  EXPECT_NEAR(GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 1.0, splits), 10.0, 1e-6);
  for (const auto& row : splits)
    for (float v : row) EXPECT_EQ(v, -1);
}

TEST(CapacityRatio, MinimumGreenWithNothingOpenOppositeStaysFinite) {
  CapacityRatioFixture f;
  // DILeft carries nothing; DIInto has a leading protected left turn (in
  // DIOutof's ring) that, being in the other ring of DIRight's through,
  // would be scaled against DILeft's empty side.
  f.p.ApproachData[DILeft].LaneGroupData[Thru].Volume = 0;
  f.s.ApproachData[DIInto].LaneGroupData[LftTrn].NumOfLanes = 1;
  f.p.ApproachData[DIInto].LaneGroupData[LftTrn].Volume = 90;
  f.p.ApproachData[DIInto].ApproachWide.LeftPhaseSeq = Lead;
  f.p.ApproachData[DIInto].MovementData[LeftTurn].Split = 10;
  f.p.ApproachData[DIOutof].MovementData[Through].Split = 40;
  f.p.ApproachData[DIOutof].LaneGroupData[Thru].Volume = 190;
  f.t.Sequence[DIOutof] = {CapacityRatioFixture::step(DIInto, LeftTurn, 10),
                           CapacityRatioFixture::step(DIOutof, Through, 40)};
  f.s.ApproachData[DIRight].MovementData[Through].WalkTime = 40;
  f.s.ApproachData[DIRight].MovementData[Through].FlashingDontWalkTime = 10;

  MovementSplitTable splits;
  GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0.9, splits);
  EXPECT_NEAR(splits[DIRight][Through], 50 - 2 + 1 + 5, 1e-4);  // its minimum
  for (const auto& row : splits)
    for (float v : row) EXPECT_TRUE(std::isfinite(v));
  // The left turn, having nothing to scale against, keeps its share:
  // y = 90 / 1805 (protected, 0.95) of the critical effective green.
  EXPECT_GT(splits[DIInto][LeftTurn], 0);
}

}  // namespace

namespace {

// The same intersection read through the sequence, split and cycle routines.
TEST(CapacityRatio, FromTheIntersectionsOwnTiming) {
  CapacityRatioFixture f;
  ArterialRecord artery;
  artery.ArterialWide.OneWayForbiddenDirection = DIInto;  // two-way
  f.p.IntersectionWide.OneWayDeniedDirection = DIInto;    // no direction denied
  MovementSplitTable splits;
  EXPECT_NEAR(GetCycleLengthForCriticalVCRatio(artery, f.s, f.p, 100, 0.9, splits), 45.0, 1e-4);
  EXPECT_NEAR(splits[DIInto][Through], 0.4 * 90 / 0.7 + 5, 1e-4);
  // Half of a 200 s network cycle runs the same 100 s locally.
  f.p.IntersectionWide.AdjustedCycle = Half;
  EXPECT_NEAR(GetCycleLengthForCriticalVCRatio(artery, f.s, f.p, 200, 0.9, splits), 90.0, 1e-4);

  double capacity = 0, ratio = 0;
  ASSERT_TRUE(GetThroughVCRatio(artery, f.s, f.p, 200, DIRight, capacity, ratio));
  EXPECT_NEAR(capacity, 855, 1e-9);
  // The artery's one-way rule takes DILeft out of service.
  artery.ArterialWide.OneWayForbiddenDirection = DILeft;
  EXPECT_FALSE(GetThroughVCRatio(artery, f.s, f.p, 200, DILeft, capacity, ratio));
}

}  // namespace

namespace {

// Protected-plus-permitted left turns in a 130 s cycle, both leading the
// opposing through: the westbound left carries 83 veh/h against an
// eastbound through of 913 veh/h on two lanes, the eastbound left 217 veh/h
// against a westbound through of 790 veh/h. Lefts 15 %, throughs 45 %, the
// cross street 40 %; lost time 5 s per movement as above.
struct ProtectedLeftsFixture {
  CapacityRatioFixture f;
  ArterialRecord artery;
  ProtectedLeftsFixture() {
    artery.ArterialWide.OneWayForbiddenDirection = DIInto;  // two-way
    f.p.IntersectionWide.OneWayDeniedDirection = DIInto;    // no direction denied
    const int through[kDirectionCount] = {913, 790, 320, 290}, left[2] = {217, 83};
    for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
      f.p.ApproachData[d].LaneGroupData[Thru].Volume = uint16_t(through[d]);
      f.p.ApproachData[d].MovementData[Through].Split = d == DIRight || d == DILeft ? 45 : 40;
    }
    for (DirectionIndex d : {DIRight, DILeft}) {
      f.s.ApproachData[d].LaneGroupData[Thru].NumOfLanes = 2;
      f.s.ApproachData[d].LaneGroupData[LftTrn].NumOfLanes = 1;
      f.s.ApproachData[d].ApproachWide.PermittedLeftTurn = 1;
      f.p.ApproachData[d].LaneGroupData[LftTrn].Volume = uint16_t(left[d]);
      f.p.ApproachData[d].ApproachWide.LeftPhaseSeq = Lead;
      f.p.ApproachData[d].MovementData[LeftTurn].Split = 15;
    }
  }
};

// A left turn's protected phase runs at the protected saturation flow: its
// flow ratio is its volume over 1900 x 0.95 = 1805 (not over the flow its
// lane has as a blend with the permitted turns across 913 veh/h), and the
// green the throughs get follows: the ring of the eastbound through and the
// westbound lead left shares its effective green 0.0460 : 0.2529.
TEST(CapacityRatio, AProtectedLeftPhaseRunsAtTheProtectedSaturationFlow) {
  ProtectedLeftsFixture k;
  const CapacityTiming timing = GetCapacityTiming(k.artery, k.f.s, k.f.p, 130);
  const MovementFlowRatios y = GetMovementFlowRatios(timing, k.f.s, k.f.p);
  // Two through lanes: lane utilization 0.95, 3610 veh/h.
  const double yEBT = 913.0 / 3610, yWBT = 790.0 / 3610, yEBL = 217.0 / 1805, yWBL = 83.0 / 1805;
  EXPECT_NEAR(y[DIRight][Through], yEBT, 1e-9);
  EXPECT_NEAR(y[DILeft][Through], yWBT, 1e-9);
  EXPECT_NEAR(y[DIRight][LeftTurn], yEBL, 1e-9);
  EXPECT_NEAR(y[DILeft][LeftTurn], yWBL, 1e-9);

  // Worked by hand: the westbound ring (eastbound left, westbound through)
  // is critical on the artery (0.3391 > 0.2989), DIInto on the cross street
  // (320 / 1900). Current effective greens: 19.5 + 58.5 - 10 = 68 s on the
  // artery, 52 - 5 = 47 s across.
  MovementSplitTable splits;
  GetCycleLengthForCriticalVCRatio(timing, k.f.s, k.f.p, 1.0, splits);
  const double yInto = 320.0 / 1900, Ywb = yEBL + yWBT, Yeb = yWBL + yEBT;
  const double Gsum = 68 + 47, Ysum = Ywb + yInto;
  const double rCritical = Gsum / Ysum, rEast = Gsum * Ywb / Ysum / Yeb;
  const auto percent = [](double effective) { return (effective + 5) * 100 / 130; };
  EXPECT_NEAR(splits[DILeft][LeftTurn], percent(yWBL * rEast), 1e-3);    // 12.9 % = 16.8 s
  EXPECT_NEAR(splits[DIRight][Through], percent(yEBT * rEast), 1e-3);    // 53.9 % = 70.0 s
  EXPECT_NEAR(splits[DIRight][LeftTurn], percent(yEBL * rCritical), 1e-3);
  EXPECT_NEAR(splits[DILeft][Through], percent(yWBT * rCritical), 1e-3);
  EXPECT_NEAR(splits[DIInto][Through], percent(yInto * rCritical), 1e-3);
  // The throughs, not the lefts, take the green.
  EXPECT_LT(splits[DILeft][LeftTurn], splits[DIRight][Through] / 3);
  EXPECT_LT(splits[DIRight][LeftTurn], splits[DILeft][Through]);
  // Each ring of the artery and the cross street take the cycle.
  EXPECT_NEAR(splits[DILeft][LeftTurn] + splits[DIRight][Through] + splits[DIInto][Through], 100, 1e-3);
  EXPECT_NEAR(splits[DIRight][LeftTurn] + splits[DILeft][Through] + splits[DIInto][Through], 100, 1e-3);
}

}  // namespace

namespace {

// Turn lanes kept apart from the through group load the green that serves
// them. The westbound approach (DILeft) carries 147 veh/h through and a turn
// volume on lanes of its own; the eastbound through runs 380 veh/h on one
// lane (y 0.2), DIInto 760 (y 0.4, critical across). Each turn volume below
// gives a westbound flow ratio above 0.2, so the westbound ring becomes the
// artery's critical one: its through gets y x 90 / (y + 0.4) s of the 90 s
// critical effective green, plus 5 s lost time (percent of 100 s).
TEST(CapacityRatio, TurnLanesServedByTheThroughLoadItsFlowRatio) {
  struct Case {
    const char* shape;
    int thruLanes, leftLanes, rightLanes;
    bool rightShared;
    LaneGroupIndex turn;
    int volumes[2];  // the turn volume, then raised
    double handFlow;  // the turn group's saturation flow worked by hand; 0: as computed
  } cases[] = {
      // Three lanes with a shared right: 147 / 2 < 342 / 1, so one through
      // lane counts as a right-turn lane: 1900 x right-turn factor 0.85
      // (every turn in it, no pedestrians).
      {"a through lane taken over by right turns", 3, 0, 0, true, RghtTrn, {342, 1500}, 1615},
      // Its own right-turn lane: the same 1615 veh/h.
      {"an exclusive right-turn lane", 1, 0, 1, false, RghtTrn, {342, 600}, 1615},
      // A left-turn lane without a left-turn phase turns in the through's
      // green, at the permitted saturation flow.
      {"a left-turn lane without a phase of its own", 1, 1, 0, false, LftTrn, {200, 300}, 0},
      // An approach of turn lanes alone (a T's stem).
      {"turn lanes alone", 0, 0, 1, false, RghtTrn, {342, 600}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    double split[2] = {};
    for (int k = 0; k < 2; ++k) {
      CapacityRatioFixture f;
      f.p.ApproachData[DIRight].LaneGroupData[Thru].Volume = 380;
      auto& ls = f.s.ApproachData[DILeft].LaneGroupData;
      ls[Thru].NumOfLanes = uint8_t(c.thruLanes);
      ls[LftTrn].NumOfLanes = uint8_t(c.leftLanes);
      ls[RghtTrn].NumOfLanes = uint8_t(c.rightLanes);
      ls[RghtTrn].Shared = c.rightShared;
      f.s.ApproachData[DILeft].ApproachWide.PermittedLeftTurn = c.turn == LftTrn;
      auto& lp = f.p.ApproachData[DILeft].LaneGroupData;
      lp[Thru].Volume = c.thruLanes > 0 ? 147 : 0;
      lp[c.turn].Volume = uint16_t(c.volumes[k]);

      LaneGroupValues satFlows;
      GetSatFlows(f.t.LaneGroups, f.s, f.p, DILeft, satFlows, true, false);
      if (c.handFlow > 0) EXPECT_EQ(satFlows[c.turn], c.handFlow);
      ASSERT_GT(satFlows[c.turn], 0);
      const double y = double(c.volumes[k]) / satFlows[c.turn];
      ASSERT_GT(y, 0.2);
      EXPECT_NEAR(GetMovementFlowRatios(f.t, f.s, f.p)[DILeft][Through], y, 1e-9);

      MovementSplitTable splits;
      GetCycleLengthForCriticalVCRatio(f.t, f.s, f.p, 0.9, splits);
      split[k] = splits[DILeft][Through];
      EXPECT_NEAR(split[k], y * 90 / (y + 0.4) + 5, 1e-3) << c.volumes[k];
      EXPECT_NEAR(splits[DIInto][Through], 0.4 * 90 / (y + 0.4) + 5, 1e-3) << c.volumes[k];
    }
    // More turns, more green for the approach that serves them.
    EXPECT_GT(split[1], split[0] + 1);
  }
}

}  // namespace
