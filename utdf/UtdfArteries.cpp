#include "utdf/UtdfArteries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "utdf/UtdfDiagramIntersection.h"
#include "utdf/UtdfNodeFromDiagram.h"
#include "utdf/UtdfPhaseOrder.h"

namespace {

constexpr ArtOrientationIndex kArteryCompass[4] = {North, South, East, West};

uint8_t involvedBit(ApproachDirectionIndex d) { return uint8_t(1u << d); }

// The leg of Node that points toward compass direction o.
ApproachDirectionIndex legToward(const TUtdfIntersection& n, ArtOrientationIndex o) {
  return OppositeApproachDirection[MappedDirection(n, OppositeOrientation[o])];
}

bool hasOwnLinks(const TUtdfIntersection& n) {
  for (const TUtdfLinkData& l : n.LayoutData.LinkData)
    if (l.ConnectingIntID != 0) return true;
  return false;
}

int approachLanes(const TIntersectStaticRecord& st, int d) {
  int n = 0;
  for (const TLaneGroupStaticRecord& g : st.ApproachData[d].LaneGroupData) n += g.NumOfLanes;
  return n;
}

std::vector<IntersectionLink*> arteryNodes(const TDiagramRoute& route, int direction) {
  std::vector<IntersectionLink*> nodes;
  const int limit = TotalIntersectionCount() + 1;
  const int step = direction == DIRight ? 0 : 1;
  for (IntersectionLink* n = route.FirstIntersect[step]; n && int(nodes.size()) < limit; n = n->NextIntersect[step])
    nodes.push_back(n);
  return nodes;
}

}  // namespace

TUtdfIntersection* NeighbourToward(const TUtdfIntersection& Node, ArtOrientationIndex Orientation) {
  if (!IsCompassOrientation(Orientation)) return nullptr;
  const int32_t id = Node.LayoutData.LinkData[legToward(Node, Orientation)].ConnectingIntID;
  return id == 0 ? nullptr : UtdfIntersections().Find(id);
}

TUtdfIntersection* GetNextIntersection(const TUtdfIntersection* Node, ArtOrientationIndex& Orientation) {
  if (!Node) return nullptr;
  TUtdfIntersection* next = NeighbourToward(*Node, Orientation);
  if (!next) return nullptr;
  for (ArtOrientationIndex i : kArteryCompass)
    if (NeighbourToward(*next, OppositeOrientation[i]) == Node) {
      Orientation = i;
      break;
    }
  return next;
}

TUtdfIntersection* GetNextSignalizedIntersection(TUtdfIntersection* Node, ArtOrientationIndex& Orientation,
                                                 double& Distance, bool& AlreadyInvolved) {
  Distance = 0;
  AlreadyInvolved = false;
  TUtdfIntersection* current = Node;
  TUtdfIntersection* next = nullptr;
  // Nodes passed on this walk: a loop of non-signalized nodes ends it.
  std::unordered_set<const TUtdfIntersection*> passed{Node};
  for (;;) {
    if (!current) return nullptr;
    AlreadyInvolved = IsInvolvedInArtery(*current, Orientation);
    SetInvolvedInArtery(*current, Orientation);
    next = GetNextIntersection(current, Orientation);
    if (!next) return nullptr;
    // The length of the link is that of the approach it enters next by, the
    // traffic travelling Orientation; where the street bends at next, the
    // leg onward is labelled otherwise, and its entry holds another link's
    // length or none (the straight line then stood in for the file's).
    const float linkDistance = next->LayoutData.LinkData[MappedDirection(*next, Orientation)].Distance;
    if (UtdfValuePresent(linkDistance) && linkDistance > 0)
      Distance += linkDistance;
    else
      Distance += std::hypot(double(next->LayoutData.X) - current->LayoutData.X,
                             double(next->LayoutData.Y) - current->LayoutData.Y);
    if (next->IsSignalizedIntersection()) break;
    if (!passed.insert(next).second) return nullptr;
    current = next;
  }
  AlreadyInvolved = IsInvolvedInArtery(*next, Orientation);
  SetInvolvedInArtery(*next, Orientation);
  return next;
}

bool IsInvolvedInArtery(const TUtdfIntersection& Node, ArtOrientationIndex Orientation) {
  if (!IsCompassOrientation(Orientation)) return false;
  return (Node.InvolvedInArtery & (involvedBit(MappedDirection(Node, Orientation)) |
                                   involvedBit(MappedDirection(Node, OppositeOrientation[Orientation])))) != 0;
}

void SetInvolvedInArtery(TUtdfIntersection& Node, ArtOrientationIndex Orientation) {
  if (IsCompassOrientation(Orientation)) Node.InvolvedInArtery |= involvedBit(MappedDirection(Node, Orientation));
}

bool CanGetInvolvedInArtery(TUtdfIntersection& Node, ArtOrientationIndex Orientation) {
  if (!IsCompassOrientation(Orientation) || IsInvolvedInArtery(Node, Orientation)) return false;
  if (!Node.HasLaneGroup(MappedDirection(Node, Orientation), ALThrough) &&
      !Node.HasLaneGroup(MappedDirection(Node, OppositeOrientation[Orientation]), ALThrough))
    return false;
  return Node.LayoutData.NodeType == SignalizedIntersection || Node.LayoutData.NodeType == UnsignalizedIntersection;
}

namespace {

// Where an artery through Node toward Orientation begins: its first two
// signalized nodes and the directions and distances found on the way.
struct ArteryStart {
  TUtdfIntersection* First = nullptr;
  TUtdfIntersection* Second = nullptr;
  ArtOrientationIndex ForwardAtFirst = North;
  ArtOrientationIndex Forward = North;
  double FirstDistance = 0;
  double SecondDistance = 0;
};

// Marks the directions walked as the rollout does; false when no artery
// runs through the node that way.
bool findArteryStart(TUtdfIntersection& Node, ArtOrientationIndex Orientation, ArteryStart& a) {
  if (!CanGetInvolvedInArtery(Node, Orientation)) return false;

  // Back to the street's end, or round a circle to this node again.
  TUtdfIntersection* s = &Node;
  ArtOrientationIndex walking = OppositeOrientation[Orientation];
  ArtOrientationIndex r = walking;
  {
    std::unordered_set<const TUtdfIntersection*> passed{&Node};
    for (;;) {
      const ArtOrientationIndex onArrival = walking;
      TUtdfIntersection* next = GetNextIntersection(s, walking);
      // A node the file gives no links of its own (an external node
      // without rows, only the signals' rows naming it) leads nowhere back:
      // the street ends before it.
      if (!next || !passed.insert(next).second || !hasOwnLinks(*next)) {
        r = onArrival;
        break;
      }
      s = next;
    }
  }
  ArtOrientationIndex forward = OppositeOrientation[r];

  double d0 = 0;
  bool already = false;
  if (s->IsSignalizedIntersection())
    SetInvolvedInArtery(*s, forward);
  else
    s = GetNextSignalizedIntersection(s, forward, d0, already);
  if (!s) return false;
  a.First = s;
  a.ForwardAtFirst = forward;
  a.FirstDistance = d0;
  bool n2Involved = false;
  a.Second = GetNextSignalizedIntersection(s, forward, a.SecondDistance, n2Involved);
  a.Forward = forward;
  return a.Second && !n2Involved;
}

}  // namespace

bool UtdfNodesMakeAnArtery() {
  TUtdfIntersectionList& nodes = UtdfIntersections();
  std::vector<uint8_t> marks;
  marks.reserve(size_t(nodes.Count()));
  for (const auto& n : nodes) marks.push_back(n->InvolvedInArtery);
  // Until the first artery is found the rollout's walks mark exactly what
  // these walks mark, so the answer is the rollout's.
  bool found = false;
  for (ArtOrientationIndex o : {North, South, East, West}) {
    for (int k = 0; k < nodes.Count() && !found; ++k) {
      ArteryStart a;
      found = findArteryStart(*nodes.At(k), o, a);
    }
    if (found) break;
  }
  size_t k = 0;
  for (const auto& n : nodes) n->InvolvedInArtery = marks[k++];
  return found;
}

TDiagramRoute* RollOutArteryAlong(TUtdfIntersection& Node, ArtOrientationIndex Orientation) {
  ArteryStart start;
  if (!findArteryStart(Node, Orientation, start)) return nullptr;
  TUtdfIntersection* s = start.First;
  TUtdfIntersection* n2 = start.Second;
  const ArtOrientationIndex forwardAtS = start.ForwardAtFirst;
  ArtOrientationIndex forward = start.Forward;
  const double d0 = start.FirstDistance;
  double d = start.SecondDistance;

  TDiagramRoute* route = AddArterialFrameLink(false, false, false);
  if (!route) return nullptr;
  const int diagramIndex = Diagrams().IndexOf(route);
  TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
  wide.OrientationOfRight = forwardAtS;
  route->SetCaption(QString());

  // Nodes are appended without walking the artery, and the capacities are
  // computed once at the end, as they stood when the last node was added:
  // before its data was set.
  IntersectionLink* last = nullptr;
  uint16_t lastCapacity[2] = {};
  int position = 0;
  auto append = [&] {
    last = AppendIntersectionLink(route, diagramIndex, position++);
    for (DirectionIndex dir : {DIRight, DILeft})
      lastCapacity[dir] = last->IntersectionParameters->Static.ApproachData[dir].ApproachWide.DownStreamCapacity;
    return last;
  };
  SetData(*s, *route, *append(), d0, true);
  wide.OrientationOfRight = forward;

  // Each signalized node once: a walk that comes back to one ends the artery.
  std::unordered_set<const TUtdfIntersection*> placed{s};
  for (TUtdfIntersection* n = n2; n && placed.insert(n).second;) {
    SetData(*n, *route, *append(), d, true);
    ArtOrientationIndex o = wide.OrientationOfRight;
    bool involved = false;
    n = GetNextSignalizedIntersection(n, o, d, involved);
    wide.OrientationOfRight = o;
  }
  {
    auto& approaches = last->IntersectionParameters->Static.ApproachData;
    for (DirectionIndex dir : {DIRight, DILeft})
      std::swap(lastCapacity[dir], approaches[dir].ApproachWide.DownStreamCapacity);
    CalculateMaximumCapacity();
    for (DirectionIndex dir : {DIRight, DILeft})
      std::swap(lastCapacity[dir], approaches[dir].ApproachWide.DownStreamCapacity);
  }

  NameArteryAndDiagramIfUnnamed(QString::fromLatin1(kUnnamedArteryName), *route);

  int count[kArtOrientationCount] = {};
  for (IntersectionLink* n : arteryNodes(*route, DIRight)) {
    const int o = n->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight;
    if (o >= 0 && o < kArtOrientationCount) ++count[o];
  }
  int best = 0;
  for (int o = 1; o < kArtOrientationCount; ++o)
    if (count[o] > count[best]) best = o;
  wide.OrientationOfRight = ArtOrientationIndex(best);

  TouchUpArtery(*route);
  return route;
}

void NameArteryAndDiagramIfUnnamed(const QString& Name, TDiagramRoute& Route) {
  if (Route.GetCaption().isEmpty() && !Name.isEmpty()) Route.SetCaption(Name.left(63));
}

void TouchUpArtery(TDiagramRoute& Route) {
  IDiagramScales& scales = DiagramScales();
  scales.ResetHScale(Route);
  scales.ResetFirstDistance(Route);
  for (size_t p = 0; p < Route.DiagramTimingPlan.size() && p < Doc().NetworkTimingPlan.size(); ++p)
    if (const std::optional<float> v = scales.ResetVScale(Route, int(p), Doc().NetworkTimingPlan[p].CycleLength))
      Route.DiagramTimingPlan[p].VScale = *v;

  const float postedDefault = DefaultPostedSpeedLimitMph(int(ModelPreferences().Values().SpeedUnit));
  const ArtOrientationIndex arteryOrientation = Route.ArterialParameters.ArterialWide.OrientationOfRight;
  int largest[kArterialDirectionCount] = {};
  // The speed entering each end of the artery from the leg beyond it, read
  // before the speeds move to the links leaving their nodes: the end's band
  // speed outward (a link the diagram does not have) keeps it for the export.
  std::vector<std::vector<float>> entering[kArterialDirectionCount];
  for (int d = DIRight; d <= DILeft; ++d) {
    const std::vector<IntersectionLink*> walk = arteryNodes(Route, d);
    if (walk.empty()) continue;
    for (const TIntersectTimingPlanRecord& plan : walk.front()->IntersectionParameters->TimingPlan) {
      std::vector<float>& speeds = entering[d].emplace_back(size_t(kSpeedCategoryCount));
      for (int c = 0; c < kSpeedCategoryCount; ++c) speeds[size_t(c)] = plan.ApproachData[d].ApproachWide.BandSpeed[c];
    }
  }
  for (int d = DIRight; d <= DILeft; ++d) {
    const std::vector<IntersectionLink*> walk = arteryNodes(Route, d);
    const int od = OppositeDirection[d];
    // UTDF speeds belong to the link entering a node, the model's to the
    // link leaving it.
    for (size_t i = 0; i + 1 < walk.size(); ++i) {
      auto& plans = walk[i]->IntersectionParameters->TimingPlan;
      const auto& next = walk[i + 1]->IntersectionParameters->TimingPlan;
      for (size_t p = 0; p < plans.size() && p < next.size(); ++p)
        for (int c = 0; c < kSpeedCategoryCount; ++c)
          plans[p].ApproachData[d].ApproachWide.BandSpeed[c] = next[p].ApproachData[d].ApproachWide.BandSpeed[c];
    }
    for (size_t i = 0; i < walk.size(); ++i) {
      TIntersectionParameters& params = *walk[i]->IntersectionParameters;
      TIntersectStaticRecord& st = params.Static;
      largest[d] = std::max(largest[d], approachLanes(st, d));
      if (st.IntersectionWide.LocalOrientationOfRight == arteryOrientation)
        st.IntersectionWide.LocalOrientationOfRight = OrRight;
      const bool stops = st.ApproachData[d].LaneGroupData[Thru].NumOfLanes == 0 &&
                         st.ApproachData[od].LaneGroupData[Thru].NumOfLanes > 0;
      for (TIntersectTimingPlanRecord& plan : params.TimingPlan) {
        // Packed record: the speeds are read and written in place, never through a float pointer.
        auto& wide = plan.ApproachData[d].ApproachWide;
        if (wide.BandSpeed[scDesignSpeed] <= 0) {
          wide.BandSpeed[scDesignSpeed] = kUtdfDefaultDesignSpeed;
          wide.BandSpeed[scPostedSpeedLimit] = postedDefault;
        }
        if (stops) plan.BandParameter[scDesignSpeed][d][BSThrough].Action = BAStop;
        if (i == 0) {
          BandActionIndex& design = plan.BandParameter[scDesignSpeed][d][BSThrough].Action;
          if (design != BAStop) design = BAStart;
          for (int c = scPostedSpeedLimit; c < kSpeedCategoryCount; ++c)
            plan.BandParameter[c][d][BSThrough].Action = BAStop;
        }
      }
    }
  }

  // After both walks moved their speeds (an end's outward speed is its
  // neighbour's source until then); a lone intersection keeps its own.
  for (int d = DIRight; d <= DILeft; ++d) {
    const std::vector<IntersectionLink*> walk = arteryNodes(Route, d);
    if (walk.size() < 2) continue;
    auto& plans = walk.front()->IntersectionParameters->TimingPlan;
    for (size_t p = 0; p < plans.size() && p < entering[d].size(); ++p) {
      if (entering[d][p][scDesignSpeed] <= 0) continue;
      for (int c = 0; c < kSpeedCategoryCount; ++c)
        plans[p].ApproachData[OppositeDirection[d]].ApproachWide.BandSpeed[c] = entering[d][p][size_t(c)];
    }
  }

  TArterialWideRecord& wide = Route.ArterialParameters.ArterialWide;
  for (int d = DIRight; d <= DILeft; ++d)
    if (largest[d] == 0 && largest[OppositeDirection[d]] > 0 && wide.OneWayForbiddenDirection != DIRight &&
        wide.OneWayForbiddenDirection != DILeft)
      wide.OneWayForbiddenDirection = DirectionIndex(d);

  const std::vector<IntersectionLink*> nodes = arteryNodes(Route, DIRight);
  for (size_t p = 0; p < Route.DiagramTimingPlan.size(); ++p) {
    int count[kOffsetReferenceCount] = {};
    for (IntersectionLink* n : nodes) {
      const auto& plans = n->IntersectionParameters->TimingPlan;
      if (p < plans.size() && plans[p].IntersectionWide.OffsetReference < kOffsetReferenceCount)
        ++count[plans[p].IntersectionWide.OffsetReference];
    }
    int best = -1, bestCount = 0;
    for (int v = 0; v < kOffsetReferenceCount; ++v)
      if (count[v] > bestCount) {
        best = v;
        bestCount = count[v];
      }
    if (best >= 0) Route.DiagramTimingPlan[p].OffsetReference = OffsetReferenceIndex(best);
  }
}

namespace {

// The seconds of the current plan's cycle the controller's rings leave
// unused in the file: each barrier lasts as long as its longest ring. The
// file's plan is the only one, or the one of the current plan's ID as an
// export writes it (an unnamed plan is "DEFAULT") or of its name as held.
double unusedRingTime(const TUtdfIntersection& c) {
  const int plan = c.TimingPlan.size() == 1 ? 0 : GetUTDFTimingPlanOfVORNA(c, Doc().currentTimingPlanIndex(), false);
  if (plan < 0 || plan >= int(c.TimingPlan.size())) return 0;
  const double cycle = c.TimingPlan[size_t(plan)].CycleLength;
  std::map<int, std::map<int, double>> held;  // barrier -> ring -> seconds
  bool skipped = false;
  for (int p = 1; p <= int(c.PhasingData.size()); ++p)
    if (BRPOf(c, p)[1] != 0) held[BRPOf(c, p)[0]][BRPOf(c, p)[1]] += c.GetSplit(plan, p - 1, skipped);
  double used = 0;
  for (const auto& [barrier, rings] : held) {
    double longest = 0;
    for (const auto& [ring, seconds] : rings) longest = std::max(longest, seconds);
    used += longest;
  }
  return cycle > used ? cycle - used : 0.0;
}

struct RelativeOffsetSide {
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  std::array<float, 4> starts{};
  uint8_t found = 0;

  TIntersectionParameters& params() const { return *node->IntersectionParameters; }
  TIntersectTimingPlanRecord* plan() const { return CurrentPlanOf(node); }
  ArtOrientationIndex orientation() const { return CompassOrientationOfRightAt(*route, *node); }
  double networkCycle() const { return Doc().currentTimingPlan().CycleLength; }
  double localCycle() const {
    return GetLocalCycleLength(route->ArterialParameters, params().Static, *plan(), networkCycle());
  }
  void rings(SequenceOfMovements (&ring)[2]) const {
    DirectionIndex first = DIRight, second = DIInto;
    GetRing1Approaches(params().Static, *plan(), first, second);
    int barrier = -1;
    GetRingSequenceOfMovements(route->ArterialParameters, params().Static, *plan(), directionSet(first, second),
                               ring[0], barrier);
    GetRingSequenceOfMovements(route->ArterialParameters, params().Static, *plan(),
                               directionSet(OppositeDirection[first], OppositeDirection[second]), ring[1], barrier);
  }
  // Start of the phase of compass direction o in percent, less the start of
  // its through movement. An artery through starts where the export writes
  // it: the ring's start before the offset's event (reckoned with the splits
  // as held), and the through's place in its ring. A member whose rings
  // leave time unused was otherwise set off its controller's phase times by
  // the reference its offset happened to hold, and moved again on every
  // trip.
  double shiftToStart(ArtOrientationIndex o) const {
    const DirectionIndex d = DirectionOfOrientation(orientation(), o);
    const double cycle = localCycle();
    const TIntersectStaticRecord& st = params().Static;
    const TIntersectTimingPlanRecord& p = *plan();
    double at = 0;
    const double through =
        (d == DIRight || d == DILeft) &&
                GetExactMovementOffset(route->ArterialParameters, st, p, networkCycle(), 0, d, Through, at)
            ? NormalizeOffsetPercent(double(p.IntersectionWide.Offset) -
                                     ExactOffsetInRing(route->ArterialParameters, st, p, networkCycle()) + at)
            : BeginThroughOffset(route->ArterialParameters, st, p, networkCycle(), d, true);
    return (cycle > 0 ? starts[size_t(CompassSlot(o))] * 100.0 / cycle : 0.0) - through;
  }
  void shift(double delta) {
    TIntersectionWideTimingPlanRecord& wide = plan()->IntersectionWide;
    wide.Offset = NormalizedPercentField(float(NormalizeOffsetPercent(wide.Offset + delta)));
    SyncTightLinkedIntersects(route, node);
  }
  // The shift (percent) that starts the first movement running a phase of
  // `own` alone where the file's phase times put it, the splits as held (as
  // an export walks them); none where no such movement has a time.
  std::optional<double> shiftToOwnPhase(const TUtdfIntersection& timed, const std::set<int>& own) const {
    const TIntersectTimingPlanRecord& p = *plan();
    const TIntersectStaticRecord& st = params().Static;
    const double cycle = localCycle();
    if (!(cycle > 0)) return std::nullopt;
    for (const int q : own) {
      if (!IsPhaseWithin(timed, q) || !UtdfValuePresent(timed.PhasingData[size_t(q - 1)].PhaseStart)) continue;
      for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
        for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
          if (!ApproachRunsMovement(p.ApproachData[d], m) || !(p.ApproachData[d].MovementData[m].Split > 0) ||
              MovementPhases(st.ApproachData[d].MovementData[m]) != std::vector<int>{q})
            continue;
          double at = 0;
          if (!GetExactMovementOffset(route->ArterialParameters, st, p, networkCycle(), 0, d, m, at)) continue;
          const double model =
              p.IntersectionWide.Offset + at - GetExactOffsetInRing(route->ArterialParameters, st, p, networkCycle());
          return timed.PhasingData[size_t(q - 1)].PhaseStart * 100.0 / cycle - model;
        }
    }
    return std::nullopt;
  }
  // The shift (percent) that starts the first through movement of the rings
  // whose compass direction has a phase start there.
  std::optional<double> shiftToFirstThrough() const {
    SequenceOfMovements ring[2];
    rings(ring);
    const ArtOrientationIndex ar = orientation();
    for (const SequenceOfMovements& r : ring)
      for (const SequenceOfMovementsRecord& step : r) {
        const ArtOrientationIndex o = OrientationOfDirection[ar][step.Direction];
        if (step.Movement == Through && IsCompassOrientation(o) && (found & (1u << CompassSlot(o))))
          return shiftToStart(o);
      }
    return std::nullopt;
  }
};

// The LTEverything ring of node, node first.
std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> everythingRing(TDiagramRoute* route, IntersectionLink* node) {
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> ring{{route, node}};
  std::unordered_set<const IntersectionLink*> seen{node};
  IntersectionLink* cur = node;
  const int limit = TotalIntersectionCount() + 1;
  for (int step = 0; step < limit; ++step) {
    IntersectionLink* next = cur->NextLinkedIntPtr[LTEverything];
    TDiagramRoute* r = cur->NextLinkedRoute[LTEverything];
    if (!next || !r || !seen.insert(next).second) break;
    ring.emplace_back(r, next);
    cur = next;
  }
  return ring;
}

ArtOrientationIndex firstFound(uint8_t found) {
  for (ArtOrientationIndex o : kArteryCompass)
    if (found & (1u << CompassSlot(o))) return o;
  return North;
}

bool isBeginReference(OffsetReferenceIndex r) { return r == BeginThrough || r == Begin2ndThrough || r == BeginGreen; }

// The direction of the last step running phase; left turns count for the
// opposite direction.
bool directionOfPhase(const RelativeOffsetSide& side, int phase, DirectionIndex& direction) {
  SequenceOfMovements ring[2];
  side.rings(ring);
  bool found = false;
  for (const SequenceOfMovements& r : ring)
    for (const SequenceOfMovementsRecord& step : r)
      if (step.PhaseNumber == phase) {
        direction = step.Movement == LeftTurn || step.Movement == LagLeftTurn ? OppositeDirection[step.Direction]
                                                                              : step.Direction;
        found = true;
      }
  return found;
}

}  // namespace

void CorrectRelativeOffsets(IntersectionLink* ControllerLink, IntersectionLink* NodeLink,
                            TDiagramRoute* ControllerRoute, TDiagramRoute* NodeRoute, TUtdfIntersection& Controller,
                            TUtdfIntersection& Node) {
  if (!ControllerLink || !NodeLink || !ControllerRoute || !NodeRoute) return;
  RelativeOffsetSide c{ControllerRoute, ControllerLink}, n{NodeRoute, NodeLink};
  GetPhaseStartsByOrientation(Node, n.starts, n.found);
  GetPhaseStartsByOrientation(Controller, c.starts, c.found);

  if (c.route != n.route) {
    MakeIntersectionLinks();
    const auto cRing = everythingRing(c.route, c.node), nRing = everythingRing(n.route, n.node);
    const auto on = [](const auto& ring, const TDiagramRoute* r) -> IntersectionLink* {
      for (const auto& [route, node] : ring)
        if (route == r) return node;
      return nullptr;
    };
    if (IntersectionLink* m = on(cRing, n.route)) {
      c = {n.route, m, c.starts, c.found};
    } else if (IntersectionLink* k = on(nRing, c.route)) {
      n = {c.route, k, n.starts, n.found};
    } else {
      for (const auto& [route, node] : cRing)
        if (IntersectionLink* k2 = on(nRing, route)) {
          c = {route, node, c.starts, c.found};
          n = {route, k2, n.starts, n.found};
          break;
        }
    }
  }
  if (!c.plan() || !n.plan()) return;

  if (n.found && c.found) {
    // Each side to its own phase start, by the first through movement of its
    // rings whose compass direction has one.
    if (const std::optional<double> by = c.shiftToFirstThrough()) c.shift(*by);
    std::optional<double> by = n.shiftToFirstThrough();
    // The node by a phase only it runs, where the two are apart (by more than
    // the file's tenths) by no more than the time the controller's rings
    // leave unused: an export writes the phases both run from the
    // controller's rings, which may leave that time elsewhere than the node's
    // diagram (a diamond's through running on across the controller's
    // dwell), and the node's own phases would move by it on every trip.
    // Farther apart, the node's diagram does not hold the file's ring and its
    // through places it.
    std::set<int> own = PhasesRunWithSplit(*n.node);
    for (const int q : PhasesRunWithSplit(*c.node)) own.erase(q);
    if (const std::optional<double> ownBy = n.shiftToOwnPhase(Node, own); by && ownBy) {
      double apart = std::fmod(std::fabs(*ownBy - *by), 100.0);
      apart = std::min(apart, 100.0 - apart) * n.localCycle() / 100.0;
      constexpr double kTolerance = 0.1;  // seconds: the file's tenths
      if (apart > kTolerance && apart <= unusedRingTime(Controller) + kTolerance) by = ownBy;
    }
    if (by) n.shift(*by);
    return;
  }

  const TIntersectTimingPlanRecord& cPlan = *c.plan();
  const ArtOrientationIndex arC = c.orientation(), arN = n.orientation();
  const TUtdfIntersection* uc = GetUTDFIntersectionWithID(c.params().Static.IntersectionWide.IDNumber, false);
  const int ucPlan = uc ? GetUTDFTimingPlanOfVORNA(*uc, Doc().currentTimingPlanIndex(), false) : -1;
  const TUtdfTimingPlan* up =
      uc && ucPlan >= 0 && ucPlan < int(uc->TimingPlan.size()) ? &uc->TimingPlan[size_t(ucPlan)] : nullptr;
  DirectionIndex q = DIRight, r = DIRight;
  bool adjustNode = false, chosen = false;
  if (up && CountLeadingPhases(up->ReferencePhases) == 1) {
    const int phase = up->ReferencePhases[0];
    DirectionIndex found = DIRight;
    if (directionOfPhase(c, phase, found)) {
      q = found;
      adjustNode = chosen = true;
    } else if (directionOfPhase(n, phase, found)) {
      // Found on the node's side: the controller's direction with its heading.
      q = DirectionTranslation(found, arC, arN);
      chosen = true;
    }
    r = DirectionTranslation(q, arN, arC);
  }
  if (!chosen) {
    q = cPlan.IntersectionWide.OffsetForSideStreet ? DIInto : DIRight;
    r = DirectionTranslation(q, arN, arC);
    const bool beg = isBeginReference(cPlan.IntersectionWide.OffsetReference);
    const auto seqC = [&] { return cPlan.ApproachData[OppositeDirection[q]].ApproachWide.LeftPhaseSeq; };
    const auto seqN = [&] { return n.plan()->ApproachData[OppositeDirection[r]].ApproachWide.LeftPhaseSeq; };
    const auto lagOrNone = [](SequenceIndex s) { return s == None || s == Lag || s == SplitLag; };
    const auto leadOrNone = [](SequenceIndex s) {
      return s == None || s == Lead || s == LeadPlusLag || s == SplitLead;
    };
    if ((beg && lagOrNone(seqC()) && lagOrNone(seqN())) || (!beg && leadOrNone(seqC()) && leadOrNone(seqN()))) {
      q = OppositeDirection[q];
      r = OppositeDirection[r];
    }
    const SequenceIndex sc = seqC(), sn = seqN();
    adjustNode = (beg && (sc == None || sc == Lead || sc == SplitLead) && lagOrNone(sn)) || (!beg && lagOrNone(sc)) ||
                 (sc != None && sn == None);
  }

  if (adjustNode && n.found) {
    n.shift(n.shiftToStart(firstFound(n.found)));
  } else if (adjustNode || !c.found) {
    const int type = isBeginReference(cPlan.IntersectionWide.OffsetReference) ? 0 : 2;
    double oc = 0, on = 0;
    if (GetMovementOffset(c.route->ArterialParameters, c.params().Static, cPlan, c.networkCycle(), type, q, Through,
                          oc) &&
        GetMovementOffset(n.route->ArterialParameters, n.params().Static, *n.plan(), n.networkCycle(), type, r, Through,
                          on)) {
      const double delta = oc - on;
      if (adjustNode)
        n.shift(-delta);
      else
        c.shift(delta);
    }
  } else {
    c.shift(c.shiftToStart(firstFound(c.found)));
  }
}
