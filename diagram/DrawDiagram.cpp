/*
 * Draws one arterial diagram on a canvas, from background to foreground. A draw first derives its
 * pixel measures from the canvas density, the preferences, the current timing plan and the route,
 * and keeps them in the route's DrawingParameter and in one shared DrawingState. It then calls the
 * layers, most of which forward to free functions of the same name. The layers therefore need the
 * frame setup to have run for the same canvas. Damaged scales or cycle lengths become factors of
 * 0, and the layers that depend on time are then left out.
 */
#include "diagram/DrawDiagram.h"
#include "diagram/LayerHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Canvas.h"
#include "diagram/DrawableAnnotation.h"
#include "diagram/GreenBandDrawing.h"
#include "diagram/MovementArrow.h"
#include "diagram/NamesAndTimeGrid.h"
#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/Scales.h"
#include "diagram/SignalStrips.h"
#include "diagram/TimingLabels.h"
#include "documents/AgencyLogo.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/Delphi.h"

bool BufferedDrawingAllowed = true;

const DiagramAttrIndex DensityColorAttr[6] = {DABackground, DASatFlow_20, DASatFlow_40,
                                              DASatFlow_60, DASatFlow_80, DASatFlow_100};

namespace {

// A damaged factor gives 0 and not infinity or NaN, so it can be tested for and does not spread
// through later products.
double inverse(double v) { return (v != 0 && std::isfinite(v)) ? 1.0 / v : 0.0; }

QColor colorOf(int attr) { return ColorFromTColor(Preferences().DiagramColors[attr]); }

const LayoutParamRecord& layout() { return Preferences().LayoutParams; }

// Nearest multiple of 100, halves away from zero.
double roundToHundred(double v) {
  // For v = 250, q is 2.5 and the result 300; -250 gives -300, where a plain floor(q + 0.5) would
  // lead to -200.
  const double q = v / 100.0;
  return (q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5)) * 100.0;
}

TRect makeRect(int l, int t, int r, int b) {
  TRect x;
  x.Left = l;
  x.Top = t;
  x.Right = r;
  x.Bottom = b;
  return x;
}

// QRect's corner points are inclusive while r and b are exclusive, hence the minus one: l = 0 and
// r = 100 give a width of 100.
QRect qrectLTRB(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

void clearLabels(IntersectionLink& n) {
  n.AllTimingsLabels[0].clear();
  n.AllTimingsLabels[1].clear();
}

}  // namespace

// One state, created on first use and shared by all drawing, which is why only one draw may run at
// a time.
DrawingState& DrawState() {
  static DrawingState state;
  return state;
}

void IDiagramLayerServices::DrawEachTripLog(Canvas&, TDiagramRoute&) {}
void IDiagramLayerServices::RefreshGPSCartesianCoordinates(const TDiagramRoute&, IntersectionLink&) {}

namespace {

// Initialised at compile time, so start-up code in other files can install services before this
// file's own initialisers have run.
constinit TServiceSlot<IDiagramLayerServices> g_layerServices;

// The variable exists only for its initialiser, which registers the slot and its two method names
// at program start.
[[maybe_unused]] const bool kDiagramLayerServicesListed =
    g_layerServices.Register("IDiagramLayerServices", {"DrawEachTripLog", "RefreshGPSCartesianCoordinates"});

}  // namespace

IDiagramLayerServices& DiagramLayerServices() { return g_layerServices.Get(); }
void SetDiagramLayerServices(IDiagramLayerServices* services) { g_layerServices.Set(services); }
bool DiagramLayerServicesInstalled() { return g_layerServices.Installed(); }

// The leading :: matters in these forwarders: without it the name would resolve to the method
// itself and not to the free function.
void TDiagramLayers::WriteIntersectionNames(Canvas& canvas, TDiagramRoute& route) {
  ::WriteIntersectionNames(canvas, route);
}
void TDiagramLayers::WriteDiagramTitle(Canvas& canvas, TDiagramRoute& route) { ::WriteDiagramTitle(canvas, route); }
void TDiagramLayers::DrawT0Lines(Canvas& canvas, TDiagramRoute& route) { ::DrawT0Lines(canvas, route); }
void TDiagramLayers::DrawTimeMarkers(Canvas& canvas, TDiagramRoute& route) { ::DrawTimeMarkers(canvas, route); }
void TDiagramLayers::DrawPlatoonDensity(Canvas& canvas, TDiagramRoute& route) {
  ::DrawPlatoonDensity(canvas, route, true, nullptr, 0);
}
void TDiagramLayers::DrawAllGreenBands(Canvas& canvas, TDiagramRoute& route, bool allClipped, bool filled) {
  ::DrawAllGreenBands(canvas, route, allClipped, filled);
}
void TDiagramLayers::DrawIntersection(Canvas& canvas, TDiagramRoute& route, IntersectionLink& link) {
  ::DrawIntersection(canvas, route, link);
}
int TDiagramLayers::TimingsLabelWidth(const ITimingsLabel& label) { return ::TimingsLabelWidth(label); }
void TDiagramLayers::DrawAllTimingsLabels(Canvas& canvas, TDiagramRoute& route, IntersectionLink& link, int side) {
  SetLabelMeasureCanvas(&canvas);
  ::DrawAllTimingsLabels(canvas, route, link.AllTimingsLabels[side & 1]);
}
void TDiagramLayers::DrawEachTripLog(Canvas& canvas, TDiagramRoute& route) {
  DiagramLayerServices().DrawEachTripLog(canvas, route);
}
void TDiagramLayers::DrawAnnotation(Canvas& canvas, TDiagramRoute&, IDiagramAnnotation& annotation) {
  // An annotation that does not implement the drawing interface is passed over silently.
  if (auto* drawn = dynamic_cast<IDrawableAnnotation*>(&annotation))
    drawn->Draw(canvas, DocumentContext::instance().currentTimingPlanIndex());
}

// Fills out only on success; on false it keeps what the caller put there. The callers use anchors
// 0 to 5: even ones belong to the header and odd ones to the footer, in pairs for left, centre and
// right.
bool ApplicableVisibleLogo(int anchor, HeaderFooterLogo& out) {
  const TAgencyLogo& logo = DocumentAgencyLogoSet().GetApplicableAgencyLogo(anchor);
  if (!logo.HasVisibleLogo()) return false;
  out.WidthInches = logo.LogoParameters.WidthInches;
  out.HeightInches = logo.LogoParameters.HeightInches;
  out.Picture = logo.Logo->Image;
  return true;
}

void ResetDrawingState() {
  DrawState() = DrawingState{};
  BufferedDrawingAllowed = true;
}

void CreateSplitArrows() {
  // With the cached key dropped, the next frame setup compares against an empty key and builds the
  // arrows anew.
  DrawState().ArrowKey = SplitArrowKey{};
  DrawState().SplitArrowBoxSize = -1;
}

void DestroySplitArrows() {
  DrawState().ArrowKey = SplitArrowKey{};
  DrawState().VolumeUnitText.clear();
}

// PixelPerPercent is 0 whenever the cycle length is unusable, so these two factors cover a damaged
// cycle as well as a damaged scale.
bool TimeAxisUsable(const TDiagramRoute& route) {
  const DrawingParameterRecord& p = route.DrawingParameter;
  return p.PixelPerSecond > 0 && std::isfinite(p.PixelPerSecond) && p.PixelPerPercent > 0 &&
         std::isfinite(p.PixelPerPercent);
}

// Keeps the shared LabelClipRect equal to the canvas clip, so clip changes during a draw should go
// through here and not straight to the canvas.
void SetClipRect(Canvas& canvas, const QRect& rect) {
  canvas.SetClipRect(rect);
  DrawState().LabelClipRect = rect;
}

void SetCharFontParameters(Canvas& canvas, const TDiagramRoute& route, FontLocationIndex location, bool inForeground) {
  const int loc = std::clamp<int>(location, 0, kFontLocationCount - 1);
  const int ppi =
      route.DrawingParameter.VPixelPerInch > 0 ? route.DrawingParameter.VPixelPerInch : canvas.LogicalDpiY();
  // Relies on the text colours following DATitleText in the order of FontLocationIndex; a new font
  // location needs its colour at the same offset.
  const int attr = inForeground ? DATitleText + loc : DABackground;
  // Replacing the whole font would lose the text angle a caller has set, so the angle is carried
  // over.
  const int escapement = canvas.Font.Escapement;
  canvas.Font = FontFromRecord(route.CharacterFont[loc], ppi, colorOf(attr));
  canvas.Font.Escapement = escapement;
}

void GetHeaderFooterMargins(double& topMargin, double& bottomMargin) {
  topMargin = bottomMargin = 0;
  for (int anchor = 0; anchor < 6; ++anchor) {
    HeaderFooterLogo logo;
    if (!ApplicableVisibleLogo(anchor, logo)) continue;
    // The margin is that of the tallest logo and not the sum: header logos of 0.5 and 0.8 inches
    // give 0.8. A height that is not finite is ignored.
    double& m = (anchor % 2 == 0) ? topMargin : bottomMargin;
    if (logo.HeightInches > m && std::isfinite(logo.HeightInches)) m = logo.HeightInches;
  }
}

void DrawHeadersAndFooters(Canvas& canvas, TDiagramRoute& route) {
  const DrawingParameterRecord& p = route.DrawingParameter;
  const TRect& page = p.PageFrame;
  for (int anchor = 0; anchor < 6; ++anchor) {
    HeaderFooterLogo logo;
    if (!ApplicableVisibleLogo(anchor, logo) || logo.Picture.isNull()) continue;
    const int w = roundPx(p.HPixelPerInch * logo.WidthInches);
    const int h = roundPx(p.VPixelPerInch * logo.HeightInches);
    // Anchors 0 and 1 stay at the left edge, 2 and 3 are centred, 4 and 5 end at the right edge.
    // On a page 816 pixels wide, a logo of 200 pixels gets x = 0, 308 or 616.
    int x = page.Left;
    if (anchor == 2 || anchor == 3)
      x = (page.Left + page.Right - w) / 2;
    else if (anchor >= 4)
      x = page.Right - w;
    const int y = (anchor % 2 == 0) ? page.Top : page.Bottom - h;
    canvas.StretchDraw(QRect(x, y, w, h), logo.Picture);
  }
}

void DrawTripLogs(Canvas& canvas, TDiagramRoute& route, TDiagramLayers& layers) {
  const DrawingParameterRecord& p = route.DrawingParameter;
  const QColor saved = canvas.Pen.Color;
  // Trip logs use half of the thinner line width, but at least one pixel: 9 gives 4, and 3 gives
  // 1.
  const int m = std::min<int>(p.VLineWidth, p.HLineWidth);
  canvas.Pen.Style = Qt::SolidLine;
  canvas.Pen.Width = m < 4 ? 1 : m / 2;
  layers.DrawEachTripLog(canvas, route);
  canvas.Pen.Color = saved;
}

void DrawAnnotations(Canvas& canvas, TDiagramRoute& route, TDiagramLayers& layers) {
  canvas.TransparentBackground = true;
  canvas.Brush.Style = CanvasBrushStyle::Clear;
  const DrawingParameterRecord& p = route.DrawingParameter;
  // Annotation coordinates are at the canvas's own density; the drawing's
  // density may carry the window zoom.
  const int dx = std::max(1, canvas.LogicalDpiX()), dy = std::max(1, canvas.LogicalDpiY());
  // At 96 pixels per inch and a window zoom of 150 percent the drawing's density is 144, so the
  // mapping scale is 1.5; without zoom it is 1.
  canvas.SetMappingScale(double(p.HPixelPerInch) / dx, double(p.VPixelPerInch) / dy);
  for (auto& a : route.AnnotationList)
    if (a) layers.DrawAnnotation(canvas, route, *a);
  // The scale would otherwise also apply to whatever is drawn next.
  canvas.ResetMapping();
}

// Treats the space between two neighbouring links as shared by list 1 of the first and list 0 of
// the next. If both lists do not fit side by side, they are merged, so that one call places all
// their labels. It needs the positions of the current frame setup, and it empties the lists after
// drawing, so labels last for one draw only.
void DrawTimingLabelLists(Canvas& canvas, TDiagramRoute& route, TDiagramLayers& layers) {
  const DrawingParameterRecord& p = route.DrawingParameter;
  auto widest = [&](const std::vector<std::unique_ptr<ITimingsLabel>>& list) {
    int w = 0;
    for (const auto& l : list)
      if (l) w = std::max(w, layers.TimingsLabelWidth(*l));
    return w;
  };
  for (IntersectionLink* n = route.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    if (IntersectionLink* next = n->NextIntersect[0]) {
      const int h = widest(n->AllTimingsLabels[1]);
      const int l = widest(next->AllTimingsLabels[0]);
      const int64_t distance = std::llabs(int64_t(next->Position) - n->Position);
      // With label widths of 40 and 30, a strip gap of 1 and a strip width of 2, the limit is 40 +
      // 30 + 6 + 1 = 77: neighbours 76 pixels apart are merged, those 77 apart are not. The sums
      // are in 64 bits so that far-off positions cannot overflow.
      if (distance < int64_t(h) + l + 2 * (int64_t(p.InterStripGap) + p.InterStripWidth) + 1) {
        auto& into = n->AllTimingsLabels[1];
        auto& from = next->AllTimingsLabels[0];
        for (auto& label : from) into.push_back(std::move(label));
        // The moved entries are now null; clearing the list leaves nothing to draw on that side
        // when the loop reaches the next link.
        from.clear();
      }
    }
    layers.DrawAllTimingsLabels(canvas, route, *n, 0);
    layers.DrawAllTimingsLabels(canvas, route, *n, 1);
    clearLabels(*n);
  }
}

// ---------------------------------------------------------------------------

void InitDrawFrameParameters(Canvas& canvas, TDiagramRoute& route) {
  // The order of the steps follows from their needs: densities before fonts and line widths, scale
  // factors before the visible time, frames before direction regions and intersection positions.
  // The parameters live on in the route, so a step moved too early would silently work with the
  // values of the previous draw.
  DrawingState& st = DrawState();
  DrawingParameterRecord& p = route.DrawingParameter;
  const PreferenceRecords& prefs = Preferences();
  const LayoutParamRecord& lay = prefs.LayoutParams;
  const DiagramColorArray& colors = prefs.DiagramColors;
  DocumentContext& doc = DocumentContext::instance();
  const double cycle = doc.currentTimingPlan().CycleLength;
  const bool cycleOk = cycle > 0 && std::isfinite(cycle);
  const DiagramTypeIndex type = route.DiagramStatic.TypeOfDiagram;
  const bool timeLocation = type == TimeLocation;
  const bool forWindow = (route.DgmState & kDgmStateScreenDrawing) != 0;

  // Device flags.
  st.GreenDiffersFromBackground = colors[DAGreenTime] != colors[DABackground];
  const CanvasDeviceFlags dev = canvas.DeviceFlags();
  st.IsMetafileCanvas = dev.Metafile;
  st.IsScreenCanvas = dev.RasterDisplay && !dev.Metafile;
  st.IsWindowCanvas = dev.RasterDisplay && dev.WindowContext;
  st.IsPlotterCanvas = dev.Plotter;
  st.DirectFlowDrawing =
      st.IsMetafileCanvas || !dev.BitBlt || !BufferedDrawingAllowed || (st.IsWindowCanvas && route.CanCanvasCopyRect());

  // Dispersion time factor of the flow model.
  st.DispersionTimeFactor = cycleOk ? 0.8 * 3600.0 / 5280.0 * 60.0 / cycle : 0.0;

  // Pixel densities, with the window's zoom when drawn for the window.
  p.HPixelPerInch = std::max(1, canvas.LogicalDpiX());
  p.VPixelPerInch = std::max(1, canvas.LogicalDpiY());
  // The zoom enlarges the densities themselves, so all sizes derived from them below follow: 96
  // pixels per inch at 150 percent become 144. Metafiles and output that is not for the window
  // keep the plain density.
  if (forWindow && !st.IsMetafileCanvas && route.DiagramForm()) {
    const int zoom = route.DiagramForm()->ScalingFactor();
    if (zoom > 0) {
      p.HPixelPerInch = std::max(1, MulDiv(p.HPixelPerInch, zoom, 100));
      p.VPixelPerInch = std::max(1, MulDiv(p.VPixelPerInch, zoom, 100));
    }
  }
  const int hppi = p.HPixelPerInch, vppi = p.VPixelPerInch;

  // Flow patterns and volume labels by pixel density and preference.
  p.MinFlowPatternWidth = hppi < 200 ? 6 : 12;
  st.HighDensityFlowPatterns = hppi >= 200;
  st.VolumeUnitText = lay.flag(LayoutParamRecord::ShowVolumesUnits) ? QStringLiteral(" vph") : QString();

  // Box of the label arrows.
  SetCharFontParameters(canvas, route, FLSplit, true);
  // Has to follow the font call above, because the arrow box is as wide as an "m" in the split
  // label font at this density.
  st.SplitArrowBoxSize = canvas.TextWidth(QStringLiteral("m"));

  // Arrow cache.
  if (lay.ShowSplitArrows()) {
    SplitArrowKey key;
    key.BoxSize = st.SplitArrowBoxSize;
    key.Screen = st.IsScreenCanvas;
    key.LeftHandDrive = doc.LeftHandDrive;
    key.Color = colors[DASplitText];
    // Building is skipped while box size, device kind, driving side and text colour stay the same,
    // which is the usual case when a window is redrawn.
    if (!(key == st.ArrowKey)) {
      st.ArrowKey = key;
      st.ArrowPenWidth = std::max(1, hppi / 100);
      ++st.ArrowRebuildCount;
      SplitArrowSettings s;
      s.BoxSize = key.BoxSize;
      s.PenWidth = st.ArrowPenWidth;
      s.Color = colorOf(DASplitText);
      s.Background = colorOf(DABackground);
      s.Screen = key.Screen;
      s.LeftHandDrive = key.LeftHandDrive;
      BuildSplitArrows(s);
    }
  }

  // The brush of dual left-turn strips by pixel density.
  st.DualLeftBrush = hppi <= 200 ? 0 : (hppi <= 300 ? 1 : 2);

  // Line widths.
  if (dev.WideStyledLines) {
    // A vertical line takes its thickness from the horizontal density, since that is the direction
    // it extends in. At 600 pixels per inch 0.015 inch gives 9 pixels; at 96 it rounds to 1.
    p.VLineWidth = uint16_t(std::max<int64_t>(1, Round(0.015 * hppi)));
    p.HLineWidth = uint16_t(std::max<int64_t>(1, Round(0.015 * vppi)));
  } else {
    p.VLineWidth = p.HLineWidth = 1;
  }

  // Strips.
  p.InterStripWidth = std::max<int32_t>(1, int32_t(Round(0.015 * hppi)) + 1);
  if (timeLocation) p.InterStripWidth = MulDiv(p.InterStripWidth, 3, 2);
  // The gap is at least half a strip, rounded up. Outside time-location diagrams, 96 pixels per
  // inch give a strip of 2, a gap of 1 and an NPixelPreserve of 5; 600 give 10, 5 and 17.
  p.InterStripGap = std::max<int32_t>(int32_t(Round(0.0075 * hppi)), (p.InterStripWidth + 1) / 2);
  p.NPixelPreserve = uint16_t(p.InterStripGap + p.InterStripWidth + 2);

  // Scale factors. A damaged scale or cycle of 0 leaves the factors that
  // would divide by it at 0, and the time axis is then not drawn.
  const TDiagramTimingPlanRecord& plan = route.CurrentPlanRecord();
  const double hscale = route.DiagramStatic.HScale;
  const double vscale = plan.VScale;
  const double feetPerVehicle = route.ArterialParameters.ArterialWide.FeetPerVehicle;
  // HScale is in feet per inch and VScale in seconds per inch. At 100 pixels per inch, 500 feet
  // give 5 feet per pixel, and 50 seconds give 2 pixels per second; with a cycle of 100 seconds
  // that is also 2 pixels per percent.
  p.FeetPerPixel = std::isfinite(hscale) ? hscale / hppi : 0.0;
  p.PixelPerFoot = inverse(p.FeetPerPixel);
  p.PixelPerSecond = (vscale > 0 && std::isfinite(vscale)) ? vppi / vscale : 0.0;
  p.SecondsPerPixel = inverse(p.PixelPerSecond);
  p.PixelPerPercent = cycleOk ? p.PixelPerSecond * cycle * 0.01 : 0.0;
  p.PercentPerPixel = inverse(p.PixelPerPercent);
  p.PixelPerStep = cycleOk ? p.PixelPerSecond * cycle / 60.0 : 0.0;
  p.FeetLanesPerFlowCycle = cycleOk ? feetPerVehicle * cycle / 216000.0 : 0.0;
  p.MilesPerVehicle = feetPerVehicle / 5280.0;

  // Margins in inches.
  double left = 0, top = 0;
  // A window drawing has no margins: its graph starts at 0 and is only moved down for the header
  // further below.
  if (!forWindow) {
    if (route.DiagramStatic.CenterDiagramOnPage) {
      GetCenteringMargins(route, left, top);
    } else {
      left = route.DiagramStatic.LeftMargin;
      top = plan.TopMargin;
    }
  }

  // Graph frame.
  const double width = route.DiagramStatic.Width, height = plan.Height;
  p.GraphFrame = makeRect(roundPx(hppi * left), roundPx(vppi * top), roundPx((left + width) * hppi),
                          roundPx((top + height) * vppi));

  // Page.
  if (forWindow) {
    // The copy is taken before the graph moves down, so the page keeps its top. With a graph of
    // 768 pixels, a header of 48 and a footer of 24, the graph runs from 48 to 816 and the page
    // from 0 to 840.
    p.PageFrame = p.GraphFrame;
    double header = 0, footer = 0;
    GetHeaderFooterMargins(header, footer);
    const int down = roundPx(header * vppi);
    p.GraphFrame.Top += down;
    p.GraphFrame.Bottom += down;
    p.PageFrame.Bottom = p.GraphFrame.Bottom + roundPx(footer * vppi);
  } else {
    // The printer's header font (Arial, 9 points, black).
    canvas.Font = CanvasFont{};
    canvas.Font.Name = QStringLiteral("Arial");
    canvas.Font.Size = 9;
    canvas.Font.PixelsPerInch = vppi;
    // The page in the canvas's pixels: a printer canvas knows its page; any
    // other canvas takes the printer page's size in inches.
    QSize page;
    const QSize device = canvas.DeviceSize();
    if (!dev.RasterDisplay && !dev.Metafile && !device.isEmpty()) {
      page = device;
    } else {
      double pw = 0, ph = 0;
      PrinterPageInches(pw, ph);
      page = QSize(roundPx(pw * hppi), roundPx(ph * vppi));
    }
    p.PageFrame = makeRect(0, 0, page.width(), page.height());
    // Lowers the page's top by one line of the font set above, so header logos, which start at
    // that top, leave the line free.
    if (lay.ShowFileName && lay.Orientation == 0) p.PageFrame.Top = canvas.TextHeight(QStringLiteral("Wg"));
  }

  // Time-space frame.
  const int inset = 3 * p.InterStripWidth / 2;
  p.TimeSpaceFrame.Left = p.GraphFrame.Left + inset;
  p.TimeSpaceFrame.Right = p.GraphFrame.Right - inset;
  // The title's room comes off the top and that of the text rows off the bottom, both by font
  // size, so larger fonts shorten the visible time.
  p.TimeSpaceFrame.Top = p.GraphFrame.Top + roundPx(VerticalTextSpace(route.CharacterFont[FLDiagram]) * vppi);
  const int rows = TextRowsBelowDiagram(lay);
  p.TimeSpaceFrame.Bottom =
      roundPx(p.GraphFrame.Bottom - rows * VerticalTextSpace(route.CharacterFont[FLIntersection]) * vppi);

  // Seconds and percent shown.
  const double h = double(p.TimeSpaceFrame.Bottom) - p.TimeSpaceFrame.Top + 1;
  // The extra half pixel in both limits makes up for the rounding of the frame to whole pixels.
  p.MaxOffset = p.PixelPerPercent > 0 ? h / p.PixelPerPercent + 0.5 * p.PercentPerPixel : 0.0;
  p.MaxSecond = p.PixelPerSecond > 0 ? h / p.PixelPerSecond + 0.5 * p.SecondsPerPixel : 0.0;
  // Read before it is overwritten, so that the route is notified only when the shown cycles really
  // changed. With MaxSecond = 250 and a cycle of 100 seconds the new value is 200; a frame shorter
  // than one cycle still counts as one.
  const double oldWhole = p.MaxWholeCycleSeconds;
  p.MaxWholeCycleSeconds = cycleOk ? std::max(1.0, std::trunc(p.MaxSecond / cycle)) * cycle : 0.0;
  if (std::fabs(p.MaxWholeCycleSeconds - oldWhole) > 0.2) route.NotifyCycleCountChanged();

  // Band slope per mph.
  p.PixelSlope_MPH = p.PixelPerSecond * p.FeetPerPixel * 3600.0 / 5280.0;

  // Bands split into cycles by direction.
  p.SplittingBandsInCycles = timeLocation || (type == TimeSpace && lay.flag(LayoutParamRecord::ShowBandOnSplitCycles));
  if (p.SplittingBandsInCycles) {
    p.TimeLocationRgn[0] = p.TimeLocationRgn[1] = p.TimeSpaceFrame;
    // Below about two cycles both directions share the whole frame. Otherwise it is divided at a
    // whole cycle counted from the bottom: 400 percent give each direction 200, while 300 give
    // direction 0 the lower 200 and direction 1 the remaining 100.
    if (p.MaxOffset >= 199 && (type == TimeSpace || !route.DiagramStatic.BothRingsAllCycles)) {
      const int k = roundPx(p.PixelPerPercent * roundToHundred(p.MaxOffset * 0.5));
      const TRect& f = p.TimeSpaceFrame;
      p.TimeLocationRgn[0] = makeRect(f.Left, f.Bottom - k, f.Right, f.Bottom);
      p.TimeLocationRgn[1] = makeRect(f.Left, f.Top, f.Right, f.Bottom - k);
    }
  }

  // Even spacing of a time-location diagram.
  if (timeLocation) {
    // The font has to be selected before the names are measured.
    SetCharFontParameters(canvas, route, FLIntersection, true);
    int w = 0, count = 0;
    for (IntersectionLink* n = route.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      w = std::max(w, canvas.TextWidth(n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get()));
      ++count;
    }
    const int c = count + 1;
    const int lines = std::max<int>(1, lay.IntnNamesLines);
    // The widest name plus a quarter is divided among the name lines: 80 pixels on 2 lines give
    // 50. Eight strip widths are the lower bound, and the graph width divided by count + 1 caps
    // the result.
    const int64_t s = std::min<int64_t>(std::max<int64_t>(8 * int64_t(p.InterStripWidth), (int64_t(w) * 5 / 4) / lines),
                                        roundPx(hppi * width / c));
    // This room overrides the cap above if it is larger. The spacing is stored in feet, so the
    // position loop converts it to pixels just like a real distance.
    const double room = 1.5 * HorizontalTextSpace(route, route.CharacterFont) * hppi;
    p.InterSignalSpacing = float(p.FeetPerPixel * std::max(double(s), room));
  }

  // Where the flows of a platoon-progression diagram go.
  if (type == PlatoonProgression) {
    const TRect& f = p.TimeSpaceFrame;
    const int c1 = roundPx(100 * p.PixelPerPercent), c2 = roundPx(200 * p.PixelPerPercent),
              c4 = roundPx(400 * p.PixelPerPercent);
    // Direction 0 takes the lowest cycles and direction 1 those above them. At 2 pixels per
    // percent, alternating cycles are 200 pixels high per direction and doubled ones 400. NoCycles
    // leaves an empty rectangle; other settings, or showing one band only, keep the whole frame.
    for (int d = 0; d < 2; ++d) {
      TRect& r = p.PlatoonProgressionRgn[d];
      r = f;
      if (lay.flag(LayoutParamRecord::ShowOneBandOnly)) continue;
      switch (route.ArterialParameters.FlowVisibility[d].ShowFlow) {
        case AlternatingCycles:
          r = d == 0 ? makeRect(f.Left, f.Bottom - c1, f.Right, f.Bottom)
                     : makeRect(f.Left, f.Bottom - c2, f.Right, f.Bottom - c1);
          break;
        case DoubledAlternatingCycles:
          r = d == 0 ? makeRect(f.Left, f.Bottom - c2, f.Right, f.Bottom)
                     : makeRect(f.Left, f.Bottom - c4, f.Right, f.Bottom - c2);
          break;
        case NoCycles:
          r = TRect{};
          break;
        default:
          break;
      }
    }
  }

  // Intersection positions.
  double running = 0;
  IntersectionLink* first = route.FirstIntersect[0];
  // Even spacing replaces the real distances, but a negative first distance still shifts the whole
  // row to the left by that many feet.
  if (timeLocation && first) {
    const double d0 = first->IntersectionParameters->Static.IntersectionWide.Distance;
    if (d0 < 0 && std::isfinite(d0)) running = d0;
  }
  p.WidestVisibleGapBetweenInts = 0;
  int widestGap = -1;
  const bool hasWindow = route.DiagramForm() != nullptr;
  for (IntersectionLink* n = first; n; n = n->NextIntersect[0]) {
    const double d = timeLocation ? double(p.InterSignalSpacing)
                                  : double(n->IntersectionParameters->Static.IntersectionWide.Distance);
    // Distances count from the previous intersection. One that is not finite is skipped, as it
    // would spoil all positions after it.
    if (std::isfinite(d)) running += d;
    // Rounding the running sum, and not each distance, keeps rounding errors from adding up along
    // the route.
    n->Position = roundPx(p.PixelPerFoot * running) + p.GraphFrame.Left;
    IntersectionLink* prev = n->NextIntersect[1];
    // Looks for the widest gap with both ends inside the frame and centres a panel of
    // kGPSOffsetPanelWidth in it: ends at 100 and 500 put its middle at 300. Until such a gap is
    // found, a place two panel widths to the right of the previous link serves instead.
    if (prev && prev->Position > p.TimeSpaceFrame.Left && hasWindow) {
      const int gap = n->Position - prev->Position;
      if (n->Position < p.TimeSpaceFrame.Right && gap > widestGap) {
        widestGap = gap;
        p.WidestVisibleGapBetweenInts = (prev->Position + n->Position - kGPSOffsetPanelWidth) / 2;
      } else if (widestGap < 0) {
        p.WidestVisibleGapBetweenInts = prev->Position + 2 * kGPSOffsetPanelWidth;
      }
    }
    DiagramLayerServices().RefreshGPSCartesianCoordinates(route, *n);
    // Labels left from an earlier draw would otherwise appear again together with the new ones.
    clearLabels(*n);
  }

  route.UpdateDrawLayerOrder();
}

void DrawDiagram(TDiagramRoute& route, Canvas& canvas) {
  TDiagramLayers every;
  DrawDiagram(route, canvas, every);
}

void DrawDiagram(TDiagramRoute& route, Canvas& canvas, TDiagramLayers& layers) {
  DrawingState& st = DrawState();
  canvas.BackgroundColor = colorOf(DABackground);
  canvas.TransparentBackground = true;
  // A draw started from within another one would overwrite the shared measures still in use, so it
  // returns before touching them.
  if (!canvas.HasDevice() || st.Drawing) return;
  st.Route = &route;
  if (!route.FirstIntersect[0]) return;
  st.Drawing = true;
  // Clears the flag on every way out, exceptions included; if it stayed set, later calls would
  // draw nothing.
  struct Done {
    DrawingState& s;
    ~Done() { s.Drawing = false; }
  } done{st};

  const LayoutParamRecord& lay = layout();
  const DiagramTypeIndex type = route.DiagramStatic.TypeOfDiagram;

  // Frame, headers, names and title.
  InitDrawFrameParameters(canvas, route);
  const DrawingParameterRecord& p = route.DrawingParameter;
  DrawHeadersAndFooters(canvas, route);
  layers.WriteIntersectionNames(canvas, route);
  layers.WriteDiagramTitle(canvas, route);

  // Without a usable time axis (a damaged vertical scale or cycle of 0)
  // nothing can be placed in time.
  if (TimeAxisUsable(route)) {
    // Flows or filled bands under everything else.
    SetClipRect(canvas,
                qrectLTRB(p.GraphFrame.Left, p.TimeSpaceFrame.Top, p.GraphFrame.Right, p.TimeSpaceFrame.Bottom));
    // Flows and fills cover whole areas, so they come before the strips, lines and labels that
    // must stay visible on top of them.
    if (type == PlatoonProgression) {
      layers.DrawPlatoonDensity(canvas, route);
    } else if (lay.flag(LayoutParamRecord::FillGreenBand)) {
      layers.DrawAllGreenBands(canvas, route, false, true);
    }

    // Strips.
    SetCharFontParameters(canvas, route, FLSplit, true);
    for (IntersectionLink* n = route.FirstIntersect[0]; n; n = n->NextIntersect[0])
      layers.DrawIntersection(canvas, route, *n);

    if (!st.IsPlotterCanvas) canvas.BackgroundColor = colorOf(DABackground);

    // Time grid.
    SetClipRect(canvas, ToQRect(p.GraphFrame));
    // The clip is now the whole graph frame, which lets the grid layers reach above and below the
    // time-space frame.
    layers.DrawT0Lines(canvas, route);
    layers.DrawTimeMarkers(canvas, route);

    // Band edges.
    SetClipRect(canvas, ToQRect(p.TimeSpaceFrame));
    if (type != PlatoonProgression) layers.DrawAllGreenBands(canvas, route, false, false);
    layers.DrawAllGreenBands(canvas, route, true, false);

    // Labels.
    DrawTimingLabelLists(canvas, route, layers);
  }

  // A time-location diagram has no trip logs and no annotations.
  if (type != TimeLocation) {
    SetClipRect(canvas, ToQRect(p.TimeSpaceFrame));
    // Only the trip logs are tied to the time axis; annotations are placed by the canvas mapping
    // and still appear when the axis is unusable.
    if (TimeAxisUsable(route)) DrawTripLogs(canvas, route, layers);
    DrawAnnotations(canvas, route, layers);
  }
  // Leaves the canvas unclipped for whatever the caller draws next.
  canvas.ClearClip();
}
