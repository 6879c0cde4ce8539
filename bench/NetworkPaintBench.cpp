// Cost of painting one network view frame onto a 1920 x 1080 image: a
// generated network of 25 signals per artery on 10, 20, 40 (1,000 signals)
// and 80 arteries, fitted to the image, with ID labels only and with cycle
// lengths, offsets and offset reference points as well. The layout is made
// once; each frame paints everything. A frame of 1,000 signals with every
// label must stay under 16 ms (one frame of a 60 Hz display) and the cost
// grow about linearly with the number of signals; items are signals painted.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "model/DocumentContext.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkLayout.h"
#include "network/NetworkPainting.h"
#include "tests/tools/SampleNetwork.h"

namespace {

void BM_PaintNetwork(benchmark::State& state) {
  ResetPreferences();
  samplenet::BuildGeneratedNetwork(int(state.range(0)), 25, 1);
  DocumentContext::instance().NetworkStatic.NetworkDisplayOptions = uint16_t(state.range(1));
  const QSize size(1920, 1080);
  MakeIntersectionPositions(false);
  NetworkPaintRequest request;
  request.Geometry = FitNetworkGeometry(NetworkLayout().NetworkExtent, size, 100);
  request.Visible = QRect(QPoint(0, 0), size);
  ComputePixelPositions(request.Geometry);
  QImage image(size, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    PainterCanvas canvas(&painter);
    PaintNetwork(canvas, request);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["signals"] = double(state.range(0) * 25);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 25);
  samplenet::ClearDocument();
}
BENCHMARK(BM_PaintNetwork)->ArgsProduct({{10, 20, 40, 80}, {0, 0x700}})->Unit(benchmark::kMillisecond);

// The layout itself, run on every rebuild of the view.
void BM_LayoutNetwork(benchmark::State& state) {
  ResetPreferences();
  samplenet::BuildGeneratedNetwork(int(state.range(0)), 25, 1);
  for (auto _ : state) {
    ResetNetworkPositions(false);
    MakeIntersectionPositions(false);
  }
  state.counters["signals"] = double(state.range(0) * 25);
  samplenet::ClearDocument();
}
BENCHMARK(BM_LayoutNetwork)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
