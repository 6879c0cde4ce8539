// The arterial timings report of every diagram written to PDF as "dgmtool
// report timings" writes it. PrintPdf: generated arteries of three signals
// each (three pages per artery) at 20, 40 and 80 arteries, about 60, 120 and
// 240 pages. PrintPdfLong: arteries of 24 signals (a corridor's length, its
// diagram's pages one run of page ends) at 2, 4 and 8 arteries, about 45, 90
// and 180 pages. The report is built once per size outside the time; each
// iteration prints a copy of it (its pages made afresh) into a PDF in
// memory. The growth should be linear in the pages; the largest row carries
// the exponent between the smallest and the largest size ("exponent", from
// the fastest iteration in CPU time), and every row the fastest iteration's
// CPU time per page ("ms_per_page"). "Peak" prints each size once in a child
// process of this program and reports its peak resident memory and that over
// the memory the built report held before ("print_MiB").
//   TimingsReportBench --write-document ARTERIES FILE [SIGNALS] writes the
//   document (SIGNALS an artery, 3 unless given), for dgmtool.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "bench/SameCounters.h"
#include "diagram/DiagramPrinting.h"
#include "diagram/DiagramSetup.h"
#include "diagram/ReportDocument.h"
#include "diagram/TimingsReport.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "tests/tools/SampleNetwork.h"

namespace {

constexpr int kSignalsPerArtery = 3;
constexpr int kSignalsPerLongArtery = 24;

TReport buildReport(int arteries, int signalsPerArtery = kSignalsPerArtery) {
  samplenet::BuildGeneratedNetwork(arteries, signalsPerArtery, 1);
  InstallDiagramDrawing();
  TReport report;
  if (PresetChosenDiagrams(nullptr)) BuildTimingsReport(report);
  return report;
}

// Prints as the PDF export does; returns the pages printed.
int printPdf(const TReport& report, QByteArray& bytes) {
  bytes.clear();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setResolution(300);
  pdf.setTitle(report.Title);
  pdf.setCreator(QStringLiteral("Corvanta"));
  return report.Print(pdf);
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void allCounters(benchmark::State& state) {
  SameCounters(state, {"arteries", "signals", "pages", "pdf_MB", "exponent", "ms_per_page", "peak_MiB", "print_MiB"});
}

void printPdfOfSize(benchmark::State& state, int signalsPerArtery, int smallest, int largest) {
  static std::map<std::pair<int, int64_t>, double> best;
  const int arteries = int(state.range(0));
  const TReport report = buildReport(arteries, signalsPerArtery);
  QByteArray bytes;
  int pages = 0;
  double fastest = 1e300;
  for (auto _ : state) {
    // A report of its own each time, as each export of a newly built one:
    // its pages are made in the time.
    state.PauseTiming();
    TReport fresh;
    fresh.Title = report.Title;
    fresh.FooterText = report.FooterText;
    fresh.Blocks = report.Blocks;
    state.ResumeTiming();
    const double start = cpuSeconds();
    pages = printPdf(fresh, bytes);
    fastest = std::min(fastest, cpuSeconds() - start);
    if (pages <= 0) state.SkipWithError("no page printed");
  }
  best[{signalsPerArtery, arteries}] = fastest;
  if (const auto first = best.find({signalsPerArtery, smallest});
      arteries == largest && first != best.end() && first->second > 0) {
    state.counters["exponent"] = std::log(fastest / first->second) / std::log(double(largest) / smallest);
    std::fprintf(stderr, "PrintPdf (%d signals an artery): exponent %.2f between %d and %d arteries\n",
                 signalsPerArtery, state.counters["exponent"].value, smallest, largest);
  }
  state.counters["arteries"] = arteries;
  state.counters["signals"] = signalsPerArtery;
  state.counters["pages"] = pages;
  if (pages > 0) state.counters["ms_per_page"] = 1000 * fastest / pages;
  state.counters["pdf_MB"] = double(bytes.size()) / 1e6;
  allCounters(state);
}

void BM_PrintPdf(benchmark::State& state) { printPdfOfSize(state, kSignalsPerArtery, 20, 80); }
void BM_PrintPdfLong(benchmark::State& state) { printPdfOfSize(state, kSignalsPerLongArtery, 2, 8); }

// ---- peak memory: each print in a child process of this program.

std::string gSelf;

long statusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  std::fclose(f);
  return value;
}

int printOnce(int arteries, int signalsPerArtery) {
  const TReport report = buildReport(arteries, signalsPerArtery);
  const long before = statusKiB("VmRSS");
  QByteArray bytes;
  const int pages = printPdf(report, bytes);
  std::printf("%ld %ld %d\n", before, statusKiB("VmHWM"), pages);
  return pages > 0 ? 0 : 1;
}

void BM_Peak(benchmark::State& state) {
  double peak = 0, print = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const std::string arteries = std::to_string(state.range(0));
    const std::string signalsPerArtery = std::to_string(state.range(1));
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(gSelf.c_str(), gSelf.c_str(), "--print-once", arteries.c_str(), signalsPerArtery.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[64];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(got));
    close(out[0]);
    int status = 0;
    long before = 0, hwm = 0;
    int pages = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%ld %ld %d", &before, &hwm, &pages) != 3) {
      state.SkipWithError("the child failed");
      return;
    }
    peak = double(hwm) / 1024;
    print = double(hwm - before) / 1024;
    state.counters["pages"] = pages;
  }
  state.counters["arteries"] = double(state.range(0));
  state.counters["signals"] = double(state.range(1));
  state.counters["peak_MiB"] = peak;
  state.counters["print_MiB"] = print;
  allCounters(state);
}

BENCHMARK(BM_PrintPdf)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PrintPdfLong)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Peak)
    ->Args({20, kSignalsPerArtery})
    ->Args({80, kSignalsPerArtery})
    ->Args({2, kSignalsPerLongArtery})
    ->Args({8, kSignalsPerLongArtery})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--print-once") == 0) return printOnce(std::atoi(argv[2]), std::atoi(argv[3]));
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--write-document") == 0) {
    buildReport(std::atoi(argv[2]), argc == 5 ? std::atoi(argv[4]) : kSignalsPerArtery);
    TDiagramLoadingParser parser;
    QByteArray bytes;
    WriteDiagramFileBytes(parser, bytes);
    QFile file(QString::fromLocal8Bit(argv[3]));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
  }
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  gSelf = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  samplenet::ClearDocument();
  return 0;
}
