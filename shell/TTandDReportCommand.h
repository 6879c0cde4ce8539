#pragma once
// "TT && D Report...": the trip selection dialog for the focused diagram,
// then the report window for the chosen trip logs and section.
class TCorvantaMainForm;

inline constexpr int kTTandDReportCommandHelpContext = 195;

// Whether the command can run: a focused diagram with a window.
bool CanShowTTandDReport(TCorvantaMainForm& Form);
void ShowTTandDReport(TCorvantaMainForm& Form);
