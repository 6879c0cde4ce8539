#pragma once
// A small vector arrow for one traffic movement inside a square box: through,
// left or right turn, pedestrian crossing (two heads), permitted or shared
// turns. It can be turned by quarter turns or any angle and drawn as vectors
// or, on screen canvases, from a cached picture.
//
// Points are relative to the box's top-left corner, y downwards; a new arrow
// points right (the right-bound direction).
//
// The diagram's labels use one arrow per kind and direction: the split-arrow
// table below, rebuilt by the drawing set-up when its cache key changes.
#include <cstdint>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QVector>

#include "appbase/IntersectionRecords.h"

class Canvas;
struct SplitArrowSettings;

enum TArrowMovementIndex : uint8_t {
  AMThrough,
  AMLeftTurn,
  AMRightTurn,
  AMPedestrian,
  AMPermittedLeft,
  AMSharedLeftTurn,
  AMSharedRightTurn
};
inline constexpr int kArrowMovementCount = 7;
// Kinds of the split-arrow table (through to permitted left).
inline constexpr int kSplitArrowKindCount = 5;

class TMovementArrow {
 public:
  TMovementArrow();

  QVector<QPoint> ShaftLines;       // 2 points (a line) or 4 or 7 (cubic Bezier segments)
  QVector<QPoint> HeadLines;        // 3 points
  QVector<QPoint> SecondHeadLines;  // pedestrian arrows; else empty
  int MySize = 0;
  QColor FrColor = Qt::black;
  QColor BkColor = Qt::white;
  bool Faded = false;
  QImage MyBitmap;  // transparent, 99 x MySize / 70 square
  TArrowMovementIndex MyMovement = AMThrough;

  void SetBoxSize(int size);
  int GetBoxSize() const { return MySize; }
  void SetColors(const QColor& foreColor, const QColor& backColor);

  // Builds the point lists for the current box size; the drive rule is the
  // document's unless given.
  void SetMovementType(TArrowMovementIndex mvmt);
  void SetMovementType(TArrowMovementIndex mvmt, bool leftHandDrive);

  // Copies Faded, the kind, both colours, shaft and head; the second head only
  // when other has one. The box size is not copied.
  void CopyFrom(const TMovementArrow& other);

  // (x, y) -> (MySize - y - 1, x): a quarter turn clockwise on screen.
  void RotateQuarterTurn();
  // Counter-clockwise on screen about the box centre.
  void RotateCCWByAngle(double angleRad);

  // The colour the arrow is drawn in (faded: 60 % of the way from the
  // background to the arrow colour).
  QColor DrawColor() const;

  // Vector drawing with the box's top-left corner at (x, y); the canvas's pen
  // and brush are restored afterwards.
  void Draw(Canvas& canvas, int x, int y) const;
  // The cached picture on screen canvases, else Draw.
  void DrawAppropriately(Canvas& canvas, int x, int y) const;

  // Side of the cached picture for a box size.
  static int BitmapSizeFor(int size);

  // Pen width of the picture's canvas, the shaft inset of through and
  // pedestrian arrows.
  static constexpr int kBitmapPenWidth = 1;

 private:
  void RefreshBitmap();
};

// The split-arrow table of the drawing: [kind][direction]. The pedestrian
// arrows of DILeft and DIOutof are those of DIRight and DIInto.
TMovementArrow* SplitArrow(TArrowMovementIndex kind, DirectionIndex direction);
// Rebuilds the table for a new cache key (size, colours, drive rule).
void BuildSplitArrows(const SplitArrowSettings& settings);

// Arrow kind of a movement's split label and of a lane group's volume label.
TArrowMovementIndex SplitArrowKindOf(MovementIndex movement);
TArrowMovementIndex VolumeArrowKindOf(LaneGroupIndex laneGroup);
