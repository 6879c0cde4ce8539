#pragma once
// Network-wide values derived from the model and repairs made after loading
// or editing: band resets of a plan, band actions and queue choices carried
// downstream, the largest downstream capacities, geographic positions counted
// and extrapolated from the network layout, explicit artery orientations and
// link curves that point the wrong way.
//
// The main window's queue menu is reached through NetworkRepairHost(), the
// geographic averaging of the GPS subsystem through GeographicPositions();
// until they are installed their null objects answer as described. The changes are recorded for undo
// (model/ModelUndoRecorder.h).
#include <cstdint>
#include <optional>

#include <QString>

#include "appbase/IntersectionRecords.h"

class TDiagramRoute;
struct IntersectionLink;

// What the repairs ask of the main window: one interface the shell installs.
class INetworkRepairHost {
 public:
  virtual ~INetworkRepairHost() = default;
  // Caption of the main window's queue menu item of a direction (0 DIRight,
  // 1 DILeft) at index. Null: the lane group's plain name (empty past the
  // last group).
  virtual QString QueueMenuCaption(int direction, int index);
};
INetworkRepairHost& NetworkRepairHost();
// nullptr puts the null object back.
void SetNetworkRepairHost(INetworkRepairHost* host);
bool NetworkRepairHostInstalled();

// The geographic averaging of the measured positions: one interface the GPS
// subsystem installs. Until then the null object answers as stated.
class IGeographicPositions {
 public:
  virtual ~IGeographicPositions() = default;
  // Recomputes node's average geographic and Earth-centred position from its
  // measurements; whether it has a usable position. Null: none (each caller
  // falls back as it says).
  virtual std::optional<bool> GetGPSCartesianCoordinates(const TDiagramRoute& route, IntersectionLink& node);
};
IGeographicPositions& GeographicPositions();
// nullptr puts the null object back.
void SetGeographicPositions(IGeographicPositions* positions);
bool GeographicPositionsInstalled();

inline constexpr int kDownstreamBandActionHelpContext = 32;
inline constexpr int kDownstreamQueueLaneGroupHelpContext = 119;
inline constexpr int kExtrapolatedPositionsHelpContext = 204;
inline constexpr const char* kDownstreamBandActionQuestion =
    "You have changed the %1bound through band action for %2 to %3.\r\n"
    "Would you like to set all through band actions further downstream to match?";
inline constexpr const char* kDownstreamQueueLaneGroupQuestion =
    "You have changed the %1bound queue lane group to %2.\r\n"
    "Would you like to set all queue lane groups further downstream to match?";
inline constexpr const char* kExtrapolatedPositionsWarning =
    "Geographic Coordinates extrapolated to the following Intersections based on their X-Y coordinates and "
    "using as a reference the geographic coordinates at %1:\n";
// Control points farther than this many link lengths are dropped.
inline constexpr double kMaxLinkCurvatureRatio = 3.0;
// Cosine below which a control point points back along the link (~135 deg).
inline constexpr double kBackwardControlPointCosine = -0.71;

// The largest DownStreamCapacity of the artery approaches over all diagrams,
// as of the last CalculateMaximumCapacity.
uint16_t NetworkMaximumCapacity();

// Band offsets and widths of every intersection of plan (both arterial
// directions, all speed categories) from its timings.
void ResetAllBands(int plan);
// Asks, then gives every intersection after node in direction (0 DIRight,
// 1 DILeft) node's through-band action of that category (current plan).
void PropagateThroughBandActionDownstream(TDiagramRoute* route, IntersectionLink* node,
                                          TSpeedCategoryIndex speedCategory, int direction);
// The same for the queue lane group of approach direction.
void PropagateQueueLaneGroupDownstream(TDiagramRoute* route, IntersectionLink* node, int direction);
// Per-diagram and network maxima of the artery approaches' downstream
// capacities; redraws the platoon-progression diagrams.
void CalculateMaximumCapacity();
int GPSPositionsAvailableCount();
// True without diagrams.
bool GPSPositionsAvailableEverywhere();
// Every placed intersection without measurements gets one derived from its
// network position relative to refNode, whose geographic position (radians;
// altitude as given) is the reference. The undo step is pushed even when
// nothing is extrapolated (an unplaced reference extrapolates nothing).
void ExtrapolateGeographicCoordinates(TDiagramRoute* route, IntersectionLink* refNode, double altitude,
                                      double longitude, double latitude);
// Every diagram without a compass orientation takes its intersections' most
// frequent orientation (the lower value on a tie).
void MakeOrientationsExplicit();
// At least one diagram and every intersection placed.
bool NetworkPositionsInitialized();
// Some intersection's current-plan link style asks for the link colour.
bool NetworkHasColoredLinks();
// Straightens control points far longer than their link; swaps the two
// control points of an intersection when one points back along its link.
void RepairLinkCurvature();
// Called by the diagram readers; external links need no orientation repair.
void RepairOrientationsForExternalLinks(TDiagramRoute* route);
