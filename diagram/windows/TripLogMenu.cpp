#include "diagram/windows/TripLogMenu.h"

#include <QMenu>
#include <algorithm>
#include <cstring>

void FillTripLogMenu(QMenu& Menu, QMenu& CopyMenu, const std::function<QAction*(const char* name)>& Command,
                     bool WithRuns) {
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
    } else if (!WithRuns && std::find_if(std::begin(kTripLogRunCommands), std::end(kTripLogRunCommands),
                                         [name](const char* r) { return std::strcmp(r, name) == 0; }) !=
                                std::end(kTripLogRunCommands)) {
      continue;
    } else if (QAction* a = Command(name)) {
      Menu.addAction(a);
    }
  }
}
