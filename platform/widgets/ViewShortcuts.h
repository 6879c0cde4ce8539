#pragma once
// Keys of a view that lives inside a larger window (a docked view): its
// actions act only while the focus is inside the view, and there they take
// their keys before the window's own actions bound to the same keys, so no
// key is ambiguous and none reaches into another view.
#include <QList>

class QAction;
class QWidget;

// Binds `actions` to `scope`. A disabled action takes its key all the same
// and does nothing, so the owner keeps the enabled states up to date.
void KeepShortcutsInView(QWidget& scope, const QList<QAction*>& actions);
