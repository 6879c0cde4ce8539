#include <gtest/gtest.h>

#include <cmath>

#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr double kDay = 86400.0;

class TripLogPlayback : public ::testing::Test {
 protected:
  void SetUp() override { InstallTripLogCollection(); }
  void TearDown() override {
    TripLogCollection().Clear();
    Diagrams().Clear();
    DocumentContext::instance().reset();
  }
  // A drive north along one meridian, one point per time (seconds); a
  // negative time marks a disabled point.
  TTripLog& Drive(const std::vector<double>& seconds) {
    TTripLog& log = TripLogCollection().AppendNewLog();
    log.Header.ReferenceLatitude = 0.7;
    log.Header.ReferenceLongitude = -1.5;
    log.Header.ReferenceAltitude = 30;
    for (double s : seconds) {
      const float t = float(std::fabs(s) / kDay);
      log.Points.push_back({s < 0 ? -t : t, 0.0f, float(std::fabs(s) * 1e-6), 0.0f, 12.0f, 0.0f});
    }
    return log;
  }
  // Seconds since the start of the position shown.
  static double Shown() {
    const TTripLogCollection& c = TripLogCollection();
    return c.PlaybackTripLog()->PointTime(c.PlayBackTripLogPointIndex) * kDay -
           c.PlayBackSubStep * c.GetPlayBackInterval() / 1000.0;
  }
};

TEST_F(TripLogPlayback, PaceIsTheShortestSpacingAboveAFiftiethSecond) {
  struct Case {
    std::vector<double> seconds;
    int intervalMs;
  };
  const Case cases[] = {
      {{0, 1, 2, 2.03, 4, 5}, 1000},  // the 0.03 s pair does not set the pace
      {{0, 5, 7, 12}, 2000},
      {{0, -1, 3}, 1000},        // disabled points count too
      {{10}, int(kDay * 1000)},  // nothing to measure: a whole day
  };
  for (const Case& c : cases) {
    TTripLog& log = Drive(c.seconds);
    TripLogCollection().SetPlaybackTripLogSimply(&log);
    EXPECT_EQ(TripLogCollection().GetPlayBackInterval(), c.intervalMs) << c.seconds.size() << " points";
    TripLogCollection().SetPlaybackTripLogSimply(nullptr);
    EXPECT_FALSE(TripLogCollection().GetPlayingBackTrip());
  }
}

TEST_F(TripLogPlayback, StepsThroughAGapOnTheLineBetweenItsEnds) {
  TTripLog& log = Drive({0, 1, 6, 7});
  TTripLogCollection& c = TripLogCollection();
  c.SetPlaybackTripLogSimply(&log);
  TFullGPSCoordinates at;
  EXPECT_FALSE(c.GetFullGPSPlaybackCoordinates(at)) << "no point reached before the first step";

  EXPECT_NEAR(c.IncrementPlaybackTripLogPoint(1), 1.0f, 1e-3);
  EXPECT_EQ(c.PlayBackTripLogPointIndex, 0);
  EXPECT_NEAR(c.IncrementPlaybackTripLogPoint(1), 1.0f, 1e-3);
  EXPECT_NEAR(Shown(), 1.0, 1e-3);
  // The 5 s gap is crossed in 4 interpolated sub-steps, a second each.
  TFullGPSCoordinates from, to;
  log.GetFullGPSCoordinates(1, from);
  log.GetFullGPSCoordinates(2, to);
  double lastLat = from.Latitude;
  for (int k = 4; k >= 0; --k) {
    c.IncrementPlaybackTripLogPoint(1);
    EXPECT_EQ(c.PlayBackTripLogPointIndex, 2);
    EXPECT_EQ(c.PlayBackSubStepCount, 4);
    EXPECT_EQ(c.PlayBackSubStep, k) << "sub-steps count down";
    EXPECT_NEAR(Shown(), 6.0 - k, 1e-3);
    ASSERT_TRUE(c.GetFullGPSPlaybackCoordinates(at));
    EXPECT_GT(at.Latitude, lastLat - 1e-12);
    EXPECT_LE(at.Latitude, to.Latitude + 1e-12);
    EXPECT_NEAR(at.Altitude, 30, 0.01);
    lastLat = at.Latitude;
  }
  EXPECT_NEAR(at.Latitude, to.Latitude, 1e-12);
  // Past the last point the playback ends by itself.
  // Five steps asked, one made: what was moved is still told.
  EXPECT_NEAR(c.IncrementPlaybackTripLogPoint(5), 1.0f, 1e-3);
  EXPECT_FALSE(c.GetPlayingBackTrip());
  EXPECT_EQ(c.PlaybackTripLog(), nullptr);
  EXPECT_FALSE(c.GetFullGPSPlaybackCoordinates(at));
  EXPECT_EQ(at.Latitude, 0.0);
  EXPECT_EQ(c.IncrementPlaybackTripLogPoint(1), 0.0f) << "nothing plays";
}

TEST_F(TripLogPlayback, SkipBackLandsOneStepBeyondTheJump) {
  std::vector<double> seconds;
  for (int s = 0; s <= 40; s += 5) seconds.push_back(s);  // 4 sub-steps between points
  seconds.insert(seconds.begin() + 1, 1);                 // sets a 1 s pace
  TTripLog& log = Drive(seconds);
  TTripLogCollection& c = TripLogCollection();
  for (const double target : {30.0, 27.0}) {  // on a point; 3 sub-steps before one
    c.SetPlaybackTripLogSimply(&log);
    c.IncrementPlaybackTripLogPoint(int(target) + 1);
    ASSERT_NEAR(Shown(), target, 1e-3);
    c.IncrementPlaybackTripLogPoint(-16);
    EXPECT_NEAR(Shown(), target - 17, 1e-3) << "from " << target;
    c.SetPlaybackTripLogSimply(nullptr);
  }
  // Before any step a rewind shows the first point.
  c.SetPlaybackTripLogSimply(&log);
  c.IncrementPlaybackTripLogPoint(-16);
  EXPECT_EQ(c.PlayBackTripLogPointIndex, 0);
}

TEST_F(TripLogPlayback, SkipsDisabledPointsAndEndsWhereTimeStandsStill) {
  TTripLog& log = Drive({-0, 2, -3, 4, 4, 4});
  log.Points[0].RelativeTime = -1e-9f;  // disabled at the start
  TTripLogCollection& c = TripLogCollection();
  c.SetPlaybackTripLogSimply(&log);
  c.IncrementPlaybackTripLogPoint(1);
  EXPECT_EQ(c.PlayBackTripLogPointIndex, 1);
  c.IncrementPlaybackTripLogPoint(2);
  EXPECT_EQ(c.PlayBackTripLogPointIndex, 3) << "the disabled point at 3 s is passed over";
  EXPECT_EQ(c.IncrementPlaybackTripLogPoint(1), 0.0f);
  EXPECT_FALSE(c.GetPlayingBackTrip()) << "only points of the same time remained";
}

}  // namespace
