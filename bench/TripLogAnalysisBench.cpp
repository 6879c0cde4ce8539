// Analyses a trip log of 1,000,000 one-second points against the sample's
// Lakeshore Boulevard (five signals, surveyed along a straight line): the
// crossings, the visibility, every run with each link measured and its
// report quantities, and the stop list. A drive goes back and forth along
// the artery at 40 mph and waits 25 s at the middle signal's stop line on
// each eastbound pass.
#include <benchmark/benchmark.h>

#include "bench/SameCounters.h"

#include <cmath>

#include "analysis/TripTravelTimeReport.h"
#include "model/Diagrams.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"

namespace {

// Every row carries every counter of the program (CSV output).
void allCounters(benchmark::State& state) { SameCounters(state, {"crossings", "links", "runs", "stops"}); }

constexpr int kAnalysisBenchPoints = 1000000;

struct AnalysisBenchSetup {
  TDiagramRoute* route = nullptr;
  ScriptedArtery placement;
  std::unique_ptr<TTripLog> log;

  AnalysisBenchSetup() {
    samplenet::BuildSampleNetwork();
    ResetTTandDOptions();
    route = Diagrams().At(0);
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
    // Back and forth between 300 ft before the first and after the last signal.
    const double fps = 40 * 5280 / 3600.0, west = -300, east = xs.back() + 300;
    const double line = xs[xs.size() / 2] - 40;
    std::vector<ScriptedSample> s;
    s.reserve(kAnalysisBenchPoints);
    double pos = west, dir = 1;
    int wait = 0;
    bool waited = false;
    for (int t = 0; t < kAnalysisBenchPoints; ++t) {
      double speed = fps;
      if (wait > 0) {
        --wait;
        speed = 0;
      } else {
        double next = pos + dir * fps;
        if (dir > 0 && !waited && pos < line && next >= line) {
          next = line;
          wait = 25;
          waited = true;
        }
        if (next > east || next < west) {
          dir = -dir;
          next = pos + dir * fps;
          waited = false;
        }
        pos = next;
      }
      s.push_back({double(t), pos, 0, speed * kScriptedFoot, dir > 0 ? M_PI / 2 : -M_PI / 2});
    }
    log = placement.MakeLog(s);
  }
};

AnalysisBenchSetup& AnalysisBench() {
  static AnalysisBenchSetup setup;
  return setup;
}

void BM_CrossingsOfAMillionPoints(benchmark::State& state) {
  AnalysisBenchSetup& b = AnalysisBench();
  size_t crossings = 0;
  for (auto _ : state) {
    b.log->ForgetIntersectionsEnRoute(nullptr);
    crossings = b.log->CalculateIntersectionsEnRoute(b.route).size();
  }
  state.counters["crossings"] = double(crossings);
  allCounters(state);
}
BENCHMARK(BM_CrossingsOfAMillionPoints)->Unit(benchmark::kMillisecond);

// The report's part: the runs with every link measured and its quantities.
void BM_RunsOfAMillionPoints(benchmark::State& state) {
  AnalysisBenchSetup& b = AnalysisBench();
  b.log->CalculateIntersectionsEnRoute(b.route);
  size_t links = 0;
  for (auto _ : state) {
    links = 0;
    for (const TTripRun& run : GetTripRunsForDiagram(*b.log, *b.route, TReportUnits())) links += run.Links.size();
  }
  state.counters["links"] = double(links);
  allCounters(state);
}
BENCHMARK(BM_RunsOfAMillionPoints)->Unit(benchmark::kMillisecond);

// Everything from scratch: crossings, visibility, runs and the stop list.
void BM_AnalyseAMillionPoints(benchmark::State& state) {
  AnalysisBenchSetup& b = AnalysisBench();
  size_t runs = 0, links = 0, stops = 0;
  for (auto _ : state) {
    b.log->ForgetIntersectionsEnRoute(nullptr);
    for (int i = 0; i < Diagrams().Count(); ++i) {
      Diagrams().At(i)->VisibleTripLogs.clear();
      Diagrams().At(i)->InvisibleTripLogs.clear();
    }
    b.log->ClassifyVisibilityOnDiagram(b.route);
    const std::vector<TTripRun> r = GetTripRunsForDiagram(*b.log, *b.route, TReportUnits());
    runs = r.size();
    links = 0;
    for (const TTripRun& run : r) links += run.Links.size();
    b.log->IsStopsListDirty = true;
    b.log->BuildListOfStops();
    stops = b.log->TripLogStops.size();
  }
  state.counters["runs"] = double(runs);
  state.counters["links"] = double(links);
  state.counters["stops"] = double(stops);
  allCounters(state);
}
BENCHMARK(BM_AnalyseAMillionPoints)->Unit(benchmark::kMillisecond);

// Hostile input: 200,000 points zigzagging 60 ft across the middle signal
// at walking pace and more, each step a crossing of it in turn.
void BM_ZigzagAcrossASignal(benchmark::State& state) {
  AnalysisBenchSetup& b = AnalysisBench();
  IntersectionLink* middle = b.route->FirstIntersect[0]->NextIntersect[0]->NextIntersect[0];
  double x = 0;
  for (IntersectionLink* n = b.route->FirstIntersect[0]; n != middle; n = n->NextIntersect[0])
    x += n->NextIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance;
  std::vector<ScriptedSample> s;
  for (int t = 0; t < 200000; ++t)
    s.push_back({double(t), x + (t % 2 ? 30 : -30) + (t % 7), double(t % 5), 3.0, t % 2 ? M_PI / 2 : -M_PI / 2});
  const std::unique_ptr<TTripLog> log = b.placement.MakeLog(s);
  size_t crossings = 0;
  for (auto _ : state) {
    log->ForgetIntersectionsEnRoute(nullptr);
    crossings = log->CalculateIntersectionsEnRoute(b.route).size();
    log->IsStopsListDirty = true;
    log->BuildListOfStops();
  }
  state.counters["crossings"] = double(crossings);
  allCounters(state);
}
BENCHMARK(BM_ZigzagAcrossASignal)->Unit(benchmark::kMillisecond);

// A receiver at 10 Hz: 1,000,000 points back and forth along the artery at
// 30 mph, turning back 2 ft past the first and the last signal (so the step
// out of each turn crosses the signal again) with the way back 10 ft beside
// the way out, and waiting 60 s at the middle signal on every pass. From
// each turn the ways out and back lie side by side all through the log: the
// heading taken there must not walk through it.
void BM_AnalyseTenHertzWithWaitsAndTurns(benchmark::State& state) {
  AnalysisBenchSetup& b = AnalysisBench();
  std::vector<double> xs;
  double x = 0;
  for (IntersectionLink* node = b.route->FirstIntersect[0]; node; node = node->NextIntersect[0]) {
    if (!xs.empty()) x += node->IntersectionParameters->Static.IntersectionWide.Distance;
    xs.push_back(x);
  }
  const double step = 30 * 5280 / 3600.0 / 10, west = xs.front() - 2, east = xs.back() + 2;
  const double middle = xs[xs.size() / 2];
  std::vector<ScriptedSample> s;
  s.reserve(1000000);
  double pos = west, dir = 1;
  int wait = 0;
  bool waited = false;
  for (int t = 0; t < 1000000; ++t) {
    double speed = step * 10;
    if (wait > 0) {
      --wait;
      speed = 0;
    } else {
      double next = pos + dir * step;
      if (!waited && (next - middle) * (pos - middle) <= 0) {
        next = middle;
        wait = 600;
        waited = true;
      } else if (dir > 0 && next >= east) {
        next = east;
        dir = -1;
        waited = false;
      } else if (dir < 0 && next <= west) {
        next = west;
        dir = 1;
        waited = false;
      }
      pos = next;
    }
    s.push_back({t / 10.0, pos, dir > 0 ? 0.0 : -10.0, speed * kScriptedFoot, dir > 0 ? M_PI / 2 : -M_PI / 2});
  }
  const std::unique_ptr<TTripLog> log = b.placement.MakeLog(s);
  size_t crossings = 0, runs = 0;
  for (auto _ : state) {
    log->ForgetIntersectionsEnRoute(nullptr);
    crossings = log->CalculateIntersectionsEnRoute(b.route).size();
    runs = GetTripRunsForDiagram(*log, *b.route, TReportUnits()).size();
  }
  state.counters["crossings"] = double(crossings);
  state.counters["runs"] = double(runs);
  allCounters(state);
}
BENCHMARK(BM_AnalyseTenHertzWithWaitsAndTurns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
