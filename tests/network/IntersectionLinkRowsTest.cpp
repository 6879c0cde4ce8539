// The intersection-links list without a window: rings listed as groups with
// their bracket images, sorting that keeps groups together, bringing one
// intersection's groups first, and breaking links with their undo.
#include <gtest/gtest.h>

#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/RingChecker.h"
#include "network/IntersectionLinkRows.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/network/NetworkFixture.h"

namespace {

using namespace netfix;

// Three arteries: A (ids 1-3), B (ids 10-11), C (ids 20-21). A2, B1 and C1
// are one intersection (everything ring of three); A3 and B2 share a
// right-bound band ring.
class IntersectionLinkRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    AddArtery(QStringLiteral("Zeta"), East, {100, 500, 500}, 1);
    AddArtery(QStringLiteral("Alpha"), North, {100, 500}, 10);
    AddArtery(QStringLiteral("Mid"), North, {100, 500}, 20);
    ringtest::LinkRing(LTEverything, {{1, 2}, {2, 1}, {3, 1}});
    ringtest::LinkRing(LTBandPrimaryRight, {{1, 3}, {2, 2}});
    MakeIntersectionLinks();
  }
  void TearDown() override { samplenet::ClearDocument(); }
  static std::vector<int> ids(const std::vector<TIntersectionLinkRow>& rows) {
    std::vector<int> v;
    for (const TIntersectionLinkRow& r : rows) v.push_back(IntersectionLinkRowID(r));
    return v;
  }
  static std::vector<int> groups(const std::vector<TIntersectionLinkRow>& rows) {
    std::vector<int> v;
    for (const TIntersectionLinkRow& r : rows) v.push_back(r.Group);
    return v;
  }
  DocumentUndoScope undoScope;
  TUndoList& undo = DocumentUndoList();
};

}  // namespace

TEST_F(IntersectionLinkRowsTest, RingsBecomeGroupsWithBracketImages) {
  const std::vector<TIntersectionLinkRow> rows = BuildIntersectionLinkArray();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(ids(rows), (std::vector<int>{2, 10, 20, 3, 11}));
  EXPECT_EQ(groups(rows), (std::vector<int>{1, 1, 1, 2, 2}));
  EXPECT_EQ(rows[0].Kind, LTEverything);
  EXPECT_EQ(rows[3].Kind, LTBandPrimaryRight);
  // Everything (kind 0): first, middle, last; band kind 3: first, last.
  std::vector<int> images;
  for (size_t i = 0; i < rows.size(); ++i) images.push_back(IntersectionLinkRowImage(rows, i));
  EXPECT_EQ(images, (std::vector<int>{0, 1, 2, 9, 11}));
  EXPECT_EQ(IntersectionLinkRowText(rows[1]),
            Node(1, 1)->IntersectionParameters->NameOfIntAndID() + QStringLiteral(" of Alpha"));
}

// An intersection in two rings is listed in both groups.
TEST_F(IntersectionLinkRowsTest, IntersectionInTwoRingsIsListedTwice) {
  ringtest::LinkRing(LTOffsetOnly, {{1, 2}, {2, 2}});
  const std::vector<TIntersectionLinkRow> rows = BuildIntersectionLinkArray();
  int count = 0;
  for (const TIntersectionLinkRow& r : rows) count += r.Intersection == Node(0, 2) ? 1 : 0;
  EXPECT_EQ(count, 2);
}

// By text the groups follow their alphabetically first member, each group
// whole; by ID descending the groups follow their highest ID.
TEST_F(IntersectionLinkRowsTest, SortingKeepsGroupsTogether) {
  std::vector<TIntersectionLinkRow> rows = BuildIntersectionLinkArray();
  SortIntersectionLinkRows(rows, kLinkRowsTextColumn, true, nullptr);
  // Group 1's best member is "Alpha 10", group 2's "Alpha 11": group 1 first,
  // each group ordered by its texts.
  EXPECT_EQ(ids(rows), (std::vector<int>{10, 20, 2, 11, 3}));
  SortIntersectionLinkRows(rows, kLinkRowsIdColumn, false, nullptr);
  EXPECT_EQ(ids(rows), (std::vector<int>{20, 10, 2, 11, 3}));
  SortIntersectionLinkRows(rows, kLinkRowsIdColumn, true, nullptr);
  EXPECT_EQ(ids(rows), (std::vector<int>{2, 10, 20, 3, 11}));
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[size_t(rows[i].Representative)].Group, rows[i].Group);
}

// Find Links: the groups holding the intersection come first.
TEST_F(IntersectionLinkRowsTest, ShowLinksOfBringsItsGroupsFirst) {
  ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {3, 2}});
  std::vector<TIntersectionLinkRow> rows = BuildIntersectionLinkArray();
  SortIntersectionLinkRows(rows, kLinkRowsShowIntersectColumn, true, Node(1, 2));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].Intersection, Node(1, 2));
  EXPECT_EQ(rows[0].Kind, LTBandPrimaryRight);
  // Groups stay whole after the sort.
  for (size_t i = 1; i + 1 < rows.size(); ++i)
    if (rows[i - 1].Group != rows[i].Group) {
      for (size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[j].Group, rows[i - 1].Group);
    }
}

// Breaking: in a ring of two both leave it; in a ring of three the other two
// stay linked; two rows of a ring of three unlink all; every change one undo
// step; undoing gives the rings back; the rings stay sound throughout.
TEST_F(IntersectionLinkRowsTest, BreakLinksKeepsRingsSoundAndUndoes) {
  std::vector<TIntersectionLinkRow> rows = BuildIntersectionLinkArray();
  bool everything = true;
  // Ring of two (band): one row breaks it for both.
  Doc().DocumentSaved = true;
  EXPECT_EQ(BreakIntersectionLinks({rows[3]}, everything), 1);
  EXPECT_FALSE(everything);
  EXPECT_FALSE(Doc().DocumentSaved);
  ASSERT_TRUE(ringtest::RingsAreSound());
  EXPECT_EQ(ringtest::Record(1, 3, LTBandPrimaryRight), std::make_pair(1, 3));
  EXPECT_EQ(ringtest::Record(2, 2, LTBandPrimaryRight), std::make_pair(2, 2));

  // Ring of three: one row; the other two stay linked.
  EXPECT_EQ(BreakIntersectionLinks({rows[1]}, everything), 1);
  EXPECT_TRUE(everything);
  ASSERT_TRUE(ringtest::RingsAreSound());
  EXPECT_EQ(ringtest::Record(2, 1, LTEverything), std::make_pair(2, 1));
  EXPECT_TRUE(IntersectsAreLinked(Node(0, 2), Node(2, 1), LTEverything));
  EXPECT_EQ(undo.Count(), 2);

  // Both undone: the rings as they were.
  ASSERT_TRUE(undo.UndoLastOperation());
  ASSERT_TRUE(undo.UndoLastOperation());
  ASSERT_TRUE(ringtest::RingsAreSound());
  EXPECT_TRUE(IntersectsAreLinked(Node(1, 1), Node(0, 2), LTEverything));
  EXPECT_TRUE(IntersectsAreLinked(Node(1, 1), Node(2, 1), LTEverything));
  EXPECT_TRUE(IntersectsAreLinked(Node(0, 3), Node(1, 2), LTBandPrimaryRight));

  // Two rows of the ring of three: all three unlinked, two undo steps.
  rows = BuildIntersectionLinkArray();
  EXPECT_EQ(BreakIntersectionLinks({rows[0], rows[1]}, everything), 2);
  ASSERT_TRUE(ringtest::RingsAreSound());
  for (auto [m, p] : {std::make_pair(1, 2), std::make_pair(2, 1), std::make_pair(3, 1)})
    EXPECT_EQ(ringtest::Record(m, p, LTEverything), std::make_pair(m, p));
  EXPECT_EQ(undo.Count(), 2);
  ASSERT_TRUE(undo.UndoLastOperation());
  ASSERT_TRUE(undo.UndoLastOperation());
  ASSERT_TRUE(ringtest::RingsAreSound());
  EXPECT_TRUE(IntersectsAreLinked(Node(0, 2), Node(1, 1), LTEverything));
  EXPECT_TRUE(IntersectsAreLinked(Node(0, 2), Node(2, 1), LTEverything));
}

TEST_F(IntersectionLinkRowsTest, BreakQuestionNamesEveryRowWithPlural) {
  const std::vector<TIntersectionLinkRow> rows = BuildIntersectionLinkArray();
  const QString one = BreakLinkQuestionText({rows[0]});
  EXPECT_TRUE(one.startsWith(QStringLiteral("Break the link to \n   ")));
  const QString two = BreakLinkQuestionText({rows[0], rows[1]});
  EXPECT_TRUE(two.startsWith(QStringLiteral("Break the links to ")));
  EXPECT_TRUE(two.contains(QStringLiteral("\n of\n   Alpha\n")));
  EXPECT_TRUE(two.endsWith(QStringLiteral("?")));
}
