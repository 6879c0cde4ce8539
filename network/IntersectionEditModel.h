#pragma once
// What the intersection editor shows, free of widgets: one value per control
// of the editor in the form the control shows it (display units, list items),
// loaded from and saved to an intersection's static record and its record of
// the current timing plan, and the rules that turn one into the other.
//
// The editor window binds its controls to these values; the values of
// controls that are not on screen are carried along unchanged. Most edits
// work on a working copy (the intersection's records with the values saved
// into them); only applying writes the intersection itself.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/CycleLengths.h"
#include "network/IntersectionTimings.h"

class TDiagramRoute;
struct IntersectionLink;

// The display units the editor converts with (the units of measure).
struct TIntersectionEditUnits {
  DistUnitIndex DistanceUnit = DistUnitIndex::foot;
  SpeedUnitIndex SpeedUnit = SpeedUnitIndex::mph;
  // From the preferences' units of measure.
  static TIntersectionEditUnits FromPreferences();
};

inline constexpr double kMaxEditDistance = 999999;
inline constexpr double kMinEditDistanceAtLeftMargin = -999999;
inline constexpr int64_t kMaxIDNumber = 2147483647;
inline constexpr double kMinUserCycleLength = kMinCycleLengthSeconds;
inline constexpr double kMaxUserCycleLength = kMaxCycleLengthSeconds;
// A stored user cycle length at or below this counts as not given.
inline constexpr double kUserCycleNotGiven = kUserCycleLengthNotGiven;

// Decimals of the distance edit: 4 for miles and kilometres, else 1.
int DistanceDecimals(DistUnitIndex unit);
// Lowest distance the edit accepts: max(10^-decimals, 0.1 x the unit's
// factor) behind a previous intersection, else -999999 (the label offset of
// the first intersection).
double DistanceMinimum(DistUnitIndex unit, bool hasPreviousIntersection);
// Feet as the distance edit shows them (rounded to its decimals), and back.
double DisplayDistance(double feet, DistUnitIndex unit);
double FeetFromDisplay(double shown, DistUnitIndex unit);

// The orientation box: 0 = the artery's own, 1..4 = North, South, East, West.
int OrientationItemOf(const ArterialRecord& artery, const TIntersectStaticRecord& Static);
ArtOrientationIndex OrientationFromItem(int item, const ArterialRecord& artery);
// The one-way box: 0 two-way, 1 one-way in the forward direction (Left denied),
// 2 one-way in the reverse direction (Right denied).
int OneWayItemOf(DirectionIndex oneWayDeniedDirection);
DirectionIndex OneWayDeniedFromItem(int item);
// The directions box: 0 both ways, 1 Right only, 2 Left only (Left wins when
// the set holds both).
int ExclusiveItemOf(uint8_t exclusiveDirection);
uint8_t ExclusiveDirectionFromItem(int item, uint8_t stored);

// The thirteen items of the cycle-adjustment box for a network cycle length.
QStringList AdjustedCycleItems(double networkCycleLength);
// "Name (#%d)", the bare name while the ID is not positive.
QString EditorCaption(const QString& name, int64_t id);
// The speed label's text with ", %.1f sec" (distance / speed in feet per
// second) when both are positive; an older suffix is cut at ", ".
QString TravelTimeLabel(const QString& labelText, double distanceFeet, double speedMph);
// The heading of a direction at an orientation: "North", "Right", ... + "bound".
QString BoundName(ArtOrientationIndex orientationOfRight, DirectionIndex direction);
// The one-way and directions items renamed for an orientation.
QStringList OneWayItems(ArtOrientationIndex orientationOfRight);
QStringList ExclusiveDirectionItems(ArtOrientationIndex orientationOfRight);

inline constexpr const char* kOrientationItems[] = {"Rightbound", "Northbound", "Southbound", "Eastbound", "Westbound"};
inline constexpr const char* kOffsetUnitItemFormat = "default (%s)";
inline constexpr const char* kLeftMarginText = "the left margin";

// Every value the editor's controls show.
struct TIntersectionEditValues {
  // Name page
  QString NameOfInt;
  QString Notes;
  double Distance = 0;  // display units
  int64_t IDNumber = 0;
  int OrientationItem = 0;
  int OneWayItem = 0;
  int ExclusiveItem = 0;
  // Cycle, offset and splits
  int AdjustedCycle = 0;
  double UserSpecifiedCycleLength = 0;  // seconds; the network cycle while none is given
  int TransitionMode = 0;
  float Offset = 0;  // percent of the local cycle
  bool OffsetLocked = false;
  bool CycleLocked = false;
  int OffsetReference = 0;
  bool OffsetForSideStreet = false;
  int OffsetUnitItem = 0;  // 0 default, else unit + 1
  int SplitUnitItem = 0;
  float Split[kDirectionCount][kMovementCount] = {};  // percent
  float SequenceSplit[kDirectionCount][kMovementCount][2] = {};  // the phases of a sequence but the last
  uint16_t PhaseNumber[kDirectionCount][kMovementCount] = {};
  // The movement records the phase actions and the movement parameters
  // dialog change (phase number as PhaseNumber above, which wins when both
  // changed), with the plan's split type and override options.
  TMovementStaticRecord MovementStatic[kDirectionCount][kMovementCount];
  uint8_t SplitFlexibility[kDirectionCount][kMovementCount] = {};
  uint8_t MovementTimingOptions[kDirectionCount][kMovementCount] = {};
  int LeftPhaseSeq[kDirectionCount] = {};
  int PedPhaseSeq[kDirectionCount] = {};  // shown for DIRight and DIInto
  bool PermittedLeft[kDirectionCount] = {};
  bool RightTurnOnRed[kDirectionCount] = {};
  int PhaseSequenceLock[kArterialDirectionCount] = {};
  // Green bands and speeds (display values are the window's; these are mph)
  float SpeedValues[kSpeedCategoryCount][kDirectionCount] = {};
  TBandParameterArray BandParameterValues;
  // Lanes, volumes and saturation flows
  uint16_t Volume[kDirectionCount][kLaneGroupCount] = {};
  uint16_t IdealSaturationFlow[kDirectionCount][kLaneGroupCount] = {};
  uint16_t DownStreamCapacity[kArterialDirectionCount] = {};
  uint16_t NumOfLanes[kDirectionCount][kLaneGroupCount] = {};
  bool Shared[kDirectionCount][kLaneGroupCount] = {};
  // The lane-group records the lane group parameters dialog changes (the
  // fields above win when both changed).
  TLaneGroupStaticRecord LaneGroupStatic[kDirectionCount][kLaneGroupCount];
  TLaneGroupTimingPlanRecord LaneGroupPlan[kDirectionCount][kLaneGroupCount];
  int QueueLaneGroup[kArterialDirectionCount] = {};
  // Link colours on the network view
  bool ColorLink[kArterialDirectionCount] = {};
  TColor LinkColor[kArterialDirectionCount] = {};
};

// The pedestrian split exists on DIRight and DIInto only.
constexpr bool SplitControlExists(DirectionIndex d, MovementIndex m) {
  return m != Pedestrian || d == DIRight || d == DIInto;
}

// The editor's values of one intersection with what they were loaded from.
class TIntersectionEditModel {
 public:
  // The diagram and intersection being edited (not owned; the intersection
  // belongs to the diagram).
  void SetIntersection(TDiagramRoute* route, IntersectionLink* node, TIntersectionEditUnits units);
  TDiagramRoute* Route() const { return route_; }
  IntersectionLink* Node() const { return node_; }
  const TIntersectionEditUnits& Units() const { return units_; }
  bool HasPrevious() const;
  bool HasNext() const;

  TIntersectionEditValues Values;

  // Fills Values from the records. The distance is shown rounded to the
  // edit's decimals.
  void LoadControls(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan);
  // Writes Values into the records. A value that is still as loaded writes
  // back the very field it came from, so nothing drifts (the distance keeps
  // its feet, an inherited orientation stays inherited, names keep their
  // bytes); a changed value is converted.
  void SaveControls(TIntersectStaticRecord& Static, TIntersectTimingPlanRecord& Plan) const;
  // Loads the edited intersection's records (current timing plan).
  void LoadIntersection();

  // A copy of the intersection's records with Values saved into it.
  TPseudoStaticIntersectRecord MakeWorkingCopy() const;
  // Values from a working copy changed by a model routine.
  void ReloadFromWorkingCopy(const TPseudoStaticIntersectRecord& copy);

  // 0 normal, 1 not served, 2 not controlled by this signal.
  int GetApproachDesignation(DirectionIndex direction) const;
  int GetControlDesignation(DirectionIndex direction, LaneGroupIndex laneGroup) const;
  // The orientation of the right-bound direction the values describe.
  ArtOrientationIndex EditedOrientation() const;
  // Feet to the next intersection in the direction (DIRight: the next one's
  // distance; DILeft: the distance on screen when a previous one exists).
  double DownstreamDistance(DirectionIndex direction) const;
  // The network cycle length of the current timing plan.
  double NetworkCycleLength() const;
  // The local cycle length of the values (seconds).
  double LocalCycleLength() const;

  // The listed findings the user went on with, per intersection while the
  // editor is open: the same findings of the same values are not asked
  // about again on the next Next, Previous, Apply or OK.
  std::map<const IntersectionLink*, QStringList> AcceptedFindings;

  // The other nodes' plans Set V/C Splits gave with the edited node's plan
  // (Edited): written on apply while that plan is still the one edited.
  struct TControllerPlans {
    TIntersectTimingPlanRecord Edited{};
    std::vector<ControllerVCSplits::Member> Members;
  } ControllerPlans;
  std::vector<ControllerVCSplits::Member> PendingControllerPlans(const TIntersectTimingPlanRecord& Edited) const;

 private:
  TDiagramRoute* route_ = nullptr;
  IntersectionLink* node_ = nullptr;
  TIntersectionEditUnits units_;
  TIntersectionEditValues loaded_;
  TPseudoStaticIntersectRecord loadedFrom_;
};

// The current timing plan's record of an intersection (the plans are never
// empty; a short list gives its last record).
TIntersectTimingPlanRecord& CurrentPlanOf(IntersectionLink& node);
