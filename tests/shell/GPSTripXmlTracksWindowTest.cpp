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

// Tracks that lost points without a word: every point is read or counted in
// the one message that says why. A phone's start and end placemarks with a
// position beside its timed track make no trip log of their own; a value of
// a point that is no number costs that point; a track of several years keeps
// its later points only where a trip log's times still tell them apart.
TEST_F(GPSTripXmlTracksWindow, EveryPointIsReadOrCountedInTheMessage) {
  const std::vector<TrackFix> drive = TrackDrive(451, kDriveStart, 13600);
  const std::vector<TrackFix> shortDrive = TrackDrive(60, kDriveStart, 2000);
  // A logger that kept one track over four years: a drive of 387 or 388
  // points, one a second, each spring.
  std::vector<TrackFix> years;
  for (int y = 0; y < 4; ++y) {
    const std::vector<TrackFix> part =
        TrackDrive(y == 0 ? 388 : 387, QDateTime(QDate(2021 + y, 4, 12), QTime(7, 30), QTimeZone::utc()), 1000);
    years.insert(years.end(), part.begin(), part.end());
  }
  ASSERT_EQ(years.size(), 1549u);
  QByteArray nanGpx = LoggerGpx("Logger", shortDrive, true, false);
  const QByteArray twelfth = "<ele>" + TrackNumber(shortDrive[11].altitude, 1) + "</ele>";
  const qsizetype at = nanGpx.indexOf(twelfth, nanGpx.indexOf("lat=\"" + TrackNumber(shortDrive[11].latitude, 7)));
  ASSERT_GT(at, 0);
  nanGpx.replace(at, twelfth.size(), "<ele>NaN</ele>");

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
      {"Four springs.gpx", LoggerGpx("Four springs", years, true, false), "Four springs", 1549, -1,
       "they lie so long after the first point of their track that a trip log's time no longer tells them from the "
       "point before them",
       "point "},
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
