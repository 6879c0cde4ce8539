/*
 * Builds arterial diagrams from routes through connectable dots, one intersection for each dot
 * along a route. CreateArteriesFromDotRoutes works in passes: it computes the dots' passages,
 * creates the arteries, works out the capacities, links the intersections that stand for the same
 * dot, and turns westward arteries round. While creating, createArtery notes each intersection in
 * the dot's Appearances and in a map by artery and position, and the linking pass depends on both.
 */
#include "triplog/DotArteries.h"

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkIntersections.h"
#include "model/NeighbourServices.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/VoVars.h"
#include "triplog/GeographUtils.h"

#include <cstdint>
#include <unordered_map>

namespace {

ArtOrientationIndex opposite(ArtOrientationIndex o) { return OppositeOrientation[o]; }

// The orientation of the dot's stored passage that this route's passage
// matches (reversed: the opposite one); OrRight when none does.
ArtOrientationIndex localOrientation(const TConnectableDot& dot, const TDotLink& passage) {
  // All stored links are tried in the exact direction before any is tried reversed, so an exact
  // match wins wherever it stands in the list. A passage from 3 to 5 that is stored only as 5 to 3
  // with East gives the opposite of East.
  for (const TDotLink& link : dot.LinksToNeighbors)
    if (link.FromIndex == passage.FromIndex && link.ToIndex == passage.ToIndex) return link.ArtOrientation;
  for (const TDotLink& link : dot.LinksToNeighbors)
    if (link.FromIndex == passage.ToIndex && link.ToIndex == passage.FromIndex) return opposite(link.ArtOrientation);
  return OrRight;
}

// Whether the caption is still the default one (up to its number).
bool isDefaultCaption(const QString& caption, const QString& defaultName) {
  // With a default of "Dot #4" only "Dot " is compared, so "Dot #9" counts as default too. A
  // default without '#' is compared whole.
  const qsizetype hash = defaultName.indexOf(QLatin1Char('#'));
  return caption.startsWith(hash < 0 ? defaultName : defaultName.left(hash));
}

// In each timing plan the through band of the given direction starts at this end for the design
// speed and stops for the other speed categories.
void setEndBands(IntersectionLink* node, int direction) {
  for (TIntersectTimingPlanRecord& plan : node->IntersectionParameters->TimingPlan)
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      plan.BandParameter[c][direction][BSThrough].Action = c == scDesignSpeed ? BAStart : BAStop;
}

// The intersections made, by 1-based artery and position: the links between
// a dot's appearances find them without walking the arteries.
using PlacedIntersections = std::unordered_map<uint64_t, IntersectionLink*>;
// The artery fills the upper 32 bits: artery 2, position 3 gives 0x200000003. Casting the position
// to uint32_t first keeps a negative one from spreading its sign into the artery half.
uint64_t placedKey(int artery, int position) { return uint64_t(uint32_t(artery)) << 32 | uint32_t(position); }

TDiagramRoute* createArtery(const TGPSWaypointArray& waypoints, TConnectableDotList& dots, const TDotRoute& route,
                            PlacedIntersections& placed) {
  TDiagramRoute* artery = AddArterialFrameLink(false, false, true);
  // Nothing has been noted in the dots or the map yet, so a route that gets no diagram leaves no
  // trace for the linking pass.
  if (!artery) return nullptr;
  artery->SetCaption(route.Caption);
  const int diagramIndex = Diagrams().IndexOf(artery);

  IntersectionLink* previous = nullptr;
  for (int k = 0; k < int(route.NodeList.size()); ++k) {
    TConnectableDot& dot = *dots[size_t(route.NodeList[size_t(k)])];
    // Appended in turn, the capacities worked out once all arteries stand:
    // inserting by position walks the artery, and the capacities every
    // intersection of the document, which grew as the square of its length.
    IntersectionLink* node = AppendIntersectionLink(artery, diagramIndex, k);
    // The key and the appearance below must carry the same 1-based numbers, while diagramIndex and
    // k count from 0.
    placed[placedKey(diagramIndex + 1, k + 1)] = node;
    IntersectLinkRecord appearance{};
    appearance.NArtery = uint16_t(diagramIndex + 1);
    appearance.NIntersect = uint16_t(k + 1);
    dot.Appearances.push_back(appearance);

    TIntersectionParameters& params = *node->IntersectionParameters;
    TIntersectionWideStaticRecord& wide = params.Static.IntersectionWide;
    if (const int id = dot.GetNodeID(); id > 0) wide.IDNumber = id;
    // The caption list may be shorter than the node list; the remaining nodes get the default
    // name.
    const QString caption = k < route.NodeCaptions.size() ? route.NodeCaptions[k] : GetDefaultNodeName(dot, k + 1);
    // An untouched entry gives the dot's name as the window shows it: a
    // point named only by "#ID" carries the import's stand-in text as its
    // identification and its real name in the comment.
    const QString name = dot.GetNodeName();
    wide.NameOfInt.set(!name.isEmpty() && isDefaultCaption(caption, GetDefaultNodeName(dot, k + 1)) ? name : caption);

    params.GPSPosition.clear();
    for (int index : dot.WaypointIndices) {
      const TGPSWaypoint& w = waypoints[size_t(index)];
      TGPSPositionMeasurement m{};
      m.Name.set(w.Identification);
      m.Latitude = w.Latitude;
      m.Longitude = w.Longitude;
      m.Altitude = 0;
      params.GPSPosition.push_back(m);
    }
    GetAverageGPSPosition(*artery, node);
    // The distance belongs to the later of two neighbours, so the first intersection gets none
    // here.
    if (previous) wide.Distance = float(GetGPSDistance(*artery, *artery, *previous, *node));
    wide.LocalOrientationOfRight = localOrientation(dot, RoutePassage(route.NodeList, k));
    previous = node;
  }

  IntersectionLink* first = artery->FirstIntersect[0];
  IntersectionLink* last = artery->FirstIntersect[1];
  if (first && last) {
    artery->ArterialParameters.ArterialWide.OrientationOfRight =
        GetBestOrientation(last->AvgLongitude, last->AvgLatitude, first->AvgLongitude, first->AvgLatitude);
    // Each direction is set at one end only: rightward at the first intersection, leftward at the
    // last.
    setEndBands(first, DIRight);
    setEndBands(last, DILeft);
  }
  artery->ResetAnalysisRange();
  DiagramScales().ResetHScale(*artery);
  DiagramScales().ResetFirstDistance(*artery);
  // The artery may have no window, and then there is nothing to zoom or activate.
  if (artery->DiagramForm()) {
    NetworkEditingHost().ZoomDiagramToFit(*artery);
    NetworkEditingHost().ActivateDiagramWindow(*artery);
  }
  return artery;
}

bool runsWestward(const TDiagramRoute& artery) {
  bool west = false, east = false;
  for (IntersectionLink* n = artery.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    const ArtOrientationIndex o = n->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight;
    west = west || o == West;
    east = east || o == East;
  }
  // Other orientations do not count: West with North still runs westward, but a single East among
  // the intersections prevents it.
  return west && !east;
}

}  // namespace

QString GetDefaultNodeName(const TConnectableDot& dot, int intIndex) {
  const QString name = dot.GetNodeName();
  return name.isEmpty() ? QString::asprintf(kDefaultDotCaptionFormat, intIndex) : name;
}

std::vector<TDiagramRoute*> CreateArteriesFromDotRoutes(const TGPSWaypointArray& waypoints, TConnectableDotList& dots,
                                                        const std::vector<TDotRoute>& routes) {
  std::vector<TDotRoute> usable;
  for (const TDotRoute& route : routes)
    if (route.NodeList.size() >= 2) usable.push_back(route);
  // Must come before the arteries are created, since localOrientation looks up the stored
  // passages. Only the routes kept above take part.
  ComputeDotPassages(dots, usable);

  std::vector<TDiagramRoute*> arteries;
  PlacedIntersections placed;
  for (const TDotRoute& route : usable)
    if (TDiagramRoute* artery = createArtery(waypoints, dots, route, placed)) arteries.push_back(artery);
  CalculateMaximumCapacity();
  auto intersectionAt = [&](const IntersectLinkRecord& at) {
    const auto found = placed.find(placedKey(at.NArtery, at.NIntersect));
    // The fallback serves appearances the dots already carried before this call, which the map
    // does not know. IntersectPointer takes the artery from 0 but the position from 1.
    return found != placed.end() ? found->second : IntersectPointer(at.NArtery - 1, at.NIntersect);
  };

  for (const auto& dot : dots) {
    // A dot on a single artery has nothing to link.
    if (dot->Appearances.size() < 2) continue;
    const IntersectLinkRecord& head = dot->Appearances.front();
    TDiagramRoute* headRoute = ArterialFramePointer(head.NArtery);
    IntersectionLink* headNode = intersectionAt(head);
    // Every later appearance is linked to the first one: appearances A, B and C give the links A-B
    // and A-C.
    for (size_t i = 1; i < dot->Appearances.size(); ++i) {
      const IntersectLinkRecord& other = dot->Appearances[i];
      TDiagramRoute* otherRoute = ArterialFramePointer(other.NArtery);
      IntersectionLink* otherNode = intersectionAt(other);
      if (headNode && otherNode && headRoute && otherRoute)
        DoLinkIntersections(headNode, otherNode, headRoute, LTEverything, otherRoute);
    }
  }

  // Turning waits until the links are made, because the positions in Appearances were counted in
  // the order of creation.
  for (TDiagramRoute* artery : arteries)
    if (runsWestward(*artery)) artery->FlipOrientation(false);
  // Once for all new arteries, and not at all when none was made.
  if (!arteries.empty()) OutlineServices().RebuildOutline(true);
  return arteries;
}
