// The optimizer's notices through the real main window: the yellow-trap
// notes after Optimize > Optimize Offsets in the list box as a warning,
// captioned so, and nothing else said (nothing left in the error store, no
// other message), and the wait cursor gone when the run ends.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/MainWindowTestSetup.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/OffsetOptimizer.h"
#include "network/windows/OptimizeForm.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"

namespace {

// Sets up one intersection so that an optimizer run must report a yellow trap, then records what
// the user is shown. The window is started on the sample in SetUp; the test edits the current
// timing plan in place, registers its dialog handlers and message sink, and only then triggers the
// command. Its checks read values that the handler copied out of the list box.
class OptimizerServicesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  }
  // The main window is destroyed before the shared state is reset, so nothing of it is left to see
  // the reset.
  void TearDown() override {
    TestDialogs().OffAny();
    TestDialogs().Off<TOptimizeForm>();
    startup.reset();
    ResetForMainWindowTest();
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

TEST_F(OptimizerServicesWindowTest, YellowTrapNotesShowInTheWarningListBox) {
  ASSERT_TRUE(OptimizerServicesInstalled());
  TDiagramRoute* route = Diagrams().At(0);
  ASSERT_TRUE(route && route->FirstIntersect[0] && route->FirstIntersect[0]->NextIntersect[0]);
  IntersectionLink* node = route->FirstIntersect[0]->NextIntersect[0];
  // A reference into the current plan, so the edits below are what the optimizer reads.
  TIntersectTimingPlanRecord& plan = *CurrentPlanOf(node);
  // A lagging protected left facing a permitted one, locked so the run keeps it.
  plan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lag;
  plan.ApproachData[DIRight].ApproachWide.PhaseSequenceLock = PL_AllCombosLocked;
  // Only the yellow-trap bit is cleared, in both opposing directions and for each movement; the
  // other option bits stay. The cast is needed because ~ yields an int.
  for (int m = 0; m < kMovementCount; ++m) {
    plan.ApproachData[DIRight].MovementData[m].MovementTimingOptions &= uint8_t(~kMovementOptionYellowTrapAllowed);
    plan.ApproachData[DILeft].MovementData[m].MovementTimingOptions &= uint8_t(~kMovementOptionYellowTrapAllowed);
  }
  node->IntersectionParameters->Static.ApproachData[DILeft].ApproachWide.PermittedLeftTurn = 1;
  const QString name = node->IntersectionParameters->NameOfIntAndID();

  int shown = 0;
  QString text;
  bool warning = false;
  int help = 0;
  QString title;
  // Takes the dialogs other than the optimize form. The box's contents are copied out here, since
  // the box need not outlive the handler; a dialog of another type is rejected and not counted.
  TestDialogs().OnAny([&](QDialog& dialog) {
    auto* box = qobject_cast<TMultiErrorMsgBox*>(&dialog);
    if (!box) return int(QDialog::Rejected);
    ++shown;
    text = box->StringList->toPlainText();
    warning = box->IsWarning();
    help = box->HelpContext();
    title = box->windowTitle();
    EXPECT_TRUE(box->NoBtn->isHidden());
    return int(mrOk);
  });
  // Cleared after startup and just before the run, so an error found at the end can only come from
  // the optimization.
  ResetGlobalErrorStore();
  RecordingMessageSink said;
  ScopedMessageSink sink(&said);
  TestDialogs().On<TOptimizeForm>([](QDialog&) { return int(QDialog::Accepted); });
  form->CommandSet->UpdateActions();
  QAction* optimize = form->findChild<QAction*>(QStringLiteral("OptimizeOffsetsAction"));
  ASSERT_TRUE(optimize && optimize->isEnabled());
  optimize->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(warning);
  EXPECT_EQ(title, QStringLiteral("Warning"));
  // The streamed text is evaluated only when the check fails, so front() is not called while both
  // lists are empty.
  EXPECT_TRUE(said.asked.empty() && said.notified.empty())
      << (said.asked.empty() ? said.notified.front().text : said.asked.front().text).toStdString();
  EXPECT_EQ(help, kYellowTrapNotesHelpContext);
  EXPECT_TRUE(text.startsWith(name + QStringLiteral(":"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("The permitted ")));
  EXPECT_TRUE(text.contains(QStringLiteral("is followed by a lagging, protected ")));
  // This ending follows from the phase-sequence lock set above.
  EXPECT_TRUE(text.contains(QStringLiteral("so the optimization cannot change them to lag.")));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());
  // Null means that no override cursor is left on the application's stack.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
