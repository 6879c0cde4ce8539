#pragma once
// While one lives, TotalIntersectionCount walks the diagrams once and then
// answers from that count, and AnyIntersectionHasMeasuredPosition likewise:
// for passes over the whole network that add and remove no intersection and
// take no measured position away (linking and syncing only copy positions
// from an intersection that has them), so that their per-node work stays
// linear. Passes nest; the outermost one takes the counts.
class IntersectionCountPass {
 public:
  IntersectionCountPass();
  ~IntersectionCountPass();
  IntersectionCountPass(const IntersectionCountPass&) = delete;
  IntersectionCountPass& operator=(const IntersectionCountPass&) = delete;
};

// While one lives, IntersectPointer answers from each diagram's intersections
// listed once (on first use): for the linking passes, which neither add,
// remove nor reorder an intersection nor a diagram. A ring walk by stored
// records resolves every member by its position; walking the artery to it
// made linking grow with the arteries' lengths as well. Passes nest.
class IntersectionPositionPass {
 public:
  IntersectionPositionPass();
  ~IntersectionPositionPass();
  IntersectionPositionPass(const IntersectionPositionPass&) = delete;
  IntersectionPositionPass& operator=(const IntersectionPositionPass&) = delete;
};

// Some intersection of the document has a measured geographic position.
bool AnyIntersectionHasMeasuredPosition();
