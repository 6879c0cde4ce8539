#include "diagram/windows/TripLogMenu.h"

#include <QMenu>

void FillTripLogMenu(QMenu& Menu, QMenu& CopyMenu, const std::function<QAction*(const char* name)>& Command) {
  Menu.clear();
  CopyMenu.clear();
  for (const char* name : kTripLogPopupCopyCommands)
    if (QAction* a = Command(name)) CopyMenu.addAction(a);
  bool copyPlaced = false;
  for (const char* name : kTripLogPopupCommands) {
    if (!name) {
      Menu.addSeparator();
      if (!copyPlaced) Menu.addMenu(&CopyMenu);
      copyPlaced = true;
    } else if (QAction* a = Command(name)) {
      Menu.addAction(a);
    }
  }
}
