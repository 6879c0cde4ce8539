/*
 * Checks a diagram route against a small document built in the Diagrams() and DocumentContext
 * singletons: its defaults, caption, pixel size, paging, mapping of GPS fixes, first-cycle times
 * and reversal. The fixture empties those singletons around each test, and helpers such as
 * AddDiagram, Node, LinkRing and Record address intersections by diagram and position, both
 * counted from 1. Derived fixtures add a drawn three-intersection road or a time zone on top of
 * the same set-up. Expected values are worked out by hand from the inputs, so a changed input
 * needs its expected numbers changed with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RecordedModelEdits.h"
#include "RingChecker.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "tests/model/DiagramScalesDoubles.h"
#include "tests/model/FakeDiagramWindow.h"
#include "tests/model/LocalTimeZones.h"
#include "tests/tools/SampleNetwork.h"

using namespace ringtest;
using P = std::pair<int, int>;

namespace {

class DiagramRouteTest : public ::testing::Test {
 public:
  // The model's undo records, answered per test.
  RecordedModelEdits undoEdits;

 protected:
  // The singletons outlive a test, so leftovers of an earlier one are removed before the body
  // builds its own network. Derived fixtures must call this first, because anything they added
  // earlier would be wiped here.
  void SetUp() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    SetDiagramScales(nullptr);
  }
  void TearDown() override {
    Diagrams().reset();
    // The scales are a plain pointer that tests aim at objects on their own stack; clearing it
    // keeps it from pointing at one that is gone.
    SetDiagramScales(nullptr);
  }
  // Returns a reference into the model, so tests both read and write through it. It looks the node
  // up by position on every call: after a flip, Distance(1, 1) belongs to the intersection that is
  // first now.
  static float& Distance(int m, int p) { return Node(m, p)->IntersectionParameters->Static.IntersectionWide.Distance; }
};

TEST_F(DiagramRouteTest, NewDiagramDefaults) {
  // Must come before the route is built: the constructor sizes DiagramTimingPlan from the
  // document's number of plans. Entry 1 is checked below to show that defaults reach more than the
  // first plan.
  DocumentContext::instance().NetworkTimingPlan.resize(2);
  TDiagramRoute r;
  // The state is compared as a whole, so an additional bit set by the constructor fails here too.
  EXPECT_EQ(r.DgmState, 9);
  EXPECT_EQ(r.DiagramTimingPlan.size(), 2u);
  EXPECT_FLOAT_EQ(r.DiagramTimingPlan[1].Height, 6.5f);
  EXPECT_EQ(r.DiagramTimingPlan[1].AutoVScale, AV2Cycles);
  EXPECT_EQ(r.ArterialParameters.ArterialWide.OneWayForbiddenDirection, DIInto);
  for (const auto& f : r.ArterialParameters.FlowVisibility) EXPECT_EQ(f.ShowFlow, AlternatingCycles);
  EXPECT_FLOAT_EQ(r.DiagramStatic.Width, 9);
  EXPECT_EQ(r.TripLogPlotStyle[0].PlotStyleOptions, 2);
  EXPECT_EQ(r.TripLogPlotStyle[1].PlotStyleOptions, 2);
  EXPECT_EQ(r.FirstIntersect[0], nullptr);
}

TEST_F(DiagramRouteTest, CaptionGoesToTheWindowWhenThereIsOneAndAlwaysToTheShortName) {
  TDiagramRoute r;
  r.SetCaption(QStringLiteral("Main Street"));
  EXPECT_EQ(r.GetCaption(), QStringLiteral("Main Street"));
  FakeDiagramWindow w;
  r.SetDiagramForm(&w);
  // With 70 characters one call shows both paths: the window receives the full text, while the
  // short name is cut to 63. FCaption keeps the text set before a window was attached.
  r.SetCaption(QString(70, QChar(u'x')));
  EXPECT_EQ(w.caption.size(), 70);
  EXPECT_EQ(r.FCaption, QStringLiteral("Main Street"));
  EXPECT_EQ(r.ArterialParameters.ArterialWide.ShortNameOfDiagram.get().size(), 63);
  // w is declared after r and so is destroyed first. The route's destructor calls a window that is
  // still attached, so it has to be detached while w exists.
  r.SetDiagramForm(nullptr);
}

TEST_F(DiagramRouteTest, GetRectScalesByTheWindowZoom) {
  struct HalfInchHeaderFooter : IDiagramScales {
    double HeaderFooterHeightInches() override { return 0.5; }
  } headerFooter;
  ScopedDiagramScales planted(&headerFooter);
  TDiagramRoute r;
  // 96 ppi x 9 in = 864; (0.5 + 6.5) in x 96 = 672.
  TRect plain = r.GetRect(96, 96);
  EXPECT_EQ(plain.Right, 864);
  EXPECT_EQ(plain.Bottom, 672);
  FakeDiagramWindow w;
  w.zoom = 150;
  r.SetDiagramForm(&w);
  TRect zoomed = r.GetRect();
  // Adding 99 before the integer division rounds a partial pixel up. Here 129600 and 100800 are
  // exact multiples of 100, so the result is just 1.5 times the unzoomed size.
  EXPECT_EQ(zoomed.Right, 1296);   // (864 x 150 + 99) div 100
  EXPECT_EQ(zoomed.Bottom, 1008);  // (672 x 150 + 99) div 100
  r.SetDiagramForm(nullptr);
}

TEST_F(DiagramRouteTest, DestroyDetachesTheWindowOnce) {
  FakeDiagramWindow w;
  {
    // The inner scope ends the route's life while w still exists, so the count can be read
    // afterwards. A count of 1 rules out both a missing and a repeated detach.
    auto r = std::make_unique<TDiagramRoute>();
    r->SetDiagramForm(&w);
  }
  EXPECT_EQ(w.detached, 1);
}

// ---------------------------------------------------------------------------
// Paging: HScale 100 ft/in, Width 9 in, so b = 900 - 2a.

struct PageCase {
  double textSpaceInches;  // a = 100 x this
  // The first value is the label offset of the first intersection, the others are link lengths in
  // feet: {50, 1000, 500, 1000} puts the intersections at 0, 1000, 1500 and 2500 ft.
  std::vector<float> distances;
  // Expected page starts in feet from the first intersection; empty when everything fits on one
  // page.
  std::vector<float> starts;
};

TEST_F(DiagramRouteTest, PageStartsAreLaidOutGreedily) {
  // In the first case a = 50 and b = 800. The starts 800 and 2300 are the start before plus 800,
  // but the third is the intersection at 1500, not 800 + 800 = 1600. In the second, 820 + 800 =
  // 1620 stays as it is, because the next intersection at 1700 is 80 ft away, more than a.
  const PageCase cases[] = {
      {0.5, {50, 1000, 500, 1000}, {0, 800, 1500, 2300}},
      // The second start falls 20 ft short of an intersection (within a = 50): moved onto it.
      {0.5, {50, 820, 880}, {0, 820, 1620}},
      {0.5, {50, 300, 400}, {}},  // fits on one page
      // Label space wider than half the diagram: b = -100. One page, no hang.
      {5.0, {50, 5000, 5000}, {}},
  };
  // Planted once for all cases; the loop changes Inches in place before it builds the diagram that
  // is to use it.
  FixedTextSpace textSpace(0);
  ScopedDiagramScales planted(&textSpace);
  for (const PageCase& c : cases) {
    // Makes the new diagram the sole one, with no page starts left from the case before.
    Diagrams().reset();
    textSpace.Inches = c.textSpaceInches;
    TDiagramRoute* r = AddDiagram(c.distances);
    r->DiagramStatic.HScale = 100;
    r->DiagramStatic.Width = 9;
    // The page is asked for before the list and the state bit are read, since those two are plain
    // members that show the outcome of laying the pages out.
    EXPECT_EQ(r->GetPage(), 0);
    EXPECT_EQ(r->StartPageDistance, c.starts) << c.distances.size();
    // An empty list of starts still counts as one page, hence the lower limit of 1.
    EXPECT_EQ(r->GetPageCount(), std::max<int>(1, int(c.starts.size())));
    EXPECT_EQ(r->DgmState & kDgmStateLayoutChanged, 0);
  }
}

TEST_F(DiagramRouteTest, DiagramWithoutIntersectionsHasOnePage) {
  TDiagramRoute* r = AddDiagram({});
  EXPECT_EQ(r->GetPage(), 0);
  EXPECT_EQ(r->GetPageCount(), 1);
  r->SetPage(3, true);  // nothing to page
  EXPECT_EQ(r->GetPage(), 0);
}

TEST_F(DiagramRouteTest, SetPageMovesTheLabelOffsetAndIsLimited) {
  FixedTextSpace textSpace(0.5);
  ScopedDiagramScales planted(&textSpace);
  std::vector<std::pair<int, int>> undo;
  // Records the arguments in order, so the test can check both how many undo records are pushed
  // and what they hold.
  undoEdits.PushPageUndo = [&](int index, int page) { undo.push_back({index, page}); };
  TDiagramRoute* r = AddDiagram({50, 1000, 500, 1000});
  r->DiagramStatic.HScale = 100;
  r->DiagramStatic.Width = 9;
  ASSERT_EQ(r->GetPageCount(), 4);

  // The page is not stored as a number but follows from the first distance, which is the label
  // offset less the page start. 50 - 1500 = -1450 therefore reads back as page 2, whose start is
  // 1500.
  Distance(1, 1) = 50 - 1500;
  EXPECT_EQ(r->GetPage(), 2);

  // Page 10 is limited to the last page, 3, which starts at 2300 ft; the first distance becomes
  // -2250.
  r->SetPage(10, true);
  EXPECT_FLOAT_EQ(Distance(1, 1), 50 - 2300);
  EXPECT_EQ(r->GetPage(), 3);
  // A negative page is limited to 0. With false as the second argument the move leaves no undo
  // record.
  r->SetPage(-5, false);
  EXPECT_FLOAT_EQ(Distance(1, 1), 50);
  EXPECT_EQ(r->GetPage(), 0);
  r->SetPage(0, true);  // already there
  ASSERT_EQ(undo.size(), 1u);
  // Of the three calls just the first left a record: the second asked for none and the third did
  // not move. The record holds diagram index 0 and page 2, the page that was left, not the one
  // requested.
  EXPECT_EQ(undo[0], std::make_pair(0, 2));
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
}

// ---------------------------------------------------------------------------
// GPS mapping: A, B, C 1000 ft apart northwards along a meridian.

class GpsMappingTest : public DiagramRouteTest {
 protected:
  // Latitudes are in radians, as the cosine in fix() requires. dLatPerFoot is the change of
  // latitude per foot northwards.
  double lat0 = 0.7, dLatPerFoot = 0;
  TDiagramRoute* r = nullptr;
  void SetUp() override {
    // The base set-up empties the diagrams, so it has to run before AddDiagram.
    DiagramRouteTest::SetUp();
    double primeVertical = 0, meridian = 0;
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(lat0, primeVertical, meridian);
    // 0.3048 m is one foot; divided by the meridian radius in metres it gives radians of latitude,
    // so 1000 of these steps separate neighbouring intersections.
    dLatPerFoot = 0.3048 / meridian;
    r = AddDiagram({100, 1000, 1000});
    for (int p = 1; p <= 3; ++p) place(Node(1, p), lat0 + (p - 1) * 1000 * dLatPerFoot, 0);
    Node(1, 1)->Position = 100;
    // These values stand for a diagram that has been drawn: 0.1 pixel per foot across, 2 pixels
    // per second upwards from a bottom edge at 400, and a window of 120 s.
    r->DrawingParameter.PixelPerFoot = 0.1;
    r->DrawingParameter.PixelPerSecond = 2;
    r->DrawingParameter.MaxWholeCycleSeconds = 120;
    r->DrawingParameter.TimeSpaceFrame.Bottom = 400;
  }
  // Sets the geographic and the earth-centred coordinates from the same point at altitude 0. Both
  // must describe one place, so change them together.
  static void place(IntersectionLink* n, double lat, double lon) {
    n->AvgLatitude = lat;
    n->AvgLongitude = lon;
    n->DistanceTolerance = 60;
    TECRCoordinates xyz;
    GpsGeodesy::GetECRCoordinates(lat, lon, 0, xyz);
    n->CartesianCoordinates[0] = xyz.x;
    n->CartesianCoordinates[1] = xyz.y;
    n->CartesianCoordinates[2] = xyz.z;
  }
  TFullGPSCoordinates fix(double feetNorth, double feetEast, double course, double speed) const {
    TFullGPSCoordinates f;
    f.Latitude = lat0 + feetNorth * dLatPerFoot;
    double primeVertical = 0, meridian = 0;
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(lat0, primeVertical, meridian);
    // A circle of latitude has the prime vertical radius times cos(latitude) as its radius, so
    // feet east are divided by that. The road itself lies at longitude 0.
    f.Longitude = feetEast * 0.3048 / (primeVertical * std::cos(lat0));
    f.Course = course;
    f.GroundSpeed = speed;
    // 130 s lies beyond one 120 s window, so the mapping has to wrap the time.
    f.SecondsOffset = 130;
    return f;
  }
};

struct MapCase {
  const char* name;
  double north, east, course, speed;
  int closest;  // 1-based position, 0 = none
  DirectionIndex direction;
  bool interior;
  double distance;
};

TEST_F(GpsMappingTest, FixesAreMappedOntoTheLinkTheyFollow) {
  const double pi = 3.14159265358979;
  // Courses are radians clockwise from north. Across the road at speed 10 the fix is rejected, but
  // at 0.3 the course no longer counts and the fix is mapped. The southbound fix is still measured
  // from intersection 1, so the distance does not depend on the direction of travel.
  const MapCase cases[] = {
      {"northbound midway", 500, 0, 0, 10, 1, DIRight, true, 500},
      {"southbound midway", 500, 0, pi, 10, 1, DILeft, true, 500},
      {"crossing the road", 500, 0, pi / 2, 10, 0, DIRight, false, 0},
      {"crawling across", 500, 0, pi / 2, 0.3, 1, DIRight, true, 500},
      {"beyond the last", 2300, 0, 0, 10, 3, DIRight, false, 300},
      {"far off the road", 500, 2000, 0, 10, 0, DIRight, false, 0},
      {"second link", 1250, 0, 0, 10, 2, DIRight, true, 250},
  };
  for (const MapCase& c : cases) {
    // A fresh mapping for each case, so a null ClosestIntersect cannot be left over from another
    // one.
    TGPSPositionMapping m;
    r->MapGPSCoordinates(r->FirstIntersect[0], fix(c.north, c.east, c.course, c.speed), m);
    SCOPED_TRACE(c.name);
    // For a rejected fix the direction, interior and distance columns of the table are fillers and
    // are not compared.
    if (c.closest == 0) {
      EXPECT_EQ(m.ClosestIntersect, nullptr);
    } else {
      EXPECT_EQ(m.ClosestIntersect, Node(1, c.closest));
      EXPECT_EQ(m.DirectionOfTravel, c.direction);
      EXPECT_EQ(m.IsInteriorPoint, c.interior);
      EXPECT_NEAR(m.DistanceFromIntersection, c.distance, 2);
    }
    // 130 s in 120-s windows: 10.012 s elapsed, 20 px above the bottom.
    EXPECT_NEAR(m.SecondsElapsed, 10.012, 1e-6);
    // Time is mapped even for fixes that match no link. The 10.012 s are the remainder of 10 s
    // plus 0.0001 of the 120 s window; 400 - 2 x 10.012 rounds to 380.
    EXPECT_EQ(m.MappedPoint.Y, 380);
  }
}

// The intersections lie at altitude 0 while fixes carry the receiver's
// altitude; a vehicle standing at a stop line is placed there at any altitude.
TEST_F(GpsMappingTest, FixesNearAnIntersectionArePlacedWhateverTheirAltitude) {
  struct Case {
    double north, altitude;
    int closest;
    bool interior;
    double distance;
  };
  // ClosestIntersect is the intersection where the link begins, not the nearest one: 980 ft north
  // gives intersection 1 at 980 ft although intersection 2 is 20 ft away. At 1015 ft the next link
  // has begun, so it is intersection 2 at 15 ft.
  const Case cases[] = {
      {980, 0, 1, true, 980},   {980, 30, 1, true, 980}, {980, -25, 1, true, 980}, {1015, 30, 2, true, 15},
      {995, 120, 1, true, 995}, {0, 30, 1, false, 0},    {1985, 30, 2, true, 985}, {2010, 30, 3, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.north << " ft north at " << c.altitude << " m");
    // Speed 0, so the course plays no part and position alone decides.
    TFullGPSCoordinates f = fix(c.north, 0, 0, 0);
    f.Altitude = c.altitude;
    TGPSPositionMapping m;
    r->MapGPSCoordinates(r->FirstIntersect[0], f, m);
    ASSERT_EQ(m.ClosestIntersect, Node(1, c.closest));
    EXPECT_EQ(m.IsInteriorPoint, c.interior);
    EXPECT_NEAR(m.DistanceFromIntersection, c.distance, 2);
    // At 980 ft this is 100 + 98 = 198 pixels. The tolerance of one pixel covers rounding and the
    // small error of the mapped distance.
    EXPECT_NEAR(m.MappedPoint.X, Node(1, c.closest)->Position + c.distance * 0.1, 1);
  }
}

TEST_F(GpsMappingTest, PixelPositionFollowsTheDistanceAndNeedsADrawnDiagram) {
  TGPSPositionMapping m;
  r->MapGPSCoordinates(r->FirstIntersect[0], fix(500, 0, 0, 10), m);
  EXPECT_EQ(m.MappedPoint.X, 150);  // 100 + round(500 x 0.1)
  // A window shorter than a second counts as not drawn: the link is still found, but point and
  // time keep their defaults. The separate mapping object shows that they were not written.
  r->DrawingParameter.MaxWholeCycleSeconds = 0.5;
  TGPSPositionMapping undrawn;
  r->MapGPSCoordinates(r->FirstIntersect[0], fix(500, 0, 0, 10), undrawn);
  EXPECT_EQ(undrawn.ClosestIntersect, Node(1, 1));
  EXPECT_EQ(undrawn.MappedPoint, TPoint{});
  EXPECT_EQ(undrawn.SecondsElapsed, 0);
}

// ---------------------------------------------------------------------------
// First-cycle times, in UTC and in zones east and west of Greenwich.

class FirstCycleTest : public DiagramRouteTest,
                       public ::testing::WithParamInterface<const char*>,
                       protected localzones::InZone {
 protected:
  // The zone is entered in the constructor, before SetUp, so the document reset and the test body
  // both run in it.
  FirstCycleTest() : InZone(GetParam()) {}
  void SetUp() override {
    DiagramRouteTest::SetUp();
    expectProcessFollowsTheZone();
  }
};

INSTANTIATE_TEST_SUITE_P(Zones, FirstCycleTest, ::testing::ValuesIn(localzones::kZones), localzones::zoneName);

TEST_P(FirstCycleTest, CachedTimesFromTheSynchronisationTime) {
  auto& plan = DocumentContext::instance().currentTimingPlan();
  plan.CycleLength = 60;
  plan.FirstCycleDisplayed = 2;
  plan.SynchedDateTime = utcOf(2020, 1, 1, 8, 0, 10);
  TDiagramRoute r;
  TFirstCycleTimes t = r.GetFirstCycleTimes();
  // 08:00:10 local = 28810 s; / 60 = 480.1667: (0.1667 + 2) x 60 and 0.1667 x 60.
  EXPECT_NEAR(t.LocalSynchTimeSec, 28810, 1e-3);
  EXPECT_NEAR(t.FirstDisplayedCycleTimeLocalSec, 130.002, 1e-6);
  EXPECT_NEAR(t.MasterCycleStartTimeOfDayLocalSec, 10.002, 1e-6);
  // Computing the times also marks the cache clean, which is why later steps have to mark it dirty
  // before they expect new values.
  EXPECT_TRUE(r.FirstCycleDisplayedIsClean());

  // A document diagram whose intersection runs 1.5 cycles (90 s): 180 s in common.
  TDiagramRoute* other = samplenet::AddDiagram(QStringLiteral("Other"), North);
  samplenet::AddIntersection(other, QStringLiteral("Long"), 1, 100, 30, 30)
      .TimingPlan[0]
      .IntersectionWide.AdjustedCycle = ThreeHalvesCL;
  // 60 s and 90 s meet at 180 s. The check guards the expected value below, which is counted in
  // cycles of that length.
  ASSERT_EQ(GetLeastCommonNetworkCycleLength(60), 180);
  // Adding a diagram directly does not touch this route's cache, so it is marked dirty by hand to
  // have the times computed again.
  r.SetFirstCycleDisplayedIsClean(false);
  t = r.GetFirstCycleTimes();
  // 28810 / 180 = 160.0556: 0.0556 x 180.
  EXPECT_NEAR(t.MasterCycleStartTimeOfDayLocalSec, 10.008, 1e-6);
}

TEST_P(FirstCycleTest, ZeroCycleLengthGivesDefinedTimes) {
  auto& plan = DocumentContext::instance().currentTimingPlan();
  plan.CycleLength = 0;
  plan.SynchedDateTime = utcOf(2020, 1, 1, 8, 0, 10);
  // Confirms that both possible divisors, the cycle length and the common cycle, are 0 in this
  // test; the times must come out as 0 rather than as infinity or NaN.
  ASSERT_EQ(GetLeastCommonNetworkCycleLength(0), 0);
  TDiagramRoute r;
  const TFirstCycleTimes t = r.GetFirstCycleTimes();
  EXPECT_EQ(t.FirstDisplayedCycleTimeLocalSec, 0);
  EXPECT_EQ(t.MasterCycleStartTimeOfDayLocalSec, 0);
  EXPECT_TRUE(std::isfinite(r.FirstCycleTimeUTC()));
}

TEST_P(FirstCycleTest, ATimeInTheLastHourOfADayCountsToTheDayBefore) {
  auto& plan = DocumentContext::instance().currentTimingPlan();
  plan.CycleLength = 60;
  TDiagramRoute r;
  // The stored time is input as well as result: it picks the local day, and the computed start on
  // that day replaces it. 23:30 on the 2nd yields midnight of the 1st, 22:00 yields midnight of
  // the 2nd.
  r.SetFirstCycleTimeUTC(utcOf(2020, 1, 2, 23, 30, 0));
  r.GetFirstCycleTimes();
  EXPECT_NEAR(r.FirstCycleTimeUTC(), utcOf(2020, 1, 1, 0, 0, 0), 1e-9);
  r.SetFirstCycleTimeUTC(utcOf(2020, 1, 2, 22, 0, 0));
  r.SetFirstCycleDisplayedIsClean(false);
  r.GetFirstCycleTimes();
  EXPECT_NEAR(r.FirstCycleTimeUTC(), utcOf(2020, 1, 2, 0, 0, 0), 1e-9);
}

// Showing the cycle that runs now: synchronised at 06:00:00 local time, the
// 70 s cycles start at 39.998 s + 70 k of the local day (21600 / 70 =
// 308.5714). At every moment of a few cycles around 10:00 local time (winter
// and summer) the first cycle shown is the one that contains that moment, and
// its start is stored as UTC. The zone's offset from UTC (one, two, five or
// four hours) is no whole number of cycles, so counting the cycles from the
// UTC synchronisation time would show a neighbouring cycle.
TEST_P(FirstCycleTest, TheNowCycleContainsTheCurrentLocalTime) {
  for (const int month : {1, 7}) {
    auto& plan = DocumentContext::instance().currentTimingPlan();
    plan.CycleLength = 70;
    plan.setCycleOption(coDisplayNowCycle, true);
    plan.SynchedDateTime = utcOf(2020, month, 1, 6, 0, 0);
    // 210 s are three cycles of 70 s, sampled at ten moments each.
    for (int s = 0; s < 210; s += 7) {
      // The seconds argument has to stay below 60, so whole minutes are added afterwards: s = 133
      // becomes 13 s plus 120 s, or 10:02:13.
      const QDateTime now = instantOf(2020, month, 15, 10, 0, s % 60).addSecs(60 * (s / 60));
      SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
      ScopedClock clock(now);
      TDiagramRoute r;
      const TFirstCycleTimes t = r.GetFirstCycleTimes();
      const double nowSec = now.time().msecsSinceStartOfDay() / 1000.0;
      EXPECT_NEAR(t.LocalSynchTimeSec, 21600, 1e-3);
      EXPECT_LE(t.FirstDisplayedCycleTimeLocalSec, nowSec);
      // Together with the line above this means start <= now < start + 70, so a moment on a
      // boundary belongs to the cycle that begins there.
      EXPECT_GT(t.FirstDisplayedCycleTimeLocalSec + 70, nowSec);
      // 39.998 is 0.5714 x 70, the start of the first cycle of the day. A whole number of cycles
      // from there proves that the shown start lies on the cycle grid.
      const double cycles = (t.FirstDisplayedCycleTimeLocalSec - 39.998) / 70;
      EXPECT_NEAR(cycles, std::round(cycles), 1e-6);
      // Date-times count in days, so the local midnight expressed in UTC is advanced by seconds /
      // 86400.
      EXPECT_NEAR(r.FirstCycleTimeUTC(), utcOf(2020, month, 15, 0, 0, 0) + t.FirstDisplayedCycleTimeLocalSec / 86400,
                  1e-8);
    }
  }
}

TEST_P(FirstCycleTest, CacheStaysCleanOnlyWhileNothingItDependsOnChanged) {
  auto& doc = DocumentContext::instance();
  doc.NetworkTimingPlan.resize(2);
  for (auto& p : doc.NetworkTimingPlan) p.CycleLength = 60;
  struct Case {
    const char* name;
    void (*change)(DocumentContext&);
    bool clean;
  };
  const Case cases[] = {
      {"nothing", [](DocumentContext&) {}, true},
      {"other plan", [](DocumentContext& d) { d.NetworkStatic.CurrentTimingPlan = 1; }, false},
      {"first cycle", [](DocumentContext& d) { d.NetworkTimingPlan[0].FirstCycleDisplayed = 3; }, false},
      {"synch time", [](DocumentContext& d) { d.NetworkTimingPlan[0].SynchedDateTime = 1; }, false},
      {"now cycle", [](DocumentContext& d) { d.NetworkTimingPlan[0].setCycleOption(coDisplayNowCycle, true); }, false},
      {"show time", [](DocumentContext& d) { d.NetworkTimingPlan[0].setCycleOption(coShowCycleTimeOfDay, true); },
       false},
  };
  for (const Case& c : cases) {
    doc.NetworkStatic.CurrentTimingPlan = 0;
    // Plan 1 is not altered by the cases and serves as the template that restores plan 0. Both
    // plans are thus equal when "other plan" switches between them, so the plan's index alone is
    // enough to make the cache dirty.
    doc.NetworkTimingPlan[0] = doc.NetworkTimingPlan[1];
    TDiagramRoute r;
    r.GetFirstCycleTimes();
    c.change(doc);
    // The notification does not discard the cache outright; it stays clean in the "nothing" case,
    // where none of the values it depends on differ.
    r.NotifyCycleCountChanged();
    EXPECT_EQ(r.FirstCycleDisplayedIsClean(), c.clean) << c.name;
  }
}

TEST_P(FirstCycleTest, DisplayTimeInsideTheShownCyclesChangesNothing) {
  auto& plan = DocumentContext::instance().currentTimingPlan();
  plan.CycleLength = 60;
  plan.setCycleOption(coDisplayNowCycle, true);
  TDiagramRoute r;
  FakeDiagramWindow w;
  r.SetDiagramForm(&w);
  const TDateTime start = EncodeDateTime(2020, 1, 1, 8, 0, 0, 0);
  r.SetFirstCycleTimeUTC(start);
  // Forced clean after the time is set, so that a dirty cache further down can only come from
  // SetCurrentDisplayTime.
  r.SetFirstCycleDisplayedIsClean(true);
  r.DrawingParameter.MaxWholeCycleSeconds = 120;
  r.SetCurrentDisplayTime(start + 100.0 / 86400);
  EXPECT_TRUE(r.FirstCycleDisplayedIsClean());
  EXPECT_EQ(w.redraws, 0);
  // 200 s lies past the 120 s shown, so the display start moves to that very time, the cache
  // becomes dirty and the window is redrawn once. 100 s lay inside and did none of this.
  r.SetCurrentDisplayTime(start + 200.0 / 86400);
  EXPECT_FALSE(r.FirstCycleDisplayedIsClean());
  EXPECT_DOUBLE_EQ(r.FirstCycleTimeUTC(), start + 200.0 / 86400);
  EXPECT_EQ(w.redraws, 1);
  r.SetDiagramForm(nullptr);
}

// ---------------------------------------------------------------------------
// Reversing an artery linked to a second diagram.

TEST_F(DiagramRouteTest, FlipReversesTheArteryAndRenumbersItsRings) {
  TDiagramRoute* r = AddDiagram({1200, 400, 600});  // A, B, C
  AddDiagram({100, 500});                           // P, Q
  LinkRing(LTEverything, {{1, 3}, {2, 1}});
  LinkRing(LTTimings, {{1, 1}, {2, 2}});
  LinkRing(LTOffsetOnly, {{1, 1}, {1, 2}, {1, 3}});
  LinkRing(LTBandPrimaryRight, {{1, 1}, {1, 2}});
  // Held by pointer because the flip relinks the nodes and changes their positions; a, as and ap
  // keep referring to intersection A throughout.
  IntersectionLink* a = Node(1, 1);
  IntersectionLink* c = Node(1, 3);
  auto& as = a->IntersectionParameters->Static;
  as.ApproachData[DIRight].ApproachWide.DownStreamCapacity = 111;
  as.ApproachData[DILeft].ApproachWide.DownStreamCapacity = 222;
  as.ApproachData[DIRight].MovementData[Pedestrian].WalkTime = 7;
  as.ApproachData[DILeft].MovementData[Pedestrian].WalkTime = 9;
  as.IntersectionWide.ExclusiveDirection = 1u << DIRight;
  as.IntersectionWide.LocalOrientationOfRight = North;
  as.IntersectionWide.EndOfOptimizeSection = 1;
  auto& ap = a->IntersectionParameters->TimingPlan[0];
  ap.BandParameter[0][DIRight][BSThrough].BandWidth = 11;
  ap.BandParameter[0][DILeft][BSThrough].BandWidth = 22;
  ap.ApproachData[DIRight].ApproachWide.PedPhaseSeq = Lead;
  ap.IntersectionWide.OneWayDeniedDirection = DIRight;
  r->DiagramTimingPlan[0].ModalDirectionalBandWeight[0][0] = 0.7f;
  r->DiagramTimingPlan[0].ModalDirectionalBandWeight[0][1] = 0.3f;
  r->ArterialParameters.ArterialWide.OrientationOfRight = East;
  r->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIRight;
  int undoIndex = -1;
  undoEdits.PushFlipUndo = [&](int index) { undoIndex = index; };
  // Checked before the flip, so that a failure afterwards is due to the flip and not to the links
  // made above.
  ASSERT_TRUE(RingsAreSound());

  r->FlipOrientation(true);

  EXPECT_EQ(undoIndex, 0);
  EXPECT_EQ(Node(1, 1), c);
  EXPECT_EQ(Node(1, 3), a);
  // The first distance is the label offset and stays with the first position, while the link
  // lengths 400 and 600 trade places.
  EXPECT_FLOAT_EQ(Distance(1, 1), 1200);
  EXPECT_FLOAT_EQ(Distance(1, 2), 600);
  EXPECT_FLOAT_EQ(Distance(1, 3), 400);
  // Rings renumbered N - k.
  EXPECT_EQ(Record(2, 1, LTEverything), P(1, 1));
  EXPECT_EQ(Record(1, 1, LTEverything), P(2, 1));
  EXPECT_EQ(Record(2, 2, LTTimings), P(1, 3));
  EXPECT_EQ(Record(1, 3, LTTimings), P(2, 2));
  // The ring A, B, C keeps its order of intersections, but their positions 1, 2, 3 are now 3, 2,
  // 1, so each record names the new position of the same neighbour.
  EXPECT_EQ(Record(1, 3, LTOffsetOnly), P(1, 2));
  EXPECT_EQ(Record(1, 2, LTOffsetOnly), P(1, 1));
  EXPECT_EQ(Record(1, 1, LTOffsetOnly), P(1, 3));
  // The right-bound band ring of A and B became the left-bound one.
  EXPECT_EQ(Record(1, 3, LTBandPrimaryLeft), P(1, 2));
  EXPECT_EQ(Record(1, 2, LTBandPrimaryLeft), P(1, 3));
  // A record that names its own intersection is a ring of one, that is, not linked.
  EXPECT_EQ(Record(1, 3, LTBandPrimaryRight), P(1, 3));
  EXPECT_TRUE(RingsAreSound());

  EXPECT_EQ(as.ApproachData[DIRight].ApproachWide.DownStreamCapacity, 222);
  EXPECT_EQ(as.ApproachData[DILeft].ApproachWide.DownStreamCapacity, 111);
  // Pedestrian values are not exchanged as the capacities are: both directions end up with the 7
  // that DIRight held.
  EXPECT_FLOAT_EQ(as.ApproachData[DIRight].MovementData[Pedestrian].WalkTime, 7);
  EXPECT_FLOAT_EQ(as.ApproachData[DILeft].MovementData[Pedestrian].WalkTime, 7);
  // The field is a mask with one bit per direction, so the bit itself has to move from DIRight to
  // DILeft.
  EXPECT_EQ(as.IntersectionWide.ExclusiveDirection, 1u << DILeft);
  EXPECT_EQ(as.IntersectionWide.LocalOrientationOfRight, South);
  EXPECT_FLOAT_EQ(ap.BandParameter[0][DIRight][BSThrough].BandWidth, 22);
  EXPECT_FLOAT_EQ(ap.BandParameter[0][DILeft][BSThrough].BandWidth, 11);
  EXPECT_EQ(ap.ApproachData[DIRight].ApproachWide.PedPhaseSeq, Lead);
  EXPECT_EQ(ap.ApproachData[DILeft].ApproachWide.PedPhaseSeq, Lead);
  EXPECT_EQ(ap.IntersectionWide.OneWayDeniedDirection, DILeft);
  EXPECT_FLOAT_EQ(r->DiagramTimingPlan[0].ModalDirectionalBandWeight[0][0], 0.3f);
  EXPECT_EQ(r->ArterialParameters.ArterialWide.OrientationOfRight, West);
  EXPECT_EQ(r->ArterialParameters.ArterialWide.OneWayForbiddenDirection, DILeft);
  // End-of-section flags move one place: C takes B's, B takes A's, A keeps its own.
  EXPECT_EQ(c->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection, 0);
  EXPECT_EQ(Node(1, 2)->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection, 1);
  EXPECT_EQ(as.IntersectionWide.EndOfOptimizeSection, 1);
  EXPECT_EQ(r->FirstAnalysisIntersect[0], c);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);

  // A second flip brings the spacing back to 400 and 600 and returns the band ring of A and B to
  // the right-bound type.
  r->FlipOrientation(false);
  EXPECT_FLOAT_EQ(Distance(1, 1), 1200);
  EXPECT_FLOAT_EQ(Distance(1, 2), 400);
  EXPECT_FLOAT_EQ(Distance(1, 3), 600);
  EXPECT_EQ(Record(1, 1, LTBandPrimaryRight), P(1, 2));
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(DiagramRouteTest, FlipKeepsBandRingsSharedWithAnotherArteryClosed) {
  TDiagramRoute* r = AddDiagram({1200, 400, 600});
  AddDiagram({100});
  // This ring reaches an artery that is not reversed, so it keeps its right-bound type on both
  // sides and just the position of A changes from 1 to 3. The left-bound ring below stays within
  // the flipped artery, so A carries both kinds at once.
  LinkRing(LTBandPrimaryRight, {{1, 1}, {2, 1}});
  LinkRing(LTBandPrimaryLeft, {{1, 1}, {1, 2}});
  r->FlipOrientation(false);
  EXPECT_TRUE(RingsAreSound());
  EXPECT_EQ(Record(2, 1, LTBandPrimaryRight), P(1, 3));
  EXPECT_EQ(Record(1, 3, LTBandPrimaryRight), P(2, 1));
}

TEST_F(DiagramRouteTest, FlipOfAGeoLocatedNetworkAsksForANewLayout) {
  TDiagramRoute* r = AddDiagram({100, 500});
  // One GPS position per intersection is what makes the network geo-located here.
  for (int p = 1; p <= 2; ++p) Node(1, p)->IntersectionParameters->GPSPosition.resize(1);
  r->FlipOrientation(false);
  // Looked up after the flip, so this is the intersection that was second before. It alone gets
  // the new value; the other keeps 0.
  EXPECT_EQ(Node(1, 1)->IntersectionParameters->Static.IntersectionWide.XNtwrk, 2.0e33f);
  EXPECT_EQ(Node(1, 2)->IntersectionParameters->Static.IntersectionWide.XNtwrk, 0);
}

}  // namespace
