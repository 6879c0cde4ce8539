#include "model/NeighbourServices.h"

#include <cmath>

#include "appbase/HookSlots.h"
#include "platform/GpsGeodesy.h"

namespace {

INetworkViewServices g_nullNetworkView;
IOutlineServices g_nullOutline;
ITripLogCollectionServices g_nullTripLogs;
IPlotWindowServices g_nullPlots;

INetworkViewServices* g_networkView = &g_nullNetworkView;
IOutlineServices* g_outline = &g_nullOutline;
ITripLogCollectionServices* g_tripLogs = &g_nullTripLogs;
IPlotWindowServices* g_plots = &g_nullPlots;

}  // namespace

void ProjectPointOnLineSegment(const TECRCoordinates& A, const TECRCoordinates& B, const TECRCoordinates& P,
                               double& Dist, double& SegLen, double& Frac) {
  const double vx = B.x - A.x, vy = B.y - A.y, vz = B.z - A.z;
  const double len2 = vx * vx + vy * vy + vz * vz;
  if (len2 > 0) {
    Frac = ((P.x - A.x) * vx + (P.y - A.y) * vy + (P.z - A.z) * vz) / len2;
    SegLen = std::sqrt(len2);
  } else {
    Frac = 0;
    SegLen = 0;
  }
  const double dx = A.x + Frac * vx - P.x, dy = A.y + Frac * vy - P.y, dz = A.z + Frac * vz - P.z;
  Dist = std::sqrt(dx * dx + dy * dy + dz * dz) / kMetresPerFoot;
}

void SetNetworkViewServices(INetworkViewServices* services) {
  g_networkView = services ? services : &g_nullNetworkView;
}
INetworkViewServices& NetworkViewServices() { return *g_networkView; }

void SetOutlineServices(IOutlineServices* services) { g_outline = services ? services : &g_nullOutline; }
IOutlineServices& OutlineServices() { return *g_outline; }

void SetTripLogCollectionServices(ITripLogCollectionServices* services) {
  g_tripLogs = services ? services : &g_nullTripLogs;
}
ITripLogCollectionServices& TripLogCollectionServices() { return *g_tripLogs; }

void SetPlotWindowServices(IPlotWindowServices* services) { g_plots = services ? services : &g_nullPlots; }
IPlotWindowServices& PlotWindowServices() { return *g_plots; }

bool NetworkViewServicesInstalled() { return g_networkView != &g_nullNetworkView; }
bool OutlineServicesInstalled() { return g_outline != &g_nullOutline; }
bool TripLogCollectionServicesInstalled() { return g_tripLogs != &g_nullTripLogs; }
bool PlotWindowServicesInstalled() { return g_plots != &g_nullPlots; }

namespace {
[[maybe_unused]] const bool kListed[] = {
    RegisterServiceSlots("INetworkViewServices", {"RebuildNetwork", "InvalidateNetworkView"},
                         &NetworkViewServicesInstalled),
    RegisterServiceSlots("IOutlineServices", {"RebuildOutline", "FreeIntersectionLinkArray"},
                         &OutlineServicesInstalled),
    RegisterServiceSlots("ITripLogCollectionServices",
                         {"GetTripLogCount", "NotifyPathShapeChanged", "RemoveDiagramFromTripLogs"},
                         &TripLogCollectionServicesInstalled),
    RegisterServiceSlots(
        "IPlotWindowServices",
        {"DiagramSpeedChanged", "SetChartFonts", "SetChartPenStyle", "CloseIfUsingDiagram", "DeleteIntersect"},
        &PlotWindowServicesInstalled),
};
}  // namespace
