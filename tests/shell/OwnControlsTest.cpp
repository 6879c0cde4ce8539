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

class ListViewExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.setColumnCount(3);
    // Caption, one sub-item, and a second sub-item that "b" lacks.
    add({"b", "10", "x"});
    add({"A", "9", "z"});
    add({"c", "100"});
    add({"B", "2", "y"});
    list.OnBeforeSort = [this](TListViewEx*) { ++beforeSorts; };
    list.resize(400, 200);
    list.show();
  }
  void add(const QStringList& texts) { new QTreeWidgetItem(&list, texts); }
  QStringList column(int c) const {
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(c);
    return texts;
  }
  bool arrowOn(int c, Qt::SortOrder order) const {
    return list.header()->isSortIndicatorShown() && list.header()->sortIndicatorSection() == c &&
           list.header()->sortIndicatorOrder() == order;
  }

  TListViewEx list;
  int beforeSorts = 0;
};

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
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {},
                      QPoint(list.header()->sectionViewportPosition(s.clicked) + 5, 5));
    ++clicks;
    EXPECT_EQ(list.SortColumn(), s.clicked);
    EXPECT_EQ(list.SortOrder(), s.order) << clicks;
    EXPECT_EQ(column(0), s.captions) << clicks;
    EXPECT_TRUE(arrowOn(s.clicked, s.order == soAscending ? Qt::AscendingOrder : Qt::DescendingOrder)) << clicks;
  }
  EXPECT_EQ(beforeSorts, clicks);
}

TEST_F(ListViewExTest, NoSortOrderNeitherSortsNorShowsAnArrow) {
  EXPECT_EQ(list.SortOrderFactor(), 0);
  list.SetSortColumn(1);
  EXPECT_EQ(column(0), (QStringList{"b", "A", "c", "B"}));
  EXPECT_FALSE(list.header()->isSortIndicatorShown());
  EXPECT_EQ(beforeSorts, 0);

  list.SetSortOrder(soDescending);  // sorts by the column set before
  EXPECT_EQ(list.SortOrderFactor(), -1);
  EXPECT_EQ(column(0), (QStringList{"A", "B", "c", "b"}));
  list.SetSortOrder(soNone);
  EXPECT_FALSE(list.header()->isSortIndicatorShown());
  EXPECT_EQ(column(0), (QStringList{"A", "B", "c", "b"}));
  list.SetSortColumn(5);  // beyond the columns: nothing sorted
  EXPECT_EQ(beforeSorts, 1);
}

TEST_F(ListViewExTest, OwnComparisonIsReversedByDescendingAndNonColumnSortIsStable) {
  // Numeric comparison of column 1, the list's own.
  list.OnCompare = [](QTreeWidgetItem* a, QTreeWidgetItem* b) { return a->text(1).toInt() - b->text(1).toInt(); };
  list.ColClick(1);
  EXPECT_EQ(column(1), (QStringList{"2", "9", "10", "100"}));
  list.ColClick(1);
  EXPECT_EQ(column(1), (QStringList{"100", "10", "9", "2"}));

  // Comparison by length of the caption: all equal, so the order stays.
  list.OnCompare = [](QTreeWidgetItem* a, QTreeWidgetItem* b) { return int(a->text(0).size() - b->text(0).size()); };
  const QStringList before = column(0);
  list.topLevelItem(2)->setSelected(true);
  list.DoNonColumnSort();
  EXPECT_EQ(column(0), before);
  EXPECT_EQ(list.SortOrder(), soAscending);
  EXPECT_EQ(list.SortColumn(), -1);
  EXPECT_FALSE(list.header()->isSortIndicatorShown());
  ASSERT_EQ(list.selectedItems().size(), 1);
  EXPECT_EQ(list.selectedItems()[0], list.topLevelItem(2)) << "selection survives the sort";
}

// ---------------------------------------------------------------------------
// TCheckGroupBox

class CheckGroupBoxTest : public ::testing::Test {
 protected:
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
  outer->OnCheckBoxClick = [&](TCheckGroupBox* sender) {
    EXPECT_EQ(sender, outer);
    ++clicks;
  };
  outer->SetCheckedEnables(false);  // checked: contents off
  EXPECT_FALSE(outer->Enable());
  EXPECT_FALSE(outerEdit->isEnabled());
  EXPECT_FALSE(innerEdit->isEnabled());
  // A click on the caption box unchecks it and enables the contents.
  outer->CheckBox()->click();
  EXPECT_FALSE(outer->Checked());
  EXPECT_TRUE(outer->Enable());
  EXPECT_TRUE(outerEdit->isEnabled());
  EXPECT_TRUE(innerEdit->isEnabled());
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
    EXPECT_TRUE(outer->title().trimmed().isEmpty());
    EXPECT_GE(metrics.horizontalAdvance(outer->title()), boxWidth);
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
  EXPECT_TRUE(box.text().isEmpty());

  int clicked = 0;
  QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicked; });
  QTest::mouseClick(box.Label(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_TRUE(box.isChecked());
  QTest::mouseClick(box.Label(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(clicked, 2);
  box.setEnabled(false);
  QTest::mouseClick(box.Label(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_FALSE(box.isChecked());

  box.SetWordWrap(true);
  EXPECT_TRUE(box.WordWrap());
  EXPECT_TRUE(box.Label()->wordWrap());
  box.SetAlignment(taLeftJustify);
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
  content->resize(2000, 2000);
  box.setWidget(content);
  box.resize(200, 200);
  box.show();
  QApplication::processEvents();
  std::vector<int> h, v;
  box.OnHScroll = [&](TEvScrollBox* s) { h.push_back(s->horizontalScrollBar()->value()); };
  box.OnVScroll = [&](TEvScrollBox* s) { v.push_back(s->verticalScrollBar()->value()); };

  QScrollBar* bar = box.horizontalScrollBar();
  bar->setSliderDown(true);  // a thumb drag
  for (int p : {10, 20, 30}) bar->setSliderPosition(p);
  bar->setSliderDown(false);  // end of the drag
  EXPECT_EQ(h, (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(v.empty());
  box.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(content->pos(), QPoint(-30, -v[0])) << "reported after the platform scrolled";
}

// ---------------------------------------------------------------------------
// TDdhSizerControl

TEST(SizerControlTest, HandleRectanglesRoundHalvesTowardZero) {
  using R = SizerHandleRect;
  const std::array<R, 8> even = {{{0, 0, 5, 5},
                                  {7, 0, 12, 5},
                                  {15, 0, 20, 5},
                                  {15, 7, 20, 12},
                                  {15, 15, 20, 20},
                                  {7, 15, 12, 20},
                                  {0, 15, 5, 20},
                                  {0, 7, 5, 12}}};
  EXPECT_EQ(SizerHandleRects(20, 20), even);
  const std::array<R, 8> odd = {{{0, 0, 5, 5},
                                 {7, 0, 12, 5},
                                 {16, 0, 21, 5},
                                 {16, 2, 21, 7},
                                 {16, 6, 21, 11},
                                 {7, 6, 12, 11},
                                 {0, 6, 5, 11},
                                 {0, 2, 5, 7}}};
  EXPECT_EQ(SizerHandleRects(21, 11), odd);
}

TEST(SizerControlTest, HitTestTakesTheLastHandleContainingThePoint) {
  const auto handles = SizerHandleRects(21, 11);
  struct Case {
    int x, y, expected;
  } cases[] = {{17, 3, shRight},  // top-right and right overlap
               {2, 6, shLeft},    // bottom-left and left overlap
               {1, 1, shTopLeft}, {20, 10, shBottomRight}, {8, 1, shTop}, {10, 5, -1},
               {21, 5, -1},       {4, 4, shLeft}};  // (4, 4): top-left and left overlap
  for (const Case& c : cases) EXPECT_EQ(SizerHitTest(handles, c.x, c.y), c.expected) << c.x << "," << c.y;
}

class SizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(400, 300);
    control = new QLabel(QStringLiteral("note"), &form);
    control->setGeometry(50, 50, 40, 30);
    other = new QLineEdit(&form);
    other->setGeometry(300, 250, 80, 20);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    sizer = new TDdhSizerControl(control);
    sizer->OnDestroy = [this](TDdhSizerControl*) {
      destroyed = true;
      sizer = nullptr;
    };
    sizer->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (sizer) {
      sizer->OnDestroy = nullptr;
      delete sizer;
    }
  }
  void drag(QPoint from, QPoint by) {
    QTest::mousePress(sizer, Qt::LeftButton, {}, from);
    QTest::mouseMove(sizer, from + by);
    QTest::mouseRelease(sizer, Qt::LeftButton, {}, from + by);
  }

  QWidget form;
  QLabel* control = nullptr;
  QLineEdit* other = nullptr;
  TDdhSizerControl* sizer = nullptr;
  bool destroyed = false;
};

TEST_F(SizerTest, FrameSurroundsTheControlAndDragsMoveAndSizeIt) {
  EXPECT_EQ(sizer->geometry(), QRect(48, 48, 44, 34));
  EXPECT_TRUE(sizer->hasFocus());

  drag(QPoint(42, 32), QPoint(10, 5));  // bottom-right handle
  EXPECT_EQ(control->geometry(), QRect(50, 50, 50, 35));
  drag(QPoint(20, 15), QPoint(5, 7));  // inside: move
  EXPECT_EQ(control->geometry(), QRect(55, 57, 50, 35));
  drag(QPoint(1, 1), QPoint(5, -3));  // top-left handle
  EXPECT_EQ(control->geometry(), QRect(60, 54, 45, 38));

  // Dragged past the opposite edge, the control keeps one pixel.
  drag(QPoint(sizer->width() - 2, sizer->height() - 2), QPoint(-200, -200));
  EXPECT_EQ(control->geometry().topLeft(), QPoint(60, 54));
  EXPECT_EQ(control->size(), QSize(1, 1));
}

TEST_F(SizerTest, FocusElsewhereFreesTheFrameAndKeepsTheControl) {
  drag(QPoint(20, 15), QPoint(10, 10));
  const QRect moved = control->geometry();
  other->setFocus(Qt::MouseFocusReason);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(sizer, nullptr);
  EXPECT_EQ(control->geometry(), moved);
  EXPECT_EQ(moved, QRect(60, 60, 40, 30));
}

}  // namespace
