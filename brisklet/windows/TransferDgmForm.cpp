/*
 * Lets the user pick a source and a target diagram file, tick the parameters to copy and start the
 * copy. The constructor builds the widgets by hand, and the later handlers find their state in
 * those widgets. Edits and ticks lead to UpdateCopyButton, which decides whether Copy is enabled;
 * pressing Copy snapshots the ticks through Choice and hands both file names to RunTransfer. The
 * form passes itself along as the report target, so a list of unmatched intersections comes back
 * to it and is shown in a modal box.
 */
#include "brisklet/windows/TransferDgmForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "appbase/PreferenceRecords.h"
#include "model/MovementNames.h"
#include "platform/Help.h"
#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/TextMirroring.h"

namespace {

constexpr int kTransferHelpContext = 251;
constexpr int kMaxFileNameLength = 260;

// The unmatched intersections in a box whose list scrolls.
void showUnmatchedBox(QWidget* parent, const QString& label, const QStringList& lines) {
  // The box lives on the stack and owns its child widgets, so they go when it closes. exec()
  // blocks, which holds up the transfer that called it until the user has dismissed the list.
  QDialog box(parent);
  box.setWindowTitle(QApplication::applicationDisplayName());
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel(label, &box));
  auto* list = new QPlainTextEdit(lines.join(QLatin1Char('\n')), &box);
  list->setReadOnly(true);
  layout->addWidget(list);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(ok, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(ok);
  box.resize(480, 320);
  box.exec();
}

}  // namespace

// The order matters here: the list is filled before its change signal is connected, the offsets
// are taken from the filled list, and the settings are loaded before the left-hand-drive test
// reads them. The text adjustment comes after the widgets exist because it works on the form's
// children.
TTransferDgmForm::TTransferDgmForm(QWidget* parent, SettingsStore* Store) : QDialog(parent) {
  setObjectName(QStringLiteral("TransferDgmForm"));
  setWindowTitle(QStringLiteral("Copy Corvanta 11.0 Intersection Parameters"));
  setProperty("HelpContext", kTransferHelpContext);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);

  // The two files.
  auto* copyPanel = new QWidget(this);
  copyPanel->setObjectName(QStringLiteral("CopyPanel"));
  auto* grid = new QGridLayout(copyPanel);
  grid->setContentsMargins(0, 0, 0, 0);
  Label1 = new QLabel(QStringLiteral("Copy Selected Corvanta 9.0 Intersection Parameters"), copyPanel);
  Label1->setObjectName(QStringLiteral("Label1"));
  grid->addWidget(Label1, 0, 0, 1, 2);
  // Builds one file line and stores its widgets in the members passed by reference. Each call
  // takes two grid rows, the label at row and the edit with its button at row + 1, so the calls
  // use 1 and 3 below Label1 in row 0. The object names built from name are a contract:
  // FromFileBtnClick finds the edit and label through them.
  auto fileRow = [&](const char* name, const QString& caption, QLabel*& label, QLineEdit*& edit, QToolButton*& button,
                     int row) {
    const QString base = QString::fromLatin1(name);
    label = new QLabel(caption, copyPanel);
    label->setObjectName(base + QStringLiteral("Label"));
    edit = new QLineEdit(copyPanel);
    edit->setObjectName(base);
    edit->setMaxLength(kMaxFileNameLength);
    label->setBuddy(edit);
    button = new QToolButton(copyPanel);
    button->setObjectName(base + QStringLiteral("Btn"));
    button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    grid->addWidget(label, row, 0, 1, 2);
    grid->addWidget(edit, row + 1, 0);
    grid->addWidget(button, row + 1, 1);
    QLineEdit* e = edit;
    QToolButton* b = button;
    connect(edit, &QLineEdit::editingFinished, this, [this, e] { FileNameEditExit(e); });
    connect(button, &QToolButton::clicked, this, [this, b] { FromFileBtnClick(b); });
  };
  fileRow("FromFile", QStringLiteral("&From Diagram File:"), FromFileLabel, FromFile, FromFileBtn, 1);
  fileRow("ToFile", QStringLiteral("&To Diagram File:"), ToFileLabel, ToFile, ToFileBtn, 3);
  layout->addWidget(copyPanel);

  // The items.
  SelectedParametersCheckListBoxLabel = new QLabel(QStringLiteral("&Selected Parameters:"), this);
  SelectedParametersCheckListBoxLabel->setObjectName(QStringLiteral("SelectedParametersCheckListBoxLabel"));
  layout->addWidget(SelectedParametersCheckListBoxLabel);
  SelectedParametersCheckListBox = new QListWidget(this);
  SelectedParametersCheckListBox->setObjectName(QStringLiteral("SelectedParametersCheckListBox"));
  SelectedParametersCheckListBoxLabel->setBuddy(SelectedParametersCheckListBox);
  for (const char* text : kTransferItemTexts) {
    auto* item = new QListWidgetItem(QString::fromLatin1(text), SelectedParametersCheckListBox);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
    // A leading blank is what marks a group header. The tick handler uses the same test, so an
    // ordinary item must not begin with one.
    if (item->text().startsWith(QLatin1Char(' '))) {
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
  }
  layout->addWidget(SelectedParametersCheckListBox, 1);
  // Connected only after the list is filled: setting fonts and check states above would otherwise
  // call the handler, which reaches UpdateCopyButton while DoTransferBtn is still null.
  connect(SelectedParametersCheckListBox, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { parametersCheckListBoxCheck(item); });

  // The buttons.
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // whichever has the focus. With this off, Enter goes to Copy, the one default button.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  CheckAllBtn = button("CheckAllBtn", QStringLiteral("&Check All"));
  ClearAllBtn = button("ClearAllBtn", QStringLiteral("Clear &All"));
  buttons->addStretch();
  DoTransferBtn = button("DoTransferBtn", QStringLiteral("Copy"));
  DoTransferBtn->setDefault(true);
  // Nothing is ticked at the start, so Copy stays disabled until UpdateCopyButton finds its
  // conditions met.
  DoTransferBtn->setEnabled(false);
  CancelBtn = button("CancelBtn", QStringLiteral("Cancel"));
  HelpBtn = button("HelpBtn", QStringLiteral("&Help"));
  layout->addLayout(buttons);
  connect(CheckAllBtn, &QPushButton::clicked, this, [this] { CheckAllBtnClick(true); });
  connect(ClearAllBtn, &QPushButton::clicked, this, [this] { CheckAllBtnClick(false); });
  connect(DoTransferBtn, &QPushButton::clicked, this, [this] { DoTransferBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // No help file of the old kind exists here: the window's topic opens.
  connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kTransferHelpContext); });

  // FormCreate.
  QStringList items;
  for (int i = 0; i < SelectedParametersCheckListBox->count(); ++i)
    items << SelectedParametersCheckListBox->item(i)->text();
  Offsets = FindTransferGroupOffsets(items);
  MostRecentFile = LoadBriskletSettings(Preferences(), Store);
  if (Preferences().LayoutParams.LeftHandDrive())
    AdjustChildrenTexts(this, [](const QString& text) { return LeftHandDriveString(text, false, true); });

  setMinimumSize(405, 275);
  resize(432, 490);
  // Must follow resize(), since rect() supplies the size to centre. At 432 by 490 its centre is
  // (215, 244), so a screen area centred at (959, 519) puts the window at (744, 275).
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

void TTransferDgmForm::FromFileBtnClick(QToolButton* Sender) {
  const QString base = Sender->objectName().chopped(3);  // "FromFile" or "ToFile"
  auto* edit = findChild<QLineEdit*>(base);
  auto* label = findChild<QLabel*>(base + QStringLiteral("Label"));
  if (!edit || !label) return;
  // The caption without its mnemonic mark ("&&" stays a shown "&").
  QString caption = label->text();
  // Drops the first single "&" and stops, so "&From Diagram File:" becomes "From Diagram File:". A
  // doubled "&&" is stepped over as a pair, or its second half would be taken for a mnemonic mark.
  for (int i = 0; i < caption.size(); ++i)
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
        ++i;
        continue;
      }
      caption.remove(i, 1);
      break;
    }
  QFileDialog dialog(this, QStringLiteral("Select ") + caption);
  dialog.setNameFilter(QStringLiteral("Corvanta 9.0 (*.Dgm)"));
  dialog.setDefaultSuffix(QStringLiteral("Dgm"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // What the edit already holds wins over the most recent file; with both empty the dialog keeps
  // its own starting folder.
  const QString start = !edit->text().isEmpty() ? edit->text() : MostRecentFile;
  if (!start.isEmpty()) {
    const QFileInfo info(start);
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  const QString picked = ExecFileDialog(dialog);
  if (picked.isEmpty()) return;
  edit->setText(QFileInfo(picked).absoluteFilePath());
  // setText() does not emit editingFinished, so the exit handling is run by hand to refresh the
  // Copy button.
  FileNameEditExit(edit);
}

void TTransferDgmForm::FileNameEditExit(QLineEdit* Sender) {
  if (Sender && Sender->objectName().endsWith(QLatin1String("File"))) {
    const QString text = Sender->text();
    // "Main" becomes "Main.Dgm", while a name that already has some other extension is kept. An
    // empty edit stays empty.
    if (!text.isEmpty() && QFileInfo(text).suffix().isEmpty()) Sender->setText(text + QStringLiteral(".Dgm"));
  }
  UpdateCopyButton();
}

void TTransferDgmForm::parametersCheckListBoxCheck(QListWidgetItem* item) {
  // setCheckState() emits itemChanged and re-enters this handler. The flag makes those nested
  // calls return at once while a group or the whole list is being set.
  if (settingChecks_ || !item) return;
  const int row = SelectedParametersCheckListBox->row(item);
  // A header passes its state down to the items below it, up to the next header or the end of the
  // list. It does not work the other way: changing a single item leaves its header as it was.
  if (item->text().startsWith(QLatin1Char(' '))) {
    settingChecks_ = true;
    for (int i = row + 1; i < SelectedParametersCheckListBox->count(); ++i) {
      QListWidgetItem* next = SelectedParametersCheckListBox->item(i);
      if (next->text().startsWith(QLatin1Char(' '))) break;
      next->setCheckState(item->checkState());
    }
    settingChecks_ = false;
  }
  UpdateCopyButton();
}

void TTransferDgmForm::CheckAllBtnClick(bool Check) {
  // With the flag up, the many item changes cause a single button update at the end, and headers
  // do not pass their state on in between.
  settingChecks_ = true;
  SelectedParametersCheckListBox->setUpdatesEnabled(false);
  for (int i = 0; i < SelectedParametersCheckListBox->count(); ++i)
    SelectedParametersCheckListBox->item(i)->setCheckState(Check ? Qt::Checked : Qt::Unchecked);
  SelectedParametersCheckListBox->setUpdatesEnabled(true);
  settingChecks_ = false;
  UpdateCopyButton();
}

TTransferChoice TTransferDgmForm::Choice() const {
  TTransferChoice c;
  c.Offsets = Offsets;
  // Checked is indexed by list row, headers included, to agree with Offsets: with Timing at row 0,
  // its item number 3 is found at position 3.
  c.Checked.assign(size_t(SelectedParametersCheckListBox->count()), false);
  for (int i = 0; i < SelectedParametersCheckListBox->count(); ++i)
    c.Checked[size_t(i)] = SelectedParametersCheckListBox->item(i)->checkState() == Qt::Checked;
  return c;
}

void TTransferDgmForm::UpdateCopyButton() {
  bool any = false;
  for (int i = 0; i < SelectedParametersCheckListBox->count() && !any; ++i)
    any = SelectedParametersCheckListBox->item(i)->checkState() == Qt::Checked;
  // isFile() is false for an empty name, a folder or a missing file. The disk is looked at only
  // when this runs, after a tick or on leaving an edit, so a file that appears or vanishes later
  // does not change the button by itself.
  DoTransferBtn->setEnabled(any && QFileInfo(FromFile->text()).isFile() && QFileInfo(ToFile->text()).isFile());
}

void TTransferDgmForm::DoTransferBtnClick() { RunTransfer(FromFile->text(), ToFile->text(), Choice(), this); }

void TTransferDgmForm::ShowUnmatched(const QString& Label, const QStringList& Lines) {
  showUnmatchedBox(this, Label, Lines);
}
