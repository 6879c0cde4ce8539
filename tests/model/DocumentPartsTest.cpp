// The registry of the document's parts: which part reads a chunk, and the
// plan sets of every part kept in step with the document's timing plans.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "RingChecker.h"
#include "model/ApplicableTimingPlans.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/NetworkEditing.h"

namespace {

TApplicableTimingPlans partsTestSet(std::vector<int32_t> plans) {
  TApplicableTimingPlans set;
  set.SelectedTimingPlans = std::move(plans);
  return set;
}

// A part whose items are plan sets of its own: some of the document's, some
// per diagram; it reads the chunks of one category and subcategory.
struct PartsTestPart : IDocumentPart {
  PartsTestPart(DocumentPartPlace place, uint8_t category, uint8_t sub) : place(place), category(category), sub(sub) {}
  DocumentPartPlace place;
  uint8_t category, sub;
  std::vector<TApplicableTimingPlans> own;
  std::map<TDiagramRoute*, std::vector<TApplicableTimingPlans>> perDiagram;
  int cleared = 0;

  DocumentPartPlace Place() const override { return place; }
  bool ReadsChunk(uint8_t c, uint8_t s) const override { return c == category && s == sub; }
  void Clear() override { ++cleared; }
  std::vector<TApplicableTimingPlans*> PlanSets(TDiagramRoute* route) override {
    std::vector<TApplicableTimingPlans>& items = route ? perDiagram[route] : own;
    std::vector<TApplicableTimingPlans*> sets;
    for (TApplicableTimingPlans& s : items) sets.push_back(&s);
    return sets;
  }
  void SaveInStream(TStream&, TDiagramRoute*) override {}
  void ReadFromStream(TStream&, int, int, TDiagramRoute*) override {}
  void SaveInOldStream(TStream&, TDiagramRoute*) override {}
  void ReadFromOldStream(TStream&, int, int, TDiagramRoute*) override {}
};

std::vector<std::vector<int32_t>> plansOf(PartsTestPart& part, TDiagramRoute* route) {
  std::vector<std::vector<int32_t>> out;
  for (TApplicableTimingPlans* s : part.PlanSets(route)) out.push_back(s->SelectedTimingPlans);
  return out;
}

class DocumentPartsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    SetNetworkEditingHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  PartsTestPart logs{DocumentPartPlace::OwnGroup, 2, 0};
  PartsTestPart notes{DocumentPartPlace::DiagramGroup, 4, 5};
};

}  // namespace

TEST_F(DocumentPartsTest, EachChunkGoesToThePartOfItsPlaceThatReadsIt) {
  PartsTestPart networkNotes{DocumentPartPlace::NetworkGroup, 1, 4};
  PartsTestPart second{DocumentPartPlace::OwnGroup, 3, 0};
  ScopedDocumentPart a(logs), b(notes), c(networkNotes), d(second);
  EXPECT_EQ(DocumentParts().ReadingChunk(DocumentPartPlace::OwnGroup, 2, 7), nullptr);
  EXPECT_EQ(DocumentParts().ReadingChunk(DocumentPartPlace::OwnGroup, 2, 0), &logs);
  EXPECT_EQ(DocumentParts().ReadingChunk(DocumentPartPlace::OwnGroup, 3, 0), &second);
  EXPECT_EQ(DocumentParts().ReadingChunk(DocumentPartPlace::DiagramGroup, 4, 5), &notes);
  // A chunk of another group is not the part's, whatever its numbers.
  EXPECT_EQ(DocumentParts().ReadingChunk(DocumentPartPlace::NetworkGroup, 4, 5), nullptr);
  EXPECT_EQ(DocumentParts().ReadingChunk(DocumentPartPlace::NetworkGroup, 1, 4), &networkNotes);
  EXPECT_EQ(DocumentParts().At(DocumentPartPlace::OwnGroup), &logs);
  DocumentParts().Clear();
  EXPECT_EQ(logs.cleared + notes.cleared + networkNotes.cleared + second.cleared, 4);
}

TEST_F(DocumentPartsTest, UnregisteredPartIsNoLongerReached) {
  {
    ScopedDocumentPart a(logs);
    DocumentParts().Register(logs);  // once only
    EXPECT_EQ(DocumentParts().Parts().size(), 1u);
  }
  EXPECT_TRUE(DocumentParts().Parts().empty());
  DocumentParts().Clear();
  EXPECT_EQ(logs.cleared, 0);
}

// A deleted plan leaves every set, the document's and each diagram's; its
// undo gives it back to exactly the items that had it.
TEST_F(DocumentPartsTest, DeletedPlanComesBackToTheItemsThatHadIt) {
  Doc().NetworkTimingPlan.resize(4);
  TDiagramRoute* first = ringtest::AddDiagram({100});
  TDiagramRoute* second = ringtest::AddDiagram({200});
  ScopedDocumentPart a(logs), b(notes);
  logs.own = {partsTestSet({0, 2}), partsTestSet({1}), partsTestSet({2, 3})};
  notes.perDiagram[first] = {partsTestSet({2})};
  notes.perDiagram[second] = {partsTestSet({0, 1, 3}), partsTestSet({1, 2})};
  const auto ownBefore = plansOf(logs, nullptr);
  const auto firstBefore = plansOf(notes, first);
  const auto secondBefore = plansOf(notes, second);

  const TPartPlanMembership membership = DocumentParts().IncludingPlan(2);
  DocumentParts().DeletingTimingPlan(2);
  EXPECT_EQ(plansOf(logs, nullptr), (std::vector<std::vector<int32_t>>{{0}, {1}, {2}}));
  EXPECT_EQ(plansOf(notes, first), (std::vector<std::vector<int32_t>>{{}}));
  EXPECT_EQ(plansOf(notes, second), (std::vector<std::vector<int32_t>>{{0, 1, 2}, {1}}));

  DocumentParts().RestoringPlan(2, membership);
  EXPECT_EQ(plansOf(logs, nullptr), ownBefore);
  EXPECT_EQ(plansOf(notes, first), firstBefore);
  EXPECT_EQ(plansOf(notes, second), secondBefore);
}

// A timing-plan merge adds items naming the file's plans, which follow the
// document's: only those added are shifted.
TEST_F(DocumentPartsTest, MergeShiftsThePlansOfTheAddedItemsOnly) {
  ScopedDocumentPart a(logs);
  logs.own = {partsTestSet({0, 1})};
  const std::vector<int> before = DocumentParts().ItemCounts();
  EXPECT_EQ(before, std::vector<int>{1});
  logs.own.push_back(partsTestSet({0, 2}));
  PartsTestPart later{DocumentPartPlace::NetworkGroup, 1, 4};
  later.own = {partsTestSet({0})};
  ScopedDocumentPart b(later);
  DocumentParts().ShiftPlansOfAddedItems(before, 3);
  EXPECT_EQ(plansOf(logs, nullptr), (std::vector<std::vector<int32_t>>{{0, 1}, {3, 5}}));
  EXPECT_EQ(plansOf(later, nullptr), (std::vector<std::vector<int32_t>>{{0}}));
}
