// Receivers that are no plain GPS unit, on a serial line to the real main
// window's GPS view: an integrated marine system sends its fixes under its
// own talker (IN) beside its instruments' sentences, and its log imports as
// a trip log; a SiRF receiver writes a field of its own after the dilutions
// of its GSA; and one receiver's satellites leave the satellite list and
// the sky plot when tracking stops, so the next receiver shows its own only.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <set>

#include "common/SerialLine.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSSession.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "gps/windows/GPSStatusForm.h"
#include "tests/gps/GpsTestSupport.h"
#include "tests/shell/GPSMainWindowFixture.h"

namespace {

QByteArray RkTwo(int v) { return QByteArray::number(v).rightJustified(2, '0'); }
QByteArray RkHms(int second) { return "12" + RkTwo(second / 60) + RkTwo(second % 60) + ".00"; }
// A powerboat off Seattle, 0.005 minute north a second (18 knots).
QByteArray RkLatitude(int second) { return "4737." + QByteArray::number(1234 + second * 50).rightJustified(4, '0'); }
double RkLatitudeDeg(int second) { return 47 + (37.1234 + second * 0.005) / 60; }

// One second of an integrated navigation system (IN) with its instruments
// (II): heading, water speed, depth and wind beside the fix.
QByteArray MarineSecond(const char* talker, int second) {
  const QByteArray t = RkHms(second), lat = RkLatitude(second);
  return gpstest::Sentence(QByteArray(talker) + "RMC," + t + ",A," + lat + ",N,12224.5678,W,18.0,002.0,150626,,,A") +
         gpstest::Sentence(QByteArray(talker) + "GGA," + t + "," + lat + ",N,12224.5678,W,1,09,0.9,2.1,M,-17.8,M,,") +
         gpstest::Sentence("IIHDG,001.5,,,15.7,E") + gpstest::Sentence("IIVHW,,T,,M,17.2,N,31.9,K") + gpstest::Sentence("IIDPT,42.3,0.5") +
         gpstest::Sentence("IIMWV,045.0,R,12.4,N,A");
}

struct RkSat {
  int prn, elevation, azimuth, snr;
};

QByteArray RkGsv(const char* talker, const std::vector<RkSat>& sats) {
  const int total = int(sats.size() + 3) / 4;
  QByteArray out;
  for (int m = 0; m < total; ++m) {
    QByteArray body = QByteArray(talker) + "GSV," + QByteArray::number(total) + "," + QByteArray::number(m + 1) +
                      "," + RkTwo(int(sats.size()));
    for (size_t i = size_t(m) * 4; i < sats.size() && i < size_t(m) * 4 + 4; ++i)
      body += "," + RkTwo(sats[i].prn) + "," + RkTwo(sats[i].elevation) + "," +
              QByteArray::number(sats[i].azimuth).rightJustified(3, '0') + "," + RkTwo(sats[i].snr);
    out += gpstest::Sentence(body);
  }
  return out;
}

const std::vector<RkSat> kRkGps = {{3, 62, 40, 44}, {6, 35, 120, 41}, {11, 20, 200, 36},
                               {17, 75, 280, 46}, {19, 15, 330, 30}, {28, 48, 90, 42}};
const std::vector<RkSat> kRkGlonass = {{66, 55, 60, 40}, {67, 30, 150, 37}, {75, 42, 250, 41}, {82, 18, 310, 33}};

// A SiRFstar unit: GGA, then its GSA with a field of its own after the three
// dilutions, the satellites in view, RMC.
QByteArray SirfSecond(int second) {
  const QByteArray t = RkHms(second), lat = RkLatitude(second);
  return gpstest::Sentence("GPGGA," + t + "," + lat + ",N,12224.5678,W,1,05,1.1,2.1,M,-17.8,M,,") +
         gpstest::Sentence("GPGSA,A,3,03,06,17,28,19,,,,,,,,2.0,1.1,1.7,1.3") + RkGsv("GP", kRkGps) +
         gpstest::Sentence("GPRMC," + t + ",A," + lat + ",N,12224.5678,W,18.0,002.0,150626,,,A");
}

// A GLONASS-only unit: GL talker throughout.
QByteArray GlonassSecond(int second) {
  const QByteArray t = RkHms(second), lat = RkLatitude(second);
  return gpstest::Sentence("GLGGA," + t + "," + lat + ",N,12224.5678,W,1,04,1.1,2.1,M,-17.8,M,,") +
         gpstest::Sentence("GLGSA,A,3,66,67,75,,,,,,,,,,2.0,1.1,1.7") + RkGsv("GL", kRkGlonass) +
         gpstest::Sentence("GLRMC," + t + ",A," + lat + ",N,12224.5678,W,18.0,002.0,150626,,,A");
}

class GPSReceiverKindsWindow : public GPSViewWindowTest {
 protected:
  PseudoTerminalLine line;
  std::unique_ptr<ListedSerialPorts> ports;
  gpstest::FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  TGPSStatusForm* view = nullptr;

  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    // The computer's clock agrees with the receiver: no correction is offered.
    clock.now = gpstest::Utc(2026, 6, 15, 12, 0, 1);
    clock.allowSet = false;
    ASSERT_NO_FATAL_FAILURE(GPSMainWindowTest::SetUp());
    ports = std::make_unique<ListedSerialPorts>(QStringList{line.Name()});
    setSerialPorts(ports.get());
    GPSConnection().SetToDefaults();
    GPSConnection().PortNumber = 1;
    SaveGPSConnectionRecord();
    list = OpenGPSView();
    ASSERT_TRUE(list);
    view = TGPSStatusForm::Instance;
    ASSERT_TRUE(view);
  }
  void TearDown() override {
    DisconnectGPS();
    setSerialPorts(nullptr);
    GPSMainWindowTest::TearDown();
  }
  void toggleTracking() {
    QAction* tracking = form->findChild<QAction*>(QStringLiteral("ToggleGPSConnection"));
    ASSERT_TRUE(tracking);
    tracking->trigger();
    QApplication::processEvents();
  }
  TNMEAStandardGPSReceiver* receiver() { return dynamic_cast<TNMEAStandardGPSReceiver*>(GPSReceiver()); }
  // Sends the bytes and waits until the receiver has read every sentence.
  void send(const QByteArray& bytes) {
    ASSERT_TRUE(receiver());
    const uint64_t until = receiver()->Statistics().Sentences + uint64_t(bytes.count('$'));
    ASSERT_TRUE(line.Write(bytes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver()->Statistics().Sentences >= until; }, 5000))
        << receiver()->Statistics().Sentences << " of " << until;
    QApplication::processEvents();
  }
  // The satellite list's numbers, and those marked used.
  void satelliteList(std::set<int>& listed, std::set<int>& used) {
    listed.clear();
    used.clear();
    const QStringList lines = view->ChannelSummary->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QStringList parts = lines[i].split(u' ', Qt::SkipEmptyParts);
      ASSERT_GE(parts.size(), 2) << lines[i].toStdString();
      listed.insert(parts[0].toInt());
      if (parts[1].startsWith(u'N')) used.insert(parts[0].toInt());
    }
  }
  // Pixels of the sky plot in the colours of satellites used (green) and of
  // satellites in view (green or yellow); no line or text is drawn so.
  void skyPlotDots(int& usedPixels, int& anyPixels) {
    view->PageControl->setCurrentIndex(1);  // "Satellites"
    QApplication::processEvents();
    const QImage image = view->SkyPlot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    usedPixels = anyPixels = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const bool used = c.green() > 200 && c.red() < 60 && c.blue() < 60;
        const bool yellow = c.green() > 200 && c.red() > 200 && c.blue() < 60;
        usedPixels += used;
        anyPixels += used || yellow;
      }
  }
};

}  // namespace

// An integrated marine navigation system names its fixes IN and its
// instruments II: tracked live, and its recorded log imports with each fix
// as a point (the first fix after the start gives none, as ever).
TEST_F(GPSReceiverKindsWindow, MarineSystemUnderItsOwnTalkerTracksAndItsLogImports) {
  constexpr int kSeconds = 17;
  QByteArray log;
  for (int s = 0; s < kSeconds; ++s) log += MarineSecond("IN", s);
  ASSERT_NO_FATAL_FAILURE(toggleTracking());
  ASSERT_TRUE(GPSConnected());
  ASSERT_NO_FATAL_FAILURE(send(log));
  EXPECT_EQ(GPSReceiver()->Status(), GSTracking) << GPSReceiver()->StatusString().toStdString();
  EXPECT_EQ(view->StatusLabel->text(), QStringLiteral("Tracking"));
  EXPECT_TRUE(view->LatitudeValue->text().startsWith(QStringLiteral("N 47°"))) << view->LatitudeValue->text().toStdString();
  double lat = 0, lon = 0, alt = 0;
  EXPECT_TRUE(GPSReceiver()->GetCurrentPosition(lat, lon, alt));
  EXPECT_NEAR(lat, RkLatitudeDeg(kSeconds - 1) * gpstest::kDeg, 1e-9);
  EXPECT_NEAR(lon, -(122 + 24.5678 / 60) * gpstest::kDeg, 1e-9);
  EXPECT_NEAR(alt, 2.1, 1e-9);
  ASSERT_NO_FATAL_FAILURE(toggleTracking());
  EXPECT_FALSE(GPSConnected());

  // The same log, recorded by the boat's logger, imported from the view.
  const std::vector<QByteArray> before = StoredTripLogCollection();
  for (const char* name : {"Powerboat.nmea"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(log);
    f.close();
    sink.asked.clear();
    chooser.answers = {path};
    run("TripImport");
    EXPECT_TRUE(sink.asked.empty()) << sink.asked.front().text.toStdString();
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), int(before.size()) + 1);
    const TTripLog& imported = *TripLogCollection().GetTripLog(int(before.size()));
    EXPECT_EQ(imported.Header.TripLogSource, TLUnverifiedNmeaFileImport);
    ASSERT_EQ(imported.PointCount(), kSeconds - 1);
    for (int i = 0; i < imported.PointCount(); ++i) {
      double pointLat = 0, pointLon = 0;
      imported.GetGeographicCoordinates(i, pointLat, true, pointLon);
      EXPECT_NEAR(pointLat, RkLatitudeDeg(i + 1), 1e-6) << i;
      EXPECT_NEAR(std::fabs(double(imported.Points[size_t(i)].RelativeTime)) * 86400, i, 1e-2) << i;
    }
    undo();
    EXPECT_EQ(StoredTripLogCollection(), before);
  }
}

// A SiRF receiver's GSA carries a field of its own after the three
// dilutions: its satellites are used all the same. Stopping lets them go
// from the list and the sky plot; the receiver connected next shows its own.
TEST_F(GPSReceiverKindsWindow, SatellitesUsedBySirfAndOnlyTheCurrentReceiversShown) {
  ASSERT_NO_FATAL_FAILURE(toggleTracking());
  for (int s = 0; s < 3; ++s) ASSERT_NO_FATAL_FAILURE(send(SirfSecond(s)));
  EXPECT_EQ(receiver()->Statistics().ConversionErrors + receiver()->Statistics().RangeErrors, 0u);
  std::set<int> listed, used;
  ASSERT_NO_FATAL_FAILURE(satelliteList(listed, used));
  EXPECT_EQ(listed, (std::set<int>{3, 6, 11, 17, 19, 28}));
  EXPECT_EQ(used, (std::set<int>{3, 6, 17, 19, 28}));
  int usedPixels = 0, anyPixels = 0;
  skyPlotDots(usedPixels, anyPixels);
  EXPECT_GT(usedPixels, 0) << "used satellites are green";

  ASSERT_NO_FATAL_FAILURE(toggleTracking());
  ASSERT_FALSE(GPSConnected());
  EXPECT_EQ(GPSReceiver()->GetVisibleSatelliteCount(), 0);
  EXPECT_TRUE(view->ChannelSummary->toPlainText().isEmpty());
  skyPlotDots(usedPixels, anyPixels);
  EXPECT_EQ(anyPixels, 0) << "no satellite stays on the sky plot";

  // Another receiver on the line: GLONASS only.
  ASSERT_NO_FATAL_FAILURE(toggleTracking());
  ASSERT_TRUE(GPSConnected());
  skyPlotDots(usedPixels, anyPixels);
  EXPECT_EQ(anyPixels, 0) << "the previous receiver's satellites do not come back";
  clock.now = gpstest::Utc(2026, 6, 15, 12, 0, 4);
  for (int s = 3; s < 5; ++s) ASSERT_NO_FATAL_FAILURE(send(GlonassSecond(s)));
  ASSERT_NO_FATAL_FAILURE(satelliteList(listed, used));
  EXPECT_EQ(listed, (std::set<int>{66, 67, 75, 82}));
  EXPECT_EQ(used, (std::set<int>{66, 67, 75}));
  skyPlotDots(usedPixels, anyPixels);
  EXPECT_GT(usedPixels, 0);
  ASSERT_NO_FATAL_FAILURE(toggleTracking());
  for (const MessageRequest& m : sink.asked) ADD_FAILURE() << m.text.toStdString();
}

// A port that drops (cable pulled, adapter gone) ends tracking as Stop
// does: its satellites leave the list and the sky plot.
TEST_F(GPSReceiverKindsWindow, DroppedPortLetsItsSatellitesGo) {
  ASSERT_NO_FATAL_FAILURE(toggleTracking());
  for (int s = 0; s < 2; ++s) ASSERT_NO_FATAL_FAILURE(send(SirfSecond(s)));
  std::set<int> listed, used;
  ASSERT_NO_FATAL_FAILURE(satelliteList(listed, used));
  ASSERT_EQ(listed, (std::set<int>{3, 6, 11, 17, 19, 28}));
  int usedPixels = 0, anyPixels = 0;
  skyPlotDots(usedPixels, anyPixels);
  ASSERT_GT(anyPixels, 0);

  line.CloseWriter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !GPSConnected(); }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(GPSReceiver()->GetVisibleSatelliteCount(), 0);
  EXPECT_EQ(view->ChannelSummary->toPlainText().toStdString(), "") << "the dropped port's satellites stay listed";
  skyPlotDots(usedPixels, anyPixels);
  EXPECT_EQ(anyPixels, 0) << "no satellite stays on the sky plot";
}
