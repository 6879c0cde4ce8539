// Arteries made from routes of connectable dots: intersections, positions,
// distances, orientations, band ends, links and flipping.
#include <gtest/gtest.h>

#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkEditing.h"
#include "platform/GpsGeodesy.h"
#include "triplog/DotArteries.h"
#include "tests/common/TestSupport.h"

namespace {

constexpr double kArteryBaseLat = 0.68;
constexpr double kArteryBaseLon = -1.5;

TGPSWaypoint DotPointAt(double northFt, double eastFt, int id, const QString& identification = {}) {
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(kArteryBaseLat, primeVertical, meridian);
  TGPSWaypoint w;
  w.Latitude = kArteryBaseLat + northFt * kMetresPerFoot / meridian;
  w.Longitude = kArteryBaseLon + eastFt * kMetresPerFoot / (primeVertical * std::cos(kArteryBaseLat));
  w.IDNumber = id;
  w.Identification = identification;
  return w;
}

const TIntersectionWideStaticRecord& DotsWideOf(IntersectionLink* n) {
  return n->IntersectionParameters->Static.IntersectionWide;
}

std::vector<IntersectionLink*> DotsNodesOf(TDiagramRoute* route) {
  std::vector<IntersectionLink*> nodes;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) nodes.push_back(n);
  return nodes;
}

// Members of node's ring of everything-links, following the stored records.
int DotsRingSize(IntersectionLink* node) {
  int size = 1;
  IntersectionLink* at = node;
  for (int guard = 0; guard < 16; ++guard) {
    const IntersectLinkRecord rec = at->Link(LTEverything);
    if (rec.NArtery == 0) return size;
    IntersectionLink* next = IntersectPointer(rec.NArtery - 1, rec.NIntersect);
    if (!next || next == node) return size;
    ++size;
    at = next;
  }
  return -1;
}

class DotArteriesTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    SetNetworkEditingHost(nullptr);
    ResetPreferences();
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  // Dots in ID order, one per point.
  std::vector<TDiagramRoute*> Create(const std::vector<TDotRoute>& routes) {
    dots = GroupWaypointsIntoDots(points, separator);
    return CreateArteriesFromDotRoutes(points, dots, routes);
  }
  static TDotRoute RouteOf(const QString& caption, std::vector<int> nodes, QStringList captions = {}) {
    return {caption, std::move(nodes), std::move(captions)};
  }
  TGPSWaypointArray points;
  int separator = -1;
  TConnectableDotList dots;
  std::vector<TDiagramRoute*> built;
};

TEST_F(DotArteriesTest, CrossingRoutesMakeLinkedArteries) {
  // Main St runs east through 1, 2, 3; 1st Ave north through 4, 2, 5.
  points = {DotPointAt(0, -600, 1, QStringLiteral("Main & West")), DotPointAt(0, 0, 2, QStringLiteral("Main & 1st")),
            DotPointAt(0, 600, 3, QStringLiteral("Main & East")), DotPointAt(-600, 0, 4, QStringLiteral("1st & South")),
            DotPointAt(600, 0, 5, QStringLiteral("1st & North"))};
  points.push_back(DotPointAt(20, 10, 2, QStringLiteral("Main & 1st NE corner")));
  const std::vector<TDiagramRoute*> arteries =
      Create({RouteOf(QStringLiteral("Main St"), {0, 1, 2},
                      {QStringLiteral("West"), QStringLiteral("1st Ave"), QStringLiteral("East")}),
              RouteOf(QStringLiteral("1st Ave"), {3, 1, 4},
                      {QStringLiteral("South"), QStringLiteral("Main St"), QStringLiteral("North")})});
  ASSERT_EQ(arteries.size(), 2u);
  ASSERT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(arteries[0]->GetCaption(), QStringLiteral("Main St"));
  EXPECT_EQ(arteries[0]->ArterialParameters.ArterialWide.ShortNameOfDiagram.get(), QStringLiteral("Main St"));
  EXPECT_EQ(arteries[0]->ArterialParameters.ArterialWide.OrientationOfRight, East);
  EXPECT_EQ(arteries[1]->ArterialParameters.ArterialWide.OrientationOfRight, North);

  const auto main = DotsNodesOf(arteries[0]);
  const auto avenue = DotsNodesOf(arteries[1]);
  ASSERT_EQ(main.size(), 3u);
  ASSERT_EQ(avenue.size(), 3u);
  // Traced captions (not the default names) name the intersections.
  EXPECT_EQ(DotsWideOf(main[1]).NameOfInt.get(), QStringLiteral("1st Ave"));
  EXPECT_EQ(DotsWideOf(avenue[1]).NameOfInt.get(), QStringLiteral("Main St"));
  EXPECT_EQ(DotsWideOf(main[1]).IDNumber, 2);
  EXPECT_EQ(DotsWideOf(avenue[2]).IDNumber, 5);
  // Both points of the crossing, named after their identification.
  const auto& measured = main[1]->IntersectionParameters->GPSPosition;
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_EQ(measured[1].Name.get(), QStringLiteral("Main & 1st NE corner"));
  EXPECT_EQ(measured[1].Altitude, 0);
  EXPECT_DOUBLE_EQ(measured[1].Latitude, points[5].Latitude);
  // Straight-line distances from the averages (the crossing's sits 10 ft north, 5 ft east).
  EXPECT_NEAR(DotsWideOf(main[1]).Distance, std::hypot(605, 10), 0.1);
  EXPECT_NEAR(DotsWideOf(main[2]).Distance, std::hypot(595, 10), 0.1);
  EXPECT_NEAR(DotsWideOf(avenue[1]).Distance, std::hypot(610, 5), 0.1);
  for (IntersectionLink* n : main) EXPECT_EQ(DotsWideOf(n).LocalOrientationOfRight, East);
  for (IntersectionLink* n : avenue) EXPECT_EQ(DotsWideOf(n).LocalOrientationOfRight, North);
  // The crossing is one intersection on both arteries.
  EXPECT_EQ(DotsRingSize(main[1]), 2);
  EXPECT_EQ(DotsRingSize(main[0]), 1);
  ASSERT_EQ(dots[1]->Appearances.size(), 2u);
  EXPECT_EQ(dots[1]->Appearances[1].NArtery, 2);
  EXPECT_EQ(dots[1]->Appearances[1].NIntersect, 2);

  // Bands start at the ends: design speed starts, the others stop.
  for (const TIntersectTimingPlanRecord& plan : main.front()->IntersectionParameters->TimingPlan)
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      EXPECT_EQ(plan.BandParameter[c][DIRight][BSThrough].Action, c == scDesignSpeed ? BAStart : BAStop) << c;
  for (const TIntersectTimingPlanRecord& plan : main.back()->IntersectionParameters->TimingPlan)
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      EXPECT_EQ(plan.BandParameter[c][DILeft][BSThrough].Action, c == scDesignSpeed ? BAStart : BAStop) << c;
}

TEST_F(DotArteriesTest, CrossingPassagesOnOneAxisAreTurned) {
  // Both streets run roughly north through dot 1; the shorter passage (the
  // second route's) is turned East, as its small eastward part says.
  points = {DotPointAt(-800, 100, 1), DotPointAt(0, 0, 2), DotPointAt(800, -50, 3), DotPointAt(-600, -10, 4),
            DotPointAt(600, 10, 5)};
  const std::vector<TDiagramRoute*> arteries =
      Create({RouteOf(QStringLiteral("Long"), {0, 1, 2}), RouteOf(QStringLiteral("Short"), {3, 1, 4})});
  ASSERT_EQ(arteries.size(), 2u);
  EXPECT_EQ(DotsWideOf(DotsNodesOf(arteries[0])[1]).LocalOrientationOfRight, North);
  EXPECT_EQ(DotsWideOf(DotsNodesOf(arteries[1])[1]).LocalOrientationOfRight, East);
  // Without a passage on the same axis nothing turns (the ends of the short street only).
  EXPECT_EQ(DotsWideOf(DotsNodesOf(arteries[1])[0]).LocalOrientationOfRight, North);
}

TEST_F(DotArteriesTest, PassagesMetAgainReversedAreKeptOnce) {
  points = {DotPointAt(0, 0, 1), DotPointAt(0, 500, 2), DotPointAt(0, 1000, 3)};
  dots = GroupWaypointsIntoDots(points, separator);
  ComputeDotPassages(dots, {RouteOf(QStringLiteral("A"), {0, 1, 2}), RouteOf(QStringLiteral("B"), {2, 1, 0})});
  ASSERT_EQ(dots[1]->LinksToNeighbors.size(), 1u);
  EXPECT_EQ(dots[1]->LinksToNeighbors[0].FromIndex, 0);
  EXPECT_EQ(dots[1]->LinksToNeighbors[0].ToIndex, 2);
  EXPECT_EQ(dots[1]->LinksToNeighbors[0].ArtOrientation, East);
  // The end dot stands in for its missing neighbour.
  ASSERT_EQ(dots[0]->LinksToNeighbors.size(), 1u);
  EXPECT_EQ(dots[0]->LinksToNeighbors[0].FromIndex, 0);
  EXPECT_EQ(dots[0]->LinksToNeighbors[0].ToIndex, 1);
}

TEST_F(DotArteriesTest, DotOnThreeRoutesLinksFirstAppearanceToTheOthers) {
  points = {DotPointAt(0, 0, 1),     DotPointAt(0, 700, 2),  DotPointAt(700, 0, 3),
            DotPointAt(500, 500, 4), DotPointAt(-700, 0, 5), DotPointAt(0, -700, 6)};
  const std::vector<TDiagramRoute*> arteries =
      Create({RouteOf(QStringLiteral("E"), {5, 0, 1}), RouteOf(QStringLiteral("N"), {4, 0, 2}),
              RouteOf(QStringLiteral("NE"), {0, 3})});
  ASSERT_EQ(arteries.size(), 3u);
  ASSERT_EQ(dots[0]->Appearances.size(), 3u);
  IntersectionLink* first = DotsNodesOf(arteries[0])[1];
  EXPECT_EQ(DotsRingSize(first), 3);
  EXPECT_EQ(DotsRingSize(DotsNodesOf(arteries[2])[0]), 3);
}

TEST_F(DotArteriesTest, WestwardArteryIsFlipped) {
  points = {DotPointAt(0, 0, 1, QStringLiteral("East End")), DotPointAt(0, -900, 2, QStringLiteral("West End"))};
  const std::vector<TDiagramRoute*> arteries = Create({RouteOf(QStringLiteral("Artery #1"), {0, 1})});
  ASSERT_EQ(arteries.size(), 1u);
  EXPECT_EQ(arteries[0]->ArterialParameters.ArterialWide.OrientationOfRight, East);
  const auto nodes = DotsNodesOf(arteries[0]);
  ASSERT_EQ(nodes.size(), 2u);
  for (IntersectionLink* n : nodes) EXPECT_EQ(DotsWideOf(n).LocalOrientationOfRight, East);
  EXPECT_EQ(DotsWideOf(nodes[0]).NameOfInt.get(), QStringLiteral("West End"));
  EXPECT_NEAR(DotsWideOf(nodes[1]).Distance, 900, 0.1);
}

TEST_F(DotArteriesTest, IntersectionNamesFollowEditedCaptions) {
  struct {
    const char* identification;
    const char* comment;
    const char* caption;  // nullptr: the default one
    const char* name;
  } cases[] = {
      {"Oak & Elm", "", nullptr, "Oak & Elm"},
      {"Oak & Elm", "", "Oak & Elm (north)", "Oak & Elm"},  // still begins with the default
      {"Oak & Elm", "", "Renamed", "Renamed"},
      {"", "curb", nullptr, "curb"},
      {"", "", nullptr, "Intersection #1"},
      {"#12", "", "Anything", "#12"},  // the default's part before "#" is empty
  };
  for (const auto& c : cases) {
    reset();
    points = {DotPointAt(0, 0, 1, QString::fromUtf8(c.identification)), DotPointAt(0, 600, 2, QStringLiteral("B"))};
    points[0].Comment = QString::fromUtf8(c.comment);
    dots = GroupWaypointsIntoDots(points, separator);
    const QString caption = c.caption ? QString::fromUtf8(c.caption) : GetDefaultNodeName(*dots[0], 1);
    const std::vector<TDiagramRoute*> arteries = CreateArteriesFromDotRoutes(
        points, dots, {RouteOf(QStringLiteral("R"), {0, 1}, {caption, QStringLiteral("B")})});
    ASSERT_EQ(arteries.size(), 1u);
    EXPECT_EQ(DotsWideOf(arteries[0]->FirstIntersect[0]).NameOfInt.get(), QString::fromUtf8(c.name)) << c.caption;
  }
}

TEST_F(DotArteriesTest, RoutesOfOneDotMakeNoArtery) {
  points = {DotPointAt(0, 0, 1), DotPointAt(0, 600, 2)};
  const std::vector<TDiagramRoute*> arteries =
      Create({RouteOf(QStringLiteral("One"), {0}), RouteOf(QStringLiteral("Two"), {0, 1})});
  ASSERT_EQ(arteries.size(), 1u);
  EXPECT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(arteries[0]->GetCaption(), QStringLiteral("Two"));
}

}  // namespace

// An artery of 8,000 dots: its intersections are appended in turn, in time
// that grows with its length (inserting each by position and recounting the
// document's capacities at each one took seconds). Measured against an
// artery of a quarter of the dots, so that a machine busy with other work
// stretches both alike: time that grew with the square of the length would
// be sixteen times as long.
TEST_F(DotArteriesTest, LongArteryIsBuiltInAMoment) {
  // Processor time of building an artery of n dots into an empty document.
  auto build = [this](int n) {
    reset();
    points.clear();
    std::vector<int> along;
    for (int i = 0; i < n; ++i) {
      points.push_back(DotPointAt((i / 100) * 600.0, ((i / 100) % 2 ? 99 - i % 100 : i % 100) * 400.0, i + 1));
      along.push_back(i);
    }
    testsupport::CpuClock clock;
    clock.start();
    built = Create({RouteOf(QStringLiteral("Up"), along)});
    return clock.elapsed();
  };
  constexpr int kDots = 8000;
  const qint64 quarter = build(kDots / 4);
  const qint64 ms = build(kDots);
  const std::vector<TDiagramRoute*> arteries = built;
  ASSERT_EQ(arteries.size(), 1u);
  const std::vector<IntersectionLink*> up = DotsNodesOf(arteries[0]);
  ASSERT_EQ(int(up.size()), kDots);
  for (int k : {0, 1, 2500, kDots - 1}) {
    EXPECT_EQ(DotsWideOf(up[size_t(k)]).IDNumber, k + 1);
    EXPECT_EQ(IntersectPointer(0, k + 1), up[size_t(k)]);
    ASSERT_EQ(dots[size_t(k)]->Appearances.size(), 1u);
    EXPECT_EQ(dots[size_t(k)]->Appearances[0].NIntersect, k + 1);
  }
  EXPECT_NEAR(DotsWideOf(up[1]).Distance, 400, 1);
  EXPECT_NEAR(DotsWideOf(up[100]).Distance, 600, 1);
  RecordProperty("processor_ms_2000", int(quarter));
  RecordProperty("processor_ms_8000", int(ms));
  EXPECT_LT(ms, 10 * std::max<qint64>(quarter, 20)) << quarter << " ms for " << kDots / 4 << " dots";
}

// Two arteries through the same 4,000 dots, one each way: each intersection
// is linked to its twin, in time that grows with the length (each link once
// resolved every link of the document again: minutes).
TEST_F(DotArteriesTest, ArteriesSharingThousandsOfDotsAreLinkedInAMoment) {
  constexpr int kDots = 4000;
  std::vector<int> along, back;
  for (int i = 0; i < kDots; ++i) {
    points.push_back(DotPointAt((i / 100) * 600.0, ((i / 100) % 2 ? 99 - i % 100 : i % 100) * 400.0, i + 1));
    along.push_back(i);
    back.insert(back.begin(), i);
  }
  testsupport::CpuClock clock;
  clock.start();
  const std::vector<TDiagramRoute*> arteries =
      Create({RouteOf(QStringLiteral("Up"), along), RouteOf(QStringLiteral("Down"), back)});
  const qint64 ms = clock.elapsed();
  ASSERT_EQ(arteries.size(), 2u);
  const std::vector<IntersectionLink*> up = DotsNodesOf(arteries[0]), down = DotsNodesOf(arteries[1]);
  ASSERT_EQ(int(up.size()), kDots);
  ASSERT_EQ(int(down.size()), kDots);
  for (int k : {0, 1, 1234, kDots - 1}) {
    const IntersectLinkRecord link = up[size_t(k)]->Link(LTEverything);
    EXPECT_EQ(IntersectPointer(link.NArtery - 1, link.NIntersect), down[size_t(kDots - 1 - k)]) << k;
    EXPECT_EQ(DotsRingSize(up[size_t(k)]), 2) << k;
  }
  // Every twin linked, by the pointers kept up while linking and by those
  // resolved afresh from the records.
  std::vector<IntersectionLink*> kept;
  for (IntersectionLink* n : up) kept.push_back(n->NextLinkedIntPtr[LTEverything]);
  DocumentContext::instance().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  for (int k = 0; k < kDots; ++k) {
    ASSERT_EQ(kept[size_t(k)], down[size_t(kDots - 1 - k)]) << k;
    ASSERT_EQ(up[size_t(k)]->NextLinkedIntPtr[LTEverything], down[size_t(kDots - 1 - k)]) << k;
    ASSERT_EQ(down[size_t(kDots - 1 - k)]->NextLinkedIntPtr[LTEverything], up[size_t(k)]) << k;
    ASSERT_EQ(up[size_t(k)]->NextLinkedRoute[LTEverything], arteries[1]) << k;
  }
  RecordProperty("processor_ms", int(ms));
  EXPECT_LT(ms, 15000);
}
