#pragma once
// Gives the model its view of the program-wide preference records and of
// the central data module.
#include "model/ProgramPreferences.h"
#include "model/ShellServices.h"

using ShellModelPreferences = ProgramModelPreferences;

// The model's diagnostic-log calls and logging switches.
class ShellDataModuleServices : public IDataModuleServices {
 public:
  void LogDebugStreamMsg(const QString& Msg) override;
  bool LoggingLinkedOffsets() override;
  bool LoggingOffsetReferences() override;
  bool ShowHints() override;
};

// Installs the shell's preferences and data-module services as the model's
// sources (program start-up).
void InstallShellModelServices();
