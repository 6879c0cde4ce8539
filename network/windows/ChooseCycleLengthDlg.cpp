/*
 * Fills a table with one row per trial cycle and tells the caller which trial the user settled on.
 * The constructor builds an empty table with provisional captions; SetData then replaces captions
 * and rows, marks the best row and scrolls to it. Each row keeps its k under kCycleValueRole in
 * column 0, so sorting can reorder the rows while SelectedCycleIndex still returns the index into
 * scores.
 */
#include "network/windows/ChooseCycleLengthDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>

#include "diagram/windows/LeftHandDriveForms.h"
#include "appbase/IntersectionRecords.h"
#include "platform/Delphi.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

constexpr int kCycleValueRole = Qt::UserRole;

// Column 0 sorts by the row's k, the others by the value behind the text.
class CycleItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Compares the stored numbers, because as text "9.5 %" would sort after "10.0 %". An item
  // outside a tree has no sort column and falls back to column 0.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return data(column, kCycleValueRole).toDouble() < other.data(column, kCycleValueRole).toDouble();
  }
};

QString firstLetter(const QString& name) { return name.left(1); }

}  // namespace

TChooseCycleLengthDlg::TChooseCycleLengthDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ChooseCycleLengthDlg"));
  setWindowTitle(QStringLiteral("Cycle Lengths"));
  auto* layout = new QVBoxLayout(this);
  SelectLabel = new QLabel(QStringLiteral("&Select Cycle Length:"), this);
  CycleList = new QTreeWidget(this);
  CycleList->setObjectName(QStringLiteral("CycleList"));
  CycleList->setRootIsDecorated(false);
  CycleList->setSelectionMode(QAbstractItemView::SingleSelection);
  CycleList->setHeaderLabels({QStringLiteral("Cycle Length"), QStringLiteral("Bandwidth"),
                              QStringLiteral("B Bandwidth"), QStringLiteral("B Bandwidth")});
  SelectLabel->setBuddy(CycleList);
  layout->addWidget(SelectLabel);
  layout->addWidget(CycleList, 1);
  layout->addLayout(DialogButtonRow(this, {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn, "OKBtn"}}));
  connect(CycleList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  AdjustFormForLeftHandDriveIfNeeded(this);
  resize(560, 420);
}

void TChooseCycleLengthDlg::SetData(const std::vector<TBandQuality>& scores, int n, const QString& leftLabel,
                                    const QString& rightLabel, uint8_t categories, double percentPerQualityUnit,
                                    double cycleIncrement, double minimumCycle) {
  // Sorting stays off while filling: with it on, storing a value in the sort column could move the
  // row at once.
  CycleList->setSortingEnabled(false);
  CycleList->clear();
  QStringList captions{QStringLiteral("Cycle Length"), QStringLiteral("Bandwidth"),
                       firstLetter(rightLabel) + QStringLiteral("B Bandwidth"),
                       firstLetter(leftLabel) + QStringLiteral("B Bandwidth")};
  // The posted speed limit always has columns 1 to 3, so its bit is dropped here. Further columns
  // appear only when at least two other categories remain: two of them give 4 + 2 * 3 = 10
  // columns, a single one gives none.
  categories &= uint8_t(~(1u << scPostedSpeedLimit));
  std::vector<int> extra;
  if (std::popcount(categories) > 1)
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      if (!(categories & (1u << c))) continue;
      extra.push_back(c);
      const QString name = QString::fromLatin1(SpeedCategoryNames[c]);
      for (int column = 1; column <= 3; ++column) {
        QString caption = name;
        captions << caption.replace(QStringLiteral("Speed"), captions[column]);
      }
    }
  CycleList->setColumnCount(int(captions.size()));
  CycleList->setHeaderLabels(captions);

  // Limits n to the last score. Empty scores give -1, so no row is made and best stays null.
  n = std::min(n, int(scores.size()) - 1);
  QTreeWidgetItem* best = nullptr;
  double bestQuality = 0;
  for (int k = 0; k <= n; ++k) {
    const TBandQuality& q = scores[size_t(k)];
    const double cycle = k * cycleIncrement + minimumCycle;
    auto* item = new CycleItem(CycleList);
    item->setText(0, Format(QStringLiteral("%5.0f sec"), {cycle}));
    item->setData(0, kCycleValueRole, k);
    int column = 1;
    // Writes one cell and moves on to the next column, so the order of the calls must match the
    // captions. With p = 25 and a cycle of 80 s the cell reads "25.0 %  (20.0 s)".
    auto put = [&](double quality) {
      const double p = quality * percentPerQualityUnit;
      item->setText(column, Format(QStringLiteral("%.1f %%  (%.1f s)"), {p, p * cycle / 100}));
      item->setData(column, kCycleValueRole, p);
      item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
      ++column;
    };
    put(q.TotalBandQuality[scPostedSpeedLimit]);
    put(q.DirectionalBandQuality[0][scPostedSpeedLimit]);
    put(q.DirectionalBandQuality[1][scPostedSpeedLimit]);
    for (int c : extra) {
      put(q.TotalBandQuality[c]);
      put(q.DirectionalBandQuality[0][c]);
      put(q.DirectionalBandQuality[1][c]);
    }
    // The strict comparison keeps the lowest k among equal qualities. The first row is taken
    // whatever its quality, so a table with rows has a best one.
    if (!best || q.TotalBandQuality[scPostedSpeedLimit] > bestQuality) {
      best = item;
      bestQuality = q.TotalBandQuality[scPostedSpeedLimit];
    }
  }
  if (best) best->setText(0, best->text(0) + QStringLiteral(" *"));
  // Every column as wide as its widest text: a category's overall band
  // outgrows its directional ones at long cycles.
  CycleList->header()->setResizeContentsPrecision(-1);
  for (int c = 0; c < CycleList->columnCount(); ++c) CycleList->resizeColumnToContents(c);
  CycleList->setSortingEnabled(true);
  CycleList->sortByColumn(1, Qt::AscendingOrder);
  if (!best) return;
  CycleList->setCurrentItem(best);
  best->setSelected(true);
  // Two rows of context below the best one, where there are.
  const int row = CycleList->indexOfTopLevelItem(best);
  CycleList->scrollToItem(CycleList->topLevelItem(std::min(row + 2, CycleList->topLevelItemCount() - 1)));
}

// Returns the stored k, not the visible row number, which changes with the sorting.
int TChooseCycleLengthDlg::SelectedCycleIndex() const {
  const QList<QTreeWidgetItem*> selected = CycleList->selectedItems();
  return selected.isEmpty() ? -1 : selected.front()->data(0, kCycleValueRole).toInt();
}
