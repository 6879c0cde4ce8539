#pragma once
// The single "Network View": a dock widget holding a scrolled drawing
// surface on which the whole network is painted (PaintNetwork). The surface
// is the viewport, or the viewport zoomed, whichever is larger; the network
// fills 90 % of it in its tighter direction. The view zooms from the main
// window's zoom box and the mouse wheel keeping the point under the mouse,
// scrolls with the arrow keys and keeps its place and zoom in the document.
// Looking at the network is no edit: nothing here marks the document changed.
#include <QDockWidget>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

#include "appbase/NetworkRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ViewInterfaces.h"
#include "network/NetworkEditing.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkLayout.h"
#include "network/NetworkPainting.h"

class QAction;
class QActionGroup;
class QScrollArea;
class QTimer;
class TNetworkView;
class TNetworkPaintBox;

// What the view needs of the main window: one interface the shell installs at
// start-up. Until then the null object answers as stated. That the view
// became active, or stopped being a view to fall back to, goes out as a
// notice (ChangeNotifier().ViewActivated).
class INetworkViewHost {
 public:
  virtual ~INetworkViewHost() = default;
  // The main window's bookkeeping of views and timing-plan selectors.
  // Null: nothing.
  virtual void Registered(TNetworkView& view);
  virtual void Unregistered(TNetworkView& view);
  // The tool bar's zoom box: its index (-1 none; nullopt: there is no main
  // window, and the view keeps the index itself) and moving it (without
  // running the box's change). Null: nullopt; nothing.
  virtual std::optional<int> ZoomBoxIndex();
  virtual void SetZoomBoxIndex(int index);
  // Raises and focuses a dock widget of the main window. Null: shows it.
  virtual void BringToFore(QDockWidget& dock);
  // The main window's client area in its own coordinates; empty without one.
  virtual QRect MainClientRect();
  // Whether the document holds trip logs (their display items need them).
  // Null: none.
  virtual bool HasTripLogs();
  // Shows the artery's diagram window at an intersection (nullptr: none);
  // ViewAllDiagrams also brings forward the window of every diagram holding
  // a linked instance of that intersection. Nothing without a window.
  virtual void ViewDiagram(TDiagramRoute& route, IntersectionLink* node, bool ViewAllDiagrams);
  // Links two intersections dropped one onto the other: asks for the kind of
  // link, pushes its own undo operation and relinks. Null: says linking is
  // not available.
  virtual void LinkIntersections(TDiagramRoute& route1, IntersectionLink& node1, TDiagramRoute& route2,
                                 IntersectionLink& node2);
  // The preferences dialog, modal, on a settings page. Null: says the dialog
  // is not available.
  virtual void ShowPreferencePage(int page);
  // A main-window command the pop-up menu offers, by its object name, its
  // enabling brought up to date; nullptr when there is none of that name.
  virtual QAction* MainWindowAction(const QString& name);
  // Network annotations, edited in place: a new one at a surface point (its
  // editing starts at once); the one under a point starts being edited
  // (false when none is there); the editing ends. Null: the view creates and
  // edits none.
  virtual void CreateAnnotation(TNetworkView& view, QPoint point);
  virtual bool BeginAnnotationEditAt(TNetworkView& view, QPoint point);
  virtual void EndAnnotationEdit(TNetworkView& view);
  // A question above a scrollable list of the items it concerns, answered
  // Yes or No (mrYes, mrNo). Null: a plain confirmation with the list.
  virtual int ConfirmWithList(const QString& Question, const QStringList& Lines, int HelpContext);
  // The trip-log point or stop drawn nearest a surface point becomes the
  // collection's selected one, with how close it lies, when it is strictly
  // nearer than Best pixels (the nearest intersection); otherwise none is.
  // Returns which it was (bhTripLogPoint, bhTripLogStop, else bhNone), with
  // Best := its rounded pixel distance and At := its surface pixel.
  // Null: bhNone.
  virtual TBalloonHintTargetType SelectTripLogPointAt(const NetworkViewGeometry& geometry, QPoint Cursor, int& Best,
                                                      QPoint& At);
  // The drawn points of the visible trip logs inside the surface rectangle
  // dragged from Press to Release become their highlighted points.
  virtual void HighlightTripLogPointsInRect(const NetworkViewGeometry& geometry, QPoint Press, QPoint Release);
};
INetworkViewHost& NetworkViewHost();
// nullptr puts the null object back.
void SetNetworkViewHost(INetworkViewHost* host);
bool NetworkViewHostInstalled();

inline constexpr int kNetworkViewHelpContext = 76;
// The preferences page a click on a colour legend opens ("Google KML").
inline constexpr int kKmlPreferencePage = 21;
inline constexpr const char* kResizeMapAnchorText =
    "Click to set a background map \"anchor point\" to hold fixed to the intersection nodes while you resize the "
    "background map.";
inline constexpr const char* kResizeMapDragText =
    "Click and drag another point on the background map toward or away from the \"anchor point\" to resize the "
    "background map.";
// ZoomScale of a zoom that matches no zoom-box entry; reads back as "To Fit".
inline constexpr uint8_t kNoZoomEntry = 255;

// Stored bounds pulled into the main window's client area: left at most 7/8
// of its width, right at least 1/8, likewise top and bottom. False (bounds
// untouched) for empty bounds or an empty client area.
bool ClampNetworkViewBounds(TRect& bounds, QSize client);

class TNetworkView : public QDockWidget, public IActiveView, public IZoomable, public ITimingPlanSelector {
  Q_OBJECT
 public:
  // The view, nullptr while it does not exist.
  static TNetworkView* NetworkView;
  // Creates the view (docked by the caller) or brings it to the front; the
  // main window is told it became active.
  static TNetworkView* ShowNetworkView(bool PromptlyVisible, QWidget* owner);
  // After a document is read: the stored bounds clamped; the stored zoom.
  static void SetNetworkViewPosition();
  // Before a document is written and when the view closes: zoom and state
  // into the network record.
  static void GetNetworkViewPosition(TNetworkStaticRecord& rec);

  explicit TNetworkView(QWidget* owner);
  ~TNetworkView() override;

  // IActiveView
  TViewKind ViewKind() const override { return TViewKind::NetworkView; }
  bool IsViewVisible() const override { return isVisible(); }
  bool IntersectionSelectionState() const override { return SelectedIntersect != nullptr; }
  IntersectionLink* SelectedIntersection() const override { return SelectedIntersect; }
  // The artery last clicked (the selected intersection's), while it exists.
  TDiagramRoute* ViewDiagram() const override;
  void SetScaleFactorFromMainWindow(int ScaleBoxIndex, bool ArbitraryChange) override;
  // IZoomable
  int GetScalingFactor() const override { return FScalingFactor; }
  void SetScalingFactor(int Value) override;
  bool GetScaleToFit() const override { return FScaleToFit; }
  void SetScaleToFit(bool Value) override;
  // ITimingPlanSelector
  bool CanChangeTimingPlan() override { return true; }
  void BeforeTimingPlanChange() override {}
  void AfterTimingPlanChange() override;

  // Lays the network out again and refits.
  void RebuildNetwork(bool AllowOverlapping);
  // Lays the network out again as one undoable step: ForceRectangular from
  // distances and orientations only (sub-networks side by side), else from
  // the geographic coordinates first. False when nothing was laid out. The
  // open view, if any, shows the result.
  static bool LayoutTheGrid(bool ForceRectangular);
  void LayoutGridClick();
  // Asks first; Yes lays the grid out from distances and orientations.
  void StiffenGrid1Click();
  // Moves the picture by D's direction (east (-1, 0), west (1, 0), north
  // (0, 1), south (0, -1)): the neighbour of the intersection nearest the
  // centre that lies against the motion takes its place on the screen.
  void ScrollToNeighbor(QPoint D);
  bool CanScrollHorizontally() const;
  bool CanScrollVertically() const;
  // The fit: scale, margins and surface size from the viewport and zoom,
  // pixel positions, the centre point kept. Marks nothing changed.
  void FitToView();
  // Applies a zoom-box entry: the box's (FromMainWindow) or the stored one.
  void SetScaleFactor(bool FromMainWindow);
  // Moves the zoom box by Steps entries keeping the network point under
  // PaintBoxPoint (surface pixels) in place.
  void ZoomAboutPoint(QPoint PaintBoxPoint, int Steps);
  // The document is going away: forget what points into it.
  void ForgetDiagram();
  // The background map is read again at the next paint.
  void ResetBackgroundMap();

  const NetworkViewGeometry& Geometry() const { return geometry_; }
  QScrollArea* ScrollBox() const { return ScrollBox1; }
  QWidget* PaintBox() const;
  BackgroundMap& Map() { return map_; }
  QPoint ScrollPosition() const;
  // Paints the surface's rectangle (surface pixels) into painter, with the
  // drag feedback on top.
  void PaintSurface(QPainter& painter, const QRect& exposed);

  // The live or played-back vehicle: latitude and longitude (radians), ground
  // speed (m/s) and course (radians clockwise from north).
  struct GPSFix {
    double Latitude = 0;
    double Longitude = 0;
    double GroundSpeed = 0;
    double Course = 0;
  };
  // Places the marker (none without a fix or a geographic reference), then
  // follows it with the scroll as ScrollMode says (0 never, 2 always, else
  // when it nears an edge or leaves the view) and repaints.
  void UpdateGPSPosition(const std::optional<GPSFix>& Fix, int ScrollMode);
  // The marker's surface pixel; nullopt when there is none.
  std::optional<QPoint> GPSMarkerPixel() const;
  // Within 1/16 of the visible width of the left or right visible edge, or of
  // the visible height of the top or bottom one (surface pixels).
  bool MouseNearEdge(QPoint p) const;
  double CurrentCourse = 0;
  float GPSPositionX = UnplacedNetworkPosition;
  float GPSPositionY = 0;

  IntersectionLink* SelectedIntersect = nullptr;
  QPoint LastMousePos{-1, -1};
  bool ShowingLinkShape = false;
  // Ctrl is held while the connect-dots window is open: a connector from the
  // selected route's tail to the mouse shows where a Ctrl-click extends it.
  bool ShowingDotConnector = false;
  QRect LegendRect{-1, -1, 1, 1};

  // Mouse editing.
  enum class MapCursor { None, HandFlat, AnchorCrossHairs };
  SelectionStateIndex SelectionState() const { return FSelectionState; }
  void SetSelectionState(SelectionStateIndex Value);
  TNetworkDragState NetworkDragState = TNetworkDragState::DS_None;
  int DragLinkDirection = 0;
  QPoint LastMouseClickPoint;
  QPoint PrevMousePos;
  QRect FocusRectangle;
  bool ActuallyDragged = false;
  QPoint AnchorPointMapPixel;
  TDiagramRoute* BeginDragDiagram = nullptr;
  IntersectionLink* BeginDragIntersect = nullptr;
  TDiagramRoute* EndDragDiagram = nullptr;
  IntersectionLink* EndDragIntersect = nullptr;
  TDiagramRoute* EditArtFrame = nullptr;
  IntersectionLink* EditIntersect = nullptr;
  MapCursor PaintBoxMapCursor() const { return mapCursor_; }
  // The hover test at C (surface pixels), also run by a right press: the
  // nearest intersection, trip-log point or stop (which becomes the trip-log
  // collection's selection) or, while the connect-dots window is open,
  // connectable dot becomes the hint target; the earlier kind wins ties.
  void SetSelectedHintTarget(QPoint C);
  TBalloonHintTargetType BalloonHintTarget = bhNone;
  bool VeryCloseToHintTarget = false;
  // The intersection target and its artery.
  TDiagramRoute* BalloonHintDiagram = nullptr;
  IntersectionLink* BalloonHintIntersect = nullptr;
  // Where the balloon points: the target's surface pixel, widened by a dot's
  // radius.
  QRect BalloonHintRect() const;
  // The balloon hint of the hint target: a dot's while the connect-dots
  // window is open; an intersection's, when the mouse is very close to it,
  // from its artery's diagram window (none without one); empty otherwise.
  // Trip-log points and stops are hinted by their collection.
  void GetItemBalloonHint(QString& HintHeader, QString& HintLabel) const;
  // Ends a running drag: state DS_None, cursor and status text reset.
  void EndNetworkDrag();
  // The focus left the view: the selection goes, the pending events are
  // handled while ViewDeactivating is set, then a running drag ends.
  void FormDeactivate();
  // Set while the view deactivates; the diagram windows then ignore clicks.
  static bool ViewDeactivating;

  // The pop-up menu and its commands.
  QMenu* PopupMenu() const { return PopupMenu1; }
  // Brings the menu's enabling and checks up to date.
  void PopupMenu1Popup();
  void ShowDisplayOptionClick(QAction* item);
  void ShowOnApproachesClick(QAction* item);
  // The properties dialog on page 0 ("Map Background") or 1.
  void DisplayPropertiesActionExecute(int page);
  void MoveMapBackgroundClick();
  void ScaleMapBackgroundClick();
  void ViewDiagram1Click();
  // The action of an approach item by ordinal.
  QAction* ShowApproachItem(int ordinal) const;
  // The "Show Items" action with tag.
  QAction* ShowDisplayItem(int tag) const;
  // "Trip &Log": the main window's trip-log commands, on the trip log a
  // right click selected.
  QMenu* TripLogMenu() const { return tripLogMenu_; }
  bool AutoScrollOnMousePause = false;
  // Auto-scroll: a pause of the mouse near an edge (ScrollHoverTimer, once)
  // starts steps of 1/32 of the visible size toward the mouse every 100 ms
  // (ScrollRepeatTimer) until the mouse moves away from the edge or leaves.
  QTimer* ScrollHoverTimer = nullptr;
  QTimer* ScrollRepeatTimer = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void scrollBy(int dx, int dy);
  // The auto-scroll timers after a mouse move to p (wasRepeating: the
  // repeat timer ran before the move stopped it).
  void autoScrollAt(QPoint p, bool wasRepeating);
  void ScrollRepeatTimerTimer();
  void buildPopupMenu();
  void placeMainWindowItems();
  // A right press: the trip-log point or stop under it is selected; with Alt
  // alone it is disabled, with Ctrl alone its trip log is split there (true).
  bool rightPressOnTripLogs(QPoint p, Qt::KeyboardModifiers mods);
  void paintDragFeedback(QPainter& painter);
  void paintDotConnector(QPainter& painter);
  void dotCursor(Qt::KeyboardModifiers mods);
  void drawGPSMarker(QPainter& painter) const;
  void mousePress(QMouseEvent* e);
  void mouseMove(QMouseEvent* e);
  void mouseRelease(QMouseEvent* e);
  void mouseDoubleClick(QMouseEvent* e);
  void dragMoved(QPoint p);
  void dropAt(QPoint p);
  // A left press on a connectable dot starts or extends a route and drags a
  // connector from it; true when the press was the dot's.
  bool pressConnectableDot(QPoint p, Qt::MouseButton button, Qt::KeyboardModifiers mods);
  void dragConnector(QPoint p);
  void dropConnector(QPoint p);
  void setMapCursor(MapCursor c);
  void showStatus(const QString& text);
  void pushUndo(std::unique_ptr<TUndoOperation> op);
  void documentChanged();
  void applyMap(const MapPlacement& m);

  SelectionStateIndex FSelectionState = SSNothing;
  MapCursor mapCursor_ = MapCursor::None;
  bool pressed_ = false;           // a mouse button is down over the surface
  qint64 lastScrollNodeTime_ = 0;  // the last accepted scroll to a neighbour, ms
  QMenu* scrollMenu_ = nullptr;
  QMenu* tripLogMenu_ = nullptr;
  QMenu* tripLogCopyMenu_ = nullptr;
  bool dragging_ = false;  // the press passed the drag threshold
  QPoint pressPoint_;
  Qt::MouseButton pressButton_ = Qt::NoButton;
  MapPlacement prevMap_;
  QPoint hintTargetPixel_;
  int hintTargetOffset_ = 0;
  QPoint previewPoint_{-1, -1};  // the link preview's cursor while relocating or reshaping
  QMenu* PopupMenu1 = nullptr;
  QActionGroup* approachGroup_ = nullptr;
  QAction* layoutGridItem_ = nullptr;
  QAction* moveMapItem_ = nullptr;
  QAction* resizeMapItem_ = nullptr;
  QAction* viewDiagramItem_ = nullptr;
  QAction* mainItemsEnd_ = nullptr;  // the separator after the main window's first items
  QAction* autoScrollItem_ = nullptr;
  QMenu* speedsMenu_ = nullptr;
  QMenu* travelMenu_ = nullptr;
  QMenu* bandMenu_ = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  TNetworkPaintBox* PaintBox1 = nullptr;
  NetworkViewGeometry geometry_;
  BackgroundMap map_;
  int FScalingFactor = 100;
  bool FScaleToFit = true;
  int lastBoxIndex_ = -1;
  bool arbitraryChange_ = true;
};

// Installs the network view's services (rebuild and repaint) for the model's
// editors.
void InstallNetworkViewServices();
