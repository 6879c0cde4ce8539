#pragma once
// Lane groups of an approach and their saturation flows: the ideal flow per
// lane times the lanes of the group times a chain of adjustment factors
// (lane width, heavy vehicles, grade, parking, bus blockage, area type, lane
// utilization, right and left turns, with the permitted left-turn model).
//
// User-entered factors are taken as they are where they are meaningful; a
// peak hour factor or lane utilization factor that is not a positive finite
// number never divides (see PeakHourFactorOf, GetLaneUtilizationFactor), and
// no NaN or infinity reaches a rounded saturation flow.
#include <array>
#include <cstdint>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

// Per lane group (Thru, LftTrn, RghtTrn): lanes, rounded volumes or
// saturation flows of one approach.
using LaneGroupValues = std::array<int32_t, kLaneGroupCount>;

// What the lane-group computations need of an intersection's timing besides
// its records, in one place so that a whole approach is computed from one
// snapshot. GetLaneGroupTiming fills it from the sequence, split, offset and
// cycle routines.
struct LaneGroupTiming {
  double LocalCycle = 100;  // seconds of the current plan, at least 1
  // GetMovementDesignation: 0 controlled, 1 not served, 2 green all cycle.
  int Designation[kDirectionCount][kMovementCount] = {};
  // Per approach, percent: the longer ring sum of its street
  // (GetMajorMinorSplits) and its large leading and lagging left turns.
  double MajorSplit[kDirectionCount] = {};
  double LargeLeadingLeft[kDirectionCount] = {};
  double LargeLaggingLeft[kDirectionCount] = {};

  bool Served(DirectionIndex d, MovementIndex m) const { return Designation[d][m] != 1; }
};

LaneGroupTiming GetLaneGroupTiming(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                   const TIntersectTimingPlanRecord& Plan, double NetworkCycle);

// ---------------------------------------------------------------------------
// Lane groups

// Volume x VolumeMultiplier of a lane group, unrounded; 0 for a multiplier
// that is not finite.
double GroupVolume(const TIntersectTimingPlanRecord& Plan, DirectionIndex d, LaneGroupIndex g);

// Lanes and rounded volumes of the approach's lane groups after shared lanes
// are assigned and volumes follow their lanes.
void GetLanesInGroups(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                      DirectionIndex Direction, LaneGroupValues& Volumes, LaneGroupValues& Lanes);

// ---------------------------------------------------------------------------
// Factors

double GetLaneWidthFactor(const TIntersectStaticRecord& Static, DirectionIndex Direction, LaneGroupIndex LaneGroup);
double GetHeavyVehicleFactor(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                             LaneGroupIndex LaneGroup);
double GetGradeFactor(const TIntersectStaticRecord& Static, DirectionIndex Direction, LaneGroupIndex LaneGroup);
double GetAreaTypeFactor(const TIntersectStaticRecord& Static, DirectionIndex Direction, LaneGroupIndex LaneGroup);
double GetParkingLaneFactor(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                            const LaneGroupValues& Lanes, LaneGroupIndex LaneGroup, DirectionIndex Direction);
double GetBusBlockageFactor(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Lanes,
                            DirectionIndex Direction, LaneGroupIndex LaneGroup);
// The stored factor unless DefaultLaneUtilization; a stored factor that is
// not a positive finite number counts as the default too (it is a divisor).
double GetLaneUtilizationFactor(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Lanes,
                                LaneGroupIndex LaneGroup, DirectionIndex Direction);
// The stored peak hour factor, or 1 when it is not a positive finite number.
double PeakHourFactorOf(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupIndex LaneGroup);

// Share of TurnGroup's volume carried in the through group, as seen from
// LaneGroup.
double GetProportionTurns(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Volumes, bool SingleLane,
                          LaneGroupIndex TurnGroup, LaneGroupIndex LaneGroup, DirectionIndex Direction);
double GetRightTurnFactor(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Lanes,
                          const LaneGroupValues& Volumes, LaneGroupIndex LaneGroup, DirectionIndex Direction);

// Through-car equivalent of a permitted left turn against OpposingVolume
// (vehicles per hour); ExclusiveLane picks the exclusive-lane row. Finite for
// every finite volume (the exponential branch is capped).
double GetThruCarEquivalents(bool ExclusiveLane, double OpposingVolume);
inline constexpr double kMaxThruCarEquivalents = 1.0e6;

double GetLeftTurnFactor(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupIndex LaneGroup,
                         const LaneGroupValues& Lanes, const LaneGroupValues& Volumes,
                         const LaneGroupValues& OpposingLanes, const LaneGroupValues& OpposingVolumes,
                         bool TreatLeftAsProtected, bool& DeFactoLeftLane);
// ProportionLeft: share of left turns in the group; Sharing: the left turns
// share a lane with the through movement.
double GetPermittedLTFactor(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupIndex LaneGroup,
                            const LaneGroupValues& Lanes, const LaneGroupValues& Volumes,
                            const LaneGroupValues& OpposingLanes, const LaneGroupValues& OpposingVolumes,
                            double ProportionLeft, bool Sharing, bool& DeFactoLeftLane);

// ---------------------------------------------------------------------------
// Saturation flows

// Vehicles per hour of green per lane group; all 0 when the approach's
// through movement is not served.
void GetSatFlows(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                 const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupValues& SatFlows,
                 bool KeepTurnFlowsInThrough, bool TreatLeftAsProtected);
void GetSatFlows(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                 const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                 LaneGroupValues& SatFlows, bool KeepTurnFlowsInThrough, bool TreatLeftAsProtected);

// Half-to-even rounding of a volume or flow into a LaneGroupValues entry:
// NaN counts as 0 and values beyond the 32-bit range are held at its ends.
int32_t RoundLaneGroupValue(double v);
