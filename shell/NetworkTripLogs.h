#pragma once
// Trip logs on the network view: their traces, speed-coded and highlighted
// points, their stops, and the legends of the speed and stop colour bins.
#include <QRect>
#include <QString>
#include <vector>

class Canvas;
struct NetworkViewGeometry;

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

// Fills the network view's trip-log, stop and legend slots.
void InstallNetworkTripLogs();
