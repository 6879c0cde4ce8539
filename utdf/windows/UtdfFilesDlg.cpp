/*
 * Edits the names of five UTDF table files and starts import, merge or export with them.
 * FormCreate loads names and options from the settings and the volume window from the shared
 * UtdfState. The buttons write the window back to that state and pass on the names as they stand
 * on screen, while the settings are written when the dialog closes. With auto-set on, editing one
 * name rewrites the other four, and ModifyingNames keeps those rewrites from triggering further
 * ones. A kind is an index from 0 to 4, the same in the widgets, words, labels and name slots.
 */
#include "utdf/windows/UtdfFilesDlg.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "diagram/windows/WindowPositions.h"
#include "model/IntersectionLink.h"
#include "platform/DateTime.h"
#include "platform/Help.h"
#include "platform/widgets/DialogRunner.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfState.h"

namespace {

// These words also serve as default file names, as object names and as the text that auto-set
// searches for and replaces, so changing one affects all of these.
constexpr const char* kFilesKindWords[TUtdfFilesDlg::kKinds] = {"Layout", "Lanes", "Volume", "Timing", "Phasing"};
constexpr const char* kFilesKindLabels[TUtdfFilesDlg::kKinds] = {
    "&Layout Data File", "La&nes Data File", "&Volume Data File", "&Timing Data File", "&Phasing Data File"};
constexpr const char* kLayoutHint = "The Layout file must be a .CSV file in order to include the street names";

QDateTime dateTimeOf(TDateTime t) { return DateTimeToQDateTime(t); }

TDateTime fromPickers(const QDateEdit* date, const QTimeEdit* time) {
  // Drops the fraction of a second by integer division: 28,800,750 ms becomes 28,800 s and then
  // 28,800,000 ms, which is 08:00:00.
  const QDateTime dt(date->date(), QTime::fromMSecsSinceStartOfDay(time->time().msecsSinceStartOfDay() / 1000 * 1000));
  return QDateTimeToDateTime(dt);
}

// Name slot of each kind, in screen order.
using NameSlot = char[kUTDFFileNameSize];
// Returns a reference to the array itself, so its size stays part of the type and writing through
// it changes the record. Kinds outside 0 to 3 fall to the phasings slot, so callers must stay
// within 0 to 4.
NameSlot& slotOf(TUTDFFileConfiguration& c, int kind) {
  switch (kind) {
    case 0:
      return c.LayoutTableFileName;
    case 1:
      return c.LanesTableFileName;
    case 2:
      return c.VolumeTableFileName;
    case 3:
      return c.TimingsTableFileName;
    default:
      return c.PhasingsTableFileName;
  }
}

}  // namespace

TUtdfFilesDlg::TUtdfFilesDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QString::fromLatin1(kUtdfFilesIdent));
  setWindowTitle(QStringLiteral("Universal Traffic Data Format (UTDF 2.1) Files"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int k = 0; k < kKinds; ++k) {
    const QString word = QString::fromLatin1(kFilesKindWords[k]);
    FileLabel[k] = new QLabel(QString::fromLatin1(kFilesKindLabels[k]), this);
    FileLabel[k]->setObjectName(word + QStringLiteral("FileLabel"));
    // The default text is set before textChanged is connected, so it doesn't reach FileNameChange,
    // which reads a check box that is created further down.
    FileEdit[k] = new QLineEdit(word + QStringLiteral(".CSV"), this);
    FileEdit[k]->setObjectName(word + QStringLiteral("File"));
    FileLabel[k]->setBuddy(FileEdit[k]);
    FileBtn[k] = new QToolButton(this);
    FileBtn[k]->setObjectName(word + QStringLiteral("FileBtn"));
    FileBtn[k]->setText(QStringLiteral("..."));
    if (k == 0)
      for (QWidget* w :
           {static_cast<QWidget*>(FileLabel[k]), static_cast<QWidget*>(FileEdit[k]), static_cast<QWidget*>(FileBtn[k])})
        w->setToolTip(QString::fromLatin1(kLayoutHint));
    grid->addWidget(FileLabel[k], k, 0);
    grid->addWidget(FileEdit[k], k, 1);
    grid->addWidget(FileBtn[k], k, 2);
    QLineEdit* edit = FileEdit[k];
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { FileNameChange(edit); });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { FileNameEditExit(edit); });
    connect(FileBtn[k], &QToolButton::clicked, this, [this, k] { FileNameBtnClick(k); });
  }
  layout->addLayout(grid);

  auto* volume = new QGroupBox(QStringLiteral("Use Average of Volume Counts"), this);
  auto* row = new QHBoxLayout(volume);
  VolumeFromDate = new QDateEdit(volume);
  VolumeFromDate->setObjectName(QStringLiteral("VolumeFromDate"));
  VolumeFromTime = new QTimeEdit(volume);
  VolumeFromTime->setObjectName(QStringLiteral("VolumeFromTime"));
  VolumeToDate = new QDateEdit(volume);
  VolumeToDate->setObjectName(QStringLiteral("VolumeToDate"));
  VolumeToTime = new QTimeEdit(volume);
  VolumeToTime->setObjectName(QStringLiteral("VolumeToTime"));
  auto* from = new QLabel(QStringLiteral("&From"), volume);
  from->setBuddy(VolumeFromDate);
  row->addWidget(from);
  row->addWidget(VolumeFromDate);
  row->addWidget(VolumeFromTime);
  row->addWidget(new QLabel(QStringLiteral("to"), volume));
  row->addWidget(VolumeToDate);
  row->addWidget(VolumeToTime);
  layout->addWidget(volume);

  UseAutoSetFileNames = new QCheckBox(QStringLiteral("&Use Auto-Set for the File Names "), this);
  UseAutoSetFileNames->setObjectName(QStringLiteral("UseAutoSetFileNames"));
  UseAutoSetFileNames->setChecked(true);
  StiffenGrid = new QCheckBox(QStringLiteral("Export a strictly rectangular grid"), this);
  StiffenGrid->setObjectName(QStringLiteral("StiffenGrid"));
  StiffenGrid->setToolTip(QStringLiteral("Export a stiffened grid (with links forced to be N,S, E, or W)"));
  layout->addWidget(UseAutoSetFileNames);
  layout->addWidget(StiffenGrid);

  auto* buttons = new QHBoxLayout;
  ImportBtn = new QPushButton(QStringLiteral("&Import"), this);
  ImportBtn->setToolTip(
      QStringLiteral("Import Universal Traffic Data Format files, replacing any existing arterial timings diagrams"));
  ImportBtn->setDefault(true);
  MergeBtn = new QPushButton(QStringLiteral("&Merge"), this);
  MergeBtn->setToolTip(QStringLiteral("Merge data Universal Traffic Data Format files into existing diagrams"));
  ExportBtn = new QPushButton(QStringLiteral("&Export"), this);
  ExportBtn->setToolTip(QStringLiteral("Export to Universal Traffic Data Format files"));
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  for (QPushButton* b : {ImportBtn, MergeBtn, ExportBtn, CloseBtn, HelpBtn}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(ImportBtn, &QPushButton::clicked, this, [this] { FilesOpenBtnClick(false); });
  connect(MergeBtn, &QPushButton::clicked, this, [this] { FilesOpenBtnClick(true); });
  connect(ExportBtn, &QPushButton::clicked, this, [this] { FilesSaveBtnClick(); });
  // Closing by accept goes through done, which saves the names and the position.
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kUtdfHelpContext); });
  setProperty("HelpContext", kUtdfHelpContext);  // for F1
  // Must follow the creation of all widgets, since it fills them.
  FormCreate();
}

void TUtdfFilesDlg::FormCreate() {
  TUTDFFileConfiguration c = ReadUTDFFileConfiguration();
  WindowPositions().Restore(*this, QString::fromLatin1(kUtdfFilesIdent));
  UseAutoSetFileNames->setChecked(c.UseAutoSetFileNames != 0);
  StiffenGrid->setChecked(c.StiffenGrid != 0);
  const TUtdfUnitState& s = UtdfState();
  const QDateTime from = dateTimeOf(s.UtdfVolumeFromDate), to = dateTimeOf(s.UtdfVolumeToDate);
  VolumeFromDate->setDate(from.date());
  VolumeFromTime->setTime(from.time());
  VolumeToDate->setDate(to.date());
  VolumeToTime->setTime(to.time());
  // Auto-set may already be on here. Without the flag, loading one name would rewrite the others,
  // and stored names that differ by more than the kind word would be lost.
  ModifyingNames = true;
  for (int k = 0; k < kKinds; ++k) {
    FileEdit[k]->setText(GetUTDFFileName(slotOf(c, k)));
    FileEdit[k]->setCursorPosition(int(FileEdit[k]->text().size()));
  }
  ModifyingNames = false;
  // Opening the dialog switches the shared state to separate files, even if no button is pressed
  // afterwards.
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  EnableButtons();
}

void TUtdfFilesDlg::EnableButtons() {
  // The call answers the opposite question, hence the negation. Import stays enabled either way,
  // as it needs no existing diagram.
  const bool substantial = !InSubstantialDiagram();
  MergeBtn->setEnabled(substantial);
  ExportBtn->setEnabled(substantial);
  StiffenGrid->setEnabled(substantial);
}

TUTDFFileConfiguration TUtdfFilesDlg::Configuration() const {
  TUTDFFileConfiguration c;
  // Reads the fields at the moment of the call, so import and export use names that haven't been
  // saved yet.
  for (int k = 0; k < kKinds; ++k) SetUTDFFileName(slotOf(c, k), FileEdit[k]->text());
  c.UseAutoSetFileNames = UseAutoSetFileNames->isChecked() ? 1 : 0;
  c.StiffenGrid = StiffenGrid->isChecked() ? 1 : 0;
  return c;
}

void TUtdfFilesDlg::FileNameChange(QLineEdit* Edit) {
  // Reached for each text change, including those made by the code below and by FormCreate, which
  // the flag filters out.
  if (ModifyingNames || !UseAutoSetFileNames->isChecked()) return;
  int kind = -1;
  for (int k = 0; k < kKinds; ++k)
    if (FileEdit[k] == Edit) kind = k;
  if (kind < 0) return;
  const QString text = Edit->text();
  const QString word = QString::fromLatin1(kFilesKindWords[kind]);
  // The kind word is looked for in the file-name part only.
  const qsizetype nameStart = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\'))) + 1;
  // In "D:/Lanes/Oak Lanes.CSV" the last separator is at 8, so the search starts at 9 and finds
  // the word at 13; the folder keeps its name and the volume file becomes "D:/Lanes/Oak
  // Volume.CSV". Without a separator both searches give -1 and the name starts at 0. If the word
  // is missing, the other names stay as they are.
  const qsizetype at = text.indexOf(word, nameStart, Qt::CaseInsensitive);
  if (at < 0) return;
  ModifyingNames = true;
  const int caret = Edit->cursorPosition();
  for (int k = 0; k < kKinds; ++k) {
    if (k == kind) continue;
    QString other = text;
    other.replace(at, word.size(), QString::fromLatin1(kFilesKindWords[k]));
    FileEdit[k]->setText(other);
    // Puts the caret at the same place in each field, so long paths show about the same part.
    FileEdit[k]->setCursorPosition(caret);
  }
  ModifyingNames = false;
}

void TUtdfFilesDlg::FileNameEditExit(QLineEdit* Edit) {
  const QString text = Edit->text();
  // "Oak Lanes" becomes "Oak Lanes.CSV", while "Oak Lanes.Dat" and an empty field stay unchanged.
  if (!text.isEmpty() && QFileInfo(text).suffix().isEmpty()) Edit->setText(text + QStringLiteral(".CSV"));
  // The text may be unchanged here, in which case no signal has fired. The direct call still
  // brings the other names into line, for instance when auto-set was switched on after typing.
  FileNameChange(Edit);
}

void TUtdfFilesDlg::FileNameBtnClick(int Kind) {
  if (Kind < 0 || Kind >= kKinds) return;
  QString caption = FileLabel[Kind]->text();
  // In a label "&&" is a literal ampersand and a single "&" marks the shortcut key. The pairs are
  // parked as a control character while single ones are removed, so "La&nes Data File" gives
  // "Lanes Data File".
  caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  caption.remove(QLatin1Char('&'));
  caption.replace(QStringLiteral("\x01"), QStringLiteral("&&"));
  const QString title = QStringLiteral("Select UTDF ") + caption;
  const QString start = FileEdit[Kind]->text();
  QFileDialog dialog(this, title, start, QStringLiteral("Comma-delimited Files (*.CSV);;Column-aligned Files (*.Dat)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QString chosen = ExecFileDialog(dialog);
  // No file was chosen, so the names stay.
  if (chosen.isEmpty()) return;
  FileEdit[Kind]->setText(chosen);
  FileEdit[Kind]->setCursorPosition(int(chosen.size()));
  // Gives a picked file the same treatment as a typed name, extension and auto-set included.
  FileNameEditExit(FileEdit[Kind]);
}

void TUtdfFilesDlg::takeVolumeWindow() {
  TUtdfUnitState& s = UtdfState();
  s.UtdfVolumeFromDate = fromPickers(VolumeFromDate, VolumeFromTime);
  s.UtdfVolumeToDate = fromPickers(VolumeToDate, VolumeToTime);
}

void TUtdfFilesDlg::FilesOpenBtnClick(bool Merge) {
  // The window travels through UtdfState and not as an argument, so it has to be stored before the
  // import starts.
  takeVolumeWindow();
  ImportUtdfFileSet(Configuration(), Merge);
  // A Yes to the volume question moved the window to the file's counts.
  const TUtdfUnitState& s = UtdfState();
  const QDateTime from = dateTimeOf(s.UtdfVolumeFromDate), to = dateTimeOf(s.UtdfVolumeToDate);
  VolumeFromDate->setDate(from.date());
  VolumeFromTime->setTime(from.time());
  VolumeToDate->setDate(to.date());
  VolumeToTime->setTime(to.time());
  // An import can give an empty document its first diagram, which makes merge and export possible.
  EnableButtons();
}

void TUtdfFilesDlg::FilesSaveBtnClick() {
  takeVolumeWindow();
  ExportUtdfFileSet(Configuration(), StiffenGrid->isChecked());
}

void TUtdfFilesDlg::FormClose() {
  WindowPositions().Save(*this, QString::fromLatin1(kUtdfFilesIdent));
  // Saved on every way out through done, Esc included; this dialog has no way to discard edits.
  WriteUTDFFileConfiguration(Configuration());
}

void TUtdfFilesDlg::done(int r) {
  FormClose();
  QDialog::done(r);
}
