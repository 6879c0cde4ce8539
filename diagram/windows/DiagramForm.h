#pragma once
// The window of one arterial diagram: a dock widget holding a scrolled paint
// surface sized to the diagram at its zoom. DrawDiagram paints the diagram
// into a back-buffer image covering the visible part of the surface; what is
// drawn between paints (selection marks in XOR) goes onto that image too and
// update(rect) shows it.
//
// The window refers to its diagram by index in Diagrams() and checks it on
// every use: a window whose diagram is gone paints nothing, reports page 0 of
// one page and ignores what it is asked. The main window drives every view
// alike through IActiveView, IZoomable, IPageDividable and ITimingPlanSelector;
// what the window needs of the main window and of later parts of the program
// comes through DiagramFormServices().
//
// The rules a window applies (zoom to fit, the zoom anchor, picking, the
// selection without linked instances, the layer order, hint texts, the band
// update ring) are free functions below, tested without a window.
#include <QColor>
#include <QDockWidget>
#include <QImage>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "documents/ViewInterfaces.h"
#include "model/DiagramRoute.h"

class QScrollArea;
class QFrame;
class QLabel;
class TDiagramForm;
class TDiagramPaintBox;

// DgmState bit: the diagram is not painted while it is set (a caller
// freezes the window while it brings several windows forward).
inline constexpr uint8_t kDgmStateNoPaint = 1u << 4;

enum SelectionStateIndex { SSNothing, SSDiagram, SSIntersection, SSAnnotation };
enum TDiagramDragState {
  DS_None,
  DS_Zooming,
  DS_DragSelectingZoomInts,
  DS_DragSelectingEditInts,
  DS_DragSelectingTripPts,
  DS_DragScrolling,
  DS_DraggingOffset,
  DS_DraggingBand
};
enum TUpdateIndex { UIIntermediate, UIFinal, UIBoth };
enum TBalloonHintTargetType { bhNone, bhTripLogPoint, bhTripLogStop, bhIntersection, bhConnectableDot };
enum TGreenBandLimitIndex { BLStart, BLEnd };

struct TGreenBandEdgeRecord {
  IntersectionLink* Intersect = nullptr;
  DirectionIndex Direction = DIRight;
  TSpeedCategoryIndex SpeedCategory = scDesignSpeed;
  BandSourceIndex BandSource = BSThrough;
  TGreenBandLimitIndex BandLimit = BLStart;
  float CycleLen = 0;
};

// ---------------------------------------------------------------------------
// Rules of the window, free of widgets

// Zoom percent at which a diagram of widthInches x (headerFooterInches +
// heightInches) fits a client area; between 2 and 65535.
int FitScalingFactor(int clientWidth, int clientHeight, double ppiX, double ppiY, double widthInches,
                     double heightInches, double headerFooterInches);

// The diagram point under the mouse, as time and position along the artery,
// taken from the layout of the last drawing (route.DrawingParameter and the
// intersections' column positions).
struct ZoomAnchor {
  double Time = 0;              // seconds above the bottom of the time-space frame
  bool BetweenColumns = false;  // time-location: a fraction between two columns
  IntersectionLink* LeftColumn = nullptr;
  IntersectionLink* RightColumn = nullptr;
  double Fraction = 0;
  double Distance = 0;  // feet from the first intersection
};
ZoomAnchor CaptureZoomAnchor(const TDiagramRoute& route, QPoint paintBoxPoint);
// Where the same diagram point lies in the layout now in route.DrawingParameter.
QPoint ZoomAnchorPoint(const TDiagramRoute& route, const ZoomAnchor& anchor);

// The intersection under a paint-box point; nullptr above the time-space
// frame, off any column or off the name row. Equidistant columns keep the
// left one.
IntersectionLink* IntersectAt(const TDiagramRoute& route, int X, int Y, int pickTolerance);

// The selected intersections of route, in selection order, without those
// reached from an earlier one only through links of the tensions in
// ignoreLinkTensions (bit n = LinkTensionIndex n): one entry per group.
std::vector<IntersectionLink*> SelectedExcludingLinks(TDiagramRoute& route, uint8_t ignoreLinkTensions);

// The diagram's band layer order of both directions from the draw layers at
// each direction's first intersection in the current plan; the identity
// where the five layers are not 0..4 in some order.
void ApplyDrawLayerOrder(TDiagramRoute& route);

// Balloon-hint texts of an intersection of route.
void IntersectHintTexts(const TDiagramRoute& route, const IntersectionLink& intersect, QString& HintHeader,
                        QString& HintLabel);

// ---------------------------------------------------------------------------
// What the window needs of the main window and of later parts of the
// program: one interface the shell installs at start-up. Until then the null
// object answers as stated.
class IDiagramFormServices {
 public:
  virtual ~IDiagramFormServices() = default;
  // Whether the window is the main window's active view. Null: no.
  virtual bool IsActiveView(const TDiagramForm& form);
  // The tool bar's zoom box: its index (-1 none; nullopt: there is no main
  // window, and the window keeps the index itself), moving it (without
  // running the box's change), and its number of entries. Null: nullopt,
  // nothing, the number of ZoomEntries().
  virtual std::optional<int> ZoomBoxIndex();
  virtual void SetZoomBoxIndex(int index);
  virtual int ZoomBoxCount();
  // The trip-log balloon hint is showing / is cancelled (central data
  // module). Null: not showing, nothing.
  virtual bool TripLogHintShowing();
  virtual void CancelTripLogHint();
  // A GPS receiver is tracking. Null: no.
  virtual bool GPSTracking();
  // A trip log of the diagram's visible list is visible in the current plan.
  // Null: any entry of the list counts as visible.
  virtual bool AnyTripLogVisible(const TDiagramRoute& route);
  // The parameter dialogs opened from the window, modal. Null: nothing (the
  // window itself says they are not available).
  virtual void ShowDiagramParameters(TDiagramRoute& route);
  virtual void ShowIntersectionParameters(TDiagramRoute& route, IntersectionLink& node);
  virtual void ShowPreferencePage(int page);
  // A new annotation at a diagram time (seconds) and distance (feet). Null:
  // nothing.
  virtual void CreateAnnotation(TDiagramRoute& route, double seconds, double feet);
  // The in-place annotation editing of the selection state "annotation".
  // Null: nothing.
  virtual void BeginAnnotationEdit(TDiagramRoute& route);
  virtual void EndAnnotationEdit(TDiagramRoute& route);
};
IDiagramFormServices& DiagramFormServices();
// nullptr puts the null object back.
void SetDiagramFormServices(IDiagramFormServices* services);
bool DiagramFormServicesInstalled();

// Every open diagram window in creation order.
std::vector<TDiagramForm*>& DiagramFormList();
// Pixel tolerance for picking an intersection column.
extern int PickTolerance;

// ---------------------------------------------------------------------------

class TDiagramForm : public QDockWidget,
                     public IDiagramWindow,
                     public IActiveView,
                     public IZoomable,
                     public IPageDividable,
                     public ITimingPlanSelector {
  Q_OBJECT
 public:
  // Called when a diagram is added to the document; installs itself as the
  // diagram's window.
  TDiagramForm(QWidget* AOwner, int DgmRouteIndex, bool PromptlyVisible);
  ~TDiagramForm() override;

  int RouteIndex = -1;
  bool IsValidRoute() const;
  // The diagram, nullptr when RouteIndex no longer names this window's diagram.
  TDiagramRoute* Route() const;

  // IDiagramWindow
  QString Caption() const override;
  void SetCaption(const QString& caption) override;
  int Left() const override;
  int Top() const override;
  int Width() const override;
  int Height() const override;
  TWindowState WindowState() const override;
  void SetLeft(int v) override;
  void SetTop(int v) override;
  void SetWidth(int v) override;
  void SetHeight(int v) override;
  void SetWindowState(TWindowState v) override;
  int PixelsPerInch() const override;
  int ScalingFactor() const override { return FScalingFactor; }
  bool VertScrollVisible() const override;
  int VertScrollPosition() const override;
  int VertScrollRange() const override;
  int VertScrollVisibleHeight() const override;
  void RedrawDiagram() override;
  void RedrawIntersection(IntersectionLink* Intersect) override;
  void UpdateDrawLayerOrder() override;
  void UpdateWindow() override;
  void DetachFromDiagram() override;

  // IActiveView
  TViewKind ViewKind() const override { return TViewKind::DiagramWindow; }
  bool IsViewVisible() const override;
  bool IsViewMinimized() const override { return false; }
  TDiagramRoute* ViewDiagram() const override { return Route(); }
  bool IntersectionSelectionState() const override { return FSelectionState == SSIntersection; }
  void SetScaleFactorFromMainWindow(int ScaleBoxIndex, bool ArbitraryChange) override;

  // IZoomable
  int GetScalingFactor() const override { return FScalingFactor; }
  void SetScalingFactor(int Value) override;
  bool GetScaleToFit() const override { return FScaleToFit; }
  void SetScaleToFit(bool Value) override;

  // IPageDividable
  int GetPage() const override;
  void SetPage(int NewPage, bool MakeUndoOperation) override;
  int GetPageCount() const override;

  // ITimingPlanSelector
  bool CanChangeTimingPlan() override { return true; }
  void BeforeTimingPlanChange() override {}
  void AfterTimingPlanChange() override;

  // Applies a zoom-box entry: the box's (FromMainWindow) or the one stored
  // with the diagram.
  void SetScaleFactor(bool FromMainWindow);
  // First zoom-box entry from 1 whose percentage is not below the zoom.
  int GetSuccScaleToFitIndex() const;
  // Keeps the diagram point under ScreenPoint in place while the zoom box
  // moves by Steps entries.
  void ZoomAt(QPoint ScreenPoint, int Steps);

  void NewBitmap();
  void SetSelectionState(SelectionStateIndex Value);
  SelectionStateIndex SelectionState() const { return FSelectionState; }
  TDiagramDragState DragState = DS_None;

  IntersectionLink* GetIntersectAt(int X, int Y) const;
  std::vector<IntersectionLink*> GetSelectedExcludingLinks(uint8_t IgnoreLinkTensions);
  void GetIntersectHint(IntersectionLink* Intersect, QString& HintHeader, QString& HintLabel) const;
  void GetItemBalloonHint(QString& HintHeader, QString& HintLabel) const;

  // Band redraws across linked diagrams.
  void BuildUpdateRing(bool Initialize);
  void RedrawBands(TUpdateIndex UpdateIndex);
  void RedrawBandsOfAffectedDiagrams();
  TDiagramForm* NextUpdateArtFrame = nullptr;
  IntersectionLink* UpdateIntersect[2] = {};
  TGreenBandEdgeRecord DragGreenBandEdge;
  bool DraggingBandEdge = false;

  // Commands of the window.
  void Diagram1Click();
  void Intersection1Click();
  void ShowPreferencePage(int Index);
  void CreateAnnotation();
  void FlipOrientationBtnClick(bool MakeUndoOperation);

  // Point of the last pop-up, paint-box coordinates.
  QPoint PopupPoint;
  // Last mouse position over the paint box; (-1, -1) after it left.
  QPoint LastMousePos{-1, -1};
  bool VeryCloseToHintTarget = false;
  TBalloonHintTargetType BalloonHintTarget = bhNone;
  IntersectionLink* BalloonHintIntersect = nullptr;
  bool ShiftOffsetCollapsed = false;

  // The paint surface and its scroll area.
  QWidget* PaintBox() const;
  QScrollArea* ScrollBox() const { return ScrollBox1; }
  QFrame* TimerLine() const { return HorizTimerLine; }
  QLabel* OffsetPanel() const { return GPSOffsetPanel; }

  // The cycle-time line at CycleTimeUTC, shown when Visible (the "&Cycle
  // Timer" command is on), with the "GPS Offset" panel when ShowOffsetText.
  // Nothing for a hidden or minimized window or a diagram not yet drawn.
  void UpdateCycleTimer(TDateTime CycleTimeUTC, bool Visible, bool ShowOffsetText);
  // Hides the cycle-time line and the "GPS Offset" panel.
  void HideCycleTimerDisplays();

  // The live GPS marker, drawn in XOR over the picture on every paint.
  struct GPSMarker {
    QRect Marker;  // empty in x: the vehicle is off the artery
    QLine SpeedLine;
    bool ShowSpeedLine = true;
    bool Filled = false;
    bool TimeLine = false;      // across the time-space frame at the marker's time
    bool PositionLine = false;  // over the frame's height at the marker's place
    QColor Color = Qt::black;
    int PenWidth = 1;
    Qt::PenStyle Style = Qt::SolidLine;
    QString OffsetText;  // shown in the "GPS Offset" panel when not empty
    int OffsetPanelLeft = 0;
    // An image marker, drawn as it is (not in XOR) centred on the marker in
    // place of the ellipse and speed line; null for the drawn marker.
    QImage Image;
    int ImageIndex = 0;  // 1 the vehicle faces left, 2 right; 0 not yet known
  };
  // Shows the marker (nullptr: takes it away); repaints only where it was
  // and where it goes.
  void SetGPSMarker(const GPSMarker* Marker);
  const GPSMarker* CurrentGPSMarker() const { return gpsMarker_ ? &*gpsMarker_ : nullptr; }
  // The picture as the window shows it (tests).
  const QImage& BackBuffer() const { return buffer_; }
  QRect BackBufferRect() const { return bufferRect_; }
  // How often the diagram was drawn (tests).
  int FullPaintCount() const { return fullPaints_; }
  // Paints the visible part now, as a paint event would.
  void PaintNow();
  // The picture is drawn anew at the next paint, the selection kept (an
  // annotation's text or place changed).
  void RefreshPicture() { invalidatePaintBox(); }

  // Paint-box painting and events (called by the paint box).
  void PaintBoxPaint(QPainter& painter, const QRect& exposed);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // Activation as the main window reports it; tells the change notifier
  // (its diagram's DiagramChange::Activated).
  void FormActivate();
  // Another view became active: a drag ends, the selection goes.
  void FormDeactivate();

 signals:
  // The window is closing or goes: it is no longer one of the active forms.
  void Deactivating(TDiagramForm* window);
  // The window goes (destroyed or detached from its diagram): whoever
  // listed it as a view forgets it. Sent after Deactivating.
  void Leaving(TDiagramForm* window);

 private:
  void renderBuffer(const QRect& area);
  void invalidatePaintBox();
  void drawSelectionMarks();
  void buildSelectionMarks();
  void insertArtIntIntoUpdateRing(TDiagramForm* window, TDiagramRoute& route, IntersectionLink* member, bool Initialize,
                                  TDiagramForm*& last);
  bool isMinimizedOrHidden() const;

  QScrollArea* ScrollBox1 = nullptr;
  TDiagramPaintBox* paintBox_ = nullptr;
  std::optional<GPSMarker> gpsMarker_;
  QRect gpsMarkerArea() const;
  void drawGPSMarker(QPainter& painter) const;
  QFrame* HorizTimerLine = nullptr;
  QLabel* GPSOffsetPanel = nullptr;

  int FScalingFactor = 80;
  bool FScaleToFit = false;
  SelectionStateIndex FSelectionState = SSNothing;
  std::vector<QRect> FocusRectangle;
  bool marksDrawn_ = false;
  TWindowState storedState_ = wsNormal;
  QRect storedGeometry_;
  // While floating, the window's place and size are what its record keeps
  // (and what it takes when it floats again).
  bool floatingTracked_ = false;
  // The size the window shows: a tab page behind another one has the size
  // of the page on top.
  QSize shownSize() const;
  bool detached_ = false;

  QImage buffer_;
  QRect bufferRect_;
  bool bufferValid_ = false;
  int fullPaints_ = 0;
};
