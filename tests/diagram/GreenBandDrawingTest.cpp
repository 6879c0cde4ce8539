/*
 * Checks how green bands of a time-space diagram become polygons, pixels, edge lines, labels and a
 * layer order. The fixture builds a small route holding one repeating band; each geometry test may
 * edit that band, then asks for fresh polygons and compares them with corners worked out from the
 * route's own drawing parameters. The drawing tests run the same band through a real painter or a
 * recording canvas. Layout flags and colours sit in shared preferences, so a test sets the ones it
 * depends on before it computes or draws.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/GreenBandDrawing.h"
#include "diagram/TimingLabels.h"
#include "model/GreenBands.h"
#include "tests/diagram/DiagramFixture.h"

namespace {

using drawtest::DrawingTest;
using drawtest::RecordingCanvas;

// Both values read the same in red-green-blue and blue-green-red order, so the pixel comparisons
// do not depend on the byte order of TColor.
constexpr TColor kFill = 0x00A000, kBackground = 0xFFFFFF;

class GreenBandDrawingTest : public ::testing::Test, public DrawingTest {
 protected:
  // The frame parameters are initialised before any polygon is requested, because the expected
  // corners take their scales and frame from route->DrawingParameter.
  GreenBandDrawingTest() {
    route = drawtest::SmallDiagram(3);
    RecordingCanvas canvas(96);
    InitDrawFrameParameters(canvas, *route);
    Preferences().DiagramColors[DABackground] = kBackground;
    Preferences().DiagramColors[DAVehGreenBandForwardFill] = kFill;
    // One band from the first to the second intersection, right-bound.
    BandSetParmRecord& s = route->FirstIntersect[0]->BandSetParm[BTUserSpecified][scDesignSpeed][0];
    s.BandSpeed = 30;
    // 15/22 turns feet per second into mph: 30 mph is 44 ft/s, so 800 ft take about 18.2 s. The
    // far end of the band therefore lies that much later than its start.
    s.NextOffsetSec = 800 * 15.0f / 22.0f / 30;  // 800 ft at 30 mph
    s.NewBandCharacteristics = 1;
    TSubBandParmRecord b;
    // The band is open from second 10 to 30, then again from 110 to 130, and so on.
    b.OffsetSec = 10;
    b.WidthOfBand = 20;
    b.CycleLen = 100;
    s.BandParm = {b};
  }

  // Returns a reference into the route, so a change made through it shows in the next polygons()
  // call, but not in polygons already fetched.
  BandSetParmRecord& set() { return route->FirstIntersect[0]->BandSetParm[BTUserSpecified][scDesignSpeed][0]; }
  std::vector<BandPolygon> polygons() { return GreenBandPolygons(*route, nullptr, 0, false, scDesignSpeed); }

  TDiagramRoute* route = nullptr;
};

// Corners: the band keeps w = strip width + gap clear of both intersections
// and is raised by the time it takes to cross that inset; it repeats every
// cycle while its start is on the axis.
TEST_F(GreenBandDrawingTest, PolygonCornersAndRepetitions) {
  const DrawingParameterRecord& p = route->DrawingParameter;
  const IntersectionLink* I = route->FirstIntersect[0];
  const IntersectionLink* N = I->NextIntersect[0];
  const int w = p.InterStripWidth + p.InterStripGap;
  ASSERT_GT(N->Position - I->Position, 2 * w);
  // PixelSlope_MPH divided by the speed gives vertical pixels per horizontal pixel, so e is the
  // height the band climbs while crossing the inset w.
  const int e = int(std::lround(w * p.PixelSlope_MPH / 30.0));
  const std::vector<BandPolygon> polys = polygons();
  // Counts the starts 10, 110, 210 and so on up to MaxSecond. With a MaxSecond of 250, floor(2.4)
  // + 1 gives 3.
  const int expectedCount = int(std::floor((p.MaxSecond - 10) / 100)) + 1;
  ASSERT_EQ(int(polys.size()), expectedCount);
  ASSERT_GE(expectedCount, 2);
  const double next = set().NextOffsetSec;
  for (int k = 0; k < expectedCount; ++k) {
    const BandPolygon& b = polys[size_t(k)];
    const double u = 10 + 100.0 * k, v = u + next;
    const int bottom = p.TimeSpaceFrame.Bottom;
    // Time runs upwards while y grows downwards, hence the subtraction. Time and inset are rounded
    // separately: 10.4 and 10.4 give 20, whereas rounding their sum would give 21 and miss the
    // exact comparison.
    EXPECT_EQ(b.LowerStart, QPoint(I->Position + 1 + w, bottom - int(std::lround(p.PixelPerSecond * u)) - e)) << k;
    // At the far end the inset is cut off before arrival, so the corner moves down by e, to an
    // earlier time.
    EXPECT_EQ(b.LowerEnd, QPoint(N->Position - w, bottom + e - int(std::lround(p.PixelPerSecond * v)))) << k;
    EXPECT_EQ(b.UpperStart.y(), bottom - int(std::lround(p.PixelPerSecond * (u + 20))) - e) << k;
    EXPECT_EQ(b.UpperEnd.y(), bottom + e - int(std::lround(p.PixelPerSecond * (v + 20)))) << k;
    EXPECT_EQ(b.Points.size(), 4);
  }
}

TEST_F(GreenBandDrawingTest, SpeedZeroAndCloseIntersections) {
  IntersectionLink* I = route->FirstIntersect[0];
  IntersectionLink* N = I->NextIntersect[0];
  const DrawingParameterRecord& p = route->DrawingParameter;
  set().BandSpeed = 0;
  const int bottom = p.TimeSpaceFrame.Bottom;
  // Copied by value, since the vector returned by polygons() is gone after this statement. Speed 0
  // would make the inset height a division by zero, so no height is added.
  BandPolygon b = polygons().front();
  EXPECT_EQ(b.LowerStart.y(), bottom - int(std::lround(p.PixelPerSecond * 10))) << "no inset time at speed 0";
  // Closer than two strip widths plus gaps: the band runs up to the lines.
  N->Position = I->Position + 2 * (p.InterStripWidth + p.InterStripGap) - 1;
  // The distance is now one pixel short of 2w, the largest that still drops the inset. The start
  // keeps its one-pixel step off the line.
  b = polygons().front();
  EXPECT_EQ(b.LowerStart.x(), I->Position + 1);
  EXPECT_EQ(b.LowerEnd.x(), N->Position);
}

TEST_F(GreenBandDrawingTest, DegeneratePeriodDrawsOnceAndOneBandOnlyStartsAboveTheFloor) {
  set().BandParm[0].CycleLen = 0;
  EXPECT_EQ(polygons().size(), 1u);
  set().BandParm[0].CycleLen = std::nanf("");
  // NaN fails every ordered comparison, so a plain test for a period of zero or less would let it
  // through; it must end the repetition as zero does.
  EXPECT_EQ(polygons().size(), 1u);

  set().BandParm[0].CycleLen = 100;
  set().BandParm[0].OffsetSec = -150;
  Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowOneBandOnly, true);
  const std::vector<BandPolygon> one = polygons();
  ASSERT_EQ(one.size(), 1u);
  const DrawingParameterRecord& p = route->DrawingParameter;
  const int e = int(std::lround((p.InterStripWidth + p.InterStripGap) * p.PixelSlope_MPH / 30.0));
  // Starts fall at -150, -50 and 50; the first one not below the axis is 50, and that is the
  // single band kept.
  EXPECT_EQ(one[0].LowerStart.y(), p.TimeSpaceFrame.Bottom - int(std::lround(p.PixelPerSecond * 50)) - e);
}

TEST_F(GreenBandDrawingTest, AccelerationShapeForBandsFromTheSideStreet) {
  Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowSideStreetBandAccelCurve, true);
  set().BandParm[0].SubBandSource = BSLeftTurn;
  set().BandParm[0].SubBandCharacteristics = kSubBandBeginsHere;
  set().AccelDistance[0] = 400;  // feet
  set().AccelLossTime[0] = 5;    // seconds
  const DrawingParameterRecord& p = route->DrawingParameter;
  const BandPolygon b = polygons().front();
  // Each long edge gains a middle point. The order runs along the lower edge to the far
  // intersection, then back along the upper edge.
  ASSERT_EQ(b.Points.size(), 6);
  const int ax = int(std::lround(p.PixelPerFoot * 400)), ay = int(std::lround(p.PixelPerSecond * 5));
  // The start corner drops by the 5 s of lost time, so the band leaves earlier and meets the
  // straight edge again after 400 ft.
  EXPECT_EQ(b.Points[0], QPoint(b.LowerStart.x(), b.LowerStart.y() + ay));
  EXPECT_EQ(b.Points[1].x(), b.LowerStart.x() + ax);
  EXPECT_EQ(b.Points[2], b.LowerEnd);
  EXPECT_EQ(b.Points[3], b.UpperEnd);
  EXPECT_EQ(b.Points[5], QPoint(b.UpperStart.x(), b.UpperStart.y() + ay));
  // The middle points lie on the straight edges.
  const double f = double(ax) / (b.LowerEnd.x() - b.LowerStart.x());
  // One pixel of tolerance covers the rounding of the corners and of ax.
  EXPECT_NEAR(b.Points[1].y(), b.LowerStart.y() + f * (b.LowerEnd.y() - b.LowerStart.y()), 1.0);
}

// Filled on an image: the band's colour between its edges, the background
// just outside them.
TEST_F(GreenBandDrawingTest, FilledBandPixelsLieBetweenItsEdges) {
  QImage img = drawtest::ImageAt(96, 800, 600);
  {
    // The inner block destroys the painter before the image is read.
    QPainter painter(&img);
    PainterCanvas canvas(&painter);
    DrawGreenBandsInDirection(canvas, *route, nullptr, 0, false, scDesignSpeed, true, true);
  }
  for (const BandPolygon& b : polygons()) {
    // Samples the column halfway along the band and interpolates both edges there.
    const int x = (b.LowerStart.x() + b.LowerEnd.x()) / 2;
    const double f = double(x - b.LowerStart.x()) / (b.LowerEnd.x() - b.LowerStart.x());
    const int lower = int(std::lround(b.LowerStart.y() + f * (b.LowerEnd.y() - b.LowerStart.y())));
    const int upper = int(std::lround(b.UpperStart.y() + f * (b.UpperEnd.y() - b.UpperStart.y())));
    // Skips bands whose probes two pixels outside the edges would leave the image: at height 600,
    // lower may be at most 597.
    if (upper < 2 || lower > img.height() - 3) continue;
    // Guarantees that the loop below tests at least two rows. Its two-pixel margins keep edge
    // lines and rounding out of the comparison.
    ASSERT_LT(upper + 4, lower);
    for (int y = upper + 2; y <= lower - 2; ++y) EXPECT_EQ(TColorFromColor(img.pixelColor(x, y)), kFill) << y;
    EXPECT_EQ(TColorFromColor(img.pixelColor(x, lower + 2)), kBackground);
    EXPECT_EQ(TColorFromColor(img.pixelColor(x, upper - 2)), kBackground);
  }
}

// Edges: two lines per band; the speed label once at the intersection, in
// the right-hand list, turned with the band.
TEST_F(GreenBandDrawingTest, EdgesAndSpeedLabel) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  lay.setFlag(LayoutParamRecord::ShowBandSpeeds, true);
  RecordingCanvas canvas(96);
  DrawGreenBandsInDirection(canvas, *route, nullptr, 0, false, scDesignSpeed, true, false);
  const size_t bands = polygons().size();
  EXPECT_EQ(size_t(canvas.Count("Polyline")), 2 * bands);
  EXPECT_EQ(canvas.Count("Polygon"), 0);
  const auto& labels = route->FirstIntersect[0]->AllTimingsLabels[1];
  // One label although the band repeats: labels belong to the intersection, not to each
  // repetition.
  ASSERT_EQ(labels.size(), 1u);
  // The cast is unchecked, so it relies on the list's first entry really being a TTimingsLabels.
  const auto& l = static_cast<const TTimingsLabels&>(*labels.front());
  EXPECT_EQ(l.Text, QStringLiteral("30 mph"));
  EXPECT_EQ(l.BandArrow, kBandArrowRight);
  EXPECT_EQ(l.TextAlign, kTABaselineLeft | kTA_UpdateCP);
  const double slope = route->DrawingParameter.PixelSlope_MPH / 30.0;
  // Escapement counts tenths of a degree, anticlockwise: a slope of 1 gives 45 degrees, thus 450.
  // A right-bound band rises, so the value is positive.
  EXPECT_EQ(l.Escapement, int(std::lround(std::atan(slope) * 1800 / M_PI)));
  EXPECT_GT(l.Escapement, 0);
}

// 12.25 is exact in binary, so "12.3" shows that halves round up, not to even. The decimal count
// is a maximum: 12.0 with two decimals stays "12". Thousands are grouped, and label and unit are
// switched independently.
TEST_F(GreenBandDrawingTest, BandWidthStrings) {
  LayoutParamRecord& lay = Preferences().LayoutParams;
  struct Case {
    int decimals;
    bool label, units;
    float width;
    const char* expected;
  } cases[] = {
      {0, false, false, 12.0f, "12"}, {0, false, false, 12.4f, "12"},          {1, false, false, 12.25f, "12.3"},
      {2, false, false, 12.0f, "12"}, {2, true, true, 1234.5f, "BW:1,234.5s"}, {0, true, false, 7.6f, "BW:8"},
  };
  for (const Case& c : cases) {
    lay.BandWidthDecimalPlaces = uint8_t(c.decimals);
    lay.setFlag(LayoutParamRecord::LabelBandWidths, c.label);
    lay.setFlag(LayoutParamRecord::ShowBandWidthUnits, c.units);
    TSubBandParmRecord b;
    b.WidthOfBand = c.width;
    QString text;
    GetBandWidthString(b, text);
    EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.width << " decimals " << c.decimals;
  }
}

TEST_F(GreenBandDrawingTest, LayerOrderFallsBackToIdentity) {
  const uint8_t order[5] = {4, 2, 0, 1, 3};
  // A valid order names each category index once, and the result lists the categories in that
  // sequence: 4 comes first, so scBicycle does.
  std::copy(std::begin(order), std::end(order), route->DrawLayerOrder[1]);
  EXPECT_EQ(BandLayerOrder(*route, 1), (std::vector<TSpeedCategoryIndex>{scBicycle, scBusSpeed, scDesignSpeed,
                                                                         scPostedSpeedLimit, scLightRailSpeed}));
  // Five zeros repeat one category and leave out four, so the list is no permutation and the plain
  // order 0 to 4 is used.
  std::fill(std::begin(route->DrawLayerOrder[0]), std::end(route->DrawLayerOrder[0]), 0);
  EXPECT_EQ(BandLayerOrder(*route, 0), (std::vector<TSpeedCategoryIndex>{scDesignSpeed, scPostedSpeedLimit, scBusSpeed,
                                                                         scLightRailSpeed, scBicycle}));
}

}  // namespace
