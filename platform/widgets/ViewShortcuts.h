#pragma once
// Keys of a view that lives inside a larger window (a docked view): its
// actions act only while the focus is inside the view, and there they take
// their keys before the window's own actions bound to the same keys, so no
// key is ambiguous and none reaches into another view.
#include <QList>
#include <functional>

class QAction;
class QWidget;

// Binds `actions` to `scope`. `refresh`, when given, runs before a key is
// taken, to bring the actions' enabled states up to date; a disabled action
// takes its key all the same and does nothing.
void KeepShortcutsInView(QWidget& scope, const QList<QAction*>& actions, std::function<void()> refresh = {});
