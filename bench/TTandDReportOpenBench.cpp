// Opening the travel time and delay report window on 10 and 100 trip logs
// of 1,800 one-second points each, driven back and forth along the sample's
// Lakeshore Boulevard (five signals) with every column of the report on, as
// a user's OK in the trip selection does it: the report built, the window
// shown and its first page painted. Beside it, in the same run, the window
// as it opened before: every page's HTML parsed into both of its browsers
// at once (the report itself built by today's builder for both), and as it
// opened before pages were parsed off the GUI thread ("Main": each page parsed
// into its browsers when its tab is first shown). The rows run interleaved for a fair comparison: without options
// "--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true". "BM_Open" is the wall time to the
// painted window; "BM_OpenAndShowEveryPage" adds a visit to every tab, each
// waited for until its page is in its browsers; "longest_stall_ms" is the
// longest the GUI thread was busy without handling events (a tab switch, an
// event-loop turn) on the way; CPU time is the whole process's, every thread;
// "tabN_ms" is the time from choosing tab N to its page in sight;
// "BM_Peak" runs each in a child process and reports its peak resident
// memory ("peak_MiB"), the resident memory before the window opened
// ("setup_MiB", the trip logs) and the difference ("window_MiB").
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <QFontMetrics>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/TTandDReport.h"
#include "bench/SameCounters.h"
#include "analysis/windows/TravelTimeAndDelayForm.h"
#include "appbase/PreferenceRecords.h"
#include "model/Diagrams.h"
#include "platform/DateTime.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr int kOpenBenchPoints = 1800;
constexpr int kOpenBenchMostTrips = 100;

// The sample network with its first artery's signals surveyed along a line,
// and the trip logs of the drives along it.
struct OpenBenchSetup {
  TDiagramRoute* route = nullptr;
  std::vector<TTripLog*> logs;

  OpenBenchSetup() {
    samplenet::BuildSampleNetwork();
    ResetTTandDOptions();
    std::fill(std::begin(TTandDOptions().Record.Columns), std::end(TTandDOptions().Record.Columns), uint8_t(1));
    route = Diagrams().At(0);
    ScriptedArtery placement;
    placement.Route = route;
    double n = 0, m = 0;
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(kScriptedLatitude * M_PI / 180, n, m);
    placement.ParallelRadius = n * std::cos(kScriptedLatitude * M_PI / 180);
    std::vector<double> xs;
    double x = 0;
    for (IntersectionLink* node = route->FirstIntersect[0]; node; node = node->NextIntersect[0]) {
      if (!xs.empty()) x += node->IntersectionParameters->Static.IntersectionWide.Distance;
      node->IntersectionParameters->GPSPosition.clear();
      placement.PlaceAt(*node->IntersectionParameters, x);
      xs.push_back(x);
    }
    for (int k = 0; k < kOpenBenchMostTrips; ++k) {
      // Each drive its own speed, turning points and a wait at its own signal.
      const double fps = (34 + k % 9) * 5280 / 3600.0, west = -200 - 25 * (k % 5), east = xs.back() + 150 + 10 * (k % 7);
      const double line = xs[size_t(1 + k % 3)] - 40;
      std::vector<ScriptedSample> s;
      s.reserve(kOpenBenchPoints);
      double pos = west + 13 * (k % 11), dir = 1;
      int wait = 0;
      bool waited = false;
      for (int t = 0; t < kOpenBenchPoints; ++t) {
        double speed = fps;
        if (wait > 0) {
          --wait;
          speed = 0;
        } else {
          double next = pos + dir * fps;
          if (dir > 0 && !waited && pos < line && next >= line) {
            next = line;
            wait = 10 + k % 30;
            waited = true;
          }
          if (next > east || next < west) {
            dir = -dir;
            next = pos + dir * fps;
            waited = false;
          }
          pos = next;
        }
        s.push_back({double(t), pos, dir > 0 ? 0.0 : -12.0, speed * kScriptedFoot, dir > 0 ? M_PI / 2 : -M_PI / 2});
      }
      std::unique_ptr<TTripLog> log = placement.MakeLog(s);
      log->Header.Name.set(QStringLiteral("Drive %1").arg(k + 1));
      log->Header.TripLogType = TTripLogType(k % 3);
      log->Header.StartTime = 46188.25 + double(k) / 96;
      log->UseForCalculation = true;
      logs.push_back(log.get());
      TripLogCollection().InsertLog(TripLogCollection().GetTripLogCount(), std::move(log));
    }
  }
};

OpenBenchSetup& OpenBench() {
  static OpenBenchSetup setup;
  return setup;
}

std::vector<TTripLog*> firstLogs(int trips) {
  const std::vector<TTripLog*>& all = OpenBench().logs;
  return {all.begin(), all.begin() + std::min<size_t>(size_t(trips), all.size())};
}

void allCounters(benchmark::State& state) {
  SameCounters(state, {"trips", "longest_stall_ms", "tab1_ms", "tab2_ms", "tab3_ms", "tab4_ms", "largest_page_MB",
                       "peak_MiB", "setup_MiB", "window_MiB"});
}

// ---- the window as it opened before: each page's HTML parsed into both of
// its browsers while the window was made.

TTandDReportOptions oldOptions(TDiagramRoute& diagram) {
  TTandDReportOptions o = CurrentTTandDReportOptions();
  for (int t = 0; t < 3; ++t) o.TypeColors[size_t(t)] = Preferences().DiagramColors[DATripLogNeither + t];
  const QFont hint = QToolTip::font();
  o.HintFontPixels = hint.pixelSize() > 0 ? hint.pixelSize() : std::max(1, int(hint.pointSizeF() * 96 / 72 + 0.5));
  o.HintFontName = hint.family();
  const QFontMetrics fm(QFont(QStringLiteral("Arial"), 9));
  o.LabelColumnWidth = fm.horizontalAdvance(QStringLiteral("Average Neither (n=100) "));
  o.TimeColumnWidth = fm.horizontalAdvance(QStringLiteral("13:33:33 AM"));
  int widest = 0;
  for (IntersectionLink* n = diagram.FirstAnalysisIntersect[0]; n; n = n->NextIntersect[0]) {
    if (n->IntersectionParameters)
      widest = std::max(widest, fm.horizontalAdvance(n->IntersectionParameters->NameOfIntAndID()));
    if (n == diagram.FirstAnalysisIntersect[1]) break;
  }
  o.NodeColumnWidth = std::max(widest, 4);
  return o;
}

std::unique_ptr<QWidget> openTheOldWay(const std::vector<TTripLog*>& logs, TDiagramRoute& diagram) {
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  auto* tabs = new QTabWidget(window.get());
  layout->addWidget(tabs);
  std::array<std::array<QTextBrowser*, 2>, kReportDocumentCount> browsers{};
  for (int p = 0; p < kReportDocumentCount; ++p) {
    auto* splitter = new QSplitter(Qt::Vertical, tabs);
    auto* top = new QTextBrowser(splitter);
    auto* main = new QTextBrowser(splitter);
    for (QTextBrowser* b : {top, main}) b->setLineWrapMode(QTextEdit::NoWrap);
    splitter->addWidget(top);
    splitter->addWidget(main);
    splitter->setSizes({60, 400});
    browsers[size_t(p)] = {main, top};
    QObject::connect(main->horizontalScrollBar(), &QScrollBar::valueChanged, top->horizontalScrollBar(),
                     &QScrollBar::setValue);
    tabs->addTab(splitter, QString());
  }
  const TTandDReportResult report = BuildTTandDReport(diagram, logs, oldOptions(diagram), Now());
  for (int p = 0; p < kReportDocumentCount; ++p) {
    tabs->setTabText(p, report.TabCaptions[size_t(p)]);
    for (QTextBrowser* b : browsers[size_t(p)]) {
      b->setHtml(report.Documents[size_t(p)]);
      b->scrollToAnchor(QStringLiteral("EndOfLegend"));
    }
  }
  return window;
}

// The window as it opened before pages were parsed off the GUI thread: each
// page's HTML parsed into its main browser, shared by the top one, when its
// tab is first shown.
std::unique_ptr<QWidget> openTheMainWay(const std::vector<TTripLog*>& logs, TDiagramRoute& diagram) {
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  auto* tabs = new QTabWidget(window.get());
  layout->addWidget(tabs);
  auto browsers = std::make_shared<std::array<std::array<QTextBrowser*, 2>, kReportDocumentCount>>();
  for (int p = 0; p < kReportDocumentCount; ++p) {
    auto* splitter = new QSplitter(Qt::Vertical, tabs);
    auto* top = new QTextBrowser(splitter);
    auto* main = new QTextBrowser(splitter);
    for (QTextBrowser* b : {top, main}) b->setLineWrapMode(QTextEdit::NoWrap);
    splitter->addWidget(top);
    splitter->addWidget(main);
    splitter->setSizes({60, 400});
    (*browsers)[size_t(p)] = {main, top};
    QObject::connect(main->horizontalScrollBar(), &QScrollBar::valueChanged, top->horizontalScrollBar(),
                     &QScrollBar::setValue);
    tabs->addTab(splitter, QString());
  }
  auto report = std::make_shared<TTandDReportResult>(BuildTTandDReport(diagram, logs, oldOptions(diagram), Now()));
  auto loaded = std::make_shared<std::array<bool, kReportDocumentCount>>();
  auto load = [browsers, report, loaded](int p) {
    if (p < 0 || (*loaded)[size_t(p)]) return;
    (*loaded)[size_t(p)] = true;
    QTextBrowser* main = (*browsers)[size_t(p)][0];
    main->setHtml(report->Documents[size_t(p)]);
    (*browsers)[size_t(p)][1]->setDocument(main->document());
    for (QTextBrowser* b : (*browsers)[size_t(p)]) b->scrollToAnchor(QStringLiteral("EndOfLegend"));
  };
  for (int p = 0; p < kReportDocumentCount; ++p) tabs->setTabText(p, report->TabCaptions[size_t(p)]);
  load(0);
  QObject::connect(tabs, &QTabWidget::currentChanged, window.get(), load);
  // The top browsers let go of the shared documents before the main ones go.
  QObject::connect(window.get(), &QObject::destroyed, [browsers, loaded] {
    for (int p = 0; p < kReportDocumentCount; ++p)
      if ((*loaded)[size_t(p)]) (*browsers)[size_t(p)][1]->setDocument(nullptr);
  });
  return window;
}

std::unique_ptr<QWidget> openTheNewWay(const std::vector<TTripLog*>& logs, TDiagramRoute& diagram) {
  auto form = std::make_unique<TTravelTimeAndDelayForm>(nullptr, logs, &diagram);
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  return form;
}

using Opener = std::unique_ptr<QWidget> (*)(const std::vector<TTripLog*>&, TDiagramRoute&);

// Opens the window, shows it and lets it paint; with everyPage, then shows
// each tab in turn and waits until its page is in its browsers. The window
// is returned open; Stall gets the longest the GUI thread went without
// handling events.
std::unique_ptr<QWidget> openAndShow(Opener open, const std::vector<TTripLog*>& logs, bool everyPage,
                                     double* Stall = nullptr, std::array<double, kReportDocumentCount>* Shown = nullptr) {
  double stall = 0;
  auto busy = [&](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    stall = std::max(stall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  std::unique_ptr<QWidget> w;
  busy([&] {
    w = open(logs, *OpenBench().route);
    w->resize(1200, 800);
    w->show();
    QApplication::processEvents();
  });
  if (everyPage) {
    auto* tabs = w->findChild<QTabWidget*>();
    auto* form = dynamic_cast<TTravelTimeAndDelayForm*>(w.get());
    for (int p = 0; tabs && p < tabs->count(); ++p) {
      const auto shown = std::chrono::steady_clock::now();
      busy([&] { tabs->setCurrentIndex(p); });
      for (;;) {
        busy([] { QApplication::processEvents(); });
        if (!form || form->PageLoaded(p)) break;
        QThread::msleep(2);
      }
      if (Shown && p < kReportDocumentCount)
        (*Shown)[size_t(p)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    }
  }
  if (Stall) *Stall = stall;
  return w;
}

void measureOpen(benchmark::State& state, Opener open, bool everyPage) {
  const std::vector<TTripLog*> logs = firstLogs(int(state.range(0)));
  qint64 htmlBytes = 0;
  double longestStall = 0;
  std::array<double, kReportDocumentCount> slowestShow{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double stall = 0;
    std::array<double, kReportDocumentCount> shown{};
    std::unique_ptr<QWidget> w = openAndShow(open, logs, everyPage, &stall, &shown);
    for (size_t p = 0; p < shown.size(); ++p) slowestShow[p] = std::max(slowestShow[p], shown[p]);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    longestStall = std::max(longestStall, stall);
    // The pages' sizes are the benchmark's own reading, not the window's work.
    state.PauseTiming();
    if (auto* form = dynamic_cast<TTravelTimeAndDelayForm*>(w.get()))
      for (int p = 0; p < kReportDocumentCount; ++p)
        htmlBytes = std::max(htmlBytes, qint64(form->Report().Document(p).toUtf8().size()));
    state.ResumeTiming();
    w.reset();
    QApplication::processEvents();
  }
  state.counters["trips"] = double(logs.size());
  state.counters["longest_stall_ms"] = longestStall * 1000;
  // Each tab's first show, to its page in sight (the first tab is shown on opening).
  if (everyPage)
    for (size_t p = 1; p < slowestShow.size(); ++p)
      state.counters["tab" + std::to_string(p) + "_ms"] = slowestShow[p] * 1000;
  if (htmlBytes) state.counters["largest_page_MB"] = double(htmlBytes) / 1e6;
  allCounters(state);
}

void BM_Open_Old(benchmark::State& state) { measureOpen(state, openTheOldWay, false); }
void BM_Open_Main(benchmark::State& state) { measureOpen(state, openTheMainWay, false); }
void BM_Open_New(benchmark::State& state) { measureOpen(state, openTheNewWay, false); }
void BM_OpenAndShowEveryPage_Old(benchmark::State& state) { measureOpen(state, openTheOldWay, true); }
void BM_OpenAndShowEveryPage_Main(benchmark::State& state) { measureOpen(state, openTheMainWay, true); }
void BM_OpenAndShowEveryPage_New(benchmark::State& state) { measureOpen(state, openTheNewWay, true); }

// ---- peak memory: each opening in a child process of this program.

std::string gSelf;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"): the counts of
// this process image alone (getrusage's maxrss would carry the parent's
// peak over fork and exec).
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

// The child: the setup, then the window opened (and every page shown) once;
// it writes its resident memory before the window and its peak.
int openOnce(const char* way, int trips, bool everyPage) {
  const std::vector<TTripLog*> logs = firstLogs(trips);
  const long before = statusKiB("VmRSS");
  const std::unique_ptr<QWidget> w =
      openAndShow(std::strcmp(way, "old") == 0    ? openTheOldWay
                  : std::strcmp(way, "main") == 0 ? openTheMainWay
                                                  : openTheNewWay,
                  logs, everyPage);
  std::printf("%ld %ld\n", before, statusKiB("VmHWM"));
  std::fflush(stdout);
  return w ? 0 : 1;
}

void measurePeak(benchmark::State& state, const char* way, bool everyPage) {
  double peak = 0, setup = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string trips = std::to_string(state.range(0));
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(gSelf.c_str(), gSelf.c_str(), "--open-once", way, trips.c_str(), everyPage ? "every" : "first",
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
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%ld %ld", &before, &hwm) != 2) {
      state.SkipWithError("the child failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak = std::max(peak, double(hwm) / 1024);
    setup = std::max(setup, double(before) / 1024);
  }
  state.counters["peak_MiB"] = peak;
  state.counters["setup_MiB"] = setup;
  state.counters["window_MiB"] = peak - setup;
  allCounters(state);
}

void BM_Peak_Old(benchmark::State& state) { measurePeak(state, "old", false); }
void BM_Peak_Main(benchmark::State& state) { measurePeak(state, "main", false); }
void BM_Peak_New(benchmark::State& state) { measurePeak(state, "new", false); }
void BM_PeakEveryPage_Old(benchmark::State& state) { measurePeak(state, "old", true); }
void BM_PeakEveryPage_Main(benchmark::State& state) { measurePeak(state, "main", true); }
void BM_PeakEveryPage_New(benchmark::State& state) { measurePeak(state, "new", true); }

double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

#define OPEN_BENCH(fn)                                                                                         \
  BENCHMARK(fn)->Arg(10)->Arg(kOpenBenchMostTrips)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond) \
      ->ComputeStatistics("min", minimum)->MeasureProcessCPUTime()

OPEN_BENCH(BM_Open_Old);
OPEN_BENCH(BM_Open_Main);
OPEN_BENCH(BM_Open_New);
OPEN_BENCH(BM_OpenAndShowEveryPage_Old);
OPEN_BENCH(BM_OpenAndShowEveryPage_Main);
OPEN_BENCH(BM_OpenAndShowEveryPage_New);
OPEN_BENCH(BM_Peak_Old);
OPEN_BENCH(BM_Peak_Main);
OPEN_BENCH(BM_Peak_New);
OPEN_BENCH(BM_PeakEveryPage_Old);
OPEN_BENCH(BM_PeakEveryPage_Main);
OPEN_BENCH(BM_PeakEveryPage_New);

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "--open-once") == 0)
    return openOnce(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "every") == 0);
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  gSelf = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
  // Without options: five repetitions of each row, interleaved at random.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5", interleaving = "--benchmark_enable_random_interleaving=true";
  if (argc == 1) args = {argv[0], repetitions.data(), interleaving.data()};
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
