#pragma once
// Trip logs on an arterial diagram: each enabled point placed at its
// distance along the artery and at its time within the displayed cycles,
// consecutive points joined, wrapping at the top of the displayed cycles;
// speed colour-coded and highlighted points; the mouse hit tests.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "triplog/GeographUtils.h"

class Canvas;
class TDiagramRoute;
class TTripLog;

// The time shift that places the first crossing of a trip log within the
// first displayed cycle at the trip's position in the signal cycle, given:
// S0 the trip's seconds from the cycle start plus its time advance, A the
// first crossing's seconds into the trip, C the plan's cycle length, L the
// least common arterial cycle length, M the master cycle start (seconds of
// day), F the first displayed cycle (seconds of day) and the diagram's
// whole displayed seconds. A cycle length of 0 (nothing to place within)
// gives S0 itself.
double DiagramTimeShift(double S0, double A, double C, double L, double M, double F, double MaxWholeCycleSeconds);

// Seconds to add to |RelativeTime| x 86400 to put a point on the diagram's
// time axis: S0 itself for the trip log being recorded or played back.
double GetDiagramTimeShift(TTripLog& TripLog, TDiagramRoute& Diagram);

// The trajectory, its speed colour-coded points and, on the window's own
// picture only, the highlighted points. ForPlayback draws a trip log hidden
// in the current timing plan as well.
void DrawTripLog(TTripLog& TripLog, Canvas& Canvas, TDiagramRoute& Diagram, bool ForPlayback);
// Every trip log of the collection, in order.
void DrawEachTripLog(Canvas& Canvas, TDiagramRoute& Diagram);

// The diagram drawing's services of the program: the geography's, and every
// trip log drawn.
class TTripLogLayerServices : public TGeographyLayerServices {
 public:
  void DrawEachTripLog(Canvas& canvas, TDiagramRoute& route) override;
};
TTripLogLayerServices& TripLogLayerServices();

// The enabled point nearest to Point in pixels (the first on ties) and its
// displacement from Point; -1 when none maps or the trip log is hidden.
int GetClosestTripLogPoint(TTripLog& TripLog, TDiagramRoute& Diagram, QPoint Point, QPoint& Displacement);
// Highlights the enabled points inside Rect (left and top included, right and
// bottom not); an empty set clears the highlight.
void SelectTripLogPointsInRect(TTripLog& TripLog, TDiagramRoute& Diagram, const QRect& Rect);
// The highlighted set becomes exactly Points; every view of the trip log
// hears of it (Sender is not told again).
void HighlightSelectedTripLogPoints(TTripLog& TripLog, const void* Sender, std::vector<int32_t> Points);

// The abscissa where the segment from (Px, Py) to (X, Y) leaves the top of the
// displayed cycles and comes back at the bottom (Y > Py on screen), with
// the integer rounding of the drawing.
int TripLogWrapAbscissa(int Px, int Py, int X, int Y, int Top, int Bottom);

// The hover and right-click hit test over the trip logs shown in the current
// plan: the nearest enabled point closer than Best pixels (an intersection
// the window found nearer wins) becomes the collection's selected point, with
// how close the cursor is to it (within DoubleClick pixels: very close; four
// times that: pretty close). PointPos is the point's position. Whether a
// trip-log point was chosen; without one the selection is cleared.
bool SelectClosestTripLogPoint(TDiagramRoute& Diagram, QPoint Cursor, int Best, QPoint& PointPos,
                               QSize DoubleClick = QSize(4, 4));
