/*
 * Shows the network in a dockable window that scrolls and zooms, and keeps its place and zoom in
 * the document's NetworkStatic record. FitToView turns the network extent, the viewport size and
 * the zoom into geometry_, which painting, the GPS marker and zooming about a point then read, so
 * a change of layout or zoom has to end there. Input on the drawing surface and its viewport
 * passes through eventFilter, which hands it to the drag, zoom and scroll code. The static
 * NetworkView pointer names the current view: the constructor sets it, and an accepted close or
 * the destructor clears it.
 */
#include "network/windows/NetworkView.h"
#include "network/NetworkGeometry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Canvas.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NeighbourServices.h"
#include "model/NetworkRepairs.h"
#include "network/ConnectDotsOverlay.h"
#include "network/NetworkLayout.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DockPages.h"

// The drawing surface: paints the exposed part through the view.
class TNetworkPaintBox : public QWidget {
 public:
  explicit TNetworkPaintBox(TNetworkView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("PaintBox1"));
    setMouseTracking(true);
    // Needed for the key presses that eventFilter watches for on this widget.
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so PaintSurface has to cover the exposed
    // area even when there is no network to draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    view_.PaintSurface(painter, event->rect());
  }

 private:
  TNetworkView& view_;
};

namespace {

// The host's zoom box decides when there is one; otherwise the index the view remembered itself
// stands in.
int zoomBoxIndex(int fallback) { return NetworkViewHost().ZoomBoxIndex().value_or(fallback); }

void setZoomBoxIndex(int index, int& fallback) {
  // Both are written, so the view's own index is right even when the host has no zoom box.
  fallback = index;
  NetworkViewHost().SetZoomBoxIndex(index);
}

// Forwards the model's calls to the view while it exists.
class ViewServices : public INetworkViewServices {
 public:
  // Without a view there is nothing to rebuild here; a view opened later lays the network out in
  // its constructor.
  void RebuildNetwork(bool AllowOverlapping) override {
    if (TNetworkView::NetworkView) TNetworkView::NetworkView->RebuildNetwork(AllowOverlapping);
  }
  void InvalidateNetworkView() override {
    if (TNetworkView::NetworkView) TNetworkView::NetworkView->PaintBox()->update();
  }
  void ShowNetworkAsPlaced() override {
    TNetworkView* view = TNetworkView::NetworkView;
    if (!view || Diagrams().IsEmpty()) return;
    // One rectangle round every position: the extent, nothing shifted.
    ArrangeSubNetworks(true);
    view->FitToView();
  }
};

}  // namespace

// These defaults let the view work under a host that overrides only some calls: queries answer
// with nothing, and commands do nothing or say that they are not available.
void INetworkViewHost::Registered(TNetworkView&) {}
void INetworkViewHost::Unregistered(TNetworkView&) {}
std::optional<int> INetworkViewHost::ZoomBoxIndex() { return std::nullopt; }
void INetworkViewHost::SetZoomBoxIndex(int) {}
void INetworkViewHost::BringToFore(QDockWidget& dock) { dock.show(); }
// An empty rectangle makes SetNetworkViewPosition leave the stored bounds and the zoom alone.
QRect INetworkViewHost::MainClientRect() { return QRect(); }
bool INetworkViewHost::HasTripLogs() { return false; }
void INetworkViewHost::ViewDiagram(TDiagramRoute&, IntersectionLink*, bool) {}
void INetworkViewHost::LinkIntersections(TDiagramRoute&, IntersectionLink&, TDiagramRoute&, IntersectionLink&) {
  ShowNotAvailable(QStringLiteral("Linking intersections"));
}
void INetworkViewHost::ShowPreferencePage(int) { ShowNotAvailable(QStringLiteral("The preferences dialog")); }
QAction* INetworkViewHost::MainWindowAction(const QString&) { return nullptr; }
void INetworkViewHost::CreateAnnotation(TNetworkView&, QPoint) {}
bool INetworkViewHost::BeginAnnotationEditAt(TNetworkView&, QPoint) { return false; }
void INetworkViewHost::EndAnnotationEdit(TNetworkView&) {}
int INetworkViewHost::ConfirmWithList(const QString& Question, const QStringList& Lines, int HelpContext) {
  // The lines come first and the question last, after a blank line; the result is the code of the
  // button pressed.
  return MessageDlg(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") + Question, mtConfirmation,
                    mbYesNo, HelpContext);
}
TBalloonHintTargetType INetworkViewHost::SelectTripLogPointAt(const NetworkViewGeometry&, QPoint, int&, QPoint&) {
  return bhNone;
}
void INetworkViewHost::HighlightTripLogPointsInRect(const NetworkViewGeometry&, QPoint, QPoint) {}

namespace {
// Initialised at compile time, so the slot is ready before start-up code such as the registration
// below touches it.
constinit TServiceSlot<INetworkViewHost> g_networkViewHost;
// The variable exists only so that Register runs at start-up. The names repeat the interface's
// methods and have to be kept in step with it by hand.
[[maybe_unused]] const bool kNetworkViewHostListed = g_networkViewHost.Register(
    "INetworkViewHost", {"Registered", "Unregistered", "ZoomBoxIndex", "SetZoomBoxIndex", "BringToFore",
                         "MainClientRect", "HasTripLogs", "ViewDiagram", "LinkIntersections", "ShowPreferencePage",
                         "MainWindowAction", "CreateAnnotation", "BeginAnnotationEditAt", "EndAnnotationEdit",
                         "ConfirmWithList", "SelectTripLogPointAt", "HighlightTripLogPointsInRect"});
}  // namespace

INetworkViewHost& NetworkViewHost() { return g_networkViewHost.Get(); }
void SetNetworkViewHost(INetworkViewHost* host) { g_networkViewHost.Set(host); }
bool NetworkViewHostInstalled() { return g_networkViewHost.Installed(); }

void InstallNetworkViewServices() {
  // Static, because the installed pointer is used long after this function returns; a second call
  // installs the same object.
  static ViewServices services;
  SetNetworkViewServices(&services);
}

// Keeps part of the window within reach. For a client of 800 by 600, Left is at most 700, Right at
// least 100, Top at most 525 and Bottom at least 75. Only the edge at fault moves, so 2000 to 2400
// becomes 700 to 2400: the window grows and does not shift. Empty bounds or an empty client return
// false and leave b untouched.
bool ClampNetworkViewBounds(TRect& b, QSize client) {
  if (b.Left >= b.Right || b.Top >= b.Bottom || client.isEmpty()) return false;
  b.Left = std::min(b.Left, MulDiv(client.width(), 7, 8));
  b.Right = std::max(b.Right, client.width() / 8);
  b.Top = std::min(b.Top, MulDiv(client.height(), 7, 8));
  b.Bottom = std::max(b.Bottom, client.height() / 8);
  return true;
}

TNetworkView* TNetworkView::NetworkView = nullptr;

TNetworkView* TNetworkView::ShowNetworkView(bool PromptlyVisible, QWidget* owner) {
  TNetworkView* view = NetworkView;
  if (view) {
    NetworkViewHost().BringToFore(*view);
  } else {
    // The constructor stores the new view in NetworkView, which SetNetworkViewPosition reads two
    // lines on.
    view = new TNetworkView(owner);
    view->setVisible(PromptlyVisible);
    SetNetworkViewPosition();
  }
  // Sent for a new view and for one brought forward alike.
  emit ChangeNotifier().ViewActivated(view, true);
  return view;
}

void TNetworkView::SetNetworkViewPosition() {
  const QRect client = NetworkViewHost().MainClientRect();
  TNetworkStaticRecord& rec = DocumentContext::instance().NetworkStatic;
  // Works on a copy, so the record keeps its old bounds when the clamp refuses them.
  TRect bounds = rec.NetworkViewBounds;
  // Leaving here also skips the stored zoom, and a new view then keeps the zoom its constructor
  // fitted.
  if (client.isEmpty() || !ClampNetworkViewBounds(bounds, client.size())) return;
  rec.NetworkViewBounds = bounds;
  if (!NetworkView) return;
  // A floating view takes its stored place; a docked one keeps its dock.
  if (NetworkView->isFloating() && rec.NetworkViewState == wsNormal)
    NetworkView->setGeometry(QRect(QPoint(bounds.Left, bounds.Top), QPoint(bounds.Right - 1, bounds.Bottom - 1)));
  // False takes the zoom from the document's record and not from the zoom box.
  NetworkView->SetScaleFactor(false);
}

void TNetworkView::GetNetworkViewPosition(TNetworkStaticRecord& rec) {
  if (!NetworkView) return;
  // A tab page behind another keeps the bounds it has when its tab is
  // chosen, not the place Qt parks it in; with no page on top the stored
  // bounds stay.
  const QRect g = ShownDockGeometry(*NetworkView);
  // QRect's right and bottom are the last pixels inside, while the record holds one past them:
  // left 100 and width 400 give right 499, stored as 500. SetNetworkViewPosition takes the 1 off
  // again.
  if (!NetworkView->isMinimized() && !g.isEmpty())
    rec.NetworkViewBounds = TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
  // A zoom that matches no entry is stored as kNoZoomEntry, which SetScaleFactor later reads as
  // entry 0.
  const int index = ZoomEntries().GetZoomIndex(NetworkView->FScaleToFit, NetworkView->FScalingFactor);
  rec.ZoomScale = index >= 0 && index < kNoZoomEntry ? uint8_t(index) : kNoZoomEntry;
  rec.NetworkViewState = NetworkView->isMinimized() ? wsMinimized : wsNormal;
}

TNetworkView::TNetworkView(QWidget* owner) : QDockWidget(owner) {
  // Set first, so that model services called during the set-up below already find this view.
  NetworkView = this;
  setObjectName(QStringLiteral("NetworkView"));
  setWindowTitle(QStringLiteral("Network View"));
  setProperty("HelpContext", kNetworkViewHelpContext);
  // The view is deleted by Qt some time after an accepted close, which is why closeEvent clears
  // the static pointer itself.
  setAttribute(Qt::WA_DeleteOnClose);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  // The paint box keeps the size FitToView gives it. A resizable widget would be stretched to the
  // viewport and could never scroll.
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  PaintBox1 = new TNetworkPaintBox(*this, nullptr);
  // The scroll area takes ownership, hence the null parent above.
  ScrollBox1->setWidget(PaintBox1);
  setWidget(ScrollBox1);
  // The viewport is watched as well as the paint box, for its resizes and for wheel turns beside
  // the drawing.
  ScrollBox1->viewport()->installEventFilter(this);
  // The legends keep their place in the visible part: a scroll repaints all.
  for (QScrollBar* bar : {ScrollBox1->horizontalScrollBar(), ScrollBox1->verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      // A width of 1 or less means that no legend was painted, and then Qt's own scrolling of the
      // picture is enough.
      if (LegendRect.width() > 1) PaintBox1->update();
    });
  PaintBox1->installEventFilter(this);
  resize(400, 300);
  buildPopupMenu();
  // Auto-scrolling takes two timers: this one waits a second at the edge, then starts the other,
  // which scrolls every 100 ms until stopped.
  ScrollHoverTimer = new QTimer(this);
  ScrollHoverTimer->setObjectName(QStringLiteral("ScrollHoverTimer"));
  ScrollHoverTimer->setSingleShot(true);
  ScrollHoverTimer->setInterval(1000);
  ScrollRepeatTimer = new QTimer(this);
  ScrollRepeatTimer->setObjectName(QStringLiteral("ScrollRepeatTimer"));
  ScrollRepeatTimer->setInterval(100);
  connect(ScrollHoverTimer, &QTimer::timeout, this, [this] {
    // Tested again, because the setting may have been switched off during the wait.
    if (AutoScrollOnMousePause) ScrollRepeatTimer->start();
  });
  connect(ScrollRepeatTimer, &QTimer::timeout, this, [this] { ScrollRepeatTimerTimer(); });
  AutoScrollOnMousePause = Preferences().DesktopParams.EditingFlags & DesktopRecord::AutoScrollOnMousePause;

  // Positions missing anywhere are taken from geographic coordinates first.
  const bool placed = NetworkPositionsInitialized();
  if (!placed) ResetNetworkPositions(true);
  MakeIntersectionPositions(GPSPositionsAvailableEverywhere());
  if (!placed) RepairLinkCurvature();
  // Needs the positions made above; the extent it fits comes from them.
  FitToView();
  // Comes last, so the host is given a view that is already laid out.
  NetworkViewHost().Registered(*this);
}

TNetworkView::~TNetworkView() {
  // A newer view may have taken over the pointer, and that one must stay.
  if (NetworkView == this) NetworkView = nullptr;
  NetworkViewHost().Unregistered(*this);
}

QWidget* TNetworkView::PaintBox() const { return PaintBox1; }

// The top left corner of the visible part in paint box pixels; subtracting it turns a surface
// point into a viewport point.
QPoint TNetworkView::ScrollPosition() const {
  return QPoint(ScrollBox1->horizontalScrollBar()->value(), ScrollBox1->verticalScrollBar()->value());
}

void TNetworkView::PaintSurface(QPainter& painter, const QRect& exposed) {
  painter.setClipRect(exposed);
  PainterCanvas canvas(&painter);
  NetworkPaintRequest request;
  request.Geometry = geometry_;
  request.Visible = QRect(ScrollPosition(), ScrollBox1->viewport()->size());
  request.SelectedIntersect = SelectedIntersect;
  request.ShowingLinkShape = ShowingLinkShape;
  request.Map = &map_;
  request.Dots = OpenConnectDotsOverlay();
  // Written as a negated comparison so that a scale that is not a number is caught too. The fill
  // is needed because Qt clears nothing for this widget.
  if (!(geometry_.Scale > 0) || geometry_.Extent.MinX == geometry_.Extent.MaxX) {
    painter.fillRect(exposed, ColorFromTColor(GetBackgroundColor()));
    return;
  }
  PaintNetwork(canvas, request);
  // Kept for the scroll handler, which repaints everything while a legend shows.
  LegendRect = request.LegendRect;
  // The marker and the drag feedback are drawn after the network so that they lie on top of it.
  drawGPSMarker(painter);
  paintDragFeedback(painter);
  paintDotConnector(painter);
}

// No value without a known position or a usable scale; both the drawing and the scrolling to the
// marker rely on this.
std::optional<QPoint> TNetworkView::GPSMarkerPixel() const {
  if (GPSPositionX == UnplacedNetworkPosition || !(geometry_.Scale > 0)) return std::nullopt;
  return geometry_.FeetToPixels(GPSPositionX, GPSPositionY);
}

// The edge band is a sixteenth of the viewport on each side. At 800 by 600 that is 50 pixels left
// and right and 37 above and below. A point outside the viewport counts as near the edge.
bool TNetworkView::MouseNearEdge(QPoint p) const {
  const QSize client = ScrollBox1->viewport()->size();
  const QPoint q = p - ScrollPosition();
  const int w = client.width() / 16, h = client.height() / 16;
  return q.x() < w || q.x() > client.width() - w || q.y() < h || q.y() > client.height() - h;
}

void TNetworkView::UpdateGPSPosition(const std::optional<GPSFix>& Fix, int ScrollMode) {
  // Cleared first, so without a fix or a geographic reference the marker disappears and does not
  // linger at its last place.
  GPSPositionX = UnplacedNetworkPosition;
  if (Fix && HasGeoReference()) {
    // At lower speeds the last course stays, so the arrow does not swing about while the receiver
    // hardly moves.
    if (Fix->GroundSpeed > 0.3) CurrentCourse = Fix->Course;
    double x = 0, y = 0;
    ProjectGeographic(Fix->Latitude, Fix->Longitude, x, y);
    GPSPositionX = float(x);
    GPSPositionY = float(y);
  }
  if (const std::optional<QPoint> p = GPSMarkerPixel(); p && ScrollMode != 0) {
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    const bool scrolls = h->maximum() > 0 || v->maximum() > 0;
    const QRect visible(ScrollPosition(), ScrollBox1->viewport()->size());
    // Mode 0 never scrolls and mode 2 centres the marker each time; other modes centre it only
    // when it is near the edge or out of sight.
    if (scrolls && (ScrollMode == 2 || MouseNearEdge(*p) || !visible.contains(*p))) {
      h->setValue(p->x() - visible.width() / 2);
      v->setValue(p->y() - visible.height() / 2);
    }
  }
  PaintBox1->update();
}

void TNetworkView::drawGPSMarker(QPainter& painter) const {
  const std::optional<QPoint> at = GPSMarkerPixel();
  if (!at) return;
  const QPointF p(*at);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::red, 1));
  painter.setBrush(Qt::red);
  painter.drawEllipse(p, 4.0, 4.0);
  // The course arrow: 16 pixels each way, its head at 0.65 of the tip
  // vector turned by 10 degrees either side.
  const double b = std::round(16 * std::sin(CurrentCourse)), d = std::round(16 * std::cos(CurrentCourse));
  // The course is in radians, clockwise from straight up, and y grows downwards, hence the minus.
  // Course 0 gives a tip of (0, -16), a quarter turn gives (16, 0).
  const QPointF tip(b, -d);
  const double c = 0.64012507, s = 0.11287133;
  const QPointF head1(c * tip.x() - s * tip.y(), s * tip.x() + c * tip.y());
  const QPointF head2(c * tip.x() + s * tip.y(), -s * tip.x() + c * tip.y());
  // From the tail through the centre to the tip, then round both barbs and back. For a tip of (0,
  // -16) the barbs lie at about (1.8, -10.2) and (-1.8, -10.2).
  const QPointF arrow[5] = {p - tip, p + tip, p + head1, p + head2, p + tip};
  painter.drawPolygon(arrow, 5);
  painter.restore();
}

// Recomputes the geometry for the current extent, viewport and zoom while keeping the same spot of
// the network in the middle. Any selection is dropped, even on a mere resize.
void TNetworkView::FitToView() {
  SelectedIntersect = nullptr;
  // While dots are being connected the view frames them.
  IConnectDotsOverlay* dots = OpenConnectDotsOverlay();
  if (dots) FitNetworkExtentToDots(*dots);
  const TNtwrkRect& extent = NetworkLayout().NetworkExtent;
  // With nothing worth fitting, or an extent without width, the old geometry stays and only a
  // repaint follows.
  if ((InSubstantialDiagram() && !dots) || extent.MinX == extent.MaxX) {
    PaintBox1->update();
    return;
  }
  const QSize viewport = ScrollBox1->viewport()->size();
  const QPoint scroll = ScrollPosition();
  // On the first fit there is no earlier centre to keep, so the scroll position is left alone.
  const bool keep = geometry_.Scale > 0;
  double cx = 0, cy = 0;
  if (keep) {
    // The network point at the viewport's centre, taken from the old geometry before it is
    // replaced. With scroll 300, width 800, margin 20 and scale 0.5 it is (300 + 400 - 20) / 0.5 =
    // 1360. At scale 1 and the same margin the new scroll is then 20 + 1360 - 400 = 980.
    cx = (scroll.x() + viewport.width() / 2 - geometry_.MarginX) / geometry_.Scale;
    cy = (scroll.y() + viewport.height() / 2 - geometry_.MarginY) / geometry_.Scale;
  }
  const NetworkViewGeometry g = FitNetworkGeometry(extent, viewport, FScaleToFit ? 100 : FScalingFactor);
  if (!(g.Scale > 0)) return;
  geometry_ = g;
  // Has to come before the scrolling below: the bars' ranges follow the box size, and setValue
  // cuts off what lies outside the range.
  PaintBox1->resize(geometry_.PaintBox);
  // The pixel positions belong to one geometry, so they are renewed with it.
  ComputePixelPositions(geometry_);
  if (dots) ComputeDotPixels(*dots, geometry_);
  if (keep) {
    ScrollBox1->horizontalScrollBar()->setValue(geometry_.MarginX + int(std::lround(cx * geometry_.Scale)) -
                                                viewport.width() / 2);
    ScrollBox1->verticalScrollBar()->setValue(geometry_.MarginY + int(std::lround(cy * geometry_.Scale)) -
                                              viewport.height() / 2);
  }
  PaintBox1->update();
}

void TNetworkView::RebuildNetwork(bool AllowOverlapping) {
  SelectedIntersect = nullptr;
  // Only when overlapping is allowed and each position can come from GPS data are the present
  // positions thrown away and taken afresh.
  if (AllowOverlapping && GPSPositionsAvailableEverywhere()) ResetNetworkPositions(true);
  MakeIntersectionPositions(AllowOverlapping);
  // Fitted last, since the layout step above may have changed the extent.
  FitToView();
}

// Lets go of the pointers into the diagram, so that no later event or paint follows one to an
// object that is gone.
void TNetworkView::ForgetDiagram() {
  SelectedIntersect = nullptr;
  EditIntersect = nullptr;
  EditArtFrame = nullptr;
  BalloonHintTarget = bhNone;
  BalloonHintDiagram = nullptr;
  BalloonHintIntersect = nullptr;
  map_.Clear();
  // A default geometry, so nothing is placed by the old document's scale.
  geometry_ = NetworkViewGeometry{};
  // The zoom was the document's: the next one starts fitted, as the zoom
  // box then says.
  FScaleToFit = true;
  FScalingFactor = 100;
  PaintBox1->update();
}

void TNetworkView::ResetBackgroundMap() {
  map_.Clear();
  PaintBox1->update();
}

void TNetworkView::AfterTimingPlanChange() { PaintBox1->update(); }

void TNetworkView::SetScalingFactor(int Value) {
  if (Value <= 0) return;
  // While FScaleToFit is set the value is only remembered, as FitToView then passes 100; it takes
  // effect once fitting is off.
  FScalingFactor = Value;
  FitToView();
}

void TNetworkView::SetScaleToFit(bool Value) {
  FScaleToFit = Value;
  if (Value) FScalingFactor = 100;
  FitToView();
}

void TNetworkView::SetScaleFactorFromMainWindow(int ScaleBoxIndex, bool ArbitraryChange) {
  // Used as the zoom index when the host has no box of its own.
  lastBoxIndex_ = ScaleBoxIndex;
  arbitraryChange_ = ArbitraryChange;
  SetScaleFactor(true);
  // The flag holds for this one call; later calls count as arbitrary changes again.
  arbitraryChange_ = true;
}

// Takes the zoom entry from the zoom box or from the document's record and applies it, about the
// mouse if it is over the view and the entry is a percentage.
void TNetworkView::SetScaleFactor(bool FromMainWindow) {
  const ZoomBoxModel& z = ZoomEntries();
  int entry;
  bool aboutMouse = false;
  if (FromMainWindow) {
    // Leave sets the position to (-1, -1), so a negative value means that the mouse is elsewhere.
    aboutMouse = LastMousePos.x() >= 0 && LastMousePos.y() >= 0;
    if (!arbitraryChange_) {
      const int own = z.GetZoomIndex(FScaleToFit, FScalingFactor);
      const int box = zoomBoxIndex(lastBoxIndex_);
      // For a step rather than a free choice, moving from entry 0 to 1 goes to the 100 percent
      // entry instead, and moving from 1 to 0 is taken back to 1.
      if (own == 0 && box == 1)
        setZoomBoxIndex(z.GetZoomIndex(false, 100), lastBoxIndex_);
      else if (own == 1 && box == 0)
        setZoomBoxIndex(1, lastBoxIndex_);
    }
    // Read again, because the correction above may have moved the box.
    entry = zoomBoxIndex(lastBoxIndex_);
  } else {
    const uint8_t stored = DocumentContext::instance().NetworkStatic.ZoomScale;
    entry = stored == kNoZoomEntry ? 0 : stored;
  }
  bool fit = true;
  int percent = FScalingFactor;
  z.GetScaleFactor(entry, fit, percent);
  // A fitted view has no point to hold still. Otherwise ZoomAboutPoint with 0 steps applies the
  // entry and does the fitting itself, so nothing is left to do here.
  if (aboutMouse && !fit) {
    setZoomBoxIndex(entry, lastBoxIndex_);
    ZoomAboutPoint(LastMousePos, 0);
    return;
  }
  FScaleToFit = fit;
  if (fit)
    FScalingFactor = 100;
  else if (percent > 0)
    FScalingFactor = percent;
  FitToView();
}

void TNetworkView::ZoomAboutPoint(QPoint P, int Steps) {
  const ZoomBoxModel& z = ZoomEntries();
  // Entry 0 and below are no start for stepping, so the count begins at 100 percent: one step in
  // from there gives the entry after it.
  if (zoomBoxIndex(lastBoxIndex_) <= 0) setZoomBoxIndex(z.GetZoomIndex(false, 100), lastBoxIndex_);
  const QPoint scroll = ScrollPosition();
  // Copied along with the scroll position, because FitToView changes both and the point has to be
  // found in the old picture.
  const NetworkViewGeometry before = geometry_;
  // Entry 0 cannot be reached by stepping, and the last entry is the end: with 10 entries, 9 plus
  // 1 stays 9.
  const int index = std::clamp(zoomBoxIndex(lastBoxIndex_) + Steps, 1, z.Count() - 1);
  setZoomBoxIndex(index, lastBoxIndex_);
  bool fit = false;
  int percent = FScalingFactor;
  z.GetScaleFactor(index, fit, percent);
  FScaleToFit = fit;
  FScalingFactor = fit ? 100 : percent;
  FitToView();
  const QPoint target = ScrollKeepingPoint(before, geometry_, P, scroll);
  ScrollBox1->horizontalScrollBar()->setValue(target.x());
  ScrollBox1->verticalScrollBar()->setValue(target.y());
  // The mouse has not moved on the screen, but the surface has moved under it. P at 500 with
  // scroll 300 is 200 into the viewport; at scroll 700 that spot is 900.
  LastMousePos = P + (ScrollPosition() - scroll);
}

void TNetworkView::autoScrollAt(QPoint p, bool wasRepeating) {
  // The hover timer counts from the first pause near the edge; moving off
  // the edge forgets it, so a later tick cannot scroll a centred mouse.
  if (!AutoScrollOnMousePause || !MouseNearEdge(p)) {
    ScrollHoverTimer->stop();
    return;
  }
  // A scroll already running goes on at once; a fresh one waits for the hover timer, which is not
  // restarted by each small move.
  if (wasRepeating)
    ScrollRepeatTimer->start();
  else if (!ScrollHoverTimer->isActive())
    ScrollHoverTimer->start();
}

void TNetworkView::ScrollRepeatTimerTimer() {
  if (!AutoScrollOnMousePause || LastMousePos.x() < 0 || LastMousePos.y() < 0) {
    ScrollRepeatTimer->stop();
    return;
  }
  // The hint belongs to a place that is about to scroll away.
  ConnectDotsViewHost().HintPoint(nullptr, QPoint());
  const QSize client = ScrollBox1->viewport()->size();
  const QPoint before = ScrollPosition();
  const QPoint v = LastMousePos - (before + QPoint(client.width() / 2, client.height() / 2));
  const int length = int(std::lround(std::hypot(double(v.x()), double(v.y()))));
  // With the mouse exactly in the centre there is no direction, and the division below would be by
  // zero.
  if (length == 0) return;
  // Each tick moves about a 32nd of the viewport in the mouse's direction, however far out it is.
  // At 800 wide and 380 pixels right of the centre that is 800 * 380 / (32 * 380) = 25 pixels.
  scrollBy(MulDiv(client.width(), v.x(), 32 * length), MulDiv(client.height(), v.y(), 32 * length));
  // The mouse stays where it is on the screen: on the surface it moved with the scroll.
  LastMousePos += ScrollPosition() - before;
}

// The bars stop at their ends, so the real move can be smaller; callers that need it compare
// ScrollPosition before and after.
void TNetworkView::scrollBy(int dx, int dy) {
  ScrollBox1->horizontalScrollBar()->setValue(ScrollBox1->horizontalScrollBar()->value() + dx);
  ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->value() + dy);
}

// Returning true ends the handling of an event here; what is not consumed goes on to the dock
// widget's own filter.
bool TNetworkView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == ScrollBox1->viewport() || watched == PaintBox1) && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    const int box = zoomBoxIndex(lastBoxIndex_);
    // The wheel position is relative to the widget that got the event, while zooming needs paint
    // box pixels.
    const QPoint p = PaintBox1->mapFrom(static_cast<QWidget*>(watched), wheel->position().toPoint());
    LastMousePos = p;
    // Wheel towards the user zooms in, away zooms out, one entry a notch.
    if (delta < 0 && box < ZoomEntries().Count() - 1)
      ZoomAboutPoint(p, 1);
    else if (delta > 0 && box > 1)
      ZoomAboutPoint(p, -1);
    wheel->accept();
    // Consumed even when the zoom is at its limit, so the scroll area never scrolls on a wheel
    // turn.
    return true;
  }
  if (watched == ScrollBox1->viewport()) {
    if (event->type() == QEvent::Resize) {
      // Needed at a fixed percentage too, because the geometry is computed from the viewport size.
      FitToView();
    }
  } else if (watched == PaintBox1) {
    switch (event->type()) {
      case QEvent::MouseMove:
        mouseMove(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseButtonPress:
        // Takes the focus before the press is handled, so that Shift, Ctrl and Esc reach this
        // widget during the drag.
        PaintBox1->setFocus(Qt::MouseFocusReason);
        mousePress(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseButtonRelease:
        mouseRelease(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseButtonDblClick:
        mouseDoubleClick(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::Leave:
        // Marks the mouse as gone, which stops both zooming about it and auto-scrolling towards
        // it.
        LastMousePos = QPoint(-1, -1);
        ScrollHoverTimer->stop();
        ScrollRepeatTimer->stop();
        if (ShowingDotConnector) PaintBox1->update();
        break;
      // A popup takes the focus as well, but opening a menu must not end the drag, hence the
      // exception for its reason.
      case QEvent::FocusOut:
        // Leaving the view ends a running drag.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) FormDeactivate();
        break;
      case QEvent::FocusIn:
        emit ChangeNotifier().ViewActivated(this, true);
        break;
      case QEvent::KeyRelease: {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // The handles need both keys, so letting go of either one hides them.
        if ((k == Qt::Key_Shift || k == Qt::Key_Control) && ShowingLinkShape) {
          ShowingLinkShape = false;
          PaintBox1->update();
        }
        if (k == Qt::Key_Control && ShowingDotConnector) {
          ShowingDotConnector = false;
          PaintBox1->update();
        }
        break;
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl alone shows the connector a Ctrl-click would add.
        if (key->key() == Qt::Key_Control && key->modifiers() == Qt::ControlModifier && !ShowingDotConnector &&
            OpenConnectDotsOverlay()) {
          ShowingDotConnector = true;
          PaintBox1->update();
        }
        if (key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control) {
          // Shift and Ctrl held together show the link shapes' handles. The
          // key's own modifier may be missing from its press.
          const Qt::KeyboardModifiers held =
              key->modifiers() | (key->key() == Qt::Key_Shift ? Qt::ShiftModifier : Qt::ControlModifier);
          if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier) && !ShowingLinkShape) {
            ShowingLinkShape = true;
            // The two displays exclude each other; Ctrl may have turned the connector on before
            // Shift was pressed.
            ShowingDotConnector = false;
            PaintBox1->update();
          }
          break;
        }
        if (key->key() == Qt::Key_Escape) {
          // Esc cancels any drag and any map command; a map being moved or
          // resized goes back to where the drag began.
          const bool mapDrag = NetworkDragState == TNetworkDragState::DS_MovingMap ||
                               NetworkDragState == TNetworkDragState::DS_ResizingMap;
          ShowingLinkShape = false;
          ShowingDotConnector = false;
          // The drag state was read into mapDrag above, because this call ends the drag.
          EndNetworkDrag();
          if (mapDrag) applyMap(prevMap_);
          PaintBox1->setToolTip(QString());
          return true;
        }
        const QSize vp = ScrollBox1->viewport()->size();
        const bool scrollable =
            ScrollBox1->horizontalScrollBar()->maximum() > 0 || ScrollBox1->verticalScrollBar()->maximum() > 0;
        // With nothing to scroll, or with Shift held, the arrow keys are left to the normal
        // handling. Otherwise each press moves a third of the viewport, 200 pixels at a height of
        // 600.
        if (!scrollable || key->modifiers() & Qt::ShiftModifier) break;
        switch (key->key()) {
          case Qt::Key_Up:
            scrollBy(0, -(vp.height() / 3));
            return true;
          case Qt::Key_Down:
            scrollBy(0, vp.height() / 3);
            return true;
          case Qt::Key_Left:
            scrollBy(-(vp.width() / 3), 0);
            return true;
          case Qt::Key_Right:
            scrollBy(vp.width() / 3, 0);
            return true;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }
  return QDockWidget::eventFilter(watched, event);
}

bool TNetworkView::ViewDeactivating = false;

void TNetworkView::FormDeactivate() {
  // The click that took the focus elsewhere is handled while the pending
  // events are: the diagram windows and the outline ignore it.
  QPointer<TNetworkView> self(this);
  ViewDeactivating = true;
  SetSelectionState(SSNothing);
  QApplication::processEvents();
  if (self && NetworkDragState != TNetworkDragState::DS_None) EndNetworkDrag();
  // A static flag, so it can be cleared even if the view has gone in the meantime.
  ViewDeactivating = false;
}

void TNetworkView::closeEvent(QCloseEvent* event) {
  emit ChangeNotifier().ViewActivated(this, false);
  ConnectDotsViewHost().HintPoint(nullptr, QPoint());
  // Must happen while the static pointer still names this view, since the method reads the view
  // through it, and before the close hides the window.
  GetNetworkViewPosition(DocumentContext::instance().NetworkStatic);
  SelectedIntersect = nullptr;
  QDockWidget::closeEvent(event);
  // Freed later; from now on there is no view.
  if (event->isAccepted() && NetworkView == this) NetworkView = nullptr;
}
