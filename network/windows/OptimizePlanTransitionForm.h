#pragma once
// "Minimize Timing Plan Transition": every offset of the current plan moved
// by one common amount, chosen at the checked intersections so that their
// offsets come as close to zero as possible or their reference points move
// least when the controllers change plans.
#include "network/windows/SelIntersectsForm.h"

class TPlanTransitionPanel;

inline constexpr int kPlanTransitionHelpContext = 231;

class TOptimizePlanTransitionForm : public TSelIntersectsForm {
 public:
  explicit TOptimizePlanTransitionForm(QWidget* parent = nullptr);

  TIntersectionExclusionFlags GetSelectionExclusionFlag() const override { return TransitionOptimizeExcluded; }
  uint8_t GetSelectionLinkTensionSet() const override { return uint8_t(1u << LTEverything); }
  void OnApplyClick() override;

  TPlanTransitionPanel* Options = nullptr;
  // The shift the last Apply made, seconds (0: none).
  double AppliedShift = 0;
};
