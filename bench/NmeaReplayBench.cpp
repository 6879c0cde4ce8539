// Replays a recorded NMEA file of 1,000,000 sentences (a 1 Hz drive: GGA,
// RMC, GSA and two GSV each second) through the receiver, reading the file in
// pieces. Reports sentences per second and the peak memory before and after
// the replay, which must not grow with the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "gps/NMEAStandardGPSReceiver.h"
#include "tests/tools/GpsDrive.h"

namespace {

constexpr int kSeconds = 200000;  // five sentences each

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const QString& DriveFile() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString p = dir.filePath(QStringLiteral("drive.nmea"));
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    // Written in slices so that building the file does not raise the peak.
    DriveOptions o;
    for (int from = 0; from < kSeconds; from += 1000) {
      std::vector<DrivePoint> slice;
      for (int s = from; s < from + 1000; ++s) {
        DrivePoint p;
        p.utc = o.start.addSecs(s);
        p.latitude = (45.5 + 0.0001 * std::sin(s * 0.001)) * M_PI / 180;
        p.longitude = (-122.6 + 0.00001 * (s % 5000)) * M_PI / 180;
        p.speed = 13.4 + std::sin(s * 0.01);
        p.heading = (s % 360) * M_PI / 180;
        slice.push_back(p);
      }
      f.write(DriveSentences(slice));
    }
    return p;
  }();
  return path;
}

void BM_ReplayMillionSentences(benchmark::State& state) {
  const QString path = DriveFile();
  const long before = PeakKiB();
  uint64_t sentences = 0, fixes = 0;
  for (auto _ : state) {
    TNMEAStandardGPSReceiver r;
    QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [&fixes](TGPSReceiver*) { ++fixes; });
    r.LoadFromFile(path);
    sentences += r.Statistics().Sentences;
    if (r.Statistics().ChecksumErrors || r.Statistics().ConversionErrors) state.SkipWithError("bad sentences");
  }
  state.counters["sentences_per_s"] = benchmark::Counter(double(sentences), benchmark::Counter::kIsRate);
  state.counters["sentences"] = double(sentences) / double(state.iterations());
  state.counters["fixes"] = double(fixes) / double(state.iterations());
  state.counters["peak_KiB_before"] = double(before);
  state.counters["peak_KiB_after"] = double(PeakKiB());
}
BENCHMARK(BM_ReplayMillionSentences)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
