#pragma once
// The GPS view's trip list: one row per trip log of the collection, kept up
// to date through the change notifier's trip-log notices.
class QWidget;
class QTreeWidgetItem;
class TDiagramRoute;
class TGPSStatusForm;
class TTripLog;

// Adds a trip log's row (only while the GPS view exists); scrolled into view
// when asked.
void AddLogToGPSTripList(TTripLog& Log, bool VisibleInListView);
// Empties the list and adds the row of every trip log.
void AddLogsToGPSTripList();
// The row holding a trip log, nullptr when none.
QTreeWidgetItem* GPSTripListRowOf(const TTripLog& Log);
// Shows the GPS view, creating it with every trip log's row when absent;
// the rows follow the trip-log notices while the view lives.
TGPSStatusForm* ShowGPSViewWithTripLogs(bool PromptlyVisible, QWidget* Owner);
// Whether a trip log can show on the diagram at all: it is placed where it
// crosses two neighbouring intersections, which can be found only where both
// have geographic coordinates.
bool DiagramCanShowTripLogs(const TDiagramRoute& Route);
