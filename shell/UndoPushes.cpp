#include "shell/UndoPushes.h"

#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoNetworkOperations.h"
#include "documents/UndoOperations.h"
#include "documents/ViewInterfaces.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetShifts.h"

void InstallUndoPushes(UndoPushTargets targets) {
  auto push = targets.Push;
  NetworkEditingHooks& edit = NetworkEditingServices();
  edit.PushAddDiagram = [push](int index) { push(std::make_unique<TUndoAddDiagram>(index)); };
  edit.PushDeleteDiagram = [push](int index) { push(std::make_unique<TUndoDeleteDiagram>(index)); };
  edit.PushMoveDiagram = [push](int from, int to) { push(std::make_unique<TUndoMoveDiagramOperation>(from, to)); };
  edit.PushAddTimingPlan = [push] { push(std::make_unique<TUndoAddTimingPlan>()); };
  edit.PushDeleteTimingPlan = [push](int plan) { push(std::make_unique<TUndoDeleteTimingPlan>(plan)); };
  DiagramRouteHooks& route = DiagramRouteServices();
  route.PushFlipUndo = [push](int index) { push(std::make_unique<TUndoFlipOrientation>(index)); };
  route.PushPageUndo = [push](int index, int) { push(std::make_unique<TUndoPageDiagram>(index)); };
  CycleLengthServices().pushScaleSpeedsUndo = [push](int, int, int plan, double) {
    push(std::make_unique<TUndoScaleSpeeds>(plan));
  };
  FileDispatchServices().PushMergeTimingPlansUndo = [push] { push(std::make_unique<TUndoMergeTimingPlans>()); };
  NetworkRepairServices().PushExtrapolateGPSPositions = [push] {
    push(std::make_unique<TUndoExtrapolateGPSPositions>());
  };
  OffsetShiftServices().PushOffsetShift = [push](double seconds, bool overrideLocks, bool allIntersections) {
    if (allIntersections)
      push(std::make_unique<TUndoOffsetShiftOperation>(float(seconds), overrideLocks));
    else
      push(std::make_unique<TUndoSelectedOffsetShiftOperation>(float(seconds), overrideLocks));
  };

  UndoOperationHooks& ops = UndoOperationServices();
  ops.RefreshScaling = [](TDiagramRoute& r) {
    auto* window = dynamic_cast<TDiagramForm*>(r.DiagramForm());
    if (!window) return;
    if (window->GetScaleToFit()) {
      window->SetScaleToFit(true);
      window->PaintBox()->update();
    } else {
      window->NewBitmap();
    }
  };
  auto active = targets.ActiveTopControl;
  ops.OutlineIsActiveView = [active] {
    IActiveView* view = active ? active() : nullptr;
    return view && view->ViewKind() == TViewKind::Outline;
  };
}

void UninstallUndoPushes() {
  NetworkEditingHooks& edit = NetworkEditingServices();
  edit.PushAddDiagram = nullptr;
  edit.PushDeleteDiagram = nullptr;
  edit.PushMoveDiagram = nullptr;
  edit.PushAddTimingPlan = nullptr;
  edit.PushDeleteTimingPlan = nullptr;
  DiagramRouteServices().PushFlipUndo = nullptr;
  DiagramRouteServices().PushPageUndo = nullptr;
  CycleLengthServices().pushScaleSpeedsUndo = nullptr;
  FileDispatchServices().PushMergeTimingPlansUndo = nullptr;
  NetworkRepairServices().PushExtrapolateGPSPositions = nullptr;
  OffsetShiftServices().PushOffsetShift = nullptr;
  UndoOperationHooks& ops = UndoOperationServices();
  ops.RefreshScaling = nullptr;
  ops.OutlineIsActiveView = nullptr;
}
