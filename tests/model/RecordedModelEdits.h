/*
 * Turns the model's edit notices into plain callbacks, so that a caller can watch or count edits
 * without a real undo list. Constructing the object registers it as the model's recorder, and from
 * then on an edit arrives in BeforeEdit, which finds the variant's alternative and hands its
 * fields to the matching std::function through one shared helper. The answer returned to the model
 * depends on whether that function was set. Destruction unregisters the object, so its lifetime
 * bounds the recording.
 */
#pragma once
// Stands in for the document's undo recorder while it lives: each kind of
// edit the model describes goes to the member of its name, with the edit's
// fields as arguments. An edit whose member is empty counts as not recorded,
// as with no recorder at all.
#include <functional>
#include <variant>

#include "model/ModelUndoRecorder.h"

class RecordedModelEdits : public IModelUndoRecorder {
 public:
  RecordedModelEdits() { SetModelUndoRecorder(this); }
  // Leaves no recorder installed, whichever one was there before construction. Keep one of these
  // alive at a time: when an inner one ends, an outer one no longer receives edits.
  ~RecordedModelEdits() override { SetModelUndoRecorder(nullptr); }
  // The model holds this object's address. A copy would not be registered itself, yet its
  // destructor would still unregister the original. Declaring these also rules out implicit moves.
  RecordedModelEdits(const RecordedModelEdits&) = delete;
  RecordedModelEdits& operator=(const RecordedModelEdits&) = delete;

  // Slots are looked up afresh at each edit, so they can be set, swapped or emptied while the
  // object lives. Whatever a handler captures by reference must outlive its use here.
  std::function<void(int diagramIndex)> PushAddDiagram;
  std::function<void(int diagramIndex)> PushDeleteDiagram;
  std::function<void(int oldIndex, int newIndex)> PushMoveDiagram;
  std::function<void(int diagramIndex, int position)> PushAddIntersection;
  std::function<void(int diagramIndex, int position)> PushDeleteIntersection;
  std::function<void(int diagramIndex, int beforePosition, int position)> PushMoveIntersection;
  std::function<void()> PushAddTimingPlan;
  std::function<void(int plan)> PushDeleteTimingPlan;
  std::function<void(int fromIndex, bool flip, int otherIndex, int keptIndex, int absorbedIndex)>
      PushConcatenateDiagrams;
  std::function<void(int diagramIndex)> PushSplitDiagram;
  // Both link pointers are handed on just as the edit carries them; nothing here copies or deletes
  // what they point to.
  std::function<void(int fromIndex, int toIndex, IntersectionLink* from, IntersectionLink* to, LinkTensionIndex kind)>
      PushLinkIntersection;
  std::function<void(int diagramIndex)> PushFlipUndo;
  std::function<void(int diagramIndex, int oldPage)> PushPageUndo;
  std::function<void(int firstDiagram, int lastDiagram, int plan, double ratio)> pushScaleSpeedsUndo;
  std::function<void()> PushExtrapolateGPSPositions;
  std::function<void(int diagramIndex, int direction, int speedCategory, int position)> PushDownstreamBandAction;
  std::function<void(int diagramIndex, int direction, int position)> PushQueueLaneGroup;
  std::function<void(double seconds, bool overrideLocks, bool allIntersections)> PushOffsetShift;
  // Every ForgetEdits.
  std::function<void()> ClearUndoList;

  // A variant holds one alternative at a time, so at most one test matches and their order is
  // free. For example, AddIntersection with diagramIndex 2 and position 3 calls
  // PushAddIntersection(2, 3) and returns true, or returns false if that slot is empty.
  bool BeforeEdit(const ModelEdit& edit) override {
    using E = ModelEdit;
    const E::Kind& k = edit.What;
    if (auto* e = std::get_if<E::AddDiagram>(&k)) return call(PushAddDiagram, e->diagramIndex);
    if (auto* e = std::get_if<E::DeleteDiagram>(&k)) return call(PushDeleteDiagram, e->diagramIndex);
    if (auto* e = std::get_if<E::MoveDiagram>(&k)) return call(PushMoveDiagram, e->oldIndex, e->newIndex);
    if (auto* e = std::get_if<E::AddIntersection>(&k)) return call(PushAddIntersection, e->diagramIndex, e->position);
    if (auto* e = std::get_if<E::DeleteIntersection>(&k))
      return call(PushDeleteIntersection, e->diagramIndex, e->position);
    if (auto* e = std::get_if<E::MoveIntersection>(&k))
      return call(PushMoveIntersection, e->diagramIndex, e->beforePosition, e->position);
    // This kind passes no fields to its handler, so testing the alternative is enough and no
    // pointer to it is needed.
    if (std::holds_alternative<E::AddTimingPlan>(k)) return call(PushAddTimingPlan);
    if (auto* e = std::get_if<E::DeleteTimingPlan>(&k)) return call(PushDeleteTimingPlan, e->plan);
    if (auto* e = std::get_if<E::ConcatenateDiagrams>(&k))
      return call(PushConcatenateDiagrams, e->fromIndex, e->flip, e->otherIndex, e->keptIndex, e->absorbedIndex);
    if (auto* e = std::get_if<E::SplitDiagram>(&k)) return call(PushSplitDiagram, e->diagramIndex);
    if (auto* e = std::get_if<E::LinkIntersection>(&k))
      return call(PushLinkIntersection, e->fromIndex, e->toIndex, e->from, e->to, e->kind);
    if (auto* e = std::get_if<E::FlipDiagram>(&k)) return call(PushFlipUndo, e->diagramIndex);
    if (auto* e = std::get_if<E::PageDiagram>(&k)) return call(PushPageUndo, e->diagramIndex, e->oldPage);
    if (auto* e = std::get_if<E::ScaleSpeeds>(&k))
      return call(pushScaleSpeedsUndo, e->firstDiagram, e->lastDiagram, e->plan, e->ratio);
    if (std::holds_alternative<E::ExtrapolateGPSPositions>(k)) return call(PushExtrapolateGPSPositions);
    if (auto* e = std::get_if<E::DownstreamBandAction>(&k))
      return call(PushDownstreamBandAction, e->diagramIndex, e->direction, e->speedCategory, e->position);
    if (auto* e = std::get_if<E::DownstreamQueueLaneGroup>(&k))
      return call(PushQueueLaneGroup, e->diagramIndex, e->direction, e->position);
    if (auto* e = std::get_if<E::OffsetShift>(&k))
      return call(PushOffsetShift, e->seconds, e->overrideLocks, e->allIntersections);
    // A kind without a branch above ends here and gets the same answer as an empty slot. A new
    // kind therefore needs both a member and a branch to be seen.
    return false;
  }
  void ForgetEdits() override {
    // Calling an empty std::function throws std::bad_function_call, hence the test first.
    if (ClearUndoList) ClearUndoList();
  }

 private:
  // F is deduced, so one helper serves all the slot signatures. Handlers return void and so cannot
  // decline an edit: being set is what makes the result true.
  template <class F, class... A>
  static bool call(const F& slot, A... args) {
    if (!slot) return false;
    slot(args...);
    return true;
  }
};
