/*
 * Connects the model and the main window to the arterial outline and the network parameters
 * dialog. The install function registers one object that carries the model's notices to the
 * outline and one that acts as the outline's host; the two click handlers show or raise the
 * windows. The outline is reached through a static pointer that can be null, so it is tested
 * before each use.
 */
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
#include "shell/NetworkViewHost.h"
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

// Both objects are function statics, so the addresses handed over stay valid after this returns.
void InstallOutlineAndNetworkDialog() {
  SetOutlineServices(&outlineNotices());
  static TShellDiagramOutlineHost host;
  SetDiagramOutlineHost(&host);
}

void ViewOutlineClick(TCorvantaMainForm& form) {
  if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) {
    TDiagramOutlineDlg::ShowOutlineDlg(true, &form);
    form.BringToFore(outline);
    return;
  }
  // Docking the auxiliary views can bring the outline into being, so the pointer is read afresh
  // afterwards.
  form.ShowAuxiliaryViewsDocked(form.DefaultAuxiliaryViewsSide(), false);
  if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) form.BringToFore(outline);
}

void ViewNetworkParametersClick(TCorvantaMainForm& form) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  QGuiApplication::restoreOverrideCursor();
  TCorvantaMainForm* f = &form;
  // The callback holds a bare pointer, so the form must outlive it.
  ShowNetworkParametersDialog(&form, [f](ITimingPlanSelector* selector, bool registered) {
    if (registered)
      f->PlanSwitcher.RegisterSelector(selector);
    else
      f->PlanSwitcher.UnregisterSelector(selector);
  });
}
