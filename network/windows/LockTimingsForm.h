#pragma once
// "Lock/Unlock Selected Timings": locks or unlocks the cycle lengths,
// offsets, phase sequences and splits of the chosen intersections in the
// chosen timing plans, as one undoable step.
#include <vector>

#include "network/windows/SelIntersectsForm.h"

class QListWidget;

// Its help page (F1 and Help).
inline constexpr int kLockTimingsHelpContext = 286;

// The result of closing with "Unlock Timings".
inline constexpr int kUnlockTimingsResult = 5;

class TLockTimingsForm : public TSelIntersectsForm {
 public:
  explicit TLockTimingsForm(QWidget* parent = nullptr);

  enum TimingsItem { tiCycleLengths, tiOffsets, tiPhaseSequences, tiSplits, kTimingsItemCount };

  TIntersectionExclusionFlags GetSelectionExclusionFlag() const override { return LockTimingsExcluded; }
  uint8_t GetSelectionLinkTensionSet() const override;
  void OnApplyClick() override;
  // Accepted locks, kUnlockTimingsResult unlocks.
  void done(int result) override;

  QListWidget* TimingsCheckListBox = nullptr;
  QListWidget* TimingPlanCheckListBox = nullptr;
  QPushButton* UnlockBtn = nullptr;
  // The checked plans, by index.
  std::vector<int> TimingPlanList;

 protected:
  // Both lists need a checked item too.
  void UpdateButtons() override;

 private:
  bool locking_ = true;
};
