/*
 * Builds a row of five buttons, steps on the left and OK, Cancel and Help on the right, and
 * returns them unconnected, so the calling dialog must wire each one to its action.
 */
#include "network/windows/StepDialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace {

// The dialog is the parent and deletes the button; the pointers in the returned struct own
// nothing.
QPushButton* stepDialogButton(QDialog* dialog, const QString& caption, const char* name) {
  auto* b = new QPushButton(caption, dialog);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

TStepDialogButtons AddStepDialogButtons(QDialog* Dialog, QBoxLayout* Layout, const QString& PreviousCaption,
                                        const QString& NextCaption, const QString& Item) {
  TStepDialogButtons b;
  b.Previous = stepDialogButton(Dialog, PreviousCaption, "PreviousBtn");
  b.Previous->setToolTip(QStringLiteral("Accept Changes and Go to Previous %1").arg(Item));
  b.Next = stepDialogButton(Dialog, NextCaption, "NextBtn");
  b.Next->setToolTip(QStringLiteral("Accept Changes and Go to Next %1").arg(Item));
  b.OK = stepDialogButton(Dialog, QStringLiteral("OK"), "OKBtn");
  // Enter thus accepts and closes instead of stepping on.
  b.OK->setDefault(true);
  b.Cancel = stepDialogButton(Dialog, QStringLiteral("Cancel"), "CancelBtn");
  b.Help = stepDialogButton(Dialog, QStringLiteral("&Help"), "HelpBtn");
  auto* row = new QHBoxLayout;
  row->addWidget(b.Previous);
  row->addWidget(b.Next);
  // The stretch takes up the spare width and so parts the two groups.
  row->addStretch();
  for (QPushButton* p : {b.OK, b.Cancel, b.Help}) row->addWidget(p);
  Layout->addLayout(row);
  return b;
}
