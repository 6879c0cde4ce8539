/*
 * Asks which configuration parts to save to or merge from a file and remembers the answer for the
 * next opening. The constructor builds one checkable line per entry of kConfigChooserLines, so a
 * list row and its table index are the same number, which accept() and updateModeEnabled() rely
 * on. accept() turns the check marks back into a bit set, and Choose() wraps the whole run for
 * callers.
 */
#include "analysis/windows/FileConfigForm.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

TFileConfigForm::TFileConfigForm(bool reading, TConfigSubcategoryIndexSet enabledParts, QWidget* parent)
    : QDialog(parent), enabled_(enabledParts) {
  setWindowTitle(QStringLiteral("Include Configuration Parameters in File"));
  setObjectName(QStringLiteral("FileConfigForm"));
  auto* layout = new QVBoxLayout(this);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("IncludeConfigParams"));
  const TConfigSubcategoryIndexSet remembered = RememberedConfigParts();
  for (int line = 0; line < int(kConfigChooserLines.size()); ++line) {
    auto* item = new QListWidgetItem(QString::fromLatin1(kConfigChooserLines[size_t(line)].Caption), list_);
    // One line can stand for several parts; it is offered as soon as one of them is in
    // enabledParts.
    const bool on = (ConfigPartsOfLine(line) & enabledParts) != 0;
    item->setFlags(on ? (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable) : Qt::NoItemFlags);
    item->setCheckState(HasConfigPart(remembered, kConfigChooserLines[size_t(line)].SubCategory) ? Qt::Checked
                                                                                                 : Qt::Unchecked);
  }
  list_->setMinimumWidth(list_->sizeHintForColumn(0) + 40);
  layout->addWidget(list_);

  mode_ = new QGroupBox(QStringLiteral("User-defined Report Columns"), this);
  mode_->setObjectName(QStringLiteral("UserColumnsMode"));
  auto* modeLayout = new QHBoxLayout(mode_);
  merge_ = new QRadioButton(QStringLiteral("&Merge columns"), mode_);
  replace_ = new QRadioButton(QStringLiteral("&Replace columns"), mode_);
  merge_->setChecked(true);
  modeLayout->addWidget(merge_);
  modeLayout->addWidget(replace_);
  mode_->setVisible(reading);
  layout->addWidget(mode_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TFileConfigForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFileConfigForm::reject);
  layout->addWidget(buttons);

  // Connected only now, when the rows are filled and mode_ exists, because the handler uses both.
  // The direct call below sets the first state.
  connect(list_, &QListWidget::itemChanged, this, [this] { updateModeEnabled(); });
  updateModeEnabled();
}

bool TFileConfigForm::ReplaceColumns() const { return replace_->isChecked(); }

void TFileConfigForm::updateModeEnabled() {
  const int line = ConfigLineOfPart(CSUserExpressions);
  // item() gives null for a row outside the list, which leaves the group disabled.
  const QListWidgetItem* item = list_->item(line);
  mode_->setEnabled(item && (item->flags() & Qt::ItemIsEnabled) && item->checkState() == Qt::Checked);
}

void TFileConfigForm::accept() {
  // Lines not offered keep their part out of the choice.
  TConfigSubcategoryIndexSet chosen = RememberedConfigParts();
  for (int line = 0; line < list_->count(); ++line) {
    const QListWidgetItem* item = list_->item(line);
    const TConfigSubcategoryIndexSet parts = ConfigPartsOfLine(line);
    // A line sets or clears all its parts together. Bits that belong to no line pass through
    // unchanged from the remembered set.
    if ((item->flags() & Qt::ItemIsEnabled) && item->checkState() == Qt::Checked)
      chosen |= parts;
    else
      chosen &= ~parts;
  }
  chosen_ = chosen;
  SetRememberedConfigParts(chosen);
  QDialog::accept();
}

bool TFileConfigForm::Choose(bool reading, TConfigSubcategoryIndexSet enabledParts, TConfigSubcategoryIndexSet& chosen,
                             bool& replaceColumns, QWidget* parent) {
  // On Cancel the two output arguments keep the caller's values.
  TFileConfigForm form(reading, enabledParts, parent);
  if (form.exec() != QDialog::Accepted) return false;
  // The mask matters because the remembered set can carry bits no line governs. If chosen bits are
  // 0110 and enabled bits 0011, the caller gets 0010.
  chosen = form.ChosenParts() & enabledParts;
  replaceColumns = reading && form.ReplaceColumns();
  return true;
}
