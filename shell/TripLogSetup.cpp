#include "shell/TripLogSetup.h"

#include <algorithm>

#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/VoDataModule.h"
#include "triplog/TripLogCollection.h"

void InstallTripLogShell(TCorvantaMainForm& form) {
  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  hooks.PushUndo = [&form](std::unique_ptr<TUndoOperation> op) {
    if (form.UndoList) form.UndoList->Add(std::move(op));
  };
  hooks.SaveDiagram = [&form] { return form.DocumentCommandSet && form.DocumentCommandSet->SaveDiagram(); };
  hooks.FileNew = [&form] {
    if (form.DocumentCommandSet) form.DocumentCommandSet->FileNewExecute();
  };
  DiagramEditingHooks& editing = DiagramEditingServices();
  editing.DeleteSelectedTripLogPoint = [] { TripLogCollection().DeleteSelectedTripLogPoint(); };
  editing.SplitSelectedTripLog = [] { TripLogCollection().SplitSelectedTripLog(); };
  DiagramFormServices().AnyTripLogVisible = [](const TDiagramRoute& route) {
    const int plan = Doc().currentTimingPlanIndex();
    return std::any_of(route.VisibleTripLogs.begin(), route.VisibleTripLogs.end(),
                       [plan](const TTripLog* log) { return log->IsVisibleInTimingPlan(plan); });
  };
  VoDataModuleServices().PlayingBack = [] { return TripLogCollection().GetPlayingBackTrip(); };
}

void UninstallTripLogShell() {
  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  hooks.PushUndo = nullptr;
  hooks.SaveDiagram = nullptr;
  hooks.FileNew = nullptr;
  DiagramEditingServices().DeleteSelectedTripLogPoint = nullptr;
  DiagramEditingServices().SplitSelectedTripLog = nullptr;
  DiagramFormServices().AnyTripLogVisible = nullptr;
  VoDataModuleServices().PlayingBack = nullptr;
}
