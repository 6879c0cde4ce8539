// The network view's mouse editing, its pop-up menu and display commands.
#include <QActionGroup>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/TripLogMenu.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "network/ConnectDotsOverlay.h"
#include "network/NetworkGeometry.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkBackgroundForm.h"
#include "network/windows/NetworkView.h"
#include "network/windows/NetworkViewUndo.h"
#include "platform/Delphi.h"

namespace {

// Turns mouse presses, moves and releases on the network picture into edits, and builds the pop-up
// menu that changes what the picture shows. mousePress picks what was hit and chooses a
// NetworkDragState; mouseMove hands real movement to dragMoved, and mouseRelease passes a finished
// drag to dropAt. The state, pressed_, dragging_ and the remembered points are shared by these
// steps and the painting code, and EndNetworkDrag puts the state and both flags back. Menu
// commands that change display options push an undo step before they write to the network record.
// PopupMenu1Popup sets check marks and enabled items from that record before the menu opens.
QString intersectionCaption(const IntersectionLink* n) {
  const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
  return Format(QStringLiteral("%s (#%d)"), {w.NameOfInt.get(), int(w.IDNumber)});
}

bool legendShown() {
  // A legend bit counts only together with the bit for what it explains: with the speed legend on
  // but coloured points and stops both off, the result is false.
  const uint16_t o = NetworkRecord().NetworkDisplayOptions;
  return ((o >> ndoSpeedColoredPoints) & 1 && (o >> ndoSpeedLegend) & 1) ||
         ((o >> ndoStops) & 1 && (o >> ndoStopLegend) & 1);
}

QPainterPath curve(QPoint a, QPoint b, QPoint c, QPoint d) {
  QPainterPath path(a);
  path.cubicTo(b, c, d);
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Selection, status, undo

void TNetworkView::SetSelectionState(SelectionStateIndex Value) {
  const SelectionStateIndex old = FSelectionState;
  // Stored before EndAnnotationEdit is called: should that call lead back here, the old state is
  // no longer SSAnnotation and the editing is not ended twice.
  FSelectionState = Value;
  if (old == SSAnnotation && Value != SSAnnotation)
    NetworkViewHost().EndAnnotationEdit(*this);
  MainFormServices().EnableIntersectionButtons(Value == SSIntersection);
  // Other states drop SelectedIntersect, but SSIntersection does not set it; the caller does, as
  // mousePress and dropAt do just before their call.
  if (Value != SSIntersection) SelectedIntersect = nullptr;
  PaintBox()->update();
}

void TNetworkView::showStatus(const QString& text) {
  NetworkLayoutHost().ShowStatusText(text);
}

void TNetworkView::pushUndo(std::unique_ptr<TUndoOperation> op) {
  DocumentUndoList().Add(std::move(op));
}

void TNetworkView::documentChanged() { DocumentContext::instance().DocumentSaved = false; }

void TNetworkView::setMapCursor(MapCursor c) {
  // This is a mode as well as a cursor shape: while it is not None, mousePress gives left presses
  // to the background map.
  mapCursor_ = c;
  switch (c) {
    case MapCursor::HandFlat:
      PaintBox()->setCursor(Qt::OpenHandCursor);
      break;
    case MapCursor::AnchorCrossHairs:
      PaintBox()->setCursor(Qt::CrossCursor);
      break;
    case MapCursor::None:
      PaintBox()->unsetCursor();
      break;
  }
}

void TNetworkView::EndNetworkDrag() {
  // Leaves the map mode too, so "Move Map Image" covers one drag and has to be chosen again for
  // the next.
  setMapCursor(MapCursor::None);
  NetworkDragState = TNetworkDragState::DS_None;
  showStatus(QString());
  pressed_ = false;
  dragging_ = false;
  // The negative x tells paintDragFeedback that there is no preview to draw.
  previewPoint_ = QPoint(-1, -1);
  FocusRectangle = QRect();
  if (IConnectDotsOverlay* dots = OpenConnectDotsOverlay()) dots->DraggingConnector = false;
  PaintBox()->update();
}

// ---------------------------------------------------------------------------
// Mouse

void TNetworkView::mousePress(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const Qt::KeyboardModifiers mods = e->modifiers();
  const Qt::MouseButton button = e->button();
  DiagramEditingShell().ClearTripLogPointSelections();
  // The window of the artery clicked last lets its selection go.
  if (TDiagramRoute* last = ViewDiagram())
    if (auto* window = dynamic_cast<TDiagramForm*>(last->DiagramForm());
        window && window->SelectionState() != SSNothing)
      window->SetSelectionState(SSNothing);
  LastMouseClickPoint = p;
  pressPoint_ = p;
  pressButton_ = button;
  pressed_ = true;
  dragging_ = false;
  TDiagramRoute* route = nullptr;
  IntersectionLink* hit = nullptr;
  const QSize box = geometry_.PaintBox;
  // Ctrl with the left button looks for a link's control point, and for its direction, instead of
  // the intersection itself. The Shift+Ctrl reshaping below builds on this pick.
  if (button == Qt::LeftButton && (mods & Qt::ControlModifier))
    hit = GetLinkControlAt(p.x(), p.y(), box, kNetworkPickTolerance, route, DragLinkDirection);
  else
    hit = GetIntersectionAt(p.x(), p.y(), box, kNetworkPickTolerance, route);
  // The two pairs last for different times: mouseRelease clears the BeginDrag pair, while the Edit
  // pair stays for the pop-up menu, whose commands run after the release.
  EditIntersect = hit;
  EditArtFrame = route;
  BeginDragDiagram = route;
  BeginDragIntersect = hit;
  if (FSelectionState == SSAnnotation) SetSelectionState(SSNothing);  // a press elsewhere ends the editing
  // Dots come after intersections, the map mode and the legend. A true result means the press is
  // used up, with NetworkDragState already set if a connection was started.
  if (!hit && mapCursor_ == MapCursor::None && !(legendShown() && LegendRect.contains(p)) &&
      pressConnectableDot(p, button, mods))
    return;
  if (button == Qt::LeftButton && !hit && !(mods & Qt::ControlModifier) && mapCursor_ == MapCursor::None)
    if (NetworkViewHost().BeginAnnotationEditAt(*this, p)) {
      SetSelectionState(SSAnnotation);
      pressed_ = false;
      return;
    }

  if (mapCursor_ != MapCursor::None && button == Qt::LeftButton) {
    // The press belongs to the background map.
    const TNetworkStaticRecord& r = NetworkRecord();
    PrevMousePos = p;
    // Moves are worked out from this placement at the press and not from the previous move, so
    // rounding to float does not add up during a long drag.
    prevMap_ = MapPlacement{r.BackgroundMapXNtwrk, r.BackgroundMapYNtwrk, r.BackgroundMapPixPerFt};
    if (mapCursor_ == MapCursor::HandFlat) {
      // Resizing takes two presses. The first, with the cross hairs, fixes the anchor and sets
      // DS_ResizingMap; the second arrives here and must keep that state, or it would move the map
      // instead.
      if (NetworkDragState != TNetworkDragState::DS_ResizingMap) NetworkDragState = TNetworkDragState::DS_MovingMap;
      PaintBox()->setCursor(Qt::ClosedHandCursor);
      // Pushed once, while the record still holds the old placement. applyMap runs again for each
      // move and adds no undo step of its own.
      pushUndo(MakeBackgroundMapUndo());
      dragging_ = true;
    } else {
      NetworkDragState = TNetworkDragState::DS_ResizingMap;
      setMapCursor(MapCursor::HandFlat);
      showStatus(QString::fromLatin1(kResizeMapDragText));
      PaintBox()->setToolTip(QString::fromLatin1(kResizeMapDragText));
      double x = 0, y = 0;
      geometry_.PixelsToFeet(p.x(), p.y(), x, y);
      AnchorPointMapPixel = MapPixelAt(prevMap_, x, y);
      // The anchor press ends here: mouseRelease returns at once, which leaves DS_ResizingMap and
      // the hand in force for the second press.
      pressed_ = false;
    }
    return;
  }

  // Tested before the hit, so the legend covers an intersection lying under it. A right press
  // shows the preference page too, but then goes on to the right-button code below.
  if (legendShown() && LegendRect.contains(p)) {
    NetworkViewHost().ShowPreferencePage(kKmlPreferencePage);
    if (button == Qt::LeftButton) {
      pressed_ = false;
      return;
    }
  } else if (!hit && button == Qt::LeftButton) {
    SetSelectionState(SSNothing);
    showStatus(QString());
    // A bare press begins a zoom rectangle, one with Shift, Alt or Ctrl a selection rectangle.
    // ActuallyDragged later tells either from a plain click.
    NetworkDragState = (mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))
                           ? TNetworkDragState::DS_DragSelecting
                           : TNetworkDragState::DS_Zooming;
    ActuallyDragged = false;
    FocusRectangle = QRect(p, QSize(0, 0));
  } else if (hit) {
    SelectedIntersect = hit;
    SetSelectionState(SSIntersection);
    // The route is used untested, so the pick calls above have to set it whenever they return a
    // hit.
    route->SelectedIntersects = {hit};
    if (auto* window = dynamic_cast<TDiagramForm*>(route->DiagramForm())) window->SetSelectionState(SSIntersection);
    if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) outline->SelectIntersectionNode(hit);
    if (button == Qt::LeftButton) {
      const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
      // Shift+Ctrl reshapes the link and Shift alone moves the intersection. Otherwise the state
      // is DS_None, from which a drag to another intersection links the two in dropAt.
      NetworkDragState = shift && ctrl ? TNetworkDragState::DS_ReshapingIntersectLink
                         : shift       ? TNetworkDragState::DS_RelocatingIntersect
                                       : TNetworkDragState::DS_None;
      if (NetworkDragState != TNetworkDragState::DS_None) {
        // Done before the drag begins, because paintDragFeedback walks the NextLinkedIntPtr chain
        // while it lasts.
        MakeIntersectionLinks();
        PrevMousePos = p;
        previewPoint_ = p;
        // No minimum movement is asked for, so a mere click ends in dropAt as well; the comparison
        // with pressPoint_ there leaves the intersection alone.
        dragging_ = true;
      }
    }
    QString text = intersectionCaption(hit);
    TDiagramRoute* route2 = nullptr;
    IntersectionLink* node2 = nullptr;
    // Adds the crossing artery's entry where there is one, as in "Main St (#12) & Oak Ave (#40)";
    // otherwise the first caption stands alone.
    if (GetPerpendicularLinkedIntersection(route, hit, route2, 0, node2) && node2)
      text += QStringLiteral(" & ") + intersectionCaption(node2);
    showStatus(text);
  }

  if (button == Qt::RightButton) {
    if (rightPressOnTripLogs(p, mods)) {
      pressed_ = false;
      return;
    }
    if (!hit) {
      EditArtFrame = GetArteryAt(p.x(), p.y());
      // The intersection commands of the pop-up act on the clicked one only.
      if (FSelectionState == SSIntersection) SetSelectionState(SSNothing);
    }
    viewDiagramItem_->setEnabled(EditArtFrame != nullptr);
    // Movement tells the two uses of the right button apart: past the drag distance the view
    // scrolls, short of it mouseRelease opens the pop-up menu.
    NetworkDragState = TNetworkDragState::DS_DragScrolling;
    ActuallyDragged = false;
    PaintBox()->setCursor(Qt::ClosedHandCursor);
  }
}

void TNetworkView::mouseMove(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // Read before the timer is stopped, because the hint condition and autoScrollAt both need to
  // know whether the view was scrolling by itself.
  const bool repeating = ScrollRepeatTimer->isActive();
  ScrollRepeatTimer->stop();
  LastMousePos = p;
  double x = 0, y = 0;
  geometry_.PixelsToFeet(p.x(), p.y(), x, y);
  QString xs, ys;
  GetDistanceString(0, xs, x);
  GetDistanceString(0, ys, y);
  MainFormServices().SetPositionStatusText(Format(QStringLiteral("X: %s "), {xs}),
                                           Format(QStringLiteral("Y: %s "), {ys}));
  IConnectDotsOverlay* dots = OpenConnectDotsOverlay();
  // The dots' cursor follows the hover test.
  if (dots && !dragging_) SetSelectedHintTarget(p);
  // The balloon hint waits for the mouse to pause; not while a button is
  // held or the view scrolls by itself, and not over the legend or the map,
  // except while dots are connected.
  if (dots || (PaintBox()->cursor().shape() == Qt::ArrowCursor && !pressed_ && !repeating))
    ConnectDotsViewHost().HintPoint(PaintBox(), p);
  if (dots && ShowingDotConnector) PaintBox()->update();
  // This comes after the hint condition, which therefore sees the cursor shape left by earlier
  // events. dotCursor runs last so that a near dot overrides the arrow or the legend's hand.
  if (mapCursor_ == MapCursor::None && !pressed_) {
    PaintBox()->setCursor(legendShown() && LegendRect.contains(p) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    dotCursor(e->modifiers());
  }
  autoScrollAt(p, repeating);
  if (!pressed_) return;
  // The distance is the sum of both axes: with a start distance of 10, 6 pixels across and 4 down
  // are enough. Once set, dragging_ stays set even if the mouse returns to the press.
  if (!dragging_ && (p - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) dragging_ = true;
  if (dragging_) dragMoved(p);
}

void TNetworkView::dragMoved(QPoint p) {
  switch (NetworkDragState) {
    case TNetworkDragState::DS_RelocatingIntersect:
    case TNetworkDragState::DS_ReshapingIntersectLink:
      // In these drags PrevMousePos follows the mouse. In the map drags below it has to stay at
      // the press, since MoveMapTo and ResizeMapTo are given it as the starting point.
      PrevMousePos = p;
      previewPoint_ = p;
      PaintBox()->update();
      break;
    case TNetworkDragState::DS_MovingMap:
      applyMap(MoveMapTo(prevMap_, PrevMousePos, p, geometry_.Scale));
      break;
    case TNetworkDragState::DS_ResizingMap:
      applyMap(ResizeMapTo(prevMap_, AnchorPointMapPixel, PrevMousePos, p, geometry_));
      break;
    case TNetworkDragState::DS_Zooming:
    case TNetworkDragState::DS_DragSelecting:
      FocusRectangle = QRect(LastMouseClickPoint, p);
      // Both axes must differ from the press, so that the rectangle has an area: from (100, 80), a
      // move to (140, 80) does not count, one to (140, 81) does.
      if (p.x() != LastMouseClickPoint.x() && p.y() != LastMouseClickPoint.y()) ActuallyDragged = true;
      PaintBox()->update();
      break;
    case TNetworkDragState::DS_DragScrolling: {
      ActuallyDragged = true;
      // Press minus mouse lets the picture follow the hand: pressed at x 200 and now at 180, the
      // view is asked to scroll by 20.
      const QPoint d = LastMouseClickPoint - p;
      scrollBy(d.x(), d.y());
      break;
    }
    case TNetworkDragState::DS_None:
      EndDragIntersect = GetIntersectionAt(p.x(), p.y(), geometry_.PaintBox, kNetworkPickTolerance, EndDragDiagram);
      break;
    case TNetworkDragState::DS_ConnectingDot:
      dragConnector(p);
      break;
    default:
      break;
  }
}

void TNetworkView::applyMap(const MapPlacement& m) {
  TNetworkStaticRecord& r = NetworkRecord();
  r.BackgroundMapXNtwrk = float(m.X);
  r.BackgroundMapYNtwrk = float(m.Y);
  r.BackgroundMapPixPerFt = float(m.PixPerFt);
  documentChanged();
  PaintBox()->update();
}

void TNetworkView::mouseRelease(QMouseEvent* e) {
  // The press may have been used up already, by the legend, an annotation, the map anchor or a
  // double click; the release then has nothing to finish.
  if (!pressed_) return;
  const QPoint p = e->position().toPoint();
  if (dragging_) {
    dropAt(p);
  } else if (NetworkDragState == TNetworkDragState::DS_DragScrolling) {
    // A right click without movement: the pop-up menu at the click.
    NetworkDragState = TNetworkDragState::DS_None;
    pressed_ = false;
    PaintBox()->unsetCursor();
    // Has to run first, since popup() shows the menu as it stands and returns without waiting for
    // a choice.
    PopupMenu1Popup();
    PopupMenu1->popup(PaintBox()->mapToGlobal(LastMouseClickPoint));
  } else {
    const TNetworkDragState state = NetworkDragState;
    pressed_ = false;
    // A click in DS_None skips EndNetworkDrag, which would clear the status text and with it the
    // caption of the intersection just clicked.
    if (state != TNetworkDragState::DS_None) EndNetworkDrag();
  }
  BeginDragDiagram = EndDragDiagram = nullptr;
  BeginDragIntersect = EndDragIntersect = nullptr;
}

void TNetworkView::dropAt(QPoint p) {
  // Copied because EndNetworkDrag resets NetworkDragState, in several cases before the drop itself
  // is carried out.
  const TNetworkDragState state = NetworkDragState;
  TDiagramRoute* route = BeginDragDiagram;
  IntersectionLink* node = BeginDragIntersect;
  switch (state) {
    case TNetworkDragState::DS_RelocatingIntersect:
    case TNetworkDragState::DS_ReshapingIntersectLink: {
      EndNetworkDrag();
      // A drop where the press was moves nothing: the stored position keeps
      // its precision.
      if (!route || !node || p == pressPoint_) break;
      // Made while the intersection still has its old position; the move, the rearranging and the
      // refit follow.
      pushUndo(std::make_unique<TUndoNetworkMove>(Diagrams().IndexOf(route), node));
      if (state == TNetworkDragState::DS_RelocatingIntersect)
        RelocateIntersection(node, p, geometry_);
      else
        ReshapeIntersectionLink(route, node, DragLinkDirection, p, geometry_, kNetworkPickTolerance);
      if (GPSPositionsAvailableEverywhere()) ArrangeSubNetworks(true);
      FitToView();
      SelectedIntersect = node;
      SetSelectionState(SSIntersection);
      documentChanged();
      break;
    }
    case TNetworkDragState::DS_MovingMap:
    case TNetworkDragState::DS_ResizingMap: {
      // The release can lie beyond the last move seen, so the placement is worked out once more
      // from the drop point before the geographic anchor is updated.
      applyMap(state == TNetworkDragState::DS_MovingMap
                   ? MoveMapTo(prevMap_, PrevMousePos, p, geometry_.Scale)
                   : ResizeMapTo(prevMap_, AnchorPointMapPixel, PrevMousePos, p, geometry_));
      PaintBox()->setToolTip(QString());
      UpdateMapGeographicAnchor(NetworkRecord(), GPSPositionsAvailableEverywhere());
      EndNetworkDrag();
      documentChanged();
      break;
    }
    case TNetworkDragState::DS_Zooming:
    case TNetworkDragState::DS_DragSelecting: {
      const QPoint press = LastMouseClickPoint;
      const bool dragged = ActuallyDragged;
      EndNetworkDrag();
      if (!dragged) break;
      if (state == TNetworkDragState::DS_Zooming) {
        const int current = NetworkViewHost().ZoomBoxIndex().value_or(0);
        const int index100 = ZoomEntries().GetZoomIndex(false, 100);
        // A drag that ends left of or above the press goes back to 100 %, by the index of that
        // entry minus the current one. With 100 % at index 5, a current index of 8 gives -3 steps,
        // and 0 gives none.
        if (p.x() < press.x() || p.y() < press.y()) {
          // "To Fit" counts as the 100 % entry, as ZoomAboutPoint takes it.
          ZoomAboutPoint(press, index100 - (current <= 0 ? index100 : current));
        } else {
          const QRect r = NormalisedDragRect(press, p);
          const int steps = ZoomRectangleSteps(ZoomEntries(), current, ScrollBox1->viewport()->size(), FScalingFactor,
                                               QRect(r.topLeft(), QSize(r.width(), r.height())));
          // The zoom is centred on the middle of the rectangle: a drag from (100, 60) to (300,
          // 200) zooms about (200, 130).
          ZoomAboutPoint(QPoint((press.x() + p.x()) / 2, (press.y() + p.y()) / 2), steps);
        }
      }
      if (state == TNetworkDragState::DS_DragSelecting)
        NetworkViewHost().HighlightTripLogPointsInRect(geometry_, press, p);
      break;
    }
    case TNetworkDragState::DS_DragScrolling: {
      if (ActuallyDragged) {
        const QPoint d = LastMouseClickPoint - p;
        scrollBy(d.x(), d.y());
      }
      EndNetworkDrag();
      break;
    }
    case TNetworkDragState::DS_None: {
      EndNetworkDrag();
      TDiagramRoute* route2 = nullptr;
      IntersectionLink* node2 = GetIntersectionAt(p.x(), p.y(), geometry_.PaintBox, kNetworkPickTolerance, route2);
      if (!node2 || !node || !route) break;
      MakeIntersectionLinks();
      // A drop on the starting intersection, as after a slip of the mouse, or on one already
      // linked to it changes nothing.
      if (node2 == node || IntersectsAreLinkedFast(node2, node)) break;
      NetworkViewHost().LinkIntersections(*route, *node, *route2, *node2);
      break;
    }
    case TNetworkDragState::DS_ConnectingDot:
      dropConnector(p);
      break;
    default:
      EndNetworkDrag();
      break;
  }
}

void TNetworkView::mouseDoubleClick(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  LastMouseClickPoint = p;
  // Qt sends the double click in place of a second press; with pressed_ off, the release that
  // follows it is ignored.
  pressed_ = false;
  dragging_ = false;
  NetworkDragState = TNetworkDragState::DS_None;
  TDiagramRoute* route = nullptr;
  IntersectionLink* hit = GetIntersectionAt(p.x(), p.y(), geometry_.PaintBox, kNetworkPickTolerance, route);
  if (hit && route) {
    NetworkViewHost().ViewDiagram(*route, hit, false);
    if (DiagramFormServicesInstalled())
      DiagramFormServices().ShowIntersectionParameters(*route, *hit);
    else
      ShowNotAvailable(QStringLiteral("The intersection parameters dialog"));
    return;
  }
  EditArtFrame = GetArteryAt(p.x(), p.y());
  if (EditArtFrame)
    NetworkViewHost().ViewDiagram(*EditArtFrame, nullptr, false);
}

// ---------------------------------------------------------------------------
// Feedback drawn over the picture

void TNetworkView::paintDragFeedback(QPainter& painter) {
  if ((NetworkDragState == TNetworkDragState::DS_RelocatingIntersect ||
       NetworkDragState == TNetworkDragState::DS_ReshapingIntersectLink) &&
      dragging_ && BeginDragIntersect && previewPoint_.x() >= 0) {
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    const QPoint P = previewPoint_;
    const bool reshaping = NetworkDragState == TNetworkDragState::DS_ReshapingIntersectLink;
    // A move takes along the instances linked to this intersection, so their links are previewed
    // too. Reshaping concerns the dragged instance alone.
    std::vector<IntersectionLink*> instances{BeginDragIntersect};
    if (!reshaping) {
      // The chain is expected to lead back to its start; the bound ends the walk if it does not.
      const int bound = TotalIntersectionCount() + 1;
      for (IntersectionLink* m = BeginDragIntersect->NextLinkedIntPtr[LTEverything];
           m && m != BeginDragIntersect && int(instances.size()) < bound; m = m->NextLinkedIntPtr[LTEverything])
        instances.push_back(m);
    }
    for (IntersectionLink* n : instances)
      for (int i = 0; i < 2; ++i) {
        const IntersectionLink* nb = n->NextIntersect[i];
        if (!nb) continue;
        // ControlPointOf gives an offset, so the position is added. The link runs back from the
        // neighbour, hence the opposite direction there: 1 when i is 0.
        const QPoint a = PixelOf(nb), b = a + ControlPointOf(nb, 1 - i);
        // A move shifts this end and its control point to P. A reshape keeps the end in place and
        // uses P itself as the control point on the dragged side, while the other side is drawn
        // unchanged.
        if (!reshaping)
          painter.drawPath(curve(a, b, P + ControlPointOf(n, i), P));
        else if (i == DragLinkDirection)
          painter.drawPath(curve(a, b, P, PixelOf(n)));
        else
          painter.drawPath(curve(a, b, PixelOf(n) + ControlPointOf(n, i), PixelOf(n)));
      }
    if (reshaping) painter.drawLine(PixelOf(BeginDragIntersect), P);
  }
  if ((NetworkDragState == TNetworkDragState::DS_Zooming || NetworkDragState == TNetworkDragState::DS_DragSelecting) &&
      ActuallyDragged) {
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A drag up or to the left gives the rectangle a negative height or width, which is turned
    // round for drawing.
    painter.drawRect(FocusRectangle.normalized());
  }
}

// ---------------------------------------------------------------------------
// Pop-up menu

namespace {

// The tag is what links a menu item to NetworkDisplayOptions. PopupMenu1Popup lists the same tags
// and tests some by number, so a tag added or changed here has to be matched there.
struct DisplayItem {
  const char* caption;
  int tag;
};
constexpr DisplayItem kIntersectionItems[] = {{"Intersection &ID Numbers", -11},
                                              {"Intersection E&xtents", 7},
                                              {"&Cycle Lengths", 8},
                                              {"&Offsets", 9},
                                              {"Offset &Reference Points", 10}};
constexpr DisplayItem kLinkItems[] = {{"Speed Color-coded Lin&ks", 1}};
constexpr DisplayItem kTripLogItems[] = {{"&Trip Log Traces", -6},
                                         {"Speed Color-coded Trip Log &Points", 2},
                                         {"Sp&eed Color-code Legend", 3},
                                         {"Color-coded Trip Log Sto&ps", 4},
                                         {"Stop Color-code Lege&nd", 5}};
// The rows follow the order of the groups array in buildPopupMenu, and the columns the consecutive
// ordinals from each row's first: row 1, column 2 becomes naDisplayDesignTravTime + 2. Reordering
// captions alone would attach them to the wrong options.
constexpr const char* kCategoryItems[3][5] = {
    {"&Design Speeds", "&Posted Speed Limit", "B&us Speed", "&Light-Rail Speed", "&Bicycle Speeds"},
    {"&Design Travel Time", "&Posted Speed Limit Travel Time", "B&us Travel Time", "&Light-Rail Travel Time",
     "&Bicycle Travel Time"},
    {"&Design Speed Band Action", "&Posted Speed Limit Band Action", "B&us Band Action", "&Light-Rail Band Action",
     "&Bicycle Band Action"}};

}  // namespace

void TNetworkView::buildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // The main window's parameter commands come first, placed when the menu
  // opens (placeMainWindowItems).
  mainItemsEnd_ = PopupMenu1->addSeparator();
  viewDiagramItem_ = PopupMenu1->addAction(QStringLiteral("&View Diagram"), this, [this] { ViewDiagram1Click(); });
  PopupMenu1->addSeparator();
  layoutGridItem_ = PopupMenu1->addAction(QStringLiteral("&Layout Grid with Geographic Coordinates"), this,
                                          [this] { LayoutGridClick(); });
  layoutGridItem_->setObjectName(QStringLiteral("LayoutGridItem"));
  QAction* stiffen = PopupMenu1->addAction(QStringLiteral("&Stiffen Grid"), this, [this] { StiffenGrid1Click(); });
  stiffen->setObjectName(QStringLiteral("StiffenGridItem"));
  QMenu* map = PopupMenu1->addMenu(QStringLiteral("&Background Map"));
  map->addAction(QStringLiteral("&Properties..."), this, [this] { DisplayPropertiesActionExecute(0); });
  moveMapItem_ = map->addAction(QStringLiteral("&Move Map Image"), this, [this] { MoveMapBackgroundClick(); });
  resizeMapItem_ = map->addAction(QStringLiteral("&Resize Map Image"), this, [this] { ScaleMapBackgroundClick(); });

  QMenu* show = PopupMenu1->addMenu(QStringLiteral("S&how Items"));
  show->setObjectName(QStringLiteral("ShowItems"));
  auto addDisplay = [&](const DisplayItem& item) {
    QAction* a = show->addAction(QString::fromUtf8(item.caption));
    a->setCheckable(true);
    a->setData(item.tag);
    a->setProperty("displayTag", true);
    // The action is captured by value because the slot runs long after this local lambda and its
    // parameters are gone.
    connect(a, &QAction::triggered, this, [this, a] { ShowDisplayOptionClick(a); });
  };
  for (const DisplayItem& item : kIntersectionItems) addDisplay(item);
  show->addSeparator();
  for (const DisplayItem& item : kLinkItems) addDisplay(item);
  show->addSeparator();
  for (const DisplayItem& item : kTripLogItems) addDisplay(item);
  show->addSeparator();
  approachGroup_ = new QActionGroup(this);
  // The optional kind of exclusion lets the user uncheck the current item as well, which
  // ShowOnApproachesClick stores as naNone.
  approachGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  auto addApproach = [&](QMenu* menu, const QString& caption, int ordinal) {
    QAction* a = menu->addAction(caption);
    a->setCheckable(true);
    a->setData(ordinal);
    a->setProperty("approachItem", true);
    approachGroup_->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { ShowOnApproachesClick(a); });
  };
  addApproach(show, QStringLiteral("&Lanes"), naDisplayLanes);
  addApproach(show, QStringLiteral("&Volumes"), naDisplayVolumes);
  addApproach(show, QStringLiteral("&Phase Numbers && Splits"), naDisplaySplits);
  addApproach(show, QStringLiteral("P&hase Sequences"), naDisplayPhaseSequence);
  speedsMenu_ = show->addMenu(QStringLiteral("&Speeds"));
  travelMenu_ = show->addMenu(QStringLiteral("Travel Ti&mes"));
  bandMenu_ = show->addMenu(QStringLiteral("&Band Actions"));
  QMenu* groups[3] = {speedsMenu_, travelMenu_, bandMenu_};
  const int firsts[3] = {naDisplayDesignSpeed, naDisplayDesignTravTime, naDisplayDesignBandAction};
  for (int g = 0; g < 3; ++g) {
    groups[g]->menuAction()->setCheckable(true);
    for (int i = 0; i < 5; ++i) addApproach(groups[g], QString::fromUtf8(kCategoryItems[g][i]), firsts[g] + i);
  }
  addApproach(show, QStringLiteral("Direction assigned to \"&Forward\""), naDisplayForwardDirection);
  addApproach(show, QStringLiteral("&Distances"), naDisplayDistances);
  addApproach(show, QStringLiteral("One-&way Designations"), naDisplayOnewayDesignation);
  addApproach(show, QStringLiteral("Exclusive Directional Control Designations"), naDisplayExclusiveDesignation);
  addApproach(show, QStringLiteral("(don't show &anything on approaches)"), naNone);
  QAction* annotation = PopupMenu1->addAction(QStringLiteral("Create &Annotation"), this, [this] {
    // LastMouseClickPoint is still the right click that opened the menu, so the annotation is
    // created there and not at the menu item.
    NetworkViewHost().CreateAnnotation(*this, LastMouseClickPoint);
  });
  annotation->setObjectName(QStringLiteral("CreateAnnotationItem"));

  PopupMenu1->addSeparator();
  scrollMenu_ = PopupMenu1->addMenu(QStringLiteral("Sc&roll to Neighbor"));
  scrollMenu_->setObjectName(QStringLiteral("ScrollToNeighbor"));
  autoScrollItem_ = PopupMenu1->addAction(QStringLiteral("Auto Scroll when &Mouse is near Edge"));
  autoScrollItem_->setCheckable(true);
  connect(autoScrollItem_, &QAction::triggered, this, [this](bool on) {
    AutoScrollOnMousePause = on;
    // The choice goes both to the view's own field and to the preference bit, because
    // PopupMenu1Popup sets the check mark from the bit.
    uint8_t& flags = Preferences().DesktopParams.EditingFlags;
    flags = on ? uint8_t(flags | DesktopRecord::AutoScrollOnMousePause)
               : uint8_t(flags & ~DesktopRecord::AutoScrollOnMousePause);
  });
  PopupMenu1->addSeparator();
  tripLogMenu_ = PopupMenu1->addMenu(QStringLiteral("Trip &Log"));
  tripLogMenu_->setObjectName(QStringLiteral("TripLogMenu"));
  // Created but not added to a menu here; placeMainWindowItems passes it to FillTripLogMenu
  // together with its parent.
  tripLogCopyMenu_ = new QMenu(QStringLiteral("&Copy"), tripLogMenu_);
  tripLogCopyMenu_->setObjectName(QStringLiteral("TripLogCopyMenu"));
  PopupMenu1->addSeparator();
  QAction* properties =
      PopupMenu1->addAction(QStringLiteral("&Properties..."), this, [this] { DisplayPropertiesActionExecute(1); });
  properties->setObjectName(QStringLiteral("DisplayPropertiesAction"));
}

QAction* TNetworkView::ShowApproachItem(int ordinal) const {
  for (QAction* a : approachGroup_->actions())
    if (a->data().toInt() == ordinal) return a;
  return nullptr;
}

QAction* TNetworkView::ShowDisplayItem(int tag) const {
  // The displayTag property is needed beside the number, since approach items carry their ordinals
  // in the same data field and could match a tag.
  for (QAction* a : PopupMenu1->findChildren<QAction*>())
    if (a->property("displayTag").toBool() && a->data().toInt() == tag) return a;
  // Actions of a submenu belong to the submenu.
  for (QMenu* m : PopupMenu1->findChildren<QMenu*>())
    for (QAction* a : m->actions())
      if (a->property("displayTag").toBool() && a->data().toInt() == tag) return a;
  return nullptr;
}

TDiagramRoute* TNetworkView::ViewDiagram() const {
  // The remembered artery counts only while it is still in the diagram list, which matters because
  // mousePress goes on to use its window.
  return EditArtFrame && Diagrams().IndexOf(EditArtFrame) >= 0 ? EditArtFrame : nullptr;
}

void TNetworkView::placeMainWindowItems() {
  // Without a main window there are none of its commands to place.
  if (!NetworkViewHostInstalled()) return;
  auto find = [](const QString& name) { return NetworkViewHost().MainWindowAction(name); };
  // The actions present before this opening. Those already placed are skipped below, so opening
  // the menu repeatedly does not add or move them again.
  const QList<QAction*> items = PopupMenu1->actions();
  auto place = [&](const char* name, QAction* before) {
    QAction* a = find(QString::fromLatin1(name));
    if (a && !items.contains(a)) PopupMenu1->insertAction(before, a);
  };
  // Network, diagram and intersection parameters above the separator, splitting the
  // artery after "View Diagram".
  place("ViewNetworkParameters", mainItemsEnd_);
  place("ViewDiagramParameters", mainItemsEnd_);
  place("ViewIntersectionParameters", mainItemsEnd_);
  // Looked up afresh, as the insertions above have shifted the positions. If nothing follows "View
  // Diagram", value() gives null and insertAction appends at the end.
  const int after = int(PopupMenu1->actions().indexOf(viewDiagramItem_)) + 1;
  place("EditSplitDiagramAction", PopupMenu1->actions().value(after));
  // The main window's scroll commands, in the submenu.
  for (const char* name :
       {"NextIntersectEastAction", "NextIntersectWestAction", "NextIntersectNorthAction", "NextIntersectSouthAction"}) {
    QAction* a = find(QString::fromLatin1(name));
    if (a && !scrollMenu_->actions().contains(a)) scrollMenu_->addAction(a);
  }
  FillTripLogMenu(*tripLogMenu_, *tripLogCopyMenu_,
                  [&find](const char* name) { return find(QString::fromLatin1(name)); });
}

void TNetworkView::PopupMenu1Popup() {
  placeMainWindowItems();
  const bool diagrams = !Diagrams().IsEmpty();
  layoutGridItem_->setEnabled(diagrams);
  if (!diagrams) return;
  MakeIntersectionLinks();
  const int geographic = GPSPositionsAvailableCount();
  // Unless positions are available everywhere, at least two are needed along with an initialized
  // network: a count of 1 leaves the command off, 2 enables it.
  layoutGridItem_->setEnabled(GPSPositionsAvailableEverywhere() || (NetworkPositionsInitialized() && geographic > 1));
  const TNetworkStaticRecord& r = NetworkRecord();
  const bool mapShown = !r.HideBackgroundMap && !map_.Image().isNull();
  moveMapItem_->setEnabled(mapShown);
  resizeMapItem_->setEnabled(mapShown);
  const uint16_t word = r.NetworkDisplayOptions;
  const bool tripLogs = NetworkViewHost().HasTripLogs();
  for (int tag : {-11, 7, 8, 9, 10, 1, -6, 2, 3, 4, 5}) {
    QAction* a = ShowDisplayItem(tag);
    if (!a) continue;
    a->setChecked(DisplayOptionTagChecked(word, tag));
    bool enabled = true;
    if (tag == 1) enabled = NetworkHasColoredLinks();
    if (tag == -6 || tag == 2 || tag == 4) enabled = tripLogs;
    // Each legend item depends on the option it explains, tag 3 on tag 2 and tag 5 on tag 4, in
    // line with legendShown.
    if (tag == 3) enabled = tripLogs && DisplayOptionTagChecked(word, 2);
    if (tag == 5) enabled = tripLogs && DisplayOptionTagChecked(word, 4);
    if (tag == 7) enabled = geographic > 0;
    a->setEnabled(enabled);
  }
  // setChecked does not emit triggered, so this refresh does not run ShowOnApproachesClick or push
  // an undo step.
  for (QAction* a : approachGroup_->actions()) a->setChecked(a->data().toInt() == r.ApproachDisplayOption);
  const int o = r.ApproachDisplayOption;
  // The range tests rely on each group's ordinals lying together, from its design entry to its
  // bicycle entry.
  speedsMenu_->menuAction()->setChecked(o >= naDisplayDesignSpeed && o <= naDisplayBicycleSpeed);
  travelMenu_->menuAction()->setChecked(o >= naDisplayDesignTravTime && o <= naDisplayBicycleTravTime);
  bandMenu_->menuAction()->setChecked(o >= naDisplayDesignBandAction && o <= naDisplayBicycleBandAction);
  autoScrollItem_->setChecked(Preferences().DesktopParams.EditingFlags & DesktopRecord::AutoScrollOnMousePause);
}

void TNetworkView::ShowDisplayOptionClick(QAction* item) {
  pushUndo(MakeDisplayOptionUndo());
  TNetworkStaticRecord& r = NetworkRecord();
  // By the time triggered arrives Qt has already toggled the item, so isChecked() is the state
  // wanted, not the old one.
  r.NetworkDisplayOptions = ApplyDisplayOptionTag(r.NetworkDisplayOptions, item->data().toInt(), item->isChecked());
  documentChanged();
  PaintBox()->update();
}

void TNetworkView::ShowOnApproachesClick(QAction* item) {
  pushUndo(MakeDisplayOptionUndo());
  if (item->isChecked())
    for (QAction* a : approachGroup_->actions())
      if (a != item) a->setChecked(false);
  // Stays naNone if the click unchecked the current item, so the stored option is the same as with
  // "(don't show anything on approaches)".
  int ordinal = naNone;
  for (QAction* a : approachGroup_->actions())
    if (a->isChecked()) ordinal = a->data().toInt();
  NetworkRecord().ApproachDisplayOption = TNetworkApproachDisplayOptions(ordinal);
  speedsMenu_->menuAction()->setChecked(ordinal >= naDisplayDesignSpeed && ordinal <= naDisplayBicycleSpeed);
  travelMenu_->menuAction()->setChecked(ordinal >= naDisplayDesignTravTime && ordinal <= naDisplayBicycleTravTime);
  bandMenu_->menuAction()->setChecked(ordinal >= naDisplayDesignBandAction && ordinal <= naDisplayBicycleBandAction);
  documentChanged();
  PaintBox()->update();
}

void TNetworkView::DisplayPropertiesActionExecute(int page) {
  TNetworkBackgroundForm dialog(this);
  // The page depends on the menu entry: 0 from the Background Map submenu, 1 from the entry at the
  // end of the menu.
  dialog.SetPage(page);
  dialog.exec();
}

// This only arms the mode; the undo step and the drag begin with the next left press in
// mousePress.
void TNetworkView::MoveMapBackgroundClick() { setMapCursor(MapCursor::HandFlat); }

void TNetworkView::ScaleMapBackgroundClick() {
  // Begins the two-press resize: the next left press fixes the anchor and the one after it drags
  // the size.
  setMapCursor(MapCursor::AnchorCrossHairs);
  showStatus(QString::fromLatin1(kResizeMapAnchorText));
  PaintBox()->setToolTip(QString::fromLatin1(kResizeMapAnchorText));
}

void TNetworkView::ViewDiagram1Click() {
  // EditIntersect may be null here, when the click hit an artery away from its intersections, but
  // the artery itself is required.
  if (!EditArtFrame) return;
  if (NetworkViewHostInstalled())
    NetworkViewHost().ViewDiagram(*EditArtFrame, EditIntersect, true);
  else
    ShowNotAvailable(QStringLiteral("Showing a diagram from the network view"));
}
