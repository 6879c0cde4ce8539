#include "shell/IntersectionEditorSetup.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "appbase/ChangeNotifier.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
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
#include "shell/MultiErrorMsgBox.h"
#include "shell/SmallDialogs.h"
#include "shell/VoDataModule.h"
#include "triplog/GeographUtils.h"

namespace {

int runModal(QDialog& dialog) { return ExecDialog(dialog); }

// The cycle timer reaches the open editor through the timer's window interface.
class EditorCycleTimer : public ICycleTimerWindow {
 public:
  bool IsShowingNotMinimized() const override {
    TEditIntersectionDlg* dlg = EditIntersectionDlg();
    return dlg && dlg->isVisible() && !dlg->isMinimized();
  }
  void UpdateCycleTimer(const QDateTime& utc) override {
    if (TEditIntersectionDlg* dlg = EditIntersectionDlg()) dlg->UpdateCycleTimer(utc);
  }
};
EditorCycleTimer editorTimer;

// The editor's questions are owned by the editor while it is open.
QWidget* editorOrMainWindow() {
  if (TEditIntersectionDlg* dlg = EditIntersectionDlg()) return dlg;
  return CorvantaMainForm;
}

}  // namespace

ICycleTimerWindow* EditorCycleTimerWindow() { return EditIntersectionDlg() ? &editorTimer : nullptr; }

void InstallIntersectionEditor() {
  DiagramFormServices().ShowIntersectionParameters = [](TDiagramRoute& route, IntersectionLink& node) {
    if (CorvantaMainForm) ShowIntersectionEditor(route, node, CorvantaMainForm);
  };

  EditIntersectionDlgHooks& dlg = EditIntersectionDlgServices();
  dlg.RegisterSelector = [](ITimingPlanSelector* s) {
    if (CorvantaMainForm) CorvantaMainForm->PlanSwitcher.RegisterSelector(s);
  };
  dlg.UnregisterSelector = [](ITimingPlanSelector* s) {
    if (CorvantaMainForm) CorvantaMainForm->PlanSwitcher.UnregisterSelector(s);
  };
  dlg.PushEditLaneGroupUndo = [] {
    if (CorvantaMainForm && CorvantaMainForm->UndoList)
      CorvantaMainForm->UndoList->Add(std::make_unique<TUndoEditLaneGroup>());
  };
  dlg.CycleTimerShown = [] { return VoDataModuleHost().TimerViewOn(); };
  dlg.LaneGroupParameters = [](QWidget* owner, LaneGroupIndex laneGroup, DirectionIndex direction,
                               TPseudoStaticIntersectRecord& workingCopy, IntersectionLink* node,
                               TDiagramRoute* route) {
    TSatFlowAdjustFactDlg dialog(owner, laneGroup, direction, workingCopy, node, route);
    return ExecDialog(dialog);
  };

  IntersectionEditHooks& edit = IntersectionEditServices();
  edit.AverageGPSPosition = [](const TDiagramRoute& route, IntersectionLink* node) {
    return GetAverageGPSPosition(route, node);
  };
  edit.ShowFindings = [](const QStringList& lines, const QString& question, int helpContext) {
    if (!CorvantaMainForm) return AskFindingsThroughMessageSink(lines, question, helpContext);
    TMultiErrorMsgBox box(editorOrMainWindow());
    for (const QString& line : lines) box.AddLine(line);
    box.ConfirmationQueryLabel->setText(question);
    box.SetHelpContext(helpContext);
    box.StringList->moveCursor(QTextCursor::Start);
    return runModal(box) == mrYes;
  };
  edit.AskIDIncrement = [](const QString& text, int& signedStep) {
    if (!CorvantaMainForm) return false;
    TIDIncrForm dialog(editorOrMainWindow());
    dialog.MessageLabel->setText(text);
    if (runModal(dialog) != QDialog::Accepted) return false;
    signedStep = dialog.SignedStep();
    return true;
  };
  dlg.GPSPositions = [](QWidget* owner, TDiagramRoute* route, IntersectionLink* node, const QString& name,
                        bool& checkDistances) {
    return ShowIntersectGPSPositionForm(owner, route, node, name, checkDistances);
  };
  // The offers change the open editor's working copy.
  edit.CheckStraightLineDistances = [](TDiagramRoute*, IntersectionLink* node, bool) {
    TEditIntersectionDlg* editor = EditIntersectionDlg();
    return editor && editor->GetIntersection() == node ? editor->CheckStraightLineDistances() : true;
  };
  edit.CommonIDGeographicWarning = [](TDiagramRoute*, IntersectionLink* node) {
    QString text;
    GetWarningGeoseparatedIntersectionsWithCommonID(node, text);
    return text;
  };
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
  route->SelectedIntersects.clear();
  if (node) {
    route->SelectedIntersects = {node};
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(route)) {
      w->SetSelectionState(SSIntersection);
      w->Intersection1Click();
    } else {
      ShowIntersectionEditor(*route, *node, &form);
    }
  }
  if (IActiveView* active = form.Views.GetActiveTopControl(); active && active->ViewKind() == TViewKind::Outline)
    form.EnableIntersectionButtons(true);
}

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
