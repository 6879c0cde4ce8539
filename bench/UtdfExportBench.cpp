// Exporting the combined UTDF file of a grid of linked arteries (one signal
// at each crossing, external nodes where the arteries end) at 2,000 and
// 10,000 signals, into memory. Aim: 10,000 signals under 2 s, growing about
// n log n. The counters name the nodes written and a hash of the file's
// bytes, so that two builds can be shown to write the same file.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>

#include "bench/GridNetwork.h"
#include "model/LinkIntersections.h"
#include "network/NetworkLayout.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"

namespace {

void BM_ExportCombinedUtdf(benchmark::State& state) {
  const int64_t signalCount = state.range(0);
  gridnet::BuildGrid(signalCount == 2000 ? gridnet::GridSize{40, 50} : gridnet::GridSize{100, 100});
  LinkIntersectionsWithCommonID();
  MakeIntersectionPositions(false);
  QByteArray bytes;
  for (auto _ : state) {
    state.PauseTiming();
    UtdfIntersections().Clear();
    bytes.clear();
    state.ResumeTiming();
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (!ExportNewUTDFFile(QStringLiteral("Grid.csv"), out)) state.SkipWithError("not exported");
  }
  // FNV-1a: a file's fingerprint that fits a counter exactly.
  uint32_t hash = 2166136261u;
  for (char c : bytes) hash = (hash ^ uint8_t(c)) * 16777619u;
  state.counters["signals"] = double(signalCount);
  state.counters["nodes"] = double(UtdfIntersections().Count());
  state.counters["file_bytes"] = double(bytes.size());
  state.counters["file_hash"] = double(hash);
  state.SetItemsProcessed(int64_t(state.iterations()) * signalCount);
}

BENCHMARK(BM_ExportCombinedUtdf)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  samplenet::ClearDocument();
  return 0;
}
