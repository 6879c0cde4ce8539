// The optimizer's reference: the seeded arteries, the exhaustive search over
// the offset grid, and the optimizer judged against both on a few seeds (the
// whole table is `dgmtool optimize-reference`).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include <QByteArray>

#include "model/Diagrams.h"
#include "tests/model/ExhaustiveOffsets.h"
#include "tests/model/GeneratedArteries.h"
#include "tests/model/OptimizerReference.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// Every intersection's current-plan timing record, as bytes.
QByteArray TimingBytes(TDiagramRoute* route) {
  QByteArray bytes;
  for (IntersectionLink* n : exhaustive::Nodes(route)) {
    const TIntersectTimingPlanRecord& t = exhaustive::CurrentPlan(n);
    bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
  }
  return bytes;
}

class OptimizerReferenceTest : public ::testing::Test {
 protected:
  void TearDown() override { samplenet::ClearDocument(); }
  static TDiagramRoute* build(uint64_t seed, int count, int maxCycle = 120) {
    generatedartery::ArteryShape shape;
    shape.Seed = seed;
    shape.Count = count;
    shape.MaxCycle = maxCycle;
    return generatedartery::BuildArtery(shape);
  }
};

TEST_F(OptimizerReferenceTest, SameSeedBuildsSameArteryAndSeedsDiffer) {
  const QByteArray first = TimingBytes(build(7, 4));
  const QByteArray again = TimingBytes(build(7, 4));
  EXPECT_EQ(first, again);
  EXPECT_NE(first, TimingBytes(build(8, 4)));
}

TEST_F(OptimizerReferenceTest, SeedsVaryPhasingCycleAndDistancesWithConsistentSplits) {
  std::set<QChar> letters;
  std::set<int> cycles;
  std::set<float> distances;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    TDiagramRoute* route = build(seed, 4);
    cycles.insert(int(DocumentContext::instance().currentTimingPlan().CycleLength));
    for (QChar c : generatedartery::PhasingText(route))
      if (c != QLatin1Char(' ')) letters.insert(c);
    for (IntersectionLink* n : exhaustive::Nodes(route)) {
      distances.insert(n->IntersectionParameters->Static.IntersectionWide.Distance);
      const TIntersectTimingPlanRecord& t = exhaustive::CurrentPlan(n);
      // Both arterial approaches share one arterial phase time, and the
      // cross street runs the rest of the cycle.
      const auto& right = t.ApproachData[DIRight].MovementData;
      const auto& left = t.ApproachData[DILeft].MovementData;
      const float arterial = right[Through].Split + right[LeftTurn].Split;
      EXPECT_FLOAT_EQ(arterial, left[Through].Split + left[LeftTurn].Split) << "seed " << seed;
      EXPECT_FLOAT_EQ(100.0f, arterial + t.ApproachData[DIInto].MovementData[Through].Split) << "seed " << seed;
      for (DirectionIndex d : {DIRight, DILeft})
        if (t.ApproachData[d].ApproachWide.LeftPhaseSeq == None)
          EXPECT_EQ(0.0f, t.ApproachData[d].MovementData[LeftTurn].Split) << "seed " << seed;
    }
  }
  EXPECT_EQ((std::set<QChar>{QLatin1Char('L'), QLatin1Char('G'), QLatin1Char('-')}), letters);
  EXPECT_GE(cycles.size(), 3u);
  EXPECT_GE(distances.size(), 10u);
}

// The search finds the best grid point, leaves the artery as it was, and its
// best offsets score what it reports.
TEST_F(OptimizerReferenceTest, SearchReportsTheBestGridPointAndPutsTheArteryBack) {
  TDiagramRoute* route = build(3, 3, 60);
  const QByteArray before = TimingBytes(route);
  const exhaustive::Optimum best = exhaustive::Search(route, 0, 0.5);
  EXPECT_EQ(before, TimingBytes(route));
  EXPECT_EQ(120 * 120, best.Scored);
  const std::vector<IntersectionLink*> nodes = exhaustive::Nodes(route);
  ASSERT_EQ(nodes.size(), best.OffsetSec.size());
  // The held intersection keeps its offset.
  EXPECT_NEAR(exhaustive::OffsetSec(route, nodes[0]), best.OffsetSec[0], 1e-4);
  // Every grid point scores no more than the optimum; the optimum's own
  // offsets score it.
  double bestSeen = -HUGE_VAL;
  for (double a = 0; a < 60; a += 7.5)
    for (double b = 0.5; b < 60; b += 11.5) {
      exhaustive::SetOffsetSec(route, nodes[1], a);
      exhaustive::SetOffsetSec(route, nodes[2], b);
      const double s = exhaustive::ArteryScore(route);
      EXPECT_LE(s, best.Score + 1e-9) << a << " " << b;
      bestSeen = std::max(bestSeen, s);
    }
  EXPECT_LT(bestSeen, best.Score);  // the sparse probe does not hit it by chance
  for (size_t i = 1; i < nodes.size(); ++i) exhaustive::SetOffsetSec(route, nodes[i], best.OffsetSec[i]);
  EXPECT_NEAR(best.Score, exhaustive::ArteryScore(route), 1e-9);
}

// The coarse grid's cells refined on the fine grid only visit fine grid
// points, so they never beat the full search; on these seeds they find its
// optimum.
TEST_F(OptimizerReferenceTest, CoarseThenFineReachesTheFullSearchOptimum) {
  for (uint64_t seed : {4u, 5u}) {
    TDiagramRoute* route = build(seed, 3, 60);
    const QByteArray before = TimingBytes(route);
    const exhaustive::Optimum full = exhaustive::Search(route, 0, 0.5);
    const exhaustive::Optimum coarse = exhaustive::CoarseThenFine(route, 0, 4.0, 0.5, optimizerreference::kKeptCoarse);
    EXPECT_EQ(before, TimingBytes(route));
    EXPECT_LT(coarse.Scored, full.Scored / 4);
    EXPECT_NEAR(full.Score, coarse.Score, 1e-6) << "seed " << seed;  // offsets stored as float percent
  }
}

// The optimizer against the exhaustive search on the arteries whose whole
// fine grid is searched: never below its start (it puts the starting offsets
// back rather than end worse) and within the measured margin of the optimum.
TEST_F(OptimizerReferenceTest, OptimizerNeverEndsBelowItsStartAndStaysWithinTheMarginOfTheOptimum) {
  struct Case {
    uint64_t seed;
    int count;
  };
  const Case cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {1, 3}, {3, 3}, {4, 3}, {5, 3}};
  int gains = 0;
  for (const Case& c : cases) {
    const optimizerreference::Row row = optimizerreference::RunCase(c.seed, c.count);
    SCOPED_TRACE(qPrintable(optimizerreference::Format(row)));
    ASSERT_GT(row.Optimum, 0);
    EXPECT_GE(row.Optimizer, row.Start - 1e-9);
    EXPECT_GE(row.FineTuned, row.Optimizer - 1e-9);
    EXPECT_GE(row.Optimizer, row.Optimum * (1 - optimizerreference::kMarginOfOptimum));
    // The grid's optimum bounds what offsets on the grid reach; the
    // optimizer's own offsets lie between its points, so fine tuning may end
    // a little above it, never by more than a grid step's worth.
    EXPECT_LE(row.FineTuned, row.Optimum + 0.05);
    if (row.Optimizer > row.Start + 0.01) ++gains;
  }
  // The starting offsets are scrambled: the optimizer improves most cases.
  EXPECT_GE(gains, 8);
}

}  // namespace
