#pragma once
// One row of the optimizer's reference table: a seeded artery's score at its
// starting offsets, the best score of the exhaustive search and the score
// the optimizer reaches from the start. Shared by the reference test and
// `dgmtool optimize-reference`.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>

#include <QString>

#include "tests/model/ExhaustiveOffsets.h"
#include "tests/model/GeneratedArteries.h"

namespace optimizerreference {

// The fine grid is the optimizer's own step (its fine tuning moves offsets
// by half seconds). Up to three intersections every combination of it is
// scored; longer arteries take a coarse grid first (see CoarseStep).
inline constexpr double kFineStep = 0.5;
inline constexpr size_t kKeptCoarse = 40;

// Coarse step for an artery of n intersections: none (0) up to three; 2 s
// for four (about (cycle/2)^3 scores), 4 s for five.
inline double CoarseStep(int n) { return n <= 3 ? 0.0 : n == 4 ? 2.0 : 4.0; }

struct Row {
  uint64_t Seed = 0;
  int Count = 0;
  int Cycle = 0;
  QString Phasing;
  double Start = 0;
  double Optimum = 0;
  double Optimizer = 0;
  double CoarseStep = 0;  // 0: every combination of the fine grid
  long long Scored = 0;
  double SearchSeconds = 0;
  double OptimizerSeconds = 0;
  double Gap() const { return Optimum - Optimizer; }
  // The gap in percent of the optimum's distance from the start: 0 when the
  // optimizer reaches the optimum, 100 when it gains nothing.
  double GapPercent() const {
    const double room = Optimum - Start;
    return room > 1e-9 ? 100.0 * Gap() / room : 0.0;
  }
};

// Builds the artery of seed and count, searches it exhaustively, then runs
// optimize on it (the diagram's index) and scores the result. The held
// intersection of the search is the first: the score depends on the
// offsets' differences only, so which one is held does not change the
// optimum.
inline Row RunCase(uint64_t seed, int count, const std::function<void(int diagramIndex)>& optimize) {
  Row row;
  row.Seed = seed;
  row.Count = count;
  generatedartery::ArteryShape shape;
  shape.Seed = seed;
  shape.Count = count;
  shape.MaxCycle = count <= 3 ? 120 : count == 4 ? 90 : 80;
  TDiagramRoute* route = generatedartery::BuildArtery(shape);
  row.Cycle = int(DocumentContext::instance().currentTimingPlan().CycleLength);
  row.Phasing = generatedartery::PhasingText(route);
  row.Start = exhaustive::ArteryScore(route);
  row.CoarseStep = CoarseStep(count);
  auto t0 = std::chrono::steady_clock::now();
  const exhaustive::Optimum best = row.CoarseStep > 0
                                       ? exhaustive::CoarseThenFine(route, 0, row.CoarseStep, kFineStep, kKeptCoarse)
                                       : exhaustive::Search(route, 0, kFineStep);
  auto t1 = std::chrono::steady_clock::now();
  row.Optimum = best.Score;
  row.Scored = best.Scored;
  optimize(0);
  auto t2 = std::chrono::steady_clock::now();
  row.Optimizer = exhaustive::ArteryScore(route);
  row.SearchSeconds = std::chrono::duration<double>(t1 - t0).count();
  row.OptimizerSeconds = std::chrono::duration<double>(t2 - t1).count();
  return row;
}

inline QString Header() {
  return QStringLiteral("seed  n  cycle  phasing          start    optimum  optimizer      gap   gap%  search");
}

inline QString Format(const Row& r) {
  const QString grid = r.CoarseStep > 0 ? QStringLiteral("%1 s, then 0.5 s").arg(r.CoarseStep) : QStringLiteral("0.5 s");
  return QString::asprintf("%4llu %2d %5d  %-14s %8.4f %8.4f %9.4f %8.4f %6.1f  %s (%lld scores, %.1f s)",
                           static_cast<unsigned long long>(r.Seed), r.Count, r.Cycle, qPrintable(r.Phasing), r.Start,
                           r.Optimum, r.Optimizer, r.Gap(), r.GapPercent(), qPrintable(grid), r.Scored,
                           r.SearchSeconds);
}

}  // namespace optimizerreference
