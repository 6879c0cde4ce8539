/*
 * Adds a shift in seconds and a lock option beside the inherited tree, and passes both to
 * IncAllOffsetsBy when the base class applies. The base has stored the checks as
 * ShiftOffsetExcluded bits by then, so OnApplyClick only adds whether the whole tree is checked.
 */
#include "network/windows/ShiftOffsetsForm.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/OffsetShifts.h"
#include "platform/Delphi.h"

TShiftOffsetsForm::TShiftOffsetsForm(QWidget* parent) : TSelIntersectsForm(parent) {
  setObjectName(QStringLiteral("ShiftOffsetsForm"));
  setWindowTitle(QStringLiteral("Shift Offsets"));
  HelpContext = kShiftOffsetsHelpContext;
  setProperty("HelpContext", HelpContext);

  OffsetShift = new QDoubleSpinBox(this);
  OffsetShift->setObjectName(QStringLiteral("OffsetShift"));
  // Tenths at least: shifts of half a second matter even where offsets show
  // whole numbers.
  const int decimals = std::clamp<int>(Preferences().UnitsOfMeasure.OffsetDecimalPlaces, 1, 7);
  // Less than the longest local cycle either way.
  const double longest = std::max(1.0, GetMaxCycleLength());
  // Set before the range, since a spin box rounds its limits to the decimals in force.
  OffsetShift->setDecimals(decimals);
  // A longest cycle of 120 allows -119 to 119. The floor of 1 above keeps the limits from
  // crossing: without a longer cycle both are 0.
  OffsetShift->setRange(-(longest - 1), longest - 1);
  OffsetShift->setValue(0);
  auto* label = new QLabel(QStringLiteral("C&hange Offsets by (seconds):"), this);
  label->setBuddy(OffsetShift);
  AcceptRange = new QLabel(
      Format(QStringLiteral("[%.*f ... %.*f] %s"),
             {decimals, OffsetShift->minimum(), decimals, OffsetShift->maximum(), QStringLiteral("seconds")}),
      this);
  AcceptRange->setObjectName(QStringLiteral("AcceptRange"));
  IgnoreOffsetLocks = new QCheckBox(QStringLiteral("&Disregard any Offset Locks, changing all selected Offsets"), this);
  IgnoreOffsetLocks->setObjectName(QStringLiteral("IgnoreOffsetLocks"));
  IgnoreOffsetLocks->setChecked(true);
  SidePanel->addWidget(label);
  SidePanel->addWidget(OffsetShift);
  SidePanel->addWidget(AcceptRange);
  SidePanel->addWidget(IgnoreOffsetLocks);
  SidePanel->addStretch(1);
}

// Instances linked only along other kinds of ring keep their own checks.
uint8_t TShiftOffsetsForm::GetSelectionLinkTensionSet() const {
  return uint8_t((1u << LTEverything) | (1u << LTTimings) | (1u << LTOffsetOnly));
}

void TShiftOffsetsForm::OnApplyClick() {
  // Takes over typed text that the box has not yet accepted, so value() below is what the user
  // sees.
  OffsetShift->interpretText();
  // One unchecked intersection makes this false; a tree without intersections leaves it true.
  bool all = true;
  QTreeWidgetItem* root = NetworkCheckTreeView->topLevelItem(0);
  for (int d = 0; root && d < root->childCount(); ++d)
    for (int i = 0; i < root->child(d)->childCount(); ++i)
      all = all && root->child(d)->child(i)->checkState(0) == Qt::Checked;
  IncAllOffsetsBy(all, IgnoreOffsetLocks->isChecked(), OffsetShift->value());
}
