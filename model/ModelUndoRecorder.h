#pragma once
// The edits a model routine makes that can be taken back. The undo
// operations live above the model (documents/), so the routine describes its
// edit to the recorder before it changes anything, while the state to
// restore is current; the documents library turns each edit into its
// operation on the document's undo list. Until that recorder is installed
// nothing is recorded.
#include <variant>

#include "appbase/IntersectionRecords.h"

struct IntersectionLink;

// Diagram indexes are 0-based; positions of intersections 1-based (0: none).
struct ModelEdit {
  struct AddDiagram {
    int diagramIndex;
  };
  struct DeleteDiagram {
    int diagramIndex;
  };
  struct MoveDiagram {
    int oldIndex, newIndex;
  };
  struct AddIntersection {
    int diagramIndex, position;
  };
  struct DeleteIntersection {
    int diagramIndex, position;
  };
  struct MoveIntersection {
    int diagramIndex, beforePosition, position;
  };
  struct AddTimingPlan {};
  struct DeleteTimingPlan {
    int plan;
  };
  // fromIndex: the diagram the join starts from (flipped first when flip);
  // keptIndex keeps the chain, absorbedIndex goes.
  struct ConcatenateDiagrams {
    int fromIndex;
    bool flip;
    int otherIndex, keptIndex, absorbedIndex;
  };
  struct SplitDiagram {
    int diagramIndex;
  };
  // to may be nullptr.
  struct LinkIntersection {
    int fromIndex, toIndex;
    IntersectionLink* from;
    IntersectionLink* to;
    LinkTensionIndex kind;
  };
  struct FlipDiagram {
    int diagramIndex;
  };
  struct PageDiagram {
    int diagramIndex, oldPage;
  };
  struct ScaleSpeeds {
    int firstDiagram, lastDiagram, plan;
    double ratio;
  };
  struct ExtrapolateGPSPositions {};
  struct DownstreamBandAction {
    int diagramIndex, direction, speedCategory, position;
  };
  struct DownstreamQueueLaneGroup {
    int diagramIndex, direction, position;
  };
  // allIntersections: the overall shift; false: the chosen intersections.
  struct OffsetShift {
    double seconds;
    bool overrideLocks, allIntersections;
  };

  using Kind = std::variant<AddDiagram, DeleteDiagram, MoveDiagram, AddIntersection, DeleteIntersection,
                            MoveIntersection, AddTimingPlan, DeleteTimingPlan, ConcatenateDiagrams, SplitDiagram,
                            LinkIntersection, FlipDiagram, PageDiagram, ScaleSpeeds, ExtrapolateGPSPositions,
                            DownstreamBandAction, DownstreamQueueLaneGroup, OffsetShift>;
  template <class K>
  ModelEdit(K kind) : What(kind) {}  // NOLINT: every kind is an edit
  Kind What;
};

class IModelUndoRecorder {
 public:
  virtual ~IModelUndoRecorder() = default;
  // Records edit, about to be made; false when it was not recorded (a caller
  // whose edit renumbers what older operations name then forgets them).
  virtual bool BeforeEdit(const ModelEdit& /*edit*/) { return false; }
  // The recorded edits can no longer be taken back (an edit that was not
  // recorded moved what they name).
  virtual void ForgetEdits() {}
};
IModelUndoRecorder& ModelUndoRecorder();
// Installed once at start-up; nullptr restores the one that records nothing.
void SetModelUndoRecorder(IModelUndoRecorder* recorder);
bool ModelUndoRecorderInstalled();
