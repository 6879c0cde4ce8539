/*
 * Collects the routes of the main window's diagram windows in view order, passing over null
 * entries and windows without a route; without a main window the list is empty.
 */
#include "shell/OpenDiagramWindows.h"

#include "documents/ViewInterfaces.h"
#include "shell/CorvantaMainForm.h"

std::vector<TDiagramRoute*> TShellOpenDiagramWindows::OpenDiagrams() {
  std::vector<TDiagramRoute*> routes;
  if (!CorvantaMainForm) return routes;
  for (IActiveView* view : CorvantaMainForm->Views.GetTopControls())
    if (view && view->ViewKind() == TViewKind::DiagramWindow)
      if (TDiagramRoute* route = view->ViewDiagram()) routes.push_back(route);
  return routes;
}
