#pragma once
// Applying the intersection editor's values to the edited intersection (the
// current timing plan): the undo operation first, then what changed, the
// offers to carry changes downstream along the artery, the linked instances
// and the views that show the intersection, and the document's changed state.
#include "appbase/IntersectionRecords.h"

class TIntersectionEditModel;

inline constexpr double kSameSpeedTolerance = 0.1;  // mph
inline constexpr double kSameCycleTolerance = 0.1;  // seconds

// What an apply found changed, compared with the intersection before it was
// overwritten (per-plan values of the current plan).
struct TIntersectionChanges {
  bool ID = false;
  bool Distance = false;
  bool DownstreamSaturationAny = false;
  bool Cycle = false;
  bool Offset = false;
  bool OffsetUnit = false;
  bool Reference = false;
  bool SplitUnit = false;
  bool LeftPhase = false;
  bool Splits = false;
  // Movement records: phase numbers, clearances, split types, overrides.
  bool Movements = false;
  bool OneWay = false;
  bool ExclusiveDirection = false;
  bool Orientation = false;
  // By arterial direction (DIRight, DILeft); false for an approach not served.
  bool Speed[kArterialDirectionCount][kSpeedCategoryCount] = {};
  bool BandAction[kArterialDirectionCount][kSpeedCategoryCount] = {};
  bool QueueLaneGroup[kArterialDirectionCount] = {};
  bool ThroughLanes[kArterialDirectionCount] = {};
  bool DownstreamSaturation[kArterialDirectionCount] = {};
  bool ThroughVolume[kArterialDirectionCount] = {};
  bool Lanes[kArterialDirectionCount] = {};  // also for approaches not served
};

// The change flags of the values against the intersection as it is now.
TIntersectionChanges ComputeIntersectionChanges(const TIntersectionEditModel& model);

// Writes the values into the intersection; deltaOffsetSec is the offset
// change (seconds) not yet carried to the linked intersections, set back to
// 0. Returns the change flags. The values are loaded again afterwards, so
// they show what was stored (a direction the user had corrected, say).
TIntersectionChanges ApplyChanges(TIntersectionEditModel& model, double& deltaOffsetSec);
