#pragma once
// The GPS view's live pictures and texts, drawn onto any QPainter so they can
// be checked on a QImage: the heading arrow, the sky plot of the satellites,
// the satellite memo lines and the marker list's bar inset.
#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>

class TGPSReceiver;

// Tail, tip, first barb, second barb, tip of the arrow along Course (radians
// clockwise from north) in a box of Box's width, about its centre.
QPolygonF HeadingArrowPolygon(const QRectF& Box, double Course);
// A white disc filling the box and the maroon arrow.
void PaintHeading(QPainter& Painter, const QRectF& Box, double Course);

// Where a satellite stands on a sky plot of width W, from the centre:
// radius (pi/2 - elevation) W / pi, north up.
QPointF SkyPlotOffset(double W, double Azimuth, double Elevation);
// Green used for navigation, yellow with ephemeris, red tracked, gray otherwise.
QColor SatelliteColour(bool HaveSummary, bool UsedForNavigation, bool Ephemeris, bool Tracked);
// Wayfarel's colours: green used for navigation, yellow with DGPS
// corrections, red tracked, gray otherwise.
QColor SatelliteColourByDGPS(bool HaveSummary, bool UsedForNavigation, bool DGPSCorrections, bool Tracked);
// The disc, the 45-degree circle and every visible satellite of the receiver,
// coloured by ephemeris or (ColourByDGPS) by DGPS corrections.
void PaintSkyPlot(QPainter& Painter, const QRectF& Box, TGPSReceiver* Receiver, bool ColourByDGPS = false);

// "%3d %s %3d": number, the flags N E T D ("-" when not set), signal to noise.
QString SatelliteMemoLine(int SatellitePRN, bool Navigation, bool Ephemeris, bool Tracked, bool Differential,
                          int SignalToNoise);
// The memo: "No. Stat. dB", then one line per satellite with a channel summary.
QStringList ChannelSummaryLines(TGPSReceiver& Receiver);

// Inset of the marker list's diagonal bar: trunc((sqrt 2 - 1)(PenWidth + Size) / 2).
int MarkerBarInset(int PenWidth, int Size);
