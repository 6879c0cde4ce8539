// The arrival status against the through band of the signal ahead.
#include <gtest/gtest.h>

#include <cmath>

#include "gps/GPSMarker.h"

namespace {

TEST(GPSMarker, ArrivalStatusAgainstTheThroughBand) {
  struct Case {
    const char* what;
    double a, b, e, q;
    TAcceptanceBandIndex status;
  };
  // Edges wrap at 100. In the last row -58 counts as 42, which is 2 past 40 and 3 short of 45;
  // both are within 10, and the late verdict must win.
  const Case cases[] = {
      {"just before the band", 37, 40, 70, 5, AB_TooEarlyArrival},
      {"just after the band began", -58, 40, 70, 5, AB_EarlyArrival},
      {"just before the band ends", -33, 40, 70, 5, AB_LateArrival},
      {"just after the band ended", -28, 40, 70, 5, AB_TooLateArrival},
      {"well inside", 0, 40, 70, 5, AB_DontKnow},
      {"early and late: late wins", -58, 40, 45, 10, AB_LateArrival},
  };
  for (const Case& c : cases) EXPECT_EQ(ArrivalStatus(c.a, c.b, c.e, c.q), c.status) << c.what;
  // NaN compares false with every number, so it must not slip into one of the four arrival
  // verdicts.
  EXPECT_EQ(ArrivalStatus(std::nan(""), 40, 70, 5), AB_DontKnow);
}

}  // namespace
