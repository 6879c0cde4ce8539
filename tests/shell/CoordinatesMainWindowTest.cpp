// Geographic coordinates through the program: the Edit menu's three copy
// commands, Save As in the coordinate kinds (read by gpsbabel and ogrinfo
// and brought back equal), the "Assign Geographic Coordinates" window
// reached by pasting coordinates, with its one undo step, and the file and
// paste commands of "Intersection Geographic Coordinates" reached through
// the intersection editor, with the background map in its plot.
#include <gtest/gtest.h>

#include <shapefil.h>
#include <sys/resource.h>
#include <time.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>

#include "common/EveryIntersection.h"
#include "common/IntersectionEditorRun.h"
#include "common/MainWindowTestSetup.h"
#include "diagram/Canvas.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/WaypointList.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkPainting.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/SmallDialogs.h"
#include "shell/WaypointListForm.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/PositionMeasurements.h"

namespace {

constexpr double kRad = M_PI / 180.0;

class ChoosingDialogs : public IFileChooser {
 public:
  struct Answer {
    QString FileName;
    int FilterIndex;
  };
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front().FileName;
    r.FilterIndex = answers.front().FilterIndex;
    answers.pop_front();
    return true;
  }
  std::deque<Answer> answers;
  std::vector<FileDialogRequest> requests;
};

TGPSPositionMeasurement measurement(const char* name, double latitude, double longitude, double altitude) {
  TGPSPositionMeasurement m{};
  m.Name.set(QString::fromUtf8(name));
  m.Latitude = latitude;
  m.Longitude = longitude;
  m.Altitude = altitude;
  return m;
}

TGPSWaypoint waypoint(const char* name, double latitudeDeg, double longitudeDeg, const char* comment = "", int id = 0) {
  TGPSWaypoint w;
  w.Identification = QString::fromUtf8(name);
  w.Latitude = latitudeDeg * kRad;
  w.Longitude = longitudeDeg * kRad;
  w.Altitude = 12;
  w.Comment = QString::fromUtf8(comment);
  w.IDNumber = id;
  return w;
}

QString runTool(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QStringLiteral("FAILED: ") + QString::fromUtf8(p.readAllStandardError());
  return QString::fromUtf8(p.readAllStandardOutput());
}

IntersectionLink* positionsNodeWithID(TDiagramRoute* route, int id) {
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (n->IntersectionParameters->Static.IntersectionWide.IDNumber == id) return n;
  return nullptr;
}

std::vector<TGPSPositionMeasurement>& positionsListOf(IntersectionLink* node) {
  return node->IntersectionParameters->GPSPosition;
}

QString positionsRowNames(const TIntersectGPSPositionForm& f) {
  QStringList names;
  for (int i = 0; i < f.MeasurementList->topLevelItemCount(); ++i) names << f.MeasurementList->topLevelItem(i)->text(0);
  return names.join(QLatin1Char('|'));
}

// The point east and north of (lat, lon) by the feet given.
void positionsOffsetFeet(double lat, double lon, double east, double north, double& outLat, double& outLon) {
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(lat, primeVertical, meridian);
  outLat = lat + north * kMetresPerFoot / meridian;
  outLon = lon + east * kMetresPerFoot / (primeVertical * std::cos(lat));
}

class CoordinatesMainWindow : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  ChoosingDialogs chooser;
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;

  void SetUp() override {
    ResetForMainWindowTest();
    SetFileChooser(&chooser);
    // "Recalculate all distances?": no.
    TestDialogs().OnAny([](QDialog&) { return int(QDialog::Rejected); });
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 800), startup, form));
    ClearWaypointArray();
  }
  void TearDown() override {
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().Off<TIntersectGPSPositionForm, TGeographicPosForm>();
    TestDialogs().Off<TWaypointListForm>();
    TestDialogs().OffAny();
    SetFileChooser(nullptr);
    startup.reset();
    ClearWaypointArray();
    DocumentContext::instance().reset();
  }
  void trigger(const char* name) {
    QAction* action = form->findChild<QAction*>(QLatin1String(name));
    ASSERT_TRUE(action) << name;
    form->Commands.Set(TCommand::Paste, true);  // the clipboard's state, as the main window's check sets it
    form->CommandSet->UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
    QApplication::processEvents();
  }
  void undo() {
    ASSERT_TRUE(DocumentUndoList().MenuEnabled());
    DocumentUndoList().UndoLastOperation();
    QApplication::processEvents();
  }
  // Opens the editor on node by a click, presses its "Coordinates..." and
  // runs work in the positions dialog, which ends with work's result.
  // The position entry dialogs work opens go to entry.
  void InPositionsDialog(TDiagramRoute* route, IntersectionLink* node,
                         const std::function<int(TIntersectGPSPositionForm&)>& work,
                         const std::function<int(TGeographicPosForm&)>& entry = {}) {
    int dialogs = 0;
    TestDialogs().On<TIntersectGPSPositionForm, TGeographicPosForm>([&](QDialog& d) {
      if (auto* g = dynamic_cast<TGeographicPosForm*>(&d)) {
        EXPECT_TRUE(entry);
        return entry ? entry(*g) : int(QDialog::Rejected);
      }
      ++dialogs;
      auto* f = dynamic_cast<TIntersectGPSPositionForm*>(&d);
      EXPECT_NE(f, nullptr);
      return f ? work(*f) : int(QDialog::Rejected);
    });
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

  // Presses OK in the import window of kind Form once it shows, after act.
  template <class Form>
  static void whenImportWindowShows(std::function<void(Form&)> act, int* shown) {
    QTimer::singleShot(0, [act, shown] {
      auto* window = qobject_cast<Form*>(QApplication::activeModalWidget());
      ASSERT_NE(window, nullptr);
      ++*shown;
      EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Import Geographic Positions")))
          << window->windowTitle().toStdString();
      act(*window);
      auto* ok = window->template findChild<QPushButton*>(QStringLiteral("OKBtn"));
      ASSERT_NE(ok, nullptr);
      ok->click();
    });
  }

  void undoAll(size_t steps) {
    for (size_t i = 0; i < steps; ++i) {
      ASSERT_TRUE(DocumentUndoList().MenuEnabled()) << i;
      DocumentUndoList().UndoLastOperation();
    }
    QApplication::processEvents();
  }
  static TIntersectionParameters& at(int diagram, int position) {
    return *IntersectPointer(diagram, position)->IntersectionParameters;
  }
};

}  // namespace

TEST_F(CoordinatesMainWindow, CopyCommandsPutEveryPhysicalIntersectionOnTheClipboard) {
  // The sample measured #103 once; its two instances are one intersection.
  for (const char* name : {"EditCopyGeoCoordinatesTextTable", "EditCopyGeoCoordinatesGpx", "EditCopyGeoCoordinatesKml"})
    ASSERT_TRUE(form->findChild<QAction*>(QLatin1String(name))) << name;
  QApplication::clipboard()->clear();
  ASSERT_NO_FATAL_FAILURE(trigger("EditCopyGeoCoordinatesTextTable"));
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("42.0000000,-88.0000000,ID:103,Main Street | Lakeshore Boulevard\r\n"));
  ASSERT_NO_FATAL_FAILURE(trigger("EditCopyGeoCoordinatesGpx"));
  const QString gpx = QApplication::clipboard()->text();
  EXPECT_EQ(gpx.count(QStringLiteral("<wpt ")), 1) << gpx.toStdString();
  EXPECT_TRUE(gpx.contains(QStringLiteral("<wpt lat=\"42.00000000\" lon=\"-88.00000000\">\r\n   <name>#103</name>")))
      << gpx.toStdString();
  ASSERT_NO_FATAL_FAILURE(trigger("EditCopyGeoCoordinatesKml"));
  const QString kml = QApplication::clipboard()->text();
  EXPECT_EQ(kml.count(QStringLiteral("<Placemark>")), 1);
  EXPECT_TRUE(kml.contains(QStringLiteral("<coordinates>-88.00000000,42.00000000,0 </coordinates>")));
}

// Save As writes the three text kinds and the shapefile; gpsbabel reads the
// GPX and KML files and writes them as GPX again, which reads back into the
// same waypoints; ogrinfo reads the shapefile's points and fields.
TEST_F(CoordinatesMainWindow, SavedCoordinateFilesAreReadByOtherToolsAndComeBackEqual) {
  at(0, 1).GPSPosition = {measurement("North corner", 42.01 * kRad, -88.02 * kRad, 181),
                          measurement("(no label)", 42.0102 * kRad, -88.0201 * kRad, 182.5)};
  at(1, 4).GPSPosition = {measurement("Hilltop & 9th", 41.995 * kRad, -87.99 * kRad, 200)};
  struct Expected {
    double lat, lon;
    const char* name;
  };
  const Expected expected[] = {
      {42.01, -88.02, "#101"}, {42.0102, -88.0201, "#101"}, {42.0, -88.0, "#103"}, {41.995, -87.99, "#204"}};
  QAction* saveAs = form->findChild<QAction*>(QStringLiteral("FileSaveAs"));
  ASSERT_TRUE(saveAs);
  const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
  const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
  ASSERT_FALSE(gpsbabel.isEmpty());
  ASSERT_FALSE(ogrinfo.isEmpty());

  for (auto [name, filter, format] : {std::tuple{"coords.gpx", 13, "gpx"}, std::tuple{"coords.kml", 14, "kml"}}) {
    const QString file = dir.filePath(QLatin1String(name));
    chooser.answers = {{file, filter}};
    saveAs->trigger();
    ASSERT_TRUE(QFile::exists(file)) << name << (sink.asked.empty() ? "" : sink.asked.back().text.toStdString());
    const QString again = dir.filePath(QStringLiteral("again-%1.gpx").arg(QLatin1String(format)));
    const QString out = runTool(gpsbabel, {QStringLiteral("-i"), QLatin1String(format), QStringLiteral("-f"), file,
                                           QStringLiteral("-o"), QStringLiteral("gpx"), QStringLiteral("-F"), again});
    ASSERT_FALSE(out.startsWith(QStringLiteral("FAILED"))) << out.toStdString();
    QFile f(again);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_TRUE(ReadCoordinatesStringList(lines, again)) << name;
    const TGPSWaypointArray& w = WaypointArray();
    ASSERT_EQ(w.size(), std::size(expected)) << name;
    for (size_t i = 0; i < w.size(); ++i) {
      EXPECT_NEAR(w[i].Latitude / kRad, expected[i].lat, 1e-8) << name << " " << i;
      EXPECT_NEAR(w[i].Longitude / kRad, expected[i].lon, 1e-8) << name << " " << i;
      // "#n" names an intersection of the document: the number is taken.
      EXPECT_EQ(w[i].IDNumber, QString::fromLatin1(expected[i].name).mid(1).toInt()) << name << " " << i;
    }
    EXPECT_EQ(w[0].Comment, QStringLiteral("Lakeshore Blvd & 1st Avenue | Lakeshore Boulevard")) << name;
  }
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, dir.filePath(QStringLiteral("Sample.Dgm")));

  const QString text = dir.filePath(QStringLiteral("coords.txt"));
  chooser.answers = {{text, 12}};
  saveAs->trigger();
  QFile t(text);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(t.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 4);

  const QString shp = dir.filePath(QStringLiteral("coords.shp"));
  chooser.answers = {{shp, 15}};
  saveAs->trigger();
  ASSERT_TRUE(QFile::exists(shp));
  const QString info = runTool(ogrinfo, {QStringLiteral("-al"), shp});
  ASSERT_FALSE(info.startsWith(QStringLiteral("FAILED"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Geometry: 3D Multi Point"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Feature Count: 3"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("NodeID: Integer.*\\(11\\.0\\)")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("NAME: String \\(22\\.0\\)")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("NAME (String) = Intersection#204")));
  // The points as ogrinfo read them, in feature order.
  QStringList geometries;
  for (const QString& line : info.split(QLatin1Char('\n')))
    if (line.trimmed().startsWith(QStringLiteral("MULTIPOINT Z"))) geometries << line.trimmed();
  ASSERT_EQ(geometries.size(), 3) << info.toStdString();
  std::vector<std::array<double, 3>> points;
  for (const QString& g : geometries) {
    const QString inside = g.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, -2);
    for (QString p : inside.split(QLatin1Char(','))) {
      const QStringList xyz = p.remove(QLatin1Char('(')).remove(QLatin1Char(')')).trimmed().split(QLatin1Char(' '));
      ASSERT_EQ(xyz.size(), 3) << g.toStdString();
      points.push_back({xyz[0].toDouble(), xyz[1].toDouble(), xyz[2].toDouble()});
    }
  }
  ASSERT_EQ(points.size(), 4u);
  const double altitudes[] = {181, 182.5, 190, 200};
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i][0], expected[i].lon, 1e-9) << i;
    EXPECT_NEAR(points[i][1], expected[i].lat, 1e-9) << i;
    EXPECT_NEAR(points[i][2], altitudes[i], 1e-9) << i;
  }
}

// Pasted GPX text opens the assignment window; OK adds the waypoint to the
// chosen intersection and Undo gives every intersection its bytes back.
TEST_F(CoordinatesMainWindow, PastedCoordinatesAreAssignedAndUndoneAsOneStep) {
  const std::vector<QByteArray> before = everyIntersection();
  int shown = 0;
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++shown;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Assign Geographic Coordinates"));
    EXPECT_EQ(w.RowCount(), 2);
    EXPECT_TRUE(w.OKBtn->isEnabled());  // the waypoint assigned by its ID
    // The second waypoint named #201: already assigned to it.
    EXPECT_EQ(w.Row(1)->text(TWaypointListForm::ColIntersection), QStringLiteral("Main St & Railroad Avenue (#201)"));
    w.Row(0)->setSelected(true);
    w.ChooseDiagram(1);  // Lakeshore Boulevard
    EXPECT_TRUE(w.AssociatedIntersectionList->itemText(3).startsWith(
        QStringLiteral("Lakeshore Blvd & Main Street (#103) (W 8")));
    EXPECT_EQ(w.AssociatedIntersectionList->itemText(2),
              QStringLiteral("Lakeshore Blvd & Oak Street (#102) (no coordinates)"));
    w.ChooseIntersection(2);
    EXPECT_TRUE(w.OKBtn->isEnabled());
    // Shown, the first column takes the width the others leave.
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    int columns = 0;
    for (int c = 0; c < TWaypointListForm::ColCount; ++c)
      if (!w.WaypointList->isColumnHidden(c)) columns += w.WaypointList->columnWidth(c);
    EXPECT_GT(w.WaypointList->columnWidth(TWaypointListForm::ColWaypoint), 60);
    EXPECT_EQ(columns, w.WaypointList->viewport()->width());
    w.OKBtn->click();
    return w.result();
  });
  QApplication::clipboard()->setText(
      QStringLiteral("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
                     "<wpt lat=\"42.005\" lon=\"-88.015\"><name>Oak corner</name></wpt>\n"
                     "<wpt lat=\"41.99\" lon=\"-88.001\"><name>#201</name><desc>Railroad</desc></wpt>\n</gpx>\n"));
  ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
  ASSERT_EQ(shown, 1) << (sink.asked.empty() ? "" : sink.asked.back().text.toStdString());
  const auto& oak = at(0, 2).GPSPosition;
  ASSERT_EQ(oak.size(), 1u);
  EXPECT_EQ(oak[0].Name.get(), QStringLiteral("Oak corner"));
  EXPECT_NEAR(oak[0].Latitude, 42.005 * kRad, 1e-12);
  ASSERT_EQ(at(1, 1).GPSPosition.size(), 1u);
  EXPECT_EQ(at(1, 1).GPSPosition[0].Name.get(), QLatin1String(kImportedFromCoordinateFile));
  EXPECT_TRUE(WaypointArray().empty());  // the window emptied the list when it closed
  ASSERT_NO_FATAL_FAILURE(undo());
  EXPECT_EQ(everyIntersection(), before);
}

// A pasted KML line far longer than 64 KiB reaches the assignment window
// with every one of its vertices, the last one to its last digit.
TEST_F(CoordinatesMainWindow, PastedLongKmlLineKeepsEveryVertex) {
  QString tuples;
  for (int i = 0; i < 5000; ++i) tuples += QString::asprintf("%.5f,40.64321,0 ", -88.02 + i * 1e-5);
  int shown = 0;
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++shown;
    EXPECT_EQ(w.RowCount(), 5000);
    const TGPSWaypointArray& points = WaypointArray();
    EXPECT_EQ(points.size(), 5000u);
    if (!points.empty()) {
      EXPECT_NEAR(points.back().Latitude, 40.64321 * kRad, 1e-12);
      EXPECT_NEAR(points.back().Longitude, (-88.02 + 4999 * 1e-5) * kRad, 1e-12);
    }
    return int(QDialog::Rejected);
  });
  QApplication::clipboard()->setText(
      QStringLiteral("<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                     "<Placemark><name>Survey line</name><LineString><coordinates>") +
      tuples + QStringLiteral("</coordinates></LineString></Placemark>\n</Document></kml>\n"));
  ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
  EXPECT_EQ(shown, 1) << (sink.asked.empty() ? "" : sink.asked.back().text.toStdString());
}

// File > Save As > Coordinates Text Tables with a measurement whose
// longitude lies countless turns away (a damaged file) ends and writes the
// longitude brought back by whole turns.
TEST_F(CoordinatesMainWindow, SaveAsCoordinatesWithAHugeLongitudeEnds) {
  at(0, 1).GPSPosition = {measurement("Far out", 42.01 * kRad, 1e20, 181)};
  QAction* saveAs = form->findChild<QAction*>(QStringLiteral("FileSaveAs"));
  ASSERT_TRUE(saveAs);
  const QString text = dir.filePath(QStringLiteral("far.txt"));
  chooser.answers = {{text, 12}};
  saveAs->trigger();
  QFile t(text);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly)) << (sink.asked.empty() ? "" : sink.asked.back().text.toStdString());
  const QStringList lines = QString::fromUtf8(t.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QStringList cells = lines[0].split(QLatin1Char(','));
  ASSERT_GE(cells.size(), 2);
  EXPECT_EQ(cells[0], QStringLiteral("42.0100000"));
  EXPECT_NEAR(cells[1].toDouble(), std::remainder(1e20, 2 * M_PI) / kRad, 1e-6);
}

// The program's own coordinate text table, copied with Edit > Copy
// Geographic Coordinates and pasted back with Edit > Paste, goes through the
// "Import Geographic Positions" window (its own preset) and on to the
// assignment window, which finds each row's intersection by its ID: every
// intersection gets its positions back, in one undo step.
TEST_F(CoordinatesMainWindow, PastedCoordinateTableGoesThroughTheImportWindowToItsIntersections) {
  at(0, 1).GPSPosition = {measurement("North corner", 42.01 * kRad, -88.02 * kRad, 0),
                          measurement("South corner", 42.0098 * kRad, -88.0201 * kRad, 0)};
  at(1, 4).GPSPosition = {measurement("Hilltop", 41.995 * kRad, -87.99 * kRad, 0)};
  std::vector<std::vector<TGPSPositionMeasurement>> saved;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      saved.push_back(n->IntersectionParameters->GPSPosition);
  QApplication::clipboard()->clear();
  ASSERT_NO_FATAL_FAILURE(trigger("EditCopyGeoCoordinatesTextTable"));
  ASSERT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 4);
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      n->IntersectionParameters->GPSPosition.clear();
  const std::vector<QByteArray> before = everyIntersection();

  int importWindows = 0, assigned = 0;
  QTimer::singleShot(0, [&] {
    auto* window = qobject_cast<TImportTripLogTxtForm*>(QApplication::activeModalWidget());
    ASSERT_TRUE(window);
    ++importWindows;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Import Geographic Positions"));
    window->PresetConfiguration->setCurrentIndex(1);  // our coordinate table
    window->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
  });
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.RowCount(), 4);
    for (int i = 0; i < w.RowCount(); ++i)
      EXPECT_NE(w.Row(i)->text(TWaypointListForm::ColIntersection), QLatin1String(kUnassigned)) << i;
    w.OKBtn->click();
    return w.result();
  });
  ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
  EXPECT_EQ(importWindows, 1);
  ASSERT_EQ(assigned, 1) << (sink.asked.empty() ? "" : sink.asked.back().text.toStdString());
  size_t k = 0;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++k) {
      const auto& read = n->IntersectionParameters->GPSPosition;
      const std::string name = n->IntersectionParameters->NameOfIntAndID().toStdString();
      ASSERT_EQ(read.size(), saved[k].size()) << name;
      // The table holds seven decimals of a degree.
      for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_NEAR(read[i].Latitude / kRad, saved[k][i].Latitude / kRad, 1e-7) << name << " " << i;
        EXPECT_NEAR(read[i].Longitude / kRad, saved[k][i].Longitude / kRad, 1e-7) << name << " " << i;
      }
    }
  ASSERT_NO_FATAL_FAILURE(undo());
  EXPECT_EQ(everyIntersection(), before);
}

// Replace with two waypoints for an intersection that held one measurement:
// the first replaces it and the second is added (it used to replace the
// first as well). The unnamed intersection takes its name from the comment.
TEST_F(CoordinatesMainWindow, ReplaceKeepsEveryAssignedWaypointAndNamesUnnamedIntersections) {
  at(0, 2).GPSPosition = {measurement("old", 42.1 * kRad, -88.1 * kRad, 1)};
  at(0, 2).Static.IntersectionWide.NameOfInt.set(QStringLiteral("Intersection #2"));
  const std::vector<QByteArray> before = everyIntersection();
  AppendWaypoint(waypoint("Untitled Placemark", 42.2, -88.2, "\n\nOak & Lakeshore\nsouth-east curb"));
  AppendWaypoint(waypoint("second", 42.3, -88.3));
  TWaypointListForm w(form);
  w.AddWaypointsToList();
  ASSERT_TRUE(w.ReplaceExistingCoordinates->isVisibleTo(&w));
  w.ReplaceCoordinates->setChecked(true);
  w.WaypointList->selectAll();
  w.ChooseDiagram(1);
  EXPECT_FALSE(w.OKBtn->isEnabled());  // a diagram without an intersection is no assignment
  w.ChooseIntersection(2);
  ASSERT_TRUE(w.OKBtn->isEnabled());
  w.OKBtn->click();
  const auto& list = at(0, 2).GPSPosition;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name.get(), QStringLiteral("Untitled Placemark"));
  EXPECT_NEAR(list[0].Latitude, 42.2 * kRad, 1e-12);
  EXPECT_EQ(list[1].Name.get(), QStringLiteral("second"));
  EXPECT_EQ(at(0, 2).Static.IntersectionWide.NameOfInt.get(), QStringLiteral("Oak & Lakeshore"));
  ASSERT_NO_FATAL_FAILURE(undo());
  EXPECT_EQ(everyIntersection(), before);
}

TEST_F(CoordinatesMainWindow, WindowOpenedForAnIntersectionPreAssignsFewIDLessWaypoints) {
  IntersectionLink* node = IntersectPointer(0, 4);
  node->IntersectionParameters->Static.IntersectionWide.IDNumber = 0;
  struct Case {
    int waypoints;
    bool assigned;
  };
  for (const Case c : {Case{3, true}, Case{4, true}, Case{5, false}}) {
    ClearWaypointArray();
    for (int i = 0; i < c.waypoints; ++i) AppendWaypoint(waypoint("w", 42 + i * 0.001, -88));
    TWaypointListForm w(form, node, Diagrams().At(0));
    w.AddWaypointsToList();
    ASSERT_EQ(w.RowCount(), c.waypoints);
    for (int i = 0; i < c.waypoints; ++i)
      EXPECT_EQ(w.Row(i)->text(TWaypointListForm::ColIntersection),
                c.assigned ? QStringLiteral("Lakeshore Blvd & Cedar Avenue") : QStringLiteral("(unassigned)"))
          << c.waypoints << " " << i;
    EXPECT_EQ(w.OKBtn->isEnabled(), c.assigned) << c.waypoints;
  }
  // With an ID of its own, the ID-less waypoints take it and go there by ID,
  // however many there are.
  node->IntersectionParameters->Static.IntersectionWide.IDNumber = 104;
  TWaypointListForm w(form, node, Diagrams().At(0));
  w.AddWaypointsToList();
  for (int i = 0; i < w.RowCount(); ++i)
    EXPECT_EQ(w.Row(i)->text(TWaypointListForm::ColIntersection),
              QStringLiteral("Lakeshore Blvd & Cedar Avenue (#104)"));
}

TEST_F(CoordinatesMainWindow, SortingByAngleValueAndByTextWithoutCase) {
  AppendWaypoint(waypoint("beta", 9.5, -88));
  AppendWaypoint(waypoint("Alpha", 10.5, -88));
  AppendWaypoint(waypoint("gamma", -20, -88));
  TWaypointListForm w(form);
  w.AddWaypointsToList();
  auto order = [&] {
    QStringList names;
    for (int i = 0; i < w.RowCount(); ++i) names << w.Row(i)->text(TWaypointListForm::ColWaypoint);
    return names;
  };
  w.WaypointList->sortItems(TWaypointListForm::ColLatitude, Qt::AscendingOrder);
  EXPECT_EQ(order(), (QStringList{"gamma", "beta", "Alpha"}));  // by value, not by text
  w.WaypointList->sortItems(TWaypointListForm::ColWaypoint, Qt::AscendingOrder);
  EXPECT_EQ(order(), (QStringList{"Alpha", "beta", "gamma"}));
}

TEST_F(CoordinatesMainWindow, ReadingWithoutDiagramSaysSoAndChangesNothing) {
  ASSERT_TRUE(form->DocumentCommandSet);
  form->DocumentCommandSet->FileNewExecute();
  QApplication::processEvents();
  ASSERT_TRUE(Diagrams().IsEmpty());
  sink.asked.clear();
  int shown = 0;
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm&) { return ++shown; });
  TWaypointListForm w(form);
  EXPECT_FALSE(w.ReadCoordinatesString(QStringLiteral(
      "<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/0\"><wpt lat=\"1\" lon=\"2\"/></gpx>")));
  EXPECT_EQ(shown, 0);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QLatin1String(kNoDiagramForCoordinatesText));
  EXPECT_EQ(sink.asked[0].helpContext, 204);
  EXPECT_TRUE(WaypointArray().empty());
  EXPECT_FALSE(DocumentUndoList().MenuEnabled());
}

// A coordinate file chosen with "&Import Coordinates..." reaches the
// assignment window opened for the intersection; OK there adds the file's
// positions to the intersection, after the rows added in the dialog, and the
// dialog shows both. Text tables go through the text window, GPX directly.
TEST_F(CoordinatesMainWindow, ImportedFileIsAssignedAfterTheDialogsOwnRows) {
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = positionsNodeWithID(route, 102);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(positionsListOf(node).empty());
  struct Case {
    const char* file;
    const char* content;
    bool textWindow;
  };
  const Case cases[] = {
      {"corner.txt", "42.0051000,-88.0152000,ID:0,Oak corner\n42.0052000,-88.0153000,ID:0,Oak curb\n", true},
      {"corner.gpx",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\" "
       "xmlns=\"http://www.topografix.com/GPX/1/0\">\n<wpt lat=\"42.0051\" lon=\"-88.0152\"><name>Oak "
       "corner</name></wpt>\n<wpt lat=\"42.0052\" lon=\"-88.0153\"><name>Oak curb</name></wpt>\n</gpx>\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    positionsListOf(node).clear();
    const std::vector<QByteArray> before = everyIntersection();
    const int undo0 = DocumentUndoList().Count();
    const QString file = dir.filePath(QLatin1String(c.file));
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    int textWindows = 0, assigned = 0;
    TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
      ++assigned;
      // Opened for #102: the two ID-less waypoints take its number.
      EXPECT_EQ(w.RowCount(), 2);
      for (int i = 0; i < w.RowCount(); ++i)
        EXPECT_EQ(w.Row(i)->text(TWaypointListForm::ColIntersection), node->IntersectionParameters->NameOfIntAndID());
      w.OKBtn->click();
      return w.result();
    });
    if (c.textWindow)
      whenImportWindowShows<TImportTripLogTxtForm>(
          [](TImportTripLogTxtForm& w) { w.PresetConfiguration->setCurrentIndex(1); }, &textWindows);
    QString shown;
    InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
      f.AddMeasurement(MakeMeasurement(QStringLiteral("typed"), 42.005 * kRad, -88.015 * kRad, 0));
      chooser.answers = {{file, 1}};
      f.ImportAction->trigger();
      shown = positionsRowNames(f);
      return int(QDialog::Rejected);  // what the import stored stays
    });
    EXPECT_EQ(textWindows, c.textWindow ? 1 : 0);
    EXPECT_EQ(assigned, 1);
    ASSERT_FALSE(chooser.requests.empty());
    EXPECT_EQ(chooser.requests.back().Title, QStringLiteral("Import Coordinates from File"));
    const auto& stored = positionsListOf(node);
    ASSERT_EQ(stored.size(), 3u) << shown.toStdString();
    EXPECT_EQ(stored[0].Name.get(), QStringLiteral("typed"));
    EXPECT_NEAR(stored[1].Latitude, 42.0051 * kRad, 1e-9);
    EXPECT_NEAR(stored[1].Longitude, -88.0152 * kRad, 1e-9);
    EXPECT_NEAR(stored[2].Latitude, 42.0052 * kRad, 1e-9);
    EXPECT_EQ(shown.count(QLatin1Char('|')), 2) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("typed|"))) << shown.toStdString();
    // The dialog's rows and the assignment: two steps, both undone.
    ASSERT_EQ(DocumentUndoList().Count(), undo0 + 2);
    ASSERT_NO_FATAL_FAILURE(undoAll(2));
    EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
  }
}

// Export writes the rows the dialog shows, including one added in it and not
// yet stored, in every kind; the rows go to every instance of the shared
// intersection first, so a writer meeting the other instance first writes
// them too. One undo step takes them back.
TEST_F(CoordinatesMainWindow, ExportWritesTheRowsTheDialogShows) {
  // #103 is on both arteries; open it on the second, whose instance the
  // writers meet last.
  TDiagramRoute* route = Diagrams().At(1);
  IntersectionLink* node = positionsNodeWithID(route, 103);
  IntersectionLink* first = positionsNodeWithID(Diagrams().At(0), 103);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(positionsListOf(node).size(), 1u);
  const double lat = 42.0003 * kRad, lon = -88.0004 * kRad;
  struct Case {
    const char* file;
    QString expected;  // a text the written file holds
  };
  const Case cases[] = {
      {"out.txt", QStringLiteral("42.0003000,-88.0004000,ID:103,")},
      {"out.gpx", QStringLiteral("<wpt lat=\"42.00030000\" lon=\"-88.00040000\">")},
      {"out.kml", QStringLiteral("<coordinates>-88.00040000,42.00030000,0 </coordinates>")},
      {"out.shp", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<QByteArray> before = everyIntersection();
    const int undo0 = DocumentUndoList().Count();
    const QString file = dir.filePath(QLatin1String(c.file));
    InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
      f.AddMeasurement(MakeMeasurement(QStringLiteral("curb"), lat, lon, 0));
      chooser.answers = {{file, 1}};
      f.ExportAction->trigger();
      // The dialog keeps its rows.
      EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 2);
      return int(QDialog::Rejected);
    });
    ASSERT_FALSE(chooser.requests.empty());
    EXPECT_EQ(chooser.requests.back().Title, QStringLiteral("Export Coordinates to File"));
    EXPECT_TRUE(chooser.requests.back().Save);
    ASSERT_EQ(positionsListOf(node).size(), 2u);
    EXPECT_EQ(positionsListOf(first), positionsListOf(node));
    if (!c.expected.isEmpty()) {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(f.readAll());
      EXPECT_TRUE(text.contains(c.expected)) << text.toStdString();
    } else {
      // Any other name is a shapefile: #103's point set holds both rows.
      SHPHandle shp = SHPOpen(QFile::encodeName(file).constData(), "rb");
      ASSERT_NE(shp, nullptr);
      int entities = 0, type = 0;
      SHPGetInfo(shp, &entities, &type, nullptr, nullptr);
      EXPECT_EQ(type, SHPT_MULTIPOINTZ);
      int points = 0;
      bool found = false;
      for (int i = 0; i < entities; ++i) {
        SHPObject* o = SHPReadObject(shp, i);
        ASSERT_NE(o, nullptr);
        points += o->nVertices;
        for (int v = 0; v < o->nVertices; ++v)
          found = found || (std::fabs(o->padfX[v] + 88.0004) < 1e-9 && std::fabs(o->padfY[v] - 42.0003) < 1e-9);
        SHPDestroyObject(o);
      }
      SHPClose(shp);
      EXPECT_EQ(points, 2);
      EXPECT_TRUE(found);
    }
    ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
    ASSERT_NO_FATAL_FAILURE(undoAll(1));
    EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
  }
  // The import dialog starts where the export chose its file.
  InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
    f.ImportAction->trigger();  // no answer: cancelled
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(chooser.requests.back().InitialDir, dir.path());
  EXPECT_EQ(chooser.requests.back().FileName, QStringLiteral("out.shp"));

  // A file that cannot be written is named in an error; the dialog keeps
  // its rows.
  sink.asked.clear();
  InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
    f.AddMeasurement(MakeMeasurement(QStringLiteral("curb"), lat, lon, 0));
    chooser.answers = {{dir.filePath(QStringLiteral("missing/out.txt")), 1}};
    f.ExportAction->trigger();
    EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 2);
    return int(QDialog::Rejected);
  });
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.contains(QStringLiteral("could not be written"))) << sink.asked[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/out.txt"))));
}

// Coordinate text pasted into the dialog opens the assignment window for its
// intersection; OK there shows the pasted positions as rows of the dialog,
// and the stored list keeps the rows added before the paste.
TEST_F(CoordinatesMainWindow, PastedCoordinateTextIsAssignedToTheDialogsIntersection) {
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = positionsNodeWithID(route, 102);
  ASSERT_NE(node, nullptr);
  const std::vector<QByteArray> before = everyIntersection();
  const int undo0 = DocumentUndoList().Count();
  int assigned = 0;
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Assign Geographic Coordinates"));
    EXPECT_EQ(w.RowCount(), 3);
    for (int i = 0; i < w.RowCount(); ++i)
      EXPECT_EQ(w.Row(i)->text(TWaypointListForm::ColIntersection), node->IntersectionParameters->NameOfIntAndID());
    w.OKBtn->click();
    return w.result();
  });
  QString shown;
  InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
    f.AddMeasurement(MakeMeasurement(QStringLiteral("typed"), 42.005 * kRad, -88.015 * kRad, 0));
    QApplication::clipboard()->setText(QStringLiteral(
        "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
        "<Placemark><name>NE</name><Point><coordinates>-88.0150,42.0051,0</coordinates></Point></Placemark>\n"
        "<Placemark><name>SW</name><Point><coordinates>-88.0152,42.0049,0</coordinates></Point></Placemark>\n"
        "<Placemark><name>NW</name><Point><coordinates>-88.0152,42.0051,0</coordinates></Point></Placemark>\n"
        "</Document></kml>\n"));
    f.UpdateActions();
    EXPECT_TRUE(f.PasteAction->isEnabled());
    f.PasteAction->trigger();
    shown = positionsRowNames(f);
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(assigned, 1);
  EXPECT_EQ(shown, QStringLiteral("typed|NE|SW|NW"));
  const auto& stored = positionsListOf(node);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_NEAR(stored[2].Latitude, 42.0049 * kRad, 1e-9);
  EXPECT_NEAR(stored[2].Longitude, -88.0152 * kRad, 1e-9);
  // The rows before the paste, the assignment, the dialog's OK.
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 3);
  ASSERT_NO_FATAL_FAILURE(undoAll(3));
  EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
}

// The plot draws the network view's background map with its top-left corner
// at the map's geographic corner, scaled from the map's pixels per foot to
// the plot's; a hidden map is not drawn.
TEST_F(CoordinatesMainWindow, PlotDrawsTheBackgroundMapAtItsGeographicPlace) {
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = positionsNodeWithID(route, 103);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(positionsListOf(node).size(), 1u);
  const double lat = positionsListOf(node)[0].Latitude, lon = positionsListOf(node)[0].Longitude;
  // 40 x 40 ft at one pixel per foot: the west half one colour, the east
  // half another, the corner 10 ft west and 10 ft north of #103.
  const QColor west(200, 30, 160), east(30, 160, 200);
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(east);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) picture.setPixelColor(x, y, west);
  const QString mapFile = dir.filePath(QStringLiteral("map.png"));
  ASSERT_TRUE(picture.save(mapFile));
  TNetworkStaticRecord& r = NetworkRecord();
  r.setBackgroundMapFileAbs(mapFile);
  r.setBackgroundMapFileRel(QStringLiteral("map.png"));
  r.BackgroundMapTransparency = 0;
  r.BackgroundMapPixPerFt = 1;
  double cornerLat = 0, cornerLon = 0;
  positionsOffsetFeet(lat, lon, -10, 10, cornerLat, cornerLon);
  r.BackgroundMapLatitude = cornerLat;
  r.BackgroundMapLongitude = cornerLon;
  r.BackgroundMapLonLatSet = 1;
  if (!TNetworkView::NetworkView) form->findChild<QAction*>(QStringLiteral("ViewNetwork"))->trigger();
  ASSERT_NE(TNetworkView::NetworkView, nullptr);
  TNetworkView::NetworkView->ResetBackgroundMap();

  // Hidden, or without a geographic corner, the map is not drawn.
  struct Case {
    const char* name;
    bool hide, placed;
  };
  for (const Case c : {Case{"shown", false, true}, Case{"hidden", true, true}, Case{"not placed", false, false}}) {
    SCOPED_TRACE(c.name);
    const bool hidden = c.hide || !c.placed;
    r.HideBackgroundMap = c.hide ? 1 : 0;
    r.BackgroundMapLonLatSet = c.placed ? 1 : 0;
    InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
      f.resize(600, 700);
      f.show();
      QApplication::processEvents();
      const QImage plot = f.Plot->grab().toImage();
      const TPositionPlotFrame& frame = f.Frame();
      double aLat = 0, aLon = 0, bLat = 0, bLon = 0;
      positionsOffsetFeet(lat, lon, 10, -30, aLat, aLon);  // the line between the halves, the bottom edge
      positionsOffsetFeet(lat, lon, 30, 0, bLat, bLon);    // the east edge
      const QPoint corner = frame.ToPlot(cornerLon, cornerLat);
      const QPoint middle = frame.ToPlot(aLon, aLat);
      const QPoint eastEdge = frame.ToPlot(bLon, bLat);
      int westCount = 0, eastCount = 0, misplaced = 0;
      for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x) {
          const QColor c = plot.pixelColor(x, y);
          const bool inY = y >= corner.y() - 1 && y <= middle.y() + 1;
          if (c == west) {
            ++westCount;
            if (!inY || x < corner.x() - 1 || x > middle.x() + 1) ++misplaced;
          } else if (c == east) {
            ++eastCount;
            if (!inY || x < middle.x() - 1 || x > eastEdge.x() + 1) ++misplaced;
          }
        }
      if (hidden) {
        EXPECT_EQ(westCount + eastCount, 0);
      } else {
        // Each half shows wherever the plot drawn without the map is bare:
        // what the marks cover depends on the plot's size, and so on the
        // dialog's fonts.
        r.HideBackgroundMap = 1;
        const QImage bare = f.Plot->grab().toImage();
        r.HideBackgroundMap = 0;
        EXPECT_EQ(bare.size(), plot.size());
        const QColor background = ColorFromTColor(GetBackgroundColor());
        const QRect box = f.Plot->rect();
        struct Half {
          const char* name;
          QRect part;
          QColor colour;
        };
        const Half halves[] = {{"west", QRect(corner, QPoint(middle.x() - 1, middle.y() - 1)), west},
                               {"east", QRect(QPoint(middle.x(), corner.y()), QPoint(eastEdge.x() - 1, middle.y() - 1)), east}};
        for (const Half& h : halves) {
          // One pixel in from the edges, which rounding may give to either side.
          const QRect inner = h.part.adjusted(1, 1, -1, -1).intersected(box);
          int uncovered = 0, missing = 0;
          for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
              if (bare.pixelColor(x, y) == background) {
                ++uncovered;
                if (plot.pixelColor(x, y) != h.colour) ++missing;
              }
          EXPECT_GT(uncovered, inner.width() * inner.height() / 4) << h.name << ": the marks cover the map";
          EXPECT_EQ(missing, 0) << h.name << " of " << uncovered << " bare pixels";
        }
        EXPECT_EQ(misplaced, 0);
      }
      f.hide();
      return int(QDialog::Rejected);
    });
  }
}

// The coordinate shapefile File > Save As writes comes back through the
// dialog's Import and the positions shapefile window: every intersection
// gets its positions again, an intersection with two measurements both, the
// shared one on both arteries.
TEST_F(CoordinatesMainWindow, SavedCoordinateShapefileReadsBackEqual) {
  auto at = [](int diagram, int id) { return positionsNodeWithID(Diagrams().At(diagram), id); };
  ASSERT_NE(at(0, 101), nullptr);
  ASSERT_NE(at(1, 204), nullptr);
  positionsListOf(at(0, 101)) = {
      MakeMeasurement(QStringLiteral("North corner"), 42.01 * kRad, -88.02 * kRad, 181),
      MakeMeasurement(QStringLiteral("South corner"), 42.0098 * kRad, -88.0201 * kRad, 182.5)};
  positionsListOf(at(1, 204)) = {MakeMeasurement(QStringLiteral("Hilltop"), 41.995 * kRad, -87.99 * kRad, 200)};
  struct Saved {
    IntersectionLink* node;
    std::vector<TGPSPositionMeasurement> positions;
  };
  std::vector<Saved> saved;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      saved.push_back({n, positionsListOf(n)});

  const QString shp = dir.filePath(QStringLiteral("coords.shp"));
  chooser.answers = {{shp, 15}};  // "Shape Files"
  form->findChild<QAction*>(QStringLiteral("FileSaveAs"))->trigger();
  ASSERT_TRUE(QFile::exists(shp)) << (sink.asked.empty() ? "" : sink.asked.back().text.toStdString());
  for (const Saved& s : saved) positionsListOf(s.node).clear();
  const std::vector<QByteArray> before = everyIntersection();
  const int undo0 = DocumentUndoList().Count();

  int shapeWindows = 0, assigned = 0;
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.RowCount(), 4);
    for (int i = 0; i < w.RowCount(); ++i)
      EXPECT_NE(w.Row(i)->text(TWaypointListForm::ColIntersection), QStringLiteral("(unassigned)")) << i;
    w.OKBtn->click();
    return w.result();
  });
  whenImportWindowShows<TImportTripLogShapeForm>([](TImportTripLogShapeForm&) {}, &shapeWindows);
  InPositionsDialog(Diagrams().At(0), at(0, 101), [&](TIntersectGPSPositionForm& f) {
    chooser.answers = {{shp, 7}};
    f.ImportAction->trigger();
    EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 2);
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(shapeWindows, 1);
  EXPECT_EQ(assigned, 1);
  for (const Saved& s : saved) {
    const auto& read = positionsListOf(s.node);
    const QString name = s.node->IntersectionParameters->NameOfIntAndID();
    ASSERT_EQ(read.size(), s.positions.size()) << name.toStdString();
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_NEAR(read[i].Latitude, s.positions[i].Latitude, 1e-9) << name.toStdString() << " " << i;
      EXPECT_NEAR(read[i].Longitude, s.positions[i].Longitude, 1e-9) << name.toStdString() << " " << i;
      EXPECT_NEAR(read[i].Altitude, s.positions[i].Altitude, 1e-3) << name.toStdString() << " " << i;
    }
  }
  // The assignment and the dialog's OK.
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 2);
  ASSERT_NO_FATAL_FAILURE(undoAll(2));
  EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
}

namespace {

// Waypoints as a handheld receiver writes them (GPX 1.1, one a line, with
// elevation, time and symbol, named by number without an ID).
void writeHandheldWaypoints(const QString& path, int count) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  QByteArray text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
      "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" creator=\"eTrex 30\" version=\"1.1\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
      "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
      "<metadata><link href=\"http://www.garmin.com\"><text>Garmin International</text></link>"
      "<time>2026-05-01T12:00:00Z</time></metadata>\n";
  for (int i = 0; i < count; ++i)
    text += QStringLiteral(
                "<wpt lat=\"%1\" lon=\"%2\"><ele>221.4</ele><time>2026-05-01T12:00:00Z</time><name>%3</name>"
                "<sym>Flag, Blue</sym></wpt>\n")
                .arg(42.0051 + (i % 1000) * 1e-6, 0, 'f', 6)
                .arg(-88.0152 - (i / 1000) * 1e-6, 0, 'f', 6)
                .arg(i + 1, 6, 10, QLatin1Char('0'))
                .toUtf8();
  text += "</gpx>\n";
  ASSERT_EQ(f.write(text), text.size());
}

// Sanitizers slow the program several times and keep freed memory aside.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Peak resident memory of the process so far, in MB.
double peakResidentMB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024;
}

// Processor time of the calling thread, in ms.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

// 200,000 waypoints imported into the positions dialog are all pre-assigned
// to its intersection (none carries an ID): #102 of one artery, and #103,
// one intersection shown on both arteries. OK stores every one of them, on
// both instances of #103, and takes about a second (the dialog showing
// them again included) and no memory beyond what the list took.
TEST_F(CoordinatesMainWindow, TwoHundredThousandPreAssignedWaypointsAreStoredQuickly) {
  constexpr int kWaypoints = 200000;
  const QString file = dir.filePath(QStringLiteral("Waypoints.gpx"));
  ASSERT_NO_FATAL_FAILURE(writeHandheldWaypoints(file, kWaypoints));
  for (int id : {102, 103}) {
    SCOPED_TRACE(id);
    TDiagramRoute* route = Diagrams().At(0);
    IntersectionLink* node = positionsNodeWithID(route, id);
    IntersectionLink* other = positionsNodeWithID(Diagrams().At(1), id);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(other != nullptr, id == 103);
    positionsListOf(node).clear();
    if (other) positionsListOf(other).clear();
    const int undo0 = DocumentUndoList().Count();

    // Counted in this thread's processor time, so that a loaded machine does
    // not fail the test; the main window's work all runs on this thread.
    double okStartMs = -1;
    double peakBeforeOK = 0;
    int assigned = 0;
    TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
      ++assigned;
      EXPECT_EQ(w.RowCount(), kWaypoints);
      for (int i : {0, kWaypoints / 2, kWaypoints - 1})
        EXPECT_EQ(w.Row(i)->text(TWaypointListForm::ColIntersection), node->IntersectionParameters->NameOfIntAndID())
            << i;
      EXPECT_TRUE(w.OKBtn->isEnabled());
      peakBeforeOK = peakResidentMB();
      okStartMs = threadCpuMs();
      w.OKBtn->click();
      return w.result();
    });
    qint64 okMs = -1;
    int rows = 0;
    InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
      chooser.answers = {{file, 1}};
      f.ImportAction->trigger();
      okMs = okStartMs >= 0 ? qint64(threadCpuMs() - okStartMs) : -1;
      rows = f.MeasurementList->topLevelItemCount();
      return int(QDialog::Rejected);
    });
    const double peakGrownMB = peakResidentMB() - peakBeforeOK;
    ASSERT_EQ(assigned, 1);
    EXPECT_EQ(rows, kWaypoints);
    const auto& stored = positionsListOf(node);
    ASSERT_EQ(stored.size(), size_t(kWaypoints));
    EXPECT_EQ(stored.front().Name.get(), QStringLiteral("000001"));
    EXPECT_EQ(stored.back().Name.get(), QStringLiteral("200000"));
    EXPECT_NEAR(stored.back().Latitude, (42.0051 + 999 * 1e-6) * kRad, 1e-9);
    EXPECT_NEAR(stored.back().Longitude, (-88.0152 - 199 * 1e-6) * kRad, 1e-9);
    if (other) EXPECT_TRUE(positionsListOf(other) == stored);
    EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
    std::printf(
        "OK with %d waypoints pre-assigned to #%d: %lld ms of processor time, peak resident memory grown by %.0f MB\n",
        kWaypoints, id, (long long)okMs, peakGrownMB);
    RecordProperty("OKMilliseconds" + std::to_string(id), int(okMs));
    RecordProperty("OKPeakGrownMB" + std::to_string(id), int(peakGrownMB));
    EXPECT_GE(okMs, 0);
    // About 0.9 s of processor time here, 1.2 s with the machine busy with
    // other tests (shared caches): the bound, ten times that, guards against
    // storing them one by one against the whole list, which takes minutes.
    EXPECT_LT(okMs, kSanitized ? 30000 : 10000);
    if (!kSanitized) EXPECT_LT(peakGrownMB, 50);
    ASSERT_NO_FATAL_FAILURE(undoAll(1));
    EXPECT_TRUE(positionsListOf(node).empty());
  }
}

// "Add Position Manually" with degrees and minutes that pass the pole or the
// date line together is refused with a message and the dialog stays open;
// at 90 degrees north and 180 degrees west it is accepted. What the dialog
// accepts leaves the program as KML on the clipboard and as an exported GPX
// file, and both come back whole through the program's own import.
TEST_F(CoordinatesMainWindow, ManuallyEnteredPositionsLeaveAndComeBackThroughKmlAndGpx) {
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = positionsNodeWithID(route, 102);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(positionsListOf(node).empty());
  struct Entry {
    const char* name;
    double latDeg, latMin, lonDeg, lonMin;
    int north, east;      // sign item: 0 North / East, 1 South / West
    const char* refused;  // the angle the message names, or nullptr
  };
  // Each attempt is typed anew; a refused one is corrected by its next.
  const Entry entries[] = {
      {"Pole", 90, 59, 10, 0, 0, 1, "latitude"},       {"Pole", 90, 0, 10, 0, 0, 1, nullptr},
      {"Dateline", 42, 0, 180, 59, 0, 1, "longitude"}, {"Dateline", 42, 0, 180, 0, 0, 1, nullptr},
      {"South", 89, 60, 179, 60, 1, 0, nullptr},
  };
  size_t next = 0;
  int refusals = 0;
  const auto entry = [&](TGeographicPosForm& g) {
    for (; next < std::size(entries); ++next) {
      const Entry& e = entries[next];
      g.NameEdit->setText(QString::fromLatin1(e.name));
      g.LatitudeDeg->setValue(e.latDeg);
      g.LatitudeMin->setValue(e.latMin);
      g.LatitudeSign->setCurrentIndex(e.north);
      g.LongitudeDeg->setValue(e.lonDeg);
      g.LongitudeMin->setValue(e.lonMin);
      g.LongitudeSign->setCurrentIndex(e.east);
      sink.asked.clear();
      g.AddBtn->click();
      if (!e.refused) {
        EXPECT_EQ(g.result(), QDialog::Accepted) << e.name;
        EXPECT_TRUE(sink.asked.empty()) << e.name;
        ++next;
        return g.result();
      }
      ++refusals;
      EXPECT_NE(g.result(), QDialog::Accepted) << e.name;
      EXPECT_EQ(sink.asked.size(), 1u) << e.name;
      if (!sink.asked.empty())
        EXPECT_TRUE(sink.asked[0].text.contains(QLatin1String(e.refused))) << sink.asked[0].text.toStdString();
    }
    return int(QDialog::Rejected);
  };
  QString kml;
  const QString gpxFile = dir.filePath(QStringLiteral("entered.gpx"));
  InPositionsDialog(
      route, node,
      [&](TIntersectGPSPositionForm& f) {
        for (int i = 0; i < 3; ++i) f.AddManuallyAction->trigger();
        EXPECT_EQ(f.MeasurementList->topLevelItemCount(), 3);
        f.MeasurementList->selectAll();
        f.UpdateActions();
        f.CopyAction->trigger();
        kml = QApplication::clipboard()->text();
        chooser.answers = {{gpxFile, 1}};
        f.ExportAction->trigger();
        return int(QDialog::Accepted);
      },
      entry);
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(next, std::size(entries));
  const auto& stored = positionsListOf(node);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].Latitude, M_PI / 2);
  EXPECT_NEAR(stored[0].Longitude, -10 * kRad, 1e-12);
  EXPECT_NEAR(stored[1].Latitude, 42 * kRad, 1e-12);
  EXPECT_EQ(stored[1].Longitude, -M_PI);
  EXPECT_EQ(stored[2].Latitude, -M_PI / 2);
  EXPECT_EQ(stored[2].Longitude, M_PI);

  // The program's own KML and GPX of them read back, every position.
  QFile gpx(gpxFile);
  ASSERT_TRUE(gpx.open(QIODevice::ReadOnly));
  const QString gpxText = QString::fromUtf8(gpx.readAll());
  struct Back {
    const char* kind;
    QString text;
  };
  for (const Back& b : {Back{"KML", kml}, Back{"GPX", gpxText}}) {
    SCOPED_TRACE(b.kind);
    ASSERT_TRUE(IsCoordinateXmlText(b.text.split(QLatin1Char('\n')))) << b.text.toStdString();
    sink.asked.clear();
    int read = -1;
    try {
      read = ReadCoordinatesXml(b.text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << b.text.toStdString();
    }
    // The KML holds the copied rows; the GPX every measured intersection.
    EXPECT_GE(read, 3) << b.text.toStdString();
    for (size_t i = 0; i < stored.size(); ++i) {
      bool found = false;
      for (const TGPSWaypoint& w : WaypointArray())
        found = found || (std::fabs(w.Latitude - stored[i].Latitude) < 1e-9 &&
                          std::fabs(std::remainder(w.Longitude - stored[i].Longitude, 2 * M_PI)) < 1e-9);
      EXPECT_TRUE(found) << i << "\n" << b.text.toStdString();
    }
  }
  ClearWaypointArray();
}

// Waypoints assigned to both instances of #103 (one intersection on both
// arteries), with Replace: both instances end with the same list, every
// waypoint in list order, the first in place of the old measurement.
TEST_F(CoordinatesMainWindow, WaypointsForBothInstancesOfASharedIntersectionAllArrive) {
  IntersectionLink* first = positionsNodeWithID(Diagrams().At(0), 103);
  IntersectionLink* second = positionsNodeWithID(Diagrams().At(1), 103);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(positionsListOf(first).size(), 1u);
  const std::vector<QByteArray> before = everyIntersection();
  AppendWaypoint(waypoint("a", 42.01, -88.01));
  AppendWaypoint(waypoint("b", 42.02, -88.02));
  AppendWaypoint(waypoint("c", 42.03, -88.03));
  TWaypointListForm w(form);
  w.AddWaypointsToList();
  w.ReplaceCoordinates->setChecked(true);
  // a and c to the first artery's instance, b to the second's.
  for (int row : {0, 1, 2}) {
    w.WaypointList->clearSelection();
    w.Row(row)->setSelected(true);
    const int diagram = row == 1 ? 1 : 0;
    IntersectionLink* node = row == 1 ? second : first;
    w.ChooseDiagram(diagram + 1);
    w.ChooseIntersection(IntersectNumber(Diagrams().At(diagram), node));
    ASSERT_EQ(w.Row(row)->text(TWaypointListForm::ColIntersection), node->IntersectionParameters->NameOfIntAndID());
  }
  w.OKBtn->click();
  QStringList names;
  for (const TGPSPositionMeasurement& m : positionsListOf(first)) names << m.Name.get();
  EXPECT_EQ(names.join(QLatin1Char('|')), QStringLiteral("a|b|c"));
  EXPECT_TRUE(positionsListOf(second) == positionsListOf(first));
  ASSERT_NO_FATAL_FAILURE(undo());
  EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
}

// The text file Export Coordinates writes, imported again with settings
// never stored: the import window knows the program's own layout and opens
// on its preset, so every row comes back at the place it was written and
// goes to the intersection of its ID. A mapping that would read the ID as
// a latitude gives places off the Earth: the row is named and refused,
// nothing is assigned; a cell that is no number is quoted as it stands.
TEST_F(CoordinatesMainWindow, CoordinatesWrittenByTheProgramComeBackWhereTheyWere) {
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = positionsNodeWithID(route, 102);
  ASSERT_NE(node, nullptr);
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      n->IntersectionParameters->GPSPosition.clear();
  positionsListOf(node) = {measurement("curb", 42.0051 * kRad, -88.0152 * kRad, 0),
                           measurement("corner", 42.0052 * kRad, -88.0151 * kRad, 0)};
  const QString file = dir.filePath(QStringLiteral("written.txt"));
  InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
    chooser.answers = {{file, 1}};
    f.ExportAction->trigger();
    return int(QDialog::Rejected);
  });
  QStringList written;
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    written = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  ASSERT_EQ(written.size(), 2) << written.join(u'\n').toStdString();
  ASSERT_TRUE(written[0].startsWith(QStringLiteral("42.0051000,-88.0152000,ID:102,"))) << written[0].toStdString();
  // Where each written row is, by its ID.
  std::multimap<int, std::pair<double, double>> places;
  for (const QString& l : written) {
    const QStringList parts = l.split(QLatin1Char(','));
    ASSERT_GE(parts.size(), 3);
    places.insert({parts[2].mid(3).toInt(), {parts[0].toDouble(), parts[1].toDouble()}});
  }
  const std::vector<QByteArray> before = everyIntersection();

  // Fresh settings: the window opens on the program's own preset.
  int textWindows = 0, assigned = 0;
  whenImportWindowShows<TImportTripLogTxtForm>(
      [](TImportTripLogTxtForm& w) {
        EXPECT_EQ(w.PresetConfiguration->currentIndex(), 1);
        EXPECT_EQ(w.PresetConfiguration->currentText(), QStringLiteral("Corvanta"));
        const std::vector<int>& codes = w.TextTable().ColumnPointField;
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes[0], 24);  // N. latitude (deg)
        EXPECT_EQ(codes[1], 10);  // E. longitude (deg)
        EXPECT_EQ(codes[2], 53);  // name and ID number
      },
      &textWindows);
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.RowCount(), int(written.size()));
    for (const TGPSWaypoint& p : WaypointArray()) {
      const auto range = places.equal_range(p.IDNumber);
      EXPECT_TRUE(std::any_of(range.first, range.second, [&](const auto& place) {
        return std::fabs(p.Latitude / kRad - place.second.first) < 1e-7 &&
               std::fabs(p.Longitude / kRad - place.second.second) < 1e-7;
      })) << p.IDNumber << " at " << p.Latitude / kRad << ", " << p.Longitude / kRad;
    }
    for (int i = 0; i < w.RowCount(); ++i)
      EXPECT_NE(w.Row(i)->text(TWaypointListForm::ColIntersection), QLatin1String(kUnassigned)) << i;
    return int(QDialog::Rejected);
  });
  sink.asked.clear();
  InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
    chooser.answers = {{file, 1}};
    f.ImportAction->trigger();
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(textWindows, 1);
  EXPECT_EQ(assigned, 1);
  for (const MessageRequest& m : sink.asked) ADD_FAILURE() << m.text.toStdString();

  // The same file read with the ID column as the latitude: the first row off
  // the Earth is named, and no row reaches the assignment window.
  struct Case {
    std::vector<int> mapping;
    int column;           // the cell the message quotes
    const char* message;  // %1: that cell as the window holds it
    bool reachesAssignment;
  } cases[] = {
      {{0, 10, 24, 38}, 2,
       "The N. Latitude (deg) \"%1\" on line 1, column 3 is not between -90 and 90 degrees.\n"
       "Rows whose position lies off the Earth are not imported.",
       false},
      {{24, 10, 0, 38}, 3, "Cannot convert \"%1\" to a number on line 1, column 4 for the Altitude (m).", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    textWindows = assigned = 0;
    sink.asked.clear();
    QString cell;
    whenImportWindowShows<TImportTripLogTxtForm>(
        [&c, &cell](TImportTripLogTxtForm& w) {
          w.PresetConfiguration->setCurrentIndex(0);
          w.TextTable().ColumnPointField = c.mapping;
          cell = w.TextTable().Cell(0, c.column);
        },
        &textWindows);
    InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
      chooser.answers = {{file, 1}};
      f.ImportAction->trigger();
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(textWindows, 1);
    EXPECT_EQ(assigned, c.reachesAssignment ? 1 : 0);
    EXPECT_FALSE(cell.isEmpty());
    ASSERT_FALSE(sink.asked.empty());
    EXPECT_EQ(sink.asked[0].text, QString::fromUtf8(c.message).arg(cell));
  }
  TestDialogs().Off<TWaypointListForm>();
  EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
}
