// A drive recorded from a simulated Earthmate receiver through the main
// window: the Earthmate type chosen on the GPS view's Setup page, "&Start GPS
// Tracking", the handshake, "Start &Logging Trips", and the program's own
// trip-log collection recording every fix the device sent while logging.
#include <gtest/gtest.h>

#include "common/GpsDeviceSimulators.h"
#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "gps/EarthmateGPSReceiver.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

using gpssim::EarthmateDevice;
using gpssim::EarthmateFix;

namespace {

// The drive's own clock: no correction of the computer's clock is offered.
class EarthmateDriveClock : public SystemClock {
 public:
  // The time never advances, however long the test runs. SetUtc refuses with an error text, so
  // code that tries to set the clock sees a failure and the real clock stays untouched.
  QDateTime CurrentUtc() const override { return QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc()); }
  bool SetUtc(const QDateTime&, QString& error) override {
    error = QStringLiteral("Operation not permitted");
    return false;
  }
};

// Makes the fix for second i of the drive in the integer units the device sends. The test turns
// them back with 1e-8 for the position and 0.01 for the speed, so the values here and the factors
// in the final loop must change together.
EarthmateFix DriveFix(int i) {
  EarthmateFix f;
  f.latitude = 79412000 + i * 157;  // about 10 m a second north-east
  f.longitude = -213977000 + i * 223;
  f.height = 4512;
  // The speed cycles through seven values, 1200 to 1260, so neighbouring fixes differ and a point
  // stored in the wrong place shows. Fix 13 gives 13 % 7 = 6, hence 1260, or 12.60 after scaling.
  f.speed = 1200 + uint32_t(i % 7) * 10;
  f.course = 785;
  f.minute = uint16_t(i / 60);
  f.second = uint16_t(i % 60);
  return f;
}

}  // namespace

TEST(MainWindowEarthmateDrive, LoggedTripLogHoldsEveryFixSentWhileLogging) {
  ResetForMainWindowTest();
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  EarthmateDriveClock clock;
  ScopedSystemClock clockScope{&clock};
  PseudoTerminalLine line;
  ASSERT_TRUE(line.Ok());
  ListedSerialPorts ports({line.Name()});
  ScopedSerialPorts portsScope(&ports);
  GPSConnection().SetToDefaults();
  GPSConnection().PortNumber = 1;
  GPSConnection().TripLogRecordingOption = TR_NoTripLogAutoSave;
  SaveGPSConnectionRecord();
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 800), startup, form));
  // The checks below want exactly one log, at index 0, so any log the sample brought in has to go
  // first.
  TripLogCollection().Clear();

  form->findChild<QAction*>(QStringLiteral("ViewGPS"))->trigger();
  QApplication::processEvents();
  TGPSStatusForm* gps = TGPSStatusForm::Instance;
  ASSERT_TRUE(gps);
  gps->GPSReceiverType->setCurrentIndex(GT_Earthmate);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the signal
  // is sent by hand.
  emit gps->GPSReceiverType->activated(GT_Earthmate);

  EarthmateDevice device(line);
  for (int i = 0; i < 45; ++i) device.fixes.push_back(DriveFix(i));
  // The device stops after fixes 0 to 4, which leaves a fixed point at which logging can be
  // switched on.
  device.pauseBeforeFix = 5;
  device.damageFix = 30;  // dropped on the line: no point for it
  QAction* tracking = form->findChild<QAction*>(QStringLiteral("ToggleGPSConnection"));
  QAction* logging = form->findChild<QAction*>(QStringLiteral("StartLoggingAction"));
  ASSERT_TRUE(tracking && logging);
  tracking->trigger();
  ASSERT_TRUE(dynamic_cast<TEarthmateGPSReceiver*>(GPSReceiver()));
  int events = 0;
  // Connected after tracking has made the receiver and before the device starts, so the count
  // misses no fix.
  QObject::connect(GPSReceiver(), &TGPSReceiver::GeodeticPositionReceived, [&](TGPSReceiver*) { ++events; });
  device.Start();
  // The five fixes before the pause have all been read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Paused() && events == 5; }, 10000))
      << qPrintable(GPSReceiver()->StatusString());
  EXPECT_EQ(GPSReceiver()->Status(), GSTracking);
  EXPECT_EQ(device.answers, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return logging->isEnabled(); }, 2000));
  logging->trigger();
  ASSERT_TRUE(TripLogCollection().LoggingTrips());
  // Logging must already be on here, or fix 5 could arrive without being recorded.
  device.Resume();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Finished(); }, 10000));
  std::vector<int> expected;
  // Fixes 5 to 44 without 30 leave 39 points. Index 24 holds fix 29 and index 25 holds fix 31.
  for (int i = 5; i < 45; ++i)
    if (i != 30) expected.push_back(i);
  // Until the last bytes sent are read.
  QTest::qWaitFor(
      [&] {
        // The count is tested first so that log 0 is not asked for before it exists. The result of
        // the wait is ignored because the assertions below report what is wrong.
        return TripLogCollection().GetTripLogCount() == 1 &&
               TripLogCollection().GetTripLog(0)->Points.size() >= expected.size();
      },
      5000);
  EXPECT_EQ(gps->StatusLabel->text(), QStringLiteral("Tracking"));

  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 1);
  const TTripLog& log = *TripLogCollection().GetTripLog(0);
  // Has to stop the test on a mismatch, since the loop indexes Points by the length of expected.
  ASSERT_EQ(log.Points.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    const EarthmateFix& f = device.fixes[size_t(expected[k])];
    const TTripLogPoint& p = log.Points[k];
    // Points are stored relative to the header's reference position. The tolerance is a tenth of
    // one device unit, so being off by a single unit fails.
    EXPECT_NEAR(log.Header.ReferenceLatitude + p.RelativeLatitude, f.latitude * 1e-8, 1e-9) << k;
    EXPECT_NEAR(log.Header.ReferenceLongitude + p.RelativeLongitude, f.longitude * 1e-8, 1e-9) << k;
    EXPECT_NEAR(p.Speed, f.speed * 0.01, 1e-5) << k;
    // RelativeTime is in days. Fix 29 lies at 24 s and fix 31 at 26 s, so the dropped fix must
    // leave a gap of two seconds and not shift the later times.
    EXPECT_NEAR(p.RelativeTime * 86400.0, expected[k] - 5, 1e-3) << k;  // seconds from the first logged fix
  }
  logging->trigger();
  tracking->trigger();
  EXPECT_FALSE(GPSConnected());

  // The session ends while the scoped ports, clock and settings are still in place, and the main
  // window goes before the diagrams it shows.
  ResetGPSSession();
  TripLogCollection().Clear();
  startup.reset();
  SetScreenMetricsProvider({});
  Diagrams().reset();
  DocumentContext::instance().reset();
  ResetGlobalErrorStore();
  ResetGPSParameters();
}
