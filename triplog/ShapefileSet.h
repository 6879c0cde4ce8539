#pragma once
// The files of a shapefile (.shp, .shx, the .dbf table and its code page)
// written through Shapelib beside the targets and moved into place together
// by Commit(): a failed or abandoned export leaves the old files as they were.
#include <shapefil.h>

#include <QString>
#include <optional>

#include "platform/AtomicFile.h"

class TShapefileSet {
 public:
  // Creates the files of FileName for shapes of ShapeType (SHPT_...), the
  // table in Encoding when one is given; EWriteError naming FileName when a
  // part cannot be created.
  TShapefileSet(const QString& FileName, int ShapeType, const char* Encoding = nullptr);
  // The same, its files staged in Stage among those of other sets saved
  // together (FileName in Stage's folder): Commit() completes them, and
  // Stage's own commit puts them all in place at once.
  TShapefileSet(AtomicFileSet& Stage, const QString& FileName, int ShapeType, const char* Encoding = nullptr);
  // An uncommitted set is discarded.
  ~TShapefileSet();
  TShapefileSet(const TShapefileSet&) = delete;
  TShapefileSet& operator=(const TShapefileSet&) = delete;

  SHPHandle Shapes() const { return shp_; }
  DBFHandle Table() const { return dbf_; }

  // Why a step of the export failed: the system's reason when a write was
  // refused (a full disk), else Otherwise.
  QString Why(const QString& Otherwise) const;
  // Completes the files and puts them in place of the old ones (of a shared
  // stage: leaves that to the stage); EWriteError naming FileName when any
  // write failed.
  void Commit();

 private:
  void create(int ShapeType, const char* Encoding);
  void closeFiles();

  QString fileName_;
  std::optional<AtomicFileSet> own_;  // unless the stage is shared
  AtomicFileSet* stage_ = nullptr;
  int writeError_ = 0;  // the first errno a write of the set met
  SHPHandle shp_ = nullptr;
  DBFHandle dbf_ = nullptr;
};
