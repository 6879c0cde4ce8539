// The network view of the real main window, offscreen, while the connect-dots
// window is open: coordinates pasted into an empty document are drawn as
// dots, clicks and drags from dot to dot trace routes (each undoable), the
// dot under the mouse is hinted, Ctrl shows the connector, and "Create
// Arterial Diagrams" makes the clicked routes arteries. Also the view's
// auto-scroll when the mouse pauses near an edge.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <cmath>
#include <functional>

#include "common/MainWindowTestSetup.h"
#include "documents/UndoList.h"
#include "gps/WaypointList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkRepairs.h"
#include "network/ConnectDotsOverlay.h"
#include "network/NetworkPainting.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/ProgramCursors.h"
#include "shell/CommandTable.h"
#include "shell/ConnectDotsForm.h"
#include "tests/shell/ConnectDotsFixture.h"

namespace {

constexpr double kFootLat = 0.3048 / 111132.0;                          // degrees of latitude per foot at 42 N
constexpr double kFootLon = 0.3048 / (111412.84 * 0.7431448254773942);  // degrees of longitude per foot

// A GPX waypoint so many feet east and north of 42 N, 88 W.
struct GpxPoint {
  QString name;
  double east, north;
  QString description = {};
};
QString GpxText(const std::vector<GpxPoint>& points) {
  QStringList lines = {
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
      QStringLiteral("<gpx version=\"1.0\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/0\">")};
  for (const GpxPoint& p : points) {
    lines << QStringLiteral("  <wpt lat=\"%1\" lon=\"%2\">")
                 .arg(42.0 + p.north * kFootLat, 0, 'f', 8)
                 .arg(-88.0 + p.east * kFootLon, 0, 'f', 8);
    lines << QStringLiteral("   <name>%1</name>").arg(p.name.toHtmlEscaped());
    if (!p.description.isEmpty()) lines << QStringLiteral("   <desc>%1</desc>").arg(p.description.toHtmlEscaped());
    lines << QStringLiteral("  </wpt>");
  }
  lines << QStringLiteral("</gpx>");
  return lines.join(QLatin1Char('\n'));
}

// Four crossings 1000 ft apart: Elm, Ash and Fir along Oak from west to
// east, and Pine north of Ash.
QString DotsGpx() {
  return GpxText({{QStringLiteral("Oak & Elm"), 0, 0},
                  {QStringLiteral("Oak & Ash"), 1000, 0},
                  {QStringLiteral("Oak & Fir"), 2000, 0},
                  {QStringLiteral("Ash & Pine"), 1000, 1000}});
}

using Routes = std::vector<std::vector<int>>;

class NetworkViewDots : public ConnectDotsFixture {
 protected:
  // The dots pasted into an empty document: the window opens beside the
  // network view.
  void pasteDots() {
    ASSERT_NO_FATAL_FAILURE(pasteText(DotsGpx(), 4));
    for (const char* name : {"Oak & Elm", "Oak & Ash", "Oak & Fir", "Ash & Pine"}) {
      int found = -1;
      for (int i = 0; i < window->DotCount(); ++i)
        if (window->ConnectableDots[size_t(i)]->GetNodeName() == QString::fromLatin1(name)) found = i;
      ASSERT_GE(found, 0) << name;
      dots.push_back(found);
    }
    elm = dots[0], ash = dots[1], fir = dots[2], pine = dots[3];
  }
  // The text pasted into an empty document: the window opens beside the
  // network view with so many dots.
  void pasteText(const QString& text, size_t dotCount) {
    form->CleanAllData(true);
    ASSERT_EQ(Diagrams().Count(), 0);
    QGuiApplication::clipboard()->setText(text);
    action("EditPaste")->trigger();
    QApplication::processEvents();
    window = ConnectDotsForm();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->ConnectableDots.size(), dotCount);
    ASSERT_TRUE(view());
  }
  TNetworkView* view() const { return TNetworkView::NetworkView; }
  QWidget* box() const { return view()->PaintBox(); }
  QPoint at(int dot) const { return window->DotPixel(dot); }
  QAction* undoAction() const { return action("EditUndo"); }
  void undo() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return undoAction()->isEnabled(); }, 2000));
    undoAction()->trigger();
    QApplication::processEvents();
  }
  QString undoCaption() {
    if (!QTest::qWaitFor([this] { return undoAction()->isEnabled(); }, 2000)) return QString();
    return undoAction()->text();
  }
  void move(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(box()->mapToGlobal(p)), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(box(), &e);
  }
  void click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    move(p, mods);
    QTest::mouseClick(box(), button, mods, p);
    QApplication::processEvents();
  }
  void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
    move(from, mods);
    QTest::mousePress(box(), Qt::LeftButton, mods, from);
    for (int i = 1; i <= 4; ++i) move(from + (to - from) * i / 4, mods, Qt::LeftButton);
    QTest::mouseRelease(box(), Qt::LeftButton, mods, to);
    QApplication::processEvents();
  }
  Routes routes() const {
    Routes r;
    for (int i = 0; i < window->RouteCount(); ++i) r.push_back(window->RouteDots(i));
    return r;
  }
  QImage picture() const {
    QApplication::processEvents();
    return box()->grab().toImage();
  }

  TConnectDotsForm* window = nullptr;
  std::vector<int> dots;
  int elm = -1, ash = -1, fir = -1, pine = -1;
};

bool IsDotColour(QRgb c) { return (c & 0xFFFFFF) == kConnectableDotRgb; }

// How many pixels of the segment's middle part (20 % to 80 %) have a pixel
// of colour within one pixel.
int PixelsAlong(const QImage& image, QPoint a, QPoint b, QColor colour) {
  int count = 0;
  for (int k = 20; k <= 80; ++k) {
    const QPoint p = a + (b - a) * k / 100;
    bool found = false;
    for (int dx = -1; dx <= 1 && !found; ++dx)
      for (int dy = -1; dy <= 1 && !found; ++dy)
        found = image.valid(p + QPoint(dx, dy)) && image.pixelColor(p + QPoint(dx, dy)) == colour;
    count += found;
  }
  return count;
}

}  // namespace

// The pasted points are drawn where they lie (east to the right, north up),
// and the routes between them as lines: blue and wide while selected.
TEST_F(NetworkViewDots, PastedPointsAreDrawnAsDotsAndRoutesAsLines) {
  ASSERT_NO_FATAL_FAILURE(pasteDots());
  const QImage image = picture();
  for (int dot : dots) {
    const QPoint p = at(dot);
    ASSERT_TRUE(image.valid(p)) << dot;
    EXPECT_TRUE(IsDotColour(image.pixel(p))) << dot << " " << Qt::hex << image.pixel(p);
    EXPECT_GE(window->DotPixelRadius(dot), 2);
    // The dot is a disc of its radius: filled a pixel inside, not beyond.
    const int r = window->DotPixelRadius(dot);
    EXPECT_TRUE(IsDotColour(image.pixel(p + QPoint(r - 1, 0))));
    EXPECT_FALSE(IsDotColour(image.pixel(p + QPoint(r + 3, 0))));
  }
  // 1000 ft east and 1000 ft north are as far on the screen.
  EXPECT_LT(at(elm).x(), at(ash).x());
  EXPECT_LT(at(ash).x(), at(fir).x());
  EXPECT_NEAR(at(elm).y(), at(fir).y(), 1);
  EXPECT_NEAR(at(pine).x(), at(ash).x(), 1);
  EXPECT_LT(at(pine).y(), at(ash).y());
  EXPECT_NEAR(at(ash).y() - at(pine).y(), at(ash).x() - at(elm).x(), 2);
  // Between the dots only the background.
  EXPECT_EQ(PixelsAlong(image, at(elm), at(ash), Qt::black), 0);
  EXPECT_EQ(PixelsAlong(image, at(elm), at(ash), Qt::blue), 0);

  click(at(elm));
  click(at(ash), Qt::ControlModifier);
  ASSERT_EQ(routes(), (Routes{{elm, ash}}));
  QImage drawn = picture();
  EXPECT_GE(PixelsAlong(drawn, at(elm), at(ash), Qt::blue), 55);
  // The route's tail is ringed in blue beyond its own radius.
  EXPECT_EQ(drawn.pixelColor(at(ash) - QPoint(0, window->DotPixelRadius(ash) + 1)), QColor(Qt::blue));
  EXPECT_NE(drawn.pixelColor(at(elm) - QPoint(0, window->DotPixelRadius(elm) + 1)), QColor(Qt::blue));
  window->RouteTreeView->setCurrentItem(nullptr);
  drawn = picture();
  EXPECT_GE(PixelsAlong(drawn, at(elm), at(ash), Qt::black), 55);
  EXPECT_EQ(PixelsAlong(drawn, at(elm), at(ash), Qt::blue), 0);
  EXPECT_EQ(PixelsAlong(drawn, at(ash), at(fir), Qt::black), 0);
}

// A single dot, a row of dots at one latitude and a column at one longitude
// are framed like any others: each dot drawn whole inside the visible view
// and hit by a click at its pixel.
TEST_F(NetworkViewDots, DotsOnOneLineAreDrawnAndClickable) {
  struct Case {
    const char* what;
    std::vector<GpxPoint> points;
  };
  const Case cases[] = {
      {"one dot", {{QStringLiteral("Oak & Elm"), 0, 0}}},
      {"a row at one latitude",
       {{QStringLiteral("Oak & Elm"), 0, 0},
        {QStringLiteral("Oak & Ash"), 1000, 0},
        {QStringLiteral("Oak & Fir"), 2000, 0}}},
      {"a column at one longitude",
       {{QStringLiteral("Elm & 1st"), 0, 0},
        {QStringLiteral("Elm & 2nd"), 0, 800},
        {QStringLiteral("Elm & 3rd"), 0, 1600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(pasteText(GpxText(c.points), c.points.size()));
    const QRect visible(view()->ScrollPosition(), view()->ScrollBox()->viewport()->size());
    const QImage image = picture();
    Routes expected;
    for (int dot = 0; dot < window->DotCount(); ++dot) {
      const QPoint p = at(dot);
      const int r = window->DotPixelRadius(dot);
      EXPECT_TRUE(visible.contains(QRect(p - QPoint(r, r), p + QPoint(r, r))))
          << dot << " at " << p.x() << "," << p.y() << " radius " << r;
      ASSERT_TRUE(image.valid(p)) << dot;
      EXPECT_TRUE(IsDotColour(image.pixel(p))) << dot;
      expected.push_back({dot});
    }
    for (int dot = 0; dot < window->DotCount(); ++dot) click(at(dot));
    EXPECT_EQ(routes(), expected);
    window->CancelBtn->click();
    QApplication::processEvents();
    ASSERT_FALSE(ConnectDotsForm());
  }
}

// Clicks and drags trace two routes, each edit one undo step that gives the
// routes back; presses that are no dot's change nothing; the routes become
// two arteries linked where they cross.
TEST_F(NetworkViewDots, ClicksTraceRoutesThatBecomeArteries) {
  ASSERT_NO_FATAL_FAILURE(pasteDots());
  struct Step {
    const char* what;
    std::function<void()> edit;
    Routes after;
    int edits;  // undo steps pushed
    const char* undo;
  };
  const Step steps[] = {
      {"click starts a route", [&] { click(at(elm)); }, {{elm}}, 1, "&Undo Create New Route"},
      {"Ctrl-drag to the next dot",
       [&] { drag(at(elm), at(ash), Qt::ControlModifier); },
       {{elm, ash}},
       1,
       "&Undo Add Node to Route"},
      {"Ctrl-click extends",
       [&] { click(at(fir), Qt::ControlModifier); },
       {{elm, ash, fir}},
       1,
       "&Undo Add Node to Route"},
      {"click starts another", [&] { click(at(pine)); }, {{elm, ash, fir}, {pine}}, 1, "&Undo Create New Route"},
      {"Ctrl-drag near the dots",
       [&] { drag(at(pine) + QPoint(1, 1), at(ash) - QPoint(1, 0), Qt::ControlModifier); },
       {{elm, ash, fir}, {pine, ash}},
       1,
       "&Undo Add Node to Route"},
      {"plain drag: a new route to the drop",
       [&] { drag(at(elm), at(pine), {}); },
       {{elm, ash, fir}, {pine, ash}, {elm, pine}},
       2,
       "&Undo Add Node to Route"},
  };
  for (const Step& step : steps) {
    const Routes before = routes();
    const int count = DocumentUndoList().Count();
    step.edit();
    ASSERT_EQ(routes(), step.after) << step.what;
    EXPECT_EQ(DocumentUndoList().Count(), count + step.edits) << step.what;
    EXPECT_EQ(undoCaption(), QString::fromLatin1(step.undo)) << step.what;
    for (int i = 0; i < step.edits; ++i) undo();
    EXPECT_EQ(routes(), before) << step.what;
    EXPECT_EQ(DocumentUndoList().Count(), count) << step.what;
    step.edit();
    ASSERT_EQ(routes(), step.after) << step.what;
  }
  // The last route goes again; Oak is the route Ctrl-clicks extend.
  window->RouteTreeView->setCurrentItem(window->RouteTreeView->topLevelItem(2));
  window->EditDelete1->trigger();
  ASSERT_EQ(routes(), (Routes{{elm, ash, fir}, {pine, ash}}));
  window->RouteTreeView->setCurrentItem(window->RouteTreeView->topLevelItem(0));

  const Routes traced = routes();
  const int count = DocumentUndoList().Count();
  const QPoint nowhere = (at(elm) + at(pine)) / 2;
  const std::pair<const char*, std::function<void()>> nothing[] = {
      {"Shift-click on a dot", [&] { click(at(fir), Qt::ShiftModifier); }},
      {"Alt-click on a dot", [&] { click(at(elm), Qt::AltModifier); }},
      {"click beside every dot", [&] { click(nowhere); }},
      {"drop beside every dot", [&] { drag(at(fir), nowhere, Qt::ControlModifier); }},
      {"drop on the start dot", [&] { drag(at(fir), at(fir) + QPoint(2, 0), Qt::ControlModifier); }},
  };
  for (const auto& [what, edit] : nothing) {
    edit();
    EXPECT_EQ(routes(), traced) << what;
    EXPECT_EQ(DocumentUndoList().Count(), count) << what;
    EXPECT_EQ(view()->NetworkDragState, TNetworkDragState::DS_None) << what;
  }

  window->CreateArteriesBtn->click();
  QApplication::processEvents();
  EXPECT_FALSE(ConnectDotsForm());
  ASSERT_EQ(Diagrams().Count(), 2);
  TDiagramRoute* oak = Diagrams().At(0);
  TDiagramRoute* cross = Diagrams().At(1);
  if (NumberOfIntersects(oak->FirstIntersect[0]) == 2) std::swap(oak, cross);
  ASSERT_EQ(NumberOfIntersects(oak->FirstIntersect[0]), 3);
  ASSERT_EQ(NumberOfIntersects(cross->FirstIntersect[0]), 2);
  for (TDiagramRoute* route : {oak, cross})
    for (IntersectionLink* n = route->FirstIntersect[0]->NextIntersect[0]; n; n = n->NextIntersect[0])
      EXPECT_NEAR(n->IntersectionParameters->Static.IntersectionWide.Distance, 1000, 5);
  EXPECT_EQ(oak->ArterialParameters.ArterialWide.OrientationOfRight, East);
  // Ash is one intersection of both arteries.
  auto named = [](TDiagramRoute* route, const char* name) -> IntersectionLink* {
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get() == QString::fromLatin1(name)) return n;
    return nullptr;
  };
  IntersectionLink* onOak = named(oak, "Oak & Ash");
  IntersectionLink* onCross = named(cross, "Oak & Ash");
  ASSERT_TRUE(onOak);
  ASSERT_TRUE(onCross);
  MakeIntersectionLinks();
  EXPECT_EQ(onOak->NextLinkedIntPtr[LTEverything], onCross);
  EXPECT_EQ(onCross->NextLinkedIntPtr[LTEverything], onOak);
}

// Points as the program's own coordinate export writes them, "#ID" as the
// name and the intersection's name as the description: the routes clicked
// through them make intersections named as the window shows them, the
// copies of the crossing alike.
TEST_F(NetworkViewDots, HandTracedIntersectionsAreNamedAsTheWindowShows) {
  const std::vector<GpxPoint> points = {{QStringLiteral("#11"), 0, 0, QStringLiteral("Oak & Elm")},
                                        {QStringLiteral("#12"), 1000, 0, QStringLiteral("Oak & Ash")},
                                        {QStringLiteral("#13"), 2000, 0, QStringLiteral("Oak & Fir")},
                                        {QStringLiteral("#14"), 1000, 1000, QStringLiteral("Ash & Pine")}};
  ASSERT_NO_FATAL_FAILURE(pasteText(GpxText(points), 4));
  std::vector<int> dot(5, -1);  // by ID
  for (int i = 0; i < window->DotCount(); ++i) {
    const int id = window->ConnectableDots[size_t(i)]->GetNodeID();
    ASSERT_TRUE(id >= 11 && id <= 14) << id;
    dot[size_t(id - 10)] = i;
  }
  click(at(dot[1]));
  click(at(dot[2]), Qt::ControlModifier);
  click(at(dot[3]), Qt::ControlModifier);
  click(at(dot[4]));
  click(at(dot[2]), Qt::ControlModifier);
  ASSERT_EQ(routes(), (Routes{{dot[1], dot[2], dot[3]}, {dot[4], dot[2]}}));
  QStringList shown;
  for (int r = 0; r < window->RouteTreeView->topLevelItemCount(); ++r)
    for (int k = 0; k < window->RouteTreeView->topLevelItem(r)->childCount(); ++k)
      shown << window->RouteTreeView->topLevelItem(r)->child(k)->text(0);
  ASSERT_EQ(shown, (QStringList{QStringLiteral("Oak & Elm"), QStringLiteral("Oak & Ash"), QStringLiteral("Oak & Fir"),
                                QStringLiteral("Ash & Pine"), QStringLiteral("Oak & Ash")}));

  window->CreateArteriesBtn->click();
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 2);
  QStringList made;
  std::vector<IntersectionLink*> ash;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
      made << QStringLiteral("%1: %2").arg(w.IDNumber).arg(w.NameOfInt.get());
      if (w.IDNumber == 12) ash.push_back(n);
    }
  made.sort();
  EXPECT_EQ(made.join(u'|'), (QStringList{QStringLiteral("11: Oak & Elm"), QStringLiteral("12: Oak & Ash"),
                                          QStringLiteral("12: Oak & Ash"), QStringLiteral("13: Oak & Fir"),
                                          QStringLiteral("14: Ash & Pine")}
                                  .join(u'|')));
  ASSERT_EQ(ash.size(), 2u);
  MakeIntersectionLinks();
  EXPECT_EQ(ash[0]->NextLinkedIntPtr[LTEverything], ash[1]);
}

// The route edits of a window are undone in that window only: cancelled,
// its steps leave the Edit menu, and a window opened by a later paste keeps
// every route the user traced in it.
TEST_F(NetworkViewDots, RouteUndoStepsStayWithTheirWindow) {
  ASSERT_NO_FATAL_FAILURE(pasteDots());
  const int before = DocumentUndoList().Count();
  click(at(elm));
  click(at(ash), Qt::ControlModifier);
  ASSERT_EQ(DocumentUndoList().Count(), before + 2);
  window->CancelBtn->click();
  QApplication::processEvents();
  ASSERT_FALSE(ConnectDotsForm());
  EXPECT_EQ(DocumentUndoList().Count(), before);
  if (before == 0) EXPECT_TRUE(QTest::qWaitFor([this] { return !undoAction()->isEnabled(); }, 2000));

  // Pasted again into the document that is still empty.
  ASSERT_EQ(Diagrams().Count(), 0);
  QGuiApplication::clipboard()->setText(DotsGpx());
  action("EditPaste")->trigger();
  QApplication::processEvents();
  window = ConnectDotsForm();
  ASSERT_TRUE(window);
  window->AutoTraceRoutesBtn->click();
  const Routes traced = routes();
  ASSERT_FALSE(traced.empty());
  for (int i = DocumentUndoList().Count(); i > 0; --i) undo();
  EXPECT_EQ(routes(), traced);
}

// A trip log copied as GPX text (a track, as the trip-log list writes it)
// and pasted into an empty document makes no dots; a warning tells what the
// text held and why.
TEST_F(NetworkViewDots, PastedTrackTellsWhyNoDotsWereMade) {
  QStringList lines = {QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                       QStringLiteral("<gpx version=\"1.0\" creator=\"Corvanta - https://example.org\""),
                       QStringLiteral("     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
                       QStringLiteral("     xmlns=\"http://www.topografix.com/GPX/1/0\""),
                       QStringLiteral("     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
                                      "http://www.topografix.com/GPX/1/0/gpx.xsd\">"),
                       QStringLiteral(" <trk>"),
                       QStringLiteral("  <name>Oak eastbound</name>"),
                       QStringLiteral("  <cmt></cmt>"),
                       QStringLiteral("  <trkseg>")};
  for (int i = 0; i < 5; ++i)
    lines << QStringLiteral("   <trkpt lat=\"%1\" lon=\"%2\">")
                 .arg(42.0, 0, 'f', 8)
                 .arg(-88.0 + i * 150 * kFootLon, 0, 'f', 8)
          << QStringLiteral("    <ele>210.0</ele>")
          << QStringLiteral("    <time>2024-05-01T12:00:%1Z</time>").arg(i * 10, 2, 10, QLatin1Char('0'))
          << QStringLiteral("    <course>90.0</course>") << QStringLiteral("    <speed>4.6</speed>")
          << QStringLiteral("    <name></name>") << QStringLiteral("    <desc></desc>")
          << QStringLiteral("   </trkpt>");
  lines << QStringLiteral("  </trkseg>") << QStringLiteral(" </trk>") << QStringLiteral("</gpx>");

  form->CleanAllData(true);
  rec.asked.clear();
  QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
  action("EditPaste")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(ConnectDotsForm());
  EXPECT_EQ(Diagrams().Count(), 0);
  ASSERT_EQ(rec.asked.size(), 1u);
  const QString text = rec.asked[0].text;
  EXPECT_EQ(rec.asked[0].type, mtWarning);
  EXPECT_TRUE(text.contains(QStringLiteral("no dots"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("1 track of 5 points, 5 with a time"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("GPS View"))) << text.toStdString();
}

// The dot under the mouse gets a pointing cursor (with a plus while Ctrl is
// held) and its balloon hint; away from the dots neither.
TEST_F(NetworkViewDots, DotUnderTheMouseIsHinted) {
  ASSERT_NO_FATAL_FAILURE(pasteDots());
  QString header, label;
  move(at(ash) + QPoint(1, 1));
  view()->GetItemBalloonHint(header, label);
  EXPECT_EQ(header, QStringLiteral("Connectable Node"));
  EXPECT_EQ(label, QStringLiteral("Oak & Ash"));
  EXPECT_EQ(box()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("Connectable Node")); }, 5000));
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Oak &amp; Ash")));

  move(at(ash), Qt::ControlModifier);
  EXPECT_EQ(box()->cursor().shape(), ProgramCursor(crHandPointAdd).shape());
  EXPECT_NE(box()->cursor().shape(), Qt::PointingHandCursor);

  move((at(elm) + at(pine)) / 2);
  view()->GetItemBalloonHint(header, label);
  EXPECT_TRUE(header.isEmpty());
  EXPECT_TRUE(label.isEmpty());
  EXPECT_EQ(box()->cursor().shape(), Qt::ArrowCursor);
}

// Holding Ctrl draws a dotted connector from the selected route's tail to
// the mouse; releasing it takes the connector away.
TEST_F(NetworkViewDots, CtrlShowsTheConnectorFromTheRoutesTail) {
  ASSERT_NO_FATAL_FAILURE(pasteDots());
  click(at(fir));
  ASSERT_EQ(routes(), (Routes{{fir}}));
  const QPoint mouse = at(pine) + QPoint(0, -40);
  move(mouse);
  EXPECT_EQ(PixelsAlong(picture(), at(fir), mouse, Qt::black), 0);
  // Not with Shift held as well.
  QTest::keyPress(box(), Qt::Key_Control, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(view()->ShowingDotConnector);
  QTest::keyRelease(box(), Qt::Key_Control, Qt::ShiftModifier);
  QTest::keyPress(box(), Qt::Key_Control, Qt::ControlModifier);
  move(mouse, Qt::ControlModifier);
  EXPECT_TRUE(view()->ShowingDotConnector);
  // A dotted line: about every other pixel is drawn.
  EXPECT_GE(PixelsAlong(picture(), at(fir), mouse, Qt::black), 40);
  QTest::keyRelease(box(), Qt::Key_Control, Qt::NoModifier);
  EXPECT_FALSE(view()->ShowingDotConnector);
  EXPECT_EQ(PixelsAlong(picture(), at(fir), mouse, Qt::black), 0);
}

// With "Auto Scroll when Mouse is near Edge" on, a pause near the right edge
// scrolls right until the mouse moves to the middle; with it off nothing
// scrolls.
TEST_F(NetworkViewDots, PauseNearAnEdgeScrollsWhileSwitchedOn) {
  TNetworkView* v = view();
  ASSERT_TRUE(v);
  v->SetScaleToFit(false);
  v->SetScalingFactor(400);
  QApplication::processEvents();
  QScrollBar* h = v->ScrollBox()->horizontalScrollBar();
  ASSERT_GT(h->maximum(), 0);
  h->setValue(h->maximum() / 2);
  QAction* autoScroll = nullptr;
  v->PopupMenu1Popup();
  for (QAction* a : v->PopupMenu()->actions())
    if (a->text() == QStringLiteral("Auto Scroll when &Mouse is near Edge")) autoScroll = a;
  ASSERT_TRUE(autoScroll);
  ASSERT_FALSE(autoScroll->isChecked());
  const QSize client = v->ScrollBox()->viewport()->size();
  auto viewportPoint = [&](int x, int y) { return v->ScrollPosition() + QPoint(x, y); };

  // Off: a pause at the edge scrolls nothing.
  move(viewportPoint(client.width() - 4, client.height() / 2));
  const int still = h->value();
  QTest::qWait(1500);
  EXPECT_EQ(h->value(), still);

  autoScroll->trigger();
  EXPECT_TRUE(v->AutoScrollOnMousePause);
  move(viewportPoint(client.width() - 4, client.height() / 2));
  EXPECT_EQ(h->value(), still);  // not at once: after a pause
  EXPECT_TRUE(QTest::qWaitFor([&] { return h->value() > still + client.width() / 16; }, 4000));
  // The mouse in the middle stops it.
  move(viewportPoint(client.width() / 2, client.height() / 2));
  const int stopped = h->value();
  QTest::qWait(1300);
  EXPECT_EQ(h->value(), stopped);
  autoScroll->trigger();
  EXPECT_FALSE(v->AutoScrollOnMousePause);
}
