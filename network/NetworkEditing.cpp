/*
 * Works out what a mouse position or drag means on the network view and writes the result of a
 * drop. The hit tests search the diagrams' intersection chains for a node, a link control point or
 * an artery's curve. Positions are held twice, as pixels in the link and as feet in the
 * intersection-wide record, and the drop functions write both and carry them to the other
 * instances through ringOf. The map functions turn one placement into a new one, and the rest
 * choose zoom steps and translate display-option tags and approach list positions.
 */
#include "network/NetworkEditing.h"
#include "network/NetworkGeometry.h"

#include <QRect>
#include <algorithm>
#include <climits>
#include <cmath>

#include "documents/ViewInterfaces.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NeighbourServices.h"
#include "model/NetworkRepairs.h"
#include "network/NetworkLayout.h"
#include "platform/Delphi.h"

namespace {

// Returns a reference into the intersection's own record, so assignments through it change the
// stored data.
TIntersectionWideStaticRecord& wide(IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide; }
// Rounded to whole pixels: (0,0) to (1,1) counts as 1, so 0 means exactly the same pixel.
int roundedDistance(QPoint a, QPoint b) { return int(std::lround(std::hypot(double(a.x() - b.x()), a.y() - b.y()))); }
// When both control points lie on the same pixel, an exact hit cannot tell which end was meant.
bool controlsDiffer(const IntersectionLink* n) { return ControlPointOf(n, 0) != ControlPointOf(n, 1); }

// The intersection's instances in its LTEverything ring, itself first, with
// their arteries; bounded for a damaged ring.
struct Instance {
  // May be null, as RelocateIntersection starts a ring without a route.
  TDiagramRoute* Route;
  IntersectionLink* Node;
};
std::vector<Instance> ringOf(TDiagramRoute* route, IntersectionLink* n) {
  // Must precede the walk, which follows the ring pointers.
  MakeIntersectionLinks();
  std::vector<Instance> ring{{route, n}};
  const int bound = TotalIntersectionCount() + 1;
  // A node stores the route of its successor, not its own, so the route is read one step before
  // the node it is paired with.
  TDiagramRoute* r = n->NextLinkedRoute[LTEverything];
  for (IntersectionLink* m = n->NextLinkedIntPtr[LTEverything]; m && m != n && int(ring.size()) < bound;
       m = m->NextLinkedIntPtr[LTEverything]) {
    ring.push_back({r, m});
    r = m->NextLinkedRoute[LTEverything];
  }
  return ring;
}

// Searches every diagram's chain for the node; used when a ring entry carries no route. Returns
// null if no diagram holds it.
TDiagramRoute* routeOf(const IntersectionLink* n) {
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* m = Diagrams().At(d)->FirstIntersect[0]; m; m = m->NextIntersect[0])
      if (m == n) return Diagrams().At(d);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hit tests

IntersectionLink* GetIntersectionAt(int X, int Y, QSize paintBox, int tolerance, TDiagramRoute*& Route) {
  // Route is cleared first and again on a miss, so it is set exactly when an intersection is
  // returned.
  Route = nullptr;
  if (Diagrams().IsEmpty() || !QRect(QPoint(0, 0), paintBox).contains(X, Y)) return nullptr;
  IntersectionLink* best = nullptr;
  int bestDistance = INT_MAX;
  const QPoint p(X, Y);
  for (int d = 0; d < Diagrams().Count() && bestDistance > 0; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n && bestDistance > 0; n = n->NextIntersect[0]) {
      if (!IsPlaced(n)) continue;
      const int distance = roundedDistance(PixelOf(n), p);
      // The strict comparison keeps the first of equally near intersections in diagram order. A
      // distance of 0 ends both loops.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = n;
        Route = Diagrams().At(d);
      }
    }
  if (!best || bestDistance > tolerance) {
    Route = nullptr;
    return nullptr;
  }
  return best;
}

// Two passes: the first finds the nearest control point over all arteries, the second chooses
// among the instances of that intersection. End is meaningful only when the result is not null,
// since a candidate beyond the tolerance may already have set it.
IntersectionLink* GetLinkControlAt(int X, int Y, QSize paintBox, int tolerance, TDiagramRoute*& Route, int& End) {
  Route = nullptr;
  if (Diagrams().IsEmpty() || !QRect(QPoint(0, 0), paintBox).contains(X, Y)) return nullptr;
  const QPoint p(X, Y);
  IntersectionLink* found = nullptr;
  int best = INT_MAX;
  bool done = false;
  for (int d = 0; d < Diagrams().Count() && !done; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n && !done; n = n->NextIntersect[0]) {
      if (!IsPlaced(n)) continue;
      for (int i = 0; i < 2 && !done; ++i) {
        // Without a neighbour on this side there is no link to reshape.
        if (!n->NextIntersect[i]) continue;
        const int distance = roundedDistance(PixelOf(n) + ControlPointOf(n, i), p);
        if (distance < best) {
          best = distance;
          found = n;
          Route = Diagrams().At(d);
          End = i;
        }
        if (distance == 0 && controlsDiffer(n)) done = true;
      }
    }
  if (!found || best > tolerance) {
    Route = nullptr;
    return nullptr;
  }
  // Of coincident instances, the one whose link leaves toward the press.
  int bestScore = INT_MAX;
  for (const Instance& inst : ringOf(Route, found)) {
    IntersectionLink* m = inst.Node;
    if (!IsPlaced(m)) continue;
    bool stop = false;
    for (int i = 0; i < 2; ++i) {
      const IntersectionLink* nb = m->NextIntersect[i];
      if (!nb) continue;
      const QPoint at = PixelOf(m), toward = PixelOf(nb) - at;
      // A neighbour on the same pixel gives no direction, and the division by length below would
      // be by zero.
      if (toward == QPoint()) continue;
      const int distance = roundedDistance(at + ControlPointOf(m, i), p);
      // Only control points at least as near as the best one so far compete, so direction decides
      // between equals and never favours a farther point.
      if (distance > best) continue;
      const double length = std::hypot(double(toward.x()), double(toward.y()));
      // A point two pixels from the intersection toward the neighbour. With the node at (100,100)
      // and a press at (103,100), a link going right has its point at (102,100) and scores 1; one
      // going left has (98,100) and scores 5.
      const QPoint two(at.x() + int(std::lround(2 * toward.x() / length)),
                       at.y() + int(std::lround(2 * toward.y() / length)));
      const int score = roundedDistance(two, p);
      if (score < bestScore) {
        bestScore = score;
        best = distance;
        found = m;
        // A ring entry may lack its route, and the caller needs one with the node.
        Route = inst.Route ? inst.Route : routeOf(m);
        End = i;
        if (distance == 0 && controlsDiffer(m)) stop = true;
      }
    }
    if (stop) break;
  }
  return found;
}

// Points a and d are the ends, b and c the controls, all as absolute positions. The curve is cut
// into chords and the press is measured against each in turn until one is within the tolerance.
bool HitTestBezier(QPoint a, QPoint b, QPoint c, QPoint d, QPoint p, int tolerance) {
  // Flattened finely enough that a chord strays less than a pixel from the curve.
  const double span = std::hypot(double(b.x() - a.x()), b.y() - a.y()) +
                      std::hypot(double(c.x() - b.x()), c.y() - b.y()) +
                      std::hypot(double(d.x() - c.x()), d.y() - c.y());
  // The span is the length of the control polygon, which the curve cannot exceed. About one chord
  // is used per 4 pixels, so a span of 100 gives 26, with an upper limit of 512.
  const int segments = std::clamp(int(span / 4) + 1, 1, 512);
  auto at = [&](double t) {
    const double u = 1 - t;
    return QPointF(u * u * u * a.x() + 3 * u * u * t * b.x() + 3 * u * t * t * c.x() + t * t * t * d.x(),
                   u * u * u * a.y() + 3 * u * u * t * b.y() + 3 * u * t * t * c.y() + t * t * t * d.y());
  };
  QPointF prev = at(0);
  const QPointF q(p);
  for (int i = 1; i <= segments; ++i) {
    const QPointF next = at(double(i) / segments);
    const QPointF v = next - prev, w = q - prev;
    const double len2 = QPointF::dotProduct(v, v);
    // Clamping keeps the nearest point on the chord rather than on its extension. A chord of zero
    // length is measured from its start.
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(w, v) / len2, 0.0, 1.0) : 0.0;
    const QPointF nearest = prev + t * v;
    if (std::hypot(q.x() - nearest.x(), q.y() - nearest.y()) <= tolerance) return true;
    prev = next;
  }
  return false;
}

// Returns the first artery in diagram order whose curve passes within 2 pixels, not the nearest
// one.
TDiagramRoute* GetArteryAt(int X, int Y) {
  const QPoint p(X, Y);
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      IntersectionLink* next = n->NextIntersect[0];
      if (!next || !IsPlaced(n) || !IsPlaced(next)) continue;
      const QPoint a = PixelOf(n), e = PixelOf(next);
      // Control points are offsets from their intersection, so each is added to its pixel. The
      // link leaves n by its end 0 and arrives at next by end 1.
      if (HitTestBezier(a, a + ControlPointOf(n, 0), e + ControlPointOf(next, 1), e, p, 2)) return Diagrams().At(d);
    }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Drops

ArtOrientationIndex IntersectionOrientation(const TDiagramRoute* Route, const IntersectionLink* Intersect) {
  const ArtOrientationIndex own = Intersect->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight;
  // A local value of OrRight counts as no orientation of its own, so the artery's is used if a
  // route is given.
  if (own != OrRight || !Route) return own;
  return Route->ArterialParameters.ArterialWide.OrientationOfRight;
}

// All instances get the same pixel and feet position, so they stay together. Link shapes need no
// update, because they are offsets from the intersection and move with it.
void RelocateIntersection(IntersectionLink* Intersect, QPoint P, const NetworkViewGeometry& g) {
  double x = 0, y = 0;
  g.PixelsToFeet(P.x(), P.y(), x, y);
  for (const Instance& inst : ringOf(nullptr, Intersect)) {
    inst.Node->XPos = P.x();
    inst.Node->YPos = P.y();
    wide(inst.Node).XNtwrk = float(x);
    wide(inst.Node).YNtwrk = float(y);
  }
}

void ReshapeIntersectionLink(TDiagramRoute* Route, IntersectionLink* n, int End, QPoint P, const NetworkViewGeometry& g,
                             int tolerance) {
  // The control point is stored relative to the intersection, here in pixels and below in feet;
  // both must describe the same drop.
  const QPoint delta = P - PixelOf(n);
  double x = 0, y = 0;
  g.PixelsToFeet(P.x(), P.y(), x, y);
  TLinkShapeRecord shape;
  shape.dXControlNtwrk = float(x - wide(n).XNtwrk);
  shape.dYControlNtwrk = float(y - wide(n).YNtwrk);
  TPoint pixels{delta.x(), delta.y()};
  // A drop nearer than the tolerance puts the control point back on the intersection, clearing
  // both forms together.
  if (std::lround(std::hypot(double(delta.x()), double(delta.y()))) < tolerance) {
    shape = TLinkShapeRecord{};
    pixels = TPoint{0, 0};
  }
  n->dLinkControlPt[End] = pixels;
  wide(n).LinkShape[End] = shape;
  const ArtOrientationIndex own = IntersectionOrientation(Route, n);
  // Node n must be written before this loop, which copies both of its ends to the other instances.
  for (const Instance& inst : ringOf(Route, n)) {
    IntersectionLink* m = inst.Node;
    if (m == n) continue;
    const ArtOrientationIndex o = IntersectionOrientation(inst.Route, m);
    if (o == own) {
      for (int i = 0; i < 2; ++i) {
        m->dLinkControlPt[i] = n->dLinkControlPt[i];
        wide(m).LinkShape[i] = wide(n).LinkShape[i];
      }
    } else if (o == OppositeOrientation[own]) {
      for (int i = 0; i < 2; ++i) {
        m->dLinkControlPt[i] = n->dLinkControlPt[1 - i];
        wide(m).LinkShape[i] = wide(n).LinkShape[1 - i];
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Background map

MapPlacement MoveMapTo(const MapPlacement& prev, QPoint PrevMouse, QPoint Cursor, double Scale) {
  MapPlacement m = prev;
  // Written as a negated test so that a NaN scale is turned away as well as zero and negative
  // ones.
  if (!(Scale > 0)) return m;
  // Pixels grow downward and feet upward, so the vertical difference is reversed. At a scale of
  // 0.5, a drag of 10 pixels right and 10 down adds 20 to X and takes 20 from Y.
  m.X = (Cursor.x() - PrevMouse.x()) / Scale + prev.X;
  m.Y = (PrevMouse.y() - Cursor.y()) / Scale + prev.Y;
  return m;
}

QPoint MapPixelAt(const MapPlacement& map, double Xft, double Yft) {
  // The placement's X and Y are the feet position of the map's pixel (0,0). With X 100 and 2
  // pixels per foot, 150 feet falls on map column 100.
  return QPoint(int(std::lround((Xft - map.X) * map.PixPerFt)), int(std::lround((map.Y - Yft) * map.PixPerFt)));
}

MapPlacement ResizeMapTo(const MapPlacement& prev, QPoint anchor, QPoint PrevMouse, QPoint Cursor,
                         const NetworkViewGeometry& g) {
  MapPlacement m = prev;
  if (!(prev.PixPerFt > 0) || !(g.Scale > 0)) return m;
  // The feet position of the anchor, a map pixel that must stay where it is in the view while the
  // map is resized.
  const double ax = anchor.x() / prev.PixPerFt + prev.X, ay = prev.Y - anchor.y() / prev.PixPerFt;
  int Ax = 0, Ay = 0;
  g.FeetToPixels(ax, ay, Ax, Ay);
  auto squared = [&](QPoint q) {
    const double dx = q.x() - Ax, dy = q.y() - Ay;
    // At least 1, so a cursor on the anchor does not cause a division by zero.
    return std::max(1.0, dx * dx + dy * dy);
  };
  const double d1 = squared(Cursor), d0 = squared(PrevMouse);
  // The scale follows the ratio of the distances from the anchor. Dragging from 100 to 200 pixels
  // away turns 2 map pixels per foot into 1, so the map covers twice the width.
  m.PixPerFt = std::sqrt(d0 / d1) * prev.PixPerFt;
  // The anchor with the new scale and the previous origin.
  const double ax2 = anchor.x() / m.PixPerFt + prev.X, ay2 = prev.Y - anchor.y() / m.PixPerFt;
  int A2x = 0, A2y = 0;
  g.FeetToPixels(ax2, ay2, A2x, A2y);
  // Changing the scale alone would shift the anchor from (Ax, Ay) to (A2x, A2y); the origin is
  // moved back by that difference, with the vertical sign reversed.
  m.X = (Ax - A2x) / g.Scale + prev.X;
  m.Y = (A2y - Ay) / g.Scale + prev.Y;
  return m;
}

bool UpdateMapGeographicAnchor(TNetworkStaticRecord& r, bool everyIntersectionGeographic) {
  const NetworkLayoutState& s = NetworkLayout();
  if (!(r.BackgroundMapLonLatSet || everyIntersectionGeographic)) return false;
  // These values are divisors below, so without a usable geographic reference the record is left
  // untouched.
  if (!(s.MeridianRadiusFeet > 0) || !(s.PrimeVerticalRadiusFeet > 0) || s.GeoReferenceCosLatitude == 0) return false;
  r.BackgroundMapLatitude = r.BackgroundMapYNtwrk / s.MeridianRadiusFeet + s.GeoReferenceLatitude;
  // The cosine accounts for a degree of longitude covering less ground away from the equator.
  r.BackgroundMapLongitude =
      r.BackgroundMapXNtwrk / (s.PrimeVerticalRadiusFeet * s.GeoReferenceCosLatitude) + s.GeoReferenceLongitude;
  r.BackgroundMapLonLatSet = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Zoom rectangle

int GetClosestScaleDelta(const ZoomBoxModel& zoom, int currentIndex, int Percent) {
  // An index of 0 or less is replaced by the one for 100, so the step is counted from there.
  if (currentIndex <= 0) currentIndex = zoom.GetZoomIndex(false, 100);
  int best = -1, bestDistance = INT_MAX;
  // Entry 0 is not a candidate. Of two equally close entries the earlier wins, and the result is a
  // signed number of steps.
  for (int i = 1; i < zoom.Count(); ++i) {
    const int distance = std::abs(zoom.Value(i) - Percent);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best < 0 ? 0 : best - currentIndex;
}

int ZoomRectangleSteps(const ZoomBoxModel& zoom, int currentIndex, QSize client, int scalingFactor, const QRect& rect) {
  // An empty rectangle means no zoom, and the divisions below need nonzero sizes.
  if (rect.width() <= 0 || rect.height() <= 0) return 0;
  const int byWidth = GetClosestScaleDelta(zoom, currentIndex, MulDiv(client.width(), scalingFactor, rect.width()));
  const int byHeight = GetClosestScaleDelta(zoom, currentIndex, MulDiv(client.height(), scalingFactor, rect.height()));
  // Of the two steps the one of smaller size is taken; on a tie the width decides. A client width
  // of 800, a factor of 100 and a rectangle 400 wide ask for 200.
  return std::abs(byHeight) < std::abs(byWidth) ? byHeight : byWidth;
}

QRect NormalisedDragRect(QPoint a, QPoint b) {
  // QRect includes both corner points, hence the minus 1: (10,10) and (30,25) give 20 by 15. A
  // click without movement gives a width of 0, which ZoomRectangleSteps treats as no zoom.
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
}

// ---------------------------------------------------------------------------
// Display options

uint16_t ApplyDisplayOptionTag(uint16_t word, int tag, bool checked) {
  // The size of the tag is the bit number and a negative sign inverts it: checking tag -3 clears
  // bit 3, unchecking sets it. Bit 0 cannot be inverted, as 0 has no sign.
  const int bit = tag >= 0 ? tag : -tag;
  if (bit > 15) return word;
  const bool set = tag >= 0 ? checked : !checked;
  return set ? uint16_t(word | (1u << bit)) : uint16_t(word & ~(1u << bit));
}

bool DisplayOptionTagChecked(uint16_t word, int tag) {
  // Must mirror ApplyDisplayOptionTag, so that a box shows the state it last wrote.
  const int bit = tag >= 0 ? tag : -tag;
  if (bit > 15) return false;
  const bool set = (word >> bit) & 1u;
  return tag >= 0 ? set : !set;
}

int ApproachEntryFirstOrdinal(int entry) {
  if (entry < 0 || entry >= kApproachEntryCount) return 0;
  // The sign only marks an entry with speed categories, so it is dropped. Sizes of 24 and more are
  // reduced by 24, so 26 gives 2.
  const int n = std::abs(kApproachEntryNumbers[entry]);
  return n > 23 ? n - 24 : n;
}

bool ApproachEntryHasCategory(int entry) {
  return entry >= 0 && entry < kApproachEntryCount && kApproachEntryNumbers[entry] < 0;
}

// An entry with categories covers kSpeedCategoryEntries consecutive ordinals, any other just one.
// An ordinal that no entry covers leaves both results at 0.
void ApproachComboSelection(int ordinal, int& entry, int& category) {
  entry = 0;
  category = 0;
  for (int e = 0; e < kApproachEntryCount; ++e) {
    const int first = ApproachEntryFirstOrdinal(e);
    const int last = first + (ApproachEntryHasCategory(e) ? kSpeedCategoryEntries - 1 : 0);
    if (ordinal >= first && ordinal <= last) {
      entry = e;
      category = ordinal - first;
      return;
    }
  }
}

// Adds up the ordinals covered by the entries before this one instead of reading their first
// ordinals from the table. Out-of-range arguments are clamped, and the category is ignored for an
// entry without categories.
int ApproachOrdinalOf(int entry, int category) {
  entry = std::clamp(entry, 0, kApproachEntryCount - 1);
  int ordinal = 0;
  for (int e = 0; e < entry; ++e) ordinal += 1 + (ApproachEntryHasCategory(e) ? kSpeedCategoryEntries - 1 : 0);
  if (ApproachEntryHasCategory(entry)) ordinal += std::clamp(category, 0, kSpeedCategoryEntries - 1);
  return ordinal;
}
