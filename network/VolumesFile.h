#pragma once
// The volumes text file of the intersection editor's volumes page: a header
// line and one line per compass side (North, East, South, West) with the
// left-turn, through and right-turn volumes of the approach arriving from
// that side, in vehicles per hour. Also the lane rules of the lanes page that
// depend on the drive rule: queue button codes and the lane-arrow positions
// of the lanes picture.
#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class QIODevice;
struct TIntersectionEditValues;

inline constexpr const char* kVolumesFileHeader = "Approach  Left Through Right";
inline constexpr const char* kTurningMovementCountFirstLine = "Turning Movement Count";
inline constexpr const char* kVolumesOrientationMessage =
    "You must specify the arterial orientation (North, South, etc.) before you can read or save volumes files.";
inline constexpr int kVolumesOrientationHelp = 122;
inline constexpr int kVolumesColumnHelp = 129;
// The compass sides in the order of the file's lines.
inline constexpr ArtOrientationIndex kVolumesFileSides[4] = {North, East, South, West};
// Longest line taken from a volumes file; the rest of a longer line is ignored.
inline constexpr qint64 kMaxVolumesLineLength = 4096;

// The approach arriving from a compass side (travelling the opposite way)
// when the forward direction heads `forward` (a compass orientation).
DirectionIndex ApproachFromSide(ArtOrientationIndex forward, ArtOrientationIndex side);
// The model's lane groups of the file's "Left" and "Right" columns: the
// model's left-turn group is the turn across opposing traffic, which is the
// file's right turn under left-hand drive.
LaneGroupIndex FileLeftColumnGroup(bool leftHandDrive);
LaneGroupIndex FileRightColumnGroup(bool leftHandDrive);

// The file's bytes for the plan's volumes: byte-order mark, header, four
// lines "%-5s %8d %7d %5d", each ended by CR LF.
QByteArray WriteVolumesText(const TIntersectTimingPlanRecord& plan, ArtOrientationIndex forward, bool leftHandDrive);

// True when a file's first line says it is a turning-movement-count file.
bool IsTurningMovementCountLine(const QString& firstLine);

// Reads the volumes from a file open for reading into plan. A missing column
// or a value that is not a number leaves plan as it was and returns false
// with the column message in error, followed by the line's number and, when
// `in` is a file, its name. A file that holds only its header changes
// nothing and succeeds. Volumes are rounded half to even and held to 0..30000.
bool ReadVolumesText(QIODevice& in, ArtOrientationIndex forward, bool leftHandDrive, TIntersectTimingPlanRecord& plan,
                     QString& error);

// The codes of the queue buttons left to right (0 through, 1 left-turn group,
// 2 right-turn group, 3 largest) for DIRight (forward) or DILeft (reverse).
std::array<int, 4> QueueButtonCodes(DirectionIndex direction, bool leftHandDrive);

// The lane groups of an approach from the curb side.
std::array<LaneGroupIndex, 3> DriveSideLaneGroups(bool leftHandDrive);

// One lane arrow of the lanes picture: image Image (0..2) of the approach's
// group of three, its top left corner at X, Y.
struct TLaneArrowPlacement {
  DirectionIndex Approach;
  int Image;
  int X;
  int Y;
};
// Where the lanes picture draws its arrows for the values; approaches that
// are not served (designation 1) or have no lanes draw none.
std::vector<TLaneArrowPlacement> LaneArrowPlacements(const TIntersectionEditValues& values,
                                                     const int approachDesignation[kDirectionCount], bool leftHandDrive,
                                                     int width, int height, int arrowWidth, int arrowHeight);
