/*
 * Lets the user say how delimited text is to be read as a trip log, then hands the resulting table
 * to the trip-log reader. Text from a file, a string or a list of lines goes into the table first;
 * loaded() then brings the controls, the preset entry and the grids into line with it. From there
 * a change in a control goes into the table, marks the preset as custom and, where the rows
 * change, redraws the grids. The flag syncing_ keeps values written from the table into the
 * controls from coming back as user changes.
 */
#include "shell/ImportTripLogTxtForm.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>

#include "platform/MessageSink.h"
#include "triplog/TripLogTableImport.h"

namespace {

// The position in this array is the separator index given to the table, so the order must match
// the table's own. The escapes are UTF-8, which is why the items are added through fromUtf8.
const char* const kSeparatorItems[kTableSeparatorCount] = {
    ", Comma", "\xE2\x86\x92 Tab", "\xE2\x88\x99 Space", "; Semicolon", "# Hash Mark", "$ Dollar Sign",
    "% Percent Sign", "| Pipe"};

}  // namespace

TImportTripLogTxtForm::TImportTripLogTxtForm(bool Positions, QWidget* parent)
    : TImportTripLogBaseForm(std::make_unique<TTripLogTextImportTable>(Positions), parent) {
  auto* countLabel = new QLabel(QStringLiteral("&No. Header Lines:"), this);
  HeaderLineCount = new QSpinBox(this);
  HeaderLineCount->setObjectName(QStringLiteral("HeaderLineCount"));
  HeaderLineCount->setRange(0, 999);
  countLabel->setBuddy(HeaderLineCount);
  auto* separatorLabel = new QLabel(QStringLiteral("Separator &Character:"), this);
  SeparatorChar = new QComboBox(this);
  SeparatorChar->setObjectName(QStringLiteral("SeparatorChar"));
  for (const char* item : kSeparatorItems) SeparatorChar->addItem(QString::fromUtf8(item));
  separatorLabel->setBuddy(SeparatorChar);
  titleLabel_ = new QLabel(QStringLiteral("&Trip Log Title Line: "), this);
  TripLogTitleLine = new QSpinBox(this);
  TripLogTitleLine->setObjectName(QStringLiteral("TripLogTitleLine"));
  titleLabel_->setBuddy(TripLogTitleLine);
  startLabel_ = new QLabel(QStringLiteral("Trip Log &Starting Date-Time Line: "), this);
  TripLogStartDateTimeLine = new QSpinBox(this);
  TripLogStartDateTimeLine->setObjectName(QStringLiteral("TripLogStartDateTimeLine"));
  startLabel_->setBuddy(TripLogStartDateTimeLine);
  for (QWidget* w : std::initializer_list<QWidget*>{countLabel, HeaderLineCount, separatorLabel, SeparatorChar,
                                                    titleLabel_, TripLogTitleLine, startLabel_,
                                                    TripLogStartDateTimeLine})
    FileFormatControls->addWidget(w);

  if (Positions) {
    setWindowTitle(QStringLiteral("Import Geographic Positions"));
    for (QWidget* w : std::initializer_list<QWidget*>{DateFormat, TimeFormat, TripLogTimeZone, titleLabel_,
                                                      TripLogTitleLine, startLabel_, TripLogStartDateTimeLine})
      w->hide();
    for (QLabel* l : findChildren<QLabel*>())
      if (l->buddy() == DateFormat || l->buddy() == TimeFormat || l->buddy() == TripLogTimeZone) l->hide();
  }
  // The controls take the table's values before the signals are connected, so opening the window
  // does not count as a change by the user.
  SyncControlsFromTable();

  connect(HeaderLineCount, qOverload<int>(&QSpinBox::valueChanged), this,
          [this](int v) { HeaderLineCountChange(v); });
  connect(SeparatorChar, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int i) { SeparatorCharChange(i); });
  for (QSpinBox* box : {TripLogTitleLine, TripLogStartDateTimeLine}) {
    // The box is captured so that one handler can tell the title line from the start line.
    connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, box](int v) { HeaderLineChange(box, v); });
    box->installEventFilter(this);
  }
}

bool TImportTripLogTxtForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == TripLogTitleLine || Watched == TripLogStartDateTimeLine) {
    // Header lines count from 1, and 0 stands for none: a box holding 0 just clears the selection.
    if (Event->type() == QEvent::FocusIn) SelectHeaderRow(static_cast<QSpinBox*>(Watched)->value());
    if (Event->type() == QEvent::FocusOut) SelectHeaderRow(0);
  }
  return TImportTripLogBaseForm::eventFilter(Watched, Event);
}

void TImportTripLogTxtForm::SyncControlsFromTable() {
  TImportTripLogBaseForm::SyncControlsFromTable();
  if (!HeaderLineCount) return;  // the base's own call, before the controls exist
  const TTripLogTextImportTable& t = TextTable();
  // setValue, setRange and setCurrentIndex emit change signals. Without this flag the handlers
  // would write half-updated values to the table and mark the preset as custom.
  syncing_ = true;
  HeaderLineCount->setValue(t.HeaderLineCountSetting());
  SeparatorChar->setCurrentIndex(t.SeparatorIndex());
  const int count = t.HeaderLineCountSetting();
  // The range comes before the values because a spin box clamps what it is given. With 3 header
  // lines the boxes accept 0 to 3; with 150 they stop at 99.
  for (QSpinBox* box : {TripLogTitleLine, TripLogStartDateTimeLine}) box->setRange(0, std::min(count, 99));
  TripLogTitleLine->setValue(t.TitleLine);
  TripLogStartDateTimeLine->setValue(t.StartLine);
  for (QWidget* w : std::initializer_list<QWidget*>{titleLabel_, TripLogTitleLine, startLabel_,
                                                    TripLogStartDateTimeLine})
    w->setEnabled(count > 0);
  syncing_ = false;
}

void TImportTripLogTxtForm::LoadFromFile(const QString& FileName) {
  QString error;
  if (!TextTable().LoadFromFile(FileName, error)) {
    MessageRequest request;
    request.text = error;
    request.type = mtWarning;
    request.buttons = btn(mbOK);
    messageSink().ask(request);
    return;
  }
  loaded();
  TImportTripLogBaseForm::LoadFromFile(FileName);
}

void TImportTripLogTxtForm::LoadFromStrings(const QStringList& Lines) {
  TextTable().LoadFromStrings(Lines);
  loaded();
}

void TImportTripLogTxtForm::LoadFromString(const QString& Text) {
  TextTable().LoadFromString(Text);
  loaded();
}

void TImportTripLogTxtForm::loaded() {
  SyncControlsFromTable();
  // The recognised preset is already in the table, so the list's signals are blocked while its
  // entry is shown; otherwise the selection would act as a choice by the user.
  if (TextTable().RecognisedPreset > 0) {
    const QSignalBlocker block(PresetConfiguration);
    PresetConfiguration->setCurrentIndex(TextTable().RecognisedPreset);
  }
  RefreshGrids();
}

void TImportTripLogTxtForm::HeaderLineCountChange(int Count) {
  if (syncing_) return;
  TTripLogTextImportTable& t = TextTable();
  // The selection goes before the number of header rows changes, as it refers to the old rows.
  HeaderGrid->clearSelection();
  t.SetHeaderLineCount(Count);
  // The new count alters the range and the enabling of the two line boxes, so the controls are
  // read back from the table before the grids are redrawn.
  SyncControlsFromTable();
  MarkCustomPreset();
  RefreshGrids();
}

void TImportTripLogTxtForm::SeparatorCharChange(int Index) {
  // A combo box reports -1 when it has no current item, which is no separator.
  if (syncing_ || Index < 0) return;
  TextTable().SetSeparatorIndex(Index);
  MarkCustomPreset();
  RefreshGrids();
}

void TImportTripLogTxtForm::HeaderLineChange(QSpinBox* Box, int Value) {
  if (syncing_) return;
  if (Box == TripLogTitleLine)
    TextTable().TitleLine = Value;
  else
    TextTable().StartLine = Value;
  SelectHeaderRow(Value);
  MarkCustomPreset();
}

void TImportTripLogTxtForm::SelectHeaderRow(int Line) {
  if (!HeaderGrid->model()) return;
  HeaderGrid->clearSelection();
  // A row the grid does not have is simply not selected.
  if (Line >= 1 && Line <= HeaderGrid->model()->rowCount()) HeaderGrid->selectRow(Line - 1);
}

namespace {

int runTextImport(TImportTripLogTxtForm& Form, const QString& Name) {
  if (Form.exec() != QDialog::Accepted) return 0;
  return ImportTripLogFromTable(Form.TextTable(), TLUnverifiedTableFileImport, Name);
}

}  // namespace

int ReadTripLogFromTableFile(const QString& FileName, QWidget* Parent) {
  TImportTripLogTxtForm form(false, Parent);
  form.LoadFromFile(FileName);
  // completeBaseName drops just the last suffix: "run.2.csv" gives "run.2".
  return runTextImport(form, QFileInfo(FileName).completeBaseName());
}

int ReadTripLogFromString(const QString& Text, QWidget* Parent) {
  TImportTripLogTxtForm form(false, Parent);
  form.LoadFromString(Text);
  return runTextImport(form, QString());
}
