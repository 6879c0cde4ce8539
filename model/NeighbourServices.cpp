/*
 * Keeps one slot for each of four neighbouring subsystems and hands out whatever implementation
 * sits in it, so the timing model can call a window or collection without knowing whether it
 * exists. The setters, getters and Installed queries all go through the same slot of their
 * interface. One piece of plain geometry, the projection of a point on a line in space, lives here
 * too and uses none of the slots.
 */
#include "model/NeighbourServices.h"

#include <cmath>

#include "appbase/ServiceSlot.h"
#include "platform/GpsGeodesy.h"

namespace {

// constinit has the slots ready before dynamic initialisation starts, so the Register calls at the
// end of the file find them constructed.
constinit TServiceSlot<INetworkViewServices> g_networkView;
constinit TServiceSlot<IOutlineServices> g_outline;
constinit TServiceSlot<ITripLogCollectionServices> g_tripLogs;
constinit TServiceSlot<IPlotWindowServices> g_plots;

}  // namespace

void ProjectPointOnLineSegment(const TECRCoordinates& A, const TECRCoordinates& B, const TECRCoordinates& P,
                               double& Dist, double& SegLen, double& Frac) {
  const double vx = B.x - A.x, vy = B.y - A.y, vz = B.z - A.z;
  const double len2 = vx * vx + vy * vy + vz * vz;
  if (len2 > 0) {
    // With A (0,0,0), B (10,0,0) and P (15,3,0) this is 150 / 100 = 1.5: the foot lies at
    // (15,0,0), beyond B, and Dist is 3 metres turned into feet.
    Frac = ((P.x - A.x) * vx + (P.y - A.y) * vy + (P.z - A.z) * vz) / len2;
    SegLen = std::sqrt(len2);
  } else {
    Frac = 0;
    SegLen = 0;
  }
  // For a zero-length segment the direction is zero as well, so the foot is A and Dist is the
  // distance from P to A.
  const double dx = A.x + Frac * vx - P.x, dy = A.y + Frac * vy - P.y, dz = A.z + Frac * vz - P.z;
  Dist = std::sqrt(dx * dx + dy * dy + dz * dz) / kMetresPerFoot;
}

void SetNetworkViewServices(INetworkViewServices* services) { g_networkView.Set(services); }
INetworkViewServices& NetworkViewServices() { return g_networkView.Get(); }

void SetOutlineServices(IOutlineServices* services) { g_outline.Set(services); }
IOutlineServices& OutlineServices() { return g_outline.Get(); }

void SetTripLogCollectionServices(ITripLogCollectionServices* services) { g_tripLogs.Set(services); }
ITripLogCollectionServices& TripLogCollectionServices() { return g_tripLogs.Get(); }

void SetPlotWindowServices(IPlotWindowServices* services) { g_plots.Set(services); }
IPlotWindowServices& PlotWindowServices() { return g_plots.Get(); }

bool NetworkViewServicesInstalled() { return g_networkView.Installed(); }
bool OutlineServicesInstalled() { return g_outline.Installed(); }
bool TripLogCollectionServicesInstalled() { return g_tripLogs.Installed(); }
bool PlotWindowServicesInstalled() { return g_plots.Installed(); }

namespace {
[[maybe_unused]] const bool kListed[] = {
    g_networkView.Register("INetworkViewServices", {"RebuildNetwork", "InvalidateNetworkView"}),
    g_outline.Register("IOutlineServices", {"RebuildOutline", "FreeIntersectionLinkArray"}),
    g_tripLogs.Register("ITripLogCollectionServices",
                        {"GetTripLogCount", "NotifyPathShapeChanged", "RemoveDiagramFromTripLogs"}),
    g_plots.Register("IPlotWindowServices", {"DiagramSpeedChanged", "SetChartFonts", "SetChartPenStyle",
                                             "CloseIfUsingDiagram", "DeleteIntersect"}),
};
}  // namespace
