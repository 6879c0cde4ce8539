// The UTDF subsystem in the program: the exchange that answers the file
// roads, the diagram text file, and the dialogs the conversions and the editor ask for.
#include "shell/SubsystemInstalls.h"
#include "shell/UtdfConversionHost.h"
#include "shell/UtdfSetup.h"
#include "utdf/DiagramTextFile.h"
#include "utdf/UtdfExchange.h"

void InstallUtdf() {
  InstallUtdfExchange();
  static TShellUtdfConversionHost conversions;
  SetUtdfConversionHost(&conversions);
  InstallDiagramTextFiles();
}
