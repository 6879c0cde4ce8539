// The real main window for the split commands at a corridor's signals:
// Optimize Offsets with the splits optimized for the critical v/c ratio, and
// the intersection editor opened on a node (its fields typed, a boundary of
// its dual-ring picture dragged, Set V/C Splits). Each test saves the
// document before the command and after its Undo, and compares the two
// files whole.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/DualRingPicture.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/OptimizeForm.h"
#include "network/windows/VolumeRatiosForm.h"
#include "shell/CommandTable.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MultiErrorMsgBox.h"
#include "tests/common/IntersectionEditorRun.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace splitcommand {

class SplitCommandWindow : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Any other dialog is refused, and named in what the user was told; the
    // editor's findings are answered Yes where a test says so.
    answerWarningsAndSplits([this](QDialog& d) {
      auto* box = dynamic_cast<TMultiErrorMsgBox*>(&d);
      const bool yes = box && acceptFindings;
      shown += QStringLiteral("%1: %2 \"%3\"\n")
                   .arg(yes ? QStringLiteral("answered Yes") : QStringLiteral("refused"),
                        QString::fromLatin1(d.metaObject()->className()), d.windowTitle());
      if (box) shown += box->StringList->toPlainText() + QLatin1Char('\n');
      return yes ? int(mrYes) : int(QDialog::Rejected);
    });
    ASSERT_NO_FATAL_FAILURE(start());
  }
  void TearDown() override {
    TestDialogs().Off<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>();
    TestDialogs().Off<TEditIntersectionDlg>();
    MainWindowTest::TearDown();
  }

  // File > Open of the corridor, then File > Save As of the diagram file
  // `before` (in the test's folder). Check with ASSERT_NO_FATAL_FAILURE.
  void openCorridor(const char* name) {
    trigger("FileOpen", utdfcorridor::Path(QString::fromLatin1(name)), 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
    before = dir.filePath(QStringLiteral("Before.Dgm"));
    trigger("FileSaveAs", before, 1);
    ASSERT_FALSE(controllertimes::fileBytes(before).isEmpty()) << said().toStdString();
  }

  // A UTDF text of our own written as name, opened and saved as Before.Dgm.
  void openShape(const QString& name, const QString& text) {
    const QString input = dir.filePath(name);
    ASSERT_TRUE(utdftool::writeText(input, text));
    trigger("FileOpen", input, 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
    before = dir.filePath(QStringLiteral("Before.Dgm"));
    trigger("FileSaveAs", before, 1);
  }

  // The combined UTDF file of the document as File > Save As writes it.
  QString exportTo(const char* name) {
    const QString file = dir.filePath(QString::fromLatin1(name));
    trigger("FileSaveAs", file, 11);
    return file;
  }

  // Optimize Offsets on the node's diagram with "Optimize Splits for
  // Critical V/C Ratio" checked and the cycle length kept; one undo step.
  // Check with ASSERT_NO_FATAL_FAILURE.
  void optimizeWithSplits(TDiagramRoute* route, IntersectionLink* node) {
    form->Views.ViewDiagram(route, node, false);
    QApplication::processEvents();
    ASSERT_EQ(form->Views.GetFocusDiagram(false), route);
    // Saved again as the command finds the document: the file records the
    // diagram shown as the active one.
    if (!before.isEmpty()) trigger("FileSaveAs", before, 1);
    const int undo0 = DocumentUndoList().Count();
    int opened = 0;
    TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>([&](QDialog& d) {
      auto* f = dynamic_cast<TOptimizeForm*>(&d);
      if (!f) return int(QDialog::Rejected);
      ++opened;
      f->OptimizeSplits->setChecked(true);
      f->OptimizeCycleLength->setChecked(false);
      return int(QDialog::Accepted);
    });
    form->CommandSet->UpdateActions();
    QAction* optimize = action("OptimizeOffsetsAction");
    ASSERT_TRUE(optimize && optimize->isEnabled());
    optimize->trigger();
    QApplication::processEvents();
    ASSERT_EQ(opened, 1);
    ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1) << said().toStdString();
  }

  // The node's intersection editor opened from its diagram window, `edit`
  // run on it, then OK. Check with ASSERT_NO_FATAL_FAILURE.
  void editIntersection(TDiagramRoute* route, IntersectionLink* node,
                        const std::function<void(TEditIntersectionDlg&)>& edit) {
    ASSERT_EQ(EditIntersectionWithOk(route, node, edit), 1);
  }

  // Set V/C Splits on the node's timings page in its editor, then OK; the
  // findings are answered Yes. Check with ASSERT_NO_FATAL_FAILURE.
  void setVCSplits(TDiagramRoute* route, IntersectionLink* node) {
    acceptFindings = true;
    ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [](TEditIntersectionDlg& dlg) {
      dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
      auto* set = dlg.findChild<QAction*>(QStringLiteral("CalculateHCMSplitsAction"));
      ASSERT_TRUE(set && set->isEnabled());
      set->trigger();
    }));
  }

  // On the editor's timings page, the first boundary of the dual-ring
  // picture that `which` picks dragged by dx pixels with the mouse; false
  // when none was picked.
  static bool dragBoundary(TEditIntersectionDlg& dlg, const std::function<bool(const MovementHotSpotsRecord&)>& which,
                           int dx) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    dlg.resize(900, 900);
    dlg.show();
    QApplication::processEvents();
    TDualRingImagePaintBox* box = dlg.DualRingImagePaintBox;
    box->RefreshHotSpots();
    for (const MovementHotSpotsRecord& s : box->HotSpots())
      if (which(s)) {
        const QPoint grip((s.Rect.Left + s.Rect.Right) / 2, (s.Rect.Top + s.Rect.Bottom) / 2);
        QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, grip);
        QTest::mouseMove(box, grip + QPoint(dx, 0));
        QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, grip + QPoint(dx, 0));
        return true;
      }
    return false;
  }

  // Edit > Undo, then File > Save As: the file is the one saved before.
  void expectUndoRestoresTheFile() {
    form->FileActions->UpdateActions();
    ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
    form->FileActions->EditUndo->trigger();
    QApplication::processEvents();
    const QString undone = dir.filePath(QStringLiteral("Undone.Dgm"));
    trigger("FileSaveAs", undone, 1);
    EXPECT_TRUE(controllertimes::fileBytes(undone) == controllertimes::fileBytes(before))
        << "Undo left the saved file changed";
  }

  QString before;  // the diagram file saved by openCorridor
  bool acceptFindings = false;  // the editor's timing findings answered Yes
};

}  // namespace splitcommand
