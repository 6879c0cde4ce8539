/*
 * Tests the UTDF node model: looking up nodes, finding the node that controls another, deriving
 * splits, rings and lane-group phases, and preparing nodes for merge and import. Nearly every test
 * works on one shared node list and one shared unit state, which the fixture empties before each
 * test. A test fills nodes directly through their fields, then asks a query and compares the
 * answer with a small hand-worked table. Some queries keep their results, so several tests pair an
 * edit with the reset or notification that must follow it. The lane table test stands apart and
 * needs no nodes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "appbase/PreferenceRecords.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace {

// Both the node list and the unit state outlive a single test, so each is reset before a test
// starts. The list is emptied again afterwards, which keeps nodes from reaching tests outside this
// fixture.
class UtdfNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    UtdfIntersections().Clear();
    ResetUtdfState();
  }
  void TearDown() override { UtdfIntersections().Clear(); }

  // The returned pointer refers to a node held by the shared list, so it must not be used after
  // Clear; tests that clear midway fetch their nodes again.
  static TUtdfIntersection* node(int id) { return GetUTDFIntersectionWithID(id, true); }
  // Returns a reference to the element just appended. Finish with it before adding another plan to
  // the same node, since growing the container may move its elements.
  static TUtdfTimingPlan& plan(TUtdfIntersection* n, const char* id, float cycle = 100) {
    n->TimingPlan.emplace_back();
    n->TimingPlan.back().PlanID = QString::fromLatin1(id);
    n->TimingPlan.back().CycleLength = cycle;
    return n->TimingPlan.back();
  }
};

}  // namespace

TEST_F(UtdfNodes, CreatedWithTheirDefaults) {
  TUtdfIntersection n(12);
  EXPECT_EQ(n.IDNumber, 12);
  EXPECT_EQ(n.ControllerID, 12);
  // A total of 0 is a valid answer for a node without lanes, so the starting value has to be
  // something else.
  EXPECT_EQ(n.FGrandTotalLanes, -1);
  // Later tests write phases 0 to 3 without resizing and depend on these four entries; those
  // needing more resize first.
  EXPECT_EQ(n.PhasingData.size(), 4u);
  EXPECT_EQ(n.LayoutData.NodeType, SignalizedIntersection);
  for (int d = 0; d < kApproachDirectionCount; ++d) {
    EXPECT_EQ(n.LayoutData.LinkData[size_t(d)].CurvePtX, float(kUtdfNoValue));
    EXPECT_EQ(n.LayoutData.LinkData[size_t(d)].CurvePtZ, float(kUtdfNoValue));
    // Parking starts at -1 while Lanes starts at 0, so a lane group is not zero-filled by default.
    for (int g = 0; g < kApproachLaneGroupCount; ++g) EXPECT_EQ(n.LaneData[size_t(g)][size_t(d)].Parking, -1);
  }
  // The index into RectangularMapping is an orientation and runs north, south, east, west, which
  // is not clockwise order. By default each orientation maps to the direction of the same name.
  const ApproachDirectionIndex expected[4] = {ADNorth, ADSouth, ADEast, ADWest};
  for (int o = 0; o < 4; ++o) {
    EXPECT_EQ(n.RectangularMapping[size_t(o)].ApproachDirection, expected[o]);
    EXPECT_EQ(n.RectangularMapping[size_t(o)].ApproachLaneGroup[LftTrn], ALLeftTurn);
  }
}

TEST_F(UtdfNodes, DirectionTablesAreConsistent) {
  for (int d = 0; d < kApproachDirectionCount; ++d) {
    const auto a = ApproachDirectionIndex(d);
    EXPECT_EQ(OppositeApproachDirection[OppositeApproachDirection[a]], a);
    EXPECT_EQ(CounterClockwiseApproachDirection[ClockwiseApproachDirection[a]], a);
    // Two eighth turns clockwise make a quarter turn; the vector turns with it.
    const auto q = ClockwiseApproachDirection[ClockwiseApproachDirection[a]];
    // With a vector of (0, 1), a quarter turn clockwise must give (1, 0): the new X is the old Y,
    // and the new Y is the negated old X. This ties the step table to the vector table, so
    // reordering one alone fails here.
    EXPECT_FLOAT_EQ(ApproachDirectionVector[q].X, ApproachDirectionVector[a].Y) << d;
    EXPECT_FLOAT_EQ(ApproachDirectionVector[q].Y, -ApproachDirectionVector[a].X) << d;
    EXPECT_FLOAT_EQ(ApproachDirectionVector[OppositeApproachDirection[a]].X, -ApproachDirectionVector[a].X);
  }
}

TEST_F(UtdfNodes, LookupByIDUsesTheIndexAndCreatesOnDemand) {
  // IDs of zero or below are refused even when creation is requested, so a caller that passes true
  // can still get null.
  EXPECT_EQ(GetUTDFIntersectionWithID(0, true), nullptr);
  EXPECT_EQ(GetUTDFIntersectionWithID(-4, true), nullptr);
  EXPECT_EQ(GetUTDFIntersectionWithID(7, false), nullptr);
  TUtdfIntersection* seven = node(7);
  TUtdfIntersection* three = node(3);
  EXPECT_EQ(UtdfIntersections().Count(), 2);
  EXPECT_EQ(GetUTDFIntersectionWithID(7, true), seven);
  EXPECT_EQ(GetUTDFIntersectionWithID(3, false), three);
  // Sorting changes positions only: node 3 moves to the front, yet the pointers taken earlier
  // still name the same nodes and lookup by ID still finds them.
  UtdfIntersections().SortByID();
  EXPECT_EQ(UtdfIntersections().At(0), three);
  EXPECT_EQ(GetUTDFIntersectionWithID(7, false), seven);
  // Many nodes: every one found again.
  for (int id = 100; id < 3100; ++id) node(id);
  for (int id = 100; id < 3100; ++id) ASSERT_EQ(GetUTDFIntersectionWithID(id, false)->IDNumber, id);
}

TEST_F(UtdfNodes, TimingPlansFoundByIDIgnoringCase) {
  TUtdfIntersection* n = node(1);
  plan(n, "AM");
  plan(n, "pm");
  EXPECT_EQ(n->GetTimingPlanWithID(QStringLiteral("PM"), false), 1);
  EXPECT_EQ(n->GetTimingPlanWithID(QStringLiteral("am"), true), 0);
  // For an unknown ID the flag picks the answer: false gives the number of plans, here 2, which is
  // one past the last valid index, and true falls back to plan 0. A caller passing false must
  // check the result before indexing.
  EXPECT_EQ(n->GetTimingPlanWithID(QStringLiteral("Night"), false), 2);
  EXPECT_EQ(n->GetTimingPlanWithID(QStringLiteral("Night"), true), 0);
}

TEST_F(UtdfNodes, ControllingIntersection) {
  TUtdfIntersection* a = node(1);
  TUtdfIntersection* b = node(2);
  TUtdfIntersection* c = node(3);
  TUtdfIntersection* d = node(4);
  // Own controller.
  EXPECT_EQ(a->GetControllingIntersection(), a);
  // ControllerID naming another node, or none.
  b->ControllerID = 1;
  EXPECT_EQ(b->GetControllingIntersection(), a);
  // A positive ControllerID that matches no node gives null rather than the node itself, whereas 0
  // makes the node its own controller. Callers therefore have to handle null.
  b->ControllerID = 99;
  EXPECT_EQ(b->GetControllingIntersection(), nullptr);
  b->ControllerID = 0;
  EXPECT_EQ(b->GetControllingIntersection(), b);
  // Listed in another node's plan: the last listing node wins.
  plan(a, "P").Node = {1, 3, 0, 0, 0, 0, 0, 0};
  // The position within Node does not matter: node 3 stands in the second slot of one plan and the
  // third slot of the other, after a zero.
  plan(d, "P").Node = {4, 0, 3, 0, 0, 0, 0, 0};
  // The plans were edited in place, which the list cannot notice by itself, so it is told before
  // the controller is asked for again.
  UtdfIntersections().PlansChanged();
  EXPECT_EQ(c->GetControllingIntersection(), d);
  // A node whose first plan lists itself first keeps its controller.
  c->ControllerID = 2;
  // Nodes 1 and 4 still list node 3, but its own plan now takes precedence, so ControllerID 2
  // decides and node 2 is the answer.
  plan(c, "P").Node = {3, 0, 0, 0, 0, 0, 0, 0};
  UtdfIntersections().PlansChanged();
  EXPECT_EQ(c->GetControllingIntersection(), b);
}

TEST_F(UtdfNodes, LaneGroupsPresentFromLanesSharedBitsOrNoLaneDataAtAll) {
  // A node with no lane data cannot rule anything out, so every group in every direction counts as
  // present. One lane anywhere ends this, and groups then have to be justified individually.
  TUtdfIntersection* empty = node(1);
  for (int d = 0; d < kApproachDirectionCount; ++d)
    for (int g = 0; g < kApproachLaneGroupCount; ++g)
      EXPECT_TRUE(empty->HasLaneGroup(ApproachDirectionIndex(d), ApproachLaneGroupIndex(g)));

  // Shared works as two bits: 1 shares with the movement to the left, 2 with the one to the right.
  // A through lane with 1 therefore implies a left turn, and a left-turn lane with 1 implies
  // U-turns and hard lefts. Sharing reaches one step only, so a through lane with 3 still gives no
  // U-turn.
  struct Case {
    ApproachLaneGroupIndex withLanes;
    ApproachLaneGroupIndex sharedOn;
    int shared;
    ApproachLaneGroupIndex asked;
    bool present;
  } cases[] = {
      {ALThrough, ALThrough, 0, ALThrough, true},
      {ALThrough, ALThrough, 0, ALLeftTurn, false},
      {ALThrough, ALThrough, 1, ALLeftTurn, true},
      {ALThrough, ALThrough, 2, ALRightTurn, true},
      {ALThrough, ALThrough, 1, ALRightTurn, false},
      {ALLeftTurn, ALLeftTurn, 1, ALUTurn, true},
      {ALLeftTurn, ALLeftTurn, 1, ALHardLeftTurn, true},
      {ALRightTurn, ALRightTurn, 2, ALHardRightTurn, true},
      {ALRightTurn, ALRightTurn, 1, ALHardRightTurn, false},
      {ALThrough, ALThrough, 3, ALUTurn, false},
  };
  int id = 10;
  for (const Case& c : cases) {
    // Each case gets its own node, from ID 11 upwards, so lanes set for one case cannot make a
    // group present in the next.
    TUtdfIntersection* n = node(++id);
    n->LaneData[c.withLanes][ADEast].Lanes = 1;
    n->LaneData[c.sharedOn][ADEast].Shared = c.shared;
    EXPECT_EQ(n->HasLaneGroup(ADEast, c.asked), c.present) << id;
    EXPECT_FALSE(n->HasLaneGroup(ADWest, c.asked)) << "lane data elsewhere: " << id;
  }
}

TEST_F(UtdfNodes, LaneGroupPhasesProtectedOverPermittedAndSharedLeftTakesThrough) {
  TUtdfIntersection* n = node(1);
  n->LaneData[ALThrough][ADNorth].Lanes = 2;
  n->LaneData[ALThrough][ADNorth].Phase = {2, 0, 0, 0};
  n->LaneData[ALLeftTurn][ADNorth].Lanes = 1;
  // Phase 2 is also the through phase. Asking for permitted phases only clears it but leaves 5 in
  // its slot, so the result is {0, 5, 0, 0} and is not packed to the front.
  n->LaneData[ALLeftTurn][ADNorth].PermPhase = {2, 5, 0, 0};
  n->LaneData[ALRightTurn][ADNorth].Shared = 0;
  n->LaneData[ALLeftTurn][ADSouth].Lanes = 1;  // no phases at all
  // The southbound through group has a phase but no lanes; the left turn, having lanes but no
  // phases, still borrows phase 6 from it. Since a borrowed phase is the through phase, the
  // permitted-only query returns nothing.
  n->LaneData[ALThrough][ADSouth].Phase = {6, 0, 0, 0};
  n->LaneData[ALLeftTurn][ADEast].Phase = {3, 0, 0, 0};
  n->LaneData[ALLeftTurn][ADEast].PermPhase = {4, 0, 0, 0};
  n->LaneData[ALLeftTurn][ADEast].Lanes = 1;
  struct Case {
    ApproachDirectionIndex d;
    ApproachLaneGroupIndex g;
    bool permittedOnly;
    TPackedByteArray phases;
  } cases[] = {
      {ADNorth, ALLeftTurn, false, {2, 5, 0, 0}},  // permitted only
      {ADNorth, ALLeftTurn, true, {0, 5, 0, 0}},   // without the through phase
      {ADSouth, ALLeftTurn, false, {6, 0, 0, 0}},  // shared with the through phases
      {ADSouth, ALLeftTurn, true, {0, 0, 0, 0}},   //
      {ADEast, ALLeftTurn, false, {3, 0, 0, 0}},   // protected wins
      {ADWest, ALLeftTurn, false, {0, 0, 0, 0}},   // no lanes, no volume
      {ADNorth, ALThrough, false, {2, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(n->GetLaneGroupPhases(c.d, c.g, c.permittedOnly), c.phases) << int(c.d) << "/" << c.permittedOnly;
}

TEST_F(UtdfNodes, SplitsFromPlansPhaseTimesOrMaximumGreens) {
  TUtdfIntersection* n = node(1);
  TUtdfTimingPlan& p = plan(n, "1", 100);
  // Only phase 0 has a split in the plan. The other phases lie beyond this list and must be worked
  // out from their times or greens.
  p.Split = {30};
  n->PhasingData.resize(6);
  n->PhasingData[1].PhaseStart = 10, n->PhasingData[1].PhaseEnd = 45;    // 35
  // The end lies before the start, so the cycle length is added: 20 - 80 + 100 = 40. The next
  // phase does the same with negative times: -95 + 90 + 100 = 95.
  n->PhasingData[2].PhaseStart = 80, n->PhasingData[2].PhaseEnd = 20;    // wraps: 40
  n->PhasingData[3].PhaseStart = -90, n->PhasingData[3].PhaseEnd = -95;  // wraps: 95
  n->PhasingData[4].PhaseStart = 5000, n->PhasingData[4].PhaseEnd = 20;  // outside: max green
  // Without usable times the split is green plus clearance: 20 + 4 + 1 = 25.
  n->PhasingData[4].MaxGreen = 20, n->PhasingData[4].Yellow = 4, n->PhasingData[4].AllRed = 1;
  n->PhasingData[5].MaxGreen = 2000;  // beyond 10 cycles: nothing
  struct Case {
    int phase;
    float split;
  } cases[] = {{0, 30}, {1, 35}, {2, 40}, {3, 95}, {4, 25}, {5, 0}, {6, 0}, {-1, 0}};
  for (const Case& c : cases) {
    // Starts as true so that the check below proves GetSplit writes the flag even when the split
    // is 0. Phases 6 and -1 lie outside the six entries and give 0 without being reported as
    // skipped.
    bool skipped = true;
    EXPECT_FLOAT_EQ(n->GetSplit(0, c.phase, skipped), c.split) << c.phase;
    EXPECT_FALSE(skipped);
  }
}

TEST_F(UtdfNodes, CombinedFileSplitsFromTheChosenGreenSource) {
  TUtdfIntersection* n = node(1);
  n->PhasingData[0].MaxGreen = 20, n->PhasingData[0].ActGreen = 15;
  n->PhasingData[0].Yellow = 4, n->PhasingData[0].AllRed = 1;
  n->PhasingData[1].MaxGreen = 25, n->PhasingData[1].ActGreen = 0;
  TUtdfUnitState& s = UtdfState();
  s.UtdfFileFlavor = kUtdfCombinedFile;
  // The value is a set of bits: 3 covers both the maximum and the actuated greens, while the 1
  // used further down leaves out the actuated ones.
  s.UtdfGreenSourcesFound = 3;
  struct Case {
    uint8_t source;
    int phase;
    float split;
    bool skipped;
  } cases[] = {{kUtdfMaximumGreen, 0, 25, false},
               {kUtdfActuatedEffectiveGreen, 0, 20, false},
               {kUtdfActuatedEffectiveGreen, 1, 0, true},
               {kUtdfMaximumGreen, 2, 0, true}};
  for (const Case& c : cases) {
    s.UtdfSplitsSource = c.source;
    bool skipped = false;
    EXPECT_FLOAT_EQ(n->GetSplit(0, c.phase, skipped), c.split) << int(c.source) << "/" << c.phase;
    EXPECT_EQ(skipped, c.skipped);
  }
  // A source that was not read gives no split without plans.
  s.UtdfGreenSourcesFound = 1;
  s.UtdfSplitsSource = kUtdfActuatedEffectiveGreen;
  bool skipped = false;
  EXPECT_FLOAT_EQ(n->GetSplit(0, 0, skipped), 0);
  // Unknown and skipped are different answers: a split of 0 from an unread source leaves the flag
  // false, while a green that was read as 0 sets it.
  EXPECT_FALSE(skipped);
}

TEST_F(UtdfNodes, SumOfSplitsIsTheLargestRing) {
  TUtdfIntersection* n = node(1);
  plan(n, "1").Split = {20, 30, 25, 40};
  // The second byte is the ring. Phases 0 and 1 form ring 1 with 20 + 30 = 50, phases 2 and 3 form
  // ring 2 with 25 + 40 = 65, and the larger sum is returned. With all four in ring 1 the sum is
  // 115.
  for (int p = 0; p < 4; ++p) n->PhasingData[size_t(p)].BarrierRingPosition = {1, uint8_t(p < 2 ? 1 : 2), 1, 0};
  EXPECT_FLOAT_EQ(n->GetSumOfSplits(0), 65);
  for (auto& ph : n->PhasingData) ph.BarrierRingPosition[1] = 1;
  EXPECT_FLOAT_EQ(n->GetSumOfSplits(0), 115);
  // An empty ring 1 stops the sum before ring 2.
  for (auto& ph : n->PhasingData) ph.BarrierRingPosition[1] = 2;
  EXPECT_FLOAT_EQ(n->GetSumOfSplits(0), 0);
  EXPECT_EQ(n->GetPhaseCount(0), 4);
  // The plan's split list grows to 8 while PhasingData keeps 4 entries, so the phase count can
  // exceed the number of phase records; check before indexing PhasingData with it.
  n->TimingPlan[0].Split.resize(8);
  EXPECT_EQ(n->GetPhaseCount(0), 8);
}

TEST_F(UtdfNodes, CredibleCycleLengthsFromSplits) {
  TUtdfIntersection* n = node(1);
  plan(n, "1", 0).Split = {20, 30, 0, 0};
  plan(n, "2", 90).Split = {20, 30, 0, 0};
  for (auto& ph : n->PhasingData) ph.BarrierRingPosition[1] = 1;
  n->EnsureCredibleCycleLengths();
  // A cycle of 0 is replaced by the sum of the splits, 20 + 30 = 50, and flagged as derived. The
  // second plan keeps its 90 although its splits also add up to 50.
  EXPECT_FLOAT_EQ(n->TimingPlan[0].CycleLength, 50);
  EXPECT_TRUE(n->TimingPlan[0].IsActuatedCycleLength);
  EXPECT_FLOAT_EQ(n->TimingPlan[1].CycleLength, 90);
  EXPECT_FALSE(n->TimingPlan[1].IsActuatedCycleLength);
}

TEST_F(UtdfNodes, RingsInBarrierAndPositionOrder) {
  TUtdfIntersection* n = node(1);
  n->PhasingData.resize(5);
  n->PhasingData[0].BarrierRingPosition = {2, 1, 1, 0};
  n->PhasingData[1].BarrierRingPosition = {1, 1, 2, 0};
  n->PhasingData[2].BarrierRingPosition = {1, 1, 1, 0};
  n->PhasingData[3].BarrierRingPosition = {1, 2, 1, 0};
  n->PhasingData[4].BarrierRingPosition = {1, 5, 1, 0};  // no such ring
  // The argument counts rings from 0 while the stored ring byte counts from 1. Phases 2, 1 and 0
  // come back in that order, because barrier is compared first and position second.
  const std::vector<TPackedByteArray> ring1 = {{1, 1, 1, 0}, {1, 1, 2, 0}, {2, 1, 1, 0}};
  EXPECT_EQ(n->GetRingOfBRPs(0), ring1);
  EXPECT_EQ(n->GetRingOfBRPs(1).size(), 1u);
  EXPECT_TRUE(n->GetRingOfBRPs(2).empty());
  EXPECT_TRUE(n->GetRingOfBRPs(7).empty());
  // Kept until cleaned.
  n->PhasingData[0].BarrierRingPosition[1] = 2;
  EXPECT_EQ(n->GetRingOfBRPs(0).size(), 3u);
  n->CleanRingOfBRPs();
  EXPECT_EQ(n->GetRingOfBRPs(0).size(), 2u);
}

TEST_F(UtdfNodes, PhaseListRoutines) {
  // Normalizing sorts the phases, drops duplicates and moves zeros to the end. The leading count
  // is taken from the raw list instead: it stops at the first zero, counts duplicates, and gives 3
  // even when all four slots are filled.
  struct Case {
    TPackedByteArray in, normalized;
    int leading;
  } cases[] = {
      {{3, 1, 3, 0}, {1, 3, 0, 0}, 3}, {{0, 0, 0, 0}, {0, 0, 0, 0}, 0}, {{2, 2, 2, 2}, {2, 0, 0, 0}, 3},
      {{4, 3, 2, 1}, {1, 2, 3, 4}, 3}, {{0, 5, 0, 1}, {1, 5, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    TPackedByteArray list = c.in;
    NormalizePhaseList(list);
    EXPECT_EQ(list, c.normalized);
    EXPECT_EQ(CountLeadingPhases(c.in), c.leading);
  }
  // Zero marks an unused slot, so it is never reported as contained, even though the list holds
  // one.
  EXPECT_FALSE(ByteArrayContains(0, {0, 1, 2, 3}));
  EXPECT_TRUE(ByteArrayContains(3, {0, 1, 2, 3}));
  EXPECT_TRUE(IsByteArrayEmpty({0, 0, 0, 0}));
  EXPECT_FALSE(IsByteArrayEmpty({0, 0, 0, 1}));
  // Commas become semicolons rather than vanishing, so the text keeps its length.
  EXPECT_EQ(StripCommas(QStringLiteral("Main St, North,")), QStringLiteral("Main St; North;"));
}

TEST_F(UtdfNodes, NodeTypeAndTablesOfControlledNodes) {
  TUtdfIntersection* lone = node(1);  // one leg, no timings
  lone->LayoutData.LinkData[ADEast].ConnectingIntID = 2;
  TUtdfIntersection* two = node(2);  // two legs
  two->LayoutData.LinkData[ADWest].ConnectingIntID = 1;
  two->LayoutData.LinkData[ADEast].ConnectingIntID = 3;
  TUtdfIntersection* timed = node(3);  // one leg, signalized
  timed->LayoutData.LinkData[ADWest].ConnectingIntID = 2;
  plan(timed, "1");
  timed->FileTableLoaded =
      TableBit(IsTimingsTableLoaded) | TableBit(IsPhasingsTableLoaded) | TableBit(IsLanesTableLoaded);
  two->ControllerID = 3;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  for (int id : {1, 2, 3}) GetUTDFIntersectionWithID(id, false)->CheckNodeType();
  EXPECT_EQ(lone->LayoutData.NodeType, ExternalNode);
  EXPECT_EQ(two->LayoutData.NodeType, SignalizedIntersection);
  EXPECT_EQ(timed->LayoutData.NodeType, SignalizedIntersection);
  // Being run by node 3 gives node 2 the timing and phasing bits, but not the lanes bit its
  // controller also has: lanes belong to the node itself.
  EXPECT_EQ(two->FileTableLoaded, TableBit(IsTimingsTableLoaded) | TableBit(IsPhasingsTableLoaded));
  EXPECT_TRUE(two->IsSignalizedIntersection()) << "its controller has plans";
}

TEST_F(UtdfNodes, ImportPreparationReportsMissingNeighboursAndDropsPrecludedTables) {
  TUtdfIntersection* n = node(1);
  n->LayoutData.LinkData[ADNorth].ConnectingIntID = 2;
  n->LayoutData.LinkData[ADSouth].ConnectingIntID = 77;
  n->LayoutData.LinkData[ADNorthWest].ConnectingIntID = 78;
  node(2);
  plan(n, "1", 0).Split = {40, 40, 0, 0};
  for (auto& ph : n->PhasingData) ph.BarrierRingPosition[1] = 1;
  // Lanes is named as precluded in the InitImport call below, so its bit must go while the timings
  // bit stays.
  n->FileTableLoaded = TableBit(IsTimingsTableLoaded) | TableBit(IsLanesTableLoaded);
  std::vector<std::pair<int, int>> missing;
  // Establishes that the flag is clear beforehand; otherwise finding it set later would not show
  // that InitImport did the estimating.
  ASSERT_FALSE(n->UtdfIntFlags & UtdfIntFlag(ifRectangularMappingEstimated));
  n->InitImport([&missing](int a, int b) { missing.emplace_back(a, b); }, TableBit(IsLanesTableLoaded));
  // Each pair is the asking node followed by the absent neighbour. Node 2 exists and is not
  // reported.
  EXPECT_EQ(missing, (std::vector<std::pair<int, int>>{{1, 77}, {1, 78}}));
  // The orientations were estimated from the legs.
  EXPECT_TRUE(n->UtdfIntFlags & UtdfIntFlag(ifRectangularMappingEstimated));
  EXPECT_FLOAT_EQ(n->TimingPlan[0].CycleLength, 80);
  EXPECT_EQ(n->FileTableLoaded, TableBit(IsTimingsTableLoaded));
}

// Lane totals, common lanes and the unique-phases verdict follow the data of
// a merge instead of the data an earlier export left.
TEST_F(UtdfNodes, MergeAndImportStartWithFreshCaches) {
  TUtdfIntersection* n = node(1);
  plan(n, "1").Split = {30, 30, 30, 30};
  n->LaneData[ALThrough][ADNorth].Lanes = 2;
  // These two queries also fill the caches with the old lanes. Without them the checks after
  // InitMerge would pass even if nothing had been reset.
  EXPECT_EQ(n->GetGrandTotalLanes(), 2);
  EXPECT_FALSE(n->HasLaneGroup(ADEast, ALThrough));
  n->FileTableLoaded = TableBit(IsLanesTableLoaded);
  n->InitMerge();
  EXPECT_EQ(n->FileTableLoaded, 0);
  n->LaneData[ALThrough][ADNorth].Lanes = 0;  // the merged tables carry no lanes
  EXPECT_EQ(n->GetGrandTotalLanes(), 0);
  EXPECT_TRUE(n->HasLaneGroup(ADEast, ALThrough));
  // The total was just computed as 0, so only a reset inside InitImport lets the 3 new lanes be
  // seen.
  n->LaneData[ALThrough][ADEast].Lanes = 3;
  n->InitImport(nullptr, 0);
  EXPECT_EQ(n->GetGrandTotalLanes(), 3);
}

// Two nodes of one controller share their lane groups, unless they use a
// phase differently.
TEST_F(UtdfNodes, CommonLaneDataOfOneController) {
  TUtdfIntersection* a = node(1);
  TUtdfIntersection* b = node(2);
  plan(a, "1").Node = {1, 2, 0, 0, 0, 0, 0, 0};
  a->TimingPlan[0].Split = {30, 30, 0, 0};
  b->ControllerID = 1;
  a->LaneData[ALThrough][ADNorth] = {};
  a->LaneData[ALThrough][ADNorth].Lanes = 2;
  a->LaneData[ALThrough][ADNorth].Phase = {2, 0, 0, 0};
  b->LaneData[ALThrough][ADEast].Lanes = 1;
  b->LaneData[ALThrough][ADEast].Phase = {2, 0, 0, 0};
  UtdfIntersections().PlansChanged();
  EXPECT_FALSE(a->HasUniquePhases());
  EXPECT_EQ(a->GetGrandTotalLanes(), 3);
  EXPECT_EQ(a->CommonLaneData()[ALThrough][ADEast].Lanes, 1);
  // The argument is a phase index from 0, so 1 asks about phase 2. The result counts lane groups,
  // not lanes: one group on each node gives 2 although together they have 3 lanes. The Here
  // variant stays with this node's own group.
  EXPECT_EQ(a->LaneCountUsingPhase(1), 2);
  EXPECT_EQ(a->LaneCountUsingPhaseHere(1), 1);

  // b uses phase 1, which a does not: unique phases, no sharing.
  UtdfIntersections().Clear();
  a = node(1);
  b = node(2);
  plan(a, "1").Node = {1, 2, 0, 0, 0, 0, 0, 0};
  a->TimingPlan[0].Split = {30, 30, 0, 0};
  b->ControllerID = 1;
  a->LaneData[ALThrough][ADNorth].Lanes = 2;
  a->LaneData[ALThrough][ADNorth].Phase = {2, 0, 0, 0};
  b->LaneData[ALThrough][ADEast].Lanes = 1;
  b->LaneData[ALThrough][ADEast].Phase = {1, 0, 0, 0};
  EXPECT_TRUE(a->HasUniquePhases());
  // With sharing ruled out, node 2's single lane is left out and only the 2 lanes of node 1 count.
  EXPECT_EQ(a->GetGrandTotalLanes(), 2);
}

TEST_F(UtdfNodes, CleanUTDFDataForgetsNodesAndNetworkValues) {
  // The defaults differ from the 5 and 2 set below, so the checks can tell a return to the
  // preferences from values merely left alone or zeroed.
  Preferences().DefaultParams.YellowTime = 3.5f;
  Preferences().DefaultParams.AllRedTime = 1.5f;
  node(1);
  node(2);
  TUtdfUnitState& s = UtdfState();
  s.UtdfCommonTimingPlanIDs = {QStringLiteral("1")};
  s.UtdfCountDurationMinutes = 15;
  s.UtdfCollectedBy = QStringLiteral("Counter");
  s.UtdfMetricUnits = true;
  s.UtdfYellowTime = 5;
  s.UtdfAllRedTime = 2;
  s.UtdfNetworkCycleLength = 90;
  UtdfExchange().CleanUTDFData();
  EXPECT_TRUE(UtdfIntersections().IsEmpty());
  EXPECT_EQ(GetUTDFIntersectionWithID(1, false), nullptr);
  EXPECT_TRUE(s.UtdfCommonTimingPlanIDs.isEmpty());
  EXPECT_EQ(s.UtdfCountDurationMinutes, 0);
  EXPECT_TRUE(s.UtdfCollectedBy.isEmpty());
  EXPECT_FALSE(s.UtdfMetricUnits);
  EXPECT_FLOAT_EQ(s.UtdfYellowTime, 3.5f);
  EXPECT_FLOAT_EQ(s.UtdfAllRedTime, 1.5f);
  EXPECT_FLOAT_EQ(s.UtdfNetworkCycleLength, 0);
  // The exchange answers every member, the combined file included.
  for (const char* m :
       {"CleanUTDFData", "ImportUTDFFiles", "ExportUTDFFiles", "ImportNewUTDFFile", "ExportNewUTDFFile"})
    EXPECT_TRUE(UtdfExchange().Implements(m)) << m;
  EXPECT_FALSE(UtdfExchange().Implements("SomethingElse"));
  EXPECT_TRUE(UtdfExchange().Available());
}

// Two compass directions mapped onto one UTDF direction with their lane
// groups crossed: the left-turn fallback ends instead of going round.
TEST_F(UtdfNodes, CrossedLaneGroupMappingsEndTheFallback) {
  TUtdfIntersection* n = node(1);
  // The first mapping keeps left and through as they are, the second swaps them. A left turn that
  // borrows from through could thus be led back to left turn again and again, so the search has to
  // end with empty phases when neither has any.
  n->RectangularMapping[0] = {ADNorth, {ALLeftTurn, ALThrough, ALRightTurn}};
  n->RectangularMapping[1] = {ADNorth, {ALThrough, ALLeftTurn, ALRightTurn}};
  n->LaneData[ALThrough][ADNorth].Lanes = 1;
  n->LaneData[ALLeftTurn][ADNorth].Lanes = 1;
  EXPECT_EQ(n->GetLaneGroupPhases(ADNorth, ALLeftTurn, false), (TPackedByteArray{0, 0, 0, 0}));
  n->LaneData[ALThrough][ADNorth].Phase = {4, 0, 0, 0};
  // The phase was changed after a query, so the node's kept results are dropped before it is asked
  // again.
  n->ResetCaches();
  EXPECT_EQ(n->GetLaneGroupPhases(ADNorth, ALLeftTurn, false), (TPackedByteArray{4, 0, 0, 0}));
}

// Lane groups are held in parts (compass and diagonal directions) from shared
// blocks: a part given back and taken again reads as new, a copy is a copy,
// and a const read makes nothing.
TEST(UtdfLaneTable, RowsTakenAgainReadAsNewAndCopiesStandAlone) {
  TUtdfLaneTable kept;
  // This table stays alive through all rounds, which shows that handing rows out and taking them
  // back never touches rows still in use.
  kept[ALLeftTurn][ADEast].Lanes = 2;
  for (int round = 0; round < 3; ++round) {
    // The vector dies at the end of each round and gives its rows back, so from the second round
    // on rows may be reused that still carry the 7, 3 and 9 written below. North and south-east
    // exercise a compass part and a diagonal part.
    std::vector<TUtdfLaneTable> tables(300);  // more rows than a block holds
    for (TUtdfLaneTable& t : tables)
      for (size_t g = 0; g < kApproachLaneGroupCount; ++g)
        for (ApproachDirectionIndex d : {ADNorth, ADSouthEast}) {
          const TUtdfLanesData& fresh = t[g][d];
          ASSERT_EQ(fresh.Lanes, 0) << round;
          ASSERT_EQ(fresh.Parking, -1) << round;
          ASSERT_EQ(fresh.DetectPos[5], 0.0f) << round;
          t[g][d].Lanes = 7;
          t[g][d].Parking = 3;
          t[g][d].DetectPos[5] = 9;
        }
  }
  EXPECT_EQ(kept[ALLeftTurn][ADEast].Lanes, 2);

  TUtdfLaneTable copy = kept;
  copy[ALLeftTurn][ADEast].Lanes = 4;
  copy[ALThrough][ADWest].Lanes = 1;
  copy[ALUTurn][ADNorthWest].Lanes = 3;
  EXPECT_EQ(kept[ALLeftTurn][ADEast].Lanes, 2);
  // A const reference is needed to select the const access; through it, a part that was never made
  // still reads as defaults.
  const TUtdfLaneTable& readOnly = kept;
  EXPECT_EQ(readOnly[ALThrough][ADWest].Lanes, 0);
  EXPECT_EQ(readOnly[ALUTurn][ADNorthWest].Lanes, 0);
  kept = copy;
  EXPECT_EQ(kept[ALThrough][ADWest].Lanes, 1);
  int lanes = 0;
  for (const auto& group : readOnly)
    for (const TUtdfLanesData& l : group) lanes += l.Lanes;
  // The reference still names kept, which now holds the copied data: 4 + 1 + 3 = 8 lanes. Parts
  // that were never made add 0.
  EXPECT_EQ(lanes, 8);
}

// A green of 0 skips a phase its start and end give green to; a phase whose
// start and end span no more than its yellow and all-red runs with no green.
TEST_F(UtdfNodes, CombinedFileGreenOfZeroSkipsOnlyAPhaseItsTimesGiveGreen) {
  TUtdfUnitState& s = UtdfState();
  s.UtdfFileFlavor = kUtdfCombinedFile;
  s.UtdfGreenSourcesFound = 3;
  const struct {
    uint8_t source;
    float start, end, yellow, allRed, green;
    float split;
    bool skipped;
  } cases[] = {
      {kUtdfMaximumGreen, 0, 4.8f, 4, 1, 0, 4.8f, false},          // shorter than its clearance
      {kUtdfMaximumGreen, 86, 1.5f, 4, 1.5f, 0, 5.5f, false},      // equal to it, across the cycle's end
      {kUtdfActuatedEffectiveGreen, 30, 34.5f, 3.5f, 1, 0, 4.5f, false},
      {kUtdfMaximumGreen, 0, 20, 4, 1, 0, 0, true},                // its times give 15 s of green
      {kUtdfMaximumGreen, 0, 5.2f, 4, 1, 0, 0, true},
      {kUtdfMaximumGreen, 0, 0, 4, 1, 0, 0, true},                 // no times
      {kUtdfMaximumGreen, 0, 4.8f, 4, 1, 2, 7, false},             // the green decides
  };
  for (const auto& c : cases) {
    UtdfIntersections().Clear();
    TUtdfIntersection* n = node(1);
    plan(n, "1", 90);
    n->PhasingData.resize(1);
    TUtdfPhaseData& ph = n->PhasingData[0];
    ph.PhaseStart = c.start, ph.PhaseEnd = c.end, ph.Yellow = c.yellow, ph.AllRed = c.allRed;
    (c.source == kUtdfMaximumGreen ? ph.MaxGreen : ph.ActGreen) = c.green;
    s.UtdfSplitsSource = c.source;
    // Starting from the opposite of the expected value makes sure the call sets the flag in both
    // outcomes.
    bool skipped = !c.skipped;
    EXPECT_FLOAT_EQ(n->GetSplit(0, 0, skipped), c.split) << c.start << "-" << c.end << " green " << c.green;
    EXPECT_EQ(skipped, c.skipped) << c.start << "-" << c.end << " green " << c.green;
  }
}
