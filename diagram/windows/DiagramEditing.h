#pragma once
// Editing in the diagram window with mouse, keys, wheel and pinch:
// selecting intersections, dragging offsets and green band edges with the
// linked diagrams redrawn as they move, nudging offsets with the arrow keys,
// rescaling to a dragged range, rectangle selections, scrolling with the
// right button, zooming, and the status-bar read-out under the mouse.
//
// TDiagramEditor is driven by the window's events through small entry
// points taking paint-box positions (the diagram's own pixel coordinates);
// it works on the model and pushes an undo operation before every change.
// The arithmetic rules are free functions, tested without a window.
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRubberBand>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "diagram/windows/DiagramForm.h"

class TUndoOperation;
class ZoomBoxModel;

// ---------------------------------------------------------------------------
// Rules

// Value lies within Tolerance of a whole multiple of Cycle. A cycle that is
// not positive has only the multiple 0.
bool IsNearlyMultipleSec(double Cycle, double Value, double Tolerance);

// The drag hint's text: "%.*f %s" with the offset in its unit, the integer
// part padded on the left with "_" up to 3 characters, or for seconds with a
// network cycle of at most 99.9 s up to 2 (at most 9.9 s: 1).
QString DragOffsetText(double offsetInUnit, int decimals, bool unitIsSeconds, double networkCycle);

// Moves a band's start or end edge by e seconds (positive = later), the
// width never below s seconds (one pixel); locked offsets or widths keep the
// edge where it is. The offset is percent of cycleLen and stays in [0, 100).
void ShiftBandEdge(BandSourceRecord& band, TGreenBandLimitIndex limit, double e, double s, double cycleLen);

// Nudge step in pixels for the Up (-) and Down (+) keys: 4, with Alt alone
// 1, with Ctrl alone 16.
int NudgeStep(bool up, bool shift, bool ctrl, bool alt);

// The zoom a pinch arrives at: the first entry from index 1 whose percentage
// exceeds target, else the last.
int PinchZoomPercent(const ZoomBoxModel& zoom, int target);

// Selection after a left click at an intersection (Intersect may be nullptr
// for a click on nothing). Returns true when the click starts an offset drag
// (a plain click on a selected intersection in the "intersection" state);
// else the selection and the state are updated.
bool ApplyIntersectionClick(TDiagramRoute& route, SelectionStateIndex& state, IntersectionLink* Intersect, bool shift,
                            bool ctrl);

// The band edge under a paint-box point, from the last drawing's layout and
// the computed bands.
bool GreenBandEdgeAt(const TDiagramRoute& route, int X, int Y, int pickTolerance, double toleranceSec,
                     TGreenBandEdgeRecord& Edge);

// Status texts under the mouse: position ("%s (Link: %s | %s) ") and time
// ("%.1f seconds (%sCycle: %.1f seconds)"). False outside the time-space frame.
bool MouseStatusTexts(TDiagramRoute& route, int X, int Y, QString& positionText, QString& timeText);

// ---------------------------------------------------------------------------
// What editing needs of the main window and of later parts of the program:
// one interface the shell installs at start-up. Until then the null object
// answers as stated.
class IDiagramEditingServices {
 public:
  virtual ~IDiagramEditingServices() = default;
  // The "&Network Parameters..." command. Null: nothing (the editor itself
  // says it is not available).
  virtual void NetworkParameters();
  // The main window's diagram pop-up menu at a screen point. Null: nothing
  // (the editor itself says it is not available).
  virtual void ShowDiagramPopupMenu(TDiagramForm& window, QPoint screenPoint);
  // Another view is being deactivated: presses are ignored. Null: no.
  virtual bool DeactivatingView();
  // Trip logs. Null: there are none.
  virtual void ClearTripLogPointSelections();
  virtual void SelectTripLogPointAt(TDiagramForm& window, QPoint point);
  virtual void DeleteSelectedTripLogPoint();
  virtual void SplitSelectedTripLog();
  virtual void SelectTripLogPointsInRect(TDiagramRoute& route, const QRect& rect);
  // The mouse moved to a point of control: the trip-log balloon looks there
  // once the mouse rests. Null: no balloon.
  virtual void TripLogInfoPoint(QWidget* control, QPoint point);
  // The annotation under a point becomes the one edited in place; false when
  // none is there. Null: no annotations (false).
  virtual bool AnnotationAt(TDiagramRoute& route, QPoint point);
};
IDiagramEditingServices& DiagramEditingShell();
// nullptr puts the null object back.
void SetDiagramEditingShell(IDiagramEditingServices* services);
bool DiagramEditingShellInstalled();

struct TIntersectSelection {
  IntersectionLink* Intersect = nullptr;
  QRect SelectionRect;
};

class TDiagramEditor {
 public:
  explicit TDiagramEditor(TDiagramForm& window);
  ~TDiagramEditor();
  TDiagramEditor(const TDiagramEditor&) = delete;
  TDiagramEditor& operator=(const TDiagramEditor&) = delete;

  // Mouse on the paint box, paint-box coordinates. A press starts a drag
  // that becomes real once the mouse moved by the drag threshold; the
  // release ends it either way.
  void MousePress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint p, bool doubleClick = false);
  void MouseMove(QPoint p);
  void MouseRelease(QPoint p);
  void MouseLeave();
  void DoubleClick();
  // Up and Down nudge the selected offsets.
  void KeyUp(int key, Qt::KeyboardModifiers modifiers);
  // Wheel: angleDeltaY < 0 (down) zooms in; insideClient: the mouse is over
  // the scroll area's client part.
  void Wheel(int angleDeltaY, QPoint screenPoint, bool insideClient);
  void PinchBegin(double fingerDistance);
  void PinchUpdate(double fingerDistance);
  // The window lost its drag (deactivation, redraw, a dialog).
  void CancelDrag();

  // Offset and band moves (also the nudge), Y in paint-box pixels; Y of
  // INT_MAX repeats the last step's redraw without moving.
  void DragOffsets(int Y, TUpdateIndex UpdateIndex);
  void DragBandEdge(int Y, TUpdateIndex UpdateIndex);
  void RescaleToSelection();

  const std::vector<TIntersectSelection>& DragSelection() const { return dragSelection_; }
  bool ActuallyDragged() const { return actuallyDragged_; }
  int LastDragY() const { return lastDragY_; }
  QString DragHintText() const;
  // Drag threshold and the widths that make a rectangle more than a click.
  int DragThreshold = 4;
  int FrameWidth = 4;         // SM_CXFRAME
  int DoubleClickHeight = 4;  // SM_CYDOUBLECLK

 private:
  void pressInsideGraph(TDiagramRoute& route, Qt::KeyboardModifiers modifiers, QPoint p, bool doubleClick);
  void startOffsetDrag(TDiagramRoute& route, QPoint p);
  void startBandEdgeDrag(TDiagramRoute& route, const TGreenBandEdgeRecord& edge, QPoint p);
  void dragOver(QPoint p);
  void endDrag(QPoint p);
  void updateDragSelection(QPoint p);
  void showDragRectangle();
  void pushPendingUndo();
  void redrawRing(TUpdateIndex UpdateIndex);
  void showHint(QPoint p);
  void hideHint();
  bool allSelectedLocked(TDiagramRoute& route) const;
  void updateCursor(TDiagramRoute& route, QPoint p);

  TDiagramForm& window_;
  std::vector<TIntersectSelection> dragSelection_;
  std::unique_ptr<TUndoOperation> pendingUndo_;
  bool pressed_ = false;
  bool dragStarted_ = false;
  bool actuallyDragged_ = false;
  QPoint pressPoint_;
  int lastDragY_ = 0;
  int beginZoomScale_ = 0;
  double beginZoomDistance_ = 0;
  // Children of the paint box, which may go first.
  QPointer<QLabel> hint_;
  QPointer<QRubberBand> rubberBand_;
};

// Gives a diagram window its editing: the window's paint box, scroll area
// and keys are watched and their events handed to a TDiagramEditor that
// lives as long as the window. Returns the editor.
TDiagramEditor* AttachDiagramEditor(TDiagramForm& window);
// The editor attached to a window, nullptr when none.
TDiagramEditor* DiagramEditorOf(const TDiagramForm& window);
