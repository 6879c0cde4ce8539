#pragma once
// Small pieces several diagram layers share.

struct IntersectionLink;
struct TIntersectTimingPlanRecord;

// Round for drawing: NaN gives 0 and the result stays in the 32-bit range.
int roundPx(double v);

// The intersection's record of the document's current plan; null without
// parameters or when the plan index is out of range.
const TIntersectTimingPlanRecord* currentPlan(const IntersectionLink& link);
