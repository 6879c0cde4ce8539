#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <map>

#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "gps/GPSParameters.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/tools/GpsDrive.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogShapeTable.h"
#include "triplog/TripLogTableImport.h"
#include "triplog/TripLogTextTable.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

constexpr double kTableDeg = M_PI / 180;
constexpr double kTableDay = 86400.0;

class TripLogTableImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TripLogCollection().Clear();
  }
  void TearDown() override {
    TripLogCollection().Clear();
    Diagrams().Clear();
    DocumentContext::instance().reset();
    ResetGPSParameters();
  }

  // A text table read with the mapping date-and-time (UTC), latitude and
  // longitude in degrees, then speed in m/s and heading in degrees.
  static std::unique_ptr<TTripLogTextImportTable> decodedTable(const QStringList& Lines) {
    auto t = std::make_unique<TTripLogTextImportTable>();
    t->LoadFromStrings(Lines);
    t->ColumnPointField = {3, 24, 10, 42, 45, 0, 0};
    EXPECT_TRUE(t->SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
    EXPECT_TRUE(t->SelectTimeFormat(QStringLiteral("HH:MM:SS")));
    t->TimeZoneIndex = 0;
    return t;
  }

  // Every point of every trip log added, by its UTC time in milliseconds.
  struct Fix {
    double latitude, longitude, speed;
  };
  static std::map<long long, Fix> fixesOf(int From) {
    std::map<long long, Fix> fixes;
    TTripLogCollection& c = TripLogCollection();
    for (int i = From; i < c.GetTripLogCount(); ++i) {
      TTripLog& log = *c.GetTripLog(i);
      for (int k = 0; k < log.PointCount(); ++k) {
        double lat = 0, lon = 0;
        log.GetGeographicCoordinates(k, lat, true, lon);
        const long long ms = std::llround((log.Header.StartTime + log.PointTime(k)) * kTableDay * 1000);
        fixes[ms] = Fix{lat, lon, double(log.Points[size_t(k)].Speed)};
      }
    }
    return fixes;
  }

  // The steps added to the document's undo list.
  DocumentUndoSteps undo_;
  QTemporaryDir dir_;
};

QString row(int Seconds, double Lat, double Lon) {
  const int h = 10 + Seconds / 3600, m = Seconds / 60 % 60, s = Seconds % 60;
  return QString::asprintf("2025-01-31T%02d:%02d:%02dZ,%.7f,%.7f,5,90", h, m, s, Lat, Lon);
}

// Metres north as degrees of latitude, near enough for the cases below.
constexpr double kDegPerMetre = 1 / 111200.0;

TEST_F(TripLogTableImportTest, RowsAreCleanedAndSplitAtLongPauses) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> rows;  // seconds, metres north
    std::vector<int> pointsPerLog;
  } cases[] = {
      {"steady", {{0, 0}, {1, 10}, {2, 20}}, {3}},
      {"2 km jump within 10 s dropped", {{0, 0}, {1, 10}, {11, 2010}, {12, 20}}, {3}},
      {"2 km after 40 s kept", {{0, 0}, {40, 2000}, {41, 2010}}, {3}},
      {"a point back in time dropped", {{0, 0}, {5, 10}, {3, 12}, {6, 20}}, {3}},
      {"121 s pause splits", {{0, 0}, {1, 10}, {122, 20}, {123, 30}}, {2, 2}},
      {"120 s pause does not", {{0, 0}, {1, 10}, {121, 20}, {122, 30}}, {4}},
      {"two pauses, three logs in order", {{0, 0}, {200, 10}, {201, 20}, {400, 30}}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TripLogCollection().Clear();
    undo_.clear();
    QStringList lines;
    for (const auto& [seconds, north] : c.rows) lines << row(seconds, 45 + north * kDegPerMetre, -122.5);
    auto table = decodedTable(lines);
    const int added = ImportTripLogFromTable(*table, TLUnverifiedTableFileImport, "Drive");
    ASSERT_EQ(added, int(c.pointsPerLog.size()));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), added);
    double lastEnd = -1;
    for (int i = 0; i < added; ++i) {
      TTripLog& log = *TripLogCollection().GetTripLog(i);
      EXPECT_EQ(log.PointCount(), c.pointsPerLog[size_t(i)]) << i;
      EXPECT_EQ(log.Header.Name.get(), "Drive");
      EXPECT_EQ(log.Header.TripLogSource, TLUnverifiedTableFileImport);
      EXPECT_GT(log.Header.StartTime, lastEnd);  // in time order
      lastEnd = log.Header.StartTime + log.PointTime(log.PointCount() - 1);
    }
    // One undo step removes every piece.
    ASSERT_EQ(undo_.size(), 1u);
    EXPECT_TRUE(undo_[0]->Execute());
    EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  }
}

// Rows across the 180th meridian, one a second going east: no jump to drop,
// and each position read back where it was written.
TEST_F(TripLogTableImportTest, RowsAcrossTheAntimeridianKeepTheirPositions) {
  const double lons[] = {179.9997, 179.9999, -179.9999, -179.9997};
  QStringList lines;
  for (int i = 0; i < 4; ++i) lines << row(i, -17, lons[i]);
  auto table = decodedTable(lines);
  ASSERT_EQ(ImportTripLogFromTable(*table, TLUnverifiedTableFileImport, "Passage"), 1);
  const auto fixes = fixesOf(0);
  ASSERT_EQ(fixes.size(), 4u);
  int i = 0;
  for (const auto& [ms, fix] : fixes) {
    // The table hands on singles relative to the first row: a few metres.
    EXPECT_NEAR(std::remainder(fix.longitude - lons[i], 360.0), 0, 5e-5) << i;
    ++i;
  }
}

TEST_F(TripLogTableImportTest, RowsWithoutTimeOrPositionAreDroppedAndTheStartMovesOn) {
  RecordingMessageSink messages;
  ScopedMessageSink scoped(&messages);
  // The first row lacks its latitude: the second becomes the reference.
  auto table = decodedTable({"2025-01-31T10:00:00Z,,-122.5,5,90", row(1, 45.5, -122.5), row(2, 45.5001, -122.4999),
                             "2025-01-31T10:00:03Z,45.5002,,5,90"});
  ASSERT_EQ(ImportTripLogFromTable(*table, TLUnverifiedTableFileImport, "x"), 1);
  TTripLog& log = *TripLogCollection().GetTripLog(0);
  ASSERT_EQ(log.PointCount(), 2);
  EXPECT_NEAR(log.Header.ReferenceLatitude, 45.5 * kTableDeg, 1e-12);
  EXPECT_NEAR(log.Header.ReferenceLongitude, -122.5 * kTableDeg, 1e-12);
  // The start time is the first row's; the times count from it.
  EXPECT_NEAR(log.PointTime(0) * kTableDay, 1.0, 1e-3);
  EXPECT_NEAR(log.PointTime(1) * kTableDay, 2.0, 1e-3);
  double lat = 0, lon = 0;
  log.GetGeographicCoordinates(1, lat, true, lon);
  EXPECT_NEAR(lat, 45.5001, 1e-7);
  EXPECT_NEAR(lon, -122.4999, 1e-7);
  EXPECT_FLOAT_EQ(log.Points[1].Speed, 5.0f);
  EXPECT_NEAR(log.Points[1].Heading, M_PI / 2, 1e-6);
  // The bad cell is reported with its line and column, once for the import.
  ASSERT_EQ(messages.asked.size(), 1u);
  EXPECT_TRUE(messages.asked[0].text.contains("line 1, column 2")) << messages.asked[0].text.toStdString();
}

// A logger's table with one row whose clock jumped: the row goes alone, the
// trip log is neither cut after it nor split at it, and the warning says so.
TEST_F(TripLogTableImportTest, AGlitchedRowCostsOnlyItself) {
  const TDateTime start = EncodeDateTime(2025, 1, 31, 10, 0, 0, 0);
  const auto stamp = [](TDateTime t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
  };
  struct Case {
    const char* what;
    int at;
    double shiftDays;
  } cases[] = {
      {"an hour early, before the first row", 11, -1.0 / 24},
      {"1024 weeks early", 11, -7168},
      {"a day late", 11, 1},
      {"the first row a day late", 0, 1},
      {"the second row an hour early", 1, -1.0 / 24},
      {"the first row 1024 weeks early", 0, -7168},
  };
  constexpr int n = 21;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TripLogCollection().Clear();
    undo_.clear();
    RecordingMessageSink messages;
    ScopedMessageSink scoped(&messages);
    QStringList lines;
    for (int i = 0; i < n; ++i)
      lines << QString::asprintf("%s,%.7f,-122.5000000,5,0",
                                 qPrintable(stamp(start + (i + (i == c.at ? c.shiftDays * kTableDay : 0)) / kTableDay)),
                                 45.5 + i * 10 * kDegPerMetre);
    auto table = decodedTable(lines);
    ASSERT_EQ(ImportTripLogFromTable(*table, TLUnverifiedTableFileImport, "Logger"), 1);
    const TTripLog& log = *TripLogCollection().GetTripLog(0);
    ASSERT_EQ(log.PointCount(), n - 1);
    for (int k = 0; k < log.PointCount(); ++k) {
      const int i = k < c.at ? k : k + 1;
      EXPECT_TRUE(log.IsPointValid(k)) << k;
      EXPECT_NEAR((log.Header.StartTime + log.PointTime(k) - start) * kTableDay, i, 1e-3) << k;
    }
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(messages.asked[0].text.startsWith(
        QStringLiteral("Of the 21 GPS points imported, 1 were skipped because their time is out of order with "
                       "the points around them.\nThe first: point %1 of \"Logger\", dated ")
            .arg(c.at + 1)))
        << messages.asked[0].text.toStdString();
  }
}

// Rows dated where no document keeps them are refused with a message rather
// than imported to vanish from the saved document.
TEST_F(TripLogTableImportTest, RowsNoDocumentKeepsAreRefusedWithAMessage) {
  RecordingMessageSink messages;
  ScopedMessageSink scoped(&messages);
  auto table = decodedTable({"1900-01-01T10:00:00Z,45.5,-122.5,5,90", "1900-01-01T10:00:01Z,45.5001,-122.5,5,90"});
  EXPECT_EQ(ImportTripLogFromTable(*table, TLUnverifiedTableFileImport, "Old"), 0);
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  EXPECT_TRUE(undo_.empty());
  ASSERT_EQ(messages.asked.size(), 1u);
  EXPECT_EQ(messages.asked[0].text,
            QStringLiteral("Of the 2 GPS points imported, 2 were skipped because they are dated before 1950 or after "
                           "2149.\nThe first: point 1 of \"Old\", dated 1900-01-01 10:00:00 UTC."));
}

TEST_F(TripLogTableImportTest, NothingIsAddedWithoutAStartTime) {
  auto table = decodedTable({"not a time,45.5,-122.5,5,90", row(1, 45.5, -122.5)});
  EXPECT_EQ(ImportTripLogFromTable(*table, TLUnverifiedTableFileImport, "x"), 0);
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  EXPECT_TRUE(undo_.empty());
}

// The fixes that `gpstool decode` writes for a simulated drive, imported as
// a CSV table and as a shapefile made from it by ogr2ogr, give the points
// the receiver records when the drive is replayed.
TEST_F(TripLogTableImportTest, DecodedDriveImportsAsTheReplayedDrive) {
  QFile sample(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(sample.readAll(), parser));
  GPSConnection().SetToDefaults();
  InstallTripLogCollection();
  const std::vector<DrivePoint> drive = SimulateDrive(*Diagrams().At(0), 0, DriveOptions());
  ASSERT_GT(drive.size(), 30u);
  const QString nmea = dir_.filePath(QStringLiteral("drive.nmea"));
  {
    QFile out(nmea);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(DriveSentences(drive));
  }

  // The replay, as the program records it.
  TTripLogCollection& c = TripLogCollection();
  c.StartTripLogDownload();
  {
    TNMEAStandardGPSReceiver receiver;
    QObject::connect(&receiver, &TGPSReceiver::GeodeticPositionReceived,
                     [](TGPSReceiver* sender) { TripLogCollection().UpdateGPSPosition(sender); });
    QString error;
    ASSERT_TRUE(receiver.LoadFromFile(nmea, &error)) << error.toStdString();
  }
  ASSERT_EQ(c.GetTripLogCount(), 1);
  const std::map<long long, Fix> replayed = fixesOf(0);
  ASSERT_GT(replayed.size(), 30u);

  QProcess decode;
  decode.start(QStringLiteral(CORVANTA_GPSTOOL), {QStringLiteral("decode"), nmea});
  ASSERT_TRUE(decode.waitForFinished(60000));
  ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().constData();
  const QByteArray csv = decode.readAllStandardOutput();
  const QString csvFile = dir_.filePath(QStringLiteral("drive.csv"));
  {
    QFile out(csvFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(csv);
  }

  auto check = [&](const char* what, int from) {
    SCOPED_TRACE(what);
    const std::map<long long, Fix> imported = fixesOf(from);
    // Every fix decoded is imported (standing fixes too, which the
    // recorder folds), and every recorded point is among them.
    EXPECT_EQ(imported.size(), size_t(csv.count('\n')));
    for (const auto& [ms, fix] : replayed) {
      const auto it = imported.find(ms);
      ASSERT_NE(it, imported.end()) << ms;
      EXPECT_NEAR(it->second.latitude, fix.latitude, 1e-7) << ms;
      EXPECT_NEAR(it->second.longitude, fix.longitude, 1e-7) << ms;
      EXPECT_NEAR(it->second.speed, fix.speed, 1e-3) << ms;
    }
  };

  TTripLogTextImportTable text;
  QString error;
  ASSERT_TRUE(text.LoadFromFile(csvFile, error)) << error.toStdString();
  EXPECT_EQ(text.SeparatorIndex(), 0);
  text.ColumnPointField = {3, 24, 10, 42, 45, 0, 0};
  ASSERT_TRUE(text.SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
  ASSERT_TRUE(text.SelectTimeFormat(QStringLiteral("HH:MM:SS")));
  int from = c.GetTripLogCount();
  ASSERT_GE(ImportTripLogFromTable(text, TLUnverifiedTableFileImport, "csv"), 1);
  check("CSV", from);

  const QString ogr2ogr = QStandardPaths::findExecutable(QStringLiteral("ogr2ogr"));
  if (ogr2ogr.isEmpty()) GTEST_SKIP() << "ogr2ogr is not installed";
  const QString titled = dir_.filePath(QStringLiteral("titled.csv"));
  {
    QFile out(titled);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("time_utc,lat,lon,speed,heading,satellites,quality\n" + csv);
  }
  const QString shp = dir_.filePath(QStringLiteral("drive.shp"));
  QProcess convert;
  convert.start(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp, titled,
                          QStringLiteral("-oo"), QStringLiteral("X_POSSIBLE_NAMES=lon"), QStringLiteral("-oo"),
                          QStringLiteral("Y_POSSIBLE_NAMES=lat")});
  ASSERT_TRUE(convert.waitForFinished(60000));
  ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().constData();

  TTripLogShapeImportTable shape;
  ASSERT_TRUE(shape.LoadFromFile(shp, error)) << error.toStdString();
  // Our own names give x and y, and no z: the points are 2-D, so their z
  // of 0 is no altitude. Common names give the UTC time, speed and
  // heading. The speed is named without its unit, as GPX names it: m/s.
  ASSERT_EQ(shape.FieldNames.indexOf("speed"), 3);
  EXPECT_FALSE(shape.HasZ);
  EXPECT_EQ(shape.ColumnPointField, (std::vector<int>{3, 0, 0, 42, 45, 0, 0, 10, 24, 0}));
  EXPECT_EQ(shape.TimeZoneIndex, 0);
  ASSERT_TRUE(shape.SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
  ASSERT_TRUE(shape.SelectTimeFormat(QStringLiteral("HH:MM:SS")));
  from = c.GetTripLogCount();
  ASSERT_GE(ImportTripLogFromTable(shape, TLUnverifiedShapeFileImport, "shp"), 1);
  check("shapefile", from);
  EXPECT_EQ(c.GetTripLog(from)->Header.Name.get(), "drive");
}

}  // namespace
