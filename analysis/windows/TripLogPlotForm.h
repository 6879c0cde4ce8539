#pragma once
// The trip-log plot window: a dockable chart of the runs of chosen trip logs
// along one artery in one direction (speed or time against distance), with
// the summaries, reference speeds and thresholds of TPlotModel, vertical
// lines and labels at the intersections, paging along the distance axis, a
// pop-up menu (plot type, copy, print) and the mouse position in the main
// window's status panels. Every open plot is in OpenTripLogPlots().
#include <QDockWidget>
#include <QImage>
#include <QPen>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/TripLogPlot.h"
#include "documents/ViewInterfaces.h"
#include "triplog/TripLogExports.h"

class QAction;
class QDialog;
class TUndoOperation;
class QActionGroup;
class QChart;
class QChartView;
class QLineSeries;
class QMenu;
class QPrinter;
class QValueAxis;
class TPlotChartView;
class TPlotOverlayItem;
class QGraphicsItem;
class QGraphicsRectItem;
class QGraphicsTextItem;
class QScrollBar;

inline constexpr const char* kTripPlotWindowIdent = "TripPlot";
inline constexpr int kTripPlotDistanceWarningHelpContext = 25;
// The printer dialog's topic, the one File > Print's printer dialog opens.
inline constexpr int kTripPlotPrintHelpContext = 80;

// What a plot asks of the main window and of the trip-log hint (the balloon
// of the run point under the resting mouse). The null object does nothing.
class IPlotFormHost {
 public:
  virtual ~IPlotFormHost() = default;
  // Shows the distance warning (the lines, the help context) modally.
  virtual void ShowDistanceWarning(QWidget* parent, const QString& lines, int helpContext);
  // The main window's two position panels; empty texts clear them.
  virtual void SetPositionText(const QString& x, const QString& y);
  // Shows the network view (link colours were set).
  virtual void ShowNetworkView();
  // Hands the mouse position over a plot's chart to the hint (control is
  // the chart view's viewport, the point in its coordinates); the hint's
  // timer later asks the plot for the point there (SetSelectedTripLogPoint).
  virtual void TripLogInfoPoint(QWidget* control, QPoint point);
  // A plot's chart goes away: the hint forgets it.
  virtual void DestroyingTripLogInfoPointControl(QWidget* control);
};
IPlotFormHost& PlotFormHost();
// nullptr puts the null object back.
void SetPlotFormHost(IPlotFormHost* host);
bool PlotFormHostInstalled();

class TPlotForm : public QDockWidget, public IActiveView, public IPageDividable {
  Q_OBJECT
 public:
  // Plots the runs of TripLogs along Diagram; Direction 0 or 1 fixes the
  // direction, 2 takes the first run's.
  TPlotForm(QWidget* Owner, TDiagramRoute* Diagram, int Direction, const std::vector<TTripLog*>& TripLogs);
  ~TPlotForm() override;

  // "Save &Instantaneous Average..." and its kin: asks for a file (the
  // type by the dialog's filter) and writes the summary; false when
  // cancelled, when no type has the line, or when writing failed (told).
  bool SaveSummary(bool Link, TSummaryKind Kind);
  // "&Save Plot...": the text table (filter 1, ".TSV") or the chart as a
  // bitmap (2, ".bmp") or PNG (4, ".png"); "Save &All Plot Pages...": every
  // page as a bitmap (1) or PNG (3) with " p%3d" before the extension. The
  // enhanced metafile filters say they are not available. False when
  // cancelled or not written (told).
  bool SavePlot();
  bool SaveAllPlotPages();
  // The chart as shown, on white.
  QImage PlotImage() const;
  // Whether some type has that summary line with runs.
  bool HasSummary(bool Link, TSummaryKind Kind) const;
  // Puts the summary's KML or GPX text on the clipboard; false (nothing
  // copied) when no type has the line.
  bool CopySummary(bool Link, TSummaryKind Kind, TTextFileIndex Format);
  TPlotModel& Model() { return *model_; }
  const TPlotModel& Model() const { return *model_; }
  QChart* Chart() const { return chart_; }
  QChartView* ChartView() const;
  QValueAxis* BottomAxis() const { return axisX_; }
  QValueAxis* LeftAxis() const { return axisY_; }
  // The line of each run in SeriesList order (empty when runs are hidden).
  const std::vector<QLineSeries*>& RunLines() const { return runLines_; }
  QString AutomaticPlotTitle() const { return automaticTitle_; }
  bool IsUsingDiagram(const TDiagramRoute* Diagram) const { return model_->Diagram() == Diagram; }
  bool IsUsingTripLog(const TTripLog* Log) const { return model_->IsUsingTripLog(Log); }
  int RunCount() const { return int(model_->SeriesList.size()); }

  // ---- what the program calls
  // Refills the runs of Log (the trip log changed).
  void UpdateSeriesForTripLog(TTripLog* Log);
  // Log went from the collection: its runs leave the plot (null: every one).
  void RemoveTripLog(const TTripLog* Log);
  void DeleteIntersect(TDiagramRoute* Diagram, IntersectionLink* Intersect);
  void DiagramSpeedChanged(TDiagramRoute* Diagram, int SpeedType);
  // Closes the window when it plots Diagram; whether it did.
  bool CloseIfUsingDiagram(TDiagramRoute* Diagram);
  void SetChartFonts();
  void SetChartPenStyle();
  // Switches between speed (false) and time (true) against distance.
  void SetTimePlot(bool Time);
  // The title shown (plain text, lines by line breaks).
  QString PlotTitle() const { return title_; }
  void SetPlotTitle(const QString& Title);
  bool LegendVisible() const;
  void SetLegendVisible(bool Visible);
  // Where the entries do not all fit, the legend shows as many whole rows
  // as fit and scrolls by rows (the wheel over it, or this bar beside it);
  // pictures and printed pages lay the chart out large enough to show
  // every entry.
  bool LegendScrolls() const { return legendScrolls_; }
  QScrollBar* LegendScrollBar() const { return legendScroll_; }
  void PushUndo(std::unique_ptr<TUndoOperation> Operation);
  // "P&roperties...": the style dialog for this plot.
  void EditProperties();
  // Whether the link summary of a type (average or median) has runs.
  bool HasLinkSummary(int Type, int Kind) const;
  // Colours the artery's links on the network view by that link summary's
  // speeds (one undo step); whether it did.
  bool ColorLinksBySpeed(int Type, int Kind);

  // ---- a view of the main window (its page commands reach the plot)
  TViewKind ViewKind() const override { return TViewKind::TripLogPlot; }
  bool IsViewVisible() const override { return isVisible(); }
  TDiagramRoute* ViewDiagram() const override { return model_->Diagram(); }

  // ---- pages along the distance axis
  int GetPage() const override;
  void SetPage(int Page, bool Redraw) override;
  int GetPageCount() const override;
  TPlotPageLayout GetPageLayout() const;

  // ---- commands
  void CopyPlot();
  bool PrintPlot();
  void PrintTo(QPrinter& Printer, int FromPage, int ToPage);
  // The run point under a pixel of the chart (runs searched from the last
  // drawn): its run and table index; false when no run line is hit.
  bool RunPointAt(QPointF Pixel, int& Run, int& Entry) const;
  // Alt (disable the point) or Ctrl (split the trip log there) with the
  // right button on a run line; whether the click was taken.
  bool RunLineClicked(QPointF Pixel, Qt::KeyboardModifiers Modifiers);
  // The hint's question: selects the run point under Cursor (in the chart
  // view's viewport coordinates) in the trip-log collection, very and
  // pretty close, and gives its position there; false when runs are hidden,
  // the cursor is outside the plot area or no run line is hit.
  bool SetSelectedTripLogPoint(QPoint Cursor, QPoint& TripLogPointPos);
  // The position texts of a point on the chart (values, not pixels).
  QPair<QString, QString> PositionTexts(QPointF Value) const;

  // The rubber band: drawn left to right and downwards it zooms into its
  // rectangle, drawn backwards it takes every zoom back. Pixel is in the
  // chart view's scene.
  void RubberBandDone(QRectF From, QPointF To);
  void UndoZoom();
  bool JustUndidZoom() const { return justUndidZoom_; }
  // Dragging with the right button moves the visible part by Pixels.
  void ScrollBy(QPointF Pixels);
  // The pop-up at a point of the chart view's viewport: the run point there
  // becomes the selected trip-log point first.
  void PopupAt(QPoint ViewportPos, QPoint GlobalPos);
  // Where each intersection label goes: its box in chart coordinates.
  struct LabelPlace {
    int Entry = -1;
    double X = 0;
    QRectF Box;
    QString Text;
  };
  std::vector<LabelPlace> IntersectionLabelPlaces() const;
  // The intersection-label font, sized in pixels so that it scales with
  // the chart when printed.
  QFont IntersectionLabelFont() const;
  QGraphicsItem* IntersectionLayer() const;

  QMenu* PopupMenu = nullptr;
  QMenu* CopySummariesMenu = nullptr;
  QMenu* SaveMenu = nullptr;
  QMenu* TripLogMenu = nullptr;
  QAction* SpeedVsDistance = nullptr;
  QAction* TimeVsDistance = nullptr;
  QAction* EditProperties_ = nullptr;
  QAction* EditCopyPlot = nullptr;
  QAction* PrintAction = nullptr;
  // "Set Arterial &Link Color...": [average, median][type].
  QAction* LinkColorActions[2][3] = {};

 signals:
  void Closing(TPlotForm* Form);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  friend class TPlotChartView;
  friend class TPlotOverlayItem;
  void rebuildChart();
  void addRunLines();
  void addExtraLines();
  void clearExtraLines();
  void fitAxes();
  void updateBottomMargin();
  void placeLegend();
  int scrollingLegendBelow(double Left, double Across, int Tallest);
  void scrollLegendTo(int Row);
  bool wheelOverLegend(QPoint ViewportPos, int Delta);
  void settleLayout();
  // Lays the chart out for a picture or a page: as shown, or, while the
  // legend scrolls, larger at the same proportions until it no longer
  // does. The size to draw; endOutputLayout puts the chart back.
  QSizeF beginOutputLayout();
  void endOutputLayout();
  void renderOutput(QPainter& Painter, const QRectF& Target);
  void paintIntersections(QPainter& painter);
  void paintHighlights(QPainter& painter);
  void paintAxisMarks(QPainter& painter);
  void chartChanged();
  void fillTripLogMenu();
  void setAxisLabelFormats();
  void mouseMovedTo(QPoint at);
  bool selectRunPoint(int run, int entry);
  void showWarning(const QString& lines);

  std::unique_ptr<TPlotModel> model_;
  QChart* chart_ = nullptr;
  TPlotChartView* view_ = nullptr;
  QValueAxis* axisX_ = nullptr;
  QValueAxis* axisY_ = nullptr;
  std::vector<QLineSeries*> runLines_;
  std::vector<QLineSeries*> extraLines_;
  QString automaticTitle_;
  QString title_;
  // Each axis's line, grid and minor grid pens as the chart made them.
  struct ChartPens {
    QPen Pen[3];
    bool Visible[3] = {true, true, false};
  };
  ChartPens chartPens_[2];
  // Each axis's line and ticks as the plot draws them, by its pen records.
  static constexpr int kChartTickLength = 5;
  static constexpr int kChartMinorTickLength = 3;
  static constexpr int kMaxTickLength = 9999;
  static constexpr int kMinorTicks = 4;
  struct AxisMarks {
    QPen Line;
    bool LineShown = true;
    struct Tick {
      QPen Pen;
      bool Shown = true;
      int Length = 0;
    } Major, Minor;
  };
  AxisMarks marks_[2];
  // The legend: at most this share of the chart's width, its columns
  // measured with this much to spare, this far right of the plot area.
  static constexpr double kLegendWidthShare = 0.75;
  static constexpr double kLegendSlack = 6;
  static constexpr int kLegendGap = 8;
  // The share of its own width, and of its height, the plot keeps beside
  // or above the legend.
  static constexpr double kReadablePlotShare = 0.5;
  int legendBelowHeight_ = 0;
  // The scrolling legend: its frame clips it to the rows shown; the tops of
  // its rows (in the legend) and how many are shown at once.
  QGraphicsRectItem* legendFrame_ = nullptr;
  QScrollBar* legendScroll_ = nullptr;
  bool legendScrolls_ = false;
  std::vector<double> legendRowTops_;
  QRectF legendWindow_;
  double legendLeft_ = 0, legendWidth_ = 0, legendHeight_ = 0;
  int wheelRest_ = 0;
  QSizeF shownSize_;
  bool outputLayout_ = false;
  int chartRightMargin_ = 0;
  bool placingLegend_ = false;
  bool settlePending_ = false;
  bool creating_ = true;
  bool justUndidZoom_ = false;
  TPlotOverlayItem* intersections_ = nullptr;
  TPlotOverlayItem* highlights_ = nullptr;
  TPlotOverlayItem* axisMarks_ = nullptr;
  QGraphicsTextItem* emptyNote_ = nullptr;
  // Whose commands the trip-log sub-menu carries.
  QPointer<QWidget> owner_;
  // The name last chosen in "Save Plot" or "Save All Plot Pages" (the
  // document's own name in its folder at first).
  QString plotFileName_;
};

class IPlotWindowServices;
// What the diagrams ask of their plots, passed to every open plot window.
IPlotWindowServices& TripLogPlotWindowServices();

// The open plot windows, oldest first.
std::vector<TPlotForm*>& OpenTripLogPlots();
// The trip logs a plot of Diagram takes from the chosen ones: used for
// calculation, not atypical, visible on the diagram.
std::vector<TTripLog*> PlottableTripLogs(TDiagramRoute& Diagram, const std::vector<TTripLog*>& Chosen);

// What the plot's file dialog asks: Title, Filters ("Name (*.ext)"), the
// proposed name; the answer is the chosen name and the 1-based filter.
struct TPlotFileRequest {
  QString Title;
  QStringList Filters;
  QString FileName;
  int FilterIndex = 1;
};
