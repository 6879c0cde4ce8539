#pragma once
// Coordinate tables and shapefiles are read through the positions flavour
// of the trip-log import windows; their rows become the waypoint list
// (installed by InstallTripLog).
#include "triplog/CoordinateFiles.h"

class TShellCoordinateImportDialogs : public ICoordinateImportDialogs {
 public:
  bool ImportCoordinatesText(const QStringList& Lines, const QString& FileName) override;
  bool ImportCoordinatesShapeFile(const QString& FileName) override;
};
