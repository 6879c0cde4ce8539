// The connect-dots window through the real main window: arteries built from
// the sample's exported coordinates, two-point imports, and route edits
// undone from the Edit menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <map>

#include "common/MainWindowTestSetup.h"
#include "documents/UndoList.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/WaypointList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkRepairs.h"
#include "network/NetworkLayout.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/HelpWindow.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/ConnectDotsForm.h"
#include "tests/shell/ConnectDotsFixture.h"
#include "triplog/CoordinateFiles.h"

namespace {

int DotsIdOf(IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.IDNumber; }

// The rows split at "," and "|": latitude, longitude, the ID after its label,
// street A, street B. (The import window splits at one separator only, and
// the dots' own rule prefers the sample's "&" in its names to "|".)
TGPSWaypointArray WaypointsOfStreetNamedText(const QStringList& lines) {
  TGPSWaypointArray points;
  for (const QString& line : lines) {
    const QStringList fields = line.split(QLatin1Char(','));
    const QStringList streets = fields.mid(3).join(QLatin1Char(',')).split(QLatin1Char('|'));
    TGPSWaypoint w;
    w.Latitude = fields[0].toDouble() * M_PI / 180;
    w.Longitude = fields[1].toDouble() * M_PI / 180;
    w.IDNumber = fields[2].mid(3).toInt();
    w.Identification = QString::fromLatin1(kImportedFromCoordinateFile);
    w.StreetA = streets.value(0).trimmed();
    w.StreetB = streets.value(1).trimmed();
    points.push_back(w);
  }
  return points;
}

// Consecutive intersections of every artery, by their IDs (smaller first),
// with the distance between them.
std::map<std::pair<int, int>, double> DotsSpansById() {
  std::map<std::pair<int, int>, double> spans;
  for (int i = 0; i < Diagrams().Count(); ++i)
    for (IntersectionLink* n = Diagrams().At(i)->FirstIntersect[0]; n && n->NextIntersect[0]; n = n->NextIntersect[0]) {
      IntersectionLink* next = n->NextIntersect[0];
      spans[{std::min(DotsIdOf(n), DotsIdOf(next)), std::max(DotsIdOf(n), DotsIdOf(next))}] =
          next->IntersectionParameters->Static.IntersectionWide.Distance;
    }
  return spans;
}

int DotsRingSize(IntersectionLink* node) {
  int size = 1;
  for (IntersectionLink* at = node->NextLinkedIntPtr[LTEverything]; at && at != node && size < 16;
       at = at->NextLinkedIntPtr[LTEverything])
    ++size;
  return size;
}

// The window's routes as bytes: captions, dot indexes and entry captions.
QByteArray DotsRouteBytes(const TConnectDotsForm& window) {
  QByteArray bytes;
  for (const TDotRoute& r : window.Routes()) {
    bytes += r.Caption.toUtf8() + '{';
    for (int d : r.NodeList) bytes += QByteArray::number(d) + ' ';
    bytes += r.NodeCaptions.join(QLatin1Char(';')).toUtf8() + '}';
  }
  return bytes;
}

class ConnectDotsWindow : public ConnectDotsFixture {
 protected:
  // A command as the user chooses it from its menu.
  void trigger(const char* name) {
    QAction* command = action(name);
    ASSERT_TRUE(command) << name;
    form->CommandSet->UpdateActions();
    ASSERT_TRUE(command->isEnabled()) << name;
    command->trigger();
    QApplication::processEvents();
  }
  // An empty document and the points in the waypoint list.
  void emptyDocumentWith(const TGPSWaypointArray& points) {
    form->CleanAllData(true);
    ASSERT_EQ(Diagrams().Count(), 0);
    WaypointArray() = points;
  }
  // The waypoint download's end, as the receiver reports it.
  static void endWaypointDownload() {
    ASSERT_TRUE(GPSReceiverEventHostInstalled());
    GPSReceiverEventHost().ConnectTheDots();
    QApplication::processEvents();
  }
};

}  // namespace

// The sample laid out and its positions extrapolated from #103; Edit > Copy
// Geographic Coordinates writes them as a street-named text table, one line
// "lat,lon,ID:n,cross | artery" per intersection. Its rows, read with ','
// and '|' as column separators into an empty document: tracing gives Main
// Street and Lakeshore Boulevard, linked at #103, with the sample's
// distances.
TEST_F(ConnectDotsWindow, StreetNamedCoordinatesOfTheSampleBuildItsArteriesAgain) {
  MakeIntersectionPositions(true);
  TDiagramRoute* lakeshore = nullptr;
  IntersectionLink* ref = nullptr;
  ASSERT_TRUE(GetFirstIntersectWithIDNumber(103, lakeshore, ref));
  ASSERT_FALSE(ref->IntersectionParameters->GPSPosition.empty());
  const TGPSPositionMeasurement at = ref->IntersectionParameters->GPSPosition.front();
  ExtrapolateGeographicCoordinates(lakeshore, ref, 0, at.Longitude, at.Latitude);
  const std::map<std::pair<int, int>, double> sampleSpans = DotsSpansById();
  ASSERT_EQ(sampleSpans.size(), 7u);

  QGuiApplication::clipboard()->clear();
  ASSERT_NO_FATAL_FAILURE(trigger("EditCopyGeoCoordinatesTextTable"));
  const QString text = QGuiApplication::clipboard()->text();
  // One line per physical intersection, #103 once.
  const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 8) << text.toStdString();
  ASSERT_TRUE(text.contains(QStringLiteral(",ID:103,Main Street | Lakeshore Boulevard\r\n"))) << text.toStdString();

  ASSERT_NO_FATAL_FAILURE(emptyDocumentWith(WaypointsOfStreetNamedText(lines)));
  ASSERT_NO_FATAL_FAILURE(endWaypointDownload());
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Connect Dots to Create Arteries"));
  EXPECT_EQ(window->ConnectableDots.size(), 8u);
  ASSERT_TRUE(window->AutoTraceRoutesBtn->isEnabled());
  EXPECT_FALSE(window->CreateArteriesAction->isEnabled());
  window->AutoTraceRoutesBtn->click();
  ASSERT_EQ(window->RouteTreeView->topLevelItemCount(), 2);
  // A second tracing adds no route twice.
  window->AutoTraceRoutesBtn->click();
  ASSERT_EQ(window->RouteTreeView->topLevelItemCount(), 2);
  ASSERT_TRUE(window->CreateArteriesAction->isEnabled());
  window->CreateArteriesBtn->click();
  QApplication::processEvents();
  EXPECT_FALSE(ConnectDotsForm());

  ASSERT_EQ(Diagrams().Count(), 2);
  QStringList captions = {Diagrams().At(0)->GetCaption(), Diagrams().At(1)->GetCaption()};
  captions.sort();
  EXPECT_EQ(captions, (QStringList{QStringLiteral("Lakeshore Boulevard"), QStringLiteral("Main Street")}));
  const std::map<std::pair<int, int>, double> spans = DotsSpansById();
  ASSERT_EQ(spans.size(), sampleSpans.size());
  for (const auto& [ids, feet] : sampleSpans) {
    ASSERT_TRUE(spans.count(ids)) << ids.first << "-" << ids.second;
    EXPECT_NEAR(spans.at(ids), feet, 1.0) << ids.first << "-" << ids.second;
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* crossing = nullptr;
  ASSERT_TRUE(GetFirstIntersectWithIDNumber(103, route, crossing));
  MakeIntersectionLinks();
  EXPECT_EQ(DotsRingSize(crossing), 2);
  EXPECT_EQ(Diagrams().At(0)->ArterialParameters.ArterialWide.OrientationOfRight == North ||
                Diagrams().At(0)->ArterialParameters.ArterialWide.OrientationOfRight == East,
            true);
  // Creating arteries cannot be undone, nor can anything before it.
  EXPECT_FALSE(action("EditUndo")->isEnabled());
  EXPECT_EQ(DocumentUndoList().Count(), 0);
}

TEST_F(ConnectDotsWindow, TwoPointsBecomeOneArteryAtOnce) {
  TGPSWaypointArray points(2);
  points[0].Identification = QStringLiteral("Oak Hollow");
  points[0].Latitude = 0.7;
  points[0].Longitude = -1.5;
  points[1] = points[0];
  points[1].Identification = QStringLiteral("Pine Ridge");
  points[1].Latitude += 700 * 0.3048 / 6.36e6;
  ASSERT_NO_FATAL_FAILURE(emptyDocumentWith(points));
  ASSERT_NO_FATAL_FAILURE(endWaypointDownload());
  EXPECT_FALSE(ConnectDotsForm());
  ASSERT_EQ(Diagrams().Count(), 1);
  TDiagramRoute* route = Diagrams().At(0);
  EXPECT_EQ(route->GetCaption(), QStringLiteral("Oak Hollow to Pine Ridge"));
  ASSERT_EQ(NumberOfIntersects(route->FirstIntersect[0]), 2);
  EXPECT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, North);
  EXPECT_NEAR(route->FirstIntersect[1]->IntersectionParameters->Static.IntersectionWide.Distance, 700, 5);
  EXPECT_EQ(route->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
            QStringLiteral("Oak Hollow"));
}

TEST_F(ConnectDotsWindow, OnlyOneWindowAndNoneWithoutPoints) {
  ASSERT_NO_FATAL_FAILURE(emptyDocumentWith({}));
  ASSERT_NO_FATAL_FAILURE(endWaypointDownload());
  EXPECT_FALSE(ConnectDotsForm());
  TGPSWaypointArray points(3);
  for (int i = 0; i < 3; ++i) {
    points[size_t(i)].IDNumber = i + 1;
    points[size_t(i)].Latitude = 0.7 + i * 1e-4;
    points[size_t(i)].Longitude = -1.5;
  }
  WaypointArray() = points;
  ASSERT_NO_FATAL_FAILURE(endWaypointDownload());
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->AutoTraceRoutesBtn->isEnabled());  // no street names
  WaypointArray().push_back(points[0]);
  EXPECT_FALSE(TConnectDotsForm::DoConnectTheDots());
  EXPECT_EQ(ConnectDotsForm(), window);
  EXPECT_EQ(window->ConnectableDots.size(), 3u);
  window->CancelBtn->click();
  QApplication::processEvents();
  EXPECT_FALSE(ConnectDotsForm());
  EXPECT_EQ(Diagrams().Count(), 0);
}

// Clicked routes, deletions and moves, each undone from the Edit menu: the
// routes come back byte for byte.
TEST_F(ConnectDotsWindow, RouteEditsUndoToTheSameRoutes) {
  TGPSWaypointArray points(5);
  for (int i = 0; i < 5; ++i) {
    points[size_t(i)].IDNumber = i + 1;
    points[size_t(i)].Identification = QStringLiteral("Node %1").arg(i + 1);
    points[size_t(i)].Latitude = 0.7;
    points[size_t(i)].Longitude = -1.5 + i * 1e-4;  // about 400 ft apart, eastward
  }
  ASSERT_NO_FATAL_FAILURE(emptyDocumentWith(points));
  ASSERT_NO_FATAL_FAILURE(endWaypointDownload());
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  QAction* undo = action("EditUndo");

  struct Step {
    const char* caption;
    std::function<void()> edit;
  };
  auto click = [&](int dot, bool newRoute) {
    window->SelectedDotIndex = dot;
    window->AppendDotToRoute(newRoute);
  };
  auto select = [&](int route, int position) {
    QTreeWidgetItem* top = window->RouteTreeView->topLevelItem(route);
    window->RouteTreeView->setCurrentItem(position < 0 ? top : top->child(position));
  };
  // Route 1: dots 1, 2, 3; route 2: dot 4, 5.
  click(1, true);
  click(2, false);
  click(3, false);
  click(4, true);
  click(3, false);
  ASSERT_EQ(window->GetRouteCount(), 2);
  EXPECT_EQ(*window->GetRoute(0), (std::vector<int>{1, 2, 3}));
  const Step steps[] = {
      {"&Undo Create New Route", [&] { click(0, true); }},
      {"&Undo Add Node to Route", [&] { select(0, 1), click(4, false); }},
      {"&Undo Add Node to Route", [&] { select(0, 0), click(0, false); }},  // nearer the first: in front
      {"&Undo Delete Route", [&] { select(0, -1), window->EditDelete1->trigger(); }},
      {"&Undo Delete Node from Route", [&] { select(0, 1), window->EditDelete1->trigger(); }},
      {"&Undo Move Node in Route", [&] { select(0, 0), window->MoveDownAction->trigger(); }},
      {"&Undo Move Node in Route", [&] { select(0, 2), window->MoveUpAction->trigger(); }},
  };
  for (const Step& step : steps) {
    const QByteArray before = DotsRouteBytes(*window);
    const int count = DocumentUndoList().Count();
    step.edit();
    EXPECT_NE(DotsRouteBytes(*window), before) << step.caption;
    ASSERT_EQ(DocumentUndoList().Count(), count + 1) << step.caption;
    EXPECT_EQ(DocumentUndoList().MenuCaption(), QString::fromLatin1(step.caption));
    undo->trigger();
    EXPECT_EQ(DotsRouteBytes(*window), before) << step.caption;
    EXPECT_EQ(DocumentUndoList().Count(), count) << step.caption;
  }
  // The front insertion, kept this time.
  select(0, 0);
  click(0, false);
  EXPECT_EQ(*window->GetRoute(0), (std::vector<int>{0, 1, 2, 3}));
  // The last dot again adds nothing.
  const int count = DocumentUndoList().Count();
  click(3, false);
  EXPECT_EQ(*window->GetRoute(0), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(DocumentUndoList().Count(), count);
  // The connector starts at the route's tail, or at its head while a drag
  // from the head goes on.
  EXPECT_EQ(window->GetSelectedTailDotIndex(), 3);
  window->DraggingConnector = true;
  window->DragFromDotIndex = 0;
  EXPECT_EQ(window->GetSelectedTailDotIndex(), 0);
  window->DraggingConnector = false;
  // The hint of the dot under the cursor.
  QString header, hint;
  window->SelectedDotIndex = 1;
  window->GetSelectedDotHint(header, hint);
  EXPECT_TRUE(hint.isEmpty());
  window->VeryCloseToSelectedDotPoint = true;
  window->GetSelectedDotHint(header, hint);
  EXPECT_EQ(header, QStringLiteral("Connectable Node"));
  EXPECT_EQ(hint, QStringLiteral(" #2\nNode 2"));
  // Move Up is refused on the first entry, Move Down on the last.
  select(0, 0);
  EXPECT_FALSE(window->MoveUpAction->isEnabled());
  select(0, 3);
  EXPECT_FALSE(window->MoveDownAction->isEnabled());
  EXPECT_TRUE(window->MoveUpAction->isEnabled());
}

// The sample's positions as a GPX file: File Open reads it before the sample
// is cleared and opens the window on its dots; a damaged file keeps the
// sample.
TEST_F(ConnectDotsWindow, FileOpenOfCoordinatesReachesTheWindow) {
  MakeIntersectionPositions(true);
  TDiagramRoute* lakeshore = nullptr;
  IntersectionLink* ref = nullptr;
  ASSERT_TRUE(GetFirstIntersectWithIDNumber(103, lakeshore, ref));
  const TGPSPositionMeasurement at = ref->IntersectionParameters->GPSPosition.front();
  ExtrapolateGeographicCoordinates(lakeshore, ref, 0, at.Longitude, at.Latitude);
  const QStringList gpx = SaveCoordinatesInStringList(GpxFile, QString());
  ASSERT_FALSE(gpx.isEmpty());

  const QString damaged = dir.filePath(QStringLiteral("damaged.gpx"));
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gpx.mid(0, gpx.size() / 2).join(QLatin1Char('\n')).toUtf8());
  }
  SetDisplayErrorMsgDlg(false);
  EXPECT_FALSE(form->OpenDocumentFile(damaged));
  EXPECT_EQ(Diagrams().Count(), 2);
  EXPECT_FALSE(ConnectDotsForm());
  EXPECT_FALSE(rec.asked.empty());

  const QString good = dir.filePath(QStringLiteral("sample.gpx"));
  {
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gpx.join(QLatin1Char('\n')).toUtf8());
  }
  form->OpenDocumentFile(good);
  QApplication::processEvents();
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  EXPECT_EQ(Diagrams().Count(), 0);
  EXPECT_EQ(window->ConnectableDots.size(), 8u);
  // A second file while the window is open adds no dots to it.
  form->OpenDocumentFile(good);
  QApplication::processEvents();
  EXPECT_EQ(ConnectDotsForm(), window);
  EXPECT_EQ(window->ConnectableDots.size(), 8u);
}

// Pasting coordinate text into an empty document opens the window.
TEST_F(ConnectDotsWindow, PastedCoordinatesReachTheWindow) {
  const QStringList gpx = {
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
      QStringLiteral("<gpx version=\"1.0\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/0\">"),
      QStringLiteral("  <wpt lat=\"42.0000000\" lon=\"-88.0000000\"><name>Oak &amp; Elm</name></wpt>"),
      QStringLiteral("  <wpt lat=\"42.0010000\" lon=\"-88.0000000\"><name>Oak &amp; Ash</name></wpt>"),
      QStringLiteral("  <wpt lat=\"42.0000000\" lon=\"-88.0020000\"><name>Fir &amp; Elm</name></wpt>"),
      QStringLiteral("</gpx>")};
  form->CleanAllData(true);
  QGuiApplication::clipboard()->setText(gpx.join(QLatin1Char('\n')));
  action("EditPaste")->trigger();
  QApplication::processEvents();
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->ConnectableDots.size(), 3u);
  EXPECT_TRUE(window->AutoTraceRoutesBtn->isEnabled());
  window->AutoTraceRoutesBtn->click();
  // Oak through two dots, Elm through two.
  EXPECT_EQ(window->GetRouteCount(), 2);
}

// F1 in the window and its Help button open a page that names its controls.
TEST_F(ConnectDotsWindow, HelpOpensThePageThatNamesTheWindowsControls) {
  form->CleanAllData(true);
  QGuiApplication::clipboard()->setText(QStringLiteral(
      "<?xml version=\"1.0\"?><gpx version=\"1.0\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/0\">"
      "<wpt lat=\"42.0\" lon=\"-88.0\"><name>Oak &amp; Elm</name></wpt>"
      "<wpt lat=\"42.001\" lon=\"-88.0\"><name>Oak &amp; Ash</name></wpt>"
      "<wpt lat=\"42.0\" lon=\"-88.002\"><name>Fir &amp; Elm</name></wpt></gpx>"));
  action("EditPaste")->trigger();
  QApplication::processEvents();
  TConnectDotsForm* window = ConnectDotsForm();
  ASSERT_TRUE(window);
  auto shownPage = [] {
    THelpWindow* w = THelpWindow::Existing();
    return w && w->isVisible() ? w->Browser()->source().fileName() : QString();
  };
  window->RouteTreeView->setFocus();
  QTest::keyClick(window->RouteTreeView, Qt::Key_F1);
  QApplication::processEvents();
  const QString f1Page = shownPage();
  if (THelpWindow* w = THelpWindow::Existing()) w->hide();
  window->HelpBtn->click();
  QApplication::processEvents();
  const QString page = shownPage();
  EXPECT_EQ(page, QStringLiteral("connect-dots.html"));
  EXPECT_EQ(f1Page, page);
  EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());

  QFile file(QStringLiteral(":/help/connect-dots.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QTextDocument doc;
  doc.setHtml(QString::fromUtf8(file.readAll()));
  const QString text = doc.toPlainText().simplified();
  QStringList captions{window->windowTitle()};
  for (QPushButton* b : window->findChildren<QPushButton*>()) captions << b->text();
  for (QAction* a : window->RouteTreeView->actions()) captions << a->text();
  for (QString caption : captions) {
    caption.remove(QLatin1Char('&'));
    EXPECT_TRUE(text.contains(caption)) << caption.toStdString();
  }
  // The window's own instructions name the button as it reads.
  auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("InstructionsMemo"));
  ASSERT_TRUE(memo);
  EXPECT_TRUE(memo->toPlainText().contains(QStringLiteral("click ") + window->CreateArteriesBtn->text()))
      << memo->toPlainText().toStdString();
  delete THelpWindow::Existing();
}
