#include "shell/UndoPushes.h"

#include "documents/DocumentUndoRecorder.h"
#include "documents/UndoOperations.h"
#include "documents/ViewInterfaces.h"
#include "model/ModelUndoRecorder.h"
#include "shell/CorvantaMainForm.h"

void InstallUndoPushes() {
  SetModelUndoRecorder(&DocumentUndoRecorder());

  UndoOperationServices().OutlineIsActiveView = [] {
    IActiveView* view = CorvantaMainForm ? CorvantaMainForm->Views.GetActiveTopControl() : nullptr;
    return view && view->ViewKind() == TViewKind::Outline;
  };
}
