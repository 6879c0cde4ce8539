/*
 * Moves the network settings between the document and a plain value struct, so a dialog can edit a
 * copy and hand it back. Reading fills the struct from the current timing plan and the network's
 * static record. Applying adds the undo step, snapshots both records, stores the new values, and
 * only when the cycle length really moved rescales splits, speeds, vertical scales and band
 * widths. The snapshots are compared at the end to decide whether the document counts as unsaved.
 * The list of cycle start times is built separately, from a plan and a cycle length passed in by
 * the caller.
 */
#include "network/NetworkParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/ChangeNotifier.h"
#include "diagram/Scales.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NeighbourServices.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "platform/GpsGeodesy.h"

namespace {

// Local times of day past this fraction belong to the cycles of the day before.
constexpr double kLateSynchFraction = 0.96;
constexpr int kFirstCycleDisplayedDayLimit = 43199;
// One set bit per speed category, so four categories would give 0x0F. The uint8_t type holds this
// for at most eight categories.
constexpr uint8_t kAllSpeedCategoriesMask = (1u << kSpeedCategoryCount) - 1;

// Comparing raw bytes notices a change in any field without naming the fields, so a field added to
// a record is covered too.
bool sameRecordBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

}  // namespace

TNetworkParameterValues NetworkParameterValues() {
  const DocumentContext& d = Doc();
  const TNetworkTimingPlanRecord& plan = d.currentTimingPlan();
  TNetworkParameterValues v;
  v.TimingPlanName = plan.TimingPlanName.get();
  v.Notes = plan.Notes.get();
  v.CycleLength = plan.CycleLength;
  v.CycleLengthLocked = plan.hasCycleOption(coCycleLengthLocked);
  v.ShowCycleTimeOfDay = plan.hasCycleOption(coShowCycleTimeOfDay);
  v.DisplayNowCycle = plan.hasCycleOption(coDisplayNowCycle);
  v.FirstCycleDisplayed = plan.FirstCycleDisplayed;
  v.SyncVScales = plan.SyncVScales != 0;
  v.SyncHScales = d.NetworkStatic.SyncHScales != 0;
  v.SaturationFlowBase = plan.SaturationFlowBase;
  v.MinimumIntExtentFt = d.NetworkStatic.MinimumIntExtentFt;
  return v;
}

TCycleStartList CycleStartTimesForDialog(const TNetworkTimingPlanRecord& plan, double cycleLength) {
  TCycleStartList list;
  double local = 0;
  // A zero synchronisation time skips the conversion and leaves local at 0. A failed conversion
  // returns an empty list with both indexes 0.
  if (plan.SynchedDateTime != 0 && !GpsGeodesy::GetLocalTimeFromUTC(plan.SynchedDateTime, local)) return list;
  // Only the day moves, not the time of day: 10.97 becomes 9.97, and the fraction passed on below
  // is still 0.97.
  if (local - std::floor(local) > kLateSynchFraction) local -= 1.0;
  ListCycleStartTimes(list.Lines, list.ContainingIndex, local, cycleLength, local - std::floor(local));
  list.SelectedIndex = plan.FirstCycleDisplayed;
  // A stored value of 50000 selects the containing cycle here, but is passed on unchanged when
  // time-of-day labels are on.
  if (!plan.hasCycleOption(coShowCycleTimeOfDay) &&
      (plan.FirstCycleDisplayed < 0 || plan.FirstCycleDisplayed > kFirstCycleDisplayedDayLimit))
    list.SelectedIndex = list.ContainingIndex;
  return list;
}

double ApplyNetworkParameters(const TNetworkParameterValues& values) {
  DocumentContext& d = Doc();
  // Comes before the first write, so the operation is created while the records still hold their
  // old values.
  DocumentUndoList().Add(std::make_unique<TUndoNetworkOperation>());
  TNetworkTimingPlanRecord& plan = d.currentTimingPlan();
  // A copy, because plan refers to the live record that is overwritten below.
  const TNetworkTimingPlanRecord planBefore = plan;
  const TNetworkStaticRecord staticBefore = d.NetworkStatic;

  const double oldCycle = plan.CycleLength;
  // Tested on the requested value before clamping; 90.05 against a stored 90 is no change and
  // leaves the stored length alone.
  const bool cycleChanged = std::abs(values.CycleLength - oldCycle) > kCycleChangeToleranceSeconds;
  const double newCycle = std::clamp(values.CycleLength, kMinNetworkCycleSeconds, kMaxNetworkCycleSeconds);
  // Going from 80 to 100 seconds gives 0.8, provided both lie within the limits.
  const double ratio = cycleChanged && newCycle > 0 ? oldCycle / newCycle : 1.0;

  plan.TimingPlanName.set(values.TimingPlanName);
  plan.Notes.set(values.Notes);
  if (cycleChanged) plan.CycleLength = float(newCycle);
  plan.setCycleOption(coCycleLengthLocked, values.CycleLengthLocked);
  plan.setCycleOption(coShowCycleTimeOfDay, values.ShowCycleTimeOfDay);
  plan.setCycleOption(coDisplayNowCycle, values.DisplayNowCycle);
  plan.FirstCycleDisplayed = values.FirstCycleDisplayed;
  plan.SyncVScales = values.SyncVScales ? 1 : 0;
  d.NetworkStatic.SyncHScales = values.SyncHScales ? 1 : 0;
  const bool baselineChanged = plan.SaturationFlowBase != values.SaturationFlowBase;
  plan.SaturationFlowBase = values.SaturationFlowBase;
  d.NetworkStatic.MinimumIntExtentFt =
      float(std::clamp(values.MinimumIntExtentFt, kMinIntersectionExtentFeet, kMaxIntersectionExtentFeet));

  DiagramList& list = Diagrams();
  const int planIndex = d.currentTimingPlanIndex();
  if (cycleChanged && !list.IsEmpty()) {
    // The splits are scaled here only when the offer to scale the locally adjusted cycles returns
    // false, so one ratio is not applied by both.
    if (!OfferToScaleAdjustedCycles(planIndex, ratio)) ScaleNonFixedSplits(0, list.Count() - 1, planIndex, ratio);
    OfferToScaleSpeeds(0, list.Count() - 1, planIndex, ratio);
    // Read back from the record, so the scales and band widths use the clamped length as stored in
    // float.
    const float cycle = plan.CycleLength;
    for (int i = 0; i < list.Count(); ++i) {
      TDiagramRoute* route = list.At(i);
      TDiagramTimingPlanRecord& rec = route->CurrentPlanRecord();
      if (rec.AutoVScale != AVLocked)
        if (const std::optional<float> v = DiagramScales().ResetVScale(*route, planIndex, cycle)) rec.VScale = *v;
      for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
        TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
        if (!p) continue;
        for (DirectionIndex dir : {DIRight, DILeft})
          ResetNewBandWidth(route->ArterialParameters, n->IntersectionParameters->Static, *p, kAllSpeedCategoriesMask,
                            dir, cycle);
      }
    }
    CheckAllClearanceTimes();
    emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes);
    NetworkViewServices().InvalidateNetworkView();
  }

  SynchronizeTheScales(nullptr);
  if (baselineChanged) CalculateMaximumCapacity();
  // cycleChanged counts by itself, since a request beyond a limit can clamp back to the stored
  // length and leave the bytes equal.
  const bool storedChanged = cycleChanged || !sameRecordBytes(&planBefore, &plan, sizeof plan) ||
                             !sameRecordBytes(&staticBefore, &d.NetworkStatic, sizeof d.NetworkStatic);
  const TDiagramRoute* first = list.At(0);
  // Edits of a document without intersections are changes too: they are
  // saved with it, so closing must ask.
  if (storedChanged || (first && first->FirstIntersect[0])) d.DocumentSaved = false;
  for (int i = 0; i < list.Count(); ++i) {
    TDiagramRoute* route = list.At(i);
    route->NotifyCycleCountChanged();
    route->RedrawDiagram();
  }
  MainFormServices().UpdateMainCaption();
  return ratio;
}
