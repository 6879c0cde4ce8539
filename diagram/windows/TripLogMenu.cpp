/*
 * Rebuilds two menus from fixed tables of command names, taking each action from the caller's
 * lookup.
 */
#include "diagram/windows/TripLogMenu.h"

#include <QMenu>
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
      // The first null entry places the copy menu; later ones add just a separator.
      if (!copyPlaced) Menu.addMenu(&CopyMenu);
      copyPlaced = true;
    } else if (QAction* a = Command(name)) {
      Menu.addAction(a);
    }
    // The name is tested first because separators are null.
    if (WithRuns && name && std::strcmp(name, "EditDeleteTripLogPointAction") == 0)
      for (const char* run : kTripLogRunCommands)
        if (QAction* a = Command(run)) Menu.addAction(a);
  }
}
