// Padlock pictures beside texts: choice, placement, turning and colour.
#include <gtest/gtest.h>

#include <QPainter>

#include "diagram/GraphicsDataModule.h"
#include "platform/Delphi.h"
#include "tests/diagram/DiagramFixture.h"

using namespace drawtest;

TEST(GraphicsDataModuleTest, PicturesHaveTheirSizes) {
  TGraphicsDataModule& g = TGraphicsDataModule::instance();
  const QSize large[3] = {{129, 133}, {101, 131}, {99, 133}};
  const QSize small[3] = {{17, 18}, {14, 18}, {13, 20}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.PadlockImage[i].size(), large[i]) << i;
    EXPECT_EQ(g.SmallPadlockImage[i].size(), small[i]) << i;
    EXPECT_TRUE(g.PadlockImage[i].hasAlphaChannel());
    // Black on transparent.
    EXPECT_EQ(qAlpha(g.PadlockImage[i].pixel(0, 0)), 0);
    EXPECT_EQ(g.PadlockImage[i].pixelColor(large[i].width() / 2, large[i].height() - 4).rgb(), qRgb(0, 0, 0));
  }
}

TEST(GraphicsDataModuleTest, BlackToColorRGB) {
  QImage img(4, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(0, 0, 0, 200));
  img.setPixel(1, 0, qRgba(128, 128, 128, 255));
  img.setPixel(2, 0, qRgba(255, 255, 255, 255));
  img.setPixel(3, 0, qRgba(0, 0, 0, 0));
  BlackToColorRGB(img, QColor(200, 100, 0));
  EXPECT_EQ(img.pixel(0, 0), qRgba(200, 100, 0, 200));
  // c + k - c k / 255 (rounded): 128 + 200 - 100.39 = 228; 128 + 100 - 50.2 = 178; 128.
  EXPECT_EQ(img.pixel(1, 0), qRgba(128 + 200 - MulDiv(128, 200, 255), 128 + 100 - MulDiv(128, 100, 255), 128, 255));
  EXPECT_EQ(img.pixel(1, 0), qRgba(228, 178, 128, 255));
  EXPECT_EQ(img.pixel(2, 0), qRgba(255, 255, 255, 255));
  EXPECT_EQ(qAlpha(img.pixel(3, 0)), 0);
}

namespace {
struct PadlockTextTest : ::testing::Test, DrawingTest {
  RecordingCanvas canvas{96};
  void font(int pixels) {
    canvas.Font = CanvasFont{};
    canvas.Font.Size = -pixels;  // em in pixels: ascent 8/10 of it in the recorder
  }
};
}  // namespace

// Ascent 18 still fits the small locked picture (18 high); 21 needs the large one.
TEST_F(PadlockTextTest, PictureChoiceAndScale) {
  TGraphicsDataModule& g = TGraphicsDataModule::instance();
  font(22);  // ascent 17
  PadlockPlacement p = g.PlacePadlock(canvas, 0, piLocked, "60", 0);
  EXPECT_TRUE(p.Small);
  EXPECT_DOUBLE_EQ(p.Scale, 17.0 / 18);
  font(23);  // ascent 18
  EXPECT_TRUE(g.PlacePadlock(canvas, 0, piLocked, "60", 0).Small);
  font(27);  // ascent 21
  p = g.PlacePadlock(canvas, 0, piLocked, "60", 0);
  EXPECT_FALSE(p.Small);
  EXPECT_DOUBLE_EQ(p.Scale, 21.0 / 131);
  font(24);  // ascent 19: the ajar picture is 20 high
  EXPECT_TRUE(g.PlacePadlock(canvas, 0, piLockedButAjar, "60", 0).Small);
  EXPECT_FALSE(g.PlacePadlock(canvas, 0, piLocked, "60", 0).Small);
  EXPECT_TRUE(g.PlacePadlock(canvas, 0, piNone, "60", 0).Picture.isNull());
}

// At 0 degrees: picture a quarter of its width after the text (left), the
// text ending 5W/4 before the picture's end (right), both centred together
// (centre); the picture stands on the baseline.
TEST_F(PadlockTextTest, PlacementByAlignment) {
  TGraphicsDataModule& g = TGraphicsDataModule::instance();
  font(50);  // ascent 40, descent 10; text "1234" 100 px wide
  canvas.AlignV = TextAlignV::Baseline;
  const double s = 40.0 / 131, W = 101 * s;
  struct Case {
    TextAlignH align;
    double textLeft, picLeft;  // relative to x
  } cases[] = {
      {TextAlignH::Left, 0, 100 + W / 4},
      {TextAlignH::Right, -5 * W / 4 - 100, -W},
      {TextAlignH::Center, -5 * W / 8 - 50, 50 - 3 * W / 8},
  };
  for (const Case& c : cases) {
    canvas.AlignH = c.align;
    const PadlockPlacement p = g.PlacePadlock(canvas, 300, piLocked, "1234", 200);
    const QRectF pic = p.PictureToCanvas.mapRect(QRectF(p.Picture.rect()));
    SCOPED_TRACE(int(c.align));
    EXPECT_NEAR(pic.left(), 300 + c.picLeft, 1e-6);
    EXPECT_NEAR(pic.width(), W, 1e-6);
    EXPECT_NEAR(pic.top(), 200 - 40, 1e-6);
    EXPECT_NEAR(pic.bottom(), 200, 1e-6);
    // The text's own left end, from its reference point and alignment.
    const double shift = c.align == TextAlignH::Left ? 0 : c.align == TextAlignH::Right ? -100 : -50;
    const double textLeft = p.TextPoint.x() + shift;
    EXPECT_NEAR(textLeft, 300 + c.textLeft, 0.5);
    // Text and picture do not overlap; the gap is a quarter of the picture.
    EXPECT_NEAR(pic.left() - (textLeft + 100), W / 4, 0.5);
    if (c.align == TextAlignH::Center) {
      EXPECT_NEAR((textLeft + pic.right()) / 2, 300, 0.5);
    }
  }
  // Top and bottom alignment: the picture still ends on the baseline.
  canvas.AlignH = TextAlignH::Left;
  canvas.AlignV = TextAlignV::Top;
  EXPECT_NEAR(g.PlacePadlock(canvas, 0, piLocked, "1234", 0).PictureToCanvas.mapRect(QRectF(0, 0, 101, 131)).bottom(),
              40, 1e-6);
  canvas.AlignV = TextAlignV::Bottom;
  EXPECT_NEAR(g.PlacePadlock(canvas, 0, piLocked, "1234", 0).PictureToCanvas.mapRect(QRectF(0, 0, 101, 131)).bottom(),
              -10, 1e-6);
}

// Turned by 90 degrees the picture is turned too and stays beside the text,
// which now runs upwards.
TEST_F(PadlockTextTest, TurnedWithTheText) {
  TGraphicsDataModule& g = TGraphicsDataModule::instance();
  font(50);
  canvas.AlignH = TextAlignH::Left;
  canvas.AlignV = TextAlignV::Baseline;
  canvas.Font.Escapement = 900;
  const PadlockPlacement p = g.PlacePadlock(canvas, 300, piLocked, "1234", 200);
  const QRectF pic = p.PictureToCanvas.mapRect(QRectF(p.Picture.rect()));
  const double W = 101 * 40.0 / 131;
  // The picture's width now runs up the page, its height to the left of the baseline.
  EXPECT_NEAR(pic.height(), W, 1e-6);
  EXPECT_NEAR(pic.width(), 40, 1e-6);
  EXPECT_NEAR(pic.bottom(), 200 - 100 - W / 4, 1e-6);
  EXPECT_NEAR(pic.left(), 300 - 40, 1e-6);
  EXPECT_NEAR(pic.right(), 300, 1e-6);
  EXPECT_EQ(p.TextPoint, QPoint(300, 200));
}

// The padlock takes the text's colour, also a label in the background colour.
TEST_F(PadlockTextTest, PadlockTakesTheTextColour) {
  QImage img = ImageAt(96, 200, 60);
  img.fill(QColor(0, 0, 128));
  {
    QPainter painter(&img);
    PainterCanvas c(&painter);
    c.Font = CanvasFont{};
    c.Font.Size = -40;
    c.Font.Color = QColor(255, 255, 0);
    c.AlignV = TextAlignV::Baseline;
    TGraphicsDataModule::instance().TextOutAndPadlockImage(c, 5, piLocked, "", 50);
    EXPECT_TRUE(c.TransparentBackground);
  }
  // The padlock's body (solid black in the picture) comes out yellow.
  int yellow = 0, other = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (p == qRgb(255, 255, 0)) ++yellow;
      // Black over navy would darken the blue; yellow over navy never does.
      else if (qRed(p) < 10 && qBlue(p) < 120)
        ++other;
    }
  EXPECT_GT(yellow, 100);
  EXPECT_EQ(other, 0) << "no black left";
}

TEST_F(PadlockTextTest, TextOutWithoutPadlockWritesOnlyTheText) {
  font(20);
  TGraphicsDataModule::instance().TextOutAndPadlockImage(canvas, 10, piNone, "45.0", 20);
  ASSERT_EQ(canvas.Ops.size(), 1u);
  EXPECT_EQ(canvas.Ops[0].Kind, "TextOut");
  EXPECT_EQ(canvas.Ops[0].Rect.topLeft(), QPoint(10, 20));
  TGraphicsDataModule::instance().TextOutAndPadlockImage(canvas, 10, piUnlocked, "45.0", 20);
  EXPECT_EQ(canvas.Count("DrawImage"), 1);
}
