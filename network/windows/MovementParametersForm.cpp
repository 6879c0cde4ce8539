/*
 * Builds the dialog for one movement's phase and timing values, reads its controls back as an edit
 * plus a scope, and hands both to ApplyMovementParameters. The constructor takes a snapshot of the
 * movement into initial_, fills the controls from it and restores the remembered include boxes.
 * OK, Next and Previous go through ApplyAndClose, which may ask about a shared phase number,
 * applies, then calls done. Changes to the intersection being edited go into the caller's working
 * copy, while changes to other intersections go straight into their own records. Every way of
 * closing, Cancel included, passes through done, which stores the include boxes and the window
 * position.
 */
#include "network/windows/MovementParametersForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "appbase/ChangeNotifier.h"
#include "appbase/HookSlots.h"
#include "diagram/windows/WindowPositions.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/IntersectionEditModel.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/Delphi.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

// The spin boxes round to this many decimals, so a stored time with a finer fraction comes back
// rounded when the controls are read.
constexpr int kMovementTimeDecimals = 3;
constexpr const char* kPhaseNumberChangedHeading = "Phase Number changed, ";
constexpr const char* kClearanceWarningLabel =
    "The clearance time would not fit the split of these movements, which keep their times:";

// The include boxes' captions, in the order of the remembered set (the first
// is the like-values box itself).
constexpr const char* kItemCaptions[kMovementParameterItemCount] = {"Apply only where initial &values are equal",
                                                                    "All &Red",
                                                                    "&Yellow",
                                                                    "&Phase Number",
                                                                    "&Flashing Don't Walk",
                                                                    "&Start-Up Lost Time",
                                                                    "&Green Extension",
                                                                    "&Minimum Split",
                                                                    "&Walk",
                                                                    "Advance &Warning Flasher Lead",
                                                                    "Split &Type",
                                                                    "Allow Min Split Ove&rrides without Warnings",
                                                                    "Allow &Clearance Overrides without Warnings",
                                                                    "Allow Yellow Trap P&hasing without Warnings"};

// The initial index is set while nothing is connected to the box yet, so it triggers no enabling
// update.
QComboBox* scopeBox(QWidget* parent, const char* name, const char* const* items, int n, int initial) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (int i = 0; i < n; ++i) box->addItem(QString::fromLatin1(items[i]));
  box->setCurrentIndex(initial);
  return box;
}

// The range also applies to values set by code: setValue clamps to it. It therefore has to be set
// before the movement's values are loaded, since a fresh QDoubleSpinBox stops at 99.99 and would
// cut a time of 120 down to that.
QDoubleSpinBox* timeEdit(QWidget* parent, const char* name, double lo, double hi) {
  auto* e = new QDoubleSpinBox(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setDecimals(kMovementTimeDecimals);
  e->setRange(lo, hi);
  return e;
}

}  // namespace

// WorkingCopy is kept as a reference in work_, so it must outlive the dialog. ArtFrame and
// Intersect are dereferenced or stored without a null check, so both must be valid.
TMovementParametersForm::TMovementParametersForm(QWidget* owner, MovementIndex Movement, DirectionIndex Direction,
                                                 TPseudoStaticIntersectRecord& WorkingCopy, IntersectionLink* Intersect,
                                                 TDiagramRoute* ArtFrame)
    : QDialog(owner), work_(WorkingCopy) {
  setObjectName(QStringLiteral("MovementParametersForm"));
  initial_.Route = ArtFrame;
  initial_.Node = Intersect;
  initial_.Direction = Direction;
  initial_.Movement = Movement;
  // These are copies. Later changes to the working copy don't alter what the edit reports as the
  // initial values, which are needed for comparing old with new.
  initial_.Initial = WorkingCopy.IntersectStatic.ApproachData[Direction].MovementData[Movement];
  initial_.InitialPlan = WorkingCopy.IntersectTimingPlan.ApproachData[Direction].MovementData[Movement];
  // The edited records start equal to the initial ones, so fields without a control here carry
  // through unchanged.
  initial_.Edited = initial_.Initial;
  initial_.EditedPlan = initial_.InitialPlan;
  initial_.NetworkCycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  const ArterialRecord& artery = ArtFrame->ArterialParameters;
  const bool pedestrian = Movement == Pedestrian;

  QString caption = QString::fromLatin1(kMovementParametersCaption);
  if (pedestrian) {
    // The orientation can come back as a value outside the compass table. OrRight then stands in,
    // so that the lookup below stays within its rows.
    const ArtOrientationIndex o = GetOrientationOfRightAt(artery, WorkingCopy.IntersectStatic);
    const int oi = o < kArtOrientationCount ? o : OrRight;
    caption += Format(QStringLiteral(", %s-%s %s"),
                      {QString::fromLatin1(ArtOrientationNames[CompassTable[oi][Direction]]),
                       QString::fromLatin1(ArtOrientationNames[CompassTable[oi][OppositeDirection[Direction]]]),
                       ShortMovementName(Pedestrian)});
  } else {
    caption += QStringLiteral(", ") + FullMovementName(artery, WorkingCopy.IntersectStatic, Direction, Movement, false);
  }
  setWindowTitle(caption);

  // The cycle length in force at this intersection sets the upper limits below. With a cycle of
  // 120, yellow, all red and the flasher lead go up to 90, and walk and flashing don't walk up to
  // 120.
  const double cycle =
      GetLocalCycleLength(artery, WorkingCopy.IntersectStatic, WorkingCopy.IntersectTimingPlan, initial_.NetworkCycle);
  auto* top = new QVBoxLayout(this);
  auto* values = new QGridLayout;
  PhaseNumberEdit = new QSpinBox(this);
  PhaseNumberEdit->setObjectName(QStringLiteral("PhaseNumberEdit"));
  // The full range of uint16_t, so the cast in EditFromControls can't lose anything.
  PhaseNumberEdit->setRange(0, 65535);
  MinimumSplitEdit = timeEdit(this, "MinimumSplitEdit", 0, 500);
  YellowEdit = timeEdit(this, "YellowEdit", 0, 0.75 * cycle);
  AllRedEdit = timeEdit(this, "AllRedEdit", 0, 0.75 * cycle);
  AWFEdit = timeEdit(this, "AWFEdit", 0, 0.75 * cycle);
  WalkEdit = timeEdit(this, "WalkEdit", 0, cycle);
  FDWEdit = timeEdit(this, "FDWEdit", 0, cycle);
  // The two green adjustments may be negative, unlike the other times, which start at 0.
  StartUpLostEdit = timeEdit(this, "StartUpLostEdit", -10, 500);
  GreenExtensionEdit = timeEdit(this, "GreenExtensionEdit", -10, 500);
  // Box i belongs to parameter item i, and to bit i of the remembered set. Captions, items and
  // bits must therefore stay in the same order. All boxes start checked, which is the set stored
  // the first time the dialog is used.
  for (int i = 0; i < kMovementParameterItemCount; ++i) {
    SaveCheckBox[i] = new QCheckBox(QString::fromLatin1(kItemCaptions[i]), this);
    SaveCheckBox[i]->setObjectName(QStringLiteral("SaveCheckBox%1").arg(i));
    SaveCheckBox[i]->setChecked(true);
  }
  // This is a second pointer to an existing box, not a new widget. Its state is thus remembered
  // with the include boxes, although it qualifies the scope and is laid out in the scope group.
  ApplyOnlyLikeParameters = SaveCheckBox[mpApplyOnlyLikeParameters];
  ApplyOnlyLikeParameters->setObjectName(QStringLiteral("ApplyOnlyLikeParameters"));
  // Each pair puts an item's include box beside its edit. The grid order is chosen here and is
  // independent of the item order.
  const std::pair<TMovementParameterItem, QWidget*> rows[] = {{mpPhaseNumber, PhaseNumberEdit},
                                                              {mpMinimumSplit, MinimumSplitEdit},
                                                              {mpYellow, YellowEdit},
                                                              {mpAllRed, AllRedEdit},
                                                              {mpWalk, WalkEdit},
                                                              {mpFDW, FDWEdit},
                                                              {mpAWF, AWFEdit}};
  int row = 0;
  for (const auto& [item, edit] : rows) {
    values->addWidget(SaveCheckBox[item], row, 0);
    values->addWidget(edit, row, 1);
    ++row;
  }
  top->addLayout(values);

  GreenAdjustmentsGroup = new QGroupBox(QStringLiteral("Green Time Adjustments (seconds)"), this);
  GreenAdjustmentsGroup->setObjectName(QStringLiteral("GreenAdjustmentsGroup"));
  auto* green = new QGridLayout(GreenAdjustmentsGroup);
  green->addWidget(SaveCheckBox[mpStartUpLost], 0, 0);
  green->addWidget(StartUpLostEdit, 0, 1);
  TripLogStartUpBtn = new QPushButton(QStringLiteral("..."), GreenAdjustmentsGroup);
  TripLogStartUpBtn->setObjectName(QStringLiteral("TripLogStartUpBtn"));
  TripLogStartUpBtn->setToolTip(QStringLiteral("Calculate start up lost time from Trip Logs"));
  // The trip log calculation is offered just for the through movement in the DIRight and DILeft
  // directions, whatever the host supports.
  TripLogStartUpBtn->setEnabled(Movement == Through && (Direction == DIRight || Direction == DILeft));
  green->addWidget(TripLogStartUpBtn, 0, 2);
  green->addWidget(SaveCheckBox[mpGreenExtension], 1, 0);
  green->addWidget(GreenExtensionEdit, 1, 1);
  top->addWidget(GreenAdjustmentsGroup);

  auto* plan = new QGridLayout;
  SplitTypeBox = new QComboBox(this);
  SplitTypeBox->setObjectName(QStringLiteral("SplitTypeBox"));
  for (const char* t : kSplitTypeItems) SplitTypeBox->addItem(QString::fromLatin1(t));
  plan->addWidget(SaveCheckBox[mpSplitScalingRule], 0, 0);
  plan->addWidget(SplitTypeBox, 0, 1);
  // The order must match the bits arrays in the constructor and in EditFromControls, because
  // OptionBox[b] is tied to both by its index alone. The include box says whether the option is
  // applied; the "Allowed" box holds its value.
  const TMovementParameterItem optionItems[3] = {mpAllowClearanceViolations, mpAllowMinSplitViolations,
                                                 mpAllowYellowTrapHazards};
  for (int b = 0; b < 3; ++b) {
    OptionBox[b] = new QCheckBox(QStringLiteral("Allowed"), this);
    OptionBox[b]->setObjectName(QStringLiteral("OptionBox%1").arg(b));
    plan->addWidget(SaveCheckBox[optionItems[b]], 1 + b, 0);
    plan->addWidget(OptionBox[b], 1 + b, 1);
  }
  top->addLayout(plan);

  auto* scope = new QGroupBox(this);
  scope->setObjectName(QStringLiteral("ApplyPanel"));
  auto* sl = new QGridLayout(scope);
  // The last argument is the entry shown at first. The movement box starts at its third entry and
  // the others at their first. These choices aren't remembered from one use to the next, unlike
  // the include boxes.
  ApplyItemsComboBox = scopeBox(scope, "ApplyItemsComboBox", kApplyItemsItems, 2, 0);
  ApplyMovementComboBox = scopeBox(scope, "ApplyMovementComboBox", kApplyMovementItems, 3, 2);
  ApplyApproachComboBox = scopeBox(scope, "ApplyApproachComboBox", kApplyApproachItems, 3, 0);
  ApplyIntersectionComboBox = scopeBox(scope, "ApplyIntersectionComboBox", kApplyIntersectionItems, 2, 0);
  ApplyArteryComboBox = scopeBox(scope, "ApplyArteryComboBox", kApplyArteryItems, 2, 0);
  const char* words[] = {"&Apply", "&to", "&on", "o&f", "a&long"};
  QComboBox* boxes[] = {ApplyItemsComboBox, ApplyMovementComboBox, ApplyApproachComboBox, ApplyIntersectionComboBox,
                        ApplyArteryComboBox};
  // Every scope choice can change which controls are usable, so each box leads to updateEnabling.
  // The connections come after all five boxes exist, because that method reads them together.
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(QString::fromLatin1(words[i]), scope);
    l->setBuddy(boxes[i]);
    sl->addWidget(l, i, 0);
    sl->addWidget(boxes[i], i, 1);
    connect(boxes[i], &QComboBox::currentIndexChanged, this, [this] { updateEnabling(); });
  }
  sl->addWidget(ApplyOnlyLikeParameters, 5, 0, 1, 2);
  top->addWidget(scope);

  // Previous and Next accept the changes first.
  using R = TDialogButtonRole;
  // OK, Previous and Next differ just in the result they pass on, which tells the caller where to
  // go. Cancel has no handler here and so applies nothing.
  top->addLayout(
      DialogButtonRow(this,
                      {{QStringLiteral("<< &Previous"), R::Leading, &PreviousBtn, "PreviousBtn",
                        [this] { ApplyAndClose(kMovementParametersPrevious); }},
                       {QStringLiteral("&Next >>"), R::Leading, &NextBtn, "NextBtn",
                        [this] { ApplyAndClose(kMovementParametersNext); }},
                       {QStringLiteral("OK"), R::Accept, &OKBtn, "OKBtn", [this] { ApplyAndClose(QDialog::Accepted); }},
                       {QStringLiteral("Cancel"), R::Reject, &CancelBtn, "CancelBtn"},
                       {QStringLiteral("&Help"), R::Help, &HelpBtn, "HelpBtn"}},
                      kMovementParametersHelpContext));
  PreviousBtn->setToolTip(QStringLiteral("Accept Changes and Go to Previous Movement"));
  NextBtn->setToolTip(QStringLiteral("Accept Changes and Go to Next Movement"));
  connect(TripLogStartUpBtn, &QPushButton::clicked, this, [this] {
    IEditIntersectionDlgHost& host = EditIntersectionDlgHost();
    if (!host.OffersStartUpLostTimeFromTripLogs()) {
      ShowNotAvailable(QStringLiteral("Calculating the start-up lost time from trip logs"));
      return;
    }
    // The -1 marks "no result". The edit changes only if the host reports success and a time of at
    // least 0, so a calculated 0 is accepted while a failed or abandoned calculation leaves the
    // typed value alone.
    double seconds = -1;
    if (host.StartUpLostTimeFromTripLogs(initial_.Route, initial_.Node, initial_.Direction, seconds) && seconds >= 0)
      StartUpLostEdit->setValue(seconds);
  });

  // The values, pedestrian flashing don't walk from YellowTime.
  const TMovementStaticRecord& m = initial_.Initial;
  // The values are loaded after the ranges were set, since each setValue is clamped to the range
  // of its box.
  PhaseNumberEdit->setValue(m.PhaseNumber);
  MinimumSplitEdit->setValue(m.MinimumSplit);
  YellowEdit->setValue(m.YellowTime);
  AllRedEdit->setValue(m.AllRedTime);
  WalkEdit->setValue(m.WalkTime);
  FDWEdit->setValue(pedestrian ? m.YellowTime : m.FlashingDontWalkTime);
  AWFEdit->setValue(m.AdvanceWarningFlasherLagTime);
  StartUpLostEdit->setValue(m.StartUpLostTime);
  GreenExtensionEdit->setValue(m.GreenExtensionTime);
  // A stored split type beyond the last known one shows as the last, so that the box has a
  // selection to read back.
  SplitTypeBox->setCurrentIndex(std::min<int>(initial_.InitialPlan.SplitFlexibility, kSplitFlexibilityCount - 1));
  const uint8_t bits[3] = {kMovementOptionClearanceOverrides, kMovementOptionMinimumSplitOverrides,
                           kMovementOptionYellowTrapAllowed};
  for (int b = 0; b < 3; ++b) OptionBox[b]->setChecked(initial_.InitialPlan.MovementTimingOptions & bits[b]);
  // A pedestrian movement has no yellow or green adjustments to edit. Hiding these widgets has an
  // effect beyond looks: ScopeFromControls tests isHidden to keep their items out of what is
  // applied.
  if (pedestrian) {
    for (QWidget* w : {static_cast<QWidget*>(YellowEdit), static_cast<QWidget*>(SaveCheckBox[mpYellow]),
                       static_cast<QWidget*>(GreenAdjustmentsGroup)})
      w->setVisible(false);
  }

  // The filled bit tells a set that was stored with no box checked from one never stored. On first
  // use the checked defaults are stored, and the loop then reads them back through the same
  // reference.
  uint16_t& set = RememberedIncludeSet();
  if (!(set & kIncludeSetFilled)) storeIncludeSet();
  for (int i = 0; i < kMovementParameterItemCount; ++i) SaveCheckBox[i]->setChecked(set & (1u << i));
  // This must follow the loading of the boxes, and is called directly because setting the include
  // boxes triggers no update.
  updateEnabling();
  WindowPositions().Restore(*this, QString::fromLatin1(kMovementParametersWindowIdent));
}

TMovementParametersForm::~TMovementParametersForm() = default;

// Packs the boxes into one word, box i as bit i. With boxes 0 and 2 checked, the word is 1 + 4 = 5
// plus the filled bit. Disabled boxes count by their check mark too, so a choice survives being
// out of use.
void TMovementParametersForm::storeIncludeSet() {
  uint16_t set = kIncludeSetFilled;
  for (int i = 0; i < kMovementParameterItemCount; ++i)
    if (SaveCheckBox[i]->isChecked()) set |= uint16_t(1u << i);
  RememberedIncludeSet() = set;
}

// Called on every scope change and once at the end of construction. The order matters: the artery
// box is enabled or disabled first, because ScopeFromControls looks at that state when it works
// out the artery scope.
void TMovementParametersForm::updateEnabling() {
  const bool checkedItems = ApplyItemsComboBox->currentIndex() == 1;
  // Starts at 1 because box 0 is the like-values box, which has its own rule below.
  for (int i = 1; i < kMovementParameterItemCount; ++i) SaveCheckBox[i]->setEnabled(checkedItems);
  ApplyArteryComboBox->setEnabled(ApplyIntersectionComboBox->currentIndex() == 1);
  ApplyOnlyLikeParameters->setEnabled(ScopeFromControls().LikeEnabled() ||
                                      (ApplyArteryComboBox->isEnabled() && ApplyArteryComboBox->currentIndex() == 1));
}

// Reads the controls without changing them. A disabled control keeps its last choice on screen, so
// the artery and like-values settings count only while their controls are enabled.
TMovementParameterScope TMovementParametersForm::ScopeFromControls() const {
  TMovementParameterScope s;
  s.CheckedItemsOnly = ApplyItemsComboBox->currentIndex() == 1;
  // Include is filled even when the boxes are disabled; CheckedItemsOnly tells whether the choice
  // is restricted to them.
  for (int i = 0; i < kMovementParameterItemCount; ++i) s.Include[i] = SaveCheckBox[i]->isChecked();
  // Hidden edits are never applied.
  if (YellowEdit->isHidden()) s.Include[mpYellow] = false;
  // isHidden is true just for a widget that was hidden explicitly, so the answer is also right
  // before the dialog is shown, when isVisible would be false for everything.
  if (GreenAdjustmentsGroup->isHidden()) s.Include[mpStartUpLost] = s.Include[mpGreenExtension] = false;
  s.MovementScope = ApplyMovementComboBox->currentIndex();
  s.ApproachScope = ApplyApproachComboBox->currentIndex();
  s.IntersectionScope = ApplyIntersectionComboBox->currentIndex();
  // With one intersection chosen, the artery box is disabled and counts as its first entry, even
  // if it still shows the second.
  s.ArteryScope = ApplyArteryComboBox->isEnabled() ? ApplyArteryComboBox->currentIndex() : 0;
  s.ApplyOnlyLike = ApplyOnlyLikeParameters->isEnabled() && ApplyOnlyLikeParameters->isChecked();
  return s;
}

// Starts from the initial snapshot and overwrites what the controls hold, so the result carries
// both the old and the new values.
TMovementParametersEdit TMovementParametersForm::EditFromControls() const {
  TMovementParametersEdit e = initial_;
  // Commits text that is typed but not yet taken up as a value, as can happen when a button is
  // reached by its shortcut and the box keeps the focus. The common base class covers the phase
  // number box too.
  for (QAbstractSpinBox* box : findChildren<QAbstractSpinBox*>()) box->interpretText();
  TMovementStaticRecord& m = e.Edited;
  const bool pedestrian = e.Movement == Pedestrian;
  m.PhaseNumber = uint16_t(PhaseNumberEdit->value());
  m.MinimumSplit = float(MinimumSplitEdit->value());
  m.AllRedTime = float(AllRedEdit->value());
  m.WalkTime = float(WalkEdit->value());
  m.AdvanceWarningFlasherLagTime = float(AWFEdit->value());
  // Mirrors the loading in the constructor. For a pedestrian movement, 12 in the flashing don't
  // walk box is stored as YellowTime 12, with FlashingDontWalkTime 0. The start-up lost time and
  // green extension keep their initial values, as their boxes are hidden.
  if (pedestrian) {
    m.YellowTime = float(FDWEdit->value());
    m.FlashingDontWalkTime = 0;
  } else {
    m.YellowTime = float(YellowEdit->value());
    m.FlashingDontWalkTime = float(FDWEdit->value());
    m.StartUpLostTime = float(StartUpLostEdit->value());
    m.GreenExtensionTime = float(GreenExtensionEdit->value());
  }
  e.EditedPlan.SplitFlexibility = TSplitFlexibilityIndex(SplitTypeBox->currentIndex());
  const uint8_t bits[3] = {kMovementOptionClearanceOverrides, kMovementOptionMinimumSplitOverrides,
                           kMovementOptionYellowTrapAllowed};
  // Just these three bits are set from the boxes; the option word itself comes from the initial
  // plan.
  for (int b = 0; b < 3; ++b) SetFlag(e.EditedPlan.MovementTimingOptions, bits[b], OptionBox[b]->isChecked());
  return e;
}

// Edit and scope are read once at the start, so the question, the undo step and the changes all
// rest on the same values. Nothing is modified until the question has been answered.
bool TMovementParametersForm::ApplyAndClose(int result) {
  const TMovementParametersEdit edit = EditFromControls();
  const TMovementParameterScope scope = ScopeFromControls();
  // The sharers are sought in the working copy, which may already hold changes from earlier
  // movements that the live records lack.
  const QStringList sharers = PhaseNumberSharers(edit, scope, work_.IntersectStatic, work_.IntersectTimingPlan);
  if (!sharers.isEmpty()) {
    MessageRequest q;
    q.type = mtConfirmation;
    q.title = QString::fromLatin1(kPhaseNumberChangedHeading) + windowTitle();
    q.text = PhaseNumberQuestion(edit.Edited.PhaseNumber, sharers, ApplyMovementComboBox->currentText());
    q.buttons = mbYesNo | btn(mbHelp);
    q.helpContext = kMovementParametersHelpContext;
    // Any answer other than Yes stops here, with the dialog open and its controls as the user left
    // them.
    if (messageSink().ask(q) != mrYes) return false;
  }
  // An undo step is added just when the scope reaches other intersections. It has to be added
  // before the changes, as it records the old values. A change confined to the working copy adds
  // none here.
  const bool everywhere = scope.IntersectionScope == 1;
  // Every approach's movement records, before any of them changes.
  if (everywhere) DocumentUndoList().Add(std::make_unique<TUndoEditMovement>());
  // The callback chooses which records to write for each target. The edited intersection is
  // redirected to the working copy, so the editor sees the change; any other one has no such copy
  // and is changed in place, in its current timing plan.
  outcome_ = ApplyMovementParameters(edit, scope, [this, &edit](TDiagramRoute*, IntersectionLink* node) {
    if (node == edit.Node) return TMovementTargetRecords{&work_.IntersectStatic, &work_.IntersectTimingPlan};
    return TMovementTargetRecords{&node->IntersectionParameters->Static, &CurrentPlanOf(*node)};
  });
  // Others lists the targets changed outside the working copy. For these the diagrams are redrawn,
  // the document is marked unsaved and one notification is sent for the whole batch. If it is
  // empty, none of this happens here.
  if (!outcome_.Others.empty()) {
    for (auto& [route, node] : outcome_.Others) route->RedrawDiagram();
    DocumentContext::instance().DocumentSaved = false;
    emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  }
  // The warnings are shown after the changes have been made and before the dialog closes; they
  // don't stop the closing.
  if (!outcome_.Warnings.IsEmpty())
    outcome_.Warnings.Show(QString::fromLatin1(kClearanceWarningLabel),
                           QString::fromLatin1(kMovementParametersWindowIdent), kClearanceExceedsSplitCode,
                           kMovementParametersHelpContext);
  done(result);
  return true;
}

// The flag makes the saving happen once, even if closing leads to a second call. Since Cancel and
// the window's close button also end here, the include boxes are remembered even when the edit is
// dropped.
void TMovementParametersForm::done(int result) {
  if (!closing_) {
    closing_ = true;
    storeIncludeSet();
    WindowPositions().Save(*this, QString::fromLatin1(kMovementParametersWindowIdent));
  }
  QDialog::done(result);
}
