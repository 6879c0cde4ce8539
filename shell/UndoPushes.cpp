#include "shell/UndoPushes.h"

#include "documents/DocumentUndoRecorder.h"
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


void InstallUndoPushes() {
  auto push = [](std::unique_ptr<TUndoOperation> op) { DocumentUndoList().Add(std::move(op)); };
  SetModelUndoRecorder(&DocumentUndoRecorder());

  // One apply of the intersection editor: its edit operation, then the
  // downstream copies it makes, undone together.
  auto pushFollowing = [push](std::unique_ptr<TUndoOperation> op) {
    if (openEditOfApply && DocumentUndoList().GetLastOperation() == openEditOfApply)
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

  UndoOperationServices().OutlineIsActiveView = [] {
    IActiveView* view = CorvantaMainForm ? CorvantaMainForm->Views.GetActiveTopControl() : nullptr;
    return view && view->ViewKind() == TViewKind::Outline;
  };
}
