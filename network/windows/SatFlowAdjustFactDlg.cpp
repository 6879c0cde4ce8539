/*
 * Edits the volume and saturation flow parameters of one lane group and shows the adjustment
 * factors that follow from them. The constructor copies the intersection's static and timing-plan
 * records, and fillEdits() puts their values into the controls. After an edit, Recalculate()
 * writes the controls back to the copies and showFactors() computes the factors from them. OK,
 * Previous and Next go through ApplyAndClose(), which hands the initial and edited values with the
 * chosen scope to the model; Cancel skips that. Closing either way passes through done(), which
 * remembers the include boxes and the window position.
 */
#include "network/windows/SatFlowAdjustFactDlg.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/WindowPositions.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/IntersectionEditModel.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/Delphi.h"
#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

constexpr const char* kIncludeHint = "Include this item when applying the changes";
// In feet. The width edit scales it by the unit factor, so the same physical limit holds in
// whichever unit is shown.
constexpr double kMaxLaneWidthFeet = 100;

QDoubleSpinBox* satFlowEdit(QWidget* parent, const char* name, double lo, double hi, int decimals) {
  auto* e = new QDoubleSpinBox(parent);
  e->setObjectName(QString::fromLatin1(name));
  // The decimals go first because QDoubleSpinBox rounds its limits to the precision in force when
  // the range is set. At the default two places a limit of 0.0305 would become 0.03.
  e->setDecimals(decimals);
  e->setRange(lo, hi);
  return e;
}

QLabel* factorLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMinimumWidth(40);
  return l;
}

// A radio group of two choices, the first checked.
QGroupBox* choiceGroup(QWidget* parent, const char* name, const char* title, const char* const* items,
                       QRadioButton* (&buttons)[2]) {
  auto* box = new QGroupBox(QString::fromLatin1(title), parent);
  box->setObjectName(QString::fromLatin1(name));
  auto* l = new QVBoxLayout(box);
  for (int i = 0; i < 2; ++i) {
    // Radio buttons with a common parent exclude one another, so the box does the work of a button
    // group. The index is appended to the object name, as in ApplyItems0 and ApplyItems1; button 1
    // is the one ScopeFromControls() tests.
    buttons[i] = new QRadioButton(QString::fromLatin1(items[i]), box);
    buttons[i]->setObjectName(QString::fromLatin1(name) + QString::number(i));
    l->addWidget(buttons[i]);
  }
  buttons[0]->setChecked(true);
  return box;
}

}  // namespace

TSatFlowAdjustFactDlg::TSatFlowAdjustFactDlg(QWidget* owner, LaneGroupIndex LaneGroup, DirectionIndex Direction,
                                             TPseudoStaticIntersectRecord& WorkingCopy, IntersectionLink* Link,
                                             TDiagramRoute* Route)
    : QDialog(owner), work_(WorkingCopy) {
  setObjectName(QStringLiteral("SatFlowAdjustFactDlg"));
  edit_.Route = Route;
  edit_.Node = Link;
  // Both values index the record arrays below, so anything out of range falls back to DIRight or
  // Thru rather than reading past their ends.
  edit_.Direction = Direction < kDirectionCount ? Direction : DIRight;
  edit_.LaneGroup = LaneGroup < kLaneGroupCount ? LaneGroup : Thru;
  // The controls write to these two copies, so that Cancel leaves the caller's working copy as it
  // was.
  WorkIntParamStatic = work_.IntersectStatic;
  WorkIntParamTimingPlan = work_.IntersectTimingPlan;
  // Initial keeps the values found on opening, while Edited starts equal to them and is refreshed
  // in ApplyAndClose(). The apply step needs both to compare what was there with what was entered.
  edit_.Initial = WorkIntParamStatic.ApproachData[edit_.Direction].LaneGroupData[edit_.LaneGroup];
  edit_.InitialPlan = WorkIntParamTimingPlan.ApproachData[edit_.Direction].LaneGroupData[edit_.LaneGroup];
  edit_.Edited = edit_.Initial;
  edit_.EditedPlan = edit_.InitialPlan;

  // Without a route there are no arterial parameters to build the full caption from, so the plain
  // one stays.
  QString caption = QString::fromLatin1(kLaneGroupParametersCaption);
  if (Route)
    caption = LaneGroupParametersCaption(Route->ArterialParameters, WorkIntParamStatic, edit_.Direction,
                                         edit_.LaneGroup, DocumentContext::instance().LeftHandDrive);
  setWindowTitle(caption);

  // The unit indexes the factor table here and the unit names further down, so it is held to the
  // last entry.
  const int unit = std::min<int>(Preferences().UnitsOfMeasure.VehicleLengthUnit, kDistUnitCount - 1);
  widthUnitFactor_ = DistanceUnitFactor[unit];
  const int widthDecimals = unit == int(DistUnitIndex::foot) || unit == int(DistUnitIndex::yard) ? 1 : 4;

  auto* top = new QVBoxLayout(this);
  auto* values = new QGroupBox(QStringLiteral("Volume && Saturation Flow Adjustement Factors"), this);
  values->setObjectName(QStringLiteral("FactorsGroup"));
  auto* grid = new QGridLayout(values);
  AverageWidthEdit = satFlowEdit(values, "AverageWidthEdit", 0, kMaxLaneWidthFeet * widthUnitFactor_, widthDecimals);
  HeavyVehiclesEdit = satFlowEdit(values, "HeavyVehiclesEdit", 0, 100, 1);
  GradeEdit = satFlowEdit(values, "GradeEdit", -100, 100, 1);
  BusesEdit = satFlowEdit(values, "BusesEdit", 0, 10000, 1);
  HighestLaneVolumeEdit = new QSpinBox(values);
  HighestLaneVolumeEdit->setObjectName(QStringLiteral("HighestLaneVolumeEdit"));
  HighestLaneVolumeEdit->setRange(0, 30000);
  ParkingManeuversEdit = satFlowEdit(values, "ParkingManeuversEdit", 0, 10000, 1);
  PeakHourFactorEdit = satFlowEdit(values, "PeakHourFactorEdit", 0, 10, 2);
  ConflictingPedsEdit = new QSpinBox(values);
  ConflictingPedsEdit->setObjectName(QStringLiteral("ConflictingPedsEdit"));
  ConflictingPedsEdit->setRange(0, 65535);
  VolumeMultiplierEdit = satFlowEdit(values, "VolumeMultiplierEdit", 0, 100, 3);
  UseDefaultLaneUtilization = new QCheckBox(QStringLiteral("Use Default Lane Utilization"), values);
  UseDefaultLaneUtilization->setObjectName(QStringLiteral("UseDefaultLaneUtilization"));
  IsCentralBusinessDistrict = new QCheckBox(QStringLiteral("Central Business District Area Type"), values);
  IsCentralBusinessDistrict->setObjectName(QStringLiteral("IsCentralBusinessDistrict"));
  HasParkingLane = new QCheckBox(QStringLiteral("Has On-Street Parking"), values);
  HasParkingLane->setObjectName(QStringLiteral("HasParkingLane"));
  AverageWidthFactor = factorLabel(values, "AverageWidthFactor");
  HeavyVehiclesFactor = factorLabel(values, "HeavyVehiclesFactor");
  GradeFactor = factorLabel(values, "GradeFactor");
  BusesFactor = factorLabel(values, "BusesFactor");
  CentralBusinessDistrictFactor = factorLabel(values, "CentralBusinessDistrictFactor");
  LaneUtilizationFactor = factorLabel(values, "LaneUtilizationFactor");
  ParkingFactor = factorLabel(values, "ParkingFactor");
  PeakHourFactor = factorLabel(values, "PeakHourFactor");
  // The order has to follow TLaneGroupParameterItem: the same index picks the box for a grid row,
  // its bit in the remembered set and its entry in the scope.
  static constexpr const char* kBoxNames[kLaneGroupParameterItemCount] = {"AverageWidthCheckBox",
                                                                          "HeavyVehiclesCheckBox",
                                                                          "GradeCheckBox",
                                                                          "BusesCheckBox",
                                                                          "IsCentralBusinessDistrictCheckBox",
                                                                          "UseDefaultLaneUtilizationCheckBox",
                                                                          "HasParkingLaneCheckBox",
                                                                          "PeakHourFactorCheckBox",
                                                                          "ConflictingPedsCheckBox",
                                                                          "VolumeMultiplierCheckBox"};
  for (int i = 0; i < kLaneGroupParameterItemCount; ++i) {
    SaveCheckBox[i] = new QCheckBox(values);
    SaveCheckBox[i]->setObjectName(QString::fromLatin1(kBoxNames[i]));
    SaveCheckBox[i]->setToolTip(QString::fromLatin1(kIncludeHint));
    SaveCheckBox[i]->setChecked(true);
  }
  grid->addWidget(new QLabel(QStringLiteral("Adj. Factor"), values), 0, 3);
  auto label = [values](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, values);
    l->setBuddy(buddy);
    return l;
  };
  AverageWidthUnit = new QLabel(QString::fromLatin1(kLaneWidthUnitNames[unit]), values);
  AverageWidthUnit->setObjectName(QStringLiteral("AverageWidthUnit"));
  HighestLaneVolumeLabel = label(QStringLiteral("Highest Lane Volume"), HighestLaneVolumeEdit);
  HighestLaneVolumeUnit = new QLabel(QStringLiteral("veh/h"), values);
  // One grid row, with the caption in column 0, the edit in 1, the unit in 2 and the factor in 3.
  // A null edit means that the caption is itself the check box and spans the first three columns;
  // a null unit or factor leaves its column empty.
  struct Row {
    TLaneGroupParameterItem item;
    QWidget* caption;
    QWidget* edit;
    QWidget* unit;
    QLabel* factor;
  };
  const Row rows[] = {
      {lgAverageWidth, label(QStringLiteral("Average Lane Width"), AverageWidthEdit), AverageWidthEdit,
       AverageWidthUnit, AverageWidthFactor},
      {lgHeavyVehicles, label(QStringLiteral("Heavy Vehicles"), HeavyVehiclesEdit), HeavyVehiclesEdit,
       new QLabel(QStringLiteral("%"), values), HeavyVehiclesFactor},
      {lgGrade, label(QStringLiteral("Grade"), GradeEdit), GradeEdit, new QLabel(QStringLiteral("%"), values),
       GradeFactor},
      {lgBuses, label(QStringLiteral("Buses Stopping"), BusesEdit), BusesEdit,
       new QLabel(QStringLiteral("/hour"), values), BusesFactor},
      {lgCentralBusinessDistrict, IsCentralBusinessDistrict, nullptr, nullptr, CentralBusinessDistrictFactor},
      {lgDefaultLaneUtilization, UseDefaultLaneUtilization, nullptr, nullptr, LaneUtilizationFactor},
      {lgDefaultLaneUtilization, HighestLaneVolumeLabel, HighestLaneVolumeEdit, HighestLaneVolumeUnit, nullptr},
      {lgParkingLane, HasParkingLane, nullptr, nullptr, ParkingFactor},
      {lgParkingLane, label(QStringLiteral("Parking Maneuvers"), ParkingManeuversEdit), ParkingManeuversEdit,
       new QLabel(QStringLiteral("/hour"), values), nullptr},
      {lgPeakHourFactor, label(QStringLiteral("Peak Hour Factor"), PeakHourFactorEdit), PeakHourFactorEdit, nullptr,
       PeakHourFactor},
      {lgConflictingPeds, label(QStringLiteral("Conflicting Peds"), ConflictingPedsEdit), ConflictingPedsEdit,
       new QLabel(QStringLiteral("/hour"), values), nullptr},
      {lgVolumeMultiplier, label(QStringLiteral("Volume Multiplier"), VolumeMultiplierEdit), VolumeMultiplierEdit,
       nullptr, nullptr},
  };
  // Row 0 holds the factor heading.
  int r = 1;
  bool placed[kLaneGroupParameterItemCount] = {};
  for (const Row& row : rows) {
    // An item spanning two rows has its include box on the first.
    if (!placed[row.item]) grid->addWidget(SaveCheckBox[row.item], r, 4);
    placed[row.item] = true;
    if (row.edit) {
      grid->addWidget(row.caption, r, 0);
      grid->addWidget(row.edit, r, 1);
      if (row.unit) grid->addWidget(row.unit, r, 2);
    } else {
      grid->addWidget(row.caption, r, 0, 1, 3);
    }
    if (row.factor) grid->addWidget(row.factor, r, 3);
    ++r;
  }
  top->addWidget(values);

  // The titles of the five boxes read from left to right as one sentence: Apply, to, on, of,
  // along.
  auto* scope = new QHBoxLayout;
  scope->addWidget(choiceGroup(this, "ApplyItems", "Apply", kLaneGroupApplyItems, ApplyItems));
  scope->addWidget(choiceGroup(this, "ApplyLaneGroups", "to", kLaneGroupApplyLaneGroups, ApplyLaneGroups));
  scope->addWidget(choiceGroup(this, "ApplyApproaches", "on", kLaneGroupApplyApproaches, ApplyApproaches));
  scope->addWidget(choiceGroup(this, "ApplyIntersections", "of", kLaneGroupApplyIntersections, ApplyIntersections));
  scope->addWidget(choiceGroup(this, "ApplyArteries", "along", kLaneGroupApplyArteries, ApplyArteries));
  top->addLayout(scope);
  ApplyOnlyLikeParameters = new QCheckBox(QStringLiteral("Apply only where initial values are equal"), this);
  ApplyOnlyLikeParameters->setObjectName(QStringLiteral("ApplyOnlyLikeParameters"));
  ApplyOnlyLikeParameters->setChecked(true);
  top->addWidget(ApplyOnlyLikeParameters);

  // Previous and Next accept the changes first.
  using R = TDialogButtonRole;
  top->addLayout(DialogButtonRow(
      this,
      {{QStringLiteral("Previous"), R::Leading, &PreviousBtn, "PreviousBtn",
        [this] { ApplyAndClose(kLaneGroupParametersPrevious); }},
       {QStringLiteral("Next"), R::Leading, &NextBtn, "NextBtn", [this] { ApplyAndClose(kLaneGroupParametersNext); }},
       {QStringLiteral("OK"), R::Accept, &OKBtn, "OKBtn", [this] { ApplyAndClose(QDialog::Accepted); }},
       {QStringLiteral("Cancel"), R::Reject, &CancelBtn, "CancelBtn"},
       {QStringLiteral("&Help"), R::Help, &HelpBtn, "HelpBtn"}},
      kLaneGroupParametersHelpContext));
  PreviousBtn->setToolTip(QStringLiteral("Accept Changes and Go to Previous LaneGroup"));
  NextBtn->setToolTip(QStringLiteral("Accept Changes and Go to Next LaneGroup"));

  fillEdits();

  // Recalculation waits for Enter or the loss of focus, so half-typed numbers do not run through
  // the factors.
  for (QAbstractSpinBox* e : std::initializer_list<QAbstractSpinBox*>{
           AverageWidthEdit, HeavyVehiclesEdit, GradeEdit, BusesEdit, HighestLaneVolumeEdit, ParkingManeuversEdit,
           PeakHourFactorEdit, ConflictingPedsEdit, VolumeMultiplierEdit})
    connect(e, &QAbstractSpinBox::editingFinished, this, [this] { Recalculate(); });
  // The clicked signal comes from the user's action and not from setChecked(), so filling the
  // controls does not start a recalculation.
  for (QCheckBox* b : {UseDefaultLaneUtilization, IsCentralBusinessDistrict, HasParkingLane})
    connect(b, &QCheckBox::clicked, this, [this] {
      Recalculate();
      updateEnabling();
    });
  // Switching a pair toggles both of its buttons and so runs updateEnabling() twice. That does no
  // harm, because it derives the enabled states from the controls alone.
  for (QRadioButton*(*group)[2] :
       {&ApplyItems, &ApplyLaneGroups, &ApplyApproaches, &ApplyIntersections, &ApplyArteries})
    for (QRadioButton* b : *group) connect(b, &QRadioButton::toggled, this, [this] { updateEnabling(); });

  // The include boxes as they were last left, or as the form has them.
  uint16_t& set = RememberedLaneGroupIncludeSet();
  // Without the filled flag nothing has been remembered yet, and the loop below would clear every
  // box. Storing the present state first, with all boxes checked, avoids that; the reference lets
  // the loop see the stored value.
  if (!(set & kLaneGroupIncludeSetFilled)) storeIncludeSet();
  for (int i = 0; i < kLaneGroupParameterItemCount; ++i) SaveCheckBox[i]->setChecked(set & (1u << i));
  updateEnabling();
  // Restoring comes last, when the layout and its contents are complete.
  WindowPositions().Restore(*this, QString::fromLatin1(kLaneGroupParametersWindowIdent));
}

TSatFlowAdjustFactDlg::~TSatFlowAdjustFactDlg() = default;

// Copies the records into the controls, the reverse of Recalculate(). InitializeOnly makes
// Recalculate() return at once meanwhile; run halfway, it would write controls not yet filled over
// the record values.
void TSatFlowAdjustFactDlg::fillEdits() {
  InitializeOnly = true;
  const DirectionIndex d = edit_.Direction;
  const LaneGroupIndex g = edit_.LaneGroup;
  const TLaneGroupStaticRecord& s = WorkIntParamStatic.ApproachData[d].LaneGroupData[g];
  const TLaneGroupTimingPlanRecord& p = WorkIntParamTimingPlan.ApproachData[d].LaneGroupData[g];
  AverageWidthEdit->setValue(double(s.AverageWidth) * widthUnitFactor_);
  // The value is read back after the edit has rounded it, so that Recalculate() can tell an
  // untouched width. A width of 11.28 feet shows as 11.3; comparing with 11.3 finds no change, and
  // the record keeps 11.28.
  shownWidth_ = AverageWidthEdit->value();
  HeavyVehiclesEdit->setValue(p.HeavyVehicles);
  GradeEdit->setValue(s.Grade);
  BusesEdit->setValue(p.Buses);
  // This volume is worked out from both records together; TakeHighestLaneVolume() in Recalculate()
  // carries an entered value the other way.
  HighestLaneVolumeEdit->setValue(HighestLaneVolume(WorkIntParamStatic, WorkIntParamTimingPlan, d, g));
  ParkingManeuversEdit->setValue(p.ParkingManeuvers);
  PeakHourFactorEdit->setValue(p.PeakHourFactor);
  ConflictingPedsEdit->setValue(p.ConflictingPeds);
  VolumeMultiplierEdit->setValue(p.VolumeMultiplier);
  UseDefaultLaneUtilization->setChecked(p.DefaultLaneUtilization != 0);
  IsCentralBusinessDistrict->setChecked(s.CentralBusinessDistrict != 0);
  HasParkingLane->setChecked(s.ParkingLane != 0);
  InitializeOnly = false;
  showFactors();
}

// Writes the controls to the working copies and refreshes the factors. It runs after edits and
// once more from ApplyAndClose(), so it must give the same result when nothing has changed since
// the last run.
void TSatFlowAdjustFactDlg::Recalculate() {
  if (InitializeOnly) return;
  const DirectionIndex d = edit_.Direction;
  const LaneGroupIndex g = edit_.LaneGroup;
  // Typed text becomes the value of a spin box only when it is interpreted. Without this, a run
  // started by a check box or a button could read the value from before the typing.
  for (QAbstractSpinBox* e : findChildren<QAbstractSpinBox*>()) e->interpretText();
  TLaneGroupStaticRecord& s = WorkIntParamStatic.ApproachData[d].LaneGroupData[g];
  TLaneGroupTimingPlanRecord& p = WorkIntParamTimingPlan.ApproachData[d].LaneGroupData[g];
  // An untouched width keeps its feet (the edit shows it rounded).
  if (AverageWidthEdit->value() != shownWidth_) {
    // The shown width goes back to feet by division: with a factor of 0.3048, an entry of 3.6 is
    // stored as about 11.81. The new shown value then becomes the reference for the next
    // comparison.
    s.AverageWidth = float(AverageWidthEdit->value() / widthUnitFactor_);
    shownWidth_ = AverageWidthEdit->value();
  }
  p.HeavyVehicles = float(HeavyVehiclesEdit->value());
  s.Grade = float(GradeEdit->value());
  p.Buses = float(BusesEdit->value());
  p.ParkingManeuvers = float(ParkingManeuversEdit->value());
  p.PeakHourFactor = float(PeakHourFactorEdit->value());
  // The cast loses nothing, as the edit's range ends at 65535.
  p.ConflictingPeds = uint16_t(ConflictingPedsEdit->value());
  p.VolumeMultiplier = float(VolumeMultiplierEdit->value());
  p.DefaultLaneUtilization = UseDefaultLaneUtilization->isChecked() ? 1 : 0;
  s.CentralBusinessDistrict = IsCentralBusinessDistrict->isChecked() ? 1 : 0;
  s.ParkingLane = HasParkingLane->isChecked() ? 1 : 0;
  // The entered highest lane volume counts only while default utilization is off, which matches
  // its edit being disabled otherwise. The flag has been stored by now, so the call sees the
  // records with the new setting.
  if (!p.DefaultLaneUtilization)
    TakeHighestLaneVolume(WorkIntParamStatic, WorkIntParamTimingPlan, d, g, HighestLaneVolumeEdit->value());
  showFactors();
}

// The factors come from the working copies and not from the controls, so a changed control must be
// stored before this runs. The two decimals affect the label alone: 0.967 shows as 0.97.
void TSatFlowAdjustFactDlg::showFactors() {
  const TLaneGroupFactors f =
      LaneGroupFactors(WorkIntParamStatic, WorkIntParamTimingPlan, edit_.Direction, edit_.LaneGroup);
  auto show = [](QLabel* l, double v) { l->setText(Format(QStringLiteral("%.2f"), {v})); };
  show(AverageWidthFactor, f.AverageWidth);
  show(HeavyVehiclesFactor, f.HeavyVehicles);
  show(GradeFactor, f.Grade);
  show(BusesFactor, f.Buses);
  show(CentralBusinessDistrictFactor, f.CentralBusinessDistrict);
  show(LaneUtilizationFactor, f.LaneUtilization);
  show(ParkingFactor, f.Parking);
  show(PeakHourFactor, f.PeakHour);
}

// Derives the enabled states from the check boxes and scope buttons, so it can be called at any
// time and in any order. Disabled controls keep their state, and an earlier choice reappears when
// they are enabled again.
void TSatFlowAdjustFactDlg::updateEnabling() {
  const bool own = !UseDefaultLaneUtilization->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(HighestLaneVolumeEdit), static_cast<QWidget*>(HighestLaneVolumeLabel),
                     static_cast<QWidget*>(HighestLaneVolumeUnit)})
    w->setEnabled(own);
  ParkingManeuversEdit->setEnabled(HasParkingLane->isChecked());
  // The include boxes matter only with the second Apply choice, which limits the change to checked
  // items.
  const bool checkedItems = ApplyItems[1]->isChecked();
  for (QCheckBox* b : SaveCheckBox) b->setEnabled(checkedItems);
  for (QRadioButton* b : ApplyArteries) b->setEnabled(ApplyIntersections[1]->isChecked());
  // Whether the restriction to equal initial values makes sense depends on the whole scope, so the
  // scope is rebuilt from the controls and asked.
  ApplyOnlyLikeParameters->setEnabled(ScopeFromControls().LikeEnabled());
}

// Translates the controls into the scope, with 1 for the second button of a pair and 0 for the
// first. Include is filled even when CheckedItemsOnly is false, so that flag has to be consulted
// before the entries.
TLaneGroupParameterScope TSatFlowAdjustFactDlg::ScopeFromControls() const {
  TLaneGroupParameterScope s;
  s.CheckedItemsOnly = ApplyItems[1]->isChecked();
  for (int i = 0; i < kLaneGroupParameterItemCount; ++i) s.Include[i] = SaveCheckBox[i]->isChecked();
  s.LaneGroupScope = ApplyLaneGroups[1]->isChecked() ? 1 : 0;
  s.ApproachScope = ApplyApproaches[1]->isChecked() ? 1 : 0;
  s.IntersectionScope = ApplyIntersections[1]->isChecked() ? 1 : 0;
  // The artery buttons stay checked while disabled, so the intersection choice is tested as well.
  // With the second artery button checked but the first intersection button chosen, the result is
  // 0.
  s.ArteryScope = s.IntersectionScope == 1 && ApplyArteries[1]->isChecked() ? 1 : 0;
  s.ApplyOnlyLike = ApplyOnlyLikeParameters->isChecked();
  return s;
}

// Applies the edits and closes with the given result, which tells the caller whether to go on to
// the next or previous lane group. Any result other than those two and Accepted closes without
// applying.
void TSatFlowAdjustFactDlg::ApplyAndClose(int result) {
  if (result != QDialog::Accepted && result != kLaneGroupParametersNext && result != kLaneGroupParametersPrevious) {
    done(result);
    return;
  }
  // Moving the focus makes an edit still being typed in finish, which stores its value through
  // Recalculate().
  OKBtn->setFocus();
  const TLaneGroupParameterScope scope = ScopeFromControls();
  // The undo operation of an apply to all intersections, before it.
  if (scope.IntersectionScope == 1) DocumentUndoList().Add(std::make_unique<TUndoEditLaneGroup>());
  Recalculate();
  // Taken after Recalculate(), since the copies hold the final entries only then.
  edit_.Edited = WorkIntParamStatic.ApproachData[edit_.Direction].LaneGroupData[edit_.LaneGroup];
  edit_.EditedPlan = WorkIntParamTimingPlan.ApproachData[edit_.Direction].LaneGroupData[edit_.LaneGroup];
  // Chooses the records to write for each target. The intersection being edited gets the dialog's
  // working copy, so its own document records are not touched here; any other node is changed
  // directly in the document, in its current plan.
  outcome_ = ApplyLaneGroupParameters(edit_, scope, [this](TDiagramRoute*, IntersectionLink* node) {
    if (node == edit_.Node) return TLaneGroupTargetRecords{&work_.IntersectStatic, &work_.IntersectTimingPlan};
    return TLaneGroupTargetRecords{&node->IntersectionParameters->Static, &CurrentPlanOf(*node)};
  });
  // Listeners are notified only when intersections in the document were changed. A change confined
  // to the working copy sends no signal.
  if (!outcome_.InDocument.empty()) emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  done(result);
}

// Packs the include boxes into bits, with item 0 in the lowest. Boxes 0 and 2 alone give 5,
// combined with the filled flag; the flag keeps a set with no box checked distinct from one that
// was never stored.
void TSatFlowAdjustFactDlg::storeIncludeSet() {
  uint16_t set = kLaneGroupIncludeSetFilled;
  for (int i = 0; i < kLaneGroupParameterItemCount; ++i)
    if (SaveCheckBox[i]->isChecked()) set |= uint16_t(1u << i);
  RememberedLaneGroupIncludeSet() = set;
}

void TSatFlowAdjustFactDlg::done(int result) {
  // The state is saved on the first call only, so a repeated close does not store it again. Cancel
  // passes here too, which means the include boxes are remembered even when the edits are dropped.
  if (!closing_) {
    closing_ = true;
    storeIncludeSet();
    WindowPositions().Save(*this, QString::fromLatin1(kLaneGroupParametersWindowIdent));
  }
  QDialog::done(result);
}
