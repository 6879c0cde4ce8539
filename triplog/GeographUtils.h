#pragma once
// Where an intersection is for GPS work: the average of its measured
// positions, how far those spread, and how close a drive must pass to count
// as passing it; straight-line distances between averaged intersections.
// Distances are in feet, angles in radians.
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "diagram/DrawDiagram.h"
#include "gps/GPSLiveTrack.h"
#include "platform/GpsGeodesy.h"

class TDiagramRoute;
struct IntersectionLink;

// The largest straight-line distance between two measurements whose latitude
// and longitude are numbers, each placed at altitude 0; 0 for fewer than two.
double GetMaximumExtent(const std::vector<TGPSPositionMeasurement>& Measurements);

// The radius within which a GPS segment counts as passing the intersection:
// half its extent, at least 13 feet and at least half of each minimum
// intersection extent (network, preferences, artery), widened to the width of
// each artery approach's served through and left-turn lanes; plus 26 feet.
double GetDistanceTolerance(const ArterialRecord& Arterial, const TIntersectStaticRecord& IntersectStatic,
                            const TIntersectTimingPlanRecord& TimingPlan, double MaxExtent);

// Recomputes Intersection's average position (AvgLatitude, AvgLongitude),
// MaximumExtent and DistanceTolerance (current timing plan) from its
// measurements; false, with all four 0, when it is nullptr, has no
// measurements or none whose latitude, longitude and altitude are numbers.
bool GetAverageGPSPosition(const TDiagramRoute& Arterial, IntersectionLink* Intersection);

// GetAverageGPSPosition and, when it succeeds, the Earth-centred point of the
// average position at altitude 0 in XYZ (untouched otherwise).
bool GetGPSCartesianCoordinates(const TDiagramRoute& Arterial, IntersectionLink* Intersection, TECRCoordinates& XYZ);

// Straight-line distance between two intersections, each averaged first; 0
// when either has no usable position.
double GetGPSDistance(const TDiagramRoute& Arterial1, const TDiagramRoute& Arterial2, IntersectionLink& Intersection1,
                      IntersectionLink& Intersection2);
// |P - Q| in feet.
double GetGPSDistance(const TECRCoordinates& P, const TECRCoordinates& Q);

// Whether the segment P1->P2 (P0->P1 before it; all at altitude 0) passes
// the intersection: its projection lies on the segment within the
// intersection's DistanceTolerance; unless SegmentOnly, also the corner at P1
// when the intersection lies beyond the end of one segment and before the
// start of the other (then Frac = 0 and Dist the distance from P1). Dist in
// feet, SegLen in metres, Frac along P1->P2 (not clamped). Two zero-length
// segments never pass.
bool StraddlesIntersection(const TECRCoordinates& P0, const TECRCoordinates& P1, const TECRCoordinates& P2,
                           bool SegmentOnly, double& Dist, double& SegLen, double& Frac,
                           const IntersectionLink& Intersection);

// |P2 - P1| in feet; a climb of 45 degrees or steeper (h^2 >= d^2 / 2) is
// altitude noise, and only its horizontal part counts.
double GetConstrainedSegmentLength(const TECRCoordinates& P1, const TECRCoordinates& P2, double Alt1, double Alt2);

// Recomputes node's average position and stores its Earth-centred point in
// node.CartesianCoordinates; false when it has no usable position.
bool RefreshGPSCartesianCoordinates(const TDiagramRoute& route, IntersectionLink& node);

// The diagram drawing's services as far as geography goes: each drawn
// intersection's position is refreshed; no trip log is drawn.
class TGeographyLayerServices : public IDiagramLayerServices {
 public:
  void RefreshGPSCartesianCoordinates(const TDiagramRoute& route, IntersectionLink& node) override;
};

// Installs RefreshGPSCartesianCoordinates into the hooks of the network
// repairs, and a TGeographyLayerServices for the diagram drawing.
void InstallGeographUtils();

// The live crossing detection's geometry: the intersections' averaged
// positions and the straddle test above.
class TTripLogIntersectionGeometry : public IIntersectionGeometry {
 public:
  bool IntersectionPoint(const TDiagramRoute& Route, IntersectionLink* Node, TECRCoordinates& XYZ) override;
  bool StraddlesIntersection(const TDiagramRoute& Route, IntersectionLink* Node, const TECRCoordinates& Prev,
                             const TECRCoordinates& Start, const TECRCoordinates& P, bool SegmentOnly) override;
};
