/*
 * Walks a widget tree from the top down and puts the texts of each widget through the caller's
 * rewriting. adjustOne picks the texts by widget class, and AdjustChildrenTexts calls itself for
 * the children.
 */
#include "platform/widgets/TextMirroring.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

namespace {

void adjustOne(QWidget* w, const TTextRewrite& rewrite) {
  if (w->isWindow() && !w->windowTitle().isEmpty()) w->setWindowTitle(rewrite(w->windowTitle()));
  if (!w->toolTip().isEmpty()) w->setToolTip(rewrite(w->toolTip()));
  if (!w->statusTip().isEmpty()) w->setStatusTip(rewrite(w->statusTip()));
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(rewrite(b->text()));
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    // A label showing a picture has an empty text, and setText would clear the picture.
    if (!l->text().isEmpty()) l->setText(rewrite(l->text()));
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(rewrite(g->title()));
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    const int current = c->currentIndex();
    // Keeps the rewriting from reaching the combo box's listeners as if the user had chosen
    // another item.
    const QSignalBlocker block(c);
    for (int i = 0; i < c->count(); ++i) c->setItemText(i, rewrite(c->itemText(i)));
    c->setCurrentIndex(current);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setText(rewrite(list->item(i)->text()));
  } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
    // A cell that was never given an item yields null and is skipped.
    for (int r = 0; r < table->rowCount(); ++r)
      for (int c = 0; c < table->columnCount(); ++c)
        if (QTableWidgetItem* item = table->item(r, c)) item->setText(rewrite(item->text()));
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, rewrite(tabs->tabText(i)));
  }
}

}  // namespace

void AdjustChildrenTexts(QWidget* Control, const TTextRewrite& Rewrite) {
  if (!Control || !Rewrite) return;
  adjustOne(Control, Rewrite);
  // Direct children only, since the recursion reaches the deeper ones; a full search here would
  // rewrite those several times.
  for (QWidget* child : Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    AdjustChildrenTexts(child, Rewrite);
}
