// Exporting a trip log of 1,000,000 points (one a second) as the GPS view's
// "Export Trip Log" does: a TSV table, a GPX track, KML placemarks and a
// shapefile, each written to a file; beside them gpsbabel converting the GPX
// file written here to GPX again ("gpsbabel -t -i gpx -f IN -o gpx -F OUT",
// which parses as well as writes). Each run is a child process that builds
// the trip log in memory (a few milliseconds) and writes one file, so its
// processor time (user and system, "cpu_ms") and its peak resident memory
// ("peak_MiB") are its own. The time zone variable is unset, as on the usual
// desktop: local times come from the system's zone.
//
// Every form runs at a quarter of the points and at all of them; the full
// row carries the growth exponent log(t2 / t1) / log(4) of the processor
// times ("exponent"). "file_bytes" and "md5_48" (the first 48 bits of the
// file's MD5) show that two builds wrote the same bytes. At the end the
// processor times are compared: GPX and KML against TSV, gpsbabel against
// GPX (on stderr, so that the JSON and CSV outputs stay whole). The child's
// processor time is each row's manual time, so two builds are compared by it
// with TIME=real_time:
//   build/bench/TripLogExportBench [--points N] [--iterations N]
//   TIME=real_time bash bench/compare-builds.sh OLD/bench/TripLogExportBench build/bench/TripLogExportBench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "bench/ChildProcess.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogExports.h"

namespace {

long gPoints = 1'000'000;
int gIterations = 3;
std::string gSelf;
std::string gDir;

struct Row {
  double cpu = 0;  // mean seconds
};
std::map<std::string, std::map<long, Row>> gRows;

// A drive of Points points one second apart through the day, moving.
std::unique_ptr<TTripLog> benchTripLog(long Points) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QStringLiteral("Bench drive"));
  log->Notes = "Northbound & back";
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = 45.5 * M_PI / 180;
  log->Header.ReferenceLongitude = -122.6 * M_PI / 180;
  log->Header.ReferenceAltitude = 30;
  log->Points.resize(size_t(Points));
  for (long i = 0; i < Points; ++i) {
    TTripLogPoint& p = log->Points[size_t(i)];
    p.RelativeTime = float(double(i) / 86400);
    p.RelativeLongitude = float(i) * 3e-9f;
    p.RelativeLatitude = float(i % 5000) * 1e-9f;
    p.RelativeAltitude = float(i % 100) * 0.1f;
    p.Speed = 13.4f + float(i % 7);
    p.Heading = 1.5f;
  }
  log->Initialize(false);
  return log;
}

// The child: one export of a trip log of Points points to File.
int exportOnly(const char* Form, long Points, const char* File) {
  InstallTripLogFiles();
  auto log = benchTripLog(Points);
  const QString name = QString::fromLocal8Bit(File);
  try {
    if (std::strcmp(Form, "shp") == 0)
      SaveTripLogToShapeFile(*log, name);
    else
      SaveTripLogToTableFile(*log, name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

// The first 48 bits of the MD5 of the file (a shapefile: of its three
// parts one after another); a double holds them exactly.
double md5Of48(const std::string& File) {
  QStringList parts{QString::fromStdString(File)};
  if (parts[0].endsWith(QLatin1String(".shp")))
    for (const char* ext : {".shx", ".dbf"}) parts << parts[0].chopped(4) + QLatin1String(ext);
  QCryptographicHash hash(QCryptographicHash::Md5);
  for (const QString& part : parts) {
    QFile f(part);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    hash.addData(&f);
  }
  const QByteArray d = hash.result();
  double v = 0;
  for (int i = 0; i < 6; ++i) v = v * 256 + double(uint8_t(d[i]));
  return v;
}

std::string outputOf(const std::string& Form, long Points) {
  return gDir + "/out-" + std::to_string(Points) + "." + Form;
}

// The GPX file gpsbabel reads: our own export of the same points.
std::string gpxInputOf(long Points) { return gDir + "/in-" + std::to_string(Points) + ".gpx"; }

void measure(benchmark::State& State, const std::string& Kind, long Points, const std::vector<std::string>& Args,
             const std::string& Output) {
  double peak = 0, totalCpu = 0, best = 1e300;
  for (auto _ : State) {
    ChildUsage child;
    if (!RunChild(Args, child)) {
      State.SkipWithError("the child failed");
      return;
    }
    peak = std::max(peak, child.PeakMiB);
    totalCpu += child.CpuSeconds;
    best = std::min(best, child.CpuSeconds);
    State.SetIterationTime(child.CpuSeconds);
  }
  Row& row = gRows[Kind][Points];
  row.cpu = totalCpu / double(State.iterations());
  State.counters["cpu_ms"] = row.cpu * 1000;
  State.counters["peak_MiB"] = peak;
  State.counters["points"] = double(Points);
  State.counters["file_bytes"] = double(QFile(QString::fromStdString(Output)).size());
  // gpsbabel's output is not ours to compare.
  State.counters["md5_48"] = Kind.rfind("gpsbabel", 0) == 0 ? 0 : md5Of48(Output);
  double exponent = 0;
  const auto& sizes = gRows[Kind];
  if (const auto smaller = sizes.find(Points / 4); smaller != sizes.end() && smaller->second.cpu > 0)
    exponent = std::log(row.cpu / smaller->second.cpu) / std::log(4.0);
  State.counters["exponent"] = exponent;
  State.SetItemsProcessed(State.iterations() * Points);
}

void registerSize(long Points) {
  for (const char* form : {"tsv", "gpx", "kml", "shp"}) {
    const std::string kind = std::string("Corvanta/") + form;
    const std::string out = outputOf(form, Points);
    benchmark::RegisterBenchmark((kind + "/" + std::to_string(Points)).c_str(),
                                 [=](benchmark::State& s) {
                                   measure(s, kind, Points,
                                           {gSelf, "--export", form, std::to_string(Points), out}, out);
                                 })
        ->UseManualTime()
        ->Iterations(gIterations)
        ->Unit(benchmark::kMillisecond);
  }
  if (QStandardPaths::findExecutable(QStringLiteral("gpsbabel")).isEmpty()) return;
  const std::string out = gDir + "/gpsbabel-" + std::to_string(Points) + ".gpx";
  benchmark::RegisterBenchmark(("gpsbabel/gpx-to-gpx(-t)/" + std::to_string(Points)).c_str(),
                               [=](benchmark::State& s) {
                                 measure(s, "gpsbabel/gpx-to-gpx(-t)", Points,
                                         {"gpsbabel", "-t", "-i", "gpx", "-f", gpxInputOf(Points), "-o", "gpx",
                                          "-F", out},
                                         out);
                               })
      ->UseManualTime()
      ->Iterations(gIterations)
      ->Unit(benchmark::kMillisecond);
}

void compare(const char* A, const char* B) {
  const auto a = gRows.find(A), b = gRows.find(B);
  if (a == gRows.end() || b == gRows.end()) return;
  const auto ra = a->second.find(gPoints), rb = b->second.find(gPoints);
  if (ra == a->second.end() || rb == b->second.end() || rb->second.cpu <= 0) return;
  std::fprintf(stderr, "%ld points: %s %.0f ms, %s %.0f ms of processor time: %.2f times\n", gPoints, A,
               ra->second.cpu * 1000, B, rb->second.cpu * 1000, ra->second.cpu / rb->second.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  // The usual desktop: no TZ, the system's zone.
  unsetenv("TZ");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--points") == 0) gPoints = std::max(4L, std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--iterations") == 0) gIterations = std::max(1, std::atoi(argv[i + 1]));
  }
  if (argc >= 5 && std::strcmp(argv[1], "--export") == 0) {
    QCoreApplication app(argc, argv);
    return exportOnly(argv[2], std::atol(argv[3]), argv[4]);
  }
  QTemporaryDir dir;
  gDir = dir.path().toStdString();
  // The children read the export options from a settings file of their own.
  qputenv("CORVANTA_SETTINGS", (dir.path() + QStringLiteral("/bench.reg")).toLocal8Bit());
  gSelf = SelfExecutable(argv[0]);
  const bool peer = !QStandardPaths::findExecutable(QStringLiteral("gpsbabel")).isEmpty();
  for (long points : {gPoints / 4, gPoints}) {
    if (peer) {
      ChildUsage input;
      if (!RunChild({gSelf, "--export", "gpx", std::to_string(points), gpxInputOf(points)}, input)) return 1;
    }
    registerSize(points);
  }
  RunBenchmarksWithTheirOptions(argc, argv);
  compare("Corvanta/gpx", "Corvanta/tsv");
  compare("Corvanta/kml", "Corvanta/tsv");
  compare("gpsbabel/gpx-to-gpx(-t)", "Corvanta/gpx");
  compare("gpsbabel/gpx-to-gpx(-t)", "Corvanta/kml");
  return 0;
}
