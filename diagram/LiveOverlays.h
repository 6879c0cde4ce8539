#pragma once
// The geometry of the live overlays of a diagram window: the cycle-time
// line's position, the GPS marker's rectangle, its speed line and where the
// "GPS Offset" panel stands. Window-free: the diagram windows draw what
// these compute.
#include <QLine>
#include <QRect>
#include <QString>

#include "platform/DateTime.h"

// Seconds into the displayed whole cycles at CycleTimeUTC, the first displayed
// cycle beginning at FirstCycleUTC; -1 when fewer than 1 s are displayed.
double CycleTimerSeconds(TDateTime CycleTimeUTC, TDateTime FirstCycleUTC, double MaxWholeCycleSeconds);

// "1,234 sec": seconds of the cycle as the "GPS Offset" panel shows them.
QString GPSOffsetText(double Seconds);

// The marker's size: at least 4, an image's width when an image is drawn
// (ImageWidth > 0).
int GPSMarkerSize(int MarkerBallSize, int ImageWidth);
// The marker's rectangle around Mapped: W div 2 above and left of it,
// (W + 1) div 2 below and right (right and bottom outside); empty in x
// (left = right = 0) off the artery.
QRect GPSMarkerRect(QPoint Mapped, int W, bool OnArtery);

// The speed line through the marker's centre along the trajectory a vehicle
// at SpeedMps draws on the diagram (vertical when standing), half of it
// (W - PenWidth) div 2 long; mirrored when travelling left.
QLine GPSSpeedLine(QPoint Centre, int W, int PenWidth, double SpeedMps, double PixelSlopeMph, bool TravellingLeft);

// Where the "GPS Offset" panel stands: beside the marker, or at the widest
// gap between intersections when the marker is off the artery or the panel
// would stand more than half outside the paint box.
int GPSOffsetPanelLeft(const QRect& Marker, bool OnArtery, bool TravellingLeft, int PanelWidth, int PaintBoxWidth,
                       int WidestGap);

// Whether the marker point, relative to the scroll position, lies within
// 1/32 of the visible width of its left or right edge or within 1/32 of the
// visible height of its top or bottom edge. The visible area, not the
// diagram's frame: a frame larger than the view would otherwise let the
// marker leave the view before the view follows it.
bool IsNearViewEdge(QPoint Relative, QSize Visible);
// The scroll position that follows the marker (top-left Marker point) in a
// view of size Visible scrolled to Scroll: centred on it when Mode is 2,
// when it nears an edge or when it is outside the view; else Scroll.
QPoint FollowGPSMarkerScroll(QPoint Marker, QPoint Scroll, QSize Visible, int Mode);
