/*
 * Takes queue captions from the diagram pop-up when both it and the main window exist, otherwise
 * from the base class.
 */
#include "shell/NetworkRepairHost.h"

#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupMenu.h"

QString TShellNetworkRepairHost::QueueMenuCaption(int direction, int index) {
  if (CorvantaMainForm && CorvantaMainForm->DiagramPopup)
    return CorvantaMainForm->DiagramPopup->QueueItemCaption(direction, index);
  return INetworkRepairHost::QueueMenuCaption(direction, index);
}
