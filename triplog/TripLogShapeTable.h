#pragma once
// Point shapefiles with their dBASE tables as the rows of a tabular import:
// each entity a row of its attributes and the x, y and z of its first
// vertex (for positions, one row per vertex). Field names of our own
// shapefile export and of common naming are mapped on their own when no
// stored mapping applies.
#include <QString>
#include <QStringList>

#include "triplog/TripLogImportTable.h"

class TTripLogShapeImportTable : public TTripLogImportTable {
 public:
  explicit TTripLogShapeImportTable(bool Positions = false);

  // Reads the shapefile into the rows (the files are closed before it
  // returns). False with Error, the rows as they were, when Shapelib cannot
  // read the file or its table, or the file holds no entities.
  bool LoadFromFile(const QString& FileName, QString& Error);
  QString ShapeFileName;
  // The attribute field names (at most 11 characters), then "x", "y", "z".
  QStringList FieldNames;
  // Whether the file's shapes carry z values (the own mapping takes z only
  // then).
  bool HasZ = true;

  // The mapping of our own export's field names; every column first 0.
  void ApplyOwnShapeMapping();
  // Maps the columns still ignored by common field names (after clearing
  // every column when Clear).
  void RecognizeFieldNames(bool Clear);

  QString GetSettingsIdentSuffix() const override;
  QStringList ColumnNames() const override { return FieldNames; }
  std::vector<int> SaveColumnMapping() const override;
  bool IsTimeRequired() const override;
  QStringList PresetNames() const override;
  int ApplyPresetConfiguration(int index) override;
  int LineCount() const override;
  void GetTitle(QString& TripLogName) override;

 private:
  bool mapped(const TImportFieldSet& Codes) const;
  // Selects the date format of a mapped date column whose first date starts
  // with a four-digit year (ISO 8601, "2012/04/12", a dBASE date).
  void SelectYearFirstDateFormat();
  // The first non-empty cell of a column.
  QString firstCell(int column) const;
  bool positions_;
};
