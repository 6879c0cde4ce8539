#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "gps/GPSParameters.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/GpsGeodesy.h"
#include "tests/tools/GpsDrive.h"
#include "tests/triplog/TripLogCollectionFixture.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr double kReplayDeg = M_PI / 180;
constexpr double kReplayFoot = 0.3048;

class TripLogReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TDiagramLoadingParser parser;
    ASSERT_TRUE(ReadDiagramFileBytes(f.readAll(), parser));
    ASSERT_GE(Diagrams().Count(), 1);
    GPSConnection().SetToDefaults();
    InstallTripLogCollection();
  }
  void TearDown() override {
    TripLogCollection().Clear();
    Diagrams().Clear();
    DocumentContext::instance().reset();
    ResetGPSParameters();
  }
  // The drive's NMEA text written to a file and replayed through the
  // receiver into a new trip log of the collection, as an NMEA import does.
  TTripLog& Replay(const std::vector<DrivePoint>& points) {
    return ReplayAsNmeaImport(dir.filePath(QStringLiteral("drive.nmea")), points);
  }
  QTemporaryDir dir;
};

double ReplayDriveFeet(const DrivePoint& a, const DrivePoint& b) {
  TECRCoordinates p, q;
  GpsGeodesy::GetECRCoordinates(a.latitude, a.longitude, 0, p);
  GpsGeodesy::GetECRCoordinates(b.latitude, b.longitude, 0, q);
  return std::hypot(p.x - q.x, p.y - q.y, p.z - q.z) / kReplayFoot;
}

}  // namespace

// The simulated drive along the sample's artery, written as NMEA and read
// back through the receiver, gives a trip log with the drive's times,
// positions, speeds, distance and time in motion; its stops shrink to two
// points each.
TEST_F(TripLogReplay, ReplayedDriveMatchesTheSimulation) {
  const TDiagramRoute& route = *Diagrams().At(0);
  for (int plan = 0; plan < DocumentContext::instance().timingPlanCount(); ++plan) {
    SCOPED_TRACE(plan);
    const std::vector<DrivePoint> drive = SimulateDrive(route, plan, DriveOptions());
    ASSERT_GT(drive.size(), 30u);
    const TTripLog& log = Replay(drive);
    ASSERT_GE(log.PointCount(), 2);
    EXPECT_TRUE(log.IsValid());
    EXPECT_EQ(log.DigitalSignatureStatus, DSNotSigned);
    EXPECT_TRUE(log.Header.Name.empty());
    // The receiver reports fixes from the second valid sentence on: the
    // trip log starts with the drive's second fix.
    const TDateTime start = UtcToDateTime(drive[1].utc);
    EXPECT_NEAR(log.Header.StartTime, start, 1e-3 / 86400);
    EXPECT_NEAR(log.Header.ReferenceLatitude, drive[1].latitude, 1e-7);
    EXPECT_NEAR(log.Header.ReferenceLongitude, drive[1].longitude, 1e-7);
    EXPECT_NEAR(log.Header.ReferenceAltitude, 30, 1e-9);

    // Each point is a fix of the drive: same second, within a metre, same speed.
    size_t d = 0;
    double worstMetres = 0;
    for (int i = 0; i < log.PointCount(); ++i) {
      const double seconds = log.PointTime(i) * 86400;
      while (d < drive.size() && std::fabs((UtcToDateTime(drive[d].utc) - start) * 86400 - seconds) > 0.01) ++d;
      ASSERT_LT(d, drive.size()) << "point " << i << " at " << seconds << " s is no fix of the drive";
      double lat = 0, lon = 0;
      log.GetGeographicCoordinates(i, lat, false, lon);
      DrivePoint at = drive[d];
      at.latitude = lat;
      at.longitude = lon;
      worstMetres = std::max(worstMetres, ReplayDriveFeet(at, drive[d]) * kReplayFoot);
      EXPECT_NEAR(log.Points[size_t(i)].Speed, drive[d].speed, 0.001) << i;
      EXPECT_NEAR(log.Points[size_t(i)].Heading, 90 * kReplayDeg, 1e-6) << i;
    }
    EXPECT_LT(worstMetres, 1.0);

    // Standing stretches keep two points each; every moving fix stays.
    int moving = 0, stands = 0;
    for (size_t i = 1; i < drive.size(); ++i) {
      if (drive[i].speed >= 0.2) ++moving;
      if (drive[i].speed < 0.2 && (i == 1 || drive[i - 1].speed >= 0.2)) ++stands;
    }
    int logMoving = 0;
    for (const TTripLogPoint& p : log.Points) logMoving += p.Speed >= 0.2;
    EXPECT_EQ(logMoving, moving);
    EXPECT_LE(log.PointCount(), moving + 2 * stands);
    EXPECT_LT(log.PointCount(), int(drive.size()));  // it stands at the start until its green

    // Distance along the drive, whole and moving only, in feet: within the
    // 1.4 m by which a merged standing point may lie off.
    double feet = 0;
    for (size_t i = 2; i < drive.size(); ++i) feet += ReplayDriveFeet(drive[i - 1], drive[i]);
    const int last = log.PointCount() - 1;
    EXPECT_NEAR(log.GetDistanceTravelled(0, last, false), feet, kStandingRadiusMeters / kReplayFoot);
    EXPECT_NEAR(log.GetDistanceTravelled(0, last, true), feet, kStandingRadiusMeters / kReplayFoot);

    // Time in motion: the seconds between consecutive moving fixes.
    double motion = 0;
    for (size_t i = 2; i < drive.size(); ++i)
      if (drive[i - 1].speed >= 0.2 && drive[i].speed >= 0.2) motion += 1;
    EXPECT_NEAR(log.GetTimeInMotion(0, last), motion, 0.01);

    // Speeds measured between moving points agree with the drive's speeds
    // closer than the 0.2 m/s that tells moving from standing.
    double worstSpeed = 0;
    for (int i = 0; i < last; ++i) {
      const TTripLogPoint& p = log.Points[size_t(i)];
      const TTripLogPoint& q = log.Points[size_t(i + 1)];
      if (p.Speed < 0.2 || q.Speed < 0.2 || std::fabs(p.Speed - q.Speed) > 1e-3) continue;
      worstSpeed = std::max(worstSpeed, std::fabs(double(log.GetSpeedToNextValidPoint(i)) - p.Speed));
    }
    EXPECT_LT(worstSpeed, kStandingSpeedMps);
  }
}

TEST_F(TripLogReplay, StoppingBeforeTheFirstFixLeavesNoTripLog) {
  TTripLogCollection& c = TripLogCollection();
  c.SetLoggingTrips(true);
  EXPECT_EQ(c.GetTripLogCount(), 1);
  c.SetLoggingTrips(false);
  EXPECT_EQ(c.GetTripLogCount(), 0);
}

// Live logging from a receiver: the same drive arriving fix by fix while
// logging is on is recorded under the pattern's name and signed as live.
TEST_F(TripLogReplay, LiveReceiverFixesAreRecordedWhileLogging) {
  const std::vector<DrivePoint> drive = SimulateDrive(*Diagrams().At(0), 0, DriveOptions());
  const QByteArray text = DriveSentences(drive);
  TNMEAStandardGPSReceiver receiver;
  QObject::connect(&receiver, &TGPSReceiver::GeodeticPositionReceived,
                   [](TGPSReceiver* sender) { TripLogCollection().UpdateGPSPosition(sender); });
  TTripLogCollection& c = TripLogCollection();
  GPSConnection().MakeSounds = 0;
  c.SetLoggingTrips(true);
  receiver.ReceiveBytes(text.constData(), int(text.size()));  // as the port delivers them
  c.SetLoggingTrips(false);
  ASSERT_EQ(c.GetTripLogCount(), 1);
  const TTripLog& log = *c.GetTripLog(0);
  EXPECT_EQ(log.Header.Name.get(), QStringLiteral("Trip #1"));
  EXPECT_EQ(log.DigitalSignatureStatus, DSValid);
  EXPECT_GT(log.PointCount(), int(drive.size()) / 2);
}
