/*
 * Holds the installed sound player, and hands out a silent one while none is installed, so callers
 * can play and stop sounds without testing for a player first.
 */
#include "gps/GPSSounds.h"

#include "appbase/HookSlots.h"

namespace {

IGPSSoundPlayer* installedGPSSoundPlayer = nullptr;

IGPSSoundPlayer& nullGPSSoundPlayer() {
  static IGPSSoundPlayer player;
  return player;
}

[[maybe_unused]] const bool kGPSSoundPlayerListed =
    RegisterServiceSlots("IGPSSoundPlayer", {"Play", "Stop"}, &GPSSoundPlayerInstalled);

}  // namespace

IGPSSoundPlayer& GPSSoundPlayer() { return installedGPSSoundPlayer ? *installedGPSSoundPlayer : nullGPSSoundPlayer(); }
void SetGPSSoundPlayer(IGPSSoundPlayer* player) { installedGPSSoundPlayer = player; }
bool GPSSoundPlayerInstalled() { return installedGPSSoundPlayer != nullptr; }
