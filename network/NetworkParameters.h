#pragma once
// The values of the "Network Parameters" dialog and their apply, free of
// windows: the current plan's name, notes, cycle length and its options,
// the first displayed cycle, scale synchronisation, the flow baseline and
// the minimum intersection extent. One apply is one undoable network
// change; a changed cycle length rescales what depends on it.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "appbase/NetworkRecords.h"
#include "model/CycleLengths.h"

class TUndoOperation;

inline constexpr int kNetworkParametersHelpContext = 18;
inline constexpr double kMinNetworkCycleSeconds = kMinCycleLengthSeconds;
inline constexpr double kMaxNetworkCycleSeconds = kMaxCycleLengthSeconds;
// A cycle length within this of the plan's is no change, seconds.
inline constexpr double kCycleChangeToleranceSeconds = 0.1;
inline constexpr double kMinIntersectionExtentFeet = 0.1;
inline constexpr double kMaxIntersectionExtentFeet = 1000.0;
inline constexpr int kNetworkTextBytes = 63;

struct TNetworkParameterValues {
  QString TimingPlanName;
  QString Notes;
  double CycleLength = 0;  // seconds
  bool CycleLengthLocked = false;
  bool ShowCycleTimeOfDay = false;
  bool DisplayNowCycle = false;
  int FirstCycleDisplayed = 0;
  bool SyncVScales = false;
  bool SyncHScales = false;
  SaturationFlowBaseIndex SaturationFlowBase = LinkSatFlow;
  double MinimumIntExtentFt = 0;
};

// The values of the current plan and the network.
TNetworkParameterValues NetworkParameterValues();

// The cycle start times of the day for the list of displayed cycles, from
// the plan's synchronisation time in local time (after 23:02:24 a day is
// taken off) and cycleLength; index: the cycle containing that time. The
// list's index to select: firstCycleDisplayed, except when t=0 lines are not
// labelled by time of day and it lies outside 0 to 43199, then index.
struct TCycleStartList {
  QStringList Lines;
  int ContainingIndex = 0;
  int SelectedIndex = 0;
};
TCycleStartList CycleStartTimesForDialog(const TNetworkTimingPlanRecord& plan, double cycleLength);

// Applies values to the current plan and the network as one network change
// (its undo step added to the document's list first). A cycle length more than 0.1 s from the plan's offers to
// scale the local cycles (else scales the non-fixed splits) and the speeds
// by old / new, resets automatic vertical scales and unlocked band widths
// and checks the clearance times. Always synchronises the scales, recomputes
// the capacities when the flow baseline changed and tells every diagram its
// cycle count changed. The document is marked changed when anything stored
// changed (or, as always, when the first diagram has intersections).
// Returns the ratio old / new (1 when the cycle did not change).
double ApplyNetworkParameters(const TNetworkParameterValues& values);
