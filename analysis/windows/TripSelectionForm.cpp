/*
 * Shows trip logs in a sortable check list, and derives from it the dialog that also picks a
 * stretch of an artery for the travel time and delay report. A derived constructor sets its
 * captions and help context, then calls SetRows and after that FormCreate, which restores the
 * layout and shows the first summary. List items carry an index into rows_, so sorting never
 * breaks the link between an item and its log. A changed check box goes straight into the log's
 * UseForCalculation, not at OK, and UpdateSummary follows. The ways of closing lead to FormClose,
 * which stores the layout and choices.
 */
#include "analysis/windows/TripSelectionForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/ReportQuantities.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/WindowPositions.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/NetworkRepairs.h"
#include "platform/Delphi.h"
#include "platform/Help.h"
#include "platform/MnemonicText.h"
#include "platform/Registry.h"
#include "platform/widgets/DialogButtonRow.h"
#include "triplog/TripLogCollection.h"

namespace {

// Pixel widths in column order; column 0 gives way or grows in FitFirstColumn, the others keep
// theirs until the user drags them.
const int kDesignedColumnWidths[kTripSelectionColumnCount] = {99, 60, 68, 40, 48, 56, 44, 128};
// The last caption is empty because the kind of dialog decides what column 7 shows; the derived
// constructors also rename column 6.
const char* const kColumnCaptions[kTripSelectionColumnCount] = {"Trip Log", "Start Date", "Start Time", "Day",
                                                                "Type",     "Period",     "Run #",      ""};
const QString kTripLogListColumnsValue = QStringLiteral("TripLogListColumns");
// Without a stored position the dialog opens wide enough for every column at
// its designed width, and high enough for a few rows.
constexpr int kDefaultDialogHeight = 340;
// With the designed widths this is 543 + 48 = 591.
int defaultDialogWidth() {
  int sum = 0;
  for (int w : kDesignedColumnWidths) sum += w;
  return sum + 48;  // the list's frame and scroll bar, the dialog's margins
}

// One choice shared by the dialogs that don't override the summary index methods; it starts at 0,
// the average, and lasts until the program ends.
int& baseSummaryChoice() {
  static int choice = 0;
  return choice;
}

// Comparing signs keeps small differences: casting 0.25 to int would make two different start
// times equal.
int signOf(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// The lowest byte is red and the third is blue, so 0x0000FF is pure red.
QColor colorOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// A list item that sorts through its dialog.
class TripSelectionItem : public QTreeWidgetItem {
 public:
  // The row number is the item's only tie to its data and must match the index in rows_, since its
  // position in the list changes with sorting.
  TripSelectionItem(TTripSelectionForm* form, int row) : form_(form) { setData(0, Qt::UserRole, row); }
  // Qt calls this while sorting; an item outside a tree has no sort column and compares by column
  // 0.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return form_->CompareRows(data(0, Qt::UserRole).toInt(), other.data(0, Qt::UserRole).toInt(), column) < 0;
  }

 private:
  TTripSelectionForm* form_;
};

}  // namespace

// Choice 0 or less is the mean, and higher ones take a listed value at a percentile without
// interpolating. With the 22 names of SummaryTypeNames, choice 11 is the 50th percentile: for 10,
// 20, 30, 40, 50 the index is 4 * 10 / 20 = 2, giving 30. Choices past the last count as the last,
// and no values give 0.
double SummarizedValue(std::vector<double> Values, int SummaryChoice) {
  if (Values.empty()) return 0;
  if (SummaryChoice <= 0) {
    double sum = 0;
    for (double v : Values) sum += v;
    return sum / double(Values.size());
  }
  std::sort(Values.begin(), Values.end());
  const int n = int(Values.size());
  const int index =
      std::clamp(MulDiv(n - 1, std::min(SummaryChoice, kSummaryTypeCount - 1) - 1, kSummaryTypeCount - 2), 0, n - 1);
  return Values[size_t(index)];
}

// The order is what SummarizedValue expects: index 0 is the average and index k + 1 the percentile
// 5 * k, so the 85th stands at 18.
QStringList SummaryTypeNames() {
  QStringList names{QStringLiteral("Average")};
  for (int k = 0; k <= 20; ++k) names << GetNthPercentileStr(5 * k);
  return names;
}

// Stored is a run of 4-byte integers in the machine's byte order, as FormClose writes them. Ten
// bytes change the first two widths only; a short or empty value leaves the rest as they were, and
// surplus bytes are ignored.
void ApplyStoredColumnWidths(std::vector<int>& Widths, const QByteArray& Stored) {
  const int n = std::min<int>(int(Stored.size() / 4), int(Widths.size()));
  for (int i = 0; i < n; ++i) {
    int32_t w = 0;
    std::memcpy(&w, Stored.constData() + 4 * i, 4);
    Widths[size_t(i)] = w;
  }
}

// ---------------------------------------------------------------------------

TTripSelectionForm::TTripSelectionForm(QWidget* Owner) : QDialog(Owner) {
  setMinimumSize(409, 216);
  resize(defaultDialogWidth(), kDefaultDialogHeight);
  auto* outer = new QVBoxLayout(this);
  ListPanel = new QWidget(this);
  auto* listLayout = new QVBoxLayout(ListPanel);
  listLayout->setContentsMargins(0, 0, 0, 0);
  TableLabel = new QLabel(QStringLiteral("x"), ListPanel);
  TableLabel->setWordWrap(true);
  TripLogList = new QTreeWidget(ListPanel);
  TripLogList->setObjectName(QStringLiteral("TripLogList"));
  TripLogList->setRootIsDecorated(false);
  TripLogList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TripLogList->setSelectionBehavior(QAbstractItemView::SelectRows);
  TripLogList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TripLogList->setColumnCount(kTripSelectionColumnCount);
  QStringList captions;
  for (const char* c : kColumnCaptions) captions << QString::fromLatin1(c);
  TripLogList->setHeaderLabels(captions);
  TripLogList->header()->setMinimumSectionSize(4);
  TripLogList->header()->setStretchLastSection(false);  // the first column takes the extra width
  TripLogList->setSortingEnabled(true);
  TripLogList->setContextMenuPolicy(Qt::ActionsContextMenu);
  TableLabel->setBuddy(TripLogList);
  listLayout->addWidget(TableLabel);
  listLayout->addWidget(TripLogList, 1);
  outer->addWidget(ListPanel, 1);
  // The panel's resizes are watched from here so that eventFilter can refit the first column.
  ListPanel->installEventFilter(this);

  ButtonPanel = new QWidget(this);
  ButtonPanel->setFixedHeight(73);
  auto* buttons = new QVBoxLayout(ButtonPanel);
  buttons->setContentsMargins(0, 0, 0, 0);
  CurrentValuePanel = new QWidget(ButtonPanel);
  auto* valueRow = new QHBoxLayout(CurrentValuePanel);
  valueRow->setContentsMargins(0, 0, 0, 0);
  SummaryType = new QComboBox(CurrentValuePanel);
  // The %d is a placeholder: FormCreate keeps this text as the format and UpdateSummary fills in
  // the count.
  CurrentValueLabel = new QLabel(QStringLiteral("of %d selected trip logs:"), CurrentValuePanel);
  CurrentValue = new QLabel(CurrentValuePanel);
  CurrentValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  valueRow->addWidget(SummaryType);
  valueRow->addWidget(CurrentValueLabel, 1);
  valueRow->addWidget(CurrentValue);
  buttons->addWidget(CurrentValuePanel);
  using R = TDialogButtonRole;
  buttons->addLayout(DialogButtonRow(
      this, {{QStringLiteral("&Check All"), R::Leading, &CheckAllBtn},
             {QStringLiteral("&Uncheck All"), R::Leading, &ClearAllBtn},
             {QStringLiteral("OK"), R::Accept, &OKBtn},
             {QStringLiteral("Cancel"), R::Reject, &CancelBtn},
             {QStringLiteral("Help"), R::Help, &HelpBtn, nullptr, [this] { ShowHelpContext(HelpContext); }}}));
  outer->addWidget(ButtonPanel);

  EditCheckAll = new QAction(QStringLiteral("&Check All"), this);
  EditCheckAll->setStatusTip(QStringLiteral("Check all trip logs (including them in the calculation)"));
  EditCheckAll->setToolTip(EditCheckAll->statusTip());
  EditUncheckAll = new QAction(QStringLiteral("&Uncheck All"), this);
  EditUncheckAll->setStatusTip(QStringLiteral("Uncheck all trip logs (excluding them from the calculation)"));
  EditUncheckAll->setToolTip(EditUncheckAll->statusTip());
  ToggleAllAction = new QAction(QStringLiteral("&Toggle All"), this);
  ToggleAllAction->setStatusTip(
      QStringLiteral("Toggle the checked status of all trip logs (including in excluded ones in the calculation, and "
                     "excluding the included ones)"));
  ToggleAllAction->setToolTip(ToggleAllAction->statusTip());
  TripLogList->addActions({EditCheckAll, EditUncheckAll, ToggleAllAction});
  CheckAllBtn->setToolTip(EditCheckAll->toolTip());
  ClearAllBtn->setToolTip(EditUncheckAll->toolTip());

  connect(EditCheckAll, &QAction::triggered, this, [this] { CheckAll(); });
  connect(EditUncheckAll, &QAction::triggered, this, [this] { UncheckAll(); });
  connect(ToggleAllAction, &QAction::triggered, this, [this] { ToggleAll(); });
  // The buttons trigger the actions rather than the methods, so button and context menu take one
  // path.
  connect(CheckAllBtn, &QPushButton::clicked, EditCheckAll, &QAction::trigger);
  connect(ClearAllBtn, &QPushButton::clicked, EditUncheckAll, &QAction::trigger);
  connect(TripLogList, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int column) { tripLogListChange(item, column); });
  connect(SummaryType, &QComboBox::currentIndexChanged, this, [this](int) { UpdateSummary(); });
}

TTripSelectionForm::~TTripSelectionForm() {
  // The items point back to this form and are cleared while it is still whole; the list widget
  // itself is destroyed later, by the QWidget base, when this class's members are gone.
  TripLogList->blockSignals(true);
  TripLogList->clear();
}

QString TTripSelectionForm::GetTargetName(IntersectionLink*) {
  return parentWidget() ? parentWidget()->windowTitle() : QString();
}
// Defaults for a kind without a summary of its own: no text, and a value of 0 for each run, which
// also makes rows tie when sorted by the last column.
QString TTripSelectionForm::GetSummaryText() { return QString(); }
double TTripSelectionForm::GetRunValue(int) { return 0; }
int TTripSelectionForm::GetSummaryTypeIndex() { return baseSummaryChoice(); }
void TTripSelectionForm::SetSummaryTypeIndex(int Value) { baseSummaryChoice() = Value; }

// Call this once per dialog: the title is appended to, and the first "x" in the label is the
// placeholder. A second call would append the name again and could replace an "x" inside the name
// already put in. A label template must have no earlier "x".
void TTripSelectionForm::SetCaption(IntersectionLink* EditIntersect) {
  if (EditIntersect && EditIntersect->IntersectionParameters)
    setWindowTitle(windowTitle() + EditIntersect->IntersectionParameters->NameOfIntAndID());
  QString label = TableLabel->text();
  const int x = int(label.indexOf(u'x'));
  // The label names the list for its mnemonic; the name stays text.
  if (x >= 0) label.replace(x, 1, LiteralMnemonicText(GetTargetName(EditIntersect)));
  TableLabel->setText(label);
}

void TTripSelectionForm::SetRows(std::vector<TTripLogListRow> Rows) {
  rows_ = std::move(Rows);
  // Without the block, each setCheckState below would arrive in tripLogListChange as if the user
  // had clicked. Sorting is off so that items aren't moved while they are being filled; turning it
  // on again sorts the finished list.
  TripLogList->blockSignals(true);
  TripLogList->setSortingEnabled(false);
  TripLogList->clear();
  for (int i = 0; i < int(rows_.size()); ++i) {
    const TTripLogListRow& r = rows_[size_t(i)];
    auto* item = new TripSelectionItem(this, i);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setText(0, r.Caption);
    // Text c belongs to column c + 1, because column 0 shows the caption; texts beyond the last
    // column are not shown.
    for (int c = 0; c < int(r.Texts.size()) && c + 1 < kTripSelectionColumnCount; ++c) item->setText(c + 1, r.Texts[c]);
    if (r.Texts.size() >= kTripSelectionColumnCount) item->setTextAlignment(7, Qt::AlignRight | Qt::AlignVCenter);
    item->setCheckState(0, r.Checked ? Qt::Checked : Qt::Unchecked);
    if (r.Log) {
      const QBrush brush(colorOf(r.Log->GetColor()));
      for (int c = 0; c < kTripSelectionColumnCount; ++c) item->setForeground(c, brush);
    }
    TripLogList->addTopLevelItem(item);
  }
  TripLogList->setSortingEnabled(true);
  TripLogList->blockSignals(false);
}

// A null item gives -1, which callers must rule out before indexing the rows.
int TTripSelectionForm::RowOfItem(const QTreeWidgetItem* Item) const {
  return Item ? Item->data(0, Qt::UserRole).toInt() : -1;
}

// Searches the items because the sort order makes list positions useless as row numbers; the
// result is null when no item carries the row.
QTreeWidgetItem* TTripSelectionForm::ItemOfRow(int Row) const {
  for (int i = 0; i < TripLogList->topLevelItemCount(); ++i)
    if (RowOfItem(TripLogList->topLevelItem(i)) == Row) return TripLogList->topLevelItem(i);
  return nullptr;
}

// Ends the construction of a dialog. It must come after HelpContext and the rows are set, because
// it copies the first and counts the checks of the second, and it makes virtual calls that a
// derived constructor has to be running to reach.
void TTripSelectionForm::FormCreate() {
  // F1 opens the same page as the Help button (each kind sets its context first).
  setProperty("HelpContext", HelpContext);
  // Taken before the first UpdateSummary, which overwrites the label and with it the %d.
  AverageLabelFmt = CurrentValueLabel->text();
  // Filling the box changes its index, and each change would otherwise run UpdateSummary too
  // early.
  SummaryType->blockSignals(true);
  SummaryType->clear();
  SummaryType->addItems(SummaryTypeNames());
  SummaryType->setCurrentIndex(std::clamp(GetSummaryTypeIndex(), 0, kSummaryTypeCount - 1));
  SummaryType->blockSignals(false);
  std::vector<int> none;
  WindowPositions().Restore(*this, QStringLiteral("TripLogList"), none, std::max(width(), defaultDialogWidth()),
                            std::max(height(), kDefaultDialogHeight));
  setToolTipDuration(Preferences().DesktopParams.ShowHints ? -1 : 0);
  // Widths: the designed ones (column 0 takes the rest when the list is
  // laid out), then what is stored.
  std::vector<int> widths(kDesignedColumnWidths, kDesignedColumnWidths + kTripSelectionColumnCount);
  TRegistry reg;
  if (reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop")))
    ApplyStoredColumnWidths(widths, reg.ReadBinary(kTripLogListColumnsValue));
  // A stored width of 0 comes back as 4 pixels, or 8 for the last column, so that no column
  // vanishes beyond the reach of the mouse.
  for (int c = 0; c < kTripSelectionColumnCount; ++c)
    TripLogList->setColumnWidth(c, std::max(c == kTripSelectionColumnCount - 1 ? 8 : 4, widths[size_t(c)]));
  // Set before UpdateSummary, since GetSummarizedValue returns 0 until then; it also lets
  // eventFilter start fitting the first column.
  FullyConstructed = true;
  UpdateSummary();
}

void TTripSelectionForm::FormClose() {
  // Closing the window gets here twice, from closeEvent and again through the reject that QDialog
  // makes of it. Overrides do their own part before this check, so that part must bear repeating.
  if (closed_) return;
  closed_ = true;
  WindowPositions().Save(*this, QStringLiteral("TripLogList"), {});
  QByteArray widths;
  for (int c = 0; c < kTripSelectionColumnCount; ++c) {
    // Four bytes per column, in column order, is the layout ApplyStoredColumnWidths reads.
    const int32_t w = TripLogList->columnWidth(c);
    widths.append(reinterpret_cast<const char*>(&w), 4);
  }
  TRegistry reg;
  // The key is not created when it is missing; the widths are then simply not stored.
  if (reg.OpenKey(kProgramKey + QStringLiteral("\\Desktop"), false))
    reg.WriteBinaryData(kTripLogListColumnsValue, widths.constData(), int(widths.size()));
  SetSummaryTypeIndex(SummaryType->currentIndex());
}

// Gives column 0 what the others leave. With the designed widths the others take 444, so a
// viewport of 600 leaves 156, while one of 460 would leave 16 and the floor of 99 / 2 = 49
// applies.
void TTripSelectionForm::FitFirstColumn() {
  int others = 0;
  for (int c = 1; c < kTripSelectionColumnCount; ++c) others += TripLogList->columnWidth(c);
  // The name column never shrinks below half its designed width; the list scrolls instead.
  TripLogList->setColumnWidth(0, std::max(kDesignedColumnWidths[0] / 2, TripLogList->viewport()->width() - others));
  TripLogList->horizontalScrollBar()->setValue(0);
}

bool TTripSelectionForm::eventFilter(QObject* watched, QEvent* event) {
  // Resizes before FormCreate has set the column widths are ignored. The event is only observed,
  // and goes on to QDialog as usual.
  if (watched == ListPanel && event->type() == QEvent::Resize && FullyConstructed) {
    // The list's viewport follows its panel only once the list has laid itself out.
    QMetaObject::invokeMethod(
        this, [this] { FitFirstColumn(); }, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void TTripSelectionForm::closeEvent(QCloseEvent* e) {
  FormClose();
  QDialog::closeEvent(e);
}

void TTripSelectionForm::done(int r) {
  // Enter can accept the dialog while another control has the focus. Moving it to OK makes that
  // control handle its loss of focus before FormClose reads the values.
  if (r == QDialog::Accepted && !OKBtn->hasFocus()) OKBtn->setFocus();
  FormClose();
  QDialog::done(r);
}

// Counts check boxes, not the logs' flags, so several checked runs of one log count separately.
int TTripSelectionForm::TripLogsSelectedCount() const {
  int n = 0;
  for (int i = 0; i < TripLogList->topLevelItemCount(); ++i)
    if (TripLogList->topLevelItem(i)->checkState(0) == Qt::Checked) ++n;
  return n;
}

// Asks GetRunValue for each checked row and condenses the values by the choice in the box; a
// derived class has only to supply the run values.
double TTripSelectionForm::GetSummarizedValue() {
  if (!FullyConstructed) return 0;
  std::vector<double> values;
  for (int i = 0; i < TripLogList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = TripLogList->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) values.push_back(GetRunValue(RowOfItem(item)));
  }
  return SummarizedValue(std::move(values), SummaryType->currentIndex());
}

void TTripSelectionForm::UpdateSummary() {
  CurrentValue->setText(GetSummaryText());
  const int checked = TripLogsSelectedCount();
  // The label is built from the kept format each time, since the shown text no longer has a %d to
  // replace.
  if (AverageLabelFmt.contains(QStringLiteral("%d")))
    CurrentValueLabel->setText(QString(AverageLabelFmt).replace(QStringLiteral("%d"), QString::number(checked)));
  // With nothing checked the dialog can only be cancelled or closed.
  OKBtn->setEnabled(checked > 0);
}

// Setting a different state emits itemChanged and so runs tripLogListChange; callers that mean to
// change the log set its flag first.
void TTripSelectionForm::setRowChecked(int row, bool state) {
  if (QTreeWidgetItem* item = ItemOfRow(row)) item->setCheckState(0, state ? Qt::Checked : Qt::Unchecked);
}

// Receives changes made by the user and by the code alike, and tells them apart by the log's flag:
// if it already equals the check box, there is nothing to pass on.
void TTripSelectionForm::tripLogListChange(QTreeWidgetItem* Item, int Column) {
  if (Column != 0) return;
  const int row = RowOfItem(Item);
  if (row < 0 || row >= int(rows_.size()) || !rows_[size_t(row)].Log) return;
  TTripLog& log = *rows_[size_t(row)].Log;
  const bool state = Item->checkState(0) == Qt::Checked;
  if (state == log.UseForCalculation) {
    // The echo of a change made here, or a run of a trip log whose flag
    // already says so: nothing to pass on, but the summary is shown afresh.
    UpdateSummary();
    return;
  }
  // A check box clicked within a selection sets the whole selection: with three rows selected,
  // checking one checks all three. An unselected row changes only its own log.
  if (Item->isSelected()) {
    setAffectedChecked(collectAffectedRows(true), state);
  } else {
    log.UseForCalculation = state;
    UpdateSummary();
  }
  TripLogList->viewport()->update();
}

std::vector<int> TTripSelectionForm::collectAffectedRows(bool forCheckBoxClick) const {
  std::vector<int> rows;
  const QList<QTreeWidgetItem*> selected = TripLogList->selectedItems();
  // One selected row counts as no selection for the commands: with ten rows, Check All covers ten
  // when none or one is selected, but just two when two are. A check box click takes the selection
  // as it is.
  if (forCheckBoxClick || selected.size() >= 2) {
    for (QTreeWidgetItem* item : selected) rows.push_back(RowOfItem(item));
  } else {
    for (int i = 0; i < TripLogList->topLevelItemCount(); ++i) rows.push_back(RowOfItem(TripLogList->topLevelItem(i)));
  }
  return rows;
}

void TTripSelectionForm::setAffectedChecked(const std::vector<int>& rows, bool state) {
  listOfAffectedLogs_ = rows;
  for (int row : rows) {
    if (row < 0 || row >= int(rows_.size())) continue;
    // The flag goes first so that the itemChanged from setRowChecked finds it equal and stops
    // there. The other way round, a selected row would start this method again for the whole
    // selection.
    if (rows_[size_t(row)].Log) rows_[size_t(row)].Log->UseForCalculation = state;
    setRowChecked(row, state);
  }
  UpdateSummary();
}

void TTripSelectionForm::CheckAll() { setAffectedChecked(collectAffectedRows(false), true); }
void TTripSelectionForm::UncheckAll() { setAffectedChecked(collectAffectedRows(false), false); }

// Each row is turned over by itself, so a mixed list stays mixed: checked, unchecked becomes
// unchecked, checked. As in setAffectedChecked, the log's flag is set before the check box.
void TTripSelectionForm::ToggleAll() {
  listOfAffectedLogs_ = collectAffectedRows(false);
  for (int row : listOfAffectedLogs_) {
    QTreeWidgetItem* item = ItemOfRow(row);
    if (!item) continue;
    const bool state = item->checkState(0) != Qt::Checked;
    if (rows_[size_t(row)].Log) rows_[size_t(row)].Log->UseForCalculation = state;
    item->setCheckState(0, state ? Qt::Checked : Qt::Unchecked);
  }
  UpdateSummary();
}

// Gives -1, 0 or 1 for the list's sorting; row numbers out of range compare as equal. Dates, times
// and numbers are compared by their values, not by the texts shown.
int TTripSelectionForm::CompareRows(int RowA, int RowB, int Column) {
  if (RowA < 0 || RowB < 0 || RowA >= int(rows_.size()) || RowB >= int(rows_.size())) return 0;
  const TTripLogListRow& a = rows_[size_t(RowA)];
  const TTripLogListRow& b = rows_[size_t(RowB)];
  auto text = [](const TTripLogListRow& r, int c) { return c == 0 ? r.Caption : r.Texts.value(c - 1); };
  // Key c - 1 belongs to column c. A row without that key gets -1 and so sorts before keys of 0
  // and up.
  auto key = [](const TTripLogListRow& r, int c) {
    return c - 1 < int(r.Keys.size()) && c >= 1 ? r.Keys[size_t(c - 1)] : -1;
  };
  // Built at the first comparison and then reused, as sorting calls this method many times.
  static const QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  switch (Column) {
    case 0:
    case 4:
      return signOf(collator.compare(text(a, Column), text(b, Column)));
    case 1:
      return signOf((a.Log ? a.Log->Header.StartTime : 0) - (b.Log ? b.Log->Header.StartTime : 0));
    case 2: {
      auto timeOfDay = [](const TTripLogListRow& r) {
        if (!r.Log) return 0.0;
        const double local = LocalStartTime(*r.Log);
        // Only the fraction of the day counts here, so runs of different dates sort by clock time:
        // 45000.75 and 45001.25 become 0.75 and 0.25, and the later date comes first.
        return local - std::floor(local);
      };
      return signOf(timeOfDay(a) - timeOfDay(b));
    }
    case 3:
    case 5:
    case 6:
      return signOf(double(key(a, Column)) - double(key(b, Column)));
    default:
      // Column 7 has no key of its own here; it sorts by the value the derived class gives for the
      // run.
      return signOf(GetRunValue(RowA) - GetRunValue(RowB));
  }
}

// ---------------------------------------------------------------------------
// Travel time and delay

namespace {
// Not owned. While it is set, it decides which logs cross the diagram, so it must stay alive until
// another one or null is passed to SetTripLogCrossedNodes.
ITripLogCrossedNodes* replacedCrossings = nullptr;
}  // namespace

void SetTripLogCrossedNodes(ITripLogCrossedNodes* crossings) { replacedCrossings = crossings; }

// Makes one row for each log that counts for the diagram, in collection order. Logs of type
// TLATypical are left out, and no diagram means no rows. A log whose node list turns out empty
// still gets a row unless the replacement rejects it.
std::vector<TTripLogListRow> TravelTimeAndDelayRowsOn(TDiagramRoute* Diagram) {
  std::vector<TTripLogListRow> rows;
  if (!Diagram) return rows;
  for (const auto& log : TripLogCollection().ListOfLogs) {
    if (!log || log->Header.TripLogType == TLATypical) continue;
    std::vector<const IntersectionLink*> nodes;
    if (replacedCrossings) {
      if (!replacedCrossings->CrossedNodes(*log, *Diagram, nodes)) continue;
    } else {
      // Has to precede the search below, which looks for the log in the diagram's list of visible
      // ones.
      log->ClassifyVisibilityOnDiagram(Diagram);
      const auto& visible = Diagram->VisibleTripLogs;
      if (std::find(visible.begin(), visible.end(), log.get()) == visible.end()) continue;
      for (const TIntersectionCrossing& c : log->CalculateIntersectionsEnRoute(Diagram))
        nodes.push_back(c.Intersection);
    }
    rows.push_back(TravelTimeAndDelayRow(*log, *Diagram, nodes));
  }
  return rows;
}

// Puts the two ends in order and widens a single node by one on each side, within 0 to Last. With
// Last 5, 3 and 1 become 1 to 3, 2 and 2 become 1 to 3, and 5 and 5 become 4 to 5. An artery of
// one node stays 0 to 0.
TSubsection NormalizeSubsection(int From, int To, int Last) {
  TSubsection s;
  s.To = std::max(To, From);
  s.From = std::min(From, To);
  if (s.From == s.To) {
    s.From = std::max(s.From - 1, 0);
    s.To = std::min(s.To + 1, Last);
  }
  return s;
}

// Expects positions that rise along the artery. For -50, -10, 40, 200, 500 and a width of 300 the
// last node left of the view is 1 and the last before its right edge is 3, so the result is 2 to
// 3.
TSubsection NodesInView(const std::vector<int>& Positions, int Width) {
  TSubsection s;
  int lastLeft = -1;
  s.To = 0;
  for (int i = 0; i < int(Positions.size()); ++i) {
    if (Positions[size_t(i)] < 0) lastLeft = i;
    if (Positions[size_t(i)] < Width) s.To = i;
  }
  // When all nodes lie left of the view there is no next one, and the stretch starts at 0.
  s.From = lastLeft + 1 < int(Positions.size()) ? lastLeft + 1 : 0;
  return s;
}

TSubsection InitialSubsection(int StoredFrom, int StoredTo, const TSubsection& InView, int Last) {
  // Equal ends mean that no stretch was stored, as when both are -1. Otherwise each end is clipped
  // by itself, so -1 and 3 become 0 and 3; the inner max keeps the limits valid when Last is -1.
  if (StoredFrom == StoredTo) return InView;
  return {std::clamp(StoredFrom, 0, std::max(Last, 0)), std::clamp(StoredTo, 0, std::max(Last, 0))};
}

TTripTravelTimeAndDelayForm::TTripTravelTimeAndDelayForm(QWidget* Owner, TDiagramRoute* Diagram)
    : TTripSelectionForm(Owner), MyDiagramForm(Diagram) {
  setWindowTitle(QStringLiteral("Make Travel Time and Delay Report"));
  TableLabel->setText(QStringLiteral("Travel Time and Delay Report for x"));
  TripLogList->headerItem()->setText(6, QStringLiteral("Runs"));
  TripLogList->headerItem()->setText(7, QStringLiteral("Direction"));
  HelpContext = kTTandDSelectionHelpContext;

  TimeSpentBelowPanel = new QWidget(this);
  auto* row = new QHBoxLayout(TimeSpentBelowPanel);
  row->setContentsMargins(0, 0, 0, 0);
  OverrideFirstAnalysisIntersect =
      new QCheckBox(QStringLiteral("&Analyze a subsection of the artery"), TimeSpentBelowPanel);
  // The boxes beside it take what is left, never part of its text.
  OverrideFirstAnalysisIntersect->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  FromIntersectLabel = new QLabel(QStringLiteral("&From"), TimeSpentBelowPanel);
  FromIntersect = new QComboBox(TimeSpentBelowPanel);
  ToIntersectLabel = new QLabel(QStringLiteral("&to"), TimeSpentBelowPanel);
  ToIntersect = new QComboBox(TimeSpentBelowPanel);
  FromIntersectLabel->setBuddy(FromIntersect);
  ToIntersectLabel->setBuddy(ToIntersect);
  row->addWidget(OverrideFirstAnalysisIntersect);
  row->addWidget(FromIntersectLabel);
  row->addWidget(FromIntersect, 1);
  row->addWidget(ToIntersectLabel);
  row->addWidget(ToIntersect, 1);
  // Long intersection names shorten in the boxes rather than widen them.
  for (QComboBox* box : {FromIntersect, ToIntersect}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
  }
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, TimeSpentBelowPanel);
  // The dialog is at least as wide as the row needs.
  const int rowWidth = TimeSpentBelowPanel->minimumSizeHint().width() + layout()->contentsMargins().left() +
                       layout()->contentsMargins().right();
  if (rowWidth > minimumWidth()) setMinimumWidth(rowWidth);
  if (width() < minimumWidth()) resize(minimumWidth(), height());
  connect(OverrideFirstAnalysisIntersect, &QCheckBox::toggled, this, [this](bool) { overrideClick(); });
  CurrentValuePanel->hide();

  if (Diagram) MakeOrientationsExplicit();
  SetRows(TravelTimeAndDelayRowsOn(Diagram));
  FormCreate();
  // Comes after FormCreate so that fitSubsectionBoxes can still widen a dialog whose restored size
  // is too narrow for the names.
  if (Diagram) InitializeDiagram(Diagram);
}

QString TTripTravelTimeAndDelayForm::GetTargetName(IntersectionLink*) {
  return MyDiagramForm ? MyDiagramForm->GetCaption() : TTripSelectionForm::GetTargetName(nullptr);
}

// Fills nodes_ and both boxes together, so that a box index is also an index into nodes_. Without
// a diagram all three stay empty.
void TTripTravelTimeAndDelayForm::InitializeDiagram(TDiagramRoute* Diagram) {
  MyDiagramForm = Diagram;
  nodes_.clear();
  FromIntersect->clear();
  ToIntersect->clear();
  if (!Diagram) return;
  std::vector<int> positions;
  int guard = 0;
  // The guard ends the walk after 100000 nodes should the chain of links run in a circle.
  for (IntersectionLink* n = Diagram->FirstIntersect[0]; n && guard < 100000; n = n->NextIntersect[0], ++guard) {
    nodes_.push_back(n);
    positions.push_back(n->Position);
    const QString name = n->IntersectionParameters ? n->IntersectionParameters->NameOfIntAndID() : QString();
    FromIntersect->addItem(name);
    ToIntersect->addItem(name);
  }
  const int last = int(nodes_.size()) - 1;
  // A stored node no longer on the artery is clipped to the last one.
  auto indexOf = [this, last](const IntersectionLink* n) {
    // An unset end gives -1, so two unset ends come out equal and InitialSubsection falls back to
    // the nodes in view.
    if (!n) return -1;
    const auto it = std::find(nodes_.begin(), nodes_.end(), n);
    return it == nodes_.end() ? last : int(it - nodes_.begin());
  };
  const TRect rect = Diagram->GetRect();
  const TSubsection inView = NodesInView(positions, rect.Right - rect.Left);
  const TSubsection s = InitialSubsection(indexOf(Diagram->SaveFirstAnalysisIntersect[0]),
                                          indexOf(Diagram->SaveFirstAnalysisIntersect[1]), inView, last);
  // The starting choice is written to the diagram right away, before the user has confirmed
  // anything.
  if (last >= 0) {
    Diagram->SaveFirstAnalysisIntersect[0] = nodes_[size_t(s.From)];
    Diagram->SaveFirstAnalysisIntersect[1] = nodes_[size_t(s.To)];
  }
  FromIntersect->setCurrentIndex(s.From);
  ToIntersect->setCurrentIndex(s.To);
  OverrideFirstAnalysisIntersect->setChecked(Diagram->DgmState & kDgmStateAnalyzeSubsection);
  // Called by hand because setChecked emits toggled only when the state changes, and the boxes
  // must match an unchecked start too.
  overrideClick();
  fitSubsectionBoxes();
}

void TTripTravelTimeAndDelayForm::fitSubsectionBoxes() {
  // The boxes show the longest name whole ("Lakeshore Blvd & Main Street
  // (#103)", not "Lakeshore Blvd &"), up to a length no real name reaches:
  // the dialog widens for them.
  constexpr int kMostCharacters = 64;
  int widest = 0;
  const QFontMetrics fm = FromIntersect->fontMetrics();
  for (int i = 0; i < FromIntersect->count(); ++i)
    widest = std::max(widest, fm.horizontalAdvance(FromIntersect->itemText(i)));
  const int perChar = std::max(1, fm.horizontalAdvance(QLatin1Char('x')));
  // Rounds up to whole characters: a name of 205 pixels at 6 per "x" needs (205 + 5) / 6 = 35.
  const int chars = std::clamp((widest + perChar - 1) / perChar, 10, kMostCharacters);
  // The minimum follows the size hint (a box keeps the minimum hint of its
  // first length).
  for (QComboBox* box : {FromIntersect, ToIntersect}) {
    box->setMinimumContentsLength(chars);
    box->setMinimumWidth(box->sizeHint().width());
  }
  // Drops the layout's cached sizes, so that the hint below reflects the new box widths.
  TimeSpentBelowPanel->layout()->invalidate();
  const QMargins margins = layout()->contentsMargins();
  const int rowWidth = TimeSpentBelowPanel->minimumSizeHint().width() + margins.left() + margins.right();
  if (rowWidth > minimumWidth()) setMinimumWidth(rowWidth);
  if (width() < minimumWidth()) resize(minimumWidth(), height());
}

void TTripTravelTimeAndDelayForm::overrideClick() {
  // Disabled boxes keep their choice, and FormClose stores it either way; the check box decides
  // only the flag in DgmState.
  const bool on = OverrideFirstAnalysisIntersect->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(FromIntersectLabel), static_cast<QWidget*>(FromIntersect),
                     static_cast<QWidget*>(ToIntersectLabel), static_cast<QWidget*>(ToIntersect)})
    w->setEnabled(on);
}

void TTripTravelTimeAndDelayForm::FormClose() {
  // Without nodes there is nothing to index, and the diagram keeps what it has.
  if (MyDiagramForm && !nodes_.empty()) {
    const TSubsection s =
        NormalizeSubsection(FromIntersect->currentIndex(), ToIntersect->currentIndex(), int(nodes_.size()) - 1);
    // The corrected ends go back into the boxes as well, so that FromNode and ToNode agree with
    // the diagram after closing. A second pass leaves them unchanged on any artery of two or more
    // nodes.
    FromIntersect->setCurrentIndex(s.From);
    ToIntersect->setCurrentIndex(s.To);
    MyDiagramForm->SaveFirstAnalysisIntersect[0] = nodes_[size_t(s.From)];
    MyDiagramForm->SaveFirstAnalysisIntersect[1] = nodes_[size_t(s.To)];
    if (OverrideFirstAnalysisIntersect->isChecked())
      MyDiagramForm->DgmState |= kDgmStateAnalyzeSubsection;
    else
      MyDiagramForm->DgmState &= uint8_t(~kDgmStateAnalyzeSubsection);
  }
  TTripSelectionForm::FormClose();
}

// Null when the box is empty. Until FormClose has put the ends in order, this node may lie after
// ToNode.
IntersectionLink* TTripTravelTimeAndDelayForm::FromNode() const {
  const int i = FromIntersect->currentIndex();
  return i >= 0 && i < int(nodes_.size()) ? nodes_[size_t(i)] : nullptr;
}

IntersectionLink* TTripTravelTimeAndDelayForm::ToNode() const {
  const int i = ToIntersect->currentIndex();
  return i >= 0 && i < int(nodes_.size()) ? nodes_[size_t(i)] : nullptr;
}

// Follows the current sort order and takes unchecked rows too; their logs are told apart by
// UseForCalculation. A log with several rows appears once for each.
std::vector<TTripLog*> TTripTravelTimeAndDelayForm::ChosenTripLogs() const {
  std::vector<TTripLog*> logs;
  for (int i = 0; i < TripLogList->topLevelItemCount(); ++i) {
    const int row = RowOfItem(TripLogList->topLevelItem(i));
    if (row >= 0 && row < int(Rows().size()) && Rows()[size_t(row)].Log) logs.push_back(Rows()[size_t(row)].Log);
  }
  return logs;
}
