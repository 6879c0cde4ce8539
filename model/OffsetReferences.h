#pragma once
// Offset references and the start of green of every approach.
//
// An intersection's Offset (percent of its local cycle) places one reference
// event of its phasing (OffsetReferenceIndex) in the master cycle; these
// routines turn that into the start of each approach's green or through
// movement, find where a movement's events lie in its ring, and name the
// reference with the phases it coincides with. Results are percent of the
// local cycle unless the name says seconds; NetworkCycle is the plan's network
// cycle, from which the local cycle is derived.
#include <QString>
#include <QStringList>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/MovementSequences.h"

// Ring 1 (from GetRing1Approaches) and ring 2 (their opposites).
struct RingSequences {
  SequenceOfMovements Ring[2];
  int BarrierIndex[2] = {-1, -1};
};
void BuildRingSequences(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, RingSequences& Rings);

// The intersection's own offset unit when it overrides the preference's.
CycFracUnitIndex GetLocalOffsetUnit(const TIntersectStaticRecord& Static);

// A value folded into [0, 100); non-finite values give 0.
double NormalizeOffsetPercent(double value);

// Clearance of the through movements of Direction and its opposite for the
// plan's reference kind, seconds: the larger (Maximum) or the smaller.
double GetThroughClearance(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                           DirectionIndex Direction, bool Maximum);

// Left-turn terms of the reference tables, percent.
double SmallLeadingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction);
double LargeLeadingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction);
double SmallLaggingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                        bool AddClearance);
double LargeLaggingLeft(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                        bool AddClearance);

// Start of the approach's green in [0, 100): of its leading left turn when
// both left turns of the street lead, else of its through movement.
// AddClearance: end-type references are the start of yellow, walk clearance
// or red; without it, the end of the split.
double BeginGreenOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                        bool AddClearance);
double BeginThroughOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                          const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                          bool Normalize);
// Start of the through band, seconds (start-up lost time included).
double BeginThroughBandOffsetSec(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                 const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction);
double NormalGreenOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, double NetworkCycle);
// Start of the cross-street phase; not normalised.
double NormalSideStGreenOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                               const TIntersectTimingPlanRecord& Plan, double NetworkCycle);

// Position in its ring of an event of a movement (splits rounded as shown):
// EventType 0 start, 1 start of flashing don't walk, 2 of yellow, 3 of all
// red. False when the movement is in neither ring.
bool GetMovementOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle, int EventType,
                       DirectionIndex Direction, MovementIndex Movement, double& Offset);

// The same from the splits as held, not as shown (see GetExactOffsetInRing).
bool GetExactMovementOffset(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, double NetworkCycle, int EventType,
                            DirectionIndex Direction, MovementIndex Movement, double& Offset);

// Position of the plan's reference event in the ring.
double GetOffsetInRingForNonSequentialPhase(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                            const TIntersectTimingPlanRecord& Plan, double NetworkCycle);
double GetOffsetInRing(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle);
// The same from the splits as they are, not as shown: the ring's start
// (Offset less this) where the phase times are walked from it unrounded, so
// that a half-second split does not move the rings of a node.
double GetExactOffsetInRing(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, double NetworkCycle);

// Name of reference kind Reference with the phases it coincides with (in the
// current plan's network cycle); List, when given, gets the names of all 18.
void GetOffsetReferenceNamesAndPhases(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                      const TIntersectTimingPlanRecord& Plan, bool WithSideStreet,
                                      OffsetReferenceIndex Reference, QStringList* List, QString& Name);

// Smallest offset step the display shows, percent.
double GetOffsetTolerance(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                          const TIntersectTimingPlanRecord& Plan, double NetworkCycle);

// Unused red of the approach's sequence, percent.
double GetUnusedRedTime(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                        const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction);
