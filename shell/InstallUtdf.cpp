// The UTDF subsystem in the program: the exchange that answers the file
// roads, and the dialogs the conversions and the editor ask for.
#include "shell/SubsystemInstalls.h"
#include "shell/UtdfSetup.h"
#include "utdf/UtdfExchange.h"

void InstallUtdf() {
  InstallUtdfExchange();
  InstallUtdfWindows();
}
