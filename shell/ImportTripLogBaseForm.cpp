/*
 * Lets the user map the columns of a tabular file to trip log fields and choose its date, time and
 * zone formats. The table object holds the state: both grid models read it by reference, and the
 * combo boxes, presets and header menu write to it. After its rows change, RefreshGrids must run
 * for the views to follow. Settings are restored in the constructor and saved once, when the
 * dialog ends through done(), which refuses OK while the table reports a missing field.
 */
#include "shell/ImportTripLogBaseForm.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"

namespace {

constexpr int kImportHelpContext = 200;
// More stored columns than any table has are damage, not a mapping.
constexpr int kMaxStoredColumns = 4096;

// Decides the alignment of a data cell. The conversion uses a decimal point whatever the system's
// language: " 3.5 " counts as a number, "3,5" and an empty cell do not.
bool looksNumeric(const QString& text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

}  // namespace

// The header lines (or field names): column 0 right-aligned, the rest left.
class TImportHeaderModel : public QAbstractTableModel {
 public:
  // Keeps a reference, not a copy: when the table's header lines change, reset() must be called
  // before the view reads them again.
  explicit TImportHeaderModel(TTripLogImportTable& table, QObject* parent) : QAbstractTableModel(parent), t_(table) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(t_.HeaderRows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    // A text table's header lines are two columns (number, line); a
    // shapefile's field names are one column each.
    int n = 1;
    // The longest row sets the count, with 1 as the least; data() gives an empty string for the
    // cells a shorter row lacks.
    for (const QStringList& r : t_.HeaderRows) n = std::max(n, int(r.size()));
    return n;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const QStringList& row = t_.HeaderRows[size_t(index.row())];
    if (role == Qt::DisplayRole) return index.column() < row.size() ? row[index.column()] : QString();
    // Column 0 is a line number only when there are further columns, so a lone column stays
    // left-aligned.
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (index.column() == 0 && columnCount() > 1 ? Qt::AlignRight : Qt::AlignLeft));
    return {};
  }
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TTripLogImportTable& t_;
};

// The data rows: column 0 the row's number, then one column per field; the
// caption row names the field each column is mapped to.
class TImportDataModel : public QAbstractTableModel {
 public:
  explicit TImportDataModel(TTripLogImportTable& table, QObject* parent) : QAbstractTableModel(parent), t_(table) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : t_.DataRowCount(); }
  // The row number takes column 0, so model column c shows table column c - 1. The code below that
  // goes between grid and table has to shift by one.
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : t_.DataColumnCount() + 1;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const QString text = index.column() == 0 ? t_.DataRow(index.row()).Label : t_.Cell(index.row(), index.column() - 1);
    if (role == Qt::DisplayRole) return text;
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (index.column() == 0 || looksNumeric(text) ? Qt::AlignRight : Qt::AlignLeft));
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
      return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0) return TTripLogImportTable::MapToCaption();
    const int col = section - 1;
    // The mapping may be shorter than the data is wide; a column past its end is captioned as
    // ignored instead of being read out of range.
    return col < int(t_.ColumnPointField.size()) ? t_.FieldName(t_.ColumnPointField[size_t(col)])
                                                 : t_.FieldName(ImportField::Ignored);
  }
  void reset() {
    beginResetModel();
    endResetModel();
  }
  // Enough when just the mapping changed: unlike a reset it leaves the grid's selection alone.
  void captionsChanged() { emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

 private:
  TTripLogImportTable& t_;
};

// The table must not be null, since the controls are filled from it at once. The form owns it from
// here on, and the models made below point into it.
TImportTripLogBaseForm::TImportTripLogBaseForm(std::unique_ptr<TTripLogImportTable> table, QWidget* parent)
    : QDialog(parent), Table_(std::move(table)) {
  setObjectName(QStringLiteral("ImportTripLogBaseForm"));
  setWindowTitle(QStringLiteral("Import Trip Log"));
  resize(617, 396);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("FileFormatControlPanel"));
  // The format lists on the first row, a subclass's controls on the second.
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(0, 0, 0, 0);
  // At least 600 wide, and wider when its rows need it: a fixed minimum
  // would let the layout squeeze the captions of a subclass's controls.
  rows->addStrut(600);
  auto* formats = new QHBoxLayout;
  rows->addLayout(formats);
  auto* zoneRow = new QHBoxLayout;
  rows->addLayout(zoneRow);
  FileFormatControls = new QHBoxLayout;
  rows->addLayout(FileFormatControls);
  auto addCombo = [&](const QString& name, const QString& caption, const QStringList& items,
                      QHBoxLayout* row = nullptr) {
    // Without a row of its own a combo box goes into the first row, beside the date and time
    // formats.
    QHBoxLayout* into = row ? row : formats;
    auto* combo = new QComboBox(panel);
    combo->setObjectName(name);
    combo->addItems(items);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (!caption.isEmpty()) {
      auto* label = new QLabel(caption, panel);
      label->setBuddy(combo);
      into->addWidget(label);
    }
    into->addWidget(combo);
    return combo;
  };
  DateFormat = addCombo(QStringLiteral("DateFormat"), QStringLiteral("&Date Format: "), Table_->DateFormatItems());
  TimeFormat = addCombo(QStringLiteral("TimeFormat"), QStringLiteral("Time &Format: "), Table_->TimeFormatItems());
  formats->addStretch();
  TripLogTimeZone = addCombo(QStringLiteral("TripLogTimeZone"), QString(), Table_->TimeZoneItems(), zoneRow);
  // The zone list is sized for about 28 characters instead of its longest entry, which would
  // otherwise widen the whole dialog.
  TripLogTimeZone->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  TripLogTimeZone->setMinimumContentsLength(28);
  // "Custom" takes index 0, so the presets start at 1 and the combo index is passed to ApplyPreset
  // unchanged.
  PresetConfiguration = addCombo(QStringLiteral("PresetConfiguration"), QStringLiteral("&File Format Presets"),
                                 QStringList{QStringLiteral("Custom")} + Table_->PresetNames(), zoneRow);
  zoneRow->addStretch();

  GridSplitter_ = new QSplitter(Qt::Vertical, this);
  GridSplitter_->setObjectName(QStringLiteral("GridSplitter"));
  HeaderGrid = new QTableView(GridSplitter_);
  HeaderGrid->setObjectName(QStringLiteral("HeaderGrid"));
  HeaderModel_ = new TImportHeaderModel(*Table_, this);
  HeaderGrid->setModel(HeaderModel_);
  HeaderGrid->horizontalHeader()->hide();
  HeaderGrid->verticalHeader()->hide();
  HeaderGrid->horizontalHeader()->setStretchLastSection(true);
  HeaderGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataFileGrid = new QTableView(GridSplitter_);
  DataFileGrid->setObjectName(QStringLiteral("DataFileGrid"));
  DataModel_ = new TImportDataModel(*Table_, this);
  DataFileGrid->setModel(DataModel_);
  DataFileGrid->verticalHeader()->hide();
  DataFileGrid->verticalHeader()->setDefaultSectionSize(18);
  DataFileGrid->setMinimumHeight(59);
  DataFileGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataFileGrid->horizontalHeader()->setSectionsClickable(true);
  DataFileGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Extra height goes to the data grid; the header grid has stretch 0 and keeps the height
  // RefreshGrids gives it.
  GridSplitter_->setStretchFactor(1, 1);
  // Section 0 holds the row numbers and has no field to choose. A click on section 3 opens the
  // menu for table column 2.
  connect(DataFileGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section > 0) OpenFieldMenu(section - 1);
  });
  // The header grid's text column lines up with the data grid's cells.
  connect(DataFileGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (section == 0) HeaderGrid->setColumnWidth(0, size);
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKBtn"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  help->setObjectName(QStringLiteral("HelpBtn"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  // Enter can press the default button without moving the focus. Taking the focus first lets a
  // control that finishes its input on losing it do so before the mapping is checked.
  connect(ok, &QPushButton::clicked, this, [this, ok] {
    ok->setFocus();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(kImportHelpContext); });
  setProperty("HelpContext", kImportHelpContext);  // for F1

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(GridSplitter_, 1);
  layout->addLayout(buttons);

  // The order matters: the table gets the stored choices first, then the menu is built and the
  // combo boxes copy the table. Their signals are connected afterwards, so this first filling does
  // not count as a change by the user.
  RestoreSettings();
  BuildFieldMenu();
  SyncControlsFromTable();

  // Writes all three indexes whichever box changed, so the boxes must agree with the table
  // beforehand. Syncing_ holds this back while SyncControlsFromTable brings them into line.
  auto formatChanged = [this] {
    if (Syncing_) return;
    Table_->DateFormatIndex = DateFormat->currentIndex();
    Table_->TimeFormatIndex = TimeFormat->currentIndex();
    Table_->TimeZoneIndex = TripLogTimeZone->currentIndex();
    MarkCustomPreset();
  };
  for (QComboBox* c : {DateFormat, TimeFormat, TripLogTimeZone})
    connect(c, &QComboBox::currentIndexChanged, this, formatChanged);
  connect(PresetConfiguration, &QComboBox::currentIndexChanged, this,
          &TImportTripLogBaseForm::PresetConfigurationChange);
}

TImportTripLogBaseForm::~TImportTripLogBaseForm() = default;

// Reads nothing from the file here; it adds the file's name, without the folder, to the window
// title.
void TImportTripLogBaseForm::LoadFromFile(const QString& FileName) {
  setWindowTitle(windowTitle() + QStringLiteral(": ") + QFileInfo(FileName).fileName());
}

// To be called after the table's rows or header lines have changed. The models are reset before
// the columns are measured, so that the widths are set on the new columns.
void TImportTripLogBaseForm::RefreshGrids() {
  HeaderModel_->reset();
  DataModel_->reset();
  HeaderGrid->setVisible(!Table_->HeaderRows.empty());
  UpdateColumnCaptions();
  // The header grid is as high as its lines, leaving the data grid room.
  if (!Table_->HeaderRows.empty()) {
    const int rowHeight = HeaderGrid->verticalHeader()->defaultSectionSize();
    // Before the first layout the splitter may have hardly any height, so at least 200 is assumed.
    const int total = std::max(GridSplitter_->height(), 200);
    const int wanted = int(Table_->HeaderRows.size()) * rowHeight + 2 * HeaderGrid->frameWidth() + 2;
    // The data grid keeps 120 unless that leaves less than one header line. With a total of 400,
    // lines of 30 and a frame of 1, three lines want 94 and get it; twenty want 604 and get 280.
    const int header = std::min(wanted, std::max(total - 120, rowHeight));
    GridSplitter_->setSizes({header, total - header});
  }
}

// Unoffered codes are dropped first, so that the captions and widths below are taken from the
// mapping as it remains. Columns after the last mapped one keep their width.
void TImportTripLogBaseForm::UpdateColumnCaptions() {
  Table_->DropUnofferedCodes();
  DataModel_->captionsChanged();
  const QFontMetrics fm(DataFileGrid->font());
  const QFontMetrics hfm(DataFileGrid->horizontalHeader()->font());
  const QString w = QStringLiteral("W");
  const int last = Table_->LastMappedColumn();
  for (int i = 0; i <= last; ++i) {
    const QString caption = Table_->FieldName(Table_->ColumnPointField[size_t(i)]);
    // Short captions are padded with W to 7 characters and one more is added as a margin: 4
    // letters are measured with four W, 9 letters with one.
    int width = hfm.horizontalAdvance(caption.leftJustified(7, QLatin1Char('W')) + w);
    // Measuring at most four rows keeps the work small for long files; a wider cell further down
    // does not widen the column.
    for (int r = 0; r < std::min(Table_->DataRowCount(), 4); ++r)
      width = std::max(width, fm.horizontalAdvance(Table_->Cell(r, i) + w));
    DataFileGrid->setColumnWidth(i + 1, width);
  }
  const QString top = Table_->DataRowCount() > 0 ? Table_->DataRow(0).Label : QString();
  // The number column fits the widest of a five-digit number, its own caption and the label of the
  // first row.
  DataFileGrid->setColumnWidth(0, std::max(fm.horizontalAdvance(QStringLiteral("99999W")),
                                           std::max(hfm.horizontalAdvance(TTripLogImportTable::MapToCaption() + w),
                                                    fm.horizontalAdvance(top + QStringLiteral("V")))));
}

// Shows "Custom" once a format is changed by hand. While a preset is being applied or the boxes
// are being filled, the change comes from the program and the chosen preset stays shown.
void TImportTripLogBaseForm::MarkCustomPreset() {
  if (Table_->DoingAPreset() || Syncing_) return;
  // The blocked signal keeps this change of index from being handled as the choice of a preset.
  const QSignalBlocker block(PresetConfiguration);
  PresetConfiguration->setCurrentIndex(0);
}

void TImportTripLogBaseForm::SyncControlsFromTable() {
  // Without the flag, setting the first box would run formatChanged, which would write the old
  // indexes of the other two into the table before they are copied. With a table time index of 3
  // and a box still at 0, the 3 would be lost.
  Syncing_ = true;
  DateFormat->setCurrentIndex(Table_->DateFormatIndex);
  TimeFormat->setCurrentIndex(Table_->TimeFormatIndex);
  TripLogTimeZone->setCurrentIndex(Table_->TimeZoneIndex);
  Syncing_ = false;
}

void TImportTripLogBaseForm::PresetConfigurationChange(int index) {
  // Index 0 is "Custom" and -1 means no entry; both leave the table as it is.
  if (index <= 0) return;
  Table_->ApplyPreset(index);
  // The preset has changed the table directly, so the boxes and then the grids are brought up to
  // date from it.
  SyncControlsFromTable();
  RefreshGrids();
}

void TImportTripLogBaseForm::BuildFieldMenu() {
  TripLogPointFieldMenu = new QMenu(this);
  TripLogPointFieldMenu->setObjectName(QStringLiteral("TripLogPointFieldMenu"));
  const TImportFieldSet offered = Table_->OfferedFields();
  auto addItem = [&](QMenu* menu, int code) {
    QAction* a = menu->addAction(FieldMenuCaption(code));
    a->setCheckable(true);
    a->setData(code);
    // Fields the table does not offer are added but hidden, and FieldMenuAction treats them as
    // absent.
    a->setVisible(offered.test(size_t(code)));
    connect(a, &QAction::triggered, this, [this, code] { ChooseField(code); });
  };
  addItem(TripLogPointFieldMenu, ImportField::Ignored);
  auto addGroup = [&](int group) {
    QMenu* sub = TripLogPointFieldMenu->addMenu(FieldGroupMenuCaption(group));
    sub->menuAction()->setCheckable(true);
    // A group's entry carries no field code of its own; its check mark is worked out from the
    // items inside when the menu opens.
    sub->menuAction()->setData(-1);
    const int base = FieldGroupBase(group);
    // A group's codes run from its base up to the base of the next group; the last group ends at
    // kCount.
    const int next = group + 1 < ImportField::kGroupCount ? FieldGroupBase(group + 1) : ImportField::kCount;
    for (int code = base; code < next; ++code) addItem(sub, code);
  };
  // A table that requires times gets groups 1 to 6, one that does not gets 2, 3, 4 and 7.
  if (Table_->IsTimeRequired()) addGroup(1);
  addGroup(2);
  addGroup(3);
  addGroup(4);
  if (!Table_->IsTimeRequired()) {
    addGroup(7);
  } else {
    addGroup(5);
    addGroup(6);
  }
}

// Looks through the top level first, then the groups, skipping the group entries themselves. The
// result is null for an unknown code and for a hidden item.
QAction* TImportTripLogBaseForm::FieldMenuAction(int code) const {
  auto find = [code](const QMenu* menu) -> QAction* {
    for (QAction* a : menu->actions())
      if (!a->menu() && a->data().toInt() == code) return a->isVisible() ? a : nullptr;
    return nullptr;
  };
  if (QAction* a = find(TripLogPointFieldMenu)) return a;
  for (QAction* a : TripLogPointFieldMenu->actions())
    if (a->menu())
      if (QAction* found = find(a->menu())) return found;
  return nullptr;
}

// Returns null for a column outside the data. Otherwise the column is remembered in PopupCol_ for
// ChooseField, because popup() returns at once and the choice arrives later as a signal.
QMenu* TImportTripLogBaseForm::OpenFieldMenu(int column) {
  if (column < 0 || column >= Table_->DataColumnCount()) return nullptr;
  PopupCol_ = column;
  const int code = column < int(Table_->ColumnPointField.size()) ? Table_->ColumnPointField[size_t(column)] : 0;
  for (QAction* a : TripLogPointFieldMenu->actions()) {
    // Clicking a checkable item toggles its mark, so the marks are set anew from the mapping at
    // each opening. A group is checked when it contains the column's present field.
    a->setChecked(false);
    if (QMenu* sub = a->menu()) {
      bool inside = false;
      for (QAction* item : sub->actions()) {
        item->setChecked(item->data().toInt() == code);
        inside = inside || item->isChecked();
      }
      a->setChecked(inside);
    } else {
      a->setChecked(a->data().toInt() == code);
    }
  }
  QHeaderView* header = DataFileGrid->horizontalHeader();
  // The menu opens at the lower left corner of the clicked caption; the 1 added skips the number
  // column.
  const QPoint at(header->sectionViewportPosition(column + 1), header->height());
  TripLogPointFieldMenu->popup(header->viewport()->mapToGlobal(at));
  return TripLogPointFieldMenu;
}

void TImportTripLogBaseForm::ChooseField(int code) {
  if (PopupCol_ < 0) return;
  // A column past the end of the mapping needs it lengthened before the write: column 5 needs a
  // length of 6.
  Table_->EnsureMappingLength(PopupCol_ + 1);
  Table_->ColumnPointField[size_t(PopupCol_)] = code;
  DataModel_->captionsChanged();
  const int width = QFontMetrics(DataFileGrid->horizontalHeader()->font())
                        .horizontalAdvance(Table_->FieldName(code) + QStringLiteral("W"));
  // The column is widened for a longer caption but not narrowed, so a width the user has set is
  // not taken back.
  if (width > DataFileGrid->columnWidth(PopupCol_ + 1)) DataFileGrid->setColumnWidth(PopupCol_ + 1, width);
  TripLogPointFieldMenu->close();
}

// An empty message means that the mapping will do. Otherwise the user is told what is missing and
// done() leaves the dialog open.
bool TImportTripLogBaseForm::ConfirmMapping() {
  const QString message = Table_->MissingFieldMessage();
  if (message.isEmpty()) return true;
  MessageDlg(message, mtError, btn(mbOK) | btn(mbHelp), kImportHelpContext);
  return false;
}

// OK and Cancel both end here. A refused OK returns before anything is saved, so the user can go
// on mapping and the one save is not used up.
void TImportTripLogBaseForm::done(int result) {
  if (result == QDialog::Accepted && !ConfirmMapping()) return;
  // The choices are kept for the next import whether or not this one runs.
  SaveSettings();
  QDialog::done(result);
}

// QDialog answers the closing of a visible dialog with reject(), so the title bar's close button
// also reaches done() and saves.
void TImportTripLogBaseForm::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

// The column names go beside the mapping, so that a file with other
// columns gets codes by name rather than by place.
QString TImportTripLogBaseForm::ColumnNamesValue() const { return Table_->SettingsIdent() + QStringLiteral("Fields"); }

void TImportTripLogBaseForm::SaveSettings() {
  // One save per dialog: Saved_ turns later calls into nothing. Without the data module the column
  // names are not written either.
  if (Saved_ || !ApplicationDataModule) return;
  Saved_ = true;
  ApplicationDataModule->SaveWindowPosition(Table_->SettingsIdent(), this, Table_->SaveColumnMapping());
  TRegistry reg;
  // The names are stored as one string with a line feed between them; RestoreSettings splits at
  // the same character.
  if (reg.OpenKey(kProgramKey + QLatin1Char('\\') + kDesktopSubKey, true))
    reg.WriteString(ColumnNamesValue(), Table_->ColumnNames().join(QLatin1Char('\n')));
}

void TImportTripLogBaseForm::RestoreSettings() {
  // The table's present values serve as defaults and give the vector its first length.
  std::vector<int> settings = Table_->SaveColumnMapping();
  if (ApplicationDataModule) {
    const QString ident = Table_->SettingsIdent();
    const int stored = ApplicationDataModule->GetWindowPosition(ident, this, settings);
    // Room for the leading settings, one more value and 4096 columns. With 3 leading settings the
    // limit is 4100, however large the stored count is.
    const int limit = Table_->GetLeadingSettingsCount() + 1 + kMaxStoredColumns;
    // A stored mapping longer than the vector needs a second read: with 10 values at hand and 25
    // stored, the vector grows to 25 and is filled again.
    if (stored > int(settings.size())) {
      settings.resize(size_t(std::min(stored, limit)), 0);
      ApplicationDataModule->GetWindowPosition(ident, this, settings);
    }
  }
  Table_->RestoreColumnMapping(settings);
  TRegistry reg;
  if (reg.OpenKeyReadOnly(kProgramKey + QLatin1Char('\\') + kDesktopSubKey)) {
    QStringList names = reg.ReadString(ColumnNamesValue()).split(QLatin1Char('\n'));
    // Splitting an empty string yields one empty entry, which would pass for a column without a
    // name; it is cleared to mean that no names are stored.
    if (names.size() == 1 && names[0].isEmpty()) names.clear();
    if (names.size() > kMaxStoredColumns) names.clear();  // no file of ours: not trusted
    Table_->RestoredColumnNames = names;
  }
}
