#pragma once
// "Phase & Movement Parameters": edits one movement of one approach of the
// intersection being edited (phase number, minimum split, clearance and
// pedestrian times, start-up lost time, green extension, split type and the
// override options) and applies them, as the user chooses, to more
// movements, approaches, intersections and arteries. The edited
// intersection's records are the intersection editor's working copy.
#include <QDialog>

#include "network/MovementParameters.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TMovementParametersForm : public QDialog {
  Q_OBJECT
 public:
  // WorkingCopy: the editor's working copy of Intersect (changed on OK, Next
  // and Previous).
  TMovementParametersForm(QWidget* owner, MovementIndex Movement, DirectionIndex Direction,
                          TPseudoStaticIntersectRecord& WorkingCopy, IntersectionLink* Intersect,
                          TDiagramRoute* ArtFrame);
  ~TMovementParametersForm() override;

  // OK (1), Next (101) and Previous (102): confirms a phase-number change
  // that reaches other movements, applies, closes with the result. False
  // (the dialog stays open, nothing applied) when the user declines.
  bool ApplyAndClose(int result);
  // The values and scope as the controls hold them.
  TMovementParametersEdit EditFromControls() const;
  TMovementParameterScope ScopeFromControls() const;
  const TMovementApplyOutcome& Outcome() const { return outcome_; }

  QSpinBox* PhaseNumberEdit = nullptr;
  QDoubleSpinBox* MinimumSplitEdit = nullptr;
  QDoubleSpinBox* YellowEdit = nullptr;
  QDoubleSpinBox* AllRedEdit = nullptr;
  QDoubleSpinBox* WalkEdit = nullptr;
  QDoubleSpinBox* FDWEdit = nullptr;
  QDoubleSpinBox* AWFEdit = nullptr;
  QDoubleSpinBox* StartUpLostEdit = nullptr;
  QDoubleSpinBox* GreenExtensionEdit = nullptr;
  QGroupBox* GreenAdjustmentsGroup = nullptr;
  QPushButton* TripLogStartUpBtn = nullptr;
  QComboBox* SplitTypeBox = nullptr;
  QCheckBox* OptionBox[3] = {};
  QComboBox* ApplyItemsComboBox = nullptr;
  QComboBox* ApplyMovementComboBox = nullptr;
  QComboBox* ApplyApproachComboBox = nullptr;
  QComboBox* ApplyIntersectionComboBox = nullptr;
  QComboBox* ApplyArteryComboBox = nullptr;
  QCheckBox* ApplyOnlyLikeParameters = nullptr;
  QCheckBox* SaveCheckBox[kMovementParameterItemCount] = {};
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* NextBtn = nullptr;
  QPushButton* PreviousBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

 protected:
  void done(int result) override;

 private:
  void updateEnabling();
  void storeIncludeSet();

  TPseudoStaticIntersectRecord& work_;
  TMovementParametersEdit initial_;
  TMovementApplyOutcome outcome_;
  bool closing_ = false;
};
