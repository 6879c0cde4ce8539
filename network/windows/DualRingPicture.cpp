/*
 * Draws the timing bars of the edited intersection and turns mouse drags on phase boundaries into
 * new splits. One draw routine serves both painting and an off-screen pass; it clears and refills
 * the hot spots and the scale, which the mouse handlers and the cycle line depend on. A press
 * copies the editor's values into a drag state, moves change that copy and signal it, and the
 * release signals the final copy. The model's values are not written here; the editor takes them
 * from the signals.
 */
#include "network/windows/DualRingPicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "diagram/Canvas.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "network/IntersectionEditModel.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"

TDualRingImagePaintBox::TDualRingImagePaintBox(TIntersectionEditModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("DualRingImagePaintBox"));
  setMouseTracking(true);
  setMinimumHeight(56);
  // draw fills the whole rectangle first, so Qt need not clear it; a draw that skipped the fill
  // would leave old pixels behind.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TDualRingImagePaintBox::~TDualRingImagePaintBox() = default;

void TDualRingImagePaintBox::UpdateCycleTimer(const QDateTime& utc) {
  nowUTC_ = utc;
  update();
}

int TDualRingImagePaintBox::HotSpotAt(const QPoint& p) const {
  for (size_t i = 0; i < MovementHotSpots.size(); ++i) {
    const TRect& r = MovementHotSpots[i].Rect;
    // The right and bottom edges are outside, so a point on the shared edge of two touching
    // rectangles belongs to one of them.
    if (p.x() >= r.Left && p.x() < r.Right && p.y() >= r.Top && p.y() < r.Bottom) return int(i);
  }
  return -1;
}

void TDualRingImagePaintBox::RefreshHotSpots() {
  // A QImage of zero width or height is null and cannot be painted on, hence at least one pixel
  // each way.
  QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  draw(painter);
}

void TDualRingImagePaintBox::draw(QPainter& painter) {
  painter.fillRect(rect(), palette().color(QPalette::Window));
  MovementHotSpots.clear();
  cycleTimerX_ = -1;
  if (!model_.Route() || !model_.Node()) return;
  // The drag copy while a drag is on, else the editor's values as they stand.
  std::optional<TPseudoStaticIntersectRecord> transient;
  if (!drag_) transient.emplace(model_.MakeWorkingCopy());
  const TPseudoStaticIntersectRecord& c = drag_ ? drag_->Work : *transient;
  PainterCanvas canvas(&painter);
  canvas.Font.Name = font().family();
  canvas.Font.Size = std::max(font().pointSize(), 1);
  const double networkCycle = model_.NetworkCycleLength();
  DrawDualRingSplitsImage(canvas, rect(), model_.Route()->ArterialParameters, scale_, MovementHotSpots, 0, networkCycle,
                          c.IntersectTimingPlan, c.IntersectStatic);

  if (!EditIntersectionDlgHost().CycleTimerShown() || !nowUTC_.isValid() || MovementHotSpots.empty()) return;
  double local = 0;
  if (!GpsGeodesy::GetLocalTimeFromUTC(QDateTimeToDateTime(nowUTC_.toUTC()), local)) return;
  const double secondOfDay = (local - std::floor(local)) * kSecondsPerDay;
  const MovementHotSpotsRecord& first = MovementHotSpots.front();
  const double begins = GetMovementTimeOfDaySec(model_.Route(), c.IntersectStatic, c.IntersectTimingPlan, -1, local, 0,
                                                first.Direction, first.Movement);
  double t = secondOfDay - begins;
  // A cycle length of zero would keep the loop below from ending. A negative t moves on by whole
  // cycles: -30 with a 90 second cycle becomes 60.
  if (!std::isfinite(t) || !(scale_.LocalCycleLength > 0)) return;
  while (t < 0) t += scale_.LocalCycleLength;
  cycleTimerX_ = int(std::lround(t * scale_.PixelsPerSecond));
  painter.fillRect(QRect(cycleTimerX_, 0, 1, height()), Qt::black);
}

void TDualRingImagePaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  draw(painter);
}

void TDualRingImagePaintBox::mouseMoveEvent(QMouseEvent* event) {
  const int x = int(event->position().x());
  if (drag_) {
    if (DragSplitBoundary(model_.Route()->ArterialParameters, model_.NetworkCycleLength(), *drag_, x, width())) {
      emit SplitsDragged(drag_->Work);
      update();
    }
    return;
  }
  setCursor(HotSpotAt(event->position().toPoint()) >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TDualRingImagePaintBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton || event->modifiers() != Qt::NoModifier ||
      !model_.Route())
    return;
  if (MovementHotSpots.empty()) RefreshHotSpots();
  const int hit = HotSpotAt(event->position().toPoint());
  if (hit < 0) return;
  TSplitDragState d;
  d.HotSpot = MovementHotSpots[size_t(hit)];
  d.BeginX = int(event->position().x());
  d.Work = model_.MakeWorkingCopy();
  drag_ = std::move(d);
  TrackUnusedSubRingRed(model_.Route()->ArterialParameters, model_.NetworkCycleLength(), *drag_, true);
}

void TDualRingImagePaintBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !drag_) return;
  endDrag(int(event->position().x()));
}

void TDualRingImagePaintBox::endDrag(int x) {
  const ArterialRecord& artery = model_.Route()->ArterialParameters;
  DragSplitBoundary(artery, model_.NetworkCycleLength(), *drag_, x, width());
  TrackUnusedSubRingRed(artery, model_.NetworkCycleLength(), *drag_, false);
  // The copy outlives the drag state, which is cleared before the signal so that slots redrawing
  // the picture read the model again and not the drag copy.
  const TPseudoStaticIntersectRecord done = drag_->Work;
  drag_.reset();
  emit DragEnded(done);
  update();
}
