// Trip logs drawn on a diagram: the time shift, the wrap at the top of the
// displayed cycles, highlighted and speed colour-coded points, and the hit
// tests, on a straight east-running artery of four signals 1000 ft apart.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/model/LocalTimeZones.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/GeographUtils.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

constexpr double kDrawTestFps = 58.67;  // 40 mph

// Cycle positions are kept: the first crossing lands in the first displayed
// cycle at the trip's own position within the cycle.
TEST(DiagramTimeShift, PlacesTheFirstCrossingInTheFirstDisplayedCycle) {
  struct Case {
    const char* what;
    double s0, a, c, l, m, f, maxWhole, shift;
  };
  const Case cases[] = {
      {"cycle only", 30, 250, 100, 100, 0, 0, 200, -170},
      {"crossing at the start", 30, 0, 100, 100, 0, 0, 200, 30},
      {"a negative trip position", -20, 250, 100, 100, 0, 0, 200, -170 - 50},
      // The least common cycle is larger and fits: the position within it.
      {"least common cycle", 90, 250, 60, 120, 0, 0, 240, -150},
      {"least common cycle, crossing at the start", 90, 0, 60, 120, 0, 0, 240, 90},
      // ... and does not fit the displayed seconds: within the plan's cycle.
      {"least common cycle too long", 90, 0, 60, 120, 0, 0, 60, 30},
      // The first displayed cycle starts half a common cycle after the master.
      {"displayed cycle after the master", 90, 0, 60, 120, 10, 70, 240, 30},
      {"displayed cycle on the master", 90, 0, 60, 120, 10, 130, 240, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(DiagramTimeShift(c.s0, c.a, c.c, c.l, c.m, c.f, c.maxWhole), c.shift, 1e-9);
  }
  // Whatever the trip's position, the crossing stays within one cycle.
  for (double s0 : {-75.0, 0.0, 12.5, 99.9, 1234.0})
    for (double a : {0.0, 7.0, 99.0, 100.0, 3601.5}) {
      const double shift = DiagramTimeShift(s0, a, 100, 100, 0, 0, 200);
      EXPECT_GE(a + shift, 0) << s0 << " " << a;
      EXPECT_LT(a + shift, 100) << s0 << " " << a;
      const double moved = (a + shift) - (a + s0);
      EXPECT_NEAR(moved / 100, std::round(moved / 100), 1e-9) << s0 << " " << a;
    }
  // No cycle: nothing to place within, and no NaN.
  EXPECT_EQ(DiagramTimeShift(30, 250, 0, 0, 0, 0, 200), 30);
}

// A crossing time far beyond its cycles (a damaged trip log) is placed by
// counting whole cycles: stepping one cycle at a time never ends where the
// cycle is below the precision of the time.
TEST(DiagramTimeShift, HugeCrossingTimesArePlacedByWholeCycles) {
  struct Case {
    double s0, a, c, l;
  } cases[] = {
      {90.59975745463366, 7.058021728948363e19, 60, 60},
      {73.4247662854176, 4.638592844671203e38, 80, 80},
      {162.6703014325946, 9.469121601749094e30, 7, 7},
      // Within the least common cycle first.
      {112.98814453535988, 3.6809182516826616e22, 60, 120},
      {30, 3601.5, 100, 100},
  };
  for (const Case& k : cases) {
    const double shift = DiagramTimeShift(k.s0, k.a, k.c, k.l, 0, 0, 1e30);
    EXPECT_GE(k.a + shift, 0) << k.a << " " << k.c;
    EXPECT_LE(k.a + shift, k.a * 1e-12 + 2 * std::max(k.c, k.l)) << k.a << " " << k.c;
  }
}

TEST(TripLogWrap, AbscissaWhereTheTopIsPassed) {
  struct Case {
    int px, py, x, y, top, bottom, xw;
  };
  const Case cases[] = {
      {100, 12, 110, 195, 10, 200, 103},  // 2 px to the top, 5 from the bottom: 10 x 2/7 rounds to 3
      {100, 10, 110, 195, 10, 200, 100},  // on the top: the wrap is at the previous point
      {100, 15, 90, 195, 10, 200, 95},    // leftward, half way
      {0, 20, 100, 190, 10, 200, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TripLogWrapAbscissa(c.px, c.py, c.x, c.y, c.top, c.bottom), c.xw) << c.px << "," << c.py;
}

// A picture of the diagram; Window: the window's own picture (highlights).
QImage drawTestPicture(TDiagramRoute& route, bool window, bool withTripLogs) {
  QImage image(1400, 900, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterCanvas canvas(&painter);
  CanvasDeviceFlags flags = canvas.DeviceFlags();
  flags.WindowContext = window;
  canvas.OverrideDeviceFlags(flags);
  IDiagramLayerServices* saved = &DiagramLayerServices();
  TGeographyLayerServices withoutTripLogs;
  SetDiagramLayerServices(withTripLogs ? static_cast<IDiagramLayerServices*>(&TripLogLayerServices())
                                       : &withoutTripLogs);
  DrawDiagram(route, canvas);
  SetDiagramLayerServices(saved);
  return image;
}

class TripLogDrawing : public ::testing::TestWithParam<const char*>, protected localzones::InZone {
 protected:
  TripLogDrawing() : InZone(GetParam()) {}
  void SetUp() override {
    Build(30);
    SetDefaultTripLogSpeedColors();
  }
  void Build(double designMph) {
    TripLogCollection().Clear();
    artery.Build(4, 1000, designMph);
    ASSERT_TRUE(RefreshGPSCartesianCoordinates(*artery.Route, *artery.Nodes[0]));
    // East at 40 mph, standing 25 s past the second signal's stop line.
    auto log = artery.MakeLog(ScriptedSchedule(-300, {{22, kDrawTestFps}, {25, 0, 0, 0.0}, {40, kDrawTestFps}}));
    log->Header.StartTime = utcOf(2026, 6, 15, 8, 30, 0);
    log->Header.TripLogType = TLBefore;
    log->Header.DisplayOptions = DOSpecialColor;
    log->Header.SpecialColor = 0x00FF00FF;  // magenta
    log->SetIsPointValid(10, false);
    TripLogCollection().InsertLog(0, std::move(log));
    // The first drawing lays the diagram out.
    drawTestPicture(*artery.Route, false, false);
  }
  void TearDown() override {
    Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowTripLogSpeed, false);
    TripLogCollection().Clear();
    samplenet::ClearDocument();
  }
  TTripLog& Log() const { return *TripLogCollection().GetTripLog(0); }
  // Where point i is drawn; false when it does not map.
  bool MappedAt(int i, QPoint& at) const {
    TTripLog& log = Log();
    log.SetSecondsFromCycleStartTime();
    const double shift = GetDiagramTimeShift(log, *artery.Route);
    TFullGPSCoordinates fix;
    log.GetFullGPSCoordinates(i, fix);
    fix.SecondsOffset = log.PointTime(i) * 86400 + shift;
    TGPSPositionMapping m;
    artery.Route->MapGPSCoordinates(artery.Route->FirstIntersect[0], fix, m);
    at = QPoint(m.MappedPoint.X, m.MappedPoint.Y);
    return m.ClosestIntersect != nullptr;
  }

  ScriptedArtery artery;
};

// Each enabled point is drawn where the diagram maps it, the first crossing
// of the artery in the first displayed cycle at the trip's own position in
// the signal cycle; a picture without the trip log differs only along it.
TEST_P(TripLogDrawing, PointsAreDrawnWhereTheirCrossingTimesPutThem) {
  ASSERT_NO_FATAL_FAILURE(expectProcessFollowsTheZone());
  TTripLog& log = Log();
  const QImage with = drawTestPicture(*artery.Route, false, true);
  const QImage without = drawTestPicture(*artery.Route, false, false);
  const QRgb magenta = qRgb(255, 0, 255);
  int mapped = 0, onPoint = 0;
  for (int i = 0; i < log.PointCount(); ++i) {
    QPoint at;
    if (!log.IsPointValid(i) || !MappedAt(i, at)) continue;
    if (!ToQRect(artery.Route->DrawingParameter.TimeSpaceFrame).contains(at)) continue;  // clipped
    ++mapped;
    // The trace passes through the point (a sharp corner may leave its
    // own pixel to a neighbour).
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near = near || with.pixel(at + QPoint(dx, dy)) == magenta;
    EXPECT_TRUE(near) << "point " << i << " at " << at.x() << "," << at.y();
    if (with.pixel(at) == magenta) ++onPoint;
  }
  EXPECT_GE(onPoint, mapped - 3);
  EXPECT_GT(mapped, 60);
  int changed = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) {
        ++changed;
        ASSERT_EQ(with.pixel(x, y), magenta) << x << "," << y;
      }
  EXPECT_GT(changed, 100);

  // The first crossing (signal 1) in the first displayed cycle.
  const double c = Doc().currentTimingPlan().CycleLength;
  const auto first = log.DgmStartingIndex.find(artery.Route);
  ASSERT_NE(first, log.DgmStartingIndex.end());
  const double a = log.PointTime(first->second) * 86400;
  const double shift = GetDiagramTimeShift(log, *artery.Route);
  EXPECT_GE(a + shift, 0);
  EXPECT_LT(a + shift, c);
  const double s0 = log.SecondsFromCycleStartTime + log.Header.TimeAdvance;
  const double moved = (a + shift - (a + s0)) / c;
  EXPECT_NEAR(moved, std::round(moved), 1e-6);

  // Standing: every standing point on one pixel column, rising in time.
  QPoint standFirst, standLast;
  ASSERT_TRUE(MappedAt(24, standFirst));
  ASSERT_TRUE(MappedAt(44, standLast));
  EXPECT_EQ(standFirst.x(), standLast.x());
  EXPECT_NE(standLast.y(), standFirst.y());
}

// Highlighted points are squares on the window's picture only.
TEST_P(TripLogDrawing, HighlightsOnlyOnTheWindowsPicture) {
  TTripLog& log = Log();
  HighlightSelectedTripLogPoints(log, nullptr, {15, 10, 60});  // 10 is disabled
  const QImage window = drawTestPicture(*artery.Route, true, true);
  const QImage picture = drawTestPicture(*artery.Route, false, true);
  QPoint p15, p60, p10;
  ASSERT_TRUE(MappedAt(15, p15));
  ASSERT_TRUE(MappedAt(60, p60));
  ASSERT_TRUE(MappedAt(10, p10));
  // Half size 2 without speed colour-coded points.
  const QRect squares[] = {QRect(p15 - QPoint(2, 2), QSize(4, 4)), QRect(p60 - QPoint(2, 2), QSize(4, 4))};
  const QRect frame = ToQRect(artery.Route->DrawingParameter.TimeSpaceFrame);
  ASSERT_TRUE(frame.contains(squares[0]) && frame.contains(squares[1]));
  int changed = 0;
  for (int y = 0; y < window.height(); ++y)
    for (int x = 0; x < window.width(); ++x)
      if (window.pixel(x, y) != picture.pixel(x, y)) {
        ++changed;
        ASSERT_TRUE(squares[0].contains(x, y) || squares[1].contains(x, y)) << x << "," << y;
        EXPECT_EQ(window.pixel(x, y), qRgb(255, 0, 255));
      }
  EXPECT_GT(changed, 0);
  for (const QRect& r : squares)
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) EXPECT_EQ(window.pixel(x, y), qRgb(255, 0, 255)) << x << "," << y;
}

// The nearest enabled point; none for a hidden trip log; the rectangle's
// right and bottom edges are outside it.
TEST_P(TripLogDrawing, HitTestsSkipDisabledPointsAndHiddenTripLogs) {
  TTripLog& log = Log();
  QPoint p9, p10, p11, p12;
  ASSERT_TRUE(MappedAt(9, p9));
  ASSERT_TRUE(MappedAt(10, p10));
  ASSERT_TRUE(MappedAt(11, p11));
  ASSERT_TRUE(MappedAt(12, p12));
  QPoint d;
  EXPECT_EQ(GetClosestTripLogPoint(log, *artery.Route, p11 + QPoint(1, 0), d), 11);
  EXPECT_EQ(d, QPoint(-1, 0));
  const int atDisabled = GetClosestTripLogPoint(log, *artery.Route, p10, d);
  EXPECT_TRUE(atDisabled == 9 || atDisabled == 11) << atDisabled;

  // From point 9 up to, not including, point 12's column.
  const QRect rect(QPoint(p9.x(), std::min(p9.y(), p12.y()) - 5), QPoint(p12.x() - 1, std::max(p9.y(), p12.y()) + 5));
  SelectTripLogPointsInRect(log, *artery.Route, rect);
  EXPECT_EQ(log.HighlightedPoints, (std::vector<int32_t>{9, 11}));
  SelectTripLogPointsInRect(log, *artery.Route, QRect(0, 0, 1, 1));
  EXPECT_TRUE(log.HighlightedPoints.empty());

  QPoint pos;
  ASSERT_TRUE(SelectClosestTripLogPoint(*artery.Route, p11 + QPoint(2, 1), 1000, pos));
  EXPECT_EQ(pos, p11);
  EXPECT_EQ(TripLogCollection().SelectedTripLogPointIndex, 11);
  EXPECT_TRUE(TripLogCollection().VeryCloseToSelectedTripLogPoint);
  ASSERT_TRUE(SelectClosestTripLogPoint(*artery.Route, p11 + QPoint(9, 0), 1000, pos));
  EXPECT_FALSE(TripLogCollection().VeryCloseToSelectedTripLogPoint);
  EXPECT_TRUE(TripLogCollection().PrettyCloseToSelectedTripLogPoint);
  // An intersection nearer than any point wins.
  EXPECT_FALSE(SelectClosestTripLogPoint(*artery.Route, p11 + QPoint(2, 1), 1, pos));
  EXPECT_EQ(TripLogCollection().SelectedTripLogIndex, -1);

  log.Header.IsVisibleInPlan = TPNone;
  EXPECT_EQ(GetClosestTripLogPoint(log, *artery.Route, p11, d), -1);
  SelectTripLogPointsInRect(log, *artery.Route, rect);
  EXPECT_TRUE(log.HighlightedPoints.empty());
  EXPECT_FALSE(SelectClosestTripLogPoint(*artery.Route, p11, 1000, pos));
}

// Speed colour-coded points are classed against the link's design speed, or
// 45 mph where no link has one: 40 mph is green against 45, blue against 30.
TEST_P(TripLogDrawing, SpeedColoursAgainstTheDesignSpeedOr45Mph) {
  struct Case {
    double designMph;
    QRgb colour;
  };
  for (const Case& c : {Case{30, qRgb(0, 0, 255)}, Case{0, qRgb(0, 255, 0)}}) {
    SCOPED_TRACE(c.designMph);
    Build(c.designMph);
    Log().Header.DisplayOptions |= DOSpeedColoredPoints;
    const QImage with = drawTestPicture(*artery.Route, false, true);
    QPoint at;
    ASSERT_TRUE(MappedAt(60, at));
    EXPECT_EQ(with.pixel(at + QPoint(-2, -2)), c.colour);
    EXPECT_EQ(with.pixel(at + QPoint(1, 1)), c.colour);
    // The preference draws them for every trip log alike.
    Log().Header.DisplayOptions &= uint8_t(~DOSpeedColoredPoints);
    EXPECT_NE(drawTestPicture(*artery.Route, false, true).pixel(at + QPoint(-2, -2)), c.colour);
    Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowTripLogSpeed, true);
    EXPECT_EQ(drawTestPicture(*artery.Route, false, true).pixel(at + QPoint(-2, -2)), c.colour);
    Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowTripLogSpeed, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, TripLogDrawing, ::testing::ValuesIn(localzones::kZones), localzones::zoneName);

}  // namespace
