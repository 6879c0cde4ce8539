// The network view's side of the connect-dots window without a window: the
// frame the dots give the view and the hover test that picks the dot under
// the mouse.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "network/ConnectDotsOverlay.h"
#include "network/NetworkEditing.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkLayout.h"

namespace {

// Dots at given positions (radians) or pixels, without routes.
class FakeDots : public IConnectDotsOverlay {
 public:
  struct Dot {
    double lat = 0, lon = 0;
    QPoint pixel;
    int radius = 0;
  };
  std::vector<Dot> dots;
  int DotCount() const override { return int(dots.size()); }
  void DotPosition(int dot, double& latitude, double& longitude) const override {
    latitude = dots[size_t(dot)].lat;
    longitude = dots[size_t(dot)].lon;
  }
  float DotRadiusFeet(int) const override { return 39; }
  int DotNodeID(int) const override { return 0; }
  QPoint DotPixel(int dot) const override { return dots[size_t(dot)].pixel; }
  int DotPixelRadius(int dot) const override { return dots[size_t(dot)].radius; }
  void SetDotPixel(int dot, QPoint p, int radius) override {
    dots[size_t(dot)].pixel = p;
    dots[size_t(dot)].radius = radius;
  }
  int RouteCount() const override { return 0; }
  std::vector<int> RouteDots(int) const override { return {}; }
  bool IsRouteSelected(int) const override { return false; }
  int GetSelectedTailDotIndex() const override { return -1; }
  void AppendDotToRoute(bool) override {}
  void GetSelectedDotHint(QString&, QString&) const override {}
};

constexpr double kFootRadians = 0.3048 / 6367000.0;

}  // namespace

// The first dot is the reference; the extent covers every dot and (0, 0).
TEST(ConnectDotsOverlay, DotsFrameTheViewFromTheFirstDot) {
  NetworkLayout().reset();
  FakeDots none;
  NetworkLayout().NetworkExtent.MaxX = 77;
  EXPECT_FALSE(FitNetworkExtentToDots(none));
  EXPECT_EQ(NetworkLayout().NetworkExtent.MaxX, 77);

  FakeDots d;
  const double lat = 0.73, lon = -1.53;
  d.dots = {{lat, lon}, {lat, lon + 1000 * kFootRadians / std::cos(lat)}, {lat - 500 * kFootRadians, lon}};
  ASSERT_TRUE(FitNetworkExtentToDots(d));
  EXPECT_DOUBLE_EQ(NetworkLayout().GeoReferenceLatitude, lat);
  EXPECT_DOUBLE_EQ(NetworkLayout().GeoReferenceLongitude, lon);
  const TNtwrkRect& e = NetworkLayout().NetworkExtent;
  EXPECT_EQ(e.MinX, 0);
  EXPECT_EQ(e.MaxY, 0);
  EXPECT_NEAR(e.MaxX, 1000, 10);
  EXPECT_NEAR(e.MinY, -500, 5);

  // Pixels from the fitted geometry: east to the right, south down, radius
  // the dot's feet at the scale but at least 2.
  const NetworkViewGeometry g = FitNetworkGeometry(e, QSize(800, 600), 100);
  ASSERT_GT(g.Scale, 0);
  ComputeDotPixels(d, g);
  EXPECT_GT(d.dots[1].pixel.x(), d.dots[0].pixel.x());
  EXPECT_NEAR(d.dots[1].pixel.y(), d.dots[0].pixel.y(), 1);
  EXPECT_GT(d.dots[2].pixel.y(), d.dots[0].pixel.y());
  EXPECT_EQ(d.dots[0].radius, std::max(2, int(std::lround(39 * g.Scale))));
  NetworkLayout().reset();
}

// Strictly nearer than anything before wins; very close reaches the dot's
// radius plus the double-click width.
TEST(ConnectDotsOverlay, HoverPicksTheNearestDotAndItsCloseness) {
  FakeDots d;
  d.dots = {{0, 0, QPoint(100, 100), 5}, {0, 0, QPoint(130, 100), 5}, {0, 0, QPoint(130, 100), 9}};
  const int reach = 5 + kDoubleClickWidth;
  struct Case {
    const char* what;
    QPoint cursor;
    int nearerBefore;  // distance of a candidate met first (INT_MAX: none)
    int dot;
    bool veryClose;
  };
  const Case cases[] = {
      {"on the first dot", QPoint(100, 100), INT_MAX, 0, true},
      {"at the reach", QPoint(100 + reach, 100), INT_MAX, 0, true},
      {"beyond the reach", QPoint(100, 100 - reach - 1), INT_MAX, 0, false},
      {"ties keep the earlier dot", QPoint(130, 100), INT_MAX, 1, true},
      {"nearer the second", QPoint(118, 100), INT_MAX, 1, false},
      {"an intersection nearer", QPoint(100, 103), 2, -1, false},
      {"an intersection as near", QPoint(100, 103), 3, -1, false},
      {"an intersection farther", QPoint(100, 103), 4, 0, true},
  };
  for (const Case& c : cases) {
    int best = c.nearerBefore;
    d.VeryCloseToSelectedDotPoint = !c.veryClose;
    EXPECT_EQ(HoverConnectableDots(d, c.cursor, best), c.dot) << c.what;
    EXPECT_EQ(d.SelectedDotIndex, c.dot) << c.what;
    EXPECT_EQ(d.VeryCloseToSelectedDotPoint, c.veryClose) << c.what;
    if (c.dot >= 0) {
      const QPoint v = d.dots[size_t(c.dot)].pixel - c.cursor;
      EXPECT_EQ(best, int(std::lround(std::hypot(double(v.x()), double(v.y()))))) << c.what;
    } else {
      EXPECT_EQ(best, c.nearerBefore) << c.what;
    }
  }
}
