/*
 * Lets the user pick which data of a combined UTDF file to merge and turns the choice into a set
 * of tables to leave out. FormCreate scans the file for section headers and offers the items whose
 * section is present; FormClose reads the checks back, and PrecludedUtdfTables inverts them into
 * table bits. Items are addressed by position throughout, so the Item enum, the captions and the
 * table list must keep one order.
 */
#include "utdf/windows/UTDFMergedDataForm.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/widgets/DialogButtonRow.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfText.h"

namespace {

constexpr const char* kMergeItemCaptions[TUTDFMergedDataForm::kItemCount] = {
    "Timings Data", "Phasings Data", "Lanes Data", "Layout Data (Node & Link Data)", "Volume Data"};
constexpr TFileTableLoaded kMergeItemTables[TUTDFMergedDataForm::kItemCount] = {
    IsTimingsTableLoaded, IsPhasingsTableLoaded, IsLanesTableLoaded, IsLayoutTableLoaded, IsVolumeTableLoaded};

}  // namespace

TFileTableLoadedSet PrecludedUtdfTables(const bool (&Usable)[TUTDFMergedDataForm::kItemCount]) {
  TFileTableLoadedSet set = 0;
  for (int k = 0; k < TUTDFMergedDataForm::kItemCount; ++k)
    if (!Usable[k]) set |= TableBit(kMergeItemTables[k]);
  // The layout item stands for three tables. If it alone is unusable, the set holds the layout,
  // node and link bits; if all items are usable, the set is 0.
  if (set & TableBit(IsLayoutTableLoaded)) set |= TableBit(IsNodesTableLoaded) | TableBit(IsLinksTableLoaded);
  return set;
}

TUTDFMergedDataForm::TUTDFMergedDataForm(QWidget* owner, const QString& FileName)
    : QDialog(owner), FFileName(FileName) {
  setWindowTitle(QStringLiteral("Merge Selected UTDF Data"));
  setProperty("HelpContext", kUtdfHelpContext);  // for F1
  auto* layout = new QVBoxLayout(this);
  UtdfDataCheckListBox = new QListWidget(this);
  UtdfDataCheckListBox->setObjectName(QStringLiteral("UtdfDataCheckListBox"));
  for (const char* caption : kMergeItemCaptions) {
    auto* item = new QListWidgetItem(QString::fromLatin1(caption), UtdfDataCheckListBox);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
  }
  layout->addWidget(UtdfDataCheckListBox);
  layout->addLayout(DialogButtonRow(this, {{QStringLiteral("Merge"), TDialogButtonRole::Accept, &MergeBtn},
                                           {QStringLiteral("Cancel"), TDialogButtonRole::Reject, &CancelBtn}}));
  // Comes last because FormCreate looks up the list items by index.
  FormCreate();
}

void TUTDFMergedDataForm::FormCreate() {
  QStringList lines;
  QString error;
  bool present[kItemCount] = {};
  // If the file can't be read, nothing counts as present and all items end up disabled and
  // unchecked.
  if (ReadUtdfTextFile(FFileName, lines, error)) {
    for (const QString& raw : lines) {
      // The whole line must equal a header, so the commas of a padded line such as "[Lanes],,,"
      // have to go first.
      const QString l = WithoutTrailingCommas(raw).trimmed();
      if (!l.startsWith(QLatin1Char('['))) continue;
      const auto is = [&l](const char* s) { return l.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
      if (is("[Timeplans]")) present[TimingsItem] = true;
      if (is("[Phases]")) present[PhasingsItem] = true;
      // One section carries two kinds of data, so it enables both the lanes and the volume item.
      if (is("[Lanes]")) present[LanesItem] = present[VolumeItem] = true;
      if (is("[Nodes]") || is("[Links]")) present[LayoutItem] = true;
    }
  }
  for (int k = 0; k < kItemCount; ++k) {
    QListWidgetItem* item = UtdfDataCheckListBox->item(k);
    item->setFlags(present[k] ? (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled) : Qt::ItemIsUserCheckable);
    item->setCheckState(present[k] ? Qt::Checked : Qt::Unchecked);
  }
}

void TUTDFMergedDataForm::FormClose() {
  bool usable[kItemCount] = {};
  for (int k = 0; k < kItemCount; ++k) {
    const QListWidgetItem* item = UtdfDataCheckListBox->item(k);
    usable[k] = (item->flags() & Qt::ItemIsEnabled) && item->checkState() == Qt::Checked;
  }
  FFileTablesPrecluded = PrecludedUtdfTables(usable);
}

void TUTDFMergedDataForm::done(int r) {
  // Runs before the base class emits its closing signals, so their receivers find the set filled.
  // It runs on Cancel too, so the set alone doesn't tell whether to merge.
  FormClose();
  QDialog::done(r);
}
