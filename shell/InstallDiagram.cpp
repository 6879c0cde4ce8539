// The diagram subsystem in the program: the drawing layers and scales, and
// what the diagram windows and their editing ask of the main window. Each
// routine finds the main window when it runs and does what the empty slot
// would while there is none.
#include <QPoint>
#include <memory>
#include <optional>

#include "diagram/DiagramSetup.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "network/Annotation.h"
#include "shell/AnnotationEditing.h"
#include "shell/ActiveViews.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/SubsystemInstalls.h"
#include "shell/VoDataModule.h"

void InstallDiagram() {
  InstallDiagramDrawing();
  InstallAnnotations();
  InstallAnnotationEditing();

  DiagramFormHooks& forms = DiagramFormServices();
  forms.IsActiveView = [](const TDiagramForm& f) {
    return CorvantaMainForm && CorvantaMainForm->Views.GetActiveTopControl() == static_cast<const IActiveView*>(&f);
  };
  forms.ZoomBoxIndex = []() -> std::optional<int> {
    if (!CorvantaMainForm) return std::nullopt;
    return CorvantaMainForm->Views.ZoomBox().ItemIndex;
  };
  forms.SetZoomBoxIndex = [](int index) {
    if (!CorvantaMainForm) return;
    ActiveViews& views = CorvantaMainForm->Views;
    views.ZoomBox().ItemIndex = index;
    if (views.Host().ZoomBoxChanged) views.Host().ZoomBoxChanged();
  };
  forms.ZoomBoxCount = [] {
    return CorvantaMainForm ? CorvantaMainForm->Views.ZoomBox().Count() : ZoomEntries().Count();
  };
  forms.CancelTripLogHint = [] {
    if (VoDataModule) VoDataModule->SetTripLogInfoPoint(nullptr, QPoint());
  };
  forms.TripLogHintShowing = [] { return VoDataModule && VoDataModule->TripLogBalloonShowing(); };

  DiagramEditingHooks& editing = DiagramEditingServices();
  editing.PushUndo = [](std::unique_ptr<TUndoOperation> op) {
    if (CorvantaMainForm && CorvantaMainForm->UndoList) CorvantaMainForm->UndoList->Add(std::move(op));
  };
  editing.ShowDiagramPopupMenu = [](TDiagramForm& window, QPoint screenPoint) {
    if (CorvantaMainForm && CorvantaMainForm->DiagramPopup) CorvantaMainForm->DiagramPopup->Popup(window, screenPoint);
  };
}
