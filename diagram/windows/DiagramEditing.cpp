/*
 * Turns mouse, wheel, pinch and key events on a diagram window into selections, drags of offsets
 * and green band edges, zooming and rescaling. An event filter owned by the window passes events
 * to its TDiagramEditor; a press picks a drag state, moves past a threshold apply it step by step,
 * and the release finishes it and clears the state. Undo operations for offset and band drags are
 * built before the first change but enter the undo list only when something really moves. The
 * rules on top are free functions that work on the values and route handed to them. Optional
 * features go through a replaceable services object.
 */
#include "diagram/windows/DiagramEditing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPinchGesture>
#include <QPointer>
#include <QRubberBand>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Scales.h"
#include "documents/UndoEditOperations.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/OffsetReferences.h"
#include "model/OffsetShifts.h"
#include "model/ShellServices.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"
#include "platform/ProgramCursors.h"

namespace {

// An intersection without a current timing plan counts as locked, so callers skip it instead of
// looking for an offset that is not there.
bool offsetLocked(const IntersectionLink* node) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  return !plan || (plan->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked);
}

// One bit per link tension, at the position of its enum value. The undo operation and the shift
// itself both pass this mask to GetSelectedExcludingLinks, so that undo covers the same
// intersections the drag moves; change it for both or neither.
constexpr uint8_t kOffsetLinkTensions = uint8_t((1u << LTEverything) | (1u << LTTimings) | (1u << LTOffsetOnly));

bool contains(const std::vector<IntersectionLink*>& v, const IntersectionLink* n) {
  return std::find(v.begin(), v.end(), n) != v.end();
}

void markChanged() { Doc().DocumentSaved = false; }

}  // namespace


// The default bodies do nothing. The two that return false let a press carry on: no view is being
// deactivated, and no annotation is hit, so the press goes on to the later tests in
// pressInsideGraph.
void IDiagramEditingServices::NetworkParameters() {}
void IDiagramEditingServices::ShowDiagramPopupMenu(TDiagramForm&, QPoint) {}
bool IDiagramEditingServices::DeactivatingView() { return false; }
void IDiagramEditingServices::ClearTripLogPointSelections() {}
void IDiagramEditingServices::SelectTripLogPointAt(TDiagramForm&, QPoint) {}
void IDiagramEditingServices::DeleteSelectedTripLogPoint() {}
void IDiagramEditingServices::SplitSelectedTripLog() {}
void IDiagramEditingServices::SelectTripLogPointsInRect(TDiagramRoute&, const QRect&) {}
void IDiagramEditingServices::TripLogInfoPoint(QWidget*, QPoint) {}
bool IDiagramEditingServices::AnnotationAt(TDiagramRoute&, QPoint) { return false; }

namespace {

// constinit makes the slot ready before dynamic initialization starts, so the registration below,
// itself run at that stage, finds a constructed object.
constinit TServiceSlot<IDiagramEditingServices> g_editingShell;

// The constant exists for the side effect of its initializer, which registers the service and its
// method names at program start; its value is not read.
[[maybe_unused]] const bool kDiagramEditingShellListed =
    g_editingShell.Register("IDiagramEditingServices",
                            {"NetworkParameters", "ShowDiagramPopupMenu", "DeactivatingView",
                             "ClearTripLogPointSelections", "SelectTripLogPointAt", "DeleteSelectedTripLogPoint",
                             "SplitSelectedTripLog", "SelectTripLogPointsInRect", "TripLogInfoPoint", "AnnotationAt"});

}  // namespace

IDiagramEditingServices& DiagramEditingShell() { return g_editingShell.Get(); }
void SetDiagramEditingShell(IDiagramEditingServices* services) { g_editingShell.Set(services); }
// Asked where a click would otherwise have no visible effect: the caller then reports the feature
// as not available instead of calling an empty default.
bool DiagramEditingShellInstalled() { return g_editingShell.Installed(); }

// ---------------------------------------------------------------------------
// Rules

bool IsNearlyMultipleSec(double Cycle, double Value, double Tolerance) {
  // Without a usable cycle there are no multiples, so only closeness to zero counts. The negated
  // test also catches a NaN cycle.
  if (!(Cycle > 0)) return std::fabs(Value) < Tolerance;
  // Rounding to the nearest multiple accepts values just below as well as just above it, and
  // negative ones. With cycle 90 and value 178.5, n is 2 and the difference 1.5, which passes a
  // tolerance of 2.
  const double n = std::nearbyint(Value / Cycle);
  return std::fabs(Value - n * Cycle) < Tolerance;
}

QString DragOffsetText(double offsetInUnit, int decimals, bool unitIsSeconds, double networkCycle) {
  QString text = Format(QStringLiteral("%.*f %s"),
                        {decimals, offsetInUnit, unitIsSeconds ? QStringLiteral("sec") : QStringLiteral("%")});
  // Places wanted before the decimal point: three for percent and for cycles above 99.9 seconds,
  // two for cycles above 9.9, otherwise one.
  int limit = 3;
  if (unitIsSeconds && networkCycle <= 99.9) limit = networkCycle <= 9.9 ? 1 : 2;
  int pos = text.indexOf(QLatin1Char('.'));
  // With no decimals there is no point, so the space before the unit marks the end of the number.
  if (pos < 0) pos = text.indexOf(QLatin1Char(' '));
  ++pos;  // 1-based
  // Each underscore moves the point one place to the right, hence the increment. "5.0 sec" starts
  // with pos 2; limit 3 adds two underscores and stops at pos 4.
  while (pos > 0 && pos <= limit) {
    text.prepend(QLatin1Char('_'));
    ++pos;
  }
  return text;
}

// Moves one edge of a band by e seconds, positive meaning later. The offset is a percentage of the
// cycle while width, e and the minimum width s are seconds. When the band would become narrower
// than s, the dragged edge still follows the pointer and pushes the opposite edge ahead of it.
void ShiftBandEdge(BandSourceRecord& band, TGreenBandLimitIndex limit, double e, double s, double cycleLen) {
  // A band without a period cannot have its offset moved as a share of it.
  const bool canMoveOffset = cycleLen > 0;
  if (limit == BLStart) {
    if (band.LockedOffset) return;
    // A later start shortens the band by the same amount, so its end stays in place until the
    // minimum width is reached.
    band.BandWidth = float(std::max(s, double(band.BandWidth) - e));
    if (canMoveOffset) {
      // Converts seconds to a share of the cycle: 4 seconds of an 80 second cycle add 5 percent.
      // The result is then normalized, since repeated drags could otherwise carry it out of range.
      band.BandOffset = float(band.BandOffset + e * 100.0 / cycleLen);
      band.BandOffset = NormalizedPercentField(band.BandOffset);
    }
  } else {
    if (band.LockedWidth) return;
    band.BandWidth = float(band.BandWidth + e);
    // The end was pulled to or past the start. With width 10, e -12 and s 0.5 the width is -2, so
    // the start moves back 2.5 seconds and the width becomes 0.5, leaving the end 12 seconds
    // earlier.
    if (band.BandWidth < s) {
      if (canMoveOffset) {
        // Needs the too small width just computed, so it must run before the width is set to s.
        band.BandOffset = float(band.BandOffset - (s - band.BandWidth) * 100.0 / cycleLen);
        band.BandOffset = NormalizedPercentField(band.BandOffset);
      }
      band.BandWidth = float(s);
    }
  }
}

// Gives the nudge in pixels of pointer travel, not in seconds. Up is negative because screen y
// grows downwards, which DragOffsets turns into a later offset. Alt alone gives 1 pixel, Ctrl
// alone 16, and any other combination, Shift included, 4.
int NudgeStep(bool up, bool shift, bool ctrl, bool alt) {
  const int step = up ? -4 : 4;
  if (alt && !ctrl && !shift) return step / 4;
  if (ctrl && !alt && !shift) return step * 4;
  return step;
}

// Takes the first entry whose value is strictly above the target, so an entry equal to the target
// is passed over. Entry 0, "To Fit", is left out of the search, and a target above the listed
// values ends at the last entry.
int PinchZoomPercent(const ZoomBoxModel& zoom, int target) {
  for (int i = 1; i < zoom.Count(); ++i)
    if (zoom.Value(i) > target) return zoom.Value(i);
  return zoom.Value(zoom.Count() - 1);
}

bool ApplyIntersectionClick(TDiagramRoute& route, SelectionStateIndex& state, IntersectionLink* I, bool shift,
                            bool ctrl) {
  std::vector<IntersectionLink*>& sel = route.SelectedIntersects;
  if (!I) {
    sel.clear();
    return false;
  }
  const bool selected = contains(sel, I);
  if (selected && state == SSIntersection) {
    if (!shift && !ctrl) return true;
    if (shift) {
      while (!sel.empty() && sel.back() != I) sel.pop_back();
    } else {
      sel.erase(std::remove(sel.begin(), sel.end(), I), sel.end());
    }
    state = SSIntersection;
    return false;
  }
  if (!selected) {
    if (shift && !sel.empty()) {
      // Along the artery from the last selected one to I, I included.
      IntersectionLink* last = sel.back();
      const int dir = IntersectNumber(&route, I) < IntersectNumber(&route, last) ? 1 : 0;
      // The number of intersects bounds the walk, so that it ends even if the links should not
      // lead to I.
      const int bound = NumberOfIntersects(route.FirstIntersect[0]);
      IntersectionLink* n = last->NextIntersect[dir];
      for (int guard = 0; n && guard < bound; ++guard, n = n->NextIntersect[dir]) {
        if (!contains(sel, n)) sel.push_back(n);
        if (n == I) break;
      }
      // Covers a walk that ended without meeting I; the clicked intersection is selected in either
      // case.
      if (!contains(sel, I)) sel.push_back(I);
    } else {
      // A plain click replaces the selection. Ctrl adds to it, and so does Shift when nothing is
      // selected yet to start a range from.
      if (!shift && !ctrl) sel.clear();
      sel.push_back(I);
    }
  }
  state = SSIntersection;
  return false;
}

// Looks for a draggable band edge under the point and fills Edge for the first match, trying
// direction 0 before direction 1. Edge is reset first, so on false it holds no intersection.
// pickTolerance is in pixels, toleranceSec in seconds.
bool GreenBandEdgeAt(const TDiagramRoute& route, int X, int Y, int pickTolerance, double toleranceSec,
                     TGreenBandEdgeRecord& Edge) {
  Edge = TGreenBandEdgeRecord{};
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const DiagramTypeIndex type = route.DiagramStatic.TypeOfDiagram;
  IntersectionLink* first = route.FirstIntersect[0];
  // Only these two diagram types have bands to pick. A scale of zero or less would make the
  // division by PixelPerSecond below meaningless.
  if ((type != TimeSpace && type != TimeLocation) || !first || X < first->Position || dp.PixelPerSecond <= 0)
    return false;
  IntersectionLink* L = first;
  while (L->NextIntersect[0] && L->NextIntersect[0]->Position < X) L = L->NextIntersect[0];
  if (L->Position >= X) return false;
  IntersectionLink* R = L->NextIntersect[0];
  if (!R) return false;
  // Close to an intersection's line the press is meant for the intersection, so band edges are not
  // offered there.
  if (std::abs(X - L->Position) <= pickTolerance || std::abs(X - R->Position) <= pickTolerance) return false;
  // Time runs upwards from the bottom of the frame, so a smaller Y is a later time.
  const double t = (dp.TimeSpaceFrame.Bottom - Y) / dp.PixelPerSecond;

  for (int dir = 0; dir < 2; ++dir) {
    // In each direction the bands belong to the intersection they leave: the left one for
    // direction 0, the right one for direction 1.
    IntersectionLink* node = dir == 0 ? L : R;
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
    if (!plan) continue;
    // When the directions are drawn in separate strips, a point counts only for the direction in
    // whose strip it lies.
    if (dp.SplittingBandsInCycles) {
      const TRect& strip = dp.TimeLocationRgn[dir];
      if (Y < strip.Top || Y > strip.Bottom) continue;
    }
    // Share of the way from node to its neighbour, used to slant the band. It stays 0 in a
    // time-location diagram, where the edges are compared without any shift.
    double f = 0;
    if (type == TimeSpace) {
      const IntersectionLink* neighbour = node->NextIntersect[dir];
      if (neighbour && neighbour->Position != node->Position)
        f = double(X - node->Position) / double(neighbour->Position - node->Position);
    }
    for (int j = 0; j < kBandSourceCount; ++j)
      for (int k = 0; k < kSpeedCategoryCount; ++k) {
        const BandSourceRecord& band = plan->BandParameter[k][dir][j];
        if (band.Action != BAStart) continue;
        const BandSetParmRecord& set = std::as_const(node->BandSetParm)[BTUserSpecified][k][dir];
        // Seconds the band has moved on at this X. With NextOffsetSec 20 and the pointer a quarter
        // of the way along, the shift is 5.
        const double shift = set.NextOffsetSec * f;
        for (const TSubBandParmRecord& sub : set.BandParm) {
          if (sub.SubBandSource != j) continue;
          // Seconds from the sub-band's start to the pointer. Bands repeat every cycle, so an edge
          // is hit when F is near any multiple. With t 170, offset 8, shift 2 and cycle 80, F is
          // 160 and the start is hit.
          const double F = t - sub.OffsetSec - shift;
          TGreenBandLimitIndex limit;
          // The start is tested first and wins when a narrow band puts both edges within
          // tolerance. A locked value or a cut flag on the sub-band removes the matching edge from
          // the choice.
          if (!band.LockedOffset && !(sub.SubBandCharacteristics & kSubBandLeadCut) &&
              IsNearlyMultipleSec(sub.CycleLen, F, toleranceSec))
            limit = BLStart;
          else if (!band.LockedWidth && !(sub.SubBandCharacteristics & kSubBandTrailCut) &&
                   IsNearlyMultipleSec(sub.CycleLen, F - sub.WidthOfBand, toleranceSec))
            limit = BLEnd;
          else
            continue;
          Edge.Intersect = node;
          Edge.Direction = DirectionIndex(dir);
          Edge.SpeedCategory = TSpeedCategoryIndex(k);
          Edge.BandSource = BandSourceIndex(j);
          Edge.BandLimit = limit;
          Edge.CycleLen = sub.CycleLen;
          return true;
        }
      }
  }
  return false;
}

// Builds the two status bar texts for a point. Both are emptied first and stay empty when false is
// returned, which happens outside the time-space frame, without intersections or without a time
// scale.
bool MouseStatusTexts(TDiagramRoute& route, int X, int Y, QString& positionText, QString& timeText) {
  positionText.clear();
  timeText.clear();
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const TRect& f = dp.TimeSpaceFrame;
  IntersectionLink* first = route.FirstIntersect[0];
  if (!first || !(f.Left <= X && X < f.Right && f.Top <= Y && Y < f.Bottom) || dp.PixelPerSecond <= 0) return false;
  const double t = (f.Bottom - Y) / dp.PixelPerSecond;
  const double C = Doc().currentTimingPlan().CycleLength;
  // Time within the cycle: with t 170 and a cycle of 80 this gives 10. Without a cycle the full
  // time is shown.
  const double tc = C > 0 ? t - std::floor(t / C) * C : t;
  const double secondsOfDay = route.GetFirstCycleTimes().FirstDisplayedCycleTimeLocalSec + t;
  // FormatDateTime takes a fraction of a day, hence the division.
  const QString timeOfDay = FormatDateTime(QStringLiteral("tt  "), secondsOfDay / kSecondsPerDay);

  if (route.DiagramStatic.TypeOfDiagram == TimeLocation) {
    positionText = QStringLiteral("(arbitrary)");
  } else if (dp.PixelPerFoot > 0) {
    IntersectionLink* A = first;
    while (A->NextIntersect[0] && A->NextIntersect[0]->Position < X) A = A->NextIntersect[0];
    // The link is bounded by the intersections on both sides of X. Left of the first one and right
    // of the last one the frame edge stands in for the missing neighbour.
    int left = A->Position, right = f.Right;
    if (X < first->Position) {
      left = f.Left;
      right = first->Position;
    } else if (A->NextIntersect[0]) {
      right = A->NextIntersect[0]->Position;
    }
    QString fromFirst, fromLeft, fromRight;
    GetDistanceString(0, fromFirst, (X - first->Position) / dp.PixelPerFoot);
    GetDistanceString(0, fromLeft, (X - left) / dp.PixelPerFoot);
    // X lies left of this bound, so the distance is negative. Between positions 100 and 300 at 0.5
    // pixels per foot, X 200 gives 200 from the left and -200 from the right.
    GetDistanceString(0, fromRight, (X - right) / dp.PixelPerFoot);
    positionText = Format(QStringLiteral("%s (Link: %s | %s) "), {fromFirst, fromLeft, fromRight});
  }
  timeText = Format(QStringLiteral("%.1f seconds (%sCycle: %.1f seconds)"), {t, timeOfDay, tc});
  return true;
}

// ---------------------------------------------------------------------------

TDiagramEditor::TDiagramEditor(TDiagramForm& window) : window_(window) {
  // At least one pixel, so that a press with no movement does not count as a drag.
  DragThreshold = std::max(1, QApplication::startDragDistance());
}

// Restores the shared redraw switch in case a shift left it off. The hint and the rubber band are
// children of the paint box and may have gone with it; the pointers are then null and delete does
// nothing.
TDiagramEditor::~TDiagramEditor() {
  FullRedrawOnOffsetShift = true;
  delete hint_.data();
  delete rubberBand_.data();
}

// Sorts a press by area, from the top of the window down: the text above the frame, the names
// below it, the one-click rows, then the graph. State left from an earlier drag is cleared before
// the first return, so a press that ends early cannot be continued by later moves.
void TDiagramEditor::MousePress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint p, bool doubleClick) {
  IDiagramEditingServices& h = DiagramEditingShell();
  h.ClearTripLogPointSelections();
  window_.DragState = DS_None;
  pressed_ = false;
  pendingUndo_.reset();
  if (h.DeactivatingView()) return;
  TDiagramRoute* route = window_.Route();
  if (!route) return;
  dragSelection_.clear();
  window_.PopupPoint = p;
  pressPoint_ = p;
  dragStarted_ = false;
  actuallyDragged_ = false;
  const DrawingParameterRecord& dp = route->DrawingParameter;
  const TRect& frame = dp.TimeSpaceFrame;
  const TRect& graph = dp.GraphFrame;

  if (button == Qt::LeftButton) {
    if (p.y() < frame.Top) {
      if (p.x() < dp.RightEdgeOfCycleText || p.y() < graph.Top) {
        if (DiagramEditingShellInstalled())
          h.NetworkParameters();
        else
          ShowNotAvailable(QStringLiteral("The network parameters dialog"));
      } else if (p.x() > dp.LeftEdgeOfDateText) {
        window_.ShowPreferencePage(8);
      } else {
        window_.Diagram1Click();
      }
      return;
    }
    // A press on an intersection below the frame selects that one alone and opens it at once;
    // elsewhere below the frame the tests that follow apply.
    if (p.y() > frame.Bottom) {
      if (IntersectionLink* I = window_.GetIntersectAt(p.x(), p.y())) {
        route->SelectedIntersects = {I};
        window_.SetSelectionState(SSIntersection);
        window_.Intersection1Click();
        return;
      }
    }
    if (dp.TopOneClickRow < p.y() && p.y() < dp.BottomOneClickRow) {
      window_.ShowPreferencePage(p.y() < dp.OffsetsRow ? 1 : 8);
      return;
    }
    if (!(graph.Left <= p.x() && p.x() <= graph.Right && graph.Top <= p.y() && p.y() <= graph.Bottom)) {
      window_.SetSelectionState(SSNothing);
      return;
    }
    pressInsideGraph(*route, modifiers, p, doubleClick);
  } else if (button == Qt::RightButton) {
    h.SelectTripLogPointAt(window_, p);
    // Only these three keys are kept, because the comparisons below are exact and another flag,
    // such as the keypad's, would make them fail.
    const Qt::KeyboardModifiers keys = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (keys == Qt::AltModifier) {
      h.DeleteSelectedTripLogPoint();
    } else if (keys == Qt::ControlModifier) {
      h.SplitSelectedTripLog();
    } else {
      // The right button begins as scrolling. Whether it was a drag or a request for the pop-up
      // menu is settled in endDrag by whether the pointer moved.
      window_.DragState = DS_DragScrolling;
      window_.setCursor(ProgramCursor(crHandGrab));
      pressed_ = true;
    }
  }
}

// Tests run from the most specific target to the least: intersection, band edge, annotation, the
// graph outside the time frame, and last an empty spot, which starts a selection rectangle. An
// earlier match hides the later ones.
void TDiagramEditor::pressInsideGraph(TDiagramRoute& route, Qt::KeyboardModifiers modifiers, QPoint p,
                                      bool doubleClick) {
  IntersectionLink* I = window_.GetIntersectAt(p.x(), p.y());
  // Only sets the selection; the event filter calls DoubleClick right afterwards, which opens the
  // matching editor.
  if (doubleClick) {
    route.SelectedIntersects.clear();
    if (I) route.SelectedIntersects.push_back(I);
    return;
  }
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool alt = modifiers & Qt::AltModifier;
  if (I) {
    // The rule works on a copy of the state. It is written back only when no drag starts, since
    // startOffsetDrag sets the state itself.
    SelectionStateIndex state = window_.SelectionState();
    if (ApplyIntersectionClick(route, state, I, shift, ctrl))
      startOffsetDrag(route, p);
    else
      window_.SetSelectionState(state);
    return;
  }
  route.SelectedIntersects.clear();
  const DrawingParameterRecord& dp = route.DrawingParameter;
  TGreenBandEdgeRecord edge;
  // The vertical tolerance is kept in pixels and converted to seconds here, so the catch zone
  // looks the same at any time scale.
  if (GreenBandEdgeAt(route, p.x(), p.y(), PickTolerance, DoubleClickHeight * dp.SecondsPerPixel, edge)) {
    startBandEdgeDrag(route, edge, p);
    return;
  }
  if (DiagramEditingShell().AnnotationAt(route, p)) {
    window_.SetSelectionState(SSAnnotation);
    return;
  }
  if (p.y() > dp.TimeSpaceFrame.Bottom || p.y() < dp.TimeSpaceFrame.Top) {
    window_.SetSelectionState(SSDiagram);
    return;
  }
  window_.SetSelectionState(SSNothing);
  // Element 0 holds the rectangle and no intersection; updateDragSelection appends the
  // intersections it covers from element 1 on.
  dragSelection_.assign(1, TIntersectSelection{nullptr, QRect(p, p)});
  // Alt or Ctrl takes precedence over Shift. The three states share the rectangle and differ in
  // what endDrag does with it.
  window_.DragState = alt || ctrl ? DS_DragSelectingTripPts
                      : shift     ? DS_DragSelectingEditInts
                                  : DS_DragSelectingZoomInts;
  pressed_ = true;
}

void TDiagramEditor::startOffsetDrag(TDiagramRoute& route, QPoint p) {
  // The undo operation is taken now, while the offsets are as they were, and
  // pushed at the first real movement: a click changes nothing and leaves
  // nothing to undo.
  const int index = Diagrams().IndexOf(&route);
  pendingUndo_ = std::make_unique<TUndoOffset>(index, window_.GetSelectedExcludingLinks(kOffsetLinkTensions));
  lastDragY_ = p.y();
  window_.BuildUpdateRing(true);
  // The hint shows the last selected intersection's offset, so the unit conversion is set up for
  // that one before the hint appears.
  if (IntersectionLink* last = route.SelectedIntersects.empty() ? nullptr : route.SelectedIntersects.back())
    if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(last))
      SetUpCycLenUnitConversionFactors(route.ArterialParameters, last->IntersectionParameters->Static, *plan, -1);
  showHint(p);
  window_.SetSelectionState(SSNothing);
  window_.DragState = DS_DraggingOffset;
  pressed_ = true;
}

// The edge is remembered in the window, so the drag keeps hold of it even when the pointer leaves
// it. The undo operation is built before any change and waits for the first real movement.
void TDiagramEditor::startBandEdgeDrag(TDiagramRoute& route, const TGreenBandEdgeRecord& edge, QPoint p) {
  const int index = Diagrams().IndexOf(&route);
  pendingUndo_ =
      std::make_unique<TUndoBandLimits>(index, edge.Intersect, edge.SpeedCategory, edge.Direction, edge.BandSource);
  lastDragY_ = p.y();
  window_.DragGreenBandEdge = edge;
  window_.DraggingBandEdge = true;
  window_.BuildUpdateRing(true);
  window_.SetSelectionState(SSNothing);
  window_.DragState = DS_DraggingBand;
  pressed_ = true;
}

void TDiagramEditor::MouseMove(QPoint p) {
  TDiagramRoute* route = window_.Route();
  if (!route) return;
  if (route->FirstIntersect[0]) {
    window_.LastMousePos = p;
    QString position, time;
    if (MouseStatusTexts(*route, p.x(), p.y(), position, time)) {
      MainFormServices().SetPositionStatusText(position, time);
    } else {
      MainFormServices().SetPositionStatusText(QString(), QString());
    }
    // During a drag the cursor keeps the shape it had, for instance the grabbing hand.
    if (!pressed_) updateCursor(*route, p);
    DiagramEditingShell().TripLogInfoPoint(window_.PaintBox(), p);
  }
  if (!pressed_) return;
  if (!dragStarted_) {
    // The threshold applies once: after it is passed, coming back near the press point still
    // drags. lastDragY_ keeps the press position until then, so the first step includes the pixels
    // already covered.
    if ((p - pressPoint_).manhattanLength() < DragThreshold) return;
    dragStarted_ = true;
  }
  dragOver(p);
}

// Uses the same edge test and tolerances as the press, so the sizing cursor appears where a press
// could take hold of a band edge.
void TDiagramEditor::updateCursor(TDiagramRoute& route, QPoint p) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const TRect& f = dp.TimeSpaceFrame;
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (f.Left <= p.x() && p.x() < f.Right && f.Top <= p.y() && p.y() < f.Bottom) {
    TGreenBandEdgeRecord edge;
    if (GreenBandEdgeAt(route, p.x(), p.y(), PickTolerance, DoubleClickHeight * dp.SecondsPerPixel, edge))
      shape = Qt::SizeVerCursor;
  } else if (p.y() < f.Top || (dp.TopOneClickRow < p.y() && p.y() < dp.BottomOneClickRow) ||
             window_.GetIntersectAt(p.x(), p.y())) {
    shape = Qt::PointingHandCursor;
  }
  if (QWidget* box = window_.PaintBox()) box->setCursor(shape);
}

void TDiagramEditor::dragOver(QPoint p) {
  TDiagramRoute* route = window_.Route();
  if (!route) return;
  switch (window_.DragState) {
    case DS_DragScrolling: {
      actuallyDragged_ = true;
      if (QScrollArea* box = window_.ScrollBox()) {
        // p is relative to the paint box, which moves as the bars scroll, so the bars shift by the
        // remaining distance to the pressed point. Pressed at x 300 and now at 280, the horizontal
        // bar advances by 20.
        box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->value() + window_.PopupPoint.x() - p.x());
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->value() + window_.PopupPoint.y() - p.y());
      }
      break;
    }
    case DS_DraggingOffset:
      if (!route->SelectedIntersects.empty()) {
        actuallyDragged_ = true;
        DragOffsets(p.y(), UIIntermediate);
      }
      break;
    case DS_DraggingBand:
      if (window_.DragGreenBandEdge.Intersect) {
        actuallyDragged_ = true;
        DragBandEdge(p.y(), UIIntermediate);
      }
      break;
    case DS_DragSelectingZoomInts:
    case DS_DragSelectingEditInts:
      // actuallyDragged_ is not set here but in showDragRectangle, once the rectangle has a
      // visible size.
      updateDragSelection(p);
      showDragRectangle();
      break;
    case DS_DragSelectingTripPts:
      if (!dragSelection_.empty()) dragSelection_[0].SelectionRect.setBottomRight(p);
      showDragRectangle();
      break;
    default:
      break;
  }
}

void TDiagramEditor::MouseRelease(QPoint p) {
  // Presses that only opened a dialog or changed the selection did not set pressed_, so their
  // release ends here.
  if (!pressed_) return;
  pressed_ = false;
  endDrag(p);
}

// Completes the drag for the current state, then clears the drag data whether or not anything
// moved. The final step uses the release point, which may differ from the last move.
void TDiagramEditor::endDrag(QPoint p) {
  TDiagramRoute* route = window_.Route();
  const bool moved = actuallyDragged_;
  if (route) switch (window_.DragState) {
      case DS_DragScrolling:
        if (moved) {
          dragOver(p);
        } else if (DiagramEditingShellInstalled()) {
          QWidget* box = window_.PaintBox();
          DiagramEditingShell().ShowDiagramPopupMenu(window_,
                                                     box ? box->mapToGlobal(window_.PopupPoint) : window_.PopupPoint);
        } else {
          ShowNotAvailable(QStringLiteral("The diagram pop-up menu"));
        }
        break;
      case DS_DraggingOffset:
        if (!route->SelectedIntersects.empty()) {
          // Painting is held back during the final redraw, so the intermediate states are not
          // shown; it must be switched on again on every way out of this block.
          window_.setUpdatesEnabled(false);
          hideHint();
          if (moved) {
            DragOffsets(p.y(), UIFinal);
            window_.UpdateWindow();
            window_.SetSelectionState(SSIntersection);
          }
          window_.setUpdatesEnabled(true);
        }
        break;
      case DS_DraggingBand:
        if (window_.DragGreenBandEdge.Intersect && moved) {
          DragBandEdge(p.y(), UIFinal);
          window_.UpdateWindow();
        }
        window_.DragGreenBandEdge = TGreenBandEdgeRecord{};
        window_.DraggingBandEdge = false;
        break;
      case DS_DragSelectingZoomInts:
      case DS_DragSelectingEditInts:
        updateDragSelection(p);
        if (rubberBand_) rubberBand_->hide();
        // A rectangle no wider than FrameWidth is treated as a slip of the hand and changes
        // nothing.
        if (moved && !dragSelection_.empty() && dragSelection_[0].SelectionRect.normalized().width() > FrameWidth) {
          if (window_.DragState == DS_DragSelectingZoomInts) {
            RescaleToSelection();
          } else {
            route->SelectedIntersects.clear();
            // Starts at 1, as element 0 is the rectangle and has no intersection.
            for (size_t i = 1; i < dragSelection_.size(); ++i)
              route->SelectedIntersects.push_back(dragSelection_[i].Intersect);
            window_.SetSelectionState(SSIntersection);
          }
        }
        break;
      case DS_DragSelectingTripPts:
        if (rubberBand_) rubberBand_->hide();
        if (moved && !dragSelection_.empty() && dragSelection_[0].SelectionRect.normalized().width() > FrameWidth)
          DiagramEditingShell().SelectTripLogPointsInRect(*route, dragSelection_[0].SelectionRect.normalized());
        break;
      default:
        break;
    }
  hideHint();
  // Still set only when nothing was changed; once pushed, the operation belongs to the undo list.
  pendingUndo_.reset();
  actuallyDragged_ = false;
  dragStarted_ = false;
  window_.DragState = DS_None;
  window_.unsetCursor();
  dragSelection_.clear();
}

// Ends a drag without the final step. Offsets or band edges already shifted by earlier moves stay
// shifted, and their undo operation stays in the list.
void TDiagramEditor::CancelDrag() {
  pressed_ = false;
  hideHint();
  if (rubberBand_) rubberBand_->hide();
  pendingUndo_.reset();
  actuallyDragged_ = false;
  dragStarted_ = false;
  window_.DragState = DS_None;
  window_.DragGreenBandEdge = TGreenBandEdgeRecord{};
  window_.DraggingBandEdge = false;
  dragSelection_.clear();
}

// A point outside the box marks that the pointer is not over the diagram.
void TDiagramEditor::MouseLeave() { window_.LastMousePos = QPoint(-1, -1); }

void TDiagramEditor::DoubleClick() {
  if (DiagramEditingShell().DeactivatingView()) return;
  if (window_.SelectionState() == SSDiagram)
    window_.Diagram1Click();
  else
    window_.Intersection1Click();
}

void TDiagramEditor::updateDragSelection(QPoint p) {
  if (dragSelection_.empty()) return;
  // The list of covered intersections is rebuilt from nothing on each move, so those the rectangle
  // has left again drop out.
  dragSelection_.resize(1);
  dragSelection_[0].SelectionRect.setBottomRight(p);
  TDiagramRoute* route = window_.Route();
  if (!route) return;
  // Dragging left or up gives a rectangle with negative size; normalizing it lets the range test
  // work in both directions.
  const QRect r = dragSelection_[0].SelectionRect.normalized();
  if (r.left() >= r.right()) return;
  const DrawingParameterRecord& dp = route->DrawingParameter;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (r.left() <= n->Position && n->Position <= r.right())
      dragSelection_.push_back({n, QRect(QPoint(n->Position - dp.NPixelPreserve, dp.TimeSpaceFrame.Top),
                                         QPoint(n->Position + dp.NPixelPreserve, dp.TimeSpaceFrame.Bottom))});
}

void TDiagramEditor::showDragRectangle() {
  if (dragSelection_.empty()) return;
  const QRect r = dragSelection_[0].SelectionRect.normalized();
  if (r.width() <= 1 || r.height() <= 1) return;
  // Set from the rectangle's size, so a line only a pixel wide or high still counts as a click.
  actuallyDragged_ = true;
  QWidget* box = window_.PaintBox();
  if (!box) return;
  if (!rubberBand_) rubberBand_ = new QRubberBand(QRubberBand::Rectangle, box);
  rubberBand_->setGeometry(r);
  rubberBand_->show();
}

// Moving the operation out leaves pendingUndo_ empty, so the later steps of the same drag add
// nothing and the whole drag is undone at once.
void TDiagramEditor::pushPendingUndo() {
  if (!pendingUndo_) return;
  DocumentUndoList().Add(std::move(pendingUndo_));
}

// Also true for an empty selection, which makes DragOffsets return early.
bool TDiagramEditor::allSelectedLocked(TDiagramRoute& route) const {
  return std::all_of(route.SelectedIntersects.begin(), route.SelectedIntersects.end(),
                     [](const IntersectionLink* n) { return offsetLocked(n); });
}

// Shifts the selected, unlocked offsets by the pointer travel since the last call, then redraws
// the linked windows. It works on differences: lastDragY_ must hold the starting y before the
// first call.
void TDiagramEditor::DragOffsets(int Y, TUpdateIndex UpdateIndex) {
  TDiagramRoute* route = window_.Route();
  if (!route || allSelectedLocked(*route)) return;
  double delta = 0;
  // INT_MAX stands for no position: nothing moves, and only the hint and the windows are
  // refreshed.
  if (Y != INT_MAX) {
    // Upward travel means later. From y 400 to 390 at 0.5 seconds per pixel, delta is +5 seconds.
    delta = (lastDragY_ - Y) * route->DrawingParameter.SecondsPerPixel;
    lastDragY_ = Y;
  }
  if (delta != 0) {
    // Must come before the shift, so the operation is in the list by the time the document
    // changes.
    pushPendingUndo();
    // Snapshots for the diagnostic log of linked offsets and references
    // (nothing is taken while their switches are off).
    const QString caption = QStringLiteral("Offset drag in ") + route->GetCaption();
    TLinkedOffsetsArray diffsBefore, diffsAfter;
    TOffsetRefsRecordArray refsBefore, refsAfter;
    const bool diffs = GetOffsetDiffs(diffsBefore, caption, true);
    const bool refs = GetOffsetRefs(refsBefore, caption, true);
    // Turned off around the loop so that shifting several intersections does not ask for a full
    // redraw each time; redrawRing brings the windows up to date afterwards. It must be on again
    // before this method ends.
    FullRedrawOnOffsetShift = false;
    for (IntersectionLink* node : window_.GetSelectedExcludingLinks(kOffsetLinkTensions))
      if (!offsetLocked(node)) IncLinkedOffsets(node, route, true, delta);
    FullRedrawOnOffsetShift = true;
    if (diffs && GetOffsetDiffs(diffsAfter, caption, false)) CompareOffsetDiffs(diffsBefore, diffsAfter);
    if (refs && GetOffsetRefs(refsAfter, caption, false)) CompareOffsetRefs(refsBefore, refsAfter, route);
    markChanged();
  }
  if (hint_) {
    hint_->setText(DragHintText());
    hint_->adjustSize();
  }
  // Runs also for a zero delta, since the release often adds no movement but the final update must
  // still reach the windows.
  redrawRing(UpdateIndex);
}

void TDiagramEditor::DragBandEdge(int Y, TUpdateIndex UpdateIndex) {
  TDiagramRoute* route = window_.Route();
  const TGreenBandEdgeRecord& edge = window_.DragGreenBandEdge;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(edge.Intersect);
  if (!route || !plan) return;
  // Seconds per pixel double as the smallest band width, so a band cannot be dragged narrower than
  // one pixel.
  const double s = route->DrawingParameter.SecondsPerPixel;
  const double e = (lastDragY_ - Y) * s;
  if (e != 0) {
    pushPendingUndo();
    ShiftBandEdge(plan->BandParameter[edge.SpeedCategory][edge.Direction][edge.BandSource], edge.BandLimit, e, s,
                  edge.CycleLen);
    markChanged();
  }
  lastDragY_ = Y;
  redrawRing(UpdateIndex);
}

// Visits the windows chained through NextUpdateArtFrame, starting with this one, until the chain
// closes or ends. BuildUpdateRing has to be called before the drag. The guard, based on the number
// of open forms, stops a chain that does not lead back here.
void TDiagramEditor::redrawRing(TUpdateIndex UpdateIndex) {
  TDiagramForm* w = &window_;
  for (size_t guard = 0; w && guard <= DiagramFormList().size(); ++guard) {
    w->UpdateWindow();
    w->RedrawBands(UpdateIndex);
    w = w->NextUpdateArtFrame;
    if (w == &window_) break;
  }
}

QString TDiagramEditor::DragHintText() const {
  TDiagramRoute* route = window_.Route();
  if (!route || route->SelectedIntersects.empty()) return QString();
  IntersectionLink* last = route->SelectedIntersects.back();
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(last);
  if (!plan) return QString();
  // The call sets the conversion factor read two lines below. It is repeated for each text because
  // that factor is shared and may have been set for another intersection since.
  SetUpCycLenUnitConversionFactors(route->ArterialParameters, last->IntersectionParameters->Static, *plan, -1);
  const bool secondsUnit = GetLocalOffsetUnit(last->IntersectionParameters->Static) == seconds;
  // The stored offset is divided by the percent that one display unit stands for: 25 with a factor
  // of 1.25 shows as 20. A factor of zero gives 0 instead of a division by zero.
  const double value = OffsetUnitToPercent > 0 ? plan->IntersectionWide.Offset / OffsetUnitToPercent : 0.0;
  return DragOffsetText(value, Preferences().UnitsOfMeasure.OffsetDecimalPlaces, secondsUnit,
                        Doc().currentTimingPlan().CycleLength);
}

// The label is made on first use and kept for later drags. It stays where the drag began;
// DragOffsets changes only its text and size.
void TDiagramEditor::showHint(QPoint p) {
  QWidget* box = window_.PaintBox();
  if (!box) return;
  if (!hint_) {
    hint_ = new QLabel(box);
    hint_->setObjectName(QStringLiteral("DragHintWindow"));
    hint_->setStyleSheet(QStringLiteral("background-color: #ffffe1; border: 1px solid black; padding: 1px;"));
    // Lets mouse events pass through the label to the paint box, which handles the drag.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  hint_->setText(DragHintText());
  hint_->adjustSize();
  hint_->move(p.x() + 2 * PickTolerance, p.y());
  hint_->show();
  hint_->raise();
}

void TDiagramEditor::hideHint() {
  if (hint_) hint_->hide();
}

// Nudges the selected offsets by playing a tiny drag through DragOffsets, so locks, undo and
// redrawing work as with the mouse. It needs an intersection selection and leaves that state set
// again at the end.
void TDiagramEditor::KeyUp(int key, Qt::KeyboardModifiers modifiers) {
  TDiagramRoute* route = window_.Route();
  if (!route || window_.SelectionState() != SSIntersection || (key != Qt::Key_Up && key != Qt::Key_Down)) return;
  window_.SetSelectionState(SSNothing);
  window_.DragState = DS_None;
  const int step = NudgeStep(key == Qt::Key_Up, modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier,
                             modifiers & Qt::AltModifier);
  // With the start at 0, the step itself serves as the new y. Up gives -4, hence a shift of 4
  // pixels' worth of time later.
  lastDragY_ = 0;
  // Nothing to undo when every selected offset is locked.
  if (!allSelectedLocked(*route))
    pendingUndo_ = std::make_unique<TUndoOffset>(Diagrams().IndexOf(route),
                                                 window_.GetSelectedExcludingLinks(kOffsetLinkTensions));
  window_.BuildUpdateRing(true);
  // UIBoth stands for the intermediate and the final update together, as no release follows.
  DragOffsets(step, UIBoth);
  pendingUndo_.reset();
  window_.SetSelectionState(SSIntersection);
}

// One wheel event moves one entry in the zoom list, whatever the size of its delta: a negative
// delta goes up the list, a positive one down.
void TDiagramEditor::Wheel(int angleDeltaY, QPoint screenPoint, bool insideClient) {
  if (!insideClient || angleDeltaY == 0) return;
  IDiagramFormServices& h = DiagramFormServices();
  // Without a current entry the index is -1: a negative delta may still zoom, while a positive one
  // does nothing.
  const int index = h.ZoomBoxIndex().value_or(-1);
  const int count = h.ZoomBoxCount();
  if (angleDeltaY < 0) {
    if (index < count - 1) window_.ZoomAt(screenPoint, 1);
  } else {
    // "To Fit" (entry 0) steps down from the entry at the fitted zoom.
    if (index == 0 || index > 1) window_.ZoomAt(screenPoint, -1);
  }
}

// Keeps the scale and distance at the start. Each update is measured against these rather than
// against the previous update, so rounding to zoom entries does not add up.
void TDiagramEditor::PinchBegin(double fingerDistance) {
  beginZoomScale_ = window_.GetScalingFactor();
  beginZoomDistance_ = fingerDistance;
}

void TDiagramEditor::PinchUpdate(double fingerDistance) {
  // Without a valid start distance the ratio below cannot be formed.
  if (!(beginZoomDistance_ > 0)) return;
  // With a start scale of 100 and a distance grown from 100 to 150, the target is 150, which
  // PinchZoomPercent then turns into a zoom entry.
  const int target = int(Round(beginZoomScale_ * fingerDistance / beginZoomDistance_));
  const ZoomBoxModel& zoom = ZoomEntries();
  const int percent = PinchZoomPercent(zoom, target);
  // The window leaves "To Fit" (a resize would undo the pinch otherwise) and
  // the zoom box shows the entry, from which the next wheel step counts.
  window_.SetScaleToFit(false);
  window_.SetScalingFactor(percent);
  DiagramFormServices().SetZoomBoxIndex(zoom.GetZoomIndex(false, percent));
}

// Sets the horizontal scale so that the intersections in the drag rectangle fill the plotting
// width, or resets it when the rectangle covers none. Time-location diagrams are left alone, and a
// locked scale is changed only after the user agrees.
void TDiagramEditor::RescaleToSelection() {
  TDiagramRoute* route = window_.Route();
  if (!route || route->DiagramStatic.TypeOfDiagram == TimeLocation) return;
  if (!route->DiagramStatic.AutoHScale &&
      MessageDlg(
          QStringLiteral("The Horizontal Scale is currently locked.\r\nWould you like rescale the diagram anyway?"),
          mtConfirmation, mbYesNo, 6) != mrYes)
    return;
  // Called separately in each branch, just before the first change, so that the early returns
  // leave no empty step in the undo list.
  auto push = [] { DocumentUndoList().Add(std::make_unique<TUndoRescaleOperation>()); };
  auto distanceOf = [](IntersectionLink* n) {
    return double(n->IntersectionParameters->Static.IntersectionWide.Distance);
  };
  if (dragSelection_.size() > 1) {
    IntersectionLink* first = dragSelection_[1].Intersect;
    IntersectionLink* last = dragSelection_.back().Intersect;
    // A single intersection has no length to fit, so the range is widened to its neighbours on
    // both sides where they exist.
    if (first == last) {
      if (first->NextIntersect[1]) first = first->NextIntersect[1];
      if (last->NextIntersect[0]) last = last->NextIntersect[0];
    }
    double d = 0;
    // Distance is counted from the previous intersection, so the sum starts with the one after
    // first.
    for (IntersectionLink* n = first; n && n != last;) {
      n = n->NextIntersect[0];
      if (n) d += distanceOf(n);
    }
    if (d == 0) return;
    const double w = DiagramScales().HorizontalTextSpace(*route);
    // Room for the labels, w, is kept free on both sides.
    const double plotting = route->DiagramStatic.Width - 2 * w;
    // A page too narrow for its labels has no plotting width to fit into.
    if (!(plotting > 0)) return;
    push();
    // Distance per unit of page width: 3000 over a width of 11 with w 0.5 leaves 10 for plotting,
    // hence a scale of 300.
    double scale = d / plotting;
    if (Preferences().LayoutParams.StandardHScale) ChooseStandardScale(scale);
    route->DiagramStatic.HScale = float(scale);
    double before = 0;
    for (IntersectionLink* n = route->FirstIntersect[0]; n && n != first;) {
      n = n->NextIntersect[0];
      if (n) before += distanceOf(n);
    }
    // Sets the route's starting distance so that the first chosen intersection lands w from the
    // left edge. With w 0.5, scale 300 and 1000 before it, the value is -850, which places the
    // earlier intersections off the page.
    route->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance = float(w * scale - before);
  } else {
    push();
    DiagramScales().ResetHScale(*route);
    ResetFirstDistance(*route);
  }
  // The layout is flagged and the scales brought into line before listeners are told and the
  // window redraws, so that both see the new scale.
  route->DgmState |= kDgmStateLayoutChanged;
  SynchronizeTheScales(route);
  markChanged();
  emit ChangeNotifier().DiagramChanged(route, DiagramChange::Scaling);
  window_.RedrawDiagram();
}

// ---------------------------------------------------------------------------
// Wiring to a window's events

namespace {

// A press on the diagram can open a window (the intersection editor on a
// name, the diagram's or the network's parameters above the frame). The
// second press of a double click then lands on whatever that window shows
// under the pointer. For one double-click interval after a press, a press
// in another window at the same spot is taken as that second press and
// eaten, with the events that complete it.
class SecondPressGuard : public QObject {
 public:
  // Owned by the application and not by the window, it filters events for the whole program and
  // deletes itself. The timer runs 50 ms longer than the double-click interval, so the guard
  // outlives the time in which a second press can count.
  SecondPressGuard(QWidget* box, QPoint global) : QObject(qApp), box_(box), global_(global) {
    clock_.start();
    qApp->installEventFilter(this);
    QTimer::singleShot(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50, this, [this] {
      expired_ = true;
      // While a press is being eaten its release must be eaten too, so deletion is left to that
      // release.
      if (!eating_) deleteLater();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    QWidget* window = widget->window();
    if (eating_) {
      // Only the window that received the eaten press is affected; mouse events elsewhere pass
      // normally.
      if (window != eatenWindow_) return false;
      if (type == QEvent::MouseButtonRelease) {
        eating_ = false;
        // Before the time is up the timer still does the deleting, so nothing is needed here.
        if (expired_) deleteLater();
      }
      return true;
    }
    // A second press in the diagram's own window is let through, since it is a real double click
    // there.
    if (type == QEvent::MouseButtonRelease || expired_ || !box_ || window == box_->window()) return false;
    const auto* e = static_cast<QMouseEvent*>(event);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    if (clock_.elapsed() > interval || (e->globalPosition().toPoint() - global_).manhattanLength() > distance)
      return false;
    eating_ = true;
    eatenWindow_ = window;
    return true;
  }

 private:
  QPointer<QWidget> box_;
  QPoint global_;
  QElapsedTimer clock_;
  bool expired_ = false;
  bool eating_ = false;
  QPointer<QWidget> eatenWindow_;
};

// Child of the diagram window and owner of its editor, so both live as long as the window. It
// watches the paint box, the scroll box, its viewport and the window itself, because keys and
// wheel events can arrive at different ones.
class EditorEventFilter : public QObject {
 public:
  explicit EditorEventFilter(TDiagramForm& window)
      : QObject(&window), window_(window), box_(window.PaintBox()), editor_(window) {
    setObjectName(QStringLiteral("DiagramEditor"));
    window.PaintBox()->installEventFilter(this);
    window.ScrollBox()->installEventFilter(this);
    window.ScrollBox()->viewport()->installEventFilter(this);
    window.installEventFilter(this);
    window.PaintBox()->grabGesture(Qt::PinchGesture);
  }
  TDiagramEditor& editor() { return editor_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Not asked of the window: it gets events (its children leaving) while
    // it is destroyed, when it is a diagram window no more.
    QWidget* box = box_;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (watched == box) {
          auto* e = static_cast<QMouseEvent*>(event);
          const bool dbl = event->type() == QEvent::MouseButtonDblClick;
          // Made before MousePress, since that call may open the very window the guard has to
          // watch for.
          if (!dbl && e->button() == Qt::LeftButton) new SecondPressGuard(box, e->globalPosition().toPoint());
          editor_.MousePress(e->button(), e->modifiers(), e->position().toPoint(), dbl);
          // MousePress runs first because DoubleClick relies on the selection it sets.
          if (dbl) editor_.DoubleClick();
        }
        break;
      case QEvent::MouseMove:
        if (watched == box) editor_.MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
      case QEvent::MouseButtonRelease:
        if (watched == box) editor_.MouseRelease(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
      case QEvent::Leave:
        if (watched == box) editor_.MouseLeave();
        break;
      case QEvent::KeyPress: {
        // Up and Down nudge offsets (on release); they must not scroll then.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Swallowed only while intersections are selected; otherwise the arrow keys scroll as
        // usual.
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && window_.SelectionState() == SSIntersection) return true;
        break;
      }
      case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(event);
        // Auto-repeat releases are skipped, so holding the key down gives one nudge, when it is
        // let go.
        if (!e->isAutoRepeat() && (watched == window_.ScrollBox() || watched == &window_ || watched == box))
          editor_.KeyUp(e->key(), e->modifiers());
        break;
      }
      case QEvent::Wheel:
        if (watched == window_.ScrollBox()->viewport() || watched == box) {
          auto* e = static_cast<QWheelEvent*>(event);
          const QPoint global = e->globalPosition().toPoint();
          QWidget* viewport = window_.ScrollBox()->viewport();
          editor_.Wheel(e->angleDelta().y(), global, viewport->rect().contains(viewport->mapFromGlobal(global)));
          // Eaten even when the zoom does not change, so the wheel never scrolls the diagram by
          // accident.
          return true;
        }
        break;
      case QEvent::Gesture:
        if (watched == box)
          if (auto* pinch =
                  static_cast<QPinchGesture*>(static_cast<QGestureEvent*>(event)->gesture(Qt::PinchGesture))) {
            // The total scale factor times 100 stands in for the finger distance. The editor uses
            // only the ratio to the start value, so the unit does not matter.
            if (pinch->state() == Qt::GestureStarted)
              editor_.PinchBegin(pinch->totalScaleFactor() * 100.0);
            else
              editor_.PinchUpdate(pinch->totalScaleFactor() * 100.0);
            return true;
          }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TDiagramForm& window_;
  QPointer<QWidget> box_;
  TDiagramEditor editor_;
};

}  // namespace

// May be called repeatedly: a window that already has an editor gets the same one back. The filter
// belongs to the window, so the caller must not delete the returned pointer.
TDiagramEditor* AttachDiagramEditor(TDiagramForm& window) {
  if (TDiagramEditor* existing = DiagramEditorOf(window)) return existing;
  return &(new EditorEventFilter(window))->editor();
}

TDiagramEditor* DiagramEditorOf(const TDiagramForm& window) {
  for (QObject* child : window.children())
    if (auto* filter = dynamic_cast<EditorEventFilter*>(child)) return &filter->editor();
  return nullptr;
}
