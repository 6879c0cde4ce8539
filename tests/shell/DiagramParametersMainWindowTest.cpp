// The arterial diagram parameters dialog driven through the real main window
// on the sample: opened by View > Arterial Diagram (F6), the diagram window,
// the diagram pop-up and the outline; every field loaded and stored; the
// limits' messages; one undo operation per apply that gives back every byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "common/MainWindowTestSetup.h"
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetReferences.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

// The document as the file writer writes it, without the window layout.
class BytesParser : public TDiagramLoadingParser {
 public:
  void BeforeSaveNetwork() override {}
};
// The tests use these bytes as a fingerprint of the whole document: taken before an edit and again
// after Undo, they must be equal, so a change to any written field shows up. A failed write is
// reported with the stored error text, and the test goes on with whatever was written.
QByteArray savedDiagramFileBytes() {
  BytesParser parser;
  QByteArray bytes;
  EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes)) << GetGlobalPlainErrorMsg().toStdString();
  return bytes;
}

// Each test changes the dialog's controls inside a scripted handler, closes the dialog, then reads
// the route and the undo list directly. The sample is opened afresh for each test, so a test may
// write into the route before it takes its first snapshot.
class DiagramParametersMainWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
    // The diagram in focus is the one the F6 command acts on, so what the tests read from route is
    // what open() edits.
    route = form->Views.GetFocusDiagram(true);
    ASSERT_TRUE(route);
    // A compass direction: the linked arteries' questions about an
    // unspecified forward direction stay out of the tests that do not ask for them.
    route->ArterialParameters.ArterialWide.OrientationOfRight = North;
    // Questions for which a test has queued no answer get No. A test that needs the change to go
    // through has to queue Yes or change this fallback.
    rec.fallback = mrNo;
  }
  void TearDown() override {
    // A test that registers a handler itself may stop at a failed ASSERT before removing it. The
    // handler refers to that test's local variables, so it has to go before the window is torn
    // down.
    TestDialogs().Off<TArterialDiagramDlg>();
    MainWindowFixture::TearDown();
  }
  // Opens the dialog with F6's command; body runs inside, its result closes it.
  int open(const std::function<int(TArterialDiagramDlg&)>& body) {
    int shown = 0;
    // The handler holds body and shown by reference. That works because trigger() below returns
    // only after the dialog has been answered, and the handler is removed straight afterwards.
    TestDialogs().On<TArterialDiagramDlg>([&](QDialog& d) {
      ++shown;
      return body(dynamic_cast<TArterialDiagramDlg&>(d));
    });
    // The enabled state is refreshed first, as when a menu opens; Qt ignores a trigger on an
    // action that was explicitly disabled, and body would then never run.
    form->CommandSet->UpdateActions();
    EXPECT_TRUE(action("ViewDiagramParameters")->isEnabled());
    action("ViewDiagramParameters")->trigger();
    TestDialogs().Off<TArterialDiagramDlg>();
    return shown;
  }
  // Questions come first and plain notices after them, whatever order they appeared in. Clear both
  // lists before a step if only that step's messages matter.
  QStringList messages() const {
    QStringList texts;
    for (const MessageRequest& r : rec.asked) texts << r.text;
    for (const MessageRequest& r : rec.notified) texts << r.text;
    return texts;
  }

  // Borrowed from the open document. Tests go on using it after Undo, so they count on Undo
  // putting the old values back into this same object.
  TDiagramRoute* route = nullptr;
};

}  // namespace

TEST_F(DiagramParametersMainWindow, EveryOpenerShowsTheDialogOfItsDiagram) {
  EXPECT_EQ(action("ViewDiagramParameters")->shortcut(), QKeySequence(QStringLiteral("F6")));
  EXPECT_EQ(action("ViewDiagramParameters")->text(), QStringLiteral("Arterial &Diagram..."));
  form->CommandSet->UpdateActions();
  TDiagramRoute* seen = nullptr;
  int shown = 0;
  // One handler serves the whole test, because the window and the outline open the dialog without
  // going through open(). It answers Rejected, so no opener changes the document, and it records
  // which route the dialog was given.
  TestDialogs().On<TArterialDiagramDlg>([&](QDialog& d) {
    auto& dialog = dynamic_cast<TArterialDiagramDlg&>(d);
    ++shown;
    seen = dialog.EditArtFrame;
    EXPECT_EQ(dialog.windowTitle(), seen->GetCaption());
    return int(QDialog::Rejected);
  });
  // The command, the diagram window and the diagram pop-up.
  action("ViewDiagramParameters")->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(seen, route);
  auto* window = dynamic_cast<TDiagramForm*>(route->DiagramForm());
  ASSERT_TRUE(window);
  window->Diagram1Click();
  EXPECT_EQ(shown, 2);
  form->DiagramPopup->Popup(*window, QPoint(10, 10));
  QMenu* popup = form->DiagramPopup->Menu;
  popup->hide();
  // Only membership is checked here. The pop-up must hold the very same QAction object as the
  // command, so choosing it there does what the trigger above has already shown.
  EXPECT_TRUE(popup->actions().contains(action("ViewDiagramParameters")));
  // The outline's diagram node.
  TDiagramRoute* second = Diagrams().At(Diagrams().Count() - 1);
  // The outline is tried with the last diagram in the list, so that where this is not the focused
  // one, the check on seen proves that the selected node decides and not the focus.
  action("ViewOutline")->trigger();
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(outline);
  QTreeWidgetItem* node = nullptr;
  for (int i = 0; i < outline->DiagramOutline->topLevelItemCount(); ++i)
    if (outline->DiagramOutline->topLevelItem(i)->text(0).contains(second->GetCaption()))
      node = outline->DiagramOutline->topLevelItem(i);
  ASSERT_TRUE(node);
  // The change handler is called by hand after the selection, so the outline has taken in the new
  // node before its edit action runs.
  outline->DiagramOutline->setCurrentItem(node);
  outline->DiagramOutlineChange();
  const int before = shown;
  outline->EditActionExecute();
  EXPECT_EQ(shown, before + 1);
  EXPECT_EQ(seen, second);
  TestDialogs().Off<TArterialDiagramDlg>();
}

// The path is: snapshot, set every control, Apply, compare the records, reopen and compare the
// controls, then one Undo and compare the bytes. The two comparisons separate a value that was
// stored wrongly from one that was loaded wrongly.
TEST_F(DiagramParametersMainWindow, EveryFieldIsStoredAndShownAgainAndUndoGivesTheBytesBack) {
  const QByteArray before = savedDiagramFileBytes();
  const int undoBefore = DocumentUndoList().Count();
  // Any installed scalable family other than the one the intersections use.
  QString family;
  // The family must differ from the stored one, or a font that was never stored would pass
  // unnoticed. It is picked from what the machine has installed, so no particular font is
  // required; the comparison ignores case.
  for (const QString& f : QFontDatabase::families())
    if (QFontDatabase::isScalable(f) && f.compare(route->CharacterFont[FLIntersection].Name.get(), Qt::CaseInsensitive) != 0) {
      family = f;
      break;
    }
  ASSERT_FALSE(family.isEmpty());
  // With the fixture's fallback of No, the question about the changed direction would refuse the
  // whole apply and every check below would fail.
  rec.fallback = mrYes;  // changing the forward direction of linked arteries: go on
  open([&](TArterialDiagramDlg& d) {
    d.TypeOfDiagram[PlatoonProgression]->click();
    d.HeightEdit->setValue(7.25);
    d.WidthEdit->setValue(9.5);
    d.CenterDiagramOnPage->setChecked(false);
    d.TopMargin->setValue(0.75);
    d.LeftMargin->setValue(1.25);
    d.AutoVScale->setCurrentIndex(0);  // locked: no rescaling below
    d.AutoHScale->setChecked(false);
    d.VScale->setValue(42.5);
    d.HScale->setValue(321.75);
    d.NameOfDiagram->setText(QStringLiteral("Main Street"));
    d.OrientationOfRight->setCurrentIndex(3);  // Eastbound
    d.FeetPerVehicle->setValue(23.5);
    d.Memo->setPlainText(QStringLiteral("group 4"));
    d.DispersionFactor->setValue(0.35);
    d.DispersionTime->setValue(12.5);
    d.MinimumIntersectExtent->setValue(55.5);
    d.UseBandSpeedBox[DILeft]->setCurrentIndex(1);
    d.ShowFlowListBox[DIRight]->setCurrentIndex(2);
    d.ShowClippedBand[DILeft]->setChecked(true);
    d.MainPageControl->setCurrentIndex(3);
    d.FontRegion[FLIntersection]->click();
    // MatchFixedString compares without regard to case, so the list may spell the family
    // differently from the font database.
    auto found = d.FontNamesListBox->findItems(family, Qt::MatchFixedString);
    EXPECT_FALSE(found.isEmpty());
    if (!found.isEmpty()) d.FontNamesListBox->setCurrentItem(found.front());
    // A scalable family offers the standard sizes.
    EXPECT_TRUE(d.IsTrueType);
    QStringList sizes;
    for (int i = 0; i < d.FontSizeBox->count(); ++i) sizes << d.FontSizeBox->itemText(i);
    EXPECT_EQ(sizes.join(QLatin1Char(' ')), QStringLiteral("08 09 10 11 12 14 16 18 20 22 24 26 28 36 48 66 72"));
    d.FontSizeBox->setCurrentIndex(d.FontSizeBox->findText(QStringLiteral("14")));
    d.StyleBtn[1]->setChecked(true);
    // Apply stores the values while the dialog stays open. The Rejected that follows closes it as
    // Cancel would, and must neither take the applied values back nor add a second undo step.
    d.ApplyBtn->click();
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Diagram Change"));
  const TDiagramStaticRecord& s = route->DiagramStatic;
  // The page layout is split between two records: height, top margin and vertical scale belong to
  // the current timing plan, while width and left margin are shared by the whole diagram. A check
  // against the wrong record would read a different field.
  const TDiagramTimingPlanRecord& plan = route->CurrentPlanRecord();
  const TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
  EXPECT_EQ(s.TypeOfDiagram, PlatoonProgression);
  EXPECT_FLOAT_EQ(plan.Height, 7.25f);
  EXPECT_FLOAT_EQ(s.Width, 9.5f);
  EXPECT_FLOAT_EQ(plan.TopMargin, 0.75f);
  EXPECT_FLOAT_EQ(s.LeftMargin, 1.25f);
  EXPECT_FLOAT_EQ(plan.VScale, 42.5f);
  EXPECT_EQ(route->GetCaption(), QStringLiteral("Main Street"));
  EXPECT_EQ(wide.OrientationOfRight, East);
  EXPECT_FLOAT_EQ(wide.FeetPerVehicle, 23.5f);
  // The notes are kept twice, in the route and in the artery's record. A text this short must be
  // the same in both.
  EXPECT_EQ(route->DiagramNotes, QStringLiteral("group 4"));
  EXPECT_EQ(wide.ShortNotes.get(), QStringLiteral("group 4"));
  EXPECT_FLOAT_EQ(wide.DispersionFactor, 0.35f);
  EXPECT_FLOAT_EQ(wide.DispersionTime, 12.5f);
  EXPECT_FLOAT_EQ(wide.MinimumIntExtentFt, 55.5f);
  EXPECT_EQ(route->ArterialParameters.FlowVisibility[DILeft].FlowSpeedCategory, 1);
  EXPECT_EQ(route->ArterialParameters.FlowVisibility[DIRight].ShowFlow, DoubledAlternatingCycles);
  EXPECT_EQ(route->ArterialParameters.FlowVisibility[DILeft].ShowAllClippedBand, 1);
  EXPECT_EQ(route->CharacterFont[FLIntersection].Name.get(), family);
  EXPECT_EQ(route->CharacterFont[FLIntersection].Size, 14);
  // Button 1 alone gives 2, the value with only bit 1 set. The reopened dialog must therefore show
  // button 1 checked and button 0 clear.
  EXPECT_EQ(route->CharacterFont[FLIntersection].Style, 2);

  // Opening again shows every stored value.
  open([&](TArterialDiagramDlg& d) {
    const ArterialDiagramValues v = d.ControlValues();
    EXPECT_EQ(v.Type, PlatoonProgression);
    EXPECT_DOUBLE_EQ(v.Height, 7.25);
    EXPECT_DOUBLE_EQ(v.Width, 9.5);
    EXPECT_DOUBLE_EQ(v.TopMargin, 0.75);
    EXPECT_DOUBLE_EQ(v.LeftMargin, 1.25);
    EXPECT_DOUBLE_EQ(v.VScale, 42.5);
    EXPECT_DOUBLE_EQ(v.HScale, double(route->DiagramStatic.HScale));
    EXPECT_EQ(v.Name, QStringLiteral("Main Street"));
    EXPECT_EQ(v.Orientation, 3);
    EXPECT_EQ(d.OrientationLabel->text(), QStringLiteral("Eastbound"));
    EXPECT_DOUBLE_EQ(v.FeetPerVehicle, 23.5);
    EXPECT_EQ(v.Notes, QStringLiteral("group 4"));
    // The record holds a float, and 0.35 has no exact binary form: read back as a double it is
    // about 6e-9 off, too much for EXPECT_DOUBLE_EQ. The values compared exactly here, such as
    // 7.25 or 55.5, are exact in a float.
    EXPECT_NEAR(v.DispersionFactor, 0.35, 1e-6);
    EXPECT_DOUBLE_EQ(v.DispersionTime, 12.5);
    EXPECT_DOUBLE_EQ(v.MinimumExtentFt, 55.5);
    EXPECT_EQ(v.BandSpeed[DILeft], 1);
    EXPECT_EQ(v.ShowFlow[DIRight], 2);
    EXPECT_TRUE(v.AllClipped[DILeft]);
    EXPECT_EQ(v.Fonts[FLIntersection].Name.get(), family);
    d.FontRegion[FLIntersection]->click();
    EXPECT_EQ(d.FontSizeBox->currentText(), QStringLiteral("14"));
    EXPECT_TRUE(d.StyleBtn[1]->isChecked());
    EXPECT_FALSE(d.StyleBtn[0]->isChecked());
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 1);  // Cancel applies nothing
  // A single Undo must return all the fields above at once, including those in the artery, plan
  // and font records.
  action("EditUndo")->trigger();
  EXPECT_EQ(savedDiagramFileBytes(), before);
}

// Opening and closing never rewrites the stored horizontal scale, even where
// the shown value is rounded (500 ft/in shows as 0.09 mi/in).
TEST_F(DiagramParametersMainWindow, CancelAndUnchangedOkKeepTheStoredBytes) {
  // In miles 500 ft/in is 500 / 5280 = 0.0947, shown as 0.09. Converting the shown text back would
  // give 0.09 * 5280 = 475.2, so storing from the text instead of the kept value would change the
  // bytes.
  Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(DistUnitIndex::mile);
  route->DiagramStatic.HScale = 500.0f;
  // The scale is locked, so that it is not recomputed from the width and 500 stays the value under
  // test.
  route->DiagramStatic.AutoHScale = 0;
  // Taken after the two direct writes above, so the expected bytes already contain the scale of
  // 500.
  const QByteArray before = savedDiagramFileBytes();
  const int undoBefore = DocumentUndoList().Count();
  open([&](TArterialDiagramDlg& d) {
    EXPECT_EQ(d.HScale->text(), QStringLiteral("0.09"));
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(route->DiagramStatic.HScale, 500.0f);
  EXPECT_EQ(savedDiagramFileBytes(), before);
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore);

  // OK without changes: one undo operation, the same bytes.
  open([&](TArterialDiagramDlg& d) {
    d.OKBtn->click();
    // The click on OK has already set the dialog's result. Handing that back closes the dialog
    // with the same outcome the user would get.
    return d.result();
  });
  // OK records an undo step even when nothing was edited, unlike Cancel. Only the contents must
  // stay the same.
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 1);
  EXPECT_EQ(route->DiagramStatic.HScale, 500.0f);
  EXPECT_EQ(savedDiagramFileBytes(), before);
}

TEST_F(DiagramParametersMainWindow, ValuesOutOfRangeAreReportedAndNothingIsApplied) {
  // Each case names one field, puts it just that once out of range and gives the full message
  // expected, limits, decimals and unit included. A changed limit or format has to be changed here
  // too.
  struct Case {
    const char* what;
    std::function<void(TArterialDiagramDlg&)> set;
    const char* message;
  };
  const Case cases[] = {
      {"height", [](TArterialDiagramDlg& d) { d.HeightEdit->setValue(0.4); },
       "Height must be between 0.500 and 96.000 inch."},
      {"width", [](TArterialDiagramDlg& d) { d.WidthEdit->setValue(97); },
       "Width must be between 0.500 and 96.000 inch."},
      {"top margin", [](TArterialDiagramDlg& d) { d.TopMargin->setValue(48.5); },
       "Top Margin must be between 0.50 and 48.00 inch."},
      {"left margin", [](TArterialDiagramDlg& d) { d.LeftMargin->setValue(0.25); },
       "Left Margin must be between 0.50 and 48.00 inch."},
      {"vertical scale", [](TArterialDiagramDlg& d) { d.VScale->setValue(0); },
       "The vertical scale must be between 0.01 and 10000.00 seconds/inch."},
      {"horizontal scale", [](TArterialDiagramDlg& d) { d.HScale->setValue(200000); },
       "The horizontal scale must be between 0.10 and 100000.00 feet/inch."},
      {"vehicle length",
       [](TArterialDiagramDlg& d) {
         // The vehicle length and dispersion cases choose platoon progression first, so their
         // limits are tried with the diagram type that uses these values.
         d.TypeOfDiagram[PlatoonProgression]->click();
         d.FeetPerVehicle->setValue(0.05);
       },
       "Average Vehicle Length must be between 0.1000 and 1000.0000 feet."},
      {"dispersion factor",
       [](TArterialDiagramDlg& d) {
         d.TypeOfDiagram[PlatoonProgression]->click();
         d.DispersionFactor->setValue(10);
       },
       "The dispersion factor must be between 0.00 and 9.99."},
      {"dispersion time",
       [](TArterialDiagramDlg& d) {
         d.TypeOfDiagram[PlatoonProgression]->click();
         d.DispersionTime->setValue(-1);
       },
       "The maximum dispersion time must be between 0.0 and 999.9 seconds."},
      {"minimum extent", [](TArterialDiagramDlg& d) { d.MinimumIntersectExtent->setValue(2000); },
       "Minimum Intersection Extent must be between 0.1000 and 1000.0000 feet."},
  };
  const QByteArray before = savedDiagramFileBytes();
  const int undoBefore = DocumentUndoList().Count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, since messages() returns everything recorded so far and the
    // comparison below is with the complete list.
    rec.asked.clear();
    rec.notified.clear();
    // This stays -1 only if the dialog never appears. The check against Accepted would then still
    // pass, but the message check would fail, as nothing was asked or notified.
    int result = -1;
    open([&](TArterialDiagramDlg& d) {
      // Centring and both automatic scales are switched off, so that the margins and scales typed
      // below are the values that get checked.
      d.CenterDiagramOnPage->setChecked(false);
      d.AutoVScale->setCurrentIndex(0);
      d.AutoHScale->setChecked(false);
      // Start from values in range, then put the one case's value out.
      d.TopMargin->setValue(1);
      d.LeftMargin->setValue(1);
      d.FeetPerVehicle->setValue(20);
      d.DispersionFactor->setValue(0.5);
      d.DispersionTime->setValue(10);
      c.set(d);
      d.OKBtn->click();
      result = d.result();
      // The values are checked a second time through Apply. OK and Apply must each refuse with the
      // same message, which is why the text is expected exactly twice and with no other message
      // beside it.
      d.ApplyBtn->click();
      return int(QDialog::Rejected);
    });
    EXPECT_NE(result, int(QDialog::Accepted));  // the dialog stays open
    EXPECT_EQ(messages(), QStringList({QString::fromLatin1(c.message), QString::fromLatin1(c.message)}));
  }
  // Checked once after all the cases: a single accepted OK or Apply in any of them would have left
  // an undo step.
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore);
  EXPECT_EQ(savedDiagramFileBytes(), before);
}

TEST_F(DiagramParametersMainWindow, OneWayResetsTheForbiddenDirectionInEveryPlanAndUndoGivesItBack) {
  ASSERT_GT(DocumentContext::instance().timingPlanCount(), 0);
  const QByteArray before = savedDiagramFileBytes();
  open([&](TArterialDiagramDlg& d) {
    d.OneWayCheckBox[DIRight]->click();  // disables the left direction's controls
    EXPECT_FALSE(d.OneWayCheckBox[DILeft]->isChecked());
    EXPECT_FALSE(d.OneWayCheckBox[DILeft]->isEnabled());
    EXPECT_FALSE(d.UseBandSpeedBox[DILeft]->isEnabled());
    EXPECT_FALSE(d.ShowClippedBand[DILeft]->isEnabled());
    EXPECT_FALSE(d.BandLayerOrder[DILeft]->isEnabled());
    EXPECT_TRUE(d.UseBandSpeedBox[DIRight]->isEnabled());
    // The second click must give the left direction's controls back. The third one, below, leaves
    // the box checked for OK, since an odd number of clicks means one-way.
    d.OneWayCheckBox[DIRight]->click();
    EXPECT_TRUE(d.OneWayCheckBox[DILeft]->isEnabled());
    EXPECT_TRUE(d.UseBandSpeedBox[DILeft]->isEnabled());
    d.OneWayCheckBox[DIRight]->click();
    d.OKBtn->click();
    return d.result();
  });
  // One-way to the right is stored as the direction that is forbidden, so the left direction is
  // expected here.
  EXPECT_EQ(route->ArterialParameters.ArterialWide.OneWayForbiddenDirection, DILeft);
  int checked = 0;
  // FirstIntersect[0] and NextIntersect[0] lead through the artery's intersections from one end to
  // the other, ending at null.
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    const TIntersectionParameters& p = *n->IntersectionParameters;
    for (const TLaneGroupStaticRecord& lg : p.Static.ApproachData[DILeft].LaneGroupData)
      EXPECT_EQ(lg.IdealSaturationFlow, 0);
    // All timing plans are walked, not just the current one, because traffic left in another plan
    // would reappear when that plan is selected.
    for (const TIntersectTimingPlanRecord& plan : p.TimingPlan) {
      const TApproachTimingPlanRecord& left = plan.ApproachData[DILeft];
      // The left-turn phase sequence is cleared for both directions. The forbidden direction's
      // through split is not zeroed but must equal that of the allowed direction.
      EXPECT_EQ(left.ApproachWide.LeftPhaseSeq, None);
      EXPECT_EQ(plan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq, None);
      EXPECT_EQ(left.MovementData[Through].Split, plan.ApproachData[DIRight].MovementData[Through].Split);
      for (const TLaneGroupTimingPlanRecord& lg : left.LaneGroupData) {
        EXPECT_EQ(lg.Volume, 0);
        EXPECT_EQ(lg.ConflictingPeds, 0);
      }
      for (int cat = 0; cat < kSpeedCategoryCount; ++cat)
        EXPECT_EQ(plan.BandParameter[cat][DILeft][BSThrough].Action, BAContinue);
      // Counts pairs of intersection and plan. The check after the loops keeps the test from
      // passing on an empty artery, where none of the expectations above would run.
      ++checked;
    }
  }
  EXPECT_GT(checked, 1);
  action("EditUndo")->trigger();
  EXPECT_EQ(savedDiagramFileBytes(), before);
}

// An offset is counted from a reference point in the signal's cycle. If the reference changes and
// the number stays, the green moves; to keep the green in place the number has to change. The two
// questions let the user choose between these.
TEST_F(DiagramParametersMainWindow, OffsetReferenceAnswersDecideWhatTheIntersectionsGet) {
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  const float cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  // Two places further on and wrapped round, so the index stays within the list and differs from
  // the stored one; reference 0, for example, becomes 2.
  const int newReference = (route->CurrentPlanRecord().OffsetReference + 2) % kOffsetReferenceCount;
  struct Snapshot {
    std::vector<float> Offsets;
    std::vector<double> Greens;
  };
  // Reads the current plan only. The begin of green is computed from the offset together with its
  // reference, so it shows whether the signal really moved, which the offset alone cannot.
  auto snapshot = [&] {
    Snapshot s;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectionParameters& p = *n->IntersectionParameters;
      const TIntersectTimingPlanRecord& r = p.TimingPlan[size_t(plan)];
      s.Offsets.push_back(r.IntersectionWide.Offset);
      s.Greens.push_back(BeginGreenOffset(route->ArterialParameters, p.Static, r, cycle, DIRight, true));
    }
    return s;
  };
  auto references = [&] {
    std::vector<int> refs;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      refs.push_back(n->IntersectionParameters->TimingPlan[size_t(plan)].IntersectionWide.OffsetReference);
    return refs;
  };
  // Taken once for all three cases. It stays valid because each case ends with an Undo and a check
  // that every byte is back.
  const Snapshot start = snapshot();
  const QByteArray before = savedDiagramFileBytes();
  struct Case {
    const char* what;
    std::deque<int> answers;
    // A false referencesChange means the references must be unchanged. A false offsetsKept or
    // greensKept only means that nothing is checked, not that the values must differ.
    bool referencesChange, offsetsKept, greensKept;
  } cases[] = {
      {"No: only new intersections", {mrNo}, false, true, false},
      {"Yes, No: references change, offsets stay", {mrYes, mrNo}, true, true, false},
      {"Yes, Yes: every begin of green stays", {mrYes, mrYes}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> refsBefore = references();
    rec.asked.clear();
    rec.answers = c.answers;
    open([&](TArterialDiagramDlg& d) {
      d.OffsetReference->setCurrentIndex(newReference);
      d.OKBtn->click();
      return d.result();
    });
    // The number of questions matters as well: No to the first ends the matter after one, and only
    // Yes leads to the second, about the offsets.
    EXPECT_EQ(rec.asked.size(), c.answers.size());
    // The artery's own reference changes in all three cases, even after No; the answers only
    // decide about the existing intersections.
    EXPECT_EQ(route->ArterialParameters.ArterialWide.StaticOffsetReference, newReference);
    const std::vector<int> refs = references();
    if (c.referencesChange) {
      for (int r : refs) EXPECT_EQ(r, newReference);
    } else {
      EXPECT_EQ(refs, refsBefore);
    }
    const Snapshot now = snapshot();
    if (c.offsetsKept) {
      EXPECT_EQ(now.Offsets, start.Offsets);
    }
    // The offsets are converted in floating point, so the greens are compared within a thousandth
    // and not exactly.
    if (c.greensKept) {
      for (size_t i = 0; i < now.Greens.size(); ++i) EXPECT_NEAR(now.Greens[i], start.Greens[i], 1e-3) << i;
    }
    action("EditUndo")->trigger();
    EXPECT_EQ(savedDiagramFileBytes(), before);
  }
}

TEST_F(DiagramParametersMainWindow, LayerRowsSetEveryIntersectionsDrawLayer) {
  route->DiagramStatic.TypeOfDiagram = TimeSpace;
  const QByteArray before = savedDiagramFileBytes();
  std::vector<int> categories;
  open([&](TArterialDiagramDlg& d) {
    QTableWidget* grid = d.BandLayerOrder[DIRight];
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Layer "));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Band Category"));
    // moveSection takes visual positions and leaves the table's rows where they are. If the header
    // starts in row order, reading from the top then gives rows 4, 0, 1, 2, 3, which is why the
    // loop below asks logicalIndex for each place.
    grid->verticalHeader()->moveSection(4, 0);  // the bottom row to the top
    for (int visual = 0; visual < kLayerCount; ++visual) {
      const int row = grid->verticalHeader()->logicalIndex(visual);
      // The layer number belongs to the place and not to the row: after the move the top line must
      // read 1 again, whichever category now stands there.
      EXPECT_EQ(grid->item(row, 0)->text(), QString::number(visual + 1));
      categories.push_back(grid->item(row, 1)->data(Qt::UserRole).toInt());
    }
    d.OKBtn->click();
    return d.result();
  });
  ASSERT_EQ(categories.size(), size_t(kLayerCount));
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  // The list runs from the top down, the layers from the bottom up. With five rows the category on
  // top (k = 0) gets layer 4 and the one at the bottom (k = 4) gets layer 0, both in the route's
  // order and in each intersection's band sources.
  for (int k = 0; k < kLayerCount; ++k) {
    EXPECT_EQ(route->DrawLayerOrder[DIRight][kLayerCount - 1 - k], categories[size_t(k)]);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (const BandSourceRecord& source :
           n->IntersectionParameters->TimingPlan[size_t(plan)].BandParameter[categories[size_t(k)]][DIRight])
        EXPECT_EQ(source.DrawLayer, kLayerCount - 1 - k);
  }
  action("EditUndo")->trigger();
  EXPECT_EQ(savedDiagramFileBytes(), before);
}

TEST_F(DiagramParametersMainWindow, LinkedArteriesAskBeforeTheirForwardDirectionIsLeftOrChanged) {
  TDiagramRoute* linked = nullptr;
  // The first artery with links of either kind will do. Without one the dialog would have no
  // reason to ask, so the test stops if the sample has none.
  for (int i = 0; i < Diagrams().Count() && !linked; ++i)
    if (ArteryHasExternalLinks(Diagrams().At(i), LTEverything) || ArteryHasExternalLinks(Diagrams().At(i), LTTimings))
      linked = Diagrams().At(i);
  ASSERT_TRUE(linked) << "the sample links its arteries";
  const QString unspecified = QStringLiteral(
      "This artery is linked to other arteries.\r\nLeaving the \"Forward\" direction unspecified may have "
      "undesirable effects.\r\nExit anyway?");
  const QString changing = QStringLiteral(
      "This artery is linked to other arteries.\r\nChanging the \"Forward\" direction may have undesirable "
      "effects.\r\nExit anyway?");
  // stored is written into the record before the dialog opens, and chosen is the index picked in
  // its list: 0 is unspecified, 1 North and 3 East. asked holds the expected questions in order.
  struct Case {
    const char* what;
    ArtOrientationIndex stored;
    int chosen;
    std::deque<int> answers;
    QStringList asked;
    bool applied;
  };
  // Leaving the direction unspecified is asked about first, then changing it. No to either one
  // stops the apply, so a second question appears only after Yes. In the first two cases the
  // direction is unspecified before and after, so nothing has changed and only the first question
  // comes.
  const Case cases[] = {
      {"unspecified, No: back to the artery page", OrRight, 0, {mrNo}, {unspecified}, false},
      {"unspecified, Yes: applied", OrRight, 0, {mrYes}, {unspecified}, true},
      {"changed, No", North, 3, {mrNo}, {changing}, false},
      {"unspecified and changed, Yes then No", North, 0, {mrYes, mrNo}, {unspecified, changing}, false},
      {"unchanged compass direction: no question", North, 1, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written afresh for each case, because an applied case is not undone and would otherwise pass
    // its direction on to the next.
    linked->ArterialParameters.ArterialWide.OrientationOfRight = c.stored;
    const int undoBefore = DocumentUndoList().Count();
    rec.asked.clear();
    rec.answers = c.answers;
    int page = -1;
    // open() is not used here: it goes through the command for the focused diagram, while the
    // linked artery may be another one, opened below through its own window.
    TestDialogs().On<TArterialDiagramDlg>([&](QDialog& d) {
      auto& dialog = dynamic_cast<TArterialDiagramDlg&>(d);
      // Starting on page 0 makes the jump visible: after a refusal the dialog must have turned to
      // page 1, where the direction is set.
      dialog.MainPageControl->setCurrentIndex(0);
      dialog.OrientationOfRight->setCurrentIndex(c.chosen);
      dialog.OKBtn->click();
      page = dialog.MainPageControl->currentIndex();
      return dialog.result();
    });
    dynamic_cast<TDiagramForm*>(linked->DiagramForm())->Diagram1Click();
    TestDialogs().Off<TArterialDiagramDlg>();
    QStringList asked;
    for (const MessageRequest& r : rec.asked) asked << r.text;
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(DocumentUndoList().Count(), undoBefore + (c.applied ? 1 : 0));
    if (!c.applied) EXPECT_EQ(page, 1);  // the "&Artery" page
  }
}

TEST_F(DiagramParametersMainWindow, UnlockedHorizontalScaleFollowsTheWidth) {
  double shownBefore = 0, shownAfter = 0, lockedAfter = 0;
  open([&](TArterialDiagramDlg& d) {
    d.AutoHScale->setChecked(true);
    shownBefore = d.HScale->Stored();
    d.WidthEdit->setValue(d.WidthEdit->value() * 2);
    // The signal is sent by hand to stand for the user leaving the field, which is when the new
    // width is taken up.
    emit d.WidthEdit->editingFinished();
    shownAfter = d.HScale->Stored();
    d.AutoHScale->setChecked(false);
    // From twice the original width to half of it. Were the scale still following the width, it
    // would rise clearly here, so equality with the earlier value proves the lock.
    d.WidthEdit->setValue(d.WidthEdit->value() / 4);
    emit d.WidthEdit->editingFinished();
    lockedAfter = d.HScale->Stored();
    return int(QDialog::Rejected);
  });
  EXPECT_LT(shownAfter, shownBefore);  // twice the width: fewer feet per inch
  EXPECT_EQ(lockedAfter, shownAfter);  // locked: the scale stays
}

// Under left-hand drive the texts naming a turn read the other turn (the
// selected offset reference kept); the Apply hint shows only with the hints
// option on; the font sample takes each label's colour on the diagram
// background from the colour table.
TEST_F(DiagramParametersMainWindow, LeftHandDriveWordingHintsAndSampleColours) {
  // The preferences are shared by the whole program, so they are put back at the end. The checks
  // in between are EXPECTs, which do not leave the test early and so do not skip that.
  const DiagramColorArray saved = Preferences().DiagramColors;
  const uint8_t savedHints = Preferences().DesktopParams.ShowHints;
  // The colours are stored with blue in the high byte and red in the low one: 0x00E0F0FF is red
  // FF, green F0, blue E0, hence QColor(0xFF, 0xF0, 0xE0) below. The four values all differ, so a
  // mixed-up table entry would show.
  Preferences().DiagramColors[DABackground] = 0x00E0F0FF;
  Preferences().DiagramColors[DATitleText] = 0x00102030;
  Preferences().DiagramColors[DAIntersectNameText] = 0x00405060;
  Preferences().DiagramColors[DASplitText] = 0x00708090;
  const int stored = route->CurrentPlanRecord().OffsetReference;
  const int leftTurnItem = End2ndLeftTurnYellow;  // "Start of first left-turn movement red"
  struct Case {
    bool leftHand;
    uint8_t hints;
    const char* leftTurnText;
    const char* applyHint;
  };
  const Case cases[] = {
      {false, 0, "Start of first left-turn movement red", ""},
      {false, 1, "Start of first left-turn movement red", "Apply the Changes Now"},
      {true, 0, "Start of first right-turn movement red", ""},
      {true, 1, "Start of first right-turn movement red", "Apply the Changes Now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "left-hand " << c.leftHand << ", hints " << int(c.hints));
    DocumentContext::instance().LeftHandDrive = c.leftHand;
    Preferences().DesktopParams.ShowHints = c.hints;
    open([&](TArterialDiagramDlg& d) {
      EXPECT_EQ(d.OffsetReference->itemText(leftTurnItem), QString::fromUtf8(c.leftTurnText));
      // Only the wording may change with the side of the road. The selected index must stay the
      // stored one, or OK would store a different reference.
      EXPECT_EQ(d.OffsetReference->currentIndex(), stored);
      EXPECT_EQ(d.OffsetReference->itemText(BeginThrough), QStringLiteral("Start of first through movement"));
      // This names a direction of travel and not a turn, so it must read the same under left-hand
      // drive.
      EXPECT_EQ(d.OrientationOfRight->itemText(0), QStringLiteral("Rightbound"));
      EXPECT_EQ(d.ApplyBtn->toolTip(), QString::fromLatin1(c.applyHint));
      const QPalette pal = d.SampleFontLabel->palette();
      EXPECT_EQ(pal.color(QPalette::Window), QColor(0xFF, 0xF0, 0xE0));
      EXPECT_EQ(pal.color(QPalette::WindowText), QColor(0x30, 0x20, 0x10));
      // Without this a plain Qt widget does not paint its Window colour, and the background set in
      // the palette would not be seen.
      EXPECT_TRUE(d.SampleFontLabel->autoFillBackground());
      // Choosing another label must recolour the sample at once: 0x00405060 becomes red 60, green
      // 50, blue 40. Before any click it showed the title's colour.
      d.FontRegion[FLIntersection]->click();
      EXPECT_EQ(d.SampleFontLabel->palette().color(QPalette::WindowText), QColor(0x60, 0x50, 0x40));
      d.FontRegion[FLSplit]->click();
      EXPECT_EQ(d.SampleFontLabel->palette().color(QPalette::WindowText), QColor(0x90, 0x80, 0x70));
      return int(QDialog::Rejected);
    });
  }
  Preferences().DiagramColors = saved;
  Preferences().DesktopParams.ShowHints = savedHints;
}
