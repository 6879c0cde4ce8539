// The barrier rule over the time each ring runs in each barrier, as the
// plan check and the UTDF export's check of the written rings both use it.
#include <gtest/gtest.h>

#include "model/ControllerPlanRules.h"

TEST(BarriersNotMet, EachBarrierWhoseRingsDoNotReachItsEndTogetherIsNamedOnce) {
  struct Case {
    const char* what;
    std::map<int, std::map<int, double>> times;
    QStringList expected;
  };
  const Case cases[] = {
      {"two rings meeting at both barriers", {{1, {{1, 40}, {2, 40}}}, {2, {{1, 60}, {2, 60}}}}, {}},
      {"within a tenth of a second", {{1, {{1, 40}, {2, 40.1}}}}, {}},
      {"phase 8 moved into barrier 2 of ring 2",
       {{1, {{1, 80}, {2, 40}}}, {2, {{1, 80}, {2, 120}}}},
       {QStringLiteral("barrier 1 lasts 80.0 s in ring 1 and 40.0 s in ring 2"),
        QStringLiteral("barrier 2 lasts 80.0 s in ring 1 and 120.0 s in ring 2")}},
      {"a ring that runs nothing in the barrier", {{1, {{1, 50}, {2, 0}}}, {2, {{2, 30}}}}, {}},
      {"four rings: the one farthest from the first is named",
       {{3, {{1, 30}, {2, 31}, {3, 25}, {4, 30}}}},
       {QStringLiteral("barrier 3 lasts 30.0 s in ring 1 and 25.0 s in ring 3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BarriersNotMet(c.times), c.expected);
  }
}
