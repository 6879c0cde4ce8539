// Exporting the combined UTDF file of a grid of linked arteries (one signal
// at each crossing, external nodes where the arteries end) at 2,000 and
// 10,000 signals, into memory. Aim: 10,000 signals under 2 s, growing about
// n log n. The counters name the nodes written and a hash of the file's
// bytes, so that two builds can be shown to write the same file.
//
// BM_ExportRingsOverCycle exports a grid whose every signal runs a ring
// longer than its cycle, so that the export names each one: the warnings
// must not make the export grow faster than the signals (aim: 10,000
// signals under 3 s). Its counters add the warning lines told and the
// process's peak resident memory so far.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QBuffer>
#include <QCoreApplication>

#include "appbase/ErrorMsgUtils.h"
#include "bench/GridNetwork.h"
#include "bench/SameCounters.h"
#include "model/Diagrams.h"
#include "model/LinkIntersections.h"
#include "network/NetworkLayout.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"

namespace {

gridnet::GridSize gridOf(int64_t count) {
  return count == 2000 ? gridnet::GridSize{40, 50} : count == 5000 ? gridnet::GridSize{50, 100}
                                                                        : gridnet::GridSize{100, 100};
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void exportGrid(benchmark::State& state, int64_t signalCount) {
  QByteArray bytes;
  int warnings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    UtdfIntersections().Clear();
    ResetGlobalErrorStore();
    bytes.clear();
    state.ResumeTiming();
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (!ExportNewUTDFFile(QStringLiteral("Grid.csv"), out)) state.SkipWithError("not exported");
    state.PauseTiming();
    // Without a window the export's warnings go to the error store, one
    // line each.
    warnings = int(GetGlobalPlainErrorMsg().count(QStringLiteral(" ring ")));
    state.ResumeTiming();
  }
  ResetGlobalErrorStore();
  // FNV-1a: a file's fingerprint that fits a counter exactly.
  uint32_t hash = 2166136261u;
  for (char c : bytes) hash = (hash ^ uint8_t(c)) * 16777619u;
  state.counters["signals"] = double(signalCount);
  state.counters["nodes"] = double(UtdfIntersections().Count());
  state.counters["file_bytes"] = double(bytes.size());
  state.counters["file_hash"] = double(hash);
  state.counters["warnings"] = double(warnings);
  state.counters["peak_MiB"] = peakMiB();
  state.SetItemsProcessed(int64_t(state.iterations()) * signalCount);
  SameCounters(state, {"signals", "nodes", "file_bytes", "file_hash", "warnings", "peak_MiB"});
}

void BM_ExportCombinedUtdf(benchmark::State& state) {
  const int64_t signalCount = state.range(0);
  gridnet::BuildGrid(gridOf(signalCount));
  LinkIntersectionsWithCommonID();
  MakeIntersectionPositions(false);
  exportGrid(state, signalCount);
}

BENCHMARK(BM_ExportCombinedUtdf)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ExportRingsOverCycle(benchmark::State& state) {
  const int64_t signalCount = state.range(0);
  gridnet::BuildGrid(gridOf(signalCount));
  // The cross streets' through runs 60 % of the cycle beside the artery's
  // 45 % through and 12 % left: ring 1 holds 117 % of the cycle.
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
      for (DirectionIndex d : {DIInto, DIOutof})
        p->IntersectionParameters->TimingPlan[0].ApproachData[d].MovementData[Through].Split = 60;
  LinkIntersectionsWithCommonID();
  MakeIntersectionPositions(false);
  exportGrid(state, signalCount);
}

BENCHMARK(BM_ExportRingsOverCycle)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  samplenet::ClearDocument();
  return 0;
}
