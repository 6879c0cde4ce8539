#pragma once
// Local cycle lengths (harmonics of the network cycle or an intersection's
// own), the minimum cycle the phases need, least common cycles of a diagram
// and of the network, cycle start times of the day, the display conversion
// factors of splits and offsets, and the rescaling of multipliers and speeds
// after the network cycle changed.
//
// Every routine accepts any input: a network cycle of 0, a negative, infinite
// or NaN value gives a defined result; nothing that steps by whole cycles
// loops per cycle, so no input hangs or divides by zero.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QStringList>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
struct IntersectionLink;

// ---------------------------------------------------------------------------
// Ranges of the stored cycle values, as the editors give them. A file or a
// clipboard stream holding another value in use is damaged: these values size
// the drawing's cycle walks and the optimizer's search.

// A network cycle, and an intersection's own cycle where one is given.
inline constexpr double kMinCycleLengthSeconds = 1;
inline constexpr double kMaxCycleLengthSeconds = 10000;
// A stored user-specified cycle at or below this counts as not given.
inline constexpr double kUserCycleLengthNotGiven = 0.9;
// The optimizer's cycle search: its range and step.
inline constexpr double kMinOptimizeCycleSeconds = 0.5;
inline constexpr double kMaxOptimizeCycleSeconds = 9999;
inline constexpr double kMinOptimizeCycleIncrement = 0.4;

// Empty when the plan's cycle length and search range are in their ranges
// (a search bound of 0 or below is not set); else what is wrong, for a
// damaged-file message.
QString NetworkCycleValuesProblem(const TNetworkTimingPlanRecord& Plan);
// The same for an intersection's user-specified cycle length.
QString UserCycleLengthProblem(float UserSpecifiedCycleLength);
// For readers: raise EReadError ("Damaged file: ...") on such a problem.
void CheckNetworkCycleValuesRead(const TNetworkTimingPlanRecord& Plan);
void CheckUserCycleLengthRead(float UserSpecifiedCycleLength);

// ---------------------------------------------------------------------------
// Multipliers

// Multiplier of an AdjustedCycle byte; a damaged value (outside the type)
// counts as 1, like the uncoordinated ones.
double CycleMultiplierOf(int adjustedCycle);
// Full .. QuadrupleCL: a fixed harmonic of the network cycle.
bool IsHarmonicCycle(int adjustedCycle);

// ---------------------------------------------------------------------------
// Display conversion factors of the intersection being shown or edited:
// a value in the display unit times the factor gives percent (or seconds).

extern double SplitUnitToPercent;
extern double OffsetUnitToPercent;
extern double OffsetUnitToSeconds;

// Sets the three factors from the intersection's local cycle (at least 1 s)
// in plan PlanIndex (negative: the current plan) and its own split and offset
// units.
void SetUpCycLenUnitConversionFactors(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                      const TIntersectTimingPlanRecord& Plan, int PlanIndex);

// ---------------------------------------------------------------------------
// Local and minimum cycles

// Seconds, at least 1. Without FromSplits an UncoordinatedImpliedCL
// intersection reports exactly 100 (its percent splits read as seconds).
// FromSplits: the longer ring, its splits rounded to the display decimals.
double GetLocalCycleLength(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                           const TIntersectTimingPlanRecord& Plan, double NetworkCycle, bool FromSplits = false);

// Network cycle (seconds, at least 1) the phases of the plan need; FixedMinimum
// gets the part held by fixed-seconds splits (not limited).
double GetMinimumCycleLength(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                             const TIntersectTimingPlanRecord& Plan, double& FixedMinimum);

// ---------------------------------------------------------------------------
// Least common cycles (whole seconds, computed in 64 bits)

// Any least common cycle that does not fit a signed 32-bit integer.
inline constexpr int64_t kMaxLeastCommonCycle = 2147483647;

// One intersection of a diagram as the least common cycle sees it.
struct LocalCycleOfIntersection {
  int AdjustedCycle = Full;
  double LocalCycle = 0;  // seconds
};

// The rounded network cycle combined, in twelfths of a second, with every
// local cycle that is not Full, Half, OneThirdCL or OneFourthCL (those divide
// the network cycle). 0 when the network cycle rounds to 0 or below.
int64_t LeastCommonArterialCycleLength(double NetworkCycle, std::span<const LocalCycleOfIntersection> Intersections);
// The rounded network cycle combined with every diagram's value.
int64_t LeastCommonNetworkCycleLength(double NetworkCycle, std::span<const int64_t> ArterialCycles);

// The same over the intersections of Route (none: the rounded network cycle)
// and over all diagrams in the current plan.
int64_t GetLeastCommonArterialCycleLength(const TDiagramRoute* Route, double NetworkCycle);
int64_t GetLeastCommonNetworkCycleLength(double NetworkCycle);

// Longest local cycle of all intersections of all diagrams in the current
// plan; 0 without intersections.
double GetMaxCycleLength();

// ---------------------------------------------------------------------------
// Cycle start times of the day

// Seconds of the day from the current plan's synchronisation time to Time
// (both UTC, compared as local times of day); 0 when a conversion fails.
double SecondsFromCycleStartTime(TDateTime Time);

// The current plan shows cycle start times of the day.
bool GetShowingCycleStartTimeOfDay();

// Shift of a non-Full/Half local cycle's start against the first displayed
// network cycle, seconds; 0 within 0.1 s.
double LocalCycleStartOffsetSec(int AdjustedCycle, double LocalCycle, double FirstDisplayedCycleTimeLocalSec,
                                double MasterCycleStartTimeOfDayLocalSec);
double GetLocalCycleStartOffsetSec(TDiagramRoute* Route, IntersectionLink* Link);

// The first time of day (seconds) at or after TimeSec at which an event at
// EventPercent of a local cycle of LocalCycle seconds occurs, the common cycle
// of CommonCycle seconds starting at SynchLocal's time of day. SynchLocal 0:
// no synchronisation time (the common cycle starts at midnight).
double MovementTimeOfDaySec(double CommonCycle, TDateTime SynchLocal, double TimeSec, double LocalCycle,
                            double EventPercent);
// The same for an event of a movement of an intersection: EventType as in
// GetMovementOffset (0 start, 1 start of FDW, 2 of yellow, 3 of all red).
double GetMovementTimeOfDaySec(const TDiagramRoute* Route, const TIntersectStaticRecord& Static,
                               const TIntersectTimingPlanRecord& Plan, int PlanIndex, TDateTime Time, int EventType,
                               DirectionIndex Direction, MovementIndex Movement);

// The start times of every network cycle of one day, in the locale's long
// time format, " (t=0)" marking the start of each common cycle when that
// spans several network cycles. Index: the line of the last start before
// LocateTime's time of day.
void ListCycleStartTimes(QStringList& Strings, int& Index, TDateTime SynchTime, double CycleLength,
                         TDateTime LocateTime);
// The same with the common cycle given (no walk over the network);
// SynchTimeSet: the plan has a synchronisation time.
void ListCycleStartTimes(QStringList& Strings, int& Index, TDateTime SynchTime, double CycleLength,
                         TDateTime LocateTime, int64_t CommonCycle, bool SynchTimeSet);

// The Index ListCycleStartTimes gives, without building the lines.
int CycleStartIndexAt(TDateTime SynchTime, double CycleLength, TDateTime LocateTime, bool SynchTimeSet);

// ---------------------------------------------------------------------------
// Rescaling after a change of the network cycle (Ratio = old / new)

// The multiplier nearest to Ratio x the old one (ties: the lower index), or
// the old index when it is not to change. AllDiagrams: the whole network is
// being scaled (an uncoordinated intersection then changes only when the
// nearest multiplier is exact). Locks are the caller's.
int ScaledAdjustedCycle(int OldAdjustedCycle, double Ratio, bool AllDiagrams);

// Diagrams FirstDiagram..LastDiagram (0-based) in plan PlanIndex; a locked
// cycle (bit 1 of TimingOptions) stays unless IgnoreLocks.
void ScaleAdjustedCycles(int FirstDiagram, int LastDiagram, int PlanIndex, double Ratio, bool IgnoreLocks);

// Whether the offer is to be made for these AdjustedCycle values in use;
// ExampleMultiplier gets the multiplier of the example shown.
bool ShouldOfferToScaleAdjustedCycles(std::span<const int> AdjustedCycles, double Ratio, double& ExampleMultiplier);
// Asks to scale or preserve the local cycles; true when preserving is chosen.
// OldCycle W and NewCycle N name the network cycles in the example.
bool AskToPreserveLocalCycles(double OldCycle, double NewCycle, double ExampleMultiplier);
// Offers the choice for the whole network in plan PlanIndex; true when the
// multipliers were changed to preserve the local cycles.
bool OfferToScaleAdjustedCycles(int PlanIndex, double Ratio);

// Design speeds of the artery's approaches (and of the cross approaches when
// the intersection is linked to a perpendicular artery) times Ratio.
void ScaleDesignSpeeds(TIntersectTimingPlanRecord& Plan, double Ratio, bool LinkedToPerpendicular);
// Asks whether speeds are to follow the cycle change; scales and records the
// undo operation on Yes; redraws the range whatever the answer.
void OfferToScaleSpeeds(int FirstDiagram, int LastDiagram, int PlanIndex, double Ratio);


// ---------------------------------------------------------------------------

// Signed difference T1 - T2 taken the short way round a cycle (h on a tie);
// T1 - T2 itself when the cycle is 0 or not finite.
double MinimumCyclicDifference(double T1, double T2, double CycleLength);

// ---------------------------------------------------------------------------
// Cycle length constraints: the shortest network cycles each intersection
// allows (from its clearance times, its fixed splits, and a critical v/c
// ratio of 1), and the network maxima that bound the optimizer's cycle search.

struct CycleLengthConstraintRow {
  QString Intersection;  // name and ID
  double FromClearanceTimes = 0;
  double FromFixedSplits = 0;
  double FromCriticalVCRatio = 0;  // not positive: cannot be computed
  QString Diagram;
};

// Every intersection of every diagram in forward order, in the current plan.
std::vector<CycleLengthConstraintRow> GetCycleLengthConstraintRows();

// The three network maxima, each 0 without intersections.
void GetMinimumNetworkCycleLengths(double& FromClearanceTimes, double& FromFixedSplits, double& FromCriticalVCRatio);
// The largest of the clearance and fixed-split maxima and, unless HardOnly,
// the critical-ratio maximum.
double GetMinimumNetworkCycleLength(bool HardOnly);

// "###0.# s", or "(n/a)" for the critical-ratio column when not positive.
QString FormatConstraintSeconds(double Seconds);
QString FormatCriticalRatioCycle(double Seconds);

// ---------------------------------------------------------------------------
// Directional weights from the through volumes per lane of an artery

// The forward percentage of a row with shares Forward and Reverse: 50 when
// both are 0, 0 without forward volume, 100 without reverse volume.
double ForwardPercentage(double Forward, double Reverse);

// The summary items: "Average", then the 0th to 100th percentile in steps of 5.
inline constexpr int kForwardWeightSummaryCount = 22;
// Summary SummaryIndex (0 average, i: the (5 x (i - 1))th percentile) of the
// forward percentages of the checked rows; 50 when none is checked.
double SummarizeForwardWeight(std::vector<double> CheckedForward, int SummaryIndex);
