// An intersection's geographic coordinates through the real main window: the
// editor's "Coordinates..." opens the measurements dialog, fixes of a
// receiver on a serial line are taken as measurements, OK stores them with
// one undo step, and they survive saving and reopening; the editor's
// "Get from Trip Logs..." takes the travel distance the sample's recorded
// drives measure.
#include <gtest/gtest.h>

#include "common/GpsMainWindowTestSetup.h"
#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"

#include <QAction>
#include <QBuffer>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <numbers>

#include "analysis/windows/TripSelectionForm.h"
#include "appbase/ErrorMsgUtils.h"
#include "common/EveryIntersection.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/TripLinkValueChoosers.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/IntersectionEditorRun.h"
#include "tests/tools/GpsDrive.h"
#include "triplog/GeographUtils.h"
#include "triplog/PositionMeasurements.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr double kCoordinatesRadPerDeg = std::numbers::pi / 180;

class CoordinatesSoundRecorder : public IGPSSoundPlayer {
 public:
  QStringList played;
  void Play(const QString& WaveFile) override { played << WaveFile; }
};

IntersectionLink* coordinatesNodeWithID(TDiagramRoute* route, int id) {
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (n->IntersectionParameters->Static.IntersectionWide.IDNumber == id) return n;
  return nullptr;
}

// Every intersection's measurements, byte for byte.
QByteArray AllCoordinateMeasurements() {
  QByteArray bytes;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      bytes += PackMeasurements(n->IntersectionParameters->GPSPosition) + '|';
  return bytes;
}

class IntersectionCoordinates : public ::testing::Test {
 protected:
  void Start(const char* sample) {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(ListLineAsTheOnlyPort(line, ports));
    GPSConnection().MakeSounds = MS_IntersectionPosition;
    SaveGPSConnectionRecord();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, sample));
    SetDisplayErrorMsgDlg(false);
    SetGPSSoundPlayer(&sounds);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().Off<TIntersectGPSPositionForm, TGeographicPosForm>();
    TestDialogs().Off<TTripSelectionForm>();
    SetGPSSoundPlayer(nullptr);
    DisconnectGPS();
    TripLogCollection().Clear();
    EndGpsMainWindowTest(startup);
  }
  // Opens the editor on node as a click does and runs work inside it.
  void InEditor(IntersectionLink* node, const std::function<void(TEditIntersectionDlg&)>& work) {
    const int opened = RunIntersectionEditor(route, node, [&](TEditIntersectionDlg& d) {
      work(d);
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(opened, 1);
  }
  // The receiver has read the fix at (lat, lon).
  static bool ReceiverAt(double lat, double lon) {
    return QTest::qWaitFor(
        [&] {
          double a = 0, b = 0, h = 0;
          TGPSReceiver* r = GPSReceiver();
          return r && r->GetCurrentPosition(a, b, h) && std::fabs(a - lat) < 1e-7 && std::fabs(b - lon) < 1e-7;
        },
        5000);
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  UnsettableSystemClock clock;
  ScopedSystemClock clockScope{&clock};
  CoordinatesSoundRecorder sounds;
  PseudoTerminalLine line;
  std::unique_ptr<ListedSerialPorts> ports;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
};

}  // namespace

// Three fixes a few feet around #103 where the sample's simulated drive puts
// it, read from the serial line: "&Get GPS Measurement" twice and one Enter
// press each add one "(no label)" row; OK stores the three, whose average is
// #103's place; they are one undo step, and saved and reopened they are the
// same bytes.
TEST_F(IntersectionCoordinates, FixesAtAnIntersectionAverageToItsPlaceAndSurviveSaving) {
  ASSERT_NO_FATAL_FAILURE(Start("Sample.Dgm"));
  IntersectionLink* node = coordinatesNodeWithID(route, 103);
  ASSERT_NE(node, nullptr);
  const size_t had = node->IntersectionParameters->GPSPosition.size();

  // Where the drive of the test tool places #103: east of the first
  // intersection by the distances along the artery.
  const DriveOptions drive;
  double feet = 0;
  for (IntersectionLink* n = route->FirstIntersect[0]->NextIntersect[0]; n; n = n->NextIntersect[0]) {
    feet += n->IntersectionParameters->Static.IntersectionWide.Distance;
    if (n == node) break;
  }
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(drive.latitude * kCoordinatesRadPerDeg, primeVertical, meridian);
  const double parallel = primeVertical * std::cos(drive.latitude * kCoordinatesRadPerDeg);
  const double lat103 = drive.latitude * kCoordinatesRadPerDeg;
  const double lon103 = drive.longitude * kCoordinatesRadPerDeg + feet * kMetresPerFoot / parallel;
  // Three stationary fixes around it: the offsets (feet east, north) add up to 0.
  const double offsets[3][2] = {{15, 0}, {-15, 12}, {0, -12}};
  std::vector<DrivePoint> fixes;
  for (int i = 0; i < 3; ++i) {
    DrivePoint p;
    p.utc = QDateTime::currentDateTimeUtc().addSecs(i);
    p.latitude = lat103 + offsets[i][1] * kMetresPerFoot / meridian;
    p.longitude = lon103 + offsets[i][0] * kMetresPerFoot / parallel;
    p.heading = 90 * kCoordinatesRadPerDeg;
    fixes.push_back(p);
  }
  // What the serial line carries (the NMEA text rounds the positions).
  const QByteArray sentences = DriveSentences(fixes);
  std::vector<QByteArray> seconds;
  for (const QByteArray& s : sentences.split('\n')) {
    if (s.isEmpty()) continue;
    if (s.startsWith("$GPGGA")) seconds.emplace_back();
    seconds.back() += s + '\n';
  }
  ASSERT_EQ(seconds.size(), 3u);
  std::vector<TGPSPositionMeasurement> sent;
  for (const DrivePoint& p : fixes) {
    QByteArray one = DriveSentences({p});
    QBuffer buffer(&one);
    buffer.open(QIODevice::ReadOnly);
    std::vector<DecodedFix> decoded;
    ASSERT_TRUE(DecodeNmea(buffer, decoded));
    ASSERT_EQ(decoded.size(), 1u);
    sent.push_back(MakeMeasurement(QString(), decoded[0].latitude * kCoordinatesRadPerDeg,
                                   decoded[0].longitude * kCoordinatesRadPerDeg, 30));
  }

  QAction* tracking = form->findChild<QAction*>(QStringLiteral("ToggleGPSConnection"));
  ASSERT_NE(tracking, nullptr);
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());

  const int undo0 = DocumentUndoList().Count();
  int dialogs = 0;
  QString latitudeShown;
  TestDialogs().On<TIntersectGPSPositionForm, TGeographicPosForm>([&](QDialog& d) {
    ++dialogs;
    auto& f = static_cast<TIntersectGPSPositionForm&>(d);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Intersection Geographic Coordinates"));
    EXPECT_TRUE(f.TableLabel->text().endsWith(QStringLiteral(" is Located at the Average of these Measurements:")));
    // The sample's own measurements make way for the fixes.
    EXPECT_EQ(size_t(f.MeasurementList->topLevelItemCount()), had);
    f.DeleteAllAction->trigger();
    EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(line.Write(seconds[size_t(i)]));
      if (i == 0) EXPECT_TRUE(line.Write(seconds[0]));  // the receiver takes the second report as its fix
      EXPECT_TRUE(ReceiverAt(sent[size_t(i)].Latitude, sent[size_t(i)].Longitude)) << i;
      EXPECT_FALSE(f.CurrentLocation->text().isEmpty());
      if (i < 2) {
        f.GetMeasurementAction->trigger();
      } else {
        EXPECT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000));
        QTest::keyClick(f.MeasurementList, Qt::Key_Return);
      }
      EXPECT_EQ(f.MeasurementList->topLevelItemCount(), i + 1) << i;
    }
    for (int i = 0; i < f.MeasurementList->topLevelItemCount(); ++i)
      EXPECT_EQ(f.MeasurementList->topLevelItem(i)->text(0), QStringLiteral("(no label)"));
    // One measurement's displacement is its offset from the average.
    EXPECT_NEAR(DisplacementFeet(f.Measurements()[0], f.Average.Latitude, f.Average.Longitude), 15, 0.2);
    f.Plot->repaint();
    return int(QDialog::Accepted);
  });
  InEditor(node, [&](TEditIntersectionDlg& e) {
    QLabel* latitude = e.findChild<QLabel*>(QStringLiteral("Latitude"));
    ASSERT_NE(latitude, nullptr);
    EXPECT_EQ(latitude->text() == QStringLiteral("(not set)"), had == 0);
    QPushButton* button = e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"));
    ASSERT_NE(button, nullptr);
    button->click();
    latitudeShown = latitude->text();
  });
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(sounds.played.count(QStringLiteral("GPSPointRecorded.Wav")), 3);

  const std::vector<TGPSPositionMeasurement>& stored = node->IntersectionParameters->GPSPosition;
  ASSERT_EQ(stored.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(stored[i].Latitude, sent[i].Latitude, 1e-12) << i;
    EXPECT_NEAR(stored[i].Longitude, sent[i].Longitude, 1e-12) << i;
    EXPECT_NEAR(stored[i].Altitude, 30, 1e-6) << i;  // metres, as the receiver reports
  }
  // The average lies on #103 (to the NMEA text's rounding) and equals the
  // mean of the earth-centred points of the fixes.
  const TAveragePosition avg = AverageOfMeasurements(stored);
  TECRCoordinates sum, p;
  for (const TGPSPositionMeasurement& m : sent) {
    GpsGeodesy::GetECRCoordinates(m.Latitude, m.Longitude, m.Altitude, p);
    sum.x += p.x / 3;
    sum.y += p.y / 3;
    sum.z += p.z / 3;
  }
  double lat = 0, lon = 0, alt = 0;
  GpsGeodesy::GetLatLongAltCoordinates(sum, lat, lon, alt);
  EXPECT_NEAR(avg.Latitude, lat, 1e-12);
  EXPECT_NEAR(avg.Longitude, lon, 1e-12);
  EXPECT_NEAR((avg.Latitude - lat103) * meridian / kMetresPerFoot, 0, 0.2);
  EXPECT_NEAR((avg.Longitude - lon103) * parallel / kMetresPerFoot, 0, 0.2);
  QString latText, lonText;
  GpsGeodesy::GetPositionStr(avg.Latitude, avg.Longitude, latText, lonText);
  EXPECT_EQ(latitudeShown, latText);

  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
  const QByteArray measured = AllCoordinateMeasurements();

  const QString file = Doc().DocumentFileName;
  form->FileActions->FileSave->trigger();
  ASSERT_TRUE(Doc().DocumentSaved);
  ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
  route = Diagrams().At(0);
  node = coordinatesNodeWithID(route, 103);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->IntersectionParameters->GPSPosition.size(), 3u);
  EXPECT_EQ(AllCoordinateMeasurements(), measured);
}

// The receiver falls silent with the dialog open: a measurement within the
// alerted gap is taken; 45 s after the last fix "&Get GPS Measurement" adds
// nothing and says why, the current-location line shows the silence, and
// Enter no longer adds; OK stores only the one real measurement.
TEST_F(IntersectionCoordinates, NoMeasurementFromAReceiverThatFellSilent) {
  // The computer's clock stands still until the test moves it.
  class MovedClock : public UnsettableSystemClock {
   public:
    QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime CurrentUtc() const override { return now; }
  } moved;
  ScopedSystemClock movedScope(&moved);
  ASSERT_NO_FATAL_FAILURE(Start("Sample.Dgm"));
  IntersectionLink* node = coordinatesNodeWithID(route, 103);
  ASSERT_NE(node, nullptr);
  QAction* tracking = form->findChild<QAction*>(QStringLiteral("ToggleGPSConnection"));
  ASSERT_NE(tracking, nullptr);
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());

  DrivePoint p;
  p.latitude = 45.5 * kCoordinatesRadPerDeg;
  p.longitude = -122.6 * kCoordinatesRadPerDeg;
  auto warnings = [&] {
    QStringList out;
    for (const MessageRequest& m : rec.asked)
      if (m.type == mtWarning) out << m.text;
    return out;
  };
  const QString silent = QStringLiteral("No valid GPS reports within the last 6 seconds");
  TestDialogs().On<TIntersectGPSPositionForm, TGeographicPosForm>([&](QDialog& d) {
    auto& f = static_cast<TIntersectGPSPositionForm&>(d);
    f.DeleteAllAction->trigger();
    for (int i = 0; i < 2; ++i) {  // the receiver takes the second report as its fix
      p.utc = moved.now;
      EXPECT_TRUE(line.Write(DriveSentences({p})));
    }
    EXPECT_TRUE(ReceiverAt(p.latitude, p.longitude));
    EXPECT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000));
    moved.now = moved.now.addSecs(4);
    f.GetMeasurementAction->trigger();
    EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 1);

    moved.now = moved.now.addSecs(41);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.CurrentLocation->text() == silent; }, 5000))
        << qPrintable(f.CurrentLocation->text());
    f.GetMeasurementAction->trigger();
    QTest::keyClick(f.MeasurementList, Qt::Key_Return);
    EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 1);
    const QStringList told = warnings();
    EXPECT_EQ(told.size(), 1);
    if (!told.isEmpty())
      EXPECT_EQ(told.back(),
                QStringLiteral("No measurement was added: the GPS receiver has reported no valid position for 45 "
                               "seconds.\r\nMake sure the data cable is securely connected to your computer and GPS "
                               "receiver and the power to the GPS receiver is reliable."))
          << qPrintable(told.back());
    return int(QDialog::Accepted);
  });
  InEditor(node,
           [&](TEditIntersectionDlg& e) { e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"))->click(); });
  ASSERT_EQ(node->IntersectionParameters->GPSPosition.size(), 1u);
  EXPECT_NEAR(node->IntersectionParameters->GPSPosition[0].Latitude, p.latitude, 1e-7);
  EXPECT_NEAR(node->IntersectionParameters->GPSPosition[0].Longitude, p.longitude, 1e-7);
  EXPECT_EQ(sounds.played.count(QStringLiteral("GPSPointRecorded.Wav")), 1);
  DisconnectGPS();
}

// Measurements added by hand, edited, pasted and cut in the dialog reach the
// intersection only with OK; Cancel leaves every intersection as it was, and
// Undo takes an OK back.
TEST_F(IntersectionCoordinates, CancelKeepsAndUndoRestoresEveryIntersection) {
  ASSERT_NO_FATAL_FAILURE(Start("SampleTrips.Dgm"));
  IntersectionLink* node = route->FirstIntersect[0]->NextIntersect[0];
  const QByteArray before = AllCoordinateMeasurements();
  const size_t had = node->IntersectionParameters->GPSPosition.size();

  auto work = [&](TIntersectGPSPositionForm& f) {
    EXPECT_EQ(size_t(f.MeasurementList->topLevelItemCount()), had);
    f.MeasurementList->clearSelection();
    if (f.MeasurementList->topLevelItemCount() > 0) {
      f.MeasurementList->topLevelItem(0)->setSelected(true);
      f.CopyAction->trigger();
      f.PasteAction->trigger();
      EXPECT_EQ(size_t(f.MeasurementList->topLevelItemCount()), had + 1);
    }
    f.DeleteAllAction->trigger();
    EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 0);
    f.AddMeasurement(MakeMeasurement(QStringLiteral("typed"), 0.7, -2.1, 0));
  };
  int result = QDialog::Rejected;
  TestDialogs().On<TIntersectGPSPositionForm, TGeographicPosForm>([&](QDialog& d) {
    work(static_cast<TIntersectGPSPositionForm&>(d));
    return result;
  });
  QPushButton* button = nullptr;
  InEditor(node, [&](TEditIntersectionDlg& e) {
    button = e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"));
    ASSERT_NE(button, nullptr);
    button->click();
  });
  EXPECT_EQ(AllCoordinateMeasurements(), before);

  const int undo0 = DocumentUndoList().Count();
  result = QDialog::Accepted;
  InEditor(node,
           [&](TEditIntersectionDlg& e) { e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"))->click(); });
  ASSERT_EQ(node->IntersectionParameters->GPSPosition.size(), 1u);
  EXPECT_EQ(node->IntersectionParameters->GPSPosition[0].Name.get(), QStringLiteral("typed"));
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  form->FileActions->UpdateActions();
  form->FileActions->EditUndo->trigger();
  EXPECT_EQ(AllCoordinateMeasurements(), before);
}

// "Get from Trip Logs..." beside the distance lists the runs the sample's
// recorded drives make over the link from the previous intersection, and
// their average becomes the editor's distance: the link's 1,320 ft.
TEST_F(IntersectionCoordinates, DistanceFromTripLogsIsTheLinksLength) {
  ASSERT_NO_FATAL_FAILURE(Start("SampleTrips.Dgm"));
  ASSERT_GT(TripLogCollection().GetTripLogCount(), 0);
  IntersectionLink* node = nullptr;
  for (IntersectionLink* n = route->FirstIntersect[0]->NextIntersect[0]; n; n = n->NextIntersect[0])
    if (std::fabs(n->IntersectionParameters->Static.IntersectionWide.Distance - 1320) < 0.5) node = n;
  ASSERT_NE(node, nullptr);
  int rows = 0;
  QString title;
  TestDialogs().On<TTripSelectionForm>([&](QDialog& d) {
    auto& f = static_cast<TTripSelectionForm&>(d);
    rows = f.TripLogList->topLevelItemCount();
    title = f.windowTitle();
    f.CheckAll();
    return int(QDialog::Accepted);
  });
  double shown = 0;
  InEditor(node, [&](TEditIntersectionDlg& e) {
    QPushButton* button = e.findChild<QPushButton*>(QStringLiteral("DistanceTripLogBtn"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    e.findChild<QDoubleSpinBox*>(QStringLiteral("Distance"))->setValue(500);
    button->click();
    shown = e.findChild<QDoubleSpinBox*>(QStringLiteral("Distance"))->value();
  });
  EXPECT_GT(rows, 0);
  EXPECT_EQ(title, QStringLiteral("Travel Distance to ") + node->IntersectionParameters->NameOfIntAndID());
  EXPECT_NEAR(shown, 1320, 1320 * 0.01);

  // The speed of the link the drives took from the previous intersection
  // becomes its design speed.
  IntersectionLink* previous = node->NextIntersect[1];
  double speedShown = 0;
  rows = 0;
  InEditor(previous, [&](TEditIntersectionDlg& e) {
    QPushButton* forward = e.findChild<QPushButton*>(QStringLiteral("SpeedTripLogBtnRight"));
    ASSERT_NE(forward, nullptr);
    ASSERT_TRUE(forward->isEnabled());
    forward->click();
    speedShown = e.findChild<QDoubleSpinBox*>(QStringLiteral("SpeedRight"))->value();
  });
  EXPECT_GT(rows, 0);
  EXPECT_EQ(title, QStringLiteral("Travel Speed from ") + previous->IntersectionParameters->NameOfIntAndID());
  EXPECT_GT(speedShown, 5);
  EXPECT_LT(speedShown, 80);
}

// With measured positions at both ends of a link, a travel distance still at
// the default 500 ft is offered the straight line between them; Yes takes
// it into the editor, No leaves the typed distance.
TEST_F(IntersectionCoordinates, StraightLineDistanceIsOfferedForADefaultDistance) {
  ASSERT_NO_FATAL_FAILURE(Start("Sample.Dgm"));
  IntersectionLink* node = route->FirstIntersect[0]->NextIntersect[0];
  ASSERT_NE(node, nullptr);
  // Measured 800 ft apart, east of the previous intersection.
  const double lat = 45.5 * kCoordinatesRadPerDeg, lon = -122.6 * kCoordinatesRadPerDeg;
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(lat, primeVertical, meridian);
  node->NextIntersect[1]->IntersectionParameters->GPSPosition = {MakeMeasurement(QStringLiteral("w"), lat, lon, 0)};
  node->IntersectionParameters->GPSPosition = {
      MakeMeasurement(QStringLiteral("e"), lat, lon + 800 * kMetresPerFoot / (primeVertical * std::cos(lat)), 0)};
  const double straight = GetGPSDistance(*route, *route, *node, *node->NextIntersect[1]);
  ASSERT_NEAR(straight, 800, 0.5);
  for (int answer : {int(mrNo), int(mrYes)}) {
    double shown = 0;
    const size_t asked = rec.asked.size();
    InEditor(node, [&](TEditIntersectionDlg& e) {
      auto* distance = e.findChild<QDoubleSpinBox*>(QStringLiteral("Distance"));
      distance->setValue(500);
      rec.answers = {answer, int(mrNo)};
      e.CheckStraightLineDistances();
      shown = distance->value();
    });
    ASSERT_GT(rec.asked.size(), asked);
    EXPECT_TRUE(rec.asked[asked].text.contains(QStringLiteral("\"straight line\" distance from this intersection to ") +
                                               node->NextIntersect[1]->IntersectionParameters->NameOfIntAndID()));
    EXPECT_NEAR(shown, answer == mrYes ? straight : 500, 0.5) << answer;
  }
}

// A measurement thousands of kilometres from the diagram's place, then the
// dialog's Next and Previous: the editor applies each intersection as it
// moves on, and the forward direction the coordinates now put in doubt is
// offered as a question. Whatever the engineer answers, undoing every step
// gives back every intersection byte for byte, linked instances included;
// answered No, no forward direction changes at all.
TEST_F(IntersectionCoordinates, NextAndPreviousAfterAFarMeasurementUndoEveryChange) {
  ASSERT_NO_FATAL_FAILURE(Start("Sample.Dgm"));
  IntersectionLink* node = route->FirstIntersect[0]->NextIntersect[0];
  ASSERT_TRUE(node && node->NextIntersect[0]);
  IntersectionLink* next = node->NextIntersect[0];
  ASSERT_FALSE(next->IntersectionParameters->GPSPosition.empty());
  // Far east of where the next intersection was measured, though the artery
  // runs east from here to there.
  ASSERT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, East);
  const TGPSPositionMeasurement& there = next->IntersectionParameters->GPSPosition.front();
  const TGPSPositionMeasurement far =
      MakeMeasurement(QStringLiteral("far"), there.Latitude, there.Longitude + 40 * kCoordinatesRadPerDeg, 0);
  auto orientations = [] {
    std::vector<int> out;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        out.push_back(n->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight);
    return out;
  };

  for (int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer == mrYes ? "every offer taken" : "every offer declined");
    const std::vector<QByteArray> before = everyIntersection();
    const std::vector<int> orientedBefore = orientations();
    const int undo0 = DocumentUndoList().Count();
    const size_t asked = rec.asked.size();
    rec.answers.clear();
    rec.fallback = answer;
    std::vector<IntersectionLink*> shown;
    TestDialogs().On<TIntersectGPSPositionForm, TGeographicPosForm>([&](QDialog& d) {
      auto& f = static_cast<TIntersectGPSPositionForm&>(d);
      shown.push_back(f.GetNextEditIntersect());  // its own, before a move
      if (shown.size() == 1) {
        f.AddMeasurement(far);
        f.NextAction->trigger();
      } else if (shown.size() == 2) {
        f.PreviousAction->trigger();
      }
      return f.result() ? f.result() : int(QDialog::Rejected);
    });
    InEditor(node, [&](TEditIntersectionDlg& e) {
      QPushButton* button = e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"));
      ASSERT_NE(button, nullptr);
      button->click();
    });
    TestDialogs().Off<TIntersectGPSPositionForm, TGeographicPosForm>();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown, (std::vector<IntersectionLink*>{node, next, node})) << "opened on each in turn";
    ASSERT_FALSE(node->IntersectionParameters->GPSPosition.empty());
    EXPECT_DOUBLE_EQ(node->IntersectionParameters->GPSPosition.back().Longitude, far.Longitude)
        << "the measurement went with Next";
    bool doubted = false, downstream = false;
    for (size_t i = asked; i < rec.asked.size(); ++i) {
      doubted |= rec.asked[i].text.contains(QStringLiteral("this seems unlikely based on the geographic coordinates"));
      downstream |=
          rec.asked[i].text.contains(QStringLiteral("forward direction at all intersections further downstream"));
    }
    EXPECT_TRUE(doubted) << "the far measurement puts the forward direction in doubt";
    // Declined, the turn is not made and nothing follows from it.
    EXPECT_EQ(downstream, answer == mrYes);
    if (answer == mrNo) EXPECT_EQ(orientations(), orientedBefore) << "no forward direction changes unasked";

    ASSERT_GT(DocumentUndoList().Count(), undo0);
    while (DocumentUndoList().Count() > undo0) {
      const int count = DocumentUndoList().Count();
      form->FileActions->UpdateActions();
      form->FileActions->EditUndo->trigger();
      ASSERT_LT(DocumentUndoList().Count(), count);
    }
    EXPECT_EQ(orientations(), orientedBefore);
    EXPECT_TRUE(everyIntersection() == before) << differing(everyIntersection(), before);
  }
}
