#pragma once
// The editors' choosers of link values from trip logs: the intersection
// editor's distance, speed, link-colour and offset buttons and the movement
// dialog's start-up lost time button reach them through their hooks.
#include <QDialog>
#include <functional>

// Fills the editor hooks of the trip-log values.
void InstallTripLinkValueChoosers();
