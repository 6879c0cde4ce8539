/*
 * Keeps one shared hook table, built on first use and registered at start-up.
 */
#include "utdf/windows/UtdfWindowHooks.h"

#include "appbase/HookSlots.h"

UtdfWindowHooks& UtdfWindowServices() {
  static UtdfWindowHooks hooks;
  return hooks;
}
[[maybe_unused]] static const bool kUtdfWindowHooksListed = RegisterHookSlots("UtdfWindowHooks", &UtdfWindowServices);
