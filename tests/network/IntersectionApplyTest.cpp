// Applying the intersection editor's values: what counts as changed, the undo
// operations asked for, and the offers to carry changes downstream.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "appbase/ChangeNotifier.h"
#include "model/VoVars.h"
#include "network/IntersectionApply.h"

using namespace editortest;

namespace {

// Each test follows the same path: Edit loads one intersection into the fixture's model, the test
// alters model.Values, and apply writes the model to the document. The checks then read the
// document, the questions caught in rec and the steps seen by undo. SetUp loads the sample once,
// so a test that runs several cases reloads it itself wherever one case would leave changes behind
// for the next.
class IntersectionApplyTest : public EditorTest {
 public:
  // Returns a reference, so the same call seeds an ID and reads it back. The diagram index is
  // 0-based but p is 1-based. Fetch it again after LoadSample, which resets the diagrams.
  int32_t& id(int p) { return IntersectPointer(0, p)->IntersectionParameters->Static.IntersectionWide.IDNumber; }
  TIntersectionChanges apply() {
    double delta = 0;
    return ApplyChanges(model, delta);
  }
  // Records nothing until a test calls Install, and Clears gives 0 without it, so a check that the
  // list was not cleared means something only after Install.
  UndoRecorder undo;
};

}  // namespace

TEST_F(IntersectionApplyTest, NothingChangedStillRecordsOneUndoAndMarksTheDocument) {
  undo.Install();
  Edit(1, 2);
  // Set to true first, so that the false expected below can only come from the apply.
  DocumentContext::instance().DocumentSaved = true;
  // Taken after Edit, so the comparison at the end covers the apply alone and not the loading of
  // the model.
  const QByteArray before = DocumentBytes();
  apply();
  EXPECT_EQ(undo.Edits, 1);
  EXPECT_TRUE(undo.Downstream.empty());
  EXPECT_EQ(undo.Clears(), 0);
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(DocumentBytes(), before);
}

// The apply adds its step to the document's list itself: with nothing of
// the program installed the list keeps its older steps and one Undo gives the
// document back.
TEST_F(IntersectionApplyTest, TheApplyAddsItsStepToTheDocumentsListAndKeepsTheOlderOnes) {
  UndoListWatch undoWatch;
  const int before = DocumentUndoList().Count();
  const QByteArray start = DocumentBytes();
  // Edit returns the fixture's own model, the one apply passes on, so changing it through the
  // returned reference is enough.
  Edit(1, 2).Values.AdjustedCycle = Half;
  const TIntersectionChanges c = apply();
  EXPECT_TRUE(c.Cycle);
  EXPECT_EQ(CurrentPlanOf(*IntersectPointer(0, 2)).IntersectionWide.AdjustedCycle, Half);
  EXPECT_EQ(undoWatch.Clears(), 0);
  // Stops the test here on a wrong count, because the undo below must take back this step and not
  // an older one.
  ASSERT_EQ(DocumentUndoList().Count(), before + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Intersection Change"));
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(DocumentBytes(), start);
}

// An apply says that the edited diagram's bands changed (the windows of the
// diagrams linked to it draw theirs again); it names no other diagram.
TEST_F(IntersectionApplyTest, AnApplyNoticesTheBandsOfTheEditedDiagram) {
  std::vector<TDiagramRoute*> bands;
  // Declared after bands and so destroyed before it, which ends the connection while the vector
  // still exists. The document reset in TearDown can then no longer reach the lambda.
  QObject context;
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, &context,
                   [&](TDiagramRoute* route, DiagramChange what) {
                     if (what == DiagramChange::Bands) bands.push_back(route);
                   });
  Edit(2, 1).Values.AdjustedCycle = Half;
  apply();
  // Comparing the whole list also fails on a second notice for the same diagram. Edit counts
  // diagrams from 1 and At from 0, so diagram 2 is At(1).
  EXPECT_EQ(bands, std::vector<TDiagramRoute*>{Diagrams().At(1)});
}

TEST_F(IntersectionApplyTest, IDNumbersDownstream) {
  struct Case {
    const char* what;
    std::vector<int32_t> before;  // IDs of the five intersections
    int edited;                   // 1-based
    int32_t newID;
    int step;  // the dialog's answer; 0 = No
    std::vector<int32_t> after;
    int warnings;
    bool offered;
  };
  // In the first case intersection 3 gets 110, intersection 4 keeps 555 but still uses up 120, and
  // intersection 5 gets 130. In the second, counting down from 2 gives 1 and then would give 0, so
  // intersections 3 to 5 stay at 0 with one warning. In the last, the neighbour's 103 is enough to
  // suppress the offer, although 4 and 5 are still 0.
  const Case cases[] = {
      {"increasing by 10 skips set IDs", {101, 102, 0, 555, 0}, 2, 100, 10, {101, 100, 110, 555, 130}, 0, true},
      {"decreasing from 2 stops at 1", {0, 0, 0, 0, 0}, 1, 2, -1, {2, 1, 0, 0, 0}, 1, true},
      {"declined", {101, 102, 0, 0, 0}, 2, 50, 0, {101, 50, 0, 0, 0}, 0, true},
      {"the next one has an ID", {101, 102, 103, 0, 0}, 2, 50, 10, {101, 50, 103, 0, 0}, 0, false},
  };
  // The dialog answers with the case's step and notes what it offered.
  struct Numbering : IIntersectionEditHost {
    bool AskIDIncrement(const QString& text, int& signedStep) override {
      offered = true;
      offeredText = text;
      signedStep = step;
      return step != 0;
    }
    int step = 0;
    bool offered = false;
    QString offeredText;
  } host;
  SetIntersectionEditHost(&host);
  // References, so the checks in the loop see what the host noted during the latest apply.
  const bool& offered = host.offered;
  const QString& offeredText = host.offeredText;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(LoadSample());
    // The IDs must be in the document before Edit, which loads the model from it; only then is
    // newID the single difference.
    for (int p = 1; p <= 5; ++p) id(p) = c.before[size_t(p - 1)];
    host.offeredText.clear();
    host.offered = false;
    host.step = c.step;
    rec.asked.clear();
    Edit(1, c.edited).Values.IDNumber = c.newID;
    apply();
    EXPECT_EQ(offered, c.offered);
    if (c.offered) {
      EXPECT_TRUE(offeredText.startsWith(QStringLiteral("You have changed the ID number to %1.\r\n").arg(c.newID)));
    }
    std::vector<int32_t> after;
    for (int p = 1; p <= 5; ++p) after.push_back(id(p));
    EXPECT_EQ(after, c.after);
    // The offer goes through the host, so only the warning about IDs left at 0 is counted here.
    EXPECT_EQ(int(rec.asked.size()), c.warnings);
    if (c.warnings) {
      EXPECT_EQ(rec.asked[0].text, QStringLiteral("The ID number for Lakeshore Blvd & Main Street and downstream "
                                                  "intersections is being left at 0 because decrementing them would "
                                                  "otherwise result in negative ID numbers."));
    }
  }
}

TEST_F(IntersectionApplyTest, ThroughBandActionAtTheFirstIntersectionCountsOnlyToOrFromStop) {
  struct Case {
    int position;
    BandActionIndex from, to;
    bool changed;
  };
  // At intersection 1 a switch between BAStart and BAContinue is no change, while one with BAStop
  // on either side is. At intersection 2 the same BAStart to BAContinue counts, and only equal
  // values do not.
  const Case cases[] = {
      {1, BAStart, BAContinue, false}, {1, BAContinue, BAStart, false}, {1, BAStart, BAStop, true},
      {1, BAStop, BAStart, true},      {2, BAStart, BAContinue, true},  {2, BAContinue, BAContinue, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << ": " << int(c.from) << " -> " << int(c.to));
    // The old action goes into the document and the new one into the model, since the changes are
    // found by comparing the two. Nothing is applied, so the cases need no reload.
    CurrentPlanOf(*IntersectPointer(0, c.position)).BandParameter[scDesignSpeed][DIRight][BSThrough].Action = c.from;
    TIntersectionEditModel& m = Edit(1, c.position);
    m.Values.BandParameterValues[scDesignSpeed][DIRight][BSThrough].Action = c.to;
    // The result is indexed by direction and then speed, the reverse of the band parameters above.
    EXPECT_EQ(ComputeIntersectionChanges(m).BandAction[DIRight][scDesignSpeed], c.changed);
  }
}

TEST_F(IntersectionApplyTest, SpeedChangesAbove0point1MphOfferTheDownstreamCopy) {
  undo.Install();
  struct Case {
    float change;
    std::deque<int> answers;
    int questions;
    bool copied;
  };
  // A change of 0.1 asks nothing, 0.2 asks and is declined, and 5 asks and is accepted, so only
  // the last one reaches the intersections downstream.
  const Case cases[] = {{0.1f, {}, 0, false}, {0.2f, {mrNo}, 1, false}, {5.0f, {mrYes}, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_TRUE(LoadSample());
    undo.Downstream.clear();
    rec.asked.clear();
    rec.answers = c.answers;
    TIntersectionEditModel& m = Edit(1, 2);
    const float was = m.Values.SpeedValues[scDesignSpeed][DIRight];
    // Kept in one float so that the exact comparison with the copied speeds further down holds.
    const float now = was + c.change;
    m.Values.SpeedValues[scDesignSpeed][DIRight] = now;
    apply();
    ASSERT_EQ(int(rec.asked.size()), c.questions);
    if (c.questions) {
      EXPECT_EQ(rec.asked[0].text,
                QStringLiteral("You have changed the Eastbound downstream Design Speed to %1 mph.\r\nWould you like to "
                               "set all Design Speeds further downstream to this new Design Speed?")
                    .arg(double(now), 0, 'f', 1));
    }
    EXPECT_EQ(undo.Downstream == std::vector<TDownstreamUndoKind>{TDownstreamUndoKind::Speed}, c.copied);
    // Eastbound runs towards the higher numbers, so downstream of intersection 2 are 3 to 5.
    for (int p = 3; p <= 5; ++p) {
      const float speed = CurrentPlanOf(*IntersectPointer(0, p)).ApproachData[DIRight].ApproachWide.BandSpeed[0];
      EXPECT_EQ(speed == now, c.copied) << p;
    }
    // Upstream stays.
    EXPECT_NE(CurrentPlanOf(*IntersectPointer(0, 1)).ApproachData[DIRight].ApproachWide.BandSpeed[0], now);
  }
}

TEST_F(IntersectionApplyTest, LanesDownstreamSetTheDownstreamSaturationFromTheIdealFlow) {
  undo.Install();
  rec.answers = {mrYes};
  Edit(1, 3).Values.NumOfLanes[DILeft][Thru] = 3;
  apply();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text,
            QStringLiteral("You have changed the number of Westbound through lanes to 3.\r\nWould "
                           "you like to set all through lanes further downstream to the new number?"));
  EXPECT_EQ(undo.Downstream, std::vector<TDownstreamUndoKind>{TDownstreamUndoKind::Lanes});
  for (int p = 1; p <= 2; ++p) {  // westbound runs towards the first intersection
    const TApproachStaticRecord& a = IntersectPointer(0, p)->IntersectionParameters->Static.ApproachData[DILeft];
    EXPECT_EQ(a.LaneGroupData[Thru].NumOfLanes, 3);
    // The product uses each intersection's own ideal flow, not that of the edited one: with 1900
    // there, 3 lanes would give 5700.
    EXPECT_EQ(a.ApproachWide.DownStreamCapacity, 3 * a.LaneGroupData[Thru].IdealSaturationFlow);
  }
  // Intersection 4 lies upstream for westbound traffic and must keep its lanes. The check relies
  // on the sample not having 3 there already.
  EXPECT_NE(IntersectPointer(0, 4)->IntersectionParameters->Static.ApproachData[DILeft].LaneGroupData[Thru].NumOfLanes,
            3);
}

TEST_F(IntersectionApplyTest, ForwardDirectionQuestions) {
  struct Case {
    const char* what;
    ArtOrientationIndex artery;
    int item;  // chosen orientation item
    std::deque<int> answers;
    std::vector<QString> asked;  // how each question ends
    ArtOrientationIndex arteryAfter;
    ArtOrientationIndex downstreamAfter;
    ArtOrientationIndex localAfter;
  };
  const QString arterial = QStringLiteral("to set arterial forward direction, which is not yet specified, to match?");
  const QString downstream = QStringLiteral("at all intersections further downstream to match?");
  const QString mistake = QStringLiteral("would you like to change the forward direction to East instead?");
  // Accepting the arterial question turns the artery North and ends the questions; declining it
  // brings the downstream one, whose yes turns intersections 3 to 5. An artery that already has a
  // compass direction skips the first question. In the last case, yes to the doubt leaves the
  // edited intersection at OrRight.
  const Case cases[] = {
      {"arterial question accepted", OrRight, 1, {mrYes}, {arterial}, North, OrRight, North},
      {"declined leads to the downstream one",
       OrRight,
       1,
       {mrNo, mrYes},
       {arterial, downstream},
       OrRight,
       North,
       North},
      {"a compass artery asks downstream only", East, 1, {mrNo}, {downstream}, East, OrRight, North},
      {"the opposite of the artery is doubted", East, 4, {mrYes}, {mistake}, East, OrRight, OrRight},
  };
  undo.Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(LoadSample());
    Diagrams().At(0)->ArterialParameters.ArterialWide.OrientationOfRight = c.artery;
    rec.asked.clear();
    undo.Downstream.clear();
    rec.answers = c.answers;
    Edit(1, 2).Values.OrientationItem = c.item;
    apply();
    // The loop below indexes rec.asked by the expected count, so a shortfall has to stop the test
    // here.
    ASSERT_EQ(rec.asked.size(), c.asked.size());
    for (size_t i = 0; i < c.asked.size(); ++i) EXPECT_TRUE(rec.asked[i].text.endsWith(c.asked[i])) << i;
    EXPECT_EQ(Diagrams().At(0)->ArterialParameters.ArterialWide.OrientationOfRight, c.arteryAfter);
    EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight,
              c.localAfter);
    for (int p = 3; p <= 5; ++p)
      EXPECT_EQ(IntersectPointer(0, p)->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight,
                c.downstreamAfter);
    // Turned downstream, the intersections after it are kept for undo; the
    // artery's direction taken over, the diagram's records.
    std::vector<TDownstreamUndoKind> kept;
    if (c.arteryAfter != c.artery) kept.push_back(TDownstreamUndoKind::Artery);
    // OrRight is what the untouched intersections hold, so any other expected value means that
    // they were turned.
    if (c.downstreamAfter != OrRight) kept.push_back(TDownstreamUndoKind::Orientation);
    EXPECT_EQ(undo.Downstream, kept);
    EXPECT_EQ(undo.Clears(), 0);
  }
}

TEST_F(IntersectionApplyTest, ADistanceChangeOnACollinearArteryUnplacesTheIntersection) {
  struct Case {
    const char* what;
    bool collinear;
    bool unplaced;
  };
  const Case cases[] = {{"all on one line", true, true}, {"placed off the line", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(LoadSample());
    TDiagramRoute* route = Diagrams().At(0);
    // Puts the whole artery on the line y = 0; the second case then moves intersection 4 off it by
    // 300.
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      n->IntersectionParameters->Static.IntersectionWide.YNtwrk = 0;
    if (!c.collinear) IntersectPointer(0, 4)->IntersectionParameters->Static.IntersectionWide.YNtwrk = 300;
    // Cleared so that the layout flag checked at the end must have been set by this apply.
    route->DgmState = 0;
    Edit(1, 2).Values.Distance = 1500;
    const TIntersectionChanges changes = apply();
    EXPECT_TRUE(changes.Distance);
    const TIntersectionWideStaticRecord& w = IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide;
    EXPECT_FLOAT_EQ(w.Distance, 1500);
    // The new distance is stored in both cases, but only on the straight artery does the
    // intersection lose its place.
    EXPECT_EQ(IsUnplaced(w.XNtwrk), c.unplaced);
    EXPECT_TRUE(route->DgmState & kDgmStateLayoutChanged);
  }
}
