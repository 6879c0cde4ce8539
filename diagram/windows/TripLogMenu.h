#pragma once
// The "Trip &Log" sub-menu both pop-up menus offer (the diagram windows' and
// the network view's): the main window's trip-log commands, which act on the
// trip log a right click selected.
#include <functional>

class QAction;
class QMenu;

// The sub-menu's commands in order; nullptr is a separator.
inline constexpr const char* kTripLogPopupCommands[] = {
    "ViewTripLogPropertiesAction",  "ViewTripLogDetailsAction",  "ViewTripLogPlaybackAction",   nullptr,
    "EditHideTripLogAction",        "EditShowOnlyTripLogAction", "EditShowTripLogPointsAction", nullptr,
    "EditDeleteTripLogPointAction", "EditSplitTripLogAction"};
// The commands that act on a run along a diagram: the diagrams' sub-menu
// has them after the point's.
inline constexpr const char* kTripLogRunCommands[] = {"EditDeleteTripLogRunAction", "EditEnableOnlyTripLogRunAction"};
// The "&Copy" sub-menu, which follows the first separator.
inline constexpr const char* kTripLogPopupCopyCommands[] = {"EditCopyTripLogAsKMLAction", "EditCopyTripLogAsGPXAction",
                                                            "EditCopyTripLogStopsAsKMLAction"};

// Fills Menu (and CopyMenu, placed after the first separator) afresh with the
// commands Command finds by name; a name it does not find is left out, and
// so are the run commands without WithRuns.
void FillTripLogMenu(QMenu& Menu, QMenu& CopyMenu, const std::function<QAction*(const char* name)>& Command,
                     bool WithRuns = false);
