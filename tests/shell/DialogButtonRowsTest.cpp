// The button row at the foot of every dialog, read off the shown dialog: its
// captions left to right, where the stretch stands, the default button and
// the object names tests find the buttons by.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "analysis/windows/ReportExpressionForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "network/IntersectionEditModel.h"
#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/MovementParametersForm.h"
#include "network/windows/NetworkBackgroundForm.h"
#include "network/windows/NetworkDlg.h"
#include "network/windows/SatFlowAdjustFactDlg.h"
#include "network/windows/SelIntersectsForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ActiveViews.h"
#include "shell/ActiveViewsWidgets.h"
#include "shell/CommandTable.h"
#include "shell/ConfirmOverwriteDlg.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/ScrollableWarning.h"
#include "shell/SelectCycleDlg.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/TurningMovementCountForm.h"
#include "utdf/windows/UTDFMergedDataForm.h"

namespace {

// The lowest row of push buttons of the shown dialog, widened so that a
// stretch shows as a wide gap: "~" for a stretch, "*" after the default
// button, "#name" after a named one; e.g. "~ OK*#OKBtn Cancel &Help".
QString FootRow(QDialog& d) {
  // The size is set and pending events are run before any position is read, so the layout has
  // already placed the buttons. A dialog wider than 900 keeps its own width.
  d.resize(std::max(d.width(), 900), d.height());
  d.show();
  QApplication::processEvents();
  std::vector<std::pair<QRect, QPushButton*>> shown;
  // The search goes through nested widgets too, so positions are mapped to the dialog to be
  // comparable. Buttons hidden within the dialog are left out.
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->isVisibleTo(&d)) shown.push_back({QRect(b->mapTo(&d, QPoint(0, 0)), b->size()), b});
  // Without this return a dialog with no buttons would read as a lone "~", because the closing
  // check below measures from previousRight = 0.
  if (shown.empty()) return QStringLiteral("(none)");
  int bottom = 0;
  for (const auto& s : shown) bottom = std::max(bottom, s.first.center().y());
  // Rows are told apart by vertical centre, with 3 pixels of tolerance. With centres at 40, 300
  // and 302, bottom is 302: the buttons at 300 and 302 stay and the one at 40 goes.
  std::erase_if(shown, [bottom](const auto& s) { return std::abs(s.first.center().y() - bottom) > 3; });
  // findChildren returns the buttons in object-tree order, which need not be their order on
  // screen.
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first.left() < b.first.left(); });
  constexpr int kStretch = 60;  // wider than any margin or spacing
  QStringList row;
  // Starting at the dialog's left edge lets a leading stretch be found like any other gap. A first
  // button from 650 to 729 gives 650 - 0 > 60 and so a "~"; a next one at 736 is only 7 away and
  // gives none.
  int previousRight = 0;
  for (const auto& [rect, b] : shown) {
    if (rect.left() - previousRight > kStretch) row << QStringLiteral("~");
    row << b->text() + (b->isDefault() ? QStringLiteral("*") : QString()) +
               (b->objectName().isEmpty() ? QString() : QStringLiteral("#") + b->objectName());
    previousRight = rect.right();
  }
  // The space after the last button tells a centred row, "~ OK* &Help ~", from a right-aligned
  // one, "~ OK* &Help".
  if (d.width() - previousRight > kStretch) row << QStringLiteral("~");
  d.hide();
  return row.join(QLatin1Char(' '));
}

class DialogButtonRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    // A fatal failure in here ends SetUp, and GoogleTest then skips the test body, so the tests
    // use form without checking it.
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  }
  void TearDown() override {
    TestDialogs().OffAny();
    // The handler set for this dialog refers to a local variable of the test, so it must go even
    // when an ASSERT ends that test early.
    TestDialogs().Off<TEditIntersectionDlg>();
    // The program is taken down while the settings and message sink scopes still stand, since the
    // fixture's members are destroyed only after TearDown.
    startup.reset();
    ResetForMainWindowTest();
  }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  // Declared after settings, so it is destroyed first and never outlasts the store it points to;
  // sinkScope and rec follow the same order.
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

TEST_F(DialogButtonRows, EveryDialogKeepsItsCaptionsOrderDefaultAndNames) {
  IntersectionLink* node = IntersectPointer(0, 1);
  TDiagramRoute* route = Diagrams().At(0);
  TPseudoStaticIntersectRecord work;
  work.IntersectStatic = node->IntersectionParameters->Static;
  work.IntersectTimingPlan = CurrentPlanOf(*node);
  const QString mergeFile = dir.filePath(QStringLiteral("Missing.csv"));
  // Each case holds a factory, not a dialog, so that a dialog is built only at its turn. The
  // factories that capture by reference use node, route, work and mergeFile, which outlive the
  // loop.
  const struct {
    const char* dialog;
    std::function<std::unique_ptr<QDialog>()> make;
    const char* row;
  } cases[] = {
      {"number of intersections", [] { return std::make_unique<TNumOfIntersectsDlg>(); }, "~ OK* Cancel &Help"},
      {"link intersections", [] { return std::make_unique<TLinkIntsDlg>(); }, "~ OK* Cancel &Help"},
      {"distance", [] { return std::make_unique<TGetNumberDlg>(); }, "~ OK* Cancel &Help"},
      {"reset distances", [] { return std::make_unique<TResetDistanceForm>(); }, "~ &Yes* &No"},
      {"increment ID", [] { return std::make_unique<TIDIncrForm>(); }, "~ &Yes* &No &Help"},
      {"select cycle", [] { return std::make_unique<TSelectCycleDlg>(); }, "~ OK* &Help"},
      {"scrollable warning", [] { return std::make_unique<TScrollableWarning>(); }, "~ OK* &Help ~"},
      {"findings question", [] { return std::make_unique<TMultiErrorMsgBox>(); }, "~ &Yes* &No &Help ~"},
      {"findings warning",
       [] {
         auto box = std::make_unique<TMultiErrorMsgBox>();
         // Switched before FootRow shows the box, so one class yields two rows: the question above
         // and this warning.
         box->ChangeToWarning();
         return box;
       },
       "~ OK* &Help ~"},
      {"confirm overwrite", [] { return std::make_unique<TConfirmOverwriteDlg>(); }, "~ &Help"},
      {"trip selection", [] { return std::make_unique<TTripSelectionForm>(); },
       "&Check All &Uncheck All ~ OK* Cancel Help"},
      {"report expression", [] { return std::make_unique<TReportExpressionForm>(); }, "~ OK*#OKBtn Cancel Help"},
      {"splits source", [] { return std::make_unique<TSplitsSourceDlg>(); }, "~ OK* Cancel Help"},
      {"cycle lengths", [] { return std::make_unique<TChooseCycleLengthDlg>(); }, "~ OK*#OKBtn"},
      {"merge UTDF data", [&] { return std::make_unique<TUTDFMergedDataForm>(nullptr, mergeFile); }, "~ Merge* Cancel"},
      {"turning movement counts", [] { return std::make_unique<TTurningMovementCountForm>(); }, "~ OK* Cancel Help"},
      {"network view properties", [this] { return std::make_unique<TNetworkBackgroundForm>(form); },
       "~ OK* Cancel Apply#ApplyBtn"},
      {"network parameters", [] { return std::make_unique<TNetworkDlg>(); }, "Prev Next ~ OK* Cancel Apply &Help"},
      {"movement parameters",
       [&] { return std::make_unique<TMovementParametersForm>(nullptr, Through, DIRight, work, node, route); },
       "<< &Previous#PreviousBtn &Next >>#NextBtn ~ OK*#OKBtn Cancel#CancelBtn &Help#HelpBtn"},
      {"lane group parameters",
       [&] { return std::make_unique<TSatFlowAdjustFactDlg>(nullptr, Thru, DIRight, work, node, route); },
       "Previous#PreviousBtn Next#NextBtn ~ OK*#OKBtn Cancel#CancelBtn &Help#HelpBtn"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<QDialog> d = c.make();
    // EXPECT lets the remaining dialogs be read after a mismatch, and c.dialog names the one that
    // differs.
    EXPECT_EQ(FootRow(*d).toStdString(), c.row) << c.dialog;
  }
}

// The dialogs a command builds and runs itself, read while they show.
TEST_F(DialogButtonRows, DialogsOfCommandsKeepTheirRows) {
  QString row;
  // Runs while the command is still inside trigger(), so the row is handed out through the
  // captured variable. Returning Rejected answers the dialog without accepting it.
  auto read = [&row](QDialog& d) {
    row = FootRow(d);
    return int(QDialog::Rejected);
  };

  TestDialogs().On<TEditIntersectionDlg>(read);
  Diagrams().At(0)->SelectedIntersects = {IntersectPointer(0, 1)};
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
  ASSERT_NE(window, nullptr);
  form->BringToFore(window);
  window->FormActivate();
  window->SetSelectionState(SSIntersection);
  form->EnableIntersectionButtons(true);
  QAction* f7 = form->findChild<QAction*>(QStringLiteral("ViewIntersectionParameters"));
  // Triggering a disabled action does nothing, so the window, selection and button state set above
  // must come first; a missing step fails here and not as an empty row.
  ASSERT_TRUE(f7 && f7->isEnabled());
  f7->trigger();
  EXPECT_EQ(row.toStdString(),
            "<< &Previous#PreviousIntersectionBtn Ne&xt >>#NextIntersectionBtn ~ OK*#OKBtn Cancel#CancelBtn "
            "&Apply#ApplyBtn &Help#HelpBtn");

  TestDialogs().On<TSelIntersectsForm>([&row](TSelIntersectsForm& d) {
    row = FootRow(d);
    return int(QDialog::Rejected);
  });
  form->CommandSet->UpdateActions();
  for (auto [command, expected] :
       {std::pair{"OptimizeShiftOffsetsAction", "~ OK*#OKBtn Cancel#CancelBtn &Apply#ApplyBtn &Help#HelpBtn"},
        std::pair{"OptimizeLockTimingsAction",
                  "~ Lock Timings#OKBtn Unlock Timings*#UnlockBtn Cancel#CancelBtn &Help#HelpBtn"}}) {
    // Cleared for each command, so that one showing no dialog fails on an empty row and not on
    // text left by the one before.
    row.clear();
    QAction* a = form->findChild<QAction*>(QString::fromLatin1(command));
    ASSERT_TRUE(a && a->isEnabled()) << command;
    a->trigger();
    EXPECT_EQ(row.toStdString(), expected) << command;
  }
  TestDialogs().Off<TSelIntersectsForm>();

  // The volumes question runs its own loop: read it from inside.
  row.clear();
  // The timer must be queued before the call below, which returns only once the question is
  // closed. It fires when the question's loop starts handling events.
  QTimer::singleShot(0, form, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      row = FootRow(*d);
      // Closes the question so that the waiting call can return; the Cancel expected below is the
      // result of this rejection.
      d->reject();
    }
  });
  EXPECT_EQ(AskNewPlanVolumes(form, AddTimingPlanQuestion()), TNewPlanVolumes::Cancel);
  EXPECT_EQ(row.toStdString(), "~ OK* Cancel Help");
}

}  // namespace
