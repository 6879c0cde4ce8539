#pragma once
// The common shift of every offset of the current timing plan that keeps a
// change of plans gentle: either the chosen intersections' offsets come as
// close to zero as possible, or their offset reference points move as little
// as possible in time of day when the controllers change from or to another
// plan. Window-free; the dialog that asks for the options sits above.
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "platform/DateTime.h"

// Item index of "Specified at Intersection" in the mode list: each
// intersection's own PlanTransitionMode counts.
inline constexpr int kTransitionModeAtIntersection = kPlanTransitionModeCount;

struct TPlanTransitionOptions {
  bool MinimizeChange = false;   // false: aim for zero
  int OtherPlan = -1;            // network plan index of the other plan; outside the plans: the current one
  bool FromOtherPlan = true;     // the change comes from the other plan (else it goes to it)
  TDateTime TransitionTime = 0;  // time of day of the change (the fraction counts)
  int Mode = ptDwell;            // PlanTransitionModeIndex, or kTransitionModeAtIntersection
  double Step = 0.5;             // seconds between tried shifts
};

// One intersection instance as the search counts it: its cost for shift g
// is the remainder of Base + g in its local cycle, transformed by its mode.
struct TTransitionTerm {
  double Cycle = 0;  // local cycle, seconds
  double Base = 0;   // seconds
  PlanTransitionModeIndex Mode = ptDwell;
};

// The terms of every intersection that is not excluded from the transition
// (TransitionOptimizeExcluded in the current plan), each real intersection
// once however many arteries it lies on. Rebuilds the link pointers.
std::vector<TTransitionTerm> GetTransitionTerms(const TPlanTransitionOptions& options);

// Cost of shift g: the sum of the terms' remainders. Aiming for zero the
// remainders count as they are (every term's mode is Dwell).
double TransitionCost(const std::vector<TTransitionTerm>& terms, double g);

// The shift in [0, maxCycle - step/2) on the step grid with the least cost
// (the smallest such shift on a tie); 0 without terms or with a step or a
// cycle that is not a positive finite number.
double FindBestTransitionShift(const std::vector<TTransitionTerm>& terms, double maxCycle, double step);

// The step of the search: 0.5 s, or 0.05 s when offsets are shown with at
// least one decimal.
double TransitionStep(int offsetDecimalPlaces);

// Stores the mode in the current network plan and shifts every offset of the
// network by the best shift (when positive), honouring offset locks unless
// OverrideLocks. Returns the shift applied (0 when none, or when the user
// refused to override a lock).
double OptimizeTimingPlanTransition(const TPlanTransitionOptions& options, bool OverrideLocks);
