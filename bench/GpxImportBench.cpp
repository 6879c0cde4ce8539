// Importing a GPX file of 1,000,000 track points (one a second, with
// elevation and time) as the GPS view's import does, against gpsbabel
// converting the same file's track in the same run with its track option:
// "gpsbabel -t -i gpx -f FILE -o unicsv -F /dev/null" (without -t gpsbabel
// converts no track point at all, only waypoints, and writes a header line).
// Each run is a child process, so its wall time and peak resident memory
// (maxrss of that process alone) are what is reported: "peak_MiB", with its
// CPU time, "cpu_ms". At the end the mean times are compared: gpsbabel -t's
// time over ours.
//   build/bench/GpxImportBench [--points N] [--iterations N]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "bench/ChildProcess.h"
#include "triplog/TripLogXmlImport.h"

namespace {

long gPoints = 1'000'000;
int gIterations = 3;
// Mean wall seconds of each row, for the comparison at the end.
// On a busy machine the CPU seconds tell more than the wall time.
struct Row {
  double wall = 0, cpu = 0;
};
Row gOurs, gPeer;
std::string gFile;
std::string gSelf;

void writeGpx(const std::string& path, long points) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) std::abort();
  std::fputs(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\" creator=\"bench\" "
      "xmlns=\"http://www.topografix.com/GPX/1/0\">\n <trk>\n  <name>Bench drive</name>\n  <trkseg>\n",
      f);
  for (long i = 0; i < points; ++i) {
    const long s = i;
    const long day = 1 + s / 86400;
    std::fprintf(f,
                 "   <trkpt lat=\"%.8f\" lon=\"%.8f\">\n    <ele>%.1f</ele>\n    "
                 "<time>2018-09-%02ldT%02ld:%02ld:%02ld.000Z</time>\n    <speed>12.0</speed>\n   </trkpt>\n",
                 45.5 + 1e-4 * double(i % 5000), -122.6 + 1e-4 * double(i / 5000), 30 + double(i % 100) * 0.1, day,
                 (s / 3600) % 24, (s / 60) % 60, s % 60);
  }
  std::fputs("  </trkseg>\n </trk>\n</gpx>\n", f);
  std::fclose(f);
}

void measure(benchmark::State& state, const std::vector<std::string>& args, Row& mean) {
  double peak = 0, total = 0, totalCpu = 0;
  for (auto _ : state) {
    ChildUsage child;
    if (!RunChild(args, child)) {
      state.SkipWithError("the child failed");
      return;
    }
    peak = std::max(peak, child.PeakMiB);
    total += child.WallSeconds;
    totalCpu += child.CpuSeconds;
    state.SetIterationTime(child.WallSeconds);
  }
  mean.wall = total / double(state.iterations());
  mean.cpu = totalCpu / double(state.iterations());
  state.counters["cpu_ms"] = mean.cpu * 1000;
  state.counters["peak_MiB"] = peak;
  state.SetItemsProcessed(state.iterations() * gPoints);
}

// gpsbabel with its track option, so that it converts the track.
void BM_GpsbabelTracks(benchmark::State& state) {
  measure(state, {"gpsbabel", "-t", "-i", "gpx", "-f", gFile, "-o", "unicsv", "-F", "/dev/null"}, gPeer);
}

// The child: the import alone, as the program runs it. A track of days
// comes in as several trip logs of its name (each holds its times to the
// millisecond for some hours): together they hold every point, in order.
int importOnly(const char* path) {
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) return 2;
  const TXmlTripLogImport read = ReadTripLogsFromXml(file, 1);
  long points = 0;
  double end = 0;
  for (const auto& log : read.Logs) {
    if (log->PointCount() == 0 || log->Header.StartTime < end) {
      std::fprintf(stderr, "trip log %ld: out of order or empty\n", long(&log - read.Logs.data()));
      return 1;
    }
    points += log->PointCount();
    end = log->Header.StartTime + log->PointTime(log->PointCount() - 1);
  }
  if (points != gPoints) {
    std::fprintf(stderr, "%ld of %ld points in %zu trip logs\n", points, gPoints, read.Logs.size());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--points") == 0) gPoints = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--iterations") == 0) gIterations = std::max(1, std::atoi(argv[i + 1]));
  }
  if (argc >= 3 && std::strcmp(argv[1], "--import") == 0) return importOnly(argv[2]);
  QTemporaryDir dir;
  gFile = (dir.path() + QStringLiteral("/drive.gpx")).toStdString();
  gSelf = SelfExecutable(argv[0]);
  writeGpx(gFile, gPoints);
  // Read once before the rows, so that each finds the file in the page
  // cache and none pays for the disk.
  {
    QFile warm(QString::fromStdString(gFile));
    if (warm.open(QIODevice::ReadOnly))
      while (!warm.read(1 << 20).isEmpty()) {
      }
  }
  benchmark::RegisterBenchmark("Corvanta/GpxImport",
                               [](benchmark::State& s) {
                                 measure(s, {gSelf, "--import", gFile, "--points", std::to_string(gPoints)}, gOurs);
                               })
      ->UseManualTime()
      ->Iterations(gIterations)
      ->Unit(benchmark::kMillisecond);
  if (!QStandardPaths::findExecutable(QStringLiteral("gpsbabel")).isEmpty())
    benchmark::RegisterBenchmark("gpsbabel/unicsv-tracks(-t)", BM_GpsbabelTracks)
        ->UseManualTime()
        ->Iterations(gIterations)
        ->Unit(benchmark::kMillisecond);
  RunBenchmarksWithTheirOptions(argc, argv);
  if (gOurs.wall > 0 && gPeer.wall > 0)
    std::printf(
        "%ld points: ours %.0f ms (CPU %.0f ms), gpsbabel -t %.0f ms (CPU %.0f ms): gpsbabel -t takes %.2f times as "
        "long (CPU %.2f times)\n",
        gPoints, gOurs.wall * 1000, gOurs.cpu * 1000, gPeer.wall * 1000, gPeer.cpu * 1000, gPeer.wall / gOurs.wall,
        gPeer.cpu / gOurs.cpu);
  return 0;
}
