#pragma once
// Gives the model its view of the program-wide preference records.
#include "model/ShellServices.h"

class ShellModelPreferences : public IModelPreferences {
 public:
  ModelPreferenceValues Values() const override;
};

// Installs the shell's preferences as the model's source (program start-up).
void InstallShellModelPreferences();
