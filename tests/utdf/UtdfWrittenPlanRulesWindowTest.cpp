// What the real main window tells of a controller's plan: File > Save As of
// a UTDF file names every controller whose plan breaks a rule a controller's
// plan keeps (a phase the editor was told to accept below its minimum among
// them), and the intersection editor's splits' sum reads a node of a
// controller that runs other nodes as the rule check reads the controller.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QString>
#include <vector>

#include "model/ControllerPlanRules.h"
#include "model/LinkedSync.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"

namespace planruleswarned {

// Two signals on one controller (the second has no rows of its own; the
// first's plan names it as its Node 1), 90 s: both run Main Street in 2 and
// 6 for 50 s; the first's avenue then runs 4 and 8 (20 s), the second's
// avenue 3 and 7 (20 s). Each node runs 70 s of the controller's rings,
// which fill the cycle.
inline QString TwoNodeInterchange() {
  utdfsmall::Signal c = utdfsmall::PlainSignal(1), m = utdfsmall::PlainSignal(2);
  c.phases = {{2, 112, 50, 0}, {6, 122, 50, 0}, {4, 211, 20, 50}, {8, 221, 20, 50}, {3, 212, 20, 70},
              {7, 222, 20, 70}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {2, 6}},
             {QStringLiteral("SBT"), {1, 3}},
             {QStringLiteral("NBT"), {1, 7}}};
  QString t = utdfsmall::Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  return t;
}

// Two signals of 90 s, Main Street in 2 and 6, the avenue in 4 and 8, 45 s
// each; at the first, phase 4's minimum split is 40 s.
inline QString AvenueWithAMinimum() {
  utdfsmall::Signal s = utdfsmall::PlainSignal(1);
  s.phases = {{2, 112, 45, 0}, {4, 212, 45, 45}, {6, 122, 45, 0}, {8, 222, 45, 45}};
  utdfsmall::Signal t = s;
  t.id = 2;
  QString text = utdfsmall::Corridor{{s, t}}.text();
  text.replace(QStringLiteral("\r\nMinGreen,1,"), QStringLiteral("\r\nMinSplit,1,,,,40,,,,\r\nMinGreen,1,"));
  return text;
}

class PlanRulesWarnedWindow : public splitcommand::SplitCommandWindow {
 protected:
  // Phase p's split at node id typed from `was` to `typed` seconds in the
  // node's editor, the findings answered Yes, then File > Save As of the
  // combined UTDF file: what the export told.
  QString typeAndExport(int id, int p, double was, double typed) {
    TDiagramRoute* route = nullptr;
    IntersectionLink* node = controllertimes::nodeWithId(id, &route);
    EXPECT_TRUE(node);
    if (!node) return {};
    DirectionIndex d = DIRight;
    MovementIndex m = Through;
    EXPECT_TRUE(controllertimes::movementOf(*node, p, &d, &m)) << p;
    acceptFindings = true;
    editIntersection(route, node, [&](TEditIntersectionDlg& dlg) {
      dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
      QDoubleSpinBox* box = dlg.SplitEdit[d][m];
      box->setValue(box->value() * typed / was);  // seconds or percent, as shown
      emit box->editingFinished();
    });
    const QString edited = said();
    EXPECT_TRUE(edited.contains(QStringLiteral("is less than the minimum split"))) << edited.toStdString();
    const QString file = exportTo("Edited.CSV");
    EXPECT_FALSE(utdftool::readText(file).isEmpty());
    return said();
  }
};

}  // namespace planruleswarned

using namespace planruleswarned;

// Phase 4 typed from 45 to 38 s, the leftover to Main Street's throughs:
// every ring still fills the cycle, and the export names the phase below
// its minimum of 40 s.
TEST_F(PlanRulesWarnedWindow, TheExportNamesAPhaseBelowItsMinimumWhereTheRingsFit) {
  ASSERT_NO_FATAL_FAILURE(openShape(QStringLiteral("Minimum.csv"), AvenueWithAMinimum()));
  said();
  const QString told = typeAndExport(1, 4, 45, 38);
  EXPECT_TRUE(told.contains(QStringLiteral("(#1): ")) &&
              told.contains(QStringLiteral("(Phase 4) runs 38.0 s, below its minimum of 40.0 s")))
      << told.toStdString();
  ASSERT_NO_FATAL_FAILURE(expectUndoRestoresTheFile());
}

// us60's #1: phase 2 (38 s, minimum 36.3 s) typed down to 34 s and accepted.
// The export names the phase below its minimum, not only the ring it leaves
// short; Undo gives back the saved file.
TEST_F(PlanRulesWarnedWindow, TheExportNamesAPhaseTheEditorAcceptedBelowItsMinimum) {
  ASSERT_NO_FATAL_FAILURE(openCorridor("us60-mcdowell-l101-sat.csv"));
  said();
  const QString told = typeAndExport(1, 2, 38, 34);
  EXPECT_TRUE(told.contains(QStringLiteral("runs 34.0 s, below its minimum of 36.3 s"))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("(#1): "))) << told.toStdString();
  ASSERT_NO_FATAL_FAILURE(expectUndoRestoresTheFile());
}

// OK with nothing changed in the editor of either node of the two-node
// controller, whose plan the rule check passes, says nothing of the splits'
// sum; a cut of one node's avenue by 5 s (4 and 8 together), the leftover
// given to no phase, leaves the controller's rings 50 + 15 + 20 = 85 s of
// the cycle, and is told so. Undo gives back the saved file.
TEST_F(PlanRulesWarnedWindow, TheSplitsSumAtANodeOfATwoNodeControllerReadsTheController) {
  ASSERT_NO_FATAL_FAILURE(openShape(QStringLiteral("Interchange.csv"), TwoNodeInterchange()));
  said();
  for (int id : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "#" << id);
    TDiagramRoute* route = nullptr;
    IntersectionLink* node = controllertimes::nodeWithId(id, &route);
    ASSERT_TRUE(node);
    const std::vector<ControllerMember> members = ControllerMembersOf(route, node);
    ASSERT_EQ(members.size(), 2u);
    const ControllerPlanVerdict verdict = CheckController(members);
    ASSERT_TRUE(verdict.KeepsRules()) << verdict.Describe().toStdString();
    ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [](TEditIntersectionDlg&) {}));
    const QString told = said();
    EXPECT_FALSE(told.contains(QStringLiteral("Splits' sum is not equal to the cycle length"))) << told.toStdString();
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(1, &route);
  DirectionIndex d = DIRight;
  MovementIndex m = Through;
  ASSERT_TRUE(controllertimes::movementOf(*node, 4, &d, &m));
  acceptFindings = true;
  ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [&](TEditIntersectionDlg& dlg) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    dlg.LeftoverToThroughSplits->setChecked(false);
    QDoubleSpinBox* box = dlg.SplitEdit[d][m];
    box->setValue(box->value() * 15 / 20);
    emit box->editingFinished();
  }));
  const QString told = said();
  EXPECT_TRUE(told.contains(QStringLiteral("Splits' sum is not equal to the cycle length"))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("Avenue 1 (#1): its rings run phases for 85.0 s of the 90.0 s cycle")))
      << told.toStdString();
  ASSERT_NO_FATAL_FAILURE(expectUndoRestoresTheFile());
}
