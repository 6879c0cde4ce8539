#include "triplog/TripLogShapeTable.h"

#include <shapefil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "model/ShellServices.h"

namespace {

QString shapeCellNumber(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

bool hasZValues(int shapeType) {
  return shapeType == SHPT_POINTZ || shapeType == SHPT_ARCZ || shapeType == SHPT_POLYGONZ ||
         shapeType == SHPT_MULTIPOINTZ || shapeType == SHPT_MULTIPATCH;
}

// A date and a time of day in one text, as GIS tools write a date-time
// ("2012/04/12 12:53:58+00", "2012-04-12T12:53:58Z").
bool looksLikeDateAndTime(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^\\s*\\d{4}[-/.]\\d{1,2}[-/.]\\d{1,2}[T ]+\\d{1,2}:\\d{2}"));
  return re.match(text).hasMatch();
}

// The unit an elevation field's name gives: feet when it says so, metres
// when it says so; 0 when it says nothing.
int namedAltitudeUnit(const QString& name) {
  const QString n = name.toLower();
  if (n.contains(QLatin1String("feet")) || n.contains(QLatin1String("foot")) || n.endsWith(QLatin1String("ft")))
    return ImportField::AltitudeFt;
  if (n.contains(QLatin1String("meter")) || n.contains(QLatin1String("metre")) || n.endsWith(QLatin1String("_m")))
    return ImportField::AltitudeM;
  return 0;
}

// The speed unit a field's name carries; 0 when it names none.
int namedSpeedUnit(const QString& name) {
  const QString n = name.toLower();
  auto has = [&](const char* word) { return n.contains(QLatin1String(word)); };
  if (has("mph") || has("mi_h") || has("mile")) return ImportField::SpeedMph;
  if (has("kph") || has("kmh") || has("km_h") || has("kmph")) return ImportField::SpeedKph;
  if (has("knot") || has("kts") || n.endsWith(QLatin1String("_kn")) || n.endsWith(QLatin1String("_kt")))
    return ImportField::SpeedKnot;
  if (has("fps") || has("ft_s") || n.endsWith(QLatin1String("_ft"))) return ImportField::SpeedFtS;
  if (has("mps") || has("m_s") || n.endsWith(QLatin1String("_ms"))) return ImportField::SpeedMS;
  return 0;
}

// The file of a set as Shapelib opens it: the extension in lower case, else
// in upper case.
QString setMember(const QString& base, const char* extension) {
  const QString lower = base + QLatin1String(extension);
  if (QFileInfo::exists(lower)) return lower;
  const QString upper = base + QString::fromLatin1(extension).toUpper();
  return QFileInfo::exists(upper) ? upper : lower;
}

quint32 bigEndian32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint32 littleEndian32(const uchar* p) { return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]; }

constexpr qint64 kShapeHeaderBytes = 100;
constexpr quint32 kShapeFileCode = 9994;

// Shapelib sizes its record index and its reads from the headers' lengths
// and counts without comparing them with the files: a header of a few bytes
// could make it claim hundreds of megabytes. Before a set is handed over,
// the lengths of the .shp and .shx headers must be the files' sizes, every
// record of the index must lie inside the .shp, and the table's records must
// fit its file. Empty when the set agrees (or a file is missing, which
// Shapelib itself refuses), else the message naming the file at fault.
QString shapefileSetDisagreement(const QString& FileName) {
  const QFileInfo info(FileName);
  const QString base = QDir(info.path()).filePath(info.completeBaseName());
  const QString shpName = setMember(base, ".shp");
  const QString shxName = setMember(base, ".shx");
  QFile shp(shpName), shx(shxName);
  if (!shp.open(QIODevice::ReadOnly) || !shx.open(QIODevice::ReadOnly)) return {};
  uchar head[kShapeHeaderBytes];
  auto lengthSaid = [&head](QFile& f, qint64& said) {
    if (f.read(reinterpret_cast<char*>(head), kShapeHeaderBytes) != kShapeHeaderBytes) return false;
    if (bigEndian32(head) != kShapeFileCode) return false;
    said = qint64(bigEndian32(head + 24) & 0x7FFFFFFF) * 2;  // in 16-bit words, as Shapelib reads it
    return true;
  };
  auto lengthDisagrees = [](const QString& name, qint64 said, qint64 size) {
    return QStringLiteral(
               "Invalid shapefile.\nThe header of the file\n\t%1\ngives its length as %2 bytes, but "
               "the file has %3 bytes.")
        .arg(name)
        .arg(said)
        .arg(size);
  };
  // Shapelib itself does not look at the file code.
  auto unreadable = [](const QString& name) {
    return QStringLiteral("Invalid shapefile.\nCannot read the file\n\t%1").arg(name);
  };
  qint64 shpSaid = 0, shxSaid = 0;
  if (!lengthSaid(shp, shpSaid)) return unreadable(shpName);
  if (!lengthSaid(shx, shxSaid)) return unreadable(shxName);
  if (shpSaid != shp.size()) return lengthDisagrees(shpName, shpSaid, shp.size());
  if (shxSaid != shx.size()) return lengthDisagrees(shxName, shxSaid, shx.size());
  if ((shx.size() - kShapeHeaderBytes) % 8 != 0)
    return QStringLiteral(
               "Invalid shapefile.\nThe index file\n\t%1\nholds %2 bytes, which is no whole number of "
               "records.")
        .arg(shxName)
        .arg(shx.size());
  const qint64 records = (shx.size() - kShapeHeaderBytes) / 8;
  for (qint64 i = 0; i < records; ++i) {
    uchar entry[8];
    if (shx.read(reinterpret_cast<char*>(entry), 8) != 8) return {};
    const qint64 offset = qint64(bigEndian32(entry)) * 2;
    const qint64 length = qint64(bigEndian32(entry + 4)) * 2;
    if (offset < kShapeHeaderBytes || offset + 8 + length > shp.size())
      return QStringLiteral(
                 "Invalid shapefile.\nRecord %1 of the index file\n\t%2\nlies outside the %3 bytes of "
                 "the file\n\t%4")
          .arg(i + 1)
          .arg(shxName)
          .arg(shp.size())
          .arg(shpName);
  }
  QFile dbf(setMember(base, ".dbf"));
  uchar table[12];
  if (!dbf.open(QIODevice::ReadOnly) || dbf.read(reinterpret_cast<char*>(table), 12) != 12) return {};
  const qint64 count = littleEndian32(table + 4);
  const qint64 headerBytes = qint64(table[8]) | qint64(table[9]) << 8;
  const qint64 recordBytes = qint64(table[10]) | qint64(table[11]) << 8;
  if (headerBytes + count * recordBytes > dbf.size())
    return QStringLiteral(
               "Invalid shapefile.\nThe header of the table\n\t%1\ngives %2 records of %3 bytes, more "
               "than its %4 bytes hold.")
        .arg(dbf.fileName())
        .arg(count)
        .arg(recordBytes)
        .arg(dbf.size());
  return {};
}

}  // namespace

TTripLogShapeImportTable::TTripLogShapeImportTable(bool Positions) : positions_(Positions) {
  // Elapsed time needs a start line, which a shapefile lacks.
  TImportFieldSet all;
  all.set();
  all.reset(ImportField::ElapsedTime);
  HideFieldMenuItems(all);
  // A shapefile's columns are its own fields: the positional defaults of a
  // text table mean nothing here, only a stored mapping counts.
  ColumnPointField.clear();
}

bool TTripLogShapeImportTable::LoadFromFile(const QString& FileName, QString& Error) {
  ShapeFileName = FileName;
  const QString invalid = QStringLiteral("Invalid shapefile.\nCannot read the file\n\t%1").arg(FileName);
  const QByteArray path = FileName.toUtf8();
  if (const QString disagreement = shapefileSetDisagreement(FileName); !disagreement.isEmpty()) {
    Error = disagreement;
    return false;
  }
  SHPHandle shp = SHPOpen(path.constData(), "rb");
  if (!shp) {
    Error = invalid;
    return false;
  }
  DBFHandle dbf = nullptr;
  struct Closer {
    SHPHandle& s;
    DBFHandle& d;
    ~Closer() {
      if (d) DBFClose(d);
      SHPClose(s);
    }
  } closer{shp, dbf};
  int entities = 0;
  int shapeType = SHPT_NULL;
  SHPGetInfo(shp, &entities, &shapeType, nullptr, nullptr);
  HasZ = hasZValues(shapeType);
  if (entities <= 0) {
    Error = QStringLiteral("Empty shapefile.\nThis file has no entities (with geographic coordinates) in it:\n\t%1")
                .arg(FileName);
    return false;
  }
  dbf = DBFOpen(path.constData(), "rb");
  if (!dbf) {
    Error = invalid;
    return false;
  }
  const int fields = std::max(0, DBFGetFieldCount(dbf));
  const int records = DBFGetRecordCount(dbf);
  std::vector<DBFFieldType> types;
  FieldNames.clear();
  for (int f = 0; f < fields; ++f) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    types.push_back(DBFGetFieldInfo(dbf, f, name, nullptr, nullptr));
    FieldNames << QString::fromUtf8(name).left(11);
  }
  FieldNames << QStringLiteral("x") << QStringLiteral("y") << QStringLiteral("z");
  HeaderRows = {QStringList{QStringLiteral("Fields:")} + FieldNames};

  const int columns = fields + 3;
  std::vector<TImportRow> rows;
  rows.reserve(size_t(std::min(entities, 1 << 16)));
  for (int i = 0; i < entities; ++i) {
    TImportRow row;
    row.Label = QString::number(i + 1);
    SHPObject* shape = SHPReadObject(shp, i);
    if (shape) {
      row.Cells.reserve(columns);
      // The record number comes from the file: read attributes only for a
      // record the table has.
      const int record = shape->nShapeId;
      const bool hasRecord = record >= 0 && record < records;
      for (int f = 0; f < fields; ++f) {
        QString cell;
        if (hasRecord && !DBFIsAttributeNULL(dbf, record, f)) {
          switch (types[size_t(f)]) {
            case FTString:
              cell = QString::fromUtf8(DBFReadStringAttribute(dbf, record, f));
              break;
            case FTInteger:
              cell = QString::number(DBFReadIntegerAttribute(dbf, record, f));
              break;
            case FTDouble:
              cell = shapeCellNumber(DBFReadDoubleAttribute(dbf, record, f));
              break;
            case FTDate:
              // As stored, YYYYMMDD: GIS tools keep dates of points here.
              cell = QString::fromLatin1(DBFReadStringAttribute(dbf, record, f)).trimmed();
              break;
            default:
              break;
          }
        }
        row.Cells << cell;
      }
      if (shape->nVertices > 0 && shape->padfX && shape->padfY) {
        // Positions: every point of a multipoint entity (an intersection's
        // measurements in our own coordinate shapefile) is a row of its own,
        // with the entity's attributes, shared rather than copied per vertex;
        // trip logs take the first vertex.
        const int vertices = positions_ ? shape->nVertices : 1;
        for (int v = 0; v < vertices; ++v) {
          TImportRow point;
          point.Label = row.Label;
          point.SharedCells = row.Cells;
          point.Cells = {shapeCellNumber(shape->padfX[v]), shapeCellNumber(shape->padfY[v]),
                         shape->padfZ ? shapeCellNumber(shape->padfZ[v]) : QStringLiteral("0")};
          rows.push_back(std::move(point));
        }
        SHPDestroyObject(shape);
        continue;
      }
      row.Cells << QString() << QString() << QString();
      SHPDestroyObject(shape);
    }
    rows.push_back(std::move(row));
  }
  SetDataRows(std::move(rows));

  // A mapping stored for other fields is not laid over these by position.
  FitRestoredMapping({});
  ColumnPointField.resize(size_t(columns), 0);
  bool anyMapped = false;
  for (int code : ColumnPointField) anyMapped = anyMapped || code > 0;
  if (!anyMapped) {
    ApplyOwnShapeMapping();
    RecognizeFieldNames(false);
    SelectYearFirstDateFormat();
  }
  DropUnofferedCodes();
  return true;
}

void TTripLogShapeImportTable::SelectYearFirstDateFormat() {
  int column = ColumnOfField(ImportField::Date);
  const bool split = column < 0;
  if (split) column = ColumnOfField(ImportField::DateAndTimeOfDay);
  if (column < 0) return;
  QString date = firstCell(column).trimmed();
  if (split) {
    QString time;
    bool utc = false;
    SplitDateAndTimeOfDay(date, date, time, utc);
  }
  // A leading four-digit number can only be a year.
  static const QRegularExpression separated(QStringLiteral("^\\d{4}([-/.])\\d{1,2}\\1\\d{1,2}$"));
  static const QRegularExpression packed(QStringLiteral("^\\d{8}$"));
  if (const QRegularExpressionMatch m = separated.match(date); m.hasMatch())
    SelectDateFormat(QStringLiteral("YYYY%1MM%1DD").arg(m.captured(1)));
  else if (packed.match(date).hasMatch())
    SelectDateFormat(QStringLiteral("YYYYMMDD"));
}

QString TTripLogShapeImportTable::firstCell(int column) const {
  for (int r = 0; r < DataRowCount(); ++r) {
    const QString text = Cell(r, column);
    if (!text.trimmed().isEmpty()) return text;
  }
  return {};
}

bool TTripLogShapeImportTable::mapped(const TImportFieldSet& Codes) const {
  for (int code : ColumnPointField)
    if (code > 0 && code < ImportField::kCount && Codes.test(size_t(code))) return true;
  return false;
}

void TTripLogShapeImportTable::ApplyOwnShapeMapping() {
  std::fill(ColumnPointField.begin(), ColumnPointField.end(), 0);
  SpeedUnitIndex speed = ModelPreferences().Values().SpeedUnit;
  bool feet = false;
  bool dateTimeGiven = false;
  static const char* const units[] = {"F/S", "Y/S", "M/H", "M/S", "K/H"};
  static const SpeedUnitIndex unitIndex[] = {SpeedUnitIndex::fps, SpeedUnitIndex::yps, SpeedUnitIndex::mph,
                                             SpeedUnitIndex::mps, SpeedUnitIndex::kph};
  const int n = std::min<int>(int(ColumnPointField.size()), int(FieldNames.size()));
  for (int c = 0; c < n; ++c) {
    const QString& name = FieldNames[c];
    int& code = ColumnPointField[size_t(c)];
    auto is = [&](const char* text) { return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0; };
    if (is("DateTimUTC")) {
      if (!dateTimeGiven) code = ImportField::DateAndTimeOfDay, TimeZoneIndex = 0, dateTimeGiven = true;
    } else if (is("LoclDatTim")) {
      if (!dateTimeGiven) code = ImportField::DateAndTimeOfDay, TimeZoneIndex = 1, dateTimeGiven = true;
    } else if (name.contains(QLatin1String("Speed_"))) {
      code = ImportField::SpeedMph;
      QString upper = name.toUpper();
      upper.replace(QLatin1Char('P'), QLatin1Char('/'));
      for (int u = 0; u < 5; ++u)
        if (upper.contains(QLatin1Char('_') + QLatin1String(units[u]))) {
          speed = unitIndex[u];
          code = speed == SpeedUnitIndex::fps   ? ImportField::SpeedFtS
                 : speed == SpeedUnitIndex::mps ? ImportField::SpeedMS
                 : speed == SpeedUnitIndex::kph ? ImportField::SpeedKph
                                                : ImportField::SpeedMph;
          break;
        }
      if (speed == SpeedUnitIndex::fps || speed == SpeedUnitIndex::yps || speed == SpeedUnitIndex::mph) feet = true;
    } else if (is("X")) {
      code = ImportField::LongitudeDeg;
    } else if (is("Y")) {
      code = ImportField::LatitudeDeg;
    } else if (is("Z")) {
      // A file without z values gives 0 for every point: no altitude.
      if (HasZ) code = feet ? ImportField::AltitudeFt : ImportField::AltitudeM;
    } else if (is("Headng_deg")) {
      code = ImportField::HeadingDeg;
    }
  }
}

void TTripLogShapeImportTable::RecognizeFieldNames(bool Clear) {
  if (Clear) std::fill(ColumnPointField.begin(), ColumnPointField.end(), 0);
  const int n = std::min<int>(int(ColumnPointField.size()), int(FieldNames.size()));
  for (int c = 0; c < n; ++c) {
    int& code = ColumnPointField[size_t(c)];
    if (code != 0) continue;
    const QString& name = FieldNames[c];
    auto has = [&](const char* text) { return name.contains(QLatin1String(text), Qt::CaseInsensitive); };
    auto is = [&](const char* text) { return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0; };
    // A field that holds whole date-times is one, whatever its name says.
    const bool dateAndTime = (has("date") || has("time")) && looksLikeDateAndTime(firstCell(c));
    if (dateAndTime && !has("time_utc") && !has("time_local")) {
      if (!mapped(CompleteDateTimeFields())) {
        code = ImportField::DateAndTimeOfDay;
        if (has("utc")) TimeZoneIndex = 0;
      }
    } else if (has("time_utc")) {
      if (!mapped(CompleteDateTimeFields())) code = ImportField::DateAndTimeOfDay, TimeZoneIndex = 0;
    } else if (has("time_local")) {
      if (!mapped(CompleteDateTimeFields())) code = ImportField::DateAndTimeOfDay, TimeZoneIndex = 1;
    } else if (has("date")) {
      if (!mapped(DateFields())) code = ImportField::Date, TimeZoneIndex = has("utc") ? 0 : 1;
    } else if (has("time")) {
      if (!mapped(TimeOfDayFields())) code = ImportField::TimeOfDay;
    } else if (has("Longitude")) {
      code = ImportField::LongitudeDeg;
    } else if ((has("xcoord") || is("X")) && !mapped(LongitudeFields())) {
      code = ImportField::LongitudeDeg;
    } else if (has("Latitude")) {
      code = ImportField::LatitudeDeg;
    } else if ((has("ycoord") || is("Y")) && !mapped(LatitudeFields())) {
      code = ImportField::LatitudeDeg;
    } else if (has("Elevation") || is("ele") || is("elev") ||
               name.startsWith(QLatin1String("ele_"), Qt::CaseInsensitive) ||
               name.startsWith(QLatin1String("elev_"), Qt::CaseInsensitive)) {
      // GPS exchange files and GIS tools give elevations in metres.
      const int unit = namedAltitudeUnit(name);
      code = unit ? unit : ImportField::AltitudeM;
    } else if (has("Altitude") || has("Height")) {
      const int unit = namedAltitudeUnit(name);
      code = unit ? unit : ImportField::AltitudeFt;
    } else if (has("Speed")) {
      // Once a speed is mapped (our export's "Speed_<unit>"), other speeds
      // such as the design speed are not the point's. A unit in the name
      // decides; GPS exchange files and the GIS tools that convert them
      // name the speed "speed", in metres per second.
      if (!mapped(SpeedFields())) {
        const int unit = namedSpeedUnit(name);
        code = unit ? unit : is("speed") ? ImportField::SpeedMS : ImportField::SpeedMph;
      }
    } else if (has("Heading")) {
      code = ImportField::HeadingDeg;
    } else if (has("NodeID")) {
      code = ImportField::NodeID;
    } else if (has("id") && !mapped(ImportFields({ImportField::NodeID, ImportField::NodeNameAndID}))) {
      code = ImportField::NodeID;
    } else if (has("Name")) {
      code = ImportField::NodeName;
    }
    // Node fields only where the dialog offers them.
    if (code != 0 && FieldName(code).isEmpty()) code = 0;
  }
  // An elevation field is the point's own; z may be a tool's filler of 0
  // (a 2-D track written as 3-D shapes).
  const int zColumn = int(FieldNames.size()) - 1;
  if (zColumn >= 0 && zColumn < int(ColumnPointField.size()) && FieldNames[zColumn] == QLatin1String("z") &&
      AltitudeFields().test(size_t(std::clamp(ColumnPointField[size_t(zColumn)], 0, ImportField::kCount - 1)))) {
    for (int c = 0; c < zColumn - 2; ++c)
      if (AltitudeFields().test(size_t(std::clamp(ColumnPointField[size_t(c)], 0, ImportField::kCount - 1))))
        ColumnPointField[size_t(zColumn)] = 0;
  }
}

QString TTripLogShapeImportTable::GetSettingsIdentSuffix() const {
  return positions_ ? QStringLiteral("CoordShp") : QStringLiteral("TripShp");
}

std::vector<int> TTripLogShapeImportTable::SaveColumnMapping() const {
  if (!ShapeFileName.isEmpty()) return TTripLogImportTable::SaveColumnMapping();
  // Nothing loaded: only the lists and the layout marker are kept.
  std::vector<int> s = TTripLogImportTable::SaveColumnMapping();
  s.resize(std::min(s.size(), size_t(GetLeadingSettingsCount() + 1)));
  return s;
}

bool TTripLogShapeImportTable::IsTimeRequired() const { return !positions_; }

QStringList TTripLogShapeImportTable::PresetNames() const {
  return {QStringLiteral("Corvanta"), QStringLiteral("GeoStats GeoLogger"), QStringLiteral("ArcGIS")};
}

int TTripLogShapeImportTable::ApplyPresetConfiguration(int index) {
  if (index < 1 || index > 3) return 0;
  if (index == 1) {
    ApplyOwnShapeMapping();
    if (positions_) RecognizeFieldNames(false);
  } else {
    RecognizeFieldNames(true);
  }
  if (!positions_) {
    DateFormatIndex = 0;
    TimeFormatIndex = 0;
    if (index == 3 && !SelectDateFormat(QStringLiteral("YYYYMMDD"))) DateFormatIndex = 0;
  }
  DropUnofferedCodes();
  return int(ColumnPointField.size());
}

int TTripLogShapeImportTable::LineCount() const { return DataRowCount(); }

void TTripLogShapeImportTable::GetTitle(QString& TripLogName) {
  TripLogName = QFileInfo(ShapeFileName).completeBaseName();
}
