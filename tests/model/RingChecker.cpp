/*
 * Test support that builds small linked networks in the shared document and checks their link
 * structure. Each diagram holds a doubly linked chain of nodes, and each node stores, per link
 * kind, a record naming the next ring member by number. The helpers edit only chains and records,
 * then set IntersectionLinksChanged; the checker first calls MakeIntersectionLinks and then
 * compares records with run-time pointers. Faults are gathered as text, so one run reports
 * several.
 */
#include "RingChecker.h"

#include <set>
#include <sstream>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"

namespace ringtest {

::testing::AssertionResult RingsAreSound() {
  MakeIntersectionLinks();
  std::ostringstream faults;
  DiagramList& list = Diagrams();
  int total = 0;
  for (int d = 0; d < list.Count(); ++d) {
    const TDiagramRoute* route = list.At(d);
    const IntersectionLink* prev = nullptr;
    int p = 0;
    for (const IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      ++p;
      // prev is null at the first node, so the head must have a null back pointer.
      if (n->NextIntersect[1] != prev) faults << "diagram " << d + 1 << " node " << p << ": back pointer wrong\n";
      prev = n;
      if (p > 100000) {
        faults << "diagram " << d + 1 << ": chain does not end\n";
        break;
      }
    }
    // An empty chain leaves prev null, so its last pointer must be null too.
    if (route->FirstIntersect[1] != prev) faults << "diagram " << d + 1 << ": last pointer wrong\n";
    total += p;
  }
  for (int d = 0; d < list.Count(); ++d) {
    int p = 0;
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      ++p;
      for (int k = 0; k < kLinkTensionCount; ++k) {
        const IntersectLinkRecord& r = n->Link(k);
        // Records count diagrams from 1 while IntersectPointer takes a 0-based index; node
        // positions stay 1-based in both.
        IntersectionLink* target = IntersectPointer(r.NArtery - 1, r.NIntersect);
        const char* where = "";
        if (!target)
          where = "record names no node";
        else if (target != n->NextLinkedIntPtr[k] || ArterialFramePointer(r.NArtery) != n->NextLinkedRoute[k])
          where = "record and pointer disagree";
        if (*where) {
          faults << "diagram " << d + 1 << " node " << p << " kind " << k << ": " << where << " (" << r.NArtery << ","
                 << r.NIntersect << ")\n";
          // The ring is walked only from a node whose own record and pointers agree.
          continue;
        }
        std::set<const IntersectionLink*> seen{n};
        const IntersectionLink* m = n->NextLinkedIntPtr[k];
        int steps = 0;
        while (m != n) {
          // Null is tested before the insert. A walk 1 -> 2 -> 3 -> 2 fails at the second 2, since
          // it re-enters the ring without reaching its start. A self-linked node skips the loop.
          if (!m || !seen.insert(m).second || ++steps > total) {
            faults << "diagram " << d + 1 << " node " << p << " kind " << k << ": ring does not close\n";
            break;
          }
          m = m->NextLinkedIntPtr[k];
        }
      }
    }
  }
  const std::string text = faults.str();
  if (text.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text;
}

TDiagramRoute* AddDiagram(const std::vector<float>& distances) {
  TDiagramRoute* route = Diagrams().Add(std::make_unique<TDiagramRoute>());
  const int m = Diagrams().IndexOf(route) + 1;
  int p = 0;
  for (float distance : distances) {
    auto params = std::make_unique<TIntersectionParameters>();
    params->TimingPlan.resize(DocumentContext::instance().NetworkTimingPlan.size());
    params->Static.IntersectionWide.Distance = distance;
    ++p;
    for (int k = 0; k < kLinkTensionCount; ++k) params->Static.NextLinkedInt[k] = MakeLinkRecord(m, p);
    auto* node = new IntersectionLink(std::move(params));
    // The old tail must be read here, before it is replaced below.
    node->NextIntersect[1] = route->FirstIntersect[1];
    if (route->FirstIntersect[1])
      route->FirstIntersect[1]->NextIntersect[0] = node;
    else
      route->FirstIntersect[0] = node;
    route->FirstIntersect[1] = node;
  }
  route->ResetAnalysisRange();
  DocumentContext::instance().IntersectionLinksChanged = true;
  return route;
}

IntersectionLink* Node(int m, int p) { return IntersectPointer(m - 1, p); }

void LinkRing(LinkTensionIndex k, const std::vector<std::pair<int, int>>& members) {
  for (size_t i = 0; i < members.size(); ++i) {
    // The modulo closes the ring: with two members, i = 1 gives index 0. A single member gets a
    // record naming itself, which unlinks it.
    const auto& next = members[(i + 1) % members.size()];
    Node(members[i].first, members[i].second)->Link(k) = MakeLinkRecord(next.first, next.second);
  }
  DocumentContext::instance().IntersectionLinksChanged = true;
}

std::pair<int, int> Record(int m, int p, LinkTensionIndex k) {
  const IntersectLinkRecord& r = Node(m, p)->Link(k);
  return {r.NArtery, r.NIntersect};
}

void UnchainAndFree(TDiagramRoute* route, IntersectionLink* node) {
  // Both neighbours are read before the node is freed; a missing one means the diagram's own first
  // or last pointer is patched instead.
  IntersectionLink* next = node->NextIntersect[0];
  IntersectionLink* prev = node->NextIntersect[1];
  (prev ? prev->NextIntersect[0] : route->FirstIntersect[0]) = next;
  (next ? next->NextIntersect[1] : route->FirstIntersect[1]) = prev;
  route->ResetAnalysisRange();
  DisposeIntersectionLink(node);
  DocumentContext::instance().IntersectionLinksChanged = true;
}

}  // namespace ringtest
