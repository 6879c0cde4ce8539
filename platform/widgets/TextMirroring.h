#pragma once
// Passing every text a user reads on a form through one rewriting, e.g. the
// left-hand-drive wording: the walker knows the widgets, the caller the words.
#include <QString>
#include <functional>

class QWidget;

using TTextRewrite = std::function<QString(const QString&)>;

// Rewrites the control's own text (caption, label, title, tab and list
// items) and tool tip, then every control inside it. A combo box keeps its
// selected item.
void AdjustChildrenTexts(QWidget* Control, const TTextRewrite& Rewrite);
