/*
 * Writes small shapefile sets (.shp, .shx and .dbf) into temporary directories with Shapelib and
 * loads them through TTripLogShapeImportTable, checking rows, cells, field mappings, time zones
 * and error texts. Most tests follow one path: write or damage a set, call LoadFromFile, then
 * compare the table with literal values. The tests of field names skip the files and fill
 * FieldNames, ColumnPointField and, where needed, data rows by hand before calling
 * RecognizeFieldNames. The constructor's flag selects between reading positions and reading a trip
 * log, which changes both the fields offered and the rows made from multipoints. Two further tests
 * bound the memory a load takes, one by counting heap bytes and one by limiting a child process.
 */
#include <gtest/gtest.h>
#include <shapefil.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
// GCC defines this macro itself under AddressSanitizer while Clang answers through __has_feature,
// so one name serves every later check.
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/ShellServices.h"
#include "triplog/TripLogShapeTable.h"

namespace {

// Width and decimals are not part of a field here: writeShapefile derives them from the type, 24
// characters for text and 16 for numbers, with 3 decimals for doubles.
struct ShapeField {
  const char* name;
  DBFFieldType type;
};

// Every cell of a row as the dialog shows it.
QStringList rowCells(const TTripLogImportTable& t, int row) {
  // The column count takes in the coordinates, so a row reads as the attributes in field order
  // followed by x, y and z.
  QStringList cells;
  for (int c = 0; c < t.DataColumnCount(); ++c) cells << t.Cell(row, c);
  return cells;
}

// A PointZ shapefile with the fields and one record per row of values (a
// row without coordinates becomes a null shape); Records below the entity
// count leave the last entities without attributes.
QString writeShapefile(const QString& Dir, const std::vector<ShapeField>& Fields,
                       const std::vector<std::vector<QString>>& Values, const std::vector<std::vector<double>>& Xyz,
                       int Records = -1) {
  // The path has no extension because Shapelib adds .shp, .shx and .dbf to the same base. A second
  // call in the same directory therefore replaces the first set.
  const QString path = Dir + QStringLiteral("/points");
  const QByteArray p = path.toUtf8();
  SHPHandle shp = SHPCreate(p.constData(), SHPT_POINTZ);
  DBFHandle dbf = DBFCreate(p.constData());
  EXPECT_TRUE(shp && dbf);
  for (const ShapeField& f : Fields)
    EXPECT_GE(DBFAddField(dbf, f.name, f.type, f.type == FTString ? 24 : 16, f.type == FTDouble ? 3 : 0), 0);
  // The default of -1 stands for one attribute record per entity.
  if (Records < 0) Records = int(Xyz.size());
  for (size_t i = 0; i < Xyz.size(); ++i) {
    SHPObject* o = Xyz[i].empty() ? SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr)
                                  : SHPCreateSimpleObject(SHPT_POINTZ, 1, &Xyz[i][0], &Xyz[i][1], &Xyz[i][2]);
    // Shape number -1 appends the entity, so entity i and attribute record i keep the same index,
    // which is how the two files are matched.
    EXPECT_GE(SHPWriteObject(shp, -1, o), 0);
    SHPDestroyObject(o);
    // The entity is already written at this point; only its attributes are left out. Values may
    // thus hold a row that never reaches the table.
    if (int(i) >= Records) continue;
    for (size_t f = 0; f < Fields.size(); ++f) {
      const QString& v = Values[i][f];
      if (Fields[f].type == FTString)
        DBFWriteStringAttribute(dbf, int(i), int(f), v.toUtf8().constData());
      else if (Fields[f].type == FTInteger)
        DBFWriteIntegerAttribute(dbf, int(i), int(f), v.toInt());
      else
        DBFWriteDoubleAttribute(dbf, int(i), int(f), v.toDouble());
    }
  }
  // Closing brings the headers up to date with the records written, so both handles must be closed
  // before the set is loaded.
  DBFClose(dbf);
  SHPClose(shp);
  return path + QStringLiteral(".shp");
}

// Preferences with a chosen speed unit and defaults for the rest, so that a test does not depend
// on the unit in force elsewhere.
class Units : public IModelPreferences {
 public:
  explicit Units(SpeedUnitIndex s) : s_(s) {}
  ModelPreferenceValues Values() const override {
    ModelPreferenceValues v;
    v.SpeedUnit = s_;
    return v;
  }

 private:
  SpeedUnitIndex s_;
};

TEST(TripLogShapeTableTest, OwnExportFieldsAreReadAndMappedOnTheirOwn) {
  QTemporaryDir dir;
  // Kph is set on purpose against the mph in the field name below, to show which of the two
  // decides the altitude's unit. The object is declared before the scope that points to it and so
  // outlives it.
  Units units(SpeedUnitIndex::kph);
  ScopedModelPreferences scoped(&units);
  const QString file = writeShapefile(dir.path(),
                                      {{"DateTimUTC", FTString},
                                       {"LoclDatTim", FTString},
                                       {"Time_sec", FTDouble},
                                       {"Speed_mph", FTDouble},
                                       {"Headng_deg", FTDouble},
                                       {"Count", FTInteger}},
                                      {{"1/31/2025 10:00:00 am", "1/31/2025 2:00:00 am", "0", "12.5", "90.25", "7"},
                                       {"1/31/2025 10:00:01 am", "1/31/2025 2:00:01 am", "1", "13", "91", "8"}},
                                      {{-122.5, 45.25, 30.5}, {-122.4999, 45.2501, 31}});
  // Without an argument the table reads for a trip log; the tests for positions pass true.
  TTripLogShapeImportTable t;
  QString error;
  ASSERT_TRUE(t.LoadFromFile(file, error)) << error.toStdString();
  EXPECT_EQ(t.FieldNames,
            (QStringList{"DateTimUTC", "LoclDatTim", "Time_sec", "Speed_mph", "Headng_deg", "Count", "x", "y", "z"}));
  ASSERT_EQ(t.DataRowCount(), 2);
  EXPECT_EQ(t.LineCount(), 2);
  EXPECT_EQ(t.DataRow(1).Label, "2");
  EXPECT_EQ(t.Cell(0, 0), "1/31/2025 10:00:00 am");
  EXPECT_EQ(t.Cell(0, 3).toDouble(), 12.5);
  EXPECT_EQ(t.Cell(1, 5), "8");
  EXPECT_EQ(t.Cell(1, 6).toDouble(), -122.4999);
  EXPECT_EQ(t.Cell(1, 7).toDouble(), 45.2501);
  EXPECT_EQ(t.Cell(1, 8).toDouble(), 31.0);
  // The speed field names mph, so the altitude is taken in feet whatever the
  // user's unit; the local time column is passed over once UTC is mapped.
  EXPECT_EQ(t.ColumnPointField, (std::vector<int>{3, 0, 0, 40, 45, 0, 10, 24, 39}));
  // Zone 0 goes with the UTC column mapped above; a local date gives zone 1 in the cases further
  // down.
  EXPECT_EQ(t.TimeZoneIndex, 0);
  // The text put in beforehand shows that GetTitle replaces it with the file's base name.
  QString title = "kept";
  t.GetTitle(title);
  EXPECT_EQ(title, "points");

  // In kph the altitude stays in metres, and the design speed that follows
  // is not taken for the point's speed.
  TTripLogShapeImportTable k;
  // No file is loaded here: names and an equally long mapping of zeros are enough for the two
  // mapping calls. Speed_kph gives 41 and z gives 38, where Speed_mph and z gave 40 and 39 in the
  // loaded table.
  k.FieldNames = {"Speed_kph", "DesgnSpeed", "%DsgnSpeed", "x", "y", "z"};
  k.ColumnPointField.assign(6, 0);
  k.ApplyOwnShapeMapping();
  k.RecognizeFieldNames(false);
  EXPECT_EQ(k.ColumnPointField, (std::vector<int>{41, 0, 0, 10, 24, 38}));
}

// Each case is checked as a whole mapping, because an earlier field can keep a later one from
// being mapped. With Longitude first, X and x both stay 0; with X first, Longitude still gets 10
// but the final x does not.
TEST(TripLogShapeTableTest, FieldNamesAreRecognisedInOrder) {
  struct Case {
    const char* name;
    // Passed to the constructor. Node IDs and names are recognised only when it is true, dates and
    // times only when it is false.
    bool positions;
    std::vector<const char*> fields;
    std::vector<int> mapping;  // the fields, then x, y, z
    int zone;
  } cases[] = {
      {"date with utc, then time_utc", false, {"date_utc", "time_utc"}, {1, 3, 10, 24, 0}, 0},
      {"local date", false, {"Date", "Time"}, {1, 2, 10, 24, 0}, 1},
      {"time only", false, {"time"}, {2, 10, 24, 0}, 0},
      {"Longitude before X", false, {"Longitude", "X"}, {10, 0, 0, 24, 0}, 0},
      {"X before Longitude", false, {"X", "Longitude"}, {10, 10, 0, 24, 0}, 0},
      // A speed named without a unit is GPX's, in m/s.
      {"elevation speed heading", false, {"Elevation", "Speed", "Heading"}, {38, 42, 45, 10, 24, 0}, 0},
      {"units the speed names give", false, {"speed_kmh"}, {41, 10, 24, 0}, 0},
      {"another speed without a unit", false, {"GPSspeed"}, {40, 10, 24, 0}, 0},
      {"elevations in metres, altitudes in feet",
       false,
       {"ele", "ELEV", "Altitude", "Height"},
       {38, 38, 39, 39, 10, 24, 0},
       0},
      {"units the names give",
       false,
       {"ele_ft", "Elev_Feet", "Altitude_m", "Height_meters"},
       {39, 39, 38, 38, 10, 24, 0},
       0},
      {"names that only hold the letters", false, {"Selected", "Telephone"}, {0, 0, 10, 24, 0}, 0},
      {"one speed", false, {"Speed", "DesgnSpeed"}, {42, 0, 10, 24, 0}, 0},
      {"node fields not offered for trips", false, {"NodeID", "Name"}, {0, 0, 10, 24, 0}, 0},
      {"id while no ID is mapped", true, {"id", "NodeID", "Name"}, {51, 51, 52, 10, 24, 0}, 0},
      {"id after NodeID", true, {"NodeID", "node_id"}, {51, 0, 10, 24, 0}, 0},
      {"times not offered for positions", true, {"time_utc", "ycoord"}, {0, 24, 10, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    TTripLogShapeImportTable t(c.positions);
    for (const char* f : c.fields) t.FieldNames << QString::fromLatin1(f);
    // The coordinate columns come last, as in a loaded table. The final z is expected to stay 0 in
    // these cases, even where no elevation field comes before it, since recognising names alone
    // does not map it.
    t.FieldNames << "x"
                 << "y"
                 << "z";
    // The 7 is a leftover that no case expects, so a column that RecognizeFieldNames(true) failed
    // to reset would show up.
    t.ColumnPointField.assign(size_t(t.FieldNames.size()), 7);
    // Starting from 0 means that the 1 expected for the local date can only come from the call.
    t.TimeZoneIndex = 0;
    t.RecognizeFieldNames(true);
    EXPECT_EQ(t.ColumnPointField, c.mapping) << c.name;
    EXPECT_EQ(t.TimeZoneIndex, c.zone) << c.name;
  }
}

// The name alone is not enough here: a field called time becomes 3 when its cell holds a date and
// a time, but 2 when it holds 12:53:58.
TEST(TripLogShapeTableTest, FieldsHoldingWholeDateTimesAreMappedAsThem) {
  struct Case {
    const char* name;
    QStringList fields;
    QStringList cells;
    std::vector<int> mapping;  // the fields, then x, y, z
    int zone;                  // starting from Local Time Zone
  } cases[] = {
      {"text date-time named time", {"time"}, {"2012/04/12 12:53:58+00"}, {3, 10, 24, 0}, 1},
      {"ISO date-time named for UTC", {"DATE_UTC"}, {"2012-04-12T12:53:58"}, {3, 10, 24, 0}, 0},
      {"a time of day stays one", {"time"}, {"12:53:58"}, {2, 10, 24, 0}, 1},
      {"date and time fields", {"Date", "Time"}, {"20120412", "12:53:58"}, {1, 2, 10, 24, 0}, 1},
  };
  for (const Case& c : cases) {
    TTripLogShapeImportTable t;
    t.FieldNames = c.fields;
    t.FieldNames << "x"
                 << "y"
                 << "z";
    // The row must be in the table before the names are recognised, since its cell texts decide
    // the mapping. Its cells follow the order of FieldNames, coordinates last.
    TImportRow row;
    row.Cells = c.cells;
    row.Cells << "-122.5"
              << "45.5"
              << "0";
    std::vector<TImportRow> rows;
    rows.push_back(row);
    t.SetDataRows(std::move(rows));
    t.ColumnPointField.assign(size_t(t.FieldNames.size()), 0);
    // Starting from 1 makes a change to UTC visible. DATE_UTC moves the zone to 0, while the text
    // ending in +00 under a field named time leaves it at 1.
    t.TimeZoneIndex = 1;
    t.RecognizeFieldNames(true);
    EXPECT_EQ(t.ColumnPointField, c.mapping) << c.name;
    EXPECT_EQ(t.TimeZoneIndex, c.zone) << c.name;
  }
}

TEST(TripLogShapeTableTest, EntitiesWithoutVerticesOrRecordsLeaveTheirCellsEmpty) {
  QTemporaryDir dir;
  // The empty coordinates make the second entity a null shape, and the final 2 stops the
  // attributes after two records, so the values for "c" are never written.
  const QString file = writeShapefile(dir.path(), {{"Name", FTString}, {"Value", FTDouble}},
                                      {{"a", "1.5"}, {"b", "2.5"}, {"c", "3.5"}}, {{1, 2, 3}, {}, {4, 5, 6}}, 2);
  TTripLogShapeImportTable t;
  QString error;
  ASSERT_TRUE(t.LoadFromFile(file, error)) << error.toStdString();
  ASSERT_EQ(t.DataRowCount(), 3);
  // A null shape still makes a row: its attributes are kept and only the three coordinate cells
  // are empty. Dropping it would shift the rows after it against their labels and records.
  EXPECT_EQ(rowCells(t, 1), (QStringList{"b", "2.5", "", "", ""}));
  // The third entity has no record in the table: coordinates only, not a
  // number read from nowhere.
  EXPECT_EQ(rowCells(t, 2), (QStringList{"", "", "4", "5", "6"}));
}

// Our coordinate shapefile holds an intersection's measurements as the
// points of one multipoint entity: for positions each point is a row with
// the entity's attributes; a trip log takes the first point of each.
TEST(TripLogShapeTableTest, MultipointEntitiesGiveARowPerPointForPositions) {
  QTemporaryDir dir;
  const QByteArray path = (dir.path() + QStringLiteral("/coords")).toUtf8();
  SHPHandle shp = SHPCreate(path.constData(), SHPT_MULTIPOINTZ);
  DBFHandle dbf = DBFCreate(path.constData());
  ASSERT_TRUE(shp && dbf);
  ASSERT_GE(DBFAddField(dbf, "NodeID", FTInteger, 11, 0), 0);
  // The outer index is the entity and the inner one the vertex, so the three arrays must agree in
  // shape: three points for the first entity and one for the second.
  const std::vector<std::vector<double>> x = {{-88.02, -88.0201, -88.0203}, {-87.99}};
  const std::vector<std::vector<double>> y = {{42.01, 42.0098, 42.0097}, {41.995}};
  const std::vector<std::vector<double>> z = {{181, 182.5, 183}, {200}};
  for (size_t i = 0; i < x.size(); ++i) {
    SHPObject* o = SHPCreateObject(SHPT_MULTIPOINTZ, -1, 0, nullptr, nullptr, int(x[i].size()), x[i].data(),
                                   y[i].data(), z[i].data(), nullptr);
    ASSERT_GE(SHPWriteObject(shp, -1, o), 0);
    SHPDestroyObject(o);
    // The entities get NodeID 101 and 102, which shows in the expected rows which entity each
    // point came from.
    DBFWriteIntegerAttribute(dbf, int(i), 0, 101 + int(i));
  }
  DBFClose(dbf);
  SHPClose(shp);
  const QString file = QString::fromUtf8(path) + QStringLiteral(".shp");
  struct Case {
    bool positions;
    std::vector<QStringList> rows;
  };
  // The same file is read both ways: 3 + 1 points give four rows for positions, and one point per
  // entity gives two rows for a trip log.
  const Case cases[] = {
      {true,
       {{"101", "-88.02", "42.01", "181"},
        {"101", "-88.0201", "42.0098", "182.5"},
        {"101", "-88.0203", "42.0097", "183"},
        {"102", "-87.99", "41.995", "200"}}},
      {false, {{"101", "-88.02", "42.01", "181"}, {"102", "-87.99", "41.995", "200"}}},
  };
  for (const Case& c : cases) {
    TTripLogShapeImportTable t(c.positions);
    QString error;
    ASSERT_TRUE(t.LoadFromFile(file, error)) << error.toStdString();
    ASSERT_EQ(t.DataRowCount(), int(c.rows.size())) << c.positions;
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(rowCells(t, int(r)), c.rows[r]) << c.positions << " " << r;
  }
}

// Heap bytes in use, as the allocator counts them.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer replaces the allocator, so the figures of the C library would not count these
  // blocks.
  return __sanitizer_get_current_allocated_bytes();
#else
  // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so both are
  // needed to see a big table.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// A multipoint of many vertices whose record has many fields: each vertex
// row shows the entity's attributes, yet they are held once, so the table
// grows with the file and not with vertices times fields.
TEST(TripLogShapeTableTest, VerticesShareTheirEntitysAttributes) {
  QTemporaryDir dir;
  const QByteArray path = (dir.path() + QStringLiteral("/wide")).toUtf8();
  SHPHandle shp = SHPCreate(path.constData(), SHPT_MULTIPOINTZ);
  DBFHandle dbf = DBFCreate(path.constData());
  ASSERT_TRUE(shp && dbf);
  constexpr int kFields = 1000, kVertices = 20000;
  for (int f = 0; f < kFields; ++f)
    ASSERT_GE(DBFAddField(dbf, QStringLiteral("F%1").arg(f).toLatin1().constData(), FTString, 1, 0), 0);
  std::vector<double> x, y, z;
  // z repeats the vertex number, so the last column of a row tells which vertex it was built from.
  for (int v = 0; v < kVertices; ++v) x.push_back(-88 + v * 1e-6), y.push_back(42), z.push_back(v);
  SHPObject* o = SHPCreateObject(SHPT_MULTIPOINTZ, -1, 0, nullptr, nullptr, kVertices, x.data(), y.data(), z.data(),
                                 nullptr);
  ASSERT_GE(SHPWriteObject(shp, -1, o), 0);
  SHPDestroyObject(o);
  // There is one record for the whole multipoint. Only field 7 differs from the others, so reading
  // Q there shows that shared attributes are still looked up by the right column.
  for (int f = 0; f < kFields; ++f) DBFWriteStringAttribute(dbf, 0, f, f == 7 ? "Q" : "a");
  DBFClose(dbf);
  SHPClose(shp);
  const QString file = QString::fromUtf8(path) + QStringLiteral(".shp");
  // At 24 bytes per vertex, x, y and z alone take 480 kB of this. Forty times the file is then on
  // the order of 1 kB per row, while even one 8-byte pointer per field would need 8 kB.
  const qint64 fileBytes = QFileInfo(file).size() + QFileInfo(QString::fromUtf8(path) + QStringLiteral(".dbf")).size();

  TTripLogShapeImportTable t(true);
  QString error;
  const size_t before = heapInUse();
  ASSERT_TRUE(t.LoadFromFile(file, error)) << error.toStdString();
  // Taken while the table is still alive, so the difference is what the load keeps, not what it
  // used for a moment and released.
  const size_t grown = heapInUse() - before;
  ASSERT_EQ(t.DataRowCount(), kVertices);
  ASSERT_EQ(t.DataColumnCount(), kFields + 3);
  // The first, middle and last rows stand for the rest.
  for (int r : {0, kVertices / 2, kVertices - 1}) {
    EXPECT_EQ(t.Cell(r, 7), QStringLiteral("Q")) << r;
    EXPECT_EQ(t.Cell(r, kFields + 2), QString::number(r)) << r;
  }
  // Copied per vertex the attributes alone would take 20000 x 1000 cells.
  EXPECT_LT(grown, size_t(40 * fileBytes)) << grown << " bytes from a file of " << fileBytes;
  RecordProperty("HeapBytes", std::to_string(grown));
}

TEST(TripLogShapeTableTest, UnreadableAndEmptyFilesAreRefusedWithTheirMessage) {
  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.shp");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The text is shorter than the 100-byte header that a shapefile starts with.
  f.write("this is not a shapefile");
  f.close();
  // This set and the one without a table further down share the base name points, so the loop has
  // to be done with the empty file before the later call overwrites it.
  const QString empty = writeShapefile(dir.path(), {{"Name", FTString}}, {}, {});
  struct Case {
    QString file;
    QString message;
  } cases[] = {
      {bad, "Invalid shapefile.\nCannot read the file\n\t" + bad},
      {dir.filePath("missing.shp"), "Invalid shapefile.\nCannot read the file\n\t" + dir.filePath("missing.shp")},
      {empty, "Empty shapefile.\nThis file has no entities (with geographic coordinates) in it:\n\t" + empty},
  };
  for (const Case& c : cases) {
    TTripLogShapeImportTable t;
    QString error;
    EXPECT_FALSE(t.LoadFromFile(c.file, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(t.DataRowCount(), 0);
  }
  // A shapefile whose table is missing.
  const QString noTable = writeShapefile(dir.path(), {{"Name", FTString}}, {{"a"}}, {{1, 2, 3}});
  // Only the .dbf goes; the shapes and their index stay readable, so the refusal is due to the
  // missing table alone.
  QFile::remove(dir.filePath("points.dbf"));
  TTripLogShapeImportTable t;
  QString error;
  EXPECT_FALSE(t.LoadFromFile(noTable, error));
  EXPECT_TRUE(error.startsWith("Invalid shapefile.")) << error.toStdString();
}

// Sets whose headers disagree with their files, each as a tool or a cut
// download leaves it: Shapelib would size its index from the header (a few
// hundred bytes claiming hundreds of megabytes) or drop records without a
// word. Each is refused, naming the file at fault, before Shapelib sees it.
TEST(TripLogShapeTableTest, SetsWhoseHeadersDisagreeWithTheirFilesAreRefused) {
  // Overwrites bytes in place: ReadWrite keeps the existing content, where WriteOnly would empty
  // the file. A failed ASSERT leaves only this lambda, which is why the caller wraps the damage in
  // ASSERT_NO_FATAL_FAILURE.
  auto patch = [](const QString& file, qint64 at, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(bytes), bytes.size());
  };
  // The .shp and .shx headers and the index records hold these numbers with the high byte first.
  // The length is passed to QByteArray because the bytes may include zeros.
  auto bigEndian = [](quint32 v) {
    const char b[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
  };
  // The .dbf header is the other way round, low byte first; its record count stands at byte 4.
  auto littleEndian = [](quint32 v) {
    const char b[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
  };
  struct Case {
    const char* what;
    const char* faulty;  // extension of the file the message names
    std::function<void(const QString& base)> damage;
  };
  // Byte 24 of .shp and .shx holds the file length in 16-bit words. The header is 50 words and an
  // index record 4, so 50 million records make 50 + 4 x 50000000 = 200000050 words, about 400 MB.
  // Byte 100 + 8 is the offset in the second index record, after the header and the first 8-byte
  // record.
  const std::vector<Case> cases = {
      {"index header claiming 50 million records", ".shx",
       [&](const QString& b) { patch(b + ".shx", 24, bigEndian(50 + 4 * 50000000u)); }},
      {"shapes header longer than the file", ".shp",
       [&](const QString& b) { patch(b + ".shp", 24, bigEndian(quint32(QFileInfo(b + ".shp").size() / 2 + 600))); }},
      {"shapes header shorter than the file", ".shp",
       [&](const QString& b) { patch(b + ".shp", 24, bigEndian(quint32(QFileInfo(b + ".shp").size() / 2 - 18))); }},
      {"index cut inside a record", ".shx",
       [&](const QString& b) {
         // Two records make an index of 100 + 2 x 8 = 116 bytes; cutting 4 leaves 112. The header
         // is then set to 112 / 2 = 56 words, so length and file agree and only the half record is
         // at fault.
         const qint64 cut = QFileInfo(b + ".shx").size() - 4;
         ASSERT_TRUE(QFile::resize(b + ".shx", cut));
         patch(b + ".shx", 24, bigEndian(quint32(cut / 2)));
       }},
      {"index record beyond the shapes", ".shx",
       [&](const QString& b) { patch(b + ".shx", 100 + 8, bigEndian(0x7FFFFF00u)); }},
      {"index of another file code, claiming millions of records", ".shx",
       [&](const QString& b) {
         patch(b + ".shx", 0, bigEndian(0x0040270a));
         patch(b + ".shx", 24, bigEndian(0x31313131));
       }},
      {"table claiming a million records", ".dbf",
       [&](const QString& b) { patch(b + ".dbf", 4, littleEndian(1000000)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps one case's damage out of the next.
    QTemporaryDir dir;
    const QString file = writeShapefile(dir.path(), {{"Name", FTString}}, {{"a"}, {"b"}}, {{1, 2, 3}, {4, 5, 6}});
    const QString base = dir.filePath(QStringLiteral("points"));
    {
      // The set must load while it is whole, otherwise the refusals below could have another cause
      // than the damage.
      TTripLogShapeImportTable whole;
      QString error;
      ASSERT_TRUE(whole.LoadFromFile(file, error)) << error.toStdString();
      ASSERT_EQ(whole.DataRowCount(), 2);
    }
    ASSERT_NO_FATAL_FAILURE(c.damage(base));
    for (bool positions : {false, true}) {
      TTripLogShapeImportTable t(positions);
      QString error;
      EXPECT_FALSE(t.LoadFromFile(file, error));
      EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid shapefile.\n"))) << error.toStdString();
      // The tab and full path pin the message to the faulty file; the common base name alone would
      // fit any file of the set.
      EXPECT_TRUE(error.contains(QStringLiteral("\t") + base + QLatin1String(c.faulty))) << error.toStdString();
      EXPECT_EQ(t.DataRowCount(), 0);
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// The claim of 50 million records is refused within a small address space:
// nothing is allocated from it.
TEST(TripLogShapeTableTest, AnIndexHeaderClaimingMillionsOfRecordsTakesNoMemory) {
  // Left out under AddressSanitizer, which reserves far more address space than the limit set
  // below would allow.
  QTemporaryDir dir;
  const QString file = writeShapefile(dir.path(), {{"Name", FTString}}, {{"a"}}, {{1, 2, 3}});
  {
    // The block closes the file, so the changed header is on disk before the child reads it.
    QFile shx(dir.filePath(QStringLiteral("points.shx")));
    ASSERT_TRUE(shx.open(QIODevice::ReadWrite));
    ASSERT_TRUE(shx.seek(24));
    // The index claimed is about 400 MB, well over the 128 MB of room given below, so an
    // allocation sized from it would fail.
    const quint32 words = 50 + 4 * 50000000u;
    const char b[] = {char(words >> 24), char(words >> 16), char(words >> 8), char(words)};
    shx.write(b, 4);
  }
  // The limit holds for a whole process and a lowered hard limit cannot normally be raised again,
  // so it is set in a child and the test process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for what the process maps now and 128 MB more.
    QFile status(QStringLiteral("/proc/self/statm"));
    // The first number in statm is the mapped size in pages. The limit counts address space, not
    // memory in use, so what is already mapped has to be included.
    rlim_t pages = 0;
    if (status.open(QIODevice::ReadOnly)) pages = status.readAll().split(' ').value(0).toULongLong();
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(128) << 20);
    rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    TTripLogShapeImportTable t;
    QString error;
    // A failure for another reason does not count: the message must name the index file.
    const bool refused = !t.LoadFromFile(file, error) && error.contains(QStringLiteral("points.shx"));
    // _exit ends the child without running destructors or exit handlers, so it neither removes the
    // parent's temporary directory nor goes on with the remaining tests.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal, as after an uncaught failed allocation, has no exit status and
  // fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

}  // namespace
