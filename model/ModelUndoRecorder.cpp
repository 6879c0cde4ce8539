/*
 * Holds the one slot behind the three accessors: SetModelUndoRecorder fills it, and the other two
 * read whatever it holds when called.
 */
#include "model/ModelUndoRecorder.h"

#include "appbase/ServiceSlot.h"

namespace {
constinit TServiceSlot<IModelUndoRecorder> recorder;

[[maybe_unused]] const bool kRecorderListed = recorder.Register("IModelUndoRecorder", {"BeforeEdit", "ForgetEdits"});
}  // namespace

IModelUndoRecorder& ModelUndoRecorder() { return recorder.Get(); }
void SetModelUndoRecorder(IModelUndoRecorder* r) { recorder.Set(r); }
bool ModelUndoRecorderInstalled() { return recorder.Installed(); }
