/*
 * Fills the tabbed intersection editor from a model of edited values, reads the boxes back and
 * applies the result to the diagram. Timing edits take one path: SaveControls reads the boxes into
 * Model.Values, a working copy is made, a rule changes the copy, the model reloads from it and
 * LoadControls shows the outcome. Offsets and splits are stored in percent and speeds in mph but
 * shown in the chosen units, so the shown figures are remembered and an untouched box keeps its
 * exact stored value. DoEnablingOnly marks loading, when handlers may enable controls but must not
 * edit.
 */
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
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <tuple>

#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Scales.h"
#include "diagram/windows/WindowPositions.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/NeighbourServices.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "network/BandControls.h"
#include "network/IntersectionApply.h"
#include "network/IntersectionEditHooks.h"
#include "network/IntersectionTimings.h"
#include "network/IntersectionValidation.h"
#include "network/TripLogValues.h"
#include "network/windows/DualRingPicture.h"
#include "network/windows/MovementParametersForm.h"
#include "platform/Delphi.h"
#include "platform/FormatFixed.h"
#include "platform/GpsGeodesy.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"

// Until the shell installs a host, the registrations do nothing, the Offers questions answer no
// and the value requests fail or report Rejected, which the editor takes like a cancelled dialog,
// so no box changes.
void IEditIntersectionDlgHost::RegisterSelector(ITimingPlanSelector*) {}
void IEditIntersectionDlgHost::UnregisterSelector(ITimingPlanSelector*) {}
bool IEditIntersectionDlgHost::CycleTimerShown() { return false; }
bool IEditIntersectionDlgHost::OffersStartUpLostTimeFromTripLogs() { return false; }
bool IEditIntersectionDlgHost::StartUpLostTimeFromTripLogs(TDiagramRoute*, IntersectionLink*, DirectionIndex,
                                                           double&) {
  return false;
}
bool IEditIntersectionDlgHost::OffersTurningMovementCounts() { return false; }
bool IEditIntersectionDlgHost::ReadTurningMovementCountFile(QWidget*, const QString&, TDiagramRoute*,
                                                            TPseudoStaticIntersectRecord&) {
  return false;
}
bool IEditIntersectionDlgHost::OffersLaneGroupParameters() { return false; }
int IEditIntersectionDlgHost::LaneGroupParameters(QWidget*, LaneGroupIndex, DirectionIndex,
                                                  TPseudoStaticIntersectRecord&, IntersectionLink*, TDiagramRoute*) {
  return QDialog::Rejected;
}
bool IEditIntersectionDlgHost::OffersGPSPositions() { return false; }
int IEditIntersectionDlgHost::GPSPositions(QWidget*, TDiagramRoute*, IntersectionLink*, const QString&, bool&) {
  return QDialog::Rejected;
}
// The two arrays are left as the caller filled them, so a caller must set them to false before
// asking, as LoadIntersection does.
bool IEditIntersectionDlgHost::TripLogAvailability(TDiagramRoute*, IntersectionLink*, bool[2], bool[2]) {
  return false;
}
bool IEditIntersectionDlgHost::ValueFromTripLogs(QWidget*, TTripLogValueKind, TDiagramRoute*, IntersectionLink*,
                                                 DirectionIndex, double&) {
  return false;
}
bool IEditIntersectionDlgHost::OffersLinkColorOfSpeed() { return false; }
bool IEditIntersectionDlgHost::LinkColorOfSpeed(double, double, TColor&) { return false; }

namespace {
constinit TServiceSlot<IEditIntersectionDlgHost> g_editIntersectionDlgHost;
// The bool is there for its initialiser: it makes the registration run when the program starts.
// The slot is constinit and so already exists by then, whatever the order in which other globals
// are built.
[[maybe_unused]] const bool kEditIntersectionDlgHostListed = g_editIntersectionDlgHost.Register(
    "IEditIntersectionDlgHost", {"RegisterSelector", "UnregisterSelector", "CycleTimerShown",
                                 "StartUpLostTimeFromTripLogs", "ReadTurningMovementCountFile", "LaneGroupParameters",
                                 "GPSPositions", "TripLogAvailability", "ValueFromTripLogs", "LinkColorOfSpeed"});
}  // namespace

IEditIntersectionDlgHost& EditIntersectionDlgHost() { return g_editIntersectionDlgHost.Get(); }
void SetEditIntersectionDlgHost(IEditIntersectionDlgHost* host) { g_editIntersectionDlgHost.Set(host); }
bool EditIntersectionDlgHostInstalled() { return g_editIntersectionDlgHost.Installed(); }

namespace {

constexpr int kEditIntersectionHelpContext = 23;
constexpr int kOffsetForSideStreetHelpContext = 27;

TEditIntersectionDlg* openEditor = nullptr;
// Kept while the program runs: the page last shown and the speed category.
int rememberedPage = 0;
int rememberedSpeedCategory = 0;

// A time shown with the digits every label and report gives it (the spin
// box's own rounding takes some halves down).
void setShownValue(QDoubleSpinBox* e, double value) { e->setValue(DisplayRounded(value, e->decimals())); }
// Held to 0 to 7 digits whatever the preference holds. LoadControls also takes the offset box's
// upper limit from this number, as one step of the last digit below the whole cycle.
int offsetDecimalPlaces() { return std::clamp<int>(Preferences().UnitsOfMeasure.OffsetDecimalPlaces, 0, 7); }

// Restores the cursor and repainting whatever happens while loading.
class BusyAndFrozen {
 public:
  // Qt keeps override cursors on a stack, so each object must undo exactly the one it pushed. The
  // widget is not owned and must outlive the object.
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

// The builders and the findChild lookups both make object names here, so the two must use the same
// prefix; a prefix that differs gives a null child and the update is skipped.
QString named(const char* a, DirectionIndex d) {
  return QString::fromLatin1(a) + QString::fromLatin1(DirectionNames[d]);
}

// Swaps the texts and keeps the chosen position without telling the handlers. A position past the
// new end moves to the last item (index 4 with three items becomes 2), and an unset one becomes 0.
// The list must not be empty, since the clamp needs an upper bound of at least 0.
void setItems(QComboBox* box, const QStringList& items) {
  const int index = box->currentIndex();
  const QSignalBlocker block(box);
  box->clear();
  box->addItems(items);
  box->setCurrentIndex(std::clamp(index, 0, int(items.size()) - 1));
}

}  // namespace

// A number box that holds its range: typing past its greatest value is
// refused as typed, and a value left below its least (or unreadable) is
// refused with a message naming the value and the limit; the box keeps the
// value it had, and tells its editor which box refused.
class TRangeSpinBox : public QDoubleSpinBox {
 public:
  TRangeSpinBox(const QString& what, TEditIntersectionDlg& editor, QWidget* parent)
      : QDoubleSpinBox(parent), what_(what), editor_(editor) {}

 protected:
  // Qt calls this when the text being finished is not an acceptable value. The input is left as it
  // is, so the text stays unacceptable and Qt puts back the last value, which is what the message
  // promises.
  void fixup(QString& input) const override {
    QString text = input.trimmed();
    // The text can come with the box's prefix and suffix; they must go before the number is read,
    // so "12 sec" is tried as "12".
    if (!prefix().isEmpty() && text.startsWith(prefix())) text.remove(0, prefix().size());
    if (!suffix().isEmpty() && text.endsWith(suffix())) text.chop(suffix().size());
    text = text.trimmed();
    const QString unit = suffix().trimmed();
    const QString least = locale().toString(minimum(), 'f', decimals());
    const QString most = locale().toString(maximum(), 'f', decimals());
    const QString range = unit.isEmpty() ? QStringLiteral("%1 to %2").arg(least, most)
                                         : QStringLiteral("%1 to %2 %3").arg(least, most, unit);
    bool ok = false;
    const double v = locale().toDouble(text, &ok);
    QString message;
    if (!ok)
      message = QStringLiteral("\"%1\" is not a number.\r\nThe %2 is from %3.").arg(text, what_, range);
    else if (v < minimum())
      message = QStringLiteral("The %1 %2 is less than the least allowed, %3.\r\nThe %1 is from %4.")
                    .arg(what_, text, least, range);
    else
      message = QStringLiteral("The %1 %2 is more than the greatest allowed, %3.\r\nThe %1 is from %4.")
                    .arg(what_, text, most, range);
    message += QStringLiteral("\r\nThe box keeps %1.").arg(textFromValue(value()));
    // validate clears this flag, reads the boxes and then looks at it: that is how a refusal deep
    // inside interpretText reaches OK, Apply and the step to a neighbour.
    editor_.rangeRefused_ = true;
    // Qt declares fixup const, yet validate needs a box it can give the focus to.
    editor_.refusedBox_ = const_cast<TRangeSpinBox*>(this);
    MessageDlg(message, mtError, btn(mbOK));
  }

 private:
  QString what_;
  TEditIntersectionDlg& editor_;
};

namespace {

QStringList labels(const char* const* texts, int n) {
  QStringList r;
  for (int i = 0; i < n; ++i) r << QString::fromLatin1(texts[i]);
  return r;
}

}  // namespace

TEditIntersectionDlg* EditIntersectionDlg() { return openEditor; }

// The text names the value in the refusal messages. The caller sets range and decimals, or leaves
// them to SetDiagram and LoadControls where they depend on the units or the cycle.
QDoubleSpinBox* TEditIntersectionDlg::rangeBox(const QString& what, QWidget* parent) {
  return new TRangeSpinBox(what, *this, parent);
}

// The pages are built first, because the speed category and the mirroring below use their
// controls. No intersection is loaded here: SetIntersection must follow before the editor shows
// values.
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
  buildLanesPage();
  buildVolumesPage();
  buildLinkColorPage();

  using R = TDialogButtonRole;
  top->addLayout(
      DialogButtonRow(this,
                      {{QStringLiteral("<< &Previous"), R::Leading, &PrevIntersectionBtn, "PreviousIntersectionBtn"},
                       {QStringLiteral("Ne&xt >>"), R::Leading, &NextIntersectionBtn, "NextIntersectionBtn"},
                       {QStringLiteral("OK"), R::Accept, &OKBtn, "OKBtn"},
                       {QStringLiteral("Cancel"), R::Reject, &CancelBtn, "CancelBtn"},
                       {QStringLiteral("&Apply"), R::Action, &ApplyBtn, "ApplyBtn", [this] { ApplyBtnClick(); }},
                       {QStringLiteral("&Help"), R::Help, &HelpBtn, "HelpBtn"}},
                      kEditIntersectionHelpContext));

  // Names and keys are listed by direction index, right before left. The buttons trigger the same
  // actions, so mouse and keyboard both go through GetNextIntClick.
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

  SelSpeedCategory = rememberedSpeedCategory;
  {
    // Unblocked, the change would reach SpeedCategoryChange, which saves the still empty boxes
    // into the model's values.
    const QSignalBlocker block(SpeedCategory);
    SpeedCategory->setCurrentIndex(SelSpeedCategory);
  }
  if (DocumentContext::instance().LeftHandDrive) MirrorForLeftHandDrive();
  WindowPositions().Restore(*this, QString::fromLatin1(kEditIntersectionWindowIdent));
  // The host and openEditor learn of the editor last, when its controls exist and others may call
  // it. registered_ lets the destructor undo the registration.
  EditIntersectionDlgHost().RegisterSelector(this);
  registered_ = true;
  openEditor = this;
}

TEditIntersectionDlg::~TEditIntersectionDlg() {
  // An edit losing the focus while the children are deleted reports its end
  // of editing; by then the editor is no longer whole.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  if (registered_) EditIntersectionDlgHost().UnregisterSelector(this);
  // Another editor may have taken the place meanwhile; its pointer must stay.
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
  // The limits are missing here: SetDiagram sets decimals and maximum for the unit of distance,
  // and LoadIntersection sets the least value by whether there is a previous intersection.
  Distance = rangeBox(QStringLiteral("distance"), page);
  Distance->setObjectName(QStringLiteral("Distance"));
  DistanceUnitLabel = new QLabel(page);
  DistanceUnitLabel->setObjectName(QStringLiteral("DistanceUnitLabel"));
  FromLabel = new QLabel(page);
  FromLabel->setObjectName(QStringLiteral("FromLabel"));
  distanceRow->addWidget(Distance);
  distanceRow->addWidget(DistanceUnitLabel);
  distanceRow->addWidget(new QLabel(QStringLiteral("from"), page));
  distanceRow->addWidget(FromLabel, 1);
  DistanceTripLogBtn = new QPushButton(QStringLiteral("Get from Trip Logs..."), page);
  DistanceTripLogBtn->setObjectName(QStringLiteral("DistanceTripLogBtn"));
  DistanceTripLogBtn->setEnabled(false);
  distanceRow->addWidget(DistanceTripLogBtn);
  auto* distanceLabel = new QLabel(QStringLiteral("&Distance:"), page);
  distanceLabel->setBuddy(Distance);
  form->addRow(distanceLabel, distanceRow);

  auto* coordinatesRow = new QHBoxLayout;
  Latitude = new QLabel(page);
  Latitude->setObjectName(QStringLiteral("Latitude"));
  Longitude = new QLabel(page);
  Longitude->setObjectName(QStringLiteral("Longitude"));
  CoordinatesBtn = new QPushButton(QStringLiteral("Coordinates..."), page);
  CoordinatesBtn->setObjectName(QString::fromLatin1(kCoordinatesButtonName));
  coordinatesRow->addWidget(Latitude, 1);
  coordinatesRow->addWidget(Longitude, 1);
  coordinatesRow->addWidget(CoordinatesBtn);
  form->addRow(QStringLiteral("Geographic position:"), coordinatesRow);

  auto* orientationRow = new QHBoxLayout;
  OrientationOfRight = new QComboBox(page);
  OrientationOfRight->setObjectName(QStringLiteral("OrientationOfRight"));
  // Item 0 leaves the direction to the artery; OrientationOfRightChange turns the others into an
  // orientation.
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
  // 63 bytes of notes: a few lines, not a page.
  Memo->setMaximumHeight(Memo->fontMetrics().lineSpacing() * 3 + 2 * Memo->frameWidth() + 8);
  form->addRow(QStringLiteral("N&otes:"), Memo);
  PageControl->addTab(page, QStringLiteral("&Name"));

  // Connected after the boxes are filled, so filling them here runs no handler.
  connect(NameOfInt, &QLineEdit::textChanged, this, [this] { NameOfIntChange(); });
  connect(IDNumber, &QSpinBox::valueChanged, this, [this] { NameOfIntChange(); });
  connect(Distance, &QDoubleSpinBox::valueChanged, this, [this] { UpdateTravelTimeLabels(); });
  connect(CoordinatesBtn, &QPushButton::clicked, this, [this] { GPSPositionBtnClick(); });
  connect(DistanceTripLogBtn, &QPushButton::clicked, this, [this] { GetDistanceFromTripLogsBtnClick(); });
  connect(OrientationOfRight, &QComboBox::currentIndexChanged, this, [this] { OrientationOfRightChange(); });
  connect(LocalOneWayDesignation, &QComboBox::currentIndexChanged, this, [this] { LocalOneWayDesignationChange(); });
  connect(ExclusiveDirection, &QComboBox::currentIndexChanged, this, [this] { LocalOneWayDesignationChange(); });
  // The current plan is looked up at the click, not when the editor loads, and a step off either
  // end is dropped: back from plan 0 gives -1.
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
  UserSpecifiedCycleLengthEdit = rangeBox(QStringLiteral("cycle length"), cycle);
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
  // Item 0 shows the program's unit, items 1 and 2 fix percent or seconds for this intersection;
  // the index goes straight into OffsetUnitItem and SplitUnitItem, so the order must stay.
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
  OffsetEdit = rangeBox(QStringLiteral("offset"), cycle);
  OffsetEdit->setObjectName(QStringLiteral("Offset"));
  // The offset at the digits every other display prints it with.
  OffsetEdit->setDecimals(offsetDecimalPlaces());
  OffsetUnitLabel = new QLabel(cycle);
  OffsetUnitLabel->setObjectName(QStringLiteral("OffsetUnitLabel"));
  OffsetLockedBox = new QCheckBox(QStringLiteral("Loc&ked"), cycle);
  OffsetLockedBox->setObjectName(QStringLiteral("OffsetLocked"));
  auto* offsetLabel = new QLabel(QStringLiteral("O&ffset:"), cycle);
  offsetLabel->setBuddy(OffsetEdit);
  auto* offsetRow = new QHBoxLayout;
  offsetRow->addWidget(OffsetEdit, 1);
  offsetRow->addWidget(OffsetUnitLabel);
  // The offset that starts this through band the measured travel time after
  // the upstream neighbour's, per band direction.
  for (DirectionIndex d : {DIRight, DILeft}) {
    auto* b = new QPushButton(QStringLiteral("..."), cycle);
    b->setObjectName(named("OffsetBtn", d));
    b->setToolTip(d == DIRight ? QStringLiteral("Offset from the forward travel time of Trip Logs")
                               : QStringLiteral("Offset from the reverse travel time of Trip Logs"));
    b->setEnabled(false);
    connect(b, &QPushButton::clicked, this, [this, d] { OffsetTripLogBtnClick(d); });
    offsetRow->addWidget(b);
    OffsetTripLogBtn[d] = b;
  }
  cf->addWidget(offsetLabel, 6, 0);
  cf->addLayout(offsetRow, 6, 1);
  cf->addWidget(OffsetLockedBox, 6, 2);
  cf->addWidget(new QLabel(QStringLiteral("Offset units:"), cycle), 4, 0);
  cf->addWidget(LocalOffsetUnits, 4, 1);
  cf->addWidget(new QLabel(QStringLiteral("Split units:"), cycle), 5, 0);
  cf->addWidget(LocalSplitsUnits, 5, 1);
  v->addWidget(cycle);

  auto* splits = new QGroupBox(QStringLiteral("Splits (percent) && Phase Sequences"), page);
  splits->setObjectName(QStringLiteral("SplitsGroup"));
  SplitsGroup = splits;
  auto* g = new QGridLayout(splits);
  // Text r labels grid row r + 1, below the approach names in row 0. Rows 1 to 4 hold the
  // movements, 5 and 6 the phase sequences and 9 the lock; rows 7 and 8 are blank because their
  // check boxes carry their own text.
  const char* rowNames[] = {"Through", "Left-Turn", "LagLeft-Turn", "Pedestrian", "Left phase", "Pedestrian phase",
                            "",        "",          "Sequence lock"};
  for (int r = 0; r < 9; ++r)
    if (*rowNames[r])
      // "Left phase" names the turn across traffic as "Left-Turn" does.
      g->addWidget(new QLabel(LeftHandDriveString(QString::fromLatin1(rowNames[r]), true), splits), r + 1, 0);
  const int splitDecimals = SplitDecimalPlaces();
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    const int col = 1 + di;
    auto* head = new QLabel(splits);
    head->setObjectName(named("ApproachLabel", d));
    g->addWidget(head, 0, col);
    for (int mi = 0; mi < kMovementCount; ++mi) {
      const auto m = MovementIndex(mi);
      // Where no control exists the two pointers stay null, which is why the loops over SplitEdit
      // and SplitArrowBtn test them.
      if (!SplitControlExists(d, m)) continue;
      auto* cell = new QHBoxLayout;
      auto* arrow = new QToolButton(splits);
      arrow->setAutoRaise(true);
      arrow->setObjectName(
          QStringLiteral("SplitArrow%1%2Btn")
              .arg(QString::fromLatin1(ShortMovementWords[m]), QString::fromLatin1(DirectionNames[d])));
      auto* edit = rangeBox(QStringLiteral("split"), splits);
      edit->setObjectName(SplitEditName(d, m));
      // A range in percent to begin with; LoadControls sets it to the whole cycle in the unit
      // shown.
      edit->setRange(0, 100);
      edit->setDecimals(splitDecimals);
      cell->addWidget(arrow);
      cell->addWidget(edit, 1);
      g->addLayout(cell, 1 + mi, col);
      SplitEdit[d][m] = edit;
      SplitArrowBtn[d][m] = arrow;
      connect(arrow, &QToolButton::clicked, this, [this, d, m] { SplitArrowBtnClick(d, m); });
      // editingFinished, not valueChanged: the split rules may change the other splits, so they
      // run when the user is done with a number and not at each keystroke.
      connect(edit, &QDoubleSpinBox::editingFinished, this, [this, d, m] { SplitExit(d, m); });
    }
    LeftPhaseComboBox[d] = new QComboBox(splits);
    LeftPhaseComboBox[d]->setObjectName(LeftPhaseBoxName(d));
    LeftPhaseComboBox[d]->addItems(labels(SequenceLabels, kSequenceCount));
    g->addWidget(LeftPhaseComboBox[d], 5, col);
    // One pedestrian box is made per street, at DIRight for the artery and DIInto for the cross
    // street; the pointers of the other two directions stay null and their stored sequence is left
    // alone.
    if (d == DIRight || d == DIInto) {
      PedPhaseComboBox[d] = new QComboBox(splits);
      PedPhaseComboBox[d]->setObjectName(named("PedestrianPhase", d));
      // Just the first three sequences are offered, so a stored value above 2 shows as item 2;
      // SaveControls takes care not to write that back unless the user changes it.
      PedPhaseComboBox[d]->addItems(labels(SequenceLabels, 3));
      g->addWidget(PedPhaseComboBox[d], 6, col);
    }
    LeftTurnPermitted[d] = new QCheckBox(LeftHandDriveString(QStringLiteral("Permitted left"), true), splits);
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

  auto* table = new QGroupBox(QStringLiteral("Phases"), page);
  table->setObjectName(QStringLiteral("PhaseTableGroup"));
  auto* tl = new QGridLayout(table);
  for (int i = 0; i < kPhaseTableSize; ++i) {
    PhaseTableLabel[i] = new QLabel(table);
    PhaseTableLabel[i]->setObjectName(QStringLiteral("PhaseTableLabel%1").arg(i + 1));
    PhaseTableEdit[i] = rangeBox(QStringLiteral("split"), table);
    PhaseTableEdit[i]->setObjectName(QStringLiteral("PhaseTableEdit%1").arg(i + 1));
    PhaseTableEdit[i]->setRange(0, 100000);
    PhaseTableEdit[i]->setDecimals(splitDecimals);
    PhaseTableLabel[i]->setBuddy(PhaseTableEdit[i]);
    // Seven phases to a line, each label right above its box: entry 9 gets rows 2 and 3 and column
    // 2.
    tl->addWidget(PhaseTableLabel[i], (i / 7) * 2, i % 7);
    tl->addWidget(PhaseTableEdit[i], (i / 7) * 2 + 1, i % 7);
    connect(PhaseTableEdit[i], &QDoubleSpinBox::editingFinished, this, [this, i] { PhaseTableEditExit(i); });
  }
  v->addWidget(table);

  DualRingImagePaintBox = new TDualRingImagePaintBox(Model, page);
  // During a drag the boxes follow the copy, while Model.Values keep the splits from before it.
  connect(DualRingImagePaintBox, &TDualRingImagePaintBox::SplitsDragged, this,
          [this](const TPseudoStaticIntersectRecord& copy) { LoadSplits(copy); });
  // LoadSplits has made the dragged figures the remembered shown ones, so SaveControls would see
  // no edit in the boxes. The splits are therefore written into Model.Values here, before
  // LoadControls and the split rules read them.
  connect(DualRingImagePaintBox, &TDualRingImagePaintBox::DragEnded, this,
          [this](const TPseudoStaticIntersectRecord& copy) {
            // The drag's splits become the values, then the split rules follow as
            // after an edit of the forward pedestrian split.
            for (int d = 0; d < kDirectionCount; ++d)
              for (int m = 0; m < kMovementCount; ++m)
                Model.Values.Split[d][m] = copy.IntersectTimingPlan.ApproachData[d].MovementData[m].Split;
            LoadControls();
            SplitExit(DIRight, Pedestrian);
          });
  v->addWidget(DualRingImagePaintBox);

  auto* actions = new QHBoxLayout;
  auto makeAction = [&](const QString& text, const char* name, auto&& slot) {
    auto* a = new QAction(text, this);
    // Given whole, the icon text keeps the caption's "&" on the tool button.
    a->setIconText(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    auto* b = new QToolButton(page);
    b->setDefaultAction(a);
    b->setObjectName(QString::fromLatin1(name) + QStringLiteral("Btn"));
    actions->addWidget(b);
    return a;
  };
  RotateClockwiseAction = makeAction(QStringLiteral("Rotate Phases ↻"), "RotatePhasesClockwiseAction",
                                     [this] { RotatePhasesBtnClick(true); });
  RotateCounterClockwiseAction = makeAction(QStringLiteral("Rotate Phases ↺"), "RotatePhasesCounterClockwiseAction",
                                            [this] { RotatePhasesBtnClick(false); });
  SwapAlongArteryAction =
      makeAction(QStringLiteral("Swap Phases ↔"), "SwapPhasesAlongArteryAction", [this] { ReversePhaseClick(true); });
  SwapAlongSideStreetAction = makeAction(QStringLiteral("Swap Phases ↕"), "SwapPhasesAlongSideStreetAction",
                                         [this] { ReversePhaseClick(false); });
  CalculateHCMSplitsAction = makeAction(QStringLiteral("Set &V/C Splits"), "CalculateHCMSplitsAction",
                                        [this] { CalculateHCMSplitsActionExecute(); });
  RotateClockwiseAction->setToolTip(QStringLiteral("Rotate Phases clockwise"));
  RotateCounterClockwiseAction->setToolTip(QStringLiteral("Rotate Phases counter-clockwise"));
  SwapAlongArteryAction->setToolTip(QStringLiteral("Swap Phases along the artery"));
  SwapAlongSideStreetAction->setToolTip(QStringLiteral("Swap Phases along the side street"));
  actions->addStretch();
  v->addLayout(actions);

  LeftoverToThroughSplits = new QCheckBox(
      QStringLiteral("&While I'm editing splits, give leftover cycle time to the Arterial Through Splits"), page);
  LeftoverToThroughSplits->setObjectName(QStringLiteral("LeftoverToThroughSplits"));
  v->addWidget(LeftoverToThroughSplits);
  v->addStretch();
  PageControl->addTab(page, QStringLiteral("&Timings"));

  connect(AdjustedCycle, &QComboBox::currentIndexChanged, this, [this] {
    AdjustedCycleChange();
    AdjustedCycleClick();
  });
  connect(LockedAdjustedCycle, &QCheckBox::toggled, this, [this] { AdjustedCycleChange(); });
  connect(UserSpecifiedCycleLengthEdit, &QDoubleSpinBox::editingFinished, this, [this] { AdjustedCycleClick(); });
  connect(OffsetEdit, &QDoubleSpinBox::editingFinished, this, [this] { OffsetExit(); });
  connect(OffsetReference, &QComboBox::currentIndexChanged, this, [this] {
    if (!DoEnablingOnly) OffsetExit();
  });
  // clicked, unlike toggled, comes from the user and not from setChecked: setting the box in code
  // must not ask about the crossing artery's offset.
  connect(OffsetForSideStreet, &QCheckBox::clicked, this, [this] { OffsetForSideStreetClick(); });
  connect(OffsetLockedBox, &QCheckBox::toggled, this, [this] { LockedOffsetClick(); });
  for (QComboBox* box : {LocalOffsetUnits, LocalSplitsUnits})
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      if (DoEnablingOnly) return;
      // SaveControls still converts with the factors of the old unit while it stores the new
      // unit's index; LoadControls then works out the new factors. On an 80 second cycle, 25
      // percent stays stored as 25 and is shown as 20 seconds.
      SaveControls();
      LoadControls();
    });
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    connect(LeftPhaseComboBox[d], &QComboBox::currentIndexChanged, this, [this, d] { LeftPhaseChange(d); });
    if (PedPhaseComboBox[d])
      connect(PedPhaseComboBox[d], &QComboBox::currentIndexChanged, this, [this, d] { PedestrianPhaseChange(d); });
    if (d < kArterialDirectionCount)
      connect(PhaseSeqLock[d], &QComboBox::currentIndexChanged, this, [this, d] { PhaseSequenceLockChange(d); });
    connect(LeftTurnPermitted[d], &QCheckBox::toggled, this, [this] {
      SaveControls();
      DualRingImagePaintBox->update();
    });
  }
}

// Makes the band controls for both directions. Which of them show is settled later by
// BandActionChange, and the action lists stay empty until LoadBandControls knows what may be
// offered.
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
    SpeedEdit[d] = rangeBox(QStringLiteral("speed"), page);
    SpeedEdit[d]->setObjectName(named("Speed", d));
    SpeedEdit[d]->setDecimals(1);
    connect(SpeedEdit[d], &QDoubleSpinBox::valueChanged, this, [this] { UpdateTravelTimeLabels(); });
    if (d != DIRight && d != DILeft) {
      form->addRow(SpeedLabel[d], SpeedEdit[d]);
      continue;
    }
    // The measured speed of the link towards the neighbour in d.
    auto* row = new QHBoxLayout;
    row->addWidget(SpeedEdit[d], 1);
    auto* fromTrips = new QPushButton(QStringLiteral("..."), page);
    fromTrips->setObjectName(named("SpeedTripLogBtn", d));
    fromTrips->setToolTip(QStringLiteral("Calculate the speed from Trip Logs"));
    fromTrips->setEnabled(false);
    row->addWidget(fromTrips);
    form->addRow(SpeedLabel[d], row);
    connect(fromTrips, &QPushButton::clicked, this, [this, d] { SpeedTripLogBtnClick(d, false); });
  }
  // The blank titles stand over the two Locked columns, whose boxes carry their own text. Title c
  // belongs to grid column c + 1, as column 0 names the band source.
  const char* columns[] = {"Action", "Offset", "", "Width (sec)", "", "Offset type", "Time of day", "Interval"};
  for (int a = 0; a < kArterialDirectionCount; ++a) {
    auto* group = new QGroupBox(a == DIRight ? QStringLiteral("Forward bands") : QStringLiteral("Reverse bands"), page);
    group->setObjectName(a == DIRight ? QStringLiteral("ForwardBandsGroup") : QStringLiteral("ReverseBandsGroup"));
    auto* g = new QGridLayout(group);
    for (int c = 0; c < 8; ++c)
      if (*columns[c]) g->addWidget(new QLabel(QString::fromLatin1(columns[c]), group), 0, c + 1);
    const QString dir = QString::fromLatin1(DirectionNames[a]);
    for (int b = 0; b < kBandSourceCount; ++b) {
      const auto source = BandSourceIndex(b);
      const QString tag = QStringLiteral("%1%2").arg(b).arg(dir);
      BandSourceLabel[a][b] = new QLabel(BandSourceName(source), group);
      g->addWidget(BandSourceLabel[a][b], b + 1, 0);
      // The lagging left turn has no action, offset type or times of its own. Those pointers stay
      // null, so code that walks the band sources must test them or skip this one.
      if (source != BSLagLeftTurn) {
        BandAction[a][b] = new QComboBox(group);
        BandAction[a][b]->setObjectName(QStringLiteral("BandAction") + tag);
        g->addWidget(BandAction[a][b], b + 1, 1);
        connect(BandAction[a][b], &QComboBox::currentIndexChanged, this, [this] { BandActionChange(); });
      }
      BandOffset[a][b] = rangeBox(QStringLiteral("band offset"), group);
      BandOffset[a][b]->setObjectName(QStringLiteral("BandOffset") + tag);
      BandOffset[a][b]->setDecimals(offsetDecimalPlaces());
      g->addWidget(BandOffset[a][b], b + 1, 2);
      BandOffsetLocked[a][b] = new QCheckBox(QStringLiteral("Locked"), group);
      BandOffsetLocked[a][b]->setObjectName(QStringLiteral("BandOffsetLocked") + tag);
      g->addWidget(BandOffsetLocked[a][b], b + 1, 3);
      BandWidth[a][b] = rangeBox(QStringLiteral("band width"), group);
      BandWidth[a][b]->setObjectName(QStringLiteral("BandWidth") + tag);
      BandWidth[a][b]->setRange(0, kMaxBandWidthSeconds);
      BandWidth[a][b]->setDecimals(1);
      g->addWidget(BandWidth[a][b], b + 1, 4);
      BandWidthLocked[a][b] = new QCheckBox(QStringLiteral("Locked"), group);
      BandWidthLocked[a][b]->setObjectName(QStringLiteral("BandWidthLocked") + tag);
      g->addWidget(BandWidthLocked[a][b], b + 1, 5);
      if (source != BSLagLeftTurn) {
        BandOffsetSpec[a][b] = new QComboBox(group);
        BandOffsetSpec[a][b]->setObjectName(QStringLiteral("BandOffsetType") + tag);
        BandOffsetSpec[a][b]->addItems(labels(kBandOffsetTypeItems, kBandOffsetTypeCount));
        g->addWidget(BandOffsetSpec[a][b], b + 1, 6);
        connect(BandOffsetSpec[a][b], &QComboBox::currentIndexChanged, this, [this] { BandActionChange(); });
        BandTimeOfDay[a][b] = new QTimeEdit(group);
        BandTimeOfDay[a][b]->setObjectName(QStringLiteral("BandTimeOfDay") + tag);
        BandTimeOfDay[a][b]->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        g->addWidget(BandTimeOfDay[a][b], b + 1, 7);
        BandInterval[a][b] = new QTimeEdit(group);
        BandInterval[a][b]->setObjectName(QStringLiteral("BandInterval") + tag);
        BandInterval[a][b]->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        g->addWidget(BandInterval[a][b], b + 1, 8);
      }
    }
    LinkedBandMemo[a] = new QPlainTextEdit(group);
    LinkedBandMemo[a]->setObjectName(QStringLiteral("LinkedBandMemo") + dir);
    LinkedBandMemo[a]->setReadOnly(true);
    LinkedBandMemo[a]->setMaximumHeight(48);
    g->addWidget(LinkedBandMemo[a], kBandSourceCount + 1, 0, 1, 9);
    form->addRow(group);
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
  // Counts down because takeAt closes the gap: going up, the item after a taken one would be
  // skipped.
  for (int i = grid->count() - 1; i >= 0; --i) {
    int row = 0, col = 0, rs = 0, cs = 0;
    grid->getItemPosition(i, &row, &col, &rs, &cs);
    if (col < 1) continue;
    // Columns 1 and 2 trade places, and so do 3 and 4; column 0 with the row names stays.
    const int mirrored = col == 1 ? 2 : col == 2 ? 1 : col == 3 ? 4 : 3;
    // takeAt hands over the layout item without deleting it or its widget, and addItem below gives
    // it back to the grid; an item dropped between the two loops would be lost.
    moved.push_back({grid->takeAt(i), {row, mirrored, rs, cs}});
  }
  for (auto& [item, pos] : moved) grid->addItem(item, pos[0], pos[1], pos[2], pos[3]);
}

// ---------------------------------------------------------------------------
// Loading

void TEditIntersectionDlg::SetIntersection(IntersectionLink* Intersect, TDiagramRoute* ArtFrame) {
  BusyAndFrozen busy(this);
  // The diagram goes first: LoadIntersection takes the route and the units from the model and does
  // nothing without a route.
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
    // A stored speed below the least shows at it but is kept (only an edit
    // the user changed writes its value back).
    SpeedEdit[d]->setRange(kMinSpeed, kMaxSpeed);
    SpeedLabel[d]->setText(InsertStrInParens(QStringLiteral("Speed ()"), SpeedUnitAbbreviation(speed)));
  }
  FillAdjustedCycleItems();
}

void TEditIntersectionDlg::UnitsOfMeasureChanged() {
  if (!Model.Route() || !Model.Node()) return;
  // The boxes must be read while the model still has the old units, as SaveControls divides the
  // speeds by the old factor. SetDiagram then takes the new units from the preferences.
  SaveControls();
  const int page = PageControl->currentIndex();
  SetDiagram(Model.Route());
  // SetDiagram has moved to the remembered page, which may not be the one that was in view.
  PageControl->setCurrentIndex(page);
  // LoadControls ends by calling handlers after it has put the flag back to its earlier state;
  // held true from outside, it keeps BandActionChange from saving in the middle of the load.
  DoEnablingOnly = true;
  LoadControls();
  DoEnablingOnly = false;
}

void TEditIntersectionDlg::FillAdjustedCycleItems() {
  setItems(AdjustedCycle, AdjustedCycleItems(Model.NetworkCycleLength()));
}

// Moves the editor to an intersection of the diagram already set: first what depends on the
// neighbours, the plan and the trip logs, then the values, then the handlers that LoadControls
// kept silent. Edits of the previous intersection that were not applied are lost, so a caller
// applies them first.
void TEditIntersectionDlg::LoadIntersection(IntersectionLink* Intersect) {
  TDiagramRoute* route = Model.Route();
  if (!route || !Intersect) return;
  route->SelectedIntersects = {Intersect};
  Model.SetIntersection(route, Intersect, Model.Units());
  // Read from the preference at each load but written back by OK alone, so a change of the box
  // lasts until the next load unless OK stores it.
  LeftoverToThroughSplits->setChecked(Preferences().DesktopParams.flag(DesktopRecord::AutoCalcArterialThruSplit));
  const bool hasPrevious = Model.HasPrevious();
  // The least distance differs for the first intersection, whose distance is taken from the left
  // margin and not from a neighbour.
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

  ShowCoordinates();
  // Set to false because the host may answer without filling them, as the null host does.
  bool speeds[2] = {false, false}, startUp[2] = {false, false};
  DistanceTripLogBtn->setEnabled(EditIntersectionDlgHost().TripLogAvailability(route, Intersect, speeds, startUp));
  for (DirectionIndex d : {DIRight, DILeft}) {
    // A logged speed needs a link to measure, so at the end of the artery the button stays off
    // whatever the host says.
    tripSpeed_[d] = speeds[d] && Intersect->NextIntersect[d == DIRight ? 0 : 1];
    if (auto* b = findChild<QPushButton*>(named("SpeedTripLogBtn", d))) b->setEnabled(tripSpeed_[d]);
  }
  // The offset of a direction is measured on the link from the upstream
  // neighbour, the next intersection the other way.
  for (DirectionIndex d : {DIRight, DILeft}) {
    tripUpstreamSpeed_[d] = false;
    if (IntersectionLink* upstream = Intersect->NextIntersect[d == DIRight ? 1 : 0]; upstream) {
      bool upstreamSpeeds[2] = {false, false}, upstreamStartUp[2] = {false, false};
      EditIntersectionDlgHost().TripLogAvailability(route, upstream, upstreamSpeeds, upstreamStartUp);
      // The upstream neighbour's speed in d is that of the link leading from it to this
      // intersection, which is the one a travel time is needed for.
      tripUpstreamSpeed_[d] = upstreamSpeeds[d];
    }
  }

  Model.LoadIntersection();
  DoEnablingOnly = true;
  LoadControls();
  DoEnablingOnly = false;
  // The sum of the offset moves starts at zero and the baseline is measured from the values just
  // loaded; OffsetExit adds each later difference, and applyChanges hands the sum on.
  DeltaOffsetSec = 0;
  OrigOffsetSec = ComputeOrigOffsetSec(route->ArterialParameters, Model.MakeWorkingCopy(), Model.NetworkCycleLength());
  // LoadControls blocks the widgets' signals, so the handlers that set names, captions and
  // enabling are called by hand. They read the boxes and the values, hence after the load.
  UpdateOffsetReferenceNames();
  OrientationOfRightChange();
  LocalOneWayDesignationChange();
  AdjustedCycleChange();
  NameOfIntChange();
  UpdateTravelTimeLabels();
}

// Writes Model.Values into the boxes and remembers what the converted ones then show. It must run
// after code has changed Model.Values; otherwise the next SaveControls may overwrite the change
// with what the boxes still hold.
void TEditIntersectionDlg::LoadControls() {
  const TIntersectionEditValues& v = Model.Values;
  const bool wasLoading = DoEnablingOnly;
  DoEnablingOnly = true;
  std::vector<std::unique_ptr<QSignalBlocker>> blocks;
  // The widgets are silenced, so setting one box cannot run a handler that reads others still
  // holding the old values.
  for (QWidget* w : findChildren<QWidget*>()) blocks.push_back(std::make_unique<QSignalBlocker>(w));
  NameOfInt->setText(v.NameOfInt);
  Memo->setPlainText(v.Notes);
  Distance->setValue(v.Distance);
  IDNumber->setValue(int(v.IDNumber));
  OrientationOfRight->setCurrentIndex(v.OrientationItem);
  LocalOneWayDesignation->setCurrentIndex(v.OneWayItem);
  ExclusiveDirection->setCurrentIndex(v.ExclusiveItem);
  AdjustedCycle->setCurrentIndex(v.AdjustedCycle);
  // The choice the timings now fit; AdjustedCycleClick compares the next choice with it.
  SaveAdjustCycLen = v.AdjustedCycle;
  setShownValue(UserSpecifiedCycleLengthEdit, v.UserSpecifiedCycleLength);
  LockedAdjustedCycle->setChecked(v.CycleLocked);
  OffsetReference->setCurrentIndex(v.OffsetReference);
  OffsetForSideStreet->setChecked(v.OffsetForSideStreet);
  TransitionMode->setCurrentIndex(v.TransitionMode);
  LocalOffsetUnits->setCurrentIndex(v.OffsetUnitItem);
  LocalSplitsUnits->setCurrentIndex(v.SplitUnitItem);
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int m = 0; m < kMovementCount; ++m)
      if (SplitArrowBtn[d][m]) SplitArrowBtn[d][m]->setText(Format(QStringLiteral("ϕ%d"), {int(v.PhaseNumber[d][m])}));
    LeftPhaseComboBox[d]->setCurrentIndex(v.LeftPhaseSeq[d]);
    if (PedPhaseComboBox[d]) PedPhaseComboBox[d]->setCurrentIndex(std::min(v.PedPhaseSeq[d], 2));
    LeftTurnPermitted[d]->setChecked(v.PermittedLeft[d]);
    RightTurnOnRed[d]->setChecked(v.RightTurnOnRed[d]);
    if (d < kArterialDirectionCount) PhaseSeqLock[d]->setCurrentIndex(v.PhaseSequenceLock[d]);
    SpeedEdit[d]->setValue(v.SpeedValues[SelSpeedCategory][d] * SpeedFactorOf(Model.Units().SpeedUnit));
    // Read back from the box, after its rounding and limits, so that SaveControls can tell an edit
    // from a figure merely shown differently.
    shownSpeed_[d] = SpeedEdit[d]->value();
  }
  if (Model.Route() && Model.Node()) {
    // Offsets and splits in the intersection's own units.
    const TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
    // Fills the shared OffsetUnitToPercent and SplitUnitToPercent for this intersection. They are
    // read at once below, since another call, such as the one for the crossing artery in
    // OffsetForSideStreetClick, overwrites them.
    SetUpCycLenUnitConversionFactors(Model.Route()->ArterialParameters, copy.IntersectStatic, copy.IntersectTimingPlan,
                                     -1);
    // Percent of the cycle in one shown unit: 1 for percent, and 1.25 for seconds on an 80 second
    // cycle. A factor of zero would break the divisions below, so it is replaced by 1.
    OffsetFactor = OffsetUnitToPercent > 0 ? OffsetUnitToPercent : 1;
    SplitFactor = SplitUnitToPercent > 0 ? SplitUnitToPercent : 1;
    const bool offsetSeconds = GetLocalOffsetUnit(copy.IntersectStatic) == seconds;
    const bool splitSeconds = GetLocalSplitUnit(copy.IntersectStatic) == seconds;
    OffsetUnitLabel->setText(offsetSeconds ? QStringLiteral("seconds") : QStringLiteral("percent"));
    SplitsGroup->setTitle(InsertStrInParens(QStringLiteral("Splits () && Phase Sequences"),
                                            splitSeconds ? QStringLiteral("seconds") : QStringLiteral("percent")));
    // Offsets are a share of the cycle: from 0 up to (not including) the
    // whole cycle in the unit shown.
    const double offsetCycle = 100.0 / OffsetFactor;
    OffsetEdit->setRange(0, offsetCycle - std::pow(10.0, -OffsetEdit->decimals()));
    for (auto& row : BandOffset)
      for (QDoubleSpinBox* e : row) e->setRange(0, kMaxBandOffsetPercent / OffsetFactor);
    setShownValue(OffsetEdit, v.Offset / OffsetFactor);
    shownOffset_ = OffsetEdit->value();
    // A split is at most the whole cycle, in the unit it is shown in.
    const double wholeCycle = 100.0 / SplitFactor;
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        if (SplitEdit[d][m]) SplitEdit[d][m]->setRange(0, wholeCycle);
    for (QDoubleSpinBox* e : PhaseTableEdit) e->setRange(0, wholeCycle);
    // After the ranges: a split set while an old, shorter range still held would be cut to it.
    LoadSplits(copy);
    CalculateHCMSplitsAction->setEnabled(HasVolumes(copy.IntersectTimingPlan));
  }
  OffsetLockedBox->setChecked(v.OffsetLocked);
  LoadBandControls();
  LoadLanesControls();
  // The signals come back before the handlers below, and the flag returns to what the caller had,
  // so a load nested in another stays marked as loading.
  blocks.clear();
  DoEnablingOnly = wasLoading;
  LockedOffsetClick();
  UpdateLinkColorButtons();
  UpdatePhaseEnabling();
  BandActionChange();
  if (DualRingImagePaintBox) DualRingImagePaintBox->update();
}

// Shows the splits of the given record, which during a drag is the picture's copy and not the
// model's. Expects SplitFactor and the ranges as LoadControls left them.
void TEditIntersectionDlg::LoadSplits(const TPseudoStaticIntersectRecord& copy) {
  // Each split shows the digits the labels and reports print for it; a ring
  // whose shown splits miss its cycle by a rounding is left so, since an
  // edit that is not changed gives back the exact split on apply.
  const TIntersectTimingPlanRecord& plan = copy.IntersectTimingPlan;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      if (QDoubleSpinBox* e = SplitEdit[d][m]) {
        // A drag comes here directly, without the blockers of LoadControls.
        const QSignalBlocker block(e);
        setShownValue(e, plan.ApproachData[d].MovementData[m].Split / SplitFactor);
        shownSplit_[d][m] = e->value();
      }
  LoadPhaseTable();
  if (DualRingImagePaintBox) DualRingImagePaintBox->update();
}

// Rebuilds the list of phases behind the table. PhaseTableEditExit finds an entry by its place in
// PhaseTableSequence, so labels, boxes and list are filled together, after the split boxes they
// take figures from.
void TEditIntersectionDlg::LoadPhaseTable() {
  const TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  GetCompleteSequence(Model.Route()->ArterialParameters, PhaseTableSequence, copy.IntersectStatic,
                      copy.IntersectTimingPlan, true);
  // Unused red has no split to edit, and the directions and movements that remain index the arrays
  // below, so entries out of range go too.
  PhaseTableSequence.erase(std::remove_if(PhaseTableSequence.begin(), PhaseTableSequence.end(),
                                          [](const SequenceOfMovementsRecord& r) {
                                            return r.SpecialCase == SCUnusedRed || r.Direction >= kDirectionCount ||
                                                   r.Movement >= kMovementCount;
                                          }),
                           PhaseTableSequence.end());
  // A phase that a movement runs alone shows that movement's split, not the
  // longer one of a movement running it in sequence with others.
  const auto inSequence = [&copy](DirectionIndex d, MovementIndex m) {
    return MovementPhases(copy.IntersectStatic.ApproachData[d].MovementData[m]).size() > 1;
  };
  SequenceOfMovements every;
  GetCompleteSequence(Model.Route()->ArterialParameters, every, copy.IntersectStatic, copy.IntersectTimingPlan, false);
  // An entry whose movement runs several phases gives way to a movement that runs this phase
  // alone, if the full sequence has one; with two such movements the later one stays.
  for (SequenceOfMovementsRecord& r : PhaseTableSequence) {
    if (!inSequence(r.Direction, r.Movement)) continue;
    for (const SequenceOfMovementsRecord& e : every)
      if (e.PhaseNumber == r.PhaseNumber && e.SpecialCase != SCUnusedRed && e.Direction < kDirectionCount &&
          e.Movement < kMovementCount && !inSequence(e.Direction, e.Movement))
        r = e;
  }
  if (PhaseTableSequence.size() > size_t(kPhaseTableSize)) PhaseTableSequence.resize(kPhaseTableSize);
  const bool splitSeconds = GetLocalSplitUnit(copy.IntersectStatic) == seconds;
  const QString unit = splitSeconds ? QStringLiteral("seconds") : QStringLiteral("percent");
  for (int i = 0; i < kPhaseTableSize; ++i) {
    const bool used = i < int(PhaseTableSequence.size());
    PhaseTableLabel[i]->setVisible(used);
    PhaseTableEdit[i]->setVisible(used);
    if (!used) continue;
    const SequenceOfMovementsRecord& r = PhaseTableSequence[size_t(i)];
    PhaseTableLabel[i]->setText(Format(QStringLiteral("ϕ%d"), {int(r.PhaseNumber)}));
    PhaseTableEdit[i]->setToolTip(Format(QStringLiteral("Phase %d Split (%s)"), {int(r.PhaseNumber), unit}));
    const QSignalBlocker block(PhaseTableEdit[i]);
    // The split box is preferred to the working copy: it has the same rounding, and during a drag
    // it is ahead of Model.Values.
    if (QDoubleSpinBox* e = SplitEdit[r.Direction][r.Movement])
      PhaseTableEdit[i]->setValue(e->value());
    else
      setShownValue(PhaseTableEdit[i],
                    copy.IntersectTimingPlan.ApproachData[r.Direction].MovementData[r.Movement].Split / SplitFactor);
    shownPhaseTable_[i] = PhaseTableEdit[i]->value();
  }
}

// Reads the boxes into Model.Values and can be repeated at will. Converted figures are written
// only where the box differs from what was shown, so a rounded display does not creep into stored
// values. It relies on the factors and shown figures of the last LoadControls.
void TEditIntersectionDlg::SaveControls() {
  TIntersectionEditValues& v = Model.Values;
  // Typed text not yet taken becomes the box's value here; a text out of range goes to fixup,
  // which shows the message and sets the flag that validate reads.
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
  // On an 80 second cycle a stored 25.03 percent shows as 20.0 seconds with one decimal; written
  // back it would become 25, so an untouched box keeps 25.03.
  if (OffsetEdit->value() != shownOffset_) v.Offset = float(OffsetEdit->value() * OffsetFactor);
  v.OffsetLocked = OffsetLockedBox->isChecked();
  const double speedFactor = SpeedFactorOf(Model.Units().SpeedUnit);
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int m = 0; m < kMovementCount; ++m)
      if (SplitEdit[d][m] && SplitEdit[d][m]->value() != shownSplit_[d][m])
        v.Split[d][m] = float(SplitEdit[d][m]->value() * SplitFactor);
    v.LeftPhaseSeq[d] = LeftPhaseComboBox[d]->currentIndex();
    if (PedPhaseComboBox[d] && PedPhaseComboBox[d]->currentIndex() != std::min(v.PedPhaseSeq[d], 2))
      v.PedPhaseSeq[d] = PedPhaseComboBox[d]->currentIndex();
    v.PermittedLeft[d] = LeftTurnPermitted[d]->isChecked();
    v.RightTurnOnRed[d] = RightTurnOnRed[d]->isChecked();
    if (d < kArterialDirectionCount) v.PhaseSequenceLock[d] = PhaseSeqLock[d]->currentIndex();
    // A speed shown as loaded keeps its stored value (the edit rounds it and
    // holds it within its range).
    const double shown = SpeedEdit[d]->value();
    if (shown != shownSpeed_[d]) v.SpeedValues[SelSpeedCategory][d] = float(shown / speedFactor);
  }
  SaveBandControls();
  SaveLanesControls();
}

// ---------------------------------------------------------------------------
// Change handlers

void TEditIntersectionDlg::NameOfIntChange() { setWindowTitle(EditorCaption(NameOfInt->text(), IDNumber->value())); }

void TEditIntersectionDlg::SetNameText(const QString& name) { NameOfInt->setText(name); }

// Renames the approaches, whose names follow from the forward direction. Without a diagram it does
// nothing, since item 0 looks the direction up in the artery.
void TEditIntersectionDlg::OrientationOfRightChange() {
  if (!Model.Route()) return;
  const int item = OrientationOfRight->currentIndex();
  // Item 0 means the artery's own direction. Item n above it is orientation n + 3, so item 1 gives
  // 4 and item 4 gives 7.
  const ArtOrientationIndex o =
      item > 0 ? ArtOrientationIndex(item + 3) : Model.Route()->ArterialParameters.ArterialWide.OrientationOfRight;
  setItems(LocalOneWayDesignation, OneWayItems(o));
  setItems(ExclusiveDirection, ExclusiveDirectionItems(o));
  for (int d = 0; d < kDirectionCount; ++d) {
    // Every page names the approaches alike.
    const QString bound = BoundName(o, DirectionIndex(d));
    if (auto* head = findChild<QLabel*>(named("ApproachLabel", DirectionIndex(d)))) head->setText(bound);
    if (auto* lanes = findChild<QGroupBox*>(named("LanesGroup", DirectionIndex(d)))) lanes->setTitle(bound);
    if (auto* volumes = findChild<QLabel*>(named("VolumeApproachLabel", DirectionIndex(d)))) volumes->setText(bound);
    SpeedLabel[d]->setText(InsertStrInParens(BoundName(o, DirectionIndex(d)) + QStringLiteral(" speed ()"),
                                             SpeedUnitAbbreviation(Model.Units().SpeedUnit)));
  }
  UpdateTravelTimeLabels();
}

// The two designations exclude each other, so each box opens only while the other is at item 0. On
// a one-way artery both stay closed. Which approaches are served then decides the speed, sequence
// and split boxes.
void TEditIntersectionDlg::LocalOneWayDesignationChange() {
  if (!Model.Route()) return;
  const bool arteryTwoWay = !Model.Route()->ArterialParameters.ArterialWide.isOneWay();
  LocalOneWayDesignation->setEnabled(arteryTwoWay && ExclusiveDirection->currentIndex() == 0);
  ExclusiveDirection->setEnabled(arteryTwoWay && LocalOneWayDesignation->currentIndex() == 0);
  // Put into the values at once, because the questions to the model below must see the new choice
  // and SaveControls has not run.
  Model.Values.OneWayItem = LocalOneWayDesignation->currentIndex();
  Model.Values.ExclusiveItem = ExclusiveDirection->currentIndex();
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    const bool served = Model.GetApproachDesignation(d) != 1;
    LeftPhaseComboBox[d]->setEnabled(approachTimed(d));
    SpeedEdit[d]->setEnabled(served);
  }
  UpdatePhaseEnabling();
}

// True where the approach is served and its through movement is under the signal. Without a
// diagram it is true, so that nothing is closed.
bool TEditIntersectionDlg::approachTimed(DirectionIndex d) const {
  if (!Model.Route()) return true;
  return Model.GetApproachDesignation(d) != 1 && Model.GetControlDesignation(d, Thru) == 0;
}

// Enabling only, so it may also be called after a load: a locked cycle closes the choice, and the
// typed cycle length opens for the one choice that uses it.
void TEditIntersectionDlg::AdjustedCycleChange() {
  AdjustedCycle->setEnabled(!LockedAdjustedCycle->isChecked());
  UserSpecifiedCycleLengthEdit->setEnabled(AdjustedCycle->currentIndex() == UncoordinatedSpecifiedCL);
}

// The speed and band boxes belong to the category in SelSpeedCategory, so they are saved before it
// changes and loaded after. The other order would write one category's figures into another.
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
    // The distance box is the link to the previous intersection, which the reverse direction
    // travels, so a typed distance counts before it is applied. While the box is unchanged the
    // model's exact feet are used, not the rounded figure.
    if (d == DILeft && Model.HasPrevious())
      feet = shown == Model.Values.Distance ? feet : FeetFromDisplay(shown, Model.Units().DistanceUnit);
    SpeedLabel[d]->setText(TravelTimeLabel(SpeedLabel[d]->text(), feet, SpeedEdit[d]->value() / factor));
  }
}

// ---------------------------------------------------------------------------
// Timings page

void TEditIntersectionDlg::UpdateCycleTimer(const QDateTime& CycleTimeUTC) {
  NowCycleTimeUTC = CycleTimeUTC;
  if (DualRingImagePaintBox) DualRingImagePaintBox->UpdateCycleTimer(CycleTimeUTC);
}

// The common path of the timing commands: boxes to values, values to a copy, the change, the copy
// back to values and boxes. The baseline of the offset is measured anew without adding to
// DeltaOffsetSec, so moves made through OffsetExit are the ones counted there. The callable must
// not keep the copy, which dies here.
template <class F>
void TEditIntersectionDlg::EditWorkingCopy(F&& change) {
  if (!Model.Route() || !Model.Node()) return;
  SaveControls();
  TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  change(copy);
  Model.ReloadFromWorkingCopy(copy);
  OrigOffsetSec = ComputeOrigOffsetSec(Model.Route()->ArterialParameters, copy, Model.NetworkCycleLength());
  LoadControls();
}

// A split takes input only where its movement has a phase: on an approach
// that is served and signal-controlled, and for a turn or crossing whose
// sequence gives it one.
void TEditIntersectionDlg::UpdatePhaseEnabling() {
  for (int di = 0; di < kDirectionCount; ++di) {
    const auto d = DirectionIndex(di);
    const bool timed = approachTimed(d);
    const int seq = LeftPhaseComboBox[d]->currentIndex();
    // In the order of MovementIndex: through needs no sequence, the left turn needs one, the
    // lagging left needs lead plus lag, and pedestrians need a box in this direction that is set
    // to a sequence.
    const bool phased[kMovementCount] = {
        true, seq != None, seq == LeadPlusLag,
        PedPhaseComboBox[d] != nullptr && PedPhaseComboBox[d]->currentIndex() != None};
    for (int m = 0; m < kMovementCount; ++m)
      for (QWidget* w : {static_cast<QWidget*>(SplitEdit[d][m]), static_cast<QWidget*>(SplitArrowBtn[d][m])})
        if (w) w->setEnabled(timed && phased[m]);
  }
}

// Takes the offset, its reference point and the side street choice together and resets the band
// offsets to match. The move is measured in seconds between the old and the new baseline and
// summed: from 10 to 14 and then to 12 leaves 2.
void TEditIntersectionDlg::OffsetExit() {
  if (!Model.Route() || !Model.Node()) return;
  SaveControls();
  const double before = OrigOffsetSec;
  TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  const ArterialRecord& artery = Model.Route()->ArterialParameters;
  OrigOffsetSec = ComputeOrigOffsetSec(artery, copy, Model.NetworkCycleLength());
  DeltaOffsetSec += OrigOffsetSec - before;
  ResetBandOffsets(artery, copy, Model.NetworkCycleLength());
  Model.ReloadFromWorkingCopy(copy);
  LoadControls();
}

// Asks about the crossing artery only when the box is on against the stored plan, the crossing
// intersection is found and that one does not reference its own cross street. Whatever the answer,
// OffsetExit then takes the new state and the names of the reference points are refreshed.
void TEditIntersectionDlg::OffsetForSideStreetClick() {
  if (!Model.Route() || !Model.Node()) return;
  const TIntersectTimingPlanRecord& stored = CurrentPlanOf(*Model.Node());
  if (OffsetForSideStreet->isChecked() && !stored.IntersectionWide.OffsetForSideStreet) {
    TDiagramRoute* route2 = nullptr;
    IntersectionLink* node2 = nullptr;
    if (GetPerpendicularLinkedIntersection(Model.Route(), Model.Node(), route2, 0, node2) && route2 && node2 &&
        !CurrentPlanOf(*node2).IntersectionWide.OffsetForSideStreet) {
      const TIntersectTimingPlanRecord& other = CurrentPlanOf(*node2);
      const TIntersectStaticRecord& otherStatic = node2->IntersectionParameters->Static;
      // Needed to show the other offset in its own unit. It leaves the shared factors set for the
      // other intersection until the next LoadControls, which OffsetExit reaches in the end.
      SetUpCycLenUnitConversionFactors(route2->ArterialParameters, otherStatic, other, -1);
      const double otherFactor = OffsetUnitToPercent > 0 ? OffsetUnitToPercent : 1;
      const QString unit =
          GetLocalOffsetUnit(otherStatic) == seconds ? QStringLiteral("seconds") : QStringLiteral("percent");
      const int reference = std::min<int>(other.IntersectionWide.OffsetReference, kOffsetReferenceCount - 1);
      MessageRequest q;
      q.type = mtConfirmation;
      q.buttons = mbYesNo | btn(mbHelp);
      q.helpContext = kOffsetForSideStreetHelpContext;
      q.text = Format(
          QStringLiteral("The offset now references the cross-street movement.\r\nWould you like to set "
                         "the Offset and Reference Point to those given in the diagram for the crossing "
                         "artery?\r\n(Offset: %s, Reference Point: %s)"),
          {Format(QStringLiteral("%.*f"), {OffsetEdit->decimals(), other.IntersectionWide.Offset / otherFactor}) +
               QStringLiteral(" ") + unit,
           OffsetReference->itemText(reference)});
      if (messageSink().ask(q) == mrYes) {
        const QSignalBlocker block(OffsetReference);
        // The other edits are read first; then the two values are overwritten and shown. In the
        // other order SaveControls would read the old reference point back over the new one.
        SaveControls();
        // Copied as percent of the cycle, so no unit conversion is needed whatever the two
        // intersections show.
        Model.Values.Offset = other.IntersectionWide.Offset;
        Model.Values.OffsetReference = reference;
        LoadControls();
      }
    }
  }
  OffsetExit();
  UpdateOffsetReferenceNames();
}

void TEditIntersectionDlg::UpdateOffsetReferenceNames() {
  if (!Model.Route() || !Model.Node()) return;
  const TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  QStringList names;
  QString name;
  GetOffsetReferenceNamesAndPhases(Model.Route()->ArterialParameters, copy.IntersectStatic, copy.IntersectTimingPlan,
                                   OffsetForSideStreet->isChecked(),
                                   copy.IntersectTimingPlan.IntersectionWide.OffsetReference, &names, name);
  // The stored reference is an index, so the texts are swapped only if their number matches the
  // box.
  if (names.size() == OffsetReference->count()) setItems(OffsetReference, names);
}

// A new choice in the list and a newly typed cycle length both end here. The ratio compares the
// choice last loaded with the present one and must be taken first: EditWorkingCopy ends in
// LoadControls, which moves SaveAdjustCycLen on.
void TEditIntersectionDlg::AdjustedCycleClick() {
  if (DoEnablingOnly || !Model.Route() || !Model.Node()) return;
  const double ratio = CycleRescaleRatio(SaveAdjustCycLen, AdjustedCycle->currentIndex());
  const QString caption = Model.Route()->GetCaption();
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    RescaleForCycleChoice(caption, Model.Route()->ArterialParameters, c, ratio, Model.NetworkCycleLength());
  });
}

double TEditIntersectionDlg::KeptIdleTime() const {
  // The time neither street runs as the intersection holds it (the phases of
  // legs an import left out) is theirs, not left over by an edit.
  if (Model.Node() && Model.Node()->IntersectionParameters)
    if (const TIntersectTimingPlanRecord* stored = CurrentPlanOf(Model.Node()))
      return TimeNeitherStreetRuns(Model.Route()->ArterialParameters, Model.Node()->IntersectionParameters->Static,
                                   *stored, KeptLeftOutLegs());
  return 0;
}

LeftOutLegsShare TEditIntersectionDlg::KeptLeftOutLegs() const {
  // Placed as the intersection holds them before the edit.
  if (Model.Node() && Model.Node()->IntersectionParameters)
    if (const TIntersectTimingPlanRecord* stored = CurrentPlanOf(Model.Node()))
      return LeftOutLegsTimes(Model.Node()->IntersectionParameters->Static, *stored,
                              Model.Node()->IntersectionParameters->LeftOutPhase);
  return {};
}

// Used by the changes of phase sequence: unlike SplitExit they keep idle time only when the
// intersection has left-out phases, and otherwise pass 0.
double TEditIntersectionDlg::LeftOutLegsIdleTime() const {
  const bool leftOut = Model.Node() && Model.Node()->IntersectionParameters &&
                       !Model.Node()->IntersectionParameters->LeftOutPhase.empty();
  return leftOut ? KeptIdleTime() : 0.0;
}

// Runs the split rules after an edit; direction and movement name the split that was edited.
// Besides the split boxes, the phase table and the end of a drag come here. The kept time and
// shares come from the stored plan, so repeated edits do not change them before an apply.
void TEditIntersectionDlg::SplitExit(DirectionIndex direction, MovementIndex movement) {
  if (DoEnablingOnly) return;
  const bool leftover = LeftoverToThroughSplits->isChecked();
  const double kept = KeptIdleTime();
  const LeftOutLegsShare leftOut = KeptLeftOutLegs();
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    ::SplitExit(Model.Route()->ArterialParameters, c, direction, movement, leftover, Model.NetworkCycleLength(), kept,
                leftOut);
  });
}

// Turns an edited phase length into movement splits. It writes them into the split boxes and lets
// SplitExit read them from there, so both ways of editing end in the same rules.
void TEditIntersectionDlg::PhaseTableEditExit(int entry) {
  if (DoEnablingOnly || entry < 0 || entry >= int(PhaseTableSequence.size())) return;
  PhaseTableEdit[entry]->interpretText();
  // Leaving a box without a change also ends its editing; running the rules then could move splits
  // the user did not touch.
  if (PhaseTableEdit[entry]->value() == shownPhaseTable_[entry]) return;
  const SequenceOfMovementsRecord r = PhaseTableSequence[size_t(entry)];
  const double value = PhaseTableEdit[entry]->value();
  // A movement that runs the phase first and others after it keeps their
  // time: its split changes by as much as the phase's.
  const TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  // With the phase going from 20 to 23, a movement that runs it alone becomes 23, while one that
  // runs it and another phase with a split of 35 becomes 38.
  const double change = value - shownPhaseTable_[entry];
  // Stands if the table entry's own movement has no matching split box; SplitExit then runs as it
  // does after a drag.
  DirectionIndex matchD = DIRight;
  MovementIndex matchM = Pedestrian;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      if (SplitEdit[d][m] && Model.Values.PhaseNumber[d][m] == r.PhaseNumber) {
        const QSignalBlocker block(SplitEdit[d][m]);
        const bool alone = d == r.Direction && m == r.Movement;
        if (!alone && MovementPhases(copy.IntersectStatic.ApproachData[d].MovementData[m]).size() > 1)
          SplitEdit[d][m]->setValue(SplitEdit[d][m]->value() + change);
        else
          SplitEdit[d][m]->setValue(value);
        if (d == r.Direction && m == r.Movement) {
          matchD = DirectionIndex(d);
          matchM = MovementIndex(m);
        }
      }
  SplitExit(matchD, matchM);
}

// Enabling follows the box even during loading. The guard stops the change from entering again for
// the same direction while the boxes are being reloaded, and the reference points are named afresh
// afterwards because their phases may have changed.
void TEditIntersectionDlg::LeftPhaseChange(DirectionIndex direction) {
  UpdatePhaseEnabling();
  if (DoEnablingOnly || LeftPhaseGuard[direction]) return;
  LeftPhaseGuard[direction] = true;
  const auto seq = SequenceIndex(std::clamp(LeftPhaseComboBox[direction]->currentIndex(), 0, kSequenceCount - 1));
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    ::LeftPhaseChange(Model.Route()->ArterialParameters, c, direction, seq, Model.NetworkCycleLength(),
                      LeftOutLegsIdleTime(), KeptLeftOutLegs());
  });
  UpdateOffsetReferenceNames();
  LeftPhaseGuard[direction] = false;
}

// The direction plays no part, as neither rule below asks for one: the side street split is worked
// out on the whole record, and the band offsets are reset after it.
void TEditIntersectionDlg::PedestrianPhaseChange(DirectionIndex direction) {
  UpdatePhaseEnabling();
  if (DoEnablingOnly) return;
  (void)direction;
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    UpdateSideStreetSplit(Model.Route()->ArterialParameters, c, LeftOutLegsIdleTime(), KeptLeftOutLegs());
    ResetBandOffsets(Model.Route()->ArterialParameters, c, Model.NetworkCycleLength());
  });
}

// Choosing the restricted combinations in one box sets the other too. Going back to another lock
// in one box leaves the other as it is. The flag keeps the second box's own signal from starting
// this again.
void TEditIntersectionDlg::PhaseSequenceLockChange(DirectionIndex direction) {
  if (SynchingPhaseSeqLock || PhaseSeqLock[direction]->currentIndex() != PL_RestrictedCombosOnly) return;
  SynchingPhaseSeqLock = true;
  for (QComboBox* box : PhaseSeqLock)
    if (box) box->setCurrentIndex(PL_RestrictedCombosOnly);
  SynchingPhaseSeqLock = false;
}

// Yes sets wholeRecords, No clears it, and another answer, such as Cancel, returns false with the
// argument untouched; the callers then change nothing.
bool TEditIntersectionDlg::askMovingPhases(bool& wholeRecords) {
  MessageRequest q;
  q.type = mtConfirmation;
  q.title = applicationTitle() + QString::fromLatin1(kMovingPhasesTitleSuffix);
  q.text = QString::fromLatin1(kMovingPhasesQuestion);
  q.buttons = mbYesNoCancel | btn(mbHelp);
  q.helpContext = kMovingPhasesHelpContext;
  const int answer = messageSink().ask(q);
  if (answer != mrYes && answer != mrNo) return false;
  wholeRecords = answer == mrYes;
  return true;
}

// When whole records move, band offsets and widths are worked out again on the same copy;
// otherwise the bands are left as they are.
void TEditIntersectionDlg::RotatePhasesBtnClick(bool clockwise) {
  bool whole = false;
  if (!Model.Node() || !askMovingPhases(whole)) return;
  PhaseNumChanged = true;
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    RotatePhases(c.IntersectStatic, clockwise, whole);
    if (whole) {
      ResetBandOffsets(Model.Route()->ArterialParameters, c, Model.NetworkCycleLength());
      ResetBandWidths(Model.Route()->ArterialParameters, c, Model.NetworkCycleLength());
    }
  });
  UpdateOffsetReferenceNames();
}

void TEditIntersectionDlg::ReversePhaseClick(bool alongArtery) {
  bool whole = false;
  if (!Model.Node() || !askMovingPhases(whole)) return;
  PhaseNumChanged = true;
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    SwapPhases(c.IntersectStatic, alongArtery, whole);
    if (whole) {
      ResetBandOffsets(Model.Route()->ArterialParameters, c, Model.NetworkCycleLength());
      ResetBandWidths(Model.Route()->ArterialParameters, c, Model.NetworkCycleLength());
    }
  });
  UpdateOffsetReferenceNames();
}

void TEditIntersectionDlg::CalculateHCMSplitsActionExecute() {
  ControllerVCSplits result;
  EditWorkingCopy([&](TPseudoStaticIntersectRecord& c) {
    result = SetControllerVCSplits(Model.Route(), Model.Node(), c, Model.NetworkCycleLength());
  });
  // Cleared first, so a run that does not set new splits leaves no plans of an earlier run behind.
  Model.ControllerPlans = {};
  if (result.Outcome == VCSplitsOutcome::Set && !result.Members.empty()) {
    // The other nodes' plans go with this one's as the controls now give it.
    SaveControls();
    Model.ControllerPlans.Edited = Model.MakeWorkingCopy().IntersectTimingPlan;
    Model.ControllerPlans.Members = std::move(result.Members);
  }
  // These two outcomes need words: Kept brings its own text, and for minimums that do not fit the
  // fixed one is used.
  if (result.Outcome != VCSplitsOutcome::MinimumsDoNotFit && result.Outcome != VCSplitsOutcome::Kept) return;
  MessageRequest r;
  r.type = mtWarning;
  r.text = result.Outcome == VCSplitsOutcome::Kept ? result.Told : QString::fromLatin1(kVCSplitsMinimumsDoNotFit);
  messageSink().ask(r);
}

void TEditIntersectionDlg::SplitArrowBtnClick(DirectionIndex direction, MovementIndex movement) {
  if (!Model.Route() || !Model.Node()) return;
  DirectionIndex d = direction;
  MovementIndex m = movement;
  for (;;) {
    SaveControls();
    TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
    const uint16_t phaseBefore = copy.IntersectStatic.ApproachData[d].MovementData[m].PhaseNumber;
    int result = QDialog::Rejected;
    {
      TMovementParametersForm form(this, m, d, copy, Model.Node(), Model.Route());
      // The button is offered for the through movements along the artery and is off for other
      // movements.
      const bool tripLogs = m == Through && (d == DIRight || d == DILeft) &&
                            EditIntersectionDlgHost().OffersStartUpLostTimeFromTripLogs();
      form.TripLogStartUpBtn->setEnabled(tripLogs);
      result = ExecDialog(form);
    }
    if (result != QDialog::Accepted && result != kMovementParametersNext && result != kMovementParametersPrevious)
      break;
    if (copy.IntersectStatic.ApproachData[d].MovementData[m].PhaseNumber != phaseBefore) PhaseNumChanged = true;
    // With split phasing the through and left turn of an approach share their time, so the one
    // just edited is used to bring the other into line.
    if (IsSplitPhased(copy.IntersectTimingPlan, d) && (m == Through || m == LeftTurn))
      EqualizeSplitPhasedApproach(copy, d, m, false);
    const ArterialRecord& artery = Model.Route()->ArterialParameters;
    ResetBandOffsets(artery, copy, Model.NetworkCycleLength());
    ResetBandWidths(artery, copy, Model.NetworkCycleLength());
    Model.ReloadFromWorkingCopy(copy);
    LoadControls();
    if (result == QDialog::Accepted) break;
    // Next or previous movement of the phase sequence, wrapping around.
    SequenceOfMovements seq;
    GetCompleteSequence(artery, seq, copy.IntersectStatic, copy.IntersectTimingPlan, false);
    seq.erase(std::remove_if(seq.begin(), seq.end(),
                             [](const SequenceOfMovementsRecord& r) {
                               return r.Movement == Pedestrian || r.SpecialCase == SCUnusedRed;
                             }),
              seq.end());
    if (seq.empty()) break;
    int at = 0;
    for (size_t i = 0; i < seq.size(); ++i)
      if (seq[i].Direction == d && seq[i].Movement == m) at = int(i);
    const int n = int(seq.size());
    // Adding n - 1 goes back one without a negative remainder: with 6 entries, 5 goes on to 0 and
    // 0 goes back to 5. A movement no longer in the sequence counts as entry 0.
    at = (at + (result == kMovementParametersNext ? 1 : n - 1)) % n;
    d = seq[size_t(at)].Direction;
    m = seq[size_t(at)].Movement;
  }
  UpdateOffsetReferenceNames();
}

// ---------------------------------------------------------------------------
// Green bands page

void TEditIntersectionDlg::LoadBandControls() {
  if (!Model.Route() || !Model.Node()) return;
  // Model.Values must be current: the situation is derived from the model and decides which
  // actions are offered, the offset types and the memo text.
  const TBandSituation situation = BandSituationOf(Model, TSpeedCategoryIndex(SelSpeedCategory));
  for (int a = 0; a < kArterialDirectionCount; ++a) {
    for (int b = 0; b < kBandSourceCount; ++b) {
      const auto source = BandSourceIndex(b);
      const BandSourceRecord& r = Model.Values.BandParameterValues[SelSpeedCategory][a][b];
      if (QComboBox* box = BandAction[a][b]) {
        const QSignalBlocker block(box);
        // The list is refilled at each load because the offered actions depend on whether this is
        // the first intersection in the direction. The action itself is kept as item data, since
        // its place in the list varies.
        box->clear();
        for (BandActionIndex item : BandActionItems(source, situation.First[a]))
          box->addItem(QString::fromLatin1(BandActionLabels[item]), int(item));
        box->setCurrentIndex(box->findData(int(ShownBandAction(source, situation.First[a], situation.Action[a][b]))));
      }
      if (QComboBox* spec = BandOffsetSpec[a][b]) {
        const QSignalBlocker block(spec);
        spec->setCurrentIndex(situation.OffsetType[a][b]);
        // The time is a fraction of a day: 0.25 gives 06:00:00. A full 1 wraps round to midnight,
        // as QTime has no 24:00.
        BandTimeOfDay[a][b]->setTime(
            QTime(0, 0).addMSecs(int(std::lround(std::clamp<double>(r.TimeOfDay, 0, 1) * kMSecsPerDay))));
        BandInterval[a][b]->setTime(
            QTime(0, 0).addMSecs(int(std::lround(std::clamp<double>(r.Interval, 0, 1) * kMSecsPerDay))));
      }
      {
        const QSignalBlocker b1(BandOffset[a][b]), b2(BandWidth[a][b]);
        setShownValue(BandOffset[a][b], r.BandOffset / OffsetFactor);
        setShownValue(BandWidth[a][b], r.BandWidth);
      }
      shownBandOffset_[a][b] = BandOffset[a][b]->value();
      shownBandWidth_[a][b] = BandWidth[a][b]->value();
      BandOffsetLocked[a][b]->setChecked(r.LockedOffset);
      BandWidthLocked[a][b]->setChecked(r.LockedWidth);
    }
    LinkedBandMemo[a]->setPlainText(situation.Memo[a]);
  }
}

// Writes the bands of the speed category in view. As with the timings, a figure or time that still
// reads as it was shown leaves the stored one alone, while locks and offset types are copied as
// they stand.
void TEditIntersectionDlg::SaveBandControls() {
  if (!Model.Route() || !Model.Node()) return;
  for (int a = 0; a < kArterialDirectionCount; ++a)
    for (int b = 0; b < kBandSourceCount; ++b) {
      BandSourceRecord& r = Model.Values.BandParameterValues[SelSpeedCategory][a][b];
      // The box may show "Start" for a stored action it does not offer; only
      // a choice of the user replaces the stored one.
      if (QComboBox* box = BandAction[a][b]; box && box->currentIndex() >= 0) {
        // The first intersection in a direction has no neighbour on the side the traffic comes
        // from: index 1 for forward, 0 for reverse.
        const bool first = Model.Node()->NextIntersect[a == DIRight ? 1 : 0] == nullptr;
        const auto chosen = BandActionIndex(box->currentData().toInt());
        if (chosen != ShownBandAction(BandSourceIndex(b), first, r.Action)) r.Action = chosen;
      }
      if (BandOffset[a][b]->value() != shownBandOffset_[a][b])
        r.BandOffset = float(BandOffset[a][b]->value() * OffsetFactor);
      if (BandWidth[a][b]->value() != shownBandWidth_[a][b]) r.BandWidth = float(BandWidth[a][b]->value());
      r.LockedOffset = BandOffsetLocked[a][b]->isChecked();
      r.LockedWidth = BandWidthLocked[a][b]->isChecked();
      if (QComboBox* spec = BandOffsetSpec[a][b]) {
        r.BandOffsetType = TBandOffsetIndex(std::clamp(spec->currentIndex(), 0, kBandOffsetTypeCount - 1));
        const QTime zero(0, 0);
        // 06:00:00 is 21,600,000 of 86,400,000 milliseconds, or 0.25. A stored time 0.3 seconds
        // later differs by less than half a second and is kept.
        const double tod = zero.msecsTo(BandTimeOfDay[a][b]->time()) / kMSecsPerDay;
        const double interval = zero.msecsTo(BandInterval[a][b]->time()) / kMSecsPerDay;
        // A picker shows whole seconds: an untouched one keeps its fraction.
        if (std::fabs(tod - r.TimeOfDay) * kSecondsPerDay >= 0.5) r.TimeOfDay = float(tod);
        if (std::fabs(interval - r.Interval) * kSecondsPerDay >= 0.5) r.Interval = float(interval);
      }
    }
}

// Decides which band controls show. Unless loading, the boxes are saved first, since the situation
// is read from the model and must include the choice just made.
void TEditIntersectionDlg::BandActionChange() {
  if (!Model.Route() || !Model.Node()) return;
  if (!DoEnablingOnly) SaveBandControls();
  const TBandSituation situation = BandSituationOf(Model, TSpeedCategoryIndex(SelSpeedCategory));
  for (int a = 0; a < kArterialDirectionCount; ++a) {
    bool memo = false, speed = false;
    for (int b = 0; b < kBandSourceCount; ++b) {
      const TBandControlsShown shown = BandControlVisibility(situation, DirectionIndex(a), BandSourceIndex(b));
      memo |= shown.Memo;
      if (b == BSThrough) speed = shown.Speed;
      bool values = shown.Offset || shown.Width || shown.ActionBox;
      if (b == BSLagLeftTurn) {
        // The left turn's state decides for the lagging left, and the loop must go on before it
        // reaches the boxes this source lacks.
        const TBandControlsShown left = BandControlVisibility(situation, DirectionIndex(a), BSLeftTurn);
        BandOffset[a][b]->setVisible(left.LagLeftValues && left.Offset);
        BandOffsetLocked[a][b]->setVisible(left.LagLeftValues && left.Offset);
        BandWidth[a][b]->setVisible(left.LagLeftValues);
        BandWidthLocked[a][b]->setVisible(left.LagLeftValues);
        BandSourceLabel[a][b]->setVisible(left.LagLeftValues);
        continue;
      }
      BandAction[a][b]->setVisible(shown.ActionBox);
      BandOffset[a][b]->setVisible(shown.Offset);
      BandOffsetLocked[a][b]->setVisible(shown.Offset);
      BandWidth[a][b]->setVisible(shown.Width);
      BandWidthLocked[a][b]->setVisible(shown.Width);
      BandOffsetSpec[a][b]->setVisible(shown.Specifier);
      BandTimeOfDay[a][b]->setVisible(shown.TimeOfDay);
      BandInterval[a][b]->setVisible(shown.TimeOfDay);
      BandSourceLabel[a][b]->setVisible(values);
    }
    LinkedBandMemo[a]->setVisible(memo);
    SpeedEdit[a]->setVisible(speed);
    SpeedLabel[a]->setVisible(speed);
  }
  const bool cross = CrossStreetSpeedsShown(situation);
  for (DirectionIndex d : {DIInto, DIOutof}) {
    SpeedEdit[d]->setVisible(cross);
    SpeedLabel[d]->setVisible(cross);
  }
}

// ---------------------------------------------------------------------------
// Checking and applying

bool TEditIntersectionDlg::validate(bool exiting) {
  // Cleared before the boxes are read, because moving the focus and SaveControls can both set them
  // through fixup.
  rangeRefused_ = false;
  refusedBox_ = nullptr;
  // Taking the focus off a box ends its editing, so its handler runs the split or offset rules
  // before the values are checked.
  OKBtn->setFocus();
  SaveControls();
  // No message here: the box has shown its own. The loop climbs from the box to the page that
  // holds it, since the tab widget knows its pages and not the controls on them.
  if (rangeRefused_) {
    // A value outside its box's range was refused: the user looks at it again.
    for (QWidget* w = refusedBox_; w; w = w->parentWidget())
      if (const int page = PageControl->indexOf(w); page >= 0) PageControl->setCurrentIndex(page);
    if (refusedBox_) refusedBox_->setFocus();
    return false;
  }
  // Names and notes are stored in 63 bytes: a longer text is not cut.
  for (auto [text, what, box] : {std::tuple{Model.Values.NameOfInt, "Name", static_cast<QWidget*>(NameOfInt)},
                                 std::tuple{Model.Values.Notes, "Notes", static_cast<QWidget*>(Memo)}}) {
    // Bytes, not characters: 40 letters of two bytes each make 80 and are refused, though 40 plain
    // ones fit.
    const qsizetype bytes = text.toUtf8().size();
    if (bytes <= kMaxNameBytes) continue;
    PageControl->setCurrentIndex(kNamePage);
    box->setFocus();
    MessageDlg(QStringLiteral("%1: %2 bytes in UTF-8, more than the %3 bytes that can be kept.\r\nShorten it.")
                   .arg(QString::fromLatin1(what))
                   .arg(bytes)
                   .arg(kMaxNameBytes),
               mtError, btn(mbOK));
    return false;
  }
  const TValidationOutcome outcome = ValidateChanges(Model, exiting);
  if (!outcome.Accepted) focusFinding(outcome);
  return outcome.Accepted;
}

// The page is changed first because a control on a page not in view is not visible and would get
// no focus. The control is found by object name, ignoring case, so renaming a control leaves the
// focus where it was without an error.
void TEditIntersectionDlg::focusFinding(const TValidationOutcome& outcome) {
  if (outcome.Page >= 0 && outcome.Page < PageControl->count()) PageControl->setCurrentIndex(outcome.Page);
  if (outcome.FocusControl.isEmpty()) return;
  for (QWidget* w : findChildren<QWidget*>())
    if (w->objectName().compare(outcome.FocusControl, Qt::CaseInsensitive) == 0) {
      if (w->isVisible()) w->setFocus();
      break;
    }
}

// Writes the editor's values into the diagram through ApplyChanges, then loads the boxes again
// from what came of it. It checks nothing itself, and it needs a route and a node in the model.
void TEditIntersectionDlg::applyChanges() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  struct Restore {
    ~Restore() { QGuiApplication::restoreOverrideCursor(); }
  } restore;
  SaveControls();
  ApplyChanges(Model, DeltaOffsetSec);
  // Lets accept skip a second apply when nothing has changed since.
  applied_ = true;
  LoadControls();
  OrigOffsetSec =
      ComputeOrigOffsetSec(Model.Route()->ArterialParameters, Model.MakeWorkingCopy(), Model.NetworkCycleLength());
  OrientationOfRightChange();
  LocalOneWayDesignationChange();
  NameOfIntChange();
}

bool TEditIntersectionDlg::ApplyBtnClick() {
  if (!validate(false)) return false;
  applyChanges();
  return true;
}

// validate runs before the neighbour is looked up, so a refused value keeps the user here with the
// focus on it. The page in view is kept across the load.
void TEditIntersectionDlg::GetNextIntClick(DirectionIndex direction) {
  IntersectionLink* node = Model.Node();
  if (!node || !validate(true)) return;
  // NextIntersect[0] is the intersection to the right and [1] the one to the left; the rest of the
  // editor counts them the same way.
  IntersectionLink* neighbour = node->NextIntersect[direction == DIRight ? 0 : 1];
  if (!neighbour) return;
  const int page = PageControl->currentIndex();
  // Only what the user changed is applied: moving on is no edit.
  if (controlsHoldChanges()) applyChanges();
  BusyAndFrozen busy(this);
  LoadIntersection(neighbour);
  PageControl->setCurrentIndex(page);
}

// First step of a change of timing plan: a false answer means something was refused and the plan
// must stay. The check is the one of Apply, not that of leaving the editor.
bool TEditIntersectionDlg::CanChangeTimingPlan() {
  OKBtn->setFocus();
  return validate(false);
}

// Applies to the plan that is still current, so it must run before the switch. The page is
// remembered because AfterTimingPlanChange goes through SetDiagram, which opens the remembered
// page.
void TEditIntersectionDlg::BeforeTimingPlanChange() {
  applyChanges();
  rememberedPage = PageControl->currentIndex();
  rememberedSpeedCategory = SelSpeedCategory;
}

// Loads the same intersection again, now with the new plan's values; edits not applied before the
// switch are lost.
void TEditIntersectionDlg::AfterTimingPlanChange() {
  FillAdjustedCycleItems();
  SetIntersection(Model.Node(), Model.Route());
}

// accept, reject and the close event come here, and QDialog's close handling may call reject in
// turn, so a second call must do nothing.
void TEditIntersectionDlg::finish() {
  if (finished_) return;
  finished_ = true;
  WindowPositions().Save(*this, QString::fromLatin1(kEditIntersectionWindowIdent));
  rememberedPage = PageControl->currentIndex();
  rememberedSpeedCategory = SelSpeedCategory;
}

// Writes the values onto copies of the stored records and compares the bytes. Fields the editor
// does not touch are equal from the start, so a difference means an edit. Without a stored plan
// there is nothing to compare and the answer is yes.
bool TEditIntersectionDlg::controlsHoldChanges() {
  IntersectionLink* node = Model.Node();
  if (!node || !CurrentPlanOf(node)) return true;
  SaveControls();
  const TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  const TIntersectTimingPlanRecord& plan = *CurrentPlanOf(node);
  TIntersectStaticRecord newStatic = st;
  TIntersectTimingPlanRecord newPlan = plan;
  Model.SaveControls(newStatic, newPlan);
  return std::memcmp(&newStatic, &st, sizeof st) != 0 || std::memcmp(&newPlan, &plan, sizeof plan) != 0;
}

// applied_ is false until an apply, so an OK without one goes through applyChanges even when
// nothing was edited. The leftover preference is stored here and not by Apply.
void TEditIntersectionDlg::accept() {
  if (!validate(true)) return;
  // After an Apply, an OK with nothing new would push an empty undo step.
  if (!applied_ || controlsHoldChanges()) applyChanges();
  Preferences().DesktopParams.setFlag(DesktopRecord::AutoCalcArterialThruSplit, LeftoverToThroughSplits->isChecked());
  finish();
  QDialog::accept();
}

// Drops what was not applied; an earlier Apply stays, and the window position is saved as on OK.
void TEditIntersectionDlg::reject() {
  finish();
  QDialog::reject();
}

void TEditIntersectionDlg::closeEvent(QCloseEvent* event) {
  finish();
  QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Measured values

void TEditIntersectionDlg::ShowCoordinates() {
  IntersectionLink* node = Model.Node();
  TDiagramRoute* route = Model.Route();
  if (node && route && IntersectionEditHost().AverageGPSPosition(*route, node)) {
    QString latitude, longitude;
    GpsGeodesy::GetPositionStr(node->AvgLatitude, node->AvgLongitude, latitude, longitude);
    Latitude->setText(latitude);
    Longitude->setText(longitude);
  } else {
    Latitude->setText(QStringLiteral("(not set)"));
    Longitude->setText(QStringLiteral("(not set)"));
  }
}

// Runs the coordinates dialog and follows its Next and Previous from neighbour to neighbour. The
// host's dialog edits the positions; this side shows them, rebuilds the network view and offers
// straight-line distances. Node and route are read again at each turn, as the load has moved the
// model on.
void TEditIntersectionDlg::GPSPositionBtnClick() {
  IEditIntersectionDlgHost& host = EditIntersectionDlgHost();
  if (!host.OffersGPSPositions()) {
    ShowNotAvailable(QStringLiteral("Editing the geographic coordinates"));
    return;
  }
  for (;;) {
    IntersectionLink* node = Model.Node();
    TDiagramRoute* route = Model.Route();
    if (!node || !route) return;
    bool checkDistances = false;
    const int result = host.GPSPositions(this, route, node, NameOfInt->text(), checkDistances);
    const bool next = result == kCoordinatesNextResult, previous = result == kCoordinatesPreviousResult;
    if (result != QDialog::Accepted && !next && !previous) return;
    ShowCoordinates();
    NetworkViewServices().RebuildNetwork(true);
    if (result == QDialog::Accepted || checkDistances) CheckStraightLineDistances();
    if (!next && !previous) return;
    IntersectionLink* neighbour = node->NextIntersect[next ? 0 : 1];
    if (!neighbour) return;
    // As "Next" and "Previous" after the checks: apply, then the neighbour.
    const int page = PageControl->currentIndex();
    applyChanges();
    {
      // The scope ends the wait cursor and the frozen repainting before the dialog opens again for
      // the neighbour.
      BusyAndFrozen busy(this);
      LoadIntersection(neighbour);
    }
    PageControl->setCurrentIndex(page);
  }
}

// Compares the link lengths with the straight line between measured positions and offers the
// latter where OfferStraightLineDistance calls for it. The result is true in every case, so it
// does not stop a caller. The link to the previous intersection changes the editor's values; the
// one to the next changes the diagram at once, with an undo step.
bool TEditIntersectionDlg::CheckStraightLineDistances() {
  IntersectionLink* node = Model.Node();
  TDiagramRoute* route = Model.Route();
  // Without the geography of measured positions there is nothing to offer.
  if (!node || !route || !IntersectionEditHostInstalled() ||
      !Preferences().DesktopParams.ShowWarning(SWStraightLineExceedsDistance))
    return true;
  // Fails without a measured position. The height is taken as 0 for both ends, so a difference in
  // altitude does not count.
  auto earthPoint = [&](IntersectionLink* n, TECRCoordinates& p) {
    if (!IntersectionEditHost().AverageGPSPosition(*route, n)) return false;
    GpsGeodesy::GetECRCoordinates(n->AvgLatitude, n->AvgLongitude, 0, p);
    return true;
  };
  auto straightFeet = [&](IntersectionLink* other) {
    TECRCoordinates a, b;
    if (!earthPoint(node, a) || !earthPoint(other, b)) return 0.0;
    // The chord between the two points in metres, turned into feet: 304.8 m is 1000 ft.
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) /
           kMetresPerFoot;
  };
  auto offer = [](IntersectionLink* other, double straight, double typed) {
    QString straightText, typedText;
    GetDistanceString(0, straightText, straight);
    GetDistanceString(0, typedText, typed);
    const QString text = Format(QString::fromLatin1(kStraightLineQuestion),
                                {other->IntersectionParameters->NameOfIntAndID(), straightText, typedText});
    return MessageDlg(text, mtConfirmation, mbYesNo | btn(mbHelp), kStraightLineHelp) == mrYes;
  };
  const DistUnitIndex unit = Model.Units().DistanceUnit;
  // This link is skipped where trip logs can measure it. The typed distance is compared, not the
  // stored one, so the boxes are saved first.
  if (IntersectionLink* previous = node->NextIntersect[1]; previous && !DistanceTripLogBtn->isEnabled()) {
    SaveControls();
    const double straight = straightFeet(previous);
    const double typed = FeetFromDisplay(Model.Values.Distance, unit);
    if (OfferStraightLineDistance(straight, typed) && offer(previous, straight, typed))
      Model.Values.Distance = DisplayDistance(straight, unit);
    LoadControls();
  }
  if (IntersectionLink* next = node->NextIntersect[0]) {
    const double straight = straightFeet(next);
    float& stored = next->IntersectionParameters->Static.IntersectionWide.Distance;
    if (OfferStraightLineDistance(straight, stored) && offer(next, straight, stored)) {
      // The undo step is made before the distance is overwritten, so that it can keep the old one.
      // The length of this link is stored with the next intersection, since each holds the
      // distance from its previous one.
      DocumentUndoList().Add(std::make_unique<TUndoEditIntersection>(Diagrams().IndexOf(route), next));
      stored = float(straight);
      route->PathShapeChanged();
    }
  }
  return true;
}

// Measured in the reverse direction, which is the link to the previous intersection that this
// distance describes. A failed request, a length of 0 or less, or a first intersection leaves the
// box alone.
void TEditIntersectionDlg::GetDistanceFromTripLogsBtnClick() {
  IntersectionLink* node = Model.Node();
  if (!node || !DistanceTripLogBtn->isEnabled()) return;
  double feet = 0;
  if (!EditIntersectionDlgHost().ValueFromTripLogs(this, TTripLogValueKind::Distance, Model.Route(), node, DILeft,
                                                   feet) ||
      feet <= 0 ||
      !node->NextIntersect[1])
    return;
  SaveControls();
  Model.Values.Distance = DisplayDistance(feet, Model.Units().DistanceUnit);
  LoadControls();
}

// Serves two kinds of button: with colour false the measured speed becomes the design speed, with
// true it picks the link's colour. The direction is tested before tripSpeed_ is indexed, as just
// the two artery directions are filled.
void TEditIntersectionDlg::SpeedTripLogBtnClick(DirectionIndex direction, bool colour) {
  IEditIntersectionDlgHost& host = EditIntersectionDlgHost();
  IntersectionLink* node = Model.Node();
  TDiagramRoute* route = Model.Route();
  if (!node || !route || direction > DILeft || !tripSpeed_[direction] || (colour && !host.OffersLinkColorOfSpeed()))
    return;
  double mph = 0;
  if (!host.ValueFromTripLogs(this, colour ? TTripLogValueKind::LinkColorSpeed : TTripLogValueKind::Speed, route,
                              node, direction, mph) ||
      mph <= 0)
    return;
  SaveControls();
  TIntersectionEditValues& v = Model.Values;
  if (!colour) {
    // Goes to the design speed whichever category is in view, so the box changes at once only when
    // that category is selected.
    v.SpeedValues[scDesignSpeed][direction] = float(mph);
    LoadControls();
    UpdateTravelTimeLabels();
    return;
  }
  // The colour compares the measured speed with a reference, for which the posted limit, the
  // design speed and the diagram's flow setting are passed in.
  const double reference =
      LinkColorReferenceSpeed(route->ArterialParameters.FlowVisibility[direction].FlowSpeedCategory == 1,
                              v.SpeedValues[scPostedSpeedLimit][direction], v.SpeedValues[scDesignSpeed][direction]);
  TColor linkColor = 0;
  if (host.LinkColorOfSpeed(reference, mph, linkColor)) v.LinkColor[direction] = linkColor;
  LoadControls();
}

// The upstream band start comes from the stored plan, this one's from the boxes just saved, so
// edits not yet applied count here. The upstream neighbour is the left one for forward traffic and
// the right one for reverse. A locked offset is left alone.
void TEditIntersectionDlg::OffsetTripLogBtnClick(DirectionIndex direction) {
  IntersectionLink* node = Model.Node();
  TDiagramRoute* route = Model.Route();
  if (!node || !route || direction > DILeft || !tripUpstreamSpeed_[direction] ||
      OffsetLockedBox->isChecked())
    return;
  IntersectionLink* upstream = node->NextIntersect[direction == DIRight ? 1 : 0];
  if (!upstream) return;
  double travelSec = 0;
  if (!EditIntersectionDlgHost().ValueFromTripLogs(this, TTripLogValueKind::TravelTime, route, node, direction,
                                                   travelSec) ||
      travelSec <= 0)
    return;
  SaveControls();
  const TPseudoStaticIntersectRecord copy = Model.MakeWorkingCopy();
  const double network = Model.NetworkCycleLength();
  const ArterialRecord& arterial = route->ArterialParameters;
  const double upstreamSec = BeginThroughBandOffsetSec(arterial, upstream->IntersectionParameters->Static,
                                                       CurrentPlanOf(*upstream), network, direction);
  const double thisSec =
      BeginThroughBandOffsetSec(arterial, copy.IntersectStatic, copy.IntersectTimingPlan, network, direction);
  Model.Values.Offset =
      OffsetAfterTravelTime(Model.Values.Offset, upstreamSec, thisSec, travelSec, Model.LocalCycleLength());
  LoadControls();
}

// A lock closes the offset box, its unit and the trip-log buttons. Those buttons also need a
// logged link from upstream, which LoadIntersection has found out.
void TEditIntersectionDlg::LockedOffsetClick() {
  const bool unlocked = !OffsetLockedBox->isChecked();
  OffsetEdit->setEnabled(unlocked);
  LocalOffsetUnits->setEnabled(unlocked);
  for (DirectionIndex d : {DIRight, DILeft}) OffsetTripLogBtn[d]->setEnabled(unlocked && tripUpstreamSpeed_[d]);
}

// Needs the controls of the finished pages, so it must not run while they are being built. A
// colour can be measured only where the host offers it, the link has logged speeds and its colour
// box is checked.
void TEditIntersectionDlg::UpdateLinkColorButtons() {
  const bool colours = EditIntersectionDlgHost().OffersLinkColorOfSpeed();
  for (DirectionIndex d : {DIRight, DILeft})
    LinkColorTripLogBtn[d]->setEnabled(colours && tripSpeed_[d] && ColorLinkBox[d]->isChecked());
}

// ---------------------------------------------------------------------------

void ShowIntersectionEditor(TDiagramRoute& route, IntersectionLink& node, QWidget* owner) {
  // The dialog lives on the stack, so its destructor unregisters it and clears openEditor when the
  // user is done.
  TEditIntersectionDlg dialog(owner);
  dialog.SetIntersection(&node, &route);
  ExecDialog(dialog);
}
