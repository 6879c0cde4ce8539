// Linking instances of one intersection: the ring splice, the interactive
// command's refusals and which side's timings win, sliding connected
// arteries, linking by shared ID number and the warnings about instances with
// the same ID number.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ArteryFixture.h"
#include "LinkTensionAnswer.h"
#include "RecordedModelEdits.h"
#include "RingChecker.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"

using ringtest::Node;
using ringtest::Record;
using ringtest::RingsAreSound;

namespace {

using Pair = std::pair<int, int>;

class LinkIntersectionsTest : public ::testing::Test {
 public:
  // The model's undo records, answered per test.
  RecordedModelEdits undoEdits;

 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }

  static void resetAll() {
    SetLinkIntersectionHost(nullptr);
    SetNetworkEditingHost(nullptr);
    SetNetworkRepairHost(nullptr);
    SetGeographicPositions(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
    ClearGlobalErrors();
    DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 100;
  }

  static TDiagramRoute* artery(ArtOrientationIndex o, int count, float x0 = 0, float y0 = 0) {
    return arterytest::Artery(o, count, x0, y0);
  }
  static TDiagramRoute* route(int m) { return arterytest::Route(m); }
  static TIntersectTimingPlanRecord& plan(IntersectionLink* n, int k = 0) { return arterytest::Plan(n, k); }
  static TIntersectionWideStaticRecord& wide(IntersectionLink* n) { return arterytest::Wide(n); }
  // Every stored record of the document, to show that a refusal changed nothing.
  static std::vector<Pair> allRecords() {
    std::vector<Pair> out;
    for (int m = 1; m <= Diagrams().Count(); ++m)
      for (int p = 1; Node(m, p); ++p)
        for (int k = 0; k < kLinkTensionCount; ++k) out.push_back(Record(m, p, LinkTensionIndex(k)));
    return out;
  }
  static LinkTensionAnswer& dialog() {
    static LinkTensionAnswer answer;
    return answer;
  }
  static void answerDialog(int kind, bool accept = true) {
    dialog().Kind = kind;
    dialog().Accept = accept;
    SetLinkIntersectionHost(&dialog());
  }
  arterytest::FixedPreferences prefs_;
  ScopedModelPreferences scopedPrefs_{&prefs_};
};

// ---------------------------------------------------------------------------
// The splice

TEST_F(LinkIntersectionsTest, SpliceJoinsTwoRingsIntoOne) {
  artery(East, 2);
  artery(North, 2);
  artery(North, 2, 1000);
  ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {2, 1}});
  ASSERT_TRUE(RingsAreSound());

  DoLinkIntersections(Node(3, 2), Node(1, 1), route(3), LTOffsetOnly, route(1));

  ASSERT_TRUE(RingsAreSound());
  EXPECT_EQ(Record(3, 2, LTOffsetOnly), Pair(1, 1));
  EXPECT_TRUE(IntersectsAreLinked(Node(3, 2), Node(2, 1), LTOffsetOnly));
  EXPECT_TRUE(IntersectsAreLinked(Node(1, 1), Node(2, 1), LTOffsetOnly));
  int external = 0;
  EXPECT_EQ(NumberOfLinkedIntersects(route(1), Node(1, 1), LTOffsetOnly, external), 2);
  // Kinds not named stay unlinked.
  EXPECT_EQ(Record(3, 2, LTEverything), Pair(3, 2));
}

TEST_F(LinkIntersectionsTest, EverythingLinkTakesThePositionAndMissingMeasurements) {
  artery(East, 2);
  artery(North, 2, 500, -700);
  IntersectionLink* a = Node(1, 2);
  IntersectionLink* b = Node(2, 2);
  TGPSPositionMeasurement shared, own, other;
  shared.Latitude = 0.7;
  own.Latitude = 0.8;
  other.Latitude = 0.9;
  a->IntersectionParameters->GPSPosition = {shared, own};
  b->IntersectionParameters->GPSPosition = {shared, other};
  b->XPos = 17;
  b->YPos = 23;

  DoLinkIntersections(a, b, route(1), LTEverything, route(2));

  EXPECT_TRUE(RingsAreSound());
  EXPECT_EQ(wide(a).XNtwrk, wide(b).XNtwrk);
  EXPECT_EQ(wide(a).YNtwrk, wide(b).YNtwrk);
  EXPECT_EQ(a->XPos, 17);
  EXPECT_EQ(a->YPos, 23);
  ASSERT_EQ(a->IntersectionParameters->GPSPosition.size(), 3u);
  EXPECT_EQ(a->IntersectionParameters->GPSPosition[2].Latitude, 0.9);
}

TEST_F(LinkIntersectionsTest, BandLinkMarksEveryBandButThePrimaryOneSubordinate) {
  artery(East, 2);
  artery(East, 2, 0, 300);
  artery(West, 2, 0, 600);
  DoLinkIntersections(Node(1, 1), Node(2, 1), route(1), LTBandPrimaryRight, route(2));
  DoLinkIntersections(Node(1, 1), Node(3, 2), route(1), LTBandPrimaryRight, route(3));

  ASSERT_TRUE(RingsAreSound());
  auto subordinate = [](IntersectionLink* n, DirectionIndex d) {
    return n->IntersectionParameters->Static.ApproachData[d].ApproachWide.SubordinatelyLinkedBand;
  };
  // Eastbound is DIRight on the East arteries and DILeft on the West one.
  EXPECT_EQ(subordinate(Node(1, 1), DIRight), 0);
  EXPECT_EQ(subordinate(Node(2, 1), DIRight), 1);
  EXPECT_EQ(subordinate(Node(3, 2), DILeft), 1);
  EXPECT_EQ(subordinate(Node(3, 2), DIRight), 0);
}

// ---------------------------------------------------------------------------
// The interactive command

TEST_F(LinkIntersectionsTest, RefusalsShowTheirMessageAndChangeNothing) {
  struct Case {
    const char* name;
    int kind;
    std::function<void()> prepare;
    std::function<IntersectionLink*()> from;
    std::function<IntersectionLink*()> to;
    std::function<TDiagramRoute*()> fromArtery;
    std::function<TDiagramRoute*()> toArtery;
    QString text;
    TMsgDlgType type;
  };
  static TDiagramRoute outside;  // a diagram that is not in the document
  auto n = [](int m, int p) { return [m, p] { return Node(m, p); }; };
  auto r = [](int m) { return [m] { return route(m); }; };
  const QString from = QStringLiteral("From"), to = QStringLiteral("To");
  const std::vector<Case> cases = {
      {"from artery missing", LTOffsetOnly, [] {}, n(1, 1), n(2, 1), [] { return &outside; }, r(2),
       QString::fromLatin1(kInvalidArteryMessage).arg(from), mtError},
      {"to artery missing", LTOffsetOnly, [] {}, n(1, 1), n(2, 1), r(1), [] { return nullptr; },
       QString::fromLatin1(kInvalidArteryMessage).arg(to), mtError},
      {"to artery empty", LTOffsetOnly, [] {}, n(1, 1), [] { return nullptr; }, r(1), r(3),
       QString::fromLatin1(kNoIntersectionsMessage).arg(to), mtError},
      {"from intersection on another artery", LTOffsetOnly, [] {}, n(2, 1), n(2, 2), r(1), r(2),
       QString::fromLatin1(kInvalidIntersectionMessage).arg(from), mtError},
      {"no direction of travel", LTTimings,
       [] { route(2)->ArterialParameters.ArterialWide.OrientationOfRight = OrRight; }, n(1, 1), n(2, 1), r(1), r(2),
       QString::fromLatin1(kNoDirectionOfTravelMessage).arg(to), mtError},
      {"already linked", LTOffsetOnly,
       [] {
         ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {2, 1}});
       },
       n(1, 1), n(2, 1), r(1), r(2), QString::fromLatin1(kAlreadyLinkedMessage), mtWarning},
      {"timings link present", LTOffsetOnly,
       [] {
         ringtest::LinkRing(LTTimings, {{1, 1}, {2, 1}});
       },
       n(1, 1), n(2, 1), r(1), r(2), QString::fromLatin1(kBreakLinkFirstMessage), mtWarning},
      {"same artery", LTEverything, [] {}, n(1, 1), n(1, 2), r(1), r(1), QString::fromLatin1(kSameArteryMessage),
       mtWarning},
      {"arteries already intersect", LTEverything,
       [] {
         ringtest::LinkRing(LTEverything, {{1, 2}, {2, 2}});
       },
       n(1, 1), n(2, 2), r(1), r(2), QString::fromLatin1(kAlreadyIntersectMessage), mtWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    artery(East, 2);
    artery(North, 2, 0, -500);
    Diagrams().Add(std::make_unique<TDiagramRoute>());  // diagram 3 has no intersections
    c.prepare();
    ASSERT_TRUE(RingsAreSound());
    const auto before = allRecords();
    answerDialog(c.kind);
    RecordingMessageSink sink;
    ScopedMessageSink scoped(&sink);

    LinkIntersections(c.from(), c.to(), c.toArtery(), c.fromArtery());

    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].text, c.text);
    EXPECT_EQ(sink.asked[0].type, c.type);
    EXPECT_EQ(sink.asked[0].helpContext, kLinkIntersectionsHelpContext);
    EXPECT_EQ(allRecords(), before);
    EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
    EXPECT_TRUE(RingsAreSound());
  }
}

TEST_F(LinkIntersectionsTest, LinkingTheSamePairTwiceSaysTheyAreAlreadyLinked) {
  artery(East, 2);
  artery(North, 2, 0, -500);
  answerDialog(LTOffsetOnly);
  int cleared = 0;
  undoEdits.ClearUndoList = [&] { ++cleared; };
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);

  LinkIntersections(Node(1, 1), Node(2, 1), route(2), route(1));
  ASSERT_TRUE(RingsAreSound());
  EXPECT_TRUE(IntersectsAreLinked(Node(1, 1), Node(2, 1), LTOffsetOnly));
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(cleared, 1);

  LinkIntersections(Node(1, 1), Node(2, 1), route(2), route(1));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(kAlreadyLinkedMessage));
  EXPECT_TRUE(RingsAreSound());
  EXPECT_TRUE(IntersectsAreLinked(Node(1, 1), Node(2, 1), LTOffsetOnly));
}

TEST_F(LinkIntersectionsTest, CancelledDialogChangesNothing) {
  artery(East, 2);
  artery(North, 2);
  const auto before = allRecords();
  answerDialog(LTEverything, false);
  LinkIntersections(Node(1, 1), Node(2, 1), route(2), route(1));
  EXPECT_EQ(allRecords(), before);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
}

TEST_F(LinkIntersectionsTest, TimingsLinkCopiesTheEditedTimingsOntoTheDefaultSideWhicheverIsFrom) {
  for (bool editedIsFrom : {false, true}) {
    SCOPED_TRACE(editedIsFrom);
    resetAll();
    artery(East, 2);
    artery(East, 2, 0, 400);
    IntersectionLink* edited = editedIsFrom ? Node(1, 2) : Node(2, 2);
    IntersectionLink* untouched = editedIsFrom ? Node(2, 2) : Node(1, 2);
    ASSERT_TRUE(IsDefaultTimings(route(1), Node(1, 2)));
    ASSERT_TRUE(IsDefaultTimings(route(2), Node(2, 2)));
    plan(edited).IntersectionWide.Offset = 37;
    plan(edited).ApproachData[DIRight].MovementData[Through].Split += 6;
    plan(edited).ApproachData[DIInto].MovementData[Through].Split -= 6;
    const float split = plan(edited).ApproachData[DIRight].MovementData[Through].Split;
    ASSERT_FALSE(IsDefaultTimings(editedIsFrom ? route(1) : route(2), edited));
    answerDialog(LTTimings);

    LinkIntersections(Node(1, 2), Node(2, 2), route(2), route(1));

    EXPECT_TRUE(RingsAreSound());
    EXPECT_TRUE(IntersectsAreLinked(Node(1, 2), Node(2, 2), LTTimings));
    EXPECT_FLOAT_EQ(plan(untouched).ApproachData[DIRight].MovementData[Through].Split, split);
    EXPECT_FLOAT_EQ(plan(edited).ApproachData[DIRight].MovementData[Through].Split, split);
    EXPECT_NEAR(plan(untouched).IntersectionWide.Offset, 37, 0.01);
  }
}

TEST_F(LinkIntersectionsTest, PerpendicularEverythingLinkOfTwoEditedSidesHalfSyncsAndRenormalises) {
  artery(East, 3);
  artery(North, 3, 1000, -1000);
  IntersectionLink* from = Node(1, 2);
  IntersectionLink* to = Node(2, 2);
  // Both edited (offsets), splits still adding up on both.
  plan(from).IntersectionWide.Offset = 20;
  plan(to).IntersectionWide.Offset = 60;
  QString message;
  ASSERT_TRUE(
      SplitsAddUpOK(route(1)->ArterialParameters, from->IntersectionParameters->Static, plan(from), 100, message));
  ASSERT_TRUE(SplitsAddUpOK(route(2)->ArterialParameters, to->IntersectionParameters->Static, plan(to), 100, message));
  // The artery approaches of each side differ from the other's cross approaches.
  plan(from).ApproachData[DIRight].MovementData[Through].Split += 4;
  plan(from).ApproachData[DILeft].MovementData[Through].Split += 4;
  plan(from).ApproachData[DIInto].MovementData[Through].Split -= 4;
  plan(from).ApproachData[DIOutof].MovementData[Through].Split -= 4;
  answerDialog(LTEverything);

  LinkIntersections(from, to, route(2), route(1));

  ASSERT_TRUE(RingsAreSound());
  EXPECT_TRUE(IntersectsAreLinked(from, to, LTEverything));
  // fromInt landed on toInt's position.
  EXPECT_EQ(wide(from).XNtwrk, wide(to).XNtwrk);
  EXPECT_EQ(wide(from).YNtwrk, wide(to).YNtwrk);
  for (auto [r, n] : {std::pair{route(1), from}, std::pair{route(2), to}}) {
    double arteryMajor = 0, arteryMinor = 0, crossMajor = 0, crossMinor = 0;
    GetMajorMinorSplits(r->ArterialParameters, n->IntersectionParameters->Static, plan(n), DIRight, arteryMajor,
                        arteryMinor);
    GetMajorMinorSplits(r->ArterialParameters, n->IntersectionParameters->Static, plan(n), DIInto, crossMajor,
                        crossMinor);
    EXPECT_NEAR(arteryMajor + crossMajor, 100.0, 1e-3);
  }
  // Eastbound on Lakeshore is DIRight; on the north artery it is DIOutof
  // (its cross street): both instances carry the same eastbound split.
  EXPECT_NEAR(plan(from).ApproachData[DIRight].MovementData[Through].Split,
              plan(to).ApproachData[LinkedArteryDirection(DIRight, North, East)].MovementData[Through].Split, 1e-3);
}

TEST_F(LinkIntersectionsTest, RenormalisingSplitsThatAddUpToNothingLeavesThemAlone) {
  artery(East, 1);
  TIntersectTimingPlanRecord& p = plan(Node(1, 1));
  for (auto& a : p.ApproachData)
    for (auto& m : a.MovementData) m.Split = 0;
  RenormalizeSplits(route(1)->ArterialParameters, Node(1, 1)->IntersectionParameters->Static, p);
  for (auto& a : p.ApproachData)
    for (auto& m : a.MovementData) EXPECT_EQ(m.Split, 0.0f);
}

TEST_F(LinkIntersectionsTest, DefaultTimingsWithinTheDisplayTolerances) {
  struct Case {
    const char* name;
    std::function<void(IntersectionLink*)> edit;
    bool isDefault;
  };
  const std::vector<Case> cases = {
      {"untouched", [](IntersectionLink*) {}, true},
      {"offset moved", [](IntersectionLink* n) { plan(n).IntersectionWide.Offset = 25; }, false},
      {"split below one display step",
       [](IntersectionLink* n) { plan(n).ApproachData[DIRight].MovementData[Through].Split += 0.4f; }, true},
      {"split beyond one display step",
       [](IntersectionLink* n) { plan(n).ApproachData[DIRight].MovementData[Through].Split += 2; }, false},
      {"yellow by 0.05 s",
       [](IntersectionLink* n) {
         n->IntersectionParameters->Static.ApproachData[DIInto].MovementData[Through].YellowTime += 0.05f;
       },
       true},
      {"yellow by 0.5 s",
       [](IntersectionLink* n) {
         n->IntersectionParameters->Static.ApproachData[DIInto].MovementData[Through].YellowTime += 0.5f;
       },
       false},
      {"right turn on red",
       [](IntersectionLink* n) {
         auto& w = n->IntersectionParameters->Static.ApproachData[DILeft].ApproachWide;
         w.RightTurnOnRed = !w.RightTurnOnRed;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    Preferences().UnitsOfMeasure.SplitDecimalPlaces = 0;
    artery(East, 2);
    c.edit(Node(1, 2));
    EXPECT_EQ(IsDefaultTimings(route(1), Node(1, 2)), c.isDefault);
  }
}

// ---------------------------------------------------------------------------
// Sliding

TEST_F(LinkIntersectionsTest, SlideLandsFromOnToAndMovesTheWholeConnectedGroup) {
  artery(East, 3);               // diagram 1 at y = 0
  artery(North, 2, 5000, 3000);  // diagram 2, the group to move ...
  artery(East, 2, 5000, 4000);   // ... with diagram 3 linked to it
  ringtest::LinkRing(LTEverything, {{2, 2}, {3, 1}});
  IntersectionLink* fromInt = Node(2, 1);
  IntersectionLink* toInt = Node(1, 2);
  const float dx = wide(toInt).XNtwrk - wide(fromInt).XNtwrk;
  const float dy = wide(toInt).YNtwrk - wide(fromInt).YNtwrk;
  const float x32 = wide(Node(3, 2)).XNtwrk, y32 = wide(Node(3, 2)).YNtwrk;
  const float x11 = wide(Node(1, 1)).XNtwrk;

  SlideConnectedArtFrames(fromInt, toInt, route(2), route(1));

  EXPECT_EQ(wide(fromInt).XNtwrk, wide(toInt).XNtwrk);
  EXPECT_EQ(wide(fromInt).YNtwrk, wide(toInt).YNtwrk);
  EXPECT_EQ(wide(Node(3, 2)).XNtwrk, x32 + dx);
  EXPECT_EQ(wide(Node(3, 2)).YNtwrk, y32 + dy);
  EXPECT_EQ(wide(Node(3, 1)).XNtwrk, wide(Node(2, 2)).XNtwrk);
  EXPECT_EQ(wide(Node(1, 1)).XNtwrk, x11);  // the target's artery stays
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(LinkIntersectionsTest, SlideOfALongChainNeedsNoDeepRecursion) {
  artery(East, 1);
  artery(North, 20000, 9000, 9000);
  SlideConnectedArtFrames(Node(2, 1), Node(1, 1), route(2), route(1));
  EXPECT_EQ(wide(Node(2, 1)).XNtwrk, wide(Node(1, 1)).XNtwrk);
  EXPECT_EQ(wide(Node(2, 20000)).XNtwrk, wide(Node(1, 1)).XNtwrk);
}

// ---------------------------------------------------------------------------
// Shared ID numbers

TEST_F(LinkIntersectionsTest, LinkingByCommonIDOnTheSampleCrossingArteries) {
  for (bool markLakeshore : {false, true}) {
    SCOPED_TRACE(markLakeshore);
    samplenet::BuildSampleNetwork();
    // The shared signal (ID 103) as two unlinked instances.
    IntersectionLink* lake = Node(1, 3);
    IntersectionLink* main = Node(2, 2);
    for (int k = 0; k < kLinkTensionCount; ++k) {
      lake->Link(k) = MakeLinkRecord(1, 3);
      main->Link(k) = MakeLinkRecord(2, 2);
    }
    DocumentContext::instance().IntersectionLinksChanged = true;
    ASSERT_TRUE(RingsAreSound());
    for (int m = 1; m <= 2; ++m)
      for (IntersectionLink* n = route(m)->FirstIntersect[0]; n; n = n->NextIntersect[0]) n->LinkFlags = 0;
    // A distinct cycle setting tells which side served as the reference.
    plan(lake).IntersectionWide.AdjustedCycle = AdjustCycLenIndex(0);
    plan(main).IntersectionWide.AdjustedCycle = AdjustCycLenIndex(2);
    plan(main).IntersectionWide.OffsetForSideStreet = 0;
    plan(lake).IntersectionWide.OffsetForSideStreet = 0;
    if (markLakeshore) lake->LinkFlags = 1;
    IntersectionLink* reference = markLakeshore ? main : lake;
    IntersectionLink* other = markLakeshore ? lake : main;
    const AdjustCycLenIndex expected = plan(reference).IntersectionWide.AdjustedCycle;

    LinkIntersectionsWithCommonID();

    ASSERT_TRUE(RingsAreSound());
    EXPECT_TRUE(IntersectsAreLinked(lake, main, LTEverything));
    EXPECT_EQ(plan(other).IntersectionWide.AdjustedCycle, expected);
    EXPECT_EQ(plan(reference).IntersectionWide.AdjustedCycle, expected);
    // No other pair was linked.
    EXPECT_EQ(Record(1, 1, LTEverything), Pair(1, 1));
    EXPECT_EQ(Record(2, 1, LTEverything), Pair(2, 1));
    EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  }
}

TEST_F(LinkIntersectionsTest, CommonIDInvertsTheSideStreetChoiceAcrossPerpendicularArteries) {
  artery(East, 2);
  artery(North, 2, 0, -1000);
  Node(2, 1)->LinkFlags = 1;  // not the reference
  wide(Node(1, 2)).IDNumber = 7;
  wide(Node(2, 1)).IDNumber = 7;
  plan(Node(1, 2)).IntersectionWide.OffsetForSideStreet = 0;
  plan(Node(1, 2)).IntersectionWide.OffsetReference = OffsetReferenceIndex(3);
  plan(Node(2, 1)).IntersectionWide.OffsetForSideStreet = 0;
  LinkIntersectionsWithCommonID();
  ASSERT_TRUE(RingsAreSound());
  EXPECT_TRUE(IntersectsAreLinked(Node(1, 2), Node(2, 1), LTEverything));
  // Synchronising across perpendicular arteries keeps the side-street choice.
  EXPECT_EQ(plan(Node(2, 1)).IntersectionWide.OffsetForSideStreet, 1);
  EXPECT_EQ(plan(Node(2, 1)).IntersectionWide.OffsetReference, OffsetReferenceIndex(3));
}

TEST_F(LinkIntersectionsTest, CommonIDWithThreeInstancesTwoAlreadyLinkedKeepsOneRing) {
  artery(East, 2);
  artery(North, 2, 0, -1000);
  artery(North, 2, 1000, -1000);
  for (auto [m, p] : {Pair{1, 2}, Pair{2, 1}, Pair{3, 1}}) wide(Node(m, p)).IDNumber = 9;
  ringtest::LinkRing(LTEverything, {{2, 1}, {3, 1}});
  LinkIntersectionsWithCommonID();
  ASSERT_TRUE(RingsAreSound());
  int external = 0;
  EXPECT_EQ(NumberOfLinkedIntersects(route(1), Node(1, 2), LTEverything, external), 2);
}

TEST_F(LinkIntersectionsTest, UnlinkedInstancesWithCommonIDAreAskedAboutOnce) {
  artery(East, 2);
  artery(North, 2, 0, -1000);
  artery(North, 2, 1000, -1000);
  for (auto [m, p] : {Pair{1, 2}, Pair{2, 1}, Pair{3, 2}}) wide(Node(m, p)).IDNumber = 7;
  route(1)->SetCaption(QStringLiteral("A"));
  route(2)->SetCaption(QStringLiteral("B"));
  route(3)->SetCaption(QStringLiteral("C"));
  struct Case {
    int answer;
    bool result;
  };
  for (Case c : {Case{mrYes, true}, Case{mrNo, false}}) {
    RecordingMessageSink sink;
    sink.answers = {c.answer, c.answer, c.answer};
    ScopedMessageSink scoped(&sink);
    EXPECT_EQ(WarnUnlinkedIntersectionsWithCommonID(), c.result);
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].helpContext, kCommonIDHelpContext);
    EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(kUnlinkedCommonIDQuestion)
                                      .arg(QStringLiteral("\tI1.2 (#7) of A\r\n\tI2.1 (#7) of B\r\n"
                                                          "\tI3.2 (#7) of C\r\n")));
  }
  ringtest::LinkRing(LTTimings, {{1, 2}, {2, 1}, {3, 2}});
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  EXPECT_TRUE(WarnUnlinkedIntersectionsWithCommonID());
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(LinkIntersectionsTest, FarApartInstancesWithCommonID) {
  // The test's averaging puts a node at (Latitude) feet along x.
  struct Case {
    double feet;
    QString lines;
  };
  struct AlongX : IGeographicPositions {
    std::optional<bool> GetGPSCartesianCoordinates(const TDiagramRoute&, IntersectionLink& node) override {
      const auto& g = node.IntersectionParameters->GPSPosition;
      if (g.empty()) return false;
      node.CartesianCoordinates[0] = g[0].Latitude * 0.3048;
      node.CartesianCoordinates[1] = node.CartesianCoordinates[2] = 0;
      return true;
    }
  } alongX;
  const std::vector<Case> cases = {
      {250, QString()},
      {301, QStringLiteral("\tI1.2 (#7) of A\r\n\tI2.1 (#7) of B (301 ft)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feet);
    resetAll();
    SetGeographicPositions(&alongX);
    artery(East, 2);
    artery(North, 2, 0, -1000);
    route(1)->SetCaption(QStringLiteral("A"));
    route(2)->SetCaption(QStringLiteral("B"));
    wide(Node(1, 2)).IDNumber = 7;
    wide(Node(2, 1)).IDNumber = 7;
    TGPSPositionMeasurement a, b;
    a.Latitude = 1000;
    b.Latitude = 1000 + c.feet;
    Node(1, 2)->IntersectionParameters->GPSPosition = {a};
    Node(2, 1)->IntersectionParameters->GPSPosition = {b};

    QString text;
    GetWarningGeoseparatedIntersectionsWithCommonID(nullptr, text);
    EXPECT_EQ(text, c.lines);
    GetWarningGeoseparatedIntersectionsWithCommonID(Node(2, 1), text);
    EXPECT_EQ(text,
              c.lines.isEmpty() ? QString() : QString::fromLatin1(kFarApartCommonIDMessage).arg(c.lines + "\r\n"));
    // Another ID's intersection given: this pair is not examined.
    GetWarningGeoseparatedIntersectionsWithCommonID(Node(1, 1), text);
    EXPECT_TRUE(text.isEmpty());

    ClearGlobalErrors();
    CheckDuplicateIntersectIDs();
    if (c.lines.isEmpty()) {
      EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());
    } else {
      EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("I2.1 (#7) of B (301 ft)")));
      EXPECT_EQ(GetGlobalErrorCode(), kDuplicateIntersectIDsCode);
      EXPECT_EQ(GetGlobalErrorLocation(), QString::fromLatin1(kDuplicateIntersectIDsLocation));
    }
    // The preference that turns the check off.
    Preferences().DesktopParams.setShowWarning(SWSameIDFarApart, false);
    GetWarningGeoseparatedIntersectionsWithCommonID(nullptr, text);
    EXPECT_TRUE(text.isEmpty());
  }
}

// ---------------------------------------------------------------------------
// Band links

TEST_F(LinkIntersectionsTest, CanLinkBandsRefusals) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int fromM, fromP, toM, toP;
    LinkTensionIndex kind;
    bool can;
  };
  const std::vector<Case> cases = {
      {"parallel arteries", [] {}, 1, 2, 2, 1, LTBandPrimaryRight, true},
      {"opposite arteries", [] { route(2)->ArterialParameters.ArterialWide.OrientationOfRight = West; }, 1, 2, 2, 1,
       LTBandPrimaryLeft, true},
      {"same artery", [] {}, 1, 1, 1, 2, LTBandPrimaryRight, false},
      {"same intersection", [] {}, 1, 1, 1, 1, LTBandPrimaryRight, false},
      {"perpendicular", [] { route(2)->ArterialParameters.ArterialWide.OrientationOfRight = North; }, 1, 2, 2, 1,
       LTBandPrimaryRight, false},
      {"no compass orientation", [] { route(2)->ArterialParameters.ArterialWide.OrientationOfRight = OrRight; }, 1, 2,
       2, 1, LTBandPrimaryRight, false},
      {"already band-linked",
       [] {
         ringtest::LinkRing(LTBandPrimaryRight, {{1, 2}, {2, 1}});
       },
       1, 2, 2, 1, LTBandPrimaryRight, false},
      {"not a band kind", [] {}, 1, 2, 2, 1, LTOffsetOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    artery(East, 2);
    artery(East, 2, 0, 500);
    c.prepare();
    EXPECT_EQ(CanLinkBands(Node(c.fromM, c.fromP), Node(c.toM, c.toP), route(c.fromM), c.kind, route(c.toM)), c.can);
  }
}

}  // namespace
