#pragma once
// Intersection nodes of an artery and the five kinds of link ring that tie
// the instances of one real intersection together across diagrams.
//
// Two forms of every ring: the stored records (NextLinkedInt of each node's
// static record: 1-based diagram number and position of the next member;
// itself when unlinked), which files, the clipboard and undo snapshots keep,
// and the run-time pointers (NextLinkedRoute / NextLinkedIntPtr), rebuilt by
// MakeIntersectionLinks whenever IntersectionLinksChanged is set.
//
// Nodes are allocated one by one and never move, so pointers to them stay
// valid while the chain around them changes. Every walk over stored records
// or pointers is bounded: a damaged ring (a record naming a missing node, or
// a ring that never returns to its start) ends the walk instead of looping.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/BandSetRecords.h"
#include "model/IntersectionParameters.h"
#include "model/NeighbourServices.h"

class TDiagramRoute;

using LinkedIntersectsArray = std::array<IntersectLinkRecord, kLinkTensionCount>;

struct IntersectionLink {
  std::unique_ptr<TIntersectionParameters> IntersectionParameters;
  // [band type][speed category][arterial direction]
  BandSetStore BandSetParm;
  int32_t Position = 0;  // x pixel in the last drawing of its diagram
  int32_t XPos = 0;      // pixel position in the network view
  int32_t YPos = 0;
  TPoint dLinkControlPt[2];  // [0] towards the next, [1] towards the previous
  double AvgLatitude = 0;    // radians
  double AvgLongitude = 0;
  float MaximumExtent = 0;      // feet
  float DistanceTolerance = 0;  // feet
  double CartesianCoordinates[3] = {};
  int32_t LinkFlags = 0;  // scratch of walks over the network
  uint8_t LinkSet = 0;    // scratch set of LinkTensionIndex
  int32_t NameRow = 0;
  std::vector<std::unique_ptr<ITimingsLabel>> AllTimingsLabels[2];
  TDiagramRoute* NextLinkedRoute[kLinkTensionCount] = {};
  IntersectionLink* NextLinkedIntPtr[kLinkTensionCount] = {};
  LinkedIntersectsArray SaveLinkedInt{};
  IntersectionLink* NextIntersect[2] = {};  // [0] next along the artery, [1] previous
  std::unique_ptr<ITripLogAccumulator> TripLogAccumulator;

  IntersectionLink() = default;
  explicit IntersectionLink(std::unique_ptr<TIntersectionParameters> params)
      : IntersectionParameters(std::move(params)) {}
  IntersectionLink(const IntersectionLink&) = delete;
  IntersectionLink& operator=(const IntersectionLink&) = delete;

  // The stored record of one link kind.
  IntersectLinkRecord& Link(int kind) { return IntersectionParameters->Static.NextLinkedInt[kind]; }
  const IntersectLinkRecord& Link(int kind) const { return IntersectionParameters->Static.NextLinkedInt[kind]; }
};

// A stored link record from 1-based numbers.
inline IntersectLinkRecord MakeLinkRecord(int nArtery, int nIntersect) {
  IntersectLinkRecord r;
  r.NArtery = uint16_t(nArtery);
  r.NIntersect = uint16_t(nIntersect);
  return r;
}
inline bool operator==(const IntersectLinkRecord& a, const IntersectLinkRecord& b) {
  return a.NArtery == b.NArtery && a.NIntersect == b.NIntersect;
}

// Frees a node: the outline's cached link table is dropped first, then the
// parameters, accumulator, band arrays and labels go with the node.
void DisposeIntersectionLink(IntersectionLink* node);

// ---------------------------------------------------------------------------
// Stored and run-time forms

// When there are diagrams and IntersectionLinksChanged is set: every node's
// pointers from its stored records (a record naming a missing diagram or
// position gives nil); then clears the flag.
void MakeIntersectionLinks();
// Stored records from the pointers, for use after diagrams or intersections
// were reordered while the pointers stayed valid. A nil pointer stores the
// node itself (unlinked).
void UnMakeIntersectionLinks();
// After loading: records from pointers, then every broken or rho-shaped ring
// is closed on the last node reached.
void RepairIntersectionLinks();

// ---------------------------------------------------------------------------
// Lookups

// Diagram with 1-based number n; nil outside 1..count.
TDiagramRoute* ArterialFramePointer(int n);
// Node at 1-based position n of the diagram with 0-based index diagramIndex.
IntersectionLink* IntersectPointer(int diagramIndex, int n);
// The 1-based number of the plan's synchronisation intersection; 0 (none)
// for a stored index no diagram can reach.
int SynchedIntersectionNumber(const TNetworkTimingPlanRecord& plan);
// 1-based position of node in route; 0 when it is not there.
int IntersectNumber(const TDiagramRoute* route, const IntersectionLink* node);
// Nodes from node to the end of its artery; 0 for nil.
int NumberOfIntersects(const IntersectionLink* node);
bool GetFirstIntersectWithIDNumber(int32_t id, TDiagramRoute*& route, IntersectionLink*& node);
// No diagram, or exactly one without intersections.
bool InSubstantialDiagram();
// 0 first (also of a one-node artery), 1 last, 2 inside.
int GetBoundaryDirection(const IntersectionLink* node, const TDiagramRoute* route);
// The ring member whose successor of that kind is node (node when unlinked);
// nil when the ring is broken before it comes back.
IntersectionLink* GetPrevLinkedIntersect(IntersectionLink* node, LinkTensionIndex kind);

// ---------------------------------------------------------------------------
// Ring queries

// Other members of node's ring (walk by stored records); external counts those
// on other diagrams than route.
int NumberOfLinkedIntersects(const TDiagramRoute* route, const IntersectionLink* node, LinkTensionIndex kind,
                             int& external);
// a is b or lies on b's ring of that kind (walk by stored records).
bool IntersectsAreLinked(const IntersectionLink* a, const IntersectionLink* b, LinkTensionIndex kind);
// a is b or lies on any of b's rings (walk by pointers).
bool IntersectsAreLinkedFast(const IntersectionLink* a, const IntersectionLink* b);
// Some member of node's ring has its successor on route (walk by pointers).
bool IsLinkedToArtery(const TDiagramRoute* route, const IntersectionLink* node, LinkTensionIndex kind);
bool ArteryHasExternalLinks(const TDiagramRoute* route, LinkTensionIndex kind);
bool LinkedToPerpendicularArtery(const TDiagramRoute* route, const IntersectionLink* node);
// excludedTypes: set of DiagramTypeIndex (bit n = type n).
bool GetPerpendicularLinkedIntersection(const TDiagramRoute* route, const IntersectionLink* node,
                                        TDiagramRoute*& route2, uint8_t excludedTypes, IntersectionLink*& node2);

struct TNeighborIntersection {
  TDiagramRoute* Diagram = nullptr;
  IntersectionLink* Neighbor = nullptr;
  IntersectionLink* Instance = nullptr;
  int ArterialDirection = 0;  // 0 next, 1 previous
};
// Indexed North, South, East, West (orientation - North).
using TNeighborTable = std::array<TNeighborIntersection, 4>;
void GetNeighborIntersections(const TDiagramRoute* route, const IntersectionLink* node, TNeighborTable& table,
                              bool skipCoincident);

// ---------------------------------------------------------------------------
// Renumbering and export

// Delta intersections are being inserted at node's position (Delta > 0), or
// node is being removed (Delta = -1): takes node out of its rings when
// removing, then shifts every stored record, StableOffsetInt and
// synchronisation reference behind the position. Sets IntersectionLinksChanged.
void IncIntersectLinks(TDiagramRoute* route, IntersectionLink* node, int delta);
// The tail from node moves from fromRoute to toRoute: records and
// synchronisation references follow; positions are the caller's.
void TransferLinksToDiagram(const IntersectionLink* node, const TDiagramRoute* fromRoute, const TDiagramRoute* toRoute);
// Prepares route for export alone: records saved, members on other diagrams
// skipped, NArtery := 1. RestoreExternalLinks puts the saved records back.
void SeverExternalLinks(TDiagramRoute* route);
void RestoreExternalLinks(TDiagramRoute* route);

// The node's record of the document's current plan; null without a node,
// without parameters or when the plan index is out of range.
TIntersectTimingPlanRecord* CurrentPlanOf(const IntersectionLink* node);

// Upper bound for any ring walk: a ring never has more members than the
// document has nodes.
int TotalIntersectionCount();
