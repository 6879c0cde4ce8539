/*
 * Adds, removes, moves, joins and splits the arteries of the document, and does the same for their
 * intersections and timing plans. An artery is a doubly linked chain of intersection nodes, and
 * other records name its members by number: link rings, the synchronisation reference and the held
 * offset. Each structural change therefore has to bring those numbers in step with the chain. The
 * usual order is to record the undo step, take the node or diagram out of the rings while its old
 * number still holds, change the chain, then mark the document changed and send notices. Moves go
 * another way: the links are turned into pointers first and written back as numbers afterwards.
 * Questions to the user and window work go through a replaceable host.
 */
#include "model/NetworkEditing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "appbase/ServiceSlot.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/ModelUndoRecorder.h"
#include "model/NeighbourServices.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"

namespace {

void markChanged() { Doc().DocumentSaved = false; }

// Decides whether copying of geographic coordinates is enabled; asked again after a diagram is
// added or removed, since either can change the answer.
bool anyIntersectionHasGeoPositions() {
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (!n->IntersectionParameters->GPSPosition.empty()) return true;
  return false;
}

// The synchronisation reference of a plan back to its default (first
// intersection of the first diagram) when the diagram it named is gone.
void resetSynchReference(TNetworkTimingPlanRecord& plan) {
  // A whole default record is built, but only the fields of the reference are taken from it; the
  // rest of the plan stays as it was.
  TNetworkTimingPlanRecord defaults;
  SetNetworkTimingPlanToDefault(defaults);
  plan.SynchedDiagram = defaults.SynchedDiagram;
  plan.SynchedIntersection = defaults.SynchedIntersection;
  plan.SynchedStartPhase = defaults.SynchedStartPhase;
  plan.SynchedMovement = defaults.SynchedMovement;
  plan.SynchedArtOrientation = defaults.SynchedArtOrientation;
}

// The diagram at 0-based index is leaving the list.
void synchReferencesFollowDiagramRemoval(int index) {
  // With diagram 1 of 0 to 2 leaving, a plan synchronised to 1 goes back to the default, one
  // naming 2 now names 1, and one naming 0 is untouched.
  for (TNetworkTimingPlanRecord& plan : Doc().NetworkTimingPlan) {
    if (plan.SynchedDiagram == index)
      resetSynchReference(plan);
    else if (plan.SynchedDiagram > index)
      --plan.SynchedDiagram;
  }
}

// The diagram at 0-based index from moves to index to; the others between
// shift by one.
int indexAfterMove(int i, int from, int to) {
  // Moving 1 to 3 gives 1 to 3, 2 to 1 and 3 to 2, while 0 and 4 keep their index. Moving 3 to 1
  // gives 3 to 1, 1 to 2 and 2 to 3.
  if (i == from) return to;
  if (from < to && i > from && i <= to) return i - 1;
  if (to < from && i >= to && i < from) return i + 1;
  return i;
}

void setThroughAction(TIntersectTimingPlanRecord& plan, int category, int direction, BandActionIndex action) {
  plan.BandParameter[category][direction][BSThrough].Action = action;
}

// The through-band actions of an end intersection: the direction that starts
// here starts the design-speed band (unless it stops) and stops the others
// (unless they start); the direction that ends here continues.
void fixEndBandActions(IntersectionLink* end, int startingDirection) {
  // Works because the two artery directions are the indices 0 and 1, so startingDirection must be
  // DIRight or DILeft.
  const int other = 1 - startingDirection;
  for (TIntersectTimingPlanRecord& plan : end->IntersectionParameters->TimingPlan)
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      // A reference, so the assignments below change the plan itself. An existing BAStop at design
      // speed and an existing BAStart in another category survive; whatever else is found there is
      // overwritten.
      BandActionIndex& a = plan.BandParameter[c][startingDirection][BSThrough].Action;
      if (c == scDesignSpeed) {
        if (a != BAStop) a = BAStart;
      } else if (a != BAStart) {
        a = BAStop;
      }
      setThroughAction(plan, c, other, BAContinue);
    }
}

void resetHScaleIfAuto(TDiagramRoute& route) {
  if (!route.DiagramStatic.AutoHScale) return;
  DiagramScales().ResetHScale(route);
}

// Forgets a node that is about to be freed wherever a diagram keeps a pointer
// to it besides the chain and the analysis range.
void forgetNode(TDiagramRoute& route, const IntersectionLink* node) {
  // Must run before the node is disposed of: it only compares addresses, but the entries it
  // removes would otherwise point at freed memory.
  auto& selected = route.SelectedIntersects;
  selected.erase(std::remove(selected.begin(), selected.end(), node), selected.end());
  for (IntersectionLink*& saved : route.SaveFirstAnalysisIntersect)
    if (saved == node) saved = nullptr;
}

// A new intersection at position, linked in after `after` (nullptr: first).
IntersectionLink* linkNewIntersection(TDiagramRoute* route, int diagramIndex, int position, IntersectionLink* after) {
  // The parameters are built from the document's and the artery's plan records. The diagram number
  // is passed counting from 1, although diagramIndex counts from 0. The chain holds the node by
  // raw pointer, and DisposeIntersectionLink frees it later. Resetting the analysis range and
  // marking the document changed are left to the caller.
  DocumentContext& d = Doc();
  auto params = std::make_unique<TIntersectionParameters>(
      std::span<const TNetworkTimingPlanRecord>(d.NetworkTimingPlan), route->ArterialParameters,
      std::span<const TDiagramTimingPlanRecord>(route->DiagramTimingPlan), diagramIndex + 1, position);
  auto* node = new IntersectionLink(std::move(params));

  // Index 0 is the forward direction and index 1 the backward one, in a node's neighbours as in
  // the route's ends. A missing neighbour means that the route's own end pointer is set instead,
  // so an empty chain gets the node as both first and last.
  IntersectionLink* next = after ? after->NextIntersect[0] : route->FirstIntersect[0];
  node->NextIntersect[1] = after;
  node->NextIntersect[0] = next;
  (after ? after->NextIntersect[0] : route->FirstIntersect[0]) = node;
  (next ? next->NextIntersect[1] : route->FirstIntersect[1]) = node;

  d.IntersectionLinksChanged = true;
  route->DgmState |= kDgmStateLayoutChanged;
  return node;
}

IntersectionLink* insertNewIntersection(TDiagramRoute* route, int diagramIndex, int position) {
  // Positions count from 1 and may go one past the end. With four intersections a request for 9
  // becomes 5, behind the fourth, and a request for 0 becomes 1, the new first.
  const int count = NumberOfIntersects(route->FirstIntersect[0]);
  position = std::clamp(position, 1, count + 1);
  return linkNewIntersection(route, diagramIndex, position,
                             position > 1 ? IntersectPointer(diagramIndex, position - 1) : nullptr);
}

}  // namespace


// Without a host the question counts as cancelled, so AddArterialFrameLink with askUser set
// creates nothing.
bool INetworkEditingHost::AskNumberOfIntersections(int&, ArtOrientationIndex&) { return false; }
// Without a host the removal of the last diagram goes ahead unasked.
bool INetworkEditingHost::ConfirmRemoveOnlyDiagram() { return true; }
void INetworkEditingHost::CreateDiagramWindow(TDiagramRoute&, int, bool) {}
void INetworkEditingHost::ZoomDiagramToFit(TDiagramRoute&) {}
void INetworkEditingHost::ActivateDiagramWindow(TDiagramRoute&) {}

namespace {
constinit TServiceSlot<INetworkEditingHost> g_networkEditingHost;
// The constant exists for the effect of its initialiser, which registers the slot at program
// start; constinit guarantees that the slot is ready by then.
[[maybe_unused]] const bool kNetworkEditingHostListed = g_networkEditingHost.Register(
    "INetworkEditingHost", {"AskNumberOfIntersections", "ConfirmRemoveOnlyDiagram", "CreateDiagramWindow",
                            "ZoomDiagramToFit", "ActivateDiagramWindow"});
}  // namespace

INetworkEditingHost& NetworkEditingHost() { return g_networkEditingHost.Get(); }
void SetNetworkEditingHost(INetworkEditingHost* host) { g_networkEditingHost.Set(host); }
bool NetworkEditingHostInstalled() { return g_networkEditingHost.Installed(); }

// ---------------------------------------------------------------------------
// Diagrams

TDiagramRoute* AddArterialFrameLink(bool askUser, bool makeUndoOperation, bool promptlyVisible) {
  // The user is asked before anything is created, so a cancelled question leaves list and document
  // untouched. A count of 0 or 1 yields a diagram without intersections; from 2 on the chain has
  // two distinct ends at which bands can start.
  int count = 0;
  ArtOrientationIndex orientation = OrRight;
  if (askUser) {
    if (!NetworkEditingHost().AskNumberOfIntersections(count, orientation)) return nullptr;
    count = std::max(count, 0);
  }

  DocumentContext& d = Doc();
  const ModelPreferenceValues prefs = ModelPreferences().Values();
  // The list owns the new diagram and the returned pointer only refers to it. Its index is read
  // after the insertion, since the undo step and the window need its place in the list.
  TDiagramRoute* route = Diagrams().Add(std::make_unique<TDiagramRoute>());
  const int index = Diagrams().IndexOf(route);
  // Recorded before its window is docked among the others and the scales
  // are brought in step, which the undo takes back too. Pushed before the
  // document is marked changed, so that undoing the first change of a saved
  // document brings it back to "saved".
  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::AddDiagram{index});

  // The constructor gives the preferred offset reference, flow visibility,
  // one-way rule, dispersion, diagram records and fonts.
  TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
  wide.StableOffsetInt = 0;
  wide.StartTimeTrimmedScoreFactor = prefs.StartTimeTrimmedScoreFactor;
  wide.EndTimeTrimmedScoreFactor = prefs.EndTimeTrimmedScoreFactor;
  wide.PartialBandsScoreFactor = prefs.PartialBandsScoreFactor;
  wide.AsymmetryScoreFactor = prefs.AsymmetryScoreFactor;
  // The bytes are copied raw, so a size difference between the two arrays has to stop the build
  // instead of overrunning one of them.
  static_assert(sizeof prefs.ModalBandWeight == sizeof wide._deprecated_ModalBandWeight);
  std::memcpy(wide._deprecated_ModalBandWeight, prefs.ModalBandWeight, sizeof prefs.ModalBandWeight);
  wide.MinimumIntExtentFt = d.NetworkStatic.MinimumIntExtentFt;
  // What the optimizer weighs and sizes splits for, in every timing plan.
  for (TDiagramTimingPlanRecord& plan : route->DiagramTimingPlan) {
    std::memcpy(plan.ModalDirectionalBandWeight, prefs.ModalDirectionalBandWeight,
                sizeof prefs.ModalDirectionalBandWeight);
    plan.OptimalCriticalVCRatio = prefs.OptimalCriticalVCRatio;
  }

  // The count already includes the new diagram: the third one is captioned with 3.
  route->SetCaption(QString::asprintf(kNewDiagramCaptionFormat, Diagrams().Count()));
  route->DiagramNotes.clear();
  wide.ShortNotes.clear();

  NetworkEditingHost().CreateDiagramWindow(*route, index, promptlyVisible);

  if (askUser) {
    // An answer that is no compass orientation leaves the orientation the diagram was constructed
    // with.
    if (IsCompassOrientation(orientation)) wide.OrientationOfRight = orientation;
    if (count > 1) {
      // The capacities are recomputed once for the whole artery below.
      for (int p = 1; p <= count; ++p) insertNewIntersection(route, index, p);
      // Waits until the chain is complete, because the analysis range depends on its ends.
      route->ResetAnalysisRange();
      // Overwrites the action in each plan and speed category, which is fine for new
      // intersections. fixEndBandActions, used on existing ones, respects some actions already
      // set.
      auto startBands = [](IntersectionLink* node, int direction) {
        for (TIntersectTimingPlanRecord& plan : node->IntersectionParameters->TimingPlan)
          for (int c = 0; c < kSpeedCategoryCount; ++c)
            setThroughAction(plan, c, direction, c == scDesignSpeed ? BAStart : BAStop);
      };
      // Rightbound traffic enters at the first intersection and leftbound traffic at the last, so
      // these are the ends where each direction's bands begin.
      startBands(route->FirstIntersect[0], DIRight);
      startBands(route->FirstIntersect[1], DILeft);
      CalculateMaximumCapacity();
      if (route->DiagramStatic.AutoHScale) {
        resetHScaleIfAuto(*route);
        DiagramScales().ResetFirstDistance(*route);
      }
      route->RedrawDiagram();
    }
  }

  DiagramScales().SynchronizeTheScales();

  // The host may have made no window, as the default one does, so zooming and activating depend on
  // there being one.
  if (route->DiagramForm()) {
    if (askUser) NetworkEditingHost().ZoomDiagramToFit(*route);
    if (promptlyVisible) NetworkEditingHost().ActivateDiagramWindow(*route);
  }

  MainFormServices().EnableGeoCoordinatesCopying(anyIntersectionHasGeoPositions());
  markChanged();
  return route;
}

// Returns false for a diagram that is not in the list and when the user refuses to give up the
// only one.
bool RemoveArterialFrameLink(TDiagramRoute* route, bool makeUndoOperation) {
  DiagramList& list = Diagrams();
  const int index = list.IndexOf(route);
  if (index < 0) return false;

  PlotWindowServices().CloseIfUsingDiagram(route);

  bool removed = true;
  // The only diagram is not taken out on its own: the whole document is emptied, its static
  // settings go back to their defaults, and no undo step is recorded.
  if (list.Count() == 1) {
    if (!NetworkEditingHost().ConfirmRemoveOnlyDiagram()) {
      removed = false;
    } else {
      ClearOnlyDiagram();
      SetNetworkStaticToDefault(Doc().NetworkStatic);
    }
  } else {
    if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::DeleteDiagram{index});
    // Rings can be closed around the diagram only while it is in the list with its nodes, because
    // each ring is followed through them. Hence this comes before RemoveIntersectList and Take.
    RemoveLinksToArtFrame(index + 1, true);
    synchReferencesFollowDiagramRemoval(index);
    RemoveIntersectList(route);
    // Said while the diagram still exists, so that a window can let go of it.
    emit ChangeNotifier().DiagramChanged(route, DiagramChange::Removed);
    // Take hands over the ownership without freeing. The following diagrams are told of their new
    // index while the list is already shortened but the removed object still exists; it is freed
    // after that.
    std::unique_ptr<TDiagramRoute> owned = list.Take(index);
    for (int i = index; i < list.Count(); ++i)
      emit ChangeNotifier().DiagramChanged(list.At(i), DiagramChange::IndexChanged);
    owned.reset();
    markChanged();
  }

  emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes);
  MainFormServices().EnableGeoCoordinatesCopying(anyIntersectionHasGeoPositions());
  Doc().IntersectionLinksChanged = true;
  return removed;
}

// Each record names the next member of its ring by artery and position. With the ring 1/1, 2/2,
// 3/3 and artery 2 going, the record of 1/1 names 2/2, takes over that node's record 3/3 and,
// renumbered, ends as 2/3. If the ring held only 1/1 and 2/2, following it leads back to 1/1, and
// the node is unlinked.
void RemoveLinksToArtFrame(int number, bool renumber) {
  DiagramList& list = Diagrams();
  // A ring that never leaves the diagram being removed (damaged) cannot hold
  // more steps than that diagram has nodes.
  const TDiagramRoute* removed = ArterialFramePointer(number);
  const int limit = NumberOfIntersects(removed ? removed->FirstIntersect[0] : nullptr) + 1;
  for (int d = 0; d < list.Count(); ++d) {
    const int m = d + 1;
    // The records of the diagram being removed stay as they are, since the other diagrams' rings
    // are still being followed through them.
    if (m == number) continue;
    int p = 0;
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      ++p;
      for (int k = 0; k < kLinkTensionCount; ++k) {
        IntersectLinkRecord r = n->Link(k);
        int steps = 0;
        // One step is not always enough: a ring may pass through several nodes of the removed
        // artery before it leaves it.
        while (r.NArtery == number) {
          const IntersectionLink* member = IntersectPointer(number - 1, r.NIntersect);
          if (!member || ++steps > limit) {
            r = MakeLinkRecord(m, p);  // broken ring: the node stays unlinked
            break;
          }
          r = member->Link(k);
        }
        // Also right for a node that was just unlinked: its own artery number m goes down by one
        // when it lies above the removed one.
        if (renumber && r.NArtery > number) --r.NArtery;
        n->Link(k) = r;
      }
    }
  }
  Doc().IntersectionLinksChanged = true;
}

void RemoveArterialFrameList() {
  // Said of each diagram while it still exists, so that the windows made for
  // it (plots, reports) let go of it before it is freed: the notices that
  // follow (the trip logs going) must not reach them.
  for (int i = Diagrams().Count() - 1; i >= 0; --i) {
    TDiagramRoute* route = Diagrams().At(i);
    PlotWindowServices().CloseIfUsingDiagram(route);
    emit ChangeNotifier().DiagramChanged(route, DiagramChange::Removed);
  }
  Diagrams().Clear();
  // A null route stands for the whole list, after the notices for the single diagrams.
  emit ChangeNotifier().DiagramChanged(nullptr, DiagramChange::Removed);
  markChanged();
  MainFormServices().EnableGeoCoordinatesCopying(false);
  DocumentParts().Clear();
}

void MoveDiagram(TDiagramRoute* route, int newIndex, bool makeUndoOperation) {
  DiagramList& list = Diagrams();
  const int oldIndex = list.IndexOf(route);
  if (oldIndex < 0 || list.IsEmpty()) return;
  // A target outside the list becomes its nearest end. If that is where the diagram already
  // stands, nothing happens, and no undo step is recorded either.
  newIndex = std::clamp(newIndex, 0, list.Count() - 1);
  if (newIndex == oldIndex) return;

  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::MoveDiagram{oldIndex, newIndex});
  // Has to come before the move: the records name arteries by number, and those numbers fit the
  // list only in its old order.
  MakeIntersectionLinks();
  list.Move(oldIndex, newIndex);
  OutlineServices().RebuildOutline(true);
  // Only diagrams between the two places, both included, get another index; the others are not
  // notified.
  for (int i = std::min(oldIndex, newIndex); i <= std::max(oldIndex, newIndex); ++i)
    emit ChangeNotifier().DiagramChanged(list.At(i), DiagramChange::IndexChanged);
  // The pointers survived the move; the records are rewritten from them.
  UnMakeIntersectionLinks();
  for (TNetworkTimingPlanRecord& plan : Doc().NetworkTimingPlan)
    plan.SynchedDiagram = indexAfterMove(plan.SynchedDiagram, oldIndex, newIndex);
  markChanged();
}

// The undo list is emptied first, as its entries name diagrams that are about to go.
void ClearOnlyDiagram() {
  ModelUndoRecorder().ForgetEdits();
  RemoveArterialFrameList();
  // Must follow RemoveArterialFrameList, which marks the document as changed; an emptied document
  // counts as saved.
  Doc().DocumentSaved = true;
  ResetUncoordinatedCyclesWarning();
  ClearTimingPlans();
  emit ChangeNotifier().DocumentChanged(DocumentChange::Closed);
  MainFormServices().EnableGeoCoordinatesCopying(false);
}

// ---------------------------------------------------------------------------
// Intersections

IntersectionLink* AddIntersectionLink(TDiagramRoute* route, int position, bool makeUndoOperation) {
  const int index = Diagrams().IndexOf(route);
  if (index < 0) return nullptr;
  IntersectionLink* node = insertNewIntersection(route, index, position);
  CalculateMaximumCapacity();
  // The position is read back from the chain because the requested one may have been clamped: 9 on
  // an artery of four is recorded as 5.
  if (makeUndoOperation)
    ModelUndoRecorder().BeforeEdit(ModelEdit::AddIntersection{index, IntersectNumber(route, node)});
  route->ResetAnalysisRange();
  markChanged();
  return node;
}

// The quick way to add at the end: the caller passes the present number of intersections, so the
// chain is not walked. Capacities are not recomputed and no undo step is recorded here.
IntersectionLink* AppendIntersectionLink(TDiagramRoute* route, int diagramIndex, int count) {
  IntersectionLink* node = linkNewIntersection(route, diagramIndex, count + 1, route->FirstIntersect[1]);
  route->ResetAnalysisRange();
  markChanged();
  return node;
}

bool RemoveIntersectionLink(TDiagramRoute* route, IntersectionLink* node, bool makeUndoOperation) {
  const int index = Diagrams().IndexOf(route);
  int p = IntersectNumber(route, node);
  if (index < 0 || p == 0) return false;

  // Two intersections are the minimum to be left with, so at least three must be present. This
  // also ensures that the new first and last are different nodes.
  if (NumberOfIntersects(route->FirstIntersect[0]) <= 2) {
    MessageDlg(QString::fromLatin1(kTooFewIntersectionsMessage), mtError, btn(mbOK), kTooFewIntersectionsHelpContext);
    return false;
  }

  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::DeleteIntersection{index, p});
  PlotWindowServices().DeleteIntersect(route, node);

  // Needs the node still in its chain, because it works from the node's position there.
  IncIntersectLinks(route, node, -1);

  IntersectionLink* prev = node->NextIntersect[1];
  IntersectionLink* next = node->NextIntersect[0];
  // Distance is measured from the preceding intersection. With 500 at the removed node and 300 at
  // the next one, the next one gets 800, and the artery keeps its length. At either end there is
  // no gap to close.
  if (prev && next)
    next->IntersectionParameters->Static.IntersectionWide.Distance +=
        node->IntersectionParameters->Static.IntersectionWide.Distance;
  // p is to name the intersection now standing at the removed place. Removing the last of five
  // turns 5 into 4, the new last; removing the first leaves 1, the new first.
  if (!next) --p;

  (prev ? prev->NextIntersect[0] : route->FirstIntersect[0]) = next;
  (next ? next->NextIntersect[1] : route->FirstIntersect[1]) = prev;
  forgetNode(*route, node);
  DisposeIntersectionLink(node);
  route->ResetAnalysisRange();

  IntersectionLink* end = IntersectPointer(index, p);
  // Also true when the last but one was removed, since the last has moved into its place; its band
  // actions are then set again.
  if (end && (end == route->FirstIntersect[0] || end == route->FirstIntersect[1])) {
    resetHScaleIfAuto(*route);
    fixEndBandActions(end, end == route->FirstIntersect[0] ? DIRight : DILeft);
  }

  Doc().IntersectionLinksChanged = true;
  markChanged();
  emit ChangeNotifier().IntersectionChanged(route, -1, IntersectionChange::ListedByOutline);
  route->DgmState |= kDgmStateLayoutChanged;
  route->PathShapeChanged();
  route->RedrawDiagram();
  emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes);
  return true;
}

// All pointers the route holds to its nodes are cleared before the first one is freed, so none is
// left dangling. The diagram itself stays, with an empty chain.
void RemoveIntersectList(TDiagramRoute* route) {
  if (!route) return;
  IntersectionLink* n = route->FirstIntersect[0];
  route->FirstIntersect[0] = route->FirstIntersect[1] = nullptr;
  route->FirstAnalysisIntersect[0] = route->FirstAnalysisIntersect[1] = nullptr;
  route->SaveFirstAnalysisIntersect[0] = route->SaveFirstAnalysisIntersect[1] = nullptr;
  route->SelectedIntersects.clear();
  while (n) {
    // Read before the node is disposed of; afterwards its neighbours can no longer be asked for.
    IntersectionLink* next = n->NextIntersect[0];
    DisposeIntersectionLink(n);
    n = next;
  }
}

void MoveIntersection(TDiagramRoute* route, IntersectionLink* node, IntersectionLink* before, bool makeUndoOperation) {
  // A null before means the end of the chain. The last test covers a node that is already in
  // place: directly in front of before, or already last when before is null.
  if (!route || !node || Diagrams().IsEmpty() || node == before || node->NextIntersect[0] == before) return;
  const int index = Diagrams().IndexOf(route);
  const int position = IntersectNumber(route, node);
  const int beforePosition = before ? IntersectNumber(route, before) : 0;
  if (index < 0 || position == 0 || (before && beforePosition == 0)) return;

  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::MoveIntersection{index, beforePosition, position});
  // From here to UnMakeIntersectionLinks the rings are held by pointers, which keep naming the
  // same nodes while the positions change.
  MakeIntersectionLinks();

  // References by position follow the intersection they name.
  DocumentContext& d = Doc();
  // The plans store the reference by position, so the node is looked up before the relinking and
  // its new position written afterwards. Plans synchronised to another diagram keep a null entry
  // and are left alone.
  std::vector<IntersectionLink*> synched(d.NetworkTimingPlan.size(), nullptr);
  for (size_t i = 0; i < synched.size(); ++i)
    if (d.NetworkTimingPlan[i].SynchedDiagram == index)
      synched[i] = IntersectPointer(index, SynchedIntersectionNumber(d.NetworkTimingPlan[i]));
  uint16_t& stable = route->ArterialParameters.ArterialWide.StableOffsetInt;
  // StableOffsetInt counts from 1, and 0 means that no intersection is held. If the first of four
  // moves in front of the fourth, the order becomes 2, 3, 1, 4, and a held 2 turns into 1.
  IntersectionLink* stableNode = stable > 0 ? IntersectPointer(index, stable) : nullptr;

  // References to the route's own end pointers, so that the relinking below updates the route
  // directly.
  IntersectionLink*& first = route->FirstIntersect[0];
  IntersectionLink*& last = route->FirstIntersect[1];
  IntersectionLink* prev = node->NextIntersect[1];
  IntersectionLink* next = node->NextIntersect[0];
  (prev ? prev->NextIntersect[0] : first) = next;
  (next ? next->NextIntersect[1] : last) = prev;
  if (before) {
    IntersectionLink* beforePrev = before->NextIntersect[1];
    node->NextIntersect[0] = before;
    node->NextIntersect[1] = beforePrev;
    before->NextIntersect[1] = node;
    (beforePrev ? beforePrev->NextIntersect[0] : first) = node;
  } else {
    // last is read after the node was taken out, so it is the right predecessor even if the
    // chain's end changed meanwhile.
    node->NextIntersect[0] = nullptr;
    node->NextIntersect[1] = last;
    (last ? last->NextIntersect[0] : first) = node;
    last = node;
  }

  UnMakeIntersectionLinks();
  for (size_t i = 0; i < synched.size(); ++i)
    if (synched[i]) d.NetworkTimingPlan[i].SynchedIntersection = IntersectNumber(route, synched[i]) - 1;
  if (stableNode) stable = uint16_t(IntersectNumber(route, stableNode));

  OutlineServices().RebuildOutline(true);
  markChanged();
}

// ---------------------------------------------------------------------------
// Timing plans

void CopyArterialTimingPlanParameters(int a, int b, int fromDiagramIndex) {
  const size_t plans = Doc().NetworkTimingPlan.size();
  auto copyPlan = [&](auto& records) {
    if (records.size() < plans) records.resize(plans);
    // Invalid or equal indices only skip the copying; missing records have been added by then.
    if (a >= 0 && b >= 0 && size_t(a) < records.size() && size_t(b) < records.size() && a != b)
      records[size_t(b)] = records[size_t(a)];
  };
  DiagramList& list = Diagrams();
  for (int d = std::max(fromDiagramIndex, 0); d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    copyPlan(route->DiagramTimingPlan);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      copyPlan(n->IntersectionParameters->TimingPlan);
  }
}

void DuplicateTimingPlan(bool makeUndoOperation) {
  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::AddTimingPlan{});
  markChanged();
  DocumentContext& d = Doc();
  const int current = d.currentTimingPlanIndex();
  // A copy by value, since push_back may move the vector's storage and a reference into it would
  // then be lost.
  TNetworkTimingPlanRecord copy = d.currentTimingPlan();
  // The short string cuts at 63 bytes on a character boundary.
  copy.TimingPlanName.set(QString::fromLatin1(kCopyOfPrefix) + copy.TimingPlanName.get());
  d.NetworkTimingPlan.push_back(copy);
  // The new plan is already in the list, so its index is the size less one: duplicating plan 0 of
  // two copies the records from 0 to 2. The current plan does not change.
  CopyArterialTimingPlanParameters(current, int(d.NetworkTimingPlan.size()) - 1, 0);
}

void DeleteTimingPlan(int timPlan, bool makeUndoOperation) {
  DocumentContext& d = Doc();
  const int count = d.timingPlanCount();
  // The last plan cannot be deleted, so there is always one left for CurrentTimingPlan to name.
  if (count <= 1 || timPlan < 0 || timPlan >= count) return;

  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::DeleteTimingPlan{timPlan});
  markChanged();

  // Told before the erasure, while timPlan still names the plan that goes.
  DocumentParts().DeletingTimingPlan(timPlan);
  d.NetworkTimingPlan.erase(d.NetworkTimingPlan.begin() + timPlan);

  auto erasePlan = [timPlan](auto& records) {
    // A record list may be shorter than the number of plans; then it has nothing to erase.
    if (size_t(timPlan) < records.size()) records.erase(records.begin() + timPlan);
  };
  DiagramList& list = Diagrams();
  for (int i = 0; i < list.Count(); ++i) {
    TDiagramRoute* route = list.At(i);
    erasePlan(route->DiagramTimingPlan);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      erasePlan(n->IntersectionParameters->TimingPlan);
  }

  // Which plan becomes current is the caller's choice; the index must never
  // name a plan that no longer exists meanwhile.
  int32_t& current = d.NetworkStatic.CurrentTimingPlan;
  // With three plans and 2 current, deleting 2 makes 1 current. With 1 current, deleting 0 leaves
  // 1, which now names the former plan 2.
  if (current >= d.timingPlanCount()) current = d.timingPlanCount() - 1;
}

void ClearTimingPlans() { Doc().ClearTimingPlans(); }

// ---------------------------------------------------------------------------
// Joining and splitting arteries

namespace {

// Without its undo operation the change leaves older ones naming positions
// it moved: the list is cleared.
void clearUndoUnlessPushed(bool pushed) {
  if (pushed) return;
  ModelUndoRecorder().ForgetEdits();
}

void setThroughActions(IntersectionLink* node, int direction, BandActionIndex action) {
  for (TIntersectTimingPlanRecord& plan : node->IntersectionParameters->TimingPlan)
    for (int c = 0; c < kSpeedCategoryCount; ++c) setThroughAction(plan, c, direction, action);
}

// Takes node out of its rings, renumbers what names later positions and frees
// it; the neighbours' distances stay as they are.
void dropIntersection(TDiagramRoute* route, IntersectionLink* node) {
  // The same order as in RemoveIntersectionLink, rings first and chain second, but without the
  // minimum of two intersections, the undo step and the notices.
  IncIntersectLinks(route, node, -1);
  IntersectionLink* prev = node->NextIntersect[1];
  IntersectionLink* next = node->NextIntersect[0];
  (prev ? prev->NextIntersect[0] : route->FirstIntersect[0]) = next;
  (next ? next->NextIntersect[1] : route->FirstIntersect[1]) = prev;
  forgetNode(*route, node);
  DisposeIntersectionLink(node);
  route->ResetAnalysisRange();
}

// An LTEverything member of node's ring lies on route, other than `except`.
bool everythingLinkedTo(IntersectionLink* node, const TDiagramRoute* route, const IntersectionLink* except) {
  // Follows pointers, so MakeIntersectionLinks must have run before. The step limit ends the walk
  // on a damaged ring that never returns to node.
  IntersectionLink* m = node->NextLinkedIntPtr[LTEverything];
  TDiagramRoute* mRoute = node->NextLinkedRoute[LTEverything];
  for (int steps = TotalIntersectionCount() + 1; m && m != node && steps > 0; --steps) {
    if (mRoute == route && m != except) return true;
    // The route belongs to the next member and is stored in the present one, so it has to be read
    // before m moves on.
    mRoute = m->NextLinkedRoute[LTEverything];
    m = m->NextLinkedIntPtr[LTEverything];
  }
  return false;
}

// The common close of a join or split, for an artery whose chain has changed: scale, analysis
// range, path and drawing follow the new ends.
void finishArtery(TDiagramRoute* route) {
  resetHScaleIfAuto(*route);
  route->ResetAnalysisRange();
  route->PathShapeChanged();
  route->DgmState |= kDgmStateLayoutChanged;
  route->RedrawDiagram();
}

}  // namespace

// Changes no chain and no position, but does rebuild the link pointers. Both intersections must be
// ends of their arteries, with a known compass orientation at each.
bool CanConcatenateArteries(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute,
                            TDiagramRoute* toRoute) {
  if (!from || !to || !fromRoute || !toRoute || fromRoute == toRoute) return false;
  if (IntersectNumber(fromRoute, from) == 0 || IntersectNumber(toRoute, to) == 0) return false;
  const TIntersectStaticRecord& fs = from->IntersectionParameters->Static;
  const TIntersectStaticRecord& ts = to->IntersectionParameters->Static;
  if (!IsCompassOrientation(GetOrientationOfRightAt(fromRoute->ArterialParameters, fs)) ||
      !IsCompassOrientation(GetOrientationOfRightAt(toRoute->ArterialParameters, ts)))
    return false;
  MakeIntersectionLinks();
  // After a join an intersection shared by both arteries would occur twice in one chain. Only the
  // pair being joined may be linked that way, as ConcatenateArteries then drops one of the two.
  for (IntersectionLink* x = fromRoute->FirstIntersect[0]; x; x = x->NextIntersect[0])
    if (everythingLinkedTo(x, toRoute, x == from ? to : nullptr)) return false;
  const int a = GetBoundaryDirection(from, fromRoute);
  const int b = GetBoundaryDirection(to, toRoute);
  // 0 is the first intersection of an artery and 1 the last; with 2 no join is possible.
  if (a == 2 || b == 2) return false;
  const ArtOrientationIndex fo = fromRoute->ArterialParameters.ArterialWide.OrientationOfRight;
  const ArtOrientationIndex to_ = toRoute->ArterialParameters.ArterialWide.OrientationOfRight;
  // Guards the table lookup below, which uses the arteries' overall orientations as its index.
  if (fo >= kArtOrientationCount || to_ >= kArtOrientationCount) return false;
  // Ends that face the same compass direction cannot continue each other.
  return CompassTable[fo][a] != CompassTable[to_][b];
}

bool ConcatenateArteries(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute,
                         TDiagramRoute* toRoute) {
  if (!CanConcatenateArteries(from, to, fromRoute, toRoute)) return false;
  const int a = GetBoundaryDirection(from, fromRoute);
  const int b = GetBoundaryDirection(to, toRoute);
  // Taken before the flip and the join change anything.
  const int fromIndex = Diagrams().IndexOf(fromRoute), toIndex = Diagrams().IndexOf(toRoute);
  const bool pushed = ModelUndoRecorder().BeforeEdit(ModelEdit::ConcatenateDiagrams{
      fromIndex, a == b, toIndex, b == 0 ? fromIndex : toIndex, b == 0 ? toIndex : fromIndex});
  // Both first or both last: reversing fromRoute puts from at its other end.
  if (a == b) fromRoute->FlipOrientation(false);

  // U is the artery that survives and W the one joined behind it, so uEnd is the last intersection
  // of U and wStart the first of W. If to is the first of its artery, from's artery comes in front
  // and becomes U; otherwise to's artery does.
  TDiagramRoute* u = b == 0 ? fromRoute : toRoute;
  IntersectionLink* uEnd = b == 0 ? from : to;
  TDiagramRoute* w = b == 0 ? toRoute : fromRoute;
  IntersectionLink* wStart = b == 0 ? to : from;

  const bool same = IntersectsAreLinked(uEnd, wStart, LTEverything);
  if (same) {
    // One intersection entered on both arteries: W's copy goes. Taking it
    // out before W is renumbered keeps every position right, also when W
    // has only two intersections.
    IntersectionLink* duplicate = wStart;
    // The successor is read before the duplicate is freed. It is null if W had no other
    // intersection, and then there is nothing left to append.
    wStart = duplicate->NextIntersect[0];
    dropIntersection(w, duplicate);
  }

  if (wStart) {
    for (IntersectionLink* n = w->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TIntersectionWideStaticRecord& wide = n->IntersectionParameters->Static.IntersectionWide;
      // Writes the orientation in force under W into each intersection, because in U the value of
      // U's artery would apply instead.
      wide.LocalOrientationOfRight = GetOrientationOfRightAt(w->ArterialParameters, n->IntersectionParameters->Static);
    }
    // Must precede the joining of the chains, or U's count would include W's nodes. With four
    // intersections in U, W's first is numbered 5.
    IncIntersectLinks(w, wStart, NumberOfIntersects(u->FirstIntersect[0]));
    TransferLinksToDiagram(wStart, w, u);

    uEnd->NextIntersect[0] = wStart;
    wStart->NextIntersect[1] = uEnd;
    u->FirstIntersect[1] = w->FirstIntersect[1];
  }
  setThroughActions(uEnd, DILeft, BAContinue);
  if (!same && wStart) {
    // Only when no duplicate was dropped. Otherwise wStart's distance was measured from the
    // duplicate, which is the same place as uEnd, and stays right. Less than 10 feet between the
    // positions counts as no usable distance, and the default is taken.
    const double feet = IntersectionGPSDistance(*u, *uEnd, *w, *wStart);
    wStart->IntersectionParameters->Static.IntersectionWide.Distance = feet < 10.0 ? kDefaultDistance : float(feet);
    setThroughActions(wStart, DIRight, BAContinue);
  }

  // W keeps no node: the chain now belongs to U.
  w->FirstIntersect[0] = w->FirstIntersect[1] = nullptr;
  w->FirstAnalysisIntersect[0] = w->FirstAnalysisIntersect[1] = nullptr;
  w->SaveFirstAnalysisIntersect[0] = w->SaveFirstAnalysisIntersect[1] = nullptr;
  // Without the nodes detached, removing W would free intersections that U now holds. No undo step
  // of its own is recorded, as the join has one. U's index drops by one if W stood before it; the
  // pointer u stays valid.
  w->SelectedIntersects.clear();
  RemoveArterialFrameLink(w, false);

  Doc().IntersectionLinksChanged = true;
  finishArtery(u);
  emit ChangeNotifier().IntersectionChanged(u, -1, IntersectionChange::Listed);
  clearUndoUnlessPushed(pushed);
  markChanged();
  return true;
}

TDiagramRoute* SplitArteryIntoTwo(IntersectionLink* node, TDiagramRoute* route) {
  if (!route || !node || Diagrams().IndexOf(route) < 0) return nullptr;
  const int p = IntersectNumber(route, node);
  // Node must lie between the two ends, so each part has at least two intersections: splitting
  // five at position 3 leaves 1 to 3 and gives the new artery a copy of 3 followed by 4 and 5.
  if (p == 0 || node == route->FirstIntersect[0] || node == route->FirstIntersect[1]) return nullptr;

  const bool pushed = ModelUndoRecorder().BeforeEdit(ModelEdit::SplitDiagram{Diagrams().IndexOf(route)});
  TDiagramRoute* n = AddArterialFrameLink(false, false, true);
  if (!n) return nullptr;
  const int nIndex = Diagrams().IndexOf(n);

  // The distance along the artery from its first intersection to node; the first one's own
  // Distance is not counted. With 500 and 300 up to node this is 800. Measured and passed on while
  // the chain is still whole.
  double x = 0;
  for (IntersectionLink* m = route->FirstIntersect[0]->NextIntersect[0]; m; m = m->NextIntersect[0]) {
    x += double(m->IntersectionParameters->Static.IntersectionWide.Distance);
    if (m == node) break;
  }
  DocumentParts().SplitDiagram(*route, *n, x);

  // The copy of node keeps its own records: unlinked, at N's position 1.
  IntersectionLink* copy = insertNewIntersection(n, nIndex, 1);
  *copy->IntersectionParameters = *node->IntersectionParameters;
  // A record that names its own node means unlinked; the copy is position 1 of the new artery.
  for (int k = 0; k < kLinkTensionCount; ++k) copy->Link(k) = MakeLinkRecord(nIndex + 1, 1);

  // Cannot be null, because node is not the last intersection.
  IntersectionLink* tail = node->NextIntersect[0];
  TransferLinksToDiagram(tail, route, n);
  copy->NextIntersect[0] = tail;
  tail->NextIntersect[1] = copy;
  n->FirstIntersect[1] = route->FirstIntersect[1];
  route->FirstIntersect[1] = node;
  node->NextIntersect[0] = nullptr;
  // The moved nodes live on in the new artery, but the old diagram must not keep them selected or
  // in its saved analysis range.
  for (IntersectionLink* m = tail; m; m = m->NextIntersect[0]) forgetNode(*route, m);
  route->ResetAnalysisRange();
  n->ResetAnalysisRange();

  // The moved intersections follow the copy from position 2 on; the copy's
  // own records (position 1) stay.
  const int delta = 1 - p;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* m = list.At(d)->FirstIntersect[0]; m; m = m->NextIntersect[0])
      for (int k = 0; k < kLinkTensionCount; ++k) {
        IntersectLinkRecord& r = m->Link(k);
        // At this point the moved intersections already carry the new artery's number but still
        // their old position. After a split at 3 delta is -2: position 4 becomes 2 and 5 becomes
        // 3.
        if (r.NArtery == nIndex + 1 && r.NIntersect > 1) r.NIntersect = uint16_t(int(r.NIntersect) + delta);
      }
  for (TNetworkTimingPlanRecord& plan : Doc().NetworkTimingPlan)
    if (plan.SynchedDiagram == nIndex && plan.SynchedIntersection > 0) plan.SynchedIntersection += delta;

  const uint16_t stable = route->ArterialParameters.ArterialWide.StableOffsetInt;
  n->DiagramStatic = route->DiagramStatic;
  n->ArterialParameters = route->ArterialParameters;
  n->DiagramTimingPlan = route->DiagramTimingPlan;
  std::copy(std::begin(route->CharacterFont), std::end(route->CharacterFont), std::begin(n->CharacterFont));
  n->SetCaption(n->GetCaption());
  // The held intersection stays with the part that holds it.
  n->ArterialParameters.ArterialWide.StableOffsetInt = uint16_t(stable > p ? stable + delta : (stable == p ? 1 : 0));
  if (stable > p) route->ArterialParameters.ArterialWide.StableOffsetInt = 0;

  setThroughActions(node, DILeft, BAContinue);
  setThroughActions(copy, DIRight, BAContinue);

  Doc().IntersectionLinksChanged = true;
  // Marks node and its copy as one intersection on two arteries. ConcatenateArteries recognises
  // the pair by this link and drops the duplicate when the parts are joined again.
  DoLinkIntersections(node, copy, route, LTEverything, n);
  OutlineServices().RebuildOutline(true);

  finishArtery(route);
  finishArtery(n);
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  clearUndoUnlessPushed(pushed);
  markChanged();
  return n;
}
