#pragma once
// The model's view of the program-wide preference records: what the program
// and the command-line tools install, so a file reads the same in both.
#include "model/ShellServices.h"

class ProgramModelPreferences : public IModelPreferences {
 public:
  ModelPreferenceValues Values() const override;
};

// Installs one process-wide ProgramModelPreferences as the model's source.
void InstallProgramModelPreferences();
