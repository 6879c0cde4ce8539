#pragma once
// The model's edits as operations on the document's undo list.
#include "model/ModelUndoRecorder.h"

class TDocumentUndoRecorder : public IModelUndoRecorder {
 public:
  bool BeforeEdit(const ModelEdit& edit) override;
  void ForgetEdits() override;
};
TDocumentUndoRecorder& DocumentUndoRecorder();

// While one lives, speed scalings are not recorded on their own: an
// operation already on the list (a paste's) takes them back with its own.
class TSpeedScalingUndoCovered {
 public:
  TSpeedScalingUndoCovered();
  ~TSpeedScalingUndoCovered();
  TSpeedScalingUndoCovered(const TSpeedScalingUndoCovered&) = delete;
  TSpeedScalingUndoCovered& operator=(const TSpeedScalingUndoCovered&) = delete;
};
bool SpeedScalingUndoCovered();
