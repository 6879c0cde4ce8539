// Grouping imported points into dots, their names, the street-name keys and
// the tracing of routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gps/ConnectableDots.h"

namespace {

// Builds small sets of points in feet from one base position, groups them with
// GroupWaypointsIntoDots and checks who shares a dot, the names and figures a dot reports and the
// routes traced. The larger tests run points, then dots, then separator, then AutoTraceRoutes. The
// dots go on reading the caller's separator variable after grouping, so it is a named local that
// outlives them, and changing it changes their street names. Route lists hold dot indexes, which
// follow IDs and names and not the input order.
constexpr double kDotsBaseLat = 0.7;    // about 40 degrees north
constexpr double kDotsBaseLon = -1.45;  // about 83 degrees west

// A point northFt and eastFt from the base.
TGPSWaypoint DotsPointAt(double northFt, double eastFt, int id = 0, const QString& identification = {}) {
  double primeVertical = 0, meridian = 0;
  // Fills in both radii at the base latitude. North divides by the meridian radius, east by the
  // prime vertical one shrunk by the cosine of the latitude, so equal feet give unequal angles.
  // 100 ft north is 30.48 m over about 6.36 million m, or 4.8e-6 radians.
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(kDotsBaseLat, primeVertical, meridian);
  TGPSWaypoint w;
  w.Latitude = kDotsBaseLat + northFt * kMetresPerFoot / meridian;
  w.Longitude = kDotsBaseLon + eastFt * kMetresPerFoot / (primeVertical * std::cos(kDotsBaseLat));
  w.IDNumber = id;
  w.Identification = identification;
  return w;
}

// The dots as sorted lists of point indexes, sorted by their first point.
std::vector<std::vector<int>> DotsPartition(const TConnectableDotList& dots) {
  std::vector<std::vector<int>> groups;
  for (const auto& dot : dots) {
    std::vector<int> g = dot->WaypointIndices;
    std::sort(g.begin(), g.end());
    groups.push_back(g);
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

struct DotGroupingCase {
  const char* what;
  TGPSWaypointArray points;
  std::vector<std::vector<int>> dots;
};

TEST(ConnectableDotsTest, GroupsPointsByIdPlaceAndIdentification) {
  // The distances sit either side of two limits: 200 ft from a dot's average for an unnumbered
  // point, and 2000 ft for a point that repeats the ID and name of the one before. In the 150 ft
  // steps the point at 300 is 225 ft from the average of 0 and 150, so nearness fails and the
  // shared empty name keeps it in the dot. Z at 325 is 250 ft from the average at 75 and has
  // another name, so it starts a dot.
  const DotGroupingCase cases[] = {
      {"same ID 1500 ft apart", {DotsPointAt(0, 0, 12), DotsPointAt(0, 1500, 12)}, {{0, 1}}},
      {"same ID 2500 ft apart", {DotsPointAt(0, 0, 12), DotsPointAt(0, 2500, 12)}, {{0}, {1}}},
      {"different IDs side by side", {DotsPointAt(0, 0, 12), DotsPointAt(0, 10, 13)}, {{0}, {1}}},
      {"unnumbered within 200 ft of the average",
       {DotsPointAt(0, 0, 0, "A"), DotsPointAt(0, 150, 0, "B"), DotsPointAt(150, 75, 0, "C")},
       {{0, 1, 2}}},
      {"unnumbered 250 ft away with another name",
       {DotsPointAt(0, 0, 0, "A"), DotsPointAt(0, 250, 0, "B")},
       {{0}, {1}}},
      {"unnumbered 250 ft away with the same name (any case)",
       {DotsPointAt(0, 0, 0, "Elm"), DotsPointAt(0, 250, 0, "ELM")},
       {{0, 1}}},
      {"unnamed points along 150 ft steps stay one dot",
       {DotsPointAt(0, 0), DotsPointAt(0, 150), DotsPointAt(0, 300), DotsPointAt(0, 450)},
       {{0, 1, 2, 3}}},
      {"unnamed points beyond 2000 ft part", {DotsPointAt(0, 0), DotsPointAt(0, 2100)}, {{0}, {1}}},
      {"a fourth 250 ft off with its own name starts a dot",
       {DotsPointAt(0, 0, 0, "A"), DotsPointAt(0, 150, 0, "A"), DotsPointAt(0, 75, 0, "A"),
        DotsPointAt(0, 325, 0, "Z")},
       {{0, 1, 2}, {3}}},
      {"unnumbered point joins the nearer of two unnumbered dots",
       {DotsPointAt(0, 0, 0, "A"), DotsPointAt(0, 1000, 0, "B"), DotsPointAt(0, 900, 0, "C")},
       {{0}, {1, 2}}},
      {"unnumbered never joins a numbered dot", {DotsPointAt(0, 0, 7), DotsPointAt(0, 20, 0, "X")}, {{0}, {1}}},
      {"IDs grouped across the input order",
       {DotsPointAt(0, 0, 5), DotsPointAt(0, 3000, 9), DotsPointAt(0, 30, 5), DotsPointAt(0, 3010, 9)},
       {{0, 2}, {1, 3}}},
  };
  for (const DotGroupingCase& c : cases) {
    const int separator = -1;
    const TConnectableDotList dots = GroupWaypointsIntoDots(c.points, separator);
    EXPECT_EQ(DotsPartition(dots), c.dots) << c.what;
  }
}

TEST(ConnectableDotsTest, DotsFarApartKeepTheirSharedId) {
  const TGPSWaypointArray points = {DotsPointAt(0, 0, 12), DotsPointAt(0, 2500, 12)};
  const int separator = -1;
  const TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0]->GetNodeID(), 12);
  EXPECT_EQ(dots[1]->GetNodeID(), 12);
  EXPECT_NEAR(DotDistance(*dots[0], *dots[1]), 2500, 0.5);
}

TEST(ConnectableDotsTest, AverageExtentAndRadius) {
  const TGPSWaypointArray points = {DotsPointAt(0, 0, 3), DotsPointAt(0, 100, 3), DotsPointAt(0, 50, 3)};
  const int separator = -1;
  const TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_NEAR(dots[0]->GetMaximumExtent(), 100, 0.05);
  // The radius is half the extent plus 26, here 50 + 26 = 76. The lone point further down has no
  // extent, and 13 takes the place of the half, giving 39.
  EXPECT_NEAR(dots[0]->GetRadiusFeet(), 50 + 26, 0.05);
  EXPECT_NEAR(dots[0]->GetDistanceTo(DotsPointAt(0, 50)), 0, 0.05);
  EXPECT_NEAR(dots[0]->GetDistanceTo(DotsPointAt(40, 50)), 40, 0.05);
  // A single point: the smallest radius.
  const TGPSWaypointArray one = {DotsPointAt(0, 0, 3)};
  const TConnectableDotList single = GroupWaypointsIntoDots(one, separator);
  EXPECT_FLOAT_EQ(single[0]->GetRadiusFeet(), 13 + 26);
}

struct DotNameCase {
  const char* identification;
  const char* comment;
  const char* name;
};

TEST(ConnectableDotsTest, NodeNameFallsBackToTheComment) {
  // The imported-file text counts as no name as long as there is a comment to show instead. With
  // an empty comment it is kept.
  const DotNameCase cases[] = {
      {"Main & Oak", "note", "Main & Oak"},
      {"", "note", "note"},
      {"Imported from Coordinate File", "note", "note"},
      {"Imported from Coordinate File", "", "Imported from Coordinate File"},
      {"", "", ""},
  };
  for (const DotNameCase& c : cases) {
    TGPSWaypointArray points = {DotsPointAt(0, 0, 4)};
    points[0].Identification = QString::fromUtf8(c.identification);
    points[0].Comment = QString::fromUtf8(c.comment);
    const int separator = -1;
    const TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
    EXPECT_EQ(dots[0]->GetNodeName(), QString::fromUtf8(c.name)) << c.identification << " / " << c.comment;
  }
}

TEST(ConnectableDotsTest, StreetNamesIdentificationAndHint) {
  // The first point names nothing; the second carries the streets.
  TGPSWaypointArray points = {DotsPointAt(0, 0, 21), DotsPointAt(0, 5, 21)};
  points[1].StreetA = QStringLiteral("Main St");
  points[1].StreetB = QStringLiteral("Oak Ave");
  points[1].Comment = QStringLiteral("east curb");
  int separator = 0;  // "&": the point fields win over the name
  const TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  ASSERT_EQ(dots.size(), 1u);
  const TConnectableDot& dot = *dots[0];
  // No point has an identification, so it is put together from the two street fields, joined by "
  // @ " although the separator in force is "&".
  EXPECT_EQ(dot.GetNodeIndentification(), QStringLiteral("Main St @ Oak Ave"));
  EXPECT_EQ(dot.GetStreetAName(), QStringLiteral("Main St"));
  EXPECT_EQ(dot.GetStreetBName(), QStringLiteral("Oak Ave"));
  EXPECT_EQ(dot.GetNodeHint(), QStringLiteral(" #21\nMain St @ Oak Ave\neast curb"));

  // Names split at the chosen separator, trimmed; no separator, no names.
  TGPSWaypointArray named = {DotsPointAt(0, 0, 0, "Main St / 1st Ave")};
  int slash = 4;
  const TConnectableDotList split = GroupWaypointsIntoDots(named, slash);
  EXPECT_EQ(split[0]->GetStreetAName(), QStringLiteral("Main St"));
  EXPECT_EQ(split[0]->GetStreetBName(), QStringLiteral("1st Ave"));
  EXPECT_EQ(split[0]->GetNodeHint(), QStringLiteral("Main St / 1st Ave"));
  // The dots are not grouped again. They look the separator up through the reference they were
  // given, so this assignment alone takes their street names away.
  slash = -1;
  EXPECT_EQ(split[0]->GetStreetAName(), QString());
  EXPECT_EQ(split[0]->GetStreetBName(), QString());
}

struct DotSeparatorCase {
  std::vector<const char*> names;
  int separator;
};

TEST(ConnectableDotsTest, ChoosesTheSeparatorMostNamesShare) {
  // The choice goes by the share of names holding a separator: three of four passes, two of four
  // does not. One of the first four indexes held by more than five eighths takes precedence over a
  // later one held by all, so " and " in 6 of 8 (0.75) beats "|", while " at " in 5 of 8 (0.625)
  // does not.
  const DotSeparatorCase cases[] = {
      {{"Main St & 1st Ave", "Main St & 2nd Ave", "Oak St & 1st Ave"}, 0},
      {{"Main @ 1st", "Main @ 2nd", "Oak @ 1st", "Oak"}, 1},  // three of four: the three-quarter rule
      {{"Main @ 1st", "Main @ 2nd", "Oak", "Elm"}, -1},       // half is too few
      {{"A/B", "C/D", "E/F", "G/H"}, 4},
      // "|" is in all eight, " and " in six (more than five eighths): the latter wins.
      {{"A and B|x", "C and D|x", "E and F|x", "G and H|x", "I and J|x", "K and L|x", "M|x", "N|x"}, 2},
      // " at " in five of eight is not above five eighths: "|" stays.
      {{"A at B|x", "C at D|x", "E at F|x", "G at H|x", "I at J|x", "K|x", "M|x", "N|x"}, 6},
      // Of the first four above five eighths, the last wins.
      {{"A & B @ C", "D & E @ F", "G & H @ I", "J & K @ L"}, 1},
      {{"Main St", "Oak St"}, -1},
  };
  for (const DotSeparatorCase& c : cases) {
    TGPSWaypointArray points;
    // Distinct IDs and 3000 ft between neighbours keep each name in a dot of its own, so shares of
    // dots equal shares of names.
    for (size_t i = 0; i < c.names.size(); ++i)
      points.push_back(DotsPointAt(0, 3000.0 * double(i), int(i) + 1, QString::fromUtf8(c.names[i])));
    const int separator = -1;
    const TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
    ASSERT_EQ(dots.size(), c.names.size());
    EXPECT_EQ(ChooseStreetNameSeparator(dots), c.separator) << c.names[0];
  }
}

TEST(ConnectableDotsTest, NormalizedStreetNameKeys) {
  // Spellings of one street have to meet in one key. Opposite directions share an axis, while
  // case, dots, hyphens, apostrophes and runs of spaces make no difference. "N St" keeps its N as
  // the name itself, EASTWOOD stays whole because a direction must be a separate word, and ST and
  // STREET remain different keys.
  const std::pair<const char*, const char*> cases[] = {
      {"N Main St", "N-S MAIN ST"},
      {"S. Main St.", "N-S MAIN ST"},
      {"South Main Street", "N-S MAIN STREET"},
      {"N Main", "N-S MAIN"},
      {"N St", "N ST"},
      {"N. St.", "N ST"},
      {"NorthEast Blvd", "NE-SW BLVD"},
      {"SW Blvd", "NE-SW BLVD"},
      {"se  marine   dr", "NW-SE MARINE DR"},
      {"West Broad", "E-W BROAD"},
      {"Eastwood Ave", "EASTWOOD AVE"},
      {"O'Neil-Hwy", "O NEIL HWY"},
      {"", ""},
  };
  for (const auto& [name, key] : cases)
    EXPECT_EQ(NormalizedStreetName(QString::fromUtf8(name)), QString::fromUtf8(key)) << name;
}

TEST(ConnectableDotsTest, BestOrientation) {
  // Angles are in radians. Equal parts east and north count as East, and no movement at all gives
  // West, so coinciding points get an answer too.
  struct {
    double toLon, toLat;
    ArtOrientationIndex expected;
  } cases[] = {
      {0.001, 0.0001, East},   {-0.001, 0.0001, West}, {0.0001, 0.001, North},
      {0.0001, -0.001, South}, {0.001, 0.001, East},   {0, 0, West},
  };
  // These start at the equator, where longitude and latitude are equally long. The check after the
  // loop starts at 1.0472 radians, where a cosine of one half turns 0.0015 of longitude into
  // 0.00075, less than the 0.001 northward.
  for (const auto& c : cases)
    EXPECT_EQ(GetBestOrientation(c.toLon, c.toLat, 0, 0), c.expected) << c.toLon << ", " << c.toLat;
  // At 60 degrees a degree of longitude is half as long: the northward part wins.
  EXPECT_EQ(GetBestOrientation(0.0015, 1.0472 + 0.001, 0, 1.0472), North);
}

// Dots placed along a line, one point each, IDs in the given order.
TConnectableDotList DotsAlong(const std::vector<std::pair<double, double>>& northEast, TGPSWaypointArray& points,
                              const int& separator) {
  // IDs count from 1 so that no point is unnumbered and near places cannot merge. As grouping
  // sorts by ID, dot i is then place i, which the expected routes rely on.
  points.clear();
  for (size_t i = 0; i < northEast.size(); ++i)
    points.push_back(DotsPointAt(northEast[i].first, northEast[i].second, int(i) + 1));
  return GroupWaypointsIntoDots(points, separator);
}

TEST(ConnectableDotsTest, OrdersAndOrientsRoutes) {
  // In the head case the closest pair is dots 1 and 2, 50 ft apart. Dot 0 is 100 ft from dot 1 and
  // 150 ft from dot 2, so it goes in front, and dot 3 goes in front of that, 60 ft away against
  // 210. Two dots leave nothing to order, and turning them round does the work.
  struct {
    const char* what;
    std::vector<std::pair<double, double>> place;  // dot i's north, east feet
    std::vector<int> route;
    std::vector<int> ordered;
  } cases[] = {
      {"eastward, shuffled", {{0, 300}, {0, 0}, {0, 100}}, {0, 1, 2}, {1, 2, 0}},
      {"westward line runs east", {{0, 0}, {0, -100}, {0, -300}}, {0, 1, 2}, {2, 1, 0}},
      {"southward line runs north", {{0, 0}, {-120, 0}, {-500, 0}, {-260, 0}}, {0, 1, 2, 3}, {2, 3, 1, 0}},
      {"chain grows at the head", {{0, 0}, {0, 100}, {0, 150}, {0, -60}}, {0, 1, 2, 3}, {3, 0, 1, 2}},
      {"two dots reversed", {{0, 500}, {0, 0}}, {0, 1}, {1, 0}},
  };
  for (const auto& c : cases) {
    TGPSWaypointArray points;
    const int separator = -1;
    const TConnectableDotList dots = DotsAlong(c.place, points, separator);
    ASSERT_EQ(dots.size(), c.place.size());
    // Dots are made in ID order, which is the input order here.
    std::vector<int> route = c.route;
    // Ordering comes first because the turn judges a finished chain. Which end the chain starts
    // from depends on the closest pair, and the second call settles it.
    OrderRouteByNearestNeighbours(dots, route);
    OrientRouteNorthEastward(dots, route);
    EXPECT_EQ(route, c.ordered) << c.what;
  }
}

TEST(ConnectableDotsTest, TracesRoutesByStreetNames) {
  // Main St runs east through dots 1 and 2; 1st Ave north through 1 and 3;
  // Oak St has a single dot.
  TGPSWaypointArray points = {DotsPointAt(0, 800, 2, "Main St & 2nd Ave"), DotsPointAt(0, 0, 1, "Main St & 1st Ave"),
                              DotsPointAt(900, 0, 3, "Oak St & 1st Ave")};
  // Handed over while still -1, since the choice needs finished dots. Storing the answer in the
  // same variable is what gives those dots their street names; without it AutoTraceRoutes would
  // have none to match.
  int separator = -1;
  TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  separator = ChooseStreetNameSeparator(dots);
  ASSERT_EQ(separator, 0);
  const std::vector<TDotRoute> routes = AutoTraceRoutes(dots);
  ASSERT_EQ(routes.size(), 2u);
  // Dots come in ID order: 1st Ave & Main is dot 0.
  EXPECT_EQ(routes[0].Caption, QStringLiteral("Main St"));
  // Dot 0 is ID 1 and dot 1 is ID 2, though ID 2 was listed first. 2nd Ave and Oak St have one dot
  // each, so two of the four streets get no route.
  EXPECT_EQ(routes[0].NodeList, (std::vector<int>{0, 1}));
  EXPECT_EQ(routes[0].NodeCaptions, (QStringList{QStringLiteral("1st Ave"), QStringLiteral("2nd Ave")}));
  EXPECT_EQ(routes[1].Caption, QStringLiteral("1st Ave"));
  EXPECT_EQ(routes[1].NodeList, (std::vector<int>{0, 2}));
  EXPECT_EQ(routes[1].NodeCaptions, (QStringList{QStringLiteral("Main St"), QStringLiteral("Oak St")}));
}

TEST(ConnectableDotsTest, StreetsMatchAcrossSpellings) {
  TGPSWaypointArray points = {DotsPointAt(0, 0, 1), DotsPointAt(0, 600, 2), DotsPointAt(0, 1200, 3)};
  // All three spellings reduce to the key N-S MAIN ST. The cross streets differ from dot to dot,
  // so none of them adds a route.
  points[0].StreetA = QStringLiteral("N. Main St.");
  points[1].StreetA = QStringLiteral("S Main St");
  points[2].StreetA = QStringLiteral("north main st");
  for (TGPSWaypoint& p : points) p.StreetB = QStringLiteral("Cross ") + QString::number(p.IDNumber);
  const int separator = -1;
  TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  const std::vector<TDotRoute> routes = AutoTraceRoutes(dots);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].Caption, QStringLiteral("N. Main St."));
  EXPECT_EQ(routes[0].NodeList, (std::vector<int>{0, 1, 2}));
  // Captions: the other street, since the A names differ in spelling from the route's.
  EXPECT_EQ(routes[0].NodeCaptions,
            (QStringList{QStringLiteral("Cross 1"), QStringLiteral("S Main St"), QStringLiteral("north main st")}));
}

TEST(ConnectableDotsTest, TwoUnnamedDotsMakeOneRoute) {
  TGPSWaypointArray points = {DotsPointAt(0, 0, 0, "West End"), DotsPointAt(0, -900, 0, "Far West")};
  const int separator = -1;
  TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  ASSERT_EQ(dots.size(), 2u);
  const QString first = dots[0]->GetNodeName();
  const QString second = dots[1]->GetNodeName();
  const std::vector<TDotRoute> routes = AutoTraceRoutes(dots);
  ASSERT_EQ(routes.size(), 1u);
  // The caption follows dot order, while the node list follows the eastward turn. Here both begin
  // with Far West, which sorts first by name although it was entered second.
  EXPECT_EQ(routes[0].Caption, first + QStringLiteral(" to ") + second);
  ASSERT_EQ(routes[0].NodeList.size(), 2u);
  // Oriented eastward: Far West first.
  EXPECT_EQ(dots[size_t(routes[0].NodeList[0])]->GetNodeName(), QStringLiteral("Far West"));
  EXPECT_EQ(routes[0].NodeCaptions, (QStringList{QStringLiteral("Far West"), QStringLiteral("West End")}));
}

TEST(ConnectableDotsTest, SingleDotStreetsAndUnnamedDotsGiveNoRoute) {
  // Four streets with one dot each, and a third dot without a name. With three dots the route
  // between a lone pair does not apply either.
  TGPSWaypointArray points = {DotsPointAt(0, 0, 1, "Main & Oak"), DotsPointAt(0, 700, 2, "Elm & Pine"),
                              DotsPointAt(0, 1400, 3)};
  int separator = 0;
  TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  EXPECT_TRUE(AutoTraceRoutes(dots).empty());
}

}  // namespace
