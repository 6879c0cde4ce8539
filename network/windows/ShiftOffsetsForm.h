#pragma once
// "Shift Offsets": every chosen intersection's offset moved by the same
// number of seconds, offset locks overridden on request.
#include "network/windows/SelIntersectsForm.h"

class QCheckBox;
class QDoubleSpinBox;

inline constexpr int kShiftOffsetsHelpContext = 284;

class TShiftOffsetsForm : public TSelIntersectsForm {
 public:
  explicit TShiftOffsetsForm(QWidget* parent = nullptr);

  TIntersectionExclusionFlags GetSelectionExclusionFlag() const override { return ShiftOffsetExcluded; }
  uint8_t GetSelectionLinkTensionSet() const override;
  void OnApplyClick() override;

  QDoubleSpinBox* OffsetShift = nullptr;
  QLabel* AcceptRange = nullptr;
  QCheckBox* IgnoreOffsetLocks = nullptr;
};
