// Geographic coordinates through the program: the Edit menu's three copy
// commands, Save As in the coordinate kinds (read by gpsbabel and ogrinfo
// and brought back equal), and the "Assign Geographic Coordinates" window
// reached by pasting coordinates, with its one undo step.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <deque>

#include "appbase/StreamRecords.h"
#include "common/MainWindowTestSetup.h"
#include "documents/LoadingParsers.h"
#include "gps/WaypointList.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/SmallDialogs.h"
#include "shell/WaypointListForm.h"
#include "triplog/CoordinateFiles.h"

namespace {

constexpr double kRad = M_PI / 180.0;

class ChoosingDialogs : public IFileChooser {
 public:
  struct Answer {
    QString FileName;
    int FilterIndex;
  };
  bool Run(FileDialogRequest& r) override {
    if (answers.empty()) return false;
    r.FileName = answers.front().FileName;
    r.FilterIndex = answers.front().FilterIndex;
    answers.pop_front();
    return true;
  }
  std::deque<Answer> answers;
};

std::vector<QByteArray> everyIntersection() {
  std::vector<QByteArray> out;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TDiagramLoadingParser parser;
      parser.SetCurrentDiagram(route, n);
      TMemoryStream stream;
      parser.SaveIntersectInStream(stream);
      out.push_back(stream.Memory());
    }
  }
  return out;
}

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
    SmallDialogModalRunner() = [](QDialog&) { return int(QDialog::Rejected); };
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 800), startup, form));
    ClearWaypointArray();
  }
  void TearDown() override {
    WaypointListModalRunner() = nullptr;
    SmallDialogModalRunner() = nullptr;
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
    ASSERT_TRUE(form->UndoList && form->UndoList->MenuEnabled());
    form->UndoList->UndoLastOperation();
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
  WaypointListModalRunner() = [&](TWaypointListForm& w) {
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
    w.OKBtn->click();
    return w.result();
  };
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
  WaypointListModalRunner() = [&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.RowCount(), 4);
    for (int i = 0; i < w.RowCount(); ++i)
      EXPECT_NE(w.Row(i)->text(TWaypointListForm::ColIntersection), QLatin1String(kUnassigned)) << i;
    w.OKBtn->click();
    return w.result();
  };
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
  WaypointListModalRunner() = [&](TWaypointListForm&) { return ++shown; };
  TWaypointListForm w(form);
  EXPECT_FALSE(w.ReadCoordinatesString(QStringLiteral(
      "<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/0\"><wpt lat=\"1\" lon=\"2\"/></gpx>")));
  EXPECT_EQ(shown, 0);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QLatin1String(kNoDiagramForCoordinatesText));
  EXPECT_EQ(sink.asked[0].helpContext, 204);
  EXPECT_TRUE(WaypointArray().empty());
  EXPECT_FALSE(form->UndoList && form->UndoList->MenuEnabled());
}
