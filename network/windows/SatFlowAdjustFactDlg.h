#pragma once
// "Lane Group Parameters": edits the volume and saturation-flow adjustment
// inputs of one lane group of one approach of an intersection in the current
// timing plan (lane width, heavy vehicles, grade, buses, area type, lane
// utilization, parking, peak hour factor, conflicting pedestrians, volume
// multiplier), shows the adjustment factors they give as they are edited,
// and on OK, Previous or Next applies them, as the user chooses, to more lane
// groups, approaches, intersections and arteries. The edited intersection's
// records are the intersection editor's working copy; Cancel applies nothing.
#include <QDialog>
#include <functional>

#include "network/LaneGroupParameters.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TSatFlowAdjustFactDlg : public QDialog {
  Q_OBJECT
 public:
  // WorkingCopy: the editor's working copy of Link (changed on OK, Next and
  // Previous).
  TSatFlowAdjustFactDlg(QWidget* owner, LaneGroupIndex LaneGroup, DirectionIndex Direction,
                        TPseudoStaticIntersectRecord& WorkingCopy, IntersectionLink* Link, TDiagramRoute* Route);
  ~TSatFlowAdjustFactDlg() override;

  // OK (Accepted), Next (101) and Previous (102) apply and close with the
  // result; any other result closes without applying.
  void ApplyAndClose(int result);
  // The edits written into the working copies and the factors shown again.
  void Recalculate();
  TLaneGroupParameterScope ScopeFromControls() const;
  const TIntersectStaticRecord& WorkingStatic() const { return WorkIntParamStatic; }
  const TIntersectTimingPlanRecord& WorkingPlan() const { return WorkIntParamTimingPlan; }
  const TLaneGroupApplyOutcome& Outcome() const { return outcome_; }

  QDoubleSpinBox* AverageWidthEdit = nullptr;
  QDoubleSpinBox* HeavyVehiclesEdit = nullptr;
  QDoubleSpinBox* GradeEdit = nullptr;
  QDoubleSpinBox* BusesEdit = nullptr;
  QSpinBox* HighestLaneVolumeEdit = nullptr;
  QDoubleSpinBox* ParkingManeuversEdit = nullptr;
  QDoubleSpinBox* PeakHourFactorEdit = nullptr;
  QSpinBox* ConflictingPedsEdit = nullptr;
  QDoubleSpinBox* VolumeMultiplierEdit = nullptr;
  QCheckBox* UseDefaultLaneUtilization = nullptr;
  QCheckBox* IsCentralBusinessDistrict = nullptr;
  QCheckBox* HasParkingLane = nullptr;
  QLabel* AverageWidthFactor = nullptr;
  QLabel* HeavyVehiclesFactor = nullptr;
  QLabel* GradeFactor = nullptr;
  QLabel* BusesFactor = nullptr;
  QLabel* CentralBusinessDistrictFactor = nullptr;
  QLabel* LaneUtilizationFactor = nullptr;
  QLabel* ParkingFactor = nullptr;
  QLabel* PeakHourFactor = nullptr;
  QLabel* HighestLaneVolumeLabel = nullptr;
  QLabel* HighestLaneVolumeUnit = nullptr;
  QLabel* AverageWidthUnit = nullptr;
  QCheckBox* SaveCheckBox[kLaneGroupParameterItemCount] = {};
  // Each radio group's two choices: "Apply", "to", "on", "of", "along".
  QRadioButton* ApplyItems[2] = {};
  QRadioButton* ApplyLaneGroups[2] = {};
  QRadioButton* ApplyApproaches[2] = {};
  QRadioButton* ApplyIntersections[2] = {};
  QRadioButton* ApplyArteries[2] = {};
  QCheckBox* ApplyOnlyLikeParameters = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* PreviousBtn = nullptr;
  QPushButton* NextBtn = nullptr;

 protected:
  void done(int result) override;

 private:
  void fillEdits();
  void showFactors();
  void updateEnabling();
  void storeIncludeSet();

  TPseudoStaticIntersectRecord& work_;
  TLaneGroupParametersEdit edit_;
  TIntersectStaticRecord WorkIntParamStatic;
  TIntersectTimingPlanRecord WorkIntParamTimingPlan;
  double widthUnitFactor_ = 1;  // display units per foot
  double shownWidth_ = 0;       // the width edit's value as filled or last taken
  bool InitializeOnly = false;
  bool closing_ = false;
  TLaneGroupApplyOutcome outcome_;
};
