// The live GPS marker of the diagram window through the main window: a
// receiver on a serial line fed with the sample's simulated drive, "&Start
// GPS Tracking", and the marker following the vehicle along the artery with
// the arrival status the band sounds tell.
#include <gtest/gtest.h>

#include "common/GpsMainWindowTestSetup.h"
#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <set>

#include "diagram/windows/DiagramForm.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "triplog/TripLogCollection.h"

namespace {

// The band sounds in the order they were asked for.
// The band sounds in the order they were asked for; "-" when one stopped
// (the vehicle arrives within the band, or its arrival is not known).
class MarkerBandSounds : public IGPSSoundPlayer {
 public:
  QStringList played;
  void Play(const QString& WaveFile) override {
    if (WaveFile.endsWith(QLatin1String("Arrival.Wav"))) played << WaveFile;
  }
  void Stop() override { played << QStringLiteral("-"); }
};

class DiagramGPSMarker : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(SampleDriveSeconds(QStringLiteral(CORVANTA_GPSTOOL), dir.path(), seconds));
    ASSERT_NO_FATAL_FAILURE(ListLineAsTheOnlyPort(line, ports));
    GPSConnection().MakeSounds = 0;
    GPSConnection().MakeBandSounds = 1;
    GPSConnection().SecondsOfTolerance = 10;
    GPSConnection().MarkAllPositions = 0;
    GPSConnection().MarkAllTimes = 0;
    GPSConnection().MarkerBallSize = 9;
    GPSConnection().ShowGPSOffsetText = 1;
    SaveGPSConnectionRecord();
    // The sample with recorded drives: its intersections have measured
    // positions, which the marker is placed against.
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
    SetGPSSoundPlayer(&sounds);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    window->PaintNow();
    QApplication::processEvents();
  }
  void TearDown() override {
    SetGPSSoundPlayer(nullptr);
    TripLogCollection().Clear();
    EndGpsMainWindowTest(startup);
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  UnsettableSystemClock clock;
  ScopedSystemClock clockScope{&clock};
  MarkerBandSounds sounds;
  PseudoTerminalLine line;
  std::unique_ptr<ListedSerialPorts> ports;
  std::vector<QByteArray> seconds;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
};

}  // namespace

// Second by second the marker moves along the artery one way, with the
// "GPS Offset" panel beside it; the arrival status changes on the way; a
// repaint without the marker differs from one with it only where it is.
TEST_F(DiagramGPSMarker, TheMarkerFollowsTheDriveAlongTheArtery) {
  QAction* tracking = form->findChild<QAction*>(QStringLiteral("ToggleGPSConnection"));
  ASSERT_NE(tracking, nullptr);
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());
  ASSERT_TRUE(line.Write(seconds[0]));
  ASSERT_TRUE(line.Write(seconds[1]));
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000));

  std::vector<int> xs;
  int withPanel = 0;
  QImage withMarker, withoutMarker;
  QRect markerArea, panelArea;
  for (size_t s = 2; s < seconds.size(); ++s) {
    const TDiagramForm::GPSMarker* before = window->CurrentGPSMarker();
    const QRect last = before ? before->Marker : QRect();
    ASSERT_TRUE(line.Write(seconds[s]));
    // The fix of this second has arrived when the marker moved or a second passed.
    QTest::qWaitFor(
        [&] {
          const TDiagramForm::GPSMarker* now = window->CurrentGPSMarker();
          return now && now->Marker != last;
        },
        1000);
    const TDiagramForm::GPSMarker* m = window->CurrentGPSMarker();
    if (!m || m->Marker.width() <= 0) continue;
    EXPECT_EQ(m->Marker.width(), 9);
    EXPECT_EQ(m->Marker.height(), 9);
    xs.push_back(m->Marker.center().x());
    if (!window->OffsetPanel()->isHidden()) {
      ++withPanel;
      EXPECT_TRUE(window->OffsetPanel()->text().endsWith(QStringLiteral(" sec")));
    }
    if (s == seconds.size() / 2) {
      // Half way: the picture with and without the marker.
      window->PaintNow();
      withMarker = window->PaintBox()->grab().toImage();
      const TDiagramForm::GPSMarker saved = *m;
      markerArea = saved.Marker.united(QRect(saved.SpeedLine.p1(), saved.SpeedLine.p2()).normalized());
      // The "GPS Offset" panel beside it goes with it.
      if (!window->OffsetPanel()->isHidden()) panelArea = window->OffsetPanel()->geometry();
      window->SetGPSMarker(nullptr);
      withoutMarker = window->PaintBox()->grab().toImage();
      window->SetGPSMarker(&saved);
    }
  }
  ASSERT_GT(xs.size(), 30u);
  // One way along the artery, far.
  const bool east = xs.back() > xs.front();
  for (size_t i = 1; i < xs.size(); ++i) {
    if (east)
      EXPECT_GE(xs[i], xs[i - 1] - 1) << i;
    else
      EXPECT_LE(xs[i], xs[i - 1] + 1) << i;
  }
  EXPECT_GT(std::abs(xs.back() - xs.front()), 200);
  EXPECT_GT(withPanel, 20);

  // The arrival status changed on the way to the signals: a warning, and
  // another status after it.
  const std::set<QString> distinct(sounds.played.begin(), sounds.played.end());
  EXPECT_GE(distinct.size(), 2u) << sounds.played.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(std::any_of(sounds.played.begin(), sounds.played.end(),
                          [](const QString& s) { return s.endsWith(QLatin1String("Arrival.Wav")); }));

  ASSERT_FALSE(withMarker.isNull());
  ASSERT_EQ(withMarker.size(), withoutMarker.size());
  int differing = 0;
  const QRect allowed = markerArea.adjusted(-2, -2, 2, 2);
  for (int y = 0; y < withMarker.height(); ++y)
    for (int x = 0; x < withMarker.width(); ++x)
      if (withMarker.pixel(x, y) != withoutMarker.pixel(x, y)) {
        ++differing;
        ASSERT_TRUE(allowed.contains(x, y) || panelArea.contains(x, y)) << x << "," << y;
      }
  EXPECT_GT(differing, 10);

  tracking->trigger();
  EXPECT_FALSE(GPSConnected());
  EXPECT_EQ(window->CurrentGPSMarker(), nullptr);
  EXPECT_TRUE(window->OffsetPanel()->isHidden());
}

// A trip log being played back ends when live tracking starts: the two would
// move the same marker.
TEST_F(DiagramGPSMarker, StartingTrackingEndsAPlayback) {
  TTripLogCollection& trips = TripLogCollection();
  ASSERT_GE(trips.GetTripLogCount(), 1);
  trips.SetPlaybackTripLogSimply(trips.GetTripLog(0));
  ASSERT_GT(trips.IncrementPlaybackTripLogPoint(3), 0.0f);
  ASSERT_TRUE(trips.GetPlayingBackTrip());
  QAction* tracking = form->findChild<QAction*>(QStringLiteral("ToggleGPSConnection"));
  ASSERT_NE(tracking, nullptr);
  tracking->trigger();
  EXPECT_TRUE(GPSConnected());
  EXPECT_FALSE(trips.GetPlayingBackTrip());
  EXPECT_EQ(trips.PlaybackTripLog(), nullptr);
  EXPECT_EQ(trips.PlayBackTripLogPointIndex, -1);
}

// The network view follows the live drive: its marker moves with each fix
// and, with "always re-centre", stands at the middle of the zoomed-in view.
TEST_F(DiagramGPSMarker, TheNetworkViewFollowsTheDrive) {
  // "Always" re-centre, as the GPS view sets it.
  GPSConnection().ScrollNetworkView = 2;
  SaveGPSConnectionRecord();
  if (TGPSStatusForm* gpsView = TGPSStatusForm::Instance) gpsView->ScrollNetworkView->setCurrentIndex(2);
  form->CommandSet->Action(QStringLiteral("ViewNetwork"))->trigger();
  QApplication::processEvents();
  TNetworkView* view = TNetworkView::NetworkView;
  ASSERT_NE(view, nullptr);
  view->SetScaleToFit(false);
  view->SetScalingFactor(800);
  QApplication::processEvents();
  QScrollBar* h = view->ScrollBox()->horizontalScrollBar();
  QScrollBar* v = view->ScrollBox()->verticalScrollBar();
  ASSERT_TRUE(h->maximum() > 0 || v->maximum() > 0);

  QAction* tracking = form->findChild<QAction*>(QStringLiteral("ToggleGPSConnection"));
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());
  ASSERT_TRUE(line.Write(seconds[0]));
  ASSERT_TRUE(line.Write(seconds[1]));
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000));
  std::set<std::pair<int, int>> places;
  int centred = 0;
  for (size_t s = 2; s < seconds.size() && s < 60; ++s) {
    const std::optional<QPoint> before = view->GPSMarkerPixel();
    ASSERT_TRUE(line.Write(seconds[s]));
    QTest::qWaitFor([&] { return view->GPSMarkerPixel() != before; }, 1000);
    const std::optional<QPoint> p = view->GPSMarkerPixel();
    if (!p) continue;
    places.insert({p->x(), p->y()});
    const QSize client = view->ScrollBox()->viewport()->size();
    const QPoint middle(h->value() + client.width() / 2, v->value() + client.height() / 2);
    // Centred unless the scroll range ends first.
    const bool hFree = h->value() > h->minimum() && h->value() < h->maximum();
    const bool vFree = v->value() > v->minimum() && v->value() < v->maximum();
    if (hFree && vFree) {
      EXPECT_LE(std::abs(p->x() - middle.x()), 1);
      EXPECT_LE(std::abs(p->y() - middle.y()), 1);
      ++centred;
    }
  }
  EXPECT_GT(places.size(), 20u);
  EXPECT_GT(centred, 5);
  // The marker is painted: a repaint shows red where it stands.
  const std::optional<QPoint> last = view->GPSMarkerPixel();
  ASSERT_TRUE(last.has_value());
  const QImage picture = view->PaintBox()->grab(QRect(*last - QPoint(2, 2), QSize(5, 5))).toImage();
  int red = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) red += picture.pixelColor(x, y) == QColor(Qt::red);
  EXPECT_GT(red, 10);
  // Tracking stopped: no fix follows, and the marker goes.
  tracking->trigger();
  EXPECT_FALSE(view->GPSMarkerPixel().has_value());
}
