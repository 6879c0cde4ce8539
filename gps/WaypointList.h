#pragma once
// The central waypoint list: what a Garmin waypoint download, a coordinate
// file (text, KML, GPX, shapefile) and pasted coordinates fill, and what the
// waypoint assignment window and the connect-the-dots window take their
// points from. Every reader clears it before it fills it; the assignment
// window empties it when it closes. One list, used on the main thread only.
#include <QString>

#include "gps/GPSReceiver.h"

// The identifications a waypoint gets when its source names none. An
// intersection named from such a waypoint takes its comment instead.
inline constexpr const char* kImportedFromCoordinateFile = "Imported from Coordinate File";
inline constexpr const char* kImportedFromShapeFile = "Imported from Shape File";
inline constexpr const char* kManuallyEnteredPosition = "Manually entered position";
inline constexpr const char* kUntitledPlacemark = "Untitled Placemark";

// The list itself.
TGPSWaypointArray& WaypointArray();
void ClearWaypointArray();
// Appends one waypoint (a download adds them one at a time).
void AppendWaypoint(const TGPSWaypoint& Waypoint);

// Whether Name is one of the four generic identifications above (compared
// case-insensitively).
bool IsGenericWaypointName(const QString& Name);
// The name an unnamed intersection takes from a waypoint: the first
// non-empty line of the comment when the identification is generic, the
// identification otherwise; empty when there is nothing to take.
QString IntersectionNameFromWaypoint(const QString& Identification, const QString& Comment);
