#pragma once
// The arterial outline and the network parameters dialog in the main window:
// the outline as one of the auxiliary dock views (created, cleared, kept
// current after model changes, registered as a view), the distance question
// of its Add command, and the "&Network Parameters..." command.
class TCorvantaMainForm;

// Part of the network's install: reaches the main window when called.
void InstallOutlineAndNetworkDialog();

// "&Outline View...": shows the outline, docked beside the network view when new.
void ViewOutlineClick(TCorvantaMainForm& form);
// "&Network Parameters...".
void ViewNetworkParametersClick(TCorvantaMainForm& form);
