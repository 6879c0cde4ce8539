#pragma once
// The connect-dots window as the network view sees it while the window is
// open: the dots of the imported points, drawn on the view and clicked into
// routes, and the routes through them. The window belongs to a higher
// library; it is reached through ConnectDotsViewHost(). Dot and route
// indexes are the window's.
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class Canvas;
struct NetworkViewGeometry;
class QWidget;

class IConnectDotsOverlay {
 public:
  virtual ~IConnectDotsOverlay() = default;
  virtual int DotCount() const = 0;
  // The dot's averaged position, radians.
  virtual void DotPosition(int dot, double& latitude, double& longitude) const = 0;
  virtual float DotRadiusFeet(int dot) const = 0;
  virtual int DotNodeID(int dot) const = 0;
  // Where the view last placed the dot (surface pixels) and its pixel radius.
  virtual QPoint DotPixel(int dot) const = 0;
  virtual int DotPixelRadius(int dot) const = 0;
  virtual void SetDotPixel(int dot, QPoint p, int radius) = 0;
  virtual int RouteCount() const = 0;
  virtual std::vector<int> RouteDots(int route) const = 0;
  virtual bool IsRouteSelected(int route) const = 0;
  // The dot a connector is drawn from (the selected route's tail); -1 none.
  virtual int GetSelectedTailDotIndex() const = 0;
  // The selected dot to a new route, or to the selected one.
  virtual void AppendDotToRoute(bool IsNewRoute) = 0;
  // The hint of the dot under the cursor; both empty when there is none.
  virtual void GetSelectedDotHint(QString& HintHeader, QString& HintText) const = 0;

  // Kept by the view: the dot a connector is dragged from, the dot nearest
  // the cursor and whether the cursor is on it, and whether a connector is
  // being dragged (-1: no dot).
  int DragFromDotIndex = -1;
  int SelectedDotIndex = -1;
  bool VeryCloseToSelectedDotPoint = false;
  bool DraggingConnector = false;
};

// The connect-dots window and the balloon hints, as the view meets them: one
// interface the program installs at start-up. Until then the null object
// answers as stated.
class IConnectDotsViewHost {
 public:
  virtual ~IConnectDotsViewHost() = default;
  // The open connect-dots window; nullptr when there is none. Null: the view
  // never shows dots.
  virtual IConnectDotsOverlay* OpenWindow();
  // Arms the balloon hint of control (the view's surface) for a point of it,
  // for dots and every other item the view hints; a null control cancels a
  // pending or shown hint. Null: no balloon hints.
  virtual void HintPoint(QWidget* control, QPoint point);
};
IConnectDotsViewHost& ConnectDotsViewHost();
// nullptr puts the null object back.
void SetConnectDotsViewHost(IConnectDotsViewHost* host);
bool ConnectDotsViewHostInstalled();

// The open window, nullptr when there is none.
IConnectDotsOverlay* OpenConnectDotsOverlay();

// The dots' frame: the geographic reference goes to the first dot and the
// network extent to the box of every dot's projection, (0, 0) included.
// False, changing nothing, without dots.
bool FitNetworkExtentToDots(const IConnectDotsOverlay& dots);

// Every dot's pixel position and radius (at least 2 pixels) for geometry g.
void ComputeDotPixels(IConnectDotsOverlay& dots, const NetworkViewGeometry& g);

// The fill of a dot: halfway between lime and green.
inline constexpr unsigned kConnectableDotRgb = 0x00BF00;

// The selected route's tail marked in blue, every dot with its node ID, and
// every route of two dots or more as a line through them, the selected one
// wide and blue. Pixel positions are computed first.
void PaintConnectableDots(Canvas& canvas, const NetworkViewGeometry& g, IConnectDotsOverlay& dots);

// The hover test's dots: the dot nearer to C (surface pixels) than
// bestDistance (rounded pixels) and every other dot becomes the selected dot
// (none when no dot is nearer), bestDistance its distance; the cursor is very
// close when a dot is selected and its radius plus the double-click width
// reaches it. Returns the selected dot.
int HoverConnectableDots(IConnectDotsOverlay& dots, QPoint C, int& bestDistance);
