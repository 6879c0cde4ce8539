// The network view's right press on trip logs: which point or stop the
// pop-up's "Trip &Log" commands act on, and the quick edits of Alt and Ctrl.
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <limits>

#include "diagram/windows/DiagramEditing.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "network/NetworkGeometry.h"
#include "network/windows/NetworkView.h"
#include "platform/Delphi.h"

namespace {

// The rounded pixel distance from p to the nearest placed intersection.
int nearestIntersectionDistance(QPoint p) {
  int best = std::numeric_limits<int>::max();
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (!IsPlaced(n)) continue;
      const QPoint v = PixelOf(n) - p;
      best = std::min(best, int(Round(std::hypot(double(v.x()), double(v.y())))));
    }
  return best;
}

}  // namespace

bool TNetworkView::rightPressOnTripLogs(QPoint p, Qt::KeyboardModifiers mods) {
  const DiagramEditingHooks& edits = DiagramEditingServices();
  if (edits.ClearTripLogPointSelections) edits.ClearTripLogPointSelections();
  if (auto& select = NetworkViewWindowServices().SelectTripLogPointAt)
    select(geometry_, p, nearestIntersectionDistance(p));
  const Qt::KeyboardModifiers only =
      mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (only != Qt::AltModifier && only != Qt::ControlModifier) return false;
  // The edit keeps the view where it is.
  const QPoint scroll = ScrollPosition();
  if (only == Qt::AltModifier) {
    if (edits.DeleteSelectedTripLogPoint) edits.DeleteSelectedTripLogPoint();
  } else if (edits.SplitSelectedTripLog) {
    edits.SplitSelectedTripLog();
  }
  ScrollBox1->horizontalScrollBar()->setValue(scroll.x());
  ScrollBox1->verticalScrollBar()->setValue(scroll.y());
  PaintBox()->setFocus(Qt::OtherFocusReason);
  PaintBox()->update();
  return true;
}
