/*
 * Takes offset drags, band-edge drags and rescaling back by writing saved values over the current
 * ones. The constructors read those values from the records as they stand, so an operation has to
 * be built before its edit is made. For the first two operations Execute first lets the base class
 * look the target up and gives up when that fails; rescaling goes through the diagram list itself.
 * An offset undo does more than write a number: it resets the bands and shifts the linked
 * intersections by the same amount. Each Execute ends in a redraw of the diagrams it touched.
 */
#include "documents/UndoEditOperations.h"

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"

namespace {

// The node's parameters are used unchecked, so call this only once its plan has been found.
double localCycleOf(TDiagramRoute* route, IntersectionLink* node, const TIntersectTimingPlanRecord& plan) {
  return GetLocalCycleLength(route->ArterialParameters, node->IntersectionParameters->Static, plan,
                             Doc().currentTimingPlan().CycleLength);
}

void markLayoutChangedAndRedraw(TDiagramRoute* route) {
  if (!route) return;
  route->DgmState |= kDgmStateLayoutChanged;
  route->RedrawDiagram();
}

}  // namespace

// ---------------------------------------------------------------------------

TUndoOffset::TUndoOffset(int DgmRteIndex, const std::vector<IntersectionLink*>& Ints)
    : TUndoMultiIntersectionOperation(DgmRteIndex, Ints) {
  // Collected anew, because an intersection without a current plan is skipped. Numbers and
  // OldOffsets then stay parallel, which Execute relies on when it uses one index for both.
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < Intersects.size(); ++i) {
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersects[i]);
    if (!plan) continue;
    numbers.push_back(IntersectionNumbers[i]);
    const float offset = plan->IntersectionWide.Offset;  // a packed field: copied, never bound
    OldOffsets.push_back(offset);
  }
  IntersectionNumbers = std::move(numbers);
  Intersects.clear();  // positions only from here on
}

bool TUndoOffset::Execute() {
  if (!TUndoMultiIntersectionOperation::Execute()) return false;
  TDiagramRoute* route = Diagram;
  // One bit per speed category: with three categories this would be (1 << 3) - 1 = 7, binary 111.
  const uint8_t allCategories = uint8_t((1u << kSpeedCategoryCount) - 1);
  for (size_t i = 0; i < IntersectionNumbers.size(); ++i) {
    IntersectionLink* node = IntersectPointer(DiagramNumber - 1, IntersectionNumbers[i]);
    TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
    if (!plan) continue;
    const float previous = plan->IntersectionWide.Offset;
    const float saved = OldOffsets[i];
    // An offset that already has its old value needs no band reset and gives a shift of zero.
    if (previous == saved) continue;
    const double local = localCycleOf(route, node, *plan);
    plan->IntersectionWide.Offset = saved;
    const TIntersectStaticRecord& st = node->IntersectionParameters->Static;
    const float networkCycle = Doc().currentTimingPlan().CycleLength;
    // Comes after the offset is written, since the reset works from the plan it is handed.
    ResetNewBandOff(route->ArterialParameters, st, *plan, allCategories, DIRight, networkCycle);
    ResetNewBandOff(route->ArterialParameters, st, *plan, allCategories, DILeft, networkCycle);
    // Percent of the local cycle becomes an absolute shift: with a cycle of 120, going from 40
    // back to 25 gives 120 * -15 * 0.01 = -18.
    IncLinkedOffsets(node, route, false, local * (double(saved) - double(previous)) * 0.01);
    SyncTightLinkedIntersects(route, node);
  }
  route->RedrawDiagram();
  return true;
}

// ---------------------------------------------------------------------------

TUndoBandLimits::TUndoBandLimits(int DgmRteIndex, IntersectionLink* Int, TSpeedCategoryIndex Category,
                                 DirectionIndex Direction, BandSourceIndex Source)
    : TUndoIntersectionOperation(DgmRteIndex, Int),
      BandDirection(Direction),
      BandSource(Source),
      SpeedCategory(Category) {
  if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(Int)) {
    const BandSourceRecord& band = plan->BandParameter[Category][Direction][Source];
    BandOffset = band.BandOffset;
    BandWidth = band.BandWidth;
  }
}

bool TUndoBandLimits::Execute() {
  if (!TUndoIntersectionOperation::Execute()) return false;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(Intersect);
  // The three values index the band table directly, so they are checked before the entry is
  // touched.
  if (!plan || SpeedCategory >= kSpeedCategoryCount || BandDirection > DILeft || BandSource >= kBandSourceCount)
    return false;
  BandSourceRecord& band = plan->BandParameter[SpeedCategory][BandDirection][BandSource];
  band.BandOffset = BandOffset;
  band.BandWidth = BandWidth;
  markLayoutChangedAndRedraw(Diagram);
  return true;
}

// ---------------------------------------------------------------------------

TUndoRescaleOperation::TUndoRescaleOperation() {
  for (int i = 0; i < Diagrams().Count(); ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    IntersectionLink* first = route->FirstIntersect[0];
    // A diagram without a first intersection still gets an entry, with distance 0, so that
    // SavedScales keeps matching the diagrams by index.
    const float distance =
        first && first->IntersectionParameters ? first->IntersectionParameters->Static.IntersectionWide.Distance : 0.0f;
    SavedScales.push_back({route->DiagramStatic.HScale, distance});
  }
}

bool TUndoRescaleOperation::Execute() {
  // Diagrams are matched by index alone; if their number has changed since, only the indices
  // present on both sides are restored.
  const int n = std::min(Diagrams().Count(), int(SavedScales.size()));
  for (int i = 0; i < n; ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    route->DiagramStatic.HScale = SavedScales[size_t(i)].HScale;
    IntersectionLink* first = route->FirstIntersect[0];
    if (first && first->IntersectionParameters)
      first->IntersectionParameters->Static.IntersectionWide.Distance = SavedScales[size_t(i)].FirstDistance;
    if (IDiagramWindow* window = route->DiagramForm()) window->UpdateWindow();
    markLayoutChangedAndRedraw(route);
  }
  return true;
}
