#pragma once
// Where the network-wide cycle reference (t = 0) of the current timing plan
// fell in real time: typed by the user, or worked back from the moment the
// user saw a chosen interval of a chosen movement begin at an intersection,
// with GPS time when a receiver is tracking. The GPS view's Clocks page is
// the window on it; the computation lives here.
#include <QDate>
#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "platform/DateTime.h"

class TGPSReceiver;

// 1 January of the year before `today`, 00:00 (the Clocks page's date while a
// plan has no synchronisation time).
TDateTime DefaultSynchDate(const QDate& today);

// The chosen synchronisation target as the page's lists give it (-1: no selection).
struct TSynchTarget {
  int Diagram = 0;
  int Intersection = 0;
  StartPhaseIndex StartPhase = SPRed;
  MovementIndex Movement = Through;
  ArtOrientationIndex Orientation = North;  // a compass value
};

// Stores the target and the shown instant (0: none) in the current plan and
// gives every plan still at the default target the same target (not the
// instant); the diagrams are told their cycle count may have changed.
void StoreNetworkGPSParameters(const TSynchTarget& Target, TDateTime DisplayedSynchDateTime);

// The instant to synchronise to: the PC's UTC now, or, with a tracking
// receiver that gives its UTC, that UTC carried forward by the PC time
// passed since the fix arrived (a date whose GPS week number rolled over
// taken back by whole 1024 weeks; one more than a year off otherwise is not
// used).
TDateTime SynchronizationClickTime(TGPSReceiver* Receiver);

// T moved back to the zero-offset point: p = Normalize(BeginThrough + a - b)
// percent of the local cycle (seconds).
TDateTime CycleReferenceBefore(TDateTime T, double LocalCycle, double BeginThrough, double a, double b);

// Works back from the click at T to the current plan's zero-offset point and
// stores it as the plan's SynchedDateTime. False (nothing stored) when the
// artery has no compass orientation (the user is told); a missing movement
// or interval is reported and the click itself is stored. Result: the stored
// instant.
bool SynchronizeClocksAt(TDateTime T, TDateTime& Stored);

inline constexpr int kClocksHelpContext = 199;
