/*
 * Maps trip-log points onto a diagram, draws them as trajectories, and finds or selects the points
 * near a cursor or inside a rectangle. Drawing and hit testing share one path: the log's cycle
 * offset is refreshed, GetDiagramTimeShift turns it into a shift in seconds, and drawingMapPoint
 * applies that shift to a point's time and has the diagram convert the fix to pixels.
 * SetSecondsFromCycleStartTime must run before the shift is asked for, because the shift starts
 * from the value stored in the log. Selections end up in the log's HighlightedPoints or in the
 * trip-log collection, and DrawTripLog paints the highlighted ones.
 */
#include "triplog/TripLogDrawing.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <limits>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "platform/Delphi.h"
#include "platform/Units.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

bool drawingListed(const std::vector<TTripLog*>& list, const TTripLog* log) {
  return std::find(list.begin(), list.end(), log) != list.end();
}

// While trips are being logged, the last log in the collection counts as the one being recorded.
bool drawingRecordingOrPlayback(const TTripLog& log) {
  const TTripLogCollection& c = TripLogCollection();
  if (c.PlaybackTripLog() == &log) return true;
  return c.LoggingTrips() && c.GetTripLogCount() > 0 && c.GetTripLog(c.GetTripLogCount() - 1) == &log;
}

bool drawingHiddenOn(TTripLog& log, TDiagramRoute& diagram) {
  return drawingListed(diagram.InvisibleTripLogs, &log) || !log.IsVisibleInTimingPlan(Doc().currentTimingPlanIndex());
}

// A point of the trajectory and the trip-log point it stands for.
struct TripDrawnPoint {
  QPoint At;
  int Index;
};

// Returns false and leaves at unwritten when the diagram finds no closest intersection, so callers
// must test the result. PointTime is in days, hence the scaling to seconds before the shift is
// added. With keepPlaybackTime the fix keeps the SecondsOffset it came with and shift is ignored.
bool drawingMapPoint(TTripLog& log, TDiagramRoute& diagram, int index, double shift, bool keepPlaybackTime,
                     QPoint& at) {
  TFullGPSCoordinates fix;
  log.GetFullGPSCoordinates(index, fix);
  if (!keepPlaybackTime) fix.SecondsOffset = log.PointTime(index) * kSecondsPerDay + shift;
  TGPSPositionMapping mapping;
  diagram.MapGPSCoordinates(diagram.FirstIntersect[0], fix, mapping);
  if (!mapping.ClosestIntersect) return false;
  at = QPoint(mapping.MappedPoint.X, mapping.MappedPoint.Y);
  return true;
}

bool drawingPlaybackPoint(const TTripLog& log, int index) {
  const TTripLogCollection& c = TripLogCollection();
  return c.PlaybackTripLog() == &log && index == c.PlayBackTripLogPointIndex;
}

}  // namespace

namespace {

// shift moved on by whole cycles until A + shift is not negative. Counted,
// not stepped: for a huge A or a tiny cycle a step may not change the sum.
double notBefore(double A, double shift, double cycle) {
  // Needs a positive cycle. With A = 250, shift = -270 and cycle = 100 the sum is -20, so one
  // cycle is added and the shift becomes -170, which puts A at 80.
  if (A + shift < 0) shift += std::ceil(-(A + shift) / cycle) * cycle;
  for (int i = 0; i < 2 && A + shift < 0; ++i) shift += cycle;  // rounding of the count
  return shift;
}

}  // namespace

// Finds the x where the segment from (Px, Py) to the wrapped point (X, Y) crosses Top. Y + Top -
// Bottom is the height the second point would have without the wrap. With P = (100, 20), X = 110,
// Y = 490, Top = 10 and Bottom = 500 that height is 0, so the crossing lies halfway, at 105.
int TripLogWrapAbscissa(int Px, int Py, int X, int Y, int Top, int Bottom) {
  return Px + MulDiv(X - Px, Top - Py, Top - Bottom + Y - Py);
}

// Changes S0 by whole cycles so that A, the time of the log's first point on the diagram, lands in
// an early displayed cycle at the same position within it. With S0 = 30, A = 250 and C = 100 the
// formula gives -270, notBefore raises it to -170, and A lands at 80, just as 280 does modulo 100.
double DiagramTimeShift(double S0, double A, double C, double L, double M, double F, double MaxWholeCycleSeconds) {
  // Without a cycle there is no position within it to keep.
  if (!(C > 0) || !std::isfinite(S0) || !std::isfinite(A)) return std::isfinite(S0) ? S0 : 0;
  // When the common cycle L is longer than C, the position within L is kept too. g is M plus the
  // distance of F into its L cycle, and a difference above 0.1 s is taken off S0. With C = 60, L =
  // 120, M = 0, F = 60, S0 = 90 and A = 250, s is 30 and the shift goes from -330 to -210, putting
  // A at 40.
  if (L > C) {
    const double g = M + Frac((F - M) / L) * L;
    const double s = std::fabs(g - M) > 0.1 ? S0 + M - g : S0;
    double shift = (Frac(s / L) - std::ceil(A / L)) * L;
    shift = notBefore(A, shift, L);
    // A shift beyond the displayed whole cycles is dropped, and the placement is done again with C
    // alone.
    if (shift <= MaxWholeCycleSeconds) return shift;
  }
  double shift = (Frac(S0 / C) - std::ceil(A / C)) * C;
  return notBefore(A, shift, C);
}

double GetDiagramTimeShift(TTripLog& TripLog, TDiagramRoute& Diagram) {
  const double s0 = TripLog.SecondsFromCycleStartTime + double(TripLog.Header.TimeAdvance);
  // A log being recorded or played back keeps its plain offset and is not folded into the first
  // cycles.
  if (drawingRecordingOrPlayback(TripLog)) return s0;
  // Must come before the lookup below, which reads this diagram's entry in DgmStartingIndex. If
  // there is no entry, or its index is out of range, a stays 0.
  TripLog.ClassifyVisibilityOnDiagram(&Diagram);
  double a = 0;
  const auto first = TripLog.DgmStartingIndex.find(&Diagram);
  if (first != TripLog.DgmStartingIndex.end() && first->second >= 0 && first->second < TripLog.PointCount())
    a = TripLog.PointTime(first->second) * kSecondsPerDay;
  const double c = Doc().currentTimingPlan().CycleLength;
  const double l = double(GetLeastCommonArterialCycleLength(&Diagram, c));
  double m = 0, f = 0;
  if (l > c) {
    const TFirstCycleTimes times = Diagram.GetFirstCycleTimes();
    m = times.MasterCycleStartTimeOfDayLocalSec;
    f = times.FirstDisplayedCycleTimeLocalSec;
  }
  return DiagramTimeShift(s0, a, c, l, m, f, Diagram.DrawingParameter.MaxWholeCycleSeconds);
}

// The early returns come before the pen is touched, so a log that is not drawn leaves the canvas
// as it was. ForPlayback overrides only the timing plan check, not the diagram's list of invisible
// logs.
void DrawTripLog(TTripLog& TripLog, Canvas& Canvas, TDiagramRoute& Diagram, bool ForPlayback) {
  if (drawingListed(Diagram.InvisibleTripLogs, &TripLog)) return;
  if (!TripLog.IsVisibleInTimingPlan(Doc().currentTimingPlanIndex()) && !ForPlayback) {
    TripLog.ClassifyVisibilityOnDiagram(&Diagram);
    return;
  }
  TripLog.SetSecondsFromCycleStartTime();
  const double shift = GetDiagramTimeShift(TripLog, Diagram);
  // Checked a second time because GetDiagramTimeShift may have run the visibility classification
  // since the first check.
  if (drawingListed(Diagram.InvisibleTripLogs, &TripLog)) return;

  const DrawingParameterRecord& p = Diagram.DrawingParameter;
  const CanvasDeviceFlags device = Canvas.DeviceFlags();
  const QColor color = ColorFromTColor(TripLog.GetColor());
  Canvas.Pen.Style = Qt::SolidLine;
  Canvas.Pen.Mode = CanvasPenMode::Copy;
  Canvas.Pen.Color = color;
  Canvas.Pen.Width = 1;
  Canvas.Pen.Cap = Qt::SquareCap;
  if (device.WideStyledLines && (TripLog.Header.DisplayOptions & DOSpecialLineWidth))
    Canvas.Pen.Width = std::max<int>(1, int(Round(p.VPixelPerInch * double(TripLog.Header.SpecialLineWidth))));

  const int left = p.TimeSpaceFrame.Left, right = p.TimeSpaceFrame.Right;
  const int bottom = p.TimeSpaceFrame.Bottom;
  // The wrap edge is derived from the whole cycles shown, not read from the frame's own top.
  const int top = bottom - int(Round(p.MaxWholeCycleSeconds * p.PixelPerSecond));
  auto inFrame = [&](int x) { return left <= x && x <= right; };

  // Each inner list becomes one polyline. An invalid point is skipped and the line runs on across
  // it, while a point that cannot be mapped ends the line, and the next mapped point starts a new
  // one.
  std::vector<std::vector<TripDrawnPoint>> lines;
  bool broken = true;
  const int high = std::min(TripLog.HighDrawPoint(), TripLog.PointCount() - 1);
  for (int i = 0; i <= high; ++i) {
    if (!TripLog.IsPointValid(i)) continue;
    QPoint at;
    if (!drawingMapPoint(TripLog, Diagram, i, shift, drawingPlaybackPoint(TripLog, i), at)) {
      broken = true;
      continue;
    }
    if (broken) {
      lines.emplace_back();
      broken = false;
    } else {
      const QPoint prev = lines.back().back().At;
      // Later times lie higher on the canvas, so a y larger than the previous one means the point
      // has wrapped.
      if (at.y() > prev.y()) {
        // Past the top of the displayed cycles: on again from the bottom.
        if (inFrame(prev.x()) || inFrame(at.x())) {
          const int xw = TripLogWrapAbscissa(prev.x(), prev.y(), at.x(), at.y(), top, bottom);
          // Both edge points carry the index of the point after the crossing, so they take its
          // speed colour below. When neither end is within the frame's width the line is simply
          // split, without edge points.
          lines.back().push_back({QPoint(xw, top), i});
          lines.emplace_back();
          lines.back().push_back({QPoint(xw, bottom), i});
        } else {
          lines.emplace_back();
        }
      }
    }
    lines.back().push_back({at, i});
  }
  for (const auto& line : lines) {
    QVector<QPoint> points;
    points.reserve(qsizetype(line.size()));
    for (const TripDrawnPoint& d : line) points.push_back(d.At);
    if (points.size() > 1) Canvas.Polyline(points);
  }

  int half = 2;
  const bool coloured = Preferences().LayoutParams.flag(LayoutParamRecord::ShowTripLogSpeed) ||
                        (TripLog.Header.DisplayOptions & DOSpeedColoredPoints);
  const TTripLogColorBinArray& bins = TTandDOptions().SpeedColors;
  // An empty bin list has to be ruled out here, since the clamp below would otherwise get an upper
  // bound of -1.
  if (coloured && !bins.empty()) {
    // Highlights grow from 4 to 6 pixels square, so they stand out from the 4 pixel speed squares
    // they cover.
    if (!lines.empty() && lines.front().size() > 1) half = 3;
    double design = kDefaultDesignSpeedMps;
    const std::vector<TDiagramRoute*> diagrams{&Diagram};
    for (const auto& line : lines)
      for (const TripDrawnPoint& d : line) {
        const double speed = TripLog.GetDesignSpeedMPS(d.Index, diagrams);
        // A point without a positive design speed uses the last one found, or the default if none
        // has come yet.
        if (speed > 0) design = speed;
        const int bin =
            std::clamp(GetTripLogSpeedColorBin(SpeedUnitIndex::mps, design, TripLog.Points[size_t(d.Index)].Speed), 0,
                       int(bins.size()) - 1);
        const QColor binColor = ColorFromTColor(bins[size_t(bin)].IconColor);
        Canvas.Brush.Style = CanvasBrushStyle::Solid;
        Canvas.Brush.Color = binColor;
        Canvas.FillRect(QRect(QPoint(d.At.x() - 2, d.At.y() - 2), QPoint(d.At.x() + 1, d.At.y() + 1)));
      }
  }

  // Highlights are for the window's own picture, never printouts or pictures.
  if (device.RasterDisplay && device.WindowContext && !device.Metafile && !device.Plotter) {
    Canvas.Brush.Style = CanvasBrushStyle::Solid;
    Canvas.Brush.Color = Canvas.Pen.Color;
    for (int32_t h : TripLog.HighlightedPoints) {
      if (!TripLog.IsPointValid(h)) continue;
      QPoint at;
      if (!drawingMapPoint(TripLog, Diagram, h, shift, drawingPlaybackPoint(TripLog, h), at)) continue;
      Canvas.FillRect(QRect(QPoint(at.x() - half, at.y() - half), QPoint(at.x() + half - 1, at.y() + half - 1)));
    }
  }
  // Style and cap are set back for the next user of the canvas; pen colour and width and the brush
  // keep the values given here.
  Canvas.Pen.Style = Qt::SolidLine;
  Canvas.Pen.Cap = Qt::FlatCap;
}

void DrawEachTripLog(Canvas& Canvas, TDiagramRoute& Diagram) {
  TTripLogCollection& c = TripLogCollection();
  for (int i = 0; i < c.GetTripLogCount(); ++i) DrawTripLog(*c.GetTripLog(i), Canvas, Diagram, false);
}

// The leading :: picks the free function; without it the member would call itself.
void TTripLogLayerServices::DrawEachTripLog(Canvas& canvas, TDiagramRoute& route) { ::DrawEachTripLog(canvas, route); }

TTripLogLayerServices& TripLogLayerServices() {
  static TTripLogLayerServices services;
  return services;
}

// Returns the index of the nearest mapped point, or -1 if the log is hidden or nothing maps, in
// which case Displacement is not written. Displacement runs from Point to the log point. On a tie
// the lower index wins.
int GetClosestTripLogPoint(TTripLog& TripLog, TDiagramRoute& Diagram, QPoint Point, QPoint& Displacement) {
  if (drawingHiddenOn(TripLog, Diagram)) return -1;
  TripLog.SetSecondsFromCycleStartTime();
  const double shift = GetDiagramTimeShift(TripLog, Diagram);
  int best = -1;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < TripLog.PointCount(); ++i) {
    if (!TripLog.IsPointValid(i)) continue;
    QPoint at;
    if (!drawingMapPoint(TripLog, Diagram, i, shift, false, at)) continue;
    const int64_t dx = at.x() - Point.x(), dy = at.y() - Point.y();
    // Squared in 64 bits, as the products of large pixel distances can overflow an int.
    const int64_t d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      Displacement = at - Point;
    }
  }
  return best;
}

// The result replaces the earlier highlights, so a rectangle without points clears them. A hidden
// log returns early and keeps its own.
void SelectTripLogPointsInRect(TTripLog& TripLog, TDiagramRoute& Diagram, const QRect& Rect) {
  if (drawingHiddenOn(TripLog, Diagram)) return;
  TripLog.SetSecondsFromCycleStartTime();
  const double shift = GetDiagramTimeShift(TripLog, Diagram);
  std::vector<int32_t> inside;
  for (int i = 0; i < TripLog.PointCount(); ++i) {
    if (!TripLog.IsPointValid(i)) continue;
    QPoint at;
    if (!drawingMapPoint(TripLog, Diagram, i, shift, false, at)) continue;
    // Left and top edges inside, right and bottom outside.
    if (at.x() >= Rect.left() && at.x() < Rect.left() + Rect.width() && at.y() >= Rect.top() &&
        at.y() < Rect.top() + Rect.height())
      inside.push_back(i);
  }
  HighlightSelectedTripLogPoints(TripLog, &Diagram, std::move(inside));
}

void HighlightSelectedTripLogPoints(TTripLog& TripLog, const void* Sender, std::vector<int32_t> Points) {
  // Stored before the signals go out, so that directly connected listeners already read the new
  // points.
  TripLog.HighlightedPoints = std::move(Points);
  TripLog.InvalidateAffectedWindows(Sender, false);
  // Plots and point tables follow the notice; the sender knows already.
  emit ChangeNotifier().TripLogChanged(&TripLog, TripLogChange::Series, nullptr);
  emit ChangeNotifier().SelectionChanged(SelectionChange::TripLogPoints);
}

// Best comes in as the pixel limit and shrinks with each hit, so a log must be strictly nearer to
// take over and the earlier one wins a tie. The old selection is cleared even when nothing is
// found, and PointPos is then left alone.
bool SelectClosestTripLogPoint(TDiagramRoute& Diagram, QPoint Cursor, int Best, QPoint& PointPos, QSize DoubleClick) {
  TTripLogCollection& c = TripLogCollection();
  c.ClearSelections();
  const int plan = Doc().currentTimingPlanIndex();
  QPoint displacement;
  bool found = false;
  for (int i = 0; i < c.GetTripLogCount(); ++i) {
    TTripLog& log = *c.GetTripLog(i);
    if (!log.IsVisibleInTimingPlan(plan)) continue;
    QPoint d;
    const int index = GetClosestTripLogPoint(log, Diagram, Cursor, d);
    if (index < 0) continue;
    const int distance = int(Round(std::hypot(double(d.x()), double(d.y()))));
    if (distance < Best) {
      Best = distance;
      PointPos = Cursor + d;
      displacement = d;
      c.SelectedTripLogIndex = i;
      c.SelectedTripLogPointIndex = index;
      found = true;
    }
  }
  if (found) {
    const int dx = std::abs(displacement.x()), dy = std::abs(displacement.y());
    // Both axes must be within the limit. With a 4 by 4 DoubleClick, a displacement of (5, 3) is
    // not very close but is pretty close, as 5 is below 16.
    c.VeryCloseToSelectedTripLogPoint = dx < DoubleClick.width() && dy < DoubleClick.height();
    c.PrettyCloseToSelectedTripLogPoint = dx < 4 * DoubleClick.width() && dy < 4 * DoubleClick.height();
  }
  return found;
}
