#pragma once
// What the network repairs ask of the main window, as the program answers it
// (installed by InstallModel): the queue menu's own captions, read from the
// main window's diagram pop-up when it is called; the null object's plain
// names when there is none.
#include "model/NetworkRepairs.h"

class TShellNetworkRepairHost : public INetworkRepairHost {
 public:
  QString QueueMenuCaption(int direction, int index) override;
};
