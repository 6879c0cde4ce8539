#pragma once
// Arteries made from the routes of connectable dots: one artery per route,
// one intersection per dot with its measured positions, straight-line
// distances, orientations and band ends, and the instances of one dot on
// several arteries linked as the same intersection.
#include <QString>
#include <vector>

#include "gps/ConnectableDots.h"

class TDiagramRoute;

inline constexpr const char* kDefaultRouteCaptionFormat = "Artery #%d";
inline constexpr const char* kDefaultDotCaptionFormat = "Intersection #%d";

// The caption of a dot's entry at 1-based position intIndex of its route:
// the dot's name, or "Intersection #n" when it has none.
QString GetDefaultNodeName(const TConnectableDot& dot, int intIndex);

// Appends the arteries of routes (in order) to the document without undo;
// each dot records where it became an intersection. A route of fewer than
// two dots makes no artery. Returns the new arteries.
std::vector<TDiagramRoute*> CreateArteriesFromDotRoutes(const TGPSWaypointArray& waypoints, TConnectableDotList& dots,
                                                        const std::vector<TDotRoute>& routes);
