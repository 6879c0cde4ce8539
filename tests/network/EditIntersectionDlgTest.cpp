// The intersection editor in the program: opened from the diagram window and
// from View > Intersection... (F7) of the main window, edited, checked,
// applied, cancelled, moved to its neighbours.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "EditorFixture.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoChangeTimingPlan.h"
#include "documents/UndoList.h"
#include "model/VoVars.h"
#include "network/IntersectionValidation.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/MovementParametersForm.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "shell/VoDataModule.h"
#include "tests/common/DialogAnswers.h"

using namespace editortest;

namespace {

// Runs the intersection editor inside a started main window on a copy of the sample document. A
// test first registers with Drive what to do in the editor, then opens it with OpenWithF7 or
// another command; the registered body works on the dialog and closes it, and the test then checks
// the document. Many tests compare DocumentBytes before and after, which shows whether anything at
// all changed. The document, undo list, preferences and dialog answers are shared by the whole
// process, so SetUp resets what it needs and TearDown removes the handlers.
class EditorInMainWindow : public ::testing::Test {
 protected:
  // The order matters: shared state is cleared and the screen fixed before the program starts, and
  // the main window is shown before the document opens and its diagram window is looked up.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetGlobalErrorStore();
    ResetPreferences();
    ClearDocument();
    // Static because the metrics provider is given its address, so the object has to outlive this
    // function. A fixed 1920 x 1080 screen keeps window placement independent of the machine.
    static ScreenMetrics fixedScreen;
    fixedScreen = [] {
      ScreenMetrics m;
      m.Screen = m.WorkArea = QRect(0, 0, 1920, 1080);
      m.Screens = {m.Screen};
      return m;
    }();
    SetScreenMetricsProvider(&fixedScreen);
    startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir.path()));
    form = startup->MainForm.get();
    form->resize(1200, 800);
    form->show();
    const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
    // Opening a copy in the temporary directory leaves the sample in the source tree as it is.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
    ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
    // The findings box says Yes unless a test answers otherwise.
    TestDialogs().OnAny([this](QDialog& d) {
      if (qobject_cast<TMultiErrorMsgBox*>(&d)) ++findingBoxes;
      return int(mrYes);
    });
    window = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
    ASSERT_NE(window, nullptr);
    BringUp(window);
  }
  // The handlers go first because they capture the fixture or locals of a test. The program is
  // destroyed while the settings store and message sink, which are members, still exist; form and
  // window point to nothing valid afterwards.
  void TearDown() override {
    TestDialogs().Off<TEditIntersectionDlg, QFileDialog>();
    TestDialogs().OffAny();
    startup.reset();
    SetScreenMetricsProvider({});
    ClearDocument();
  }
  // Activates and paints the window at once, so that tests can use its drawing coordinates without
  // waiting for a paint event.
  void BringUp(TDiagramForm* w) {
    form->BringToFore(w);
    w->FormActivate();
    w->PaintNow();
    QApplication::processEvents();
  }
  // Selects intersection p of the first diagram in its window and presses F7.
  void OpenWithF7(int p) {
    TDiagramRoute* route = Diagrams().At(0);
    // The command works on the current selection, so the selection, the window's selection state
    // and the buttons are set by hand as a click would leave them. Positions count from 1.
    route->SelectedIntersects = {IntersectPointer(0, p)};
    window->SetSelectionState(SSIntersection);
    form->EnableIntersectionButtons(true);
    QAction* f7 = form->findChild<QAction*>(QStringLiteral("ViewIntersectionParameters"));
    ASSERT_NE(f7, nullptr);
    EXPECT_EQ(f7->shortcut(), QKeySequence(Qt::Key_F7));
    ASSERT_TRUE(f7->isEnabled());
    // The editor runs within this call, so results captured by a Drive body are ready when it
    // returns. A failed ASSERT above leaves only this helper and not the test, which is why
    // several tests also check the opened count.
    f7->trigger();
  }
  // Runs body on the open editor, then closes it with the given button.
  void Drive(std::function<void(TEditIntersectionDlg&)> body) {
    // This only registers the handler; nothing runs until an editor opens. The body must close the
    // dialog itself, as the handler returns the result the dialog then has. Locals captured by
    // reference must live until the editor has been opened and closed.
    TestDialogs().On<TEditIntersectionDlg>([this, body](QDialog& d) {
      auto& dlg = static_cast<TEditIntersectionDlg&>(d);
      ++opened;
      body(dlg);
      return d.result();
    });
  }
  QTemporaryDir dir;
  // The store is declared before the scope that holds a raw pointer to it, so it is destroyed
  // after it. The sink and its scope below follow the same rule.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramForm* window = nullptr;
  // Counts the editors a Drive body ran on; without it, a test whose editor never opened could
  // pass with its checks skipped.
  int opened = 0;
  int findingBoxes = 0;
};

}  // namespace

TEST_F(EditorInMainWindow, AClickOnTheNameRowOpensTheEditorCaptionedWithNameAndID) {
  IntersectionLink* node = IntersectPointer(0, 2);
  const DrawingParameterRecord& dp = Diagrams().At(0)->DrawingParameter;
  QPoint at(-1, -1);
  // Probes pixel rows below the time-space frame at the intersection's horizontal position until
  // the hit test returns it. At most 399 rows are tried; without a hit y stays -1 and the
  // assertion below stops the test.
  for (int y = dp.TimeSpaceFrame.Bottom + 1; y < dp.TimeSpaceFrame.Bottom + 400 && at.y() < 0; ++y)
    if (window->GetIntersectAt(node->Position, y) == node) at = QPoint(node->Position, y);
  ASSERT_GE(at.y(), 0);
  QString title;
  Drive([&](TEditIntersectionDlg& dlg) {
    title = dlg.windowTitle();
    EXPECT_EQ(dlg.GetIntersection(), node);
    EXPECT_EQ(EditIntersectionDlg(), &dlg);
    // The cycle timer reaches the open editor.
    ICycleTimerWindow* timer = VoDataModuleHost().IntersectionEditor();
    ASSERT_NE(timer, nullptr);
    // A fixed time, so the comparison after the update is exact.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    timer->UpdateCycleTimer(now);
    EXPECT_EQ(dlg.NowCycleTimeUTC, now);
    // An ID of 0 drops the "(#102)" part of the caption. The dialog is rejected later, so the
    // stored ID must still be 102 at the end.
    dlg.IDNumber->setValue(0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Lakeshore Blvd & Oak Street"));
    // The splits button keeps its mnemonic.
    auto* splits = dlg.findChild<QToolButton*>(QStringLiteral("CalculateHCMSplitsActionBtn"));
    ASSERT_NE(splits, nullptr);
    EXPECT_EQ(splits->text(), QStringLiteral("Set &V/C Splits"));
    EXPECT_EQ(splits->shortcut(), QKeySequence(Qt::ALT | Qt::Key_V));
    dlg.reject();
  });
  // QTest sends ordinary presses and releases along with the double click, so the number of
  // openings is checked with a lower bound and not exactly.
  QTest::mouseDClick(window->PaintBox(), Qt::LeftButton, {}, at);
  EXPECT_GE(opened, 1);
  EXPECT_EQ(title, QStringLiteral("Lakeshore Blvd & Oak Street (#102)"));
  EXPECT_EQ(EditIntersectionDlg(), nullptr);
  EXPECT_EQ(VoDataModuleHost().IntersectionEditor(), nullptr);
  EXPECT_EQ(node->IntersectionParameters->Static.IntersectionWide.IDNumber, 102);  // cancelled
}

TEST_F(EditorInMainWindow, OKWithoutAnEditLeavesTheFileBytesOfEveryIntersection) {
  const QByteArray before = DocumentBytes();
  Drive([](TEditIntersectionDlg& dlg) { dlg.OKBtn->click(); });
  for (int p = 1; p <= 5; ++p) OpenWithF7(p);
  // The second diagram is walked along its chain and opened through the service instead of F7. Its
  // four intersections and the five of the first make the nine openings expected below.
  for (IntersectionLink* n = Diagrams().At(1)->FirstIntersect[0]; n; n = n->NextIntersect[0])
    DiagramFormServices().ShowIntersectionParameters(*Diagrams().At(1), *n);
  EXPECT_EQ(opened, 9);
  // An untouched editor must not raise any question on OK either.
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(EditorInMainWindow, AnAppliedCycleChangeRedrawsTheDiagramAndIsUndoneInOneStep) {
  // An older operation is put in the list first, so the test can tell that the edit adds one entry
  // and that Undo removes only that one.
  DocumentUndoList().Add(std::make_unique<TUndoChangeTimingPlan>(0));
  const QByteArray before = DocumentBytes();
  const int paints = window->FullPaintCount();
  Drive([](TEditIntersectionDlg& dlg) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    // The plan's cycle is 100 seconds, so half of it shows as 50.
    dlg.AdjustedCycle->setCurrentIndex(Half);
    EXPECT_EQ(dlg.AdjustedCycle->currentText(), QStringLiteral("Half: 1/2 x (= 50 seconds)"));
    dlg.OKBtn->click();
  });
  OpenWithF7(2);
  EXPECT_EQ(CurrentPlanOf(*IntersectPointer(0, 2)).IntersectionWide.AdjustedCycle, Half);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  window->PaintNow();
  QApplication::processEvents();
  EXPECT_GT(window->FullPaintCount(), paints);
  // The older operation stays; the edit is undone as one step.
  ASSERT_EQ(DocumentUndoList().Count(), 2);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Intersection Change"));
  QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));
  ASSERT_NE(undo, nullptr);
  // Polls while running the event loop, since the action may be enabled only after pending events
  // are handled.
  QTRY_VERIFY(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(DocumentUndoList().Count(), 1);
  EXPECT_EQ(DocumentBytes(), before);
}

// An apply that renames, moves the offset and carries a speed downstream
// (answered Yes) is taken back whole by one Undo of the main window.
TEST_F(EditorInMainWindow, OneUndoTakesBackAWholeApplyWithItsDownstreamCopies) {
  const QByteArray before = DocumentBytes();
  // Agrees to the question whether the changed speed should be carried downstream, so the apply
  // touches more than this one intersection.
  rec.fallback = mrYes;
  Drive([](TEditIntersectionDlg& dlg) {
    dlg.NameOfInt->setText(QStringLiteral("Applied and undone"));
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    dlg.SpeedEdit[DIRight]->setValue(dlg.SpeedEdit[DIRight]->value() + 7);
    // Apply writes the edits and leaves the editor open. The Cancel after it only closes the
    // dialog, with nothing unapplied to drop.
    EXPECT_TRUE(dlg.ApplyBtnClick());
    dlg.CancelBtn->click();
  });
  OpenWithF7(2);
  // Without this check, an apply that did nothing would let the final comparison with the same
  // bytes pass.
  ASSERT_NE(DocumentBytes(), before);
  EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
            QStringLiteral("Applied and undone"));
  ASSERT_EQ(DocumentUndoList().Count(), 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Intersection Change"));
  QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));
  ASSERT_NE(undo, nullptr);
  QTRY_VERIFY(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(DocumentUndoList().Count(), 0);
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(EditorInMainWindow, AFindingAnsweredNoAppliesNothingAndShowsItsControl) {
  // Each set bit suppresses one warning, so the complement of a single bit leaves only the splits'
  // sum check active. The cast brings the int that ~ yields back to 16 bits.
  Preferences().DesktopParams.SuppressedWarnings = uint16_t(~(1u << SWSplitsSumNotCycleLength));
  const QByteArray before = DocumentBytes();
  QString listed;
  int answer = mrNo;
  // Replaces the fixture's answer of Yes. The answer is captured by reference and read when a box
  // opens, so the editor body can switch it from No to Yes between two applies.
  TestDialogs().OnAny([&](QDialog& d) {
    if (auto* box = qobject_cast<TMultiErrorMsgBox*>(&d)) {
      // The first box, answered No (Yes later may list what the edit still
      // breaks).
      if (listed.isEmpty()) listed = box->StringList->toPlainText();
      EXPECT_EQ(box->ConfirmationQueryLabel->text(), QStringLiteral("Apply changes anyway?"));
      EXPECT_EQ(box->HelpContext(), 97);
    }
    return answer;
  });
  QString focused;
  int page = -1;
  bool appliedOnYes = false;
  Drive([&](TEditIntersectionDlg& dlg) {
    dlg.show();
    QDoubleSpinBox* split = dlg.SplitEdit[DIRight][Through];
    // Ten more on one split makes the sum of the splits differ from the cycle length, which is the
    // one finding left active.
    split->setValue(split->value() + 10);
    // Leaves the page with the faulty control, so that the jump back to the timings page can be
    // observed.
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kNamePage);
    EXPECT_FALSE(dlg.ApplyBtnClick());
    page = dlg.PageControl->currentIndex();
    QApplication::processEvents();
    if (QWidget* f = QApplication::focusWidget()) focused = f->objectName();
    EXPECT_EQ(DocumentBytes(), before);
    answer = mrYes;
    appliedOnYes = dlg.ApplyBtnClick();
    dlg.reject();
  });
  OpenWithF7(2);
  EXPECT_TRUE(listed.startsWith(QStringLiteral("Splits' sum is not equal to the cycle length.")))
      << listed.toStdString();
  EXPECT_EQ(page, TEditIntersectionDlg::kTimingsPage);
  // Focus may be reported on the spin box or on the line edit inside it, whose Qt object name
  // begins with qt_spinbox.
  EXPECT_TRUE(focused == QStringLiteral("ThroughSplitRight") || focused.startsWith(QStringLiteral("qt_spinbox")))
      << focused.toStdString();
  EXPECT_TRUE(appliedOnYes);
  EXPECT_NE(DocumentBytes(), before);  // Yes applied everything, Cancel afterwards undoes nothing applied
}

TEST_F(EditorInMainWindow, CancelAfterTypingLeavesTheIntersection) {
  const QByteArray before = DocumentBytes();
  Drive([](TEditIntersectionDlg& dlg) {
    dlg.NameOfInt->setText(QStringLiteral("Somewhere else"));
    // The caption follows the typing although nothing has been applied; the ID comes from the
    // editor's own field.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Somewhere else (#102)"));
    dlg.Distance->setValue(999);
    dlg.AdjustedCycle->setCurrentIndex(DoubleCL);
    dlg.CancelBtn->click();
  });
  OpenWithF7(2);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(DocumentBytes(), before);
}

// A distance typed below its box's least value is refused when the editor
// reads the box, as Apply takes the focus from it (the window active): the
// message names the value, the limit and what the box keeps, Apply applies
// nothing (not even the name typed beside it), and the box keeps its value
// and the focus.
TEST_F(EditorInMainWindow, ADistanceBelowItsLeastIsRefusedWithItsMessage) {
  const QByteArray before = DocumentBytes();
  QString kept;
  double keptValue = 0;
  bool applied = true;
  QWidget* focused = nullptr;
  QDoubleSpinBox* box = nullptr;
  double valueAfter = -1;
  int page = -1;
  Drive([&](TEditIntersectionDlg& dlg) {
    dlg.show();
    // Qt reports a focus widget only in the active window, and the refusal depends on the box
    // losing the focus, so the window is activated explicitly.
    QApplication::setActiveWindow(&dlg);
    dlg.NameOfInt->setText(QStringLiteral("Not to be applied"));
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kNamePage);
    box = dlg.Distance;
    // Takes the text in the box's own number format, because the message quotes the kept value
    // that way.
    kept = box->textFromValue(box->value());
    keptValue = box->value();
    box->setFocus();
    QApplication::processEvents();
    // Selecting everything makes the typed 0 replace the old text. It is typed and not set with
    // setValue, which would clamp it to the minimum of 0.1 and leave nothing to refuse.
    box->selectAll();
    QTest::keyClicks(box, "0");
    // Drops earlier messages, so the count of one below belongs to this apply alone.
    rec.asked.clear();
    applied = dlg.ApplyBtnClick();
    page = dlg.PageControl->currentIndex();
    focused = QApplication::focusWidget();
    valueAfter = box->value();
    dlg.reject();
  });
  OpenWithF7(2);
  ASSERT_EQ(opened, 1);
  EXPECT_FALSE(applied);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text.toStdString(),
            QStringLiteral("The distance 0 is less than the least allowed, 0.1.\r\n"
                           "The distance is from 0.1 to 999999.0.\r\nThe box keeps %1.")
                .arg(kept)
                .toStdString());
  EXPECT_EQ(rec.asked[0].type, mtError);
  EXPECT_EQ(page, TEditIntersectionDlg::kNamePage);
  EXPECT_TRUE(focused == box || (focused && focused->parentWidget() == box));
  EXPECT_EQ(valueAfter, keptValue);
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(EditorInMainWindow, PhaseMovesAndMovementParametersReachTheDocumentOnlyWithOK) {
  const QByteArray before = DocumentBytes();
  // Answers the form that opens from inside the editor: it adds half a second of all-red time and
  // accepts. Accepting only hands the value to the editor, as the cancelled first run shows.
  TestDialogs().On<TMovementParametersForm>([](TMovementParametersForm& f) {
    f.ApplyMovementComboBox->setCurrentIndex(0);
    f.AllRedEdit->setValue(f.AllRedEdit->value() + 0.5);
    f.ApplyAndClose(QDialog::Accepted);
    return f.result();
  });
  uint16_t rotated = 0;
  Drive([&](TEditIntersectionDlg& dlg) {
    rec.answers = {mrYes};
    dlg.RotateClockwiseAction->trigger();
    // Remembers the rotated phase from the editor's model in the run that is cancelled. The second
    // run starts from the same document and rotates once again, so the same number must be stored
    // after its OK.
    rotated = dlg.Model.Values.PhaseNumber[DIOutof][Through];
    dlg.SplitArrowBtn[DIRight][Through]->click();
    dlg.CancelBtn->click();
  });
  OpenWithF7(2);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(DocumentBytes(), before);

  // The record is held by reference and shows the document after OK, while allRed is a copy of the
  // value before it.
  const TIntersectStaticRecord& st = IntersectPointer(0, 2)->IntersectionParameters->Static;
  const float allRed = st.ApproachData[DIRight].MovementData[Through].AllRedTime;
  Drive([&](TEditIntersectionDlg& dlg) {
    rec.answers = {mrNo};
    dlg.RotateClockwiseAction->trigger();
    dlg.SplitArrowBtn[DIRight][Through]->click();
    dlg.OKBtn->click();
  });
  OpenWithF7(2);
  EXPECT_EQ(st.ApproachData[DIOutof].MovementData[Through].PhaseNumber, rotated);
  EXPECT_FLOAT_EQ(st.ApproachData[DIRight].MovementData[Through].AllRedTime, allRed + 0.5f);
  EXPECT_NE(DocumentBytes(), before);
  TestDialogs().Off<TMovementParametersForm>();
}

TEST_F(EditorInMainWindow, NextAndPreviousApplyAndMoveAlongTheArtery) {
  QStringList captions;
  bool previousEnabledAtFirst = true;
  Drive([&](TEditIntersectionDlg& dlg) {
    captions << dlg.windowTitle();
    dlg.NameOfInt->setText(QStringLiteral("Renamed on the way"));
    // The path is 2, 3, 2, 1: one step right and two left. Each move applies the current
    // intersection before it loads the neighbour.
    dlg.GetNextIntersectAction[DIRight]->trigger();  // Page Down
    captions << dlg.windowTitle();
    dlg.GetNextIntersectAction[DILeft]->trigger();
    dlg.GetNextIntersectAction[DILeft]->trigger();
    captions << dlg.windowTitle();
    previousEnabledAtFirst = dlg.PrevIntersectionBtn->isEnabled();
    // The first intersection has no predecessor, so its distance is measured from the left margin
    // and may be negative, unlike the distance between two intersections with its least value of
    // 0.1.
    EXPECT_EQ(dlg.FromLabel->text(), QStringLiteral("the left margin"));
    EXPECT_EQ(dlg.Distance->minimum(), -999999);
    dlg.CancelBtn->click();
  });
  OpenWithF7(2);
  EXPECT_EQ(captions, (QStringList{QStringLiteral("Lakeshore Blvd & Oak Street (#102)"),
                                   QStringLiteral("Lakeshore Blvd & Main Street (#103)"),
                                   QStringLiteral("Lakeshore Blvd & 1st Avenue (#101)")}));
  EXPECT_FALSE(previousEnabledAtFirst);
  // The move applied the rename; Cancel at the end drops only what came after.
  EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
            QStringLiteral("Renamed on the way"));
}

TEST_F(EditorInMainWindow, TheTimingPlanButtonsSwitchThroughTheMainWindowAndReload) {
  QString before, after;
  int planAfter = -1;
  Drive([&](TEditIntersectionDlg& dlg) {
    // The item text contains the seconds of the current plan, so a change from 100 to 120 shows
    // that the editor reloaded its values after the switch.
    before = dlg.AdjustedCycle->itemText(Full);
    EXPECT_FALSE(dlg.PrevTimingPlanBtn->isEnabled());
    // The button changes the document's current plan and not just the editor's view, so the index
    // is read from the document.
    dlg.NextTimingPlanBtn->click();
    planAfter = DocumentContext::instance().currentTimingPlanIndex();
    after = dlg.AdjustedCycle->itemText(Full);
    EXPECT_TRUE(dlg.PrevTimingPlanBtn->isEnabled());
    dlg.CancelBtn->click();
  });
  OpenWithF7(2);
  EXPECT_EQ(before, QStringLiteral("Full: 1 x (= 100 seconds)"));
  EXPECT_EQ(planAfter, 1);
  EXPECT_EQ(after, QStringLiteral("Full: 1 x (= 120 seconds)"));
}

TEST_F(EditorInMainWindow, LeftHandDriveMirrorsTheApproachColumnsAndTurnWords) {
  for (bool leftHand : {false, true}) {
    SCOPED_TRACE(leftHand);
    // Set before the editor opens, because the editor is expected to take up the driving side on
    // opening.
    DocumentContext::instance().LeftHandDrive = leftHand;
    Drive([&](TEditIntersectionDlg& dlg) {
      dlg.show();
      dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
      QApplication::processEvents();
      // Both positions are mapped to the dialog, since the boxes may have different parents and
      // their own x values would not be comparable. Events are processed first so that the layout
      // is final.
      const int right = dlg.SplitEdit[DIRight][Through]->mapTo(&dlg, QPoint()).x();
      const int left = dlg.SplitEdit[DILeft][Through]->mapTo(&dlg, QPoint()).x();
      // The right approach's column stands to the right of the left one only with left-hand drive.
      EXPECT_EQ(right > left, leftHand);
      EXPECT_EQ(dlg.RightTurnOnRed[DIRight]->text(), leftHand ? QStringLiteral("LTOR") : QStringLiteral("RTOR"));
      dlg.CancelBtn->click();
    });
    OpenWithF7(2);
  }
}

TEST_F(EditorInMainWindow, TheWindowPositionIsKeptUnderItsIdentifier) {
  Drive([](TEditIntersectionDlg& dlg) {
    dlg.show();
    dlg.move(123, 145);
    dlg.CancelBtn->click();
  });
  OpenWithF7(2);
  // Reads the same memory store the program wrote to, through the fixture's settings. Only the
  // presence of the entry is checked, not the coordinates in it.
  TRegistry reg(settings.get());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop")));
  EXPECT_TRUE(reg.ValueExists(QStringLiteral("IntersectionParameters")));
}

TEST_F(EditorInMainWindow, VolumesReadOnTheVolumesPageReachTheIntersectionOnOK) {
  const QString file = dir.filePath(QStringLiteral("counts.txt"));
  {
    // The inner block closes the file, and so flushes it, before the editor reads it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Approach  Left Through Right\r\nNorth 11 222 33\r\nEast 4 55 6\r\nSouth 7 888 9\r\nWest 1 2 3\r\n");
  }
  Drive([&](TEditIntersectionDlg& dlg) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kVolumesPage);
    // With right meaning northbound, the row names tell where traffic comes from: the South row (7
    // 888 9) fills DIRight, the North row (11 222 33) DILeft and the West row (1 2 3) DIOutof.
    dlg.OrientationOfRight->setCurrentIndex(1);  // Northbound
    AnswerFileDialogs([&](QFileDialog& volumes) {
      const bool save = volumes.acceptMode() == QFileDialog::AcceptSave;
      return save ? QString() : file;
    });
    dlg.LoadVolumesBtn->click();
    // The page shows the volumes right after loading; the intersection gets them with OK.
    EXPECT_EQ(dlg.VolumeEdit[DIRight][Thru]->value(), 888);
    dlg.OKBtn->click();
  });
  OpenWithF7(3);
  EXPECT_EQ(opened, 1);
  const auto& plan = CurrentPlanOf(*IntersectPointer(0, 3));
  EXPECT_EQ(plan.ApproachData[DILeft].LaneGroupData[Thru].Volume, 222);
  EXPECT_EQ(plan.ApproachData[DIRight].LaneGroupData[LftTrn].Volume, 7);
  EXPECT_EQ(plan.ApproachData[DIOutof].LaneGroupData[RghtTrn].Volume, 3);
}

// A new artery has no position of its own: after each apply of typed
// distances the network view lays it out from its distances, and Undo puts
// back every position.
TEST_F(EditorInMainWindow, ANewArteryIsLaidOutFromItsTypedDistances) {
  // Gives the new artery four intersections and accepts every other dialog that comes up.
  TestDialogs().OnAny([](QDialog& d) {
    if (auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d)) dlg->TheNumber->setValue(4);
    return int(QDialog::Accepted);
  });
  form->findChild<QAction*>(QStringLiteral("FileNew"))->trigger();
  ASSERT_EQ(Diagrams().Count(), 1);
  TDiagramRoute* route = Diagrams().At(0);
  form->ViewNetworkClick();
  QApplication::processEvents();
  ASSERT_NE(IntersectPointer(0, 4), nullptr);
  ASSERT_NE(route->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.XNtwrk, kUnplacedPosition);
  // Taken after the network view has given the artery its first positions, so Undo is expected to
  // return to that layout and not to the unplaced state.
  const QByteArray laidOut = DocumentBytes();
  const int undo0 = DocumentUndoList().Count();

  // Straight distance between intersections p - 1 and p, so p starts at 2. The coordinates are
  // converted to double before they are subtracted.
  auto spacing = [](int p) {
    const TIntersectionWideStaticRecord& a =
        IntersectPointer(0, p - 1)->IntersectionParameters->Static.IntersectionWide;
    const TIntersectionWideStaticRecord& b = IntersectPointer(0, p)->IntersectionParameters->Static.IntersectionWide;
    return std::hypot(double(b.XNtwrk) - a.XNtwrk, double(b.YNtwrk) - a.YNtwrk);
  };
  double firstSpacing = 0;
  Drive([&](TEditIntersectionDlg& dlg) {
    dlg.Distance->setValue(1200);
    dlg.GetNextIntersectAction[DIRight]->trigger();
    // Laid out at once: the edited spacing, the others as they were.
    firstSpacing = spacing(2);
    dlg.Distance->setValue(900);
    dlg.GetNextIntersectAction[DIRight]->trigger();
    dlg.Distance->setValue(1500);
    dlg.OKBtn->click();
  });
  // The new document has its own diagram window; the one found in SetUp belonged to the sample.
  window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  route->SelectedIntersects = {IntersectPointer(0, 2)};
  window->SetSelectionState(SSIntersection);
  window->Intersection1Click();
  ASSERT_EQ(opened, 1);
  EXPECT_NEAR(firstSpacing, 1200, 0.5);
  EXPECT_NEAR(spacing(2), 1200, 0.5);
  EXPECT_NEAR(spacing(3), 900, 0.5);
  EXPECT_NEAR(spacing(4), 1500, 0.5);
  // On one line: the first to the last is the sum.
  const TIntersectionWideStaticRecord& a = IntersectPointer(0, 1)->IntersectionParameters->Static.IntersectionWide;
  const TIntersectionWideStaticRecord& d = IntersectPointer(0, 4)->IntersectionParameters->Static.IntersectionWide;
  // 1200 + 900 + 1500 = 3600. If the artery had a bend, the straight distance from end to end
  // would be shorter than the sum.
  EXPECT_NEAR(std::hypot(double(d.XNtwrk) - a.XNtwrk, double(d.YNtwrk) - a.YNtwrk), 3600, 1);

  // Two moves and the OK are three applies, each one undo step that includes the new positions of
  // the intersections.
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(DocumentBytes(), laidOut);
}

// The shipped sample passes its own checks: Next >> from the first
// intersection of each diagram along to its last applies each one with no
// finding (no clearance beyond its split, no split below its minimum).
TEST_F(EditorInMainWindow, NextAlongTheShippedSampleFindsNothing) {
  QStringList findings;
  TestDialogs().OffAny();
  TestDialogs().OnAny([&](QDialog& d) {
    if (auto* box = qobject_cast<TMultiErrorMsgBox*>(&d)) findings << box->StringList->toPlainText();
    // Answering No makes a finding hold the editor where it is, so it shows up both in the list
    // and as a walk that ends too early.
    return int(mrNo);
  });
  for (int diagram = 0; diagram < Diagrams().Count(); ++diagram) {
    SCOPED_TRACE(Diagrams().At(diagram)->GetCaption().toStdString());
    window = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(diagram));
    ASSERT_NE(window, nullptr);
    BringUp(window);
    QStringList visited;
    Drive([&](TEditIntersectionDlg& dlg) {
      visited << dlg.windowTitle();
      // The limit of 20 steps keeps a faulty Next button from looping forever.
      for (int k = 0; k < 20 && dlg.NextIntersectionBtn->isEnabled(); ++k) {
        const QString before = dlg.windowTitle();
        dlg.NextIntersectionBtn->click();
        // An unchanged caption is taken as a refused move, which relies on neighbours having
        // different captions.
        if (dlg.windowTitle() == before) break;  // held by a finding
        visited << dlg.windowTitle();
      }
      dlg.CancelBtn->click();
    });
    TDiagramRoute* route = Diagrams().At(diagram);
    route->SelectedIntersects = {route->FirstIntersect[0]};
    window->SetSelectionState(SSIntersection);
    form->EnableIntersectionButtons(true);
    QAction* f7 = form->findChild<QAction*>(QStringLiteral("ViewIntersectionParameters"));
    ASSERT_NE(f7, nullptr);
    f7->trigger();
    int intersections = 0;
    // Counts the chain independently of the editor. The walk records the first caption and one
    // more for each successful move, so the two numbers agree only if it reached the last
    // intersection.
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++intersections;
    EXPECT_EQ(visited.size(), intersections) << visited.join(QStringLiteral("; ")).toStdString();
  }
  EXPECT_TRUE(findings.isEmpty()) << findings.join(QStringLiteral("\n----\n")).toStdString();
}
