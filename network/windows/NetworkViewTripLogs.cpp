// The network view's right press on trip logs: which point or stop the
// pop-up's "Trip &Log" commands act on, and the quick edits of Alt and Ctrl.
#include <QScrollArea>
#include <QScrollBar>

#include "diagram/windows/DiagramEditing.h"
#include "network/windows/NetworkView.h"

bool TNetworkView::rightPressOnTripLogs(QPoint p, Qt::KeyboardModifiers mods) {
  IDiagramEditingServices& edits = DiagramEditingShell();
  edits.ClearTripLogPointSelections();
  SetSelectedHintTarget(p);
  const Qt::KeyboardModifiers only =
      mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (only != Qt::AltModifier && only != Qt::ControlModifier) return false;
  // The edit keeps the view where it is.
  const QPoint scroll = ScrollPosition();
  if (only == Qt::AltModifier) {
    edits.DeleteSelectedTripLogPoint();
  } else {
    edits.SplitSelectedTripLog();
  }
  ScrollBox1->horizontalScrollBar()->setValue(scroll.x());
  ScrollBox1->verticalScrollBar()->setValue(scroll.y());
  PaintBox()->setFocus(Qt::OtherFocusReason);
  PaintBox()->update();
  return true;
}
