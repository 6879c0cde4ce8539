/*
 * Turns an intersection's static record and timing plan into the order in which its movements run.
 * buildDirectionSequence lays out one street's part of a ring, buildRing joins an artery part to a
 * cross-street part and finds the barrier, and GetCompleteSequence sorts both rings by phase
 * number. GetMovementDesignation decides what is served, so a change there moves the sequences and
 * MovementIsUsed alike. The last routines deal in controller phases: MovementPhaseTimesOf divides
 * movements into phases, PhaseRunsOf regroups them by phase, and RunPhasesAt writes phase times
 * back into a plan.
 */
#include "model/MovementSequences.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/Splits.h"
#include "model/VoVars.h"

namespace {

// A direction's ring has at most six steps (pedestrian, leading left,
// through, lagging left, pedestrian, unused red); a whole ring twice that.
// The rings are built in fixed buffers: every offset, band and optimizer
// evaluation builds them, and only the caller's vector is ever resized.
struct StepBuffer {
  // Two streets of six steps and the idle step buildRing may put between them make 13, so 16
  // leaves room.
  static constexpr int kCapacity = 16;
  SequenceOfMovementsRecord step[kCapacity];
  int count = 0;

  void append(const SequenceOfMovementsRecord& s) {
    // A step beyond the capacity is dropped silently, so a new kind of step needs the capacity
    // checked again.
    if (count < kCapacity) step[count++] = s;
  }
  void copyTo(SequenceOfMovements& out) const { out.assign(step, step + count); }
};

// Only the artery directions can be members of ExclusiveDirection.
uint8_t exclusiveSet(const TIntersectStaticRecord& st) {
  // Bits of other directions are masked out, so that callers can take a nonzero result to mean an
  // exclusive artery direction.
  return st.IntersectionWide.ExclusiveDirection & directionSet(DIRight, DILeft);
}

bool isArteryDirection(DirectionIndex d) { return d == DIRight || d == DILeft; }

const TApproachWideTimingPlanRecord& approachOf(const TIntersectTimingPlanRecord& plan, DirectionIndex d) {
  return plan.ApproachData[d].ApproachWide;
}

SequenceOfMovementsRecord makeStep(const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                                   DirectionIndex d, MovementIndex m, SpecialCaseMovementIndex sc) {
  SequenceOfMovementsRecord s;
  s.Direction = d;
  s.Movement = m;
  s.PhaseNumber = st.ApproachData[d].MovementData[m].PhaseNumber;
  s.SpecialCase = sc;
  s.StageSplit = plan.ApproachData[d].MovementData[m].Split;
  s.Tagged = false;
  return s;
}

// Builds the part of a ring that d's through runs in. The left turn in it is the opposite
// direction's, since that is the one that cannot run together with d's through. A direction
// outside the type leaves the buffer empty.
void buildDirectionSequence(const ArterialRecord& art, const TIntersectStaticRecord& st,
                            const TIntersectTimingPlanRecord& plan, DirectionIndex d, StepBuffer& out) {
  out.count = 0;
  if (d >= kDirectionCount) return;
  const DirectionIndex o = OppositeDirection[d];
  const DirectionIndex p = AxisPrimary[d];
  const SequenceIndex dLeft = approachOf(plan, d).LeftPhaseSeq;
  const SequenceIndex oLeft = approachOf(plan, o).LeftPhaseSeq;
  // The pedestrian sequence is read at the axis's primary direction, so both rings of a street get
  // the same pedestrian step.
  const SequenceIndex ped = approachOf(plan, p).PedPhaseSeq;
  const bool pedLags = ped == Lag || ped == SplitLag;
  const bool oLeftServed = GetMovementDesignation(art, st, plan, o, LeftTurn) != kMovementNotServed;
  const int dThrough = GetMovementDesignation(art, st, plan, d, Through);

  if (ped == Lead) out.append(makeStep(st, plan, p, Pedestrian, SCNormal));
  // LeadPlusLag gives two steps with splits of their own: LeftTurn before the through and
  // LagLeftTurn after it. SCDualLeft marks a left whose opposing left runs on the same side of the
  // through.
  if (SequenceLeads(oLeft) && oLeftServed)
    out.append(makeStep(st, plan, o, LeftTurn, SequenceLeads(dLeft) ? SCDualLeft : SCNormal));
  if (dThrough != kMovementNotServed) out.append(makeStep(st, plan, d, Through, SCNormal));
  if (oLeftServed) {
    const SpecialCaseMovementIndex sc = SequenceLags(dLeft) ? SCDualLeft : SCNormal;
    if (oLeft == Lag || oLeft == SplitLag)
      out.append(makeStep(st, plan, o, LeftTurn, sc));
    else if (oLeft == LeadPlusLag)
      out.append(makeStep(st, plan, o, LagLeftTurn, sc));
  }
  if (pedLags) out.append(makeStep(st, plan, p, Pedestrian, SCNormal));

  double sum = 0;
  for (int i = 0; i < out.count; ++i) sum += out.step[i].StageSplit;

  // Both rings of a street last as long as the longer one. What this ring's steps leave of that
  // time goes to an uncontrolled through or becomes unused red.
  double major = 0, minor = 0;
  GetMajorMinorSplits(art, st, plan, d, major, minor);
  const double total = std::max(major, minor);

  // An uncontrolled through is green all the time the ring has.
  if (dThrough == kMovementNotControlled)
    for (int i = 0; i < out.count; ++i)
      if (out.step[i].Movement == Through) {
        // With a total of 50, a left of 15 and a through of 20, the gain is 15: the through
        // becomes 35 and sum 50, so no unused red follows.
        const double gain = total - sum;
        out.step[i].StageSplit = static_cast<float>(out.step[i].StageSplit + gain);
        sum += gain;
      }

  // Steps without time go only now, after the gain, so that an uncontrolled through stored with a
  // split of 0 can still receive the ring's time and stay.
  int kept = 0;
  for (int i = 0; i < out.count; ++i)
    if (out.step[i].StageSplit != 0) out.step[kept++] = out.step[i];
  out.count = kept;

  // The margin keeps float rounding from making a step: 49.99 of 50 adds nothing, while 49.9 of 50
  // adds a red of 0.1.
  if (sum + 0.015 < total) {
    SequenceOfMovementsRecord red;
    red.Direction = d;
    red.Movement = Through;
    red.SpecialCase = SCUnusedRed;
    red.StageSplit = static_cast<float>(total - sum);
    red.PhaseNumber = 0;
    // A movement of the street that runs phases in sequence, the first of
    // them one no other movement runs (a diamond's through running the
    // other barrier's phase first), runs on up to the barrier: the rings
    // end the street's part together, and the idle time runs first.
    const auto runsElsewhere = [&st](const TMovementStaticRecord* self, int phase) {
      // Movements are told apart by address, so self must point into st itself and not to a copy;
      // otherwise the movement would find its own phase and count as shared.
      for (const TApproachStaticRecord& ap : st.ApproachData)
        for (const TMovementStaticRecord& m : ap.MovementData)
          if (&m != self && m.PhaseNumber == phase) return true;
      return false;
    };
    bool sequenced = false;
    // Either approach of the street can bring this about, so both rings of the street put their
    // idle time first together.
    for (DirectionIndex a : {d, o})
      for (const TMovementStaticRecord& m : st.ApproachData[a].MovementData)
        sequenced = sequenced || (MovementPhases(m).size() > 1 && !runsElsewhere(&m, m.PhaseNumber));
    // The shift below writes one place past the last step without going through append, so the
    // room is checked here.
    if (sequenced && out.count < StepBuffer::kCapacity) {
      // Moving from the end down copies each step before its place is overwritten.
      for (int i = out.count; i > 0; --i) out.step[i] = out.step[i - 1];
      out.step[0] = red;
      ++out.count;
    } else if (out.count > 0 && out.step[out.count - 1].Movement == Pedestrian && pedLags) {
      // The lagging pedestrian phase stays last; the idle time runs before it.
      const SequenceOfMovementsRecord pedStep = out.step[out.count - 1];
      // The red takes the pedestrian's phase number so that both wait for the same turn when
      // buildRing merges by phase number; with 0 the red would be taken at once.
      red.PhaseNumber = pedStep.PhaseNumber;
      out.step[out.count - 1] = red;
      out.append(pedStep);
    } else {
      out.append(red);
    }
  }
}

// Joins one artery direction and one cross direction into a ring. barrier is the index of the last
// step before the street changes, or -1 when there is no such change.
void buildRing(const ArterialRecord& art, const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
               DirectionSet directions, StepBuffer& out, int& barrier) {
  // DILeft and DIOutof win when present; a set naming neither direction of a street falls back to
  // DIRight or DIInto.
  const DirectionIndex arteryDir = (directions & (1u << DILeft)) ? DILeft : DIRight;
  const DirectionIndex crossDir = (directions & (1u << DIOutof)) ? DIOutof : DIInto;
  StepBuffer artery, cross;
  buildDirectionSequence(art, st, plan, arteryDir, artery);
  buildDirectionSequence(art, st, plan, crossDir, cross);
  out.count = 0;
  barrier = -1;

  if (!IsNonConsecutiveSequence(plan)) {
    for (int i = 0; i < artery.count; ++i) out.append(artery.step[i]);
    // The time neither street runs, where the plan puts it before the cross
    // street (the third street of a six-leg junction running between them).
    if (artery.count > 0 && cross.count > 0)
      if (const double idle = UnusedTimeBeforeCrossStreet(art, st, plan); idle > 0) {
        SequenceOfMovementsRecord red;
        red.Direction = crossDir;
        red.Movement = Through;
        red.SpecialCase = SCUnusedRed;
        red.StageSplit = static_cast<float>(idle);
        red.PhaseNumber = 0;
        out.append(red);
      }
    for (int i = 0; i < cross.count; ++i) out.append(cross.step[i]);
    // The idle step counts to the cross street's side. With three artery steps, the idle step and
    // two cross steps, the barrier is 2 and the idle step has index 3. An artery without steps
    // gives -1.
    if (cross.count > 0) barrier = artery.count - 1;
    return;
  }

  // Split phasing: the two streets merge by phase number, the artery first
  // on ties; each street keeps its own order (its unused red follows its
  // last movement).
  int a = 0, c = 0;
  // Artery phases 1 and 6 with cross phases 3 and 4 come out as 1, 3, 4, 6. Only the heads of the
  // two lists are compared, so a street whose own phases do not ascend still keeps its order.
  while (a < artery.count || c < cross.count) {
    if (c >= cross.count || (a < artery.count && artery.step[a].PhaseNumber <= cross.step[c].PhaseNumber))
      out.append(artery.step[a++]);
    else
      out.append(cross.step[c++]);
  }
  // Merged streets can alternate more than once; the first change is the one reported. In 1, 3, 4,
  // 6 above that is index 0.
  for (int i = 0; i + 1 < out.count; ++i)
    if (isArteryDirection(out.step[i].Direction) != isArteryDirection(out.step[i + 1].Direction)) {
      barrier = i;
      break;
    }
}

}  // namespace

// Three rules apply in turn: one-way denial, the through opposite an exclusive direction, then the
// cross street and left turns under exclusivity. With DIRight exclusive in a two-way plan,
// DILeft's through is uncontrolled and its lefts are controlled, DIRight's through is controlled
// and its lefts are not served, and the cross street keeps only its pedestrians.
int GetMovementDesignation(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                           const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, MovementIndex Movement) {
  if (Direction >= kDirectionCount || Movement >= kMovementCount) return kMovementNotServed;
  const uint8_t exclusive = exclusiveSet(Static);
  const DirectionIndex denied = Plan.IntersectionWide.OneWayDeniedDirection;
  int result = kMovementControlled;
  if (isArteryDirection(Direction)) {
    // The artery's own one-way rule holds for every plan, the denied direction for this plan
    // alone; either one ends the matter before exclusivity is looked at.
    if (Direction == Arterial.ArterialWide.OneWayForbiddenDirection || Direction == denied)
      result = kMovementNotServed;
    else if ((denied == DIInto || denied == DIOutof) && hasMember(exclusive, OppositeDirection[Direction]))
      result = kMovementNotControlled;
  }
  if (result == kMovementNotServed || exclusive == 0) return result;
  if (!isArteryDirection(Direction)) return Movement == Pedestrian ? kMovementControlled : kMovementNotServed;
  // A left turn is served only beside an uncontrolled through, and needs control because it
  // crosses the exclusive direction's traffic.
  if (Movement == LeftTurn || Movement == LagLeftTurn)
    return result == kMovementNotControlled ? kMovementControlled : kMovementNotServed;
  return result;
}

// The percent of the cycle that neither street uses, when the plan places it before the cross
// street, else 0. Artery rings of 45 and 50 and cross rings of 30 and 28 use 80, which leaves 20.
double UnusedTimeBeforeCrossStreet(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                   const TIntersectTimingPlanRecord& Plan) {
  // The placement flag is kept on the DIInto approach for the whole intersection. Split-phased
  // streets are interleaved by phase number, so there is no single place between them for the
  // time.
  if (!(approachOf(Plan, DIInto).RingTimePlacement & kUnusedTimeBeforeStreet) || IsNonConsecutiveSequence(Plan))
    return 0;
  double aMajor = 0, aMinor = 0, cMajor = 0, cMinor = 0;
  GetMajorMinorSplits(Arterial, Static, Plan, DIRight, aMajor, aMinor);
  GetMajorMinorSplits(Arterial, Static, Plan, DIInto, cMajor, cMinor);
  const double used = std::max(aMajor, aMinor) + std::max(cMajor, cMinor);
  // As a street's own unused red: a shortfall of rounding size is none.
  return used + 0.015 < 100 ? 100 - used : 0;
}

void GetSequenceOfMovements(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                            SequenceOfMovements& Sequence) {
  StepBuffer buf;
  buildDirectionSequence(Arterial, Static, Plan, Direction, buf);
  buf.copyTo(Sequence);
}

void GetRingSequenceOfMovements(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                const TIntersectTimingPlanRecord& Plan, DirectionSet Directions,
                                SequenceOfMovements& Sequence, int& BarrierIndex) {
  StepBuffer buf;
  buildRing(Arterial, Static, Plan, Directions, buf, BarrierIndex);
  buf.copyTo(Sequence);
}

// Lists the steps of both rings in phase order. Each ring adds its own copy of a street's
// pedestrian step, so without MergeSamePhase a pedestrian phase with time appears twice.
void GetCompleteSequence(const ArterialRecord& Arterial, SequenceOfMovements& Sequence,
                         const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                         bool MergeSamePhase) {
  StepBuffer ring1, ring2;
  int barrier = -1;
  buildRing(Arterial, Static, Plan, directionSet(DIRight, DIInto), ring1, barrier);
  buildRing(Arterial, Static, Plan, directionSet(DILeft, DIOutof), ring2, barrier);

  Sequence.clear();
  for (const StepBuffer* ring : {&ring1, &ring2})
    for (int i = 0; i < ring->count; ++i) {
      const SequenceOfMovementsRecord& s = ring->step[i];
      // A step with time but no phase number, such as an unused red, stays and sorts to the front.
      if (s.PhaseNumber == 0 && s.StageSplit == 0) continue;
      Sequence.push_back(s);
    }

  // The order is settled by phase, then direction, then movement; steps equal in all three keep
  // ring 1 before ring 2.
  std::stable_sort(Sequence.begin(), Sequence.end(),
                   [](const SequenceOfMovementsRecord& a, const SequenceOfMovementsRecord& b) {
                     if (a.PhaseNumber != b.PhaseNumber) return a.PhaseNumber < b.PhaseNumber;
                     if (a.Direction != b.Direction) return a.Direction < b.Direction;
                     return a.Movement < b.Movement;
                   });

  if (!MergeSamePhase) return;
  size_t kept = 0;
  for (size_t i = 0; i < Sequence.size(); ++i) {
    // The later step replaces the earlier one of its phase, and any step replaces an unused red
    // before it. Red, 2, 2, 4 becomes the second 2 and 4; a red at the very end stays. kept never
    // passes i, so the list can be compacted in place.
    if (kept > 0 &&
        (Sequence[kept - 1].PhaseNumber == Sequence[i].PhaseNumber || Sequence[kept - 1].SpecialCase == SCUnusedRed))
      --kept;
    Sequence[kept++] = Sequence[i];
  }
  Sequence.resize(kept);
}

// Chooses which of Direction and its opposite has its through in ring 1. The tests run from
// strongest to weakest and the first that holds decides; without a phase number on the opposite
// through, Direction itself is the answer unless exclusivity or a denied direction decided before.
DirectionIndex GetRing1Approach(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                                DirectionIndex Direction) {
  if (Direction >= kDirectionCount) return DIRight;
  const DirectionIndex d = Direction;
  const DirectionIndex o = OppositeDirection[d];
  // The time of the ring x's through runs in: that through and the left turn opposing it.
  auto ringSum = [&](DirectionIndex x) {
    const DirectionIndex other = OppositeDirection[x];
    double s = Plan.ApproachData[x].MovementData[Through].Split;
    if (SequencePresent(approachOf(Plan, other).LeftPhaseSeq))
      s += Plan.ApproachData[other].MovementData[LeftTurn].Split;
    return s;
  };
  if (hasMember(exclusiveSet(Static), o)) return o;
  const int phaseO = Static.ApproachData[o].MovementData[Through].PhaseNumber;
  const int phaseD = Static.ApproachData[d].MovementData[Through].PhaseNumber;
  // Only an artery direction can be denied: DIInto and DIOutof both mean a
  // two-way plan, whose cross street the phase numbers order as the artery's
  // (taken literally, DIOutof was ring 1's whatever its phase, and the rings
  // followed the diagram's direction). Without phase numbers there, as ever.
  if (d == Plan.IntersectionWide.OneWayDeniedDirection &&
      (d == DIRight || d == DILeft || (phaseO == 0 && phaseD == 0)))
    return o;
  if (phaseO != 0) {
    // The lower through phase goes to ring 1: with 2 on the opposite side and 6 here, the opposite
    // is returned.
    if (phaseO < phaseD) return o;
    if (ringSum(o) > 0 && ringSum(d) == 0) return o;
    // With equal through phases the left turns decide. This direction's left runs in the ring of
    // the opposite through, so a left present only here, or one with the lower phase number,
    // speaks for the opposite.
    if (phaseO == phaseD) {
      const bool oHasLeft = SequencePresent(approachOf(Plan, o).LeftPhaseSeq);
      const bool dHasLeft = SequencePresent(approachOf(Plan, d).LeftPhaseSeq);
      if (!oHasLeft && dHasLeft) return o;
      if (oHasLeft && dHasLeft &&
          Static.ApproachData[d].MovementData[LeftTurn].PhaseNumber <
              Static.ApproachData[o].MovementData[LeftTurn].PhaseNumber)
        return o;
    }
  }
  return d;
}

// Gives ring 1's approach of each street, the street whose through has the lower phase first.
// Artery phase 4 and cross phase 2 put the cross street in First; a cross through without a phase
// number leaves the artery there.
void GetRing1Approaches(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                        DirectionIndex& First, DirectionIndex& Second) {
  First = GetRing1Approach(Static, Plan, DIRight);
  Second = GetRing1Approach(Static, Plan, DIInto);
  const int phaseSecond = Static.ApproachData[Second].MovementData[Through].PhaseNumber;
  if (phaseSecond != 0 && phaseSecond < Static.ApproachData[First].MovementData[Through].PhaseNumber)
    std::swap(First, Second);
}

// True when both streets are split-phased, read from DIRight and DIInto alone. buildRing then
// merges the streets by phase number instead of running one after the other.
bool IsNonConsecutiveSequence(const TIntersectTimingPlanRecord& Plan) {
  auto split = [](SequenceIndex s) { return s == SplitLead || s == SplitLag; };
  return split(approachOf(Plan, DIRight).LeftPhaseSeq) && split(approachOf(Plan, DIInto).LeftPhaseSeq);
}

// Gives 1 when both lefts lead, 2 when both lag, 3 when one leads and the other lags, and 0
// otherwise. The tests run in that order, so a sequence that passes as both leading and lagging
// takes the lower number.
int GetDualSequenceIndex(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction) {
  if (Direction >= kDirectionCount) return 0;
  const SequenceIndex d = approachOf(Plan, Direction).LeftPhaseSeq;
  const SequenceIndex o = approachOf(Plan, OppositeDirection[Direction]).LeftPhaseSeq;
  if (SequenceLeads(d) && SequenceLeads(o)) return 1;
  if (SequenceLags(d) && SequenceLags(o)) return 2;
  if ((SequenceLeads(d) && SequenceLags(o)) || (SequenceLags(d) && SequenceLeads(o))) return 3;
  return 0;
}

bool MovementIsUsed(const CrossingInstance& Crossing, const ArterialRecord& Arterial,
                    const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                    DirectionIndex Direction, MovementIndex Movement) {
  // This also turns away a direction or movement outside its type before either is used as an
  // index below.
  if (GetMovementDesignation(Arterial, Static, Plan, Direction, Movement) == kMovementNotServed) return false;
  if (Crossing.present()) {
    const ArtOrientationIndex self = ValidOrientationOfRightAt(Arterial, Static);
    const ArtOrientationIndex other = ValidOrientationOfRightAt(*Crossing.Arterial, *Crossing.Static);
    // Directions can be matched between the two arteries only by compass, so the crossing instance
    // is ignored when either orientation is not a compass one.
    if (IsCompassOrientation(self) && IsCompassOrientation(other)) {
      const DirectionIndex there = LinkedArteryDirection(Direction, other, self);
      // An approach closed at the crossing instance is closed here too, whichever movement is
      // asked for, hence the test of Through.
      if (GetMovementDesignation(*Crossing.Arterial, *Crossing.Static, *Crossing.CurrentPlan, there, Through) ==
          kMovementNotServed)
        return false;
    }
  }
  const TApproachWideTimingPlanRecord& appr = approachOf(Plan, Direction);
  switch (Movement) {
    case LeftTurn:
      return SequencePresent(appr.LeftPhaseSeq);
    case LagLeftTurn:
      return appr.LeftPhaseSeq == LeadPlusLag;
    case Pedestrian:
      // Pedestrians count once per street, at DIRight or DIInto.
      return SequencePresent(appr.PedPhaseSeq) && (Direction == DIRight || Direction == DIInto);
    case Through:
      return Plan.ApproachData[Direction].MovementData[Through].Split != 0;
  }
  return false;
}

// The result points into the linked intersection's records, so it must not be kept across an edit
// that adds or removes plans. It comes back empty when any link of the chain is absent.
CrossingInstance GetCrossingInstance(const TDiagramRoute* Route, const IntersectionLink* Link) {
  TDiagramRoute* route2 = nullptr;
  IntersectionLink* node2 = nullptr;
  if (!Route || !Link || !GetPerpendicularLinkedIntersection(Route, Link, route2, 0, node2)) return CrossingInstance();
  if (!route2 || !node2 || !node2->IntersectionParameters) return CrossingInstance();
  const std::vector<TIntersectTimingPlanRecord>& plans = node2->IntersectionParameters->TimingPlan;
  const int current = DocumentContext::instance().currentTimingPlanIndex();
  // The document's current index is checked against the linked intersection's own plans, which
  // need not be as many.
  if (current < 0 || size_t(current) >= plans.size()) return CrossingInstance();
  return CrossingInstance{&route2->ArterialParameters, &node2->IntersectionParameters->Static, &plans[current]};
}

// A null Route gives false, while a null Link merely leaves out the crossing check.
bool MovementIsUsed(const TDiagramRoute* Route, const IntersectionLink* Link, const TIntersectStaticRecord& Static,
                    const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, MovementIndex Movement) {
  if (!Route) return false;
  return MovementIsUsed(GetCrossingInstance(Route, Link), Route->ArterialParameters, Static, Plan, Direction, Movement);
}

// The trap arises when Direction's through runs on with its lagging left while the opposing
// through ends: a permitted left turner opposite sees yellow and expects oncoming traffic to stop
// as well. SplitLag does not count, and the allowed option on either movement is enough to clear
// the hazard.
bool IsYellowTrapHazard(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                        DirectionIndex Direction) {
  if (Direction >= kDirectionCount) return false;
  const DirectionIndex o = OppositeDirection[Direction];
  const SequenceIndex left = approachOf(Plan, Direction).LeftPhaseSeq;
  if (left != Lag && left != LeadPlusLag) return false;
  if (!Static.ApproachData[o].ApproachWide.PermittedLeftTurn) return false;
  // Under LeadPlusLag the lagging part is a movement of its own, so the option is read there and
  // not at the leading left.
  const MovementIndex lagging = left == LeadPlusLag ? LagLeftTurn : LeftTurn;
  const bool laggingAllows =
      Plan.ApproachData[Direction].MovementData[lagging].MovementTimingOptions & kMovementOptionYellowTrapAllowed;
  const bool opposingAllows =
      Plan.ApproachData[o].MovementData[Through].MovementTimingOptions & kMovementOptionYellowTrapAllowed;
  return !laggingAllows && !opposingAllows;
}

// ---------------------------------------------------------------------------
// The phases the movements run

std::vector<MovementPhaseTimes> MovementPhaseTimesOf(const TIntersectStaticRecord& Static,
                                                     const TIntersectTimingPlanRecord& Plan) {
  std::vector<MovementPhaseTimes> out;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      const TMovementTimingPlanRecord& t = Plan.ApproachData[d].MovementData[m];
      // Written as a negated comparison so that NaN is skipped along with zero and negative
      // splits; infinity needs the second test.
      if (!(t.Split > 0) || !std::isfinite(t.Split)) continue;
      MovementPhaseTimes r{DirectionIndex(d), m, MovementPhases(Static.ApproachData[d].MovementData[m]), {}};
      r.times = PhaseTimesOfMovement(r.phases, t);
      if (!r.phases.empty()) out.push_back(std::move(r));
    }
  return out;
}

// Writes phase times into each movement that runs those phases; At is in the unit of the splits.
// For phases 2 and 5 at 20 and 15, the first SequenceSplit becomes 20 and Split 35, the last phase
// being the rest of Split.
void RunPhasesAt(const TIntersectStaticRecord& Static, TIntersectTimingPlanRecord& Plan,
                 const std::map<int, double>& At) {
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      TMovementTimingPlanRecord& t = Plan.ApproachData[d].MovementData[m];
      const std::vector<int> phases = MovementPhases(Static.ApproachData[d].MovementData[m]);
      if (!(t.Split > 0) || phases.empty()) continue;
      // One phase missing from At leaves the whole movement as it was, since a partial sum would
      // be a wrong split.
      bool known = true;
      for (int q : phases) known = known && At.count(q);
      if (!known) continue;
      double sum = 0;
      for (size_t j = 0; j < phases.size(); ++j) {
        // The last phase has no stored split of its own, and the record is given at most two.
        if (j + 1 < phases.size() && j < 2) t.SequenceSplit[j] = float(At.at(phases[j]));
        sum += At.at(phases[j]);
      }
      t.Split = float(sum);
    }
}

// Regroups the movements' times by phase, in the order the phases are first met. If a through runs
// 2 then 5 and the left of the same approach runs 5, the entry for 2 holds the through, and the
// entry for 5 holds the through at position 1 and the left at position 0.
std::vector<std::pair<int, std::vector<PhaseRun>>> PhaseRunsOf(const TIntersectStaticRecord& Static,
                                                               const TIntersectTimingPlanRecord& Plan) {
  std::vector<std::pair<int, std::vector<PhaseRun>>> out;
  for (const MovementPhaseTimes& r : MovementPhaseTimesOf(Static, Plan)) {
    const SequenceIndex seq = Plan.ApproachData[r.d].ApproachWide.LeftPhaseSeq;
    // A left turn's split can be nonzero although the approach's sequence does not run that left,
    // so the sequence decides here.
    if ((r.m == LeftTurn && seq == None) || (r.m == LagLeftTurn && seq != LeadPlusLag)) continue;
    for (size_t j = 0; j < r.phases.size(); ++j) {
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == r.phases[j]; });
      if (it == out.end()) it = out.insert(out.end(), {r.phases[j], {}});
      it->second.push_back({r.d, r.m, j, r.times[j]});
    }
  }
  return out;
}

