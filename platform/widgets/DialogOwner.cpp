#include "platform/widgets/DialogOwner.h"

#include <QApplication>
#include <QWidget>

QWidget* ActiveDialogOwner() {
  QWidget* w = QApplication::activeWindow();
  while (w && w->windowType() == Qt::SplashScreen) w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
  return w;
}
