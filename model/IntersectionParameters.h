#pragma once
// One intersection instance: its plan-independent record, one timing record
// per network timing plan (same index as the network's plans) and its list of
// measured geographic positions, with the defaults a new intersection gets.
#include <cstdint>
#include <span>
#include <vector>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/ShellServices.h"

// Tag of the constructor that leaves the plan records for a reader to fill.
struct TDeferPlanDefaults {};

class TIntersectionParameters {
 public:
  TIntersectStaticRecord Static;
  std::vector<TIntersectTimingPlanRecord> TimingPlan;
  std::vector<TGPSPositionMeasurement> GPSPosition;
  // Phases of legs a UTDF import left out (most intersections hold none).
  std::vector<TLeftOutPhaseRecord> LeftOutPhase;
  // The barrier and ring of each phase of its controller, where a UTDF
  // import gave them (most intersections hold none).
  std::vector<TPhaseBarrierRecord> FileBarrier;

  // An empty instance: zero records, no plans, no positions (for readers that
  // fill it from a file).
  TIntersectionParameters() = default;

  // A new intersection with its defaults: one plan record per network plan.
  // artNum is the 1-based diagram number, intersection the 1-based position the
  // intersection will take; dgmTimingPlan holds the diagram's plan records.
  // Movement times, the left-turn sequence, the band action and the speed unit
  // come from the preferences (ModelPreferences()). The intersection is not
  // inserted anywhere.
  TIntersectionParameters(std::span<const TNetworkTimingPlanRecord> networkTimingPlans, const ArterialRecord& artRec,
                          std::span<const TDiagramTimingPlanRecord> dgmTimingPlan, int artNum, int intersection);
  // The same with the preference values given.
  TIntersectionParameters(std::span<const TNetworkTimingPlanRecord> networkTimingPlans, const ArterialRecord& artRec,
                          std::span<const TDiagramTimingPlanRecord> dgmTimingPlan, int artNum, int intersection,
                          const ModelPreferenceValues& prefs);

  // The same static record, with the plan records zero: for a reader that
  // overwrites most of them and gives the rest DefaultTimingPlan's values
  // (computing these for every plan first costs more than the read).
  TIntersectionParameters(TDeferPlanDefaults, std::span<const TNetworkTimingPlanRecord> networkTimingPlans,
                          const ArterialRecord& artRec, std::span<const TDiagramTimingPlanRecord> dgmTimingPlan,
                          int artNum, int intersection, const ModelPreferenceValues& prefs);

  // The record a new intersection gets for one network plan. newStatic is the
  // new intersection's static record (the band offsets depend on it);
  // dgmPlan is the diagram's record of the plan, nullptr when it lacks it.
  static void DefaultTimingPlan(TIntersectTimingPlanRecord& plan, const TIntersectStaticRecord& newStatic,
                                const ArterialRecord& artRec, const TNetworkTimingPlanRecord& networkPlan,
                                const TDiagramTimingPlanRecord* dgmPlan, const ModelPreferenceValues& prefs);

  // The name, followed by " (#%d)" with the ID number when that is positive.
  QString NameOfIntAndID() const;

  // True when any lane group of any approach has a nonzero volume in the plan;
  // false for a plan index the intersection does not have.
  bool HasVolumes(int timingPlanIndex) const;
};

// The left-turn default of a new approach: none on the approaches of a
// forbidden one-way direction and its opposite, else the preferred sequence.
SequenceIndex DefaultLeftTurnSequence(DirectionIndex d, DirectionIndex oneWayForbiddenDirection,
                                      SequenceIndex preferred);
