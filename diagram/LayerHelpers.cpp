/*
 * Gives the diagram layers guarded access to plan, preferences and colours, and conversions to
 * pixels.
 */
#include "diagram/LayerHelpers.h"

#include <algorithm>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/Delphi.h"

int roundPx(double v) {
  if (!std::isfinite(v)) return 0;
  // Clamped while still a double, since converting a value outside int's range is undefined.
  return int(Round(std::clamp(v, -2.0e9, 2.0e9)));
}

const TIntersectTimingPlanRecord* currentPlan(const IntersectionLink& link) {
  if (!link.IntersectionParameters) return nullptr;
  const auto& plans = link.IntersectionParameters->TimingPlan;
  const int i = DocumentContext::instance().currentTimingPlanIndex();
  return i >= 0 && size_t(i) < plans.size() ? &plans[size_t(i)] : nullptr;
}

const LayoutParamRecord& DiagramLayout() { return Preferences().LayoutParams; }

QColor DiagramColor(int attr) {
  return ColorFromTColor(Preferences().DiagramColors[std::clamp(attr, 0, kDiagramAttrCount - 1)]);
}

// QRect's corner points are inclusive, hence the -1: l = 10 and r = 20 give width 10.
QRect RectLTRB(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }
