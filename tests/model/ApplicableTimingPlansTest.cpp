/*
 * Checks a set of timing plan numbers in three roles: as a sorted list that follows the deletion
 * and restoring of plans, as a chunk in a stream, and as the source of the check marks in a plan
 * submenu. Plan numbers are 0-based positions in a plan list, so removing a plan moves the higher
 * numbers down by one. The tests compare SelectedTimingPlans directly, which makes the stored
 * order part of what they check.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/ApplicableTimingPlans.h"
#include "model/DocumentContext.h"

namespace {

using Plans = std::vector<int32_t>;

TApplicableTimingPlans setOf(const Plans& plans) {
  TApplicableTimingPlans set;
  for (int32_t p : plans) set.AddTimingPlan(p);
  return set;
}

TEST(ApplicableTimingPlansTest, AddKeepsASortedSetWithoutDuplicates) {
  TApplicableTimingPlans set = setOf({5, 1, 3, 1});
  EXPECT_EQ(set.SelectedTimingPlans, (Plans{1, 3, 5}));
  EXPECT_TRUE(set.IncludesTimingPlan(3));
  EXPECT_FALSE(set.IncludesTimingPlan(2));
  set.DeleteTimingPlan(3);
  // Deleting a plan that is not in the set changes nothing.
  set.DeleteTimingPlan(4);
  EXPECT_EQ(set.SelectedTimingPlans, (Plans{1, 5}));
}

TEST(ApplicableTimingPlansTest, DeletingAndRestoringPlans) {
  struct Case {
    Plans before;
    int32_t plan;
    Plans afterDelete;
    bool include;
    Plans afterRestore;
  };
  // Deleting plan 2 from {0, 2, 5} drops the 2 and turns 5 into 4; restoring moves numbers from 2
  // upwards up again and puts the 2 back. {0, 2, 3} and {0, 3} both become {0, 2}, so the set
  // alone can't tell whether it held the plan: the include flag has to say so.
  const Case cases[] = {
      {{0, 2, 5}, 2, {0, 4}, true, {0, 2, 5}},
      {{0, 2, 3}, 2, {0, 2}, true, {0, 2, 3}},
      {{0, 3}, 2, {0, 2}, false, {0, 3}},
      {{0, 1}, 0, {0}, true, {0, 1}},
      {{4}, 7, {4}, false, {4}},
  };
  for (const Case& c : cases) {
    TApplicableTimingPlans set = setOf(c.before);
    set.NotifyDeletingTimingPlan(c.plan);
    EXPECT_EQ(set.SelectedTimingPlans, c.afterDelete) << c.plan;
    set.NotifyRestoringTimingPlan(c.plan, c.include);
    EXPECT_EQ(set.SelectedTimingPlans, c.afterRestore) << c.plan;
  }
}

TEST(ApplicableTimingPlansTest, RestoreUndoesDeleteForEverySetOfSixPlans) {
  for (int mask = 0; mask < 64; ++mask) {
    // The bits of mask choose the plans: 37 is binary 100101 and gives {0, 2, 5}. Pushing them in
    // rising order lets the list be compared with the sorted set as it stands.
    Plans plans;
    for (int p = 0; p < 6; ++p)
      if (mask & (1 << p)) plans.push_back(p);
    for (int32_t deleted = 0; deleted < 6; ++deleted) {
      TApplicableTimingPlans set = setOf(plans);
      const bool had = set.IncludesTimingPlan(deleted);
      set.NotifyDeletingTimingPlan(deleted);
      // The size drops only by the deleted plan itself; moving the higher numbers down must not
      // make two of them fall together.
      EXPECT_EQ(set.SelectedTimingPlans.size(), plans.size() - (had ? 1 : 0));
      set.NotifyRestoringTimingPlan(deleted, had);
      EXPECT_EQ(set.SelectedTimingPlans, plans) << "mask " << mask << " plan " << deleted;
    }
  }
}

TEST(ApplicableTimingPlansTest, ChunkBytes) {
  TMemoryStream s;
  setOf({}).SaveInStream(s, 4, 5);
  EXPECT_EQ(s.Size(), 0);  // an empty set writes no header either
  // The first eight bytes carry the two arguments, the record count 2 and the record size 4, low
  // byte first. The plans follow in sorted order, not in the order they were added.
  setOf({3, 1}).SaveInStream(s, 4, 5);
  EXPECT_EQ(s.Memory(), QByteArray::fromHex("0405020004000000"
                                            "01000000"
                                            "03000000"));

  s.SetPosition(0);
  TStreamRecordHeader h;
  s.ReadBuffer(&h, sizeof h);
  TApplicableTimingPlans back;
  back.ReadFromStream(s, h);
  EXPECT_EQ(back.SelectedTimingPlans, (Plans{1, 3}));
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(ApplicableTimingPlansTest, ReadingChunksOfOtherRecordSizes) {
  struct Case {
    const char* name;
    QByteArray chunk;
    Plans expected;
  };
  // The record size comes from the chunk, not from the program. Of a longer record only the first
  // four bytes count; a shorter one is widened without a sign, so ffff becomes 65535 and not -1.
  // Reading doesn't sort, unlike AddTimingPlan.
  const Case cases[] = {
      {"stored order is kept",
       QByteArray::fromHex("0105020004000000"
                           "03000000"
                           "01000000"),
       {3, 1}},
      {"eight bytes a record",
       QByteArray::fromHex("0105020008000000"
                           "02000000ffffffff"
                           "07000000eeeeeeee"),
       {2, 7}},
      {"two bytes a record",
       QByteArray::fromHex("0105020002000000"
                           "0201"
                           "ffff"),
       {0x0102, 0xFFFF}},
      {"no records", QByteArray::fromHex("0105000004000000"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra byte stands for whatever follows the chunk in a stream; the position check shows
    // that reading stops in front of it.
    TMemoryStream s(c.chunk + QByteArray::fromHex("aa"));
    TStreamRecordHeader h;
    s.ReadBuffer(&h, sizeof h);
    // Starting with plan 9 shows that reading replaces the contents, even when the chunk has no
    // records.
    TApplicableTimingPlans set = setOf({9});
    set.ReadFromStream(s, h);
    EXPECT_EQ(set.SelectedTimingPlans, c.expected);
    EXPECT_EQ(s.Position(), c.chunk.size());
  }
}

TEST(ApplicableTimingPlansTest, TruncatedOrHostileChunkIsRefused) {
  // The first chunk announces 65535 records and holds one, the second gives a record size far
  // beyond its data, and the third ends halfway through its second record.
  const QByteArray chunks[] = {
      QByteArray::fromHex("0105ffff04000000"
                          "01000000"),
      QByteArray::fromHex("01050100ffffffff"
                          "01000000"),
      QByteArray::fromHex("0105020004000000"
                          "01000000"
                          "0200"),
  };
  for (const QByteArray& chunk : chunks) {
    TMemoryStream s(chunk);
    TStreamRecordHeader h;
    s.ReadBuffer(&h, sizeof h);
    TApplicableTimingPlans set = setOf({4});
    EXPECT_THROW(set.ReadFromStream(s, h), EReadError);
    // A failed read leaves the old plans in place, so the set may change only once the records
    // have been read.
    EXPECT_EQ(set.SelectedTimingPlans, (Plans{4}));
  }
}

std::vector<TTimingPlanMenuPlan> planList(int n) {
  std::vector<TTimingPlanMenuPlan> plans;
  for (int k = 0; k < n; ++k) plans.push_back({QStringLiteral("Plan %1").arg(k), 60.0 + k});
  return plans;
}

TEST(ApplicableTimingPlansTest, MenuCaptionsAndTags) {
  const auto items = TApplicableTimingPlans::BuildSubMenuItems(planList(40), 2, QStringLiteral("All Plans"),
                                                               QStringLiteral("Show in this plan"), nullptr);
  ASSERT_EQ(items.size(), 41u);
  struct Expect {
    int index;
    int tag;
    const char* caption;
  };
  // Shortcut keys run 1 to 9 and then A to Z, with 0 for the top item, so the last key falls on
  // index 35 and later captions have none. With a top item, the tag is the index less one.
  const Expect expect[] = {
      {0, -1, "&0. All Plans"},       {1, 0, "&1. Plan 0 (60 sec)"},    {9, 8, "&9. Plan 8 (68 sec)"},
      {10, 9, "&A. Plan 9 (69 sec)"}, {35, 34, "&Z. Plan 34 (94 sec)"}, {36, 35, "Plan 35 (95 sec)"},
      {40, 39, "Plan 39 (99 sec)"},
  };
  for (const Expect& e : expect) {
    EXPECT_EQ(items[size_t(e.index)].Tag, e.tag);
    EXPECT_EQ(items[size_t(e.index)].Caption, QString::fromUtf8(e.caption));
    EXPECT_EQ(items[size_t(e.index)].Hint, QStringLiteral("Show in this plan"));
  }
  for (const auto& item : items) EXPECT_EQ(item.Checked, item.Tag == 2) << item.Tag;

  // Without a top caption there is no top item: plan 0 moves to index 0, though its shortcut stays
  // 1.
  const auto plain = TApplicableTimingPlans::BuildSubMenuItems(planList(2), 0, QString(), QString(), nullptr);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].Tag, 0);
  EXPECT_TRUE(TApplicableTimingPlans::BuildSubMenuItems({}, 0, QString(), QString(), nullptr).empty());

  std::vector<TTimingPlanMenuPlan> odd = {{QStringLiteral("AM Peak"), 89.6}, {QStringLiteral("Night"), 45.2}};
  const auto rounded = TApplicableTimingPlans::BuildSubMenuItems(odd, 0, QString(), QString(), nullptr);
  EXPECT_EQ(rounded[0].Caption, QStringLiteral("&1. AM Peak (90 sec)"));
  EXPECT_EQ(rounded[1].Caption, QStringLiteral("&2. Night (45 sec)"));
}

TEST(ApplicableTimingPlansTest, MenuChecksFromCommonSets) {
  const TApplicableTimingPlans a = setOf({-1, 1, 2}), b = setOf({-1, 2, 3}), c = setOf({});
  struct Case {
    const char* name;
    std::vector<const TApplicableTimingPlans*> sets;
    std::vector<bool> checked;  // tags -1, 0, 1, 2, 3
  };
  // A plan is checked only when every set in the list includes it: {-1, 1, 2} and {-1, 2, 3} share
  // plan 2. They share -1 as well, yet the top item stays unchecked. An empty list falls back to
  // the current plan, here 0.
  const Case cases[] = {
      {"one set", {&a}, {false, false, true, true, false}},
      {"agreeing on plan 2 only", {&a, &b}, {false, false, false, true, false}},
      {"an empty set disagrees with all", {&a, &c}, {false, false, false, false, false}},
      {"empty list: the current plan", {}, {false, true, false, false, false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto items =
        TApplicableTimingPlans::BuildSubMenuItems(planList(4), 0, QStringLiteral("Top"), QString(), &k.sets);
    ASSERT_EQ(items.size(), 5u);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].Checked, k.checked[i]) << items[i].Tag;
  }
}

}  // namespace

namespace {

// This overload takes names, cycle lengths and the current plan from the document. As the document
// is one shared instance, it is reset before and after.
TEST(ApplicableTimingPlansTest, MenuOverTheDocumentsPlans) {
  DocumentContext& doc = DocumentContext::instance();
  doc.reset();
  doc.NetworkTimingPlan.resize(2);
  doc.NetworkTimingPlan[0].TimingPlanName.set(QStringLiteral("AM Peak"));
  doc.NetworkTimingPlan[0].CycleLength = 100;
  doc.NetworkTimingPlan[1].TimingPlanName.set(QStringLiteral("Night"));
  doc.NetworkTimingPlan[1].CycleLength = 60;
  doc.NetworkStatic.CurrentTimingPlan = 1;
  const auto items = TApplicableTimingPlans::BuildSubMenuItems(QString(), QString(), nullptr);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Caption, QStringLiteral("&1. AM Peak (100 sec)"));
  EXPECT_EQ(items[1].Caption, QStringLiteral("&2. Night (60 sec)"));
  EXPECT_FALSE(items[0].Checked);
  EXPECT_TRUE(items[1].Checked);
  doc.reset();
}

}  // namespace
