/*
 * Lays a frame with eight handles over a control and turns mouse drags into a new geometry for
 * both. The frame takes the control's parent as its own, so one set of coordinates serves the two.
 * A press records the handle and the starting geometry, and each move works from those. The drag
 * changes the frame alone; its move and resize events then fit the control inside through
 * placeControl.
 */
#include "platform/widgets/SizerControl.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

// The middle handles run from three pixels before the centre to two after it, five in all: with w
// = 21, cx is 10 and the top handle covers x from 7 to 11.
std::array<SizerHandleRect, 8> SizerHandleRects(int w, int h) {
  const int s = kSizerHandleSize;
  const int cx = w / 2, cy = h / 2;  // toward zero
  return {{{0, 0, s, s},
           {cx - 3, 0, cx + 2, s},
           {w - s, 0, w, s},
           {w - s, cy - 3, w, cy + 2},
           {w - s, h - s, w, h},
           {cx - 3, h - s, cx + 2, h},
           {0, h - s, s, h},
           {0, cy - 3, s, cy + 2}}};
}

int SizerHitTest(const std::array<SizerHandleRect, 8>& Handles, int x, int y) {
  // Backwards, because the handles of a small frame overlap and the later one wins: in a 5 x 5
  // frame the point (2, 2) lies in all eight, and 7 (shLeft) is returned.
  for (int i = 7; i >= 0; --i)
    if (Handles[size_t(i)].contains(x, y)) return i;
  return -1;
}

namespace {
// The control keeps at least one pixel inside the frame.
constexpr int kMinFrameSize = 2 * kSizerBorder + 1;

Qt::CursorShape handleCursor(int handle) {
  switch (handle) {
    case shTopLeft:
    case shBottomRight:
      return Qt::SizeFDiagCursor;
    case shTopRight:
    case shBottomLeft:
      return Qt::SizeBDiagCursor;
    case shTop:
    case shBottom:
      return Qt::SizeVerCursor;
    case shLeft:
    case shRight:
      return Qt::SizeHorCursor;
    default:
      return Qt::SizeAllCursor;
  }
}
}  // namespace

TDdhSizerControl::TDdhSizerControl(QWidget* AControl)
    : QWidget(AControl ? AControl->parentWidget() : nullptr), control_(AControl) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::SizeAllCursor);
  setMouseTracking(true);
  if (AControl) setGeometry(AControl->geometry().adjusted(-kSizerBorder, -kSizerBorder, kSizerBorder, kSizerBorder));
  // Qt holds back the resize event of a hidden widget until it is shown, so the handles are worked
  // out here as well.
  handles_ = SizerHandleRects(width(), height());
  raise();
}

TDdhSizerControl::~TDdhSizerControl() { emit Destroying(this); }

void TDdhSizerControl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  raise();
  // Without the focus no focusOutEvent would come, and the frame would not free itself.
  setFocus(Qt::OtherFocusReason);
}

void TDdhSizerControl::placeControl() {
  if (!control_) return;
  const QRect inner = geometry().adjusted(kSizerBorder, kSizerBorder, -kSizerBorder, -kSizerBorder);
  control_->setGeometry(inner.x(), inner.y(), std::max(inner.width(), 1), std::max(inner.height(), 1));
  control_->update();
}

void TDdhSizerControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  handles_ = SizerHandleRects(width(), height());
  placeControl();
}

void TDdhSizerControl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  placeControl();
}

void TDdhSizerControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const SizerHandleRect& r : handles_)
    painter.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), Qt::black);
}

void TDdhSizerControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  dragHandle_ = SizerHitTest(handles_, p.x(), p.y());
  dragging_ = true;
  // The frame moves under the pointer during a drag, so a point in its own coordinates would shift
  // with it.
  dragStart_ = mapToParent(p);
  startGeometry_ = geometry();
}

void TDdhSizerControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (!dragging_) {
    setCursor(handleCursor(SizerHitTest(handles_, p.x(), p.y())));
    return;
  }
  const QPoint delta = mapToParent(p) - dragStart_;
  if (dragHandle_ < 0) {
    move(startGeometry_.topLeft() + delta);
    return;
  }
  int left = startGeometry_.left(), top = startGeometry_.top();
  int right = startGeometry_.right() + 1, bottom = startGeometry_.bottom() + 1;  // outside
  const int h = dragHandle_;
  // The dragged edge stops at the smallest frame and the opposite edge stays put: with left 8,
  // right 50 and a delta of 60, left becomes min(68, 45) = 45.
  if (h == shTopLeft || h == shLeft || h == shBottomLeft) left = std::min(left + delta.x(), right - kMinFrameSize);
  if (h == shTopRight || h == shRight || h == shBottomRight) right = std::max(right + delta.x(), left + kMinFrameSize);
  if (h == shTopLeft || h == shTop || h == shTopRight) top = std::min(top + delta.y(), bottom - kMinFrameSize);
  if (h == shBottomLeft || h == shBottom || h == shBottomRight)
    bottom = std::max(bottom + delta.y(), top + kMinFrameSize);
  setGeometry(left, top, right - left, bottom - top);
}

void TDdhSizerControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void TDdhSizerControl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Switching to another program is not the end of the sizing.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  // Deferred, because the frame is still running its own event handler here.
  deleteLater();
}
