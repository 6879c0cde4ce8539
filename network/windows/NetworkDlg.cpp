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
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/windows/CycleLengthForm.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

// The page shown when the dialog opens again during this run.
int& rememberedNetworkPage() {
  static int page = 0;
  return page;
}

constexpr int kCycleLengthHelpContext = 19;
constexpr int kCycleTimeOfDayHelpContext = 20;
constexpr int kMinimumExtentHelpContext = 43;
constexpr int kApplyHelpContext = 41;
constexpr double kMaxLogoInches = 96;

}  // namespace

std::function<int(QDialog&)>& NetworkDlgModalRunner() {
  static std::function<int(QDialog&)> runner;
  return runner;
}

std::function<QString(QWidget*, const QString&, const QString&)>& LogoFileChooser() {
  static std::function<QString(QWidget*, const QString&, const QString&)> chooser;
  return chooser;
}

TNetworkDlg::TNetworkDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NetworkParameters"));
  setWindowTitle(QStringLiteral("Network Parameters"));
  setProperty("HelpContext", kNetworkParametersHelpContext);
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
  LockCycleLength->setCheckable(true);
  LockCycleLength->setChecked(false);
  auto* lockRow = new QHBoxLayout(LockCycleLength);
  CycleLength = new QDoubleSpinBox(LockCycleLength);
  CycleLength->setObjectName(QStringLiteral("CycleLength"));
  CycleLength->setDecimals(1);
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
  buildLogoPage();

  // Miscellaneous Settings
  auto* misc = new QWidget(MainPageControl);
  auto* m = new QVBoxLayout(misc);
  auto* baseBox = new QGroupBox(QStringLiteral("Flow Baseline on Platoon-Progression Diagrams"), misc);
  auto* baseLayout = new QVBoxLayout(baseBox);
  const char* const baseTexts[3] = {"&Link Downstream Saturation Flow", "&Arterial Maximum Downstream Saturation Flow",
                                    "&Network-wide Maximum Downstream Saturation Flow"};
  for (int i = 0; i < 3; ++i) {
    SaturationFlowBase[i] = new QRadioButton(QString::fromLatin1(baseTexts[i]), baseBox);
    baseLayout->addWidget(SaturationFlowBase[i]);
  }
  m->addWidget(baseBox);
  const DistUnitIndex vehicleUnit = DistUnitIndex(Preferences().UnitsOfMeasure.VehicleLengthUnit);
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
  MainPageControl->setCurrentIndex(std::clamp(rememberedNetworkPage(), 0, MainPageControl->count() - 1));

  using R = TDialogButtonRole;
  layout->addLayout(
      DialogButtonRow(this,
                      {{QStringLiteral("Prev"), R::Leading, &PrevBtn},
                       {QStringLiteral("Next"), R::Leading, &NextBtn},
                       {QStringLiteral("OK"), R::Accept, &OKBtn, nullptr,
                        [this] {
                          if (ApplyBtnClick()) accept();
                        }},
                       {QStringLiteral("Cancel"), R::Reject, &CancelBtn},
                       {QStringLiteral("Apply"), R::Action, &ApplyBtn, nullptr, [this] { ApplyBtnClick(); }},
                       {QStringLiteral("&Help"), R::Help, &HelpBtn}},
                      kNetworkParametersHelpContext));
  ApplyBtn->setProperty("HelpContext", kApplyHelpContext);
  hint(ApplyBtn, "Apply the Changes Now");

  auto step = [](int delta) {
    const int plan = Doc().currentTimingPlanIndex() + delta;
    if (plan >= 0 && plan < Doc().timingPlanCount()) MainFormServices().SwitchToTimingPlan(plan, true);
  };
  connect(PrevBtn, &QPushButton::clicked, this, [step] { step(-1); });
  connect(NextBtn, &QPushButton::clicked, this, [step] { step(1); });
  connect(ViewCycleLengthConstraintsBtn, &QPushButton::clicked, this, [this] { ShowCycleLengthConstraints(this); });
  connect(CycleLength, &QDoubleSpinBox::valueChanged, this, [this] { ItemHasChanged = true; });
  connect(CycleLength, &QDoubleSpinBox::editingFinished, this, [this] {
    if (ItemHasChanged) fillCycleStartTimes(true);
  });
  connect(LockCycleLength, &QGroupBox::toggled, this, [this] { updateEnabling(); });
  connect(DisplayCyclesStartingTOD, &QRadioButton::toggled, this, [this] { updateEnabling(); });
  SetNetwork();
  // The laid-out size is the designed one a missing or damaged position keeps.
  adjustSize();
  if (const auto& restore = EditIntersectionDlgServices().RestoreWindowPosition)
    restore(*this, QString::fromLatin1(kNetworkParametersIdent));
}

TNetworkDlg::~TNetworkDlg() { rememberedNetworkPage() = MainPageControl->currentIndex(); }

void TNetworkDlg::done(int result) {
  if (const auto& save = EditIntersectionDlgServices().SaveWindowPosition)
    save(*this, QString::fromLatin1(kNetworkParametersIdent));
  QDialog::done(result);
}

void TNetworkDlg::updateEnabling() {
  // Checking the lock disables the cycle length inside it.
  CycleLength->setEnabled(!LockCycleLength->isChecked());
  // The constraints can be viewed locked or not; the group would disable it.
  ViewCycleLengthConstraintsBtn->setEnabled(true);
  LockCycleLength->setEnabled(true);
  CycleTimeOfDay->setEnabled(DisplayCyclesStartingTOD->isEnabled() && DisplayCyclesStartingTOD->isChecked());
}

void TNetworkDlg::SetNetwork() {
  const TNetworkParameterValues v = NetworkParameterValues();
  TimingPlanID->setText(v.TimingPlanName);
  Memo->setText(v.Notes);
  const QSignalBlocker block(CycleLength);
  CycleLength->setValue(v.CycleLength);
  LockCycleLength->setChecked(v.CycleLengthLocked);
  SyncVScales->setChecked(v.SyncVScales);
  SyncHScales->setChecked(v.SyncHScales);
  SaturationFlowBase[std::clamp(int(v.SaturationFlowBase), 0, 2)]->setChecked(true);
  ShowCycleTimeOfDay->setChecked(v.ShowCycleTimeOfDay);
  MinimumIntersectExtent->setValue(v.MinimumIntExtentFt * extentFactor_);
  CycleTimeOfDay->setCurrentIndex(-1);
  fillCycleStartTimes(false);
  if (v.DisplayNowCycle)
    DisplayCyclesStartingNow->setChecked(true);
  else
    DisplayCyclesStartingTOD->setChecked(true);
  ItemHasChanged = false;
  updateEnabling();
}

void TNetworkDlg::fillCycleStartTimes(bool keepSelection) {
  const int selected = keepSelection ? CycleTimeOfDay->currentIndex() : -1;
  const TCycleStartList list = CycleStartTimesForDialog(Doc().currentTimingPlan(), CycleLength->value());
  CycleTimeOfDay->clear();
  CycleTimeOfDay->addItems(list.Lines);
  const int index = selected >= 0 ? selected : list.SelectedIndex;
  CycleTimeOfDay->setCurrentIndex(index >= 0 && index < CycleTimeOfDay->count() ? index : -1);
  ItemHasChanged = false;
}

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
  v.MinimumIntExtentFt = MinimumIntersectExtent->value() / extentFactor_;
  return v;
}

bool TNetworkDlg::ApplyBtnClick() {
  // A pending edit of the cycle length is committed first.
  CycleLength->interpretText();
  for (QDoubleSpinBox* edit : {HeightEdit, WidthEdit}) {
    edit->interpretText();
    const double shown = edit->value();
    if (shown >= 0 && shown <= kMaxLogoInches * logoFactor_ + 0.0005) continue;
    MainPageControl->setCurrentIndex(1);
    edit->setFocus();
    MessageDlg(QStringLiteral("The logo %1 must be between 0.000 and %2 %3.")
                   .arg(edit == HeightEdit ? QStringLiteral("height") : QStringLiteral("width"))
                   .arg(kMaxLogoInches * logoFactor_, 0, 'f', 3)
                   .arg(SizeUnitName(Preferences().UnitsOfMeasure.DiagramSizeUnit == 1 ? 1 : 0)),
               mtError, btn(mbOK), 0);
    return false;
  }
  StoreSelectedLogo();
  ApplyNetworkParameters(ControlValues(), [](std::unique_ptr<TUndoOperation> op) {
    if (auto& push = DiagramEditingServices().PushUndo) push(std::move(op));
  });
  // After the undo operation kept the document's logos as they were.
  DocumentAgencyLogoSet().Assign(MyNetworkAgencyLogoSet);
  ItemHasChanged = false;
  return true;
}

// ---- Header/Footer Logos

void TNetworkDlg::buildLogoPage() {
  const int sizeUnit = Preferences().UnitsOfMeasure.DiagramSizeUnit == 1 ? 1 : 0;
  logoFactor_ = 1.0 / SizeUnitFactor(sizeUnit);
  MyNetworkAgencyLogoSet.Assign(DocumentAgencyLogoSet());
  auto* page = new QWidget(MainPageControl);
  auto* v = new QVBoxLayout(page);
  auto* positions = new QGridLayout;
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor) {
    LogoPagePosition[anchor] = new QPushButton(page);
    LogoPagePosition[anchor]->setObjectName(QStringLiteral("LogoPagePosition%1").arg(anchor));
    LogoPagePosition[anchor]->setCheckable(true);
    LogoPagePosition[anchor]->setAutoExclusive(true);
    // Headers on the top row, footers below; left, centre, right.
    positions->addWidget(LogoPagePosition[anchor], anchor % 2, anchor / 2);
    connect(LogoPagePosition[anchor], &QPushButton::clicked, this, [this, anchor] { SelectLogoPosition(anchor); });
  }
  v->addLayout(positions);
  auto* scroll = new QScrollArea(page);
  LogoImage = new QLabel(scroll);
  LogoImage->setObjectName(QStringLiteral("LogoImage"));
  LogoImage->setScaledContents(true);
  scroll->setWidget(LogoImage);
  v->addWidget(scroll, 1);
  UseDefaultLogoCheckGroupBox = new QGroupBox(page);
  UseDefaultLogoCheckGroupBox->setObjectName(QStringLiteral("UseDefaultLogoCheckGroupBox"));
  auto* inner = new QVBoxLayout(UseDefaultLogoCheckGroupBox);
  UseDefaultLogo =
      new QCheckBox(QStringLiteral("&Use the Default Logo from my Preferences Here"), UseDefaultLogoCheckGroupBox);
  UseDefaultLogo->setObjectName(QStringLiteral("UseDefaultLogo"));
  UseDefaultLogo->setLayoutDirection(Qt::RightToLeft);  // the box at the right
  inner->addWidget(UseDefaultLogo);
  LogoSizeBox = new QGroupBox(QStringLiteral("Size (%1)").arg(SizeUnitName(sizeUnit)), UseDefaultLogoCheckGroupBox);
  LogoSizeBox->setProperty("HelpContext", 4);
  auto* size = new QFormLayout(LogoSizeBox);
  auto makeEdit = [this](const char* name) {
    auto* e = new QDoubleSpinBox(LogoSizeBox);
    e->setObjectName(QString::fromLatin1(name));
    e->setDecimals(3);
    e->setRange(-1e9, 1e9);  // the apply reports values out of range
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setKeyboardTracking(false);
    return e;
  };
  HeightEdit = makeEdit("LogoHeightEdit");
  WidthEdit = makeEdit("LogoWidthEdit");
  size->addRow(QStringLiteral("Height"), HeightEdit);
  size->addRow(QStringLiteral("Width"), WidthEdit);
  KeepRatioCheckBox = new QCheckBox(QStringLiteral("&Keep Ratio"), LogoSizeBox);
  size->addRow(KeepRatioCheckBox);
  ResetSizeBtn = new QPushButton(QStringLiteral("Reset to Default Image Size"), LogoSizeBox);
  size->addRow(ResetSizeBtn);
  inner->addWidget(LogoSizeBox);
  auto* fileRow = new QHBoxLayout;
  BrowseFileBtn = new QPushButton(QStringLiteral("..."), UseDefaultLogoCheckGroupBox);
  BrowseFileBtn->setObjectName(QStringLiteral("BrowseFileBtn"));
  BrowseFileBtn->setToolTip(QStringLiteral("Browse for a logo for the selected header/footer location"));
  ClearBtn = new QPushButton(QStringLiteral("&Clear"), UseDefaultLogoCheckGroupBox);
  ClearBtn->setObjectName(QStringLiteral("ClearLogoBtn"));
  ClearBtn->setToolTip(QStringLiteral("Delete the logo from the selected header/footer location"));
  fileRow->addWidget(BrowseFileBtn);
  fileRow->addWidget(ClearBtn);
  inner->addLayout(fileRow);
  LogoVisible = new QCheckBox(QStringLiteral("&Visible"), UseDefaultLogoCheckGroupBox);
  LogoVisible->setObjectName(QStringLiteral("LogoVisible"));
  StoreAsReference = new QCheckBox(QStringLiteral("&Save Mainly by Reference"), UseDefaultLogoCheckGroupBox);
  StoreAsReference->setObjectName(QStringLiteral("StoreAsReference"));
  inner->addWidget(LogoVisible);
  inner->addWidget(StoreAsReference);
  v->addWidget(UseDefaultLogoCheckGroupBox);
  MainPageControl->addTab(page, QStringLiteral("Header/Footer Logos"));

  // A checked "use the default" box disables what it holds.
  connect(UseDefaultLogo, &QCheckBox::toggled, this, [this] {
    const bool own = !UseDefaultLogo->isChecked();
    for (QWidget* w : UseDefaultLogoCheckGroupBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w != UseDefaultLogo) w->setEnabled(own);
    if (showingLogo_) return;
    StoreSelectedLogo();
    ShowSelectedLogo();
  });
  connect(LogoVisible, &QCheckBox::clicked, this, [this] { SelectLogoPosition(SelectedAnchor); });
  connect(HeightEdit, &QDoubleSpinBox::valueChanged, this, [this] { logoHeightChanged(); });
  connect(KeepRatioCheckBox, &QCheckBox::clicked, this, [this] { logoHeightChanged(); });
  connect(WidthEdit, &QDoubleSpinBox::valueChanged, this, [this] { logoWidthChanged(); });
  connect(ResetSizeBtn, &QPushButton::clicked, this, [this] {
    const TAgencyLogo& logo = SelectedAgencyLogo();
    if (!logo.HasPicture() || logo.Logo->Image.width() < 2) return;
    const double ppi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    showingLogo_ = true;
    HeightEdit->setValue(logo.Logo->Image.height() / ppi * logoFactor_);
    WidthEdit->setValue(logo.Logo->Image.width() / ppi * logoFactor_);
    showingLogo_ = false;
    StoreSelectedLogo();
    ShowSelectedLogo();
  });
  connect(BrowseFileBtn, &QPushButton::clicked, this, [this] {
    TAgencyLogo& logo = SelectedAgencyLogo();
    const QFileInfo current(logo.FileNameText());
    QString folder = current.absolutePath();
    if (logo.FileName.isEmpty() || !QDir(folder).exists()) folder = QDir::currentPath();
    const QString proposed = current.isFile() ? current.fileName() : QString();
    QString chosen;
    if (const auto& chooser = LogoFileChooser())
      chosen = chooser(this, folder, proposed);
    else
      chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Select Header/Footer Logo"),
                                            QDir(folder).filePath(proposed),
                                            QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.ico)"));
    if (chosen.isEmpty()) return;
    logo.SetFileName(chosen);
    ShowSelectedLogo();
  });
  connect(ClearBtn, &QPushButton::clicked, this, [this] {
    SelectedAgencyLogo().Clear();
    ShowSelectedLogo();
  });
  LogoPagePosition[APTopLeft]->setChecked(true);
  ShowSelectedLogo();
}

void TNetworkDlg::SelectLogoPosition(int anchor) {
  StoreSelectedLogo();
  SelectedAnchor = std::clamp(anchor, 0, kAnchorPointCount - 1);
  LogoPagePosition[SelectedAnchor]->setChecked(true);
  ShowSelectedLogo();
}

void TNetworkDlg::StoreSelectedLogo() {
  if (!HeightEdit) return;
  TAgencyLogoRecord& r = SelectedAgencyLogo().LogoParameters;
  r.HeightInches = float(HeightEdit->value() / logoFactor_);
  r.WidthInches = float(WidthEdit->value() / logoFactor_);
  uint8_t options = r.LogoOptions & ~(kLogoUseDefault | kLogoHidden | kLogoFreeRatio | kLogoFromFile);
  if (UseDefaultLogo->isChecked()) options |= kLogoUseDefault;
  if (!LogoVisible->isChecked()) options |= kLogoHidden;
  if (!KeepRatioCheckBox->isChecked()) options |= kLogoFreeRatio;
  if (StoreAsReference->isChecked()) options |= kLogoFromFile;
  r.LogoOptions = options;
}

void TNetworkDlg::ShowSelectedLogo() {
  showingLogo_ = true;
  const TAgencyLogo& logo = SelectedAgencyLogo();
  const TAgencyLogoRecord& r = logo.LogoParameters;
  HeightEdit->setValue(r.HeightInches * logoFactor_);
  WidthEdit->setValue(r.WidthInches * logoFactor_);
  UseDefaultLogo->setChecked(r.LogoOptions & kLogoUseDefault);
  LogoVisible->setChecked(!(r.LogoOptions & kLogoHidden));
  KeepRatioCheckBox->setChecked(!(r.LogoOptions & kLogoFreeRatio));
  StoreAsReference->setChecked(r.LogoOptions & kLogoFromFile);
  const TAgencyLogo& shown = MyNetworkAgencyLogoSet.GetApplicableAgencyLogo(SelectedAnchor);
  const double ppi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  if (shown.HasPicture() && !shown.Logo->Image.isNull()) {
    LogoImage->setPixmap(QPixmap::fromImage(shown.Logo->Image));
    LogoImage->resize(std::max(1, int(std::lround(shown.LogoParameters.WidthInches * ppi))),
                      std::max(1, int(std::lround(shown.LogoParameters.HeightInches * ppi))));
  } else {
    LogoImage->clear();
    LogoImage->resize(1, 1);
  }
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor)
    LogoPagePosition[anchor]->setText(
        MyNetworkAgencyLogoSet.GetApplicableAgencyLogo(anchor).HasVisibleLogo() ? QStringLiteral("[x]") : QString());
  showingLogo_ = false;
}

void TNetworkDlg::logoHeightChanged() {
  if (showingLogo_) return;
  const TAgencyLogo& logo = SelectedAgencyLogo();
  if (KeepRatioCheckBox->isChecked() && logo.HasPicture() && logo.Logo->Image.height() >= 2) {
    showingLogo_ = true;
    WidthEdit->setValue(logo.Logo->Image.width() * HeightEdit->value() / logo.Logo->Image.height());
    showingLogo_ = false;
  }
}

void TNetworkDlg::logoWidthChanged() {
  if (showingLogo_) return;
  const TAgencyLogo& logo = SelectedAgencyLogo();
  if (KeepRatioCheckBox->isChecked() && logo.HasPicture() && logo.Logo->Image.width() >= 2) {
    showingLogo_ = true;
    HeightEdit->setValue(logo.Logo->Image.height() * WidthEdit->value() / logo.Logo->Image.width());
    showingLogo_ = false;
  }
}

void ShowNetworkParametersDialog(QWidget* parent, const std::function<void(ITimingPlanSelector*, bool)>& selectors) {
  TNetworkDlg dialog(parent);
  if (selectors) selectors(&dialog, true);
  const auto& runner = NetworkDlgModalRunner();
  if (runner)
    runner(dialog);
  else
    dialog.exec();
  if (selectors) selectors(&dialog, false);
}
