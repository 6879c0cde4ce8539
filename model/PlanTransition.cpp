/*
 * Finds one shift for all offsets of the current plan by trying every step of a cycle and keeping
 * the cheapest. OptimizeTimingPlanTransition drives it: GetTransitionTerms reduces the network to
 * a list of cycle, base and mode, FindBestTransitionShift runs TransitionCost over that list for
 * each shift, and IncAllOffsetsBy applies the winner. The search works on the terms alone, so the
 * document is read once rather than per shift. Collecting terms writes to the LinkFlags of the
 * intersection links, which serve as "already counted" marks.
 */
#include "model/PlanTransition.h"

#include <cmath>
#include <limits>

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetShifts.h"
#include "model/OptimizeUtils.h"

namespace {

bool isOneOf(OffsetReferenceIndex e, std::initializer_list<OffsetReferenceIndex> set) {
  for (OffsetReferenceIndex s : set)
    if (s == e) return true;
  return false;
}

DirectionIndex oppositeOf(DirectionIndex d) {
  switch (d) {
    case DIRight:
      return DILeft;
    case DILeft:
      return DIRight;
    case DIInto:
      return DIOutof;
    default:
      return DIInto;
  }
}

// The approach whose movement the reference point of plan `other` follows.
DirectionIndex referenceApproach(const TIntersectTimingPlanRecord& other) {
  // Starts from DIInto or DIRight and reads the phase sequence there, before any swap. With
  // SplitLag and BeginGreen, for example, DIRight becomes DILeft; with SplitLag and EndGreen it
  // stays DIRight.
  DirectionIndex d = other.IntersectionWide.OffsetForSideStreet ? DIInto : DIRight;
  const OffsetReferenceIndex e = other.IntersectionWide.OffsetReference;
  const SequenceIndex seq = other.ApproachData[d].ApproachWide.LeftPhaseSeq;
  // A split phase that lags (or leads) puts the reference's movement on the
  // opposite approach.
  if ((seq == SplitLag && isOneOf(e, {BeginThrough, BeginGreen, End2ndThrough, End2ndThroughWalk, BeginLeftTurn,
                                      End2ndLeftTurnGreen, End2ndLeftTurnYellow, End2ndThroughYellow})) ||
      (seq == SplitLead && isOneOf(e, {Begin2ndThrough, EndThrough, EndGreen, EndThroughWalk, EndWalk, Begin2ndLeftTurn,
                                       EndLeftTurnGreen, EndLeftTurnYellow, EndThroughYellow, EndYellow})))
    d = oppositeOf(d);
  return d;
}

// Both arguments are offset references, not plan indices. The lagging left turn is used only when
// both plans refer to the second left turn; if just the other plan does, LeftTurn is timed in
// both.
MovementIndex referenceMovement(OffsetReferenceIndex other, OffsetReferenceIndex current) {
  if (other == Begin2ndLeftTurn && current == Begin2ndLeftTurn) return LagLeftTurn;
  if (other == BeginLeftTurn || other == Begin2ndLeftTurn) return LeftTurn;
  return Through;
}

// Begin references, left turn references and any value not listed fall through to the start of
// green.
StartPhaseIndex referenceEvent(OffsetReferenceIndex e) {
  if (isOneOf(e, {EndThrough, End2ndThrough, EndGreen})) return SPYellow;
  if (isOneOf(e, {EndThroughWalk, End2ndThroughWalk, EndWalk})) return SPFlashingDontWalk;
  if (isOneOf(e, {EndThroughYellow, End2ndThroughYellow, EndYellow})) return SPRed;
  return SPGreen;
}

// Remainder of d in a cycle of c seconds, for d taken down by whole cycles
// only (a value below c stays as it is).
double downByCycles(double d, double c) {
  if (d >= c) d = std::fmod(d, c);
  return d;
}

}  // namespace

std::vector<TTransitionTerm> GetTransitionTerms(const TPlanTransitionOptions& options) {
  std::vector<TTransitionTerm> terms;
  DocumentContext& doc = DocumentContext::instance();
  const int current = doc.currentTimingPlanIndex();
  const int other = options.OtherPlan >= 0 && options.OtherPlan < doc.timingPlanCount() ? options.OtherPlan : current;
  const double sign = options.FromOtherPlan ? 1.0 : -1.0;
  // An intersection's own mode is read from the plan being left: the other plan when the change
  // comes from it, else the current one.
  const int modePlan = options.FromOtherPlan ? other : current;
  const double networkCycle = doc.currentTimingPlan().CycleLength;

  MakeIntersectionLinks();
  DiagramList& list = Diagrams();
  // Caps the chain and ring walks below, so that links forming an endless loop still end.
  const int bound = TotalIntersectionCount() + 1;
  // Flags left from earlier use would make the loop below skip intersections, so all are cleared
  // before the first is counted.
  for (int m = 0; m < list.Count(); ++m)
    for (IntersectionLink* x = list.At(m)->FirstIntersect[0]; x; x = x->NextIntersect[0]) x->LinkFlags = 0;

  for (int m = 0; m < list.Count(); ++m) {
    TDiagramRoute* route = list.At(m);
    int walked = 0;
    for (IntersectionLink* x = route->FirstIntersect[0]; x && walked < bound; x = x->NextIntersect[0], ++walked) {
      TIntersectionParameters* params = x->IntersectionParameters.get();
      if (!params || x->LinkFlags != 0) continue;
      const auto& plans = params->TimingPlan;
      if (current >= int(plans.size()) || other >= int(plans.size()) || modePlan >= int(plans.size())) continue;
      const TIntersectTimingPlanRecord& cur = plans[size_t(current)];
      const TIntersectTimingPlanRecord& oth = plans[size_t(other)];
      if (hasMember(cur.IntersectionWide.ExclusionFlags, TransitionOptimizeExcluded)) continue;
      // Referenced to the side street, the instance on the other artery counts.
      if (oth.IntersectionWide.OffsetForSideStreet && LinkedToPerpendicularArtery(route, x)) continue;

      TTransitionTerm term;
      term.Cycle = GetLocalCycleLength(route->ArterialParameters, params->Static, cur, networkCycle);
      if (!options.MinimizeChange) {
        // Offset is a percentage of the local cycle: 25 with a cycle of 80 s gives 20 s.
        term.Base = term.Cycle * cur.IntersectionWide.Offset / 100.0;
      } else {
        const OffsetReferenceIndex e = oth.IntersectionWide.OffsetReference;
        const DirectionIndex d = referenceApproach(oth);
        const MovementIndex mv = referenceMovement(e, cur.IntersectionWide.OffsetReference);
        const int event = referenceEvent(e);
        // Both times use the same event, approach and movement, all chosen from the other plan's
        // reference, so their difference measures how far one point moves.
        const double t1 =
            GetMovementTimeOfDaySec(route, params->Static, cur, current, options.TransitionTime, event, d, mv);
        const double t2 =
            GetMovementTimeOfDaySec(route, params->Static, oth, other, options.TransitionTime, event, d, mv);
        // The added cycle keeps Base from going negative while the times differ by less than a
        // cycle, which matters because downByCycles never raises a value. Coming from the other
        // plan with a cycle of 100, t1 = 10 and t2 = 40 give 70.
        term.Base = term.Cycle + sign * (t1 - t2);
        const int mode = options.Mode == kTransitionModeAtIntersection
                             ? plans[size_t(modePlan)].IntersectionWide.PlanTransitionMode
                             : options.Mode;
        term.Mode = mode >= 0 && mode < kPlanTransitionModeCount ? PlanTransitionModeIndex(mode) : ptDwell;
      }
      terms.push_back(term);

      // Every instance of this real intersection is counted now.
      ++x->LinkFlags;
      int steps = 0;
      for (IntersectionLink* y = x->NextLinkedIntPtr[LTEverything]; y && y != x && steps < bound;
           y = y->NextLinkedIntPtr[LTEverything], ++steps)
        ++y->LinkFlags;
    }
  }
  return terms;
}

// The mode decides how a remainder counts. With a cycle of 100, Base 70 and g 0, ptDwell costs 70,
// ptSubtract |70 - 100| = 30, and ptShortway also 30, since the smallest difference is -30.
double TransitionCost(const std::vector<TTransitionTerm>& terms, double g) {
  double cost = 0;
  for (const TTransitionTerm& t : terms) {
    double d = downByCycles(t.Base + g, t.Cycle);
    if (t.Mode == ptSubtract)
      d = std::fabs(d - t.Cycle);
    else if (t.Mode == ptShortway)
      d = std::fabs(SmallestDifference(t.Cycle, d));
    cost += d;
  }
  return cost;
}

double FindBestTransitionShift(const std::vector<TTransitionTerm>& terms, double maxCycle, double step) {
  // A step of zero would keep g at 0 and the loop below would never end.
  if (terms.empty() || !std::isfinite(maxCycle) || !std::isfinite(step) || !(step > 0) || !(maxCycle > 0)) return 0;
  double best = 0;
  double bestCost = std::numeric_limits<double>::infinity();
  for (long k = 0;; ++k) {
    // Multiplying instead of adding up keeps rounding errors of a step such as 0.05 from
    // accumulating.
    const double g = double(k) * step;
    // The half-step margin keeps rounding from letting in the full cycle: with 100 s and a step of
    // 0.5 the last shift tried is 99.5.
    if (!(g < maxCycle - step / 2)) break;
    const double cost = TransitionCost(terms, g);
    // A NaN cost fails this test, so if every cost is NaN the result stays 0.
    if (cost < bestCost) {
      bestCost = cost;
      best = g;
    }
  }
  return best;
}

double TransitionStep(int offsetDecimalPlaces) { return offsetDecimalPlaces >= 1 ? 0.05 : 0.5; }

double OptimizeTimingPlanTransition(const TPlanTransitionOptions& options, bool OverrideLocks) {
  if (Diagrams().IsEmpty()) return 0;
  DocumentContext& doc = DocumentContext::instance();
  // The mode is stored and the document marked as changed before the search, so both hold even
  // when no shift is applied.
  doc.currentTimingPlan().PlanTransitionMode = PlanTransitionModeIndex(options.Mode);
  doc.DocumentSaved = false;
  const double shift = FindBestTransitionShift(GetTransitionTerms(options), GetMaxCycleLength(), options.Step);
  if (shift > 0 && IncAllOffsetsBy(true, OverrideLocks, shift)) return shift;
  return 0;
}
