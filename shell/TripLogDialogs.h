#pragma once
// The windows that show and edit one trip log, for the commands of the GPS
// view's trip list and of the diagram pop-up: the properties dialog, the
// point table and the spurious-point filter.
#include <vector>

class TTripLog;

inline constexpr int kTripLogPropertiesHelpContext = 227;
inline constexpr int kTripLogFilterHelpContext = 228;

// "Trip Log Properties" for TripLog, modal over the main window; Apply and
// OK push one undo step each. Whether anything was applied.
bool ShowTripLogProperties(TTripLog& TripLog);

// The point table of TripLog: an open one is brought to the front, else a
// new one docks in the main window. nullptr-safe callers need not check the
// main window: without one nothing is shown.
void ShowTripLogDetails(TTripLog& TripLog);

// The filter parameters first; after OK every trip log of TripLogs in turn
// is tested and, when it has suspicious points, its list is shown; the
// points condemned there are removed with one undo step per trip log.
// Whether any point was removed.
bool FilterTripLogs(const std::vector<TTripLog*>& TripLogs);

// Closes every point table (a new document, the program ends).
void ClosePointTables();
