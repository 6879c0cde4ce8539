// Cost of evaluating a compiled report formula, compiled once and evaluated
// over 10 million rows of a one-row variable list whose values change per row
// (as the report quantities of successive GPS points do). Three kinds of
// formula: arithmetic with a comparison, an if and two functions; the same
// shape with max and Round; trigonometry and exp. Where muparser is at hand
// the same formulas run through it in the same run, over the same rows, as
// the peer to beat. Reports evaluations per second ("items_per_second").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/RPNExpression.h"
#include "analysis/VariableList.h"

#ifdef CORVANTA_HAVE_MUPARSER
#include <muParser.h>
#endif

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

struct Columns {
  std::vector<double> c1 = columnValues(1), c2 = columnValues(2), c3 = columnValues(3), c4 = columnValues(4);
};

const Columns& columns() {
  static const Columns c;
  return c;
}

// Each formula in our language and in muparser's; #1..#4 are a..d.
struct Formula {
  const char* Ours;
  const char* Muparser;
};
constexpr Formula kReport = {"if(#1 > #2, Sqrt(#3*#3 + #4*#4), abs(#1 - #2)) * 0.5 + #1",
                             "(a > b ? sqrt(c*c + d*d) : abs(a - b)) * 0.5 + a"};
constexpr Formula kMaxRound = {"if(#1 > #2, max(#3*#3, #4*#4), Round(#1 - #2)) * 0.5 + #1",
                               "(a > b ? max(c*c, d*d) : Round(a - b)) * 0.5 + a"};
constexpr Formula kTrig = {"sin(#1) * cos(#2) + exp(#3 / 50) - cos(#4)", "sin(a) * cos(b) + exp(c / 50) - cos(d)"};

template <class Evaluate, class Restart>
void evaluateRows(benchmark::State& state, double* row, Evaluate&& evaluate, Restart&& restart) {
  const Columns& c = columns();
  double sum = 0;
  for (auto _ : state) {
    for (int64_t r = 0; r < kRows; ++r) {
      const size_t k = size_t(r) & (kTableRows - 1);
      row[0] = c.c1[k];
      row[1] = c.c2[k];
      row[2] = c.c3[k];
      row[3] = c.c4[k];
      sum += evaluate();
    }
    restart();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void ours(benchmark::State& state, const char* formula) {
  TRPNExpression e;
  e.Compile(QString::fromLatin1(formula));
  TDoubleArray row(4);
  TDoubleArrayVariableList list(row);
  evaluateRows(
      state, row.data(), [&] { return e.Evaluate(list); }, [&] { e.Reset(); });
}

void ReportFormula(benchmark::State& state) { ours(state, kReport.Ours); }
BENCHMARK(ReportFormula)->Unit(benchmark::kMillisecond)->Iterations(3);
void MaxRoundFormula(benchmark::State& state) { ours(state, kMaxRound.Ours); }
BENCHMARK(MaxRoundFormula)->Unit(benchmark::kMillisecond)->Iterations(3);
void TrigFormula(benchmark::State& state) { ours(state, kTrig.Ours); }
BENCHMARK(TrigFormula)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef CORVANTA_HAVE_MUPARSER
double roundHalfAway(double x) { return std::round(x); }

void peer(benchmark::State& state, const char* formula) {
  double row[4] = {};
  mu::Parser p;
  p.DefineVar("a", &row[0]);
  p.DefineVar("b", &row[1]);
  p.DefineVar("c", &row[2]);
  p.DefineVar("d", &row[3]);
  p.DefineFun("Round", roundHalfAway);
  p.SetExpr(formula);
  p.Eval();  // parses once; later calls run the bytecode
  evaluateRows(
      state, row, [&] { return p.Eval(); }, [] {});
}

void Muparser_ReportFormula(benchmark::State& state) { peer(state, kReport.Muparser); }
BENCHMARK(Muparser_ReportFormula)->Unit(benchmark::kMillisecond)->Iterations(3);
void Muparser_MaxRoundFormula(benchmark::State& state) { peer(state, kMaxRound.Muparser); }
BENCHMARK(Muparser_MaxRoundFormula)->Unit(benchmark::kMillisecond)->Iterations(3);
void Muparser_TrigFormula(benchmark::State& state) { peer(state, kTrig.Muparser); }
BENCHMARK(Muparser_TrigFormula)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// A point formula with running state: a smoothed speed difference.
void RunningFormula(benchmark::State& state) { ours(state, "RunAvg(#1 - #2, 5) + delta(#3) * 3.6"); }
BENCHMARK(RunningFormula)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
