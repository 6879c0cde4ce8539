#pragma once
// Connects the model's undo hooks (network editing and repairs, diagram
// flips and pages, speed scaling, timing-plan merges, intersection edits,
// links, joins and splits, movement parameters applied to all
// intersections, diagram pastes) to the main window's undo list, each with the
// operation that takes its change back. The operations of one apply of the
// intersection editor are undone as one.
#include <functional>
#include <memory>

class TUndoOperation;
class IActiveView;

struct UndoPushTargets {
  // Adds an operation to the undo list.
  std::function<void(std::unique_ptr<TUndoOperation>)> Push;
  // The main window's active view (nullptr: none).
  std::function<IActiveView*()> ActiveTopControl;
  // The newest operation of the undo list (nullptr: none). Empty: each
  // operation of an intersection edit is undone on its own.
  std::function<TUndoOperation*()> LastOperation;
};

void InstallUndoPushes(UndoPushTargets targets);
void UninstallUndoPushes();
