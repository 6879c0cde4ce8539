#pragma once
// The intersection editor in the program: what it needs of the main window
// (window positions, the timing-plan switcher, the findings box, the ID
// numbering dialog, geography of measured positions), the diagram window's
// double click and the View menu's "&Intersection..." command (F7).
class QMenu;
class TCorvantaMainForm;

class ICycleTimerWindow;

// The open intersection editor as the cycle timer reaches it; none while closed.
ICycleTimerWindow* EditorCycleTimerWindow();

// Part of the network's install: reaches the main window when called.
void InstallIntersectionEditor();

// "&Intersection..." (F7): the focus intersection of the focus diagram, opened
// through its diagram window as a click on it would.
void ViewIntersectionParametersExecute(TCorvantaMainForm& form);
// Adds the command to a menu (when given) and binds it to the selected-intersection state.
void AddViewIntersectionCommand(TCorvantaMainForm& form, QMenu* menu);
