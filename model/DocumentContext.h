#pragma once
// The document globals of the network: the network record, the timing plans
// (never empty) and the document's state flags. One instance for the program;
// reset() returns it to a new, empty document (tests call it between cases).
#include <cstdint>
#include <vector>

#include <QString>

#include "appbase/NetworkRecords.h"

// Fill a record with the network defaults. The one-argument form of the
// static record takes the minimum intersection extent from the preferences.
void SetNetworkStaticToDefault(TNetworkStaticRecord& Rec, float minimumIntExtentFt);
void SetNetworkStaticToDefault(TNetworkStaticRecord& Rec);
void SetNetworkTimingPlanToDefault(TNetworkTimingPlanRecord& Rec);

// The synchronisation reference is still the default one: first intersection
// of the first diagram, red of its northbound through movement.
bool IsSynchReferenceDefault(const TNetworkTimingPlanRecord& Rec);

// When Target's synchronisation reference is still the default, copies
// Source's (diagram, intersection, start phase, movement, orientation);
// SynchedDateTime is never copied.
void CopySynchReferenceIfDefault(TNetworkTimingPlanRecord& Target, const TNetworkTimingPlanRecord& Source);

// The most timing plans a document holds: as many as a diagram file carries
// and its reader takes back. Whatever would add plans past it is refused.
inline constexpr int kMaxTimingPlans = 255;

class DocumentContext {
 public:
  static DocumentContext& instance();

  // The state at program start: default network record (extent from the
  // preferences), one default timing plan, saved, no file name, links not
  // pending, right-hand drive.
  void reset();

  // NetworkTimingPlan back to one default plan; the current plan index
  // follows to 0 so that it never points past the plans.
  void ClearTimingPlans();

  // The current plan index, clamped into the plans (a damaged document may
  // hold any value in CurrentTimingPlan).
  int currentTimingPlanIndex() const;
  TNetworkTimingPlanRecord& currentTimingPlan();
  const TNetworkTimingPlanRecord& currentTimingPlan() const;
  int timingPlanCount() const { return int(NetworkTimingPlan.size()); }

  TNetworkStaticRecord NetworkStatic;
  // One record per timing plan; its index is the timing-plan index everywhere.
  // Never empty: code that removes plans keeps at least one.
  std::vector<TNetworkTimingPlanRecord> NetworkTimingPlan;
  // Stored link records changed: run-time link pointers must be rebuilt.
  bool IntersectionLinksChanged = false;
  // No unsaved change; every model edit clears it.
  bool DocumentSaved = true;
  QString DocumentFileName;
  // Drive rule: left/right roles of turning movements are mirrored.
  bool LeftHandDrive = false;
  // Jobs now working on the document while they let the event loop run
  // (printing, the movie, the optimizer): no command may change or replace
  // the document under them.
  int RunningJobs = 0;
  bool JobRunning() const { return RunningJobs > 0; }

 private:
  DocumentContext();
};

// The open document, for code that reaches it often.
inline DocumentContext& Doc() { return DocumentContext::instance(); }

// Marks a job that works on the document for its lifetime.
class TDocumentJobScope {
 public:
  TDocumentJobScope() { ++Doc().RunningJobs; }
  ~TDocumentJobScope() { --Doc().RunningJobs; }
  TDocumentJobScope(const TDocumentJobScope&) = delete;
  TDocumentJobScope& operator=(const TDocumentJobScope&) = delete;
};
