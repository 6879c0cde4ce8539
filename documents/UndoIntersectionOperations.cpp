/*
 * Undoes edits, additions, moves, links and network placement of intersections, along with values
 * carried along an artery. Small operations keep single fields; larger ones keep an intersection
 * as the byte stream the diagram file uses, and TIntersectionSnapshots does so for its linked
 * instances. Construction has to come before the change, except for an added intersection, which
 * must already stand in its diagram. Execute looks the target up by position, writes the old
 * values, lets the model recompute bands and linked instances where needed, and puts kept bytes
 * back after that, because recomputed values need not equal the old ones. Views are told near the
 * end.
 */
#include "documents/UndoIntersectionOperations.h"

#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoNetworkOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetShifts.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"

namespace {

// The intersection as its chunk group; empty when it cannot be written.
QByteArray intUndoStreamOf(TDiagramRoute* route, IntersectionLink* node) {
  // An empty array is the one sign of failure here: Add then keeps nothing, and
  // TUndoEditIntersection::Execute refuses to run.
  if (!route || !node) return {};
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(route, node);
  TMemoryStream stream;
  try {
    parser.SaveIntersectInStream(stream);
  } catch (const std::exception&) {
    return {};
  }
  return stream.Memory();
}

// Reads the chunk group back into node; false when the stream is damaged.
bool intUndoReadInto(TDiagramRoute* route, IntersectionLink* node, const QByteArray& bytes) {
  if (!route || !node || bytes.isEmpty()) return false;
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(route, node);
  TMemoryStream stream(bytes);
  try {
    // The bytes were written by intUndoStreamOf in the running program, so they are read as the
    // current file version.
    parser.ReadIntersectFromStream(stream, kDiagramFileVersion);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Zero without a route or plan, so an offset shift multiplied by it comes out as zero too.
double intUndoLocalCycle(TDiagramRoute* route, IntersectionLink* node) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!route || !plan) return 0;
  return GetLocalCycleLength(route->ArterialParameters, node->IntersectionParameters->Static, *plan,
                             Doc().currentTimingPlan().CycleLength);
}

// Needs a node with parameters; callers check for null first.
float intUndoDistanceOf(const IntersectionLink* node) {
  return node->IntersectionParameters->Static.IntersectionWide.Distance;
}
void intUndoSetDistance(IntersectionLink* node, float distance) {
  node->IntersectionParameters->Static.IntersectionWide.Distance = distance;
}

// The band offsets (ResetNewBandOff) or widths of both band directions, all
// categories, with the current network cycle.
void intUndoResetBands(TDiagramRoute* route, IntersectionLink* node, bool offsets) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return;
  const TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  const float cycle = Doc().currentTimingPlan().CycleLength;
  // The plan must already hold its restored values, since both resets compute from it.
  for (DirectionIndex d : {DIRight, DILeft}) {
    if (offsets)
      ResetNewBandOff(route->ArterialParameters, st, *plan, kAllSpeedCategories, d, cycle);
    else
      ResetNewBandWidth(route->ArterialParameters, st, *plan, kAllSpeedCategories, d, cycle);
  }
}

void intUndoRefreshGPSView() { emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes); }

// Walks from node (excluded) along the artery in direction d.
template <class Visit>
void intUndoWalkDownstream(IntersectionLink* node, DirectionIndex d, Visit&& visit) {
  // NextIntersect has entries for the two band directions only. For a direction past DILeft the
  // walk visits nothing, so an operation built with one saves an empty list and restores nothing.
  if (!node || d > DILeft) return;
  for (IntersectionLink* n = node->NextIntersect[d]; n; n = n->NextIntersect[d]) visit(n);
}

// Wider than the limit of the walk: approach records also exist for directions beyond DILeft. The
// check must come before OppositeDirection or ApproachData is indexed.
bool intUndoValidDirection(DirectionIndex d) { return d <= DIOutof; }

using TIntUndoNeighborActions = std::vector<TUndoEditIntersection::TNeighborActionsArray>;

// The through-band actions of node's two neighbours in every plan (the
// node's own plan count), both band directions.
TIntUndoNeighborActions intUndoNeighborActions(IntersectionLink* node) {
  const size_t plans = node->IntersectionParameters->TimingPlan.size();
  // Indexed by plan, neighbour, category and direction. Entries start out as defaults and stay so
  // where a neighbour or its plan is absent.
  TIntUndoNeighborActions out(plans);
  for (size_t p = 0; p < plans; ++p)
    for (int k = 0; k < 2; ++k) {
      IntersectionLink* neighbour = node->NextIntersect[k];
      // A neighbour may have fewer plans than the node; intUndoRestoreNeighborActions makes the
      // same test, so the default entries left here are not written into a record.
      if (!neighbour || p >= neighbour->IntersectionParameters->TimingPlan.size()) continue;
      const TIntersectTimingPlanRecord& plan = neighbour->IntersectionParameters->TimingPlan[p];
      for (int c = 0; c < kSpeedCategoryCount; ++c)
        for (int d = 0; d < kArterialDirectionCount; ++d)
          out[p][size_t(k)][size_t(c)][size_t(d)] = plan.BandParameter[c][d][BSThrough].Action;
    }
  return out;
}

// Takes the neighbours instead of the node between them, because undoing an addition calls this
// after that node has been removed.
void intUndoRestoreNeighborActions(IntersectionLink* const neighbours[2], const TIntUndoNeighborActions& actions) {
  for (size_t p = 0; p < actions.size(); ++p)
    for (int k = 0; k < 2; ++k) {
      IntersectionLink* neighbour = neighbours[k];
      if (!neighbour || p >= neighbour->IntersectionParameters->TimingPlan.size()) continue;
      TIntersectTimingPlanRecord& plan = neighbour->IntersectionParameters->TimingPlan[p];
      for (int c = 0; c < kSpeedCategoryCount; ++c)
        for (int d = 0; d < kArterialDirectionCount; ++d)
          plan.BandParameter[c][d][BSThrough].Action = actions[p][size_t(k)][size_t(c)][size_t(d)];
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Kept instances

void TIntersectionSnapshots::Add(TDiagramRoute* route, IntersectionLink* node) {
  // Positions count from 1, so a route that is not in the list (index -1) becomes 0 and is turned
  // away below.
  const int diagram = Diagrams().IndexOf(route) + 1;
  const int position = IntersectNumber(route, node);
  if (diagram <= 0 || position <= 0) return;
  // The first record kept for a position wins. Callers can therefore add overlapping rings and
  // groups without storing an instance twice.
  for (const Kept& k : kept_)
    if (k.DiagramNumber == diagram && k.IntersectionNumber == position) return;
  QByteArray bytes = intUndoStreamOf(route, node);
  if (!bytes.isEmpty()) kept_.push_back({diagram, position, std::move(bytes)});
}

// Keeps node and the members of its own rings, one ring for each kind. It doesn't go on into the
// other rings of those members; AddLinkedGroup does.
void TIntersectionSnapshots::AddWithRings(TDiagramRoute* route, IntersectionLink* node,
                                          std::span<const LinkTensionIndex> kinds) {
  if (!route || !node) return;
  Add(route, node);
  // The walk follows the NextLinkedIntPtr and NextLinkedRoute pointers, which are brought up to
  // date from the link records first.
  MakeIntersectionLinks();
  // A ring normally ends by coming back to node. The limit stops the walk also when a chain runs
  // into a loop that leaves node out.
  const int limit = TotalIntersectionCount() + 1;
  for (LinkTensionIndex kind : kinds) {
    IntersectionLink* member = node->NextLinkedIntPtr[kind];
    TDiagramRoute* memberRoute = node->NextLinkedRoute[kind];
    for (int steps = 0; member && memberRoute && member != node && steps < limit; ++steps) {
      Add(memberRoute, member);
      // Read before member moves on, since the route belongs to the same link as the next pointer.
      TDiagramRoute* nextRoute = member->NextLinkedRoute[kind];
      member = member->NextLinkedIntPtr[kind];
      memberRoute = nextRoute;
    }
  }
}

// Keeps whatever can be reached over any mix of the given kinds. If A is linked to B by one kind
// and B to C by another, AddWithRings from A keeps A and B, while this keeps C as well.
void TIntersectionSnapshots::AddLinkedGroup(TDiagramRoute* route, IntersectionLink* node,
                                            std::span<const LinkTensionIndex> kinds) {
  if (!route || !node) return;
  MakeIntersectionLinks();
  const int limit = TotalIntersectionCount() + 1;
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> open{{route, node}};
  // Marked as seen when put on the open list, not when taken off, so an instance reached through
  // two rings is opened once.
  std::vector<IntersectionLink*> seen{node};
  while (!open.empty()) {
    auto [r, n] = open.back();
    open.pop_back();
    Add(r, n);
    for (LinkTensionIndex kind : kinds) {
      IntersectionLink* member = n->NextLinkedIntPtr[kind];
      TDiagramRoute* memberRoute = n->NextLinkedRoute[kind];
      for (int steps = 0; member && memberRoute && member != n && steps < limit; ++steps) {
        if (std::find(seen.begin(), seen.end(), member) == seen.end()) {
          seen.push_back(member);
          open.emplace_back(memberRoute, member);
        }
        TDiagramRoute* nextRoute = member->NextLinkedRoute[kind];
        member = member->NextLinkedIntPtr[kind];
        memberRoute = nextRoute;
      }
    }
  }
}

// Writes the kept bytes back over the instances now at the kept positions. The intersections must
// therefore be in their old order again before this is called.
bool TIntersectionSnapshots::Restore() const {
  bool result = true;
  std::vector<TDiagramRoute*> routes;
  for (const Kept& k : kept_) {
    // The two lookups count differently: ArterialFramePointer takes the diagram number from 1,
    // IntersectPointer the index from 0.
    TDiagramRoute* route = ArterialFramePointer(k.DiagramNumber);
    IntersectionLink* node = route ? IntersectPointer(k.DiagramNumber - 1, k.IntersectionNumber) : nullptr;
    if (!node || !intUndoReadInto(route, node, k.Bytes)) {
      // One instance that can't be restored makes the result false, but the others are still
      // brought back.
      result = false;
      continue;
    }
    // Each diagram is listed once, so it is redrawn a single time after its records are back,
    // however many of them it has.
    if (std::find(routes.begin(), routes.end(), route) == routes.end()) routes.push_back(route);
  }
  for (TDiagramRoute* route : routes) {
    route->PathShapeChanged();
    route->DgmState |= kDgmStateLayoutChanged;
    route->RedrawDiagram();
  }
  // The bytes just read carry link records too, so the ring pointers have to be built again from
  // them.
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  return result;
}

// ---------------------------------------------------------------------------
// Whole intersection

TUndoEditIntersection::TUndoEditIntersection(int DgmRteIndex, IntersectionLink* Int, bool Deleted)
    : TUndoIntersectionOperation(DgmRteIndex, Int) {
  // Leaves IntStream empty, which makes Execute return false without changing anything.
  if (!Diagram || !Int || IntersectionNumber <= 0) return;
  DgmStatic = Diagram->DiagramStatic;
  if (IntersectionLink* first = Diagram->FirstIntersect[0]) FirstDistance = intUndoDistanceOf(first);
  IntStream = intUndoStreamOf(Diagram, Int);
  // Needed apart from the stream: after a deletion the rings have closed without this
  // intersection, and these links tell Execute where it belongs.
  for (int k = 0; k < kLinkTensionCount; ++k) NextLinkedInt[size_t(k)] = Int->Link(k);
  // Band rings only for their members' flags; offsets reach further.
  LinkedInstances.AddLinkedGroup(Diagram, Int, kSyncedLinkTensions);
  LinkedInstances.AddWithRings(Diagram, Int, kAllLinkTensions);

  if (Deleted) {
    // Doubles as the mark of a deletion: Execute and its later steps test this pointer to tell a
    // re-insertion from a plain edit.
    RestoreNetworkLayout = std::make_unique<TUndoNetworkLayout>();
    HasSuccessor = Int->NextIntersect[0] != nullptr;
    if (HasSuccessor) SuccessorDistance = intUndoDistanceOf(Int->NextIntersect[0]);
    StableOffsetInt = Diagram->ArterialParameters.ArterialWide.StableOffsetInt;
    // One pair for each network timing plan, in plan order, as Execute puts them back by index.
    for (const TNetworkTimingPlanRecord& plan : Doc().NetworkTimingPlan)
      SynchedIntersections.push_back({plan.SynchedDiagram, plan.SynchedIntersection});
    NeighborActions = intUndoNeighborActions(Int);
    return;
  }
  // An edit can carry speeds along the artery both ways. Int itself comes first in both walks,
  // with the speeds of that direction: in the middle of three intersections the list is Int, right
  // neighbour, Int, left neighbour.
  for (DirectionIndex d : {DIRight, DILeft})
    for (IntersectionLink* n = Int; n; n = n->NextIntersect[d]) {
      std::array<float, kSpeedCategoryCount> speeds{};
      if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n))
        for (int c = 0; c < kSpeedCategoryCount; ++c)
          speeds[size_t(c)] = plan->ApproachData[d].ApproachWide.BandSpeed[c];
      // Added even without a plan, as zeros, so that the list stays in step with the walk; Execute
      // passes over such an entry.
      SavedSpeeds.push_back(speeds);
    }
}

TUndoEditIntersection::~TUndoEditIntersection() = default;

bool TUndoEditIntersection::Execute() {
  bool result = true;
  // For a deletion this may fail, or find the intersection that has since moved up to the
  // position. The result is therefore used only in the branch for plain edits.
  const bool found = TUndoIntersectionOperation::Execute();
  if (!Diagram || IntStream.isEmpty()) return false;
  const int index = DiagramNumber - 1;
  double before = 0;

  if (RestoreNetworkLayout) {
    // Put back where it stood, then give it back everything it held.
    const int count = NumberOfIntersects(Diagram->FirstIntersect[0]);
    // One past the end is allowed. If the fifth of five was deleted, four are left and number 5
    // equals count + 1, so it goes in after number 4.
    if (IntersectionNumber < 1 || IntersectionNumber > count + 1) return false;
    // Null stands for insertion at the front.
    IntersectionLink* after = IntersectionNumber > 1 ? IntersectPointer(index, IntersectionNumber - 1) : nullptr;
    TMemoryStream stream(IntStream);
    if (!PasteIntersection(stream, Diagram, after, false)) return false;
    // Looked up anew, because what the base class found at this number was not the deleted
    // intersection.
    Intersect = IntersectPointer(index, IntersectionNumber);
    if (!Intersect) return false;
    // The paste left it unlinked: each ring takes it back between the
    // member before its old successor and that successor.
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    // The saved links are positions from before the deletion. They fit again only now that the
    // paste has put the numbering back.
    const IntersectLinkRecord self = MakeLinkRecord(DiagramNumber, IntersectionNumber);
    for (int k = 0; k < kLinkTensionCount; ++k) {
      const IntersectLinkRecord saved = NextLinkedInt[size_t(k)];
      // A link to itself means it was in no ring of this kind.
      if (saved == self) continue;
      IntersectionLink* successor = IntersectPointer(saved.NArtery - 1, saved.NIntersect);
      // With the old ring A, X, B, the removal left A, B. X saved B as its successor and A is now
      // the one before B, so A is linked to X and X to B.
      IntersectionLink* predecessor = successor ? GetPrevLinkedIntersect(successor, LinkTensionIndex(k)) : nullptr;
      if (!predecessor || predecessor == Intersect) continue;
      predecessor->Link(k) = self;
      Intersect->Link(k) = saved;
    }
    // The paste turned, unplaced and renumbered it and rewrote its end band
    // actions: the stream holds it as it was.
    intUndoReadInto(Diagram, Intersect, IntStream);
    // Reading the stream replaced the link records of this intersection, so the pointers are built
    // once more.
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    // The removal lengthened the successor by this one's distance, and a
    // re-insertion as first intersection gives it the default: it gets its
    // own back.
    if (HasSuccessor && Intersect->NextIntersect[0]) intUndoSetDistance(Intersect->NextIntersect[0], SuccessorDistance);
    intUndoRestoreNeighborActions(Intersect->NextIntersect, NeighborActions);
    // References by position that the removal moved off this intersection.
    Diagram->ArterialParameters.ArterialWide.StableOffsetInt = StableOffsetInt;
    std::vector<TNetworkTimingPlanRecord>& plans = Doc().NetworkTimingPlan;
    // Bounded by both lists, as the number of plans may have changed in between.
    for (size_t p = 0; p < plans.size() && p < SynchedIntersections.size(); ++p) {
      plans[p].SynchedDiagram = SynchedIntersections[p].first;
      plans[p].SynchedIntersection = SynchedIntersections[p].second;
    }
    emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  } else if (found) {
    // Taken before the stream overwrites the record; the difference to the restored offset gives
    // the shift for the linked instances.
    if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersect)) before = plan->IntersectionWide.Offset;
    if (!intUndoReadInto(Diagram, Intersect, IntStream)) return false;
  }
  if (!Intersect) return false;

  Diagram->DiagramStatic = DgmStatic;
  // Comes after the stream has been read, since the first intersection may be the restored one,
  // whose distance the stream has just set.
  if (IntersectionLink* first = Diagram->FirstIntersect[0]) intUndoSetDistance(first, FirstDistance);
  Diagram->PathShapeChanged();
  SyncTightLinkedIntersects(Diagram, Intersect);
  // With a local cycle of 100, a restored offset of 30 and 45 before the undo, this becomes 100 *
  // -15 * 0.01 = -15.
  double shift = 0;
  // A deletion moved no linked offset, so its undo moves none either.
  if (!RestoreNetworkLayout)
    if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersect))
      shift = intUndoLocalCycle(Diagram, Intersect) * (double(plan->IntersectionWide.Offset) - before) * 0.01;

  if (RestoreNetworkLayout) {
    result = RestoreNetworkLayout->Execute() && result;
    RefreshScaling();
  } else {
    if (shift != 0) IncLinkedOffsets(Intersect, Diagram, false, shift);
    // Runs on across both directions, in the order the constructor filled SavedSpeeds. It is
    // advanced in the loop header, so the skips below can't put it out of step.
    size_t i = 0;
    for (DirectionIndex d : {DIRight, DILeft})
      for (IntersectionLink* n = Intersect; n && i < SavedSpeeds.size(); n = n->NextIntersect[d], ++i) {
        TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
        if (!plan) continue;
        // A packed record: its speeds are reached through it, never bound.
        TApproachWideTimingPlanRecord& approach = plan->ApproachData[d].ApproachWide;
        bool differs = false;
        for (int c = 0; c < kSpeedCategoryCount; ++c) differs |= approach.BandSpeed[c] != SavedSpeeds[i][size_t(c)];
        // Intersections whose speeds are already right are left alone, which also spares their
        // linked instances a sync.
        if (!differs) continue;
        for (int c = 0; c < kSpeedCategoryCount; ++c) approach.BandSpeed[c] = SavedSpeeds[i][size_t(c)];
        SyncTightLinkedIntersects(Diagram, n);
      }
  }
  // Brought in step and shifted again, the linked instances are near what
  // they held, not equal to it.
  result = LinkedInstances.Restore() && result;
  // The views rebuilt on the way laid unplaced intersections out.
  if (RestoreNetworkLayout) RestoreNetworkLayout->WriteBack();
  Diagram->DgmState |= kDgmStateLayoutChanged;
  Diagram->RedrawDiagram();
  // Comes last, when offsets and records have their final values.
  intUndoRefreshGPSView();
  return result;
}

// ---------------------------------------------------------------------------

TUndoEditIntersectionGPSPosition::TUndoEditIntersectionGPSPosition(int DgmRteIndex, IntersectionLink* Int)
    : TUndoIntersectionOperation(DgmRteIndex, Int) {
  // Copied as a whole, so later changes to the intersection's measurements don't reach the saved
  // ones.
  if (Int && Int->IntersectionParameters) GPSPositionMeasurement = Int->IntersectionParameters->GPSPosition;
}

bool TUndoEditIntersectionGPSPosition::Execute() {
  const bool found = TUndoIntersectionOperation::Execute();
  if (found) {
    Intersect->IntersectionParameters->GPSPosition.clear();
    Intersect->IntersectionParameters->GPSPosition = GPSPositionMeasurement;
    // The position is part of what the path is drawn from, so the shape is marked before the
    // linked instances are brought in step.
    Diagram->PathShapeChanged();
    SyncTightLinkedIntersects(Diagram, Intersect);
  }
  // Runs also when the intersection was not found; the return value still tells of the failure.
  NetworkViewServices().RebuildNetwork(true);
  return found;
}

// ---------------------------------------------------------------------------

TUndoAddIntersection::TUndoAddIntersection(int DgmRteIndex, IntersectionLink* Int)
    : TUndoIntersectionOperation(DgmRteIndex, Int), Unplaced(Int) {
  // Taken before whatever the adding routine's caller does to the successor
  // (a paste as first intersection gives it the default distance).
  if (!Diagram || !Int) return;
  // Int already stands in its diagram here, so its next intersection is the one it was put in
  // front of.
  if (Int->NextIntersect[0]) {
    HasSuccessor = true;
    SuccessorDistance = intUndoDistanceOf(Int->NextIntersect[0]);
  }
  NeighborActions = intUndoNeighborActions(Int);
  DgmStatic = Diagram->DiagramStatic;
  // Added as first, it pushed the old first's label offset to its successor.
  IntersectionLink* first = Diagram->FirstIntersect[0];
  // If Int is now the first, the distance kept is that of the former first, which will lead the
  // diagram again after the removal. Otherwise the first is unchanged and its own distance is
  // kept.
  FirstDistance = first == Int ? SuccessorDistance : intUndoDistanceOf(first);
}

bool TUndoAddIntersection::Execute() {
  bool found = TUndoIntersectionOperation::Execute();
  if (found) {
    // Copied out before the removal, after which Intersect can no longer be asked for its
    // neighbours.
    IntersectionLink* neighbours[2] = {Intersect->NextIntersect[0], Intersect->NextIntersect[1]};
    // If the removal is refused, nothing is written back and the undo reports false.
    found = RemoveIntersectionLink(Diagram, Intersect, false);
    if (found) {
      // The removal adds the removed distance to the successor, which the
      // adding never took from it, and makes a neighbour an end.
      if (HasSuccessor && neighbours[0]) intUndoSetDistance(neighbours[0], SuccessorDistance);
      intUndoRestoreNeighborActions(neighbours, NeighborActions);
      Diagram->DiagramStatic = DgmStatic;
      // Follows the successor's distance on purpose: when the added one stood first, both writes
      // reach the same intersection, with the same value.
      if (IntersectionLink* first = Diagram->FirstIntersect[0]) intUndoSetDistance(first, FirstDistance);
    }
  }
  // Sent whether or not the removal worked, as are the two calls after it.
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  RefreshScaling();
  Unplaced.Restore();
  return found;
}

// ---------------------------------------------------------------------------

TUndoMoveIntersectionOperation::TUndoMoveIntersectionOperation(int DgmRteIndex, IntersectionLink* SrcIntersect,
                                                               IntersectionLink* TgtIntersect)
    : TUndoIntersectionOperation(DgmRteIndex, SrcIntersect) {
  // Positions count from 1 and mean "before this one". No target means the end: in a diagram of
  // five that is 6.
  TargetIntersectionNumber = TgtIntersect ? IntersectNumber(Diagram, TgtIntersect)
                                          : (Diagram ? NumberOfIntersects(Diagram->FirstIntersect[0]) : 0) + 1;
}

bool TUndoMoveIntersectionOperation::Execute() {
  // Only the diagram is looked up through the base class. IntersectionNumber is where the moved
  // one stood before, and another may stand there now.
  if (!TUndoDiagramOperation::Execute() || IntersectionNumber <= 0 || TargetIntersectionNumber <= 0) return false;
  // Among A B C D E, moving B (2) before E (5) gives A C D B E: target becomes 4, where B stands,
  // and B goes before number 2, C. Moving D (4) before B (2) gives A D B C E: source becomes 5, so
  // D at 2 goes before E.
  int source = IntersectionNumber;
  int target = TargetIntersectionNumber;
  // The moved one now stands at target; it goes back before the one now at source.
  if (source < target)
    --target;
  else
    ++source;
  const int index = DiagramNumber - 1;
  const int count = NumberOfIntersects(Diagram->FirstIntersect[0]);
  // A source past the end means it was the last one: moving 5 of 5 to the front makes source 6,
  // and without a follower it goes back to the end.
  IntersectionLink* follower = source <= count ? IntersectPointer(index, source) : nullptr;
  IntersectionLink* moved = IntersectPointer(index, target);
  // A move before its own next neighbour changed nothing: 2 before 3 makes both numbers 2, the
  // same intersection, and there is nothing to undo.
  if (!moved || moved == follower) return false;
  MoveIntersection(Diagram, moved, follower, false);
  Diagram->PathShapeChanged();
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  Unplaced.Restore();
  return true;
}

// ---------------------------------------------------------------------------

TUndoRenameIntersection::TUndoRenameIntersection(int DgmRteIndex, IntersectionLink* Int)
    : TUndoIntersectionOperation(DgmRteIndex, Int) {
  if (Int && Int->IntersectionParameters)
    OldName = Int->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
}

bool TUndoRenameIntersection::Execute() {
  if (!TUndoIntersectionOperation::Execute()) return false;
  // The short string cuts at 63 bytes on a character boundary.
  Intersect->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(OldName);
  // The outline is rebuilt after the name is in the record, so that it reads the old name.
  OutlineServices().RebuildOutline(true);
  return true;
}

// ---------------------------------------------------------------------------

TUndoLinkIntersection::TUndoLinkIntersection(int FromDgm, int ToDgm, IntersectionLink* FromInt, IntersectionLink* ToInt,
                                             LinkTensionIndex Tension)
    : TUndoIntersectionOperation(FromDgm, FromInt), LinkTension(Tension) {
  // Linking brings every member of both sides' rings in step, and breaking a
  // link changes the band flags of the ring left behind: all of them are kept.
  LinkedInstances.AddWithRings(Diagram, FromInt, kAllLinkTensions);
  // ToDgm is an index from 0; a negative one means there is no other side, as when a link is
  // broken.
  if (ToDgm >= 0 && ToInt) LinkedInstances.AddWithRings(Diagrams().At(ToDgm), ToInt, kAllLinkTensions);
  // The link of this one kind as it was; Execute finds the place in the ring from it.
  if (FromInt && Tension < kLinkTensionCount) NextLinkedInt = FromInt->Link(Tension);
  // Linking everything slides the group of arteries onto the other
  // intersection in the network view.
  if (Tension == LTEverything) RestoreNetworkLayout = std::make_unique<TUndoNetworkLayout>();
}

TUndoLinkIntersection::~TUndoLinkIntersection() = default;

bool TUndoLinkIntersection::Execute() {
  if (!TUndoIntersectionOperation::Execute() || LinkTension >= kLinkTensionCount) return false;
  // The intersection that followed this one before the change, looked up by its saved position.
  IntersectionLink* successor = IntersectPointer(NextLinkedInt.NArtery - 1, NextLinkedInt.NIntersect);
  if (!successor) return false;
  IntersectionLink* predecessor = GetPrevLinkedIntersect(successor, LinkTension);
  if (!predecessor) return false;
  // Exchanging two links joins two rings or parts one, so the same lines undo both linking and
  // breaking. After a break X points to itself and A, B form a ring: A takes X's link, X takes B,
  // and the ring is A, X, B again. After a join, the same exchange takes the rings apart.
  predecessor->Link(LinkTension) = Intersect->Link(LinkTension);
  Intersect->Link(LinkTension) = NextLinkedInt;
  // The link records have changed, so the pointers derived from them are stale until they are made
  // again.
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  // The kept records hold the rings as they were as well; nothing is brought
  // in step afterwards, since the instances were in step before the change.
  bool result = LinkedInstances.Restore();
  // Restore stands on the left of the &&, so the layout is put back even when an instance could
  // not be.
  if (RestoreNetworkLayout) result = RestoreNetworkLayout->Execute() && result;
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  OutlineServices().RebuildOutline(true);
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  // Written after the outline and the listeners have run, as for a deleted intersection, so that
  // their rebuilding doesn't have the last word on the layout.
  if (RestoreNetworkLayout) RestoreNetworkLayout->WriteBack();
  Unplaced.Restore();
  return result;
}

// ---------------------------------------------------------------------------
// Current-plan values

TUndoPhaseSequence::TUndoPhaseSequence(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), PhaseDirection(Direction) {
  // The direction is tested before it is used as an index into OppositeDirection.
  if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Int); plan && intUndoValidDirection(Direction)) {
    PhaseSequence = plan->ApproachData[Direction].ApproachWide.LeftPhaseSeq;
    OppPhaseSequence = plan->ApproachData[OppositeDirection[Direction]].ApproachWide.LeftPhaseSeq;
  }
  // Whole records of the rings that a sync can reach, taken while they still hold the values from
  // before the edit.
  Reached.AddWithRings(Diagram, Int, kSyncedLinkTensions);
}

bool TUndoPhaseSequence::Execute() {
  if (!TUndoIntersectionOperation::Execute() || !intUndoValidDirection(PhaseDirection)) return false;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersect);
  if (!plan) return false;
  SequenceIndex& own = plan->ApproachData[PhaseDirection].ApproachWide.LeftPhaseSeq;
  SequenceIndex& opposite = plan->ApproachData[OppositeDirection[PhaseDirection]].ApproachWide.LeftPhaseSeq;
  // Nothing differs, so the bands and linked instances are not recomputed and the undo counts as
  // done.
  if (own == PhaseSequence && opposite == OppPhaseSequence) return true;
  own = PhaseSequence;
  opposite = OppPhaseSequence;
  // The order matters: the bands are computed from the restored sequences, the sync passes the
  // result on, and the kept bytes then settle the exact values.
  intUndoResetBands(Diagram, Intersect, true);
  SyncTightLinkedIntersects(Diagram, Intersect);
  // Bands recomputed and linked offsets carried within a tolerance are not
  // what the records held: they get their bytes back.
  return Reached.Restore();
}

TUndoCycleLength::TUndoCycleLength(int DgmRteIndex, IntersectionLink* Int)
    : TUndoIntersectionOperation(DgmRteIndex, Int) {
  if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Int)) AdjustedCycle = plan->IntersectionWide.AdjustedCycle;
  Reached.AddWithRings(Diagram, Int, kSyncedLinkTensions);
}

bool TUndoCycleLength::Execute() {
  if (!TUndoIntersectionOperation::Execute()) return false;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersect);
  if (!plan) return false;
  // An exact comparison is right here, since the value was copied from this same field.
  if (plan->IntersectionWide.AdjustedCycle == AdjustedCycle) return true;
  plan->IntersectionWide.AdjustedCycle = AdjustedCycle;
  // Resets the band widths, where the phase sequence and the offset reference reset the band
  // offsets.
  intUndoResetBands(Diagram, Intersect, false);
  SyncTightLinkedIntersects(Diagram, Intersect);
  // Kept in a variable so that the GPS view is refreshed after the records have their old bytes,
  // whatever the result.
  const bool restored = Reached.Restore();
  intUndoRefreshGPSView();
  return restored;
}

TUndoOffsetReference::TUndoOffsetReference(int DgmRteIndex, IntersectionLink* Int)
    : TUndoIntersectionOperation(DgmRteIndex, Int) {
  if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Int))
    OffsetReference = plan->IntersectionWide.OffsetReference;
  // Also keeps the intersection's own record, so the band offsets that Execute recomputes are
  // replaced by the former ones at the end.
  Reached.AddWithRings(Diagram, Int, kSyncedLinkTensions);
}

bool TUndoOffsetReference::Execute() {
  if (!TUndoIntersectionOperation::Execute()) return false;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersect);
  if (!plan) return false;
  if (plan->IntersectionWide.OffsetReference == OffsetReference) return true;
  plan->IntersectionWide.OffsetReference = OffsetReference;
  // Has to follow the write of the reference, because the band offsets are reset from the plan.
  intUndoResetBands(Diagram, Intersect, true);
  SyncTightLinkedIntersects(Diagram, Intersect);
  return Reached.Restore();
}

TUndoBandAction::TUndoBandAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), BandDirection(Direction) {
  // Covers the through band at design speed; TUndoDownstreamBandAction takes the category as an
  // argument.
  if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Int); plan && Direction <= DILeft)
    BandAction = plan->BandParameter[scDesignSpeed][Direction][BSThrough].Action;
}

bool TUndoBandAction::Execute() {
  // A direction past DILeft saved nothing in the constructor and has no band entry to write to.
  if (!TUndoIntersectionOperation::Execute() || BandDirection > DILeft) return false;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersect);
  if (!plan) return false;
  plan->BandParameter[scDesignSpeed][BandDirection][BSThrough].Action = BandAction;
  return true;
}

// ---------------------------------------------------------------------------
// Values carried downstream

TUndoDownstreamSpeedAction::TUndoDownstreamSpeedAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction,
                                                       TSpeedCategoryIndex Category)
    : TUndoIntersectionOperation(DgmRteIndex, Int), SpeedDirection(Direction), SpeedCategory(Category) {
  if (Category >= kSpeedCategoryCount) return;
  // Int itself is not visited, so its own speed has to be undone by another operation, such as
  // TUndoEditIntersection in the same group.
  intUndoWalkDownstream(Int, Direction, [&](IntersectionLink* n) {
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
    // An intersection without a plan still takes a place in the list. With speeds 35, none, 40 the
    // list is 35, 0, 40, and the third one gets its 40 back.
    Speed.push_back(plan ? plan->ApproachData[Direction].ApproachWide.BandSpeed[Category] : 0.0f);
  });
}

bool TUndoDownstreamSpeedAction::Execute() {
  if (!TUndoIntersectionOperation::Execute() || SpeedCategory >= kSpeedCategoryCount) return false;
  size_t i = 0;
  intUndoWalkDownstream(Intersect, SpeedDirection, [&](IntersectionLink* n) {
    // The walk can be longer than the saved list if intersections were added since; those past its
    // end keep what they have.
    if (i >= Speed.size()) return;
    if (TIntersectTimingPlanRecord* plan = CurrentPlanOf(n))
      plan->ApproachData[SpeedDirection].ApproachWide.BandSpeed[SpeedCategory] = Speed[i];
    // Advanced also when there is no plan, to match the entry the constructor stored for it.
    ++i;
    SyncTightLinkedIntersects(Diagram, n);
  });
  return true;
}

TUndoDownstreamLanesAction::TUndoDownstreamLanesAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), LanesDirection(Direction) {
  if (!intUndoValidDirection(Direction)) return;
  intUndoWalkDownstream(Int, Direction, [&](IntersectionLink* n) {
    // Lane counts are static values, independent of the timing plan, so there is no placeholder to
    // store.
    Lanes.push_back(n->IntersectionParameters->Static.ApproachData[Direction].LaneGroupData[Thru].NumOfLanes);
  });
}

bool TUndoDownstreamLanesAction::Execute() {
  if (!TUndoIntersectionOperation::Execute() || !intUndoValidDirection(LanesDirection)) return false;
  size_t i = 0;
  intUndoWalkDownstream(Intersect, LanesDirection, [&](IntersectionLink* n) {
    if (i >= Lanes.size()) return;
    // The index moves on with the write itself, as each visited intersection has an entry.
    n->IntersectionParameters->Static.ApproachData[LanesDirection].LaneGroupData[Thru].NumOfLanes =
        uint16_t(Lanes[i++]);
    SyncTightLinkedIntersects(Diagram, n);
  });
  // Called once after the walk, when the lane counts are all in place.
  Diagram->PathShapeChanged();
  return true;
}

TUndoDownstreamDownStreamCapacityAction::TUndoDownstreamDownStreamCapacityAction(int DgmRteIndex, IntersectionLink* Int,
                                                                                 DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), DownStreamCapacityDirection(Direction) {
  if (!intUndoValidDirection(Direction)) return;
  intUndoWalkDownstream(Int, Direction, [&](IntersectionLink* n) {
    // Read from the static record, so it is the same for whichever timing plan is current.
    DownStreamCapacity.push_back(
        n->IntersectionParameters->Static.ApproachData[Direction].ApproachWide.DownStreamCapacity);
  });
}

bool TUndoDownstreamDownStreamCapacityAction::Execute() {
  if (!TUndoIntersectionOperation::Execute() || !intUndoValidDirection(DownStreamCapacityDirection)) return false;
  size_t i = 0;
  intUndoWalkDownstream(Intersect, DownStreamCapacityDirection, [&](IntersectionLink* n) {
    if (i >= DownStreamCapacity.size()) return;
    n->IntersectionParameters->Static.ApproachData[DownStreamCapacityDirection].ApproachWide.DownStreamCapacity =
        uint16_t(DownStreamCapacity[i++]);
    SyncTightLinkedIntersects(Diagram, n);
  });
  // The maximum is worked out over the restored capacities, so it has to wait until the walk has
  // finished.
  CalculateMaximumCapacity();
  return true;
}

TUndoDownstreamVolumesAction::TUndoDownstreamVolumesAction(int DgmRteIndex, IntersectionLink* Int,
                                                           DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), VolumesDirection(Direction) {
  if (!intUndoValidDirection(Direction)) return;
  intUndoWalkDownstream(Int, Direction, [&](IntersectionLink* n) {
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
    // Volumes belong to the current plan; 0 holds the place of an intersection that has none.
    Volumes.push_back(plan ? plan->ApproachData[Direction].LaneGroupData[Thru].Volume : 0);
  });
}

bool TUndoDownstreamVolumesAction::Execute() {
  if (!TUndoIntersectionOperation::Execute() || !intUndoValidDirection(VolumesDirection)) return false;
  size_t i = 0;
  intUndoWalkDownstream(Intersect, VolumesDirection, [&](IntersectionLink* n) {
    if (i >= Volumes.size()) return;
    if (TIntersectTimingPlanRecord* plan = CurrentPlanOf(n))
      plan->ApproachData[VolumesDirection].LaneGroupData[Thru].Volume = uint16_t(Volumes[i]);
    // Kept outside the plan test so that later intersections still meet their own entry.
    ++i;
    SyncTightLinkedIntersects(Diagram, n);
  });
  return true;
}

TUndoDownstreamBandAction::TUndoDownstreamBandAction(int DgmRteIndex, IntersectionLink* Int,
                                                     TSpeedCategoryIndex Category, DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), SpeedCategory(Category), BandDirection(Direction) {
  if (Category >= kSpeedCategoryCount || Direction > DILeft) return;
  intUndoWalkDownstream(Int, Direction, [&](IntersectionLink* n) {
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
    // A default action fills the place of an intersection without a plan; Execute does not write
    // it.
    BandAction.push_back(plan ? plan->BandParameter[Category][Direction][BSThrough].Action : BandActionIndex{});
  });
}

bool TUndoDownstreamBandAction::Execute() {
  if (!TUndoIntersectionOperation::Execute() || SpeedCategory >= kSpeedCategoryCount || BandDirection > DILeft)
    return false;
  size_t i = 0;
  intUndoWalkDownstream(Intersect, BandDirection, [&](IntersectionLink* n) {
    if (i >= BandAction.size()) return;
    if (TIntersectTimingPlanRecord* plan = CurrentPlanOf(n))
      plan->BandParameter[SpeedCategory][BandDirection][BSThrough].Action = BandAction[i];
    // Counts visited intersections, not written ones, which keeps the list aligned with the walk.
    ++i;
  });
  return true;
}

TUndoQueueLaneGroup::TUndoQueueLaneGroup(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), QueueDirection(Direction) {
  // One value of one approach in the static record, so no plan is needed to save or restore it.
  if (Int && intUndoValidDirection(Direction))
    QueueLaneGroup = Int->IntersectionParameters->Static.ApproachData[Direction].ApproachWide.QueueLaneGroup;
}

bool TUndoQueueLaneGroup::Execute() {
  if (!TUndoIntersectionOperation::Execute() || !intUndoValidDirection(QueueDirection)) return false;
  Intersect->IntersectionParameters->Static.ApproachData[QueueDirection].ApproachWide.QueueLaneGroup = QueueLaneGroup;
  return true;
}

TUndoDownstreamOrientation::TUndoDownstreamOrientation(int DgmRteIndex, IntersectionLink* Int)
    : TUndoIntersectionOperation(DgmRteIndex, Int) {
  // Keeps whole records instead of single values, for every intersection after Int and for its
  // synced rings. Int itself is not added by the walk unless it belongs to one of those rings.
  intUndoWalkDownstream(Int, DIRight,
                        [&](IntersectionLink* n) { Downstream.AddWithRings(Diagram, n, kSyncedLinkTensions); });
}

bool TUndoDownstreamOrientation::Execute() {
  if (!TUndoIntersectionOperation::Execute()) return false;
  const bool result = Downstream.Restore();
  // Called once more for this diagram even though Restore does it for the diagrams it wrote to, so
  // the path is also renewed when nothing was kept.
  Diagram->PathShapeChanged();
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  return result;
}

TUndoDownstreamQueueLaneGroup::TUndoDownstreamQueueLaneGroup(int DgmRteIndex, IntersectionLink* Int,
                                                             DirectionIndex Direction)
    : TUndoIntersectionOperation(DgmRteIndex, Int), QueueDirection(Direction) {
  // The same limit as the walk's, so a cross direction leaves the list empty and makes Execute
  // return false.
  if (Direction > DILeft) return;
  intUndoWalkDownstream(Int, Direction, [&](IntersectionLink* n) {
    QueueLaneGroup.push_back(n->IntersectionParameters->Static.ApproachData[Direction].ApproachWide.QueueLaneGroup);
  });
}

bool TUndoDownstreamQueueLaneGroup::Execute() {
  if (!TUndoIntersectionOperation::Execute() || QueueDirection > DILeft) return false;
  size_t i = 0;
  intUndoWalkDownstream(Intersect, QueueDirection, [&](IntersectionLink* n) {
    // Read and advanced together, and only while saved entries are left.
    if (i < QueueLaneGroup.size())
      n->IntersectionParameters->Static.ApproachData[QueueDirection].ApproachWide.QueueLaneGroup = QueueLaneGroup[i++];
  });
  return true;
}

// ---------------------------------------------------------------------------
// Network view

TUndoNetworkMove::TUndoNetworkMove(int DgmRteIndex, IntersectionLink* Int)
    : TUndoIntersectionOperation(DgmRteIndex, Int) {
  if (!Int || !Int->IntersectionParameters) return;
  const TIntersectionWideStaticRecord& w = Int->IntersectionParameters->Static.IntersectionWide;
  XNtwrk = w.XNtwrk;
  YNtwrk = w.YNtwrk;
  // One shape for each side of the intersection. Which side an entry means depends on the artery's
  // orientation, which Execute allows for on linked instances.
  LinkShape[0] = w.LinkShape[0];
  LinkShape[1] = w.LinkShape[1];
}

bool TUndoNetworkMove::Execute() {
  const bool found = TUndoIntersectionOperation::Execute();
  if (found) {
    TIntersectionWideStaticRecord& w = Intersect->IntersectionParameters->Static.IntersectionWide;
    w.XNtwrk = XNtwrk;
    w.YNtwrk = YNtwrk;
    w.LinkShape[0] = LinkShape[0];
    w.LinkShape[1] = LinkShape[1];
    // The loop below follows the ring pointers, so they are made current first.
    MakeIntersectionLinks();
    const ArtOrientationIndex own =
        GetOrientationOfRightAt(Diagram->ArterialParameters, Intersect->IntersectionParameters->Static);
    TDiagramRoute* route = Intersect->NextLinkedRoute[LTEverything];
    IntersectionLink* m = Intersect->NextLinkedIntPtr[LTEverything];
    // Goes round the ring of intersections linked in everything. The step count ends the walk if
    // the ring does not lead back to Intersect.
    for (int steps = TotalIntersectionCount(); m && route && m != Intersect && steps > 0; --steps) {
      TIntersectionWideStaticRecord& mw = m->IntersectionParameters->Static.IntersectionWide;
      // Linked instances stand for the same place in the network, so they share the position
      // whatever their orientation.
      mw.XNtwrk = XNtwrk;
      mw.YNtwrk = YNtwrk;
      const ArtOrientationIndex other =
          GetOrientationOfRightAt(route->ArterialParameters, m->IntersectionParameters->Static);
      // An artery running the same way has its sides in the same order, so the shapes are copied
      // as they are.
      if (other == own) {
        mw.LinkShape[0] = LinkShape[0];
        mw.LinkShape[1] = LinkShape[1];
      } else if (own < kArtOrientationCount && other == OppositeOrientation[own]) {
        // An artery running the opposite way has its sides exchanged: shapes {a, b} here become
        // {b, a} there. With any other orientation, such as a crossing artery, the instance keeps
        // its own shapes.
        mw.LinkShape[0] = LinkShape[1];
        mw.LinkShape[1] = LinkShape[0];
      }
      // Both the pointer and the route are taken from m before m is replaced, so they describe the
      // same next member.
      IntersectionLink* next = m->NextLinkedIntPtr[LTEverything];
      route = m->NextLinkedRoute[LTEverything];
      m = next;
    }
  }
  // Follows the loop so that the view is built from the restored positions of the whole ring; it
  // also runs when nothing was found.
  NetworkViewServices().RebuildNetwork(true);
  return found;
}
