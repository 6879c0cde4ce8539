// The optimizer dialog and the through volume ratios dialog, opened from the
// Optimize menu of the real main window on the sample (Lakeshore Boulevard,
// eastbound, in focus): what they show, what closing stores (Cancel
// included, with an undo step of the options only), the cycle increment and
// the program defaults they write.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "appbase/PreferenceRecords.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/OffsetOptimizer.h"
#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/OptimizeForm.h"
#include "network/windows/VolumeRatiosForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/MainWindow.h"
#include "tests/common/DialogAnswers.h"
#include "tests/documents/DocumentFixtures.h"

namespace {

// Opens the optimizer dialog and its nested volume ratios dialog from the main window's menu and
// checks them against the document's records. Each test writes the diagram's record or the current
// timing plan, hands optimizeWith a callback that works on the open form and returns its closing
// code, and then reads the records, the undo list or the registry back. The ratios dialog is
// answered in the same way through ratios_, which has to be set before the form's Calculate button
// is clicked. Most callbacks return Rejected, because closing stores the options even then. The
// start-up in SetUp comes before anything else, since form_ and lake_ are valid only after it.
class OptimizeDialogs : public ::testing::Test {
 protected:
  // The reset comes before the start-up. A fatal failure inside StartOnSample ends SetUp at once,
  // so no diagram is looked up in a window that did not start. The name check pins the first
  // diagram, because the tests count on its five intersections and its eastbound direction.
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir_, QSize(1200, 800), startup_, form_));
    lake_ = Diagrams().At(0);
    ASSERT_EQ(lake_->ArterialParameters.ArterialWide.ShortNameOfDiagram.get(), QStringLiteral("Lakeshore Boulevard"));
  }
  // optimizeWith registers a handler that holds references to its own locals and does not take it
  // off again, so it is taken off here for the same three dialog types.
  void TearDown() override { TestDialogs().Off<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>(); }

  // Opens the optimizer dialog through the menu; fill fills it in and
  // returns how it closes.
  void optimizeWith(std::function<int(TOptimizeForm&)> fill) {
    // Set only when the handler meets the optimizer form; checked at the end, because the checks
    // inside fill would otherwise be skipped silently if no dialog opened.
    bool shown = false;
    // One handler answers all three dialog types and tells them apart by dynamic_cast.
    TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>([&](QDialog& d) {
      // The ratios dialog opens while fill is still running, so this handler is entered a second
      // time inside the first call. A test that set no ratios_ gets it cancelled.
      if (auto* v = dynamic_cast<TVolumeRatiosForm*>(&d)) return ratios_ ? ratios_(*v) : int(QDialog::Rejected);
      auto* f = dynamic_cast<TOptimizeForm*>(&d);
      // The cycle length chooser matches neither cast and ends here, cancelled.
      if (!f) return int(QDialog::Rejected);
      shown = true;
      return fill(*f);
    });
    // Brings the enabled states up to date with what the test has just written to the records; a
    // disabled action would ignore trigger().
    form_->CommandSet->UpdateActions();
    QAction* a = form_->findChild<QAction*>(QStringLiteral("OptimizeOffsetsAction"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(shown) << "the optimizer dialog did not open";
  }
  // Returns a reference, so a test's assignments go straight into the live record that the dialog
  // reads.
  static TArterialWideRecord& wideOf(TDiagramRoute* r) { return r->ArterialParameters.ArterialWide; }
  static TNetworkTimingPlanRecord& netPlan() { return DocumentContext::instance().currentTimingPlan(); }
  // Each row is a speed category with its eastbound and westbound percent; index 0 is DIRight,
  // index 1 DILeft. The four categories are zeroed first, so weights the form opened with do not
  // count in the sum that closing divides by. An empty list therefore leaves nothing but zeros.
  static void setWeights(TOptimizeForm& f, std::initializer_list<std::pair<int, std::pair<double, double>>> rows) {
    for (int c : {scDesignSpeed, scBusSpeed, scLightRailSpeed, scBicycle})
      for (int d = 0; d < 2; ++d) f.BandWeightFactor[c][d]->setValue(0);
    for (const auto& [c, w] : rows) {
      f.BandWeightFactor[c][0]->setValue(w.first);
      f.BandWeightFactor[c][1]->setValue(w.second);
    }
  }

  // Members are destroyed in reverse order: the start-up goes before the message sink, the
  // settings scope and the store, which therefore outlive it. Keep these declarations above
  // startup_.
  std::unique_ptr<SettingsStore> settings_ = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope_{settings_.get()};
  RecordingMessageSink sink_;
  ScopedMessageSink sinkScope_{&sink_};
  QTemporaryDir dir_;
  std::unique_ptr<CorvantaStartup> startup_;
  // Plain pointers into what the start-up and the document hold; the fixture deletes neither.
  TCorvantaMainForm* form_ = nullptr;
  TDiagramRoute* lake_ = nullptr;
  // Fills the through volume ratios dialog when the optimizer dialog opens it.
  std::function<int(TVolumeRatiosForm&)> ratios_;
};

TEST_F(OptimizeDialogs, OpensWithTheDiagramsOptionsAndItsIntersections) {
  // The record counts intersections from 1 and the combo box from 0, so 3 must open as index 2.
  wideOf(lake_).StableOffsetInt = 3;
  wideOf(lake_).OptimizationRange = OROptimizeInFixedSizeSections;
  wideOf(lake_).SignalsPerGroup = 4;
  wideOf(lake_).OptimizationOptions = 1;
  wideOf(lake_).AsymmetryScoreFactor = -1.5f;
  // Stored as a fraction and edited as a percentage: 0.25 shows as 25.
  lake_->CurrentPlanRecord().ModalDirectionalBandWeight[scBusSpeed][DILeft] = 0.25f;
  IntersectionLink* second = lake_->FirstIntersect[0]->NextIntersect[0];
  // The mark on the second intersection ends a section after it, so it unchecks row 1 (second and
  // third) and leaves row 0 (first and second) checked.
  second->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection = 1;
  optimizeWith([&](TOptimizeForm& f) {
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Optimize Arterial Offsets"));
    EXPECT_EQ(f.WeightColumnLabel[DIRight]->text(), QStringLiteral("Eastbound"));
    EXPECT_EQ(f.WeightColumnLabel[DILeft]->text(), QStringLiteral("Westbound"));
    // The edit found by its object name and the one in the array must be the same widget.
    EXPECT_EQ(f.findChild<QDoubleSpinBox*>(QStringLiteral("BusBandWeightFactorLeft")),
              f.BandWeightFactor[scBusSpeed][DILeft]);
    EXPECT_DOUBLE_EQ(f.BandWeightFactor[scBusSpeed][DILeft]->value(), 25);
    EXPECT_DOUBLE_EQ(f.DirectionalAsymmetry->value(), -1.5);
    EXPECT_TRUE(f.OptimizePhaseSequences->isChecked());
    EXPECT_FALSE(f.OptimizeSplits->isChecked());
    // Five intersections to choose from, hence four neighbouring pairs in the boundary list below.
    EXPECT_EQ(f.StableIntersection->count(), 5);
    EXPECT_EQ(f.StableIntersection->currentIndex(), 2);
    EXPECT_EQ(f.OptimizationRange->checkedId(), 1);
    EXPECT_EQ(f.SignalsPerGroup->value(), 4);
    EXPECT_TRUE(f.SignalsPerGroup->isEnabled());
    EXPECT_FALSE(f.SectionBoundaryList->isEnabled());
    // One row per pair of neighbours; a marked boundary is unchecked.
    EXPECT_EQ(f.SectionBoundaryList->count(), 4);
    EXPECT_EQ(f.SectionBoundaryList->item(0)->text(),
              QStringLiteral("%1 -- %2")
                  .arg(lake_->FirstIntersect[0]->IntersectionParameters->NameOfIntAndID(),
                       second->IntersectionParameters->NameOfIntAndID()));
    EXPECT_EQ(f.SectionBoundaryList->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(f.SectionBoundaryList->item(1)->checkState(), Qt::Unchecked);
    // The range buttons enable what belongs to them.
    f.OptimizationRange->button(2)->click();
    EXPECT_FALSE(f.SignalsPerGroup->isEnabled());
    EXPECT_TRUE(f.SectionBoundaryList->isEnabled());
    return int(QDialog::Rejected);
  });
}

TEST_F(OptimizeDialogs, CycleRangeOpensFromThePlanAndNeverBelowTheHardMinimum) {
  // The lowest cycle the dialog may offer, computed from the network and not from the plan's
  // stored range.
  const double hard = GetMinimumNetworkCycleLength(true);
  // The last case uses a cycle 15 below this, which has to stay a positive length.
  ASSERT_GT(hard, 20);
  const float cycle = netPlan().CycleLength;
  struct Case {
    const char* name;
    float cycle, minCycle, maxCycle;
    double low, high;
  };
  // With a hard minimum of 60 and a cycle of 100, an unset range opens as 90 to 110 and a stored
  // one as 80 to 130. A stored 105 to 109 leaves the cycle out, so its low end drops to 100 and
  // its high end stays. In the last case the cycle is 45, and 35 to 55 lies wholly below the
  // minimum, so both ends become 60.
  const Case cases[] = {
      {"unset", cycle, 0, 0, std::max<double>(cycle - 10, hard), cycle + 10},
      {"stored", cycle, cycle - 20, cycle + 30, std::max<double>(cycle - 20, hard), cycle + 30},
      {"range beside the cycle", cycle, cycle + 5, cycle + 9, cycle, cycle + 9},
      // Only the record's cycle is set below the hard minimum: both ends clamp.
      {"below the hard minimum", float(hard - 15), 0, 0, hard, hard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three fields are written for every case, because closing the dialog stores into the plan
    // and a case must not start from the previous one's values.
    netPlan().CycleLength = c.cycle;
    netPlan().MinCycleLength = c.minCycle;
    netPlan().MaxCycleLength = c.maxCycle;
    optimizeWith([&](TOptimizeForm& f) {
      EXPECT_NEAR(f.MinimumCycleLength, hard, 1e-3);
      EXPECT_NEAR(f.LowCycleLength->value(), c.low, 0.05);
      EXPECT_NEAR(f.HighCycleLength->value(), c.high, 0.05);
      return int(QDialog::Rejected);
    });
  }
  // Puts the sample's own cycle back after the case that lowered it.
  netPlan().CycleLength = cycle;
}

TEST_F(OptimizeDialogs, EnablingFollowsLocksOneWayArteriesAndScalableSplits) {
  // A locked network cycle: no cycle search, even when it was asked for.
  netPlan().OptimizeCycleLength = 1;
  // The plan asks for a cycle search and locks the cycle at once; the lock has to win.
  netPlan().setCycleOption(coCycleLengthLocked, true);
  optimizeWith([](TOptimizeForm& f) {
    EXPECT_FALSE(f.OptimizeCycleLength->isEnabled());
    EXPECT_FALSE(f.OptimizeCycleLength->isChecked());
    EXPECT_TRUE(f.OptimizePhaseSequences->isEnabled());
    EXPECT_TRUE(f.OptimizeSplits->isEnabled());
    return int(QDialog::Rejected);
  });
  // The request was 1 before the dialog opened, so the 0 comes from the cancelled dialog. That is
  // why it is set to 1 again before the unlocked case.
  EXPECT_EQ(netPlan().OptimizeCycleLength, 0) << "closing stores the unchecked group";
  netPlan().setCycleOption(coCycleLengthLocked, false);
  netPlan().OptimizeCycleLength = 1;
  optimizeWith([](TOptimizeForm& f) {
    EXPECT_TRUE(f.OptimizeCycleLength->isEnabled());
    EXPECT_TRUE(f.OptimizeCycleLength->isChecked());
    return int(QDialog::Rejected);
  });

  // One-way westbound: no eastbound weights, no lead/lag choice.
  wideOf(lake_).OneWayForbiddenDirection = DIRight;
  optimizeWith([](TOptimizeForm& f) {
    EXPECT_TRUE(f.WeightColumnLabel[DIRight]->isHidden());
    EXPECT_TRUE(f.BandWeightFactor[scDesignSpeed][DIRight]->isHidden());
    EXPECT_FALSE(f.BandWeightFactor[scDesignSpeed][DILeft]->isHidden());
    EXPECT_FALSE(f.OptimizePhaseSequences->isEnabled());
    // What the hidden edit holds is not stored.
    f.BandWeightFactor[scDesignSpeed][DIRight]->setValue(70);
    // setWeights fills the hidden eastbound edit too, so 70 and 30 are both in the form when it
    // closes.
    setWeights(f, {{scDesignSpeed, {70, 30}}});
    return int(QDialog::Rejected);
  });
  // The hidden 70 is left out before the sum is taken: westbound becomes 30 / 30 = 1 and not 30 /
  // 100 = 0.3.
  EXPECT_FLOAT_EQ(lake_->CurrentPlanRecord().ModalDirectionalBandWeight[scDesignSpeed][DIRight], 0);
  EXPECT_FLOAT_EQ(lake_->CurrentPlanRecord().ModalDirectionalBandWeight[scDesignSpeed][DILeft], 1);
  // Neither of the artery's two directions is forbidden any more, so the splits below are judged
  // without the one-way rule.
  wideOf(lake_).OneWayForbiddenDirection = DIInto;

  // Every artery movement holding fixed seconds: splits cannot be optimized.
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  // Goes through every approach and movement of the current plan at each intersection; one
  // movement left scalable could be enough to keep the splits available.
  for (IntersectionLink* n = lake_->FirstIntersect[0]; n; n = n->NextIntersect[0])
    for (auto& a : n->IntersectionParameters->TimingPlan[size_t(plan)].ApproachData)
      for (auto& m : a.MovementData) m.SplitFlexibility = SFFixedSeconds;
  // Options are set in the record beforehand, so the disabled state below comes from the fixed
  // seconds and not from an empty record.
  wideOf(lake_).OptimizationOptions = 2;
  optimizeWith([](TOptimizeForm& f) {
    EXPECT_FALSE(f.HasScalableSplits);
    EXPECT_FALSE(f.OptimizeSplits->isEnabled());
    EXPECT_FALSE(f.OptimalCriticalVCRatio->isEnabled());
    return int(QDialog::Rejected);
  });
}

// The form is changed in several places and cancelled; the test then follows the change through
// the record, the undo list and one undo.
TEST_F(OptimizeDialogs, CancelStoresTheOptionsWithAnOptionsOnlyUndoStep) {
  TArterialWideRecord before{};
  // Taken before the dialog opens; both later comparisons must find the intersections byte for
  // byte the same, after closing and after the undo.
  const IntersectionBytes opened = IntersectionBytesOf();
  const int steps = DocumentUndoList().Count();
  optimizeWith([&](TOptimizeForm& f) {
    before = wideOf(lake_);  // as the form opened (it names the stable intersection)
    f.StableIntersection->setCurrentIndex(1);
    f.OptimizationRange->button(OROptimizeInFixedSizeSections)->click();
    f.SignalsPerGroup->setValue(3);
    f.OptimizePhaseSequences->setChecked(true);
    f.StartTimeTrimmed->setValue(-2.5);
    return int(QDialog::Rejected);
  });
  // Combo index 1 is stored as intersection 2.
  EXPECT_EQ(wideOf(lake_).StableOffsetInt, 2);
  EXPECT_EQ(wideOf(lake_).OptimizationRange, OROptimizeInFixedSizeSections);
  EXPECT_EQ(wideOf(lake_).SignalsPerGroup, 3);
  // Looks at the phase sequence bit alone; the other options are not what this test changes.
  EXPECT_EQ(wideOf(lake_).OptimizationOptions & 1, 1);
  EXPECT_FLOAT_EQ(wideOf(lake_).StartTimeTrimmedScoreFactor, -2.5f);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  // The optimizer did not run: no offset moved.
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), opened), "");
  // Five edits make one step, not five. The check is fatal because the next line reads the last
  // operation.
  ASSERT_EQ(DocumentUndoList().Count(), steps + 1);
  EXPECT_EQ(DocumentUndoList().GetLastOperation()->GetMenuCaption(), QStringLiteral("Optimization Options"));

  // Refreshes Undo after the new step, since a disabled action would not run when triggered.
  form_->FileActions->UpdateActions();
  form_->FileActions->EditUndo->trigger();
  // Undo returns to the record as it was with the form open, not as it was before the dialog was
  // called.
  EXPECT_EQ(wideOf(lake_).StableOffsetInt, before.StableOffsetInt);
  EXPECT_EQ(wideOf(lake_).OptimizationRange, before.OptimizationRange);
  EXPECT_EQ(wideOf(lake_).SignalsPerGroup, before.SignalsPerGroup);
  EXPECT_EQ(wideOf(lake_).OptimizationOptions, before.OptimizationOptions);
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), opened), "");
}

TEST_F(OptimizeDialogs, WeightsAreStoredAsFractionsOfTheirSum) {
  // Only the last case falls back on these defaults: the bus weight of 0.8 is then shared as 0.4
  // for each direction, and the cars get nothing.
  Preferences().DefaultParams.ModalBandWeight[scDesignSpeed] = 0;
  Preferences().DefaultParams.ModalBandWeight[scBusSpeed] = 0.8f;
  struct Case {
    const char* name;
    double carsE, carsW, busE, busW;
    float storedCarsE, storedCarsW, storedBusE, storedBusW;
  };
  // A sum of 60 percent is scaled up, 30 / 60 = 0.5. A sum of 100.4 is close enough to 100 to be
  // stored as entered, 0.504 included, while 101 is divided out to about 0.495 and 0.505. The
  // order matters for the last case: the bus weights stored before it are both zero.
  const Case cases[] = {
      {"30 and 30 percent", 30, 30, 0, 0, 0.5f, 0.5f, 0, 0},
      {"whole", 60, 20, 15, 5, 0.6f, 0.2f, 0.15f, 0.05f},
      {"within the tolerance", 50, 50.4, 0, 0, 0.5f, 0.504f, 0, 0},
      {"beyond it", 50, 51, 0, 0, float(0.5 / 1.01), float(0.51 / 1.01), 0, 0},
      {"nothing: the defaults", 0, 0, 0, 0, 0, 0, 0.4f, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    optimizeWith([&](TOptimizeForm& f) {
      setWeights(f, {{scDesignSpeed, {c.carsE, c.carsW}}, {scBusSpeed, {c.busE, c.busW}}});
      return int(QDialog::Rejected);
    });
    float w[kSpeedCategoryCount][2];  // the packed record's array, copied out
    std::memcpy(w, lake_->CurrentPlanRecord().ModalDirectionalBandWeight, sizeof w);
    EXPECT_NEAR(w[scDesignSpeed][DIRight], c.storedCarsE, 1e-6);
    EXPECT_NEAR(w[scDesignSpeed][DILeft], c.storedCarsW, 1e-6);
    EXPECT_NEAR(w[scBusSpeed][DIRight], c.storedBusE, 1e-6);
    EXPECT_NEAR(w[scBusSpeed][DILeft], c.storedBusW, 1e-6);
    // setWeights does not touch this category, and neither scaling nor the defaults may give it a
    // weight.
    EXPECT_EQ(w[scPostedSpeedLimit][DIRight], 0);
  }
}

// An increment that is too small is replaced by 1, not raised to the nearest allowed value: 0.3 is
// stored as 1, while 0.5 stays.
TEST_F(OptimizeDialogs, CycleIncrementIsStoredInTheRegistryAndAtLeastSearchable) {
  struct Case {
    double entered;
    float stored;
  };
  for (const Case& c : {Case{0.3, 1.0f}, Case{2.5, 2.5f}, Case{0.5, 0.5f}}) {
    SCOPED_TRACE(c.entered);
    optimizeWith([&](TOptimizeForm& f) {
      // Without this the spin box would clamp 0.3 to its own minimum, and the rule applied on
      // closing would not be reached.
      f.CycleIncrement->setMinimum(0);  // what a typed value could be before the edit's limit
      f.CycleIncrement->setValue(c.entered);
      return int(QDialog::Rejected);
    });
    // The value the program works with and the four bytes in the registry are checked separately,
    // as either could be left behind.
    EXPECT_EQ(OptimizationCycleIncrement(), c.stored);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
    const QByteArray bytes = reg.ReadBinary(QString::fromLatin1(kOptimizationValue));
    // The copy below reads exactly four bytes, so the size has to be right first.
    ASSERT_EQ(bytes.size(), 4);
    float stored = 0;
    std::memcpy(&stored, bytes.constData(), 4);
    EXPECT_EQ(stored, c.stored);
  }
  // A damaged stored value (not a number) opens as 1; so does one below 0.4.
  for (float damaged : {std::nanf(""), 0.1f}) {
    // Written anew for each damaged value, just before opening, so the dialog has to read the
    // registry and not a value kept from earlier.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    reg.WriteBinaryData(QString::fromLatin1(kOptimizationValue), &damaged, 4);
    optimizeWith([](TOptimizeForm& f) {
      EXPECT_DOUBLE_EQ(f.CycleIncrement->value(), 1);
      return int(QDialog::Rejected);
    });
  }
}

TEST_F(OptimizeDialogs, SaveAsDefaultWritesOnlyTheScoringAndWeightBytesOfTheDefaults) {
  // A defaults record whose every byte is known.
  unsigned char pattern[sizeof(DefaultParamRecord)];
  // Multiplying by 7 repeats no value within 256 consecutive bytes, so a byte written to the wrong
  // place or shifted shows up. The values run 3, 10, 17 and wrap past 255: byte 36 is 255, byte 37
  // is 6.
  for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 3);
  // The same pattern goes into the preferences in memory and into the registry, so both start out
  // equal and a difference can only come from the dialog.
  std::memcpy(&Preferences().DefaultParams, pattern, sizeof pattern);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    reg.WriteBinaryData(QString::fromLatin1(kDefaultsValue), pattern, int(sizeof pattern));
  }
  // The unsaved pass runs first, while the registry still holds the bare pattern; the saving pass
  // changes it.
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "not saved");
    optimizeWith([&](TOptimizeForm& f) {
      f.StartTimeTrimmed->setValue(-3);
      f.EndTimeTrimmed->setValue(0.5);
      f.PartialBandsCredit->setValue(2);
      f.DirectionalAsymmetry->setValue(-1.25);
      setWeights(f, {{scDesignSpeed, {40, 20}}, {scBicycle, {10, 30}}});
      f.SaveAsDefault->setChecked(save);
      return int(QDialog::Rejected);
    });
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
    const QByteArray bytes = reg.ReadBinary(QString::fromLatin1(kDefaultsValue));
    // Fatal, because the loop below indexes all 364 bytes.
    ASSERT_EQ(bytes.size(), 364);
    // Without saving, every byte must match the pattern. With saving, bytes 304 to 339 are exempt:
    // 36 bytes, the nine floats checked below.
    for (int i = 0; i < 364; ++i)
      if (!save || i < 304 || i >= 340) ASSERT_EQ(static_cast<unsigned char>(bytes[i]), pattern[i]) << "byte " << i;
    if (!save) continue;
    float f[9];
    std::memcpy(f, bytes.constData() + 304, sizeof f);
    // Four scoring values, then one weight per speed category with both directions added: cars 40
    // + 20 percent give 0.6, bicycles 10 + 30 give 0.4, the three between them 0.
    const float expected[9] = {-3, 0.5f, 2, -1.25f, 0.6f, 0, 0, 0, 0.4f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(f[i], expected[i], 1e-6) << "Single " << i;
    // A diagram whose weights sum to nothing now takes the saved ones.
    optimizeWith([](TOptimizeForm& f) {
      setWeights(f, {});
      return int(QDialog::Rejected);
    });
    float w[kSpeedCategoryCount][2];  // the packed record's array, copied out
    std::memcpy(w, lake_->CurrentPlanRecord().ModalDirectionalBandWeight, sizeof w);
    // The saved 0.6 for cars comes back as 0.4 and 0.2, the two to one of the 40 and 20 stored
    // before, and not as equal halves. Bicycles likewise get 0.3 of their 0.4 westbound.
    EXPECT_NEAR(w[scDesignSpeed][DIRight], 0.4f, 1e-6);
    EXPECT_NEAR(w[scDesignSpeed][DILeft], 0.2f, 1e-6);
    EXPECT_NEAR(w[scBicycle][DILeft], 0.3f, 1e-6);
  }
}

TEST_F(OptimizeDialogs, CalculateSharesEachCategorysWeightByTheForwardVolumes) {
  // Through volumes (vph) of the five intersections, with two through lanes
  // each way: eastbound shares 10, 20, 30, 40 and 50 percent.
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  // Numbers the intersections from 0 as the loop walks the chain; the volumes below depend on it.
  int i = 0;
  for (IntersectionLink* n = lake_->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
    TIntersectionParameters& p = *n->IntersectionParameters;
    for (DirectionIndex d : {DIRight, DILeft}) {
      // Fixed lane counts and no shared lanes make the volume per lane predictable: the first
      // intersection's 100 vph over two through lanes shows as 50.
      p.Static.ApproachData[d].LaneGroupData[Thru].NumOfLanes = 2;
      p.Static.ApproachData[d].LaneGroupData[LftTrn].NumOfLanes = 1;
      p.Static.ApproachData[d].LaneGroupData[RghtTrn].NumOfLanes = 1;
      for (auto& g : p.Static.ApproachData[d].LaneGroupData) g.Shared = 0;
    }
    // The two directions add up to 1000 everywhere, so the eastbound share is a round number: 100
    // of 1000 is 10 percent, 500 of 1000 is 50.
    p.TimingPlan[size_t(plan)].ApproachData[DIRight].LaneGroupData[Thru].Volume = uint16_t(100 * (i + 1));
    p.TimingPlan[size_t(plan)].ApproachData[DILeft].LaneGroupData[Thru].Volume = uint16_t(1000 - 100 * (i + 1));
  }
  struct Case {
    const char* name;
    int summary;                   // item of SummaryType
    std::vector<int> checkedRows;  // the rows checked (by clicking the first, with these selected)
    double forward;
    const char* shown;
  };
  // The checked shares are 10 to 50 percent: their average and median are 30 and their 25th
  // percentile is 20. Rows 1 and 3 hold 20 and 40, so the maximum is 40. With no row checked the
  // weighting falls back to even halves.
  const Case cases[] = {
      {"nothing checked", 0, {}, 50, "50.0 : 50.0"},      {"average", 0, {0, 1, 2, 3, 4}, 30, "30.0 : 70.0"},
      {"median", 11, {0, 1, 2, 3, 4}, 30, "30.0 : 70.0"}, {"25th percentile", 6, {0, 1, 2, 3, 4}, 20, "20.0 : 80.0"},
      {"maximum of two", 21, {1, 3}, 40, "40.0 : 60.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool calculated = false;
    optimizeWith([&](TOptimizeForm& f) {
      // Replaced for every case, since it refers to that case's values and to the local flag. It
      // must be in place before the click below opens the dialog.
      ratios_ = [&](TVolumeRatiosForm& v) {
        calculated = true;
        EXPECT_EQ(v.windowTitle(), QStringLiteral("Arterial Through Volume Ratios"));
        EXPECT_EQ(v.VolumesRatioListView->headerItem()->text(TVolumeRatiosForm::ciForwardVolume),
                  QStringLiteral("EBT Vol. (vphpl)"));
        EXPECT_EQ(v.VolumesRatioListView->headerItem()->text(TVolumeRatiosForm::ciReverse), QStringLiteral("WB (%)"));
        EXPECT_EQ(v.CurrentValueLabel->text(), QStringLiteral(" EB : WB weighting (%):"));
        EXPECT_EQ(v.SummaryType->count(), 22);
        EXPECT_EQ(v.SummaryType->itemText(11), QStringLiteral("Median"));
        EXPECT_EQ(v.SummaryType->itemText(6), QStringLiteral("25th Percentile"));
        QTreeWidget* list = v.VolumesRatioListView;
        EXPECT_EQ(list->topLevelItem(0)->text(TVolumeRatiosForm::ciForwardVolume), QStringLiteral("50"));
        EXPECT_EQ(list->topLevelItem(1)->text(TVolumeRatiosForm::ciForward), QStringLiteral("20"));
        v.SummaryType->setCurrentIndex(c.summary);
        if (!c.checkedRows.empty()) {
          for (int r : c.checkedRows) list->topLevelItem(r)->setSelected(true);
          // Checking one selected row checks every selected one.
          list->topLevelItem(c.checkedRows[0])->setCheckState(0, Qt::Checked);
        }
        // Looks at all five rows, so a row that was not selected must have stayed unchecked.
        for (int r = 0; r < 5; ++r) {
          const bool wanted = std::find(c.checkedRows.begin(), c.checkedRows.end(), r) != c.checkedRows.end();
          EXPECT_EQ(list->topLevelItem(r)->checkState(0) == Qt::Checked, wanted) << "row " << r;
        }
        EXPECT_NEAR(v.GetSummarizedForwardWeight(), c.forward, 1e-9);
        EXPECT_EQ(v.CurrentValue->text(), QString::fromLatin1(c.shown));
        // Accepted, because the form is expected to take over the computed weighting below.
        return int(QDialog::Accepted);
      };
      // Each category keeps its own total, and only its split changes: cars 30 + 50 = 80 become 24
      // and 56 at 30 percent forward, buses 10 + 10 = 20 become 6 and 14. A category at zero stays
      // there.
      setWeights(f, {{scDesignSpeed, {30, 50}}, {scBusSpeed, {10, 10}}});
      f.CalculateWeights->click();
      EXPECT_NEAR(f.BandWeightFactor[scDesignSpeed][DIRight]->value(), 80 * c.forward / 100, 0.005);
      EXPECT_NEAR(f.BandWeightFactor[scDesignSpeed][DILeft]->value(), 80 - 80 * c.forward / 100, 0.005);
      EXPECT_NEAR(f.BandWeightFactor[scBusSpeed][DIRight]->value(), 20 * c.forward / 100, 0.005);
      EXPECT_DOUBLE_EQ(f.BandWeightFactor[scLightRailSpeed][DIRight]->value(), 0);
      return int(QDialog::Rejected);
    });
    // Guards against a click that opened nothing, in which case none of the checks inside the
    // ratios dialog would have run.
    EXPECT_TRUE(calculated);
  }
}

// Every column of the volume ratios shows its header and its rows whole, a
// long intersection name included.
TEST_F(OptimizeDialogs, VolumeRatioColumnsShowLongNamesWhole) {
  const QString longName = QStringLiteral("Martin Luther King Jr. Boulevard & Northwest Expressway Ramps");
  // The name goes to the second intersection, so it has to appear in row 1 of the list.
  lake_->FirstIntersect[0]->NextIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(longName);
  bool shown = false;
  optimizeWith([&](TOptimizeForm& f) {
    ratios_ = [&](TVolumeRatiosForm& v) {
      shown = true;
      // Widths are measured only after the window is shown and its events are handled, when the
      // layout has settled.
      v.show();
      QApplication::processEvents();
      QTreeWidget* list = v.VolumesRatioListView;
      const QFontMetrics metrics(list->font());
      // An item view draws its text between two margins; less room elides it.
      const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
      EXPECT_EQ(list->topLevelItem(1)->text(TVolumeRatiosForm::ciIntersection), longName);
      // The first column's check box stands before its text.
      const int checkBox = list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list);
      for (int c = 0; c < list->columnCount(); ++c) {
        // Headers are measured by their bare text; the rows below also need the margins and, in
        // the first column, the check box.
        EXPECT_GE(list->columnWidth(c), metrics.horizontalAdvance(list->headerItem()->text(c))) << "header " << c;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
          EXPECT_GE(list->columnWidth(c),
                    metrics.horizontalAdvance(list->topLevelItem(r)->text(c)) + margin + (c == 0 ? checkBox : 0))
              << "column " << c << " row " << r;
      }
      // The window opens wide enough for every column, or as wide as the screen.
      const int screenWidth = v.screen() ? v.screen()->availableGeometry().width() : 0;
      // With no screen the width is 0, and the comparison with the window's width below would hold
      // for any window.
      EXPECT_GT(screenWidth, 0);
      EXPECT_TRUE(list->viewport()->width() >= list->header()->length() || v.width() >= screenWidth)
          << list->viewport()->width() << " for columns of " << list->header()->length() << ", window " << v.width()
          << " on a screen of " << screenWidth;
      v.hide();
      return int(QDialog::Rejected);
    };
    f.CalculateWeights->click();
    return int(QDialog::Rejected);
  });
  // All the width checks sit in the nested callback, so this proves that it ran.
  EXPECT_TRUE(shown);
}

}  // namespace
