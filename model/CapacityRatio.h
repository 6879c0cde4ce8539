#pragma once
// Capacity figures built on the saturation flows: the volume-to-capacity
// ratio of an approach's through lane group, and the cycle length at which
// the critical lane groups reach a target ratio, with splits that share the
// green in proportion to the flow ratios while keeping minimum greens.
#include <array>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/MovementSequences.h"
#include "model/SaturationFlow.h"

// [direction][movement]: percent of the current local cycle, -1 where none.
using MovementSplitTable = std::array<std::array<float, kMovementCount>, kDirectionCount>;

// The timing an intersection's critical cycle is computed from.
struct CapacityTiming {
  LaneGroupTiming LaneGroups;
  SequenceOfMovements Sequence[kDirectionCount];  // GetSequenceOfMovements per approach
  double CycleMultiplier = 1;                     // of the plan's AdjustedCycle
};

CapacityTiming GetCapacityTiming(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                 const TIntersectTimingPlanRecord& Plan, double NetworkCycle);

// Capacity (vehicles per hour) and volume-to-capacity ratio of the through
// lane group of Direction; false (both 0) when the through is not served or
// has no capacity.
bool GetThroughVCRatio(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, double& Capacity,
                       double& VCRatio);
bool GetThroughVCRatio(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                       double& Capacity, double& VCRatio);

// Network cycle (seconds) at which the critical flow ratios reach TargetVC,
// or -1 when none exists (the critical flow ratios reach 0.995 x TargetVC, or
// TargetVC is not a positive number). Splits: the proportional splits where
// computed (only with traffic), -1 elsewhere.
float GetCycleLengthForCriticalVCRatio(const CapacityTiming& Timing, const TIntersectStaticRecord& Static,
                                       const TIntersectTimingPlanRecord& Plan, double TargetVC,
                                       MovementSplitTable& Splits);
float GetCycleLengthForCriticalVCRatio(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle, double TargetVC,
                                       MovementSplitTable& Splits);

// The least split (percent of cycle seconds) a movement takes: its
// pedestrian or flasher clearance with yellow and all-red, and its minimum
// split.
double MovementMinimumSplit(const TMovementStaticRecord& Movement, double Cycle);

// The splits wanted for the movements (percent; -1 keeps a movement's
// split) fitted to the intersection's rings and barriers: each street's part
// lasts as long in both rings, the parts together take the cycle the rings
// ran before (the time neither street runs, a left-out leg's phases, stays),
// and within a part the wanted splits keep their proportions while no
// movement falls below its minimum. Movements not given a split, and
// pedestrian phases, keep theirs. False, with Fitted untouched, when the
// minimums do not fit.
bool FitSplitsToRings(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                      const TIntersectTimingPlanRecord& Plan, double Cycle, const MovementSplitTable& Wanted,
                      MovementSplitTable& Fitted);

// How FitSplitsToRings shares out a ring's part of a street.
struct RingSplitFit {
  // The least split (percent of Cycle) a movement given a split takes.
  double (*LeastSplit)(const TMovementStaticRecord& Movement, double Cycle) = MovementMinimumSplit;
  // Each ring's part of each street keeps the length it ran (the barriers
  // are those of a controller that runs several nodes); only the movements
  // within it share it anew.
  bool KeepParts = false;
  // A part with no movement given a split keeps its time even where that
  // outlasts its barrier (the ring idles the rest); otherwise that fails.
  bool FixedPartsMayOverrun = true;
  // Percent the phases of legs an import left out run within a street's
  // barrier: [street: 0 artery, 1 cross][0 the ring of DIRight's or
  // DIInto's through, 1 the other]. Their ring keeps that time beside its
  // movements.
  double LeftOutInStreet[2][2] = {};
};
bool FitSplitsToRings(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                      const TIntersectTimingPlanRecord& Plan, double Cycle, const MovementSplitTable& Wanted,
                      MovementSplitTable& Fitted, const RingSplitFit& Fit);

// The flow ratio (volume over saturation flow) of each through and left turn
// the critical cycle counts (served, in its approach's sequence, with a
// saturation flow); 0 elsewhere.
using MovementFlowRatios = std::array<std::array<double, kMovementCount>, kDirectionCount>;
MovementFlowRatios GetMovementFlowRatios(const CapacityTiming& Timing, const TIntersectStaticRecord& Static,
                                         const TIntersectTimingPlanRecord& Plan);
// Start-up lost time, yellow and all-red less the green extension (seconds).
double MovementLostTime(const TMovementStaticRecord& Movement);
