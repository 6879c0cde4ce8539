#pragma once
// Undo operations whose snapshot spans the whole network: network
// parameters, network-view display options and background map, timing
// plans added, merged and deleted, overall and selective offset shifts,
// timing locks, network layout, geographic coordinates, movement and lane
// group data, speed scaling and distance recalculation.
//
// Whole-network snapshots are taken and matched again in one fixed order:
// diagrams in list order, each artery from its first intersection, and
// within an intersection the approaches right, left, into, out of.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "appbase/NetworkRecords.h"
#include "documents/AgencyLogo.h"
#include "documents/UndoChangeTimingPlan.h"
#include "documents/UndoOperations.h"
#include "model/DocumentParts.h"

class TDiagramRoute;

#pragma pack(push, 1)
struct TSavedTwoVector {
  float Value1;
  float Value2;
};
static_assert(sizeof(TSavedTwoVector) == 8);

// One intersection's current-plan values that a network change rescales.
struct TSavedCycleParameters {
  float Speed[kArterialDirectionCount];          // design band speed of DIRight and DILeft
  float Split[kDirectionCount][kMovementCount];  // every approach (a cycle change rescales them all)
  float SequenceSplit[kDirectionCount][kMovementCount][2];  // scaled with them
  TBandParameterArray BandParameter;
  AdjustCycLenIndex AdjustedCycle;  // a cycle change may rescale the local cycle
};

struct TSavedMovementRecords {
  TMovementStaticRecord MovementStaticRecords[kMovementCount];
  TMovementTimingPlanRecord MovementTimingPlanRecords[kMovementCount];
};
static_assert(sizeof(TSavedMovementRecords) == 728);

struct TSavedLaneGroupRecords {
  TLaneGroupStaticRecord LaneGroupStaticRecords[kLaneGroupCount];
  TLaneGroupTimingPlanRecord LaneGroupTimingPlanRecords[kLaneGroupCount];
};
static_assert(sizeof(TSavedLaneGroupRecords) == 138);
#pragma pack(pop)

// "Network Change": the network record, the current plan's network record,
// per diagram its vertical and horizontal scale, per intersection the values
// a cycle change rescales.
class TUndoNetworkOperation : public TUndoOperation {
 public:
  TUndoNetworkOperation();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Network Change"); }

  TNetworkStaticRecord OldNetworkWideParameters;
  TNetworkTimingPlanRecord OldNetworkGPSRecord;
  TNetworkAgencyLogoHeadersAndFooters OldAgencyLogoSet;
  std::vector<TSavedCycleParameters> SavedCycleParameters;
  std::vector<TSavedTwoVector> SavedScales;  // VScale of the current plan, HScale
};

// "Network Display Option".
class TUndoNetworkDisplayOption : public TUndoOperation {
 public:
  TUndoNetworkDisplayOption();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Network Display Option"); }

  uint16_t OldNetworkDisplayOptions;
  uint16_t ExtNetworkDisplayOptions;
  TNetworkApproachDisplayOptions OldApproachDisplayOption;
};

// "Background Map Change": the whole network record.
class TUndoBackgroundMap : public TUndoOperation {
 public:
  TUndoBackgroundMap();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Background Map Change"); }

  TNetworkStaticRecord OldNetworkWideParameters;
};

// "Add Timing Plan": made by the duplication before the plan is appended;
// undo deletes the last plan and returns to the plan that was current.
class TUndoAddTimingPlan : public TUndoChangeTimingPlan {
 public:
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Add Timing Plan"); }
};

// "Merge Timing Plans": deletes the plans a merge appended.
class TUndoMergeTimingPlans : public TUndoChangeTimingPlan {
 public:
  TUndoMergeTimingPlans();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Merge Timing Plans"); }

  int32_t SaveNumTimingPlans;
};

// "Delete Timing Plan": the plan's records of the network, every diagram and
// every intersection, and which applicable-plan sets held it.
class TUndoDeleteTimingPlan : public TUndoChangeTimingPlan {
 public:
  explicit TUndoDeleteTimingPlan(int Plan);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Delete Timing Plan"); }

  TNetworkTimingPlanRecord SaveNetworkTimingPlan;
  std::vector<TDiagramTimingPlanRecord> SaveDiagramTimingPlan;
  std::vector<TIntersectTimingPlanRecord> SaveIntersectTimingPlan;
  int32_t SaveDeletedTimingPlan;
  TPartPlanMembership SaveReferencingParts;  // the annotations and trip logs that applied to the plan
};

// "Overall Offset Shift": undone by the opposite shift of every intersection
// not offset-locked in the current plan (of every one when locks were defied).
class TUndoOffsetShiftOperation : public TUndoOperation, public TCurrentPlanSnapshot {
 public:
  TUndoOffsetShiftOperation(float OffsetShift, bool DefyLocks);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Overall Offset Shift"); }

  float SaveOffsetShift;  // seconds, already negated
  bool DefyOffsetLocks;
};

// "Selective Offset Shift": the opposite shift of the intersections the shift
// moved: not offset-locked (unless locks were defied) and not excluded from
// shifting, in the current plan.
class TUndoSelectedOffsetShiftOperation : public TUndoSelectedIntersectOperation, public TCurrentPlanSnapshot {
 public:
  TUndoSelectedOffsetShiftOperation(float OffsetShift, bool DefyLocks);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Selective Offset Shift"); }
  bool IncludeThisIntersect(TDiagramRoute* ArtFrame, IntersectionLink* Intersect) override;
  bool UndoSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute* ArtFrame,
                             IntersectionLink* Intersect) override;

  float SaveOffsetShift;
  bool DefyOffsetLocks;
};

// "Lock/Unlock Timings": the lock settings of the listed plans of every
// intersection not excluded from timing locks, and those plans' network
// cycle options.
class TUndoSelectedLockTimingsOperation : public TUndoSelectedIntersectOperation, public TCurrentPlanSnapshot {
 public:
#pragma pack(push, 1)
  struct TTimingsLockRecord {
    uint8_t TimingOptions;
    TPhaseSequenceLockIndex PhaseSequenceLock[kDirectionCount];
    TSplitFlexibilityIndex SplitFlexibility[kDirectionCount][kMovementCount];
  };
  struct TIntersectLinkTimingPlanRecord {
    IntersectLinkRecord IntersectLink;
    int32_t TimingPlan;
    bool operator<(const TIntersectLinkTimingPlanRecord& o) const;
  };
#pragma pack(pop)

  explicit TUndoSelectedLockTimingsOperation(const std::vector<int>& TimPlanList);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Lock/Unlock Timings"); }
  bool IncludeThisIntersect(TDiagramRoute* ArtFrame, IntersectionLink* Intersect) override;
  void SaveSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute* ArtFrame,
                             IntersectionLink* Intersect) override;
  bool UndoSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute* ArtFrame,
                             IntersectionLink* Intersect) override;

  std::map<TIntersectLinkTimingPlanRecord, TTimingsLockRecord> IntersectTimingsLockMap;
  std::vector<uint8_t> NetworkCycleOptions;  // one per listed plan
  std::vector<int> TimingPlanList;
};

// "Extrapolate Geographic Coordinates": the intersections that had no
// position measurements lose the extrapolated ones again.
class TUndoExtrapolateGPSPositions : public TUndoSelectedIntersectOperation {
 public:
  TUndoExtrapolateGPSPositions();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Extrapolate Geographic Coordinates"); }
  bool IncludeThisIntersect(TDiagramRoute* ArtFrame, IntersectionLink* Intersect) override;
  bool UndoSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute* ArtFrame,
                             IntersectionLink* Intersect) override;
};

// "Network Layout": every intersection's network position.
class TUndoNetworkLayout : public TUndoOperation {
 public:
  TUndoNetworkLayout();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Network Layout"); }
  // The saved positions written back, the network view left alone.
  void WriteBack() const;

  std::vector<TSavedTwoVector> SavedNetworkPositions;  // XNtwrk, YNtwrk
};

// "Geographic Coordinates Change": every intersection's measurements.
class TUndoEditGPSPositions : public TUndoOperation {
 public:
  TUndoEditGPSPositions();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Geographic Coordinates Change"); }

  std::vector<std::vector<TGPSPositionMeasurement>> SavedGPSPositionMeasurements;
};

// "Phase && Movement Change": every approach's movement records.
class TUndoEditMovement : public TUndoOperation {
 public:
  TUndoEditMovement();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Phase && Movement Change"); }

  std::vector<TSavedMovementRecords> SavedMovementRecords;
};

// "Lane Group Change": every approach's lane-group records.
class TUndoEditLaneGroup : public TUndoOperation {
 public:
  TUndoEditLaneGroup();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Lane Group Change"); }

  std::vector<TSavedLaneGroupRecords> SavedLaneGroups;
};

// "Speed Scaling": every approach's design band speed in one plan (the one
// being scaled; -1 = the current plan).
class TUndoScaleSpeeds : public TUndoOperation {
 public:
  explicit TUndoScaleSpeeds(int Plan = -1);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Speed Scaling"); }

  int32_t ScaledPlan;
  std::vector<float> SavedSpeeds;
};

// "Distances Recalculation": every intersection's distance.
class TUndoResetDistances : public TUndoOperation {
 public:
  TUndoResetDistances();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Distances Recalculation"); }
  const std::vector<float>& SavedDistances() const { return SavedDistances_; }

 private:
  std::vector<float> SavedDistances_;
};
