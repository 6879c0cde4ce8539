#pragma once
// The trip-log collection in the program: its undo steps on the main
// window's undo list, the automatic save and File New through the main
// window's commands, and the diagram window's trip-log point commands.
class TCorvantaMainForm;

void InstallTripLogShell(TCorvantaMainForm& form);
void UninstallTripLogShell();
