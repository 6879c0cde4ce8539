// The spurious-point filter: synthetic logs with one kind of fault each, a
// simulated drive along the sample's artery with injected jumps, and the
// removal of condemned points as one undo step.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <set>

#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "gps/GPSParameters.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/tools/GpsDrive.h"
#include "tests/triplog/TripLogCollectionFixture.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogFilter.h"

namespace {

constexpr double kFilterDay = 86400.0;
constexpr double kFilterFoot = 0.3048;

// A trip log at 45.5 N, 122.6 W driving east at Speed m/s, one point every
// Step seconds, each point's measured heading Heading (radians).
std::unique_ptr<TTripLog> filterTestLog(int Count, double Step, double Speed, double Heading) {
  auto log = std::make_unique<TTripLog>();
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = 45.5 * M_PI / 180;
  log->Header.ReferenceLongitude = -122.6 * M_PI / 180;
  log->Header.TripLogSource = TLUnverifiedTableFileImport;
  log->Initialize(false);
  const double east = log->RadiusOfCurvatureInPrimeVertical * double(log->CosLatitude);
  for (int i = 0; i < Count; ++i) {
    TTripLogPoint p{};
    p.RelativeTime = float(i * Step / kFilterDay);
    p.RelativeLongitude = float(i * Step * Speed / east);
    p.Speed = float(Speed);
    p.Heading = float(Heading);
    log->Points.push_back(p);
  }
  return log;
}

// Moves point Index Metres north.
void filterTestShiftNorth(TTripLog& Log, int Index, double Metres) {
  Log.Points[size_t(Index)].RelativeLatitude += float(Metres / Log.RadiusOfCurvatureInMeridian);
}

std::vector<int> filterTestIndexes(const TBadPointsArray& Bad) {
  std::vector<int> out;
  for (const TBadPointRecord& r : Bad) out.push_back(r.Index);
  return out;
}

TPointFilterLimits filterTestLimits(bool LastGood) {
  TPointFilterLimits l = PointFilterLimitsOf(DefaultTTandDOptionsRecord());
  l.LastGoodReference = LastGood;
  return l;
}

class TripLogFilter : public TripLogCollectionFixture {
 protected:
  void TearDown() override {
    TripLogCollectionFixture::TearDown();
    ResetGPSParameters();
  }
};

}  // namespace

// Each synthetic fault against both kinds of reference point: a clean drive
// lists nothing; a repeated time is always listed, even standing still; a
// speed glitch while standing stays within the minimum distance; a lone
// jump lists the jump, and the return too when the return is compared with
// the jump; a run of four jumped points is listed whole against the last
// good point, but only at its ends against the previous point.
TEST_F(TripLogFilter, EachFaultIsListedAgainstItsReferencePoint) {
  struct Case {
    const char* name;
    double speed;
    void (*fault)(TTripLog&);
    std::vector<int> lastGood, previous;
  };
  const Case cases[] = {
      {"clean", 15, [](TTripLog&) {}, {}, {}},
      {"repeated time", 15, [](TTripLog& l) { l.Points[7].RelativeTime = l.Points[6].RelativeTime; }, {7}, {7, 8}},
      {"repeated time standing", 0, [](TTripLog& l) { l.Points[7].RelativeTime = l.Points[6].RelativeTime; }, {7}, {7}},
      {"speed glitch standing", 0, [](TTripLog& l) { l.Points[9].Speed = 40; }, {}, {}},
      {"speed glitch moving", 15, [](TTripLog& l) { l.Points[9].Speed = 40; }, {9}, {9, 10}},
      {"lone jump", 15, [](TTripLog& l) { filterTestShiftNorth(l, 10, 100); }, {10}, {10, 11}},
      {"run of jumps",
       15,
       [](TTripLog& l) {
         for (int i = 10; i < 14; ++i) filterTestShiftNorth(l, i, 100);
       },
       {10, 11, 12, 13},
       {10, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = filterTestLog(20, 1, c.speed, M_PI / 2);
    c.fault(*log);
    EXPECT_EQ(filterTestIndexes(FindSpuriousPoints(*log, filterTestLimits(true))), c.lastGood);
    EXPECT_EQ(filterTestIndexes(FindSpuriousPoints(*log, filterTestLimits(false))), c.previous);
  }
}

// Disabled points take part like enabled ones, by the absolute value of
// their time; a listed record carries the point's time and measures.
TEST_F(TripLogFilter, DisabledPointsTakePartAndRecordsCarryTheMeasures) {
  auto log = filterTestLog(20, 1, 15, M_PI / 2);
  filterTestShiftNorth(*log, 10, 100);
  for (int i : {9, 10, 11}) log->SetIsPointValid(i, false);
  const TBadPointsArray bad = FindSpuriousPoints(*log, filterTestLimits(true));
  ASSERT_EQ(filterTestIndexes(bad), std::vector<int>{10});
  const TBadPointRecord& r = bad[0];
  EXPECT_NEAR(r.RelativeTime, 10.0, 1e-3);
  // 100 m north of the track, 15 m east of point 9.
  EXPECT_NEAR(r.Distance, std::hypot(100.0, 15.0) / kFilterFoot, 0.5);
  EXPECT_NEAR(r.Acceleration, 0, 1e-6);
  // The implied velocity (15, 100) m/s against 15 m/s measured east at both ends.
  EXPECT_NEAR(r.SpeedRatio, 1 + 100.0 / 15.0, 0.01);
  EXPECT_NEAR(r.SpeedDifference, 100.0 / 0.44704, 1.0);
  EXPECT_GT(r.AccelerationFromPos, 20);
  EXPECT_FALSE(r.Condemned);
}

// A measured heading 45 degrees off the track fails only the speed
// difference (one point per 10 s keeps the position acceleration under
// its limit): listed for an import, never for a downloaded track.
TEST_F(TripLogFilter, DownloadedTrackNeverFailsTheSpeedDifference) {
  for (TTripLogSourceIndex source : {TLUnverifiedTableFileImport, TLRecorded, TLPrerecordedDownload}) {
    SCOPED_TRACE(int(source));
    auto log = filterTestLog(20, 10, 15, M_PI / 4);
    log->Header.TripLogSource = source;
    const TBadPointsArray bad = FindSpuriousPoints(*log, filterTestLimits(false));
    if (source == TLPrerecordedDownload) {
      EXPECT_TRUE(bad.empty());
    } else {
      ASSERT_EQ(int(bad.size()), 19);
      for (const TBadPointRecord& r : bad) {
        EXPECT_GT(r.SpeedDifference, 20);
        EXPECT_LT(r.AccelerationFromPos, 20);
        EXPECT_NEAR(r.Acceleration, 0, 1e-6);
      }
    }
  }
}

// Removing condemned points goes from the last to the first, so exactly the
// listed points go; one undo step gives back every point byte for byte and
// the highlight, whose indexes named moved points, is cleared.
TEST_F(TripLogFilter, RemovalTakesExactlyTheCondemnedPointsInOneUndoStep) {
  TTripLogCollection& c = TripLogCollection();
  c.InsertLog(0, filterTestLog(20, 1, 15, M_PI / 2));
  TTripLog& log = *c.GetTripLog(0);
  for (int i : {3, 10, 11, 12, 13}) filterTestShiftNorth(log, i, 100);
  const TTripLogPointArray before = log.Points;
  TBadPointsArray bad = FindSpuriousPoints(log, filterTestLimits(true));
  ASSERT_EQ(filterTestIndexes(bad), (std::vector<int>{3, 10, 11, 12, 13}));

  // Nothing condemned: nothing happens.
  EXPECT_FALSE(RemoveCondemnedPoints(log, bad));
  EXPECT_EQ(undo.Count(), 0);

  for (TBadPointRecord& r : bad) r.Condemned = r.Index != 11;
  log.HighlightedPoints = {17, 18, 19};
  ASSERT_TRUE(RemoveCondemnedPoints(log, bad));
  EXPECT_EQ(undo.Count(), 1);
  EXPECT_TRUE(log.HighlightedPoints.empty());
  ASSERT_EQ(log.PointCount(), 16);
  std::vector<int> keptSeconds;
  for (int i = 0; i < log.PointCount(); ++i) keptSeconds.push_back(int(std::lround(log.PointTime(i) * kFilterDay)));
  EXPECT_EQ(keptSeconds, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9, 11, 14, 15, 16, 17, 18, 19}));

  ASSERT_TRUE(undo.UndoLastOperation());
  ASSERT_EQ(log.Points.size(), before.size());
  EXPECT_EQ(std::memcmp(log.Points.data(), before.data(), before.size() * sizeof(TTripLogPoint)), 0);
}

namespace {

// The sample's artery driven by the test tool's simulation, with jumps
// injected, replayed as NMEA text into a trip log of the collection.
class TripLogFilterDrive : public TripLogFilter {
 protected:
  void SetUp() override {
    TripLogFilter::SetUp();
    QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TDiagramLoadingParser parser;
    ASSERT_TRUE(ReadDiagramFileBytes(f.readAll(), parser));
    ASSERT_GE(Diagrams().Count(), 1);
    GPSConnection().SetToDefaults();
  }
  TTripLog& Replay(const std::vector<DrivePoint>& points) {
    return ReplayAsNmeaImport(dir.filePath(QStringLiteral("drive.nmea")), points);
  }
  // The seconds into the trip of each listed point.
  static std::set<int> ListedSeconds(const TTripLog& log, const TBadPointsArray& bad) {
    std::set<int> s;
    for (const TBadPointRecord& r : bad) s.insert(int(std::lround(log.PointTime(r.Index) * kFilterDay)));
    return s;
  }
  QTemporaryDir dir;
};

}  // namespace

// Jumps of several sizes at moving and standing stretches of the drive:
// against the last good point the filter lists exactly the jumped fixes
// (beside whatever the clean drive lists), a jump that stays within the
// minimum distance of a standing vehicle is not listed, and removing the
// listed points leaves a drive the filter passes.
TEST_F(TripLogFilterDrive, InjectedJumpsAreFoundAndRemovedInOneUndoStep) {
  // The evening plan stops the drive at red on its way.
  const std::vector<DrivePoint> clean = SimulateDrive(*Diagrams().At(0), 1, DriveOptions());
  ASSERT_GT(clean.size(), 60u);
  // Where the drive moves and where it stands (the drive's seconds).
  std::vector<size_t> moving, standing;
  for (size_t i = 3; i + 3 < clean.size(); ++i) {
    const bool still = clean[i - 1].speed < 0.2 && clean[i].speed < 0.2 && clean[i + 1].speed < 0.2;
    const bool runs = clean[i - 2].speed > 5 && clean[i + 2].speed > 5 && clean[i].speed > 5;
    if (still) standing.push_back(i);
    if (runs) moving.push_back(i);
  }
  ASSERT_GE(moving.size(), 20u);
  ASSERT_GE(standing.size(), 5u);

  struct Jump {
    bool atStand;
    size_t nth;   // which moving or standing second
    int run;      // fixes in a row
    double feet;  // north of the track
    bool listed;
  };
  const Jump jumps[] = {
      {false, 2, 1, 60, true},
      {false, moving.size() / 2, 1, 300, true},
      {false, moving.size() - 8, 3, 1000, true},
      {true, standing.size() / 2, 1, 20, false},
      {true, 1, 1, 150, true},
  };
  std::vector<DrivePoint> drive = clean;
  std::set<int> expected, unlisted;
  const QDateTime start = clean[1].utc;  // the trip log starts at the second fix
  for (const Jump& j : jumps) {
    const size_t at = j.atStand ? standing[j.nth] : moving[j.nth];
    for (int k = 0; k < j.run; ++k) {
      drive[at + size_t(k)].latitude += j.feet * kFilterFoot / 6367000.0;
      const int second = int(start.secsTo(drive[at + size_t(k)].utc));
      (j.listed ? expected : unlisted).insert(second);
    }
  }

  const std::set<int> cleanListed = [&] {
    TTripLog& log = Replay(clean);
    return ListedSeconds(log, FindSpuriousPoints(log, filterTestLimits(true)));
  }();
  TTripLog& log = Replay(drive);
  TBadPointsArray bad = FindSpuriousPoints(log, filterTestLimits(true));
  std::set<int> listed = ListedSeconds(log, bad);
  for (int s : cleanListed) listed.erase(s);
  EXPECT_EQ(listed, expected);
  for (int s : unlisted) EXPECT_EQ(ListedSeconds(log, bad).count(s), 0u) << s;

  const TTripLogPointArray before = log.Points;
  for (TBadPointRecord& r : bad) r.Condemned = true;
  ASSERT_TRUE(RemoveCondemnedPoints(log, bad));
  EXPECT_EQ(undo.Count(), 1);
  EXPECT_EQ(log.PointCount(), int(before.size() - bad.size()));
  const std::set<int> after = ListedSeconds(log, FindSpuriousPoints(log, filterTestLimits(true)));
  for (int s : expected) EXPECT_EQ(after.count(s), 0u) << s;

  ASSERT_TRUE(undo.UndoLastOperation());
  ASSERT_EQ(log.Points.size(), before.size());
  EXPECT_EQ(std::memcmp(log.Points.data(), before.data(), before.size() * sizeof(TTripLogPoint)), 0);
}
