#include "model/ShellServices.h"

namespace {

IMainFormServices g_nullMainForm;
IDataModuleServices g_nullDataModule;
IModelPreferences g_nullPreferences;

IMainFormServices* g_mainForm = &g_nullMainForm;
IDataModuleServices* g_dataModule = &g_nullDataModule;
IModelPreferences* g_preferences = &g_nullPreferences;

}  // namespace

void SetMainFormServices(IMainFormServices* services) { g_mainForm = services ? services : &g_nullMainForm; }
IMainFormServices& MainFormServices() { return *g_mainForm; }

void SetDataModuleServices(IDataModuleServices* services) {
  g_dataModule = services ? services : &g_nullDataModule;
}
IDataModuleServices& DataModuleServices() { return *g_dataModule; }

void SetModelPreferences(IModelPreferences* preferences) {
  g_preferences = preferences ? preferences : &g_nullPreferences;
}
const IModelPreferences& ModelPreferences() { return *g_preferences; }

ScopedModelPreferences::ScopedModelPreferences(IModelPreferences* preferences)
    : previous_(g_preferences) {
  SetModelPreferences(preferences);
}

ScopedModelPreferences::~ScopedModelPreferences() { SetModelPreferences(previous_); }
