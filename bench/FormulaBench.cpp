// Cost of evaluating a compiled report formula: arithmetic, a comparison, an
// if, two functions and four variables, compiled once and evaluated over 10
// million rows of a one-row variable list whose values change per row (as
// the report quantities of successive GPS points do). Reports evaluations
// per second ("items_per_second").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

namespace {

constexpr int64_t kRows = 10'000'000;
constexpr size_t kTableRows = 1 << 16;

std::vector<double> columnValues(uint64_t seed) {
  std::vector<double> v(kTableRows);
  for (double& x : v) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    x = double(seed >> 11) * 0x1.0p-53 * 100 - 20;
  }
  return v;
}

void evaluateRows(benchmark::State& state, const char* formula) {
  const std::vector<double> c1 = columnValues(1), c2 = columnValues(2), c3 = columnValues(3), c4 = columnValues(4);
  TRPNExpression e;
  e.Compile(QString::fromLatin1(formula));
  TDoubleArray row(4);
  TDoubleArrayVariableList list(row);
  double sum = 0;
  for (auto _ : state) {
    for (int64_t r = 0; r < kRows; ++r) {
      const size_t k = size_t(r) & (kTableRows - 1);
      row[0] = c1[k];
      row[1] = c2[k];
      row[2] = c3[k];
      row[3] = c4[k];
      sum += e.Evaluate(list);
    }
    e.Reset();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void ReportFormula(benchmark::State& state) {
  evaluateRows(state, "if(#1 > #2, Sqrt(#3*#3 + #4*#4), abs(#1 - #2)) * 0.5 + #1");
}
BENCHMARK(ReportFormula)->Unit(benchmark::kMillisecond)->Iterations(3);

// A point formula with running state: a smoothed speed difference.
void RunningFormula(benchmark::State& state) { evaluateRows(state, "RunAvg(#1 - #2, 5) + delta(#3) * 3.6"); }
BENCHMARK(RunningFormula)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
