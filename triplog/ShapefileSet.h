#pragma once
// The three files of a shapefile (.shp, .shx and the .dbf table) open for
// writing through Shapelib, closed together when the set goes.
#include <shapefil.h>

#include <QString>

class TShapefileSet {
 public:
  // Creates the files of FileName for shapes of ShapeType (SHPT_...), the
  // table in Encoding when one is given; EWriteError naming FileName when a
  // part cannot be created.
  TShapefileSet(const QString& FileName, int ShapeType, const char* Encoding = nullptr);
  ~TShapefileSet();
  TShapefileSet(const TShapefileSet&) = delete;
  TShapefileSet& operator=(const TShapefileSet&) = delete;

  SHPHandle Shapes() const { return shp_; }
  DBFHandle Table() const { return dbf_; }

 private:
  SHPHandle shp_ = nullptr;
  DBFHandle dbf_ = nullptr;
};
