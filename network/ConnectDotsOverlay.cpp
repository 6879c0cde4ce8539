/*
 * Connects the network view with an overlay of dots and routes that a replaceable host opens.
 * FitNetworkExtentToDots sets the geographic reference and the network extent from the dots;
 * ComputeDotPixels then projects each dot and stores its pixel position and radius back in the
 * overlay. Painting refreshes those pixels first, whereas HoverConnectableDots only reads them, so
 * they must have been computed for the current geometry before a hover test.
 */
#include "network/ConnectDotsOverlay.h"

#include <QVector>
#include <algorithm>
#include <cmath>

#include "appbase/ServiceSlot.h"
#include "diagram/Canvas.h"
#include "network/NetworkEditing.h"
#include "network/NetworkGeometry.h"
#include "network/NetworkLayout.h"

// A host that does not override this opens no window, so callers of OpenConnectDotsOverlay must be
// ready for null.
IConnectDotsOverlay* IConnectDotsViewHost::OpenWindow() { return nullptr; }
void IConnectDotsViewHost::HintPoint(QWidget*, QPoint) {}

namespace {
// Constant initialisation makes the slot usable before any dynamic initialiser runs, including the
// registration below.
constinit TServiceSlot<IConnectDotsViewHost> g_connectDotsViewHost;
// The variable exists only so that Register runs during static initialisation. The names are plain
// strings, so they must be changed by hand along with the interface.
[[maybe_unused]] const bool kConnectDotsViewHostListed =
    g_connectDotsViewHost.Register("IConnectDotsViewHost", {"OpenWindow", "HintPoint"});
}  // namespace

IConnectDotsViewHost& ConnectDotsViewHost() { return g_connectDotsViewHost.Get(); }
void SetConnectDotsViewHost(IConnectDotsViewHost* host) { g_connectDotsViewHost.Set(host); }
bool ConnectDotsViewHostInstalled() { return g_connectDotsViewHost.Installed(); }

IConnectDotsOverlay* OpenConnectDotsOverlay() { return ConnectDotsViewHost().OpenWindow(); }

bool FitNetworkExtentToDots(const IConnectDotsOverlay& dots) {
  // With no dots, the reference and the extent stay as they were.
  if (dots.DotCount() == 0) return false;
  double lat = 0, lon = 0;
  dots.DotPosition(0, lat, lon);
  // The reference is set before anything is projected, so that the extent is measured from the
  // first dot.
  SetGeoReference(lat, lon);
  TNtwrkRect extent;
  float radius = 0;
  for (int i = 0; i < dots.DotCount(); ++i) {
    dots.DotPosition(i, lat, lon);
    double x = 0, y = 0;
    ProjectGeographic(lat, lon, x, y);
    extent.MinX = std::min(extent.MinX, float(x));
    extent.MaxX = std::max(extent.MaxX, float(x));
    extent.MinY = std::min(extent.MinY, float(y));
    extent.MaxY = std::max(extent.MaxY, float(y));
    radius = std::max(radius, dots.DotRadiusFeet(i));
  }
  // Dots on one line of latitude or longitude (or a single dot) leave a
  // frame without height or width, which no scale fits: it is widened as
  // the network's is, and at least far enough to hold the dots' circles.
  const bool flatX = extent.MaxX == extent.MinX, flatY = extent.MaxY == extent.MinY;
  // The flat flags are taken before this call because it may widen the frame and hide which axis
  // was flat.
  EnsureNonZeroVolume(extent);
  // Widens about the centre and never shrinks: with radius 20, a frame of 95 to 105 becomes 80 to
  // 120; with radius 3 it stays.
  auto hold = [radius](float& low, float& high) {
    const float centre = (low + high) / 2;
    low = std::min(low, centre - radius);
    high = std::max(high, centre + radius);
  };
  if (flatX) hold(extent.MinX, extent.MaxX);
  if (flatY) hold(extent.MinY, extent.MaxY);
  NetworkLayout().NetworkExtent = extent;
  return true;
}

void ComputeDotPixels(IConnectDotsOverlay& dots, const NetworkViewGeometry& g) {
  for (int i = 0; i < dots.DotCount(); ++i) {
    double lat = 0, lon = 0, x = 0, y = 0;
    dots.DotPosition(i, lat, lon);
    ProjectGeographic(lat, lon, x, y);
    // The floor of 2 pixels keeps dots visible when zoomed out: 30 feet at a scale of 0.02 rounds
    // to 1 and becomes 2.
    const int radius = std::max(2, int(std::lround(dots.DotRadiusFeet(i) * g.Scale)));
    dots.SetDotPixel(i, g.FeetToPixels(x, y), radius);
  }
}

namespace {

// The extra pixel keeps the centre in the middle: centre 10 and radius 3 cover pixels 7 to 13.
QRect circle(QPoint centre, int radius) {
  return QRect(centre.x() - radius, centre.y() - radius, 2 * radius + 1, 2 * radius + 1);
}

}  // namespace

void PaintConnectableDots(Canvas& canvas, const NetworkViewGeometry& g, IConnectDotsOverlay& dots) {
  ComputeDotPixels(dots, g);
  const int count = dots.DotCount();
  const int tail = dots.GetSelectedTailDotIndex();
  // Painted first and 2 pixels larger, so the ordinary dot drawn over it leaves a blue ring.
  if (tail >= 0 && tail < count) {
    canvas.Pen = CanvasPen{QColor(Qt::blue), 1};
    canvas.Brush = CanvasBrush{QColor(Qt::blue), CanvasBrushStyle::Solid, {}};
    canvas.Ellipse(circle(dots.DotPixel(tail), dots.DotPixelRadius(tail) + 2));
  }
  const QColor fill = QColor::fromRgb(kConnectableDotRgb);
  // The text settings are put back after the labels. The pen and brush are not: on return the pen
  // is the default one and the brush style is Clear.
  const bool transparent = canvas.TransparentBackground;
  const TextAlignH alignH = canvas.AlignH;
  const TextAlignV alignV = canvas.AlignV;
  canvas.TransparentBackground = true;
  canvas.AlignH = TextAlignH::Left;
  canvas.AlignV = TextAlignV::Top;
  for (int i = 0; i < count; ++i) {
    const QPoint p = dots.DotPixel(i);
    const int r = dots.DotPixelRadius(i);
    canvas.Pen = CanvasPen{fill, 1};
    canvas.Brush = CanvasBrush{fill, CanvasBrushStyle::Solid, {}};
    canvas.Ellipse(circle(p, r));
    if (const int id = dots.DotNodeID(i); id > 0)
      canvas.TextOut(p.x() + r + 1, p.y() + r + 1, QStringLiteral("#%1").arg(id));
  }
  canvas.TransparentBackground = transparent;
  canvas.AlignH = alignH;
  canvas.AlignV = alignV;
  canvas.Brush.Style = CanvasBrushStyle::Clear;
  for (int k = 0; k < dots.RouteCount(); ++k) {
    const std::vector<int> route = dots.RouteDots(k);
    if (route.size() < 2) continue;
    QVector<QPoint> line;
    // Indices outside the dots are skipped and their neighbours joined directly: with five dots,
    // route 0, 99, 2 runs from 0 to 2.
    for (int dot : route)
      if (dot >= 0 && dot < count) line << dots.DotPixel(dot);
    canvas.Pen = dots.IsRouteSelected(k) ? CanvasPen{QColor(Qt::blue), 3} : CanvasPen{QColor(Qt::black), 1};
    canvas.Polyline(line);
  }
  canvas.Pen = CanvasPen{};
}

// bestDistance comes in as the limit to beat and goes out as the nearest dot's distance. If no dot
// is strictly nearer it is unchanged and the result is -1; on a tie the lower index wins.
int HoverConnectableDots(IConnectDotsOverlay& dots, QPoint C, int& bestDistance) {
  dots.SelectedDotIndex = -1;
  for (int i = 0; i < dots.DotCount(); ++i) {
    const QPoint d = dots.DotPixel(i) - C;
    const int distance = int(std::lround(std::hypot(double(d.x()), double(d.y()))));
    if (distance < bestDistance) {
      bestDistance = distance;
      dots.SelectedDotIndex = i;
    }
  }
  const int selected = dots.SelectedDotIndex;
  // Measured from the dot's edge: a dot of radius 6 counts as very close up to 6 +
  // kDoubleClickWidth pixels from its centre.
  dots.VeryCloseToSelectedDotPoint = selected >= 0 && dots.DotPixelRadius(selected) + kDoubleClickWidth >= bestDistance;
  return selected;
}
