// The editor's timings and green bands pages: phase actions, the movement
// parameters dialog and split dragging change the editor's working copy and
// reach the intersection only on Apply; Cancel leaves the document as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "TimingsFixture.h"
#include "network/windows/DualRingPicture.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/MovementParametersForm.h"
#include "tests/common/DialogAnswers.h"

using namespace editortest;

namespace {

// Opens the intersection editor on one prepared node, drives its widgets as a user would and
// compares three places: the dialog's own Model.Values, the records stored in the document, and a
// byte image of the whole document. The fixture writes an eight-phase plan to the node first and
// takes the byte image afterwards, so a later match means the document is still as prepared. Tests
// put scripted replies into rec.answers before an action that asks something and read the
// questions from rec.asked. Until Apply, Model.Values and the stored records are expected to
// differ. Edits made through setValue are followed by the matching exit method, which carries the
// value from the box into the model.
class TimingsPage : public EditorTest {
 public:
  void SetUp() override {
    EditorTest::SetUp();
    Preferences().DesktopParams.setFlag(DesktopRecord::AutoCalcArterialThruSplit, false);
    route = Diagrams().At(0);
    node = IntersectPointer(0, 2);
    // MakeEightPhase wants the static and the timing plan records side by side, while the document
    // keeps them in two places. Both are copied into one local record here, changed, and written
    // back separately.
    TPseudoStaticIntersectRecord c;
    c.IntersectStatic = node->IntersectionParameters->Static;
    c.IntersectTimingPlan = CurrentPlanOf(*node);
    MakeEightPhase(c);
    node->IntersectionParameters->Static = c.IntersectStatic;
    CurrentPlanOf(*node) = c.IntersectTimingPlan;
    // The order matters: taken before the two writes above, the image would differ from the
    // document in every test that compares them.
    before = DocumentBytes();
  }
  void TearDown() override {
    SetEditIntersectionDlgHost(nullptr);
    // The movement parameters test registers a handler that holds its local variables by reference
    // and does not remove it itself. Without this call the handler would outlive those variables
    // and be there for the next test.
    TestDialogs().Off<TMovementParametersForm>();
    EditorTest::TearDown();
  }
  // A null n stands for the fixture's node, and the caller owns the dialog returned. The dialog is
  // sized, shown and given one round of event processing so that its layout is done: the drag test
  // needs a paint box with a real width, and the phase table test asks which labels are visible.
  std::unique_ptr<TEditIntersectionDlg> Open(IntersectionLink* n = nullptr,
                                             int page = TEditIntersectionDlg::kTimingsPage) {
    auto dlg = std::make_unique<TEditIntersectionDlg>();
    dlg->SetIntersection(n ? n : node, route);
    dlg->PageControl->setCurrentIndex(page);
    dlg->resize(900, 900);
    dlg->show();
    QApplication::processEvents();
    return dlg;
  }
  // Reads the document and not the dialog, so a difference from Model.Values shows an edit that is
  // still waiting for Apply.
  uint16_t StoredPhase(DirectionIndex d, MovementIndex m) const {
    return node->IntersectionParameters->Static.ApproachData[d].MovementData[m].PhaseNumber;
  }
  // Looks the plan up again on each call, so the result reflects what Apply has just written.
  float StoredSplit(DirectionIndex d, MovementIndex m) const {
    return CurrentPlanOf(*node).ApproachData[d].MovementData[m].Split;
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  QByteArray before;
};

}  // namespace

TEST_F(TimingsPage, RotatingAndSwappingWaitForApplyAndCancelLeavesTheDocument) {
  {
    auto dlg = Open();
    // The trigger below asks one question, so one reply is laid out. The replies are set anew
    // before each action that asks.
    rec.answers = {mrYes};
    dlg->RotateClockwiseAction->trigger();
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_TRUE(rec.asked[0].text.startsWith(QStringLiteral("Move the clearance and lost times along")));
    EXPECT_TRUE(rec.asked[0].title.endsWith(QStringLiteral(" Moving Phases.")));
    // Clockwise carries the records of DIRight to DIOutof. Phase 2 was the through of DIRight, so
    // it replaces the 8 that DIOutof had.
    EXPECT_EQ(dlg->Model.Values.PhaseNumber[DIOutof][Through], 2);
    EXPECT_EQ(dlg->SplitArrowBtn[DIOutof][Through]->text(), QStringLiteral("ϕ2"));
    EXPECT_EQ(StoredPhase(DIOutof, Through), 8);  // not yet
    rec.answers = {mrNo};
    dlg->SwapAlongArteryAction->trigger();
    rec.answers = {mrCancel};
    dlg->SwapAlongSideStreetAction->trigger();  // nothing moves
    // After the turn DIOutof holds phase 2 and DIInto phase 6, which came from DILeft. An exchange
    // of these two would leave 6 here, so the 2 shows that the cancelled swap stopped before
    // moving anything.
    EXPECT_EQ(dlg->Model.Values.PhaseNumber[DIOutof][Through], 2);
    dlg->CancelBtn->click();
  }
  // Compared after the block has destroyed the dialog, so a write made while closing would be
  // noticed as well.
  EXPECT_EQ(DocumentBytes(), before);

  auto dlg = Open();
  for (int i = 0; i < 3; ++i) {
    // Each turn asks its own question, so the reply is renewed inside the loop.
    rec.answers = {mrYes};
    dlg->RotateCounterClockwiseAction->trigger();
  }
  EXPECT_EQ(DocumentBytes(), before);
  ASSERT_TRUE(dlg->ApplyBtnClick());
  // Three turns counter-clockwise are one clockwise: Right's records went to OutOf.
  EXPECT_EQ(StoredPhase(DIOutof, Through), 2);
  // The clockwise turn brings the records of DIInto to DIRight, and their through had phase 4.
  EXPECT_EQ(StoredPhase(DIRight, Through), 4);
  EXPECT_NE(DocumentBytes(), before);
}

TEST_F(TimingsPage, TheMovementParametersDialogChangesTheWorkingCopyUntilApply) {
  int opened = 0;
  std::vector<QString> captions;
  // The handler runs where the modal form would wait for the user. It fills in the form, closes it
  // through ApplyAndClose and hands back the form's result, which decides whether the editor opens
  // the form again for another movement.
  TestDialogs().On<TMovementParametersForm>([&](TMovementParametersForm& f) {
    ++opened;
    captions.push_back(f.windowTitle());
    if (opened == 1) {
      // The setup uses phases 1 to 8, so a 9 found later can have come from this edit alone.
      f.PhaseNumberEdit->setValue(9);
      f.ApplyMovementComboBox->setCurrentIndex(0);  // this movement
      EXPECT_TRUE(f.ApplyAndClose(kMovementParametersNext));
    } else {
      // The second form closes with Accepted instead of Next, which ends the chain. Otherwise the
      // editor would go on to a third movement.
      f.AllRedEdit->setValue(2);
      EXPECT_TRUE(f.ApplyAndClose(QDialog::Accepted));
    }
    return f.result();
  });
  {
    auto dlg = Open();
    dlg->SplitArrowBtn[DIRight][Through]->click();
    EXPECT_EQ(opened, 2);  // Next opened the following movement of the sequence
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_TRUE(captions[0].startsWith(QStringLiteral("Phase & Movement Parameters, ")));
    // The caption names the movement being edited, so two different captions show that Next moved
    // on and did not reopen the same one.
    EXPECT_NE(captions[0], captions[1]);
    EXPECT_EQ(dlg->Model.Values.PhaseNumber[DIRight][Through], 9);
    EXPECT_EQ(dlg->SplitArrowBtn[DIRight][Through]->text(), QStringLiteral("ϕ9"));
    EXPECT_TRUE(dlg->PhaseNumChanged);
    EXPECT_EQ(StoredPhase(DIRight, Through), 2);
    dlg->reject();
  }
  EXPECT_EQ(DocumentBytes(), before);

  // The handler picks its branch by this counter. Left at 2, it would take the second branch at
  // once and phase 9 would not be entered in this round.
  opened = 0;
  auto dlg = Open();
  dlg->SplitArrowBtn[DIRight][Through]->click();
  ASSERT_TRUE(dlg->ApplyBtnClick());
  EXPECT_EQ(StoredPhase(DIRight, Through), 9);
}

TEST_F(TimingsPage, TheMovementParametersDialogChecksItsValuesAndAsksBeforeRenumberingOthers) {
  auto dlg = Open();
  // The form is given a local copy to change. This lets the test look at what the form writes
  // without going through the editor's own handling of the result.
  TPseudoStaticIntersectRecord copy = dlg->Model.MakeWorkingCopy();
  // The through of DILeft goes from phase 6 to phase 2. With two movements on one number, the form
  // preselects all movements with this phase number, and renumbering one of them raises the
  // question tested below.
  copy.IntersectStatic.ApproachData[DILeft].MovementData[Through].PhaseNumber = 2;  // shares phase 2
  {
    TMovementParametersForm f(dlg.get(), Through, DIRight, copy, node, route);
    // The upper limits of the form's time boxes depend on the local cycle, so it is computed from
    // the same copy the form receives. With a cycle of 100 s, yellow may reach 75 s and walk 100
    // s.
    const double C = GetLocalCycleLength(route->ArterialParameters, copy.IntersectStatic, copy.IntersectTimingPlan,
                                         dlg->Model.NetworkCycleLength());
    EXPECT_DOUBLE_EQ(f.YellowEdit->maximum(), 0.75 * C);
    EXPECT_DOUBLE_EQ(f.WalkEdit->maximum(), C);
    EXPECT_DOUBLE_EQ(f.MinimumSplitEdit->maximum(), 500);
    EXPECT_DOUBLE_EQ(f.StartUpLostEdit->minimum(), -10);
    EXPECT_EQ(f.PhaseNumberEdit->maximum(), 65535);
    EXPECT_EQ(f.YellowEdit->decimals(), 3);
    EXPECT_EQ(f.ApplyMovementComboBox->currentText(), QStringLiteral("all movements with this phase number"));
    EXPECT_TRUE(f.ApplyOnlyLikeParameters->isEnabled());
    EXPECT_FALSE(f.ApplyArteryComboBox->isEnabled());
    f.ApplyIntersectionComboBox->setCurrentIndex(1);
    EXPECT_TRUE(f.ApplyArteryComboBox->isEnabled());
    // Put back to the first entry so that the ApplyAndClose calls further down stay within this
    // intersection.
    f.ApplyIntersectionComboBox->setCurrentIndex(0);
    // The boxes for single items can be used when the item list is set to its second entry. The
    // list is switched there and back to show both states.
    EXPECT_FALSE(f.SaveCheckBox[mpYellow]->isEnabled());
    f.ApplyItemsComboBox->setCurrentIndex(1);
    EXPECT_TRUE(f.SaveCheckBox[mpYellow]->isEnabled());
    f.ApplyItemsComboBox->setCurrentIndex(0);

    // A new phase number reaching phase 2's other movement is asked about; No keeps the dialog and the copy.
    f.PhaseNumberEdit->setValue(7);
    f.ApplyApproachComboBox->setCurrentIndex(2);
    rec.answers = {mrNo};
    // A full copy compared byte by byte catches a change to a field that no single check here
    // looks at.
    const TPseudoStaticIntersectRecord unchanged = copy;
    EXPECT_FALSE(f.ApplyAndClose(QDialog::Accepted));
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_TRUE(rec.asked[0].title.startsWith(QStringLiteral("Phase Number changed, Phase & Movement Parameters")));
    EXPECT_TRUE(rec.asked[0].text.contains(QStringLiteral("You have changed the phase number to 7")));
    EXPECT_EQ(rec.asked[0].helpContext, 14);
    EXPECT_EQ(std::memcmp(&unchanged, &copy, sizeof copy), 0);
    // The refused attempt left the form open with its entries, so the same form can be applied
    // again with another reply.
    rec.answers = {mrYes};
    f.SaveCheckBox[mpAWF]->setChecked(false);  // remembered for the next opening
    EXPECT_TRUE(f.ApplyAndClose(QDialog::Accepted));
    EXPECT_EQ(copy.IntersectStatic.ApproachData[DIRight].MovementData[Through].PhaseNumber, 7);
    EXPECT_EQ(copy.IntersectStatic.ApproachData[DILeft].MovementData[Through].PhaseNumber, 7);
  }
  // The form also receives the node and the route, yet an accepted form has changed the local copy
  // and nothing in the document.
  EXPECT_EQ(DocumentBytes(), before);
  {
    TMovementParametersForm f(dlg.get(), Pedestrian, DIRight, copy, node, route);
    EXPECT_TRUE(f.windowTitle().contains(QStringLiteral("Pedestrian")));
    // These forms are built but not shown, so isVisible would be false for each widget. isHidden
    // tells which ones were hidden on purpose.
    EXPECT_TRUE(f.YellowEdit->isHidden());
    EXPECT_TRUE(f.GreenAdjustmentsGroup->isHidden());
    f.reject();
  }
  {
    TMovementParametersForm f(dlg.get(), Through, DIRight, copy, node, route);
    // The cleared box comes back in a new form, although a pedestrian form was opened and rejected
    // in between.
    EXPECT_FALSE(f.SaveCheckBox[mpAWF]->isChecked());
  }
}

TEST_F(TimingsPage, ASplitDraggedPastItsLimitStopsAtItAndADragBackRestoresTheSplits) {
  auto dlg = Open();
  TDualRingImagePaintBox* box = dlg->DualRingImagePaintBox;
  ASSERT_GT(box->width(), 200);
  // The hot spots depend on the current size and splits, so they are worked out again before they
  // are read.
  box->RefreshHotSpots();
  const TMovementHotSpotsArray spots = box->HotSpots();
  // This spot is the boundary between phase 1, the left turn of DILeft, and phase 2, the through
  // of DIRight. Dragging it to the right gives time to phase 1 and takes it from phase 2.
  const auto it = std::find_if(spots.begin(), spots.end(), [](const MovementHotSpotsRecord& s) {
    return s.Direction == DILeft && s.Movement == LeftTurn && s.HotSpotType == HSThruLeftBoundary;
  });
  ASSERT_NE(it, spots.end());
  const QPoint grip((it->Rect.Left + it->Rect.Right) / 2, (it->Rect.Top + it->Rect.Bottom) / 2);
  float was[kDirectionCount][kMovementCount];
  // Keeps the splits as they were before the drag, for the comparison after the return to the
  // starting pixel.
  std::memcpy(was, dlg->Model.Values.Split, sizeof was);

  // Within the limits and back to the starting pixel.
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, grip);
  EXPECT_TRUE(box->Dragging());
  QTest::mouseMove(box, grip + QPoint(30, 0));
  EXPECT_GT(dlg->SplitEdit[DILeft][LeftTurn]->value(), 12.5);  // the edits follow the drag
  // The pointer goes past the start to the other side and is released on the starting pixel.
  // Splits that added up a rounded change for each move would have drifted by then.
  QTest::mouseMove(box, grip + QPoint(-10, 0));
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, grip);
  EXPECT_FALSE(box->Dragging());
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) EXPECT_NEAR(dlg->Model.Values.Split[d][m], was[d][m], 1e-3) << d << m;

  // Far past the limit: phase 2 keeps its minimum split and 0.01 s.
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseMove(box, QPoint(box->width() - 1, grip.y()));
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() - 1, grip.y()));
  const double C = dlg->Model.LocalCycleLength();
  // Splits are kept in percent of the cycle and the minimum of 8 s is a time, so it is converted.
  // At a cycle of 100 s the limit is 8.01.
  EXPECT_NEAR(dlg->Model.Values.Split[DIRight][Through], (8 + 0.01) * 100 / C, 1e-3);
  // The drag shifts time between the two phases and keeps their sum of 12 + 38 = 50. At a cycle of
  // 100 s phase 1 would therefore stop at 41.99.
  EXPECT_NEAR(dlg->Model.Values.Split[DILeft][LeftTurn] + dlg->Model.Values.Split[DIRight][Through], 50, 1e-3);
  EXPECT_FLOAT_EQ(StoredSplit(DIRight, Through), 38);  // not before Apply
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(TimingsPage, TheCycleTimeLineShowsOnlyWhileTheCommandIsOn) {
  auto dlg = Open();
  // A fixed time keeps the result independent of the clock of the machine running the test.
  dlg->UpdateCycleTimer(QDateTime(QDate(2024, 5, 6), QTime(10, 0, 7), Qt::UTC));
  dlg->DualRingImagePaintBox->RefreshHotSpots();
  // A position of -1 means that no line is drawn, which is the state without a host.
  EXPECT_EQ(dlg->DualRingImagePaintBox->CycleTimerLineX(), -1);
  struct TimerOn : IEditIntersectionDlgHost {
    bool CycleTimerShown() override { return true; }
  } timerOn;
  SetEditIntersectionDlgHost(&timerOn);
  // The position is read again after a refresh, so that the new host's answer is taken into
  // account.
  dlg->DualRingImagePaintBox->RefreshHotSpots();
  const int x = dlg->DualRingImagePaintBox->CycleTimerLineX();
  EXPECT_GE(x, 0);
  EXPECT_LE(x, dlg->DualRingImagePaintBox->width());
  // The host is a local object of this test, so the pointer to it is dropped before the object
  // goes away.
  SetEditIntersectionDlgHost(nullptr);
}

TEST_F(TimingsPage, SplitAndPhaseTableEditsFollowTheRulesAndTheUnits) {
  auto dlg = Open();
  // In percent the boxes show the same numbers as the stored splits, so they can be compared with
  // the setup directly.
  dlg->LocalSplitsUnits->setCurrentIndex(1);  // percent
  // The phase table lists the eight phases.
  EXPECT_EQ(dlg->PhaseTableLabel[0]->text(), QStringLiteral("ϕ1"));
  EXPECT_EQ(dlg->PhaseTableLabel[7]->text(), QStringLiteral("ϕ8"));
  // Entry i holds phase i + 1 here, so entry 8 is the first one without a phase and is hidden.
  EXPECT_TRUE(dlg->PhaseTableEdit[8]->isHidden());
  EXPECT_EQ(dlg->PhaseTableEdit[1]->toolTip(), QStringLiteral("Phase 2 Split (percent)"));
  EXPECT_DOUBLE_EQ(dlg->PhaseTableEdit[1]->value(), 38);
  // An edit of phase 2 in the table reaches the forward through split.
  dlg->PhaseTableEdit[1]->setValue(40);
  dlg->PhaseTableEditExit(1);
  EXPECT_FLOAT_EQ(dlg->Model.Values.Split[DIRight][Through], 40);
  // Split phasing through the box pairs the reverse approach.
  dlg->LeftPhaseComboBox[DIRight]->setCurrentIndex(SplitLead);
  EXPECT_EQ(dlg->LeftPhaseComboBox[DILeft]->currentIndex(), int(SplitLag));
  // With split phasing the left turn and the through of DIRight run together, so the left turn
  // goes from its 14 to the through's 40.
  EXPECT_FLOAT_EQ(dlg->Model.Values.Split[DIRight][LeftTurn], 40);
  // Seconds: the edits show seconds of the local cycle.
  const double C = dlg->Model.LocalCycleLength();
  dlg->LocalSplitsUnits->setCurrentIndex(2);
  // The phasing change on the artery leaves the cross street's 40 % alone. The tolerance is a
  // little over half a step of a box with one decimal.
  EXPECT_NEAR(dlg->SplitEdit[DIInto][Through]->value(), 40 * C / 100, 0.06);
  EXPECT_TRUE(dlg->SplitsGroup->title().contains(QStringLiteral("(seconds)")));
  // Restricted phase-sequence locks go together.
  dlg->PhaseSeqLock[DILeft]->setCurrentIndex(PL_RestrictedCombosOnly);
  EXPECT_EQ(dlg->PhaseSeqLock[DIRight]->currentIndex(), int(PL_RestrictedCombosOnly));
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
}

// A through running phase 2 and then 3 (the eastbound through stops first):
// the phase table shows phase 2 as the eastbound through runs it, and an
// edit of phase 2 there lengthens the westbound through by as much, keeping
// its phase 3.
TEST_F(TimingsPage, APhaseTableEditKeepsTheOtherPhasesOfAMovementRunningPhasesInSequence) {
  // These edits go straight into the document before the dialog opens, so the fixture's byte image
  // no longer applies and this test ends without comparing it.
  TMovementStaticRecord& wb = node->IntersectionParameters->Static.ApproachData[DILeft].MovementData[Through];
  wb.PhaseNumber = StoredPhase(DIRight, Through);
  wb.SequencePhaseNumber[0] = 3;
  const float eb = StoredSplit(DIRight, Through);
  // The 48 % is made up of 38 % for phase 2 and 10 % for phase 3, the split phase 3 has in the
  // setup.
  CurrentPlanOf(*node).ApproachData[DILeft].MovementData[Through].Split = eb + 10;
  auto dlg = Open();
  dlg->LocalSplitsUnits->setCurrentIndex(1);  // percent
  int entry = -1;
  // The entry is looked up by its label, since the place of a phase in the table depends on the
  // phases in use. Hidden labels are passed over because they stand for no phase.
  for (int i = 0; i < TEditIntersectionDlg::kPhaseTableSize && entry < 0; ++i)
    if (dlg->PhaseTableLabel[i]->isVisibleTo(dlg.get()) &&
        dlg->PhaseTableLabel[i]->text() == QStringLiteral("ϕ%1").arg(wb.PhaseNumber))
      entry = i;
  ASSERT_GE(entry, 0);
  EXPECT_NEAR(dlg->PhaseTableEdit[entry]->value(), eb, 0.01);
  dlg->PhaseTableEdit[entry]->setValue(eb + 2);
  dlg->PhaseTableEditExit(entry);
  EXPECT_NEAR(dlg->Model.Values.Split[DIRight][Through], eb + 2, 0.01);
  // The edit raises phase 2 from 38 to 40 and phase 3 keeps its 10, which gives 50. Writing the
  // table value straight to this through would leave 40 and lose phase 3.
  EXPECT_NEAR(dlg->Model.Values.Split[DILeft][Through], eb + 12, 0.01);
  dlg->reject();
}

// In seconds the split boxes reach the whole cycle, also past 100 s.
TEST_F(TimingsPage, SplitBoxesInSecondsReachTheWholeCycle) {
  for (float cycle : {60.f, 100.f, 240.f}) {
    SCOPED_TRACE(cycle);
    // The cycle is set before the dialog opens, because the dialog takes its limits from it.
    DocumentContext::instance().currentTimingPlan().CycleLength = cycle;
    auto dlg = Open();
    dlg->LocalSplitsUnits->setCurrentIndex(2);  // seconds
    const double C = dlg->Model.LocalCycleLength();
    ASSERT_NEAR(C, cycle, 1e-3);
    EXPECT_NEAR(dlg->SplitEdit[DIRight][Through]->maximum(), C, 1e-6);
    EXPECT_NEAR(dlg->PhaseTableEdit[1]->maximum(), C, 1e-6);
    const double step = std::pow(10.0, -dlg->SplitEdit[DIRight][Through]->decimals());
    // The box rounds to its decimals, so it may be off by half a step. At 240 s, 38 % is 91.2 s.
    EXPECT_NEAR(dlg->SplitEdit[DIRight][Through]->value(), 38 * C / 100, step / 2 + 1e-9);
    // About 48 % typed in seconds: 115 s at 240 s.
    const double typed = std::round(0.48 * C / step) * step;
    dlg->SplitEdit[DIRight][Through]->setValue(typed);
    EXPECT_NEAR(dlg->SplitEdit[DIRight][Through]->value(), typed, 1e-9);
    dlg->SplitExit(DIRight, Through);
    EXPECT_NEAR(dlg->Model.Values.Split[DIRight][Through], typed * 100 / C, 0.01);
    // Back in percent the boxes end at 100.
    dlg->LocalSplitsUnits->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(dlg->SplitEdit[DIRight][Through]->maximum(), 100);
    dlg->reject();
  }
}

// A value outside its box's range is refused with a message naming the value
// and the limit; nothing is applied and the box keeps its value. Names and
// notes longer than they can be stored are refused likewise, not cut.
TEST_F(TimingsPage, ValuesOutsideTheirRangesAreRefusedWithAMessage) {
  struct Case {
    const char* box;
    int page;
    const char* typed;
    bool tooLow;
  };
  const Case cases[] = {
      {"SpeedRight", TEditIntersectionDlg::kBandsPage, "0", true},
      {"Distance", TEditIntersectionDlg::kNamePage, "0", true},
      {"UserSpecifiedCycleLengthEdit", TEditIntersectionDlg::kTimingsPage, "0", true},
      {"Offset", TEditIntersectionDlg::kTimingsPage, "-30", true},
      {"BandOffset0Right", TEditIntersectionDlg::kBandsPage, "-150", true},
      {"BandWidth0Right", TEditIntersectionDlg::kBandsPage, "100000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    auto dlg = Open(nullptr, c.page);
    auto* box = dlg->findChild<QDoubleSpinBox*>(QString::fromLatin1(c.box));
    ASSERT_NE(box, nullptr);
    const double kept = box->value();
    // The message writes the limit in the style of the box, so the expected text is built with the
    // box's own locale and decimals.
    const QString limit = box->locale().toString(c.tooLow ? box->minimum() : box->maximum(), 'f', box->decimals());
    // Cleared for each case, since the check below expects exactly one question from this Apply.
    rec.asked.clear();
    rec.notified.clear();
    // The text goes into the inner line edit because setValue would pull the number into the range
    // first, and the refusal would not be reached.
    box->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.typed));
    EXPECT_FALSE(dlg->ApplyBtnClick());
    ASSERT_EQ(rec.asked.size(), 1u);
    const QString said = rec.asked[0].text;
    // The spaces on both sides keep a typed 0 from matching a digit inside another number of the
    // message.
    EXPECT_TRUE(said.contains(QStringLiteral(" %1 ").arg(QString::fromLatin1(c.typed)))) << said.toStdString();
    EXPECT_TRUE(said.contains(limit)) << said.toStdString();
    EXPECT_TRUE(said.contains(c.tooLow ? QStringLiteral("less than") : QStringLiteral("more than")));
    EXPECT_DOUBLE_EQ(box->value(), kept);
    EXPECT_EQ(dlg->PageControl->currentIndex(), c.page);
    EXPECT_EQ(DocumentBytes(), before);
    dlg->reject();
  }
  // The speed range: 0.1 at least, as the bands are drawn with it.
  auto dlg = Open(nullptr, TEditIntersectionDlg::kBandsPage);
  EXPECT_DOUBLE_EQ(dlg->SpeedEdit[DIRight]->minimum(), 0.1);
  EXPECT_DOUBLE_EQ(dlg->BandWidth[DIRight][BSThrough]->maximum(), 600);
  EXPECT_DOUBLE_EQ(dlg->BandOffset[DIRight][BSThrough]->minimum(), 0);
  EXPECT_DOUBLE_EQ(dlg->OffsetEdit->minimum(), 0);
  // An offset of a whole cycle is the same as 0, so the largest value stays below 100 % converted
  // to the unit of the box.
  EXPECT_LT(dlg->OffsetEdit->maximum(), 100.0 / dlg->OffsetFactor);
  dlg->reject();

  // 64 bytes of notes (or of a name) cannot be kept.
  for (bool notes : {true, false}) {
    SCOPED_TRACE(notes);
    // Opened on the timings page on purpose: the refusal has to bring up the name page, where the
    // refused field is.
    auto named = Open(nullptr, TEditIntersectionDlg::kTimingsPage);
    const QString longText(64, QLatin1Char('n'));
    if (notes)
      named->Memo->setPlainText(longText);
    else
      named->NameOfInt->setText(longText);
    rec.asked.clear();
    EXPECT_FALSE(named->ApplyBtnClick());
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_TRUE(rec.asked[0].text.contains(QStringLiteral("64 bytes"))) << rec.asked[0].text.toStdString();
    EXPECT_TRUE(rec.asked[0].text.contains(QStringLiteral("63 bytes")));
    EXPECT_EQ(named->PageControl->currentIndex(), int(TEditIntersectionDlg::kNamePage));
    EXPECT_EQ(DocumentBytes(), before);
    named->reject();
  }
}

TEST_F(TimingsPage, OffsetEditsAccumulateTheirChangeInSeconds) {
  auto dlg = Open(nullptr, TEditIntersectionDlg::kTimingsPage);
  const double C = dlg->Model.LocalCycleLength();
  const double start = dlg->OffsetEdit->value();
  dlg->OffsetEdit->setValue(start + 10);
  dlg->OffsetExit();
  dlg->OffsetEdit->setValue(start + 15);
  // The second edit adds 5 to the first one's 10. The total has to be 15; counting each edit from
  // the start would give 25, and keeping the last one alone would give 5.
  dlg->OffsetExit();
  // The begin of green moved by 15 % of the cycle, one way or the other round the cycle.
  const double moved = std::fmod(dlg->DeltaOffsetSec + 10 * C, C);
  EXPECT_NEAR(std::min(moved, C - moved), 15 * dlg->OffsetFactor * C / 100, 1e-3);
  EXPECT_EQ(DocumentBytes(), before);
  ASSERT_TRUE(dlg->ApplyBtnClick());
  // Apply starts the count again from 0, so a shift already applied is not carried into the next
  // one.
  EXPECT_EQ(dlg->DeltaOffsetSec, 0);
  EXPECT_NEAR(CurrentPlanOf(*node).IntersectionWide.Offset, float(dlg->Model.Values.Offset), 1e-4);
}

TEST_F(TimingsPage, TheBandsPageKeepsEveryCategoryAndOffersTheActionsOfItsPlace) {
  auto dlg = Open(IntersectPointer(0, 1), TEditIntersectionDlg::kBandsPage);
  EXPECT_EQ(dlg->BandAction[DIRight][BSThrough]->count(), 2);  // the first intersection: Start and Stop
  EXPECT_EQ(dlg->BandAction[DILeft][BSThrough]->count(), 8);
  EXPECT_EQ(dlg->BandAction[DIRight][BSLeftTurn]->count(), 2);
  dlg->reject();

  // The right side runs first, so the new dialog is built before the old one, already rejected, is
  // destroyed.
  dlg = Open(node, TEditIntersectionDlg::kBandsPage);
  EXPECT_EQ(dlg->BandAction[DIRight][BSThrough]->count(), 8);
  dlg->SpeedCategory->setCurrentIndex(scDesignSpeed);
  dlg->SpeedEdit[DIRight]->setValue(33);
  dlg->BandWidth[DIRight][BSThrough]->setValue(17);
  // Changing the category has to store what the boxes show and load the values of the new
  // category. Going back to the first one proves that the 33 and 17 were kept apart from the 21.
  dlg->SpeedCategory->setCurrentIndex(scBusSpeed);
  dlg->SpeedEdit[DIRight]->setValue(21);
  dlg->SpeedCategory->setCurrentIndex(scDesignSpeed);
  EXPECT_DOUBLE_EQ(dlg->SpeedEdit[DIRight]->value(), 33);
  EXPECT_DOUBLE_EQ(dlg->BandWidth[DIRight][BSThrough]->value(), 17);
  dlg->SpeedCategory->setCurrentIndex(scBusSpeed);
  EXPECT_DOUBLE_EQ(dlg->SpeedEdit[DIRight]->value(), 21);
  dlg->reject();
  EXPECT_EQ(DocumentBytes(), before);
}
