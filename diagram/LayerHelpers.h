#pragma once
// Small pieces several diagram layers share.

#include <QColor>
#include <QRect>

struct IntersectionLink;
struct LayoutParamRecord;
struct TIntersectTimingPlanRecord;

// Round for drawing: NaN gives 0 and the result stays in the 32-bit range.
int roundPx(double v);

// The intersection's record of the document's current plan; null without
// parameters or when the plan index is out of range.
const TIntersectTimingPlanRecord* currentPlan(const IntersectionLink& link);

// The layout preferences every layer draws by.
const LayoutParamRecord& DiagramLayout();
// The colour of diagram attribute attr (clamped into the table).
QColor DiagramColor(int attr);
// The rectangle from left, top, right and bottom, right and bottom excluded.
QRect RectLTRB(int l, int t, int r, int b);
