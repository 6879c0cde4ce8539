// Cost of the platoon flows and queues of a platoon-progression diagram of
// the generated 60-signal artery, drawn through the pipeline (its flow layer
// only) onto a 1920 x 1080 image: block and contour resolution, each with
// buffered drawing allowed and not (the window's two ways of painting).
//   Repaint: the flows were drawn before and nothing changed, as when the
//   window is scrolled or repainted.
//   AfterTimingChange: an offset changed since the last frame, so the flows
//   are computed again.
// Vector: the same on a picture recording (metafiles and printers repeat
// every polygon), repainted.
// Filling the image with white before each frame is not counted.
#include <benchmark/benchmark.h>

#include "bench/SameCounters.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/Scales.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "tests/tools/PlatoonArtery.h"

namespace {

// Every row carries every counter of the program (CSV output).
void allCounters(benchmark::State& state) { SameCounters(state, {"computed", "signals_walked", "recorded_MB"}); }

// The generated 60-signal artery of the drawing benchmark as a platoon-
// progression diagram fitted to 1920 x 1080 at 100 px per inch; flows every
// cycle in both directions; some permitted left turns, right turn on red and
// local cycles of two thirds (the flow period grows to 120 steps).
TDiagramRoute* buildNetwork() { return samplenet::BuildPlatoonArtery(60, 19.2f, 10.8f, 3); }

// The flows alone: the other layers draw nothing.
struct FlowLayersOnly : TDiagramLayers {
  void WriteIntersectionNames(Canvas&, TDiagramRoute&) override {}
  void WriteDiagramTitle(Canvas&, TDiagramRoute&) override {}
  void DrawT0Lines(Canvas&, TDiagramRoute&) override {}
  void DrawTimeMarkers(Canvas&, TDiagramRoute&) override {}
  void DrawAllGreenBands(Canvas&, TDiagramRoute&, bool, bool) override {}
  void DrawIntersection(Canvas&, TDiagramRoute&, IntersectionLink&) override {}
  void DrawAllTimingsLabels(Canvas&, TDiagramRoute&, IntersectionLink&, int) override {}
  void DrawEachTripLog(Canvas&, TDiagramRoute&) override {}
  void DrawAnnotation(Canvas&, TDiagramRoute&, IDiagramAnnotation&) override {}
};

enum class Frame { Repaint, AfterTimingChange };

void setUp(bool blocks) {
  ResetPreferences();
  Preferences().SetToDefaults();
  LayoutParamRecord& l = Preferences().LayoutParams;
  l.setFlag(LayoutParamRecord::TimeSpaceBlocks, blocks);
  l.setFlag(LayoutParamRecord::SolidFlowFills, true);
  l.ContourFillStyle = 0;
  ResetDrawingState();
  InstallScalesInDiagramRoutes();
  ClearPlatoonFlowCache();
}

// A new offset for the middle intersection before every frame, never one
// that was drawn before.
void changeTiming(TDiagramRoute& r, int64_t frame) {
  IntersectionLink* n = r.FirstIntersect[0];
  for (int i = 0; i < 30 && n && n->NextIntersect[0]; ++i) n = n->NextIntersect[0];
  n->IntersectionParameters->TimingPlan[0].IntersectionWide.Offset = float(std::fmod(0.37 * double(frame + 1), 100.0));
}

void drawFrame(benchmark::State& state, bool blocks, bool direct, Frame frame) {
  setUp(blocks);
  TDiagramRoute* r = buildNetwork();
  QImage img(1920, 1080, QImage::Format_RGB32);
  img.setDotsPerMeterX(int(std::lround(100 / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(100 / 0.0254)));
  auto draw = [&] {
    BufferedDrawingAllowed = !direct;
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    FlowLayersOnly flows;
    DrawDiagram(*r, canvas, flows);
    painter.end();
    benchmark::DoNotOptimize(img.constBits());
  };
  draw();
  const PlatoonFlowCacheCounts before = PlatoonFlowCacheUse();
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    img.fill(Qt::white);
    if (frame == Frame::AfterTimingChange) changeTiming(*r, frames);
    state.ResumeTiming();
    draw();
    ++frames;
  }
  const PlatoonFlowCacheCounts after = PlatoonFlowCacheUse();
  const double perFrame = double(std::max<int64_t>(1, frames));
  state.counters["computed"] = double(after.Computed - before.Computed) / perFrame;
  // Intersections the flow computations passed per frame, of 2 x 60.
  state.counters["signals_walked"] = double(after.Walked - before.Walked) / perFrame;
  allCounters(state);
  BufferedDrawingAllowed = true;
  samplenet::ClearDocument();
}

void drawVector(benchmark::State& state, bool blocks) {
  setUp(blocks);
  TDiagramRoute* r = buildNetwork();
  auto draw = [&]() -> qsizetype {
    QPicture picture;
    picture.setBoundingRect(QRect(0, 0, 1920, 1080));
    QPainter painter(&picture);
    PainterCanvas canvas(&painter);
    FlowLayersOnly flows;
    DrawDiagram(*r, canvas, flows);
    painter.end();
    benchmark::DoNotOptimize(picture.size());
    return picture.size();
  };
  const double bytes = double(draw());
  for (auto _ : state) draw();
  state.counters["recorded_MB"] = bytes / 1e6;
  allCounters(state);
  samplenet::ClearDocument();
}

void BM_PlatoonFrame_Blocks_Buffered_Repaint(benchmark::State& s) { drawFrame(s, true, false, Frame::Repaint); }
void BM_PlatoonFrame_Blocks_Direct_Repaint(benchmark::State& s) { drawFrame(s, true, true, Frame::Repaint); }
void BM_PlatoonFrame_Contours_Buffered_Repaint(benchmark::State& s) { drawFrame(s, false, false, Frame::Repaint); }
void BM_PlatoonFrame_Contours_Direct_Repaint(benchmark::State& s) { drawFrame(s, false, true, Frame::Repaint); }
void BM_PlatoonFrame_Blocks_Buffered_AfterTimingChange(benchmark::State& s) {
  drawFrame(s, true, false, Frame::AfterTimingChange);
}
void BM_PlatoonFrame_Blocks_Direct_AfterTimingChange(benchmark::State& s) {
  drawFrame(s, true, true, Frame::AfterTimingChange);
}
void BM_PlatoonFrame_Contours_Buffered_AfterTimingChange(benchmark::State& s) {
  drawFrame(s, false, false, Frame::AfterTimingChange);
}
void BM_PlatoonFrame_Contours_Direct_AfterTimingChange(benchmark::State& s) {
  drawFrame(s, false, true, Frame::AfterTimingChange);
}
void BM_PlatoonVector_Blocks_Repaint(benchmark::State& s) { drawVector(s, true); }
void BM_PlatoonVector_Contours_Repaint(benchmark::State& s) { drawVector(s, false); }
BENCHMARK(BM_PlatoonFrame_Blocks_Buffered_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Blocks_Direct_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Contours_Buffered_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Contours_Direct_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Blocks_Buffered_AfterTimingChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Blocks_Direct_AfterTimingChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Contours_Buffered_AfterTimingChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Contours_Direct_AfterTimingChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonVector_Blocks_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonVector_Contours_Repaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
