/*
 * Supplies the arithmetic for optimising offsets and bands: a score for green bands, a weighted
 * average of offset candidates on the cycle's circle, centres of green, and temporary band
 * settings. Candidates live in one shared list, which the average sorts and alters in place. The
 * temporary settings form a bracket: SetThroughBandAction saves and overwrites the through
 * sources, SetForSideStTurningBandActions may then adjust the section ends, and
 * RestoreThroughBandAction writes the saved values back by node position. The node chain must
 * therefore stay the same between the first and the last step.
 */
#include "model/OptimizeUtils.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "model/BandSetRecords.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"

namespace {

// The sources other than through from which a band can start at a section end; a start in one of
// them marks a band that comes from the side street.
constexpr BandSourceIndex kTurningSources[] = {BSLeftTurn, BSLagLeftTurn, BSRightTurn};

double networkCycle() { return Doc().currentTimingPlan().CycleLength; }

// Turning sources of a band of direction are kept under the opposite
// direction under left-hand drive.
DirectionIndex turningSourceDirection(DirectionIndex direction) {
  // Only turning sources are mirrored. The through source stays under its own direction, so
  // BSThrough is looked up with the direction itself.
  return Doc().LeftHandDrive ? OppositeDirection[direction] : direction;
}

// value - cycle x floor(value / cycle): into [0, cycle) without a loop.
double reducedIntoCycle(double value, double cycle) {
  // A cycle that is zero, negative, NaN or infinite cannot be divided by, so value comes back
  // unchanged.
  if (!(cycle > 0) || !std::isfinite(cycle)) return value;
  // With a cycle of 90, 200 becomes 20 and -10 becomes 80; floor, unlike truncation, lifts
  // negative values into the range.
  double r = value - cycle * std::floor(value / cycle);
  // Rounding can leave a value a hair below 0 or at the cycle.
  if (r >= cycle) r -= cycle;
  if (r < 0) r = 0;
  return r;
}

// Bands of node in direction, in cycles: sum of WidthOfBand / CycleLen.
double bandCycles(const IntersectionLink* node, int direction, TSpeedCategoryIndex category) {
  // Dividing by each band's own cycle makes bands comparable: a width of 30 on a cycle of 120 adds
  // 0.25. Entries without a cycle are left out.
  double sum = 0;
  for (const TSubBandParmRecord& b : node->BandSetParm[BTUserSpecified][category][direction].BandParm)
    if (b.CycleLen > 0) sum += double(b.WidthOfBand) / double(b.CycleLen);
  return sum;
}

// Nodes of the artery in forward order; bounded, so a damaged chain that runs
// in a circle ends.
std::vector<IntersectionLink*> forwardNodes(const TDiagramRoute* route) {
  // SetThroughBandAction indexes its saved settings by this order, and RestoreThroughBandAction
  // walks the same chain to match them.
  std::vector<IntersectionLink*> nodes;
  if (!route) return nodes;
  const size_t limit = size_t(TotalIntersectionCount()) + 1;
  for (IntersectionLink* n = route->FirstIntersect[0]; n && nodes.size() < limit; n = n->NextIntersect[0])
    nodes.push_back(n);
  return nodes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Band quality

double GetBandWidthQuality(TDiagramRoute* route, IntersectionLink* sectionFirst, IntersectionLink* sectionLast,
                           TBandQuality& quality) {
  // Returns before the clearing, so without a route or nodes the figures already in quality stay.
  if (!route || !route->FirstIntersect[0]) return 0;
  quality.Clear();
  // Entry d is where travel in direction d enters the section; an omitted end falls back to that
  // direction's first node on the route.
  IntersectionLink* ends[kArterialDirectionCount] = {sectionFirst ? sectionFirst : route->FirstIntersect[0],
                                                     sectionLast ? sectionLast : route->FirstIntersect[1]};
  const TArterialWideRecord& art = route->ArterialParameters.ArterialWide;
  const TDiagramTimingPlanRecord& dgmPlan = route->CurrentPlanRecord();
  const int walkLimit = TotalIntersectionCount();
  double result = 0;
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    // This slot has no score of its own; the weighted sums over the other categories are stored
    // under it.
    if (c == scPostedSpeedLimit) continue;
    const TSpeedCategoryIndex category = TSpeedCategoryIndex(c);
    double Q[kArterialDirectionCount] = {};
    for (int d = 0; d < kArterialDirectionCount; ++d) {
      double startTrim = 0, endTrim = 0;
      // Comes before the walk, which reads the band sets of this direction and category.
      GetGreenBandSet(route, d, BTUserSpecified, category, startTrim, endTrim);
      double q = art.StartTimeTrimmedScoreFactor * startTrim + art.EndTimeTrimmedScoreFactor * endTrim;
      // From the end where travel in d enters to the far end, counting links.
      IntersectionLink* node = ends[d];
      IntersectionLink* farEnd = ends[1 - d];
      int n = 0;
      for (;;) {
        q += art.PartialBandsScoreFactor * bandCycles(node, d, category);
        // A far end that is never met, such as one lying behind the start, lets the walk run to
        // the end of the chain; walkLimit ends it if the chain is circular.
        if (node == farEnd || !node->NextIntersect[d] || n >= walkLimit) break;
        node = node->NextIntersect[d];
        ++n;
      }
      // The band at the last node reached counts again for each link crossed: 4 links and a band
      // of 0.25 cycles add 1. A section of one node adds nothing here.
      q += n * bandCycles(node, d, category);
      Q[d] = q;
      quality.DirectionalBandQuality[d][c] = q;
    }
    const double w0 = dgmPlan.ModalDirectionalBandWeight[c][0];
    const double w1 = dgmPlan.ModalDirectionalBandWeight[c][1];
    const double W = w0 + w1;
    // Two zero weights give equal shares instead of a division by zero; W is then 0, so the
    // category adds nothing to the result.
    const double p[kArterialDirectionCount] = {W > 0 ? w0 / W : 0.5, W > 0 ? w1 / W : 0.5};
    double T = Q[0] + Q[1];
    // The second penalty is measured from the total already changed by the first. With equal
    // shares, Q of 3 and 1 and a factor of 0.5, T goes from 4 to 4.5 and then, as 2.25 is 1.25
    // away from 1, to 5.125.
    T += art.AsymmetryScoreFactor * std::fabs(p[0] * T - Q[0]);
    T += art.AsymmetryScoreFactor * std::fabs(p[1] * T - Q[1]);
    quality.TotalBandQuality[c] = T;
    result += W * T;
    for (int d = 0; d < kArterialDirectionCount; ++d) quality.DirectionalBandQuality[d][scPostedSpeedLimit] += W * Q[d];
  }
  quality.TotalBandQuality[scPostedSpeedLimit] = result;
  return result;
}

// ---------------------------------------------------------------------------
// Offset candidates

void TOffsetCandidate::Normalize(double localCycle) {
  DeltaOffsetSec = reducedIntoCycle(DeltaOffsetSec, localCycle);
  WeightedAvgDeltaOffsetSec = reducedIntoCycle(WeightedAvgDeltaOffsetSec, localCycle);
}

// One list for the whole program, handed out by reference. GetWeightedAverageDeltaOffset does not
// empty it, so old candidates count again unless the caller removes them.
std::vector<TOffsetCandidate>& OffsetCandidates() {
  static std::vector<TOffsetCandidate> candidates;
  return candidates;
}

// A plain mean fails on a circle: 10 and 90 in a cycle of 100 lie around 0, not 50. Each place to
// cut the circle is tried, and the cut with the smallest total distance to its average wins. The
// weights must not add up to zero, since their sum is a divisor.
double GetWeightedAverageDeltaOffset(double localCycle) {
  std::vector<TOffsetCandidate>& list = OffsetCandidates();
  if (list.empty()) return 0;
  double totalWeight = 0;
  for (TOffsetCandidate& k : list) {
    k.Normalize(localCycle);
    totalWeight += k.Weight;
  }
  // Equal deltas keep their order of entry.
  std::stable_sort(list.begin(), list.end(), [](const TOffsetCandidate& a, const TOffsetCandidate& b) {
    return a.DeltaOffsetSec < b.DeltaOffsetSec;
  });
  // Unfold the circle after each candidate in turn: the candidates already
  // passed keep their added cycle.
  size_t best = 0;
  // Relies on the ascending order: adding a cycle to the smallest deltas first moves the cut from
  // one gap between neighbours to the next.
  for (size_t k = 0; k < list.size(); ++k) {
    list[k].Inc(localCycle);
    double weighted = 0;
    for (const TOffsetCandidate& j : list) weighted += j.WeightedOffsetSec();
    // For 10 and 90 with equal weights, a cycle of 100 and averages and errors starting at 0, the
    // first turn has 110 and 90, average 100, error 20; the second has 110 and 190, average 150,
    // error 80. The first wins and its 100 folds to 0.
    list[k].WeightedAvgDeltaOffsetSec = (list[k].WeightedAvgDeltaOffsetSec + weighted) / totalWeight;
    double error = 0;
    for (const TOffsetCandidate& j : list) error += std::fabs(j.DeltaOffsetSec - list[k].WeightedAvgDeltaOffsetSec);
    list[k].TotErrorWhenUnfolded += error;
    // The strict comparison keeps the earlier candidate when errors are equal.
    if (list[k].TotErrorWhenUnfolded < list[best].TotErrorWhenUnfolded) best = k;
  }
  // Only the winner is folded; the other entries keep their added cycle until the next call
  // normalises them.
  list[best].Normalize(localCycle);
  return list[best].WeightedAvgDeltaOffsetSec;
}

// ---------------------------------------------------------------------------
// Timing helpers

double SmallestDifference(double cycle, double value) {
  // Finds the equivalent of value nearest to zero, in (-cycle/2, cycle/2]; without a usable cycle
  // value is returned as it is.
  if (!(cycle > 0) || !std::isfinite(cycle)) return value;
  if (!std::isfinite(value)) return std::nan("");
  double x = std::fmod(value, cycle);  // exact, in (-cycle, cycle)
  if (x < 0) x += cycle;
  if (x >= cycle) x -= cycle;
  // With a cycle of 100, 70 becomes -30 and -70 becomes 30. Exactly half a cycle stays positive,
  // so -50 gives 50.
  return x <= cycle / 2 ? x : x - cycle;
}

// Compares the weights of both directions added together; on a tie the lower index wins, and if
// all are zero the result is category 0.
TSpeedCategoryIndex GetPrimarySpeedCategory(TDiagramRoute* route) {
  if (!route) return scDesignSpeed;
  const TDiagramTimingPlanRecord& plan = route->CurrentPlanRecord();
  int best = 0;
  double bestSum = 0;
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    const double sum = double(plan.ModalDirectionalBandWeight[c][0]) + plan.ModalDirectionalBandWeight[c][1];
    if (c == 0 || sum > bestSum) {
      best = c;
      bestSum = sum;
    }
  }
  return TSpeedCategoryIndex(best);
}

// Uses the approach's through green, or at a section end whose band comes from the side street,
// the green of the turning movement that starts it. Gives 0 without a plan or for a category or
// direction out of range. The result is not folded and can lie beyond the cycle.
float CenterOfGreenSeconds(const ArterialRecord& artRec, const IntersectionLink* intersect,
                           TSpeedCategoryIndex category, bool atSectionEnd, DirectionIndex direction) {
  const TIntersectTimingPlanRecord* planPtr = CurrentPlanOf(intersect);
  if (!planPtr || category >= kSpeedCategoryCount || direction > DILeft) return 0;
  const TIntersectTimingPlanRecord& plan = *planPtr;
  const TIntersectStaticRecord& st = intersect->IntersectionParameters->Static;
  const double net = networkCycle();
  const double C = GetLocalCycleLength(artRec, st, plan, net);

  if (!(atSectionEnd && IsBandFromSideStreet(plan.BandParameter, category, direction))) {
    const TMovementStaticRecord& t = st.ApproachData[direction].MovementData[Through];
    const double split = plan.ApproachData[direction].MovementData[Through].Split;
    // Effective green in seconds: a 40 percent split of 100 s, less 2 start-up, 4 yellow and 1 all
    // red, plus 2 extension, gives 35.
    const double green = split * C / 100.0 - t.StartUpLostTime - t.YellowTime - t.AllRedTime + t.GreenExtensionTime;
    // The band's start already includes the start-up lost time, so half the effective green leads
    // to its middle.
    return float(BeginThroughBandOffsetSec(artRec, st, plan, net, direction) + green / 2.0);
  }

  // The turning source that starts the band, kept and timed (its band
  // offset) under the mirrored direction under left-hand drive, as the band
  // computation starts it.
  const DirectionIndex sourceDirection = turningSourceDirection(direction);
  const auto& sources = plan.BandParameter[category][sourceDirection];
  // The right turn needs no test: IsBandFromSideStreet has found a starting source, so it must be
  // this one if neither left turn starts.
  BandSourceIndex v = BSRightTurn;
  if (sources[BSLeftTurn].Action == BAStart)
    v = BSLeftTurn;
  else if (sources[BSLagLeftTurn].Action == BAStart)
    v = BSLagLeftTurn;
  MovementIndex m;
  DirectionIndex a;
  // Yields the approach a and movement m behind the source; the split and clearances below have to
  // be theirs, not those of direction.
  GetApproachDirectionAndMovementForBandSource(plan, sourceDirection, v, m, a);
  // Placed by the splits as held, as the band computation places the band.
  double position = 0;
  GetExactMovementOffset(artRec, st, plan, net, 0, a, m, position);
  // The movement's place in the ring, moved so that the reference event falls on Offset: a
  // position of 60, an offset of 20 and a reference at 50 give a start at 30.
  const double o = NormalizeOffsetPercent(position + 100.0 + plan.IntersectionWide.Offset -
                                          GetExactOffsetInRing(artRec, st, plan, net));
  const TMovementStaticRecord& t = st.ApproachData[a].MovementData[m];
  const double split = plan.ApproachData[a].MovementData[m].Split;
  // Trimming one end moves the centre by half as much. With a start of 30 and a split of 20 on 100
  // s the middle is 40; 2 - 4 - 1 + 2 is -1, which moves it to 39.5.
  return float(C * (o + split / 2.0) / 100.0 +
               (double(t.StartUpLostTime) - t.YellowTime - t.AllRedTime + t.GreenExtensionTime) / 2.0);
}

// Gives the values of CenterOfGreenSeconds for each category but computes the through centre,
// which does not depend on the category, once per direction. Entries for scPostedSpeedLimit are
// not written.
void CentresOfGreenSeconds(const ArterialRecord& artRec, const IntersectionLink* intersect,
                           const bool (&atSectionEnd)[kArterialDirectionCount],
                           double (&centres)[kSpeedCategoryCount][kArterialDirectionCount]) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(intersect);
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    const DirectionIndex direction = DirectionIndex(d);
    std::optional<float> through;
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      if (c == scPostedSpeedLimit) continue;
      const TSpeedCategoryIndex category = TSpeedCategoryIndex(c);
      // Not shared between categories, since each may start from a different turning source.
      if (plan && atSectionEnd[d] && IsBandFromSideStreet(plan->BandParameter, category, direction)) {
        centres[c][d] = CenterOfGreenSeconds(artRec, intersect, category, true, direction);
        continue;
      }
      if (!through) through = CenterOfGreenSeconds(artRec, intersect, category, atSectionEnd[d], direction);
      centres[c][d] = *through;
    }
  }
}

bool IsBandFromSideStreet(const TBandParameterArray& bands, TSpeedCategoryIndex category, DirectionIndex direction) {
  if (category >= kSpeedCategoryCount || direction > DILeft) return false;
  // A through source with another action still carries the band itself, so a turning start beside
  // it does not count.
  if (bands[category][direction][BSThrough].Action != BAStop) return false;
  const auto& sources = bands[category][turningSourceDirection(direction)];
  return std::any_of(std::begin(kTurningSources), std::end(kTurningSources),
                     [&](BandSourceIndex s) { return sources[s].Action == BAStart; });
}

// ---------------------------------------------------------------------------
// Temporary band settings

void SetThroughBandAction(TDiagramRoute* route, TSaveThroughBandParams& saved) {
  const std::vector<IntersectionLink*> nodes = forwardNodes(route);
  // Nodes without a plan get an entry too, which keeps the positions in step with the restore.
  saved.assign(nodes.size(), TThroughBandParams{});
  if (nodes.empty()) return;
  const float net = float(networkCycle());
  // A signal on a cycle of its own neither starts nor trims a band of the
  // others' cycle (its green falls elsewhere in every cycle): each direction's
  // band starts at its first coordinated signal, and passes the free-running
  // ones after it unchanged.
  auto freeRunning = [](const TIntersectTimingPlanRecord& p) {
    const int adjusted = p.IntersectionWide.AdjustedCycle;
    return adjusted == UncoordinatedSpecifiedCL || adjusted == UncoordinatedImpliedCL;
  };
  // Direction 0 starts at the first of these, direction 1 at the last. With A free, B and C
  // coordinated and D free, they start at B and C. Both stay -1 if no signal is coordinated.
  long firstCoordinated = -1, lastCoordinated = -1;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (const TIntersectTimingPlanRecord* p = CurrentPlanOf(nodes[i]); p && !freeRunning(*p)) {
      if (firstCoordinated < 0) firstCoordinated = long(i);
      lastCoordinated = long(i);
    }
  for (size_t i = 0; i < nodes.size(); ++i) {
    IntersectionLink* node = nodes[i];
    TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
    if (!plan) continue;
    const long at = long(i);
    const long start[kArterialDirectionCount] = {firstCoordinated, lastCoordinated};
    // In that example A stops direction 0 but continues direction 1, and D does the reverse. With
    // no coordinated signal both directions stop everywhere.
    const bool beforeStart[kArterialDirectionCount] = {firstCoordinated < 0 || at < firstCoordinated,
                                                       lastCoordinated < 0 || at > lastCoordinated};
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      for (int d = 0; d < kArterialDirectionCount; ++d) {
        BandSourceRecord& e = plan->BandParameter[c][d][BSThrough];
        TSaveBandParams& s = saved[i].Params[c][d];
        // Saved before being overwritten below; a second call without a restore between would save
        // the temporary values and lose the real ones.
        s.BandWidth = e.BandWidth;
        s.Action = e.Action;
        s.LockedWidth = e.LockedWidth;
        if (c == scPostedSpeedLimit)
          e.Action = BAStop;
        else if (freeRunning(*plan))
          e.Action = beforeStart[d] ? BAStop : BAContinue;
        else
          e.Action = at == start[d] ? BAStart : BATaper;
        e.LockedWidth = 0;
      }
    // Follows the loop because one call covers all categories of a direction and needs their new
    // actions in place.
    for (DirectionIndex d : {DIRight, DILeft})
      ResetNewBandWidth(route->ArterialParameters, node->IntersectionParameters->Static, *plan, kAllSpeedCategories, d,
                        net);
  }
}

// Runs between SetThroughBandAction and the restore. Where the through band originally stopped at
// a section end and a turning source starts, it sets the stop again, so that IsBandFromSideStreet
// still holds there.
void SetForSideStTurningBandActions(TDiagramRoute* route, IntersectionLink* sectionFirst, IntersectionLink* sectionLast,
                                    const TSaveThroughBandParams& saved) {
  if (!route) return;
  IntersectionLink* ends[kArterialDirectionCount] = {sectionFirst ? sectionFirst : route->FirstIntersect[0],
                                                     sectionLast ? sectionLast : route->FirstIntersect[1]};
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    IntersectionLink* node = ends[d];
    // Lowered by one to index saved, which counts from 0; a result outside saved skips this
    // direction.
    const int index = IntersectNumber(route, node) - 1;
    TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
    if (index < 0 || size_t(index) >= saved.size() || !plan) continue;
    const DirectionIndex direction = DirectionIndex(d);
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      const auto& sources = plan->BandParameter[c][turningSourceDirection(direction)];
      const bool turningStarts = std::any_of(std::begin(kTurningSources), std::end(kTurningSources),
                                             [&](BandSourceIndex s) { return sources[s].Action == BAStart; });
      // The saved action decides, as the one in the plan has been overwritten.
      if (turningStarts && saved[size_t(index)].Params[c][d].Action == BAStop)
        plan->BandParameter[c][d][BSThrough].Action = BAStop;
    }
  }
}

// Nodes are matched by position. Emptying saved at the end makes a repeated call do nothing.
void RestoreThroughBandAction(TDiagramRoute* route, TSaveThroughBandParams& saved) {
  // A direct walk (no allocation): this also runs while an error unwinds.
  size_t i = 0;
  for (IntersectionLink* n = route ? route->FirstIntersect[0] : nullptr; n && i < saved.size();
       n = n->NextIntersect[0], ++i) {
    TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
    if (!plan) continue;
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      for (int d = 0; d < kArterialDirectionCount; ++d) {
        BandSourceRecord& e = plan->BandParameter[c][d][BSThrough];
        const TSaveBandParams& s = saved[i].Params[c][d];
        e.Action = s.Action;
        e.LockedWidth = s.LockedWidth;
        // The width of an unlocked source is left as it now stands; a locked one was subject to
        // the reset and must return to its saved value.
        if (s.LockedWidth) e.BandWidth = s.BandWidth;
      }
  }
  saved.clear();
}

// Binds the settings to a scope: the destructor restores them however the scope is left, so route
// must outlive this object.
TTemporaryThroughBandActions::TTemporaryThroughBandActions(TDiagramRoute* route) : route_(route) {
  SetThroughBandAction(route_, saved_);
}

TTemporaryThroughBandActions::~TTemporaryThroughBandActions() { RestoreThroughBandAction(route_, saved_); }
