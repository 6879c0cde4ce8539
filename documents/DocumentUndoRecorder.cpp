/*
 * Turns each model edit it is given into an undo operation and puts it on the document's undo
 * list. BeforeEdit hands the edit to operationOf, which picks the operation by the edit's type,
 * and adds the result. Speed scalings are the exception: while a TSpeedScalingUndoCovered lives, a
 * file-wide counter keeps them off the list.
 */
#include "documents/DocumentUndoRecorder.h"

#include <memory>

#include "documents/UndoDiagramOperations.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"

namespace {

// A count rather than a flag, so that guards can nest: with two alive it is 2, and when the inner
// one ends it is 1, which still covers.
int coveredDepth = 0;

// Merges the lambdas into one callable; the using line puts their call operators in one overload
// set, so that the argument's type selects among them.
template <class... F>
struct Overloads : F... {
  using F::operator()...;
};
template <class... F>
Overloads(F...) -> Overloads<F...>;

// Positions are resolved to intersection pointers here, so this has to run while the model still
// holds the state the edit's indexes refer to.
std::unique_ptr<TUndoOperation> operationOf(const ModelEdit& edit) {
  using E = ModelEdit;
  // There is no catch-all lambda: an edit type without a matching one does not compile. The
  // lambdas spell out the base pointer as return type because std::visit needs the same type from
  // all of them.
  return std::visit(
      Overloads{
          [](const E::AddDiagram& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoAddDiagram>(e.diagramIndex);
          },
          [](const E::DeleteDiagram& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoDeleteDiagram>(e.diagramIndex);
          },
          [](const E::MoveDiagram& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoMoveDiagramOperation>(e.oldIndex, e.newIndex);
          },
          [](const E::AddIntersection& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoAddIntersection>(e.diagramIndex, IntersectPointer(e.diagramIndex, e.position));
          },
          [](const E::DeleteIntersection& e) -> std::unique_ptr<TUndoOperation> {
            // A deletion shares the operation class of an intersection edit, with the last
            // argument set to true.
            return std::make_unique<TUndoEditIntersection>(e.diagramIndex, IntersectPointer(e.diagramIndex, e.position),
                                                           true);
          },
          [](const E::MoveIntersection& e) -> std::unique_ptr<TUndoOperation> {
            // A beforePosition of 3 is looked up in the same diagram; 0 or less names no
            // intersection and goes on as null.
            IntersectionLink* before =
                e.beforePosition > 0 ? IntersectPointer(e.diagramIndex, e.beforePosition) : nullptr;
            return std::make_unique<TUndoMoveIntersectionOperation>(
                e.diagramIndex, IntersectPointer(e.diagramIndex, e.position), before);
          },
          [](const E::AddTimingPlan&) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoAddTimingPlan>();
          },
          [](const E::DeleteTimingPlan& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoDeleteTimingPlan>(e.plan);
          },
          [](const E::ConcatenateDiagrams& e) -> std::unique_ptr<TUndoOperation> {
            auto op = std::make_unique<TUndoConcatenateDgm>(e.fromIndex, e.flip, e.otherIndex);
            // Both diagrams are looked up by index, so this must happen before the absorbed one is
            // gone.
            op->SaveConcatenationInfo(Diagrams().At(e.keptIndex), Diagrams().At(e.absorbedIndex));
            return op;
          },
          [](const E::SplitDiagram& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoSplitDgm>(e.diagramIndex);
          },
          [](const E::LinkIntersection& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoLinkIntersection>(e.fromIndex, e.toIndex, e.from, e.to, e.kind);
          },
          [](const E::FlipDiagram& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoFlipOrientation>(e.diagramIndex);
          },
          [](const E::PageDiagram& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoPageDiagram>(e.diagramIndex);
          },
          [](const E::ScaleSpeeds& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoScaleSpeeds>(e.plan);
          },
          [](const E::ExtrapolateGPSPositions&) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoExtrapolateGPSPositions>();
          },
          [](const E::DownstreamBandAction& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoDownstreamBandAction>(
                e.diagramIndex, IntersectPointer(e.diagramIndex, e.position), TSpeedCategoryIndex(e.speedCategory),
                DirectionIndex(e.direction));
          },
          [](const E::DownstreamQueueLaneGroup& e) -> std::unique_ptr<TUndoOperation> {
            return std::make_unique<TUndoDownstreamQueueLaneGroup>(
                e.diagramIndex, IntersectPointer(e.diagramIndex, e.position), DirectionIndex(e.direction));
          },
          [](const E::OffsetShift& e) -> std::unique_ptr<TUndoOperation> {
            // The seconds are narrowed to float in either case; only the operation class depends
            // on whether all intersections shift.
            if (e.allIntersections)
              return std::make_unique<TUndoOffsetShiftOperation>(float(e.seconds), e.overrideLocks);
            return std::make_unique<TUndoSelectedOffsetShiftOperation>(float(e.seconds), e.overrideLocks);
          },
      },
      edit.What);
}

}  // namespace

bool TDocumentUndoRecorder::BeforeEdit(const ModelEdit& edit) {
  // Only speed scalings are passed over; other edits are recorded even under a guard. The result
  // is true here too, just as for a recorded edit.
  if (coveredDepth > 0 && std::holds_alternative<ModelEdit::ScaleSpeeds>(edit.What)) return true;
  DocumentUndoList().Add(operationOf(edit));
  return true;
}

// Empties the whole list, including operations that did not come through BeforeEdit.
void TDocumentUndoRecorder::ForgetEdits() { DocumentUndoList().Clear(); }

TDocumentUndoRecorder& DocumentUndoRecorder() {
  static TDocumentUndoRecorder recorder;
  return recorder;
}

bool SpeedScalingUndoCovered() { return coveredDepth > 0; }
// Constructor and destructor keep the count balanced, also when a scope is left early or by an
// exception. Copying is deleted because a copy would count down without having counted up.
TSpeedScalingUndoCovered::TSpeedScalingUndoCovered() { ++coveredDepth; }
TSpeedScalingUndoCovered::~TSpeedScalingUndoCovered() { --coveredDepth; }
