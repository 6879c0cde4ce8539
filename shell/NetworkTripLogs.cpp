/*
 * Draws the recorded trips, their stops and the legends on the network view, and finds the trip
 * point or stop nearest to the cursor. Positions go from latitude and longitude through
 * ProjectGeographic to feet and through the view geometry to pixels, the same way for drawing and
 * for the hit test. The trip log collection is the shared state: SelectNetworkTripLogPointAt
 * leaves its selection there, and NetworkTripLogPointHint builds its text from the selection.
 * Painting stops or their legend also records the circle radius that the hit test uses later.
 */
#include "shell/NetworkTripLogs.h"
#include "shell/NetworkViewHost.h"

#include <QLocale>
#include <QVector>
#include <algorithm>
#include <cmath>

#include "diagram/Canvas.h"
#include "diagram/PlatoonFlows.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/NetworkLayout.h"
#include "network/NetworkPainting.h"
#include "network/windows/NetworkView.h"
#include "platform/Delphi.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

// Measured, not drawn: its width sets the text column of the legends and its height the row
// height, so a wider text would run over the right edge.
const QString kLegendSample = QStringLiteral(" > 9999.999%");

// bit is a position, not a mask: bit 3 tests the value 8.
bool optionOn(int bit) { return (NetworkRecord().NetworkDisplayOptions >> bit) & 1u; }

int currentPlan() { return DocumentContext::instance().currentTimingPlanIndex(); }

QPoint tripPointPixels(const TTripLog& log, int i, const NetworkViewGeometry& g) {
  double lat = 0, lon = 0, x = 0, y = 0;
  log.GetGeographicCoordinates(i, lat, false, lon);
  ProjectGeographic(lat, lon, x, y);
  return g.FeetToPixels(x, y);
}

// The radius of the stops as last painted; the hit test counts their circles.
int paintedStopRadius = 3;

int stopRadius(Canvas& canvas) {
  // A quarter of the text height but at least 3: a height of 20 gives 5, a height of 8 gives 3
  // instead of 2.
  paintedStopRadius = std::max(3, canvas.TextExtent(QStringLiteral("#8888")).height() / 4);
  return paintedStopRadius;
}

int roundedDistance(QPoint v) { return int(Round(std::hypot(double(v.x()), double(v.y())))); }

QString localeNumber(double v, int decimals) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString s = locale.toString(v, 'f', decimals);
  const QString point = locale.decimalPoint();
  // Trailing zeros go first, then a decimal point left bare: 12.500 becomes 12.5 and 10.000
  // becomes 10. Without the test for a decimal point, a whole number such as 100 would lose its
  // zeros.
  if (decimals > 0 && s.contains(point)) {
    while (s.endsWith(locale.zeroDigit())) s.chop(1);
    if (s.endsWith(point)) s.chop(point.size());
  }
  return s;
}

std::vector<QPoint> visibleIntersections(const QRect& visible) {
  std::vector<QPoint> points;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (IsPlaced(n) && visible.contains(PixelOf(n))) points.push_back(PixelOf(n));
  return points;
}

}  // namespace

QString NetworkLegendSpeedText(double percent) { return QStringLiteral("> %1%").arg(localeNumber(percent, 3)); }

QString NetworkLegendStopText(double seconds) { return QStringLiteral("> %1s").arg(localeNumber(seconds, 1)); }

// Gives each quarter of the view a rectangle fixed at its outer corner, shrinks it at the
// intersections inside it and puts the legend in the corner whose rectangle stays largest. Size
// only places the result and has no part in the choice.
QRect NetworkLegendCorner(const QRect& Visible, const std::vector<QPoint>& Intersections, QSize Size) {
  // Quarters as [x0, x1) x [y0, y1) in doubles: the centre may fall between pixels.
  const double cx = Visible.x() + Visible.width() / 2.0, cy = Visible.y() + Visible.height() / 2.0;
  const double left = Visible.x(), top = Visible.y();
  const double right = Visible.x() + Visible.width(), bottom = Visible.y() + Visible.height();
  struct Quarter {
    double x0, y0, x1, y1;
  };
  // Top-left, top-right, bottom-left, bottom-right; the outer corner is
  // (x0, y0), (x1, y0), (x0, y1), (x1, y1) respectively.
  Quarter q[4] = {{left, top, cx, cy}, {cx, top, right, cy}, {left, cy, cx, bottom}, {cx, cy, right, bottom}};
  for (const QPoint& p : Intersections) {
    const double x = p.x(), y = p.y();
    for (int k = 0; k < 4; ++k) {
      Quarter& r = q[k];
      // The bounds are inclusive, so an intersection on a centre line cuts the quarters on both
      // sides. One that an earlier cut has left outside is skipped.
      if (x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1) continue;
      // Both inner edges move to the point. In a view of 100 by 80 at the origin, an intersection
      // at (30, 20) cuts the top-left quarter from 50 by 40 to 30 by 20; the other three keep
      // their area of 2000, and top-right wins as the first of them.
      if (k == 0 || k == 2)
        r.x1 = x;
      else
        r.x0 = x;
      if (k < 2)
        r.y1 = y;
      else
        r.y0 = y;
    }
  }
  int best = 0;
  double bestArea = -1;
  for (int k = 0; k < 4; ++k) {
    const double area = std::max(0.0, q[k].x1 - q[k].x0) * std::max(0.0, q[k].y1 - q[k].y0);
    // Strictly greater, so a tie goes to the earlier quarter: without intersections the legend
    // stands top-left.
    if (area > bestArea) {
      bestArea = area;
      best = k;
    }
  }
  const int x = (best == 0 || best == 2) ? Visible.x() : Visible.x() + Visible.width() - Size.width();
  const int y = best < 2 ? Visible.y() : Visible.y() + Visible.height() - Size.height();
  return QRect(QPoint(x, y), Size);
}

void DrawNetworkTripLogs(Canvas& canvas, const NetworkViewGeometry& g) {
  TTripLogCollection& c = TripLogCollection();
  const bool hideTraces = optionOn(ndoHideTraces);
  const TTripLogColorBinArray& bins = TTandDOptions().SpeedColors;
  const std::vector<TDiagramRoute*> diagrams = [] {
    std::vector<TDiagramRoute*> all;
    for (int d = 0; d < Diagrams().Count(); ++d) all.push_back(Diagrams().At(d));
    return all;
  }();
  for (int k = 0; k < c.GetTripLogCount(); ++k) {
    TTripLog& log = *c.GetTripLog(k);
    // The log being played back is drawn even when the current timing plan hides it.
    if (!log.IsVisibleInTimingPlan(currentPlan()) && &log != c.PlaybackTripLog()) continue;
    const bool coloured = optionOn(ndoSpeedColoredPoints) || (log.Header.DisplayOptions & DOSpeedColoredPoints);
    // With traces hidden, a log without coloured points is left out altogether, its highlighted
    // points included.
    if (hideTraces && !coloured) continue;
    QVector<QPoint> points;
    // Holds the log index of each entry in points. Invalid points are skipped, so if log point 1
    // is invalid, points[1] belongs to log point 2.
    std::vector<int> indices;
    // An inclusive limit: an empty log gives -1 or less, and the loop does not run.
    const int high = std::min(log.HighDrawPoint(), log.PointCount() - 1);
    for (int i = 0; i <= high; ++i) {
      if (!log.IsPointValid(i)) continue;
      points.push_back(tripPointPixels(log, i, g));
      indices.push_back(i);
    }
    const QColor colour = ColorFromTColor(log.GetColor());
    canvas.Pen = CanvasPen{colour, 1};
    // The line runs straight across a gap, from the last valid point before it to the first one
    // after it.
    if (!hideTraces && points.size() > 1) canvas.Polyline(points);
    // Half the side of a highlight square. Over coloured points it grows to 3, so that the
    // highlight of 6 pixels covers the coloured square of 4.
    int half = 2;
    if (coloured && !bins.empty()) {
      if (points.size() > 1) half = 3;
      double design = kDefaultDesignSpeedMps;
      for (size_t j = 0; j < indices.size(); ++j) {
        const double speed = log.GetDesignSpeedMPS(indices[j], diagrams);
        // A point without a design speed uses the last one found along this log, or the default
        // while none has been found.
        if (speed > 0) design = speed;
        // The clamp keeps the bin a valid index. It needs at least one bin, hence the test for an
        // empty array above.
        const int bin =
            std::clamp(GetTripLogSpeedColorBin(SpeedUnitIndex::mps, design, log.Points[size_t(indices[j])].Speed), 0,
                       int(bins.size()) - 1);
        canvas.Brush = CanvasBrush{ColorFromTColor(bins[size_t(bin)].IconColor), CanvasBrushStyle::Solid, {}};
        const QPoint p = points[qsizetype(j)];
        canvas.FillRect(QRect(p.x() - 2, p.y() - 2, 4, 4));
      }
    }
    canvas.Brush = CanvasBrush{colour, CanvasBrushStyle::Solid, {}};
    // These points are not limited by HighDrawPoint, so one beyond the drawn part of the trace is
    // still marked.
    for (int32_t h : log.HighlightedPoints) {
      if (h < 0 || h >= log.PointCount() || !log.IsPointValid(h)) continue;
      const QPoint p = tripPointPixels(log, h, g);
      canvas.FillRect(QRect(QPoint(p.x() - half, p.y() - half), QPoint(p.x() + half - 1, p.y() + half - 1)));
    }
  }
  // Keeps the colour of the last log out of later drawing.
  canvas.Pen = CanvasPen{};
}

void DrawNetworkStops(Canvas& canvas, const NetworkViewGeometry& g) {
  const TTripLogColorBinArray& bins = TTandDOptions().StopColors;
  const int radius = stopRadius(canvas);
  TTripLogCollection& c = TripLogCollection();
  for (int k = 0; k < c.GetTripLogCount(); ++k) {
    TTripLog& log = *c.GetTripLog(k);
    if (!log.IsVisibleInTimingPlan(currentPlan())) continue;
    // The stop list must be built before its bins and positions are read.
    log.BuildListOfStops();
    for (const auto& stop : log.TripLogStops) {
      // A stop that falls in no bin is not drawn; SelectNetworkTripLogPointAt skips it by the same
      // test, so it cannot be hit either.
      if (stop->StopDurationBin < 0 || stop->StopDurationBin >= int(bins.size())) continue;
      double x = 0, y = 0;
      ProjectGeographic(stop->AvgLatitude, stop->AvgLongitude, x, y);
      const QPoint p = g.FeetToPixels(x, y);
      // Holds for the geometry of this painting only. The hit test does not read it but projects
      // the stop again with its own geometry.
      stop->StopPoint.X = p.x();
      stop->StopPoint.Y = p.y();
      const QColor colour = ColorFromTColor(bins[size_t(stop->StopDurationBin)].IconColor);
      canvas.Pen = CanvasPen{colour, 1};
      canvas.Brush = CanvasBrush{colour, CanvasBrushStyle::Solid, {}};
      // The centre pixel plus the radius on each side: a radius of 3 gives a circle 7 pixels wide.
      canvas.Ellipse(QRect(p.x() - radius, p.y() - radius, 2 * radius + 1, 2 * radius + 1));
    }
  }
  canvas.Pen = CanvasPen{};
}

QRect DrawNetworkLegends(Canvas& canvas, const QRect& Visible) {
  // Each legend needs both its layer and its own legend option switched on.
  const bool speed = optionOn(ndoSpeedColoredPoints) && optionOn(ndoSpeedLegend);
  const bool stops = optionOn(ndoStops) && optionOn(ndoStopLegend);
  const TTripLogColorBinArray& speedBins = TTandDOptions().SpeedColors;
  const TTripLogColorBinArray& stopBins = TTandDOptions().StopColors;
  canvas.AlignH = TextAlignH::Left;
  canvas.AlignV = TextAlignV::Top;
  canvas.TransparentBackground = true;
  const QSize sample = canvas.TextExtent(kLegendSample);
  const int h = sample.height();
  // One row for each bin and an empty one between the two legends: 4 speed bins and 3 stop bins
  // make 8 rows. With a sample of 80 by 12 the legend is then 97 by 101 pixels.
  int rows = 0;
  if (speed) rows += int(speedBins.size());
  if (speed && stops) ++rows;
  if (stops) rows += int(stopBins.size());
  const QSize size(sample.width() + h + 5, rows * h + 5);
  const QRect legend = NetworkLegendCorner(Visible, visibleIntersections(Visible), size);

  // A shadow of three bands fading from the background to black.
  const TColor background = GetBackgroundColor();
  QRect r = legend;
  // Each pass paints over the one before but ends one pixel earlier at the right and bottom, so a
  // thin edge of each band stays visible. Afterwards r is 3 pixels smaller each way and takes the
  // white box.
  for (int band = 1; band <= 3; ++band) {
    canvas.Brush =
        CanvasBrush{ColorFromTColor(InterpolatedColor(0, background, band / 3.0)), CanvasBrushStyle::Solid, {}};
    canvas.FillRect(r);
    r.setRight(r.right() - 1);
    r.setBottom(r.bottom() - 1);
  }
  canvas.Pen = CanvasPen{Qt::black, 1};
  canvas.Brush = CanvasBrush{Qt::white, CanvasBrushStyle::Solid, {}};
  canvas.Rectangle(r);

  const int textX = legend.x() + legend.width() - sample.width();
  // The symbols are centred in a column one row height wide, just left of the text.
  const int symbolX = textX - h / 2;
  int rowTop = legend.y() + 1;
  // Moves rowTop on after the text, so the symbol of a row must be drawn before this is called.
  auto row = [&](const QString& text) {
    canvas.TextOut(textX, rowTop, text);
    rowTop += h;
  };
  if (speed)
    for (const TTripLogSpeedColor& bin : speedBins) {
      const QPoint c(symbolX, rowTop + h / 2);
      canvas.Brush = CanvasBrush{ColorFromTColor(bin.IconColor), CanvasBrushStyle::Solid, {}};
      canvas.FillRect(QRect(c.x() - 2, c.y() - 2, 4, 4));
      row(NetworkLegendSpeedText(bin.LowerBinBound));
    }
  if (speed && stops) rowTop += h;
  if (stops) {
    // The same measure as for the circles on the map; the call also renews the radius kept for the
    // hit test.
    const int radius = stopRadius(canvas);
    for (const TTripLogSpeedColor& bin : stopBins) {
      const QPoint c(symbolX, rowTop + h / 2);
      const QColor colour = ColorFromTColor(bin.IconColor);
      canvas.Pen = CanvasPen{colour, 1};
      canvas.Brush = CanvasBrush{colour, CanvasBrushStyle::Solid, {}};
      canvas.Ellipse(QRect(c.x() - radius, c.y() - radius, 2 * radius + 1, 2 * radius + 1));
      row(NetworkLegendStopText(bin.LowerBinBound));
    }
  }
  canvas.Pen = CanvasPen{};
  // Leaves the text centred horizontally for later drawing, whereas the vertical alignment and the
  // transparent background stay as set above.
  canvas.AlignH = TextAlignH::Center;
  return legend;
}

// Finds the trip point or stop nearest to the cursor. Best comes in as the distance to beat; Best
// and At change only when something nearer turns up. The selection in the collection is cleared
// first, whatever the outcome.
TBalloonHintTargetType SelectNetworkTripLogPointAt(const NetworkViewGeometry& g, QPoint Cursor, int& Best, QPoint& At,
                                                   QSize DoubleClick) {
  TTripLogCollection& c = TripLogCollection();
  c.ClearSelections();
  const bool points = !optionOn(ndoHideTraces) || optionOn(ndoSpeedColoredPoints);
  const bool stops = optionOn(ndoStops);
  const TTripLogColorBinArray& bins = TTandDOptions().StopColors;
  bool found = false, onStop = false;
  int best = Best;
  QPoint nearest, d;
  auto consider = [&](QPoint at, int k, int point, int stop) {
    const int distance = roundedDistance(at - Cursor);
    // Distances are whole pixels and a tie keeps the earlier find: a point at 4.9 and a stop at
    // 5.2 both count as 5, and the point, considered first within its log, stays selected.
    if (distance >= best) return;
    best = distance;
    nearest = at;
    d = at - Cursor;
    c.SelectedTripLogIndex = k;
    c.SelectedTripLogPointIndex = point;
    c.SelectedTripLogStopIndex = stop;
    onStop = stop >= 0;
    found = true;
  };
  for (int k = 0; k < c.GetTripLogCount(); ++k) {
    TTripLog& log = *c.GetTripLog(k);
    if (!log.IsVisibleInTimingPlan(currentPlan())) continue;
    if (points)
      for (int i = 0; i < log.PointCount(); ++i)
        if (log.IsPointValid(i)) consider(tripPointPixels(log, i, g), k, i, -1);
    if (!stops) continue;
    log.BuildListOfStops();
    for (size_t j = 0; j < log.TripLogStops.size(); ++j) {
      const TTripLogStop& stop = *log.TripLogStops[j];
      if (stop.StopDurationBin < 0 || stop.StopDurationBin >= int(bins.size())) continue;
      double x = 0, y = 0;
      ProjectGeographic(stop.AvgLatitude, stop.AvgLongitude, x, y);
      consider(g.FeetToPixels(x, y), k, -1, int(j));
    }
  }
  if (!found) return bhNone;
  Best = best;
  At = nearest;
  int dx = std::abs(d.x()), dy = std::abs(d.y());
  if (onStop) {
    // For a stop the distance counts from about the edge of its circle: with a radius of 5, a dx
    // of 7 shrinks to 3.
    const int shrink = paintedStopRadius - 1;
    dx = std::max(0, dx - shrink);
    dy = std::max(0, dy - shrink);
  }
  // Each axis is tested by itself, so the zones are rectangles. With a double-click size of 4 by
  // 4, very close means less than 4 pixels each way and pretty close less than 16.
  c.VeryCloseToSelectedTripLogPoint = dx < DoubleClick.width() && dy < DoubleClick.height();
  c.PrettyCloseToSelectedTripLogPoint = dx < 4 * DoubleClick.width() && dy < 4 * DoubleClick.height();
  return onStop ? bhTripLogStop : bhTripLogPoint;
}

bool NetworkTripLogPointHint(TNetworkView& view, QPoint Cursor, QString& Header, QString& Label, QRect& At) {
  Header.clear();
  Label.clear();
  // Must come first: the target, the rectangle and the selection read below have to belong to this
  // cursor position.
  view.SetSelectedHintTarget(Cursor);
  At = view.BalloonHintRect();
  const TTripLogCollection& c = TripLogCollection();
  const TBalloonHintTargetType target = view.BalloonHintTarget;
  if ((target != bhTripLogPoint && target != bhTripLogStop) || !c.VeryCloseToSelectedTripLogPoint) return false;
  const TTripLog* log = c.GetTripLog(c.SelectedTripLogIndex);
  if (!log) return false;
  if (c.SelectedTripLogPointIndex >= 0)
    log->GetTripLogPointText(c.SelectedTripLogPointIndex, Header, Label);
  else if (c.SelectedTripLogStopIndex >= 0)
    log->GetTripLogStopText(c.SelectedTripLogStopIndex, Header, Label);
  // An empty header means no hint, even if Label has been filled.
  return !Header.isEmpty();
}

void HighlightNetworkTripLogPoints(const NetworkViewGeometry& g, QPoint Press, QPoint Release) {
  TTripLogCollection& c = TripLogCollection();
  for (int k = 0; k < c.GetTripLogCount(); ++k) {
    TTripLog& log = *c.GetTripLog(k);
    if (!log.IsVisibleInTimingPlan(currentPlan())) continue;
    std::vector<int32_t> inside;
    for (int i = 0; i < log.PointCount(); ++i) {
      if (!log.IsPointValid(i)) continue;
      const QPoint p = tripPointPixels(log, i, g);
      // The left and top edges count as inside, the right and bottom ones do not. Press must be
      // the top-left corner and Release the bottom-right one, or nothing matches.
      if (p.x() >= Press.x() && p.x() < Release.x() && p.y() >= Press.y() && p.y() < Release.y()) inside.push_back(i);
    }
    // Also called with an empty list when no point of this log lies inside.
    HighlightSelectedTripLogPoints(log, nullptr, std::move(inside));
  }
}

void InstallNetworkTripLogs() {
  // Static, because the painting keeps working with this address after the function has returned.
  static TShellNetworkPaintLayers layers;
  SetNetworkPaintLayers(&layers);
}
