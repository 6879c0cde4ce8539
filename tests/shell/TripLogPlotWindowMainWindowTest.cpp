// The plot window's pop-up, mouse and pictures through the main window, on
// the sample with recorded drives: the run commands of the plot's and the
// diagram's trip-log sub-menus (with Edit > Undo giving the saved file back
// byte for byte), the highlighted points, zoom, undo-zoom and scrolling by
// the mouse, the intersections' lines and labels (repainted whole, behind
// the runs, scaled on paper), titles and file names, and the legend.
#include <gtest/gtest.h>

#include "tests/common/ScreenPixels.h"
#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <cmath>
#include <deque>
#include <map>
#include <optional>

#include "analysis/TripLogPlot.h"
#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotStyleForm.h"
#include "analysis/windows/TripPlotsForm.h"
#include "appbase/ChangeNotifier.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/TestSupport.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/shell/PlotFileAnswers.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

namespace {

class TripLogPlotWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetTTandDOptions();
  }
  void TearDown() override {
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) delete p;
    StopAnsweringPlotFileDialogs();
    TripLogCollection().Clear();
    startup.reset();
    TestDialogs().OffAny();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetTTandDOptions();
  }

  void openSample(QSize size = QSize(1400, 900)) {
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, size, startup, form, "SampleTrips.Dgm"));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    QApplication::processEvents();
    form->CommandSet->UpdateActions();
  }

  // View > Plots with every trip checked and the given items; the new plot.
  TPlotForm* makePlot(const std::vector<TIncludedSpeedsIndex>& speeds) {
    QAction* command = form->findChild<QAction*>(QStringLiteral("ViewPlots"));
    if (!command) return nullptr;
    const size_t before = OpenTripLogPlots().size();
    TestDialogs().OnAny([&](QDialog& d) {
      if (dynamic_cast<TScrollableWarning*>(&d)) return int(QDialog::Accepted);
      auto* dialog = dynamic_cast<TTripTripPlotsForm*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      return PlotEveryTripWith(*dialog, speeds);
    });
    command->trigger();
    TestDialogs().OffAny();
    QApplication::processEvents();
    return OpenTripLogPlots().size() > before ? OpenTripLogPlots().back() : nullptr;
  }


  QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
};

void sendMouse(QWidget* viewport, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
  QMouseEvent e(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(viewport, &e);
}

// A drag with one button from one viewport point to another.
void drag(QWidget* viewport, Qt::MouseButton button, QPoint from, QPoint to) {
  sendMouse(viewport, QEvent::MouseButtonPress, button, button, from);
  for (int i = 1; i <= 4; ++i) sendMouse(viewport, QEvent::MouseMove, Qt::NoButton, button, from + (to - from) * i / 4);
  sendMouse(viewport, QEvent::MouseButtonRelease, button, Qt::NoButton, to);
  QApplication::processEvents();
}

// The viewport pixel of a plot-area fraction.
QPoint areaPoint(TPlotForm* plot, double fx, double fy) {
  const QRectF a = plot->Chart()->plotArea();
  return plot->ChartView()->mapFromScene(QPointF(a.left() + fx * a.width(), a.top() + fy * a.height()));
}

QStringList captions(const QMenu* menu) {
  QStringList list;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) list << a->text();
  return list;
}

// The run point of the plot at a third of run k and the viewport pixel on it.
QPoint runPixel(TPlotForm* plot, size_t k, size_t& entry) {
  QLineSeries* line = plot->RunLines()[k];
  entry = size_t(line->count() / 3);
  return plot->ChartView()->mapFromScene(plot->Chart()->mapToPosition(line->at(int(entry)), line));
}

std::optional<QString> pdfText(const QString& pdf, const QStringList& options) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return std::nullopt;
  QProcess p;
  p.start(tool, options + QStringList{pdf, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// The pop-up as the plot lays it out: copies of the summaries and saves in
// their own sub-menus, the trip-log commands last.
TEST_F(TripLogPlotWindow, PopupHasSummarySaveAndTripLogSubmenus) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({ShowAverageInstantaneousSpeed});
  ASSERT_NE(plot, nullptr);
  emit plot->PopupMenu->aboutToShow();
  EXPECT_EQ(captions(plot->PopupMenu), (QStringList{"Plot &Type", "P&roperties...", "&Copy Plot", "Copy S&ummaries",
                                                    "&Save", "Set Arterial &Link Color...", "P&rint", "Trip Lo&g"}));
  ASSERT_NE(plot->SaveMenu, nullptr);
  EXPECT_EQ(captions(plot->SaveMenu),
            (QStringList{"&Save Plot...", "Save &All Plot Pages...", "Save &Instantaneous Average...",
                         "Save Instantaneous &Median...", "Save &Link Average...", "Save Link M&edian..."}));
  ASSERT_NE(plot->CopySummariesMenu, nullptr);
  EXPECT_EQ(captions(plot->CopySummariesMenu), (QStringList{"Copy Instananeous Averages", "Copy Instananeous Medians",
                                                            "Copy Link Averages", "Copy Link Medians"}));
  ASSERT_NE(plot->TripLogMenu, nullptr);
  EXPECT_EQ(
      captions(plot->TripLogMenu),
      (QStringList{"&Properties...", "&View Details Table", "&Playback Trip Log", "Copy as Google &KML", "Copy as &GPX",
                   "Copy &Stops as Google KML", "&Disable Point from Trip Log", "Disable Entire &Run from Trip Log",
                   "&Enable Only this Run from Trip Log", "&Split Trip Log at this Point"}));
}

// "Disable Entire Run" from the plot's pop-up and "Enable Only this Run"
// from the diagram's, each asking about its trip log and taken back by
// Edit > Undo to the very file that was there; the runs of highlighted
// points, one question per trip log.
TEST_F(TripLogPlotWindow, RunCommandsOfBothPopupsWithUndo) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({});
  ASSERT_NE(plot, nullptr);
  ASSERT_GE(plot->RunLines().size(), 3u);
  const QByteArray original = WrittenDocumentBytes();
  TTripLogCollection& c = TripLogCollection();

  // A right click on a run of the plot: its point is selected, the pop-up's
  // trip-log sub-menu disables the run along the plot's diagram.
  size_t entry = 0;
  const QPoint pixel = runPixel(plot, 0, entry);
  const TPlotSeries& series = *plot->Model().SeriesList[0];
  TTripLog* log = series.TripLog;
  QWidget* viewport = plot->ChartView()->viewport();
  sendMouse(viewport, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, pixel);
  sendMouse(viewport, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, pixel);
  QApplication::processEvents();
  ASSERT_TRUE(plot->PopupMenu->isVisible());
  ASSERT_EQ(c.GetTripLog(c.SelectedTripLogIndex), log);
  // The point clicked, or its neighbour where the points lie close together.
  const int point = c.SelectedTripLogPointIndex;
  EXPECT_LE(std::abs(point - series.Table[entry].PointIndex), 1);
  const size_t pointsBefore = series.Table.size();
  QAction* disableRun = nullptr;
  for (QAction* a : plot->TripLogMenu->actions())
    if (a->text() == QStringLiteral("Disable Entire &Run from Trip Log")) disableRun = a;
  ASSERT_NE(disableRun, nullptr);
  ASSERT_TRUE(disableRun->isEnabled());
  plot->PopupMenu->hide();
  const TPoint run = log->GetEndPointsOfRunWithPoint(route, point);
  ASSERT_LT(run.X + 10, run.Y);
  rec.asked.clear();
  rec.answers = {mrYes};
  disableRun->trigger();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked[0].text.startsWith(QStringLiteral("Disable all GPS readings in this Run from the Trip Log \"") +
                                           log->GetDisplayName() + QStringLiteral("\"?")))
      << rec.asked[0].text.toStdString();
  for (int i = run.X + 1; i <= run.Y; ++i) EXPECT_FALSE(log->IsPointValid(i)) << i;
  EXPECT_TRUE(log->IsPointValid(run.X));
  const size_t pointsLeft = plot->IsUsingTripLog(log) ? plot->Model().SeriesList[0]->Table.size() : 0;
  EXPECT_LT(pointsLeft, pointsBefore / 4) << "the run's points left the plot";
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Toggle Trip Log Points"));
  action("EditUndo")->trigger();
  EXPECT_EQ(WrittenDocumentBytes(), original);
  EXPECT_EQ(plot->Model().SeriesList[0]->Table.size(), pointsBefore);

  // The diagram's pop-up carries both run commands; "Enable Only this Run"
  // keeps the run of the selected point and disables the rest.
  TTripLog* other = plot->Model().SeriesList[1]->TripLog;
  const int otherPoint = plot->Model().SeriesList[1]->Table[10].PointIndex;
  const TPoint otherRun = other->GetEndPointsOfRunWithPoint(route, otherPoint);
  ASSERT_LT(otherRun.X, otherRun.Y);
  ASSERT_TRUE(otherRun.X > 0 || otherRun.Y + 1 < other->PointCount());
  std::vector<bool> valid;
  for (int i = 0; i < other->PointCount(); ++i) valid.push_back(other->IsPointValid(i));
  c.SelectedTripLogIndex = c.GetTripLogIndex(other);
  c.SelectedTripLogPointIndex = otherPoint;
  c.VeryCloseToSelectedTripLogPoint = c.PrettyCloseToSelectedTripLogPoint = true;
  form->BringToFore(window);
  window->FormActivate();
  form->DiagramPopup->Popup(*window, window->mapToGlobal(QPoint(20, 20)));
  QApplication::processEvents();
  QMenu* tripMenu = form->DiagramPopup->TripLogMenu;
  const QStringList items = captions(tripMenu);
  EXPECT_TRUE(items.contains(QStringLiteral("Disable Entire &Run from Trip Log"))) << items.join(',').toStdString();
  QAction* enableOnly = nullptr;
  for (QAction* a : tripMenu->actions())
    if (a->text() == QStringLiteral("&Enable Only this Run from Trip Log")) enableOnly = a;
  ASSERT_NE(enableOnly, nullptr);
  ASSERT_TRUE(enableOnly->isEnabled());
  form->DiagramPopup->Menu->hide();
  rec.asked.clear();
  rec.answers = {mrYes};
  enableOnly->trigger();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked[0].text.startsWith(QStringLiteral("Enable only GPS readings in this Run from the Trip Log \"") +
                                           other->GetDisplayName() + QStringLiteral("\", disabling all the rest?")));
  for (int i = 0; i < other->PointCount(); ++i)
    EXPECT_EQ(other->IsPointValid(i), i >= otherRun.X && i <= otherRun.Y && valid[size_t(i)]) << i;
  action("EditUndo")->trigger();
  EXPECT_EQ(WrittenDocumentBytes(), original);

  // No point selected, highlighted points on two trip logs: each trip log
  // is asked about its own runs; the one answered No keeps everything.
  c.VeryCloseToSelectedTripLogPoint = c.PrettyCloseToSelectedTripLogPoint = false;
  log->HighlightedPoints = {point};
  other->HighlightedPoints = {otherPoint};
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("EditDeleteTripLogRunAction")->isEnabled());
  rec.asked.clear();
  rec.answers = {mrYes, mrNo};
  action("EditDeleteTripLogRunAction")->trigger();
  ASSERT_EQ(rec.asked.size(), 2u);
  const bool logFirst = c.GetTripLogIndex(log) < c.GetTripLogIndex(other);
  TTripLog* changed = logFirst ? log : other;
  TTripLog* kept = logFirst ? other : log;
  const TPoint changedRun = logFirst ? run : otherRun;
  for (int i = changedRun.X + 1; i <= changedRun.Y; ++i) EXPECT_FALSE(changed->IsPointValid(i)) << i;
  EXPECT_TRUE(changed->HighlightedPoints.empty());
  EXPECT_EQ(kept->HighlightedPoints.size(), 1u);
  for (int i = 0; i < other->PointCount() && kept == other; ++i) EXPECT_EQ(other->IsPointValid(i), valid[size_t(i)]);
  kept->HighlightedPoints.clear();
  action("EditUndo")->trigger();
  EXPECT_EQ(WrittenDocumentBytes(), original);
}

// Highlighted points of a trip log are marked on its run by small squares
// in the run's colour.
TEST_F(TripLogPlotWindow, HighlightedPointsAreMarkedOnTheirRun) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({});
  ASSERT_NE(plot, nullptr);
  plot->ChartView()->setRenderHint(QPainter::Antialiasing, false);
  size_t entry = 0;
  runPixel(plot, 0, entry);
  const TPlotSeries& series = *plot->Model().SeriesList[0];
  QLineSeries* line = plot->RunLines()[0];
  const QPointF at = plot->Chart()->mapToPosition(line->at(int(entry)), line);
  const QPoint p(int(std::lround(at.x())), int(std::lround(at.y())));
  const QColor color = line->pen().color();
  auto corners = [&](const QImage& image) {
    int n = 0;
    for (const QPoint d : {QPoint(-2, -2), QPoint(2, -2), QPoint(-2, 2), QPoint(2, 2)})
      n += image.pixelColor(p + d) == color;
    return n;
  };
  EXPECT_LT(corners(plot->PlotImage()), 4);
  series.TripLog->HighlightedPoints = {series.Table[entry].PointIndex};
  emit ChangeNotifier().TripLogChanged(series.TripLog, TripLogChange::CheckedPoints, nullptr);
  EXPECT_EQ(corners(plot->PlotImage()), 4);
  series.TripLog->HighlightedPoints.clear();
}

// The rubber band zooms in when drawn to the right and down, and drawn
// backwards it takes every zoom back; a drag with the right button scrolls
// without the pop-up; the page commands page the zoomed plot.
TEST_F(TripLogPlotWindow, ZoomUndoZoomScrollAndPagesByTheMouse) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({});
  ASSERT_NE(plot, nullptr);
  QWidget* viewport = plot->ChartView()->viewport();
  QValueAxis* x = plot->BottomAxis();
  QValueAxis* y = plot->LeftAxis();
  const double x0 = x->min(), x1 = x->max(), y0 = y->min(), y1 = y->max();

  const QPoint a = areaPoint(plot, 0.25, 0.25), b = areaPoint(plot, 0.5, 0.75);
  const QPointF va = plot->Chart()->mapToValue(plot->ChartView()->mapToScene(a));
  const QPointF vb = plot->Chart()->mapToValue(plot->ChartView()->mapToScene(b));
  drag(viewport, Qt::LeftButton, a, b);
  EXPECT_NEAR(x->min(), va.x(), (x1 - x0) / 100);
  EXPECT_NEAR(x->max(), vb.x(), (x1 - x0) / 100);
  EXPECT_NEAR(y->max(), va.y(), (y1 - y0) / 100);
  EXPECT_FALSE(plot->JustUndidZoom());
  // Once more, deeper.
  drag(viewport, Qt::LeftButton, areaPoint(plot, 0.1, 0.1), areaPoint(plot, 0.6, 0.9));
  EXPECT_LT(x->max() - x->min(), (vb.x() - va.x()) * 0.75);
  // Backwards: the whole plot again.
  drag(viewport, Qt::LeftButton, areaPoint(plot, 0.7, 0.7), areaPoint(plot, 0.2, 0.2));
  EXPECT_DOUBLE_EQ(x->min(), x0);
  EXPECT_DOUBLE_EQ(x->max(), x1);
  EXPECT_DOUBLE_EQ(y->min(), y0);
  EXPECT_DOUBLE_EQ(y->max(), y1);
  EXPECT_TRUE(plot->JustUndidZoom());

  // Zoomed to about a quarter, dragged with the right button a tenth of the
  // plot to the left: the distance axis moves on by that much, no pop-up.
  drag(viewport, Qt::LeftButton, areaPoint(plot, 0.0, 0.0), areaPoint(plot, 0.25, 1.0));
  const double width = x->max() - x->min();
  ASSERT_LT(width, (x1 - x0) / 3);
  const double from = x->min();
  drag(viewport, Qt::RightButton, areaPoint(plot, 0.5, 0.5), areaPoint(plot, 0.4, 0.5));
  EXPECT_FALSE(plot->PopupMenu->isVisible());
  EXPECT_NEAR(x->min(), from + width / 10, width / 50);
  EXPECT_NEAR(x->max() - x->min(), width, width / 1000);

  // The page commands go on paging the zoomed plot: a page is the visible
  // width, the next one follows it.
  plot->ChartView()->setFocus();
  emit ChangeNotifier().ViewActivated(plot, true);
  QApplication::processEvents();
  form->CommandSet->UpdateActions();
  const int pages = plot->GetPageCount();
  ASSERT_GT(pages, 2);
  plot->SetPage(0, true);
  form->CommandSet->UpdateActions();
  QAction* next = action("EditNextPageAction");
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(next->isEnabled());
  next->trigger();
  EXPECT_EQ(plot->GetPage(), 1);
  EXPECT_NEAR(x->min(), plot->GetPageLayout().PageWidth, 1e-6);
  EXPECT_NEAR(x->max() - x->min(), width, width / 1000);
}

// A press on a pixel the plot area's edge runs through starts the rubber band
// when the pixel's middle is inside the area, and not otherwise, wherever the
// edge falls between pixels (the axis labels' widths, font by font, put it
// there).
TEST_F(TripLogPlotWindow, RubberBandStartsOnTheEdgePixelsOfThePlotArea) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({});
  ASSERT_NE(plot, nullptr);
  QWidget* viewport = plot->ChartView()->viewport();
  QValueAxis* x = plot->BottomAxis();
  const double x0 = x->min(), x1 = x->max();
  const QRectF area = plot->Chart()->plotArea();
  for (double fraction : {0.0, 0.25, 0.5, 0.75}) {
    SCOPED_TRACE(fraction);
    const QRectF placed(std::floor(area.left()) + fraction, std::floor(area.top()) + fraction, area.width() - 2,
                        area.height() - 2);
    plot->Chart()->setPlotArea(placed);
    QApplication::processEvents();
    // The first pixel across and down whose middle is inside.
    const QPoint first =
        plot->ChartView()->mapFromScene(QPointF(std::ceil(placed.left() - 0.5), std::ceil(placed.top() - 0.5)));
    drag(viewport, Qt::LeftButton, first - QPoint(1, 1), areaPoint(plot, 0.25, 1.0));
    EXPECT_DOUBLE_EQ(x->min(), x0) << "a press outside zooms nothing";
    EXPECT_DOUBLE_EQ(x->max(), x1);
    drag(viewport, Qt::LeftButton, first, areaPoint(plot, 0.25, 1.0));
    EXPECT_LT(x->max() - x->min(), (x1 - x0) / 3);
    // Drawn backwards: the whole plot again.
    drag(viewport, Qt::LeftButton, areaPoint(plot, 0.7, 0.7), areaPoint(plot, 0.2, 0.2));
    ASSERT_DOUBLE_EQ(x->min(), x0);
    ASSERT_DOUBLE_EQ(x->max(), x1);
  }
}

// After a zoom, a switch of plot type, the style dialog's Apply and a
// trip-log refresh, the window shows what a fresh plot of the same state
// shows: no piece of an old intersection line or label stays behind.
TEST_F(TripLogPlotWindow, OverlayIsRepaintedWholeAfterEachChange) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({});
  ASSERT_NE(plot, nullptr);
  QWidget* viewport = plot->ChartView()->viewport();
  QApplication::processEvents();
  QTest::qWait(50);
  const QImage first = ShownPixels(viewport);
  ASSERT_FALSE(first.isNull());

  // Compares the screen with a new plot of the same state, shown in its place.
  auto compareWithFresh = [&](const char* step) {
    SCOPED_TRACE(step);
    QApplication::processEvents();
    QTest::qWait(50);
    const QImage shown = ShownPixels(viewport);
    TPlotForm* fresh = makePlot({});
    ASSERT_NE(fresh, nullptr);
    fresh->SetTimePlot(plot->Model().TimePlot);
    fresh->SetPlotTitle(plot->PlotTitle());
    fresh->BottomAxis()->setRange(plot->BottomAxis()->min(), plot->BottomAxis()->max());
    fresh->BottomAxis()->setTickCount(plot->BottomAxis()->tickCount());
    fresh->LeftAxis()->setRange(plot->LeftAxis()->min(), plot->LeftAxis()->max());
    fresh->LeftAxis()->setTickCount(plot->LeftAxis()->tickCount());
    fresh->BottomAxis()->setLabelFormat(plot->BottomAxis()->labelFormat());
    form->BringToFore(fresh);
    QApplication::processEvents();
    QTest::qWait(50);
    ASSERT_EQ(fresh->ChartView()->viewport()->size(), viewport->size());
    const QImage expected = ShownPixels(fresh->ChartView()->viewport());
    fresh->close();
    QApplication::processEvents();
    form->BringToFore(plot);
    QApplication::processEvents();
    EXPECT_EQ(PixelsDiffering(shown, expected), 0);
  };

  drag(viewport, Qt::LeftButton, areaPoint(plot, 0.2, 0.1), areaPoint(plot, 0.55, 0.9));
  compareWithFresh("zoom");
  plot->TimeVsDistance->trigger();
  compareWithFresh("plot type");

  TestDialogs().OnAny([&](QDialog& d) {
    auto* style = dynamic_cast<TTripPlotStyleForm*>(&d);
    if (!style) return int(QDialog::Rejected);
    style->ApplyBtn->click();
    style->CancelBtn->click();
    return int(QDialog::Rejected);
  });
  plot->EditProperties_->trigger();
  TestDialogs().OffAny();
  compareWithFresh("apply");

  // A point of the first run disabled: the plot refreshes that trip log.
  TTripLogCollection& c = TripLogCollection();
  const TPlotSeries& series = *plot->Model().SeriesList[0];
  c.SelectedTripLogIndex = c.GetTripLogIndex(series.TripLog);
  c.SelectedTripLogPointIndex = series.Table[series.Table.size() / 2].PointIndex;
  c.VeryCloseToSelectedTripLogPoint = true;
  rec.answers = {mrYes};
  ASSERT_TRUE(c.DeleteSelectedTripLogPoint());
  compareWithFresh("refresh");
}

// The intersection lines lie behind the runs: where a run crosses one, the
// run's colour shows.
TEST_F(TripLogPlotWindow, IntersectionLinesAreBehindTheRuns) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({});
  ASSERT_NE(plot, nullptr);
  plot->ChartView()->setRenderHint(QPainter::Antialiasing, false);
  const QImage image = plot->PlotImage();
  const QRectF area = plot->Chart()->plotArea();
  const auto places = plot->IntersectionLabelPlaces();
  ASSERT_GE(places.size(), 3u);
  std::vector<QColor> runColors;
  for (QLineSeries* l : plot->RunLines()) runColors.push_back(l->pen().color());
  int runPixels = 0;
  for (const auto& place : places) {
    const int x = int(std::lround(place.X));
    if (x <= area.left() + 2 || x >= area.right() - 2) continue;
    for (int yy = int(area.top()) + 2; yy < int(area.bottom()) - 2; ++yy)
      for (const QColor& c : runColors) runPixels += image.pixelColor(QPoint(x, yy)) == c;
  }
  EXPECT_GT(runPixels, 0);
}

// Printed, the intersection labels keep their size relative to the chart:
// every label is in the PDF's text, on the page and no taller than a line
// of small print.
TEST_F(TripLogPlotWindow, PrintedLabelsAreScaledToThePage) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({});
  ASSERT_NE(plot, nullptr);
  const QString pdf = dir.filePath(QStringLiteral("plot.pdf"));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  plot->PrintTo(printer, 0, 0);
  const std::optional<QString> text = pdfText(pdf, {QStringLiteral("-layout")});
  if (!text) GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh test installs poppler-utils)";
  QString flat = *text;
  flat.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
  const auto places = plot->IntersectionLabelPlaces();
  ASSERT_GE(places.size(), 3u);
  for (const auto& place : places) EXPECT_TRUE(flat.contains(place.Text)) << place.Text.toStdString();

  // Word boxes: every word of a label lies on the page, in the lower part
  // where the label rows are, and is small.
  const std::optional<QString> boxes = pdfText(pdf, {QStringLiteral("-bbox")});
  ASSERT_TRUE(boxes);
  const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
  const auto page = pageRe.match(*boxes);
  ASSERT_TRUE(page.hasMatch());
  const double pw = page.captured(1).toDouble(), ph = page.captured(2).toDouble();
  EXPECT_GT(pw, ph) << "landscape";
  // Words only the labels have (not the title, the legend or the axes).
  QStringList others = plot->PlotTitle().split(QRegularExpression(QStringLiteral("\\s+")));
  for (QAbstractSeries* s : plot->Chart()->series()) others << s->name().split(QLatin1Char(' '));
  others << plot->BottomAxis()->titleText().split(QLatin1Char(' '))
         << plot->LeftAxis()->titleText().split(QLatin1Char(' '));
  QStringList labelWords;
  for (const auto& place : places)
    for (const QString& w : place.Text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
      if (!others.contains(w) && w.size() > 2) labelWords << w;
  ASSERT_FALSE(labelWords.isEmpty());
  const QRegularExpression wordRe(QStringLiteral(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
  int found = 0;
  for (auto it = wordRe.globalMatch(*boxes); it.hasNext();) {
    const auto m = it.next();
    QString word = m.captured(5);
    word.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    if (!labelWords.contains(word)) continue;
    ++found;
    const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
    const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
    EXPECT_GE(x0, 0) << word.toStdString();
    EXPECT_LE(x1, pw) << word.toStdString();
    EXPECT_GT(y0, ph / 2) << word.toStdString();
    EXPECT_LE(y1, ph) << word.toStdString();
    EXPECT_LT(y1 - y0, ph / 30) << word.toStdString();
  }
  EXPECT_GE(found, labelWords.size()) << labelWords.join(',').toStdString();
}

// Titles and files: the summary table's title is the plot's, a refresh
// keeps the title, both plot saves start in the document's folder and
// share the chosen name, an empty plot's axis reads in distinct steps.
TEST_F(TripLogPlotWindow, TitlesAndFileNames) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  TPlotForm* plot = makePlot({ShowAverageInstantaneousSpeed});
  ASSERT_NE(plot, nullptr);
  plot->SetPlotTitle(QStringLiteral("Harbor run\nsecond line"));
  std::vector<TPlotFileRequest> asked;
  std::deque<std::pair<QString, int>> answers;
  AnswerPlotFileDialogs([&](TPlotFileRequest& r) {
    asked.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front().first;
    r.FilterIndex = answers.front().second;
    answers.pop_front();
    return true;
  });
  answers = {{dir.filePath(QStringLiteral("avg")), 1}};
  ASSERT_TRUE(plot->SaveSummary(false, SKAverage));
  const QStringList tables = QDir(dir.path()).entryList({QStringLiteral("avg*.TSV")});
  ASSERT_FALSE(tables.isEmpty());
  const QStringList lines =
      QString::fromUtf8(testsupport::readFile(dir.filePath(tables.front()))).split(QRegularExpression("\r?\n"));
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("\"Harbor run\""));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("* \"Instantaneous Average over ")));
  EXPECT_EQ(lines[2], QStringLiteral("* second line"));

  // A trip-log refresh keeps the title.
  TTripLogCollection& c = TripLogCollection();
  const TPlotSeries& series = *plot->Model().SeriesList[0];
  c.SelectedTripLogIndex = c.GetTripLogIndex(series.TripLog);
  c.SelectedTripLogPointIndex = series.Table[series.Table.size() / 2].PointIndex;
  c.VeryCloseToSelectedTripLogPoint = true;
  rec.answers = {mrYes};
  ASSERT_TRUE(c.DeleteSelectedTripLogPoint());
  EXPECT_EQ(plot->PlotTitle(), QStringLiteral("Harbor run\nsecond line"));

  // "Save Plot" starts with the document's name in its folder; the name
  // chosen there is what "Save All Plot Pages" offers, and back.
  asked.clear();
  answers = {{dir.filePath(QStringLiteral("Chosen.png")), 4}, {dir.filePath(QStringLiteral("Pages.png")), 3}};
  ASSERT_TRUE(plot->SavePlot());
  ASSERT_TRUE(plot->SaveAllPlotPages());
  plot->SavePlot();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].FileName, dir.filePath(QStringLiteral("SampleTrips")));
  EXPECT_EQ(asked[1].FileName, dir.filePath(QStringLiteral("Chosen.png")));
  EXPECT_EQ(asked[2].FileName, dir.filePath(QStringLiteral("Pages.png")));
  StopAnsweringPlotFileDialogs();

  // A plot without runs: its axes' labels are all different.
  auto* empty = new TPlotForm(form, route, 0, {});
  empty->resize(800, 500);
  empty->show();
  QApplication::processEvents();
  for (QValueAxis* axis : {empty->BottomAxis(), empty->LeftAxis()}) {
    QStringList labels;
    const int ticks = axis->tickCount();
    for (int i = 0; i < ticks; ++i)
      labels << QString::asprintf(axis->labelFormat().toLatin1().constData(),
                                  axis->min() + i * (axis->max() - axis->min()) / (ticks - 1));
    labels.removeDuplicates();
    EXPECT_EQ(labels.size(), ticks) << labels.join(' ').toStdString();
  }
  delete empty;
}

// The four summary lines of a type can be told apart, in the chart and in
// the legend; the intersection labels never overlap, even on a narrow
// plot.
TEST_F(TripLogPlotWindow, SummaryLinesDistinctAndLabelsApart) {
  ASSERT_NO_FATAL_FAILURE(openSample(QSize(700, 700)));
  TPlotForm* plot = makePlot(
      {ShowAverageInstantaneousSpeed, ShowMedianInstantaneousSpeed, ShowAverageLinkSpeed, ShowMedianLinkSpeed});
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->Chart()->legend()->markerShape(), QLegend::MarkerShapeFromSeries)
      << "the legend shows each line as drawn";
  std::map<QString, std::vector<QPen>> byType;
  for (QAbstractSeries* s : plot->Chart()->series()) {
    const QString name = s->name();
    if (!name.contains(QStringLiteral("Average")) && !name.contains(QStringLiteral("Median"))) continue;
    byType[name.section(QLatin1Char(' '), -1)].push_back(static_cast<QLineSeries*>(s)->pen());
  }
  ASSERT_FALSE(byType.empty());
  for (const auto& [type, pens] : byType) {
    SCOPED_TRACE(type.toStdString());
    EXPECT_EQ(pens.size(), 4u);
    for (size_t i = 0; i < pens.size(); ++i)
      for (size_t j = i + 1; j < pens.size(); ++j)
        EXPECT_FALSE(pens[i].color() == pens[j].color() && pens[i].style() == pens[j].style()) << i << " " << j;
  }

  // Labels: none overlaps another, all inside the chart.
  const auto places = plot->IntersectionLabelPlaces();
  ASSERT_GE(places.size(), 3u);
  for (size_t i = 0; i < places.size(); ++i) {
    EXPECT_TRUE(plot->Chart()->rect().contains(places[i].Box)) << places[i].Text.toStdString();
    for (size_t j = i + 1; j < places.size(); ++j)
      EXPECT_FALSE(places[i].Box.intersects(places[j].Box))
          << places[i].Text.toStdString() << " / " << places[j].Text.toStdString();
  }
}
