// Crossings of a trip log with a diagram's intersections, their clean-up,
// visibility, runs and the stop list.
#include <algorithm>
#include <cmath>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "triplog/GeographUtils.h"
#include "triplog/HeadingPathScope.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

// Mean moving speed in mph below which two passes of one intersection can count as a single wait
// near it; AddIntersectionCrossing also wants one of the two fixes virtually stopped.
constexpr double kWaitingMph = 10.0;

// Looks only at the links of a, so it relies on neighbours being linked both ways. A null on
// either side is no neighbour.
bool AreNeighbours(const IntersectionLink* a, const IntersectionLink* b) {
  return a && b && (a->NextIntersect[0] == b || a->NextIntersect[1] == b);
}

// Direction of the step from a to its neighbour b: 0 when a is b's reverse
// neighbour, 1 when a is b's forward neighbour, -1 when they are no neighbours.
int StepDirection(const IntersectionLink* a, const IntersectionLink* b) {
  if (!a || !b) return -1;
  // The result can index NextIntersect to go on the same way: after a step from a to b with result
  // 0, the next intersection straight on is b->NextIntersect[0].
  if (b->NextIntersect[1] == a) return 0;
  if (b->NextIntersect[0] == a) return 1;
  return -1;
}

// The allowed difference between two fractions of a segment, worth 2 length units but at most
// 0.0001. A segment of 40000 gives 0.00005; anything up to 20000 gets the cap. The 0.01 floor
// keeps a zero length from dividing by zero.
double SpotEpsilon(const TIntersectionCrossing& c) {
  return std::min(2.0 / std::max(double(c.SegmentDistance), 0.01), 0.0001);
}

// j at the same spot as i (i the crossing a walk started from).
bool SameSpot(const TIntersectionCrossingList& l, int i, int j) {
  if (i < 0 || j < 0 || i >= int(l.size()) || j >= int(l.size())) return false;
  const TIntersectionCrossing &a = l[size_t(i)], &b = l[size_t(j)];
  // Two entries of the same intersection are never the same spot; those are repeated passes and
  // RemoveSpuriousCrossings treats them separately.
  return a.Intersection != b.Intersection && a.StartingIndex == b.StartingIndex &&
         std::fabs(double(a.FracDistance) - double(b.FracDistance)) <= SpotEpsilon(a);
}

int CurrentPlanIndex() { return DocumentContext::instance().NetworkStatic.CurrentTimingPlan; }

// 1 / sum(1 / v) over the positive design speeds (mph) of the node's two
// artery approaches; 0 when none is positive.
double CombinedDesignSpeed(const IntersectionLink* node) {
  // The two speeds combine as for driving one stretch out and back: 60 and 30 mph give 1 / (1/60 +
  // 1/30) = 20 mph. Without a plan the result is 0, which makes the loop test in
  // AddIntersectionCrossing fail.
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return 0;
  double inverse = 0;
  for (int d : {DIRight, DILeft}) {
    const double v = plan->ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed];
    if (v > 0) inverse += 1 / v;
  }
  return inverse > 0 ? 1 / inverse : 0;
}

// The distance a vehicle may cover near an intersection before a second pass counts as a loop. The
// first term rules while the displacement is under half the tolerance: 100 and 20 give 2π·80,
// about 503, while 100 and 80 fall back to π·100, about 314.
double LoopAllowance(double tolerance, double displacement) {
  return std::max(2 * M_PI * (tolerance - displacement), M_PI * tolerance);
}

}  // namespace

// ---------------------------------------------------------------------------
// The crossing list

void TTripLog::ForgetIntersectionsEnRoute(const TDiagramRoute* Diagram) {
  // A null Diagram means every diagram: the kept lists and the current one all go.
  if (!Diagram) {
    crossingCache_.clear();
  } else {
    crossingCache_.erase(Diagram);
  }
  if (!Diagram || IntersectionsEnRouteArtFrame == Diagram) {
    IntersectionsEnRoute.clear();
    IntersectionsEnRouteArtFrame = nullptr;
    // No real count is -1, so the next CalculateIntersectionsEnRoute cannot take the emptied list
    // for a current one.
    NPointsWhenIntersectionsCalculated = -1;
    NValidPointsWhenIntersectionsCalculated = -1;
  }
}

const TIntersectionCrossingList& TTripLog::CalculateIntersectionsEnRoute(const TDiagramRoute* Diagram) {
  // Callers get a reference, so the empty answer needs an object that outlives the call.
  static const TIntersectionCrossingList kNone;
  if (!Diagram || PointCount() < 2) return kNone;
  const int nValid = GetNumValidPoints();
  const int plan = CurrentPlanIndex();
  const IntersectionLink* from = Diagram->FirstAnalysisIntersect[0];
  const IntersectionLink* to = Diagram->FirstAnalysisIntersect[1];
  // A list holds only for the point counts, analysed stretch and timing plan it was computed with.
  // The lambda reads the members, so it can test the current list first and a list taken back from
  // the cache later.
  auto current = [&] {
    return NPointsWhenIntersectionsCalculated == PointCount() && NValidPointsWhenIntersectionsCalculated == nValid &&
           analysedFrom_ == from && analysedTo_ == to && analysedPlan_ == plan;
  };
  if (IntersectionsEnRouteArtFrame == Diagram && current()) return IntersectionsEnRoute;

  // Another diagram's list is kept for it; this diagram's kept list is taken back.
  if (IntersectionsEnRouteArtFrame && IntersectionsEnRouteArtFrame != Diagram) {
    CrossingCacheEntry& kept = crossingCache_[IntersectionsEnRouteArtFrame];
    kept.NPoints = NPointsWhenIntersectionsCalculated;
    kept.NValidPoints = NValidPointsWhenIntersectionsCalculated;
    kept.AnalysedFrom = analysedFrom_;
    kept.AnalysedTo = analysedTo_;
    kept.TimingPlan = analysedPlan_;
    kept.List = std::move(IntersectionsEnRoute);
  }
  // The move above leaves the list in an unspecified state, so it is cleared before it is used for
  // the new diagram.
  IntersectionsEnRoute.clear();
  IntersectionsEnRouteArtFrame = Diagram;
  // A kept list is moved out and its entry erased, so a diagram's crossings live either in the
  // members or in the cache, not in both. Its stamps come along, for current() to judge them.
  if (auto it = crossingCache_.find(Diagram); it != crossingCache_.end()) {
    CrossingCacheEntry& kept = it->second;
    NPointsWhenIntersectionsCalculated = kept.NPoints;
    NValidPointsWhenIntersectionsCalculated = kept.NValidPoints;
    analysedFrom_ = kept.AnalysedFrom;
    analysedTo_ = kept.AnalysedTo;
    analysedPlan_ = kept.TimingPlan;
    IntersectionsEnRoute = std::move(kept.List);
    crossingCache_.erase(it);
    if (current()) return IntersectionsEnRoute;
    IntersectionsEnRoute.clear();
  }

  // The stamps are set before the work, so an empty result from the early return below also counts
  // as computed and is not tried again until something changes.
  NValidPointsWhenIntersectionsCalculated = nValid;
  NPointsWhenIntersectionsCalculated = PointCount();
  analysedFrom_ = from;
  analysedTo_ = to;
  analysedPlan_ = plan;
  DgmStartingIndex.erase(Diagram);
  // The running distance and time belong to one walk over the points; left over from another walk
  // they would be added to the wrong crossings.
  motionMemo_ = MotionMemo{};
  if (nValid <= 1 || !from) return IntersectionsEnRoute;
  // For the headings of this analysis, built on first need; dropped at its end.
  headingPath_ = HeadingPath();
  // Restores the state in its destructor, so every way out of the function drops the heading path.
  // The earlier pointer is put back rather than nulled, which lets one analysis run inside
  // another.
  struct KeepHeadingPath {
    TTripLog& log;
    const TTripLog* before = triplogdetail::headingPathKeptFor;
    ~KeepHeadingPath() {
      log.headingPath_ = HeadingPath();
      triplogdetail::headingPathKeptFor = before;
    }
  } keepHeadingPath{*this};
  triplogdetail::headingPathKeptFor = this;

  // The analysed intersections in forward order, their positions refreshed;
  // one without a measured position never matches and is left out.
  std::vector<IntersectionLink*> nodes;
  // Follows the forward links up to and including the last analysed intersection, or to the end of
  // the chain when that one is not met. The cast is needed because the nodes are handed on as
  // changeable.
  for (IntersectionLink* n = const_cast<IntersectionLink*>(from); n; n = n->NextIntersect[0]) {
    if (RefreshGPSCartesianCoordinates(*Diagram, *n) && n->DistanceTolerance > 0) nodes.push_back(n);
    if (n == to) break;
  }
  if (!nodes.empty()) {
    // The altitude is taken as 0, so height differences between the fixes do not add to the
    // distances measured here.
    auto flatXYZ = [&](int index) {
      double lat = 0, lon = 0;
      GetGeographicCoordinates(index, lat, false, lon);
      TECRCoordinates xyz;
      GpsGeodesy::GetECRCoordinates(lat, lon, 0, xyz);
      return xyz;
    };
    struct Offer {
      IntersectionLink* node;
      double dist, segLen, frac;
    };
    std::vector<Offer> later;
    // On the first step P0 equals P1, as there is no earlier segment. The walk visits valid points
    // only, and at least two exist here.
    int i = ValidSucc(-1);
    TECRCoordinates P1 = flatXYZ(i), P0 = P1;
    // A node farther from P1 than the segment's length and its tolerance
    // cannot be passed on this step (nor at the corner at P1).
    struct Reach {
      TECRCoordinates at;
      double metres;
    };
    std::vector<Reach> reach;
    for (const IntersectionLink* n : nodes)
      reach.push_back({{n->CartesianCoordinates[0], n->CartesianCoordinates[1], n->CartesianCoordinates[2]},
                       n->DistanceTolerance * 0.3048 + 1});
    // Squared distances, so that the reach test for each node and step needs no square root.
    auto square = [](const TECRCoordinates& a, const TECRCoordinates& b) {
      return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    };
    for (int j = ValidSucc(i); j < PointCount(); i = j, j = ValidSucc(j)) {
      const TECRCoordinates P2 = flatXYZ(j);
      const double step = std::sqrt(square(P1, P2));
      // The reach is in metres: a tolerance of 100 feet gives 30.48 + 1, and with a step of 20
      // metres nodes up to 51.48 metres from P1 go on to the full test.
      auto near = [&](size_t k) {
        const double r = step + reach[k].metres;
        return square(P1, reach[k].at) <= r * r;
      };
      int added = 0;
      for (size_t a = 0; a < nodes.size(); ++a) {
        double dist = 0, segLen = 0, frac = 0;
        // The cheap distance test stands first, so the costly geometry runs only for nodes that
        // could be met on this step.
        if (!near(a) || !StraddlesIntersection(P0, P1, P2, false, dist, segLen, frac, *nodes[a])) continue;
        later.clear();
        // Only nodes after a are tried, because those before it have already failed on this step.
        for (size_t b = a + 1; b < nodes.size(); ++b) {
          Offer o{nodes[b], 0, 0, 0};
          if (near(b) && StraddlesIntersection(P0, P1, P2, false, o.dist, o.segLen, o.frac, *nodes[b]))
            later.push_back(o);
        }
        // Nodes met no later than a on the segment go in first, then a, then the rest, which keeps
        // the list in driving order. With a at 0.6 and others at 0.3 and 0.9, the order is 0.3,
        // 0.6, 0.9. A refused crossing ends its own loop, and a refused a also drops the nodes
        // behind it.
        for (const Offer& o : later)
          if (o.frac <= frac && !AddIntersectionCrossing(i, j, o.dist, o.segLen, o.frac, o.node, Diagram, added)) break;
        if (AddIntersectionCrossing(i, j, dist, segLen, frac, nodes[a], Diagram, added))
          for (const Offer& o : later)
            if (o.frac > frac && !AddIntersectionCrossing(i, j, o.dist, o.segLen, o.frac, o.node, Diagram, added))
              break;
        break;  // one group per step
      }
      P0 = P1;
      P1 = P2;
    }
  }

  // Each removal makes new entries adjacent and may expose another spurious one, so passes repeat
  // until the size stays the same. Starting from size + 1 forces the first pass, and since passes
  // only remove entries the loop ends.
  for (size_t before = IntersectionsEnRoute.size() + 1; IntersectionsEnRoute.size() != before;) {
    before = IntersectionsEnRoute.size();
    RemoveSpuriousCrossings(Diagram);
  }
  // The entry was erased at the start, so a diagram without crossings has none.
  if (!IntersectionsEnRoute.empty()) DgmStartingIndex[Diagram] = IntersectionsEnRoute.front().StartingIndex;
  return IntersectionsEnRoute;
}

bool TTripLog::AddIntersectionCrossing(int FromIndex, int ToIndex, double Displacement, double SegmentDistance,
                                       double Frac, IntersectionLink* Intersection, const TDiagramRoute* /*Diagram*/,
                                       int& AddedForSegment) {
  TIntersectionCrossingList& list = IntersectionsEnRoute;
  const TTripLogPoint& at = Points[size_t(ToIndex)];
  bool append = true, reversed = false;
  // Only the last entry is compared. A crossing of a different intersection is appended without
  // further tests; for the same one, the code below chooses between a new pass, a replacement and
  // a refusal.
  if (!list.empty() && list.back().Intersection == Intersection) {
    const TIntersectionCrossing& L = list.back();
    const double h1 = GetHeading(L.StartingIndex, ValidSucc(L.StartingIndex));
    const double h2 = GetHeading(FromIndex, ToIndex);
    // The cosine of the change of heading between the two passes: 1 for the same direction, 0 for
    // a right angle, -1 for the opposite direction.
    const double c = std::sin(h1) * std::sin(h2) + std::cos(h1) * std::cos(h2);
    int k = ValidSucc(L.StartingIndex);
    // A crossing with fraction 0 was stored one valid point early, so one more step is needed to
    // reach the first point after it.
    if (L.FracDistance == 0) k = ValidSucc(k);

    // Moving distance (feet) and time from k to ToIndex, carried on from the
    // previous call while k stays: a long wait near one intersection is
    // walked once, not once per point.
    MotionMemo& m = motionMemo_;
    // The totals can be carried on only while the start is the same and the walk has not passed
    // ToIndex; otherwise they start again from zero.
    if (m.From != k || m.To > ToIndex || m.To < 0) {
      m = MotionMemo{};
      m.From = k;
      // Gives k itself when it is valid, else the next valid point.
      m.To = ValidSucc(k - 1);
      m.Current = m.To;
    }
    if (m.To < PointCount()) {
      TECRCoordinates current = PointXYZ(m.Current);
      for (int r = m.To, q = ValidSucc(r); q <= ToIndex && q < PointCount(); r = q, q = ValidSucc(q)) {
        const TTripLogPoint& Q = Points[size_t(q)];
        const TTripLogPoint& R = Points[size_t(r)];
        // A step counts only when both of its ends move, so position drift while standing adds
        // neither feet nor seconds. The next counted length then starts at the last counted
        // position.
        if (Q.Speed >= kStandingSpeedMps && R.Speed >= kStandingSpeedMps) {
          const TECRCoordinates next = PointXYZ(q);
          m.Feet += GetConstrainedSegmentLength(current, next, R.RelativeAltitude, Q.RelativeAltitude);
          m.Seconds += (PointTime(q) - PointTime(r)) * kSecondsPerDay;
          current = next;
          m.Current = q;
        }
        m.To = q;
      }
    }
    const double D = m.Feet;
    // The floor avoids a division by zero when nothing moved; distance and speed are then both 0,
    // which reads as waiting.
    const double T = std::max(m.Seconds, 0.001);
    // Mean speed over the moving steps only: 44 feet in 6 seconds is 7.3 feet per second, or 5
    // mph, which is under kWaitingMph.
    const double V = D / (T * kFeetPerSecondPerMph);
    const double tolerance = Intersection->DistanceTolerance;

    // Heading back after more than twice the tolerance of real movement is a second pass, even if
    // the vehicle stood near the intersection. This is tested before the waiting case, which would
    // merge the two.
    if (c < 0 && D > 2 * tolerance) {
      reversed = true;
    } else if ((IsVirtuallyStopped(L.Speed) || IsVirtuallyStopped(at.Speed)) && V < kWaitingMph) {
      // Waiting near the intersection: one crossing, the closest pass.
      bool replace = false;
      // When both fixes stand, the closer one wins and a tie goes to the newer. When only the new
      // one stands, the old entry stays; when only the old one stands, the moving fix replaces it.
      if (L.Speed == 0 && at.Speed == 0)
        replace = Displacement <= L.Displacement;
      else if (at.Speed == 0)
        replace = false;
      else if (IsVirtuallyStopped(L.Speed) && IsVirtuallyStopped(at.Speed))
        replace = Displacement <= L.Displacement;
      else if (IsVirtuallyStopped(at.Speed))
        replace = false;
      else
        replace = true;
      // False tells the caller that the entry already in the list stands for this pass.
      if (!replace) return false;
      append = false;
    } else if (c <= 0) {
      // A turn of a right angle or more, without waiting, is a pass of its own.
      reversed = true;
    } else {
      // Unlike T, this is the whole time since k, standing included.
      const double seconds = (PointTime(ToIndex) - PointTime(k)) * kSecondsPerDay;
      bool loop = false;
      if (ToIndex - k > 3 && seconds > 9) {
        const double R = CombinedDesignSpeed(Intersection);
        const double A = LoopAllowance(tolerance, Displacement);
        // A loop needs more driven distance than the allowance and enough time to drive it at the
        // design speed. With an allowance of 503 feet, 30 seconds need 11.4 mph, which a combined
        // speed of 15 permits; 20 seconds need 17.1 and do not.
        loop = D > A && R > A / (seconds * kFeetPerSecondPerMph);
      }
      if (!loop) {
        // The same direction without a loop is still one pass, so only the closest fix is kept; a
        // tie goes to the newer.
        if (Displacement > L.Displacement) return false;
        append = false;
      }
    }
    // A replacement describes the same pass, so it keeps the direction flag of the entry it
    // overwrites.
    if (!append) reversed = L.ReversedDirection;
  }

  TIntersectionCrossing entry;
  entry.Intersection = Intersection;
  entry.StartingIndex = FromIndex;
  // At fraction 0 the crossing lies on FromIndex itself, so it is booked on the segment that ends
  // there. The first valid point has no predecessor and keeps its own index.
  if (Frac == 0)
    if (const int pred = ValidPred(FromIndex); pred >= 0) entry.StartingIndex = pred;
  entry.FracDistance = float(Frac);
  entry.SegmentDistance = float(SegmentDistance);
  entry.Displacement = float(Displacement);
  // Speed and heading come from the point at the end of the segment, not from its start.
  entry.Speed = at.Speed;
  entry.Heading = at.Heading;
  entry.ReversedDirection = reversed;
  if (append) {
    size_t place = list.size();
    // When the last entry is this intersection's reverse neighbour but lies farther along the
    // segment, the new one goes before the entries of this step. With 5 entries, 2 of them from
    // this step, it lands at place 3.
    if (AddedForSegment >= 1 && !list.empty() && list.back().Intersection == Intersection->NextIntersect[1] &&
        Frac < list.back().FracDistance)
      place = list.size() - std::min<size_t>(size_t(AddedForSegment), list.size());
    list.insert(list.begin() + std::ptrdiff_t(place), entry);
  } else {
    list.back() = entry;
  }
  // Replacements count too, so this can exceed the number of entries really added; the min above
  // keeps the place within the list.
  ++AddedForSegment;
  return true;
}

namespace {

// The crossing list as a chain while entries are removed: each removal is
// constant time, so a pass stays linear however many entries it drops.
// Entries keep their places in the list (ids) until the chain is written
// back.
class CrossingChain {
 public:
  // Holds a reference to the list, which must outlive the chain and stay unchanged while ids are
  // in use.
  explicit CrossingChain(const TIntersectionCrossingList& list) : l_(list) {
    const int n = int(list.size());
    prev_.resize(size_t(n));
    next_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      prev_[size_t(i)] = i - 1;
      next_[size_t(i)] = i + 1 < n ? i + 1 : -1;
    }
    head_ = n ? 0 : -1;
    count_ = n;
  }
  int Head() const { return head_; }
  int Count() const { return count_; }
  // k entries on (back); -1 past the end (before the start).
  int Next(int i, int k = 1) const {
    // Stepping from -1 stays at -1, so callers can chain steps and test only the result.
    for (; i >= 0 && k > 0; --k) i = next_[size_t(i)];
    return i;
  }
  int Prev(int i, int k = 1) const {
    for (; i >= 0 && k > 0; --k) i = prev_[size_t(i)];
    return i;
  }
  const TIntersectionCrossing& At(int i) const { return l_[size_t(i)]; }
  // A missing entry gives null, which lets callers compare neighbours without testing the id
  // first.
  IntersectionLink* Node(int i) const { return i >= 0 ? l_[size_t(i)].Intersection : nullptr; }
  // Must be called once per entry, as a second call would lower the count again. Callers read the
  // following id before erasing.
  void Erase(int i) {
    const int p = prev_[size_t(i)], n = next_[size_t(i)];
    if (p >= 0) next_[size_t(p)] = n;
    if (n >= 0) prev_[size_t(n)] = p;
    if (head_ == i) head_ = n;
    --count_;
  }
  // Erases up to count entries from first on; the entry after them.
  int EraseForward(int first, int count) {
    while (first >= 0 && count-- > 0) {
      const int n = next_[size_t(first)];
      Erase(first);
      first = n;
    }
    return first;
  }
  // The steps from a forward to b (b after a).
  int Steps(int a, int b) const {
    // Gives 0 when a is b. If b is not reached, the entries from a to the end are counted.
    int k = 0;
    for (int i = a; i >= 0 && i != b; i = next_[size_t(i)]) ++k;
    return k;
  }
  TIntersectionCrossingList Remaining() const {
    TIntersectionCrossingList out;
    out.reserve(size_t(count_));
    for (int i = head_; i >= 0; i = next_[size_t(i)]) out.push_back(l_[size_t(i)]);
    return out;
  }

 private:
  const TIntersectionCrossingList& l_;
  std::vector<int> prev_, next_;
  int head_ = -1;
  int count_ = 0;
};

}  // namespace

void TTripLog::RemoveSpuriousCrossings(const TDiagramRoute* Diagram) {
  // The list itself stays untouched until the last line, so ids and references to entries remain
  // usable after an Erase. Each pass below sees what the earlier ones left, so their order affects
  // the result.
  const TIntersectionCrossingList& L = IntersectionsEnRoute;
  CrossingChain ch(L);
  auto node = [&](int k) { return ch.Node(k); };
  auto same = [&](int i, int j) { return i >= 0 && j >= 0 && SameSpot(L, i, j); };

  // Duplicates: the same intersection on the same segment. The list is
  // in driving order, so equal StartingIndex values stand together.
  for (int a = ch.Head(); a >= 0;) {
    bool aGone = false;
    for (int c = ch.Next(a); c >= 0 && ch.At(c).StartingIndex <= ch.At(a).StartingIndex;) {
      if (ch.At(c).StartingIndex == ch.At(a).StartingIndex && node(c) == node(a)) {
        // Of two duplicates the earlier one goes if it has fraction 0; otherwise the later one
        // goes and the search continues with the same a.
        if (ch.At(a).FracDistance == 0) {
          const int next = ch.Next(a);
          ch.Erase(a);
          a = next;
          aGone = true;
          break;
        }
        const int next = ch.Next(c);
        ch.Erase(c);
        c = next;
        continue;
      }
      c = ch.Next(c);
    }
    if (!aGone) a = ch.Next(a);
  }

  // Repeated passes without a loop around the block. After a removal the
  // walk goes on from the entry that follows the removed ones.
  for (int c = ch.Next(ch.Head()); c >= 0;) {
    // Takes the entry before c, stepping back over others at the same spot as c, so that a pair of
    // intersections met together does not hide a repeat.
    int d = ch.Prev(c);
    while (ch.Prev(d, 2) >= 0 && same(c, d)) d = ch.Prev(d);
    if (node(d) != node(c)) {
      c = ch.Next(c);
      continue;
    }
    const TIntersectionCrossing &D = ch.At(d), &C = ch.At(c);
    // The driven distance between the passes: the rest of D's segment, the whole steps between,
    // and the used part of C's segment. With D at 0.25 of 80, C at 0.5 of 40 and 300 between, Q is
    // 60 + 300 + 20 = 380.
    const double Q = GetDistanceTravelled(ValidSucc(D.StartingIndex), C.StartingIndex, true) +
                     (1 - D.FracDistance) * D.SegmentDistance + C.FracDistance * C.SegmentDistance;
    const double tolerance = C.Intersection->DistanceTolerance;
    const double A = LoopAllowance(tolerance, C.Displacement);
    const bool first = ch.Prev(c, 2) < 0, last = ch.Next(c) < 0;
    bool remove = false;
    // A reversed pass between two entries of the same intersection, as the second B in A, B, B, A,
    // is a real turn back and stays. At either end of the list, or between different
    // intersections, a short one goes. A pass in the same direction goes below one and a half
    // times the allowance.
    if (C.ReversedDirection)
      remove = Q < A && (first || last || node(ch.Prev(c, 2)) != node(ch.Next(c)));
    else
      remove = Q < 1.5 * A;
    if (!remove) {
      c = ch.Next(c);
      continue;
    }
    const int count = ch.Steps(d, c);
    // The pass farther from the intersection goes, and on a tie the earlier one. As many entries
    // go as lie between the two, usually one.
    if (D.Displacement >= C.Displacement) {
      // The entries ending at d (as many as there are).
      int from = d;
      for (int k = 1; k < count && ch.Prev(from) >= 0; ++k) from = ch.Prev(from);
      c = ch.EraseForward(from, ch.Steps(from, d) + 1);
    } else {
      c = ch.EraseForward(ch.Next(d), count);
    }
    while (c >= 0 && ch.Prev(c) < 0) c = ch.Next(c);
  }

  // Repeated clusters.
  for (int c = ch.Next(ch.Head(), 2); c >= 0;) {
    int d = ch.Prev(c);
    while (ch.Prev(d, 2) >= 0 && same(c, d)) d = ch.Prev(d);
    // The entry before the one at d, again stepping back over entries at one spot; c, d and n then
    // stand for three successive spots.
    int n = ch.Prev(d);
    while (n >= 0 && ch.Prev(n) >= 0 && same(d, n)) n = ch.Prev(n);
    if (n < 0) {
      c = ch.Next(c);
      continue;
    }
    const TIntersectionCrossing& C = ch.At(c);
    auto atSpotOfC = [&](int x) {
      return ch.At(x).StartingIndex == C.StartingIndex &&
             std::fabs(double(ch.At(x).FracDistance) - double(C.FracDistance)) <= SpotEpsilon(C);
    };
    // Either one intersection appears at all three, or all three lie at the same place on the same
    // segment; the middle part adds nothing.
    if ((node(d) == node(c) && node(n) == node(c)) || (atSpotOfC(d) && atSpotOfC(n))) {
      // When n, d and c stand side by side the step count is 1, so only d goes and c is tested
      // again with its new predecessors.
      c = ch.EraseForward(ch.Next(n), ch.Steps(d, c));
      while (c >= 0 && ch.Prev(c, 2) < 0) c = ch.Next(c);
      continue;
    }
    c = ch.Next(c);
  }

  // One-way artery: what was reached driving the forbidden way goes.
  const DirectionIndex forbidden = Diagram->ArterialParameters.ArterialWide.OneWayForbiddenDirection;
  // Counting stops at 3, as the test below only asks whether the artery has more than two
  // intersections.
  int artery = 0;
  for (const IntersectionLink* n = Diagram->FirstIntersect[0]; n && artery < 3; n = n->NextIntersect[0]) ++artery;
  if ((forbidden == DIRight || forbidden == DILeft) && artery > 2) {
    const int f = forbidden;
    for (int c = ch.Next(ch.Head()); c >= 0;) {
      // True for a step not driven the forbidden way. For entries C, B, A driven that way, B and A
      // go, while C, where the run began, stays.
      if (node(ch.Prev(c))->NextIntersect[f] != node(c)) {
        c = ch.Next(c);
        continue;
      }
      int n = c;
      while (ch.Next(n) >= 0 && node(n)->NextIntersect[f] == node(ch.Next(n))) n = ch.Next(n);
      const int after = ch.Next(n);
      const int start = node(c)->NextIntersect[f] == node(ch.Prev(c)) ? ch.Next(c) : c;
      if (start >= 0 && start != after) ch.EraseForward(start, ch.Steps(start, n) + 1);
      c = ch.Next(after);
    }
  }

  // Intersections whose current plan denies an artery direction.
  for (int c = ch.Head(); c >= 0 && ch.Next(c, 3) >= 0;) {
    // Without a plan nothing is denied, and the entry stays.
    const TIntersectTimingPlanRecord* timing = CurrentPlanOf(node(c));
    const int denied = timing ? int(timing->IntersectionWide.OneWayDeniedDirection) : -1;
    if (denied == DIRight || denied == DILeft) {
      // Entries at the same spot say nothing about the driving direction, so the nearest entries
      // elsewhere are used on both sides.
      int d = ch.Prev(c), n = ch.Next(c);
      while (d >= 0 && same(c, d)) d = ch.Prev(d);
      while (n >= 0 && same(c, n)) n = ch.Next(n);
      // The entry goes if the step leaving it went the denied way, or if the step reaching it did:
      // a previous entry found on the opposite side means the same direction of travel.
      if ((n >= 0 && node(c)->NextIntersect[denied] == node(n)) ||
          (d >= 0 && node(c)->NextIntersect[1 - denied] == node(d))) {
        const int next = ch.Next(c);
        ch.Erase(c);
        c = next;
        continue;
      }
    }
    c = ch.Next(c);
  }

  // Intruders after a step.
  for (int c = ch.Next(ch.Head()); c >= 0 && ch.Next(c, 3) >= 0;) {
    const int b = StepDirection(node(ch.Prev(c)), node(c));
    const int c1 = ch.Next(c), c2 = ch.Next(c, 2), c3 = ch.Next(c, 3);
    // In A, B, X, C, where C follows B in the direction of the step from A to B, X is an intruder
    // unless it is a neighbour of B. If B comes again right after C, X stays.
    if (b >= 0 && node(c1) != node(c) && !AreNeighbours(node(c), node(c1)) && node(c)->NextIntersect[b] == node(c2) &&
        node(c3) != node(c)) {
      ch.Erase(c1);
      // c stays where it is, so its new successor is tested as well.
      continue;
    }
    c = ch.Next(c);
  }

  // Intruders before a step.
  for (int c = ch.Next(ch.Head(), 2); c >= 0 && ch.Next(c) >= 0;) {
    if (ch.Prev(c, 2) < 0) {
      c = ch.Next(c);
      continue;
    }
    // The mirror of the pass above: in A, X, B, C the step from B to C sets the direction, and X
    // goes when B is A's neighbour that way and X is no neighbour of B. An entry of B just before
    // A prevents it.
    const int a = StepDirection(node(c), node(ch.Next(c)));
    const int m1 = ch.Prev(c), m2 = ch.Prev(c, 2), m3 = ch.Prev(c, 3);
    if (a >= 0 && node(m1) != node(c) && !AreNeighbours(node(m1), node(c)) && node(m2)->NextIntersect[a] == node(c) &&
        !(m3 >= 0 && node(m3) == node(c))) {
      ch.Erase(m1);
      continue;
    }
    c = ch.Next(c);
  }

  // Clusters: of two neighbouring clusters only their one neighbouring pair stays.
  for (int c = ch.Head(); c >= 0;) {
    int qEnd = ch.Next(c);
    while (qEnd >= 0 && same(c, qEnd)) qEnd = ch.Next(qEnd);
    // c stands in the last cluster, so there is no second one to compare with.
    if (qEnd < 0) break;
    int rEnd = ch.Next(qEnd);
    while (rEnd >= 0 && same(qEnd, rEnd)) rEnd = ch.Next(rEnd);
    int pairs = 0, q = -1, r = -1;
    // Two single entries have nothing to thin out, so pairs are counted only if at least one
    // cluster holds several.
    if (ch.Next(c) != qEnd || ch.Next(qEnd) != rEnd)
      for (int x = c; x != qEnd; x = ch.Next(x))
        for (int y = qEnd; y != rEnd; y = ch.Next(y))
          if (AreNeighbours(node(x), node(y))) {
            ++pairs;
            q = x;
            r = y;
          }
    // With clusters A, X and B, Y where only A and B are neighbours, X and Y go. With no pair or
    // several, the right one cannot be told and everything stays.
    if (pairs == 1) {
      for (int x = c; x != rEnd;) {
        const int next = ch.Next(x);
        if (x != q && x != r) ch.Erase(x);
        x = next;
      }
      // Goes on from the survivor of the second cluster, so that it is compared with the cluster
      // after it.
      c = r;
    } else {
      c = qEnd;
    }
  }

  // Must stay last: assigning the member ends the life of the entries that L and the chain refer
  // to.
  if (ch.Count() != int(L.size())) IntersectionsEnRoute = ch.Remaining();
}

void TTripLog::ClassifyVisibilityOnDiagram(TDiagramRoute* Diagram) {
  if (!Diagram) return;
  // The trip being recorded is sorted once its recording ends: a few points
  // in, it has passed no two intersections yet, and sorted then it would
  // stay hidden.
  const TTripLogCollection& trips = TripLogCollection();
  if (trips.LoggingTrips() && trips.GetTripLog(trips.GetTripLogCount() - 1) == this) return;
  auto in = [this](const std::vector<TTripLog*>& v) { return std::find(v.begin(), v.end(), this) != v.end(); };
  // A trip log is sorted once per diagram; while it stands in either list, later calls change
  // nothing.
  if (in(Diagram->VisibleTripLogs) || in(Diagram->InvisibleTripLogs)) return;
  const TIntersectionCrossingList& list = CalculateIntersectionsEnRoute(Diagram);
  // Visible means that two crossings in a row are neighbours, so at least one link was driven from
  // end to end.
  bool visible = false;
  for (size_t k = 1; k < list.size() && !visible; ++k)
    visible = AreNeighbours(list[k - 1].Intersection, list[k].Intersection);
  (visible ? Diagram->VisibleTripLogs : Diagram->InvisibleTripLogs).push_back(this);
}

TPoint TTripLog::GetEndPointsOfRunWithPoint(const TDiagramRoute* Diagram, int Index) {
  const TIntersectionCrossingList& list = CalculateIntersectionsEnRoute(Diagram);
  int a = -1, b = -1;
  // a becomes the last crossing at or before Index and b the first at or after it. With crossings
  // at 10, 25 and 40, all neighbours in turn, Index 30 gives 25 and 40, and widening moves the
  // start to 10.
  for (int k = 0; k < int(list.size()); ++k) {
    if (list[size_t(k)].StartingIndex <= Index) a = k;
    if (b < 0 && list[size_t(k)].StartingIndex >= Index) b = k;
  }
  // Before the first crossing or after the last there is no run, and the default point is
  // returned.
  if (a < 0 || b < 0) return TPoint{};
  while (a > 0 && AreNeighbours(list[size_t(a - 1)].Intersection, list[size_t(a)].Intersection)) --a;
  while (b + 1 < int(list.size()) && AreNeighbours(list[size_t(b)].Intersection, list[size_t(b + 1)].Intersection)) ++b;
  return TPoint{list[size_t(a)].StartingIndex, list[size_t(b)].StartingIndex};
}

bool TTripLog::ActOnRunPoints(const TTripLogRuns& Runs, TActionOnRunPoints Action, const QString& ConfirmStrFmt) {
  // A run counts only when its start lies before its end; without one there is no question and no
  // undo step.
  if (std::none_of(Runs.begin(), Runs.end(), [](const TPoint& r) { return r.X < r.Y; })) return false;
  const uint8_t stored = Preferences().UnitsOfMeasure.SpeedUnit;
  // A stored unit outside the known range is shown as mph instead of indexing past the table.
  const SpeedUnitIndex unit = stored < kSpeedUnitCount ? SpeedUnitIndex(stored) : SpeedUnitIndex::mph;
  auto describe = [&](int i) {
    if (i < 0 || i >= PointCount()) return QString();
    return QString::asprintf("Point #%d, at %.0f seconds, %.1f ", i + 1, PointTime(i) * kSecondsPerDay,
                             Points[size_t(i)].Speed / kMetresPerSecondPerMph * SpeedFactorOf(unit)) +
           SpeedUnitAbbreviation(unit);
  };
  QString runs;
  for (const TPoint& r : Runs)
    runs += describe(r.X) + QStringLiteral("\nthrough\n") + describe(r.Y) + QStringLiteral("\n\n");
  MessageRequest request;
  request.title = QStringLiteral("Confirm Deletion");
  // The name goes in by plain replacement, not by a format call, so other percent signs in the
  // text stay as they are.
  request.text =
      QString(ConfirmStrFmt).replace(QStringLiteral("%s"), GetDisplayName()) + QStringLiteral("\n\n") + runs.trimmed();
  request.detail = QString::fromLatin1(kConfirmDeletionFooter);
  request.type = mtWarning;
  request.buttons = mbYesNo;
  request.helpContext = kTripLogPointHelpContext;
  if (messageSink().ask(request) != mrYes) return false;
  // The undo step is created before Action runs, while the points still have their old validity.
  DocumentUndoList().Add(std::make_unique<TUndoDisableTripLogPoints>(*this));
  if (Action) Action(*this, Runs);
  HighlightedPoints.clear();
  NumPointsChanged();
  IsStopsListDirty = true;
  InvalidateAffectedWindows(this, true);
  InvalidateAffectedTripLogPlots();
  return true;
}

void DisablePointsOfRuns(TTripLog& TripLog, const TTripLogRuns& Runs) {
  // The start point of a run stays valid: run 10 to 14 disables 11 to 14. Indexes are cut to the
  // points that exist.
  for (const TPoint& run : Runs)
    for (int i = std::max(run.X + 1, 0); i <= run.Y && i < TripLog.PointCount(); ++i)
      if (TripLog.IsPointValid(i)) TripLog.SetIsPointValid(i, false);
}

void DisablePointsOutsideRuns(TTripLog& TripLog, const TTripLogRuns& Runs) {
  TTripLogRuns sorted = Runs;
  // Sorting lets one sweep disable the gaps. With 30 points, runs 20 to 25 and 10 to 14 disable 0
  // to 9, 15 to 19 and 26 to 29; here both ends of each run stay.
  std::sort(sorted.begin(), sorted.end(), [](const TPoint& a, const TPoint& b) { return a.X < b.X; });
  int from = 0;
  auto disable = [&](int first, int last) {
    for (int i = std::max(first, 0); i <= last && i < TripLog.PointCount(); ++i)
      if (TripLog.IsPointValid(i)) TripLog.SetIsPointValid(i, false);
  };
  for (const TPoint& run : sorted) {
    disable(from, run.X - 1);
    // The maximum keeps a run lying inside an earlier one from moving the sweep back into points
    // to be kept.
    from = std::max(from, run.Y + 1);
  }
  // With no runs at all nothing is disabled, rather than the whole trip.
  if (!sorted.empty()) disable(from, TripLog.PointCount() - 1);
}

// ---------------------------------------------------------------------------
// Stops

void TTripLog::AddStopToList(int StopIndex, TDateTime StopTime, int ResumeIndex, TDateTime ResumeTime) {
  auto stop = std::make_unique<TTripLogStop>();
  stop->StoppedAtIndex = StopIndex;
  stop->StoppedAtTime = StopTime;
  stop->ResumedAtIndex = ResumeIndex;
  stop->ResumedAtTime = ResumeTime;
  // -1 means no colour bin; BuildListOfStops assigns the real one once the list is complete.
  stop->StopDurationBin = -1;
  TripLogStops.push_back(std::move(stop));
}

void TTripLog::BuildListOfStops() {
  if (!IsStopsListDirty) return;
  // Cleared before the work, so a call arriving while the list is being built returns at once
  // instead of starting over.
  IsStopsListDirty = false;
  TripLogStops.clear();
  if (Diagrams().Count() == 0) return;
  LinkMeasureBatch batch(*this);
  for (int g = 0; g < Diagrams().Count(); ++g) {
    TDiagramRoute* diagram = Diagrams().At(g);
    ClassifyVisibilityOnDiagram(diagram);
    const auto& visible = diagram->VisibleTripLogs;
    if (std::find(visible.begin(), visible.end(), this) == visible.end()) continue;
    // A copy, because the member list is moved away or refilled when crossings are calculated
    // again, which would pull the entries from under this loop.
    const TIntersectionCrossingList list = CalculateIntersectionsEnRoute(diagram);
    for (int n = 0; n < 2; ++n)
      for (size_t k = 1; k < list.size(); ++k)
        if (list[k].Intersection == list[k - 1].Intersection->NextIntersect[n])
          GetSpeedAlongLink(diagram, list[k - 1].Intersection, DirectionIndex(n), list[k - 1].StartingIndex);
  }
  // By the stop time in whole seconds: a key, so the order is a strict weak one.
  std::stable_sort(TripLogStops.begin(), TripLogStops.end(), [](const auto& a, const auto& b) {
    return std::llround(a->StoppedAtTime * kSecondsPerDay) < std::llround(b->StoppedAtTime * kSecondsPerDay);
  });

  const TTripLogColorBinArray& bins = TTandDOptions().StopColors;
  for (const auto& stop : TripLogStops) {
    // The stop's own point if it is valid, else the next valid one: with point 7 disabled and 6
    // and 8 valid, a stop at 7 starts at 8.
    const int first = ValidSucc(ValidPred(stop->StoppedAtIndex));
    // The span reaches at least one valid point past the stop, even when the vehicle resumed at
    // the same index.
    const int last = std::max(stop->ResumedAtIndex, ValidSucc(stop->StoppedAtIndex));
    double sum[3] = {}, mean[3] = {}, seconds = 0;
    int count = 0;
    TECRCoordinates previous{};
    double previousTime = 0;
    for (int k = first; k <= last && k < PointCount(); k = ValidSucc(k)) {
      const TECRCoordinates p = PointXYZ(k);
      const double t = PointTime(k) * kSecondsPerDay;
      if (count > 0) {
        const double dt = t - previousTime;
        // Weights the middle of each step by its duration, so a place held for 50 seconds counts
        // ten times as much as one held for 5.
        sum[0] += (previous.x + p.x) / 2 * dt;
        sum[1] += (previous.y + p.y) / 2 * dt;
        sum[2] += (previous.z + p.z) / 2 * dt;
        seconds += dt;
      }
      mean[0] += p.x;
      mean[1] += p.y;
      mean[2] += p.z;
      previous = p;
      previousTime = t;
      ++count;
    }
    if (count > 0) {
      // A span of one point, or of equal times, has no duration to weigh
      // by: its plain mean stands.
      const TECRCoordinates avg = seconds > 0 ? TECRCoordinates{sum[0] / seconds, sum[1] / seconds, sum[2] / seconds}
                                              : TECRCoordinates{mean[0] / count, mean[1] / count, mean[2] / count};
      double altitude = 0;
      // The averaging is done in Cartesian coordinates, so stops around the 180 degree meridian do
      // not average to the wrong side of the globe.
      GpsGeodesy::GetLatLongAltCoordinates(avg, stop->AvgLatitude, stop->AvgLongitude, altitude);
    }
    const double e = (stop->ResumedAtTime - stop->StoppedAtTime) * kSecondsPerDay;
    stop->StopDurationBin = -1;
    // Takes the last bin whose lower bound is exceeded, with bounds in ascending order. For bounds
    // 0, 30 and 60, 45 seconds falls in bin 1 and exactly 30 in bin 0. A stop not above the first
    // bound keeps -1.
    if (!bins.empty() && e > bins[0].LowerBinBound) {
      stop->StopDurationBin = 0;
      while (stop->StopDurationBin + 1 < int(bins.size()) && e > bins[size_t(stop->StopDurationBin + 1)].LowerBinBound)
        ++stop->StopDurationBin;
    }
  }
}

namespace {

QString StopKmlTime(TDateTime utc) {
  // The closing Z marks the text as UTC, so callers must pass a UTC moment.
  return DateTimeToQDateTime(utc).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Degrees in (-180, 180].
double HalfTurnDegrees(double radians) {
  // The remainder keeps its sign and stays within one turn, so a single correction is enough: 270
  // becomes -90 and -180 becomes 180.
  double d = std::fmod(radians * 180 / M_PI, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

void TTripLog::AddNetworkStopsToKMLLines(QStringList& StopsKMLLines) {
  if (Diagrams().Count() == 0) return;
  BuildListOfStops();
  const bool names = TTandDOptions().KMLOptions.Flags & 1;
  for (size_t s = 0; s < TripLogStops.size(); ++s) {
    const auto& stop = TripLogStops[s];
    // A stop too short for the first bin has no style to refer to and is not exported.
    if (stop->StopDurationBin == -1) continue;
    QString title, text;
    GetTripLogStopText(int(s), title, text);
    // Title and text go into markup, so their special characters are escaped. With names turned
    // off the element is still written, but empty.
    const QString name = names ? title.toHtmlEscaped() : QString();
    const QString description = text.toHtmlEscaped();
    // Keeps the index within the points for the heading; an empty trip log gets heading 0.
    const int at = std::clamp(stop->StoppedAtIndex, 0, std::max(PointCount() - 1, 0));
    const double heading = PointCount() ? HalfTurnDegrees(Points[size_t(at)].Heading) : 0;
    // Stop times are offsets from the start of the trip, so the start time is added to get moments
    // for the time span.
    const QString extras =
        QStringLiteral("\n  <TimeSpan><begin>%1</begin><end>%2</end></TimeSpan>")
            .arg(StopKmlTime(Header.StartTime + stop->StoppedAtTime),
                 StopKmlTime(Header.StartTime + stop->ResumedAtTime)) +
        QStringLiteral("\n  <ExtendedData>\n    <Data name=\"heading\"><value>%1 </value></Data>\n  </ExtendedData>")
            .arg(QString::asprintf("%.1f", heading)) +
        QStringLiteral("\n  <styleUrl>#Color%1Dot</styleUrl>").arg(stop->StopDurationBin);
    // KML wants longitude before latitude.
    const QString coordinates =
        QString::asprintf("%.8f,%.8f,0 ", HalfTurnDegrees(stop->AvgLongitude), stop->AvgLatitude * 180 / M_PI);
    // The four texts are filled in by one arg call, so a percent sign and digit inside a name or
    // description is not taken for a placeholder.
    StopsKMLLines << QStringLiteral(
                         "<Placemark>\n  <name>%1</name>\n  <description>%2</description>%3\n  <Point>\n    "
                         "<coordinates>%4</coordinates>\n  </Point>\n</Placemark>")
                         .arg(name, description, extras, coordinates);
  }
}
