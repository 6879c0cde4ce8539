#pragma once
// The trip-log commands of the diagram pop-up's "Trip &Log" sub-menu: they act
// on the trip log the right click selected, each change with its undo step.

// A trip log is selected and the click was close to its selected point.
bool TripLogPointedAt();
// The selected point (or the highlighted points) can be disabled.
bool CanDisableSelectedTripLogPoint();

// Hides the selected trip log in the current timing plan.
void HideSelectedTripLog();
// Hides every other trip log in the current timing plan.
void ShowOnlySelectedTripLog();
// Whether the selected trip log shows its speed colour-coded points.
bool SelectedTripLogShowsPoints();
// Sets or clears the selected trip log's speed colour-coded points.
void ShowSelectedTripLogPoints(bool Show);

// The selected trip log's properties dialog.
void ShowSelectedTripLogProperties();
// The selected trip log's point table.
void ShowSelectedTripLogDetails();
// The selected trip log on the clipboard: as KML or GPX text beside the
// trip log itself; or the KML of its stops.
void CopySelectedTripLog(bool AsGpx);
void CopySelectedTripLogStops();
