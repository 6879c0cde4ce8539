// The offset optimizer on small generated arteries: the choice helpers and
// their tables, the sections, the driver's one-way and two-way roads, the
// cycle search with its chooser, cancelling (every record of every diagram
// back), the never-worse guarantee, the yellow-trap notes and fine tuning.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/OffsetOptimizer.h"
#include "model/OffsetReferences.h"
#include "model/OptimizeUtils.h"
#include "platform/MessageSink.h"
#include "tests/model/ArteryFixture.h"
#include "tests/model/DiagramScalesDoubles.h"
#include "tests/model/OptimizerFixture.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// Answers the optimizer's questions as a test asks, and records them.
class OptimizerServicesSpy : public IOptimizerServices {
 public:
  bool Implements(const char*) const override { return true; }
  int ChooseCycleLength(const TCycleLengthTable& table) override {
    tables.push_back(table);
    if (chooseBest) {
      int best = 0;
      for (int k = 0; k <= table.LastIndex; ++k)
        if (table.Scores[size_t(k)].TotalBandQuality[scPostedSpeedLimit] >
            table.Scores[size_t(best)].TotalBandQuality[scPostedSpeedLimit])
          best = k;
      return best;
    }
    return choice;
  }
  bool ShowYellowTrapNotes(const QStringList& lines) override {
    notes = lines;
    return true;
  }
  void SetWaitCursor(bool on) override { cursorDepth += on ? 1 : -1; }
  bool Progress(int done, int total) override {
    ++progressCalls;
    lastDone = done;
    lastTotal = total;
    return cancelAtCall <= 0 || progressCalls < cancelAtCall;
  }

  std::vector<TCycleLengthTable> tables;
  int choice = -1;
  bool chooseBest = false;
  QStringList notes;
  int cursorDepth = 0;
  int progressCalls = 0;
  int cancelAtCall = 0;  // the Progress call (1-based) that answers Cancel; 0: never
  int lastDone = 0;
  int lastTotal = 0;
};

// Every stored record a run may touch, as bytes.
QByteArray documentBytes() {
  QByteArray b;
  auto add = [&b](const void* p, size_t n) { b.append(static_cast<const char*>(p), qsizetype(n)); };
  for (int i = 0; i < Diagrams().Count(); ++i) {
    TDiagramRoute* r = Diagrams().At(i);
    add(&r->ArterialParameters, sizeof(ArterialRecord));
    for (const TDiagramTimingPlanRecord& p : r->DiagramTimingPlan) add(&p, sizeof p);
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      add(&n->IntersectionParameters->Static, sizeof(TIntersectStaticRecord));
      for (const TIntersectTimingPlanRecord& p : n->IntersectionParameters->TimingPlan) add(&p, sizeof p);
    }
  }
  for (const TNetworkTimingPlanRecord& p : Doc().NetworkTimingPlan) add(&p, sizeof p);
  return b;
}

// Bytes of each intersection of a route, one entry per intersection.
std::vector<QByteArray> intersectionBytes(TDiagramRoute* r) {
  std::vector<QByteArray> v;
  for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    QByteArray b(reinterpret_cast<const char*>(&n->IntersectionParameters->Static), sizeof(TIntersectStaticRecord));
    for (const TIntersectTimingPlanRecord& p : n->IntersectionParameters->TimingPlan)
      b.append(reinterpret_cast<const char*>(&p), sizeof p);
    v.push_back(b);
  }
  return v;
}

class OffsetOptimizerTest : public optimizertest::OptimizerDocumentTest {
 protected:
  // A two-way eastbound artery of n signals with leading lefts, distances
  // 700..1700 ft and design speeds 30..44 mph, arterial throughs 35..54 %,
  // lefts 8..15 %, offsets scrambled; all drawn from seed. Design speed
  // weights 0.5/0.5, band settings from the timings.
  static TDiagramRoute* makeArtery(int n, uint32_t seed, const QString& title = QStringLiteral("Optimizer Avenue"),
                                   ArtOrientationIndex orientation = East) {
    std::mt19937 rng(seed);
    auto draw = [&rng](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    TDiagramRoute* r = samplenet::AddDiagram(title, orientation);
    for (int i = 1; i <= n; ++i) {
      const float speed = float(draw(30, 44));
      TIntersectionParameters& p = samplenet::AddIntersection(r, QStringLiteral("S%1").arg(i), 100 + i,
                                                              float(draw(700, 1700)), speed, speed - 5);
      // Drawn one by one: the order of a call's arguments is the compiler's
      // choice, and the arteries must not depend on it.
      const float left = float(draw(8, 15));
      const float through = float(draw(35, 54));
      const float offset = float(draw(0, 99));
      samplenet::SetPhasing(p, 0, offset, through, left);
    }
    samplenet::ResetBandsFromTimings(r);
    Doc().IntersectionLinksChanged = true;
    return r;
  }
  static IntersectionLink* node(TDiagramRoute* r, int position) { return arterytest::NodeAt(r, position); }
  static TIntersectTimingPlanRecord& plan(TDiagramRoute* r, int position) { return arterytest::PlanAt(r, position); }
  static TArterialWideRecord& wide(TDiagramRoute* r) { return r->ArterialParameters.ArterialWide; }
  static int diagramIndex(TDiagramRoute* r) { return Diagrams().IndexOf(r); }

  // The score the optimizer is judged by, leaving the records untouched.
  static double score(TDiagramRoute* r) {
    std::vector<TIntersectTimingPlanRecord> copy;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) copy.push_back(*CurrentPlanOf(n));
    double s;
    {
      TTemporaryThroughBandActions bands(r);
      TBandQuality q;
      s = GetBandWidthQuality(r, nullptr, nullptr, q);
    }
    size_t i = 0;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) *CurrentPlanOf(n) = copy[i++];
    return s;
  }
  static std::vector<float> offsets(TDiagramRoute* r) {
    std::vector<float> v;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      v.push_back(CurrentPlanOf(n)->IntersectionWide.Offset);
    return v;
  }
  // Mixed split flexibilities, so that a new cycle rescales the splits.
  static void holdCrossLeftInSeconds(TDiagramRoute* r) {
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      CurrentPlanOf(n)->ApproachData[DIRight].MovementData[LeftTurn].SplitFlexibility = SFFixedSeconds;
  }
};

// ---------------------------------------------------------------------------
// Choice helpers

TEST_F(OffsetOptimizerTest, StableIntersectionFollowsItsPrecedence) {
  struct Case {
    const char* name;
    int stored;      // StableOffsetInt
    int locked;      // position with a locked offset, 0: none
    int zeroOffset;  // position with offset 0, 0: none
    int expected;
  };
  const Case cases[] = {
      {"stored number", 4, 2, 3, 4},  {"stored number past the end falls to the lock", 9, 2, 3, 2},
      {"first locked", 0, 3, 2, 3},   {"first at offset 0", 0, 0, 4, 4},
      {"else the first", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(5, 7);
    for (int i = 1; i <= 5; ++i) plan(r, i).IntersectionWide.Offset = 10.0f * i;
    wide(r).StableOffsetInt = uint16_t(c.stored);
    if (c.locked) plan(r, c.locked).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
    if (c.zeroOffset) plan(r, c.zeroOffset).IntersectionWide.Offset = 0;
    EXPECT_EQ(GetStableOffsetIntersect(r), node(r, c.expected));
    EXPECT_EQ(wide(r).StableOffsetInt, c.expected);
  }
}

// Arterial shares set through the cross street's split (share = 100 - cross
// through); the first intersection starts against a best share of the cycle.
TEST_F(OffsetOptimizerTest, ConstrictionTakesTheLeastShareWithHalfPercentMargins) {
  struct Case {
    const char* name;
    float cross[4];      // cross-street split of each intersection
    bool fewerOptions3;  // intersection 3 has no lead/lag choice, the others do
    int expected;
  };
  const Case cases[] = {
      {"least share wins", {40, 45, 50, 42}, false, 3},
      {"a share 0.4 below does not beat", {40, 50, 50.4f, 40}, false, 2},
      {"0.4 below with fewer options wins", {40, 50, 50.4f, 40}, true, 3},
      {"0.5 below beats", {40, 50, 50.6f, 40}, false, 3},
      {"0.4 above wins with fewer options", {40, 50, 49.6f, 40}, true, 3},
      {"0.6 above never wins, even with fewer options", {40, 50, 49.4f, 40}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(4, 3);
    for (int i = 1; i <= 4; ++i) {
      TIntersectTimingPlanRecord& p = plan(r, i);
      for (DirectionIndex d : {DIInto, DIOutof}) p.ApproachData[d].MovementData[Through].Split = c.cross[i - 1];
      for (DirectionIndex d : {DIRight, DILeft}) {
        p.ApproachData[d].MovementData[Through].Split = 100 - c.cross[i - 1] - 10;
        p.ApproachData[d].MovementData[LeftTurn].Split = 10;
        p.ApproachData[d].ApproachWide.LeftPhaseSeq = Lead;
        p.ApproachData[d].ApproachWide.PhaseSequenceLock =
            (c.fewerOptions3 && i == 3) ? PL_AllCombosLocked : PL_AllCombosUnlocked;
      }
    }
    EXPECT_EQ(GetConstrictingIntersect(r, node(r, 1), nullptr, scDesignSpeed), node(r, c.expected));
  }
  // The stop intersection and those after it are not looked at.
  EXPECT_EQ(
      GetConstrictingIntersect(Diagrams().At(0), node(Diagrams().At(0), 1), node(Diagrams().At(0), 3), scDesignSpeed),
      node(Diagrams().At(0), 2));
}

TEST_F(OffsetOptimizerTest, PhaseOptionsDoubleForEachFreedom) {
  struct Case {
    const char* name;
    SequenceIndex right, left;
    TPhaseSequenceLockIndex rightLock, leftLock;
    int expected;
  };
  const Case cases[] = {
      {"both unlocked lead/lag", Lead, Lag, PL_AllCombosUnlocked, PL_AllCombosUnlocked, 4},
      {"split phasing on the right only counts there", SplitLead, SplitLag, PL_AllCombosUnlocked, PL_AllCombosUnlocked,
       2},
      {"no left phases", None, None, PL_AllCombosUnlocked, PL_AllCombosUnlocked, 1},
      {"both locked", Lead, Lag, PL_AllCombosLocked, PL_AllCombosLocked, 1},
      {"restricted, different", Lead, Lag, PL_RestrictedCombosOnly, PL_RestrictedCombosOnly, 2},
      {"restricted, equal", Lead, Lead, PL_RestrictedCombosOnly, PL_RestrictedCombosOnly, 2},
      {"lead-plus-lag has no choice", LeadPlusLag, LeadPlusLag, PL_AllCombosUnlocked, PL_AllCombosUnlocked, 1},
  };
  TDiagramRoute* r = makeArtery(2, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIntersectTimingPlanRecord& p = plan(r, 1);
    p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = c.right;
    p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = c.left;
    p.ApproachData[DIRight].ApproachWide.PhaseSequenceLock = c.rightLock;
    p.ApproachData[DILeft].ApproachWide.PhaseSequenceLock = c.leftLock;
    EXPECT_EQ(PhaseOptionsCount(r, node(r, 1), scDesignSpeed, false), c.expected);
  }
}

// The pairs the two nested loops visit, as OptimizeConstrictingPhaseSequence
// runs them.
TEST_F(OffsetOptimizerTest, SequenceLoopsVisitThePairsTheLocksAllow) {
  using Pair = std::pair<SequenceIndex, SequenceIndex>;
  struct Case {
    const char* name;
    SequenceIndex right, left;
    TPhaseSequenceLockIndex rightLock, leftLock;
    std::vector<Pair> expected;
  };
  const Case cases[] = {
      {"unlocked: four pairs",
       Lag,
       Lag,
       PL_AllCombosUnlocked,
       PL_AllCombosUnlocked,
       {{Lead, Lead}, {Lead, Lag}, {Lag, Lead}, {Lag, Lag}}},
      {"right locked", Lag, Lead, PL_AllCombosLocked, PL_AllCombosUnlocked, {{Lag, Lead}, {Lag, Lag}}},
      {"restricted equal: both lead, then both lag",
       Lag,
       Lag,
       PL_RestrictedCombosOnly,
       PL_RestrictedCombosOnly,
       {{Lead, Lead}, {Lag, Lag}}},
      {"restricted different: lead/lag, then lag/lead",
       Lag,
       Lead,
       PL_RestrictedCombosOnly,
       PL_RestrictedCombosOnly,
       {{Lead, Lag}, {Lag, Lead}}},
      {"split phasing moves both sides",
       SplitLag,
       SplitLead,
       PL_AllCombosUnlocked,
       PL_AllCombosUnlocked,
       {{SplitLead, SplitLag}, {SplitLag, SplitLead}}},
  };
  TDiagramRoute* r = makeArtery(2, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIntersectTimingPlanRecord& p = plan(r, 1);
    p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = c.right;
    p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = c.left;
    p.ApproachData[DIRight].ApproachWide.PhaseSequenceLock = c.rightLock;
    p.ApproachData[DILeft].ApproachWide.PhaseSequenceLock = c.leftLock;
    std::vector<Pair> visited;
    int guard = 0;
    InitializeSequenceLoop(r, node(r, 1), DIRight, false);
    do {
      InitializeSequenceLoop(r, node(r, 1), DILeft, false);
      do {
        visited.emplace_back(p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq,
                             p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq);
      } while (++guard < 20 && StepSequenceLoop(r, node(r, 1), DILeft, false));
    } while (++guard < 20 && StepSequenceLoop(r, node(r, 1), DIRight, false));
    EXPECT_EQ(visited, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Sections

TEST_F(OffsetOptimizerTest, FixedSizeSectionsGrowOutwardFromTheConstriction) {
  using Sections = std::vector<std::pair<int, int>>;
  TDiagramRoute* r = makeArtery(10, 11);
  // Intersection 5 has the least arterial share.
  for (int i = 1; i <= 10; ++i) {
    TIntersectTimingPlanRecord& p = plan(r, i);
    const float cross = i == 5 ? 50.0f : 30.0f;
    for (DirectionIndex d : {DIInto, DIOutof}) p.ApproachData[d].MovementData[Through].Split = cross;
    for (DirectionIndex d : {DIRight, DILeft}) {
      p.ApproachData[d].MovementData[Through].Split = 100 - cross - 10;
      p.ApproachData[d].MovementData[LeftTurn].Split = 10;
    }
  }
  wide(r).OptimizationRange = OROptimizeInFixedSizeSections;
  struct Case {
    int G;
    Sections expected;
  };
  const Case cases[] = {
      {3, {{4, 6}, {6, 9}, {9, 10}, {1, 4}}},
      {4, {{3, 6}, {6, 10}, {1, 3}}},
      {10, {{1, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.G);
    wide(r).SignalsPerGroup = uint16_t(c.G);
    EXPECT_EQ(OptimizationSections(r), c.expected);
  }
  wide(r).OptimizationRange = OROptimizeEntireArtery;
  wide(r).SignalsPerGroup = 3;
  EXPECT_EQ(OptimizationSections(r), (Sections{{1, 10}}));
}

TEST_F(OffsetOptimizerTest, PresetSectionsEndAtMarkedIntersectionsAndNeverStartThere) {
  using Sections = std::vector<std::pair<int, int>>;
  TDiagramRoute* r = makeArtery(8, 13);
  wide(r).OptimizationRange = OROptimizeInPrefixedSections;
  struct Case {
    std::vector<int> marked;
    Sections expected;
  };
  const Case cases[] = {
      {{}, {{1, 8}}},
      {{4}, {{1, 4}, {5, 8}}},
      {{1, 4, 5}, {{2, 4}, {6, 8}}},
      {{3, 7}, {{1, 3}, {4, 7}}},
  };
  for (const Case& c : cases) {
    for (int i = 1; i <= 8; ++i) arterytest::Wide(node(r, i)).EndOfOptimizeSection = 0;
    for (int m : c.marked) arterytest::Wide(node(r, m)).EndOfOptimizeSection = 1;
    EXPECT_EQ(OptimizationSections(r), c.expected) << ::testing::PrintToString(c.marked);
  }
}

// A marked first intersection belongs to no preset section, and re-basing
// on the stable intersection passes it by: its offset stays.
TEST_F(OffsetOptimizerTest, PresetSectionsNeverMoveAMarkedIntersectionWhenRebasing) {
  int moved = 0;
  for (uint32_t seed : {107u, 109u, 113u, 127u}) {
    SCOPED_TRACE(seed);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(5, seed);
    wide(r).OptimizationRange = OROptimizeInPrefixedSections;
    wide(r).StableOffsetInt = 3;
    arterytest::Wide(node(r, 1)).EndOfOptimizeSection = 1;
    const float marked = plan(r, 1).IntersectionWide.Offset;
    const std::vector<float> before = offsets(r);
    ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
    EXPECT_EQ(plan(r, 1).IntersectionWide.Offset, marked);
    moved += offsets(r) != before;
  }
  // The rest of the artery was optimized (unless the start was better).
  EXPECT_GE(moved, 2);
}

// ---------------------------------------------------------------------------
// The driver

TEST_F(OffsetOptimizerTest, NothingToDoWithoutADiagramOrIntersections) {
  EXPECT_EQ(DoOptimization(0), TOptimizationOutcome::NothingToDo);
  samplenet::AddDiagram(QStringLiteral("Empty"), East);
  EXPECT_EQ(DoOptimization(0), TOptimizationOutcome::NothingToDo);
  EXPECT_EQ(DoOptimization(-1), TOptimizationOutcome::NothingToDo);
  EXPECT_EQ(FineTuneOffsets(Diagrams().At(0)), TOptimizationOutcome::NothingToDo);
}

// Scrambled offsets on a table of seeded arteries: the result scores at
// least the start, usually much more, and the stable intersection keeps its
// offset.
TEST_F(OffsetOptimizerTest, TwoWayRunNeverScoresBelowTheStartAndHoldsTheStableOffset) {
  struct Case {
    int n;
    uint32_t seed;
    uint8_t options;  // bit 0 phase sequences
  };
  const Case cases[] = {{2, 1, 0}, {3, 2, 1}, {4, 3, 0}, {5, 4, 1}, {6, 5, 1}, {8, 6, 0}};
  double gained = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " seed " << c.seed);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(c.n, c.seed);
    wide(r).OptimizationOptions = c.options;
    wide(r).StableOffsetInt = 2;
    const float stableOffset = plan(r, 2).IntersectionWide.Offset;
    const double before = score(r);
    Doc().DocumentSaved = true;
    EXPECT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
    const double after = score(r);
    EXPECT_GE(after, before - 1e-9);
    gained += after - before;
    EXPECT_FLOAT_EQ(plan(r, 2).IntersectionWide.Offset, stableOffset);
    EXPECT_FALSE(Doc().DocumentSaved);
  }
  // Scrambled starts leave room: the optimizer finds it.
  EXPECT_GT(gained, 1.0);
}

// A corridor of 140 s signals with two free-running ones (their own 120 s
// cycle), one at the west end and one in the middle. Their offsets say
// nothing about where their green falls in a later cycle, so the optimizer
// leaves them where they are, and no band it scores starts at one of them:
// the bands of the coordinated signals are what it improves. Stopping the
// run, fine tuning and one-way arteries included.
TEST_F(OffsetOptimizerTest, FreeRunningSignalsAreNeitherMovedNorStartBands) {
  const int freeRunning[] = {1, 5};
  for (uint32_t seed : {11u, 12u, 13u}) {
    for (int oneWay : {-1, int(DILeft)}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (oneWay < 0 ? " two-way" : " one-way"));
      samplenet::ClearDocument();
      samplenet::SetTimingPlans({{"Test", 140.0f}});
      TDiagramRoute* r = makeArtery(8, seed);
      wide(r).OptimizationOptions = 1;
      if (oneWay >= 0) wide(r).OneWayForbiddenDirection = DirectionIndex(oneWay);
      for (int position : freeRunning) {
        plan(r, position).IntersectionWide.AdjustedCycle = UncoordinatedSpecifiedCL;
        plan(r, position).IntersectionWide.UserSpecifiedCycleLength = 120;
      }
      samplenet::ResetBandsFromTimings(r);
      const std::vector<float> before = offsets(r);
      const double scoreBefore = score(r);
      ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
      ASSERT_EQ(FineTuneOffsets(r), TOptimizationOutcome::Done);
      const std::vector<float> after = offsets(r);
      for (int position : freeRunning)
        EXPECT_EQ(after[size_t(position - 1)], before[size_t(position - 1)]) << "free-running signal " << position;
      EXPECT_NE(after, before) << "the coordinated signals were not optimized";
      EXPECT_GE(score(r), scoreBefore - 1e-9);
      // The bands as the optimizer scores them: none begins at a free-running
      // signal, and the coordinated ones carry bands in both directions.
      TTemporaryThroughBandActions bands(r);
      for (int d = 0; d < kArterialDirectionCount; ++d) {
        if (d == oneWay) continue;
        double startTrim = 0, endTrim = 0;
        GetGreenBandSet(r, d, BTUserSpecified, scDesignSpeed, startTrim, endTrim);
        for (int position : freeRunning)
          for (const TSubBandParmRecord& b :
               node(r, position)->BandSetParm[BTUserSpecified][scDesignSpeed][d].BandParm)
            EXPECT_FALSE(b.SubBandCharacteristics & kSubBandBeginsHere)
                << "a band begins at free-running signal " << position << " direction " << d;
        const int lastCoordinated = d == DIRight ? 8 : 2;
        EXPECT_FALSE(node(r, lastCoordinated)->BandSetParm[BTUserSpecified][scDesignSpeed][d].BandParm.empty())
            << "no band reaches signal " << lastCoordinated << " direction " << d;
      }
    }
  }
}

// A start the optimizer's own search would not reach: its result polished
// by fine tuning. Optimizing again must not fall back to the lower score:
// the starting timings are kept, byte for byte.
TEST_F(OffsetOptimizerTest, ResultBelowTheStartKeepsTheStartingTimings) {
  int checked = 0;
  for (uint32_t seed : {2u, 3u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(5, seed);
    ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
    const double optimized = score(r);
    ASSERT_EQ(FineTuneOffsets(r), TOptimizationOutcome::Done);
    const double polished = score(r);
    if (!(polished > optimized + 1e-6)) continue;
    ++checked;
    const std::vector<QByteArray> before = intersectionBytes(r);
    ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
    EXPECT_GE(score(r), polished - 1e-9);
    EXPECT_EQ(intersectionBytes(r), before);
  }
  // Fine tuning found something to polish on most of these arteries.
  EXPECT_GE(checked, 2);
}

TEST_F(OffsetOptimizerTest, LockedOffsetStaysWhileTheSectionMovesAroundIt) {
  TDiagramRoute* r = makeArtery(5, 21);
  plan(r, 3).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
  const float locked = plan(r, 3).IntersectionWide.Offset;
  const std::vector<float> before = offsets(r);
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  EXPECT_EQ(plan(r, 3).IntersectionWide.Offset, locked);
  EXPECT_NE(offsets(r), before);
  // The lock makes intersection 3 the stable one.
  EXPECT_EQ(wide(r).StableOffsetInt, 3);
}

// Intersection 3 of the avenue is the same signal as intersection 2 of a
// crossing street: its instance there moves with it, the perpendicular link
// makes it the stable intersection when none is chosen, and a cancelled run
// puts both back.
TEST_F(OffsetOptimizerTest, LinkedInstanceOnTheCrossingStreetMovesWithItsIntersection) {
  auto build = [] {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* avenue = makeArtery(5, 131);
    makeArtery(3, 137, QStringLiteral("Cross Street"), North);
    ringtest::LinkRing(LTEverything, {{1, 3}, {2, 2}});
    MakeIntersectionLinks();
    return avenue;
  };
  TDiagramRoute* avenue = build();
  TDiagramRoute* cross = Diagrams().At(1);
  ASSERT_EQ(DoOptimization(0), TOptimizationOutcome::Done);
  EXPECT_EQ(wide(avenue).StableOffsetInt, 3);

  avenue = build();
  cross = Diagrams().At(1);
  wide(avenue).StableOffsetInt = 1;
  const float avenueBefore = plan(avenue, 3).IntersectionWide.Offset;
  const float crossBefore = plan(cross, 2).IntersectionWide.Offset;
  ASSERT_EQ(DoOptimization(0), TOptimizationOutcome::Done);
  const double avenueMoved = SmallestDifference(100, plan(avenue, 3).IntersectionWide.Offset - avenueBefore);
  const double crossMoved = SmallestDifference(100, plan(cross, 2).IntersectionWide.Offset - crossBefore);
  EXPECT_GT(std::fabs(avenueMoved), 0.1);
  EXPECT_NEAR(crossMoved, avenueMoved, 1e-3);

  for (int cancelAt : {2, 5}) {
    SCOPED_TRACE(cancelAt);
    avenue = build();
    wide(avenue).StableOffsetInt = 1;
    const QByteArray before = documentBytes();
    OptimizerServicesSpy spy;
    spy.cancelAtCall = cancelAt;
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(DoOptimization(0), TOptimizationOutcome::Cancelled);
    EXPECT_EQ(documentBytes(), before);
  }
}

// A ring beyond the route's own: the avenue's intersection 3 is one signal
// with the cross street's intersection 2, and that instance's offset is tied
// to the third street's intersection 2. A run moves all three; a cancelled
// run and fine tuning put every record of every diagram back; a fourth
// diagram no ring reaches is left alone.
TEST_F(OffsetOptimizerTest, RingsBeyondTheRouteAreMovedAndPutBack) {
  auto build = [] {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* avenue = makeArtery(5, 151);
    makeArtery(3, 157, QStringLiteral("Cross Street"), North);
    makeArtery(3, 163, QStringLiteral("Third Street"), North);
    makeArtery(3, 167, QStringLiteral("Far Street"), North);
    ringtest::LinkRing(LTEverything, {{1, 3}, {2, 2}});
    ringtest::LinkRing(LTOffsetOnly, {{2, 2}, {3, 2}});
    MakeIntersectionLinks();
    wide(avenue).StableOffsetInt = 1;
    return avenue;
  };
  TDiagramRoute* avenue = build();
  const float thirdBefore = plan(Diagrams().At(2), 2).IntersectionWide.Offset;
  const std::vector<QByteArray> farBefore = intersectionBytes(Diagrams().At(3));
  ASSERT_EQ(DoOptimization(0), TOptimizationOutcome::Done);
  EXPECT_GT(std::fabs(SmallestDifference(100, plan(Diagrams().At(2), 2).IntersectionWide.Offset - thirdBefore)), 0.1);
  EXPECT_EQ(intersectionBytes(Diagrams().At(3)), farBefore);

  struct Case {
    const char* name;
    int cancelAt;
    bool fineTune;
  };
  for (const Case& c : {Case{"optimize, first report", 1, false}, Case{"optimize, later report", 4, false},
                        Case{"fine tune", 3, true}}) {
    SCOPED_TRACE(c.name);
    avenue = build();
    Doc().DocumentSaved = true;
    const QByteArray before = documentBytes();
    OptimizerServicesSpy spy;
    spy.cancelAtCall = c.cancelAt;
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(c.fineTune ? FineTuneOffsets(avenue) : DoOptimization(0), TOptimizationOutcome::Cancelled);
    EXPECT_EQ(documentBytes(), before);
    EXPECT_TRUE(Doc().DocumentSaved);
  }
}

// Forbidden DILeft: each offset puts its right-bound band start one travel
// time after its upstream neighbour's; no lead/lag change, no cycle search.
TEST_F(OffsetOptimizerTest, OneWayArteryAlignsEachSignalToItsUpstreamNeighbour) {
  TDiagramRoute* r = makeArtery(5, 31);
  wide(r).OneWayForbiddenDirection = DILeft;
  wide(r).OptimizationOptions = 1;
  r->CurrentPlanRecord().ModalDirectionalBandWeight[scDesignSpeed][DIRight] = 1;
  r->CurrentPlanRecord().ModalDirectionalBandWeight[scDesignSpeed][DILeft] = 0;
  Doc().currentTimingPlan().OptimizeCycleLength = 1;
  plan(r, 2).ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lag;
  OptimizerServicesSpy spy;
  ScopedOptimizerServices install(&spy);
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  EXPECT_TRUE(spy.tables.empty());
  EXPECT_EQ(plan(r, 2).ApproachData[DIRight].ApproachWide.LeftPhaseSeq, Lag);
  const double cycle = Doc().currentTimingPlan().CycleLength;
  for (int i = 2; i <= 5; ++i) {
    IntersectionLink* u = node(r, i - 1);
    IntersectionLink* x = node(r, i);
    const double startU = BeginThroughBandOffsetSec(r->ArterialParameters, u->IntersectionParameters->Static,
                                                    plan(r, i - 1), cycle, DIRight);
    const double startX =
        BeginThroughBandOffsetSec(r->ArterialParameters, x->IntersectionParameters->Static, plan(r, i), cycle, DIRight);
    const double travel = DownstreamLinkTravelTimeSeconds(r, u, DIRight, scDesignSpeed);
    EXPECT_NEAR(SmallestDifference(cycle, startX - startU - travel), 0.0, 0.01) << "intersection " << i;
  }
}

// ---------------------------------------------------------------------------
// The cycle search

TEST_F(OffsetOptimizerTest, CycleSearchScoresEveryCycleAndAppliesTheChosenRow) {
  TDiagramRoute* r = makeArtery(4, 41);
  TNetworkTimingPlanRecord& net = Doc().currentTimingPlan();
  net.OptimizeCycleLength = 1;
  net.MinCycleLength = 80;
  net.MaxCycleLength = 90;
  SetOptimizationCycleIncrement(2.5f);
  OptimizerServicesSpy spy;
  spy.choice = 2;  // 85 s
  ScopedOptimizerServices install(&spy);
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  ASSERT_EQ(spy.tables.size(), 1u);
  const TCycleLengthTable& t = spy.tables[0];
  EXPECT_EQ(t.LastIndex, 4);
  EXPECT_EQ(t.Scores.size(), 5u);
  EXPECT_DOUBLE_EQ(t.Increment, 2.5);
  EXPECT_DOUBLE_EQ(t.MinCycleLength, 80);
  EXPECT_EQ(t.RightLabel, QStringLiteral("East"));
  EXPECT_EQ(t.LeftLabel, QStringLiteral("West"));
  EXPECT_EQ(t.Categories, uint8_t(1u << scDesignSpeed));
  EXPECT_DOUBLE_EQ(t.PercentPerQualityUnit, 100.0 / 12.0);
  for (const TBandQuality& q : t.Scores) EXPECT_GT(q.TotalBandQuality[scPostedSpeedLimit], 0);
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 85.0f);
  // The chosen row tells what the applied result scores.
  EXPECT_NEAR(score(r), t.Scores[2].TotalBandQuality[scPostedSpeedLimit], 1e-5);
  // Progress ran to its end, the cursor came back.
  EXPECT_EQ(spy.lastDone, spy.lastTotal);
  EXPECT_EQ(spy.cursorDepth, 0);
}

// Closing the table without a choice keeps the cycle of the start.
TEST_F(OffsetOptimizerTest, CycleTableClosedWithoutAChoiceKeepsTheStartingCycle) {
  TDiagramRoute* r = makeArtery(3, 43);
  TNetworkTimingPlanRecord& net = Doc().currentTimingPlan();
  net.OptimizeCycleLength = 1;
  net.MinCycleLength = 70;
  net.MaxCycleLength = 80;
  OptimizerServicesSpy spy;
  spy.choice = -1;
  ScopedOptimizerServices install(&spy);
  const std::vector<QByteArray> splitsBefore = intersectionBytes(r);
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  EXPECT_EQ(spy.tables.size(), 1u);
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 100.0f);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(plan(r, i).ApproachData[DIRight].MovementData[Through].Split,
              reinterpret_cast<const TIntersectTimingPlanRecord*>(splitsBefore[size_t(i - 1)].constData() +
                                                                  sizeof(TIntersectStaticRecord))
                  ->ApproachData[DIRight]
                  .MovementData[Through]
                  .Split);
}

// One intersection: the percent per quality unit stays finite.
TEST_F(OffsetOptimizerTest, OneIntersectionCycleTableHasAFinitePercentPerUnit) {
  TDiagramRoute* r = makeArtery(1, 47);
  Doc().currentTimingPlan().OptimizeCycleLength = 1;
  Doc().currentTimingPlan().MinCycleLength = 90;
  Doc().currentTimingPlan().MaxCycleLength = 92;
  OptimizerServicesSpy spy;
  ScopedOptimizerServices install(&spy);
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  ASSERT_EQ(spy.tables.size(), 1u);
  EXPECT_TRUE(std::isfinite(spy.tables[0].PercentPerQualityUnit));
  EXPECT_GT(spy.tables[0].PercentPerQualityUnit, 0);
}

// A stored increment that is no positive number counts as 1 s.
TEST_F(OffsetOptimizerTest, UnusableCycleIncrementCountsAsOneSecond) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -2.0f};
  for (float v : values) {
    SCOPED_TRACE(v);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(3, 53);
    Doc().currentTimingPlan().OptimizeCycleLength = 1;
    Doc().currentTimingPlan().MinCycleLength = 95;
    Doc().currentTimingPlan().MaxCycleLength = 100;
    SetOptimizationCycleIncrement(v);
    EXPECT_EQ(OptimizationCycleIncrement(), 1.0f);
    OptimizerServicesSpy spy;
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
    ASSERT_EQ(spy.tables.size(), 1u);
    EXPECT_EQ(spy.tables[0].LastIndex, 5);
  }
}

// The cycle search keeps to the range and step its dialog offers (up to
// 9999 s, steps of at least 0.4 s), whatever the plan or the stored step
// hold: a range up to 1e9 s made a billion trials (std::bad_alloc).
TEST_F(OffsetOptimizerTest, CycleSearchStaysWithinTheDialogsRangeAndStep) {
  struct Case {
    float min, max, increment;
    int lastIndex;
  } cases[] = {{9990, 1e9f, 1, 9}, {9990, 1e30f, 1, 9}, {96, 100, 0.001f, 10}, {96, 100, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " to " << c.max << " by " << c.increment);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(3, 53);
    Doc().currentTimingPlan().OptimizeCycleLength = 1;
    Doc().currentTimingPlan().MinCycleLength = c.min;
    Doc().currentTimingPlan().MaxCycleLength = c.max;
    SetOptimizationCycleIncrement(c.increment);
    OptimizerServicesSpy spy;
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
    ASSERT_EQ(spy.tables.size(), 1u);
    EXPECT_EQ(spy.tables[0].LastIndex, c.lastIndex);
  }
  SetOptimizationCycleIncrement(1.0f);
}

// Trial cycles that the fixed splits refuse must not leave their mark: with
// the starting cycle chosen, every split is as at the start, and no trial
// put up a box.
TEST_F(OffsetOptimizerTest, CycleSearchLeavesNoTraceOfRefusedRescalesInTheSplits) {
  TDiagramRoute* r = makeArtery(4, 59);
  holdCrossLeftInSeconds(r);
  // 30 s held in seconds: the short trial cycles cannot hold them and refuse.
  for (int i = 1; i <= 4; ++i) {
    TIntersectTimingPlanRecord& p = plan(r, i);
    p.ApproachData[DIRight].MovementData[LeftTurn].Split = 30;
    p.ApproachData[DILeft].MovementData[LeftTurn].Split = 10;
    p.ApproachData[DIRight].MovementData[Through].Split = 40;
    p.ApproachData[DILeft].MovementData[Through].Split = 20;
    for (DirectionIndex d : {DIInto, DIOutof}) p.ApproachData[d].MovementData[Through].Split = 50;
  }
  TNetworkTimingPlanRecord& net = Doc().currentTimingPlan();
  net.OptimizeCycleLength = 1;
  net.MinCycleLength = 30;
  net.MaxCycleLength = 100;
  SetOptimizationCycleIncrement(10.0f);
  OptimizerServicesSpy spy;
  spy.choice = 7;  // 100 s, the start
  ScopedOptimizerServices install(&spy);
  RecordingMessageSink sink;
  ScopedMessageSink quiet(&sink);
  std::vector<std::array<float, 4>> before;
  for (int i = 1; i <= 4; ++i)
    before.push_back({plan(r, i).ApproachData[DIRight].MovementData[LeftTurn].Split,
                      plan(r, i).ApproachData[DILeft].MovementData[LeftTurn].Split,
                      plan(r, i).ApproachData[DIRight].MovementData[Through].Split,
                      plan(r, i).ApproachData[DIInto].MovementData[Through].Split});
  const double startScore = score(r);
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  for (int i = 1; i <= 4; ++i) {
    const std::array<float, 4> now = {plan(r, i).ApproachData[DIRight].MovementData[LeftTurn].Split,
                                      plan(r, i).ApproachData[DILeft].MovementData[LeftTurn].Split,
                                      plan(r, i).ApproachData[DIRight].MovementData[Through].Split,
                                      plan(r, i).ApproachData[DIInto].MovementData[Through].Split};
    EXPECT_EQ(now, before[size_t(i - 1)]) << "intersection " << i;
  }
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_TRUE(sink.notified.empty());
  // Each row is scored from the starting timings at its own cycle: the row of
  // the start cycle is what the applied result scores, unless that is below
  // the start, which then stays (how close the rows come to the start depends
  // on the compiler's rounding).
  ASSERT_EQ(spy.tables.size(), 1u);
  const double row = spy.tables[0].Scores[7].TotalBandQuality[scPostedSpeedLimit];
  EXPECT_NEAR(score(r), std::max(row, startScore), 1e-5) << "row " << row << ", start " << startScore;
}

// ---------------------------------------------------------------------------
// Cancelling

// Cancel at the first report, inside the cycle search and in the final run:
// every record of both diagrams and the network plans are byte for byte as
// before (the search rescaled the second diagram's splits on its way).
TEST_F(OffsetOptimizerTest, CancelPutsBackEveryRecordOfEveryDiagram) {
  for (int cancelAt : {1, 9, 40, 1000}) {
    SCOPED_TRACE(cancelAt);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}, {"Other", 120.0f}});
    TDiagramRoute* r = makeArtery(5, 61);
    TDiagramRoute* other = makeArtery(3, 67, QStringLiteral("Cross Street"));
    holdCrossLeftInSeconds(r);
    holdCrossLeftInSeconds(other);
    wide(r).OptimizationOptions = 3;
    TNetworkTimingPlanRecord& net = Doc().currentTimingPlan();
    net.OptimizeCycleLength = 1;
    net.MinCycleLength = 90;
    net.MaxCycleLength = 110;
    SetOptimizationCycleIncrement(5.0f);
    Doc().DocumentSaved = true;
    const QByteArray before = documentBytes();
    OptimizerServicesSpy spy;
    spy.choice = 0;
    spy.cancelAtCall = cancelAt;
    ScopedOptimizerServices install(&spy);
    const TOptimizationOutcome outcome = DoOptimization(diagramIndex(r));
    if (cancelAt <= spy.progressCalls) {
      EXPECT_EQ(outcome, TOptimizationOutcome::Cancelled);
      EXPECT_EQ(documentBytes(), before);
      EXPECT_TRUE(Doc().DocumentSaved);
    } else {
      // Past the last report the run ends normally.
      EXPECT_EQ(outcome, TOptimizationOutcome::Done);
      EXPECT_NE(documentBytes(), before);
    }
    EXPECT_EQ(spy.cursorDepth, 0);
  }
}

TEST_F(OffsetOptimizerTest, CancelledFineTuningPutsBackEveryRecord) {
  TDiagramRoute* r = makeArtery(5, 71);
  const QByteArray before = documentBytes();
  OptimizerServicesSpy spy;
  spy.cancelAtCall = 3;
  ScopedOptimizerServices install(&spy);
  EXPECT_EQ(FineTuneOffsets(r), TOptimizationOutcome::Cancelled);
  EXPECT_EQ(documentBytes(), before);
}

// ---------------------------------------------------------------------------
// Notes

TEST_F(OffsetOptimizerTest, YellowTrapNotesGoToTheBoxOrTheErrorStore) {
  auto build = [] {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(3, 73);
    TIntersectTimingPlanRecord& p = plan(r, 2);
    p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lag;
    p.ApproachData[DIRight].ApproachWide.PhaseSequenceLock = PL_AllCombosLocked;
    node(r, 2)->IntersectionParameters->Static.ApproachData[DILeft].ApproachWide.PermittedLeftTurn = 1;
    node(r, 2)->IntersectionParameters->Static.ApproachData[DIRight].MovementData[LeftTurn].PhaseNumber = 5;
    return r;
  };
  // Without a box: the error store, as a warning.
  TDiagramRoute* r = build();
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  EXPECT_EQ(GetGlobalErrorCode(), kYellowTrapNotesCode);
  EXPECT_EQ(GetGlobalErrorLocation(), QStringLiteral("DoOptimization"));
  EXPECT_EQ(GetGlobalMsgType(), mtWarning);
  const QString text = GetGlobalPlainErrorMsg();
  EXPECT_TRUE(
      text.contains(QStringLiteral("S2 (#102):\r\nThe permitted Westbound Left-Turn is followed by a lagging, "
                                   "protected Eastbound Left-Turn (Phase 5).")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("You may want to lock the protected turning phase sequences")));

  // With the box: the lines, nothing stored.
  ResetGlobalErrorStore();
  r = build();
  OptimizerServicesSpy spy;
  {
    ScopedOptimizerServices install(&spy);
    ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  }
  EXPECT_EQ(spy.notes.size(), 2);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());

  // Switched off in the preferences: no note.
  r = build();
  Preferences().DesktopParams.setShowWarning(SWYellowTrap, false);
  ASSERT_EQ(DoOptimization(diagramIndex(r)), TOptimizationOutcome::Done);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());
}

// ---------------------------------------------------------------------------
// Cycle changes

TEST_F(OffsetOptimizerTest, SetCycleLengthRescalesEveryDiagramAndResetsBandWidths) {
  TDiagramRoute* r = makeArtery(2, 79);
  TDiagramRoute* other = makeArtery(2, 83, QStringLiteral("Cross Street"));
  holdCrossLeftInSeconds(r);
  holdCrossLeftInSeconds(other);
  const float heldBefore = plan(other, 1).ApproachData[DIRight].MovementData[LeftTurn].Split;
  plan(other, 2).BandParameter[scDesignSpeed][DIRight][BSThrough].BandWidth = 3;
  SetCycleLength(120);
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 120.0f);
  // Fixed seconds keep their seconds: the percentage falls by 100/120.
  EXPECT_NEAR(plan(other, 1).ApproachData[DIRight].MovementData[LeftTurn].Split, heldBefore * 100.0 / 120.0, 1e-4);
  EXPECT_NE(plan(other, 2).BandParameter[scDesignSpeed][DIRight][BSThrough].BandWidth, 3.0f);
  // Not a cycle: nothing changes.
  const QByteArray before = documentBytes();
  SetCycleLength(std::numeric_limits<double>::quiet_NaN());
  SetCycleLength(0);
  EXPECT_EQ(documentBytes(), before);
}

// Diagrams that follow the cycle get a new vertical scale; a locked scale stays.
TEST_F(OffsetOptimizerTest, NewCycleRescalesTheDiagramsThatFollowIt) {
  TDiagramRoute* follows = makeArtery(2, 139);
  TDiagramRoute* locked = makeArtery(2, 149, QStringLiteral("Cross Street"));
  follows->CurrentPlanRecord().AutoVScale = AV3Cycles;
  locked->CurrentPlanRecord().AutoVScale = AVLocked;
  locked->CurrentPlanRecord().VScale = 20;
  // Vertical scales of a quarter of the cycle; the synchronisations counted.
  struct CountingScales : IDiagramScales {
    std::optional<float> ResetVScale(TDiagramRoute&, int, double cycle) override {
      cycles.push_back(cycle);
      return float(cycle / 4);
    }
    void SynchronizeTheScales() override { ++synchronised; }
    std::vector<double> cycles;
    int synchronised = 0;
  } scales;
  {
    ScopedDiagramScales planted(&scales);
    SetCycleLength(120);
    ApplyNewCycleLengthImplications();
  }
  const std::vector<double>& cycles = scales.cycles;
  const int synchronised = scales.synchronised;
  EXPECT_EQ(cycles, std::vector<double>{120.0});
  EXPECT_FLOAT_EQ(follows->CurrentPlanRecord().VScale, 30.0f);
  EXPECT_FLOAT_EQ(locked->CurrentPlanRecord().VScale, 20.0f);
  EXPECT_EQ(synchronised, 1);
}

// ---------------------------------------------------------------------------
// Fine tuning

TEST_F(OffsetOptimizerTest, FineTuningNeverLowersTheScoreAndMovesOnlyOnTheHalfSecondGrid) {
  for (uint32_t seed : {89u, 97u, 101u}) {
    SCOPED_TRACE(seed);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(4, seed);
    wide(r).StableOffsetInt = 1;
    const std::vector<float> before = offsets(r);
    const double scoreBefore = score(r);
    ASSERT_EQ(FineTuneOffsets(r), TOptimizationOutcome::Done);
    EXPECT_GE(score(r), scoreBefore - 1e-9);
    const std::vector<float> after = offsets(r);
    EXPECT_EQ(after[0], before[0]);  // the stable intersection
    for (size_t i = 1; i < after.size(); ++i) {
      // Percent of a 100 s cycle: a whole number of half seconds.
      const double moved = SmallestDifference(100.0, double(after[i]) - before[i]);
      EXPECT_NEAR(moved * 2, std::round(moved * 2), 1e-3) << "intersection " << i + 1;
    }
  }
}

// From a local optimum no pass gains: the second pass without gain ends
// the run (two passes over both directions), and nothing changes.
TEST_F(OffsetOptimizerTest, FineTuningStopsAfterTheSecondPassWithoutGain) {
  TDiagramRoute* r = makeArtery(4, 103);
  ASSERT_EQ(FineTuneOffsets(r), TOptimizationOutcome::Done);
  const std::vector<QByteArray> polished = intersectionBytes(r);
  OptimizerServicesSpy spy;
  ScopedOptimizerServices install(&spy);
  ASSERT_EQ(FineTuneOffsets(r), TOptimizationOutcome::Done);
  // One report per intersection and direction in each pass.
  EXPECT_EQ(spy.progressCalls, 2 * 2 * 4);
  EXPECT_EQ(intersectionBytes(r), polished);
  EXPECT_EQ(spy.cursorDepth, 0);
}

}  // namespace
