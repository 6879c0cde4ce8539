#pragma once
// The file and clipboard commands of the GPS view's trip list: import and
// export of trip logs and of their stops, copying as KML or GPX (with the
// trip logs themselves under the "Corvanta Trip Log" format) and pasting.
// They are the list's pop-up menu.
class QTreeWidget;

// Adds the commands to the list's pop-up menu (once per list).
void InstallGPSTripListCommands(QTreeWidget& List);

// The dialogs' titles.
inline constexpr const char* kExportTripLogTitle = "Export Trip Log";
inline constexpr const char* kExportStopsTitle = "Export Trip Log Stops";
inline constexpr const char* kImportTripLogTitle = "Import Trip Log";
