/*
 * Edits the timing of an intersection held in a working copy of its static and plan records.
 * Splits are percentages of the cycle while minimum times are seconds, so code that compares them
 * converts by the local cycle length. Most edits change the copy in place, even out the movements
 * that depend on the change, and reset the bands last, from the finished splits. Splits from
 * volumes can span a whole controller; the other nodes' plans are then returned, not written. A
 * drag keeps its state in TSplitDragState between calls, and TrackUnusedSubRingRed must first be
 * called with Starting set.
 */
#include "network/IntersectionTimings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "model/CapacityRatio.h"
#include "model/ControllerPlanRules.h"
#include "model/CycleLengths.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "model/OffsetOptimizer.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "model/VoVars.h"

namespace {

// Seconds a dragged stage keeps beyond its least time.
constexpr double kDragMarginSec = 0.01;

TMovementTimingPlanRecord& planMovementOf(TPseudoStaticIntersectRecord& c, DirectionIndex d, MovementIndex m) {
  return c.IntersectTimingPlan.ApproachData[d].MovementData[m];
}

SequenceIndex leftSeqOf(const TIntersectTimingPlanRecord& plan, DirectionIndex d) {
  return plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
}

// Moves the records of the approaches along a permutation: to[d] receives from[d]'s.
void movePhaseRecords(TIntersectStaticRecord& st, const DirectionIndex (&target)[kDirectionCount], bool whole) {
  // The copy is needed because source and target approaches overlap: without it, an approach
  // already overwritten would be read as the source of a later one.
  const TIntersectStaticRecord before = st;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) {
      const TMovementStaticRecord& from = before.ApproachData[d].MovementData[m];
      TMovementStaticRecord& to = st.ApproachData[target[d]].MovementData[m];
      // A whole move takes everything in the movement's static record along, its minimum and
      // clearance times included. Otherwise those stay with the approach and only the phase
      // assignment travels. Lane group data stays where it is in both cases.
      if (whole) {
        to = from;
      } else {
        // The phases a movement runs in sequence go with its phase number.
        to.PhaseNumber = from.PhaseNumber;
        // These members are arrays, which cannot be assigned, so they are copied by the byte size
        // of the target.
        std::memcpy(to.SequencePhaseNumber, from.SequencePhaseNumber, sizeof to.SequencePhaseNumber);
        std::memcpy(static_cast<void*>(to.SequencePhase), from.SequencePhase, sizeof to.SequencePhase);
        std::memcpy(static_cast<void*>(to.ActuatedPhase), from.ActuatedPhase, sizeof to.ActuatedPhase);
      }
    }
}

double localCycleOf(const ArterialRecord& a, const TPseudoStaticIntersectRecord& c, double networkCycle) {
  return GetLocalCycleLength(a, c.IntersectStatic, c.IntersectTimingPlan, networkCycle);
}

// Counts through and left-turn lanes only. An approach with lanes in no other group than these two
// missing ones counts as having none.
int approachLanes(const TIntersectStaticRecord& st, DirectionIndex d) {
  return st.ApproachData[d].LaneGroupData[Thru].NumOfLanes + st.ApproachData[d].LaneGroupData[LftTrn].NumOfLanes;
}

// Such a movement keeps its split during a drag: the drag code neither moves it nor adds its least
// time, and it is not chosen to take up unused red.
bool fixedSeconds(const TPseudoStaticIntersectRecord& c, DirectionIndex d, MovementIndex m) {
  return c.IntersectTimingPlan.ApproachData[d].MovementData[m].SplitFlexibility == SFFixedSeconds;
}

// Keeps a split-phased approach's through and left-turn splits equal after
// one of them (Changed) moved.
void keepSplitPhasedPair(TPseudoStaticIntersectRecord& c, DirectionIndex d, MovementIndex changed) {
  // A change to a movement other than the through or the left turn leaves the pair alone, as does
  // an approach that is not split-phased.
  if (!IsSplitPhased(c.IntersectTimingPlan, d)) return;
  if (changed == Through)
    planMovementOf(c, d, LeftTurn).Split = planMovementOf(c, d, Through).Split;
  else if (changed == LeftTurn)
    planMovementOf(c, d, Through).Split = planMovementOf(c, d, LeftTurn).Split;
}

}  // namespace

// ---------------------------------------------------------------------------
// Moving phases

void RotatePhases(TIntersectStaticRecord& Static, bool Clockwise, bool WholeRecords) {
  // Entry d names the approach that receives the records of approach d, so the tables depend on
  // the order of the DirectionIndex values. The two tables are inverses: a turn one way followed
  // by a turn the other way puts the records back.
  static constexpr DirectionIndex kClockwise[kDirectionCount] = {DIOutof, DIInto, DIRight, DILeft};
  static constexpr DirectionIndex kCounter[kDirectionCount] = {DIInto, DIOutof, DILeft, DIRight};
  movePhaseRecords(Static, Clockwise ? kClockwise : kCounter, WholeRecords);
}

void SwapPhases(TIntersectStaticRecord& Static, bool AlongArtery, bool WholeRecords) {
  // Each table exchanges the two approaches of one street and maps the other street's approaches
  // to themselves. The same swap done twice restores the record.
  static constexpr DirectionIndex kArtery[kDirectionCount] = {DILeft, DIRight, DIInto, DIOutof};
  static constexpr DirectionIndex kCross[kDirectionCount] = {DIRight, DILeft, DIOutof, DIInto};
  movePhaseRecords(Static, AlongArtery ? kArtery : kCross, WholeRecords);
}

// ---------------------------------------------------------------------------
// Offsets and cycle

double ComputeOrigOffsetSec(const ArterialRecord& Arterial, const TPseudoStaticIntersectRecord& Copy,
                            double NetworkCycle) {
  const double percent =
      BeginGreenOffset(Arterial, Copy.IntersectStatic, Copy.IntersectTimingPlan, NetworkCycle, DIRight, false);
  // The offset comes as a percentage of the local cycle, which can differ from the network cycle.
  // An offset of 25 percent in a local cycle of 80 seconds gives 20 seconds.
  return percent * localCycleOf(Arterial, Copy, NetworkCycle) / 100.0;
}

void ResetBandOffsets(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double NetworkCycle) {
  // Bands run along the artery, so only its two directions are reset, for all speed categories at
  // once.
  for (DirectionIndex d : {DIRight, DILeft})
    ResetNewBandOff(Arterial, Copy.IntersectStatic, Copy.IntersectTimingPlan, kAllSpeedCategories, d,
                    float(NetworkCycle));
}

void ResetBandWidths(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double NetworkCycle) {
  for (DirectionIndex d : {DIRight, DILeft})
    ResetNewBandWidth(Arterial, Copy.IntersectStatic, Copy.IntersectTimingPlan, kAllSpeedCategories, d,
                      float(NetworkCycle));
}

double CycleRescaleRatio(int SavedChoice, int ChosenChoice) {
  // Both choices are clamped to the table, so an index out of range reads its first or last entry.
  // If the saved choice has multiplier 1 and the chosen one 2, the ratio is 0.5: a split keeps its
  // seconds when its percentage is halved in a cycle twice as long.
  const int from = std::clamp(SavedChoice, 0, kAdjustCycLenCount - 1);
  const int to = std::clamp(ChosenChoice, 0, kAdjustCycLenCount - 1);
  return CycleMultiplier[from] / CycleMultiplier[to];
}

bool RescaleForCycleChoice(const QString& DiagramCaption, const ArterialRecord& Arterial,
                           TPseudoStaticIntersectRecord& Copy, double Ratio, double NetworkCycle) {
  // The result tells whether the splits changed. Only the band widths are reset here; a caller
  // that also needs new band offsets has to call ResetBandOffsets.
  const bool changed = ResetNonFixedSplits(DiagramCaption, Copy.IntersectStatic, Copy.IntersectTimingPlan, Ratio);
  ResetBandWidths(Arterial, Copy, NetworkCycle);
  return changed;
}

// ---------------------------------------------------------------------------
// Split rules

bool IsSplitPhased(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction) {
  const SequenceIndex s = leftSeqOf(Plan, Direction);
  return s == SplitLead || s == SplitLag;
}

bool IsUnprotectedApproach(const ArterialRecord& Arterial, const TPseudoStaticIntersectRecord& Copy,
                           DirectionIndex Direction) {
  const TIntersectStaticRecord& st = Copy.IntersectStatic;
  const TIntersectTimingPlanRecord& plan = Copy.IntersectTimingPlan;
  // An approach with a left-turn phase is never unprotected. Without one, the two sides have to
  // match: both approaches have lanes, or neither does. Where one side has two lanes and the other
  // none, the answer is false. The opposite side must also have its through movement served to
  // count.
  if (leftSeqOf(plan, Direction) != None) return false;
  const DirectionIndex o = OppositeDirection[Direction];
  const bool own = approachLanes(st, Direction) > 0;
  const bool opposite =
      GetMovementDesignation(Arterial, st, plan, o, Through) != kMovementNotServed && approachLanes(st, o) > 0;
  return own == opposite;
}

double TimeNeitherStreetRuns(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                             const TIntersectTimingPlanRecord& Plan, const LeftOutLegsShare& LeftOut) {
  const std::array<double, 2> artery = StreetRingSplits(Arterial, Static, Plan, 0, LeftOut);
  const std::array<double, 2> cross = StreetRingSplits(Arterial, Static, Plan, 1, LeftOut);
  // A street lasts as long as its longer ring. Artery rings of 50 and 55 with cross street rings
  // of 30 and 40 use 55 + 40 = 95, which leaves 5 percent in which neither street runs.
  const double used = std::max(artery[0], artery[1]) + std::max(cross[0], cross[1]);
  // A shortfall of rounding size is none, as a street's own unused red.
  return used + 0.015 < 100 ? 100 - used : 0;
}

void GiveLeftoverToThroughSplits(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double KeptIdle,
                                 int EditedDirection, int EditedMovement, const LeftOutLegsShare& LeftOut) {
  // KeptIdle is the part of the cycle left unfilled on purpose; a value that is not finite counts
  // as 0. With 5 percent kept idle the rings are filled up to 95.
  const double fill = 100.0 - std::clamp(std::isfinite(KeptIdle) ? KeptIdle : 0.0, 0.0, 100.0);
  const TIntersectStaticRecord& st = Copy.IntersectStatic;
  DirectionIndex a = DIRight, x = DIInto;
  GetRing1Approaches(st, Copy.IntersectTimingPlan, a, x);
  const DirectionIndex ringA[2] = {a, OppositeDirection[a]};
  const DirectionIndex ringX[2] = {x, OppositeDirection[x]};
  double sum[2] = {0, 0}, artery[2] = {0, 0}, cross[2] = {0, 0};
  bool xHasStage[2] = {false, false};
  SequenceOfMovements seq;
  for (int r = 0; r < 2; ++r) {
    int barrier = -1;
    GetRingSequenceOfMovements(Arterial, st, Copy.IntersectTimingPlan, directionSet(ringA[r], ringX[r]), seq, barrier);
    for (size_t i = 0; i < seq.size(); ++i) {
      // Unused red is the time being given away, so it does not count as used. The negated test
      // also drops a split that is not a number, which would spoil the sums.
      if (seq[i].SpecialCase == SCUnusedRed || !(seq[i].StageSplit > 0)) continue;
      sum[r] += seq[i].StageSplit;
      // barrier is the index of the last stage before the streets change over. When it is -1 the
      // ring has no such point and all its stages count for the artery.
      const bool crossStage = barrier >= 0 && int(i) > barrier;
      (crossStage ? cross : artery)[r] += seq[i].StageSplit;
      if (crossStage) xHasStage[r] = true;
    }
    // Left-out legs' phases within a street's barrier run in this ring: the
    // leftover is what they leave.
    const double keptA = LeftOut.InStreet[0][ringA[r] == DIRight ? 0 : 1];
    // Slot 0 of InStreet belongs to the ring with DIRight and DIInto, slot 1 to the ring with
    // their opposites. The ring is worked out from the approach, since GetRing1Approaches can
    // return either one of a street.
    const double keptX = LeftOut.InStreet[1][ringX[r] == DIInto ? 0 : 1];
    artery[r] += keptA;
    cross[r] += keptX;
    sum[r] += keptA + keptX;
  }
  if (!IsNonConsecutiveSequence(Copy.IntersectTimingPlan) && (xHasStage[0] || xHasStage[1])) {
    // The streets meet at the barriers in both rings: the cross street's
    // barrier lasts as long as its longer ring, and each ring's arterial
    // through fills the artery's part up to it. A ring whose cross street
    // ends short of that barrier fills it with its own cross through (not
    // with the artery's, which would then run beside the other ring's cross
    // street), unless that through is the split just typed.
    const double crossBarrier = std::max(cross[0], cross[1]);
    // Take a fill of 100, artery parts of 50 and 55, and cross parts of 30 and 40. The cross
    // barrier lasts 40, so the arterial throughs gain 10 and 5 and both artery parts reach 60. The
    // first ring's cross through gains 10 and also reaches 40. The added amount is negative, and
    // shortens the through, where a ring is already overfull.
    for (int r = 0; r < 2; ++r) {
      planMovementOf(Copy, ringA[r], Through).Split += float(fill - crossBarrier - artery[r]);
      const bool typed = EditedDirection == int(ringX[r]) && EditedMovement == int(Through);
      if (xHasStage[r] && !typed && cross[r] < crossBarrier)
        planMovementOf(Copy, ringX[r], Through).Split += float(crossBarrier - cross[r]);
    }
    return;
  }
  // Here each ring is filled by its total alone. The sums were taken before either loop changes a
  // split, so the order of the loops does not matter. A ring with cross street stages that adds up
  // to 90 against a fill of 100 gives its arterial through 10; a ring without such stages takes
  // what the opposite ring lacks.
  for (int r = 0; r < 2; ++r)
    if (xHasStage[r]) planMovementOf(Copy, ringA[r], Through).Split += float(fill - sum[r]);
  for (int r = 0; r < 2; ++r)
    if (!xHasStage[r]) planMovementOf(Copy, ringA[r], Through).Split += float(fill - sum[1 - r]);
}

void UpdateSideStreetSplit(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double KeptIdle,
                           const LeftOutLegsShare& LeftOut) {
  const TIntersectTimingPlanRecord& plan = Copy.IntersectTimingPlan;
  // The cross street gets one common split only when neither of its approaches has a left-turn
  // phase and it has no pedestrian phase of its own. In other cases its splits stay as they are.
  if (!IsUnprotectedApproach(Arterial, Copy, DIInto) || !IsUnprotectedApproach(Arterial, Copy, DIOutof)) return;
  if (plan.ApproachData[DIInto].ApproachWide.PedPhaseSeq != None) return;
  // The time of legs an import left out is not the cross street's.
  double split = SideStSplit(Arterial, Copy.IntersectStatic, plan) -
                 std::clamp(std::isfinite(KeptIdle) ? KeptIdle : 0.0, 0.0, 100.0);
  // A pedestrian phase on the artery also takes time from the cycle, so it comes off what is left
  // for the cross street.
  if (plan.ApproachData[DIRight].ApproachWide.PedPhaseSeq != None)
    split -= plan.ApproachData[DIRight].MovementData[Pedestrian].Split;
  // Left-out legs' phases in the artery's barrier lengthen it where their
  // ring is the longer; those in the cross street's keep their ring's time.
  const std::array<double, 2> artery = StreetRingSplits(Arterial, Copy.IntersectStatic, plan, 0, LeftOut);
  const std::array<double, 2> bare = StreetRingSplits(Arterial, Copy.IntersectStatic, plan, 0, {});
  // Only growth of the longer ring counts. With bare artery rings of 50 and 60, a left-out phase
  // of 10 in the first ring makes them 60 and 60 and costs the cross street nothing; in the second
  // ring it makes them 50 and 70 and costs 10.
  split -= std::max(0.0, std::max(artery[0], artery[1]) - std::max(bare[0], bare[1]));
  split = std::max(split, 0.0);
  // Each cross through shares its ring with that ring's left-out phases, so it gets the common
  // split less their time, and not less than 0.
  planMovementOf(Copy, DIInto, Through).Split = float(std::max(split - LeftOut.InStreet[1][0], 0.0));
  planMovementOf(Copy, DIOutof, Through).Split = float(std::max(split - LeftOut.InStreet[1][1], 0.0));
}

void SplitExit(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction,
               MovementIndex Movement, bool LeftoverToThrough, double NetworkCycle, double KeptIdle,
               const LeftOutLegsShare& LeftOut) {
  // Follows one typed split through the plan, and the order matters. The opposite approach and the
  // split-phased pair are matched first, so that the leftover is measured on consistent splits;
  // the cross street is then fitted to the new artery, and the bands come last because they depend
  // on all of these.
  TIntersectTimingPlanRecord& plan = Copy.IntersectTimingPlan;
  const DirectionIndex o = OppositeDirection[Direction];
  if (Movement == Pedestrian && plan.ApproachData[Direction].ApproachWide.PedPhaseSeq != None)
    planMovementOf(Copy, o, Pedestrian).Split = planMovementOf(Copy, Direction, Pedestrian).Split;
  const bool arterial = Direction == DIRight || Direction == DILeft;
  if (IsUnprotectedApproach(Arterial, Copy, Direction) && IsUnprotectedApproach(Arterial, Copy, o)) {
    // A left-out leg's phase in the street's barrier runs beside one of the
    // two throughs in its ring: the other through runs on for that time, so
    // that both rings still reach the barrier together.
    const int street = arterial ? 0 : 1;
    const auto ringOf = [](DirectionIndex d) { return d == DIRight || d == DIInto ? 0 : 1; };
    const double beside = LeftOut.InStreet[street][ringOf(Direction)] - LeftOut.InStreet[street][ringOf(o)];
    // With 8 percent of left-out phases in the typed approach's ring, none in the opposite ring
    // and a through split of 40, the opposite through gets 48. Both rings then reach the barrier
    // at 48.
    const double split = double(planMovementOf(Copy, Direction, Through).Split) + beside;
    planMovementOf(Copy, o, Through).Split = float(std::max(std::isfinite(split) ? split : 0.0, 0.0));
  }
  keepSplitPhasedPair(Copy, Direction, Movement);
  // A typed arterial through is left out because the leftover goes to the arterial throughs, which
  // would overwrite the value just entered. The cross street takes up the difference through
  // UpdateSideStreetSplit instead.
  if (LeftoverToThrough && !(arterial && Movement == Through))
    GiveLeftoverToThroughSplits(Arterial, Copy, KeptIdle, Direction, Movement, LeftOut);
  if (arterial) UpdateSideStreetSplit(Arterial, Copy, KeptIdle, LeftOut);
  ResetBandOffsets(Arterial, Copy, NetworkCycle);
  ResetBandWidths(Arterial, Copy, NetworkCycle);
}

// ---------------------------------------------------------------------------
// Phase sequences

void EqualizeSplitPhasedApproach(TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction, MovementIndex Source,
                                 bool UseLarger) {
  TMovementTimingPlanRecord& thru = planMovementOf(Copy, Direction, Through);
  TMovementTimingPlanRecord& left = planMovementOf(Copy, Direction, LeftTurn);
  MovementIndex source = Source == LeftTurn ? LeftTurn : Through;
  // UseLarger overrules Source, and equal splits choose the through movement. Taking the larger
  // split means that neither movement loses time when the pair becomes one phase.
  if (UseLarger) source = left.Split > thru.Split ? LeftTurn : Through;
  const MovementIndex target = source == Through ? LeftTurn : Through;
  TMovementStaticRecord* movements = Copy.IntersectStatic.ApproachData[Direction].MovementData;
  // The static record is copied whole, phase number and minimum times included. Start-up lost time
  // and green extension describe the target movement itself, so they are saved first and put back
  // afterwards.
  const float startUp = movements[target].StartUpLostTime;
  const float extension = movements[target].GreenExtensionTime;
  movements[target] = movements[source];
  movements[target].StartUpLostTime = startUp;
  movements[target].GreenExtensionTime = extension;
  planMovementOf(Copy, Direction, target) = planMovementOf(Copy, Direction, source);
}

void LeftPhaseChange(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction,
                     SequenceIndex Sequence, double NetworkCycle, double KeptIdle, const LeftOutLegsShare& LeftOut) {
  TIntersectTimingPlanRecord& plan = Copy.IntersectTimingPlan;
  const DirectionIndex o = OppositeDirection[Direction];
  plan.ApproachData[Direction].ApproachWide.LeftPhaseSeq = Sequence;
  // Split phasing involves both approaches of a street: each runs its own through and left turn
  // together, one approach after the other. Choosing SplitLead here therefore evens out both
  // approaches and makes the opposite one SplitLag.
  if (Sequence == SplitLead || Sequence == SplitLag) {
    EqualizeSplitPhasedApproach(Copy, Direction, Through, true);
    EqualizeSplitPhasedApproach(Copy, o, Through, true);
    plan.ApproachData[o].ApproachWide.LeftPhaseSeq = Sequence == SplitLead ? SplitLag : SplitLead;
  } else if (IsSplitPhased(plan, o)) {
    // When this approach leaves split phasing the opposite one cannot stay in it alone. It keeps
    // its place in the order: SplitLead becomes Lead and SplitLag becomes Lag.
    plan.ApproachData[o].ApproachWide.LeftPhaseSeq = leftSeqOf(plan, o) == SplitLead ? Lead : Lag;
  }
  UpdateSideStreetSplit(Arterial, Copy, KeptIdle, LeftOut);
  ResetBandOffsets(Arterial, Copy, NetworkCycle);
}

bool HasVolumes(const TIntersectTimingPlanRecord& Plan) {
  for (const TApproachTimingPlanRecord& a : Plan.ApproachData)
    for (const TLaneGroupTimingPlanRecord& g : a.LaneGroupData)
      if (g.Volume > 0) return true;
  return false;
}

VCSplitsOutcome SetVCSplits(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double NetworkCycle,
                            bool KeepParts, const LeftOutLegsShare& LeftOut) {
  MovementSplitTable splits{};
  // Only the split table is used; the cycle length that the call returns is dropped, so the cycle
  // itself does not change.
  GetCycleLengthForCriticalVCRatio(Arterial, Copy.IntersectStatic, Copy.IntersectTimingPlan, NetworkCycle, 1.0, splits);
  // A movement running phases in sequence gives each phase a time other
  // movements run beside it, and the editor keeps only its whole split: the
  // ring fit, movement by movement, would give those phases two times. The
  // sequence and every movement running one of its phases keep their splits.
  std::set<int> sequenced;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) {
      const std::vector<int> phases = MovementPhases(Copy.IntersectStatic.ApproachData[d].MovementData[m]);
      // A movement counts only if it runs more than one phase and has time in the plan. All its
      // phases go into the set, so that the next pass also finds the other movements running one
      // of them.
      if (phases.size() > 1 && Copy.IntersectTimingPlan.ApproachData[d].MovementData[m].Split > 0)
        sequenced.insert(phases.begin(), phases.end());
    }
  if (!sequenced.empty())
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        for (int p : MovementPhases(Copy.IntersectStatic.ApproachData[d].MovementData[m]))
          if (sequenced.count(p)) splits[size_t(d)][size_t(m)] = -1;
  // The entries set to -1 do not count as computed. If no other movement got a split, the function
  // stops here with the copy unchanged.
  bool any = false;
  for (const auto& row : splits)
    for (float v : row) any = any || v > 0;
  if (!any) return VCSplitsOutcome::NoneComputed;
  // The shares of the flow ratios come approach by approach: a controller
  // runs them only as rings that take the cycle and meet at the barriers.
  MovementSplitTable fitted;
  RingSplitFit fit;
  fit.KeepParts = KeepParts;
  for (int b = 0; b < 2; ++b)
    for (int r = 0; r < 2; ++r) fit.LeftOutInStreet[b][r] = LeftOut.InStreet[b][r];
  // The fit writes to a table of its own, so a failure leaves the copy as it was.
  if (!FitSplitsToRings(Arterial, Copy.IntersectStatic, Copy.IntersectTimingPlan,
                        localCycleOf(Arterial, Copy, NetworkCycle), splits, fitted, fit))
    return VCSplitsOutcome::MinimumsDoNotFit;
  // Movements without a fitted split, those marked -1 among them, keep the split they have.
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      if (fitted[size_t(d)][size_t(m)] > 0)
        planMovementOf(Copy, DirectionIndex(d), MovementIndex(m)).Split = fitted[size_t(d)][size_t(m)];
  ResetBandOffsets(Arterial, Copy, NetworkCycle);
  ResetBandWidths(Arterial, Copy, NetworkCycle);
  return VCSplitsOutcome::Set;
}

namespace {

// What the edit model reads as a node's records, with the copy's plan or
// another in place of the document's.
ControllerNodeRecords recordsWith(const TDiagramRoute* route, const IntersectionLink* node,
                                  const TIntersectStaticRecord* st, const TIntersectTimingPlanRecord& plan) {
  ControllerNodeRecords r = RecordsOfNode(route, node);
  // Without a static record, the node's own from the document stays in place; the plan is replaced
  // in either case.
  if (st) r.Static = *st;
  r.Plan = plan;
  return r;
}

bool offsetHeldBy(const TIntersectTimingPlanRecord& plan) {
  // The offset may not move when it is locked, or when the node runs an uncoordinated cycle.
  const int adjusted = plan.IntersectionWide.AdjustedCycle;
  return (plan.IntersectionWide.TimingOptions & kTimingOptionOffsetLocked) || adjusted == UncoordinatedSpecifiedCL ||
         adjusted == UncoordinatedImpliedCL;
}

// The time each phase runs (percent), as the movements give it.
std::map<int, double> phaseTimesOf(const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan) {
  std::map<int, double> out;
  // A phase can have several runs, one for each movement that uses it. The longest counts: runs of
  // 20 and 25 percent give 25.
  for (const auto& [q, runs] : PhaseRunsOf(st, plan))
    for (const PhaseRun& r : runs) out[q] = std::max(out[q], r.Time);
  return out;
}

// The rules the new plans break that the plans as they were did not.
QStringList newBreaks(const std::vector<ControllerMember>& members, const ControllerPlanSnapshot& before,
                      const ControllerPlanSnapshot& after) {
  // Breaks are matched by rule and text, so one that existed before but now reads differently
  // counts as new. Faults that the plans already had do not block a change.
  const std::vector<PlanRuleBreak> was = CheckControllerWith(members, before).Breaks;
  QStringList out;
  for (const PlanRuleBreak& b : CheckControllerWith(members, after, &before).Breaks)
    if (std::none_of(was.begin(), was.end(),
                     [&b](const PlanRuleBreak& w) { return w.Rule == b.Rule && w.Text == b.Text; }))
      out << b.Text;
  return out;
}

}  // namespace

ControllerVCSplits SetControllerVCSplits(TDiagramRoute* Route, IntersectionLink* Node,
                                         TPseudoStaticIntersectRecord& Copy, double NetworkCycle) {
  // Tries three ways in turn. A node alone on its controller, with no movement running phases in
  // sequence, goes straight to SetVCSplits. Otherwise the whole controller is split phase by
  // phase, and if that gives nothing it can run, the node is fitted alone under stricter
  // conditions. On these last two ways Copy is written only once a plan has passed.
  ControllerVCSplits out;
  if (!Route || !Node || !Node->IntersectionParameters) return out;
  const ArterialRecord& art = Route->ArterialParameters;
  std::vector<ControllerMember> members = ControllerMembersOf(Route, Node);
  // The edited node has to be at index 0: the code below takes its records from Copy, and the
  // loops over the other nodes start at 1.
  if (members.empty() || members.front().Node != Node) members.insert(members.begin(), {Route, Node});
  // The search starts after the edited node, so that one always stays. The others need parameters
  // and a current plan, because both are dereferenced below without another test.
  members.erase(std::remove_if(members.begin() + 1, members.end(),
                               [](const ControllerMember& m) {
                                 return !m.Route || !m.Node || !m.Node->IntersectionParameters || !CurrentPlanOf(m.Node);
                               }),
                members.end());
  bool sequenced = false;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      sequenced = sequenced || (MovementPhases(Copy.IntersectStatic.ApproachData[d].MovementData[m]).size() > 1 &&
                                Copy.IntersectTimingPlan.ApproachData[d].MovementData[m].Split > 0);
  // The node's left-out legs' phases within a street's barrier keep their
  // time in their ring.
  const LeftOutLegsShare leftOut =
      LeftOutLegsTimes(Copy.IntersectStatic, Copy.IntersectTimingPlan, Node->IntersectionParameters->LeftOutPhase);
  if (members.size() < 2 && !sequenced) {
    out.Outcome = SetVCSplits(art, Copy, NetworkCycle, false, leftOut);
    return out;
  }
  // Volumes at any node of the controller are enough, since the phases are shared. With none at
  // all there is nothing to compute, and the result goes back as it was created.
  bool volumes = HasVolumes(Copy.IntersectTimingPlan);
  for (size_t i = 1; i < members.size(); ++i) volumes = volumes || HasVolumes(*CurrentPlanOf(members[i].Node));
  if (!volumes) return out;
  const QString name = Node->IntersectionParameters->NameOfIntAndID();

  // The controller as it is, the edited node as the editor holds it.
  ControllerPlanSnapshot before;
  before.emplace(Node, recordsWith(Route, Node, &Copy.IntersectStatic, Copy.IntersectTimingPlan));
  for (size_t i = 1; i < members.size(); ++i)
    before.emplace(members[i].Node, RecordsOfNode(members[i].Route, members[i].Node));

  std::vector<TIntersectTimingPlanRecord> plans;
  // All plans are in the vector before the next loop takes their addresses. Adding one later could
  // move the storage and leave the pointers in nodes dangling.
  plans.push_back(Copy.IntersectTimingPlan);
  for (size_t i = 1; i < members.size(); ++i) plans.push_back(*CurrentPlanOf(members[i].Node));
  std::vector<ControllerNodeTimings> nodes;
  for (size_t i = 0; i < members.size(); ++i)
    nodes.push_back({members[i].Route, members[i].Node,
                     i == 0 ? &Copy.IntersectStatic : &members[i].Node->IntersectionParameters->Static, &plans[i],
                     // The editor shows the node's offset: it stays, the others move.
                     i == 0 || offsetHeldBy(plans[i])});
  // The splitter works on the plans through the pointers in nodes. These are copies, so the
  // document and Copy stay untouched if the result is turned down.
  const ControllerSplitsResult step = SplitControllerByPhase(nodes, NetworkCycle);
  if (step == ControllerSplitsResult::MinimumsDoNotFit) {
    out.Outcome = VCSplitsOutcome::MinimumsDoNotFit;
    return out;
  }
  if (step == ControllerSplitsResult::HeldOffsetsApart) {
    out.Outcome = VCSplitsOutcome::Kept;
    out.Told = name + QStringLiteral(": the locked or free-running offsets of its controller cannot all be kept; "
                                     "its splits are kept.");
    return out;
  }
  ControllerPlanSnapshot after = before;
  TPseudoStaticIntersectRecord trial = Copy;
  QStringList broken;
  bool byPhase = step == ControllerSplitsResult::Applied;
  if (byPhase) {
    trial.IntersectTimingPlan = plans[0];
    for (size_t i = 1; i < members.size(); ++i) after[members[i].Node].Plan = plans[i];
    after[Node].Plan = trial.IntersectTimingPlan;
    // The new plans are checked together, since a rule can involve several nodes. One new break is
    // enough to refuse the whole set.
    broken = newBreaks(members, before, after);
    byPhase = broken.isEmpty();
  }
  if (!byPhase) {
    // No phase-by-phase plan the controller can run: the node's movements
    // fitted alone, each ring's part of each street kept where other nodes
    // share its barriers, and only where that changes no phase another node
    // runs (they keep their plans).
    trial = Copy;
    // Drops the refused plans of the other nodes, so that the next check sees them as they are
    // now.
    after = before;
    const VCSplitsOutcome fit = SetVCSplits(art, trial, NetworkCycle, members.size() > 1, leftOut);
    std::set<int> others;
    for (size_t i = 1; i < members.size(); ++i)
      for (int q : PhasesRunNow(*members[i].Node)) others.insert(q);
    const std::map<int, double> was = phaseTimesOf(Copy.IntersectStatic, Copy.IntersectTimingPlan),
                                now = phaseTimesOf(trial.IntersectStatic, trial.IntersectTimingPlan);
    // This is 0.05 second expressed as a percentage of the local cycle: 0.05 percent at 100
    // seconds, 0.1 percent at 50. The lower bound of 1 keeps the division valid for a cycle of 0.
    const double tol = 0.05 * 100.0 / std::max(1.0, localCycleOf(art, Copy, NetworkCycle));
    bool touchesOthers = false;
    // Only phases that another node also runs matter here. A shared phase that this node did not
    // run before counts as touched, whatever its time.
    for (const auto& [q, t] : now)
      if (others.count(q) && (!was.count(q) || std::fabs(was.at(q) - t) > tol)) touchesOthers = true;
    after[Node].Plan = trial.IntersectTimingPlan;
    const QStringList alone = fit == VCSplitsOutcome::Set && !touchesOthers ? newBreaks(members, before, after)
                                                                            : QStringList();
    // A fit alone that gives the node the splits it has changes nothing:
    // the command says why the controller's plan was not taken.
    const bool unchanged = fit == VCSplitsOutcome::Set &&
                           std::memcmp(&trial.IntersectTimingPlan, &Copy.IntersectTimingPlan,
                                       sizeof trial.IntersectTimingPlan) == 0;
    // The fit alone is taken only if it succeeded, left shared phases alone and broke no new rule.
    // A fit that changes nothing also counts as a refusal when the controller's plan had breaks to
    // report.
    if (fit != VCSplitsOutcome::Set || touchesOthers || !alone.isEmpty() || (unchanged && !broken.isEmpty())) {
      if (step == ControllerSplitsResult::NotRead && fit == VCSplitsOutcome::MinimumsDoNotFit) {
        out.Outcome = fit;
        return out;
      }
      // The breaks of the controller's plan are reported first; those of the node fitted alone are
      // used only when there are none.
      if (broken.isEmpty()) broken = alone;
      out.Outcome = VCSplitsOutcome::Kept;
      out.Told = broken.isEmpty()
                     ? name + QStringLiteral(": the times its controller's nodes give its phases show no rings and "
                                             "barriers to share them by; its splits are kept.")
                     : name + QStringLiteral(": its controller cannot run the splits the volumes give; its splits "
                                             "are kept, since new ones give: ") +
                           broken.join(QStringLiteral("; ")) + QLatin1Char('.');
      return out;
    }
  }
  Copy = trial;
  ResetBandOffsets(art, Copy, NetworkCycle);
  ResetBandWidths(art, Copy, NetworkCycle);
  if (byPhase)
    for (size_t i = 1; i < members.size(); ++i) {
      // A plan that is byte for byte the current one needs no change, so its node is left out of
      // the result.
      if (std::memcmp(&plans[i], CurrentPlanOf(members[i].Node), sizeof plans[i]) == 0) continue;
      // The band functions need static data and plan together, so a temporary record pairs the
      // member's own static data with its new plan. The caller gets the finished plan in Members
      // and has to store it.
      TPseudoStaticIntersectRecord m;
      m.IntersectStatic = members[i].Node->IntersectionParameters->Static;
      m.IntersectTimingPlan = plans[i];
      ResetBandOffsets(members[i].Route->ArterialParameters, m, NetworkCycle);
      ResetBandWidths(members[i].Route->ArterialParameters, m, NetworkCycle);
      out.Members.push_back({members[i].Route, members[i].Node, m.IntersectTimingPlan});
    }
  out.Outcome = VCSplitsOutcome::Set;
  return out;
}

// ---------------------------------------------------------------------------
// Displayed splits

double DisplayedSplitTolerance(int Decimals, bool SecondsUnit, double NetworkCycle) {
  // Half of the last digit shown, in percent. With no decimals and seconds on display, 0.5 second
  // in a cycle of 80 seconds is 0.5 * 100 / 80 = 0.625 percent.
  double t = 0.5 * std::pow(10.0, -Decimals);
  if (SecondsUnit && NetworkCycle > 0) t *= 100.0 / NetworkCycle;
  return t;
}

bool BalanceRingSplit(const SequenceOfMovements& Ring, TDisplayedSplits& Displayed, double Tolerance) {
  double exact = 0, shown = 0;
  for (const SequenceOfMovementsRecord& s : Ring) {
    // Unused red has no displayed split, and the range tests keep the indexes inside the Displayed
    // table. The second loop has to use the same filter, so that the stage it picks was also part
    // of the sums.
    if (s.SpecialCase == SCUnusedRed || s.Direction >= kDirectionCount || s.Movement >= kMovementCount) continue;
    exact += s.StageSplit;
    shown += Displayed[s.Direction][s.Movement];
  }
  const double d = exact - shown;
  if (!(std::fabs(d) > Tolerance)) return false;
  const SequenceOfMovementsRecord* best = nullptr;
  double bestMiss = 0;
  for (const SequenceOfMovementsRecord& s : Ring) {
    if (s.SpecialCase == SCUnusedRed || s.Direction >= kDirectionCount || s.Movement >= kMovementCount) continue;
    // Finds the stage whose own rounding error is closest to the ring's whole error. Exact splits
    // of 33.4, 33.3 and 33.3 shown as 33 each give d = 1; the first stage misses by 0.4, the
    // nearest to 1, and is shown as 34. A tie stays with the earlier stage.
    const double miss = std::fabs(s.StageSplit - Displayed[s.Direction][s.Movement] - d);
    if (!best || miss < bestMiss) {
      best = &s;
      bestMiss = miss;
    }
  }
  if (!best) return false;
  Displayed[best->Direction][best->Movement] += float(d);
  return true;
}

void BalanceDisplayedSplits(const ArterialRecord& Arterial, const TPseudoStaticIntersectRecord& Copy,
                            TDisplayedSplits& Displayed, double Tolerance) {
  DirectionIndex a = DIRight, x = DIInto;
  GetRing1Approaches(Copy.IntersectStatic, Copy.IntersectTimingPlan, a, x);
  SequenceOfMovements seq;
  // Each ring has to add up by itself, so the two are balanced one after the other. Only the
  // displayed numbers change; the plan keeps its exact splits.
  for (const DirectionSet ring : {directionSet(a, x), directionSet(OppositeDirection[a], OppositeDirection[x])}) {
    int barrier = -1;
    GetRingSequenceOfMovements(Arterial, Copy.IntersectStatic, Copy.IntersectTimingPlan, ring, seq, barrier);
    BalanceRingSplit(seq, Displayed, Tolerance);
  }
}

// ---------------------------------------------------------------------------
// Dragging

double DragMinimumSeconds(const TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction, MovementIndex Movement) {
  const TMovementStaticRecord& m = Copy.IntersectStatic.ApproachData[Direction].MovementData[Movement];
  const uint8_t options = Copy.IntersectTimingPlan.ApproachData[Direction].MovementData[Movement].MovementTimingOptions;
  double t = 0;
  // Walk 7 and flashing 12 make 19, more than a warning lag of 5; yellow 4 and all-red 1 bring it
  // to 24 seconds. A minimum split of 20 then changes nothing. If clearance is overridden the
  // result is 20, and with both overrides it is 0.
  if (!(options & kMovementOptionClearanceOverrides))
    t = std::max(0.0, std::max(double(m.WalkTime) + m.FlashingDontWalkTime, double(m.AdvanceWarningFlasherLagTime)) +
                          m.YellowTime + m.AllRedTime);
  if (!(options & kMovementOptionMinimumSplitOverrides)) t = std::max(t, double(m.MinimumSplit));
  return t;
}

namespace {

// The two figures have different units: Sum is a percentage of the cycle and MinimumSec is in
// seconds, so the limits convert one before comparing.
struct DragPart {
  double Sum = 0;
  double MinimumSec = 0;
};

// A sequence of the drag: its stages and where "before" ends (inclusive).
struct DragSequence {
  SequenceOfMovements Stages;
  int BeforeEnd = -1;
  DragPart Before, After;
};

int stageIndexOf(const SequenceOfMovements& seq, DirectionIndex d, MovementIndex m) {
  // Unused red can carry the direction and movement of a real stage, so it is skipped to find the
  // stage itself. The result is -1 if the movement does not run in this sequence.
  for (size_t i = 0; i < seq.size(); ++i)
    if (seq[i].Direction == d && seq[i].Movement == m && seq[i].SpecialCase != SCUnusedRed) return int(i);
  return -1;
}

// The part of a ring on the side of its divide that holds index.
void keepSideOfDivide(SequenceOfMovements& seq, int barrier, int index) {
  // With barrier 1 in five stages, index 0 keeps stages 0 and 1, and index 3 keeps stages 2 to 4.
  // Removing the front shifts the remaining indexes, so a caller must look up its boundary again.
  // A ring without a divide, or with nothing after it, stays whole.
  if (barrier < 0 || barrier + 1 >= int(seq.size())) return;
  if (index <= barrier)
    seq.resize(size_t(barrier) + 1);
  else
    seq.erase(seq.begin(), seq.begin() + barrier + 1);
}

void measureParts(const TPseudoStaticIntersectRecord& c, DragSequence& s, bool second) {
  for (int i = 0; i < int(s.Stages.size()); ++i) {
    const SequenceOfMovementsRecord& st = s.Stages[size_t(i)];
    DragPart& part = i <= s.BeforeEnd ? s.Before : s.After;
    const bool pedestrianTakenOut = second && st.Movement == Pedestrian && st.SpecialCase != SCUnusedRed &&
                                    !fixedSeconds(c, st.Direction, st.Movement);
    if (!pedestrianTakenOut) part.Sum += st.StageSplit;
    if (st.SpecialCase == SCUnusedRed || fixedSeconds(c, st.Direction, st.Movement)) continue;
    part.MinimumSec += DragMinimumSeconds(c, st.Direction, st.Movement);
  }
}

int beforeEndOf(const SequenceOfMovements& seq, int boundary) {
  // Stops at the boundary or at the first unused red, whichever comes first. If neither turns up,
  // the whole sequence counts as before.
  for (int i = 0; i < int(seq.size()); ++i)
    if (i == boundary || seq[size_t(i)].SpecialCase == SCUnusedRed) return i;
  return int(seq.size()) - 1;
}

}  // namespace

bool DragSplitBoundary(const ArterialRecord& Arterial, double NetworkCycle, TSplitDragState& Drag, int X, int Width) {
  // Without movement, or without a width to scale by, there is nothing to do.
  if (X == Drag.BeginX || Width <= 0) return false;
  // Turns pixels into a share of the cycle: 12 pixels on a diagram 400 wide are 3 percent. BeginX
  // moves on even if the drag is refused further down, so each call handles only the latest step.
  double delta = double(X - Drag.BeginX) * 100.0 / Width;
  Drag.BeginX = X;
  TPseudoStaticIntersectRecord& c = Drag.Work;
  const TIntersectStaticRecord& st = c.IntersectStatic;
  const TIntersectTimingPlanRecord& plan = c.IntersectTimingPlan;
  const MovementHotSpotsRecord& hs = Drag.HotSpot;
  const bool nonConsecutive = IsNonConsecutiveSequence(plan);
  const double cycle = localCycleOf(Arterial, c, NetworkCycle);
  if (!(cycle > 0)) return false;

  // The first sequence holds the stage at the hot spot. A second one, from the opposite ring, is
  // added for a barrier or a pedestrian boundary, where both rings have to move together.
  std::vector<DragSequence> seqs(1);
  int boundary0 = -1;
  if (hs.HotSpotType == HSBarrier || (nonConsecutive && hs.HotSpotType != HSBarrier)) {
    int barrier = -1;
    GetRingSequenceOfMovements(Arterial, st, plan, directionSet(hs.SubRingDir, hs.SubRingCrossDir), seqs[0].Stages,
                               barrier);
    boundary0 = stageIndexOf(seqs[0].Stages, hs.Direction, hs.Movement);
    if (hs.HotSpotType == HSBarrier) {
      seqs.emplace_back();
      int barrier1 = -1;
      GetRingSequenceOfMovements(Arterial, st, plan,
                                 directionSet(OppositeDirection[hs.SubRingDir], OppositeDirection[hs.SubRingCrossDir]),
                                 seqs[1].Stages, barrier1);
      seqs[1].BeforeEnd = beforeEndOf(seqs[1].Stages, barrier1);
    } else {
      keepSideOfDivide(seqs[0].Stages, barrier, boundary0);
      if (hs.HotSpotType == HSPedestrianBoundary) {
        seqs.emplace_back();
        int barrier1 = -1;
        GetRingSequenceOfMovements(
            Arterial, st, plan, directionSet(OppositeDirection[hs.SubRingDir], OppositeDirection[hs.SubRingCrossDir]),
            seqs[1].Stages, barrier1);
        // The opposite ring keeps the same side of its divide as the first one. Index 0 stands for
        // the side before it and the last index for the side after it.
        keepSideOfDivide(seqs[1].Stages, barrier1, boundary0 <= barrier ? 0 : int(seqs[1].Stages.size()) - 1);
        int b1 = -1;
        if (hs.Movement == Pedestrian) b1 = stageIndexOf(seqs[1].Stages, hs.Direction, hs.Movement);
        // If the dragged pedestrian stage is not in this ring, the boundary falls just before its
        // first pedestrian stage. A result of -1 leaves nothing before the boundary, and the drag
        // is then refused for lack of time there.
        if (b1 < 0)
          for (int i = 0; i < int(seqs[1].Stages.size()); ++i)
            if (seqs[1].Stages[size_t(i)].Movement == Pedestrian) {
              b1 = i - 1;
              break;
            }
        seqs[1].BeforeEnd = b1 < 0 ? -1 : beforeEndOf(seqs[1].Stages, b1);
      } else {
        auto& v = seqs[0].Stages;
        v.erase(std::remove_if(v.begin(), v.end(), [](const auto& s) { return s.Movement == Pedestrian; }), v.end());
      }
      // The lookup is repeated because stages may have been removed in front of the boundary.
      boundary0 = stageIndexOf(seqs[0].Stages, hs.Direction, hs.Movement);
    }
  } else {
    GetSequenceOfMovements(Arterial, st, plan, hs.SubRingDir, seqs[0].Stages);
    boundary0 = stageIndexOf(seqs[0].Stages, hs.Direction, hs.Movement);
  }
  if (boundary0 < 0) return false;
  seqs[0].BeforeEnd = beforeEndOf(seqs[0].Stages, boundary0);

  for (size_t k = 0; k < seqs.size(); ++k) measureParts(c, seqs[k], k > 0);
  const double secToPercent = 100.0 / cycle;
  // One delta serves all sequences, so each of them may narrow it further and none may widen it.
  // Splits change only after every sequence has accepted the result, which keeps the rings in
  // step.
  for (const DragSequence& s : seqs) {
    if (!(s.Before.Sum > 0)) return false;
    if (delta >= 0) {
      // Moving right takes time from the stages after the boundary. If they hold 40 percent and
      // need 20 seconds of an 80-second cycle, the limit is 40 - 20.01 * 1.25, or just under 15
      // percent.
      double limit = s.After.Sum - (s.After.MinimumSec + kDragMarginSec) * secToPercent;
      // With no time after the boundary, the stages before it can grow only into the part of the
      // street's split that the sub-ring has not used.
      if (!(s.After.Sum > 0)) {
        double major = 0, minor = 0;
        GetMajorMinorSplits(Arterial, st, plan, hs.SubRingDir, major, minor);
        double subRing = 0;
        for (TSplitFlexibilityIndex f : {SFScaledWithExcess, SFFixedSeconds, SFFixedPercentage})
          subRing += TotalSplitInSubRing(plan, hs.SubRingDir, f);
        limit = major - subRing;
      }
      // A limit below 0 means that the stages are already under their least time. It is raised to
      // 0, so the boundary stays put and does not jump the other way.
      delta = std::clamp(delta, 0.0, std::max(limit, 0.0));
    } else {
      const double limit = -s.Before.Sum + (s.Before.MinimumSec + kDragMarginSec) * secToPercent;
      delta = std::clamp(delta, std::min(limit, 0.0), 0.0);
    }
    // Pressed against a limit: what is left is rounding.
    if (std::fabs(delta) < 1e-6) return false;
  }

  for (size_t k = 0; k < seqs.size(); ++k) {
    const DragSequence& s = seqs[k];
    for (int i = 0; i < int(s.Stages.size()); ++i) {
      const SequenceOfMovementsRecord& stage = s.Stages[size_t(i)];
      if (stage.SpecialCase == SCUnusedRed || fixedSeconds(c, stage.Direction, stage.Movement)) continue;
      // measureParts left these stages out of the second sequence's sum, so they may not take a
      // share of the change either.
      if (k > 0 && stage.Movement == Pedestrian) continue;
      const bool before = i <= s.BeforeEnd;
      const DragPart& part = before ? s.Before : s.After;
      if (!(part.Sum > 0)) continue;
      const double f = before ? delta : -delta;
      // Each stage changes in proportion to its length. A delta of 6 over stages of 20 and 10
      // gives them 4 and 2. The lengths come from the measured sequence, not from the plan being
      // changed, so earlier writes do not distort later shares.
      planMovementOf(c, stage.Direction, stage.Movement).Split += float(f * stage.StageSplit / part.Sum);
      if (k == 0) keepSplitPhasedPair(c, stage.Direction, stage.Movement);
    }
  }
  return true;
}

bool TrackUnusedSubRingRed(const ArterialRecord& Arterial, double NetworkCycle, TSplitDragState& Drag, bool Starting) {
  TPseudoStaticIntersectRecord& c = Drag.Work;
  SequenceOfMovements seq;
  // Reads whatever seq holds at the moment, so the sequence must be refilled before each call. The
  // result is -1 when the sequence does not end in unused red, and 0 when that red belongs to the
  // same movement as the stage before it.
  auto endingRed = [&seq]() -> double {
    if (seq.empty() || seq.back().SpecialCase != SCUnusedRed) return -1;
    if (seq.size() >= 2 && seq[seq.size() - 2].Direction == seq.back().Direction &&
        seq[seq.size() - 2].Movement == seq.back().Movement)
      return 0;
    return seq.back().StageSplit;
  };
  // The starting call only records the red at the end of each direction's sub-ring. Later calls
  // compare with these values to find what the drag has changed.
  if (Starting) {
    for (int d = 0; d < kDirectionCount; ++d) {
      GetSequenceOfMovements(Arterial, c.IntersectStatic, c.IntersectTimingPlan, DirectionIndex(d), seq);
      Drag.StartUnusedSubRingRedTime[d] = float(std::max(endingRed(), 0.0));
    }
    return false;
  }
  bool changed = false;
  const double cycle = localCycleOf(Arterial, c, NetworkCycle);
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    GetSequenceOfMovements(Arterial, c.IntersectStatic, c.IntersectTimingPlan, d, seq);
    if (seq.empty()) continue;
    const double now = endingRed();
    // Red that grew from 5 to 8 percent gives b = 3, which a stage can take up. Red of 5 that has
    // vanished gives -5, and a stage has to give that much back.
    double b = now < 0 ? -double(Drag.StartUnusedSubRingRedTime[d]) : now - Drag.StartUnusedSubRingRedTime[d];
    if (seq.front().SpecialCase == SCUnusedRed) b = 0;
    if (std::fabs(b) < 1e-6) continue;
    // The longest stage that is not fixed in seconds takes the whole change, as it is the one
    // least altered by it.
    const SequenceOfMovementsRecord* largest = nullptr;
    for (const SequenceOfMovementsRecord& s : seq)
      if (s.SpecialCase != SCUnusedRed && !fixedSeconds(c, s.Direction, s.Movement) &&
          (!largest || s.StageSplit > largest->StageSplit))
        largest = &s;
    if (!largest) continue;
    const DirectionIndex md = largest->Direction;
    const MovementIndex mm = largest->Movement;
    // The split has not changed yet, so the change goes into the time asked for: a split that will
    // gain 2 seconds has to cover 2 seconds less now, and one that will lose 2 has to cover 2
    // more.
    const double m = b * cycle / 100.0;
    const TMovementStaticRecord& rec = c.IntersectStatic.ApproachData[md].MovementData[mm];
    const uint8_t options = c.IntersectTimingPlan.ApproachData[md].MovementData[mm].MovementTimingOptions;
    const CrossingInstance none;
    const bool clearanceFits = (options & kMovementOptionClearanceOverrides) ||
                               ClearanceTimeOK(none, Arterial, c.IntersectStatic, NetworkCycle, c.IntersectTimingPlan,
                                               md, mm, MovementClearanceTime(rec) - m);
    const bool minimumFits = (options & kMovementOptionMinimumSplitOverrides) ||
                             ClearanceTimeOK(none, Arterial, c.IntersectStatic, NetworkCycle, c.IntersectTimingPlan, md,
                                             mm, rec.MinimumSplit - m);
    // If either time would not fit, this direction keeps its changed red and the loop goes on with
    // the next one.
    if (!clearanceFits || !minimumFits) continue;
    planMovementOf(c, md, mm).Split += float(b);
    // The partner of a split-phased movement follows at once, because the next direction's
    // sequence is built from this same plan.
    keepSplitPhasedPair(c, md, mm);
    changed = true;
  }
  return changed;
}
