/*
 * Exercises the scrollable warning list, the multi-error box, the height of a wrapped label and
 * the hand-over of collected lines to the global error store. The fixture builds a small network
 * in the shared document before a test and clears it, together with the error store, afterwards.
 * The clearance tests alter a copy of an intersection's static record and pass it to the check,
 * which answers with a bool and, on failure, also leaves lines in the box. Those lines pile up, so
 * a test that starts a new case on the same box calls ClearList first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "appbase/ErrorMsgUtils.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/ScrollableWarning.h"
#include "tools/SampleNetwork.h"

namespace {

// Main Street (eastbound right) with X and Y; a 100 s plan where the
// eastbound and westbound through movements get 30 % (30 s).
class ScrollableWarningTest : public ::testing::Test {
 protected:
  // The document and the error store are shared by the whole process, so both are emptied before
  // anything is built. The plan is set before the loop runs because setSplit writes into
  // TimingPlan[0], which must exist by then.
  void SetUp() override {
    ResetGlobalErrorStore();
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", 100}});
    route = samplenet::AddDiagram(QStringLiteral("Main Street"), East);
    x = &samplenet::AddIntersection(route, QStringLiteral("X"), 0, 0, 35, 30);
    y = &samplenet::AddIntersection(route, QStringLiteral("Y"), 12, 600, 35, 30);
    for (TIntersectionParameters* p : {x, y}) {
      // Different phase numbers let the expected lines tell the approaches apart: phase 2 is
      // listed as eastbound, phase 6 as westbound.
      p->Static.ApproachData[DIRight].MovementData[Through].PhaseNumber = 2;
      p->Static.ApproachData[DILeft].MovementData[Through].PhaseNumber = 6;
      for (DirectionIndex d : {DIRight, DILeft}) setSplit(*p, 0, d, 30);
    }
    // The links are read once both intersections are on the route, since Y is reached through X's
    // next pointer.
    xLink = route->FirstIntersect[0];
    yLink = xLink->NextIntersect[0];
  }
  void TearDown() override {
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
  }

  // Stores the split as a percentage of the cycle. The plan index is used unchecked, so the caller
  // must have sized TimingPlan first.
  static void setSplit(TIntersectionParameters& p, int plan, DirectionIndex d, float split) {
    TIntersectTimingPlanRecord& t = p.TimingPlan[size_t(plan)];
    t.IntersectionWide.AdjustedCycle = Full;
    t.ApproachData[d].MovementData[Through].Split = split;
  }
  // A failing clearance (40 s of yellow in a 30 s split) on intersection p.
  bool failClearance(TScrollableWarning& box, TIntersectionParameters& p, IntersectionLink* link, DirectionIndex d) {
    // The long yellow goes into a copy, so the intersection keeps its own times and several
    // failures can be raised on it in turn.
    TIntersectStaticRecord st = p.Static;
    st.ApproachData[d].MovementData[Through].YellowTime = 40;
    return box.ClearanceTimeChangeOK(0, route, link, st, p.TimingPlan[0], d, Through);
  }

  TDiagramRoute* route = nullptr;
  TIntersectionParameters* x = nullptr;
  TIntersectionParameters* y = nullptr;
  IntersectionLink* xLink = nullptr;
  IntersectionLink* yLink = nullptr;
};

TEST_F(ScrollableWarningTest, ClearanceTimeArithmeticAndOverride) {
  // clearance = max(walk + flashing don't walk, AWF lag) + yellow + all red
  // + delta, against 30 s of split.
  struct Case {
    float walk, fdw, awf, yellow, allRed, delta;
    uint8_t options;
    bool ok;
  } cases[] = {
      {7, 10, 5, 4, 1, 0, 0, true},     // 22 s
      {7, 10, 5, 4, 1, 12, 0, false},   // 34 s
      {7, 10, 5, 4, 1, -2, 0, true},    // 20 s
      {2, 3, 27, 4, 1, 0, 0, false},    // the lag counts: 32 s (walk alone 10 s)
      {10, 10, 20, 4, 2, 6, 0, false},  // equal: 32 s
      {10, 10, 20, 4, 2, 2, 0, true},   // equal: 28 s
      {7, 10, 5, 4, 1, 12, kMovementOptionClearanceOverrides, true},
      {7, 10, 5, 4, 1, 12, kMovementOptionMinimumSplitOverrides, false},  // the other override
  };
  for (const Case& c : cases) {
    // A new box for each case makes ListIsEmpty speak for that case alone.
    TScrollableWarning box;
    TIntersectStaticRecord st = x->Static;
    TMovementStaticRecord& m = st.ApproachData[DIRight].MovementData[Through];
    m.WalkTime = c.walk;
    m.FlashingDontWalkTime = c.fdw;
    m.AdvanceWarningFlasherLagTime = c.awf;
    m.YellowTime = c.yellow;
    m.AllRedTime = c.allRed;
    TIntersectTimingPlanRecord plan = x->TimingPlan[0];
    plan.ApproachData[DIRight].MovementData[Through].MovementTimingOptions = c.options;
    // In the second case this is max(7 + 10, 5) + 4 + 1 + 12 = 34 s, more than the 30 s split, so
    // the check fails and lists the movement.
    EXPECT_EQ(box.ClearanceTimeChangeOK(c.delta, route, xLink, st, plan, DIRight, Through), c.ok)
        << c.walk << " " << c.awf << " " << c.delta;
    EXPECT_EQ(box.ListIsEmpty(), c.ok) << "a passing movement lists nothing";
  }
}

TEST_F(ScrollableWarningTest, ClearanceUsesTheNetworksCurrentCycle) {
  // 34 s of clearance fails 30 % of 100 s but fits 30 % of 150 s.
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 150}});
  // Any record added here is a copy of plan 0, its 30 % split included.
  x->TimingPlan.resize(2, x->TimingPlan[0]);
  TIntersectStaticRecord st = x->Static;
  TMovementStaticRecord& m = st.ApproachData[DIRight].MovementData[Through];
  // With the other times at zero the clearance is the yellow time alone, 34 s.
  m.WalkTime = m.FlashingDontWalkTime = m.AdvanceWarningFlasherLagTime = m.AllRedTime = 0;
  m.YellowTime = 34;
  TScrollableWarning box;
  EXPECT_FALSE(box.ClearanceTimeChangeOK(0, route, xLink, st, x->TimingPlan[0], DIRight, Through));
  // The calls before and after pass the same plan 0 record, so only the network's current plan can
  // change the verdict: 30 % of 150 s is 45 s.
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  box.ClearList();
  EXPECT_TRUE(box.ClearanceTimeChangeOK(0, route, xLink, st, x->TimingPlan[0], DIRight, Through));
}

TEST_F(ScrollableWarningTest, SplitsChangeOKReadsTheIntersectionsCurrentPlan) {
  // Plan 0 gives 50 %, plan 1 (current) 30 %; minimum split 25 s.
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 100}});
  x->TimingPlan.resize(2, x->TimingPlan[0]);
  // If the check read plan 0, the 35 s asked for below would fit its 50 s and pass; the expected
  // failure proves that plan 1 is read.
  setSplit(*x, 0, DIRight, 50);
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  x->Static.ApproachData[DIRight].MovementData[Through].MinimumSplit = 25;
  // The reference is taken after the resize, which may move the records; X's list must not be
  // resized again while it is in use.
  uint8_t& options = x->TimingPlan[1].ApproachData[DIRight].MovementData[Through].MovementTimingOptions;

  TScrollableWarning box;
  EXPECT_TRUE(box.SplitsChangeOK(0, route, xLink, DIRight, Through));
  EXPECT_FALSE(box.SplitsChangeOK(10, route, xLink, DIRight, Through)) << "35 s > 30 s of the current plan";
  options = kMovementOptionClearanceOverrides;
  box.ClearList();
  EXPECT_FALSE(box.SplitsChangeOK(10, route, xLink, DIRight, Through)) << "the clearance bit does not override";
  options = kMovementOptionMinimumSplitOverrides;
  box.ClearList();
  EXPECT_TRUE(box.SplitsChangeOK(10, route, xLink, DIRight, Through));
  EXPECT_TRUE(box.ListIsEmpty());

  // An intersection without a record for the current plan has nothing to exceed.
  y->TimingPlan.resize(1);
  EXPECT_TRUE(box.SplitsChangeOK(50, route, yLink, DIRight, Through));
}

TEST_F(ScrollableWarningTest, HeadingsGroupTheMovementsOfOneIntersection) {
  TScrollableWarning box;
  EXPECT_FALSE(failClearance(box, *x, xLink, DIRight));
  EXPECT_FALSE(failClearance(box, *x, xLink, DILeft));
  EXPECT_FALSE(failClearance(box, *y, yLink, DIRight));
  // The heading appears when the intersection differs from the one before, so X's two movements
  // share one and Y gets its own.
  const QStringList expected = {"\"X\" of \"Main Street\"", "\tEastbound Through (Phase 2)",
                                "\tWestbound Through (Phase 6)", "\"Y\" of \"Main Street\"",
                                "\tEastbound Through (Phase 2)"};
  EXPECT_EQ(box.Lines(), expected);

  // A new batch repeats the heading.
  box.ClearList();
  // Y was also the last heading before the clear, so seeing it again shows that ClearList forgets
  // the previous intersection too.
  EXPECT_FALSE(failClearance(box, *y, yLink, DILeft));
  EXPECT_EQ(box.Lines(), (QStringList{"\"Y\" of \"Main Street\"", "\tWestbound Through (Phase 6)"}));

  // The unused-movement list names the intersection with its ID.
  box.ClearList();
  box.SplitsForUnusedMovement(route, yLink, DIRight, Through);
  box.SplitsForUnusedMovement(route, yLink, DILeft, Through);
  EXPECT_EQ(box.Lines(), (QStringList{"\"Y (#12)\" of \"Main Street\"", "\tEastbound Through (Phase 2)",
                                      "\tWestbound Through (Phase 6)"}));
}

TEST_F(ScrollableWarningTest, MissingNodesAreGroupedByNodeIncludingNodeZero) {
  TScrollableWarning box;
  box.ConnectingNodeNumberNotFound(5, 7);
  box.ConnectingNodeNumberNotFound(5, 9);
  box.ConnectingNodeNumberNotFound(6, 1);
  EXPECT_EQ(box.Lines(), (QStringList{"Node #5 connects to missing nodes(s):", "\t#7", "\t#9",
                                      "Node #6 connects to missing nodes(s):", "\t#1"}));
  // Node 0 is a node like any other: its items get their heading.
  box.ClearList();
  // An empty list must not be taken for one that last wrote node 0, or this first item would lose
  // its heading.
  box.ConnectingNodeNumberNotFound(0, 3);
  box.ConnectingNodeNumberNotFound(0, 4);
  EXPECT_EQ(box.Lines(), (QStringList{"Node #0 connects to missing nodes(s):", "\t#3", "\t#4"}));
}

TEST_F(ScrollableWarningTest, HandOverToTheErrorStore) {
  struct Case {
    const char* label;
    const char* expected;
  } cases[] = {{"A", "A\r\nB\r\n"}, {"", "B\r\n"}};
  for (const Case& c : cases) {
    ResetGlobalErrorStore();
    TScrollableWarning box;
    box.AddLine(QStringLiteral("B"));
    box.WarningLabel->setText(QString::fromLatin1(c.label));
    // The label text goes ahead of the lines and each part ends with CR LF; an empty label adds no
    // blank line. The positive code passed in is stored negated.
    box.SetGlobalErrorMsg(QStringLiteral("ImportUTDF"), 15001);
    EXPECT_EQ(GetGlobalPlainErrorMsg(), c.expected) << c.label;
    EXPECT_EQ(GetGlobalErrorCode(), -15001) << c.label;
    EXPECT_EQ(GetGlobalMsgType(), mtWarning);
    EXPECT_EQ(GetGlobalHelpContext(), 14) << "the box's default help context";
    EXPECT_EQ(GetGlobalErrorLocation(), "ImportUTDF");
  }
}

TEST_F(ScrollableWarningTest, MultiErrorBoxHandOverAndWarningForm) {
  for (bool warning : {false, true}) {
    ResetGlobalErrorStore();
    TMultiErrorMsgBox box;
    box.AddLine(QStringLiteral("first"));
    box.AddLine(QStringLiteral("second"));
    box.SetHelpContext(147);
    if (warning) box.ChangeToWarning();
    box.SetGlobalErrorMsg(QStringLiteral("Merge"), 21014);
    // Here the lines are joined by a bare line feed and CR LF comes once at the end, unlike the
    // hand-over of the warning box.
    EXPECT_EQ(GetGlobalPlainErrorMsg(), "first\nsecond\r\n");
    EXPECT_EQ(GetGlobalErrorCode(), 21014) << "not negated";
    EXPECT_EQ(GetGlobalMsgType(), warning ? mtWarning : mtError);
    EXPECT_EQ(GetGlobalHelpContext(), 147);
    EXPECT_EQ(box.YesBtn->text(), warning ? "OK" : "&Yes");
    // The box is not shown in this test, so isVisible would be false for both forms; isHidden
    // tells whether the button itself was hidden.
    EXPECT_EQ(box.NoBtn->isHidden(), warning);
    EXPECT_EQ(box.ConfirmationQueryLabel->isHidden(), warning);
    EXPECT_EQ(box.ConfirmationQueryLabel->text(), "Apply changes anyway?");
    EXPECT_EQ(box.windowTitle(), warning ? "Warning" : "Confirmation");
  }
}

TEST_F(ScrollableWarningTest, MultiErrorBoxAnswers) {
  TMultiErrorMsgBox question;
  // Showing instead of executing the dialog keeps the test from blocking in a nested event loop,
  // so it can click the button itself.
  question.show();
  question.YesBtn->click();
  EXPECT_EQ(question.result(), mrYes);
  question.show();
  question.NoBtn->click();
  EXPECT_EQ(question.result(), mrNo);
  TMultiErrorMsgBox warning;
  warning.ChangeToWarning();
  warning.show();
  // The same button that answered mrYes above must answer mrOk once the box is a warning.
  warning.YesBtn->click();
  EXPECT_EQ(warning.result(), mrOk);
}

TEST_F(ScrollableWarningTest, LabelHeight) {
  struct Case {
    const char* name;
    std::vector<MeasuredTextLine> lines;
    int labelWidth;
    int expected;
  } cases[] = {
      {"one line keeps its height", {{100, 15}}, 200, 15},
      {"a wide line takes ceil(w / L) rows", {{450, 15}}, 200, 45},
      {"exactly one label width is one row", {{200, 15}}, 200, 15},
      {"three lines: 3/2 of 45, rounded", {{100, 15}, {100, 15}, {100, 15}}, 200, 68},
      {"two lines: twice", {{100, 15}, {300, 15}}, 200, 90},
      {"no label width", {{100, 15}, {100, 15}}, 0, 0},
  };
  // Each line takes ceil(w / L) rows of its own height, and with n > 1 lines the sum is scaled by
  // n / (n - 1). For widths 100 and 300 at L = 200 that is 15 + 30 = 45, times 2 = 90. A label
  // width of 0 gives 0.
  for (const Case& c : cases) EXPECT_EQ(WrappedLabelHeight(c.lines, c.labelWidth), c.expected) << c.name;
}

TEST_F(ScrollableWarningTest, EmptyLabelHidesTheTopPanel) {
  for (bool empty : {true, false}) {
    TScrollableWarning box;
    box.AddLine(QStringLiteral("line"));
    if (empty) box.WarningLabel->clear();
    box.show();
    // Lets the pending show and layout events run before visibility is read.
    QApplication::processEvents();
    EXPECT_EQ(box.TopPanel->isVisible(), !empty);
    EXPECT_EQ(box.windowTitle(), "Warning");
    EXPECT_GE(box.minimumWidth(), 200);
    box.close();
  }
}

TEST_F(ScrollableWarningTest, WithoutAMainWindowThePresenterLeavesTheContentToTheCaller) {
  ScrollableWarningPresenter presenter(nullptr);
  // False tells the caller that the presenter did not take the content, so the caller still has to
  // deal with it.
  EXPECT_FALSE(presenter.ShowModal(QStringLiteral("label"), {QStringLiteral("line")}, 14));
}

}  // namespace
