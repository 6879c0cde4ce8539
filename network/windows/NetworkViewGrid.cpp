// The network view's re-layout commands and the scroll to a neighbouring
// intersection.
#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <limits>

#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/LinkIntersections.h"
#include "model/NetworkRepairs.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"

namespace {

constexpr int kStiffenGridHelpContext = 98;
constexpr int kAssignGeographicHelpContext = 98;

template <class F>
void forEachNode(F&& f) {
  // The next link is read after f returns, so f must not unlink the node it is given. Order is
  // diagram by diagram, then along each chain, which makes the first of several equally near nodes
  // win in the searches below.
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) f(route, n);
  }
}

bool hasGeographic(TDiagramRoute* route, IntersectionLink* n) {
  // This test has to come first: the argument of value_or is evaluated even when the optional
  // holds a value, and it reads IntersectionParameters.
  if (!n->IntersectionParameters) return false;
  // The geographic lookup decides when it has an answer; without one, a node counts as located if
  // it has at least one GPS measurement.
  return GeographicPositions().GetGPSCartesianCoordinates(*route, *n).value_or(
      !n->IntersectionParameters->GPSPosition.empty());
}

QString nodeText(TDiagramRoute* route, IntersectionLink* n) {
  return n->IntersectionParameters->NameOfIntAndID() + QStringLiteral(" of ") + route->GetCaption();
}

int confirmWithList(const QString& question, const QStringList& lines, int help) {
  return NetworkViewHost().ConfirmWithList(question, lines, help);
}

}  // namespace

// Returns true once the layout has run, false when there are no diagrams or the user answers No.
// ForceRectangular skips the question about missing coordinates and is passed on inverted to the
// reset and the rebuild.
bool TNetworkView::LayoutTheGrid(bool ForceRectangular) {
  if (Diagrams().IsEmpty()) return false;
  // Added ahead of the extrapolation and the reset, the steps below that change positions, so the
  // operation is constructed while the old layout is still in place.
  DocumentUndoList().Add(std::make_unique<TUndoNetworkLayout>());
  if (!ForceRectangular && NetworkPositionsInitialized() && !GPSPositionsAvailableEverywhere()) {
    // Offer to give the intersections without geographic coordinates ones
    // derived from the layout, from the measured intersection nearest to them.
    QStringList lines{QStringLiteral("The following intersections don't yet have geographic coordinates "
                                     "(longitude, latitude):\r\n")};
    // The sums lead to the centroid of the intersections that lack coordinates. With two of them
    // at (0,0) and (10,0) the centroid is (5,0), and a measured intersection at (6,0), 1 away, is
    // preferred to one at (20,0), 15 away.
    double sumX = 0, sumY = 0;
    int count = 0;
    forEachNode([&](TDiagramRoute* route, IntersectionLink* n) {
      if (hasGeographic(route, n)) return;
      lines << QStringLiteral("  ") + nodeText(route, n);
      const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
      sumX += w.XNtwrk;
      sumY += w.YNtwrk;
      ++count;
    });
    const double cx = count ? sumX / count : 0, cy = count ? sumY / count : 0;
    TDiagramRoute* refRoute = nullptr;
    IntersectionLink* ref = nullptr;
    double best = std::numeric_limits<double>::infinity();
    forEachNode([&](TDiagramRoute* route, IntersectionLink* n) {
      // Stricter than hasGeographic: the reference must have measurements of its own, because
      // their altitudes are averaged further down.
      if (!n->IntersectionParameters || n->IntersectionParameters->GPSPosition.empty()) return;
      const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
      const double d = std::hypot(w.XNtwrk - cx, w.YNtwrk - cy);
      if (d < best) {
        best = d;
        refRoute = route;
        ref = n;
      }
    });
    // Without a measured intersection there is nothing to extrapolate from:
    // the layout goes on from the geographic coordinates there are.
    if (ref && hasGeographic(refRoute, ref)) {
      const QString refText = nodeText(refRoute, ref);
      lines << QStringLiteral(
                   "\r\nShall I assign to them geographic coordinates using their current x-y coordinates in the "
                   "network layout and the geographic coordinates of the nearby intersection %1?")
                   .arg(refText)
            << QStringLiteral(
                   "\r\nClick \"Yes\" if the current x-y network layout is accurate and you trust the geographic "
                   "coordinates of the nearby intersection %1.")
                   .arg(refText)
            << QStringLiteral(
                   "\r\nClick \"No\" if the x-y network layout is not yet correct or if you're going to assign "
                   "geographic coordinates to these intersections using a more reliable source.");
      const int answer =
          confirmWithList(QStringLiteral("Assign geographic coordinates to these intersections using their current "
                                         "x-y layout?"),
                          lines, kAssignGeographicHelpContext);
      // A No leaves before any position is reset, and the false result tells the caller that no
      // layout took place.
      if (answer == mrNo) return false;
      double altitude = 0;
      for (const TGPSPositionMeasurement& m : ref->IntersectionParameters->GPSPosition) altitude += m.Altitude;
      // The list cannot be empty here, since the search above passed over nodes without
      // measurements. Altitudes of 100 and 110 give 105.
      altitude /= double(ref->IntersectionParameters->GPSPosition.size());
      ExtrapolateGeographicCoordinates(refRoute, ref, altitude, ref->AvgLongitude, ref->AvgLatitude);
    }
  }
  ResetNetworkPositions(!ForceRectangular);
  // An open view rebuilds itself from the reset positions; with no view, the positions still have
  // to be made, so that is done directly.
  if (NetworkView) {
    NetworkView->RebuildNetwork(!ForceRectangular);
  } else {
    if (!ForceRectangular && GPSPositionsAvailableEverywhere()) ResetNetworkPositions(true);
    MakeIntersectionPositions(!ForceRectangular);
  }
  CheckDuplicateIntersectIDs();
  DocumentContext::instance().DocumentSaved = false;
  return true;
}

void TNetworkView::LayoutGridClick() { LayoutTheGrid(false); }

void TNetworkView::StiffenGrid1Click() {
  if (Diagrams().IsEmpty()) return;
  const int answer =
      MessageDlg(QStringLiteral("Stiffening the grid will undo any manual network positioning you may have done, "
                                "relying only on geographic coordinates (where available) or distances between "
                                "intersections.\r\nAre you sure you want to stiffen the grid?"),
                 mtConfirmation, mbYesNo | btn(mbHelp), kStiffenGridHelpContext);
  // Any answer but Yes, closing the box included, leaves the manual positions alone.
  if (answer == mrYes) LayoutTheGrid(true);
}

// Moves the view from the intersection nearest its centre to the neighbour lying most directly
// against D. D is the motion of the content, so the view travels the opposite way, and a zero D
// moves nothing.
void TNetworkView::ScrollToNeighbor(QPoint D) {
  QScrollBar* h = ScrollBox1->horizontalScrollBar();
  QScrollBar* v = ScrollBox1->verticalScrollBar();
  // A scroll bar's maximum is 0 when the content fits, so with both at 0 there is nowhere to go.
  const bool scrollable = h->maximum() > 0 || v->maximum() > 0;
  if (!scrollable || Diagrams().IsEmpty()) return;
  // Held keys repeat: one neighbour a quarter of a second at most.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - lastScrollNodeTime_ < 250) return;
  // Set before the search, so a press that finds no neighbour uses up its quarter of a second too.
  lastScrollNodeTime_ = now;
  const QSize box = ScrollBox1->viewport()->size();
  // The scroll values plus half the viewport give the centre in content coordinates, the ones
  // compared with XPos and YPos.
  const QPointF centre(h->value() + box.width() / 2, v->value() + box.height() / 2);
  TDiagramRoute* nearestRoute = nullptr;
  IntersectionLink* nearest = nullptr;
  double best = std::numeric_limits<double>::infinity();
  forEachNode([&](TDiagramRoute* route, IntersectionLink* n) {
    const double d = std::hypot(n->XPos - centre.x(), n->YPos - centre.y());
    if (d < best) {
      best = d;
      nearestRoute = route;
      nearest = n;
    }
  });
  if (!nearest) return;
  TNeighborTable table;
  GetNeighborIntersections(nearestRoute, nearest, table, true);
  QPoint move;
  double bestScore = 0;
  for (const TNeighborIntersection& m : table) {
    if (!m.Neighbor) continue;
    const QPoint vec(m.Neighbor->XPos - nearest->XPos, m.Neighbor->YPos - nearest->YPos);
    const double length = std::hypot(double(vec.x()), double(vec.y()));
    // A neighbour drawn at the same spot has no direction, and dividing by its length would fail.
    if (length <= 0) continue;
    // Dividing by the length leaves only the direction to count, not the distance. With D =
    // (10,0), a neighbour at (-30,40) scores -300/50 = -6 and one at (-50,0) scores -10 and wins,
    // while one at (30,40) scores +6 and is passed over.
    const double score = (vec.x() * D.x() + vec.y() * D.y()) / length;
    if (score < bestScore) {
      bestScore = score;
      move = vec;
    }
  }
  if (bestScore >= 0) return;
  // Only when both bars can take a step against the motion.
  const int hx = h->value() - D.x(), vy = v->value() - D.y();
  // With D = (10,0) and the horizontal bar at 5, hx is -5 and the view stays put, even if a
  // neighbour was found.
  if (hx < 0 || hx > h->maximum() || vy < 0 || vy > v->maximum()) return;
  scrollBy(move.x(), move.y());
}

bool TNetworkView::CanScrollHorizontally() const { return ScrollBox1->horizontalScrollBar()->maximum() > 0; }
bool TNetworkView::CanScrollVertically() const { return ScrollBox1->verticalScrollBar()->maximum() > 0; }
