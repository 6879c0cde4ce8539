#include "model/ModelUndoRecorder.h"

#include "appbase/HookSlots.h"

namespace {
IModelUndoRecorder nullRecorder;
IModelUndoRecorder* recorder = &nullRecorder;

[[maybe_unused]] const bool kRecorderListed =
    RegisterServiceSlots("IModelUndoRecorder", {"BeforeEdit", "ForgetEdits"}, &ModelUndoRecorderInstalled);
}  // namespace

IModelUndoRecorder& ModelUndoRecorder() { return *recorder; }
void SetModelUndoRecorder(IModelUndoRecorder* r) { recorder = r ? r : &nullRecorder; }
bool ModelUndoRecorderInstalled() { return recorder != &nullRecorder; }
