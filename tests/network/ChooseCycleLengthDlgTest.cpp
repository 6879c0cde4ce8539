// The cycle-length table of the optimizer's search: its columns by speed
// category and direction, the rows' texts, the best row and the sorting.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <vector>

#include "network/windows/ChooseCycleLengthDlg.h"

namespace {

// Feeds hand-made trial qualities to the cycle-length dialog and reads the resulting tree back as
// headers, row texts, column widths, row order and the chosen trial. Most data comes from
// fourTrials, which gives one TBandQuality per trial; SetData turns them into rows. A row keeps
// its trial number in Qt::UserRole of column 0, and because the table opens sorted by bandwidth,
// the tests find rows by that number and not by position.
QStringList cycleHeaders(const QTreeWidget* list) {
  QStringList out;
  for (int c = 0; c < list->columnCount(); ++c) out << list->headerItem()->text(c);
  return out;
}

// Searches the rows for the stored trial number, since a row's place changes with the sorting. The
// result is null when no row has that number, so callers that may miss must check it.
QTreeWidgetItem* rowOfK(const QTreeWidget* list, int k) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->data(0, Qt::UserRole).toInt() == k) return list->topLevelItem(i);
  return nullptr;
}

// Quality of trial k: totals 2, 5, 5, 1 (two rows share the best), the
// directions and the other categories set apart so a swapped index shows.
std::vector<TBandQuality> fourTrials() {
  const double totals[] = {2, 5, 5, 1};
  std::vector<TBandQuality> q(4);
  for (int k = 0; k < 4; ++k) {
    // The two directions split the total 3 to 1, so they add up to it again: trial 1 has 5
    // overall, 3.75 in direction 0 and 1.25 in direction 1.
    q[k].TotalBandQuality[scPostedSpeedLimit] = totals[k];
    q[k].DirectionalBandQuality[0][scPostedSpeedLimit] = totals[k] * 0.75;
    q[k].DirectionalBandQuality[1][scPostedSpeedLimit] = totals[k] * 0.25;
    // These values encode their own indexes: tens for the category, units for the trial, and a
    // fraction of .5 or .25 for direction 0 or 1. The bus total of trial 1 is 21 and its direction
    // 0 value 21.5, so a text built from the wrong cell cannot match.
    for (int c : {scDesignSpeed, scBusSpeed, scLightRailSpeed, scBicycle}) {
      q[k].TotalBandQuality[c] = 10 * c + k;
      q[k].DirectionalBandQuality[0][c] = 10 * c + k + 0.5;
      q[k].DirectionalBandQuality[1][c] = 10 * c + k + 0.25;
    }
  }
  return q;
}

TEST(ChooseCycleLengthDlg, ColumnsFollowTheCategoriesAndTheOrientation) {
  struct Case {
    // A bit set with bit c standing for speed category c.
    uint8_t categories;
    QStringList expected;
  } cases[] = {
      // The posted speed is never a category of its own.
      {uint8_t((1u << scDesignSpeed) | (1u << scPostedSpeedLimit)),
       {"Cycle Length", "Bandwidth", "EB Bandwidth", "WB Bandwidth"}},
      {uint8_t(1u << scBusSpeed), {"Cycle Length", "Bandwidth", "EB Bandwidth", "WB Bandwidth"}},
      {uint8_t((1u << scDesignSpeed) | (1u << scBicycle) | (1u << scPostedSpeedLimit)),
       {"Cycle Length", "Bandwidth", "EB Bandwidth", "WB Bandwidth", "Design Bandwidth", "Design EB Bandwidth",
        "Design WB Bandwidth", "Bicycle Bandwidth", "Bicycle EB Bandwidth", "Bicycle WB Bandwidth"}},
      {uint8_t((1u << scBusSpeed) | (1u << scLightRailSpeed)),
       {"Cycle Length", "Bandwidth", "EB Bandwidth", "WB Bandwidth", "Bus Bandwidth", "Bus EB Bandwidth",
        "Bus WB Bandwidth", "Light Rail Bandwidth", "Light Rail EB Bandwidth", "Light Rail WB Bandwidth"}},
  };
  for (const Case& c : cases) {
    TChooseCycleLengthDlg dlg;
    // The left end is West and the right end East, so right-bound traffic is EB and its column
    // comes before WB. One category besides the posted speed gives just the four basic columns;
    // with two or more, each adds three, so design plus bicycle make 4 + 6 = 10.
    dlg.SetData(fourTrials(), 3, QStringLiteral("West"), QStringLiteral("East"), c.categories, 10, 5, 60);
    EXPECT_EQ(cycleHeaders(dlg.CycleList), c.expected) << int(c.categories);
  }
}

TEST(ChooseCycleLengthDlg, RowsShowEachTrialAndSelectTheFirstBest) {
  TChooseCycleLengthDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Cycle Lengths"));
  // 12 % per quality unit; trials 60, 67.4, 74.8, 82.2 s.
  dlg.SetData(fourTrials(), 3, QStringLiteral("South"), QStringLiteral("North"),
              uint8_t((1u << scDesignSpeed) | (1u << scBusSpeed)), 12, 7.4, 60);
  ASSERT_EQ(dlg.CycleList->topLevelItemCount(), 4);
  ASSERT_EQ(dlg.CycleList->columnCount(), 10);
  EXPECT_EQ(cycleHeaders(dlg.CycleList)[2], QStringLiteral("NB Bandwidth"));
  // Expected texts by trial. The percentage is quality times 12, and the seconds are that share of
  // the unrounded cycle: trial 1 has 5 x 12 = 60 %, and 0.60 x 67.4 = 40.4 s, while its caption
  // rounds the cycle to 67. The star marks the best trial.
  struct Row {
    int k;
    const char* caption;
    const char* total;
    const char* right;
    const char* left;
    const char* bus;
  } rows[] = {
      {0, "   60 sec", "24.0 %  (14.4 s)", "18.0 %  (10.8 s)", "6.0 %  (3.6 s)", "240.0 %  (144.0 s)"},
      {1, "   67 sec *", "60.0 %  (40.4 s)", "45.0 %  (30.3 s)", "15.0 %  (10.1 s)", "252.0 %  (169.8 s)"},
      {2, "   75 sec", "60.0 %  (44.9 s)", "45.0 %  (33.7 s)", "15.0 %  (11.2 s)", "264.0 %  (197.5 s)"},
      {3, "   82 sec", "12.0 %  (9.9 s)", "9.0 %  (7.4 s)", "3.0 %  (2.5 s)", "276.0 %  (226.9 s)"},
  };
  for (const Row& r : rows) {
    QTreeWidgetItem* item = rowOfK(dlg.CycleList, r.k);
    ASSERT_TRUE(item) << r.k;
    EXPECT_EQ(item->text(0), QString::fromLatin1(r.caption));
    EXPECT_EQ(item->text(1), QString::fromLatin1(r.total));
    EXPECT_EQ(item->text(2), QString::fromLatin1(r.right));
    EXPECT_EQ(item->text(3), QString::fromLatin1(r.left));
    // Column 7 follows the four basic columns and the three of design speed, so it is the first
    // bus column.
    EXPECT_EQ(item->text(7), QString::fromLatin1(r.bus)) << "bus total";
  }
  EXPECT_EQ(rowOfK(dlg.CycleList, 1)->text(4), QStringLiteral("12.0 %  (8.1 s)")) << "design speed total";
  EXPECT_EQ(rowOfK(dlg.CycleList, 1)->text(5), QStringLiteral("18.0 %  (12.1 s)"));
  EXPECT_EQ(rowOfK(dlg.CycleList, 1)->text(6), QStringLiteral("15.0 %  (10.1 s)"));
  // Trials 1 and 2 tie at 5; the lower index must win.
  EXPECT_EQ(dlg.SelectedCycleIndex(), 1);
  EXPECT_EQ(dlg.CycleList->selectedItems().size(), 1);
  // Every column is as wide as its widest text, the extra ones included
  // (a category's overall band outgrows the directional ones).
  const QFontMetrics metrics(dlg.CycleList->font());
  // Qt's common style pads item text by the focus frame margin plus one pixel on each side, so a
  // column needs this much beyond the text to show it without an ellipsis.
  const int margin = 2 * (dlg.CycleList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dlg.CycleList) + 1);
  for (int c = 0; c < 10; ++c)
    for (const Row& r : rows) {
      const QString text = rowOfK(dlg.CycleList, r.k)->text(c);
      EXPECT_GE(dlg.CycleList->columnWidth(c), metrics.horizontalAdvance(text) + margin) << c << " " << r.k;
    }
}

TEST(ChooseCycleLengthDlg, SortsByTrialInTheFirstColumnElseByValue) {
  TChooseCycleLengthDlg dlg;
  std::vector<TBandQuality> q = fourTrials();
  // Totals 2, 5, 4, 1; the right-bound column in another order.
  q[2].TotalBandQuality[scPostedSpeedLimit] = 4;
  // Ascending, these values give trials 1, 3, 0, 2, an order that differs from the one by totals,
  // so sorting on the wrong column is noticed.
  const double right[] = {3, 1, 4, 2};
  for (int k = 0; k < 4; ++k) q[k].DirectionalBandQuality[0][scPostedSpeedLimit] = right[k];
  dlg.SetData(q, 3, QStringLiteral("Left"), QStringLiteral("Right"), uint8_t(1u << scDesignSpeed), 1, 10, 100);
  auto order = [&] {
    std::vector<int> ks;
    for (int i = 0; i < dlg.CycleList->topLevelItemCount(); ++i)
      ks.push_back(dlg.CycleList->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return ks;
  };
  // Opens sorted by the overall bandwidth, ascending.
  EXPECT_EQ(dlg.CycleList->sortColumn(), 1);
  // Totals 1, 2, 4, 5 belong to trials 3, 0, 2, 1.
  EXPECT_EQ(order(), (std::vector<int>{3, 0, 2, 1}));
  dlg.CycleList->sortByColumn(2, Qt::AscendingOrder);
  EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2}));
  dlg.CycleList->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(order(), (std::vector<int>{3, 2, 1, 0}));
  // Sorting moves rows, never the choice; the user's pick is what the
  // caller reads.
  EXPECT_EQ(dlg.SelectedCycleIndex(), 1);
  dlg.CycleList->setCurrentItem(rowOfK(dlg.CycleList, 3));
  EXPECT_EQ(dlg.SelectedCycleIndex(), 3);
}

TEST(ChooseCycleLengthDlg, LastIndexBoundsTheRowsAndNoRowMeansNoChoice) {
  TChooseCycleLengthDlg dlg;
  // The second argument is the last trial index, inclusive: 1 keeps trials 0 and 1 of the four,
  // and trial 1 with total 5 beats trial 0 with 2.
  dlg.SetData(fourTrials(), 1, QStringLiteral("Left"), QStringLiteral("Right"), 0, 1, 1, 50);
  EXPECT_EQ(dlg.CycleList->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.SelectedCycleIndex(), 1);
  // A second SetData replaces the earlier rows. The last index 5 lies beyond the empty vector, so
  // the rows must be bounded by the vector's size too.
  dlg.SetData({}, 5, QStringLiteral("Left"), QStringLiteral("Right"), 0, 1, 1, 50);
  EXPECT_EQ(dlg.CycleList->topLevelItemCount(), 0);
  EXPECT_EQ(dlg.SelectedCycleIndex(), -1);
}

}  // namespace
