/*
 * Keeps the waypoints in one function-local list that all readers and windows share, and picks the
 * name an intersection takes from a waypoint.
 */
#include "gps/WaypointList.h"

#include <QRegularExpression>

TGPSWaypointArray& WaypointArray() {
  // Built on the first call, so it exists whenever it is first needed.
  static TGPSWaypointArray list;
  return list;
}

void ClearWaypointArray() { WaypointArray().clear(); }

void AppendWaypoint(const TGPSWaypoint& Waypoint) { WaypointArray().push_back(Waypoint); }

bool IsGenericWaypointName(const QString& Name) {
  for (const char* generic :
       {kImportedFromCoordinateFile, kImportedFromShapeFile, kManuallyEnteredPosition, kUntitledPlacemark})
    if (Name.compare(QLatin1String(generic), Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString IntersectionNameFromWaypoint(const QString& Identification, const QString& Comment) {
  if (!IsGenericWaypointName(Identification)) return Identification;
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  for (const QString& line : Comment.split(lineBreak))
    if (!line.isEmpty()) return line;
  // Reached for a generic name whose comment is empty or holds line breaks alone.
  return QString();
}
