/*
 * Checks the eight-handle frame that moves and sizes a control, first as plain geometry and then
 * through real mouse events. The geometry tests pin down the handle rectangles and the hit test
 * without a window. The fixture puts a label and a line edit on a shown, active form and lays the
 * frame over the label. Its Destroying handler clears the fixture's pointer, so a frame that frees
 * itself is not deleted again at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/widgets/SizerControl.h"

namespace {

TEST(SizerControlTest, HandleRectanglesRoundHalvesTowardZero) {
  using R = SizerHandleRect;
  const std::array<R, 8> even = {{{0, 0, 5, 5},
                                  {7, 0, 12, 5},
                                  {15, 0, 20, 5},
                                  {15, 7, 20, 12},
                                  {15, 15, 20, 20},
                                  {7, 15, 12, 20},
                                  {0, 15, 5, 20},
                                  {0, 7, 5, 12}}};
  EXPECT_EQ(SizerHandleRects(20, 20), even);
  // The handles run clockwise from the top left. A middle handle starts at half the side, rounded
  // down, minus 3: 20 and 21 both give 10 - 3 = 7, and 11 gives 5 - 3 = 2.
  const std::array<R, 8> odd = {{{0, 0, 5, 5},
                                 {7, 0, 12, 5},
                                 {16, 0, 21, 5},
                                 {16, 2, 21, 7},
                                 {16, 6, 21, 11},
                                 {7, 6, 12, 11},
                                 {0, 6, 5, 11},
                                 {0, 2, 5, 7}}};
  EXPECT_EQ(SizerHandleRects(21, 11), odd);
}

TEST(SizerControlTest, HitTestTakesTheLastHandleContainingThePoint) {
  const auto handles = SizerHandleRects(21, 11);
  // Right and bottom edges are exclusive: x = 21 misses the handle spanning 16 to 21, and (10, 5)
  // falls between the top handle, which ends at 5, and the bottom one, which starts at 6.
  struct Case {
    int x, y, expected;
  } cases[] = {{17, 3, shRight},  // top-right and right overlap
               {2, 6, shLeft},    // bottom-left and left overlap
               {1, 1, shTopLeft}, {20, 10, shBottomRight}, {8, 1, shTop}, {10, 5, -1},
               {21, 5, -1},       {4, 4, shLeft}};  // (4, 4): top-left and left overlap
  for (const Case& c : cases) EXPECT_EQ(SizerHitTest(handles, c.x, c.y), c.expected) << c.x << "," << c.y;
}

class SizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(400, 300);
    control = new QLabel(QStringLiteral("note"), &form);
    control->setGeometry(50, 50, 40, 30);
    other = new QLineEdit(&form);
    other->setGeometry(300, 250, 80, 20);
    form.show();
    QApplication::setActiveWindow(&form);
    // Qt gives keyboard focus only inside the active window, and the focus checks depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    sizer = new TDdhSizerControl(control);
    QObject::connect(sizer, &TDdhSizerControl::Destroying, [this](TDdhSizerControl*) {
      destroyed = true;
      sizer = nullptr;
    });
    sizer->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (sizer) {
      // Disconnected first, so this delete does not run the handler that writes to the fixture.
      QObject::disconnect(sizer, &TDdhSizerControl::Destroying, nullptr, nullptr);
      delete sizer;
    }
  }
  void drag(QPoint from, QPoint by) {
    QTest::mousePress(sizer, Qt::LeftButton, {}, from);
    QTest::mouseMove(sizer, from + by);
    QTest::mouseRelease(sizer, Qt::LeftButton, {}, from + by);
  }

  QWidget form;
  QLabel* control = nullptr;
  QLineEdit* other = nullptr;
  TDdhSizerControl* sizer = nullptr;
  bool destroyed = false;
};

TEST_F(SizerTest, FrameSurroundsTheControlAndDragsMoveAndSizeIt) {
  EXPECT_EQ(sizer->geometry(), QRect(48, 48, 44, 34));
  EXPECT_TRUE(sizer->hasFocus());

  drag(QPoint(42, 32), QPoint(10, 5));  // bottom-right handle
  EXPECT_EQ(control->geometry(), QRect(50, 50, 50, 35));
  drag(QPoint(20, 15), QPoint(5, 7));  // inside: move
  EXPECT_EQ(control->geometry(), QRect(55, 57, 50, 35));
  // The opposite corner stays at (105, 92): left 55 + 5 = 60 with width 50 - 5 = 45, top 57 - 3 =
  // 54 with height 35 + 3 = 38.
  drag(QPoint(1, 1), QPoint(5, -3));  // top-left handle
  EXPECT_EQ(control->geometry(), QRect(60, 54, 45, 38));

  // Dragged past the opposite edge, the control keeps one pixel.
  drag(QPoint(sizer->width() - 2, sizer->height() - 2), QPoint(-200, -200));
  EXPECT_EQ(control->geometry().topLeft(), QPoint(60, 54));
  EXPECT_EQ(control->size(), QSize(1, 1));
}

TEST_F(SizerTest, FocusElsewhereFreesTheFrameAndKeepsTheControl) {
  drag(QPoint(20, 15), QPoint(10, 10));
  const QRect moved = control->geometry();
  other->setFocus(Qt::MouseFocusReason);
  // Carries out any pending deleteLater now, since no event loop is running here to do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(sizer, nullptr);
  EXPECT_EQ(control->geometry(), moved);
  EXPECT_EQ(moved, QRect(60, 60, 40, 30));
}

}  // namespace
