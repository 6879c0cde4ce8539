// Earth-centred positions of a trip log's points converted once for an
// analysis against each point converted on its own, on several drives; and
// the crossings and stops of an analysis inside one pass against those of
// analyses that each convert for themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "model/DiagramRoute.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/GeographUtils.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"

namespace {

bool sameXYZ(const TECRCoordinates& a, const TECRCoordinates& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class TripLogConvertedPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    artery.Build(4, 1000, 30);
    // The options are global, so they are reset before the test and again after it.
    ResetTTandDOptions();
  }
  void TearDown() override {
    samplenet::ClearDocument();
    ResetTTandDOptions();
  }

  // Drives along the artery: steady, with a wait and a turn back, beside the
  // street at varying altitude, and one with points switched off.
  std::vector<std::unique_ptr<TTripLog>> drives() const {
    // Each call builds new logs from the same samples, so two calls give equal sets that can be
    // analysed separately.
    std::vector<std::unique_ptr<TTripLog>> out;
    const double fps = 44;
    std::vector<ScriptedSample> steady, waiting, wandering;
    for (int t = 0; t < 120; ++t) steady.push_back({double(t), -200 + fps * t, 0, fps * kScriptedFoot, M_PI / 2});
    double x = -300;
    for (int t = 0; t < 300; ++t) {
      // The car stands at x = 1504 for the 39 samples from 41 to 79, goes on to 4584 and from
      // sample 150 drives back, 12 to the side and with the opposite heading.
      const bool wait = t > 40 && t < 80;
      const bool back = t >= 150;
      if (!wait) x += back ? -fps : fps;
      waiting.push_back(
          {double(t), x, back ? -12.0 : 0.0, wait ? 0 : fps * kScriptedFoot, back ? -M_PI / 2 : M_PI / 2});
    }
    for (int t = 0; t < 200; ++t)
      wandering.push_back({double(t), -100 + 20.0 * t, 30 * std::sin(t / 7.0), 9, M_PI / 2});
    out.push_back(artery.MakeLog(steady));
    out.push_back(artery.MakeLog(waiting));
    out.push_back(artery.MakeLog(wandering));
    // The samples give no altitude, so it is written into the finished log, swinging by up to 40
    // either way.
    for (size_t i = 0; i < out.back()->Points.size(); ++i)
      out.back()->Points[i].RelativeAltitude = float(std::sin(double(i)) * 40);
    out.push_back(artery.MakeLog(steady));
    // Ten points, 10 to 37 in steps of three, so disabled points lie between valid ones.
    for (int i = 10; i < 40; i += 3) out.back()->SetIsPointValid(i, false);
    return out;
  }

  ScriptedArtery artery;
};

}  // namespace

TEST_F(TripLogConvertedPoints, PositionsConvertedOnceAreThoseConvertedEachTime) {
  for (const auto& log : drives()) {
    const int n = log->PointCount();
    std::vector<TECRCoordinates> xyz, flat;
    for (int i = 0; i < n; ++i) {
      // Taken before a pass is opened, so these reference values are converted one by one.
      xyz.push_back(log->PointXYZ(i));
      flat.push_back(log->PointFlatXYZ(i));
    }
    const TTripLog::ConvertedPoints outer(*log);
    // Read in another order than the conversion's, and from a nested pass.
    for (int i = n - 1; i >= 0; --i) {
      EXPECT_TRUE(sameXYZ(log->PointFlatXYZ(i), flat[size_t(i)])) << i;
      EXPECT_TRUE(sameXYZ(log->PointXYZ(i), xyz[size_t(i)])) << i;
    }
    // Opened on the same log while the outer pass is still alive; the values must not change under
    // the second one.
    const TTripLog::ConvertedPoints inner(*log);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(sameXYZ(log->PointXYZ(i), xyz[size_t(i)])) << i;
  }
}

TEST_F(TripLogConvertedPoints, APointMovedAfterThePassIsConvertedAnew) {
  auto logs = drives();
  TTripLog& log = *logs.front();
  TECRCoordinates during{};
  {
    // The inner braces end this pass before the point is moved, so the checks below would catch a
    // position kept beyond its pass.
    const TTripLog::ConvertedPoints pass(log);
    during = log.PointXYZ(5);
  }
  log.Points[5].RelativeLatitude += 1e-5f;
  EXPECT_FALSE(sameXYZ(log.PointXYZ(5), during));
  // A new pass has to convert the points as they are now and not take up the earlier pass's
  // values.
  const TTripLog::ConvertedPoints next(log);
  EXPECT_FALSE(sameXYZ(log.PointXYZ(5), during));
  EXPECT_EQ(log.PointCount(), int(log.Points.size()));
}

TEST_F(TripLogConvertedPoints, CrossingsAndStopsAreTheSameInOnePassAsEachOnItsOwn) {
  auto own = drives();
  // A second set is needed because the stops are stored in the log itself; with one set, the
  // second analysis would replace the first one's list.
  auto shared = drives();
  ASSERT_TRUE(RefreshGPSCartesianCoordinates(*artery.Route, *artery.Nodes[0]));
  for (size_t k = 0; k < own.size(); ++k) {
    SCOPED_TRACE(k);
    const TIntersectionCrossingList alone = own[k]->CalculateIntersectionsEnRoute(artery.Route);
    // Marks the list as out of date, so that BuildListOfStops works it out here in both ways of
    // running.
    own[k]->IsStopsListDirty = true;
    own[k]->BuildListOfStops();

    // Covers both the crossings and the stops of this log and ends with the loop round.
    const TTripLog::ConvertedPoints pass(*shared[k]);
    const TIntersectionCrossingList together = shared[k]->CalculateIntersectionsEnRoute(artery.Route);
    shared[k]->IsStopsListDirty = true;
    shared[k]->BuildListOfStops();

    // Has to stop the test on a mismatch, since the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(together.size(), alone.size());
    for (size_t c = 0; c < alone.size(); ++c) {
      EXPECT_EQ(together[c].Intersection, alone[c].Intersection);
      EXPECT_EQ(together[c].StartingIndex, alone[c].StartingIndex);
      // Exact equality is meant: the same positions must lead to the same fraction, not just a
      // close one.
      EXPECT_EQ(together[c].FracDistance, alone[c].FracDistance);
    }
    ASSERT_EQ(shared[k]->TripLogStops.size(), own[k]->TripLogStops.size());
    for (size_t s = 0; s < own[k]->TripLogStops.size(); ++s) {
      EXPECT_EQ(shared[k]->TripLogStops[s]->StoppedAtIndex, own[k]->TripLogStops[s]->StoppedAtIndex);
      EXPECT_EQ(shared[k]->TripLogStops[s]->ResumedAtIndex, own[k]->TripLogStops[s]->ResumedAtIndex);
    }
  }
  // The drive that turns back must cross something, or the comparisons above could pass on empty
  // lists.
  EXPECT_FALSE(own[1]->CalculateIntersectionsEnRoute(artery.Route).empty());
}
