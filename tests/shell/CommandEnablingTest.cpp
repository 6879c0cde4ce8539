/*
 * Checks when commands are on or off by filling plain input structs, passing them to the enabling
 * functions and reading flags and status text back from a TCommandStates. That object belongs to
 * the caller, and successive calls write into it, so several tests reuse one to show what a later
 * call clears, sets or leaves alone. Tests that need real intersections use a fixture that
 * rebuilds the sample document before each test and clears it afterwards. The final test opens a
 * real pop-up menu on a fake annotation, changes the fake between openings and reads the menu's
 * checks and enabled items.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <stdexcept>

#include "appbase/PreferenceRecords.h"
#include "documents/ViewInterfaces.h"
#include "model/ApplicableTimingPlans.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "shell/CommandEnabling.h"
#include "tests/tools/SampleNetwork.h"

namespace {

// Stands in for a paged view. With fail set, GetPage throws while GetPageCount still answers, so a
// caller can learn the count and then lose the view when it asks for the current page.
struct Pages : IPageDividable {
  int page = 0, count = 1;
  bool fail = false;
  int GetPage() const override {
    if (fail) throw std::runtime_error("view gone");
    return page;
  }
  void SetPage(int, bool) override {}
  int GetPageCount() const override { return count; }
};

struct EnablingSample : ::testing::Test {
  void SetUp() override {
    ResetPreferences();
    samplenet::BuildSampleNetwork();
    lake = Diagrams().At(0);
    main = Diagrams().At(1);
  }
  void TearDown() override { samplenet::ClearDocument(); }
  // Walks the NextIntersect[0] chain from FirstIntersect[0]. Positions count from 1: at(r, 3)
  // takes two steps from the head. A position past the end gives null, so callers that dereference
  // the result must stay within the diagram's length.
  IntersectionLink* at(TDiagramRoute* r, int position) {
    IntersectionLink* n = r->FirstIntersect[0];
    for (int i = 1; n && i < position; ++i) n = n->NextIntersect[0];
    return n;
  }
  // Runs the intersection routine alone on a fresh TCommandStates, so nothing carries over from an
  // earlier call. The selection is not a parameter: it is read from the diagram, and callers set
  // SelectedIntersects first.
  TCommandStates intersectionStates(TDiagramRoute* active, bool enable = true) {
    TIntersectionButtonsInput in;
    in.Enable = enable;
    in.HasDiagrams = true;
    in.ActiveDiagram = active;
    TCommandStates s;
    ComputeIntersectionButtons(in, s);
    return s;
  }
  TDiagramRoute* lake = nullptr;
  TDiagramRoute* main = nullptr;
};

// These twelve commands must all be off both when there are no diagrams and when Enable is false;
// two tests loop over the list for that.
const TCommand kIntersectionCommands[] = {
    TCommand::CopyIntersection,   TCommand::CutIntersection,     TCommand::IntersectionParameters,
    TCommand::ViewCrossingArtery, TCommand::PhaseSequenceMenu,   TCommand::SideStreetPhaseMenu,
    TCommand::CycleLengthMenu,    TCommand::OffsetReferenceMenu, TCommand::BandMenuForward,
    TCommand::BandMenuReverse,    TCommand::QueueMenuForward,    TCommand::QueueMenuReverse};

}  // namespace

TEST(CommandEnabling, PasteRulesOfBothRoutines) {
  // The first six flags are inputs and the last two the expected results. D goes to both rules,
  // enable to the intersection rule alone, which is why an intersection on the clipboard can give
  // different answers in the two result columns.
  struct Case {
    bool text, diagram, tmpl, intersection, D, enable;
    bool document, intersectionRule;
  } cases[] = {
      // text, diagram, template, intersection, diagrams, Enable -> document rule, intersection rule
      {true, false, false, false, false, false, true, true},
      {false, true, false, false, false, false, true, true},
      {false, false, true, false, false, false, false, false},  // a template needs diagrams
      {false, false, true, false, true, false, true, true},
      {false, false, false, true, true, false, false, false},  // an intersection alone: not yet
      {false, false, false, true, true, true, false, true},    // ... until one is selected
      {true, false, false, true, true, false, false, true},    // text beside an intersection
      {false, false, false, false, true, true, false, false},  // empty clipboard
  };
  for (const Case& c : cases) {
    // Filled by position, so the order here has to match the member order of TClipboardFlags; all
    // four are flags, and a swap would still compile.
    const TClipboardFlags f{c.text, c.diagram, c.tmpl, c.intersection};
    EXPECT_EQ(DocumentPasteEnabled(f, c.D), c.document);
    EXPECT_EQ(IntersectionPasteEnabled(f, c.D, c.enable), c.intersectionRule);
  }
}

// The window asks the intersection rule, then the document rule: a copied
// intersection stays pasteable while one is selected.
TEST(CommandEnabling, DocumentRuleLeavesAnIntersectionPasteToTheIntersectionRule) {
  // Both routines write to the same TCommandStates in the window's order. With selected true, the
  // document rule on its own would refuse an intersection, yet Paste has to stay on from the first
  // call; with selected false neither rule allows it.
  for (bool selected : {false, true}) {
    TCommandStates s;
    TIntersectionButtonsInput i;
    i.Enable = selected;
    i.HasDiagrams = true;
    i.Clipboard.Intersection = true;
    ComputeIntersectionButtons(i, s);
    TDiagramButtonsInput d;
    d.HasDiagrams = true;
    d.Clipboard.Intersection = true;
    ComputeDiagramButtons(d, s);
    EXPECT_EQ(s.Enabled(TCommand::Paste), selected);
  }
}

TEST(CommandEnabling, WithoutADocumentEverythingIsOff) {
  TCommandStates s;
  // Every command starts switched on and the panel holds old text, so the checks below pass only
  // if the call actively clears them. A fresh object could hide a command that was never written.
  for (int i = 0; i < kCommandCount; ++i) s.Set(TCommand(i), true);
  s.StatusPanel0 = QStringLiteral("stale");
  Pages pages;
  pages.count = 3;
  TDiagramButtonsInput in;
  in.HasDiagrams = false;
  in.Clipboard.Template = true;
  in.ActivePages = nullptr;
  ComputeDiagramButtons(in, s);
  // The command's number is streamed into the message because one expectation serves the whole
  // loop and would not otherwise tell which command failed.
  for (TCommand c : DiagramDependentCommands()) EXPECT_FALSE(s.Enabled(c)) << int(c);
  for (TCommand c : {TCommand::Paste, TCommand::Save, TCommand::SaveAs, TCommand::TravelTimeReport,
                     TCommand::TripLogPlots, TCommand::PreviousPage, TCommand::NextPage})
    EXPECT_FALSE(s.Enabled(c)) << int(c);
  // The intersection routine is not called in this test, so the document routine has to switch
  // these commands off itself when there are no diagrams.
  for (TCommand c : kIntersectionCommands) EXPECT_FALSE(s.Enabled(c)) << int(c);
  EXPECT_TRUE(s.StatusPanel0.isEmpty());
}

TEST_F(EnablingSample, DocumentWithoutAFocusIntersection) {
  TCommandStates s;
  TDiagramButtonsInput in;
  in.HasDiagrams = true;
  in.Insubstantial = false;
  in.Clipboard.Text = true;
  ComputeDiagramButtons(in, s);
  for (TCommand c : DiagramDependentCommands()) EXPECT_TRUE(s.Enabled(c)) << int(c);
  EXPECT_TRUE(s.Enabled(TCommand::Save));
  EXPECT_TRUE(s.Enabled(TCommand::SaveAs));
  EXPECT_TRUE(s.Enabled(TCommand::Paste));
  EXPECT_FALSE(s.Enabled(TCommand::TravelTimeReport));  // no visible trip logs
  EXPECT_FALSE(s.Enabled(TCommand::TripLogPlots));

  // One diagram without intersections cannot be saved.
  in.Insubstantial = true;
  ComputeDiagramButtons(in, s);
  // The same object had Save on from the previous call, so this also shows that the routine writes
  // false over an earlier true.
  EXPECT_FALSE(s.Enabled(TCommand::Save));
  EXPECT_TRUE(s.Enabled(TCommand::Close));

  // Nothing selected in the active diagram.
  s = intersectionStates(lake, false);
  // An active diagram is present here, so Enable being false is enough to switch off the whole
  // list and leave the panel empty.
  for (TCommand c : kIntersectionCommands) EXPECT_FALSE(s.Enabled(c)) << int(c);
  EXPECT_TRUE(s.StatusPanel0.isEmpty());
}

TEST_F(EnablingSample, DocumentWithAFocusIntersection) {
  IntersectionLink* shared = at(lake, 3);  // "Lakeshore Blvd & Main Street", linked to Main Street
  lake->SelectedIntersects = {shared};
  // The links are made before the states are computed because ViewCrossingArtery, expected on
  // below, depends on the selected intersection being linked to another artery.
  DocumentContext::instance().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  TCommandStates s = intersectionStates(lake);
  for (TCommand c : {TCommand::CopyIntersection, TCommand::CutIntersection, TCommand::IntersectionParameters,
                     TCommand::ViewCrossingArtery, TCommand::PhaseSequenceMenu, TCommand::SideStreetPhaseMenu,
                     TCommand::CycleLengthMenu, TCommand::OffsetReferenceMenu})
    EXPECT_TRUE(s.Enabled(c)) << int(c);
  EXPECT_EQ(s.StatusPanel0, QStringLiteral("Lakeshore Blvd & Main Street (#103)"));

  // Not linked to a crossing artery.
  lake->SelectedIntersects = {at(lake, 2)};
  s = intersectionStates(lake);
  EXPECT_FALSE(s.Enabled(TCommand::ViewCrossingArtery));
  EXPECT_TRUE(s.Enabled(TCommand::CopyIntersection));
  // ID 0 shows no number; three selected are counted.
  at(lake, 2)->IntersectionParameters->Static.IntersectionWide.IDNumber = 0;
  EXPECT_EQ(intersectionStates(lake).StatusPanel0, QStringLiteral("Lakeshore Blvd & Oak Street"));
  // Position 3, the linked intersection, is not part of this selection. With more than one
  // selected, the panel shows a count in place of a name and number.
  lake->SelectedIntersects = {at(lake, 1), at(lake, 2), at(lake, 4)};
  s = intersectionStates(lake);
  EXPECT_EQ(s.StatusPanel0, QStringLiteral("(3 intersections selected)"));
  EXPECT_FALSE(s.Enabled(TCommand::ViewCrossingArtery));
  // Without an active diagram only the copy commands follow Enable.
  s = intersectionStates(nullptr);
  EXPECT_TRUE(s.Enabled(TCommand::CopyIntersection));
  EXPECT_FALSE(s.Enabled(TCommand::PhaseSequenceMenu));
  EXPECT_TRUE(s.StatusPanel0.isEmpty());
}

TEST_F(EnablingSample, BandAndQueueSubMenusByDiagramTypeAndSelection) {
  IntersectionLink* first = lake->FirstIntersect[0];
  IntersectionLink* last = lake->FirstIntersect[1];
  IntersectionLink* inner = at(lake, 2);
  // A menu is on when at least one selected intersection suits its direction. With first and last
  // both selected, first allows the forward band and last the reverse one, so both are on although
  // each end alone gives just one. Queues mirror this: first alone allows the reverse queue, last
  // alone the forward one.
  struct Case {
    DiagramTypeIndex type;
    std::vector<IntersectionLink*> selected;
    bool bandForward, bandReverse, queueForward, queueReverse;
  } cases[] = {
      // Forward bands start at the start of the reverse direction (the last).
      {TimeSpace, {last}, false, true, false, false},
      {TimeSpace, {first}, true, false, false, false},
      {TimeSpace, {inner}, true, true, false, false},
      {TimeSpace, {first, last}, true, true, false, false},
      // Queues of a direction start at its own start.
      {PlatoonProgression, {first}, false, false, false, true},
      {PlatoonProgression, {last}, false, false, true, false},
      {PlatoonProgression, {inner}, false, false, true, true},
      // A time-location diagram never enables them here.
      {TimeLocation, {inner}, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Type and selection are both overwritten for each row, so no row depends on the one before
    // it.
    lake->DiagramStatic.TypeOfDiagram = c.type;
    lake->SelectedIntersects = c.selected;
    const TCommandStates s = intersectionStates(lake);
    EXPECT_EQ(s.Enabled(TCommand::BandMenuForward), c.bandForward) << int(c.type);
    EXPECT_EQ(s.Enabled(TCommand::BandMenuReverse), c.bandReverse) << int(c.type);
    EXPECT_EQ(s.Enabled(TCommand::QueueMenuForward), c.queueForward) << int(c.type);
    EXPECT_EQ(s.Enabled(TCommand::QueueMenuReverse), c.queueReverse) << int(c.type);
    // Never without Enable.
    EXPECT_FALSE(intersectionStates(lake, false).Enabled(TCommand::BandMenuReverse));
  }
}

TEST(CommandEnabling, PagesAndTripLogsAndCoordinates) {
  TCommandStates s;
  TDiagramButtonsInput in;
  in.HasDiagrams = true;
  Pages pages;
  in.ActivePages = &pages;
  // Pages count from 0: on page 0 of 3 just NextPage is on, on page 2 of 3 just PreviousPage. The
  // last row repeats page 1 of 3, where both were on, but with GetPage throwing: the routine must
  // catch the exception and switch both off.
  struct Case {
    int page, count;
    bool fail, previous, next;
  } cases[] = {{0, 1, false, false, false},
               {0, 3, false, false, true},
               {1, 3, false, true, true},
               {2, 3, false, true, false},
               {1, 3, true, false, false}};
  for (const Case& c : cases) {
    pages.page = c.page;
    pages.count = c.count;
    pages.fail = c.fail;
    ComputeDiagramButtons(in, s);
    EXPECT_EQ(s.Enabled(TCommand::PreviousPage), c.previous) << c.page << "/" << c.count;
    EXPECT_EQ(s.Enabled(TCommand::NextPage), c.next) << c.page << "/" << c.count;
  }
  // The page view still throws here, as the last row left fail set. The trip log commands must
  // come on regardless, so a failing view may not cut the rest of the routine short.
  in.FocusHasVisibleTripLogs = true;
  ComputeDiagramButtons(in, s);
  EXPECT_TRUE(s.Enabled(TCommand::TravelTimeReport));
  EXPECT_TRUE(s.Enabled(TCommand::TripLogPlots));

  // The first two flags are true in both calls, so the third alone decides: false keeps
  // SplitTripLog off, true switches it on.
  ComputeTripLogEditingActions(true, true, false, s);
  EXPECT_FALSE(s.Enabled(TCommand::SplitTripLog));
  ComputeTripLogEditingActions(true, true, true, s);
  EXPECT_TRUE(s.Enabled(TCommand::SplitTripLog));
  EXPECT_TRUE(s.Enabled(TCommand::DisableTripLogPoint));

  // Set by hand beforehand so that the call below can be seen not to touch it, while the other
  // coordinate commands go off.
  s.Set(TCommand::CopyCoordinatesGPX, true);
  ComputeGeoCoordinatesCopying(false, s);
  EXPECT_FALSE(s.Enabled(TCommand::CopyCoordinatesText));
  EXPECT_FALSE(s.Enabled(TCommand::CopyCoordinatesKML));
  EXPECT_FALSE(s.Enabled(TCommand::GeoCoordinatesMenu));
  EXPECT_TRUE(s.Enabled(TCommand::CopyCoordinatesGPX));  // left as it was
  ComputeGeoCoordinatesCopying(true, s);
  EXPECT_TRUE(s.Enabled(TCommand::GeoCoordinatesMenu));
}

// ---------------------------------------------------------------------------
// Annotation pop-up

namespace {

// Answers each query from a public field, so a test changes the annotation simply by assigning
// between two openings of the menu. Colour and plan clicks are recorded by the number received;
// the remaining actions do nothing.
struct FakeAnnotation : IAnnotationPopupTarget {
  bool editing = true, selectedText = false, handle = true, paste = true, undo = false, redo = true;
  bool transparent = false;
  // TColor keeps blue in the highest of its three bytes, so this value is half-strength blue; read
  // as red-green-blue it would be a dark red.
  TColor background = 0x800000;  // navy
  int visible = 1;
  TApplicableTimingPlans plans;
  std::vector<int> colorClicks, planClicks;

  bool Editing() const override { return editing; }
  bool HasSelectedText() const override { return selectedText; }
  bool EditorHasWindow() const override { return handle; }
  bool CanPaste() const override { return paste; }
  bool CanUndo() const override { return undo; }
  bool CanRedo() const override { return redo; }
  bool Transparent() const override { return transparent; }
  TColor BackgroundColor() const override { return background; }
  int IsVisibleInPlan() const override { return visible; }
  const TApplicableTimingPlans* ApplicableTimingPlans() const override { return &plans; }
  void VisibleInTimingPlanClick(int) override {}
  void ATimingPlanClicked(int plan) override { planClicks.push_back(plan); }
  void EditBackgroundModeExecute(int index) override { colorClicks.push_back(index); }
  void ApplyFontExecute() override {}
};

// Returns all checked names in menu order instead of the first match, so a second colour left
// checked by mistake would fail the comparison.
QStringList checkedColors(const TRichEditPopupMenu& m) {
  QStringList names;
  for (QAction* a : m.ColorItems())
    if (a->isChecked()) names << a->text();
  return names;
}

}  // namespace

TEST(AnnotationPopup, ColourItemsAddedOnceAndChecksFollowTheAnnotation) {
  ResetPreferences();
  samplenet::BuildSampleNetwork();
  QWidget menuOwner;  // the menu is a child of its owner, as in the program
  // Declared after its owner, so it is destroyed first and detaches itself. In the reverse order
  // the QWidget would try to delete a child that lives on the stack.
  TRichEditPopupMenu menu(&menuOwner);
  FakeAnnotation a;
  menu.RichEditPopupMenuPopup();  // no annotation: nothing happens
  EXPECT_TRUE(menu.ColorItems().isEmpty());

  menu.Target = &a;
  menu.RichEditPopupMenuPopup();
  // Opened a second time on purpose: the colour count must stay at 20 and not become 40, and the
  // plan submenu must still hold two items.
  menu.RichEditPopupMenuPopup();
  ASSERT_EQ(menu.ColorItems().size(), 20);
  EXPECT_EQ(menu.ColorItems().front()->text(), QStringLiteral("Black"));
  EXPECT_EQ(menu.ColorItems().back()->text(), QStringLiteral("Medium Gray"));
  EXPECT_EQ(checkedColors(menu), QStringList{QStringLiteral("Navy")});
  EXPECT_FALSE(menu.Transparent->isChecked());
  // A visibility of 1 checks Selected; the later value 0 checks All.
  EXPECT_FALSE(menu.All->isChecked());
  EXPECT_TRUE(menu.Selected->isChecked());
  EXPECT_FALSE(menu.Cut->isEnabled());
  EXPECT_TRUE(menu.Paste->isEnabled());
  EXPECT_FALSE(menu.Undo->isEnabled());
  EXPECT_TRUE(menu.Redo->isEnabled());
  EXPECT_EQ(menu.SelectedPlans->actions().size(), 2);  // one item per plan of the document

  // Colour items are indexed from 0, and a click hands that index, not the colour value, to the
  // annotation.
  menu.ColorItems()[9]->trigger();  // "Red"
  EXPECT_EQ(a.colorClicks, std::vector<int>{9});

  a.transparent = true;
  a.visible = 0;
  a.selectedText = true;
  menu.RichEditPopupMenuPopup();
  // The background field still holds navy, but a transparent annotation must show no colour as
  // checked.
  EXPECT_TRUE(checkedColors(menu).isEmpty());
  EXPECT_TRUE(menu.Transparent->isChecked());
  EXPECT_TRUE(menu.All->isChecked());
  EXPECT_TRUE(menu.Cut->isEnabled());

  // Not editing: the editing items are off, the editor is not asked.
  a.editing = false;
  menu.RichEditPopupMenuPopup();
  EXPECT_FALSE(menu.Font->isEnabled());
  EXPECT_FALSE(menu.Paste->isEnabled());
  // The fake still reports transparent and able to paste, so these items are off purely because
  // editing has ended.
  EXPECT_FALSE(menu.Transparent->isChecked());
  for (QAction* c : menu.ColorItems()) EXPECT_FALSE(c->isEnabled());
  // Colour items are disabled, not removed, when editing ends, so the count stays the same.
  EXPECT_EQ(menu.ColorItems().size(), 20);
  samplenet::ClearDocument();
}
