/*
 * Shows a table of minimum cycle lengths, one row per entry of GetCycleLengthConstraintRows. The
 * constructor does all the work: it builds the widgets, reads the rows once, sorts them by
 * intersection and restores the window position, so a later change of the model does not reach an
 * open form. Closing runs through done, which saves the position before the form deletes itself.
 */
#include "network/windows/CycleLengthForm.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "diagram/windows/LeftHandDriveForms.h"
#include "diagram/windows/WindowPositions.h"
#include "model/CycleLengths.h"
#include "model/ShellServices.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

constexpr int kValueRole = Qt::UserRole;

// Text columns compare case-insensitively, numeric ones by the value kept
// behind the cell, so "(n/a)" sorts by its non-positive value.
class ConstraintItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == TCycleLengthForm::ciIntersection || column == TCycleLengthForm::ciDiagram)
      return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    return data(column, kValueRole).toDouble() < other.data(column, kValueRole).toDouble();
  }
};

}  // namespace

TCycleLengthForm::TCycleLengthForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CycleLengthForm"));
  setWindowTitle(QStringLiteral("Cycle Length Constraints"));
  // Closing deletes the form, so it has to live on the heap, and a pointer kept by the caller
  // dangles afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);

  CycleLengthListView = new QTreeWidget(this);
  CycleLengthListView->setObjectName(QStringLiteral("CycleLengthListView"));
  CycleLengthListView->setRootIsDecorated(false);
  CycleLengthListView->setHeaderLabels({QStringLiteral("Intersection"), QStringLiteral("From Clearance Times"),
                                        QStringLiteral("From Fixed Splits"), QStringLiteral("From Critical v/c Ratio"),
                                        QStringLiteral("Arterial Diagram")});
  layout->addWidget(CycleLengthListView);

  // The "&&" shows one ampersand in a caption that has no mnemonic.
  auto* note = new QLabel(
      QStringLiteral("Min. Cycle Lengths from Clearance Times & Fixed Splits are hard constraints equal to the sum of "
                     "clearance times or minimum splits, or to the sum of the fixed splits.\nMin. Cycle Length from "
                     "Critical v/c Ratio is a soft constraint from the lost times and critical v/c ratio for the "
                     "intersection."),
      this);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addLayout(DialogButtonRow(this, {{QStringLiteral("OK"), TDialogButtonRole::Accept}}));

  if (DataModuleServices().ShowHints())
    CycleLengthListView->setToolTip(QStringLiteral("Minimum cycle lengths of every intersection"));

  AdjustFormForLeftHandDriveIfNeeded(this);
  const std::vector<CycleLengthConstraintRow> rows = GetCycleLengthConstraintRows();
  for (const CycleLengthConstraintRow& row : rows) {
    auto* item = new ConstraintItem(CycleLengthListView);
    item->setText(ciIntersection, row.Intersection);
    item->setText(ciClearance, FormatConstraintSeconds(row.FromClearanceTimes));
    item->setText(ciFixedSplits, FormatConstraintSeconds(row.FromFixedSplits));
    item->setText(ciCriticalVC, FormatCriticalRatioCycle(row.FromCriticalVCRatio));
    item->setText(ciDiagram, row.Diagram);
    // The cells show formatted text, so the plain numbers go in beside it for ConstraintItem to
    // compare. The intersection and diagram columns need none, since they sort by their text.
    item->setData(ciClearance, kValueRole, float(row.FromClearanceTimes));
    item->setData(ciFixedSplits, kValueRole, float(row.FromFixedSplits));
    item->setData(ciCriticalVC, kValueRole, float(row.FromCriticalVCRatio));
    for (int c = ciClearance; c <= ciCriticalVC; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
  // The minima first; the intersection beside its diagram.
  if (!rows.empty()) {
    // Moves only the visual place: the intersection goes to position 5 - 2 = 3, giving clearance,
    // fixed splits, critical v/c, intersection, diagram. The logical column numbers stay as in the
    // enum, so the item and sorting code is unaffected.
    QHeaderView* header = CycleLengthListView->header();
    header->moveSection(header->visualIndex(ciIntersection), kColumnCount - 2);
  }
  // Switched on after filling, so that rows do not move while their cells are being written.
  CycleLengthListView->setSortingEnabled(true);
  CycleLengthListView->sortByColumn(ciIntersection, Qt::AscendingOrder);
  for (int c = 0; c < kColumnCount; ++c) CycleLengthListView->resizeColumnToContents(c);

  // The default size comes before Restore, so that a stored geometry has the last word.
  resize(sizeHint().expandedTo(QSize(640, 320)));
  WindowPositions().Restore(*this, QString::fromLatin1(kCycleLengthConstraintsIdent));
}

// OK, Esc and the window's close button all end here, because QDialog routes accept, reject and
// closing through done. The position is saved first, while the window is still open.
void TCycleLengthForm::done(int result) {
  WindowPositions().Save(*this, QString::fromLatin1(kCycleLengthConstraintsIdent));
  QDialog::done(result);
}

// open() does not block, so the caller gets the form while it is still showing. The pointer is
// valid until the user closes it.
TCycleLengthForm* ShowCycleLengthConstraints(QWidget* Parent) {
  auto* form = new TCycleLengthForm(Parent);
  form->open();
  return form;
}
