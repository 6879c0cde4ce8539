// "Minimize Timing Plan Transition" from the Optimize menu of the real main
// window on the sample: what the dialog offers, checks spreading to linked
// instances, the common shift it applies to every offset and its one undo.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <memory>

#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/windows/OptimizePlanTransitionForm.h"
#include "network/windows/PlanTransitionPanel.h"
#include "network/windows/SelIntersectsForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/MainWindow.h"
#include "tests/common/DialogAnswers.h"
#include "tests/documents/DocumentFixtures.h"

namespace {

// Runs the plan transition command of a real main window started on the sample. Each test hands a
// callback to transition(), which triggers the menu action and lets the callback act as the user
// of the dialog; the test then checks the dialog's state or the document left behind. The helpers
// read and write the live document, so an offset set before transition() is what the dialog works
// on.
class PlanTransitionMainWindow : public ::testing::Test {
 protected:
  // Both counts are preconditions: the tests index diagram 1 and timing plan 1 directly. The start
  // is wrapped because a fatal failure inside a helper returns only from that helper.
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir_, QSize(1200, 800), startup_, form_));
    ASSERT_EQ(Diagrams().Count(), 2);
    ASSERT_EQ(DocumentContext::instance().timingPlanCount(), 2);
  }
  // The handler captures locals of transition() by reference, so it must not outlive the test.
  void TearDown() override { TestDialogs().Off<TSelIntersectsForm>(); }

  // The handler is registered for the base form and narrowed by the cast. Another kind of
  // selection dialog is cancelled and leaves shown false, which fails the check at the end.
  void transition(std::function<int(TOptimizePlanTransitionForm&)> fill) {
    bool shown = false;
    TestDialogs().On<TSelIntersectsForm>([&](TSelIntersectsForm& d) {
      auto* f = dynamic_cast<TOptimizePlanTransitionForm*>(&d);
      if (!f) return int(QDialog::Rejected);
      shown = true;
      return fill(*f);
    });
    // Refreshes the enabled state first, because triggering a disabled QAction does nothing.
    form_->CommandSet->UpdateActions();
    QAction* a = form_->findChild<QAction*>(QStringLiteral("OptimizePlanTransitionAction"));
    ASSERT_TRUE(a && a->isEnabled());
    a->trigger();
    EXPECT_TRUE(shown);
  }
  // Returns a reference into the document, so assigning through it edits the current plan.
  static TIntersectTimingPlanRecord& current(IntersectionLink* n) {
    return n->IntersectionParameters->TimingPlan[size_t(DocumentContext::instance().currentTimingPlanIndex())];
  }
  // d must be the diagram that holds n, since the arterial parameters come from there.
  static double localCycle(int d, IntersectionLink* n) {
    return GetLocalCycleLength(Diagrams().At(d)->ArterialParameters, n->IntersectionParameters->Static, current(n),
                               DocumentContext::instance().currentTimingPlan().CycleLength);
  }
  // Every diagram node unchecked (its intersections with it).
  static void uncheckAll(TOptimizePlanTransitionForm& f) {
    for (int d = 0; d < Diagrams().Count(); ++d) f.DiagramItemOf(Diagrams().At(d))->setCheckState(0, Qt::Unchecked);
  }

  std::unique_ptr<SettingsStore> settings_ = makeMemorySettingsStore();
  // Holds a raw pointer to settings_, so it has to be declared after it and destroyed before it.
  ScopedSettingsStore settingsScope_{settings_.get()};
  RecordingMessageSink sink_;
  ScopedMessageSink sinkScope_{&sink_};
  QTemporaryDir dir_;
  std::unique_ptr<CorvantaStartup> startup_;
  TCorvantaMainForm* form_ = nullptr;
};

TEST_F(PlanTransitionMainWindow, OffersTheOtherPlansAndModesAndSpreadsChecksToLinkedInstances) {
  transition([](TOptimizePlanTransitionForm& f) {
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Minimize Timing Plan Transition"));
    TPlanTransitionPanel& o = *f.Options;
    const TNetworkTimingPlanRecord& pm = DocumentContext::instance().NetworkTimingPlan[1];
    EXPECT_EQ(o.OtherTimingPlan->count(), 1);
    EXPECT_EQ(o.OtherTimingPlan->itemText(0),
              QString::asprintf("%s (%.0f sec)", qUtf8Printable(pm.TimingPlanName.get()), double(pm.CycleLength)));
    // The item data is the plan's index, not its row: row 0 carries 1.
    EXPECT_EQ(o.OtherTimingPlan->itemData(0).toInt(), 1);
    EXPECT_EQ(o.TransitionMode->count(), 5);
    EXPECT_EQ(o.TransitionMode->itemText(2), QStringLiteral("Subtract  (at all intersections)"));
    EXPECT_EQ(o.TransitionMode->itemText(4), QStringLiteral("Specified at Intersection"));
    // Aiming for zero needs no plan, time or mode.
    EXPECT_TRUE(o.AimForZero->isChecked());
    EXPECT_TRUE(o.IgnoreOffsetLocks->isChecked());
    EXPECT_TRUE(o.MinimizeChange->isEnabled());
    EXPECT_FALSE(o.OtherTimingPlan->isEnabled());
    EXPECT_FALSE(o.TransitionMode->isEnabled());
    o.MinimizeChange->setChecked(true);
    EXPECT_TRUE(o.OtherTimingPlan->isEnabled());
    EXPECT_TRUE(o.TransitionTime->isEnabled());
    EXPECT_TRUE(o.TransitionMode->isEnabled());

    // Lakeshore's third intersection is Main Street's too (linked with
    // everything): checking one instance checks the other.
    uncheckAll(f);
    // The diagram index counts from 0, the intersection number from 1.
    IntersectionLink* shared = IntersectPointer(0, 3);
    IntersectionLink* other = nullptr;
    for (IntersectionLink* n = Diagrams().At(1)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (IntersectsAreLinked(n, shared, LTEverything) && n != shared) other = n;
    EXPECT_TRUE(other);
    // ASSERT macros return void and cannot be used in a lambda returning int, so a missing
    // instance leaves here before ItemOf() needs it.
    if (!other) return int(QDialog::Rejected);
    // Shows that the later check mark comes from the spreading and was not there already.
    EXPECT_EQ(f.ItemOf(other)->checkState(0), Qt::Unchecked);
    f.ItemOf(shared)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(f.ItemOf(other)->checkState(0), Qt::Checked);
    EXPECT_TRUE(f.OKBtn->isEnabled());
    return int(QDialog::Rejected);
  });
}

TEST_F(PlanTransitionMainWindow, AimingForZeroShiftsEveryOffsetByTheBestCommonAmountInOneUndoStep) {
  // Only Lakeshore's first two intersections count: at 30 % and 50 % of their
  // cycles, 70 % of a cycle brings them to 0 % and 20 %, the least sum.
  IntersectionLink* first = IntersectPointer(0, 1);
  IntersectionLink* second = IntersectPointer(0, 2);
  IntersectionLink* elsewhere = IntersectPointer(1, 1);
  // One shift in seconds is the same percentage for both only if their cycles are equal.
  ASSERT_EQ(localCycle(0, first), localCycle(0, second));
  current(first).IntersectionWide.Offset = 30;
  current(second).IntersectionWide.Offset = 50;
  const double cycle = localCycle(0, first);
  // The grid step is 0.5 s: a 100 s cycle gives 70 and passes, a 101 s cycle gives 70.7 and stops
  // the test.
  ASSERT_EQ(std::fmod(cycle * 0.7, 0.5), 0) << "the best shift lies on the search grid";
  const float elsewhereBefore = current(elsewhere).IntersectionWide.Offset;
  // Taken after the offsets are set, so undo must bring back 30 and 50, not the sample's values.
  const IntersectionBytes before = IntersectionBytesOf();

  double applied = -1;
  transition([&](TOptimizePlanTransitionForm& f) {
    uncheckAll(f);
    f.ItemOf(first)->setCheckState(0, Qt::Checked);
    f.ItemOf(second)->setCheckState(0, Qt::Checked);
    f.OKBtn->click();
    applied = f.AppliedShift;
    return int(QDialog::Accepted);
  });
  EXPECT_NEAR(applied, cycle * 0.7, 1e-9);
  // 30 + 70 = 100 has to wrap to 0.
  EXPECT_NEAR(current(first).IntersectionWide.Offset, 0, 1e-3);
  EXPECT_NEAR(current(second).IntersectionWide.Offset, 20, 1e-3);
  // Every other offset moved by the same seconds.
  const double moved = std::fmod(elsewhereBefore + 100.0 * applied / localCycle(1, elsewhere), 100.0);
  // Offsets are percentages of each intersection's own cycle: 70 s on a 140 s cycle adds 50
  // points, taking 80 to 30. This intersection was unchecked, yet it moves too.
  EXPECT_NEAR(current(elsewhere).IntersectionWide.Offset, moved, 1e-3);

  form_->FileActions->UpdateActions();
  // Triggered once, so a shift split over several undo steps would leave a difference.
  form_->FileActions->EditUndo->trigger();
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), before), "");
}

}  // namespace
