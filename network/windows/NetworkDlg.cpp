/*
 * Builds and runs the modal dialog that edits the current timing plan's parameters and the
 * document's header and footer logos. SetNetwork copies the stored values into the controls,
 * ControlValues reads them back, and ApplyBtnClick checks the logo sizes, passes the values on as
 * a network change and then gives the document the edited logo copy. The constructor has to create
 * the controls and the logo page before SetNetwork fills them. Extents are kept in feet and shown
 * in the preferred vehicle-length unit through extentFactor_, which is fixed when the dialog is
 * built.
 */
#include "network/windows/NetworkDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/WindowPositions.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/windows/AgencyLogoPage.h"
#include "network/windows/CycleLengthForm.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"

namespace {

// The page shown when the dialog opens again during this run.
int& rememberedNetworkPage() {
  // Returned by reference, so the destructor of one dialog writes the same variable that the
  // constructor of the next one reads.
  static int page = 0;
  return page;
}

constexpr int kCycleLengthHelpContext = 19;
constexpr int kCycleTimeOfDayHelpContext = 20;
constexpr int kMinimumExtentHelpContext = 43;
constexpr int kApplyHelpContext = 41;
// In inches whatever unit is shown; ApplyBtnClick multiplies it by the logo page's SizeFactor
// before comparing.
constexpr double kMaxLogoInches = 96;

}  // namespace

TNetworkDlg::TNetworkDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NetworkParameters"));
  setWindowTitle(QStringLiteral("Network Parameters"));
  setProperty("HelpContext", kNetworkParametersHelpContext);
  // Read once, so tooltips are decided when the dialog is built and stay that way until it closes.
  const bool hints = DataModuleServices().ShowHints();
  auto hint = [hints](QWidget* w, const char* text) {
    if (hints) w->setToolTip(QString::fromLatin1(text));
  };
  auto* layout = new QVBoxLayout(this);
  MainPageControl = new QTabWidget(this);
  MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
  layout->addWidget(MainPageControl);

  // General
  auto* general = new QWidget(MainPageControl);
  auto* g = new QVBoxLayout(general);
  auto* names = new QFormLayout;
  TimingPlanID = new QLineEdit(general);
  TimingPlanID->setObjectName(QStringLiteral("TimingPlanID"));
  TimingPlanID->setMaxLength(kNetworkTextBytes);
  names->addRow(QStringLiteral("&Timing Plan Name"), TimingPlanID);
  Memo = new QLineEdit(general);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setMaxLength(kNetworkTextBytes);
  hint(Memo, "Any network-wide notes you care to associate with this timing plan.");
  names->addRow(QStringLiteral("N&otes, schedule, etc.:"), Memo);
  g->addLayout(names);

  CycleDisplayGroupBox = new QGroupBox(QStringLiteral("Displayed Cycles"), general);
  auto* cycles = new QGridLayout(CycleDisplayGroupBox);
  DisplayCyclesStartingNow = new QRadioButton(QStringLiteral("Starting \"&Now\""), CycleDisplayGroupBox);
  DisplayCyclesStartingTOD = new QRadioButton(QStringLiteral("&Starting"), CycleDisplayGroupBox);
  DisplayCyclesStartingTOD->setChecked(true);
  CycleTimeOfDay = new QComboBox(CycleDisplayGroupBox);
  CycleTimeOfDay->setObjectName(QStringLiteral("CycleTimeOfDay"));
  ShowCycleTimeOfDay = new QCheckBox(QStringLiteral("&Label t=0 Lines by Time of Day"), CycleDisplayGroupBox);
  ShowCycleTimeOfDay->setProperty("HelpContext", kCycleTimeOfDayHelpContext);
  cycles->addWidget(DisplayCyclesStartingNow, 0, 0);
  cycles->addWidget(DisplayCyclesStartingTOD, 1, 0);
  cycles->addWidget(CycleTimeOfDay, 1, 1);
  cycles->addWidget(ShowCycleTimeOfDay, 2, 0, 1, 2);
  g->addWidget(CycleDisplayGroupBox);

  LockCycleLength = new QGroupBox(QStringLiteral("Lock the &Cycle Length"), general);
  LockCycleLength->setObjectName(QStringLiteral("LockCycleLength"));
  // A checkable group enables its children when ticked and disables them when not. The cycle
  // length needs the reverse, so updateEnabling corrects the children after each toggle.
  LockCycleLength->setCheckable(true);
  LockCycleLength->setChecked(false);
  auto* lockRow = new QHBoxLayout(LockCycleLength);
  CycleLength = new QDoubleSpinBox(LockCycleLength);
  CycleLength->setObjectName(QStringLiteral("CycleLength"));
  CycleLength->setDecimals(1);
  // The spin box holds its value to this range, so a stored cycle length outside it is loaded as
  // the nearest limit.
  CycleLength->setRange(kMinNetworkCycleSeconds, kMaxNetworkCycleSeconds);
  CycleLength->setSuffix(QStringLiteral(" seconds"));
  CycleLength->setProperty("HelpContext", kCycleLengthHelpContext);
  ViewCycleLengthConstraintsBtn = new QPushButton(QStringLiteral("&View Constraints..."), LockCycleLength);
  lockRow->addWidget(CycleLength);
  lockRow->addWidget(ViewCycleLengthConstraintsBtn);
  lockRow->addStretch();
  g->addWidget(LockCycleLength);
  g->addStretch();
  MainPageControl->addTab(general, QStringLiteral("General"));
  // Adds its tab here, between the other two, which makes it index 1; ApplyBtnClick relies on that
  // number to bring the page forward.
  buildLogoPage();

  // Miscellaneous Settings
  auto* misc = new QWidget(MainPageControl);
  auto* m = new QVBoxLayout(misc);
  auto* baseBox = new QGroupBox(QStringLiteral("Flow Baseline on Platoon-Progression Diagrams"), misc);
  auto* baseLayout = new QVBoxLayout(baseBox);
  const char* const baseTexts[3] = {"&Link Downstream Saturation Flow", "&Arterial Maximum Downstream Saturation Flow",
                                    "&Network-wide Maximum Downstream Saturation Flow"};
  // The order of the texts is the stored value: button i stands for SaturationFlowBaseIndex(i),
  // both in SetNetwork and in ControlValues. The shared parent box makes the three exclude each
  // other.
  for (int i = 0; i < 3; ++i) {
    SaturationFlowBase[i] = new QRadioButton(QString::fromLatin1(baseTexts[i]), baseBox);
    baseLayout->addWidget(SaturationFlowBase[i]);
  }
  m->addWidget(baseBox);
  const DistUnitIndex vehicleUnit = DistUnitIndex(Preferences().UnitsOfMeasure.VehicleLengthUnit);
  // Units per foot, taken once so that loading and reading back use the same factor. With 0.3048 a
  // stored 100 ft is shown as 30.48, and 30.48 / 0.3048 gives 100 ft again.
  extentFactor_ = DistanceFactorOf(vehicleUnit);
  auto* extentRow = new QFormLayout;
  MinimumIntersectExtent = new QDoubleSpinBox(misc);
  MinimumIntersectExtent->setObjectName(QStringLiteral("MinimumIntersectExtent"));
  MinimumIntersectExtent->setDecimals(4);
  MinimumIntersectExtent->setRange(kMinIntersectionExtentFeet * extentFactor_,
                                   kMaxIntersectionExtentFeet * extentFactor_);
  MinimumIntersectExtent->setProperty("HelpContext", kMinimumExtentHelpContext);
  hint(MinimumIntersectExtent,
       "Minimum extent of intersections. Trip Logs that pass at least within a circle of this diameter count as "
       "passing through the intersection.");
  extentRow->addRow(QStringLiteral("Minimum Intersection E&xtent (%1)").arg(DistanceUnitName(0, vehicleUnit)),
                    MinimumIntersectExtent);
  m->addLayout(extentRow);
  SyncVScales = new QCheckBox(QStringLiteral("Synchronize &Vertical Scales"), misc);
  SyncHScales = new QCheckBox(QStringLiteral("Synchronize &Horizontal Scales"), misc);
  m->addWidget(SyncVScales);
  m->addWidget(SyncHScales);
  m->addStretch();
  MainPageControl->addTab(misc, QStringLiteral("Miscellaneous Settings"));
  // Clamped to the existing tabs, so a remembered index that is out of range opens the nearest
  // page.
  MainPageControl->setCurrentIndex(std::clamp(rememberedNetworkPage(), 0, MainPageControl->count() - 1));

  using R = TDialogButtonRole;
  layout->addLayout(
      DialogButtonRow(this,
                      {{QStringLiteral("Prev"), R::Leading, &PrevBtn},
                       {QStringLiteral("Next"), R::Leading, &NextBtn},
                       {QStringLiteral("OK"), R::Accept, &OKBtn, nullptr,
                        [this] {
                          // The dialog closes only when the apply went through; after a logo size
                          // out of range it stays open with that field in focus.
                          if (ApplyBtnClick()) accept();
                        }},
                       {QStringLiteral("Cancel"), R::Reject, &CancelBtn},
                       {QStringLiteral("Apply"), R::Action, &ApplyBtn, nullptr, [this] { ApplyBtnClick(); }},
                       {QStringLiteral("&Help"), R::Help, &HelpBtn}},
                      kNetworkParametersHelpContext));
  ApplyBtn->setProperty("HelpContext", kApplyHelpContext);
  hint(ApplyBtn, "Apply the Changes Now");

  // Steps past either end are ignored: from plan 0, a delta of -1 gives -1 and nothing happens.
  // The step itself stores no edits; that is left to BeforeTimingPlanChange, which the registered
  // selector gets on a switch.
  auto step = [](int delta) {
    const int plan = Doc().currentTimingPlanIndex() + delta;
    if (plan >= 0 && plan < Doc().timingPlanCount()) MainFormServices().SwitchToTimingPlan(plan, true);
  };
  connect(PrevBtn, &QPushButton::clicked, this, [step] { step(-1); });
  connect(NextBtn, &QPushButton::clicked, this, [step] { step(1); });
  connect(ViewCycleLengthConstraintsBtn, &QPushButton::clicked, this, [this] { ShowCycleLengthConstraints(this); });
  // Fires while the user is still typing, so it only sets the flag. The start times are recomputed
  // once editing finishes, and not at all when the focus merely passes through the field.
  connect(CycleLength, &QDoubleSpinBox::valueChanged, this, [this] { ItemHasChanged = true; });
  connect(CycleLength, &QDoubleSpinBox::editingFinished, this, [this] {
    if (ItemHasChanged) fillCycleStartTimes(true);
  });
  connect(LockCycleLength, &QGroupBox::toggled, this, [this] { updateEnabling(); });
  connect(DisplayCyclesStartingTOD, &QRadioButton::toggled, this, [this] { updateEnabling(); });
  // Runs after the connections, so toggles made while loading already go through updateEnabling.
  SetNetwork();
  // The laid-out size is the designed one a missing or damaged position keeps.
  adjustSize();
  WindowPositions().Restore(*this, QString::fromLatin1(kNetworkParametersIdent));
}

// The tab widget is a child and is deleted only by the base destructor, so its index can still be
// read here.
TNetworkDlg::~TNetworkDlg() { rememberedNetworkPage() = MainPageControl->currentIndex(); }

// OK, Cancel and the window's close button all end here, so the position is kept whichever way the
// dialog closes. It is saved before the base call hides the window.
void TNetworkDlg::done(int result) {
  WindowPositions().Save(*this, QString::fromLatin1(kNetworkParametersIdent));
  QDialog::done(result);
}

// QGroupBox has already switched its children when toggled arrives, so this has to run after each
// toggle to override it. It must also run after loading, since setting a box to the state it
// already has sends no signal.
void TNetworkDlg::updateEnabling() {
  // Checking the lock disables the cycle length inside it.
  CycleLength->setEnabled(!LockCycleLength->isChecked());
  // The constraints can be viewed locked or not; the group would disable it.
  ViewCycleLengthConstraintsBtn->setEnabled(true);
  LockCycleLength->setEnabled(true);
  CycleTimeOfDay->setEnabled(DisplayCyclesStartingTOD->isEnabled() && DisplayCyclesStartingTOD->isChecked());
}

// Also called after a plan switch, so it overwrites whatever the controls held; edits worth
// keeping must have been applied before.
void TNetworkDlg::SetNetwork() {
  const TNetworkParameterValues v = NetworkParameterValues();
  TimingPlanID->setText(v.TimingPlanName);
  Memo->setText(v.Notes);
  // Holds to the end of the method, so loading the cycle length is not mistaken for typing.
  const QSignalBlocker block(CycleLength);
  CycleLength->setValue(v.CycleLength);
  LockCycleLength->setChecked(v.CycleLengthLocked);
  SyncVScales->setChecked(v.SyncVScales);
  SyncHScales->setChecked(v.SyncHScales);
  // A stored value outside 0 to 2 selects the nearest button, which keeps the array index in range
  // and one button checked.
  SaturationFlowBase[std::clamp(int(v.SaturationFlowBase), 0, 2)]->setChecked(true);
  ShowCycleTimeOfDay->setChecked(v.ShowCycleTimeOfDay);
  MinimumIntersectExtent->setValue(v.MinimumIntExtentFt * extentFactor_);
  CycleTimeOfDay->setCurrentIndex(-1);
  // Must follow the setting of CycleLength, from which the start times are computed. With false
  // the row comes from the list itself and not from the plan shown before.
  fillCycleStartTimes(false);
  if (v.DisplayNowCycle)
    DisplayCyclesStartingNow->setChecked(true);
  else
    DisplayCyclesStartingTOD->setChecked(true);
  ItemHasChanged = false;
  updateEnabling();
}

void TNetworkDlg::fillCycleStartTimes(bool keepSelection) {
  // Read before clear(), which would lose the selection.
  const int selected = keepSelection ? CycleTimeOfDay->currentIndex() : -1;
  const TCycleStartList list = CycleStartTimesForDialog(Doc().currentTimingPlan(), CycleLength->value());
  CycleTimeOfDay->clear();
  CycleTimeOfDay->addItems(list.Lines);
  // The selection is kept by row and not by time: row 3 stays row 3 though its text may now
  // differ. If the new list has just 3 lines, 3 is past the end and nothing is selected.
  const int index = selected >= 0 ? selected : list.SelectedIndex;
  CycleTimeOfDay->setCurrentIndex(index >= 0 && index < CycleTimeOfDay->count() ? index : -1);
  ItemHasChanged = false;
}

// Only reads the controls, with no checks and no changes; ApplyBtnClick has to commit half-typed
// numbers before calling it.
TNetworkParameterValues TNetworkDlg::ControlValues() const {
  TNetworkParameterValues v;
  v.TimingPlanName = TimingPlanID->text();
  v.Notes = Memo->text();
  v.CycleLength = CycleLength->value();
  v.CycleLengthLocked = LockCycleLength->isChecked();
  v.ShowCycleTimeOfDay = ShowCycleTimeOfDay->isChecked();
  v.DisplayNowCycle = DisplayCyclesStartingNow->isChecked();
  // Without a list (no local time) the plan's value stays.
  v.FirstCycleDisplayed = CycleTimeOfDay->currentIndex() >= 0 ? CycleTimeOfDay->currentIndex()
                                                              : Doc().currentTimingPlan().FirstCycleDisplayed;
  v.SyncVScales = SyncVScales->isChecked();
  v.SyncHScales = SyncHScales->isChecked();
  for (int i = 0; i < 3; ++i)
    if (SaturationFlowBase[i]->isChecked()) v.SaturationFlowBase = SaturationFlowBaseIndex(i);
  // Back to feet with the factor used for showing. The field keeps four decimals, so at a factor
  // of 1 a stored 33.33333 returns as 33.3333.
  v.MinimumIntExtentFt = MinimumIntersectExtent->value() / extentFactor_;
  return v;
}

// Both logo sizes are checked before anything is stored, so a refusal leaves the document as it
// was.
bool TNetworkDlg::ApplyBtnClick() {
  // A pending edit of the cycle length is committed first.
  CycleLength->interpretText();
  for (QDoubleSpinBox* edit : {HeightEdit, WidthEdit}) {
    edit->interpretText();
    const double shown = edit->value();
    // The tolerance is half of the last decimal in the message. At a size factor of 1 the limit is
    // 96.0005, so 96.0004 passes and 96.001 is refused.
    if (shown >= 0 && shown <= kMaxLogoInches * LogoPage->SizeFactor() + 0.0005) continue;
    // The logo page must be in front before its field can take the focus.
    MainPageControl->setCurrentIndex(1);
    edit->setFocus();
    MessageDlg(QStringLiteral("The logo %1 must be between 0.000 and %2 %3.")
                   .arg(edit == HeightEdit ? QStringLiteral("height") : QStringLiteral("width"))
                   .arg(kMaxLogoInches * LogoPage->SizeFactor(), 0, 'f', 3)
                   .arg(SizeUnitName(Preferences().UnitsOfMeasure.DiagramSizeUnit == 1 ? 1 : 0)),
               mtError, btn(mbOK), 0);
    return false;
  }
  // Brings the edits of the logo now shown into the dialog's copy; without it the assignment below
  // would miss them.
  StoreSelectedLogo();
  // Has to be read before the document's logos are replaced, because the notification below needs
  // the old height.
  const double logoHeightBefore = DocumentAgencyLogoSet().HeaderFooterVertSizeInch();
  ApplyNetworkParameters(ControlValues());
  // After the undo operation kept the document's logos as they were.
  DocumentAgencyLogoSet().Assign(MyNetworkAgencyLogoSet);
  NotifyLogoHeightChange(logoHeightBefore);
  ItemHasChanged = false;
  return true;
}

// ---- Header/Footer Logos

void TNetworkDlg::buildLogoPage() {
  // Edits go to this copy, so Cancel needs no undoing: the document's logos change only when
  // ApplyBtnClick assigns it back.
  MyNetworkAgencyLogoSet.Assign(DocumentAgencyLogoSet());
  LogoPage =
      new TAgencyLogoPage(QStringLiteral("&Use the Default Logo from my Preferences Here"), true, MainPageControl);
  // From here on the dialog's fields point at widgets the page created. ApplyBtnClick reads
  // HeightEdit and WidthEdit without a null test, so they must be filled before the first apply.
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor)
    LogoPagePosition[anchor] = LogoPage->LogoPagePosition[anchor];
  LogoImage = LogoPage->LogoImage;
  UseDefaultLogoCheckGroupBox = LogoPage->UseDefaultLogoCheckGroupBox;
  UseDefaultLogo = LogoPage->UseDefaultLogo;
  LogoSizeBox = LogoPage->LogoSizeBox;
  HeightEdit = LogoPage->HeightEdit;
  WidthEdit = LogoPage->WidthEdit;
  KeepRatioCheckBox = LogoPage->KeepRatioCheckBox;
  ResetSizeBtn = LogoPage->ResetSizeBtn;
  BrowseFileBtn = LogoPage->BrowseFileBtn;
  ClearBtn = LogoPage->ClearBtn;
  LogoVisible = LogoPage->LogoVisible;
  StoreAsReference = LogoPage->StoreAsReference;
  MainPageControl->addTab(LogoPage, QStringLiteral("Header/Footer Logos"));
  LogoPage->SetLogoSet(&MyNetworkAgencyLogoSet, Preferences().UnitsOfMeasure.DiagramSizeUnit == 1 ? 1 : 0);
}

void TNetworkDlg::SelectLogoPosition(int anchor) { LogoPage->SelectLogoPosition(anchor); }
void TNetworkDlg::StoreSelectedLogo() {
  // Does nothing while there is no page.
  if (LogoPage) LogoPage->StoreSelectedLogo();
}
void TNetworkDlg::ShowSelectedLogo() { LogoPage->ShowSelectedLogo(); }

// The dialog lives on the stack, so it must be taken off the selector list after the modal run and
// before it goes out of scope; otherwise the caller would hold a pointer to a dead object. An
// empty function skips both calls.
void ShowNetworkParametersDialog(QWidget* parent, const std::function<void(ITimingPlanSelector*, bool)>& selectors) {
  TNetworkDlg dialog(parent);
  if (selectors) selectors(&dialog, true);
  ExecDialog(dialog);
  if (selectors) selectors(&dialog, false);
}
