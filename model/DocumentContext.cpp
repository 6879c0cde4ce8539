/*
 * Holds the one open network document and the default values a new one starts with. The
 * SetNetwork...ToDefault functions clear a record and then write the fields whose default is not
 * the cleared value; reset() and ClearTimingPlans() build the empty document from them. Code
 * elsewhere reaches the current plan through currentTimingPlan(), which clamps the stored index on
 * each call, so a bad CurrentTimingPlan does not lead outside the vector.
 */
#include "model/DocumentContext.h"

#include <algorithm>

#include "model/ShellServices.h"

namespace {

constexpr TColor kDefaultNetworkBackground = 0x0060D8D8;
constexpr float kDefaultNetworkCycleLength = 80;
const char* const kDefaultTimingPlanName = "Timing Plan 1";

}  // namespace

void SetNetworkStaticToDefault(TNetworkStaticRecord& Rec, float minimumIntExtentFt) {
  Rec.Clear();
  Rec.HideBackgroundMap = 1;
  Rec.BackgroundColor = kDefaultNetworkBackground;
  Rec.MinimumIntExtentFt = minimumIntExtentFt;
}

void SetNetworkStaticToDefault(TNetworkStaticRecord& Rec) {
  SetNetworkStaticToDefault(Rec, ModelPreferences().Values().MinimumIntExtentFt);
}

void SetNetworkTimingPlanToDefault(TNetworkTimingPlanRecord& Rec) {
  Rec.Clear();
  Rec.TimingPlanName.set(QString::fromLatin1(kDefaultTimingPlanName));
  Rec.CycleLength = kDefaultNetworkCycleLength;
  Rec.SyncVScales = 0;
  Rec.SynchedStartPhase = SPRed;
  Rec.SynchedMovement = Through;
  Rec.SynchedArtOrientation = North;
}

bool IsSynchReferenceDefault(const TNetworkTimingPlanRecord& Rec) {
  return Rec.SynchedDiagram == 0 && Rec.SynchedIntersection == 0 && Rec.SynchedStartPhase == SPRed &&
         Rec.SynchedMovement == Through && Rec.SynchedArtOrientation == North;
}

void CopySynchReferenceIfDefault(TNetworkTimingPlanRecord& Target, const TNetworkTimingPlanRecord& Source) {
  if (!IsSynchReferenceDefault(Target)) return;
  Target.SynchedDiagram = Source.SynchedDiagram;
  Target.SynchedIntersection = Source.SynchedIntersection;
  Target.SynchedStartPhase = Source.SynchedStartPhase;
  Target.SynchedMovement = Source.SynchedMovement;
  Target.SynchedArtOrientation = Source.SynchedArtOrientation;
}

DocumentContext& DocumentContext::instance() {
  static DocumentContext context;
  return context;
}

DocumentContext::DocumentContext() { reset(); }

// RunningJobs is left as it is: a TDocumentJobScope alive across a reset still takes its own count
// off when it ends.
void DocumentContext::reset() {
  SetNetworkStaticToDefault(NetworkStatic);
  ClearTimingPlans();
  IntersectionLinksChanged = false;
  DocumentSaved = true;
  DocumentFileName.clear();
  LeftHandDrive = false;
}

void DocumentContext::ClearTimingPlans() {
  NetworkTimingPlan.assign(1, TNetworkTimingPlanRecord{});
  SetNetworkTimingPlanToDefault(NetworkTimingPlan.front());
  NetworkStatic.CurrentTimingPlan = 0;
}

int DocumentContext::currentTimingPlanIndex() const {
  const int n = timingPlanCount();
  const int i = NetworkStatic.CurrentTimingPlan;
  // With 3 plans an index of 2 stays 2, while 3 or -1 gives 0. The stored value itself is not
  // corrected.
  return (i >= 0 && i < n) ? i : 0;
}

TNetworkTimingPlanRecord& DocumentContext::currentTimingPlan() {
  if (NetworkTimingPlan.empty()) ClearTimingPlans();  // restore the invariant rather than index nothing
  return NetworkTimingPlan[size_t(currentTimingPlanIndex())];
}

const TNetworkTimingPlanRecord& DocumentContext::currentTimingPlan() const {
  if (NetworkTimingPlan.empty()) {
    // A const document cannot refill its vector, so an empty one answers with a shared default
    // record, built once on first use.
    static const TNetworkTimingPlanRecord fallback = [] {
      TNetworkTimingPlanRecord r;
      SetNetworkTimingPlanToDefault(r);
      return r;
    }();
    return fallback;
  }
  return NetworkTimingPlan[size_t(currentTimingPlanIndex())];
}
