/*
 * Checks the point lists a TMovementArrow builds for a kind and box size, then what turning,
 * copying, colouring and drawing do to them, and last the table of ready-made arrows behind
 * SplitArrow. The shape tests compare exact pixel coordinates with y growing downwards, so a
 * change in rounding or in the order of the points fails them. Arrows come from arrowOf, which
 * gives the box size before the kind. The table has to be filled by BuildSplitArrows before
 * SplitArrow is asked for an arrow.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/MovementArrow.h"
#include "tests/diagram/DiagramFixture.h"

namespace {

using drawtest::DrawingTest;

TMovementArrow arrowOf(TArrowMovementIndex kind, int size, bool leftHandDrive = false) {
  TMovementArrow a;
  a.SetBoxSize(size);
  a.SetMovementType(kind, leftHandDrive);
  return a;
}

// Compares the points in their stored order; box size, kind, colours and fading are left out.
bool samePoints(const TMovementArrow& a, const TMovementArrow& b) {
  return a.ShaftLines == b.ShaftLines && a.HeadLines == b.HeadLines && a.SecondHeadLines == b.SecondHeadLines;
}

class MovementArrowTest : public ::testing::Test, public DrawingTest {};

// Through arrows for an even and an odd box: h = size div 2, q = size div 4,
// a = round(3 size / 4) - 1, shaft inset by the 1-pixel pen.
TEST_F(MovementArrowTest, ThroughShapeForEvenAndOddBoxes) {
  // A head lists its tip first, then the barbs (a, h + q) and (a, h - q); the tests below read
  // index 0 as the tip. For 12 the barbs are at y 6 + 3 = 9 and 6 - 3 = 3, and the shaft starts at
  // a - 1 = 7.
  struct Case {
    int size;
    QVector<QPoint> head;
    QVector<QPoint> shaft;
  } cases[] = {
      // 12: h 6, q 3, a 9 - 1 = 8
      {12, {QPoint(12, 6), QPoint(8, 9), QPoint(8, 3)}, {QPoint(7, 6), QPoint(0, 6)}},
      // 13: h 6, q 3, a round(9.75) - 1 = 9
      {13, {QPoint(13, 6), QPoint(9, 9), QPoint(9, 3)}, {QPoint(8, 6), QPoint(0, 6)}},
  };
  for (const Case& c : cases) {
    const TMovementArrow a = arrowOf(AMThrough, c.size);
    EXPECT_EQ(a.HeadLines, c.head) << c.size;
    EXPECT_EQ(a.ShaftLines, c.shaft) << c.size;
    EXPECT_TRUE(a.SecondHeadLines.isEmpty());
    EXPECT_FALSE(a.Faded);
  }
}

// A turn's head points up unless exactly one of left-hand drive and a
// right-turn kind holds; then the shape is mirrored top to bottom.
TEST_F(MovementArrowTest, TurnMirrorRule) {
  // A right turn with left-hand drive meets both conditions, so the mirroring cancels out and the
  // tip stays at y 0.
  struct Case {
    TArrowMovementIndex kind;
    bool lhd;
    bool headAtTop;
  } cases[] = {
      {AMLeftTurn, false, true},       {AMLeftTurn, true, false},         {AMRightTurn, false, false},
      {AMRightTurn, true, true},       {AMPermittedLeft, false, true},    {AMPermittedLeft, true, false},
      {AMSharedLeftTurn, false, true}, {AMSharedRightTurn, false, false}, {AMSharedRightTurn, true, true},
  };
  for (const Case& c : cases) {
    const TMovementArrow a = arrowOf(c.kind, 12, c.lhd);
    ASSERT_EQ(a.HeadLines.size(), 3);
    // The tip: y 0 at the top, 12 - 0 - 1 = 11 when mirrored.
    EXPECT_EQ(a.HeadLines[0].y(), c.headAtTop ? 0 : 11) << int(c.kind) << " lhd " << c.lhd;
  }
  // The 7-point turn shaft: straight to the middle, then up at a = 8.
  const TMovementArrow left = arrowOf(AMLeftTurn, 12);
  // The doubled points (0, 6) and (6, 6) are part of the list and count towards its seven.
  EXPECT_EQ(left.ShaftLines, (QVector<QPoint>{QPoint(0, 6), QPoint(0, 6), QPoint(6, 6), QPoint(6, 6), QPoint(8, 6),
                                              QPoint(8, 4), QPoint(8, 3)}));
  EXPECT_EQ(arrowOf(AMPermittedLeft, 12).ShaftLines.size(), 4);
  EXPECT_TRUE(arrowOf(AMPermittedLeft, 12).Faded);
  EXPECT_FALSE(arrowOf(AMSharedLeftTurn, 12).Faded);
}

TEST_F(MovementArrowTest, FourQuarterTurnsGiveTheOriginal) {
  for (int size : {12, 13}) {
    for (int k = 0; k < kArrowMovementCount; ++k) {
      const TMovementArrow original = arrowOf(TArrowMovementIndex(k), size);
      TMovementArrow turned = original;
      turned.RotateQuarterTurn();
      // Without this check a turn that does nothing would pass the test of four turns.
      EXPECT_FALSE(samePoints(turned, original)) << "one quarter turn must move the arrow, kind " << k;
      for (int i = 0; i < 3; ++i) turned.RotateQuarterTurn();
      EXPECT_TRUE(samePoints(turned, original)) << "kind " << k << " size " << size;
    }
  }
}

// Turning the wrong way would also come back after four turns, so the direction is fixed here.
TEST_F(MovementArrowTest, QuarterTurnIsClockwiseOnScreen) {
  TMovementArrow a = arrowOf(AMThrough, 12);
  a.RotateQuarterTurn();
  // The tip (12, 6) goes to (12 - 6 - 1, 12): pointing down.
  EXPECT_EQ(a.HeadLines[0], QPoint(5, 12));
}

TEST_F(MovementArrowTest, PedestrianHasTwoHeadsAndKeepsThemWhenTurned) {
  TMovementArrow ped = arrowOf(AMPedestrian, 12);
  ASSERT_EQ(ped.SecondHeadLines.size(), 3);
  // Mirror of the first head left to right: x -> 12 - x - 1.
  EXPECT_EQ(ped.SecondHeadLines, (QVector<QPoint>{QPoint(-1, 6), QPoint(3, 9), QPoint(3, 3)}));
  EXPECT_EQ(ped.ShaftLines[1], QPoint(1, 6));
  ped.RotateQuarterTurn();
  EXPECT_EQ(ped.SecondHeadLines.size(), 3);
  EXPECT_EQ(ped.HeadLines.size(), 3);
}

TEST_F(MovementArrowTest, CopyFromKeepsSecondHeadAndSize) {
  TMovementArrow ped = arrowOf(AMPedestrian, 20);
  const QVector<QPoint> secondHead = ped.SecondHeadLines;
  const TMovementArrow through = arrowOf(AMThrough, 12);
  // The head points are taken over unscaled: the arrow keeps its box of 20 but now holds points
  // laid out for 12. The source's empty second head does not clear the one already there.
  ped.CopyFrom(through);
  EXPECT_EQ(ped.GetBoxSize(), 20);
  EXPECT_EQ(ped.HeadLines, through.HeadLines);
  EXPECT_EQ(ped.MyMovement, AMThrough);
  EXPECT_EQ(ped.SecondHeadLines, secondHead);

  TMovementArrow target = arrowOf(AMThrough, 12);
  // A source that does have a second head passes it on to a target without one.
  target.CopyFrom(arrowOf(AMPedestrian, 12));
  EXPECT_EQ(target.SecondHeadLines.size(), 3);
}

// The angle is in radians and the centre is (6, 6), without the one-pixel shift of
// RotateQuarterTurn. Three quarter turns would put the same tip at (6, -1), not (6, 0), so the two
// are not interchangeable.
TEST_F(MovementArrowTest, RotateByAngleTurnsAboutTheCentre) {
  TMovementArrow a = arrowOf(AMThrough, 12);
  a.RotateCCWByAngle(M_PI / 2);
  // Tip (12, 6) about (6, 6): dx 6, dy 0 -> (6 + 0, 6 - 6) = pointing up.
  EXPECT_EQ(a.HeadLines[0], QPoint(6, 0));
}

TEST_F(MovementArrowTest, FadedColourIsSixtyPercentTowardsTheArrowColour) {
  TMovementArrow a = arrowOf(AMPermittedLeft, 12);
  // The arrow's colour comes first, the background second: 0.4 x 250 = 100, 0.4 x 200 = 80, 0.4 x
  // 100 = 40.
  a.SetColors(QColor(0, 0, 0), QColor(250, 200, 100));
  // 0.6 x 0 + 0.4 x background.
  EXPECT_EQ(a.DrawColor(), QColor(100, 80, 40));
  // A new kind on the same arrow ends the fading but keeps the colours set before.
  a.SetMovementType(AMThrough, false);
  EXPECT_EQ(a.DrawColor(), QColor(0, 0, 0));
}

// Drawn on an image the arrow stays inside its box and its tip is painted.
TEST_F(MovementArrowTest, DrawnArrowStaysInItsBox) {
  QImage img = drawtest::ImageAt(96, 60, 60);
  {
    // The block ends the painter before the pixels are read.
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    TMovementArrow a = arrowOf(AMThrough, 20);
    a.SetColors(Qt::black, Qt::white);
    a.Draw(canvas, 20, 20);
  }
  int inside = 0, outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const bool dark = qGray(img.pixel(x, y)) < 128;
      // The tip lies at x 20 + 20 = 40; the pixel beyond it leaves room for the pen.
      const bool inBox = x >= 20 && x <= 41 && y >= 19 && y <= 41;
      (inBox ? inside : outside) += dark;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  // Near the tip (x 20 + 20, y 20 + 10) and on the shaft.
  EXPECT_LT(qGray(img.pixel(38, 30)), 128);
  EXPECT_LT(qGray(img.pixel(25, 30)), 128);
}

TEST_F(MovementArrowTest, SplitArrowTableTurnsEachDirectionAndSharesPedestrians) {
  SplitArrowSettings s;
  s.BoxSize = 12;
  s.Color = Qt::black;
  s.Background = Qt::white;
  BuildSplitArrows(s);
  TMovementArrow* right = SplitArrow(AMThrough, DIRight);
  TMovementArrow* outof = SplitArrow(AMThrough, DIOutof);
  TMovementArrow* left = SplitArrow(AMThrough, DILeft);
  ASSERT_TRUE(right && outof && left);
  EXPECT_EQ(right->HeadLines[0], QPoint(12, 6));
  // Turned on a copy, so the arrow in the table stays as built.
  TMovementArrow expected = *right;
  expected.RotateQuarterTurn();
  EXPECT_EQ(outof->HeadLines, expected.HeadLines);
  expected.RotateQuarterTurn();
  EXPECT_EQ(left->HeadLines, expected.HeadLines);
  // These compare pointers: opposite directions share one pedestrian arrow, so a change made
  // through one shows in the other.
  EXPECT_EQ(SplitArrow(AMPedestrian, DILeft), SplitArrow(AMPedestrian, DIRight));
  EXPECT_EQ(SplitArrow(AMPedestrian, DIOutof), SplitArrow(AMPedestrian, DIInto));
  EXPECT_NE(SplitArrow(AMPedestrian, DIRight), SplitArrow(AMPedestrian, DIInto));
  // Some kinds have no arrow in the table, so a caller has to expect null.
  EXPECT_EQ(SplitArrow(AMSharedLeftTurn, DIRight), nullptr);
}

}  // namespace
