// The optimizer's undo steps, driven through the Optimize menu of the real
// main window on the sample: the diagram file written after one Undo is the
// file written before the command, byte for byte; a run the user stops
// leaves the file and the undo list as they were.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/OffsetShifts.h"
#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/OptimizeForm.h"
#include "network/windows/VolumeRatiosForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/MainWindow.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/TestSupport.h"
#include "tests/documents/DocumentFixtures.h"

namespace {

// Runs Optimize Offsets on the sample with scrambled offsets and compares the bytes of the written
// document before and after the command. A test registers its dialog answers first, because
// triggering the action runs the dialog and the search to their end before it returns. It then
// reads the undo list's count and caption, steps back where a step is expected, and compares the
// bytes again. The settings store and the message sink live for one test only.
class OptimizeUndoFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir_, QSize(1200, 800), startup_, form_));
    lake_ = Diagrams().At(0);
    // Offsets far from a progression, and no held signal chosen yet (as in a
    // file from a program that keeps none).
    const double seconds[] = {17, 43, 5, 61, 29, 11, 37};
    int i = 0;
    // The index wraps after seven values, so an eighth intersection would be moved by 17 again.
    for (IntersectionLink* n = lake_->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i)
      IncLinkedOffsets(n, lake_, true, seconds[i % 7]);
    lake_->ArterialParameters.ArterialWide.StableOffsetInt = 0;
    QApplication::processEvents();
    TestDialogs().OnAny([](QDialog&) { return int(QDialog::Accepted); });
  }
  // The dialog answers sit behind a shared accessor and would otherwise carry over into the next
  // test. The timer is a child of the main window, so the QPointer guards against its having gone
  // first.
  void TearDown() override {
    TestDialogs().OffAny();
    TestDialogs().Off<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>();
    if (canceller_) canceller_->stop();
  }
  // The value fill returns closes the optimize dialog, so one helper serves both OK and Cancel. A
  // volume-ratio or cycle-table dialog that opens on the way is closed with Cancel.
  void optimize(std::function<int(TOptimizeForm&)> fill) {
    // fill is copied into the handler because the handler stays registered after this helper
    // returns.
    TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>([fill](QDialog& d) {
      auto* f = dynamic_cast<TOptimizeForm*>(&d);
      return f ? fill(*f) : int(QDialog::Rejected);
    });
    form_->CommandSet->UpdateActions();
    QAction* a = form_->findChild<QAction*>(QStringLiteral("OptimizeOffsetsAction"));
    ASSERT_TRUE(a && a->isEnabled());
    a->trigger();
    QApplication::processEvents();
  }
  void undo() {
    form_->FileActions->UpdateActions();
    ASSERT_TRUE(form_->FileActions->EditUndo->isEnabled());
    form_->FileActions->EditUndo->trigger();
    QApplication::processEvents();
  }
  // Has to be called before optimize(), which returns only when the run is over. The zero-interval
  // timer fires as the event loop turns, so it finds the progress dialog only while the run
  // processes events; a value above 0 shows that work has begun.
  void cancelPartWay() {
    canceller_ = new QTimer(form_);
    QObject::connect(canceller_, &QTimer::timeout, canceller_, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w);
            p && p->objectName() == QStringLiteral("OptimizerProgress") && p->value() > 0 && !p->wasCanceled()) {
          stopped_ = true;
          p->cancel();
        }
    });
    canceller_->start(0);
  }
  // Every option of the dialog moved away from what is stored.
  static void changeEveryOption(TOptimizeForm& f) {
    f.StableIntersection->setCurrentIndex(f.StableIntersection->count() - 1);
    // Flipped rather than set, so it differs from whatever was stored.
    f.OptimizePhaseSequences->setChecked(!f.OptimizePhaseSequences->isChecked());
    // The low end rises by 3 and the high end by 7, which keeps the range in order: 90 to 110
    // would become 93 to 117.
    f.LowCycleLength->setValue(f.LowCycleLength->value() + 3);
    f.HighCycleLength->setValue(f.HighCycleLength->value() + 7);
    f.OptimalCriticalVCRatio->setValue(0.777);
    f.DirectionalAsymmetry->setValue(-2.5);
    f.PartialBandsCredit->setValue(1.5);
    f.StartTimeTrimmed->setValue(-0.5);
    f.EndTimeTrimmed->setValue(0.25);
    f.BandWeightFactor[scDesignSpeed][0]->setValue(30);
    f.BandWeightFactor[scDesignSpeed][1]->setValue(50);
    f.BandWeightFactor[scBusSpeed][0]->setValue(20);
    f.SignalsPerGroup->setValue(f.SignalsPerGroup->value() == 3 ? 4 : 3);
  }

  // Members are destroyed in reverse order, so the scope lets go of the store before the store
  // itself is freed.
  std::unique_ptr<SettingsStore> settings_ = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope_{settings_.get()};
  RecordingMessageSink sink_;
  ScopedMessageSink sinkScope_{&sink_};
  QTemporaryDir dir_;
  std::unique_ptr<CorvantaStartup> startup_;
  TCorvantaMainForm* form_ = nullptr;
  TDiagramRoute* lake_ = nullptr;
  QPointer<QTimer> canceller_;
  bool stopped_ = false;
};

TEST_F(OptimizeUndoFile, OneUndoGivesBackTheWrittenFile) {
  struct Case {
    const char* name;
    bool lockCycle;    // the network cycle locked first (no cycle search)
    bool changeAll;    // every option edited
    bool ok;           // closed with OK (else Cancel: options only)
    const char* step;  // the undo step's caption
  } cases[] = {
      {"OK as stored", false, false, true, "Optimization"},
      {"OK with every option changed", false, true, true, "Optimization"},
      {"OK under a locked cycle", true, true, true, "Optimization"},
      {"Cancel with every option changed", false, true, false, "Optimization Options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock goes on before the bytes are taken, so it belongs to the state that undo must
    // return to.
    if (c.lockCycle) DocumentContext::instance().currentTimingPlan().setCycleOption(coCycleLengthLocked, true);
    const QByteArray before = WrittenDocumentBytes();
    const int steps = DocumentUndoList().Count();
    optimize([&](TOptimizeForm& f) {
      if (c.changeAll) changeEveryOption(f);
      return int(c.ok ? QDialog::Accepted : QDialog::Rejected);
    });
    ASSERT_EQ(DocumentUndoList().Count(), steps + 1);
    EXPECT_EQ(DocumentUndoList().GetLastOperation()->GetMenuCaption(), QString::fromLatin1(c.step));
    // Without this check a command that did nothing would pass the comparison after undo.
    EXPECT_NE(WrittenDocumentBytes(), before) << "the command changed nothing";
    undo();
    EXPECT_EQ(testsupport::firstDifference(WrittenDocumentBytes(), before), "");
    // The lock was set directly and not by the command, so undo does not take it off; the next
    // case needs it off.
    DocumentContext::instance().currentTimingPlan().setCycleOption(coCycleLengthLocked, false);
  }
}

TEST_F(OptimizeUndoFile, AStoppedRunLeavesTheFileAndNoUndoStep) {
  const QByteArray before = WrittenDocumentBytes();
  const int steps = DocumentUndoList().Count();
  cancelPartWay();
  optimize([](TOptimizeForm& f) {
    changeEveryOption(f);
    f.OptimizeCycleLength->setChecked(true);
    const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
    // These values replace the range changeEveryOption just set. A span of 60 s in steps of 1 s
    // gives up to 61 trial cycles, long enough for the timer to step in.
    f.LowCycleLength->setValue(cycle);
    f.HighCycleLength->setValue(cycle + 60);
    f.CycleIncrement->setValue(1);
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(stopped_) << "the run was not stopped part-way";
  // The options were edited and accepted before the run began, so equal bytes mean that they were
  // rolled back along with the offsets.
  EXPECT_EQ(testsupport::firstDifference(WrittenDocumentBytes(), before), "");
  EXPECT_EQ(DocumentUndoList().Count(), steps);
}

}  // namespace
