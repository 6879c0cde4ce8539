/*
 * Builds small street networks node by node with UtdfLayoutBuilder, rolls diagrams out of them
 * with RollOutArteryAlong and checks which signals each artery joins, in what order and how far
 * apart. Nodes, diagrams and the marks of streets already used are state shared by the whole
 * process, so the fixture resets it around each test, and a second roll-out within a test sees
 * what the first one took. Later tests build a diagram directly and check what TouchUpArtery
 * derives from its lanes, speeds and references. The last group pairs two diagram intersections
 * with two UTDF nodes and checks which of the two offsets CorrectRelativeOffsets moves, and where
 * to.
 */
#include <gtest/gtest.h>


#include "UtdfLayoutBuilder.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"
#include "utdf/UtdfArteries.h"
#include "utdf/UtdfPhaseOrder.h"
#include "tests/common/TestSupport.h"

namespace {

// Its helpers read results back from the global diagram list, so a route passed to them must still
// be in that list.
class UtdfArteries : public ::testing::Test {
 protected:
  // Resetting before as well as after keeps a test independent of anything other suites in the
  // same binary left in the global lists.
  void SetUp() override { UtdfLayoutBuilder::ResetAll(); }
  void TearDown() override { UtdfLayoutBuilder::ResetAll(); }

  // Follows the links at index 0 from the first intersection on. The cap of 1000 ends the loop if
  // an artery were ever linked into a ring, so such a fault shows as a failed comparison and not
  // as a hang.
  static std::vector<int> idsAlong(const TDiagramRoute* route) {
    std::vector<int> ids;
    for (IntersectionLink* n = route->FirstIntersect[0]; n && ids.size() < 1000; n = n->NextIntersect[0])
      ids.push_back(n->IntersectionParameters->Static.IntersectionWide.IDNumber);
    return ids;
  }
  // Positions count from 1, not 0. The cast is there only because IndexOf takes a pointer to a
  // non-const route; nothing is changed through it.
  static const TIntersectionWideStaticRecord& wideAt(const TDiagramRoute* route, int position) {
    return IntersectPointer(Diagrams().IndexOf(const_cast<TDiagramRoute*>(route)), position)
        ->IntersectionParameters->Static.IntersectionWide;
  }
  // Every node asked for every compass direction, as a new document from
  // UTDF data is made.
  static int rollOutEverything() {
    // Counts only the diagrams added by this call, so a test can run it after its own roll-out and
    // expect 0 as proof that no street is left over.
    const int before = Diagrams().Count();
    for (const auto& n : UtdfIntersections())
      for (ArtOrientationIndex o : {North, South, East, West}) RollOutArteryAlong(*n, o);
    return Diagrams().Count() - before;
  }
};

}  // namespace

// The bend has to lend its length to the artery without becoming an intersection of it: three
// nodes go in, two positions come out.
TEST_F(UtdfArteries, StreetThroughABendSumsTheLinkLengths) {
  // 1 (signal) -- 320 ft -- 2 (bend) -- no length given -- 3 (signal), east-bound.
  TUtdfIntersection* a = UtdfLayoutBuilder::Node(1, 0, 0);
  TUtdfIntersection* bend = UtdfLayoutBuilder::Node(2, 300, 100, Bend);
  // From the bend at (300, 100) the offsets are 300 and 400, a 3-4-5 triangle, so the length that
  // is not given must come out as exactly 500 ft.
  TUtdfIntersection* c = UtdfLayoutBuilder::Node(3, 600, 500);
  UtdfLayoutBuilder::Link(a, ADEast, bend, 320);
  UtdfLayoutBuilder::Link(bend, ADEast, c);  // straight line: 300, 400 -> 500 ft
  // Only the far signal's west leg carries the name; the caption check below shows that a name
  // found on one leg is enough for the whole artery.
  c->LayoutData.LinkData[ADWest].StreetName = QStringLiteral("Main Street");

  TDiagramRoute* route = RollOutArteryAlong(*a, East);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(idsAlong(route), (std::vector<int>{1, 3}));
  // 320 ft as given plus 500 ft computed. The distance is stored with the intersection the stretch
  // leads to, which is why position 1 has 0.
  EXPECT_FLOAT_EQ(wideAt(route, 2).Distance, 820);
  EXPECT_FLOAT_EQ(wideAt(route, 1).Distance, 0);
  EXPECT_FLOAT_EQ(wideAt(route, 2).XNtwrk, 600);
  EXPECT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, East);
  // Both intersections run east-bound like the artery: no orientation of their own.
  EXPECT_EQ(wideAt(route, 1).LocalOrientationOfRight, OrRight);
  EXPECT_EQ(route->GetCaption(), QStringLiteral("Main Street"));
  EXPECT_EQ(wideAt(route, 1).NameOfInt.get(), QStringLiteral("Intersection #1"));

  // The street's directions are used now, both ways.
  EXPECT_EQ(RollOutArteryAlong(*c, West), nullptr);
  // The first signal is asked in the opposite direction too: one roll-out uses up the street for
  // both directions, so the diagram count stays at 1.
  EXPECT_EQ(RollOutArteryAlong(*a, West), nullptr);
  EXPECT_EQ(Diagrams().Count(), 1);
}

TEST_F(UtdfArteries, StartingInsideTheStreetWalksBackToItsEnd) {
  TUtdfIntersection* n1 = UtdfLayoutBuilder::Node(1, 0, 0);
  TUtdfIntersection* n2 = UtdfLayoutBuilder::Node(2, 0, 400);
  TUtdfIntersection* n3 = UtdfLayoutBuilder::Node(3, 0, 900);
  TUtdfIntersection* ext = UtdfLayoutBuilder::Node(4, 0, -300, ExternalNode);
  UtdfLayoutBuilder::Link(ext, ADNorth, n1, 300);
  UtdfLayoutBuilder::Link(n1, ADNorth, n2, 400);
  UtdfLayoutBuilder::Link(n2, ADNorth, n3, 500);
  // The start is the middle signal, heading south. The walk back therefore goes north to signal 3
  // before the artery is laid out southward; the external node 4 at the south end gets no
  // position.
  TDiagramRoute* route = RollOutArteryAlong(*n2, South);
  ASSERT_NE(route, nullptr);
  // Rolled out from the far end of the street the walk back reached.
  EXPECT_EQ(idsAlong(route), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, South);
  // Position 2 is signal 2, reached over the 500 ft from signal 3; position 3 is signal 1, reached
  // over the 400 ft from signal 2.
  EXPECT_FLOAT_EQ(wideAt(route, 2).Distance, 500);
  EXPECT_FLOAT_EQ(wideAt(route, 3).Distance, 400);
  EXPECT_EQ(RollOutArteryAlong(*n1, North), nullptr);
}

// A bend and an external node continue the street but do not count as signals, so only one
// intersection would be left on the artery.
TEST_F(UtdfArteries, StreetWithOneSignalMakesNoArtery) {
  TUtdfIntersection* s = UtdfLayoutBuilder::Node(1, 0, 0);
  UtdfLayoutBuilder::Link(s, ADEast, UtdfLayoutBuilder::Node(2, 300, 0, Bend), 300);
  // The bend was created inside the call above without keeping a pointer, so it is looked up by
  // its number.
  UtdfLayoutBuilder::Link(GetUTDFIntersectionWithID(2, false), ADEast, UtdfLayoutBuilder::Node(3, 600, 0, ExternalNode),
                          300);
  EXPECT_EQ(RollOutArteryAlong(*s, East), nullptr);
  EXPECT_EQ(rollOutEverything(), 0);
}

// Without a stop at the starting node, both the walk back and the walk forward would go round this
// ring for ever.
TEST_F(UtdfArteries, CircularStreetStopsAtItsStart) {
  // Four signals round a square, each mapped so that travelling "east" runs
  // round the circle: 1 (0,0) -> 2 (500,0) -> 3 (500,500) -> 4 (0,500) -> 1.
  TUtdfIntersection* n1 = UtdfLayoutBuilder::Node(1, 0, 0);
  TUtdfIntersection* n2 = UtdfLayoutBuilder::Node(2, 500, 0);
  TUtdfIntersection* n3 = UtdfLayoutBuilder::Node(3, 500, 500);
  TUtdfIntersection* n4 = UtdfLayoutBuilder::Node(4, 0, 500);
  UtdfLayoutBuilder::Link(n1, ADEast, n2);
  UtdfLayoutBuilder::Link(n2, ADNorth, n3);
  UtdfLayoutBuilder::Link(n3, ADWest, n4);
  UtdfLayoutBuilder::Link(n4, ADSouth, n1);
  // Toward east is the leg opposite of West's mapping, toward west opposite of East's.
  UtdfLayoutBuilder::Map(n1, ADNorthEast, ADSouthWest, ADSouth, ADWest);
  // Worked for node 2: West is mapped to the south leg, so toward east leaves by the north leg to
  // node 3; East is mapped to the east leg, so toward west leaves by the west leg to node 1. North
  // and South are mapped to diagonal legs that carry no link, so only the ring can be rolled out.
  UtdfLayoutBuilder::Map(n2, ADNorthEast, ADSouthWest, ADEast, ADSouth);
  UtdfLayoutBuilder::Map(n3, ADNorthEast, ADSouthWest, ADNorth, ADEast);
  UtdfLayoutBuilder::Map(n4, ADNorthEast, ADSouthWest, ADWest, ADNorth);

  TDiagramRoute* route = RollOutArteryAlong(*n1, East);
  ASSERT_NE(route, nullptr);
  // The walk back went round to 2 (the last node before 1 again); forward
  // from there every signal once.
  EXPECT_EQ(idsAlong(route), (std::vector<int>{2, 3, 4, 1}));
  // No lengths are given, so each is the 500 ft side of the square. Position 1 is left out because
  // no stretch of the artery leads to it; the side from 1 back to 2 belongs to no position.
  for (int p = 2; p <= 4; ++p) EXPECT_FLOAT_EQ(wideAt(route, p).Distance, 500) << p;
  EXPECT_EQ(rollOutEverything(), 0);
}

TEST_F(UtdfArteries, NodeLinkedToItselfEndsTheWalk) {
  // The node is its own neighbour on both sides, so the walk back and the walk forward each meet
  // the loop at the first step. Both node types are tried because the walk may treat signals and
  // unsignalized nodes differently.
  for (NodeTypeIndex type : {SignalizedIntersection, UnsignalizedIntersection}) {
    // Each round creates node 1 anew, so the one from the round before has to go first.
    UtdfLayoutBuilder::ResetAll();
    TUtdfIntersection* n = UtdfLayoutBuilder::Node(1, 0, 0, type);
    n->LayoutData.LinkData[ADEast].ConnectingIntID = 1;
    n->LayoutData.LinkData[ADWest].ConnectingIntID = 1;
    EXPECT_EQ(rollOutEverything(), 0) << int(type);
  }
}

// Marking one direction marks its opposite as well, while the crossing street stays free.
TEST_F(UtdfArteries, InvolvementCoversBothWaysOfAStreet) {
  TUtdfIntersection* n = UtdfLayoutBuilder::Node(1, 0, 0);
  EXPECT_TRUE(CanGetInvolvedInArtery(*n, North));
  SetInvolvedInArtery(*n, North);
  EXPECT_TRUE(IsInvolvedInArtery(*n, South));
  EXPECT_FALSE(CanGetInvolvedInArtery(*n, South));
  EXPECT_TRUE(CanGetInvolvedInArtery(*n, East));
  // No through lanes either way on a node with lanes elsewhere.
  n->LaneData[ALLeftTurn][ADEast].Lanes = 1;
  // The lanes were written straight into the node, so its caches are reset before it is asked
  // again; otherwise the answer could rest on the lanes as they were before.
  n->ResetCaches();
  // The same question was answered yes while the node had no lanes at all. Missing lane data does
  // not bar a node, but lanes that include no through lane on the street do.
  EXPECT_FALSE(CanGetInvolvedInArtery(*n, East));
  n->LayoutData.NodeType = Bend;
  // Now the street has a through lane, so the missing lanes can no longer be the reason for the
  // refusal; the node being a bend is.
  n->LaneData[ALThrough][ADWest].Lanes = 1;
  n->ResetCaches();
  EXPECT_FALSE(CanGetInvolvedInArtery(*n, West));
}

TEST_F(UtdfArteries, GeneratedLayoutWithALoopAndADeadEndRollsOutQuickly) {
  // 150 nodes along an east-west street, every third one a signal, ending in
  // a dead end; its west end leads into a loop of 50 bends that returns to
  // its own first bend, not to the street.
  constexpr int kStreet = 150, kLoop = 50;
  std::vector<TUtdfIntersection*> street;
  for (int i = 0; i < kStreet; ++i)
    street.push_back(UtdfLayoutBuilder::Node(i + 1, float(i) * 300, 0, i % 3 == 0 ? SignalizedIntersection : Bend));
  for (int i = 0; i + 1 < kStreet; ++i) UtdfLayoutBuilder::Link(street[size_t(i)], ADEast, street[size_t(i + 1)], 300);
  std::vector<TUtdfIntersection*> loop;
  // Numbers from 1000 on keep the loop's nodes apart from the street's 1 to 150.
  for (int i = 0; i < kLoop; ++i) loop.push_back(UtdfLayoutBuilder::Node(1000 + i, -300.0f * float(i + 1), 50, Bend));
  UtdfLayoutBuilder::Link(loop.front(), ADEast, street.front(), 300);
  for (int i = 0; i + 1 < kLoop; ++i) UtdfLayoutBuilder::Link(loop[size_t(i + 1)], ADEast, loop[size_t(i)], 300);
  // Set on one side only, so that the first bend's east leg still leads to the street. A walk
  // heading west enters the loop and never meets its starting node again, so a check for the start
  // alone would not end it.
  loop.back()->LayoutData.LinkData[ADWest].ConnectingIntID = loop.front()->IDNumber;
  ASSERT_EQ(UtdfIntersections().Count(), kStreet + kLoop);

  testsupport::CpuClock timer;
  timer.start();
  // 200 nodes times four directions make 800 requests, and exactly one of them may yield an
  // artery.
  const int made = rollOutEverything();
  const qint64 ms = timer.elapsed();
  EXPECT_EQ(made, 1);
  ASSERT_EQ(Diagrams().Count(), 1);
  const std::vector<int> ids = idsAlong(Diagrams().At(0));
  // Signals sit at every third index, 0 to 147, which makes 50 of them numbered 1, 4 and so on up
  // to 148. Nodes 149 and 150 are bends beyond the last signal and add nothing.
  ASSERT_EQ(ids.size(), size_t(kStreet / 3));
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 148);
  // Well under a second on any machine this runs on; generous for sanitizers.
  EXPECT_LT(ms, 5000);
  RecordProperty("RollOutMilliseconds", int(ms));
}

TEST_F(UtdfArteries, CapacitiesStandAsWhenTheLastNodeWasAdded) {
  // Four signals east-bound with through lanes both ways; the last has the
  // largest capacity, but its data is set after the artery's capacities were
  // last computed, as each node was added.
  const uint16_t flows[] = {2000, 2200, 2100, 2600};
  std::vector<TUtdfIntersection*> nodes;
  for (int i = 0; i < 4; ++i) {
    TUtdfIntersection* n = UtdfLayoutBuilder::Node(i + 1, float(i) * 400, 0);
    // The lanes are filled in by hand and not read from a file, so the node is marked as having
    // its Lanes table.
    n->FileTableLoaded |= TableBit(IsLanesTableLoaded);
    for (ApproachDirectionIndex d : {ADEast, ADWest}) {
      n->LaneData[ALThrough][d].Lanes = 1;
      n->LaneData[ALThrough][d].IdealFlow = flows[i];
    }
    n->ResetCaches();
    if (!nodes.empty()) UtdfLayoutBuilder::Link(nodes.back(), ADEast, n, 400);
    nodes.push_back(n);
  }
  TDiagramRoute* route = RollOutArteryAlong(*nodes.front(), East);
  ASSERT_NE(route, nullptr);
  ASSERT_EQ(idsAlong(route), (std::vector<int>{1, 2, 3, 4}));
  const auto capacity = [&](int position, DirectionIndex d) {
    return int(
        IntersectPointer(0, position)->IntersectionParameters->Static.ApproachData[d].ApproachWide.DownStreamCapacity);
  };
  for (DirectionIndex d : {DIRight, DILeft}) {
    SCOPED_TRACE(int(d));
    EXPECT_EQ(capacity(4, d), 2600);
    EXPECT_EQ(capacity(2, d), 2200);
    // Intersection 4 itself holds 2600, yet the maximum is 2200, the largest of the first three.
    // Recomputing the maximum after the last node's data is set would give 2600 and change this
    // result.
    EXPECT_EQ(int(route->DrawingParameter.MaximumCapacity[d]), 2200);
  }
  EXPECT_EQ(int(NetworkMaximumCapacity()), 2200);
}

TEST_F(UtdfArteries, TouchUpSetsSpeedsBandsOneWayAndOffsetReference) {
  TDiagramRoute* route = AddArterialFrameLink(false, false, false);
  route->ArterialParameters.ArterialWide.OrientationOfRight = East;
  // A starting value that differs from the expected DILeft, so the check at the end passes only if
  // TouchUpArtery really sets the direction.
  route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIInto;
  std::vector<IntersectionLink*> nodes;
  for (int p = 1; p <= 3; ++p) nodes.push_back(AddIntersectionLink(route, p, false));
  const OffsetReferenceIndex refs[3] = {EndGreen, BeginThrough, EndGreen};
  for (size_t i = 0; i < nodes.size(); ++i) {
    TIntersectionParameters& params = *nodes[i]->IntersectionParameters;
    params.Static.IntersectionWide.LocalOrientationOfRight = i == 1 ? North : East;
    // Through lanes exist right-bound only, and the loop below clears the other directions; the
    // one-way result and the stopped left-bound bands both follow from this.
    params.Static.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes = 2;
    for (int d = 0; d < kDirectionCount; ++d)
      for (int g = 0; g < kLaneGroupCount; ++g)
        if (d != DIRight) params.Static.ApproachData[d].LaneGroupData[g].NumOfLanes = 0;
    for (TIntersectTimingPlanRecord& plan : params.TimingPlan) {
      plan.IntersectionWide.OffsetReference = refs[i];
      // Before the call these are the speeds at which each intersection is entered: 30, 35 and 40.
      // Afterwards each holds the speed of the stretch leaving it, so they become 35, 40 and 40.
      plan.ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] = float(30 + 5 * i);
      plan.ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed] = 0;
    }
  }
  TouchUpArtery(*route);

  const auto plan = [&](int i) -> const TIntersectTimingPlanRecord& {
    return nodes[size_t(i)]->IntersectionParameters->TimingPlan.front();
  };
  // Right-bound speeds shifted from the successor; the last keeps its own.
  EXPECT_FLOAT_EQ(plan(0).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], 35);
  EXPECT_FLOAT_EQ(plan(1).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], 40);
  EXPECT_FLOAT_EQ(plan(2).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], 40);
  // The first intersection's speed entering from beyond the artery's end
  // (30) is held as its band speed outward; the other end had none.
  EXPECT_FLOAT_EQ(plan(0).ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed], 30);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // Left-bound speeds were given as 0 and nothing is shifted in here, so defaults take their
      // place; the posted one depends on the speed unit in the preferences.
      EXPECT_FLOAT_EQ(plan(i).ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed], 27.976f);
      EXPECT_FLOAT_EQ(plan(i).ApproachData[DILeft].ApproachWide.BandSpeed[scPostedSpeedLimit],
                      DefaultPostedSpeedLimitMph(int(ModelPreferences().Values().SpeedUnit)));
    }
    // No left-bound through lanes while the right-bound have some: bands stop.
    EXPECT_EQ(plan(i).BandParameter[scDesignSpeed][DILeft][BSThrough].Action, BAStop);
  }
  EXPECT_EQ(plan(0).BandParameter[scDesignSpeed][DIRight][BSThrough].Action, BAStart);
  // Only the design speed starts a band at the first intersection; the loop relies on the
  // remaining categories following it in the enumeration.
  for (int c = scPostedSpeedLimit; c < kSpeedCategoryCount; ++c)
    EXPECT_EQ(plan(0).BandParameter[c][DIRight][BSThrough].Action, BAStop) << c;
  EXPECT_EQ(route->ArterialParameters.ArterialWide.OneWayForbiddenDirection, DILeft);
  // Two of the three intersections, the first and the last among them, use EndGreen, and the
  // diagram takes that reference.
  EXPECT_EQ(route->DiagramTimingPlan.front().OffsetReference, EndGreen);
  // The first intersection ran East like the artery, so its own orientation is dropped; the middle
  // one differs and keeps North.
  EXPECT_EQ(nodes[0]->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight, OrRight);
  EXPECT_EQ(nodes[1]->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight, North);
}

namespace {

// Controller 1 and the node 2 it runs, as intersections 1 and 2 of one
// east-bound diagram in a 100 s plan.
class UtdfRelativeOffsets : public UtdfArteries {
 protected:
  TDiagramRoute* route = nullptr;
  IntersectionLink* c = nullptr;
  IntersectionLink* n = nullptr;
  TUtdfIntersection* uc = nullptr;
  TUtdfIntersection* un = nullptr;

  // The base SetUp must come first, since it empties the lists that the diagram and the nodes are
  // then added to.
  void SetUp() override {
    UtdfArteries::SetUp();
    // With a cycle of 100 s, a time in seconds and an offset in percent of the cycle are the same
    // number, so phase starts can be compared with offsets directly.
    Doc().NetworkTimingPlan.front().CycleLength = 100;
    route = AddArterialFrameLink(false, false, false);
    route->ArterialParameters.ArterialWide.OrientationOfRight = East;
    c = AddIntersectionLink(route, 1, false);
    n = AddIntersectionLink(route, 2, false);
    c->IntersectionParameters->Static.IntersectionWide.IDNumber = 1;
    n->IntersectionParameters->Static.IntersectionWide.IDNumber = 2;
    for (IntersectionLink* i : {c, n}) {
      TIntersectTimingPlanRecord& p = i->IntersectionParameters->TimingPlan.front();
      p.IntersectionWide.AdjustedCycle = Full;
      p.IntersectionWide.OffsetReference = BeginThrough;
      p.IntersectionWide.Offset = 10;
      for (int d = 0; d < kDirectionCount; ++d) p.ApproachData[d].ApproachWide.LeftPhaseSeq = None;
    }
    uc = UtdfLayoutBuilder::Node(1, 0, 0);
    un = UtdfLayoutBuilder::Node(2, 500, 0);
    // Ties node 2 to node 1 as its controller.
    un->ControllerID = 1;
  }
  // North-bound through in phase p, running from start to end.
  static void northThrough(TUtdfIntersection* node, float start, float end, uint8_t p = 2) {
    // Phases count from 1, so p must not be 0. The table only ever grows, which leaves phases set
    // by an earlier call in place.
    if (node->PhasingData.size() < p) node->PhasingData.resize(p);
    node->PhasingData[p - 1u].BarrierRingPosition = {1, 1, 2, 0};
    node->PhasingData[p - 1u].PhaseStart = start;
    node->PhasingData[p - 1u].PhaseEnd = end;
    node->LaneData[ALThrough][ADNorth].Lanes = 1;
    node->LaneData[ALThrough][ADNorth].Phase = {p, 0, 0, 0};
    node->ResetCaches();
  }
  // With the artery's right at East, DIInto is north-bound, the movement northThrough sets up.
  static double northThroughStart(IntersectionLink* i) {
    return BeginThroughOffset(Diagrams().At(0)->ArterialParameters, i->IntersectionParameters->Static,
                              i->IntersectionParameters->TimingPlan.front(), 100, DIInto, true);
  }
  static float offset(IntersectionLink* i) {
    return i->IntersectionParameters->TimingPlan.front().IntersectionWide.Offset;
  }
};

}  // namespace

TEST_F(UtdfRelativeOffsets, BothWithPhaseStartsAreAlignedToThem) {
  northThrough(uc, 30, 70);
  northThrough(un, 45, 85);
  // Both offsets start at 10, so the greens can begin at 30 and 45 only if both are moved. The
  // route is passed twice because both intersections lie on the same diagram.
  CorrectRelativeOffsets(c, n, route, route, *uc, *un);
  EXPECT_NEAR(northThroughStart(c), 30, 1e-3);
  EXPECT_NEAR(northThroughStart(n), 45, 1e-3);
  for (IntersectionLink* i : {c, n}) {
    // Moving an offset may carry it past either end of the cycle; it has to come back to 0 or more
    // and below 100.
    EXPECT_GE(offset(i), 0);
    EXPECT_LT(offset(i), 100);
  }
}

TEST_F(UtdfRelativeOffsets, NodeWithPhaseStartsIsAlignedAndTheControllerKept) {
  // Beginning references with no left turns lagging: the node is adjusted.
  // (The controller shares the node's lanes, but not its phase 6.)
  northThrough(un, 45, 85, 6);
  CorrectRelativeOffsets(c, n, route, route, *uc, *un);
  EXPECT_FLOAT_EQ(offset(c), 10);
  EXPECT_NEAR(northThroughStart(n), 45, 1e-3);
}

TEST_F(UtdfRelativeOffsets, WithoutPhaseStartsTheNodeFollowsTheControllersMovement) {
  n->IntersectionParameters->TimingPlan.front().IntersectionWide.Offset = 37;
  double oc = 0, on = 0;
  // Both movement offsets are taken before the correction, which changes the node's offset and
  // with it the second value. A failed call has to end the test, since the expected result is
  // computed from them.
  ASSERT_TRUE(GetMovementOffset(route->ArterialParameters, c->IntersectionParameters->Static,
                                c->IntersectionParameters->TimingPlan.front(), 100, 0, DILeft, Through, oc));
  ASSERT_TRUE(GetMovementOffset(route->ArterialParameters, n->IntersectionParameters->Static,
                                n->IntersectionParameters->TimingPlan.front(), 100, 0, DILeft, Through, on));
  CorrectRelativeOffsets(c, n, route, route, *uc, *un);
  EXPECT_FLOAT_EQ(offset(c), 10);
  // The node moves by the difference between the two movements: if oc - on were 5, the expected
  // offset would be 32. The result is normalized because the subtraction can leave the range of
  // the cycle.
  EXPECT_NEAR(offset(n), NormalizeOffsetPercent(37 - (oc - on)), 1e-4);
}
