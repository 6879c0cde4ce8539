// The intersection editor's findings on the values of an intersection are
// asked about once: walked with "Next >>" and "<< Previous" through each
// diagram of the sample, back and forth, then Apply and OK, no intersection
// is asked about the same findings twice, while a value that changes a
// finding is asked about again. Through the real main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSize>
#include <map>
#include <set>
#include <utility>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "network/windows/EditIntersectionDlg.h"
#include "shell/MultiErrorMsgBox.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/IntersectionEditorRun.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

class EditorFindingsAskedOnce : public SampleMainWindowTest {
 protected:
  void SetUp() override {
    SampleMainWindowTest::SetUp();
    // Every findings box is answered Yes and noted with the intersection
    // the editor shows.
    TestDialogs().On<TMultiErrorMsgBox>([this](QDialog& d) {
      auto& box = static_cast<TMultiErrorMsgBox&>(d);
      TEditIntersectionDlg* editor = EditIntersectionDlg();
      asked.push_back({editor ? editor->GetIntersection() : nullptr, box.StringList->toPlainText()});
      return int(mrYes);
    });
    // The first diagram's left turns given a through's 12 s flashing don't
    // walk: their clearance then runs past their splits, findings to ask about.
    for (IntersectionLink* n = Diagrams().At(0)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (auto& a : n->IntersectionParameters->Static.ApproachData)
        for (MovementIndex m : {LeftTurn, LagLeftTurn}) a.MovementData[m].FlashingDontWalkTime = 12;
  }
  void TearDown() override {
    TestDialogs().Off<TMultiErrorMsgBox>();
    TestDialogs().Off<TEditIntersectionDlg>();
    SampleMainWindowTest::TearDown();
  }
  // Opens the editor on the diagram's first intersection as a click does
  // and runs work in it.
  void inEditor(int diagram, const std::function<void(TEditIntersectionDlg&)>& work) {
    TDiagramRoute* r = Diagrams().At(diagram);
    ASSERT_NE(TCorvantaMainForm::DiagramWindowOf(r), nullptr);
    const int opened = RunIntersectionEditor(r, r->FirstIntersect[0], [&](TEditIntersectionDlg& d) {
      work(d);
      return d.result();
    });
    ASSERT_EQ(opened, 1);
  }
  static int walk(QPushButton* button) {
    int steps = 0;
    while (button->isEnabled() && steps < 1000) {
      button->click();
      ++steps;
    }
    return steps;
  }

  std::vector<std::pair<const IntersectionLink*, QString>> asked;
};

TEST_F(EditorFindingsAskedOnce, TheSameFindingsOfTheSameValuesAreAskedOnce) {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    SCOPED_TRACE(Diagrams().At(d)->GetCaption().toStdString());
    asked.clear();
    ASSERT_NO_FATAL_FAILURE(inEditor(d, [](TEditIntersectionDlg& dlg) {
      EXPECT_GT(walk(dlg.NextIntersectionBtn), 0);
      walk(dlg.PrevIntersectionBtn);
      walk(dlg.NextIntersectionBtn);
      EXPECT_TRUE(dlg.ApplyBtnClick());
      dlg.OKBtn->click();
    }));
    std::map<std::pair<const IntersectionLink*, QString>, int> times;
    for (const auto& a : asked) ++times[a];
    for (const auto& [what, n] : times)
      EXPECT_EQ(n, 1) << "asked " << n << " times about " << what.second.toStdString();
    if (d == 0) EXPECT_FALSE(asked.empty()) << "the sample's first diagram has no findings to ask about";
  }
}

// The same intersection with a split changed: its findings name new values
// and are asked about again.
TEST_F(EditorFindingsAskedOnce, AChangedValueIsAskedAboutAgain) {
  ASSERT_NO_FATAL_FAILURE(inEditor(0, [this](TEditIntersectionDlg& dlg) {
    // The first intersection with findings.
    EXPECT_TRUE(dlg.ApplyBtnClick());
    while (asked.empty() && dlg.NextIntersectionBtn->isEnabled()) {
      dlg.NextIntersectionBtn->click();
      asked.clear();
      EXPECT_TRUE(dlg.ApplyBtnClick());
    }
    const size_t first = asked.size();
    ASSERT_GT(first, 0u) << "no intersection of the first diagram has findings";
    EXPECT_TRUE(dlg.ApplyBtnClick());
    EXPECT_EQ(asked.size(), first) << "asked again with nothing changed";
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        if (QDoubleSpinBox* box = dlg.SplitEdit[d][m]; box && box->isEnabled()) box->setValue(box->value() + 1);
    EXPECT_TRUE(dlg.ApplyBtnClick());
    EXPECT_GT(asked.size(), first) << "changed splits were not asked about";
    dlg.reject();
  }));
}

}  // namespace
