/*
 * Builds the dialog that edits the options for optimizing an artery's offsets, fills it from the
 * diagram and the current timing plan, and writes the answers back as it closes. The constructor
 * makes the controls and ends in loadOptions. done handles OK and Cancel alike: it saves the
 * defaults if asked, adds the undo step and then calls storeOptions. RunOptimizeFormModal makes
 * sure that done is reached however the modal run ends. The options live in the diagram's arterial
 * record, its timing plan record and the network's timing plan, while the cycle increment is kept
 * in the registry.
 */
#include "network/windows/OptimizeForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/LeftHandDriveForms.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetOptimizer.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/windows/CycleLengthForm.h"
#include "network/windows/VolumeRatiosForm.h"
#include "platform/Registry.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"

namespace {

// Handed out by reference so that done can write it and loadOptions read it. It lasts for the run
// of the program and is not saved.
int& rememberedOptimizePage() {
  static int page = 0;
  return page;
}

// An increment the search cannot step by (too small, or not a number) is 1.
float validIncrement(float increment) {
  // Infinity would pass the lower bound, hence the separate test for a finite value.
  return std::isfinite(increment) && increment >= float(kMinOptimizeCycleIncrement) ? increment : 1.0f;
}

constexpr double kCycleEditMinimum = kMinOptimizeCycleSeconds;
constexpr double kCycleEditMaximum = kMaxOptimizeCycleSeconds;

// Rows of the weight grid: caption, category, control-name stem.
struct WeightRow {
  const char* Caption;
  TSpeedCategoryIndex Category;
  // A direction name is appended to this to form the object name of each edit.
  const char* Name;
};
// Building, loading, calculating, storing and saving defaults all loop over this table, so a row
// added here reaches each of them. Speed categories without a row are stored with weight 0.
constexpr WeightRow kWeightRows[] = {{"&Cars", scDesignSpeed, "VehicleBandWeightFactor"},
                                     {"&Buses", scBusSpeed, "BusBandWeightFactor"},
                                     {"&Light Rail", scLightRailSpeed, "LightRailBandWeightFactor"},
                                     {"B&icycle", scBicycle, "BicycleBandWeightFactor"}};

QString orientationNameOf(const TDiagramRoute* route, int direction) {
  int right = route->ArterialParameters.ArterialWide.OrientationOfRight;
  // An orientation outside the table falls back to OrRight, which keeps both array lookups below
  // in range.
  if (right < 0 || right >= kArtOrientationCount) right = OrRight;
  const ArtOrientationIndex o = direction == DIRight ? ArtOrientationIndex(right) : OppositeOrientation[right];
  return QString::fromLatin1(ArtOrientationNames[o]);
}

QDoubleSpinBox* spin(QWidget* parent, const char* name, double low, double high, int decimals) {
  auto* s = new QDoubleSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  // The box holds values rounded to these decimals: with 2, setting 33.333 reads back as 33.33.
  // calculateWeights depends on reading the rounded value back.
  s->setDecimals(decimals);
  s->setRange(low, high);
  return s;
}

// Lists the artery's intersections in chain order, leaving out links without parameters so that
// callers can use IntersectionParameters unchecked. A null route gives an empty list. The combo
// box and the section list are filled in this order, and storeOptions matches rows to nodes by it.
std::vector<IntersectionLink*> nodesOf(TDiagramRoute* route) {
  std::vector<IntersectionLink*> nodes;
  // The walk ends once the list holds one entry more than the total count, so a chain that runs
  // back into itself cannot fill it without end.
  const int bound = TotalIntersectionCount() + 1;
  for (IntersectionLink* n = route ? route->FirstIntersect[0] : nullptr; n && int(nodes.size()) < bound;
       n = n->NextIntersect[0])
    if (n->IntersectionParameters) nodes.push_back(n);
  return nodes;
}

}  // namespace

int RunOptimizeFormModal(QDialog& dialog) {
  // The forms store their options as they finish: an answer that does not
  // finish the dialog finishes it with its result.
  bool finished = false;
  // The lambda refers to a local variable, so the connection has to be removed before this
  // function returns.
  const QMetaObject::Connection watch = QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
  const int result = ExecDialog(dialog);
  QObject::disconnect(watch);
  // Calling done a second time would store the options and add an undo step twice, so it is called
  // only if the finished signal has not come.
  if (!finished) dialog.done(result);
  return result;
}

// storeOptions falls back on these when the weights entered add up to nothing.
void GetDefaultDirectionalBandWeights(float (&weights)[kSpeedCategoryCount][kArterialDirectionCount]) {
  Preferences().DirectionalBandWeightDefaults(weights);
}

// Creates the controls with their ranges and connections only; values come from loadOptions, which
// needs all of them to exist and therefore runs last.
TOptimizeForm::TOptimizeForm(QWidget* parent, TDiagramRoute* diagram) : QDialog(parent), OptimizeArtFrame(diagram) {
  setObjectName(QStringLiteral("OptimizeForm"));
  setWindowTitle(QStringLiteral("Optimize Arterial Offsets"));
  setProperty("HelpContext", kOptimizeOffsetsHelpContext);
  OptimizeArtFrameIndex = Diagrams().IndexOf(diagram);

  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(
      QStringLiteral("Optimize the arterial offsets using the\n\"Half-cycle Multiples\" method to maximize bandwidth"),
      this);
  layout->addWidget(header);
  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  layout->addWidget(Pages);

  // Restrictions
  auto* restrictions = new QWidget(Pages);
  auto* r = new QVBoxLayout(restrictions);
  auto* stableLabel = new QLabel(QStringLiteral("&Hold Stable the Offset at:"), restrictions);
  StableIntersection = new QComboBox(restrictions);
  StableIntersection->setObjectName(QStringLiteral("StableIntersection"));
  stableLabel->setBuddy(StableIntersection);
  r->addWidget(stableLabel);
  r->addWidget(StableIntersection);
  OptimizePhaseSequences = new QCheckBox(QStringLiteral("Optimize &Phase Sequences"), restrictions);
  OptimizePhaseSequences->setObjectName(QStringLiteral("OptimizePhaseSequences"));
  r->addWidget(OptimizePhaseSequences);

  OptimizeCycleLength = new QGroupBox(QStringLiteral("Find Optimal &Cycle Length in Range"), restrictions);
  OptimizeCycleLength->setObjectName(QStringLiteral("OptimizeCycleLength"));
  // Qt enables and disables the children of a checkable group box along with its check mark, so
  // the range edits need no handler.
  OptimizeCycleLength->setCheckable(true);
  auto* cycles = new QGridLayout(OptimizeCycleLength);
  LowCycleLength = spin(OptimizeCycleLength, "LowCycleLength", kCycleEditMinimum, kCycleEditMaximum, 1);
  HighCycleLength = spin(OptimizeCycleLength, "HighCycleLength", kCycleEditMinimum, kCycleEditMaximum, 1);
  CycleIncrement = spin(OptimizeCycleLength, "CycleIncrement", kCycleEditMinimum, kCycleEditMaximum, 1);
  auto* fromLabel = new QLabel(QStringLiteral("&From"), OptimizeCycleLength);
  auto* toLabel = new QLabel(QStringLiteral("&To"), OptimizeCycleLength);
  fromLabel->setBuddy(LowCycleLength);
  toLabel->setBuddy(HighCycleLength);
  cycles->addWidget(fromLabel, 0, 0);
  cycles->addWidget(LowCycleLength, 0, 1);
  cycles->addWidget(toLabel, 0, 2);
  cycles->addWidget(HighCycleLength, 0, 3);
  cycles->addWidget(new QLabel(QStringLiteral("seconds in increments of"), OptimizeCycleLength), 1, 0, 1, 2);
  cycles->addWidget(CycleIncrement, 1, 2);
  ViewConstraints = new QPushButton(QStringLiteral("&View Constraints..."), OptimizeCycleLength);
  ViewConstraints->setObjectName(QStringLiteral("ViewConstraints"));
  cycles->addWidget(ViewConstraints, 1, 3);
  r->addWidget(OptimizeCycleLength);

  auto* splits = new QHBoxLayout;
  OptimizeSplits = new QCheckBox(QStringLiteral("Optimize &Splits for Critical V/C Ratio:"), restrictions);
  OptimizeSplits->setObjectName(QStringLiteral("OptimizeSplits"));
  // The lower limit of 0.001 keeps the target ratio above zero.
  OptimalCriticalVCRatio = spin(restrictions, "OptimalCriticalVCRatio", 0.001, 10, 3);
  OptimalCriticalVCRatio->setSingleStep(0.01);
  splits->addWidget(OptimizeSplits);
  splits->addWidget(OptimalCriticalVCRatio);
  splits->addStretch();
  r->addLayout(splits);
  r->addStretch();
  Pages->addTab(restrictions, QStringLiteral("Restrictions"));

  // Scoring
  auto* scoring = new QWidget(Pages);
  auto* s = new QVBoxLayout(scoring);
  auto* factors = new QGridLayout;
  int row = 0;
  // Takes the member pointer by reference and sets it, then moves the shared row on. The heading
  // added between the calls advances the same counter, so the order of the calls is the order on
  // the page.
  auto factor = [&](QDoubleSpinBox*& edit, const char* name, const char* caption) {
    edit = spin(scoring, name, -100, 100, 2);
    auto* label = new QLabel(QString::fromLatin1(caption), scoring);
    label->setBuddy(edit);
    factors->addWidget(label, row, 0);
    factors->addWidget(edit, row, 1);
    ++row;
  };
  factor(DirectionalAsymmetry, "DirectionalAsymmetry", "Excess Directional &Asymmetry (default = -1)");
  factor(PartialBandsCredit, "PartialBandsCredit", "&Partial Arterial Bandwidth (default = 1)");
  factors->addWidget(new QLabel(QStringLiteral("Bandwidth Trimmed from "), scoring), row++, 0);
  factor(StartTimeTrimmed, "StartTimeTrimmed", "&Start (default = -1)");
  factor(EndTimeTrimmed, "EndTimeTrimmed", "&End (default = 0)");
  s->addLayout(factors);

  auto* weights = new QGroupBox(QStringLiteral("Weighting Factors (%)"), scoring);
  auto* w = new QGridLayout(weights);
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    WeightColumnLabel[d] = new QLabel(QStringLiteral("%1bound").arg(orientationNameOf(OptimizeArtFrame, d)), weights);
    WeightColumnLabel[d]->setObjectName(QStringLiteral("WeightColumnLabel%1").arg(DirectionNames[d]));
    // Column 0 belongs to the row captions, so direction d sits in column d + 1 here and in the
    // rows below.
    w->addWidget(WeightColumnLabel[d], 0, d + 1);
  }
  int weightRow = 1;
  for (const WeightRow& wr : kWeightRows) {
    auto* label = new QLabel(QString::fromLatin1(wr.Caption), weights);
    w->addWidget(label, weightRow, 0);
    for (int d = 0; d < kArterialDirectionCount; ++d) {
      const QByteArray name = QByteArray(wr.Name) + DirectionNames[d];
      // Edits are in percent, while the records hold fractions: 25 here is 0.25 there.
      QDoubleSpinBox* edit = spin(weights, name.constData(), 0, 100, 2);
      BandWeightFactor[wr.Category][d] = edit;
      w->addWidget(edit, weightRow, d + 1);
      // The caption's mnemonic can lead to one edit only, the first direction's.
      if (d == 0) label->setBuddy(edit);
    }
    ++weightRow;
  }
  CalculateWeights = new QPushButton(QStringLiteral("Ca&lculate..."), weights);
  CalculateWeights->setObjectName(QStringLiteral("CalculateWeights"));
  w->addWidget(CalculateWeights, weightRow, 1, 1, 2);
  s->addWidget(weights);
  s->addStretch();
  Pages->addTab(scoring, QStringLiteral("Scoring"));

  // Grouping
  auto* grouping = new QWidget(Pages);
  auto* g = new QVBoxLayout(grouping);
  OptimizationRange = new QButtonGroup(this);
  // The position in this array is the button's id and also the value kept in OptimizationRange, so
  // the captions must stay in the order of that enumeration.
  const char* const rangeCaptions[kOptimizationRangeCount] = {
      "Optimize &Entire Artery at Once", "Optimize Artery in &Sections of:",
      "&Optimize in Selected Sections:  (A contiguous set of check marks defines a section. Uncheck boxes to mark "
      "section boundaries)."};
  for (int tag = 0; tag < kOptimizationRangeCount; ++tag) {
    auto* radio = new QRadioButton(QString::fromLatin1(rangeCaptions[tag]), grouping);
    radio->setObjectName(QStringLiteral("OptimizationRange%1").arg(tag));
    OptimizationRange->addButton(radio, tag);
    g->addWidget(radio);
    // Placed inside the loop so that the section size appears right under its own radio button.
    if (tag == OROptimizeInFixedSizeSections) {
      auto* each = new QHBoxLayout;
      SignalsPerGroup = new QSpinBox(grouping);
      SignalsPerGroup->setObjectName(QStringLiteral("SignalsPerGroup"));
      SignalsPerGroup->setRange(2, 100);
      SignalsPerGroupLabel = new QLabel(QStringLiteral("&Signals Each"), grouping);
      SignalsPerGroupLabel->setBuddy(SignalsPerGroup);
      each->addSpacing(20);
      each->addWidget(SignalsPerGroup);
      each->addWidget(SignalsPerGroupLabel);
      each->addStretch();
      g->addLayout(each);
    }
  }
  SectionBoundaryList = new QListWidget(grouping);
  SectionBoundaryList->setObjectName(QStringLiteral("SectionBoundaryList"));
  SectionBoundaryList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  g->addWidget(SectionBoundaryList);
  Pages->addTab(grouping, QStringLiteral("Grouping"));

  SaveAsDefault = new QCheckBox(QStringLiteral("Save as Defa&ult"), this);
  SaveAsDefault->setObjectName(QStringLiteral("SaveAsDefault"));
  layout->addWidget(SaveAsDefault);
  layout->addLayout(DialogButtonRow(this,
                                    {{QStringLiteral("OK"), TDialogButtonRole::Accept},
                                     {QStringLiteral("Cancel"), TDialogButtonRole::Reject},
                                     {QStringLiteral("&Help"), TDialogButtonRole::Help}},
                                    kOptimizeOffsetsHelpContext));

  // idClicked comes from clicks and not from setChecked, which is why loadOptions calls
  // enableRangeControls itself.
  connect(OptimizationRange, &QButtonGroup::idClicked, this, [this](int) { enableRangeControls(); });
  // toggled also fires when loadOptions sets the check mark, before it is known whether the splits
  // can be scaled; loadOptions sets the enabled state again at its end.
  connect(OptimizeSplits, &QCheckBox::toggled, this,
          [this](bool on) { OptimalCriticalVCRatio->setEnabled(OptimizeSplits->isEnabled() && on); });
  connect(ViewConstraints, &QPushButton::clicked, this, [this] { ShowCycleLengthConstraints(this); });
  connect(CalculateWeights, &QPushButton::clicked, this, [this] { calculateWeights(); });

  // Before the names are filled in: they are the user's words, not ours.
  AdjustFormForLeftHandDriveIfNeeded(this);
  loadOptions();
}

// Fills the controls from the registry, the artery and the current timing plan. The order matters
// in places: limits are set before values, and the increment is read before it is checked and
// shown.
void TOptimizeForm::loadOptions() {
  // The remembered page and the stored increment.
  Pages->setCurrentIndex(std::clamp(rememberedOptimizePage(), 0, Pages->count() - 1));
  {
    TRegistry reg;
    // Only a value of exactly 4 bytes, the size of the float read into, is accepted. Otherwise the
    // increment already in memory stays.
    if (reg.OpenKeyReadOnly(kProgramKey) && reg.GetDataSize(QString::fromLatin1(kOptimizationValue)) == 4) {
      float stored = 0;
      if (reg.ReadBinaryData(QString::fromLatin1(kOptimizationValue), &stored, 4) == 4)
        SetOptimizationCycleIncrement(stored);
    }
  }
  TDiagramRoute* route = OptimizeArtFrame;
  if (!route) return;
  const TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;

  // A one-way artery has no weights against its traffic and no lead/lag choice.
  if (wide.isOneWay()) {
    const int forbidden = wide.OneWayForbiddenDirection;
    // Hiding does more than tidy the page: storeOptions skips hidden edits, so the forbidden
    // direction ends up with weight 0.
    WeightColumnLabel[forbidden]->hide();
    for (const WeightRow& wr : kWeightRows) BandWeightFactor[wr.Category][forbidden]->hide();
    OptimizePhaseSequences->setEnabled(false);
  }

  DocumentContext& doc = DocumentContext::instance();
  const TNetworkTimingPlanRecord& netPlan = doc.currentTimingPlan();
  const TDiagramTimingPlanRecord& dgmPlan = route->CurrentPlanRecord();
  // Bit 2 stands for splits and bit 1 for phase sequences, as storeOptions writes them; both
  // checked makes 3.
  OptimizeSplits->setChecked((wide.OptimizationOptions & 2) != 0);
  OptimizePhaseSequences->setChecked((wide.OptimizationOptions & 1) != 0);
  // A locked cycle length leaves the group unchecked and disabled, so closing the dialog stores
  // the cycle search as off.
  const bool cycleLocked = netPlan.hasCycleOption(coCycleLengthLocked);
  OptimizeCycleLength->setChecked(netPlan.OptimizeCycleLength != 0 && !cycleLocked);
  OptimizeCycleLength->setEnabled(!cycleLocked);
  OptimalCriticalVCRatio->setValue(dgmPlan.OptimalCriticalVCRatio);
  for (const WeightRow& wr : kWeightRows)
    for (int d = 0; d < kArterialDirectionCount; ++d)
      BandWeightFactor[wr.Category][d]->setValue(double(dgmPlan.ModalDirectionalBandWeight[wr.Category][d]) * 100);
  DirectionalAsymmetry->setValue(wide.AsymmetryScoreFactor);
  PartialBandsCredit->setValue(wide.PartialBandsScoreFactor);
  StartTimeTrimmed->setValue(wide.StartTimeTrimmedScoreFactor);
  EndTimeTrimmed->setValue(wide.EndTimeTrimmedScoreFactor);

  // The cycle range, never below what the clearance times and fixed splits need.
  MinimumCycleLength = float(GetMinimumNetworkCycleLength(true));
  const double cycle = netPlan.CycleLength;
  const double floor = std::max<double>(kCycleEditMinimum, MinimumCycleLength);
  LowCycleLength->setMinimum(floor);
  HighCycleLength->setMinimum(floor);
  // The range offered takes in the current cycle. With a cycle of 90 and no stored limits it is 80
  // to 100; a stored minimum of 100 is lowered to 90 and a stored maximum of 80 is raised to 90.
  // If the network needs at least 95, both ends are then lifted to 95 or more.
  const double low = netPlan.MinCycleLength <= 0 ? cycle - 10 : std::min<double>(cycle, netPlan.MinCycleLength);
  const double high = netPlan.MaxCycleLength <= 0 ? cycle + 10 : std::max<double>(cycle, netPlan.MaxCycleLength);
  LowCycleLength->setValue(std::max<double>(low, MinimumCycleLength));
  HighCycleLength->setValue(std::max<double>(high, MinimumCycleLength));
  // The value may have come straight from the registry, so it is checked before use.
  SetOptimizationCycleIncrement(validIncrement(OptimizationCycleIncrement()));
  CycleIncrement->setValue(std::max<double>(OptimizationCycleIncrement(), kCycleEditMinimum));

  SignalsPerGroup->setValue(wide.SignalsPerGroup);
  // button returns null for an unknown id; no radio button is then checked, and storeOptions
  // writes 0.
  if (QAbstractButton* b = OptimizationRange->button(wide.OptimizationRange)) b->setChecked(true);
  const bool hints = DataModuleServices().ShowHints();
  if (hints) {
    StableIntersection->setToolTip(QStringLiteral("The intersection whose offset the optimization keeps"));
    CalculateWeights->setToolTip(QStringLiteral("Weights from the through volumes of each direction"));
  }

  // Splits can be optimized only where some artery movement may change its
  // split and there are volumes to size it for.
  const int plan = doc.currentTimingPlanIndex();
  HasScalableSplits = false;
  const std::vector<IntersectionLink*> nodes = nodesOf(route);
  for (IntersectionLink* n : nodes) {
    const TIntersectionParameters& p = *n->IntersectionParameters;
    // An intersection without volumes in this plan cannot make the splits scalable, however
    // flexible its movements are.
    if (!p.HasVolumes(plan)) continue;
    for (const TApproachTimingPlanRecord& a : p.TimingPlan[size_t(plan)].ApproachData)
      for (MovementIndex m : {Through, LeftTurn})
        if (a.MovementData[m].SplitFlexibility != SFFixedSeconds) HasScalableSplits = true;
  }
  // Disabling keeps the check mark, so the stored choice survives a visit to the dialog while
  // there is nothing to scale.
  OptimizeSplits->setEnabled(HasScalableSplits);
  OptimalCriticalVCRatio->setEnabled(OptimizeSplits->isEnabled() && OptimizeSplits->isChecked());

  for (size_t i = 0; i < nodes.size(); ++i) {
    const QString name = nodes[i]->IntersectionParameters->NameOfIntAndID();
    StableIntersection->addItem(name);
    // Each row stands for the gap between two neighbours, so 4 intersections give 4 combo entries
    // and 3 rows.
    if (i + 1 < nodes.size()) {
      auto* item = new QListWidgetItem(
          QStringLiteral("%1 -- %2").arg(name, nodes[i + 1]->IntersectionParameters->NameOfIntAndID()),
          SectionBoundaryList);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // The flag sits on the first intersection of the pair, and an unchecked row marks a break.
      // For A, B, C, D with B's flag set, only \"B -- C\" is unchecked, which leaves the sections
      // A-B and C-D.
      item->setCheckState(nodes[i]->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection ? Qt::Unchecked
                                                                                                         : Qt::Checked);
    }
  }
  int widest = 0;
  const QFontMetrics metrics(SectionBoundaryList->font());
  for (int i = 0; i < SectionBoundaryList->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(SectionBoundaryList->item(i)->text()));
  // The list is made wide enough for its longest row plus some room, up to 640 pixels; longer rows
  // scroll.
  SectionBoundaryList->setMinimumWidth(std::min(widest + metrics.horizontalAdvance(QStringLiteral("XX")), 640));
  // Choosing the held signal writes it into the diagram; opening the dialog
  // must leave the diagram as it was, so the undo step pushed on closing
  // records the stored choice, not the one shown.
  const uint16_t storedStable = route->ArterialParameters.ArterialWide.StableOffsetInt;
  const int stable = IntersectNumber(route, GetStableOffsetIntersect(route));
  route->ArterialParameters.ArterialWide.StableOffsetInt = storedStable;
  // The number counts from 1 and the combo box from 0. A number outside the list leaves the first
  // entry selected.
  if (stable >= 1 && stable <= StableIntersection->count()) StableIntersection->setCurrentIndex(stable - 1);
  enableRangeControls();
}

void TOptimizeForm::enableRangeControls() {
  // checkedId is -1 when no button is checked, which disables both the section size and the list.
  const int tag = OptimizationRange->checkedId();
  SignalsPerGroup->setEnabled(tag == OROptimizeInFixedSizeSections);
  SignalsPerGroupLabel->setEnabled(tag == OROptimizeInFixedSizeSections);
  SectionBoundaryList->setEnabled(tag == OROptimizeInPrefixedSections);
}

// Shares out each row's total anew between the two directions, leaving the total as it was.
// Nothing changes if the volume ratios form is not accepted.
void TOptimizeForm::calculateWeights() {
  TVolumeRatiosForm form(this, OptimizeArtFrame);
  if (RunOptimizeFormModal(form) != QDialog::Accepted) return;
  const double forward = form.GetSummarizedForwardWeight();
  for (const WeightRow& wr : kWeightRows) {
    QDoubleSpinBox* right = BandWeightFactor[wr.Category][DIRight];
    QDoubleSpinBox* left = BandWeightFactor[wr.Category][DILeft];
    const double b = right->value() + left->value();
    // A row without weight has nothing to share out and stays at zero.
    if (!(b > 0)) continue;
    // The forward weight is a percentage. With 20 right and 30 left the total is 50, and a forward
    // weight of 70 makes it 35 right and 15 left.
    right->setValue(b * forward / 100);
    // What the right-bound edit shows (rounded to its decimals) keeps the sum.
    left->setValue(b - right->value());
  }
}

// Copies the scoring page into the preferences in memory, which takes effect at once, and then
// into the registry. The weights are saved as entered, without the scaling to a sum of 1 that
// storeOptions applies.
void TOptimizeForm::saveAsDefault() {
  DefaultParamRecord& defaults = Preferences().DefaultParams;
  defaults.StartTimeTrimmedScoreFactor = float(StartTimeTrimmed->value());
  defaults.EndTimeTrimmedScoreFactor = float(EndTimeTrimmed->value());
  defaults.PartialBandsScoreFactor = float(PartialBandsCredit->value());
  defaults.AsymmetryScoreFactor = float(DirectionalAsymmetry->value());
  TDiagramTimingPlanRecord& plan = Preferences().DefaultDiagramTimingPlan;
  // Clears every category first, so those without a row on the page do not keep older defaults.
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    defaults.ModalBandWeight[c] = 0;
    for (int d = 0; d < kArterialDirectionCount; ++d) plan.ModalDirectionalBandWeight[c][d] = 0;
  }
  for (const WeightRow& wr : kWeightRows) {
    float total = 0;
    for (int d = 0; d < kArterialDirectionCount; ++d) {
      const float v = float(BandWeightFactor[wr.Category][d]->value() / 100);
      plan.ModalDirectionalBandWeight[wr.Category][d] = v;
      total += v;
    }
    // The category's weight is the sum over both directions: 30 and 20 percent give 0.5.
    defaults.ModalBandWeight[wr.Category] = total;
  }
  // Both outlive the run: the next start reads them back.
  TRegistry reg;
  if (reg.OpenKey(kProgramKey, true)) {
    // The records are written as raw bytes, so a change to the layout of either structure also
    // changes what is stored under its value.
    reg.WriteBinaryData(QString::fromLatin1(kDefaultsValue), &defaults, int(sizeof defaults));
    reg.WriteBinaryData(QString::fromLatin1(kDiagramTimingPlanDefaultsValue), &plan, int(sizeof plan));
  }
}

// Writes every option back and marks the document as changed. It uses the route without a null
// check, so the caller must have made sure that the diagram still exists, as done does.
void TOptimizeForm::storeOptions() {
  TDiagramRoute* route = OptimizeArtFrame;
  DocumentContext& doc = DocumentContext::instance();
  doc.DocumentSaved = false;
  TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
  TNetworkTimingPlanRecord& netPlan = doc.currentTimingPlan();
  TDiagramTimingPlanRecord& dgmPlan = route->CurrentPlanRecord();

  // Stored counting from 1, to match loadOptions; an empty combo box has index -1 and gives 0.
  wide.StableOffsetInt = uint16_t(StableIntersection->currentIndex() + 1);
  wide.OptimizationOptions =
      uint8_t((OptimizePhaseSequences->isChecked() ? 1 : 0) | (OptimizeSplits->isChecked() ? 2 : 0));
  netPlan.OptimizeCycleLength = OptimizeCycleLength->isChecked() ? 1 : 0;
  const double low = LowCycleLength->value();
  const double high = HighCycleLength->value();
  // Limits entered the wrong way round are put in order, so 120 and 80 are stored as 80 to 120.
  // Neither may fall below the minimum found when the form was loaded.
  netPlan.MinCycleLength = float(std::max<double>(std::min(low, high), MinimumCycleLength));
  netPlan.MaxCycleLength = float(std::max<double>(std::max(low, high), MinimumCycleLength));
  SetOptimizationCycleIncrement(validIncrement(float(CycleIncrement->value())));
  {
    TRegistry reg;
    const float increment = OptimizationCycleIncrement();
    // The same value and the same 4 bytes that loadOptions looks for.
    if (reg.OpenKey(kProgramKey, true)) reg.WriteBinaryData(QString::fromLatin1(kOptimizationValue), &increment, 4);
  }
  dgmPlan.OptimalCriticalVCRatio = float(OptimalCriticalVCRatio->value());

  // Starts at zero, so hidden edits and categories without a row count as no weight.
  float weights[kSpeedCategoryCount][kArterialDirectionCount] = {};
  double sum = 0;
  for (const WeightRow& wr : kWeightRows)
    for (int d = 0; d < kArterialDirectionCount; ++d) {
      QDoubleSpinBox* edit = BandWeightFactor[wr.Category][d];
      // isHidden is true only of edits hidden themselves. Testing isVisible instead would also
      // drop the weights whenever another page is in front.
      if (edit->isHidden()) continue;
      weights[wr.Category][d] = float(edit->value() / 100);
      sum += weights[wr.Category][d];
    }
  // Weights are meant to add up to 1, with half a percent allowed for rounding. Entries of 60 and
  // 20 percent sum to 0.8 and become 0.75 and 0.25. If all are zero there is nothing to scale, and
  // the defaults are used.
  if (std::fabs(sum - 1) > 0.005) {
    if (sum > 0) {
      for (auto& category : weights)
        for (float& v : category) v = float(v / sum);
    } else {
      GetDefaultDirectionalBandWeights(weights);
    }
  }
  // Copies the array whole, so both must keep the same element type and dimensions.
  std::memcpy(dgmPlan.ModalDirectionalBandWeight, weights, sizeof weights);
  wide.AsymmetryScoreFactor = float(DirectionalAsymmetry->value());
  wide.PartialBandsScoreFactor = float(PartialBandsCredit->value());
  wide.StartTimeTrimmedScoreFactor = float(StartTimeTrimmed->value());
  wide.EndTimeTrimmedScoreFactor = float(EndTimeTrimmed->value());
  wide.SignalsPerGroup = uint16_t(SignalsPerGroup->value());
  const int tag = OptimizationRange->checkedId();
  // Anything but a known id, including -1 for no button checked, is stored as 0.
  wide.OptimizationRange = TOptimizationRangeIndex(tag >= 0 && tag < kOptimizationRangeCount ? tag : 0);
  const std::vector<IntersectionLink*> nodes = nodesOf(route);
  // The list has one row fewer than there are nodes, so the last intersection's flag is left as it
  // is. The second limit covers a chain that has become shorter while the form was open.
  for (int i = 0; i < SectionBoundaryList->count() && i < int(nodes.size()); ++i)
    nodes[size_t(i)]->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection =
        SectionBoundaryList->item(i)->checkState() == Qt::Checked ? 0 : 1;
}

void TOptimizeForm::done(int result) {
  // Kept for any way of closing, even if the diagram is gone.
  rememberedOptimizePage() = Pages->currentIndex();
  // A diagram gone while the form was open has nothing left to store into.
  if (OptimizeArtFrame && Diagrams().IndexOf(OptimizeArtFrame) >= 0) {
    if (SaveAsDefault->isChecked()) saveAsDefault();
    const bool ok = result == QDialog::Accepted;
    // Looked up afresh, since diagrams may have been added or removed since the constructor took
    // the index.
    OptimizeArtFrameIndex = Diagrams().IndexOf(OptimizeArtFrame);
    // The undo step must be added before storeOptions overwrites the records. Its second argument
    // is true only for OK with the cycle search on, and its last one marks a dialog that was not
    // accepted.
    DocumentUndoList().Add(
        std::make_unique<TUndoOptimizeDgm>(OptimizeArtFrameIndex, ok && OptimizeCycleLength->isChecked(), !ok));
    storeOptions();
  }
  // Comes last because it emits finished: by the time RunOptimizeFormModal or another listener
  // hears of it, the options are stored.
  QDialog::done(result);
}
