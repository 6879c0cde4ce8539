/*
 * Checks the program's own cursors: each numbered slot has a name and a drawn picture, and
 * standard shapes stand in until the pictures are loaded. Loading changes global state, so the
 * fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include <QPixmap>
#include <set>

#include "platform/ProgramCursors.h"

namespace {

int opaquePixels(const QImage& image) {
  int n = 0;
  // Each comparison adds 1 for a pixel more than about half opaque.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
  return n;
}

struct ProgramCursors : ::testing::Test {
  void SetUp() override { ResetProgramCursors(); }
  void TearDown() override { ResetProgramCursors(); }
};

}  // namespace

TEST_F(ProgramCursors, FiveDrawnCursorsInTheirSlots) {
  const QStringList names = {QStringLiteral("Cur_DragLink"), QStringLiteral("Cur_HandFlat"),
                             QStringLiteral("Cur_HandGrab"), QStringLiteral("Cur_AnchorCrossHairs"),
                             QStringLiteral("Cur_HandPointAdd")};
  std::set<QByteArray> pictures;
  for (int slot = 1; slot <= kProgramCursorCount; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(ProgramCursorName(slot), names[slot - 1]);
    // Starts outside the picture, so a hot spot left unset fails the check below.
    QPoint hot(-1, -1);
    const QImage image = DrawProgramCursor(slot, hot);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_TRUE(QRect(0, 0, 32, 32).contains(hot));
    // A shape to see, on a transparent ground.
    EXPECT_GT(opaquePixels(image), 40);
    // Of 1024 pixels, more than 40 and fewer than 512 must be opaque.
    EXPECT_LT(opaquePixels(image), 32 * 32 / 2);
    // Equal pictures collapse into one entry, so the set's size counts the different ones.
    pictures.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
  }
  EXPECT_EQ(pictures.size(), size_t(kProgramCursorCount));  // five different pictures
  QPoint hot;
  // Slots run from 1 to 5; 0 and 6 lie just outside and give a null image.
  EXPECT_TRUE(DrawProgramCursor(0, hot).isNull());
  EXPECT_TRUE(DrawProgramCursor(6, hot).isNull());
  EXPECT_TRUE(ProgramCursorName(6).isEmpty());
}

TEST_F(ProgramCursors, StandardCursorsUntilLoaded) {
  EXPECT_FALSE(ProgramCursorLoaded(crHandGrab));
  EXPECT_EQ(ProgramCursor(crHandGrab).shape(), Qt::ClosedHandCursor);
  EXPECT_EQ(ProgramCursor(crDragLink).shape(), Qt::DragLinkCursor);
  // An unknown number falls back to the arrow.
  EXPECT_EQ(ProgramCursor(99).shape(), Qt::ArrowCursor);
  LoadProgramCursors();
  for (int slot = 1; slot <= kProgramCursorCount; ++slot) {
    EXPECT_TRUE(ProgramCursorLoaded(slot));
    const QCursor c = ProgramCursor(slot);
    EXPECT_EQ(c.shape(), Qt::BitmapCursor);
    QPoint hot;
    const QImage drawn = DrawProgramCursor(slot, hot);
    EXPECT_EQ(c.hotSpot(), hot);
    // A pixmap may store its pixels in another format, so the image is converted back before
    // comparing.
    EXPECT_EQ(c.pixmap().toImage().convertToFormat(drawn.format()), drawn);
  }
  EXPECT_FALSE(ProgramCursorLoaded(0));
}
