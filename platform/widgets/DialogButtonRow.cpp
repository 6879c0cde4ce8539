/*
 * Builds a dialog's button row in one pass over the entries, creating, placing and connecting each
 * button. A centred row has a stretch at each end. The help context also goes to the dialog unless
 * it already has one.
 */
#include "platform/widgets/DialogButtonRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "platform/Help.h"

QHBoxLayout* DialogButtonRow(QDialog* Dialog, std::initializer_list<TDialogButton> Buttons, int HelpContext,
                             TDialogButtonAlign Align) {
  auto* row = new QHBoxLayout;
  // F1 in the dialog opens the same topic as its Help button.
  if (HelpContext > 0 && Dialog && Dialog->property("HelpContext").toInt() <= 0)
    Dialog->setProperty("HelpContext", HelpContext);
  const bool centred = Align == TDialogButtonAlign::Centre;
  // Set once the stretch is in, so a right-aligned Previous, OK, Cancel gets it before OK and not
  // again before Cancel.
  bool stretched = false;
  if (centred) {
    row->addStretch(1);
    stretched = true;
  }
  for (const TDialogButton& entry : Buttons) {
    if (!stretched && entry.Role != TDialogButtonRole::Leading) {
      row->addStretch(1);
      stretched = true;
    }
    auto* button = new QPushButton(entry.Caption, Dialog);
    if (entry.Name) button->setObjectName(QString::fromLatin1(entry.Name));
    if (entry.Store) *entry.Store = button;
    if (entry.Role == TDialogButtonRole::Accept) button->setDefault(true);
    row->addWidget(button);
    // An Accept button with its own handler stays the default, but closes the dialog only if that
    // handler does.
    if (entry.Clicked) {
      QObject::connect(button, &QPushButton::clicked, Dialog, entry.Clicked);
      continue;
    }
    switch (entry.Role) {
      case TDialogButtonRole::Accept:
        QObject::connect(button, &QPushButton::clicked, Dialog, &QDialog::accept);
        break;
      case TDialogButtonRole::Reject:
        QObject::connect(button, &QPushButton::clicked, Dialog, &QDialog::reject);
        break;
      case TDialogButtonRole::Help:
        QObject::connect(button, &QPushButton::clicked, Dialog, [HelpContext] { ShowHelpContext(HelpContext); });
        break;
      case TDialogButtonRole::Leading:
      case TDialogButtonRole::Action:
        break;
    }
  }
  if (centred) row->addStretch(1);
  return row;
}
