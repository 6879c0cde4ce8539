#include "model/CycleLengths.h"

#include <gtest/gtest.h>

#include "RecordedModelEdits.h"

#include <chrono>
#include <cmath>
#include <memory>

#include <QLocale>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "tests/model/LocalTimeZones.h"
#include "tests/common/TestSupport.h"

namespace {

// A two-way artery, every movement controlled, no left turns: the through
// splits are given per street.
struct CycleLengthsFixture {
  ArterialRecord art;
  TIntersectStaticRecord st;
  TIntersectTimingPlanRecord plan;
  CycleLengthsFixture(double arterySplit = 50, double crossSplit = 50) {
    art.ArterialWide.OneWayForbiddenDirection = DIInto;
    plan.IntersectionWide.OneWayDeniedDirection = DIInto;
    for (int d = 0; d < kDirectionCount; ++d) {
      plan.ApproachData[d].MovementData[Through].Split = float(d < 2 ? arterySplit : crossSplit);
      st.ApproachData[d].MovementData[Through].PhaseNumber = uint16_t(2 * (d + 1));
    }
  }
  void times(float walk, float fdw, float awf, float yellow, float allRed, float minimum) {
    for (int d = 0; d < kDirectionCount; ++d) {
      auto& m = st.ApproachData[d].MovementData[Through];
      m.WalkTime = walk;
      m.FlashingDontWalkTime = fdw;
      m.AdvanceWarningFlasherLagTime = awf;
      m.YellowTime = yellow;
      m.AllRedTime = allRed;
      m.MinimumSplit = minimum;
    }
  }
};

class CycleLengthsTest : public ::testing::Test {
 public:
  // The model's undo records, answered per test.
  RecordedModelEdits undoEdits;

 protected:
  void SetUp() override {
    DocumentContext::instance().reset();
    Diagrams().reset();
    ResetPreferences();
    QLocale::setDefault(QLocale::c());
  }
  void TearDown() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
  }

  // A diagram whose intersections have the given multipliers in one plan;
  // returns its nodes.
  std::vector<IntersectionLink*> addDiagram(std::initializer_list<AdjustCycLenIndex> cycles) {
    auto route = std::make_unique<TDiagramRoute>();
    route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIInto;
    const int number = Diagrams().Count() + 1;
    std::vector<IntersectionLink*> nodes;
    IntersectionLink* previous = nullptr;
    for (AdjustCycLenIndex a : cycles) {
      auto params = std::make_unique<TIntersectionParameters>();
      params->TimingPlan.resize(1);
      params->TimingPlan[0].IntersectionWide.AdjustedCycle = a;
      params->TimingPlan[0].IntersectionWide.OneWayDeniedDirection = DIInto;
      for (int d = 0; d < kDirectionCount; ++d) params->TimingPlan[0].ApproachData[d].ApproachWide.BandSpeed[0] = 30;
      for (int k = 0; k < kLinkTensionCount; ++k)
        params->Static.NextLinkedInt[k] = MakeLinkRecord(number, int(nodes.size()) + 1);
      auto* node = new IntersectionLink(std::move(params));
      node->NextIntersect[1] = previous;
      if (previous)
        previous->NextIntersect[0] = node;
      else
        route->FirstIntersect[0] = node;
      route->FirstIntersect[1] = node;
      previous = node;
      nodes.push_back(node);
    }
    Diagrams().Add(std::move(route));
    DocumentContext::instance().IntersectionLinksChanged = true;
    return nodes;
  }
  static TIntersectionWideTimingPlanRecord& wide(IntersectionLink* n) {
    return n->IntersectionParameters->TimingPlan[0].IntersectionWide;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Local cycles

TEST_F(CycleLengthsTest, LocalCycleOfEveryMultiplierAtNinetySeconds) {
  struct Case {
    AdjustCycLenIndex index;
    double expected;
  };
  // 90 s times each multiplier; implied reports 100, specified its own 75 s.
  const Case cases[] = {{Full, 90},
                        {Half, 45},
                        {DoubleCL, 180},
                        {TwoThirdsCL, 60},
                        {ThreeHalvesCL, 135},
                        {OneThirdCL, 30},
                        {TripleCL, 270},
                        {ThreeFourthsCL, 67.5},
                        {FourThirdsCL, 120},
                        {OneFourthCL, 22.5},
                        {QuadrupleCL, 360},
                        {UncoordinatedImpliedCL, 100},
                        {UncoordinatedSpecifiedCL, 75}};
  ASSERT_EQ(std::size(cases), size_t(kAdjustCycLenCount));
  for (const Case& c : cases) {
    CycleLengthsFixture f;
    f.plan.IntersectionWide.AdjustedCycle = c.index;
    f.plan.IntersectionWide.UserSpecifiedCycleLength = 75;
    EXPECT_NEAR(GetLocalCycleLength(f.art, f.st, f.plan, 90), c.expected, 1e-9) << AdjustCycLenLabels[c.index];
  }
}

TEST_F(CycleLengthsTest, LocalCycleLimits) {
  CycleLengthsFixture f;
  f.plan.IntersectionWide.AdjustedCycle = UncoordinatedSpecifiedCL;
  f.plan.IntersectionWide.UserSpecifiedCycleLength = 0.9f;  // ignored: the network cycle is used
  EXPECT_DOUBLE_EQ(GetLocalCycleLength(f.art, f.st, f.plan, 80), 80);
  f.plan.IntersectionWide.AdjustedCycle = OneFourthCL;
  EXPECT_DOUBLE_EQ(GetLocalCycleLength(f.art, f.st, f.plan, 2), 1);  // 0.5 s raised to 1
  EXPECT_DOUBLE_EQ(GetLocalCycleLength(f.art, f.st, f.plan, 0), 1);
  EXPECT_DOUBLE_EQ(GetLocalCycleLength(f.art, f.st, f.plan, std::nan("")), 1);
  f.plan.IntersectionWide.AdjustedCycle = AdjustCycLenIndex(200);  // damaged byte: multiplier 1
  EXPECT_DOUBLE_EQ(GetLocalCycleLength(f.art, f.st, f.plan, 70), 70);
}

TEST_F(CycleLengthsTest, LocalCycleFromRoundedRingSums) {
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 1;
  Preferences().UnitsOfMeasure.SplitUnit = percent;
  // Artery 45.04 %, cross street 54.93 %: rounded 45.0 + 54.9 = 99.9 % of 90 s.
  CycleLengthsFixture f(45.04, 54.93);
  EXPECT_NEAR(GetLocalCycleLength(f.art, f.st, f.plan, 90, true), 89.91, 1e-6);
  // Implied cycles also count from their splits (of 90 s, not 100).
  f.plan.IntersectionWide.AdjustedCycle = UncoordinatedImpliedCL;
  EXPECT_NEAR(GetLocalCycleLength(f.art, f.st, f.plan, 90, true), 89.91, 1e-6);
  // Seconds unit: 40.536 s and 49.437 s round to 40.5 + 49.4 = 89.9 s.
  f.plan.IntersectionWide.AdjustedCycle = Full;
  f.st.IntersectionWide.IntersectionOverrides = kOverrideSplitUnit;
  f.st.IntersectionWide.OverridingSplitUnit = seconds;
  EXPECT_NEAR(GetLocalCycleLength(f.art, f.st, f.plan, 90, true), 89.9, 1e-6);
}

TEST_F(CycleLengthsTest, MinimumCycleWithEachOverrideBit) {
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 0;
  DocumentContext::instance().currentTimingPlan().CycleLength = 90;
  struct Case {
    uint8_t options;
    double minimum;
  };
  // Walk 7 + FDW 10 beats AWF 3; + yellow 4 + all red 1 = 22 s per through,
  // minimum split 10 s; two throughs per ring.
  const Case cases[] = {{0, 44},
                        {kMovementOptionClearanceOverrides, 20},
                        {kMovementOptionMinimumSplitOverrides, 44},
                        {kMovementOptionClearanceOverrides | kMovementOptionMinimumSplitOverrides, 1}};
  for (const Case& c : cases) {
    CycleLengthsFixture f;
    f.times(7, 10, 3, 4, 1, 10);
    for (int d = 0; d < kDirectionCount; ++d)
      f.plan.ApproachData[d].MovementData[Through].MovementTimingOptions = c.options;
    double fixed = -1;
    EXPECT_DOUBLE_EQ(GetMinimumCycleLength(f.art, f.st, f.plan, fixed), c.minimum) << int(c.options);
  }
}

TEST_F(CycleLengthsTest, FixedSecondsSplitsRaiseTheFixedMinimum) {
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 0;
  DocumentContext::instance().currentTimingPlan().CycleLength = 90;
  CycleLengthsFixture f;
  f.times(7, 10, 3, 4, 1, 10);
  f.plan.ApproachData[DIRight].MovementData[Through].SplitFlexibility = SFFixedSeconds;
  double fixed = 0;
  EXPECT_DOUBLE_EQ(GetMinimumCycleLength(f.art, f.st, f.plan, fixed), 44);
  EXPECT_DOUBLE_EQ(fixed, 45 + 22);  // 50 % of 90 s held, plus the cross street's 22 s
  // On a half cycle the held split is 22.5 s, rounded half to even: 22 s;
  // both sums are network seconds (divided by the multiplier).
  f.plan.IntersectionWide.AdjustedCycle = Half;
  EXPECT_DOUBLE_EQ(GetMinimumCycleLength(f.art, f.st, f.plan, fixed), 88);
  EXPECT_DOUBLE_EQ(fixed, 88);
}

TEST_F(CycleLengthsTest, DisplayConversionFactors) {
  Preferences().UnitsOfMeasure.SplitUnit = percent;
  Preferences().UnitsOfMeasure.OffsetUnit = percent;
  CycleLengthsFixture f;
  DocumentContext::instance().currentTimingPlan().CycleLength = 80;
  SetUpCycLenUnitConversionFactors(f.art, f.st, f.plan, -1);
  EXPECT_DOUBLE_EQ(OffsetUnitToPercent, 1);
  EXPECT_DOUBLE_EQ(OffsetUnitToSeconds, 0.8);
  EXPECT_DOUBLE_EQ(SplitUnitToPercent, 1);
  f.st.IntersectionWide.IntersectionOverrides = kOverrideOffsetUnit | kOverrideSplitUnit;
  f.st.IntersectionWide.OverridingOffsetUnit = seconds;
  f.st.IntersectionWide.OverridingSplitUnit = seconds;
  SetUpCycLenUnitConversionFactors(f.art, f.st, f.plan, 5);  // no plan 5: the current one
  EXPECT_DOUBLE_EQ(OffsetUnitToPercent, 1.25);
  EXPECT_DOUBLE_EQ(OffsetUnitToSeconds, 1);
  EXPECT_DOUBLE_EQ(SplitUnitToPercent, 1.25);
  DocumentContext::instance().currentTimingPlan().CycleLength = 0;  // local cycle held at 1 s
  SetUpCycLenUnitConversionFactors(f.art, f.st, f.plan, 0);
  EXPECT_DOUBLE_EQ(OffsetUnitToPercent, 100);
}

// ---------------------------------------------------------------------------
// Least common cycles

TEST_F(CycleLengthsTest, LeastCommonArterialCycle) {
  using V = std::vector<LocalCycleOfIntersection>;
  // 90 s with two thirds (60 s): 180 s, exact in twelfths.
  EXPECT_EQ(LeastCommonArterialCycleLength(90, V{{TwoThirdsCL, 60}}), 180);
  EXPECT_EQ(LeastCommonArterialCycleLength(90, V{{Full, 90}, {TwoThirdsCL, 90 * 2.0 / 3.0}}), 180);
  // 100 s with two thirds (66.67 s): 200 s; with three fourths of 90 (67.5 s): 270 s.
  EXPECT_EQ(LeastCommonArterialCycleLength(100, V{{TwoThirdsCL, 100 * 2.0 / 3.0}}), 200);
  EXPECT_EQ(LeastCommonArterialCycleLength(90, V{{ThreeFourthsCL, 67.5}}), 270);
  // Divisors of the network cycle never enlarge it, whatever their value.
  EXPECT_EQ(LeastCommonArterialCycleLength(90, V{{Half, 45}, {OneThirdCL, 31}, {OneFourthCL, 7}}), 90);
  // An uncoordinated 73 s cycle: 90 x 73.
  EXPECT_EQ(LeastCommonArterialCycleLength(90, V{{UncoordinatedSpecifiedCL, 73}}), 6570);
  // No route: the rounded network cycle (halves to even).
  EXPECT_EQ(LeastCommonArterialCycleLength(90.5, {}), 90);
  EXPECT_EQ(LeastCommonArterialCycleLength(91.5, {}), 92);
}

TEST_F(CycleLengthsTest, LeastCommonCyclesClampAndDegenerateInput) {
  using V = std::vector<LocalCycleOfIntersection>;
  // 2147483647 and 2147483646 are coprime: far beyond 32 bits, clamped.
  EXPECT_EQ(LeastCommonArterialCycleLength(2147483646.0, V{{UncoordinatedSpecifiedCL, 2147483647.0}}),
            kMaxLeastCommonCycle);
  EXPECT_EQ(LeastCommonArterialCycleLength(97, V{{UncoordinatedSpecifiedCL, 89},
                                                 {UncoordinatedSpecifiedCL, 83},
                                                 {UncoordinatedSpecifiedCL, 79},
                                                 {UncoordinatedSpecifiedCL, 73},
                                                 {UncoordinatedSpecifiedCL, 71}}),
            kMaxLeastCommonCycle);  // 97 x 89 x 83 x 79 x 73 x 71 > 2^31
  EXPECT_EQ(LeastCommonArterialCycleLength(90, V{{UncoordinatedSpecifiedCL, INFINITY}}), kMaxLeastCommonCycle);
  EXPECT_EQ(LeastCommonArterialCycleLength(0, V{{TwoThirdsCL, 60}}), 0);
  EXPECT_EQ(LeastCommonArterialCycleLength(-90, {}), 0);
  EXPECT_EQ(LeastCommonArterialCycleLength(std::nan(""), {}), 0);
  EXPECT_EQ(LeastCommonArterialCycleLength(INFINITY, {}), kMaxLeastCommonCycle);

  const std::vector<int64_t> arterial = {180, 270};
  EXPECT_EQ(LeastCommonNetworkCycleLength(90, arterial), 540);
  const std::vector<int64_t> clamped = {kMaxLeastCommonCycle, 2};
  EXPECT_EQ(LeastCommonNetworkCycleLength(90, clamped), kMaxLeastCommonCycle);
  EXPECT_EQ(LeastCommonNetworkCycleLength(0, arterial), 0);
  const std::vector<int64_t> withZero = {180, 0};
  EXPECT_EQ(LeastCommonNetworkCycleLength(90, withZero), 0);  // lcm with 0 is 0
}

TEST_F(CycleLengthsTest, LeastCommonCycleOfTheNetworkWalksEveryDiagram) {
  addDiagram({Full, TwoThirdsCL, Half});
  addDiagram({ThreeFourthsCL});
  // 90 s: 180 s on the first diagram, 270 s on the second: 540 s.
  EXPECT_EQ(GetLeastCommonArterialCycleLength(Diagrams().At(0), 90), 180);
  EXPECT_EQ(GetLeastCommonArterialCycleLength(nullptr, 90), 90);
  EXPECT_EQ(GetLeastCommonNetworkCycleLength(90), 540);
  DocumentContext::instance().currentTimingPlan().CycleLength = 90;
  EXPECT_DOUBLE_EQ(GetMaxCycleLength(), 90);
  Diagrams().reset();
  EXPECT_DOUBLE_EQ(GetMaxCycleLength(), 0);
}

// ---------------------------------------------------------------------------
// Times of day

class CycleLengthsInZoneTest : public CycleLengthsTest,
                               public ::testing::WithParamInterface<const char*>,
                               protected localzones::InZone {
 protected:
  CycleLengthsInZoneTest() : InZone(GetParam()) {}
  void SetUp() override {
    CycleLengthsTest::SetUp();
    expectProcessFollowsTheZone();
  }
};

INSTANTIATE_TEST_SUITE_P(Zones, CycleLengthsInZoneTest, ::testing::ValuesIn(localzones::kZones), localzones::zoneName);

// Synchronised at 06:00 local time in winter; 12:00 local time in summer is
// six hours later in the day, each date read with its own zone rules.
TEST_P(CycleLengthsInZoneTest, SecondsFromSynchronisationTime) {
  DocumentContext::instance().currentTimingPlan().SynchedDateTime = utcOf(2023, 1, 15, 6, 0, 0);
  EXPECT_NEAR(SecondsFromCycleStartTime(utcOf(2023, 7, 25, 12, 0, 0)), 21600, 1e-6);
  EXPECT_NEAR(SecondsFromCycleStartTime(utcOf(2023, 1, 25, 5, 0, 0)), -3600, 1e-6);
  EXPECT_DOUBLE_EQ(SecondsFromCycleStartTime(std::nan("")), 0);  // no date-time
}

// Through movements of 50 % (45 s) of a 90 s cycle, yellow 3 s and all red
// 1 s: the end of the DIRight through green (event 2) lies 45 - 4 = 41 s
// after the cycle start.
CycleLengthsFixture endOfGreenFixture() {
  CycleLengthsFixture f;
  f.times(0, 0, 0, 3, 1, 0);
  return f;
}

// Synchronised at 00:00:45 local time, the 90 s cycles start at 45 + 90 k s
// of the local day and the green ends at 86 + 90 k s: the first end at or
// after 00:16:40 (1000 s) is 86 + 990 = 1076 s, in every zone.
TEST_P(CycleLengthsInZoneTest, MovementTimeOfDayCountsFromTheLocalSynchronisationTime) {
  auto& netPlan = DocumentContext::instance().currentTimingPlan();
  netPlan.CycleLength = 90;
  netPlan.SynchedDateTime = utcOf(2023, 7, 1, 0, 0, 45);
  const CycleLengthsFixture f = endOfGreenFixture();
  TDiagramRoute route;
  route.ArterialParameters = f.art;
  const TDateTime at = 45000 + 1000.0 / 86400;
  EXPECT_NEAR(GetMovementTimeOfDaySec(&route, f.st, f.plan, 0, at, 2, DIRight, Through), 1076, 1e-6);
}

// Without a diagram the artery counts as two-way, as a new diagram's does:
// the DIRight through green ends 41 s into each cycle, the first end at or
// after 1000 s is 1031 s (cycles from midnight, no synchronisation time). A
// one-way artery that forbids DIRight has no such movement.
TEST_F(CycleLengthsTest, MovementTimeOfDayWithoutADiagramTakesTheArteryAsTwoWay) {
  DocumentContext::instance().currentTimingPlan().CycleLength = 90;
  const CycleLengthsFixture f = endOfGreenFixture();
  TDiagramRoute oneWay;
  oneWay.ArterialParameters = f.art;
  oneWay.ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIRight;
  const TDateTime at = 45000 + 1000.0 / 86400;
  EXPECT_NEAR(GetMovementTimeOfDaySec(nullptr, f.st, f.plan, 0, at, 2, DIRight, Through), 1031, 1e-6);
  EXPECT_NE(GetMovementTimeOfDaySec(&oneWay, f.st, f.plan, 0, at, 2, DIRight, Through), 1031);
}

// Half-second splits shown in whole seconds: the artery's throughs 22.5 s
// of 90 s (shown 22), the cross street 67.5 s (shown 68), the offset at the
// start of the artery's through. Each event comes where the phase times as
// held put it, with or without decimals shown: the cross street starts
// 22.5 s into the cycle, the artery's yellow (3 + 1 s of clearance) 18.5 s.
TEST_F(CycleLengthsTest, MovementTimeOfDayFollowsTheHeldSplitsWhateverTheShownDecimals) {
  DocumentContext::instance().currentTimingPlan().CycleLength = 90;
  Preferences().UnitsOfMeasure.SplitUnit = seconds;
  const double cycle = 90, artery = 22.5, clearance = 4;
  CycleLengthsFixture f(artery * 100 / cycle, (cycle - artery) * 100 / cycle);
  f.times(0, 0, 0, 3, 1, 0);
  struct Row {
    const char* label;
    int eventType;
    DirectionIndex direction;
    double inCycle;  // seconds after the cycle's start
  } rows[] = {
      {"start of the cross street's through", 0, DIOutof, artery},
      {"start of the artery's yellow", 2, DIRight, artery - clearance},
      {"start of the artery's through", 0, DIRight, 0},
  };
  const double from = 1000;  // 00:16:40, cycles counted from midnight
  for (int decimals : {0, 1})
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.label << ", " << decimals << " decimals");
      Preferences().UnitsOfMeasure.SplitDecimalPlaces = uint8_t(decimals);
      const double expected = cycle * std::ceil((from - row.inCycle) / cycle) + row.inCycle;
      EXPECT_NEAR(GetMovementTimeOfDaySec(nullptr, f.st, f.plan, 0, 45000 + from / 86400, row.eventType,
                                          row.direction, Through),
                  expected, 1e-6);
    }
}

TEST_F(CycleLengthsTest, ShowingCycleStartTimes) {
  auto& plan = DocumentContext::instance().currentTimingPlan();
  plan.FirstCycleDisplayed = 100;
  EXPECT_FALSE(GetShowingCycleStartTimeOfDay());
  plan.setCycleOption(coShowCycleTimeOfDay, true);
  EXPECT_TRUE(GetShowingCycleStartTimeOfDay());
  plan.FirstCycleDisplayed = 43200;
  EXPECT_FALSE(GetShowingCycleStartTimeOfDay());
  plan.setCycleOption(coDisplayNowCycle, true);
  EXPECT_TRUE(GetShowingCycleStartTimeOfDay());
}

TEST_F(CycleLengthsTest, LocalCycleStartOffset) {
  EXPECT_DOUBLE_EQ(LocalCycleStartOffsetSec(Full, 90, 200, 45), 0);
  EXPECT_DOUBLE_EQ(LocalCycleStartOffsetSec(Half, 45, 200, 45), 0);
  // (200 - 45) / 60 = 2 7/12: the local cycle starts 35 s before the first shown.
  EXPECT_NEAR(LocalCycleStartOffsetSec(TwoThirdsCL, 60, 200, 45), -35, 1e-9);
  EXPECT_DOUBLE_EQ(LocalCycleStartOffsetSec(TwoThirdsCL, 60, 165.05, 45), 0);  // 0.05 s: none
  EXPECT_DOUBLE_EQ(LocalCycleStartOffsetSec(TwoThirdsCL, 0, 200, 45), 0);
  EXPECT_DOUBLE_EQ(LocalCycleStartOffsetSec(TwoThirdsCL, INFINITY, 200, 45), 0);
}

TEST_F(CycleLengthsTest, MovementTimeOfDay) {
  const double synch = 45000 + 45.0 / 86400;  // common cycles of 180 s start at 00:00:45
  // 60 s local cycle, event at 25 %: 00:01:00 + 60 j; the first at or after 1000 s is 1020.
  EXPECT_NEAR(MovementTimeOfDaySec(180, synch, 1000, 60, 25), 1020, 1e-6);
  EXPECT_NEAR(MovementTimeOfDaySec(180, synch, 1020, 60, 25), 1020, 1e-6);  // at: itself
  EXPECT_NEAR(MovementTimeOfDaySec(180, synch, 1020.001, 60, 25), 1080, 1e-6);
  // No common cycle: the cycle runs from t; 955 + 60 j.
  EXPECT_NEAR(MovementTimeOfDaySec(0, synch, 1000, 60, 25), 1015, 1e-6);
  // Huge common cycle, 1 s local cycle, end of the day: closed form, no loop per cycle.
  const testsupport::CpuClock clock;
  const double r = MovementTimeOfDaySec(double(kMaxLeastCommonCycle), synch, 86399.5, 1, 0);
  RecordProperty("processor_ms", int(clock.elapsed()));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_GE(r, 86399.5);
  EXPECT_LT(r, 86400.5);
  // Degenerate local cycles give the common cycle start, never hang.
  EXPECT_TRUE(std::isfinite(MovementTimeOfDaySec(180, synch, 1000, INFINITY, 25)));
  EXPECT_TRUE(std::isfinite(MovementTimeOfDaySec(180, synch, 1000, std::nan(""), 25)));
  EXPECT_TRUE(std::isfinite(MovementTimeOfDaySec(std::nan(""), synch, 1000, 60, 25)));
}

TEST_F(CycleLengthsTest, CycleStartListMarksEachCommonCycle) {
  // 90 s network cycles, 180 s common cycle (K = 2); synchronised 45000 + 00:02:15.
  const double synch = 45000 + 135.0 / 86400;
  QStringList lines;
  int index = -1;
  ListCycleStartTimes(lines, index, synch, 90, 0.5, 180, true);
  // Starts at 00:00:45 + 90 n; 960 of them in the day.
  ASSERT_EQ(lines.size(), 960);
  EXPECT_EQ(lines[0], "00:00:45");
  EXPECT_EQ(lines[1], "00:02:15 (t=0)");  // the synchronised start
  EXPECT_EQ(lines[2], "00:03:45");
  EXPECT_EQ(lines[3], "00:05:15 (t=0)");
  EXPECT_EQ(lines[959], "23:59:15 (t=0)");  // 959 - 1 is a multiple of 2
  // 12:00 lies after start 479 (11:59:15) and before start 480 (12:00:45).
  EXPECT_EQ(index, 479);
  EXPECT_EQ(CycleStartIndexAt(synch, 90, 0.5, true), 479);
  EXPECT_EQ(CycleStartIndexAt(synch, 90, 0.0, true), 0);

  // One network cycle per common cycle: no marks; without synchronisation the list starts at midnight.
  ListCycleStartTimes(lines, index, synch, 90, 0.5, 90, false);
  EXPECT_EQ(lines[0], "00:00:00");
  EXPECT_FALSE(lines[1].contains("t=0"));
  EXPECT_EQ(lines.size(), 960);

  for (double bad : {0.1, 0.0, -5.0, std::nan(""), double(INFINITY)}) {
    ListCycleStartTimes(lines, index, synch, bad, 0.5, 180, true);
    EXPECT_TRUE(lines.isEmpty()) << bad;
    EXPECT_EQ(index, 0);
  }
}

// ---------------------------------------------------------------------------
// Rescaling

TEST_F(CycleLengthsTest, NearestMultiplierAfterAChange) {
  struct Case {
    int from;
    double ratio;
    bool all;
    int to;
  };
  const Case cases[] = {
      {Full, 1.5, true, ThreeHalvesCL},
      {Half, 1.5, true, ThreeFourthsCL},
      {Full, 1.7, true, ThreeHalvesCL},                    // nearest of 1.7
      {Full, 1.75, true, DoubleCL},                        // halfway 1.5/2: the lower index, not value
      {UncoordinatedImpliedCL, 1.5, true, ThreeHalvesCL},  // exact multiplier
      {UncoordinatedImpliedCL, 1.7, true, UncoordinatedImpliedCL},
      {UncoordinatedSpecifiedCL, 1.7, false, ThreeHalvesCL},  // part of the network
      {Full, 0.0, true, Full},
      {Full, -2.0, true, Full},
      {Full, double(INFINITY), true, Full},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaledAdjustedCycle(c.from, c.ratio, c.all), c.to) << c.from << " x " << c.ratio;
  EXPECT_EQ(ScaledAdjustedCycle(Full, std::nan(""), true), Full);
}

TEST_F(CycleLengthsTest, WhenTheScalingIsOffered) {
  double e = 0;
  const std::vector<int> fullAndHalf = {Full, Half, Full};
  EXPECT_TRUE(ShouldOfferToScaleAdjustedCycles(fullAndHalf, 1.5, e));
  EXPECT_DOUBLE_EQ(e, 0.5);
  const std::vector<int> onlyFull = {Full, Full, UncoordinatedImpliedCL};
  EXPECT_FALSE(ShouldOfferToScaleAdjustedCycles(onlyFull, 1.5, e));
  EXPECT_FALSE(ShouldOfferToScaleAdjustedCycles(fullAndHalf, 1.7, e));       // 1.7 is no multiplier
  EXPECT_FALSE(ShouldOfferToScaleAdjustedCycles(fullAndHalf, 1.000001, e));  // no change
  const std::vector<int> withTriple = {Full, TripleCL};
  EXPECT_FALSE(ShouldOfferToScaleAdjustedCycles(withTriple, 1.5, e));  // 4.5 x is no multiplier
}

TEST_F(CycleLengthsTest, PreservingTheLocalCyclesOfTheNetwork) {
  auto nodes = addDiagram({Full, Half, Full});
  wide(nodes[2]).TimingOptions = kTimingOptionCycleLengthLocked;
  DocumentContext::instance().currentTimingPlan().CycleLength = 60;  // was 90
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  sink.answers = {mrNo};  // the second command link: preserve
  EXPECT_TRUE(OfferToScaleAdjustedCycles(0, 1.5));
  ASSERT_EQ(sink.asked.size(), 1u);
  const MessageRequest& q = sink.asked[0];
  EXPECT_EQ(q.title, "Scale or Preserve the Local Cycle Lengths");
  EXPECT_EQ(q.helpContext, 26);
  EXPECT_TRUE(q.detail.contains("so 90s → 60s, 45s → 30s, etc.")) << q.detail.toStdString();
  EXPECT_TRUE(q.detail.contains("so 90s → 90s, 45s → 45s, etc.")) << q.detail.toStdString();
  EXPECT_EQ(wide(nodes[0]).AdjustedCycle, ThreeHalvesCL);
  EXPECT_EQ(wide(nodes[1]).AdjustedCycle, ThreeFourthsCL);
  EXPECT_EQ(wide(nodes[2]).AdjustedCycle, Full);  // locked
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);

  // Scaling (the first link) changes nothing.
  sink.answers = {mrYes};
  wide(nodes[0]).AdjustedCycle = Full;
  EXPECT_FALSE(OfferToScaleAdjustedCycles(0, 1.5));
  EXPECT_EQ(wide(nodes[0]).AdjustedCycle, Full);
}

TEST_F(CycleLengthsTest, NoOfferWhenAllIntersectionsRunTheNetworkCycle) {
  addDiagram({Full, Full});
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  EXPECT_FALSE(OfferToScaleAdjustedCycles(0, 1.5));
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(CycleLengthsTest, ScalingSpeeds) {
  auto nodes = addDiagram({Full, Full});
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  int undoCalls = 0;
  undoEdits.pushScaleSpeedsUndo = [&](int, int, int, double) { ++undoCalls; };
  sink.answers = {mrNo};
  OfferToScaleSpeeds(0, 0, 0, 1.5);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].helpContext, 94);
  EXPECT_EQ(sink.asked[0].defaultButton, int(mbNo));
  EXPECT_EQ(undoCalls, 0);
  EXPECT_FLOAT_EQ(nodes[0]->IntersectionParameters->TimingPlan[0].ApproachData[DIRight].ApproachWide.BandSpeed[0], 30);

  sink.answers = {mrYes};
  OfferToScaleSpeeds(0, 0, 0, 1.5);
  EXPECT_EQ(undoCalls, 1);
  for (IntersectionLink* n : nodes) {
    const auto& a = n->IntersectionParameters->TimingPlan[0].ApproachData;
    EXPECT_FLOAT_EQ(a[DIRight].ApproachWide.BandSpeed[scDesignSpeed], 45);
    EXPECT_FLOAT_EQ(a[DILeft].ApproachWide.BandSpeed[scDesignSpeed], 45);
    EXPECT_FLOAT_EQ(a[DIInto].ApproachWide.BandSpeed[scDesignSpeed], 30);  // no crossing artery
  }
  undoEdits.pushScaleSpeedsUndo = nullptr;

  OfferToScaleSpeeds(0, 0, 0, 1.0);  // no change of cycle: no question
  EXPECT_EQ(sink.asked.size(), 2u);

  TIntersectTimingPlanRecord plan;
  for (int d = 0; d < kDirectionCount; ++d) plan.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] = 20;
  ScaleDesignSpeeds(plan, 0.5, true);
  for (int d = 0; d < kDirectionCount; ++d) EXPECT_FLOAT_EQ(plan.ApproachData[d].ApproachWide.BandSpeed[0], 10);
}

TEST_F(CycleLengthsTest, MinimumCyclicDifference) {
  EXPECT_DOUBLE_EQ(MinimumCyclicDifference(10, 90, 100), 20);
  EXPECT_DOUBLE_EQ(MinimumCyclicDifference(90, 10, 100), -20);
  EXPECT_DOUBLE_EQ(MinimumCyclicDifference(0, 50, 100), -50);  // tie: h
  EXPECT_DOUBLE_EQ(MinimumCyclicDifference(50, 0, 100), 50);
  EXPECT_DOUBLE_EQ(MinimumCyclicDifference(370, 10, 100), -40);
  EXPECT_DOUBLE_EQ(MinimumCyclicDifference(30, 10, 0), 20);  // no cycle: plain difference
  EXPECT_DOUBLE_EQ(MinimumCyclicDifference(30, 10, std::nan("")), 20);
}
