#pragma once
// Installs the document's recorder of the model's edits (the model describes
// each edit it can take back; documents turns it into an undo operation on
// the document's list) and tells the undo operations which view is active.
// Part of the program's start-up (InstallDocuments).
void InstallUndoPushes();
