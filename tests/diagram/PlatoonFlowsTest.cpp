// The platoon flow model: periods, green intervals, queues and departures,
// dispersion, turning-flow service, density classes and the queue walk, with
// expected values worked out by hand in the comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include <QApplication>
#include <QPainter>
#include <QPicture>
#include <QScrollArea>
#include <QScrollBar>

#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/PlatoonFlows.h"
#include "diagram/Scales.h"
#include "diagram/windows/DiagramForm.h"
#include "model/NetworkRepairs.h"
#include "platform/DateTime.h"
#include "tests/diagram/DiagramFixture.h"
#include "tests/model/LaneGroupFixture.h"
#include "tests/tools/PlatoonArtery.h"

namespace {

// One intersection with a single 12 ft through lane of 1900 veh/h on every
// approach (so the through saturation flow is exactly 1900), no turning lanes
// or left-turn phases, through splits of 50 % everywhere, offset 0 at the
// start of the first through movement; every movement: start-up lost time 2 s,
// yellow 3 s, all red 1 s, green extension 2 s (clearance 2 s).
struct FlowFixture {
  ArterialRecord art;
  TIntersectStaticRecord st;
  TIntersectTimingPlanRecord plan;

  FlowFixture() {
    art.ArterialWide.OneWayForbiddenDirection = DIInto;
    art.ArterialWide.FeetPerVehicle = 25;
    art.ArterialWide.DispersionFactor = 0.35f;
    art.ArterialWide.DispersionTime = 999;
    plan.IntersectionWide.OneWayDeniedDirection = DIInto;
    plan.IntersectionWide.AdjustedCycle = Full;
    plan.IntersectionWide.OffsetReference = BeginThrough;
    SetOneThroughLaneApproaches(st, plan, 2);
    for (int d = 0; d < kDirectionCount; ++d) plan.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] = 30;
  }
  // A 60 s network cycle: 60 steps of one second each.
  FlowIntersection x(double cycle = 60) const { return MakeFlowIntersection(art, st, plan, cycle, 0, false); }
};

std::vector<int> servedSteps(const FlowArray& f, int period) {
  std::vector<int> s;
  for (int i = 1; i <= period; ++i)
    if (f.Service[size_t(i - 1)] > 0) s.push_back(i);
  return s;
}

std::vector<int> stepRange(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

int64_t sumOf(const FlowSteps& s, int period) { return std::accumulate(s.begin(), s.begin() + period, int64_t(0)); }

TEST(PlatoonFlowModel, PeriodGrowsToTheLeastCommonMultipleUpTo720Steps) {
  // m = round(local x 60 / network cycle); a 40 s local cycle in a 60 s
  // network cycle has 40 steps.
  EXPECT_EQ(LocalStepCount(40, 60), 40);
  EXPECT_EQ(LocalStepCount(90, 90), 60);
  EXPECT_EQ(LocalStepCount(0.1, 60), 1);      // would round to 0 steps
  EXPECT_EQ(LocalStepCount(1.0e6, 60), 720);  // more than twelve cycles
  EXPECT_EQ(LocalStepCount(60, 0), 60);       // no network cycle
  EXPECT_EQ(LocalStepCount(NAN, 60), 60);

  struct Case {
    int period, m, expected;
  } cases[] = {
      {60, 40, 120},   // two thirds of the cycle
      {60, 30, 60},    // half: divides the period
      {120, 45, 360},  // lcm(120, 45)
      {360, 48, 720},  // lcm(360, 48)
      {720, 35, 720},  // lcm 5040: held at the cap
      {60, 7, 420},   {420, 11, 720},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedFlowPeriod(c.period, c.m), c.expected) << c.period << " " << c.m;

  FlowSteps s{};
  for (int i = 0; i < 40; ++i) s[size_t(i)] = i + 1;
  RepeatFlowSteps(s, 40, 120);
  EXPECT_EQ(s[40], 1);
  EXPECT_EQ(s[79], 40);
  EXPECT_EQ(s[119], 40);
}

TEST(PlatoonFlowModel, GreenIntervalFirstStepAndCountWithWrapAround) {
  // m = 60, local cycle 60 s, lost time 2 s (3.333 %), clearance 2 s, split 50:
  // start 0 -> 3.333 %: first = round(2) + 1 = 3; end = (0.5333 - 0.0333) x 60 = 30;
  // count = 30 - 3 = 27, steps 3..30.
  struct Case {
    double start;
    int first, count;
  } cases[] = {
      {0, 3, 27},
      {50, 33, 27},  // 53.33 % -> round(32) + 1; end 60
      {75, 48, 27},  // 78.33 % -> 48; end 75: wraps to steps 48..60, 1..15
      {98, 2, 27},   // 101.33 % brought to 1.33 %: round(0.8) + 1
  };
  for (const Case& c : cases) {
    const GreenInterval iv = GreenIntervalSteps(60, c.start, 2, 50, 2, 60);
    EXPECT_FALSE(iv.Empty);
    EXPECT_EQ(iv.First, c.first) << c.start;
    EXPECT_EQ(iv.Count, c.count) << c.start;
  }
  EXPECT_TRUE(GreenIntervalSteps(60, 0, 2, 0, 2, 60).Empty);  // no split
  EXPECT_TRUE(GreenIntervalSteps(60, 0, 2, 50, 2, 0).Empty);  // no local cycle
  EXPECT_TRUE(GreenIntervalSteps(60, NAN, 2, 50, 2, 60).Empty);
  // A clearance longer than the split leaves one step, never a negative count.
  EXPECT_EQ(GreenIntervalSteps(60, 0, 0, 2, 10, 60).Count, 0);

  FlowFixture f;
  FlowArray flow;
  GetGoFlow(f.x(), DIRight, flow, 60, false, Thru);
  EXPECT_EQ(servedSteps(flow, 60), stepRange(3, 30));
  EXPECT_EQ(flow.Service[2], 1900);

  f.plan.IntersectionWide.Offset = 75;
  GetGoFlow(f.x(), DIRight, flow, 60, false, Thru);
  std::vector<int> wrapped = stepRange(1, 15);
  for (int i = 48; i <= 60; ++i) wrapped.push_back(i);
  EXPECT_EQ(servedSteps(flow, 60), wrapped);

  // A period of two cycles repeats the first local cycle.
  f.plan.IntersectionWide.Offset = 0;
  GetGoFlow(f.x(), DIRight, flow, 120, false, Thru);
  EXPECT_EQ(flow.Service[62], 1900);  // step 63 = step 3
  EXPECT_EQ(flow.Service[61], 0);     // step 62 = step 2 (red)
}

TEST(PlatoonFlowModel, TwoIntersectionsQueueFormsInRedAndClearsAtSaturationFlow) {
  // Intersection 1 is green all cycle (through split 100): its 600 veh/h pass
  // unchanged, and a steady flow stays steady over the link.
  FlowFixture up;
  up.plan.ApproachData[DIRight].MovementData[Through].Split = 100;
  up.plan.ApproachData[DIRight].LaneGroupData[Thru].Volume = 600;
  FlowArray main;
  std::fill_n(main.Arrivals.begin(), 60, AdjustedVolume(up.plan, DIRight, Thru));
  GetGoFlow(up.x(), DIRight, main, 60, false, Thru);
  EXPECT_EQ(servedSteps(main, 60).size(), 60u);
  GetOutFlow(main, 60);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(main.Departures[size_t(i)], 600);

  DispersionParameters disp{30, 60, 0.35, 999};
  FlowArray down;
  DisperseFlow(main.Departures, down.Arrivals, 60, 1500, disp);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(down.Arrivals[size_t(i)], 600);

  // Intersection 2 serves 1900 veh/h at steps 3..30 (see above); red is steps
  // 31..60, 1, 2 (32 steps). The only first red step is 31. From there 32 red
  // steps hold 32 x 600 = 19200; each green step takes 1900 - 600 = 1300 off:
  // 1000 left after 14 green steps (3..16), none after step 17. The running
  // arrivals reach 46 x 600 = 27600 before the reset.
  FlowFixture f;
  GetGoFlow(f.x(), DIRight, down, 60, false, Thru);
  int64_t residual = -1, maxQueue = -1;
  EXPECT_EQ(ZeroQueueTimeStep(down, 60, residual, maxQueue), 31);
  EXPECT_EQ(residual, 0);
  EXPECT_EQ(maxQueue, 27600);

  EXPECT_EQ(GetOutFlow(down, 60), 31);
  for (int step = 1; step <= 60; ++step) {
    int expected = 600;  // 18..30: arrivals pass
    if (step >= 31 || step <= 2)
      expected = 0;  // red
    else if (step <= 16)
      expected = 1900;  // the queue discharges
    else if (step == 17)
      expected = 600 + 1000;  // the last 1000 of it
    EXPECT_EQ(down.Departures[size_t(step - 1)], expected) << "step " << step;
  }
  EXPECT_EQ(sumOf(down.Departures, 60), 60 * 600);

  // The queue walk (no back-of-queue correction, one foot per unit): the back
  // grows 600 per red step, the front 1900 per green step from step 3; it
  // stands at the 14th green step (back 27600, front 26600) and clears at the
  // 15th (walk index 32 + 14 = 46).
  QueueWalkInput in;
  in.Arrivals = &down.Arrivals;
  in.Service = &down.Service;
  in.Period = 60;
  in.StartStep = 31;
  in.QueueFeetPerUnit = 1;
  const QueueWalk walk = WalkQueue(in);
  ASSERT_EQ(walk.States.size(), 60u);
  EXPECT_EQ(walk.States[0].Step, 31);
  EXPECT_TRUE(walk.States[0].Standing);
  EXPECT_DOUBLE_EQ(walk.States[0].BackFt, 600);
  EXPECT_DOUBLE_EQ(walk.States[31].BackFt, 19200);  // step 2, end of red
  EXPECT_DOUBLE_EQ(walk.States[31].FrontFt, 0);
  EXPECT_DOUBLE_EQ(walk.States[45].BackFt, 27600);  // step 16
  EXPECT_DOUBLE_EQ(walk.States[45].FrontFt, 26600);
  EXPECT_FALSE(walk.States[46].Standing);  // step 17
  ASSERT_EQ(walk.Discharges.size(), 1u);
  EXPECT_EQ(walk.Discharges[0].StartIndex, 32);
  EXPECT_EQ(walk.Discharges[0].ClearIndex, 46);
  EXPECT_DOUBLE_EQ(walk.Discharges[0].FarthestBackFt, 27600);
}

TEST(PlatoonFlowModel, QueueCountedAtTheMovingBack) {
  // r / (1 - r t), rounded; the divisor never falls below 0.1.
  const double t25ft5mph = (25.0 / 5280.0) / (1 * 5.0);  // r t = 1.89 at 2000 veh/h
  struct Case {
    int32_t rate;
    double t;
    int32_t expected;
  } cases[] = {
      {600, 1.0 / 2400, 800},    // 600 / 0.75
      {1900, 1.0 / 2400, 9120},  // 1900 / 0.208333
      {2000, t25ft5mph, 20000},  // would be negative: held at 2000 / 0.1
      {600, 0, 600},             // no correction
      {600, INFINITY, 600},      // no usable speed
  };
  for (const Case& c : cases) EXPECT_EQ(QueueCountedRate(c.rate, c.t), c.expected) << c.rate << " " << c.t;

  // The fixture's queue with t = 1/2400: 32 red steps of 800 = 25600; each
  // green step adds 800 to A and 9120 to S; S < A after 3 green steps
  // (27360 < 28000), S >= A after 4 (36480 >= 28800).
  FlowFixture f;
  FlowArray down;
  std::fill_n(down.Arrivals.begin(), 60, 600);
  GetGoFlow(f.x(), DIRight, down, 60, false, Thru);
  QueueWalkInput in;
  in.Arrivals = &down.Arrivals;
  in.Service = &down.Service;
  in.Period = 60;
  in.StartStep = 31;
  in.VehicleTime = 1.0 / 2400;
  in.QueueFeetPerUnit = 0.5;
  const QueueWalk walk = WalkQueue(in);
  ASSERT_EQ(walk.Discharges.size(), 1u);
  EXPECT_EQ(walk.Discharges[0].StartIndex, 32);
  EXPECT_EQ(walk.Discharges[0].ClearIndex, 35);
  EXPECT_DOUBLE_EQ(walk.Discharges[0].FarthestBackFt, 28000 * 0.5);
  EXPECT_DOUBLE_EQ(walk.States[34].FrontFt, 27360 * 0.5);
}

TEST(PlatoonFlowModel, DispersionOverALongLinkSpreadsThePlatoonAndKeepsItsVolume) {
  // A platoon of 1800 veh/h for 20 of 60 steps; 2000 ft at 30 mph in a 60 s
  // cycle: b = 2000 x 0.8 x 0.6818 x 60 / (60 x 30) = 36.36 steps,
  // F = 1 / (1 + 0.35 b) = 0.0728.
  FlowSteps in{};
  for (int i = 0; i < 20; ++i) in[size_t(i)] = 1800;
  DispersionParameters p{30, 60, 0.35, 999};
  EXPECT_NEAR(DispersionTravelSteps(p, 2000), 36.3636, 1e-3);
  FlowSteps out{};
  DisperseFlow(in, out, 60, 2000, p);
  const int64_t total = sumOf(out, 60);
  EXPECT_NEAR(double(total), 36000.0, 60.0);  // within a rounding per step
  const int peak = *std::max_element(out.begin(), out.begin() + 60);
  EXPECT_LT(peak, 1800);
  EXPECT_GT(peak, 0);
  EXPECT_GT(std::count_if(out.begin(), out.begin() + 60, [](int32_t v) { return v > 0; }), 20);
  for (int i = 0; i < 60; ++i) EXPECT_GE(out[size_t(i)], 0);

  // Distance 0: unchanged.
  FlowSteps same{};
  DisperseFlow(in, same, 60, 0, p);
  EXPECT_EQ(same, in);

  // Beyond the dispersion distance (1000 ft: 22.73 s at 30 mph) the platoon
  // is dispersed over 1000 ft and then only shifted by round(b(2000 ft)) = 36.
  DispersionParameters limited{30, 60, 0.35, 1000.0 / (30 * 5280.0 / 3600.0)};
  FlowSteps near{}, far{};
  DisperseFlow(in, near, 60, 1000, limited);
  DisperseFlow(in, far, 60, 3000, limited);
  for (int step = 1; step <= 60; ++step)
    EXPECT_EQ(far[size_t(WrapStep(step + 36, 60) - 1)], near[size_t(step - 1)]) << step;

  // No speed or no cycle: passed through unchanged.
  FlowSteps copy{};
  DisperseFlow(in, copy, 60, 2000, DispersionParameters{0, 60, 0.35, 999});
  EXPECT_EQ(copy, in);
  DisperseFlow(in, copy, 60, 2000, DispersionParameters{30, 0, 0.35, 999});
  EXPECT_EQ(copy, in);

  // One flow dispersed over many distances in turn, within the dispersion
  // distance and beyond it, gives what each distance alone gives.
  for (const DispersionParameters& q : {p, limited, DispersionParameters{0, 60, 0.35, 999}}) {
    const FlowDisperser many(in, 60, q);
    for (double distance : {3000.0, 200.0, 1000.0, 1000.01, 2500.0, 0.0, 999.0, 5000.0}) {
      FlowSteps fromMany{}, alone{};
      many.Disperse(distance, fromMany);
      DisperseFlow(in, alone, 60, distance, q);
      EXPECT_EQ(fromMany, alone) << distance;
    }
  }
}

TEST(PlatoonFlowModel, ZeroQueueStepCandidatesTiesAndResidual) {
  FlowArray f;
  int64_t residual = -1, mx = -1;
  // No service anywhere: no first red step.
  std::fill_n(f.Arrivals.begin(), 4, 100);
  EXPECT_EQ(ZeroQueueTimeStep(f, 4, residual, mx), 1);
  EXPECT_EQ(residual, 0);
  EXPECT_EQ(mx, 0);

  // Service 100, 0, 100, 0 against 100 each step: candidates 2 and 4 both
  // leave 200 (over-saturated); the first wins; its arrivals run to 400.
  f.Service = {};
  f.Service[0] = f.Service[2] = 100;
  EXPECT_EQ(ZeroQueueTimeStep(f, 4, residual, mx), 2);
  EXPECT_EQ(residual, 200);
  EXPECT_EQ(mx, 400);
  // The residual is carried into the departures: from step 2 with q = 200,
  // the green steps pass only their own arrivals.
  EXPECT_EQ(GetOutFlow(f, 4), 2);
  EXPECT_EQ(f.Departures[0], 100);
  EXPECT_EQ(f.Departures[1], 0);

  // Six steps, service 200 at steps 1 and 3; arrivals 0,100,0,100,100,100.
  // From 2: 100, 0 (reset at 3), 100, 200, 300, 100 -> leaves 100.
  // From 4: 100, 200, 300, 100, 200, 0 -> leaves 0 and is taken; running
  // arrivals 100, 200, 300, 300, 400 before the reset.
  FlowArray g;
  g.Service[0] = g.Service[2] = 200;
  const int32_t arrivals[6] = {0, 100, 0, 100, 100, 100};
  std::copy(arrivals, arrivals + 6, g.Arrivals.begin());
  EXPECT_EQ(ZeroQueueTimeStep(g, 6, residual, mx), 4);
  EXPECT_EQ(residual, 0);
  EXPECT_EQ(mx, 400);
}

TEST(PlatoonFlowModel, ZeroVolumeApproachAndDegenerateTimings) {
  FlowFixture f;
  FlowArray flow;  // no arrivals
  GetGoFlow(f.x(), DIRight, flow, 60, false, Thru);
  int64_t residual = -1, mx = -1;
  EXPECT_EQ(ZeroQueueTimeStep(flow, 60, residual, mx), 31);
  EXPECT_EQ(residual, 0);
  EXPECT_EQ(mx, 0);
  GetOutFlow(flow, 60);
  EXPECT_EQ(sumOf(flow.Departures, 60), 0);
  EXPECT_FALSE(ScaleToApproachVolume(flow, 60, 600));
  QueueWalkInput in;
  in.Arrivals = &flow.Arrivals;
  in.Service = &flow.Service;
  in.Period = 60;
  in.StartStep = 31;
  in.QueueFeetPerUnit = 1;
  const QueueWalk walk = WalkQueue(in);
  EXPECT_TRUE(walk.Discharges.empty());
  EXPECT_TRUE(std::none_of(walk.States.begin(), walk.States.end(), [](const QueueState& s) { return s.Standing; }));

  // A network cycle of 0: the intersection still has a cycle of at least 1 s
  // and 60 steps, and everything stays finite.
  const FlowIntersection z = f.x(0);
  EXPECT_EQ(z.Steps, 60);
  EXPECT_GE(z.LocalCycle, 1.0);
  EXPECT_TRUE(std::isfinite(z.StartOffsetPercent));
  std::fill_n(flow.Arrivals.begin(), 60, 600);
  GetGoFlow(z, DIRight, flow, 60, false, Thru);
  GetOutFlow(flow, 60);
  for (int i = 0; i < 60; ++i) EXPECT_GE(flow.Departures[size_t(i)], 0);

  // No lanes: no saturation flow, no service, no first red step.
  f.st.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes = 0;
  FlowArray none;
  GetGoFlow(f.x(), DIRight, none, 60, false, Thru);
  EXPECT_TRUE(servedSteps(none, 60).empty());
  EXPECT_EQ(ZeroQueueTimeStep(none, 60, residual, mx), 1);

  // A direction that is not served gets no service.
  FlowFixture oneWay;
  oneWay.art.ArterialWide.OneWayForbiddenDirection = DIRight;
  GetGoFlow(oneWay.x(), DIRight, none, 60, false, Thru);
  EXPECT_TRUE(servedSteps(none, 60).empty());
}

TEST(PlatoonFlowModel, AlwaysGreenPassesTheFlowThrough) {
  FlowFixture f;
  f.plan.ApproachData[DIRight].MovementData[Through].Split = 99.95f;
  FlowArray flow;
  for (int i = 0; i < 60; ++i) flow.Arrivals[size_t(i)] = (i * 137) % 1900;
  GetGoFlow(f.x(), DIRight, flow, 60, false, Thru);
  EXPECT_EQ(servedSteps(flow, 60).size(), 60u);
  int64_t residual = -1, mx = -1;
  EXPECT_EQ(ZeroQueueTimeStep(flow, 60, residual, mx), 1);
  GetOutFlow(flow, 60);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(flow.Departures[size_t(i)], flow.Arrivals[size_t(i)]);
}

TEST(PlatoonFlowModel, PermittedLeftAndRightTurnOnRedService) {
  double a = 0, c = 0;
  struct Coeff {
    int lanes;
    double speed, a, c;
  } coeffs[] = {{1, 45, 0.71, -0.0244}, {2, 35, 1.22, -0.00066}, {2, 40, 0.83, -0.0101}, {3, 55, 0.83, -0.0101}};
  for (const Coeff& k : coeffs) {
    PermittedLeftCoefficients(k.lanes, k.speed, a, c);
    EXPECT_EQ(a, k.a);
    EXPECT_EQ(c, k.c);
  }
  // min(sL, round(exp(c v^a) sL)) with sL = 1805; v = 0 counts v^a as 0.
  struct Permitted {
    int32_t v;
    double a, c;
    int32_t expected;
  } permitted[] = {
      {0, 0.71, -0.0244, 1805},   {600, 0.71, -0.0244, 183},  // 600^0.71 = 93.87, exp(-2.290) = 0.10124
      {200, 0.71, -0.0244, 632},                              // 200^0.71 = 43.03, exp(-1.050) = 0.3500
      {600, 1.22, -0.00066, 358},                             // 600^1.22 = 2461, exp(-1.624) = 0.1984
      {600, 0.83, -0.0101, 234},                              // 600^0.83 = 202.1, exp(-2.041) = 0.1297
  };
  for (const Permitted& p : permitted)
    EXPECT_EQ(PermittedLeftService(1805, p.v, p.a, p.c), p.expected) << p.v << " " << p.a;

  // sR - round(0.22 x (opposing left + main departures)), within 0..sR.
  EXPECT_EQ(RightTurnOnRedService(1700, 300, 1200), 1370);
  EXPECT_EQ(RightTurnOnRedService(1700, 0, 0), 1700);
  EXPECT_EQ(RightTurnOnRedService(1700, 5000, 5000), 0);

  // Interval with the model: each step's service follows the opposing flow.
  FlowSteps opposing{};
  opposing[2] = 600;
  FlowSteps service{};
  PermittedLeftModel model{&opposing, 0.71, -0.0244};
  GreenInterval iv;
  iv.Empty = false;
  iv.First = 2;
  iv.Count = 2;  // steps 2, 3, 4
  AddGoFlow(service, 60, iv, 1805, &model);
  EXPECT_EQ(service[0], 0);
  EXPECT_EQ(service[1], 1805);
  EXPECT_EQ(service[2], 183);
  EXPECT_EQ(service[3], 1805);
  EXPECT_EQ(service[4], 0);
}

TEST(PlatoonFlowModel, RightTurnOnRedServesAllCycleMinusConflicts) {
  // Approach DIRight with a right-turn lane (turn on red) of 100 veh/h; the
  // opposite approach has no left-turn traffic, the main departures are 1000
  // at every step: sR - round(0.22 x 1000) = sR - 220 everywhere.
  FlowFixture f;
  f.st.ApproachData[DIRight].LaneGroupData[RghtTrn].NumOfLanes = 1;
  f.st.ApproachData[DIRight].ApproachWide.RightTurnOnRed = 1;
  f.plan.ApproachData[DIRight].LaneGroupData[RghtTrn].Volume = 100;
  FlowSteps main{};
  std::fill_n(main.begin(), 60, 1000);
  LaneGroupValues sat{};
  GetSatFlows(f.x().Timing, f.st, f.plan, DIRight, sat, false, true);
  ASSERT_GT(sat[RghtTrn], 220);
  FlowArray flow;
  GetGoFlow(f.x(), DIRight, flow, 60, false, RghtTrn, &main);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(flow.Service[size_t(i)], sat[RghtTrn] - 220) << i;
  // Without turn on red the right turn follows the through interval.
  f.st.ApproachData[DIRight].ApproachWide.RightTurnOnRed = 0;
  GetGoFlow(f.x(), DIRight, flow, 60, false, RghtTrn, &main);
  EXPECT_EQ(servedSteps(flow, 60), stepRange(3, 30));
}

TEST(PlatoonFlowModel, FeedingApproachesAndJoinedDirections) {
  struct Case {
    DirectionIndex d;
    bool lhd;
    DirectionIndex left, right;
  } cases[] = {
      {DIRight, false, DIOutof, DIInto}, {DILeft, false, DIInto, DIOutof}, {DIInto, false, DIRight, DILeft},
      {DIOutof, false, DILeft, DIRight}, {DIRight, true, DIInto, DIOutof}, {DILeft, true, DIOutof, DIInto},
  };
  for (const Case& c : cases) {
    DirectionIndex l, r;
    FeedingApproaches(c.d, c.lhd, l, r);
    EXPECT_EQ(l, c.left) << int(c.d) << c.lhd;
    EXPECT_EQ(r, c.right) << int(c.d) << c.lhd;
    // The turns of the feeding approaches join d again.
    EXPECT_EQ(JoinedDirection(l, LftTrn, c.lhd), c.d);
    EXPECT_EQ(JoinedDirection(r, RghtTrn, c.lhd), c.d);
  }
  EXPECT_EQ(JoinedDirection(DIInto, Thru, false), DIInto);
}

TEST(PlatoonFlowModel, DensityClassesQueueClassAndColours) {
  // w = 1900: bounds 380, 760, 1140, 1520, 1900.
  struct Case {
    int32_t flow, w;
    int cls;
  } cases[] = {{0, 1900, 0},    {379, 1900, 0},  {380, 1900, 1}, {1139, 1900, 2}, {1520, 1900, 4},
               {1900, 1900, 5}, {5000, 1900, 5}, {1, 0, 5},      {0, 0, 0},       {-5, 1900, 0}};
  for (const Case& c : cases) EXPECT_EQ(DensityClass(c.flow, c.w), c.cls) << c.flow << " " << c.w;
  EXPECT_EQ(DensityClassBound(1900, 3), 1140);
  EXPECT_EQ(DensityClassBound(1902, 1), 380);  // 380.4
  EXPECT_DOUBLE_EQ(PositionInClass(570, 1900, 1), 0.5);
  EXPECT_DOUBLE_EQ(PositionInClass(100, 1900, 0), 100.0 / 380);

  // k = (w div 5 + 5 cap - 1) div w; 5 when w < 1; held within 0..5.
  EXPECT_EQ(QueueDischargeClass(1900, 1900), 5);  // 9879 div 1900
  EXPECT_EQ(QueueDischargeClass(3600, 1800), 2);  // 9719 div 3600
  EXPECT_EQ(QueueDischargeClass(0, 1800), 5);
  EXPECT_EQ(QueueDischargeClass(1900, 0), 0);
  EXPECT_EQ(QueueDischargeClass(1000, 5000), 5);
  EXPECT_EQ(RedispersionThreshold(1900), 76);
  EXPECT_EQ(RedispersionThreshold(1950), 78);

  // Per channel round(f c1 + (1 - f) c2): red 0x0000FF and blue 0xFF0000 at
  // 0.25: R = round(63.75) = 64, B = round(191.25) = 191.
  EXPECT_EQ(InterpolatedColor(0x0000FF, 0xFF0000, 0.25), TColor(0xBF0040));
  EXPECT_EQ(InterpolatedColor(0x123456, 0x654321, 1.0), TColor(0x123456));
  EXPECT_EQ(InterpolatedColor(0x123456, 0x654321, 0.0), TColor(0x654321));
}

TEST(PlatoonFlowModel, ArrivalsScaledToTheApproachVolumeAndSharedByLanes) {
  FlowArray main;
  for (int i = 0; i < 60; ++i) {
    main.Arrivals[size_t(i)] = i < 30 ? 1200 : 0;  // mean 600
    main.Departures[size_t(i)] = 600;
  }
  // Approach volume 300: everything halves.
  ASSERT_TRUE(ScaleToApproachVolume(main, 60, 300));
  EXPECT_EQ(main.Arrivals[0], 600);
  EXPECT_EQ(main.Arrivals[40], 0);
  EXPECT_EQ(main.Departures[0], 300);
  EXPECT_EQ(sumOf(main.Arrivals, 60), 300 * 60);

  // Two through lanes and one right-turn lane: shares 2/3 and 1/3.
  FlowFixture f;
  f.st.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes = 2;
  f.st.ApproachData[DIRight].LaneGroupData[RghtTrn].NumOfLanes = 1;
  LaneGroupFlows groups;
  ShareAmongLaneGroups(f.x(), DIRight, main, 60, groups);
  EXPECT_EQ(groups.Flow[Thru].Arrivals[0], 400);
  EXPECT_EQ(groups.Flow[RghtTrn].Arrivals[0], 200);
  EXPECT_EQ(groups.Flow[LftTrn].Arrivals[0], 0);
  EXPECT_EQ(groups.Upstream[Thru][0], 200);
  EXPECT_EQ(servedSteps(groups.Flow[Thru], 60), stepRange(3, 30));

  // The largest queue per lane: 400 per step over two lanes against 200 over
  // one lane queue equally per lane; the first group wins the tie.
  EXPECT_EQ(QueuedLaneGroup(groups, 60, 3), int(Thru));
  EXPECT_EQ(QueuedLaneGroup(groups, 60, 2), int(RghtTrn));
}

// ---------------------------------------------------------------------------
// Drawing

// Two intersections 1000 ft apart in a 60 s cycle (one step per second),
// drawn at 96 pixels per inch, 100 ft and 50 s per inch: 0.96 px per foot,
// 1.92 px per step. Intersection 1 is green all cycle with 600 veh/h through;
// intersection 2 is the fixture above (green steps 3..30) with 600 veh/h
// through. Right-bound flows every cycle, left-bound hidden.
TDiagramRoute* QueueDiagram() {
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"Plan", 60.0f}});
  TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Queue"), East);
  r->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  r->DiagramStatic.Width = 12;
  r->DiagramStatic.LeftMargin = 0;
  r->DiagramStatic.HScale = 100;
  r->DiagramStatic.CenterDiagramOnPage = 0;
  r->DiagramTimingPlan[0].Height = 6;
  r->DiagramTimingPlan[0].TopMargin = 0;
  r->DiagramTimingPlan[0].VScale = 50;
  samplenet::SetFont(r->CharacterFont[FLDiagram], "DejaVu Sans", 12);
  samplenet::SetFont(r->CharacterFont[FLIntersection], "DejaVu Sans", 9);
  r->ArterialParameters.FlowVisibility[0].ShowFlow = AllCycles;
  r->ArterialParameters.FlowVisibility[1].ShowFlow = NoCycles;
  r->ArterialParameters.ArterialWide.DispersionTime = 999;
  const FlowFixture f;
  const float distances[2] = {100, 1000};
  for (int i = 0; i < 2; ++i) {
    TIntersectionParameters& p =
        samplenet::AddIntersection(r, QStringLiteral("S%1").arg(i + 1), 1 + i, distances[i], 30, 30);
    TIntersectTimingPlanRecord& plan = p.TimingPlan[0];
    plan.IntersectionWide = f.plan.IntersectionWide;
    for (int d = 0; d < kDirectionCount; ++d) {
      p.Static.ApproachData[d] = f.st.ApproachData[d];
      p.Static.ApproachData[d].ApproachWide.DownStreamCapacity = d < 2 ? 1900 : 0;
      p.Static.ApproachData[d].ApproachWide.QueueLaneGroup = 0;
      plan.ApproachData[d] = f.plan.ApproachData[d];
    }
    plan.ApproachData[DIRight].LaneGroupData[Thru].Volume = 600;
    if (i == 0) plan.ApproachData[DIRight].MovementData[Through].Split = 100;
  }
  // The network maximum is kept between documents until recomputed.
  CalculateMaximumCapacity();
  r->DgmState = kDgmStateScreenDrawing;
  return r;
}

struct PlatoonDrawingTest : testing::Test, drawtest::DrawingTest {
  // The flows alone.
  drawtest::WatchedLayers layers;
  PlatoonDrawingTest() {
    layers.on.DrawPlatoonDensity = [](Canvas& canvas, TDiagramRoute& route) {
      DrawPlatoonDensity(canvas, route, true, nullptr, 0);
    };
    ClearPlatoonFlowCache();
    FlowPreferences();
  }
  ~PlatoonDrawingTest() override { ClearPlatoonFlowCache(); }
  static void FlowPreferences() {
    drawtest::PlainLayout();
    DiagramColorArray& c = Preferences().DiagramColors;
    c[DABackground] = 0xFFFFFF;
    c[DASatFlow_20] = 0x00FF00;  // green
    c[DASatFlow_40] = 0x00C000;
    c[DASatFlow_60] = 0x008000;
    c[DASatFlow_80] = 0x004000;
    c[DASatFlow_100] = 0xFF0000;  // blue
    c[DAThruQueue] = 0x0000FF;    // red
    c[DALftTrnQueue] = 0x00FFFF;
    c[DARghtTrnQueue] = 0xFF00FF;
    LayoutParamRecord& l = Preferences().LayoutParams;
    l.setFlag(LayoutParamRecord::SolidFlowFills, true);
    l.setFlag(LayoutParamRecord::TimeSpaceBlocks, true);
    l.ContourFillStyle = 0;
    l.ContourSubIntervalCount = 4;
  }
  QImage Render(TDiagramRoute* r) {
    QImage img = drawtest::ImageAt(96, 12 * 96, 6 * 96);
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    DrawDiagram(*r, canvas, layers);
    painter.end();
    return img;
  }
  static QColor At(const QImage& img, double x, double y) {
    const QPoint at(int(std::lround(x)), int(std::lround(y)));
    if (!img.rect().contains(at)) {
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the picture";
      return QColor();
    }
    return img.pixelColor(at);
  }
};

// The queue at intersection 2, counted at its moving back: t = (25 / 5280) /
// 30 = 1.578e-4 h; 600 veh/h counts round(600 / 0.9053) = 663 per step, 1900
// counts round(1900 / 0.7001) = 2714. A queue unit is 25 x 60 / 216000 ft.
// After step 45 (the 15th red step from step 31) the back stands at
// 15 x 663 units = 69.06 ft, 66.3 px upstream of the stop line; in green the
// front passes the back after 11 green steps (10 x 2714 < 21216 + 10 x 663).
constexpr double kUnitFt = 25.0 * 60 / 216000;

TEST_F(PlatoonDrawingTest, QueueStandsWhereTheModelPutsIt) {
  for (bool direct : {false, true}) {
    BufferedDrawingAllowed = !direct;
    TDiagramRoute* r = QueueDiagram();
    const QImage img = Render(r);
    if (qEnvironmentVariableIsSet("PLATOON_DUMP")) img.save(QStringLiteral("/tmp/platoon_%1.png").arg(direct));
    const DrawingParameterRecord& p = r->DrawingParameter;
    ASSERT_EQ(DrawState().DirectFlowDrawing, direct);
    const IntersectionLink* n2 = r->FirstIntersect[1];
    const double stop = n2->Position;
    const double pps = p.PixelPerStep;
    ASSERT_NEAR(pps, 1.92, 1e-9);
    ASSERT_NEAR(p.PixelPerFoot, 0.96, 1e-9);
    auto Y = [&](double tau) { return p.TimeSpaceFrame.Bottom - tau * pps; };
    const double back45 = 15 * 663 * kUnitFt * p.PixelPerFoot;  // 66.3 px
    ASSERT_GT(back45, p.NPixelPreserve + 20);
    const QColor queue = ColorFromTColor(0x0000FF), light = ColorFromTColor(0x00FF00);
    for (int cycle = 0; cycle < 3; ++cycle) {
      const double y = Y(44.5 + 60 * cycle);  // mid step 45
      SCOPED_TRACE(testing::Message() << "direct " << direct << " cycle " << cycle);
      // Inside the queue: between the preserved space and the back.
      EXPECT_EQ(At(img, stop - 0.6 * back45, y), queue);
      // Upstream of the back the platoon moves: 600 of 1900 veh/h is class 1.
      EXPECT_EQ(At(img, stop - back45 - 30, y), light);
      // Late in green (step 25) the queue is gone and arrivals pass.
      EXPECT_EQ(At(img, stop - 0.6 * back45, Y(24.5 + 60 * cycle)), light);
    }
    // The discharge wedge, in the top class (LinkSatFlow: w = capacity):
    // from the preserved edge at the start of green (tau 2) to the farthest
    // back (21216 + 10 x 663 units, 185.6 px) when the queue clears (tau 12).
    const double farBack = (21216 + 10 * 663) * kUnitFt * p.PixelPerFoot;
    const double edge = stop - p.NPixelPreserve;
    const double slope = p.PixelSlope_MPH / 30;
    const double cx = (edge + (stop - farBack) + edge) / 3;
    const double cy = (Y(2) + Y(12) + (Y(12) - slope * (farBack - p.NPixelPreserve))) / 3;
    EXPECT_EQ(At(img, cx, cy), ColorFromTColor(0xFF0000));
    // Nothing of the hidden left-bound direction and nothing past the stop
    // line's preserved space downstream of intersection 2.
    EXPECT_EQ(At(img, stop + 20, Y(44.5)), ColorFromTColor(0xFFFFFF));
  }
}

TEST_F(PlatoonDrawingTest, ContourModeAndPatternsKeepTheQueueAndFlowClasses) {
  // Each rendering builds its own diagram (the previous one is freed), so
  // every position is read from the diagram just drawn.
  struct Drawn {
    QImage Image;
    double Stop = 0, Mid = 0, Bottom = 0, PixelPerStep = 0, PixelPerFoot = 0;
    double Y(double tau) const { return Bottom - tau * PixelPerStep; }
  };
  auto draw = [&] {
    TDiagramRoute* r = QueueDiagram();
    Drawn d;
    d.Image = Render(r);
    const DrawingParameterRecord& p = r->DrawingParameter;
    d.Stop = r->FirstIntersect[1]->Position;
    d.Mid = (r->FirstIntersect[0]->Position + d.Stop) / 2;
    d.Bottom = p.TimeSpaceFrame.Bottom;
    d.PixelPerStep = p.PixelPerStep;
    d.PixelPerFoot = p.PixelPerFoot;
    EXPECT_GT(p.FlowPatternWidth, 0);
    return d;
  };
  Preferences().LayoutParams.setFlag(LayoutParamRecord::TimeSpaceBlocks, false);
  const Drawn solid = draw();
  const double back45 = 15 * 663 * kUnitFt * solid.PixelPerFoot;
  EXPECT_EQ(At(solid.Image, solid.Stop - 0.6 * back45, solid.Y(44.5)), ColorFromTColor(0x0000FF));
  // Mid-link the steady 600 veh/h lies inside class 1 everywhere.
  EXPECT_EQ(At(solid.Image, solid.Mid, solid.Y(30)), ColorFromTColor(0x00FF00));

  // Dot patterns: the class colour shows on the pattern's clear bits, the
  // background on its set bits, so both appear within a few pixels.
  Preferences().LayoutParams.setFlag(LayoutParamRecord::SolidFlowFills, false);
  const Drawn dots = draw();
  ASSERT_EQ(dots.Image.size(), solid.Image.size());
  int flow = 0, background = 0;
  for (int dx = 0; dx < 8; ++dx)
    for (int dy = 0; dy < 8; ++dy) {
      const QColor c = At(dots.Image, dots.Mid + dx, dots.Y(30) + dy);
      flow += c == ColorFromTColor(0x00FF00);
      background += c == ColorFromTColor(0xFFFFFF);
    }
  EXPECT_GT(flow, 0);
  EXPECT_GT(background, 0);
}

// Counts the flow drawing's steps of the progress bar.
struct FlowProgressCounter : IDiagramPrinterServices {
  int progress = 0;
  void AdvanceProgress() override { ++progress; }
};

TEST_F(PlatoonDrawingTest, HiddenOrForbiddenDirectionDrawsNothing) {
  for (int variant = 0; variant < 2; ++variant) {
    TDiagramRoute* r = QueueDiagram();
    if (variant == 0)
      r->ArterialParameters.FlowVisibility[0].ShowFlow = NoCycles;
    else
      r->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIRight;
    drawtest::RecordingCanvas canvas;
    FlowProgressCounter counter;
    const int& progress = counter.progress;
    SetDiagramPrinterServices(&counter);
    DrawDiagram(*r, canvas, layers);
    SetDiagramPrinterServices(nullptr);
    EXPECT_EQ(canvas.Count("Polygon") + canvas.Count("DrawImage"), 0) << variant;
    EXPECT_EQ(progress, 0) << variant;
  }
  // Shown: every intersection advances the progress bar once.
  TDiagramRoute* r = QueueDiagram();
  drawtest::RecordingCanvas canvas;
  FlowProgressCounter counter;
  const int& progress = counter.progress;
  SetDiagramPrinterServices(&counter);
  DrawDiagram(*r, canvas, layers);
  SetDiagramPrinterServices(nullptr);
  EXPECT_EQ(progress, 2);
  EXPECT_GT(canvas.Count("Polygon") + canvas.Count("DrawImage"), 0);
}

// The flows are drawn again from what one computation left until an input
// changes. For every kind of change: a repaint reuses the picture and gives
// the same pixels; after the change the flows are computed again, the
// picture shows the change, and it is the picture a fresh computation gives
// (a stale picture would be a wrong one).
TEST_F(PlatoonDrawingTest, CachedFlowsAreComputedAgainAfterEveryChangeOfTheirInputs) {
  auto node = [](TDiagramRoute* r, int i) { return i == 0 ? r->FirstIntersect[0] : r->FirstIntersect[1]; };
  auto plan = [&](TDiagramRoute* r, int i) -> TIntersectTimingPlanRecord& {
    return node(r, i)->IntersectionParameters->TimingPlan[0];
  };
  struct Case {
    const char* what;
    std::function<void(TDiagramRoute*)> change;
    bool changesPicture = true;
  };
  const Case cases[] = {
      {"offset", [&](TDiagramRoute* r) { plan(r, 1).IntersectionWide.Offset = 25; }},
      {"split", [&](TDiagramRoute* r) { plan(r, 1).ApproachData[DIRight].MovementData[Through].Split = 70; }},
      {"volume", [&](TDiagramRoute* r) { plan(r, 0).ApproachData[DIRight].LaneGroupData[Thru].Volume = 1200; }},
      {"volume multiplier",
       [&](TDiagramRoute* r) { plan(r, 0).ApproachData[DIRight].LaneGroupData[Thru].VolumeMultiplier = 1.5f; }},
      {"flow speed",
       [&](TDiagramRoute* r) { plan(r, 0).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] = 45; }},
      {"downstream capacity",
       [&](TDiagramRoute* r) {
         node(r, 0)->IntersectionParameters->Static.ApproachData[DIRight].ApproachWide.DownStreamCapacity = 1000;
       }},
      {"network cycle", [](TDiagramRoute*) { DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 90; }},
      {"saturation flow basis",
       [&](TDiagramRoute* r) {
         // Left-bound capacity raises the network maximum above the right-bound links'.
         node(r, 1)->IntersectionParameters->Static.ApproachData[DILeft].ApproachWide.DownStreamCapacity = 3800;
         CalculateMaximumCapacity();
         DocumentContext::instance().NetworkTimingPlan[0].SaturationFlowBase = NetworkMaximumSatFlow;
       }},
      {"timing plan",
       [&](TDiagramRoute* r) {
         DocumentContext& doc = DocumentContext::instance();
         doc.NetworkTimingPlan.push_back(doc.NetworkTimingPlan[0]);
         r->DiagramTimingPlan.push_back(r->DiagramTimingPlan[0]);
         for (int i = 0; i < 2; ++i) {
           auto& plans = node(r, i)->IntersectionParameters->TimingPlan;
           plans.push_back(plans[0]);
           plans[1].ApproachData[DIRight].LaneGroupData[Thru].Volume = 1500;
         }
         doc.NetworkStatic.CurrentTimingPlan = 1;
       }},
      // The first signal is green all cycle: its steady flow looks the same
      // dispersed or not, in blocks or in contours.
      {"dispersion",
       [](TDiagramRoute* r) {
         r->ArterialParameters.ArterialWide.DispersionFactor = 0.8f;
         r->ArterialParameters.ArterialWide.DispersionTime = 5;
       },
       false},
      {"flow visibility",
       [](TDiagramRoute* r) { r->ArterialParameters.FlowVisibility[0].ShowFlow = AlternatingCycles; }},
      {"vertical scale", [](TDiagramRoute* r) { r->DiagramTimingPlan[0].VScale = 40; }},
      {"horizontal scale", [](TDiagramRoute* r) { r->DiagramStatic.HScale = 80; }},
      {"contours",
       [](TDiagramRoute*) { Preferences().LayoutParams.setFlag(LayoutParamRecord::TimeSpaceBlocks, false); }, false},
      {"patterns",
       [](TDiagramRoute*) { Preferences().LayoutParams.setFlag(LayoutParamRecord::SolidFlowFills, false); }},
      {"graded colours", [](TDiagramRoute*) { Preferences().LayoutParams.ContourFillStyle = 1; }},
      {"class colour", [](TDiagramRoute*) { Preferences().DiagramColors[DASatFlow_20] = 0x00FFFF; }},
      {"queue colour", [](TDiagramRoute*) { Preferences().DiagramColors[DAThruQueue] = 0x808080; }},
      // No turning traffic here: the picture stays, the computation does not.
      {"left-hand drive", [](TDiagramRoute*) { DocumentContext::instance().LeftHandDrive = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPlatoonFlowCache();
    TDiagramRoute* r = QueueDiagram();
    const QImage before = Render(r);
    EXPECT_EQ(PlatoonFlowCacheUse().Computed, 1) << "one direction shown";
    EXPECT_EQ(Render(r), before);
    EXPECT_EQ(PlatoonFlowCacheUse().Computed, 1);
    EXPECT_EQ(PlatoonFlowCacheUse().Reused, 1);

    c.change(r);
    const QImage after = Render(r);
    EXPECT_EQ(PlatoonFlowCacheUse().Computed, 2);
    if (c.changesPicture) {
      EXPECT_NE(after, before);
    }
    ClearPlatoonFlowCache();
    EXPECT_EQ(Render(r), after);
    FlowPreferences();
  }
}

// Eight generated signals as a platoon-progression diagram with both
// directions shown, some permitted left turns, right turns on red and local
// cycles of two thirds (the period grows along the walk).
TDiagramRoute* ArteryDiagram() {
  TDiagramRoute* r = samplenet::BuildPlatoonArtery(8, 12, 6);
  r->DgmState = kDgmStateScreenDrawing;
  return r;
}

// A change at one intersection computes each direction again from that
// intersection on, starting from the state its last walk left there; for
// every kind of change the picture is the one a whole computation gives,
// on raster devices and on vector recordings, in blocks and in contours.
TEST_F(PlatoonDrawingTest, FlowsAfterAChangeAreComputedFromTheChangedIntersectionOn) {
  // The title row shows the time of day: one moment for every picture compared.
  const ScopedClock clock(QDateTime(QDate(2020, 12, 15), QTime(10, 30)));
  InstallScalesInDiagramRoutes();
  constexpr int kSignals = 8;
  auto node = [](TDiagramRoute* r, int i) {
    IntersectionLink* n = r->FirstIntersect[0];
    while (i-- > 0) n = n->NextIntersect[0];
    return n;
  };
  auto plan = [&](TDiagramRoute* r, int i) -> TIntersectTimingPlanRecord& {
    return node(r, i)->IntersectionParameters->TimingPlan[0];
  };
  struct Case {
    const char* what;
    std::function<void(TDiagramRoute*)> change;
    int walked;  // intersections both directions pass; -1: not checked
    bool resumed = true;
  };
  // A change at one intersection: right-bound from it to the end, left-bound
  // from the far end to it.
  constexpr int kOneChanged = kSignals + 1;
  const Case cases[] = {
      {"offset, first", [&](TDiagramRoute* r) { plan(r, 0).IntersectionWide.Offset += 17; }, kOneChanged},
      {"offset, middle", [&](TDiagramRoute* r) { plan(r, 3).IntersectionWide.Offset += 17; }, kOneChanged},
      {"offset, last", [&](TDiagramRoute* r) { plan(r, kSignals - 1).IntersectionWide.Offset += 17; }, kOneChanged},
      {"split", [&](TDiagramRoute* r) { plan(r, 4).ApproachData[DIRight].MovementData[Through].Split -= 10; },
       kOneChanged},
      {"volume", [&](TDiagramRoute* r) { plan(r, 1).ApproachData[DILeft].LaneGroupData[Thru].Volume += 400; },
       kOneChanged},
      {"local cycle", [&](TDiagramRoute* r) { plan(r, 5).IntersectionWide.AdjustedCycle = TwoThirdsCL; }, -1},
      {"lanes",
       [&](TDiagramRoute* r) {
         node(r, 2)->IntersectionParameters->Static.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes += 1;
       },
       kOneChanged},
      {"distance",
       [&](TDiagramRoute* r) { node(r, 4)->IntersectionParameters->Static.IntersectionWide.Distance += 300; }, -1},
      {"dispersion, the whole artery",
       [](TDiagramRoute* r) { r->ArterialParameters.ArterialWide.DispersionFactor = 0.8f; }, 2 * kSignals, false},
  };
  auto render = [&](TDiagramRoute* r, bool vector) {
    if (!vector) return Render(r);
    QPicture picture;
    {
      QPainter painter(&picture);
      PainterCanvas canvas(&painter);
      EXPECT_TRUE(canvas.DeviceFlags().Metafile);
      DrawDiagram(*r, canvas, layers);
    }
    QImage played = drawtest::ImageAt(96, 12 * 96, 6 * 96);
    QPainter painter(&played);
    picture.play(&painter);
    return played;
  };
  for (bool blocks : {true, false})
    for (bool vector : {false, true}) {
      Preferences().LayoutParams.setFlag(LayoutParamRecord::TimeSpaceBlocks, blocks);
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << (blocks ? ", blocks" : ", contours")
                                        << (vector ? ", vector" : ", raster"));
        ClearPlatoonFlowCache();
        TDiagramRoute* r = ArteryDiagram();
        const QImage before = render(r, vector);
        ASSERT_EQ(PlatoonFlowCacheUse().Computed, 2);
        ASSERT_EQ(PlatoonFlowCacheUse().Walked, 2 * kSignals);

        c.change(r);
        const QImage after = render(r, vector);
        const PlatoonFlowCacheCounts counts = PlatoonFlowCacheUse();
        EXPECT_EQ(counts.Computed, 4);
        if (c.walked >= 0) {
          EXPECT_EQ(counts.Walked - 2 * kSignals, c.walked);
        }
        EXPECT_EQ(counts.Resumed > 0, c.resumed);
        EXPECT_NE(after, before);

        ClearPlatoonFlowCache();
        const QImage whole = render(r, vector);
        EXPECT_EQ(PlatoonFlowCacheUse().Walked, 2 * kSignals);
        EXPECT_TRUE(after == whole);
      }
    }
}

// A time-space diagram draws no flows; switching back draws the kept ones.
// Drawing from an intersection on (the window's redraw while dragging) is a
// picture of its own and leaves the whole diagram's picture in place. The
// kept pictures stay within their count however many timings are drawn.
TEST_F(PlatoonDrawingTest, KeptFlowsFollowTheDiagramTypeAndStayBounded) {
  TDiagramRoute* r = QueueDiagram();
  const QImage flows = Render(r);
  r->DiagramStatic.TypeOfDiagram = TimeSpace;
  const QImage none = Render(r);
  EXPECT_NE(none, flows);
  r->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  EXPECT_EQ(Render(r), flows);
  EXPECT_EQ(PlatoonFlowCacheUse().Computed, 1);

  QImage img = drawtest::ImageAt(96, 12 * 96, 6 * 96);
  {
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    DrawPlatoonDensity(canvas, *r, false, r->FirstIntersect[1], 0);
  }
  EXPECT_EQ(PlatoonFlowCacheUse().Computed, 2);
  EXPECT_EQ(Render(r), flows);
  EXPECT_EQ(PlatoonFlowCacheUse().Computed, 2);

  TIntersectTimingPlanRecord& plan = r->FirstIntersect[1]->IntersectionParameters->TimingPlan[0];
  ASSERT_EQ(plan.IntersectionWide.Offset, 0);
  for (int offset = 1; offset <= 20; ++offset) {
    plan.IntersectionWide.Offset = float(offset);
    Render(r);
  }
  EXPECT_EQ(PlatoonFlowCacheUse().Computed, 22);
  EXPECT_LE(PlatoonFlowCacheUse().Pictures, 8);
  EXPECT_GT(PlatoonFlowCacheUse().Bytes, 0u);

  // At 5000 s per inch a cycle is about a pixel high: the link's tile is
  // copied up the axis once when computed, not hundreds of times a paint.
  r->DiagramTimingPlan[0].VScale = 5000;
  for (int paint = 0; paint < 2; ++paint) {
    drawtest::RecordingCanvas canvas(96);
    DrawDiagram(*r, canvas, layers);
    EXPECT_GE(canvas.Count("DrawImage"), 1) << paint;
    EXPECT_LE(canvas.Count("DrawImage"), 2) << paint;
  }
}

// The diagram window zoomed in and scrolled: each scroll beyond its picture
// paints the diagram again, from the flows its first paint computed; a zoom
// computes them once for the new scale.
TEST_F(PlatoonDrawingTest, ScrollingTheWindowDrawsTheKeptFlows) {
  InstallScalesInDiagramRoutes();
  SetDiagramFormServices(nullptr);
  QueueDiagram();
  auto form = std::make_unique<TDiagramForm>(nullptr, 0, false);
  form->SetScaleToFit(false);
  form->SetScalingFactor(300);
  form->resize(400, 300);
  form->show();
  QApplication::processEvents();
  form->PaintNow();
  const int64_t computed = PlatoonFlowCacheUse().Computed;
  ASSERT_GE(computed, 1);
  const int paints = form->FullPaintCount();
  QScrollBar* h = form->ScrollBox()->horizontalScrollBar();
  QScrollBar* v = form->ScrollBox()->verticalScrollBar();
  ASSERT_GT(h->maximum(), 0);
  ASSERT_GT(v->maximum(), 0);
  for (int step = 1; step <= 4; ++step) {
    h->setValue(h->maximum() * step / 4);
    v->setValue(v->maximum() * (4 - step) / 4);
    form->PaintBox()->repaint();
    QApplication::processEvents();
  }
  EXPECT_GT(form->FullPaintCount(), paints + 2);
  EXPECT_EQ(PlatoonFlowCacheUse().Computed, computed);
  EXPECT_GT(PlatoonFlowCacheUse().Reused, 2);

  form->SetScalingFactor(200);
  form->PaintNow();
  form->PaintBox()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(PlatoonFlowCacheUse().Computed, computed + 1);
  form.reset();
  SetDiagramFormServices(nullptr);
}

// Raster devices stamp the links' tiles up the time axis, vector devices
// repeat every polygon: played back onto an image, the recording shows the
// same flows and queues, also where platoons spread over many signals.
TEST_F(PlatoonDrawingTest, VectorRecordingShowsTheRasterPicture) {
  InstallScalesInDiagramRoutes();
  for (bool artery : {false, true}) {
    for (bool blocks : {true, false}) {
      SCOPED_TRACE(testing::Message() << (artery ? "artery, " : "queue, ") << (blocks ? "blocks" : "contours"));
      Preferences().LayoutParams.setFlag(LayoutParamRecord::TimeSpaceBlocks, blocks);
      TDiagramRoute* r = artery ? ArteryDiagram() : QueueDiagram();
      const QImage raster = Render(r);
      QPicture picture;
      {
        QPainter painter(&picture);
        PainterCanvas canvas(&painter);
        ASSERT_TRUE(canvas.DeviceFlags().Metafile);
        DrawDiagram(*r, canvas, layers);
      }
      ASSERT_EQ(r->DrawingParameter.HPixelPerInch, picture.logicalDpiX());
      QImage played = drawtest::ImageAt(picture.logicalDpiX(), raster.width(), raster.height());
      {
        QPainter painter(&played);
        picture.play(&painter);
      }
      if (picture.logicalDpiX() != 96) continue;  // another density: another layout
      // Within the time-space frame, away from the edges where the tiles take
      // one step more than the polygons.
      const TRect& f = r->DrawingParameter.TimeSpaceFrame;
      int differing = 0, flowPixels = 0;
      for (int y = f.Top + 8; y < f.Bottom - 8; ++y)
        for (int x = f.Left; x < f.Right; ++x) {
          differing += raster.pixel(x, y) != played.pixel(x, y);
          flowPixels += raster.pixel(x, y) != qRgb(255, 255, 255);
        }
      EXPECT_GT(flowPixels, 1000);
      EXPECT_LT(differing, flowPixels / 100) << differing << " of " << flowPixels;
    }
  }
}

TEST(PlatoonFlowContours, TriangleCutByContourBands) {
  // Values 0, 100, 200 at the corners of a right triangle: the band
  // [50, 150) is the strip between the two contour lines.
  const QPointF t[3] = {{0, 0}, {100, 0}, {0, 100}};
  const double v0[3] = {0, 100, 100};
  const QPolygonF band = PolygonInTriangleBoundedByContours(t, v0, 50, INFINITY);
  // f = x + y here; f >= 50 cuts off the corner triangle of area 1250.
  double area = 0;
  for (int i = 0; i < band.size(); ++i) {
    const QPointF a = band[i], b = band[(i + 1) % band.size()];
    area += a.x() * b.y() - b.x() * a.y();
  }
  EXPECT_NEAR(std::fabs(area) / 2, 5000 - 1250, 1e-6);
  const QPolygonF none = PolygonInTriangleBoundedByContours(t, v0, 150, INFINITY);
  EXPECT_TRUE(none.isEmpty());
  const QPolygonF all = PolygonInTriangleBoundedByContours(t, v0, -1, 1000);
  EXPECT_EQ(all.size(), 3);

  // A triangle wholly inside, below or above a band; values on a band's
  // edges count as inside.
  struct Case {
    double v[3];
    double lo, hi;
    int corners;
  } cases[] = {
      {{10, 20, 30}, 0, 40, 3},  {{10, 20, 30}, 10, 30, 3},      {{10, 20, 30}, 31, 40, 0},
      {{10, 20, 30}, 0, 9, 0},   {{10, 20, 30}, 0, INFINITY, 3}, {{10, 20, 30}, 40, INFINITY, 0},
      {{10, 20, 30}, 15, 25, 5},
  };
  for (const Case& c : cases) {
    const double v[3] = {c.v[0], c.v[1], c.v[2]};
    const QPolygonF p = PolygonInTriangleBoundedByContours(t, v, c.lo, c.hi);
    EXPECT_EQ(p.size(), c.corners) << c.v[0] << " " << c.lo << ".." << c.hi;
    if (c.corners == 3) {
      EXPECT_EQ(p, (QPolygonF{t[0], t[1], t[2]}));
    }
  }
}

// The joined band polygons of a column against the parts of its triangles
// one by one (the drawing before joining): the same area, the same pixels
// when filled, and far fewer polygons where the band runs on.
TEST(PlatoonFlowContours, ColumnBandsJoinTheTrianglesParts) {
  struct Case {
    const char* what;
    std::vector<double> nearValues, farValues;
  };
  const Case cases[] = {
      {"steady", std::vector<double>(12, 600), std::vector<double>(12, 600)},
      {"platoon spreading",
       {0, 0, 300, 900, 1500, 1900, 1500, 900, 300, 0, 0, 0},
       {0, 100, 350, 800, 1200, 1400, 1300, 900, 500, 200, 50, 0}},
      {"on the bounds",
       {380, 380, 760, 760, 380, 1140, 1140, 1520, 1520, 380, 0, 380},
       {380, 760, 760, 380, 380, 1140, 1520, 1520, 1140, 760, 380, 380}},
      {"up and down every step",
       {0, 1900, 0, 1900, 0, 1900, 0, 1900, 0, 1900, 0, 1900},
       {1900, 0, 1900, 0, 1900, 0, 1900, 0, 1900, 0, 1900, 0}},
      {"one side steady",
       {500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500},
       {0, 200, 400, 600, 800, 1000, 1200, 1000, 800, 600, 400, 200}},
  };
  const struct { double lo, hi; } bands[] = {{380, 760}, {760, 1140}, {1520, INFINITY}, {0, 380}, {500, 500}, {1, 1}};
  auto area = [](const QPolygonF& p) {
    double a = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
      const QPointF u = p[i], v = p[(i + 1) % p.size()];
      a += u.x() * v.y() - v.x() * u.y();
    }
    return std::fabs(a) / 2;
  };
  // Columns 37 px wide (near on the right, as right-bound columns drawn
  // leftwards), rows 11 px apart going up.
  const double xNear = 160, xFar = 123, bottom = 150, rowHeight = 11;
  auto fill = [](const std::vector<QPolygonF>& polys) {
    QImage img(200, 160, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QPolygonF& p : polys) painter.drawPolygon(p.toPolygon());
    return img;
  };
  for (const Case& c : cases) {
    std::vector<ContourCorner> nearRow, farRow;
    for (size_t r = 0; r < c.nearValues.size(); ++r) {
      const double y = bottom - rowHeight * double(r);
      nearRow.push_back({QPointF(xNear, y), c.nearValues[r]});
      farRow.push_back({QPointF(xFar, y), c.farValues[r]});
    }
    for (const auto& b : bands) {
      SCOPED_TRACE(testing::Message() << c.what << ", band " << b.lo << ".." << b.hi);
      std::vector<QPolygonF> parts;
      double partsArea = 0;
      for (size_t r = 0; r + 1 < nearRow.size(); ++r) {
        const QPointF triA[3] = {nearRow[r].Point, farRow[r].Point, farRow[r + 1].Point};
        const double valA[3] = {nearRow[r].Value, farRow[r].Value, farRow[r + 1].Value};
        const QPointF triB[3] = {nearRow[r].Point, farRow[r + 1].Point, nearRow[r + 1].Point};
        const double valB[3] = {nearRow[r].Value, farRow[r + 1].Value, nearRow[r + 1].Value};
        for (const QPolygonF& p : {PolygonInTriangleBoundedByContours(triA, valA, b.lo, b.hi),
                                   PolygonInTriangleBoundedByContours(triB, valB, b.lo, b.hi)})
          if (p.size() >= 3) {
            parts.push_back(p);
            partsArea += area(p);
          }
      }
      const std::vector<QPolygonF> joined = ContourBandPolygons(nearRow, farRow, b.lo, b.hi);
      double joinedArea = 0;
      for (const QPolygonF& p : joined) joinedArea += area(p);
      EXPECT_NEAR(joinedArea, partsArea, 1e-6 * std::max(1.0, partsArea));
      EXPECT_LE(joined.size(), parts.size());
      const QImage a = fill(parts), j = fill(joined);
      int differing = 0, filled = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
          differing += a.pixel(x, y) != j.pixel(x, y);
          filled += a.pixel(x, y) != qRgb(255, 255, 255);
        }
      EXPECT_LE(differing, filled / 100) << differing << " of " << filled;
    }
  }
  // A band the whole column lies in is one polygon of the column's four
  // corners.
  std::vector<ContourCorner> nearRow, farRow;
  for (int r = 0; r < 12; ++r) {
    nearRow.push_back({QPointF(xNear, bottom - rowHeight * r), 600});
    farRow.push_back({QPointF(xFar, bottom - rowHeight * r), 600});
  }
  const std::vector<QPolygonF> whole = ContourBandPolygons(nearRow, farRow, 380, 760);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].size(), 4);
  EXPECT_NEAR(area(whole[0]), 37 * 11 * 11, 1e-9);
}

}  // namespace
