#include "platform/widgets/DialogButtonRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "platform/Help.h"

QHBoxLayout* DialogButtonRow(QDialog* Dialog, std::initializer_list<TDialogButton> Buttons, int HelpContext,
                             TDialogButtonAlign Align) {
  auto* row = new QHBoxLayout;
  const bool centred = Align == TDialogButtonAlign::Centre;
  bool stretched = false;
  if (centred) {
    row->addStretch(1);
    stretched = true;
  }
  for (const TDialogButton& spec : Buttons) {
    if (!stretched && spec.Role != TDialogButtonRole::Leading) {
      row->addStretch(1);
      stretched = true;
    }
    auto* button = new QPushButton(spec.Caption, Dialog);
    if (spec.Name) button->setObjectName(QString::fromLatin1(spec.Name));
    if (spec.Store) *spec.Store = button;
    if (spec.Role == TDialogButtonRole::Accept) button->setDefault(true);
    row->addWidget(button);
    if (spec.Clicked) {
      QObject::connect(button, &QPushButton::clicked, Dialog, spec.Clicked);
      continue;
    }
    switch (spec.Role) {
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
