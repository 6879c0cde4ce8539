#pragma once
// "&Plots from Trip Logs...": the make-plots dialog for the focused diagram,
// then one plot window per direction the chosen trip logs drive; and the
// plot windows' side of the diagram's calls (IPlotWindowServices).
class TCorvantaMainForm;

inline constexpr int kViewPlotsHelpContext = 226;

// Whether the command can run: a focused diagram with a window.
bool CanShowTripLogPlots(TCorvantaMainForm& Form);
void ShowTripLogPlots(TCorvantaMainForm& Form);
// The diagram's calls reach every open plot window.
void InstallTripLogPlotServices();
