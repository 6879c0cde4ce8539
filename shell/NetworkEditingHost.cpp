/*
 * Carries out what the network edits ask of the main window: questions, new diagram windows, zoom
 * and activation. The methods test the global main window pointer at each call, so an edit can
 * also run without one.
 */
#include "shell/NetworkEditingHost.h"

#include "diagram/windows/DiagramForm.h"
#include "shell/CorvantaMainForm.h"
#include "shell/NetworkEditorDialogs.h"

bool TShellNetworkEditingHost::AskNumberOfIntersections(int& count, ArtOrientationIndex& orientation) {
  return CorvantaMainForm && ::AskNumberOfIntersections(count, orientation, CorvantaMainForm);
}

bool TShellNetworkEditingHost::ConfirmRemoveOnlyDiagram() {
  // Without a main window there is nobody to ask, so the removal is allowed.
  return !CorvantaMainForm || CorvantaMainForm->OKToRemoveDiagram();
}

void TShellNetworkEditingHost::CreateDiagramWindow(TDiagramRoute& route, int index, bool visible) {
  if (CorvantaMainForm) CorvantaMainForm->CreateDiagramWindow(route, index, visible);
}

void TShellNetworkEditingHost::ZoomDiagramToFit(TDiagramRoute& route) {
  TCorvantaMainForm* form = CorvantaMainForm;
  TDiagramForm* w = form ? TCorvantaMainForm::DiagramWindowOf(&route) : nullptr;
  if (!w) return;
  w->SetScaleToFit(true);
  // The zoom box belongs to the active diagram window, so it is set only when that is the window
  // just scaled.
  if (form->Views.ActiveDiagramWindow() == w) {
    form->Views.ZoomBox().ItemIndex = 0;
    form->Views.ZoomBoxChanged();
  }
}

void TShellNetworkEditingHost::ActivateDiagramWindow(TDiagramRoute& route) {
  TDiagramForm* w = CorvantaMainForm ? TCorvantaMainForm::DiagramWindowOf(&route) : nullptr;
  if (!w) return;
  CorvantaMainForm->BringToFore(w);
  w->FormActivate();
}
