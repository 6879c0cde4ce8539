// A live drive recorded through the main window: a receiver on a serial line
// fed with the sample's simulated drive, "&Start GPS Tracking" and
// "Start &Logging Trips" from the main window, and the program's own
// trip-log collection recording every fix.
#include <gtest/gtest.h>

#include "common/GpsMainWindowTestSetup.h"
#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <set>

#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/GPSCommands.h"
#include "tools/GpsDrive.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

class RecordingDriveSounds : public IGPSSoundPlayer {
 public:
  int points = 0;
  void Play(const QString& WaveFile) override {
    if (WaveFile == QLatin1String(kPointRecordedWave)) ++points;
  }
};

class MainWindowGPSRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(SampleDriveSeconds(QStringLiteral(CORVANTA_GPSTOOL), dir.path(), seconds));

    ASSERT_NO_FATAL_FAILURE(ListLineAsTheOnlyPort(line, ports));
    GPSConnection().MakeSounds = MS_TripLogPoint;
    GPSConnection().TripLogRecordingOption = 0;  // the trip log's own file, not the document
    GPSConnection().AutoSaveTripLogFrequency = kTripSaveEvery;
    SaveGPSConnectionRecord();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    SetGPSSoundPlayer(&sounds);
    // The program's own per-trip save, counted.
    ASSERT_TRUE(TripLogFileSaverInstalled());
    countingSaver.real = &TripLogFileSaver();
    countingSaver.count = &tripSaves;
    SetTripLogFileSaver(&countingSaver);
  }
  void TearDown() override {
    if (countingSaver.real) SetTripLogFileSaver(countingSaver.real);
    TripLogCollection().Clear();
    EndGpsMainWindowTest(startup);
  }

  QAction* Command(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
  void Send(size_t second) { ASSERT_TRUE(line.Write(seconds[second])); }

  static constexpr int kTripSaveEvery = 7;
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  UnsettableSystemClock clock;
  ScopedSystemClock clockScope{&clock};
  RecordingDriveSounds sounds;
  PseudoTerminalLine line;
  std::unique_ptr<ListedSerialPorts> ports;
  std::vector<QByteArray> seconds;  // what the receiver sends each second
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  int tripSaves = 0;
  // The program's own per-trip saver, its saves counted.
  struct CountingSaver : ITripLogFileSaver {
    ITripLogFileSaver* real = nullptr;
    int* count = nullptr;
    void SaveToTripLogFile(TTripLog& log) override {
      ++*count;
      real->SaveToTripLogFile(log);
    }
  } countingSaver;
};

}  // namespace

// Every fix sent while logging becomes a point of the trip log, except those
// a standing vehicle merges; each fix is counted once for the automatic saves
// and sounds once.
TEST_F(MainWindowGPSRecording, StartLoggingTripsRecordsTheDrive) {
  QAction* tracking = Command("ToggleGPSConnection");
  QAction* logging = Command("StartLoggingAction");
  ASSERT_TRUE(tracking && logging);
  EXPECT_EQ(logging->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());
  EXPECT_EQ(tracking->text(), kStopGPSTrackingCaption);
  Send(0);  // the first report only shows the date order; the second is the first fix
  Send(1);
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000))
      << qPrintable(GPSReceiver()->StatusString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return logging->isEnabled(); }, 2000));
  TTripLogCollection& trips = TripLogCollection();
  ASSERT_EQ(trips.GetTripLogCount(), 0);

  logging->trigger();
  ASSERT_TRUE(trips.LoggingTrips());
  EXPECT_EQ(logging->text(), kStopLoggingTripsCaption);
  EXPECT_TRUE(logging->isChecked());
  ASSERT_EQ(trips.GetTripLogCount(), 1);
  const TTripLog& log = *trips.GetTripLog(0);
  const qint64 stillImage = logging->icon().cacheKey();
  std::set<int> frames;
  QObject::connect(logging, &QAction::changed, [&] { frames.insert(TripLoggingIconFrame()); });

  const size_t last = seconds.size() - 1;
  size_t next = 2;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (next <= last) {
      ASSERT_TRUE(line.Write(seconds[next++]));
    }
  });
  feeder.start(100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return next > last; }, int(last) * 100 + 20000));

  // The fixes sent while logging, and what the trip log keeps of them.
  QByteArray bytes;
  for (size_t s = 2; s <= last; ++s) bytes += seconds[s];
  QBuffer sent(&bytes);
  sent.open(QIODevice::ReadOnly);
  std::vector<DecodedFix> fixes;
  ASSERT_TRUE(DecodeNmea(sent, fixes));
  ASSERT_GT(fixes.size(), 50u);
  TTripLog expected;
  expected.Header.ReferenceLatitude = fixes[0].latitude * M_PI / 180;
  expected.Header.ReferenceLongitude = fixes[0].longitude * M_PI / 180;
  expected.Initialize(false);
  int merged = 0;
  for (const DecodedFix& fix : fixes) {
    TTripLogPoint p;
    p.RelativeTime = float(double(fixes[0].utc.msecsTo(fix.utc)) / 86400000.0);
    p.RelativeLatitude = float((fix.latitude - fixes[0].latitude) * M_PI / 180);
    p.RelativeLongitude = float((fix.longitude - fixes[0].longitude) * M_PI / 180);
    p.Speed = float(fix.speed);
    const int before = expected.PointCount();
    expected.AddPoint(p);
    if (expected.PointCount() == before) ++merged;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return sounds.points == int(fixes.size()); }, 5000))
      << sounds.points << " of " << fixes.size() << " fixes recorded";
  EXPECT_GT(merged, 0) << "the drive stops at signals";
  EXPECT_EQ(log.PointCount(), int(fixes.size()) - merged);
  EXPECT_EQ(tripSaves, int(fixes.size()) / kTripSaveEvery) << "one save per " << kTripSaveEvery << " fixes";
  // Written off the main thread, beside the document.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log.GetTripLogFileName()); }, 5000))
      << qPrintable(log.GetTripLogFileName());
  EXPECT_TRUE(log.GetTripLogFileName().startsWith(dir.path())) << qPrintable(log.GetTripLogFileName());

  // The trip log starts at the first fix sent while logging and ends at the last.
  double lat = 0, lon = 0;
  log.GetGeographicCoordinates(0, lat, true, lon);
  EXPECT_NEAR(lat, fixes.front().latitude, 1e-5);
  EXPECT_NEAR(lon, fixes.front().longitude, 1e-5);
  log.GetGeographicCoordinates(log.PointCount() - 1, lat, true, lon);
  EXPECT_NEAR(lat, fixes.back().latitude, 1e-5);
  EXPECT_NEAR(lon, fixes.back().longitude, 1e-5);

  // Each recorded point steps the logging image through its frames.
  EXPECT_NE(logging->icon().cacheKey(), stillImage);
  EXPECT_EQ(frames, (std::set<int>{0, 1, 2, 3}));

  // Stopping keeps the recording and its points, and the still image.
  const int points = log.PointCount();
  logging->trigger();
  EXPECT_EQ(logging->icon().cacheKey(), stillImage);
  EXPECT_EQ(TripLoggingIconFrame(), -1);
  EXPECT_FALSE(trips.LoggingTrips());
  EXPECT_EQ(logging->text(), kStartLoggingTripsCaption);
  ASSERT_EQ(trips.GetTripLogCount(), 1);
  EXPECT_EQ(trips.GetTripLog(0)->PointCount(), points);
  tracking->trigger();
  EXPECT_FALSE(GPSConnected());
}

// A per-trip file that cannot be written while the driver records: one
// notice, and the main window's status line says so until logging stops;
// the recording goes on.
TEST_F(MainWindowGPSRecording, AnUnwritableTripFileIsToldOnceAndShownInTheStatus) {
  QAction* tracking = Command("ToggleGPSConnection");
  QAction* logging = Command("StartLoggingAction");
  ASSERT_TRUE(tracking && logging);
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());
  Send(0);
  Send(1);
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logging->isEnabled(); }, 2000));
  logging->trigger();
  TTripLogCollection& trips = TripLogCollection();
  ASSERT_TRUE(trips.LoggingTrips());
  const TTripLog& log = *trips.GetTripLog(0);
  Send(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.PointCount() > 0; }, 5000));
  // A folder where the file should be: every save fails.
  const QString name = log.GetTripLogFileName();
  ASSERT_TRUE(QDir().mkpath(name));

  const size_t last = std::min<size_t>(seconds.size() - 1, 3 + 4 * kTripSaveEvery);
  for (size_t s = 3; s <= last; ++s) {
    Send(s);
    QTest::qWait(30);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return sounds.points >= int(last) - 2; }, 5000));
  auto notices = [&] {
    return std::count_if(rec.notified.begin(), rec.notified.end(), [](const MessageRequest& r) {
      return r.text.contains(QStringLiteral("cannot be saved to its own file"));
    });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return tripSaves >= 3 && notices() > 0; }, 5000));
  QTest::qWait(200);  // the later failed saves come back too
  EXPECT_EQ(notices(), 1);
  for (const MessageRequest& r : rec.asked)
    EXPECT_FALSE(r.text.contains(QStringLiteral("cannot be saved"))) << "a question stops the driver";
  EXPECT_TRUE(form->statusBar()->currentMessage().startsWith(QStringLiteral("Trip log \"Trip #1\" not saved: ")))
      << qPrintable(form->statusBar()->currentMessage());
  EXPECT_TRUE(trips.LoggingTrips());
  EXPECT_GT(log.PointCount(), 3 * kTripSaveEvery);

  // Logging again starts afresh: the status no longer speaks of that trip.
  logging->trigger();
  EXPECT_FALSE(trips.LoggingTrips());
  logging->trigger();
  EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
  logging->trigger();
  tracking->trigger();
  QDir(name).removeRecursively();
}

namespace {

// The computer's clock at a fixed moment; it cannot be set.
class TodayClock : public SystemClock {
 public:
  QDateTime now;
  QDateTime CurrentUtc() const override { return now; }
  bool SetUtc(const QDateTime&, QString& error) override {
    error = QStringLiteral("Operation not permitted");
    return false;
  }
};

QByteArray WithSum(const QByteArray& body) {
  unsigned x = 0;
  for (char c : body) x ^= uint8_t(c);
  return "$" + body + "*" + QByteArray::number(x, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// One second of a GPS receiver whose week number rolled over: its dates lie
// 1024 weeks (7168 days) before the true ones.
QByteArray RolledOverSecond(const QDateTime& trueUtc, int i) {
  const QDateTime t = trueUtc.addSecs(i).addDays(-7168);
  const QByteArray time = t.toString(QStringLiteral("HHmmss")).toLatin1();
  const QByteArray lat = "4530." + QByteArray::number(1000 + i * 10);
  return WithSum("GPGGA," + time + "," + lat + ",N,12240.0000,W,1,08,0.9,30.0,M,-19.0,M,,") +
         WithSum("GPRMC," + time + ",A," + lat + ",N,12240.0000,W,20.0,0.0," +
                 t.toString(QStringLiteral("ddMMyy")).toLatin1() + ",,,A");
}

}  // namespace

// A receiver whose dates are 1024 weeks back records its trip log today: the
// correction the clock question uses applies to each live fix once, before
// it is recorded; the same sentences replayed from a file keep their dates.
TEST_F(MainWindowGPSRecording, WeekRolloverReceiverRecordsTodaysTripLog) {
  TodayClock today;
  today.now = QDateTime(QDate(2026, 6, 5), QTime(12, 0, 0), QTimeZone::utc());
  ScopedSystemClock todayScope(&today);
  ASSERT_EQ(today.now.addSecs(3).addDays(-7168).date(), QDate(2006, 10, 20)) << "the receiver's date";
  QAction* tracking = Command("ToggleGPSConnection");
  QAction* logging = Command("StartLoggingAction");
  ASSERT_TRUE(tracking && logging);
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());
  ASSERT_TRUE(line.Write(RolledOverSecond(today.now, 0) + RolledOverSecond(today.now, 1)));
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000))
      << qPrintable(GPSReceiver()->StatusString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return logging->isEnabled(); }, 2000));
  logging->trigger();
  TTripLogCollection& trips = TripLogCollection();
  ASSERT_TRUE(trips.LoggingTrips());
  const TTripLog& log = *trips.GetTripLog(0);
  for (int i = 2; i < 8; ++i) ASSERT_TRUE(line.Write(RolledOverSecond(today.now, i)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sounds.points == 6; }, 5000)) << sounds.points;

  EXPECT_EQ(DateTimeToUtc(log.Header.StartTime), today.now.addSecs(2)) << "dated today";
  ASSERT_EQ(log.PointCount(), 6);
  for (int i = 0; i < log.PointCount(); ++i)
    EXPECT_NEAR(double(log.Points[size_t(i)].RelativeTime) * 86400, i, 1e-3) << "corrected once: " << i;
  // What the live track, the marker and the cycle timer read.
  TDateTime utc = 0;
  ASSERT_TRUE(GPSReceiver()->GetCurrentUTC(utc));
  EXPECT_EQ(DateTimeToUtc(utc), today.now.addSecs(7));
  logging->trigger();
  tracking->trigger();

  // Replayed recordings are taken as written.
  TNMEAStandardGPSReceiver replay;
  std::vector<QDateTime> replayed;
  QObject::connect(&replay, &TGPSReceiver::GeodeticPositionReceived, [&](TGPSReceiver* r) {
    TDateTime t = 0;
    if (r->GetCurrentUTC(t)) replayed.push_back(DateTimeToUtc(t));
  });
  QStringList lines;
  for (int i = 0; i < 4; ++i)
    for (const QByteArray& l : RolledOverSecond(today.now, i).split('\n'))
      if (!l.trimmed().isEmpty()) lines << QString::fromLatin1(l.trimmed());
  replay.LoadFromStrings(lines);
  ASSERT_EQ(replayed.size(), 3u);
  EXPECT_EQ(replayed.back(), today.now.addSecs(3).addDays(-7168));
}
