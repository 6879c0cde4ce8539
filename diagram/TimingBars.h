#pragma once
// The dual-ring timing bars of one intersection in one timing plan: two rows
// of cells (green, then yellow and all-red at the cell's end) with a movement
// arrow picture, the phase number, optionally the split, and a padlock for
// fixed splits; a navy line marks the offset reference. The boundaries
// between phases come back as hot spots for dragging splits. The intersection
// editor and the timings report draw these bars; the diagram itself does not.
#include <cstdint>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class Canvas;

enum HotSpotTypeIndex : uint8_t { HSThruLeftBoundary, HSPedestrianBoundary, HSBarrier };

// One draggable boundary: the yellow-and-red end of a phase cell.
struct MovementHotSpotsRecord {
  TRect Rect{};                             // canvas pixels, right and bottom excluded
  DirectionIndex SubRingDir = DIRight;      // the ring direction the cell's sequence belongs to
  DirectionIndex SubRingCrossDir = DIInto;  // the ring's other direction
  DirectionIndex Direction = DIRight;       // the stage that ends at the boundary
  MovementIndex Movement = Through;
  HotSpotTypeIndex HotSpotType = HSThruLeftBoundary;
};
using TMovementHotSpotsArray = std::vector<MovementHotSpotsRecord>;

// Scale of the bars, filled for the caller.
struct TimingBarScaleRecord {
  double LocalCycleLength = 0;  // seconds
  double PercentPerSecond = 0;
  double PixelsPerSecond = 0;
  double PixelsPerPercent = 0;
};

// Options of DrawDualRingSplitsImage.
inline constexpr int kDualRingSplitTexts = 1;     // "  25 sec. (25%)" after the phase number
inline constexpr int kDualRingCompassArrows = 2;  // arrow pictures by compass heading

// Side of the arrow pictures (the height of a ring row).
inline constexpr int kArrowImageSize = 16;
inline constexpr int kArrowImageCount = 30;

// The movement arrow pictures, indexed as GetArrowImageIndex gives them:
// through 0-3, left turn 4-7, lag left turn 8-11 by direction letter (0 points
// right, 1 left, 2 up, 3 down), pedestrian 12 (along the artery) and 13
// (across it), left-hand-drive turns 14-21, through with a permitted left
// turn 22-25 (26-29 left-hand drive). Black on transparent.
const std::vector<QImage>& ArrowImageList();

// Direction letter of a movement's picture: the direction itself, or by
// compass heading (the heading of the direction for the orientation of the
// right-bound direction) East/Right 0, West/Left 1, North/Into 2, South/OutOf 3.
int ArrowDirectionLetter(DirectionIndex direction, bool byHeading, ArtOrientationIndex rightBoundOrientation);

// Index into ArrowImageList; -1 for a letter or movement outside the table.
int GetArrowImageIndex(int DirectionLetter, MovementIndex Movement, bool PermittedThrough, bool LeftHandDrive);
// The same with the document's drive rule.
int GetArrowImageIndex(int DirectionLetter, MovementIndex Movement, bool PermittedThrough);

// Grey of unused red cells (the palette's button face).
QColor ButtonFaceColor();

// Draws the bars into Rect of the canvas (the canvas's font is used for the
// texts), refills HotSpots and Scale. Nothing is drawn outside Rect except
// texts running past the last cell; nothing at all when the cycle or the
// rectangle is unusable (Scale and HotSpots then stay empty).
void DrawDualRingSplitsImage(Canvas& canvas, const QRect& Rect, const ArterialRecord& Arterial,
                             TimingBarScaleRecord& Scale, TMovementHotSpotsArray& HotSpots, int Options,
                             double NetworkCycleLength, const TIntersectTimingPlanRecord& TimingPlan,
                             const TIntersectStaticRecord& Static);
