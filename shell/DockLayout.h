#pragma once
// The main window's dock tree as the text a diagram file keeps: where each
// view and diagram window is docked, tabbed or floating.
#include <QString>

class TCorvantaMainForm;

// The layout of the views and of the diagram windows, named by their
// diagrams' places in the list.
QString SaveDockLayoutText(TCorvantaMainForm& form);

// Places the windows as the text says; false (nothing to trust) for a text
// of another program, a damaged one, or one that leaves a diagram window
// without a place. The tool bars keep their visibility.
bool RestoreDockLayoutText(TCorvantaMainForm& form, const QString& text);
