// Writes a trip log of 1,000,000 points to a trip-log file and reads it back
// (header check, points, signature check, the completing pass), beside a
// plain read of the same bytes. The file size is reported as a counter.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "triplog/TripLogCollection.h"

namespace {

// Shared by the builder and the read check, so a file that comes back with any other number of
// points counts as an error.
constexpr int kBenchTripPoints = 1000000;

std::unique_ptr<TTripLog> benchTripLog() {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QStringLiteral("Bench"));
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = 45.5 * M_PI / 180;
  log->Header.ReferenceLongitude = -122.6 * M_PI / 180;
  log->Points.resize(kBenchTripPoints);
  for (int i = 0; i < kBenchTripPoints; ++i) {
    TTripLogPoint& p = log->Points[size_t(i)];
    // Days since the start: the last point, 999999 / 86400, is about 11.57. Floats of that size
    // lie about 0.08 s apart, so points one second apart keep distinct times.
    p.RelativeTime = float(i) / 86400;
    p.RelativeLongitude = float(i) * 3e-9f;
    // Climbs for 5000 points and drops back to 0, while the longitude grows all the way.
    p.RelativeLatitude = float(i % 5000) * 1e-9f;
    p.RelativeAltitude = 30;
    p.Speed = 13.4f;
    p.Heading = 1.5f;
  }
  log->Initialize(false);
  log->DigitalSignatureStatus = DSValid;  // as recording leaves it
  return log;
}

struct BenchTripFile {
  QTemporaryDir dir;
  // Initialized from dir, so dir must stay declared before it.
  QString name = dir.filePath(QStringLiteral("bench.CorvTrip"));
  BenchTripFile() {
    InstallTripLogFiles();
    auto log = benchTripLog();
    TripLogCollection().SaveToTripLogFile(name, {log.get()});
  }
};

BenchTripFile& benchTripFile() {
  // Built on the first call and shared by both read benchmarks, which call this before their loops
  // so that making the file is not timed. The folder is removed when the program exits.
  static BenchTripFile file;
  return file;
}

void BM_WriteTripLogFile(benchmark::State& state) {
  InstallTripLogFiles();
  auto log = benchTripLog();
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("w.CorvTrip"));
  // Each pass writes to the same name; the log stays owned here.
  for (auto _ : state) TripLogCollection().SaveToTripLogFile(name, {log.get()});
  state.counters["file_bytes"] = double(QFile(name).size());
}
BENCHMARK(BM_WriteTripLogFile)->Unit(benchmark::kMillisecond);

void BM_ReadTripLogFile(benchmark::State& state) {
  const QString name = benchTripFile().name;
  for (auto _ : state) {
    TripLogCollection().ReadFromTripLogFile(name);
    // The count is tested first, so GetTripLog(0) is reached only when there is a log. After an
    // error Clear still runs, and then the loop ends.
    if (TripLogCollection().GetTripLogCount() != 1 ||
        TripLogCollection().GetTripLog(0)->PointCount() != kBenchTripPoints ||
        TripLogCollection().GetTripLog(0)->DigitalSignatureStatus != DSValid)
      state.SkipWithError("the trip log did not read back whole and verified");
    // Empties the collection for the next pass's count of 1; freeing the points is part of the
    // measured time.
    TripLogCollection().Clear();
  }
  state.counters["file_bytes"] = double(QFile(name).size());
}
BENCHMARK(BM_ReadTripLogFile)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
  const QString name = benchTripFile().name;
  for (auto _ : state) {
    QFile file(name);
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    // Keeps the compiler from dropping the read as unused.
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
