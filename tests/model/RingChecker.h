#pragma once
// Ring-invariant checker and small network fixtures for tests that edit
// links or load files.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "model/IntersectionLink.h"

class TDiagramRoute;

namespace ringtest {

// Rebuilds the pointers when they are stale, then checks the whole document:
// every chain is doubly linked and ends at FirstIntersect[1]; every stored
// record names an existing node and agrees with the run-time pointers; every
// ring of every kind returns to its start without visiting a node twice.
::testing::AssertionResult RingsAreSound();

// Appends a diagram with one node per distance (Distance of the node; the
// first one is the label offset), each node unlinked (records name itself)
// with one timing record per network plan. Returns the diagram.
TDiagramRoute* AddDiagram(const std::vector<float>& distances);
// Node at 1-based position p of the diagram with 1-based number m.
IntersectionLink* Node(int m, int p);
// Stored records of kind k form the ring members[0] -> members[1] -> ... ->
// members[0] ((diagram number, position) pairs); sets IntersectionLinksChanged.
void LinkRing(LinkTensionIndex k, const std::vector<std::pair<int, int>>& members);
// The stored record of kind k of node (m, p) as a pair.
std::pair<int, int> Record(int m, int p, LinkTensionIndex k);
// Unlinks a node from the chain of its diagram without renumbering anything
// and frees it (the chain part of a removal; the links are the caller's).
void UnchainAndFree(TDiagramRoute* route, IntersectionLink* node);

}  // namespace ringtest
