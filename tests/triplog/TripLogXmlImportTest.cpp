/*
 * Feeds small KML and GPX texts to the trip log import through memory buffers and checks the logs,
 * skip counts and messages that come back. The first group of tests calls the reader alone,
 * through readXml, and looks at the returned TXmlTripLogImport. The fixture near the end goes
 * through ImportXmlTripLogs instead, which also works on the shared trip log collection, the undo
 * list and the message sink. Many tests swap one fragment of the two larger sample texts, so those
 * fragments must stay in the samples letter for letter: a replace that finds nothing leaves the
 * text intact.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>

#include "appbase/StreamRecords.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentUndoScope.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogXmlImport.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

// Radians per degree: the files give degrees, while the reference coordinates and headings of a
// trip log are in radians.
constexpr double kDegree = M_PI / 180.0;

// The buffer reads from a local copy that lives until the reader returns. The number passed as
// first is the one an unnamed first log would get; later logs count on from it by position, so
// with 1 an unnamed second log becomes "Imported #2". Exceptions pass through to the test.
TXmlTripLogImport readXml(const QByteArray& text, int first = 1) {
  QByteArray copy = text;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return ReadTripLogsFromXml(buffer, first);
}

// RelativeTime is a fraction of a day counted from the log's start time, so 86400 turns it into
// seconds. It is stored in single precision, hence the tolerance of a millisecond in the
// comparisons.
double secondsOf(const TTripLog& log, int i) { return double(log.Points[size_t(i)].RelativeTime) * 86400; }

// Three folders in one document; the second and third rename their trip
// logs, the document's name renames the first. The placemark before them has
// no time: it is no point of the first trip log, and is told as a point
// without time.
const char* const kThreeFolders = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
<Document id="d"> <name>Drive &amp; more</name>
  <Placemark><name>outside any folder</name><Point><coordinates>1,1,0</coordinates></Point></Placemark>
  <Folder>
    <Placemark id="p1">
      <TimeSpan><begin>2018-09-01T10:00:00Z</begin><end>2018-09-01T10:00:01Z</end></TimeSpan>
      <ExtendedData><Data name="speed"><value>33.5 kph</value></Data><Data name="heading"><value>350 </value></Data></ExtendedData>
      <Point><coordinates>-122.5,45.5,30 -100,40,0</coordinates></Point>
    </Placemark>
    <Placemark><TimeStamp><when>2018-09-01T10:00:02Z</when></TimeStamp>
      <Point><coordinates>-122.4999,45.5001,31</coordinates></Point></Placemark>
    <name>too late: the trip log has two points</name>
  </Folder>
  <Folder><name>Second</name>
    <Placemark><TimeSpan><begin>2018-09-01T03:00:10-07:00</begin></TimeSpan><Point><coordinates>-122.4,45.6</coordinates></Point></Placemark>
    <Placemark><TimeSpan><begin>2018-09-01T10:00:12.500Z</begin></TimeSpan><Point><coordinates>-122.4,45.6001</coordinates></Point></Placemark>
  </Folder>
  <Folder><name>Third</name>
    <Placemark><TimeSpan><begin>2018-09-01T11:00:00Z</begin></TimeSpan><Point><coordinates>-122.3,45.7</coordinates></Point></Placemark>
    <Placemark><TimeSpan><begin>2018-09-01T11:00:01Z</begin></TimeSpan><Point><coordinates>-122.3,45.7001</coordinates></Point></Placemark>
  </Folder>
</Document>
</kml>
)";

// The number 4 passed here must not show up in a name: the document or a folder names each of the
// three logs, and the numbered name is a fallback.
TEST(TripLogXmlImportTest, KmlFoldersBecomeTripLogsWithTimesSpeedsAndHeadings) {
  const TXmlTripLogImport read = readXml(kThreeFolders, 4);
  ASSERT_TRUE(read.Recognised);
  ASSERT_EQ(read.Logs.size(), 3u);
  // The first folder's own name comes after its second point and no longer counts, so the name of
  // the document stands.
  EXPECT_EQ(read.Logs[0]->Header.Name.get(), QStringLiteral("Drive & more"));
  EXPECT_EQ(read.Logs[1]->Header.Name.get(), QStringLiteral("Second"));
  EXPECT_EQ(read.Logs[2]->Header.Name.get(), QStringLiteral("Third"));
  const TTripLog& first = *read.Logs[0];
  EXPECT_EQ(first.Header.TripLogSource, TLUnverifiedKmlFileImport);
  EXPECT_EQ(first.DigitalSignatureStatus, DSNotSigned);
  ASSERT_EQ(first.PointCount(), 2);
  // The start is the begin of the first point's time span; its end, one second later, is not used.
  EXPECT_DOUBLE_EQ(first.Header.StartTime, EncodeDateTime(2018, 9, 1, 10, 0, 0, 0));
  EXPECT_NEAR(first.Header.ReferenceLongitude, -122.5 * kDegree, 1e-12);  // the first tuple only
  EXPECT_NEAR(first.Header.ReferenceLatitude, 45.5 * kDegree, 1e-12);
  EXPECT_DOUBLE_EQ(first.Header.ReferenceAltitude, 30);
  EXPECT_NEAR(first.Points[0].Speed, 33.5 / 3.6, 1e-4);  // 9.306 m/s
  // Headings above 180 degrees are stored as negative ones: 350 - 360 = -10.
  EXPECT_NEAR(first.Points[0].Heading, -10 * kDegree, 1e-6);
  // This point carries its time in a TimeStamp's when instead of a TimeSpan's begin; both forms
  // are read.
  EXPECT_NEAR(secondsOf(first, 1), 2, 1e-3);
  // Altitudes are kept relative to the first point: 31 - 30 = 1 m.
  EXPECT_NEAR(first.Points[1].RelativeAltitude, 1, 1e-4);
  // -07:00 is seven hours before UTC; the fraction is kept.
  const TTripLog& second = *read.Logs[1];
  EXPECT_NEAR(second.Header.StartTime, EncodeDateTime(2018, 9, 1, 10, 0, 10, 0), 1e-9);
  // From 10:00:10 UTC to 10:00:12.5 UTC. Without the shift by the zone the two points would lie
  // seven hours apart.
  EXPECT_NEAR(secondsOf(second, 1), 2.5, 1e-3);
  // Counts the points read, including those skipped later: two in each of the three folders and
  // the one outside them.
  EXPECT_EQ(read.PointsImported, 7);
  EXPECT_EQ(read.Skips.NoTime, 1);
  EXPECT_EQ(read.Skips.OutOfOrder + read.Skips.Undated + read.Skips.BadPosition, 0);
}

// Neither the document nor the folder has a name here, so the log takes the number passed in. The
// text also uses the older KML namespace, which has to be recognised as well.
TEST(TripLogXmlImportTest, DocumentNumbersFollowTheCollection) {
  const QByteArray kml = R"(<kml xmlns="http://earth.google.com/kml/2.2"><Document><Folder>
    <Placemark><TimeSpan><begin>2018-09-01T10:00:00Z</begin></TimeSpan><Point><coordinates>1,2</coordinates></Point></Placemark>
    <Placemark><TimeSpan><begin>2018-09-01T10:00:01Z</begin></TimeSpan><Point><coordinates>1,2.0001</coordinates></Point></Placemark>
  </Folder></Document></kml>)";
  const TXmlTripLogImport read = readXml(kml, 7);
  ASSERT_EQ(read.Logs.size(), 1u);
  EXPECT_EQ(read.Logs[0]->Header.Name.get(), QStringLiteral("Imported #7"));
}

const char* const kTwoTracks = R"(<?xml version="1.0"?>
<gpx version="1.0" creator="test" xmlns="http://www.topografix.com/GPX/1/0">
 <wpt lat="1" lon="2"><name>not a track</name></wpt>
 <trk><name>Main &amp; 1st</name><desc>two segments</desc>
  <trkseg>
   <trkpt lat="45.5" lon="-122.5"><ele>30.0</ele><time>2018-09-01T10:00:00Z</time><course>350</course><speed>12.5</speed><name>pt</name></trkpt>
   <trkpt lat="45.5001" lon="-122.5"><ele>31.0</ele><time>2018-09-01T10:00:01Z</time></trkpt>
  </trkseg>
  <trkseg>
   <trkpt lon="-122.5"><time>2018-09-01T10:00:02Z</time></trkpt>
   <trkpt lat="45.5002" lon="-122.5"><time>2018-09-01T10:00:03Z</time></trkpt>
  </trkseg>
 </trk>
 <trk><trkseg>
   <trkpt lat="45.6" lon="-122.6"><time>2018-09-01T12:00:00+02:00</time></trkpt>
   <trkpt lat="45.6001" lon="-122.6"><time>2018-09-01T10:00:05Z</time></trkpt>
 </trkseg></trk>
</gpx>
)";

// The two segments of the first track end up in one log, and the waypoint before the tracks makes
// none.
TEST(TripLogXmlImportTest, GpxTracksBecomeTripLogsAndSegmentsJoin) {
  const TXmlTripLogImport read = readXml(kTwoTracks);
  ASSERT_TRUE(read.Recognised);
  ASSERT_EQ(read.Logs.size(), 2u);
  const TTripLog& a = *read.Logs[0];
  EXPECT_EQ(a.Header.Name.get(), QStringLiteral("Main & 1st"));
  EXPECT_EQ(a.Notes, QByteArray("two segments"));
  EXPECT_EQ(a.Header.TripLogSource, TLUnverifiedGpxFileImport);
  ASSERT_EQ(a.PointCount(), 3);  // the point without lat is skipped
  EXPECT_NEAR(a.Points[0].Heading, -10 * kDegree, 1e-6);
  EXPECT_FLOAT_EQ(a.Points[0].Speed, 12.5f);
  EXPECT_DOUBLE_EQ(a.Header.ReferenceAltitude, 30);
  // The last point of the second segment, at 10:00:03, is timed from the start of the first
  // segment at 10:00:00.
  EXPECT_NEAR(secondsOf(a, 2), 3, 1e-3);
  const TTripLog& b = *read.Logs[1];
  // The number follows the position among the logs, not among the unnamed ones: this is the first
  // log without a name, yet it gets 2.
  EXPECT_EQ(b.Header.Name.get(), QStringLiteral("Imported #2"));
  // 12:00:00+02:00 is 10:00:00 UTC, which puts the next point, at 10:00:05Z, five seconds later.
  EXPECT_NEAR(b.Header.StartTime, EncodeDateTime(2018, 9, 1, 10, 0, 0, 0), 1e-9);
  EXPECT_NEAR(secondsOf(b, 1), 5, 1e-3);
}

// Points without a time are counted over the whole text, so the counts also cover the track whose
// log is removed.
TEST(TripLogXmlImportTest, PointsWithoutTimesAreCountedAndLogsWithoutTimesRemoved) {
  const QByteArray gpx = R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
 <trk><trkseg>
   <trkpt lat="45.5" lon="-122.5"><time>2018-09-01T10:00:00Z</time></trkpt>
   <trkpt lat="45.5001" lon="-122.5"></trkpt>
   <trkpt lat="45.5002" lon="-122.5"><time>2018-09-01T10:00:02Z</time></trkpt>
   <trkpt lat="45.5003" lon="-122.5"><time>not a time</time></trkpt>
 </trkseg></trk>
 <trk><trkseg>
   <trkpt lat="45.5" lon="-122.5"></trkpt><trkpt lat="45.6" lon="-122.5"></trkpt>
 </trkseg></trk>
</gpx>)";
  const TXmlTripLogImport read = readXml(gpx);
  ASSERT_EQ(read.Logs.size(), 1u);  // the second track had no time at all
  // Four points of the first track and two of the second, although two points remain in the end.
  EXPECT_EQ(read.PointsImported, 6);
  // Point 2 (no time) and point 4 (unreadable) of the first track, both points of the second.
  EXPECT_EQ(read.Skips.NoTime, 4);
  EXPECT_EQ(read.Skips.OutOfOrder, 0);
  EXPECT_EQ(read.Logs[0]->PointCount(), 2);  // the trailing point without time is dropped, the middle one by Initialize
  // The wording is checked with numbers of its own; the 3 is not the count of the text above,
  // which is 4.
  EXPECT_EQ(InvalidTimesWarning(6, 3),
            QStringLiteral("Of the 6 GPS points imported, 3 are invalid because they have no associated time "
                           "stamp\nThese invalid points were skipped altogether."));
}

TEST(TripLogXmlImportTest, StructureInsideAPlacemarkStartsNoTripLog) {
  // A folder and a document inside a placemark's time span once left the
  // placemark's time to a new trip log without points.
  const QByteArray kml = R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Folder>
    <Placemark><Point><coordinates>-122.5,45.5</coordinates></Point>
      <TimeSpan><begin>2018-09-01T10:00:00Z<Document><Folder><Placemark/></Folder></Document></begin>
        <when>2018-09-01T10:00:01Z</when></TimeSpan></Placemark>
    <Placemark><TimeStamp><when>2018-09-01T10:00:02Z</when></TimeStamp><Point><coordinates>-122.5,45.6</coordinates></Point></Placemark>
  </Folder></Document></kml>)";
  const TXmlTripLogImport read = readXml(kml);
  ASSERT_EQ(read.Logs.size(), 1u);
  EXPECT_EQ(read.Logs[0]->PointCount(), 2);
  // The second point is at 10:00:02, so a gap of 1 s shows that the first one has the 10:00:01 of
  // its when. With the 10:00:00 of begin it would be 2 s.
  EXPECT_NEAR(secondsOf(*read.Logs[0], 1), 1, 1e-3);
}

TEST(TripLogXmlImportTest, TrackInsideAPointTakesNoValueOfThatPoint) {
  // A trk nested inside a trkpt once sent the inner elevation to a trip log
  // without points, and ended the outer track early.
  const QByteArray gpx = R"(<gpx version="1.0" xmlns="http://www.topografix.com/GPX/1/0"><trk><trkseg>
    <trkpt lat="45.5" lon="-122.5"><time>2018-09-01T10:00:00Z</time>
      <extensions><gpx><trk><x><trkpt lat="1" lon="2"><ele>5</ele></trkpt></x></trk></gpx></extensions></trkpt>
    <trkpt lat="45.6" lon="-122.5"><ele>7</ele><time>2018-09-01T10:00:01Z</time></trkpt>
  </trkseg></trk></gpx>)";
  const TXmlTripLogImport read = readXml(gpx);
  ASSERT_EQ(read.Logs.size(), 1u);
  const TTripLog& log = *read.Logs[0];
  // The second outer point is still there, so the inner closing trk did not end the outer track,
  // and the inner trkpt added no point.
  ASSERT_EQ(log.PointCount(), 2);
  // The first point has no elevation of its own and counts as 0. The inner 5 would show up here as
  // the reference, and the 7 of the next point would then be stored as 2.
  EXPECT_EQ(log.Header.ReferenceAltitude, 0);
  EXPECT_EQ(log.Points[0].RelativeAltitude, 0);
  EXPECT_EQ(log.Points[1].RelativeAltitude, 7);
  EXPECT_NEAR(secondsOf(log, 1), 1, 1e-3);
}

// The root element's name is not enough, its namespace decides: a kml of a foreign namespace and a
// gpx of version 2/0 are passed over like html. The texts are well formed, so nothing is thrown,
// and the caller learns of it from Recognised alone.
TEST(TripLogXmlImportTest, OtherXmlIsIgnoredWithoutMessage) {
  for (const char* text : {"<kml xmlns=\"http://example.com/kml/2.2\"><Document/></kml>",
                           "<gpx xmlns=\"http://www.topografix.com/GPX/2/0\"><trk/></gpx>", "<html><body/></html>"}) {
    const TXmlTripLogImport read = readXml(text);
    EXPECT_FALSE(read.Recognised) << text;
    EXPECT_TRUE(read.Logs.empty()) << text;
  }
}

// A value of a point that is no number costs that point alone, as a
// position that cannot be read does, and is counted with the first named.
TEST(TripLogXmlImportTest, AValueThatIsNoNumberCostsItsPointAlone) {
  // Each case spoils one value in the first track, which otherwise keeps three points.
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int points;
    // Tells which point went: the log refers to its first remaining point, so losing point 1 moves
    // the reference from 45.5 to 45.5001, while losing point 2 leaves it.
    double referenceLatitude;  // degrees
    const char* first;
  } cases[] = {
      {"ele NaN", "<ele>31.0</ele>", "<ele>NaN</ele>", 2, 45.5, "point 2 of \"Main & 1st\": ele \"NaN\""},
      {"ele typed wrong", "<ele>31.0</ele>", "<ele>3l.0</ele>", 2, 45.5, "point 2 of \"Main & 1st\": ele \"3l.0\""},
      {"first speed NaN", "<speed>12.5</speed>", "<speed>nan</speed>", 2, 45.5001,
       "point 1 of \"Main & 1st\": speed \"nan\""},
      {"course infinite", "<course>350</course>", "<course>inf</course>", 2, 45.5001,
       "point 1 of \"Main & 1st\": course \"inf\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TXmlTripLogImport read = readXml(QByteArray(kTwoTracks).replace(c.from, c.to));
    ASSERT_EQ(read.Logs.size(), 2u);
    const TTripLog& log = *read.Logs[0];
    EXPECT_EQ(log.PointCount(), c.points);
    EXPECT_NEAR(log.Header.ReferenceLatitude * 180 / M_PI, c.referenceLatitude, 1e-9);
    // The point without a latitude, present in each of these texts, is not counted here, so the 1
    // is the spoiled value alone.
    EXPECT_EQ(read.Skips.BadValue, 1);
    EXPECT_EQ(read.Skips.FirstBadValue, QString::fromUtf8(c.first));
    // The second track must come through whole, whatever happened in the first.
    EXPECT_EQ(read.Logs[1]->PointCount(), 2);
  }
}

TEST(TripLogXmlImportTest, DamagedTextIsRefusedWithLineAndColumn) {
  const QByteArray good = kTwoTracks;
  const QByteArray huge = "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\">\n<trk><trkseg><trkpt lat=\"" +
                          QByteArray(kXmlImportTokenLimit + (1 << 20), '1') + "\" lon=\"2\"/></trkseg></trk></gpx>";
  struct Case {
    const char* what;
    QByteArray text;
    qint64 line;
  } cases[] = {
      {"cut", good.left(good.indexOf("<course>") + 3), 6},
      {"wrong nesting", QByteArray(good).replace("</trkseg>\n  <trkseg>", "</trk>\n  <trkseg>"), 8},
      {"huge attribute", huge, 2},
      {"empty", QByteArray(), 1},
  };
  for (const Case& c : cases) {
    try {
      readXml(c.text);
      ADD_FAILURE() << c.what << " was read";
    } catch (const EXmlImportError& e) {
      EXPECT_EQ(e.Line, c.line) << c.what << ": " << e.what();
      // Columns count from 1, for the empty text as well.
      EXPECT_GT(e.Column, 0) << c.what;
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("line %1, column ").arg(e.Line))) << e.what();
    }
  }
}

// Courses and headings are degrees clockwise from north: GPX gives 0 to 360
// and this program writes -180 to 180. Outside that the value is no reading
// (not stepped down by 360, which never ends on 1e20): its point goes,
// counted and named for the warning, and the rest of the file comes in.
TEST(TripLogXmlImportTest, CoursesAndHeadingsOutsideTheirRangeCostTheirPoint) {
  struct Case {
    const char* value;
    double degrees;  // NAN: the point goes
  } cases[] = {
      {"350", -10}, {"359.5", -0.5}, {"0.5", 0.5}, {"-90", -90}, {"-180", -180}, {"180", 180},
      {"1e20", NAN}, {"-1e20", NAN}, {"360.5", NAN}, {"-180.5", NAN}, {"1e308", NAN},
  };
  // Each value runs through both formats, as the course of a GPX point and as the heading of a KML
  // placemark.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const QByteArray gpx = QByteArray(kTwoTracks).replace("<course>350</course>",
                                                           "<course>" + QByteArray(c.value) + "</course>");
    // The KML heading is read as plain digits after an optional sign.
    const double plain = std::strtod(c.value, nullptr);
    // Read as plain digits, "1e20" would stop at the e and give 1 degree, a valid heading. Written
    // out it is 1 followed by twenty zeros, which is out of range as intended.
    const QByteArray digits = QByteArray::number(plain, 'f', 1);
    const QByteArray kml = QByteArray(kThreeFolders).replace("<value>350 </value>", "<value>" + digits + "</value>");
    for (const bool isGpx : {true, false}) {
      SCOPED_TRACE(isGpx ? "gpx" : "kml");
      // The unchanged text gives the counts to compare with, so one set of checks serves both
      // formats: GPX goes from 3 points to 2, KML from 2 to 1. The log with a single point left is
      // still kept.
      const TXmlTripLogImport intact = readXml(isGpx ? QByteArray(kTwoTracks) : QByteArray(kThreeFolders));
      const TXmlTripLogImport read = readXml(isGpx ? gpx : kml);
      ASSERT_EQ(read.Logs.size(), intact.Logs.size());
      if (std::isnan(c.degrees)) {
        EXPECT_EQ(read.Skips.OutOfRange, 1);
        EXPECT_EQ(read.Logs[0]->PointCount(), intact.Logs[0]->PointCount() - 1);
        // A skipped point has been read all the same, so this count does not drop.
        EXPECT_EQ(read.PointsImported, intact.PointsImported);
        // GPX quotes the course as it was written. For KML the check takes at most 40 digits and
        // no closing quote, because 1e308 written out has more than 300 digits.
        const QString what = isGpx ? QStringLiteral("course \"%1\"").arg(QLatin1String(c.value))
                                   : QStringLiteral("heading \"%1").arg(QLatin1String(digits.left(40)));
        if (isGpx)
          EXPECT_TRUE(read.Skips.FirstOutOfRange.startsWith(QStringLiteral("point 1 of \"Main & 1st\": ")))
              << read.Skips.FirstOutOfRange.toStdString();
        EXPECT_TRUE(read.Skips.FirstOutOfRange.contains(what)) << read.Skips.FirstOutOfRange.toStdString();
        EXPECT_TRUE(read.Skips.FirstOutOfRange.endsWith(QStringLiteral("is not between -180 and 360 degrees")))
            << read.Skips.FirstOutOfRange.toStdString();
        EXPECT_TRUE(ImportSkipsWarning(read.PointsImported, read.Skips)
                        .contains(QStringLiteral("1 were skipped because an elevation, speed, course or heading of "
                                                 "theirs lies outside what a receiver reports")));
      } else {
        EXPECT_EQ(read.Skips.OutOfRange, 0);
        // Values above 180 come down by 360, as 359.5 to -0.5; both 180 and -180 stay as they are.
        EXPECT_NEAR(read.Logs[0]->Points[0].Heading, c.degrees * kDegree, 1e-6);
      }
    }
  }
}

// Elevations and speeds are held to the ranges of a receiver's NMEA fix: a
// value outside is no reading (rather than stored as an infinite single and
// written back as "inf"): it costs its point, as a NaN does, and is named.
TEST(TripLogXmlImportTest, ElevationsAndSpeedsOutsideTheirRangeCostTheirPoint) {
  struct Case {
    const char* element;
    const char* value;
    double stored;  // NAN: the point goes
  } cases[] = {
      {"ele", "1e39", NAN},    {"ele", "-1e39", NAN},   {"ele", "100001", NAN}, {"ele", "-10001", NAN},
      {"ele", "8848.86", 8848.86}, {"ele", "-430.5", -430.5}, {"speed", "1e39", NAN}, {"speed", "-0.5", NAN},
      {"speed", "515", NAN},   {"speed", "12.25", 12.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.value);
    const QByteArray tag = c.element;
    // The value under test sits in the middle point, so the first one still gives the start time
    // and the last one shows that reading goes on after a loss.
    const QByteArray gpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.0" creator="logger" xmlns="http://www.topografix.com/GPX/1/0">
<trk><name>Ride</name><trkseg>
<trkpt lat="45.5" lon="-122.5"><time>2018-09-01T09:59:59Z</time></trkpt>
<trkpt lat="45.5" lon="-122.5"><)" + tag + ">" + c.value + "</" + tag + R"(><time>2018-09-01T10:00:00Z</time></trkpt>
<trkpt lat="45.5001" lon="-122.5"><time>2018-09-01T10:00:01Z</time></trkpt>
</trkseg></trk></gpx>
)";
    const TXmlTripLogImport read = readXml(gpx);
    ASSERT_EQ(read.Logs.size(), 1u);
    const TTripLog& log = *read.Logs[0];
    EXPECT_EQ(read.PointsImported, 3);
    if (std::isnan(c.stored)) {
      ASSERT_EQ(log.PointCount(), 2);
      // With the middle point gone, the last one follows the first directly: from 09:59:59 to
      // 10:00:01 are 2 s.
      EXPECT_NEAR(secondsOf(log, 1), 2, 1e-3) << "the point after it stays";
      EXPECT_EQ(read.Skips.OutOfRange, 1);
      EXPECT_TRUE(read.Skips.FirstOutOfRange.startsWith(
          QStringLiteral("point 2 of \"Ride\": %1 \"%2\" is not between").arg(QLatin1String(c.element), QLatin1String(c.value))))
          << read.Skips.FirstOutOfRange.toStdString();
    } else {
      ASSERT_EQ(log.PointCount(), 3);
      EXPECT_EQ(read.Skips.OutOfRange, 0);
      if (tag == "ele") {
        // Reference and relative altitude are added up, so the check holds whichever point
        // supplied the reference.
        EXPECT_NEAR(log.Header.ReferenceAltitude + double(log.Points[1].RelativeAltitude), c.stored, 1e-3);
      } else {
        EXPECT_NEAR(log.Points[1].Speed, c.stored, 1e-6);
      }
    }
  }
  // A KML altitude out of range costs its placemark, as an unreadable one does.
  const QByteArray kml = QByteArray(kThreeFolders).replace("-122.4999,45.5001,31", "-122.4999,45.5001,1e39");
  const TXmlTripLogImport read = readXml(kml);
  // The altitude is part of the coordinates tuple, so it counts as a bad position and not under
  // OutOfRange.
  EXPECT_EQ(read.Skips.BadPosition, 1);
  EXPECT_TRUE(read.Skips.FirstBadPosition.contains(QLatin1String("-122.4999,45.5001,1e39")))
      << read.Skips.FirstBadPosition.toStdString();
  for (const auto& log : read.Logs)
    for (const TTripLogPoint& p : log->Points) EXPECT_TRUE(std::isfinite(p.RelativeAltitude));
  // The exporter takes plain pointers; the logs still belong to read, which has to outlive the
  // call.
  std::vector<TTripLog*> logs;
  for (const auto& log : read.Logs) logs.push_back(log.get());
  EXPECT_FALSE(TripLogsText(logs, TFGpx, QStringLiteral("doc")).contains(QLatin1String("inf")));
}

// A track across the ±180° meridian, as a chart plotter writes it east of
// Fiji: the steps are metres, so are the speeds; the headings point east; and
// the positions read and written back are the ones recorded.
TEST(TripLogXmlImportTest, TrackAcrossTheAntimeridianKeepsItsSpeedsAndPositions) {
  // Steps of 0.0002 degree throughout, also from 179.9999 to -179.9999, where plain subtraction
  // would give almost a full turn.
  const double lons[] = {179.9995, 179.9997, 179.9999, -179.9999, -179.9997, -179.9995};
  QByteArray gpx = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" creator="Plotter 7" version="1.1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<metadata><time>2019-05-04T22:00:00Z</time></metadata>
<trk><name>Passage</name><trkseg>
)";
  // The points are one second apart, so the metres of a step are also the speed in metres per
  // second.
  for (int i = 0; i < 6; ++i)
    gpx += QByteArray("<trkpt lat=\"-17.000000\" lon=\"") + QByteArray::number(lons[i], 'f', 6) +
           "\"><ele>2.0</ele><time>2019-05-04T22:00:0" + QByteArray::number(i) + "Z</time></trkpt>\n";
  gpx += "</trkseg></trk></gpx>\n";
  const TXmlTripLogImport read = readXml(gpx);
  ASSERT_EQ(read.Logs.size(), 1u);
  const TTripLog& log = *read.Logs[0];
  ASSERT_EQ(log.PointCount(), 6);
  // 0.0002 degree of longitude at 17 degrees south each second.
  const double metresPerStep =
      0.0002 * kDegree * log.RadiusOfCurvatureInPrimeVertical * std::cos(-17 * kDegree);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const TTripLogPoint& p = log.Points[size_t(i)];
    // The text holds neither speed nor course, so both are worked out from the positions. A step
    // is about 21.3 m here; one measured the long way round the earth would miss by far.
    EXPECT_NEAR(p.Speed, metresPerStep, 0.01 * metresPerStep);
    EXPECT_NEAR(p.Heading, M_PI / 2, 0.01);
    // Starts at the second point because the distance needs the one before it.
    if (i > 0) EXPECT_NEAR(log.GetArcDistanceMeters(log.Points[size_t(i - 1)], p), metresPerStep, 0.05);
    double lat = 0, lon = 0;
    log.GetGeographicCoordinates(i, lat, true, lon);
    // Longitudes inside a log may run on past 180 degrees, so they are wrapped before being
    // compared with the recorded ones.
    EXPECT_NEAR(WrapLongitudeDegrees(lon), lons[i], 1e-7);  // about a centimetre
  }
  const QString text = TripLogsText({const_cast<TTripLog*>(&log)}, TFGpx, QStringLiteral("doc"));
  // The written text must hold the recorded values with their signs: -179.99990000, not
  // 180.00010000.
  for (const double lon : lons)
    EXPECT_TRUE(text.contains(QStringLiteral("lon=\"%1\"").arg(lon, 0, 'f', 8))) << lon << "\n" << text.toStdString();
}

// A number or a time longer than the text kept of an element would be read
// as another value once cut: it is refused. The first tuple of a placemark
// counts however far into its coordinates it lies.
TEST(TripLogXmlImportTest, OverlongValuesAreRefusedAndCoordinatesReadWhole) {
  // 70 KiB of leading zeros do not change a number, but a text cut at 64 KiB would be nothing but
  // zeros: 31.5 would be read as 0.
  const QByteArray zeros(70 * 1024, '0');
  try {
    readXml(QByteArray(kTwoTracks).replace("<ele>30.0</ele>", "<ele>" + zeros + "31.5</ele>"));
    ADD_FAILURE() << "the elevation was read";
  } catch (const EXmlImportError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("the ele text is longer than 64 KiB"))) << e.what();
  }
  try {
    readXml(QByteArray(kTwoTracks).replace("<course>350</course>", "<course>" + zeros + "350</course>"));
    ADD_FAILURE() << "the course was read";
  } catch (const EXmlImportError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("the course text is longer than 64 KiB")))
        << e.what();
  }
  try {
    // In KML the number stands in a value element, so the message names value and not heading.
    readXml(QByteArray(kThreeFolders).replace("<value>350 </value>", "<value>" + zeros + "350</value>"));
    ADD_FAILURE() << "the heading was read";
  } catch (const EXmlImportError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("the value text is longer than 64 KiB")))
        << e.what();
  }
  // Long data the import does not read stays harmless.
  const QByteArray note = "<Data name=\"note\"><value>" + QByteArray(70 * 1024, 'n') + "</value></Data>";
  // The same length is accepted under a Data name the import has no use for; refusing it would
  // lose a whole file over a long note.
  EXPECT_EQ(readXml(QByteArray(kThreeFolders).replace("<ExtendedData>", "<ExtendedData>" + note)).Logs.size(), 3u);
  // Coordinates are not refused at this length: the blanks push the first tuple past 64 KiB, and
  // it must still be found.
  const QByteArray blanks(70 * 1024, ' ');
  const TXmlTripLogImport read = readXml(
      QByteArray(kThreeFolders).replace("<coordinates>-122.5,45.5,30 ", "<coordinates>" + blanks + "-122.5,45.5,30 "));
  ASSERT_EQ(read.Logs.size(), 3u);
  EXPECT_NEAR(read.Logs[0]->Header.ReferenceLongitude, -122.5 * kDegree, 1e-12);
  EXPECT_NEAR(read.Logs[0]->Header.ReferenceLatitude, 45.5 * kDegree, 1e-12);
}

TEST(TripLogXmlImportTest, NumberAndDateHelpers) {
  // The position goes in as the start of the search and comes out behind the number. In "a 1e5"
  // the search skips to index 2, reads 1 and stops at the e, index 3; with no number in the text
  // it ends at the text's end.
  struct NumberCase {
    const char* line;
    int start;
    bool ok;
    double number;
    int end;
  } numbers[] = {{"33.5 kph", 0, true, 33.5, 4}, {"  -12.25,4", 0, true, -12.25, 8},
                 {"x", 0, false, 0, 1},          {"a 1e5", 0, true, 1, 3},
                 {"1,2", 2, true, 2, 3},         {"", 0, false, 0, 0}};
  for (const NumberCase& c : numbers) {
    int pos = c.start;
    double n = 0;
    EXPECT_EQ(GetNumberFromString(QString::fromLatin1(c.line), pos, n), c.ok) << c.line;
    // The number is compared after a success alone; after a failure the position is still checked.
    if (c.ok) EXPECT_DOUBLE_EQ(n, c.number) << c.line;
    EXPECT_EQ(pos, c.end) << c.line;
  }
  struct DateCase {
    const char* text;
    // The offset is taken off to get UTC: 10:00 at -07:00 is 17:00, at +0130 it is 08:30. A time
    // without a zone counts as UTC, and 0 stands for a text that cannot be read, such as month 13,
    // hour 25 or a blank in place of the T.
    TDateTime utc;
  } dates[] = {{"2018-09-01T10:00:00-07:00", EncodeDateTime(2018, 9, 1, 17, 0, 0, 0)},
               {"2018-09-01T10:00:00Z", EncodeDateTime(2018, 9, 1, 10, 0, 0, 0)},
               {"2018-09-01T10:00:00+0130", EncodeDateTime(2018, 9, 1, 8, 30, 0, 0)},
               {"2018-09-01T10:00:00.250Z", EncodeDateTime(2018, 9, 1, 10, 0, 0, 250)},
               {"2018-09-01T10:00:00", EncodeDateTime(2018, 9, 1, 10, 0, 0, 0)},
               {"2018-13-01T10:00:00Z", 0},
               {"2018-09-01 10:00:00", 0},
               {"2018-09-01T25:00:00Z", 0}};
  for (const DateCase& c : dates)
    EXPECT_NEAR(GetDateTimeFromString(QString::fromLatin1(c.text)), c.utc, 1e-9) << c.text;
}

// The collection-level import: one undo step for what it added; a damaged
// file leaves every trip log as it was.
class CollectionImportTest : public ::testing::Test {
 protected:
  // The collection is shared by the whole test program, and the counts and "Imported #" numbers
  // below assume that it starts empty.
  void SetUp() override {
    TripLogCollection().Clear();
  }
  void TearDown() override {
    TripLogCollection().Clear();
  }
  // Returns how many trip logs were added. The second argument is the name of the source as the
  // messages quote it.
  int importText(const QByteArray& text) {
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ImportXmlTripLogs(buffer, QStringLiteral("clipboard"));
  }
  // Declared before the scoped sink that holds its address: members are destroyed in reverse
  // order, so the sink is still there when the scope ends.
  RecordingMessageSink sink_;
  ScopedMessageSink scopedSink_{&sink_};
  // The steps added to the document's undo list.
  DocumentUndoSteps undo_;
};

TEST_F(CollectionImportTest, ImportAddsWithOneUndoStepAndDamageChangesNothing) {
  TripLogCollection().AppendNewLog().Header.Name.set(QStringLiteral("kept"));
  EXPECT_EQ(importText(kTwoTracks), 2);
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 3);
  // One log was there already, so numbering starts at 2. The first track has a name of its own and
  // the second becomes 3.
  EXPECT_EQ(TripLogCollection().GetTripLog(2)->Header.Name.get(), QStringLiteral("Imported #3"));
  ASSERT_EQ(undo_.size(), 1u);
  // Every point had its time; the one without a latitude is reported.
  ASSERT_EQ(sink_.asked.size(), 1u);
  // Points are numbered through the segments of a track: the first point of the second segment is
  // number 3. A missing attribute is shown as an empty one.
  EXPECT_TRUE(sink_.asked[0].text.contains(QStringLiteral("point 3 of \"Main & 1st\": lat \"\" lon \"-122.5\"")))
      << sink_.asked[0].text.toStdString();
  sink_.asked.clear();
  try {
    // The first 300 bytes end inside the first point of the first track, so the error comes after
    // reading has begun a trip log. At this level it arrives as EReadError, with the source named
    // in front of the line.
    importText(QByteArray(kTwoTracks).left(300));
    ADD_FAILURE() << "a cut file was imported";
  } catch (const EReadError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String("\"clipboard\" cannot be imported: line ")))
        << e.what();
  }
  // The count and the undo list are as the successful import left them; nothing of the half-read
  // track has been added.
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 3);
  EXPECT_EQ(undo_.size(), 1u);
  // Running the one step takes out both imported logs and leaves the one that was there before.
  undo_.back()->Execute();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 1);
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->Header.Name.get(), QStringLiteral("kept"));
}

// A step pushed for an import that added nothing would have no log of its own to take back, so the
// undo list must stay empty.
TEST_F(CollectionImportTest, ImportWithoutTimesPushesNoUndoThatCouldRemoveAnotherLog) {
  TripLogCollection().AppendNewLog().Header.Name.set(QStringLiteral("kept"));
  const QByteArray noTimes = R"(<gpx xmlns="http://www.topografix.com/GPX/1/0"><trk><trkseg>
    <trkpt lat="1" lon="2"/><trkpt lat="1.1" lon="2"/></trkseg></trk></gpx>)";
  EXPECT_EQ(importText(noTimes), 0);
  EXPECT_TRUE(undo_.empty());
  // One message, telling that nothing came in and what the text held.
  ASSERT_EQ(sink_.asked.size(), 1u);
  EXPECT_EQ(sink_.asked[0].type, mtWarning);
  EXPECT_EQ(sink_.asked[0].text, QStringLiteral("\"clipboard\" holds no GPS points with times: no trip log was "
                                                "imported.\nIt holds 1 track of 2 points, none with a time."));
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 1);
}

}  // namespace
