/*
 * Checks how a UTDF node's orientations, lane groups and phases are put in order. A test builds a
 * small node through UtdfLayoutBuilder, writes phase and lane rows straight into it, then calls
 * one of the functions under test and compares its return value, its output arguments or the
 * fields it changed on the node. The layout and the UTDF state with its warnings are shared
 * between tests, so the fixture resets them around each one. Legs, phases and lanes have to be in
 * place before the call, since the functions work from the node as it stands.
 */
#include <gtest/gtest.h>

#include "UtdfLayoutBuilder.h"
#include "utdf/UtdfPhaseOrder.h"

namespace {

class UtdfPhaseOrder : public ::testing::Test {
 protected:
  // Resetting both before and after means that neither an earlier suite nor this one leaves nodes
  // behind for the next test, and node ids can be reused.
  void SetUp() override { UtdfLayoutBuilder::ResetAll(); }
  void TearDown() override { UtdfLayoutBuilder::ResetAll(); }

  // A node at the origin with a neighbour on each of the given legs.
  static TUtdfIntersection* nodeWithLegs(std::initializer_list<ApproachDirectionIndex> legs,
                                         NodeTypeIndex type = SignalizedIntersection) {
    // The node takes id 1 and its neighbours count up from 10, so the ids cannot collide.
    TUtdfIntersection* n = UtdfLayoutBuilder::Node(1, 0, 0, type);
    int id = 10;
    for (ApproachDirectionIndex leg : legs) {
      // The neighbour lies along the direction's own vector, so the geometry agrees with the leg
      // label. A test that needs the two to disagree has to link its legs by hand.
      const float x = ApproachDirectionVector[leg].X * 100, y = ApproachDirectionVector[leg].Y * 100;
      UtdfLayoutBuilder::Link(n, leg, UtdfLayoutBuilder::Node(id++, x, y, ExternalNode));
    }
    return n;
  }
  // Writes phase p, counted from 1, into entry p - 1. A second call for the same phase overwrites
  // its position and times, which lets a test move a phase in the cycle. Without start and end the
  // phase has no duration.
  static void phase(TUtdfIntersection* n, int p, uint8_t barrier, uint8_t ring, uint8_t position, float start = 0,
                    float end = 0) {
    // The list only grows, so phases may be added in any order: writing phase 2 first also creates
    // a default entry for phase 1, filled in later.
    if (int(n->PhasingData.size()) < p) n->PhasingData.resize(size_t(p));
    TUtdfPhaseData& ph = n->PhasingData[size_t(p - 1)];
    ph.BarrierRingPosition = {barrier, ring, position, 0};
    ph.PhaseStart = start;
    ph.PhaseEnd = end;
  }
  // Replaces the lane count and phase list of one lane group on one approach and leaves the others
  // alone. Phase slots that are not used are 0.
  static void lanes(TUtdfIntersection* n, ApproachLaneGroupIndex g, ApproachDirectionIndex d, int count,
                    TPackedByteArray phases) {
    n->LaneData[g][d].Lanes = count;
    n->LaneData[g][d].Phase = phases;
    // Values cached from the earlier lanes would otherwise outlive the change.
    n->ResetCaches();
  }
};

}  // namespace

TEST_F(UtdfPhaseOrder, TwoDiagonalLegsMapTheStreetOntoThem) {
  TUtdfIntersection* n = nodeWithLegs({ADNorthEast, ADSouthWest});
  MapOrientationsFromLayout(*n);
  EXPECT_EQ(MappedDirection(*n, North), ADNorthEast);
  EXPECT_EQ(MappedDirection(*n, South), ADSouthWest);
  // Nothing lies on the south-east to north-west diagonal, so East and West stay on their default
  // directions.
  EXPECT_EQ(MappedDirection(*n, East), ADEast);
  EXPECT_EQ(MappedDirection(*n, West), ADWest);
  EXPECT_TRUE(n->UtdfIntFlags & UtdfIntFlag(ifRectangularMappingEstimated));
}

TEST_F(UtdfPhaseOrder, FourDiagonalLegsGiveTheRotatedMapping) {
  TUtdfIntersection* n = nodeWithLegs({ADNorthEast, ADSouthWest, ADSouthEast, ADNorthWest});
  // Starts with every bit set, so the zero expected below can only come from the mapping call
  // clearing it.
  n->InvolvedInArtery = 0xFF;
  MapOrientationsFromLayout(*n);
  EXPECT_EQ(MappedDirection(*n, North), ADNorthEast);
  EXPECT_EQ(MappedDirection(*n, South), ADSouthWest);
  EXPECT_EQ(MappedDirection(*n, East), ADSouthEast);
  EXPECT_EQ(MappedDirection(*n, West), ADNorthWest);
  EXPECT_EQ(n->InvolvedInArtery, 0);
}

TEST_F(UtdfPhaseOrder, CardinalLegsKeepTheDefaultMapping) {
  TUtdfIntersection* n = nodeWithLegs({ADNorth, ADSouth, ADEast, ADWest});
  MapOrientationsFromLayout(*n);
  // Read by raw index, so this also pins the order of the mapping table: north, south, east, west
  // at 0 to 3.
  const ApproachDirectionIndex expected[4] = {ADNorth, ADSouth, ADEast, ADWest};
  for (int o = 0; o < 4; ++o) EXPECT_EQ(n->RectangularMapping[size_t(o)].ApproachDirection, expected[o]);
}

TEST_F(UtdfPhaseOrder, ThreeLegsOfAnUnsignalizedNodeAreCorrectedByTheirGeometry) {
  // Legs N, S and E, but the north neighbour lies south-east: the legs
  // labelled north and south are not one straight street. East has no
  // inbound leg (nothing to the west), so East takes the mapping of the
  // direction clockwise of it (South); South turns one step clockwise and
  // West takes one step counter-clockwise of North's mapping.
  TUtdfIntersection* n = UtdfLayoutBuilder::Node(1, 0, 0, UnsignalizedIntersection);
  UtdfLayoutBuilder::Link(n, ADSouth, UtdfLayoutBuilder::Node(2, 0, -100, ExternalNode));
  UtdfLayoutBuilder::Link(n, ADNorth, UtdfLayoutBuilder::Node(3, 100, -100, ExternalNode));
  UtdfLayoutBuilder::Link(n, ADEast, UtdfLayoutBuilder::Node(4, 100, 0, ExternalNode));
  MapOrientationsFromLayout(*n);
  EXPECT_EQ(MappedDirection(*n, East), ADSouth);
  EXPECT_EQ(MappedDirection(*n, South), ADSouthWest);
  EXPECT_EQ(MappedDirection(*n, West), ADNorthWest);
  EXPECT_EQ(MappedDirection(*n, North), ADNorth);

  // A straight street with a side leg stays as it is.
  UtdfLayoutBuilder::ResetAll();
  // The second node uses ids 1 to 4 again, hence the reset before it. Its west and east neighbours
  // lie on one line through the node, and the leg without a partner is the south one.
  TUtdfIntersection* t = UtdfLayoutBuilder::Node(1, 0, 0, UnsignalizedIntersection);
  UtdfLayoutBuilder::Link(t, ADWest, UtdfLayoutBuilder::Node(2, -100, 0, ExternalNode));
  UtdfLayoutBuilder::Link(t, ADEast, UtdfLayoutBuilder::Node(3, 100, 0, ExternalNode));
  UtdfLayoutBuilder::Link(t, ADSouth, UtdfLayoutBuilder::Node(4, 0, -100, ExternalNode));
  MapOrientationsFromLayout(*t);
  const ApproachDirectionIndex expected[4] = {ADNorth, ADSouth, ADEast, ADWest};
  for (int o = 0; o < 4; ++o) EXPECT_EQ(t->RectangularMapping[size_t(o)].ApproachDirection, expected[o]);
}

TEST_F(UtdfPhaseOrder, LaneGroupsAreRemappedByWhichArePresent) {
  // `present` lists the lane groups given a lane on the north approach; the other three are the
  // groups expected to stand for left, through and right.
  struct Case {
    const char* name;
    std::vector<ApproachLaneGroupIndex> present;
    ApproachLaneGroupIndex left, through, right;
  };
  // Three groups fill the roles from left to right, so a U-turn, left and through become left,
  // through and right. Of two groups on the same side, the less sharp one becomes the through. A
  // role may map to a group that has no lanes, as the left does for a through with a hard right,
  // but the three roles always get different groups.
  const Case cases[] = {
      {"three present", {ALHardLeftTurn, ALThrough, ALRightTurn}, ALHardLeftTurn, ALThrough, ALRightTurn},
      {"three with a U-turn", {ALUTurn, ALLeftTurn, ALThrough}, ALUTurn, ALLeftTurn, ALThrough},
      // The lone turn becomes the through; its turn role takes the empty
      // through lane group, so no lane group stands for two movements.
      {"one present, a left", {ALLeftTurn}, ALThrough, ALLeftTurn, ALRightTurn},
      {"one present, a right", {ALRightTurn}, ALLeftTurn, ALRightTurn, ALThrough},
      {"one present, a hard left", {ALHardLeftTurn}, ALLeftTurn, ALHardLeftTurn, ALRightTurn},
      {"through and hard right", {ALThrough, ALHardRightTurn}, ALHardLeftTurn, ALThrough, ALHardRightTurn},
      {"right and hard right", {ALRightTurn, ALHardRightTurn}, ALHardLeftTurn, ALRightTurn, ALHardRightTurn},
      {"left and hard left", {ALLeftTurn, ALHardLeftTurn}, ALHardLeftTurn, ALLeftTurn, ALHardRightTurn},
      {"left, through and right", {ALLeftTurn, ALThrough, ALRightTurn}, ALLeftTurn, ALThrough, ALRightTurn},
  };
  for (const Case& c : cases) {
    // Lanes of the previous case would still count as present without a fresh node.
    UtdfLayoutBuilder::ResetAll();
    TUtdfIntersection* n = nodeWithLegs({ADNorth, ADSouth, ADEast, ADWest});
    lanes(n, ALThrough, ADEast, 1, {});  // lanes elsewhere: the node has lanes
    for (ApproachLaneGroupIndex g : c.present) lanes(n, g, ADNorth, 1, {});
    MapOrientationsFromLayout(*n);
    EXPECT_EQ(MappedLaneGroup(*n, North, LftTrn), c.left) << c.name;
    EXPECT_EQ(MappedLaneGroup(*n, North, Thru), c.through) << c.name;
    EXPECT_EQ(MappedLaneGroup(*n, North, RghtTrn), c.right) << c.name;
  }
}

TEST_F(UtdfPhaseOrder, PhasesChainWhenOneEndsWithinAQuarterSecondOfTheNextStart) {
  struct Case {
    float secondStart;
    bool chained;
  };
  // Phase 1 ends at 20, so these are a gap of 0.2 s, a gap of 0.3 s and an overlap of 0.2 s. Only
  // the 0.3 s gap exceeds the quarter second.
  for (const Case c : {Case{20.2f, true}, Case{20.3f, false}, Case{19.8f, true}}) {
    UtdfLayoutBuilder::ResetAll();
    TUtdfIntersection* n = UtdfLayoutBuilder::Node(1, 0, 0);
    phase(n, 1, 1, 1, 1, 0, 20);
    phase(n, 2, 1, 1, 2, c.secondStart, 40);
    lanes(n, ALThrough, ADNorth, 1, {1, 2, 0, 0});
    TPackedByteArray chain{};
    // -1 is no result of this test, so the 0 expected for the start shows that the call wrote it.
    float start = -1, end = -1;
    // The later phase listed first is put before the earlier one.
    EXPECT_EQ(ChainPhasesInTime(*n, {2, 1, 0, 0}, chain, start, end), c.chained) << c.secondStart;
    if (c.chained) {
      EXPECT_EQ(chain, (TPackedByteArray{1, 2, 0, 0}));
      EXPECT_FLOAT_EQ(start, 0);
      EXPECT_FLOAT_EQ(end, 40);
    } else {
      // The chain begins with the first phase listed, here 2. Phase 1 cannot be joined to it, so 2
      // stays alone.
      EXPECT_EQ(chain, (TPackedByteArray{2, 0, 0, 0}));
    }
  }
}

TEST_F(UtdfPhaseOrder, PhasesWithoutOwnLanesOrTimeDoNotChain) {
  TUtdfIntersection* n = UtdfLayoutBuilder::Node(1, 0, 0);
  phase(n, 1, 1, 1, 1, 0, 20);
  phase(n, 2, 1, 1, 2, 20, 20.1f);  // too short
  phase(n, 3, 1, 1, 3, 20, 40);     // no lane uses it
  // Phase 2 has lanes but lasts 0.1 s, and phase 3 lasts 20 s but has no lanes. Both start just
  // when phase 1 ends, so each is dropped for that single reason.
  lanes(n, ALThrough, ADNorth, 1, {1, 2, 0, 0});
  TPackedByteArray chain{};
  float start = 0, end = 0;
  // Phase 9 lies beyond the three entries of the node and is passed over. With only phase 1 left
  // there is no chain, and the result is false.
  EXPECT_FALSE(ChainPhasesInTime(*n, {1, 2, 3, 9}, chain, start, end));
  EXPECT_EQ(chain, (TPackedByteArray{1, 0, 0, 0}));
  EXPECT_FALSE(ChainPhasesInTime(*n, {0, 0, 0, 0}, chain, start, end));
}

TEST_F(UtdfPhaseOrder, PhaseOrderByRingPositionWrapAndTime) {
  TUtdfIntersection* n = UtdfLayoutBuilder::Node(1, 0, 0);
  // Ring 1 runs 1, 2, then 3, 4 after the barrier; ring 2 has 5 and 6 on either side of it. Phase
  // 6 has no time.
  phase(n, 1, 1, 1, 1, 0, 20);
  phase(n, 2, 1, 1, 2, 20, 50);
  phase(n, 3, 2, 1, 1, 50, 80);
  phase(n, 4, 2, 1, 2, 80, 100);
  phase(n, 5, 1, 2, 1, 20, 60);
  phase(n, 6, 2, 2, 1, 0, 0);
  struct Case {
    int a, b, expected;
  };
  // A negative result puts the first phase earlier, and its size varies: 3 against 1 is 2 - 0 = 2
  // by ring index, while 4 against 1 is -1 because the ring wraps. Phase 1 ends at 20 as 5 starts,
  // giving -1. Phases 2 and 5 meet at neither end and share barrier 1, giving 0; 6 against 2 gives
  // 2 - 1 = 1.
  const Case cases[] = {
      {1, 2, -1}, {2, 1, 1},  // same ring and barrier: positions
      {4, 1, -1}, {1, 4, 1},  // last and first of the ring: wrap-around
      {2, 3, -1}, {3, 1, 2},  // across the barrier: ring list indexes
      {1, 5, -1}, {5, 1, 1},  // other ring: end meets start
      {2, 5, 0},  {6, 2, 1},  // no meeting times: barrier difference
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComparePhaseOrder(*n, BRPOf(*n, c.a), BRPOf(*n, c.b)), c.expected) << c.a << " vs " << c.b;
}

TEST_F(UtdfPhaseOrder, OpposingApproachesShareAThroughPhaseOrARing) {
  TUtdfIntersection* n = nodeWithLegs({ADNorth, ADSouth, ADEast, ADWest});
  phase(n, 2, 1, 1, 2);
  phase(n, 6, 1, 2, 2);
  phase(n, 4, 2, 1, 2);
  lanes(n, ALThrough, ADNorth, 2, {2, 0, 0, 0});
  lanes(n, ALThrough, ADSouth, 2, {2, 0, 0, 0});
  lanes(n, ALThrough, ADEast, 2, {4, 0, 0, 0});
  lanes(n, ALThrough, ADWest, 2, {6, 0, 0, 0});
  // North and south both run phase 2. East runs phase 4 behind the other barrier, so it does not
  // oppose north.
  EXPECT_TRUE(AreOpposingApproaches(*n, ADNorth, ADSouth));
  EXPECT_FALSE(AreOpposingApproaches(*n, ADNorth, ADEast));
  // No leg brings traffic from the south-west.
  EXPECT_FALSE(AreOpposingApproaches(*n, ADNorth, ADNorthEast));
  // The barrier is in the high byte and the ring in the low one: phase 4 is in barrier 2, ring 1,
  // which makes 513. An approach without lanes gives 0.
  EXPECT_EQ(GetLaneGroupBarrierRing(*n, ADEast, ALThrough), 2 * 256 + 1);
  EXPECT_EQ(GetLaneGroupBarrierRing(*n, ADNorthEast, ALThrough), 0);
}

namespace {

// Northbound left turn phase 1 before the southbound through phase 2 in one
// ring; the leading-phases column names phase 2.
class UtdfLeftTurnSequence : public UtdfPhaseOrder {
 protected:
  TUtdfIntersection* n = nullptr;
  void SetUp() override {
    // The base reset has to come first, as it would otherwise discard the node built below.
    UtdfPhaseOrder::SetUp();
    n = nodeWithLegs({ADNorth, ADSouth, ADEast, ADWest});
    n->TimingPlan.front().LeadingPhases = {2, 0, 0, 0};
    // Copied after the leading phases are set, so both plans name phase 2 and differ only in their
    // ID.
    n->TimingPlan.emplace_back(n->TimingPlan.front());
    n->TimingPlan.back().PlanID = QStringLiteral("P2");
    phase(n, 1, 1, 1, 1);
    phase(n, 2, 1, 1, 2);
    lanes(n, ALLeftTurn, ADNorth, 1, {1, 0, 0, 0});
    lanes(n, ALThrough, ADNorth, 2, {2, 0, 0, 0});
    lanes(n, ALThrough, ADSouth, 2, {2, 0, 0, 0});
    // Marks both tables as read, so the two sources can contradict each other; a test that wants
    // only one of them clears a bit.
    n->FileTableLoaded |= TableBit(IsTimingsTableLoaded) | TableBit(IsPhasingsTableLoaded);
  }
};

}  // namespace

TEST_F(UtdfLeftTurnSequence, OneCommonPlanFollowsThePhasingsAndWarnsOnce) {
  UtdfState().UtdfCommonTimingPlanIDs = {QStringLiteral("P1")};
  // The outputs start with the opposite of what is expected, so a call that left them untouched
  // would fail.
  bool leading = false, lagging = true;
  // Asking for both plans, and for the first one again, must not repeat the warning.
  for (int plan : {0, 1, 0}) {
    GetLeftTurnSequence(*n, North, plan, leading, lagging);
    EXPECT_TRUE(leading);
    EXPECT_FALSE(lagging);
  }
  ASSERT_EQ(UtdfState().UtdfWarnings.size(), 1);
  EXPECT_EQ(UtdfState().UtdfWarnings.front(),
            QStringLiteral("\r\nThe turning phase sequence is ambiguous on the Northbound approach at node #1.\r\nThe "
                           "BRP record in the Phasing file does not seem to agree with the LD (leading phases) "
                           "column in the Timings file."));
  EXPECT_TRUE(n->PhaseAmbiguity & (1u << North));
}

TEST_F(UtdfLeftTurnSequence, SeveralCommonPlansFollowTheLeadingPhasesColumn) {
  // With two common plans the column decides: it names phase 2, the through, so the left turn
  // lags, and the disagreement with the ring positions raises no warning.
  UtdfState().UtdfCommonTimingPlanIDs = {QStringLiteral("P1"), QStringLiteral("P2")};
  bool leading = true, lagging = false;
  GetLeftTurnSequence(*n, North, 0, leading, lagging);
  EXPECT_FALSE(leading);
  EXPECT_TRUE(lagging);
  EXPECT_TRUE(UtdfState().UtdfWarnings.isEmpty());
}

TEST_F(UtdfLeftTurnSequence, AgreeingTablesGiveNoWarning) {
  UtdfState().UtdfCommonTimingPlanIDs = {QStringLiteral("P1")};
  // Now the column names the left turn's own phase, as the ring positions do.
  n->TimingPlan.front().LeadingPhases = {1, 0, 0, 0};
  bool leading = false, lagging = false;
  GetLeftTurnSequence(*n, North, 0, leading, lagging);
  EXPECT_TRUE(leading);
  EXPECT_TRUE(UtdfState().UtdfWarnings.isEmpty());
  // A plan index the node does not have reads no leading phases.
  GetLeftTurnSequence(*n, North, 7, leading, lagging);
  EXPECT_TRUE(leading);
}

TEST_F(UtdfLeftTurnSequence, LeftPhaseChainedRightBeforeTheOpposingThroughLeads) {
  UtdfState().UtdfCommonTimingPlanIDs = {QStringLiteral("P1"), QStringLiteral("P2")};
  // Without the timings table the leading phases column is out of play, and two common plans rule
  // out the single-plan case, which leaves the phase times to decide. The cast narrows the int
  // that ~ produces and keeps the other table bits.
  n->FileTableLoaded &= uint8_t(~TableBit(IsTimingsTableLoaded));
  phase(n, 1, 1, 1, 1, 0, 15);
  phase(n, 2, 1, 1, 2, 15, 60);
  bool leading = false, lagging = true;
  GetLeftTurnSequence(*n, North, 0, leading, lagging);
  EXPECT_TRUE(leading);
  EXPECT_FALSE(lagging);
  // Phase 1 now starts at 60, where phase 2 ends, so the left turn lags although its ring position
  // still comes first.
  phase(n, 1, 1, 1, 1, 60, 75);
  GetLeftTurnSequence(*n, North, 0, leading, lagging);
  EXPECT_FALSE(leading);
  EXPECT_TRUE(lagging);
}

TEST_F(UtdfPhaseOrder, PhaseStartsComeFromTheFirstThroughPhase) {
  TUtdfIntersection* n = nodeWithLegs({ADNorth, ADSouth, ADEast, ADWest});
  phase(n, 2, 1, 1, 2, 20, 60);
  phase(n, 1, 1, 1, 1, 0, 20);
  phase(n, 4, 2, 1, 2, 75, 100);
  phase(n, 3, 2, 1, 1, 60, 75);
  // The list names phase 2 first, but the start expected for north is 0, that of phase 1, and not
  // 20. East likewise gives 60 from phase 3 instead of 75.
  lanes(n, ALThrough, ADNorth, 2, {2, 1, 0, 0});  // chained: 1 then 2
  lanes(n, ALThrough, ADEast, 2, {4, 3, 0, 0});   // chained: 3 then 4
  std::array<float, 4> starts{};
  uint8_t found = 0;
  GetPhaseStartsByOrientation(*n, starts, found);
  // South and west have legs but no lanes, so their bits stay clear. The mask is what tells a real
  // start of 0, as north has, from a slot never filled.
  EXPECT_EQ(found, (1u << CompassSlot(North)) | (1u << CompassSlot(East)));
  EXPECT_FLOAT_EQ(starts[size_t(CompassSlot(North))], 0);
  EXPECT_FLOAT_EQ(starts[size_t(CompassSlot(East))], 60);
}
