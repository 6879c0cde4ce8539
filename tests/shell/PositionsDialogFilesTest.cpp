// The file and paste commands of "Intersection Geographic Coordinates",
// reached through the intersection editor of the real main window: Import
// reads coordinate files through the import windows and the assignment
// window opened for the intersection, Export writes what the dialog shows
// (its unsaved rows stored first), pasted coordinate text goes to the
// assignment window, and the plot draws the network view's background map
// at its geographic place.
#include <gtest/gtest.h>

#include <shapefil.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <deque>
#include <numbers>

#include "common/EveryIntersection.h"
#include "common/MainWindowTestSetup.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/WaypointList.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "network/NetworkGeometry.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/SmallDialogs.h"
#include "shell/WaypointListForm.h"
#include "triplog/PositionMeasurements.h"

namespace {

constexpr double kPositionsRadPerDeg = std::numbers::pi / 180;

class PositionsFileChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front().first;
    r.FilterIndex = answers.front().second;
    answers.pop_front();
    return true;
  }
  std::deque<std::pair<QString, int>> answers;  // file name, filter
  std::vector<FileDialogRequest> requests;
};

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

class PositionsDialogFiles : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  PositionsFileChooser chooser;
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;

  void SetUp() override {
    ResetForMainWindowTest();
    SetFileChooser(&chooser);
    // "Recalculate all distances?": no.
    SmallDialogModalRunner() = [](QDialog&) { return int(QDialog::Rejected); };
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    ClearWaypointArray();
  }
  void TearDown() override {
    EditIntersectionModalRunner() = nullptr;
    IntersectGPSPositionModalRunner() = nullptr;
    WaypointListModalRunner() = nullptr;
    SmallDialogModalRunner() = nullptr;
    SetFileChooser(nullptr);
    startup.reset();
    ClearWaypointArray();
    Diagrams().reset();
    DocumentContext::instance().reset();
  }

  // Opens the editor on node by a click, presses its "Coordinates..." and
  // runs work in the positions dialog, which ends with work's result.
  void InPositionsDialog(TDiagramRoute* route, IntersectionLink* node,
                         const std::function<int(TIntersectGPSPositionForm&)>& work) {
    int editors = 0, dialogs = 0;
    IntersectGPSPositionModalRunner() = [&](QDialog& d) {
      ++dialogs;
      auto* f = dynamic_cast<TIntersectGPSPositionForm*>(&d);
      EXPECT_NE(f, nullptr);
      return f ? work(*f) : int(QDialog::Rejected);
    };
    EditIntersectionModalRunner() = [&](QDialog& e) {
      ++editors;
      auto* button = e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"));
      EXPECT_NE(button, nullptr);
      if (button) button->click();
      return int(QDialog::Rejected);
    };
    TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    route->SelectedIntersects = {node};
    window->SetSelectionState(SSIntersection);
    window->Intersection1Click();
    EditIntersectionModalRunner() = nullptr;
    IntersectGPSPositionModalRunner() = nullptr;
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
      ASSERT_TRUE(form->UndoList->MenuEnabled()) << i;
      form->UndoList->UndoLastOperation();
    }
    QApplication::processEvents();
  }
};

}  // namespace

// A coordinate file chosen with "&Import Coordinates..." reaches the
// assignment window opened for the intersection; OK there adds the file's
// positions to the intersection, after the rows added in the dialog, and the
// dialog shows both. Text tables go through the text window, GPX directly.
TEST_F(PositionsDialogFiles, ImportedFileIsAssignedAfterTheDialogsOwnRows) {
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
    const int undo0 = form->UndoList->Count();
    const QString file = dir.filePath(QLatin1String(c.file));
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    int textWindows = 0, assigned = 0;
    WaypointListModalRunner() = [&](TWaypointListForm& w) {
      ++assigned;
      // Opened for #102: the two ID-less waypoints take its number.
      EXPECT_EQ(w.RowCount(), 2);
      for (int i = 0; i < w.RowCount(); ++i)
        EXPECT_EQ(w.Row(i)->text(TWaypointListForm::ColIntersection), node->IntersectionParameters->NameOfIntAndID());
      w.OKBtn->click();
      return w.result();
    };
    if (c.textWindow)
      whenImportWindowShows<TImportTripLogTxtForm>(
          [](TImportTripLogTxtForm& w) { w.PresetConfiguration->setCurrentIndex(1); }, &textWindows);
    QString shown;
    InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
      f.AddMeasurement(
          MakeMeasurement(QStringLiteral("typed"), 42.005 * kPositionsRadPerDeg, -88.015 * kPositionsRadPerDeg, 0));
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
    EXPECT_NEAR(stored[1].Latitude, 42.0051 * kPositionsRadPerDeg, 1e-9);
    EXPECT_NEAR(stored[1].Longitude, -88.0152 * kPositionsRadPerDeg, 1e-9);
    EXPECT_NEAR(stored[2].Latitude, 42.0052 * kPositionsRadPerDeg, 1e-9);
    EXPECT_EQ(shown.count(QLatin1Char('|')), 2) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("typed|"))) << shown.toStdString();
    // The dialog's rows and the assignment: two steps, both undone.
    ASSERT_EQ(form->UndoList->Count(), undo0 + 2);
    ASSERT_NO_FATAL_FAILURE(undoAll(2));
    EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
  }
}

// Export writes the rows the dialog shows, including one added in it and not
// yet stored, in every kind; the rows go to every instance of the shared
// intersection first, so a writer meeting the other instance first writes
// them too. One undo step takes them back.
TEST_F(PositionsDialogFiles, ExportWritesTheRowsTheDialogShows) {
  // #103 is on both arteries; open it on the second, whose instance the
  // writers meet last.
  TDiagramRoute* route = Diagrams().At(1);
  IntersectionLink* node = positionsNodeWithID(route, 103);
  IntersectionLink* first = positionsNodeWithID(Diagrams().At(0), 103);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(positionsListOf(node).size(), 1u);
  const double lat = 42.0003 * kPositionsRadPerDeg, lon = -88.0004 * kPositionsRadPerDeg;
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
    const int undo0 = form->UndoList->Count();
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
    ASSERT_EQ(form->UndoList->Count(), undo0 + 1);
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
}

// Coordinate text pasted into the dialog opens the assignment window for its
// intersection; OK there shows the pasted positions as rows of the dialog,
// and the stored list keeps the rows added before the paste.
TEST_F(PositionsDialogFiles, PastedCoordinateTextIsAssignedToTheDialogsIntersection) {
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = positionsNodeWithID(route, 102);
  ASSERT_NE(node, nullptr);
  const std::vector<QByteArray> before = everyIntersection();
  const int undo0 = form->UndoList->Count();
  int assigned = 0;
  WaypointListModalRunner() = [&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Assign Geographic Coordinates"));
    EXPECT_EQ(w.RowCount(), 3);
    for (int i = 0; i < w.RowCount(); ++i)
      EXPECT_EQ(w.Row(i)->text(TWaypointListForm::ColIntersection), node->IntersectionParameters->NameOfIntAndID());
    w.OKBtn->click();
    return w.result();
  };
  QString shown;
  InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
    f.AddMeasurement(
        MakeMeasurement(QStringLiteral("typed"), 42.005 * kPositionsRadPerDeg, -88.015 * kPositionsRadPerDeg, 0));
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
  EXPECT_NEAR(stored[2].Latitude, 42.0049 * kPositionsRadPerDeg, 1e-9);
  EXPECT_NEAR(stored[2].Longitude, -88.0152 * kPositionsRadPerDeg, 1e-9);
  // The rows before the paste, the assignment, the dialog's OK.
  ASSERT_EQ(form->UndoList->Count(), undo0 + 3);
  ASSERT_NO_FATAL_FAILURE(undoAll(3));
  EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
}

// The plot draws the network view's background map with its top-left corner
// at the map's geographic corner, scaled from the map's pixels per foot to
// the plot's; a hidden map is not drawn.
TEST_F(PositionsDialogFiles, PlotDrawsTheBackgroundMapAtItsGeographicPlace) {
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

  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    r.HideBackgroundMap = hidden ? 1 : 0;
    InPositionsDialog(route, node, [&](TIntersectGPSPositionForm& f) {
      f.resize(600, 700);
      f.show();
      QApplication::processEvents();
      const QImage plot = f.Plot->grab().toImage();
      const TPositionPlotFrame& frame = f.Frame();
      double aLat = 0, aLon = 0, bLat = 0, bLon = 0, cLat = 0, cLon = 0;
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
        // The visible part of each half, less what the marks cover.
        const QRect box = f.Plot->rect();
        const QRect westPart = QRect(corner, QPoint(middle.x() - 1, middle.y() - 1)).intersected(box);
        const QRect eastPart = QRect(QPoint(middle.x(), corner.y()), eastEdge - QPoint(1, 0))
                                   .intersected(box)
                                   .intersected(QRect(0, 0, box.width(), middle.y()));
        EXPECT_GT(westCount, westPart.width() * westPart.height() * 8 / 10);
        EXPECT_GT(eastCount, eastPart.width() * eastPart.height() * 8 / 10);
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
TEST_F(PositionsDialogFiles, SavedCoordinateShapefileReadsBackEqual) {
  auto at = [](int diagram, int id) { return positionsNodeWithID(Diagrams().At(diagram), id); };
  ASSERT_NE(at(0, 101), nullptr);
  ASSERT_NE(at(1, 204), nullptr);
  positionsListOf(at(0, 101)) = {
      MakeMeasurement(QStringLiteral("North corner"), 42.01 * kPositionsRadPerDeg, -88.02 * kPositionsRadPerDeg, 181),
      MakeMeasurement(QStringLiteral("South corner"), 42.0098 * kPositionsRadPerDeg, -88.0201 * kPositionsRadPerDeg,
                      182.5)};
  positionsListOf(at(1, 204)) = {
      MakeMeasurement(QStringLiteral("Hilltop"), 41.995 * kPositionsRadPerDeg, -87.99 * kPositionsRadPerDeg, 200)};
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
  const int undo0 = form->UndoList->Count();

  int shapeWindows = 0, assigned = 0;
  WaypointListModalRunner() = [&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.RowCount(), 4);
    for (int i = 0; i < w.RowCount(); ++i)
      EXPECT_NE(w.Row(i)->text(TWaypointListForm::ColIntersection), QStringLiteral("(unassigned)")) << i;
    w.OKBtn->click();
    return w.result();
  };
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
  ASSERT_EQ(form->UndoList->Count(), undo0 + 2);
  ASSERT_NO_FATAL_FAILURE(undoAll(2));
  EXPECT_EQ(everyIntersection(), before) << differing(everyIntersection(), before);
}
