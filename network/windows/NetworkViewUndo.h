#pragma once
// The undo operations of the network view's display settings: a snapshot of
// the display options and approach item, or of the whole network record for
// background-map changes. Undoing one restores it and redraws the view.
#include <memory>

#include "documents/UndoList.h"

// "Network Display Option".
std::unique_ptr<TUndoOperation> MakeDisplayOptionUndo();
// "Background Map Change".
std::unique_ptr<TUndoOperation> MakeBackgroundMapUndo();
bool IsBackgroundMapUndo(const TUndoOperation* operation);
