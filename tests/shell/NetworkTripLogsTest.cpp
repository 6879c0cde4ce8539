// Trip logs on the network view of the main window: the drives of the
// sample with recorded trips drawn along the streets they took, their stops
// and the colour legends; the legends' corner and numbers.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "appbase/StreamRecords.h"
#include "diagram/Canvas.h"
#include "diagram/windows/TripLogMenu.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "network/NetworkLayout.h"
#include "network/NetworkPainting.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/NetworkViewHost.h"
#include "shell/CommandTable.h"
#include "shell/NetworkTripLogs.h"
#include "shell/VoDataModule.h"
#include "tests/model/LocalTimeZones.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

TEST(NetworkLegendText, BoundsInTheLocalesDigits) {
  struct Case {
    QLocale::Language language;
    double value;
    bool stop;
    const char* text;
  };
  const Case cases[] = {
      {QLocale::English, 12.5, false, "> 12.5%"},    {QLocale::English, 100, false, "> 100%"},
      {QLocale::English, 0.1234, false, "> 0.123%"}, {QLocale::English, 2500, false, "> 2500%"},
      {QLocale::English, 0, false, "> 0%"},          {QLocale::English, 30, true, "> 30s"},
      {QLocale::English, 12.25, true, "> 12.3s"},    {QLocale::English, 20000, true, "> 20000s"},
      {QLocale::German, 12.5, false, "> 12,5%"},     {QLocale::German, 7.5, true, "> 7,5s"},
  };
  const QLocale saved;
  for (const Case& c : cases) {
    QLocale::setDefault(QLocale(c.language));
    SCOPED_TRACE(c.text);
    EXPECT_EQ((c.stop ? NetworkLegendStopText(c.value) : NetworkLegendSpeedText(c.value)).toStdString(), c.text);
  }
  QLocale::setDefault(saved);
}

// The legends go to the corner whose quarter the intersections leave
// largest; ties go to the earlier corner.
TEST(NetworkLegendCorner, TheEmptiestQuarterWins) {
  const QRect visible(100, 50, 400, 200);  // centre (300, 150)
  const QSize size(60, 40);
  const QPoint TL(100, 50), TR(440, 50), BL(100, 210), BR(440, 210);
  struct Case {
    const char* name;
    std::vector<QPoint> nodes;
    QPoint corner;
  };
  const Case cases[] = {
      {"no intersections: top-left first", {}, TL},
      {"one near the top-left corner", {{110, 60}}, TR},
      {"top quarters crowded", {{110, 60}, {490, 60}}, BL},
      {"only bottom-right left whole", {{280, 140}, {320, 140}, {280, 160}}, BR},
      {"three quarters cut", {{150, 100}, {450, 80}, {290, 240}}, BR},
      {"outside the visible area counts not", {{50, 60}, {600, 60}, {50, 240}}, TL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NetworkLegendCorner(visible, c.nodes, size), QRect(c.corner, size));
  }
}

int distanceToSegment(QPoint p, QPoint a, QPoint b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return int(std::ceil(std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy))));
}

class NetworkTripLogs : public ::testing::TestWithParam<const char*>, protected localzones::InZone {
 protected:
  NetworkTripLogs() : InZone(GetParam()) {}
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 1000), startup, form, "SampleTrips.Dgm"));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
    ASSERT_TRUE(HasGeoReference());
    form->CommandSet->UpdateActions();
    QAction* show = form->CommandSet->Action(QStringLiteral("ViewNetwork"));
    ASSERT_NE(show, nullptr);
    show->trigger();
    QApplication::processEvents();
    view = TNetworkView::NetworkView;
    ASSERT_NE(view, nullptr);
    view->resize(900, 700);
    QApplication::processEvents();
  }
  void TearDown() override {
    TripLogCollection().Clear();
    startup.reset();
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  QImage Picture() {
    view->PaintBox()->update();
    QApplication::processEvents();
    return view->PaintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The picture with one paint layer left out.
  enum class Layer { TripLogs, Stops, Legends };
  QImage PictureWithout(Layer left) {
    struct Without : TShellNetworkPaintLayers {
      explicit Without(Layer layer) : left(layer) {}
      void DrawTripLogs(Canvas& c, const NetworkViewGeometry& g) override {
        if (left != Layer::TripLogs) TShellNetworkPaintLayers::DrawTripLogs(c, g);
      }
      void DrawStops(Canvas& c, const NetworkViewGeometry& g) override {
        if (left != Layer::Stops) TShellNetworkPaintLayers::DrawStops(c, g);
      }
      std::optional<QRect> DrawLegends(Canvas& c, const QRect& visible) override {
        if (left == Layer::Legends) return std::nullopt;
        return TShellNetworkPaintLayers::DrawLegends(c, visible);
      }
      Layer left;
    } layers(left);
    INetworkPaintLayers& saved = NetworkPaintLayers();
    SetNetworkPaintLayers(&layers);
    QImage image = Picture();
    SetNetworkPaintLayers(&saved);
    return image;
  }
  QPoint PixelOfPoint(const TTripLog& log, int i) const {
    double lat = 0, lon = 0, x = 0, y = 0;
    log.GetGeographicCoordinates(i, lat, false, lon);
    ProjectGeographic(lat, lon, x, y);
    return view->Geometry().FeetToPixels(x, y);
  }
  void Toggle(int tag) {
    view->PopupMenu1Popup();
    QAction* a = view->ShowDisplayItem(tag);
    ASSERT_NE(a, nullptr) << tag;
    ASSERT_TRUE(a->isEnabled()) << tag;
    a->trigger();
  }

  // Every trip log as the document stores it.
  static QByteArray StoredTripLogs() {
    TMemoryStream stream;
    TripLogCollection().SaveInStream(stream, true);
    return stream.Memory();
  }
  // A point of a trip log shown in the plan, well inside the visible part,
  // at least 12 pixels from every intersection and 2 from every other point,
  // the view zoomed to 200 % so that the points lie apart.
  struct Target {
    int log = -1, point = -1;
    QPoint at;
  };
  Target LonePoint() {
    view->SetScaleToFit(false);
    view->SetScalingFactor(200);
    QApplication::processEvents();
    const int plan = DocumentContext::instance().currentTimingPlanIndex();
    const QRect inner = QRect(view->ScrollPosition(), view->ScrollBox()->viewport()->size()).adjusted(40, 40, -40, -40);
    std::vector<Target> all;
    for (int k = 0; k < TripLogCollection().GetTripLogCount(); ++k) {
      const TTripLog& log = *TripLogCollection().GetTripLog(k);
      if (!log.IsVisibleInTimingPlan(plan)) continue;
      for (int i = 0; i < log.PointCount(); ++i)
        if (log.IsPointValid(i)) all.push_back({k, i, PixelOfPoint(log, i)});
    }
    auto apart = [&](const Target& t) {
      for (int d = 0; d < Diagrams().Count(); ++d)
        for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
          if (std::hypot(double(n->XPos - t.at.x()), double(n->YPos - t.at.y())) < 12) return false;
      for (const Target& o : all)
        if ((o.log != t.log || o.point != t.point) && (o.at - t.at).manhattanLength() < 2) return false;
      return true;
    };
    for (size_t j = all.size() / 3; j < all.size(); ++j)
      if (inner.contains(all[j].at) && apart(all[j])) return all[j];
    return {};
  }
  // A surface point of the visible part more than 40 pixels from every
  // drawn trip-log point.
  QPoint AwayFromTrips() const {
    const QRect visible(view->ScrollPosition(), view->ScrollBox()->viewport()->size());
    for (int y = visible.top() + 5; y < visible.bottom(); y += 10)
      for (int x = visible.left() + 5; x < visible.right(); x += 10) {
        bool far = true;
        for (int k = 0; k < TripLogCollection().GetTripLogCount() && far; ++k) {
          const TTripLog& log = *TripLogCollection().GetTripLog(k);
          for (int i = 0; i < log.PointCount() && far; ++i)
            far = !log.IsPointValid(i) || (PixelOfPoint(log, i) - QPoint(x, y)).manhattanLength() > 60;
        }
        if (far) return QPoint(x, y);
      }
    return QPoint(-1, -1);
  }
  // The mouse moved to a surface point and left there until the balloon
  // hint's pause ends: what the balloon shows, empty when none shows.
  QString Hover(QPoint at) {
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
    QWidget* box = view->PaintBox();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(box->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    EXPECT_TRUE(VoDataModule->TripLogPointTimer.isActive()) << "the move arms the hint";
    EXPECT_TRUE(QTest::qWaitFor([] { return !VoDataModule->TripLogPointTimer.isActive(); }, 5000));
    QApplication::processEvents();
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
  // A surface point of the visible part at least Clearance pixels from every
  // drawn trip-log point and every intersection; (-1, -1) when none is.
  QPoint AwayFromEverything(int Clearance) const {
    const QRect visible(view->ScrollPosition(), view->ScrollBox()->viewport()->size());
    std::vector<QPoint> items;
    for (int k = 0; k < TripLogCollection().GetTripLogCount(); ++k) {
      const TTripLog& log = *TripLogCollection().GetTripLog(k);
      for (int i = 0; i < log.PointCount(); ++i)
        if (log.IsPointValid(i)) items.push_back(PixelOfPoint(log, i));
    }
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        items.push_back(QPoint(n->XPos, n->YPos));
    for (int y = visible.top() + 5; y < visible.bottom(); y += 7)
      for (int x = visible.left() + 5; x < visible.right(); x += 7)
        if (std::all_of(items.begin(), items.end(),
                        [&](QPoint p) { return std::hypot(double(p.x() - x), double(p.y() - y)) >= Clearance; }))
          return QPoint(x, y);
    return QPoint(-1, -1);
  }
  void RightClick(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(view->PaintBox(), Qt::RightButton, mods, at);
    QApplication::processEvents();
  }
  // The pop-up's "Trip &Log" command of that name.
  QAction* TripLogItem(const char* name) const {
    for (QAction* a : view->TripLogMenu()->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  }
  void Undo() {
    form->CommandSet->UpdateActions();
    form->CommandSet->Action(QStringLiteral("EditUndo"))->trigger();
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TNetworkView* view = nullptr;
};

// The traces of the trip logs shown in the plan lie along the streets: a
// picture with them differs from one without only along the drives, and
// the drives' points show in their colours.
TEST_P(NetworkTripLogs, TracesAreDrawnWhereTheDrivesWent) {
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  const QImage with = Picture();
  const QImage without = PictureWithout(Layer::TripLogs);
  ASSERT_EQ(with.size(), without.size());
  struct Segment {
    QPoint a, b;
  };
  std::vector<Segment> segments;
  // Where drives share a street, the one drawn later shows.
  std::vector<QRgb> colours;
  for (int k = 0; k < TripLogCollection().GetTripLogCount(); ++k)
    if (TTripLog& log = *TripLogCollection().GetTripLog(k); log.IsVisibleInTimingPlan(plan))
      colours.push_back(ColorFromTColor(log.GetColor()).rgb());
  auto tripColour = [&](QRgb c) { return std::find(colours.begin(), colours.end(), c) != colours.end(); };
  int points = 0, shown = 0;
  for (int k = 0; k < TripLogCollection().GetTripLogCount(); ++k) {
    TTripLog& log = *TripLogCollection().GetTripLog(k);
    if (!log.IsVisibleInTimingPlan(plan)) continue;
    QPoint previous(-1, -1);
    for (int i = 0; i < log.PointCount(); ++i) {
      if (!log.IsPointValid(i)) continue;
      const QPoint p = PixelOfPoint(log, i);
      segments.push_back({previous.x() < 0 ? p : previous, p});
      previous = p;
      if (!with.rect().contains(p)) continue;
      ++points;
      bool near = false;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          if (with.rect().contains(p + QPoint(dx, dy)) && tripColour(with.pixel(p + QPoint(dx, dy)))) near = true;
      if (near) ++shown;
    }
  }
  ASSERT_GT(points, 50);
  EXPECT_GE(shown * 10, points * 9);
  int differing = 0, astray = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      if (with.pixel(x, y) == without.pixel(x, y)) continue;
      ++differing;
      int best = 1 << 20;
      for (const Segment& s : segments) best = std::min(best, distanceToSegment(QPoint(x, y), s.a, s.b));
      if (best > 2) ++astray;
    }
  EXPECT_GT(differing, 100);
  EXPECT_EQ(astray, 0);
}

// Stops and the legends come with their display items: each stop a circle
// of its bin's colour where the drive stood, the legends in a corner of the
// visible part with a row per bin.
TEST_P(NetworkTripLogs, StopsAndLegendsShowWithTheirDisplayItems) {
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  const QImage plain = Picture();
  EXPECT_EQ(view->LegendRect, QRect(-1, -1, 1, 1));
  ASSERT_NO_FATAL_FAILURE(Toggle(ndoStops));
  ASSERT_NO_FATAL_FAILURE(Toggle(ndoStopLegend));
  ASSERT_TRUE((NetworkRecord().NetworkDisplayOptions >> ndoStops) & 1u);
  const QImage with = Picture();
  const QImage without = PictureWithout(Layer::Stops);
  const TTripLogColorBinArray& bins = TTandDOptions().StopColors;
  int stops = 0;
  for (int k = 0; k < TripLogCollection().GetTripLogCount(); ++k) {
    TTripLog& log = *TripLogCollection().GetTripLog(k);
    if (!log.IsVisibleInTimingPlan(plan)) continue;
    for (const auto& stop : log.TripLogStops) {
      if (stop->StopDurationBin < 0) continue;
      const QPoint at(stop->StopPoint.X, stop->StopPoint.Y);
      // Where the drive stood: one of its points during the stop.
      EXPECT_LE((PixelOfPoint(log, stop->StoppedAtIndex) - at).manhattanLength(), 8);
      if (!with.rect().contains(at) || view->LegendRect.contains(at)) continue;
      ++stops;
      // Stops at one stop line overlap: the one drawn last shows.
      bool binColour = false;
      for (const TTripLogSpeedColor& bin : bins) binColour |= with.pixel(at) == ColorFromTColor(bin.IconColor).rgb();
      EXPECT_TRUE(binColour) << "log " << k << " stop at " << at.x() << "," << at.y();
    }
  }
  EXPECT_GT(stops, 2);
  EXPECT_NE(with, without);

  // The stop legend: a row per stop bin inside the visible part.
  const QRect legend = view->LegendRect;
  const QRect visible(view->ScrollPosition(), view->ScrollBox()->viewport()->size());
  ASSERT_TRUE(visible.contains(legend)) << legend.x() << "," << legend.y();
  EXPECT_GT(legend.height(), int(bins.size()) * 8);
  EXPECT_EQ(with.pixel(legend.topLeft() + QPoint(1, 1)), qRgb(255, 255, 255));
  EXPECT_NE(with.pixel(legend.bottomRight()), plain.pixel(legend.bottomRight()));
  int binPixels = 0;
  for (int y = legend.top(); y <= legend.bottom(); ++y)
    for (int x = legend.left(); x <= legend.right(); ++x)
      if (with.pixel(x, y) == ColorFromTColor(bins.back().IconColor).rgb()) ++binPixels;
  EXPECT_GT(binPixels, 4);
  EXPECT_EQ(PictureWithout(Layer::Legends).pixel(legend.topLeft() + QPoint(1, 1)),
            plain.pixel(legend.topLeft() + QPoint(1, 1)));
}

// The pop-up's "Trip &Log" commands act on the point a right click found:
// away from every trace they are disabled; on a point each changes the
// trip logs in one step that Undo takes back to the stored bytes.
TEST_P(NetworkTripLogs, PopupTripLogCommandsActOnThePointRightClicked) {
  TTripLogCollection& c = TripLogCollection();
  const Target t = LonePoint();
  ASSERT_GE(t.log, 0);
  const QPoint away = AwayFromTrips();
  ASSERT_GE(away.x(), 0);

  RightClick(away);
  ASSERT_TRUE(view->PopupMenu()->isVisible());
  EXPECT_EQ(c.SelectedTripLogIndex, -1);
  for (const char* name : kTripLogPopupCommands) {
    if (!name) continue;
    ASSERT_NE(TripLogItem(name), nullptr) << name;
    EXPECT_FALSE(TripLogItem(name)->isEnabled()) << name;
  }
  view->PopupMenu()->close();

  RightClick(t.at);
  ASSERT_TRUE(view->PopupMenu()->isVisible());
  EXPECT_EQ(c.SelectedTripLogIndex, t.log);
  EXPECT_EQ(c.SelectedTripLogPointIndex, t.point);
  EXPECT_TRUE(c.VeryCloseToSelectedTripLogPoint);
  for (const char* name : kTripLogPopupCommands)
    if (name) EXPECT_TRUE(TripLogItem(name)->isEnabled()) << name;
  view->PopupMenu()->close();

  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  const int count = c.GetTripLogCount();
  struct Case {
    const char* item;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"EditHideTripLogAction", [&] { EXPECT_FALSE(c.GetTripLog(t.log)->IsVisibleInTimingPlan(plan)); }},
      {"EditShowOnlyTripLogAction",
       [&] {
         for (int k = 0; k < c.GetTripLogCount(); ++k)
           if (k != t.log) EXPECT_FALSE(c.GetTripLog(k)->IsVisibleInTimingPlan(plan)) << k;
         EXPECT_TRUE(c.GetTripLog(t.log)->IsVisibleInTimingPlan(plan));
       }},
      {"EditShowTripLogPointsAction",
       [&] { EXPECT_NE(c.GetTripLog(t.log)->Header.DisplayOptions & DOSpeedColoredPoints, 0); }},
      {"EditDeleteTripLogPointAction", [&] { EXPECT_FALSE(c.GetTripLog(t.log)->IsPointValid(t.point)); }},
      {"EditSplitTripLogAction",
       [&] {
         ASSERT_EQ(c.GetTripLogCount(), count + 1);
         EXPECT_EQ(c.GetTripLog(t.log)->PointCount(), t.point + 1);
       }},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.item);
    RightClick(t.at);
    view->PopupMenu()->close();
    ASSERT_EQ(c.SelectedTripLogPointIndex, t.point);
    const QByteArray before = StoredTripLogs();
    const int undoCount = DocumentUndoList().Count();
    rec.answers = {mrYes};
    QAction* a = TripLogItem(cs.item);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    QApplication::processEvents();
    cs.check();
    EXPECT_NE(StoredTripLogs(), before);
    ASSERT_EQ(DocumentUndoList().Count(), undoCount + 1);
    Undo();
    EXPECT_EQ(StoredTripLogs(), before);
  }
}

// Alt with the right button disables the point under it, Ctrl splits its
// trip log there; neither opens the pop-up or scrolls, each undoes.
TEST_P(NetworkTripLogs, AltAndCtrlRightClicksDisableAndSplit) {
  TTripLogCollection& c = TripLogCollection();
  const Target t = LonePoint();
  ASSERT_GE(t.log, 0);
  const int count = c.GetTripLogCount();
  struct Case {
    Qt::KeyboardModifiers mods;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {Qt::AltModifier, [&] { return !c.GetTripLog(t.log)->IsPointValid(t.point); }},
      {Qt::ControlModifier, [&] { return c.GetTripLogCount() == count + 1; }},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(int(cs.mods));
    const QByteArray before = StoredTripLogs();
    const QPoint scroll = view->ScrollPosition();
    rec.answers = {mrYes};
    RightClick(t.at, cs.mods);
    EXPECT_TRUE(cs.done());
    EXPECT_FALSE(view->PopupMenu()->isVisible());
    EXPECT_EQ(view->ScrollPosition(), scroll);
    EXPECT_NE(StoredTripLogs(), before);
    Undo();
    EXPECT_EQ(StoredTripLogs(), before);
  }
}

// A pause of the mouse over an intersection shows its diagram window's hint,
// over a trip-log point that point's texts (the point becoming the selected
// one), over empty space nothing; an intersection a few pixels too far is
// not hinted.
TEST_P(NetworkTripLogs, PausingOverItemsShowsTheirBalloonHints) {
  TTripLogCollection& c = TripLogCollection();
  ASSERT_TRUE(Preferences().DesktopParams.ShowTripLogBalloons());
  VoDataModule->TripLogPointTimer.setInterval(50);
  const Target t = LonePoint();
  ASSERT_GE(t.log, 0);
  const QRect visible(view->ScrollPosition(), view->ScrollBox()->viewport()->size());
  const QPoint away = AwayFromEverything(40);
  ASSERT_GE(away.x(), 0);

  // An intersection inside the visible part, whose artery has a window, with
  // no trip-log point near enough to win the hover test.
  auto clearOfTrips = [&](QPoint p) {
    for (int k = 0; k < c.GetTripLogCount(); ++k)
      for (int i = 0; i < c.GetTripLog(k)->PointCount(); ++i)
        if (c.GetTripLog(k)->IsPointValid(i) && (PixelOfPoint(*c.GetTripLog(k), i) - p).manhattanLength() < 16)
          return false;
    return true;
  };
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  for (int d = 0; d < Diagrams().Count() && !node; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n && !node; n = n->NextIntersect[0])
      if (visible.adjusted(20, 20, -20, -20).contains(n->XPos, n->YPos) && Diagrams().At(d)->DiagramForm() &&
          clearOfTrips(QPoint(n->XPos, n->YPos))) {
        route = Diagrams().At(d);
        node = n;
      }
  ASSERT_TRUE(node);
  auto* window = dynamic_cast<TDiagramForm*>(route->DiagramForm());
  ASSERT_TRUE(window);
  QString header, label;
  window->GetIntersectHint(node, header, label);
  ASSERT_FALSE(header.isEmpty());
  EXPECT_TRUE(header.contains(node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get()));
  EXPECT_TRUE(label.startsWith(QStringLiteral("of \"%1\"\nCycle: ").arg(route->GetCaption()))) << label.toStdString();
  const QPoint on(node->XPos, node->YPos);
  for (const QPoint offset : {QPoint(0, 0), QPoint(kDoubleClickWidth + 1, 0), QPoint(0, -kDoubleClickHeight - 1)}) {
    SCOPED_TRACE(offset.x() * 100 + offset.y());
    // The same texts again are not shown again: away first.
    EXPECT_EQ(Hover(away), QString());
    const QString shown = Hover(on + offset);
    EXPECT_TRUE(shown.contains(header.toHtmlEscaped())) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Cycle: "))) << shown.toStdString();
    QString itemHeader, itemLabel;
    view->GetItemBalloonHint(itemHeader, itemLabel);
    EXPECT_EQ(itemHeader, header);
    EXPECT_EQ(itemLabel, label);
  }
  // Too far to be very close: no balloon.
  for (const QPoint offset : {QPoint(kDoubleClickWidth + 2, 0), QPoint(0, kDoubleClickHeight + 2)}) {
    EXPECT_EQ(Hover(on + offset), QString());
    EXPECT_EQ(view->BalloonHintTarget, bhIntersection);
    EXPECT_FALSE(view->VeryCloseToHintTarget);
  }

  // A trip-log point: the collection's texts of it.
  QString pointHeader, pointLabel;
  c.GetTripLog(t.log)->GetTripLogPointText(t.point, pointHeader, pointLabel);
  ASSERT_FALSE(pointHeader.isEmpty());
  const QString shown = Hover(t.at);
  EXPECT_TRUE(shown.contains(pointHeader.toHtmlEscaped())) << shown.toStdString();
  EXPECT_TRUE(shown.contains(pointLabel.split(QRegularExpression(QStringLiteral("[\r\n]"))).front().toHtmlEscaped()))
      << shown.toStdString();
  EXPECT_EQ(c.SelectedTripLogIndex, t.log);
  EXPECT_EQ(c.SelectedTripLogPointIndex, t.point);
  EXPECT_EQ(view->BalloonHintTarget, bhTripLogPoint);
  QString itemHeader, itemLabel;
  view->GetItemBalloonHint(itemHeader, itemLabel);
  EXPECT_TRUE(itemHeader.isEmpty()) << "trip-log points are the collection's to hint";

  // Empty space: no balloon, and none stays from before.
  EXPECT_EQ(Hover(away), QString());
  EXPECT_TRUE(VoDataModule->TripLogHintHeader.isEmpty());
  EXPECT_EQ(view->BalloonHintTarget, bhIntersection);
  EXPECT_FALSE(view->VeryCloseToHintTarget);
}

// A balloon shown over a trip-log point goes when the pop-up menu opens,
// and a pause that ends while the menu is open shows none over it.
TEST_P(NetworkTripLogs, PopupMenuHidesTheBalloonHint) {
  ASSERT_TRUE(Preferences().DesktopParams.ShowTripLogBalloons());
  VoDataModule->TripLogPointTimer.setInterval(50);
  const Target t = LonePoint();
  ASSERT_GE(t.log, 0);
  const QPoint away = AwayFromEverything(40);
  ASSERT_GE(away.x(), 0);
  ASSERT_FALSE(Hover(t.at).isEmpty());
  ASSERT_TRUE(QToolTip::isVisible());
  QTest::mouseClick(view->PaintBox(), Qt::RightButton, Qt::NoModifier, t.at);
  QApplication::processEvents();
  ASSERT_TRUE(view->PopupMenu()->isVisible());
  EXPECT_FALSE(QToolTip::isVisible());
  view->PopupMenu()->close();
  QApplication::processEvents();

  EXPECT_EQ(Hover(away), QString());
  VoDataModule->TripLogPointTimer.setInterval(400);
  QWidget* box = view->PaintBox();
  QMouseEvent move(QEvent::MouseMove, QPointF(t.at), QPointF(box->mapToGlobal(t.at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  ASSERT_TRUE(VoDataModule->TripLogPointTimer.isActive());
  QTest::mouseClick(box, Qt::RightButton, Qt::NoModifier, t.at);
  QApplication::processEvents();
  ASSERT_TRUE(view->PopupMenu()->isVisible());
  QTest::qWait(800);
  EXPECT_TRUE(view->PopupMenu()->isVisible());
  EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
  view->PopupMenu()->close();
  QApplication::processEvents();
}

// A drag with Shift highlights the points of the visible trip logs inside
// the rectangle from the press to the release; one dragged up and left
// highlights none.
TEST_P(NetworkTripLogs, ShiftDragHighlightsThePointsInTheRectangle) {
  TTripLogCollection& c = TripLogCollection();
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  const Target t = LonePoint();
  ASSERT_GE(t.log, 0);
  QWidget* box = view->PaintBox();
  auto drag = [&](QPoint from, QPoint to) {
    QTest::mousePress(box, Qt::LeftButton, Qt::ShiftModifier, from);
    for (int i = 1; i <= 4; ++i) {
      const QPoint p = from + (to - from) * i / 4;
      QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(box->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                       Qt::ShiftModifier);
      QApplication::sendEvent(box, &move);
    }
    QTest::mouseRelease(box, Qt::LeftButton, Qt::ShiftModifier, to);
    QApplication::processEvents();
  };
  const QPoint press = t.at - QPoint(30, 30), release = t.at + QPoint(30, 30);
  drag(press, release);
  int highlighted = 0;
  for (int k = 0; k < c.GetTripLogCount(); ++k) {
    const TTripLog& log = *c.GetTripLog(k);
    std::vector<int32_t> inside;
    if (log.IsVisibleInTimingPlan(plan))
      for (int i = 0; i < log.PointCount(); ++i) {
        const QPoint p = PixelOfPoint(log, i);
        if (log.IsPointValid(i) && p.x() >= press.x() && p.x() < release.x() && p.y() >= press.y() &&
            p.y() < release.y())
          inside.push_back(i);
      }
    EXPECT_EQ(log.HighlightedPoints, inside) << k;
    highlighted += int(log.HighlightedPoints.size());
  }
  EXPECT_GE(highlighted, 1);
  EXPECT_NE(
      std::find(c.GetTripLog(t.log)->HighlightedPoints.begin(), c.GetTripLog(t.log)->HighlightedPoints.end(), t.point),
      c.GetTripLog(t.log)->HighlightedPoints.end());

  drag(release, press);
  for (int k = 0; k < c.GetTripLogCount(); ++k) EXPECT_TRUE(c.GetTripLog(k)->HighlightedPoints.empty()) << k;
}

// Scrolling repaints the whole surface while a legend is drawn, so that the
// legend moves to its corner of the newly visible part; without one only
// what comes into view is painted.
TEST_P(NetworkTripLogs, AScrollRepaintsTheLegendInItsCorner) {
  view->SetScaleToFit(false);
  view->SetScalingFactor(200);
  QApplication::processEvents();
  Picture();
  struct PaintedRegion : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } painted;
  view->PaintBox()->installEventFilter(&painted);
  QScrollBar* bar = view->ScrollBox()->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 40);
  auto scroll = [&] {
    painted.region = QRegion();
    bar->setValue(bar->value() == 0 ? 20 : bar->value() - 20);
    QApplication::processEvents();
    return QRect(view->ScrollPosition(), view->ScrollBox()->viewport()->size());
  };
  // No legend: only the strip that came into view.
  QRect visible = scroll();
  EXPECT_FALSE(QRegion(visible).subtracted(painted.region).isEmpty());
  ASSERT_NO_FATAL_FAILURE(Toggle(ndoStops));
  ASSERT_NO_FATAL_FAILURE(Toggle(ndoStopLegend));
  Picture();
  ASSERT_GT(view->LegendRect.width(), 1);
  visible = scroll();
  EXPECT_TRUE(QRegion(visible).subtracted(painted.region).isEmpty());
  EXPECT_TRUE(visible.contains(view->LegendRect));
  view->PaintBox()->removeEventFilter(&painted);
}

INSTANTIATE_TEST_SUITE_P(Zones, NetworkTripLogs, ::testing::ValuesIn(localzones::kZones), localzones::zoneName);

}  // namespace
