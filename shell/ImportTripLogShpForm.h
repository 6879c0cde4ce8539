#pragma once
// The shapefile flavour of the tabular import window: one row per entity,
// the field names in the header row above the data columns; and its
// positions flavour, "Import Geographic Positions", without time controls.
#include <QString>

#include "shell/ImportTripLogBaseForm.h"
#include "triplog/TripLogShapeTable.h"

class TImportTripLogShapeForm : public TImportTripLogBaseForm {
  Q_OBJECT
 public:
  explicit TImportTripLogShapeForm(bool Positions = false, QWidget* parent = nullptr);

  TTripLogShapeImportTable& ShapeTable() { return static_cast<TTripLogShapeImportTable&>(Table()); }

  // Reads the shapefile into the grids; an invalid or empty file is
  // reported in an error box and leaves the window as it was.
  void LoadFromFile(const QString& FileName) override;
};

// Shows the shapefile import window for the file; on OK appends the trip
// log it gives (split at long pauses) with one undo step. The trip logs
// added; 0 when cancelled, refused or when no row could be read.
int ReadTripLogFromShapeFile(const QString& FileName, QWidget* Parent = nullptr);
