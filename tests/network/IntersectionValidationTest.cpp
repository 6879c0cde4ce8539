// The intersection editor's check before applying: each finding's text, help
// context, page and control, each suppression bit, and the answers that stop
// the apply.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "EditorFixture.h"
#include "network/IntersectionValidation.h"

using namespace editortest;

namespace {

// A set bit turns its warning off, so this value silences all sixteen bits and 0 leaves every
// warning on.
constexpr uint16_t kAllSuppressed = 0xFFFF;
// Clears one bit of the full mask, so only that warning stays on: bit 3 gives 0xFFF7. Joining two
// results with & keeps both clear bits, which turns both warnings on; joining them with | would
// set each bit again and silence both. The cast narrows the promoted 32-bit result back to the
// mask's type.
uint16_t only(SuppressedWarningIndex w) { return uint16_t(kAllSuppressed & ~(1u << w)); }

// Edits the sample's intersection under a host that records each findings box. A test changes
// either the document, through stored(), movement() and planMovement(), or the unapplied edit in
// model.Values, then calls ValidateChanges and reads the outcome, the recorded box and the message
// sink's rec.
class IntersectionValidationTest : public EditorTest {
 public:
  void SetUp() override {
    EditorTest::SetUp();
    clean();
    Edit(1, 2);  // Lakeshore Blvd & Oak Street, eastbound forward
    SetIntersectionEditHost(&box);
  }
  // The list box answers as the user would; it records what it was shown.
  struct FindingsBox : IIntersectionEditHost {
    explicit FindingsBox(IntersectionValidationTest& test) : t(test) {}
    // The return value stands for the user's choice: true carries on with the findings, false
    // stops the apply. The count lets a test tell one box from none or two.
    bool ShowFindings(const QStringList& lines, const QString& question, int help) override {
      t.shownLines = lines;
      t.shownQuestion = question;
      t.shownHelp = help;
      ++t.boxes;
      return t.boxAnswer;
    }
    IntersectionValidationTest& t;
  };
  // Declared before the fields it writes to, which is fine because its constructor only keeps the
  // reference; nothing is written until a check shows findings.
  FindingsBox box{*this};
  // Left turns without pedestrian times, as the sample has them: the edited
  // intersection then has no finding at all.
  static void clean() {
    // Writes straight into the document, so both callers run it before Edit(1, 2) opens the
    // intersection.
    for (auto& a : IntersectPointer(0, 2)->IntersectionParameters->Static.ApproachData)
      for (MovementIndex m : {LeftTurn, LagLeftTurn}) {
        a.MovementData[m].WalkTime = 0;
        a.MovementData[m].FlashingDontWalkTime = 0;
      }
  }
  // The record in the document, not the editor's values: a write through this reference changes
  // the intersection itself, while model.Values holds the edit still to be applied.
  TIntersectStaticRecord& stored() { return model.Node()->IntersectionParameters->Static; }
  TMovementStaticRecord& movement(DirectionIndex d, MovementIndex m) {
    return stored().ApproachData[d].MovementData[m];
  }
  // Split flexibility and the movement's option flags belong to the current timing plan, so they
  // are reached here and not through movement().
  TMovementTimingPlanRecord& planMovement(DirectionIndex d, MovementIndex m) {
    return CurrentPlanOf(*model.Node()).ApproachData[d].MovementData[m];
  }

  QStringList shownLines;
  QString shownQuestion;
  int shownHelp = 0;
  int boxes = 0;
  bool boxAnswer = true;
};

}  // namespace

TEST_F(IntersectionValidationTest, WithoutFindingsOrWithEveryWarningSuppressedNothingIsShown) {
  const TValidationOutcome out = ValidateChanges(model, false, 0);
  EXPECT_TRUE(out.Accepted);
  EXPECT_TRUE(out.Lines.isEmpty()) << out.Lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(boxes, 0);

  // A left turn given the 12 s flashing don't walk of a through: its
  // 17.5 s clearance beyond its 12 s split is listed ...
  ASSERT_TRUE(LoadSample());
  // Set in the document and before Edit(1, 2), so the finding comes from what is stored and not
  // from an edit. clean() is left out after this reload.
  IntersectPointer(0, 2)->IntersectionParameters->Static.ApproachData[DIRight].MovementData[LeftTurn]
      .FlashingDontWalkTime = 12;
  Edit(1, 2);
  boxAnswer = false;
  EXPECT_FALSE(ValidateChanges(model, false, 0).Accepted);
  // boxAnswer is still false here, so Accepted can only be true because no box was shown; the
  // unchanged count below confirms it.
  EXPECT_EQ(boxes, 1);
  // ... unless every warning is off.
  EXPECT_TRUE(ValidateChanges(model, false, kAllSuppressed).Accepted);
  EXPECT_EQ(boxes, 1);
  // With a host set, the findings go to its box and the message sink gets no question.
  EXPECT_TRUE(rec.asked.empty());
}

TEST_F(IntersectionValidationTest, EachFindingWithItsTextHelpPageAndControl) {
  struct Case {
    const char* what;
    SuppressedWarningIndex bit;
    // Takes the test as a parameter because the table is built once, while each change has to run
    // later, on the sample freshly loaded for its row.
    std::function<void(IntersectionValidationTest&)> make;
    QString text;  // the first line of the finding
    int help;
    const char* focus;
  };
  // Each row makes the smallest change that brings out its finding. Other findings may arise from
  // the same change, such as a split sum that no longer fits, which is why the loop leaves only
  // the row's own bit clear.
  const Case cases[] = {
      {"splits' sum", SWSplitsSumNotCycleLength,
       [](IntersectionValidationTest& t) { t.model.Values.Split[DIRight][Through] += 10; },
       QStringLiteral("Splits' sum is not equal to the cycle length."), 97, "ThroughSplitRight"},
      {"yellow trap", SWYellowTrap,
       [](IntersectionValidationTest& t) {
         // A lagging eastbound left keeps the eastbound through running after the westbound
         // through ends. A permitted westbound left then sees yellow while oncoming traffic still
         // moves, so the finding needs both settings, one on each approach.
         t.model.Values.LeftPhaseSeq[DIRight] = Lag;
         t.model.Values.PermittedLeft[DILeft] = true;
       },
       QStringLiteral("The permitted Westbound Left-Turn is followed by a lagging, protected Eastbound Left-Turn "
                      "(Phase 5)."),
       14, "LeftPhaseRight"},
      {"clearance", SWClearanceExceedsSplit,
       [](IntersectionValidationTest& t) {
         // 50 + 2 = 52 seconds against a split of 40. The flasher lag is set to 0 so that the
         // expected total is yellow and all red alone.
         t.movement(DIRight, Through).YellowTime = 50;
         t.movement(DIRight, Through).AllRedTime = 2;
         t.movement(DIRight, Through).AdvanceWarningFlasherLagTime = 0;
         t.model.Values.Split[DIRight][Through] = 40;
       },
       QStringLiteral("The total Yellow + All Red clearance time (52.0 seconds) exceeds the split for the Eastbound "
                      "Through (Phase 2) (40.0 seconds)."),
       14, "ThroughSplitRight"},
      {"pedestrian clearance", SWPedestrianClearanceExceedsSplit,
       [](IntersectionValidationTest& t) {
         // 30 + 20 + 4 + 2 = 56 seconds against 40. Yellow and all red alone are 6 seconds, well
         // within the split, so it is the pedestrian times that exceed it.
         TMovementStaticRecord& m = t.movement(DIRight, Through);
         m.WalkTime = 30;
         m.FlashingDontWalkTime = 20;
         m.YellowTime = 4;
         m.AllRedTime = 2;
         m.AdvanceWarningFlasherLagTime = 0;
         t.model.Values.Split[DIRight][Through] = 40;
       },
       QStringLiteral("The Walk + Flashing Don't Walk + Yellow + All Red clearance time (56.0 seconds) exceeds the "
                      "split for the Eastbound Through (Phase 2) (40.0 seconds)."),
       14, "ThroughSplitRight"},
      {"minimum split", SWSplitBelowMinimum,
       [](IntersectionValidationTest& t) {
         // The minimum is stored with the intersection while the split is an unapplied edit, so
         // the check has to compare across the two: 40 is below 45.
         t.movement(DILeft, Through).MinimumSplit = 45;
         t.model.Values.Split[DILeft][Through] = 40;
       },
       QStringLiteral("The split (40.0 seconds) is less than the minimum split (45.0 seconds) for the Westbound "
                      "Through (Phase 6)."),
       14, "ThroughSplitLeft"},
      {"same phase number", SWSamePhaseDifferentClearance,
       [](IntersectionValidationTest& t) {
         // The eastbound through is already phase 2. Adding 1 to its yellow makes the two
         // clearances differ whatever the sample's value is.
         t.movement(DILeft, Through).PhaseNumber = 2;
         t.movement(DILeft, Through).YellowTime = t.movement(DIRight, Through).YellowTime + 1;
       },
       QStringLiteral("There are different clearance times for the Eastbound Through and the Westbound Through "
                      "(Phase 2), but their phase numbers are the same."),
       14, "ThroughSplitRight"},
      {"all fixed seconds", SWAllSplitsFixedSeconds,
       [](IntersectionValidationTest& t) {
         // Covers every movement of both approaches, since one movement left freely scaled would
         // mean that not all splits are fixed.
         for (DirectionIndex d : {DIRight, DIInto})
           for (int m = 0; m < kMovementCount; ++m)
             t.planMovement(d, MovementIndex(m)).SplitFlexibility = SFFixedSeconds;
       },
       QStringLiteral("All splits in at least one ring are specified as \"fixed seconds\"."), 91, "ThroughSplitRight"},
      {"fixed mixture in the second ring", SWFixedSplitsMixture,
       [](IntersectionValidationTest& t) {
         // Movement 0 is a fixed percentage and the rest fixed seconds, so the ring has both kinds
         // and nothing freely scaled. These are the other two approaches, hence the focus on the
         // left approach's split.
         for (DirectionIndex d : {DILeft, DIOutof})
           for (int m = 0; m < kMovementCount; ++m)
             t.planMovement(d, MovementIndex(m)).SplitFlexibility = m == 0 ? SFFixedPercentage : SFFixedSeconds;
       },
       QStringLiteral("The splits in at least one ring are specified as a combination of \"fixed seconds\" and "
                      "\"fixed percentage\", with no splits \"freely scaled.\""),
       91, "ThroughSplitLeft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reloading drops the previous row's changes, which would otherwise add to this row's
    // findings. The change itself has to follow Edit(1, 2), because it writes to the opened model.
    ASSERT_TRUE(LoadSample());
    clean();
    Edit(1, 2);
    c.make(*this);
    // Taken after the row's change, since several rows write to the document; the later comparison
    // then covers the check alone.
    const QByteArray before = DocumentBytes();

    // Its own bit set: nothing is found.
    boxes = 0;
    // The box count is reset before this call and expected to be 1 after the next one, so this
    // call must not show a box either.
    EXPECT_TRUE(ValidateChanges(model, false, kAllSuppressed).Lines.isEmpty());

    // Only its own bit clear: the finding, asked about with the caller's question.
    boxAnswer = false;
    // The second argument picks the question: true asks about exiting, false about applying.
    const TValidationOutcome out = ValidateChanges(model, true, only(c.bit));
    ASSERT_FALSE(out.Lines.isEmpty());
    // Only the first line is compared because a finding may run over several lines.
    EXPECT_EQ(out.Lines.first(), c.text);
    EXPECT_EQ(out.HelpContext, c.help);
    EXPECT_EQ(out.Page, kEditorTimingsPage);
    EXPECT_EQ(out.FocusControl, QString::fromLatin1(c.focus));
    EXPECT_FALSE(out.Accepted);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(shownQuestion, QStringLiteral("Exit anyway?"));
    EXPECT_EQ(shownLines, out.Lines);
    EXPECT_EQ(shownHelp, c.help);
    EXPECT_EQ(DocumentBytes(), before);  // checking changes nothing

    boxAnswer = true;
    EXPECT_TRUE(ValidateChanges(model, false, only(c.bit)).Accepted);
    EXPECT_EQ(shownQuestion, QStringLiteral("Apply changes anyway?"));
  }
}

TEST_F(IntersectionValidationTest, AllowanceFlagsSilenceTheirMovementsFindings) {
  TMovementStaticRecord& m = movement(DIRight, Through);
  // Against a split of 40, a yellow of 50 exceeds it both with and without the pedestrian times,
  // and the minimum of 45 is not met: three findings from one movement.
  m.YellowTime = 50;
  m.MinimumSplit = 45;
  model.Values.Split[DIRight][Through] = 40;
  const uint16_t timing =
      only(SWClearanceExceedsSplit) & only(SWSplitBelowMinimum) & only(SWPedestrianClearanceExceedsSplit);
  EXPECT_EQ(ValidateChanges(model, false, timing).Lines.size(), 3);
  // This one flag drops both clearance findings, so three become one.
  planMovement(DIRight, Through).MovementTimingOptions = kMovementOptionClearanceOverrides;
  EXPECT_EQ(ValidateChanges(model, false, timing).Lines.size(), 1);  // the minimum split is left
  // Added with |= so that the clearance flag stays set; a plain assignment would bring the two
  // clearance findings back.
  planMovement(DIRight, Through).MovementTimingOptions |= kMovementOptionMinimumSplitOverrides;
  EXPECT_TRUE(ValidateChanges(model, false, timing).Lines.isEmpty());
}

TEST_F(IntersectionValidationTest, WithoutTheBoxTheMessageSinkAsksWithTheListAsDetail) {
  // Without a host the question goes to the message sink, which gives the queued No and records
  // the text, detail and help context.
  SetIntersectionEditHost(nullptr);
  model.Values.Split[DIRight][Through] += 10;
  rec.answers = {mrNo};
  EXPECT_FALSE(ValidateChanges(model, false, only(SWSplitsSumNotCycleLength)).Accepted);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("Apply changes anyway?"));
  EXPECT_TRUE(rec.asked[0].detail.startsWith(QStringLiteral("Splits' sum is not equal to the cycle length.")));
  EXPECT_EQ(rec.asked[0].helpContext, 97);
}

TEST_F(IntersectionValidationTest, TheLastFindingsPageWinsAndTheIDSwapIsUndoneEvenWhenTheCheckThrows) {
  // The warning names the ID it sees; a broken check throws.
  struct FarApart : FindingsBox {
    using FindingsBox::FindingsBox;
    // The returned text always says 777, so it proves nothing about the swap; the ID kept in seen
    // does.
    QString CommonIDGeographicWarning(TDiagramRoute*, IntersectionLink* node) override {
      if (broken) throw std::runtime_error("broken");
      seen = node->IntersectionParameters->Static.IntersectionWide.IDNumber;
      return QStringLiteral("Intersection #777 is far away.");
    }
    int32_t seen = -1;
    bool broken = false;
  } host{*this};
  SetIntersectionEditHost(&host);
  // A reference, so it shows the value the check stores later and not the initial -1.
  const int32_t& seen = host.seen;
  model.Values.Split[DIRight][Through] += 10;
  model.Values.IDNumber = 777;
  boxAnswer = false;
  const TValidationOutcome out =
      ValidateChanges(model, false, only(SWSplitsSumNotCycleLength) & only(SWSameIDFarApart));
  EXPECT_EQ(seen, 777);                                // the check sees the edited ID ...
  EXPECT_EQ(stored().IntersectionWide.IDNumber, 102);  // ... and the intersection keeps its own
  EXPECT_EQ(out.Lines.last(), QStringLiteral("Intersection #777 is far away."));
  EXPECT_EQ(out.Page, kEditorNamePage);
  EXPECT_EQ(out.FocusControl, QStringLiteral("IDNumber"));
  EXPECT_EQ(out.HelpContext, 151);

  host.broken = true;
  // The exception reaches the caller while the edited ID is swapped in, so the stored ID must be
  // put back during unwinding. Otherwise the intersection would keep 777 without any apply.
  EXPECT_THROW(ValidateChanges(model, false, only(SWSameIDFarApart)), std::runtime_error);
  EXPECT_EQ(stored().IntersectionWide.IDNumber, 102);
}

TEST_F(IntersectionValidationTest, GeographicChecksOfAMeasuredIntersection) {
  // Positions straight from the test: this one at the origin with the given
  // tolerance and extent; its neighbours 500 feet north and south.
  double tolerance = 100, extent = 0;
  IntersectionLink* self = model.Node();
  // 500 feet are 152.4 metres; divided by the radius this gives about 0.0000239 radians.
  const double step = 500 * 0.3048 / 6378137.0;  // radians of latitude
  struct Placed : FindingsBox {
    Placed(IntersectionValidationTest& test, IntersectionLink* edited, double latitudeStep, double& tol, double& ext)
        : FindingsBox(test), self(edited), step(latitudeStep), tolerance(tol), extent(ext) {}
    bool AverageGPSPosition(const TDiagramRoute&, IntersectionLink* n) override {
      n->AvgLongitude = 0;
      // The next intersection in direction 0 lies north; any other node that is not the edited one
      // gets the southern position.
      n->AvgLatitude = n == self ? 0 : (n == self->NextIntersect[0] ? step : -step);
      n->DistanceTolerance = n == self ? float(tolerance) : 0;
      n->MaximumExtent = n == self ? float(extent) : 0;
      return true;
    }
    IntersectionLink* self;
    double step;
    // References to the test's locals, so the values each row assigns in the loop reach the host
    // without building it again.
    double& tolerance;
    double& extent;
  } host{*this, self, step, tolerance, extent};
  SetIntersectionEditHost(&host);
  for (auto& ag : stored().ApproachData)
    for (auto& lg : ag.LaneGroupData) lg.NumOfLanes = 0;
  // Leaves no stored measurements, so the positions come from the host alone.
  for (auto [route, node] : AllIntersections()) node->IntersectionParameters->GPSPosition.clear();

  struct Case {
    double tolerance, extent;
    std::deque<int> answers;  // to the tolerance question
    // questions counts what the message sink is asked and lines the findings in the box. The
    // tolerance finding is asked on its own and adds nothing to the list.
    bool accepted;
    int questions, lines;
  };
  const Case cases[] = {
      {100, 282, {}, true, 0, 0},     // no lanes: 3 x 94 feet is silent
      {100, 283, {}, true, 0, 1},     // one foot more warns
      {600, 0, {mrNo}, false, 1, 0},  // the neighbour lies within the tolerance: No stops
      {600, 0, {mrYes}, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tolerance << " " << c.extent);
    tolerance = c.tolerance;
    extent = c.extent;
    rec.asked.clear();
    rec.answers = c.answers;
    const TValidationOutcome out =
        ValidateChanges(model, false, only(SWLargeMeasurementExtent) & only(SWWidthEncompassesNeighbour));
    EXPECT_EQ(out.Accepted, c.accepted);
    EXPECT_EQ(int(rec.asked.size()), c.questions);
    EXPECT_EQ(int(out.Lines.size()), c.lines ? 2 : 0);  // the extent finding is two lines
    if (c.questions) {
      EXPECT_TRUE(rec.asked[0].text.contains(
          QStringLiteral("encompasses the neighboring intersection \"Lakeshore Blvd & 1st Avenue (#101)\"")))
          << rec.asked[0].text.toStdString();
      EXPECT_TRUE(rec.asked[0].text.endsWith(QStringLiteral("Apply changes anyway?")));
      EXPECT_EQ(rec.asked[0].helpContext, 204);
    }
    if (!c.accepted) {
      EXPECT_EQ(out.Page, kEditorNamePage);
    }
    if (c.lines) {
      EXPECT_EQ(out.FocusControl, QStringLiteral("CoordinatesBtn"));
      EXPECT_EQ(out.Page, kEditorNamePage);
      EXPECT_TRUE(out.Lines[0].startsWith(
          QStringLiteral("The maximum extent of the geographic coordinates measurements is 283")));
    }
  }
}

TEST_F(IntersectionValidationTest, MeasurementsNearerTheNextIntersectionAreMovedThereOnYes) {
  UndoRecorder undo;
  undo.Install();
  // Averages straight from the measurements; no tolerance to speak of.
  struct Averaged : FindingsBox {
    using FindingsBox::FindingsBox;
    bool AverageGPSPosition(const TDiagramRoute&, IntersectionLink* n) override {
      const auto& list = n->IntersectionParameters->GPSPosition;
      // Most intersections have no measurements in this test; returning false reports that there
      // is no position and avoids dividing by zero.
      if (list.empty()) return false;
      double lat = 0, lon = 0;
      for (const TGPSPositionMeasurement& m : list) lat += m.Latitude, lon += m.Longitude;
      n->AvgLatitude = lat / double(list.size());
      n->AvgLongitude = lon / double(list.size());
      n->DistanceTolerance = 1;
      n->MaximumExtent = 0;
      return true;
    }
  } host{*this};
  SetIntersectionEditHost(&host);
  auto at = [](double latitude) {
    TGPSPositionMeasurement m;
    m.Latitude = latitude;
    return m;
  };
  const double foot = 0.3048 / 6378137.0;  // radians of latitude
  for (auto [route, node] : AllIntersections()) node->IntersectionParameters->GPSPosition.clear();
  IntersectionLink* self = model.Node();
  IntersectionLink* next = self->NextIntersect[0];
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    // Set again on each pass because Yes moves a measurement. The average of 0, 10 and 900 feet is
    // about 303, so the one at 900 is 597 feet from its own centroid and 100 from the neighbour's
    // at 1000; the other two are nearer their own.
    self->IntersectionParameters->GPSPosition = {at(0), at(10 * foot), at(900 * foot)};
    next->IntersectionParameters->GPSPosition = {at(1000 * foot)};
    rec.asked.clear();
    rec.answers = {yes ? mrYes : mrNo};
    undo.GPSMoves = 0;
    // Accepted for both answers: the question is only whether to move the measurements, and No
    // leaves them in place without stopping the apply.
    EXPECT_TRUE(ValidateChanges(model, false, only(SWMeasurementsNearerNeighbour)).Accepted);
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_EQ(
        rec.asked[0].text,
        QStringLiteral("1 of the 3 geographic coordinate measurements are closer to the centroid of\r\n\tLakeshore "
                       "Blvd & Main Street (#103)\r\nthan they are this centroid.\r\nThis may mean they belong "
                       "there and were mistakenly applied to this intersection instead.\r\nWould you like to "
                       "move these measurements?"));
    EXPECT_EQ(rec.asked[0].helpContext, 204);
    EXPECT_EQ(self->IntersectionParameters->GPSPosition.size(), yes ? 2u : 3u);
    EXPECT_EQ(next->IntersectionParameters->GPSPosition.size(), yes ? 2u : 1u);
    if (yes) {
      // The moved measurement is added at the end of the neighbour's list with its latitude
      // unchanged, so an exact comparison holds.
      EXPECT_EQ(next->IntersectionParameters->GPSPosition.back().Latitude, 900 * foot);
    }
    EXPECT_EQ(undo.GPSMoves, yes ? 2 : 0);  // this intersection's and the neighbour's
  }
}
