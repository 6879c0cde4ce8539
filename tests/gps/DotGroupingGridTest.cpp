// Grouping points into dots through the grid of dot positions: the same
// dots, point for point, as the scan over every dot it replaced, on point
// sets built around the join distance, ties, drifting averages, hostile
// values and random crowds; in time that grows as n log n; and stopped by
// its progress.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gps/ConnectableDots.h"
#include "tests/common/TestSupport.h"

namespace {

// Checks the fast code against slow, plain versions kept here: GroupByScanningEveryDot for
// grouping, ExtentByEveryPair for the extent and OrderRouteByDistanceTable for route order. Both
// sides get the same points and must agree exactly, ties and rounding included, so a change of
// rule has to be made on both. Builders place the points in feet from a base, and the random ones
// set the shared gGridSeed first, which makes them repeatable. The remaining tests cover the
// running average, processor time and stopping through the progress object.
constexpr double kGridBaseLat = 0.7;
constexpr double kGridBaseLon = -1.45;

TGPSWaypoint GridPointAt(double northFt, double eastFt, int id = 0, const QString& identification = {}) {
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(kGridBaseLat, primeVertical, meridian);
  TGPSWaypoint w;
  w.Latitude = kGridBaseLat + northFt * kMetresPerFoot / meridian;
  w.Longitude = kGridBaseLon + eastFt * kMetresPerFoot / (primeVertical * std::cos(kGridBaseLat));
  w.IDNumber = id;
  w.Identification = identification;
  return w;
}

// The grouping as a scan of every dot for each unnumbered point: what the
// grid must reproduce exactly.
TConnectableDotList GroupByScanningEveryDot(const TGPSWaypointArray& waypoints, const int& separatorIndex) {
  std::vector<int> order(waypoints.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // Ascending IDs put the unnumbered points, 0 and below, ahead of the numbered ones; then four
  // text fields decide, ignoring case. The sort is stable so that full ties keep input order, on
  // which the averages and thus the dots depend.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const TGPSWaypoint& x = waypoints[size_t(a)];
    const TGPSWaypoint& y = waypoints[size_t(b)];
    if (x.IDNumber != y.IDNumber) return x.IDNumber < y.IDNumber;
    for (auto field :
         {&TGPSWaypoint::Identification, &TGPSWaypoint::StreetA, &TGPSWaypoint::StreetB, &TGPSWaypoint::Comment})
      if (const int c = QString::compare(x.*field, y.*field, Qt::CaseInsensitive); c != 0) return c < 0;
    return false;
  });
  TConnectableDotList dots;
  const TGPSWaypoint* previous = nullptr;
  for (int index : order) {
    const TGPSWaypoint& w = waypoints[size_t(index)];
    TConnectableDot* join = nullptr;
    if (w.IDNumber <= 0) {
      // Starting at the limit accepts a dot exactly on it, and <= lets the later of two equally
      // near dots win. A NaN distance fails the test, so such a point finds no dot here.
      double nearest = kUnnumberedDotJoinFeet;
      for (const auto& dot : dots) {
        if (dot->GetNodeID() != 0) continue;
        if (const double d = dot->GetDistanceTo(w); d <= nearest) {
          nearest = d;
          join = dot.get();
        }
      }
    }
    if (!join) {
      // previous is the point before in sorted order and dots.back() the newest dot, which need
      // not be the one that point joined. The null test comes first because the list is still
      // empty then. Names are compared just between two unnumbered points; numbered ones go by ID
      // and spread, so an equal ID joins at 1500 ft and starts a dot at 2500 ft.
      const bool startNew = !previous || dots.back()->GetDistanceTo(w) > kDotSpreadLimitFeet ||
                            w.IDNumber != previous->IDNumber ||
                            (w.IDNumber <= 0 && previous->IDNumber <= 0 &&
                             QString::compare(w.Identification, previous->Identification, Qt::CaseInsensitive) != 0);
      if (startNew) dots.push_back(std::make_unique<TConnectableDot>(waypoints, separatorIndex));
      join = dots.back().get();
    }
    join->AddWaypointIndex(index);
    previous = &w;
  }
  return dots;
}

// Nothing is sorted, unlike DotsPartition in ConnectableDotsTest.cpp: the order of the dots, and
// of the points within each, must agree too.
std::vector<std::vector<int>> GridDotPoints(const TConnectableDotList& dots) {
  std::vector<std::vector<int>> points;
  for (const auto& dot : dots) points.push_back(dot->WaypointIndices);
  return points;
}

// Generator state shared by the random builders. It must not be 0, because shifts and exclusive
// ors of 0 give 0 for good.
uint64_t gGridSeed = 1;
double GridRandom() {
  gGridSeed ^= gGridSeed << 13, gGridSeed ^= gGridSeed >> 7, gGridSeed ^= gGridSeed << 17;
  return double(gGridSeed >> 11) / double(1ull << 53);
}

// Pairs of differently named points, the second just inside, on or just
// outside the join distance of the first in every direction, the pairs
// walked across many miles so that they straddle the grid's cells
// everywhere.
TGPSWaypointArray PairsAroundTheJoinDistance() {
  TGPSWaypointArray points;
  const double offsets[] = {-1e-3, -1e-7, 0, 1e-7, 1e-3};
  for (int k = 0; k < 600; ++k) {
    // Neighbouring pairs are some 2,670 ft apart, out of each other's reach. The names in a pair
    // differ, so if the distance fails, the name cannot join them. All A names sort before the B
    // names, so each second point is looked up among the dots of all 600 first points.
    const double north = k * 2503.7, east = k * 917.3;
    const double angle = k * 0.7853981633974483 * 0.37;
    const double reach = kUnnumberedDotJoinFeet + offsets[k % 5];
    points.push_back(GridPointAt(north, east, 0, QStringLiteral("A%1").arg(k)));
    points.push_back(
        GridPointAt(north + reach * std::cos(angle), east + reach * std::sin(angle), 0, QStringLiteral("B%1").arg(k)));
  }
  return points;
}

// Two unnumbered dots whose averages drift onto one place, and points
// equally near both.
TGPSWaypointArray DotsAveragedOntoOnePlace() {
  // B at 300 is too far from A and starts a dot; B at -300 joins it by name and pulls its average
  // to 0, onto A. The first C is then equally near both, up to rounding. G at 1200 lies 200 ft
  // from E and from F, a tie right at the join distance.
  return {GridPointAt(0, 0, 0, "A"),    GridPointAt(0, 300, 0, "B"),  GridPointAt(0, -300, 0, "B"),
          GridPointAt(0, 10, 0, "C"),   GridPointAt(0, 10, 0, "C"),   GridPointAt(40, 0, 0, "D"),
          GridPointAt(0, 1000, 0, "E"), GridPointAt(0, 1400, 0, "F"), GridPointAt(0, 1200, 0, "G")};
}

// IDs, names and numbered points joining an unnumbered dot as the last one.
TGPSWaypointArray MixedIdsAndNames() {
  // Negative IDs count as unnumbered in the search for a near dot, yet they sort ahead of 0, and
  // -3 and -1 are different IDs when the newest dot is tried.
  TGPSWaypointArray points = {GridPointAt(0, 0, -3),       GridPointAt(0, 50, -3), GridPointAt(0, 60, 0),
                              GridPointAt(0, 70, 0, "X"),  GridPointAt(0, 80, 4),  GridPointAt(0, 90, 4),
                              GridPointAt(0, 30, -1, "Y"), GridPointAt(5, 5, 0),   GridPointAt(10, 1990, 0),
                              GridPointAt(10, 4100, 0)};
  points[3].StreetA = QStringLiteral("Main");
  points[7].Comment = QStringLiteral("curb");
  return points;
}

// Coordinates no place has, and heights far off the ground.
TGPSWaypointArray HostileValues() {
  // Comparisons with NaN are false, so in the scan a point at a NaN distance is neither near nor
  // beyond the spread limit and goes to the newest dot if ID and name match. The Far pair has
  // another name, which forces a second dot.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  TGPSWaypointArray points = {GridPointAt(0, 0),
                              GridPointAt(0, 10),
                              GridPointAt(0, 20),
                              GridPointAt(0, 30),
                              GridPointAt(0, 40),
                              GridPointAt(0, 50),
                              GridPointAt(0, 60),
                              GridPointAt(0, 5000, 0, "Far"),
                              GridPointAt(0, 5010, 0, "Far")};
  points[1].Latitude = nan;
  points[2].Longitude = inf;
  points[3].Latitude = 1e300;
  points[4].Altitude = 1e12;
  points[5].Altitude = -6e6;
  points[6].Altitude = nan;
  return points;
}

// Crowds around a few dozen places, with a mixture of IDs, names and
// heights.
TGPSWaypointArray RandomCrowds(uint64_t seed, int n) {
  gGridSeed = seed;
  const int ids[] = {-2, 0, 0, 0, 0, 0, 5, 6};
  const QString names[] = {QString(), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B"),
                           QString::fromLatin1(kImportedFromCoordinateFile)};
  TGPSWaypointArray points;
  for (int i = 0; i < n; ++i) {
    // Places form rows of seven: 23 gives 23 % 7 = 2 and 23 / 7 = 3, so 3400 ft north and 3300 ft
    // east, plus up to 600 ft each way. That exceeds the join distance, so one place can hold
    // several dots.
    const int place = int(GridRandom() * 40);
    TGPSWaypoint w = GridPointAt((place % 7) * 1700 + GridRandom() * 600, (place / 7) * 1100 + GridRandom() * 600,
                                 ids[int(GridRandom() * 8)], names[int(GridRandom() * 5)]);
    w.Altitude = GridRandom() * 300;
    points.push_back(w);
  }
  return points;
}

struct GridCase {
  const char* what;
  TGPSWaypointArray points;
};

TEST(DotGroupingGrid, SameDotsAsTheScanOverEveryDot) {
  const GridCase cases[] = {
      {"no points", {}},
      {"one point", {GridPointAt(0, 0)}},
      {"pairs around the join distance across cell borders", PairsAroundTheJoinDistance()},
      {"dots averaged onto one place", DotsAveragedOntoOnePlace()},
      {"mixed IDs and names", MixedIdsAndNames()},
      {"hostile values", HostileValues()},
      {"random crowds 1", RandomCrowds(0x1234567, 3000)},
      {"random crowds 2", RandomCrowds(0xBEEF, 3000)},
      {"random crowds 3", RandomCrowds(0x5EED5EED, 1500)},
  };
  for (const GridCase& c : cases) {
    const int separator = -1;
    const TConnectableDotList expected = GroupByScanningEveryDot(c.points, separator);
    const TConnectableDotList grouped = GroupWaypointsIntoDots(c.points, separator);
    EXPECT_EQ(GridDotPoints(grouped), GridDotPoints(expected)) << c.what;
    // Not trivially equal: the sets do group points together and apart.
    if (c.points.size() > 2) {
      EXPECT_LT(grouped.size(), c.points.size()) << c.what;
      EXPECT_GT(grouped.size(), 1u) << c.what;
    }
  }
}

// The average kept up as points are added is the one computed afresh.
TEST(DotGroupingGrid, RunningAverageIsTheFreshAverage) {
  const TGPSWaypointArray points = RandomCrowds(0xA11CE, 500);
  const int separator = -1;
  TConnectableDot growing(points, separator);
  for (int i = 0; i < int(points.size()); ++i) {
    growing.AddWaypointIndex(i);
    double lat = 0, lon = 0;
    growing.GetAverageGeographicPosition(lat, lon);
    if (i % 97 != 0) continue;
    TConnectableDot fresh(points, separator);
    // Setting the list directly goes round AddWaypointIndex, so this dot has no running sum to
    // draw on. The equality below is exact, which needs the additions made in the same order.
    fresh.WaypointIndices = growing.WaypointIndices;
    double freshLat = 0, freshLon = 0;
    fresh.GetAverageGeographicPosition(freshLat, freshLon);
    ASSERT_EQ(lat, freshLat) << i;
    ASSERT_EQ(lon, freshLon) << i;
  }
  // Points taken away: averaged afresh, not from the running sum.
  growing.WaypointIndices.resize(3);
  TConnectableDot three(points, separator);
  three.WaypointIndices = {0, 1, 2};
  double lat = 0, lon = 0, lat3 = 0, lon3 = 0;
  growing.GetAverageGeographicPosition(lat, lon);
  three.GetAverageGeographicPosition(lat3, lon3);
  EXPECT_EQ(lat, lat3);
  EXPECT_EQ(lon, lon3);
}

// 16,000 positions scattered over a city, each its own dot, and 20,000
// logged on one corner, all one dot: the scan took minutes over either.
TEST(DotGroupingGrid, ManyPositionsGroupInSeconds) {
  gGridSeed = 0x600D;
  TGPSWaypointArray scattered;
  for (int i = 0; i < 16000; ++i)
    scattered.push_back(
        GridPointAt(GridRandom() * 211200, GridRandom() * 211200, 0, QString::fromLatin1(kImportedFromCoordinateFile)));
  TGPSWaypointArray corner;
  // The square's diagonal is about 141 ft, under the 200 ft join distance, so whatever the draw,
  // each point finds the one dot near enough.
  for (int i = 0; i < 20000; ++i) corner.push_back(GridPointAt(GridRandom() * 100, GridRandom() * 100));
  const int separator = -1;
  testsupport::CpuClock clock;
  clock.start();
  const TConnectableDotList scatteredDots = GroupWaypointsIntoDots(scattered, separator);
  const TConnectableDotList cornerDots = GroupWaypointsIntoDots(corner, separator);
  const qint64 ms = clock.elapsed();
  // Short of 16,000 because some points fall near others by chance. The 200 ft circle is 2.8
  // millionths of the square, which over all pairs makes about 360 joins. The shared name also
  // joins a point within 2000 ft of the newest dot, a handful more.
  EXPECT_GT(scatteredDots.size(), 15000u);
  EXPECT_EQ(cornerDots.size(), 1u);
  RecordProperty("processor_ms", int(ms));
  EXPECT_LT(ms, 5000);
}

// Returns false from call number calls_ on, which ends the grouping. Each step also checks that
// the count of points done neither falls nor passes the total.
class StopAfter : public IDotGroupingProgress {
 public:
  explicit StopAfter(int calls) : calls_(calls) {}
  bool Step(int done, int total) override {
    EXPECT_GE(done, last_);
    EXPECT_LE(done, total);
    last_ = done;
    lastTotal = total;
    ++made;
    return made < calls_;
  }
  int made = 0;
  int lastTotal = -1;

 private:
  int calls_;
  int last_ = 0;
};

TEST(DotGroupingGrid, ProgressSeesEveryPointAndCanStopIt) {
  const TGPSWaypointArray points = RandomCrowds(0xFACE, 2000);
  const int separator = -1;
  StopAfter never(1 << 30);
  const TConnectableDotList all = GroupWaypointsIntoDots(points, separator, &never);
  EXPECT_EQ(GridDotPoints(all), GridDotPoints(GroupWaypointsIntoDots(points, separator)));
  EXPECT_GT(never.made, 2);
  EXPECT_EQ(never.lastTotal, 2000);
  // never.made is the last call of a full run. A stop there still gives an empty list, so a result
  // is either whole or absent.
  for (int calls : {1, 2, never.made}) {
    StopAfter stop(calls);
    EXPECT_TRUE(GroupWaypointsIntoDots(points, separator, &stop).empty()) << calls;
    EXPECT_EQ(stop.made, calls);
    StopAfter again(calls);
    EXPECT_FALSE(GroupDots(points, &again)) << calls;
  }
  // Grouped whole: the copy of the points, its dots and their separator.
  TGPSWaypointArray named = {GridPointAt(0, 0, 1, "Main & Oak"), GridPointAt(0, 900, 2, "Main & Elm"),
                             GridPointAt(0, 1800, 3, "Main & Ash")};
  const std::unique_ptr<TGroupedDots> grouped = GroupDots(named);
  ASSERT_TRUE(grouped);
  named.clear();
  ASSERT_EQ(grouped->Dots.size(), 3u);
  EXPECT_EQ(grouped->SeparatorIndex, 0);
  EXPECT_EQ(grouped->Dots[1]->GetStreetBName(), QStringLiteral("Elm"));
}

}  // namespace

namespace {

// The largest distance between two of the points, pair by pair.
float ExtentByEveryPair(const TGPSWaypointArray& points) {
  double extent = 0;
  for (size_t i = 0; i < points.size(); ++i)
    for (size_t j = i + 1; j < points.size(); ++j) {
      TECRCoordinates a, b;
      GpsGeodesy::GetECRCoordinates(points[i].Latitude, points[i].Longitude, 0, a);
      GpsGeodesy::GetECRCoordinates(points[j].Latitude, points[j].Longitude, 0, b);
      // The running value has to be the first argument: std::max returns the first unless it is
      // less than the second, so a NaN distance is passed over. With height 0 for both points,
      // altitude plays no part in the extent.
      extent = std::max(extent,
                        std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) /
                            kMetresPerFoot);
    }
  return float(extent);
}

float ExtentOfOneDot(const TGPSWaypointArray& points) {
  const int separator = -1;
  TConnectableDot dot(points, separator);
  for (int i = 0; i < int(points.size()); ++i) dot.AddWaypointIndex(i);
  return dot.GetMaximumExtent();
}

TGPSWaypointArray Ring(int n, double radiusFt) {
  TGPSWaypointArray points;
  // With an even count each point has one straight opposite, so the spans across are equal but for
  // rounding and no point lies inside.
  for (int i = 0; i < n; ++i)
    points.push_back(GridPointAt(radiusFt * std::cos(i * 2 * M_PI / n), radiusFt * std::sin(i * 2 * M_PI / n)));
  return points;
}

TGPSWaypointArray Disc(uint64_t seed, int n, double radiusFt) {
  gGridSeed = seed;
  TGPSWaypointArray points;
  // Points are drawn in a square and kept if inside the circle, about 79 in 100, until n are kept.
  // That spreads them evenly over the area.
  while (int(points.size()) < n) {
    const double x = GridRandom() * 2 - 1, y = GridRandom() * 2 - 1;
    if (x * x + y * y <= 1) points.push_back(GridPointAt(x * radiusFt, y * radiusFt));
  }
  return points;
}

}  // namespace

TEST(DotGroupingGrid, ExtentIsTheLargestDistanceOfAnyPair) {
  TGPSWaypointArray withNan = Disc(3, 200, 150);
  withNan[0].Latitude = std::numeric_limits<double>::quiet_NaN();
  withNan[77].Longitude = std::numeric_limits<double>::infinity();
  TGPSWaypointArray twins = {GridPointAt(0, 0), GridPointAt(0, 0), GridPointAt(0, 0)};
  TGPSWaypointArray square;
  for (int i = 0; i < 400; ++i) square.push_back(GridPointAt((i * 37 % 101) * 0.9, (i * 53 % 97) * 0.9));
  const GridCase cases[] = {
      {"one point", {GridPointAt(0, 0)}},
      {"two points", {GridPointAt(0, 0), GridPointAt(30, 40)}},
      {"the same place thrice", twins},
      {"a square crowd", square},
      {"a disc", Disc(1, 600, 180)},
      {"a ring: every point at the rim", Ring(300, 120)},
      {"a line", {GridPointAt(0, 0), GridPointAt(0, 10), GridPointAt(0, 1900), GridPointAt(0, 950)}},
      {"places of no value among them", withNan},
  };
  for (const GridCase& c : cases) EXPECT_EQ(ExtentOfOneDot(c.points), ExtentByEveryPair(c.points)) << c.what;
  EXPECT_NEAR(ExtentOfOneDot({GridPointAt(0, 0), GridPointAt(30, 40)}), 50, 0.01);
}

// 60,000 points logged on one corner: comparing every pair took seconds at
// the first paint of the dot.
TEST(DotGroupingGrid, ExtentOfACrowdInAMoment) {
  TGPSWaypointArray crowd = Disc(7, 60000, 90);
  testsupport::CpuClock clock;
  clock.start();
  const float extent = ExtentOfOneDot(crowd);
  const qint64 ms = clock.elapsed();
  // No pair can exceed the 180 ft diameter, and with 60,000 points some pair comes within a foot
  // of it. The 0.01 allows for rounding.
  EXPECT_GT(extent, 179);
  EXPECT_LE(extent, 180.01);
  RecordProperty("processor_ms", int(ms));
  EXPECT_LT(ms, 1500);
}

namespace {

// The chain grown from a table of every distance, dot by dot: what the
// ordering must reproduce exactly.
void OrderRouteByDistanceTable(const TConnectableDotList& dots, std::vector<int>& route) {
  const size_t n = route.size();
  if (n < 3) return;
  std::vector<std::vector<double>> d(n, std::vector<double>(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      d[i][j] = d[j][i] = DotDistance(*dots[size_t(route[i])], *dots[size_t(route[j])]);
  // These are positions in the route, not dot numbers. The strict < keeps the first of equally
  // close pairs, and keeps 0 and 1 if their distance is NaN, since nothing compares less.
  size_t head = 0, tail = 1;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (d[i][j] < d[head][tail]) head = i, tail = j;
  std::vector<bool> used(n, false);
  used[head] = used[tail] = true;
  std::vector<size_t> chain = {head, tail};
  // Gives n when no position is left, which the loop below does not meet because it runs while
  // some are unplaced. Among equals the earliest position wins.
  auto nearest = [&](size_t end) {
    size_t best = n;
    for (size_t k = 0; k < n; ++k)
      if (!used[k] && (best == n || d[end][k] < d[end][best])) best = k;
    return best;
  };
  for (size_t placed = 2; placed < n; ++placed) {
    const size_t h = nearest(head);
    const size_t t = nearest(tail);
    // Equal distances grow the tail, and a NaN on either side makes the test false and grows the
    // head. With 100 ft at the head and 150 ft at the tail, the head takes its neighbour.
    if (d[head][h] >= d[tail][t]) {
      used[t] = true;
      chain.push_back(t);
      tail = t;
    } else {
      used[h] = true;
      chain.insert(chain.begin(), h);
      head = h;
    }
  }
  std::vector<int> ordered;
  // Positions become dot numbers again here, so a dot listed twice in the route stays in it twice.
  for (size_t k : chain) ordered.push_back(route[k]);
  route = ordered;
}

struct RouteCase {
  const char* what;
  TGPSWaypointArray points;  // one dot each
  std::vector<int> route;
};

std::vector<int> ShuffledRoute(int n, uint64_t seed) {
  std::vector<int> route(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) route[size_t(i)] = i;
  gGridSeed = seed;
  for (int i = n - 1; i > 0; --i) std::swap(route[size_t(i)], route[size_t(GridRandom() * (i + 1))]);
  return route;
}

RouteCase RandomRoute(const char* what, uint64_t seed, int n, double spreadFt) {
  gGridSeed = seed;
  RouteCase c{what, {}, {}};
  for (int i = 0; i < n; ++i) c.points.push_back(GridPointAt(GridRandom() * spreadFt, GridRandom() * spreadFt));
  c.route = ShuffledRoute(n, seed + 1);
  return c;
}

RouteCase Lattice() {
  RouteCase c{"a lattice of equal spans", {}, {}};
  // 20 by 20 points 300 ft apart leave many choices between equal or almost equal spans, so the
  // order rests on tie-breaking and rounding.
  for (int i = 0; i < 400; ++i) c.points.push_back(GridPointAt((i / 20) * 300.0, (i % 20) * 300.0));
  c.route = ShuffledRoute(400, 99);
  return c;
}

RouteCase StepsAndTwins() {
  RouteCase c{"equal steps, a dot twice and dots on one place", {}, {}};
  // The last 20 points repeat the first 20 places, as 45 % 40 = 5, so some spans are 0. The two
  // insertions after the shuffle list dots a second time, making the route 62 long.
  for (int i = 0; i < 60; ++i) c.points.push_back(GridPointAt(0, (i % 40) * 250.0));
  c.route = ShuffledRoute(60, 5);
  c.route.push_back(c.route[7]);
  c.route.insert(c.route.begin() + 3, c.route[30]);
  return c;
}

RouteCase OneWithoutPlace() {
  RouteCase c = RandomRoute("a dot of no place", 17, 40, 3000);
  c.points[11].Latitude = std::numeric_limits<double>::quiet_NaN();
  return c;
}

}  // namespace

TEST(DotGroupingGrid, RouteOrderIsTheOrderOfTheDistanceTable) {
  const RouteCase cases[] = {
      RandomRoute("three dots", 1, 3, 2000),
      RandomRoute("a street's worth", 2, 25, 8000),
      RandomRoute("a town's worth", 3, 700, 30000),
      RandomRoute("a crowd on one corner", 4, 300, 50),
      Lattice(),
      StepsAndTwins(),
      OneWithoutPlace(),
  };
  for (const RouteCase& c : cases) {
    const int separator = -1;
    TConnectableDotList dots;
    // One dot per point, made by hand, because GroupWaypointsIntoDots would merge the crowd on a
    // 50 ft corner and the twins. Dot i holds point i, so the numbers in the route fit.
    for (int i = 0; i < int(c.points.size()); ++i) {
      dots.push_back(std::make_unique<TConnectableDot>(c.points, separator));
      dots.back()->AddWaypointIndex(i);
    }
    std::vector<int> expected = c.route, ordered = c.route;
    OrderRouteByDistanceTable(dots, expected);
    OrderRouteByNearestNeighbours(dots, ordered);
    EXPECT_EQ(ordered, expected) << c.what;
    // Shuffled: ordering moves them.
    if (c.route.size() > 3) EXPECT_NE(ordered, c.route) << c.what;
  }
}
