/*
 * Converts between a signal plan's offset, given for a chosen reference event, and the points in
 * the cycle where streets and movements start, in percent of the local cycle unless stated
 * otherwise. BeginGreenOffset is the centre: it handles split phasing, an offset set for the cross
 * street and rings that idle first, and otherwise picks one of four tables by how the two opposing
 * left turns are sequenced. The other offset functions correct its result by left turn or
 * pedestrian splits. The ring functions instead walk the step lists from BuildRingSequences and
 * add up splits, and offsetInRing joins both views to place the reference event in its ring.
 * Nothing is stored between calls, but units, decimals and one cycle length come from the
 * application's preferences and current document.
 */
#include "model/OffsetReferences.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/DocumentContext.h"
#include "model/MovementNames.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

namespace {

// Separates references that mark a start from those that mark an end: the phase labels compare a
// step's start for these and its end less the clearance for the others.
bool isBeginRef(int r) {
  return r == BeginThrough || r == Begin2ndThrough || r == BeginGreen || r == BeginLeftTurn || r == Begin2ndLeftTurn;
}
// This and the next two tests are ranges, so they depend on the order of the reference constants;
// one inserted between the bounds would silently take on that group's clearance.
bool isWalkRef(int r) { return r >= EndThroughWalk && r <= EndWalk; }
bool isRedRef(int r) { return r >= EndThroughYellow && r <= EndYellow; }
bool isLeftTurnEndRef(int r) { return r >= EndLeftTurnGreen && r <= End2ndLeftTurnYellow; }
bool isLeftTurnRedRef(int r) { return r == EndLeftTurnYellow || r == End2ndLeftTurnYellow; }

// Everything the reference tables read of one approach b and its opposite o.
struct Approaches {
  DirectionIndex b, o, P;
  // The records are held by reference, so an instance must not outlive the plan it was built from.
  // The functions here make one on the stack for a single calculation.
  const ArterialRecord& art;
  const TIntersectStaticRecord& st;
  const TIntersectTimingPlanRecord& plan;
  double C, k;

  Approaches(const ArterialRecord& a, const TIntersectStaticRecord& s, const TIntersectTimingPlanRecord& p,
             double networkCycle, DirectionIndex d)
      : b(d), o(OppositeDirection[d]), P(AxisPrimary[d]), art(a), st(s), plan(p) {
    // The local cycle is in seconds and k is percent per second, which brings clearance times to
    // the scale of the splits. With an 80 s cycle k is 1.25, so 4 s of yellow is 5 percent.
    C = GetLocalCycleLength(a, s, p, networkCycle);
    k = 100.0 / C;
  }

  SequenceIndex seq(DirectionIndex x) const { return plan.ApproachData[x].ApproachWide.LeftPhaseSeq; }
  double split(DirectionIndex x, MovementIndex m) const { return plan.ApproachData[x].MovementData[m].Split; }
  const TMovementStaticRecord& times(DirectionIndex x, MovementIndex m) const {
    return st.ApproachData[x].MovementData[m];
  }
  // leads, lags and their variants all require a served left turn, so a sequence setting left over
  // on an approach without one does not steer the choice of table.
  bool served(DirectionIndex x) const {
    return GetMovementDesignation(art, st, plan, x, LeftTurn) != kMovementNotServed;
  }
  bool leads(DirectionIndex x) const { return served(x) && SequenceLeads(seq(x)); }
  bool lags(DirectionIndex x) const { return served(x) && SequenceLags(seq(x)); }
  bool lagsSingle(DirectionIndex x) const { return served(x) && (seq(x) == Lag || seq(x) == SplitLag); }
  bool leadPlusLag(DirectionIndex x) const { return served(x) && seq(x) == LeadPlusLag; }
  bool leadsSingle(DirectionIndex x) const { return served(x) && (seq(x) == Lead || seq(x) == SplitLead); }
  // A Lead+Lag turn keeps its second part in a movement slot of its own, while other sequences use
  // the plain LeftTurn slot. Whether the turn lags at all is not checked here.
  MovementIndex laggingMovement(DirectionIndex x) const { return seq(x) == LeadPlusLag ? LagLeftTurn : LeftTurn; }
  double T() const { return split(b, Through); }
  double L(DirectionIndex x) const { return split(x, LeftTurn); }
  double G(DirectionIndex x) const { return split(x, LagLeftTurn); }
  double Pp() const { return split(P, Pedestrian); }
};

// The through clearance of x for a reference kind, seconds. The red of a
// through starts when its all red begins, so red references count the all
// red alone.
double throughClearanceFor(const TMovementStaticRecord& t, int R) {
  // With 10 s flashing don't walk, 4 s yellow and 2 s all red, a walk reference gives 16 s, a red
  // reference 2 s, and the others 6 s plus the flasher lag.
  if (isWalkRef(R)) return double(t.FlashingDontWalkTime) + t.YellowTime + t.AllRedTime;
  if (isRedRef(R)) return t.AllRedTime;
  return double(t.YellowTime) + t.AllRedTime + t.AdvanceWarningFlasherLagTime;
}

// Gives the smaller or larger of the two leading left turn splits, less the turn's own clearance
// when the reference is a left turn end. It is 0 when b has no served left turn, whatever o has.
// The reference is read from the plan, not passed in.
double leadingLeft(const Approaches& a, bool large) {
  if (!a.served(a.b)) return 0;
  const int R = a.plan.IntersectionWide.OffsetReference;
  double Wo, Wb;
  // With splits of 15 and 10 the small result is 10 and the large 15. When the large one is wanted
  // and the turns do not both lead, only a leading turn may count, so the other side is set to
  // -FLT_MAX and cannot win the maximum.
  if (!large || (SequenceLeads(a.seq(a.b)) && SequenceLeads(a.seq(a.o)))) {
    Wo = a.L(a.o);
    Wb = a.L(a.b);
  } else {
    Wo = -FLT_MAX;
    Wb = SequenceLeads(a.seq(a.b)) ? a.L(a.b) : SequenceLeads(a.seq(a.o)) ? a.L(a.o) : 0;
  }
  if (isLeftTurnEndRef(R)) {
    // A green end lies yellow plus all red before the end of the split, a yellow end only the all
    // red. With k 1.25, 3 s yellow and 1 s all red, that takes off 5 or 1.25 percent.
    const double r = isLeftTurnRedRef(R) ? 0 : 1;
    const auto& to = a.times(a.o, LeftTurn);
    const auto& tb = a.times(a.b, LeftTurn);
    if (Wo != -FLT_MAX) Wo -= a.k * (double(to.AllRedTime) + r * to.YellowTime);
    Wb -= a.k * (double(tb.AllRedTime) + r * tb.YellowTime);
  }
  return large ? std::max(Wo, Wb) : std::min(Wo, Wb);
}

// Gives how far before the end of the street's time the reference event lies, measured over a
// lagging left turn: the smaller distance belongs to the last event, the larger to the first.
double laggingLeft(const Approaches& a, bool large, bool addClearance) {
  if (!a.served(a.b)) return 0;
  const int R = a.plan.IntersectionWide.OffsetReference;
  double value[2];
  const DirectionIndex pair[2] = {a.b, a.o};
  for (int i = 0; i < 2; ++i) {
    const DirectionIndex x = pair[i];
    const MovementIndex m = a.laggingMovement(x);
    double v = a.split(x, m);
    if (large && a.seq(x) == None) v = 0;
    if (isLeftTurnEndRef(R)) {
      // The red of a left turn starts with its all red, on either approach.
      const auto& t = a.times(x, m);
      const double yellowFactor = isLeftTurnRedRef(R) ? 0 : 1;
      // For a left turn end the distance is only the turn's clearance, so it replaces the split
      // rather than reducing it.
      v = a.k * (yellowFactor * t.YellowTime + t.AllRedTime);
    }
    // The through that runs just before x's lagging left turn in the same ring is the opposite
    // approach's, hence the swapped index. A 15 percent turn after a through with 6 s of clearance
    // at k 1.25 gives 22.5.
    if (addClearance) v += a.k * throughClearanceFor(a.times(pair[1 - i], Through), R);
    value[i] = v;
  }
  return large ? std::max(value[0], value[1]) : std::min(value[0], value[1]);
}

double roundedSplit(double split, double C, bool secondsUnit, int decimals) {
  if (secondsUnit) return RoundToDecimals(split * C / 100.0, decimals) * 100.0 / C;
  return RoundToDecimals(split, decimals);
}

}  // namespace

// ---------------------------------------------------------------------------

void BuildRingSequences(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, RingSequences& Rings) {
  // The second ring gets the opposites of the first ring's two directions. Callers search both
  // rings for a direction, since which ring holds it depends on GetRing1Approaches.
  DirectionIndex first = DIRight, second = DIInto;
  GetRing1Approaches(Static, Plan, first, second);
  GetRingSequenceOfMovements(Arterial, Static, Plan, directionSet(first, second), Rings.Ring[0], Rings.BarrierIndex[0]);
  GetRingSequenceOfMovements(Arterial, Static, Plan, directionSet(OppositeDirection[first], OppositeDirection[second]),
                             Rings.Ring[1], Rings.BarrierIndex[1]);
}

// The intersection's own unit applies only while its override bit is set; otherwise the preference
// does. Any value other than seconds is taken as percent.
CycFracUnitIndex GetLocalOffsetUnit(const TIntersectStaticRecord& Static) {
  const auto& wide = Static.IntersectionWide;
  const int unit = (wide.IntersectionOverrides & kOverrideOffsetUnit) ? int(wide.OverridingOffsetUnit)
                                                                      : int(Preferences().UnitsOfMeasure.OffsetUnit);
  return unit == seconds ? seconds : percent;
}

// Wraps into 0 up to but not including 100: -12.5 becomes 87.5 and 250 becomes 50. A value that is
// not finite, as a division by a zero cycle can produce, becomes 0.
double NormalizeOffsetPercent(double value) {
  if (!std::isfinite(value)) return 0;
  double r = value - 100.0 * std::floor(value / 100.0);
  // For a tiny negative value the subtraction can round to exactly 100, which would break the
  // upper bound.
  if (r >= 100.0 || r < 0) r = 0;
  return r;
}

// The result is in seconds, so callers scale it by 100 / cycle. It is the same for a direction and
// its opposite, because both throughs are compared.
double GetThroughClearance(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                           DirectionIndex Direction, bool Maximum) {
  const int R = Plan.IntersectionWide.OffsetReference;
  const double cb = throughClearanceFor(Static.ApproachData[Direction].MovementData[Through], R);
  const double co = throughClearanceFor(Static.ApproachData[OppositeDirection[Direction]].MovementData[Through], R);
  return Maximum ? std::max(cb, co) : std::min(cb, co);
}

double SmallLeadingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction) {
  return leadingLeft(Approaches(Arterial, Static, Plan, NetworkCycle, Direction), false);
}

double LargeLeadingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction) {
  return leadingLeft(Approaches(Arterial, Static, Plan, NetworkCycle, Direction), true);
}

double SmallLaggingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                        bool AddClearance) {
  return laggingLeft(Approaches(Arterial, Static, Plan, NetworkCycle, Direction), false, AddClearance);
}

double LargeLaggingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                        bool AddClearance) {
  return laggingLeft(Approaches(Arterial, Static, Plan, NetworkCycle, Direction), true, AddClearance);
}

// ---------------------------------------------------------------------------

namespace {

// The four tables turn the event's offset Op into a start for b, not yet wrapped. When both left
// turns lead, the start is that of the street, where o's leading left turn opens b's ring; in the
// last two tables it is the start of b's through. Callers must know which one they hold.
double tableBothLeadPlusLag(const Approaches& a, int R, double Op, double Cmax, bool add) {
  const double T = a.T(), Lo = a.L(a.o), Go = a.G(a.o);
  switch (R) {
    case 0:
    case 12:
    case 14:
      // The first through starts once the shorter leading left turn is over. With Op 20 and turns
      // of 15 and 10 the street starts at 10.
      return Op - leadingLeft(a, false);
    case 1:
      return Op - leadingLeft(a, true);
    case 2:
    case 9:
      return Op;
    case 3:
    case 6:
    case 15:
      // T + Lo + Go is the street's whole time in b's ring: o's leading turn, b's through, o's
      // lagging turn. The event plus its distance to the street's end, less this sum, is the
      // street's start.
      return Op + laggingLeft(a, false, add) - T - Lo - Go;
    case 4:
    case 7:
    case 16:
      return Op + laggingLeft(a, true, add) - T - Lo - Go;
    // Left-turn events: no through clearance belongs to them.
    case 11:
    case 13:
      return Op + laggingLeft(a, false, false) - T - Lo - Go;
    case 10:
      return Op + laggingLeft(a, true, false) - T - Lo - Go;
    default:
      // This event belongs to the end of the street itself, so no lagging turn is added. With Op
      // 50, Cmax 7.5 and splits of 30, 10 and 12 the start is 5.5, and the street ends at 57.5.
      return Op + Cmax - T - Lo - Go;  // 5, 8, 17
  }
}

double tableBothLead(const Approaches& a, int R, double Op, double Cmax, double Cmin) {
  const double T = a.T(), Lo = a.L(a.o);
  // Two Lead+Lag turns have a table of their own, so at most one of these two terms is nonzero
  // here.
  const double GoIfLpl = a.leadPlusLag(a.o) ? a.G(a.o) : 0;
  const double GbIfLpl = a.leadPlusLag(a.b) ? a.G(a.b) : 0;
  switch (R) {
    case 0:
    case 12:
    case 14:
      return Op - leadingLeft(a, false);
    case 1:
      return Op - leadingLeft(a, true);
    case 11:
    case 13: {
      // The last left turn to end is the lagging part of a Lead+Lag one.
      const double f = R == EndLeftTurnGreen ? 1 : 0;
      auto Q = [&](DirectionIndex x) {
        const auto& t = a.times(x, LagLeftTurn);
        return a.k * (f * t.YellowTime + t.AllRedTime);
      };
      if (a.leadPlusLag(a.o)) return Op + Q(a.o) - T - Lo - a.G(a.o);
      // b's lagging part runs in the other ring but ends at the barrier together with b's through,
      // so b's ring length of T + Lo is what leads back to the start.
      if (a.leadPlusLag(a.b)) return Op + Q(a.b) - T - Lo;
      return Op - leadingLeft(a, true);
    }
    case 2:
    case 9:
      return Op;
    case 3:
    case 6:
    case 15:
      return Op + Cmin - T - Lo - GoIfLpl;
    case 5:
    case 8:
    case 17:
      return Op + Cmax - T - Lo - GoIfLpl;
    case 4:
    case 7:
    case 16:
      // When b has the lagging part, o's through is the first to end, that part before the
      // barrier. With Op 60, Cmax 7.5, T 30, Lo 10 and a lagging part of 12, the street runs from
      // 39.5 to 79.5 and o's through ends at 67.5, which is 7.5 after the event.
      return Op + Cmax - T - Lo + GbIfLpl;
    default:  // 10: the second left turn is the lagging part of a Lead+Lag one
      // o's lagging part starts after Lo and T in b's ring, while b's starts after b's leading
      // turn and o's through in the other ring. With two plain leads both turns start with the
      // street.
      if (a.leadPlusLag(a.o)) return Op - T - Lo;
      if (a.leadPlusLag(a.b)) return Op - a.L(a.b) - a.split(a.o, Through);
      return Op;
  }
}

double tableBothLag(const Approaches& a, int R, double Op, double Cmax, double Cmin, bool add) {
  const double T = a.T();
  // Only the part of o's left turn that follows b's through counts, because this table returns the
  // through's start and not the street's.
  const double X = a.leadPlusLag(a.o) ? a.G(a.o) : a.L(a.o);
  switch (R) {
    case 0:
    case 2:
      // If o also has a leading part, o's through opens the other ring and is the first to begin,
      // while b's through waits for that leading part.
      return a.leadPlusLag(a.o) ? Op + a.L(a.o) : Op;
    case 1:
      return a.leadPlusLag(a.b) ? Op - a.L(a.b) : Op;
    // The last and first through ends lie a lagging left turn before the
    // ring's end, for yellow, walk clearance and red alike.
    case 3:
    case 6:
    case 15:
      return Op + laggingLeft(a, false, add) - T - X;
    case 10:
    case 11:
    case 13:
      return Op + laggingLeft(a, false, false) - T - X;
    case 4:
    case 7:
    case 16:
      return Op + laggingLeft(a, true, add) - T - X;
    case 9:
    case 12:
    case 14:
      // The longer lagging turn is the first to begin. With Op 70, T 30, Lo 10 and Lb 15 the
      // through starts at 45, the street ends at 85, and b's turn begins at 70.
      return Op + laggingLeft(a, true, false) - T - X;
    default:
      return Op + Cmax - T - X;  // 5, 8, 17
  }
}

double tableGeneral(const Approaches& a, int R, double Op, double Cmax, double Cmin) {
  const DirectionIndex b = a.b, o = a.o;
  const double T = a.T(), Lo = a.L(o), Lb = a.L(b);
  const bool anyMissing = !a.served(b) || !a.served(o) || a.seq(b) == None || a.seq(o) == None;
  // Without two left turn phases there is no second turn, so such a reference falls back to the
  // constant just below it. This relies on the order of the constants and must happen before the
  // switch.
  if (anyMissing && (R == Begin2ndLeftTurn || R == End2ndLeftTurnGreen || R == End2ndLeftTurnYellow)) --R;
  const double f = (R == EndLeftTurnGreen || R == End2ndLeftTurnGreen) ? 1 : 0;
  auto Q = [&](DirectionIndex x, MovementIndex m) {
    const auto& t = a.times(x, m);
    return a.k * (f * t.YellowTime + t.AllRedTime);
  };
  // oTerm follows b's through in b's ring; bTerm follows o's through in the other ring. They are
  // zero for a turn that does not lag.
  const double oTerm = a.lagsSingle(o) ? Lo : a.leadPlusLag(o) ? a.G(o) : 0;
  const double bTerm = a.lagsSingle(b) ? Lb : a.leadPlusLag(b) ? a.G(b) : 0;
  switch (R) {
    case 0:
    case 2:
      return a.leads(o) ? Op + Lo : Op;
    case 1:
      return a.leads(b) ? Op - Lb : Op;
    case 3:
    case 6:
    case 15:
      // The last through ends at the barrier, so b's through starts T and o's lagging turn before
      // it. With Op 60, Cmin 5, T 30 and a turn of 10 the start is 25, and the barrier is at 65.
      return Op + Cmin - T - oTerm;
    case 5:
    case 8:
    case 17:
      return Op + Cmax - T - oTerm;
    case 4:
    case 7:
    case 16:
      // If b's turn lags, o's through ends first and b's runs on to the barrier, later by bTerm.
      // If o's turn lags, b's own through is the first to end and bTerm is zero.
      return Op + Cmax - T + bTerm;
    case 9:
      // b's own leading left turn comes before o's lagging one.
      if (a.leads(o)) return Op + Lo;
      if (a.leads(b)) return Op;
      // b's lagging turn and b's through end together at the barrier, so their starts differ by
      // the difference of their splits.
      if (a.lagsSingle(b)) return Op - T + Lb;
      if (a.lagsSingle(o)) return Op - T;
      return Op;
    case 10:
      // Here the later turn is wanted, so lagging turns are tested before any leading one; the
      // case above tests them the other way round. Reordering the tests would pick the wrong turn.
      if (a.lags(o)) return Op - T;
      if (a.lagsSingle(b)) return Op - T + Lb;
      if (a.leadPlusLag(b)) return Op - T + a.G(b);
      return Op;
    case 11:
    case 13:
      // Q is the distance from the event to the end of the turn's split. The tests run from the
      // latest ending turn to the earliest, and the default case below runs from the earliest.
      if (a.lags(o)) return Op + Q(o, a.laggingMovement(o)) - a.split(o, a.laggingMovement(o)) - T;
      if (a.lagsSingle(b)) return Op + Q(b, LeftTurn) - T;
      if (a.leadPlusLag(b)) return Op + Q(b, LagLeftTurn) - T;
      if (a.leadsSingle(o)) return Op + Q(o, LeftTurn);
      if (a.leadsSingle(b)) return Op - Lb + Q(b, LeftTurn);
      return Op;
    default:  // 12, 14
      if (a.leads(o)) return Op + Q(o, LeftTurn);
      if (a.leads(b)) return Op - Lb + Q(b, LeftTurn);
      if (a.lagsSingle(b)) return Op + Q(b, LeftTurn) - T;
      if (a.lagsSingle(o)) return Op + Q(o, LeftTurn) - T - Lo;
      return Op;
  }
}

// The idle time a direction's sequence runs before its movements (percent).
double leadingUnusedRed(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction) {
  SequenceOfMovements sequence;
  GetSequenceOfMovements(Arterial, Static, Plan, Direction, sequence);
  // Only an idle step at the very front counts, whereas GetUnusedRedTime adds up idle steps
  // wherever they stand.
  return !sequence.empty() && sequence.front().SpecialCase == SCUnusedRed ? double(sequence.front().StageSplit) : 0.0;
}

// Where a direction's through begins in its ring (percent, the splits as
// held, not as the display rounds them); false when no ring runs it.
bool throughPosition(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                     const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, double& Position) {
  RingSequences rings;
  BuildRingSequences(Arterial, Static, Plan, rings);
  for (const auto& ring : rings.Ring) {
    double at = 0;
    for (const auto& step : ring) {
      if (step.Direction == Direction && step.Movement == Through && step.SpecialCase != SCUnusedRed) {
        Position = at;
        return true;
      }
      // Idle steps are never matched but still take up time, so they move the position on.
      at += step.StageSplit;
    }
  }
  return false;
}

// Result of BeginGreenOffset's split-phasing path, before normalising; false
// when b's through is in neither ring.
bool nonConsecutiveThroughStart(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex b,
                                double& result) {
  if (!IsNonConsecutiveSequence(Plan)) return false;
  double pos = 0;
  if (!GetMovementOffset(Arterial, Static, Plan, NetworkCycle, 0, b, Through, pos)) return false;
  // The distance in the ring from the reference event to the through is added to the offset: a
  // through at 40, an event at 25 and an offset of 10 give 25. Both positions use rounded splits,
  // so they are on the same basis.
  result =
      pos - GetOffsetInRingForNonSequentialPhase(Arterial, Static, Plan, NetworkCycle) + Plan.IntersectionWide.Offset;
  return true;
}

}  // namespace

// The result is wrapped into 0 to 100. With both left turns leading, the tables make it the start
// of the street, otherwise that of b's through; BeginThroughOffset settles the difference. Without
// AddClearance, an end of green is taken as the end of the phase.
double BeginGreenOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                        bool AddClearance) {
  const DirectionIndex b = Direction;
  double result = 0;
  if (nonConsecutiveThroughStart(Arterial, Static, Plan, NetworkCycle, b, result))
    return NormalizeOffsetPercent(result);

  const auto& wide = Plan.IntersectionWide;
  if ((b == DIRight || b == DILeft) && wide.OffsetForSideStreet) {
    // The artery's phase ends where the cross street's begins, or the time
    // neither street runs before it when the plan places that time there.
    TIntersectTimingPlanRecord copy = Plan;
    double crossStart = NormalizeOffsetPercent(BeginGreenOffset(Arterial, Static, Plan, NetworkCycle, DIInto, AddClearance) -
                                               UnusedTimeBeforeCrossStreet(Arterial, Static, Plan));
    const Approaches cross(Arterial, Static, Plan, NetworkCycle, DIInto);
    const SequenceIndex intoSeq = cross.seq(DIInto);
    // When only DIOutof leads, the value for DIInto is its through's start, so DIOutof's leading
    // turn is taken off to reach the start of the street. When DIInto leads as well, it is the
    // street's start already.
    if (cross.leads(DIOutof) && intoSeq != Lead && intoSeq != LeadPlusLag && intoSeq != SplitLead)
      crossStart = NormalizeOffsetPercent(crossStart - cross.L(DIOutof));
    copy.IntersectionWide.Offset = float(crossStart);
    copy.IntersectionWide.OffsetReference = EndGreen;
    // Clearing this flag stops the call below from entering this branch again. The cross street's
    // start must be worked out first, from the unchanged plan.
    copy.IntersectionWide.OffsetForSideStreet = 0;
    // The copied offset is the very end of the artery's phase, not its end of green, so no
    // clearance may be added.
    result = BeginGreenOffset(Arterial, Static, copy, NetworkCycle, b, false);
    if (Plan.ApproachData[DIInto].ApproachWide.PedPhaseSeq == Lead)
      result -= Plan.ApproachData[DIInto].MovementData[Pedestrian].Split;
    return NormalizeOffsetPercent(result);
  }

  const Approaches a(Arterial, Static, Plan, NetworkCycle, b);
  const int R = wide.OffsetReference < kOffsetReferenceCount ? int(wide.OffsetReference) : int(BeginThrough);
  double Op = wide.Offset;
  // A street whose ring idles first (its movements run up to the barrier
  // beside a movement running phases in sequence) starts its throughs apart
  // by that time: the first or second through to begin is read from the
  // rings themselves. For any other reference the tables hold for the
  // direction whose ring runs from the barrier (the idle one's sequence ends
  // at the barrier with it), and the idle direction's through stands where
  // the rings put it against that one's. Read from the tables alone it came
  // out early by its idle time, so that its band, the ring start reckoned
  // from it and the phase times written from that ring fell apart.
  const double idleB = leadingUnusedRed(Arterial, Static, Plan, b);
  const double idleO = leadingUnusedRed(Arterial, Static, Plan, a.o);
  if (idleB > 0 || idleO > 0) {
    double pb = 0, po = 0;
    if (throughPosition(Arterial, Static, Plan, b, pb) && throughPosition(Arterial, Static, Plan, a.o, po)) {
      if (R == BeginThrough || R == Begin2ndThrough) {
        // The event is the earlier or the later through start. With Op 10, pb 20 and po 5,
        // BeginThrough puts b's through at 25.
        const double event = R == BeginThrough ? std::min(pb, po) : std::max(pb, po);
        return NormalizeOffsetPercent(Op + pb - event);
      }
      // The strict comparison ends the recursion: in the call for the opposite direction it is
      // false, so that one goes on to the tables. Equal idle times use the tables for both
      // directions.
      if (idleB > idleO) {
        const bool bothLead = a.leads(b) && a.leads(a.o);
        // With both turns leading, the opposite's result is a street start, so b's leading turn is
        // added to reach its through. The return below then takes off the opposite's leading turn
        // to give b's result the same meaning.
        const double throughO =
            BeginGreenOffset(Arterial, Static, Plan, NetworkCycle, a.o, AddClearance) + (bothLead ? a.L(b) : 0.0);
        return NormalizeOffsetPercent(throughO + pb - po - (bothLead ? a.L(a.o) : 0.0));
      }
    }
  }
  // The tables add up movement splits only, so for these end references the ring's idle time has
  // to be taken off separately.
  if ((R >= EndThrough && R <= EndWalk) || (R >= EndLeftTurnGreen && R <= EndYellow))
    Op -= GetUnusedRedTime(Arterial, Static, Plan, b);
  const double Cmax = AddClearance ? a.k * GetThroughClearance(Static, Plan, b, true) : 0;
  const double Cmin = AddClearance ? a.k * GetThroughClearance(Static, Plan, b, false) : 0;

  // The order matters: a Lead+Lag turn is also provided for in the both-lead and both-lag tables,
  // which allow for one such turn at most, so the pair must be caught first.
  if (a.leadPlusLag(b) && a.leadPlusLag(a.o))
    result = tableBothLeadPlusLag(a, R, Op, Cmax, AddClearance);
  else if (a.leads(b) && a.leads(a.o))
    result = tableBothLead(a, R, Op, Cmax, Cmin);
  else if (a.lags(b) && a.lags(a.o))
    result = tableBothLag(a, R, Op, Cmax, Cmin, AddClearance);
  else
    result = tableGeneral(a, R, Op, Cmax, Cmin);

  const SequenceIndex ped = Plan.ApproachData[a.P].ApproachWide.PedPhaseSeq;
  // A leading pedestrian phase opens the street's green, so the vehicle movements start after it:
  // a BeginGreen event at 10 and a pedestrian split of 15 give 25. A lagging one closes the green
  // and moves the start back.
  if (ped == Lead && R == BeginGreen) result += a.Pp();
  if (ped == Lag && (R == EndGreen || R == EndWalk)) result -= a.Pp();
  return NormalizeOffsetPercent(result);
}

double BeginThroughOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                          const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                          bool Normalize) {
  double result = 0;
  // With split phasing the through's ring position, placed by the offset.
  if (!nonConsecutiveThroughStart(Arterial, Static, Plan, NetworkCycle, Direction, result)) {
    result = BeginGreenOffset(Arterial, Static, Plan, NetworkCycle, Direction, true);
    const Approaches a(Arterial, Static, Plan, NetworkCycle, Direction);
    // Only in this case is the value above the street's start, and o's leading turn still runs
    // before the through. The sum may pass 100, for instance 95 + 10, and stays so unless
    // Normalize is set.
    if (a.leads(a.b) && a.leads(a.o)) result += a.L(a.o);
  }
  return Normalize ? NormalizeOffsetPercent(result) : result;
}

double BeginThroughBandOffsetSec(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                 const TIntersectTimingPlanRecord& Plan, double NetworkCycle,
                                 DirectionIndex Direction) {
  const double C = GetLocalCycleLength(Arterial, Static, Plan, NetworkCycle);
  // The start is wrapped before the lost time is added, so the result can exceed the cycle: 98.75
  // percent of 80 s is 79 s, and 2 s of lost time makes 81 s.
  return BeginThroughOffset(Arterial, Static, Plan, NetworkCycle, Direction, true) * C / 100.0 +
         Static.ApproachData[Direction].MovementData[Through].StartUpLostTime;
}

double NormalGreenOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  double result = BeginGreenOffset(Arterial, Static, Plan, NetworkCycle, DIRight, true);
  const Approaches a(Arterial, Static, Plan, NetworkCycle, DIRight);
  const SequenceIndex right = a.seq(DIRight);
  // If only DILeft leads, the value is DIRight's through start, so this steps back over the
  // leading turn to the start of the street. With DIRight leading too, that step is already
  // included.
  if (a.leads(DILeft) && (right == None || right == Lag || right == SplitLag)) result -= a.L(DILeft);
  return NormalizeOffsetPercent(result);
}

double NormalSideStGreenOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                               const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  double result = NormalGreenOffset(Arterial, Static, Plan, NetworkCycle) - SideStSplit(Arterial, Static, Plan) +
                  UnusedTimeBeforeCrossStreet(Arterial, Static, Plan);
  if (Plan.ApproachData[DIRight].ApproachWide.PedPhaseSeq == Lag)
    result += Plan.ApproachData[DIRight].MovementData[Pedestrian].Split;
  if (Plan.ApproachData[DIInto].ApproachWide.PedPhaseSeq == Lead)
    result += Plan.ApproachData[DIInto].MovementData[Pedestrian].Split;
  // The value is not wrapped and can be negative: a green at 10, a side street split of 40 and 5
  // unused give -25.
  return result;
}

// ---------------------------------------------------------------------------

namespace {

// Adds up splits to the requested movement and gives the event's position from the start of its
// ring. Offset is left untouched when the function returns false.
bool movementOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                    const TIntersectTimingPlanRecord& Plan, double NetworkCycle, int EventType,
                    DirectionIndex Direction, MovementIndex Movement, double& Offset, bool Rounded) {
  const double C = GetLocalCycleLength(Arterial, Static, Plan, NetworkCycle);
  const double k = 100.0 / C;
  const bool secondsUnit = GetLocalSplitUnit(Static) == seconds;
  const int decimals = SplitDecimalPlaces();
  RingSequences rings;
  BuildRingSequences(Arterial, Static, Plan, rings);
  for (const auto& ring : rings.Ring) {
    double position = 0;
    for (const auto& step : ring) {
      // Each split is rounded before it is added, so a rounded position equals the sum of the
      // displayed splits and not the rounded exact sum.
      const double S = Rounded ? roundedSplit(step.StageSplit, C, secondsUnit, decimals) : double(step.StageSplit);
      if (step.Direction == Direction && step.Movement == Movement && step.SpecialCase != SCUnusedRed) {
        // A step may carry a direction or movement outside the tables; this check has to come
        // before the lookup below.
        if (Direction >= kDirectionCount || Movement >= kMovementCount) return false;
        const auto& t = Static.ApproachData[Direction].MovementData[Movement];
        // For a step from 20 to 50 with k 1.25, 10 s flashing don't walk, 4 s yellow and 2 s all
        // red, types 1, 2 and 3 give 30, 42.5 and 47.5, and other types the start, 20.
        switch (EventType) {
          case 1:
            position += S - k * (double(t.FlashingDontWalkTime) + t.YellowTime + t.AllRedTime);
            break;
          case 2:
            position += S - k * (double(t.YellowTime) + t.AllRedTime);
            break;
          case 3:
            position += S - k * t.AllRedTime;
            break;
          default:
            break;
        }
        Offset = position;
        return true;
      }
      position += S;
    }
  }
  return false;
}

double offsetInRingForNonSequentialPhase(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                         const TIntersectTimingPlanRecord& Plan, double NetworkCycle, bool Rounded) {
  const auto& wide = Plan.IntersectionWide;
  const int R = wide.OffsetReference;
  DirectionIndex b = wide.OffsetForSideStreet ? DIInto : DIRight;
  const SequenceIndex seq = Plan.ApproachData[b].ApproachWide.LeftPhaseSeq;
  // These lists choose which of the two separately run approaches the event belongs to: the first
  // moves to the opposite one under SplitLag, the second under SplitLead. References 11 to 14 are
  // in neither and stay with b.
  const bool lagSide = R == 0 || R == 2 || R == 4 || R == 7 || R == 9 || R == 16;
  const bool leadSide = R == 1 || R == 3 || R == 5 || R == 6 || R == 8 || R == 10 || R == 15 || R == 17;
  if ((lagSide && seq == SplitLag) || (leadSide && seq == SplitLead)) b = OppositeDirection[b];
  int eventType = 0;
  if (R >= EndThrough && R <= EndGreen)
    eventType = 2;
  else if (isWalkRef(R))
    eventType = 1;
  else if (isRedRef(R))
    eventType = 3;
  MovementIndex movement = Through;
  // With a pedestrian phase on the street, walk and red references are measured on that phase, at
  // the end of its walk, instead of on the through.
  if ((isWalkRef(R) || isRedRef(R)) && Plan.ApproachData[AxisPrimary[b]].ApproachWide.PedPhaseSeq != None) {
    movement = Pedestrian;
    eventType = 1;
  }
  double position = 0;
  if (!movementOffset(Arterial, Static, Plan, NetworkCycle, eventType, b, movement, position, Rounded)) return 0;
  if ((R >= EndThrough && R <= EndWalk) || isRedRef(R)) position -= GetUnusedRedTime(Arterial, Static, Plan, b);
  return position;
}

double offsetInRing(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                    const TIntersectTimingPlanRecord& Plan, double NetworkCycle, bool Rounded) {
  if (IsNonConsecutiveSequence(Plan))
    return offsetInRingForNonSequentialPhase(Arterial, Static, Plan, NetworkCycle, Rounded);
  for (DirectionIndex d : {DIRight, DILeft}) {
    double p = 0;
    // The reference event lies as far before the through in the ring as the offset lies before the
    // through's start in the cycle. With offset 10, through start 35 and ring position 40 it is at
    // 15. DILeft is used only if no ring runs DIRight's through.
    if (movementOffset(Arterial, Static, Plan, NetworkCycle, 0, d, Through, p, Rounded))
      return NormalizeOffsetPercent(Plan.IntersectionWide.Offset + p -
                                    BeginThroughOffset(Arterial, Static, Plan, NetworkCycle, d, false));
  }
  return 0;
}

}  // namespace

bool GetMovementOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle, int EventType,
                       DirectionIndex Direction, MovementIndex Movement, double& Offset) {
  return movementOffset(Arterial, Static, Plan, NetworkCycle, EventType, Direction, Movement, Offset, true);
}

// Uses the splits as stored. Do not subtract such a position from one of GetMovementOffset, since
// their difference would include the rounding of every step passed.
bool GetExactMovementOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, double NetworkCycle, int EventType,
                            DirectionIndex Direction, MovementIndex Movement, double& Offset) {
  return movementOffset(Arterial, Static, Plan, NetworkCycle, EventType, Direction, Movement, Offset, false);
}

double GetOffsetInRingForNonSequentialPhase(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                            const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  return offsetInRingForNonSequentialPhase(Arterial, Static, Plan, NetworkCycle, true);
}

double GetOffsetInRing(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  return offsetInRing(Arterial, Static, Plan, NetworkCycle, true);
}

double GetExactOffsetInRing(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  return offsetInRing(Arterial, Static, Plan, NetworkCycle, false);
}

void GetOffsetReferenceNamesAndPhases(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                      const TIntersectTimingPlanRecord& Plan, bool WithSideStreet,
                                      OffsetReferenceIndex Reference, QStringList* List, QString& Name) {
  // List is optional. Name is set only when Reference is one of the references looped over;
  // otherwise the caller's text stays.
  if (List) List->clear();
  // The network cycle comes from the document's current timing plan, not from an argument, so the
  // result depends on which plan is current.
  const double networkCycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  const double C = GetLocalCycleLength(Arterial, Static, Plan, networkCycle);
  const double k = 100.0 / C;
  // Slightly more than half a display step: 0.6 with no decimals, 0.06 with one. The event's
  // position uses rounded splits and the walk below exact ones, so an exact comparison would miss
  // matches.
  double tolerance = 6.0 * std::pow(10.0, -(SplitDecimalPlaces() + 1));
  if (GetLocalSplitUnit(Static) == seconds) tolerance *= 100.0 / C;
  RingSequences rings;
  BuildRingSequences(Arterial, Static, Plan, rings);

  for (int i = 0; i < kOffsetReferenceCount; ++i) {
    if (i != Reference && !List) continue;
    // The loop tries every reference, so each is set on a copy and the caller's plan keeps its
    // own.
    TIntersectTimingPlanRecord copy = Plan;
    copy.IntersectionWide.OffsetReference = OffsetReferenceIndex(i);
    const double Ri = GetOffsetInRing(Arterial, Static, copy, networkCycle);
    int phase[2] = {0, 0};
    for (int r = 0; r < 2; ++r) {
      double A = 0;
      for (const auto& step : rings.Ring[r]) {
        // Steps that are idle, outside the tables or without a phase number cannot be named, but
        // their splits still count towards later positions.
        const bool canMatch = step.SpecialCase != SCUnusedRed && step.Direction < kDirectionCount &&
                              step.Movement < kMovementCount &&
                              Static.ApproachData[step.Direction].MovementData[step.Movement].PhaseNumber != 0;
        bool match = false;
        if (isBeginRef(i)) {
          // A start is compared before the step's split is added and an end after it; swapping the
          // two lines would name the neighbouring phase.
          match = std::fabs(A - Ri) < tolerance;
          A += step.StageSplit;
        } else {
          A += step.StageSplit;
          match = std::fabs(A - k * GetThroughClearance(Static, copy, step.Direction, false) - Ri) < tolerance;
        }
        if (canMatch && match) {
          phase[r] = Static.ApproachData[step.Direction].MovementData[step.Movement].PhaseNumber;
          break;
        }
      }
    }
    QString name = QString::fromUtf8(OffsetReferenceLabels[i]);
    if (WithSideStreet && Plan.IntersectionWide.OffsetForSideStreet) name += QStringLiteral(" along cross-street");
    const int lo = std::min(phase[0], phase[1]);
    const int hi = std::max(phase[0], phase[1]);
    // The lower number comes first, as in phases 2 and 6. A single match, or the same number in
    // both rings, is shown once, and no match leaves the label bare.
    if (hi > 0) {
      QString inside = Format(QStringLiteral("ϕ%d"), {hi});
      if (lo > 0 && lo != hi) inside = Format(QStringLiteral("ϕ%d"), {lo}) + QStringLiteral(" & ") + inside;
      name += QStringLiteral(" (") + inside + QStringLiteral(")");
    }
    name = LeftHandDriveString(name, false);
    if (i == Reference) Name = name;
    if (List) List->append(name);
  }
}

double GetOffsetTolerance(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                          const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  // The tolerance is one step of the last displayed decimal, with the decimals capped at 7. For
  // whole seconds and an 80 s cycle it is 1.25 percent.
  const int decimals = std::min<int>(Preferences().UnitsOfMeasure.OffsetDecimalPlaces, 7);
  double tolerance = std::pow(10.0, -decimals);
  if (GetLocalOffsetUnit(Static) == seconds)
    tolerance *= 100.0 / GetLocalCycleLength(Arterial, Static, Plan, NetworkCycle);
  return tolerance;
}

double GetUnusedRedTime(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction) {
  SequenceOfMovements sequence;
  GetSequenceOfMovements(Arterial, Static, Plan, Direction, sequence);
  // Adds idle steps at any place in the direction's sequence, in percent; the result is 0 when
  // there are none.
  double sum = 0;
  for (const auto& step : sequence)
    if (step.SpecialCase == SCUnusedRed) sum += step.StageSplit;
  return sum;
}
