// How opening, laying out, linking by ID and one optimizer step grow with
// the size of the document: a grid of east-west and north-south arteries
// whose crossings are one signal each (one instance on either artery, the
// same ID number), at 1,000, 4,000 and 16,000 signals.
//   Open: the saved diagram file parsed into the document, then what File
//   Open does after the read (links repaired, linked instances synced), as
//   undo and paste open a document in a running session: the heap the
//   previous document freed is reused (see BM_Open).
//   OpenCold: the same as the first open of a session does it, each from a
//   heap given back to the system (see BM_OpenCold).
//   OpenFile: the same from the file on disk, read as File Open reads it,
//   timed as OpenCold is;
//   its counter "peak_kib_per_signal" is the resident memory the first open
//   adds at its peak (from a heap trimmed of the grid built before), per
//   signal.
//   Layout: network positions made afresh.
//   LinkByID: every instance that shares an ID number linked (the grid is
//   built unlinked again before each run, not counted).
//   OptimizerStep: one offset optimization of the first artery.
// The exponent of the growth between two sizes is log(t2 / t1) / log(n2 /
// n1), from the fastest iteration (in CPU time) at each size; the 16,000-signal row of
// each kind of work carries it (counter "exponent") and prints it. Aims: at most 1.2, and the open of
// 16,000 signals under 1 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <malloc.h>

#include "bench/GridNetwork.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/LoadingParsers.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetOptimizer.h"
#include "network/NetworkLayout.h"

namespace {

// Signals of each size as rows x columns of the grid.
gridnet::GridSize gridOf(int64_t signalCount) {
  switch (signalCount) {
    case 1000:
      return {25, 40};
    case 4000:
      return {50, 80};
    default:
      return {100, 160};
  }
}

class AllOptimized : public IOptimizerServices {
 public:
  bool Implements(const char*) const override { return true; }
};

// The bytes of the linked grid's file; the grid stays the document.
QByteArray linkedGridBytes(int64_t signalCount) {
  gridnet::BuildGrid(gridOf(signalCount));
  LinkIntersectionsWithCommonID();
  MakeIntersectionPositions(false);
  TDiagramLoadingParser parser;
  QByteArray bytes;
  WriteDiagramFileBytes(parser, bytes);
  return bytes;
}

// The linked grid's file, made once per size.
const QByteArray& gridFile(int64_t signalCount) {
  static std::map<int64_t, QByteArray> files;
  auto it = files.find(signalCount);
  if (it != files.end()) return it->second;
  return files[signalCount] = linkedGridBytes(signalCount);
}

// What File Open does after reading a diagram file that becomes the
// document.
bool afterRead() {
  DocumentContext::instance().IntersectionLinksChanged = true;
  RepairIntersectionLinks();
  SyncAllLinkedIntersections();
  if (NetworkPositionsInitialized()) RepairLinkCurvature();
  return true;
}

// What File Open does with a diagram file that becomes the document.
bool open(const QByteArray& bytes) {
  TDiagramLoadingParser parser;
  return ReadDiagramFileBytes(bytes, parser) && afterRead();
}

// The linked grid's file on disk, written once per size; the grid and its
// bytes are let go again.
QString gridFileOnDisk(int64_t signalCount) {
  static QTemporaryDir folder;
  static std::map<int64_t, QString> names;
  auto it = names.find(signalCount);
  if (it != names.end()) return it->second;
  const QString name = folder.filePath(QStringLiteral("grid%1.dgm").arg(signalCount));
  {
    const QByteArray bytes = linkedGridBytes(signalCount);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  }
  samplenet::ClearDocument();
  return names[signalCount] = name;
}

// What File Open does with a diagram file on disk that becomes the document.
bool openFile(const QString& name) {
  TDiagramLoadingParser parser;
  return !name.isEmpty() && ReadDiagramFile(name, kDiagramFileVersion, parser, false) && afterRead();
}

// A value in kB of /proc/self/status ("VmRSS", "VmHWM"); 0 where unknown.
double statusKiB(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key) && line.size() > qsizetype(std::strlen(key)) && line[qsizetype(std::strlen(key))] == ':')
      return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').value(0).toDouble();
  return 0;
}

// Starts the peak resident memory afresh (Linux); false where it cannot.
bool resetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The process's CPU time: on a loaded machine the fit follows the work, not
// the other programs' share of the processors.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds per iteration of each kind of work at each size, for the exponents.
std::map<std::string, std::map<int64_t, double>>& timings() {
  static std::map<std::string, std::map<int64_t, double>> t;
  return t;
}

template <class Prepare, class Work>
void measure(benchmark::State& state, const char* kind, Prepare prepare, Work work) {
  const int64_t signalCount = state.range(0);
  double best = 1e300;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(signalCount);
    state.ResumeTiming();
    const double start = cpuSeconds();
    if (!work()) state.SkipWithError("failed");
    best = std::min(best, cpuSeconds() - start);
  }
  auto& bySize = timings()[kind];
  bySize[signalCount] = best;
  // The 16,000-signal row carries the exponent fitted against 4,000 signals.
  double exponent = 0;
  if (const auto smaller = bySize.find(signalCount / 4);
      signalCount == 16000 && smaller != bySize.end() && smaller->second > 0) {
    exponent = std::log(best / smaller->second) / std::log(4.0);
    std::fprintf(stderr, "%s: exponent %.2f between 4,000 and 16,000 signals (best %.4f s and %.4f s)\n", kind,
                 exponent, smaller->second, best);
  }
  state.counters["signals"] = double(signalCount);
  state.counters["exponent"] = exponent;
  // Every row carries the same counters (the CSV output needs them); only
  // the open from disk measures its memory.
  state.counters["peak_kib_per_signal"] = 0;
  state.SetItemsProcessed(int64_t(state.iterations()) * signalCount);
}

// Reads every page of the bytes once, as the pages of a file just read lie
// in memory: the open maps the document's pages, not its input's (a virtual
// machine may charge many microseconds for the first access to each page).
void touchOnce(const QByteArray& bytes) {
  unsigned sum = 0;
  for (qsizetype i = 0; i < bytes.size(); i += 4096) sum += uint8_t(bytes[i]);
  benchmark::DoNotOptimize(sum);
}

// Every size runs the same number of opens, each alike, under one of two
// policies. A benchmark-chosen count would time one cold open at the largest
// size against the fastest of many warm ones (their pages already mapped) at
// the smaller sizes.
constexpr int kOpenIterations = 5;

void clearDocumentAndHeap(int64_t) {
  samplenet::ClearDocument();
  malloc_trim(0);
}

// Undo and paste open a document in a running session, whose earlier
// documents' freed heap malloc hands out again (the records are far below
// its mmap threshold). One untimed open of the same size first; each timed
// open then follows the clearing of the previous one, the heap kept.
void BM_Open(benchmark::State& state) {
  const QByteArray& bytes = gridFile(state.range(0));
  touchOnce(bytes);
  samplenet::ClearDocument();
  if (!open(bytes)) {
    state.SkipWithError("failed");
    return;
  }
  measure(
      state, "Open", [](int64_t) { samplenet::ClearDocument(); }, [&] { return open(bytes); });
}

// The first open of a session: the document is cleared and its freed heap
// given back to the system before each, so each open pays the allocation
// and first touch of the pages of the document it builds.
void BM_OpenCold(benchmark::State& state) {
  const QByteArray& bytes = gridFile(state.range(0));
  touchOnce(bytes);
  measure(state, "OpenCold", clearDocumentAndHeap, [&] { return open(bytes); });
}

void BM_OpenFile(benchmark::State& state) {
  const QString name = gridFileOnDisk(state.range(0));
  // The first open's peak over what the process held before it, with the
  // heap the grid left behind given back to the system.
  clearDocumentAndHeap(0);
  const double before = statusKiB("VmRSS");
  const bool peakReset = resetPeakResident();
  bool first = true;
  double peakKiB = 0;
  measure(
      state, "OpenFile", clearDocumentAndHeap,
      [&] {
        const bool ok = openFile(name);
        if (first && peakReset) peakKiB = statusKiB("VmHWM") - before;
        first = false;
        return ok;
      });
  state.counters["peak_kib_per_signal"] = peakKiB / double(state.range(0));
}

void BM_Layout(benchmark::State& state) {
  const QByteArray& bytes = gridFile(state.range(0));
  samplenet::ClearDocument();
  open(bytes);
  measure(
      state, "Layout", [](int64_t) {},
      [] {
        MakeIntersectionPositions(false);
        return true;
      });
}

void BM_LinkByID(benchmark::State& state) {
  measure(
      state, "LinkByID", [](int64_t signalCount) { gridnet::BuildGrid(gridOf(signalCount)); },
      [] {
        LinkIntersectionsWithCommonID();
        return true;
      });
}

void BM_OptimizerStep(benchmark::State& state) {
  AllOptimized services;
  ScopedOptimizerServices installed(&services);
  const QByteArray& bytes = gridFile(state.range(0));
  measure(
      state, "OptimizerStep",
      [&](int64_t) {
        samplenet::ClearDocument();
        open(bytes);
        DocumentContext::instance().currentTimingPlan().OptimizeCycleLength = 0;
      },
      [] { return DoOptimization(0) == TOptimizationOutcome::Done; });
}

#define SIZES Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Open)->SIZES->Iterations(kOpenIterations);
BENCHMARK(BM_OpenCold)->SIZES->Iterations(kOpenIterations);
BENCHMARK(BM_OpenFile)->SIZES->Iterations(kOpenIterations);
BENCHMARK(BM_Layout)->SIZES;
BENCHMARK(BM_LinkByID)->SIZES;
BENCHMARK(BM_OptimizerStep)->SIZES;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  samplenet::ClearDocument();
  return 0;
}
