#pragma once
// "Lane Group Parameters" without its window: the volume and saturation-flow
// adjustment inputs of one lane group of one approach in the current timing
// plan, the adjustment factors they give, and applying them to the same lane
// group elsewhere (other lane groups, approaches, intersections, arteries)
// with the like-values rule.
//
// The edited intersection's records are the intersection editor's working
// copy; other targets are written directly.
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
struct IntersectionLink;

inline constexpr const char* kLaneGroupParametersCaption = "Lane Group Parameters";
inline constexpr const char* kLaneGroupParametersWindowIdent = "VolumeAndSaturationFlowAdjustmentFactors";
inline constexpr int kLaneGroupParametersHelpContext = 0;
inline constexpr int kLaneGroupParametersNext = 101;
inline constexpr int kLaneGroupParametersPrevious = 102;

// The include boxes, in the order of the remembered set's bits.
enum TLaneGroupParameterItem : uint8_t {
  lgAverageWidth,
  lgHeavyVehicles,
  lgGrade,
  lgBuses,
  lgCentralBusinessDistrict,
  lgDefaultLaneUtilization,
  lgParkingLane,
  lgPeakHourFactor,
  lgConflictingPeds,
  lgVolumeMultiplier
};
inline constexpr int kLaneGroupParameterItemCount = 10;
inline constexpr uint16_t kLaneGroupIncludeSetFilled = 1u << 10;
// The include boxes' states kept while the program runs (empty at start).
uint16_t& RememberedLaneGroupIncludeSet();

inline constexpr const char* kLaneGroupApplyItems[] = {"all items", "checked items"};
inline constexpr const char* kLaneGroupApplyLaneGroups[] = {"this lane group", "all lane groups"};
inline constexpr const char* kLaneGroupApplyApproaches[] = {"this approach", "all approaches"};
inline constexpr const char* kLaneGroupApplyIntersections[] = {"this intersection", "all intersections"};
inline constexpr const char* kLaneGroupApplyArteries[] = {"this artery", "all arteries"};
// Names of the vehicle-length units, by DistUnitIndex.
inline constexpr const char* kLaneWidthUnitNames[kDistUnitCount] = {"feet", "yards", "miles", "meters", "kilometers"};

struct TLaneGroupParameterScope {
  bool CheckedItemsOnly = false;
  bool Include[kLaneGroupParameterItemCount] = {};
  int LaneGroupScope = 0;     // this lane group, all lane groups
  int ApproachScope = 0;      // this approach, all approaches
  int IntersectionScope = 0;  // this intersection, all intersections
  int ArteryScope = 0;        // counts only with all intersections
  bool ApplyOnlyLike = true;

  // "along" can be chosen: only with all intersections.
  bool ArteryScopeEnabled() const { return IntersectionScope == 1; }
  // "Apply only where initial values are equal" means something.
  bool LikeEnabled() const {
    return LaneGroupScope == 1 || ApproachScope == 1 || IntersectionScope == 1 ||
           (ArteryScopeEnabled() && ArteryScope == 1);
  }
  bool Included(TLaneGroupParameterItem item) const { return !CheckedItemsOnly || Include[item]; }
  bool AnyIncluded() const;
};

// The edited lane group: its records when the dialog opened and as edited.
struct TLaneGroupParametersEdit {
  TDiagramRoute* Route = nullptr;
  IntersectionLink* Node = nullptr;
  DirectionIndex Direction = DIRight;
  LaneGroupIndex LaneGroup = Thru;
  TLaneGroupStaticRecord Initial;
  TLaneGroupTimingPlanRecord InitialPlan;
  TLaneGroupStaticRecord Edited;
  TLaneGroupTimingPlanRecord EditedPlan;
};

// "Lane Group Parameters, Northbound Left turn" (turn names mirrored under
// left-hand drive).
QString LaneGroupParametersCaption(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                   DirectionIndex Direction, LaneGroupIndex LaneGroup, bool LeftHandDrive);

// The highest lane volume the group's volume and lane utilization give:
// round(volume / (factor x lanes)) of the approach's lane groups; 0 without
// lanes or with a factor that is not positive.
int HighestLaneVolume(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                      DirectionIndex Direction, LaneGroupIndex LaneGroup);
// The lane utilization factor a highest lane volume gives: group volume /
// (lanes x highest lane volume) when the group has lanes and the highest lane
// volume is neither 0 nor above the group volume; otherwise the plan's factor
// stays.
void TakeHighestLaneVolume(const TIntersectStaticRecord& Static, TIntersectTimingPlanRecord& Plan,
                           DirectionIndex Direction, LaneGroupIndex LaneGroup, int HighestLaneVolume);

// The factors shown beside the edits, in the order of the labels.
struct TLaneGroupFactors {
  double AverageWidth = 1;
  double HeavyVehicles = 1;
  double Grade = 1;
  double Buses = 1;
  double CentralBusinessDistrict = 1;
  double LaneUtilization = 1;
  double Parking = 1;
  double PeakHour = 1;
};
TLaneGroupFactors LaneGroupFactors(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                                   DirectionIndex Direction, LaneGroupIndex LaneGroup);

struct TLaneGroupApplyOutcome {
  bool Changed = false;  // some target value differs from before
  // Every intersection written, in the order applied.
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> Targets;
  // Those written in the document (not through a working copy).
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> InDocument;
};

// The records an apply writes for a target intersection.
struct TLaneGroupTargetRecords {
  TIntersectStaticRecord* Static = nullptr;
  TIntersectTimingPlanRecord* Plan = nullptr;
};
using TLaneGroupTargetResolver = std::function<TLaneGroupTargetRecords(TDiagramRoute*, IntersectionLink*)>;

// Applies the edit over the scope. Resolve gives each target's records (the
// edited one's working copy among them); empty: every target's own records
// (current plan). A target written in the document has its tightly linked
// instances synchronised and marks the document changed; a lane width changed
// there by more than 0.1 ft on an artery approach changes the diagram's path
// shape.
TLaneGroupApplyOutcome ApplyLaneGroupParameters(const TLaneGroupParametersEdit& Edit,
                                                const TLaneGroupParameterScope& Scope,
                                                const TLaneGroupTargetResolver& Resolve = {});
