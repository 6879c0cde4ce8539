#pragma once
// One row of the optimizer's reference table: a seeded artery's score at its
// starting offsets, the best score of the exhaustive search, the score the
// optimizer reaches from the start and the score after fine tuning its
// result. Shared by the reference test and `dgmtool optimize-reference`.
#include <chrono>
#include <cmath>
#include <cstdint>

#include <QString>

#include "model/Diagrams.h"
#include "model/OffsetOptimizer.h"
#include "model/OffsetShifts.h"
#include "tests/model/ExhaustiveOffsets.h"
#include "tests/model/GeneratedArteries.h"
#include "tests/tools/SampleNetwork.h"

namespace optimizerreference {

// The fine grid is the optimizer's own step (its fine tuning moves offsets
// by half seconds). Up to three intersections every combination of it is
// scored; longer arteries take a coarse grid first (see CoarseStep).
inline constexpr double kFineStep = 0.5;
inline constexpr size_t kKeptCoarse = 40;

// How far below the optimum the optimizer may end, as a share of the
// optimum: the largest shortfall measured over the reference table (seed 7
// of five intersections, 68 %), rounded up.
inline constexpr double kMarginOfOptimum = 0.70;

// Coarse step for an artery of n intersections: none (0) up to three; 2 s
// for four (about (cycle/2)^3 scores), 4 s for five.
inline double CoarseStep(int n) { return n <= 3 ? 0.0 : n == 4 ? 2.0 : 4.0; }

struct Row {
  QString Name;  // "seed N", or the sample's artery
  uint64_t Seed = 0;
  int Count = 0;
  int Cycle = 0;
  QString Phasing;
  double Start = 0;
  double Optimum = 0;
  double Optimizer = 0;
  double FineTuned = 0;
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

// Searches route (diagram index 0) exhaustively, then optimizes it with its
// stored options and scores the result, fine tunes it and scores again. The
// held intersection of the search is the first: the score depends on the
// offsets' differences only, so which one is held does not change the
// optimum.
inline void Measure(TDiagramRoute* route, Row& row) {
  row.Count = int(exhaustive::Nodes(route).size());
  row.Cycle = int(DocumentContext::instance().currentTimingPlan().CycleLength);
  row.Phasing = generatedartery::PhasingText(route);
  row.Start = exhaustive::ArteryScore(route);
  row.CoarseStep = CoarseStep(row.Count);
  auto t0 = std::chrono::steady_clock::now();
  const exhaustive::Optimum best = row.CoarseStep > 0
                                       ? exhaustive::CoarseThenFine(route, 0, row.CoarseStep, kFineStep, kKeptCoarse)
                                       : exhaustive::Search(route, 0, kFineStep);
  auto t1 = std::chrono::steady_clock::now();
  row.Optimum = best.Score;
  row.Scored = best.Scored;
  DoOptimization(Diagrams().IndexOf(route));
  auto t2 = std::chrono::steady_clock::now();
  row.Optimizer = exhaustive::ArteryScore(route);
  FineTuneOffsets(route);
  row.FineTuned = exhaustive::ArteryScore(route);
  row.SearchSeconds = std::chrono::duration<double>(t1 - t0).count();
  row.OptimizerSeconds = std::chrono::duration<double>(t2 - t1).count();
}

// A generated artery of seed and count; shorter cycles for the longer
// arteries keep their search affordable.
inline Row RunCase(uint64_t seed, int count) {
  Row row;
  row.Name = QStringLiteral("seed %1").arg(seed);
  row.Seed = seed;
  generatedartery::ArteryShape shape;
  shape.Seed = seed;
  shape.Count = count;
  shape.MaxCycle = count <= 3 ? 120 : count == 4 ? 90 : 80;
  Measure(generatedartery::BuildArtery(shape), row);
  return row;
}

// The sample's Lakeshore Boulevard (five signals, morning plan) with every
// offset moved by a seeded amount.
inline Row RunScrambledSample(uint64_t seed) {
  samplenet::BuildSampleNetwork();
  TDiagramRoute* route = Diagrams().At(0);
  generatedartery::SeededDraws rnd(seed);
  for (IntersectionLink* n : exhaustive::Nodes(route)) IncLinkedOffsets(n, route, true, rnd.Between(1, 99));
  Row row;
  row.Name = QStringLiteral("Lakeshore");
  row.Seed = seed;
  Measure(route, row);
  return row;
}

inline QString Header() {
  return QStringLiteral(
      "case       n  cycle  phasing          start    optimum  optimizer      gap   gap%  fine-tuned  search");
}

inline QString Format(const Row& r) {
  const QString grid =
      r.CoarseStep > 0 ? QStringLiteral("%1 s, then 0.5 s").arg(r.CoarseStep) : QStringLiteral("0.5 s");
  return QString::asprintf("%-9s %2d %5d  %-14s %8.4f %8.4f %9.4f %8.4f %6.1f   %9.4f  %s (%lld scores, %.1f s)",
                           qPrintable(r.Name), r.Count, r.Cycle, qPrintable(r.Phasing), r.Start, r.Optimum, r.Optimizer,
                           r.Gap(), r.GapPercent(), r.FineTuned, qPrintable(grid), r.Scored, r.SearchSeconds);
}

}  // namespace optimizerreference
