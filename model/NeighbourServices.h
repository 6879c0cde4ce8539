#pragma once
// What the timing model calls of the network view, the arterial outline, the
// trip logs and the trip-log plots, as narrow observer interfaces. Each of
// these windows or collections may be absent: until its subsystem installs an
// implementation (and in tests) a null object answers, doing nothing and
// returning the neutral answer. Setters take a non-owning pointer; nullptr
// restores the null object.
#include <cstdint>

#include "appbase/IntersectionRecords.h"
#include "platform/GpsGeodesy.h"

class TDiagramRoute;
struct IntersectionLink;

// ---------------------------------------------------------------------------
// Shared GPS types

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

// One full fix.
struct TFullGPSCoordinates {
  double Latitude = 0;       // radians, north positive
  double Longitude = 0;      // radians, east positive
  double Altitude = 0;       // metres
  double GroundSpeed = 0;    // metres per second
  double Course = 0;         // radians, clockwise from north
  double SecondsOffset = 0;  // seconds into the displayed cycles
};

// A fix placed on a diagram.
struct TGPSPositionMapping {
  double SecondsElapsed = 0;
  double DistanceFromIntersection = 0;  // feet past ClosestIntersect
  double CourseProjectionOfClosestInt = 0;
  DirectionIndex DirectionOfTravel = DIRight;
  bool IsInteriorPoint = false;
  TPoint MappedPoint;                            // pixels of the last drawing
  IntersectionLink* ClosestIntersect = nullptr;  // none: the fix lies on no link
};

// Projects the Earth-centred point P on the line through A and B: Frac along
// AB (not clamped), SegLen = |AB| in metres, Dist = feet from P to its
// projection. A zero-length segment gives Frac = 0 and SegLen = 0.
void ProjectPointOnLineSegment(const TECRCoordinates& A, const TECRCoordinates& B, const TECRCoordinates& P,
                               double& Dist, double& SegLen, double& Frac);

// ---------------------------------------------------------------------------
// Owned per-intersection objects of other subsystems

// Statistics of the trip logs through one intersection. The analysis code
// derives from it; the intersection node owns and frees it.
class ITripLogAccumulator {
 public:
  virtual ~ITripLogAccumulator() = default;
};

// One timing label drawn for an intersection; the drawing code derives from it.
class ITimingsLabel {
 public:
  virtual ~ITimingsLabel() = default;
};

// ---------------------------------------------------------------------------
// Network view

class INetworkViewServices {
 public:
  virtual ~INetworkViewServices() = default;
  // Lays the network out again and refits the view (callers pass true).
  virtual void RebuildNetwork(bool /*AllowOverlapping*/) {}
  // Repaints the view's drawing surface.
  virtual void InvalidateNetworkView() {}
  // The positions were put back as they were: the view frames and shows
  // them as they are, laying nothing out.
  virtual void ShowNetworkAsPlaced() {}
};

// ---------------------------------------------------------------------------
// Arterial outline

class IOutlineServices {
 public:
  virtual ~IOutlineServices() = default;
  virtual void RebuildOutline(bool /*PreserveNodeExpansions*/) {}
  // Drops the outline's cached table of links; called before a node is freed.
  virtual void FreeIntersectionLinkArray() {}
};

// ---------------------------------------------------------------------------
// Trip-log collection

class ITripLogCollectionServices {
 public:
  virtual ~ITripLogCollectionServices() = default;
  virtual int GetTripLogCount() { return 0; }
  // The path of Route changed: cached trip-log mappings onto it are dropped.
  virtual void NotifyPathShapeChanged(TDiagramRoute* /*Route*/) {}
  // Route is being destroyed: every trip log forgets its index entry for it.
  virtual void RemoveDiagramFromTripLogs(TDiagramRoute* /*Route*/) {}
};

// ---------------------------------------------------------------------------
// Trip-log plot windows

class IPlotWindowServices {
 public:
  virtual ~IPlotWindowServices() = default;
  // A band speed of Route changed: SpeedType 0 design speed, 8 to 11 the
  // other four categories.
  virtual void DiagramSpeedChanged(TDiagramRoute* /*Route*/, int /*SpeedType*/) {}
  // Plot windows showing Route re-apply its fonts / pens and repaint.
  virtual void SetChartFonts(TDiagramRoute* /*Route*/) {}
  virtual void SetChartPenStyle(TDiagramRoute* /*Route*/) {}
  virtual void CloseIfUsingDiagram(TDiagramRoute* /*Route*/) {}
  virtual void DeleteIntersect(TDiagramRoute* /*Route*/, IntersectionLink* /*Node*/) {}
};

// ---------------------------------------------------------------------------
// Installation

void SetNetworkViewServices(INetworkViewServices* services);
INetworkViewServices& NetworkViewServices();

void SetOutlineServices(IOutlineServices* services);
IOutlineServices& OutlineServices();

void SetTripLogCollectionServices(ITripLogCollectionServices* services);
ITripLogCollectionServices& TripLogCollectionServices();

void SetPlotWindowServices(IPlotWindowServices* services);
IPlotWindowServices& PlotWindowServices();

// Whether a real implementation, not the null object, is installed.
bool NetworkViewServicesInstalled();
bool OutlineServicesInstalled();
bool TripLogCollectionServicesInstalled();
bool PlotWindowServicesInstalled();
