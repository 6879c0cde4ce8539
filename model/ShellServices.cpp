/*
 * Holds one slot for each of the three shell interfaces and forwards the free setter, getter and
 * query functions to them, so the model can call the shell without linking it. The slots are
 * constant-initialized, so they are ready before dynamic initialization in other translation units
 * can reach them.
 */
#include "model/ShellServices.h"

#include "appbase/ServiceSlot.h"

namespace {

constinit TServiceSlot<IMainFormServices> g_mainForm;
constinit TServiceSlot<IDataModuleServices> g_dataModule;
constinit TServiceSlot<IModelPreferences> g_preferences;

}  // namespace

void SetMainFormServices(IMainFormServices* services) { g_mainForm.Set(services); }
IMainFormServices& MainFormServices() { return g_mainForm.Get(); }

void SetDataModuleServices(IDataModuleServices* services) { g_dataModule.Set(services); }
IDataModuleServices& DataModuleServices() { return g_dataModule.Get(); }

void SetModelPreferences(IModelPreferences* preferences) { g_preferences.Set(preferences); }
const IModelPreferences& ModelPreferences() { return g_preferences.Get(); }

bool MainFormServicesInstalled() { return g_mainForm.Installed(); }
bool DataModuleServicesInstalled() { return g_dataModule.Installed(); }
bool ModelPreferencesInstalled() { return g_preferences.Installed(); }

namespace {
// Runs during dynamic initialization, after the constinit slots exist. The array is there only so
// that its initializers make the Register calls.
[[maybe_unused]] const bool kListed[] = {
    g_mainForm.Register(
        "IMainFormServices",
        {"UpdateMainCaption", "UpdateMRUList", "EnableDiagramButtons", "EnableIntersectionButtons",
         "EnableGeoCoordinatesCopying", "DiagramOrIntersectionsChange", "SwitchToTimingPlan", "OKToRemoveDiagram",
         "GetFocusDiagram", "GetZoomIndex", "GetScaleFactor", "SetPositionStatusText", "GetSampleFolder"}),
    g_dataModule.Register("IDataModuleServices", {"LogDebugStreamMsg", "LoggingLinkedOffsets",
                                                  "LoggingOffsetReferences", "CycleTimerActive", "ShowHints"}),
    g_preferences.Register("IModelPreferences", {"Values"}),
};
}  // namespace

// The old pointer is read in the initializer list because the body overwrites the slot. Nested
// scopes must end in reverse order, or a stale pointer is put back.
ScopedModelPreferences::ScopedModelPreferences(IModelPreferences* preferences) : previous_(&g_preferences.Get()) {
  SetModelPreferences(preferences);
}

ScopedModelPreferences::~ScopedModelPreferences() { SetModelPreferences(previous_); }
