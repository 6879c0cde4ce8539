// The frame and scale set-up and the layer order of the diagram drawing.
#include <gtest/gtest.h>

#include <QPainter>

#include "diagram/Canvas.h"
#include "diagram/DiagramSetup.h"
#include "diagram/DrawDiagram.h"
#include "diagram/MovementArrow.h"
#include "diagram/Scales.h"
#include "model/IntersectionLink.h"
#include "platform/DateTime.h"
#include "tests/diagram/DiagramFixture.h"
#include "tests/model/FakeDiagramWindow.h"

using namespace drawtest;

namespace {

class DrawDiagramTest : public ::testing::Test, public DrawingTest {
 protected:
  WatchedLayers layers;
};

void InitOnImage(TDiagramRoute& r, int ppi) {
  QImage img = ImageAt(ppi);
  QPainter painter(&img);
  PainterCanvas canvas(&painter);
  InitDrawFrameParameters(canvas, r);
}

std::vector<int> Positions(const TDiagramRoute& r) {
  std::vector<int> v;
  for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0]) v.push_back(n->Position);
  return v;
}

}  // namespace

// Strip widths and gaps, line widths and the density rules at the device's
// pixels per inch: w = round(0.015 ppi) + 1 (x 3/2 for time-location, the
// multiply-divide rounding half away), gap = max(round(0.0075 ppi), (w + 1) / 2),
// line width = max(1, round(0.015 ppi)); halves round to even.
TEST_F(DrawDiagramTest, DensityDependentWidths) {
  struct Case {
    int ppi;
    DiagramTypeIndex type;
    int width, gap, line, minFlow, dualLeft;
    bool highDensity;
  } cases[] = {
      {96, TimeSpace, 2, 1, 1, 6, 0, false},    // 1.44 -> 1; 0.72 -> 1
      {200, TimeSpace, 4, 2, 3, 12, 0, true},   // 3 + 1; max(round(1.5) = 2, 2)
      {300, TimeSpace, 5, 3, 4, 12, 1, true},   // round(4.5) = 4 (even) + 1; max(2, 3)
      {600, TimeSpace, 10, 5, 9, 12, 2, true},  // 9 + 1; max(round(4.5) = 4, 5)
      {600, TimeLocation, 15, 8, 9, 12, 2, true}, {96, TimeLocation, 3, 2, 1, 6, 0, false},  // 2 x 3 / 2 = 3; max(1, 2)
  };
  for (const Case& c : cases) {
    TDiagramRoute* r = SmallDiagram();
    r->DiagramStatic.TypeOfDiagram = c.type;
    InitOnImage(*r, c.ppi);
    const DrawingParameterRecord& p = r->DrawingParameter;
    SCOPED_TRACE(testing::Message() << c.ppi << " ppi, type " << int(c.type));
    EXPECT_EQ(p.HPixelPerInch, c.ppi);
    EXPECT_EQ(p.VPixelPerInch, c.ppi);
    EXPECT_EQ(p.InterStripWidth, c.width);
    EXPECT_EQ(p.InterStripGap, c.gap);
    EXPECT_EQ(p.NPixelPreserve, c.gap + c.width + 2);
    EXPECT_EQ(p.VLineWidth, c.line);
    EXPECT_EQ(p.HLineWidth, c.line);
    EXPECT_EQ(p.MinFlowPatternWidth, c.minFlow);
    EXPECT_EQ(DrawState().DualLeftBrush, c.dualLeft);
    EXPECT_EQ(DrawState().HighDensityFlowPatterns, c.highDensity);
    EXPECT_EQ(DrawState().ArrowPenWidth, std::max(1, c.ppi / 100));
  }
}

TEST_F(DrawDiagramTest, NoWideStyledLinesGivesOnePixelLines) {
  TDiagramRoute* r = SmallDiagram();
  RecordingCanvas canvas(600);
  canvas.Flags.WideStyledLines = false;
  InitDrawFrameParameters(canvas, *r);
  EXPECT_EQ(r->DrawingParameter.VLineWidth, 1);
  EXPECT_EQ(r->DrawingParameter.HLineWidth, 1);
  EXPECT_EQ(r->DrawingParameter.InterStripWidth, 10);
}

// The fixture at 96 ppi drawn for its window: no margins; title row 0.25 in
// = 24 px; two name rows of 0.1875 in = 36 px; strips 2 px, so the time axis
// is inset by 3 px. 50 s/in gives 1.92 px/s, and with a 100 s cycle 1.92 px
// per percent.
TEST_F(DrawDiagramTest, FrameOfSmallDiagramForTheWindow) {
  TDiagramRoute* r = SmallDiagram();
  InitOnImage(*r, 96);
  const DrawingParameterRecord& p = r->DrawingParameter;
  EXPECT_PRED2(SameRect, p.GraphFrame, Rect(0, 0, 768, 576));
  EXPECT_PRED2(SameRect, p.PageFrame, Rect(0, 0, 768, 576));
  EXPECT_PRED2(SameRect, p.TimeSpaceFrame, Rect(3, 24, 765, 540));
  EXPECT_DOUBLE_EQ(p.FeetPerPixel, 400.0 / 96);
  EXPECT_DOUBLE_EQ(p.PixelPerFoot, 0.24);
  EXPECT_DOUBLE_EQ(p.PixelPerSecond, 1.92);
  EXPECT_DOUBLE_EQ(p.PixelPerPercent, 1.92);
  // 517 rows shown, plus half a pixel.
  EXPECT_NEAR(p.MaxSecond, 517 / 1.92 + 0.5 / 1.92, 1e-9);
  EXPECT_NEAR(p.MaxOffset, 517 / 1.92 + 0.5 / 1.92, 1e-9);
  EXPECT_DOUBLE_EQ(p.MaxWholeCycleSeconds, 200);
  EXPECT_DOUBLE_EQ(p.PixelPerStep, 1.92 * 100 / 60);
  EXPECT_NEAR(p.PixelSlope_MPH, 1.92 * 400.0 / 96 * 3600 / 5280, 1e-12);
  EXPECT_DOUBLE_EQ(p.MilesPerVehicle, 25.0 / 5280);
  EXPECT_DOUBLE_EQ(p.FeetLanesPerFlowCycle, 25.0 * 100 / 216000);
  // 200, 1000 and 2200 feet at 0.24 px/ft.
  EXPECT_EQ(Positions(*r), (std::vector<int>{48, 240, 528}));
  EXPECT_FALSE(p.SplittingBandsInCycles);
}

TEST_F(DrawDiagramTest, FrameOfSmallDiagramOnPaper) {
  TDiagramRoute* r = SmallDiagram();
  r->DgmState = 0;  // printing
  Preferences().LayoutParams.Orientation = 0;
  InitOnImage(*r, 96);
  const DrawingParameterRecord& p = r->DrawingParameter;
  // Stored margins of 1 inch; the page is a portrait Letter page.
  EXPECT_PRED2(SameRect, p.GraphFrame, Rect(96, 96, 864, 672));
  EXPECT_PRED2(SameRect, p.PageFrame, Rect(0, 0, 816, 1056));
  EXPECT_PRED2(SameRect, p.TimeSpaceFrame, Rect(99, 120, 861, 636));
  EXPECT_EQ(Positions(*r), (std::vector<int>{144, 336, 624}));

  // Centred on a landscape page: (11 - 8) / 2 and (8.5 - 6) / 2 inches.
  Preferences().LayoutParams.Orientation = 1;
  r->DiagramStatic.CenterDiagramOnPage = 1;
  InitOnImage(*r, 96);
  EXPECT_PRED2(SameRect, r->DrawingParameter.GraphFrame, Rect(144, 120, 912, 696));
  EXPECT_PRED2(SameRect, r->DrawingParameter.PageFrame, Rect(0, 0, 1056, 816));
}

TEST_F(DrawDiagramTest, HeaderAndFooterLogosMoveTheFrameAndStandAtTheirAnchors) {
  TDiagramRoute* r = SmallDiagram();
  QImage picture(10, 10, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  PlantLogos([&](int anchor, TAgencyLogo& logo) {
    logo.LogoParameters.WidthInches = 1.01f;  // 96.96 -> 97 px, so centring truncates a half
    logo.LogoParameters.HeightInches = anchor % 2 ? 0.25f : 0.5f;
    logo.Logo->Image = picture;
  });
  RecordingCanvas canvas(96);
  DrawDiagram(*r, canvas, layers);
  const DrawingParameterRecord& p = r->DrawingParameter;
  EXPECT_PRED2(SameRect, p.GraphFrame, Rect(0, 48, 768, 624));
  EXPECT_PRED2(SameRect, p.PageFrame, Rect(0, 0, 768, 648));
  std::vector<QRect> images;
  for (const auto& op : canvas.Ops)
    if (op.Kind == "DrawImage") images.push_back(op.Rect);
  ASSERT_EQ(images.size(), 6u);
  EXPECT_EQ(images[0], QRect(0, 0, 97, 48));
  EXPECT_EQ(images[1], QRect(0, 624, 97, 24));
  EXPECT_EQ(images[2], QRect(335, 0, 97, 48));
  EXPECT_EQ(images[3], QRect(335, 624, 97, 24));
  EXPECT_EQ(images[4], QRect(671, 0, 97, 48));
  EXPECT_EQ(images[5], QRect(671, 624, 97, 24));
}

// With the window's zoom the densities are scaled (rounding multiply-divide).
TEST_F(DrawDiagramTest, WindowZoomScalesTheDensity) {
  FakeDiagramWindow window;
  window.zoom = 125;
  TDiagramRoute* r = SmallDiagram();
  r->SetDiagramForm(&window);
  InitOnImage(*r, 96);
  EXPECT_EQ(r->DrawingParameter.HPixelPerInch, 120);
  EXPECT_EQ(r->DrawingParameter.VPixelPerInch, 120);
  EXPECT_EQ(window.layerOrders, 1);
  // A metafile is never zoomed.
  RecordingCanvas emf(96);
  emf.Flags = CanvasDeviceFlags{true, false, false, false, false, true};
  InitDrawFrameParameters(emf, *r);
  EXPECT_EQ(r->DrawingParameter.HPixelPerInch, 96);
  EXPECT_TRUE(DrawState().IsMetafileCanvas);
  EXPECT_TRUE(DrawState().DirectFlowDrawing);
  r->SetDiagramForm(nullptr);
}

// Bands split into cycles: the lower part of the frame for the right-bound,
// the upper for the left-bound direction, split round(ppp x MaxOffset/2 to
// the nearest 100 %) above the bottom.
TEST_F(DrawDiagramTest, SplitOfBandsInCycles) {
  struct Case {
    DiagramTypeIndex type;
    bool splitPref;
    uint8_t bothRings;
    float vscale;
    bool splitting;
    int k;  // -1: both regions are the whole frame
  } cases[] = {
      {TimeSpace, false, 0, 50, false, -1},
      {TimeSpace, true, 0, 25, true, -1},    // 3.84 px/%: 134.7 % shown, under two cycles
      {TimeSpace, true, 0, 50, true, 192},   // 269.5 % -> 134.8 -> 100 % = 192 px
      {TimeSpace, true, 0, 100, true, 288},  // 0.96 px/%: 539.1 % -> 269.5 -> 300 % = 288 px
      {TimeSpace, true, 1, 50, true, 192},   // both rings: still split for time-space
      {TimeLocation, false, 0, 50, true, 192},
      {TimeLocation, false, 1, 50, true, -1},
      {PlatoonProgression, true, 0, 50, false, -1},
  };
  for (const Case& c : cases) {
    TDiagramRoute* r = SmallDiagram();
    r->DiagramStatic.TypeOfDiagram = c.type;
    r->DiagramStatic.BothRingsAllCycles = c.bothRings;
    r->DiagramTimingPlan[0].VScale = c.vscale;
    Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowBandOnSplitCycles, c.splitPref);
    InitOnImage(*r, 96);
    const DrawingParameterRecord& p = r->DrawingParameter;
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " vscale " << c.vscale);
    EXPECT_EQ(p.SplittingBandsInCycles, c.splitting);
    if (!c.splitting) continue;
    const TRect& f = p.TimeSpaceFrame;
    if (c.k < 0) {
      EXPECT_PRED2(SameRect, p.TimeLocationRgn[0], f);
      EXPECT_PRED2(SameRect, p.TimeLocationRgn[1], f);
    } else {
      EXPECT_PRED2(SameRect, p.TimeLocationRgn[0], Rect(f.Left, f.Bottom - c.k, f.Right, f.Bottom));
      EXPECT_PRED2(SameRect, p.TimeLocationRgn[1], Rect(f.Left, f.Top, f.Right, f.Bottom - c.k));
    }
  }
}

TEST_F(DrawDiagramTest, PlatoonProgressionRegionsByFlowVisibility) {
  struct Case {
    ShowFlowIndex show;
    bool oneBandOnly;
    int top0, bottom0, top1, bottom1;  // pixels above the frame bottom; -1 whole frame; -2 empty
  } cases[] = {
      {AllCycles, false, -1, -1, -1, -1},
      {AlternatingCycles, false, 192, 0, 384, 192},
      {DoubledAlternatingCycles, false, 384, 0, 768, 384},
      {NoCycles, false, -2, -2, -2, -2},
      {AlternatingCycles, true, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    TDiagramRoute* r = SmallDiagram();
    r->DiagramStatic.TypeOfDiagram = PlatoonProgression;
    r->ArterialParameters.FlowVisibility[DIRight].ShowFlow = c.show;
    r->ArterialParameters.FlowVisibility[DILeft].ShowFlow = c.show;
    Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowOneBandOnly, c.oneBandOnly);
    InitOnImage(*r, 96);
    const DrawingParameterRecord& p = r->DrawingParameter;
    const TRect& f = p.TimeSpaceFrame;
    SCOPED_TRACE(testing::Message() << "show " << int(c.show) << " one band " << c.oneBandOnly);
    const int tops[2] = {c.top0, c.top1}, bottoms[2] = {c.bottom0, c.bottom1};
    for (int d = 0; d < 2; ++d) {
      if (tops[d] == -1)
        EXPECT_PRED2(SameRect, p.PlatoonProgressionRgn[d], f);
      else if (tops[d] == -2)
        EXPECT_PRED2(SameRect, p.PlatoonProgressionRgn[d], TRect{});
      else
        EXPECT_PRED2(SameRect, p.PlatoonProgressionRgn[d],
                     Rect(f.Left, f.Bottom - tops[d], f.Right, f.Bottom - bottoms[d]));
    }
  }
}

// Time-location: even spacing s = min(max(8 w, name width x 5/4 / rows),
// round(ppi x width / (n + 1))), at least 1.5 x label room; the label room is
// 0.075 in without labels. Three intersections at 96 ppi: 768 / 4 = 192 px.
TEST_F(DrawDiagramTest, TimeLocationSpacingAndPositions) {
  TDiagramRoute* r = SmallDiagram();
  r->DiagramStatic.TypeOfDiagram = TimeLocation;
  RecordingCanvas canvas(96);  // names "Signal n": 8 chars x 6 px = 48 px at 12 px em
  InitDrawFrameParameters(canvas, *r);
  // max(8 x 3, 48 x 5 / 4 / 2 = 30) = 30 < 192; room 1.5 x 0.075 x 96 = 10.8.
  EXPECT_FLOAT_EQ(r->DrawingParameter.InterSignalSpacing, float(400.0 / 96 * 30));
  EXPECT_EQ(Positions(*r), (std::vector<int>{30, 60, 90}));

  // A later page: the first intersection's negative distance is where the
  // running distance starts.
  r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance = -250;  // -60 px
  InitDrawFrameParameters(canvas, *r);
  EXPECT_EQ(Positions(*r), (std::vector<int>{-30, 0, 30}));
}

TEST_F(DrawDiagramTest, NothingDrawnWithoutIntersectionsOrDevice) {
  int calls = 0;
  layers.on.WriteIntersectionNames = [&](Canvas&, TDiagramRoute&) { ++calls; };
  layers.on.WriteDiagramTitle = [&](Canvas&, TDiagramRoute&) { ++calls; };
  layers.on.DrawAnnotation = [&](Canvas&, TDiagramRoute&, IDiagramAnnotation&) { ++calls; };
  TDiagramRoute* r = SmallDiagram(0);
  RecordingCanvas canvas(96);
  DrawDiagram(*r, canvas, layers);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(canvas.Ops.empty());
  EXPECT_EQ(r->DrawingParameter.HPixelPerInch, 0) << "the frame was not set up";

  TDiagramRoute* full = SmallDiagram(3);
  RecordingCanvas noDevice(96, false);
  DrawDiagram(*full, noDevice, layers);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(full->DrawingParameter.HPixelPerInch, 0);

  // An inactive painter is a canvas without a device.
  PainterCanvas inactive(nullptr);
  DrawDiagram(*full, inactive, layers);
  EXPECT_EQ(calls, 0);
}

// The layers come in their fixed order; a platoon-progression diagram draws
// flows instead of filled bands and no plain band edges; a time-location
// diagram stops after the labels.
TEST_F(DrawDiagramTest, LayerOrderByDiagramType) {
  std::vector<std::string> log;
  auto& h = layers.on;
  h.WriteIntersectionNames = [&](Canvas&, TDiagramRoute&) { log.push_back("names"); };
  h.WriteDiagramTitle = [&](Canvas&, TDiagramRoute&) { log.push_back("title"); };
  h.DrawPlatoonDensity = [&](Canvas&, TDiagramRoute&) { log.push_back("flows"); };
  h.DrawAllGreenBands = [&](Canvas&, TDiagramRoute&, bool clipped, bool filled) {
    log.push_back(filled ? "filled" : clipped ? "clipped" : "edges");
  };
  h.DrawIntersection = [&](Canvas&, TDiagramRoute&, IntersectionLink&) { log.push_back("strip"); };
  h.DrawT0Lines = [&](Canvas&, TDiagramRoute&) { log.push_back("t0"); };
  h.DrawTimeMarkers = [&](Canvas&, TDiagramRoute&) { log.push_back("marks"); };
  h.DrawAllTimingsLabels = [&](Canvas&, TDiagramRoute&, IntersectionLink&, int side) {
    log.push_back(side ? "right" : "left");
  };
  h.DrawEachTripLog = [&](Canvas&, TDiagramRoute&) { log.push_back("trips"); };
  h.DrawAnnotation = [&](Canvas&, TDiagramRoute&, IDiagramAnnotation&) { log.push_back("note"); };
  struct Note : IDiagramAnnotation {};

  auto run = [&](DiagramTypeIndex type, bool fill) {
    TDiagramRoute* r = SmallDiagram(2);
    r->DiagramStatic.TypeOfDiagram = type;
    r->AnnotationList.push_back(std::make_unique<Note>());
    Preferences().LayoutParams.setFlag(LayoutParamRecord::FillGreenBand, fill);
    log.clear();
    RecordingCanvas canvas(96);
    DrawDiagram(*r, canvas, layers);
    std::string s;
    for (const auto& e : log) s += e + " ";
    return s;
  };
  EXPECT_EQ(run(TimeSpace, true),
            "names title filled strip strip t0 marks edges clipped left right left right trips note ");
  EXPECT_EQ(run(TimeSpace, false), "names title strip strip t0 marks edges clipped left right left right trips note ");
  EXPECT_EQ(run(PlatoonProgression, true),
            "names title flows strip strip t0 marks clipped left right left right trips note ");
  EXPECT_EQ(run(TimeLocation, true), "names title filled strip strip t0 marks edges clipped left right left right ");
}

// The clips of the layers: strips between the graph frame's sides and the
// time axis's top and bottom, the grid in the graph frame, bands, trip logs
// and annotations in the time-space frame.
TEST_F(DrawDiagramTest, LayerClips) {
  std::vector<QRect> clips;
  auto record = [&](Canvas& c) { clips.push_back(static_cast<RecordingCanvas&>(c).CurrentClip); };
  auto& h = layers.on;
  h.DrawIntersection = [&](Canvas& c, TDiagramRoute&, IntersectionLink&) { record(c); };
  h.DrawT0Lines = [&](Canvas& c, TDiagramRoute&) { record(c); };
  h.DrawAllGreenBands = [&](Canvas& c, TDiagramRoute&, bool, bool) { record(c); };
  h.DrawEachTripLog = [&](Canvas& c, TDiagramRoute&) { record(c); };
  TDiagramRoute* r = SmallDiagram(1);
  RecordingCanvas canvas(96);
  DrawDiagram(*r, canvas, layers);
  ASSERT_EQ(clips.size(), 5u);
  EXPECT_EQ(clips[0], QRect(QPoint(0, 24), QPoint(767, 539)));  // strip
  EXPECT_EQ(clips[1], QRect(QPoint(0, 0), QPoint(767, 575)));   // T0 lines
  EXPECT_EQ(clips[2], QRect(QPoint(3, 24), QPoint(764, 539)));  // band edges
  EXPECT_EQ(clips[3], clips[2]);                                // all-clipped edges
  EXPECT_EQ(clips[4], clips[2]);                                // trip logs
  EXPECT_EQ(DrawState().LabelClipRect, clips[2]);
  EXPECT_TRUE(canvas.CurrentClip.isNull()) << "the clip is released at the end";
}

// A rendered image: a strip layer that paints everything is held to its
// clip, so its paint stands exactly where the frame parameters say.
TEST_F(DrawDiagramTest, RenderedImageFrameStandsWhereTheParametersSay) {
  for (int ppi : {96, 200}) {
    TDiagramRoute* r = SmallDiagram();
    layers.on.DrawIntersection = [](Canvas& c, TDiagramRoute&, IntersectionLink&) {
      c.Brush.Style = CanvasBrushStyle::Solid;
      c.Brush.Color = Qt::red;
      c.FillRect(QRect(-10000, -10000, 20000, 20000));
    };
    layers.on.DrawEachTripLog = [](Canvas& c, TDiagramRoute&) {
      c.Brush.Style = CanvasBrushStyle::Solid;
      c.Brush.Color = Qt::blue;
      c.FillRect(QRect(-10000, -10000, 20000, 20000));
    };
    const TRect size = r->GetRect(ppi, ppi);
    QImage img = ImageAt(ppi, size.Right, size.Bottom);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      PainterCanvas canvas(&painter);
      DrawDiagram(*r, canvas, layers);
    }
    const DrawingParameterRecord& p = r->DrawingParameter;
    const TRect& g = p.GraphFrame;
    const TRect& f = p.TimeSpaceFrame;
    SCOPED_TRACE(testing::Message() << ppi << " ppi");
    ASSERT_GT(f.Left, g.Left);
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    const int midY = (f.Top + f.Bottom) / 2, midX = (f.Left + f.Right) / 2;
    EXPECT_EQ(img.pixel(g.Left, midY), red);
    EXPECT_EQ(img.pixel(f.Left - 1, midY), red);
    EXPECT_EQ(img.pixel(f.Left, midY), blue);
    EXPECT_EQ(img.pixel(f.Right - 1, midY), blue);
    EXPECT_EQ(img.pixel(f.Right, midY), red);
    EXPECT_EQ(img.pixel(g.Right - 1, midY), red);
    EXPECT_EQ(img.pixel(midX, f.Top - 1), white);
    EXPECT_EQ(img.pixel(midX, f.Top), blue);
    EXPECT_EQ(img.pixel(midX, f.Bottom - 1), blue);
    EXPECT_EQ(img.pixel(midX, f.Bottom), white);
    SetDiagramLayerServices(nullptr);
  }
}

// Damaged scales: a vertical scale or a network cycle of 0 gives no time
// axis, no division by zero and no time layers; names are still written.
TEST_F(DrawDiagramTest, ZeroScaleOrCycleDrawsNoTimeLayers) {
  int timeLayers = 0, names = 0;
  layers.on.DrawIntersection = [&](Canvas&, TDiagramRoute&, IntersectionLink&) { ++timeLayers; };
  layers.on.DrawT0Lines = [&](Canvas&, TDiagramRoute&) { ++timeLayers; };
  layers.on.DrawEachTripLog = [&](Canvas&, TDiagramRoute&) { ++timeLayers; };
  layers.on.WriteIntersectionNames = [&](Canvas&, TDiagramRoute&) { ++names; };
  for (int which = 0; which < 3; ++which) {
    TDiagramRoute* r = SmallDiagram();
    if (which == 0) r->DiagramTimingPlan[0].VScale = 0;
    if (which == 1) DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 0;
    if (which == 2) r->DiagramStatic.HScale = 0;
    RecordingCanvas canvas(96);
    DrawDiagram(*r, canvas, layers);
    const DrawingParameterRecord& p = r->DrawingParameter;
    SCOPED_TRACE(which);
    for (double v :
         {p.PixelPerSecond, p.SecondsPerPixel, p.PixelPerPercent, p.PercentPerPixel, p.MaxOffset, p.MaxSecond,
          p.MaxWholeCycleSeconds, p.PixelPerFoot, p.PixelSlope_MPH, DrawState().DispersionTimeFactor})
      EXPECT_TRUE(std::isfinite(v));
    if (which < 2) {
      EXPECT_EQ(p.PixelPerPercent, 0);
      EXPECT_EQ(p.MaxOffset, 0);
      EXPECT_FALSE(TimeAxisUsable(*r));
    } else {
      EXPECT_TRUE(TimeAxisUsable(*r));
      EXPECT_EQ(Positions(*r), (std::vector<int>{0, 0, 0}));
    }
  }
  EXPECT_EQ(names, 3);
  EXPECT_EQ(timeLayers, 3 + 1 + 1) << "only the scale-0 horizontal case draws time layers";
}

// Labels that do not fit side by side between two intersections are laid
// out as one list: the right one's left labels join the left one's right list.
TEST_F(DrawDiagramTest, NeighbourLabelListsMergeWhenTheyDoNotFit) {
  struct Label : ITimingsLabel {
    explicit Label(int w) : width(w) {}
    int width;
  };
  // Positions 48, 240, 528: 192 and 288 px apart. At 96 ppi gap 1 and strip
  // 2, so lists merge when distance < h + l + 7.
  struct Case {
    int h, l;
    bool merged;
  } cases[] = {{100, 84, false}, {100, 85, false}, {100, 86, true}, {0, 0, false}};  // 192 < 191, 192, 193
  for (const Case& c : cases) {
    std::vector<std::pair<int, std::vector<int>>> drawn;  // (node, widths) per right list
    layers.on.TimingsLabelWidth = [](const ITimingsLabel& l) { return static_cast<const Label&>(l).width; };
    layers.on.DrawIntersection = [&](Canvas&, TDiagramRoute& r, IntersectionLink& n) {
      if (&n == r.FirstIntersect[0]) n.AllTimingsLabels[1].push_back(std::make_unique<Label>(c.h));
      if (n.NextIntersect[1] == r.FirstIntersect[0]) n.AllTimingsLabels[0].push_back(std::make_unique<Label>(c.l));
    };
    layers.on.DrawAllTimingsLabels = [&](Canvas&, TDiagramRoute& r, IntersectionLink& n, int side) {
      int index = 0;
      for (IntersectionLink* m = r.FirstIntersect[0]; m && m != &n; m = m->NextIntersect[0]) ++index;
      std::vector<int> widths;
      for (auto& l : n.AllTimingsLabels[side]) widths.push_back(static_cast<Label&>(*l).width);
      if (!widths.empty()) drawn.push_back({index * 2 + side, widths});
    };
    TDiagramRoute* r = SmallDiagram();
    RecordingCanvas canvas(96);
    DrawDiagram(*r, canvas, layers);
    SCOPED_TRACE(testing::Message() << c.h << " + " << c.l);
    using V = std::vector<std::pair<int, std::vector<int>>>;
    if (c.h + c.l == 0) continue;
    if (c.merged)
      EXPECT_EQ(drawn, (V{{1, {c.h, c.l}}}));  // first intersection's right list
    else
      EXPECT_EQ(drawn, (V{{1, {c.h}}, {2, {c.l}}}));
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      EXPECT_TRUE(n->AllTimingsLabels[0].empty());
      EXPECT_TRUE(n->AllTimingsLabels[1].empty());
    }
  }
}

// The split arrows are rebuilt only when their key changes.
TEST_F(DrawDiagramTest, ArrowCacheRebuiltOnlyWhenItsKeyChanges) {
  // Each rebuild is counted; the through arrow shows what it was last built for.
  const int before = DrawState().ArrowRebuildCount;
  auto builds = [&] { return size_t(DrawState().ArrowRebuildCount - before); };
  const TMovementArrow& built = *SplitArrow(AMThrough, DIRight);
  TDiagramRoute* r = SmallDiagram();
  RecordingCanvas canvas(96);
  DrawDiagram(*r, canvas, layers);
  DrawDiagram(*r, canvas, layers);
  ASSERT_EQ(builds(), 1u);
  EXPECT_EQ(built.GetBoxSize(), DrawState().SplitArrowBoxSize);
  EXPECT_EQ(built.GetBoxSize(), FontPixelSize(FontFromRecord(r->CharacterFont[FLSplit], 96, Qt::black)) / 2);

  Preferences().DiagramColors[DASplitText] = 0x0000FF;
  DrawDiagram(*r, canvas, layers);
  EXPECT_EQ(builds(), 2u);
  EXPECT_EQ(built.DrawColor(), QColor(255, 0, 0));

  DocumentContext::instance().LeftHandDrive = true;
  DrawDiagram(*r, canvas, layers);
  EXPECT_EQ(builds(), 3u);

  RecordingCanvas bigger(192);  // a larger box
  DrawDiagram(*r, bigger, layers);
  EXPECT_EQ(builds(), 4u);

  Preferences().LayoutParams.setShowSplitArrows(false);
  RecordingCanvas other(120);
  DrawDiagram(*r, other, layers);
  EXPECT_EQ(builds(), 4u) << "no arrows shown, nothing rebuilt";
}

TEST_F(DrawDiagramTest, AnnotationsFollowTheDrawingDensity) {
  int drawn = 0;
  layers.on.DrawAnnotation = [&](Canvas&, TDiagramRoute&, IDiagramAnnotation&) { ++drawn; };
  struct Note : IDiagramAnnotation {};
  TDiagramRoute* r = SmallDiagram();
  r->AnnotationList.push_back(std::make_unique<Note>());
  r->AnnotationList.push_back(std::make_unique<Note>());
  RecordingCanvas canvas(96);
  DrawDiagram(*r, canvas, layers);
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(canvas.MappingCalls, 1);
  EXPECT_TRUE(canvas.TransparentBackground);
  EXPECT_EQ(canvas.Brush.Style, CanvasBrushStyle::Clear);
}

TEST_F(DrawDiagramTest, TripLogPenWidth) {
  struct Case {
    int ppi;
    int width;
  } cases[] = {{96, 1}, {200, 1}, {300, 2}, {600, 4}};  // lines 1, 3, 4, 9
  for (const Case& c : cases) {
    int width = -1;
    layers.on.DrawEachTripLog = [&](Canvas& canvas, TDiagramRoute&) { width = canvas.Pen.Width; };
    TDiagramRoute* r = SmallDiagram();
    RecordingCanvas canvas(c.ppi);
    canvas.Pen.Color = Qt::green;
    DrawDiagram(*r, canvas, layers);
    EXPECT_EQ(width, c.width) << c.ppi;
    EXPECT_EQ(canvas.Pen.Color, QColor(Qt::green)) << "pen colour restored";
  }
}

TEST_F(DrawDiagramTest, SetCharFontParametersTakesTheDiagramFontAndColour) {
  TDiagramRoute* r = SmallDiagram();
  samplenet::SetFont(r->CharacterFont[FLBandSpeed], "DejaVu Serif", 11, setBit(fsItalic));
  Preferences().DiagramColors[DABandSpeedText] = 0x00FF00;
  Preferences().DiagramColors[DABackground] = 0x102030;
  RecordingCanvas canvas(150);
  InitDrawFrameParameters(canvas, *r);
  SetCharFontParameters(canvas, *r, FLBandSpeed, true);
  EXPECT_EQ(canvas.Font.Name, QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(canvas.Font.Size, 11);
  EXPECT_EQ(canvas.Font.Style, setBit(fsItalic));
  EXPECT_EQ(canvas.Font.PixelsPerInch, 150);
  EXPECT_EQ(canvas.Font.Color, QColor(0, 255, 0));
  SetCharFontParameters(canvas, *r, FLBandSpeed, false);
  EXPECT_EQ(canvas.Font.Color, QColor(0x30, 0x20, 0x10));
  EXPECT_EQ(FontPixelSize(canvas.Font), 23);  // 11 x 150 / 72 = 22.9
}

namespace {

// Draws with the text caches on, or measuring and shaping every text anew.
template <typename Draw>
QImage Drawn(QSize size, bool caching, Draw draw) {
  QImage img = ImageAt(100, size.width(), size.height());
  QPainter painter(&img);
  PainterCanvas canvas(&painter);
  canvas.SetFastDrawing(caching);
  draw(canvas);
  painter.end();
  return img;
}

}  // namespace

// Cached fonts, widths, glyph runs, pens and brushes, with rectangles off the
// picture left out, draw the picture that measuring and shaping each text
// anew draws: a table of fonts, texts, alignments, escapements, backgrounds
// and mappings, drawn twice over (the second time from the caches), pattern
// brushes changing colour in between.
TEST_F(DrawDiagramTest, CachedTextsDrawThePictureOfUncachedOnes) {
  struct FontCase {
    const char* name;
    int size;
    uint8_t style;
  } fonts[] = {{"DejaVu Sans", 10, 0},
               {"DejaVu Serif", -17, setBit(fsBold)},
               {"Arial", 12, setBit(fsItalic)},
               {"DejaVu Sans", 9, setBit(fsUnderline)},
               {"DejaVu Sans", 11, setBit(fsStrikeOut)}};
  const QString texts[] = {QStringLiteral("45"),
                           QStringLiteral("G 1"),
                           QStringLiteral("#8888"),
                           QStringLiteral("Lakeshore Blvd"),
                           QStringLiteral("12.5s \u00c4\u00e9"),
                           QStringLiteral("a\tb"),
                           QStringLiteral("\u05E9\u05D3\u05E8\u05D4 5")};
  const int escapements[] = {0, 900, 450};
  int k = 0;
  for (const FontCase& f : fonts)
    for (const QString& text : texts)
      for (int e : escapements) {
        // Drawn twice over, the second time from the caches, with a pattern
        // brush changing colour in between.
        auto draw = [&](Canvas& canvas) {
          for (int pass = 0; pass < 2; ++pass) {
            canvas.Font = CanvasFont{QString::fromLatin1(f.name), f.size, f.style, QColor(k * 37 % 256, 0, 90), 100, e};
            canvas.AlignH = TextAlignH(k % 3);
            canvas.AlignV = TextAlignV(k / 3 % 3);
            canvas.TransparentBackground = k % 2;
            canvas.BackgroundColor = QColor(200, 220, k % 256);
            if (k % 7 == 0)
              canvas.SetMappingScale(1.5, 1.25);
            else
              canvas.ResetMapping();
            canvas.TextOut(60 + pass * 100, 60, text);
            const QSize extent = canvas.TextExtent(text);
            canvas.ResetMapping();
            canvas.Brush = CanvasBrush{QColor(pass * 200, 128, 0), CanvasBrushStyle::Pattern, {0x81, 0x42, 0x24, 0x18}};
            canvas.Brush.Pattern[7] = uint8_t(k);
            canvas.Pen.Style = Qt::NoPen;
            canvas.FillRect(QRect(QPoint(pass * 30, 100), QSize(extent.width() % 20 + 1, 12)));
            // Partly off the picture, and scaled onto it from beyond its edge.
            canvas.FillRect(QRect(QPoint(-6, 4 + pass * 10), QSize(9, 5)));
            canvas.SetMappingScale(0.5, 0.5);
            canvas.FillRect(QRect(QPoint(470, 30 + pass * 30), QSize(12, 12)));
            canvas.ResetMapping();
          }
        };
        const QImage cached = Drawn(QSize(240, 120), true, draw);
        const QImage uncached = Drawn(QSize(240, 120), false, draw);
        EXPECT_TRUE(cached == uncached) << f.name << " " << f.size << " style " << int(f.style) << " \""
                                        << text.toStdString() << "\" escapement " << e << " case " << k;
        // Something drawn: the pattern's two colours differ.
        EXPECT_NE(cached.pixel(0, 100), cached.pixel(30, 100));
        ++k;
      }
}

// Whole frames of a generated artery with every layer and label on: the
// cached drawing's picture is the picture drawn before the caches, frame
// after frame.
TEST_F(DrawDiagramTest, CachedFrameIsTheUncachedPicture) {
  // The title row shows the time of day: one moment for every picture compared.
  const ScopedClock clock(QDateTime(QDate(2020, 12, 15), QTime(10, 30)));
  ResetPreferences();
  PreferenceRecords& p = Preferences();
  p.SetToDefaults();
  p.DiagramColors[DAGreenTime] = 0x00C000;
  p.LayoutParams.setFlag(LayoutParamRecord::FillGreenBand, true);
  p.LayoutParams.setFlag(LayoutParamRecord::ShowBandSpeeds, true);
  p.LayoutParams.setFlag(LayoutParamRecord::ShowTimeMarkLabels, true);
  ResetDrawingState();
  InstallDiagramDrawing();
  for (int count : {5, 12}) {
    samplenet::BuildGeneratedNetwork(1, count, 1);
    TDiagramRoute& route = *Diagrams().At(0);
    route.DiagramStatic.Width = 9.6f;
    route.DiagramStatic.CenterDiagramOnPage = 0;
    route.CurrentPlanRecord().Height = 5.4f;
    ResetHScale(route, route.CharacterFont, route.DiagramStatic);
    ResetFirstDistance(route);
    route.DgmState |= kDgmStateScreenDrawing;
    auto draw = [&](Canvas& canvas) { DrawDiagram(route, canvas); };
    const QImage before = Drawn(QSize(960, 540), false, draw);
    for (int frame = 0; frame < 2; ++frame) {
      const QImage after = Drawn(QSize(960, 540), true, draw);
      EXPECT_TRUE(after == before) << count << " signals, frame " << frame;
    }
  }
  samplenet::ClearDocument();
}
