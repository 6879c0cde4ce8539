/*
 * State is captured before a change and written back on undo, and what joins the two moments is a
 * number or a place in the walk, not a pointer. The one-diagram operations chain their Execute
 * calls: the base refreshes Diagram first, then the derived class looks up its intersections in
 * it. The whole-network snapshots pair saved values with nodes by walk order, so they fit once the
 * diagram list has its earlier shape again. Requests to the windows go through the installed
 * services, whose default bodies do nothing or answer "none".
 */
#include "documents/UndoOperations.h"

#include "appbase/ChangeNotifier.h"
#include "appbase/ServiceSlot.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NeighbourServices.h"
#include "model/VoVars.h"

void IUndoOperationServices::ShowOutlineOnTop() {}
bool IUndoOperationServices::OutlineIsActiveView() { return false; }
QString IUndoOperationServices::DockLayout() { return {}; }
void IUndoOperationServices::RestoreDiagramWindowPlaces(const QString&, const std::vector<int>&) {}
void IUndoOperationServices::ReopenNetworkView(const QString&) {}
int IUndoOperationServices::FocusDiagram() { return -1; }
void IUndoOperationServices::RestoreFocusDiagram(int) {}

namespace {

// Constant initialization makes the slot ready before the registration below, which runs as a
// dynamic initializer.
constinit TServiceSlot<IUndoOperationServices> g_undoOperationServices;

[[maybe_unused]] const bool kUndoOperationServicesListed =
    g_undoOperationServices.Register("IUndoOperationServices", {"ShowOutlineOnTop", "OutlineIsActiveView", "DockLayout", "RestoreDiagramWindowPlaces"});

}  // namespace

IUndoOperationServices& UndoOperationServices() { return g_undoOperationServices.Get(); }
void SetUndoOperationServices(IUndoOperationServices* services) { g_undoOperationServices.Set(services); }
bool UndoOperationServicesInstalled() { return g_undoOperationServices.Installed(); }

// The next link is read after visit returns, so a visitor may change a node's records but must not
// delete the node or relink it. It also has no way to end the walk early.
void ForEachDocumentIntersection(const std::function<void(TDiagramRoute*, IntersectionLink*)>& visit) {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) visit(route, n);
  }
}

TUnplacedIntersections::TUnplacedIntersections(const IntersectionLink* except) {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    int position = 0;
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // The excluded node is passed over before the count goes up. With nodes A, except, C, the
      // last is kept as number 2, which is its place once except has left the list.
      if (n == except) continue;
      ++position;
      const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
      // The X coordinate alone marks a node as unplaced, so its Y value is a separate piece of
      // data and has to be kept too.
      if (IsUnplaced(w.XNtwrk)) kept_.push_back({d + 1, position, w.YNtwrk});
    }
  }
}

void TUnplacedIntersections::Restore() const {
  for (const Kept& k : kept_) {
    // The two lookups count differently: diagram number 3 is passed as 3 to the first and as index
    // 2 to the second. A diagram or node that is not found is skipped and the others are still
    // restored.
    IntersectionLink* n =
        ArterialFramePointer(k.DiagramNumber) ? IntersectPointer(k.DiagramNumber - 1, k.IntersectionNumber) : nullptr;
    if (!n) continue;
    TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
    w.XNtwrk = kUnplacedPosition;
    w.YNtwrk = k.YNtwrk;
  }
}

TDocumentPlaces::TDocumentPlaces() {
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
    positions_.emplace_back(w.XNtwrk, w.YNtwrk);
  });
  const TNetworkStaticRecord& net = DocumentContext::instance().NetworkStatic;
  mapX_ = net.BackgroundMapXNtwrk;
  mapY_ = net.BackgroundMapYNtwrk;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* r = Diagrams().At(d);
    Scales k{};
    k.HScale = r->DiagramStatic.HScale;
    // HasFirst records whether the artery had a first node at all, so that Restore does not write
    // the default distance of 0 into a node that came later.
    if (const IntersectionLink* first = r->FirstIntersect[0]) {
      k.HasFirst = true;
      k.FirstDistance = first->IntersectionParameters->Static.IntersectionWide.Distance;
    }
    for (const TDiagramTimingPlanRecord& plan : r->DiagramTimingPlan) k.VScales.push_back(float(plan.VScale));  // a copy: the record is packed
    scales_.push_back(std::move(k));
  }
  dockLayout_ = UndoOperationServices().DockLayout();
  focus_ = UndoOperationServices().FocusDiagram();
  // The outline is asked about only when there is no focus diagram, so Restore either brings a
  // diagram back into focus or raises the outline, not both.
  outlineActive_ = focus_ < 0 && UndoOperationServices().OutlineIsActiveView();
}

// Model values go back first and the views are told afterwards. The network has to be shown after
// the positions and the map place are written, or it would show the values from before the undo.
void TDocumentPlaces::Restore(bool ReopenNetworkView) const {
  // Opened before the positions go back: opening lays the network out.
  if (ReopenNetworkView) UndoOperationServices().ReopenNetworkView(dockLayout_);
  size_t i = 0;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    // Returning here skips one node, and the walk goes on. With five saved positions and six
    // nodes, the sixth keeps its present place.
    if (i >= positions_.size()) return;
    TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
    w.XNtwrk = positions_[i].first;
    w.YNtwrk = positions_[i].second;
    ++i;
  });
  TNetworkStaticRecord& net = DocumentContext::instance().NetworkStatic;
  net.BackgroundMapXNtwrk = mapX_;
  net.BackgroundMapYNtwrk = mapY_;
  for (int d = 0; d < Diagrams().Count() && size_t(d) < scales_.size(); ++d) {
    TDiagramRoute* r = Diagrams().At(d);
    const Scales& k = scales_[size_t(d)];
    // Each comparison comes before its assignment, since afterwards the old and new values would
    // be equal and a needed redraw would be missed.
    bool changed = r->DiagramStatic.HScale != k.HScale;
    r->DiagramStatic.HScale = k.HScale;
    if (IntersectionLink* first = r->FirstIntersect[0]; first && k.HasFirst) {
      float& distance = first->IntersectionParameters->Static.IntersectionWide.Distance;
      changed = changed || distance != k.FirstDistance;
      distance = k.FirstDistance;
    }
    // Both bounds are needed because the number of plans may differ from when the scales were
    // saved; plans beyond the shorter list keep their scale.
    for (size_t p = 0; p < r->DiagramTimingPlan.size() && p < k.VScales.size(); ++p) {
      changed = changed || r->DiagramTimingPlan[p].VScale != k.VScales[p];
      r->DiagramTimingPlan[p].VScale = k.VScales[p];
    }
    // Diagrams whose scales already match are left alone, which spares them a new layout and a
    // redraw.
    if (changed) {
      r->DgmState |= kDgmStateLayoutChanged;
      emit ChangeNotifier().DiagramChanged(r, DiagramChange::Scaling);
      r->RedrawDiagram();
    }
  }
  NetworkViewServices().ShowNetworkAsPlaced();
  // A diagram added or deleted took the focus with it.
  UndoOperationServices().RestoreFocusDiagram(focus_);
  if (outlineActive_) UndoOperationServices().ShowOutlineOnTop();
}

// ---------------------------------------------------------------------------

TUndoDiagramOperation::TUndoDiagramOperation(int DgmRteIndex)
    : DiagramNumber(DgmRteIndex >= 0 ? DgmRteIndex + 1 : 0),
      Diagram(DgmRteIndex >= 0 ? Diagrams().At(DgmRteIndex) : nullptr) {}

bool TUndoDiagramOperation::Execute() {
  // The lookup comes before the base call, so Diagram is refreshed even when the base returns
  // false. Derived classes use it after this call whatever the result.
  Diagram = ArterialFramePointer(DiagramNumber);
  const bool found = TUndoOperation::Execute() && Diagram;
  if (found) Diagram->RedrawDiagram();
  if (Diagram) Diagram->DgmState |= kDgmStateLayoutChanged;
  return found;
}

// Uses the pointer that the last Execute resolved, so a subclass calls this after Execute. Nothing
// is emitted for a diagram without a form.
void TUndoDiagramOperation::RefreshScaling() {
  if (Diagram && Diagram->DiagramForm()) emit ChangeNotifier().DiagramChanged(Diagram, DiagramChange::Scaling);
}

// ---------------------------------------------------------------------------

TUndoIntersectionOperation::TUndoIntersectionOperation(int DgmRteIndex, IntersectionLink* Int)
    : TUndoDiagramOperation(DgmRteIndex), IntersectionNumber(IntersectNumber(Diagram, Int)), Intersect(Int) {}

bool TUndoIntersectionOperation::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  // Runs even when the base step failed, so that Intersect does not keep a pointer from before the
  // undo. Without a diagram it becomes null and the result is false.
  Intersect = Diagram ? IntersectPointer(DiagramNumber - 1, IntersectionNumber) : nullptr;
  if (Diagram) Diagram->DgmState |= kDgmStateLayoutChanged;
  return found && Intersect;
}

// ---------------------------------------------------------------------------

TUndoMultiIntersectionOperation::TUndoMultiIntersectionOperation(int DgmRteIndex,
                                                                 const std::vector<IntersectionLink*>& Ints)
    : TUndoDiagramOperation(DgmRteIndex) {
  if (!Diagram) return;
  for (IntersectionLink* node : Ints) {
    const int n = IntersectNumber(Diagram, node);
    // A node that gets no positive number in this diagram is dropped from both lists, which keeps
    // them parallel at this point.
    if (n <= 0) continue;
    IntersectionNumbers.push_back(n);
    Intersects.push_back(node);
  }
}

bool TUndoMultiIntersectionOperation::Execute() {
  const bool found = TUndoDiagramOperation::Execute();
  // The list is rebuilt from the numbers and may come out shorter. If 2, 5 and 9 were saved and 5
  // is not found, Intersects[1] is node 9, so after Execute the two lists must not be paired by
  // index.
  Intersects.clear();
  if (Diagram) {
    for (int32_t n : IntersectionNumbers)
      if (IntersectionLink* node = IntersectPointer(DiagramNumber - 1, n)) Intersects.push_back(node);
    Diagram->DgmState |= kDgmStateLayoutChanged;
  }
  return found && !Intersects.empty();
}

// ---------------------------------------------------------------------------

void TUndoSelectedIntersectOperation::SelectIntersections() {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    int position = 0;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // Counts unselected nodes as well, because the key is a place along the artery: picking the
      // first and third nodes stores 1 and 3, not 1 and 2.
      ++position;
      if (IncludeThisIntersect(route, n)) SaveSelectedIntersect(MakeLinkRecord(d + 1, position), route, n);
    }
  }
}

// Execute works through the keys appended here, so an override that saves more data must still add
// the key.
void TUndoSelectedIntersectOperation::SaveSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute*,
                                                            IntersectionLink*) {
  SavedSelectedIntersections.push_back(IntersectLink);
}

bool TUndoSelectedIntersectOperation::Execute() {
  bool result = true;
  if (Diagrams().IsEmpty()) return result;
  for (const IntersectLinkRecord& key : SavedSelectedIntersections) {
    TDiagramRoute* route = ArterialFramePointer(key.NArtery);
    IntersectionLink* node = route ? IntersectPointer(key.NArtery - 1, key.NIntersect) : nullptr;
    // A node that is not found is passed over without turning the result false; only a failed
    // restore does that, and it stops the later ones.
    if (result && node) result = UndoSelectedIntersect(key, route, node);
    if (route) route->RedrawDiagram();
  }
  return result;
}

std::vector<TIntersectTimingPlanRecord> CurrentPlanRecords() {
  std::vector<TIntersectTimingPlanRecord> records;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    // The blank record holds the node's place, so that record i still belongs to node i when the
    // snapshot is restored.
    records.push_back(p ? *p : TIntersectTimingPlanRecord{});
  });
  return records;
}

void TCurrentPlanSnapshot::KeepCurrentPlanRecords(std::vector<TIntersectTimingPlanRecord> Records) {
  records_ = std::move(Records);
  // The plan index is read now, not when the records were collected, so the current plan must not
  // change between CurrentPlanRecords and this call.
  plan_ = Doc().currentTimingPlanIndex();
}

void TCurrentPlanSnapshot::RestoreCurrentPlanRecords() const {
  if (records_.empty()) return;
  std::vector<IntersectionLink*> nodes;
  // The nodes are gathered first so that the counts can be compared before anything is written; a
  // mismatch leaves the document untouched instead of partly restored.
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) { nodes.push_back(n); });
  if (nodes.size() != records_.size()) return;
  for (size_t i = 0; i < nodes.size(); ++i) {
    TIntersectionParameters* params = nodes[i]->IntersectionParameters.get();
    // The saved plan may no longer exist in a node, so the index is checked for each one.
    if (params && plan_ >= 0 && size_t(plan_) < params->TimingPlan.size())
      params->TimingPlan[size_t(plan_)] = records_[i];
  }
}
