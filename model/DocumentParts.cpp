/*
 * Passes each document-wide operation on to the registered parts, in registration order. Parts are
 * held by plain pointer and not owned, so a part must unregister before it is destroyed. The
 * timing-plan operations work on the sets a part returns from PlanSets, asked once for the
 * document's own items and once per diagram. IncludingPlan and RestoringPlan belong together: the
 * first records membership by position, and the second reads it back by the same positions, so
 * parts, diagrams and items must stand in the same order at both calls.
 */
#include "model/DocumentParts.h"

#include <algorithm>
#include <iterator>

#include "appbase/HookSlots.h"
#include "model/ApplicableTimingPlans.h"
#include "model/Diagrams.h"

void IDocumentPart::SplitDiagram(TDiagramRoute&, TDiagramRoute&, double) {}

void DocumentPartRegistry::Register(IDocumentPart& part) {
  if (std::find(parts_.begin(), parts_.end(), &part) == parts_.end()) parts_.push_back(&part);
}

void DocumentPartRegistry::Unregister(IDocumentPart& part) { std::erase(parts_, &part); }

IDocumentPart* DocumentPartRegistry::At(DocumentPartPlace place) const {
  for (IDocumentPart* p : parts_)
    if (p->Place() == place) return p;
  return nullptr;
}

IDocumentPart* DocumentPartRegistry::ReadingChunk(DocumentPartPlace place, uint8_t category,
                                                  uint8_t subCategory) const {
  for (IDocumentPart* p : parts_)
    if (p->Place() == place && p->ReadsChunk(category, subCategory)) return p;
  return nullptr;
}

void DocumentPartRegistry::Clear() {
  for (IDocumentPart* p : parts_) p->Clear();
}

namespace {

// The document's own scope, then each diagram, in the order a membership
// snapshot keeps them.
std::vector<TDiagramRoute*> partScopes() {
  // The null route stands for the document's own items and takes index 0, so diagram k is found at
  // index k + 1.
  std::vector<TDiagramRoute*> scopes{nullptr};
  for (int k = 0; k < Diagrams().Count(); ++k) scopes.push_back(Diagrams().At(k));
  return scopes;
}

}  // namespace

void DocumentPartRegistry::DeletingTimingPlan(int plan) {
  for (IDocumentPart* p : parts_)
    for (TDiagramRoute* route : partScopes())
      for (TApplicableTimingPlans* set : p->PlanSets(route)) set->NotifyDeletingTimingPlan(plan);
}

TPartPlanMembership DocumentPartRegistry::IncludingPlan(int plan) {
  TPartPlanMembership out;
  for (IDocumentPart* p : parts_) {
    auto& perScope = out.Including.emplace_back();
    for (TDiagramRoute* route : partScopes()) {
      // A list is added even when no item includes the plan; otherwise the positions of later
      // diagrams would shift in the snapshot.
      auto& including = perScope.emplace_back();
      const std::vector<TApplicableTimingPlans*> sets = p->PlanSets(route);
      for (size_t k = 0; k < sets.size(); ++k)
        if (sets[k]->IncludesTimingPlan(plan)) including.push_back(int(k));
    }
  }
  return out;
}

void DocumentPartRegistry::RestoringPlan(int plan, const TPartPlanMembership& membership) {
  static const std::vector<int> kNone;
  const std::vector<TDiagramRoute*> scopes = partScopes();
  for (size_t i = 0; i < parts_.size(); ++i)
    for (size_t s = 0; s < scopes.size(); ++s) {
      // A part or diagram beyond the end of the snapshot gets the empty list: its sets are still
      // notified so that they renumber, but none of them receives the plan.
      const bool known = i < membership.Including.size() && s < membership.Including[i].size();
      const std::vector<int>& including = known ? membership.Including[i][s] : kNone;
      const std::vector<TApplicableTimingPlans*> sets = parts_[i]->PlanSets(scopes[s]);
      for (size_t k = 0; k < sets.size(); ++k)
        sets[k]->NotifyRestoringTimingPlan(plan,
                                           std::find(including.begin(), including.end(), int(k)) != including.end());
    }
}

void DocumentPartRegistry::SplitDiagram(TDiagramRoute& from, TDiagramRoute& to, double distance) {
  for (IDocumentPart* p : parts_) p->SplitDiagram(from, to, distance);
}

std::vector<int> DocumentPartRegistry::ItemCounts() {
  std::vector<int> counts;
  for (IDocumentPart* p : parts_) counts.push_back(int(p->PlanSets(nullptr).size()));
  return counts;
}

void DocumentPartRegistry::ShiftPlansOfAddedItems(const std::vector<int>& countsBefore, int shift) {
  for (size_t i = 0; i < parts_.size() && i < countsBefore.size(); ++i) {
    const std::vector<TApplicableTimingPlans*> sets = parts_[i]->PlanSets(nullptr);
    // With 2 items before the read and 5 after it, items 2, 3 and 4 are shifted. This relies on a
    // part adding the items it reads at the end of its list.
    for (size_t k = size_t(std::max(countsBefore[i], 0)); k < sets.size(); ++k)
      for (int32_t& plan : sets[k]->SelectedTimingPlans) plan += shift;
  }
}

DocumentPartRegistry& DocumentParts() {
  // Built on the first call, so a part that registers from a static initializer of another source
  // file finds the registry ready.
  static DocumentPartRegistry registry;
  return registry;
}

namespace {

// Each place of the diagram file is a slot of the start-up check: served
// when a registered part sits there (else its records are skipped on reading
// and none are written).
[[maybe_unused]] const bool kDocumentPartsListed = RegisterSlotSource("DocumentParts", 3, [](SlotList& list) {
  list.Add("NetworkGroup", DocumentParts().At(DocumentPartPlace::NetworkGroup) != nullptr);
  list.Add("OwnGroup", DocumentParts().At(DocumentPartPlace::OwnGroup) != nullptr);
  list.Add("DiagramGroup", DocumentParts().At(DocumentPartPlace::DiagramGroup) != nullptr);
});

}  // namespace
