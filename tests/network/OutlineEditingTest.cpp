// The outline's edits without a window: node texts, renaming with the
// 63-byte cut and its undo, inserting intersections at the distances their
// neighbours imply, duplicating a diagram with its link records rewritten,
// and the link kinds offered for two instances.
#include <gtest/gtest.h>

#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/RingChecker.h"
#include "network/OutlineEditing.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/model/RecordedModelEdits.h"
#include "tests/network/NetworkFixture.h"

namespace {

using namespace netfix;

float OutlineEditingDistance(int diagram, int position) {
  return Node(diagram, position)->IntersectionParameters->Static.IntersectionWide.Distance;
}

class OutlineEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    undoEdits.PushAddIntersection = [this](int d, int p) {
      ++addPushes;
      lastAdd = {d, p};
    };
  }
  void TearDown() override {
    SetNetworkEditingHost(nullptr);
    samplenet::ClearDocument();
  }
  RecordedModelEdits undoEdits;
  DocumentUndoScope undoScope;
  TUndoList& undo = DocumentUndoList();
  int addPushes = 0;
  std::pair<int, int> lastAdd{-1, -1};
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};

}  // namespace

TEST_F(OutlineEditingTest, NodeTextsCarryThePositiveIDNumber) {
  AddArtery(QStringLiteral("Main"), East, {100, 500}, 7);
  EXPECT_EQ(OutlineDiagramText(Diagrams().At(0)), QStringLiteral("Main"));
  EXPECT_EQ(OutlineIntersectionText(Node(0, 1)), QStringLiteral("7: Main 7"));
  Node(0, 2)->IntersectionParameters->Static.IntersectionWide.IDNumber = 0;
  EXPECT_EQ(OutlineIntersectionText(Node(0, 2)), QStringLiteral("Main 8"));
}

// A name longer than 63 bytes is cut before a character that would not fit
// whole (a two-byte "é" at bytes 63-64 goes), and one undo gives the old
// name back; the same for a diagram's short name and caption.
TEST_F(OutlineEditingTest, RenameCutsOnACharacterBoundaryAndUndoes) {
  AddArtery(QStringLiteral("Main"), East, {100, 500}, 1);
  const QString longName = QString(62, QLatin1Char('a')) + QStringLiteral("\u00e9\u00e9");
  ASSERT_EQ(longName.toUtf8().size(), 66);
  ASSERT_TRUE(RenameOutlineIntersection(0, Node(0, 1), longName));
  const QString stored = Node(0, 1)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
  EXPECT_EQ(stored, QString(62, QLatin1Char('a')));
  EXPECT_EQ(stored.toUtf8().size(), 62);
  EXPECT_FALSE(Doc().DocumentSaved);
  ASSERT_EQ(undo.Count(), 1);
  EXPECT_EQ(undo.GetLastOperation()->GetMenuCaption(), QStringLiteral("Intersection Rename"));
  // The same name again is no change and no undo step.
  EXPECT_FALSE(RenameOutlineIntersection(0, Node(0, 1), stored));
  EXPECT_EQ(undo.Count(), 1);
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_EQ(Node(0, 1)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(), QStringLiteral("Main 1"));

  const QString longCaption = QString(61, QLatin1Char('b')) + QStringLiteral("\u20ac");  // three bytes: 64
  ASSERT_TRUE(RenameOutlineDiagram(0, longCaption));
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QString(61, QLatin1Char('b')));
  EXPECT_EQ(Diagrams().At(0)->ArterialParameters.ArterialWide.ShortNameOfDiagram.get(), QString(61, QLatin1Char('b')));
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_EQ(Diagrams().At(0)->GetCaption(), QStringLiteral("Main"));
}

TEST_F(OutlineEditingTest, CutToNameBytesKeepsWholeCharacters) {
  struct Case {
    QString text;
    int bytes;
  };
  const Case cases[] = {{QStringLiteral("short"), 5},
                        {QString(63, QLatin1Char('x')), 63},
                        {QString(64, QLatin1Char('x')), 63},
                        {QString(62, QLatin1Char('x')) + QStringLiteral("\u00e9"), 62},
                        {QString(60, QLatin1Char('x')) + QStringLiteral("\U0001F6A6"), 60},
                        {QString(59, QLatin1Char('x')) + QStringLiteral("\U0001F6A6"), 63}};
  for (const Case& c : cases) {
    const QString cut = CutToNameBytes(c.text);
    EXPECT_EQ(cut.toUtf8().size(), c.bytes) << c.text.size();
    EXPECT_TRUE(c.text.startsWith(cut));
  }
}

// Inserting with a diagram node selected puts the new intersection first:
// the old first one moves 500 ft behind it and the new right-bound design
// band continues; at the end the left-bound one continues; between two
// intersections 1000 ft apart at 300 ft gives 300 and 700 ft. Band speeds
// come from the upstream neighbour of each direction.
TEST_F(OutlineEditingTest, AddIntersectionAtTheDefaultDistances) {
  AddArtery(QStringLiteral("Main"), East, {100, 1000, 1000}, 1);
  for (int p = 1; p <= 3; ++p)
    for (TIntersectTimingPlanRecord& plan : Node(0, p)->IntersectionParameters->TimingPlan) {
      plan.ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] = float(30 + p);
      plan.ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed] = float(50 + p);
    }
  TDiagramRoute* route = Diagrams().At(0);
  Doc().DocumentSaved = true;

  // Between 1 and 2.
  IntersectionLink* middle = AddOutlineIntersection(route, 2, 300);
  ASSERT_EQ(middle, Node(0, 2));
  EXPECT_EQ(addPushes, 1);
  EXPECT_EQ(lastAdd, std::make_pair(0, 2));
  EXPECT_FLOAT_EQ(OutlineEditingDistance(0, 2), 300);
  EXPECT_FLOAT_EQ(OutlineEditingDistance(0, 3), 700);
  const TIntersectTimingPlanRecord& mid = middle->IntersectionParameters->TimingPlan[0];
  EXPECT_FLOAT_EQ(mid.ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], 31);  // from intersection 1
  EXPECT_FLOAT_EQ(mid.ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed], 52);   // from intersection 2
  EXPECT_FALSE(Doc().DocumentSaved);

  // First.
  IntersectionLink* first = AddOutlineIntersection(route, 1, 0);
  ASSERT_EQ(first, route->FirstIntersect[0]);
  EXPECT_FLOAT_EQ(OutlineEditingDistance(0, 2), kNewFirstIntersectionSpacingFeet);
  for (const TIntersectTimingPlanRecord& plan : first->IntersectionParameters->TimingPlan) {
    EXPECT_EQ(plan.BandParameter[scDesignSpeed][DIRight][BSThrough].Action, BAContinue);
    // No neighbour upstream right-bound: the next one's speed.
    EXPECT_FLOAT_EQ(plan.ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], 31);
  }

  // Last.
  IntersectionLink* last = AddOutlineIntersection(route, 6, 0);
  ASSERT_EQ(last, route->FirstIntersect[1]);
  for (const TIntersectTimingPlanRecord& plan : last->IntersectionParameters->TimingPlan)
    EXPECT_EQ(plan.BandParameter[scDesignSpeed][DILeft][BSThrough].Action, BAContinue);
  EXPECT_EQ(NumberOfIntersects(route->FirstIntersect[0]), 6);
  EXPECT_TRUE(ringtest::RingsAreSound());
}

// Entering the whole gap would leave the next intersection at distance 0,
// which later divides; the new one stops 0.1 ft short of it instead.
TEST_F(OutlineEditingTest, AddBetweenNeverLeavesAZeroDistance) {
  AddArtery(QStringLiteral("Main"), East, {100, 1000}, 1);
  AddOutlineIntersection(Diagrams().At(0), 2, 1000);
  EXPECT_FLOAT_EQ(OutlineEditingDistance(0, 2), 999.9f);
  EXPECT_GT(OutlineEditingDistance(0, 3), 0.0f);

  double d = 5;
  EXPECT_FALSE(ClampNewIntersectionDistance(0.15, d));
  d = 0;
  ASSERT_TRUE(ClampNewIntersectionDistance(10, d));
  EXPECT_DOUBLE_EQ(d, kMinimumOutlineDistanceFeet);
}

// Inserting before linked intersections renumbers the links: the rings
// still join the same intersections.
TEST_F(OutlineEditingTest, AddKeepsLinksOnTheirIntersections) {
  AddArtery(QStringLiteral("A"), East, {100, 500, 500}, 1);
  AddArtery(QStringLiteral("B"), North, {100, 500}, 10);
  Link(1, 2, 2, 1);
  MakeIntersectionLinks();
  IntersectionLink* a2 = Node(0, 2);
  IntersectionLink* b1 = Node(1, 1);
  AddOutlineIntersection(Diagrams().At(0), 1, 0);
  ASSERT_TRUE(ringtest::RingsAreSound());
  EXPECT_EQ(a2->NextLinkedIntPtr[LTEverything], b1);
  EXPECT_EQ(b1->NextLinkedIntPtr[LTEverything], a2);
}

// Duplicating: linking all puts each copy after its source in the
// everything ring; not linking with external links copied puts the copy in
// the source's external rings; otherwise the copy is linked only within.
TEST_F(OutlineEditingTest, DuplicateRewritesTheLinkRecords) {
  struct Case {
    bool linkAll, copyExternal;
    bool copyOfA2InExternalRing;  // copy of A2 lies on B1's everything ring
    bool copyOfA1LinkedToSource;  // copy of A1 lies on A1's everything ring
  };
  const Case cases[] = {{true, false, true, true}, {false, true, true, false}, {false, false, false, false}};
  for (const Case& c : cases) {
    ResetAll();
    AddArtery(QStringLiteral("A"), East, {100, 500, 500}, 1);
    AddArtery(QStringLiteral("B"), North, {100, 500}, 10);
    Link(1, 2, 2, 1);
    ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {1, 3}});  // a ring within the artery
    MakeIntersectionLinks();
    EXPECT_TRUE(ArteryHasAnyExternalLinks(Diagrams().At(0)));
    EXPECT_FALSE(ArteryHasAnyExternalLinks(nullptr));
    TDiagramRoute* copy = DuplicateOutlineDiagram(Diagrams().At(0), c.linkAll, c.copyExternal);
    ASSERT_TRUE(copy);
    ASSERT_EQ(Diagrams().Count(), 3);
    EXPECT_EQ(copy->GetCaption(), QStringLiteral("A"));
    ASSERT_EQ(NumberOfIntersects(copy->FirstIntersect[0]), 3);
    ASSERT_TRUE(ringtest::RingsAreSound());
    IntersectionLink* c1 = Node(2, 1);
    IntersectionLink* c2 = Node(2, 2);
    EXPECT_EQ(c2->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(), QStringLiteral("A 2"));
    EXPECT_EQ(IntersectsAreLinked(c2, Node(1, 1), LTEverything), c.copyOfA2InExternalRing) << c.linkAll;
    EXPECT_EQ(IntersectsAreLinked(c1, Node(0, 1), LTEverything), c.copyOfA1LinkedToSource) << c.linkAll;
    // The ring within the artery stays within the copy.
    EXPECT_TRUE(IntersectsAreLinked(c1, Node(2, 3), LTOffsetOnly));
    EXPECT_FALSE(IntersectsAreLinked(c1, Node(0, 1), LTOffsetOnly));
    // The source keeps its own links.
    EXPECT_TRUE(IntersectsAreLinked(Node(0, 2), Node(1, 1), LTEverything));
  }
}

// The link kinds offered: equal orientations name the band entries after the
// To artery's directions with the right-bound kind first; opposite ones swap
// the kinds; crossing arteries get no band entries; refused bands and no
// join leave the three timing entries.
TEST_F(OutlineEditingTest, LinkTypeEntriesFollowTheOrientations) {
  AddArtery(QStringLiteral("A"), East, {100, 500, 500}, 1);
  AddArtery(QStringLiteral("B"), East, {100, 500, 500}, 10);
  AddArtery(QStringLiteral("C"), West, {100, 500, 500}, 20);
  AddArtery(QStringLiteral("D"), North, {100, 500, 500}, 30);
  MakeIntersectionLinks();
  auto texts = [](const std::vector<TLinkTypeEntry>& entries) {
    QStringList t;
    for (const TLinkTypeEntry& e : entries) t << QStringLiteral("%1=%2").arg(e.Text).arg(e.Kind);
    return t.join(QLatin1Char('|'));
  };
  auto entries = [](int d1, int p1, int d2, int p2) {
    return LinkTypeEntries(Node(d1, p1), Node(d2, p2), Diagrams().At(d1), Diagrams().At(d2));
  };
  const std::vector<TLinkTypeEntry> same = entries(0, 3, 1, 1);
  ASSERT_GE(same.size(), 3u);
  EXPECT_EQ(same[0].Text, QStringLiteral("Offsets Only"));
  EXPECT_EQ(same[1].Kind, LTTimings);
  EXPECT_EQ(same[2].Kind, LTEverything);
  for (const TLinkTypeEntry& e : same) {
    if (e.Kind == LTBandPrimaryRight) EXPECT_EQ(e.Text, QStringLiteral("Eastbound Bands"));
    if (e.Kind == LTBandPrimaryLeft) EXPECT_EQ(e.Text, QStringLiteral("Westbound Bands"));
  }
  // Each band entry is offered exactly when the model allows that band link.
  auto offered = [](const std::vector<TLinkTypeEntry>& list, int kind) {
    return std::any_of(list.begin(), list.end(), [kind](const TLinkTypeEntry& e) { return e.Kind == kind; });
  };
  for (int kind : {int(LTBandPrimaryRight), int(LTBandPrimaryLeft)})
    EXPECT_EQ(offered(same, kind),
              CanLinkBands(Node(0, 3), Node(1, 1), Diagrams().At(0), LinkTensionIndex(kind), Diagrams().At(1)))
        << texts(same).toStdString();
  EXPECT_EQ(offered(same, kJoinArteriesKind),
            CanConcatenateArteries(Node(0, 3), Node(1, 1), Diagrams().At(0), Diagrams().At(1)));

  const std::vector<TLinkTypeEntry> opposite = entries(0, 3, 2, 1);
  for (const TLinkTypeEntry& e : opposite) {
    // The fourth entry names the To artery's right-bound travel (westbound)
    // and carries the From artery's left-bound kind.
    if (e.Text == QStringLiteral("Westbound Bands")) EXPECT_EQ(e.Kind, LTBandPrimaryLeft);
    if (e.Text == QStringLiteral("Eastbound Bands")) EXPECT_EQ(e.Kind, LTBandPrimaryRight);
  }

  const std::vector<TLinkTypeEntry> crossing = entries(0, 2, 3, 2);
  EXPECT_FALSE(offered(crossing, LTBandPrimaryRight));
  EXPECT_FALSE(offered(crossing, LTBandPrimaryLeft));
  EXPECT_FALSE(offered(crossing, kJoinArteriesKind)) << texts(crossing).toStdString();  // middle intersections
  EXPECT_EQ(crossing.size(), 3u);
  EXPECT_EQ(entries(0, 2, 1, 2).size() >= 3u, true);
  EXPECT_EQ(LinkTypeEntries(nullptr, nullptr, nullptr, nullptr).size(), 3u);
}
