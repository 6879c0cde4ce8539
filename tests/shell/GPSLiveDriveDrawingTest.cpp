// Live drives recorded through the main window and drawn on the diagram: a
// receiver on a serial line fed with the test tool's simulated drive,
// "&Start GPS Tracking" and "Start &Logging Trips" from the main window. The
// diagram shows every point of the trip being recorded, with the travel time
// report tabbed beside it and the trip's point table docked, also after Stop
// Logging; and a trip recorded after coordinates were pasted (distances not
// recalculated) shows at once, with its commands.
#include <gtest/gtest.h>

#include "common/GpsMainWindowTestSetup.h"
#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

#include "analysis/windows/TravelTimeAndDelayForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "diagram/Canvas.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/TripLogDetailsTableForm.h"
#include "shell/WaypointListForm.h"
#include "tests/common/DialogAnswers.h"
#include "tools/GpsDrive.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

// What a receiver sends each second of a drive (a second starts at its $GPGGA).
std::vector<QByteArray> driveSeconds(const QByteArray& sentences) {
  std::vector<QByteArray> seconds;
  for (const QByteArray& sentence : sentences.split('\n')) {
    if (sentence.isEmpty()) continue;
    if (sentence.startsWith("$GPGGA") || seconds.empty()) seconds.emplace_back();
    seconds.back() += sentence + '\n';
  }
  return seconds;
}

class LiveDriveDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(ListLineAsTheOnlyPort(line, ports));
    GPSConnection().MakeSounds = 0;
    GPSConnection().TripLogRecordingOption = 0;
    SaveGPSConnectionRecord();
  }
  void TearDown() override {
    TestDialogs().OffAny();
    TripLogCollection().Clear();
    EndGpsMainWindowTest(startup);
  }

  QAction* command(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }

  // Tracking on, the receiver told the date order and given its first fix.
  void startTracking(const std::vector<QByteArray>& seconds) {
    QAction* tracking = command("ToggleGPSConnection");
    ASSERT_TRUE(tracking);
    tracking->trigger();
    ASSERT_TRUE(GPSConnected());
    ASSERT_TRUE(line.Write(seconds[0]));
    ASSERT_TRUE(line.Write(seconds[1]));
    ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver() && GPSReceiver()->Status() == GSTracking; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return command("StartLoggingAction")->isEnabled(); }, 2000));
  }

  // Sends seconds [from, end) a few milliseconds apart and waits until the
  // trip log being recorded holds the last fix sent.
  void feed(const std::vector<QByteArray>& seconds, size_t from, const TTripLog& log) {
    QByteArray bytes;
    for (size_t s = from; s < seconds.size(); ++s) bytes += seconds[s];
    QBuffer sent(&bytes);
    sent.open(QIODevice::ReadOnly);
    std::vector<DecodedFix> fixes;
    ASSERT_TRUE(DecodeNmea(sent, fixes));
    ASSERT_FALSE(fixes.empty());
    const double lastUtc = UtcToDateTime(fixes.back().utc);
    size_t next = from;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
      if (next < seconds.size()) line.Write(seconds[next++]);
    });
    feeder.start(8);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return next >= seconds.size() && log.PointCount() > 0 &&
                 std::fabs(log.Header.StartTime + log.PointTime(log.PointCount() - 1) - lastUtc) * 86400 < 1e-3;
        },
        int(seconds.size()) * 50 + 10000))
        << "the last fix was not recorded";
  }

  // The trip log's points the diagram's window shows: each valid point that
  // maps onto the artery within the drawn part of the picture has the trip
  // log's colour within two pixels of where it maps. The points not shown.
  static std::vector<int> pointsNotShown(TDiagramForm& window, TDiagramRoute& route, TTripLog& log, int& checked) {
    std::vector<int> missing;
    checked = 0;
    const QImage& picture = window.BackBuffer();
    const QRect drawn = window.BackBufferRect();
    const QRect frame = ToQRect(route.DrawingParameter.TimeSpaceFrame);
    const QRgb colour = ColorFromTColor(log.GetColor()).rgb();
    const double shift = GetDiagramTimeShift(log, route);
    for (int i = 0; i < log.PointCount(); ++i) {
      if (!log.IsPointValid(i)) continue;
      TFullGPSCoordinates fix;
      log.GetFullGPSCoordinates(i, fix);
      fix.SecondsOffset = log.PointTime(i) * 86400 + shift;
      TGPSPositionMapping mapping;
      route.MapGPSCoordinates(route.FirstIntersect[0], fix, mapping);
      const QPoint at(mapping.MappedPoint.X, mapping.MappedPoint.Y);
      if (!mapping.ClosestIntersect || !frame.adjusted(3, 3, -3, -3).contains(at) ||
          !drawn.adjusted(3, 3, -3, -3).contains(at))
        continue;
      ++checked;
      bool found = false;
      for (int dx = -2; dx <= 2 && !found; ++dx)
        for (int dy = -2; dy <= 2 && !found; ++dy)
          found = (picture.pixel(at + QPoint(dx, dy) - drawn.topLeft()) & 0xFFFFFF) == (colour & 0xFFFFFF);
      if (!found) missing.push_back(i);
    }
    return missing;
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  UnsettableSystemClock clock;
  ScopedSystemClock clockScope{&clock};
  PseudoTerminalLine line;
  std::unique_ptr<ListedSerialPorts> ports;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

// Ten live drives on the sample with recorded drives, the travel time
// report tabbed beside the diagram and each trip's point table docked; the
// diagram in front for half of them, the report for the other half. Brought
// to the front after Stop Logging, the diagram shows every point of the
// drive just recorded, as a full redraw (Window > Refresh) does.
TEST_F(LiveDriveDrawing, EveryPointOfTenLiveDrivesIsDrawnWithTheReportAndPointTableDocked) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  form->BringToFore(window);
  window->FormActivate();
  QApplication::processEvents();

  // The travel time report, tabbed beside the diagram.
  form->CommandSet->UpdateActions();
  QAction* report = command("ViewTTandDReport");
  ASSERT_TRUE(report && report->isEnabled());
  TestDialogs().OnAny([](QDialog& d) {
    auto* dialog = dynamic_cast<TTripTravelTimeAndDelayForm*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    dialog->CheckAllBtn->click();
    dialog->OKBtn->click();
    return dialog->result();
  });
  report->trigger();
  QApplication::processEvents();
  TestDialogs().OffAny();
  ASSERT_EQ(OpenTTandDReports().size(), 1u);
  TTravelTimeAndDelayForm* reportWindow = OpenTTandDReports().front();
  ASSERT_TRUE(form->tabifiedDockWidgets(window).contains(reportWindow));

  QAction* view = command("ViewGPS");
  ASSERT_TRUE(view);
  view->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(TGPSStatusForm::Instance && TGPSStatusForm::Instance->TripList);
  QTreeWidget* list = TGPSStatusForm::Instance->TripList;
  QAction* details = list->findChild<QAction*>(QStringLiteral("TripDetails"));
  ASSERT_TRUE(details);

  constexpr int kDrives = 10;
  // One drive after the other, each starting some seconds after the last ended.
  std::vector<std::vector<QByteArray>> drives;
  QDateTime start = DriveOptions().start;
  for (int k = 0; k < kDrives; ++k) {
    DriveOptions options;
    options.start = start;
    QString error;
    const std::vector<DrivePoint> points = SimulateDrive(*route, 0, options, &error);
    ASSERT_FALSE(points.empty()) << error.toStdString();
    drives.push_back(driveSeconds(DriveSentences(points)));
    start = points.back().utc.addSecs(3);
  }
  ASSERT_NO_FATAL_FAILURE(startTracking(drives[0]));
  QAction* logging = command("StartLoggingAction");
  TTripLogCollection& trips = TripLogCollection();
  for (int k = 0; k < kDrives; ++k) {
    SCOPED_TRACE(k);
    const bool diagramInFront = k % 2 == 0;
    form->BringToFore(diagramInFront ? static_cast<QDockWidget*>(window) : reportWindow);
    QApplication::processEvents();
    logging->trigger();
    ASSERT_TRUE(trips.LoggingTrips());
    TTripLog& log = *trips.GetTripLog(trips.GetTripLogCount() - 1);
    const std::vector<QByteArray>& seconds = drives[size_t(k)];
    // The first fix recorded starts the trip log; its point table then docks.
    size_t next = k == 0 ? 2 : 0;
    while (next < 8 && log.PointCount() == 0) {
      ASSERT_TRUE(line.Write(seconds[next++]));
      QTest::qWaitFor([&] { return log.PointCount() > 0; }, 1000);
    }
    ASSERT_GT(log.PointCount(), 0);
    list->clearSelection();
    list->topLevelItem(list->topLevelItemCount() - 1)->setSelected(true);
    details->trigger();
    QApplication::processEvents();
    bool tabled = false;
    for (TTripLogDetailsTableForm* table : TTripLogDetailsTableForm::OpenTables())
      tabled = tabled || &table->MyTripLog() == &log;
    ASSERT_TRUE(tabled);
    ASSERT_NO_FATAL_FAILURE(feed(seconds, next, log));
    logging->trigger();
    ASSERT_FALSE(trips.LoggingTrips());
    QApplication::processEvents();

    form->BringToFore(window);
    window->FormActivate();
    QApplication::processEvents();
    window->PaintNow();
    int checked = 0;
    const std::vector<int> missing = pointsNotShown(*window, *route, log, checked);
    EXPECT_GT(checked, log.PointCount() / 2) << "the drive lies on the artery";
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << checked << " points not drawn, the first #"
                                 << (missing.empty() ? 0 : missing.front()) << " of " << log.PointCount();
  }
  command("ToggleGPSConnection")->trigger();
}

// Coordinates pasted (Edit > Paste of GPX waypoints, Assign Geographic
// Coordinates, OK, No to recalculating the distances), then a drive
// recorded: the trip shows on the diagram and Plots from Trip Logs and the
// travel time report are offered, without any further edit.
TEST_F(LiveDriveDrawing, ATripRecordedAfterPastedCoordinatesShows) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  form->BringToFore(window);
  window->FormActivate();
  QApplication::processEvents();

  // Where the simulated drive passes the artery's intersections: east from
  // (45.5, -122.6) by their distances.
  DriveOptions options;
  const double lat = options.latitude * M_PI / 180;
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(lat, primeVertical, meridian);
  const double feetPerRadian = primeVertical * std::cos(lat) / 0.3048;
  QString gpx = QStringLiteral("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n");
  double feet = 0;
  int nodes = 0;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0], ++nodes) {
    if (n != route->FirstIntersect[0]) feet += n->IntersectionParameters->Static.IntersectionWide.Distance;
    const double lon = options.longitude + feet / feetPerRadian * 180 / M_PI;
    gpx += QStringLiteral("<wpt lat=\"%1\" lon=\"%2\"><name>#%3</name></wpt>\n")
               .arg(options.latitude, 0, 'f', 8)
               .arg(lon, 0, 'f', 8)
               .arg(n->IntersectionParameters->Static.IntersectionWide.IDNumber);
  }
  gpx += QStringLiteral("</gpx>\n");
  ASSERT_GE(nodes, 3);
  int shown = 0;
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++shown;
    w.ReplaceCoordinates->setChecked(true);
    EXPECT_TRUE(w.OKBtn->isEnabled());
    w.OKBtn->click();
    return w.result();
  });
  // "Recalculate all distances?": No.
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Rejected); });
  QApplication::clipboard()->setText(gpx);
  QAction* paste = command("EditPaste");
  ASSERT_TRUE(paste);
  form->Commands.Set(TCommand::Paste, true);  // the clipboard's state, as the main window's check sets it
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(paste->isEnabled());
  paste->trigger();
  QApplication::processEvents();
  TestDialogs().Off<TWaypointListForm>();
  TestDialogs().OffAny();
  ASSERT_EQ(shown, 1);
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    ASSERT_FALSE(n->IntersectionParameters->GPSPosition.empty()) << n->IntersectionParameters->NameOfIntAndID().toStdString();

  std::vector<QByteArray> seconds;
  ASSERT_NO_FATAL_FAILURE(SampleDriveSeconds(QStringLiteral(CORVANTA_GPSTOOL), dir.path(), seconds));
  ASSERT_NO_FATAL_FAILURE(startTracking(seconds));
  QAction* logging = command("StartLoggingAction");
  logging->trigger();
  TTripLogCollection& trips = TripLogCollection();
  ASSERT_TRUE(trips.LoggingTrips());
  TTripLog& log = *trips.GetTripLog(trips.GetTripLogCount() - 1);
  ASSERT_NO_FATAL_FAILURE(feed(seconds, 2, log));
  logging->trigger();
  QApplication::processEvents();

  form->CommandSet->UpdateActions();
  EXPECT_TRUE(command("ViewPlots")->isEnabled()) << "Plots from Trip Logs stays grey";
  EXPECT_TRUE(command("ViewTTandDReport")->isEnabled()) << "the report stays grey";
  form->BringToFore(window);
  QApplication::processEvents();
  window->PaintNow();
  int checked = 0;
  const std::vector<int> missing = pointsNotShown(*window, *route, log, checked);
  EXPECT_GT(checked, log.PointCount() / 2) << "the trip does not show on the diagram";
  EXPECT_TRUE(missing.empty()) << missing.size() << " of " << checked << " points not drawn";
  command("ToggleGPSConnection")->trigger();
}
