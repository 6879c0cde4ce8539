#pragma once
// Which band controls the intersection editor's green bands page offers:
// the action items of each band source and the visibility rules of the band
// values, arrows, labels, speeds and the linked-band note, worked out from
// the edited intersection's place on its artery. Window-free.
#include <QString>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TIntersectionEditModel;

inline constexpr const char* kLinkedBandMemoFormat =
    "The band downstream from this approach is linked to %s of %s and is controlled by the Intersection Parameters "
    "at that intersection.";
inline constexpr const char* kBandOffsetTypeItems[kBandOffsetTypeCount] = {"Each Cycle", "Time of Day - Controlled",
                                                                           "Time of Day - Unconstrained"};

// All eight actions for the through source where a band can continue (an
// intersection that is not the first of its band direction); else "Start"
// and "Stop".
std::vector<BandActionIndex> BandActionItems(BandSourceIndex Source, bool FirstInDirection);
// The action the box shows for a stored one: a turn source, or the through
// source at the first intersection, shows "Start" for "Continue" and for
// "Taper" to "Clip & Start".
BandActionIndex ShownBandAction(BandSourceIndex Source, bool FirstInDirection, BandActionIndex Stored);

// The edited intersection's situation for both band directions (DIRight, DILeft).
struct TBandSituation {
  DiagramTypeIndex DiagramType = TimeSpace;
  int Designation[kDirectionCount] = {};  // 0 served, 1 not served, 2 not controlled
  bool First[kArterialDirectionCount] = {};
  bool Last[kArterialDirectionCount] = {};
  bool Elsewhere[kArterialDirectionCount] = {};  // the band downstream is governed elsewhere
  bool Continues[kArterialDirectionCount] = {};
  bool AnyBand[kArterialDirectionCount] = {};
  TSpeedCategoryIndex Category = scDesignSpeed;
  SequenceIndex LeftPhaseSeq[kDirectionCount] = {};
  // The band values of the shown category.
  BandActionIndex Action[kArterialDirectionCount][kBandSourceCount] = {};
  TBandOffsetIndex OffsetType[kArterialDirectionCount][kBandSourceCount] = {};
  // The linked-band note of each direction (empty when not elsewhere).
  QString Memo[kArterialDirectionCount];
};

// Fills the situation from the model's values (Category's band values).
TBandSituation BandSituationOf(const TIntersectionEditModel& Model, TSpeedCategoryIndex Category);

// The band controls of one band (direction, source) that are shown.
struct TBandControlsShown {
  bool Speed = false;      // the speed edit of the direction's approach, its label and trip-log button
  bool ActionBox = false;  // (never for the lagging left turn)
  bool Arrow = false;
  bool Memo = false;
  bool ActionLabel = false;
  bool Offset = false;  // the offset edit and its lock
  bool Specifier = false;
  bool TimeOfDay = false;  // the time-of-day and interval pickers
  bool Width = false;      // the width and its lock
  bool LagLeftValues = false;
  bool OffsetLabel = false;
  bool TimeOfDayLabel = false;
  bool WidthLabel = false;
};
TBandControlsShown BandControlVisibility(const TBandSituation& S, DirectionIndex Direction, BandSourceIndex Source);

// The cross-street speeds show only on a platoon-progression diagram while
// neither arterial direction is uncontrolled.
bool CrossStreetSpeedsShown(const TBandSituation& S);
