#pragma once
// Structural edits of the network: adding, removing and reordering diagrams
// and intersections, and adding, duplicating and deleting timing plans with
// every per-plan array kept in step. Each edit keeps the link rings sound,
// marks the document changed and keeps the references that name diagrams or
// intersections by position (stored links, the synchronisation reference of
// every plan, an artery's stable-offset intersection) on the object they named.
//
// What belongs to windows and dialogs is reached through
// NetworkEditingHost(); the annotations and trip logs, through the
// document's parts (model/DocumentParts.h). Until the shell installs its host
// the null object answers as if that window did not exist.
// What only tells that something changed (a diagram's new place, a diagram
// going, the cycle start times) goes out through ChangeNotifier(). Each edit
// that can be taken back is described to ModelUndoRecorder()
// (model/ModelUndoRecorder.h) before anything changes.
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
