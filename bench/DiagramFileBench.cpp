// Writing and reading the version-14 diagram file of a generated network
// (20 arteries of 25 intersections, 10 timing plans), against a plain read
// of the same bytes from a file into memory; parsing bytes already in memory
// alone separates the parse from the file read.
#include <benchmark/benchmark.h>

#include "bench/SameCounters.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// Every row carries every counter of the program (CSV output).
void allCounters(benchmark::State& state) { SameCounters(state, {"file_bytes", "intersections"}); }

constexpr int kArteries = 20;
constexpr int kPerArtery = 25;
constexpr int kPlans = 10;

struct Fixture {
  QTemporaryDir dir;
  QString path;
  QByteArray bytes;
  Fixture() {
    samplenet::BuildGeneratedNetwork(kArteries, kPerArtery, kPlans);
    TDiagramLoadingParser parser;
    WriteDiagramFileBytes(parser, bytes);
    path = dir.filePath(QStringLiteral("Generated.Dgm"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BM_WriteDiagramFile(benchmark::State& state) {
  Fixture& f = fixture();
  samplenet::BuildGeneratedNetwork(kArteries, kPerArtery, kPlans);
  for (auto _ : state) {
    TMemoryStream stream;
    TDiagramLoadingParser parser;
    parser.SaveNetworkInStream(true, stream);
    benchmark::DoNotOptimize(stream.Memory().data());
  }
  state.counters["file_bytes"] = double(f.bytes.size());
  allCounters(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}

// File to model: reading the file and parsing it into the document.
void BM_ReadDiagramFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    samplenet::ClearDocument();
    state.ResumeTiming();
    const QByteArray bytes = readAll(f.path);
    TDiagramLoadingParser parser;
    if (!ReadDiagramFileBytes(bytes, parser)) state.SkipWithError("read failed");
  }
  state.counters["intersections"] = double(kArteries * kPerArtery);
  allCounters(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}

// Parsing bytes already in memory into the document (no file read).
void BM_ParseDiagramBytes(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    samplenet::ClearDocument();
    state.ResumeTiming();
    TDiagramLoadingParser parser;
    if (!ReadDiagramFileBytes(f.bytes, parser)) state.SkipWithError("read failed");
  }
  allCounters(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}

// The same bytes read from the file into memory, nothing else.
void BM_PlainReadIntoMemory(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const QByteArray bytes = readAll(f.path);
    benchmark::DoNotOptimize(bytes.data());
  }
  allCounters(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}

BENCHMARK(BM_WriteDiagramFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDiagramFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDiagramBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadIntoMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  samplenet::ClearDocument();
  return 0;
}
