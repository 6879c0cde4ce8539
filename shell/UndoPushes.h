#pragma once
// Installs the document's recorder of the model's edits, and connects the
// intersection editor's undo hooks (its edits, the downstream copies of an
// apply, undone as one, measured positions moved and movement parameters
// applied to all intersections) to the document's undo list.
// Part of the program's start-up (InstallDocuments).
void InstallUndoPushes();
