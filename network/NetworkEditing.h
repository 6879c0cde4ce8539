#pragma once
// Editing the network with the mouse, without a window: hit tests of
// intersections, link control points and arteries on the network view's
// surface, the drops that move an intersection or reshape one of its links
// (every linked instance follows), the background map's move and resize
// about an anchor, the zoom step of a dragged rectangle, the display-option
// tags of the view's "Show Items" commands and the approach-item choice of
// the properties dialog, and the undo of a move.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>

#include "appbase/NetworkRecords.h"
#include "documents/UndoList.h"
#include "network/NetworkGeometry.h"

class TDiagramRoute;
struct IntersectionLink;
class ZoomBoxModel;

// The largest pixel distance at which a press still hits an intersection or
// a link control point: the width of a window's sizing frame.
inline constexpr int kNetworkPickTolerance = 4;
// Double-click rectangle (pixels) the hover test measures closeness with.
inline constexpr int kDoubleClickWidth = 4;
inline constexpr int kDoubleClickHeight = 4;

enum class TNetworkDragState : uint8_t {
  DS_None,
  DS_RelocatingIntersect,
  DS_ReshapingIntersectLink,
  DS_MovingMap,
  DS_ResizingMap,
  DS_Zooming,
  DS_DragSelecting,
  DS_DragScrolling,
  DS_ConnectingDot
};

// ---------------------------------------------------------------------------
// Hit tests (surface pixels; pixel positions must be current)

// The placed intersection nearest to (X, Y) (strictly nearer wins, distance
// 0 ends the search), nullptr beyond tolerance, without diagrams or outside
// the surface.
IntersectionLink* GetIntersectionAt(int X, int Y, QSize paintBox, int tolerance, TDiagramRoute*& Route);
// The link end whose control point is nearest to (X, Y); of coincident
// instances of one intersection the one whose link leaves toward the press.
// End receives 0 (toward the next intersection) or 1.
IntersectionLink* GetLinkControlAt(int X, int Y, QSize paintBox, int tolerance, TDiagramRoute*& Route, int& End);
// Whether the cubic curve a-b-c-d passes within tolerance pixels of p.
bool HitTestBezier(QPoint a, QPoint b, QPoint c, QPoint d, QPoint p, int tolerance);
// The first artery one of whose link curves passes within 2 pixels.
TDiagramRoute* GetArteryAt(int X, int Y);

// ---------------------------------------------------------------------------
// Drops

// The intersection and every instance of it linked in LTEverything take the
// pixel position P and its network position.
void RelocateIntersection(IntersectionLink* Intersect, QPoint P, const NetworkViewGeometry& g);
// The control point of end End goes to P; closer than tolerance to the
// intersection the end becomes straight. Linked instances whose artery has
// the same orientation of right copy both control points, those of the
// opposite orientation copy them swapped.
void ReshapeIntersectionLink(TDiagramRoute* Route, IntersectionLink* Intersect, int End, QPoint P,
                             const NetworkViewGeometry& g, int tolerance);
// The orientation of right an intersection of route has (its own when set).
ArtOrientationIndex IntersectionOrientation(const TDiagramRoute* Route, const IntersectionLink* Intersect);

// ---------------------------------------------------------------------------
// Background map

struct MapPlacement {
  double X = 0;  // network feet of the picture's top-left corner
  double Y = 0;
  double PixPerFt = 0;  // picture pixels per foot
};
// The map dragged by the mouse from PrevMouse to Cursor (surface pixels).
MapPlacement MoveMapTo(const MapPlacement& prev, QPoint PrevMouse, QPoint Cursor, double Scale);
// The map resized about the anchor (picture pixels): dragging away from the
// anchor enlarges it; the anchor keeps its place on the surface.
MapPlacement ResizeMapTo(const MapPlacement& prev, QPoint AnchorMapPixel, QPoint PrevMouse, QPoint Cursor,
                         const NetworkViewGeometry& g);
// Picture pixel of a network point.
QPoint MapPixelAt(const MapPlacement& map, double Xft, double Yft);
// After a map drag: the map's geographic anchor from its network position,
// when it had one or every intersection has geographic coordinates, and
// the projection's radii exist. False when nothing was set.
bool UpdateMapGeographicAnchor(TNetworkStaticRecord& r, bool everyIntersectionGeographic);

// ---------------------------------------------------------------------------
// Zoom rectangle

// Steps from the current zoom-box entry to the percentage entry nearest to
// Percent (the first on ties); the current entry "To Fit" (0) counts as the
// 100 % entry.
int GetClosestScaleDelta(const ZoomBoxModel& zoom, int currentIndex, int Percent);
// The zoom steps for a rectangle dragged down-right on a viewport: the
// smaller of the width's and the height's (the width's on ties); 0 without
// width or height.
int ZoomRectangleSteps(const ZoomBoxModel& zoom, int currentIndex, QSize client, int scalingFactor, const QRect& rect);
// A rectangle from its press corner to its release corner, whichever way it
// was dragged.
QRect NormalisedDragRect(QPoint press, QPoint release);

// ---------------------------------------------------------------------------
// Display options

// The option word after a "Show Items" command of tag t (its check state
// after the click): t >= 0 sets bit t to checked, t < 0 bit -t to not
// checked; bits above 15 are ignored.
uint16_t ApplyDisplayOptionTag(uint16_t word, int tag, bool checked);
// Whether the command of that tag shows checked for the word.
bool DisplayOptionTagChecked(uint16_t word, int tag);

// The approach combo of the properties dialog: 12 entries, each carrying the
// ordinal of its first item, negated for the three entries with a speed
// category, plus 24 for the two entries that show lock indicators.
inline constexpr int kApproachEntryCount = 12;
inline constexpr int kApproachEntryNumbers[kApproachEntryCount] = {0, 1, 2, 27, -4, -9, 14, 15, 16, 17, 42, -19};
inline constexpr int kSpeedCategoryEntries = 5;
// The first ordinal of an entry.
int ApproachEntryFirstOrdinal(int entry);
bool ApproachEntryHasCategory(int entry);
// The entry (and category index, 0 for entries without one) of an ordinal.
void ApproachComboSelection(int ordinal, int& entry, int& category);
// The ordinal an entry and category choose.
int ApproachOrdinalOf(int entry, int category);
