#pragma once
// Undo of a diagram pasted from the clipboard: one step for the whole paste,
// however many diagrams and timing plans it added.
#include <cstdint>
#include <vector>

#include "appbase/NetworkRecords.h"
#include "documents/UndoChangeTimingPlan.h"
#include "model/IntersectionParameters.h"

// "Paste Diagram": made before the paste changes anything. Undo removes the
// diagrams the paste appended and the timing plans it added, and puts back
// the network plans; when the paste may rescale the earlier intersections
// to a new cycle length (keepIntersections), their records as well.
class TUndoPasteDiagram : public TUndoChangeTimingPlan {
 public:
  explicit TUndoPasteDiagram(bool keepIntersections);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Paste Diagram"); }

  int32_t SaveDiagramCount;
  std::vector<TNetworkTimingPlanRecord> SaveNetworkTimingPlans;
  // Every intersection of the earlier diagrams, in document order; empty
  // unless kept.
  std::vector<TIntersectionParameters> SaveIntersections;
};
