#pragma once
// Where a docked view stands when its tab is chosen. Qt parks the pages of a
// tab group behind the one on top outside the main window, so their own
// geometry says nothing a user would recognise.
#include <QRect>

class QDockWidget;

// The view's own geometry when it floats, stands alone or is the page on
// top; else that of the page on top of its tab group; an empty rectangle
// when no page of the group is on top (all closed, or not laid out yet).
QRect ShownDockGeometry(const QDockWidget& dock);
