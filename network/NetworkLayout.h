#pragma once
// Network positions of every intersection (x east, y north, feet, in one
// frame shared by all arteries), the network extent that frames the network
// view, and the geographic reference through which latitudes and longitudes
// are projected into that frame.
//
// Positions come, in this order of precedence, from positions already stored
// with the intersections, from their measured geographic coordinates, and
// from the arteries' distances and orientations walked outward from placed
// intersections and across intersection links. Arteries not connected to each
// other are laid side by side. The routines work on the document's diagrams
// and need no open view.
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

#include "model/VoVars.h"

class TDiagramRoute;
struct IntersectionLink;

// XNtwrk of an intersection without a network position.
inline constexpr float UnplacedNetworkPosition = kUnplacedPosition;

// A rectangle in network feet. While sub-networks are arranged, MinX and
// MinY of a sub-network's rectangle hold its shift.
struct TNtwrkRect {
  float MinX = 0;
  float MaxX = 0;
  float MinY = 0;
  float MaxY = 0;
  IntersectionLink* FirstInt = nullptr;
  float Width() const { return MaxX - MinX; }
  float Height() const { return MaxY - MinY; }
};

// The layout's state between layouts, one copy for the program.
struct NetworkLayoutState {
  TNtwrkRect NetworkExtent;
  float SubNetworkShiftX = 0;
  float SubNetworkShiftY = 0;
  double GeoReferenceLatitude = 0;  // radians
  double GeoReferenceLongitude = 0;
  double GeoReferenceCosLatitude = 1;
  double PrimeVerticalRadiusFeet = 0;  // 0 = no reference yet
  double MeridianRadiusFeet = 0;
  // Diagrams already warned about a missing compass orientation.
  std::vector<const TDiagramRoute*> WarnedOrientation;
  void reset() { *this = NetworkLayoutState{}; }
};
NetworkLayoutState& NetworkLayout();

// What the layout shows while it works: one interface the program installs
// at start-up. The null object shows nothing.
class INetworkLayoutHost {
 public:
  virtual ~INetworkLayoutHost() = default;
  // Text of the main window's first status panel, shown at once; empty
  // text clears it.
  virtual void ShowStatusText(const QString& text);
};
INetworkLayoutHost& NetworkLayoutHost();
// nullptr puts the null object back.
void SetNetworkLayoutHost(INetworkLayoutHost* host);
bool NetworkLayoutHostInstalled();

inline constexpr const char* kBuildingNetworkText = "Building view of arterial network.\r\nPlease wait...";
inline constexpr const char* kOrientationWarning =
    "To properly display a network view, you should set the orientation (North, South, etc.) for\n\t\"%1\".";
inline constexpr int kOrientationWarningHelpContext = 22;

// Unit vector of an orientation of right (x east, y north).
double OrientationUnitX(ArtOrientationIndex orientation);
double OrientationUnitY(ArtOrientationIndex orientation);

// ---------------------------------------------------------------------------
// Geographic reference and projection

// The reference point (radians); cosine and both radii are recomputed.
void SetGeoReference(double latitude, double longitude);
bool HasGeoReference();
// Network feet of a geographic position (radians); (0, 0) without a reference.
void ProjectGeographic(double latitude, double longitude, double& x, double& y);
// The inverse of the projection; false without a reference.
bool UnprojectNetworkFeet(double x, double y, double& latitude, double& longitude);

// ---------------------------------------------------------------------------
// Layout

// Places every intersection, then arranges sub-networks (overlapping only
// when AllowOverlapping and every intersection has geographic coordinates),
// then brings linked intersections in step. Nothing without diagrams.
void MakeIntersectionPositions(bool AllowOverlapping);
// Sets NetworkExtent and shifts unconnected sub-networks apart.
void ArrangeSubNetworks(bool AllowOverlapping);
// Widens a rectangle without width or height.
void EnsureNonZeroVolume(TNtwrkRect& Rect);
// Every intersection unplaced; with UseGeographic, those with geographic
// coordinates placed by projection (the first of them is the reference) and
// a geographically anchored background map re-projected.
void ResetNetworkPositions(bool UseGeographic);
// Lays the network out and returns the extent's rounded width and height in
// feet; (0, 0) when the extent has no width.
QSize GetNetworkSizeFeet();

// The walk from one placed and visited intersection (exposed for tests).
void PlaceNeighborIntersections(TDiagramRoute* Route, IntersectionLink* A);
