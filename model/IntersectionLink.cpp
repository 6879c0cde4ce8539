/*
 * Keeps the rings that tie together the instances of one intersection on different arteries, one
 * ring per link kind. A ring exists twice: as stored records (artery number and position, both
 * counted from 1) and as run-time pointers. IntersectionLinksChanged says that the pointers lag
 * behind the records; MakeIntersectionLinks rebuilds them and clears it, UnMakeIntersectionLinks
 * goes the other way. Edits that renumber or move intersections rewrite the records and set the
 * flag, and queries that follow pointers call MakeIntersectionLinks first. The pass objects cache
 * counts and positions, so the chains must not change while one lives.
 */
#include "model/IntersectionLink.h"
#include "model/IntersectionCountPass.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/VoVars.h"

namespace {

// The default 0 in either field names no intersection, because both numbers count from 1.
struct NodeNumber {
  int artery = 0;    // 1-based
  int position = 0;  // 1-based
};

// The step to the next node is read after f returns, so f may change a node's links but must not
// delete the node or take it out of the chain.
template <class F>
void forEachNode(const TDiagramRoute* route, F f) {
  if (!route) return;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) f(n);
}

template <class F>
void forEachNodeOfDocument(F f) {
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d) {
    // Positions start again in each diagram, and the increment comes before the call, so f sees 1
    // for a diagram's first node.
    int pos = 0;
    forEachNode(list.At(d), [&](IntersectionLink* n) { f(list.At(d), d + 1, ++pos, n); });
  }
}

// (diagram number, position) of every node of the document.
std::unordered_map<const IntersectionLink*, NodeNumber> numberAllNodes() {
  std::unordered_map<const IntersectionLink*, NodeNumber> numbers;
  numbers.reserve(size_t(TotalIntersectionCount()));
  forEachNodeOfDocument([&](TDiagramRoute*, int m, int p, IntersectionLink* n) { numbers[n] = {m, p}; });
  return numbers;
}

// The record counts arteries from 1 while IntersectPointer takes a diagram index from 0: record
// (3, 2) is looked up as IntersectPointer(2, 2). The position stays 1-based.
IntersectionLink* resolve(const IntersectLinkRecord& r) { return IntersectPointer(int(r.NArtery) - 1, r.NIntersect); }

// The members a ring walk has met. Rings are short (the instances of one
// intersection): a few are searched in place, and only a long (or damaged)
// ring takes a hash set, so that a walk per intersection allocates nothing.
class RingMembersSeen {
 public:
  // The start counts as met. The walks compare with the start before they insert, so a false from
  // insert there means the ring closed on some other member.
  explicit RingMembersSeen(const IntersectionLink* start) { few_[count_++] = start; }
  // False when n was met before.
  bool insert(const IntersectionLink* n) {
    // A filled set means the array has overflowed; from then on only the set is consulted.
    if (!many_.empty()) return many_.insert(n).second;
    for (int i = 0; i < count_; ++i)
      if (few_[i] == n) return false;
    if (count_ < kFew) {
      few_[count_++] = n;
      return true;
    }
    // The 17th distinct member gets here: the 16 in the array move to the set first, so that the
    // earlier members are still recognised.
    many_.insert(few_, few_ + count_);
    return many_.insert(n).second;
  }

 private:
  static constexpr int kFew = 16;
  const IntersectionLink* few_[kFew];
  int count_ = 0;
  std::unordered_set<const IntersectionLink*> many_;
};

// Walks the ring of `kind` from start by stored records, calling
// visit(route, member) for each member after start. Returns true when the
// walk came back to start (or visit asked to stop), false when a record names
// a missing node or the ring closes on another member first.
template <class F>
bool walkStored(const IntersectionLink* start, int kind, F visit) {
  RingMembersSeen seen(start);
  const IntersectionLink* cur = start;
  // An intact ring closes within as many steps as the document has intersections, so the limit
  // only ends a walk that could not be a ring.
  const int limit = TotalIntersectionCount() + 1;
  for (int step = 0; step < limit; ++step) {
    const IntersectLinkRecord& r = cur->Link(kind);
    IntersectionLink* next = resolve(r);
    if (!next) return false;
    // A record naming its own node is a ring of one: the walk succeeds without a single visit.
    if (next == start) return true;
    if (!seen.insert(next)) return false;
    // Stopping early also returns true, so a caller that searches must keep its own result, as
    // IntersectsAreLinked does with found.
    if (!visit(ArterialFramePointer(r.NArtery), next)) return true;
    cur = next;
  }
  return false;
}

// The same by run-time pointers; visit gets every member after start with
// the diagram its predecessor names.
template <class F>
bool walkPointers(const IntersectionLink* start, int kind, F visit) {
  // This trusts NextLinkedIntPtr as it stands. Callers run MakeIntersectionLinks first, or they
  // would follow pointers older than the records.
  RingMembersSeen seen(start);
  const IntersectionLink* cur = start;
  const int limit = TotalIntersectionCount() + 1;
  for (int step = 0; step < limit; ++step) {
    IntersectionLink* next = cur->NextLinkedIntPtr[kind];
    if (!next) return false;
    if (next == start) return true;
    if (!seen.insert(next)) return false;
    if (!visit(cur->NextLinkedRoute[kind], next)) return true;
    cur = next;
  }
  return false;
}

// An orientation set at the intersection wins over the artery's; OrRight there means that none is
// set. Values outside the type fall back, so the result can index the orientation tables.
ArtOrientationIndex orientationAt(const TDiagramRoute* route, const IntersectionLink* node) {
  ArtOrientationIndex local = node->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight;
  if (local != OrRight && local < kArtOrientationCount) return local;
  ArtOrientationIndex o = route ? route->ArterialParameters.ArterialWide.OrientationOfRight : OrRight;
  return o < kArtOrientationCount ? o : OrRight;
}

// Two orientations count as perpendicular when they are neither equal nor opposite. The second
// argument indexes a table and must be in range.
bool isPerpendicular(ArtOrientationIndex a, ArtOrientationIndex b) { return a != b && a != OppositeOrientation[b]; }

// Saturates instead of wrapping: 0 shifted by -1 stays 0, and 65535 shifted by 1 stays 65535.
uint16_t shifted(uint16_t v, int delta) { return uint16_t(std::clamp(int(v) + delta, 0, 0xFFFF)); }

// Call this after changing records; without it MakeIntersectionLinks returns at once and the old
// pointers stay in use.
void markLinksChanged() { DocumentContext::instance().IntersectionLinksChanged = true; }

}  // namespace

namespace {
int countPassDepth = 0;
int countPassTotal = -1;     // -1 until the outermost pass has counted
int countPassMeasured = -1;  // the same for AnyIntersectionHasMeasuredPosition

// Every diagram's intersections in order, in one array (a list per diagram
// grown node by node cost the large documents more in allocations than the
// walk itself): diagram d's are nodes[first[d]] up to nodes[first[d + 1]].
struct DocumentPositions {
  std::vector<IntersectionLink*> nodes;
  std::vector<size_t> first;
  void take() {
    DiagramList& list = Diagrams();
    nodes.clear();
    // The leading 0 and one end mark per diagram make first one longer than the diagram count:
    // diagrams of 3 and 2 intersections give 0, 3, 5.
    first.assign(1, 0);
    first.reserve(size_t(list.Count()) + 1);
    for (int d = 0; d < list.Count(); ++d) {
      forEachNode(list.At(d), [&](IntersectionLink* n) { nodes.push_back(n); });
      first.push_back(nodes.size());
    }
  }
  // Position p (1-based) of diagram d (0-based), or nil.
  IntersectionLink* at(int d, int p) const {
    // The second test also covers an index that was never taken, where first is empty.
    if (d < 0 || size_t(d) + 1 >= first.size() || p <= 0) return nullptr;
    // With first = 0, 3, 5, position 2 of diagram 1 gives 3 + 1 = 4, which is below 5 and valid.
    // Position 3 gives 5 and is refused; without that check a position past the end would run into
    // the next diagram's nodes.
    const size_t i = first[size_t(d)] + size_t(p - 1);
    return i < first[size_t(d) + 1] ? nodes[i] : nullptr;
  }
};

// The positions while a position pass lives, taken on first use.
int positionPassDepth = 0;
DocumentPositions positionPassNodes;
bool positionPassIndexed = false;

// Call only while a position pass lives: its end is what drops the index, so one taken outside a
// pass would linger after the chains change.
const DocumentPositions& passPositions() {
  if (!positionPassIndexed) {
    positionPassNodes.take();
    positionPassIndexed = true;
  }
  return positionPassNodes;
}
}  // namespace

// Only the depth changes here; the counts are taken when first asked for.
IntersectionCountPass::IntersectionCountPass() { ++countPassDepth; }

IntersectionCountPass::~IntersectionCountPass() {
  // Inner passes leave the counts to the outer one. The last one out resets both to -1, so the
  // next pass counts afresh.
  if (--countPassDepth == 0) countPassTotal = countPassMeasured = -1;
}

IntersectionPositionPass::IntersectionPositionPass() { ++positionPassDepth; }

IntersectionPositionPass::~IntersectionPositionPass() {
  if (--positionPassDepth == 0) {
    // The node pointers are dropped with the pass, since intersections may be added or deleted
    // once it has ended.
    positionPassNodes = DocumentPositions();
    positionPassIndexed = false;
  }
}

bool AnyIntersectionHasMeasuredPosition() {
  // A cached 0 is a valid answer meaning no measured position; only -1 means not looked up yet.
  if (countPassDepth > 0 && countPassMeasured >= 0) return countPassMeasured != 0;
  bool any = false;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count() && !any; ++d)
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n && !any; n = n->NextIntersect[0])
      any = !n->IntersectionParameters->GPSPosition.empty();
  if (countPassDepth > 0) countPassMeasured = any ? 1 : 0;
  return any;
}

// The ring walks ask for this total on each call to bound their steps, which outside a count pass
// costs a walk over the whole document.
int TotalIntersectionCount() {
  if (countPassDepth > 0 && countPassTotal >= 0) return countPassTotal;
  int total = 0;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d) total += NumberOfIntersects(list.At(d)->FirstIntersect[0]);
  if (countPassDepth > 0) countPassTotal = total;
  return total;
}

// Frees the outline's link array before the node goes. Nothing here takes the node out of its
// chain or its rings; IncIntersectLinks with a negative delta closes the rings and has to run
// while the node is still in the chain.
void DisposeIntersectionLink(IntersectionLink* node) {
  if (!node) return;
  OutlineServices().FreeIntersectionLinkArray();
  delete node;
}

// ---------------------------------------------------------------------------

void MakeIntersectionLinks() {
  DocumentContext& doc = DocumentContext::instance();
  DiagramList& list = Diagrams();
  // With no diagrams the flag stays set, so the links are still built once there are some.
  if (list.IsEmpty() || !doc.IntersectionLinksChanged) return;
  // Position index, built once (or the pass's): resolving by walking the
  // chain would make a rebuild quadratic in the number of intersections.
  DocumentPositions own;
  if (positionPassDepth == 0) own.take();
  const DocumentPositions& index = positionPassDepth > 0 ? passPositions() : own;
  for (IntersectionLink* n : index.nodes)
    for (int k = 0; k < kLinkTensionCount; ++k) {
      const IntersectLinkRecord& r = n->Link(k);
      const int a = int(r.NArtery) - 1;
      n->NextLinkedRoute[k] = list.At(a);
      // A record that names no existing position yields nil, which the pointer walks treat as a
      // broken ring.
      n->NextLinkedIntPtr[k] = index.at(a, int(r.NIntersect));
    }
  doc.IntersectionLinksChanged = false;
}

// Writes the records from the pointers, numbering the nodes by their present place in the chains.
// The pointers must be the valid side when this is called, because the old records are
// overwritten.
void UnMakeIntersectionLinks() {
  const auto numbers = numberAllNodes();
  forEachNodeOfDocument([&](TDiagramRoute*, int m, int p, IntersectionLink* n) {
    // Packs the node's own place into one number: diagram 2, position 5 becomes 2 x 65536 + 5 =
    // 131077.
    n->LinkFlags = (m << 16) | p;
    for (int k = 0; k < kLinkTensionCount; ++k) {
      auto it = numbers.find(n->NextLinkedIntPtr[k]);
      // A nil or foreign pointer leaves the node unlinked rather than
      // storing a number that names nothing.
      n->Link(k) = it != numbers.end() ? MakeLinkRecord(it->second.artery, it->second.position) : MakeLinkRecord(m, p);
    }
  });
  // Nil pointers were stored as links to the node itself, so the pointers have to be rebuilt to
  // match.
  markLinksChanged();
}

void RepairIntersectionLinks() {
  // Forces the rebuild below, which would otherwise be skipped when the flag is clear.
  markLinksChanged();
  MakeIntersectionLinks();
  const auto numbers = numberAllNodes();
  forEachNodeOfDocument([&](TDiagramRoute*, int, int, IntersectionLink* n) {
    for (int k = 0; k < kLinkTensionCount; ++k) {
      if (auto it = numbers.find(n->NextLinkedIntPtr[k]); it != numbers.end())
        n->Link(k) = MakeLinkRecord(it->second.artery, it->second.position);
      // Follows the ring from n until it returns to n. If A leads to B, B to C and C back to B,
      // the walk from A meets B a second time with C as the last good node, so C is pointed at A
      // and the ring becomes A, B, C. Repairs take effect at once, so walks from later nodes see
      // them.
      RingMembersSeen visited(n);
      IntersectionLink* last = n;
      while (true) {
        IntersectionLink* next = last->NextLinkedIntPtr[k];
        if (next == n) break;
        if (!next || !numbers.count(next) || !visited.insert(next)) {
          // Broken or rho-shaped: close the ring on the last node reached.
          const NodeNumber& own = numbers.at(n);
          // Pointer, route and record change together, because the flag is cleared at the end
          // without another rebuild.
          last->NextLinkedIntPtr[k] = n;
          last->NextLinkedRoute[k] = ArterialFramePointer(own.artery);
          last->Link(k) = MakeLinkRecord(own.artery, own.position);
          break;
        }
        last = next;
      }
    }
  });
  // The pointers and records now agree.
  DocumentContext::instance().IntersectionLinksChanged = false;
}

// ---------------------------------------------------------------------------

TDiagramRoute* ArterialFramePointer(int n) { return n <= 0 ? nullptr : Diagrams().At(n - 1); }

// The diagram index counts from 0 but n counts from 1. A missing diagram, n of 0 or less, or n
// past the end gives nil.
IntersectionLink* IntersectPointer(int diagramIndex, int n) {
  TDiagramRoute* route = Diagrams().At(diagramIndex);
  if (!route || n <= 0) return nullptr;
  if (positionPassDepth > 0) return passPositions().at(diagramIndex, n);
  IntersectionLink* node = route->FirstIntersect[0];
  for (int i = 1; node && i < n; ++i) node = node->NextIntersect[0];
  return node;
}

// The plan stores the position from 0; the result counts from 1, with 0 for none. INT32_MAX is
// excluded because adding 1 would overflow.
int SynchedIntersectionNumber(const TNetworkTimingPlanRecord& plan) {
  return plan.SynchedIntersection >= 0 && plan.SynchedIntersection < INT32_MAX ? plan.SynchedIntersection + 1 : 0;
}

// Returns the 1-based position, or 0 when the node is nil or not on the route, which callers use
// as the test for membership.
int IntersectNumber(const TDiagramRoute* route, const IntersectionLink* node) {
  int pos = 0, found = 0;
  if (!node) return 0;
  forEachNode(route, [&](IntersectionLink* n) {
    ++pos;
    if (n == node && !found) found = pos;
  });
  return found;
}

// Counts from the given node to the end of the chain, so only the first node gives the artery's
// full count.
int NumberOfIntersects(const IntersectionLink* node) {
  int count = 0;
  for (; node; node = node->NextIntersect[0]) ++count;
  return count;
}

// Searches in document order, so of several intersections sharing a number the one on the earliest
// diagram wins. Both outputs are nil when nothing matches.
bool GetFirstIntersectWithIDNumber(int32_t id, TDiagramRoute*& route, IntersectionLink*& node) {
  route = nullptr;
  node = nullptr;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters->Static.IntersectionWide.IDNumber == id) {
        route = list.At(d);
        node = n;
        return true;
      }
  return false;
}

bool InSubstantialDiagram() {
  DiagramList& list = Diagrams();
  return list.IsEmpty() || (list.Count() == 1 && !list.At(0)->FirstIntersect[0]);
}

// 0 and 1 mark the end of the artery where that direction's chain begins, and 2 means neither. On
// an artery with a single intersection the first test wins, giving 0.
int GetBoundaryDirection(const IntersectionLink* node, const TDiagramRoute* route) {
  if (route && node == route->FirstIntersect[0]) return 0;
  if (route && node == route->FirstIntersect[1]) return 1;
  return 2;
}

IntersectionLink* GetPrevLinkedIntersect(IntersectionLink* node, LinkTensionIndex kind) {
  if (!node) return nullptr;
  MakeIntersectionLinks();
  // An unlinked node is its own predecessor. The walk below would not find this, as it visits only
  // the other members.
  if (node->NextLinkedIntPtr[kind] == node) return node;
  IntersectionLink* prev = nullptr;
  walkPointers(node, kind, [&](TDiagramRoute*, IntersectionLink* m) {
    // The member that points at node is its predecessor; a ring that breaks before reaching one
    // leaves the result nil.
    if (m->NextLinkedIntPtr[kind] == node) {
      prev = m;
      return false;
    }
    return true;
  });
  return prev;
}

// ---------------------------------------------------------------------------

int NumberOfLinkedIntersects(const TDiagramRoute* route, const IntersectionLink* node, LinkTensionIndex kind,
                             int& external) {
  int count = 0;
  external = 0;
  if (!node) return 0;
  // The node itself is not counted, so an unlinked one gives 0. A broken ring gives the members
  // reached before the break.
  walkStored(node, kind, [&](TDiagramRoute* r, IntersectionLink*) {
    ++count;
    if (r != route) ++external;
    return true;
  });
  return count;
}

// Walks the records rather than the pointers, so the answer holds even while the pointers are out
// of date.
bool IntersectsAreLinked(const IntersectionLink* a, const IntersectionLink* b, LinkTensionIndex kind) {
  if (!a || !b) return false;
  if (a == b) return true;
  bool found = false;
  walkStored(b, kind, [&](TDiagramRoute*, IntersectionLink* m) {
    found = m == a;
    return !found;
  });
  return found;
}

// Unlike IntersectsAreLinked, this accepts a link of any kind and follows the pointers, which
// saves resolving each record.
bool IntersectsAreLinkedFast(const IntersectionLink* a, const IntersectionLink* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  MakeIntersectionLinks();
  for (int k = 0; k < kLinkTensionCount; ++k) {
    bool found = false;
    walkPointers(b, k, [&](TDiagramRoute*, IntersectionLink* m) {
      found = m == a;
      return !found;
    });
    if (found) return true;
  }
  return false;
}

// Tests the route each link names rather than the member's own. The link that closes the ring
// names the node's own artery, so with an intact ring that artery counts as linked too.
bool IsLinkedToArtery(const TDiagramRoute* route, const IntersectionLink* node, LinkTensionIndex kind) {
  if (!node) return false;
  MakeIntersectionLinks();
  if (node->NextLinkedRoute[kind] == route) return true;
  bool found = false;
  walkPointers(node, kind, [&](TDiagramRoute*, IntersectionLink* m) {
    found = m->NextLinkedRoute[kind] == route;
    return !found;
  });
  return found;
}

bool ArteryHasExternalLinks(const TDiagramRoute* route, LinkTensionIndex kind) {
  bool found = false;
  forEachNode(route, [&](IntersectionLink* n) {
    int external = 0;
    // The node loop cannot stop early, so found spares the remaining nodes their ring walks.
    if (!found) NumberOfLinkedIntersects(route, n, kind, external);
    found = found || external > 0;
  });
  return found;
}

bool LinkedToPerpendicularArtery(const TDiagramRoute* route, const IntersectionLink* node) {
  if (!node) return false;
  MakeIntersectionLinks();
  const ArtOrientationIndex own = orientationAt(route, node);
  bool found = false;
  walkPointers(node, LTEverything, [&](TDiagramRoute* r, IntersectionLink* m) {
    found = isPerpendicular(orientationAt(r, m), own);
    return !found;
  });
  return found;
}

bool GetPerpendicularLinkedIntersection(const TDiagramRoute* route, const IntersectionLink* node,
                                        TDiagramRoute*& route2, uint8_t excludedTypes, IntersectionLink*& node2) {
  route2 = nullptr;
  node2 = nullptr;
  if (!node) return false;
  MakeIntersectionLinks();
  const ArtOrientationIndex own = orientationAt(route, node);
  walkPointers(node, LTEverything, [&](TDiagramRoute* r, IntersectionLink* m) {
    // The excluded types form an 8-bit set, so a type of 8 or more cannot be in it and is accepted
    // without asking. A member whose diagram is nil is passed over.
    if (!r || (r->DiagramStatic.TypeOfDiagram < 8 && hasMember(excludedTypes, r->DiagramStatic.TypeOfDiagram)))
      return true;
    if (!isPerpendicular(orientationAt(r, m), own)) return true;
    route2 = r;
    node2 = m;
    return false;
  });
  return node2 != nullptr;
}

void GetNeighborIntersections(const TDiagramRoute* route, const IntersectionLink* node, TNeighborTable& table,
                              bool skipCoincident) {
  // Directions without a neighbor keep the default entry, also when node is nil.
  table = TNeighborTable{};
  if (!node) return;
  MakeIntersectionLinks();
  const auto& ownWide = node->IntersectionParameters->Static.IntersectionWide;
  auto enter = [&](TDiagramRoute* r, IntersectionLink* m) {
    const ArtOrientationIndex o = orientationAt(r, m);
    // The table has places for compass directions only, so a member without a compass orientation
    // contributes nothing.
    if (!IsCompassOrientation(o)) return;
    for (int i = 0; i < 2; ++i) {
      IntersectionLink* nb = m->NextIntersect[i];
      if (!nb) continue;
      if (skipCoincident) {
        const auto& w = nb->IntersectionParameters->Static.IntersectionWide;
        // A neighbor at the same network coordinates as node would give a link of no length; the
        // one beyond it is taken instead. Only one such neighbor is stepped over.
        if (w.XNtwrk == ownWide.XNtwrk && w.YNtwrk == ownWide.YNtwrk) nb = nb->NextIntersect[i];
        if (!nb) continue;
      }
      const ArtOrientationIndex compass = CompassTable[o][i == 0 ? DIRight : DILeft];
      // A later member facing the same way overwrites an earlier entry.
      table[compass - North] = {r, nb, m, i};
    }
  };
  walkPointers(node, LTEverything, [&](TDiagramRoute* r, IntersectionLink* m) {
    enter(r, m);
    return true;
  });
  // The node itself is entered last, so its own artery's neighbors win over those of linked
  // arteries. The pointer walk leaves the start out, hence the separate call.
  enter(const_cast<TDiagramRoute*>(route), const_cast<IntersectionLink*>(node));
}

// ---------------------------------------------------------------------------

void IncIntersectLinks(TDiagramRoute* route, IntersectionLink* node, int delta) {
  DocumentContext& doc = DocumentContext::instance();
  const int m = Diagrams().IndexOf(route) + 1;
  if (m <= 0 || delta == 0) return;
  // The position comes from the chain, so a removal must be announced while the node is still in
  // it. A node not yet on the route counts as appended: on an artery of 4 it gets position 5.
  int p = IntersectNumber(route, node);
  if (p == 0) {
    if (delta < 0) return;  // nothing to remove
    p = NumberOfIntersects(route->FirstIntersect[0]) + 1;
  }
  const IntersectLinkRecord self = MakeLinkRecord(m, p);

  if (delta < 0) {
    for (int k = 0; k < kLinkTensionCount; ++k) {
      if (node->Link(k) == self) continue;
      // Close the ring around the node: its predecessor takes its successor.
      // A broken ring ends the walk without touching anything.
      IntersectionLink* pred = nullptr;
      // This has to come before the renumbering below: positions still match the chain here, and a
      // record left naming the removed node would be shifted onto its neighbor.
      walkStored(node, k, [&](TDiagramRoute*, IntersectionLink* member) {
        if (member->Link(k) == self) {
          pred = member;
          return false;
        }
        return true;
      });
      if (pred) pred->Link(k) = node->Link(k);
    }
  }

  forEachNodeOfDocument([&](TDiagramRoute*, int, int, IntersectionLink* n) {
    for (int k = 0; k < kLinkTensionCount; ++k) {
      IntersectLinkRecord& r = n->Link(k);
      // With delta 1 and p 3, records for positions 3 and 4 of this artery become 4 and 5, while 1
      // and 2 stay as they are.
      if (r.NArtery == m && r.NIntersect >= p) r.NIntersect = shifted(r.NIntersect, delta);
    }
  });

  // StableOffsetInt is a 1-based position on this artery, so it moves with the intersection it
  // names. Removing position 1 while it is named leaves 0.
  uint16_t& stable = route->ArterialParameters.ArterialWide.StableOffsetInt;
  if (stable >= p) stable = shifted(stable, delta);

  for (TNetworkTimingPlanRecord& plan : doc.NetworkTimingPlan)
    // Compared and shifted in 64 bits: a file may store any 32-bit number here.
    if (int64_t(plan.SynchedDiagram) + 1 == m && int64_t(plan.SynchedIntersection) + 1 >= p)
      // Removing the first intersection must not leave a reference before it.
      plan.SynchedIntersection = int32_t(std::clamp<int64_t>(int64_t(plan.SynchedIntersection) + delta, 0, INT32_MAX));

  doc.IntersectionLinksChanged = true;
}

void TransferLinksToDiagram(const IntersectionLink* node, const TDiagramRoute* fromRoute,
                            const TDiagramRoute* toRoute) {
  const int m = Diagrams().IndexOf(fromRoute) + 1;
  const int m2 = Diagrams().IndexOf(toRoute) + 1;
  // Counted on the old artery, so call this while the node is still in that chain.
  const int p = IntersectNumber(fromRoute, node);
  if (m <= 0 || m2 <= 0 || p <= 0) return;
  forEachNodeOfDocument([&](TDiagramRoute*, int, int, IntersectionLink* n) {
    for (int k = 0; k < kLinkTensionCount; ++k) {
      IntersectLinkRecord& r = n->Link(k);
      // Links to the node and to those after it change artery but keep their position number: with
      // p 4, a link to (1, 5) becomes (2, 5) when moving from diagram 1 to 2.
      if (r.NArtery == m && r.NIntersect >= p) r.NArtery = uint16_t(m2);
    }
  });
  for (TNetworkTimingPlanRecord& plan : DocumentContext::instance().NetworkTimingPlan)
    if (plan.SynchedDiagram == m - 1 && int64_t(plan.SynchedIntersection) + 1 >= p) plan.SynchedDiagram = m2 - 1;
  markLinksChanged();
}

void SeverExternalLinks(TDiagramRoute* route) {
  const int m = Diagrams().IndexOf(route) + 1;
  if (m <= 0) return;
  const int limit = TotalIntersectionCount() + 1;
  int p = 0;
  forEachNode(route, [&](IntersectionLink* n) {
    ++p;
    // All kinds are saved before any is changed, because RestoreExternalLinks has nothing else to
    // go by.
    for (int k = 0; k < kLinkTensionCount; ++k) n->SaveLinkedInt[k] = n->Link(k);
    for (int k = 0; k < kLinkTensionCount; ++k) {
      IntersectLinkRecord r = n->Link(k);
      int steps = 0;
      // Skip members on other diagrams; a broken ring leaves the node unlinked.
      while (r.NArtery != m) {
        IntersectionLink* member = resolve(r);
        if (!member || ++steps > limit) {
          r = MakeLinkRecord(m, p);
          break;
        }
        r = member->Link(k);
      }
      n->Link(k) = r;
    }
  });
  forEachNode(route, [&](IntersectionLink* n) {
    // The records now read as if this diagram were the first in the document. Its real number is
    // kept only in the saved copies.
    for (int k = 0; k < kLinkTensionCount; ++k) n->Link(k).NArtery = 1;
  });
  markLinksChanged();
}

// Undoes SeverExternalLinks, which must have run on the same nodes. The saved positions are put
// back as they were, so no intersection may be added, removed or reordered in between.
void RestoreExternalLinks(TDiagramRoute* route) {
  forEachNode(route, [&](IntersectionLink* n) {
    for (int k = 0; k < kLinkTensionCount; ++k) n->Link(k) = n->SaveLinkedInt[k];
  });
  markLinksChanged();
}

// Returns a pointer into the node's own plan list, not a copy, so writes through it change the
// document. Nil when the node has no parameters or the current index lies outside its plans.
TIntersectTimingPlanRecord* CurrentPlanOf(const IntersectionLink* node) {
  if (!node || !node->IntersectionParameters) return nullptr;
  auto& plans = node->IntersectionParameters->TimingPlan;
  const int p = DocumentContext::instance().currentTimingPlanIndex();
  return p >= 0 && size_t(p) < plans.size() ? &plans[size_t(p)] : nullptr;
}
