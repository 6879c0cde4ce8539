/*
 * Lets the user tick the arterial diagrams to print. The constructor builds one checkable row per
 * entry of Diagrams(), ticked from the kDgmStateChosen bit of its DgmState. The two bulk buttons
 * change only the ticks, and done() copies the ticks back into that bit. Rows keep no link to
 * their diagram except position, so the list must stay unsorted and in collection order.
 */
#include "diagram/windows/ChooseDgmDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "platform/widgets/DialogButtonRow.h"

TChooseDgmDlg::TChooseDgmDlg(QWidget* parent, int helpContext) : QDialog(parent) {
  setObjectName(QStringLiteral("ChooseDgmDlg"));
  setWindowTitle(QStringLiteral("Select Arterial Timings Diagrams for Printing"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&Include Arterial Timings Diagrams:"), this);
  IncludedDgmList = new QListWidget(this);
  IncludedDgmList->setObjectName(QStringLiteral("IncludedDgmList"));
  label->setBuddy(IncludedDgmList);
  layout->addWidget(label);
  layout->addWidget(IncludedDgmList);
  for (int i = 0; i < Diagrams().Count(); ++i) {
    const TDiagramRoute* route = Diagrams().At(i);
    auto* item = new QListWidgetItem(route->GetCaption(), IncludedDgmList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState((route->DgmState & kDgmStateChosen) ? Qt::Checked : Qt::Unchecked);
  }
  using R = TDialogButtonRole;
  layout->addLayout(DialogButtonRow(
      this,
      {{QStringLiteral("&Select All"), R::Leading, &SelectAllBtn, "SelectAllBtn", [this] { SelectAllBtnClick(); }},
       {QStringLiteral("&Clear All"), R::Leading, &ClearAllBtn, "ClearAllBtn", [this] { ClearAllBtnClick(); }},
       {QStringLiteral("OK"), R::Accept, &OKBtn, "OKBtn"},
       {QStringLiteral("Cancel"), R::Reject, &CancelBtn, "CancelBtn"},
       {QStringLiteral("&Help"), R::Help, &HelpBtn, "HelpBtn"}},
      helpContext));
  // The dialog isn't shown yet, so sizeHint() stands in for its size. With a 1920x1040 area at the
  // origin and a 400x300 hint, the centres (959,519) and (199,149) give a top-left of (760,370).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QRect(QPoint(), sizeHint()).center());
}

void TChooseDgmDlg::SelectAllBtnClick() {
  for (int i = 0; i < IncludedDgmList->count(); ++i) IncludedDgmList->item(i)->setCheckState(Qt::Checked);
}

void TChooseDgmDlg::ClearAllBtnClick() {
  for (int i = 0; i < IncludedDgmList->count(); ++i) IncludedDgmList->item(i)->setCheckState(Qt::Unchecked);
}

void TChooseDgmDlg::done(int result) {
  // Bounded by both counts, so a collection that changed size while the dialog was open can't
  // index past either end.
  for (int i = 0; i < Diagrams().Count() && i < IncludedDgmList->count(); ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    const bool chosen = IncludedDgmList->item(i)->checkState() == Qt::Checked;
    // Touches only the chosen bit; the other DgmState flags survive. The cast narrows the int that
    // the bitwise operators produce.
    route->DgmState = uint8_t(chosen ? route->DgmState | kDgmStateChosen : route->DgmState & ~kDgmStateChosen);
  }
  QDialog::done(result);
}
