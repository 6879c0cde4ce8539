#pragma once
// Structural edits of the network: adding, removing and reordering diagrams
// and intersections, and adding, duplicating and deleting timing plans with
// every per-plan array kept in step. Each edit keeps the link rings sound,
// marks the document changed and keeps the references that name diagrams or
// intersections by position (stored links, the synchronisation reference of
// every plan, an artery's stable-offset intersection) on the object they named.
//
// What belongs to windows, dialogs and the undo list is reached through
// NetworkEditingServices(); the annotations and trip logs, through the
// document's parts (model/DocumentParts.h). Every hook
// is empty until its owner installs it, and an empty hook means "that window
// or collection does not exist" (no undo is recorded without an undo hook).
// What only tells that something changed (a diagram's new place, a diagram
// going, the cycle start times) goes out through ChangeNotifier().
//
// The undo route. The undo list (documents/UndoList.h) belongs to the main
// window and the operations that take a change back (documents/Undo*.h) live
// above the model, so a model routine that changes the document calls a Push*
// slot of its hook struct (the ones below, DiagramRouteHooks.PushFlipUndo and
// PushPageUndo, CycleLengthHooks, NetworkRepairHooks, OffsetShiftHooks;
// likewise FileDispatchHooks.PushMergeTimingPlansUndo, ClipboardPasteHooks.
// PushUndo and the intersection editor's IntersectionEditHooks) before it
// changes anything, while the state to restore is current. The program's
// start-up (InstallDocuments) fills them all in shell/UndoPushes.cpp: each
// makes its TUndo... operation and adds it to MainUndoList(). Windows make
// their operation themselves: the diagram pop-up menu adds it to the main
// window's list, the diagram editing pushes it through
// DiagramEditingHooks.PushUndo, the timing-plan switcher through its host;
// trip-log edits push the
// operations of triplog/UndoTripLogOperations.h through
// TripLogCollectionHooks.PushUndo (shell/InstallTripLog.cpp). Edit > Undo pops
// the newest operation and runs its Execute, which puts back every record it
// saved and returns false when its target is gone.
#include <functional>

#include <QString>

#include "appbase/IntersectionRecords.h"

class TDiagramRoute;
struct IntersectionLink;

// What the network edits ask of the main window: one interface the shell
// installs at start-up. Until then the null object answers as stated.
class INetworkEditingHost {
 public:
  virtual ~INetworkEditingHost() = default;
  // The "Number of Intersections" dialog: false when cancelled, else the count
  // and a compass orientation. Null: cancelled.
  virtual bool AskNumberOfIntersections(int& count, ArtOrientationIndex& orientation);
  // The main window's confirmation before the only diagram is removed.
  // Null (no main window): nobody to ask, the document is cleared (true).
  virtual bool ConfirmRemoveOnlyDiagram();
  // Diagram windows. CreateDiagramWindow makes the window of a new diagram
  // (which installs itself with SetDiagramForm). Null: no windows, nothing.
  virtual void CreateDiagramWindow(TDiagramRoute& route, int index, bool promptlyVisible);
  virtual void ZoomDiagramToFit(TDiagramRoute& route);
  virtual void ActivateDiagramWindow(TDiagramRoute& route);
};
INetworkEditingHost& NetworkEditingHost();
// nullptr puts the null object back.
void SetNetworkEditingHost(INetworkEditingHost* host);
bool NetworkEditingHostInstalled();

struct NetworkEditingHooks {
  // The main window's undo list. Each push is made before the change, while
  // the state to restore is still current. Indexes are 0-based diagram
  // indexes; positions are 1-based (0 = none).
  std::function<void()> ClearUndoList;
  std::function<void(int diagramIndex)> PushAddDiagram;
  std::function<void(int diagramIndex)> PushDeleteDiagram;
  std::function<void(int oldIndex, int newIndex)> PushMoveDiagram;
  std::function<void(int diagramIndex, int position)> PushAddIntersection;
  std::function<void(int diagramIndex, int position)> PushDeleteIntersection;
  std::function<void(int diagramIndex, int beforePosition, int position)> PushMoveIntersection;
  std::function<void()> PushAddTimingPlan;
  std::function<void(int plan)> PushDeleteTimingPlan;
  // Joining: fromIndex is the diagram the join starts from (flipped first
  // when flip), keptIndex and absorbedIndex the one that keeps the chain and
  // the one that goes. Splitting: the diagram split. Empty: the undo list is
  // cleared after the change (older operations name positions it moved).
  std::function<void(int fromIndex, bool flip, int otherIndex, int keptIndex, int absorbedIndex)>
      PushConcatenateDiagrams;
  std::function<void(int diagramIndex)> PushSplitDiagram;
  // Linking two intersections (to may be nullptr). Empty: as above.
  std::function<void(int fromIndex, int toIndex, IntersectionLink* from, IntersectionLink* to, LinkTensionIndex kind)>
      PushLinkIntersection;

  // Every slot by name, for the start-up check of installed hooks.
  static constexpr int kSlotCount = 12;
  template <class V>
  void ForEachSlot(V&& v) const {
    v("ClearUndoList", ClearUndoList);
    v("PushAddDiagram", PushAddDiagram);
    v("PushDeleteDiagram", PushDeleteDiagram);
    v("PushMoveDiagram", PushMoveDiagram);
    v("PushAddIntersection", PushAddIntersection);
    v("PushDeleteIntersection", PushDeleteIntersection);
    v("PushMoveIntersection", PushMoveIntersection);
    v("PushAddTimingPlan", PushAddTimingPlan);
    v("PushDeleteTimingPlan", PushDeleteTimingPlan);
    v("PushConcatenateDiagrams", PushConcatenateDiagrams);
    v("PushSplitDiagram", PushSplitDiagram);
    v("PushLinkIntersection", PushLinkIntersection);
  }
};
NetworkEditingHooks& NetworkEditingServices();

// Help topic and text of the refused intersection removal.
inline constexpr int kTooFewIntersectionsHelpContext = 93;
inline constexpr const char* kTooFewIntersectionsMessage =
    "Cannot delete intersection.\r\nToo few intersections along artery.";
inline constexpr const char* kNewDiagramCaptionFormat = "Arterial/Diagram Window #%d";
inline constexpr const char* kCopyOfPrefix = "Copy of ";

// ---------------------------------------------------------------------------
// Diagrams

// Appends a new diagram (with askUser: with the chosen number of
// intersections and orientation). nullptr when the user cancelled.
TDiagramRoute* AddArterialFrameLink(bool askUser, bool makeUndoOperation, bool promptlyVisible);
// Removes route; the only diagram is removed by clearing the document (after
// the confirmation). True when removed or cleared.
bool RemoveArterialFrameLink(TDiagramRoute* route, bool makeUndoOperation);
// Every ring skips the members on diagram number (1-based); with renumber the
// records naming later diagrams are decreased by one.
void RemoveLinksToArtFrame(int number, bool renumber);
// Frees every diagram, network annotation and trip log.
void RemoveArterialFrameList();
// Moves route to newIndex (0-based); references by diagram number follow.
void MoveDiagram(TDiagramRoute* route, int newIndex, bool makeUndoOperation);
// A new empty document.
void ClearOnlyDiagram();

// ---------------------------------------------------------------------------
// Intersections

// A new unlinked intersection at 1-based position (clamped into
// 1..count + 1). Other nodes' stored records are not renumbered: a caller
// inserting before existing nodes calls IncIntersectLinks first.
IntersectionLink* AddIntersectionLink(TDiagramRoute* route, int position, bool makeUndoOperation);
// AddIntersectionLink(route, count + 1, false) for a route of count
// intersections at diagramIndex, without walking the artery and without
// CalculateMaximumCapacity: an artery built node by node stays linear, and
// its builder recomputes the capacities once.
IntersectionLink* AppendIntersectionLink(TDiagramRoute* route, int diagramIndex, int count);
// Refused (with a message, false) when the artery has two intersections or fewer.
bool RemoveIntersectionLink(TDiagramRoute* route, IntersectionLink* node, bool makeUndoOperation);
// Frees the whole chain of route.
void RemoveIntersectList(TDiagramRoute* route);
// Moves node to just before `before` (nullptr: to the end of the artery).
void MoveIntersection(TDiagramRoute* route, IntersectionLink* node, IntersectionLink* before, bool makeUndoOperation);

// ---------------------------------------------------------------------------
// Timing plans

// Plan record a copied onto plan record b in every diagram from
// fromDiagramIndex on and in each of their intersections; plan arrays shorter
// than the network's are lengthened first.
void CopyArterialTimingPlanParameters(int a, int b, int fromDiagramIndex);
// Appends a copy of the current plan named "Copy of " + its name (cut to 63
// bytes on a character boundary). The current plan does not change.
void DuplicateTimingPlan(bool makeUndoOperation);
// Removes plan timPlan from every per-plan array; refused when it is the only
// plan or outside the plans. A current plan index left past the end is moved
// to the new last plan.
void DeleteTimingPlan(int timPlan, bool makeUndoOperation);
// One default plan.
void ClearTimingPlans();

// ---------------------------------------------------------------------------
// Joining and splitting arteries
//
// Both renumber the positions that undo operations keep: the undo list is
// cleared after either.

// The two arteries may be joined end to end at from and to.
bool CanConcatenateArteries(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute,
                            TDiagramRoute* toRoute);
// Joins the two arteries at their ends into one (fromRoute is reversed first
// when both ends are first or both last); an end intersection shared through
// an LTEverything link stays once. The absorbed diagram is removed. False,
// with nothing changed, when they cannot be joined.
bool ConcatenateArteries(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute,
                         TDiagramRoute* toRoute);
// Splits route after node into two diagrams: the new one starts with a copy
// of node, linked to it with LTEverything, followed by the intersections that
// came after node. Nothing at the first or last intersection.
TDiagramRoute* SplitArteryIntoTwo(IntersectionLink* node, TDiagramRoute* route);
