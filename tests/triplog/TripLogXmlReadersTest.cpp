// UTF-8 text, nearly every GPX and KML file, is read by the streaming expat
// reader; text in another encoding by the general one. Both must give the
// very same trip logs: the same text declared as ISO-8859-1 or written as
// UTF-16 is read alike to the last bit, and every number is the double its
// text reads as in the C locale. Damaged UTF-8 text is refused with its line.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QStringEncoder>
#include <cmath>
#include <cstring>
#include <random>

#include "common/TrackFileShapes.h"
#include "triplog/TripLogXmlImport.h"

namespace {

// Reads one document and hands back everything the import tells of it. QBuffer works on a byte
// array it may change, so it gets a local copy that outlives it. A refused document leaves as an
// EXmlImportError, which the damaged text test catches.
TXmlTripLogImport readBytes(const QByteArray& text) {
  QByteArray copy = text;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return ReadTripLogsFromXml(buffer, 1);
}

// The callback answers true and leaves its number as it is, so each encoding of a document is read
// under the same answers.
TXmlWaypointImport readWaypointBytes(const QByteArray& text) {
  QByteArray copy = text;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return ReadWaypointsFromXml(buffer, [](int&) { return true; });
}

// The same document declared as ISO-8859-1 (its text is ASCII) and as
// UTF-16 with a byte-order mark: both go through the general reader.
QByteArray asLatin1(const QByteArray& utf8) {
  QByteArray t = utf8;
  // Only a declaration that names UTF-8 is rewritten. One that names UTF-16 or an unknown encoding
  // stays as it is, which the damaged text test relies on. A prepended declaration ends in a
  // newline and moves all following lines down by one.
  if (t.startsWith("<?xml"))
    t.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
  else
    t.prepend("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
  // The text is decoded before it is written again, so the two bytes C3 A9 become the single byte
  // E9. Characters above U+00FF have no Latin-1 byte, so test texts must do without them.
  return QString::fromUtf8(t).toLatin1();
}
QByteArray asUtf16(const QByteArray& utf8) {
  QString t = QString::fromUtf8(utf8);
  if (t.startsWith(QLatin1String("<?xml")))
    t.replace(QLatin1String("encoding=\"UTF-8\""), QLatin1String("encoding=\"UTF-16\""));
  // The byte-order mark has to be asked for. It tells the reader the byte order, which the
  // declared name UTF-16 leaves open, and it marks the encoding of a text that has no declaration.
  QStringEncoder encoder(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
  return encoder(t);
}

// The checks of single fields go on after a difference, so one run shows all of them. A failed
// ASSERT leaves only this function; the calling test goes on with its next shape or encoding.
void expectSameImport(const TXmlTripLogImport& a, const TXmlTripLogImport& b) {
  EXPECT_EQ(a.Recognised, b.Recognised);
  EXPECT_EQ(a.PointsImported, b.PointsImported);
  EXPECT_EQ(a.Skips.NoTime, b.Skips.NoTime);
  EXPECT_EQ(a.Skips.OutOfOrder, b.Skips.OutOfOrder);
  EXPECT_EQ(a.Skips.FirstOutOfOrder, b.Skips.FirstOutOfOrder);
  EXPECT_EQ(a.Skips.Undated, b.Skips.Undated);
  EXPECT_EQ(a.Skips.FirstUndated, b.Skips.FirstUndated);
  EXPECT_EQ(a.Skips.BadPosition, b.Skips.BadPosition);
  EXPECT_EQ(a.Skips.FirstBadPosition, b.Skips.FirstBadPosition);
  EXPECT_EQ(a.Root, b.Root);
  EXPECT_EQ(a.RootNamespace, b.RootNamespace);
  EXPECT_EQ(a.Tracks, b.Tracks);
  EXPECT_EQ(a.TrackPoints, b.TrackPoints);
  EXPECT_EQ(a.TimedTrackPoints, b.TimedTrackPoints);
  EXPECT_EQ(a.UntimedPlacemarks, b.UntimedPlacemarks);
  EXPECT_EQ(a.UntimedPaths, b.UntimedPaths);
  EXPECT_EQ(a.UnplacedPlacemarks, b.UnplacedPlacemarks);
  EXPECT_EQ(a.Waypoints, b.Waypoints);
  EXPECT_EQ(a.Routes, b.Routes);
  EXPECT_EQ(a.RoutePoints, b.RoutePoints);
  // The loop indexes both lists by the same number, so a difference in size has to stop here.
  ASSERT_EQ(a.Logs.size(), b.Logs.size());
  for (size_t l = 0; l < a.Logs.size(); ++l) {
    SCOPED_TRACE(l);
    const TTripLog &x = *a.Logs[l], &y = *b.Logs[l];
    // The header is the packed record as saved: name, times, reference
    // position, source, every field.
    EXPECT_EQ(std::memcmp(&x.Header, &y.Header, sizeof x.Header), 0) << x.Header.Name.get().toStdString();
    EXPECT_EQ(x.Notes, y.Notes);
    EXPECT_EQ(x.DigitalSignatureStatus, y.DigitalSignatureStatus);
    ASSERT_EQ(x.PointCount(), y.PointCount());
    // Bytes are compared, not values: 0.0 and -0.0 would count as different. The first differing
    // point ends the comparison, so a fault in the whole track is not told once for each point.
    for (int i = 0; i < x.PointCount(); ++i)
      ASSERT_EQ(std::memcmp(&x.Points[i], &y.Points[i], sizeof(TTripLogPoint)), 0) << "point " << i;
  }
}

// A fixed time in UTC keeps the texts the same on every machine, whatever its time zone.
const QDateTime kReadersStart(QDate(2024, 5, 2), QTime(15, 13, 5), QTimeZone::utc());

// A GPX 1.0 track as a cycling computer and the benchmark write it: ele,
// time with milliseconds, course and speed, in two tracks of two segments.
QByteArray FullGpx(int Points) {
  // The text holds 4 * Points track points. Positions, elevations, courses and speeds depend on i
  // alone and so repeat in each segment; only the times run on.
  QByteArray t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\" creator=\"bench\" "
                 "xmlns=\"http://www.topografix.com/GPX/1/0\">\n";
  for (int trk = 0; trk < 2; ++trk) {
    t += " <trk>\n  <name>Caf\xc3\xa9 &amp; run " + QByteArray::number(trk) + "</name>\n  <desc>Kept</desc>\n";
    for (int seg = 0; seg < 2; ++seg) {
      t += "  <trkseg>\n";
      for (int i = 0; i < Points; ++i) {
        // Points lie 3 s apart through both segments: with 150 points the second segment starts at
        // 450 s. The second track starts 100000 s after the first, so the tracks stay in order up
        // to 16666 points a segment. The added 0 to 750 ms never turn the order round, as the
        // smallest step is 3000 - 750 = 2250 ms.
        const int s = (seg * Points + i) * 3 + trk * 100000;
        // The tiny terms fill the last decimals: i = 10 gives the latitude 45.50100001. The
        // longitude uses an integer division, so its larger part steps once in 50 points.
        t += "   <trkpt lat=\"" + QByteArray::number(45.5 + 1e-4 * (i % 5000) + 1e-9 * i, 'f', 8) + "\" lon=\"" +
             QByteArray::number(-122.6 + 1e-4 * (i / 50) - 3e-9 * i, 'f', 8) + "\">\n    <ele>" +
             QByteArray::number(30 + (i % 100) * 0.1, 'f', 1) + "</ele>\n    <time>" +
             TrackTimeText(kReadersStart.addMSecs(qint64(s) * 1000 + (i % 7) * 125)) + "</time>\n    <course>" +
             QByteArray::number((i * 37) % 360 + 0.25, 'f', 2) + "</course>\n    <speed>" +
             QByteArray::number((i % 41) * 0.37, 'f', 3) + "</speed>\n   </trkpt>\n";
      }
      t += "  </trkseg>\n";
    }
    t += " </trk>\n";
  }
  return t + "</gpx>\n";
}

TEST(TripLogXmlReaders, EveryShapeReadsAlikeInEveryEncoding) {
  const std::vector<TrackFix> fixes = TrackDrive(240, kReadersStart, 1000);
  // The first drive ends 239 s after the start and this one begins at 600 s, which leaves a pause
  // between the two tracks of the phone shape.
  const std::vector<TrackFix> later = TrackDrive(60, kReadersStart.addSecs(600), 1000, 45.6, -122.5);
  const struct {
    const char* shape;
    QByteArray text;
  } shapes[] = {
      {"logger GPX 1.1", LoggerGpx("Ride \xc3\xa9t\xc3\xa9", fixes, true, false)},
      {"GPX without namespace", LoggerGpx("Ride", fixes, false, false)},
      {"GPX whose first point has no time", LoggerGpx("Ride", fixes, true, true)},
      {"GPX 1.0 with course and speed", FullGpx(150)},
      {"desktop globe gx:Track", DesktopGlobeTrackKml("Morning drive", fixes)},
      {"phone tracker gx:MultiTrack", PhoneTrackerKml("Walk", {fixes, later}, true)},
      {"converter placemarks after the path", ConverterTrackKml("Trip", fixes, true)},
      {"logger placemarks with a start marker", LoggerPlacemarksKml(fixes, true)},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.shape);
    const TXmlTripLogImport utf8 = readBytes(s.text);
    // Two readers that both found nothing would agree, so the shape has to give a trip log before
    // the comparison means anything.
    ASSERT_FALSE(utf8.Logs.empty());
    {
      // The braces end this trace before the next encoding is read; otherwise a UTF-16 failure
      // would carry both labels.
      SCOPED_TRACE("ISO-8859-1");
      expectSameImport(utf8, readBytes(asLatin1(s.text)));
    }
    {
      SCOPED_TRACE("UTF-16");
      expectSameImport(utf8, readBytes(asUtf16(s.text)));
    }
  }
}

// Every coordinate, elevation, speed and course is the double its text
// reads as (QString::toDouble, the C locale), whatever form the number has.
TEST(TripLogXmlReaders, NumbersAreTheDoublesTheirTextsReadAs) {
  // The fixed seed gives the same 3000 texts in every run, so a failure can be repeated.
  std::mt19937 random(20261214);
  std::vector<QByteArray> lats, lons, eles, speeds;
  const auto decimal = [&](double v, int decimals) { return QByteArray::number(v, 'f', decimals); };
  // Plain decimals of every length, and forms that leave the plain path:
  // signs, blanks, exponents, no digits after or before the point.
  const char* const odd[] = {"+45.5",  " 45.25 ", "4.55e1", "45.",      ".5",  "-0",
                             "-0.000", "045.50", "45.123456789012345678901234567890", "1E1"};
  for (int i = 0; i < 3000; ++i) {
    const int decimals = int(random() % 18);
    const double u = double(random()) / double(random.max());
    // The first ten points take the odd forms. The longitude is shifted by three, so each form
    // comes once as a latitude and once as a longitude: point 0 has "+45.5" and "45.", point 9 has
    // "1E1" and "4.55e1".
    if (i < int(std::size(odd))) {
      lats.push_back(odd[i]);
      lons.push_back(odd[(i + 3) % std::size(odd)]);
    } else {
      // The limits stay inside the valid range even when rounded to no decimals: 89.9 becomes 90
      // and -179.9 becomes -180. The longitude's count of decimals is shifted by five, so 13
      // decimals in one go with none in the other.
      lats.push_back(decimal(-89.9 + 179.8 * u, decimals));
      lons.push_back(decimal(-179.9 + 359.8 * (1 - u), (decimals + 5) % 18));
    }
    eles.push_back(i < 5 ? QByteArray(odd[i]) : decimal(-400 + 9000 * u, decimals % 9));
    speeds.push_back(decimal(300 * u, (decimals + 2) % 12));
  }
  QByteArray gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"x\" "
                   "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
  for (size_t i = 0; i < lats.size(); ++i)
    gpx += "<trkpt lat=\"" + lats[i] + "\" lon=\"" + lons[i] + "\"><ele>" + eles[i] + "</ele><time>" +
           TrackTimeText(kReadersStart.addSecs(qint64(i))) + "</time><speed>" + speeds[i] + "</speed></trkpt>\n";
  gpx += "</trkseg></trk></gpx>\n";
  const TXmlTripLogImport read = readBytes(gpx);
  // One log is needed because point i is compared with text i below; a track parted into several
  // logs would break that match.
  ASSERT_EQ(read.Logs.size(), 1u);
  const TTripLog& log = *read.Logs[0];
  ASSERT_EQ(log.PointCount(), int(lats.size()));
  const double rad = M_PI / 180.0;
  const auto number = [](const QByteArray& text) {
    bool ok = false;
    const double v = QString::fromLatin1(text).trimmed().toDouble(&ok);
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(ok) << text.constData();
    return v;
  };
  // The first point is the reference of the trip log, here "+45.5" and "45." degrees. Both are
  // multiplied by the same factor as in the checks below, since exact equality depends on the same
  // operations in the same order.
  const double refLat = number(lats[0]) * rad, refLon = number(lons[0]) * rad, refEle = number(eles[0]);
  EXPECT_EQ(log.Header.ReferenceLatitude, refLat);
  EXPECT_EQ(log.Header.ReferenceLongitude, refLon);
  EXPECT_EQ(log.Header.ReferenceAltitude, refEle);
  for (size_t i = 0; i < lats.size(); ++i) {
    SCOPED_TRACE(lats[i].constData());
    const TTripLogPoint& p = log.Points[i];
    // The difference is taken in double and only then narrowed to float. Narrowing first would
    // lose digits and give other bits.
    EXPECT_EQ(p.RelativeLatitude, float(number(lats[i]) * rad - refLat));
    // The reference lies at 45 degrees and longitudes go down to -179.9, so a plain difference can
    // reach -224.9 degrees, more than half a turn.
    EXPECT_EQ(p.RelativeLongitude, float(WrapLongitudeRadians(number(lons[i]) * rad - refLon)));
    EXPECT_EQ(p.RelativeAltitude, float(number(eles[i]) - refEle));
    // The speed is stored as the number in the text, with no change of unit.
    EXPECT_EQ(p.Speed, float(number(speeds[i])));
  }
  // The general reader gives the same.
  expectSameImport(read, readBytes(asUtf16(gpx)));
}

TEST(TripLogXmlReaders, WaypointsReadAlikeInEveryEncoding) {
  // Raw strings know no escapes, so the two bytes of the accented letter stand in an ordinary
  // literal between two raw ones. The second waypoint's longitude is no number, which both readers
  // have to treat alike.
  const QByteArray gpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="x" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="45.51234567" lon="-122.61234567"><name>Main &amp; 1st ID:12</name><desc>Corner</desc></wpt>
<wpt lat="45.5" lon="bad"><name>Skipped</name></wpt>
<wpt lat="45.52" lon="-122.62"><name>Caf)"
                         "\xc3\xa9"
                         R"(</name></wpt>
</gpx>
)";
  // One placemark holds a path of two positions, the second without an altitude. The check for at
  // least two waypoints therefore asks for one from each position.
  const QByteArray kml = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark><name>Oak #7</name>
<LineString><coordinates>-122.6,45.5,3 -122.61,45.51</coordinates></LineString></Placemark></Document></kml>
)";
  for (const QByteArray& text : {gpx, kml}) {
    const TXmlWaypointImport a = readWaypointBytes(text);
    ASSERT_GE(a.Waypoints.size(), 2u);
    for (const QByteArray& other : {asLatin1(text), asUtf16(text)}) {
      const TXmlWaypointImport b = readWaypointBytes(other);
      EXPECT_EQ(a.Recognised, b.Recognised);
      ASSERT_EQ(a.Waypoints.size(), b.Waypoints.size());
      for (size_t i = 0; i < a.Waypoints.size(); ++i) {
        EXPECT_EQ(a.Waypoints[i].Identification, b.Waypoints[i].Identification);
        EXPECT_EQ(a.Waypoints[i].Comment, b.Waypoints[i].Comment);
        EXPECT_EQ(a.Waypoints[i].IDNumber, b.Waypoints[i].IDNumber);
        EXPECT_EQ(a.Waypoints[i].Latitude, b.Waypoints[i].Latitude);
        EXPECT_EQ(a.Waypoints[i].Longitude, b.Waypoints[i].Longitude);
      }
    }
  }
}

// Damaged UTF-8 text is refused with the line of the fault, as the general
// reader refuses it.
TEST(TripLogXmlReaders, DamagedUtf8TextIsRefusedWithItsLine) {
  const QByteArray good = LoggerGpx("Ride", TrackDrive(5, kReadersStart, 1000), true, false);
  // Lines: 1 declaration, 2 gpx, 3 metadata, 4 trk, 5 name, 6 trkseg, 7.. points.
  const QByteArray longName = "<name>" + QByteArray(kXmlImportTokenLimit + (1 << 20), 'a') + "</name>";
  struct Case {
    const char* what;
    // The damage is done by replacing exact pieces of the good text. If LoggerGpx writes them
    // otherwise, nothing is replaced, the text stays good and the case fails as read.
    QByteArray text;
    qint64 line;
    const char* says;  // a part of the message
  } cases[] = {
      {"truncated", good.left(good.indexOf("<trkpt", good.indexOf("<trkpt") + 1) + 12), 8, ""},
      {"bad entity", QByteArray(good).replace("<name>Ride</name>\n<trkseg>", "<name>Ride &nbsp;</name>\n<trkseg>"), 5,
       ""},
      {"bytes not UTF-8", QByteArray(good).replace("<name>Ride</name>\n<trkseg>", "<name>Caf\xe9</name>\n<trkseg>"), 5,
       ""},
      {"huge attribute",
       QByteArray(good).replace("<trkseg>\n<trkpt lat=\"",
                                "<trkseg>\n<trkpt lat=\"" + QByteArray(kXmlImportTokenLimit + (1 << 20), '4')),
       7, "larger than 4 MiB"},
      {"lat read, time not", QByteArray(good).replace("<sat>7</sat></trkpt>\n</trkseg>", "<sat>7</sat></trkpt>\n"), 13,
       ""},
      {"two roots", good + "<gpx/>\n", 15, ""},
      {"declared UTF-16, written in UTF-8", QByteArray(good).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\""), 1,
       ""},
      {"declared in an unknown encoding", QByteArray(good).replace("encoding=\"UTF-8\"", "encoding=\"x-klingon\""),
       1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool utf8 : {true, false}) {
      // asLatin1 decodes the text as UTF-8 first, which replaces the lone byte E9, so the fault
      // would not reach the reader.
      if (!utf8 && QByteArray(c.what) == "bytes not UTF-8") continue;  // they are Latin-1 there
      SCOPED_TRACE(utf8 ? "UTF-8" : "ISO-8859-1");
      try {
        readBytes(utf8 ? c.text : asLatin1(c.text));
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // below and fails the test as well.
        ADD_FAILURE() << "read";
      } catch (const EXmlImportError& e) {
        EXPECT_EQ(e.Line, c.line) << e.what();
        EXPECT_GT(e.Column, 0);
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("line %1, column ").arg(e.Line)))
            << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.says))) << e.what();
      }
    }
  }
  // A long name is no fault: it is cut, as names are.
  const TXmlTripLogImport read = readBytes(QByteArray(good).replace("<name>Ride</name>\n<trkseg>", longName + "\n<trkseg>"));
  // The name is 1 MiB longer than the token limit and still read, while an attribute of that
  // length is refused above.
  ASSERT_EQ(read.Logs.size(), 1u);
  EXPECT_EQ(read.Logs[0]->PointCount(), 5);
}

// Progress is told every 100 points on either reader.
TEST(TripLogXmlReaders, ProgressIsToldEveryHundredPoints) {
  const QByteArray text = LoggerGpx("Ride", TrackDrive(350, kReadersStart, 1000), true, false);
  for (const QByteArray& t : {text, asUtf16(text)}) {
    // The buffer is set up here because readBytes passes no progress callback.
    QByteArray copy = t;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    std::vector<int> told;
    ReadTripLogsFromXml(buffer, 1, [&told](int points) { told.push_back(points); });
    // The counts are running totals, and the last 50 of the 350 points bring no further call. The
    // parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(told, (std::vector<int>{100, 200, 300}));
  }
}

}  // namespace
