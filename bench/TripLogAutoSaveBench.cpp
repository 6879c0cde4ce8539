// The main thread's cost of one recorded fix while logging, with the
// per-trip file saved automatically every 15 fixes, on trips of 10^4 and
// 10^6 fixes already recorded: as the program records, and, for
// comparison, with the whole file signed and written on the main thread at
// each save. The writer thread's work is not counted (it runs beside).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cmath>

#include "model/DocumentContext.h"
#include "triplog/TripLogAutoSave.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr int kBenchSaveEvery = 15;
constexpr double kBenchSecond = 1.0 / 86400;
constexpr double kBenchMetre = 1 / 6367000.0;

std::unique_ptr<TTripLog> benchRecordedLog(size_t n) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QStringLiteral("Bench"));
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = 45.5 * M_PI / 180;
  log->Header.ReferenceLongitude = -122.6 * M_PI / 180;
  log->LoggingTripFileName = QStringLiteral("Bench trip");
  log->Points.resize(n);
  for (size_t i = 0; i < n; ++i)
    log->Points[i] = {float(double(i) * kBenchSecond), 0, float(double(i % 100000) * kBenchMetre), 30, 10, 0};
  log->Initialize(false);
  log->DigitalSignatureStatus = DSValid;  // as recording leaves it
  return log;
}

TTripLogPoint benchNextFix(const TTripLog& log) {
  TTripLogPoint p = log.Points.back();
  p.RelativeTime += float(kBenchSecond);
  p.RelativeLatitude += float(10 * kBenchMetre);
  return p;
}

void benchRecording(benchmark::State& state, const std::function<void(TTripLog&)>& save) {
  QTemporaryDir dir;
  Doc().DocumentFileName = dir.filePath(QStringLiteral("Bench.Dgm"));
  InstallTripLogFiles();
  auto log = benchRecordedLog(size_t(state.range(0)));
  save(*log);
  TTripLogAutoSaver::Instance().Flush();
  int dirty = 0;
  for (auto _ : state) {
    log->AddPoint(benchNextFix(*log));
    if (++dirty >= kBenchSaveEvery) {
      dirty = 0;
      save(*log);
    }
  }
  // After the timed loop: the writer finishes before the folder goes.
  TTripLogAutoSaver::Instance().Flush();
  TTripLogAutoSaver::Instance().Forget();
  state.counters["points"] = double(log->PointCount());
}

void BM_RecordWithAutomaticSaves(benchmark::State& state) {
  benchRecording(state, [](TTripLog& log) { TTripLogAutoSaver::Instance().Save(log); });
}
BENCHMARK(BM_RecordWithAutomaticSaves)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_RecordWithWholeSavesOnTheMainThread(benchmark::State& state) {
  benchRecording(state, [](TTripLog& log) { log.SaveToTripLogFile(); });
}
BENCHMARK(BM_RecordWithWholeSavesOnTheMainThread)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
