// The intersection editor's dialogs whose apply reaches beyond the edited
// intersection, driven through the real main window on the sample: phase and
// movement parameters and lane group parameters applied to all intersections
// are each one step of the main window's undo list, and one Undo gives every
// intersection its values back; lane group parameters of the edited
// intersection alone reach it with the editor's OK, as one undo step.
#include <gtest/gtest.h>

#include "common/IntersectionEditorRun.h"
#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstring>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/VoVars.h"
#include "network/VolumesFile.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/MovementParametersForm.h"
#include "network/windows/SatFlowAdjustFactDlg.h"
#include "platform/MessageSink.h"
#include "shell/DocumentCommands.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"

namespace {

class EditorUndoPushes : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    SetDisplayErrorMsgDlg(false);
    route = Diagrams().At(0);
    node = IntersectPointer(0, 2);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().Off<TMovementParametersForm>();
    TestDialogs().Off<TSatFlowAdjustFactDlg>();
    RememberedIncludeSet() = 0;
    RememberedLaneGroupIncludeSet() = 0;
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // Every intersection's movement or lane-group records of every approach,
  // static and current plan.
  static QByteArray AllRecords(bool movements) {
    QByteArray bytes;
    auto add = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), qsizetype(n)); };
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (int a = 0; a < kDirectionCount; ++a) {
          const TApproachStaticRecord& st = n->IntersectionParameters->Static.ApproachData[a];
          const TApproachTimingPlanRecord& plan = CurrentPlanOf(n)->ApproachData[a];
          if (movements) {
            add(st.MovementData, sizeof st.MovementData);
            add(plan.MovementData, sizeof plan.MovementData);
          } else {
            add(st.LaneGroupData, sizeof st.LaneGroupData);
            add(plan.LaneGroupData, sizeof plan.LaneGroupData);
          }
        }
    return bytes;
  }
  // Opens the editor on the intersection as a click does; inside, runs the
  // user's work and cancels the editor (its own values are dropped).
  void InEditor(const std::function<void(TEditIntersectionDlg&)>& work) {
    const int opened = RunIntersectionEditor(route, node, [&](TEditIntersectionDlg& d) {
      work(d);
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(opened, 1);
  }
  void UndoOnce() {
    form->FileActions->UpdateActions();
    ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
    form->FileActions->EditUndo->trigger();
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  TDiagramForm* window = nullptr;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(EditorUndoPushes, MovementParametersOfAllIntersectionsAreOneUndoStep) {
  const QByteArray before = AllRecords(true);
  const int undo0 = DocumentUndoList().Count();
  int forms = 0;
  TestDialogs().On<TMovementParametersForm>([&](TMovementParametersForm& f) {
    ++forms;
    f.MinimumSplitEdit->setValue(f.MinimumSplitEdit->value() + 2.5);
    f.ApplyMovementComboBox->setCurrentIndex(0);  // this movement
    f.ApplyIntersectionComboBox->setCurrentIndex(1);
    f.ApplyArteryComboBox->setCurrentIndex(1);
    f.ApplyOnlyLikeParameters->setChecked(false);
    EXPECT_TRUE(f.ApplyAndClose(QDialog::Accepted));
    return f.result();
  });
  InEditor([](TEditIntersectionDlg& dlg) { dlg.SplitArrowBtn[DIRight][Through]->click(); });
  EXPECT_EQ(forms, 1);
  // Every other intersection changed at once; the edited one only in the
  // editor, which was cancelled.
  EXPECT_NE(AllRecords(true), before);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Phase && Movement Change"));
  ASSERT_NO_FATAL_FAILURE(UndoOnce());
  EXPECT_EQ(AllRecords(true), before);
  EXPECT_EQ(DocumentUndoList().Count(), undo0);
}

TEST_F(EditorUndoPushes, LaneGroupParametersOfAllIntersectionsAreOneUndoStep) {
  const QByteArray before = AllRecords(false);
  const int undo0 = DocumentUndoList().Count();
  int dialogs = 0;
  TestDialogs().On<TSatFlowAdjustFactDlg>([&](TSatFlowAdjustFactDlg& f) {
    ++dialogs;
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Lane Group Parameters, ")));
    f.GradeEdit->setValue(2.5);
    f.HeavyVehiclesEdit->setValue(12);
    f.ApplyIntersections[1]->setChecked(true);
    f.ApplyArteries[1]->setChecked(true);
    f.ApplyOnlyLikeParameters->setChecked(false);
    f.ApplyAndClose(QDialog::Accepted);
    return f.result();
  });
  InEditor([](TEditIntersectionDlg& dlg) {
    // The lanes page offers the dialog for every lane group.
    ASSERT_FALSE(dlg.SatFlowArrowBtn[DIRight][Thru]->isHidden());
    dlg.SatFlowArrowBtn[DIRight][Thru]->click();
  });
  EXPECT_EQ(dialogs, 1);
  // Every artery's approach heading as the edited one took the grade.
  auto heading = [](TDiagramRoute* r, IntersectionLink* n, int d) {
    return CompassTable[ValidOrientationOfRightAt(r->ArterialParameters, n->IntersectionParameters->Static)][d];
  };
  const ArtOrientationIndex edited = heading(route, node, DIRight);
  int reached = 0;
  for (int r = 0; r < Diagrams().Count(); ++r)
    for (IntersectionLink* n = Diagrams().At(r)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (int d = 0; d < kDirectionCount; ++d)
        // The edited intersection takes it in the editor, which was cancelled.
        if (n != node && heading(Diagrams().At(r), n, d) == edited) {
          ++reached;
          EXPECT_FLOAT_EQ(n->IntersectionParameters->Static.ApproachData[d].LaneGroupData[Thru].Grade, 2.5f);
        }
  EXPECT_GT(reached, 5);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Lane Group Change"));
  ASSERT_NO_FATAL_FAILURE(UndoOnce());
  EXPECT_EQ(AllRecords(false), before);
}

// What was typed in the lane group dialog, also before its Next, reaches the
// intersection with the editor's OK (Cancel drops it) and one Undo takes the
// whole apply back: every intersection's bytes as before.
TEST_F(EditorUndoPushes, LaneGroupParametersOfTheEditedIntersectionComeWithTheEditorAndOneUndo) {
  const auto documentBytes = [] {
    QByteArray bytes;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
        const TIntersectStaticRecord& st = n->IntersectionParameters->Static;
        bytes.append(reinterpret_cast<const char*>(&st), sizeof st);
        for (const TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan)
          bytes.append(reinterpret_cast<const char*>(&plan), sizeof plan);
      }
    return bytes;
  };
  const QByteArray before = documentBytes();
  const int undo0 = DocumentUndoList().Count();
  int dialogs = 0;
  TestDialogs().On<TSatFlowAdjustFactDlg>([&](TSatFlowAdjustFactDlg& f) {
    ++dialogs;
    if (dialogs % 2 == 1) {
      f.GradeEdit->setValue(4.5);
      f.ApplyAndClose(101);  // Next
    } else {
      f.HeavyVehiclesEdit->setValue(7);
      f.ApplyAndClose(QDialog::Accepted);
    }
    return f.result();
  });
  auto typeBoth = [](TEditIntersectionDlg& dlg) { dlg.SatFlowArrowBtn[DIRight][Thru]->click(); };
  InEditor(typeBoth);  // cancelled
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(documentBytes(), before);
  EXPECT_EQ(DocumentUndoList().Count(), undo0);

  // The findings box about the sample's timings says Yes.
  TestDialogs().OnAny([](QDialog&) { return int(mrYes); });
  const int opened = EditIntersectionWithOk(route, node, typeBoth);
  TestDialogs().OffAny();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(dialogs, 4);
  const TApproachStaticRecord& st = node->IntersectionParameters->Static.ApproachData[DIRight];
  const TApproachTimingPlanRecord& plan = CurrentPlanOf(node)->ApproachData[DIRight];
  const auto order = DriveSideLaneGroups(DocumentContext::instance().LeftHandDrive);
  const int at = int(std::find(order.begin(), order.end(), Thru) - order.begin());
  const bool nextIsOnTheApproach = at < 2;
  EXPECT_FLOAT_EQ(st.LaneGroupData[Thru].Grade, 4.5f);
  if (nextIsOnTheApproach) {
    EXPECT_FLOAT_EQ(plan.LaneGroupData[order[at + 1]].HeavyVehicles, 7.0f);
  }
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  ASSERT_NO_FATAL_FAILURE(UndoOnce());
  EXPECT_EQ(documentBytes(), before);
}

// Apply, then OK with nothing changed since: one undo step, and that one Undo
// gives back the file as it was before the editor opened.
TEST_F(EditorUndoPushes, ApplyThenOkWithNothingNewIsOneUndoStep) {
  TDiagramLoadingParser parser;
  QByteArray before;
  ASSERT_TRUE(WriteDiagramFileBytes(parser, before));
  const int undo0 = DocumentUndoList().Count();
  // The sample's own findings are confirmed as they are listed.
  TestDialogs().OnAny([](QDialog&) { return int(mrYes); });
  const int opened = RunIntersectionEditor(route, node, [](TEditIntersectionDlg& dlg) {
    dlg.NameOfInt->setText(dlg.NameOfInt->text() + QStringLiteral(" North"));
    EXPECT_TRUE(dlg.ApplyBtnClick());
    dlg.accept();
    return int(QDialog::Accepted);
  });
  TestDialogs().OffAny();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
  UndoOnce();
  TDiagramLoadingParser after;
  QByteArray bytes;
  ASSERT_TRUE(WriteDiagramFileBytes(after, bytes));
  EXPECT_TRUE(bytes == before) << "the file differs after one Undo";
}

// "Next >>" walked through every intersection of each diagram with nothing
// edited, then Cancel: no undo step, the document not marked changed, and
// File Save writes the file it wrote before, byte for byte.
TEST_F(EditorUndoPushes, NextWithNothingEditedChangesNothing) {
  const QString file = DocumentContext::instance().DocumentFileName;
  auto saved = [&] {
    form->FileActions->FileSave->trigger();
    QApplication::processEvents();
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return f.readAll();
  };
  // The sample's own findings are confirmed as they are listed.
  TestDialogs().OnAny([](QDialog&) { return int(mrYes); });
  ASSERT_GE(Diagrams().Count(), 1);
  for (int d = 0; d < Diagrams().Count(); ++d) {
    SCOPED_TRACE(Diagrams().At(d)->GetCaption().toStdString());
    const QByteArray before = saved();
    ASSERT_FALSE(before.isEmpty());
    const int undo0 = DocumentUndoList().Count();
    int steps = 0;
    TDiagramRoute* r = Diagrams().At(d);
    ASSERT_NE(TCorvantaMainForm::DiagramWindowOf(r), nullptr);
    RunIntersectionEditor(r, r->FirstIntersect[0], [&](TEditIntersectionDlg& dlg) {
      while (dlg.NextIntersectionBtn->isEnabled() && steps < 1000) {
        dlg.NextIntersectionBtn->click();
        ++steps;
      }
      return int(QDialog::Rejected);
    });
    EXPECT_GT(steps, 0);
    EXPECT_EQ(DocumentUndoList().Count(), undo0) << DocumentUndoList().MenuCaption().toStdString();
    EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
    const QByteArray after = saved();
    EXPECT_TRUE(after == before) << "the saved file differs after walking with Next";
  }
  TestDialogs().OffAny();
}
