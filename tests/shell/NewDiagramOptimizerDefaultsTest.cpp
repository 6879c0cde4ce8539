// A diagram made with File > New of the real main window starts with the
// preferred band weights and target v/c ratio, so that the optimizer has
// something to weigh; weights saved as the default from the optimizer dialog
// are what the next run's new diagrams start with.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <memory>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/OffsetOptimizer.h"
#include "model/OptimizeUtils.h"
#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/OptimizeForm.h"
#include "network/windows/VolumeRatiosForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"

namespace {

// Each test gets its own in-memory settings store, held by the fixture and not by the program, so
// a test can destroy startup_, start again and find the settings that the first run left.
class NewDiagramOptimizerDefaults : public ::testing::Test {
 protected:
  void SetUp() override { ResetForMainWindowTest(); }
  // The handlers can hold references to a test's locals, as the lambda that fills shown and target
  // does, so none may stay registered once the test body has returned.
  void TearDown() override {
    TestDialogs().OffAny();
    TestDialogs().Off<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>();
  }
  void start() {
    startup_ = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir_.path()));
    startup_->MainForm->resize(1200, 800);
    startup_->MainForm->show();
  }
  // File > New with a three-signal artery.
  TDiagramRoute* fileNew() {
    // The answer has to be in place before the action is triggered. Only the dialog asking for the
    // number of intersections is accepted, with 3; other dialogs that reach this handler are
    // rejected.
    TestDialogs().OnAny([](QDialog& d) {
      auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d);
      if (dlg) dlg->TheNumber->setValue(3);
      return int(dlg ? QDialog::Accepted : QDialog::Rejected);
    });
    DocumentContext::instance().DocumentSaved = true;
    QAction* a = startup_->MainForm->findChild<QAction*>(QStringLiteral("FileNew"));
    EXPECT_TRUE(a);
    if (a) a->trigger();
    QApplication::processEvents();
    // Null unless exactly one diagram exists afterwards, so callers assert the result before using
    // it.
    return Diagrams().Count() == 1 ? Diagrams().At(0) : nullptr;
  }
  // Registers fill as the answer to the optimizer dialog, then triggers the command. The handler
  // keeps its own copy of fill because it stays registered after this method returns. The other
  // two dialog types share the handler, fail the cast and are rejected.
  void optimizeWith(std::function<int(TOptimizeForm&)> fill) {
    TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>([fill](QDialog& d) {
      auto* f = dynamic_cast<TOptimizeForm*>(&d);
      return f ? fill(*f) : int(QDialog::Rejected);
    });
    // Brings the action's enabled state up to date first, since triggering a disabled QAction does
    // nothing.
    startup_->MainForm->CommandSet->UpdateActions();
    QAction* a = startup_->MainForm->findChild<QAction*>(QStringLiteral("OptimizeOffsetsAction"));
    ASSERT_TRUE(a && a->isEnabled());
    a->trigger();
    QApplication::processEvents();
  }
  struct Weights {
    float w[kSpeedCategoryCount][kArterialDirectionCount];
  };
  // Copies the whole matrix as raw bytes, which needs the plan's array to have the same element
  // type and dimensions as Weights::w.
  static Weights weightsOf(const TDiagramTimingPlanRecord& plan) {
    Weights out;
    std::memcpy(out.w, plan.ModalDirectionalBandWeight, sizeof out.w);
    return out;
  }

  // Members are destroyed in reverse order, so startup_, declared last, goes first, while the
  // store, the sink and the directory it was started with still exist.
  std::unique_ptr<SettingsStore> settings_ = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope_{settings_.get()};
  RecordingMessageSink sink_;
  ScopedMessageSink sinkScope_{&sink_};
  QTemporaryDir dir_;
  std::unique_ptr<CorvantaStartup> startup_;
};

TEST_F(NewDiagramOptimizerDefaults, FileNewStartsWithThePreferredWeightsAndTarget) {
  start();
  TDiagramRoute* route = fileNew();
  ASSERT_TRUE(route);
  ASSERT_FALSE(route->DiagramTimingPlan.empty());
  for (const TDiagramTimingPlanRecord& plan : route->DiagramTimingPlan) {
    const Weights w = weightsOf(plan);
    // The preferences weigh the cars' bands alone, half in each direction.
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      for (int d = 0; d < kArterialDirectionCount; ++d)
        EXPECT_FLOAT_EQ(w.w[c][d], c == scDesignSpeed ? 0.5f : 0.0f) << "category " << c << " direction " << d;
    EXPECT_FLOAT_EQ(plan.OptimalCriticalVCRatio, 0.9f);
  }
  // The optimizer sees bands worth something, and its dialog shows the weights.
  {
    // The quality is measured while this object lives; the block ends its life before the
    // optimizer dialog is opened.
    TTemporaryThroughBandActions bands(route);
    TBandQuality q;
    EXPECT_GT(GetBandWidthQuality(route, nullptr, nullptr, q), 0.0);
  }
  // The zeros make the expectations below fail if the dialog never opens.
  double shown[2] = {};
  double target = 0;
  optimizeWith([&](TOptimizeForm& f) {
    shown[0] = f.BandWeightFactor[scDesignSpeed][0]->value();
    shown[1] = f.BandWeightFactor[scDesignSpeed][1]->value();
    target = f.OptimalCriticalVCRatio->value();
    return int(QDialog::Rejected);
  });
  // The dialog shows weights in percent, so a stored 0.5 appears as 50, while the v/c ratio
  // appears unscaled.
  EXPECT_DOUBLE_EQ(shown[0], 50);
  EXPECT_DOUBLE_EQ(shown[1], 50);
  EXPECT_DOUBLE_EQ(target, 0.9);
}

TEST_F(NewDiagramOptimizerDefaults, WeightsSavedAsDefaultOutliveTheRun) {
  start();
  ASSERT_TRUE(fileNew());
  optimizeWith([](TOptimizeForm& f) {
    // Clearing these categories first leaves only the three weights set next, which add up to 30 +
    // 50 + 20 = 100.
    for (int c : {scDesignSpeed, scBusSpeed, scLightRailSpeed, scBicycle})
      for (int d = 0; d < 2; ++d) f.BandWeightFactor[c][d]->setValue(0);
    f.BandWeightFactor[scDesignSpeed][0]->setValue(30);
    f.BandWeightFactor[scDesignSpeed][1]->setValue(50);
    f.BandWeightFactor[scBicycle][1]->setValue(20);
    f.SaveAsDefault->setChecked(true);
    // Rejected on purpose: the weights are expected to become the default through the check box,
    // without the dialog being accepted.
    return int(QDialog::Rejected);
  });
  // The program ends and starts again with the same settings.
  startup_.reset();
  // The first program is already destroyed here. Left to the assignment in start(), the new one
  // would be built before the old one was released.
  ResetForMainWindowTest();
  start();
  TDiagramRoute* route = fileNew();
  ASSERT_TRUE(route);
  const Weights w = weightsOf(route->CurrentPlanRecord());
  // Percent entered in the dialog comes back as a fraction: 30 becomes 0.3.
  EXPECT_FLOAT_EQ(w.w[scDesignSpeed][0], 0.3f);
  EXPECT_FLOAT_EQ(w.w[scDesignSpeed][1], 0.5f);
  EXPECT_FLOAT_EQ(w.w[scBicycle][0], 0.0f);
  EXPECT_FLOAT_EQ(w.w[scBicycle][1], 0.2f);
  EXPECT_FLOAT_EQ(w.w[scBusSpeed][0], 0.0f);
}

// A stored default record that does not hold fractions is not taken; the
// totals of the defaults record are split evenly instead.
TEST_F(NewDiagramOptimizerDefaults, ADamagedStoredDefaultIsNotTaken) {
  TDiagramTimingPlanRecord damaged;
  // Starts from a valid record so that just two fields are bad: a weight far above 1 and a
  // negative ratio.
  SetDiagramTimingPlanToDefault(damaged);
  damaged.ModalDirectionalBandWeight[scDesignSpeed][0] = 1e30f;
  damaged.OptimalCriticalVCRatio = -4;
  {
    // The record is written before start(), so it is already stored when the program comes up.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    reg.WriteBinaryData(QString::fromLatin1(kDiagramTimingPlanDefaultsValue), &damaged, int(sizeof damaged));
  }
  start();
  TDiagramRoute* route = fileNew();
  ASSERT_TRUE(route);
  const Weights w = weightsOf(route->CurrentPlanRecord());
  // An even split of a total of 1.0 gives 0.5 each way. The ratio is back at 0.9 too, so neither
  // damaged field got through.
  EXPECT_FLOAT_EQ(w.w[scDesignSpeed][0], 0.5f);
  EXPECT_FLOAT_EQ(w.w[scDesignSpeed][1], 0.5f);
  EXPECT_FLOAT_EQ(route->CurrentPlanRecord().OptimalCriticalVCRatio, 0.9f);
}

}  // namespace
