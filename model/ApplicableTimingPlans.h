#pragma once
// The set of timing plans an annotation or trip log applies to.
#include <QString>
#include <cstdint>
#include <vector>

#include "appbase/StreamRecords.h"  // header-only parts: header record and stream

// One timing plan as the "Visible in Timing Plan" menu shows it.
struct TTimingPlanMenuPlan {
  QString Name;
  double CycleLength = 0;  // seconds
};

// One item of that menu: checkable, checks itself when clicked, Tag = plan
// index (-1 for the top-of-list item).
struct TTimingPlanMenuItem {
  QString Caption;
  QString Hint;
  int Tag = 0;
  bool Checked = false;
};

class TApplicableTimingPlans {
 public:
  // 0-based plan indexes without duplicates; ascending when built by AddTimingPlan.
  std::vector<int32_t> SelectedTimingPlans;

  void AddTimingPlan(int32_t timPlan);
  void DeleteTimingPlan(int32_t timPlan);
  bool IncludesTimingPlan(int32_t timPlan) const;
  // Plan timPlan is deleted from the network: drop it, renumber those above.
  void NotifyDeletingTimingPlan(int32_t timPlan);
  // A deleted plan comes back (undo): renumber those at or above it, then
  // with include add it. The exact inverse of NotifyDeletingTimingPlan.
  void NotifyRestoringTimingPlan(int32_t timPlan, bool include);

  // One chunk (Count plan indexes of 4 bytes); an empty set writes nothing.
  void SaveInStream(TStream& stream, uint8_t category, uint8_t subCategory) const;
  // Reads the records of a chunk whose header has just been read, in the
  // stored order. Raises EReadError, leaving the set as it was, when the
  // body runs past the end of the stream.
  void ReadFromStream(TStream& stream, const TStreamRecordHeader& header);

  // The items of the "Visible in Timing Plan" menu: one per plan, preceded by
  // a top-of-list item (tag -1) when topOfList is not empty. Check marks come
  // from the common list of sets when it is given and not empty (checked
  // when every set includes the plan), else from currentPlan. The shell turns
  // the items into menu actions and binds their click handler.
  static std::vector<TTimingPlanMenuItem> BuildSubMenuItems(
      const std::vector<TTimingPlanMenuPlan>& plans, int currentPlan, const QString& topOfList, const QString& hint,
      const std::vector<const TApplicableTimingPlans*>* commonApplicableTimingPlansList);
  // The same over the open document's timing plans and current plan.
  static std::vector<TTimingPlanMenuItem> BuildSubMenuItems(
      const QString& topOfList, const QString& hint,
      const std::vector<const TApplicableTimingPlans*>* commonApplicableTimingPlansList);
};
