#include "triplog/ShapefileSet.h"

#include <QFile>

#include "appbase/StreamRecords.h"

namespace {

[[noreturn]] void cannotCreate(const QString& FileName, const char* Why) {
  throw EWriteError(
      QStringLiteral("\"%1\" could not be written: %2").arg(FileName, QLatin1String(Why)).toUtf8().constData());
}

}  // namespace

TShapefileSet::TShapefileSet(const QString& FileName, int ShapeType, const char* Encoding) {
  const QByteArray path = QFile::encodeName(FileName);
  shp_ = SHPCreate(path.constData(), ShapeType);
  if (!shp_) cannotCreate(FileName, "the shapefile could not be created");
  dbf_ = Encoding ? DBFCreateEx(path.constData(), Encoding) : DBFCreate(path.constData());
  if (!dbf_) {
    SHPClose(shp_);
    cannotCreate(FileName, "its dBASE table could not be created");
  }
}

TShapefileSet::~TShapefileSet() {
  DBFClose(dbf_);
  SHPClose(shp_);
}
