// The network view's hover test and balloon hints, and, while the
// connect-dots window is open, clicking and dragging from dot to dot to
// trace routes.
#include <QPainter>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "diagram/windows/DiagramEditing.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "network/ConnectDotsOverlay.h"
#include "network/NetworkEditing.h"
#include "network/windows/NetworkView.h"
#include "platform/ProgramCursors.h"

// Finds what lies under the mouse in the network view and, with the connect-dots overlay open,
// turns presses and drags on its dots into routes. SetSelectedHintTarget is the shared hover test:
// it leaves its result in the BalloonHint fields and, through the overlay, in the selected dot,
// which the hint, cursor, press, drag and drop code then reads. The test therefore has to run for
// a point before those results are used for it. A press on a dot starts DS_ConnectingDot, moves
// carry the line's loose end along, and the drop appends the second dot and ends the drag.
void TNetworkView::SetSelectedHintTarget(QPoint C) {
  BalloonHintTarget = bhNone;
  VeryCloseToHintTarget = false;
  BalloonHintDiagram = nullptr;
  BalloonHintIntersect = nullptr;
  hintTargetPixel_ = C;
  hintTargetOffset_ = 0;
  IConnectDotsOverlay* dots = OpenConnectDotsOverlay();
  // A drag silences the hover test unless the overlay is open, because dragConnector and
  // dropConnector need it to find the dot under the mouse.
  if (dragging_ && !dots) return;
  int best = INT_MAX;
  QPoint at = C;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (!IsPlaced(n)) continue;
      const QPoint v = PixelOf(n) - C;
      const int distance = int(std::lround(std::hypot(double(v.x()), double(v.y()))));
      // Of two equally near intersections the first one found stays. Distances are rounded before
      // this, so 4.6 and 5.3 pixels both count as 5 and tie.
      if (distance < best) {
        best = distance;
        at = PixelOf(n);
        BalloonHintTarget = bhIntersection;
        BalloonHintDiagram = Diagrams().At(d);
        BalloonHintIntersect = n;
      }
    }
  {
    QPoint point;
    const TBalloonHintTargetType found = NetworkViewHost().SelectTripLogPointAt(geometry_, C, best, point);
    // A trip log point found here replaces the intersection, and a dot found below replaces
    // either, so the order of the three tests is their precedence.
    if (found != bhNone) {
      at = point;
      BalloonHintTarget = found;
      BalloonHintDiagram = nullptr;
      BalloonHintIntersect = nullptr;
    }
  }
  if (dots) {
    const int dot = HoverConnectableDots(*dots, C, best);
    if (dot >= 0) {
      if (BalloonHintTarget == bhTripLogPoint || BalloonHintTarget == bhTripLogStop)
        DiagramEditingShell().ClearTripLogPointSelections();
      at = dots->DotPixel(dot);
      hintTargetOffset_ = dots->DotPixelRadius(dot);
      BalloonHintTarget = bhConnectableDot;
      BalloonHintDiagram = nullptr;
      BalloonHintIntersect = nullptr;
    }
  }
  if (BalloonHintTarget == bhNone) return;
  hintTargetPixel_ = at;
  const QPoint d = at - C;
  VeryCloseToHintTarget = std::abs(d.x()) < kDoubleClickWidth + 2 && std::abs(d.y()) < kDoubleClickHeight + 2;
}

QRect TNetworkView::BalloonHintRect() const {
  // The offset is 0 for targets other than dots, which gives a 1 by 1 rectangle; a dot of radius 4
  // gives 9 by 9 pixels centred on it.
  const int r = hintTargetOffset_;
  return QRect(hintTargetPixel_ - QPoint(r, r), QSize(2 * r + 1, 2 * r + 1));
}

void TNetworkView::GetItemBalloonHint(QString& HintHeader, QString& HintLabel) const {
  HintHeader.clear();
  HintLabel.clear();
  if (BalloonHintTarget == bhConnectableDot) {
    if (const IConnectDotsOverlay* dots = OpenConnectDotsOverlay()) dots->GetSelectedDotHint(HintHeader, HintLabel);
  } else if (BalloonHintTarget == bhIntersection && VeryCloseToHintTarget && BalloonHintDiagram) {
    if (const auto* window = dynamic_cast<const TDiagramForm*>(BalloonHintDiagram->DiagramForm()))
      window->GetIntersectHint(BalloonHintIntersect, HintHeader, HintLabel);
  }
}

void TNetworkView::dotCursor(Qt::KeyboardModifiers mods) {
  const IConnectDotsOverlay* dots = OpenConnectDotsOverlay();
  if (!dots || dots->SelectedDotIndex < 0 || !dots->VeryCloseToSelectedDotPoint) return;
  if (mods & Qt::ControlModifier)
    PaintBox()->setCursor(ProgramCursor(crHandPointAdd));
  else
    PaintBox()->setCursor(Qt::PointingHandCursor);
}

bool TNetworkView::pressConnectableDot(QPoint p, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  IConnectDotsOverlay* dots = OpenConnectDotsOverlay();
  if (!dots) return false;
  SetSelectedHintTarget(p);
  if (dots->SelectedDotIndex < 0 || !dots->VeryCloseToSelectedDotPoint || button != Qt::LeftButton) return false;
  // With Shift or Alt the press is used up without adding a dot, and clearing pressed_ keeps the
  // moves that follow from becoming a drag.
  if (mods & (Qt::ShiftModifier | Qt::AltModifier)) {
    pressed_ = false;
    return true;
  }
  // A plain click starts a new route, a Ctrl-click extends the selected one.
  dots->AppendDotToRoute(!(mods & Qt::ControlModifier));
  dots->DragFromDotIndex = dots->SelectedDotIndex;
  dots->DraggingConnector = true;
  NetworkDragState = TNetworkDragState::DS_ConnectingDot;
  PrevMousePos = p;
  // Set at the press, so this drag needs no minimum movement and its release reaches dropConnector
  // even if the mouse stayed put.
  dragging_ = true;
  PaintBox()->setCursor(ProgramCursor(crDragLink));
  PaintBox()->update();
  return true;
}

void TNetworkView::dragConnector(QPoint p) {
  PrevMousePos = p;
  if (IConnectDotsOverlay* dots = OpenConnectDotsOverlay()) {
    SetSelectedHintTarget(p);
    const int dot = dots->SelectedDotIndex;
    const bool accepted = dot >= 0 && dot != dots->DragFromDotIndex && dots->VeryCloseToSelectedDotPoint;
    PaintBox()->setCursor(accepted ? ProgramCursor(crDragLink) : QCursor(Qt::ForbiddenCursor));
  }
  PaintBox()->update();
}

void TNetworkView::dropConnector(QPoint p) {
  IConnectDotsOverlay* dots = OpenConnectDotsOverlay();
  if (dots) {
    SetSelectedHintTarget(p);
    const int dot = dots->SelectedDotIndex;
    // The same test as for the cursor in dragConnector, repeated for the release point; a drop
    // that fails it keeps the route as the press left it.
    if (dot >= 0 && dot != dots->DragFromDotIndex && dots->VeryCloseToSelectedDotPoint) {
      dots->AppendDotToRoute(false);
      dots->DragFromDotIndex = -1;
    }
  }
  EndNetworkDrag();
}

void TNetworkView::paintDotConnector(QPainter& painter) {
  const IConnectDotsOverlay* dots = OpenConnectDotsOverlay();
  if (!dots) return;
  int from = -1;
  QPoint to;
  if (NetworkDragState == TNetworkDragState::DS_ConnectingDot && dragging_) {
    from = dots->DragFromDotIndex;
    to = PrevMousePos;
  } else if (ShowingDotConnector && LastMousePos.x() >= 0 && LastMousePos.y() >= 0) {
    from = dots->GetSelectedTailDotIndex();
    to = LastMousePos;
  }
  // Covers both the case that no line is wanted, where from is still -1, and an index past the
  // overlay's present dots.
  if (from < 0 || from >= dots->DotCount()) return;
  painter.save();
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.drawLine(dots->DotPixel(from), to);
  painter.restore();
}
