// The time of a ring that neither street of the diagram runs (a six-leg
// junction's third street, left out of the diagram): at the ring's end as
// ever, or before the cross street when the plan places it there. The rings,
// the ring positions, the cross street's green and an offset referenced to
// the cross street all follow the placement; an edit of a split keeps it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "model/DocumentContext.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"

namespace ringtimeplacement {

constexpr double kCycle = 100;  // Full cycle: one second is one percent

// Artery throughs 40, cross throughs 30: 30 of the cycle neither runs.
struct Junction {
  ArterialRecord art;
  TIntersectStaticRecord st;
  TIntersectTimingPlanRecord plan;

  Junction() {
    art.ArterialWide.OneWayForbiddenDirection = DIInto;  // two-way
    plan.IntersectionWide.OneWayDeniedDirection = DIInto;
    plan.IntersectionWide.AdjustedCycle = Full;
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m) st.ApproachData[d].MovementData[m].PhaseNumber = DefaultPhaseNumber[d][m];
    through(DIRight, 40).through(DILeft, 40).through(DIInto, 30).through(DIOutof, 30);
  }
  Junction& through(DirectionIndex d, float split) {
    plan.ApproachData[d].MovementData[Through].Split = split;
    return *this;
  }
  Junction& beforeCrossStreet() {
    plan.ApproachData[DIInto].ApproachWide.RingTimePlacement |= kUnusedTimeBeforeStreet;
    return *this;
  }
};

QString ringOf(const Junction& j, DirectionSet dirs, int* barrier) {
  SequenceOfMovements seq;
  GetRingSequenceOfMovements(j.art, j.st, j.plan, dirs, seq, *barrier);
  QStringList parts;
  for (const SequenceOfMovementsRecord& s : seq)
    parts << QStringLiteral("%1%2#%3=%4")
                 .arg(QString::fromLatin1(DirectionNames[s.Direction]))
                 .arg(s.SpecialCase == SCUnusedRed ? QStringLiteral(":U") : QString())
                 .arg(s.PhaseNumber)
                 .arg(double(s.StageSplit));
  return parts.join(QLatin1Char(' '));
}

// Percent apart on the cycle (results that are not normalised included).
double cyclicGap(double a, double b) {
  const double d = std::fabs(std::fmod(a - b, 100.0));
  return std::min(d, 100.0 - d);
}

double crossPosition(const Junction& j) {
  double at = -1;
  EXPECT_TRUE(GetMovementOffset(j.art, j.st, j.plan, kCycle, 0, DIInto, Through, at));
  return at;
}

class RingTimePlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    DocumentContext::instance().reset();
    ResetPreferences();
    Preferences().UnitsOfMeasure.SplitUnit = percent;
    Preferences().UnitsOfMeasure.OffsetUnit = percent;
    Preferences().UnitsOfMeasure.SplitDecimalPlaces = 1;
    DocumentContext::instance().currentTimingPlan().CycleLength = float(kCycle);
  }
  void TearDown() override {
    DocumentContext::instance().reset();
    ResetPreferences();
  }
};

TEST_F(RingTimePlacement, AtTheRingsEndUnlessThePlanPutsItBeforeTheCrossStreet) {
  struct Case {
    const char* what;
    bool before;
    float arteryThrough;  // both artery throughs
    const char* ring1;
    const char* ring2;
    double crossAt;       // position of the cross street's through in its ring
    double idleBefore;    // UnusedTimeBeforeCrossStreet
  };
  const Case cases[] = {
      {"as ever: the idle time ends the ring", false, 40, "Right#2=40 Into#8=30", "Left#6=40 OutOf#4=30", 40, 0},
      {"before the cross street", true, 40, "Right#2=40 Into:U#0=30 Into#8=30", "Left#6=40 OutOf:U#0=30 OutOf#4=30",
       70, 30},
      // A longer artery split takes its time from the idle time, which keeps
      // its place: the cross street starts where it did.
      {"a longer artery split", true, 50, "Right#2=50 Into:U#0=20 Into#8=30", "Left#6=50 OutOf:U#0=20 OutOf#4=30",
       70, 20},
      {"rings that fill the cycle have no idle time", true, 70, "Right#2=70 Into#8=30", "Left#6=70 OutOf#4=30", 70, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Junction j;
    j.through(DIRight, c.arteryThrough).through(DILeft, c.arteryThrough);
    if (c.before) j.beforeCrossStreet();
    int barrier = 99;
    EXPECT_EQ(ringOf(j, directionSet(DIRight, DIInto), &barrier).toStdString(), c.ring1);
    EXPECT_EQ(barrier, 0);  // the barrier stays at the artery's end
    EXPECT_EQ(ringOf(j, directionSet(DILeft, DIOutof), &barrier).toStdString(), c.ring2);
    EXPECT_NEAR(crossPosition(j), c.crossAt, 1e-4);
    EXPECT_NEAR(UnusedTimeBeforeCrossStreet(j.art, j.st, j.plan), c.idleBefore, 1e-4);
    // The cross street's green, from the artery's at the offset.
    j.plan.IntersectionWide.OffsetReference = BeginGreen;
    j.plan.IntersectionWide.Offset = 10;
    EXPECT_LT(cyclicGap(NormalSideStGreenOffset(j.art, j.st, j.plan, kCycle), 10 + c.crossAt), 1e-4);
    // An offset referenced to the cross street's begin of green: the artery
    // begins that far before it.
    j.plan.IntersectionWide.OffsetForSideStreet = 1;
    j.plan.IntersectionWide.Offset = 85;
    EXPECT_LT(cyclicGap(BeginGreenOffset(j.art, j.st, j.plan, kCycle, DIRight, false), 85 - c.crossAt), 1e-4);
  }
}

// Split phasing on both streets orders the ring by phase number, where the
// placement has no meaning: it is left alone.
TEST_F(RingTimePlacement, SplitPhasingIgnoresIt) {
  Junction plain, placed;
  for (Junction* j : {&plain, &placed})
    for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
      j->plan.ApproachData[d].ApproachWide.LeftPhaseSeq = SplitLead;
      j->plan.ApproachData[d].MovementData[LeftTurn].Split = 10;
      j->through(d, 20);
    }
  placed.beforeCrossStreet();
  EXPECT_EQ(UnusedTimeBeforeCrossStreet(placed.art, placed.st, placed.plan), 0);
  for (DirectionSet ring : {directionSet(DIRight, DIInto), directionSet(DILeft, DIOutof)}) {
    int b1 = 0, b2 = 0;
    EXPECT_EQ(ringOf(placed, ring, &b1), ringOf(plain, ring, &b2));
    EXPECT_EQ(b1, b2);
  }
}

}  // namespace ringtimeplacement
