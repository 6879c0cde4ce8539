// Tracks written by phones, desktop globes, converters and loggers imported
// through the GPS view's Import: each comes in as one trip log with every
// point, as one undo step; a file with no point that has a time adds
// nothing and says what it held.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>

#include "common/TrackFileShapes.h"
#include "tests/shell/GPSMainWindowFixture.h"
#include "triplog/TripLogXmlImport.h"

namespace {

class GPSTripXmlTracksWindow : public GPSViewWindowTest {
 protected:
  QString write(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  bool undoEnabled() {
    QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));
    return undo && undo->isEnabled();
  }
};

const QDateTime kDriveStart(QDate(2024, 5, 2), QTime(15, 13, 5), QTimeZone::utc());

TEST_F(GPSTripXmlTracksWindow, TracksOfOtherProgramsImportWithEveryPoint) {
  const std::vector<TrackFix> drive = TrackDrive(451, kDriveStart, 13600);  // 1 h 42 min
  const std::vector<TrackFix> shortDrive = TrackDrive(60, kDriveStart, 2000);
  struct Case {
    const char* file;
    QByteArray text;
    const char* name;
    int points;
    double seconds;  // from the first point to the last
    int warnings;    // a point without time is told
  } cases[] = {
      {"Commute.kml", PhoneTrackerKml("Commute", {drive}, true), "Commute", 451, 6120, 0},
      {"Saved.kml", DesktopGlobeTrackKml("Saved drive", drive), "Saved drive", 451, 6120, 0},
      {"Converted.kml", ConverterTrackKml("ACTIVE LOG", shortDrive, true), "Points", 60, 118, 0},
      {"Logger.kml", LoggerPlacemarksKml(shortDrive, true), "Log", 60, 118, 1},
      {"Logger.gpx", LoggerGpx("Logger", shortDrive, false, false), "Logger", 60, 118, 0},
  };
  const std::vector<QByteArray> before = StoredTripLogCollection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sink.asked.clear();
    chooser.answers = {write(QLatin1String(c.file), c.text)};
    run("TripImport");
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
    EXPECT_EQ(list->topLevelItemCount(), 5);
    const TTripLog& log = *TripLogCollection().GetTripLog(4);
    EXPECT_EQ(log.Header.Name.get(), QLatin1String(c.name));
    EXPECT_EQ(log.PointCount(), c.points);
    EXPECT_NEAR(std::fabs(double(log.Points.back().RelativeTime)) * 86400, c.seconds, 1e-2);
    double lat = 0, lon = 0;
    log.GetGeographicCoordinates(0, lat, true, lon);
    EXPECT_NEAR(lat, 45.5, 1e-6);
    EXPECT_NEAR(lon, -122.6, 1e-6);
    EXPECT_EQ(int(sink.asked.size()), c.warnings);
    undo();
    EXPECT_EQ(StoredTripLogCollection(), before);
  }
}

TEST_F(GPSTripXmlTracksWindow, FileWithoutTimedPointsAddsNothingAndSaysWhatItHeld) {
  const QString file = write(QStringLiteral("Places.gpx"), R"(<?xml version="1.0"?>
<gpx version="1.1" creator="handheld" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="45.5" lon="-122.6"><name>Home</name></wpt><wpt lat="45.6" lon="-122.6"><name>Work</name></wpt>
<rte><name>Commute</name><rtept lat="45.5" lon="-122.6"/><rtept lat="45.6" lon="-122.6"/></rte>
</gpx>
)");
  const std::vector<QByteArray> before = StoredTripLogCollection();
  const bool undoBefore = undoEnabled();
  sink.asked.clear();
  chooser.answers = {file};
  run("TripImport");
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtWarning);
  EXPECT_EQ(sink.asked[0].text, QStringLiteral("\"%1\" holds no GPS points with times: no trip log was imported.\n"
                                               "It holds 2 waypoints and 1 route of 2 points.")
                                    .arg(file));
  EXPECT_EQ(StoredTripLogCollection(), before);
  EXPECT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(undoEnabled(), undoBefore) << "no undo step for nothing";
}

}  // namespace

// The GPX of a logger with the twelfth point's ele replaced.
QByteArray LoggerGpxWithTwelfthEle(const std::vector<TrackFix>& drive, const QByteArray& ele) {
  QByteArray gpx = LoggerGpx("Logger", drive, true, false);
  const QByteArray twelfth = "<ele>" + TrackNumber(drive[11].altitude, 1) + "</ele>";
  const qsizetype at = gpx.indexOf(twelfth, gpx.indexOf("lat=\"" + TrackNumber(drive[11].latitude, 7)));
  if (at > 0) gpx.replace(at, twelfth.size(), "<ele>" + ele + "</ele>");
  return gpx;
}

// Tracks that lost points without a word: every point is read or counted in
// the one message that says why. A phone's start and end placemarks with a
// position beside its timed track make no trip log of their own; a value of
// a point that is no number, or one outside what a receiver reports, costs
// that point.
TEST_F(GPSTripXmlTracksWindow, EveryPointIsReadOrCountedInTheMessage) {
  const std::vector<TrackFix> drive = TrackDrive(451, kDriveStart, 13600);
  const std::vector<TrackFix> shortDrive = TrackDrive(60, kDriveStart, 2000);
  const QByteArray nanGpx = LoggerGpxWithTwelfthEle(shortDrive, "NaN");
  ASSERT_TRUE(nanGpx.contains("<ele>NaN</ele>"));

  struct Case {
    const char* file;
    QByteArray text;
    const char* name;
    int total;          // points in the file
    int skipped;        // -1: some, as the message counts them
    const char* why;    // the message's reason
    const char* first;  // the first point it names
  } cases[] = {
      {"Marked.kml", PhoneTrackerKml("Commute", {drive}, false, true), "Commute", 453, 2,
       "they are placemarks within the times of a track of the file, its start or end markers",
       "point 1 of \"Commute\""},
      {"Logger NaN.gpx", nanGpx, "Logger", 60, 1, "an elevation, speed or course of theirs is not a number",
       "point 12 of \"Logger\": ele \"NaN\""},
      {"Logger high.gpx", LoggerGpxWithTwelfthEle(shortDrive, "250000.0"), "Logger", 60, 1,
       "an elevation, speed, course or heading of theirs lies outside what a receiver reports",
       "point 12 of \"Logger\": ele \"250000.0\" is not between -10000 and 100000 metres"},
  };
  const std::vector<QByteArray> before = StoredTripLogCollection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sink.asked.clear();
    chooser.answers = {write(QLatin1String(c.file), c.text)};
    run("TripImport");
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5) << "one trip log";
    const TTripLog& log = *TripLogCollection().GetTripLog(4);
    EXPECT_EQ(log.Header.Name.get(), QLatin1String(c.name));
    const int skipped = c.total - log.PointCount();
    if (c.skipped >= 0) EXPECT_EQ(skipped, c.skipped);
    EXPECT_GT(skipped, 0);
    ASSERT_EQ(sink.asked.size(), 1u) << "one message";
    const QString prefix = QStringLiteral("Of the %1 GPS points imported, %2 were skipped because %3.\nThe first: %4")
                               .arg(c.total)
                               .arg(skipped)
                               .arg(QLatin1String(c.why), QString::fromUtf8(c.first));
    EXPECT_TRUE(sink.asked[0].text.startsWith(prefix)) << sink.asked[0].text.toStdString();
    undo();
    EXPECT_EQ(StoredTripLogCollection(), before);
  }
}

// One point 250 km up in a file of two tracks, as a logger's glitch writes
// it: that point goes, said in the message; both tracks and every other
// point come in, in one undo step.
TEST_F(GPSTripXmlTracksWindow, AnAltitudeOutOfRangeCostsItsPointOnly) {
  const std::vector<TrackFix> first = TrackDrive(40, kDriveStart, 1000);
  const std::vector<TrackFix> second = TrackDrive(30, kDriveStart.addSecs(3600), 1000, 45.6);
  QByteArray gpx = LoggerGpx("Morning", first, true, false);
  QByteArray evening = LoggerGpx("Evening", second, true, false);
  const qsizetype track = evening.indexOf("<trk>"), end = evening.indexOf("</trk>") + 6;
  gpx.insert(gpx.indexOf("</gpx>"), evening.mid(track, end - track) + "\n");
  const QByteArray ele = "<ele>" + TrackNumber(second[7].altitude, 1) + "</ele>";
  const qsizetype at = gpx.indexOf(ele, gpx.indexOf("lat=\"" + TrackNumber(second[7].latitude, 7)));
  ASSERT_GT(at, 0);
  gpx.replace(at, ele.size(), "<ele>250000</ele>");
  const std::vector<QByteArray> before = StoredTripLogCollection();
  sink.asked.clear();
  chooser.answers = {write(QStringLiteral("Two drives.gpx"), gpx)};
  run("TripImport");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 6) << "both tracks";
  EXPECT_EQ(TripLogCollection().GetTripLog(4)->Header.Name.get(), QStringLiteral("Morning"));
  EXPECT_EQ(TripLogCollection().GetTripLog(4)->PointCount(), 40);
  const TTripLog& log = *TripLogCollection().GetTripLog(5);
  EXPECT_EQ(log.Header.Name.get(), QStringLiteral("Evening"));
  ASSERT_EQ(log.PointCount(), 29);
  // The point after the one that went keeps its own time and altitude.
  EXPECT_NEAR(std::fabs(double(log.Points[7].RelativeTime)) * 86400, 8, 1e-2);
  EXPECT_NEAR(log.Header.ReferenceAltitude + double(log.Points[7].RelativeAltitude), second[8].altitude, 1e-3);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text,
            QStringLiteral("Of the 70 GPS points imported, 1 were skipped because an elevation, speed, course or heading "
                           "of theirs lies outside what a receiver reports.\nThe first: point 8 of \"Evening\": ele "
                           "\"250000\" is not between -10000 and 100000 metres."));
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// A logger that kept one track for two years: a ten-minute drive at one fix a
// second every eight weeks, 7,800 points. A trip log times its points as
// singles from its first point, which after some months no longer tells one
// second from the next: the track goes on in further trip logs of its name,
// each starting with a drive, every point comes in with its own time to the
// millisecond, and the import says where the first further one starts.
TEST_F(GPSTripXmlTracksWindow, LongLoggerTrackGoesOnInFurtherTripLogsWithEveryPoint) {
  constexpr int kDrives = 13, kPerDrive = 600;
  const QDateTime firstDrive(QDate(2023, 3, 6), QTime(7, 40), QTimeZone::utc());
  std::vector<TrackFix> fixes;
  for (int d = 0; d < kDrives; ++d) {
    const std::vector<TrackFix> drive = TrackDrive(kPerDrive, firstDrive.addDays(56 * d), 1000);
    fixes.insert(fixes.end(), drive.begin(), drive.end());
  }
  ASSERT_EQ(fixes.size(), 7800u);
  struct Case {
    const char* file;
    QByteArray text;
  } cases[] = {
      {"Two years.gpx", LoggerGpx("Two years", fixes, true, false)},
      {"Two years.kml", DesktopGlobeTrackKml("Two years", fixes)},
  };
  const std::vector<QByteArray> before = StoredTripLogCollection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sink.asked.clear();
    chooser.answers = {write(QLatin1String(c.file), c.text)};
    run("TripImport");
    const int added = TripLogCollection().GetTripLogCount() - 4;
    EXPECT_GT(added, 1);
    EXPECT_LE(added, kDrives);
    // The import says where the track goes on in another trip log.
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_TRUE(sink.asked[0].text.startsWith(
        QStringLiteral("%1 more trip logs were started within tracks, so that every point keeps its time to the "
                       "millisecond")
            .arg(added - 1)))
        << sink.asked[0].text.toStdString();
    EXPECT_TRUE(sink.asked[0].text.contains(QStringLiteral("The first starts at point %1 of \"Two years\", dated ")
                                                .arg(TripLogCollection().GetTripLog(4)->PointCount() + 1)))
        << sink.asked[0].text.toStdString();
    size_t next = 0;  // the file's fix the next trip log starts with
    for (int k = 0; k < added; ++k) {
      const TTripLog& log = *TripLogCollection().GetTripLog(4 + k);
      EXPECT_EQ(log.Header.Name.get(), QStringLiteral("Two years"));
      ASSERT_GT(log.PointCount(), 0);
      EXPECT_EQ(next % kPerDrive, 0u) << "trip log " << k << " starts with a drive";
      ASSERT_LE(next + size_t(log.PointCount()), fixes.size());
      double lastTime = -1;
      for (int i = 0; i < log.PointCount(); ++i, ++next) {
        const double t = std::fabs(double(log.Points[size_t(i)].RelativeTime));
        EXPECT_GT(t, lastTime) << "trip log " << k << ", point " << i;
        lastTime = t;
        const double unixSeconds = (log.Header.StartTime + t - 25569.0) * 86400;
        EXPECT_NEAR(unixSeconds, double(fixes[next].utc.toMSecsSinceEpoch()) / 1000, 1e-3)
            << "trip log " << k << ", point " << i;
        double lat = 0, lon = 0;
        log.GetGeographicCoordinates(i, lat, true, lon);
        EXPECT_NEAR(lat, fixes[next].latitude, 1e-5);
      }
    }
    EXPECT_EQ(next, fixes.size()) << "every point";
    undo();
    EXPECT_EQ(StoredTripLogCollection(), before);
  }
}
