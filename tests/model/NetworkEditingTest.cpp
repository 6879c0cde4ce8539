/*
 * Builds small networks in the global document and diagram list, applies one or more network edits
 * to them and checks what each edit leaves behind: per-plan arrays, synchronisation references,
 * link rings, undo records and the saved flag. Tests usually set the plan count, add diagrams from
 * lists of distances, join intersections into rings, hook the undo callbacks, and then edit. The
 * model is process-wide state, so the fixture resets it around each test. Two numberings meet
 * here: Node and Record count diagrams and intersections from 1, while Diagrams().At,
 * SynchedDiagram and SynchedIntersection count from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "RecordedModelEdits.h"
#include "RingChecker.h"
#include "appbase/ChangeNotifier.h"
#include "model/ApplicableTimingPlans.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/IntersectionLink.h"
#include "model/NeighbourServices.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"

using ringtest::AddDiagram;
using ringtest::LinkRing;
using ringtest::Node;
using ringtest::Record;
using ringtest::RingsAreSound;

using ScopedNetworkEditingHost = ScopedServiceInstall<INetworkEditingHost, &SetNetworkEditingHost, &NetworkEditingHost>;

namespace {

using Pair = std::pair<int, int>;

// Stands for the trip logs and annotations: plan sets of the test's own for
// the document and for diagram 0; notes which diagrams it is asked about
// and when it is cleared.
struct EditingTestPart : IDocumentPart {
  // Returned for a null route, which stands for the document as a whole. The pointers are borrowed
  // from locals of the test, so those must outlive the part's registration.
  std::vector<TApplicableTimingPlans*> Own;
  TApplicableTimingPlans* FirstDiagrams = nullptr;
  std::vector<int> DiagramsAsked;
  // Optional shared log; when it is null, Clear records nothing. The clearing test points it at
  // the same vector its other listeners write to, so that the sequence across them can be
  // compared.
  std::vector<std::string>* Order = nullptr;

  DocumentPartPlace Place() const override { return DocumentPartPlace::OwnGroup; }
  bool ReadsChunk(uint8_t, uint8_t) const override { return false; }
  void Clear() override {
    if (Order) Order->push_back("trip logs");
  }
  std::vector<TApplicableTimingPlans*> PlanSets(TDiagramRoute* route) override {
    if (!route) return Own;
    // The index is looked up during the call, so the log shows where the diagram stood when it was
    // asked about. Null routes return above and are not logged.
    DiagramsAsked.push_back(Diagrams().IndexOf(route));
    if (Diagrams().IndexOf(route) == 0 && FirstDiagrams) return {FirstDiagrams};
    return {};
  }
  void SaveInStream(TStream&, TDiagramRoute*) override {}
  void ReadFromStream(TStream&, int, int, TDiagramRoute*) override {}
  void SaveInOldStream(TStream&, TDiagramRoute*) override {}
  void ReadFromOldStream(TStream&, int, int, TDiagramRoute*) override {}
};

// Gives each test an empty diagram list, a document with one timing plan and no editing host. The
// static helpers work on the global document, so they hold no state that could drift from it.
class NetworkEditingTest : public ::testing::Test {
 public:
  // The model's undo records, answered per test.
  RecordedModelEdits undoEdits;

 protected:
  // Resetting on both sides keeps a test independent of what ran before it and leaves no pointer
  // to a test's local host behind after it.
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }

  // Plot window services are not reset here, so a test that installs them has to remove them
  // itself.
  static void resetAll() {
    SetNetworkEditingHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
  }

  // Plans named A, B, C, ... with cycle lengths 60, 61, ...
  static void setPlans(int count) {
    // Resizes the document's own array and nothing else. Call it before AddDiagram when diagrams
    // and intersections must have a matching number of per-plan records; called afterwards, it
    // leaves the existing ones at their old length.
    Doc().NetworkTimingPlan.resize(size_t(count));
    for (int p = 0; p < count; ++p) {
      SetNetworkTimingPlanToDefault(Doc().NetworkTimingPlan[size_t(p)]);
      // Name and cycle length both derive from the index, so a plan can be recognised after it has
      // been renumbered: index 2 gives "C" and 62.
      Doc().NetworkTimingPlan[size_t(p)].TimingPlanName.set(QString(QChar('A' + p)));
      Doc().NetworkTimingPlan[size_t(p)].CycleLength = float(60 + p);
    }
  }

  // Takes the diagram number counted from 1 and returns the distances from first to last
  // intersection. Tests compare this list to see order, count and merged distances at once.
  static std::vector<float> distances(int m) {
    std::vector<float> out;
    // Index 0 is the forward direction: FirstIntersect[0] is the first intersection and
    // NextIntersect[0] leads towards the last. Index 1 runs the other way, so FirstIntersect[1] is
    // the last intersection.
    for (IntersectionLink* n = Diagrams().At(m - 1)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      out.push_back(float(n->IntersectionParameters->Static.IntersectionWide.Distance));
    return out;
  }
  // The reference points into an array that the edits resize, so fetch it again after an edit
  // instead of keeping it across one.
  static TNetworkTimingPlanRecord& plan(int p) { return Doc().NetworkTimingPlan[size_t(p)]; }
};

// ---------------------------------------------------------------------------
// Timing plans

TEST_F(NetworkEditingTest, DeletingPlanOneOfFourRenumbersEveryPerPlanArray) {
  // Four plans with number 1 removed cover both cases: plan 0 keeps its number, while 2 and 3 move
  // down by one.
  setPlans(4);
  AddDiagram({100, 200});
  AddDiagram({300});
  // Each plan record carries its plan number so that the survivors can be told apart.
  for (int m = 1; m <= 2; ++m) {
    TDiagramRoute* route = Diagrams().At(m - 1);
    ASSERT_EQ(route->DiagramTimingPlan.size(), 4u);
    // The value encodes diagram and plan together, so a record that ended up in the wrong place
    // shows: plan 3 of diagram 2 holds 23.
    for (int p = 0; p < 4; ++p) route->DiagramTimingPlan[size_t(p)].VScale = float(10 * m + p);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (int p = 0; p < 4; ++p) n->IntersectionParameters->TimingPlan[size_t(p)].IntersectionWide.Offset = float(p);
  }
  // The three sets cover the ways a selection can meet the deleted plan 1. {2, 3} lies above it
  // and becomes {1, 2}; {0, 1} loses its second entry and becomes {0}; {1, 3} loses one and shifts
  // the other, leaving {2}.
  TApplicableTimingPlans tripLog, networkNote, diagramNote;
  for (int p : {2, 3}) tripLog.AddTimingPlan(p);
  for (int p : {0, 1}) networkNote.AddTimingPlan(p);
  for (int p : {1, 3}) diagramNote.AddTimingPlan(p);
  std::vector<int> pushed;
  undoEdits.PushDeleteTimingPlan = [&](int p) { pushed.push_back(p); };
  EditingTestPart part;
  part.Own = {&tripLog, &networkNote};
  part.FirstDiagrams = &diagramNote;
  ScopedDocumentPart registered(part);
  const std::vector<int>& diagramCalls = part.DiagramsAsked;
  Doc().NetworkStatic.CurrentTimingPlan = 1;

  DeleteTimingPlan(1, true);

  // The undo record receives the plan's number as it was before the deletion.
  EXPECT_EQ(pushed, std::vector<int>{1});
  EXPECT_FALSE(Doc().DocumentSaved);
  ASSERT_EQ(Doc().timingPlanCount(), 3);
  EXPECT_EQ(plan(0).TimingPlanName.get(), "A");
  EXPECT_EQ(plan(1).TimingPlanName.get(), "C");
  EXPECT_EQ(plan(2).TimingPlanName.get(), "D");
  for (int m = 1; m <= 2; ++m) {
    TDiagramRoute* route = Diagrams().At(m - 1);
    ASSERT_EQ(route->DiagramTimingPlan.size(), 3u);
    EXPECT_EQ(double(route->DiagramTimingPlan[0].VScale), float(10 * m + 0));
    EXPECT_EQ(double(route->DiagramTimingPlan[1].VScale), float(10 * m + 2));
    EXPECT_EQ(double(route->DiagramTimingPlan[2].VScale), float(10 * m + 3));
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const auto& plans = n->IntersectionParameters->TimingPlan;
      ASSERT_EQ(plans.size(), 3u);
      EXPECT_EQ(double(plans[0].IntersectionWide.Offset), 0.0f);
      EXPECT_EQ(double(plans[1].IntersectionWide.Offset), 2.0f);
      EXPECT_EQ(double(plans[2].IntersectionWide.Offset), 3.0f);
    }
  }
  EXPECT_EQ(tripLog.SelectedTimingPlans, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(networkNote.SelectedTimingPlans, (std::vector<int32_t>{0}));
  EXPECT_EQ(diagramNote.SelectedTimingPlans, (std::vector<int32_t>{2}));
  // One request per diagram, in list order. Plan sets that belong to a diagram are reached only
  // through these requests, so a skipped diagram would keep stale plan numbers.
  EXPECT_EQ(diagramCalls, (std::vector<int>{0, 1}));
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(NetworkEditingTest, DeletingTheLastPlanWhileCurrentKeepsTheIndexInRange) {
  setPlans(4);
  AddDiagram({100});
  // Index 3 is the last of four plans. Once it is deleted the highest valid index is 2, so the
  // current plan has to step down with it.
  Doc().NetworkStatic.CurrentTimingPlan = 3;
  DeleteTimingPlan(3, false);
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 2);
  // A plan below the current one: the index is left to the caller while it is valid.
  DeleteTimingPlan(0, false);
  // The plans were A, B, C with index 2 current. Deleting A leaves B and C, index 2 is now past
  // the end, and it is lowered to 1, which happens to be C again.
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1);
  EXPECT_EQ(plan(1).TimingPlanName.get(), "C");
}

TEST_F(NetworkEditingTest, DeletingTheOnlyOrAMissingPlanIsRefused) {
  AddDiagram({100});
  int pushes = 0;
  undoEdits.PushDeleteTimingPlan = [&](int) { ++pushes; };
  // One plan is all the document has after a reset, and it must keep at least one. The
  // intersection's own record has to survive the refusal as well.
  DeleteTimingPlan(0, true);
  EXPECT_EQ(Doc().timingPlanCount(), 1);
  EXPECT_EQ(Node(1, 1)->IntersectionParameters->TimingPlan.size(), 1u);
  setPlans(2);
  // A negative index, the first index past the end of two plans, and one far outside.
  for (int bad : {-1, 2, 1000}) DeleteTimingPlan(bad, true);
  EXPECT_EQ(Doc().timingPlanCount(), 2);
  // The refusal comes before the undo push, so no undo step exists for an edit that did not
  // happen. The saved flag stays set for the same reason.
  EXPECT_EQ(pushes, 0);
  EXPECT_TRUE(Doc().DocumentSaved);
}

TEST_F(NetworkEditingTest, DuplicatedPlanIsNamedCopyOfCutTo63BytesOnACharacterBoundary) {
  struct Case {
    QString name;
    QByteArray expected;
  };
  const QString sixty(60, QChar('n'));
  // 54 ASCII bytes then a two-byte character that would end at byte 64.
  const QString straddling = QString(54, QChar('x')) + QString::fromUtf8("\xC3\xA9");
  // The prefix "Copy of " takes 8 bytes, which leaves 55 for the name, so sixty letters are cut to
  // 55. In the third case 8 + 54 makes 62 bytes and the accented letter would need bytes 63 and
  // 64; it is dropped whole, and the result is 62 bytes long.
  const std::vector<Case> cases = {
      {"Peak", "Copy of Peak"},
      {sixty, "Copy of " + QByteArray(55, 'n')},
      {straddling, "Copy of " + QByteArray(54, 'x')},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh document with a single plan, because the copy is expected at index 1
    // and the count at exactly 2.
    resetAll();
    plan(0).TimingPlanName.set(c.name);
    DuplicateTimingPlan(false);
    ASSERT_EQ(Doc().timingPlanCount(), 2);
    const auto& stored = plan(1).TimingPlanName;
    // The first stored byte is the length and the text follows it. Comparing raw bytes instead of
    // a decoded string makes half a character at the cut visible.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.bytes + 1), stored.bytes[0]), c.expected)
        << c.name.toStdString();
  }
}

TEST_F(NetworkEditingTest, DuplicatedPlanCopiesTheCurrentPlanEverywhere) {
  setPlans(2);
  AddDiagram({100, 200});
  TDiagramRoute* route = Diagrams().At(0);
  route->DiagramTimingPlan[1].VScale = 42;
  Node(1, 1)->IntersectionParameters->TimingPlan[1].IntersectionWide.Offset = 33;
  // A damaged intersection with fewer plan records than the network is lengthened.
  Node(1, 2)->IntersectionParameters->TimingPlan.resize(1);
  // The plan to copy is the current one, not the first: the expected 61, 42 and 33 all come from
  // index 1.
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  bool savedAtPush = false;
  // Samples the saved flag at the moment of the push, to prove that the undo record is taken
  // before the document is marked as changed.
  undoEdits.PushAddTimingPlan = [&] { savedAtPush = Doc().DocumentSaved; };

  DuplicateTimingPlan(true);

  EXPECT_TRUE(savedAtPush);
  EXPECT_FALSE(Doc().DocumentSaved);
  ASSERT_EQ(Doc().timingPlanCount(), 3);
  EXPECT_EQ(double(plan(2).CycleLength), 61.0f);
  EXPECT_EQ(plan(2).TimingPlanName.get(), "Copy of B");
  // The copy is appended at index 2 and does not become current.
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1);
  ASSERT_EQ(route->DiagramTimingPlan.size(), 3u);
  EXPECT_EQ(double(route->DiagramTimingPlan[2].VScale), 42.0f);
  ASSERT_EQ(Node(1, 1)->IntersectionParameters->TimingPlan.size(), 3u);
  EXPECT_EQ(double(Node(1, 1)->IntersectionParameters->TimingPlan[2].IntersectionWide.Offset), 33.0f);
  // The shortened intersection goes from one record to three, the network's new count. Adding a
  // single record would have left it at two.
  EXPECT_EQ(Node(1, 2)->IntersectionParameters->TimingPlan.size(), 3u);
}

// ---------------------------------------------------------------------------
// Intersections

TEST_F(NetworkEditingTest, RemovingAMiddleIntersectionMergesItsDistanceAndKeepsRingsSound) {
  AddDiagram({1200, 400, 600});
  AddDiagram({50, 60, 70});
  // Both rings pass through diagram 1, but only the first includes the intersection to be removed.
  // The second includes its right neighbour, whose number must drop from 3 to 2 in the other
  // diagram's records.
  LinkRing(LTEverything, {{1, 2}, {2, 3}});
  LinkRing(LTTimings, {{1, 3}, {2, 1}});
  plan(0).SynchedDiagram = 0;
  plan(0).SynchedIntersection = 2;  // the third intersection
  std::vector<Pair> pushed;
  undoEdits.PushDeleteIntersection = [&](int d, int p) { pushed.push_back({d, p}); };
  TDiagramRoute* route = Diagrams().At(0);
  route->SelectedIntersects = {Node(1, 1), Node(1, 2)};

  ASSERT_TRUE(RemoveIntersectionLink(route, Node(1, 2), true));

  // Undo positions mix the two numberings: the diagram counts from 0, the intersection from 1.
  EXPECT_EQ(pushed, (std::vector<Pair>{{0, 2}}));
  // The removed 400 is added to the distance of the following intersection, 600, so the total
  // length of 2200 is kept.
  EXPECT_EQ(distances(1), (std::vector<float>{1200, 1000}));
  // The ring had two members. With one gone, the other is left alone, and a lone member's record
  // points to itself.
  EXPECT_EQ(Record(2, 3, LTEverything), Pair(2, 3));
  EXPECT_EQ(Record(1, 2, LTTimings), Pair(2, 1));
  EXPECT_EQ(Record(2, 1, LTTimings), Pair(1, 2));
  EXPECT_EQ(plan(0).SynchedIntersection, 1);
  // No pointer to the freed node is left behind.
  EXPECT_EQ(route->SelectedIntersects, std::vector<IntersectionLink*>{Node(1, 1)});
  // Node(1, 2) is now the former third intersection. The analysis range ends on it still, although
  // its number has changed.
  EXPECT_EQ(route->FirstAnalysisIntersect[1], Node(1, 2));
  EXPECT_FALSE(Doc().DocumentSaved);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(NetworkEditingTest, RemovingAnEndIntersectionMovesTheBandStartToTheNewEnd) {
  setPlans(2);
  AddDiagram({100, 200, 300});
  // The new last intersection: design speed already stopping left-bound, bus
  // already starting; both must survive the repair.
  for (auto& rec : Node(1, 2)->IntersectionParameters->TimingPlan) {
    rec.BandParameter[scDesignSpeed][DILeft][BSThrough].Action = BAStop;
    rec.BandParameter[scBusSpeed][DILeft][BSThrough].Action = BAStart;
    rec.BandParameter[scPostedSpeedLimit][DILeft][BSThrough].Action = BATaper;
    rec.BandParameter[scDesignSpeed][DIRight][BSThrough].Action = BAStart;
  }
  Node(1, 1)->IntersectionParameters->TimingPlan[0].BandParameter[scDesignSpeed][DILeft][BSThrough].Action = BATaper;

  ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(0), Node(1, 3), false));

  ASSERT_EQ(Diagrams().At(0)->FirstIntersect[1], Node(1, 2));
  for (const auto& rec : Node(1, 2)->IntersectionParameters->TimingPlan) {
    auto action = [&](int c, int d) { return rec.BandParameter[c][d][BSThrough].Action; };
    // At the new last intersection a left-bound action that is already a start or a stop is kept,
    // and other actions are replaced: the taper for the posted speed becomes a stop.
    EXPECT_EQ(action(scDesignSpeed, DILeft), BAStop);
    EXPECT_EQ(action(scBusSpeed, DILeft), BAStart);
    EXPECT_EQ(action(scPostedSpeedLimit, DILeft), BAStop);
    EXPECT_EQ(action(scBicycle, DILeft), BAStop);
    // Right-bound bands do not begin at the last intersection, so its right-bound actions return
    // to continue, including the design speed start set above.
    for (int c = 0; c < kSpeedCategoryCount; ++c) EXPECT_EQ(action(c, DIRight), BAContinue);
  }
  // The first intersection is not touched by removing the last.
  EXPECT_EQ(Node(1, 1)->IntersectionParameters->TimingPlan[0].BandParameter[scDesignSpeed][DILeft][BSThrough].Action,
            BATaper);
  // With no intersection after the removed one, its 300 is dropped instead of merged.
  EXPECT_EQ(distances(1), (std::vector<float>{100, 200}));

  // Removing the first: the new first starts the right-bound design band.
  AddIntersectionLink(Diagrams().At(0), 3, false);
  ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(0), Node(1, 1), false));
  const auto& first = Node(1, 1)->IntersectionParameters->TimingPlan[0];
  // No right-bound action was set at this intersection, so the repair fills them in: the design
  // speed starts and the other speeds stop.
  EXPECT_EQ(first.BandParameter[scDesignSpeed][DIRight][BSThrough].Action, BAStart);
  EXPECT_EQ(first.BandParameter[scBusSpeed][DIRight][BSThrough].Action, BAStop);
  EXPECT_EQ(first.BandParameter[scDesignSpeed][DILeft][BSThrough].Action, BAContinue);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(NetworkEditingTest, RemovingFromATwoIntersectionArteryIsRefusedWithTheMessage) {
  AddDiagram({100, 200});
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  int pushes = 0;
  undoEdits.PushDeleteIntersection = [&](int, int) { ++pushes; };

  // An artery must keep at least two intersections. The call returns false and reports through the
  // message sink, and neither the undo list nor the saved flag may notice the attempt.
  EXPECT_FALSE(RemoveIntersectionLink(Diagrams().At(0), Node(1, 1), true));

  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, "Cannot delete intersection.\r\nToo few intersections along artery.");
  EXPECT_EQ(sink.asked[0].helpContext, 93);
  EXPECT_EQ(NumberOfIntersects(Diagrams().At(0)->FirstIntersect[0]), 2);
  EXPECT_EQ(pushes, 0);
  EXPECT_TRUE(Doc().DocumentSaved);
}

TEST_F(NetworkEditingTest, AddedIntersectionIsUnlinkedAndRingsStaySoundAfterRenumbering) {
  setPlans(2);
  AddDiagram({100, 200, 300});
  AddDiagram({10, 20});
  LinkRing(LTEverything, {{1, 2}, {2, 1}});
  LinkRing(LTOffsetOnly, {{1, 3}, {2, 2}});
  TDiagramRoute* route = Diagrams().At(0);
  std::vector<Pair> pushed;
  bool savedAtPush = false;
  undoEdits.PushAddIntersection = [&](int d, int p) {
    pushed.push_back({d, p});
    savedAtPush = Doc().DocumentSaved;
  };

  // Shifts the ring records that refer to intersections from position 2 onwards, and has to run
  // before the insertion. Without it the other diagram's records would still say 2 and 3 and so
  // name the wrong intersections.
  IncIntersectLinks(route, Node(1, 2), 1);
  IntersectionLink* added = AddIntersectionLink(route, 2, true);

  ASSERT_EQ(Node(1, 2), added);
  EXPECT_EQ(pushed, (std::vector<Pair>{{0, 2}}));
  EXPECT_TRUE(savedAtPush);
  EXPECT_FALSE(Doc().DocumentSaved);
  // A new intersection belongs to no ring, so for every kind of link its record must point to
  // itself.
  for (int k = 0; k < kLinkTensionCount; ++k) EXPECT_EQ(Record(1, 2, LinkTensionIndex(k)), Pair(1, 2));
  EXPECT_EQ(added->IntersectionParameters->TimingPlan.size(), 2u);
  // The former second and third intersections now stand at 3 and 4, and the other diagram's
  // records follow them.
  EXPECT_EQ(Record(2, 1, LTEverything), Pair(1, 3));
  EXPECT_EQ(Record(2, 2, LTOffsetOnly), Pair(1, 4));
  EXPECT_EQ(route->FirstAnalysisIntersect[1], route->FirstIntersect[1]);
  EXPECT_TRUE(RingsAreSound());

  // Positions outside the artery append or prepend rather than fail.
  IntersectionLink* appended = AddIntersectionLink(route, 99, false);  // before the end is read
  // Position 99 lies beyond the end, so the intersection is appended. Nothing stands after it,
  // hence no renumbering call beforehand.
  EXPECT_EQ(appended, route->FirstIntersect[1]);
  EXPECT_EQ(NumberOfIntersects(route->FirstIntersect[0]), 5);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(NetworkEditingTest, MovingIntersectionsKeepsRecordsReferencesAndRingsInStep) {
  // Intersections named by their starting distance, so that the order is visible.
  AddDiagram({1, 2, 3, 4});
  AddDiagram({10, 20});
  LinkRing(LTEverything, {{1, 3}, {2, 1}});
  LinkRing(LTBandPrimaryRight, {{1, 2}, {2, 2}});
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* a = Node(1, 1);
  IntersectionLink* b = Node(1, 2);
  IntersectionLink* c = Node(1, 3);
  IntersectionLink* d = Node(1, 4);
  plan(0).SynchedDiagram = 0;
  // Counted from 0, so 2 is the third intersection. StableOffsetInt below counts from 1, so there
  // the same number is the second.
  plan(0).SynchedIntersection = 2;                             // c
  route->ArterialParameters.ArterialWide.StableOffsetInt = 2;  // b

  // A null before means to the end. The order holds the expected distances, which travel with
  // their intersections here instead of being merged as in a removal.
  struct Move {
    IntersectionLink* node;
    IntersectionLink* before;
    std::vector<float> order;
  };
  // The moves run one after another on the same artery, so each expected order starts from the one
  // above it. Inserting or reordering a case changes the expectations of those that follow.
  const std::vector<Move> moves = {
      {b, nullptr, {1, 3, 4, 2}},                        // to the end
      {c, b, {1, 4, 3, 2}},                              // just before the last
      {c, nullptr, {1, 4, 2, 3}},                        // the second-to-last down becomes the last
      {b, a, {2, 1, 4, 3}},                              // to the front
      {a, nullptr, {2, 4, 3, 1}}, {d, d, {2, 4, 3, 1}},  // before itself: nothing
      {b, d, {2, 4, 3, 1}},                              // already just before: nothing
  };
  for (const Move& m : moves) {
    MoveIntersection(route, m.node, m.before, false);
    EXPECT_EQ(distances(1), m.order);
    // Both chains must end properly. An intersection moved away from an end, or to one, could
    // otherwise keep a link to its former neighbour.
    EXPECT_EQ(route->FirstIntersect[0]->NextIntersect[1], nullptr);
    EXPECT_EQ(route->FirstIntersect[1]->NextIntersect[0], nullptr);
    EXPECT_TRUE(RingsAreSound());
    // The references still name c and b.
    EXPECT_EQ(IntersectPointer(0, plan(0).SynchedIntersection + 1), c);
    EXPECT_EQ(IntersectPointer(0, route->ArterialParameters.ArterialWide.StableOffsetInt), b);
    EXPECT_EQ(Record(2, 1, LTEverything), Pair(1, IntersectNumber(route, c)));
    EXPECT_EQ(Record(2, 2, LTBandPrimaryRight), Pair(1, IntersectNumber(route, b)));
  }
}

TEST_F(NetworkEditingTest, MovingAnIntersectionPushesItsPositionsBeforeTheChange) {
  AddDiagram({1, 2, 3});
  std::vector<std::vector<int>> pushed;
  undoEdits.PushMoveIntersection = [&](int d, int before, int p) { pushed.push_back({d, before, p}); };
  MoveIntersection(Diagrams().At(0), Node(1, 1), nullptr, true);
  MoveIntersection(Diagrams().At(0), Node(1, 3), Node(1, 1), true);
  // Each entry holds the diagram, the position moved in front of, with 0 for the end, and the old
  // position. The first move turns 1, 2, 3 into 2, 3, 1, so the second takes the same intersection
  // from position 3 back to the front.
  EXPECT_EQ(pushed, (std::vector<std::vector<int>>{{0, 0, 1}, {0, 1, 3}}));
  EXPECT_FALSE(Doc().DocumentSaved);
}

// ---------------------------------------------------------------------------
// Diagrams

TEST_F(NetworkEditingTest, MovingADiagramRenumbersLinksAndTheSynchronisationReference) {
  setPlans(3);
  AddDiagram({1, 2});
  AddDiagram({3, 4});
  AddDiagram({5, 6});
  LinkRing(LTEverything, {{1, 2}, {2, 1}, {3, 2}});
  LinkRing(LTTimings, {{1, 1}, {3, 1}});
  TDiagramRoute* first = Diagrams().At(0);
  TDiagramRoute* second = Diagrams().At(1);
  TDiagramRoute* third = Diagrams().At(2);
  for (int p = 0; p < 3; ++p) {
    plan(p).SynchedDiagram = p;
    plan(p).SynchedIntersection = 1;
  }
  std::vector<Pair> pushed;
  std::vector<TDiagramRoute*> windows;  // the diagrams whose windows learn their new place
  undoEdits.PushMoveDiagram = [&](int from, int to) { pushed.push_back({from, to}); };
  // Context object of the connection: when it is destroyed, the notifier drops the lambda. It is
  // declared after the vectors the lambda writes to, so it is destroyed before them.
  QObject window;
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, &window,
                   [&](TDiagramRoute* r, DiagramChange what) {
                     if (what == DiagramChange::IndexChanged) windows.push_back(r);
                   });

  // Moving the first diagram to index 2 shifts the other two down: numbers 1, 2, 3 become 3, 1, 2.
  // The expected ring records follow from this, as (1, 2) to (2, 1) turns into (3, 2) to (1, 1).
  MoveDiagram(first, 2, true);

  EXPECT_EQ(pushed, (std::vector<Pair>{{0, 2}}));
  // Told once each, in their new order, after the move.
  EXPECT_EQ(windows, (std::vector<TDiagramRoute*>{second, third, first}));
  ASSERT_EQ(Diagrams().At(0), second);
  ASSERT_EQ(Diagrams().At(1), third);
  ASSERT_EQ(Diagrams().At(2), first);
  EXPECT_EQ(Record(3, 2, LTEverything), Pair(1, 1));
  EXPECT_EQ(Record(1, 1, LTEverything), Pair(2, 2));
  EXPECT_EQ(Record(2, 2, LTEverything), Pair(3, 2));
  EXPECT_EQ(Record(3, 1, LTTimings), Pair(2, 1));
  // Each plan still references the diagram it did.
  EXPECT_EQ(Diagrams().At(plan(0).SynchedDiagram), first);
  EXPECT_EQ(Diagrams().At(plan(1).SynchedDiagram), second);
  EXPECT_EQ(Diagrams().At(plan(2).SynchedDiagram), third);
  EXPECT_TRUE(RingsAreSound());

  // Back to the front, and a move to its own place or past the end.
  MoveDiagram(first, 0, false);
  EXPECT_EQ(Diagrams().At(0), first);
  EXPECT_EQ(Diagrams().At(plan(1).SynchedDiagram), second);
  // A move to its own place asks for undo but makes no record, which is why the count of pushes is
  // still 1 at the end. Index 99 is taken as the last place.
  MoveDiagram(first, 0, true);
  MoveDiagram(first, 99, false);
  EXPECT_EQ(Diagrams().At(2), first);
  EXPECT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(NetworkEditingTest, RemovingADiagramSkipsItsRingMembersAndRenumbersTheRest) {
  setPlans(3);
  AddDiagram({1, 2});
  AddDiagram({3, 4});
  AddDiagram({5, 6});
  // Two consecutive members on the diagram that goes.
  LinkRing(LTEverything, {{1, 1}, {2, 1}, {2, 2}, {3, 2}});
  LinkRing(LTTimings, {{1, 2}, {2, 2}});
  TDiagramRoute* removed = Diagrams().At(1);
  TDiagramRoute* third = Diagrams().At(2);
  plan(0).SynchedDiagram = 1;  // on the diagram that goes
  // Three plans cover the three cases: a reference to the removed diagram, one to a diagram after
  // it that must be renumbered, and one to a diagram before it that must stay.
  plan(0).SynchedIntersection = 1;
  plan(0).SynchedArtOrientation = East;
  plan(1).SynchedDiagram = 2;
  plan(1).SynchedIntersection = 1;
  plan(2).SynchedDiagram = 0;
  plan(2).SynchedIntersection = 1;
  std::vector<int> pushed;
  std::vector<TDiagramRoute*> forgotten;
  undoEdits.PushDeleteDiagram = [&](int i) { pushed.push_back(i); };
  QObject window;
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, &window,
                   [&](TDiagramRoute* r, DiagramChange what) {
                     // Said while the diagram still stands in the list.
                     if (what == DiagramChange::Removed) forgotten.push_back(Diagrams().IndexOf(r) == 1 ? r : nullptr);
                   });

  ASSERT_TRUE(RemoveArterialFrameLink(removed, true));

  EXPECT_EQ(pushed, std::vector<int>{1});
  EXPECT_EQ(forgotten, std::vector<TDiagramRoute*>{removed});
  ASSERT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(Diagrams().At(1), third);
  // The ring went (1, 1), (2, 1), (2, 2), (3, 2). Both middle members are skipped, not just one,
  // and the old third diagram is now the second, so (1, 1) leads to (2, 2).
  EXPECT_EQ(Record(1, 1, LTEverything), Pair(2, 2));
  EXPECT_EQ(Record(2, 2, LTEverything), Pair(1, 1));
  // Its only partner went with the diagram, so this member now points to itself.
  EXPECT_EQ(Record(1, 2, LTTimings), Pair(1, 2));
  // This intersection was never in the ring, yet its record names its own diagram and so must
  // change from 3 to 2.
  EXPECT_EQ(Record(2, 1, LTEverything), Pair(2, 1));
  EXPECT_TRUE(IsSynchReferenceDefault(plan(0)));
  EXPECT_EQ(plan(1).SynchedDiagram, 1);
  EXPECT_EQ(plan(1).SynchedIntersection, 1);
  EXPECT_EQ(plan(2).SynchedDiagram, 0);
  EXPECT_FALSE(Doc().DocumentSaved);
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(NetworkEditingTest, RemovingTheOnlyDiagramClearsTheDocumentUnlessRefused) {
  setPlans(3);
  AddDiagram({1, 2});
  Doc().NetworkStatic.CurrentTimingPlan = 2;
  // Set to false so that the check for true at the end proves the clearing set the flag.
  Doc().DocumentSaved = false;
  // The main window's answer to the confirmation.
  struct Answering : INetworkEditingHost {
    bool ConfirmRemoveOnlyDiagram() override { return answer; }
    bool answer = false;
  } host;
  ScopedNetworkEditingHost installed(&host);
  bool& answer = host.answer;
  int undoCleared = 0;
  undoEdits.ClearUndoList = [&] { ++undoCleared; };

  // The host answers no at first, so the diagram and all three plans must remain.
  EXPECT_FALSE(RemoveArterialFrameLink(Diagrams().At(0), true));
  EXPECT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(Doc().timingPlanCount(), 3);

  answer = true;
  EXPECT_TRUE(RemoveArterialFrameLink(Diagrams().At(0), true));
  EXPECT_TRUE(Diagrams().IsEmpty());
  EXPECT_EQ(Doc().timingPlanCount(), 1);
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 0);
  EXPECT_TRUE(Doc().DocumentSaved);
  // One call in total: the refused attempt left the undo list alone, and the accepted one emptied
  // it.
  EXPECT_EQ(undoCleared, 1);
}

// Clearing the document says of each diagram that it goes, and closes its
// plots, while it still stands in the list: the windows made for it let go
// of it before it is freed and before the trip logs are said to go.
TEST_F(NetworkEditingTest, ClearingTheDocumentLetsTheWindowsOfEachDiagramGoFirst) {
  setPlans(2);
  AddDiagram({1, 2});
  AddDiagram({3});
  AddDiagram({4, 5});
  struct PlotWindows : IPlotWindowServices {
    std::vector<std::string>* order = nullptr;
    void CloseIfUsingDiagram(TDiagramRoute* route) override {
      // The index is read while the call runs. It would not match the expected 2, 1, 0 if the
      // diagram had already left the list.
      order->push_back("plots of " + std::to_string(Diagrams().IndexOf(route)));
    }
  } plots;
  std::vector<std::string> order;
  plots.order = &order;
  SetPlotWindowServices(&plots);
  EditingTestPart tripLogs;
  tripLogs.Order = &order;
  ScopedDocumentPart registered(tripLogs);
  QObject window;
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, &window,
                   [&](TDiagramRoute* r, DiagramChange what) {
                     if (what != DiagramChange::Removed) return;
                     order.push_back(r ? "removed " + std::to_string(Diagrams().IndexOf(r)) : "removed all");
                   });

  ClearOnlyDiagram();
  // The services are a local object, so the global pointer must be taken back before the test
  // returns. Keep fatal assertions out of the lines above, since an early return would skip this.
  SetPlotWindowServices(nullptr);

  EXPECT_TRUE(Diagrams().IsEmpty());
  // Diagrams go from last to first, each with its plots closed before its removal is announced.
  // The announcement with a null route follows once they are gone, and the document parts are
  // cleared last.
  const std::vector<std::string> expected = {"plots of 2", "removed 2", "plots of 1",  "removed 1",
                                             "plots of 0", "removed 0", "removed all", "trip logs"};
  EXPECT_EQ(order, expected);
}

// What the lists and the commands of the main window hear: a removed
// intersection (the outline drops its own row) after the removal, a cleared
// document after its diagrams went.
TEST_F(NetworkEditingTest, RemovingAndClearingAreNoticed) {
  AddDiagram({1200, 400, 600});
  std::vector<std::string> heard;
  QObject window;
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::IntersectionChanged, &window,
                   [&](TDiagramRoute* r, int node, IntersectionChange what) {
                     int count = 0;
                     // Counting at the moment of the notice shows its timing: 2 of the original 3
                     // means the removal was already done. The route is tested for null before the
                     // chain is read.
                     for (IntersectionLink* n = r ? r->FirstIntersect[0] : nullptr; n; n = n->NextIntersect[0]) ++count;
                     heard.push_back((what == IntersectionChange::ListedByOutline ? "outline " : "listed ") +
                                     std::to_string(Diagrams().IndexOf(r)) + " " + std::to_string(node) + " of " +
                                     std::to_string(count));
                   });
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &window, [&](DocumentChange what) {
    if (what == DocumentChange::Closed) heard.push_back("closed with " + std::to_string(Diagrams().Count()));
  });

  ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(0), Node(1, 2), false));
  ClearOnlyDiagram();

  // The list is compared whole, so an additional intersection or close notice, for instance during
  // the clearing, would fail the test. The removal passes -1 in place of a position.
  EXPECT_EQ(heard, (std::vector<std::string>{"outline 0 -1 of 2", "closed with 0"}));
}

TEST_F(NetworkEditingTest, AddingADiagramWithIntersectionsStartsTheEndBands) {
  setPlans(2);
  AddDiagram({1});
  std::vector<int> pushed;
  bool savedAtPush = false;
  // Three intersections eastward are asked for; the windows made are listed.
  struct ThreeEastward : INetworkEditingHost {
    bool AskNumberOfIntersections(int& n, ArtOrientationIndex& o) override {
      // Returning false stands for a cancelled dialog and leaves the count and orientation
      // untouched.
      if (!accept) return false;
      n = 3;
      o = East;
      return true;
    }
    bool accept = true;
    void CreateDiagramWindow(TDiagramRoute&, int i, bool visible) override { windows.push_back({i, visible}); }
    std::vector<std::pair<int, bool>> windows;
  } host;
  ScopedNetworkEditingHost installed(&host);
  const std::vector<std::pair<int, bool>>& windows = host.windows;
  undoEdits.PushAddDiagram = [&](int i) {
    pushed.push_back(i);
    savedAtPush = Doc().DocumentSaved;
  };

  TDiagramRoute* route = AddArterialFrameLink(true, true, false);

  ASSERT_NE(route, nullptr);
  ASSERT_EQ(Diagrams().IndexOf(route), 1);
  EXPECT_EQ(pushed, std::vector<int>{1});
  // The window is requested once, for the new diagram's index and not visible.
  EXPECT_EQ(windows, (std::vector<std::pair<int, bool>>{{1, false}}));
  EXPECT_TRUE(savedAtPush);
  EXPECT_FALSE(Doc().DocumentSaved);
  // The caption counts from 1, so the diagram at index 1 is number 2.
  EXPECT_EQ(route->GetCaption(), "Arterial/Diagram Window #2");
  EXPECT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, East);
  ASSERT_EQ(NumberOfIntersects(route->FirstIntersect[0]), 3);
  for (int p = 0; p < 2; ++p) {
    const auto& first = route->FirstIntersect[0]->IntersectionParameters->TimingPlan[size_t(p)];
    const auto& last = route->FirstIntersect[1]->IntersectionParameters->TimingPlan[size_t(p)];
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      // Bands enter at the ends: right-bound at the first intersection, left-bound at the last. At
      // both, the design speed starts and the remaining speeds stop, in each of the two plans.
      const BandActionIndex expected = c == scDesignSpeed ? BAStart : BAStop;
      EXPECT_EQ(first.BandParameter[c][DIRight][BSThrough].Action, expected);
      EXPECT_EQ(last.BandParameter[c][DILeft][BSThrough].Action, expected);
    }
  }
  EXPECT_TRUE(RingsAreSound());

  // Cancelled (or no dialog at all): nothing is added.
  host.accept = false;
  EXPECT_EQ(AddArterialFrameLink(true, true, false), nullptr);
  SetNetworkEditingHost(nullptr);
  // Without a host there is nobody to ask, which counts as a cancellation. The diagram count and
  // the single push confirm that neither attempt left a trace.
  EXPECT_EQ(AddArterialFrameLink(true, true, false), nullptr);
  EXPECT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(pushed.size(), 1u);
}

}  // namespace
