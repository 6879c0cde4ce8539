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

// Some intersection of the document has a measured geographic position.
bool AnyIntersectionHasMeasuredPosition();
