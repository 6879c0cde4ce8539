#pragma once
// The dual-ring picture of the intersection editor's timings page: the
// edited intersection's phases drawn with the diagram's timing bars, the
// present moment of the cycle as a vertical line, and the boundaries between
// phases dragged with the left mouse button to move splits within their
// limits. The line shows while the program's cycle timer is on. The picture
// works on a copy while the drag lasts; the editor takes the splits from it
// as the mouse moves and when the button is let go.
#include <QDateTime>
#include <QWidget>
#include <optional>

#include "network/IntersectionTimings.h"

class TIntersectionEditModel;

class TDualRingImagePaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TDualRingImagePaintBox(TIntersectionEditModel& model, QWidget* parent = nullptr);
  ~TDualRingImagePaintBox() override;

  void UpdateCycleTimer(const QDateTime& utc);
  // Index of the first hot spot whose rectangle holds the point, or -1.
  int HotSpotAt(const QPoint& p) const;
  const TMovementHotSpotsArray& HotSpots() const { return MovementHotSpots; }
  bool Dragging() const { return drag_.has_value(); }
  // Left of the cycle-time line, or -1 while it is hidden.
  int CycleTimerLineX() const { return cycleTimerX_; }
  // Draws the picture once so that the hot spots are known (tests, and
  // before the first paint).
  void RefreshHotSpots();

  QSize sizeHint() const override { return {480, 64}; }

 signals:
  // The drag copy after every step of a drag, and once at its end (after the
  // unused red of the sub-rings was given back).
  void SplitsDragged(const TPseudoStaticIntersectRecord& copy);
  void DragEnded(const TPseudoStaticIntersectRecord& copy);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void draw(QPainter& painter);
  void endDrag(int x);

  TIntersectionEditModel& model_;
  TMovementHotSpotsArray MovementHotSpots;
  TimingBarScaleRecord scale_;
  std::optional<TSplitDragState> drag_;
  QDateTime nowUTC_;
  int cycleTimerX_ = -1;
};
