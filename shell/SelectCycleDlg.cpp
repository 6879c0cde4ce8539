/*
 * Asks which of two cycle lengths to keep and offers the answer through the chooser interface. A
 * SelectCycleDlgScope installs its chooser; each question put to that chooser builds a new dialog,
 * fills it by SetData, runs it modally and reads the chosen item. When the scope ends, the former
 * chooser is put back.
 */
#include "shell/SelectCycleDlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogOwner.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/MainWindow.h"
#include "shell/SmallDialogs.h"

TSelectCycleDlg::TSelectCycleDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelectCycleDlg"));
  setWindowTitle(QStringLiteral("Select cycle length"));
  auto* layout = new QVBoxLayout(this);
  QueryLabel = new QLabel(this);
  QueryLabel->setObjectName(QStringLiteral("QueryLabel"));
  QueryLabel->setWordWrap(true);
  layout->addWidget(QueryLabel);
  CycleLengthRadioBtn = new QGroupBox(QStringLiteral("Use Cycle Length of"), this);
  CycleLengthRadioBtn->setObjectName(QStringLiteral("CycleLengthRadioBtn"));
  auto* items = new QVBoxLayout(CycleLengthRadioBtn);
  const QString texts[2] = {QStringLiteral(" (existing diagram)"), QStringLiteral(" (merged or pasted diagram)")};
  for (int i = 0; i < 2; ++i) {
    // Radio buttons with the same parent exclude each other, so the group box needs no button
    // group.
    CycleLengthItem[i] = new QRadioButton(texts[i], CycleLengthRadioBtn);
    items->addWidget(CycleLengthItem[i]);
  }
  CycleLengthItem[0]->setChecked(true);
  layout->addWidget(CycleLengthRadioBtn);
  layout->addLayout(DialogButtonRow(this,
                                    {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn},
                                     {QStringLiteral("&Help"), TDialogButtonRole::Help, &HelpBtn}},
                                    kSelectCycleHelpContext));
}

void TSelectCycleDlg::SetData(const QString& TimingPlanName, double NewCycle, double OldCycle) {
  const TSelectCycleDlgTexts t = SelectCycleDlgTexts(TimingPlanName, NewCycle, OldCycle);
  // The question's line break is a Windows one; a label breaks at "\n".
  QueryLabel->setText(QString(t.QueryLabel).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  CycleLengthItem[0]->setText(t.Item0);
  CycleLengthItem[1]->setText(t.Item1);
}

int TSelectCycleDlg::ItemIndex() const {
  for (int i = 0; i < 2; ++i)
    if (CycleLengthItem[i]->isChecked()) return i;
  return -1;
}

void TSelectCycleDlg::SetItemIndex(int index) {
  if (index >= 0 && index < 2) CycleLengthItem[index]->setChecked(true);
}

// With no item checked ItemIndex is -1, which counts as the old cycle length too.
bool TSelectCycleDlg::UseOldCycleLength() const { return ItemIndex() != 1; }

bool TSelectCycleDlgChooser::UseOldCycleLength(const QString& timingPlanName, double newCycle, double oldCycle) {
  // An open modal dialog comes first as owner, then the active dialog owner, and the main window
  // only when neither exists.
  QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : ActiveDialogOwner();
  if (!owner) owner = MainWindowWidget();
  TSelectCycleDlg dialog(owner);
  dialog.SetData(timingPlanName, newCycle, oldCycle);
  // A read runs under the busy cursor; the question is answered with the
  // ordinary one, and the busy cursor comes back with the read.
  struct OrdinaryCursor {
    // Override cursors form a stack: the arrow is pushed over the busy cursor, and the destructor
    // pops it on each way out of the function, an exception included.
    OrdinaryCursor() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~OrdinaryCursor() { QGuiApplication::restoreOverrideCursor(); }
  } ordinary;
  ExecDialog(dialog);
  // Closing the dialog without OK answers with the item shown, as OK would.
  return dialog.UseOldCycleLength();
}

// The former chooser is read in the initializer, before the body replaces it. What gets installed
// is the address of a member, so a copied scope would not be the one installed.
SelectCycleDlgScope::SelectCycleDlgScope() : previous_(&SelectCycleChooser()) { SetSelectCycleChooser(&chooser_); }

// Runs before chooser_ is destroyed, so no pointer to it stays installed. Nested scopes must end
// in reverse order, or an outer chooser already gone would be put back.
SelectCycleDlgScope::~SelectCycleDlgScope() { SetSelectCycleChooser(previous_); }
