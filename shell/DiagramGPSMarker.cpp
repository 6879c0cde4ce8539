/*
 * Puts the vehicle on a diagram window from the live receiver or from a played-back trip log, and
 * hands the window one complete marker description to draw. An update obtains a fix, maps it to
 * diagram coordinates, turns pages and scrolls to follow it, then builds the marker and reports
 * the arrival status. Where no fix can be had or shown, the window's marker is cleared instead.
 * The direction of travel is a single variable for all windows, so it outlasts each update.
 */
#include "shell/DiagramGPSMarker.h"

#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/LiveOverlays.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/GPSMarker.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "shell/CorvantaMainForm.h"
#include "shell/VoDataModule.h"
#include "triplog/TripLogCollection.h"

namespace {

// The last direction of travel; a vehicle below walking pace keeps it.
DirectionIndex markerDirection = DIRight;

// Values outside 1 to 5, 0 among them, fall back to a solid line, so an unexpected setting still
// draws an outline.
Qt::PenStyle markerPenStyle(uint8_t style) {
  switch (style) {
    case 1:
      return Qt::DashLine;
    case 2:
      return Qt::DotLine;
    case 3:
      return Qt::DashDotLine;
    case 4:
      return Qt::DashDotDotLine;
    case 5:
      return Qt::NoPen;
    default:
      return Qt::SolidLine;
  }
}

}  // namespace

int GPSMarkerImageWidth(uint8_t ImageStyle) {
  switch (ImageStyle) {
    case GI_SmallImage:
      return 16;
    case GI_LargeImage:
      return 32;
    default:
      return 0;
  }
}

int GPSMarkerImageIndex(int Previous, QLine SpeedLine, int PaintBoxWidth) {
  const int dx = SpeedLine.x2() - SpeedLine.x1();
  int index = Previous;
  // The line's ends run from lower left to upper right for a vehicle
  // travelling right.
  if (dx > 0)
    index = 2;
  else if (dx < 0)
    index = 1;
  // Reached with an index below 1 only when the line has no horizontal extent and no earlier
  // facing exists. In a paint box 800 wide, a line at x = 300 gives 2 and one at x = 500 gives 1.
  if (index < 1) index = std::min(SpeedLine.x1(), SpeedLine.x2()) < PaintBoxWidth / 2 ? 2 : 1;
  return index;
}

QImage GPSMarkerImage(int Width, int Index) {
  QImage image = QIcon(QStringLiteral(":/icons/gps-vehicle.svg"))
                     .pixmap(QSize(Width, Width))
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // QIcon does not promise a pixmap of exactly the requested size, so the image is brought to
  // Width here.
  if (image.width() != Width) image = image.scaled(Width, Width);
  // The picture itself faces right; only index 1 mirrors it.
  return Index == 1 ? image.mirrored(true, false) : image;
}

bool UpdateDiagramGPSMarker(TDiagramForm& Window) {
  TDiagramRoute* route = Window.Route();
  TGPSReceiver* receiver = GPSReceiver();
  const TTripLogCollection& trips = TripLogCollection();
  const bool playingBack = trips.GetPlayingBackTrip();
  // A missing receiver is no obstacle during playback, which supplies its own fixes.
  if (!route || (!receiver && !playingBack) || !Window.isVisible() || Window.isMinimized() ||
      !(route->DrawingParameter.PixelPerSecond > 0) || route->DiagramStatic.TypeOfDiagram == TimeLocation) {
    Window.SetGPSMarker(nullptr);
    return false;
  }
  TFullGPSCoordinates fix;
  // Stays 0 during playback, which later keeps the route's display time untouched.
  TDateTime utc = 0;
  if (playingBack) {
    // The played-back trip log carries its own time within the cycle.
    if (!trips.GetFullGPSPlaybackCoordinates(fix)) {
      Window.SetGPSMarker(nullptr);
      return false;
    }
  } else if (!receiver->GetCurrentPosition(fix.Latitude, fix.Longitude, fix.Altitude) ||
             !receiver->GetCurrentSpeed(fix.GroundSpeed, fix.Course) || !receiver->GetCurrentUTC(utc)) {
    Window.SetGPSMarker(nullptr);
    return false;
  } else {
    // A live fix knows only clock time, so its place in the cycle is worked out here.
    fix.SecondsOffset = SecondsFromCycleStartTime(utc);
  }
  const TGPSConnectionRecord& settings = GPSConnection();

  TGPSPositionMapping mapping;
  QRect marker;
  const int imageWidth = GPSMarkerImageWidth(settings.GPSImageStyle);
  const int w = GPSMarkerSize(settings.MarkerBallSize, imageWidth);
  // Following the vehicle over the pages, without undo: the drive changes
  // nothing the user would take back.
  for (int turns = 0; turns <= Window.GetPageCount(); ++turns) {
    // Each pass maps the fix anew, since a position found before a page turn need not hold after
    // it. The loop is bounded by the page count: with 3 pages it makes at most 4 passes, so a fix
    // falling between two pages cannot turn them back and forth for ever.
    route->MapGPSCoordinates(route->FirstIntersect[0], fix, mapping);
    const QPoint at(mapping.MappedPoint.X, mapping.MappedPoint.Y);
    marker = GPSMarkerRect(at, w, mapping.ClosestIntersect != nullptr);
    if (!settings.ScrollDiagram || marker.width() <= 0 || Window.GetPageCount() <= 1) break;
    const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
    // A page is turned only when the marker lies wholly outside the frame; one that straddles an
    // edge stays. On the first or last page, with nowhere further to go, the loop ends.
    if (marker.right() < frame.left() && Window.GetPage() > 0)
      Window.SetPage(Window.GetPage() - 1, false);
    else if (marker.left() > frame.right() && Window.GetPage() < Window.GetPageCount() - 1)
      Window.SetPage(Window.GetPage() + 1, false);
    else
      break;
  }
  if (utc != 0) route->SetCurrentDisplayTime(utc);
  if (settings.ScrollDiagram && marker.width() > 0) {
    QScrollBar* h = Window.ScrollBox()->horizontalScrollBar();
    QScrollBar* v = Window.ScrollBox()->verticalScrollBar();
    if (h->maximum() > 0 || v->maximum() > 0) {
      const QPoint scroll(h->value(), v->value());
      const QPoint to = FollowGPSMarkerScroll(marker.topLeft(), scroll, Window.ScrollBox()->viewport()->size(),
                                              settings.ScrollDiagram);
      if (to != scroll) {
        h->setValue(to.x());
        v->setValue(to.y());
      }
    }
  }

  const double v = fix.GroundSpeed;
  // A GPS course wanders when the vehicle hardly moves, so a new direction is taken only above 1.5
  // and with a closest intersection found. Otherwise the last one stands.
  if (mapping.ClosestIntersect && v > 1.5) markerDirection = mapping.DirectionOfTravel;
  const bool left = markerDirection != DIRight;

  TDiagramForm::GPSMarker m;
  m.Marker = marker;
  m.Color = ColorFromTColor(settings.PenColor);
  m.PenWidth = std::max(1, int(settings.PenWidth));
  m.Style = markerPenStyle(settings.PenStyle);
  // Setting 1 fills the marker and 0 adds the speed line; other values do neither.
  m.Filled = settings.GPSMarker == 1;
  m.ShowSpeedLine = settings.GPSMarker == 0;
  m.SpeedLine = GPSSpeedLine(marker.center(), w, m.PenWidth, v, route->DrawingParameter.PixelSlope_MPH, left);
  m.TimeLine = settings.MarkAllPositions || VoDataModuleHost().TimerViewOn();
  m.PositionLine = settings.MarkAllTimes != 0;
  const double cycle = Doc().currentTimingPlan().CycleLength;
  if (settings.ShowGPSOffsetText && cycle > 0) {
    // Keeps only the place within the cycle. With a cycle of 90, 200 seconds leave 20, and -10
    // gives 80 because floor rounds down. The test for a positive cycle above protects the
    // division.
    const double s = mapping.SecondsElapsed / cycle;
    m.OffsetText = GPSOffsetText((s - std::floor(s)) * cycle);
    const QLabel* panel = Window.OffsetPanel();
    m.OffsetPanelLeft =
        GPSOffsetPanelLeft(marker, mapping.ClosestIntersect != nullptr, left, panel ? panel->width() : 0,
                           Window.PaintBox()->width(), route->DrawingParameter.WidestVisibleGapBetweenInts);
  }
  if (imageWidth > 0) {
    // Must be read before SetGPSMarker replaces it: the facing of the old marker keeps a standing
    // vehicle from turning round.
    const TDiagramForm::GPSMarker* before = Window.CurrentGPSMarker();
    m.ImageIndex = GPSMarkerImageIndex(before ? before->ImageIndex : 0, m.SpeedLine, Window.PaintBox()->width());
    m.Image = GPSMarkerImage(imageWidth, m.ImageIndex);
  }
  Window.SetGPSMarker(&m);
  ShowAcceptanceBandStatus(ComputeArrivalStatus(*route, mapping, v, settings.SecondsOfTolerance));
  return true;
}

void RedrawRecordedTripLog() {
  const TTripLogCollection& trips = TripLogCollection();
  // The trip being recorded is taken to be the last in the collection.
  const TTripLog* log = trips.GetTripLog(trips.GetTripLogCount() - 1);
  if (!trips.LoggingTrips() || !log) return;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    const auto& hidden = route->InvisibleTripLogs;
    if (std::find(hidden.begin(), hidden.end(), log) != hidden.end()) continue;
    if (TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route)) window->RefreshPicture();
  }
}

void UpdateTopDiagramGPSMarker() {
  if (!CorvantaMainForm) return;
  for (IActiveView* view : CorvantaMainForm->Views.GetTopControls())
    if (view && view->ViewKind() == TViewKind::DiagramWindow && view->IsViewVisible())
      if (auto* window = dynamic_cast<TDiagramForm*>(view)) {
        // Stops at the first visible diagram window, even if its fix could not be shown; the
        // others are not touched.
        UpdateDiagramGPSMarker(*window);
        return;
      }
}
