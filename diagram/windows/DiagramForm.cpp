/*
 * A dock window shows one diagram through a scroll area and keeps the drawn picture in an
 * off-screen image. Changes mark that image stale; the next paint draws the view and a margin
 * around it, and scrolling or small updates copy from it. Selection marks are XORed into the
 * image, while the GPS marker is painted over it on screen. Zooming lays the diagram out again and
 * moves the scroll bars so that the point under the mouse stays put. When offsets or bands change,
 * the affected windows are chained into a ring and redrawn together. Most methods first ask
 * Route() whether the window still has its diagram.
 */
#include "diagram/windows/DiagramForm.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/LiveOverlays.h"
#include "model/CycleLengths.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/MovementSequences.h"
#include "model/NeighbourServices.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "platform/Delphi.h"
#include "platform/widgets/DockPages.h"

// Pixels to either side of a column that still count as hitting it, both ends included: a column
// at x 100 is hit from 96 to 104.
int PickTolerance = 4;

namespace {

// A stored size below this is none a user chose (a window created floating
// before it had a size).
constexpr int kMinFloatingWidth = 200;
// Both limits must be met before the topLevelChanged handler restores a stored size; a stored 300
// by 100 is left unused.
constexpr int kMinFloatingHeight = 150;

// Counts over all diagrams along the direction 0 chain. The walks over link rings use the result
// plus one as their step limit, so a ring that does not close still comes to an end.
int countIntersections() {
  int n = 0;
  for (int i = 0; i < Diagrams().Count(); ++i)
    for (IntersectionLink* p = Diagrams().At(i)->FirstIntersect[0]; p; p = p->NextIntersect[0]) ++n;
  return n;
}

// Restores the cursor however the drawing ends.
struct BusyCursor {
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why the
  // type cannot be copied: a copy would pop a cursor it did not push.
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// A painter canvas over a part of the paint surface: drawing coordinates stay
// those of the whole surface, the image holds the part from `origin` on.
class SurfaceCanvas : public PainterCanvas {
 public:
  // base_ shifts by minus the origin: with origin (200, 100) the surface point (250, 150) lands on
  // image pixel (50, 50). The overrides below put this shift back wherever the plain canvas would
  // start from an identity mapping.
  SurfaceCanvas(QPainter* painter, QPoint origin)
      : PainterCanvas(painter), base_(QTransform::fromTranslate(-origin.x(), -origin.y())) {
    if (HasDevice()) this->painter()->setTransform(base_);
  }
  // The rectangle is in unscaled surface pixels, so a drawing scale in force must not touch it.
  // The clip is set under the bare shift and the caller's transform is then restored.
  void SetClipRect(const QRect& r) override {
    if (!HasDevice()) return;
    QPainter* p = painter();
    const QTransform saved = p->transform();
    p->setTransform(base_);
    p->setClipRect(r);
    p->setTransform(saved);
  }
  // Starts from base_ again, so scales replace each other rather than multiply. The scale acts on
  // the point before the shift: with scale 2 and origin 200, x 150 lands on 2 * 150 - 200 = 100.
  void SetMappingScale(double sx, double sy) override {
    if (!HasDevice()) return;
    painter()->setTransform(base_);
    painter()->scale(sx, sy);
  }
  void ResetMapping() override {
    if (HasDevice()) painter()->setTransform(base_);
  }

 private:
  QTransform base_;
};

// Qt stores density in dots per metre: 96 ppi becomes 96 / 0.0254 = 3779.5, rounded to 3780. Fonts
// sized in points depend on it, so the scratch image for the layout and the picture itself must
// get the same density.
void setDensity(QImage& img, int ppi) {
  img.setDotsPerMeterX(int(std::lround(ppi / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(ppi / 0.0254)));
}

QColor backgroundColor() { return ColorFromTColor(Preferences().DiagramColors[DABackground]); }

}  // namespace

// The diagram surface inside the scroll area.
class TDiagramPaintBox : public QWidget {
 public:
  // The opaque attribute stops Qt from erasing the background, so PaintBoxPaint has to cover the
  // exposed area itself. Mouse tracking delivers moves without a pressed button, which
  // LastMousePos and zooming about the mouse depend on.
  explicit TDiagramPaintBox(TDiagramForm* form) : QWidget(nullptr), form_(form) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    form_->PaintBoxPaint(painter, event->rect());
  }

 private:
  TDiagramForm* form_;
};

// These answers hold while no services are installed. An empty ZoomBoxIndex makes the zoom code
// fall back on its own remembered index, and the count comes straight from the zoom entries.
bool IDiagramFormServices::IsActiveView(const TDiagramForm&) { return false; }
std::optional<int> IDiagramFormServices::ZoomBoxIndex() { return std::nullopt; }
void IDiagramFormServices::SetZoomBoxIndex(int) {}
int IDiagramFormServices::ZoomBoxCount() { return ZoomEntries().Count(); }
bool IDiagramFormServices::TripLogHintShowing() { return false; }
void IDiagramFormServices::CancelTripLogHint() {}
bool IDiagramFormServices::GPSTracking() { return false; }
bool IDiagramFormServices::AnyTripLogVisible(const TDiagramRoute& route) { return !route.VisibleTripLogs.empty(); }
void IDiagramFormServices::ShowDiagramParameters(TDiagramRoute&) {}
void IDiagramFormServices::ShowIntersectionParameters(TDiagramRoute&, IntersectionLink&) {}
void IDiagramFormServices::ShowPreferencePage(int) {}
void IDiagramFormServices::CreateAnnotation(TDiagramRoute&, double, double) {}
void IDiagramFormServices::BeginAnnotationEdit(TDiagramRoute&) {}
void IDiagramFormServices::EndAnnotationEdit(TDiagramRoute&) {}

namespace {

// constinit fixes the slot's initial value before any run-time initialisation, so the registration
// below, itself a run-time initialiser, finds it ready.
constinit TServiceSlot<IDiagramFormServices> g_formServices;

// The constant exists for the side effect of its initialiser, which runs once at program start.
// The names repeat the interface's methods and must be kept in step with them by hand.
[[maybe_unused]] const bool kDiagramFormServicesListed = g_formServices.Register(
    "IDiagramFormServices",
    {"IsActiveView", "ZoomBoxIndex", "SetZoomBoxIndex", "ZoomBoxCount", "TripLogHintShowing", "CancelTripLogHint",
     "GPSTracking", "AnyTripLogVisible", "ShowDiagramParameters", "ShowIntersectionParameters", "ShowPreferencePage",
     "CreateAnnotation", "BeginAnnotationEdit", "EndAnnotationEdit"});

}  // namespace

IDiagramFormServices& DiagramFormServices() { return g_formServices.Get(); }
void SetDiagramFormServices(IDiagramFormServices* services) { g_formServices.Set(services); }
bool DiagramFormServicesInstalled() { return g_formServices.Installed(); }

// The list does not own its windows: the constructor adds each one and the destructor takes it
// out. As a local static it is created on first use. Its size also limits the walks around the
// update ring.
std::vector<TDiagramForm*>& DiagramFormList() {
  static std::vector<TDiagramForm*> list;
  return list;
}

// ---------------------------------------------------------------------------
// Rules

int FitScalingFactor(int clientWidth, int clientHeight, double ppiX, double ppiY, double widthInches,
                     double heightInches, double headerFooterInches) {
  // Pixels needed at 100 percent. Example: 10 by 6 inches with 1 inch of header and footer at 96
  // ppi needs 960 by 672 pixels.
  const int64_t needX = int64_t(Round(ppiX * widthInches));
  const int64_t needY = int64_t(Round((headerFooterInches + heightInches) * ppiY));
  // Delphi's div truncates towards zero.
  const int64_t fitX = needX <= 0 ? 0 : (int64_t(clientWidth) * 100 - needX + 1) / needX;
  // The result lies one percent under the whole-number fit, which leaves a small reserve. A client
  // of 1000 by 600 with 960 by 672 needed gives 99041 / 960 = 103 across and 59329 / 672 = 88
  // down, so the diagram gets 88.
  const int64_t fitY = needY <= 0 ? 0 : (int64_t(clientHeight) * 100 - needY + 1) / needY;
  // The tighter direction decides. A size that is not positive counts as 0 above and ends at the
  // lower limit of 2; 64-bit arithmetic keeps the products from overflowing before the upper limit
  // is applied.
  return int(std::clamp<int64_t>(std::min(fitX, fitY), 2, 65535));
}

// Turns a pixel into diagram terms that survive a change of scale; ZoomAnchorPoint is the way
// back. The route's layout must belong to the picture in which p was measured, so ZoomAt refreshes
// it first.
ZoomAnchor CaptureZoomAnchor(const TDiagramRoute& route, QPoint p) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  ZoomAnchor a;
  // Time grows upwards from the frame's bottom: bottom 500, y 300 and 4 pixels per second give 50
  // seconds. Without a usable scale the time is 0.
  a.Time = dp.PixelPerSecond > 0 ? (dp.TimeSpaceFrame.Bottom - p.y()) / dp.PixelPerSecond : 0.0;
  IntersectionLink* first = route.FirstIntersect[0];
  // In this type of diagram the place is kept as a fraction between two neighbouring columns
  // instead of a distance. With columns at 100 and 300, x 150 gives 0.25; if they move to 200 and
  // 600, the point returns at 300.
  if (route.DiagramStatic.TypeOfDiagram == TimeLocation && first) {
    a.BetweenColumns = true;
    IntersectionLink* left = first;
    while (left->NextIntersect[0] && left->NextIntersect[0]->Position <= p.x()) left = left->NextIntersect[0];
    a.LeftColumn = left;
    a.RightColumn = left->NextIntersect[0];
    // Right of the last column, or between two columns at the same position, there is nothing to
    // divide by, so the anchor clings to the left column itself. Left of the first column the
    // fraction simply turns negative.
    if (a.RightColumn && a.RightColumn->Position != left->Position)
      a.Fraction = double(p.x() - left->Position) / double(a.RightColumn->Position - left->Position);
    else
      a.RightColumn = nullptr;
    return a;
  }
  // Distance counts from the first intersection, or from the graph frame when the diagram has
  // none. ZoomAnchorPoint must choose the same origin.
  const int origin = first ? first->Position : dp.GraphFrame.Left;
  a.Distance = dp.PixelPerFoot > 0 ? (p.x() - origin) / dp.PixelPerFoot : 0.0;
  return a;
}

QPoint ZoomAnchorPoint(const TDiagramRoute& route, const ZoomAnchor& a) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  // Reads the layout as it is now, so it must run after the new scale has been laid out; against
  // the old layout it would give back the old point and the view would not follow the zoom.
  const int y = int(Round(dp.TimeSpaceFrame.Bottom - a.Time * dp.PixelPerSecond));
  int x;
  if (a.BetweenColumns && a.LeftColumn) {
    const int l = a.LeftColumn->Position;
    x = a.RightColumn ? int(Round(l + a.Fraction * (a.RightColumn->Position - l))) : l;
  } else {
    const IntersectionLink* first = route.FirstIntersect[0];
    const int origin = first ? first->Position : dp.GraphFrame.Left;
    x = int(Round(origin + a.Distance * dp.PixelPerFoot));
  }
  return QPoint(x, y);
}

// Looks for the nearest column by walking while the next one is strictly closer, which relies on
// positions rising along the chain. At equal distance the earlier column wins.
IntersectionLink* IntersectAt(const TDiagramRoute& route, int X, int Y, int pickTolerance) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  if (Y < dp.TimeSpaceFrame.Top) return nullptr;
  IntersectionLink* n = route.FirstIntersect[0];
  if (!n) return nullptr;
  while (n->NextIntersect[0] && std::abs(n->NextIntersect[0]->Position - X) < std::abs(n->Position - X))
    n = n->NextIntersect[0];
  // Below the frame the names are stacked in rows, so the row decides and the horizontal distance
  // is not checked: the nearest column is hit when Y lies within ShiftPerName pixels above its
  // NameRow, both ends included.
  if (Y > dp.TimeSpaceFrame.Bottom) return n->NameRow - dp.ShiftPerName <= Y && Y <= n->NameRow ? n : nullptr;
  return std::abs(X - n->Position) <= pickTolerance ? n : nullptr;
}

// Reduces the selection to one member per linked group, in selection order, so that a change
// spread through the links is not applied twice. Bit t of ignore names link tension t. With A and
// B selected and linked by tension 0, ignore 1 gives A alone; ignore 0 gives both.
std::vector<IntersectionLink*> SelectedExcludingLinks(TDiagramRoute& route, uint8_t ignore) {
  MakeIntersectionLinks();
  std::vector<IntersectionLink*> visited, result;
  // A ring never holds more members than there are intersections; a damaged
  // one that does not come back ends there.
  const int bound = countIntersections() + 1;
  auto isVisited = [&](IntersectionLink* n) { return std::find(visited.begin(), visited.end(), n) != visited.end(); };
  // Follows the ring of each tension in the set and, from every member, the rings of the tensions
  // left over. Each level drops one bit, so the recursion goes no deeper than there are tensions.
  std::function<void(IntersectionLink*, uint8_t)> addLinked = [&](IntersectionLink* node, uint8_t set) {
    if (!isVisited(node)) visited.push_back(node);
    for (int t = 0; t < kLinkTensionCount; ++t) {
      if (!(set & (1u << t))) continue;
      IntersectionLink* m = node->NextLinkedIntPtr[t];
      for (int guard = 0; m && m != node && guard < bound; ++guard) {
        addLinked(m, uint8_t(set & ~(1u << t)));
        m = m->NextLinkedIntPtr[t];
      }
    }
  };
  for (IntersectionLink* s : route.SelectedIntersects) {
    if (!s || isVisited(s)) continue;
    result.push_back(s);
    addLinked(s, ignore);
  }
  return result;
}

// Fills the drawing order of both directions from the plan of the first intersection in that
// direction. Without a plan, or if a layer is above 4 or used twice, the order stays 0 to 4. A
// diagram without intersections keeps what it had.
void ApplyDrawLayerOrder(TDiagramRoute& route) {
  if (!route.FirstIntersect[0]) return;
  for (int dir = 0; dir < 2; ++dir) {
    uint8_t order[5] = {0, 1, 2, 3, 4};
    if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(route.FirstIntersect[dir])) {
      bool seen[5] = {};
      bool valid = true;
      uint8_t layer[5];
      for (int c = 0; c < kSpeedCategoryCount && c < 5; ++c) {
        layer[c] = plan->BandParameter[c][dir][BSThrough].DrawLayer;
        if (layer[c] > 4 || seen[layer[c]])
          valid = false;
        else
          seen[layer[c]] = true;
      }
      // The plan stores a layer per speed category, while drawing wants the category per layer, so
      // the table is inverted: layers 2, 0, 1, 3, 4 become the order 1, 2, 0, 3, 4.
      if (valid)
        for (int c = 0; c < 5; ++c) order[layer[c]] = uint8_t(c);
    }
    std::copy(std::begin(order), std::end(order), route.DrawLayerOrder[dir]);
  }
}

// Both texts are cleared at the start, so an intersection without parameters or a current plan
// leaves them empty and the caller has nothing to show.
void IntersectHintTexts(const TDiagramRoute& route, const IntersectionLink& intersect, QString& HintHeader,
                        QString& HintLabel) {
  HintHeader.clear();
  HintLabel.clear();
  const TIntersectionParameters* params = intersect.IntersectionParameters.get();
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(&intersect);
  if (!params || !plan) return;
  HintHeader = params->NameOfIntAndID();
  const double networkCycle = Doc().currentTimingPlan().CycleLength;
  const double cycle = GetLocalCycleLength(route.ArterialParameters, params->Static, *plan, networkCycle);
  // Sets the conversion factor read two lines further on, so it has to run for this very
  // intersection before the offset is converted.
  SetUpCycLenUnitConversionFactors(route.ArterialParameters, params->Static, *plan, -1);
  const CycFracUnitIndex unit = GetLocalOffsetUnit(params->Static);
  // The stored offset is divided by the factor to reach the unit shown: with a factor of 1.25, a
  // stored 25 reads 20. A factor of zero or less gives 0 instead of a division by zero.
  const double offset = OffsetUnitToPercent > 0 ? plan->IntersectionWide.Offset / OffsetUnitToPercent : 0.0;
  const QString offsetText =
      Format(QStringLiteral("%.*f %s"), {int(Preferences().UnitsOfMeasure.OffsetDecimalPlaces), offset,
                                         unit == seconds ? QStringLiteral("sec") : QStringLiteral("%")});
  QString reference;
  GetOffsetReferenceNamesAndPhases(route.ArterialParameters, params->Static, *plan,
                                   plan->IntersectionWide.OffsetForSideStreet != 0,
                                   plan->IntersectionWide.OffsetReference, nullptr, reference);
  HintLabel = Format(QStringLiteral("of \"%s\"\nCycle: %.1f seconds\nOffset: %s\nOffset Reference Point: %s"),
                     {route.GetCaption(), cycle, offsetText, reference});
}

// ---------------------------------------------------------------------------
// Life cycle

TDiagramForm::TDiagramForm(QWidget* AOwner, int DgmRouteIndex, bool PromptlyVisible)
    : QDockWidget(AOwner), RouteIndex(DgmRouteIndex) {
  static int serial = 0;
  // A running number keeps object names distinct, which QMainWindow needs to tell its docks apart
  // when it saves and restores their arrangement.
  setObjectName(QStringLiteral("DiagramForm%1").arg(++serial));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  setFocusPolicy(Qt::StrongFocus);

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  // The scroll area must not stretch the paint box: its size is the picture's size, fixed by
  // NewBitmap.
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setFocusPolicy(Qt::StrongFocus);
  paintBox_ = new TDiagramPaintBox(this);
  paintBox_->setObjectName(QStringLiteral("PaintBox"));
  // setWidget makes the scroll area the parent of the paint box, which was created without one.
  ScrollBox1->setWidget(paintBox_);
  setWidget(ScrollBox1);

  // The timer line and the offset panel are children of the paint box, so they are placed in the
  // same pixels as the layout and need no correction for scrolling.
  HorizTimerLine = new QFrame(paintBox_);
  HorizTimerLine->setObjectName(QStringLiteral("HorizTimerLine"));
  HorizTimerLine->setFixedHeight(1);
  HorizTimerLine->setStyleSheet(QStringLiteral("background-color: #008000;"));
  HorizTimerLine->hide();
  GPSOffsetPanel = new QLabel(QStringLiteral("GPS Offset"), paintBox_);
  GPSOffsetPanel->setObjectName(QStringLiteral("GPSOffsetPanel"));
  GPSOffsetPanel->setFixedSize(kGPSOffsetPanelWidth, 17);
  GPSOffsetPanel->setAlignment(Qt::AlignCenter);
  GPSOffsetPanel->setStyleSheet(QStringLiteral("background-color: yellow;"));
  GPSOffsetPanel->hide();

  // One filter serves three objects: the scroll area for resizing and focus, the viewport and the
  // paint box for presses, and the paint box for mouse position.
  ScrollBox1->installEventFilter(this);
  ScrollBox1->viewport()->installEventFilter(this);
  paintBox_->installEventFilter(this);
  // Floated, the window takes the size its record keeps, where that size
  // makes sense on this screen.
  connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
    // Tracking is off while the window changes between docked and floating, so the sizes and
    // positions it passes through do not overwrite storedGeometry_. It goes on again once the
    // floating size has been settled.
    floatingTracked_ = false;
    if (!floating) return;
    const QSize stored = storedGeometry_.size();
    const QSize room = screen() ? screen()->availableGeometry().size() : QSize();
    if (stored.width() >= kMinFloatingWidth && stored.height() >= kMinFloatingHeight &&
        stored.width() <= room.width() && stored.height() <= room.height())
      resize(stored);
    floatingTracked_ = true;
  });
  connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    // A tab brought to the front is the window the user turned to.
    if (visible && !detached_ && IsValidRoute()) FormActivate();
  });

  // The diagram's stored caption and place become the window's.
  if (TDiagramRoute* route = Diagrams().At(RouteIndex)) {
    // Caption and place are copied before the two are linked, so they are the diagram's own values
    // whatever linking does. A diagram that already has another window keeps it, and Route() then
    // gives nullptr for this one.
    const QString caption = route->GetCaption();
    const TWindowPosition pos = route->FWindowPosition;
    if (!route->DiagramForm()) route->SetDiagramForm(this);
    storedGeometry_ = QRect(pos.Left, pos.Top, pos.Width, pos.Height);
    storedState_ = pos.InitialWindowState;
    SetCaption(caption);
  }
  // These are starting values for a window without a diagram; with one, SetScaleFactor replaces
  // them from the diagram's stored zoom entry. It needs the link made above, because it does
  // nothing without a valid route.
  FSelectionState = SSNothing;
  FScalingFactor = 80;
  FScaleToFit = false;
  SetScaleFactor(false);
  NewBitmap();
  DiagramFormList().push_back(this);
  // Whoever owns the window docks it; until then it is not shown.
  if (!PromptlyVisible) hide();
}

// Signals go out while the window is still whole and listed. A detached window has already sent
// them from DetachFromDiagram and must not send them twice.
TDiagramForm::~TDiagramForm() {
  if (!detached_) {
    emit Deactivating(this);
    emit Leaving(this);
  }
  FocusRectangle.clear();
  auto& list = DiagramFormList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Windows of the band update ring must not keep a pointer to this one.
  for (TDiagramForm* f : list)
    if (f->NextUpdateArtFrame == this) f->NextUpdateArtFrame = nullptr;
  TDiagramRoute* route = Route();
  // The window's index may no longer name its diagram: the diagram that
  // still points at the window must not keep the pointer.
  for (int i = 0; !route && !detached_ && i < Diagrams().Count(); ++i)
    if (Diagrams().At(i)->DiagramForm() == this) route = Diagrams().At(i);
  if (route) {
    // The diagram lives on without a window: it keeps caption and place.
    const QString caption = Caption();
    // The geometry is read before the link is cut and written back after it, so the record gets
    // the window's last values. A floating visible window gives its real place, any other the
    // stored one.
    const int left = Left(), top = Top(), w = Width(), h = Height();
    route->SetDiagramForm(nullptr);
    route->FCaption = caption;
    route->FWindowPosition.Left = left;
    route->FWindowPosition.Top = top;
    route->FWindowPosition.Width = w;
    route->FWindowPosition.Height = h;
    route->FWindowPosition.InitialWindowState = storedState_;
  }
}

// The link must hold both ways: the index names a diagram and that diagram names this window. An
// index that has come to mean another diagram after a deletion therefore gives nullptr, not the
// wrong diagram.
TDiagramRoute* TDiagramForm::Route() const {
  if (detached_) return nullptr;
  TDiagramRoute* route = Diagrams().At(RouteIndex);
  return route && route->DiagramForm() == this ? route : nullptr;
}

bool TDiagramForm::IsValidRoute() const { return Route() != nullptr; }

void TDiagramForm::DetachFromDiagram() {
  if (detached_) return;
  // Set first, so that whoever handles the signals below already gets nullptr from Route(), and
  // hiding the window cannot activate it. Calling the method again does nothing.
  detached_ = true;
  RouteIndex = -1;
  FSelectionState = SSNothing;
  emit Deactivating(this);
  emit Leaving(this);
  hide();
  if (auto* main = qobject_cast<QMainWindow*>(parentWidget())) main->removeDockWidget(this);
  // Deletion waits for the event loop, because the call may come from one of the window's own
  // event handlers. The destructor then finds detached_ set and writes nothing back to a diagram.
  deleteLater();
}

QWidget* TDiagramForm::PaintBox() const { return paintBox_; }

bool TDiagramForm::isMinimizedOrHidden() const { return !isVisible() || isMinimized(); }

bool TDiagramForm::IsViewVisible() const { return isVisible(); }

// ---------------------------------------------------------------------------
// IDiagramWindow

QString TDiagramForm::Caption() const { return windowTitle(); }
void TDiagramForm::SetCaption(const QString& caption) { setWindowTitle(caption); }

// Only a floating window on screen has a place of its own; docked or hidden, the stored place is
// reported, so saving does not replace it with dock coordinates.
int TDiagramForm::Left() const { return isFloating() && isVisible() ? geometry().left() : storedGeometry_.left(); }
int TDiagramForm::Top() const { return isFloating() && isVisible() ? geometry().top() : storedGeometry_.top(); }
QSize TDiagramForm::shownSize() const {
  if (!isVisible()) return storedGeometry_.size();
  // A tab page behind another: the size of the page on top.
  const QRect shown = ShownDockGeometry(*this);
  return shown.isEmpty() ? storedGeometry_.size() : shown.size();
}

int TDiagramForm::Width() const { return shownSize().width(); }
int TDiagramForm::Height() const { return shownSize().height(); }
TWindowState TDiagramForm::WindowState() const { return storedState_; }

// The stored value changes in every state, the real window just while floating; a docked window
// takes the new place over when it is floated next. The other three setters work alike, and the
// two for size ignore values that are not positive when resizing.
void TDiagramForm::SetLeft(int v) {
  storedGeometry_.moveLeft(v);
  if (isFloating()) move(v, y());
}
void TDiagramForm::SetTop(int v) {
  storedGeometry_.moveTop(v);
  if (isFloating()) move(x(), v);
}
void TDiagramForm::SetWidth(int v) {
  storedGeometry_.setWidth(v);
  if (isFloating() && v > 0) resize(v, height());
}
void TDiagramForm::SetHeight(int v) {
  storedGeometry_.setHeight(v);
  if (isFloating() && v > 0) resize(width(), v);
}
void TDiagramForm::SetWindowState(TWindowState v) { storedState_ = v; }

int TDiagramForm::PixelsPerInch() const {
  const int dpi = paintBox_ ? paintBox_->logicalDpiX() : 0;
  // Falls back to 96 so that callers, which multiply by the result, do not get a zero size.
  return dpi > 0 ? dpi : 96;
}

bool TDiagramForm::VertScrollVisible() const { return ScrollBox1->verticalScrollBar()->isVisible(); }
int TDiagramForm::VertScrollPosition() const { return ScrollBox1->verticalScrollBar()->value(); }
int TDiagramForm::VertScrollRange() const {
  const QScrollBar* bar = ScrollBox1->verticalScrollBar();
  // The full scroll height: a picture of 1000 pixels in a view of 400 has maximum 600 and page
  // step 400. A picture that fits gives the view's own height, so renderBuffer's comparison with
  // the viewport then holds.
  return bar->maximum() + bar->pageStep();
}
int TDiagramForm::VertScrollVisibleHeight() const { return ScrollBox1->viewport()->height(); }

void TDiagramForm::UpdateWindow() {
  // The layout of the last drawing must describe the diagram as it is now.
  TDiagramRoute* route = Route();
  // A valid buffer means that its drawing already left a current layout. The flag is not set here,
  // so the next paint still draws the picture.
  if (!route || bufferValid_) return;
  // The layout needs a device for its text measures but draws nothing worth keeping, so one pixel
  // at the screen's density is enough.
  QImage scratch(1, 1, QImage::Format_RGB32);
  setDensity(scratch, PixelsPerInch());
  QPainter painter(&scratch);
  PainterCanvas canvas(&painter);
  route->DgmState |= kDgmStateScreenDrawing;
  InitDrawFrameParameters(canvas, *route);
}

void TDiagramForm::UpdateDrawLayerOrder() {
  if (TDiagramRoute* route = Route()) ApplyDrawLayerOrder(*route);
}

// ---------------------------------------------------------------------------
// Painting

void TDiagramForm::invalidatePaintBox() {
  // Nothing is drawn yet. Qt merges pending updates, so several changes in a row cost one drawing
  // at the next paint.
  bufferValid_ = false;
  paintBox_->update();
}

void TDiagramForm::NewBitmap() {
  // The selection goes first, while the buffer is still valid and its XOR marks can be taken off.
  SetSelectionState(SSNothing);
  DragState = DS_None;
  TDiagramRoute* route = Route();
  if (!route) return;
  const TRect r = route->GetRect();
  const int w = std::max(0, r.Right - r.Left), h = std::max(0, r.Bottom - r.Top);
  paintBox_->setFixedSize(w, h);
  HorizTimerLine->setFixedWidth(std::max(1, w));
  // The buffer is marked stale but no repaint is requested; if the size did not change, Qt sends
  // none either. Callers that need the new picture at once follow with invalidatePaintBox.
  bufferValid_ = false;
}

void TDiagramForm::UpdateCycleTimer(TDateTime CycleTimeUTC, bool Visible, bool ShowOffsetText) {
  TDiagramRoute* route = Route();
  if (!route || !isVisible() || isMinimized()) return;
  const DrawingParameterRecord& p = route->DrawingParameter;
  // Written as negated comparisons so that NaN is turned away too, as well as a layout that was
  // never computed.
  if (!(p.PixelPerSecond > 0) || !(p.MaxWholeCycleSeconds >= 1)) return;
  // Keep this order: the display time is set and the first cycle times are worked out before
  // FirstCycleTimeUTC is read for the position of the line.
  route->SetCurrentDisplayTime(CycleTimeUTC);
  route->GetFirstCycleTimes();
  const double t = CycleTimerSeconds(CycleTimeUTC, route->FirstCycleTimeUTC(), p.MaxWholeCycleSeconds);
  if (t < 0) return;
  // The line is a child of the paint box, so it scrolls with the picture.
  const int top = p.TimeSpaceFrame.Bottom - int(Round(t * p.PixelPerSecond));
  HorizTimerLine->move(0, top);
  HorizTimerLine->setVisible(Visible);
  if (!Visible || !ShowOffsetText) {
    GPSOffsetPanel->hide();
    return;
  }
  const double cycle = Doc().currentTimingPlan().CycleLength;
  // The panel shows the time within the network cycle: t 170 with a cycle of 80 is 2.125 cycles,
  // and the fraction 0.125 gives 10 seconds. Without a cycle t itself is shown.
  GPSOffsetPanel->setText(GPSOffsetText(cycle > 0 ? (t / cycle - std::floor(t / cycle)) * cycle : t));
  const int w = GPSOffsetPanel->width(), h = GPSOffsetPanel->height(), box = paintBox_->width();
  const int gap = p.WidestVisibleGapBetweenInts;
  // The gap value is used as an x position, not as a width. With a panel 60 wide and gap 200 the
  // panel starts at 234, or at 136 when its right end, 294, would pass the edge of the paint box.
  // Near the bottom it moves above the line in the same way.
  const int left = gap + w / 2 + 4 + w <= box ? gap + w / 2 + 4 : gap - w - 4;
  GPSOffsetPanel->move(left, top + h > paintBox_->height() ? top - h : top);
  GPSOffsetPanel->show();
}

void TDiagramForm::HideCycleTimerDisplays() {
  HorizTimerLine->hide();
  GPSOffsetPanel->hide();
}

void TDiagramForm::RedrawDiagram() {
  SetSelectionState(SSNothing);
  DragState = DS_None;
  // With scale to fit the percentage is worked out afresh from the diagram's present size, and
  // SetScalingFactor resizes and invalidates the picture on that path.
  if (FScaleToFit) {
    SetScaleToFit(true);
    return;
  }
  // The diagram's size may have changed with its parameters.
  if (TDiagramRoute* route = Route()) {
    const TRect r = route->GetRect();
    if (paintBox_->size() != QSize(std::max(0, r.Right - r.Left), std::max(0, r.Bottom - r.Top))) NewBitmap();
  }
  invalidatePaintBox();
}

// Draws one part of the surface, given in paint-box pixels, into a new image, and counts the
// drawing in fullPaints_. Selection marks are put on at the end, since the new image has none.
void TDiagramForm::renderBuffer(const QRect& area) {
  TDiagramRoute* route = Route();
  if (!route || area.isEmpty()) return;
  ++fullPaints_;
  BusyCursor busy;
  IDiagramFormServices& h = DiagramFormServices();
  const int ppi = PixelsPerInch();
  buffer_ = QImage(area.size(), QImage::Format_RGB32);
  bufferRect_ = area;
  // Set before drawing starts, so that an UpdateWindow call made meanwhile returns at once instead
  // of laying out again. It is taken back when the image could not be allocated.
  bufferValid_ = true;
  marksDrawn_ = false;
  if (buffer_.isNull()) {
    bufferValid_ = false;
    return;
  }
  setDensity(buffer_, ppi);
  buffer_.fill(backgroundColor());

  // Drawing through an off-screen bitmap is allowed only while nothing is
  // drawn over the diagram between paints.
  const bool active = h.IsActiveView(*this);
  const bool hintShowing = h.TripLogHintShowing();
  const bool tripLogs = h.AnyTripLogVisible(*route);
  // Holds for this drawing and goes back to true after it. The height test asks whether the whole
  // picture fits the view without vertical scrolling.
  BufferedDrawingAllowed = active && HorizTimerLine->isHidden() && !hintShowing &&
                           ScrollBox1->viewport()->height() >= VertScrollRange() && !tripLogs;
  const bool tracking = h.GPSTracking();
  // While the timer line shows, the display time set by UpdateCycleTimer is kept; it is reset when
  // neither the line nor tracking is in use and the plan shows the current cycle.
  if (HorizTimerLine->isHidden() && !tracking && Doc().currentTimingPlan().hasCycleOption(coDisplayNowCycle))
    route->SetCurrentDisplayTime(0);

  route->DgmState |= kDgmStateScreenDrawing;
  {
    // The inner block ends this painter before the marks are drawn, because Qt allows one active
    // painter per image and drawSelectionMarks opens its own.
    QPainter painter(&buffer_);
    SurfaceCanvas canvas(&painter, area.topLeft());
    CanvasDeviceFlags flags = DeviceFlagsOf(&buffer_);
    flags.WindowContext = true;  // the window's own picture
    canvas.OverrideDeviceFlags(flags);
    // An exception ends the drawing, not the paint. The buffer stays valid with what was drawn so
    // far, so a diagram that fails is not tried again at every paint.
    try {
      DrawDiagram(*route, canvas);
    } catch (const std::exception& e) {
      qWarning("Drawing the diagram failed: %s", e.what());
    }
  }
  BufferedDrawingAllowed = true;
  if (FSelectionState != SSNothing) {
    buildSelectionMarks();
    drawSelectionMarks();
  }
}

void TDiagramForm::PaintBoxPaint(QPainter& painter, const QRect& exposed) {
  TDiagramRoute* route = Route();
  if (!route || (route->DgmState & kDgmStateNoPaint)) {
    // The paint box is opaque to Qt, so even without a diagram the exposed part has to be filled.
    painter.fillRect(exposed, palette().window());
    return;
  }
  const QRect surface = paintBox_->rect();
  QRect visible = paintBox_->visibleRegion().boundingRect();
  if (visible.isEmpty()) visible = exposed;
  // The visible part is included although Qt may expose a narrow strip; otherwise a stale buffer
  // would be replaced by that strip and the next paint would have to draw again.
  const QRect need = (visible | exposed) & surface;
  if (!bufferValid_ || !bufferRect_.contains(need)) {
    // Cover the view and half a view around it, so that scrolling a little
    // shows what is already drawn.
    const int mx = ScrollBox1->viewport()->width() / 2, my = ScrollBox1->viewport()->height() / 2;
    // With a view of 800 by 600 showing y 1000 to 1600, the image covers y 700 to 1900. Scrolling
    // by up to 300 pixels then stays inside it; the surface limits the margins at its edges.
    renderBuffer(need.adjusted(-mx, -my, mx, my) & surface);
  }
  if (bufferValid_) {
    const QRect part = exposed & bufferRect_;
    painter.drawImage(part, buffer_, part.translated(-bufferRect_.topLeft()));
  }
  // Painted on the widget after the copy and not into the buffer, so moving the marker costs an
  // update of its area but no new drawing.
  if (gpsMarker_) drawGPSMarker(painter);
}

// The bounding area of everything drawGPSMarker can draw for the current marker. A shape added
// there has to be added here, or it would leave traces when the marker moves.
QRect TDiagramForm::gpsMarkerArea() const {
  TDiagramRoute* route = Route();
  if (!gpsMarker_ || !route) return QRect();
  const GPSMarker& m = *gpsMarker_;
  const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
  const int pad = m.PenWidth + 2;
  QRect area = m.Marker.adjusted(-pad, -pad, pad, pad);
  if (!m.Image.isNull())
    area |= QRect(m.Marker.center() - QPoint(m.Image.width() / 2, m.Image.height() / 2), m.Image.size())
                .adjusted(-1, -1, 1, 1);
  if (m.ShowSpeedLine) area |= QRect(m.SpeedLine.p1(), m.SpeedLine.p2()).normalized().adjusted(-pad, -pad, pad, pad);
  // The lines span the whole frame but are thin: a pen of 3 gives a pad of 5 and a strip of 11
  // pixels. A marker without width has no place along the diagram, so it gets at most the time
  // line.
  const QPoint c = m.Marker.center();
  if (m.TimeLine) area |= QRect(frame.left(), c.y() - pad, frame.width(), 2 * pad + 1);
  if (m.PositionLine && m.Marker.width() > 0) area |= QRect(c.x() - pad, frame.top(), 2 * pad + 1, frame.height());
  return area;
}

void TDiagramForm::drawGPSMarker(QPainter& painter) const {
  TDiagramRoute* route = Route();
  if (!route) return;
  const GPSMarker& m = *gpsMarker_;
  painter.save();
  // XOR: drawn twice, the picture is as before.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // The colour is inverted because XOR inverts it again on white: red FF0000 is drawn as 00FFFF,
  // and FFFFFF xor 00FFFF shows red. On other backgrounds the colour comes out different.
  const QColor xorColour = QColor::fromRgb(m.Color.rgb() ^ 0x00FFFFFF);
  QPen pen(xorColour, std::max(1, m.PenWidth), m.Style, Qt::FlatCap, Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(m.Filled ? QBrush(xorColour) : QBrush(Qt::NoBrush));
  const bool onArtery = m.Marker.width() > 0;
  if (onArtery && !m.Image.isNull()) {
    // The picture is drawn normally, since XOR would distort its colours. It disappears when the
    // area is copied from the buffer again.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPoint at = m.Marker.center() - QPoint(m.Image.width() / 2, m.Image.height() / 2);
    painter.drawImage(at, m.Image);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  } else if (onArtery) {
    painter.drawEllipse(m.Marker);
    if (m.ShowSpeedLine && !m.Filled) painter.drawLine(m.SpeedLine);
  }
  const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
  const QPoint c = m.Marker.center();
  if (m.TimeLine) painter.drawLine(frame.left(), c.y(), frame.right(), c.y());
  if (m.PositionLine && onArtery) painter.drawLine(c.x(), frame.top(), c.x(), frame.bottom());
  painter.restore();
}

void TDiagramForm::SetGPSMarker(const GPSMarker* Marker) {
  // The old area is taken before the marker is replaced and the new one after; both are repainted,
  // which removes the old marker and shows the new one.
  const QRect before = gpsMarkerArea();
  if (Marker)
    gpsMarker_ = *Marker;
  else
    gpsMarker_.reset();
  const QRect after = gpsMarkerArea();
  if (!before.isEmpty()) paintBox_->update(before);
  if (!after.isEmpty()) paintBox_->update(after);
  // The panel is shared with UpdateCycleTimer, so a marker without text, or none at all, hides
  // what the timer may have put there.
  if (Marker && !Marker->OffsetText.isEmpty()) {
    GPSOffsetPanel->setText(Marker->OffsetText);
    GPSOffsetPanel->move(Marker->OffsetPanelLeft, Marker->Marker.top());
    GPSOffsetPanel->show();
  } else {
    GPSOffsetPanel->hide();
  }
}

void TDiagramForm::PaintNow() {
  if (!Route()) return;
  if (!bufferValid_) {
    // The part a view shows (also for a window not on screen yet).
    QRect area = paintBox_->visibleRegion().boundingRect();
    if (area.isEmpty()) {
      // A window not on screen has an empty visible region, so the area comes from the scroll
      // position and the viewport, at least one pixel each way to keep it from being empty.
      const QPoint origin(ScrollBox1->horizontalScrollBar()->value(), ScrollBox1->verticalScrollBar()->value());
      area = QRect(origin, ScrollBox1->viewport()->size().expandedTo(QSize(1, 1)));
    }
    renderBuffer(area & paintBox_->rect());
  }
  paintBox_->update();
}

// Takes the column positions from the last layout, so the frames fit the picture only when that
// layout is current. States other than the intersection selection have no frames.
void TDiagramForm::buildSelectionMarks() {
  FocusRectangle.clear();
  TDiagramRoute* route = Route();
  if (!route || FSelectionState != SSIntersection) return;
  const DrawingParameterRecord& dp = route->DrawingParameter;
  for (IntersectionLink* n : route->SelectedIntersects)
    if (n)
      FocusRectangle.push_back(QRect(QPoint(n->Position - dp.NPixelPreserve, dp.TimeSpaceFrame.Top),
                                     QPoint(n->Position + dp.NPixelPreserve, dp.TimeSpaceFrame.Bottom)));
}

void TDiagramForm::drawSelectionMarks() {
  // XOR on the picture: drawing the same marks again erases them.
  if (!bufferValid_ || buffer_.isNull()) return;
  {
    QPainter p(&buffer_);
    p.translate(-bufferRect_.topLeft());
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline drawn by QPainter reaches one pixel beyond the rectangle's size, so
    // right and bottom are drawn in by one to stay within r.
    for (const QRect& r : FocusRectangle) p.drawRect(r.adjusted(0, 0, -1, -1));
  }
  // Each call flips between drawn and erased. FocusRectangle must therefore not change while marks
  // are drawn, or the next call would add new frames instead of removing the old ones.
  marksDrawn_ = !marksDrawn_;
  for (const QRect& r : FocusRectangle) paintBox_->update(r.adjusted(-1, -1, 1, 1));
}

void TDiagramForm::SetSelectionState(SelectionStateIndex Value) {
  MainFormServices().EnableIntersectionButtons(Value == SSIntersection);
  // Old marks are erased with the rectangles they were drawn with, before those are cleared.
  // Setting the same state again is thus the way to show a changed selection.
  if (marksDrawn_) drawSelectionMarks();
  FocusRectangle.clear();
  const SelectionStateIndex old = FSelectionState;
  FSelectionState = Value;
  TDiagramRoute* route = Route();
  IDiagramFormServices& h = DiagramFormServices();
  // Any other state ends the in-place editing (a click on an intersection too).
  if (old == SSAnnotation && Value != SSAnnotation && route) h.EndAnnotationEdit(*route);
  // The new state is already stored here, which buildSelectionMarks needs because it looks at
  // FSelectionState.
  if (Value != SSNothing) {
    buildSelectionMarks();
    drawSelectionMarks();
    if (Value == SSAnnotation && route) h.BeginAnnotationEdit(*route);
  }
}

// Repairs one column in the existing buffer instead of drawing the whole diagram. Without a valid
// buffer it does nothing, because the next paint draws everything anyway.
void TDiagramForm::RedrawIntersection(IntersectionLink* Intersect) {
  TDiagramRoute* route = Route();
  if (!route || !Intersect || isMinimizedOrHidden()) return;
  const DrawingParameterRecord& dp = route->DrawingParameter;
  if (dp.PixelPerSecond == 0 || !bufferValid_) return;
  const QRect frame =
      ToQRect({dp.GraphFrame.Left, dp.TimeSpaceFrame.Top, dp.GraphFrame.Right, dp.TimeSpaceFrame.Bottom});
  // Half the column: with a gap of 3 and a strip of 10 the repainted part runs from 13 pixels left
  // of the position to 13 right, 27 in all, cut off at the frame.
  const int half = dp.InterStripGap + dp.InterStripWidth;
  const QRect column = QRect(QPoint(Intersect->Position - half, dp.TimeSpaceFrame.Top),
                             QPoint(Intersect->Position + half, dp.TimeSpaceFrame.Bottom)) &
                       frame;
  // The marks come off before the column is filled. Otherwise the fill would wipe out part of
  // them, and the XOR that should erase them later would draw that part instead.
  if (marksDrawn_) drawSelectionMarks();
  {
    QPainter painter(&buffer_);
    SurfaceCanvas canvas(&painter, bufferRect_.topLeft());
    canvas.SetClipRect(frame);
    canvas.Brush.Color = backgroundColor();
    canvas.Brush.Style = CanvasBrushStyle::Solid;
    canvas.FillRect(column);
    SetCharFontParameters(canvas, *route, FLSplit, true);
    TDiagramLayers layers;
    layers.DrawIntersection(canvas, *route, *Intersect);
    // The column's labels come back with it rather than at the next full paint.
    for (int side = 0; side < 2; ++side) layers.DrawAllTimingsLabels(canvas, *route, *Intersect, side);
  }
  if (FSelectionState != SSNothing) drawSelectionMarks();
  // The whole frame is updated and not just the column, because labels may reach beyond it.
  paintBox_->update(frame);
}

// ---------------------------------------------------------------------------
// Zoom

void TDiagramForm::SetScalingFactor(int Value) {
  // A zero or negative percentage is ignored and the old zoom stays. A valid one resizes the paint
  // box first and then asks for the repaint, which NewBitmap does not do.
  if (Value <= 0) return;
  FScalingFactor = Value;
  NewBitmap();
  invalidatePaintBox();
}

void TDiagramForm::SetScaleToFit(bool Value) {
  // The wish is stored even when the diagram has no plan or size yet; the next resize or redraw
  // then tries the fit again. With false nothing else happens, and the caller sets the percentage.
  FScaleToFit = Value;
  TDiagramRoute* route = Route();
  if (!Value || !route || route->DiagramTimingPlan.empty()) return;
  const double width = route->DiagramStatic.Width, height = route->CurrentPlanRecord().Height;
  if (!(width > 0) || !(height > 0)) return;
  double top = 0, bottom = 0;
  GetHeaderFooterMargins(top, bottom);
  // The size the view would have without scroll bars. The current viewport size would shrink and
  // grow as bars come and go, and the fit would depend on the zoom before it.
  const QSize client = ScrollBox1->maximumViewportSize();
  const int ppi = PixelsPerInch();
  SetScalingFactor(FitScalingFactor(client.width(), client.height(), ppi, ppi, width, height, top + bottom));
}

int TDiagramForm::GetSuccScaleToFitIndex() const {
  const ZoomBoxModel& z = ZoomEntries();
  // Starts at 1 because entry 0 stands for scale to fit. With a fitted zoom of 88 and entries of
  // 75 and 100, the entry for 100 is chosen; beyond the largest entry the last one is.
  for (int i = 1; i < z.Count(); ++i)
    if (z.Value(i) >= FScalingFactor) return i;
  return z.Count() - 1;
}

namespace {
// The main window's box decides when there is one; otherwise the remembered index passed in is
// used. setZoomBoxIndex writes both, so they agree when the box disappears.
int zoomBoxIndex(int fallback) { return DiagramFormServices().ZoomBoxIndex().value_or(fallback); }
void setZoomBoxIndex(int index, int& fallback) {
  fallback = index;
  DiagramFormServices().SetZoomBoxIndex(index);
}
int lastBoxIndex = -1;  // the box's index while there is no main window
// Hands the argument of SetScaleFactorFromMainWindow on to SetScaleFactor and goes back to true
// after the call. False means a single step of the box rather than a free choice.
bool arbitraryChange = true;
}  // namespace

void TDiagramForm::SetScaleFactorFromMainWindow(int ScaleBoxIndex, bool ArbitraryChange) {
  lastBoxIndex = ScaleBoxIndex;
  arbitraryChange = ArbitraryChange;
  SetScaleFactor(true);
  arbitraryChange = true;
}

void TDiagramForm::SetScaleFactor(bool FromMainWindow) {
  TDiagramRoute* route = Route();
  if (!route) return;
  const ZoomBoxModel& z = ZoomEntries();
  int entry;
  bool keepPoint = false;
  if (FromMainWindow) {
    // The filter sets LastMousePos to (-1, -1) when the mouse leaves, so a zoom chosen with the
    // mouse elsewhere keeps no point.
    keepPoint = LastMousePos.x() >= 0 && LastMousePos.y() >= 0;
    if (!arbitraryChange) {
      // A step of the closed box counts from this window's own zoom.
      const int own = z.GetZoomIndex(FScaleToFit, FScalingFactor);
      const int box = zoomBoxIndex(lastBoxIndex);
      if (own == 0 && box == 1)
        setZoomBoxIndex(GetSuccScaleToFitIndex(), lastBoxIndex);
      else if (own == 1 && box == 0)
        setZoomBoxIndex(1, lastBoxIndex);
    }
    entry = zoomBoxIndex(lastBoxIndex);
  } else {
    entry = route->DiagramStatic.ZoomScale;
  }
  // Both are filled in by GetScaleFactor; the percentage starts from the current zoom.
  bool fit = true;
  int percent = FScalingFactor;
  z.GetScaleFactor(entry, fit, percent);
  if (keepPoint && !fit) {
    // Zoom about the mouse: apply the entry through ZoomAt with no step.
    setZoomBoxIndex(entry, lastBoxIndex);
    ZoomAt(paintBox_->mapToGlobal(LastMousePos), 0);
    return;
  }
  SetScaleToFit(fit);
  if (!fit) SetScalingFactor(percent);
}

void TDiagramForm::ZoomAt(QPoint ScreenPoint, int Steps) {
  TDiagramRoute* route = Route();
  if (!route) return;
  const ZoomBoxModel& z = ZoomEntries();
  // Scale to fit has no percentage entry to step from, so the step starts from the entry next
  // above the fitted zoom.
  if (zoomBoxIndex(lastBoxIndex) <= 0) setZoomBoxIndex(GetSuccScaleToFitIndex(), lastBoxIndex);
  // The anchor is read from the layout, so the layout must match the picture the user points at
  // before anything changes.
  UpdateWindow();
  const QPoint p = paintBox_->mapFromGlobal(ScreenPoint);
  const int h0 = ScrollBox1->horizontalScrollBar()->value(), v0 = ScrollBox1->verticalScrollBar()->value();
  const ZoomAnchor anchor = CaptureZoomAnchor(*route, p);

  // Held between 1 and the last entry, so turning the wheel further stops at the ends and does not
  // reach scale to fit.
  const int index = std::clamp(zoomBoxIndex(lastBoxIndex) + Steps, 1, z.Count() - 1);
  setZoomBoxIndex(index, lastBoxIndex);
  bool fit = false;
  int percent = FScalingFactor;
  z.GetScaleFactor(index, fit, percent);
  SetScaleToFit(fit);
  if (!fit) SetScalingFactor(percent);
  // Marks the picture stale so that UpdateWindow really lays out at the new scale; with a valid
  // buffer it would return and the anchor would be looked up in the old positions.
  bufferValid_ = false;
  UpdateWindow();

  const QPoint q = ZoomAnchorPoint(*route, anchor);
  // Scrolls by as much as the anchor moved. With scroll 100, p at 300 and q at 450 the new value
  // is 250, and the point stays 200 pixels from the view's left edge. Qt limits the value to the
  // bar's range.
  ScrollBox1->horizontalScrollBar()->setValue(h0 + q.x() - p.x());
  ScrollBox1->verticalScrollBar()->setValue(v0 + q.y() - p.y());
  // The picture moved under a resting mouse and no mouse event reports it; the next zoom step
  // would otherwise start from the old position.
  LastMousePos = q;
}

// ---------------------------------------------------------------------------
// Pages and timing plans

int TDiagramForm::GetPage() const {
  TDiagramRoute* route = Route();
  return route ? route->GetPage() : 0;
}

void TDiagramForm::SetPage(int NewPage, bool MakeUndoOperation) {
  if (TDiagramRoute* route = Route()) route->SetPage(NewPage, MakeUndoOperation);
}

int TDiagramForm::GetPageCount() const {
  TDiagramRoute* route = Route();
  return route ? route->GetPageCount() : 1;
}

void TDiagramForm::AfterTimingPlanChange() {
  TDiagramRoute* route = Route();
  if (!route) return;
  route->SetFirstCycleDisplayedIsClean(false);
  // A window out of sight draws the new plan when it is shown again.
  bufferValid_ = false;
  // A visible window is redrawn now. RedrawDiagram also drops the selection and resizes the paint
  // box, since the new plan may have another height.
  if (!isMinimizedOrHidden()) RedrawDiagram();
}

// ---------------------------------------------------------------------------
// Picking and hints

IntersectionLink* TDiagramForm::GetIntersectAt(int X, int Y) const {
  TDiagramRoute* route = Route();
  return route ? IntersectAt(*route, X, Y, PickTolerance) : nullptr;
}

std::vector<IntersectionLink*> TDiagramForm::GetSelectedExcludingLinks(uint8_t IgnoreLinkTensions) {
  TDiagramRoute* route = Route();
  return route ? SelectedExcludingLinks(*route, IgnoreLinkTensions) : std::vector<IntersectionLink*>{};
}

void TDiagramForm::GetIntersectHint(IntersectionLink* Intersect, QString& HintHeader, QString& HintLabel) const {
  HintHeader.clear();
  HintLabel.clear();
  TDiagramRoute* route = Route();
  if (route && Intersect) IntersectHintTexts(*route, *Intersect, HintHeader, HintLabel);
}

void TDiagramForm::GetItemBalloonHint(QString& HintHeader, QString& HintLabel) const {
  HintHeader.clear();
  HintLabel.clear();
  // Texts are given just while the balloon belongs to an intersection and the mouse is very close
  // to it; in other cases they stay empty.
  if (BalloonHintTarget == bhIntersection && VeryCloseToHintTarget)
    GetIntersectHint(BalloonHintIntersect, HintHeader, HintLabel);
}

// ---------------------------------------------------------------------------
// Band update ring

void TDiagramForm::insertArtIntIntoUpdateRing(TDiagramForm* window, TDiagramRoute& route, IntersectionLink* member,
                                              bool Initialize, TDiagramForm*& last) {
  // Does two things for one linked intersection: it widens the range of the window showing it and
  // puts that window into the ring, and it marks the directions whose bands depend on offsets. The
  // second also happens for a diagram without a window.
  if (!member || !member->IntersectionParameters) return;
  if (window && Initialize) {
    // An empty range means the window has not been met in this build. Its first member becomes
    // both ends, and the window goes in behind last: with A pointing to itself, B then points to A
    // and A to B.
    if (!window->UpdateIntersect[0]) {
      window->UpdateIntersect[0] = window->UpdateIntersect[1] = member;
      if (window != last && window->NextUpdateArtFrame == nullptr) {
        window->NextUpdateArtFrame = last->NextUpdateArtFrame;
        last->NextUpdateArtFrame = window;
        last = window;
      }
    } else {
      // Widens the range by position number: members 3, 5 and 2 arriving in turn give 3 to 3, 3 to
      // 5 and 2 to 5.
      const int n = IntersectNumber(&route, member);
      if (n < IntersectNumber(&route, window->UpdateIntersect[0])) window->UpdateIntersect[0] = member;
      if (n > IntersectNumber(&route, window->UpdateIntersect[1])) window->UpdateIntersect[1] = member;
    }
  }
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(member);
  if (!plan) return;
  const TIntersectStaticRecord& st = member->IntersectionParameters->Static;
  for (int dir = 0; dir < 2; ++dir) {
    if (GetMovementDesignation(route.ArterialParameters, st, *plan, DirectionIndex(dir), Through) == 1) continue;
    // A direction needs redrawing when a band begins or is reshaped at this member: at the
    // diagram's first intersection, in a platoon diagram, or where a speed category's action is
    // one of those tested below.
    bool redraw = route.DiagramStatic.TypeOfDiagram == PlatoonProgression || member == route.FirstIntersect[dir];
    for (int c = 0; c < kSpeedCategoryCount && !redraw; ++c) {
      const BandActionIndex a = plan->BandParameter[c][dir][BSThrough].Action;
      // The range test relies on the order of the enumerators: an action inserted between BATaper
      // and BAClipAndStart counts as well.
      redraw = a == BAStart || (a >= BATaper && a <= BAClipAndStart);
    }
    if (redraw) route.DrawingParameter.RedrawOnOffsets[dir] = true;
  }
}

// Starts from the selected intersections, or from the one whose band edge is dragged, and follows
// their links into other diagrams. With Initialize false the ring keeps its windows and the redraw
// flags are worked out afresh.
void TDiagramForm::BuildUpdateRing(bool Initialize) {
  TDiagramRoute* route = Route();
  if (!route) return;
  if (route->SelectedIntersects.empty() && !(DraggingBandEdge && DragGreenBandEdge.Intersect)) return;
  // The walks below follow the link pointers, so these are brought up to date first.
  MakeIntersectionLinks();
  const int bound = countIntersections() + 1;
  for (int i = 0; i < Diagrams().Count(); ++i) {
    TDiagramRoute* r = Diagrams().At(i);
    // Cleared on all windows, not just those of the old ring, because a null range and a null
    // successor are how the insertion recognises a window it has not met.
    if (auto* w = dynamic_cast<TDiagramForm*>(r->DiagramForm()); w && Initialize) {
      w->UpdateIntersect[0] = w->UpdateIntersect[1] = nullptr;
      w->NextUpdateArtFrame = nullptr;
    }
    r->DrawingParameter.RedrawOnOffsets[0] = r->DrawingParameter.RedrawOnOffsets[1] = false;
  }
  std::vector<IntersectionLink*> seeds = route->SelectedIntersects;
  if (seeds.empty()) seeds.push_back(DragGreenBandEdge.Intersect);
  auto windowOf = [](TDiagramRoute* r) { return r ? dynamic_cast<TDiagramForm*>(r->DiagramForm()) : nullptr; };

  // The ring starts here once; every seed adds to it.
  if (Initialize) NextUpdateArtFrame = this;
  // New windows are added at the tail, found by walking until the ring comes back here.
  TDiagramForm* last = this;
  while (last->NextUpdateArtFrame && last->NextUpdateArtFrame != this) last = last->NextUpdateArtFrame;

  for (IntersectionLink* seed : seeds) {
    if (!seed || !seed->IntersectionParameters) continue;
    for (int t = 0; t < kLinkTensionCount; ++t) {
      // Primary band links count for an intersection that leads its band and really has a partner.
      // The other tensions are walked without a partner too, so the seed's own window gets its
      // range from them.
      if (t == LTBandPrimaryRight || t == LTBandPrimaryLeft) {
        const int dir = t == LTBandPrimaryRight ? DIRight : DILeft;
        if (seed->IntersectionParameters->Static.ApproachData[dir].ApproachWide.SubordinatelyLinkedBand) continue;
        if (!seed->NextLinkedIntPtr[t] || seed->NextLinkedIntPtr[t] == seed) continue;
      }
      IntersectionLink* m = seed;
      TDiagramRoute* mr = route;
      for (int guard = 0; m && mr && guard < bound; ++guard) {
        insertArtIntIntoUpdateRing(windowOf(mr), *mr, m, Initialize, last);
        // The route belongs to the current member's link, so it is read before m moves on;
        // afterwards it would be the route of the link after that.
        TDiagramRoute* nextRoute = m->NextLinkedRoute[t];
        m = m->NextLinkedIntPtr[t];
        mr = nextRoute;
        if (m == seed) break;
      }
    }
  }

  // Ranges grow upstream over clipped bands, and the windows sharing the
  // primary bands downstream join the ring (which grows while it is walked).
  TDiagramForm* w = this;
  // Windows added during the walk are behind the current one and so get their turn. The limit by
  // the number of windows ends the walk even if the ring does not close.
  for (size_t guard = 0; w && guard <= DiagramFormList().size(); ++guard) {
    TDiagramRoute* r = w->Route();
    if (r && r->DiagramStatic.TypeOfDiagram != PlatoonProgression && w->UpdateIntersect[0]) {
      for (int dir = 0; dir < 2; ++dir) {
        // A reference into the window, so moving start upstream widens the stored range itself.
        IntersectionLink*& start = w->UpdateIntersect[dir];
        const TIntersectTimingPlanRecord* plan = CurrentPlanOf(start);
        if (!plan || GetMovementDesignation(r->ArterialParameters, start->IntersectionParameters->Static, *plan,
                                            DirectionIndex(dir), Through) == 1)
          continue;
        // A clipped band depends on the intersection before it, so the range must reach back to
        // where no clipping occurs. Starting at number 5 in direction 0 with clipping at 5 and 4
        // but not at 3, the range begins at 3.
        for (int steps = 0; start && start != r->FirstIntersect[dir] && steps < bound; ++steps) {
          const TIntersectTimingPlanRecord* sp = CurrentPlanOf(start);
          bool clipped = false;
          for (int c = 0; sp && c < kSpeedCategoryCount; ++c) {
            const BandActionIndex a = sp->BandParameter[c][dir][BSThrough].Action;
            clipped = clipped || a == BAClip || a == BAClipOrStart || a == BAClipAndStart;
          }
          if (!clipped || !start->NextIntersect[1 - dir]) break;
          start = start->NextIntersect[1 - dir];
        }
      }
      for (int dir = 0; dir < 2; ++dir) {
        const int tension = dir == 0 ? LTBandPrimaryRight : LTBandPrimaryLeft;
        int steps = 0;
        // Runs from the start of the range to the end of the diagram, since a changed band carries
        // on downstream. Linked members found in other diagrams join their windows to the ring.
        for (IntersectionLink* n = w->UpdateIntersect[dir]; n && steps < bound; n = n->NextIntersect[dir], ++steps) {
          if (!n->IntersectionParameters ||
              n->IntersectionParameters->Static.ApproachData[dir].ApproachWide.SubordinatelyLinkedBand)
            continue;
          IntersectionLink* m = n->NextLinkedIntPtr[tension];
          TDiagramRoute* mr = n->NextLinkedRoute[tension];
          for (int g = 0; m && mr && m != n && g < bound; ++g) {
            insertArtIntIntoUpdateRing(windowOf(mr), *mr, m, Initialize, last);
            TDiagramRoute* nextRoute = m->NextLinkedRoute[tension];
            m = m->NextLinkedIntPtr[tension];
            mr = nextRoute;
          }
        }
      }
    }
    w = w->NextUpdateArtFrame;
    if (w == this) break;
  }
}

void TDiagramForm::RedrawBands(TUpdateIndex UpdateIndex) {
  TDiagramRoute* route = Route();
  if (!route || isMinimizedOrHidden()) return;
  const DrawingParameterRecord& dp = route->DrawingParameter;
  if (dp.PixelPerSecond == 0) return;
  // Without a direction that depends on offsets there is nothing to draw, except while a band edge
  // is dragged, which changes a width without touching the flags.
  if (!dp.RedrawOnOffsets[0] && !dp.RedrawOnOffsets[1] && !DraggingBandEdge) return;
  // Platoon diagrams sit out the intermediate steps of a drag and are redrawn at its end.
  if (route->DiagramStatic.TypeOfDiagram == PlatoonProgression && UpdateIndex == UIIntermediate) return;
  if (UpdateIndex == UIIntermediate) {
    // During a drag the visible part is drawn again at once.
    renderBuffer(bufferRect_.isEmpty() ? paintBox_->visibleRegion().boundingRect() : bufferRect_);
    paintBox_->update();
  } else {
    invalidatePaintBox();
  }
}

// For a change made in one go rather than by dragging. Each window is laid out before its bands
// are redrawn, because RedrawBands returns when the layout has no time scale yet.
void TDiagramForm::RedrawBandsOfAffectedDiagrams() {
  BuildUpdateRing(true);
  TDiagramForm* w = this;
  for (size_t guard = 0; w && guard <= DiagramFormList().size(); ++guard) {
    w->UpdateWindow();
    w->RedrawBands(UIFinal);
    w = w->NextUpdateArtFrame;
    if (w == this) break;
  }
}

// ---------------------------------------------------------------------------
// Commands

void TDiagramForm::Diagram1Click() {
  TDiagramRoute* route = Route();
  if (!route) return;
  if (DiagramFormServicesInstalled())
    DiagramFormServices().ShowDiagramParameters(*route);
  else
    ShowNotAvailable(QStringLiteral("The diagram parameters dialog"));
}

void TDiagramForm::Intersection1Click() {
  TDiagramRoute* route = Route();
  if (!route || FSelectionState != SSIntersection || route->SelectedIntersects.size() != 1) return;
  // Taken while the selection stands; the marks and a drag in progress are then cleared before the
  // dialog opens over the window.
  IntersectionLink* node = route->SelectedIntersects.front();
  SetSelectionState(SSNothing);
  DragState = DS_None;
  if (!node) return;
  if (DiagramFormServicesInstalled())
    DiagramFormServices().ShowIntersectionParameters(*route, *node);
  else
    ShowNotAvailable(QStringLiteral("The intersection parameters dialog"));
}

void TDiagramForm::ShowPreferencePage(int Index) {
  if (DiagramFormServicesInstalled())
    DiagramFormServices().ShowPreferencePage(Index);
  else
    ShowNotAvailable(QStringLiteral("The preferences dialog"));
}

void TDiagramForm::CreateAnnotation() {
  TDiagramRoute* route = Route();
  if (!route || !DiagramFormServicesInstalled()) return;
  const DrawingParameterRecord& dp = route->DrawingParameter;
  if (dp.PixelPerSecond <= 0 || dp.PixelPerFoot <= 0) return;
  // The pop-up position becomes time and distance: with the frame's left at 60, x 360 and 0.1
  // pixels per foot, the note is placed at 3000 feet. The test above keeps both divisors positive.
  DiagramFormServices().CreateAnnotation(*route, (dp.TimeSpaceFrame.Bottom - PopupPoint.y()) / dp.PixelPerSecond,
                                         (PopupPoint.x() - dp.GraphFrame.Left) / dp.PixelPerFoot);
}

void TDiagramForm::FlipOrientationBtnClick(bool MakeUndoOperation) {
  TDiagramRoute* route = Route();
  if (!route) return;
  route->FlipOrientation(MakeUndoOperation);
  OutlineServices().RebuildOutline(true);
  // The network view is rebuilt when every intersection has a GPS position. A diagram without
  // intersections counts as not placed.
  bool allPlaced = route->FirstIntersect[0] != nullptr;
  for (IntersectionLink* n = route->FirstIntersect[0]; n && allPlaced; n = n->NextIntersect[0])
    allPlaced = n->IntersectionParameters && !n->IntersectionParameters->GPSPosition.empty();
  if (allPlaced) NetworkViewServices().RebuildNetwork(true);
}

// ---------------------------------------------------------------------------
// Activation and events

void TDiagramForm::FormActivate() { emit ChangeNotifier().DiagramChanged(Route(), DiagramChange::Activated); }

void TDiagramForm::FormDeactivate() {
  IDiagramFormServices& h = DiagramFormServices();
  // When the window is still the active view, the selection and the drag are left as they are.
  if (h.IsActiveView(*this)) return;
  SetSelectionState(SSNothing);
  DragState = DS_None;
  h.CancelTripLogHint();
}

void TDiagramForm::resizeEvent(QResizeEvent* event) {
  QDockWidget::resizeEvent(event);
  // Just sizes the window has while floating are remembered; a docked size is set by the main
  // window's layout and would spoil the size to return to.
  if (floatingTracked_ && isFloating()) storedGeometry_.setSize(size());
}

void TDiagramForm::moveEvent(QMoveEvent* event) {
  QDockWidget::moveEvent(event);
  if (floatingTracked_ && isFloating()) storedGeometry_.moveTopLeft(pos());
}

void TDiagramForm::closeEvent(QCloseEvent* event) {
  // Sent before the base class handles the close, while the window is still shown.
  emit Deactivating(this);
  QDockWidget::closeEvent(event);
}

bool TDiagramForm::event(QEvent* event) { return QDockWidget::event(event); }

bool TDiagramForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ScrollBox1 && event->type() == QEvent::Resize) {
    // The visible part changed: with scale-to-fit the zoom follows. The
    // stored zoom does not change, so the document stays as saved.
    if (FScaleToFit) SetScaleToFit(true);
    HorizTimerLine->setFixedWidth(std::max(1, paintBox_->width()));
  } else if (watched == ScrollBox1 && event->type() == QEvent::FocusIn) {
    FormActivate();
  } else if ((watched == paintBox_ || watched == ScrollBox1->viewport()) && event->type() == QEvent::MouseButtonPress) {
    // Clicking into the window activates it and never scrolls it. A click
    // that opened a note's editor (the editing filter runs first) leaves
    // the keyboard in that editor.
    const int h = ScrollBox1->horizontalScrollBar()->value(), v = ScrollBox1->verticalScrollBar()->value();
    QWidget* focus = QApplication::focusWidget();
    // Setting the focus brings a FocusIn event, which activates the window through the branch
    // above. If the focus is already here or in a child editor, no such event comes, so activation
    // is called directly.
    if (ScrollBox1->hasFocus() || (focus && focus != paintBox_ && paintBox_->isAncestorOf(focus)))
      FormActivate();
    else
      ScrollBox1->setFocus(Qt::MouseFocusReason);
    ScrollBox1->horizontalScrollBar()->setValue(h);
    ScrollBox1->verticalScrollBar()->setValue(v);
  } else if (watched == paintBox_ && event->type() == QEvent::MouseMove) {
    LastMousePos = static_cast<QMouseEvent*>(event)->position().toPoint();
  } else if (watched == paintBox_ && event->type() == QEvent::Leave) {
    // Negative coordinates stand for no mouse over the picture; SetScaleFactor tests for them
    // before it zooms about a point.
    LastMousePos = QPoint(-1, -1);
  }
  // None of the branches swallows the event: it goes on to the base class and from there to the
  // watched widget.
  return QDockWidget::eventFilter(watched, event);
}
