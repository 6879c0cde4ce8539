// Joining two arteries end to end and splitting one in two: the rings, the
// positions other instances name, the held intersection and the
// synchronisation reference stay on the intersections they named.
#include <gtest/gtest.h>

#include <vector>

#include "ArteryFixture.h"
#include "RecordedModelEdits.h"
#include "RingChecker.h"
#include "model/DocumentContext.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/VoVars.h"

using arterytest::Artery;
using arterytest::Plan;
using arterytest::Route;
using arterytest::Wide;
using ringtest::Node;
using ringtest::Record;
using ringtest::RingsAreSound;

namespace {

using Pair = std::pair<int, int>;

// The network is global state, so it is emptied around each test. Node, Route and Record take
// 1-based diagram and position numbers, and these are looked up anew after a join or split because
// both renumber.
class ArteryJoinSplitTest : public ::testing::Test {
 public:
  // The model's undo records, answered per test.
  RecordedModelEdits undoEdits;

 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }
  static void resetAll() {
    SetNetworkEditingHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    // Set after the reset, which would otherwise undo it.
    DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 100;
  }
  static QStringList names(int m) {
    QStringList out;
    for (IntersectionLink* n = Route(m)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      out << n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
    return out;
  }
  // Finds an intersection by name where a join has changed its position. When several instances
  // bear the name, the one in the lowest diagram is returned; null when there is none.
  static IntersectionLink* named(const QString& name) {
    for (int m = 1; m <= Diagrams().Count(); ++m)
      for (IntersectionLink* n = Route(m)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        if (n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get() == name) return n;
    return nullptr;
  }
  arterytest::FixedPreferences prefs_;
  ScopedModelPreferences scopedPrefs_{&prefs_};
};

TEST_F(ArteryJoinSplitTest, SplitThenJoinGivesBackTheSameIntersections) {
  Artery(East, 5);                // diagram 1: I1.1 .. I1.5
  // The second intersection lies at (3000, 0), the same point as I1.4.
  Artery(North, 3, 3000, -1000);  // diagram 2 crosses at I1.4
  ringtest::LinkRing(LTEverything, {{1, 4}, {2, 2}});
  ringtest::LinkRing(LTOffsetOnly, {{1, 5}, {2, 3}});
  DocumentContext& doc = DocumentContext::instance();
  doc.NetworkTimingPlan[0].SynchedDiagram = 0;
  // The synchronisation reference counts from 0 while StableOffsetInt counts from 1, so 4 means
  // I1.5 in the one and I1.4 in the other.
  doc.NetworkTimingPlan[0].SynchedIntersection = 4;               // I1.5 (0-based)
  Route(1)->ArterialParameters.ArterialWide.StableOffsetInt = 4;  // I1.4
  ASSERT_TRUE(RingsAreSound());
  int cleared = 0;
  undoEdits.ClearUndoList = [&] { ++cleared; };

  // I1.3 stays as the last of diagram 1 and a copy of it opens diagram 3, so five instances become
  // six.
  TDiagramRoute* n = SplitArteryIntoTwo(Node(1, 3), Route(1));

  ASSERT_NE(n, nullptr);
  ASSERT_EQ(Diagrams().Count(), 3);
  ASSERT_TRUE(RingsAreSound());
  EXPECT_EQ(names(1), (QStringList{"I1.1", "I1.2", "I1.3"}));
  EXPECT_EQ(names(3), (QStringList{"I1.3", "I1.4", "I1.5"}));
  // The copy and the original are one intersection.
  EXPECT_EQ(Record(1, 3, LTEverything), Pair(3, 1));
  // An instance that is alone in a ring names itself, as the checks below expect; these two name
  // each other.
  EXPECT_EQ(Record(3, 1, LTEverything), Pair(1, 3));
  // The copy's other records are its own: it is unlinked in them.
  for (LinkTensionIndex k : {LTTimings, LTOffsetOnly, LTBandPrimaryRight, LTBandPrimaryLeft})
    EXPECT_EQ(Record(3, 1, k), Pair(3, 1)) << int(k);
  // The crossing artery names the moved intersections at their new places.
  EXPECT_EQ(Record(2, 2, LTEverything), Pair(3, 2));
  EXPECT_EQ(Record(2, 3, LTOffsetOnly), Pair(3, 3));
  // I1.5 is now third in diagram 3, which is 2 and 2 counted from 0. The held I1.4 is second
  // there, counted from 1, and diagram 1 is left with 0 because its held intersection has moved
  // away.
  EXPECT_EQ(doc.NetworkTimingPlan[0].SynchedDiagram, 2);
  EXPECT_EQ(doc.NetworkTimingPlan[0].SynchedIntersection, 2);
  EXPECT_EQ(Route(3)->ArterialParameters.ArterialWide.StableOffsetInt, 2);
  EXPECT_EQ(Route(1)->ArterialParameters.ArterialWide.StableOffsetInt, 0);
  EXPECT_EQ(Plan(Node(1, 3)).BandParameter[scDesignSpeed][DILeft][BSThrough].Action, BAContinue);
  EXPECT_EQ(Plan(Node(3, 1)).BandParameter[scDesignSpeed][DIRight][BSThrough].Action, BAContinue);
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(doc.DocumentSaved);

  // The two ends are instances of one intersection, so the join drops one of them: 3 + 3 instances
  // give 5 again.
  ASSERT_TRUE(CanConcatenateArteries(Node(1, 3), Node(3, 1), Route(1), Route(3)));
  EXPECT_TRUE(ConcatenateArteries(Node(1, 3), Node(3, 1), Route(1), Route(3)));

  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_TRUE(RingsAreSound());
  EXPECT_EQ(names(1), (QStringList{"I1.1", "I1.2", "I1.3", "I1.4", "I1.5"}));
  // The crossing links must follow both renumberings: I1.4 went from (1, 4) to (3, 2) and returns
  // to (1, 4).
  EXPECT_EQ(Record(1, 4, LTEverything), Pair(2, 2));
  EXPECT_EQ(Record(2, 2, LTEverything), Pair(1, 4));
  EXPECT_EQ(Record(2, 3, LTOffsetOnly), Pair(1, 5));
  EXPECT_EQ(Record(1, 3, LTEverything), Pair(1, 3));  // one instance again
  EXPECT_EQ(doc.NetworkTimingPlan[0].SynchedDiagram, 0);
  EXPECT_EQ(doc.NetworkTimingPlan[0].SynchedIntersection, 4);
  EXPECT_EQ(cleared, 2);
}

TEST_F(ArteryJoinSplitTest, JoiningATwoIntersectionArteryAtASharedEndKeepsPositionsRight) {
  Artery(East, 3);           // U: I1.1 I1.2 I1.3
  Artery(East, 2, 2000, 0);  // W: I2.1 (= I1.3) I2.2
  Artery(North, 2, 3000, -1000);
  ringtest::LinkRing(LTEverything, {{1, 3}, {2, 1}});
  // This link sits on the far end of the artery that will vanish, so both of its sides must be
  // renumbered: (2, 2) becomes (1, 4), and (3, 1) becomes (2, 1) when diagram 3 moves up.
  ringtest::LinkRing(LTTimings, {{2, 2}, {3, 1}});
  ASSERT_TRUE(RingsAreSound());

  ASSERT_TRUE(ConcatenateArteries(Node(1, 3), Node(2, 1), Route(1), Route(2)));

  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_TRUE(RingsAreSound());
  EXPECT_EQ(names(1), (QStringList{"I1.1", "I1.2", "I1.3", "I2.2"}));
  EXPECT_EQ(Record(1, 4, LTTimings), Pair(2, 1));
  EXPECT_EQ(Record(2, 1, LTTimings), Pair(1, 4));
  // The timing link must not leak into another kind of ring: for LTEverything the moved
  // intersection is still alone.
  EXPECT_EQ(Record(1, 4, LTEverything), Pair(1, 4));
}

TEST_F(ArteryJoinSplitTest, JoiningBothFirstEndsReversesTheFromArtery) {
  Artery(East, 2);            // I1.1 I1.2, reversed: I1.2 I1.1 (now westbound)
  Artery(West, 2, -1000, 0);  // I2.1 I2.2 westbound
  ASSERT_TRUE(CanConcatenateArteries(Node(1, 1), Node(2, 1), Route(1), Route(2)));
  ASSERT_TRUE(ConcatenateArteries(Node(1, 1), Node(2, 1), Route(1), Route(2)));
  // The ends are not linked, so no intersection is dropped and the result has 2 + 2 of them.
  ASSERT_EQ(Diagrams().Count(), 1);
  ASSERT_TRUE(RingsAreSound());
  EXPECT_EQ(names(1), (QStringList{"I1.2", "I1.1", "I2.1", "I2.2"}));
  EXPECT_EQ(Plan(named("I2.1")).BandParameter[scDesignSpeed][DIRight][BSThrough].Action, BAContinue);
  EXPECT_EQ(Wide(named("I2.1")).Distance, kDefaultDistance);
}

TEST_F(ArteryJoinSplitTest, ArteriesThatCannotBeJoined) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int fromM, fromP, toM, toP;
  };
  // The pair (1, 3) and (2, 1) is joinable in the plain setup, as the end of this test shows, so a
  // case using it fails only through what its prepare step changes. In the last case the east end
  // of diagram 1 meets a westbound artery whose first end also leads east. The shared-intersection
  // case would put I1.1 into the joined artery twice.
  const std::vector<Case> cases = {
      {"same artery", [] {}, 1, 1, 1, 3},
      {"from not at an end", [] {}, 1, 2, 2, 1},
      {"to not at an end", [] {}, 1, 3, 2, 2},
      {"no compass orientation", [] { Route(2)->ArterialParameters.ArterialWide.OrientationOfRight = OrRight; }, 1, 3,
       2, 1},
      {"another pair already shares an intersection",
       [] {
         ringtest::LinkRing(LTEverything, {{1, 1}, {2, 3}});
       },
       1, 3, 2, 1},
      {"ends leading the same way", [] { Route(2)->ArterialParameters.ArterialWide.OrientationOfRight = West; }, 1, 3,
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prepare steps alter orientation or links, so each case starts from fresh arteries.
    resetAll();
    Artery(East, 3);
    Artery(East, 3, 3000, 0);
    c.prepare();
    EXPECT_FALSE(CanConcatenateArteries(Node(c.fromM, c.fromP), Node(c.toM, c.toP), Route(c.fromM), Route(c.toM)));
    // The join itself must refuse what the check refuses, and leave both arteries and their rings
    // as they were.
    EXPECT_FALSE(ConcatenateArteries(Node(c.fromM, c.fromP), Node(c.toM, c.toP), Route(c.fromM), Route(c.toM)));
    EXPECT_EQ(Diagrams().Count(), 2);
    EXPECT_TRUE(RingsAreSound());
  }
  resetAll();
  Artery(East, 3);
  Artery(East, 3, 3000, 0);
  EXPECT_TRUE(CanConcatenateArteries(Node(1, 3), Node(2, 1), Route(1), Route(2)));
}

// A split needs a neighbour on both sides of the chosen intersection; at either end the result is
// null and no diagram is added.
TEST_F(ArteryJoinSplitTest, SplitAtAnEndDoesNothing) {
  Artery(East, 3);
  EXPECT_EQ(SplitArteryIntoTwo(Node(1, 1), Route(1)), nullptr);
  EXPECT_EQ(SplitArteryIntoTwo(Node(1, 3), Route(1)), nullptr);
  EXPECT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(names(1).size(), 3);
}

}  // namespace
