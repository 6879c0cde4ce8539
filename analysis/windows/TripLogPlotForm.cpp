/*
 * Shows the runs of one diagram's trip logs as a Qt chart in a dock widget, with their averages,
 * reference lines and intersection labels, and carries out its pop-up's commands. The figures come
 * from a TPlotModel; rebuildChart turns them into line series, and overlay items call back into
 * the form to paint what the chart has no series for. The chart view passes mouse gestures on to
 * the form. A moved plot area or axis range goes through chartChanged, which settles formats,
 * margins, legend and overlays in that order. Picture and print output runs between
 * beginOutputLayout and endOutputLayout. Open plots sit in a shared list through which the
 * program's notices reach them.
 */
#include "analysis/windows/TripLogPlotForm.h"

#include "analysis/TripLogPlotExports.h"
#include "analysis/windows/ReportPrinting.h"
#include "analysis/windows/TripPlotStyleForm.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoList.h"
#include "platform/AtomicFile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRubberBand>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QSvgGenerator>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "appbase/StreamRecords.h"
#include "diagram/Canvas.h"
#include "diagram/EmfWriter.h"
#include "diagram/PictureExport.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NeighbourServices.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/widgets/DialogRunner.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

// The position in the array is the number kept in the style records, and plotOwnPenStyle is its
// inverse, so the two must change together. The clamp keeps an odd number from a record inside the
// array: 7 draws as dash-dot-dot, -1 as solid.
Qt::PenStyle plotQtPenStyle(int style) {
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  return styles[std::clamp(style, 0, 4)];
}

// Styles that have no number of their own, such as Qt::NoPen, come back as 0, so they turn solid
// when the number is read again.
int plotOwnPenStyle(Qt::PenStyle style) {
  switch (style) {
    case Qt::DashLine:
      return 1;
    case Qt::DotLine:
      return 2;
    case Qt::DashDotLine:
      return 3;
    case Qt::DashDotDotLine:
      return 4;
    default:
      return 0;
  }
}

// An empty name falls back to Arial and a size of zero or less to 8 points. Style is a set of
// bits: 5 is bold (1) and underlined (4).
QFont plotFontOf(const TColorFontRecord& r) {
  QFont f(r.Name.get().isEmpty() ? QStringLiteral("Arial") : r.Name.get());
  f.setPointSize(r.Size > 0 ? r.Size : 8);
  f.setBold(r.Style & 1);
  f.setItalic(r.Style & 2);
  f.setUnderline(r.Style & 4);
  f.setStrikeOut(r.Style & 8);
  return f;
}

// The series is returned without an owner; the caller hands it to the chart, which then owns it.
// The points go in with one replace call, so the series reports a single change instead of one for
// each point.
QLineSeries* plotLineSeries(const QString& title, TColor color, int width, int style, const std::vector<QPointF>& pts) {
  auto* s = new QLineSeries;
  s->setName(title);
  QPen pen(ColorFromTColor(color));
  pen.setWidth(width);
  pen.setStyle(plotQtPenStyle(style));
  s->setPen(pen);
  s->replace(QList<QPointF>(pts.begin(), pts.end()));
  return s;
}

// The chart draws legend labels and its title as rich text: this gives the
// markup that draws Plain as it is (names come from other programs' files
// and may hold "<", "&" or runs of spaces), a line break at each '\n'.
QString plotRichText(const QString& Plain) {
  // Escaping comes before the spaces are replaced, or the ampersand of each "&nbsp;" would itself
  // be escaped. For example "A", two spaces and "<B" give "A&nbsp;&nbsp;&lt;B", while the single
  // space in "Main St" stays a plain one.
  QString html;
  html.reserve(Plain.size() + 16);
  const QStringList lines = Plain.split(QLatin1Char('\n'));
  for (qsizetype l = 0; l < lines.size(); ++l) {
    if (l > 0) html += QStringLiteral("<br>");
    const QString line = lines[l].toHtmlEscaped();
    // Spaces that rich text would fold away (at a line's ends, or after
    // another) are kept as non-breaking ones; single spaces between words
    // stay, so the text may still wrap there.
    for (qsizetype i = 0; i < line.size(); ++i) {
      const bool fold = line[i] == QLatin1Char(' ') &&
                        (i == 0 || i + 1 == line.size() || line[i - 1] == QLatin1Char(' ') ||
                         line[i + 1] == QLatin1Char(' '));
      if (fold)
        html += QStringLiteral("&nbsp;");
      else
        html += line[i];
    }
  }
  return html;
}

// Adds a line to the chart, its legend entry labelled with its name as is.
void plotAddSeries(QChart* chart, QLineSeries* series) {
  // The legend makes its markers when the series joins the chart, so the label can be set only
  // afterwards. The series keeps its plain name, which LegendEntriesWhole later compares with the
  // text drawn.
  chart->addSeries(series);
  const QString name = series->name();
  QString label = plotRichText(name);
  // An entry cut short shows its label as a tooltip, taken as rich text
  // only when it looks like markup: a tag makes sure it does.
  if (label != name) label = QStringLiteral("<span>") + label + QStringLiteral("</span>");
  for (QLegendMarker* m : chart->legend()->markers(series)) m->setLabel(label);
}

}  // namespace

// The intersections' lines and labels sit in the chart between its grid
// and its series, the axis lines and ticks above them, the highlighted
// points above the series: as parts of the chart's scene they are repainted
// whole with it and scale with it when the chart is printed.
class TPlotOverlayItem : public QGraphicsItem {
 public:
  // Selects both the stacking height and the form's paint method that the item calls. One class
  // serves for the three because they differ in nothing else.
  enum class Layer { Intersections, Axes, Highlights };
  // Between the axes (3) and the series (4), or above the series and below
  // the legend (5), in the chart's own stacking.
  static constexpr double kIntersectionZ = 3.5;
  static constexpr double kAxesZ = 3.6;
  static constexpr double kHighlightZ = 4.5;

  // As a child of the chart the item is owned by it and paints in the chart's coordinates, the
  // same ones plotArea() uses. It accepts no mouse buttons, so presses are not caught by an
  // overlay that covers the whole chart.
  TPlotOverlayItem(TPlotForm* form, QGraphicsItem* parent, Layer layer)
      : QGraphicsItem(parent), form_(form), layer_(layer) {
    setZValue(layer == Layer::Highlights ? kHighlightZ : layer == Layer::Axes ? kAxesZ : kIntersectionZ);
    setAcceptedMouseButtons(Qt::NoButton);
  }
  QRectF boundingRect() const override { return form_->chart_->rect(); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    // The form's paint methods change pen and font without putting them back, so the painter's
    // state is kept around them.
    painter->save();
    if (layer_ == Layer::Highlights)
      form_->paintHighlights(*painter);
    else if (layer_ == Layer::Axes)
      form_->paintAxisMarks(*painter);
    else
      form_->paintIntersections(*painter);
    painter->restore();
  }
  // boundingRect() is read live from the chart, so the scene is told that the bounds may differ as
  // well as that the picture is stale.
  void refresh() {
    prepareGeometryChange();
    update();
  }

 private:
  TPlotForm* form_;
  Layer layer_;
};

// The chart view reports the mouse position, zooms by the rubber band,
// scrolls by a drag with the right button and opens the pop-up on a right
// click that did not drag.
class TPlotChartView : public QChartView {
 public:
  // Mouse tracking makes moves arrive with no button held, which the position text and the point
  // hint need. Qt's own rubber band is off because the form decides from the direction of the drag
  // whether to zoom in or to take the zoom back.
  TPlotChartView(QChart* chart, TPlotForm* form) : QChartView(chart), form_(form) {
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    setDragMode(QGraphicsView::NoDrag);
  }
  // The scene point at the middle of a viewport pixel: a press on a pixel
  // the plot area's edge runs through counts as inside when the pixel's
  // middle is, wherever the axis labels' widths put the edge.
  QPointF PixelCentre(QPoint p) const { return viewportTransform().inverted().map(QPointF(p) + QPointF(0.5, 0.5)); }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    if (band_ && (e->buttons() & Qt::LeftButton)) {
      band_->setGeometry(QRect(bandFrom_, e->pos()).normalized());
      band_->show();
    } else if (scrolling_ && (e->buttons() & Qt::RightButton)) {
      // The distance is taken from scrollLast_, which stays at the press until the threshold is
      // passed, so the first scroll catches up with the whole movement. A move of (2, 1) is 3
      // pixels and still a click; (2, 2) is 4 and starts the scroll. After that even a move back
      // near the start scrolls.
      const QPoint d = e->pos() - scrollLast_;
      if (scrolled_ || (e->pos() - scrollFrom_).manhattanLength() > kDragPixels) {
        scrolled_ = true;
        scrollLast_ = e->pos();
        form_->ScrollBy(d);
      }
    }
    // Goes to QGraphicsView directly, past QChartView's rubber band handling, since this class
    // draws its own band.
    QGraphicsView::mouseMoveEvent(e);
    form_->mouseMovedTo(e->pos());
  }
  void focusInEvent(QFocusEvent* e) override {
    QChartView::focusInEvent(e);
    emit ChangeNotifier().ViewActivated(form_, true);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Asked first, so that a right click with Alt or Ctrl on a run acts on that run and starts no
    // scroll. As scrolling_ is then not set, the release brings no pop-up either. Without those
    // keys RunLineClicked returns false and the press goes on to the scroll below.
    if (e->button() == Qt::RightButton && form_->RunLineClicked(mapToScene(e->pos()), e->modifiers())) {
      e->accept();
      return;
    }
    if (e->button() == Qt::LeftButton && form_->chart_->plotArea().contains(PixelCentre(e->pos()))) {
      // The band is made at the first press and used again; the viewport is its parent and deletes
      // it. It stays hidden until the mouse moves, and the release handler takes its visibility as
      // the sign of a drag.
      if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
      bandFrom_ = e->pos();
      band_->setGeometry(QRect(bandFrom_, QSize()));
      e->accept();
      return;
    }
    if (e->button() == Qt::RightButton) {
      scrolling_ = true;
      scrolled_ = false;
      scrollFrom_ = scrollLast_ = e->pos();
      e->accept();
      return;
    }
    QGraphicsView::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && band_ && band_->isVisible()) {
      band_->hide();
      const QPoint to = e->pos();
      // A drag of 3 pixels or fewer does nothing, so a shaky click does not zoom. RubberBandDone
      // reads just the corner of the first rectangle, which is why its size is left unset.
      if ((to - bandFrom_).manhattanLength() > kDragPixels)
        form_->RubberBandDone(QRectF(mapToScene(bandFrom_), QSizeF()), mapToScene(to));
      e->accept();
      return;
    }
    if (band_) band_->hide();
    if (e->button() == Qt::RightButton && scrolling_) {
      scrolling_ = false;
      // A drag moved the chart: no pop-up for that gesture.
      if (!scrolled_) form_->PopupAt(e->pos(), e->globalPosition().toPoint());
      scrolled_ = false;
      e->accept();
      return;
    }
    QGraphicsView::mouseReleaseEvent(e);
  }
  void wheelEvent(QWheelEvent* e) override {
    // The legend is asked first: over a scrolling legend the wheel moves its rows, and the chart
    // view must not see the same event.
    if (form_->wheelOverLegend(e->position().toPoint(), e->angleDelta().y())) {
      e->accept();
      return;
    }
    QChartView::wheelEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    // The mouse's pop-up comes with the release of the button.
    if (e->reason() == QContextMenuEvent::Mouse) return;
    form_->PopupAt(e->pos(), e->globalPos());
  }

 private:
  static constexpr int kDragPixels = 3;
  TPlotForm* form_;
  QRubberBand* band_ = nullptr;
  QPoint bandFrom_;
  // scrolling_ lasts from a right press to its release. scrolled_ is set once the drag passes the
  // threshold, and it is what holds back the pop-up at the release.
  bool scrolling_ = false, scrolled_ = false;
  QPoint scrollFrom_, scrollLast_;
};

// These default bodies do nothing, so a host overrides only the services it offers.
void IPlotFormHost::ShowDistanceWarning(QWidget*, const QString&, int) {}
void IPlotFormHost::SetPositionText(const QString&, const QString&) {}
void IPlotFormHost::ShowNetworkView() {}
void IPlotFormHost::TripLogInfoPoint(QWidget*, QPoint) {}
void IPlotFormHost::DestroyingTripLogInfoPointControl(QWidget*) {}

namespace {
// constinit has the slot ready before any dynamic initialisation runs, so the registration below
// can use it whatever order the static objects are set up in.
constinit TServiceSlot<IPlotFormHost> plotFormHost;
}  // namespace

IPlotFormHost& PlotFormHost() { return plotFormHost.Get(); }
void SetPlotFormHost(IPlotFormHost* host) { plotFormHost.Set(host); }
bool PlotFormHostInstalled() { return plotFormHost.Installed(); }
// The variable exists for the effect of its initialiser, which runs at start-up; nothing reads its
// value.
[[maybe_unused]] static const bool kPlotFormHostListed =
    plotFormHost.Register("IPlotFormHost", {"ShowDistanceWarning", "SetPositionText", "ShowNetworkView",
                                            "TripLogInfoPoint", "DestroyingTripLogInfoPointControl"});

// The pointers are not owned. The constructor adds a plot, and both closeEvent and the destructor
// take it out; the second removal finds nothing and does no harm.
std::vector<TPlotForm*>& OpenTripLogPlots() {
  static std::vector<TPlotForm*> plots;
  return plots;
}

namespace {

class TPlotWindowServices : public IPlotWindowServices {
 public:
  void DiagramSpeedChanged(TDiagramRoute* Route, int SpeedType) override {
    // The loops in this class run over a copy of the list, so that a plot leaving the list during
    // a call does not upset the iteration.
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) p->DiagramSpeedChanged(Route, SpeedType);
  }
  void SetChartFonts(TDiagramRoute* Route) override {
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots()))
      if (p->IsUsingDiagram(Route)) p->SetChartFonts();
  }
  void SetChartPenStyle(TDiagramRoute* Route) override {
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots()))
      if (p->IsUsingDiagram(Route)) p->SetChartPenStyle();
  }
  void CloseIfUsingDiagram(TDiagramRoute* Route) override {
    // This call does change the list: close() leads to closeEvent, which erases the plot. The
    // pointers in the copy stay good through the loop because closeEvent defers the deletion with
    // deleteLater.
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) p->CloseIfUsingDiagram(Route);
  }
  void DeleteIntersect(TDiagramRoute* Route, IntersectionLink* Node) override {
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) p->DeleteIntersect(Route, Node);
  }
};

}  // namespace

IPlotWindowServices& TripLogPlotWindowServices() {
  static TPlotWindowServices services;
  return services;
}

// Keeps the order of Chosen, and a log chosen twice is listed twice. Null entries, logs not used
// for calculation and logs of the typical kind are passed over before the diagram is asked.
std::vector<TTripLog*> PlottableTripLogs(TDiagramRoute& Diagram, const std::vector<TTripLog*>& Chosen) {
  std::vector<TTripLog*> logs;
  for (TTripLog* log : Chosen) {
    if (!log || !log->UseForCalculation || log->Header.TripLogType == TLATypical) continue;
    // Classifying comes before the look-up: a log counts when the diagram lists it as visible
    // after this call.
    log->ClassifyVisibilityOnDiagram(&Diagram);
    const auto& visible = Diagram.VisibleTripLogs;
    if (std::find(visible.begin(), visible.end(), log) != visible.end()) logs.push_back(log);
  }
  return logs;
}

// The model is filled and rebuilt before any chart object is made, because the axis formats, the
// checked plot type and rebuildChart read it. Diagram may be null; then no run is plotted and the
// window gets the plain title. creating_ stays set until the end, and that is what makes
// rebuildChart set the title this once.
TPlotForm::TPlotForm(QWidget* Owner, TDiagramRoute* Diagram, int Direction, const std::vector<TTripLog*>& TripLogs)
    : QDockWidget(Owner),
      model_(std::make_unique<TPlotModel>(Diagram, Direction)),
      owner_(Owner) {
  setObjectName(QStringLiteral("TripLogPlot"));
  // closeEvent arranges the deletion itself with deleteLater, so Qt must not do it as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (Diagram)
    for (TTripLog* log : PlottableTripLogs(*Diagram, TripLogs)) PlotTravelForDiagram(*log, *Diagram, *model_);
  // Index 1 is the left direction and 0 the other, here and wherever the diagram's plot styles,
  // titles and pens are read. The reset below has to come before the first rebuildChart, which
  // reads the title and its option bit.
  const int dir = model_->HonoredDirection() == DILeft ? 1 : 0;
  // A direction marked for the defaults starts from them, without its custom title.
  if (Diagram && (Diagram->TripLogPlotStyle[dir].PlotStyleOptions & 2))
    Diagram->SetTripLogPlotsParametersToDefault(dir);
  const QString warning = model_->Rebuild();

  chart_ = new QChart;
  // Kept as the chart came with it. placeLegend adds the legend's width to this figure; adding to
  // the current margin instead would widen it at each placement.
  chartRightMargin_ = chart_->margins().right();
  // The plot places its legend itself (placeLegend): in columns, each
  // entry whole, with the plot area making room for it.
  chart_->legend()->detachFromChart();
  chart_->legend()->setAlignment(Qt::AlignLeft);
  chart_->legend()->setShowToolTips(true);
  // Each legend entry a piece of its line as drawn: lines of one colour are
  // told apart by their dashes.
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  axisX_ = new QValueAxis;
  axisY_ = new QValueAxis;
  // Gives "%.2f" or "%.0f" to start with. setAxisLabelFormats chooses again once the ranges are
  // known.
  axisX_->setLabelFormat(QStringLiteral("%.*f").replace(QStringLiteral("*"),
                                                        QString::number(model_->Units.DistanceDecimals() > 1 ? 2 : 0)));
  axisY_->setLabelFormat(QStringLiteral("%.0f"));
  chart_->addAxis(axisX_, Qt::AlignBottom);
  chart_->addAxis(axisY_, Qt::AlignLeft);
  view_ = new TPlotChartView(chart_, this);
  view_->setRenderHint(QPainter::Antialiasing);
  setWidget(view_);
  // The legend sits in a frame that clips it to the rows shown while it
  // scrolls, at the legend's place in the chart's stacking.
  legendFrame_ = new QGraphicsRectItem(chart_);
  legendFrame_->setPen(Qt::NoPen);
  legendFrame_->setAcceptedMouseButtons(Qt::NoButton);
  legendFrame_->setZValue(chart_->legend()->zValue());
  // The frame is given a rectangle but no position of its own, so the legend's coordinates under
  // it remain the chart's, and the placing code can use plot area figures directly.
  chart_->legend()->setParentItem(legendFrame_);
  // A widget on the viewport, not an item of the scene: its place has to be mapped from chart to
  // viewport, and it does not appear in pictures rendered from the scene.
  legendScroll_ = new QScrollBar(Qt::Vertical, view_->viewport());
  legendScroll_->setObjectName(QStringLiteral("LegendScrollBar"));
  legendScroll_->setSingleStep(1);
  legendScroll_->hide();
  connect(legendScroll_, &QScrollBar::valueChanged, this, [this](int row) { scrollLegendTo(row); });
  intersections_ = new TPlotOverlayItem(this, chart_, TPlotOverlayItem::Layer::Intersections);
  axisMarks_ = new TPlotOverlayItem(this, chart_, TPlotOverlayItem::Layer::Axes);
  highlights_ = new TPlotOverlayItem(this, chart_, TPlotOverlayItem::Layer::Highlights);
  // An empty plot says why where the runs would be.
  emptyNote_ = new QGraphicsTextItem(chart_);
  emptyNote_->setObjectName(QStringLiteral("EmptyPlotNote"));
  emptyNote_->setAcceptedMouseButtons(Qt::NoButton);
  emptyNote_->setZValue(highlights_->zValue() + 1);
  emptyNote_->hide();
  // Whatever moves the plot area or the axes repaints the overlays whole.
  connect(chart_, &QChart::plotAreaChanged, this, [this] { chartChanged(); });
  connect(chart_, &QGraphicsWidget::geometryChanged, this, [this] { chartChanged(); });
  connect(axisX_, &QValueAxis::rangeChanged, this, [this] { chartChanged(); });
  connect(axisY_, &QValueAxis::rangeChanged, this, [this] { chartChanged(); });

  PopupMenu = new QMenu(this);
  QMenu* type = PopupMenu->addMenu(QStringLiteral("Plot &Type"));
  auto* group = new QActionGroup(this);
  SpeedVsDistance = type->addAction(QStringLiteral("&Speed vs. Distance"));
  TimeVsDistance = type->addAction(QStringLiteral("&Time vs. Distance"));
  for (QAction* a : {SpeedVsDistance, TimeVsDistance}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  (model_->TimePlot ? TimeVsDistance : SpeedVsDistance)->setChecked(true);
  connect(SpeedVsDistance, &QAction::triggered, this, [this] { SetTimePlot(false); });
  connect(TimeVsDistance, &QAction::triggered, this, [this] { SetTimePlot(true); });
  EditProperties_ = PopupMenu->addAction(QStringLiteral("P&roperties..."));
  EditProperties_->setShortcut(QKeySequence(QStringLiteral("Alt+Return")));
  // The shortcut works while the focus is inside this plot, so it does not compete with the same
  // keys elsewhere. The action must also be added to the form, as below, since being in a pop-up
  // menu does not make its shortcut active there.
  EditProperties_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(EditProperties_);
  connect(EditProperties_, &QAction::triggered, this, [this] { EditProperties(); });
  EditCopyPlot = PopupMenu->addAction(QStringLiteral("&Copy Plot"));
  EditCopyPlot->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
  EditCopyPlot->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(EditCopyPlot);
  connect(EditCopyPlot, &QAction::triggered, this, [this] { CopyPlot(); });
  // The summaries as KML or GPX text for other programs.
  const char* copyMenus[2][2] = {{"Copy Instananeous Averages", "Copy Instananeous Medians"},
                                 {"Copy Link Averages", "Copy Link Medians"}};
  const char* copyNames[2][2][2] = {
      {{"EditCopyInstaneousAverageKML", "EditCopyInstaneousAverageGPX"},
       {"EditCopyInstaneousMedianKML", "EditCopyInstaneousMedianGPX"}},
      {{"EditCopyLinkAverageKML", "EditCopyLinkAverageGPX"}, {"EditCopyLinkMedianKML", "EditCopyLinkMedianGPX"}}};
  CopySummariesMenu = PopupMenu->addMenu(QStringLiteral("Copy S&ummaries"));
  CopySummariesMenu->setObjectName(QStringLiteral("CopySummariesMenu"));
  QMenu* copyMenu[2][2] = {};
  // The indexes mean the same in all these tables: link 0 is the instantaneous summary and 1 the
  // link summary, kind 0 the average and 1 the median. The kind is cast straight to TSummaryKind.
  for (int link = 0; link < 2; ++link)
    for (int kind = 0; kind < 2; ++kind) {
      QMenu* menu = copyMenu[link][kind] = CopySummariesMenu->addMenu(QString::fromLatin1(copyMenus[link][kind]));
      for (int format = 0; format < 2; ++format) {
        QAction* a =
            menu->addAction(format == 0 ? QStringLiteral("Copy as Google &KML") : QStringLiteral("Copy as &GPX"));
        a->setObjectName(QLatin1String(copyNames[link][kind][format]));
        connect(a, &QAction::triggered, this, [this, link, kind, format] {
          CopySummary(link == 1, TSummaryKind(kind), format == 0 ? TFGoogleKml : TFGpx);
        });
      }
    }
  // Worked out at each opening, because the summaries come and go with the runs. The lambda holds
  // its own copy of the array of pointers, which outlives the constructor's local one.
  connect(PopupMenu, &QMenu::aboutToShow, this, [this, copyMenu] {
    for (int link = 0; link < 2; ++link)
      for (int kind = 0; kind < 2; ++kind) copyMenu[link][kind]->setEnabled(HasSummary(link == 1, TSummaryKind(kind)));
  });
  SaveMenu = PopupMenu->addMenu(QStringLiteral("&Save"));
  SaveMenu->setObjectName(QStringLiteral("SaveMenu"));
  QAction* savePlot = SaveMenu->addAction(QStringLiteral("&Save Plot..."));
  savePlot->setObjectName(QStringLiteral("FileSaveAs1"));
  connect(savePlot, &QAction::triggered, this, [this] { SavePlot(); });
  QAction* saveAll = SaveMenu->addAction(QStringLiteral("Save &All Plot Pages..."));
  saveAll->setObjectName(QStringLiteral("FileSaveAllAs"));
  connect(saveAll, &QAction::triggered, this, [this] { SaveAllPlotPages(); });
  const char* saveCaptions[2][2] = {{"Save &Instantaneous Average...", "Save Instantaneous &Median..."},
                                    {"Save &Link Average...", "Save Link M&edian..."}};
  const char* saveNames[2][2] = {{"FileSaveAverageAs", "FileSaveMedianAs"},
                                 {"FileSaveLinkAverageAs", "FileSaveLinkMedianAs"}};
  QAction* saveActions[2][2] = {};
  for (int link = 0; link < 2; ++link)
    for (int kind = 0; kind < 2; ++kind) {
      QAction* a = saveActions[link][kind] = SaveMenu->addAction(QString::fromLatin1(saveCaptions[link][kind]));
      a->setObjectName(QLatin1String(saveNames[link][kind]));
      connect(a, &QAction::triggered, this, [this, link, kind] { SaveSummary(link == 1, TSummaryKind(kind)); });
    }
  connect(PopupMenu, &QMenu::aboutToShow, this, [this, saveActions] {
    for (int link = 0; link < 2; ++link)
      for (int kind = 0; kind < 2; ++kind)
        saveActions[link][kind]->setEnabled(HasSummary(link == 1, TSummaryKind(kind)));
  });
  QMenu* linkColor = PopupMenu->addMenu(QStringLiteral("Set Arterial &Link Color..."));
  const char* kinds[2] = {"&Average Link Speed...", "&Median Link Speed..."};
  const char* types[3] = {"&Neither-type Trip Logs", "&Before-type Trip Logs", "&After-type Trip Logs"};
  for (int j = 0; j < 2; ++j) {
    QMenu* kind = linkColor->addMenu(QString::fromLatin1(kinds[j]));
    // The index t is the trip log type handed to ColorLinksBySpeed. The captions above cover three
    // types, so kPlotTypeCount must not grow without them.
    for (int t = 0; t < kPlotTypeCount; ++t) {
      LinkColorActions[j][t] = kind->addAction(QString::fromLatin1(types[t]));
      connect(LinkColorActions[j][t], &QAction::triggered, this, [this, j, t] { ColorLinksBySpeed(t, j); });
    }
  }
  connect(PopupMenu, &QMenu::aboutToShow, this, [this] {
    for (int j = 0; j < 2; ++j)
      for (int t = 0; t < kPlotTypeCount; ++t) LinkColorActions[j][t]->setEnabled(HasLinkSummary(t, j));
  });
  PrintAction = PopupMenu->addAction(QStringLiteral("P&rint"));
  connect(PrintAction, &QAction::triggered, this, [this] { PrintPlot(); });
  // The program's trip-log commands on the selected point, looked up anew
  // at each pop-up.
  TripLogMenu = PopupMenu->addMenu(QStringLiteral("Trip Lo&g"));
  TripLogMenu->setObjectName(QStringLiteral("TripLogMenu"));
  connect(PopupMenu, &QMenu::aboutToShow, this, [this] { fillTripLogMenu(); });

  // Remembers the chart's own pens while they are still untouched. SetChartPenStyle overwrites
  // them and hides the axis lines, and needs these copies to restore the first look when an
  // applied style is taken back.
  for (int a = 0; a < 2; ++a) {
    QValueAxis* axis = a == 0 ? axisX_ : axisY_;
    chartPens_[a] = {{axis->linePen(), axis->gridLinePen(), axis->minorGridLinePen()},
                     {axis->isLineVisible(), axis->isGridLineVisible(), axis->isMinorGridLineVisible()}};
  }
  rebuildChart();
  SetChartFonts();
  SetChartPenStyle();
  setWindowTitle(Diagram ? Diagram->GetCaption() + QStringLiteral(" - Trip Log Plot")
                         : QStringLiteral("Trip Log Plot"));

  OpenTripLogPlots().push_back(this);
  // Removed with no log named clears the whole plot. A change of points or a split plots that
  // log's runs afresh. Other changes to a log in use can at most alter the marked points, so
  // repainting the highlights is enough. closeEvent cuts this connection.
  connect(&ChangeNotifier(), &TChangeNotifier::TripLogChanged, this,
          [this](TTripLog* log, TripLogChange what, const void*) {
            if (what == TripLogChange::Removed)
              RemoveTripLog(log);
            else if ((what == TripLogChange::Series || what == TripLogChange::Split) && log)
              UpdateSeriesForTripLog(log);
            else if (log && IsUsingTripLog(log))
              highlights_->refresh();
          });
  creating_ = false;
  if (!warning.isEmpty()) showWarning(warning);
}

// The list may already lack this plot, as closeEvent takes it out; the erase then removes nothing.
// The removal here covers a plot deleted without being closed, for instance along with its owner.
TPlotForm::~TPlotForm() {
  emit ChangeNotifier().ViewActivated(this, false);
  // A pending hint would otherwise ask a plot that is gone.
  PlotFormHost().DestroyingTripLogInfoPointControl(view_->viewport());
  auto& plots = OpenTripLogPlots();
  plots.erase(std::remove(plots.begin(), plots.end(), this), plots.end());
}

QChartView* TPlotForm::ChartView() const { return view_; }

void TPlotForm::showWarning(const QString& lines) {
  PlotFormHost().ShowDistanceWarning(this, lines, kTripPlotDistanceWarningHelpContext);
}

void TPlotForm::rebuildChart() {
  // Both lists hold bare pointers to series that removeAllSeries is about to delete, so they are
  // emptied first.
  runLines_.clear();
  extraLines_.clear();
  chart_->removeAllSeries();
  axisX_->setTitleText(model_->DistanceAxisTitle());
  axisY_->setTitleText(model_->ValueAxisTitle());
  addRunLines();
  addExtraLines();
  // The title is made when the plot opens; refreshes keep it.
  if (creating_) {
    automaticTitle_ = model_->TitleLines(Now()).join(QLatin1Char('\n'));
    const int dir = model_->HonoredDirection() == DILeft ? 1 : 0;
    TDiagramRoute* d = model_->Diagram();
    // Bit 1 of the style options asks for the custom title. An empty custom title is passed over
    // in favour of the automatic one.
    const QString title = d && (d->TripLogPlotStyle[dir].PlotStyleOptions & 1) && !d->TripLogPlotTitle[dir].isEmpty()
                              ? d->TripLogPlotTitle[dir]
                              : automaticTitle_;
    SetPlotTitle(title);
  }
  fitAxes();
  chartChanged();
}

// Adds one line for each run in the model's order, skipping none, so runLines_[k] belongs to
// SeriesList[k]. The highlights and the point selection rely on that pairing. When individual runs
// are not shown the list stays empty.
void TPlotForm::addRunLines() {
  if (!ShowsIndividualRuns(model_->IncludedSpeeds)) return;
  const bool inLegend = model_->RunInLegend();
  for (int k = 0; k < int(model_->SeriesList.size()); ++k) {
    const TPlotSeries& run = *model_->SeriesList[size_t(k)];
    const TRunStyle style = model_->RunStyle(k);
    QLineSeries* s = plotLineSeries(model_->RunLegend(run), style.Color, 1, style.PenStyle, model_->RunPoints(run));
    plotAddSeries(chart_, s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
    // The entry is hidden rather than left out: the line is drawn either way, and the legend
    // measurements count visible entries only.
    for (QLegendMarker* m : chart_->legend()->markers(s)) m->setVisible(inLegend);
    runLines_.push_back(s);
  }
}

void TPlotForm::addExtraLines() {
  auto add = [this](QLineSeries* s) {
    plotAddSeries(chart_, s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
    extraLines_.push_back(s);
  };
  for (int t = 0; t < kPlotTypeCount; ++t) {
    const TPlotSeriesAverageSummary& s = model_->AverageSummary[t];
    // Average and median of a type share its colour. The median turns dash-dot (3) when both are
    // drawn; alone it is a solid line like the average.
    const bool both = s.HasLine[0] && s.HasLine[1];
    for (int j = 0; j < 2; ++j)
      if (s.HasLine[j])
        add(plotLineSeries(s.Title[j], model_->TypeColors[t], 2, j == SKMedian && both ? 3 : 0, s.Points[j]));
  }
  // Link summaries are dashed (1) to stand apart from the instantaneous ones. Here it is the
  // display option that decides: with average link speeds included the median is dash-dot-dot (4),
  // even for a type that has no average line.
  const bool linkAverage = IncludesSpeed(model_->IncludedSpeeds, ShowAverageLinkSpeed);
  for (int t = 0; t < kPlotTypeCount; ++t) {
    const TPlotSeriesAverageSummary& s = model_->LinkAverageSummary[t];
    for (int j = 0; j < 2; ++j)
      if (s.HasLine[j])
        add(plotLineSeries(s.Title[j], model_->TypeColors[t], 2, j == SKMedian && linkAverage ? 4 : 1, s.Points[j]));
  }
  for (const TPlotReferenceLine& l : model_->SpeedCategoryLines)
    add(plotLineSeries(l.Title, l.Color, l.Width, l.PenStyle, l.Points));
  for (const TPlotReferenceLine& l : model_->ThresholdLines)
    add(plotLineSeries(l.Title, l.Color, l.Width, l.PenStyle, l.Points));
}

void TPlotForm::clearExtraLines() {
  // removeSeries hands ownership back to the caller, so the line has to be deleted here.
  for (QLineSeries* s : extraLines_) {
    chart_->removeSeries(s);
    delete s;
  }
  extraLines_.clear();
}

// Must follow the adding of the lines, as it reads their points back from the chart. The
// intersections are measured too, so the artery shows in full length where no run reaches its end.
void TPlotForm::fitAxes() {
  double maxX = 0, maxY = 0;
  for (const auto& e : model_->IntersectPositions) maxX = std::max(maxX, double(e.CumulativeDistance));
  maxX *= model_->Units.DistancePerFoot();
  for (QAbstractSeries* a : chart_->series())
    if (auto* s = qobject_cast<QLineSeries*>(a))
      for (const QPointF& p : s->points()) {
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
      }
  axisX_->setRange(0, maxX > 0 ? maxX : 1);
  // Leaves 5 percent of headroom: a highest value of 60 gives 63 before applyNiceNumbers rounds
  // the range. With nothing above zero the axis spans 0 to 1, because an empty range would have no
  // scale to draw by.
  axisY_->setRange(0, maxY > 0 ? maxY * 1.05 : 1);
  axisX_->applyNiceNumbers();
  axisY_->applyNiceNumbers();
}

QFont TPlotForm::IntersectionLabelFont() const {
  TDiagramRoute* d = model_->Diagram();
  const TColorFontRecord record = d ? d->TripPlotCharFont[6] : TColorFontRecord{};
  QFont font = plotFontOf(record);
  // In pixels of the screen: a printed chart scales it with everything else.
  const int points = record.Size > 0 ? record.Size : 8;
  // A point is 1/72 inch, so 8 points at 96 dots per inch are 10.67, rounded to 11 pixels. This
  // replaces the point size plotFontOf has set; the floor of 1 keeps the font valid.
  font.setPixelSize(std::max(1, int(std::lround(points * view_->logicalDpiY() / 72.0))));
  return font;
}

std::vector<TPlotForm::LabelPlace> TPlotForm::IntersectionLabelPlaces() const {
  std::vector<LabelPlace> places;
  const QRectF area = chart_->plotArea();
  const double min = axisX_->min(), max = axisX_->max();
  // Written so that an empty range, or one that is not a number, also returns here: the positions
  // below divide by max - min.
  if (!(max > min) || area.width() <= 0) return places;
  const QFontMetricsF metrics(IntersectionLabelFont());
  const double h = metrics.height();
  const int rows = std::max<int>(1, model_->LabelRows);
  const QRectF chartRect = chart_->rect();
  // The labels start half a line below the edge of the bottom margin. updateBottomMargin uses the
  // same expression to count rows and must keep to it.
  const double footTop = chartRect.bottom() - chart_->margins().bottom() + h / 2.0;
  const bool hideName = model_->IntersectionLabelFlags & LayoutParamRecord::HideIntersectName;
  const bool hideID = model_->IntersectionLabelFlags & LayoutParamRecord::HideIntersectID;
  const double factor = model_->Units.DistancePerFoot();
  // The right end of the last label in each row: a label goes to its own
  // row (entry mod rows) when it clears the one before it there, else to
  // the first row it clears, else to a new row below.
  std::vector<double> rowEnds(size_t(rows), -1e300);
  // Example with two rows: entry 2 prefers row 0. If row 0 ends at 100 and the label would start
  // at 102, it is closer than the gap allows (104 > 102), so the rows are tried from the top, and
  // row 1 takes it if that ends at 98 or less. The start value of -1e300 stands for an empty row,
  // which any label clears.
  constexpr double kGap = 4;
  for (size_t p = 0; p < model_->IntersectPositions.size(); ++p) {
    const TIntersectionPositionEntry& e = model_->IntersectPositions[p];
    // A skipped entry still uses up its index, so leaving one out does not shift the preferred
    // rows of the others.
    if (e.CumulativeCount <= 0) continue;
    const double x = area.left() + (e.CumulativeDistance * factor - min) / (max - min) * area.width();
    // Half a pixel of tolerance keeps an intersection lying exactly on either end of the axis from
    // dropping out through rounding. Those outside the visible range get neither line nor label.
    if (x < area.left() - 0.5 || x > area.right() + 0.5) continue;
    LabelPlace place;
    place.Entry = int(p);
    place.X = x;
    const TIntersectionParameters* params = e.ThisIntersect ? e.ThisIntersect->IntersectionParameters.get() : nullptr;
    if (params) {
      if (hideName && hideID)
        place.Text.clear();
      else if (hideID)
        place.Text = params->Static.IntersectionWide.NameOfInt.get();
      else if (hideName)
        place.Text = Format(QStringLiteral("#%d"), {params->Static.IntersectionWide.IDNumber});
      else
        place.Text = params->NameOfIntAndID();
    }
    const double w = metrics.horizontalAdvance(place.Text) + 2;
    // Centred under its line, but kept inside the chart.
    const double left = std::clamp(x - w / 2.0, chartRect.left(), std::max(chartRect.left(), chartRect.right() - w));
    // The upper bound used for left is never below the lower one, as std::clamp requires. A label
    // wider than the chart therefore starts at its left edge.
    size_t row = size_t(int(p) % rows);
    if (!place.Text.isEmpty() && rowEnds[row] + kGap > left) {
      row = 0;
      while (row < rowEnds.size() && rowEnds[row] + kGap > left) ++row;
      if (row == rowEnds.size()) rowEnds.push_back(-1e300);
    }
    if (!place.Text.isEmpty()) rowEnds[row] = left + w;
    place.Box = QRectF(left, footTop + double(row) * h, w, h);
    places.push_back(place);
  }
  return places;
}

// The row count does not depend on the margin being set, because labels and foot are measured from
// the same edge. That is why one pass is enough, although the labels are placed by the old margin.
void TPlotForm::updateBottomMargin() {
  const double h = QFontMetricsF(IntersectionLabelFont()).height();
  // Label rows below the axis title: as many as the layout asks for, more
  // when labels would overlap.
  int rows = std::max<int>(1, model_->LabelRows);
  const QRectF foot(0, chart_->rect().bottom() - chart_->margins().bottom() + h / 2.0, 1, 0);
  for (const LabelPlace& place : IntersectionLabelPlaces())
    rows = std::max(rows, int(std::lround((place.Box.top() - foot.top()) / h)) + 1);
  QMargins m = chart_->margins();
  // One line more than the rows, for the half line left above them, plus what a legend below them
  // takes. With 14-pixel lines and two rows that is 42 pixels. Returning when nothing changed
  // stops the chain of layout signals.
  const int bottom = int(std::ceil((rows + 1) * h)) + legendBelowHeight_;
  if (m.bottom() == bottom) return;
  m.setBottom(bottom);
  chart_->setMargins(m);
}

void TPlotForm::resizeEvent(QResizeEvent* e) {
  QDockWidget::resizeEvent(e);
  // The label rows are settled first, as placeLegend measures the room that they leave.
  updateBottomMargin();
  placeLegend();
}

namespace {

// Each item the legend holds, children after their parents.
std::vector<QGraphicsItem*> LegendItems(const QLegend& legend) {
  const QList<QGraphicsItem*> top = legend.childItems();
  std::vector<QGraphicsItem*> items(top.begin(), top.end());
  // The list grows while it is walked, so it is gone through by index; an insert may move the
  // elements and would invalidate iterators.
  for (size_t i = 0; i < items.size(); ++i) {
    const QList<QGraphicsItem*> children = items[i]->childItems();
    items.insert(items.end(), children.begin(), children.end());
  }
  return items;
}

// The drawn leaves of the legend (its shown entries' marks and labels), each
// in the legend's coordinates.
std::vector<QRectF> LegendLeaves(const QLegend& legend) {
  std::vector<QRectF> out;
  // Containers are passed over since their bounds can include empty room. Hidden entries do not
  // count, so a run kept out of the legend takes no space.
  for (QGraphicsItem* item : LegendItems(legend))
    if (item->childItems().isEmpty() && item->isVisible())
      out.push_back(legend.mapRectFromItem(item, item->boundingRect()));
  return out;
}

// The right edge, in the legend's coordinates, of what the legend draws.
double LegendInkRight(const QLegend& legend) {
  double right = 0;
  for (const QRectF& r : LegendLeaves(legend)) right = std::max(right, r.right());
  return right;
}

// What the legend draws, in its own coordinates.
QRectF LegendInk(const QLegend& legend) {
  QRectF ink;
  for (const QRectF& r : LegendLeaves(legend)) ink |= r;
  return ink;
}

// Whether every shown entry's label is drawn uncut inside the legend's
// first `width` pixels.
bool LegendEntriesWhole(const QLegend& legend, double width) {
  // Keyed by the text as drawn. A label the legend has shortened no longer equals its line's name,
  // so the look-up fails, and that is how a cut entry is recognised.
  std::map<QString, QRectF> drawn;
  for (QGraphicsItem* item : LegendItems(legend))
    if (auto* t = dynamic_cast<QGraphicsTextItem*>(item); t && t->isVisible())
      drawn[t->toPlainText()] = legend.mapRectFromItem(t, t->boundingRect());
  // One pixel of tolerance on each side keeps rounding from making an entry look cut.
  const QRectF inside = QRectF(0, 0, width, legend.geometry().height()).adjusted(-1, -1, 1, 1);
  for (QLegendMarker* m : legend.markers()) {
    if (!m->isVisible()) continue;
    // The label is markup; what it draws is its line's name.
    const auto it = drawn.find(m->series() ? m->series()->name() : m->label());
    if (it == drawn.end() || !inside.contains(it->second)) return false;
  }
  return true;
}


// The rows of the legend's shown entries, top to bottom: each row's top
// and bottom in the legend's coordinates.
std::vector<std::pair<double, double>> LegendRows(const QLegend& legend) {
  std::vector<std::pair<double, double>> rows;
  const QList<QGraphicsItem*> top = legend.childItems();
  std::vector<QGraphicsItem*> items(top.begin(), top.end());
  for (size_t i = 0; i < items.size(); ++i) {
    const QList<QGraphicsItem*> children = items[i]->childItems();
    items.insert(items.end(), children.begin(), children.end());
    auto* t = dynamic_cast<QGraphicsTextItem*>(items[i]);
    if (!t || !t->isVisible() || !t->parentItem()) continue;
    const QRectF entry = legend.mapRectFromItem(t->parentItem(), t->parentItem()->boundingRect()) |
                         legend.mapRectFromItem(t, t->boundingRect());
    // Entries in different columns share a row when their tops are less than half a pixel apart:
    // 10.0 and 10.3 are one row, 24.0 starts another. The row reaches down to its deepest entry.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return std::abs(r.first - entry.top()) < 0.5; });
    if (row == rows.end())
      rows.emplace_back(entry.top(), entry.bottom());
    else
      row->second = std::max(row->second, entry.bottom());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

void TPlotForm::placeLegend() {
  // Setting margins or geometry below can send the chart back here through chartChanged; the flag
  // makes that inner call return. Three places are tried in turn: right of the plot, below the
  // labels, and below with a scroll bar. The room is made through the chart's margins.
  if (placingLegend_) return;
  placingLegend_ = true;
  QLegend* legend = chart_->legend();
  const QRectF chartRect = chart_->rect();
  const QRectF area = chart_->plotArea();
  QMargins margins = chart_->margins();
  int right = chartRightMargin_;
  int below = 0;
  bool scrolls = false;
  // Right of the plot area, from its top down to the intersection labels,
  // in as many columns as the entries need, up to a share of the chart's
  // width.
  const double most = std::floor(chartRect.width() * kLegendWidthShare);
  // The bottom margin may already hold room for a legend below, so that share is given back before
  // measuring. With the chart ending at 600 and a margin of 160, of which 100 is legend, the edge
  // is 540. Otherwise the result would depend on where the legend stood before.
  const double top = area.top(), bottom = chartRect.bottom() - margins.bottom() + legendBelowHeight_;
  if (legend->isVisible() && !legend->markers().isEmpty() && most > 0 && bottom > top) {
    // The bottom axis's last label reaches half its width past the plot area.
    const QString last = QString::asprintf(axisX_->labelFormat().toLatin1().constData(), axisX_->max());
    // Takes the larger of the fixed gap and half the last axis label plus half that gap, so a long
    // number does not run into the legend. The number is printed with the axis's own format, which
    // setAxisLabelFormats keeps to a single floating-point field.
    const int gap = std::max(kLegendGap, QFontMetrics(axisX_->labelsFont()).horizontalAdvance(last) / 2 + kLegendGap / 2);
    const double edge = chartRect.right() - chartRightMargin_;
    // Laid out in all the room first to measure its columns, then in their
    // width; a label it would shorten widens it.
    legend->setGeometry(QRectF(edge - most, top, most, bottom - top));
    const double ink = LegendInkRight(*legend);
    if (ink > 0) {
      qreal l, t, r, b, lr;
      legend->getContentsMargins(&l, &t, &r, &b);
      // Only the right-hand insets, of the legend and of its layout, are used afterwards. The
      // other variables are there because the calls fill four values.
      legend->layout()->getContentsMargins(&l, &t, &lr, &b);
      double width = std::min(most, std::ceil(ink + r + lr + kLegendSlack));
      // Narrowing can make the legend shorten labels, which shows as less drawn width than in the
      // first layout. If 180 pixels were drawn at first and now 172, the width grows by 8 plus the
      // slack and is tried again. Three rounds at most, and no wider than the allowed share.
      for (int i = 0; i < 3; ++i) {
        legend->setGeometry(QRectF(edge - width, top, width, bottom - top));
        const double shown = LegendInkRight(*legend);
        if (shown >= ink - 0.5 || width >= most) break;
        width = std::min(most, width + std::ceil(ink - shown) + kLegendSlack);
      }
      right += int(width) + gap;
      // The plot keeps at least half the width it has without a legend, a
      // share that holds whatever the font or the window. A legend wider
      // than that goes below the intersection labels instead, across the
      // chart, in as few rows as show every entry, taking at most half the
      // plot's height; when they do not all fit there, it scrolls.
      const double bareWidth = area.width() + margins.right() - chartRightMargin_;
      // With a share of one half and 800 pixels for the bare plot, a legend with its gap of 380
      // stays at the side, leaving 420. One of 450 would leave 350, less than 400, and goes below.
      // The bare width is worked out without the present legend, so the choice does not flip back
      // and forth.
      if (bareWidth - (right - chartRightMargin_) < bareWidth * kReadablePlotShare) {
        right = chartRightMargin_;
        const double left = chartRect.left() + margins.left();
        const double across = edge - left;
        const double plotHeight = area.height() + legendBelowHeight_;
        const int tallest = std::max(1, int(std::floor(plotHeight * (1 - kReadablePlotShare))));
        auto placeBelow = [&](int height) {
          legend->setGeometry(QRectF(left, chartRect.bottom() - height, across, height));
        };
        // The fewest rows (least height) that show every entry whole.
        int lo = std::min(tallest, QFontMetrics(legend->font()).height()), hi = tallest;
        // Halves the range, taking it that entries whole at one height are whole at a greater one.
        // From 14 to 100 with 37 as the answer, it tries 57, 35, 46 and so on down to 37.
        while (lo < hi) {
          const int mid = lo + (hi - lo) / 2;
          placeBelow(mid);
          if (LegendEntriesWhole(*legend, across - r - lr))
            hi = mid;
          else
            lo = mid + 1;
        }
        // The last height tried need not be the one found, so the legend is laid out again. The
        // upper end was assumed and may be untested, hence the check that follows.
        placeBelow(hi);
        if (LegendEntriesWhole(*legend, across - r - lr)) {
          below = hi;
        } else {
          below = scrollingLegendBelow(left, across, tallest);
          scrolls = true;
        }
      }
    }
  }
  if (!scrolls) {
    // These were set by scrollingLegendBelow. Any other placement has to clear them, or the wheel
    // and scrollLegendTo would go on moving a legend that no longer scrolls.
    legendScrolls_ = false;
    legendRowTops_.clear();
    legendFrame_->setFlag(QGraphicsItem::ItemClipsChildrenToShape, false);
    legendScroll_->hide();
  }
  if (legendBelowHeight_ != below) {
    // Exchanges just the legend's part and leaves the label rows alone: a margin of 160 holding
    // 100 of legend becomes 120 when the legend needs 60.
    margins.setBottom(margins.bottom() - legendBelowHeight_ + below);
    legendBelowHeight_ = below;
  }
  if (margins.right() != right || margins != chart_->margins()) {
    margins.setRight(right);
    chart_->setMargins(margins);
    // Called while the chart lays itself out (its plot area moved), the
    // chart keeps the plot area it is placing and drops these margins until
    // something else lays it out again: lay it out afresh once it is done.
    if (!settlePending_ && !outputLayout_) {
      // One request is enough however many changes come before it runs. While output is laid out
      // none is queued, since that code calls settleLayout itself.
      settlePending_ = true;
      // Queued, so it runs after the chart's present layout is finished. With this form as context
      // it is dropped if the form is gone by then. The flag is cleared after settling, so the
      // placements made in there do not queue another round.
      QMetaObject::invokeMethod(
          this,
          [this] {
            settleLayout();
            settlePending_ = false;
          },
          Qt::QueuedConnection);
    }
  }
  if (legendScrolls_) {
    legendFrame_->setRect(legendWindow_);
    const QRectF bar(legendWindow_.right(), legendWindow_.top(), legendScroll_->sizeHint().width(),
                     legendWindow_.height());
    legendScroll_->setGeometry(
        view_->mapFromScene(chart_->mapRectToScene(bar)).boundingRect().intersected(view_->viewport()->rect()));
    legendScroll_->show();
  }
  placingLegend_ = false;
}

// The legend below the plot with more entries than fit in Tallest pixels:
// laid out whole at the height its entries need across the chart (less the
// scroll bar), shown through a window of as many whole rows as fit.
// Returns the height taken below the plot.
int TPlotForm::scrollingLegendBelow(double Left, double Across, int Tallest) {
  QLegend* legend = chart_->legend();
  qreal l, t, r, b;
  legend->getContentsMargins(&l, &t, &r, &b);
  // The scroll bar stands to the right of the entries, so its width is taken off first; at least
  // one pixel remains.
  const double width = std::max(1.0, Across - legendScroll_->sizeHint().width());
  const double bottom = chart_->rect().bottom();
  // Each trial really lays out the legend and leaves it that way. After the search the chosen
  // height therefore has to be applied once more.
  auto inside = [&](double height) {
    legend->setGeometry(QRectF(Left, bottom, width, height));
    const QRectF ink = LegendInk(*legend);
    return ink.right() <= width + 0.5 && ink.bottom() <= height + 0.5;
  };
  // The least height, a line at a time, that shows every entry whole (the
  // columns the legend makes change with its height); failing that (an
  // entry wider than the chart), the least that holds every entry.
  const int line = std::max(1, QFontMetrics(legend->font()).height());
  // An upper limit for the search: two lines per entry and two to spare beyond the visible height.
  // With 20 entries and 14-pixel lines that adds 588 pixels.
  const int most = Tallest + int(legend->markers().size() + 1) * 2 * line;
  int height = 0, held = 0;
  // Remembers two heights: the first that holds the drawn entries, and the first at which none is
  // cut either. The latter ends the loop and is preferred; if neither turns up, the limit is used.
  for (int h = Tallest; h <= most && height == 0; h += line) {
    if (!inside(h)) continue;
    if (held == 0) held = h;
    if (LegendEntriesWhole(*legend, width - r)) height = h;
  }
  const int hi = height > 0 ? height : held > 0 ? held : most;
  inside(hi);
  const auto rows = LegendRows(*legend);
  legendRowTops_.clear();
  for (const auto& row : rows) legendRowTops_.push_back(row.first);
  // As many rows as fit below the plot, wherever the window starts.
  const double above = rows.empty() ? t : rows.front().first;
  int shown = std::max<int>(1, int(rows.size()));
  double window = 0;
  // Rows can differ in height, so the window is sized for the tallest run of that many rows,
  // wherever it starts. With ten adjoining rows of 14, insets of 5 above and below and 80 pixels
  // to fill, six rows need 94 and five need exactly 80, so five are shown. A single row is
  // accepted even if it does not fit.
  for (; shown >= 1; --shown) {
    window = 0;
    for (size_t i = 0; i + size_t(shown) <= rows.size(); ++i)
      window = std::max(window, rows[i + size_t(shown) - 1].second - rows[i].first);
    if (shown == 1 || above + window + b <= Tallest) break;
  }
  window = std::ceil(window);
  const int below = int(std::ceil(above + window + b));
  legendLeft_ = Left;
  legendWidth_ = width;
  legendHeight_ = hi;
  legendWindow_ = QRectF(Left, bottom - below + above, width, window);
  legendScrolls_ = true;
  legendFrame_->setRect(legendWindow_);
  legendFrame_->setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
  // A smaller range can change the bar's value, which would scroll the legend halfway through this
  // set-up. The signals are blocked, and the scroll is done once at the end with the value the bar
  // has kept, so the position survives a new layout.
  const QSignalBlocker quiet(legendScroll_);
  // The value is the first row shown, so the last one allowed still fills the window: ten rows
  // with five shown give 0 to 5.
  legendScroll_->setRange(0, std::max(0, int(rows.size()) - shown));
  legendScroll_->setPageStep(shown);
  scrollLegendTo(legendScroll_->value());
  return below;
}

void TPlotForm::scrollLegendTo(int Row) {
  if (!legendScrolls_ || legendRowTops_.empty()) return;
  const size_t row = size_t(std::clamp(Row, 0, int(legendRowTops_.size()) - 1));
  // The whole legend is shifted up under the clipping frame. With the window's top at 500 and the
  // row's top at 33, the legend starts at 467 and the row lands on the window's edge.
  chart_->legend()->setGeometry(
      QRectF(legendLeft_, legendWindow_.top() - legendRowTops_[row], legendWidth_, legendHeight_));
}

bool TPlotForm::wheelOverLegend(QPoint ViewportPos, int Delta) {
  if (!legendScrolls_ || !legendScroll_->isVisible()) return false;
  // The scroll bar belongs to the area as well, so the wheel behaves alike over both.
  const QRectF over = legendWindow_.adjusted(0, 0, legendScroll_->width(), 0);
  if (!view_->mapFromScene(chart_->mapRectToScene(over)).boundingRect().contains(ViewportPos)) return false;
  // A notch (120) is a row; finer wheels add up to one.
  wheelRest_ += Delta;
  // Three turns of 50 add up to 150, which moves one row and leaves 30. Division rounds towards
  // zero, so turning the other way works the same with signs reversed. True is returned even if no
  // row moved yet, so the chart does not take the event.
  const int rows = wheelRest_ / 120;
  wheelRest_ -= rows * 120;
  legendScroll_->setValue(legendScroll_->value() - rows);
  return true;
}

void TPlotForm::settleLayout() {
  // Plot area, axis labels, margins and legend depend on one another, so the layout is repeated
  // until a round changes nothing. The limit of six ends it if two states should keep alternating.
  for (int i = 0; i < 6; ++i) {
    const QRectF before = chart_->plotArea();
    const QMargins margins = chart_->margins();
    chart_->layout()->invalidate();
    chart_->layout()->activate();
    placeLegend();
    if (chart_->plotArea() == before && chart_->margins() == margins) break;
  }
}

QSizeF TPlotForm::beginOutputLayout() {
  // Returns the size to draw the output at. A legend that scrolls on screen would be cut in a
  // picture, so the chart is enlarged step by step, for example from 800 by 400 to 1000 by 500,
  // until it no longer scrolls; after the last step it is taken as it is. Pair each call with
  // endOutputLayout and do not nest them: a second call would forget the enlargement.
  outputLayout_ = false;
  if (!legendScrolls_) return QSizeF(view_->size());
  shownSize_ = chart_->size();
  // Set before the first resize, which already leads into placeLegend, so that no delayed settling
  // is queued for a passing size.
  outputLayout_ = true;
  for (const double grow : {1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0}) {
    chart_->resize(shownSize_ * grow);
    settleLayout();
    if (!legendScrolls_) break;
  }
  return chart_->size();
}

void TPlotForm::endOutputLayout() {
  // Nothing to undo when the chart was not enlarged, so callers can call this in either case.
  if (!outputLayout_) return;
  outputLayout_ = false;
  chart_->resize(shownSize_);
  settleLayout();
}

void TPlotForm::renderOutput(QPainter& Painter, const QRectF& Target) {
  // At its normal size the chart fills the view and the view is rendered. An enlarged chart is
  // bigger than the view, so its rectangle of the scene is rendered instead, with antialiasing
  // asked for here because the view's own setting has no part in it. An empty Target means the
  // painter's whole device.
  if (!outputLayout_) {
    view_->render(&Painter, Target);
    return;
  }
  Painter.setRenderHint(QPainter::Antialiasing);
  view_->scene()->render(&Painter, Target, QRectF(chart_->scenePos(), chart_->size()), Qt::KeepAspectRatio);
}

void TPlotForm::chartChanged() {
  // The overlays are made late in the constructor, so there is nothing to settle before that. The
  // order below matters: label formats change the axis widths, the margin holds the label rows,
  // the legend takes what is left, and the note and overlays read the final plot area.
  if (!intersections_) return;
  setAxisLabelFormats();
  updateBottomMargin();
  placeLegend();
  if (emptyNote_) {
    const QString note = model_->EmptyPlotNote();
    if (note != emptyNote_->toPlainText()) emptyNote_->setPlainText(note);
    const QRectF area = chart_->plotArea();
    const qreal margin = 12;
    emptyNote_->setTextWidth(std::max<qreal>(area.width() - 2 * margin, 50));
    emptyNote_->setPos(area.topLeft() + QPointF(margin, margin));
    emptyNote_->setVisible(!note.isEmpty());
  }
  intersections_->refresh();
  axisMarks_->refresh();
  highlights_->refresh();
}

void TPlotForm::setAxisLabelFormats() {
  // Enough decimals that neighbouring ticks read differently (an empty plot
  // spans 0 to 1).
  auto format = [](QValueAxis* axis, int decimals) {
    const int ticks = axis->tickCount();
    const double step = ticks > 1 ? (axis->max() - axis->min()) / (ticks - 1) : 0;
    // A step of 0.05 gives 1.3, rounded up to 2 decimals. The tiny subtraction keeps a step of 0.1
    // at one decimal when the logarithm comes out a hair above 1.
    if (step > 0 && step < 1) decimals = std::max(decimals, int(std::ceil(-std::log10(step) - 1e-9)));
    const QString f = QStringLiteral("%.%1f").arg(std::clamp(decimals, 0, 6));
    // Setting a format makes the chart lay itself out again and can lead back here, so an
    // unchanged one is left alone.
    if (axis->labelFormat() != f) axis->setLabelFormat(f);
  };
  format(axisX_, model_->Units.DistanceDecimals() > 1 ? 2 : 0);
  format(axisY_, 0);
}

QGraphicsItem* TPlotForm::IntersectionLayer() const { return intersections_; }

void TPlotForm::paintIntersections(QPainter& painter) {
  const QRectF area = chart_->plotArea();
  TDiagramRoute* d = model_->Diagram();
  const TColorFontRecord labelFont = d ? d->TripPlotCharFont[6] : TColorFontRecord{};
  painter.setFont(IntersectionLabelFont());
  for (const LabelPlace& place : IntersectionLabelPlaces()) {
    // The line across the plot is drawn even where the label is empty, as when both name and
    // number are hidden. The grey leader joins it to a label that may sit several rows down, and
    // the white box behind the text covers what was painted there before.
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(place.X, area.top()), QPointF(place.X, area.bottom()));
    painter.setPen(QPen(Qt::gray, 1));
    painter.drawLine(QPointF(place.X, area.bottom()), QPointF(place.X, place.Box.top()));
    if (place.Text.isEmpty()) continue;
    painter.fillRect(place.Box, Qt::white);
    painter.setPen(ColorFromTColor(labelFont.Color));
    painter.drawText(place.Box, Qt::AlignCenter, place.Text);
  }
}

void TPlotForm::paintHighlights(QPainter& painter) {
  if (!ShowsIndividualRuns(model_->IncludedSpeeds)) return;
  const QRectF area = chart_->plotArea();
  // Pairs runs and lines by index, as addRunLines made them; the double bound keeps this inside
  // both lists.
  for (size_t k = 0; k < runLines_.size() && k < model_->SeriesList.size(); ++k) {
    const TPlotSeries& run = *model_->SeriesList[k];
    if (!run.TripLog || run.TripLog->HighlightedPoints.empty()) continue;
    const auto& marked = run.TripLog->HighlightedPoints;
    QLineSeries* line = runLines_[k];
    const QColor color = line->pen().color();
    for (size_t i = 0; i < run.Table.size() && int(i) < line->count(); ++i) {
      // HighlightedPoints holds point numbers of the trip log, not positions in this run's table,
      // so each entry is compared by its PointIndex.
      if (std::find(marked.begin(), marked.end(), run.Table[i].PointIndex) == marked.end()) continue;
      const QPointF at = chart_->mapToPosition(line->at(int(i)), line);
      if (!area.contains(at)) continue;
      // A square of five pixels centred on the rounded position: a point at 100.4 covers 98 up to
      // 103. It takes the run's line colour.
      painter.fillRect(QRectF(std::lround(at.x()) - 2, std::lround(at.y()) - 2, 5, 5), color);
    }
  }
}

// ---------------------------------------------------------------------------
// Zoom, scroll and the pop-up

void TPlotForm::RubberBandDone(QRectF From, QPointF To) {
  const QPointF from = From.topLeft();
  // Drawn backwards (to the left or upwards): every zoom is taken back.
  if (To.x() < from.x() || To.y() < from.y()) {
    UndoZoom();
    return;
  }
  const QRectF rect = QRectF(from, To).normalized() & chart_->plotArea();
  // A strip thinner than a pixel would zoom to almost no range at all, so it is ignored. The band
  // is first cut to the plot area, since a drag may end outside it.
  if (rect.width() < 1 || rect.height() < 1) return;
  justUndidZoom_ = false;
  // The tick count is carried over the zoom because GetPageLayout works out the label step from
  // it.
  const int ticks = axisX_->tickCount();
  chart_->zoomIn(rect);
  axisX_->setTickCount(ticks);
  emit ChangeNotifier().ViewActivated(this, true);
}

void TPlotForm::UndoZoom() {
  fitAxes();
  justUndidZoom_ = true;
  // The page commands see the whole artery again.
  emit ChangeNotifier().ViewActivated(this, true);
}

// Qt's scroll moves the visible range to the right and upwards for positive values, while pixels
// count downwards. A drag of 10 right and 5 down therefore becomes (-10, 5).
void TPlotForm::ScrollBy(QPointF Pixels) {
  // The chart follows the mouse.
  chart_->scroll(-Pixels.x(), Pixels.y());
  emit ChangeNotifier().ViewActivated(this, true);
}

// The point under the click is selected before the menu opens, because the trip log commands in it
// act on the collection's selection. When no run is hit the selected indexes stay as they were,
// and only the two nearness flags are cleared.
void TPlotForm::PopupAt(QPoint ViewportPos, QPoint GlobalPos) {
  TTripLogCollection& c = TripLogCollection();
  int run = -1, entry = -1;
  const bool onRun = ShowsIndividualRuns(model_->IncludedSpeeds) &&
                     RunPointAt(view_->mapToScene(ViewportPos), run, entry) && selectRunPoint(run, entry);
  if (!onRun) {
    // Nothing of a run under the click: the point commands have nothing to act on.
    c.VeryCloseToSelectedTripLogPoint = false;
    c.PrettyCloseToSelectedTripLogPoint = false;
  }
  emit ChangeNotifier().ViewActivated(this, true);
  emit ChangeNotifier().SelectionChanged(SelectionChange::TripLogPoints);
  PopupMenu->popup(GlobalPos);
}

void TPlotForm::fillTripLogMenu() {
  // The commands a plot offers on its trip logs; nullptr is a separator.
  static const char* const kCommands[] = {"ViewTripLogPropertiesAction",     "ViewTripLogDetailsAction",
                                          "ViewTripLogPlaybackAction",       nullptr,
                                          "EditCopyTripLogAsKMLAction",      "EditCopyTripLogAsGPXAction",
                                          "EditCopyTripLogStopsAsKMLAction", nullptr,
                                          "EditDeleteTripLogPointAction",    "EditDeleteTripLogRunAction",
                                          "EditEnableOnlyTripLogRunAction",  "EditSplitTripLogAction"};
  // The commands belong to the owner window and are only borrowed, so clearing the menu removes
  // them without deleting them; the separators, which are the menu's own, go with it. A command
  // the owner does not have is left out.
  TripLogMenu->clear();
  if (!owner_) return;
  for (const char* name : kCommands) {
    if (!name)
      TripLogMenu->addSeparator();
    else if (QAction* a = owner_->findChild<QAction*>(QLatin1String(name)))
      TripLogMenu->addAction(a);
  }
  // isEmpty does not count separators, so a menu holding nothing else is disabled too.
  TripLogMenu->setEnabled(!TripLogMenu->isEmpty());
}

QPair<QString, QString> TPlotForm::PositionTexts(QPointF v) const {
  return {Format(QStringLiteral("%s: %10.*f "), {axisX_->titleText(), model_->Units.DistanceDecimals(), v.x()}),
          Format(QStringLiteral("%s:%10.1f  "), {axisY_->titleText(), v.y()})};
}

void TPlotForm::mouseMovedTo(QPoint at) {
  const QPointF pixel = view_->mapToScene(at);
  // Tested by the pixel's middle, the same way a press is, so the position text appears exactly
  // where a zoom can start.
  if (chart_->plotArea().contains(view_->PixelCentre(at))) {
    const auto texts = PositionTexts(chart_->mapToValue(pixel));
    PlotFormHost().SetPositionText(texts.first, texts.second);
  } else {
    PlotFormHost().SetPositionText(QString(), QString());
  }
  // Outside the plot area too: the hint then finds nothing and drops its balloon.
  PlotFormHost().TripLogInfoPoint(view_->viewport(), at);
}

// ---------------------------------------------------------------------------
// Changes from the program

void TPlotForm::UpdateSeriesForTripLog(TTripLog* Log) {
  if (!Log || !model_->IsUsingTripLog(Log) || !model_->Diagram()) return;
  auto& list = model_->SeriesList;
  // The trip log's runs are plotted afresh in their place: runs found anew
  // (after a split) get lines, runs that went leave.
  const auto first = std::find_if(list.begin(), list.end(), [Log](const auto& r) { return r->TripLog == Log; });
  // The place of the log's first run, so the new runs can go back there and the other runs keep
  // their order.
  const long at = long(first - list.begin());
  model_->RemoveTripLog(Log);
  const size_t before = list.size();
  // A log no longer in the collection is not plotted again, so its runs simply leave. The rotation
  // then has nothing to move.
  if (TripLogCollection().GetTripLogIndex(Log) >= 0) PlotTravelForDiagram(*Log, *model_->Diagram(), *model_);
  // Say the list was A, B, C and B was split. Removing B leaves A, C; plotting adds B1 and B2 at
  // the end; rotating from position 1 gives A, B1, B2, C.
  std::rotate(list.begin() + at, list.begin() + long(before), list.end());
  // The distance warning is given when the plot opens, not at every edit.
  model_->Rebuild();
  rebuildChart();
}

// A null log stands for all of them and empties the plot. The model is recomputed only if a run
// really went.
void TPlotForm::RemoveTripLog(const TTripLog* Log) {
  bool changed = false;
  if (!Log) {
    changed = !model_->SeriesList.empty();
    model_->SeriesList.clear();
  } else {
    changed = model_->RemoveTripLog(Log);
  }
  if (!changed) return;
  model_->Rebuild();
  rebuildChart();
}

void TPlotForm::DeleteIntersect(TDiagramRoute* Diagram, IntersectionLink* Intersect) {
  if (Diagram != model_->Diagram()) return;
  model_->DeleteIntersect(Intersect);
  // Recomputes what is derived from the intersections, without a full Rebuild. SetTimePlot goes
  // through the same four steps after changing the plotted quantity.
  model_->CreateAverageSeries();
  model_->ComputeLinkAverages();
  model_->AddSpeedCategorySeries();
  model_->AddThresholdSeries();
  rebuildChart();
}

void TPlotForm::DiagramSpeedChanged(TDiagramRoute* Diagram, int SpeedType) {
  // The range is checked before the cast, as the number comes from outside and the enumeration
  // would take it unchecked. A speed the plot does not show needs no work.
  if (Diagram != model_->Diagram() || SpeedType < 0 || SpeedType >= 16 ||
      !IncludesSpeed(model_->IncludedSpeeds, TIncludedSpeedsIndex(SpeedType)))
    return;
  if (model_->DiagramSpeedChanged(SpeedType)) rebuildChart();
}

bool TPlotForm::CloseIfUsingDiagram(TDiagramRoute* Diagram) {
  if (Diagram != model_->Diagram()) return false;
  close();
  return true;
}

// The menu mark is set before the early return, so it is right even when the type does not change.
// setChecked does not emit triggered, so this does not call itself.
void TPlotForm::SetTimePlot(bool Time) {
  (Time ? TimeVsDistance : SpeedVsDistance)->setChecked(true);
  if (model_->TimePlot == Time) return;
  model_->TimePlot = Time;
  model_->CreateAverageSeries();
  model_->ComputeLinkAverages();
  model_->AddSpeedCategorySeries();
  model_->AddThresholdSeries();
  rebuildChart();
}

void TPlotForm::closeEvent(QCloseEvent* e) {
  // Closing is sent first, while the plot is still whole and listed. After that it leaves the list
  // and drops its notices, so that nothing is plotted into it between now and the deferred
  // deletion.
  emit Closing(this);
  auto& plots = OpenTripLogPlots();
  plots.erase(std::remove(plots.begin(), plots.end(), this), plots.end());
  // The next plot opens with the type this one had.
  TTandDOptions().Record.PlotType = model_->TimePlot ? 1 : 0;
  SaveTTandDOptions();
  disconnect(&ChangeNotifier(), nullptr, this, nullptr);
  e->accept();
  hide();
  // Deletion waits for the event loop: this event is still being handled, and TPlotWindowServices
  // may be holding the pointer in its loop.
  deleteLater();
}

// ---------------------------------------------------------------------------
// Fonts and pens

void TPlotForm::SetChartFonts() {
  TDiagramRoute* d = model_->Diagram();
  if (!d) return;
  // The records by index: 0 title, 1 legend, 2 and 3 the left axis's title and labels, 4 and 5 the
  // same for the bottom axis. Number 6 is the intersection labels, read in IntersectionLabelFont.
  // New fonts change widths and heights, so margin and legend are settled at the end.
  const TColorFontRecord* f = d->TripPlotCharFont;
  chart_->setTitleFont(plotFontOf(f[0]));
  chart_->setTitleBrush(ColorFromTColor(f[0].Color));
  chart_->legend()->setFont(plotFontOf(f[1]));
  chart_->legend()->setLabelColor(ColorFromTColor(f[1].Color));
  axisY_->setTitleFont(plotFontOf(f[2]));
  axisY_->setTitleBrush(ColorFromTColor(f[2].Color));
  axisY_->setLabelsFont(plotFontOf(f[3]));
  axisY_->setLabelsColor(ColorFromTColor(f[3].Color));
  axisX_->setTitleFont(plotFontOf(f[4]));
  axisX_->setTitleBrush(ColorFromTColor(f[4].Color));
  axisX_->setLabelsFont(plotFontOf(f[5]));
  axisX_->setLabelsColor(ColorFromTColor(f[5].Color));
  updateBottomMargin();
  placeLegend();
  view_->viewport()->update();
}

void TPlotForm::SetChartPenStyle() {
  TDiagramRoute* d = model_->Diagram();
  if (!d) return;
  const int dir = model_->HonoredDirection() == DILeft ? 1 : 0;
  TTripLogPlotPenStyle* pens = d->TripLogPlotPenStyle[dir];
  // Per axis: the line, the grid and the minor grid, the ticks and the minor
  // ticks take their records. The chart has no tick pen or length of its
  // own: the plot draws the axis lines and ticks itself (paintAxisMarks).
  for (int a = 0; a < 2; ++a) {
    QValueAxis* axis = a == 0 ? axisX_ : axisY_;
    AxisMarks& marks = marks_[a];
    // Five records for each axis, the bottom one first, so the left axis starts at 5. Within an
    // axis: 0 line, 1 grid, 2 minor grid, 3 ticks, 4 minor ticks.
    TTripLogPlotPenStyle* r = pens + a * 5;
    // Works in two directions. An applied record is put on the chart; one not applied is
    // overwritten with the pen the chart came with, in the diagram's own data. In that case only
    // the shown bit of PenProperty is replaced and its other bits stay.
    auto apply = [](TTripLogPlotPenStyle& rec, const QPen& chartPen, bool chartVisible, auto setPen, auto setVisible) {
      QPen pen = chartPen;
      if (rec.PenProperty & kPenPropertyApplied) {
        pen.setColor(ColorFromTColor(rec.Color));
        pen.setWidth(std::max(0, int(rec.Width)));
        pen.setStyle(plotQtPenStyle(rec.Style));
        setPen(pen);
        setVisible((rec.PenProperty & kPenPropertyShown) != 0);
      } else {
        // The chart's own pen, as the plot was made: so that taking back an
        // applied style gives the chart its first look again.
        setPen(pen);
        setVisible(chartVisible);
        rec.Color = TColorFromColor(pen.color());
        rec.Width = pen.width();
        rec.Style = TPenStyle(plotOwnPenStyle(pen.style()));
        rec.PenProperty = uint8_t((rec.PenProperty & ~kPenPropertyShown) | (chartVisible ? kPenPropertyShown : 0));
      }
    };
    // A tick record also gives the tick's length, or takes the chart's.
    auto applyTick = [&apply](TTripLogPlotPenStyle& rec, const QPen& chartPen, bool chartVisible, int chartLength,
                              AxisMarks::Tick& tick) {
      apply(
          rec, chartPen, chartVisible, [&tick](const QPen& p) { tick.Pen = p; },
          [&tick](bool v) { tick.Shown = v; });
      if (rec.PenProperty & kPenPropertyApplied) {
        // As the style dialog's edit allows: a length from a damaged file
        // draws no longer than that.
        tick.Length = std::clamp(int(rec.Length), 0, kMaxTickLength);
      } else {
        tick.Length = chartLength;
        rec.Length = chartLength;
      }
    };
    // The pens saved by the constructor, not the axis's present ones: the line is hidden further
    // down, and asking the axis at the next call would take that for its original state.
    const ChartPens& own = chartPens_[a];
    apply(
        r[0], own.Pen[0], own.Visible[0],
        [&marks, axis](const QPen& p) {
          marks.Line = p;
          axis->setLinePen(p);
        },
        [&marks](bool v) { marks.LineShown = v; });
    // The chart's own line would draw its own ticks with it.
    axis->setLineVisible(false);
    apply(
        r[1], own.Pen[1], own.Visible[1], [axis](const QPen& p) { axis->setGridLinePen(p); },
        [axis](bool v) { axis->setGridLineVisible(v); });
    apply(
        r[2], own.Pen[2], own.Visible[2], [axis](const QPen& p) { axis->setMinorGridLinePen(p); },
        [axis](bool v) { axis->setMinorGridLineVisible(v); });
    // The chart drew its ticks with the axis line's pen, minor ones where
    // the record shows them or the minor grid asks for its divisions.
    const bool ownMinor = (r[4].PenProperty & kPenPropertyShown) || axis->isMinorGridLineVisible();
    // ownMinor above had to be worked out after the minor grid record was applied and before the
    // call for r[4], which may rewrite the very bit it reads.
    applyTick(r[3], own.Pen[0], own.Visible[0], kChartTickLength, marks.Major);
    applyTick(r[4], own.Pen[0], ownMinor, kChartMinorTickLength, marks.Minor);
    // The divisions serve the minor grid and the minor ticks alike, so they are kept while either
    // is shown. With neither, zero turns them off, and paintAxisMarks draws no minor ticks.
    axis->setMinorTickCount(marks.Minor.Shown || axis->isMinorGridLineVisible() ? kMinorTicks : 0);
  }
  if (axisMarks_) axisMarks_->refresh();
  view_->viewport()->update();
}

void TPlotForm::paintAxisMarks(QPainter& painter) {
  const QRectF area = chart_->plotArea();
  for (int a = 0; a < 2; ++a) {
    const QValueAxis* axis = a == 0 ? axisX_ : axisY_;
    const AxisMarks& marks = marks_[a];
    const double lo = axis->min(), hi = axis->max();
    // Ticks point away from the plot area: down from the bottom axis, left
    // of the left one.
    auto at = [&](double v) {
      const double f = (v - lo) / (hi - lo);
      return a == 0 ? area.left() + f * area.width() : area.bottom() - f * area.height();
    };
    auto tick = [&](double v, int length) {
      const double p = at(v);
      if (a == 0)
        painter.drawLine(QPointF(p, area.bottom()), QPointF(p, area.bottom() + length));
      else
        painter.drawLine(QPointF(area.left(), p), QPointF(area.left() - length, p));
    };
    const int ticks = axis->tickCount();
    // Qt spreads tickCount ticks evenly with one at either end, so the step divides the range by
    // one less: five ticks over 0 to 100 are 25 apart.
    if (hi > lo && ticks > 1) {
      const double step = (hi - lo) / (ticks - 1);
      const int minor = axis->minorTickCount();
      if (marks.Minor.Shown && marks.Minor.Length > 0 && minor > 0) {
        QPen pen = marks.Minor.Pen;
        // A flat cap ends the tick exactly at its length; the default square cap would add half
        // the pen's width at both ends, and one of them would reach into the plot area.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        // Minor ticks fall between neighbouring major ones. With a step of 25 and four divisions
        // they stand at 5, 10, 15 and 20 past each major tick.
        for (int i = 0; i + 1 < ticks; ++i)
          for (int j = 1; j <= minor; ++j) tick(lo + (i + double(j) / (minor + 1)) * step, marks.Minor.Length);
      }
      if (marks.Major.Shown && marks.Major.Length > 0) {
        QPen pen = marks.Major.Pen;
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        for (int i = 0; i < ticks; ++i) tick(lo + i * step, marks.Major.Length);
      }
    }
    if (marks.LineShown) {
      painter.setPen(marks.Line);
      if (a == 0)
        painter.drawLine(area.bottomLeft(), area.bottomRight());
      else
        painter.drawLine(area.bottomLeft(), area.topLeft());
    }
  }
}

// ---------------------------------------------------------------------------
// Pages

TPlotPageLayout TPlotForm::GetPageLayout() const {
  // Pages follow from the range now visible and its label step, so zooming or scrolling alters
  // both the page count and the current page.
  const int ticks = axisX_->tickCount();
  const double step = ticks > 1 ? (axisX_->max() - axisX_->min()) / (ticks - 1) : 0;
  double last = 0;
  // Searched from the end, as trailing entries can have a distance of zero. The distance is in
  // feet and is converted to the axis's unit, in which the other arguments are given.
  for (auto it = model_->IntersectPositions.rbegin(); it != model_->IntersectPositions.rend(); ++it)
    if (it->CumulativeDistance != 0) {
      last = it->CumulativeDistance * model_->Units.DistancePerFoot();
      break;
    }
  return GetPlotPageLayout(axisX_->min(), axisX_->max(), step, last);
}

int TPlotForm::GetPage() const { return GetPageLayout().CurrentPage; }
int TPlotForm::GetPageCount() const { return GetPageLayout().PageCount; }

void TPlotForm::SetPage(int Page, bool) {
  const TPlotPageLayout p = GetPageLayout();
  if (p.PageWidth <= 0) return;
  const double width = axisX_->max() - axisX_->min();
  // A page starts at its number times the page width: page 3 with a width of 2 starts at 6.
  // Numbers outside the pages are taken to the first or last one.
  const double from = std::clamp(Page, 0, p.PageCount - 1) * p.PageWidth;
  // The visible width stays; the step of the labels with it.
  const int ticks = axisX_->tickCount();
  axisX_->setRange(from, from + width);
  axisX_->setTickCount(ticks);
  view_->viewport()->update();
}

// ---------------------------------------------------------------------------
// Commands

void TPlotForm::CopyPlot() {
  // Both pictures are drawn within one output layout, so they have the same size and arrangement.
  const QSize size = beginOutputLayout().toSize();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    renderOutput(painter, QRectF());
  }
  QByteArray svg;
  {
    // The SVG is complete only when its painter has ended, so painter, generator and buffer all
    // close with this block before the bytes are handed on.
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    QPainter painter(&generator);
    renderOutput(painter, QRectF());
  }
  endOutputLayout();
  // The clipboard takes ownership of the data. It offers the same plot as picture, SVG and tabbed
  // text, and the receiving program takes the form it understands.
  auto* data = new QMimeData;
  data->setImageData(image);
  data->setData(QStringLiteral("image/svg+xml"), svg);
  data->setText(BuildPlotTable(*model_).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
  QApplication::clipboard()->setMimeData(data);
}

bool TPlotForm::PrintPlot() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  const int count = GetPageCount();
  const int current = GetPage();
  // Pages count from 0 in the plot and from 1 in the dialog, so plot page 2 is offered as 3.
  printer.setFromTo(current + 1, current + 1);
  {
    QPrintDialog dialog(&printer, this);
    dialog.setProperty("HelpContext", kTripPlotPrintHelpContext);  // for F1
    dialog.setMinMax(1, count);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
  }
  // Neither a page range nor the current page chosen means all pages. The clamps below also put a
  // reversed range right: from 5 to 2 prints page 5 alone.
  int from = 1, to = count;
  if (printer.printRange() == QPrinter::PageRange) {
    from = std::clamp(printer.fromPage(), 1, count);
    to = std::clamp(printer.toPage(), from, count);
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    from = to = current + 1;
  }
  PrintTo(printer, from - 1, to - 1);
  return true;
}

void TPlotForm::PrintTo(QPrinter& Printer, int FromPage, int ToPage) {
  // Printing pages moves the axis of the plot on screen, so its range is remembered and set back
  // afterwards, whether or not the printing succeeded.
  const double min = axisX_->min(), max = axisX_->max();
  Printer.setPageOrientation(QPageLayout::Landscape);
  beginOutputLayout();
  QString error;
  const bool printed = PrintOrWriteFile(
      Printer,
      [&](QPagedPaintDevice& device) {
        // The painter's origin is already at the corner of the printable area, so the rectangle is
        // moved to start at zero; otherwise the margins would count twice.
        const QRect paper = device.pageLayout().paintRectPixels(device.logicalDpiX());
        QPainter painter(&device);
        for (int page = FromPage; page <= ToPage; ++page) {
          // A new page is asked for between pages but not before the first, which the device opens
          // by itself.
          if (page > FromPage) device.newPage();
          SetPage(page, false);
          renderOutput(painter, QRectF(paper.translated(-paper.topLeft())));
        }
        painter.end();
      },
      &error);
  axisX_->setRange(min, max);
  endOutputLayout();
  if (!printed) MessageDlg(error, mtError, btn(mbOK));
}

// ---------------------------------------------------------------------------
// Title, legend, style

void TPlotForm::SetPlotTitle(const QString& Title) {
  // The plain text is kept beside the markup, since SaveSummary writes the title into its table
  // line by line.
  title_ = Title;
  // The chart shows a title as rich text: each line on its own.
  chart_->setTitle(plotRichText(Title));
}

bool TPlotForm::LegendVisible() const { return chart_->legend()->isVisible(); }
void TPlotForm::SetLegendVisible(bool Visible) {
  chart_->legend()->setVisible(Visible);
  // A hidden legend must give its room back to the plot, and a shown one needs it again.
  placeLegend();
}

void TPlotForm::PushUndo(std::unique_ptr<TUndoOperation> Operation) { DocumentUndoList().Add(std::move(Operation)); }

void TPlotForm::EditProperties() {
  TTripPlotStyleForm dialog(this, model_->Diagram());
  ExecDialog(dialog);
}

// ---------------------------------------------------------------------------
// Link colours on the network view

bool TPlotForm::HasLinkSummary(int Type, int Kind) const {
  // Checks the numbers before they are used as indexes, so callers may pass anything. A summary
  // needs both a line and at least one series that went into it.
  if (Type < 0 || Type >= kPlotTypeCount || Kind < 0 || Kind > 1) return false;
  const TPlotSeriesAverageSummary& s = model_->LinkAverageSummary[Type];
  return s.HasLine[Kind] && s.AvgSeriesCount > 0;
}

bool TPlotForm::ColorLinksBySpeed(int Type, int Kind) {
  TDiagramRoute* d = model_->Diagram();
  if (!d || !HasLinkSummary(Type, Kind)) return false;
  const DirectionIndex dir = model_->HonoredDirection();
  // Pushed before the first link is changed, so the undo operation is made while the old styles
  // are still in place.
  PushUndo(std::make_unique<TUndoLinkDisplayStyle>(Diagrams().IndexOf(d), dir));
  const TTripLogColorBinArray& bins = TTandDOptions().SpeedColors;
  const double lowest = bins.empty() ? 0.0 : double(bins.front().LowerBinBound);
  const auto& table = model_->LinkAverageTable;
  // Stops before the last table entry, and stays inside the positions as well, because both lists
  // are read with the same index.
  for (size_t p = 0; p + 1 < table.size() && p < model_->IntersectPositions.size(); ++p) {
    const double r = table[p].ReferenceSpeedMPH;
    const double v = table[p].Speed[Kind][Type];
    // A link has to be faster than the lowest bin's percentage of its reference speed: with 40 mph
    // and 20 percent, more than 8 mph. A link without a speed is thereby left as it was, and the
    // negated test also passes over values that are not numbers.
    if (!(v > r * lowest / 100)) continue;
    TIntersectTimingPlanRecord* plan = CurrentPlanOf(model_->IntersectPositions[p].ThisIntersect);
    if (!plan) continue;
    const int bin = GetTripLogSpeedColorBin(SpeedUnitIndex::mph, r, v);
    TLinkStyleRecord& style = plan->LinkDisplayStyle[dir];
    if (bin >= 0 && bin < int(bins.size())) style.LinkColor = bins[size_t(bin)].IconColor;
    style.LinkLineStyle |= 1;
  }
  // The network view shows links in their speed colours.
  DocumentContext::instance().NetworkStatic.NetworkDisplayOptions |= 2;
  DocumentContext::instance().DocumentSaved = false;
  PlotFormHost().ShowNetworkView();
  NetworkViewServices().InvalidateNetworkView();
  return true;
}

// ---------------------------------------------------------------------------
// Run points under the mouse

bool TPlotForm::RunPointAt(QPointF Pixel, int& Run, int& Entry) const {
  constexpr double kHitPixels = 4;
  if (!chart_->plotArea().contains(Pixel)) return false;
  // Runs added later are tried first, and the first one within reach wins, even if an earlier run
  // passes closer to the cursor.
  for (int k = int(runLines_.size()) - 1; k >= 0; --k) {
    QLineSeries* line = runLines_[size_t(k)];
    const QList<QPointF> values = line->points();
    std::vector<QPointF> pixels;
    pixels.reserve(size_t(values.size()));
    for (const QPointF& v : values) pixels.push_back(chart_->mapToPosition(v, line));
    // The line is hit on its segment nearest the cursor (points crowd
    // where a run slows down); of the points around it, the nearest is taken.
    int hit = -1;
    // Kept as a squared distance, which spares the square roots: the reach of 4 pixels is 16 here.
    double best = kHitPixels * kHitPixels;
    for (int i = 0; i + 1 < int(pixels.size()); ++i) {
      const QPointF a = pixels[size_t(i)], b = pixels[size_t(i + 1)];
      const QPointF ab = b - a;
      const double len2 = QPointF::dotProduct(ab, ab);
      // f is how far along the segment the nearest spot lies, held between its ends. From (0, 0)
      // to (10, 0) with the cursor at (4, 3), f is 0.4 and the squared distance 9, a hit. Two
      // equal points have length zero and would divide by it, so f is 0 there.
      const double f = len2 > 0 ? std::clamp(QPointF::dotProduct(Pixel - a, ab) / len2, 0.0, 1.0) : 0.0;
      const QPointF d = a + f * ab - Pixel;
      const double d2 = QPointF::dotProduct(d, d);
      if (d2 > best) continue;
      best = d2;
      hit = i;
    }
    if (hit >= 0) {
      Run = k;
      // The segment found tells where the line was hit; the entry reported is the nearest of the
      // points about it.
      Entry = NearestOfNeighbours(pixels, hit, Pixel);
      return true;
    }
  }
  return false;
}

bool TPlotForm::RunLineClicked(QPointF Pixel, Qt::KeyboardModifiers Modifiers) {
  const bool alt = Modifiers == Qt::AltModifier, ctrl = Modifiers == Qt::ControlModifier;
  // Returns true when the click has been used up, which includes a run that was hit but could not
  // be selected. Any combination with Alt or Ctrl selects the point, but the deletion needs Alt
  // alone and the split Ctrl alone.
  if (!(Modifiers & (Qt::AltModifier | Qt::ControlModifier)) || !ShowsIndividualRuns(model_->IncludedSpeeds))
    return false;
  int run = -1, entry = -1;
  if (!RunPointAt(Pixel, run, entry)) return false;
  if (!selectRunPoint(run, entry)) return true;
  TTripLogCollection& c = TripLogCollection();
  // The collection's change notices refill the run; nothing is taken out here.
  if (alt)
    c.DeleteSelectedTripLogPoint();
  else if (ctrl)
    c.SplitSelectedTripLog();
  return true;
}

bool TPlotForm::selectRunPoint(int run, int entry) {
  if (run < 0 || run >= int(model_->SeriesList.size())) return false;
  const TPlotSeries& series = *model_->SeriesList[size_t(run)];
  TTripLogCollection& c = TripLogCollection();
  // The checks come before the first assignment, so a call that fails leaves the program's
  // selection untouched.
  if (!series.TripLog || entry < 0 || entry >= int(series.Table.size())) return false;
  const int log = c.GetTripLogIndex(series.TripLog);
  if (log < 0) return false;
  c.SelectedTripLogIndex = log;
  // The trip log's own point number, not the position in this run's table; the two can differ, as
  // a run may cover part of a log.
  c.SelectedTripLogPointIndex = series.Table[size_t(entry)].PointIndex;
  c.VeryCloseToSelectedTripLogPoint = true;
  c.PrettyCloseToSelectedTripLogPoint = true;
  return true;
}

bool TPlotForm::SetSelectedTripLogPoint(QPoint Cursor, QPoint& TripLogPointPos) {
  if (!ShowsIndividualRuns(model_->IncludedSpeeds)) return false;
  int run = -1, entry = -1;
  if (!RunPointAt(view_->mapToScene(Cursor), run, entry) || !selectRunPoint(run, entry)) return false;
  // Safe to index, as RunPointAt takes the run number from this same list. The position handed
  // back is that of the point, in viewport pixels, not of the cursor.
  QLineSeries* line = runLines_[size_t(run)];
  if (entry >= line->count()) return false;
  TripLogPointPos = view_->mapFromScene(chart_->mapToPosition(line->at(entry), line));
  return true;
}

bool TPlotForm::HasSummary(bool Link, TSummaryKind Kind) const {
  // One type with a summary is enough, because the export commands are offered for the plot as a
  // whole.
  for (int t = 0; t < kPlotTypeCount; ++t) {
    const TPlotSeriesAverageSummary& s = Link ? model_->LinkAverageSummary[t] : model_->AverageSummary[t];
    if (s.HasLine[Kind] && s.AvgSeriesCount > 0) return true;
  }
  return false;
}

bool TPlotForm::CopySummary(bool Link, TSummaryKind Kind, TTextFileIndex Format) {
  // Written to memory first, so the clipboard keeps its contents when the export fails.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const QString name = DocumentContext::instance().DocumentFileName;
  const bool wrote = Link ? WriteLinkAverages(buffer, *model_, Kind, name, Format)
                          : WriteInstantaneousAverages(buffer, *model_, Kind, name, Format);
  if (!wrote) return false;
  QGuiApplication::clipboard()->setText(QString::fromUtf8(bytes));
  return true;
}

namespace {

// Asks through the file dialog runner; false when cancelled.
bool askPlotFile(QWidget* parent, TPlotFileRequest& request) {
  QFileDialog dialog(parent, request.Title, request.FileName, request.Filters.join(QStringLiteral(";;")));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QString name = ExecFileDialog(dialog);
  if (name.isEmpty()) return false;
  request.FileName = name;
  // Counts from 1 in the order of Filters, and gives 0 when the dialog's filter is not among them.
  // On cancel the request is left as it was.
  request.FilterIndex = int(request.Filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

}  // namespace

bool TPlotForm::SaveSummary(bool Link, TSummaryKind Kind) {
  if (!HasSummary(Link, Kind)) return false;
  static const char* const titles[2][2] = {{"Save Instantaneous Average", "Save Instantaneous Median"},
                                           {"Save Link Average", "Save Link Median"}};
  TPlotFileRequest request;
  request.Title = QLatin1String(titles[Link][Kind]);
  if (!Link) request.Filters << QStringLiteral("Tabbed Table File (*.TSV)");
  request.Filters << QStringLiteral("GPS Exchange Format (*.gpx)") << QStringLiteral("Google KML Files (*.kml)")
                  << QStringLiteral("Shape Files (*.shp *.shx)");
  const QString document = DocumentContext::instance().DocumentFileName;
  const QString defaultName = QFileInfo(document).completeBaseName();
  request.FileName = document.isEmpty() ? defaultName : QFileInfo(document).dir().filePath(defaultName);
  if (!askPlotFile(this, request)) return false;
  // The filters as kinds: TSV (instantaneous only), GPX, KML, shapefile.
  const int kind = request.FilterIndex + (Link ? 1 : 0);
  try {
    // Link summaries are offered no TSV, so their filter numbers are moved up by one above: GPX,
    // first in their list, becomes kind 2 as it is for instantaneous summaries.
    if (kind == 1) {
      SaveInstantaneousTables(*model_, Kind, AddDefaultExtension(request.FileName, QStringLiteral("TSV"), defaultName),
                              title_.split(QLatin1Char('\n')));
      return true;
    }
    if (kind == 4) {
      SaveSummaryShapefiles(*model_, Link, Kind, request.FileName);
      return true;
    }
    const bool kml = kind == 3;
    const QString name =
        AddDefaultExtension(request.FileName, kml ? QStringLiteral("kml") : QStringLiteral("gpx"), defaultName);
    AtomicFile file(name);
    // Failures are thrown, so that they end in the same message as errors raised while writing.
    if (!file.open(QIODevice::WriteOnly)) throw EWriteError(file.errorString().toUtf8().constData());
    if (Link)
      WriteLinkAverages(file, *model_, Kind, name, kml ? TFGoogleKml : TFGpx);
    else
      WriteInstantaneousAverages(file, *model_, Kind, name, kml ? TFGoogleKml : TFGpx);
    if (!file.commit()) throw EWriteError(file.errorString().toUtf8().constData());
    return true;
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Cannot save \"%1\": %2").arg(request.FileName, QString::fromUtf8(e.what())), mtError,
               btn(mbOK));
    return false;
  }
}

namespace {

QString plotDefaultName() { return QFileInfo(DocumentContext::instance().DocumentFileName).completeBaseName(); }

// The document's name without extension, in the document's folder.
QString plotDefaultPath() {
  const QString document = DocumentContext::instance().DocumentFileName;
  const QString name = plotDefaultName();
  return document.isEmpty() ? name : QFileInfo(document).dir().filePath(name);
}

// The plot as an enhanced metafile: the chart is drawn by Qt's own painter,
// so the metafile holds its picture at screen density, framed at that size.
std::unique_ptr<EmfWriter> plotMetafile(const QImage& image) {
  constexpr int kPpi = 96;
  // The frame is given in hundredths of a millimetre, 2540 to the inch: 960 pixels at 96 per inch
  // make 25400, or 254 mm.
  auto emf = std::make_unique<EmfWriter>(image.width(), image.height(), kPpi, kPpi, image.width() * 2540 / kPpi,
                                         image.height() * 2540 / kPpi, QString::fromLatin1(kMetafileCreator),
                                         QStringLiteral("Trip Log Plot"));
  emf->DrawImage(image, QTransform());
  return emf;
}

bool savePlotMetafile(const QImage& image, const QString& fileName, QString* why) {
  return plotMetafile(image)->SaveToFile(fileName, why);
}

bool savePlotImage(const QImage& image, const QString& fileName, const char* format, QString* why) {
  AtomicFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    *why = file.errorString();
    return false;
  }
  // The save can fail on the disk or in the image writer. Only in the first case does the file
  // have a reason to give, so the other gets a text of its own.
  if (!image.save(&file, format)) {
    *why = file.failed() ? file.errorString() : QStringLiteral("the picture could not be made");
    return false;
  }
  if (!file.commit()) {
    *why = file.errorString();
    return false;
  }
  return true;
}

// Names the file and, where known, the system's reason.
void plotNotSaved(const QString& fileName, const QString& why) {
  MessageDlg(QStringLiteral("Cannot save the plot as \"%1\".").arg(fileName) +
                 (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why),
             mtError, btn(mbOK));
}

}  // namespace

bool TPlotForm::SavePlot() {
  TPlotFileRequest request;
  request.Title = QStringLiteral("Save Plot");
  request.Filters = {QStringLiteral("Tabbed Table File (*.TSV)"), QStringLiteral("Bitmap Files (*.Bmp)"),
                     QStringLiteral("Picture Files (*.EMF)"),
                     QStringLiteral("Portable Network Graphics Files (*.PNG)")};
  const QString defaultName = plotDefaultName();
  if (plotFileName_.isEmpty()) plotFileName_ = plotDefaultPath();
  request.FileName = plotFileName_;
  if (!askPlotFile(this, request)) return false;
  // Both plot saves offer the name chosen last.
  plotFileName_ = request.FileName;
  // In the order of the filters above, as the filter number less one is the index: filter 3 gives
  // "EMF". Keep the two lists in step.
  static const char* const extensions[] = {"TSV", "bmp", "EMF", "png"};
  const int filter = std::clamp(request.FilterIndex, 1, 4);
  const QString name = AddDefaultExtension(request.FileName, QLatin1String(extensions[filter - 1]), defaultName);
  bool ok = false;
  QString why;
  if (filter == 1) {
    // The table is taken from the model, so it holds the full data whatever part of the plot is
    // zoomed in on.
    const QByteArray bytes = (BuildPlotTable(*model_).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    ok = WriteFileAtomically(name, bytes, &why);
  } else if (filter == 3) {
    ok = savePlotMetafile(PlotImage(), name, &why);
  } else {
    ok = savePlotImage(PlotImage(), name, filter == 2 ? "BMP" : "PNG", &why);
  }
  if (!ok) plotNotSaved(name, why);
  return ok;
}

bool TPlotForm::SaveAllPlotPages() {
  TPlotFileRequest request;
  request.Title = QStringLiteral("Save Plot");
  request.Filters = {QStringLiteral("Bitmap Files (*.Bmp)"), QStringLiteral("Picture Files (*.EMF)"),
                     QStringLiteral("Portable Network Graphics Files (*.PNG)")};
  const QString defaultName = plotDefaultName();
  if (plotFileName_.isEmpty()) plotFileName_ = plotDefaultPath();
  request.FileName = plotFileName_;
  if (!askPlotFile(this, request)) return false;
  // Both plot saves offer the name chosen last.
  plotFileName_ = request.FileName;
  const int filter = std::clamp(request.FilterIndex, 1, 3);
  static const char* const extensions[] = {"bmp", "EMF", "png"};
  const QString name = AddDefaultExtension(request.FileName, QLatin1String(extensions[filter - 1]), defaultName);
  // Every override has to be matched by a restore, so there must be no return between here and the
  // end of the loop.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const int current = GetPage();
  bool ok = true;
  QString why, failed;
  // The pages are one set: all new, or, when one cannot be written, all as
  // they were.
  AtomicFileSet set(QFileInfo(name).absolutePath());
  // Stops at the first page that fails. Each page is made in memory and handed to the set, which
  // is committed after the loop and only if all went well.
  for (int n = 0; n < GetPageCount() && ok; ++n) {
    SetPage(n, true);
    // The file name carries the page number n, counted from 0 as in SetPage.
    const QString page = PlotPageFileName(name, n);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (filter == 2) {
      ok = plotMetafile(PlotImage())->SaveToDevice(buffer, &why);
    } else {
      ok = PlotImage().save(&buffer, filter == 1 ? "BMP" : "PNG");
      if (!ok) why = QStringLiteral("the picture could not be made");
    }
    // The set was given the folder, so it gets the bare file name here.
    if (ok && !set.write(QFileInfo(page).fileName(), bytes)) {
      ok = false;
      why = set.errorString();
    }
    if (!ok) failed = page;
  }
  if (ok && !set.commit()) {
    ok = false;
    why = set.errorString();
    failed = name;
  }
  // Done on failure as well, so the plot goes back to the page that was shown. The wait cursor
  // also goes before the message appears.
  SetPage(current, true);
  QGuiApplication::restoreOverrideCursor();
  if (!ok) plotNotSaved(failed, why);
  return ok;
}

QImage TPlotForm::PlotImage() const {
  // Laid out for the picture and back: the plot as shown is unchanged.
  auto* self = const_cast<TPlotForm*>(this);
  const QSize size = self->beginOutputLayout().toSize();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds whatever was in memory, so it is filled before drawing; white shows
  // wherever the chart paints nothing.
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    self->renderOutput(painter, QRectF());
  }
  self->endOutputLayout();
  return image;
}
