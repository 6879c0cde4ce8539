/*
 * Turns the band sets stored in a route's nodes into polygons, edges and labels. One walk along
 * the links of a direction computes the geometry and hands each piece to a callback, so the
 * polygon list and the drawing cannot drift apart. DrawAllGreenBands prepares the clip region and
 * has the model compute each set before drawing it, because the walk only reads what the nodes
 * hold. A filled pass paints interiors and nothing else; an unfilled pass strokes the edges and
 * also adds labels to the nodes' label lists.
 */
#include "diagram/GreenBandDrawing.h"

#include <algorithm>
#include <cmath>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/LayerHelpers.h"
#include "diagram/Scales.h"
#include "diagram/TimingLabels.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "platform/Delphi.h"

namespace {

// Repetitions of one sub-band up the time axis at most (a damaged period of
// a fraction of a second would otherwise draw millions).
constexpr int kMaxRepetitions = 10000;

// Without a plan the answer is BAContinue, which does not end a walk.
BandActionIndex throughAction(const IntersectionLink& link, TSpeedCategoryIndex c, int d) {
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  return plan ? plan->BandParameter[c][d][BSThrough].Action : BAContinue;
}

// Direction constants.
struct DirectionConstants {
  int Inset, StartBias, EndBias, SlopeSign, LabelOffset, Align;
  char16_t Glyph;
};
// The signs mirror the two directions so that both fill the same gap between strips. With w = 10
// and nodes at 100 and 200, direction 0 runs from 111 to 190 and direction 1 from 190 to 111.
DirectionConstants constantsFor(int d, int w) {
  if (d == 0) return {-w, 1, 0, 1, w, kTABaselineLeft, kBandArrowRight};
  return {w, 0, 1, -1, -w, kTABaselineRight, kBandArrowLeft};
}

// One repetition of a sub-band between I and N.
struct BandPiece {
  IntersectionLink* I = nullptr;
  // Points into the node's band store, so a piece is meant for use during the visit.
  const BandSetParmRecord* Set = nullptr;
  int SubBand = 0;
  int Repetition = 0;
  bool MultipleCategories = false;
  BandPolygon Poly;
};

// Walks the band set of one category and direction as DrawGreenBandsInDirection
// draws it, calling visit for each repetition of each sub-band.
template <class Visit>
void walkBands(const TDiagramRoute& route, const IntersectionLink* stopAt, int d, bool allClipped,
               TSpeedCategoryIndex cat, Visit&& visit) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const LayoutParamRecord& lay = DiagramLayout();
  const bool timeLocation = route.DiagramStatic.TypeOfDiagram == TimeLocation;
  const int bt = allClipped ? BTClippedEverywhere : BTUserSpecified;
  const int w = dp.InterStripWidth + dp.InterStripGap;
  const DirectionConstants k = constantsFor(d, w);
  const int bottom = dp.TimeSpaceFrame.Bottom;
  const double pps = dp.PixelPerSecond;
  const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  const bool oneBand = lay.flag(LayoutParamRecord::ShowOneBandOnly);
  // Seconds from the frame's bottom up to the bottom of this direction's region: 200 pixels at 2
  // pixels per second give 100. Only the one-band case uses it.
  double floorSec = 0;
  if (dp.SplittingBandsInCycles && pps > 0) floorSec = (bottom - dp.TimeLocationRgn[d].Bottom) / pps;

  // Sum of the times to the next node over the links passed so far; it stays 0 except in
  // time-location diagrams.
  double r = 0;
  bool started = stopAt == nullptr;
  for (IntersectionLink* I = route.FirstIntersect[d]; I && I->NextIntersect[d]; I = I->NextIntersect[d]) {
    IntersectionLink* N = I->NextIntersect[d];
    const BandSetStore& bands = I->BandSetParm;  // read only: makes no sets
    const BandSetParmRecord& set = bands[bt][cat][d];
    // Between strips closer than 2w the inset could make the band run backwards: with w = 10,
    // nodes at 100 and 115 would give 111 to 105. Without it the band runs from 101 to 115.
    const int inset = std::abs(I->Position - N->Position) < 2 * w ? 0 : k.Inset;
    const int xs = I->Position + k.StartBias - inset;
    const int xe = N->Position + inset + k.EndBias;
    int e = 0;
    // Band times apply at the node positions, but the drawn band starts and ends at the inset.
    // This is the rise over that distance, applied at both ends to keep the slope: 10 pixels when
    // the inset is 10 and PixelSlope_MPH equals the speed.
    if (!timeLocation && set.BandSpeed > 0) e = roundPx(std::abs(inset) * dp.PixelSlope_MPH / set.BandSpeed);
    DiagramPrinterServices().AdvanceProgress();
    // With stopAt given, drawing begins at that node and ends before the next one whose through
    // band starts or stops. The node itself is not tested, or its own start would end the walk at
    // once.
    if (stopAt) {
      if (I == stopAt) {
        started = true;
      } else if (started) {
        const BandActionIndex a = throughAction(*I, cat, d);
        if (a == BAStart || a == BAStop) break;
      }
    }
    bool multiple = false;
    // Tells the speed label whether a category name is needed to tell bands apart: true when more
    // than one category has bands at this node in this direction.
    if (lay.flag(LayoutParamRecord::ShowBandSpeedCategory) && !allClipped) {
      int withBands = 0;
      for (int c = 0; c < kSpeedCategoryCount; ++c) withBands += !bands[bt][c][d].BandParm.empty();
      multiple = withBands > 1;
    }
    if (started) {
      for (size_t sb = 0; sb < set.BandParm.size(); ++sb) {
        const TSubBandParmRecord& band = set.BandParm[sb];
        double u = double(band.OffsetSec) - r;
        double v = timeLocation ? u : double(band.OffsetSec) + set.NextOffsetSec;
        const double period = band.CycleLen;
        const bool periodic = period > 0 && std::isfinite(period);
        int count = 1;
        // A single band is lifted by whole periods until it starts at or above the floor: u = 30,
        // period 60 and floor 100 take two steps to 150. v moves along, so the slope is kept.
        if (oneBand) {
          if (periodic && u < floorSec) {
            const double steps = std::ceil((floorSec - u) / period);
            u += steps * period;
            v += steps * period;
            if (u < floorSec) {  // rounding left it just below
              u += period;
              v += period;
            }
          }
        } else if (periodic) {
          // Counts the starts up to and including MaxSecond: u = 30, period 60 and MaxSecond 300
          // give 5, the last at 270. The limit is applied as a double, before the conversion to
          // int could overflow.
          count = u <= dp.MaxSecond
                      ? int(std::min<double>(kMaxRepetitions, std::floor((dp.MaxSecond - u) / period) + 1))
                      : 0;
        } else if (u > dp.MaxSecond) {
          count = 0;
        }
        const bool accel = (band.SubBandCharacteristics & kSubBandBeginsHere) && band.SubBandSource != BSThrough &&
                           band.SubBandSource < kBandSourceCount &&
                           lay.flag(LayoutParamRecord::ShowSideStreetBandAccelCurve);
        for (int rep = 0; rep < count; ++rep) {
          // Multiplied out from the first repetition rather than added up, so rounding errors do
          // not build up over many repetitions.
          const double ur = u + rep * (periodic ? period : 0), vr = v + rep * (periodic ? period : 0);
          BandPiece piece;
          piece.I = I;
          piece.Set = &set;
          piece.SubBand = int(sb);
          piece.Repetition = rep;
          piece.MultipleCategories = multiple;
          BandPolygon& p = piece.Poly;
          p.From = I;
          p.SubBand = int(sb);
          // Later times have smaller y, so subtracting e moves the start later and adding it moves
          // the end earlier. With bottom 600, 2 pixels per second, ur = 30 and e = 10, the lower
          // start is at 530.
          p.LowerStart = QPoint(xs, bottom - roundPx(pps * ur) - e);
          p.LowerEnd = QPoint(xe, bottom + e - roundPx(pps * vr));
          p.UpperStart = QPoint(xs, bottom - roundPx(pps * (ur + band.WidthOfBand)) - e);
          p.UpperEnd = QPoint(xe, bottom + e - roundPx(pps * (vr + band.WidthOfBand)));
          // Vehicles from a side street start from rest: both edges begin ay pixels lower, that is
          // earlier by the loss time, and join the straight edge at xm, the acceleration distance
          // further on. With xs = 111, xe = 190, ax = 20, ay = 8 and an edge from 530 to 451, the
          // lower edge goes (111, 538), (131, 510), (190, 451).
          if (accel) {
            const int src = band.SubBandSource - 1;
            const int ax = roundPx(dp.PixelPerFoot * set.AccelDistance[src]);
            const int ay = roundPx(pps * set.AccelLossTime[src]);
            const int dir = xe >= xs ? 1 : -1;
            int xm = xs + dir * ax;
            // On a short link the acceleration would reach past the next node, so the bend is held
            // at the band's end.
            if ((xm - xe) * dir > 0) xm = xe;
            const int span = xe - xs;
            auto onEdge = [&](const QPoint& a, const QPoint& b) {
              // Interpolates along the straight edge at xm; a link without width has nothing to
              // divide by and keeps the start's height.
              return span != 0 ? a.y() + MulDiv(b.y() - a.y(), xm - xs, span) : a.y();
            };
            p.Accelerated = true;
            p.Points = {QPoint(xs, p.LowerStart.y() + ay),
                        QPoint(xm, onEdge(p.LowerStart, p.LowerEnd)),
                        p.LowerEnd,
                        p.UpperEnd,
                        QPoint(xm, onEdge(p.UpperStart, p.UpperEnd)),
                        QPoint(xs, p.UpperStart.y() + ay)};
          } else {
            p.Points = {p.LowerStart, p.LowerEnd, p.UpperEnd, p.UpperStart};
          }
          visit(piece);
        }
      }
    }
    // Links before stopAt count too, since later offsets build on them. The sum is brought back
    // below one cycle: 70 + 35 in a cycle of 90 becomes 15.
    if (timeLocation && cycle > 0 && std::isfinite(cycle)) {
      r += set.NextOffsetSec;
      if (r >= cycle) r = std::fmod(r, cycle);
    }
  }
}

}  // namespace

void GetBandWidthString(const TSubBandParmRecord& subBand, QString& text) {
  const LayoutParamRecord& lay = DiagramLayout();
  // The clamp keeps the format string short whatever the preference holds. With one decimal and
  // both additions on, 12.34 gives "BW:12.3s".
  const int decimals = std::clamp<int>(lay.BandWidthDecimalPlaces, 0, 7);
  text = FormatFloat(QStringLiteral("##,##0.") + QString(decimals, QLatin1Char('#')), subBand.WidthOfBand);
  if (lay.flag(LayoutParamRecord::LabelBandWidths)) text = QStringLiteral("BW:") + text;
  if (lay.flag(LayoutParamRecord::ShowBandWidthUnits)) text += QLatin1Char('s');
}

std::vector<BandPolygon> GreenBandPolygons(const TDiagramRoute& route, const IntersectionLink* stopAt, int direction,
                                           bool allClipped, TSpeedCategoryIndex category) {
  std::vector<BandPolygon> out;
  if (direction < 0 || direction > 1 || category >= kSpeedCategoryCount) return out;
  // Copies each piece's polygon, repetitions included, in the order of drawing. The band sets have
  // to be computed beforehand, as nothing here does it.
  walkBands(route, stopAt, direction, allClipped, category, [&](const BandPiece& piece) { out.push_back(piece.Poly); });
  return out;
}

void DrawGreenBandsInDirection(Canvas& canvas, TDiagramRoute& route, IntersectionLink* stopAt, int d, bool allClipped,
                               TSpeedCategoryIndex cat, bool inForeground, bool filled) {
  if (d < 0 || d > 1 || cat >= kSpeedCategoryCount) return;
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const LayoutParamRecord& lay = DiagramLayout();
  const bool timeLocation = route.DiagramStatic.TypeOfDiagram == TimeLocation;
  const DirectionConstants k = constantsFor(d, dp.InterStripWidth + dp.InterStripGap);

  // Text height in pixels from points: size 9 at 96 per inch gives 12. Labels lower than a quarter
  // of that above the bottom are left out.
  const int h = MulDiv(route.CharacterFont[FLBandSpeed].Size, dp.VPixelPerInch, 72);
  const int floorY = (dp.SplittingBandsInCycles ? dp.TimeLocationRgn[d].Bottom : dp.TimeSpaceFrame.Bottom) - h / 4;

  canvas.Pen.Style = Qt::NoPen;
  const CanvasPen edgePen{DiagramColor(allClipped ? DAAllClippedGreenBand : DAGreenBandBegin),
                          allClipped ? 1 : std::max(1, int(std::min(dp.VLineWidth, dp.HLineWidth))),
                          allClipped ? Qt::SolidLine : Qt::DotLine, CanvasPenMode::Copy};
  canvas.Brush.Style = filled ? CanvasBrushStyle::Solid : CanvasBrushStyle::Clear;

  const QString catName =
      QString::fromLatin1(lay.flag(LayoutParamRecord::AbbreviateBandSpeedCategory) ? SpeedCategoryShortNames[cat]
                                                                                   : SpeedCategoryNames[cat]);
  // Set only once a label has really been placed, so when the first repetition lies too low a
  // later one can still carry it.
  const IntersectionLink* speedLabelAt = nullptr;
  bool clippedWidthPlaced = false;

  walkBands(route, stopAt, d, allClipped, cat, [&](const BandPiece& piece) {
    const BandPolygon& p = piece.Poly;
    const TSubBandParmRecord& band = piece.Set->BandParm[size_t(piece.SubBand)];
    if (filled) {
      const int src = band.SubBandSource != BSThrough ? 2 : 0;
      canvas.Pen.Style = Qt::NoPen;
      canvas.Brush.Style = CanvasBrushStyle::Solid;
      // The fill colours come in blocks of four per category: the direction adds 0 or 1, a source
      // other than through adds 2. Category 1, direction 1 from a side street is entry 7.
      canvas.Brush.Color = DiagramColor(DAVehGreenBandForwardFill + 4 * cat + d + src);
      canvas.Polygon(p.Points);
      return;
    }
    // Edges: lower in the begin colour, upper in the end colour.
    canvas.Pen = edgePen;
    canvas.Pen.Color = DiagramColor(allClipped ? DAAllClippedGreenBand : DAGreenBandBegin);
    // The six points run round the polygon, so the lower edge is points 0 to 2 and the upper edge,
    // from its start, points 5 to 3.
    if (p.Accelerated)
      canvas.Polyline({p.Points[0], p.Points[1], p.Points[2]});
    else
      canvas.Polyline({p.LowerStart, p.LowerEnd});
    canvas.Pen.Color = DiagramColor(allClipped ? DAAllClippedGreenBand : DAGreenBandEnd);
    if (p.Accelerated)
      canvas.Polyline({p.Points[5], p.Points[4], p.Points[3]});
    else
      canvas.Polyline({p.UpperStart, p.UpperEnd});

    // Labels at the band's start, following its slope.
    const int x = piece.I->Position + k.LabelOffset;
    const int y = (p.LowerStart.y() + p.UpperStart.y()) / 2;
    int escapement = 0;
    // The angle of the band in tenths of a degree, negated for direction 1: PixelSlope_MPH equal
    // to the speed gives 450 or -450. Level bands keep 0.
    if (!timeLocation && piece.Set->BandSpeed > 0)
      escapement = roundPx(std::atan(dp.PixelSlope_MPH / piece.Set->BandSpeed) * 1800.0 / M_PI) * k.SlopeSign;
    // The lists are crossed: direction 0 uses list 1 and direction 1 uses list 0.
    TimingsLabelList& list = piece.I->AllTimingsLabels[d == 0 ? 1 : 0];
    const bool wantSpeed =
        lay.flag(LayoutParamRecord::ShowBandSpeeds) || lay.flag(LayoutParamRecord::ShowBandSpeedCategory);
    // The speed label takes the place of the width label on its piece, which is why this branch
    // returns. Once it is placed, further repetitions go on to the width and action label below.
    if (wantSpeed && !allClipped && (piece.Set->NewBandCharacteristics & kNewBandSetHere) && piece.SubBand == 0 &&
        speedLabelAt != piece.I) {
      QString text;
      if (lay.flag(LayoutParamRecord::ShowBandSpeeds)) GetSpeedString(text, piece.Set->BandSpeed);
      if (lay.flag(LayoutParamRecord::ShowBandSpeedCategory) &&
          (piece.MultipleCategories || !lay.flag(LayoutParamRecord::ShowBandSpeedCategoryOnlyAsNeeded)))
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + catName;
      if (y <= floorY) {
        TTimingsLabels& l = AddTimingsLabel(list, x, 0, text, y);
        l.TextAlign = k.Align | kTA_UpdateCP;
        l.Escapement = escapement;
        l.FontLocation = FLBandSpeed;
        l.FontColorSource = DABandSpeedText;
        l.BandArrow = k.Glyph;
        l.InForeground = inForeground;
        speedLabelAt = piece.I;
      }
      return;
    }
    // Normal bands get this label on each repetition high enough, all-clipped ones once per call.
    if ((lay.flag(LayoutParamRecord::ShowBandWidths) || lay.flag(LayoutParamRecord::ShowBandAction)) &&
        (!allClipped || !clippedWidthPlaced)) {
      QString text;
      if (lay.flag(LayoutParamRecord::ShowBandWidths)) GetBandWidthString(band, text);
      if (lay.flag(LayoutParamRecord::ShowBandAction) && band.SubBandAction < kBandActionCount)
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) +
                QString::fromLatin1(BandActionLabels[band.SubBandAction]);
      if (y <= floorY) {
        TTimingsLabels& l = AddTimingsLabel(list, x, 0, text, y);
        l.TextAlign = k.Align | kTA_UpdateCP;
        l.Escapement = escapement;
        l.FontLocation = FLSplit;
        l.FontColorSource = DABandSpeedText;
        if (lay.flag(LayoutParamRecord::ShowBandWidthArrow)) l.BandArrow = k.Glyph;
        l.InForeground = inForeground;
        if (allClipped) clippedWidthPlaced = true;
      }
    }
  });
  // Leaves a solid pen and a clear brush for whatever is drawn next, as the callback changes both.
  canvas.Pen.Style = Qt::SolidLine;
  canvas.Brush.Style = CanvasBrushStyle::Clear;
}

std::vector<TSpeedCategoryIndex> BandLayerOrder(const TDiagramRoute& route, int d) {
  std::vector<TSpeedCategoryIndex> order;
  bool seen[kSpeedCategoryCount] = {};
  for (int layer = 0; layer < 5; ++layer) {
    const int c = route.DrawLayerOrder[d & 1][layer];
    // Reading ends at the first unknown or repeated category, which leaves the list short and
    // brings in the identity order: 2, 0, 0 ends after two entries and becomes 0, 1, 2, 3, 4.
    if (c >= kSpeedCategoryCount || seen[c]) break;
    seen[c] = true;
    order.push_back(TSpeedCategoryIndex(c));
  }
  if (order.size() != size_t(kSpeedCategoryCount)) {
    order.clear();
    for (int c = 0; c < kSpeedCategoryCount; ++c) order.push_back(TSpeedCategoryIndex(c));
  }
  return order;
}

void DrawAllGreenBands(Canvas& canvas, TDiagramRoute& route, bool allClipped, bool filled) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const ArterialRecord& art = route.ArterialParameters;
  const DiagramTypeIndex type = route.DiagramStatic.TypeOfDiagram;
  for (int d = 0; d < 2; ++d) {
    if (art.ArterialWide.isOneWay() && art.ArterialWide.OneWayForbiddenDirection == d) continue;
    if (allClipped && !art.FlowVisibility[d].ShowAllClippedBand) continue;
    // Matters only for time-location diagrams, which show this one category and skip the others.
    const TSpeedCategoryIndex diagramSpeed =
        art.FlowVisibility[d].FlowSpeedCategory == 1 ? scPostedSpeedLimit : scDesignSpeed;
    if (dp.SplittingBandsInCycles)
      SetClipRect(canvas, ToQRect(dp.TimeLocationRgn[d]));
    else if (type == PlatoonProgression)
      SetClipRect(canvas, ToQRect(dp.PlatoonProgressionRgn[d]));
    for (TSpeedCategoryIndex c : BandLayerOrder(route, d)) {
      if (type == TimeLocation && c != diagramSpeed) continue;
      double startTrim = 0, endTrim = 0;
      // Has to precede the drawing call, which reads the set from the nodes.
      GetGreenBandSet(&route, d, allClipped ? BTClippedEverywhere : BTUserSpecified, c, startTrim, endTrim);
      DrawGreenBandsInDirection(canvas, route, nullptr, d, allClipped, c, true, filled);
    }
  }
  // Undoes the clip of the last direction; it also runs when both directions were skipped.
  SetClipRect(canvas, ToQRect(dp.TimeSpaceFrame));
}
