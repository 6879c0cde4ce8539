#include "model/ShellServices.h"

#include "appbase/HookSlots.h"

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

void SetDataModuleServices(IDataModuleServices* services) { g_dataModule = services ? services : &g_nullDataModule; }
IDataModuleServices& DataModuleServices() { return *g_dataModule; }

void SetModelPreferences(IModelPreferences* preferences) {
  g_preferences = preferences ? preferences : &g_nullPreferences;
}
const IModelPreferences& ModelPreferences() { return *g_preferences; }

bool MainFormServicesInstalled() { return g_mainForm != &g_nullMainForm; }
bool DataModuleServicesInstalled() { return g_dataModule != &g_nullDataModule; }
bool ModelPreferencesInstalled() { return g_preferences != &g_nullPreferences; }

namespace {
[[maybe_unused]] const bool kListed[] = {
    RegisterServiceSlots(
        "IMainFormServices",
        {"UpdateMainCaption", "UpdateMRUList", "EnableDiagramButtons", "EnableIntersectionButtons",
         "EnableGeoCoordinatesCopying", "DiagramOrIntersectionsChange", "SwitchToTimingPlan", "OKToRemoveDiagram",
         "GetFocusDiagram", "GetZoomIndex", "GetScaleFactor", "SetPositionStatusText", "GetSampleFolder"},
        &MainFormServicesInstalled),
    RegisterServiceSlots(
        "IDataModuleServices",
        {"LogDebugStreamMsg", "LoggingLinkedOffsets", "LoggingOffsetReferences", "CycleTimerActive", "ShowHints"},
        &DataModuleServicesInstalled),
    RegisterServiceSlots("IModelPreferences", {"Values"}, &ModelPreferencesInstalled),
};
}  // namespace

ScopedModelPreferences::ScopedModelPreferences(IModelPreferences* preferences) : previous_(g_preferences) {
  SetModelPreferences(preferences);
}

ScopedModelPreferences::~ScopedModelPreferences() { SetModelPreferences(previous_); }
