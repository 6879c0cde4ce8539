#include "documents/UndoNetworkOperations.h"

#include <cstring>

#include "appbase/ChangeNotifier.h"
#include "documents/UndoEditOperations.h"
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

namespace {

TIntersectTimingPlanRecord* planOf(IntersectionLink* node, int plan) {
  if (!node || !node->IntersectionParameters) return nullptr;
  auto& plans = node->IntersectionParameters->TimingPlan;
  return plan >= 0 && size_t(plan) < plans.size() ? &plans[size_t(plan)] : nullptr;
}

TIntersectTimingPlanRecord* CurrentPlanOf(IntersectionLink* node) {
  return planOf(node, Doc().currentTimingPlanIndex());
}

float networkCycle() { return Doc().currentTimingPlan().CycleLength; }

void redrawAll() {
  for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->RedrawDiagram();
}

// Per-plan records from the end down to plan + 1 take the one before them;
// the saved record goes into slot plan. The array has just grown by one.
template <class Record>
void reinsertPlan(std::vector<Record>& records, int plan, const Record& saved) {
  if (plan < 0 || records.empty()) return;
  if (size_t(plan) >= records.size()) {
    records.back() = saved;
    return;
  }
  for (size_t k = records.size() - 1; k > size_t(plan); --k) records[k] = records[k - 1];
  records[size_t(plan)] = saved;
}

}  // namespace

// ---------------------------------------------------------------------------

TUndoNetworkOperation::TUndoNetworkOperation()
    : OldNetworkWideParameters(Doc().NetworkStatic), OldNetworkGPSRecord(Doc().currentTimingPlan()) {
  OldAgencyLogoSet.Assign(DocumentAgencyLogoSet());
  const int plan = Doc().currentTimingPlanIndex();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    SavedScales.push_back({route->CurrentPlanRecord().VScale, route->DiagramStatic.HScale});
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TSavedCycleParameters saved;
      std::memset(static_cast<void*>(&saved), 0, sizeof saved);
      if (const TIntersectTimingPlanRecord* p = planOf(n, plan)) {
        for (int dir = 0; dir < kArterialDirectionCount; ++dir)
          saved.Speed[dir] = p->ApproachData[dir].ApproachWide.BandSpeed[scDesignSpeed];
        for (int dir = 0; dir < kDirectionCount; ++dir)
          for (int m = 0; m < kMovementCount; ++m) {
            saved.Split[dir][m] = p->ApproachData[dir].MovementData[m].Split;
            std::memcpy(saved.SequenceSplit[dir][m], p->ApproachData[dir].MovementData[m].SequenceSplit,
                        sizeof saved.SequenceSplit[dir][m]);
          }
        std::memcpy(static_cast<void*>(saved.BandParameter), p->BandParameter, sizeof saved.BandParameter);
        saved.AdjustedCycle = p->IntersectionWide.AdjustedCycle;
      }
      SavedCycleParameters.push_back(saved);
    }
  }
}

bool TUndoNetworkOperation::Execute() {
  DocumentContext& d = Doc();
  d.NetworkStatic = OldNetworkWideParameters;
  TNetworkTimingPlanRecord& planRecord = d.currentTimingPlan();
  const SaturationFlowBaseIndex before = planRecord.SaturationFlowBase;
  planRecord = OldNetworkGPSRecord;
  DocumentAgencyLogoSet().Assign(OldAgencyLogoSet);
  if (Diagrams().IsEmpty()) return true;

  if (before != planRecord.SaturationFlowBase) CalculateMaximumCapacity();
  const int plan = d.currentTimingPlanIndex();
  size_t scale = 0, entry = 0;
  for (int i = 0; i < Diagrams().Count(); ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    if (scale < SavedScales.size()) {
      route->CurrentPlanRecord().VScale = SavedScales[scale].Value1;
      route->DiagramStatic.HScale = SavedScales[scale].Value2;
      ++scale;
    }
    for (IntersectionLink* n = route->FirstIntersect[0]; n && entry < SavedCycleParameters.size();
         n = n->NextIntersect[0], ++entry) {
      TIntersectTimingPlanRecord* p = planOf(n, plan);
      if (!p) continue;
      const TSavedCycleParameters& saved = SavedCycleParameters[entry];
      for (int dir = 0; dir < kArterialDirectionCount; ++dir)
        p->ApproachData[dir].ApproachWide.BandSpeed[scDesignSpeed] = saved.Speed[dir];
      for (int dir = 0; dir < kDirectionCount; ++dir)
        for (int m = 0; m < kMovementCount; ++m) {
          p->ApproachData[dir].MovementData[m].Split = saved.Split[dir][m];
          std::memcpy(p->ApproachData[dir].MovementData[m].SequenceSplit, saved.SequenceSplit[dir][m],
                      sizeof saved.SequenceSplit[dir][m]);
        }
      std::memcpy(static_cast<void*>(p->BandParameter), saved.BandParameter, sizeof p->BandParameter);
      p->IntersectionWide.AdjustedCycle = saved.AdjustedCycle;
    }
    if (route->DiagramForm()) emit ChangeNotifier().DiagramChanged(route, DiagramChange::Scaling);
    route->DgmState |= kDgmStateLayoutChanged;
    route->NotifyCycleCountChanged();
    route->RedrawDiagram();
  }
  MainFormServices().UpdateMainCaption();
  emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes);
  return true;
}

// ---------------------------------------------------------------------------

TUndoNetworkDisplayOption::TUndoNetworkDisplayOption()
    : OldNetworkDisplayOptions(Doc().NetworkStatic.NetworkDisplayOptions),
      ExtNetworkDisplayOptions(Doc().NetworkStatic.ExtNetworkDisplayOptions),
      OldApproachDisplayOption(Doc().NetworkStatic.ApproachDisplayOption) {}

bool TUndoNetworkDisplayOption::Execute() {
  TNetworkStaticRecord& s = Doc().NetworkStatic;
  s.NetworkDisplayOptions = OldNetworkDisplayOptions;
  s.ExtNetworkDisplayOptions = ExtNetworkDisplayOptions;
  s.ApproachDisplayOption = OldApproachDisplayOption;
  NetworkViewServices().InvalidateNetworkView();
  return true;
}

TUndoBackgroundMap::TUndoBackgroundMap() : OldNetworkWideParameters(Doc().NetworkStatic) {}

bool TUndoBackgroundMap::Execute() {
  Doc().NetworkStatic = OldNetworkWideParameters;
  // The view rebuilds its blended map on the next paint.
  NetworkViewServices().InvalidateNetworkView();
  return true;
}

// ---------------------------------------------------------------------------

bool TUndoAddTimingPlan::Execute() {
  DeleteTimingPlan(Doc().timingPlanCount() - 1, false);
  Doc().NetworkStatic.CurrentTimingPlan = -1;
  return SwitchBack();
}

TUndoMergeTimingPlans::TUndoMergeTimingPlans() : SaveNumTimingPlans(Doc().timingPlanCount()) {}

bool TUndoMergeTimingPlans::Execute() {
  const int added = Doc().timingPlanCount() - SaveNumTimingPlans;
  for (int i = 0; i < added; ++i) DeleteTimingPlan(Doc().timingPlanCount() - 1, false);
  Doc().NetworkStatic.CurrentTimingPlan = -1;
  return SwitchBack();
}

TUndoDeleteTimingPlan::TUndoDeleteTimingPlan(int Plan) : SaveDeletedTimingPlan(Plan) {
  DocumentContext& d = Doc();
  if (Plan >= 0 && Plan < d.timingPlanCount()) SaveNetworkTimingPlan = d.NetworkTimingPlan[size_t(Plan)];
  SaveReferencingParts = DocumentParts().IncludingPlan(Plan);
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    if (Plan >= 0 && size_t(Plan) < route->DiagramTimingPlan.size())
      SaveDiagramTimingPlan.push_back(route->DiagramTimingPlan[size_t(Plan)]);
    else
      SaveDiagramTimingPlan.push_back(route->CurrentPlanRecord());
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectTimingPlanRecord* p = planOf(n, Plan);
      SaveIntersectTimingPlan.push_back(p ? *p : TIntersectTimingPlanRecord{});
    }
  }
}

bool TUndoDeleteTimingPlan::Execute() {
  DocumentContext& d = Doc();
  DuplicateTimingPlan(false);
  reinsertPlan(d.NetworkTimingPlan, SaveDeletedTimingPlan, SaveNetworkTimingPlan);

  DocumentParts().RestoringPlan(SaveDeletedTimingPlan, SaveReferencingParts);
  size_t entry = 0;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    if (size_t(k) < SaveDiagramTimingPlan.size())
      reinsertPlan(route->DiagramTimingPlan, SaveDeletedTimingPlan, SaveDiagramTimingPlan[size_t(k)]);
    for (IntersectionLink* n = route->FirstIntersect[0]; n && entry < SaveIntersectTimingPlan.size();
         n = n->NextIntersect[0], ++entry)
      reinsertPlan(n->IntersectionParameters->TimingPlan, SaveDeletedTimingPlan, SaveIntersectTimingPlan[entry]);
  }
  d.NetworkStatic.CurrentTimingPlan = -1;
  return SwitchBack();
}

// ---------------------------------------------------------------------------

TUndoOffsetShiftOperation::TUndoOffsetShiftOperation(float OffsetShift, bool DefyLocks)
    : SaveOffsetShift(-OffsetShift), DefyOffsetLocks(DefyLocks) {}

bool TUndoOffsetShiftOperation::Execute() {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
      if (!p) continue;
      if (DefyOffsetLocks || !(p->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked))
        IncOffset(route, n, true, SaveOffsetShift);
    }
  }
  // The opposite shift can miss the old offsets by a rounding step.
  RestoreCurrentPlanRecords();
  for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->RedrawDiagram();
  return true;
}

TUndoSelectedOffsetShiftOperation::TUndoSelectedOffsetShiftOperation(float OffsetShift, bool DefyLocks)
    : SaveOffsetShift(-OffsetShift), DefyOffsetLocks(DefyLocks) {
  SelectIntersections();
}

bool TUndoSelectedOffsetShiftOperation::IncludeThisIntersect(TDiagramRoute*, IntersectionLink* Intersect) {
  const TIntersectTimingPlanRecord* p = CurrentPlanOf(Intersect);
  if (!p) return false;
  if (!DefyOffsetLocks && (p->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked)) return false;
  return !hasMember(p->IntersectionWide.ExclusionFlags, ShiftOffsetExcluded);
}

bool TUndoSelectedOffsetShiftOperation::Execute() {
  const bool result = TUndoSelectedIntersectOperation::Execute();
  RestoreCurrentPlanRecords();
  return result;
}

bool TUndoSelectedOffsetShiftOperation::UndoSelectedIntersect(IntersectLinkRecord, TDiagramRoute* ArtFrame,
                                                              IntersectionLink* Intersect) {
  IncOffset(ArtFrame, Intersect, true, SaveOffsetShift);
  return true;
}

// ---------------------------------------------------------------------------

bool TUndoSelectedLockTimingsOperation::TIntersectLinkTimingPlanRecord::operator<(
    const TIntersectLinkTimingPlanRecord& o) const {
  const uint16_t a = IntersectLink.NArtery, b = o.IntersectLink.NArtery;
  if (a != b) return a < b;
  const uint16_t i = IntersectLink.NIntersect, j = o.IntersectLink.NIntersect;
  if (i != j) return i < j;
  const int32_t p = TimingPlan, q = o.TimingPlan;
  return p < q;
}

TUndoSelectedLockTimingsOperation::TUndoSelectedLockTimingsOperation(const std::vector<int>& TimPlanList)
    : TimingPlanList(TimPlanList) {
  SelectIntersections();
  for (int plan : TimingPlanList)
    NetworkCycleOptions.push_back(plan >= 0 && plan < Doc().timingPlanCount()
                                      ? Doc().NetworkTimingPlan[size_t(plan)].NetworkCycleOptions
                                      : uint8_t(0));
}

bool TUndoSelectedLockTimingsOperation::IncludeThisIntersect(TDiagramRoute*, IntersectionLink* Intersect) {
  const TIntersectTimingPlanRecord* p = CurrentPlanOf(Intersect);
  return p && !hasMember(p->IntersectionWide.ExclusionFlags, LockTimingsExcluded);
}

void TUndoSelectedLockTimingsOperation::SaveSelectedIntersect(IntersectLinkRecord IntersectLink,
                                                              TDiagramRoute* ArtFrame, IntersectionLink* Intersect) {
  TUndoSelectedIntersectOperation::SaveSelectedIntersect(IntersectLink, ArtFrame, Intersect);
  for (int plan : TimingPlanList) {
    const TIntersectTimingPlanRecord* p = planOf(Intersect, plan);
    if (!p) continue;
    TTimingsLockRecord r;
    r.TimingOptions = p->IntersectionWide.TimingOptions;
    for (int dir = 0; dir < kDirectionCount; ++dir) {
      r.PhaseSequenceLock[dir] = p->ApproachData[dir].ApproachWide.PhaseSequenceLock;
      for (int m = 0; m < kMovementCount; ++m)
        r.SplitFlexibility[dir][m] = p->ApproachData[dir].MovementData[m].SplitFlexibility;
    }
    IntersectTimingsLockMap[{IntersectLink, plan}] = r;
  }
}

bool TUndoSelectedLockTimingsOperation::UndoSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute*,
                                                              IntersectionLink* Intersect) {
  for (int plan : TimingPlanList) {
    auto it = IntersectTimingsLockMap.find({IntersectLink, plan});
    TIntersectTimingPlanRecord* p = planOf(Intersect, plan);
    if (it == IntersectTimingsLockMap.end() || !p) continue;
    const TTimingsLockRecord& r = it->second;
    p->IntersectionWide.TimingOptions = r.TimingOptions;
    for (int dir = 0; dir < kDirectionCount; ++dir) {
      p->ApproachData[dir].ApproachWide.PhaseSequenceLock = r.PhaseSequenceLock[dir];
      for (int m = 0; m < kMovementCount; ++m)
        p->ApproachData[dir].MovementData[m].SplitFlexibility = r.SplitFlexibility[dir][m];
    }
  }
  return true;
}

bool TUndoSelectedLockTimingsOperation::Execute() {
  const bool result = TUndoSelectedIntersectOperation::Execute();
  for (size_t i = 0; i < TimingPlanList.size() && i < NetworkCycleOptions.size(); ++i) {
    const int plan = TimingPlanList[i];
    if (plan >= 0 && plan < Doc().timingPlanCount())
      Doc().NetworkTimingPlan[size_t(plan)].NetworkCycleOptions = NetworkCycleOptions[i];
  }
  RestoreCurrentPlanRecords();
  return result;
}

// ---------------------------------------------------------------------------

TUndoExtrapolateGPSPositions::TUndoExtrapolateGPSPositions() { SelectIntersections(); }

bool TUndoExtrapolateGPSPositions::IncludeThisIntersect(TDiagramRoute*, IntersectionLink* Intersect) {
  return Intersect->IntersectionParameters && Intersect->IntersectionParameters->GPSPosition.empty();
}

bool TUndoExtrapolateGPSPositions::UndoSelectedIntersect(IntersectLinkRecord, TDiagramRoute* ArtFrame,
                                                         IntersectionLink* Intersect) {
  if (!Intersect->IntersectionParameters) return false;
  Intersect->IntersectionParameters->GPSPosition.clear();
  ArtFrame->PathShapeChanged();
  return true;
}

bool TUndoExtrapolateGPSPositions::Execute() {
  const bool result = TUndoSelectedIntersectOperation::Execute();
  if (result && !Diagrams().IsEmpty()) NetworkViewServices().RebuildNetwork(true);
  return result;
}

// ---------------------------------------------------------------------------

TUndoNetworkLayout::TUndoNetworkLayout() {
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
    SavedNetworkPositions.push_back({w.XNtwrk, w.YNtwrk});
  });
}

void TUndoNetworkLayout::WriteBack() const {
  size_t i = 0;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    if (i >= SavedNetworkPositions.size()) return;
    TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
    w.XNtwrk = SavedNetworkPositions[i].Value1;
    w.YNtwrk = SavedNetworkPositions[i].Value2;
    ++i;
  });
}

bool TUndoNetworkLayout::Execute() {
  WriteBack();
  if (Diagrams().IsEmpty()) return true;
  NetworkViewServices().RebuildNetwork(true);
  // The rebuild lays the unplaced intersections out into their records.
  WriteBack();
  return true;
}

TUndoEditGPSPositions::TUndoEditGPSPositions() {
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    SavedGPSPositionMeasurements.push_back(n->IntersectionParameters->GPSPosition);
  });
}

bool TUndoEditGPSPositions::Execute() {
  size_t i = 0;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    if (i < SavedGPSPositionMeasurements.size())
      n->IntersectionParameters->GPSPosition = SavedGPSPositionMeasurements[i];
    ++i;
  });
  for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->PathShapeChanged();
  if (!Diagrams().IsEmpty()) NetworkViewServices().RebuildNetwork(true);
  return true;
}

// ---------------------------------------------------------------------------

TUndoEditMovement::TUndoEditMovement() {
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    for (int dir = 0; dir < kDirectionCount; ++dir) {
      TSavedMovementRecords r;
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      std::memcpy(static_cast<void*>(r.MovementStaticRecords),
                  n->IntersectionParameters->Static.ApproachData[dir].MovementData, sizeof r.MovementStaticRecords);
      if (p)
        std::memcpy(static_cast<void*>(r.MovementTimingPlanRecords), p->ApproachData[dir].MovementData,
                    sizeof r.MovementTimingPlanRecords);
      SavedMovementRecords.push_back(r);
    }
  });
}

bool TUndoEditMovement::Execute() {
  size_t i = 0;
  const float cycle = networkCycle();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TIntersectionParameters& params = *n->IntersectionParameters;
      TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
      for (int dir = 0; dir < kDirectionCount && i < SavedMovementRecords.size(); ++dir, ++i) {
        const TSavedMovementRecords& saved = SavedMovementRecords[i];
        TMovementStaticRecord* current = params.Static.ApproachData[dir].MovementData;
        bool lostTimeDiffered = false, extensionDiffered = false;
        for (int m = 0; m < kMovementCount; ++m) {
          const float savedLost = saved.MovementStaticRecords[m].StartUpLostTime;
          const float savedExt = saved.MovementStaticRecords[m].GreenExtensionTime;
          const float lost = current[m].StartUpLostTime, ext = current[m].GreenExtensionTime;
          lostTimeDiffered = lostTimeDiffered || savedLost != lost;
          extensionDiffered = extensionDiffered || savedExt != ext;
        }
        std::memcpy(static_cast<void*>(current), saved.MovementStaticRecords, sizeof saved.MovementStaticRecords);
        if (!p) continue;
        std::memcpy(static_cast<void*>(p->ApproachData[dir].MovementData), saved.MovementTimingPlanRecords,
                    sizeof saved.MovementTimingPlanRecords);
        // Bands run only along the artery.
        if (dir >= kArterialDirectionCount) continue;
        if (lostTimeDiffered)
          ResetNewBandOff(route->ArterialParameters, params.Static, *p, kAllSpeedCategories, DirectionIndex(dir),
                          cycle);
        if (lostTimeDiffered || extensionDiffered)
          ResetNewBandWidth(route->ArterialParameters, params.Static, *p, kAllSpeedCategories, DirectionIndex(dir),
                            cycle);
      }
    }
    route->RedrawDiagram();
  }
  return true;
}

TUndoEditLaneGroup::TUndoEditLaneGroup() {
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    for (int dir = 0; dir < kDirectionCount; ++dir) {
      TSavedLaneGroupRecords r;
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      std::memcpy(static_cast<void*>(r.LaneGroupStaticRecords),
                  n->IntersectionParameters->Static.ApproachData[dir].LaneGroupData, sizeof r.LaneGroupStaticRecords);
      if (p)
        std::memcpy(static_cast<void*>(r.LaneGroupTimingPlanRecords), p->ApproachData[dir].LaneGroupData,
                    sizeof r.LaneGroupTimingPlanRecords);
      SavedLaneGroups.push_back(r);
    }
  });
}

bool TUndoEditLaneGroup::Execute() {
  size_t i = 0;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    for (int dir = 0; dir < kDirectionCount && i < SavedLaneGroups.size(); ++dir, ++i) {
      const TSavedLaneGroupRecords& saved = SavedLaneGroups[i];
      std::memcpy(static_cast<void*>(n->IntersectionParameters->Static.ApproachData[dir].LaneGroupData),
                  saved.LaneGroupStaticRecords, sizeof saved.LaneGroupStaticRecords);
      if (p)
        std::memcpy(static_cast<void*>(p->ApproachData[dir].LaneGroupData), saved.LaneGroupTimingPlanRecords,
                    sizeof saved.LaneGroupTimingPlanRecords);
    }
  });
  redrawAll();
  return true;
}

// ---------------------------------------------------------------------------

TUndoScaleSpeeds::TUndoScaleSpeeds(int Plan) : ScaledPlan(Plan >= 0 ? Plan : Doc().currentTimingPlanIndex()) {
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    const TIntersectTimingPlanRecord* p = planOf(n, ScaledPlan);
    for (int dir = 0; dir < kDirectionCount; ++dir)
      SavedSpeeds.push_back(p ? float(p->ApproachData[dir].ApproachWide.BandSpeed[scDesignSpeed]) : 0.0f);
  });
}

bool TUndoScaleSpeeds::Execute() {
  size_t i = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    bool changed = false;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TIntersectTimingPlanRecord* p = planOf(n, ScaledPlan);
      for (int dir = 0; dir < kDirectionCount && i < SavedSpeeds.size(); ++dir, ++i) {
        if (!p) continue;
        const float current = p->ApproachData[dir].ApproachWide.BandSpeed[scDesignSpeed];
        if (current == SavedSpeeds[i]) continue;
        p->ApproachData[dir].ApproachWide.BandSpeed[scDesignSpeed] = SavedSpeeds[i];
        changed = true;
      }
    }
    if (changed) route->RedrawDiagram();
  }
  return true;
}

TUndoResetDistances::TUndoResetDistances() {
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    SavedDistances_.push_back(n->IntersectionParameters->Static.IntersectionWide.Distance);
  });
}

bool TUndoResetDistances::Execute() {
  size_t i = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    bool changed = false;
    for (IntersectionLink* n = route->FirstIntersect[0]; n && i < SavedDistances_.size();
         n = n->NextIntersect[0], ++i) {
      TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
      const float current = w.Distance;
      if (current == SavedDistances_[i]) continue;
      w.Distance = SavedDistances_[i];
      changed = true;
    }
    if (changed) {
      route->DgmState |= kDgmStateLayoutChanged;
      route->RedrawDiagram();
    }
  }
  return true;
}
