#pragma once
// Trip logs on the network view: their traces, speed-coded and highlighted
// points, their stops, and the legends of the speed and stop colour bins.
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

#include "diagram/windows/DiagramForm.h"

class Canvas;
struct NetworkViewGeometry;
class TNetworkView;

// The legend rows' numbers: a lower bound of a speed bin ("> 12.5%") or of a
// stop bin ("> 30s"), in the locale's digits.
QString NetworkLegendSpeedText(double percent);
QString NetworkLegendStopText(double seconds);

// Where the legends of Size go: the corner of Visible whose quarter, cut
// back by every intersection (pixel positions) inside Visible to the part
// between that intersection and the corner, keeps the largest area; top-left
// wins ties, then top-right, bottom-left, bottom-right.
QRect NetworkLegendCorner(const QRect& Visible, const std::vector<QPoint>& Intersections, QSize Size);

void DrawNetworkTripLogs(Canvas& canvas, const NetworkViewGeometry& g);
void DrawNetworkStops(Canvas& canvas, const NetworkViewGeometry& g);
QRect DrawNetworkLegends(Canvas& canvas, const QRect& Visible);

// The network view's hit test of trip logs at Cursor (surface pixels): the
// nearest drawn point (unless traces are hidden and speed-coded points are
// off) or shown stop of the trip logs visible in the current plan becomes the
// collection's selection when it is strictly nearer than Best pixels; the
// earlier candidate wins ties. A stop's circle counts as the stop. The
// very-close flag needs the point within DoubleClick, the pretty-close flag
// within four times it. Returns bhTripLogPoint or bhTripLogStop with Best
// := its rounded distance and At := its surface pixel; bhNone (nothing
// selected, Best and At kept) when none is nearer.
TBalloonHintTargetType SelectNetworkTripLogPointAt(const NetworkViewGeometry& g, QPoint Cursor, int& Best, QPoint& At,
                                                   QSize DoubleClick = QSize(4, 4));
// The balloon hint of the network view at Cursor (surface pixels) after its
// hover test: the texts of the trip-log point or stop the mouse is very
// close to, with the rectangle the balloon points at; false (texts empty)
// when the target is something else or not close enough.
bool NetworkTripLogPointHint(TNetworkView& view, QPoint Cursor, QString& Header, QString& Label, QRect& At);
// The valid points of each trip log visible in the current plan that lie at
// left <= x < right and top <= y < bottom of the rectangle from Press to
// Release (not normalised: a rectangle dragged up or left holds none) become
// its highlighted points.
void HighlightNetworkTripLogPoints(const NetworkViewGeometry& g, QPoint Press, QPoint Release);

// Fills the network view's trip-log, stop and legend slots.
void InstallNetworkTripLogs();
