/*
 * Checks both directions of coordinate exchange: intersection positions of a document written as a
 * text table, KML, GPX and shapefile, and such files or tables turned into waypoints. The fixture
 * builds a small linked document, and the export tests compare its output with literal text or
 * read it back through the importer or Shapelib. Document, waypoint array and message sink are
 * global, so the fixture resets them before and after each of its tests; a test without the
 * fixture cleans up what it fills. Positions are radians inside the program and degrees in the
 * files.
 */
#include <gtest/gtest.h>
#include <shapefil.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/TripLogImportTable.h"
#include "triplog/TripLogXmlImport.h"

namespace {

// Degrees times kRad give radians, and radians divided by it give degrees: 3.5 / kRad is about
// 200.5352 degrees.
constexpr double kRad = M_PI / 180.0;

// Latitude and longitude are in radians. The empty braces zero whatever is not set here, so a
// measurement carries nothing beyond these four values.
TGPSPositionMeasurement measurement(const char* name, double latitude, double longitude, double altitude) {
  TGPSPositionMeasurement m{};
  m.Name.set(QString::fromUtf8(name));
  m.Latitude = latitude;
  m.Longitude = longitude;
  m.Altitude = altitude;
  return m;
}

// Keeps the text of each message, so a test can require silence or exactly one message.
class RecordingSink : public MessageSink {
 public:
  // Answering OK at once lets the code under test go on without a user.
  int ask(const MessageRequest& r) override {
    texts << r.text;
    return mrOk;
  }
  void notify(const MessageRequest& r) override { texts << r.text; }
  QStringList texts;
};

// Two arteries: "East & West" with Elm Street (no ID, two measurements, one
// taken as "(no label)" at longitude 3.5 rad) and Oak Street (#12); "North,
// South" with its own instance of Oak Street (tightly linked, one more
// measurement that must not be written again) and Pine Road (none).
class CoordinateFiles : public ::testing::Test {
 protected:
  // The sink goes in first, so messages raised while the document is built are recorded too.
  // Measurements and links are set directly on the records, and MakeIntersectionLinks comes after
  // both link records exist.
  void SetUp() override {
    setMessageSink(&sink);
    samplenet::ClearDocument();
    TDiagramRoute* ew = samplenet::AddDiagram(QStringLiteral("East & West"), East);
    TIntersectionParameters& elm = samplenet::AddIntersection(ew, QStringLiteral("Elm Street"), 0, 0, 30, 30);
    TIntersectionParameters& oak = samplenet::AddIntersection(ew, QStringLiteral("Oak Street"), 12, 900, 30, 30);
    TDiagramRoute* ns = samplenet::AddDiagram(QStringLiteral("North, South"), North);
    TIntersectionParameters& oak2 = samplenet::AddIntersection(ns, QStringLiteral("Oak Street NS"), 12, 0, 30, 30);
    samplenet::AddIntersection(ns, QStringLiteral("Pine Road"), 0, 700, 30, 30);
    elm.GPSPosition = {measurement("(no label)", 0.5, 3.5, 10), measurement("Survey", 0.6, -1.5, 20)};
    oak.GPSPosition = {measurement("x", 0.7, -1.4, 30)};
    oak2.GPSPosition = {measurement("y", 0.7, -1.4 + 1e-9, 30)};
    // Each Oak instance names the other as its partner. IntersectPointer counts diagrams from 0
    // and intersections from 1, while the link record counts both from 1: the record (2, 1) at
    // diagram 0 means the first intersection of "North, South", which is IntersectPointer(1, 1).
    IntersectPointer(0, 2)->Link(LTEverything) = MakeLinkRecord(2, 1);
    IntersectPointer(1, 1)->Link(LTEverything) = MakeLinkRecord(1, 2);
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    // Just the last part, net.dgm, shows up in the output, as the KML folder name.
    Doc().DocumentFileName = QStringLiteral("/work/plans/net.dgm");
    ClearWaypointArray();
  }
  // The sink is a member of the fixture and dies with it, so the global pointer is taken back
  // last, after the clearing calls that might still report something.
  void TearDown() override {
    samplenet::ClearDocument();
    ClearWaypointArray();
    setMessageSink(nullptr);
  }
  RecordingSink sink;
  // The directory and the files saved in it are removed with the fixture object, so each test
  // starts with an empty one.
  QTemporaryDir dir;
};

// The first longitude is 3.5 rad, or 200.5352283 degrees, written as 200.5352283 - 360 =
// -159.4647717. Elm gives one row per measurement, both under the intersection's caption and not
// the measurement's name. The second Oak instance lies only 1e-9 rad away, so a fourth, nearly
// equal row would mean the link was ignored.
TEST_F(CoordinateFiles, TextTableWritesEachPhysicalIntersectionOnceWithWrappedLongitudes) {
  const QStringList expected = {
      "28.6478898,-159.4647717,ID:0,Elm Street",
      "34.3774677,-85.9436693,ID:0,Elm Street",
      // A description with a comma is quoted, so the caption comes back whole.
      "40.1070457,-80.2140913,ID:12,\"North, South | East & West\"",
  };
  EXPECT_EQ(SaveCoordinatesInStringList(CoordFile, QString()), expected);
  // Any kind other than KML and GPX gives the text table.
  EXPECT_EQ(SaveCoordinatesInStringList(CsvFile, QString()), expected);
}

// KML puts longitude before latitude. The altitude is written as 0 although the measurements hold
// 10, 20 and 30. The name depends on the case: an intersection with an ID gives "#12" instead of
// the measurement's "x", "(no label)" gives way to the intersection name, and "Survey" stays.
TEST_F(CoordinateFiles, KmlDocumentGolden) {
  const QString expected = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://earth.google.com/kml/2.2\">\n"
      "<Document> <name>coords.kml</name>\n"
      "  <Folder> <name>net.dgm</name>\n"
      "<Placemark>\n  <name>Elm Street</name>\n  <description>Elm Street</description>\n  <Point>\n"
      "    <coordinates>-159.46477170,28.64788976,0 </coordinates>\n  </Point>\n</Placemark>\n"
      "<Placemark>\n  <name>Survey</name>\n  <description>Elm Street</description>\n  <Point>\n"
      "    <coordinates>-85.94366927,34.37746771,0 </coordinates>\n  </Point>\n</Placemark>\n"
      "<Placemark>\n  <name>#12</name>\n  <description>North, South | East &amp; West</description>\n  <Point>\n"
      "    <coordinates>-80.21409132,40.10704566,0 </coordinates>\n  </Point>\n</Placemark>\n"
      "  </Folder>\n"
      "</Document>\n"
      "</kml>");
  // Some entries may hold line breaks of their own, so joining compares the whole text however it
  // is divided into list entries.
  EXPECT_EQ(SaveCoordinatesInStringList(KmlFile, QStringLiteral("coords.kml")).join(QLatin1Char('\n')), expected);
}

// Same three points and naming as in KML, but latitude and longitude are named attributes and
// there is no altitude element.
TEST_F(CoordinateFiles, GpxDocumentGolden) {
  const QString expected = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.0\" creator=\"Corvanta - https://corvanta.example.org\"\n"
      "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "     xmlns=\"http://www.topografix.com/GPX/1/0\"\n"
      "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0\n"
      "     http://www.topografix.com/GPX/1/0/gpx.xsd\">\n"
      "  <wpt lat=\"28.64788976\" lon=\"-159.46477170\">\n   <name>Elm Street</name>\n"
      "   <desc>Elm Street</desc>\n   <sym>Dot</sym>\n  </wpt>\n"
      "  <wpt lat=\"34.37746771\" lon=\"-85.94366927\">\n   <name>Survey</name>\n"
      "   <desc>Elm Street</desc>\n   <sym>Dot</sym>\n  </wpt>\n"
      "  <wpt lat=\"40.10704566\" lon=\"-80.21409132\">\n   <name>#12</name>\n"
      "   <desc>North, South | East &amp; West</desc>\n   <sym>Dot</sym>\n  </wpt>\n"
      "</gpx>");
  EXPECT_EQ(SaveCoordinatesInStringList(GpxFile, QString()).join(QLatin1Char('\n')), expected);
}

TEST_F(CoordinateFiles, NamesAreEscapedAndControlCharactersDropped) {
  // The escaped quote after \x01 also ends the hex escape; a letter c directly behind it would be
  // read as a further hex digit. U+0001 is not allowed in XML 1.0 even when escaped, which is why
  // it has to be dropped.
  IntersectPointer(0, 1)->IntersectionParameters->GPSPosition[1].Name.set(QStringLiteral("a<b>\x01\"c\" 'd' é"));
  const QString kml = SaveCoordinatesInStringList(KmlFile, QStringLiteral("c.kml")).join(QLatin1Char('\n'));
  EXPECT_TRUE(kml.contains(QStringLiteral("<name>a&lt;b&gt;&quot;c&quot; &#39;d&#39; é</name>"))) << kml.toStdString();
}

// Saved files come back as XML, one waypoint per written measurement, at the
// positions written (8 decimals of a degree).
TEST_F(CoordinateFiles, SavedKmlAndGpxReadBackAsWaypoints) {
  // Both formats must give the same waypoints. The second pass also shows that reading replaces
  // the array: appending would leave six waypoints instead of three.
  for (FileTypeIndex kind : {KmlFile, GpxFile}) {
    const QString file = dir.filePath(kind == KmlFile ? QStringLiteral("c.kml") : QStringLiteral("c.gpx"));
    ASSERT_TRUE(SaveCoordinatesInTextFile(file, kind));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_TRUE(IsCoordinateXmlText(lines)) << kind;
    ASSERT_TRUE(ReadCoordinatesStringList(lines, file)) << kind;
    const TGPSWaypointArray& w = WaypointArray();
    ASSERT_EQ(w.size(), 3u) << kind;
    // The first longitude comes back in its wrapped form, 3.5 - 2 pi, about -2.783 rad. Eight
    // decimals of a degree round by at most 5e-9 degrees, about 9e-11 rad, well inside the
    // tolerance of 1e-9.
    const double expected[3][2] = {{0.5, 3.5 - 2 * M_PI}, {0.6, -1.5}, {0.7, -1.4}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(w[i].Latitude, expected[i][0], 1e-9) << kind << " " << i;
      EXPECT_NEAR(w[i].Longitude, expected[i][1], 1e-9) << kind << " " << i;
    }
    EXPECT_EQ(w[0].Identification, QStringLiteral("Elm Street"));
    EXPECT_EQ(w[1].Identification, QStringLiteral("Survey"));
    EXPECT_EQ(w[1].Comment, QStringLiteral("Elm Street"));
    // "#12" names intersection 12 of the document: the number is taken and
    // the name left empty takes the generic identification.
    EXPECT_EQ(w[2].IDNumber, 12) << kind;
    EXPECT_EQ(w[2].Identification, QLatin1String(kImportedFromCoordinateFile));
    EXPECT_EQ(w[2].Comment, QStringLiteral("North, South | East & West"));
    EXPECT_EQ(w[0].IDNumber, 0);
  }
  // Neither saving nor reading may raise a message when it succeeds.
  EXPECT_TRUE(sink.texts.isEmpty()) << sink.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CoordinateFiles, ShapefileHoldsOneMultiPointZPerPhysicalIntersection) {
  const QString file = dir.filePath(QStringLiteral("c.shp"));
  ASSERT_TRUE(SaveCoordinatesInShapeFile(file));
  // Shapelib takes a plain char path, so the name is encoded as the file system expects. The named
  // array keeps the bytes alive for both open calls below.
  const QByteArray path = QFile::encodeName(file);
  SHPHandle shp = SHPOpen(path.constData(), "rb");
  ASSERT_TRUE(shp);
  int entities = 0, type = 0;
  SHPGetInfo(shp, &entities, &type, nullptr, nullptr);
  EXPECT_EQ(type, SHPT_MULTIPOINTZ);
  ASSERT_EQ(entities, 2);  // Elm and Oak; Oak's second instance and Pine Road not
  SHPObject* elm = SHPReadObject(shp, 0);
  ASSERT_TRUE(elm);
  ASSERT_EQ(elm->nVertices, 2);
  EXPECT_NEAR(elm->padfX[0], 3.5 / kRad, 1e-9);  // not wrapped
  EXPECT_NEAR(elm->padfY[0], 0.5 / kRad, 1e-9);
  // Unlike KML and GPX, the shapefile keeps the measured altitude.
  EXPECT_DOUBLE_EQ(elm->padfZ[0], 10);
  EXPECT_NEAR(elm->padfX[1], -1.5 / kRad, 1e-9);
  EXPECT_DOUBLE_EQ(elm->padfZ[1], 20);
  // Objects from SHPReadObject belong to the caller and are freed one by one; closing the file
  // does not do it.
  SHPDestroyObject(elm);
  SHPObject* oak = SHPReadObject(shp, 1);
  ASSERT_TRUE(oak);
  EXPECT_EQ(oak->nVertices, 1);
  EXPECT_DOUBLE_EQ(oak->padfZ[0], 30);
  SHPDestroyObject(oak);
  SHPClose(shp);

  // Shapelib replaces the extension itself, so the .shp path opens the .dbf table beside it.
  DBFHandle dbf = DBFOpen(path.constData(), "rb");
  ASSERT_TRUE(dbf);
  ASSERT_EQ(DBFGetFieldCount(dbf), 2);
  char name[12] = {};
  int width = 0, decimals = 0;
  DBFGetFieldInfo(dbf, 0, name, &width, &decimals);
  EXPECT_EQ(DBFGetNativeFieldType(dbf, 0), 'N');  // Shapelib reports an 11-digit number as a double
  EXPECT_STREQ(name, "NodeID");
  EXPECT_EQ(width, 11);
  EXPECT_EQ(decimals, 0);
  EXPECT_EQ(DBFGetFieldInfo(dbf, 1, name, &width, &decimals), FTString);
  EXPECT_EQ(DBFGetNativeFieldType(dbf, 1), 'C');
  EXPECT_STREQ(name, "NAME");
  EXPECT_EQ(width, 22);
  // Attribute row n describes shape n, so row 0 is Elm and row 1 is Oak. An intersection without
  // an ID is still written, as number 0.
  EXPECT_EQ(DBFReadIntegerAttribute(dbf, 0, 0), 0);
  EXPECT_STREQ(DBFReadStringAttribute(dbf, 0, 1), "Intersection#0");
  EXPECT_EQ(DBFReadIntegerAttribute(dbf, 1, 0), 12);
  EXPECT_STREQ(DBFReadStringAttribute(dbf, 1, 1), "Intersection#12");
  DBFClose(dbf);
}

TEST_F(CoordinateFiles, WithoutDiagramNothingIsWritten) {
  // Empties the document that SetUp built. The shapefile call must fail before creating anything,
  // so that no empty file stays behind.
  samplenet::ClearDocument();
  EXPECT_TRUE(SaveCoordinatesInStringList(KmlFile, QStringLiteral("c.kml")).isEmpty());
  EXPECT_FALSE(SaveCoordinatesInShapeFile(dir.filePath(QStringLiteral("none.shp"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.shp"))));
}

TEST(CoordinateText, XmlIsRecognisedByItsHead) {
  struct Case {
    const char* text;
    bool xml;
  };
  // The accepted heads cover both KML namespaces, a document on a single line, and a root element
  // spread over several lines. The refused ones differ in one point each: single quotes in the
  // declaration, an unknown namespace host, or a table row that merely mentions a namespace.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">", true},
      {"<?xml version=\"1.0\"?><kml xmlns=\"http://earth.google.com/kml/2.1\"></kml>", true},
      {"<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"\n creator=\"x\"\n xmlns=\"http://www.topografix.com/GPX/1/1\">",
       true},
      // The namespace only after the first '>' of the second line on.
      {"<?xml version=\"1.0\"?>\n<gpx>\n<x xmlns=\"http://www.topografix.com/GPX/1/0\"/>", false},
      {"<?xml version='1.0'?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">", false},
      {"<?xml version=\"1.0\"?>\n<kml xmlns=\"http://example.com/kml/2.2\">", false},
      {"42.1,-88.2,ID:3,http://www.opengis.net/kml/2.2", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsCoordinateXmlText(QString::fromUtf8(c.text).split(QLatin1Char('\n'))), c.xml) << c.text;
}

// Placemarks of any geometry and GPX waypoints; the IDs taken only where the
// document has them.
TEST_F(CoordinateFiles, PlacemarkVerticesAndWaypointsBecomeWaypoints) {
  // In the first placemark the name follows the point, so a waypoint can be completed only once
  // its placemark has been read. The second spreads one name and description over three vertices,
  // and the third has an empty name.
  const QByteArray kml =
      "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
      "<Placemark><Point><coordinates>-88,42,190</coordinates></Point><name>Oak Street (ID:12)</name></Placemark>"
      "<Placemark><name>Route #77</name><description>along &amp; over</description>"
      "<LineString><coordinates>-88.1,42.1 -88.2,42.2\n -88.3,42.3</coordinates></LineString></Placemark>"
      "<Placemark><name></name><Point><coordinates>1,2</coordinates></Point></Placemark>"
      "</Document></kml>";
  QBuffer buffer;
  buffer.setData(kml);
  buffer.open(QIODevice::ReadOnly);
  // Stands for the document's answer to whether an ID exists: 12 does, everything else does not.
  auto accept = [](int& id) { return id == 12; };
  const TXmlWaypointImport read = ReadWaypointsFromXml(buffer, accept);
  EXPECT_TRUE(read.Recognised);
  // One point, three line vertices and one more point: 1 + 3 + 1.
  ASSERT_EQ(read.Waypoints.size(), 5u);
  // The accepted "(ID:12)" is cut from the name, whereas the refused "#77" below stays part of it.
  EXPECT_EQ(read.Waypoints[0].Identification, QStringLiteral("Oak Street"));
  EXPECT_EQ(read.Waypoints[0].IDNumber, 12);
  EXPECT_NEAR(read.Waypoints[0].Latitude, 42 * kRad, 1e-12);
  EXPECT_NEAR(read.Waypoints[0].Longitude, -88 * kRad, 1e-12);
  EXPECT_EQ(read.Waypoints[0].Altitude, 0);  // placemark altitudes are not taken
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(read.Waypoints[size_t(i)].Identification, QStringLiteral("Route #77")) << i;  // 77 is no intersection
    EXPECT_EQ(read.Waypoints[size_t(i)].Comment, QStringLiteral("along & over")) << i;
    EXPECT_EQ(read.Waypoints[size_t(i)].IDNumber, 0) << i;
    EXPECT_NEAR(read.Waypoints[size_t(i)].Latitude, (42 + 0.1 * i) * kRad, 1e-12) << i;
  }
  EXPECT_EQ(read.Waypoints[4].Identification, QLatin1String(kImportedFromCoordinateFile));

  const QByteArray gpx =
      "<?xml version=\"1.0\"?><gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\">"
      "<wpt lat=\"40.5\" lon=\"-75.25\"><name>#12</name><desc>Main | Lake</desc></wpt>"
      "<wpt lon=\"1\"><name>no latitude</name></wpt>"
      "<wpt lat=\"-33.5\" lon=\"151.25\"><name>Harbour</name></wpt>"
      "</gpx>";
  // QBuffer ignores setData while it is open, so without this close the KML would be read again.
  // Reopening also puts the position back to the start.
  buffer.close();
  buffer.setData(gpx);
  buffer.open(QIODevice::ReadOnly);
  const TXmlWaypointImport fromGpx = ReadWaypointsFromXml(buffer, accept);
  // Of three wpt elements the one without a latitude is left out, and reading goes on with the
  // next.
  ASSERT_EQ(fromGpx.Waypoints.size(), 2u);
  EXPECT_EQ(fromGpx.Waypoints[0].IDNumber, 12);
  EXPECT_EQ(fromGpx.Waypoints[0].Comment, QStringLiteral("Main | Lake"));
  EXPECT_EQ(fromGpx.Waypoints[1].Identification, QStringLiteral("Harbour"));
  EXPECT_NEAR(fromGpx.Waypoints[1].Latitude, -33.5 * kRad, 1e-12);
  EXPECT_NEAR(fromGpx.Waypoints[1].Longitude, 151.25 * kRad, 1e-12);
}

// A coordinate list far longer than the text kept of other elements is
// read to its last tuple, with every digit; a single tuple that long is
// refused rather than cut.
TEST_F(CoordinateFiles, LongCoordinateListsAreReadToTheLastDigit) {
  QByteArray tuples;
  // Each tuple takes 24 characters, such as "-73.50000,40.64321,12.5 ", so 5000 of them make
  // 120,000, above the 102,400 required next.
  for (int i = 0; i < 5000; ++i) tuples += QByteArray::number(-73.5 - i * 1e-5, 'f', 5) + ",40.64321,12.5 ";
  ASSERT_GT(tuples.size(), 100 * 1024);
  const QByteArray kml = "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                         "<Placemark><LineString><coordinates>\n" +
                         tuples + "</coordinates></LineString><name>Long road</name></Placemark></Document></kml>";
  auto accept = [](int&) { return false; };
  QBuffer buffer;
  buffer.setData(kml);
  buffer.open(QIODevice::ReadOnly);
  const TXmlWaypointImport read = ReadWaypointsFromXml(buffer, accept);
  ASSERT_EQ(read.Waypoints.size(), 5000u);
  // Besides both ends, two neighbours from the middle are checked. Tuple 3276 starts 3276 * 24 =
  // 78,624 characters into the list, already past the 64 KiB allowed for a single tuple.
  for (size_t i : {size_t(0), size_t(3276), size_t(3277), size_t(4999)}) {
    EXPECT_NEAR(read.Waypoints[i].Latitude, 40.64321 * kRad, 1e-12) << i;
    EXPECT_NEAR(read.Waypoints[i].Longitude, (-73.5 - double(i) * 1e-5) * kRad, 1e-12) << i;
    EXPECT_EQ(read.Waypoints[i].Identification, QStringLiteral("Long road")) << i;
  }

  QByteArray one = kml;
  // Only the first tuple follows a line break, so just that one changes. The added zeros leave its
  // value at -73.5, so length alone is the reason to refuse it: 70 KiB against a limit of 64 KiB.
  one.replace("\n-73.50000,", "\n-73.5" + QByteArray(70 * 1024, '0') + ",");
  buffer.close();
  buffer.setData(one);
  buffer.open(QIODevice::ReadOnly);
  // Caught by hand because the message matters as well as the type; the failure line is reached
  // only if nothing was thrown.
  try {
    ReadWaypointsFromXml(buffer, accept);
    ADD_FAILURE() << "the overlong tuple was read";
  } catch (const EXmlImportError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("a coordinate tuple is longer than 64 KiB")))
        << e.what();
  }
}

TEST_F(CoordinateFiles, DamagedXmlIsReportedAndLeavesNoWaypoints) {
  // Puts a waypoint in first, so the empty array afterwards proves that a failed read clears old
  // content too.
  AppendWaypoint(TGPSWaypoint{});
  const QStringList lines = {QStringLiteral("<?xml version=\"1.0\"?>"),
                             QStringLiteral("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark>"),
                             QStringLiteral("<Point><coordinates>-88,north</coordinates></Point></Placemark></kml>")};
  EXPECT_FALSE(ReadCoordinatesStringList(lines, QStringLiteral("bad.kml")));
  EXPECT_TRUE(WaypointArray().empty());
  ASSERT_EQ(sink.texts.size(), 1);
  // The bad latitude "north" stands in the third list entry, so the reported line number counts
  // the lines as they were passed in.
  EXPECT_TRUE(sink.texts[0].startsWith(QStringLiteral("\"bad.kml\" cannot be imported: line 3")))
      << sink.texts[0].toStdString();
}

// A confirmed coordinate table: rows without a position are skipped (the
// first good row becomes the reference), a name under 3 characters gives
// way to the identification, IDs, street names and altitudes are taken.
TEST(CoordinateText, TableRowsBecomeWaypoints) {
  class Table : public TTripLogImportTable {
   public:
    // Coordinate rows have no time column, so a table that insisted on one could not be used here.
    bool IsTimeRequired() const override { return false; }
  } table;
  std::vector<TImportRow> rows;
  // Labels each row with its number counted from 1, taken from the size before the row is added.
  auto row = [&](QStringList cells) { rows.push_back({QString::number(rows.size() + 1), cells}); };
  row({"heading", "", "", "", "", "", ""});
  row({"Main & 1st", "42.5", "-88.25", "12", "Main", "1st", "181"});
  row({"AB", "42.501", "-88.2505", "0", "", "", "182.5"});
  row({"no position", "", "-88.3", "5", "", "", "190"});
  row({"Elm & 2nd", "-33.5", "151.25", "7", "Elm", "2nd", "200"});
  table.SetDataRows(std::move(rows));
  // One field per cell, in the order of the cells above: the second column is latitude and the
  // third longitude, both in degrees.
  table.ColumnPointField = {ImportField::NodeName, ImportField::LatitudeDeg, ImportField::LongitudeDeg,
                            ImportField::NodeID,   ImportField::StreetAName, ImportField::StreetBName,
                            ImportField::AltitudeM};
  AppendWaypoint(TGPSWaypoint{});  // cleared first
  ReadCoordinatesTable(table, QLatin1String(kImportedFromCoordinateFile));
  const TGPSWaypointArray& w = WaypointArray();
  // Five rows go in; the heading and "no position" lack a latitude or longitude and drop out.
  ASSERT_EQ(w.size(), 3u);
  const struct {
    const char* name;
    double lat, lon;
    int id;
    const char* a;
    const char* b;
    double altitude;  // metres; the first row's as well as the others'
  } expected[] = {{"Main & 1st", 42.5, -88.25, 12, "Main", "1st", 181},
                  {kImportedFromCoordinateFile, 42.501, -88.2505, 0, "", "", 182.5},
                  {"Elm & 2nd", -33.5, 151.25, 7, "Elm", "2nd", 200}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w[i].Identification, QString::fromUtf8(expected[i].name)) << i;
    // Rows are read relative to the first one in single precision: far
    // from it, a few metres are lost.
    const double tolerance = i < 2 ? 1e-9 : 1e-6;
    // The third row's longitude is 239.5 degrees from the first, about 4.18 rad, where
    // neighbouring floats are about 4.8e-7 apart. The looser 1e-6 rad is some 6 m on the ground.
    EXPECT_NEAR(w[i].Latitude, expected[i].lat * kRad, tolerance) << i;
    EXPECT_NEAR(w[i].Longitude, expected[i].lon * kRad, tolerance) << i;
    // IDs 12 and 7 are kept as they stand in the table, although this test builds no document that
    // has them.
    EXPECT_EQ(w[i].IDNumber, expected[i].id) << i;
    EXPECT_EQ(w[i].StreetA, QString::fromUtf8(expected[i].a)) << i;
    EXPECT_EQ(w[i].StreetB, QString::fromUtf8(expected[i].b)) << i;
    EXPECT_NEAR(w[i].Altitude, expected[i].altitude, 1e-3) << i;
  }
  // No fixture clears the global array here, so later tests would otherwise find these three
  // waypoints.
  ClearWaypointArray();
}

// Directory and last extension go, and .kml is added. '#' and ':' are dropped rather than
// replaced, and earlier dots stay: "c:x.v1.gpx" loses ".gpx" and the colon and becomes
// "cx.v1.kml".
TEST(CoordinateText, KmlDocumentNameFromTheFileName) {
  EXPECT_EQ(KmlDocumentName(QStringLiteral("/a/b/My #1 plan.txt")), QStringLiteral("My 1 plan.kml"));
  EXPECT_EQ(KmlDocumentName(QStringLiteral("net")), QStringLiteral("net.kml"));
  EXPECT_EQ(KmlDocumentName(QStringLiteral("c:x.v1.gpx")), QStringLiteral("cx.v1.kml"));
}

}  // namespace
