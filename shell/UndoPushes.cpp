/*
 * Gives the model the address of the documents' undo recorder.
 */
#include "shell/UndoPushes.h"

#include "documents/DocumentUndoRecorder.h"
#include "model/ModelUndoRecorder.h"

void InstallUndoPushes() { SetModelUndoRecorder(&DocumentUndoRecorder()); }
