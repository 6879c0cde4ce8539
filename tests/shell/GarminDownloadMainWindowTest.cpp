// Track logs downloaded from a simulated Garmin receiver through the main
// window: the GPS view opened from the View menu, the Garmin type chosen on
// its Setup page, "&Download Trips", and the program's own trip-log
// collection receiving one trip log per track.
#include <gtest/gtest.h>

#include "common/GpsDeviceSimulators.h"
#include "common/GpsMainWindowTestSetup.h"
#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"
#include "common/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/GarminGPSReceiver.h"
#include "gps/windows/GPSStatusForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

using gpssim::GarminDevice;
using gpssim::GarminTrack;

namespace {

constexpr double kDownloadPi = 3.14159265358979323846;

std::vector<GarminTrack> Tracks() {
  std::vector<GarminTrack> out;
  uint32_t t = 1'150'000'000;
  for (int k = 0; k < 2; ++k) {
    GarminTrack track;
    track.name = k == 0 ? "Main St AM" : "Main St PM";
    const int32_t lat = RadiansToSemicircles((45.5 + 0.01 * k) * kDownloadPi / 180);
    const int32_t lon = RadiansToSemicircles(-122.6 * kDownloadPi / 180);
    for (int i = 0; i < 35; ++i) {
      track.points.push_back({lat + i * 17, lon + i * 3100 + (i % 5) * 40, t});
      t += 1 + i % 2;
    }
    t += 3600;
    out.push_back(track);
  }
  return out;
}

class MainWindowGarminDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(ListLineAsTheOnlyPort(line, ports));
    SaveGPSConnectionRecord();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 800), startup, form));
    TripLogCollection().Clear();
    QAction* view = form->findChild<QAction*>(QStringLiteral("ViewGPS"));
    ASSERT_TRUE(view);
    view->trigger();
    QApplication::processEvents();
    gps = TGPSStatusForm::Instance;
    ASSERT_TRUE(gps);
    // The user picks the Garmin type on the Setup page.
    gps->GPSReceiverType->setCurrentIndex(GT_GarminProprietary);
    emit gps->GPSReceiverType->activated(GT_GarminProprietary);
    ASSERT_TRUE(gps->DownloadTripsButton->isEnabled());
  }
  void TearDown() override {
    ResetGPSSession();
    TripLogCollection().Clear();
    EndGpsMainWindowTest(startup);
    GPSDownloadMode = 0;
  }

  // Every point of the trip logs equals the device's, track by track.
  void ExpectTripLogs(const std::vector<GarminTrack>& sent, size_t pointsSent) {
    const TTripLogCollection& trips = TripLogCollection();
    size_t n = 0;
    for (size_t k = 0; k < sent.size() && n < pointsSent; ++k) {
      ASSERT_LT(int(k), trips.GetTripLogCount());
      const TTripLog& log = *trips.GetTripLog(int(k));
      EXPECT_EQ(log.Header.Name.get(), QString::fromLatin1(sent[k].name));
      EXPECT_EQ(log.Header.TripLogSource, TLPrerecordedDownload);
      for (size_t i = 0; i < sent[k].points.size() && n < pointsSent; ++i, ++n) {
        ASSERT_LT(i, log.Points.size()) << k;
        const TTripLogPoint& p = log.Points[i];
        const auto& s = sent[k].points[i];
        EXPECT_NEAR(log.Header.ReferenceLatitude + p.RelativeLatitude, SemicirclesToRadians(s.latitude), 1e-9);
        EXPECT_NEAR(log.Header.ReferenceLongitude + p.RelativeLongitude, SemicirclesToRadians(s.longitude), 1e-9);
        EXPECT_NEAR((log.Header.StartTime + p.RelativeTime - GarminEpoch) * 86400.0, double(s.time), 1e-3);
      }
    }
    size_t total = 0;
    for (int k = 0; k < trips.GetTripLogCount(); ++k) total += trips.GetTripLog(k)->Points.size();
    EXPECT_EQ(total, pointsSent);
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  PseudoTerminalLine line;
  std::unique_ptr<ListedSerialPorts> ports;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TGPSStatusForm* gps = nullptr;
};

}  // namespace

TEST_F(MainWindowGarminDownload, DownloadTripsMakesOneTripLogPerTrack) {
  GarminDevice device(line);
  device.tracks = Tracks();
  device.damageRecord = 12;  // one point damaged on the line: sent again
  // A device that resends before a busy host has answered gets that answer
  // twice; the second, which names only the packet kind, then passes for the
  // next record's, and a damaged one goes unsent. Resend only after a silence
  // no busy machine reaches.
  device.retryMs = int(testsupport::timeLimitMs(2000));
  gps->DownloadTripsButton->click();
  auto* garmin = dynamic_cast<TGarminGPSReceiver*>(GPSReceiver());
  ASSERT_TRUE(garmin);
  // The host waits out the device's resend before taking it for silent.
  garmin->DownloadSilenceMs = int(testsupport::timeLimitMs(5000));
  EXPECT_EQ(GPSConnection().GPSReceiverType, GT_GarminProprietary);
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.completeAcknowledged; }, 60000))
      << device.recordsAcknowledged << " of " << device.RecordCount();
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSNotConnected; }, 2000));
  QApplication::processEvents();
  EXPECT_GE(device.resent, 1);
  ExpectTripLogs(device.tracks, 70);
  EXPECT_EQ(gps->TripList->topLevelItemCount(), 2);
  EXPECT_EQ(gps->StatusLabel->text(), QStringLiteral("Not Connected"));
  EXPECT_EQ(GPSDownloadMode, 0);
  EXPECT_FALSE(GPSConnected());
  EXPECT_TRUE(rec.asked.empty()) << rec.asked.front().text.toStdString();
}

// The device stops answering half way: the trip logs received so far stay,
// and the user is told how far the download came.
TEST_F(MainWindowGarminDownload, DeviceThatStopsLeavesWhatArrived) {
  auto device = std::make_unique<GarminDevice>(line);
  device->tracks = Tracks();
  device->stopAfterRecords = 41;  // the first track and the second's header and 4 points
  gps->DownloadTripsButton->click();
  auto* garmin = dynamic_cast<TGarminGPSReceiver*>(GPSReceiver());
  ASSERT_TRUE(garmin);
  // Long enough that a busy machine (or an instrumented build) painting the
  // window between two records is not taken for the device falling silent.
  garmin->DownloadSilenceMs = int(testsupport::timeLimitMs(2000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.asked.empty(); }, 60000)) << device->recordsAcknowledged;
  EXPECT_EQ(rec.asked[0].text, TGarminGPSReceiver::DownloadStoppedText(41, 72));
  ExpectTripLogs(device->tracks, 39);
  ASSERT_TRUE(QTest::qWaitFor([] { return !GPSReceiver()->Port()->IsOpen(); }, 2000));
  EXPECT_FALSE(GPSConnected());
  EXPECT_EQ(GPSDownloadMode, 0);
  // The next download starts afresh.
  rec.asked.clear();
  device.reset();
  GarminDevice again(line);
  again.tracks = Tracks();
  // The short silence limit was for the device that stops; a loaded machine
  // can be slower than that to answer the next download.
  garmin->DownloadSilenceMs = 5000;
  gps->DownloadTripsButton->click();
  // Generous: on a loaded machine acknowledgements come late and the device
  // sends records again; the wait ends as soon as the download completes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.completeAcknowledged; }, 60000)) << again.recordsAcknowledged;
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 4);
}
