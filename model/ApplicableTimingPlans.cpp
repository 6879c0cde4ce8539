/*
 * Keeps a set of timing plan indexes in step with the network's plan list, stores it as a chunk in
 * a stream and builds the menu items that show it. Adding, deleting and the two notifications all
 * edit one vector of indexes, which refer to plans by position and so must be renumbered whenever
 * a plan goes or comes back. Reading replaces that vector whole, without sorting or removing
 * duplicates, so the other methods do not rely on its order.
 */
#include "model/ApplicableTimingPlans.h"

#include <algorithm>

#include "model/DocumentContext.h"
#include "platform/Delphi.h"

void TApplicableTimingPlans::AddTimingPlan(int32_t timPlan) {
  if (IncludesTimingPlan(timPlan)) return;
  SelectedTimingPlans.push_back(timPlan);
  // Sorts the whole vector instead of inserting in place, since a set read from a stream may be
  // unordered.
  std::sort(SelectedTimingPlans.begin(), SelectedTimingPlans.end());
}

void TApplicableTimingPlans::DeleteTimingPlan(int32_t timPlan) {
  // Every occurrence: a set read from a stream may hold one twice.
  std::erase(SelectedTimingPlans, timPlan);
}

bool TApplicableTimingPlans::IncludesTimingPlan(int32_t timPlan) const {
  // Linear: a set read from a stream keeps its stored order.
  return std::find(SelectedTimingPlans.begin(), SelectedTimingPlans.end(), timPlan) != SelectedTimingPlans.end();
}

void TApplicableTimingPlans::NotifyDeletingTimingPlan(int32_t timPlan) {
  DeleteTimingPlan(timPlan);
  // The deleted index is already gone, so moving the higher ones down cannot make two entries
  // meet: deleting plan 3 turns {1, 3, 4} into {1, 4} and then {1, 3}.
  for (int32_t& p : SelectedTimingPlans)
    if (p > timPlan) --p;
}

void TApplicableTimingPlans::NotifyRestoringTimingPlan(int32_t timPlan, bool include) {
  // Shifting comes before adding, or the restored index would itself be moved up. Restoring plan 3
  // with include turns {1, 3} into {1, 4} and then {1, 3, 4}.
  for (int32_t& p : SelectedTimingPlans)
    if (p >= timPlan) ++p;
  if (include) AddTimingPlan(timPlan);
}

void TApplicableTimingPlans::SaveInStream(TStream& stream, uint8_t category, uint8_t subCategory) const {
  if (SelectedTimingPlans.empty()) return;
  // Count is 16 bits: a set is never that large (one entry per plan), but
  // never let the count wrap and desynchronise the stream.
  const size_t count = std::min<size_t>(SelectedTimingPlans.size(), 0xFFFF);
  TStreamRecordHeader header;
  header.RecordCategory = category;
  header.RecordSubCategory = subCategory;
  header.Count = uint16_t(count);
  header.RecordSize = sizeof(int32_t);
  stream.WriteBuffer(&header, sizeof header);
  stream.WriteBuffer(SelectedTimingPlans.data(), int64_t(count * sizeof(int32_t)));
}

void TApplicableTimingPlans::ReadFromStream(TStream& stream, const TStreamRecordHeader& header) {
  // Checked before the vector is sized or anything is read; the records then go into a local
  // vector, so a throw leaves the current set untouched.
  if (ChunkBodySize(header) > stream.Remaining()) throw EReadError();
  std::vector<int32_t> plans(header.Count, 0);
  if (header.RecordSize == sizeof(int32_t)) {
    stream.ReadBuffer(plans.data(), int64_t(plans.size() * sizeof(int32_t)));
  } else {
    // A 2-byte record fills two bytes of a zeroed entry; a 6-byte record gives its first four and
    // the other two are skipped, keeping the stream aligned to the next record.
    const int64_t copied = std::min<int64_t>(header.RecordSize, sizeof(int32_t));
    for (int32_t& p : plans) {
      stream.ReadBuffer(&p, copied);  // a shorter record fills the low bytes
      if (header.RecordSize > sizeof(int32_t)) stream.Skip(int64_t(header.RecordSize) - int64_t(sizeof(int32_t)));
    }
  }
  SelectedTimingPlans = std::move(plans);
}

namespace {

QString acceleratorPrefix(int k) {
  if (k >= 35) return {};
  // Gives 0 for -1, 1 to 9 for plans 0 to 8 and A to Z for 9 to 34; later plans get no prefix.
  const QChar c = k < 0 ? QChar('0') : k < 9 ? QChar('1' + k) : QChar('A' + (k - 9));
  return Format(QStringLiteral("&%s. "), {c});
}

}  // namespace

std::vector<TTimingPlanMenuItem> TApplicableTimingPlans::BuildSubMenuItems(
    const std::vector<TTimingPlanMenuPlan>& plans, int currentPlan, const QString& topOfList, const QString& hint,
    const std::vector<const TApplicableTimingPlans*>* commonApplicableTimingPlansList) {
  // An empty list must not count as common sets, because all_of over nothing is true and would
  // check every plan.
  const bool useCommon = commonApplicableTimingPlansList && !commonApplicableTimingPlansList->empty();
  std::vector<TTimingPlanMenuItem> items;
  const int n = int(plans.size());
  for (int k = topOfList.isEmpty() ? 0 : -1; k < n; ++k) {
    TTimingPlanMenuItem item;
    item.Tag = k;
    item.Hint = hint;
    if (k < 0) {
      item.Caption = acceleratorPrefix(k) + topOfList;
    } else {
      const TTimingPlanMenuPlan& plan = plans[size_t(k)];
      item.Caption = acceleratorPrefix(k) + Format(QStringLiteral("%s (%.0f sec)"), {plan.Name, plan.CycleLength});
      if (useCommon) {
        item.Checked =
            std::all_of(commonApplicableTimingPlansList->begin(), commonApplicableTimingPlansList->end(),
                        [k](const TApplicableTimingPlans* set) { return set && set->IncludesTimingPlan(k); });
      } else {
        item.Checked = k == currentPlan;
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<TTimingPlanMenuItem> TApplicableTimingPlans::BuildSubMenuItems(
    const QString& topOfList, const QString& hint,
    const std::vector<const TApplicableTimingPlans*>* commonApplicableTimingPlansList) {
  const DocumentContext& doc = DocumentContext::instance();
  // Filled in document order, so each item's Tag is also the index into NetworkTimingPlan.
  std::vector<TTimingPlanMenuPlan> plans;
  plans.reserve(doc.NetworkTimingPlan.size());
  for (const TNetworkTimingPlanRecord& plan : doc.NetworkTimingPlan)
    plans.push_back({plan.TimingPlanName.get(), double(plan.CycleLength)});
  return BuildSubMenuItems(plans, doc.NetworkStatic.CurrentTimingPlan, topOfList, hint,
                           commonApplicableTimingPlansList);
}
