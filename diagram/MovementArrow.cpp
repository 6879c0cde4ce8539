/*
 * Builds traffic-movement arrows as lists of integer points in a square box, turns them, and
 * paints them as vectors or from a cached transparent picture. SetMovementType lays out the points
 * for the current box size; it, CopyFrom and the two rotations end in RefreshBitmap, which renders
 * the picture through Draw. SetBoxSize and SetColors just store values, so a call that rebuilds
 * has to follow them. The second half keeps one shared table of arrows, which BuildSplitArrows
 * refills in place and SplitArrow reads.
 */
#include "diagram/MovementArrow.h"

#include <cmath>
#include <memory>

#include <QPainter>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/PlatoonFlows.h"
#include "model/DocumentContext.h"
#include "platform/Delphi.h"

namespace {

// A cubic segment as a polyline; the picture is a few pixels across, so a
// handful of steps is smooth.
void appendCubic(QVector<QPoint>& out, const QPoint& p0, const QPoint& p1, const QPoint& p2, const QPoint& p3) {
  constexpr int kSteps = 8;
  // Starts at 1 because p0 is already the last point in out, put there by the caller or by the
  // previous segment.
  for (int i = 1; i <= kSteps; ++i) {
    const double t = double(i) / kSteps, u = 1 - t;
    const double x = u * u * u * p0.x() + 3 * u * u * t * p1.x() + 3 * u * t * t * p2.x() + t * t * t * p3.x();
    const double y = u * u * u * p0.y() + 3 * u * u * t * p1.y() + 3 * u * t * t * p2.y() + t * t * t * p3.y();
    out.push_back(QPoint(int(std::lround(x)), int(std::lround(y))));
  }
}

QVector<QPoint> shifted(const QVector<QPoint>& points, int x, int y) {
  QVector<QPoint> r;
  r.reserve(points.size());
  for (const QPoint& p : points) r.push_back(p + QPoint(x, y));
  return r;
}

// The - 1 maps rows 0 to size - 1 onto themselves: in a box of 20, row 0 goes to 19 and row 10 to
// 9.
void mirrorTopToBottom(QVector<QPoint>& points, int size) {
  for (QPoint& p : points) p.setY(size - p.y() - 1);
}

}  // namespace

TMovementArrow::TMovementArrow() = default;

// 99/70 is close to the square root of 2, so the picture is about as wide as the box's diagonal
// and has room for an arrow at an angle. A box of 20 gives 28.
int TMovementArrow::BitmapSizeFor(int size) { return std::max(0, MulDiv(99, size, 70)); }

void TMovementArrow::SetBoxSize(int size) { MySize = std::max(0, size); }

void TMovementArrow::SetColors(const QColor& foreColor, const QColor& backColor) {
  FrColor = foreColor;
  BkColor = backColor;
}

void TMovementArrow::SetMovementType(TArrowMovementIndex mvmt) {
  SetMovementType(mvmt, DocumentContext::instance().LeftHandDrive);
}

void TMovementArrow::SetMovementType(TArrowMovementIndex mvmt, bool leftHandDrive) {
  const int s = MySize;
  const int h = s / 2, q = s / 4;
  // In a box of 20, h = 10, q = 5, t = 7 and a = 14: a through arrow has its tip at (20, 10), the
  // base of its head at x = 14 and its shaft from x = 13 to 0.
  const int t = MulDiv(s, 1, 3), a = MulDiv(3, s, 4) - 1;
  const int p = kBitmapPenWidth;
  MyMovement = mvmt;
  // Permitted and shared left turns get the same points; the faded colour is what tells them
  // apart.
  Faded = mvmt == AMPermittedLeft;
  ShaftLines.clear();
  HeadLines.clear();
  SecondHeadLines.clear();
  switch (mvmt) {
    case AMThrough:
    case AMPedestrian:
      HeadLines = {QPoint(s, h), QPoint(a, h + q), QPoint(a, h - q)};
      ShaftLines = {QPoint(a - p, h), QPoint(0, h)};
      if (mvmt == AMPedestrian) {
        // The shaft stops p short of the left edge to make way for the second head, which is the
        // first one reflected in x.
        ShaftLines[1] = QPoint(p, h);
        for (const QPoint& pt : HeadLines) SecondHeadLines.push_back(QPoint(s - pt.x() - 1, pt.y()));
      }
      break;
    case AMLeftTurn:
    case AMRightTurn:
      // Two cubic segments that share the fourth point. The first has its control points on its
      // own ends, which makes it a straight run to the box centre; the second bends from there up
      // to the base of the head. Draw recognises curves by the point counts 7 and 4.
      ShaftLines = {QPoint(0, h), QPoint(0, h), QPoint(h, h), QPoint(h, h), QPoint(a, h), QPoint(a, t), QPoint(a, q)};
      HeadLines = {QPoint(a, 0), QPoint(a - q, q), QPoint(a + q, q)};
      // The points above turn upwards. They stay so for a left turn with right-hand drive and a
      // right turn with left-hand drive; the other two cases are flipped to turn downwards.
      if (leftHandDrive != (mvmt == AMRightTurn)) {
        mirrorTopToBottom(ShaftLines, s);
        mirrorTopToBottom(HeadLines, s);
      }
      break;
    case AMPermittedLeft:
    case AMSharedLeftTurn:
    case AMSharedRightTurn:
      ShaftLines = {QPoint(0, h), QPoint(h, h), QPoint(h, t), QPoint(h, q)};
      HeadLines = {QPoint(h, 0), QPoint(h - q, q), QPoint(h + q, q)};
      if (leftHandDrive != (mvmt == AMSharedRightTurn)) {
        mirrorTopToBottom(ShaftLines, s);
        mirrorTopToBottom(HeadLines, s);
      }
      break;
  }
  RefreshBitmap();
}

// The points keep the layout of other's box while the picture is rendered for this arrow's MySize,
// so both must have the same box size beforehand.
void TMovementArrow::CopyFrom(const TMovementArrow& other) {
  Faded = other.Faded;
  MyMovement = other.MyMovement;
  FrColor = other.FrColor;
  BkColor = other.BkColor;
  ShaftLines = other.ShaftLines;
  HeadLines = other.HeadLines;
  if (!other.SecondHeadLines.isEmpty()) SecondHeadLines = other.SecondHeadLines;
  RefreshBitmap();
}

// Exact in integers: four turns bring a point back to where it began, so chained turns do not
// drift. In a box of 20 the tip (20, 10) goes to (9, 20) and points down.
void TMovementArrow::RotateQuarterTurn() {
  auto turn = [this](QVector<QPoint>& points) {
    for (QPoint& pt : points) pt = QPoint(MySize - pt.y() - 1, pt.x());
  };
  turn(ShaftLines);
  turn(HeadLines);
  turn(SecondHeadLines);
  RefreshBitmap();
}

// Rounds to whole pixels on every call, so many small turns add up their errors. A NaN or infinite
// angle leaves the arrow as it is. At 90 degrees a point 10 right of the centre ends 10 above it.
void TMovementArrow::RotateCCWByAngle(double angleRad) {
  if (!std::isfinite(angleRad)) return;
  const int c = MySize / 2;
  const double cs = std::cos(angleRad), sn = std::sin(angleRad);
  auto turn = [&](QVector<QPoint>& points) {
    for (QPoint& pt : points) {
      const double dx = pt.x() - c, dy = pt.y() - c;
      pt = QPoint(c + int(Round(dx * cs + dy * sn)), c + int(Round(-dx * sn + dy * cs)));
    }
  };
  turn(ShaftLines);
  turn(HeadLines);
  turn(SecondHeadLines);
  RefreshBitmap();
}

QColor TMovementArrow::DrawColor() const {
  if (!Faded) return FrColor;
  return ColorFromTColor(InterpolatedColor(TColorFromColor(FrColor), TColorFromColor(BkColor), 0.6));
}

void TMovementArrow::Draw(Canvas& canvas, int x, int y) const {
  const CanvasPen savedPen = canvas.Pen;
  const CanvasBrush savedBrush = canvas.Brush;
  const QColor color = DrawColor();
  canvas.Pen.Color = color;
  canvas.Pen.Style = Qt::SolidLine;
  canvas.Pen.Width = std::max(1, DrawState().ArrowPenWidth);
  canvas.Brush.Style = CanvasBrushStyle::Solid;
  canvas.Brush.Color = color;
  // Segments start at the end of the one before, hence the step of 3: 7 points give segments at 0
  // and 3 and a polyline of 17 points.
  if (ShaftLines.size() == 7 || ShaftLines.size() == 4) {
    QVector<QPoint> line{ShaftLines[0] + QPoint(x, y)};
    for (int i = 0; i + 3 < ShaftLines.size(); i += 3)
      appendCubic(line, ShaftLines[i] + QPoint(x, y), ShaftLines[i + 1] + QPoint(x, y),
                  ShaftLines[i + 2] + QPoint(x, y), ShaftLines[i + 3] + QPoint(x, y));
    canvas.Polyline(line);
  } else if (ShaftLines.size() >= 2) {
    canvas.MoveTo(x + ShaftLines[0].x(), y + ShaftLines[0].y());
    canvas.LineTo(x + ShaftLines[1].x(), y + ShaftLines[1].y());
  }
  // The heads are filled, so a thin outline keeps their size independent of the shaft's pen width.
  canvas.Pen.Width = 1;
  if (HeadLines.size() >= 3) canvas.Polygon(shifted(HeadLines, x, y));
  if (SecondHeadLines.size() >= 3) canvas.Polygon(shifted(SecondHeadLines, x, y));
  canvas.Pen = savedPen;
  canvas.Brush = savedBrush;
}

void TMovementArrow::DrawAppropriately(Canvas& canvas, int x, int y) const {
  if (DrawState().IsScreenCanvas && !MyBitmap.isNull()) {
    // The same margin RefreshBitmap left around the box: a picture of 28 for a box of 20 is placed
    // 4 pixels up and left.
    const int off = (MyBitmap.width() - MySize) / 2;
    QTransform t;
    t.translate(x - off, y - off);
    canvas.DrawImage(MyBitmap, t);
  } else {
    Draw(canvas, x, y);
  }
}

// A null picture makes DrawAppropriately fall back to Draw. The limit on the side bounds the
// memory a huge box could take.
void TMovementArrow::RefreshBitmap() {
  if (!DrawState().IsScreenCanvas || MySize <= 0) {
    MyBitmap = QImage();
    return;
  }
  const int side = BitmapSizeFor(MySize);
  if (side <= 0 || side > 4096) {
    MyBitmap = QImage();
    return;
  }
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    // Painter and canvas end with this scope, so the assignment to MyBitmap can share the pixels
    // instead of copying them.
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    const int off = (side - MySize) / 2;
    Draw(canvas, off, off);
  }
  MyBitmap = img;
}

// ---------------------------------------------------------------------------
// The split-arrow table

namespace {

struct SplitArrowTable {
  // Null in the two pedestrian slots that SplitArrow redirects, so loops over the table must test
  // for it.
  std::unique_ptr<TMovementArrow> Arrows[kSplitArrowKindCount][kDirectionCount];
  SplitArrowTable() {
    for (int k = 0; k < kSplitArrowKindCount; ++k)
      for (int d = 0; d < kDirectionCount; ++d)
        if (!(k == AMPedestrian && (d == DILeft || d == DIOutof))) Arrows[k][d] = std::make_unique<TMovementArrow>();
  }
};

SplitArrowTable& table() {
  static SplitArrowTable t;
  return t;
}

}  // namespace

// Null for kinds beyond the table, such as the shared turns. The table owns the arrow, and the
// pointer stays valid when the table is rebuilt.
TMovementArrow* SplitArrow(TArrowMovementIndex kind, DirectionIndex direction) {
  if (kind >= kSplitArrowKindCount || direction >= kDirectionCount) return nullptr;
  // The pedestrian arrow of a street serves both of its directions.
  if (kind == AMPedestrian && direction == DILeft) direction = DIRight;
  if (kind == AMPedestrian && direction == DIOutof) direction = DIInto;
  return table().Arrows[kind][direction].get();
}

void BuildSplitArrows(const SplitArrowSettings& settings) {
  SplitArrowTable& t = table();
  for (auto& row : t.Arrows)
    for (auto& a : row)
      if (a) {
        // Size and colours come before any SetMovementType or CopyFrom below, because those lay
        // out points and render pictures with them.
        a->SetBoxSize(settings.BoxSize);
        a->SetColors(settings.Color, settings.Background);
      }
  // Each entry is a clockwise quarter turn from the one before, and its arrow is copied from that
  // one, so the order matters.
  static constexpr DirectionIndex kTurnOrder[kDirectionCount] = {DIRight, DIOutof, DILeft, DIInto};
  for (TArrowMovementIndex kind : {AMThrough, AMLeftTurn, AMRightTurn, AMPermittedLeft}) {
    auto& row = t.Arrows[kind];
    row[DIRight]->SetMovementType(kind, settings.LeftHandDrive);
    for (int i = 1; i < kDirectionCount; ++i) {
      TMovementArrow& a = *row[kTurnOrder[i]];
      a.CopyFrom(*row[kTurnOrder[i - 1]]);
      a.RotateQuarterTurn();
    }
  }
  auto& ped = t.Arrows[AMPedestrian];
  ped[DIRight]->SetMovementType(AMPedestrian, settings.LeftHandDrive);
  ped[DIInto]->CopyFrom(*ped[DIRight]);
  ped[DIInto]->RotateQuarterTurn();
}

TArrowMovementIndex SplitArrowKindOf(MovementIndex movement) {
  switch (movement) {
    case LeftTurn:
    case LagLeftTurn:
      return AMLeftTurn;
    case Pedestrian:
      return AMPedestrian;
    default:
      return AMThrough;
  }
}

TArrowMovementIndex VolumeArrowKindOf(LaneGroupIndex laneGroup) {
  switch (laneGroup) {
    case LftTrn:
      return AMLeftTurn;
    case RghtTrn:
      return AMRightTurn;
    default:
      return AMThrough;
  }
}
