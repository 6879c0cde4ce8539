// What the model asks of the program: its preferences and diagnostic log, and
// the questions and windows of the network edits.
// Each routine reaches the main window when it is called and answers as the
// empty slot would when there is none.
#include "diagram/windows/DiagramForm.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "shell/CorvantaMainForm.h"
#include "shell/ModelPreferencesAdapter.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/OptimizerServices.h"
#include "shell/SubsystemInstalls.h"

void InstallModel() {
  InstallShellModelServices();
  SetOptimizerServices(&ProgramOptimizerServices());

  NetworkEditingHooks& edit = NetworkEditingServices();
  edit.AskNumberOfIntersections = [](int& count, ArtOrientationIndex& orientation) {
    return CorvantaMainForm && AskNumberOfIntersections(count, orientation, CorvantaMainForm);
  };
  // Without a main window nobody is asked and the document is cleared.
  edit.ConfirmRemoveOnlyDiagram = [] { return !CorvantaMainForm || CorvantaMainForm->OKToRemoveDiagram(); };
  edit.CreateDiagramWindow = [](TDiagramRoute& route, int index, bool visible) {
    if (CorvantaMainForm) CorvantaMainForm->CreateDiagramWindow(route, index, visible);
  };
  edit.ZoomDiagramToFit = [](TDiagramRoute& route) {
    TCorvantaMainForm* form = CorvantaMainForm;
    TDiagramForm* w = form ? TCorvantaMainForm::DiagramWindowOf(&route) : nullptr;
    if (!w) return;
    w->SetScaleToFit(true);
    if (form->Views.ActiveDiagramWindow() == w) {
      form->Views.ZoomBox().ItemIndex = 0;
      form->Views.ZoomBoxChanged();
    }
  };
  edit.ActivateDiagramWindow = [](TDiagramRoute& route) {
    TDiagramForm* w = CorvantaMainForm ? TCorvantaMainForm::DiagramWindowOf(&route) : nullptr;
    if (!w) return;
    CorvantaMainForm->BringToFore(w);
    w->FormActivate();
  };

  LinkIntersectionServices().AskLinkTension = [](IntersectionLink* fromInt, IntersectionLink* toInt,
                                                 TDiagramRoute* fromArtery, TDiagramRoute* toArtery, int& kind) {
    return CorvantaMainForm && AskLinkTension(fromInt, toInt, fromArtery, toArtery, kind, CorvantaMainForm);
  };
}
