#pragma once
// Constant tables of the model: turning directions and orientations around,
// unit factors, cycle multipliers and the fixed texts of new intersections.
// Indexes are enumeration positions.
#include <cstdint>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "platform/Units.h"

// ---------------------------------------------------------------------------
// Directions and orientations

// Compass orientation of each direction for a given orientation of the
// right-bound direction: CompassTable[right-bound][direction].
inline constexpr ArtOrientationIndex CompassTable[kArtOrientationCount][kDirectionCount] = {
    {OrRight, OrLeft, OrInto, OrOutOf},  // OrRight
    {OrLeft, OrRight, OrOutOf, OrInto},  // OrLeft
    {OrInto, OrOutOf, OrLeft, OrRight},  // OrInto
    {OrOutOf, OrInto, OrRight, OrLeft},  // OrOutOf
    {North, South, West, East},          // North
    {South, North, East, West},          // South
    {East, West, North, South},          // East
    {West, East, South, North},          // West
};

inline constexpr DirectionIndex OppositeDirection[kDirectionCount] = {DILeft, DIRight, DIOutof, DIInto};

// North/South, East/West, OrRight/OrLeft and OrInto/OrOutOf swapped; the
// DILeft column of the compass table.
inline constexpr ArtOrientationIndex OppositeOrientation[kArtOrientationCount] = {OrLeft, OrRight, OrOutOf, OrInto,
                                                                                  South,  North,   West,    East};

// The approach on which the pedestrian data of an axis is kept.
inline constexpr DirectionIndex AxisPrimary[kDirectionCount] = {DIRight, DIRight, DIInto, DIInto};

// The cross approach whose left turn continues in a direction of travel; also
// the successor order when an intersection's approaches are turned a quarter.
inline constexpr DirectionIndex LeftTurnSourceDirection[kDirectionCount] = {DIOutof, DIInto, DIRight, DILeft};

// Compass orientation after a quarter turn clockwise (North -> East -> South
// -> West -> North). Relative orientations have no compass heading to turn and
// are left as they are.
inline constexpr ArtOrientationIndex QuarterTurnOrientation[kArtOrientationCount] = {OrRight, OrLeft, OrInto, OrOutOf,
                                                                                     East,    West,   South,  North};

inline constexpr bool IsCompassOrientation(ArtOrientationIndex o) { return o >= North && o <= West; }

// The compass direction of travel of each direction of an artery whose
// right-bound direction has orientation r: OrientationOfDirection[r][d].
inline constexpr const auto& OrientationOfDirection = CompassTable;

// Quarter turns of the compass values; other values are kept.
inline constexpr ArtOrientationIndex Clockwise90Orientation[kArtOrientationCount] = {OrRight, OrLeft, OrInto, OrOutOf,
                                                                                     East,    West,   South,  North};
inline constexpr ArtOrientationIndex CounterClockwise90Orientation[kArtOrientationCount] = {
    OrRight, OrLeft, OrInto, OrOutOf, West, East, North, South};

// The direction of an artery whose right-bound direction has compass
// orientation r that travels toward compass direction o; DIRight when r or o
// is not a compass value.
constexpr DirectionIndex DirectionOfOrientation(ArtOrientationIndex r, ArtOrientationIndex o) {
  if (!IsCompassOrientation(r) || !IsCompassOrientation(o)) return DIRight;
  for (int d = 0; d < kDirectionCount; ++d)
    if (CompassTable[r][d] == o) return static_cast<DirectionIndex>(d);
  return DIRight;
}

// The direction on an artery of orientation a with the compass direction of
// Direction on an artery of orientation b.
constexpr DirectionIndex DirectionTranslation(DirectionIndex Direction, ArtOrientationIndex a, ArtOrientationIndex b) {
  return DirectionOfOrientation(a, CompassTable[b][Direction]);
}

namespace vovars_detail {
struct LinkedArteryTable {
  DirectionIndex v[kDirectionCount][kArtOrientationCount][kArtOrientationCount];
};
// Derived from the compass table: the direction on the other artery whose
// compass orientation equals that of d here. Where none matches (one artery
// with a relative orientation, the other with a compass orientation) d is kept.
constexpr LinkedArteryTable makeLinkedArteryTable() {
  LinkedArteryTable t{};
  for (int d = 0; d < kDirectionCount; ++d)
    for (int other = 0; other < kArtOrientationCount; ++other)
      for (int self = 0; self < kArtOrientationCount; ++self) {
        DirectionIndex r = static_cast<DirectionIndex>(d);
        for (int e = 0; e < kDirectionCount; ++e)
          if (CompassTable[other][e] == CompassTable[self][d]) r = static_cast<DirectionIndex>(e);
        t.v[d][other][self] = r;
      }
  return t;
}
inline constexpr LinkedArteryTable kLinkedArteryTable = makeLinkedArteryTable();
}  // namespace vovars_detail

// LinkedArteryDirection(d, orientation of the other artery, orientation of
// this artery): the direction on the other artery with d's compass heading.
constexpr DirectionIndex LinkedArteryDirection(int d, int otherOrientation, int thisOrientation) {
  return vovars_detail::kLinkedArteryTable.v[d][otherOrientation][thisOrientation];
}

// ---------------------------------------------------------------------------
// Units and factors

// Distance units per foot, by DistUnitIndex (foot, yard, mile, meter, kmeter).
inline constexpr double DistanceUnitFactor[kDistUnitCount] = {1.0, 1.0 / 3.0, 1.0 / kFeetPerMile, kMetresPerFoot,
                                                              0.0003048};

// Speed units per mile per hour, by SpeedUnitIndex (fps, yps, mph, mps, kph).
inline constexpr double SpeedUnitFactor[kSpeedUnitCount] = {kFeetPerSecondPerMph, kFeetPerSecondPerMph / 3.0, 1.0,
                                                            kMetresPerSecondPerMph, kKilometresPerMile};

// The factors by unit; a unit byte outside its type (damaged preferences)
// counts as feet or miles per hour.
constexpr double DistanceFactorOf(DistUnitIndex u) {
  return static_cast<int>(u) < kDistUnitCount ? DistanceUnitFactor[static_cast<int>(u)] : 1.0;
}
constexpr double SpeedFactorOf(SpeedUnitIndex u) {
  return static_cast<int>(u) < kSpeedUnitCount ? SpeedUnitFactor[static_cast<int>(u)] : 1.0;
}

// Local cycle as a multiple of the network cycle, by AdjustCycLenIndex.
inline constexpr double CycleMultiplier[kAdjustCycLenCount] = {1.0,  0.5,       2.0,  2.0 / 3.0, 1.5, 1.0 / 3.0, 3.0,
                                                               0.75, 4.0 / 3.0, 0.25, 4.0,       1.0, 1.0};

// seconds = kTravelTimeFactor x feet / miles per hour (15/22).
inline constexpr double kTravelTimeFactor = 15.0 / 22.0;

// XNtwrk/YNtwrk of an intersection not placed in the network view. Compare as
// float: the stored value is the nearest Single to 2.0e33.
inline constexpr float kUnplacedPosition = 2.0e33f;
constexpr bool IsUnplaced(float xNtwrk) { return xNtwrk == kUnplacedPosition; }

// Controller phase numbers of a new intersection: [approach][movement].
inline constexpr uint16_t DefaultPhaseNumber[kDirectionCount][kMovementCount] = {{2, 5, 13, 10},   // DIRight
                                                                                 {6, 1, 9, 10},    // DILeft
                                                                                 {8, 3, 11, 12},   // DIInto
                                                                                 {4, 7, 15, 12}};  // DIOutof

// ---------------------------------------------------------------------------
// Defaults of new intersections

inline constexpr const char* kDefaultIntersectionNameFormat = "Intersection #%d";
inline constexpr const char* kIntersectionIDFormat = " (#%d)";
inline constexpr float kDefaultDistance = 500.0f;
inline constexpr uint16_t kDefaultSaturationFlow = 1900;
inline constexpr uint16_t kDefaultArteryDownStreamCapacity = 1900;
inline constexpr float kDefaultLaneWidth = 12.0f;
inline constexpr float kDefaultBandSpeed = 27.976f;  // mph: design, bus and light rail
// Turning band sources of a new plan.
inline constexpr float kDefaultTurningBandOffset = 75.0f;
inline constexpr float kDefaultTurningBandWidth = 25.0f;
// Repetition of a time-of-day band: 30 minutes as a fraction of a day.
inline constexpr float kDefaultBandInterval = 1.0f / 48.0f;

// Bicycle band speed of a new plan, mph: halfway between 16 km/h and 10 mph.
float DefaultBicycleSpeedMph();

// Posted speed limit of a new plan, mph: the largest multiple of 5 in the
// user's speed unit not above 29.476 mph. An unknown unit counts as mph.
float DefaultPostedSpeedLimitMph(int speedUnit);

// Through band width of a new plan, seconds: a quarter of the cycle less
// start-up lost time, yellow and all red, plus green extension; never below 0
// (a short cycle would otherwise store a negative width, which the band-width
// reset of the green bands also clamps to 0).
float DefaultThroughBandWidth(float cycleLength, float startUpLostTime, float yellowTime, float allRedTime,
                              float greenExtensionTime);

// Band action of a new through band for a speed category: other categories
// than design speed do not start bands, so Taper/Start becomes Taper and
// Clip/Start becomes Clip.
BandActionIndex DefaultThroughBandAction(BandActionIndex preferred, TSpeedCategoryIndex category);

// The network records' defaults (SetNetworkStaticToDefault, SetNetworkTimingPlanToDefault,
// CopySynchReferenceIfDefault) live with the document globals in model/DocumentContext.h.
