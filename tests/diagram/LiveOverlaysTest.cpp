// The live overlays' geometry: the cycle-time line's seconds, the marker's
// rectangle and speed line and the "GPS Offset" panel's place.
#include <gtest/gtest.h>

#include <cmath>

#include "diagram/LiveOverlays.h"

namespace {

constexpr double kMarkerTestSecond = 1.0 / 86400;

TEST(LiveOverlays, CycleTimerSecondsWrapAtTheDisplayedCycles) {
  struct Case {
    const char* what;
    double since;  // seconds after the first displayed cycle began
    double maxWhole;
    double seconds;
  };
  const Case cases[] = {
      {"within", 30, 100, 30},
      {"a cycle later", 150, 100, 50},
      {"a day and a half later", 1.5 * 86400 + 30, 100, 30},  // within a day: 43230 s
      {"the cycle's end reads as its start", 99.99996, 100, 0},
      {"before the cycle", -20, 100, 80},
  };
  const double first = 46188.25;
  for (const Case& c : cases)
    EXPECT_NEAR(CycleTimerSeconds(first + c.since * kMarkerTestSecond, first, c.maxWhole), c.seconds, 1e-3) << c.what;
  // Half a second displayed: no line.
  EXPECT_EQ(CycleTimerSeconds(first + 0.25 * kMarkerTestSecond, first, 0.5), -1);
  EXPECT_EQ(GPSOffsetText(1234.4), QStringLiteral("1,234 sec"));
  EXPECT_EQ(GPSOffsetText(7), QStringLiteral("7 sec"));
}

TEST(LiveOverlays, RectangleOfTheMarker) {
  EXPECT_EQ(GPSMarkerSize(3, 0), 4);
  EXPECT_EQ(GPSMarkerSize(7, 0), 7);
  EXPECT_EQ(GPSMarkerSize(3, 16), 16);  // an image's width
  // Odd sizes: 2 above and left, 3 below and right (the centre included).
  const QRect r = GPSMarkerRect(QPoint(100, 50), 5, true);
  EXPECT_EQ(r, QRect(QPoint(98, 48), QPoint(102, 52)));
  EXPECT_EQ(GPSMarkerRect(QPoint(100, 50), 4, true), QRect(QPoint(98, 48), QPoint(101, 51)));
  // Off the artery: empty in x, the time still placed.
  const QRect off = GPSMarkerRect(QPoint(100, 50), 5, false);
  EXPECT_TRUE(off.isEmpty());
  EXPECT_EQ(off.top(), 48);
  EXPECT_EQ(off.bottom() + 1, 53);
}

TEST(LiveOverlays, SpeedLineFollowsTheTrajectory) {
  const QPoint c(200, 100);
  const double mph = 0.44704;
  struct Case {
    const char* what;
    double speed;
    bool left;
    QLine line;
  };
  // Width 9, pen 1: half length 4; 2 pixels up per mile per hour... of slope.
  const Case cases[] = {
      {"standing", 0.02, false, QLine(200, 104, 200, 96)},
      {"standing, travelling left", 0.0, true, QLine(200, 104, 200, 96)},
      {"fast: flat", 4 * mph, false, QLine(196, 102, 204, 98)},
      {"fast, left: mirrored", 4 * mph, true, QLine(204, 102, 196, 98)},
      {"slow: steep", 1 * mph, false, QLine(198, 104, 202, 96)},
      {"slow, left", 1 * mph, true, QLine(202, 104, 198, 96)},
      {"slope exactly 1", 2 * mph, false, QLine(197, 103, 203, 97)},
  };
  for (const Case& k : cases) EXPECT_EQ(GPSSpeedLine(c, 9, 1, k.speed, 2, k.left), k.line) << k.what;
  // A wide pen shortens the line: (9 - 5) div 2 = 2.
  EXPECT_EQ(GPSSpeedLine(c, 9, 5, 0, 2, false), QLine(200, 102, 200, 98));
}

TEST(LiveOverlays, OffsetPanelBesideTheMarkerOrAtTheWidestGap) {
  struct Case {
    const char* what;
    QRect marker;
    bool onArtery, left;
    int panel, box, gap, at;
  };
  const Case cases[] = {
      {"fits left of the marker", QRect(200, 40, 10, 10), true, false, 60, 800, 300, 136},
      {"no room left: right of it", QRect(30, 40, 10, 10), true, false, 60, 800, 300, 45},
      {"travelling left: right of it", QRect(200, 40, 10, 10), true, true, 60, 800, 300, 215},
      {"travelling left, no room right", QRect(760, 40, 10, 10), true, true, 60, 800, 300, 696},
      {"off the artery: at the gap", QRect(0, 40, 0, 10), false, false, 60, 800, 300, 334},
      {"off the artery, gap at the edge", QRect(0, 40, 0, 10), false, false, 60, 800, 780, 716},
      {"neither side fits: at the gap", QRect(10, 40, 10, 10), true, false, 80, 100, 20, 64},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GPSOffsetPanelLeft(c.marker, c.onArtery, c.left, c.panel, c.box, c.gap), c.at) << c.what;
}

}  // namespace

// The view follows the marker: centred on it always (mode 2), or when it
// nears an edge of the visible area or leaves it (mode 1); never in mode 0.
TEST(LiveOverlays, ScrollFollowsTheMarker) {
  const QSize visible(640, 320);  // 1/32: 20 px across, 10 px up and down
  const QPoint scroll(1000, 500);
  const QPoint centred(-320, -160);  // added to the marker
  struct Case {
    QPoint marker;
    int mode;
    bool follows;
  };
  const Case cases[] = {
      {{1300, 650}, 0, false}, {{1300, 650}, 1, false}, {{1300, 650}, 2, true}, {{1019, 650}, 1, true},
      {{1020, 650}, 1, false}, {{1620, 650}, 1, false}, {{1621, 650}, 1, true}, {{1300, 509}, 1, true},
      {{1300, 510}, 1, false}, {{1300, 810}, 1, false}, {{1300, 811}, 1, true}, {{2500, 650}, 1, true},
      {{2500, 650}, 0, false}, {{900, 400}, 1, true},
  };
  for (const Case& c : cases) {
    const QPoint to = FollowGPSMarkerScroll(c.marker, scroll, visible, c.mode);
    EXPECT_EQ(to, c.follows ? c.marker + centred : scroll) << c.marker.x() << "," << c.marker.y() << " mode " << c.mode;
  }
  // Measured against the visible area, not the whole picture.
  EXPECT_TRUE(IsNearViewEdge(QPoint(5, 100), QSize(320, 320)));
  EXPECT_FALSE(IsNearViewEdge(QPoint(15, 100), QSize(320, 320)));
}
