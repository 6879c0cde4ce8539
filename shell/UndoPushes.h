#pragma once
// Connects the model's undo hooks (network editing and repairs, diagram
// flips and pages, speed scaling, timing-plan merges, intersection edits,
// links, joins and splits, movement parameters applied to all
// intersections, diagram pastes) to the main window's undo list, each with the
// operation that takes its change back. The operations of one apply of the
// intersection editor are undone as one.
class TUndoList;

// The list the pushes add to: the main window's; nullptr while there is none
// (then nothing is pushed).
TUndoList* MainUndoList();

// Part of the program's start-up (InstallDocuments).
void InstallUndoPushes();
