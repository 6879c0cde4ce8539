#include "shell/OutlineSetup.h"

#include <QApplication>
#include <QGuiApplication>

#include "diagram/windows/DiagramEditing.h"
#include "documents/UndoOperations.h"
#include "model/NeighbourServices.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkDlg.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/SmallDialogs.h"

namespace {

// The model's notices to the outline, while it exists.
class OutlineNotices : public IOutlineServices {
 public:
  void RebuildOutline(bool PreserveNodeExpansions) override {
    if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) outline->RebuildOutline(PreserveNodeExpansions);
  }
  void FreeIntersectionLinkArray() override {
    if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) outline->FreeIntersectionLinkArray();
  }
};

OutlineNotices& outlineNotices() {
  static OutlineNotices notices;
  return notices;
}

}  // namespace

void InstallOutlineAndNetworkDialog(TCorvantaMainForm& form) {
  TCorvantaMainForm* f = &form;
  SetOutlineServices(&outlineNotices());
  DiagramOutlineHooks& hooks = DiagramOutlineServicesHooks();
  hooks.Registered = [f](TDiagramOutlineDlg& outline) { f->Views.RegisterView(&outline); };
  hooks.Unregistered = [f](TDiagramOutlineDlg& outline) {
    f->Views.UnregisterView(&outline);
    f->Views.NotifyActiveFormList(&outline, afDeactivate);
  };
  hooks.AskNewIntersectionDistance = [f](IntersectionLink* left, IntersectionLink* right, float& distance) {
    return TGetNumberDlg::GetNewIntersectionDistance(left, right, distance, f);
  };
  hooks.RestoreWindowPosition = [](QWidget& w, const QString& ident, std::vector<int>& values) {
    if (ApplicationDataModule) ApplicationDataModule->GetWindowPosition(ident, &w, values);
  };
  hooks.SaveWindowPosition = [](QWidget& w, const QString& ident, const std::vector<int>& values) {
    if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, &w, values);
  };
  UndoOperationServices().ShowOutlineOnTop = [f] {
    if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) f->BringToFore(outline);
  };
  DiagramEditingServices().NetworkParameters = [f] { ViewNetworkParametersClick(*f); };
}

void UninstallOutlineAndNetworkDialog() {
  if (&OutlineServices() == &outlineNotices()) SetOutlineServices(nullptr);
  DiagramOutlineServicesHooks() = {};
  UndoOperationServices().ShowOutlineOnTop = nullptr;
  DiagramEditingServices().NetworkParameters = nullptr;
}

void ViewOutlineClick(TCorvantaMainForm& form) {
  if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) {
    TDiagramOutlineDlg::ShowOutlineDlg(true, &form);
    form.BringToFore(outline);
    return;
  }
  form.ShowAuxiliaryViewsDocked(form.DefaultAuxiliaryViewsSide(), false);
  if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) form.BringToFore(outline);
}

void ViewNetworkParametersClick(TCorvantaMainForm& form) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  QGuiApplication::restoreOverrideCursor();
  TCorvantaMainForm* f = &form;
  ShowNetworkParametersDialog(&form, [f](ITimingPlanSelector* selector, bool registered) {
    if (registered)
      f->PlanSwitcher.RegisterSelector(selector);
    else
      f->PlanSwitcher.UnregisterSelector(selector);
  });
}
