/*
 * Shows count periods as checkable rows and hands the user's checks back to the table they came
 * from. FillCounts builds the rows and hides the period in each one; StoreChecks later uses that
 * period to find the matching table item, since sorting may have moved the rows. A check made by
 * the user arrives as itemChanged and may spread to the other selected rows. Filling and spreading
 * change rows themselves, so both raise SuspendSideEffects to keep those changes from being
 * handled as user input.
 */
#include "utdf/windows/TurningMovementCountForm.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "diagram/windows/WindowPositions.h"
#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"
#include "utdf/UtdfBasicTable.h"

namespace {

constexpr int kCountKeyRole = Qt::UserRole;
constexpr int kCountValueRole = Qt::UserRole + 1;
constexpr int kCountPeriodRole = Qt::UserRole + 2;

// Rows sort by their data key in the time column, else by the integer of the
// clicked column.
class CountsRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    // Comparing the stored numbers keeps 9 before 10, where the cell texts would sort "10" first.
    // Column 0, no sort column and a row outside a tree use the data key; a cell without a stored
    // value counts as 0.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column <= 0) return data(0, kCountKeyRole).toInt() < other.data(0, kCountKeyRole).toInt();
    return data(column, kCountValueRole).toLongLong() < other.data(column, kCountValueRole).toLongLong();
  }
};

}  // namespace

TTurningMovementCountForm::TTurningMovementCountForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QString::fromLatin1(kTurningMovementCountIdent));
  setWindowTitle(QStringLiteral("Select Turning Movement Count(s)"));
  auto* layout = new QVBoxLayout(this);
  HeaderLabel = new QLabel(this);
  HeaderLabel->setObjectName(QStringLiteral("HeaderLabel"));
  layout->addWidget(HeaderLabel);
  CountsListView = new QTreeWidget(this);
  CountsListView->setObjectName(QStringLiteral("CountsListView"));
  CountsListView->setRootIsDecorated(false);
  CountsListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  CountsListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  CountsListView->setSortingEnabled(true);
  layout->addWidget(CountsListView);
  layout->addLayout(DialogButtonRow(this,
                                    {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn},
                                     {QStringLiteral("Cancel"), TDialogButtonRole::Reject, &CancelBtn},
                                     {QStringLiteral("Help"), TDialogButtonRole::Help, &HelpBtn}},
                                    kUtdfHelpContext));
  connect(CountsListView, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { CountsListViewChange(item); });
  connect(CountsListView, &QTreeWidget::itemClicked, this, [this] { CountsListViewClick(); });
  WindowPositions().Restore(*this, QString::fromLatin1(kTurningMovementCountIdent));
  // No rows exist yet, so OK starts out disabled.
  UpdateOKButton();
}

TTurningMovementCountForm::~TTurningMovementCountForm() {
  // Rows are removed while the form's members still exist, and an itemChanged raised meanwhile is
  // ignored.
  SuspendSideEffects = true;
  CountsListView->clear();
}

void TTurningMovementCountForm::FillCounts(const TUtdfCountsListView& Counts) {
  SuspendSideEffects = true;
  // With sorting on, a row could move as soon as it is inserted, before its key and values are
  // set.
  CountsListView->setSortingEnabled(false);
  CountsListView->clear();
  QStringList captions;
  for (const TUtdfCountsListColumn& c : Counts.Columns) captions << c.Caption;
  CountsListView->setHeaderLabels(captions);
  for (const TUtdfCountsListItem& it : Counts.Items) {
    auto* row = new CountsRow(CountsListView);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setText(0, it.Caption);
    row->setData(0, kCountKeyRole, it.DataKey);
    row->setData(0, kCountPeriodRole, it.Period);
    // Column 0 holds the caption, so sub-item k lands in column k + 1: SubItems[0] fills column 1.
    // The text is for display, the value for sorting.
    for (size_t k = 0; k < it.SubItems.size(); ++k) {
      row->setText(int(k + 1), it.SubItems[k].Text);
      row->setData(int(k + 1), kCountValueRole, qlonglong(it.SubItems[k].Value));
    }
    row->setCheckState(0, it.Checked ? Qt::Checked : Qt::Unchecked);
  }
  CountsListView->setSortingEnabled(true);
  // A refill returns to ascending key order, whatever column was sorted before.
  CountsListView->sortByColumn(0, Qt::AscendingOrder);
  SuspendSideEffects = false;
  UpdateOKButton();
}

void TTurningMovementCountForm::StoreChecks(TUtdfCountsListView& Counts) const {
  for (int r = 0; r < CountsListView->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* row = CountsListView->topLevelItem(r);
    // Matching goes by period because row r need not be item r once the user has sorted. Items
    // that share a period get the same check, and items without a row keep theirs.
    const int period = row->data(0, kCountPeriodRole).toInt();
    for (TUtdfCountsListItem& it : Counts.Items)
      if (it.Period == period) it.Checked = row->checkState(0) == Qt::Checked;
  }
}

void TTurningMovementCountForm::CountsListViewChange(QTreeWidgetItem* Item) {
  if (!Item || SuspendSideEffects || CountsListView->topLevelItemCount() == 0) return;
  // A row without a key is still being built.
  if (!Item->data(0, kCountKeyRole).isValid()) return;
  PrevClickChecked = true;
  // At this point the clicked row already has its new state. If it lies outside the selection, the
  // selected rows keep their checks.
  if (Item->isSelected()) ApplyCheckToSelectedCounts(Item->checkState(0) == Qt::Checked);
  UpdateOKButton();
}

void TTurningMovementCountForm::CountsListViewClick() { PrevClickChecked = false; }

void TTurningMovementCountForm::GatherAffectedCounts() {
  ListOfAffectedCounts.clear();
  for (QTreeWidgetItem* row : CountsListView->selectedItems())
    ListOfAffectedCounts.push_back(row->data(0, kCountPeriodRole).toInt());
}

void TTurningMovementCountForm::ApplyCheckToSelectedCounts(bool Value) {
  // Periods are collected before the first check changes. With periods 2, 5 and 7 selected,
  // checking row 5 checks 2 and 7 as well.
  GatherAffectedCounts();
  // Without this, each setCheckState below would come back through CountsListViewChange and start
  // the spreading again.
  SuspendSideEffects = true;
  for (int r = 0; r < CountsListView->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = CountsListView->topLevelItem(r);
    const int period = row->data(0, kCountPeriodRole).toInt();
    if (std::find(ListOfAffectedCounts.begin(), ListOfAffectedCounts.end(), period) != ListOfAffectedCounts.end())
      row->setCheckState(0, Value ? Qt::Checked : Qt::Unchecked);
  }
  SuspendSideEffects = false;
  UpdateOKButton();
}

void TTurningMovementCountForm::UpdateOKButton() {
  bool any = false;
  // The loop stops at the first checked row; an empty list leaves OK disabled.
  for (int r = 0; r < CountsListView->topLevelItemCount() && !any; ++r)
    any = CountsListView->topLevelItem(r)->checkState(0) == Qt::Checked;
  OKBtn->setEnabled(any);
}

void TTurningMovementCountForm::done(int r) {
  // OK, Cancel and Esc all end in done, so the position is saved however the dialog closes.
  WindowPositions().Save(*this, QString::fromLatin1(kTurningMovementCountIdent));
  QDialog::done(r);
}
