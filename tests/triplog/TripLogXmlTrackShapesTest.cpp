// Tracks as other programs write them come in with every point, at its
// place and time: gx:Track and gx:MultiTrack (markers with a time but no
// position around them add nothing), a converter's timed placemarks beside
// a LineString path, placemarks outside any Folder, a first placemark or
// trkpt without a time, GPX without a namespace. Text that gives no trip
// log is told with what it held.
#include <gtest/gtest.h>

#include <QBuffer>
#include <cmath>

#include "common/TrackFileShapes.h"
#include "triplog/TripLogXmlImport.h"

namespace {

constexpr double kRadian = 180.0 / M_PI;

TXmlTripLogImport readShape(const QByteArray& text, int first = 1) {
  QByteArray copy = text;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return ReadTripLogsFromXml(buffer, first);
}

TDateTime utcDays(const QDateTime& t) {
  const QDateTime u = t.toUTC();
  return EncodeDateTime(u.date().year(), u.date().month(), u.date().day(), u.time().hour(), u.time().minute(),
                        u.time().second(), u.time().msec());
}

// Every point of the trip log at the fix's place and time, in order.
void expectFixes(const TTripLog& log, const std::vector<TrackFix>& fixes, double positionDecimals) {
  ASSERT_EQ(log.PointCount(), int(fixes.size()));
  const double tolerance = 0.6 * std::pow(10.0, -positionDecimals) + 1e-7;
  for (size_t i = 0; i < fixes.size(); ++i) {
    SCOPED_TRACE(i);
    double lat = 0, lon = 0;
    log.GetGeographicCoordinates(int(i), lat, true, lon);
    EXPECT_NEAR(lat, fixes[i].latitude, tolerance);
    EXPECT_NEAR(lon, fixes[i].longitude, tolerance);
    const double seconds = (log.Header.StartTime + std::fabs(double(log.Points[i].RelativeTime))) * 86400;
    EXPECT_NEAR(seconds, utcDays(fixes[i].utc) * 86400, 2e-3);
  }
}

const QDateTime kStart(QDate(2024, 5, 2), QTime(15, 13, 5), QTimeZone::utc());

TEST(TripLogXmlTrackShapes, DesktopGlobeGxTrackImportsEveryPoint) {
  const std::vector<TrackFix> fixes = TrackDrive(451, kStart, 1000);
  const TXmlTripLogImport read = readShape(DesktopGlobeTrackKml("Morning drive", fixes), 3);
  ASSERT_TRUE(read.Recognised);
  ASSERT_EQ(read.Logs.size(), 1u);
  const TTripLog& log = *read.Logs[0];
  EXPECT_EQ(log.Header.Name.get(), QStringLiteral("Morning drive"));
  EXPECT_EQ(log.Header.TripLogSource, TLUnverifiedKmlFileImport);
  expectFixes(log, fixes, 6);
  EXPECT_NEAR(log.Header.ReferenceAltitude + log.Points[4].RelativeAltitude, fixes[4].altitude, 1e-3);
  EXPECT_EQ(read.PointsImported, 451);
  EXPECT_FALSE(read.Skips.Any());
}

// The drive of the review: 451 points over 1 h 42 min between a start and
// an end marker that carry a time and no position.
TEST(TripLogXmlTrackShapes, PhoneMultiTrackBetweenMarkersWithoutPositionImportsTheTrackOnly) {
  const std::vector<TrackFix> drive = TrackDrive(451, kStart, 13600);
  for (const bool inFolder : {false, true}) {
    SCOPED_TRACE(inFolder ? "in a folder" : "in the document");
    const TXmlTripLogImport one = readShape(PhoneTrackerKml("Commute", {drive}, inFolder));
    ASSERT_EQ(one.Logs.size(), 1u);
    const TTripLog& log = *one.Logs[0];
    EXPECT_EQ(log.Header.Name.get(), QStringLiteral("Commute"));
    expectFixes(log, drive, 6);
    EXPECT_NEAR(double(log.Points.back().RelativeTime) * 86400, 6120, 1e-2);  // 1 h 42 min
    EXPECT_GT(std::fabs(log.Header.ReferenceLatitude * kRadian), 45) << "not at 0 N 0 E";
    EXPECT_EQ(one.PointsImported, 451);
    EXPECT_FALSE(one.Skips.Any());
  }

  // A pause parts the drive into two gx:Tracks: both go into one trip log.
  const std::vector<TrackFix> before = TrackDrive(120, kStart, 1000);
  const std::vector<TrackFix> after = TrackDrive(80, kStart.addSecs(600), 1000, 45.6, -122.5);
  const TXmlTripLogImport two = readShape(PhoneTrackerKml("Errands", {before, after}));
  ASSERT_EQ(two.Logs.size(), 1u);
  std::vector<TrackFix> all = before;
  all.insert(all.end(), after.begin(), after.end());
  expectFixes(*two.Logs[0], all, 6);
}

TEST(TripLogXmlTrackShapes, ConverterTimedPlacemarksBesideALineStringPath) {
  const std::vector<TrackFix> fixes = TrackDrive(60, kStart, 2000);
  for (const bool pathFirst : {false, true}) {
    SCOPED_TRACE(pathFirst ? "path first" : "path last");
    const TXmlTripLogImport read = readShape(ConverterTrackKml("ACTIVE LOG", fixes, pathFirst));
    ASSERT_EQ(read.Logs.size(), 1u);
    expectFixes(*read.Logs[0], fixes, 6);
    EXPECT_EQ(read.PointsImported, 60);
    EXPECT_FALSE(read.Skips.Any()) << "the path is no point without a time";
  }
}

TEST(TripLogXmlTrackShapes, PlacemarksOutsideAFolderAndAFirstOneWithoutATime) {
  const std::vector<TrackFix> fixes = TrackDrive(40, kStart, 1000);
  const TXmlTripLogImport plain = readShape(LoggerPlacemarksKml(fixes, false));
  ASSERT_EQ(plain.Logs.size(), 1u);
  EXPECT_EQ(plain.Logs[0]->Header.Name.get(), QStringLiteral("Log"));
  expectFixes(*plain.Logs[0], fixes, 7);
  EXPECT_FALSE(plain.Skips.Any());

  // The first placemark has a position but no time: it is told as a point
  // without time, and the track starts with the first point that has one.
  const TXmlTripLogImport marked = readShape(LoggerPlacemarksKml(fixes, true));
  ASSERT_EQ(marked.Logs.size(), 1u);
  expectFixes(*marked.Logs[0], fixes, 7);
  EXPECT_EQ(marked.PointsImported, 41);
  EXPECT_EQ(marked.Skips.NoTime, 1);
}

TEST(TripLogXmlTrackShapes, GpxWithoutNamespaceAndAFirstPointWithoutATime) {
  const std::vector<TrackFix> fixes = TrackDrive(30, kStart, 1000);
  const TXmlTripLogImport rootless = readShape(LoggerGpx("Logger", fixes, false, false));
  ASSERT_TRUE(rootless.Recognised);
  ASSERT_EQ(rootless.Logs.size(), 1u);
  EXPECT_EQ(rootless.Logs[0]->Header.TripLogSource, TLUnverifiedGpxFileImport);
  EXPECT_EQ(rootless.Logs[0]->Header.Name.get(), QStringLiteral("Logger"));
  expectFixes(*rootless.Logs[0], fixes, 7);

  const TXmlTripLogImport late = readShape(LoggerGpx("Logger", fixes, true, true));
  ASSERT_EQ(late.Logs.size(), 1u);
  const std::vector<TrackFix> timed(fixes.begin() + 1, fixes.end());
  expectFixes(*late.Logs[0], timed, 7);
  EXPECT_NEAR(late.Logs[0]->Header.ReferenceAltitude + late.Logs[0]->Points[0].RelativeAltitude, timed[0].altitude,
              1e-3);
  EXPECT_EQ(late.PointsImported, 30);
  EXPECT_EQ(late.Skips.NoTime, 1);
}

// A KML root without a namespace is read as KML, and the coordinate import
// reads waypoints of a GPX root without one.
TEST(TripLogXmlTrackShapes, KmlTracksAndGpxWaypointsWithoutNamespace) {
  const std::vector<TrackFix> fixes = TrackDrive(12, kStart, 1000);
  QByteArray kml = LoggerPlacemarksKml(fixes, false);
  kml.replace(" xmlns=\"http://earth.google.com/kml/2.2\"", "");
  ASSERT_TRUE(kml.contains("<kml>\n"));
  const TXmlTripLogImport read = readShape(kml);
  EXPECT_TRUE(read.Recognised);
  ASSERT_EQ(read.Logs.size(), 1u);
  expectFixes(*read.Logs[0], fixes, 7);

  QByteArray gpx = R"(<?xml version="1.0"?><gpx version="1.0" creator="handheld">
<wpt lat="45.5" lon="-122.6"><name>Home</name></wpt><wpt lat="45.6" lon="-122.5"><name>Work</name></wpt></gpx>)";
  QBuffer buffer(&gpx);
  buffer.open(QIODevice::ReadOnly);
  const TXmlWaypointImport places = ReadWaypointsFromXml(buffer, [](int&) { return false; });
  EXPECT_TRUE(places.Recognised);
  ASSERT_EQ(places.Waypoints.size(), 2u);
  EXPECT_EQ(places.Waypoints[1].Identification, QStringLiteral("Work"));
  EXPECT_NEAR(places.Waypoints[1].Latitude * kRadian, 45.6, 1e-9);
  EXPECT_NEAR(places.Waypoints[1].Longitude * kRadian, -122.5, 1e-9);
}

// Other shapes the formats allow: a placemark or folder at the root, when
// and gx:coord interleaved, a gx:coord left without a time.
TEST(TripLogXmlTrackShapes, TracksAndPlacemarksAtTheRootAndInterleavedLists) {
  const std::vector<TrackFix> fixes = TrackDrive(5, kStart, 1000);
  QByteArray interleaved = "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
                           "<Placemark><gx:Track>";
  for (const TrackFix& f : fixes)
    interleaved += "<when>" + TrackTimeText(f.utc) + "</when><gx:coord>" + TrackNumber(f.longitude, 6) + " " +
                   TrackNumber(f.latitude, 6) + "</gx:coord>";
  interleaved += "<gx:coord>-122 45 3</gx:coord></gx:Track><name>Interleaved</name></Placemark></kml>";
  const TXmlTripLogImport read = readShape(interleaved);
  ASSERT_EQ(read.Logs.size(), 1u);
  EXPECT_EQ(read.Logs[0]->Header.Name.get(), QStringLiteral("Interleaved"));
  expectFixes(*read.Logs[0], fixes, 6);
  EXPECT_EQ(read.PointsImported, 6);
  EXPECT_EQ(read.Skips.NoTime, 1) << "the last position has no time";

  QByteArray folder = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Folder><name>Root folder</name>";
  for (const TrackFix& f : fixes)
    folder += "<Placemark><TimeStamp><when>" + TrackTimeText(f.utc) + "</when></TimeStamp><Point><coordinates>" +
              TrackNumber(f.longitude, 7) + "," + TrackNumber(f.latitude, 7) + "</coordinates></Point></Placemark>";
  folder += "</Folder></kml>";
  const TXmlTripLogImport rooted = readShape(folder);
  ASSERT_EQ(rooted.Logs.size(), 1u);
  EXPECT_EQ(rooted.Logs[0]->Header.Name.get(), QStringLiteral("Root folder"));
  expectFixes(*rooted.Logs[0], fixes, 7);
}

TEST(TripLogXmlTrackShapes, TextWithoutTimedPointsTellsWhatItHeld) {
  const QString start = QStringLiteral("\"f\" holds no GPS points with times: no trip log was imported.\n");
  struct Case {
    const char* what;
    QByteArray text;
    const char* held;
  } cases[] = {
      {"waypoints and a route",
       R"(<?xml version="1.0"?><gpx version="1.1" creator="handheld" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="45.5" lon="-122.6"><name>Home</name></wpt><wpt lat="45.6" lon="-122.6"><name>Work</name></wpt>
<wpt lat="45.7" lon="-122.6"><name>Shop</name></wpt>
<rte><name>Commute</name><rtept lat="45.5" lon="-122.6"/><rtept lat="45.55" lon="-122.6"/><rtept lat="45.6" lon="-122.6"/></rte>
</gpx>)",
       "It holds 3 waypoints and 1 route of 3 points."},
      {"a track without times",
       R"(<gpx xmlns="http://www.topografix.com/GPX/1/0"><trk><trkseg><trkpt lat="1" lon="2"/><trkpt lat="1.1" lon="2"/></trkseg></trk></gpx>)",
       "It holds 1 track of 2 points, none with a time."},
      {"places and a path",
       R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>My Places</name>
<Placemark><name>Depot</name><Point><coordinates>-122.6,45.5,0</coordinates></Point></Placemark>
<Placemark><name>Yard</name><Point><coordinates>-122.5,45.5,0</coordinates></Point></Placemark>
<Placemark><name>Route</name><LineString><coordinates>-122.6,45.5 -122.5,45.5</coordinates></LineString></Placemark>
<Placemark><name>Start</name><TimeStamp><when>2024-05-02T15:13:05Z</when></TimeStamp></Placemark>
</Document></kml>)",
       "It holds 2 placemarks with a position but no time, 1 path without times and 1 placemark with a time but no "
       "position."},
      {"an empty track", R"(<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">
<Placemark><gx:Track><altitudeMode>absolute</altitudeMode></gx:Track></Placemark></kml>)",
       "It holds 1 track without points."},
      {"nothing", R"(<gpx version="1.0"><metadata/></gpx>)", "It holds no track, route, waypoint or placemark."},
      {"another namespace", R"(<gpx xmlns="http://www.topografix.com/GPX/2/0"><trk/></gpx>)",
       "It is neither KML nor GPX 1.x text: its root element is <gpx> of the namespace "
       "\"http://www.topografix.com/GPX/2/0\"."},
      {"another kind", R"(<html><body/></html>)",
       "It is neither KML nor GPX 1.x text: its root element is <html> without a namespace."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TXmlTripLogImport read = readShape(c.text);
    EXPECT_TRUE(read.Logs.empty());
    EXPECT_EQ(NoTripLogInXmlWarning(QStringLiteral("f"), read), start + QLatin1String(c.held));
  }
}

// Drives recorded as one fix a second over long spans: a track of drives
// weeks apart, a file of two such tracks, a day of logging without a pause,
// a logger's 84 days. Every point keeps its time to the millisecond and
// the speeds of the constant drive stay constant: the track goes on in
// further trip logs where a trip log's stored time would drift, and the
// warning names where the first one starts.
TEST(TripLogXmlTrackShapes, LongTracksKeepEveryPointsTimeToTheMillisecond) {
  const QDateTime morning(QDate(2024, 1, 8), QTime(7, 30), QTimeZone::utc());
  // Drives of Seconds fixes a second apart, every Days days.
  auto drives = [&](int count, int seconds, int days, const QDateTime& first) {
    std::vector<std::vector<TrackFix>> out;
    for (int d = 0; d < count; ++d) out.push_back(TrackDrive(seconds, first.addDays(qint64(days) * d), 1000));
    return out;
  };
  auto joined = [](const std::vector<std::vector<TrackFix>>& parts) {
    std::vector<TrackFix> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  auto gpx = [](const std::vector<std::pair<QByteArray, std::vector<TrackFix>>>& tracks) {
    QByteArray t = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"A data logger\" "
                   "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (const auto& [name, fixes] : tracks) {
      t += "<trk><name>" + name + "</name><trkseg>\n";
      for (const TrackFix& f : fixes)
        t += "<trkpt lat=\"" + TrackNumber(f.latitude, 7) + "\" lon=\"" + TrackNumber(f.longitude, 7) + "\"><time>" +
             TrackTimeText(f.utc) + "</time></trkpt>\n";
      t += "</trkseg></trk>\n";
    }
    return t + "</gpx>\n";
  };
  struct Case {
    const char* what;
    std::vector<std::pair<QByteArray, std::vector<std::vector<TrackFix>>>> tracks;  // by track, its drives
  } cases[] = {
      {"one track, drives three weeks apart", {{"Commutes", drives(4, 300, 21, morning)}}},
      {"two tracks of drives weeks apart",
       {{"Spring", drives(3, 200, 35, morning)}, {"Autumn", drives(3, 200, 28, morning.addDays(240))}}},
      {"fourteen hours without a pause", {{"Survey", {TrackDrive(14 * 3600, morning, 1000)}}}},
      {"a logger's 84 days", {{"Logger", drives(84, 300, 1, morning)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<QByteArray, std::vector<TrackFix>>> files;
    for (const auto& [name, parts] : c.tracks) files.push_back({name, joined(parts)});
    const TXmlTripLogImport read = readShape(gpx(files));
    ASSERT_TRUE(read.Recognised);
    size_t log = 0;
    for (size_t t = 0; t < c.tracks.size(); ++t) {
      const std::vector<TrackFix>& fixes = files[t].second;
      size_t next = 0;  // the track's fix the next trip log starts with
      while (next < fixes.size()) {
        ASSERT_LT(log, read.Logs.size()) << "fix " << next << " of " << files[t].first.constData();
        const TTripLog& l = *read.Logs[log++];
        EXPECT_EQ(l.Header.Name.get(), QString::fromLatin1(files[t].first));
        ASSERT_GT(l.PointCount(), 0);
        ASSERT_LE(next + size_t(l.PointCount()), fixes.size());
        double worst = 0;
        size_t worstAt = 0;
        for (int i = 0; i < l.PointCount(); ++i) {
          const double stored = (l.Header.StartTime + std::fabs(double(l.Points[size_t(i)].RelativeTime))) * 86400;
          const double off = std::fabs(stored - utcDays(fixes[next + size_t(i)].utc) * 86400);
          if (off > worst) worst = off, worstAt = next + size_t(i);
        }
        EXPECT_LE(worst, 1e-3) << "fix " << worstAt << " of " << files[t].first.constData();
        // Inside each drive, away from its pauses, the speed changes only
        // as slowly as the drive's (the track bends with the latitude).
        double jump = 0;
        size_t jumpAt = 0;
        for (int i = 3; i + 2 < l.PointCount(); ++i) {
          const size_t f = next + size_t(i);
          if (fixes[f - 3].utc.secsTo(fixes[f + 2].utc) != 5) continue;
          const double a = l.Points[size_t(i - 1)].Speed, b = l.Points[size_t(i)].Speed;
          if (std::fabs(b - a) > jump * b) jump = std::fabs(b - a) / b, jumpAt = f;
        }
        EXPECT_LT(jump, 5e-3) << "speed at fix " << jumpAt << " of " << files[t].first.constData();
        next += size_t(l.PointCount());
      }
    }
    EXPECT_EQ(log, read.Logs.size()) << "no trip log besides the tracks' pieces";
    const int pieces = int(read.Logs.size() - c.tracks.size());
    EXPECT_EQ(read.Skips.TimeSplits, pieces);
    if (pieces > 0) {
      const QString warning = ImportSkipsWarning(read.PointsImported, read.Skips);
      EXPECT_TRUE(warning.startsWith(QStringLiteral("%1 more trip logs were started within tracks").arg(pieces)))
          << warning.toStdString();
      EXPECT_TRUE(warning.contains(QStringLiteral("The first starts at point "))) << warning.toStdString();
    }
  }
}

}  // namespace
