// Feet to pixels and back, the fit of the extent, and the scroll that keeps
// a point in place through a zoom.
#include <gtest/gtest.h>

#include "network/NetworkGeometry.h"

TEST(NetworkGeometry, FitArithmetic) {
  struct Case {
    QSize viewport;
    int zoom;
    double scale;
    int marginX, marginY;
    QSize box;
  };
  // Extent 1000 x 500 ft. A wide view gives the network 90 %; a narrow one
  // keeps 72 px beside the outermost intersections for their labels, but
  // never gives the network less than half.
  const TNtwrkRect extent{0, 1000, -100, 400};
  const Case cases[] = {
      {QSize(1600, 1200), 100, 0.9 * 1.6, 80, 240, QSize(1600, 1200)},
      {QSize(400, 300), 100, 0.256, 72, 86, QSize(400, 300)},
      {QSize(400, 300), 200, 0.656, 72, 136, QSize(800, 600)},
      {QSize(100, 80), 100, 0.05, 25, 27, QSize(100, 80)},
  };
  for (const Case& c : cases) {
    const NetworkViewGeometry g = FitNetworkGeometry(extent, c.viewport, c.zoom);
    SCOPED_TRACE(c.viewport.width());
    EXPECT_DOUBLE_EQ(g.Scale, c.scale) << c.zoom;
    EXPECT_EQ(g.MarginX, c.marginX) << c.zoom;
    EXPECT_EQ(g.MarginY, c.marginY) << c.zoom;
    EXPECT_EQ(g.PaintBox, c.box) << c.zoom;
  }
  EXPECT_EQ(FitNetworkGeometry(TNtwrkRect{}, QSize(400, 300), 100).Scale, 0);
}

TEST(NetworkGeometry, NorthUpRoundTrip) {
  const NetworkViewGeometry g = FitNetworkGeometry(TNtwrkRect{0, 1000, -100, 400}, QSize(400, 300), 100);
  // The extent's top-left corner (min x, max y) at the margins; north is up.
  EXPECT_EQ(g.FeetToPixels(0, 400), QPoint(72, 86));
  EXPECT_LT(g.FeetToPixels(0, 300).y(), g.FeetToPixels(0, 0).y());
  EXPECT_LT(g.FeetToPixels(0, 0).x(), g.FeetToPixels(10, 0).x());
  for (QPoint p : {QPoint(0, 0), QPoint(123, 45), QPoint(399, 299)}) {
    double x = 0, y = 0;
    g.PixelsToFeet(p.x(), p.y(), x, y);
    EXPECT_EQ(g.FeetToPixels(x, y), p);
  }
  // Before the first fit nothing is converted.
  NetworkViewGeometry none;
  double x = 7, y = 8;
  none.PixelsToFeet(100, 100, x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
}

TEST(NetworkGeometry, ZoomKeepsThePointUnderTheCursor) {
  const TNtwrkRect extent{-300, 5000, -2000, 1200};
  const NetworkViewGeometry before = FitNetworkGeometry(extent, QSize(640, 480), 130);
  for (int zoom : {20, 100, 200, 980, 9800}) {
    const NetworkViewGeometry after = FitNetworkGeometry(extent, QSize(640, 480), zoom);
    const QPoint scroll(37, 55);
    for (QPoint view : {QPoint(10, 10), QPoint(320, 240), QPoint(600, 400)}) {
      const QPoint p = view + scroll;
      const QPoint newScroll = ScrollKeepingPoint(before, after, p, scroll);
      double fx = 0, fy = 0;
      before.PixelsToFeet(p.x(), p.y(), fx, fy);
      const QPoint back = after.FeetToPixels(fx, fy) - newScroll;
      EXPECT_LE(std::abs(back.x() - view.x()), 1) << zoom;
      EXPECT_LE(std::abs(back.y() - view.y()), 1) << zoom;
    }
  }
}
