/*
 * Turns an intersection's measured positions into one averaged point with a spread and a passing
 * radius, and tests whether drive segments pass it. GetAverageGPSPosition writes the average,
 * extent and tolerance into the link, and RefreshGPSCartesianCoordinates additionally stores the
 * Earth-centred point there. StraddlesIntersection reads that stored point and tolerance without
 * recomputing them, so a refresh has to come first. Points are Earth-centred metres, and lengths
 * are converted to feet with kMetresPerFoot. The classes near the end adapt these functions to the
 * interfaces of the model, the drawing and the live crossing detection.
 */
#include "triplog/GeographUtils.h"

#include <algorithm>
#include <cmath>

#include "diagram/DrawDiagram.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "model/NeighbourServices.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"

namespace {

constexpr double kMinimumHalfExtentFeet = 13;
constexpr double kToleranceMarginFeet = 26;
// Beyond this many measurements the pairwise search would cost seconds per
// drawing (a file may hold 65535); the extent is then found by repeated
// farthest-point sweeps, which meet the true extent on any realistic cloud.
constexpr size_t kExactExtentLimit = 2048;
constexpr int kExtentSweeps = 4;

// Square metres: comparing squares gives the same order as comparing distances and saves a root
// for each pair.
double squared(const TECRCoordinates& a, const TECRCoordinates& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

bool isNumber(double v) { return std::isfinite(v); }

// Half a stored extent when it is a usable number, else nothing.
void widenByHalf(double& t, float extent) {
  if (isNumber(extent)) t = std::max(t, double(extent) / 2);
}

// A product that is not finite counts as 0, so one bad lane group cannot spoil the width it is
// summed into.
double laneWidth(const TLaneGroupStaticRecord& g) {
  const double w = double(g.NumOfLanes) * double(g.AverageWidth);
  return isNumber(w) ? w : 0;
}

}  // namespace

// A measurement whose altitude is not a number still counts here, because altitude 0 is used
// instead; GetAverageGPSPosition leaves it out of the mean.
double GetMaximumExtent(const std::vector<TGPSPositionMeasurement>& Measurements) {
  std::vector<TECRCoordinates> points;
  points.reserve(Measurements.size());
  for (const TGPSPositionMeasurement& m : Measurements) {
    if (!isNumber(m.Latitude) || !isNumber(m.Longitude)) continue;
    TECRCoordinates p;
    GpsGeodesy::GetECRCoordinates(m.Latitude, m.Longitude, 0, p);
    points.push_back(p);
  }
  if (points.size() < 2) return 0;
  double best = 0;
  if (points.size() <= kExactExtentLimit) {
    for (size_t i = 0; i < points.size(); ++i)
      for (size_t j = i + 1; j < points.size(); ++j) best = std::max(best, squared(points[i], points[j]));
  } else {
    size_t from = 0;
    // Each sweep jumps to the point farthest from the current one, and best keeps the longest
    // jump. A jump is the distance of a real pair, so the result may fall short of the true extent
    // but cannot exceed it. For 65535 points this takes 4 x 65535 = 262140 distances instead of
    // about 2.1 billion.
    for (int sweep = 0; sweep < kExtentSweeps; ++sweep) {
      size_t far = from;
      double farthest = -1;
      for (size_t j = 0; j < points.size(); ++j)
        if (const double d = squared(points[from], points[j]); d > farthest) {
          farthest = d;
          far = j;
        }
      best = std::max(best, farthest);
      from = far;
    }
  }
  return std::sqrt(best) / kMetresPerFoot;
}

double GetDistanceTolerance(const ArterialRecord& Arterial, const TIntersectStaticRecord& IntersectStatic,
                            const TIntersectTimingPlanRecord& TimingPlan, double MaxExtent) {
  // The candidates compete by maximum and are not added up; only the margin is added at the end.
  // With an extent of 40 feet (half is 20) and an approach serving two through lanes and one
  // left-turn lane of 12 feet each, the width 36 wins and the result is 36 + 26 = 62. With nothing
  // usable it is 13 + 26 = 39.
  double t = kMinimumHalfExtentFeet;
  if (isNumber(MaxExtent)) t = std::max(t, MaxExtent / 2);
  widenByHalf(t, DocumentContext::instance().NetworkStatic.MinimumIntExtentFt);
  widenByHalf(t, ModelPreferences().Values().MinimumIntExtentFt);
  widenByHalf(t, Arterial.ArterialWide.MinimumIntExtentFt);
  for (DirectionIndex d : {DIRight, DILeft}) {
    auto served = [&](MovementIndex m) {
      return GetMovementDesignation(Arterial, IntersectStatic, TimingPlan, d, m) != kMovementNotServed;
    };
    const TApproachStaticRecord& approach = IntersectStatic.ApproachData[d];
    double width = 0;
    if (served(Through)) width += laneWidth(approach.LaneGroupData[Thru]);
    // Leading and lagging left turns share one lane group, so its width is added once even when
    // both are served.
    if (served(LeftTurn) || served(LagLeftTurn)) width += laneWidth(approach.LaneGroupData[LftTrn]);
    t = std::max(t, width);
  }
  return t + kToleranceMarginFeet;
}

bool GetAverageGPSPosition(const TDiagramRoute& Arterial, IntersectionLink* Intersection) {
  if (!Intersection) return false;
  IntersectionLink& node = *Intersection;
  // Cleared before any check, so that a failure cannot leave values from earlier measurements
  // behind.
  node.AvgLatitude = 0;
  node.AvgLongitude = 0;
  node.MaximumExtent = 0;
  node.DistanceTolerance = 0;
  if (!node.IntersectionParameters) return false;
  const TIntersectionParameters& params = *node.IntersectionParameters;
  if (params.GPSPosition.empty()) return false;

  // Averaging Earth-centred points instead of angles keeps the mean right across the 180 degree
  // meridian: longitudes 179.9 and -179.9 would otherwise average to 0, on the far side of the
  // globe.
  TECRCoordinates sum;
  int count = 0;
  for (const TGPSPositionMeasurement& m : params.GPSPosition) {
    if (!isNumber(m.Latitude) || !isNumber(m.Longitude) || !isNumber(m.Altitude)) continue;
    TECRCoordinates p;
    GpsGeodesy::GetECRCoordinates(m.Latitude, m.Longitude, m.Altitude, p);
    sum.x += p.x;
    sum.y += p.y;
    sum.z += p.z;
    ++count;
  }
  if (count == 0) return false;
  const TECRCoordinates mean{sum.x / count, sum.y / count, sum.z / count};
  double latitude = 0, longitude = 0, altitude = 0;
  GpsGeodesy::GetLatLongAltCoordinates(mean, latitude, longitude, altitude);
  node.AvgLatitude = latitude;
  node.AvgLongitude = longitude;

  const double extent = GetMaximumExtent(params.GPSPosition);
  node.MaximumExtent = float(extent);
  // The tolerance depends on which movements the current timing plan serves. Without a valid plan
  // index it stays 0 and the function still returns true; StraddlesIntersection, which compares
  // with a strict less-than, then finds no corner within reach.
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  if (plan >= 0 && size_t(plan) < params.TimingPlan.size())
    node.DistanceTolerance = float(
        GetDistanceTolerance(Arterial.ArterialParameters, params.Static, params.TimingPlan[size_t(plan)], extent));
  return true;
}

bool GetGPSCartesianCoordinates(const TDiagramRoute& Arterial, IntersectionLink* Intersection, TECRCoordinates& XYZ) {
  if (!GetAverageGPSPosition(Arterial, Intersection)) return false;
  // The averaged altitude is dropped, which puts the point on the same altitude 0 surface as the
  // drive segments it is compared with.
  GpsGeodesy::GetECRCoordinates(Intersection->AvgLatitude, Intersection->AvgLongitude, 0, XYZ);
  return true;
}

double GetGPSDistance(const TECRCoordinates& P, const TECRCoordinates& Q) {
  return std::sqrt(squared(P, Q)) / kMetresPerFoot;
}

double GetGPSDistance(const TDiagramRoute& Arterial1, const TDiagramRoute& Arterial2, IntersectionLink& Intersection1,
                      IntersectionLink& Intersection2) {
  TECRCoordinates p, q;
  if (!GetGPSCartesianCoordinates(Arterial1, &Intersection1, p)) return 0;
  if (!GetGPSCartesianCoordinates(Arterial2, &Intersection2, q)) return 0;
  return GetGPSDistance(p, q);
}

bool StraddlesIntersection(const TECRCoordinates& P0, const TECRCoordinates& P1, const TECRCoordinates& P2,
                           bool SegmentOnly, double& Dist, double& SegLen, double& Frac,
                           const IntersectionLink& Intersection) {
  if (squared(P1, P2) == 0 && squared(P0, P1) == 0) return false;
  const TECRCoordinates node{Intersection.CartesianCoordinates[0], Intersection.CartesianCoordinates[1],
                             Intersection.CartesianCoordinates[2]};
  const double tolerance = Intersection.DistanceTolerance;
  ProjectPointOnLineSegment(P1, P2, node, Dist, SegLen, Frac);
  const bool straddles = 0 <= Frac && Frac <= 1 && Dist < tolerance;
  if (straddles || SegmentOnly) return straddles;
  double dist0 = 0, len0 = 0, frac0 = 0;
  ProjectPointOnLineSegment(P0, P1, node, dist0, len0, frac0);
  const double cornerDist = GetGPSDistance(P1, node);
  // Covers the outside of a bend, where neither segment's projection reaches the intersection. For
  // P0 (0,0), P1 (100,0), P2 (100,100) and an intersection at (110,-10), in feet, frac0 is 1.1 and
  // Frac is -0.1: opposite signs, so the corner distance of about 14.1 decides, and a tolerance of
  // 39 accepts it.
  if ((frac0 < 0 || frac0 > 1) && frac0 * Frac < 0 && cornerDist < tolerance) {
    Frac = 0;
    Dist = cornerDist;
    return true;
  }
  return false;
}

double GetConstrainedSegmentLength(const TECRCoordinates& P1, const TECRCoordinates& P2, double Alt1, double Alt2) {
  double d2 = squared(P1, P2);
  const double h2 = (Alt2 - Alt1) * (Alt2 - Alt1);
  // Altitudes must be in metres like the points. For a 10 m segment, a climb of 8 m gives 64 >= 50
  // and leaves the root of 36, 6 m; a climb of 6 m gives 36 < 50 and keeps all 10 m. The maximum
  // with 0 covers a climb longer than the segment itself.
  if (h2 >= d2 / 2) d2 = std::max(d2 - h2, 0.0);
  return std::sqrt(d2) / kMetresPerFoot;
}

bool RefreshGPSCartesianCoordinates(const TDiagramRoute& route, IntersectionLink& node) {
  TECRCoordinates xyz;
  // On failure the stored point keeps its previous value although the averages are already 0, so
  // callers must heed the result.
  if (!GetGPSCartesianCoordinates(route, &node, xyz)) return false;
  node.CartesianCoordinates[0] = xyz.x;
  node.CartesianCoordinates[1] = xyz.y;
  node.CartesianCoordinates[2] = xyz.z;
  return true;
}

namespace {
// The averaging of the measured positions, as the model asks for it.
class MeasuredPositions : public IGeographicPositions {
 public:
  std::optional<bool> GetGPSCartesianCoordinates(const TDiagramRoute& route, IntersectionLink& node) override {
    return RefreshGPSCartesianCoordinates(route, node);
  }
};
}  // namespace

// The leading :: is needed: without it the name would find this method itself and recurse. The
// result is dropped because the interface returns nothing.
void TGeographyLayerServices::RefreshGPSCartesianCoordinates(const TDiagramRoute& route, IntersectionLink& node) {
  ::RefreshGPSCartesianCoordinates(route, node);
}

void InstallGeographUtils() {
  // Static, because the hooks receive only pointers and the objects must outlive this call.
  // Calling again installs the same two objects.
  static MeasuredPositions positions;
  SetGeographicPositions(&positions);
  static TGeographyLayerServices geography;
  SetDiagramLayerServices(&geography);
}

// Recomputes the average on each call and accepts a null Node by returning false. It updates the
// node's tolerance but not its stored CartesianCoordinates.
bool TTripLogIntersectionGeometry::IntersectionPoint(const TDiagramRoute& Route, IntersectionLink* Node,
                                                     TECRCoordinates& XYZ) {
  return GetGPSCartesianCoordinates(Route, Node, XYZ);
}

bool TTripLogIntersectionGeometry::StraddlesIntersection(const TDiagramRoute&, IntersectionLink* Node,
                                                         const TECRCoordinates& Prev, const TECRCoordinates& Start,
                                                         const TECRCoordinates& P, bool SegmentOnly) {
  double dist = 0, segLen = 0, frac = 0;
  // Node is checked before it is dereferenced. The test uses the node's stored point, so
  // RefreshGPSCartesianCoordinates must have run for it; distance, length and fraction are
  // discarded.
  return Node && ::StraddlesIntersection(Prev, Start, P, SegmentOnly, dist, segLen, frac, *Node);
}
