/*
 * Asks which green time of a UTDF file becomes the splits, through three radio buttons. The
 * constructor builds them in a fixed order and Chosen turns the position of the checked one into
 * the answer, so the caption order and the meaning of the returned number must change together.
 */
#include "utdf/windows/SplitsSourceDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"
#include "utdf/UtdfBasicTable.h"

TSplitsSourceDlg::TSplitsSourceDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Confirm"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("<b>Choose a source for the Splits</b>"), this);
  layout->addWidget(title);
  layout->addWidget(new QLabel(QStringLiteral("This UTDF file includes both, Actuated Effective Green and Maximum "
                                              "Green times.\nYou may import splits into Corvanta based on either the "
                                              "Actuated Effective Green or the Maximum Green times."),
                               this));
  const char* captions[3] = {"Set the splits using the Maximum Green times",
                             "Set the splits using the Actuated Effective Green times",
                             "Import both, creating two separate Timing Plans"};
  for (int k = 0; k < 3; ++k) {
    Source[k] = new QRadioButton(QString::fromLatin1(captions[k]), this);
    layout->addWidget(Source[k]);
  }
  // The buttons share one parent, which makes Qt treat them as exclusive; with one checked from
  // the start, a click moves the choice and cannot clear it.
  Source[0]->setChecked(true);
  layout->addLayout(DialogButtonRow(this,
                                    {{QStringLiteral("OK"), TDialogButtonRole::Accept},
                                     {QStringLiteral("Cancel"), TDialogButtonRole::Reject},
                                     {QStringLiteral("Help"), TDialogButtonRole::Help}},
                                    kUtdfHelpContext));
}

uint8_t TSplitsSourceDlg::Chosen() const {
  for (uint8_t k = 0; k < 3; ++k)
    if (Source[k]->isChecked()) return k;
  // Same answer as the preset button, in case none reports checked.
  return 0;
}
