// Tracks as devices and other programs write them, with the faults the
// field brings: a fix whose clock jumped (an hour, a GPS week rollover, a
// day), tracks dated where no document keeps them, a point whose position
// is "undefined". Each fault costs its own point, and the warning says what
// it found.
#include <gtest/gtest.h>

#include <QBuffer>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "common/TrackFileShapes.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentUndoScope.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTimeOrder.h"
#include "triplog/TripLogXmlImport.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

constexpr double kGlitchDay = 86400.0;
const TDateTime kRideStart = EncodeDateTime(2019, 6, 1, 9, 30, 0, 0);

QString isoUtc(TDateTime t, bool Z = true) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(t, y, mo, d);
  DecodeTime(t, h, mi, s, ms);
  return QString::asprintf("%04d-%02d-%02d%c%02d:%02d:%02d%s", y, mo, d, Z ? 'T' : ' ', h, mi, s, Z ? "Z" : " UTC");
}

// The shapes the review met, each as its kind of program writes it.
enum class Shape { CyclingComputerGpx11, LoggerGpx10, GlobeKml };
const char* shapeName(Shape s) {
  switch (s) {
    case Shape::CyclingComputerGpx11:
      return "GPX 1.1 of a cycling computer";
    case Shape::LoggerGpx10:
      return "GPX 1.0 of a data logger";
    case Shape::GlobeKml:
      return "KML of timed placemarks";
  }
  return "";
}
const char* trackNameOf(Shape s) {
  switch (s) {
    case Shape::CyclingComputerGpx11:
      return "Morning Ride";
    case Shape::LoggerGpx10:
      return "ACTIVE LOG";
    case Shape::GlobeKml:
      return "Points";
  }
  return "";
}

double latitudeOf(int i) { return 45.5 + i * 0.00005; }

// One point a second going north from kRideStart; Time(i) may change a
// point's time, Lat(i) its latitude attribute text.
QByteArray trackFile(Shape shape, int n, const std::function<TDateTime(int)>& Time,
                     const std::function<QString(int)>& Lat = {}) {
  const auto lat = [&](int i) { return Lat ? Lat(i) : QString::number(latitudeOf(i), 'f', 7); };
  QString t;
  switch (shape) {
    case Shape::CyclingComputerGpx11:
      t += QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<gpx creator=\"Edge 530\" version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
               "http://www.topografix.com/GPX/1/1/gpx.xsd\" "
               "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
               " <metadata>\n  <link href=\"connect.example\"><text>Edge</text></link>\n  <time>%1</time>\n "
               "</metadata>\n"
               " <trk>\n  <name>Morning Ride</name>\n  <type>cycling</type>\n  <trkseg>\n")
               .arg(isoUtc(kRideStart));
      for (int i = 0; i < n; ++i)
        t += QStringLiteral(
                 "   <trkpt lat=\"%1\" lon=\"-122.6000000\">\n    <ele>%2</ele>\n    <time>%3</time>\n"
                 "    <extensions>\n     <gpxtpx:TrackPointExtension>\n      <gpxtpx:atemp>21</gpxtpx:atemp>\n"
                 "      <gpxtpx:hr>112</gpxtpx:hr>\n      <gpxtpx:cad>80</gpxtpx:cad>\n"
                 "     </gpxtpx:TrackPointExtension>\n    </extensions>\n   </trkpt>\n")
                 .arg(lat(i))
                 .arg(31.4 + i * 0.1, 0, 'f', 1)
                 .arg(isoUtc(Time(i)));
      t += QStringLiteral("  </trkseg>\n </trk>\n</gpx>\n");
      break;
    case Shape::LoggerGpx10:
      t += QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<gpx version=\"1.0\" creator=\"GPSBabel - https://www.gpsbabel.org\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"http://www.topografix.com/GPX/1/0\" "
               "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 http://www.topografix.com/GPX/1/0/gpx.xsd\">\n"
               "<time>%1</time>\n<bounds minlat=\"45.5\" minlon=\"-122.6\" maxlat=\"45.7\" maxlon=\"-122.6\"/>\n"
               "<trk>\n  <name>ACTIVE LOG</name>\n<trkseg>\n")
               .arg(isoUtc(kRideStart));
      for (int i = 0; i < n; ++i)
        t += QStringLiteral(
                 "<trkpt lat=\"%1\" lon=\"-122.600000000\">\n  <ele>31.000000</ele>\n  <time>%2</time>\n"
                 "  <course>0.000000</course>\n  <speed>5.560000</speed>\n  <fix>3d</fix>\n  <sat>8</sat>\n"
                 "</trkpt>\n")
                 .arg(lat(i))
                 .arg(isoUtc(Time(i)));
      t += QStringLiteral("</trkseg>\n</trk>\n</gpx>\n");
      break;
    case Shape::GlobeKml:
      t += QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
          "<Document>\n  <name>Track.kml</name>\n"
          "  <Style id=\"pt\"><IconStyle><scale>0.5</scale></IconStyle></Style>\n"
          "  <Folder>\n    <name>Points</name>\n");
      for (int i = 0; i < n; ++i)
        t += QStringLiteral(
                 "    <Placemark>\n      <name>%1</name>\n      <TimeStamp><when>%2</when></TimeStamp>\n"
                 "      <styleUrl>#pt</styleUrl>\n      <Point><coordinates>-122.6,%3,31</coordinates></Point>\n"
                 "    </Placemark>\n")
                 .arg(i + 1)
                 .arg(isoUtc(Time(i)))
                 .arg(lat(i));
      t += QStringLiteral("  </Folder>\n</Document>\n</kml>\n");
      break;
  }
  return t.toUtf8();
}

TXmlTripLogImport readGlitched(const QByteArray& text) {
  QByteArray copy = text;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return ReadTripLogsFromXml(buffer, 1);
}

TDateTime second(int i) { return kRideStart + i / kGlitchDay; }

struct Glitch {
  const char* what;
  double shiftDays;  // added to the point's time
  const char* says;  // how the warning measures it against its neighbour
};
const Glitch kGlitches[] = {
    {"an hour early", -1.0 / 24, "1.0 h before the point before it"},
    {"1024 weeks early", -1024 * 7.0, "7168.0 days before the point before it"},
    {"a day late", 1, "24.0 h after the point after it"},
};

// Whether every point of the trip log is the file's point of that index
// (the glitched one passed over), in time and position.
void expectFileOrderWithout(const TTripLog& log, int n, int glitched) {
  ASSERT_EQ(log.PointCount(), n - 1);
  for (int k = 0; k < log.PointCount(); ++k) {
    const int i = k < glitched ? k : k + 1;
    ASSERT_TRUE(log.IsPointValid(k)) << k;
    ASSERT_NEAR((log.Header.StartTime + log.PointTime(k) - second(i)) * kGlitchDay, 0, 1e-3) << k;
    double lat = 0, lon = 0;
    log.GetGeographicCoordinates(k, lat, true, lon);
    ASSERT_NEAR(lat, latitudeOf(i), 1e-6) << k;
  }
}

// A real logger's track of 21 points with one fix whose clock jumped:
// every other point stays where and when the file has it, and the glitch
// is reported for what it is.
TEST(TripLogImportGlitches, OneGlitchedTimeCostsOnlyItsPoint) {
  constexpr int n = 21;
  for (const Shape shape : {Shape::CyclingComputerGpx11, Shape::LoggerGpx10, Shape::GlobeKml})
    for (const Glitch& g : kGlitches)
      for (const int at : {0, 1, 11}) {
        // An hour early, the first point is in order: only one so early that
        // the others' seconds could not be stored after it goes.
        if (at == 0 && g.shiftDays < 0 && g.shiftDays > -1000) continue;
        SCOPED_TRACE(testing::Message() << shapeName(shape) << ", point " << at + 1 << " " << g.what);
        const TDateTime glitched = second(at) + g.shiftDays;
        const TXmlTripLogImport read =
            readGlitched(trackFile(shape, n, [&](int i) { return i == at ? glitched : second(i); }));
        ASSERT_EQ(read.Logs.size(), 1u);
        expectFileOrderWithout(*read.Logs[0], n, at);
        EXPECT_EQ(read.PointsImported, n);
        EXPECT_EQ(read.Skips.NoTime, 0);
        EXPECT_EQ(read.Skips.OutOfOrder, 1);
        const QString says = at != 0           ? QString::fromUtf8(g.says)
                             : g.shiftDays > 0 ? QStringLiteral("24.0 h after the point after it")
                                               : QStringLiteral("7168.0 days before the point after it");
        EXPECT_EQ(read.Skips.FirstOutOfOrder,
                  QStringLiteral("point %1 of \"%2\", dated %3, %4")
                      .arg(at + 1)
                      .arg(QLatin1String(trackNameOf(shape)), isoUtc(glitched, false), says));
      }
}

// An hour of fixes a second with one glitch keeps 3,599 of its 3,600 points
// wherever the glitch lies.
TEST(TripLogImportGlitches, AnHourLongTrackKeepsAllButTheGlitch) {
  constexpr int n = 3600;
  for (const Glitch& g : kGlitches)
    for (const int at : {0, 1, 1800, 3598}) {
      if (at == 0 && g.shiftDays < 0 && g.shiftDays > -1000) continue;  // in order, a pause before the second
      SCOPED_TRACE(testing::Message() << "point " << at + 1 << " " << g.what);
      const TXmlTripLogImport read = readGlitched(
          trackFile(Shape::LoggerGpx10, n, [&](int i) { return second(i) + (i == at ? g.shiftDays : 0); }));
      ASSERT_EQ(read.Logs.size(), 1u);
      expectFileOrderWithout(*read.Logs[0], n, at);
      EXPECT_EQ(read.Skips.OutOfOrder, 1);
    }
}

class GlitchImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TripLogCollection().Clear();
  }
  void TearDown() override {
    TripLogCollection().Clear();
  }
  int import(const QByteArray& text) {
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ImportXmlTripLogs(buffer, QStringLiteral("ride.gpx"));
  }
  RecordingMessageSink sink_;
  ScopedMessageSink scopedSink_{&sink_};
  // The steps added to the document's undo list.
  DocumentUndoSteps undo_;
};

// The warning after the import names the kind of fault, how many points it
// cost and the first of them, instead of calling a glitched time missing.
TEST_F(GlitchImportTest, TheWarningSaysWhatItFound) {
  const TDateTime early = second(11) - 1.0 / 24;
  ASSERT_EQ(import(trackFile(Shape::LoggerGpx10, 21, [&](int i) { return i == 11 ? early : second(i); })), 1);
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->PointCount(), 20);
  ASSERT_EQ(sink_.asked.size(), 1u);
  EXPECT_EQ(sink_.asked[0].type, mtWarning);
  EXPECT_EQ(sink_.asked[0].text,
            QStringLiteral("Of the 21 GPS points imported, 1 were skipped because their time is out of order with the "
                           "points around them.\nThe first: point 12 of \"ACTIVE LOG\", dated 2019-06-01 08:30:11 UTC, "
                           "1.0 h before the point before it."));
  EXPECT_FALSE(sink_.asked[0].text.contains(QStringLiteral("time stamp")));
}

// Tracks dated where no document keeps them (the reader refuses a start
// before 1950 or from 2150 on) are refused by the import with a message,
// not added to vanish at the next save; a track of today with one such
// point loses that point alone.
TEST_F(GlitchImportTest, TracksNoDocumentKeepsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    TDateTime start;
  } cases[] = {
      {"1899, a clock never set", EncodeDateTime(1899, 12, 30, 0, 0, 5, 0)},
      {"1949", EncodeDateTime(1949, 12, 31, 23, 0, 0, 0)},
      {"2150", EncodeDateTime(2150, 1, 1, 0, 0, 0, 0)},
      {"2200", EncodeDateTime(2200, 6, 1, 12, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.asked.clear();
    EXPECT_EQ(import(trackFile(Shape::CyclingComputerGpx11, 5, [&](int i) { return c.start + i / kGlitchDay; })), 0);
    EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
    EXPECT_TRUE(undo_.empty());
    // One message: nothing was imported, what the text held, and why its
    // timed points were passed over.
    ASSERT_EQ(sink_.asked.size(), 1u);
    EXPECT_EQ(sink_.asked[0].text,
              QStringLiteral("\"ride.gpx\" holds no GPS points with times: no trip log was imported.\n"
                             "It holds 1 track of 5 points, 5 with a time.\n\n"
                             "Of the 5 GPS points imported, 5 were skipped because they are dated before 1950 or after "
                             "2149.\nThe first: point 1 of \"Morning Ride\", dated %1.")
                  .arg(isoUtc(c.start, false)));
  }
  sink_.asked.clear();
  const TDateTime far = EncodeDateTime(2200, 6, 1, 12, 0, 0, 0);
  ASSERT_EQ(import(trackFile(Shape::CyclingComputerGpx11, 9, [&](int i) { return i == 4 ? far : second(i); })), 1);
  const TTripLog& kept = *TripLogCollection().GetTripLog(0);
  expectFileOrderWithout(kept, 9, 4);
  EXPECT_TRUE(kept.IsValid());
  ASSERT_EQ(sink_.asked.size(), 1u);
  EXPECT_TRUE(sink_.asked[0].text.contains(QStringLiteral("1 were skipped because they are dated before 1950")));
}

// A point whose position cannot be read is skipped and reported; the rest
// of a long track imports.
TEST_F(GlitchImportTest, OneBadCoordinateCostsOnlyItsPoint) {
  struct Case {
    const char* what;
    Shape shape;
    QString lat;
    QString says;
  } cases[] = {
      {"lat undefined", Shape::CyclingComputerGpx11, QStringLiteral("undefined"),
       QStringLiteral("point 250 of \"Morning Ride\": lat \"undefined\" lon \"-122.6000000\"")},
      {"lat empty", Shape::LoggerGpx10, QString(),
       QStringLiteral("point 250 of \"ACTIVE LOG\": lat \"\" lon \"-122.600000000\"")},
      {"lat NaN", Shape::LoggerGpx10, QStringLiteral("NaN"),
       QStringLiteral("point 250 of \"ACTIVE LOG\": lat \"NaN\" lon \"-122.600000000\"")},
      {"lat off the earth", Shape::CyclingComputerGpx11, QStringLiteral("95.5"),
       QStringLiteral("point 250 of \"Morning Ride\": lat \"95.5\" lon \"-122.6000000\"")},
      {"KML latitude undefined", Shape::GlobeKml, QStringLiteral("undefined"),
       QStringLiteral("point 250 of \"Points\": coordinates \"-122.6,undefined,31\"")},
      {"KML latitude off the earth", Shape::GlobeKml, QStringLiteral("-91"),
       QStringLiteral("point 250 of \"Points\": coordinates \"-122.6,-91,31\"")},
  };
  constexpr int n = 500, bad = 249;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TripLogCollection().Clear();
    sink_.asked.clear();
    const QByteArray text =
        trackFile(c.shape, n, second, [&](int i) { return i == bad ? c.lat : QString::number(latitudeOf(i), 'f', 7); });
    ASSERT_EQ(import(text), 1);
    expectFileOrderWithout(*TripLogCollection().GetTripLog(0), n, bad);
    ASSERT_EQ(sink_.asked.size(), 1u);
    EXPECT_EQ(sink_.asked[0].text,
              QStringLiteral("Of the %1 GPS points imported, 1 were skipped because their position cannot be read.\n"
                             "The first: %2.")
                  .arg(n)
                  .arg(c.says));
  }
}

// A KML placemark whose coordinates are empty or missing is no point at the
// reference position: it is skipped and reported.
TEST_F(GlitchImportTest, PlacemarksWithoutCoordinatesAreSkipped) {
  QByteArray text = trackFile(Shape::GlobeKml, 6, second);
  text.replace("<Point><coordinates>-122.6,45.5000500,31</coordinates></Point>",
               "<Point><coordinates> </coordinates></Point>");
  text.replace("<Point><coordinates>-122.6,45.5001000,31</coordinates></Point>", "");
  ASSERT_EQ(import(text), 1);
  const TTripLog& log = *TripLogCollection().GetTripLog(0);
  ASSERT_EQ(log.PointCount(), 4);
  double lat = 0, lon = 0;
  log.GetGeographicCoordinates(1, lat, true, lon);
  EXPECT_NEAR(lat, latitudeOf(3), 1e-6);
  EXPECT_NEAR((log.Header.StartTime + log.PointTime(1) - second(3)) * kGlitchDay, 0, 1e-3);
  ASSERT_EQ(sink_.asked.size(), 1u);
  EXPECT_EQ(sink_.asked[0].text,
            QStringLiteral("Of the 6 GPS points imported, 2 were skipped because their position cannot be read.\n"
                           "The first: point 2 of \"Points\": it has no coordinates."));
}

// The points of a gx:Track go the way of trkpts: a glitched time, a date no
// document keeps or a gx:coord that cannot be read costs its own point and
// is reported, and the start and end markers of a phone's track around it
// are no points at all.
TEST_F(GlitchImportTest, GxTrackPointsAreSkippedAloneAsTrkptsAre) {
  constexpr int n = 40, at = 17;
  const QDateTime start(QDate(2024, 5, 2), QTime(15, 13, 5), QTimeZone::utc());
  const std::vector<TrackFix> drive = TrackDrive(n, start, 1000);
  const auto coordText = [](const TrackFix& f) {
    return TrackNumber(f.longitude, 6) + " " + TrackNumber(f.latitude, 6) + " " + TrackNumber(f.altitude, 1);
  };
  const QByteArray coord = coordText(drive[at]);
  const auto days = [](const QDateTime& t) {
    const QDateTime u = t.toUTC();
    return EncodeDateTime(u.date().year(), u.date().month(), u.date().day(), u.time().hour(), u.time().minute(),
                          u.time().second(), u.time().msec());
  };
  struct Case {
    const char* what;
    QDateTime time;    // of point at, when it changes
    QByteArray coord;  // of point at, when it changes
    QString says;
  } cases[] = {
      {"an hour early",
       start.addSecs(at - 3600),
       {},
       QStringLiteral("their time is out of order with the points around them.\nThe first: point 18 of \"%1\", dated "
                      "2024-05-02 14:13:22 UTC, 1.0 h before the point before it")},
      {"dated 2200",
       QDateTime(QDate(2200, 6, 1), QTime(12, 0), QTimeZone::utc()),
       {},
       QStringLiteral("they are dated before 1950 or after 2149.\nThe first: point 18 of \"%1\", dated 2200-06-01 "
                      "12:00:00 UTC")},
      {"latitude undefined",
       {},
       "-122.598810 undefined 31.0",
       QStringLiteral("their position cannot be read.\nThe first: point 18 of \"%1\": gx:coord \"-122.598810 "
                      "undefined 31.0\"")},
      {"latitude off the earth",
       {},
       "-122.598810 95.5",
       QStringLiteral("their position cannot be read.\nThe first: point 18 of \"%1\": gx:coord \"-122.598810 95.5\"")},
  };
  ASSERT_EQ(coord, QByteArray("-122.598810 45.501870 34.0"));
  for (const bool phone : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (phone ? "phone's gx:MultiTrack, " : "desktop globe's gx:Track, ") << c.what);
      TripLogCollection().Clear();
      sink_.asked.clear();
      std::vector<TrackFix> fixes = drive;
      if (c.time.isValid()) fixes[at].utc = c.time;
      const QByteArray name = phone ? "Commute" : "Saved drive";
      QByteArray text = phone ? PhoneTrackerKml(name, {fixes}, true) : DesktopGlobeTrackKml(name, fixes);
      if (!c.coord.isEmpty()) {
        ASSERT_EQ(text.count("<gx:coord>" + coord + "</gx:coord>"), 1);
        text.replace("<gx:coord>" + coord + "</gx:coord>", "<gx:coord>" + c.coord + "</gx:coord>");
      }
      ASSERT_EQ(import(text), 1);
      const TTripLog& log = *TripLogCollection().GetTripLog(0);
      EXPECT_EQ(log.Header.Name.get(), QLatin1String(name));
      ASSERT_EQ(log.PointCount(), n - 1);
      for (int k = 0; k < log.PointCount(); ++k) {
        const TrackFix& f = drive[size_t(k < at ? k : k + 1)];
        double lat = 0, lon = 0;
        log.GetGeographicCoordinates(k, lat, true, lon);
        ASSERT_NEAR(lat, f.latitude, 1e-6) << k;
        ASSERT_NEAR(lon, f.longitude, 1e-6) << k;
        ASSERT_TRUE(log.IsPointValid(k)) << k;
        ASSERT_NEAR((log.Header.StartTime + log.PointTime(k) - days(f.utc)) * kGlitchDay, 0, 1e-3) << k;
      }
      // One warning, counting the track's points only.
      ASSERT_EQ(sink_.asked.size(), 1u);
      EXPECT_EQ(sink_.asked[0].text, QStringLiteral("Of the %1 GPS points imported, 1 were skipped because %2.")
                                         .arg(n)
                                         .arg(c.says.arg(QLatin1String(name))));
    }
}

}  // namespace

namespace {

// Longest strictly rising subsequence by the quadratic recurrence, as the
// reference for the kept count.
size_t longestRisingByRecurrence(const std::vector<double>& t, bool firstFixed) {
  std::vector<size_t> best(t.size(), 0);
  size_t longest = 0;
  for (size_t i = firstFixed ? 1 : 0; i < t.size(); ++i) {
    if (std::isnan(t[i]) || (firstFixed && !(t[i] > t[0]))) continue;
    best[i] = 1;
    for (size_t j = firstFixed ? 1 : 0; j < i; ++j)
      if (best[j] > 0 && t[j] < t[i]) best[i] = std::max(best[i], best[j] + 1);
    longest = std::max(longest, best[i]);
  }
  return longest + (firstFixed ? 1 : 0);
}

// On random tracks with runs, repeats, jumps and missing times the points
// kept rise strictly in file order and are as many as any rising sequence.
TEST(TripLogImportGlitches, KeptTimesAreALongestRisingSequence) {
  uint32_t seed = 12345;
  const auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 400; ++round) {
    const size_t n = next() % 40;
    std::vector<double> t(n);
    double clock = 0;
    for (double& v : t) {
      const unsigned r = next() % 10;
      clock += 1;
      v = r == 0 ? NAN : r == 1 ? clock - double(next() % 50) : r == 2 ? clock + double(next() % 50) : clock;
      if (r == 3) clock -= 1;  // a time written twice
    }
    for (const bool firstFixed : {false, true}) {
      if (firstFixed && n == 0) continue;
      const std::vector<bool> keep = LongestRisingTimes(t, firstFixed);
      ASSERT_EQ(keep.size(), n);
      size_t kept = 0;
      double last = -HUGE_VAL;
      for (size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        ++kept;
        if (!(firstFixed && i == 0)) {
          ASSERT_FALSE(std::isnan(t[i])) << round;
          ASSERT_GT(t[i], last) << round << " " << i;
        }
        last = t[i];
      }
      if (firstFixed) ASSERT_TRUE(keep[0]);
      ASSERT_EQ(kept, longestRisingByRecurrence(t, firstFixed)) << round;
    }
  }
}

}  // namespace
