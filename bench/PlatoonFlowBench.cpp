// Cost of one frame of the platoon flows and queues of a platoon-progression
// diagram of the generated 60-signal artery, drawn through the pipeline (its
// flow layer only) onto a 1920 x 1080 image: block and contour resolution,
// each with the raster tiles and with every polygon repeated up the time
// axis (the path of metafiles and printers).
#include <benchmark/benchmark.h>

#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/Scales.h"
#include "model/Diagrams.h"
#include "appbase/PreferenceRecords.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// The generated 60-signal artery of the drawing benchmark as a platoon-
// progression diagram fitted to 1920 x 1080 at 100 px per inch; flows every
// cycle in both directions; some permitted left turns, right turn on red and
// local cycles of two thirds (the flow period grows to 120 steps).
TDiagramRoute* buildNetwork() {
  samplenet::BuildGeneratedNetwork(1, 60, 1);
  TDiagramRoute* r = Diagrams().At(0);
  r->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  r->DiagramStatic.Width = 19.2f;
  r->DiagramStatic.CenterDiagramOnPage = 0;
  r->CurrentPlanRecord().Height = 10.8f;
  r->CurrentPlanRecord().VScale = 60;
  ResetHScale(*r, r->CharacterFont, r->DiagramStatic);
  ResetFirstDistance(*r);
  for (int d = 0; d < kDirectionCount; ++d) r->ArterialParameters.FlowVisibility[d].ShowFlow = AllCycles;
  r->ArterialParameters.ArterialWide.DispersionTime = 60;
  int i = 0;
  for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
    TIntersectionParameters& p = *n->IntersectionParameters;
    if (i % 4 == 3) p.TimingPlan[0].IntersectionWide.AdjustedCycle = TwoThirdsCL;
    for (int d = 0; d < kDirectionCount; ++d) {
      auto& st = p.Static.ApproachData[d];
      st.LaneGroupData[RghtTrn].NumOfLanes = 1;
      st.ApproachWide.PermittedLeftTurn = uint8_t(i % 3 == 0);
      st.ApproachWide.RightTurnOnRed = uint8_t(i % 2 == 0);
      st.ApproachWide.QueueLaneGroup = 3;
    }
  }
  return r;
}

void drawFrame(benchmark::State& state, bool blocks, bool direct) {
  ResetPreferences();
  Preferences().SetToDefaults();
  LayoutParamRecord& l = Preferences().LayoutParams;
  l.setFlag(LayoutParamRecord::TimeSpaceBlocks, blocks);
  l.setFlag(LayoutParamRecord::SolidFlowFills, true);
  l.ContourFillStyle = 0;
  ResetDrawingState();
  InstallScalesInDiagramRoutes();
  InstallPlatoonFlowDrawing();
  TDiagramRoute* r = buildNetwork();
  QImage img(1920, 1080, QImage::Format_RGB32);
  img.setDotsPerMeterX(int(std::lround(100 / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(100 / 0.0254)));
  for (auto _ : state) {
    BufferedDrawingAllowed = !direct;
    img.fill(Qt::white);
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    DrawDiagram(*r, canvas);
    painter.end();
    benchmark::DoNotOptimize(img.constBits());
  }
  samplenet::ClearDocument();
}

void BM_PlatoonFrame_Blocks_Tiles(benchmark::State& s) { drawFrame(s, true, false); }
void BM_PlatoonFrame_Blocks_Direct(benchmark::State& s) { drawFrame(s, true, true); }
void BM_PlatoonFrame_Contours_Tiles(benchmark::State& s) { drawFrame(s, false, false); }
void BM_PlatoonFrame_Contours_Direct(benchmark::State& s) { drawFrame(s, false, true); }
BENCHMARK(BM_PlatoonFrame_Blocks_Tiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Blocks_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Contours_Tiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatoonFrame_Contours_Direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
