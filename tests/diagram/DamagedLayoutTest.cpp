// Drawing routines stay defined on the positions of a damaged file.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "diagram/NamesAndTimeGrid.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "tests/diagram/DiagramFixture.h"

namespace {

// Checks where T0LabelPlace puts its label when intersection positions reach the ends of the int
// range. Each case writes three positions into a small diagram and compares the returned x and
// owner. A sum of two positions or a gap between them may not fit in an int here, so the expected
// values hold only for arithmetic that avoids overflow.
struct T0Case {
  const char* name;
  int first, second, third;
  int rightEdge;
  int expectedX;
  int ownerIndex;  // 0-based intersection owning the label
};

class T0LabelOnDamagedPositions : public ::testing::TestWithParam<T0Case> {};

TEST_P(T0LabelOnDamagedPositions, SitsInTheMiddleOfTheWidestGap) {
  const T0Case& c = GetParam();
  TDiagramRoute* r = drawtest::SmallDiagram(3);
  IntersectionLink* nodes[3] = {r->FirstIntersect[0], r->FirstIntersect[0]->NextIntersect[0],
                                r->FirstIntersect[0]->NextIntersect[0]->NextIntersect[0]};
  nodes[0]->Position = c.first;
  nodes[1]->Position = c.second;
  nodes[2]->Position = c.third;
  int x = 0;
  IntersectionLink* owner = nullptr;
  T0LabelPlace(*r, c.rightEdge, x, owner);
  EXPECT_EQ(x, c.expectedX);
  EXPECT_EQ(owner, nodes[c.ownerIndex]);
}

// On equal gaps the first wins, as in the 20 and 20 near INT_MAX. From INT_MIN to 0 is one wider
// than from 0 to INT_MAX.
INSTANTIATE_TEST_SUITE_P(Cases, T0LabelOnDamagedPositions,
                         ::testing::Values(T0Case{"Ordinary", 100, 300, 400, 900, 200, 0},
                                           T0Case{"NearTheTopOfTheRange", INT_MAX - 40, INT_MAX - 20, INT_MAX, INT_MAX,
                                                  INT_MAX - 30, 0},
                                           T0Case{"AcrossTheWholeRange", INT_MIN, 0, INT_MAX, 0, INT_MIN / 2, 0},
                                           T0Case{"WidestGapSecond", -10, 0, INT_MAX, 0, INT_MAX / 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
