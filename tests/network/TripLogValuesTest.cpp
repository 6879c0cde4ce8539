// Values measured instead of typed: the straight-line distance offer, the
// reference speed of a link colour and an offset moved by a travel time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "network/TripLogValues.h"

namespace {

TEST(TripLogValues, StraightLineDistanceOffer) {
  struct Case {
    double straight, distance;
    bool offered;
  };
  const Case cases[] = {
      {700, 650, true},    // 650 < min(697, 665)
      {700, 680, false},   // 680 >= 665
      {530, 500, true},    // still the default, 30 ft apart
      {515, 500, false},   // still the default, within 20 ft
      {530, 500.9, true},  // within a foot of the default
      {530, 510, false},   // typed: no longer the default
      {0, 100, false},     // no measured line
      {-5, 100, false},   {std::numeric_limits<double>::quiet_NaN(), 100, false},
      {100, 96, false},  // 96 >= min(97, 95)
      {100, 94.9, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OfferStraightLineDistance(c.straight, c.distance), c.offered) << c.straight << " vs " << c.distance;
}

TEST(TripLogValues, LinkColorReferenceSpeedFallsBack) {
  EXPECT_DOUBLE_EQ(LinkColorReferenceSpeed(true, 35, 40), 35);
  EXPECT_DOUBLE_EQ(LinkColorReferenceSpeed(false, 35, 40), 40);  // posted limit not used
  EXPECT_DOUBLE_EQ(LinkColorReferenceSpeed(true, 0.1, 40), 40);  // limit not above 0.1
  EXPECT_DOUBLE_EQ(LinkColorReferenceSpeed(true, 0, 0.1), kFallbackReferenceSpeed);
  EXPECT_DOUBLE_EQ(LinkColorReferenceSpeed(false, 50, 0), kFallbackReferenceSpeed);
}

TEST(TripLogValues, OffsetMovedByTravelTimeWrapsIntoTheCycle) {
  // 10 % + (20 - 30 + 5) x 100 / 100 = 5 %.
  EXPECT_NEAR(OffsetAfterTravelTime(10, 20, 30, 5, 100), 5, 1e-4);
  // Negative: 10 % + (0 - 50 + 10) x 100 / 80 = -40 % -> 60 %.
  EXPECT_NEAR(OffsetAfterTravelTime(10, 0, 50, 10, 80), 60, 1e-4);
  // Past the cycle: 90 % + 30 s of 60 s = 140 % -> 40 %.
  EXPECT_NEAR(OffsetAfterTravelTime(90, 0, 0, 30, 60), 40, 1e-4);
  // Exactly a cycle comes back to the start, never 100.
  const float whole = OffsetAfterTravelTime(0, 0, 0, 100, 100);
  EXPECT_GE(whole, 0);
  EXPECT_LT(whole, 100);
  // No cycle to divide by: the offset stays.
  EXPECT_FLOAT_EQ(OffsetAfterTravelTime(12.5f, 1, 2, 3, 0), 12.5f);
}

}  // namespace
