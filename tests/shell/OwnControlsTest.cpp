/*
 * Drives the application's own Qt controls through mouse clicks and direct calls, then checks the
 * resulting row order, enabling, geometry and signals. The list and group box tests each begin
 * from a fixture that googletest builds anew, while the label check box and scroll box tests
 * create their widgets locally. Lambdas connected to the controls' signals count or record what
 * was emitted. Within a test the steps build on each other: sort order, check states and counts
 * carry over from one step to the next, so an inserted step changes later expectations.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "shell/OwnControls.h"

namespace {

// ---------------------------------------------------------------------------
// TListViewEx

// A list with comparisons of its own: none, numeric by the first sub-item,
// or by the caption's length.
class ComparingList : public TListViewEx {
 public:
  enum class By { Nothing, FirstSubItemNumber, CaptionLength } by = By::Nothing;
  // Only the sign of the result matters for the order, and 0 means equal. An empty optional is
  // different from 0: it leaves the pair to the list's own text comparison, which the column click
  // test relies on.
  std::optional<int> CompareItems(QTreeWidgetItem* a, QTreeWidgetItem* b) const override {
    switch (by) {
      case By::FirstSubItemNumber:
        return a->text(1).toInt() - b->text(1).toInt();
      case By::CaptionLength:
        return int(a->text(0).size() - b->text(0).size());
      case By::Nothing:
        break;
    }
    return std::nullopt;
  }
};

// Four rows whose order differs by column and by kind of comparison. As text column 1 runs 10,
// 100, 2, 9, but as numbers 2, 9, 10, 100, so a test can tell which comparison was used.
class ListViewExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.setColumnCount(3);
    // Caption, one sub-item, and a second sub-item that "b" lacks.
    add({"b", "10", "x"});
    add({"A", "9", "z"});
    // This is the row without a third text; column(2) reads it as an empty string.
    add({"c", "100"});
    add({"B", "2", "y"});
    QObject::connect(&list, &TListViewEx::BeforeSort, [this](TListViewEx* sender) {
      EXPECT_EQ(sender, &list);
      ++beforeSorts;
    });
    list.resize(400, 200);
    list.show();
  }
  // The list is the item's parent, so it appends the item as the last row and deletes it.
  void add(const QStringList& texts) { new QTreeWidgetItem(&list, texts); }
  QStringList column(int c) const {
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(c);
    return texts;
  }
  // All three must hold: a hidden indicator can still carry a section and an order from an earlier
  // sort.
  bool arrowOn(int c, Qt::SortOrder order) const {
    return list.header()->isSortIndicatorShown() && list.header()->sortIndicatorSection() == c &&
           list.header()->sortIndicatorOrder() == order;
  }

  ComparingList list;
  int beforeSorts = 0;
};

// Each step starts from the rows the previous one left, so the table's order matters. Descending
// negates the comparison instead of reversing the rows: "b" stays ahead of "B" in both directions,
// giving c, b, B, A rather than c, B, b, A.
TEST_F(ListViewExTest, ColumnClicksToggleTheOrderOfTheSameColumnOnly) {
  // Case-insensitive text order: "b" and "B" are equal and keep their order.
  struct Step {
    int clicked;
    TSortOption order;
    QStringList captions;
  } steps[] = {
      {0, soAscending, {"A", "b", "B", "c"}},
      {0, soDescending, {"c", "b", "B", "A"}},
      {0, soAscending, {"A", "b", "B", "c"}},
      // Numbers in a text column sort as text.
      {1, soAscending, {"b", "c", "B", "A"}},  // "10" < "100" < "2" < "9"
      {2, soAscending, {"c", "b", "B", "A"}},  // the missing sub-item counts as empty
      {2, soDescending, {"A", "B", "b", "c"}},
      {1, soAscending, {"b", "c", "B", "A"}},  // a new column starts ascending
  };
  int clicks = 0;
  for (const Step& s : steps) {
    // The point is taken from the section's current position, a little inside its left edge,
    // because QHeaderView treats a press on a section border as a resize.
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {},
                      QPoint(list.header()->sectionViewportPosition(s.clicked) + 5, 5));
    ++clicks;
    EXPECT_EQ(list.SortColumn(), s.clicked);
    EXPECT_EQ(list.SortOrder(), s.order) << clicks;
    EXPECT_EQ(column(0), s.captions) << clicks;
    EXPECT_TRUE(arrowOn(s.clicked, s.order == soAscending ? Qt::AscendingOrder : Qt::DescendingOrder)) << clicks;
  }
  // One BeforeSort for each click, whether it changes the column or only the direction.
  EXPECT_EQ(beforeSorts, clicks);
}

TEST_F(ListViewExTest, NoSortOrderNeitherSortsNorShowsAnArrow) {
  EXPECT_EQ(list.SortOrderFactor(), 0);
  // The column is remembered although nothing is sorted; the rows stay as they were added.
  list.SetSortColumn(1);
  EXPECT_EQ(column(0), (QStringList{"b", "A", "c", "B"}));
  EXPECT_FALSE(list.header()->isSortIndicatorShown());
  EXPECT_EQ(beforeSorts, 0);

  list.SetSortOrder(soDescending);  // sorts by the column set before
  EXPECT_EQ(list.SortOrderFactor(), -1);
  // Column 1 as descending text: "9", "2", "100", "10".
  EXPECT_EQ(column(0), (QStringList{"A", "B", "c", "b"}));
  list.SetSortOrder(soNone);
  EXPECT_FALSE(list.header()->isSortIndicatorShown());
  // Going back to no order removes the arrow but does not restore the order in which the rows were
  // added.
  EXPECT_EQ(column(0), (QStringList{"A", "B", "c", "b"}));
  list.SetSortColumn(5);  // beyond the columns: nothing sorted
  EXPECT_EQ(beforeSorts, 1);
}

TEST_F(ListViewExTest, OwnComparisonIsReversedByDescendingAndNonColumnSortIsStable) {
  // Numeric comparison of column 1, the list's own.
  list.by = ComparingList::By::FirstSubItemNumber;
  list.ColClick(1);
  EXPECT_EQ(column(1), (QStringList{"2", "9", "10", "100"}));
  list.ColClick(1);
  EXPECT_EQ(column(1), (QStringList{"100", "10", "9", "2"}));

  // Comparison by length of the caption: all equal, so the order stays.
  list.by = ComparingList::By::CaptionLength;
  // The rows are now c, b, A, B from the descending sort. The lengths are all 1, so each
  // comparison gives 0; falling back to the text would move "A" and be noticed.
  const QStringList before = column(0);
  list.topLevelItem(2)->setSelected(true);
  list.DoNonColumnSort();
  EXPECT_EQ(column(0), before);
  EXPECT_EQ(list.SortOrder(), soAscending);
  // A sort without a column resets the direction to ascending and leaves -1 as the column, so no
  // header section may show an arrow.
  EXPECT_EQ(list.SortColumn(), -1);
  EXPECT_FALSE(list.header()->isSortIndicatorShown());
  ASSERT_EQ(list.selectedItems().size(), 1);
  EXPECT_EQ(list.selectedItems()[0], list.topLevelItem(2)) << "selection survives the sort";
}

// ---------------------------------------------------------------------------
// TCheckGroupBox

class CheckGroupBoxTest : public ::testing::Test {
 protected:
  // The edits sit at different depths: directly in the outer box, inside a plain frame, and inside
  // a nested group box. Everything descends from form, which deletes it, so the raw pointers need
  // no cleanup.
  void SetUp() override {
    outer = new TCheckGroupBox(QStringLiteral("Outer"), &form);
    outerEdit = new QLineEdit(outer);
    auto* frame = new QFrame(outer);
    frameEdit = new QLineEdit(frame);
    inner = new TCheckGroupBox(QStringLiteral("Inner"), outer);
    innerEdit = new QLineEdit(inner);
  }

  QWidget form;
  TCheckGroupBox* outer;
  QLineEdit* outerEdit;
  QLineEdit* frameEdit;
  TCheckGroupBox* inner;
  QLineEdit* innerEdit;
};

TEST_F(CheckGroupBoxTest, NestedBoxesCombineTheirEnabling) {
  EXPECT_TRUE(outer->Checked());
  EXPECT_TRUE(outer->CheckedEnables());
  inner->SetChecked(false);
  EXPECT_FALSE(innerEdit->isEnabled());
  EXPECT_TRUE(inner->CheckBox()->isEnabled()) << "its own box stays usable";
  EXPECT_TRUE(outerEdit->isEnabled());

  outer->SetChecked(false);
  // Unchecking reaches the nested box's caption box too, since that is part of the outer box's
  // contents.
  for (QWidget* w : {static_cast<QWidget*>(outerEdit), static_cast<QWidget*>(frameEdit),
                     static_cast<QWidget*>(innerEdit), static_cast<QWidget*>(inner->CheckBox())})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(outer->CheckBox()->isEnabled());

  // Checking the outer box again keeps the unchecked inner box's contents off.
  outer->SetChecked(true);
  EXPECT_TRUE(outerEdit->isEnabled());
  EXPECT_TRUE(frameEdit->isEnabled());
  EXPECT_TRUE(inner->CheckBox()->isEnabled());
  EXPECT_FALSE(innerEdit->isEnabled());

  // Disabling the outer box disables everything; enabling it restores the
  // nested states.
  outer->setEnabled(false);
  // Unlike unchecking, disabling the group box also turns off its own caption box.
  EXPECT_FALSE(outer->CheckBox()->isEnabled());
  EXPECT_FALSE(outerEdit->isEnabled());
  EXPECT_FALSE(inner->CheckBox()->isEnabled());
  outer->setEnabled(true);
  EXPECT_TRUE(outerEdit->isEnabled());
  EXPECT_TRUE(inner->CheckBox()->isEnabled());
  EXPECT_FALSE(innerEdit->isEnabled());
  inner->SetChecked(true);
  EXPECT_TRUE(innerEdit->isEnabled());
}

TEST_F(CheckGroupBoxTest, CheckedEnablesFalseInvertsTheBox) {
  int clicks = 0;
  QObject::connect(outer, &TCheckGroupBox::CheckBoxClick, [&](TCheckGroupBox* sender) {
    EXPECT_EQ(sender, outer);
    ++clicks;
  });
  outer->SetCheckedEnables(false);  // checked: contents off
  // In the cases here the contents are on when the check state equals CheckedEnables: checked with
  // false gives off, unchecked with false gives on, unchecked with true gives off.
  EXPECT_FALSE(outer->Enable());
  EXPECT_FALSE(outerEdit->isEnabled());
  EXPECT_FALSE(innerEdit->isEnabled());
  // A click on the caption box unchecks it and enables the contents.
  outer->CheckBox()->click();
  EXPECT_FALSE(outer->Checked());
  EXPECT_TRUE(outer->Enable());
  EXPECT_TRUE(outerEdit->isEnabled());
  EXPECT_TRUE(innerEdit->isEnabled());
  // One signal comes from changing the rule while the box is enabled, the other from the click.
  EXPECT_EQ(clicks, 2);

  // A disabled box does not re-run the enabling when the rule changes.
  outer->setEnabled(false);
  outer->SetCheckedEnables(true);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(outer->Enable());
}

TEST_F(CheckGroupBoxTest, LongerCaptionWidensTheFrameGap) {
  const QFontMetrics metrics(outer->font());
  for (const QString& caption : {QStringLiteral("A"), QStringLiteral("A much longer caption for the box")}) {
    outer->SetCaption(caption);
    const int boxWidth = metrics.horizontalAdvance(caption) + 21;
    EXPECT_EQ(outer->Caption(), caption);
    EXPECT_EQ(outer->CheckBox()->width(), boxWidth);
    EXPECT_EQ(outer->CheckBox()->x(), 6);
    // The group box's title is only blanks, which hold the frame open under the separate caption
    // box.
    EXPECT_TRUE(outer->title().trimmed().isEmpty());
    EXPECT_GE(metrics.horizontalAdvance(outer->title()), boxWidth);
    // With one blank fewer the gap would be too narrow. If a blank were 4 px and the box 30 px
    // wide, 8 blanks (32 px) would pass, while 7 (28 px) fall short.
    EXPECT_LT(metrics.horizontalAdvance(outer->title().chopped(1)), boxWidth)
        << "only as many blanks as the box needs beyond the caption's length";
  }
}

// ---------------------------------------------------------------------------
// TLabelCheckBox

TEST(LabelCheckBoxTest, ClickOnTheLabelTogglesAndWordWrapReachesTheLabel) {
  QWidget form;
  TLabelCheckBox box(&form);
  box.SetCaption(QStringLiteral("Show the intersection names on every diagram page"));
  box.resize(120, 40);
  form.show();
  EXPECT_EQ(box.Label()->x(), 16);
  EXPECT_EQ(box.Label()->width(), 120 - 16);
  // The label carries the caption; text left in the check box would be drawn a second time.
  EXPECT_TRUE(box.text().isEmpty());

  int clicked = 0;
  QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicked; });
  QTest::mouseClick(box.Label(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_TRUE(box.isChecked());
  QTest::mouseClick(box.Label(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_FALSE(box.isChecked());
  // A click on the label emits the check box's own clicked signal, once each time, so existing
  // connections to it keep working.
  EXPECT_EQ(clicked, 2);
  box.setEnabled(false);
  QTest::mouseClick(box.Label(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_FALSE(box.isChecked());

  box.SetWordWrap(true);
  EXPECT_TRUE(box.WordWrap());
  EXPECT_TRUE(box.Label()->wordWrap());
  box.SetAlignment(taLeftJustify);
  // With left justification the label starts at the edge; right justification puts it back at 16.
  EXPECT_EQ(box.Label()->x(), 0);
  box.SetAlignment(taRightJustify);
  EXPECT_EQ(box.Label()->x(), 16);

  // A caption given to the check box itself moves to the label.
  TXCheckBox x(&form);
  x.setText(QStringLiteral("Caption"));
  x.resize(100, 20);
  x.show();
  EXPECT_EQ(x.Caption(), "Caption");
  EXPECT_TRUE(x.text().isEmpty());
  EXPECT_EQ(x.Label()->x(), 19);
}

// ---------------------------------------------------------------------------
// TEvScrollBox

TEST(EvScrollBoxTest, EveryPositionReportsAndTheEndOfADragAddsNothing) {
  TEvScrollBox box;
  auto* content = new QWidget;
  // Content larger than the box in both directions gives both scroll bars a range; without one,
  // the positions set below would be clamped to 0.
  content->resize(2000, 2000);
  box.setWidget(content);
  box.resize(200, 200);
  box.show();
  // Lets the layout settle so that the ranges exist before the drag.
  QApplication::processEvents();
  std::vector<int> h, v;
  QObject::connect(&box, &TEvScrollBox::HScroll,
                   [&](TEvScrollBox* s) { h.push_back(s->horizontalScrollBar()->value()); });
  QObject::connect(&box, &TEvScrollBox::VScroll,
                   [&](TEvScrollBox* s) { v.push_back(s->verticalScrollBar()->value()); });

  QScrollBar* bar = box.horizontalScrollBar();
  bar->setSliderDown(true);  // a thumb drag
  for (int p : {10, 20, 30}) bar->setSliderPosition(p);
  bar->setSliderDown(false);  // end of the drag
  // Releasing the thumb at 30 leaves the value unchanged, so no second 30 is recorded.
  EXPECT_EQ(h, (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(v.empty());
  box.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(h.size(), 3u);
  // The content moves opposite to the bars: 30 from the drag, and the vertical step as recorded,
  // so the test assumes no step size.
  EXPECT_EQ(content->pos(), QPoint(-30, -v[0])) << "reported after the platform scrolled";
}

}  // namespace
