// A leg that meets its node at a slant is read with labels that take
// another lane group for its through (the right-turn group of the diagonal
// direction, the left-turn group of the other side). A left permitted in the
// phase of that through has no phase of its own, as it has none when the
// through group is the through one.
#include <gtest/gtest.h>

#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace slantedthrough {

class UtdfSlantedThrough : public ::testing::Test {
 protected:
  void SetUp() override {
    UtdfIntersections().Clear();
    ResetUtdfState();
  }
  void TearDown() override { UtdfIntersections().Clear(); }
};

TEST_F(UtdfSlantedThrough, ALeftPermittedInItsThroughsPhaseHasNoPhaseOfItsOwn) {
  struct Case {
    const char* shape;
    ApproachLaneGroupIndex through, left;
    TPackedByteArray permitted, expected;
  } cases[] = {
      {"straight labels", ALThrough, ALLeftTurn, {8, 0, 0, 0}, {0, 0, 0, 0}},
      {"through carried by the right-turn group", ALRightTurn, ALLeftTurn, {8, 0, 0, 0}, {0, 0, 0, 0}},
      {"through carried by the left-turn group", ALLeftTurn, ALHardLeftTurn, {8, 0, 0, 0}, {0, 0, 0, 0}},
      // A phase the through does not run stays the left's.
      {"left also in a phase of its own", ALRightTurn, ALLeftTurn, {8, 3, 0, 0}, {0, 3, 0, 0}},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    TUtdfIntersection* n = GetUTDFIntersectionWithID(++id, true);
    ASSERT_NE(n, nullptr);
    // Eastbound travel takes the north-east direction at this node.
    n->RectangularMapping[size_t(CompassSlot(East))] = {ADNorthEast, {c.through, c.left, ALHardRightTurn}};
    n->LaneData[c.through][ADNorthEast].Lanes = 1;
    n->LaneData[c.through][ADNorthEast].Phase = {8, 0, 0, 0};
    n->LaneData[c.left][ADNorthEast].Lanes = 1;
    n->LaneData[c.left][ADNorthEast].PermPhase = c.permitted;
    EXPECT_EQ(n->GetLaneGroupPhases(ADNorthEast, c.left, true), c.expected);
    // Asked for all its phases, the left still names the permitted ones.
    EXPECT_EQ(n->GetLaneGroupPhases(ADNorthEast, c.left, false), c.permitted);
  }
}

}  // namespace slantedthrough
