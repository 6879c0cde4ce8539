// The preferences pages of the travel time and delay report, the report's
// columns, KML export and the default header and footer logos.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "analysis/ReportExpression.h"
#include "analysis/ReportQuantities.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "appbase/StreamRecords.h"
#include "diagram/Scales.h"
#include "documents/ClipboardStream.h"
#include "model/DocumentContext.h"
#include "model/VoVars.h"
#include "network/windows/AgencyLogoPage.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/OptionsDlg.h"
#include "shell/OwnControls.h"

namespace {

// Fills the report, column, KML and logo pages of the preferences dialog and runs the commands on
// the user-defined report columns. Page builders create controls inside pages that PageList
// already holds and mostly register a load/store pair through bind, so values travel between
// controls and a PreferenceState. Two things take another path: check marks of user columns go
// straight into their TReportExpression, and the colour bin grids are read through binRows.
// InitializeOnly is raised while code refills the column list, so the change handler ignores it;
// VerifiedReportExpressions limits formula checking to one run until something clears it.
QWidget* pageOf(QStackedWidget* pages, int p) { return static_cast<QScrollArea*>(pages->widget(p))->widget(); }

// Holds the address of a user column's expression as an integer. Built-in lines never set this
// role, which is how the code tells the two kinds apart.
constexpr int kExpressionRole = Qt::UserRole;
constexpr int kSecondLineRole = Qt::UserRole + 1;

// Returns null for a null item and for a built-in line, whose unset role converts to 0. The list
// does not own the expression, so a line has to leave the list when its column is freed;
// ColumnRemoved does that.
TReportExpression* expressionOf(const QListWidgetItem* item) {
  return item ? reinterpret_cast<TReportExpression*>(item->data(kExpressionRole).value<quintptr>()) : nullptr;
}
// A line without the role, such as a built-in one, reads as false.
bool isSecondLine(const QListWidgetItem* item) { return item && item->data(kSecondLineRole).toBool(); }

// Tabs in the legend become spaces. The same text serves for the list lines and for the names in
// the delete question.
QString columnText(TReportExpression& e, bool secondLine) {
  return e.LegendDescription(false, secondLine, true, true).replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// The item gets its flags, roles and check mark before it joins the list, so none of these
// settings raises itemChanged. The check mark comes from the option that belongs to the line:
// cumulative for the second line, basic for the first. The list owns the returned item, and
// callers may select it because it is already inserted.
QListWidgetItem* newColumnItem(QListWidget* list, TReportExpression& e, bool secondLine) {
  auto* item = new QListWidgetItem(columnText(e, secondLine));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setData(kExpressionRole, QVariant::fromValue(quintptr(&e)));
  item->setData(kSecondLineRole, secondLine);
  const bool on = secondLine ? e.ColumnOptions.ExplicitCumulativeEnabled : e.ColumnOptions.BasicEnabled;
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  list->addItem(item);
  return item;
}

// The low byte is red, then green, then blue: 0xFF8000 gives red 0, green 128, blue 255. The top
// byte is ignored.
QColor qColorOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The inverse of qColorOf; alpha is dropped. Red 255, green 128, blue 0 packs to 0x80FF.
uint32_t binColorOf(const QColor& c) {
  return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// The colour cell's real value, in the packed form of qColorOf; the cell background merely shows
// it. Code that changes one must change the other, since binRows reads the role.
constexpr int kBinColorRole = Qt::UserRole;

// The order is the contract: caption i labels row i of SummaryList, which is loaded from and
// stored to SummaryChecks::Items[i]. Moving a caption alone would make its box switch a different
// item, and an entry left out at the end would show as a blank line.
const char* const kSummaryCaptions[kSummaryItemCount] = {
    "Range of Dates of the Runs",
    "Days of Week of the Runs",
    "Range of Starting Times of the Runs",
    "Empty Rows for the Unrepresented Trip Log Types (Before, After & Neither)",
    "Standard Deviations from the Averages",
    "Standard Errors of the Averages",
    "Before & After Percent Differences (or percent change)",
    "Minimum Values",
    " 5th Percentiles",
    "10th Percentiles",
    "15th Percentiles",
    "20th Percentiles",
    "25th Percentiles",
    "30th Percentiles",
    "35th Percentiles",
    "40th Percentiles",
    "45th Percentiles",
    "Median Values",
    "55th Percentiles",
    "60th Percentiles",
    "65th Percentiles",
    "70th Percentiles",
    "75th Percentiles",
    "80th Percentiles",
    "85th Percentiles",
    "90th Percentiles",
    "95th Percentiles",
    "Maximum Values",
};

// A speed edit of the report options: mph stored, shown in the speed unit.
TLimitedScaledEdit* speedEdit(QWidget* parent, QBoxLayout* layout, const char* caption, const char* name, int decimals,
                              std::vector<TLimitedScaledEdit*>& edits,
                              std::vector<std::pair<QWidget*, QString>>& captions) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  auto* edit = new TLimitedScaledEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setDecimals(decimals);
  // Limits are in stored units, so the ceiling is 10000 mph whatever speed unit is shown.
  edit->SetLimits(0, 10000);
  label->setBuddy(edit);
  row->addWidget(label);
  row->addWidget(edit);
  row->addStretch();
  layout->addLayout(row);
  // Registers the edit and its label for the speed unit, together with the caption as first
  // written, so that the "(mph)" wording remains available after the label has changed.
  edits.push_back(edit);
  captions.push_back({label, label->text()});
  return edit;
}

// The column list's commands, on its pop-up menu and as buttons.
enum class ColumnCommand { CheckAll, ClearAll, New, Edit, Delete, Cut, Copy, Paste, MoveUp, MoveDown, Save, Merge };

// Caption is the text of both the menu entry and the button. Name becomes the action's object
// name, and the button's with "Btn" appended.
struct ColumnCommandRow {
  const char* Caption;
  const char* Name;
  ColumnCommand Command;
};

// The row order is the order of both the pop-up menu and the button column. A new command needs a
// row here and a case in runColumnCommand and in columnCommandEnabled.
constexpr ColumnCommandRow kColumnCommands[] = {
    {"&Check All", "CheckAllColumns", ColumnCommand::CheckAll},
    {"Clear &All", "ClearAllColumns", ColumnCommand::ClearAll},
    {"&New...", "NewColumn", ColumnCommand::New},
    {"&Edit...", "EditColumn", ColumnCommand::Edit},
    {"&Delete", "DeleteColumns", ColumnCommand::Delete},
    {"Cu&t", "CutColumns", ColumnCommand::Cut},
    {"&Copy", "CopyColumns", ColumnCommand::Copy},
    {"&Paste", "PasteColumns", ColumnCommand::Paste},
    {"Move &Up", "MoveColumnUp", ColumnCommand::MoveUp},
    {"&Move Down", "MoveColumnDown", ColumnCommand::MoveDown},
    {"&Save columns...", "SaveColumns", ColumnCommand::Save},
    {"&Merge columns...", "MergeColumns", ColumnCommand::Merge},
};

// Delete and Cut share one method; its flag chooses between asking first and copying to the
// clipboard first. Moves pass a step of -1 towards the top or 1 towards the end.
void runColumnCommand(TOptionsDlg& dlg, ColumnCommand command) {
  switch (command) {
    case ColumnCommand::CheckAll:
      return dlg.CheckAllColumns(true);
    case ColumnCommand::ClearAll:
      return dlg.CheckAllColumns(false);
    case ColumnCommand::New:
      return dlg.NewColumn();
    case ColumnCommand::Edit:
      return dlg.EditColumn();
    case ColumnCommand::Delete:
      return dlg.DeleteColumns(false);
    case ColumnCommand::Cut:
      return dlg.DeleteColumns(true);
    case ColumnCommand::Copy:
      return dlg.CopyColumns();
    case ColumnCommand::Paste:
      return dlg.PasteColumns();
    case ColumnCommand::MoveUp:
      return dlg.MoveColumn(-1);
    case ColumnCommand::MoveDown:
      return dlg.MoveColumn(1);
    case ColumnCommand::Save:
      return dlg.SaveColumns();
    case ColumnCommand::Merge:
      return dlg.MergeColumns();
  }
}

// Delete, Cut and Copy need at least one selected user column, so a selection of built-in lines
// leaves them off. Paste depends on the clipboard holding the report expression format, not on the
// selection.
bool columnCommandEnabled(const TOptionsDlg& dlg, ColumnCommand command) {
  switch (command) {
    case ColumnCommand::Edit:
      return dlg.CanEditColumn();
    case ColumnCommand::Delete:
    case ColumnCommand::Cut:
    case ColumnCommand::Copy:
      return dlg.CanDeleteColumns();
    case ColumnCommand::Paste:
      return TClipboardStream::ClipboardHasFormat(kClipboardFormatReportExpression);
    case ColumnCommand::MoveUp:
      return dlg.CanMoveColumn(-1);
    case ColumnCommand::MoveDown:
      return dlg.CanMoveColumn(1);
    case ColumnCommand::Save:
      return dlg.CanSaveColumns();
    case ColumnCommand::CheckAll:
    case ColumnCommand::ClearAll:
    case ColumnCommand::New:
    case ColumnCommand::Merge:
      return true;
  }
  // Every enumerator has returned by now; this gives the function a result on the path after the
  // switch.
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// General, Summary and Report Columns

void TOptionsDlg::buildReportPages() {
  {  // General
    // The page number must name a scroll area that already holds a widget, because pageOf casts
    // and dereferences without checking.
    QWidget* page = pageOf(PageList, 10);
    auto* v = new QVBoxLayout(page);
    v->setAlignment(Qt::AlignTop);
    auto* speeds = new QGroupBox(QStringLiteral("Speed Thresholds"), page);
    auto* sv = new QVBoxLayout(speeds);
    TLimitedScaledEdit* stop =
        speedEdit(speeds, sv, "A stop begins at or below (mph)", "StopSpeed", 3, speedEdits_, speedCaptions_);
    TLimitedScaledEdit* resume =
        speedEdit(speeds, sv, "A stop ends above (mph)", "ResumeSpeed", 3, speedEdits_, speedCaptions_);
    TLimitedScaledEdit* below1 =
        speedEdit(speeds, sv, "Time below speed #1 (mph)", "BelowSpeed1", 1, speedEdits_, speedCaptions_);
    TLimitedScaledEdit* below2 =
        speedEdit(speeds, sv, "Time below speed #2 (mph)", "BelowSpeed2", 1, speedEdits_, speedCaptions_);
    v->addWidget(speeds);
    auto* dock = new QCheckBox(QStringLiteral("&Dock Reports to the associated Arterial Timings Diagram"), page);
    dock->setObjectName(QStringLiteral("DockReports"));
    v->addWidget(dock);
    v->addWidget(new QLabel(QStringLiteral("Agency Title:"), page));
    auto* formats = new QGridLayout;
    for (int k = 0; k < kTitleFormatCount; ++k) {
      auto* b = new QPushButton(TitleFormatCaption(TitleFormat(k)), page);
      b->setObjectName(QStringLiteral("TitleFormat%1").arg(k));
      // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
      // press a format button instead of the dialog's default one.
      b->setAutoDefault(false);
      TitleFormatButtons[size_t(k)] = b;
      // Five buttons to a row: k = 7 lands in row 1, column 2.
      formats->addWidget(b, k / 5, k % 5);
      connect(b, &QPushButton::clicked, this, [this, k] { TitleFormatClick(TitleFormat(k)); });
    }
    v->addLayout(formats);
    AgencyTitleEdit = new QPlainTextEdit(page);
    AgencyTitleEdit->setObjectName(QStringLiteral("AgencyTitle"));
    AgencyTitleEdit->setMinimumHeight(80);
    v->addWidget(AgencyTitleEdit, 1);
    // The KML page quotes this speed in one of its combo entries. That page may not be built when
    // the signal first comes; updateLowSpeedRuleText then returns at once.
    connect(resume, &TLimitedScaledEdit::valueChanged, this, [this] { updateLowSpeedRuleText(); });
    // Both lambdas copy the local control pointers, since they are kept in bindings_ and run long
    // after this function has returned. The controls belong to the page, which keeps the pointers
    // good while the dialog exists.
    bind(
        [=, this](const PreferenceState& s) {
          stop->SetStoredValue(s.TandD.Record.StopSpeed);
          resume->SetStoredValue(s.TandD.Record.ResumeSpeed);
          below1->SetStoredValue(s.TandD.Record.BelowSpeed[0]);
          below2->SetStoredValue(s.TandD.Record.BelowSpeed[1]);
          // The stored bit is the opposite of the box: flags of 0 show it ticked, flags of 1 show
          // it clear, and the storer writes 0 or 1 by the same rule.
          dock->setChecked((s.TandD.Record.ReportFlags & 1) == 0);
          AgencyTitleEdit->setPlainText(s.TandD.AgencyTitle);
        },
        [=, this](PreferenceState& s) {
          s.TandD.AgencyTitle = AgencyTitleEdit->toPlainText();
          // The record holds floats while the edits work in doubles. An untouched edit returns the
          // value it was loaded with, so the cast yields the same float again, however few
          // decimals were shown.
          s.TandD.Record.StopSpeed = float(stop->StoredValue());
          s.TandD.Record.ResumeSpeed = float(resume->StoredValue());
          s.TandD.Record.BelowSpeed[0] = float(below1->StoredValue());
          s.TandD.Record.BelowSpeed[1] = float(below2->StoredValue());
          s.TandD.Record.ReportFlags = dock->isChecked() ? 0 : 1;
        });
  }
  {  // Summary
    QWidget* page = pageOf(PageList, 11);
    auto* v = new QVBoxLayout(page);
    auto* summaryLabel = new QLabel(QStringLiteral("&Include in the Report Summary"), page);
    v->addWidget(summaryLabel);
    SummaryList = new QListWidget(page);
    SummaryList->setObjectName(QStringLiteral("SummaryList"));
    summaryLabel->setBuddy(SummaryList);
    for (const char* caption : kSummaryCaptions) {
      auto* item = new QListWidgetItem(QString::fromUtf8(caption), SummaryList);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
    v->addWidget(SummaryList, 1);
    SummaryLegendCheck = new QCheckBox(QStringLiteral("Include &Legend at the Top of the Report"), page);
    SummaryLegendCheck->setObjectName(QStringLiteral("SummaryLegend"));
    SummaryContentsCheck =
        new QCheckBox(QStringLiteral("Include &Table of Contents Links in the Details Report"), page);
    SummaryContentsCheck->setObjectName(QStringLiteral("SummaryContentsLinks"));
    v->addWidget(SummaryLegendCheck);
    v->addWidget(SummaryContentsCheck);
    bind(
        [this](const PreferenceState& s) {
          // The page deals in plain yes/no values by row; SummaryChecksFromRecord and
          // StoreSummaryChecks alone deal with how the record keeps them.
          const SummaryChecks c = SummaryChecksFromRecord(s.TandD.Record);
          for (int i = 0; i < kSummaryItemCount; ++i)
            SummaryList->item(i)->setCheckState(c.Items[size_t(i)] ? Qt::Checked : Qt::Unchecked);
          SummaryLegendCheck->setChecked(c.Legend);
          SummaryContentsCheck->setChecked(c.ContentsLinks);
        },
        [this](PreferenceState& s) {
          SummaryChecks c;
          for (int i = 0; i < kSummaryItemCount; ++i)
            c.Items[size_t(i)] = SummaryList->item(i)->checkState() == Qt::Checked;
          c.Legend = SummaryLegendCheck->isChecked();
          c.ContentsLinks = SummaryContentsCheck->isChecked();
          StoreSummaryChecks(c, s.TandD.Record);
        });
  }
  {  // Report Columns
    QWidget* page = pageOf(PageList, 12);
    auto* v = new QVBoxLayout(page);
    auto* columnsLabel = new QLabel(QStringLiteral("Include in Travel Time && Delay Report:"), page);
    v->addWidget(columnsLabel);
    auto* row = new QHBoxLayout;
    ReportColumnList = new QListWidget(page);
    columnsLabel->setBuddy(ReportColumnList);
    ReportColumnList->setObjectName(QStringLiteral("ReportColumnList"));
    ReportColumnList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ReportColumnList->setContextMenuPolicy(Qt::ActionsContextMenu);
    row->addWidget(ReportColumnList, 1);
    auto* buttons = new QVBoxLayout;
    // Shared because the refresh lambda is copied into three connections that outlive this
    // function. The vector is released with the last copy.
    auto enabling = std::make_shared<std::vector<std::pair<QAction*, ColumnCommand>>>();
    for (const ColumnCommandRow& c : kColumnCommands) {
      auto* action = new QAction(QString::fromLatin1(c.Caption), ReportColumnList);
      action->setObjectName(QString::fromLatin1(c.Name));
      const ColumnCommand command = c.Command;
      connect(action, &QAction::triggered, this, [this, command] { runColumnCommand(*this, command); });
      ReportColumnList->addAction(action);
      auto* b = new QPushButton(QString::fromLatin1(c.Caption), page);
      b->setAutoDefault(false);
      b->setObjectName(QString::fromLatin1(c.Name) + QStringLiteral("Btn"));
      // The button triggers the action rather than calling the command itself, so menu and button
      // take the same path and a disabled action blocks both.
      connect(b, &QPushButton::clicked, action, &QAction::trigger);
      // The button copies the action's enabled state whenever the action changes, so refresh needs
      // to set just the actions.
      connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
      buttons->addWidget(b);
      enabling->push_back({action, command});
    }
    buttons->addStretch();
    row->addLayout(buttons);
    v->addLayout(row, 1);
    // Recomputes every command after a change of selection or of the number of lines, since moving
    // and saving depend on the lines as well as on what is selected.
    auto refresh = [this, enabling] {
      for (auto& [action, command] : *enabling) action->setEnabled(columnCommandEnabled(*this, command));
    };
    connect(ReportColumnList, &QListWidget::itemSelectionChanged, this, refresh);
    connect(ReportColumnList->model(), &QAbstractItemModel::rowsInserted, this, refresh);
    connect(ReportColumnList->model(), &QAbstractItemModel::rowsRemoved, this, refresh);
    // Writes a user column's check mark into its expression at once, without waiting for Apply.
    // Built-in lines have no expression and return early; the storer below reads them. itemChanged
    // also comes from changes made by code, hence the InitializeOnly test.
    connect(ReportColumnList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
      TReportExpression* e = expressionOf(item);
      if (!e || InitializeOnly) return;
      const uint8_t on = item->checkState() == Qt::Checked ? 1 : 0;
      if (isSecondLine(item))
        e->ColumnOptions.ExplicitCumulativeEnabled = on;
      else
        e->ColumnOptions.BasicEnabled = on;
      verifyOnce();
    });
    connect(ReportColumnList, &QListWidget::itemDoubleClicked, this, [this] { EditColumn(); });
    // Nothing is loaded here because loadReportColumns fills the lines. The storer relies on the
    // built-in columns being the first kReportColumnCount rows, row n being Columns[n]; the test
    // against count() covers a list that is still empty or short.
    bind([](const PreferenceState&) {},
         [this](PreferenceState& s) {
           for (int n = 0; n < kReportColumnCount && n < ReportColumnList->count(); ++n)
             s.TandD.Record.Columns[n] = ReportColumnList->item(n)->checkState() == Qt::Checked ? 1 : 0;
         });
    // Sets the first enabled states, as the empty list has sent no signal yet.
    refresh();
  }
}

// Rebuilds the whole list from the report's column headers. Built-in check marks come from the
// current TTandDOptions(), not from a passed state, so marks that were not applied are lost; user
// columns take theirs from the expression.
void TOptionsDlg::loadReportColumns() {
  // The old value is restored at the end instead of false, so a call made while the dialog is
  // already loading does not end the outer guard early.
  const bool initializing = InitializeOnly;
  InitializeOnly = true;
  ReportColumnList->clear();
  std::vector<TReportColumnHeader> labels;
  QStringList descriptions;
  GetTTandDReportColumnHeaders(labels, descriptions, false, CurrentReportUnits());
  const TTandDOptionsRecord& record = TTandDOptions().Record;
  for (size_t i = 0; i < labels.size(); ++i) {
    // A header with an expression is a user column; its Explicit flag marks the second, cumulative
    // line.
    if (labels[i].Expression) {
      newColumnItem(ReportColumnList, *labels[i].Expression, labels[i].Explicit);
      continue;
    }
    // value() gives an empty description when the list is shorter than the labels, where indexing
    // would go out of range.
    auto* item = new QListWidgetItem(
        QStringLiteral(" ") + labels[i].Label + QStringLiteral(" : ") + descriptions.value(qsizetype(i)),
        ReportColumnList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The bound is tested first, so Columns is read for i = 74 but not for i = 75, which shows
    // unchecked.
    item->setCheckState(i < 75 && record.Columns[i] ? Qt::Checked : Qt::Unchecked);
  }
  InitializeOnly = initializing;
}

// Appends the new column after the existing lines, with the cumulative line directly below the
// basic one when the column is explicit.
void TOptionsDlg::ColumnAdded(TReportExpression& column) {
  const bool initializing = InitializeOnly;
  InitializeOnly = true;
  newColumnItem(ReportColumnList, column, false);
  if (column.IsExplicit()) newColumnItem(ReportColumnList, column, true);
  InitializeOnly = initializing;
}

// Walks from the end so that taking a row out does not shift the rows still to be visited; a
// two-line column loses both. takeItem hands over ownership, hence the delete. The column is
// compared by address and never read, so this also works while it is being freed.
void TOptionsDlg::ColumnRemoved(TReportExpression& column) {
  for (int i = ReportColumnList->count() - 1; i >= 0; --i)
    if (expressionOf(ReportColumnList->item(i)) == &column) delete ReportColumnList->takeItem(i);
}

std::vector<TReportExpression*> TOptionsDlg::SelectedUserColumns() const {
  // A two-line column selected on both lines is taken once.
  std::vector<TReportExpression*> columns;
  std::set<TReportExpression*> seen;
  for (int i = 0; i < ReportColumnList->count(); ++i) {
    QListWidgetItem* item = ReportColumnList->item(i);
    TReportExpression* e = expressionOf(item);
    // The insertion comes last in the test, so just selected user columns enter the set, and a
    // repeated one reports false. With both lines of A and one of B selected, the result is A, B;
    // the vector keeps the list order that the set would lose.
    if (item->isSelected() && e && seen.insert(e).second) columns.push_back(e);
  }
  return columns;
}

// Counts lines, not columns: a column selected on both its lines gives 2 and cannot be edited,
// though CanMoveColumn accepts it as one column.
bool TOptionsDlg::CanEditColumn() const {
  const QList<QListWidgetItem*> selected = ReportColumnList->selectedItems();
  return selected.size() == 1 && expressionOf(selected.front());
}
bool TOptionsDlg::CanDeleteColumns() const { return !SelectedUserColumns().empty(); }
// User columns come after the built-in ones, so it is enough to look at the last line. The count
// test keeps item(-1) from being asked for on an empty list.
bool TOptionsDlg::CanSaveColumns() const {
  return ReportColumnList->count() > 0 && expressionOf(ReportColumnList->item(ReportColumnList->count() - 1));
}

bool TOptionsDlg::CanMoveColumn(int step) const {
  const std::vector<TReportExpression*> selected = SelectedUserColumns();
  if (selected.size() != 1) return false;
  const int index = ReportExpressions().IndexOf(selected.front());
  // The target index has to stay inside the collection. With three columns, the one at index 2
  // cannot move by 1, as 3 is past the end, but can move by -1. A negative index means the
  // collection does not hold the column.
  return index >= 0 && index + step >= 0 && index + step < ReportExpressions().GetReportExpressionCount(false);
}

void TOptionsDlg::CheckAllColumns(bool check) {
  // With no line or a single line selected the command covers the whole list; from two lines on it
  // covers just the selected ones.
  const bool all = ReportColumnList->selectedItems().size() <= 1;
  const Qt::CheckState state = check ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < ReportColumnList->count(); ++i) {
    QListWidgetItem* item = ReportColumnList->item(i);
    if (!all && !item->isSelected()) continue;
    item->setCheckState(state);
    // Sets both options of a user column whichever of its lines is visited, while the itemChanged
    // handler sets just the option of the changed line.
    if (TReportExpression* e = expressionOf(item)) {
      e->ColumnOptions.BasicEnabled = check ? 1 : 0;
      e->ColumnOptions.ExplicitCumulativeEnabled = check ? 1 : 0;
    }
  }
}

// The flag is raised before the check runs, so a call that came back here during verification
// would return at once. columnDialog and MergeColumns clear it to force a new run.
void TOptionsDlg::verifyOnce() {
  if (VerifiedReportExpressions) return;
  VerifiedReportExpressions = true;
  ReportExpressions().VerifyReportExpressions();
}

// Serves both New and Edit. For a new column the argument is never read, because the expression
// comes from NewReportExpression; for an edit it is the column to change.
void TOptionsDlg::columnDialog(TReportExpression& column, bool isNew) {
  // The formula may use the columns before it, not itself or later ones.
  std::vector<TColumnListItem> nodeColumns;
  // The first two lines are never offered, so nodeColumns[0] is row 2. Editing a column whose
  // first line is row 80 offers rows 2 to 79; a new column may use everything to the end. Built-in
  // columns are passed with a null expression.
  for (int i = 2; i < ReportColumnList->count(); ++i) {
    QListWidgetItem* item = ReportColumnList->item(i);
    if (!isNew && expressionOf(item) == &column) break;
    nodeColumns.push_back({item->text(), expressionOf(item)});
  }
  if (isNew) {
    // Null means nothing was added, and the selection stays as it was. Otherwise the new column's
    // lines are looked up by address, and both are selected if it has two.
    if (TReportExpression* added = NewReportExpression(this, nodeColumns)) {
      ReportColumnList->clearSelection();
      for (int i = 0; i < ReportColumnList->count(); ++i)
        if (expressionOf(ReportColumnList->item(i)) == added) ReportColumnList->item(i)->setSelected(true);
    }
  } else if (EditReportExpression(this, column, nodeColumns)) {
    for (int i = 0; i < ReportColumnList->count(); ++i)
      if (QListWidgetItem* item = ReportColumnList->item(i); expressionOf(item) == &column)
        item->setText(columnText(column, isSecondLine(item)));
  }
  // Cleared whether or not the dialog was confirmed, so the formulas are verified again after each
  // use of it.
  VerifiedReportExpressions = false;
  verifyOnce();
}

void TOptionsDlg::NewColumn() {
  // A placeholder for the reference parameter; with isNew set, columnDialog does not look at it.
  TReportExpression none;
  columnDialog(none, true);
}

void TOptionsDlg::EditColumn() {
  // Double-clicking a line comes here without passing the command's enabled state, so a built-in
  // line has to be turned away here.
  if (!CanEditColumn()) return;
  columnDialog(*expressionOf(ReportColumnList->selectedItems().front()), false);
}

void TOptionsDlg::DeleteColumns(bool cut) {
  // Works on a copy of the selection, because each removal below takes lines out of the list and
  // would change the selection underway.
  const std::vector<TReportExpression*> columns = SelectedUserColumns();
  if (columns.empty()) return;
  if (cut) {
    // The clipboard copy has to be made while the columns still exist, so it precedes the removal.
    // Cutting asks no question.
    TReportExpressionCollection::CopyToClipboard(columns);
  } else {
    QString legends;
    for (TReportExpression* e : columns) legends += QStringLiteral("\n\t") + columnText(*e, false).trimmed();
    // Both texts are filled in by one arg call, so a legend that happens to contain "%1" is not
    // taken for a place marker. Three columns give "Delete the 3 selected...", followed by one
    // indented line for each.
    const QString text = QStringLiteral("Delete the %1 selected user-defined report columns?%2")
                             .arg(columns.size() == 1 ? QString() : QString::number(columns.size()), legends);
    QMessageBox question(QMessageBox::Question, QApplication::applicationName(), text,
                         QMessageBox::Yes | QMessageBox::No, this);
    if (ExecDialog(question) != QMessageBox::Yes) return;
  }
  // Freeing a column takes its lines out of the list (ExpressionRemoved).
  for (TReportExpression* e : columns) ReportExpressions().RemoveExpression(e);
}

void TOptionsDlg::CopyColumns() {
  const std::vector<TReportExpression*> columns = SelectedUserColumns();
  if (!columns.empty()) TReportExpressionCollection::CopyToClipboard(columns);
}

void TOptionsDlg::PasteColumns() {
  // Exceptions must not travel out of a slot through Qt's event handling, so a paste that fails
  // ends in a message.
  try {
    ReportExpressions().PasteFromClipboard();
  } catch (const std::exception& e) {
    MessageDlg(QString::fromUtf8(e.what()), mtError, btn(mbOK), 0);
  }
}

void TOptionsDlg::MoveColumn(int step) {
  // Besides blocking moves past either end, this guarantees that exactly one user column is
  // selected, which front() on the next line needs.
  if (!CanMoveColumn(step)) return;
  TReportExpression* moved = SelectedUserColumns().front();
  ReportExpressions().MoveReportExpression(moved, step);
  // The user lines follow the collection's new order; the built-in lines
  // keep their unapplied check marks.
  const bool initializing = InitializeOnly;
  // Keeps the handler quiet while the user lines, those from row kReportColumnCount on, are thrown
  // away and built again.
  InitializeOnly = true;
  while (ReportColumnList->count() > kReportColumnCount) delete ReportColumnList->takeItem(kReportColumnCount);
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    QListWidgetItem* first = newColumnItem(ReportColumnList, *e, false);
    // The moved column is selected again on all its lines, so repeating the command moves the same
    // column further. With A, a two-line B and C, moving C up gives A, C and then both lines of B.
    first->setSelected(e.get() == moved);
    if (e->IsExplicit()) newColumnItem(ReportColumnList, *e, true)->setSelected(e.get() == moved);
  }
  InitializeOnly = initializing;
}

void TOptionsDlg::SaveColumns() {
  if (!CanSaveColumns()) return;
  QFileDialog dialog(this, QStringLiteral("Save user-defined report columns"), QString(),
                     QStringLiteral("Report columns (*.urc)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QString file = ExecFileDialog(dialog);
  if (file.isEmpty()) return;
  // All user columns are written, whatever is selected. They are collected in memory first, so the
  // target is not touched before the whole content exists.
  TMemoryStream stream;
  ReportExpressions().SaveInStream(stream);
  QString why;
  if (!WriteFileAtomically(file, stream.Memory(), &why))
    MessageDlg(QStringLiteral("The file \"%1\" could not be written: %2").arg(file, why), mtError, btn(mbOK), 0);
}

void TOptionsDlg::MergeColumns() {
  QFileDialog dialog(this, QStringLiteral("Merge user-defined report columns"), QString(),
                     QStringLiteral("Report columns (*.urc)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QString file = ExecFileDialog(dialog);
  if (file.isEmpty()) return;
  try {
    ReportExpressions().MergeFromFile(file);
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("The file \"%1\" could not be merged: %2").arg(file, QString::fromUtf8(e.what())),
               mtError, btn(mbOK), 0);
  }
  // Also reached after a failed merge, as the handler above does not return, so the formulas are
  // verified in either case.
  VerifiedReportExpressions = false;
  verifyOnce();
}

// ---------------------------------------------------------------------------
// Agency title

void TOptionsDlg::TitleFormatClick(TitleFormat format) {
  // Only the graphics format needs a picture; the others pass an empty name. Cancelling the file
  // dialog leaves the title as it was.
  QString picture;
  if (format == TitleFormat::GraphicsFile) {
    QFileDialog dialog(this, QStringLiteral("Use Graphics File"), QString(),
                       QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    picture = ExecFileDialog(dialog);
    if (picture.isEmpty()) return;
  }
  QTextCursor cursor = AgencyTitleEdit->textCursor();
  // A text cursor reports line ends between paragraphs as U+2029, not as newlines, so a
  // two-paragraph selection must be converted before it is formatted as plain text.
  const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  // Inserting replaces the selection, or adds at the caret when nothing is selected.
  cursor.insertText(FormatTitleSelection(format, selected, picture));
  // textCursor() returned a copy; without setting it back, the edit's own caret would not follow
  // the insertion.
  AgencyTitleEdit->setTextCursor(cursor);
}

// ---------------------------------------------------------------------------
// Google KML

void TOptionsDlg::buildKmlPage() {
  QWidget* page = pageOf(PageList, 20);
  auto* v = new QVBoxLayout(page);
  // Makes one count-and-grid pair. The count goes out through the reference to the dialog's
  // member, so it is set before the grid is returned and assigned.
  auto makeGrid = [&](const char* boundCaption, const char* name, const char* countCaption, const char* countName,
                      QSpinBox*& count) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8(countCaption), page);
    count = new QSpinBox(page);
    count->setObjectName(QString::fromLatin1(countName));
    // Raises the initial 0 to 1 and so signals a change. That is harmless here because
    // valueChanged is connected only after both grids exist.
    count->setRange(1, 32);
    label->setBuddy(count);
    row->addWidget(label);
    row->addWidget(count);
    row->addStretch();
    v->addLayout(row);
    auto* grid = new QTableWidget(0, 2, page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels({QString::fromUtf8(boundCaption), QStringLiteral("Color")});
    grid->verticalHeader()->hide();
    // Both headers whole: the bound column as wide as its caption, the colour
    // column the rest.
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setMinimumWidth(grid->horizontalHeader()->fontMetrics().horizontalAdvance(QString::fromUtf8(boundCaption) +
                                                                                    QStringLiteral("  Color")) +
                          60);
    grid->setMinimumHeight(120);
    v->addWidget(grid, 1);
    connect(grid, &QTableWidget::cellClicked, this, [this, grid](int row, int column) {
      // Only the colour column opens the colour dialog; a click in the bound column is left to
      // normal editing, and a Shift-click to selecting.
      if (column != 1 || (QApplication::keyboardModifiers() & Qt::ShiftModifier)) return;
      QTableWidgetItem* cell = grid->item(row, 1);
      if (!cell) return;
      TColor color = cell->data(kBinColorRole).toUInt();
      QColor c = qColorOf(color);
      if (!ExecColorDialog(this, c)) return;
      color = binColorOf(c);
      // The role carries the value that is read back, the background makes it visible; both change
      // together, and only after the dialog was accepted.
      cell->setData(kBinColorRole, uint(color));
      cell->setBackground(qColorOf(color));
    });
    return grid;
  };
  SpeedBinGrid =
      makeGrid("Speeds greater than (%)", "SpeedBinGrid", "&No. of Speed Color Bins", "SpeedBinCount", SpeedBinCount);
  StopBinGrid =
      makeGrid("Stops longer than (sec)", "StopBinGrid", "No. of &Stop Color Bins", "StopBinCount", StopBinCount);
  // The handlers pass the bins now in force, so rows added again after lowering the count show the
  // stored bins, not the edits that went away with the removed rows.
  connect(SpeedBinCount, &QSpinBox::valueChanged, this,
          [this](int n) { binCountChanged(SpeedBinGrid, n, TTandDOptions().SpeedColors); });
  connect(StopBinCount, &QSpinBox::valueChanged, this,
          [this](int n) { binCountChanged(StopBinGrid, n, TTandDOptions().StopColors); });

  auto* ruleRow = new QHBoxLayout;
  auto* ruleLabel = new QLabel(QStringLiteral("Color slow points with"), page);
  LowSpeedRuleCombo = new QComboBox(page);
  LowSpeedRuleCombo->setObjectName(QStringLiteral("LowSpeedColorRule"));
  // The item order is the stored LowSpeedColorRule, 0 to 2. The empty parentheses in entry 1 are
  // the slot that updateLowSpeedRuleText fills; without them it leaves the entry alone.
  LowSpeedRuleCombo->addItems({QStringLiteral("just the Lowest Speed Bin Defined Above"),
                               QStringLiteral("the speed above which a stop ends in the report ()"),
                               QStringLiteral("this User-Defined Speed:")});
  ruleRow->addWidget(ruleLabel);
  ruleRow->addWidget(LowSpeedRuleCombo);
  v->addLayout(ruleRow);
  auto* userRow = new QHBoxLayout;
  auto* userLabel = new QLabel(QStringLiteral("User-defined speed (mph)"), page);
  auto* user = new TLimitedScaledEdit(page);
  user->setObjectName(QStringLiteral("UserDefinedLowSpeed"));
  user->setDecimals(3);
  user->SetLimits(0, 10000);
  userLabel->setBuddy(user);
  // Joins the speed edits so that it follows the speed unit. The icon scale below is left out,
  // being a plain factor.
  speedEdits_.push_back(user);
  speedCaptions_.push_back({userLabel, userLabel->text()});
  userRow->addWidget(userLabel);
  userRow->addWidget(user);
  userRow->addStretch();
  v->addLayout(userRow);
  auto* scaleRow = new QHBoxLayout;
  auto* scaleLabel = new QLabel(QStringLiteral("Icon scale"), page);
  auto* scale = new TLimitedScaledEdit(page);
  scale->setObjectName(QStringLiteral("IconScale"));
  scale->setDecimals(3);
  // The lower limit is the smallest step that three decimals can show, so a scale of zero cannot
  // be entered.
  scale->SetLimits(0.001, 100);
  scaleRow->addWidget(scaleLabel);
  scaleRow->addWidget(scale);
  scaleRow->addStretch();
  v->addLayout(scaleRow);
  auto* names = new QCheckBox(QStringLiteral("&Include the Name of each Trip Log Point"), page);
  names->setObjectName(QStringLiteral("KMLPointNames"));
  v->addWidget(names);
  connect(LowSpeedRuleCombo, &QComboBox::currentIndexChanged, this, [this] { updateEnabling(); });

  bind(
      [=, this](const PreferenceState& s) {
        loadColorBins(SpeedBinGrid, SpeedBinCount, s.TandD.SpeedColors);
        loadColorBins(StopBinGrid, StopBinCount, s.TandD.StopColors);
        // Clamped because an index outside the list would leave the combo without a selection: a
        // stored 7 shows as entry 2. When storing, a combo without a selection (-1) counts as 0.
        LowSpeedRuleCombo->setCurrentIndex(std::clamp(int(s.TandD.KMLOptions.LowSpeedColorRule), 0, 2));
        user->SetStoredValue(s.TandD.KMLOptions.UserDefinedLowSpeed);
        scale->SetStoredValue(s.TandD.KMLOptions.IconScale);
        names->setChecked(s.TandD.KMLOptions.Flags & 1);
      },
      [=, this](PreferenceState& s) {
        // The grids are read by Apply, which also reports what changed.
        s.TandD.KMLOptions.LowSpeedColorRule = uint8_t(std::max(0, LowSpeedRuleCombo->currentIndex()));
        s.TandD.KMLOptions.UserDefinedLowSpeed = float(user->StoredValue());
        s.TandD.KMLOptions.IconScale = float(scale->StoredValue());
        s.TandD.KMLOptions.Flags = names->isChecked() ? 1 : 0;
      });
}

void TOptionsDlg::loadColorBins(QTableWidget* grid, QSpinBox* count, const TTripLogColorBinArray& bins) {
  // Emptying the grid first makes binCountChanged treat every row as new and fill it from the
  // given bins instead of keeping old edits.
  grid->setRowCount(0);
  // Without the blocker, setValue would run the connected handler with the bins in force rather
  // than the ones passed here. It also sends no signal when the number stays the same, so the fill
  // is called explicitly below.
  const QSignalBlocker block(count);
  count->setValue(std::max(1, int(bins.size())));
  // Uses the spin box's value, which its range has limited: 40 bins give 32 rows. No bins at all
  // give one row with bound 0 and colour 0.
  binCountChanged(grid, count->value(), bins);
}

void TOptionsDlg::binCountChanged(QTableWidget* grid, int count, const TTripLogColorBinArray& bins) {
  int rows = grid->rowCount();
  // A grid whose first bound is empty holds one row fewer.
  if (rows > 0 && (!grid->item(0, 0) || grid->item(0, 0)->text().trimmed().isEmpty())) --rows;
  // Taken before the resize, since the row count afterwards no longer tells which rows the user
  // had.
  const int old = grid->rowCount();
  grid->setRowCount(count);
  // The bound a row shows, when it converts.
  const auto shownBound = [grid](int r) {
    // ok stays false for a row above the grid, an absent cell and text that is no number in the
    // system's locale, so callers can tell these from a real 0.
    bool ok = false;
    const QTableWidgetItem* cell = r >= 0 ? grid->item(r, 0) : nullptr;
    const double v = cell ? QLocale::system().toDouble(cell->text().trimmed(), &ok) : 0;
    return std::pair{ok, v};
  };
  // Rows before the start keep what the user typed: going from 3 to 5 fills rows 3 and 4. If the
  // first bound is blank, the last old row is filled anew as well, so 3 old rows start at row 2.
  // Lowering the count leaves nothing to fill.
  for (int r = std::max(0, std::min(rows, old)); r < count; ++r) {
    const bool stored = r < int(bins.size());
    QString text;
    if (stored) {
      text = FormatBinBound(bins[size_t(r)].LowerBinBound);
    } else {
      // A row beyond the stored bins would be dropped as empty, so the count
      // the user chose would not hold: it continues the bounds above.
      const auto [ok1, last] = shownBound(r - 1);
      const auto [ok2, before] = shownBound(r - 2);
      // Repeats the last gap if the bounds rise, otherwise steps by 1. Bounds 20 and 40 continue
      // with 60 and then 80, since each new row is read by the next; 40 and 30 continue with 31; a
      // single 20 continues with 21. If the row above does not convert, the bound is 0.
      const double step = ok1 && ok2 && last > before ? last - before : 1;
      text = FormatBinBound(ok1 ? last + step : 0);
    }
    auto* bound = new QTableWidgetItem(text);
    auto* color = new QTableWidgetItem;
    // The colour is changed by clicking, so typing into the cell is switched off.
    color->setFlags(color->flags() & ~Qt::ItemIsEditable);
    const uint32_t c = stored ? bins[size_t(r)].IconColor : 0;
    color->setData(kBinColorRole, uint(c));
    color->setBackground(qColorOf(c));
    grid->setItem(r, 0, bound);
    grid->setItem(r, 1, color);
  }
}

// Returns the bounds as typed, not converted, one entry per grid row in order. An absent cell
// yields an empty text or colour 0, so the indices still match the grid.
std::vector<ColorBinRow> TOptionsDlg::binRows(QTableWidget* grid) const {
  std::vector<ColorBinRow> rows;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const QTableWidgetItem* bound = grid->item(r, 0);
    const QTableWidgetItem* color = grid->item(r, 1);
    rows.push_back({bound ? bound->text() : QString(), color ? color->data(kBinColorRole).toUInt() : 0u});
  }
  return rows;
}

void TOptionsDlg::updateLowSpeedRuleText() {
  // The speed edit on the General page can signal before this combo has been created.
  if (!LowSpeedRuleCombo) return;
  // Found by object name, so renaming "ResumeSpeed" where the edit is created would quietly stop
  // this update.
  const auto* resume = findChild<QDoubleSpinBox*>(QStringLiteral("ResumeSpeed"));
  const QString text = LowSpeedRuleCombo->itemText(1);
  const int open = text.indexOf(QLatin1Char('('));
  const int close = text.lastIndexOf(QLatin1Char(')'));
  if (!resume || open < 0 || close < open) return;
  const auto unit = SpeedUnitIndex(std::max(0, SpeedUnitCombo ? SpeedUnitCombo->currentIndex() : 0));
  // Replaces whatever stands between the first "(" and the last ")", so repeated calls overwrite
  // the previous speed instead of adding to it. An edit showing 5.000 turns "()" into "(5.000", a
  // space, the unit's abbreviation and ")". The number is already in the shown unit, so it is not
  // converted again.
  LowSpeedRuleCombo->setItemText(
      1, text.left(open + 1) + resume->text() + QLatin1Char(' ') + SpeedUnitAbbreviation(unit) + text.mid(close));
}

// ---------------------------------------------------------------------------
// Header/Footer

void TOptionsDlg::buildLogoPage() {
  QWidget* page = pageOf(PageList, 6);
  auto* v = new QVBoxLayout(page);
  // The page widget is the parent and so owns the logo page. No load/store pair is bound here,
  // because the logos are edited in the working copy MyNetworkAgencyLogoSet and not in a
  // PreferenceState.
  LogoPage = new TAgencyLogoPage(QStringLiteral("&Automatically Reference this Default Logo in newly created Diagrams"),
                                 false, page);
  v->addWidget(LogoPage);
}
