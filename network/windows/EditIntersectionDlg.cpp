#include "network/windows/EditIntersectionDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "network/IntersectionApply.h"
#include "network/IntersectionValidation.h"
#include "platform/Delphi.h"
#include "platform/Help.h"

EditIntersectionDlgHooks& EditIntersectionDlgServices() {
  static EditIntersectionDlgHooks hooks;
  return hooks;
}
[[maybe_unused]] static const bool kEditIntersectionDlgHooksListed =
    RegisterHookSlots("EditIntersectionDlgHooks", &EditIntersectionDlgServices);

std::function<int(QDialog&)>& EditIntersectionModalRunner() {
  static std::function<int(QDialog&)> runner;
  return runner;
}

namespace {

constexpr int kEditIntersectionHelpContext = 23;

TEditIntersectionDlg* openEditor = nullptr;
// Kept while the program runs: the page last shown and the speed category.
int rememberedPage = 0;
int rememberedSpeedCategory = 0;

// Restores the cursor and repainting whatever happens while loading.
class BusyAndFrozen {
 public:
  explicit BusyAndFrozen(QWidget* w) : w_(w) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    w_->setUpdatesEnabled(false);
  }
  ~BusyAndFrozen() {
    w_->setUpdatesEnabled(true);
    QGuiApplication::restoreOverrideCursor();
  }

 private:
  QWidget* w_;
};

QString named(const char* a, DirectionIndex d) {
  return QString::fromLatin1(a) + QString::fromLatin1(DirectionNames[d]);
}

void setItems(QComboBox* box, const QStringList& items) {
  const int index = box->currentIndex();
  const QSignalBlocker block(box);
  box->clear();
  box->addItems(items);
  box->setCurrentIndex(std::clamp(index, 0, int(items.size()) - 1));
}

QStringList labels(const char* const* texts, int n) {
  QStringList r;
  for (int i = 0; i < n; ++i) r << QString::fromLatin1(texts[i]);
  return r;
}

}  // namespace

TEditIntersectionDlg* EditIntersectionDlg() { return openEditor; }

TEditIntersectionDlg::TEditIntersectionDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("EditIntersectionDlg"));
  setWindowTitle(QString::fromLatin1(kEditIntersectionCaption));
  auto* top = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  top->addWidget(PageControl);
  buildNamePage();
  buildTimingsPage();
  buildBandsPage();

  auto* buttons = new QHBoxLayout;
  PrevIntersectionBtn = new QPushButton(QStringLiteral("<< &Previous"), this);
  PrevIntersectionBtn->setObjectName(QStringLiteral("PreviousIntersectionBtn"));
  NextIntersectionBtn = new QPushButton(QStringLiteral("Ne&xt >>"), this);
  NextIntersectionBtn->setObjectName(QStringLiteral("NextIntersectionBtn"));
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  ApplyBtn = new QPushButton(QStringLiteral("&Apply"), this);
  ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  buttons->addWidget(PrevIntersectionBtn);
  buttons->addWidget(NextIntersectionBtn);
  buttons->addStretch();
  for (QPushButton* b : {OKBtn, CancelBtn, ApplyBtn, HelpBtn}) buttons->addWidget(b);
  top->addLayout(buttons);

  const char* actionNames[2] = {"GoToNextIntersectionActionRight", "GoToNextIntersectionActionLeft"};
  const QList<QKeySequence> keys[2] = {{QKeySequence(Qt::Key_PageDown), QKeySequence(QStringLiteral("Shift+Ctrl+F"))},
                                       {QKeySequence(Qt::Key_PageUp), QKeySequence(QStringLiteral("Shift+Ctrl+B"))}};
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    auto* a = new QAction(d == DIRight ? QStringLiteral("Next") : QStringLiteral("Previous"), this);
    a->setObjectName(QString::fromLatin1(actionNames[d]));
    a->setShortcuts(keys[d]);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, [this, d] { GetNextIntClick(DirectionIndex(d)); });
    GetNextIntersectAction[d] = a;
  }
  connect(NextIntersectionBtn, &QPushButton::clicked, GetNextIntersectAction[DIRight], &QAction::trigger);
  connect(PrevIntersectionBtn, &QPushButton::clicked, GetNextIntersectAction[DILeft], &QAction::trigger);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(); });
  connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kEditIntersectionHelpContext); });

  SelSpeedCategory = rememberedSpeedCategory;
  {
    const QSignalBlocker block(SpeedCategory);
    SpeedCategory->setCurrentIndex(SelSpeedCategory);
  }
  if (DocumentContext::instance().LeftHandDrive) MirrorForLeftHandDrive();
  if (const auto& restore = EditIntersectionDlgServices().RestoreWindowPosition)
    restore(*this, QString::fromLatin1(kEditIntersectionWindowIdent));
  if (EditIntersectionDlgServices().RegisterSelector) {
    EditIntersectionDlgServices().RegisterSelector(this);
    registered_ = true;
  }
  openEditor = this;
}

TEditIntersectionDlg::~TEditIntersectionDlg() {
  if (registered_ && EditIntersectionDlgServices().UnregisterSelector)
    EditIntersectionDlgServices().UnregisterSelector(this);
  if (openEditor == this) openEditor = nullptr;
}

// ---------------------------------------------------------------------------
// Pages

void TEditIntersectionDlg::buildNamePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("NamePage"));
  auto* form = new QFormLayout(page);
  NameOfInt = new QLineEdit(page);
  NameOfInt->setObjectName(QStringLiteral("NameOfInt"));
  form->addRow(QStringLiteral("&Name:"), NameOfInt);
  IDNumber = new QSpinBox(page);
  IDNumber->setObjectName(QString::fromLatin1(kIDNumberEditName));
  IDNumber->setRange(0, int(kMaxIDNumber));
  form->addRow(QStringLiteral("&ID Number:"), IDNumber);

  auto* distanceRow = new QHBoxLayout;
  Distance = new QDoubleSpinBox(page);
  Distance->setObjectName(QStringLiteral("Distance"));
  DistanceUnitLabel = new QLabel(page);
  DistanceUnitLabel->setObjectName(QStringLiteral("DistanceUnitLabel"));
  FromLabel = new QLabel(page);
  FromLabel->setObjectName(QStringLiteral("FromLabel"));
  distanceRow->addWidget(Distance);
  distanceRow->addWidget(DistanceUnitLabel);
  distanceRow->addWidget(new QLabel(QStringLiteral("from"), page));
  distanceRow->addWidget(FromLabel, 1);
  auto* distanceLabel = new QLabel(QStringLiteral("&Distance:"), page);
  distanceLabel->setBuddy(Distance);
  form->addRow(distanceLabel, distanceRow);

  auto* orientationRow = new QHBoxLayout;
  OrientationOfRight = new QComboBox(page);
  OrientationOfRight->setObjectName(QStringLiteral("OrientationOfRight"));
  OrientationOfRight->addItems(labels(kOrientationItems, 5));
  PrevTimingPlanBtn = new QPushButton(QStringLiteral("Prev"), page);
  PrevTimingPlanBtn->setObjectName(QStringLiteral("PrevTimingPlanBtn"));
  PrevTimingPlanBtn->setToolTip(QStringLiteral("Previous timing plan"));
  NextTimingPlanBtn = new QPushButton(QStringLiteral("Next"), page);
  NextTimingPlanBtn->setObjectName(QStringLiteral("NextTimingPlanBtn"));
  NextTimingPlanBtn->setToolTip(QStringLiteral("Next timing plan"));
  orientationRow->addWidget(OrientationOfRight, 1);
  orientationRow->addWidget(PrevTimingPlanBtn);
  orientationRow->addWidget(NextTimingPlanBtn);
  auto* orientationLabel = new QLabel(QStringLiteral("&Forward direction:"), page);
  orientationLabel->setBuddy(OrientationOfRight);
  form->addRow(orientationLabel, orientationRow);
  LocalOneWayDesignation = new QComboBox(page);
  LocalOneWayDesignation->setObjectName(QStringLiteral("LocalOneWayDesignation"));
  LocalOneWayDesignation->addItems(OneWayItems(OrRight));
  form->addRow(QStringLiteral("&Traffic:"), LocalOneWayDesignation);
  ExclusiveDirection = new QComboBox(page);
  ExclusiveDirection->setObjectName(QStringLiteral("ExclusiveDirection"));
  ExclusiveDirection->addItems(ExclusiveDirectionItems(OrRight));
  form->addRow(QStringLiteral("Directions &controlled:"), ExclusiveDirection);
  Memo = new QPlainTextEdit(page);
  Memo->setObjectName(QStringLiteral("Memo"));
  form->addRow(QStringLiteral("N&otes:"), Memo);
  PageControl->addTab(page, QStringLiteral("&Name"));

  connect(NameOfInt, &QLineEdit::textChanged, this, [this] { NameOfIntChange(); });
  connect(IDNumber, &QSpinBox::valueChanged, this, [this] { NameOfIntChange(); });
  connect(Distance, &QDoubleSpinBox::valueChanged, this, [this] { UpdateTravelTimeLabels(); });
  connect(OrientationOfRight, &QComboBox::currentIndexChanged, this, [this] { OrientationOfRightChange(); });
  connect(LocalOneWayDesignation, &QComboBox::currentIndexChanged, this, [this] { LocalOneWayDesignationChange(); });
  connect(ExclusiveDirection, &QComboBox::currentIndexChanged, this, [this] { LocalOneWayDesignationChange(); });
  auto switchPlan = [this](int step) {
    const int plan = DocumentContext::instance().currentTimingPlanIndex() + step;
    if (plan >= 0 && plan < DocumentContext::instance().timingPlanCount())
      MainFormServices().SwitchToTimingPlan(plan, true);
  };
  connect(PrevTimingPlanBtn, &QPushButton::clicked, this, [switchPlan] { switchPlan(-1); });
  connect(NextTimingPlanBtn, &QPushButton::clicked, this, [switchPlan] { switchPlan(1); });
}

void TEditIntersectionDlg::buildTimingsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TimingsPage"));
  auto* v = new QVBoxLayout(page);

  auto* cycle = new QGroupBox(QStringLiteral("Cycle and offset"), page);
  auto* cf = new QGridLayout(cycle);
  AdjustedCycle = new QComboBox(cycle);
  AdjustedCycle->setObjectName(QStringLiteral("AdjustedCycle"));
  LockedAdjustedCycle = new QCheckBox(QStringLiteral("&Locked"), cycle);
  LockedAdjustedCycle->setObjectName(QStringLiteral("LockedAdjustedCycle"));
  UserSpecifiedCycleLengthEdit = new QDoubleSpinBox(cycle);
  UserSpecifiedCycleLengthEdit->setObjectName(QStringLiteral("UserSpecifiedCycleLengthEdit"));
  UserSpecifiedCycleLengthEdit->setRange(kMinUserCycleLength, kMaxUserCycleLength);
  UserSpecifiedCycleLengthEdit->setDecimals(1);
  UserSpecifiedCycleLengthEdit->setSuffix(QStringLiteral(" sec"));
  TransitionMode = new QComboBox(cycle);
  TransitionMode->setObjectName(QStringLiteral("TransitionMode"));
  TransitionMode->addItems(labels(PlanTransitionModeLabels, kPlanTransitionModeCount));
  OffsetReference = new QComboBox(cycle);
  OffsetReference->setObjectName(QStringLiteral("OffsetReference"));
  OffsetReference->addItems(labels(OffsetReferenceLabels, kOffsetReferenceCount));
  OffsetForSideStreet = new QCheckBox(QStringLiteral("Cross street"), cycle);
  OffsetForSideStreet->setObjectName(QStringLiteral("OffsetForSideStreet"));
  LocalOffsetUnits = new QComboBox(cycle);
  LocalOffsetUnits->setObjectName(QStringLiteral("LocalOffsetUnits"));
  LocalSplitsUnits = new QComboBox(cycle);
  LocalSplitsUnits->setObjectName(QStringLiteral("LocalSplitsUnits"));
  const UnitsOfMeasureRecord& u = Preferences().UnitsOfMeasure;
  for (auto [box, unit] : {std::pair{LocalOffsetUnits, u.OffsetUnit}, std::pair{LocalSplitsUnits, u.SplitUnit}}) {
    box->addItem(Format(QString::fromLatin1(kOffsetUnitItemFormat),
                        {unit == seconds ? QStringLiteral("sec") : QStringLiteral("%")}));
    box->addItems({QStringLiteral("percent"), QStringLiteral("seconds")});
  }
  auto* cycleLabel = new QLabel(QStringLiteral("C&ycle length:"), cycle);
  cycleLabel->setBuddy(AdjustedCycle);
  cf->addWidget(cycleLabel, 0, 0);
  cf->addWidget(AdjustedCycle, 0, 1);
  cf->addWidget(LockedAdjustedCycle, 0, 2);
  cf->addWidget(new QLabel(QStringLiteral("User-specified:"), cycle), 1, 0);
  cf->addWidget(UserSpecifiedCycleLengthEdit, 1, 1);
  cf->addWidget(new QLabel(QStringLiteral("Transition:"), cycle), 2, 0);
  cf->addWidget(TransitionMode, 2, 1);
  cf->addWidget(new QLabel(QStringLiteral("Offset reference:"), cycle), 3, 0);
  cf->addWidget(OffsetReference, 3, 1);
  cf->addWidget(OffsetForSideStreet, 3, 2);
  cf->addWidget(new QLabel(QStringLiteral("Offset units:"), cycle), 4, 0);
  cf->addWidget(LocalOffsetUnits, 4, 1);
  cf->addWidget(new QLabel(QStringLiteral("Split units:"), cycle), 5, 0);
  cf->addWidget(LocalSplitsUnits, 5, 1);
  v->addWidget(cycle);

  auto* splits = new QGroupBox(QStringLiteral("Splits (% of the cycle) and phasing"), page);
  splits->setObjectName(QStringLiteral("SplitsGroup"));
  auto* g = new QGridLayout(splits);
  const char* rowNames[] = {"Through", "Left-Turn", "LagLeft-Turn", "Pedestrian", "Left phase", "Pedestrian phase",
                            "",        "",          "Sequence lock"};
  for (int r = 0; r < 9; ++r)
    if (*rowNames[r])
      g->addWidget(new QLabel(LeftHandDriveString(QString::fromLatin1(rowNames[r]), false), splits), r + 1, 0);
  const int splitDecimals = SplitDecimalPlaces();
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    const int col = 1 + di;
    auto* head = new QLabel(splits);
    head->setObjectName(named("ApproachLabel", d));
    g->addWidget(head, 0, col);
    for (int mi = 0; mi < kMovementCount; ++mi) {
      const auto m = MovementIndex(mi);
      if (!SplitControlExists(d, m)) continue;
      auto* cell = new QHBoxLayout;
      auto* arrow = new QLabel(splits);
      arrow->setObjectName(
          QStringLiteral("SplitArrow%1%2Btn")
              .arg(QString::fromLatin1(ShortMovementWords[m]), QString::fromLatin1(DirectionNames[d])));
      auto* edit = new QDoubleSpinBox(splits);
      edit->setObjectName(SplitEditName(d, m));
      edit->setRange(0, 100);
      edit->setDecimals(splitDecimals);
      cell->addWidget(arrow);
      cell->addWidget(edit, 1);
      g->addLayout(cell, 1 + mi, col);
      SplitEdit[d][m] = edit;
      SplitArrowLabel[d][m] = arrow;
    }
    LeftPhaseComboBox[d] = new QComboBox(splits);
    LeftPhaseComboBox[d]->setObjectName(LeftPhaseBoxName(d));
    LeftPhaseComboBox[d]->addItems(labels(SequenceLabels, kSequenceCount));
    g->addWidget(LeftPhaseComboBox[d], 5, col);
    if (d == DIRight || d == DIInto) {
      PedPhaseComboBox[d] = new QComboBox(splits);
      PedPhaseComboBox[d]->setObjectName(named("PedestrianPhase", d));
      PedPhaseComboBox[d]->addItems(labels(SequenceLabels, 3));
      g->addWidget(PedPhaseComboBox[d], 6, col);
    }
    LeftTurnPermitted[d] = new QCheckBox(LeftHandDriveString(QStringLiteral("Permitted left"), false), splits);
    LeftTurnPermitted[d]->setObjectName(named("PermittedLeft", d));
    g->addWidget(LeftTurnPermitted[d], 7, col);
    RightTurnOnRed[d] = new QCheckBox(LeftHandDriveString(QStringLiteral("RTOR"), false), splits);
    RightTurnOnRed[d]->setObjectName(named("RightTurnOnRed", d));
    g->addWidget(RightTurnOnRed[d], 8, col);
    if (d == DIRight || d == DILeft) {
      PhaseSeqLock[d] = new QComboBox(splits);
      PhaseSeqLock[d]->setObjectName(named("PhaseSequenceLock", d));
      PhaseSeqLock[d]->addItems(labels(PhaseSequenceLockLabels, kPhaseSequenceLockCount));
      g->addWidget(PhaseSeqLock[d], 9, col);
    }
  }
  v->addWidget(splits);
  LeftoverToThroughSplits = new QCheckBox(
      QStringLiteral("&While I'm editing splits, give leftover cycle time to the Arterial Through Splits"), page);
  LeftoverToThroughSplits->setObjectName(QStringLiteral("LeftoverToThroughSplits"));
  v->addWidget(LeftoverToThroughSplits);
  v->addStretch();
  PageControl->addTab(page, QStringLiteral("&Timings"));

  connect(AdjustedCycle, &QComboBox::currentIndexChanged, this, [this] { AdjustedCycleChange(); });
  connect(LockedAdjustedCycle, &QCheckBox::toggled, this, [this] { AdjustedCycleChange(); });
}

void TEditIntersectionDlg::buildBandsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("BandsPage"));
  auto* form = new QFormLayout(page);
  SpeedCategory = new QComboBox(page);
  SpeedCategory->setObjectName(QStringLiteral("SpeedCategory"));
  SpeedCategory->addItems(labels(SpeedCategoryNames, kSpeedCategoryCount));
  form->addRow(QStringLiteral("Speed &category:"), SpeedCategory);
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    SpeedLabel[d] = new QLabel(page);
    SpeedLabel[d]->setObjectName(named("SpeedLabel", d));
    SpeedEdit[d] = new QDoubleSpinBox(page);
    SpeedEdit[d]->setObjectName(named("Speed", d));
    SpeedEdit[d]->setDecimals(1);
    form->addRow(SpeedLabel[d], SpeedEdit[d]);
    connect(SpeedEdit[d], &QDoubleSpinBox::valueChanged, this, [this] { UpdateTravelTimeLabels(); });
  }
  PageControl->addTab(page, QStringLiteral("&Green Bands"));
  connect(SpeedCategory, &QComboBox::currentIndexChanged, this, [this] { SpeedCategoryChange(); });
  connect(PageControl, &QTabWidget::currentChanged, this, [this] { UpdateTravelTimeLabels(); });
}

void TEditIntersectionDlg::MirrorForLeftHandDrive() {
  // The forward and reverse columns change places with the opposite
  // approach's, and the turning words read as a left-hand-drive user reads them.
  auto* grid = qobject_cast<QGridLayout*>(SplitEdit[DIRight][Through]->parentWidget()->layout());
  if (!grid) return;
  std::vector<std::pair<QLayoutItem*, std::array<int, 4>>> moved;
  for (int i = grid->count() - 1; i >= 0; --i) {
    int row = 0, col = 0, rs = 0, cs = 0;
    grid->getItemPosition(i, &row, &col, &rs, &cs);
    if (col < 1) continue;
    const int mirrored = col == 1 ? 2 : col == 2 ? 1 : col == 3 ? 4 : 3;
    moved.push_back({grid->takeAt(i), {row, mirrored, rs, cs}});
  }
  for (auto& [item, pos] : moved) grid->addItem(item, pos[0], pos[1], pos[2], pos[3]);
}

// ---------------------------------------------------------------------------
// Loading

void TEditIntersectionDlg::SetIntersection(IntersectionLink* Intersect, TDiagramRoute* ArtFrame) {
  BusyAndFrozen busy(this);
  SetDiagram(ArtFrame);
  LoadIntersection(Intersect);
}

void TEditIntersectionDlg::SetDiagram(TDiagramRoute* ArtFrame) {
  Model.SetIntersection(ArtFrame, Model.Node(), TIntersectionEditUnits::FromPreferences());
  PageControl->setTabText(kBandsPage, ArtFrame && ArtFrame->DiagramStatic.TypeOfDiagram == PlatoonProgression
                                          ? QStringLiteral("&Speeds")
                                          : QStringLiteral("&Green Bands"));
  PageControl->setCurrentIndex(std::clamp(rememberedPage, 0, PageControl->count() - 1));
  const DistUnitIndex unit = Model.Units().DistanceUnit;
  Distance->setDecimals(DistanceDecimals(unit));
  Distance->setMaximum(kMaxEditDistance);
  DistanceUnitLabel->setText(QStringLiteral("(%1)").arg(DistanceUnitName(0, unit)));
  const SpeedUnitIndex speed = Model.Units().SpeedUnit;
  for (int d = 0; d < kDirectionCount; ++d) {
    // From 0: an approach without a speed keeps it (a clamped value would be saved).
    SpeedEdit[d]->setRange(0, 100000);
    SpeedLabel[d]->setText(InsertStrInParens(QStringLiteral("Speed ()"), SpeedUnitAbbreviation(speed)));
  }
  FillAdjustedCycleItems();
}

void TEditIntersectionDlg::FillAdjustedCycleItems() {
  setItems(AdjustedCycle, AdjustedCycleItems(Model.NetworkCycleLength()));
}

void TEditIntersectionDlg::LoadIntersection(IntersectionLink* Intersect) {
  TDiagramRoute* route = Model.Route();
  if (!route || !Intersect) return;
  route->SelectedIntersects = {Intersect};
  Model.SetIntersection(route, Intersect, Model.Units());
  LeftoverToThroughSplits->setChecked(Preferences().DesktopParams.flag(DesktopRecord::AutoCalcArterialThruSplit));
  const bool hasPrevious = Model.HasPrevious();
  Distance->setMinimum(DistanceMinimum(Model.Units().DistanceUnit, hasPrevious));
  FromLabel->setText(hasPrevious ? Intersect->NextIntersect[1]->IntersectionParameters->NameOfIntAndID()
                                 : QString::fromLatin1(kLeftMarginText));
  GetNextIntersectAction[DIRight]->setEnabled(Model.HasNext());
  GetNextIntersectAction[DILeft]->setEnabled(hasPrevious);
  NextIntersectionBtn->setEnabled(Model.HasNext());
  PrevIntersectionBtn->setEnabled(hasPrevious);
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  PrevTimingPlanBtn->setEnabled(plan > 0);
  NextTimingPlanBtn->setEnabled(plan + 1 < DocumentContext::instance().timingPlanCount());

  Model.LoadIntersection();
  DoEnablingOnly = true;
  LoadControls();
  DoEnablingOnly = false;
  DeltaOffsetSec = 0;
  OrientationOfRightChange();
  LocalOneWayDesignationChange();
  AdjustedCycleChange();
  NameOfIntChange();
  UpdateTravelTimeLabels();
}

void TEditIntersectionDlg::LoadControls() {
  const TIntersectionEditValues& v = Model.Values;
  const bool wasLoading = DoEnablingOnly;
  DoEnablingOnly = true;
  std::vector<std::unique_ptr<QSignalBlocker>> blocks;
  for (QWidget* w : findChildren<QWidget*>()) blocks.push_back(std::make_unique<QSignalBlocker>(w));
  NameOfInt->setText(v.NameOfInt);
  Memo->setPlainText(v.Notes);
  Distance->setValue(v.Distance);
  IDNumber->setValue(int(v.IDNumber));
  OrientationOfRight->setCurrentIndex(v.OrientationItem);
  LocalOneWayDesignation->setCurrentIndex(v.OneWayItem);
  ExclusiveDirection->setCurrentIndex(v.ExclusiveItem);
  AdjustedCycle->setCurrentIndex(v.AdjustedCycle);
  UserSpecifiedCycleLengthEdit->setValue(v.UserSpecifiedCycleLength);
  LockedAdjustedCycle->setChecked(v.CycleLocked);
  OffsetReference->setCurrentIndex(v.OffsetReference);
  OffsetForSideStreet->setChecked(v.OffsetForSideStreet);
  TransitionMode->setCurrentIndex(v.TransitionMode);
  LocalOffsetUnits->setCurrentIndex(v.OffsetUnitItem);
  LocalSplitsUnits->setCurrentIndex(v.SplitUnitItem);
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int m = 0; m < kMovementCount; ++m) {
      if (!SplitEdit[d][m]) continue;
      SplitEdit[d][m]->setValue(v.Split[d][m]);
      SplitArrowLabel[d][m]->setText(Format(QStringLiteral("ϕ%d"), {int(v.PhaseNumber[d][m])}));
    }
    LeftPhaseComboBox[d]->setCurrentIndex(v.LeftPhaseSeq[d]);
    if (PedPhaseComboBox[d]) PedPhaseComboBox[d]->setCurrentIndex(std::min(v.PedPhaseSeq[d], 2));
    LeftTurnPermitted[d]->setChecked(v.PermittedLeft[d]);
    RightTurnOnRed[d]->setChecked(v.RightTurnOnRed[d]);
    if (d < kArterialDirectionCount) PhaseSeqLock[d]->setCurrentIndex(v.PhaseSequenceLock[d]);
    SpeedEdit[d]->setValue(v.SpeedValues[SelSpeedCategory][d] * SpeedFactorOf(Model.Units().SpeedUnit));
  }
  blocks.clear();
  DoEnablingOnly = wasLoading;
}

void TEditIntersectionDlg::SaveControls() {
  TIntersectionEditValues& v = Model.Values;
  for (QAbstractSpinBox* box : findChildren<QAbstractSpinBox*>()) box->interpretText();
  v.NameOfInt = NameOfInt->text();
  v.Notes = Memo->toPlainText();
  v.Distance = Distance->value();
  v.IDNumber = IDNumber->value();
  v.OrientationItem = OrientationOfRight->currentIndex();
  v.OneWayItem = LocalOneWayDesignation->currentIndex();
  v.ExclusiveItem = ExclusiveDirection->currentIndex();
  v.AdjustedCycle = AdjustedCycle->currentIndex();
  v.UserSpecifiedCycleLength = UserSpecifiedCycleLengthEdit->value();
  v.CycleLocked = LockedAdjustedCycle->isChecked();
  v.OffsetReference = OffsetReference->currentIndex();
  v.OffsetForSideStreet = OffsetForSideStreet->isChecked();
  v.TransitionMode = TransitionMode->currentIndex();
  v.OffsetUnitItem = LocalOffsetUnits->currentIndex();
  v.SplitUnitItem = LocalSplitsUnits->currentIndex();
  const double speedFactor = SpeedFactorOf(Model.Units().SpeedUnit);
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int m = 0; m < kMovementCount; ++m)
      if (SplitEdit[d][m] &&
          SplitEdit[d][m]->value() != std::round(double(v.Split[d][m]) * std::pow(10.0, SplitEdit[d][m]->decimals())) /
                                          std::pow(10.0, SplitEdit[d][m]->decimals()))
        v.Split[d][m] = float(SplitEdit[d][m]->value());
    v.LeftPhaseSeq[d] = LeftPhaseComboBox[d]->currentIndex();
    if (PedPhaseComboBox[d] && PedPhaseComboBox[d]->currentIndex() != std::min(v.PedPhaseSeq[d], 2))
      v.PedPhaseSeq[d] = PedPhaseComboBox[d]->currentIndex();
    v.PermittedLeft[d] = LeftTurnPermitted[d]->isChecked();
    v.RightTurnOnRed[d] = RightTurnOnRed[d]->isChecked();
    if (d < kArterialDirectionCount) v.PhaseSequenceLock[d] = PhaseSeqLock[d]->currentIndex();
    // A speed shown as loaded keeps its stored value (the edit rounds it).
    const double shown = SpeedEdit[d]->value();
    const double stored = v.SpeedValues[SelSpeedCategory][d] * speedFactor;
    if (std::fabs(shown - stored) >= 0.05) v.SpeedValues[SelSpeedCategory][d] = float(shown / speedFactor);
  }
}

// ---------------------------------------------------------------------------
// Change handlers

void TEditIntersectionDlg::NameOfIntChange() { setWindowTitle(EditorCaption(NameOfInt->text(), IDNumber->value())); }

void TEditIntersectionDlg::SetNameText(const QString& name) { NameOfInt->setText(name); }

void TEditIntersectionDlg::OrientationOfRightChange() {
  if (!Model.Route()) return;
  const int item = OrientationOfRight->currentIndex();
  const ArtOrientationIndex o =
      item > 0 ? ArtOrientationIndex(item + 3) : Model.Route()->ArterialParameters.ArterialWide.OrientationOfRight;
  setItems(LocalOneWayDesignation, OneWayItems(o));
  setItems(ExclusiveDirection, ExclusiveDirectionItems(o));
  for (int d = 0; d < kDirectionCount; ++d) {
    if (auto* head = findChild<QLabel*>(named("ApproachLabel", DirectionIndex(d))))
      head->setText(BoundName(o, DirectionIndex(d)));
    SpeedLabel[d]->setText(InsertStrInParens(BoundName(o, DirectionIndex(d)) + QStringLiteral(" speed ()"),
                                             SpeedUnitAbbreviation(Model.Units().SpeedUnit)));
  }
  UpdateTravelTimeLabels();
}

void TEditIntersectionDlg::LocalOneWayDesignationChange() {
  if (!Model.Route()) return;
  const bool arteryTwoWay = !Model.Route()->ArterialParameters.ArterialWide.isOneWay();
  LocalOneWayDesignation->setEnabled(arteryTwoWay && ExclusiveDirection->currentIndex() == 0);
  ExclusiveDirection->setEnabled(arteryTwoWay && LocalOneWayDesignation->currentIndex() == 0);
  Model.Values.OneWayItem = LocalOneWayDesignation->currentIndex();
  Model.Values.ExclusiveItem = ExclusiveDirection->currentIndex();
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    const bool served = Model.GetApproachDesignation(d) != 1;
    const bool controlled = Model.GetControlDesignation(d, Thru) == 0;
    for (int m = 0; m < kMovementCount; ++m)
      if (SplitEdit[d][m]) SplitEdit[d][m]->setEnabled(served && controlled);
    LeftPhaseComboBox[d]->setEnabled(served && controlled);
    SpeedEdit[d]->setEnabled(served);
  }
}

void TEditIntersectionDlg::AdjustedCycleChange() {
  AdjustedCycle->setEnabled(!LockedAdjustedCycle->isChecked());
  UserSpecifiedCycleLengthEdit->setEnabled(AdjustedCycle->currentIndex() == UncoordinatedSpecifiedCL);
}

void TEditIntersectionDlg::SpeedCategoryChange() {
  SaveControls();
  SelSpeedCategory = std::clamp(SpeedCategory->currentIndex(), 0, kSpeedCategoryCount - 1);
  LoadControls();
  UpdateTravelTimeLabels();
}

void TEditIntersectionDlg::UpdateTravelTimeLabels() {
  if (!Model.Node()) return;
  const double factor = SpeedFactorOf(Model.Units().SpeedUnit);
  const double shown = Distance->value();
  for (DirectionIndex d : {DIRight, DILeft}) {
    double feet = Model.DownstreamDistance(d);
    if (d == DILeft && Model.HasPrevious())
      feet = shown == Model.Values.Distance ? feet : FeetFromDisplay(shown, Model.Units().DistanceUnit);
    SpeedLabel[d]->setText(TravelTimeLabel(SpeedLabel[d]->text(), feet, SpeedEdit[d]->value() / factor));
  }
}

// ---------------------------------------------------------------------------
// Checking and applying

bool TEditIntersectionDlg::validate(bool exiting) {
  OKBtn->setFocus();
  SaveControls();
  const TValidationOutcome outcome = ValidateChanges(Model, exiting);
  if (!outcome.Accepted) focusFinding(outcome);
  return outcome.Accepted;
}

void TEditIntersectionDlg::focusFinding(const TValidationOutcome& outcome) {
  if (outcome.Page >= 0 && outcome.Page < PageControl->count()) PageControl->setCurrentIndex(outcome.Page);
  if (outcome.FocusControl.isEmpty()) return;
  for (QWidget* w : findChildren<QWidget*>())
    if (w->objectName().compare(outcome.FocusControl, Qt::CaseInsensitive) == 0) {
      if (w->isVisible()) w->setFocus();
      break;
    }
}

void TEditIntersectionDlg::applyChanges() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  struct Restore {
    ~Restore() { QGuiApplication::restoreOverrideCursor(); }
  } restore;
  SaveControls();
  ApplyChanges(Model, DeltaOffsetSec);
  LoadControls();
  OrientationOfRightChange();
  LocalOneWayDesignationChange();
  NameOfIntChange();
}

bool TEditIntersectionDlg::ApplyBtnClick() {
  if (!validate(false)) return false;
  applyChanges();
  return true;
}

void TEditIntersectionDlg::GetNextIntClick(DirectionIndex direction) {
  IntersectionLink* node = Model.Node();
  if (!node || !validate(true)) return;
  IntersectionLink* neighbour = node->NextIntersect[direction == DIRight ? 0 : 1];
  if (!neighbour) return;
  const int page = PageControl->currentIndex();
  applyChanges();
  BusyAndFrozen busy(this);
  LoadIntersection(neighbour);
  PageControl->setCurrentIndex(page);
}

bool TEditIntersectionDlg::CanChangeTimingPlan() {
  OKBtn->setFocus();
  return validate(false);
}

void TEditIntersectionDlg::BeforeTimingPlanChange() {
  applyChanges();
  rememberedPage = PageControl->currentIndex();
  rememberedSpeedCategory = SelSpeedCategory;
}

void TEditIntersectionDlg::AfterTimingPlanChange() {
  FillAdjustedCycleItems();
  SetIntersection(Model.Node(), Model.Route());
}

void TEditIntersectionDlg::finish() {
  if (finished_) return;
  finished_ = true;
  if (const auto& save = EditIntersectionDlgServices().SaveWindowPosition)
    save(*this, QString::fromLatin1(kEditIntersectionWindowIdent));
  rememberedPage = PageControl->currentIndex();
  rememberedSpeedCategory = SelSpeedCategory;
}

void TEditIntersectionDlg::accept() {
  if (!validate(true)) return;
  applyChanges();
  Preferences().DesktopParams.setFlag(DesktopRecord::AutoCalcArterialThruSplit, LeftoverToThroughSplits->isChecked());
  finish();
  QDialog::accept();
}

void TEditIntersectionDlg::reject() {
  finish();
  QDialog::reject();
}

void TEditIntersectionDlg::closeEvent(QCloseEvent* event) {
  finish();
  QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------

void ShowIntersectionEditor(TDiagramRoute& route, IntersectionLink& node, QWidget* owner) {
  TEditIntersectionDlg dialog(owner);
  dialog.SetIntersection(&node, &route);
  const auto& runner = EditIntersectionModalRunner();
  if (runner)
    runner(dialog);
  else
    dialog.exec();
}
