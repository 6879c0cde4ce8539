#pragma once
// Movement names and the left-hand-drive wording of texts. The program's
// texts speak right-hand drive; under left-hand drive (the document's drive
// rule) every text naming a turn is mirrored on its way to the user.
#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

// Words that the left-hand-drive mirroring exchanges.
inline constexpr const char* kLeftTurnWord = "Left-Turn";
inline constexpr const char* kRightTurnWord = "Right-Turn";
inline constexpr const char* kLeftWord = "Left";
inline constexpr const char* kRightWord = "Right";

// Short movement names, indexed by movement, and the suffix of the turns.
inline constexpr const char* ShortMovementWords[kMovementCount] = {"Through", "Left", "LagLeft", "Pedestrian"};
inline constexpr const char* kTurnSuffix = "-Turn";
// Heading words, indexed by orientation.
inline constexpr const char* HeadingWords[kArtOrientationCount] = {"Right", "Left",  "Into", "OutOf",
                                                                   "North", "South", "East", "West"};
inline constexpr const char* kFullMovementNameFormat = "%sbound %s";
inline constexpr const char* kPhaseNumberFormat = " (Phase %d)";

// The text as a left-hand-drive user reads it; unchanged under right-hand
// drive. "Left-Turn" and "Right-Turn" (any case) are exchanged; with
// SwapLeftAndRight also words beginning with "Left" or "Right"; then
// "L T R", "RTOR" and "RT&OR" become "R T L", "LTOR" and "LT&OR".
QString LeftHandDriveString(const QString& Text, bool SwapLeftAndRight);
// The same with the drive rule given (the one above reads the document's).
QString LeftHandDriveString(const QString& Text, bool SwapLeftAndRight, bool LeftHandDrive);

// "Through", "Left-Turn", "LagLeft-Turn", "Pedestrian" (mirrored under
// left-hand drive); empty for a value outside the type.
QString ShortMovementName(MovementIndex Movement);

// "Northbound Left-Turn", with " (Phase 5)" when asked: the heading of the
// approach by the orientation of the right-bound direction at the intersection.
QString FullMovementName(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static, DirectionIndex Direction,
                         MovementIndex Movement, bool WithPhaseNumber);
