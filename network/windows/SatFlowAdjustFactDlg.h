#pragma once
// "Lane Group Parameters": edits the volume and saturation-flow adjustment
// inputs of one lane group of one approach of an intersection in the current
// timing plan (lane width, heavy vehicles, grade, buses, area type, lane
// utilization, parking, peak hour factor, conflicting pedestrians, volume
// multiplier), shows the adjustment factors they give as they are edited,
// and on OK applies them, as the user chooses, to more lane groups,
// approaches, intersections and arteries. It edits the intersection itself;
// Previous, Next and Cancel apply nothing.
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
  TSatFlowAdjustFactDlg(QWidget* owner, LaneGroupIndex LaneGroup, DirectionIndex Direction, IntersectionLink* Link,
                        TDiagramRoute* Route);
  ~TSatFlowAdjustFactDlg() override;

  // Pushes the undo operation of an apply to all intersections, before it.
  // Empty: the undo list is cleared instead.
  std::function<void()> PushUndo;

  // OK applies and closes with Accepted; Next (101) and Previous (102) close
  // without applying.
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

  TLaneGroupParametersEdit edit_;
  TIntersectStaticRecord WorkIntParamStatic;
  TIntersectTimingPlanRecord WorkIntParamTimingPlan;
  double widthUnitFactor_ = 1;  // display units per foot
  double shownWidth_ = 0;       // the width edit's value as filled or last taken
  bool InitializeOnly = false;
  bool closing_ = false;
  TLaneGroupApplyOutcome outcome_;
};

// How the dialog is run modally; tests drive it here. Empty: exec().
std::function<int(TSatFlowAdjustFactDlg&)>& SatFlowAdjustFactModalRunner();
