// Waypoints downloaded from a simulated Garmin receiver on a serial line into
// an intersection's coordinates dialog, opened from the intersection editor
// of the real main window: "&Download..." fetches them record by record with
// the progress box, "Assign Geographic Coordinates" opens on them over the
// dialog, and its OK stores them with the dialog's list kept in step; Undo
// gives back every intersection's bytes.
#include <gtest/gtest.h>

#include "common/EveryIntersection.h"
#include "common/GpsDeviceSimulators.h"
#include "common/GpsMainWindowTestSetup.h"
#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstring>
#include <numbers>

#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/GarminGPSReceiver.h"
#include "gps/WaypointList.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ConnectDotsForm.h"
#include "shell/GPSReceiverEventHost.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/ProgressDlg.h"
#include "shell/SmallDialogs.h"
#include "shell/WaypointListForm.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/IntersectionEditorRun.h"
#include "triplog/PositionMeasurements.h"

using gpssim::GarminDevice;

namespace {

constexpr double kWaypointRadPerDeg = std::numbers::pi / 180;

// A waypoint as the device sends it.
struct SentWaypoint {
  QByteArray ident, comment;
  double latitudeDeg, longitudeDeg;
  float altitude;  // metres
  double Latitude() const { return SemicirclesToRadians(RadiansToSemicircles(latitudeDeg * kWaypointRadPerDeg)); }
  double Longitude() const { return SemicirclesToRadians(RadiansToSemicircles(longitudeDeg * kWaypointRadPerDeg)); }
};

// The D108 record: 48 fixed bytes (position in semicircles at 24 and 28,
// altitude at 32) and the identification and comment, each ended by a zero.
QByteArray D108(const SentWaypoint& w) {
  QByteArray d(24, '\0');
  gpssim::PutLE32(d, uint32_t(RadiansToSemicircles(w.latitudeDeg * kWaypointRadPerDeg)));
  gpssim::PutLE32(d, uint32_t(RadiansToSemicircles(w.longitudeDeg * kWaypointRadPerDeg)));
  uint32_t bits = 0;
  std::memcpy(&bits, &w.altitude, 4);
  gpssim::PutLE32(d, bits);
  d.append(QByteArray(12, '\0'));
  return d + w.ident + '\0' + w.comment + '\0';
}

int WaypointIdOf(const IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.IDNumber; }

IntersectionLink* WaypointNodeWithID(TDiagramRoute* route, int id) {
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (WaypointIdOf(n) == id) return n;
  return nullptr;
}

int PositionInArtery(TDiagramRoute* route, const IntersectionLink* node) {
  int i = 1;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i)
    if (n == node) return i;
  return 0;
}

class WaypointDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(ListLineAsTheOnlyPort(line, ports));
    GPSConnection().GPSReceiverType = GT_GarminProprietary;
    SaveGPSConnectionRecord();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    ASSERT_GE(Diagrams().Count(), 2);
    offers = 0;
    TestDialogs().OnAny([this](QDialog&) { return ++offers, int(QDialog::Rejected); });
    // The progress box as each waypoint has been taken.
    ASSERT_TRUE(GPSReceiverEventHostInstalled());
    previousEvents = &GPSReceiverEventHost();
    watchedEvents.progress = &progress;
    SetGPSReceiverEventHost(&watchedEvents);
  }
  void TearDown() override {
    SetGPSReceiverEventHost(previousEvents);
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().Off<TIntersectGPSPositionForm, TGeographicPosForm>();
    TestDialogs().OffAny();
    ResetGPSSession();
    ClearWaypointArray();
    EndGpsMainWindowTest(startup);
    GPSDownloadMode = 0;
  }

  // The editor opened on node as a click does, its "Coordinates..." button,
  // and work on the dialog, whose answer closes it.
  void InDialogOf(IntersectionLink* node, const std::function<int(TIntersectGPSPositionForm&)>& work) {
    TDiagramRoute* route = nullptr;
    for (int d = 0; d < Diagrams().Count() && !route; ++d)
      if (PositionInArtery(Diagrams().At(d), node)) route = Diagrams().At(d);
    ASSERT_TRUE(route);
    int dialogs = 0;
    TestDialogs().On<TIntersectGPSPositionForm, TGeographicPosForm>([&](QDialog& d) {
      ++dialogs;
      return work(static_cast<TIntersectGPSPositionForm&>(d));
    });
    TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_TRUE(window);
    const int editors = RunIntersectionEditor(route, node, [](TEditIntersectionDlg& e) {
      auto* button = e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"));
      EXPECT_NE(button, nullptr);
      if (button) button->click();
      return int(QDialog::Rejected);
    });
    TestDialogs().Off<TIntersectGPSPositionForm, TGeographicPosForm>();
    EXPECT_EQ(editors, 1);
    EXPECT_EQ(dialogs, 1);
  }

  // In node's dialog, "&Download..." of the device's waypoints, then work on
  // the dialog and the assignment window once the download has ended.
  void DownloadInDialog(IntersectionLink* node, const std::vector<SentWaypoint>& sent,
                        const std::function<int(TIntersectGPSPositionForm&, TWaypointListForm&)>& work) {
    GarminDevice device(line);
    for (const SentWaypoint& w : sent) device.waypoints.push_back(D108(w));
    InDialogOf(node, [&](TIntersectGPSPositionForm& f) {
      EXPECT_TRUE(f.DownloadAction->isEnabled());
      f.DownloadAction->trigger();
      EXPECT_EQ(GPSDownloadMode, 2);
      if (!QTest::qWaitFor([&] { return f.DownloadedWaypointsWindow() != nullptr; }, 60000)) {
        ADD_FAILURE() << "no assignment window; " << device.recordsAcknowledged << " records acknowledged";
        return int(QDialog::Rejected);
      }
      TWaypointListForm& window = *f.DownloadedWaypointsWindow();
      EXPECT_TRUE(window.isVisible());
      EXPECT_FALSE(window.isModal());
      EXPECT_EQ(window.parentWidget(), &f);
      EXPECT_EQ(device.recordsAcknowledged, int(sent.size()));
      // The end of the transfer is acknowledged as the download ends.
      EXPECT_TRUE(QTest::qWaitFor([&] { return device.completeAcknowledged; }, 5000));
      EXPECT_EQ(TProgressDlg::Current(), nullptr);
      EXPECT_EQ(GPSDownloadMode, 0);
      return work(f, window);
    });
  }

  // Selects the rows and assigns them through the window's two lists.
  static void Assign(TWaypointListForm& window, std::initializer_list<int> rows, IntersectionLink* node) {
    window.WaypointList->clearSelection();
    for (int r : rows) window.Row(r)->setSelected(true);
    TDiagramRoute* route = nullptr;
    for (int d = 0; d < Diagrams().Count() && !route; ++d)
      if (PositionInArtery(Diagrams().At(d), node)) route = Diagrams().At(d);
    ASSERT_TRUE(route);
    ASSERT_TRUE(window.AssociationGroupBox->isEnabled());
    emit window.AssociatedDiagramList->activated(Diagrams().IndexOf(route) + 1);
    emit window.AssociatedIntersectionList->activated(PositionInArtery(route, node));
    for (int r : rows)
      EXPECT_EQ(window.Row(r)->text(TWaypointListForm::ColIntersection),
                node->IntersectionParameters->NameOfIntAndID());
  }

  // The measurement a waypoint becomes.
  static void ExpectMeasurementOf(const TGPSPositionMeasurement& m, const SentWaypoint& w) {
    EXPECT_EQ(m.Name.get(), QString::fromLatin1(w.ident));
    EXPECT_DOUBLE_EQ(m.Latitude, w.Latitude());
    EXPECT_DOUBLE_EQ(m.Longitude, w.Longitude());
    EXPECT_DOUBLE_EQ(m.Altitude, double(w.altitude));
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
  // The progress box as each waypoint has been taken by the program's dialog.
  struct WatchedEvents : TShellGPSReceiverEventHost {
    std::vector<std::pair<int, int>>* progress = nullptr;
    bool AddWaypoint(TGPSReceiver& r) override {
      const bool taken = TShellGPSReceiverEventHost::AddWaypoint(r);
      TProgressDlg* box = TProgressDlg::Current();
      progress->push_back(box ? std::pair{box->ProgressBar->value(), box->ProgressBar->maximum()} : std::pair{-1, -1});
      return taken;
    }
  } watchedEvents;
  IGPSReceiverEventHost* previousEvents = nullptr;
  std::vector<std::pair<int, int>> progress;
  int offers = 0;
};

const std::vector<SentWaypoint> kThreeWaypoints = {
    {"MAIN 5TH", "NE corner", 45.5123456, -122.6012345, 31.5f},
    {"MAIN 5TH B", "", 45.5123789, -122.6012001, 30.25f},
    {"LAKE 2ND", "by the\nbus stop", 45.5201234, -122.5987654, -2.0f},
};

}  // namespace

// Three waypoints downloaded while #103's dialog is open: the progress box
// follows the records, the assignment window lists them unassigned, two go to
// #103 and one to an intersection of the other artery. The dialog's list
// takes #103's two at once; its OK stores them. The window's OK and the
// dialog's OK are one undo step each, and undoing both gives back every
// intersection's bytes.
TEST_F(WaypointDownload, WaypointsAssignedFromTheDialogAreStoredAndUndoneToTheSameBytes) {
  TDiagramRoute* main = Diagrams().At(0);
  IntersectionLink* node = WaypointNodeWithID(main, 103);
  ASSERT_TRUE(node);
  TDiagramRoute* other = Diagrams().At(1);
  IntersectionLink* elsewhere = other->FirstIntersect[0];
  if (WaypointIdOf(elsewhere) == 103) elsewhere = elsewhere->NextIntersect[0];
  ASSERT_TRUE(elsewhere && WaypointIdOf(elsewhere) != 103);
  const std::vector<TGPSPositionMeasurement> had = node->IntersectionParameters->GPSPosition;
  const size_t elsewhereHad = elsewhere->IntersectionParameters->GPSPosition.size();
  const std::vector<QByteArray> before = everyIntersection();
  const int undo0 = DocumentUndoList().Count();

  ASSERT_NO_FATAL_FAILURE(
      DownloadInDialog(node, kThreeWaypoints, [&](TIntersectGPSPositionForm& f, TWaypointListForm& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Assign Geographic Coordinates"));
        EXPECT_EQ(size_t(f.MeasurementList->topLevelItemCount()), had.size());
        EXPECT_EQ(WaypointArray().size(), 3u);
        EXPECT_EQ(window.RowCount(), 3);
        for (int i = 0; i < window.RowCount() && i < 3; ++i) {
          const SentWaypoint& w = kThreeWaypoints[size_t(i)];
          QTreeWidgetItem* row = window.Row(i);
          EXPECT_EQ(row->text(TWaypointListForm::ColWaypoint), QString::fromLatin1(w.ident));
          EXPECT_EQ(row->text(TWaypointListForm::ColComment), QString::fromLatin1(w.comment));
          QString lat, lon;
          GpsGeodesy::GetPositionStr(w.Latitude(), w.Longitude(), lat, lon);
          EXPECT_EQ(row->text(TWaypointListForm::ColLongitude), lon);
          EXPECT_EQ(row->text(TWaypointListForm::ColLatitude), lat);
          // Opened for no intersection: nothing is assigned before the user does.
          EXPECT_EQ(row->text(TWaypointListForm::ColIntersection), QStringLiteral("(unassigned)"));
        }
        EXPECT_FALSE(window.OKBtn->isEnabled());
        Assign(window, {0, 1}, node);
        Assign(window, {2}, elsewhere);
        EXPECT_TRUE(window.OKBtn->isEnabled());
        window.OKBtn->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.DownloadedWaypointsWindow() == nullptr; }, 2000));
        // The window has stored them; the dialog's list shows #103's two.
        const std::vector<TGPSPositionMeasurement> listed = f.Measurements();
        EXPECT_EQ(listed.size(), had.size() + 2);
        if (listed.size() == had.size() + 2) {
          ExpectMeasurementOf(listed[had.size()], kThreeWaypoints[0]);
          ExpectMeasurementOf(listed[had.size() + 1], kThreeWaypoints[1]);
        }
        EXPECT_EQ(node->IntersectionParameters->GPSPosition.size(), had.size() + 2);
        EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
        return int(QDialog::Accepted);
      }));

  // Each record was shown in the progress box as it came.
  ASSERT_EQ(progress.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(progress[size_t(i)], std::pair(i + 1, 3)) << i;
  EXPECT_TRUE(WaypointArray().empty());
  EXPECT_FALSE(GPSConnected());
  EXPECT_EQ(offers, 1);  // the distances from the new coordinates
  EXPECT_TRUE(rec.asked.empty()) << rec.asked.front().text.toStdString();

  const std::vector<TGPSPositionMeasurement>& stored = node->IntersectionParameters->GPSPosition;
  ASSERT_EQ(stored.size(), had.size() + 2);
  const std::vector<TGPSPositionMeasurement> kept(stored.begin(), stored.begin() + std::ptrdiff_t(had.size()));
  EXPECT_EQ(PackMeasurements(kept), PackMeasurements(had));
  ExpectMeasurementOf(stored[had.size()], kThreeWaypoints[0]);
  ExpectMeasurementOf(stored[had.size() + 1], kThreeWaypoints[1]);
  // #103's instance on the other artery carries the same list.
  IntersectionLink* linked = WaypointNodeWithID(other, 103);
  ASSERT_TRUE(linked);
  EXPECT_EQ(PackMeasurements(linked->IntersectionParameters->GPSPosition), PackMeasurements(stored));
  ASSERT_EQ(elsewhere->IntersectionParameters->GPSPosition.size(), elsewhereHad + 1);
  ExpectMeasurementOf(elsewhere->IntersectionParameters->GPSPosition.back(), kThreeWaypoints[2]);

  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 2);
  QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));
  ASSERT_TRUE(undo);
  undo->trigger();
  undo->trigger();
  EXPECT_EQ(DocumentUndoList().Count(), undo0);
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_EQ(after, before) << differing(after, before);
}

// Replace on the dialog's own intersection cuts the dialog's list as it cuts
// the stored one; an unnumbered intersection is not the dialog's even though
// the dialog's has no number either. Cancel leaves what the window stored,
// which Undo takes back to the same bytes.
TEST_F(WaypointDownload, ReplaceCutsTheDialogsListAndOtherUnnumberedIntersectionsStayOutOfIt) {
  TDiagramRoute* main = Diagrams().At(0);
  IntersectionLink* node = main->FirstIntersect[0];
  IntersectionLink* unnumbered = node->NextIntersect[0];
  ASSERT_TRUE(unnumbered);
  ASSERT_NE(WaypointIdOf(node), 103);
  ASSERT_NE(WaypointIdOf(unnumbered), 103);
  node->IntersectionParameters->Static.IntersectionWide.IDNumber = 0;
  unnumbered->IntersectionParameters->Static.IntersectionWide.IDNumber = 0;
  node->IntersectionParameters->GPSPosition = {MakeMeasurement(QStringLiteral("old one"), 0.79, -2.14, 10),
                                               MakeMeasurement(QStringLiteral("old two"), 0.79001, -2.14, 10)};
  const std::vector<QByteArray> before = everyIntersection();
  const int undo0 = DocumentUndoList().Count();

  ASSERT_NO_FATAL_FAILURE(
      DownloadInDialog(node, kThreeWaypoints, [&](TIntersectGPSPositionForm& f, TWaypointListForm& window) {
        EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 2);
        f.AddMeasurement(MakeMeasurement(QStringLiteral("typed"), 0.79002, -2.14, 0));
        EXPECT_TRUE(window.ReplaceExistingCoordinates->isVisibleTo(&window));
        window.ReplaceCoordinates->click();
        Assign(window, {0, 1}, node);
        Assign(window, {2}, unnumbered);
        window.OKBtn->click();
        // The dialog shows what its intersection now holds: the two waypoints.
        const std::vector<TGPSPositionMeasurement> listed = f.Measurements();
        EXPECT_EQ(PackMeasurements(listed), PackMeasurements(node->IntersectionParameters->GPSPosition));
        EXPECT_EQ(listed.size(), 2u);
        if (listed.size() == 2) {
          ExpectMeasurementOf(listed[0], kThreeWaypoints[0]);
          ExpectMeasurementOf(listed[1], kThreeWaypoints[1]);
        }
        return int(QDialog::Rejected);
      }));

  ASSERT_EQ(node->IntersectionParameters->GPSPosition.size(), 2u);
  ASSERT_EQ(unnumbered->IntersectionParameters->GPSPosition.size(), 1u);
  ExpectMeasurementOf(unnumbered->IntersectionParameters->GPSPosition[0], kThreeWaypoints[2]);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
  form->findChild<QAction*>(QStringLiteral("EditUndo"))->trigger();
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_EQ(after, before) << differing(after, before);
}

// The dialog closed while the download goes on: the waypoints still to come
// have nowhere to go, the progress box goes at the end all the same, and no
// window opens on what had arrived before.
TEST_F(WaypointDownload, ClosingTheDialogDuringADownloadLeavesNoBoxAndNoWaypoints) {
  GarminDevice device(line);
  for (const SentWaypoint& w : kThreeWaypoints) device.waypoints.push_back(D108(w));
  const std::vector<QByteArray> before = everyIntersection();
  ASSERT_NO_FATAL_FAILURE(InDialogOf(Diagrams().At(0)->FirstIntersect[0], [&](TIntersectGPSPositionForm& f) {
    f.DownloadAction->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !progress.empty(); }, 30000));
    EXPECT_NE(TProgressDlg::Current(), nullptr);
    // The receiver's status stands where the live position would.
    EXPECT_TRUE(GPSConnected());
    EXPECT_EQ(f.CurrentLocation->text(), GPSReceiver()->StatusString());
    return int(QDialog::Rejected);
  }));
  EXPECT_TRUE(WaypointArray().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.completeAcknowledged; }, 30000)) << device.recordsAcknowledged;
  QApplication::processEvents();
  EXPECT_EQ(device.recordsAcknowledged, 3);
  EXPECT_EQ(GPSDownloadMode, 0);
  EXPECT_EQ(TProgressDlg::Current(), nullptr);
  EXPECT_EQ(ConnectDotsForm(), nullptr);
  EXPECT_TRUE(WaypointArray().empty());
  EXPECT_EQ(everyIntersection(), before);
  EXPECT_TRUE(rec.asked.empty()) << rec.asked.front().text.toStdString();
}

// The device falls silent after the first waypoint; Cancel in the progress
// box ends the download, the user is told how far it came, and the window
// opens on the waypoint that arrived.
TEST_F(WaypointDownload, CancelInTheProgressBoxOffersWhatArrived) {
  GarminDevice device(line);
  for (const SentWaypoint& w : kThreeWaypoints) device.waypoints.push_back(D108(w));
  device.stopAfterRecords = 1;
  IntersectionLink* node = Diagrams().At(0)->FirstIntersect[0];
  const std::vector<QByteArray> before = everyIntersection();
  ASSERT_NO_FATAL_FAILURE(InDialogOf(node, [&](TIntersectGPSPositionForm& f) {
    // Shown modal, as the editor runs it: the box must not be blocked.
    f.setWindowModality(Qt::ApplicationModal);
    f.show();
    f.DownloadAction->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.recordsAcknowledged == 1; }, 30000));
    TProgressDlg* box = TProgressDlg::Current();
    if (!box) {
      ADD_FAILURE() << "no progress box";
      return int(QDialog::Rejected);
    }
    EXPECT_EQ(box->parentWidget(), &f);
    EXPECT_EQ(box->ProgressBar->value(), 1);
    EXPECT_EQ(box->ProgressBar->maximum(), 3);
    box->CancelBtn->click();
    QApplication::processEvents();
    EXPECT_EQ(TProgressDlg::Current(), nullptr);
    EXPECT_EQ(GPSDownloadMode, 0);
    TWaypointListForm* window = f.DownloadedWaypointsWindow();
    if (!window) {
      ADD_FAILURE() << "no assignment window";
      return int(QDialog::Rejected);
    }
    EXPECT_EQ(window->RowCount(), 1);
    EXPECT_EQ(window->Row(0)->text(TWaypointListForm::ColWaypoint), QString::fromLatin1(kThreeWaypoints[0].ident));
    window->CancelBtn->click();
    f.hide();
    return int(QDialog::Rejected);
  }));
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, TGarminGPSReceiver::DownloadStoppedText(1, 3));
  EXPECT_EQ(everyIntersection(), before);
  EXPECT_TRUE(WaypointArray().empty());
}
