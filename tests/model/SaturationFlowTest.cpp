// Lane groups, adjustment factors and saturation flows, with expected values
// worked out by hand from the factor formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/SaturationFlow.h"
#include "tests/model/LaneGroupFixture.h"

namespace {

// Four approaches with one 12 ft through lane of 1900 veh/h each, level, no
// parking, buses or heavy vehicles, outside a business district; no volumes,
// multipliers and peak hour factors of 1, default lane utilization; through
// times SU 2, yellow 3, all red 1, extension 1 (lost time 5 s); splits 50.
struct SaturationFlowFixture {
  TIntersectStaticRecord s;
  TIntersectTimingPlanRecord p;
  LaneGroupTiming t;

  SaturationFlowFixture() {
    SetOneThroughLaneApproaches(s, p, 1);
    for (int d = 0; d < kDirectionCount; ++d) t.MajorSplit[d] = 50;
    t.LocalCycle = 100;
  }
  TLaneGroupStaticRecord& ls(DirectionIndex d, LaneGroupIndex g) { return s.ApproachData[d].LaneGroupData[g]; }
  TLaneGroupTimingPlanRecord& lp(DirectionIndex d, LaneGroupIndex g) { return p.ApproachData[d].LaneGroupData[g]; }
};

const LaneGroupValues kOneThroughLane = {1, 0, 0};

TEST(SaturationFlowFactors, FactorTableWithLimits) {
  SaturationFlowFixture f;
  struct Case {
    const char* what;
    double width, hv, grade;
    double expected;  // product of the three factors
  } cases[] = {
      {"ideal", 12, 0, 0, 1.0},
      {"10 ft lane", 10, 0, 0, 1 - 2.0 / 30},
      {"7 ft lane: below the 8 ft limit", 7, 0, 0, 1.0},
      {"10 % heavy vehicles", 12, 10, 0, 100.0 / 110},
      {"100 % heavy vehicles", 12, 100, 0, 0.5},
      {"heavy vehicles out of range", 12, 101, 0, 1.0},
      {"4 % upgrade", 12, 0, 4, 0.98},
      {"6 % downgrade", 12, 0, -6, 1.03},
      {"grade out of range", 12, 0, 12, 1.0},
  };
  for (const Case& c : cases) {
    f.ls(DIRight, Thru).AverageWidth = float(c.width);
    f.lp(DIRight, Thru).HeavyVehicles = float(c.hv);
    f.ls(DIRight, Thru).Grade = float(c.grade);
    const double product = GetLaneWidthFactor(f.s, DIRight, Thru) * GetHeavyVehicleFactor(f.p, DIRight, Thru) *
                           GetGradeFactor(f.s, DIRight, Thru);
    EXPECT_NEAR(product, c.expected, 1e-6) << c.what;
  }
  EXPECT_EQ(GetAreaTypeFactor(f.s, DIRight, Thru), 1.0);
  f.ls(DIRight, Thru).CentralBusinessDistrict = 1;
  EXPECT_EQ(GetAreaTypeFactor(f.s, DIRight, Thru), 0.9);
}

TEST(SaturationFlowFactors, ParkingBusesAndRightTurnsStopAtTheFloor) {
  SaturationFlowFixture f;
  f.ls(DIRight, Thru).ParkingLane = 1;
  struct Parking {
    double maneuvers;
    double expected;
  } parking[] = {{20, 1 - 0.1 - 18 * 20 / 3600.0}, {180, 0.05 /* 1 - 0.1 - 0.9 = 0 */}, {200, 1.0}};
  for (const Parking& c : parking) {
    f.lp(DIRight, Thru).ParkingManeuvers = float(c.maneuvers);
    EXPECT_NEAR(GetParkingLaneFactor(f.s, f.p, kOneThroughLane, Thru, DIRight), c.expected, 1e-9) << c.maneuvers;
  }
  // No lanes: no effect.
  EXPECT_EQ(GetParkingLaneFactor(f.s, f.p, {0, 0, 0}, Thru, DIRight), 1.0);

  struct Bus {
    int lanes;
    double buses;
    double expected;
  } buses[] = {{1, 100, 1 - 14.4 * 100 / 3600},
               {2, 250, (2 - 1.0) / 2},
               {2, 400, (2 - 1.0) / 2},  // held at 250
               {1, 250, 0.05}};          // 1 - 1 = 0
  for (const Bus& c : buses) {
    f.lp(DIRight, Thru).Buses = float(c.buses);
    EXPECT_NEAR(GetBusBlockageFactor(f.p, {c.lanes, 0, 0}, DIRight, Thru), c.expected, 1e-9)
        << c.lanes << " lanes " << c.buses;
  }

  // All of a two-lane approach's right-turn group turns right into 1700 (capped)
  // pedestrians: 1 - (1700/2100 + 0.15) < 0.05.
  f.lp(DIRight, RghtTrn).ConflictingPeds = 3000;
  EXPECT_EQ(GetRightTurnFactor(f.p, {1, 0, 1}, {100, 0, 100}, RghtTrn, DIRight), 0.05);
  f.lp(DIRight, RghtTrn).ConflictingPeds = 0;
  EXPECT_NEAR(GetRightTurnFactor(f.p, {1, 0, 1}, {100, 0, 100}, RghtTrn, DIRight), 0.85, 1e-12);
}

TEST(SaturationFlowFactors, MergedTurnGroupsBringTheirParking) {
  SaturationFlowFixture f;
  // The right-turn group's lane joined the through group: its parking counts.
  f.ls(DIRight, RghtTrn).ParkingLane = 1;
  f.lp(DIRight, RghtTrn).ParkingManeuvers = 36;
  EXPECT_NEAR(GetParkingLaneFactor(f.s, f.p, {2, 0, 0}, Thru, DIRight), (2 - 0.1 - 18 * 36 / 3600.0) / 2, 1e-12);
  // Through parking is ignored while both turn groups keep lanes.
  f.ls(DIRight, Thru).ParkingLane = 1;
  f.lp(DIRight, Thru).ParkingManeuvers = 36;
  EXPECT_EQ(GetParkingLaneFactor(f.s, f.p, {1, 1, 1}, Thru, DIRight), 1.0);
}

TEST(SaturationFlowFactors, LaneUtilizationDefaultsAndUnusableStoredFactor) {
  SaturationFlowFixture f;
  struct Case {
    LaneGroupIndex g;
    int lanes;
    double expected;
  } cases[] = {{Thru, 1, 1.0},    {Thru, 2, 0.95},   {Thru, 3, 0.91},   {LftTrn, 1, 1.0},
               {LftTrn, 2, 0.97}, {RghtTrn, 1, 1.0}, {RghtTrn, 3, 0.88}};
  for (const Case& c : cases) {
    LaneGroupValues lanes = {0, 0, 0};
    lanes[c.g] = c.lanes;
    EXPECT_EQ(GetLaneUtilizationFactor(f.p, lanes, c.g, DIRight), c.expected) << int(c.g) << "/" << c.lanes;
  }
  f.lp(DIRight, Thru).DefaultLaneUtilization = 0;
  f.lp(DIRight, Thru).LaneUtilizationFactor = 0.9f;
  EXPECT_NEAR(GetLaneUtilizationFactor(f.p, {2, 0, 0}, Thru, DIRight), 0.9, 1e-7);
  // A stored 0, negative or NaN factor is a divisor elsewhere: the default
  // stands in for it.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    f.lp(DIRight, Thru).LaneUtilizationFactor = bad;
    EXPECT_EQ(GetLaneUtilizationFactor(f.p, {2, 0, 0}, Thru, DIRight), 0.95) << bad;
  }
  for (float bad : {0.0f, -0.5f, std::numeric_limits<float>::infinity()}) {
    f.lp(DIRight, LftTrn).PeakHourFactor = bad;
    EXPECT_EQ(PeakHourFactorOf(f.p, DIRight, LftTrn), 1.0) << bad;
  }
}

TEST(SaturationFlowFactors, ThroughCarEquivalents) {
  EXPECT_NEAR(GetThruCarEquivalents(false, 900), 3.4, 1e-12);  // 3.1 + (3.7 - 3.1) / 2
  EXPECT_NEAR(GetThruCarEquivalents(true, 900), 3.05, 1e-12);  // 2.8 + (3.3 - 2.8) / 2
  EXPECT_NEAR(GetThruCarEquivalents(false, 1), 1.4, 1e-12);
  EXPECT_NEAR(GetThruCarEquivalents(false, 1000), 3.7, 1e-12);
  EXPECT_NEAR(GetThruCarEquivalents(true, 300), 1.75, 1e-12);  // 1.6 + 0.3 / 2

  const double v = 1100;
  const double row0 = (1 - std::exp(-v * 4.5 / 3600)) * 1900 / (v * std::exp(-4.5 * v / 3600));
  const double row1 = (1 - std::exp(-v * 2.5 / 3600)) * 1900 / (v * std::exp(-4.5 * v / 3600)) - 1;
  EXPECT_NEAR(GetThruCarEquivalents(false, v), row0, 1e-9);
  EXPECT_NEAR(GetThruCarEquivalents(true, v), row1, 1e-9);
  // The two branches do not meet at 1000 (about 4.7 from the formula).
  EXPECT_GT(GetThruCarEquivalents(false, 1000.001), 4.5);

  // Far beyond any real volume the exponential stays finite.
  for (double huge : {1.0e5, 1.0e6, 1.0e300}) {
    const double e = GetThruCarEquivalents(false, huge);
    EXPECT_TRUE(std::isfinite(e)) << huge;
    EXPECT_LE(e, kMaxThruCarEquivalents);
  }
}

TEST(SaturationFlowLaneGroups, SharedLanes) {
  struct Case {
    const char* what;
    int thruLanes, leftLanes, rightLanes;
    bool leftShared, rightShared;
    int thruVol, leftVol, rightVol;
    LaneGroupValues lanes, volumes;
  } cases[] = {
      // 600 / (1 + 1 - 1) > 100 / 2: the right lane carries through traffic.
      {"few right turns", 1, 0, 1, false, true, 600, 0, 100, {2, 0, 0}, {700, 0, 0}},
      // 600 / (2 + 1 - 1) = 300 < 1300 / 2: a through lane works as a right-turn lane.
      {"heavy right turns", 2, 0, 1, false, true, 600, 0, 1300, {1, 0, 2}, {600, 0, 1300}},
      {"shared left joins through", 1, 1, 0, true, false, 500, 80, 0, {2, 0, 0}, {580, 0, 0}},
      {"shared left joins right without through lanes", 0, 2, 1, true, false, 0, 80, 50, {0, 0, 3}, {0, 0, 130}},
      {"turn volume without lanes goes to through", 1, 0, 0, false, false, 500, 30, 70, {1, 0, 0}, {600, 0, 0}},
      // No through lane to hand over: the lanes stay as they are.
      {"no through lane to count as right-turn lane", 0, 0, 2, false, true, 0, 0, 500, {0, 0, 2}, {0, 0, 500}},
  };
  for (const Case& c : cases) {
    SaturationFlowFixture f;
    f.ls(DIInto, Thru).NumOfLanes = uint16_t(c.thruLanes);
    f.ls(DIInto, LftTrn).NumOfLanes = uint16_t(c.leftLanes);
    f.ls(DIInto, RghtTrn).NumOfLanes = uint16_t(c.rightLanes);
    f.ls(DIInto, LftTrn).Shared = c.leftShared;
    f.ls(DIInto, RghtTrn).Shared = c.rightShared;
    f.lp(DIInto, Thru).Volume = uint16_t(c.thruVol);
    f.lp(DIInto, LftTrn).Volume = uint16_t(c.leftVol);
    f.lp(DIInto, RghtTrn).Volume = uint16_t(c.rightVol);
    LaneGroupValues volumes, lanes;
    GetLanesInGroups(f.s, f.p, DIInto, volumes, lanes);
    EXPECT_EQ(lanes, c.lanes) << c.what;
    EXPECT_EQ(volumes, c.volumes) << c.what;
  }
}

TEST(SaturationFlowLaneGroups, VolumesRoundHalfToEvenAndSurviveDamagedMultipliers) {
  SaturationFlowFixture f;
  f.lp(DIRight, Thru).Volume = 5;
  f.lp(DIRight, Thru).VolumeMultiplier = 0.5f;  // 2.5 -> 2
  LaneGroupValues volumes, lanes;
  GetLanesInGroups(f.s, f.p, DIRight, volumes, lanes);
  EXPECT_EQ(volumes[Thru], 2);
  f.lp(DIRight, Thru).VolumeMultiplier = std::numeric_limits<float>::quiet_NaN();
  GetLanesInGroups(f.s, f.p, DIRight, volumes, lanes);
  EXPECT_EQ(volumes[Thru], 0);
}

TEST(SaturationFlows, IdealLaneAndNotServedThrough) {
  SaturationFlowFixture f;
  LaneGroupValues sat;
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, false, false);
  EXPECT_EQ(sat, (LaneGroupValues{1900, 0, 0}));
  f.t.Designation[DIRight][Through] = 1;
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, false, false);
  EXPECT_EQ(sat, (LaneGroupValues{0, 0, 0}));
}

TEST(SaturationFlows, RightTurnsInASingleLaneMoveOutOfThroughUnlessKept) {
  SaturationFlowFixture f;
  f.lp(DIRight, Thru).Volume = 500;
  f.lp(DIRight, RghtTrn).Volume = 100;
  // One lane carries 600: P = 100 / 600; factor 0.9 - P x 0.135 = 0.8775.
  const int thru = 1667;  // round(1900 x 0.8775 = 1667.25)
  LaneGroupValues sat;
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, true, false);
  EXPECT_EQ(sat, (LaneGroupValues{thru, 0, 0}));
  // h = round(100 x 1667 / 600 = 277.83) = 278 moves to the right-turn group.
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, false, false);
  EXPECT_EQ(sat, (LaneGroupValues{thru - 278, 0, 278}));
}

// An exclusive, permitted-only left-turn lane facing one opposing through lane
// (the exclusive-lane form of the permitted model).
struct PermittedLeftFixture : SaturationFlowFixture {
  PermittedLeftFixture() {
    ls(DIRight, LftTrn).NumOfLanes = 1;
    s.ApproachData[DIRight].ApproachWide.PermittedLeftTurn = 1;
    lp(DIRight, Thru).Volume = 500;
    lp(DIRight, LftTrn).Volume = 100;
    lp(DIOutof, Thru).Volume = 0;
    lp(DILeft, Thru).Volume = 600;
  }
};

double handPermittedExclusiveFactor() {
  const double C = 100, tL = 2 + 3 + 1 - 1;
  const double vo = 600;                          // one opposing lane: utilization 1
  const double volc = vo * C / 3600;              // 16.667 per cycle
  const double g = 50 * C / 100 - tL;             // 45
  const double go = 50 * C / 100 - tL;            // 45
  const double qro = 1 - 1.2 * go / C;            // 0.46
  const double r = (1 - qro) * volc / go;         // 0.2
  const double gq = volc * qro / (0.5 - r) - tL;  // 20.556
  const double gu = g - gq;                       // gf = 0
  const double EL1 = 2.3;                         // exclusive row at 600
  return (gu / ((EL1 - 1) * 1 + 1) + 0) / g;      // PL = 1
}

TEST(SaturationFlows, PermittedLeftTurnInAnExclusiveLane) {
  PermittedLeftFixture f;
  LaneGroupValues lanes, volumes, oppLanes, oppVolumes;
  GetLanesInGroups(f.s, f.p, DIRight, volumes, lanes);
  GetLanesInGroups(f.s, f.p, DILeft, oppVolumes, oppLanes);
  bool deFacto = false;
  const double fl =
      GetLeftTurnFactor(f.t, f.s, f.p, DIRight, LftTrn, lanes, volumes, oppLanes, oppVolumes, false, deFacto);
  EXPECT_NEAR(fl, handPermittedExclusiveFactor(), 1e-9);
  EXPECT_FALSE(deFacto);

  LaneGroupValues sat;
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, true, false);
  EXPECT_EQ(sat[LftTrn], std::lround(1900 * handPermittedExclusiveFactor()));
  EXPECT_EQ(sat[Thru], 1900);

  // Treated as protected: 0.95 for the exclusive lane.
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, true, true);
  EXPECT_EQ(sat[LftTrn], 1805);
}

TEST(SaturationFlows, ZeroPeakHourAndUtilizationFactorsDoNotDivide) {
  PermittedLeftFixture ref;
  LaneGroupValues expected;
  GetSatFlows(ref.t, ref.s, ref.p, DIRight, expected, false, false);

  PermittedLeftFixture f;
  f.lp(DIRight, LftTrn).PeakHourFactor = 0;
  f.lp(DILeft, Thru).PeakHourFactor = 0;
  f.lp(DILeft, Thru).DefaultLaneUtilization = 0;
  f.lp(DILeft, Thru).LaneUtilizationFactor = 0;
  LaneGroupValues sat;
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, false, false);
  EXPECT_EQ(sat, expected);

  // The same for a shared lane under protected-plus-permitted phasing, whose
  // formula divides by the opposing utilization factor directly.
  f.s.ApproachData[DIRight].LaneGroupData[LftTrn].NumOfLanes = 0;
  f.s.ApproachData[DIRight].LaneGroupData[LftTrn].Shared = 1;
  f.p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lead;
  LaneGroupValues lanes, volumes, oppLanes, oppVolumes;
  GetLanesInGroups(f.s, f.p, DIRight, volumes, lanes);
  GetLanesInGroups(f.s, f.p, DILeft, oppVolumes, oppLanes);
  bool deFacto = false;
  const double fl =
      GetLeftTurnFactor(f.t, f.s, f.p, DIRight, Thru, lanes, volumes, oppLanes, oppVolumes, false, deFacto);
  // vo = 600 (utilization counts as 1): (1400 - 600) / (800 + (235 + 261) x 100 / 600)
  EXPECT_NEAR(fl, 800.0 / (800.0 + 496.0 * 100 / 600), 1e-9);
}

TEST(SaturationFlows, DeFactoLeftLaneRerunsWithALeftTurnLane) {
  SaturationFlowFixture f;
  // Two through lanes shared by heavy permitted left turns (half the flow)
  // against two opposing lanes.
  f.ls(DIRight, Thru).NumOfLanes = 2;
  f.ls(DIRight, LftTrn).Shared = 1;
  f.s.ApproachData[DIRight].ApproachWide.PermittedLeftTurn = 1;
  f.lp(DIRight, Thru).Volume = 400;
  f.lp(DIRight, LftTrn).Volume = 400;
  f.ls(DILeft, Thru).NumOfLanes = 2;
  f.lp(DILeft, Thru).Volume = 600;

  LaneGroupValues sat;
  GetSatFlows(f.t, f.s, f.p, DIRight, sat, true, false);
  // After the rerun the through group keeps one plain lane (utilization 1, no
  // turns in it) and the left turns have a lane of their own.
  EXPECT_EQ(sat[Thru], 1900);
  EXPECT_GT(sat[LftTrn], 0);
  EXPECT_LT(sat[LftTrn], 1900);
  EXPECT_EQ(sat[RghtTrn], 0);
}

}  // namespace
