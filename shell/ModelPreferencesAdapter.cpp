/*
 * Connects the model to the program's debug log, logging switches and show-hints preference
 * through one services object, installed together with the program's preferences.
 */
#include "shell/ModelPreferencesAdapter.h"

#include "appbase/DebugLog.h"
#include "appbase/PreferenceRecords.h"
#include "model/ProgramPreferences.h"

void ShellDataModuleServices::LogDebugStreamMsg(const QString& Msg) { ::LogDebugStreamMsg(Msg); }
bool ShellDataModuleServices::LoggingLinkedOffsets() { return ::LoggingLinkedOffsets; }
bool ShellDataModuleServices::LoggingOffsetReferences() { return ::LoggingOffsetReferences; }
bool ShellDataModuleServices::ShowHints() { return Preferences().DesktopParams.ShowHints != 0; }

void InstallShellModelServices() {
  // Static, because SetDataModuleServices receives its address and the object must outlive this
  // call.
  static ShellDataModuleServices dataModule;
  InstallProgramModelPreferences();
  SetDataModuleServices(&dataModule);
}
