#pragma once
// Connects the model's undo hooks (network editing and repairs, diagram
// flips and pages, speed scaling, timing-plan merges) to the main window's
// undo list, each with the operation that takes its change back.
#include <functional>
#include <memory>

class TUndoOperation;
class IActiveView;

struct UndoPushTargets {
  // Adds an operation to the undo list.
  std::function<void(std::unique_ptr<TUndoOperation>)> Push;
  // The main window's active view (nullptr: none).
  std::function<IActiveView*()> ActiveTopControl;
};

void InstallUndoPushes(UndoPushTargets targets);
void UninstallUndoPushes();
