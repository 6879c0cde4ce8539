/*
 * Paints the two rings of an intersection as rows of colored cells over the width of one local
 * cycle, and supplies the arrow pictures shown in them. DrawDualRingSplitsImage fills the caller's
 * scale first, because both rows and the offset line are laid out from it, then has DrawRing paint
 * each row and append the boundaries it finds to the caller's hot spots. The arrow pictures are
 * built once and looked up by number, so the layout made in buildArrowImages and the arithmetic in
 * GetArrowImageIndex have to be changed together.
 */
#include "diagram/TimingBars.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/GraphicsDataModule.h"
#include "diagram/MovementArrow.h"
#include "model/CycleLengths.h"
#include "model/DocumentContext.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

namespace {

const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kNavy(0, 0, 128);

// Image list sections (see ArrowImageList).
constexpr int kPedestrianImage = 12;
// Moves a left turn from 4..7 to 14..17 and a lagging left turn from 8..11 to 18..21.
constexpr int kLeftHandDriveTurnShift = 10;
// Each of the two permitted sections holds four pictures, one per letter: 22 to 25 here and 26 to
// 29 for left-hand drive.
constexpr int kPermittedThroughImage = 22;
constexpr int kPermittedThroughLeftHandImage = 26;

// Pixels for drawing: NaN gives 0 and the value stays far inside int.
int roundBarPx(double v) {
  if (!std::isfinite(v)) return 0;
  // The clamp comes before the cast, since converting a double beyond int's range is undefined.
  return int(Round(std::clamp(v, -1.0e7, 1.0e7)));
}

// Quarter turns clockwise from the right-pointing arrow to a letter's arrow.
int quarterTurnsOf(int letter) {
  static constexpr int kTurns[4] = {0, 2, 3, 1};  // right, left, up, down
  return kTurns[letter & 3];
}

QImage arrowPicture(TArrowMovementIndex kind, int letter, bool leftHandDrive, TArrowMovementIndex overlay = AMThrough,
                    bool withOverlay = false) {
  QImage img(kArrowImageSize, kArrowImageSize, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter painter(&img);
  painter.setRenderHint(QPainter::Antialiasing, true);
  PainterCanvas canvas(&painter);
  // Two pixels less than the picture, and drawn at (1, 1), so that a margin of one pixel remains
  // on each side.
  constexpr int kBox = kArrowImageSize - 2;
  auto draw = [&](TArrowMovementIndex k) {
    TMovementArrow a;
    a.SetBoxSize(kBox);
    a.SetColors(Qt::black, Qt::white);
    a.SetMovementType(k, leftHandDrive);
    for (int i = quarterTurnsOf(letter); i > 0; --i) a.RotateQuarterTurn();
    a.Draw(canvas, 1, 1);
  };
  // The overlay goes first so that the main arrow lies on top where they cross.
  if (withOverlay) draw(overlay);
  draw(kind);
  return img;
}

std::vector<QImage> buildArrowImages() {
  // The pictures keep one pen width whatever drawing last set.
  DrawingState& st = DrawState();
  // The pen width is part of the shared drawing state, so it is put back once the pictures are
  // done.
  const int savedPen = st.ArrowPenWidth;
  st.ArrowPenWidth = 2;
  std::vector<QImage> list(kArrowImageCount);
  // The letters are 0 right, 1 left, 2 up and 3 down. Leading and lagging left turns get the same
  // picture but keep separate sections, so that an index follows directly from the movement.
  for (int letter = 0; letter < 4; ++letter) {
    list[size_t(letter)] = arrowPicture(AMThrough, letter, false);
    list[size_t(4 + letter)] = arrowPicture(AMLeftTurn, letter, false);
    list[size_t(8 + letter)] = arrowPicture(AMLeftTurn, letter, false);
    list[size_t(14 + letter)] = arrowPicture(AMLeftTurn, letter, true);
    list[size_t(18 + letter)] = arrowPicture(AMLeftTurn, letter, true);
    list[size_t(kPermittedThroughImage + letter)] = arrowPicture(AMThrough, letter, false, AMPermittedLeft, true);
    list[size_t(kPermittedThroughLeftHandImage + letter)] =
        arrowPicture(AMThrough, letter, true, AMPermittedLeft, true);
  }
  // Pedestrians have two pictures only: letter 0 for the artery and letter 2 for the street across
  // it.
  list[kPedestrianImage] = arrowPicture(AMPedestrian, 0, false);
  list[kPedestrianImage + 1] = arrowPicture(AMPedestrian, 2, false);
  st.ArrowPenWidth = savedPen;
  return list;
}

// Gathers what both rows share during one drawing call. Most members are references to the
// caller's objects, so a context must not outlive that call.
struct RingContext {
  Canvas& canvas;
  QRect rect;  // the picture's rectangle on the canvas
  const ArterialRecord& arterial;
  const TIntersectStaticRecord& st;
  const TIntersectTimingPlanRecord& plan;
  const TimingBarScaleRecord& scale;
  int options = 0;
  bool leftHandDrive = false;
  ArtOrientationIndex orientation = OrRight;
  TMovementHotSpotsArray& hotSpots;
};

void fill(RingContext& c, const QRect& r, const QColor& color) {
  // Clipping here lets callers pass cells that reach past the picture.
  const QRect clipped = r.intersected(c.rect);
  if (clipped.isEmpty()) return;
  c.canvas.Brush.Style = CanvasBrushStyle::Solid;
  c.canvas.Brush.Color = color;
  c.canvas.FillRect(clipped);
}

double secondsPx(const RingContext& c, float seconds) {
  const double px = double(seconds) * c.scale.PixelsPerSecond;
  // Negative and non-finite times count as 0, so a clearance cannot turn its rectangle inside out.
  return std::isfinite(px) && px > 0 ? px : 0;
}

TPadlockImageStateIndex padlockOf(TSplitFlexibilityIndex flexibility) {
  switch (flexibility) {
    case SFFixedSeconds:
      return piLocked;
    case SFFixedPercentage:
      return piLockedButAjar;
    default:
      return piNone;
  }
}

// One ring row at (x, y) of the picture. Cell edges are rounded from the
// running split sum, so that the barriers of the two rings line up.
void DrawRing(int x, int y, DirectionIndex firstDirection, DirectionIndex secondDirection, RingContext& c) {
  // Walks the ring's records from left to right. For each one it paints the cell, records a hot
  // spot where the boundary after it qualifies, and then writes arrow and text.
  SequenceOfMovements seq;
  int barrier = -1;
  GetRingSequenceOfMovements(c.arterial, c.st, c.plan, directionSet(firstDirection, secondDirection), seq, barrier);
  const int h = kArrowImageSize;
  const int left = c.rect.left() + x, top = c.rect.top() + y;
  const int decimals = SplitDecimalPlaces();
  double sum = 0;
  for (size_t i = 0; i < seq.size(); ++i) {
    const SequenceOfMovementsRecord& r = seq[i];
    const double split = r.StageSplit;
    if (!std::isfinite(split) || split <= 0) continue;  // a damaged split draws nothing
    // Both edges come from the running sum, not from a rounded width. At 1 pixel per percent,
    // splits of 33.4, 33.3 and 33.3 give edges at 33, 67 and 100, whereas three rounded widths
    // would end at 99.
    const int cellLeft = left + roundBarPx(sum * c.scale.PixelsPerPercent);
    sum += split;
    const int cellRight = left + roundBarPx(sum * c.scale.PixelsPerPercent);
    // The sum has already moved on, so a cell too narrow to show, or one beyond the picture, still
    // takes its share of the cycle. It gets no hot spot.
    if (cellRight <= cellLeft || cellLeft >= c.rect.right() + 1) continue;
    const QRect cell(QPoint(cellLeft, top), QPoint(cellRight - 1, top + h - 1));
    if (r.SpecialCase == SCUnusedRed) {
      fill(c, cell, ButtonFaceColor());
      continue;
    }
    // Direction and movement index the static and plan arrays below, so records out of range are
    // passed over first.
    if (r.Direction >= kDirectionCount || r.Movement >= kMovementCount) continue;
    const TMovementStaticRecord& m = c.st.ApproachData[r.Direction].MovementData[r.Movement];
    const int width = cellRight - cellLeft;
    // The caps keep all-red within the clearance and the clearance within the cell. At 5 pixels
    // per second, 4 s yellow and 1 s all-red take 25 and 5 pixels; in a cell only 12 wide the
    // clearance becomes 12 and no green remains.
    const int clearance = std::min(width, roundBarPx(secondsPx(c, m.YellowTime) + secondsPx(c, m.AllRedTime)));
    const int allRed = std::min(clearance, roundBarPx(secondsPx(c, m.AllRedTime)));
    // The colors are laid over each other: green over the whole cell, yellow over the clearance,
    // red over its end. This order matters, because each fill covers part of the one before.
    fill(c, cell, kLime);
    fill(c, QRect(QPoint(cellRight - clearance, top), QPoint(cellRight - 1, top + h - 1)), kYellow);
    fill(c, QRect(QPoint(cellRight - allRed, top), QPoint(cellRight - 1, top + h - 1)), kRed);

    if (i + 1 < seq.size()) {
      const SequenceOfMovementsRecord& next = seq[i + 1];
      // A hot spot marks a change of direction, or the point where a movement passes into its own
      // unused red. The last record has no successor and so gets none.
      const bool boundary =
          next.Direction != r.Direction || (next.Movement == r.Movement && next.SpecialCase == SCUnusedRed);
      if (boundary) {
        MovementHotSpotsRecord hs;
        // These edges are exclusive, unlike QRect's own right() and bottom(), hence left plus
        // width. The hot spot covers the clearance at the end of the cell, and its left side is
        // held at or before its right.
        const int rectRight = c.rect.left() + c.rect.width(), rectBottom = c.rect.top() + c.rect.height();
        hs.Rect.Right = std::min(cellRight, rectRight);
        hs.Rect.Left = std::min(cellRight - clearance, hs.Rect.Right);
        hs.Rect.Top = top;
        hs.Rect.Bottom = std::min(top + h, rectBottom);
        // A record belongs to the first approach if it runs in that direction or the opposite one.
        // SubRingDir is thus the approach on the record's own street and SubRingCrossDir the other
        // one.
        const bool first = r.Direction == firstDirection || r.Direction == OppositeDirection[firstDirection & 3];
        hs.SubRingDir = first ? firstDirection : secondDirection;
        hs.SubRingCrossDir = first ? secondDirection : firstDirection;
        hs.Direction = r.Direction;
        hs.Movement = r.Movement;
        // The barrier is tested first, so it also wins when a pedestrian record stands next to it.
        if (int(i) == barrier)
          hs.HotSpotType = HSBarrier;
        else if (r.Movement == Pedestrian || next.Movement == Pedestrian)
          hs.HotSpotType = HSPedestrianBoundary;
        else
          hs.HotSpotType = HSThruLeftBoundary;
        c.hotSpots.push_back(hs);
      }
    }

    // Arrow, phase number, split and padlock from the cell's left edge.
    const bool permitted = r.Movement == Through && c.st.ApproachData[r.Direction].ApproachWide.PermittedLeftTurn;
    const int letter = ArrowDirectionLetter(r.Direction, (c.options & kDualRingCompassArrows) != 0, c.orientation);
    const int image = GetArrowImageIndex(letter, r.Movement, permitted, c.leftHandDrive);
    int textX = cellLeft;
    // The arrow is drawn only if it fits whole before the picture's right edge; otherwise the text
    // starts at the cell's left edge in its place.
    if (image >= 0 && cellLeft + kArrowImageSize <= c.rect.left() + c.rect.width()) {
      const QImage& picture = ArrowImageList()[size_t(image)];
      c.canvas.DrawImage(picture, QTransform::fromTranslate(cellLeft, top));
      textX += picture.width();
    }
    // The text is not cut to the cell. Whatever runs over the right edge is covered when the next
    // cell is filled.
    QString text = Format(QString::fromUtf16(u"\u03D5%d"), {int(m.PhaseNumber)});
    // Dividing by percent per second turns the split back into seconds: 45 percent of a 90 s cycle
    // reads "40.5 sec. (45.0%)" with one decimal.
    if (c.options & kDualRingSplitTexts)
      text +=
          Format(QStringLiteral("  %.*f sec. (%.*f%%)"), {decimals, split / c.scale.PercentPerSecond, decimals, split});
    c.canvas.AlignH = TextAlignH::Left;
    c.canvas.AlignV = TextAlignV::Top;
    const int textY = top + (h - c.canvas.TextHeight(text)) / 2;
    c.canvas.MoveTo(textX, textY);
    const TPadlockImageStateIndex lock =
        padlockOf(c.plan.ApproachData[r.Direction].MovementData[r.Movement].SplitFlexibility);
    if (lock != piNone)
      TGraphicsDataModule::instance().TextOutAndPadlockImage(c.canvas, textX, lock, text, textY);
    else
      c.canvas.TextOut(textX, textY, text);
  }
}

void offsetLine(Canvas& canvas, const QRect& rect, double offsetPercent, double pixelsPerPercent, int width) {
  const double v = offsetPercent * pixelsPerPercent;
  if (!std::isfinite(v)) return;
  const int x = rect.left() + roundBarPx(v);
  const QRect line = QRect(x - width / 2, rect.top(), width, rect.height()).intersected(rect);
  if (line.isEmpty()) return;
  canvas.Brush.Style = CanvasBrushStyle::Solid;
  canvas.Brush.Color = kNavy;
  canvas.FillRect(line);
}

}  // namespace

const std::vector<QImage>& ArrowImageList() {
  // Built on the first call and kept until the program ends, so references to the list stay valid.
  static const std::vector<QImage> list = buildArrowImages();
  return list;
}

int ArrowDirectionLetter(DirectionIndex direction, bool byHeading, ArtOrientationIndex rightBoundOrientation) {
  if (direction >= kDirectionCount) return -1;
  // Without headings the direction's own value serves as the letter.
  if (!byHeading) return direction;
  // Right and Left follow the right-bound and left-bound directions (their
  // pictures point right and left), as East and West do.
  static constexpr int kLetterOfHeading[kArtOrientationCount] = {0, 1, 2, 3, 2, 3, 0, 1};
  // An orientation outside the table is treated as OrRight, as elsewhere in the drawing.
  const ArtOrientationIndex o = rightBoundOrientation < kArtOrientationCount ? rightBoundOrientation : OrRight;
  return kLetterOfHeading[CompassTable[o][direction]];
}

// Returns -1 when there is no picture for the arguments; DrawRing then leaves the arrow out.
int GetArrowImageIndex(int DirectionLetter, MovementIndex Movement, bool PermittedThrough, bool LeftHandDrive) {
  if (DirectionLetter < 0 || DirectionLetter > 3 || Movement >= kMovementCount) return -1;
  if (Movement == Through && PermittedThrough)
    return (LeftHandDrive ? kPermittedThroughLeftHandImage : kPermittedThroughImage) + DirectionLetter;
  // One pedestrian picture per street: along the artery (letters 0, 1) and across it (2, 3).
  if (Movement == Pedestrian) return kPedestrianImage + DirectionLetter / 2;
  // Relies on the movements' values following the order of the list's sections. An upward left
  // turn is 2 + 4 = 6, and with left-hand drive 16. A plain through uses the same picture on
  // either side of the road.
  int e = DirectionLetter + 4 * Movement;
  if (LeftHandDrive && (Movement == LeftTurn || Movement == LagLeftTurn)) e += kLeftHandDriveTurnShift;
  return e;
}

int GetArrowImageIndex(int DirectionLetter, MovementIndex Movement, bool PermittedThrough) {
  return GetArrowImageIndex(DirectionLetter, Movement, PermittedThrough, DocumentContext::instance().LeftHandDrive);
}

QColor ButtonFaceColor() {
  // The palette needs a GUI application; without one a fixed light gray is used.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
  return QColor(0xF0, 0xF0, 0xF0);
}

void DrawDualRingSplitsImage(Canvas& canvas, const QRect& Rect, const ArterialRecord& Arterial,
                             TimingBarScaleRecord& Scale, TMovementHotSpotsArray& HotSpots, int Options,
                             double NetworkCycleLength, const TIntersectTimingPlanRecord& TimingPlan,
                             const TIntersectStaticRecord& Static) {
  // Both outputs are reset before any check, so after an early return the caller holds an empty
  // list and a default scale, not values from the previous picture.
  HotSpots.clear();
  Scale = TimingBarScaleRecord{};
  if (Rect.isEmpty() || !(NetworkCycleLength > 0) || !std::isfinite(NetworkCycleLength)) return;
  const double C = GetLocalCycleLength(Arterial, Static, TimingPlan, NetworkCycleLength);
  if (!(C > 0) || !std::isfinite(C)) return;
  // The full width stands for one local cycle: 400 pixels for 80 s give 1.25 percent per second, 5
  // pixels per second and 4 pixels per percent.
  Scale.LocalCycleLength = C;
  Scale.PercentPerSecond = 100.0 / C;
  Scale.PixelsPerSecond = Rect.width() / C;
  Scale.PixelsPerPercent = Rect.width() / 100.0;

  const CanvasPen savedPen = canvas.Pen;
  const CanvasBrush savedBrush = canvas.Brush;
  const TextAlignH savedH = canvas.AlignH;
  const TextAlignV savedV = canvas.AlignV;
  const bool savedTransparent = canvas.TransparentBackground;
  canvas.TransparentBackground = true;

  // On the cells' edges, which run from the splits as held.
  const double offset = GetExactOffsetInRing(Arterial, Static, TimingPlan, NetworkCycleLength);
  // This wide line goes under the rows and the narrow one further down goes over them, so the mark
  // is 3 pixels wide in the gaps and 1 pixel wide across the cells.
  offsetLine(canvas, Rect, offset, Scale.PixelsPerPercent, 3);

  const int h = kArrowImageSize;
  // Only the brush and the background mode have changed by this point, so only they are put back.
  if (Rect.height() < 2 * h) {
    // No room for the two rows: the offset line only.
    offsetLine(canvas, Rect, offset, Scale.PixelsPerPercent, 1);
    canvas.Brush = savedBrush;
    canvas.TransparentBackground = savedTransparent;
    return;
  }
  // The spare height is shared between the gaps above, between and below the rows. With rows of 16
  // and a height of 50, e is 6 and the rows start at 6 and 28.
  const int e = (Rect.height() - 2 * h) / 3;
  DirectionIndex a = DIRight, b = DIInto;
  GetRing1Approaches(Static, TimingPlan, a, b);
  const ArtOrientationIndex o = GetOrientationOfRightAt(Arterial, Static);
  RingContext c{canvas,
                Rect,
                Arterial,
                Static,
                TimingPlan,
                Scale,
                Options,
                DocumentContext::instance().LeftHandDrive,
                o < kArtOrientationCount ? o : OrRight,
                HotSpots};
  DrawRing(0, e, a, b, c);
  // The second ring consists of the approaches opposite to the first ring's. Its hot spots are
  // appended after those of the first row.
  DrawRing(0, h + 2 * e, OppositeDirection[a & 3], OppositeDirection[b & 3], c);

  offsetLine(canvas, Rect, offset, Scale.PixelsPerPercent, 1);

  canvas.Pen = savedPen;
  canvas.Brush = savedBrush;
  canvas.AlignH = savedH;
  canvas.AlignV = savedV;
  canvas.TransparentBackground = savedTransparent;
}
