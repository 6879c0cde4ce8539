// What the model asks of the program: its preferences and diagnostic log, and
// the questions and windows of the network edits.
// Each routine reaches the main window when it is called and answers as the
// empty slot would when there is none.
#include "diagram/windows/DiagramForm.h"
#include "model/NetworkEditing.h"
#include "shell/CorvantaMainForm.h"
#include "shell/LinkIntersectionHost.h"
#include "shell/ModelPreferencesAdapter.h"
#include "shell/NetworkEditingHost.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/NetworkRepairHost.h"
#include "shell/OptimizerServices.h"
#include "shell/SubsystemInstalls.h"

void InstallModel() {
  InstallShellModelServices();
  SetOptimizerServices(&ProgramOptimizerServices());

  static TShellNetworkEditingHost networkEditing;
  SetNetworkEditingHost(&networkEditing);

  static TShellLinkIntersectionHost linkIntersections;
  SetLinkIntersectionHost(&linkIntersections);
  static TShellNetworkRepairHost networkRepairs;
  SetNetworkRepairHost(&networkRepairs);
}
