#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "GpsAppTestSupport.h"
#include "GpsTestSupport.h"
#include "common/SerialLine.h"
#include "gps/GPSComPort.h"
#include "gps/windows/GPSStatusForm.h"
#include "platform/Registry.h"
#include "tools/GpsDrive.h"

using namespace gpsapp;

namespace {

// What the trip-log collection is asked to record, kept point by point.
struct RecordedPoint {
  double latitude = 0, longitude = 0;
  TDateTime utc = 0;
};

class LiveDrive : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  GpsStateGuard guard;
  VisibleMainWindowHost mainWindow;
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  gpstest::FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  QTemporaryDir dir;
  PseudoTerminalLine line;
  std::vector<QByteArray> seconds;  // what the receiver sends each second
  int rmcSent = 0;
  bool logging = false;
  FakeTripRecorder recorder{logging};
  std::unique_ptr<ListedSerialPorts> ports;
  std::vector<RecordedPoint> recorded;
  TGPSStatusForm* view = nullptr;

  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    // The drive as the test tool writes it for the sample network.
    ASSERT_NO_FATAL_FAILURE(SampleDriveSeconds(QStringLiteral(CORVANTA_GPSTOOL), dir.path(), seconds));

    ports = std::make_unique<ListedSerialPorts>(QStringList{line.Name()});
    setSerialPorts(ports.get());
    SetGPSSessionHost(&mainWindow);
    SetGPSTripRecorder(&recorder);
    recorder.onFix = [this](TGPSReceiver& r) {
      if (!logging) return;
      RecordedPoint p;
      double altitude = 0;
      r.GetCurrentPosition(p.latitude, p.longitude, altitude);
      r.GetCurrentUTC(p.utc);
      recorded.push_back(p);
    };
    GPSConnection().PortNumber = 1;
    SaveGPSConnectionRecord();
    view = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  }
  void TearDown() override {
    delete TGPSStatusForm::Instance;
    setSerialPorts(nullptr);
  }

  void Send(size_t second) {
    ASSERT_TRUE(line.Write(seconds[second]));
    rmcSent += int(seconds[second].count("$GPRMC"));
  }

  // Connects through the view, sends the first two seconds, starts logging.
  void ConnectAndStartLogging() {
    view->ConnectButton->click();
    ASSERT_EQ(view->ConnectButton->text(), kStopGPSTrackingCaption);
    ASSERT_TRUE(GPSConnected());
    Send(0);  // the first report only shows the date order; the second is the first fix
    Send(1);
    ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000))
        << qPrintable(GPSReceiver()->StatusString()) << "\n"
        << qPrintable(GPSReceiver()->GetRawDataStrings().join(u'\n'));
    ASSERT_TRUE(view->StartLoggingButton->isEnabled());
    view->StartLoggingButton->click();
    ASSERT_TRUE(logging);
    rmcSent = 0;
  }

  // The rest of the drive at ten times real speed, up to `last`.
  void DriveUntil(size_t last) {
    size_t next = 2;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
      if (next <= last) Send(next++);
    });
    feeder.start(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next > last; }, int(last) * 100 + 20000));
  }
};

}  // namespace

TEST_F(LiveDrive, TheViewFollowsTheDriveAndEveryFixIsRecorded) {
  ConnectAndStartLogging();
  DriveUntil(seconds.size() - 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return int(recorded.size()) == rmcSent; }, 5000))
      << recorded.size() << " of " << rmcSent;

  // Every fix sent while logging reached the recording, in order and unchanged.
  QBuffer all;
  QByteArray bytes;
  for (size_t s = 1; s < seconds.size(); ++s) bytes += seconds[s];
  all.setData(bytes);
  all.open(QIODevice::ReadOnly);
  std::vector<DecodedFix> fixes;
  ASSERT_TRUE(DecodeNmea(all, fixes));
  // The decoder starts one report earlier (the report before logging began).
  ASSERT_EQ(fixes.size(), recorded.size() + 1);
  for (size_t i = 0; i < recorded.size(); ++i) {
    const DecodedFix& sent = fixes[i + 1];
    EXPECT_NEAR(recorded[i].latitude, sent.latitude * gpstest::kDeg, 1e-9) << i;
    EXPECT_NEAR(recorded[i].longitude, sent.longitude * gpstest::kDeg, 1e-9) << i;
    EXPECT_EQ(DateTimeToUtc(recorded[i].utc), sent.utc) << i;
  }

  // The view shows the position and the satellites.
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Tracking"));
  EXPECT_TRUE(view->LatitudeValue->text().startsWith(QStringLiteral("N 45°")))
      << qPrintable(view->LatitudeValue->text());
  EXPECT_TRUE(view->LongitudeValue->text().startsWith(QStringLiteral("W 122°")));
  const QStringList memo = view->ChannelSummary->toPlainText().split(u'\n');
  EXPECT_GE(memo.size(), 5) << qPrintable(view->ChannelSummary->toPlainText());
  EXPECT_EQ(memo.first(), QStringLiteral("No. Stat. dB"));
  EXPECT_TRUE(logging);
  EXPECT_TRUE(clock.setTo.empty()) << "the computer's clock is never set without the user's consent";

  view->StartLoggingButton->click();
  EXPECT_FALSE(logging);
  view->ConnectButton->click();
  EXPECT_FALSE(GPSConnected());
}

// The receiver disappears mid-drive (the writer closes): recording stops, the
// user is told, and every point received so far is kept.
TEST_F(LiveDrive, ClosedLineMidDriveStopsRecordingAndKeepsThePoints) {
  ConnectAndStartLogging();
  DriveUntil(seconds.size() / 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return int(recorded.size()) == rmcSent; }, 5000));
  const size_t kept = recorded.size();
  ASSERT_GT(kept, 20u);
  line.CloseWriter();
  auto interrupted = [&] {
    for (const MessageRequest& m : sink.asked)
      if (m.text.startsWith(kStoppedRecordingText)) return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(interrupted, 5000));
  EXPECT_FALSE(logging);
  EXPECT_EQ(recorded.size(), kept);
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSNotConnected; }, 5000));
  QTest::qWait(50);
  EXPECT_FALSE(view->StartLoggingButton->isEnabled());
  EXPECT_EQ(view->StartLoggingButton->text(), kStartLoggingTripsCaption);
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Not Connected"));
  EXPECT_EQ(view->ConnectButton->text(), kStartGPSTrackingCaption);
}

// The receiver falls silent while the cable stays in: within the gap set on
// the view the status stays "Tracking"; once the gap has passed it says the
// reports stopped and logging can no longer be started; the next fix tracks
// again.
TEST_F(LiveDrive, ASilentReceiverLeavesTrackingOnceTheGapHasPassed) {
  view->GapSeconds->setValue(10);
  view->ConnectButton->click();
  ASSERT_TRUE(GPSConnected());
  Send(0);
  Send(1);
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000));
  ASSERT_TRUE(view->StartLoggingButton->isEnabled());
  EXPECT_EQ(GPSReceiver()->StaleFixSeconds(), 10);

  clock.now = clock.now.addSecs(8);
  QTest::qWait(1500);  // the receiver looks at its fix once a second
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Tracking"));
  EXPECT_FALSE(GPSReceiver()->FixIsStale());

  clock.now = clock.now.addSecs(37);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return view->StatusLabel->text() == QStringLiteral("No valid GPS reports within the last 10 seconds"); },
      5000))
      << qPrintable(view->StatusLabel->text());
  EXPECT_TRUE(GPSReceiver()->FixIsStale());
  EXPECT_NEAR(GPSReceiver()->SecondsSinceFix(), 45, 1e-3);
  EXPECT_NE(GPSReceiver()->Status(), GSTracking);
  EXPECT_FALSE(view->StartLoggingButton->isEnabled());
  EXPECT_TRUE(GPSConnected());

  Send(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->StatusLabel->text() == QStringLiteral("Tracking"); }, 5000))
      << qPrintable(view->StatusLabel->text());
  EXPECT_FALSE(GPSReceiver()->FixIsStale());
  EXPECT_TRUE(view->StartLoggingButton->isEnabled());
}

// A port that sends what no NMEA receiver sends: once the interruption the
// view tolerates has passed without a position, the user is told and the
// view is disconnected, as when a location sensor stays silent.
TEST_F(LiveDrive, APortThatIsNoReceiverIsToldOfAndDisconnected) {
  view->Interruption->setValue(2);  // the least the record keeps
  view->ConnectButton->click();
  ASSERT_TRUE(GPSConnected());
  EXPECT_EQ(GPSReceiver()->ToleratedInterruption(), 2);
  ASSERT_TRUE(line.Write(QByteArray(500, '\x55')));  // another device's idle pattern
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const MessageRequest& m : sink.asked)
          if (m.text.contains(QLatin1String("No position came from"))) return true;
        return false;
      },
      5000));
  ASSERT_TRUE(QTest::qWaitFor([] { return !GPSConnected(); }, 2000));
  QTest::qWait(50);
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Not Connected"));
  EXPECT_EQ(view->ConnectButton->text(), kStartGPSTrackingCaption);
  bool told = false;
  for (const MessageRequest& m : sink.asked)
    told = told || m.text == QStringLiteral(
                                 "Cannot connect to the GPS receiver.\nNo position came from \"%1\" in 2 "
                                 "seconds: it may not be a NMEA 0183 receiver, or it is not sending.\n500 "
                                 "bytes came in, none of them a report the receiver could read.")
                                 .arg(line.Name());
  EXPECT_TRUE(told);
}
