#include "model/OffsetReferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "model/DocumentContext.h"
#include "model/VoVars.h"

namespace {

// Clearance times shared by every approach, seconds. A 100 s Full cycle makes
// one second one percent.
constexpr float kYellow = 4, kAllRed = 2, kFdw = 5, kAwf = 1;
constexpr float kLtYellow = 3, kLtAllRed = 1;
constexpr double kCycle = 100;

// The artery's left-turn phasing of one fixture: per artery approach (DIRight,
// DILeft) its sequence, left-turn split, lagging left-turn split and through
// split. The splits make both artery rings equally long.
struct Phasing {
  const char* name;
  SequenceIndex seq[2];
  double L[2];
  double G[2];
  double T[2];
};

const Phasing kPhasings[] = {
    {"none", {None, None}, {0, 0}, {0, 0}, {60, 60}},
    {"lead-lead", {Lead, Lead}, {10, 15}, {0, 0}, {45, 50}},
    {"lag-lag", {Lag, Lag}, {10, 15}, {0, 0}, {45, 50}},
    {"leadlag-leadlag", {LeadPlusLag, LeadPlusLag}, {10, 12}, {8, 5}, {48, 47}},
    {"lead-lag", {Lead, Lag}, {10, 14}, {0, 0}, {48, 52}},
    {"lag-lead", {Lag, Lead}, {14, 10}, {0, 0}, {52, 48}},
    {"lead-none", {Lead, None}, {12, 0}, {0, 0}, {60, 48}},
    {"lag-none", {Lag, None}, {12, 0}, {0, 0}, {60, 48}},
    {"leadlag-lead", {LeadPlusLag, Lead}, {10, 12}, {6, 0}, {48, 44}},
};

struct Intersection {
  ArterialRecord art;
  TIntersectStaticRecord st;
  TIntersectTimingPlanRecord plan;

  explicit Intersection(const Phasing& p) {
    art.ArterialWide.OneWayForbiddenDirection = DIInto;  // two-way
    plan.IntersectionWide.OneWayDeniedDirection = DIInto;
    plan.IntersectionWide.AdjustedCycle = Full;
    for (int d = 0; d < kDirectionCount; ++d) {
      for (int m = 0; m < kMovementCount; ++m) {
        auto& t = st.ApproachData[d].MovementData[m];
        t.PhaseNumber = DefaultPhaseNumber[d][m];
        const bool left = m == LeftTurn || m == LagLeftTurn;
        t.YellowTime = left ? kLtYellow : kYellow;
        t.AllRedTime = left ? kLtAllRed : kAllRed;
        t.FlashingDontWalkTime = left ? 0 : kFdw;
        t.AdvanceWarningFlasherLagTime = left ? 0 : kAwf;
        t.StartUpLostTime = 2;
      }
    }
    const double tot = std::max(p.L[1] + p.T[0] + (p.seq[1] == LeadPlusLag ? p.G[1] : 0),
                                p.L[0] + p.T[1] + (p.seq[0] == LeadPlusLag ? p.G[0] : 0));
    for (int i = 0; i < 2; ++i) {
      auto& a = plan.ApproachData[i];
      a.ApproachWide.LeftPhaseSeq = p.seq[i];
      a.MovementData[Through].Split = float(p.T[i]);
      a.MovementData[LeftTurn].Split = float(p.L[i]);
      a.MovementData[LagLeftTurn].Split = float(p.G[i]);
    }
    for (int d = DIInto; d <= DIOutof; ++d) plan.ApproachData[d].MovementData[Through].Split = float(kCycle - tot);
  }
};

// ---------------------------------------------------------------------------
// The ring timeline, built from the phasing alone: times in seconds from the
// start of the artery's part of the rings (both rings start together there).

struct Timeline {
  double thrStart[2], thrEnd[2];
  std::vector<double> leftStarts, leftEnds;  // every left-turn interval
  double total;
  bool bothLead;
};

bool leadsSeq(SequenceIndex s) { return s == Lead || s == LeadPlusLag || s == SplitLead; }
bool lagsSeq(SequenceIndex s) { return s == Lag || s == LeadPlusLag || s == SplitLag; }

Timeline buildTimeline(const Phasing& p) {
  Timeline tl{};
  for (int x = 0; x < 2; ++x) {
    const int y = 1 - x;
    // Ring of x: y's leading left, x's through, y's lagging left.
    tl.thrStart[x] = leadsSeq(p.seq[y]) ? p.L[y] : 0;
    tl.thrEnd[x] = tl.thrStart[x] + p.T[x];
  }
  tl.total = 0;
  for (int x = 0; x < 2; ++x) {
    const int y = 1 - x;
    // x's left turn runs in y's ring: leading before y's through, lagging after it.
    double ringEnd = tl.thrEnd[y];
    if (leadsSeq(p.seq[x])) {
      tl.leftStarts.push_back(0);
      tl.leftEnds.push_back(p.L[x]);
    }
    if (lagsSeq(p.seq[x])) {
      const double length = p.seq[x] == LeadPlusLag ? p.G[x] : p.L[x];
      tl.leftStarts.push_back(tl.thrEnd[y]);
      tl.leftEnds.push_back(tl.thrEnd[y] + length);
      ringEnd += length;
    }
    tl.total = std::max(tl.total, ringEnd);
  }
  tl.bothLead = leadsSeq(p.seq[0]) && leadsSeq(p.seq[1]);
  return tl;
}

// Time of reference event R on the timeline. With clearance the end events
// of the throughs are their yellow (with the flasher's lead), walk clearance
// or red; without, the ends of the splits. Left-turn ends are always their
// yellow or red. The second left turn is the first one to start after the
// first (the lagging part of a Lead+Lag one), or the first when none does.
double eventTime(const Timeline& tl, int R, bool addClearance) {
  const double clear = !addClearance          ? 0
                       : (R >= 6 && R <= 8)   ? double(kFdw) + kYellow + kAllRed
                       : (R >= 15 && R <= 17) ? double(kAllRed)
                                              : double(kYellow) + kAllRed + kAwf;
  const auto& starts = tl.leftStarts;
  const auto& ends = tl.leftEnds;
  const auto mn = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  const auto mx = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  switch (R) {
    case BeginThrough:
      return std::min(tl.thrStart[0], tl.thrStart[1]);
    case Begin2ndThrough:
      return std::max(tl.thrStart[0], tl.thrStart[1]);
    case BeginGreen:
      return 0;
    case EndThrough:
    case EndThroughWalk:
    case EndThroughYellow:
      return std::max(tl.thrEnd[0], tl.thrEnd[1]) - clear;
    case End2ndThrough:
    case End2ndThroughWalk:
    case End2ndThroughYellow:
      return std::min(tl.thrEnd[0], tl.thrEnd[1]) - clear;
    case EndGreen:
    case EndWalk:
    case EndYellow:
      return tl.total - clear;
    case BeginLeftTurn:
      return starts.empty() ? 0 : mn(starts);
    case Begin2ndLeftTurn: {
      if (starts.empty()) return 0;
      double second = mn(starts);
      for (double s : starts)
        if (s > mn(starts) && (second == mn(starts) || s < second)) second = s;
      return second;
    }
    case EndLeftTurnGreen:
      return ends.empty() ? 0 : mx(ends) - kLtYellow - kLtAllRed;
    case End2ndLeftTurnGreen:
      return ends.empty() ? 0 : mn(ends) - kLtYellow - kLtAllRed;
    case EndLeftTurnYellow:
      return ends.empty() ? 0 : mx(ends) - kLtAllRed;
    default:
      return ends.empty() ? 0 : mn(ends) - kLtAllRed;  // End2ndLeftTurnYellow
  }
}

double wrap(double v) {
  v = std::fmod(v, 100.0);
  if (v < 0) v += 100.0;
  if (v >= 100.0 - 1e-9) v = 0;
  return v;
}

// The start of b's green when the event sits at Offset: both left turns
// leading, b's own leading left turn at the ring start; else b's through.
double expectedGreen(const Phasing& p, int b, int R, bool addClearance, double offset) {
  const Timeline tl = buildTimeline(p);
  const double barrier = offset - eventTime(tl, R, addClearance);
  const double start = tl.bothLead ? 0 : tl.thrStart[b];
  return wrap(barrier + start);
}

double cyclicGap(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 100.0 - d);
}

class OffsetReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DocumentContext::instance().reset();
    ResetPreferences();
    Preferences().UnitsOfMeasure.SplitUnit = percent;
    Preferences().UnitsOfMeasure.OffsetUnit = percent;
    Preferences().UnitsOfMeasure.SplitDecimalPlaces = 1;
    DocumentContext::instance().currentTimingPlan().CycleLength = float(kCycle);
  }
};

}  // namespace

// Every phasing, both artery approaches, all 18 references, with and without
// clearance, at several offsets: the green starts where the timeline puts it.
TEST_F(OffsetReferencesTest, AllReferencesAgreeWithTheRingTimeline) {
  for (const Phasing& p : kPhasings)
    for (int R = 0; R < kOffsetReferenceCount; ++R)
      for (bool add : {true, false})
        for (double offset : {0.0, 37.5, 99.0}) {
          Intersection x(p);
          x.plan.IntersectionWide.OffsetReference = OffsetReferenceIndex(R);
          x.plan.IntersectionWide.Offset = float(offset);
          for (int b = 0; b < 2; ++b) {
            const double got = BeginGreenOffset(x.art, x.st, x.plan, kCycle, DirectionIndex(b), add);
            const double want = expectedGreen(p, b, R, add, offset);
            EXPECT_LT(cyclicGap(got, want), 1e-4)
                << p.name << " R=" << R << " (" << OffsetReferenceLabels[R] << ") b=" << DirectionNames[b]
                << " clearance=" << add << " offset=" << offset << ": got " << got << ", timeline " << want;
            EXPECT_GE(got, 0);
            EXPECT_LT(got, 100);
          }
        }
}

TEST_F(OffsetReferencesTest, LeadingPedestrianPhaseDelaysTheVehicleGreen) {
  Intersection x(kPhasings[0]);
  x.plan.ApproachData[DIRight].ApproachWide.PedPhaseSeq = Lead;
  x.plan.ApproachData[DIRight].MovementData[Pedestrian].Split = 10;
  for (int d = DIInto; d <= DIOutof; ++d) x.plan.ApproachData[d].MovementData[Through].Split = 30;
  x.plan.IntersectionWide.OffsetReference = BeginGreen;
  x.plan.IntersectionWide.Offset = 20;
  // The phase starts at 20; the vehicles after the 10 % walk.
  EXPECT_NEAR(BeginGreenOffset(x.art, x.st, x.plan, kCycle, DIRight, true), 30, 1e-4);
  EXPECT_NEAR(BeginGreenOffset(x.art, x.st, x.plan, kCycle, DILeft, true), 30, 1e-4);
}

TEST_F(OffsetReferencesTest, UnusedRedCountsOnlyForEndReferences) {
  Phasing p = kPhasings[0];
  p.T[1] = 50;  // DILeft's ring 10 % short of DIRight's 60
  Intersection x(p);
  EXPECT_NEAR(GetUnusedRedTime(x.art, x.st, x.plan, DILeft), 10, 1e-4);
  EXPECT_NEAR(GetUnusedRedTime(x.art, x.st, x.plan, DIRight), 0, 1e-4);
  // The phase ends at 0, 60 after the barrier: DILeft starts at the barrier, 40.
  x.plan.IntersectionWide.OffsetReference = EndGreen;
  EXPECT_NEAR(BeginGreenOffset(x.art, x.st, x.plan, kCycle, DILeft, false), 40, 1e-4);
  x.plan.IntersectionWide.OffsetReference = BeginThrough;
  EXPECT_NEAR(BeginGreenOffset(x.art, x.st, x.plan, kCycle, DILeft, false), 0, 1e-4);
}

// One artery through runs two phases in sequence and the other, 15 % shorter,
// idles first in its ring. Whatever the reference and offset, both throughs
// start where the ring start reckoned from the offset puts them, and the one
// running from the barrier where it starts with its idle time last.
TEST_F(OffsetReferencesTest, AThroughIdlingFirstStartsWhereItsRingRunsIt) {
  struct Case {
    int phasing;
    DirectionIndex sequenced;
  };
  for (const Case c : {Case{0, DIRight}, Case{0, DILeft}, Case{4, DIRight}, Case{6, DILeft}, Case{7, DIRight}}) {
    Phasing p = kPhasings[c.phasing];
    const DirectionIndex idle = OppositeDirection[c.sequenced];
    p.T[idle] -= 15;
    Intersection x(p);
    const Intersection plain = x;
    x.st.ApproachData[c.sequenced].MovementData[Through].SequencePhaseNumber[0] = 16;
    x.plan.ApproachData[c.sequenced].MovementData[Through].SequenceSplit[0] = 20;
    double at[2] = {0, 0};
    for (int d = 0; d < 2; ++d)
      ASSERT_TRUE(GetExactMovementOffset(x.art, x.st, x.plan, kCycle, 0, DirectionIndex(d), Through, at[d]));
    // What the shape is for: the shorter through waits 15 % more in its ring.
    double was[2] = {0, 0};
    for (int d = 0; d < 2; ++d)
      ASSERT_TRUE(
          GetExactMovementOffset(plain.art, plain.st, plain.plan, kCycle, 0, DirectionIndex(d), Through, was[d]));
    ASSERT_NEAR(at[idle] - was[idle], 15, 1e-4) << p.name;
    ASSERT_NEAR(at[c.sequenced], was[c.sequenced], 1e-4) << p.name;
    for (int R = 0; R < kOffsetReferenceCount; ++R)
      for (double offset : {0.0, 37.5, 99.0}) {
        SCOPED_TRACE(testing::Message() << p.name << ", " << DirectionNames[c.sequenced] << " in sequence, R=" << R
                                        << " (" << OffsetReferenceLabels[R] << ") offset=" << offset);
        x.plan.IntersectionWide.OffsetReference = OffsetReferenceIndex(R);
        x.plan.IntersectionWide.Offset = float(offset);
        Intersection last = plain;
        last.plan.IntersectionWide = x.plan.IntersectionWide;
        const double ringStart = offset - GetExactOffsetInRing(x.art, x.st, x.plan, kCycle);
        for (int d = 0; d < 2; ++d) {
          const double got = BeginThroughOffset(x.art, x.st, x.plan, kCycle, DirectionIndex(d), true);
          EXPECT_LT(cyclicGap(got, wrap(ringStart + at[d])), 1e-4)
              << DirectionNames[d] << ": got " << got << ", rings " << wrap(ringStart + at[d]);
        }
        if (R != BeginThrough && R != Begin2ndThrough)
          EXPECT_LT(cyclicGap(BeginThroughOffset(x.art, x.st, x.plan, kCycle, c.sequenced, true),
                              BeginThroughOffset(last.art, last.st, last.plan, kCycle, c.sequenced, true)),
                    1e-4);
      }
  }
}

TEST_F(OffsetReferencesTest, ReferenceNamesCarryTheCoincidingPhases) {
  Intersection x(kPhasings[0]);
  x.plan.IntersectionWide.OffsetReference = BeginThrough;
  QString name;
  QStringList all;
  GetOffsetReferenceNamesAndPhases(x.art, x.st, x.plan, false, BeginThrough, &all, name);
  EXPECT_EQ(name, QStringLiteral("Start of first through movement (ϕ2 & ϕ6)"));
  ASSERT_EQ(all.size(), kOffsetReferenceCount);
  EXPECT_EQ(all[EndGreen], QStringLiteral("Start of arterial phase yellow (ϕ2 & ϕ6)"));
  // The same phase in both rings is named once; the cross-street flag is named when asked.
  x.st.ApproachData[DILeft].MovementData[Through].PhaseNumber = 2;
  GetOffsetReferenceNamesAndPhases(x.art, x.st, x.plan, true, BeginThrough, nullptr, name);
  EXPECT_EQ(name, QStringLiteral("Start of first through movement (ϕ2)"));
  x.plan.IntersectionWide.OffsetForSideStreet = 1;
  GetOffsetReferenceNamesAndPhases(x.art, x.st, x.plan, true, BeginThrough, nullptr, name);
  EXPECT_TRUE(name.startsWith("Start of first through movement along cross-street")) << name.toStdString();
}

TEST_F(OffsetReferencesTest, RingPositionsUseTheShownSplits) {
  Preferences().UnitsOfMeasure.SplitUnit = seconds;
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 0;
  Phasing p = kPhasings[0];
  p.T[0] = p.T[1] = 25;  // 22.5 s of 90 s, shown as 22 s (half to even)
  Intersection x(p);
  for (int d = DIInto; d <= DIOutof; ++d) x.plan.ApproachData[d].MovementData[Through].Split = 75;
  double pos = -1;
  ASSERT_TRUE(GetMovementOffset(x.art, x.st, x.plan, 90, 0, DIInto, Through, pos));
  EXPECT_NEAR(pos, 22.0 / 90 * 100, 1e-4);
  ASSERT_TRUE(GetMovementOffset(x.art, x.st, x.plan, 90, 2, DIRight, Through, pos));  // yellow: 22 - 6 s
  EXPECT_NEAR(pos, 16.0 / 90 * 100, 1e-4);
  ASSERT_TRUE(GetMovementOffset(x.art, x.st, x.plan, 90, 3, DIRight, Through, pos));  // red: 22 - 2 s
  EXPECT_NEAR(pos, 20.0 / 90 * 100, 1e-4);
  EXPECT_FALSE(GetMovementOffset(x.art, x.st, x.plan, 90, 0, DIRight, LagLeftTurn, pos));
}

TEST_F(OffsetReferencesTest, OffsetTolerance) {
  Intersection x(kPhasings[0]);
  Preferences().UnitsOfMeasure.OffsetDecimalPlaces = 1;
  EXPECT_NEAR(GetOffsetTolerance(x.art, x.st, x.plan, 80), 0.1, 1e-12);
  Preferences().UnitsOfMeasure.OffsetUnit = seconds;  // 0.1 s of 80 s
  EXPECT_NEAR(GetOffsetTolerance(x.art, x.st, x.plan, 80), 0.125, 1e-12);
}

TEST_F(OffsetReferencesTest, DegenerateCyclesGiveFiniteOffsets) {
  for (const Phasing& p : kPhasings)
    for (double cycle : {0.0, -10.0, std::nan(""), double(INFINITY)})
      for (int R = 0; R < kOffsetReferenceCount; ++R) {
        Intersection x(p);
        x.plan.IntersectionWide.OffsetReference = OffsetReferenceIndex(R);
        x.plan.IntersectionWide.Offset = 50;
        for (int d = 0; d < kDirectionCount; ++d) {
          const double v = BeginGreenOffset(x.art, x.st, x.plan, cycle, DirectionIndex(d), true);
          EXPECT_TRUE(v >= 0 && v < 100) << p.name << " " << cycle << " R=" << R << " -> " << v;
        }
      }
}
