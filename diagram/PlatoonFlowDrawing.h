#pragma once
// Platoon flows and queues drawn on a platoon-progression diagram: for each
// artery direction the flow model (PlatoonFlows) is run from the direction's
// first intersection, every link is tiled with flow columns coloured by
// density class (slanted blocks or smooth contours), and the queue at each
// intersection is drawn with its discharge wedge.
//
// Repetition up the time axis: on raster devices a link's first repetition
// is painted into a transparent tile of its own that is then stamped up the
// axis, so that the other direction's flows already on the canvas are left
// as they are; on vector devices asking for direct drawing (metafiles,
// printers, plotters) every polygon is repeated.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QPointF>
#include <QPolygonF>

class Canvas;
class TDiagramRoute;
struct IntersectionLink;

// Flows and queues of both directions, or with allDirections false of
// direction (0 right-bound, 1 left-bound) only. With stopAt, queues and flow
// columns are drawn from the intersection before stopAt in the direction
// onwards (from stopAt when it is the direction's first); the model is still
// computed from the first intersection.
void DrawPlatoonDensity(Canvas& canvas, TDiagramRoute& route, bool allDirections = true,
                        IntersectionLink* stopAt = nullptr, int direction = 0);

// The flows are computed once for their inputs (timings, volumes, plan,
// artery, the drawing parameters, colours and fill preferences they use) and
// drawn again from what that left, until any of those changes. After a change
// at some intersections a direction is computed from the first of them on,
// starting from the kept state of its walk there. Computed and Reused count
// directions since the last clear, Resumed those of the computed that started
// from a kept walk, Walked the intersections the computations passed.
struct PlatoonFlowCacheCounts {
  int64_t Computed = 0;
  int64_t Reused = 0;
  int64_t Resumed = 0;
  int64_t Walked = 0;
  int Pictures = 0;  // kept now
  size_t Bytes = 0;
};
PlatoonFlowCacheCounts PlatoonFlowCacheUse();
// Forgets every kept picture (and the counts).
void ClearPlatoonFlowCache();

// The part of a triangle where the flow, interpolated linearly between the
// values at its corners, lies in [lo, hi) (hi infinite: no upper limit).
QPolygonF PolygonInTriangleBoundedByContours(const QPointF (&corner)[3], const double (&value)[3], double lo,
                                             double hi);

// A corner of a column of contour cells: where it stands and the flow there.
struct ContourCorner {
  QPointF Point;
  double Value = 0;
};

// The part of a column where the flow lies in [lo, hi] (hi infinite: no
// upper limit), in as few polygons as its shape allows. The column runs
// between nearRow and farRow, rows of corners in step order; each cell
// between two rows is cut into the triangles (near r, far r, far r + 1) and
// (near r, far r + 1, near r + 1), inside which the flow is linear. The
// polygons cover what PolygonInTriangleBoundedByContours gives for each
// triangle, joined where neighbouring triangles' parts meet.
std::vector<QPolygonF> ContourBandPolygons(const std::vector<ContourCorner>& nearRow,
                                           const std::vector<ContourCorner>& farRow, double lo, double hi);

// 8 x 8 monochrome patterns of the density classes (set bits show the
// background): below 200 pixels per inch and from 200 up.
extern const uint8_t kFlowPatternLowDensity[6][8];
extern const uint8_t kFlowPatternHighDensity[6][8];
