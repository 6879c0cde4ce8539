/*
 * Finds where a docked view is seen, using the top page of its tab group when the view itself is
 * behind.
 */
#include "platform/widgets/DockPages.h"

#include <QDockWidget>
#include <QMainWindow>

QRect ShownDockGeometry(const QDockWidget& dock) {
  auto* main = qobject_cast<QMainWindow*>(dock.parentWidget());
  if (dock.isFloating() || !main) return dock.geometry();
  // Parked pages need not be hidden, so the centre test rules them out.
  auto onTop = [main](const QDockWidget* page) {
    return !page->isHidden() && !page->isFloating() && main->rect().contains(page->geometry().center());
  };
  if (onTop(&dock)) return dock.geometry();
  for (const QDockWidget* page : main->tabifiedDockWidgets(const_cast<QDockWidget*>(&dock)))
    if (onTop(page)) return page->geometry();
  return {};
}
