#include "shell/UndoPushes.h"

#include "documents/FileDispatch.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "documents/UndoOperations.h"
#include "documents/ViewInterfaces.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetShifts.h"
#include "network/IntersectionEditHooks.h"
#include "network/windows/EditIntersectionDlg.h"
#include "shell/CorvantaMainForm.h"

namespace {

// The edit operation of the intersection editor's latest apply: the
// downstream copies of the same apply join it while it is still the newest
// operation of the list.
TUndoEditIntersection* openEditOfApply = nullptr;

std::unique_ptr<TUndoOperation> downstreamUndoOf(TDownstreamUndoKind kind, int diagramIndex,
                                                 TSpeedCategoryIndex category, DirectionIndex direction,
                                                 IntersectionLink* node) {
  switch (kind) {
    case TDownstreamUndoKind::Speed:
      return std::make_unique<TUndoDownstreamSpeedAction>(diagramIndex, node, direction, category);
    case TDownstreamUndoKind::Lanes:
      return std::make_unique<TUndoDownstreamLanesAction>(diagramIndex, node, direction);
    case TDownstreamUndoKind::DownStreamCapacity:
      return std::make_unique<TUndoDownstreamDownStreamCapacityAction>(diagramIndex, node, direction);
    case TDownstreamUndoKind::Volumes:
      return std::make_unique<TUndoDownstreamVolumesAction>(diagramIndex, node, direction);
    case TDownstreamUndoKind::Positions:
      return std::make_unique<TUndoNetworkLayout>();
    case TDownstreamUndoKind::Orientation:
      return std::make_unique<TUndoDownstreamOrientation>(diagramIndex, node);
    case TDownstreamUndoKind::Artery:
      return std::make_unique<TUndoEditDiagram>(diagramIndex);
  }
  return nullptr;
}

}  // namespace

TUndoList* MainUndoList() { return CorvantaMainForm ? CorvantaMainForm->UndoList.get() : nullptr; }

void InstallUndoPushes() {
  auto push = [](std::unique_ptr<TUndoOperation> op) {
    if (TUndoList* list = MainUndoList()) list->Add(std::move(op));
  };
  NetworkEditingHooks& edit = NetworkEditingServices();
  edit.PushAddDiagram = [push](int index) { push(std::make_unique<TUndoAddDiagram>(index)); };
  edit.PushDeleteDiagram = [push](int index) { push(std::make_unique<TUndoDeleteDiagram>(index)); };
  edit.PushMoveDiagram = [push](int from, int to) { push(std::make_unique<TUndoMoveDiagramOperation>(from, to)); };
  edit.PushAddTimingPlan = [push] { push(std::make_unique<TUndoAddTimingPlan>()); };
  edit.PushDeleteTimingPlan = [push](int plan) { push(std::make_unique<TUndoDeleteTimingPlan>(plan)); };
  edit.PushAddIntersection = [push](int index, int position) {
    push(std::make_unique<TUndoAddIntersection>(index, IntersectPointer(index, position)));
  };
  edit.PushDeleteIntersection = [push](int index, int position) {
    push(std::make_unique<TUndoEditIntersection>(index, IntersectPointer(index, position), true));
  };
  edit.PushMoveIntersection = [push](int index, int beforePosition, int position) {
    IntersectionLink* before = beforePosition > 0 ? IntersectPointer(index, beforePosition) : nullptr;
    push(std::make_unique<TUndoMoveIntersectionOperation>(index, IntersectPointer(index, position), before));
  };
  edit.PushConcatenateDiagrams = [push](int fromIndex, bool flip, int otherIndex, int kept, int absorbed) {
    auto op = std::make_unique<TUndoConcatenateDgm>(fromIndex, flip, otherIndex);
    op->SaveConcatenationInfo(Diagrams().At(kept), Diagrams().At(absorbed));
    push(std::move(op));
  };
  edit.PushSplitDiagram = [push](int index) { push(std::make_unique<TUndoSplitDgm>(index)); };
  edit.PushLinkIntersection = [push](int fromIndex, int toIndex, IntersectionLink* from, IntersectionLink* to,
                                     LinkTensionIndex kind) {
    push(std::make_unique<TUndoLinkIntersection>(fromIndex, toIndex, from, to, kind));
  };
  DiagramRouteHooks& route = DiagramRouteServices();
  route.PushFlipUndo = [push](int index) { push(std::make_unique<TUndoFlipOrientation>(index)); };
  route.PushPageUndo = [push](int index, int) { push(std::make_unique<TUndoPageDiagram>(index)); };
  CycleLengthServices().pushScaleSpeedsUndo = [push](int, int, int plan, double) {
    push(std::make_unique<TUndoScaleSpeeds>(plan));
  };
  FileDispatchServices().PushMergeTimingPlansUndo = [push] { push(std::make_unique<TUndoMergeTimingPlans>()); };
  ClipboardPasteServices().PushUndo = push;
  NetworkRepairServices().PushExtrapolateGPSPositions = [push] {
    push(std::make_unique<TUndoExtrapolateGPSPositions>());
  };

  // One apply of the intersection editor: its edit operation, then the
  // downstream copies it makes, undone together.
  auto pushFollowing = [push](std::unique_ptr<TUndoOperation> op) {
    TUndoList* list = MainUndoList();
    if (openEditOfApply && list && list->GetLastOperation() == openEditOfApply)
      openEditOfApply->AddFollowingOperation(std::move(op));
    else
      push(std::move(op));
  };
  openEditOfApply = nullptr;
  IntersectionEditHooks& editor = IntersectionEditServices();
  editor.PushEditIntersectionUndo = [push](int index, IntersectionLink* node) {
    auto op = std::make_unique<TUndoEditIntersection>(index, node);
    openEditOfApply = op.get();
    push(std::move(op));
  };
  editor.PushDownstreamUndo = [pushFollowing](TDownstreamUndoKind kind, int index, TSpeedCategoryIndex category,
                                              DirectionIndex direction, IntersectionLink* node) {
    pushFollowing(downstreamUndoOf(kind, index, category, direction, node));
  };
  editor.PushGPSPositionUndo = [push](int index, IntersectionLink* node) {
    push(std::make_unique<TUndoEditIntersectionGPSPosition>(index, node));
  };
  // Movement parameters applied to all intersections: every approach's
  // movement records, before any of them changes.
  EditIntersectionDlgServices().PushEditMovementUndo = [push] { push(std::make_unique<TUndoEditMovement>()); };
  OffsetShiftServices().PushOffsetShift = [push](double seconds, bool overrideLocks, bool allIntersections) {
    if (allIntersections)
      push(std::make_unique<TUndoOffsetShiftOperation>(float(seconds), overrideLocks));
    else
      push(std::make_unique<TUndoSelectedOffsetShiftOperation>(float(seconds), overrideLocks));
  };
}
