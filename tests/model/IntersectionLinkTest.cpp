#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "RingChecker.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"

using namespace ringtest;
using P = std::pair<int, int>;

namespace {

class IntersectionLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    SetDiagramScales(nullptr);
  }
  void TearDown() override { Diagrams().reset(); }

  // Removes node (m, p) as the editing code does: rings and numbers first,
  // then the chain.
  static void Remove(int m, int p) {
    TDiagramRoute* route = ArterialFramePointer(m);
    IntersectionLink* node = Node(m, p);
    IncIntersectLinks(route, node, -1);
    UnchainAndFree(route, node);
  }

  // Four nodes with damaged rings: the everything ring is rho-shaped
  // (1 -> 2 -> 3 -> 2 never returns to 1), the timings ring leads into nothing.
  static void AddDamagedRings() {
    AddDiagram({100, 500, 500, 500});
    Node(1, 1)->Link(LTEverything) = MakeLinkRecord(1, 2);
    Node(1, 2)->Link(LTEverything) = MakeLinkRecord(1, 3);
    Node(1, 3)->Link(LTEverything) = MakeLinkRecord(1, 2);
    Node(1, 1)->Link(LTTimings) = MakeLinkRecord(1, 2);
    Node(1, 2)->Link(LTTimings) = MakeLinkRecord(1, 9);
    DocumentContext::instance().IntersectionLinksChanged = true;
  }
};

// A file may store any 32-bit number as the synchronisation diagram and
// intersection (the older versions' records carry them unchecked): adding,
// removing and moving intersections shifts such a reference without
// overflowing, and it keeps naming no intersection.
TEST_F(IntersectionLinkTest, SynchronisationReferenceOfAnyStoredNumberShiftsWithoutOverflow) {
  AddDiagram({100, 500, 500});
  TDiagramRoute* d2 = AddDiagram({100, 500});
  auto& plan = DocumentContext::instance().NetworkTimingPlan[0];
  const std::pair<int32_t, int32_t> stored[] = {
      {INT32_MAX, INT32_MAX}, {0, INT32_MAX}, {INT32_MAX, 0}, {INT32_MIN, INT32_MIN}, {0, INT32_MIN}};
  for (const auto& [diagram, intersection] : stored) {
    SCOPED_TRACE(testing::Message() << diagram << ", " << intersection);
    plan.SynchedDiagram = diagram;
    plan.SynchedIntersection = intersection;
    IncIntersectLinks(ArterialFramePointer(1), Node(1, 1), -1);
    IncIntersectLinks(ArterialFramePointer(1), Node(1, 1), +1);
    TransferLinksToDiagram(Node(1, 1), ArterialFramePointer(1), d2);
    EXPECT_EQ(IntersectPointer(plan.SynchedDiagram, SynchedIntersectionNumber(plan)), nullptr);
    // A stored diagram number names no diagram outside 1..count (no overflow counting down).
    if (diagram <= 0 || diagram > 2) EXPECT_EQ(ArterialFramePointer(diagram), nullptr);
  }
  // A reference in range names its intersection (1-based).
  plan.SynchedDiagram = 0;
  plan.SynchedIntersection = 2;
  EXPECT_EQ(SynchedIntersectionNumber(plan), 3);
  EXPECT_EQ(IntersectPointer(0, SynchedIntersectionNumber(plan)), Node(1, 3));
}

TEST_F(IntersectionLinkTest, RemovingALinkedIntersectionClosesItsRingsAndRenumbersLaterPositions) {
  AddDiagram({100, 500});
  TDiagramRoute* d2 = AddDiagram({100, 500, 500, 500, 500});
  LinkRing(LTEverything, {{1, 2}, {2, 3}});
  LinkRing(LTOffsetOnly, {{1, 1}, {2, 3}, {2, 5}});
  LinkRing(LTTimings, {{1, 1}, {2, 5}, {2, 4}});
  auto& plan = DocumentContext::instance().NetworkTimingPlan[0];
  plan.SynchedDiagram = 1;
  plan.SynchedIntersection = 3;  // position 4
  d2->ArterialParameters.ArterialWide.StableOffsetInt = 5;
  ASSERT_TRUE(RingsAreSound());

  Remove(2, 3);

  EXPECT_EQ(Record(1, 2, LTEverything), P(1, 2));  // unlinked now
  EXPECT_EQ(Record(1, 1, LTOffsetOnly), P(2, 4));  // skips the removed one; 5 moved down
  EXPECT_EQ(Record(2, 4, LTOffsetOnly), P(1, 1));
  EXPECT_EQ(Record(1, 1, LTTimings), P(2, 4));
  EXPECT_EQ(Record(2, 4, LTTimings), P(2, 3));
  EXPECT_EQ(Record(2, 3, LTTimings), P(1, 1));
  EXPECT_EQ(Record(2, 3, LTEverything), P(2, 3));  // old position 4, self
  EXPECT_EQ(plan.SynchedIntersection, 2);
  EXPECT_EQ(d2->ArterialParameters.ArterialWide.StableOffsetInt, 4);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(IntersectionLinkTest, RemovingTheOtherMemberOfATwoMemberRingLeavesTheFirstUnlinked) {
  AddDiagram({100, 500, 500});
  LinkRing(LTTimings, {{1, 1}, {1, 2}});
  Remove(1, 2);
  EXPECT_EQ(Record(1, 1, LTTimings), P(1, 1));
  EXPECT_EQ(Record(1, 2, LTTimings), P(1, 2));  // the former third
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(IntersectionLinkTest, RemovingTheFirstIntersectionKeepsTheSynchronisationReferenceOnTheArtery) {
  AddDiagram({100, 500});
  auto& plan = DocumentContext::instance().NetworkTimingPlan[0];
  plan.SynchedDiagram = 0;
  plan.SynchedIntersection = 0;
  Remove(1, 1);
  EXPECT_EQ(plan.SynchedIntersection, 0);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(IntersectionLinkTest, UnMakeAfterReorderingKeepsEveryRingMembership) {
  AddDiagram({100, 500, 500});
  AddDiagram({100, 500});
  LinkRing(LTEverything, {{1, 1}, {2, 2}});
  LinkRing(LTTimings, {{1, 3}, {2, 1}, {1, 2}});
  LinkRing(LTBandPrimaryLeft, {{1, 2}, {2, 2}});
  MakeIntersectionLinks();
  std::map<const IntersectionLink*, std::array<const IntersectionLink*, kLinkTensionCount>> before;
  for (int m = 1; m <= 2; ++m)
    for (IntersectionLink* n = ArterialFramePointer(m)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (int k = 0; k < kLinkTensionCount; ++k) before[n][k] = n->NextLinkedIntPtr[k];

  // Swap the diagrams and move the first node of the (old) first diagram to its end.
  Diagrams().Move(0, 1);
  TDiagramRoute* r = ArterialFramePointer(2);
  IntersectionLink* a = r->FirstIntersect[0];
  IntersectionLink* b = a->NextIntersect[0];
  IntersectionLink* c = r->FirstIntersect[1];
  r->FirstIntersect[0] = b;
  b->NextIntersect[1] = nullptr;
  c->NextIntersect[0] = a;
  a->NextIntersect[1] = c;
  a->NextIntersect[0] = nullptr;
  r->FirstIntersect[1] = a;

  UnMakeIntersectionLinks();
  DocumentContext::instance().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  for (const auto& [node, targets] : before)
    for (int k = 0; k < kLinkTensionCount; ++k) EXPECT_EQ(node->NextLinkedIntPtr[k], targets[k]) << k;
  EXPECT_EQ(Record(1, 2, LTEverything), P(2, 3));  // old (2,2) -> old (1,1), now (1,2) -> (2,3)
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(IntersectionLinkTest, RecordsNamingMissingNodesGiveNilPointers) {
  AddDiagram({100, 500});
  Node(1, 1)->Link(LTTimings) = MakeLinkRecord(3, 1);  // no diagram 3
  Node(1, 2)->Link(LTTimings) = MakeLinkRecord(1, 9);  // no position 9
  Node(1, 2)->Link(LTEverything) = MakeLinkRecord(0, 1);
  DocumentContext::instance().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  EXPECT_EQ(Node(1, 1)->NextLinkedIntPtr[LTTimings], nullptr);
  EXPECT_EQ(Node(1, 1)->NextLinkedRoute[LTTimings], nullptr);
  EXPECT_EQ(Node(1, 2)->NextLinkedIntPtr[LTTimings], nullptr);
  EXPECT_EQ(Node(1, 2)->NextLinkedIntPtr[LTEverything], nullptr);
  EXPECT_FALSE(DocumentContext::instance().IntersectionLinksChanged);
  EXPECT_FALSE(RingsAreSound());
}

TEST_F(IntersectionLinkTest, WalksOverDamagedRecordsTerminate) {
  AddDamagedRings();
  TDiagramRoute* r = ArterialFramePointer(1);
  int external = -1;
  EXPECT_EQ(NumberOfLinkedIntersects(r, Node(1, 1), LTEverything, external), 2);
  EXPECT_EQ(external, 0);
  EXPECT_EQ(NumberOfLinkedIntersects(r, Node(1, 1), LTTimings, external), 1);
  EXPECT_FALSE(IntersectsAreLinked(Node(1, 4), Node(1, 1), LTEverything));
  EXPECT_TRUE(IntersectsAreLinked(Node(1, 3), Node(1, 1), LTEverything));
  EXPECT_EQ(GetPrevLinkedIntersect(Node(1, 1), LTEverything), nullptr);
  EXPECT_FALSE(IntersectsAreLinkedFast(Node(1, 4), Node(1, 1)));
  SeverExternalLinks(r);  // terminates on the record into nothing
  RestoreExternalLinks(r);
  EXPECT_EQ(Record(1, 2, LTTimings), P(1, 9));
  IncIntersectLinks(r, Node(1, 4), -1);  // walks the rings of an unlinked node: nothing to close
  SUCCEED();
}

TEST_F(IntersectionLinkTest, RepairClosesBrokenAndRhoShapedRings) {
  AddDamagedRings();
  ASSERT_FALSE(RingsAreSound());

  RepairIntersectionLinks();

  EXPECT_EQ(Record(1, 3, LTEverything), P(1, 1));  // rho closed on the last node reached
  EXPECT_EQ(Record(1, 1, LTEverything), P(1, 2));
  EXPECT_EQ(Record(1, 2, LTEverything), P(1, 3));
  EXPECT_EQ(Record(1, 2, LTTimings), P(1, 1));  // broken ring closed
  EXPECT_EQ(Record(1, 4, LTTimings), P(1, 4));
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(IntersectionLinkTest, SeverSkipsOtherDiagramsAndRestorePutsTheRecordsBack) {
  AddDiagram({100, 500});
  TDiagramRoute* d2 = AddDiagram({100, 500, 500});
  LinkRing(LTEverything, {{2, 1}, {1, 1}, {2, 3}});
  LinkRing(LTTimings, {{2, 2}, {1, 2}});
  std::map<int, std::array<P, kLinkTensionCount>> original;
  for (int p = 1; p <= 3; ++p)
    for (int k = 0; k < kLinkTensionCount; ++k) original[p][k] = Record(2, p, LinkTensionIndex(k));

  SeverExternalLinks(d2);
  // As a document of its own, diagram 2 becomes diagram 1.
  EXPECT_EQ(Record(2, 1, LTEverything), P(1, 3));
  EXPECT_EQ(Record(2, 3, LTEverything), P(1, 1));
  EXPECT_EQ(Record(2, 2, LTEverything), P(1, 2));
  EXPECT_EQ(Record(2, 2, LTTimings), P(1, 2));  // its only partner was on diagram 1
  EXPECT_EQ(Record(2, 1, LTTimings), P(1, 1));
  EXPECT_EQ(Record(1, 1, LTEverything), P(2, 3));  // other diagrams untouched

  RestoreExternalLinks(d2);
  for (int p = 1; p <= 3; ++p)
    for (int k = 0; k < kLinkTensionCount; ++k) EXPECT_EQ(Record(2, p, LinkTensionIndex(k)), original[p][k]);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(IntersectionLinkTest, TransferMovesRecordsOfTheTailToTheTargetDiagram) {
  TDiagramRoute* d1 = AddDiagram({100, 500, 500});
  TDiagramRoute* d2 = AddDiagram({100});
  LinkRing(LTTimings, {{2, 1}, {1, 3}});
  auto& plan = DocumentContext::instance().NetworkTimingPlan[0];
  plan.SynchedDiagram = 0;
  plan.SynchedIntersection = 2;
  TransferLinksToDiagram(Node(1, 2), d1, d2);
  EXPECT_EQ(Record(2, 1, LTTimings), P(2, 3));
  EXPECT_EQ(Record(1, 1, LTTimings), P(1, 1));  // before the tail
  EXPECT_EQ(plan.SynchedDiagram, 1);
}

TEST_F(IntersectionLinkTest, Lookups) {
  EXPECT_TRUE(InSubstantialDiagram());
  TDiagramRoute* one = AddDiagram({});
  EXPECT_TRUE(InSubstantialDiagram());
  TDiagramRoute* single = AddDiagram({100});
  TDiagramRoute* three = AddDiagram({100, 200, 300});
  EXPECT_FALSE(InSubstantialDiagram());
  EXPECT_EQ(ArterialFramePointer(0), nullptr);
  EXPECT_EQ(ArterialFramePointer(4), nullptr);
  EXPECT_EQ(ArterialFramePointer(1), one);
  EXPECT_EQ(IntersectPointer(2, 0), nullptr);
  EXPECT_EQ(IntersectPointer(2, 4), nullptr);
  EXPECT_EQ(GetBoundaryDirection(Node(2, 1), single), 0);
  EXPECT_EQ(GetBoundaryDirection(Node(3, 1), three), 0);
  EXPECT_EQ(GetBoundaryDirection(Node(3, 2), three), 2);
  EXPECT_EQ(GetBoundaryDirection(Node(3, 3), three), 1);
  EXPECT_EQ(IntersectNumber(three, Node(3, 3)), 3);
  EXPECT_EQ(IntersectNumber(three, Node(2, 1)), 0);
  EXPECT_EQ(NumberOfIntersects(Node(3, 2)), 2);
  EXPECT_EQ(NumberOfIntersects(nullptr), 0);
  Node(3, 2)->IntersectionParameters->Static.IntersectionWide.IDNumber = 77;
  TDiagramRoute* r = nullptr;
  IntersectionLink* n = nullptr;
  EXPECT_TRUE(GetFirstIntersectWithIDNumber(77, r, n));
  EXPECT_EQ(r, three);
  EXPECT_EQ(n, Node(3, 2));
  EXPECT_FALSE(GetFirstIntersectWithIDNumber(78, r, n));
  EXPECT_EQ(n, nullptr);
}

TEST_F(IntersectionLinkTest, NeighbourTableTakesBothArteriesAndSkipsACoincidentNeighbour) {
  TDiagramRoute* eastWest = AddDiagram({100, 500, 500});        // W, X, E
  TDiagramRoute* northSouth = AddDiagram({100, 500, 10, 500});  // S, X', N1, N2
  eastWest->ArterialParameters.ArterialWide.OrientationOfRight = East;
  northSouth->ArterialParameters.ArterialWide.OrientationOfRight = North;
  LinkRing(LTEverything, {{1, 2}, {2, 2}});
  auto& x = Node(1, 2)->IntersectionParameters->Static.IntersectionWide;
  auto& n1 = Node(2, 3)->IntersectionParameters->Static.IntersectionWide;
  x.XNtwrk = n1.XNtwrk = 10;
  x.YNtwrk = n1.YNtwrk = 20;

  TNeighborTable table;
  GetNeighborIntersections(eastWest, Node(1, 2), table, false);
  EXPECT_EQ(table[North - North].Neighbor, Node(2, 3));
  EXPECT_EQ(table[North - North].Instance, Node(2, 2));
  EXPECT_EQ(table[North - North].Diagram, northSouth);
  EXPECT_EQ(table[South - North].Neighbor, Node(2, 1));
  EXPECT_EQ(table[South - North].ArterialDirection, 1);
  EXPECT_EQ(table[East - North].Neighbor, Node(1, 3));
  EXPECT_EQ(table[West - North].Neighbor, Node(1, 1));
  EXPECT_TRUE(LinkedToPerpendicularArtery(eastWest, Node(1, 2)));
  EXPECT_FALSE(LinkedToPerpendicularArtery(eastWest, Node(1, 1)));

  GetNeighborIntersections(eastWest, Node(1, 2), table, true);
  EXPECT_EQ(table[North - North].Neighbor, Node(2, 4));
  EXPECT_TRUE(RingsAreSound());
}

}  // namespace
