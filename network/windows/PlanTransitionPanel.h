#pragma once
// The options of the timing-plan transition: aim the offsets at zero, or
// move the offset reference points least when the controllers change from
// or to another plan at a time of day, in one mode or each intersection's
// own; and whether offset locks are overridden.
#include <QWidget>

#include "model/PlanTransition.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QTimeEdit;

class TPlanTransitionPanel : public QWidget {
 public:
  explicit TPlanTransitionPanel(QWidget* parent);

  // The options as entered; the step follows the offsets' decimal places.
  TPlanTransitionOptions Options() const;
  bool OverrideLocks() const;

  QRadioButton* AimForZero = nullptr;
  QRadioButton* MinimizeChange = nullptr;
  QComboBox* OtherTimingPlan = nullptr;  // item data: the plan's index
  QRadioButton* FromOtherPlan = nullptr;
  QRadioButton* ToOtherPlan = nullptr;
  QTimeEdit* TransitionTime = nullptr;
  QComboBox* TransitionMode = nullptr;
  QCheckBox* IgnoreOffsetLocks = nullptr;

 private:
  void enableChangeControls();
  QLabel* planLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* modeLabel_ = nullptr;
};
