#pragma once
// The single "Network View": a dock widget holding a scrolled drawing
// surface on which the whole network is painted (PaintNetwork). The surface
// is the viewport, or the viewport zoomed, whichever is larger; the network
// fills 90 % of it in its tighter direction. The view zooms from the main
// window's zoom box and the mouse wheel keeping the point under the mouse,
// scrolls with the arrow keys and keeps its place and zoom in the document.
// Looking at the network is no edit: nothing here marks the document changed.
#include <QDockWidget>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

#include "appbase/NetworkRecords.h"
#include "documents/ViewInterfaces.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkPainting.h"

class QScrollArea;
class TNetworkView;
class TNetworkPaintBox;

// What the view needs of the main window. An empty hook means that part
// does not exist.
struct NetworkViewHooks {
  // The main window's bookkeeping of views and timing-plan selectors.
  std::function<void(TNetworkView&)> Registered;
  std::function<void(TNetworkView&)> Unregistered;
  std::function<void(TNetworkView&)> ActiveDiagramChange;
  std::function<void(TNetworkView&, TActiveFormStatus)> NotifyActiveFormList;
  // The tool bar's zoom box: its index (-1 none) and moving it (without
  // running the box's change).
  std::function<int()> ZoomBoxIndex;
  std::function<void(int)> SetZoomBoxIndex;
  // Raises and focuses a dock widget of the main window.
  std::function<void(QDockWidget&)> BringToFore;
  // The main window's client area in its own coordinates; empty without one.
  std::function<QRect()> MainClientRect;

  static constexpr int kSlotCount = 8;
  template <class V>
  void ForEachSlot(V&& v) const {
    v("Registered", Registered);
    v("Unregistered", Unregistered);
    v("ActiveDiagramChange", ActiveDiagramChange);
    v("NotifyActiveFormList", NotifyActiveFormList);
    v("ZoomBoxIndex", ZoomBoxIndex);
    v("SetZoomBoxIndex", SetZoomBoxIndex);
    v("BringToFore", BringToFore);
    v("MainClientRect", MainClientRect);
  }
};
NetworkViewHooks& NetworkViewServicesHooks();

inline constexpr int kNetworkViewHelpContext = 76;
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
  // Paints the surface's rectangle (surface pixels) into painter.
  void PaintSurface(QPainter& painter, const QRect& exposed);

  IntersectionLink* SelectedIntersect = nullptr;
  QPoint LastMousePos{-1, -1};
  bool ShowingLinkShape = false;
  QRect LegendRect{-1, -1, 1, 1};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void scrollBy(int dx, int dy);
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
