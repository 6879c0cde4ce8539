/*
 * Undoing a paste trims the document from its end: first diagrams, then timing plans, down to the
 * saved counts. Saved records are copied back after that, when the remaining nodes line up with
 * them again. Listeners are told last, and a plan switch follows if plans had been added.
 */
#include "documents/UndoPasteDiagram.h"

#include <algorithm>

#include "appbase/ChangeNotifier.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"

TUndoPasteDiagram::TUndoPasteDiagram(bool keepIntersections)
    : SaveDiagramCount(Diagrams().Count()), SaveNetworkTimingPlans(Doc().NetworkTimingPlan) {
  if (!keepIntersections) return;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      SaveIntersections.push_back(*n->IntersectionParameters);
}

bool TUndoPasteDiagram::Execute() {
  // The pasted diagrams are the last ones; at least one diagram stays.
  while (Diagrams().Count() > std::max(SaveDiagramCount, 1))
    RemoveArterialFrameLink(Diagrams().At(Diagrams().Count() - 1), false);
  // Taken before the loop below, which brings the count down and would hide that plans were added.
  const bool plansAdded = Doc().timingPlanCount() > int(SaveNetworkTimingPlans.size());
  // Deleting from the end leaves the lower indexes valid: with two plans saved and five present,
  // indexes 4, 3 and 2 go.
  while (Doc().timingPlanCount() > int(SaveNetworkTimingPlans.size()) && Doc().timingPlanCount() > 1)
    DeleteTimingPlan(Doc().timingPlanCount() - 1, false);
  if (Doc().NetworkTimingPlan.size() == SaveNetworkTimingPlans.size()) Doc().NetworkTimingPlan = SaveNetworkTimingPlans;
  if (!SaveIntersections.empty()) {
    size_t i = 0;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n && i < SaveIntersections.size();
           n = n->NextIntersect[0])
        *n->IntersectionParameters = SaveIntersections[i++];
  }
  Doc().IntersectionLinksChanged = true;
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  if (!plansAdded) return true;
  // A plan removed under the current index needs the full switch.
  Doc().NetworkStatic.CurrentTimingPlan = -1;
  return SwitchBack();
}
