#pragma once
// The mapping between network feet and the pixels of the network view's
// drawing surface (north up), the fit of the network extent into a viewport
// at a zoom, and the pixel positions of every intersection and link-shape
// control point derived from it. Window-free: the view and the headless
// renderer share it.
#include <QPoint>
#include <QSize>

#include "network/NetworkLayout.h"

struct IntersectionLink;
struct TNetworkStaticRecord;

// The open document's network record.
TNetworkStaticRecord& NetworkRecord();
// An intersection's pixel position and its link control points.
QPoint PixelOf(const IntersectionLink* n);
QPoint ControlPointOf(const IntersectionLink* n, int end);
// Whether the intersection has a network position.
bool IsPlaced(const IntersectionLink* n);

struct NetworkViewGeometry {
  double Scale = 0;  // pixels per foot; 0 until the first fit
  int MarginX = 0;   // where the extent's left and top edges fall
  int MarginY = 0;
  TNtwrkRect Extent;
  QSize PaintBox;  // size of the drawing surface

  void FeetToPixels(double XNetworkFeet, double YNetworkFeet, int& XPixel, int& YPixel) const;
  QPoint FeetToPixels(double XNetworkFeet, double YNetworkFeet) const;
  // Leaves both outputs unchanged while Scale is not positive.
  void PixelsToFeet(int XPixel, int YPixel, double& XNetworkFeet, double& YNetworkFeet) const;
};

// The fit of extent into a viewport at a zoom percentage: the surface is
// the viewport or the zoomed viewport, whichever is larger; the network fills
// 90 % of the zoomed viewport in its tighter direction, less where that would
// leave under kNetworkLabelMarginPixels on a side (kNetworkApproachItemMarginPixels
// while approach items are shown; never under half), and is centred. A
// geometry with Scale 0 when the extent has no width or height or the
// viewport is empty.
inline constexpr int kNetworkLabelMarginPixels = 72;
inline constexpr int kNetworkApproachItemMarginPixels = 128;
NetworkViewGeometry FitNetworkGeometry(const TNtwrkRect& extent, QSize viewport, int scalingFactorPercent);

// Pixel positions (XPos, YPos) and control-point offsets (dLinkControlPt) of
// every placed intersection of every diagram.
void ComputePixelPositions(const NetworkViewGeometry& g);

// The scroll position that keeps the network point under paint-box pixel P
// (taken with the geometry before) under the same viewport pixel after a
// change of geometry.
QPoint ScrollKeepingPoint(const NetworkViewGeometry& before, const NetworkViewGeometry& after, QPoint P,
                          QPoint scrollBefore);
