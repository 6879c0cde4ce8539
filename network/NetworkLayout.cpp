/*
 * Gives intersections their coordinates in network feet and sets unconnected sub-networks apart.
 * ResetNetworkPositions marks positions as unplaced or projects them from geographic ones;
 * MakeIntersectionPositions fills in the unplaced ones by walking outward from placed neighbours,
 * then lets ArrangeSubNetworks measure and shift each connected group and leave the total in
 * NetworkExtent. The geographic reference and the extent live in the one NetworkLayout() state.
 * LinkFlags is scratch space whose meaning differs between the placement and the arranging passes,
 * so the passes must run one after the other.
 */
#include "network/NetworkLayout.h"

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "appbase/ServiceSlot.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/NetworkRepairs.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"

namespace {

// How far one axis must outweigh the other before a line counts as running along it: 120 feet
// across and 100 up is still undecided, 121 across is not.
constexpr double kAxisRatio = 1.2;

// Returns a reference into the intersection's static record, so assigning through X or Y changes
// the document's own data.
float& X(IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.XNtwrk; }
float& Y(IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.YNtwrk; }
float DistanceOf(const IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.Distance; }

ArtOrientationIndex OrientationAt(const TDiagramRoute* route, const IntersectionLink* n) {
  return GetOrientationOfRightAt(route->ArterialParameters, n->IntersectionParameters->Static);
}

bool IsCompass(ArtOrientationIndex o) { return o == North || o == South || o == East || o == West; }
bool IsVertical(ArtOrientationIndex o) { return o == OrInto || o == OrOutOf || o == North || o == South; }

template <class F>
void ForEachIntersection(F&& f) {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) f(route, n);
  }
}

// The averaged geographic position of an intersection, recomputed from its
// measurements; false when it has none that can be used.
bool AverageGeographicPosition(TDiagramRoute* route, IntersectionLink* n) {
  if (!n->IntersectionParameters) return false;
  return GeographicPositions().GetGPSCartesianCoordinates(*route, *n).value_or(false);
}

// The ratio of a proportional placement; 0 (no placement on the line) where a
// stored distance of 0 would divide by zero.
double Ratio(double numerator, double denominator) {
  if (denominator == 0) return 0;
  const double r = numerator / denominator;
  return std::isfinite(r) ? r : 0;
}

// During placement LinkFlags is 0 for placed but not yet visited, 1 for unplaced, 2 for placed and
// visited, and 3 for an unplaced one that the walk has since placed. Only 1 lacks usable
// coordinates.
bool IsPlacedFlag(const IntersectionLink* n) { return n && n->LinkFlags != 1; }

// Places Q, the next intersection after A, when it is unplaced.
void PlaceForward(TDiagramRoute* route, IntersectionLink* A, IntersectionLink* Q) {
  if (Q->LinkFlags != 1) return;
  // Distance and orientation of a link are taken from its later intersection, here Q;
  // PlaceBackward reads them from A for the same reason.
  const ArtOrientationIndex o = OrientationAt(route, Q);
  const double qd = DistanceOf(Q);
  double qx = X(A) + OrientationUnitX(o) * qd;
  double qy = Y(A) + OrientationUnitY(o) * qd;
  IntersectionLink* P = nullptr;
  double r = 0;
  if (IsPlacedFlag(A->NextIntersect[1])) {
    P = A->NextIntersect[1];
    // P lies before A, so Q continues the line beyond A and the ratio is negative. With P at x =
    // 0, A at x = 1000, DistanceOf(A) 1000 and qd 500, r is -0.5 and Q lands at x = 1500.
    r = Ratio(-qd, DistanceOf(A));
  } else if (IsPlacedFlag(Q->NextIntersect[0])) {
    P = Q->NextIntersect[0];
    // P lies after Q, so Q falls between A and P in proportion to the distances: 300 and 700 feet
    // give r = 0.3.
    r = Ratio(qd, qd + DistanceOf(P));
  }
  if (P) {
    const double dx = double(X(P)) - X(A), dy = double(Y(P)) - Y(A);
    // The line through A and P is dropped when it clearly runs across the link's own orientation,
    // as at a bend; Q then keeps the position computed from orientation and distance.
    if ((std::fabs(dx) > kAxisRatio * std::fabs(dy) && IsVertical(o)) ||
        (std::fabs(dy) > kAxisRatio * std::fabs(dx) && !IsVertical(o)))
      r = 0;
    if (r != 0) {
      qx = X(A) + dx * r;
      qy = Y(A) + dy * r;
    }
  }
  X(Q) = float(qx);
  Y(Q) = float(qy);
}

// Places B, the intersection before A, when it is unplaced.
void PlaceBackward(TDiagramRoute* route, IntersectionLink* A, IntersectionLink* B) {
  if (B->LinkFlags != 1) return;
  const ArtOrientationIndex o = OrientationAt(route, A);
  const double ad = DistanceOf(A);
  double bx = X(A) - OrientationUnitX(o) * ad;
  double by = Y(A) - OrientationUnitY(o) * ad;
  IntersectionLink* P = nullptr;
  double r = 0;
  if (IsPlacedFlag(B->NextIntersect[1])) {
    P = B->NextIntersect[1];
    // B falls between A and P, measured from A: ad 200 and DistanceOf(B) 600 give a quarter of the
    // way.
    r = Ratio(ad, ad + DistanceOf(B));
  } else if (IsPlacedFlag(A->NextIntersect[0])) {
    P = A->NextIntersect[0];
    // P lies after A, so B continues the line on the opposite side of A, hence the negative ratio.
    r = Ratio(-ad, DistanceOf(P));
  }
  if (P && r != 0) {
    bx = X(A) + (double(X(P)) - X(A)) * r;
    by = Y(A) + (double(Y(P)) - Y(A)) * r;
  }
  X(B) = float(bx);
  Y(B) = float(by);
}

void Widen(TNtwrkRect& r, IntersectionLink* n) {
  r.MinX = std::min(r.MinX, X(n));
  r.MaxX = std::max(r.MaxX, X(n));
  r.MinY = std::min(r.MinY, Y(n));
  r.MaxY = std::max(r.MaxY, Y(n));
}

// Grows r by every intersection reached from F (next, previous, linked
// instance), marking each with LinkFlags 1. An explicit stack: a chain may be
// as long as the network.
void AddToSubNetworkRect(TNtwrkRect& r, IntersectionLink* F) {
  std::vector<IntersectionLink*> stack{F};
  while (!stack.empty()) {
    IntersectionLink* n = stack.back();
    stack.pop_back();
    Widen(r, n);
    // Pushed in reverse so that they are visited next, previous, linked.
    for (IntersectionLink* m : {n->NextLinkedIntPtr[LTEverything], n->NextIntersect[1], n->NextIntersect[0]})
      if (m && m->LinkFlags == 0) {
        // Marked when pushed rather than when popped, so an intersection reachable by two paths is
        // stacked once and loops end.
        m->LinkFlags = 1;
        stack.push_back(m);
      }
  }
}

// Adds the current sub-network shift to every intersection reached from F
// whose LinkFlags is 1; linked instances take the position of the instance
// that reached them.
void ShiftNeighborIntersects(IntersectionLink* F) {
  const NetworkLayoutState& s = NetworkLayout();
  std::vector<IntersectionLink*> stack{F};
  while (!stack.empty()) {
    IntersectionLink* n = stack.back();
    stack.pop_back();
    IntersectionLink* linked = n->NextLinkedIntPtr[LTEverything];
    // n has already been shifted, so copying its position carries the shift over; adding the shift
    // as well would apply it twice.
    if (linked && linked->LinkFlags == 1) {
      linked->LinkFlags = 2;
      X(linked) = X(n);
      Y(linked) = Y(n);
      stack.push_back(linked);
    }
    for (IntersectionLink* m : {n->NextIntersect[1], n->NextIntersect[0]})
      if (m && m->LinkFlags == 1) {
        m->LinkFlags = 2;
        X(m) += s.SubNetworkShiftX;
        Y(m) += s.SubNetworkShiftY;
        stack.push_back(m);
      }
  }
}

// Shows the status text and the busy cursor for one scope, also when it is
// left by an exception.
class BusyScope {
 public:
  BusyScope() {
    NetworkLayoutHost().ShowStatusText(QString::fromLatin1(kBuildingNetworkText));
    // Override cursors need a QGuiApplication; under a plain QCoreApplication the flag stays false
    // and the destructor restores nothing.
    cursor_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  ~BusyScope() {
    if (cursor_) QGuiApplication::restoreOverrideCursor();
    NetworkLayoutHost().ShowStatusText(QString());
  }
  // A copy would restore the override cursor a second time.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool cursor_ = false;
};

// The orientation warning, once per diagram while it lacks a compass
// orientation: the layout runs after every edit and from size queries, and a
// modal box each time would stand in the way of the work.
void WarnMissingOrientation(TDiagramRoute* route) {
  std::vector<const TDiagramRoute*>& warned = NetworkLayout().WarnedOrientation;
  // Diagrams that are gone are dropped first, so that a new diagram at a reused address is not
  // taken for one already warned about.
  std::erase_if(warned, [](const TDiagramRoute* r) { return Diagrams().IndexOf(r) < 0; });
  if (IsCompass(route->ArterialParameters.ArterialWide.OrientationOfRight)) {
    // Forgetting the diagram lets the warning appear again if it later loses its compass
    // orientation.
    std::erase(warned, route);
    return;
  }
  if (std::find(warned.begin(), warned.end(), route) != warned.end()) return;
  // Recorded before the box opens, so a layout that runs while it is showing does not raise a
  // second one.
  warned.push_back(route);
  const bool busy = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  // Stacked on top of the wait cursor of BusyScope, which returns when this one is restored.
  if (busy) QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
  MessageDlg(QString::fromLatin1(kOrientationWarning).arg(route->GetCaption()), mtWarning, btn(mbOK) | btn(mbHelp),
             kOrientationWarningHelpContext);
  if (busy) QGuiApplication::restoreOverrideCursor();
}

}  // namespace

NetworkLayoutState& NetworkLayout() {
  static NetworkLayoutState state;
  return state;
}

void INetworkLayoutHost::ShowStatusText(const QString&) {}

namespace {
// Constant initialisation makes the slot ready before the dynamic initialiser below registers it.
constinit TServiceSlot<INetworkLayoutHost> g_networkLayoutHost;
[[maybe_unused]] const bool kNetworkLayoutHostListed =
    g_networkLayoutHost.Register("INetworkLayoutHost", {"ShowStatusText"});
}  // namespace

INetworkLayoutHost& NetworkLayoutHost() { return g_networkLayoutHost.Get(); }
void SetNetworkLayoutHost(INetworkLayoutHost* host) { g_networkLayoutHost.Set(host); }
bool NetworkLayoutHostInstalled() { return g_networkLayoutHost.Installed(); }

double OrientationUnitX(ArtOrientationIndex o) {
  // Indexed by the enumerator's ordinal, so both tables depend on the order of
  // ArtOrientationIndex. An ordinal out of range gives 0 on both axes, which leaves a neighbour on
  // the same spot.
  static constexpr double kX[kArtOrientationCount] = {1, -1, 0, 0, 0, 0, 1, -1};
  return o < kArtOrientationCount ? kX[o] : 0;
}

double OrientationUnitY(ArtOrientationIndex o) {
  static constexpr double kY[kArtOrientationCount] = {0, 0, 1, -1, 1, -1, 0, 0};
  return o < kArtOrientationCount ? kY[o] : 0;
}

void SetGeoReference(double latitude, double longitude) {
  NetworkLayoutState& s = NetworkLayout();
  s.GeoReferenceLatitude = latitude;
  s.GeoReferenceLongitude = longitude;
  // The latitude goes straight into std::cos, so angles here are in radians.
  s.GeoReferenceCosLatitude = std::cos(latitude);
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(latitude, primeVertical, meridian);
  s.PrimeVerticalRadiusFeet = primeVertical / kMetresPerFoot;
  s.MeridianRadiusFeet = meridian / kMetresPerFoot;
}

// The meridian radius doubles as the flag for a reference, which is why the layout clears it
// before looking for a new one.
bool HasGeoReference() { return NetworkLayout().MeridianRadiusFeet > 0; }

void ProjectGeographic(double latitude, double longitude, double& x, double& y) {
  const NetworkLayoutState& s = NetworkLayout();
  // A flat projection around the reference, which itself maps to (0, 0). With a meridian radius of
  // 20,900,000 feet, 0.0001 radians north gives y = 2090.
  x = (longitude - s.GeoReferenceLongitude) * s.PrimeVerticalRadiusFeet * s.GeoReferenceCosLatitude;
  y = (latitude - s.GeoReferenceLatitude) * s.MeridianRadiusFeet;
}

bool UnprojectNetworkFeet(double x, double y, double& latitude, double& longitude) {
  const NetworkLayoutState& s = NetworkLayout();
  const double east = s.PrimeVerticalRadiusFeet * s.GeoReferenceCosLatitude;
  // Checked before dividing; on false both outputs are left untouched.
  if (s.MeridianRadiusFeet <= 0 || east == 0) return false;
  latitude = s.GeoReferenceLatitude + y / s.MeridianRadiusFeet;
  longitude = s.GeoReferenceLongitude + x / east;
  return true;
}

void PlaceNeighborIntersections(TDiagramRoute* Route, IntersectionLink* A) {
  // The depth-first walk of forward, backward and linked neighbours with an
  // explicit stack of frames (a recursion as deep as the longest chain would
  // overflow the call stack on large networks).
  struct Frame {
    TDiagramRoute* route;
    IntersectionLink* node;
    int step;
  };
  std::vector<Frame> stack{{Route, A, 0}};
  while (!stack.empty()) {
    // Copied, because a push_back below may reallocate the stack. The stored step is advanced
    // first, so the frame resumes with its next neighbour when it is on top again.
    const Frame f = stack.back();
    ++stack.back().step;
    IntersectionLink* a = f.node;
    switch (f.step) {
      case 0: {
        IntersectionLink* q = a->NextIntersect[0];
        if (q && q->LinkFlags < 2) {
          PlaceForward(f.route, a, q);
          // Adding 2 marks the visit and keeps the low bit: 0 becomes 2, 1 becomes 3. PlaceForward
          // has to run before this, since it acts only on flag 1.
          q->LinkFlags += 2;
          stack.push_back({f.route, q, 0});
        }
        break;
      }
      case 1: {
        IntersectionLink* b = a->NextIntersect[1];
        if (b && b->LinkFlags < 2) {
          PlaceBackward(f.route, a, b);
          b->LinkFlags += 2;
          stack.push_back({f.route, b, 0});
        }
        break;
      }
      case 2: {
        IntersectionLink* l = a->NextLinkedIntPtr[LTEverything];
        TDiagramRoute* lRoute = a->NextLinkedRoute[LTEverything];
        if (l && lRoute && l->LinkFlags < 2) {
          // Unlike the neighbours along the artery, a linked instance takes this position even if
          // it had one of its own, so that the instances coincide.
          X(l) = X(a);
          Y(l) = Y(a);
          l->LinkFlags += 2;
          stack.push_back({lRoute, l, 0});
        }
        break;
      }
      default:
        stack.pop_back();
    }
  }
}

void MakeIntersectionPositions(bool AllowOverlapping) {
  if (Diagrams().IsEmpty()) return;
  NetworkLayoutState& s = NetworkLayout();
  s.PrimeVerticalRadiusFeet = 0;
  s.MeridianRadiusFeet = 0;
  BusyScope busy;
  MakeIntersectionLinks();
  const bool geographicEverywhere = GPSPositionsAvailableEverywhere();
  MakeOrientationsExplicit();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    if (!geographicEverywhere) WarnMissingOrientation(route);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      n->LinkFlags = X(n) == UnplacedNetworkPosition ? 1 : 0;
      // The reference is the first intersection that has a geographic
      // position, the one ResetNetworkPositions projected with: an
      // intersection without one would give a reference of (0, 0) and put
      // every projected point (trip logs, stops, the map) off the network.
      if (s.MeridianRadiusFeet <= 0 && AverageGeographicPosition(route, n))
        SetGeoReference(n->AvgLatitude, n->AvgLongitude);
    }
  }
  // Everything connected to an intersection with a known position is placed from it first;
  // starting elsewhere would invent an origin for a group that already has one.
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->LinkFlags == 0) {
        n->LinkFlags += 2;
        PlaceNeighborIntersections(route, n);
      }
  }
  // What remains unvisited belongs to groups without any placed intersection. Each starts at (0,
  // 0), so such groups may lie on top of each other until ArrangeSubNetworks separates them.
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    IntersectionLink* first = route->FirstIntersect[0];
    if (!first || first->LinkFlags >= 2) continue;
    if (first->LinkFlags == 1) {
      X(first) = 0;
      Y(first) = 0;
    }
    first->LinkFlags += 2;
    PlaceNeighborIntersections(route, first);
  }
  // Overlap is accepted only with geographic positions everywhere, where the places of the groups
  // relative to each other are meaningful.
  ArrangeSubNetworks(AllowOverlapping && geographicEverywhere);
  SyncAllLinkedIntersections();
}

void EnsureNonZeroVolume(TNtwrkRect& Rect) {
  const float w = Rect.MaxX - Rect.MinX, h = Rect.MaxY - Rect.MinY;
  if (w == 0 && h == 0) {
    Rect.MinX -= 1;
    Rect.MaxX += 1;
    Rect.MinY -= 1;
    Rect.MaxY += 1;
  } else if (h == 0) {
    Rect.MinY -= 0.05f * w;
    Rect.MaxY += 0.05f * w;
  } else if (w == 0) {
    Rect.MinX -= 0.05f * h;
    Rect.MaxX += 0.05f * h;
  }
}

void ArrangeSubNetworks(bool AllowOverlapping) {
  NetworkLayoutState& s = NetworkLayout();
  s.NetworkExtent = TNtwrkRect{};
  if (Diagrams().IsEmpty()) return;
  // From here LinkFlags means 0 for not reached, 1 for measured and 2 for shifted.
  ForEachIntersection([](TDiagramRoute*, IntersectionLink* n) { n->LinkFlags = 0; });
  const int n = Diagrams().Count();
  // Each group is entered through the first intersection of some diagram, so one rectangle per
  // diagram is enough; with overlap allowed all groups share a single one.
  std::vector<TNtwrkRect> rects(AllowOverlapping ? 1 : size_t(n));
  int count = 0;
  for (int d = 0; d < n; ++d) {
    IntersectionLink* f = Diagrams().At(d)->FirstIntersect[0];
    if (!f || f->LinkFlags != 0) continue;
    if (!(AllowOverlapping && count > 0)) {
      count = std::min(count + 1, int(rects.size()));
      rects[size_t(count - 1)] = TNtwrkRect{X(f), X(f), Y(f), Y(f), f};
    }
    f->LinkFlags = 1;
    AddToSubNetworkRect(rects[size_t(count - 1)], f);
  }
  if (count == 0) return;
  for (int i = 0; i < count; ++i) EnsureNonZeroVolume(rects[size_t(i)]);
  TNtwrkRect& extent = s.NetworkExtent;
  extent = rects[0];
  // MinX and MinY of a finished rectangle are reused for the shift of its group; the first group
  // stays where it is.
  rects[0].MinX = 0;
  rects[0].MinY = 0;
  for (int i = 1; i < count; ++i) {
    TNtwrkRect& r = rects[size_t(i)];
    EnsureNonZeroVolume(r);
    const float w = r.MaxX - r.MinX, h = r.MaxY - r.MinY;
    float shiftX, shiftY;
    // The group goes below the extent, left edges aligned, when the joint width exceeds the joint
    // height, otherwise to the right with the tops aligned. With an extent of 1000 x 400 and a
    // group of 500 x 300, both from (0, 0), 1500 > 700 gives shiftY = -300 - 50 = -350, a gap of
    // 50 feet.
    if (extent.Width() + w > extent.Height() + h) {
      shiftX = extent.MinX - r.MinX;
      shiftY = extent.MinY - r.MinY - h - 0.1f * w;
    } else {
      shiftY = extent.MaxY - h - r.MinY;
      shiftX = extent.MaxX - r.MinX + 0.1f * h;
    }
    // The moved edges must be computed before MinX and MinY are overwritten with the shift below.
    r.MaxX = r.MinX + w + shiftX;
    r.MaxY = r.MinY + h + shiftY;
    const float newMinX = r.MinX + shiftX, newMinY = r.MinY + shiftY;
    extent.MinX = std::min(extent.MinX, newMinX);
    extent.MinY = std::min(extent.MinY, newMinY);
    extent.MaxX = std::max(extent.MaxX, r.MaxX);
    extent.MaxY = std::max(extent.MaxY, r.MaxY);
    r.MinX = shiftX;
    r.MinY = shiftY;
  }
  // Visits the diagrams in the same order as the measuring loop, so the same intersections open
  // the groups and taken picks the matching rectangle.
  int taken = 0;
  for (int d = 0; d < n; ++d) {
    IntersectionLink* f = Diagrams().At(d)->FirstIntersect[0];
    if (!f || f->LinkFlags != 1) continue;
    if (!(AllowOverlapping && taken > 0)) taken = std::min(taken + 1, count);
    const TNtwrkRect& r = rects[size_t(taken - 1)];
    // The starting intersection is shifted here, because ShiftNeighborIntersects moves only those
    // it reaches with flag 1.
    X(f) += r.MinX;
    Y(f) += r.MinY;
    s.SubNetworkShiftX = r.MinX;
    s.SubNetworkShiftY = r.MinY;
    f->LinkFlags = 2;
    ShiftNeighborIntersects(f);
  }
}

void ResetNetworkPositions(bool UseGeographic) {
  if (Diagrams().IsEmpty()) return;
  MakeIntersectionLinks();
  NetworkLayoutState& s = NetworkLayout();
  s.PrimeVerticalRadiusFeet = 0;
  s.MeridianRadiusFeet = 0;
  ForEachIntersection([&](TDiagramRoute* route, IntersectionLink* n) {
    // X alone carries the unplaced mark; Y keeps its old value until a position is assigned.
    X(n) = UnplacedNetworkPosition;
    if (!UseGeographic || !AverageGeographicPosition(route, n)) return;
    // The first intersection with a geographic position becomes the origin, so it projects to (0,
    // 0) itself.
    if (s.MeridianRadiusFeet <= 0) SetGeoReference(n->AvgLatitude, n->AvgLongitude);
    double x = 0, y = 0;
    ProjectGeographic(n->AvgLatitude, n->AvgLongitude, x, y);
    X(n) = float(x);
    Y(n) = float(y);
  });
  TNetworkStaticRecord& net = DocumentContext::instance().NetworkStatic;
  // The reference may have changed, so the map is projected again to stay in line with the
  // intersections.
  if (UseGeographic && net.BackgroundMapLonLatSet && HasGeoReference()) {
    double x = 0, y = 0;
    ProjectGeographic(net.BackgroundMapLatitude, net.BackgroundMapLongitude, x, y);
    net.BackgroundMapXNtwrk = float(x);
    net.BackgroundMapYNtwrk = float(y);
  }
}

QSize GetNetworkSizeFeet() {
  // Runs the whole layout, so asking for the size also rewrites positions, LinkFlags and the
  // reference.
  MakeIntersectionPositions(GPSPositionsAvailableEverywhere());
  const TNtwrkRect& e = NetworkLayout().NetworkExtent;
  if (e.MinX == e.MaxX) return QSize(0, 0);
  return QSize(int(std::lround(e.Width())), int(std::lround(e.Height())));
}
