// The optimizer run from the Optimize menu of the real main window on the
// sample, with Lakeshore Boulevard's offsets scrambled: OK widens the bands
// and one Edit > Undo gives back every intersection's stored bytes; Cancel in
// the progress dialog part-way leaves them as they were; the diagram windows
// do not paint the intermediate offsets. Fine tuning likewise.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/OffsetShifts.h"
#include "model/OptimizeUtils.h"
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
#include "tests/documents/DocumentFixtures.h"
#include "tests/model/OptimizerReference.h"

namespace {

// Counts the paint events of every widget it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class OptimizeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir_, QSize(1200, 800), startup_, form_));
    lake_ = Diagrams().At(0);
    ASSERT_EQ(lake_->ArterialParameters.ArterialWide.ShortNameOfDiagram.get(), QStringLiteral("Lakeshore Boulevard"));
    // Offsets far from any good progression, moved with every linked instance.
    const double seconds[] = {17, 43, 5, 61, 29, 11, 37};
    int i = 0;
    for (IntersectionLink* n = lake_->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i)
      IncLinkedOffsets(n, lake_, true, seconds[i % 7]);
    QApplication::processEvents();
    // The yellow-trap notes a run may leave are read and closed.
    TestDialogs().OnAny([](QDialog&) { return int(QDialog::Accepted); });
  }
  void TearDown() override {
    TestDialogs().OffAny();
    TestDialogs().Off<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>();
    if (canceller_) canceller_->stop();
  }

  // The whole artery's score as the optimizer sees it. Scoring sets the
  // optimizer's band settings and puts them back (unlocked widths at their
  // defaults), so it is taken before the bytes are.
  double score(TBandQuality* quality = nullptr) {
    TTemporaryThroughBandActions bands(lake_);
    TBandQuality q;
    const double s = GetBandWidthQuality(lake_, nullptr, nullptr, q);
    if (quality) *quality = q;
    return s;
  }
  QAction* action(const char* name) {
    form_->CommandSet->UpdateActions();
    QAction* a = form_->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(a && a->isEnabled()) << name;
    return a;
  }
  // Optimize > Optimize Offsets with the options as stored, closed with OK;
  // prepare may change them first.
  void optimize(std::function<void(TOptimizeForm&)> prepare = {}) {
    TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>([prepare](QDialog& d) {
      if (auto* f = dynamic_cast<TOptimizeForm*>(&d); f && prepare) prepare(*f);
      return int(QDialog::Accepted);
    });
    action("OptimizeOffsetsAction")->trigger();
  }
  // Presses Cancel of the progress dialog once it shows some progress.
  void cancelPartWay() {
    canceller_ = new QTimer(form_);
    QObject::connect(canceller_, &QTimer::timeout, canceller_, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w);
            p && p->objectName() == QStringLiteral("OptimizerProgress") && p->value() > 0 && !p->wasCanceled()) {
          progressSeen_ = p->value();
          p->cancel();
        }
    });
    canceller_->start(0);
  }
  // Closes the clearance-time warnings a new cycle may bring, as they open.
  void closeWarningsAsTheyOpen() {
    auto* closer = new QTimer(form_);
    QObject::connect(closer, &QTimer::timeout, closer, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w);
            d && d->isVisible() && d->objectName() != QStringLiteral("OptimizerProgress"))
          d->reject();
    });
    closer->start(5);
  }
  void undo() {
    form_->FileActions->UpdateActions();
    form_->FileActions->EditUndo->trigger();
  }

  std::unique_ptr<SettingsStore> settings_ = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope_{settings_.get()};
  RecordingMessageSink sink_;
  ScopedMessageSink sinkScope_{&sink_};
  QTemporaryDir dir_;
  std::unique_ptr<CorvantaStartup> startup_;
  TCorvantaMainForm* form_ = nullptr;
  TDiagramRoute* lake_ = nullptr;
  QPointer<QTimer> canceller_;
  int progressSeen_ = 0;
};

TEST_F(OptimizeRun, OkWidensTheBandsAndOneUndoRestoresEveryIntersection) {
  TBandQuality before;
  const double start = score(&before);
  const IntersectionBytes scrambled = IntersectionBytesOf();
  const TNetworkTimingPlanRecord plan = DocumentContext::instance().currentTimingPlan();
  // The best the search could reach: a 5 s grid refined on the optimizer's
  // 0.5 s step around its best cells (a lower bound of the true optimum). The
  // search puts every record back.
  const double optimum = exhaustive::CoarseThenFine(lake_, 0, 5.0, optimizerreference::kFineStep, 5).Score;
  ASSERT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), scrambled), "");
  ASSERT_GT(optimum, start);

  optimize();
  TBandQuality after;
  const double result = score(&after);
  EXPECT_GT(result, start) << "the scrambled offsets leave room for wider bands";
  EXPECT_GE(result, optimum * (1 - optimizerreference::kMarginOfOptimum)) << "optimum " << optimum;
  std::printf("band score: start %.4f, optimizer %.4f, exhaustive %.4f\n", start, result, optimum);
  const double widthBefore =
      before.DirectionalBandQuality[0][scDesignSpeed] + before.DirectionalBandQuality[1][scDesignSpeed];
  const double widthAfter =
      after.DirectionalBandQuality[0][scDesignSpeed] + after.DirectionalBandQuality[1][scDesignSpeed];
  EXPECT_GT(widthAfter, widthBefore);
  EXPECT_NE(FirstIntersectionDifference(IntersectionBytesOf(), scrambled), "");
  ASSERT_TRUE(DocumentUndoList().GetLastOperation());
  EXPECT_EQ(DocumentUndoList().GetLastOperation()->GetMenuCaption(), QStringLiteral("Optimization"));

  undo();
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), scrambled), "");
  EXPECT_EQ(std::memcmp(&DocumentContext::instance().currentTimingPlan(), &plan, sizeof plan), 0);
}

TEST_F(OptimizeRun, CancelPartWayLeavesEveryIntersectionAsItWas) {
  (void)score();
  const IntersectionBytes scrambled = IntersectionBytesOf();
  const float cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  cancelPartWay();
  // A cycle search over many cycles: a run long enough to be stopped.
  optimize([](TOptimizeForm& f) {
    ASSERT_TRUE(f.OptimizeCycleLength->isEnabled());
    f.OptimizeCycleLength->setChecked(true);
    const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
    f.LowCycleLength->setValue(cycle);
    f.HighCycleLength->setValue(cycle + 60);
    f.CycleIncrement->setValue(1);
  });
  EXPECT_GT(progressSeen_, 0) << "the run was not stopped part-way";
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), scrambled), "");
  EXPECT_EQ(DocumentContext::instance().currentTimingPlan().CycleLength, cycle);
}

TEST_F(OptimizeRun, DiagramWindowsDoNotPaintWhileTheRunChangesOffsets) {
  PaintCounter counter;
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(lake_);
  ASSERT_TRUE(window);
  window->installEventFilter(&counter);
  for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(&counter);
  // The counter sees paints while nothing freezes them.
  window->update();
  for (QWidget* w : window->findChildren<QWidget*>()) w->update();
  QApplication::processEvents();
  ASSERT_GT(counter.paints, 0);
  counter.paints = 0;
  closeWarningsAsTheyOpen();
  // During the run (the cycle search makes it turn the event loop often).
  optimize([](TOptimizeForm& f) {
    f.OptimizeCycleLength->setChecked(true);
    // Cycles from the current one up: none shorter than the clearance times need.
    const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
    f.LowCycleLength->setValue(cycle);
    f.HighCycleLength->setValue(cycle + 10);
  });
  EXPECT_EQ(counter.paints, 0);
  // Afterwards the windows may paint again.
  EXPECT_TRUE(form_->updatesEnabled());
  EXPECT_TRUE(window->updatesEnabled());
  window->removeEventFilter(&counter);
  for (QWidget* w : window->findChildren<QWidget*>()) w->removeEventFilter(&counter);
}

TEST_F(OptimizeRun, FineTuningIsOneUndoStepAndACancelledOneLeavesNothing) {
  const double start = score();
  const IntersectionBytes scrambled = IntersectionBytesOf();
  const int steps = DocumentUndoList().Count();
  action("OptimizeFineTuneAction")->trigger();
  EXPECT_GE(score(), start);
  ASSERT_EQ(DocumentUndoList().Count(), steps + 1);
  EXPECT_EQ(DocumentUndoList().GetLastOperation()->GetMenuCaption(), QStringLiteral("Fine Tuning"));
  EXPECT_NE(FirstIntersectionDifference(IntersectionBytesOf(), scrambled), "") << "fine tuning moved nothing";
  undo();
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), scrambled), "");

  cancelPartWay();
  action("OptimizeFineTuneAction")->trigger();
  EXPECT_GT(progressSeen_, 0) << "the run was not stopped part-way";
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), scrambled), "");
  EXPECT_EQ(DocumentUndoList().Count(), steps);
}

}  // namespace

// The cycle search on the sample: the table lists every trial cycle with its
// band quality, marks the best and the row the user picks becomes the cycle.
TEST_F(OptimizeRun, CycleTableListsEveryCycleAndThePickedOneIsApplied) {
  closeWarningsAsTheyOpen();
  QStringList captions;
  std::vector<double> totals;
  int marked = -1;
  TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>([&](QDialog& d) {
    if (auto* f = dynamic_cast<TOptimizeForm*>(&d)) {
      f->OptimizeCycleLength->setChecked(true);
      f->LowCycleLength->setValue(90);
      f->HighCycleLength->setValue(110);
      f->CycleIncrement->setValue(5);
      return int(QDialog::Accepted);
    }
    auto* table = dynamic_cast<TChooseCycleLengthDlg*>(&d);
    EXPECT_NE(table, nullptr);
    if (!table) return int(QDialog::Rejected);
    table->CycleList->sortItems(0, Qt::AscendingOrder);
    for (int i = 0; i < table->CycleList->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = table->CycleList->topLevelItem(i);
      QString caption = row->text(0);
      if (caption.endsWith(QStringLiteral(" *"))) {
        marked = i;
        caption.chop(2);
      }
      captions << caption;
      // "p %  (s s)": the band as a share of the cycle and in seconds.
      const QString value = row->text(1);
      EXPECT_TRUE(value.contains(QStringLiteral(" %  (")) && value.endsWith(QStringLiteral(" s)")))
          << value.toStdString();
      totals.push_back(value.section(QLatin1Char(' '), 0, 0).toDouble());
    }
    table->CycleList->setCurrentItem(table->CycleList->topLevelItem(0));
    return int(QDialog::Accepted);
  });
  action("OptimizeOffsetsAction")->trigger();

  EXPECT_EQ(captions,
            (QStringList{QStringLiteral("   90 sec"), QStringLiteral("   95 sec"), QStringLiteral("  100 sec"),
                         QStringLiteral("  105 sec"), QStringLiteral("  110 sec")}))
      << captions.join(QLatin1Char('|')).toStdString();
  ASSERT_EQ(totals.size(), 5u);
  ASSERT_GE(marked, 0);
  EXPECT_EQ(totals[marked], *std::max_element(totals.begin(), totals.end()));
  EXPECT_GT(totals[marked], 0.0);
  EXPECT_FLOAT_EQ(DocumentContext::instance().currentTimingPlan().CycleLength, 90.0f);
}

// Texts the user reads whole: the table's columns are as wide as their
// widest row: a category's overall band at long cycles, "(123.4 s)",
// included, though its directional bands are narrower.
TEST_F(OptimizeRun, CycleTableColumnsShowEveryRowsTextWhole) {
  closeWarningsAsTheyOpen();
  int rows = 0;
  int columns = 0;
  TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>([&](QDialog& d) {
    if (auto* f = dynamic_cast<TOptimizeForm*>(&d)) {
      f->OptimizeCycleLength->setChecked(true);
      f->LowCycleLength->setValue(60);
      f->HighCycleLength->setValue(240);
      f->CycleIncrement->setValue(5);
      // Two weighted categories: each gets its own three columns.
      for (int c : {scDesignSpeed, scBusSpeed})
        for (int d = 0; d < 2; ++d) f->BandWeightFactor[c][d]->setValue(25);
      return int(QDialog::Accepted);
    }
    auto* table = dynamic_cast<TChooseCycleLengthDlg*>(&d);
    EXPECT_NE(table, nullptr);
    if (!table) return int(QDialog::Rejected);
    table->show();
    QApplication::processEvents();
    QTreeWidget* list = table->CycleList;
    const QFontMetrics metrics(list->font());
    // An item view draws its text between two margins; less room elides it.
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    rows = list->topLevelItemCount();
    columns = list->columnCount();
    for (int c = 0; c < list->columnCount(); ++c) {
      const QString header = list->headerItem()->text(c);
      EXPECT_GE(list->columnWidth(c), metrics.horizontalAdvance(header)) << header.toStdString();
      for (int i = 0; i < rows; ++i) {
        const QString text = list->topLevelItem(i)->text(c);
        EXPECT_GE(list->columnWidth(c), metrics.horizontalAdvance(text) + margin)
            << "column " << c << " row " << i << ": " << text.toStdString();
      }
    }
    table->CycleList->setCurrentItem(table->CycleList->topLevelItem(0));
    return int(QDialog::Accepted);
  });
  action("OptimizeOffsetsAction")->trigger();
  EXPECT_EQ(rows, 37);
  EXPECT_EQ(columns, 10);
}
