#include "shell/IntersectionEditorSetup.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/LinkIntersections.h"
#include "network/IntersectionEditHooks.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/SatFlowAdjustFactDlg.h"
#include "platform/MessageSink.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/SmallDialogs.h"
#include "shell/VoDataModule.h"
#include "triplog/GeographUtils.h"

namespace {

int runModal(QDialog& dialog) {
  const auto& runner = SmallDialogModalRunner();
  return runner ? runner(dialog) : dialog.exec();
}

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

}  // namespace

void InstallIntersectionEditor(TCorvantaMainForm& form) {
  DiagramFormServices().ShowIntersectionParameters = [&form](TDiagramRoute& route, IntersectionLink& node) {
    ShowIntersectionEditor(route, node, &form);
  };
  VoDataModuleServices().IntersectionEditor = []() -> ICycleTimerWindow* {
    return EditIntersectionDlg() ? &editorTimer : nullptr;
  };

  EditIntersectionDlgHooks& dlg = EditIntersectionDlgServices();
  dlg.RestoreWindowPosition = [](QWidget& w, const QString& ident) {
    std::vector<int> none;
    if (ApplicationDataModule) ApplicationDataModule->GetWindowPosition(ident, &w, none);
  };
  dlg.SaveWindowPosition = [](QWidget& w, const QString& ident) {
    if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, &w);
  };
  dlg.RegisterSelector = [&form](ITimingPlanSelector* s) { form.PlanSwitcher.RegisterSelector(s); };
  dlg.UnregisterSelector = [&form](ITimingPlanSelector* s) { form.PlanSwitcher.UnregisterSelector(s); };
  dlg.CycleTimerShown = [] {
    const auto& on = VoDataModuleServices().TimerViewOn;
    return on && on();
  };
  dlg.LaneGroupParameters = [&form](QWidget* owner, LaneGroupIndex laneGroup, DirectionIndex direction,
                                    TPseudoStaticIntersectRecord& workingCopy, IntersectionLink* node,
                                    TDiagramRoute* route) {
    TSatFlowAdjustFactDlg dialog(owner, laneGroup, direction, workingCopy, node, route);
    dialog.PushUndo = [&form] {
      if (form.UndoList) form.UndoList->Add(std::make_unique<TUndoEditLaneGroup>());
    };
    const auto& runner = SatFlowAdjustFactModalRunner();
    return runner ? runner(dialog) : dialog.exec();
  };

  IntersectionEditHooks& edit = IntersectionEditServices();
  edit.AverageGPSPosition = [](const TDiagramRoute& route, IntersectionLink* node) {
    return GetAverageGPSPosition(route, node);
  };
  edit.ShowFindings = [&form](const QStringList& lines, const QString& question, int helpContext) {
    TMultiErrorMsgBox box(EditIntersectionDlg() ? static_cast<QWidget*>(EditIntersectionDlg()) : &form);
    for (const QString& line : lines) box.AddLine(line);
    box.ConfirmationQueryLabel->setText(question);
    box.SetHelpContext(helpContext);
    box.StringList->moveCursor(QTextCursor::Start);
    return runModal(box) == mrYes;
  };
  edit.AskIDIncrement = [&form](const QString& text, int& signedStep) {
    TIDIncrForm dialog(EditIntersectionDlg() ? static_cast<QWidget*>(EditIntersectionDlg()) : &form);
    dialog.MessageLabel->setText(text);
    if (runModal(dialog) != QDialog::Accepted) return false;
    signedStep = dialog.SignedStep();
    return true;
  };
  edit.RedrawBandsOfAffectedDiagrams = [](TDiagramRoute& route) {
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route)) w->RedrawBandsOfAffectedDiagrams();
  };
  edit.CommonIDGeographicWarning = [](TDiagramRoute*, IntersectionLink* node) {
    QString text;
    GetWarningGeoseparatedIntersectionsWithCommonID(node, text);
    return text;
  };
}

void UninstallIntersectionEditor() {
  DiagramFormServices().ShowIntersectionParameters = nullptr;
  VoDataModuleServices().IntersectionEditor = nullptr;
  EditIntersectionDlgServices() = {};
  IntersectionEditHooks& edit = IntersectionEditServices();
  edit.AverageGPSPosition = nullptr;
  edit.ShowFindings = nullptr;
  edit.AskIDIncrement = nullptr;
  edit.RedrawBandsOfAffectedDiagrams = nullptr;
  edit.CommonIDGeographicWarning = nullptr;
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
