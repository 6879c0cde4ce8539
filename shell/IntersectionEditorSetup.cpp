/*
 * Connects the intersection editor to the program: it registers the two host objects, lets the
 * cycle timer reach the open editor, and provides the F7 command that opens the editor on the
 * focus intersection. The hosts, the timer adapter and the diagram-change connection are static,
 * so they outlast every single editor window. The adapter holds no editor pointer but looks the
 * editor up on each call.
 */
#include "shell/IntersectionEditorSetup.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "appbase/ChangeNotifier.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/LinkIntersections.h"
#include "network/IntersectionEditHooks.h"
#include "network/IntersectionValidation.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/SatFlowAdjustFactDlg.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/IntersectionEditorHost.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/SmallDialogs.h"
#include "shell/VoDataModule.h"
#include "triplog/GeographUtils.h"

namespace {

// The cycle timer reaches the open editor through the timer's window interface.
class EditorCycleTimer : public ICycleTimerWindow {
 public:
  // Qt still reports a minimized window as visible, hence the separate test.
  bool IsShowingNotMinimized() const override {
    TEditIntersectionDlg* dlg = EditIntersectionDlg();
    return dlg && dlg->isVisible() && !dlg->isMinimized();
  }
  // A tick that arrives after the editor has closed finds no dialog and is dropped.
  void UpdateCycleTimer(const QDateTime& utc) override {
    if (TEditIntersectionDlg* dlg = EditIntersectionDlg()) dlg->UpdateCycleTimer(utc);
  }
};
EditorCycleTimer editorTimer;

}  // namespace

// Null tells the timer that no editor is open; otherwise it is always the same static adapter,
// whichever editor is showing.
ICycleTimerWindow* EditorCycleTimerWindow() { return EditIntersectionDlg() ? &editorTimer : nullptr; }

// The hosts are registered by address and so must outlive their users, which is why they are
// static. A second call registers the same two objects again.
void InstallIntersectionEditor() {
  static TShellIntersectionEditHost editHost;
  SetIntersectionEditHost(&editHost);
  static TShellEditIntersectionDlgHost dlgHost;
  SetEditIntersectionDlgHost(&dlgHost);
  // Changed bands of a diagram: the diagrams linked to it are drawn again
  // with it. Connected once, however often the program starts in a process.
  static const QMetaObject::Connection bands = QObject::connect(
      &ChangeNotifier(), &TChangeNotifier::DiagramChanged, [](TDiagramRoute* route, DiagramChange what) {
        if (what != DiagramChange::Bands) return;
        if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(route)) w->RedrawBandsOfAffectedDiagrams();
      });
}

void ViewIntersectionParametersExecute(TCorvantaMainForm& form) {
  if (Diagrams().IsEmpty()) return;
  TDiagramRoute* route = form.Views.GetFocusDiagram(true);
  IntersectionLink* node = form.Views.GetFocusIntersection();
  if (!route) return;
  // The old selection goes even when there is no focus intersection, which then leaves the diagram
  // with nothing selected.
  route->SelectedIntersects.clear();
  if (node) {
    route->SelectedIntersects = {node};
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(route)) {
      // The selection and its state are set before the click handler runs, as they would be after
      // a real click. A diagram without a window opens the editor directly instead.
      w->SetSelectionState(SSIntersection);
      w->Intersection1Click();
    } else {
      ShowIntersectionEditor(*route, *node, &form);
    }
  }
  if (IActiveView* active = form.Views.GetActiveTopControl(); active && active->ViewKind() == TViewKind::Outline)
    form.EnableIntersectionButtons(true);
}

// The action starts disabled and is left to the command binding to enable. Adding it to the form
// as well keeps F7 working when no menu is given.
void AddViewIntersectionCommand(TCorvantaMainForm& form, QMenu* menu) {
  auto* action = new QAction(QStringLiteral("&Intersection..."), &form);
  action->setObjectName(QStringLiteral("ViewIntersectionParameters"));
  action->setShortcut(QKeySequence(Qt::Key_F7));
  action->setEnabled(false);
  QObject::connect(action, &QAction::triggered, &form, [&form] { ViewIntersectionParametersExecute(form); });
  if (menu) menu->addAction(action);
  form.addAction(action);
  form.BindCommand(TCommand::IntersectionParameters, action);
}
