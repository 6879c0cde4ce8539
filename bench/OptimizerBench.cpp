// Cost of the offset optimizer on a generated two-way artery of 30
// intersections (the seeded arteries of the optimizer's reference: mixed
// leading, lagging and no left-turn phases, scrambled starting offsets):
//   Optimize: one optimization with the options a new diagram has (the whole
//   artery, offsets only).
//   PhaseSequences: the same with the lead/lag choice on.
//   CycleLengthTable: the cycle search over every cycle from 60 to 180 s in
//   1 s steps (121 optimizations of the artery, each scored into the table),
//   the fake chooser taking the best row; then the final optimization; on
//   the artery of 30 and on one of 100 intersections.
// Building the artery again before each run is not counted. Aim: one
// optimization of 30 intersections well under 1 s, the table under 10 s.
#include <benchmark/benchmark.h>

#include "bench/SameCounters.h"

#include "model/DocumentContext.h"
#include "model/OffsetOptimizer.h"
#include "tests/model/ExhaustiveOffsets.h"
#include "tests/model/GeneratedArteries.h"

namespace {

// Every row carries every counter of the program (CSV output).
void allCounters(benchmark::State& state) { SameCounters(state, {"start", "score", "rows"}); }

constexpr int kIntersections = 30;
constexpr uint64_t kSeed = 30;

TDiagramRoute* build(uint8_t options, int count) {
  generatedartery::ArteryShape shape;
  shape.Seed = kSeed;
  shape.Count = count;
  TDiagramRoute* route = generatedartery::BuildArtery(shape);
  route->ArterialParameters.ArterialWide.OptimizationOptions = options;
  return route;
}

class BestRow : public IOptimizerServices {
 public:
  bool Implements(const char*) const override { return true; }
  int ChooseCycleLength(const TCycleLengthTable& table) override {
    int best = 0;
    for (int k = 1; k <= table.LastIndex; ++k)
      if (table.Scores[size_t(k)].TotalBandQuality[scPostedSpeedLimit] >
          table.Scores[size_t(best)].TotalBandQuality[scPostedSpeedLimit])
        best = k;
    rows = table.LastIndex + 1;
    return best;
  }
  int rows = 0;
};

void run(benchmark::State& state, uint8_t options, bool cycleSearch, int count = kIntersections) {
  BestRow chooser;
  ScopedOptimizerServices installed(&chooser);
  SetOptimizationCycleIncrement(1.0f);
  double start = 0, result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TDiagramRoute* route = build(options, count);
    TNetworkTimingPlanRecord& plan = DocumentContext::instance().currentTimingPlan();
    plan.OptimizeCycleLength = cycleSearch ? 1 : 0;
    plan.MinCycleLength = 60;
    plan.MaxCycleLength = 180;
    start = exhaustive::ArteryScore(route);
    state.ResumeTiming();
    if (DoOptimization(0) != TOptimizationOutcome::Done) state.SkipWithError("not optimized");
    state.PauseTiming();
    result = exhaustive::ArteryScore(route);
    state.ResumeTiming();
  }
  // The band score before and after, so that a run that does nothing shows.
  state.counters["start"] = start;
  state.counters["score"] = result;
  if (cycleSearch) state.counters["rows"] = chooser.rows;
  allCounters(state);
}

void BM_Optimize(benchmark::State& state) { run(state, 0, false); }
void BM_OptimizePhaseSequences(benchmark::State& state) { run(state, 1, false); }
void BM_CycleLengthTable(benchmark::State& state) { run(state, 0, true, int(state.range(0))); }

BENCHMARK(BM_Optimize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizePhaseSequences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleLengthTable)->Arg(kIntersections)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
