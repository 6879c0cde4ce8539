// Splits: side-street split, ring sums, the split-sum and clearance checks,
// rescaling by flexibility and ring balancing. Expected values are worked
// out by hand in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <QString>
#include <QStringList>

#include "RingChecker.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"

namespace {

struct SplitsFixture {
  ArterialRecord art;
  TIntersectStaticRecord st;
  TIntersectTimingPlanRecord plan;

  SplitsFixture() {
    art.ArterialWide.OneWayForbiddenDirection = DIInto;  // two-way
    plan.IntersectionWide.OneWayDeniedDirection = DIInto;
    plan.IntersectionWide.AdjustedCycle = Full;
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        st.ApproachData[d].MovementData[m].PhaseNumber = DefaultPhaseNumber[d][m];
  }
  SplitsFixture& split(DirectionIndex d, MovementIndex m, float v, TSplitFlexibilityIndex flex = SFScaledWithExcess) {
    plan.ApproachData[d].MovementData[m].Split = v;
    plan.ApproachData[d].MovementData[m].SplitFlexibility = flex;
    return *this;
  }
  SplitsFixture& left(DirectionIndex d, SequenceIndex s) {
    plan.ApproachData[d].ApproachWide.LeftPhaseSeq = s;
    return *this;
  }
  SplitsFixture& ped(DirectionIndex d, SequenceIndex s) {
    plan.ApproachData[d].ApproachWide.PedPhaseSeq = s;
    return *this;
  }
  float splitOf(DirectionIndex d, MovementIndex m) const { return plan.ApproachData[d].MovementData[m].Split; }
};

// Units and preferences set per test; the defaults come back afterwards.
class SplitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPreferences();
    ResetGlobalErrorStore();
    Diagrams().reset();
    DocumentContext::instance().reset();
    units(percent, 0);
  }
  void TearDown() override {
    Diagrams().reset();
    ResetPreferences();
    ResetGlobalErrorStore();
    DocumentContext::instance().reset();
  }
  static void units(CycFracUnitIndex unit, int decimals) {
    Preferences().UnitsOfMeasure.SplitUnit = unit;
    Preferences().UnitsOfMeasure.SplitDecimalPlaces = uint8_t(decimals);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Basics

TEST_F(SplitsTest, LocalSplitUnit) {
  TIntersectStaticRecord st;
  units(seconds, 0);
  EXPECT_EQ(GetLocalSplitUnit(st), seconds);
  st.IntersectionWide.OverridingSplitUnit = percent;
  EXPECT_EQ(GetLocalSplitUnit(st), seconds) << "override bit not set";
  st.IntersectionWide.IntersectionOverrides = kOverrideSplitUnit;
  EXPECT_EQ(GetLocalSplitUnit(st), percent);
  st.IntersectionWide.IntersectionOverrides = kOverrideOffsetUnit;
  EXPECT_EQ(GetLocalSplitUnit(st), seconds) << "the offset override is another bit";
}

TEST_F(SplitsTest, SideStreetSplit) {
  {
    // A = 40 + DILeft's leading left 20 = 60, B = 45: the artery takes 60.
    SplitsFixture f;
    f.split(DIRight, Through, 40).left(DILeft, Lead).split(DILeft, LeftTurn, 20).split(DILeft, Through, 45);
    EXPECT_FLOAT_EQ(SideStSplit(f.art, f.st, f.plan), 40);
    // Lead+Lag adds the lagging part: A = 40 + 20 + 5.
    f.left(DILeft, LeadPlusLag).split(DILeft, LagLeftTurn, 5);
    EXPECT_FLOAT_EQ(SideStSplit(f.art, f.st, f.plan), 35);
  }
  {
    // DILeft not controlled (only DIRight is): B = 100 is passed over for
    // A = 60 + DILeft's leading left 10.
    SplitsFixture f;
    f.st.IntersectionWide.ExclusiveDirection = 1u << DIRight;
    f.split(DIRight, Through, 60).left(DILeft, Lead).split(DILeft, LeftTurn, 10).split(DILeft, Through, 90);
    EXPECT_FLOAT_EQ(SideStSplit(f.art, f.st, f.plan), 30);
  }
  {
    // DIRight not controlled: A = 100, B = 55 + DIRight's leading left 15.
    SplitsFixture f;
    f.st.IntersectionWide.ExclusiveDirection = 1u << DILeft;
    f.split(DIRight, Through, 90).left(DIRight, Lead).split(DIRight, LeftTurn, 15).split(DILeft, Through, 55);
    EXPECT_FLOAT_EQ(SideStSplit(f.art, f.st, f.plan), 30);
  }
  {
    // A < B < 100: B.
    SplitsFixture f;
    f.split(DIRight, Through, 40).split(DILeft, Through, 50);
    EXPECT_FLOAT_EQ(SideStSplit(f.art, f.st, f.plan), 50);
  }
  {
    // Split phasing on both streets: the artery directions run one after the
    // other, A = 20 + 10 and B = 20 + 10, so the cross street gets 40.
    SplitsFixture f;
    f.left(DIRight, SplitLead).left(DILeft, SplitLead).left(DIInto, SplitLead);
    f.split(DIRight, Through, 20).split(DIRight, LeftTurn, 10).split(DILeft, Through, 20).split(DILeft, LeftTurn, 10);
    EXPECT_FLOAT_EQ(SideStSplit(f.art, f.st, f.plan), 40);
    f.left(DIInto, Lead);  // no longer split phasing on both: the larger of A and B
    EXPECT_FLOAT_EQ(SideStSplit(f.art, f.st, f.plan), 70);
  }
}

TEST_F(SplitsTest, MajorMinorSplitsWithPhaseLists) {
  // Ring of DIRight: 40 (#2) + DILeft's leading left 15 (#1) + pedestrian 20 (#10) = 75.
  // Ring of DILeft: 50 (#6) + DIRight's leading left 10 (#5) + pedestrian 20 = 80.
  SplitsFixture f;
  f.split(DIRight, Through, 40).left(DILeft, Lead).split(DILeft, LeftTurn, 15);
  f.split(DILeft, Through, 50).left(DIRight, Lead).split(DIRight, LeftTurn, 10);
  f.ped(DIRight, Lag).split(DIRight, Pedestrian, 20);
  double major = 0, minor = 0;
  QString majorPhases, minorPhases;
  GetMajorMinorSplits(f.art, f.st, f.plan, DIRight, major, minor, majorPhases, minorPhases);
  EXPECT_DOUBLE_EQ(major, 80);
  EXPECT_DOUBLE_EQ(minor, 75);
  EXPECT_EQ(majorPhases, QStringLiteral(" #6 + #5 + #10"));
  EXPECT_EQ(minorPhases, QStringLiteral(" #2 + #1 + #10"));
  // Equal sums: Direction's ring is the major one.
  f.split(DIRight, Through, 45);
  GetMajorMinorSplits(f.art, f.st, f.plan, DILeft, major, minor, majorPhases, minorPhases);
  EXPECT_EQ(majorPhases, QStringLiteral(" #6 + #5 + #10"));
  GetMajorMinorSplits(f.art, f.st, f.plan, DIRight, major, minor, majorPhases, minorPhases);
  EXPECT_EQ(majorPhases, QStringLiteral(" #2 + #1 + #10"));
  // A movement that is not served is left out of sum and list.
  f.art.ArterialWide.OneWayForbiddenDirection = DILeft;
  GetMajorMinorSplits(f.art, f.st, f.plan, DILeft, major, minor, majorPhases, minorPhases);
  EXPECT_DOUBLE_EQ(major, 45 + 20);
  EXPECT_EQ(majorPhases, QStringLiteral(" #2 + #10"));
  EXPECT_DOUBLE_EQ(minor, 10 + 20);
  EXPECT_EQ(minorPhases, QStringLiteral(" #5 + #10"));
}

// ---------------------------------------------------------------------------
// Split sums

TEST_F(SplitsTest, SplitsAddUpWithinHalfADisplayUnit) {
  // 0 decimals in percent: tolerance 0.6 percent.
  SplitsFixture f;
  f.split(DIRight, Through, 60.4f).split(DILeft, Through, 60).split(DIInto, Through, 40).split(DIOutof, Through, 40);
  QString message;
  EXPECT_TRUE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  EXPECT_EQ(message, QStringLiteral("\r\nPhases of longer ring: #2 + #8 = 100 seconds (100%)"));
  f.split(DIRight, Through, 60.7f);
  EXPECT_FALSE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  EXPECT_EQ(message, QStringLiteral("\r\nPhases of longer ring: #2 + #8 = 101 seconds (101%)"));
  // The seconds come from the local cycle: half of 90 s.
  f.split(DIRight, Through, 60).plan.IntersectionWide.AdjustedCycle = Half;
  units(percent, 1);
  EXPECT_TRUE(SplitsAddUpOK(f.art, f.st, f.plan, 90, message));
  EXPECT_EQ(message, QStringLiteral("\r\nPhases of longer ring: #2 + #8 = 45.0 seconds (100.0%)"));
}

TEST_F(SplitsTest, SplitSumToleranceInSeconds) {
  // 1 decimal: 0.06 s, in a 50 s local cycle 0.12 percent (0.06 percent when
  // the unit is percent).
  SplitsFixture f;
  f.plan.IntersectionWide.AdjustedCycle = Half;
  f.split(DIRight, Through, 60.1f).split(DIInto, Through, 40);
  QString message;
  units(seconds, 1);
  EXPECT_TRUE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  units(percent, 1);
  EXPECT_FALSE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  units(seconds, 1);
  f.split(DIRight, Through, 60.2f);
  EXPECT_FALSE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
}

TEST_F(SplitsTest, ShorterRingsCheckedOnlyWhenPreferred) {
  // Longer rings 60 + 40 = 100, shorter rings DILeft 50 + DIOutof 40 = 90.
  SplitsFixture f;
  f.split(DIRight, Through, 60).split(DILeft, Through, 50).split(DIInto, Through, 40).split(DIOutof, Through, 40);
  QString message;
  EXPECT_TRUE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  Preferences().DesktopParams.BothRingsSumToCycleLength = 1;
  EXPECT_FALSE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  EXPECT_EQ(message, QStringLiteral("\r\nPhases of longer ring: #2 + #8 = 100 seconds (100%)"
                                    "\r\nPhases of shorter ring: #6 + #4 = 90 seconds (90%)"));
}

TEST_F(SplitsTest, TIntersectionStemPassesTheShorterRingCheck) {
  // Artery rings 60 and 60 (DILeft 50 + DIRight's leading left 10). The stem
  // DIOutof has only a leading left of 40: cross rings 40 (DIInto's) and 0.
  SplitsFixture f;
  Preferences().DesktopParams.BothRingsSumToCycleLength = 1;
  f.split(DIRight, Through, 60).split(DILeft, Through, 50).left(DIRight, Lead).split(DIRight, LeftTurn, 10);
  f.left(DIOutof, Lead).split(DIOutof, LeftTurn, 40);
  QString message;
  EXPECT_TRUE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  f.st.ApproachData[DIOutof].LaneGroupData[Thru].NumOfLanes = 1;  // not a stem
  EXPECT_FALSE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
}

TEST_F(SplitsTest, ImpliedCyclesAndDegenerateCyclesNeverFailOrDivideByZero) {
  SplitsFixture f;
  f.split(DIRight, Through, 70);
  f.plan.IntersectionWide.AdjustedCycle = UncoordinatedImpliedCL;
  QString message = QStringLiteral("old");
  EXPECT_TRUE(SplitsAddUpOK(f.art, f.st, f.plan, 100, message));
  EXPECT_TRUE(message.isEmpty());
  f.plan.IntersectionWide.AdjustedCycle = Full;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // In seconds the tolerance is divided by the local cycle, which is at least
  // 1 s: 0.6 s of a 1 s cycle is 60 percent, so 70 percent passes.
  units(seconds, 0);
  for (double cycle : {0.0, -5.0, nan}) {
    EXPECT_TRUE(SplitsAddUpOK(f.art, f.st, f.plan, cycle, message)) << cycle;
    EXPECT_EQ(message, QStringLiteral("\r\nPhases of longer ring: #2 + #8 = 1 seconds (70%)"));
  }
  EXPECT_FALSE(SplitsAddUpOK(f.art, f.st, f.plan, inf, message));
  units(percent, 0);
  for (double cycle : {0.0, -5.0, inf, nan}) EXPECT_FALSE(SplitsAddUpOK(f.art, f.st, f.plan, cycle, message)) << cycle;
}

// ---------------------------------------------------------------------------
// Clearance checks

TEST_F(SplitsTest, ClearanceTimeFitsTheSplit) {
  // 30 percent of 100 s = 30 s, plus 0.6 s tolerance at 0 decimals.
  SplitsFixture f;
  f.split(DIRight, Through, 30);
  const CrossingInstance none;
  EXPECT_TRUE(ClearanceTimeOK(none, f.art, f.st, 100, f.plan, DIRight, Through, 30.5));
  EXPECT_FALSE(ClearanceTimeOK(none, f.art, f.st, 100, f.plan, DIRight, Through, 30.7));
  EXPECT_TRUE(ClearanceTimeOK(none, f.art, f.st, 100, f.plan, DIRight, Through, 0));
  EXPECT_FALSE(ClearanceTimeOK(none, f.art, f.st, 50, f.plan, DIRight, Through, 15.7)) << "15 s of a 50 s cycle";
  EXPECT_TRUE(ClearanceTimeOK(none, f.art, f.st, 100, f.plan, DIRight, LeftTurn, 99)) << "no left turn: not used";
  units(percent, 2);  // 0.006 s
  EXPECT_FALSE(ClearanceTimeOK(none, f.art, f.st, 100, f.plan, DIRight, Through, 30.01));
}

TEST_F(SplitsTest, MovementClearanceTime) {
  TMovementStaticRecord m;
  m.WalkTime = 7;
  m.FlashingDontWalkTime = 10;
  m.AdvanceWarningFlasherLagTime = 20;
  m.YellowTime = 4;
  m.AllRedTime = 1;
  EXPECT_DOUBLE_EQ(MovementClearanceTime(m), 20 + 4 + 1);
  m.AdvanceWarningFlasherLagTime = 5;
  EXPECT_DOUBLE_EQ(MovementClearanceTime(m), 7 + 10 + 4 + 1);
}

namespace {

class RecordingWarning : public IScrollableWarning {
 public:
  QStringList labels;
  QList<QStringList> lines;
  bool ShowModal(const QString& label, const QStringList& l, int) override {
    labels << label;
    lines << l;
    return true;
  }
};

// A document diagram (caption, artery orientation) whose intersections take
// the fixtures' records; the stored links stay those of unlinked nodes.
TDiagramRoute* addDiagram(const char* caption, ArtOrientationIndex orientation,
                          std::initializer_list<std::pair<const SplitsFixture*, const char*>> intersections) {
  std::vector<float> distances(intersections.size(), 500.0f);
  TDiagramRoute* route = ringtest::AddDiagram(distances);
  route->SetCaption(QString::fromLatin1(caption));
  route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIInto;
  route->ArterialParameters.ArterialWide.OrientationOfRight = orientation;
  const int m = Diagrams().IndexOf(route) + 1;
  int p = 0;
  for (const auto& [fixture, name] : intersections) {
    TIntersectionParameters& ip = *ringtest::Node(m, ++p)->IntersectionParameters;
    IntersectLinkRecord links[kLinkTensionCount];
    std::memcpy(links, ip.Static.NextLinkedInt, sizeof links);
    ip.Static = fixture->st;
    std::memcpy(ip.Static.NextLinkedInt, links, sizeof links);
    ip.Static.IntersectionWide.NameOfInt.set(QString::fromLatin1(name));
    ip.TimingPlan.assign(DocumentContext::instance().NetworkTimingPlan.size(), fixture->plan);
  }
  return route;
}

float documentSplit(int m, int p, DirectionIndex d, MovementIndex mv) {
  return ringtest::Node(m, p)->IntersectionParameters->TimingPlan[0].ApproachData[d].MovementData[mv].Split;
}

}  // namespace

TEST_F(SplitsTest, CrossingInstanceOfALinkedIntersection) {
  // Diagram 1 runs east, diagram 2 north; their first intersections are one.
  // The crossing instance serves only its DIRight (northbound): this
  // artery's eastbound through (its DIOutof) is not used there.
  SplitsFixture a, b;
  a.split(DIRight, Through, 40).split(DIInto, Through, 40);
  b.st.IntersectionWide.ExclusiveDirection = 1u << DIRight;
  TDiagramRoute* east = addDiagram("East St", East, {{&a, "X"}});
  TDiagramRoute* north = addDiagram("North Av", North, {{&b, "X"}});
  ringtest::LinkRing(LTEverything, {{1, 1}, {2, 1}});
  IntersectionLink* node = ringtest::Node(1, 1);
  const CrossingInstance crossing = GetCrossingInstance(east, node);
  ASSERT_TRUE(crossing.present());
  EXPECT_EQ(crossing.Arterial, &north->ArterialParameters);
  EXPECT_EQ(crossing.Static, &ringtest::Node(2, 1)->IntersectionParameters->Static);
  const TIntersectionParameters& ip = *node->IntersectionParameters;
  EXPECT_FALSE(MovementIsUsed(east, node, ip.Static, ip.TimingPlan[0], DIRight, Through));
  EXPECT_TRUE(MovementIsUsed(east, node, ip.Static, ip.TimingPlan[0], DIInto, Through));
  // Not used: any clearance passes.
  EXPECT_TRUE(ClearanceTimeOK(east, node, ip.Static, 100, ip.TimingPlan[0], DIRight, Through, 99));
  EXPECT_FALSE(ClearanceTimeOK(east, node, ip.Static, 100, ip.TimingPlan[0], DIInto, Through, 99));
  EXPECT_FALSE(GetCrossingInstance(east, nullptr).present());
  EXPECT_FALSE(GetCrossingInstance(nullptr, node).present());
  // Unlinked: no crossing instance, the movement is used again.
  ringtest::LinkRing(LTEverything, {{1, 1}});
  ringtest::LinkRing(LTEverything, {{2, 1}});
  EXPECT_FALSE(GetCrossingInstance(east, node).present());
  EXPECT_TRUE(MovementIsUsed(east, node, ip.Static, ip.TimingPlan[0], DIRight, Through));
}

TEST_F(SplitsTest, CheckAllClearanceTimesListsFailingMovementsOnce) {
  DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 100;
  // A: eastbound through 20 s with 26 s of clearance and a minimum split of
  // 25 s; westbound 30 s fits; its leading left 10 s with 6 s fits; the
  // northbound through 10 s fails but allows the override.
  SplitsFixture a;
  a.split(DIRight, Through, 20).split(DILeft, Through, 30).left(DIRight, Lead).split(DIRight, LeftTurn, 10);
  a.split(DIInto, Through, 10);
  for (DirectionIndex d : {DIRight, DILeft, DIInto}) {
    a.st.ApproachData[d].MovementData[Through].FlashingDontWalkTime = 20;
    a.st.ApproachData[d].MovementData[Through].YellowTime = 4;
    a.st.ApproachData[d].MovementData[Through].AllRedTime = 2;
  }
  a.st.ApproachData[DIRight].MovementData[LeftTurn].YellowTime = 4;
  a.st.ApproachData[DIRight].MovementData[LeftTurn].AllRedTime = 2;
  a.st.ApproachData[DIRight].MovementData[Through].MinimumSplit = 25;
  a.plan.ApproachData[DIInto].MovementData[Through].MovementTimingOptions = kMovementOptionClearanceOverrides;
  // B: southbound through 10 s with 12 s of clearance.
  SplitsFixture b;
  b.split(DIOutof, Through, 10);
  b.st.ApproachData[DIOutof].MovementData[Through].YellowTime = 12;
  addDiagram("Main St", East, {{&a, "Elm"}, {&b, "Oak"}});

  // No main window: the error store gets both lists.
  CheckAllClearanceTimes();
  EXPECT_EQ(GetGlobalPlainErrorMsg(), QString::fromLatin1(kClearanceExceedsSplitText) + "\r\n" +
                                          "\"Elm\" of \"Main St\"\r\n" + "\tEastbound Through (Phase 2)\r\n" +
                                          "\"Oak\" of \"Main St\"\r\n" + "\tSouthbound Through (Phase 4)\r\n" +
                                          QString::fromLatin1(kSplitBelowMinimumText) + "\r\n" +
                                          "\"Elm\" of \"Main St\"\r\n" + "\tEastbound Through (Phase 2)\r\n");
  EXPECT_EQ(GetGlobalErrorLocation(), QStringLiteral("CheckAllClearanceTimes"));
  EXPECT_EQ(GetGlobalErrorCode(), kSplitBelowMinimumCode);
  EXPECT_EQ(GetGlobalMsgType(), mtWarning);

  // With the box: the same lists, shown; the minimum-split override exempts A.
  ResetGlobalErrorStore();
  RecordingWarning box;
  SetScrollableWarning(&box);
  ringtest::Node(1, 1)
      ->IntersectionParameters->TimingPlan[0]
      .ApproachData[DIRight]
      .MovementData[Through]
      .MovementTimingOptions = kMovementOptionMinimumSplitOverrides;
  CheckAllClearanceTimes();
  SetScrollableWarning(nullptr);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());
  ASSERT_EQ(box.labels.size(), 1);
  EXPECT_EQ(box.labels[0], QString::fromLatin1(kClearanceExceedsSplitText));
  EXPECT_EQ(box.lines[0], (QStringList{"\"Elm\" of \"Main St\"", "\tEastbound Through (Phase 2)",
                                       "\"Oak\" of \"Main St\"", "\tSouthbound Through (Phase 4)"}));
}

// ---------------------------------------------------------------------------
// Rescaling

TEST_F(SplitsTest, ScalingRulesAndSubRingTotals) {
  SplitsFixture f;
  f.split(DIRight, Through, 30, SFFixedSeconds).left(DILeft, Lead).split(DILeft, LeftTurn, 10, SFFixedPercentage);
  f.ped(DIRight, Lag).split(DIRight, Pedestrian, 20, SFFixedSeconds);
  f.split(DILeft, LagLeftTurn, 5, SFFixedSeconds);  // no Lead+Lag: does not exist
  uint8_t rules = 0;
  GetSplitsScalingRules(f.plan, 1u << DIRight, rules);
  EXPECT_EQ(rules, setBit(SFFixedSeconds)) << "DIRight's through and pedestrian";
  rules = 0;
  GetSplitsScalingRules(f.plan, directionSet(DIRight, DILeft), rules);
  EXPECT_EQ(rules, setBit(SFFixedSeconds) | setBit(SFFixedPercentage) | setBit(SFScaledWithExcess))
      << "DILeft's through is scaled";
  // DIRight's sub-ring: its through, DILeft's left turn, the artery pedestrian.
  EXPECT_DOUBLE_EQ(TotalSplitInSubRing(f.plan, DIRight, SFFixedSeconds), 30 + 20);
  EXPECT_DOUBLE_EQ(TotalSplitInSubRing(f.plan, DIRight, SFFixedPercentage), 10);
  EXPECT_DOUBLE_EQ(TotalSplitInSubRing(f.plan, DILeft, SFFixedSeconds), 20) << "the shared pedestrian";
  f.plan.IntersectionWide.AdjustedCycle = UncoordinatedImpliedCL;
  EXPECT_DOUBLE_EQ(TotalSplitInSubRing(f.plan, DIRight, SFFixedSeconds), 30 + 10 + 20);
}

TEST_F(SplitsTest, FixedSecondsKeepTheirSecondsAndScaledSplitsTakeUpTheChange) {
  // 100 s -> 80 s: the fixed 20 % throughs become 25 %; the scaled cross
  // throughs get 1 + (1 - 1.25) x 20 / 80 = 0.9375: 80 % -> 75 %.
  SplitsFixture f;
  f.split(DIRight, Through, 20, SFFixedSeconds).split(DILeft, Through, 20, SFFixedSeconds);
  f.split(DIInto, Through, 80).split(DIOutof, Through, 80);
  EXPECT_TRUE(ResetNonFixedSplits(QStringLiteral("Main St"), f.st, f.plan, 1.25));
  EXPECT_FLOAT_EQ(f.splitOf(DIRight, Through), 25);
  EXPECT_FLOAT_EQ(f.splitOf(DILeft, Through), 25);
  EXPECT_FLOAT_EQ(f.splitOf(DIInto, Through), 75);
  EXPECT_FLOAT_EQ(f.splitOf(DIOutof, Through), 75);
}

TEST_F(SplitsTest, AStreetHeldInOneDirectionKeepsBothRingsAtTheCycle) {
  // DIRight fixed 20, DILeft scaled 50, DIInto scaled 80, DIOutof scaled 50.
  // The artery holds both directions: DILeft keeps its seconds (62.5 %) and
  // counts as held, so DIOutof gets 1 - 0.25 x 50 / 50 = 0.75 (37.5 %) and
  // DIInto 1 - 0.25 x 20 / 80 = 0.9375 (75 %). Both rings stay at 100.
  SplitsFixture f;
  f.split(DIRight, Through, 20, SFFixedSeconds).split(DILeft, Through, 50);
  f.split(DIInto, Through, 80).split(DIOutof, Through, 50);
  EXPECT_TRUE(ResetNonFixedSplits(QStringLiteral("Main St"), f.st, f.plan, 1.25));
  EXPECT_FLOAT_EQ(f.splitOf(DIRight, Through), 25);
  EXPECT_FLOAT_EQ(f.splitOf(DILeft, Through), 62.5);
  EXPECT_FLOAT_EQ(f.splitOf(DIInto, Through), 75);
  EXPECT_FLOAT_EQ(f.splitOf(DIOutof, Through), 37.5);
}

TEST_F(SplitsTest, SharedPedestrianPhaseIsScaledOnce) {
  // Ring 1: 30 + pedestrian 20 (fixed) + 50, ring 2 the same. The factor is
  // 1 - 0.25 x 20 / 80 = 0.9375 for every scaled split; the pedestrian
  // phase keeps its seconds once: 25 %, so each ring stays at 100.
  SplitsFixture f;
  f.split(DIRight, Through, 30).split(DILeft, Through, 30).split(DIInto, Through, 50).split(DIOutof, Through, 50);
  f.ped(DIRight, Lag).split(DIRight, Pedestrian, 20, SFFixedSeconds);
  EXPECT_TRUE(ResetNonFixedSplits(QStringLiteral("Main St"), f.st, f.plan, 1.25));
  EXPECT_FLOAT_EQ(f.splitOf(DIRight, Pedestrian), 25);
  EXPECT_FLOAT_EQ(f.splitOf(DIRight, Through), 28.125);
  EXPECT_FLOAT_EQ(f.splitOf(DIOutof, Through), 46.875);
}

TEST_F(SplitsTest, FixedSplitsExceedingTheNewCycleChangeNothing) {
  // 100 s -> 20 s: factor 1 + (1 - 5) x 30 / 70 < 0.
  SplitsFixture f;
  f.st.IntersectionWide.NameOfInt.set(QStringLiteral("Elm"));
  f.split(DIRight, Through, 30, SFFixedSeconds).split(DILeft, Through, 30, SFFixedSeconds);
  f.split(DIInto, Through, 70).split(DIOutof, Through, 70);
  const TIntersectTimingPlanRecord before = f.plan;
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  EXPECT_FALSE(ResetNonFixedSplits(QStringLiteral("Main St"), f.st, f.plan, 5));
  EXPECT_EQ(std::memcmp(&before, &f.plan, sizeof before), 0);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text,
            QStringLiteral("Cannot hold splits fixed.\r\nThe sum of the fixed splits at\n  \"Elm\"\nof\n"
                           "  \"Main St\"\nexceeds the new cycle length."));
  EXPECT_EQ(sink.asked[0].type, mtWarning);
  EXPECT_EQ(sink.asked[0].buttons, btn(mbOK) | btn(mbHelp));
  EXPECT_EQ(sink.asked[0].helpContext, 91);
}

TEST_F(SplitsTest, NothingToRescale) {
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  SplitsFixture all;  // one flexibility everywhere
  all.split(DIRight, Through, 40).split(DILeft, Through, 40).split(DIInto, Through, 60).split(DIOutof, Through, 60);
  SplitsFixture mixed = all;
  mixed.split(DIRight, Through, 40, SFFixedSeconds).split(DILeft, Through, 40, SFFixedSeconds);
  struct Case {
    const char* what;
    SplitsFixture f;
    double ratio;
  };
  SplitsFixture specified = mixed;
  specified.plan.IntersectionWide.AdjustedCycle = UncoordinatedSpecifiedCL;
  SplitsFixture oneRingFixed = mixed;  // ring 2 has nothing scaled
  oneRingFixed.split(DIOutof, Through, 60, SFFixedPercentage).split(DILeft, Through, 40, SFFixedPercentage);
  const Case cases[] = {
      {"one flexibility", all, 1.25},
      {"ratio 1 within 1e-5", mixed, 1.000005},
      {"specified cycle", specified, 1.25},
      {"a ring without scaled splits", oneRingFixed, 1.25},
      {"ratio 0", mixed, 0},
      {"infinite ratio", mixed, std::numeric_limits<double>::infinity()},
      {"NaN ratio", mixed, std::numeric_limits<double>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    SplitsFixture f = c.f;
    EXPECT_FALSE(ResetNonFixedSplits(QString(), f.st, f.plan, c.ratio)) << c.what;
    EXPECT_EQ(std::memcmp(&f.plan, &c.f.plan, sizeof f.plan), 0) << c.what;
  }
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(SplitsTest, ScaleNonFixedSplitsOverADiagramRange) {
  SplitsFixture f;
  f.split(DIRight, Through, 20, SFFixedSeconds).split(DILeft, Through, 20, SFFixedSeconds);
  f.split(DIInto, Through, 80).split(DIOutof, Through, 80);
  addDiagram("One", North, {{&f, "A"}});
  addDiagram("Two", North, {{&f, "B"}, {&f, "C"}});
  ScaleNonFixedSplits(1, 5, 0, 1.25);
  EXPECT_FLOAT_EQ(documentSplit(1, 1, DIRight, Through), 20);
  EXPECT_FLOAT_EQ(documentSplit(2, 1, DIRight, Through), 25);
  EXPECT_FLOAT_EQ(documentSplit(2, 2, DIInto, Through), 75);
  ScaleNonFixedSplits(-3, 0, 4, 1.25);  // a plan the intersections do not have
  EXPECT_FLOAT_EQ(documentSplit(1, 1, DIRight, Through), 20);
  ScaleNonFixedSplits(0, 0, 0, 1);  // no change of cycle
  EXPECT_FLOAT_EQ(documentSplit(1, 1, DIRight, Through), 20);
}

// ---------------------------------------------------------------------------
// Balancing

namespace {

SequenceOfMovements ringOf(std::initializer_list<float> splits) {
  SequenceOfMovements seq;
  for (float s : splits) {
    SequenceOfMovementsRecord r;
    r.StageSplit = s;
    seq.push_back(r);
  }
  return seq;
}

}  // namespace

TEST_F(SplitsTest, BalanceRingSplit) {
  // 33.3 / 33.3 / 33.4 % of 100 s round to 33 s each: 1 s short. The errors
  // are -0.3, -0.3, -0.4; the third is closest to -1 and takes the second.
  SequenceOfMovements ring = ringOf({33.3f, 33.3f, 33.4f});
  EXPECT_TRUE(BalanceRingSplit(ring, 0, 100));
  EXPECT_FLOAT_EQ(ring[0].StageSplit, 33);
  EXPECT_FLOAT_EQ(ring[1].StageSplit, 33);
  EXPECT_FLOAT_EQ(ring[2].StageSplit, 34);
  // Already whole seconds: nothing changes.
  ring = ringOf({30, 30, 40});
  EXPECT_FALSE(BalanceRingSplit(ring, 0, 100));
  EXPECT_FLOAT_EQ(ring[2].StageSplit, 40);
  // A 40 s cycle: 12.4 + 12.4 + 15.2 s round to 39 s. A whole second off is
  // balanced at any cycle length; the first of the two closest errors (-0.4)
  // takes it: 13 s = 32.5 %.
  ring = ringOf({31, 31, 38});
  EXPECT_TRUE(BalanceRingSplit(ring, 0, 40));
  EXPECT_FLOAT_EQ(ring[0].StageSplit, 32.5);
  EXPECT_FLOAT_EQ(ring[1].StageSplit, 30);
  EXPECT_FLOAT_EQ(ring[2].StageSplit, 37.5);
  // One decimal: 33.33 % of 90 s = 29.997 s rounds to 30.0; the ring is whole.
  ring = ringOf({33.33f, 33.33f, 33.34f});
  EXPECT_FALSE(BalanceRingSplit(ring, 1, 90));
}

TEST_F(SplitsTest, BalanceRingSplitDegenerateInputs) {
  SequenceOfMovements empty;
  EXPECT_FALSE(BalanceRingSplit(empty, 0, 100));
  for (double cycle : {0.0, -10.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    SequenceOfMovements ring = ringOf({33.3f, 33.3f, 33.4f});
    EXPECT_FALSE(BalanceRingSplit(ring, 0, cycle)) << cycle;
    EXPECT_FLOAT_EQ(ring[0].StageSplit, 33.3f);
  }
  SequenceOfMovements ring = ringOf({std::numeric_limits<float>::quiet_NaN(), 50});
  EXPECT_FALSE(BalanceRingSplit(ring, 0, 100));
  ring = ringOf({1e30f, 50});
  EXPECT_FALSE(BalanceRingSplit(ring, 0, 100));
  ring = ringOf({33.3f, 33.3f, 33.4f});
  EXPECT_NO_THROW(BalanceRingSplit(ring, 99, 100)) << "decimals above 7 count as 7";
  EXPECT_NO_THROW(BalanceRingSplit(ring, -3, 100)) << "negative decimals count as 0";
}

TEST_F(SplitsTest, BalancedSplitsWriteBackTheChangedRing) {
  // Ring 1 = {DIRight, DIOutof}: DILeft's leading left 33.3, DIRight's
  // through 33.3, DIOutof's through 33.4 -> 33, 33, 34 s. Ring 2 = {DILeft,
  // DIInto}: 66.6 + 33.4 -> 67 + 33 = 100 s, unchanged.
  SplitsFixture f;
  f.left(DILeft, Lead).split(DILeft, LeftTurn, 33.3f).split(DIRight, Through, 33.3f).split(DIOutof, Through, 33.4f);
  f.split(DILeft, Through, 66.6f).split(DIInto, Through, 33.4f);
  TIntersectTimingPlanRecord balanced;
  EXPECT_TRUE(GetBalancedSplits(f.art, 0, f.st, 100, f.plan, balanced));
  auto split = [&](DirectionIndex d, MovementIndex m) { return balanced.ApproachData[d].MovementData[m].Split; };
  EXPECT_FLOAT_EQ(split(DILeft, LeftTurn), 33);
  EXPECT_FLOAT_EQ(split(DIRight, Through), 33);
  EXPECT_FLOAT_EQ(split(DIOutof, Through), 34);
  EXPECT_FLOAT_EQ(split(DILeft, Through), 66.6f);
  EXPECT_FLOAT_EQ(split(DIInto, Through), 33.4f);
  EXPECT_FLOAT_EQ(f.splitOf(DIRight, Through), 33.3f) << "the plan itself is not changed";
  // Balanced splits: nothing to do, the copy equals the plan.
  SplitsFixture g;
  g.split(DIRight, Through, 60).split(DILeft, Through, 60).split(DIInto, Through, 40).split(DIOutof, Through, 40);
  EXPECT_FALSE(GetBalancedSplits(g.art, 0, g.st, 100, g.plan, balanced));
  EXPECT_EQ(std::memcmp(&balanced, &g.plan, sizeof balanced), 0);
}
