#pragma once
// The GPS view's trip-list commands on the trip logs themselves: rename in
// place, type, period, cycle start, coloured points, visibility in timing
// plans and the check boxes, cut, delete, delete all, join, playback and the
// diagnostic "Save Trip Log"; the sorting of the list and the pop-up's
// enabling and check marks.
#include <QString>
#include <vector>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TTripLog;

// The trip log a row holds.
TTripLog* GPSTripListLogOf(const QTreeWidgetItem* Item);
// The trip logs a command works on, in list order: none when nothing is
// selected and not AllWhenNoneSelected; all rows when fewer rows are
// selected than 1 (OneSelectedSuffices) or 2; else the selected rows.
std::vector<TTripLog*> GPSTripListAffectedLogs(const QTreeWidget& List, bool AllWhenNoneSelected,
                                               bool OneSelectedSuffices);

// Adds the commands, in pop-up order, to Menu (the list's pop-up); the
// hidden "Save Trip Log" goes to the list alone. Once per list.
void AddGPSTripListEditCommands(QTreeWidget& List, QMenu& Menu, QAction* ImportAction, QAction* ExportMenu,
                                QAction* CopyMenu, QAction* PasteAction);
// Enables and checks the pop-up's commands for the list as it is now (run
// as the pop-up opens).
void UpdateGPSTripListCommands(QTreeWidget& List);

// The sort key of a trip log for a column, as clicking the column header
// orders the rows.
bool GPSTripListLess(int Column, const TTripLog& A, const TTripLog& B);

// Moves the selected rows, in order, before Before (to the end when null);
// nothing when Before is selected. The list's order only.
void MoveSelectedTripListRows(QTreeWidget& List, QTreeWidgetItem* Before);

// The "Save Trip Log" file name of a trip log, legal whatever its name.
QString SaveTripLogFileName(const TTripLog& Log);

inline constexpr const char* kDeleteTripLogsQuestion = "Delete %d selected trip logs?";
