#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "GpsAppTestSupport.h"
#include "model/LocalTimeZones.h"
#include "tools/SampleNetwork.h"

using namespace gpsapp;

namespace {

constexpr double kLiveDeg = 3.14159265358979323846 / 180.0;
constexpr double kLat = 45.5 * kLiveDeg, kLon = -122.6 * kLiveDeg;

TECRCoordinates EcrAt(double latitude, double longitude) {
  TECRCoordinates p{};
  GpsGeodesy::GetECRCoordinates(latitude, longitude, 0, p);
  return p;
}

double FeetFromSegment(const TECRCoordinates& a, const TECRCoordinates& b, const TECRCoordinates& q) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double len2 = dx * dx + dy * dy + dz * dz;
  double t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy + (q.z - a.z) * dz) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - q.x, ey = a.y + t * dy - q.y, ez = a.z + t * dz - q.z;
  return std::sqrt(ex * ex + ey * ey + ez * ez) / kMetresPerFoot;
}

// The sample network with one intersection placed: the drive runs east
// through it; the path passes it when a segment comes within 15 feet.
class LiveCrossing : public ::testing::Test {
 protected:
  GpsStateGuard guard;
  RecordingSounds sounds;
  FakeReceiver receiver;
  IntersectionLink* placed = nullptr;
  int straddleCalls = 0;
  std::vector<bool> segmentOnly;
  // The placed intersection at its position; a path passes it within 15 feet
  // (nothing passes while straddles is false).
  struct Geometry : IIntersectionGeometry {
    LiveCrossing* fixture = nullptr;
    bool straddles = true;
    bool IntersectionPoint(const TDiagramRoute&, IntersectionLink* node, TECRCoordinates& xyz) override {
      if (node != fixture->placed) return false;
      xyz = EcrAt(kLat, kLon);
      return true;
    }
    bool StraddlesIntersection(const TDiagramRoute&, IntersectionLink*, const TECRCoordinates&,
                               const TECRCoordinates& start, const TECRCoordinates& p, bool only) override {
      if (!straddles) return false;
      ++fixture->straddleCalls;
      fixture->segmentOnly.push_back(only);
      return FeetFromSegment(start, p, EcrAt(kLat, kLon)) < 15.0;
    }
  } geometry;

  void SetUp() override {
    samplenet::BuildSampleNetwork();
    placed = Diagrams().At(0)->FirstIntersect[0]->NextIntersect[0];
    SetGPSSoundPlayer(&sounds);
    GPSConnection().MakeSounds = MS_NodeCrossed;
    geometry.fixture = this;
    SetIntersectionGeometry(&geometry);
    GPSLiveTrack().ResetGPSPosition();
  }
  void TearDown() override { samplenet::ClearDocument(); }

  // A fix `feet` east of the intersection.
  void FixAt(double feet) {
    receiver.latitude = kLat;
    receiver.longitude = kLon + feet * kMetresPerFoot / (6378137.0 * std::cos(kLat));
    GPSLiveTrack().UpdateGPSPosition(receiver);
  }
  int Crossings() const {
    return int(std::count(sounds.played.begin(), sounds.played.end(), QStringLiteral("NodeCrossed.Wav")));
  }
};

}  // namespace

TEST_F(LiveCrossing, FirstFixOnlySeedsTheStartPoint) {
  FixAt(0);
  EXPECT_EQ(Crossings(), 0);
  EXPECT_EQ(straddleCalls, 0);
  EXPECT_EQ(GPSLiveTrack().GPSPointCount, 1);
  FixAt(5);
  EXPECT_EQ(Crossings(), 1) << "the second fix is tested on the segment from the first";
  EXPECT_EQ(segmentOnly, std::vector<bool>{true});
  FixAt(10);
  EXPECT_EQ(segmentOnly.back(), false) << "from the third fix on the point before counts too";
}

// Jitter at one intersection: one sound with "just once" (bit 16 clear), one
// per detected crossing without it; more than 100 feet away, the same
// intersection sounds again.
TEST_F(LiveCrossing, JitterSoundsOncePerIntersectionUnlessEveryCrossingIsAsked) {
  struct Case {
    uint8_t sounds;
    int expectedThrough, expectedBack;
  };
  for (const Case& c : {Case{MS_NodeCrossed, 1, 2}, Case{uint8_t(MS_NodeCrossed | MS_EveryCrossing), 4, 8}}) {
    SCOPED_TRACE(int(c.sounds));
    sounds.played.clear();
    GPSLiveTrack().ResetGPSPosition();
    GPSConnection().MakeSounds = c.sounds;
    for (double feet = -40; feet <= 40; feet += 10) FixAt(feet);  // four segments pass within 15 ft
    EXPECT_EQ(Crossings(), c.expectedThrough);
    for (double feet = 50; feet <= 160; feet += 10) FixAt(feet);
    for (double feet = 150; feet >= -40; feet -= 10) FixAt(feet);  // back through, 100+ ft later
    EXPECT_EQ(Crossings(), c.expectedBack);
  }
  GPSConnection().MakeSounds = 0;
  sounds.played.clear();
  for (double feet = -40; feet <= 40; feet += 10) FixAt(feet);
  EXPECT_EQ(Crossings(), 0) << "bit 8 clear: no crossing sound";
}

// Without a geometry to test against (the trip-log geometry not connected)
// nothing sounds and the start points still move on.
TEST_F(LiveCrossing, NoStraddleTestMeansNoSound) {
  geometry.straddles = false;
  for (double feet = -40; feet <= 40; feet += 10) FixAt(feet);
  EXPECT_EQ(Crossings(), 0);
  EXPECT_EQ(GPSLiveTrack().GPSPointCount, 3);
}

TEST(GPSTimeLog, FileNameFollowsTheDocument) {
  const struct {
    const char* document;
    const char* log;
  } cases[] = {{"/data/Main Street.Dgm", "/data/Main Street.GPSLog.TSV"},
               {"/data/v1.2/Net", "/data/v1.2/Net.GPSLog.TSV"},
               {"", ".GPSLog.TSV"}};
  for (const auto& c : cases)
    EXPECT_EQ(GPSTimeLogFileName(QString::fromUtf8(c.document)), QString::fromUtf8(c.log)) << c.document;
}

// One line per fix: the PC's local time, the fix's UTC as local time,
// degrees, feet, miles per hour and degrees, in every zone.
TEST(GPSTimeLog, LineTextInEveryZone) {
  const struct {
    const char* zone;
    const char* pc;
    const char* gps;
  } cases[] = {{"UTC", "6/15/2026\t12:00:05", "6/15/2026\t12:00:00"},
               {"Europe/Berlin", "6/15/2026\t14:00:05", "6/15/2026\t14:00:00"},
               {"America/New_York", "6/15/2026\t08:00:05", "6/15/2026\t08:00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    localzones::ScopedTimeZone zone(c.zone);
    FakeReceiver r;
    r.latitude = 45.5 * kLiveDeg;
    r.longitude = -122.6 * kLiveDeg;
    r.altitude = 30.48;
    r.speed = 0.44704 * 25;
    r.course = 90 * kLiveDeg;
    r.utc = UtcToDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc()));
    QByteArray line;
    ASSERT_TRUE(GPSTimeLogLine(r, QDateTime(QDate(2026, 6, 15), QTime(12, 0, 5), QTimeZone::utc()), line));
    EXPECT_EQ(line, QByteArray(c.pc) + '\t' + c.gps + "\t45.500000\t-122.600000\t100.0\t25.0\t90.0");
    r.haveSpeed = false;
    EXPECT_FALSE(GPSTimeLogLine(r, QDateTime::currentDateTimeUtc(), line));
  }
}

// "-LOGGPS": the header once, then a line per fix, beside the document or
// in the current folder without one; nothing while a trip log plays back.
TEST(GPSTimeLog, WritesHeaderOnceThenOneLinePerFix) {
  GpsStateGuard guard;
  QTemporaryDir dir;
  samplenet::BuildSampleNetwork();
  FakeReceiver r;
  r.SetState(GSTracking);
  GPSLiveTrack().LoggingGPSPoints = true;

  Doc().DocumentFileName = dir.filePath(QStringLiteral("Net.Dgm"));
  GPSLiveTrack().UpdateTimeLogOfGPSPoints(r);
  GPSLiveTrack().UpdateTimeLogOfGPSPoints(r);
  QFile f(dir.filePath(QStringLiteral("Net.GPSLog.TSV")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  f.close();
  ASSERT_EQ(lines.size(), 4);  // header, two fixes, the empty rest
  EXPECT_EQ(lines[0], QByteArray(kGPSTimeLogHeader) + '\r');
  EXPECT_TRUE(lines[1].endsWith("\r"));

  {
    ScopedVisibleMainWindow playback;
    playback.playingBack = true;
    GPSLiveTrack().UpdateTimeLogOfGPSPoints(r);
  }
  r.SetState(GSNotConnected);
  GPSLiveTrack().UpdateTimeLogOfGPSPoints(r);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().count('\n'), 3) << "neither playback nor a disconnected receiver writes";
  f.close();

  r.SetState(GSTracking);
  Doc().DocumentFileName.clear();
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  GPSLiveTrack().UpdateTimeLogOfGPSPoints(r);
  QDir::setCurrent(previous);
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral(".GPSLog.TSV"))));

  // A log that cannot be written loses the line, never the program.
  Doc().DocumentFileName = dir.filePath(QStringLiteral("missing/folder/Net.Dgm"));
  GPSLiveTrack().UpdateTimeLogOfGPSPoints(r);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/folder/Net.GPSLog.TSV"))));
  samplenet::ClearDocument();
}
