/*
 * Gathers GPS waypoints into dots and strings the dots into street routes. GroupDots sorts and
 * groups the points, then picks the separator that splits a name into two streets; AutoTraceRoutes
 * collects the dots sharing a street name and orders each street into a chain; ComputeDotPassages
 * gives the dots on routes their links to neighbours, with compass orientations. Dots hold
 * pointers to the waypoint array and the separator index, so both must stay in place as long as
 * the dots. Distances are straight lines in feet, and latitudes go into the cosines as radians.
 */
#include "gps/ConnectableDots.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "platform/GpsGeodesy.h"

namespace {

// Height is dropped here, so distances between surface points compare ground positions only,
// whatever altitudes the waypoints carry.
TECRCoordinates surfacePoint(double latitude, double longitude) {
  TECRCoordinates p;
  GpsGeodesy::GetECRCoordinates(latitude, longitude, 0, p);
  return p;
}

double feetBetween(const TECRCoordinates& a, const TECRCoordinates& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) / kMetresPerFoot;
}

int compareNoCase(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive); }

// Rounded a * b / c, halves away from zero.
int mulDiv(int a, int b, int c) { return int(std::llround(double(a) * b / c)); }

QString withoutPunctuation(const QString& name, bool blankInstead) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    if (!c.isPunct())
      out += c;
    else if (blankInstead)
      out += QLatin1Char(' ');
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// TConnectableDot

TConnectableDot::TConnectableDot(const TGPSWaypointArray& waypoints, const int& separatorIndex)
    : waypoints_(&waypoints), separatorIndex_(&separatorIndex) {}

int TConnectableDot::GetNodeID() const {
  for (int i = 0; i < int(WaypointIndices.size()); ++i)
    if (point(i).IDNumber != 0) return point(i).IDNumber;
  return 0;
}

QString TConnectableDot::GetNodeIndentification() const {
  for (int i = 0; i < int(WaypointIndices.size()); ++i)
    if (!point(i).Identification.isEmpty()) return point(i).Identification;
  for (int i = 0; i < int(WaypointIndices.size()); ++i)
    if (!point(i).StreetA.isEmpty()) return point(i).StreetA + QStringLiteral(" @ ") + point(i).StreetB;
  return {};
}

QString TConnectableDot::GetNodeComment() const {
  for (int i = 0; i < int(WaypointIndices.size()); ++i)
    if (!point(i).Comment.isEmpty()) return point(i).Comment;
  return {};
}

// The default text of an imported file counts as no real name: a comment is preferred to it, and
// it is returned only when there is no comment either.
QString TConnectableDot::GetNodeName() const {
  const QString identification = GetNodeIndentification();
  const QString defaultName = QString::fromLatin1(kImportedFromCoordinateFile);
  if (!identification.isEmpty() && identification != defaultName) return identification;
  const QString comment = GetNodeComment();
  if (comment.isEmpty() && identification == defaultName) return identification;
  return comment;
}

// Reads the separator index through the pointer at each call, so the split follows a later choice;
// an index out of range gives an empty name. The cut is at the first occurrence: if the separator
// were "/", "Main / First" would give "Main" before it and "First" after.
QString TConnectableDot::streetNameBySeparator(bool after) const {
  const int s = *separatorIndex_;
  if (s < 0 || s >= kStreetNameSeparatorCount) return {};
  const QString name = GetNodeName();
  const QString separator = QString::fromLatin1(kStreetNameSeparators[s]);
  const qsizetype at = name.indexOf(separator);
  if (at < 0) return {};
  return (after ? name.mid(at + separator.size()) : name.left(at)).trimmed();
}

QString TConnectableDot::GetStreetAName() const {
  if (!StreetAName.isEmpty()) return StreetAName;
  for (int i = 0; i < int(WaypointIndices.size()); ++i)
    if (!point(i).StreetA.isEmpty()) return point(i).StreetA;
  return streetNameBySeparator(false);
}

QString TConnectableDot::GetStreetBName() const {
  if (!StreetBName.isEmpty()) return StreetBName;
  for (int i = 0; i < int(WaypointIndices.size()); ++i)
    if (!point(i).StreetB.isEmpty()) return point(i).StreetB;
  return streetNameBySeparator(true);
}

QString TConnectableDot::GetNodeHint() const {
  QStringList parts;
  if (const int id = GetNodeID(); id > 0) parts << QString::asprintf(" #%d", id);
  if (const QString s = GetNodeIndentification(); !s.isEmpty()) parts << s;
  if (const QString s = GetNodeComment(); !s.isEmpty()) parts << s;
  return parts.join(QLatin1Char('\n'));
}

// Recomputed only when the number of points has changed, so replacing an index without changing
// the count would go unnoticed. The running sum takes in just the new points, which keeps adding
// them one by one cheap; fewer points than were summed restart it. Averaging in earth-centred
// coordinates also holds across the date line: longitudes of 179 and -179 degrees meet at 180, not
// at 0.
void TConnectableDot::refreshAverage() const {
  const int n = int(WaypointIndices.size());
  if (pointsInAvg_ == n) return;
  pointsInAvg_ = n;
  avgLatitude_ = avgLongitude_ = 0;
  if (n < pointsInSum_) {
    pointsInSum_ = 0;
    sum_ = {};
  }
  for (; pointsInSum_ < n; ++pointsInSum_) {
    const TGPSWaypoint& w = point(pointsInSum_);
    TECRCoordinates p;
    GpsGeodesy::GetECRCoordinates(w.Latitude, w.Longitude, w.Altitude, p);
    sum_.x += p.x;
    sum_.y += p.y;
    sum_.z += p.z;
  }
  if (n == 0) return;
  const TECRCoordinates mean{sum_.x / n, sum_.y / n, sum_.z / n};
  double altitude = 0;
  GpsGeodesy::GetLatLongAltCoordinates(mean, avgLatitude_, avgLongitude_, altitude);
}

void TConnectableDot::GetAverageGeographicPosition(double& latitude, double& longitude) const {
  refreshAverage();
  latitude = avgLatitude_;
  longitude = avgLongitude_;
}

double TConnectableDot::GetDistanceTo(const TGPSWaypoint& waypoint) const {
  refreshAverage();
  return feetBetween(surfacePoint(avgLatitude_, avgLongitude_), surfacePoint(waypoint.Latitude, waypoint.Longitude));
}

// Apart from the average: grouping adds points one at a time and asks only
// for the average, so the extent is worked out when it is wanted. A pair
// farther apart than a known one needs both points far from the centre of
// their box; only those are compared in pairs, so a crowd of thousands of
// points costs little more than a pass over it.
float TConnectableDot::GetMaximumExtent() const {
  const int n = int(WaypointIndices.size());
  if (pointsInExtent_ == n) return maximumExtent_;
  pointsInExtent_ = n;
  std::vector<TECRCoordinates> surface;
  surface.reserve(size_t(n));
  for (int i = 0; i < n; ++i) surface.push_back(surfacePoint(point(i).Latitude, point(i).Longitude));
  double extent = 0;
  // A known pair: the farthest from a point, then the farthest from that.
  size_t from = 0;
  // Each sweep starts at the farthest point of the one before. The longest reach is a real pair's
  // distance, so it is a lower bound for the extent, though not necessarily the extent itself.
  for (int sweep = 0; sweep < 3 && n > 1; ++sweep) {
    size_t farthest = from;
    double reach = 0;
    for (size_t k = 0; k < surface.size(); ++k)
      if (const double d = feetBetween(surface[from], surface[k]); d > reach) reach = d, farthest = k;
    extent = std::max(extent, reach);
    from = farthest;
  }
  TECRCoordinates low = n > 0 ? surface[0] : TECRCoordinates{}, high = low;
  for (const TECRCoordinates& p : surface) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  const TECRCoordinates centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
  // By the triangle inequality a point reaches at most its own distance from the centre plus the
  // radius. With a known pair 100 ft apart and a radius of 55, a point 40 ft from the centre
  // reaches at most 95 and can be left out.
  std::vector<double> fromCentre(surface.size());
  double radius = 0;
  for (size_t k = 0; k < surface.size(); ++k)
    radius = std::max(radius, fromCentre[k] = feetBetween(surface[k], centre));
  // Every pair beyond the known one has both ends here; the margin covers
  // rounding. Points at no finite place stay too, as in a full comparison.
  std::vector<TECRCoordinates> far;
  for (size_t k = 0; k < surface.size(); ++k)
    if (!(fromCentre[k] + radius < extent * (1 - 1e-9))) far.push_back(surface[k]);
  for (size_t i = 0; i < far.size(); ++i)
    for (size_t j = i + 1; j < far.size(); ++j) extent = std::max(extent, feetBetween(far[i], far[j]));
  maximumExtent_ = float(extent);
  return maximumExtent_;
}

// Half the extent, at least 13, plus a margin of 26: a single point gives 39 ft, an extent of 60
// ft gives 56.
float TConnectableDot::GetRadiusFeet() const { return std::max(GetMaximumExtent() / 2, 13.0f) + 26; }

// ---------------------------------------------------------------------------
// Grouping and the separator

namespace {

// The unnumbered dots by where they stand: earth-centred cells a little
// wider than the join distance, so every dot within it lies in the 27
// cells around a point.
class UnnumberedDotGrid {
 public:
  // Files the dot under its present average, moving it from where it was.
  void Place(const TConnectableDotList& dots, int dot) {
    // Nearest looks only in the cells around a point, so a dot left in its old cell after its
    // average moved could be missed.
    double latitude = 0, longitude = 0;
    dots[size_t(dot)]->GetAverageGeographicPosition(latitude, longitude);
    uint64_t key = kNowhere;
    // A dot at no finite place is never within reach of a point.
    if (!cellOf(surfacePoint(latitude, longitude), 0, 0, 0, key)) key = kNowhere;
    if (size_t(dot) >= placed_.size()) placed_.resize(size_t(dot) + 1, kNowhere);
    if (placed_[size_t(dot)] == key) return;
    Remove(dot);
    if (key == kNowhere) return;
    cells_[key].push_back(dot);
    placed_[size_t(dot)] = key;
  }
  void Remove(int dot) {
    if (size_t(dot) >= placed_.size() || placed_[size_t(dot)] == kNowhere) return;
    const auto cell = cells_.find(placed_[size_t(dot)]);
    cell->second.erase(std::find(cell->second.begin(), cell->second.end(), dot));
    if (cell->second.empty()) cells_.erase(cell);
    placed_[size_t(dot)] = kNowhere;
  }
  // The index of the nearest dot within the join distance of w, the later
  // of equally near ones; -1 for none.
  int Nearest(const TConnectableDotList& dots, const TGPSWaypoint& w) const {
    const TECRCoordinates p = surfacePoint(w.Latitude, w.Longitude);
    // Starting at the join distance with found at -1 lets a dot exactly at the limit count.
    // Settling ties by index makes the result independent of the order in which cells are visited.
    double nearest = kUnnumberedDotJoinFeet;
    int found = -1;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          uint64_t key = kNowhere;
          if (!cellOf(p, dx, dy, dz, key)) return -1;
          const auto cell = cells_.find(key);
          if (cell == cells_.end()) continue;
          for (int dot : cell->second)
            if (const double d = dots[size_t(dot)]->GetDistanceTo(w); d < nearest || (d == nearest && dot > found)) {
              nearest = d;
              found = dot;
            }
        }
    return found;
  }

 private:
  static constexpr uint64_t kNowhere = ~uint64_t(0);
  // The quarter added to the join distance keeps a dot within reach at most one cell away on each
  // axis, even after rounding.
  static constexpr double kCellMetres = kUnnumberedDotJoinFeet * kMetresPerFoot * 1.25;
  // Points on the ellipsoid lie within 6,400 km of the centre: 21 bits of
  // cell index an axis are plenty.
  static bool cellOf(const TECRCoordinates& p, int dx, int dy, int dz, uint64_t& key) {
    constexpr double kReach = 1e7;
    // Written as a negated test so that a NaN coordinate, which compares false, is refused too.
    if (!(std::fabs(p.x) < kReach && std::fabs(p.y) < kReach && std::fabs(p.z) < kReach)) return false;
    // floor keeps cells equally wide across zero: -0.5 cells falls in -1, not in 0. Three indices
    // of 21 bits fill 63, so the top bit stays clear and no key can equal kNowhere. Should two
    // cells share a key, Nearest still measures the true distance.
    auto index = [](double v, int d) { return uint64_t(int64_t(std::floor(v / kCellMetres)) + d) & 0x1FFFFF; };
    key = index(p.x, dx) << 42 | index(p.y, dy) << 21 | index(p.z, dz);
    return true;
  }
  std::unordered_map<uint64_t, std::vector<int>> cells_;
  std::vector<uint64_t> placed_;  // each dot's cell, kNowhere when in none
};

}  // namespace

TConnectableDotList GroupWaypointsIntoDots(const TGPSWaypointArray& waypoints, const int& separatorIndex,
                                           IDotGroupingProgress* progress) {
  const int total = int(waypoints.size());
  if (progress && !progress->Step(0, total)) return {};
  std::vector<int> order(waypoints.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting brings equal numbers together, which the comparison with the previous point below
  // relies on. It is stable, so points equal in all these fields keep their array order and the
  // grouping is repeatable.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const TGPSWaypoint& x = waypoints[size_t(a)];
    const TGPSWaypoint& y = waypoints[size_t(b)];
    if (x.IDNumber != y.IDNumber) return x.IDNumber < y.IDNumber;
    for (auto field :
         {&TGPSWaypoint::Identification, &TGPSWaypoint::StreetA, &TGPSWaypoint::StreetB, &TGPSWaypoint::Comment})
      if (const int c = compareNoCase(x.*field, y.*field); c != 0) return c < 0;
    return false;
  });

  TConnectableDotList dots;
  // Whether each dot is still without a node ID: only those take
  // unnumbered points by distance.
  std::vector<bool> unnumbered;
  UnnumberedDotGrid grid;
  const TGPSWaypoint* previous = nullptr;
  int done = 0;
  for (int index : order) {
    if (progress && ++done % 256 == 0 && !progress->Step(done, total)) return {};
    const TGPSWaypoint& w = waypoints[size_t(index)];
    int joined = w.IDNumber <= 0 ? grid.Nearest(dots, w) : -1;
    if (joined < 0) {
      // previous is null only before the first point, so testing it first also guards dots.back()
      // against an empty list. The newest dot is kept only if it is near enough, the number is
      // that of the previous point and, for unnumbered points, the identification matches the
      // previous one apart from case.
      const bool startNew = !previous || dots.back()->GetDistanceTo(w) > kDotSpreadLimitFeet ||
                            w.IDNumber != previous->IDNumber ||
                            (w.IDNumber <= 0 && previous->IDNumber <= 0 &&
                             compareNoCase(w.Identification, previous->Identification) != 0);
      if (startNew) {
        dots.push_back(std::make_unique<TConnectableDot>(waypoints, separatorIndex));
        unnumbered.push_back(true);
      }
      joined = int(dots.size()) - 1;
    }
    dots[size_t(joined)]->AddWaypointIndex(index);
    // One nonzero number takes the dot out of the distance search for good, since the flag is not
    // set back.
    if (w.IDNumber != 0) unnumbered[size_t(joined)] = false;
    if (unnumbered[size_t(joined)])
      grid.Place(dots, joined);
    else
      grid.Remove(joined);
    previous = &w;
  }
  if (progress && !progress->Step(total, total)) return {};
  return dots;
}

std::unique_ptr<TGroupedDots> GroupDots(const TGPSWaypointArray& waypoints, IDotGroupingProgress* progress) {
  auto grouped = std::make_unique<TGroupedDots>();
  // The copy comes first because the dots point to this object's own array and separator index;
  // being on the heap, it keeps its address when the unique_ptr moves.
  grouped->Waypoints = waypoints;
  grouped->Dots = GroupWaypointsIntoDots(grouped->Waypoints, grouped->SeparatorIndex, progress);
  // Waypoints but no dots means that the grouping was stopped; an empty array gives an empty group
  // instead of nullptr.
  if (grouped->Dots.empty() && !grouped->Waypoints.empty()) return nullptr;
  grouped->SeparatorIndex = ChooseStreetNameSeparator(grouped->Dots);
  return grouped;
}

int ChooseStreetNameSeparator(const TConnectableDotList& dots) {
  int counts[kStreetNameSeparatorCount] = {};
  for (const auto& dot : dots) {
    const QString name = dot->GetNodeName();
    for (int s = 0; s < kStreetNameSeparatorCount; ++s)
      if (name.contains(QString::fromLatin1(kStreetNameSeparators[s]))) ++counts[s];
  }
  const int n = int(dots.size());
  const int best = int(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
  // The commonest separator must occur in three quarters of the names. The first four need only
  // more than five eighths and override it, the last of them winning: with 16 dots the first test
  // needs 12 names, but 11 are enough in the second. An empty list gives 0, because a count of 0
  // meets a threshold of 0.
  int chosen = counts[best] >= mulDiv(n, 3, 4) ? best : -1;
  for (int s = 0; s < 4; ++s)
    if (counts[s] > mulDiv(n, 5, 8)) chosen = s;
  return chosen;
}

// ---------------------------------------------------------------------------
// Street names and orientation

QString NormalizedStreetName(const QString& name) {
  const QString key = withoutPunctuation(name, false).trimmed().toUpper();
  // Short names stay as they are, so that a street called just "N" or "E" is not turned into an
  // axis.
  if (key.size() <= 4) return key;
  QString s = withoutPunctuation(name, true).trimmed().toUpper();
  while (s.contains(QLatin1String("  "))) s.replace(QLatin1String("  "), QLatin1String(" "));
  // Opposite directions get one axis name, so both halves of a street share a key: "N. Main St"
  // and "South Main St" both become "N-S MAIN ST". The inserted texts contain no word that a later
  // pattern matches, so one pass in this order is enough.
  static const struct {
    QRegularExpression pattern;
    QString axis;
  } kAxes[] = {
      {QRegularExpression(QStringLiteral("\\bN\\b|\\bNorth\\b|\\bS\\b|\\bSouth\\b"),
                          QRegularExpression::CaseInsensitiveOption),
       QStringLiteral("N-S")},
      {QRegularExpression(QStringLiteral("\\bE\\b|\\bEast\\b|\\bW\\b|\\bWest\\b"),
                          QRegularExpression::CaseInsensitiveOption),
       QStringLiteral("E-W")},
      {QRegularExpression(QStringLiteral("\\bNE\\b|\\bNorthEast\\b|\\bSW\\b|\\bSouthWest\\b"),
                          QRegularExpression::CaseInsensitiveOption),
       QStringLiteral("NE-SW")},
      {QRegularExpression(QStringLiteral("\\bNW\\b|\\bNorthWest\\b|\\bSE\\b|\\bSouthEast\\b"),
                          QRegularExpression::CaseInsensitiveOption),
       QStringLiteral("NW-SE")},
  };
  for (const auto& axis : kAxes) s.replace(axis.pattern, axis.axis);
  return s;
}

ArtOrientationIndex GetBestOrientation(double toLongitude, double toLatitude, double fromLongitude,
                                       double fromLatitude) {
  // The cosine shrinks a longitude difference to its width on the ground: at 60 degrees north,
  // 0.0010 rad east and 0.0006 rad north give dx = 0.0005, so the answer is North.
  const double dx = std::cos(fromLatitude) * (toLongitude - fromLongitude);
  const double dy = toLatitude - fromLatitude;
  // An exact diagonal counts as east or west, and two equal points give West.
  if (std::fabs(dx) >= std::fabs(dy)) return dx > 0 ? East : West;
  return dy > 0 ? North : South;
}

double DotDistance(const TConnectableDot& a, const TConnectableDot& b) {
  double latA, lonA, latB, lonB;
  a.GetAverageGeographicPosition(latA, lonA);
  b.GetAverageGeographicPosition(latB, lonB);
  return feetBetween(surfacePoint(latA, lonA), surfacePoint(latB, lonB));
}

// ---------------------------------------------------------------------------
// Routes

namespace {

// The route's dots in a k-d tree for the chain's questions: which unused
// dot is nearest to one (the first in route order of equally near ones).
// Each answer is the one a comparison with every dot gives, with the same
// distances.
class RouteDotTree {
 public:
  explicit RouteDotTree(const std::vector<TECRCoordinates>& places) : places_(places), used_(places.size(), false) {
    order_.resize(places.size());
    std::iota(order_.begin(), order_.end(), size_t(0));
    leafOf_.resize(places.size());
    build(0, places.size(), -1);
  }

  // Lowers the count of unused dots from the leaf up to the root, so that searches skip emptied
  // subtrees. The early return keeps a dot from being counted off twice.
  void Use(size_t k) {
    if (used_[k]) return;
    used_[k] = true;
    for (int node = leafOf_[k]; node >= 0; node = nodes_[size_t(node)].parent) --nodes_[size_t(node)].alive;
  }

  // The nearest unused dot to dot k other than k itself; size() for none.
  size_t Nearest(size_t k, double& distance) const {
    size_t best = places_.size();
    distance = std::numeric_limits<double>::infinity();
    search(0, k, best, distance);
    return best;
  }

 private:
  struct Node {
    TECRCoordinates low, high;
    size_t begin = 0, end = 0;
    int children[2] = {-1, -1};
    int parent = -1;
    size_t alive = 0;
  };
  static constexpr size_t kLeafSize = 8;

  int build(size_t begin, size_t end, int parent) {
    const int index = int(nodes_.size());
    nodes_.push_back({});
    // Filled as a local and stored at the end: the recursive calls grow nodes_, which could
    // invalidate a reference into it. The slot is taken beforehand so that the children can record
    // their parent's index.
    Node node;
    node.begin = begin;
    node.end = end;
    node.parent = parent;
    node.alive = end - begin;
    node.low = node.high = places_[order_[begin]];
    for (size_t i = begin; i < end; ++i) {
      const TECRCoordinates& p = places_[order_[i]];
      node.low = {std::min(node.low.x, p.x), std::min(node.low.y, p.y), std::min(node.low.z, p.z)};
      node.high = {std::max(node.high.x, p.x), std::max(node.high.y, p.y), std::max(node.high.z, p.z)};
    }
    if (end - begin <= kLeafSize) {
      for (size_t i = begin; i < end; ++i) leafOf_[order_[i]] = index;
    } else {
      const double spans[3] = {node.high.x - node.low.x, node.high.y - node.low.y, node.high.z - node.low.z};
      const int axis = int(std::max_element(spans, spans + 3) - spans);
      // Splitting by count halves the range even when many dots share a place: 20 dots give 10 and
      // 10, then leaves of 5.
      const size_t middle = begin + (end - begin) / 2;
      std::nth_element(order_.begin() + std::ptrdiff_t(begin), order_.begin() + std::ptrdiff_t(middle),
                       order_.begin() + std::ptrdiff_t(end),
                       [&](size_t a, size_t b) { return coordinate(places_[a], axis) < coordinate(places_[b], axis); });
      node.children[0] = build(begin, middle, index);
      node.children[1] = build(middle, end, index);
    }
    nodes_[size_t(index)] = node;
    return index;
  }

  static double coordinate(const TECRCoordinates& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

  // Feet from p to the node's box at the least.
  static double feetToBox(const TECRCoordinates& p, const Node& node) {
    auto gap = [](double v, double low, double high) { return v < low ? low - v : v > high ? v - high : 0.0; };
    const double dx = gap(p.x, node.low.x, node.high.x), dy = gap(p.y, node.low.y, node.high.y),
                 dz = gap(p.z, node.low.z, node.high.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz) / kMetresPerFoot;
  }

  void search(int index, size_t k, size_t& best, double& distance) const {
    const Node& node = nodes_[size_t(index)];
    if (node.alive == 0) return;
    // Equally near dots still count (an earlier one wins), and the box's
    // bound is rounded differently from a distance: a margin keeps them.
    if (feetToBox(places_[k], node) > distance * (1 + 1e-9) + 1e-9) return;
    if (node.children[0] < 0) {
      for (size_t i = node.begin; i < node.end; ++i) {
        const size_t other = order_[i];
        if (other == k || used_[other]) continue;
        const double d = feetBetween(places_[k], places_[other]);
        if (d < distance || (d == distance && other < best)) distance = d, best = other;
      }
      return;
    }
    const Node& first = nodes_[size_t(node.children[0])];
    const Node& second = nodes_[size_t(node.children[1])];
    // Taking the nearer box first tends to shorten the distance early, so that the other box is
    // more often skipped.
    const bool secondFirst = feetToBox(places_[k], second) < feetToBox(places_[k], first);
    search(node.children[secondFirst ? 1 : 0], k, best, distance);
    search(node.children[secondFirst ? 0 : 1], k, best, distance);
  }

  const std::vector<TECRCoordinates>& places_;
  std::vector<bool> used_;
  std::vector<size_t> order_;
  std::vector<int> leafOf_;
  std::vector<Node> nodes_;
};

}  // namespace

void OrderRouteByNearestNeighbours(const TConnectableDotList& dots, std::vector<int>& route) {
  const size_t n = route.size();
  if (n < 3) return;
  // Distances between dots are those of their averages on the ground.
  std::vector<TECRCoordinates> places(n);
  // A coordinate that is not finite would break the ordering and the pruning of the tree, so one
  // such dot sends the whole route to the plain comparisons.
  bool finite = true;
  for (size_t i = 0; i < n; ++i) {
    double latitude = 0, longitude = 0;
    dots[size_t(route[i])]->GetAverageGeographicPosition(latitude, longitude);
    places[i] = surfacePoint(latitude, longitude);
    finite = finite && std::isfinite(places[i].x) && std::isfinite(places[i].y) && std::isfinite(places[i].z);
  }
  auto d = [&](size_t i, size_t j) { return feetBetween(places[i], places[j]); };
  std::vector<bool> used(n, false);
  std::unique_ptr<RouteDotTree> tree;
  size_t head = 0, tail = 1;
  if (finite) {
    tree = std::make_unique<RouteDotTree>(places);
    // The closest pair, the first in route order of equally close ones: the
    // first dot whose nearest is that close, and its nearest.
    double closest = std::numeric_limits<double>::infinity();
    // Strictly closer is required, so among equal pairs the earliest i stays, with the lowest
    // partner that Nearest gives: the pair a double loop over all dots would find.
    for (size_t i = 0; i < n; ++i) {
      double distance = 0;
      const size_t j = tree->Nearest(i, distance);
      if (distance < closest) closest = distance, head = i, tail = j;
    }
    tree->Use(head);
    tree->Use(tail);
  } else {
    // A dot of no place: distances that compare false, as dot by dot.
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j)
        if (d(i, j) < d(head, tail)) head = i, tail = j;
  }
  used[head] = used[tail] = true;

  // The chain: the dots put in front, latest last, then the rest.
  std::vector<size_t> front;
  std::vector<size_t> chain = {head, tail};
  // The nearest dot not yet in the chain (the first in route order of equals).
  auto nearest = [&](size_t end) {
    if (tree) {
      double distance = 0;
      return tree->Nearest(end, distance);
    }
    size_t best = n;
    for (size_t k = 0; k < n; ++k)
      if (!used[k] && (best == n || d(end, k) < d(end, best))) best = k;
    return best;
  };
  auto take = [&](size_t k) {
    used[k] = true;
    if (tree) tree->Use(k);
  };
  // The end with the nearer unused dot grows, the tail on a tie. For dots at 0, 10, 12 and 30 on a
  // line the chain starts with 10 and 12; 0 joins the head at distance 10 before 30 joins the tail
  // at 18. As long as placed is below n an unused dot exists, so h and t are valid.
  for (size_t placed = 2; placed < n; ++placed) {
    const size_t h = nearest(head);
    const size_t t = nearest(tail);
    if (d(head, h) >= d(tail, t)) {
      take(t);
      chain.push_back(t);
      tail = t;
    } else {
      take(h);
      front.push_back(h);
      head = h;
    }
  }
  std::vector<int> ordered;
  ordered.reserve(n);
  // The dot added last at the head is the outermost, hence the reverse walk.
  for (auto k = front.rbegin(); k != front.rend(); ++k) ordered.push_back(route[*k]);
  for (size_t k : chain) ordered.push_back(route[k]);
  route = std::move(ordered);
}

void OrientRouteNorthEastward(const TConnectableDotList& dots, std::vector<int>& route) {
  if (route.size() < 2) return;
  double lat1, lon1, lat2, lon2;
  dots[size_t(route.front())]->GetAverageGeographicPosition(lat1, lon1);
  dots[size_t(route.back())]->GetAverageGeographicPosition(lat2, lon2);
  // Adds the eastward and northward parts of the way from first to last: 3 west and 1 north give
  // -2, and the route is reversed. A sum of 0 leaves it alone.
  if (std::cos(lat1) * (lon2 - lon1) + (lat2 - lat1) < 0) std::reverse(route.begin(), route.end());
}

std::vector<TDotRoute> AutoTraceRoutes(TConnectableDotList& dots) {
  // Two dots without street names would have no key in common and form no route, so both get the
  // same second street, made of their two names. Street names that exist are kept.
  if (dots.size() == 2) {
    const QString through = dots[0]->GetNodeName() + QStringLiteral(" to ") + dots[1]->GetNodeName();
    for (const auto& dot : dots) {
      if (dot->GetStreetAName().isEmpty()) dot->StreetAName = dot->GetNodeName();
      if (dot->GetStreetBName().isEmpty()) dot->StreetBName = through;
    }
  }

  std::vector<TDotRoute> streets;
  // Holds positions rather than pointers, since streets may move its elements as it grows. The
  // first spelling met becomes the caption.
  QHash<QString, size_t> byKey;
  for (int i = 0; i < int(dots.size()); ++i) {
    for (const QString& name : {dots[size_t(i)]->GetStreetAName(), dots[size_t(i)]->GetStreetBName()}) {
      const QString key = NormalizedStreetName(name);
      if (key.isEmpty()) continue;
      auto it = byKey.find(key);
      if (it == byKey.end()) {
        it = byKey.insert(key, streets.size());
        streets.push_back({name, {}, {}});
      }
      streets[*it].NodeList.push_back(i);
    }
  }

  std::vector<TDotRoute> routes;
  for (TDotRoute& street : streets) {
    if (street.NodeList.size() < 2) continue;
    // Ordering and orienting come before the captions, which must run parallel to the final
    // NodeList.
    OrderRouteByNearestNeighbours(dots, street.NodeList);
    OrientRouteNorthEastward(dots, street.NodeList);
    for (int i : street.NodeList) {
      const TConnectableDot& dot = *dots[size_t(i)];
      street.NodeCaptions << (dot.GetStreetAName() == street.Caption ? dot.GetStreetBName() : dot.GetStreetAName());
    }
    routes.push_back(std::move(street));
  }
  return routes;
}

// At either end of the route the dot itself stands in for the missing neighbour: in {4, 7, 9} the
// passages are 4 to 7, 4 to 9 and 7 to 9.
TDotLink RoutePassage(const std::vector<int>& route, int position) {
  TDotLink link;
  const int self = route[size_t(position)];
  link.FromIndex = position > 0 ? route[size_t(position - 1)] : self;
  link.ToIndex = position + 1 < int(route.size()) ? route[size_t(position + 1)] : self;
  return link;
}

namespace {

bool sameAxis(ArtOrientationIndex a, ArtOrientationIndex b) {
  // Diagonals fall in class 2 and never count as sharing an axis.
  auto axis = [](ArtOrientationIndex o) { return o == North || o == South ? 0 : o == East || o == West ? 1 : 2; };
  return axis(a) != 2 && axis(a) == axis(b);
}

void turnPerpendicular(TDotLink& link) {
  // The component across the present orientation picks the side: a link going North with dX > 0
  // becomes East. When that component is zero, North becomes West, South becomes East, East
  // becomes North and West becomes South.
  switch (link.ArtOrientation) {
    case North:
      link.ArtOrientation = link.dX > 0 ? East : West;
      break;
    case South:
      link.ArtOrientation = link.dX < 0 ? West : East;
      break;
    case East:
      link.ArtOrientation = link.dY < 0 ? South : North;
      break;
    case West:
      link.ArtOrientation = link.dY > 0 ? North : South;
      break;
    default:
      break;
  }
}

}  // namespace

void ComputeDotPassages(TConnectableDotList& dots, const std::vector<TDotRoute>& routes) {
  for (const TDotRoute& route : routes)
    for (int k = 0; k < int(route.NodeList.size()); ++k) {
      const TDotLink passage = RoutePassage(route.NodeList, k);
      // A passage met in both directions is kept once, as first found, so the reversed one is
      // looked up too.
      TDotLink reversed = passage;
      std::swap(reversed.FromIndex, reversed.ToIndex);
      auto& links = dots[size_t(route.NodeList[size_t(k)])]->LinksToNeighbors;
      if (std::find(links.begin(), links.end(), passage) == links.end() &&
          std::find(links.begin(), links.end(), reversed) == links.end())
        links.push_back(passage);
    }

  for (int d = 0; d < int(dots.size()); ++d) {
    auto& links = dots[size_t(d)]->LinksToNeighbors;
    for (TDotLink& link : links) {
      double fromLat, fromLon, toLat, toLon;
      dots[size_t(link.FromIndex)]->GetAverageGeographicPosition(fromLat, fromLon);
      dots[size_t(link.ToIndex)]->GetAverageGeographicPosition(toLat, toLon);
      link.dX = std::cos(fromLat) * (toLon - fromLon);
      link.dY = toLat - fromLat;
      link.ArtOrientation = GetBestOrientation(toLon, toLat, fromLon, fromLat);
    }
    for (size_t a = 0; a < links.size(); ++a)
      for (size_t b = 0; b < a; ++b) {
        TDotLink& A = links[a];
        TDotLink& B = links[b];
        if (!sameAxis(A.ArtOrientation, B.ArtOrientation)) continue;
        // A link whose ends are all either this dot or ends of A belongs to the same way through
        // and may share its axis. At dot 5, with A from 4 to 6, a B from 5 to 6 is left alone,
        // while one from 5 to 8 has a foreign end, and one of the two is turned.
        auto foreign = [&](int end) { return end != d && end != A.FromIndex && end != A.ToIndex; };
        if (!foreign(B.FromIndex) && !foreign(B.ToIndex)) continue;
        const double sizeA = std::max(std::fabs(A.dX), std::fabs(A.dY));
        const double sizeB = std::max(std::fabs(B.dX), std::fabs(B.dY));
        // The link with the smaller span gives way, the later one on a tie. Later pairs in this
        // loop see the new orientation, so the order of the links matters.
        turnPerpendicular(sizeA <= sizeB ? A : B);
      }
  }
}
