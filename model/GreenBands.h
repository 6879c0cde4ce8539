#pragma once
// Green bands: for one artery, travel direction, band type and speed category,
// the windows of time at every intersection within which a vehicle moving at
// the band speed meets green downstream; plus the band settings of the timing
// plans kept in step with the timings (default widths and offsets), the travel
// time on each link and the names of the band sources.
//
// Band sets are derived data, stored in the intersection nodes
// (IntersectionLink::BandSetParm) and rebuilt by every call; the only state
// kept between calls is whether the uncoordinated-cycles warning was shown.
// The routines read the current timing plan, the network plans and the drive
// rule from the document globals.
#include <cstdint>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/BandSetRecords.h"
#include "platform/Units.h"

class TDiagramRoute;
struct IntersectionLink;

// seconds = kBandTravelTimeFactor x feet / mph (15/22).
inline constexpr double kBandTravelTimeFactor = kMphPerFootPerSecond;
// A through split at or above this (percent) passes bands unclipped.
inline constexpr double kUnclippedThroughSplit = 99.9;
// Longest period of a band pattern, seconds; beyond it the cycles count as
// uncoordinated.
inline constexpr double kMaxBandPeriodSec = kSecondsPerDay;

// TSubBandParmRecord::SubBandCharacteristics.
inline constexpr uint8_t kSubBandBeginsHere = 2;
inline constexpr uint8_t kSubBandLeadCut = 4;
inline constexpr uint8_t kSubBandTrailCut = 8;
// BandSetParmRecord::NewBandCharacteristics.
inline constexpr uint8_t kNewBandSetHere = 1u << 0;
inline constexpr uint8_t kNewBandStartedForNoneThrough = 1u << 1;

inline constexpr const char* kUncoordinatedCyclesWarning =
    "The cycle lengths in this network are effectively uncoordinated.\n"
    "They're so remotely related that the pattern does not repeat within 24 hours.";
inline constexpr int kUncoordinatedCyclesHelpContext = 26;

// Recomputes BandSetParm[bandType][category][direction] at every intersection
// of route; direction is 0 (DIRight) or 1 (DILeft). Both totals are set to 0
// and receive the fractions of cycles trimmed by clipping at the bands' start
// and end.
void GetGreenBandSet(TDiagramRoute* route, int direction, BandTypeIndex bandType, TSpeedCategoryIndex category,
                     double& startTrimTotal, double& endTrimTotal);

// The band in direction at node continues one of another artery through a
// band link: primary gets that artery's instance and primaryRoute its diagram.
bool IsSubordinateBandIntersect(TDiagramRoute* route, IntersectionLink* node, int direction, IntersectionLink*& primary,
                                TDiagramRoute*& primaryRoute);

// Travel time on the link downstream of node in direction at the category's
// band speed on approach direction (current plan), seconds; 0 at the last
// intersection and for a band speed that is not positive.
float DownstreamLinkTravelTimeSeconds(const TDiagramRoute* route, const IntersectionLink* node, int direction,
                                      TSpeedCategoryIndex category);

// The movement and approach that feed a band source in direction.
void GetApproachDirectionAndMovementForBandSource(const TIntersectTimingPlanRecord& plan, DirectionIndex direction,
                                                  BandSourceIndex source, MovementIndex& movement,
                                                  DirectionIndex& approach);

// Default width of a band fed by movement of approach, seconds (never negative).
float GetDefaultBandWidth(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                          const TIntersectTimingPlanRecord& plan, MovementIndex movement, DirectionIndex approach,
                          float networkCycleLength);

// Rewrite the unlocked offsets (widths) of the four sources of one direction
// for each speed category in the set (bit n = category n). A new
// intersection's plan records get their band offsets from ResetNewBandOff.
void ResetNewBandOff(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                     TIntersectTimingPlanRecord& plan, uint8_t speedCategories, DirectionIndex direction,
                     float networkCycleLength);
void ResetNewBandWidth(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                       TIntersectTimingPlanRecord& plan, uint8_t speedCategories, DirectionIndex direction,
                       float networkCycleLength);

// "Through", "Left-Turn", "Lag Left-Turn", "Right-Turn", mirrored under
// left-hand drive; empty for a value outside the type.
QString BandSourceName(BandSourceIndex source);

// The uncoordinated-cycles warning is shown once per document: clearing the
// document (ClearOnlyDiagram) re-arms it.
void ResetUncoordinatedCyclesWarning();
bool UncoordinatedCyclesWarningShown();
