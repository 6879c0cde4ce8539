// Cost of drawing one time-space diagram frame onto a 1920 x 1080 image with
// every layer of strips, labels, bands, names and time grid: the sample's
// largest diagram (Lakeshore Boulevard, five signals) and generated arteries
// of 15, 30, 60 and 200 signals fitted to the width. A frame of 200 signals
// must stay under 16 ms (one frame of a 60 Hz display) and the cost grow
// about linearly with the number of signals; items are signals drawn.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DiagramSetup.h"
#include "diagram/DrawDiagram.h"
#include "diagram/GreenBandDrawing.h"
#include "diagram/NamesAndTimeGrid.h"
#include "diagram/PictureExport.h"
#include "diagram/Scales.h"
#include "diagram/SignalStrips.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "tests/tools/SampleNetwork.h"

namespace {

void setUpDrawing() {
  ResetPreferences();
  PreferenceRecords& p = Preferences();
  p.SetToDefaults();
  p.DiagramColors[DAGreenTime] = 0x00C000;  // green painted, not left as background
  p.LayoutParams.setFlag(LayoutParamRecord::FillGreenBand, true);
  p.LayoutParams.setFlag(LayoutParamRecord::ShowBandSpeeds, true);
  p.LayoutParams.setFlag(LayoutParamRecord::ShowTimeMarkLabels, true);
  ResetDrawingState();
  InstallDiagramDrawing();
}

// The diagram fitted into the picture: the scale spreads the artery over the
// width, the page is 1920 x 1080 at the density that fits.
void fitToPicture(TDiagramRoute& route) {
  route.DiagramStatic.Width = 19.2f;
  route.DiagramStatic.CenterDiagramOnPage = 0;
  route.CurrentPlanRecord().Height = 10.8f;
  ResetHScale(route, route.CharacterFont, route.DiagramStatic);
  ResetFirstDistance(route);
}

void drawFrames(benchmark::State& state, TDiagramRoute& route) {
  QImage img(1920, 1080, QImage::Format_RGB32);
  img.setDotsPerMeterX(int(std::lround(100 / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(100 / 0.0254)));
  route.DgmState |= kDgmStateScreenDrawing;
  for (auto _ : state) {
    img.fill(Qt::white);
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    DrawDiagram(route, canvas);
    painter.end();
    benchmark::DoNotOptimize(img.constBits());
  }
  int n = 0;
  for (IntersectionLink* i = route.FirstIntersect[0]; i; i = i->NextIntersect[0]) ++n;
  state.counters["signals"] = n;
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_DrawSampleLargestDiagram(benchmark::State& state) {
  setUpDrawing();
  samplenet::BuildSampleNetwork();
  TDiagramRoute* largest = Diagrams().At(0);
  for (int d = 1; d < Diagrams().Count(); ++d)
    if (NumberOfIntersects(Diagrams().At(d)->FirstIntersect[0]) > NumberOfIntersects(largest->FirstIntersect[0]))
      largest = Diagrams().At(d);
  fitToPicture(*largest);
  drawFrames(state, *largest);
}
BENCHMARK(BM_DrawSampleLargestDiagram)->Unit(benchmark::kMillisecond);

void BM_DrawGeneratedArtery(benchmark::State& state) {
  setUpDrawing();
  samplenet::BuildGeneratedNetwork(1, int(state.range(0)), 1);
  TDiagramRoute* route = Diagrams().At(0);
  fitToPicture(*route);
  drawFrames(state, *route);
}
BENCHMARK(BM_DrawGeneratedArtery)->Arg(15)->Arg(30)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
