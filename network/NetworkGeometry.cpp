/*
 * Converts between network feet and surface pixels and stores the pixel position of each placed
 * intersection on the intersection itself. FitNetworkGeometry derives scale and margins from the
 * extent and the viewport; ComputePixelPositions then writes XPos, YPos and dLinkControlPt, which
 * PixelOf and ControlPointOf merely read. After a change of geometry or of network positions the
 * stored pixels are out of date until ComputePixelPositions runs again.
 */
#include "network/NetworkGeometry.h"

#include <algorithm>
#include <cmath>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/Delphi.h"

void NetworkViewGeometry::FeetToPixels(double XNetworkFeet, double YNetworkFeet, int& XPixel, int& YPixel) const {
  XPixel = MarginX + int(std::lround((XNetworkFeet - Extent.MinX) * Scale));
  // Feet grow northward but pixels grow downward, so y is measured from the extent's top edge,
  // MaxY.
  YPixel = MarginY + int(std::lround((Extent.MaxY - YNetworkFeet) * Scale));
}

QPoint NetworkViewGeometry::FeetToPixels(double XNetworkFeet, double YNetworkFeet) const {
  int x = 0, y = 0;
  FeetToPixels(XNetworkFeet, YNetworkFeet, x, y);
  return QPoint(x, y);
}

void NetworkViewGeometry::PixelsToFeet(int XPixel, int YPixel, double& XNetworkFeet, double& YNetworkFeet) const {
  if (!(Scale > 0)) return;
  XNetworkFeet = (XPixel - MarginX) / Scale + Extent.MinX;
  YNetworkFeet = Extent.MaxY - (YPixel - MarginY) / Scale;
}

NetworkViewGeometry FitNetworkGeometry(const TNtwrkRect& extent, QSize viewport, int scalingFactorPercent) {
  NetworkViewGeometry g;
  g.Extent = extent;
  g.PaintBox = viewport;
  const double ew = double(extent.MaxX) - extent.MinX, eh = double(extent.MaxY) - extent.MinY;
  // Returning here keeps Scale at 0, the value PixelsToFeet tests before it divides.
  if (!(ew > 0) || !(eh > 0) || viewport.width() <= 0 || viewport.height() <= 0 || scalingFactorPercent <= 0) return g;
  const int w = MulDiv(viewport.width(), scalingFactorPercent, 100);
  const int h = MulDiv(viewport.height(), scalingFactorPercent, 100);
  g.PaintBox = QSize(std::max(viewport.width(), w), std::max(viewport.height(), h));
  // The labels and approach items drawn beside the outermost intersections
  // need room: a narrow view keeps a margin of its own beyond the 5 %.
  const double margin =
      NetworkRecord().ApproachDisplayOption != naNone ? kNetworkApproachItemMarginPixels : kNetworkLabelMarginPixels;
  // For a 1000 x 800 viewport at 100 %, margin 72 and an extent of 5000 x 2000 feet, the rooms are
  // 856 and 656 pixels, the scale is min(0.1712, 0.328) = 0.1712 and MarginX becomes 72.
  const double roomW = std::max(0.5 * w, std::min(0.9 * w, w - 2.0 * margin));
  const double roomH = std::max(0.5 * h, std::min(0.9 * h, h - 2.0 * margin));
  g.Scale = std::min(roomW / ew, roomH / eh);
  g.MarginX = (g.PaintBox.width() - int(std::lround(ew * g.Scale))) / 2;
  g.MarginY = (g.PaintBox.height() - int(std::lround(eh * g.Scale))) / 2;
  return g;
}

void ComputePixelPositions(const NetworkViewGeometry& g) {
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
      // An unplaced intersection keeps whatever pixel position it had before.
      if (w.XNtwrk == UnplacedNetworkPosition) continue;
      g.FeetToPixels(w.XNtwrk, w.YNtwrk, n->XPos, n->YPos);
      for (int i = 0; i < 2; ++i) {
        const TLinkShapeRecord shape = w.LinkShape[i];
        // Control points are offsets from the intersection, so only the scale applies, not the
        // extent or margins, and y changes sign.
        n->dLinkControlPt[i] = TPoint{int32_t(std::lround(shape.dXControlNtwrk * g.Scale)),
                                      int32_t(-std::lround(shape.dYControlNtwrk * g.Scale))};
      }
    }
}

QPoint ScrollKeepingPoint(const NetworkViewGeometry& before, const NetworkViewGeometry& after, QPoint P,
                          QPoint scrollBefore) {
  double fx = 0, fy = 0;
  before.PixelsToFeet(P.x(), P.y(), fx, fy);
  const QPoint moved = after.FeetToPixels(fx, fy);
  // A point that moves from (100, 50) to (200, 100) adds (100, 50) to the scroll position.
  return scrollBefore + (moved - P);
}

TNetworkStaticRecord& NetworkRecord() { return DocumentContext::instance().NetworkStatic; }

QPoint PixelOf(const IntersectionLink* n) { return QPoint(n->XPos, n->YPos); }

QPoint ControlPointOf(const IntersectionLink* n, int end) {
  return QPoint(n->dLinkControlPt[end].X, n->dLinkControlPt[end].Y);
}

bool IsPlaced(const IntersectionLink* n) {
  return n->IntersectionParameters->Static.IntersectionWide.XNtwrk != UnplacedNetworkPosition;
}
