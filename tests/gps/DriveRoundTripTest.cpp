#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/GpsGeodesy.h"
#include "tests/tools/GpsDrive.h"

namespace {

constexpr double kRadiansPerDegree = M_PI / 180.0;

double MetresBetween(double lat1, double lon1, double lat2, double lon2) {
  TECRCoordinates a, b;
  GpsGeodesy::GetECRCoordinates(lat1, lon1, 0, a);
  GpsGeodesy::GetECRCoordinates(lat2, lon2, 0, b);
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

class SampleDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TDiagramLoadingParser parser;
    ASSERT_TRUE(ReadDiagramFileBytes(f.readAll(), parser));
    ASSERT_GE(Diagrams().Count(), 1);
  }
  void TearDown() override {
    Diagrams().Clear();
    DocumentContext::instance().reset();
  }
};

}  // namespace

// The written sentences decode to the simulated positions within a metre,
// second by second, with their speeds and headings.
TEST_F(SampleDrive, DecodedSentencesGiveBackTheSimulatedDrive) {
  for (int plan = 0; plan < DocumentContext::instance().timingPlanCount(); ++plan) {
    SCOPED_TRACE(plan);
    const std::vector<DrivePoint> points = SimulateDrive(*Diagrams().At(0), plan, DriveOptions());
    ASSERT_GT(points.size(), 30u);
    QByteArray bytes = DriveSentences(points);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    std::vector<DecodedFix> fixes;
    ASSERT_TRUE(DecodeNmea(buffer, fixes));
    ASSERT_EQ(fixes.size(), points.size());
    double worst = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fixes[i].utc, points[i].utc);
      worst =
          std::max(worst, MetresBetween(fixes[i].latitude * kRadiansPerDegree, fixes[i].longitude * kRadiansPerDegree,
                                        points[i].latitude, points[i].longitude));
      EXPECT_NEAR(fixes[i].speed, points[i].speed, 0.001);
      EXPECT_NEAR(fixes[i].heading, 90.0, 1e-9);
      EXPECT_EQ(fixes[i].satellites, 8);
      EXPECT_EQ(fixes[i].quality, 1);
    }
    EXPECT_LT(worst, 1.0);
  }
}

// The vehicle stands at the start until its green, then moves at the band
// speed and stands only at intersections, at red: the sample's AM plan
// carries the right-bound direction through on its green band, the PM plan
// favours the other direction and stops it.
TEST_F(SampleDrive, DriveStandsOnlyAtIntersectionsAndOnlyWhereThePlanStopsIt) {
  const TDiagramRoute& route = *Diagrams().At(0);
  std::vector<double> intersectionFeet;
  double feet = 0;
  for (const IntersectionLink* n = route.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    if (n != route.FirstIntersect[0]) feet += n->IntersectionParameters->Static.IntersectionWide.Distance;
    intersectionFeet.push_back(feet);
  }
  double n = 0, m = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(45.5 * kRadiansPerDegree, n, m);
  const double parallel = n * std::cos(45.5 * kRadiansPerDegree);
  struct Case {
    int plan;
    bool stopsOnTheWay;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.plan);
    const std::vector<DrivePoint> points = SimulateDrive(route, c.plan, DriveOptions());
    ASSERT_GT(points.size(), 10u);
    EXPECT_EQ(points.front().speed, 0.0);
    bool departed = false;
    int stoppedOnTheWay = 0;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
      const double at = (points[i].longitude - points.front().longitude) * parallel / 0.3048;
      const bool stands =
          points[i].longitude == points[i - 1].longitude && points[i].longitude == points[i + 1].longitude;
      if (!stands) {
        departed = true;
        continue;
      }
      EXPECT_EQ(points[i].speed, 0.0);
      const bool atIntersection = std::any_of(intersectionFeet.begin(), intersectionFeet.end(),
                                              [&](double f) { return std::fabs(f - at) < 0.01; });
      EXPECT_TRUE(atIntersection) << "stands at " << at << " ft";
      if (departed) ++stoppedOnTheWay;
    }
    EXPECT_TRUE(departed);
    EXPECT_EQ(stoppedOnTheWay > 0, c.stopsOnTheWay);
    // It drives on past the last intersection.
    EXPECT_GT((points.back().longitude - points.front().longitude) * parallel / 0.3048, intersectionFeet.back());
  }
}

// `gpstool decode` prints what the program records: the fixes the receiver
// raises as position events. The sample drive with a damaged sentence of
// each kind after every valid $GPRMC (a $GPGGA failing its checksum, a
// $GPRMC cut off, which runs into the next sentence of its line, a $GPRMC
// whose latitude, speed or hour is out of range)
// gives the same fixes as the clean drive: every second but the first, whose
// $GPRMC is the first valid one and raises no event.
TEST_F(SampleDrive, GpsToolDecodePrintsTheRecordedFixesWhateverIsDamagedBetweenThem) {
  const std::vector<DrivePoint> points = SimulateDrive(*Diagrams().At(0), 0, DriveOptions());
  ASSERT_GT(points.size(), 30u);
  const QByteArray clean = DriveSentences(points);
  const QList<QByteArray> damagedKinds = {
      "$GPGGA,120000.00,4530.0000,N,12236.0000,W,1,08,0.9,30.0,M,-19.0,M,,*00",
      "$GPRMC,120000.00,A,4530.00",
      "$GPRMC,120000.00,A,9530.0000,N,12236.0000,W,10.0,90.0,150626,,,A*00",
      "$GPRMC,120000.00,A,4530.0000,N,12236.0000,W,1e308,90.0,150626,,,A*00",
      "$GPRMC,990000.00,A,4530.0000,N,12236.0000,W,10.0,90.0,150626,,,A*00",
  };
  // The out-of-range sentences carry their right checksums: only the range makes them damaged.
  auto withChecksum = [](QByteArray s) {
    const qsizetype star = s.indexOf('*');
    if (star < 0) return s;
    unsigned x = 0;
    for (qsizetype i = 1; i < star; ++i) x ^= uint8_t(s[i]);
    return s.left(star + 1) + QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
  };
  QByteArray damaged;
  int kind = 0;
  for (const QByteArray& line : clean.split('\n')) {
    if (line.isEmpty()) continue;
    damaged += line + '\n';
    if (!line.startsWith("$GPRMC")) continue;
    const int k = kind++ % int(damagedKinds.size());
    QByteArray bad = damagedKinds[k];
    if (k == 1) {
      damaged += bad;  // the next '$' cuts it off
      continue;
    }
    bad = withChecksum(bad);
    if (k == 0) bad[bad.size() - 1] = bad.endsWith('0') ? '1' : '0';
    damaged += bad + "\r\n";
  }
  QTemporaryDir dir;
  auto decode = [&](const QByteArray& text, QByteArray& err) {
    const QString path = dir.filePath(QStringLiteral("drive.nmea"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    QProcess tool;
    tool.start(QStringLiteral(CORVANTA_GPSTOOL), {QStringLiteral("decode"), path});
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    err = tool.readAllStandardError();
    return tool.readAllStandardOutput();
  };
  QByteArray cleanErr, damagedErr;
  const QByteArray expected = decode(clean, cleanErr);
  const QList<QByteArray> lines = expected.trimmed().split('\n');
  ASSERT_EQ(size_t(lines.size()), points.size() - 1);
  for (size_t i = 1; i < points.size(); ++i)
    EXPECT_TRUE(lines[qsizetype(i - 1)].startsWith(
        points[i].utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toLatin1()))
        << lines[qsizetype(i - 1)].constData();
  EXPECT_EQ(decode(damaged, damagedErr), expected);
  EXPECT_TRUE(damagedErr.contains(" fields out of range")) << damagedErr.constData();
  EXPECT_FALSE(damagedErr.contains(" 0 checksum errors")) << damagedErr.constData();
  EXPECT_FALSE(damagedErr.contains(" 0 fields out of range")) << damagedErr.constData();
}

namespace {

// A fix line as the decoder wrote it through QDateTime and printf.
QByteArray referenceLine(const DecodedFix& f) {
  char buffer[1600];
  std::snprintf(buffer, sizeof buffer, "%s,%.7f,%.7f,%.3f,%.2f,%d,%d",
                f.utc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toLatin1().constData(),
                f.latitude, f.longitude, f.speed, f.heading, f.satellites, f.quality);
  return buffer;
}

}  // namespace

// The decoder's lines are written by hand; they are byte for byte what
// QDateTime and printf write, rounding, signs, leap days and the edges of the
// range written by hand included.
TEST(FixLine, SameBytesAsQDateTimeAndPrintf) {
  const QTimeZone utc = QTimeZone::utc();
  const QDateTime times[] = {
      QDateTime(QDate(2026, 6, 15), QTime(12, 0, 1), utc),
      QDateTime(QDate(1970, 1, 1), QTime(0, 0), utc),
      QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), utc),
      QDateTime(QDate(2000, 3, 1), QTime(0, 0, 0, 1), utc),
      QDateTime(QDate(2100, 2, 28), QTime(7, 8, 9, 10), utc),
      QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), utc),
      QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), utc),   // before 1970: as Qt writes it
      QDateTime(QDate(12345, 1, 2), QTime(3, 4, 5), utc),            // past 9999 likewise
      QDateTime(QDate(2026, 6, 15), QTime(14, 0), QTimeZone(7200)),  // another zone, written in UTC
      QDateTime(),                                                   // none: an empty time
  };
  const double values[] = {0,      -0.0,       45.5,       -122.6,      0.00000005, -0.00000005, 0.0000000499,
                           2.5e-8, 1.00000005, 123.456789, 1e15,        -1e300,     5e-324,      0.0005,
                           0.0015, 0.125,      -0.125,     89.99999999, 359.995,    179.9999999, 13.4115};
  for (const QDateTime& t : times)
    for (size_t k = 0; k < std::size(values); ++k) {
      DecodedFix f;
      f.utc = t;
      f.latitude = values[k];
      f.longitude = values[(k + 3) % std::size(values)];
      f.speed = values[(k + 7) % std::size(values)];
      f.heading = values[(k + 11) % std::size(values)];
      f.satellites = int(k) - 2;
      f.quality = k % 2 ? INT32_MIN : INT32_MAX;
      const QByteArray expected = referenceLine(f);
      EXPECT_EQ(FormatFix(f), expected);
      std::string line;
      AppendFixLine(line, f);
      EXPECT_EQ(line, expected.toStdString() + "\n");
    }
  // Not-a-number and infinities as printf writes them.
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    DecodedFix f;
    f.utc = times[0];
    f.latitude = f.longitude = f.speed = f.heading = v;
    EXPECT_EQ(FormatFix(f), referenceLine(f));
  }
}

// The decoder's written lines are those of the recorded fixes, formatted one by one.
TEST_F(SampleDrive, WrittenFixLinesAreTheRecordedFixes) {
  for (int plan = 0; plan < DocumentContext::instance().timingPlanCount(); ++plan) {
    SCOPED_TRACE(plan);
    DriveOptions options;
    options.speedShares = {0.93, 1.07, 1.01};
    QByteArray bytes = DriveSentences(SimulateDrive(*Diagrams().At(0), plan, options));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    std::vector<DecodedFix> fixes;
    ASSERT_TRUE(RecordedNmeaFixes(buffer, fixes));
    ASSERT_GT(fixes.size(), 30u);
    QByteArray expected;
    for (const DecodedFix& f : fixes) expected += referenceLine(f) + '\n';

    buffer.seek(0);
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    ASSERT_NE(out, nullptr);
    size_t count = 0;
    EXPECT_TRUE(WriteRecordedNmeaFixes(buffer, out, count));
    std::fclose(out);
    EXPECT_EQ(QByteArray(text, qsizetype(length)), expected);
    std::free(text);
    EXPECT_EQ(count, fixes.size());
  }
}
