#pragma once
// The order in which the movements of an intersection run: whether a
// movement is controlled at all, the phase sequence of each direction, the
// two rings and the complete sequence by phase number.
//
// Splits are percent of the intersection's local cycle. The routines read the
// artery record, the intersection's static record and one timing-plan record
// and never change them; only RunPhasesAt sets a plan's splits.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
struct IntersectionLink;

enum SpecialCaseMovementIndex : uint8_t {
  SCNormal,
  SCDualLeft,  // a left turn that runs together with the opposing left turn
  SCUnusedRed  // time of the ring in which none of its movements is green
};

// One step of a ring sequence.
struct SequenceOfMovementsRecord {
  DirectionIndex Direction = DIRight;
  MovementIndex Movement = Through;
  int32_t PhaseNumber = 0;
  SpecialCaseMovementIndex SpecialCase = SCNormal;
  float StageSplit = 0;  // percent
  bool Tagged = false;   // free for callers; left false here
};

// Owned by the caller; the routines clear it and reuse its capacity.
using SequenceOfMovements = std::vector<SequenceOfMovementsRecord>;

// Set of directions (bit n = DirectionIndex n), as GetRingSequenceOfMovements takes it.
using DirectionSet = uint8_t;
constexpr DirectionSet directionSet(DirectionIndex a, DirectionIndex b) {
  return static_cast<DirectionSet>((1u << a) | (1u << b));
}

// The phases a movement runs, in the order it runs them: its phase number,
// then the phases it runs next in sequence. Empty without a phase number;
// a repeated number counts once.
inline std::vector<int> MovementPhases(const TMovementStaticRecord& m) {
  std::vector<int> out;
  if (m.PhaseNumber == 0) return out;
  out.push_back(m.PhaseNumber);
  for (uint8_t p : m.SequencePhaseNumber)
    if (p != 0 && std::find(out.begin(), out.end(), int(p)) == out.end()) out.push_back(p);
  return out;
}

// The time a movement gives each phase it runs, in the order of `phases`
// (MovementPhases): the sequence splits for all but the last (at most two
// are stored), the rest of the movement's split for the last.
inline std::vector<double> PhaseTimesOfMovement(const std::vector<int>& phases, const TMovementTimingPlanRecord& t) {
  std::vector<double> times;
  double in = 0;
  for (size_t j = 0; j < phases.size(); ++j) {
    const double time = j + 1 < phases.size() && j < 2 ? double(t.SequenceSplit[j]) : double(t.Split) - in;
    in += time;
    times.push_back(time);
  }
  return times;
}

// A running movement of a plan (a split above 0) with a phase number: the
// phases it runs (MovementPhases) and the time it gives each
// (PhaseTimesOfMovement). Listed by direction, then through, left turn and
// lagging left turn, whatever the plan's left-turn sequences.
struct MovementPhaseTimes {
  DirectionIndex d;
  MovementIndex m;
  std::vector<int> phases;
  std::vector<double> times;
};
std::vector<MovementPhaseTimes> MovementPhaseTimesOf(const TIntersectStaticRecord& Static,
                                                     const TIntersectTimingPlanRecord& Plan);

// Every running movement of Plan runs its phases for the times (percent)
// `At` gives them: the sequence splits for all but the last (at most two are
// stored), their sum as its split. A movement running a phase `At` does not
// hold keeps its split.
void RunPhasesAt(const TIntersectStaticRecord& Static, TIntersectTimingPlanRecord& Plan,
                 const std::map<int, double>& At);

// Phasing classes of a sequence value.
constexpr bool SequenceLeads(SequenceIndex s) { return s == Lead || s == LeadPlusLag || s == SplitLead; }
constexpr bool SequenceLags(SequenceIndex s) { return s == Lag || s == LeadPlusLag || s == SplitLag; }
constexpr bool SequencePresent(SequenceIndex s) { return s != None; }

// Movement designations.
inline constexpr int kMovementControlled = 0;
inline constexpr int kMovementNotServed = 1;
inline constexpr int kMovementNotControlled = 2;  // green all cycle

// 0 controlled, 1 not served, 2 not controlled by this signal.
int GetMovementDesignation(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                           const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, MovementIndex Movement);

// The movements that run in the ring of Direction's through movement.
void GetSequenceOfMovements(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                            SequenceOfMovements& Sequence);

// One whole ring: the artery part is built for DILeft when Directions holds
// it, else DIRight; the cross-street part for DIOutof when held, else DIInto.
// BarrierIndex is the index of the last step before the ring passes from one
// street to the other, -1 when it never does.
void GetRingSequenceOfMovements(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                const TIntersectTimingPlanRecord& Plan, DirectionSet Directions,
                                SequenceOfMovements& Sequence, int& BarrierIndex);

// The time of the ring neither street runs (percent) when the plan places it
// right before the cross street (kUnusedTimeBeforeStreet on DIInto), else 0:
// the ring then runs the artery, this time, the cross street. Without the
// flag the time is the ring's end. Split phasing ignores it.
double UnusedTimeBeforeCrossStreet(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                   const TIntersectTimingPlanRecord& Plan);

// Both rings as one list sorted by phase number, then direction, then
// movement; with MergeSamePhase a run of one phase number keeps its last step.
void GetCompleteSequence(const ArterialRecord& Arterial, SequenceOfMovements& Sequence,
                         const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                         bool MergeSamePhase);

DirectionIndex GetRing1Approach(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                                DirectionIndex Direction);
// Ring 1 is built from {First, Second}, ring 2 from their opposites.
void GetRing1Approaches(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                        DirectionIndex& First, DirectionIndex& Second);

// Split phasing on both streets: the ring runs by phase number, not by street.
bool IsNonConsecutiveSequence(const TIntersectTimingPlanRecord& Plan);

// 1 both left turns of the street lead, 2 both lag, 3 one leads and one
// lags, 0 otherwise (Lead+Lag counts as leading first).
int GetDualSequenceIndex(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction);

// The instance of the same intersection on a crossing artery, as the link
// rings find it, with its record of the current timing plan. All null: the
// intersection has no instance on a crossing artery.
struct CrossingInstance {
  const ArterialRecord* Arterial = nullptr;
  const TIntersectStaticRecord* Static = nullptr;
  const TIntersectTimingPlanRecord* CurrentPlan = nullptr;

  bool present() const { return Arterial && Static && CurrentPlan; }
};

// Whether a movement takes part in the timing: served here, its through
// served on the crossing instance (when both arteries have a compass
// orientation there), and its phasing or split present.
bool MovementIsUsed(const CrossingInstance& Crossing, const ArterialRecord& Arterial,
                    const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                    DirectionIndex Direction, MovementIndex Movement);

// The instance of Link on a crossing artery of the document (the first
// perpendicular member of its LTEverything ring), with its record of the
// current timing plan; none when there is no such instance.
CrossingInstance GetCrossingInstance(const TDiagramRoute* Route, const IntersectionLink* Link);

// MovementIsUsed for an intersection of a diagram of the document.
bool MovementIsUsed(const TDiagramRoute* Route, const IntersectionLink* Link, const TIntersectStaticRecord& Static,
                    const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, MovementIndex Movement);

// A lagging left turn facing a permitted opposing left turn, with neither
// movement allowing the yellow trap.
bool IsYellowTrapHazard(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                        DirectionIndex Direction);

// The time (percent) each phase takes from the movements that run it, in
// the order the movements come: a movement's split for one phase; in a
// sequence, the split it keeps for each phase but the last, the rest for the
// last. Left turns count only with their sequence.
struct PhaseRun {
  DirectionIndex Direction = DIRight;
  MovementIndex Movement = Through;
  size_t Place = 0;  // in the movement's sequence
  double Time = 0;
};
std::vector<std::pair<int, std::vector<PhaseRun>>> PhaseRunsOf(const TIntersectStaticRecord& Static,
                                                               const TIntersectTimingPlanRecord& Plan);

