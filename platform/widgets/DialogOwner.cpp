#include "platform/widgets/DialogOwner.h"

#include <QApplication>
#include <QWidget>

#include "platform/widgets/HelpWindow.h"

QWidget* ActiveDialogOwner() {
  QWidget* w = QApplication::activeWindow();
  // Each step goes to another window; the count only bounds a walk that
  // could meet the same windows again.
  for (int steps = 0; w && steps < 16; ++steps) {
    if (w->windowType() == Qt::SplashScreen) {
      w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    } else if (auto* help = qobject_cast<THelpWindow*>(w)) {
      // The help window shows above the window the user works in, and takes
      // that window's dialog as its own parent when raised above it: a
      // dialog of its own would make it its own ancestor.
      w = help->parentWidget() ? help->parentWidget()->window() : help->Requester();
    } else {
      return w;
    }
  }
  return nullptr;
}
