/*
 * Drives the trip-log exporters over small hand-made logs and compares what they write with known
 * text, values and read-back data. The in-memory path goes from a log through WriteTripLogs to a
 * string, which is then split into lines or parsed as XML; shapefiles and tables saved by name go
 * through a temporary folder and are opened again with shapelib or QFile. Units, time zone and
 * export options are process-wide, so the fixture sets them before a test and scoped objects put
 * units and zone in place for a limited time. Where gpsbabel or ogrinfo is installed, those
 * programs read the files too; otherwise these tests are skipped. The last tests hold the point
 * texts and times to the bytes that plainer code gives.
 */
#include <gtest/gtest.h>
#include <shapefil.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <iomanip>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "tests/model/LocalTimeZones.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogSignature.h"
#include "triplog/TripLogXmlImport.h"

namespace {

// Radians in one degree. The logs hold angles in radians while the exports write degrees, so test
// data is multiplied by this and results are divided by it.
constexpr double kDeg = M_PI / 180.0;

// Model preferences with a chosen distance and speed unit. The other preferences keep the defaults
// of ModelPreferenceValues, so a test depends on nothing but the two units it names.
class ExportUnits : public IModelPreferences {
 public:
  ExportUnits(DistUnitIndex d, SpeedUnitIndex s) : d_(d), s_(s) {}
  ModelPreferenceValues Values() const override {
    ModelPreferenceValues v;
    v.DistanceUnit = d_;
    v.SpeedUnit = s_;
    return v;
  }

 private:
  DistUnitIndex d_;
  SpeedUnitIndex s_;
};

// Three enabled points and one disabled: standing (heading 4.0 rad), then
// 30 mph, then 20 m/s; 30.48 m above the reference's 0.
std::unique_ptr<TTripLog> exportLog(const char* name = "Run a.b.c") {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QString::fromUtf8(name));
  // Points hold their time as a fraction of a day after this moment, which is UTC. The point at
  // 3.0 / 86400 is therefore 10:00:03 UTC whatever zone a test selects.
  log->Header.StartTime = EncodeDateTime(2018, 9, 1, 10, 0, 0, 0);
  log->Header.ReferenceLongitude = -122.5 * kDeg;
  log->Header.ReferenceLatitude = 45.5 * kDeg;
  log->Header.ReferenceAltitude = 30.48;
  log->Header.TripLogSource = TLRecorded;
  // A recorded source together with a valid status is what makes the text tables end in a
  // signature line. Tests that count lines or want none change the source first.
  log->DigitalSignatureStatus = DSValid;
  // The values are time, longitude, latitude, altitude, speed and heading, the first four relative
  // to the header. The heading of 4.0 rad is 229.18 degrees, beyond a half turn, so an export that
  // reduces it shows -130.82 and one that does not shows 229.18.
  log->Points.push_back({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f});
  log->Points.push_back({float(1.0 / 86400), float(1e-6), float(2e-6), 1.0f, 13.4112f, 0.5f});
  // The enabled state travels in the time value itself: FlipPointTime gives the form that
  // IsTimeEnabled rejects. The point sits between two enabled ones, so an exporter that fails to
  // skip it also shifts the rows and time spans after it.
  log->Points.push_back({FlipPointTime(float(2.0 / 86400)), float(2e-6), float(3e-6), 1.0f, 15.0f, 0.5f});  // disabled
  log->Points.push_back({float(3.0 / 86400), float(3e-6), float(5e-6), 2.0f, 20.0f, 1.0f});
  return log;
}

QStringList linesOf(const QString& text) {
  QStringList lines = text.split(QStringLiteral("\r\n"));
  // A text ending in a line break leaves an empty piece after the split. Dropping that one piece
  // makes the size the number of written lines, while an empty line inside the text still counts.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

QString writeText(TTripLog& log, TTextFileIndex form) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The last argument is the document name; it comes back as the name element directly under
  // Document in the KML.
  WriteTripLogs(buffer, {&log}, form, QStringLiteral("doc.kml"));
  return QString::fromUtf8(bytes);
}

// Every element's text by element name, in document order; fails the test
// on ill-formed XML.
QMultiMap<QString, QString> xmlTexts(const QString& text) {
  // QMultiMap::values gives the latest insertion first, so callers that check order reverse the
  // list, and back() of an unreversed list is the first such element in the document.
  QMultiMap<QString, QString> out;
  QXmlStreamReader r(text);
  QStringList names;
  QString chars;
  while (!r.atEnd()) {
    switch (r.readNext()) {
      case QXmlStreamReader::StartElement:
        names << r.name().toString();
        // Clearing here drops what the parent held before this child, mainly indentation, so a
        // leaf's entry is exactly its own text.
        chars.clear();
        break;
      case QXmlStreamReader::Characters:
        // The reader may deliver one text in several pieces, so they are joined until the element
        // ends.
        chars += r.text();
        break;
      case QXmlStreamReader::EndElement:
        // The names form a stack, so the closing element is the last one opened. An element with
        // children is entered too, with only the text after its last child; that is enough to
        // count Placemark or trkpt elements.
        out.insert(names.takeLast(), chars);
        chars.clear();
        break;
      default:
        break;
    }
  }
  // An error also ends the loop above, so ill-formed output shows up here and not as a hang. The
  // texts gathered up to that point are still returned.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString() << " at line " << r.lineNumber();
  return out;
}

// Fixture for the exports with yards, mph and UTC in force. In UTC the two start lines of a table
// agree, so a test that cares about local time must set its own zone.
class TripLogExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The options are shared by the whole process and some tests change colours, icon scale or
    // flags. Resetting them before each test keeps the tests independent of their order.
    ResetTTandDOptions();
    SetDefaultTripLogSpeedColors();
  }
  ExportUnits units_{DistUnitIndex::yard, SpeedUnitIndex::mph};
  // This keeps the address of units_, so units_ has to stay declared before it: members are built
  // in order of declaration and destroyed in reverse, and the units then outlive their use.
  ScopedModelPreferences prefs_{&units_};
  localzones::ScopedTimeZone zone_{"UTC"};
};

TEST_F(TripLogExportsTest, TsvTableHasHeaderLinesUnitsAndOnlyEnabledPoints) {
  auto log = exportLog();
  log->Header.TripLogSource = TLUnverifiedTableFileImport;  // no signature line
  const QStringList lines = linesOf(writeText(*log, TFTsvTable));
  // Worked from exportLog: 30.48 m is 33.33 yards, and 1 m more is 34.43. A relative longitude of
  // 1e-6 rad is 0.0000572958 degrees, giving -122.4999427042. 13.4112 m/s is 30 mph and 20 m/s is
  // 44.739. The time jumps from 1.00 to 3.00 because the point at 2 s is disabled.
  const QStringList expected = {
      "Run a.b.c",
      "Started (UTC): 9/1/2018 10:00:00 am",
      "Started (Local): 9/1/2018 10:00:00 am",
      "\"Time (seconds)\"\t\"East Longitude (degrees)\"\t\"North Latitude (degrees)\"\t\"Altitude (yards)\"\t\"Speed "
      "(mph)\"\t\"Heading (degrees)\"",
      "0.00\t-122.5000000000\t45.5000000000\t33.33\t0.000\t-130.82",
      "1.00\t-122.4999427042\t45.5001145916\t34.43\t30.000\t28.65",
      "3.00\t-122.4998281127\t45.5002864789\t35.52\t44.739\t57.30",
  };
  // A fatal check, since the loop below indexes both lists with the same number.
  ASSERT_EQ(lines.size(), expected.size());
  for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].toStdString(), expected[i].toStdString());
}

// On 1 September Berlin is two hours ahead of UTC and New York four behind, so a start at 10:00
// UTC reads 12:00 pm and 6:00 am. The UTC line must not move with the zone.
TEST_F(TripLogExportsTest, LocalStartLineFollowsTheZone) {
  struct Case {
    const char* zone;
    const char* local;
  } cases[] = {{"UTC", "9/1/2018 10:00:00 am"},
               {"Europe/Berlin", "9/1/2018 12:00:00 pm"},
               {"America/New_York", "9/1/2018 6:00:00 am"}};
  for (const Case& c : cases) {
    // Replaces the fixture's UTC until the end of this pass, so both the log and its export run
    // under the zone of the case.
    localzones::ScopedTimeZone zone(c.zone);
    auto log = exportLog();
    const QStringList lines = linesOf(writeText(*log, TFTsvTable));
    ASSERT_GE(lines.size(), 3) << c.zone;
    EXPECT_EQ(lines[1], QStringLiteral("Started (UTC): 9/1/2018 10:00:00 am")) << c.zone;
    EXPECT_EQ(lines[2], QStringLiteral("Started (Local): ") + QLatin1String(c.local)) << c.zone;
  }
}

TEST_F(TripLogExportsTest, CsvUsesCommasAndSignsOnlyVerifiedLogs) {
  auto log = exportLog();
  QStringList lines = linesOf(writeText(*log, TFCsvTable));
  // Name, two start lines, column titles, three enabled points and the signature make eight.
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[3], QStringLiteral("\"Time (seconds)\",\"East Longitude (degrees)\",\"North Latitude "
                                     "(degrees)\",\"Altitude (yards)\",\"Speed (mph)\",\"Heading (degrees)\""));
  EXPECT_EQ(lines[4], QStringLiteral("0.00,-122.5000000000,45.5000000000,33.33,0.000,-130.82"));
  ASSERT_TRUE(lines[7].startsWith(QLatin1String("Digital Signature: ")));
  // The label with its trailing space is 19 characters long. takeLast also removes the line from
  // the list, which matters below: the signature covers the lines above it and not itself.
  const QString signature = lines.takeLast().mid(19);
  // Computed over the comma-separated lines: a tab-separated copy differs.
  EXPECT_EQ(signature.toLatin1(), GetStringsBottomLine(lines));
  // The same cells joined by tabs must give another signature; otherwise the separator would not
  // be part of what is signed.
  QStringList tabbed = lines;
  for (QString& l : tabbed) l.replace(QLatin1Char(','), QLatin1Char('\t'));
  EXPECT_NE(signature.toLatin1(), GetStringsBottomLine(tabbed));

  // Of these combinations only a recorded log with a valid status is signed. A valid status on an
  // unverified import is not enough, nor is a recorded log whose signature is invalid.
  struct Case {
    TTripLogSourceIndex source;
    TDigitalSignatureStatus status;
    bool signedLine;
  } cases[] = {{TLRecorded, DSValid, true},
               {TLRecorded, DSInvalid, false},
               {TLVerifiedTableFileImport, DSNotSigned, false},
               {TLUnverifiedGpxFileImport, DSValid, false},
               {TLUnverifiedTableFileImport, DSValid, false}};
  for (const Case& c : cases) {
    log->Header.TripLogSource = c.source;
    log->DigitalSignatureStatus = c.status;
    const QStringList l = linesOf(writeText(*log, TFCsvTable));
    EXPECT_EQ(l.back().startsWith(QLatin1String("Digital Signature: ")), c.signedLine) << int(c.source);
  }
}

TEST_F(TripLogExportsTest, NumbersKeepThePointInEveryLocale) {
  // A default-constructed QLocale is the current default, kept here so that it can be put back.
  QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto log = exportLog();
  // German writes a decimal comma, which would break the coordinates and the comma-separated
  // layout. The texts are made while German is the default and checked only after the old locale
  // is back, so a failed check leaves no changed locale behind.
  const QString text = writeText(*log, TFTsvTable) + writeText(*log, TFGpx) + writeText(*log, TFGoogleKml);
  QLocale::setDefault(previous);
  EXPECT_TRUE(text.contains(QLatin1String("-122.5000000000\t45.5000000000\t33.33")));
  EXPECT_TRUE(text.contains(QLatin1String("<ele>30.5</ele>")));
  EXPECT_TRUE(text.contains(QLatin1String("<coordinates>-122.49994270,45.50011459,0 </coordinates>")));
}

TEST_F(TripLogExportsTest, KmlSkipsStandingPointsAndSpansToTheNextPoint) {
  auto log = exportLog();
  const QString kml = writeText(*log, TFGoogleKml);
  const auto texts = xmlTexts(kml);
  // The standing first point is left out; the disabled one too.
  EXPECT_EQ(texts.values(QStringLiteral("Placemark")).size(), 2);
  // Both lists come out of the map last first, so they are reversed below to compare in document
  // order.
  QStringList begins = texts.values(QStringLiteral("begin")), ends = texts.values(QStringLiteral("end"));
  std::reverse(begins.begin(), begins.end());
  std::reverse(ends.begin(), ends.end());
  EXPECT_EQ(begins, (QStringList{"2018-09-01T10:00:01.000Z", "2018-09-01T10:00:03.000Z"}));
  // A span lasts until the next enabled point, so the first ends at second 3 and ignores the
  // disabled point at second 2. The last point has no successor and still gets a span of some
  // length, here two seconds.
  EXPECT_EQ(ends, (QStringList{"2018-09-01T10:00:03.000Z", "2018-09-01T10:00:05.000Z"}));
  // One time per placemark, its span: KML allows a feature a single time.
  EXPECT_EQ(texts.values(QStringLiteral("TimeSpan")).size(), 2);
  EXPECT_TRUE(texts.values(QStringLiteral("TimeStamp")).isEmpty());
  EXPECT_TRUE(texts.values(QStringLiteral("when")).isEmpty());
  // The folder is named after the log, cut at its last ".".
  EXPECT_TRUE(kml.contains(QLatin1String("  <Folder> <name>Run a.b</name>\n")));
  EXPECT_TRUE(
      kml.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml "
                                   "xmlns=\"http://earth.google.com/kml/2.2\">\n<Document> "
                                   "<name>doc.kml</name>\n  <Style id=\"Color0Dot\">")));
  // Points are named only when the KML option flag asks for it. Without it the name element is
  // still written, but empty.
  EXPECT_TRUE(kml.contains(QLatin1String("<Placemark>\n  <name></name>\n  <description>")));
  // 0.5 rad is 28.648 degrees, so one decimal gives 28.6 where the table's two decimals give
  // 28.65. The blank after the heading stands where the speed has its unit.
  EXPECT_TRUE(kml.contains(
      QLatin1String("\n  <ExtendedData>\n    <Data name=\"speed\"><value>30.0 mph</value></Data>\n    <Data "
                    "name=\"heading\"><value>28.6 </value></Data>\n  </ExtendedData>\n  <styleUrl>#Color")));
}

TEST_F(TripLogExportsTest, HeadingIsReducedInTextKmlAndGpxButNotInTheShapefile) {
  auto log = exportLog();
  log->Points[0].Speed = 5;  // moving, so KML writes it too
  EXPECT_TRUE(writeText(*log, TFTsvTable).contains(QLatin1String("\t-130.82\r\n")));
  EXPECT_TRUE(writeText(*log, TFGoogleKml).contains(QLatin1String("<value>-130.8 </value>")));
  EXPECT_TRUE(writeText(*log, TFGpx).contains(QLatin1String("<course>-130.8</course>")));
  QTemporaryDir dir;
  const QString shp = dir.filePath(QStringLiteral("h.shp"));
  SaveTripLogToShapeFile(*log, shp);
  // shapelib takes any name of the set and opens the table beside it, so the .shp path serves for
  // the .dbf as well.
  DBFHandle dbf = DBFOpen(QFile::encodeName(shp).constData(), "rb");
  ASSERT_NE(dbf, nullptr);
  // Field 6 is the heading. The dBASE table stores numbers as decimal text, here with two
  // decimals, so 4.0 rad reads back as exactly 229.18 and the tight tolerance holds.
  EXPECT_NEAR(DBFReadDoubleAttribute(dbf, 0, 6), 229.18, 1e-9);
  DBFClose(dbf);
}

// A heading or longitude of any magnitude (a damaged file, a hostile table)
// is brought into range by whole turns in every export, not stepped there.
TEST_F(TripLogExportsTest, HeadingsAndLongitudesOfAnyMagnitudeAreReducedByWholeTurns) {
  // At 1e20 and above a whole turn is smaller than the spacing of neighbouring values, so
  // subtracting turns one by one would change nothing and never finish. The ordinary -4.0 rad
  // checks the other side: plus one turn it is 2.283 rad, or 130.82 degrees.
  for (const float heading : {1e20f, 3e38f, -1e20f, -4.0f}) {
    SCOPED_TRACE(heading);
    auto log = exportLog();
    log->Points[0].Speed = 5;
    log->Points[0].Heading = heading;
    // A reference this large swamps the relative longitudes, so only the range of the resulting
    // longitude is checked, not its value.
    log->Header.ReferenceLongitude = 1e20;
    const TTripLogPointValues v = TripLogPointValues(*log, 0);
    // The exact remainder of whole turns, within -180 to 180.
    EXPECT_NEAR(v.HeadingDeg, std::remainder(double(heading), 2 * M_PI) / kDeg, 1e-9);
    EXPECT_LE(std::fabs(v.HeadingDeg), 180);
    EXPECT_LE(std::fabs(v.Longitude), 180);
    // The three formats must print the one value TripLogPointValues gives, differing only in
    // decimals: one in GPX and KML, two in the table, where the heading ends the line.
    const QString gpx = writeText(*log, TFGpx);
    EXPECT_TRUE(gpx.contains(QString::asprintf("<course>%.1f</course>", v.HeadingDeg))) << gpx.left(800).toStdString();
    EXPECT_TRUE(writeText(*log, TFGoogleKml).contains(QString::asprintf("<value>%.1f </value>", v.HeadingDeg)));
    EXPECT_TRUE(writeText(*log, TFTsvTable).contains(QString::asprintf("\t%.2f\r\n", v.HeadingDeg)));
  }
  // 541 is nearer to two turns than to one, so it becomes 541 - 720 = -179, and -541 becomes 179.
  for (const double x : {1e20, -1e20, 1e300, 541.0, -541.0}) {
    EXPECT_NEAR(WrapLongitudeDegrees(x), std::remainder(x, 360.0), 1e-9) << x;
    EXPECT_LE(std::fabs(WrapLongitudeDegrees(x)), 180) << x;
  }
}

// KML writes a colour as alpha, blue, green, red. The stored value already has red in its low
// byte, so its six hex digits follow the fixed alpha 7f unchanged: 0x123456 has red 0x56 and
// becomes 7f123456.
TEST_F(TripLogExportsTest, IconStyleColourIsAlphaBlueGreenRed) {
  struct Case {
    uint32_t color;  // red in the low byte
    const char* kml;
  } cases[] = {{0x0000FF, "7f0000ff"}, {0x00FF00, "7f00ff00"}, {0xFF0000, "7fff0000"}, {0x123456, "7f123456"}};
  for (const Case& c : cases) {
    // The first entry of the list gives the style Color0Dot, so a single entry is enough to see
    // its colour.
    TTandDOptions().SpeedColors = {{0, c.color, 0, 0}};
    TTandDOptions().KMLOptions.IconScale = 0;  // read as 1
    auto log = exportLog();
    const QString kml = writeText(*log, TFGoogleKml);
    EXPECT_TRUE(kml.contains(QStringLiteral("  <Style id=\"Color0Dot\">\n    <IconStyle>\n      <color>%1</color>\n   "
                                            "   <colorMode>normal</colorMode>\n      <scale>1.000</scale>\n      "
                                            "<hotSpot x=\"0.5\" y=\"0.5\" xunits=\"fraction\" yunits=\"fraction\"/>")
                                 .arg(QLatin1String(c.kml))))
        << c.kml;
  }
}

// Unlike the KML, the track keeps the standing first point, so three points are expected and not
// two. The fixture's yards and mph must leave elevation and speed alone: 30.48 m is written as
// 30.5 and 13.4112 m/s as 13.4.
TEST_F(TripLogExportsTest, GpxTrackHasEveryEnabledPointInMetres) {
  auto log = exportLog();
  log->Notes = "first & only";
  const QString gpx = writeText(*log, TFGpx);
  const auto texts = xmlTexts(gpx);
  EXPECT_EQ(texts.values(QStringLiteral("trkpt")).size(), 3);
  QStringList ele = texts.values(QStringLiteral("ele"));
  std::reverse(ele.begin(), ele.end());
  EXPECT_EQ(ele, (QStringList{"30.5", "31.5", "32.5"}));  // metres whatever the unit
  QStringList speed = texts.values(QStringLiteral("speed"));
  std::reverse(speed.begin(), speed.end());
  EXPECT_EQ(speed, (QStringList{"0.0", "13.4", "20.0"}));  // m/s as stored
  // The notes become the comment of the track. The text is compared as read back, so the ampersand
  // has to be escaped in the file to arrive whole.
  EXPECT_EQ(texts.value(QStringLiteral("cmt")), QStringLiteral("first & only"));
  EXPECT_TRUE(gpx.contains(
      QLatin1String("   <trkpt lat=\"45.50000000\" lon=\"-122.50000000\">\n    <ele>30.5</ele>\n    "
                    "<time>2018-09-01T10:00:00.000Z</time>\n    <course>-130.8</course>\n    <speed>0.0</speed>\n    "
                    "<name></name>\n    <desc>")));
  EXPECT_TRUE(gpx.contains(QLatin1String("<gpx version=\"1.0\" creator=\"Corvanta - ")));
}

TEST_F(TripLogExportsTest, NamesWithMarkupAndControlCharactersStayWellFormed) {
  // The name mixes markup, two control characters, a two-byte letter, a character outside the BMP
  // and an extension, so that each of the two formats has something to drop.
  auto log = exportLog("A&B <\"x\"> \x01\x1f caf\xc3\xa9 \xf0\x9f\x9a\x97.kml");
  // GPX keeps the name but the characters XML 1.0 does not allow.
  const auto gpx = xmlTexts(writeText(*log, TFGpx));
  // back() is the earliest name in the document, the track's. Only the two control characters are
  // gone, so the blanks on either side of them now stand together.
  EXPECT_EQ(gpx.values(QStringLiteral("name")).back(), QStringLiteral("A&B <\"x\">  caf\u00e9 \U0001F697.kml"));
  // A KML folder takes only file-name characters, without the extension.
  const auto kml = xmlTexts(writeText(*log, TFGoogleKml));
  const QStringList names = kml.values(QStringLiteral("name"));
  // The angle brackets, quotes, control characters and the character outside the BMP are dropped,
  // and .kml goes as the extension. The blank before the dropped character stays, which is why the
  // name ends in one.
  EXPECT_TRUE(names.contains(QStringLiteral("A&B x  caf\u00e9 "))) << names.join('|').toStdString();
}

TEST_F(TripLogExportsTest, ShapefileReadsBackWithItsFieldsAndValues) {
  auto log = exportLog();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("trip.shp"));
  SaveTripLogToShapeFile(*log, path);
  SHPHandle shp = SHPOpen(QFile::encodeName(path).constData(), "rb");
  ASSERT_NE(shp, nullptr);
  int count = 0, type = 0;
  SHPGetInfo(shp, &count, &type, nullptr, nullptr);
  EXPECT_EQ(count, 3);
  // Points with a Z value, so the altitude is part of the geometry; it has no column in the table.
  EXPECT_EQ(type, SHPT_POINTZ);
  SHPObject* first = SHPReadObject(shp, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->padfX[0], -122.5, 1e-9);
  EXPECT_NEAR(first->padfY[0], 45.5, 1e-9);
  EXPECT_NEAR(first->padfZ[0], 33.3333, 1e-4);  // yards
  SHPDestroyObject(first);
  SHPClose(shp);

  DBFHandle dbf = DBFOpen(QFile::encodeName(path).constData(), "rb");
  ASSERT_NE(dbf, nullptr);
  struct Field {
    const char* name;
    DBFFieldType type;
    int width, decimals;
  } fields[] = {{"DateTimUTC", FTString, 24, 0}, {"LoclDatTim", FTString, 24, 0}, {"Time_sec", FTDouble, 16, 3},
                {"Speed_mph", FTDouble, 16, 3},  {"DesgnSpeed", FTDouble, 16, 3}, {"%DsgnSpeed", FTDouble, 16, 3},
                {"Headng_deg", FTDouble, 8, 2}};
  ASSERT_EQ(DBFGetFieldCount(dbf), 7);
  for (int i = 0; i < 7; ++i) {
    // Twelve bytes hold the longest name a dBASE header can carry together with its terminator.
    char name[12] = {};
    int width = 0, decimals = 0;
    const DBFFieldType type = DBFGetFieldInfo(dbf, i, name, &width, &decimals);
    EXPECT_STREQ(name, fields[i].name);
    EXPECT_EQ(type, fields[i].type) << fields[i].name;
    EXPECT_EQ(width, fields[i].width) << fields[i].name;
    EXPECT_EQ(decimals, fields[i].decimals) << fields[i].name;
  }
  EXPECT_EQ(DBFGetRecordCount(dbf), 3);
  // Record 2 is the point at second 3: disabled points take no record, so record numbers and point
  // indexes part after the first disabled point.
  EXPECT_STREQ(DBFReadStringAttribute(dbf, 2, 0), "9/1/2018 10:00:03 am");
  EXPECT_NEAR(DBFReadDoubleAttribute(dbf, 2, 2), 3.0, 1e-3);
  EXPECT_NEAR(DBFReadDoubleAttribute(dbf, 1, 3), 30.0, 1e-3);
  EXPECT_NEAR(DBFReadDoubleAttribute(dbf, 1, 4), 45.0, 1e-3);  // no diagram: 45 mph
  // The speed as a percentage of the design speed: 30 mph against 45 is 66.667.
  EXPECT_NEAR(DBFReadDoubleAttribute(dbf, 1, 5), 30.0 * 100 / 45, 1e-3);
  DBFClose(dbf);
}

// An export killed at any moment leaves each file of the shapefile whole,
// old or new, and nothing of its own behind once the next export has run.
TEST_F(TripLogExportsTest, KilledShapefileExportLeavesWholeFiles) {
  // Logs of very different size, so that a count read back tells which export a file came from and
  // a partly written file matches neither.
  auto small = exportLog();
  auto large = exportLog();
  // Adds 19996 points to the four already there. Copies are made from the last point, which is
  // enabled, so of the 20000 points only the one disabled point of exportLog is left out, giving
  // 19999.
  for (int i = 4; i < 20000; ++i) {
    TTripLogPoint p = large->Points.back();
    p.RelativeTime = float(i / 86400.0);
    p.RelativeLatitude = float(i * 1e-6);
    large->Points.push_back(p);
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("trip.shp"));
  SaveTripLogToShapeFile(*small, path);
  auto counts = [&](int& shapes, int& records) {
    // A file that cannot be opened leaves -1, which is neither the old nor the new count and so
    // fails the checks below.
    shapes = records = -1;
    if (SHPHandle shp = SHPOpen(QFile::encodeName(path).constData(), "rb")) {
      SHPGetInfo(shp, &shapes, nullptr, nullptr, nullptr);
      SHPClose(shp);
    }
    if (DBFHandle dbf = DBFOpen(QFile::encodeName(path).constData(), "rb")) {
      records = DBFGetRecordCount(dbf);
      DBFClose(dbf);
    }
  };
  int shapes = 0, records = 0;
  counts(shapes, records);
  const int oldCount = shapes, newCount = 19999;  // the enabled points
  ASSERT_EQ(oldCount, 3);
  for (int kill = 0; kill < 15; ++kill) {
    // Only a separate process can be killed in the middle of a write while the test goes on. Each
    // pass starts a new child on the files the last one left.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child exports without end, so it never returns into the test framework and can only
      // leave by the signal.
      for (;;) SaveTripLogToShapeFile(*large, path);
    }
    // The delay grows from 5 ms to 61 ms over the 15 passes, so that the kills fall at different
    // moments of the export.
    usleep(useconds_t(5000 + 4000 * kill));
    ::kill(child, SIGKILL);
    // Waits until the child is really gone, so the files no longer change while they are counted,
    // and no dead process is left over.
    waitpid(child, nullptr, 0);
    counts(shapes, records);
    // Shapes and records are checked apart: a kill may fall between the replacement of two files,
    // so one may be new while the other is still old. What is required is that neither is partial.
    EXPECT_TRUE(shapes == oldCount || shapes == newCount) << "kill " << kill << ": " << shapes << " shapes";
    EXPECT_TRUE(records == oldCount || records == newCount) << "kill " << kill << ": " << records << " records";
  }
  SaveTripLogToShapeFile(*small, path);
  // The names of the leftovers begin with a dot, so without QDir::Hidden the list would be empty
  // whatever lay in the folder.
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".corvanta-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(TripLogExportsTest, TableFileByExtensionAndKmlNameReduced) {
  QTemporaryDir dir;
  auto log = exportLog();
  // The extension picks the format without regard to case. Only the KML name is reduced, here
  // losing its # sign, so callers must use the returned path and not the one they passed in.
  struct Case {
    const char* name;
    const char* written;
    const char* begins;
  } cases[] = {{"t.CSV", "t.CSV", "Run a.b.c\r\nStarted"},
               {"t.tsv", "t.tsv", "Run a.b.c\r\nStarted"},
               {"t.txt", "t.txt", "Run a.b.c\r\nStarted"},
               {"t#1.KML", "t1.KML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml"},
               {"t.gpx", "t.gpx", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx"}};
  for (const Case& c : cases) {
    const QString written = SaveTripLogToTableFile(*log, dir.filePath(QLatin1String(c.name)));
    EXPECT_EQ(written, dir.filePath(QLatin1String(c.written))) << c.name;
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
    EXPECT_TRUE(f.readAll().startsWith(c.begins)) << c.name;
  }
  // A folder that does not exist must be reported as EWriteError by both kinds of export, not
  // passed over in silence.
  EXPECT_THROW(SaveTripLogToTableFile(*log, dir.filePath(QStringLiteral("missing/t.tsv"))), EWriteError);
  EXPECT_THROW(SaveTripLogToShapeFile(*log, dir.filePath(QStringLiteral("missing/t.shp"))), EWriteError);
}

TEST_F(TripLogExportsTest, EmptyLogGivesHeadersEmptyFolderAndEmptySegment) {
  auto log = exportLog();
  log->Points.clear();
  // An unverified source keeps the signature away, so the table is just the name, the two start
  // lines and the column titles.
  log->Header.TripLogSource = TLUnverifiedKmlFileImport;
  EXPECT_EQ(linesOf(writeText(*log, TFTsvTable)).size(), 4);
  EXPECT_TRUE(writeText(*log, TFGoogleKml).contains(QLatin1String("  <Folder> <name>Run a.b</name>\n  </Folder>")));
  EXPECT_TRUE(writeText(*log, TFGpx).contains(QLatin1String("  <trkseg>\n  </trkseg>")));
}

// A trip log across the 180th meridian: its relative longitudes may be small
// (recorded or imported across) or near a full turn (a file from before).
// The shapefile holds longitudes within -180 to 180 and the diagnostic
// table's flat distances are the short way round.
TEST_F(TripLogExportsTest, ShapefileAndDiagnosticTableAcrossTheAntimeridian) {
  auto log = exportLog();
  // The reference lies 0.0001 degrees west of the meridian. The second point, 0.0002 further east,
  // is at 180.0001 and must be written as -179.9999; the third gets -179.9997 from a relative
  // longitude of nearly a full turn.
  log->Header.ReferenceLongitude = 179.9999 * kDeg;
  log->Header.ReferenceLatitude = -17 * kDeg;
  log->Points.erase(log->Points.begin() + 2);  // the disabled one
  log->Points[1].RelativeLongitude = float(0.0002 * kDeg);
  log->Points[2].RelativeLongitude = float(-359.9996 * kDeg);
  // With equal latitudes and altitudes the distances between points are purely east to west, which
  // the single formula for step below relies on.
  log->Points[1].RelativeLatitude = log->Points[2].RelativeLatitude = 0;
  log->Points[1].RelativeAltitude = log->Points[2].RelativeAltitude = 0;
  log->Initialize(false);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("trip.shp"));
  SaveTripLogToShapeFile(*log, path);
  SHPHandle shp = SHPOpen(QFile::encodeName(path).constData(), "rb");
  ASSERT_NE(shp, nullptr);
  const double lons[] = {179.9999, -179.9999, -179.9997};
  for (int i = 0; i < 3; ++i) {
    SHPObject* o = SHPReadObject(shp, i);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->padfX[0], lons[i], 1e-4) << i;  // the old turn costs a few metres, not a world
    SHPDestroyObject(o);
  }
  SHPClose(shp);

  const QString table = PrintTripLogToFile(*log, dir.filePath(QStringLiteral("t.Tbl")));
  QFile f(table);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The first three bytes are the UTF-8 byte order mark.
  const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 8);
  // 0.0002 degrees of longitude at 17 degrees south is about 21 m. The tolerance of 2 m is needed
  // for the third point: near a full turn a float of radians can be off by about 2.4e-7, or some
  // 1.5 m on the ground. Taking the long way round would be off by thousands of kilometres.
  const double step = 0.0002 * kDeg * log->RadiusOfCurvatureInPrimeVertical * std::cos(-17 * kDeg);
  // Rows 6 and 7 are the second and third points; cell 1 is the distance from the point before.
  for (int row = 6; row <= 7; ++row)
    EXPECT_NEAR(lines[row].split(QLatin1Char('\t'))[1].toDouble(), step, 2) << lines[row].toStdString();
}

TEST_F(TripLogExportsTest, PrintToFileWritesTheDiagnosticTable) {
  QTemporaryDir dir;
  auto log = exportLog();
  const QString path = PrintTripLogToFile(*log, dir.filePath(QStringLiteral("Trip Log a:b.Tbl")));
  // A colon is not allowed in file names on every system, so it is replaced by an underscore and
  // the returned path carries the changed name.
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Trip Log a_b.Tbl"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
  // Name, two start lines, the earth radius, the titles, three points and the empty piece after
  // the last line break make nine.
  ASSERT_GE(lines.size(), 9);
  EXPECT_EQ(lines[0], QStringLiteral("Run a.b.c"));
  EXPECT_TRUE(lines[3].startsWith(QLatin1String("*Earth Radius (m): 636")));
  // Thirteen tabs separate fourteen columns. The rows below are read by position, so inserting a
  // column moves the cells they look at.
  EXPECT_EQ(lines[4].count(QLatin1Char('\t')), 13);
  const QStringList first = lines[5].split(QLatin1Char('\t')), second = lines[6].split(QLatin1Char('\t'));
  EXPECT_EQ(first[0], QStringLiteral("0.0"));
  EXPECT_EQ(first[1], QStringLiteral("0.0"));
  EXPECT_EQ(second[0], QStringLiteral("1.0"));
  // 2 microradians north and 1 east at 45.5 degrees: about 12.7 m and 4.5 m.
  EXPECT_NEAR(second[1].toDouble(), std::hypot(2e-6 * 6367000, 1e-6 * 6389000 * std::cos(45.5 * kDeg)), 0.2);
  EXPECT_EQ(lines[7].split(QLatin1Char('\t'))[0], QStringLiteral("3.0"));  // the disabled point is left out
}

// ---- peers read what we write

bool havePeer(const char* program) { return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(); }

// Runs a program for at most a minute. A failure comes back as text beginning with FAILED and
// followed by the program's error output, so the caller's check can show why.
QString runPeer(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return QStringLiteral("FAILED: ") + QString::fromUtf8(p.readAllStandardError());
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A longer drive: 50 moving points a second apart.
std::unique_ptr<TTripLog> peerLog() {
  auto log = exportLog("Peer drive");
  log->Points.clear();
  // The speed is 12 m/s throughout, so the KML export, which leaves out standing points, keeps all
  // 50 and both formats can be held to the same count.
  for (int i = 0; i < 50; ++i)
    log->Points.push_back({float(i / 86400.0), float(i * 3e-6), float(i * 2e-6), float(i * 0.1), 12.0f, 0.8f});
  return log;
}

QStringList unicsvRows(const QString& csv) {
  QStringList rows = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (!rows.isEmpty()) rows.removeFirst();  // the column titles
  return rows;
}

// The cells of a CSV row, quoted cells with their commas kept whole.
QStringList csvCells(const QString& row) {
  // Starts with one cell, so a row without commas still gives one. A quote mark only switches the
  // state and is not copied; commas inside quotes stay part of the cell.
  QStringList cells(1);
  bool quoted = false;
  for (QChar c : row) {
    if (c == QLatin1Char('"'))
      quoted = !quoted;
    else if (c == QLatin1Char(',') && !quoted)
      cells << QString();
    else
      cells.back() += c;
  }
  return cells;
}

// gpsbabel reads every point of both and the times of the GPX; it takes a
// KML point's time only from a TimeStamp, and the KML's single time of a
// placemark is its span.
TEST_F(TripLogExportsTest, GpsbabelReadsEveryPointAndTimeOfOurGpxAndKml) {
  if (!havePeer("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  QTemporaryDir dir;
  auto log = peerLog();
  for (const char* ext : {"gpx", "kml"}) {
    const QString ours = SaveTripLogToTableFile(*log, dir.filePath(QStringLiteral("ours.") + QLatin1String(ext)));
    // Track input is asked for with -t because our GPX is a track, waypoint input with -w because
    // the KML placemarks are single points. The option utc=0 keeps the times in UTC, so the
    // comparison does not depend on the zone of the machine.
    const QString csv =
        runPeer(QStringLiteral("gpsbabel"), {QLatin1String(ext == QByteArray("gpx") ? "-t" : "-w"), "-i",
                                             QLatin1String(ext), "-f", ours, "-o", "unicsv,utc=0", "-F", "-"});
    ASSERT_FALSE(csv.startsWith(QLatin1String("FAILED"))) << csv.toStdString();
    const QStringList rows = unicsvRows(csv);
    // Columns are found by title because unicsv writes only those it has data for, so their
    // positions can differ between the two inputs.
    const QStringList titles = csv.section(QLatin1Char('\n'), 0, 0).trimmed().split(QLatin1Char(','));
    const int lat = titles.indexOf(QStringLiteral("Latitude")), time = titles.indexOf(QStringLiteral("Time"));
    ASSERT_GE(lat, 0) << csv.toStdString();
    // Comparing with a QByteArray compares the characters; two plain char pointers would compare
    // only their addresses.
    const bool timed = ext == QByteArray("gpx");
    if (timed) ASSERT_GE(time, 0) << ext << ": no times in " << titles.join(',').toStdString();
    ASSERT_EQ(rows.size(), 50) << ext;
    for (int i = 0; i < 50; ++i) {
      const QStringList cells = csvCells(rows[i]);
      EXPECT_NEAR(cells[lat].toDouble(), 45.5 + i * 2e-6 / kDeg, 1e-6) << ext << " row " << i;
      if (timed) EXPECT_EQ(cells[time].trimmed(), QString::asprintf("10:00:%02d", i)) << ext << " row " << i;
    }
  }
}

TEST_F(TripLogExportsTest, OgrinfoListsOurShapefileWithItsFields) {
  if (!havePeer("ogrinfo")) GTEST_SKIP() << "ogrinfo is not installed";
  QTemporaryDir dir;
  auto log = peerLog();
  const QString shp = dir.filePath(QStringLiteral("drive.shp"));
  SaveTripLogToShapeFile(*log, shp);
  // Opens the file read-only and lists all layers as a summary, which holds the geometry type, the
  // count and the field definitions without the 50 features.
  const QString info = runPeer(QStringLiteral("ogrinfo"), {"-ro", "-al", "-so", shp});
  EXPECT_TRUE(info.contains(QLatin1String("Geometry: 3D Point"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QLatin1String("Feature Count: 50"))) << info.toStdString();
  for (const char* field :
       {"DateTimUTC: String (24.0)", "LoclDatTim: String (24.0)", "Time_sec: Real (16.3)", "Speed_mph: Real (16.3)",
        "DesgnSpeed: Real (16.3)", "%DsgnSpeed: Real (16.3)", "Headng_deg: Real (8.2)"})
    EXPECT_TRUE(info.contains(QLatin1String(field))) << field << "\n" << info.toStdString();
}

TEST_F(TripLogExportsTest, WhatGpsbabelWritesFromOurExportImportsBackEqual) {
  if (!havePeer("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  QTemporaryDir dir;
  auto log = peerLog();
  const QString ours = SaveTripLogToTableFile(*log, dir.filePath(QStringLiteral("ours.gpx")));
  // Our GPX goes through gpsbabel into each format and from there through our own importer, so
  // writer and reader are checked against a third party and not only against each other.
  for (const char* format : {"gpx", "kml"}) {
    const QString theirs = dir.filePath(QStringLiteral("theirs.") + QLatin1String(format));
    const QString out =
        runPeer(QStringLiteral("gpsbabel"),
                {"-t", "-i", "gpx", "-f", ours, "-o",
                 QLatin1String(format) + QLatin1String(format == QByteArray("kml") ? ",prec=9" : ""), "-F", theirs});
    ASSERT_FALSE(out.startsWith(QLatin1String("FAILED"))) << out.toStdString();
    QFile f(theirs);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TXmlTripLogImport read = ReadTripLogsFromXml(f, 1);
    ASSERT_TRUE(read.Recognised) << format;
    ASSERT_FALSE(read.Logs.empty()) << format;
    const TTripLog& back = *read.Logs.front();
    ASSERT_EQ(back.PointCount(), 50) << format;
    for (int i = 0; i < 50; ++i) {
      const TTripLogPointValues a = TripLogPointValues(*log, i), b = TripLogPointValues(back, i);
      EXPECT_NEAR(a.Longitude, b.Longitude, 1e-7) << format << " point " << i;
      EXPECT_NEAR(a.Latitude, b.Latitude, 1e-7) << format << " point " << i;
      // The imported log may have its own start time, so whole moments in seconds are compared and
      // not the seconds since each start.
      const double ta = log->Header.StartTime * 86400 + a.Seconds, tb = back.Header.StartTime * 86400 + b.Seconds;
      EXPECT_NEAR(ta, tb, 1.0) << format << " point " << i;
    }
  }
}

}  // namespace

namespace {

// Three points an hour apart from Start (UTC), moving.
std::unique_ptr<TTripLog> hourlyLog(const char* name, TDateTime start) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QString::fromUtf8(name));
  log->Header.StartTime = start;
  log->Header.ReferenceLongitude = -122.5 * kDeg;
  log->Header.ReferenceLatitude = 45.5 * kDeg;
  // Times are fractions of a day, so h / 24 is h hours. The speed is above zero to keep all three
  // points in the KML.
  for (int h = 0; h < 3; ++h) log->Points.push_back({float(h / 24.0), float(h * 1e-6), 0.0f, 0.0f, 13.4112f, 0.5f});
  return log;
}

// The local times of day in the point labels of an export, in order.
QStringList labelTimesOfDay(const QString& text, const QString& element) {
  QStringList times;
  const QMultiMap<QString, QString> texts = xmlTexts(text);
  QStringList labels = texts.values(element);
  std::reverse(labels.begin(), labels.end());
  // Picks the local time out of a label, which stands in parentheses right after the word seconds.
  // A label without it adds nothing, so a missing time shows as a shorter list.
  const QRegularExpression time(QStringLiteral("seconds \\(([^)]*)\\)"));
  for (const QString& label : labels)
    if (const QRegularExpressionMatch m = time.match(label); m.hasMatch()) times << m.captured(1);
  return times;
}

}  // namespace

// One export reads the zone once, yet each point's label and shapefile row
// shows the local time at its own moment: one trip log across New York's
// autumn change (06:00 UTC), one across Berlin's (01:00 UTC), both in one
// export, in UTC, Berlin and New York.
TEST_F(TripLogExportsTest, PointLocalTimesFollowEachPointsOwnOffsetAcrossDaylightSavingChanges) {
  // In New York the points at 5:30 and 6:30 UTC lie on both sides of the change and both read 1:30
  // am, first at four hours behind UTC and then at five. The Berlin log does the same in Berlin,
  // where 0:30 and 1:30 UTC both read 2:30 am. One offset used for a whole log would fail these
  // rows.
  struct Case {
    const char* zone;
    QStringList newYorkChange, berlinChange, shapefile;
  } cases[] = {
      {"UTC",
       {"5:30:00 am", "6:30:00 am", "7:30:00 am"},
       {"12:30:00 am", "1:30:00 am", "2:30:00 am"},
       {"11/4/2018 5:30:00 am", "11/4/2018 6:30:00 am", "11/4/2018 7:30:00 am"}},
      {"Europe/Berlin",
       {"6:30:00 am", "7:30:00 am", "8:30:00 am"},
       {"2:30:00 am", "2:30:00 am", "3:30:00 am"},
       {"11/4/2018 6:30:00 am", "11/4/2018 7:30:00 am", "11/4/2018 8:30:00 am"}},
      {"America/New_York",
       {"1:30:00 am", "1:30:00 am", "2:30:00 am"},
       {"8:30:00 pm", "9:30:00 pm", "10:30:00 pm"},
       {"11/4/2018 1:30:00 am", "11/4/2018 1:30:00 am", "11/4/2018 2:30:00 am"}},
  };
  for (const Case& c : cases) {
    localzones::ScopedTimeZone zone(c.zone);
    auto newYork = hourlyLog("New York", EncodeDateTime(2018, 11, 4, 5, 30, 0, 0));
    auto berlin = hourlyLog("Berlin", EncodeDateTime(2018, 10, 28, 0, 30, 0, 0));
    const QStringList expected = c.newYorkChange + c.berlinChange;
    for (TTextFileIndex form : {TFGpx, TFGoogleKml}) {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      // Both logs go into one document, so anything kept about the zone from the first log must
      // still be right for the second, which starts a week earlier.
      WriteTripLogs(buffer, {newYork.get(), berlin.get()}, form, QStringLiteral("doc.kml"));
      const QString element = form == TFGpx ? QStringLiteral("desc") : QStringLiteral("description");
      EXPECT_EQ(labelTimesOfDay(QString::fromUtf8(bytes), element), expected) << c.zone << " form " << int(form);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trip.shp"));
    SaveTripLogToShapeFile(*newYork, path);
    DBFHandle dbf = DBFOpen(QFile::encodeName(path).constData(), "rb");
    ASSERT_NE(dbf, nullptr);
    QStringList rows;
    // Field 1 is the local date and time, LoclDatTim.
    for (int r = 0; r < DBFGetRecordCount(dbf); ++r) rows << QString::fromUtf8(DBFReadStringAttribute(dbf, r, 1));
    DBFClose(dbf);
    EXPECT_EQ(rows, c.shapefile) << c.zone;
  }
}

// The points are laid out past the XML writer: their names, descriptions and
// units must be the bytes the writer itself writes for the same texts, every
// character XML allows or not, markup, surrogate pairs and lone halves.
TEST_F(TripLogExportsTest, PointTextsAreTheBytesTheXmlWriterWrites) {
  QString every;
  // Begins at 1 and ends before 0x800, which takes in the control characters, the markup
  // characters and the whole range that UTF-8 writes in one or two bytes.
  for (char16_t u = 1; u < 0x800; ++u) every += QChar(u);
  // Three-byte characters, ending with U+FFFE and U+FFFF, which XML 1.0 does not allow.
  every += QStringLiteral("\u20ac\u4e2d\uFFFD\uFFFE\uFFFF");
  every += QString::fromUcs4(U"\U0001F697\U00010000\U0010FFFF");
  every += QChar(0xD800);  // a high half alone
  // Keeps the two halves apart; side by side they would form a valid pair and no longer test lone
  // halves.
  every += QLatin1String("x");
  every += QChar(0xDC00);  // a low half alone
  every += QChar(0xD83D);  // a high half at the end
  // What QXmlStreamWriter writes as the text of an element.
  auto writerText = [](const QString& text) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeTextElement(QStringLiteral("e"), XmlAllowedText(text));
    // The tags take three bytes before the text and four after it, seven in all.
    return bytes.mid(3, bytes.size() - 7);  // between <e> and </e>
  };
  auto between = [](const QByteArray& bytes, const QByteArray& open, const QByteArray& close) {
    const qsizetype start = bytes.indexOf(open);
    const qsizetype end = bytes.indexOf(close, start);
    // Returns a word instead of an empty result when a marker is absent, since one of the texts
    // below is empty and would otherwise match a missing element.
    return start < 0 || end < 0 ? QByteArray("missing") : bytes.mid(start + open.size(), end - start - open.size());
  };
  for (const QString& text : {every, QStringLiteral("<a href=\"x\">&amp; 'q'</a>"), QString()}) {
    QByteArray bytes, gpx;
    QBuffer buffer(&bytes), gpxBuffer(&gpx);
    buffer.open(QIODevice::WriteOnly);
    gpxBuffer.open(QIODevice::WriteOnly);
    {
      TKmlGpxWriter w(buffer);
      w.BeginKml(QStringLiteral("doc.kml"));
      w.BeginFolder(QStringLiteral("f"));
      TKmlGpxWriter::Placemark p;
      p.Name = text;
      // Doubling the text puts the lone high half from its end in front of another character, so
      // it is tested in the middle of a text as well.
      p.Description = text + text;
      p.HasSpeed = true;
      p.Speed = 12.25;  // an exact half: rounded away from zero, as the writer did
      p.SpeedUnit = text;
      p.Coordinates = {{-122.5, 45.5}, {-0.0, 1e-9}};
      w.WritePlacemark(p);
      w.EndFolder();
      w.EndKml();
      TKmlGpxWriter g(gpxBuffer);
      g.BeginGpx();
      g.BeginTrack(QStringLiteral("t"), QString());
      TKmlGpxWriter::TrackPoint t;
      t.Name = text;
      t.Description = text;
      t.Elevation = -0.04;
      g.WriteTrackPoint(t);
      g.EndTrack();
      g.EndGpx();
    }
    const QByteArray expected = writerText(text);
    EXPECT_EQ(between(bytes, "<Placemark>\n  <name>", "</name>"), expected);
    EXPECT_EQ(between(bytes, "<description>", "</description>"), writerText(text + text));
    EXPECT_EQ(between(bytes, "<Data name=\"speed\"><value>", "</value>"), "12.3 " + expected);
    // KML puts longitude first. A negative zero is written without its sign, and 1e-9 vanishes in
    // the eight decimals.
    EXPECT_EQ(between(bytes, "<coordinates>", "</coordinates>"), "-122.50000000,45.50000000,0 0.00000000,0.00000000,0 ");
    // The elevation does keep the sign when -0.04 rounds to zero, unlike the coordinates, because
    // the output has to match byte for byte.
    EXPECT_EQ(between(gpx, "<trkpt lat=\"", "\n    <time>"), "0.00000000\" lon=\"0.00000000\">\n    <ele>-0.0</ele>");
    EXPECT_EQ(between(gpx, "    <name>", "</name>\n    <desc>"), expected);
    EXPECT_EQ(between(gpx, "<desc>", "</desc>"), expected);
  }
}

// The points' names and descriptions are made once per trip log and per
// point from pieces already escaped; the document must be the one the
// writer gives for each point's whole texts (TTripLog::GetTripLogPointText)
// as before: a name with markup, a control character and a character
// outside the BMP, notes over two lines with markup, points every 20 minutes
// across New York's autumn change, a disabled point, in mph and km/h, in each
// zone. Every whole GPX document is compared byte for byte; the KML
// descriptions as read back.
TEST_F(TripLogExportsTest, PointNamesAndDescriptionsAreTheWritersBytesForEachPointsWholeTexts) {
  TTandDOptions().KMLOptions.Flags |= 1;  // points named
  auto withLineFeeds = [](QString text) {
    // The pairs must go first: replacing lone carriage returns before them would turn one line
    // break into two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
  };
  struct Units {
    DistUnitIndex distance;
    SpeedUnitIndex speed;
  };
  for (const char* id : localzones::kZones)
    for (const Units u : {Units{DistUnitIndex::yard, SpeedUnitIndex::mph}, Units{DistUnitIndex::meter, SpeedUnitIndex::kph}}) {
      localzones::ScopedTimeZone zone(id);
      ExportUnits units(u.distance, u.speed);
      ScopedModelPreferences prefs(&units);
      auto log = std::make_unique<TTripLog>();
      // The literal is split before the last letter because e is a hexadecimal digit and would be
      // read as part of the escape \x9F.
      log->Header.Name.set(QString::fromUtf8("<b>Elm & \"Oak\"</b>\x01 \xF0\x9F\x9A\x97 Stra\xC3\x9F" "e"));
      log->Notes = "Northbound & back\r\n<i>second</i> line";
      // The start is 4:50 UTC and the change comes at 6:00, so it falls between point 3 at about
      // 5:50 and point 4 at about 6:10.
      log->Header.StartTime = EncodeDateTime(2018, 11, 4, 4, 50, 0, 0);
      log->Header.ReferenceLongitude = -74.0 * kDeg;
      log->Header.ReferenceLatitude = 40.7 * kDeg;
      for (int k = 0; k < 12; ++k) {
        // The quarter second per step gives the points fractional seconds, so rounding in the
        // labels is compared too.
        const float time = float(k * 1200.25 / 86400);
        // Point 5 is disabled and point 7 is standing. Eleven points are thus expected in the GPX
        // and ten in the KML.
        log->Points.push_back({k == 5 ? FlipPointTime(time) : time, float(k * 1e-6), float(k * 2e-6), float(k),
                               k == 7 ? 0.0f : 8.5f + float(k), 0.3f * float(k)});
      }
      log->Initialize(false);

      QString header, label;
      log->GetTripLogPointText(0, header, label);
      QByteArray expected;
      {
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        TKmlGpxWriter w(buffer);
        w.BeginGpx();
        w.BeginTrack(log->Header.Name.get(), QString::fromUtf8(log->Notes));
        for (int i = 0; i < log->PointCount(); ++i) {
          if (!IsTimeEnabled(log->Points[size_t(i)].RelativeTime)) continue;
          const TTripLogPointValues v = TripLogPointValues(*log, i);
          // The slow way: whole texts made for one point and escaped by the writer. The export
          // under test must end in the same bytes.
          log->GetTripLogPointText(i, header, label);
          TKmlGpxWriter::TrackPoint p;
          p.Latitude = v.Latitude;
          p.Longitude = v.Longitude;
          p.Elevation = v.AltitudeM;
          // The start is in days, so the seconds are divided by 86400 before they are added.
          p.Time = log->Header.StartTime + v.Seconds / 86400;
          p.Course = v.HeadingDeg;
          p.Speed = v.SpeedMps;
          p.Name = withLineFeeds(header);
          p.Description = withLineFeeds(label);
          w.WriteTrackPoint(p);
        }
        w.EndTrack();
        w.EndGpx();
      }
      const QString gpx = writeText(*log, TFGpx);
      EXPECT_EQ(gpx.toUtf8(), expected) << id;
      EXPECT_EQ(xmlTexts(gpx).values(QStringLiteral("desc")).size(), 11) << id;

      QStringList labels;
      for (int i = 0; i < log->PointCount(); ++i)
        if (IsTimeEnabled(log->Points[size_t(i)].RelativeTime) && log->Points[size_t(i)].Speed > 0) {
          log->GetTripLogPointText(i, header, label);
          labels.prepend(XmlAllowedText(withLineFeeds(label)));  // read back last first
        }
      const QMultiMap<QString, QString> kml = xmlTexts(writeText(*log, TFGoogleKml));
      EXPECT_EQ(kml.values(QStringLiteral("description")), labels) << id;
      EXPECT_EQ(kml.values(QStringLiteral("Placemark")).size(), labels.size()) << id;
      // The map gives the latest names first, so the leading ones are the placemarks' and the
      // folder's and document's names stay out. header is still that of the last point asked, and
      // the comparison requires the same name for every placemark.
      for (const QString& name : kml.values(QStringLiteral("name")).mid(0, labels.size()))
        EXPECT_EQ(name, XmlAllowedText(withLineFeeds(header))) << id;
    }
}

// The time of every point is written digit by digit: the same text as the
// formatting of its parts, across the whole range of years, at the start and
// end of days and months.
TEST(TripLogExportTimes, XmlUtcTimesAreTheirPartsPaddedAsPrintfPadsThem) {
  // The values are days from 1899-12-30: -693593 is the first day of year 1, 36525 is the last of
  // 1999, and 43465.99999 lies 0.864 s before 2019. One part in 86400000 is a single millisecond.
  for (const double t : {-693593.0, -693593.5, -1.25, 0.0, 0.999999, 1.0 / 86400000, 36525.0, 43465.99999, 45292.5,
                         EncodeDateTime(2024, 2, 29, 23, 59, 59, 999), EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)}) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    EXPECT_EQ(XmlUtcTimeText(t), QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms))
        << std::setprecision(17) << t;
  }
  // A value that is not a number is written as day zero at midnight, so the element still holds a
  // well-formed time.
  EXPECT_EQ(XmlUtcTimeText(std::nan("")), QStringLiteral("1899-12-30T00:00:00.000Z"));
}
