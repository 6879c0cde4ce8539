/*
 * Checks the dialogs that ask for a new intersection's distance, offer to recalculate all
 * distances and ask for an ID step. Where a function brings up its own dialog, a handler given to
 * TestDialogs().OnAny receives it, reads or edits its widgets and returns the answer. The
 * recalculation tests supply their own IIntersectionDistances, so the straight-line distances are
 * fixed numbers, and then compare the stored distances, the returned count and the undo list.
 * Document, preferences and handlers are shared by the process, so the fixture resets them around
 * each test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// Returned by reference, so that a test can overwrite the stored distance as well as read it.
float& distance(IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.Distance; }

// Positions count from 1. The walk stops at the end of the list, so a position beyond it gives
// null.
IntersectionLink* at(TDiagramRoute* r, int position) {
  IntersectionLink* n = r->FirstIntersect[0];
  for (int i = 1; n && i < position; ++i) n = n->NextIntersect[0];
  return n;
}

struct SmallDialogs : ::testing::Test {
  void SetUp() override {
    ResetPreferences();
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Plan", 90.0f}});
  }
  // Handlers capture locals of the test by reference, so they are dropped here, before anything
  // else can call them.
  void TearDown() override {
    TestDialogs().OffAny();
    samplenet::ClearDocument();
  }
  // An artery of `count` intersections `spacing` feet apart.
  TDiagramRoute* artery(int count, float spacing) {
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Artery %1").arg(Diagrams().Count() + 1), East);
    // The first intersection is given the spacing as well, though no other lies before it:
    // artery(3, 1200) stores 1200 three times.
    for (int i = 0; i < count; ++i)
      samplenet::AddIntersection(r, QStringLiteral("Signal %1").arg(i + 1), i + 1, spacing, 30, 30);
    return r;
  }
};

// Something pushed before the recalculation, to see it survive.
struct Marker : TUndoOperation {
  // The caption is how a test tells this operation from the recalculation at the end of the undo
  // list.
  QString GetMenuCaption() const override { return QStringLiteral("Earlier Change"); }
};

}  // namespace

TEST_F(SmallDialogs, DistanceDialogRangeAndPrompt) {
  TDistanceDialogSetup feet = DistanceDialogSetup(DistUnitIndex::foot, QStringLiteral("Elm (#4)"), 1000);
  EXPECT_EQ(feet.Prompt, QStringLiteral("Distance (feet) from \"Elm (#4)\":"));
  EXPECT_EQ(feet.RangeText, QStringLiteral("[0.1 ... 999.9] feet"));  // the next keeps 0.1 ft
  EXPECT_EQ(feet.Decimals, 1);
  // The dialog starts halfway along the 1000 ft gap.
  EXPECT_DOUBLE_EQ(feet.InitialFeet, 500);
  EXPECT_TRUE(feet.RangeUsable);
  // 0.1 ft = 0.0000189 mi, 1000 ft = 0.18939 mi.
  TDistanceDialogSetup miles = DistanceDialogSetup(DistUnitIndex::mile, QStringLiteral("Elm"), 1000);
  // The limits are those in feet, converted and then rounded to the decimals of the unit: 999.9 ft
  // is 0.18938 mi, shown as 0.1894, and 0.1 ft vanishes into 0.0000.
  EXPECT_EQ(miles.RangeText, QStringLiteral("[0.0000 ... 0.1894] miles"));
  EXPECT_EQ(miles.Decimals, 4);
  EXPECT_EQ(DistanceDialogSetup(DistUnitIndex::kmeter, QStringLiteral("Elm"), 1000).RangeText,
            QStringLiteral("[0.0000 ... 0.3048] kilometers"));
  EXPECT_EQ(DistanceDialogSetup(DistUnitIndex::meter, QStringLiteral("Elm"), 1000).RangeText,
            QStringLiteral("[0.0 ... 304.8] meters"));
  // Two intersections at one place leave no value to accept.
  EXPECT_FALSE(DistanceDialogSetup(DistUnitIndex::foot, QStringLiteral("Elm"), 0.05).RangeUsable);
  // The top is the gap less 0.1 ft: here 0.05, which lies below the bottom of 0.1. A gap of 0.2
  // makes both ends 0.1 and leaves one value to accept.
  EXPECT_FALSE(DistanceDialogSetup(DistUnitIndex::foot, QStringLiteral("Elm"), 0.15).RangeUsable);
  EXPECT_TRUE(DistanceDialogSetup(DistUnitIndex::foot, QStringLiteral("Elm"), 0.2).RangeUsable);
}

TEST_F(SmallDialogs, NewIntersectionDistanceRoundTripsThroughEveryUnit) {
  TDiagramRoute* r = artery(2, 1000);
  // The dialog shows and takes the chosen unit, but the result comes back in feet. Half of 1000 ft
  // is shown as 166.7 yd or 0.0947 mi; 100 yd typed returns 300 ft and 0.1 mi returns 528 ft.
  struct Case {
    DistUnitIndex unit;
    const char* shownInitial;
    const char* typed;
    double feet;
  } cases[] = {
      {DistUnitIndex::foot, "500", "250", 250},
      {DistUnitIndex::yard, "166.7", "100", 300},
      {DistUnitIndex::mile, "0.0947", "0.1", 528},
      {DistUnitIndex::meter, "152.4", "100", 100 / 0.3048},
      {DistUnitIndex::kmeter, "0.1524", "0.1", 100 / 0.3048},
  };
  for (const Case& c : cases) {
    Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(c.unit);
    QString shown, range;
    // Set again each round, because it types the text of the current case.
    TestDialogs().OnAny([&](QDialog& d) {
      auto& dlg = static_cast<TGetNumberDlg&>(d);
      shown = dlg.TheNumber->text();
      range = dlg.AcceptRange->text();
      dlg.TheNumber->setText(QString::fromLatin1(c.typed));
      EXPECT_TRUE(dlg.OKBtn->isEnabled());
      return int(QDialog::Accepted);
    });
    float result = -1;
    ASSERT_TRUE(TGetNumberDlg::GetNewIntersectionDistance(at(r, 1), at(r, 2), result));
    EXPECT_EQ(shown, QString::fromLatin1(c.shownInitial)) << range.toStdString();
    // The result is a float and the metric cases have no exact value in feet (100 m is 328.084
    // ft), hence the tolerance.
    EXPECT_NEAR(result, c.feet, 1e-3) << c.typed;
  }
}

TEST_F(SmallDialogs, CancelledOrOutOfRangeDistanceChangesNothing) {
  TDiagramRoute* r = artery(2, 1000);
  // A marker that differs from the 500 offered and from the values typed below, so a write to
  // result would show.
  float result = 123;
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_FALSE(TGetNumberDlg::GetNewIntersectionDistance(at(r, 1), at(r, 2), result));
  EXPECT_EQ(result, 123);

  bool okEnabled = true;
  // The handler answers Accepted even though OK is disabled, so the function has to refuse the
  // value itself and not rely on the button.
  TestDialogs().OnAny([&](QDialog& d) {
    auto& dlg = static_cast<TGetNumberDlg&>(d);
    dlg.TheNumber->setText(QStringLiteral("1500"));  // beyond the right intersection
    okEnabled = dlg.OKBtn->isEnabled();
    return int(QDialog::Accepted);
  });
  EXPECT_FALSE(TGetNumberDlg::GetNewIntersectionDistance(at(r, 1), at(r, 2), result));
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(result, 123);
  // At the right intersection itself: it could only be stored 0.1 ft short.
  TestDialogs().OnAny([&](QDialog& d) {
    auto& dlg = static_cast<TGetNumberDlg&>(d);
    dlg.TheNumber->setText(QStringLiteral("1000"));
    okEnabled = dlg.OKBtn->isEnabled();
    return int(QDialog::Accepted);
  });
  EXPECT_FALSE(TGetNumberDlg::GetNewIntersectionDistance(at(r, 1), at(r, 2), result));
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(result, 123);

  // Intersections at one place: nothing can be confirmed.
  distance(at(r, 2)) = 0;
  // The gap is stored with the second intersection, so zeroing it there leaves no room between the
  // two; even the value the dialog starts with cannot be confirmed.
  TestDialogs().OnAny([&](QDialog& d) {
    okEnabled = static_cast<TGetNumberDlg&>(d).OKBtn->isEnabled();
    return int(QDialog::Accepted);
  });
  EXPECT_FALSE(TGetNumberDlg::GetNewIntersectionDistance(at(r, 1), at(r, 2), result));
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(result, 123);
}

TEST_F(SmallDialogs, ResetDistancesRespectsTheLimitAndMissingPositions) {
  TDiagramRoute* r = artery(3, 1200);
  IntersectionLink* unplaced = at(r, 3);
  // Straight-line distances: 1100 ft between neighbours, none for the third.
  struct Distances : IIntersectionDistances {
    IntersectionLink* unplaced = nullptr;
    double Distance(const TDiagramRoute&, const TDiagramRoute&, IntersectionLink& a, IntersectionLink& b) override {
      // A distance of 0 stands for an intersection without a position, and the recalculation
      // leaves such a one alone.
      return &a == unplaced || &b == unplaced ? 0.0 : 1100.0;
    }
  } distances;
  distances.unplaced = unplaced;
  TUndoList undo;
  EXPECT_EQ(ResetAllDistances(true, &undo, distances), 0);  // 1100 is not above 1200
  EXPECT_EQ(distance(at(r, 2)), 1200);
  // A run that changes nothing adds no step to the undo list.
  EXPECT_EQ(undo.Count(), 0);
  // Set by hand, so that the check below shows the recalculation itself marks the document as
  // changed.
  DocumentContext::instance().DocumentSaved = true;
  // Without the limit a shorter distance is taken too. Only the second intersection counts: the
  // first is skipped and the third has no position.
  EXPECT_EQ(ResetAllDistances(false, &undo, distances), 1);
  EXPECT_EQ(distance(at(r, 2)), 1100);
  EXPECT_EQ(distance(unplaced), 1200);  // no position: kept
  EXPECT_EQ(distance(at(r, 1)), 1200);  // the first keeps its label offset
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(undo.Count(), 1);
}

TEST_F(SmallDialogs, ResetOfAHundredIntersectionsIsUndoneInOneStep) {
  artery(60, 700);
  artery(40, 900);
  struct Distances : IIntersectionDistances {
    double Distance(const TDiagramRoute&, const TDiagramRoute&, IntersectionLink&, IntersectionLink&) override {
      return 650.0;
    }
  } distances;
  std::vector<float> before;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      before.push_back(distance(n));
  ASSERT_EQ(before.size(), 100u);

  TUndoList undo;
  undo.Add(std::make_unique<Marker>());
  TestDialogs().OnAny([](QDialog& d) {
    // With the limit on, 650 would replace neither 700 nor 900, since only longer distances are
    // taken then.
    static_cast<TResetDistanceForm&>(d).LimitRecalculation->setChecked(false);
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(OfferToResetAllDistances(nullptr, &undo, distances), 98);  // every one but the two first
  // The marker and one single step for all 98 changes.
  EXPECT_EQ(undo.Count(), 2);
  EXPECT_EQ(undo.GetLastOperation()->GetMenuCaption(), QStringLiteral("Distances Recalculation"));
  // This one stood at 900 in the second diagram, so the run went through both arteries.
  EXPECT_EQ(distance(at(Diagrams().At(1), 7)), 650);

  ASSERT_TRUE(undo.UndoLastOperation());
  std::vector<float> after;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      after.push_back(distance(n));
  // Compared exactly: undo puts the stored values back and does not compute them again.
  EXPECT_EQ(after, before);
  ASSERT_EQ(undo.Count(), 1);  // the earlier change is still there
  EXPECT_EQ(undo.GetLastOperation()->GetMenuCaption(), QStringLiteral("Earlier Change"));
}

TEST_F(SmallDialogs, ResetDialogTextsAndNoDialogWithoutDiagrams) {
  int shown = 0;
  TestDialogs().OnAny([&](QDialog& d) {
    ++shown;
    auto& form = static_cast<TResetDistanceForm&>(d);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Recalculate All Distances"));
    EXPECT_TRUE(form.LimitRecalculation->isChecked());
    EXPECT_TRUE(form.ExplanationLabel->text().startsWith(
        QStringLiteral("You have changed the geographic coordinates of multiple intersections.")));
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(OfferToResetAllDistances(), 0);
  EXPECT_EQ(shown, 0);
  artery(3, 500);
  // Zero once more, but this time because the dialog was rejected; the counter tells the two cases
  // apart.
  EXPECT_EQ(OfferToResetAllDistances(), 0);
  EXPECT_EQ(shown, 1);
}

TEST_F(SmallDialogs, IDIncrementStepSize) {
  TIDIncrForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Increment ID Downstream"));
  EXPECT_EQ(form.StepSize->value(), 1);
  EXPECT_TRUE(form.Increasing->isChecked());
  EXPECT_EQ(form.SignedStep(), 1);
  struct Case {
    const char* text;
    bool acceptable;
  } cases[] = {{"0", false}, {"1", true}, {"5000", true}, {"5001", false}, {"12", true}};
  // The text goes into the spin box's inner line edit, because setValue would pull 0 and 5001 into
  // the range and they could never be tried.
  auto* edit = form.StepSize->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  for (const Case& c : cases) {
    edit->setText(QString::fromLatin1(c.text));
    EXPECT_EQ(form.StepSize->hasAcceptableInput(), c.acceptable) << c.text;
    EXPECT_EQ(form.YesBtn->isEnabled(), c.acceptable) << c.text;
  }
  form.StepSize->setValue(25);
  // The box holds only the size of the step; the direction button gives the sign, so 25 becomes
  // -25.
  form.Decreasing->setChecked(true);
  EXPECT_EQ(form.SignedStep(), -25);
}
