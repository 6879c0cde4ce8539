// Editing in the diagram window: the arithmetic rules, the selection rules,
// offset drags and nudges with their undo, band-edge picking, rescaling to a
// dragged range, and the whole road of an offset drag on the sample network
// through undo, save and reopen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/Scales.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "documents/UndoEditOperations.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetShifts.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "tests/model/DiagramScalesDoubles.h"
#include "tests/common/TestSupport.h"
#include "tests/diagram/DiagramFixture.h"
#include "tests/documents/DocumentUndoScope.h"

using namespace drawtest;

namespace {

// Tests diagram editing on two levels: tables of cases go straight to the rule functions, and
// simulated mouse and key input goes through an editor to a drawn window. The window tests share
// one path: build a diagram, paint it so that columns have positions, aim at those positions, then
// compare the model and the undo list. Expected values are worked out from the painted scale, so
// painting must come before aiming. The last test replaces the fixture's editor with the one
// attached to the window and carries the result through a file.
IntersectionLink* nodeAt(TDiagramRoute* r, int position) {
  IntersectionLink* n = r->FirstIntersect[0];
  for (int i = 1; n && i < position; ++i) n = n->NextIntersect[0];
  return n;
}

// Returns a reference into the model, so tests can set locks and band actions through it and see
// later edits without fetching it again.
TIntersectTimingPlanRecord& plan0(IntersectionLink* n) { return n->IntersectionParameters->TimingPlan[0]; }

// Keeps the order of the selection list, not the order along the road, so a backward extension can
// be told apart: 4, 3, 2 is not 2, 3, 4.
std::vector<int> positions(TDiagramRoute* r) {
  std::vector<int> out;
  for (IntersectionLink* s : r->SelectedIntersects) out.push_back(IntersectNumber(r, s));
  return out;
}

// Every offset of every plan of every intersection, in document order.
std::vector<float> allOffsets() {
  std::vector<float> out;
  for (int i = 0; i < Diagrams().Count(); ++i)
    for (IntersectionLink* n = Diagrams().At(i)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (const TIntersectTimingPlanRecord& p : n->IntersectionParameters->TimingPlan)
        out.push_back(float(p.IntersectionWide.Offset));  // a copy: the field is packed
  return out;
}

// A column layout as a drawing leaves it, for tests that do not draw.
void layout(TDiagramRoute* r, std::initializer_list<int> columns) {
  DrawingParameterRecord& dp = r->DrawingParameter;
  dp.TimeSpaceFrame = Rect(10, 100, 790, 500);
  dp.GraphFrame = Rect(0, 80, 800, 560);
  // The two time scales must stay reciprocal: 2 px per second is 0.5 s per pixel. The frame is 400
  // px high and so spans 200 s, two cycles of 100 s.
  dp.PixelPerSecond = 2;
  dp.SecondsPerPixel = 0.5;
  dp.PixelPerFoot = 0.25;
  dp.ShiftPerName = 12;
  IntersectionLink* n = r->FirstIntersect[0];
  // There must be no more columns than intersections, since the walk does not test for the end of
  // the chain.
  for (int x : columns) {
    n->Position = x;
    n->NameRow = 530;
    n = n->NextIntersect[0];
  }
}

// The base class resets preferences, drawing state and document first, then this one installs the
// scales and removes form services and shell. A test fills the diagram after constructing the
// fixture and before calling window(), because the window paints whatever the document holds at
// that moment.
struct EditingTest : DrawingTest {
  EditingTest() {
    InstallScalesInDiagramRoutes();
    SetDiagramFormServices(nullptr);
    SetDiagramEditingShell(nullptr);
  }
  ~EditingTest() {
    // The editor works on the form by reference, so it goes first. Both go before the base
    // destructor clears the document whose diagram they show.
    editor.reset();
    form.reset();
    SetDiagramFormServices(nullptr);
    SetDiagramEditingShell(nullptr);
  }
  // A shown window with its diagram drawn: the layout the edits use is the
  // drawing's own.
  TDiagramForm& window(int index = 0) {
    form = std::make_unique<TDiagramForm>(nullptr, index, false);
    // Fit is switched off and the scale fixed at 100, so the size of the window does not set the
    // scale of the drawing.
    form->SetScaleToFit(false);
    form->SetScalingFactor(100);
    form->resize(900, 700);
    form->show();
    // Painting at once gives the columns their positions. Without it onColumn would aim at a
    // layout that does not exist yet.
    form->PaintNow();
    editor = std::make_unique<TDiagramEditor>(*form);
    return *form;
  }
  // A point on an intersection's column, halfway up the time-space frame.
  static QPoint onColumn(TDiagramRoute* r, int position) {
    const TRect& f = r->DrawingParameter.TimeSpaceFrame;
    // Reads the column from the last painting, so a point taken before a rescale or repaint may no
    // longer lie on the intersection.
    return QPoint(nodeAt(r, position)->Position, (f.Top + f.Bottom) / 2);
  }
  void click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    editor->MousePress(Qt::LeftButton, mods, p);
    editor->MouseRelease(p);
  }
  void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    editor->MousePress(Qt::LeftButton, mods, from);
    // A halfway move comes before the final one, so the edit has to come out right over several
    // moves and not just one jump.
    editor->MouseMove(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
    editor->MouseMove(to);
    editor->MouseRelease(to);
  }

  // Declared before the reference to the undo list and before the window and editor: members are
  // built in this order and destroyed in reverse, so the scope outlives them.
  DocumentUndoScope undoScope;
  TUndoList& undo = DocumentUndoList();
  std::unique_ptr<TDiagramForm> form;
  std::unique_ptr<TDiagramEditor> editor;
};

}  // namespace

// ---------------------------------------------------------------------------
// Rules

TEST(DiagramEditingRules, DragOffsetTextPadding) {
  struct Case {
    double value;
    int decimals;
    bool seconds;
    double cycle;
    const char* expected;
  } cases[] = {
      {5.0, 1, false, 100, "__5.0 %"},                                   // percent: the integer part padded to 3
      {45.0, 1, false, 100, "_45.0 %"}, {5.0, 1, true, 60, "_5.0 sec"},  // seconds in a cycle of at most 99.9 s: to 2
      {5.0, 1, true, 9.9, "5.0 sec"},                                    // at most 9.9 s: to 1
      {5.0, 1, true, 120, "__5.0 sec"},                                  // longer cycles: to 3
      {45.0, 0, false, 100, "_45 %"},                                    // no decimals: up to the blank
  };
  // The underscores are compared literally, so the padding is part of the expected text: 5.0 gets
  // two of them at width 3, one at width 2 and none at width 1.
  for (const Case& c : cases)
    EXPECT_EQ(DragOffsetText(c.value, c.decimals, c.seconds, c.cycle), QString::fromLatin1(c.expected)) << c.expected;
}

// Widths are in seconds and offsets in percent of the cycle, which a cycle of 100 hides. In the
// case with cycle 50, width 2 and a shift of -5 give -3, raised to the one-pixel minimum of 0.5.
// The overshoot of 3.5 s is 7 percent, so offset 1 becomes -6 and wraps to 94.
TEST(DiagramEditingRules, ShiftBandEdge) {
  auto band = [](float offset, float width, bool lockedOffset = false, bool lockedWidth = false) {
    BandSourceRecord b{};
    b.BandOffset = offset;
    b.BandWidth = width;
    b.LockedOffset = lockedOffset;
    b.LockedWidth = lockedWidth;
    return b;
  };
  struct Case {
    const char* what;
    BandSourceRecord in;
    TGreenBandLimitIndex limit;
    double e, cycle;
    float offset, width;
  } cases[] = {
      {"start later narrows", band(10, 20), BLStart, 5, 100, 15, 15},
      {"start past the end keeps one pixel", band(10, 20), BLStart, 30, 100, 40, 0.5f},
      {"start offset wraps into [0,100)", band(98, 20), BLStart, 5, 100, 3, 15},
      {"start of a locked offset stays", band(10, 20, true), BLStart, 5, 100, 10, 20},
      {"end later widens", band(10, 20), BLEnd, 5, 100, 10, 25},
      {"end above the start: one pixel, offset earlier by the overshoot", band(10, 20), BLEnd, -25, 100, 4.5f, 0.5f},
      {"end overshoot wraps below 0", band(1, 2), BLEnd, -5, 50, 94, 0.5f},
      {"end of a locked width stays", band(10, 20, false, true), BLEnd, 5, 100, 10, 20},
      {"no period: width moves, offset stays", band(10, 20), BLStart, 5, 0, 10, 15},
  };
  for (const Case& c : cases) {
    // Works on a copy because ShiftBandEdge changes the record in place.
    BandSourceRecord b = c.in;
    ShiftBandEdge(b, c.limit, c.e, 0.5, c.cycle);
    EXPECT_NEAR(b.BandOffset, c.offset, 1e-4) << c.what;
    EXPECT_NEAR(b.BandWidth, c.width, 1e-4) << c.what;
  }
}

// The plain step is 4 px; Ctrl makes it four times larger, Alt four times smaller, and both
// together cancel out to 4. Shift changes nothing. Up is negative because screen Y grows
// downwards.
TEST(DiagramEditingRules, NudgeSteps) {
  struct Case {
    bool up, shift, ctrl, alt;
    int step;
  } cases[] = {
      {true, false, false, false, -4}, {false, false, false, false, 4}, {true, false, false, true, -1},
      {false, false, false, true, 1},  {true, false, true, false, -16}, {false, false, true, false, 16},
      {true, false, true, true, -4},   {true, true, false, false, -4},  {false, true, false, true, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(NudgeStep(c.up, c.shift, c.ctrl, c.alt), c.step);
}

// The distance is measured to the nearest multiple on either side: 119.5 is half a second short of
// 120 and -0.5 is half a second below 0, while 90 is 30 away from both neighbours.
TEST(DiagramEditingRules, IsNearlyMultipleSec) {
  EXPECT_TRUE(IsNearlyMultipleSec(60, 119.5, 1));
  EXPECT_TRUE(IsNearlyMultipleSec(60, -0.5, 1));
  EXPECT_FALSE(IsNearlyMultipleSec(60, 90, 1));
  EXPECT_FALSE(IsNearlyMultipleSec(60, 61, 1));  // strictly within the tolerance
  EXPECT_TRUE(IsNearlyMultipleSec(0, 0.5, 1));   // no period: only 0 itself
  EXPECT_FALSE(IsNearlyMultipleSec(0, 5, 1));
}

// A click starts a drag only when it is plain, hits a selected intersection and the state is
// already SSIntersection. With the state at SSNothing the same click keeps the selection and just
// sets the state, so it takes another press to drag.
TEST(DiagramEditingRules, SelectionClicks) {
  DrawingTest t;
  TDiagramRoute* r = SmallDiagram(5);
  struct Case {
    const char* what;
    std::vector<int> before;
    SelectionStateIndex state;
    int clicked;  // 0: nothing
    bool shift, ctrl;
    std::vector<int> after;
    bool startsDrag;
  } cases[] = {
      {"plain click selects alone", {1, 2}, SSIntersection, 4, false, false, {4}, false},
      {"shift extends forward", {1}, SSIntersection, 4, true, false, {1, 2, 3, 4}, false},
      {"shift extends backward", {4}, SSIntersection, 2, true, false, {4, 3, 2}, false},
      {"shift on empty selects alone", {}, SSNothing, 3, true, false, {3}, false},
      {"shift on a selected one trims", {1, 2, 3, 4}, SSIntersection, 2, true, false, {1, 2}, false},
      {"ctrl on a selected one removes it", {1, 2, 3}, SSIntersection, 2, false, true, {1, 3}, false},
      {"ctrl on an unselected one adds it", {1}, SSIntersection, 3, false, true, {1, 3}, false},
      {"plain click on a selected one starts a drag", {1, 3}, SSIntersection, 3, false, false, {1, 3}, true},
      {"selected but not in the intersection state", {1, 3}, SSNothing, 3, false, false, {1, 3}, false},
      {"click on nothing empties", {1, 3}, SSIntersection, 0, false, false, {}, false},
  };
  for (const Case& c : cases) {
    // The cases share one diagram, so the selection is rebuilt for each of them, in the order the
    // case lists it.
    r->SelectedIntersects.clear();
    for (int p : c.before) r->SelectedIntersects.push_back(nodeAt(r, p));
    SelectionStateIndex state = c.state;
    const bool drag = ApplyIntersectionClick(*r, state, c.clicked ? nodeAt(r, c.clicked) : nullptr, c.shift, c.ctrl);
    EXPECT_EQ(drag, c.startsDrag) << c.what;
    EXPECT_EQ(positions(r), c.after) << c.what;
    // The state is checked only after clicks that hit an intersection without starting a drag; the
    // other cases pin the return value and the selection alone.
    if (c.clicked && !c.startsDrag) {
      EXPECT_EQ(state, SSIntersection) << c.what;
    }
  }
}

TEST(DiagramEditingRules, BandEdgeUnderTheMouse) {
  DrawingTest t;
  TDiagramRoute* r = SmallDiagram(2);
  layout(r, {100, 300});
  IntersectionLink* L = nodeAt(r, 1);
  IntersectionLink* R = nodeAt(r, 2);
  // Every band source is set to continue first, so that the through band started below at the left
  // intersection is the only one that begins here.
  for (IntersectionLink* n : {L, R})
    for (auto& c : plan0(n).BandParameter)
      for (auto& d : c)
        for (BandSourceRecord& b : d) b.Action = BAContinue;
  BandSourceRecord& band = plan0(L).BandParameter[0][DIRight][BSThrough];
  band.Action = BAStart;
  TSubBandParmRecord sub;
  // An offset of 30 s and a width of 20 s put the edges at 30 and 50 s, repeated every 100 s. By
  // the formula below, 30 s lies at Y = 500 - 60 = 440 and 130 s at Y = 240.
  sub.WidthOfBand = 20;
  sub.OffsetSec = 30;
  sub.CycleLen = 100;
  sub.SubBandSource = BSThrough;
  L->BandSetParm[BTUserSpecified][0][DIRight].BandParm = {sub};
  // Frame bottom 500, 2 px/s: t = (500 - Y) / 2; tolerance 2 s.
  struct Case {
    const char* what;
    int x, y;
    bool found;
    TGreenBandLimitIndex limit;
  } cases[] = {
      {"leading edge", 200, 440, true, BLStart},                // t = 30
      {"trailing edge", 200, 400, true, BLEnd},                 // t = 50
      {"leading edge a cycle later", 200, 240, true, BLStart},  // t = 130
      {"inside the band", 200, 420, false, BLStart},            // t = 40
      {"at a column: offset territory", 103, 440, false, BLStart},
      {"left of the first column", 50, 440, false, BLStart},
  };
  for (const Case& c : cases) {
    TGreenBandEdgeRecord edge;
    // The 4 is the reach of a column in pixels: x = 103 is 3 px from the column at 100, so the
    // point belongs to the offset there even though its time lies exactly on the leading edge.
    EXPECT_EQ(GreenBandEdgeAt(*r, c.x, c.y, 4, 2.0, edge), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(edge.Intersect, L) << c.what;
      EXPECT_EQ(edge.BandLimit, c.limit) << c.what;
      EXPECT_EQ(edge.CycleLen, 100) << c.what;
    }
  }
  // A locked offset takes the leading edge away, an edge made by clipping too.
  band.LockedOffset = 1;
  TGreenBandEdgeRecord edge;
  EXPECT_FALSE(GreenBandEdgeAt(*r, 200, 440, 4, 2.0, edge));
  // The lock is lifted before the cut is set, so the next refusal can come from the cut alone. The
  // trailing edge stays available, since the cut concerns the leading one.
  band.LockedOffset = 0;
  L->BandSetParm[BTUserSpecified][0][DIRight].BandParm[0].SubBandCharacteristics = kSubBandLeadCut;
  EXPECT_FALSE(GreenBandEdgeAt(*r, 200, 440, 4, 2.0, edge));
  EXPECT_TRUE(GreenBandEdgeAt(*r, 200, 400, 4, 2.0, edge));
}

// ---------------------------------------------------------------------------
// Editing a diagram

TEST(DiagramEditing, OffsetDragMovesTheSelectionAndUndoPutsItBack) {
  EditingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  t.window();
  const double s = r->DrawingParameter.SecondsPerPixel;
  // With a zero scale the expected shift would be zero too, and the comparison below would pass
  // without any movement.
  ASSERT_GT(s, 0);
  IntersectionLink* n = nodeAt(r, 2);
  const float before = plan0(n).IntersectionWide.Offset;
  // Offsets are stored in percent of the intersection's own cycle, which may differ from the
  // plan's 100 s, so the pixel shift has to be converted with this length.
  const double local = GetLocalCycleLength(r->ArterialParameters, n->IntersectionParameters->Static, plan0(n), 100);
  const QPoint at = EditingTest::onColumn(r, 2);

  // The first click only selects and pushes no undo entry. The drag needs a second press on the
  // column that is now selected.
  t.click(at);  // selects
  EXPECT_EQ(positions(r), std::vector<int>{2});
  EXPECT_EQ(t.form->SelectionState(), SSIntersection);
  EXPECT_EQ(t.undo.Count(), 0);

  // Set to true beforehand so that the check after the drag shows the edit itself cleared it.
  DocumentContext::instance().DocumentSaved = true;
  t.drag(at, at - QPoint(0, 20));  // 20 px up: later
  // Pixels become seconds, then percent, then wrap at 100. With 0.5 s per pixel and a local cycle
  // of 50 s, for example, 20 px are 10 s or 20 percent, and an offset of 90 would end at 10.
  const double expected = std::fmod(before + 20 * s * 100.0 / local, 100.0);
  EXPECT_NEAR(plan0(n).IntersectionWide.Offset, expected, 1e-3);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(t.undo.Count(), 1);
  EXPECT_EQ(t.undo.MenuCaption(), QStringLiteral("&Undo Offset Shift"));
  EXPECT_EQ(t.form->SelectionState(), SSIntersection);
  EXPECT_EQ(t.form->DragState, DS_None);

  ASSERT_TRUE(t.undo.UndoLastOperation());
  EXPECT_FLOAT_EQ(plan0(n).IntersectionWide.Offset, before);
}

// With the switches on, an offset drag logs the linked pair whose gap it
// changed and the captions of its snapshots.
TEST(DiagramEditing, OffsetDragLogsCreepOfLinkedOffsets) {
  struct Log : IDataModuleServices {
    QStringList lines;
    void LogDebugStreamMsg(const QString& Msg) override { lines << Msg; }
    bool LoggingLinkedOffsets() override { return true; }
    bool LoggingOffsetReferences() override { return true; }
  } log;
  // Installed before the fixture is built and therefore removed after it is gone, so the log also
  // receives what setup and teardown write.
  ScopedDataModuleServices scoped(&log);
  EditingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  r->SetCaption(QStringLiteral("Elm"));
  // Intersections 1 and 3 share an offset-only ring; 2 is dragged alone.
  nodeAt(r, 1)->Link(LTOffsetOnly) = MakeLinkRecord(1, 3);
  // The second link points back to the first intersection and closes the ring. The drag below
  // takes hold of intersection 3, one of its two members.
  nodeAt(r, 3)->Link(LTOffsetOnly) = MakeLinkRecord(1, 1);
  // The links were written straight into the records, so the change is flagged by hand before the
  // window is opened.
  DocumentContext::instance().IntersectionLinksChanged = true;
  t.window();
  const QPoint at = EditingTest::onColumn(r, 3);
  t.click(at);
  t.drag(at, at - QPoint(0, 20));
  // Both instances moved together: their gap stayed, nothing crept.
  EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
  // The drag's caption, with the diagram's name in it, is pending in both lists even though no
  // line was logged, one list for each of the two switches.
  EXPECT_TRUE(PendingLinkedOffsetsCaptions().contains(QStringLiteral("Offset drag in Elm")));
  EXPECT_TRUE(PendingOffsetRefsCaptions().contains(QStringLiteral("Offset drag in Elm")));
}

TEST(DiagramEditing, ClickOnASelectedIntersectionLeavesNothingToUndo) {
  EditingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  t.window();
  const QPoint at = EditingTest::onColumn(r, 2);
  const float before = plan0(nodeAt(r, 2)).IntersectionWide.Offset;
  t.click(at);
  t.click(at);  // would start a drag, but the mouse never moves
  t.click(at);
  // The halfway point of a 1 px drag rounds down to the start, so the editor sees one move of 0 px
  // and one of 1 px. Neither may change the offset or push an undo entry.
  t.drag(at, at + QPoint(0, 1));  // below the drag threshold
  EXPECT_EQ(t.undo.Count(), 0);
  EXPECT_FLOAT_EQ(plan0(nodeAt(r, 2)).IntersectionWide.Offset, before);
}

TEST(DiagramEditing, NudgeMovesByPixelsWorthOfSecondsAndLockedOffsetsStay) {
  EditingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  t.window();
  const double s = r->DrawingParameter.SecondsPerPixel;
  IntersectionLink* a = nodeAt(r, 1);
  IntersectionLink* b = nodeAt(r, 3);
  // The selection is planted without clicks, so the state has to be set along with it.
  r->SelectedIntersects = {a, b};
  t.form->SetSelectionState(SSIntersection);
  // One locked offset in the selection must not stop the others: the nudge moves the first
  // intersection and leaves this one where it is.
  plan0(b).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
  const float a0 = plan0(a).IntersectionWide.Offset, b0 = plan0(b).IntersectionWide.Offset;
  const double local = GetLocalCycleLength(r->ArterialParameters, a->IntersectionParameters->Static, plan0(a), 100);

  t.editor->KeyUp(Qt::Key_Up, Qt::ControlModifier);  // 16 px later
  EXPECT_NEAR(plan0(a).IntersectionWide.Offset, std::fmod(a0 + 16 * s * 100.0 / local, 100.0), 1e-3);
  EXPECT_FLOAT_EQ(plan0(b).IntersectionWide.Offset, b0);
  EXPECT_EQ(t.form->SelectionState(), SSIntersection);
  EXPECT_EQ(t.undo.Count(), 1);
  t.undo.UndoLastOperation();
  EXPECT_FLOAT_EQ(plan0(a).IntersectionWide.Offset, a0);

  t.form->SetSelectionState(SSIntersection);       // the undo redrew the window
  t.editor->KeyUp(Qt::Key_Down, Qt::AltModifier);  // 1 px earlier
  // Adding 100 before the remainder keeps the result from going negative: an offset of 0 moved by
  // half a percent becomes 99.5, not -0.5.
  EXPECT_NEAR(plan0(a).IntersectionWide.Offset, std::fmod(a0 - s * 100.0 / local + 100.0, 100.0), 1e-3);
  t.undo.UndoLastOperation();

  // Every selected offset locked: nothing moves and nothing is pushed.
  plan0(a).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
  t.form->SetSelectionState(SSIntersection);
  t.editor->KeyUp(Qt::Key_Down, Qt::AltModifier);
  EXPECT_FLOAT_EQ(plan0(a).IntersectionWide.Offset, a0);
  // Undoing takes an entry off the list, so after the two undos a count of 0 means that the last
  // nudge pushed nothing.
  EXPECT_EQ(t.undo.Count(), 0);
}

TEST(DiagramEditing, BandEdgeDragWithUndo) {
  EditingTest t;
  TDiagramRoute* r = SmallDiagram(3);
  // The first intersection starts the through bands and the others carry them on, which gives
  // bands that reach across the gap searched below.
  for (int i = 1; i <= 3; ++i)
    for (auto& category : plan0(nodeAt(r, i)).BandParameter)
      for (auto& direction : category) direction[BSThrough].Action = i == 1 ? BAStart : BAContinue;
  t.window();
  for (int dir = 0; dir < 2; ++dir) {
    double startTrim = 0, endTrim = 0;
    // Runs for both directions before the search, as the edge found may belong to either. The trim
    // results are not used.
    GetGreenBandSet(r, dir, BTUserSpecified, scDesignSpeed, startTrim, endTrim);
  }
  const DrawingParameterRecord& dp = r->DrawingParameter;
  // Find a draggable edge between the first two columns, as the mouse would.
  const int x = (nodeAt(r, 1)->Position + nodeAt(r, 2)->Position) / 2;
  TGreenBandEdgeRecord edge;
  int y = dp.TimeSpaceFrame.Bottom - 1;
  // Climbs pixel by pixel from the bottom and stops at the first edge within reach. The tolerance
  // in pixels is multiplied by seconds per pixel because the edge search compares times. If
  // nothing is found, y ends at the top and the check below stops the test.
  for (; y > dp.TimeSpaceFrame.Top; --y)
    if (GreenBandEdgeAt(*r, x, y, PickTolerance, t.editor->DoubleClickHeight * dp.SecondsPerPixel, edge)) break;
  ASSERT_NE(edge.Intersect, nullptr) << "no band edge drawn";
  // A reference to the live record, so the same name shows the values after the drag and after the
  // undo; the copy taken next keeps the original ones.
  BandSourceRecord& band = plan0(edge.Intersect).BandParameter[edge.SpeedCategory][edge.Direction][edge.BandSource];
  const BandSourceRecord before = band;
  BandSourceRecord expected = before;
  const double s = dp.SecondsPerPixel;
  // The expected record comes from the same rule that has its own table above, so this test covers
  // the way from mouse to rule: 16 px up must arrive as 16 * s seconds later.
  ShiftBandEdge(expected, edge.BandLimit, 16 * s, s, edge.CycleLen);

  t.drag(QPoint(x, y), QPoint(x, y - 16));  // 16 px later
  EXPECT_NEAR(band.BandWidth, expected.BandWidth, 1e-3);
  EXPECT_NEAR(band.BandOffset, expected.BandOffset, 1e-3);
  // Without this the test would also pass for an edge that cannot move, since the rule would then
  // leave the expected record unchanged as well.
  EXPECT_NE(band.BandWidth, before.BandWidth);
  ASSERT_EQ(t.undo.Count(), 1);
  EXPECT_EQ(t.undo.MenuCaption(), QStringLiteral("&Undo Band Limit Drag"));
  t.undo.UndoLastOperation();
  EXPECT_FLOAT_EQ(band.BandWidth, before.BandWidth);
  EXPECT_FLOAT_EQ(band.BandOffset, before.BandOffset);
}

TEST(DiagramEditing, RescaleToADraggedRange) {
  EditingTest t;
  TDiagramRoute* r = SmallDiagram(4);  // distances 200 (label), 800, 1200, 600
  r->DiagramStatic.AutoHScale = 1;
  // The drawing's scales, with half an inch of label room.
  struct HalfInchTextSpace : TDiagramScales {
    double HorizontalTextSpace(const TDiagramRoute&) override { return 0.5; }
  } scales;
  ScopedDiagramScales planted(&scales);
  t.window();
  const TRect& f = r->DrawingParameter.TimeSpaceFrame;
  const int y = (f.Top + f.Bottom) / 2;
  // Looks the position up at each call, because every rescale and repaint moves the columns.
  auto x = [&](int position) { return nodeAt(r, position)->Position; };

  // One intersection in the range: it is shown with both neighbours,
  // 800 + 1200 feet over 8 - 2 x 0.5 inches.
  t.drag(QPoint(x(2) - 20, y), QPoint(x(2) + 20, y + 40));
  EXPECT_NEAR(r->DiagramStatic.HScale, 2000.0 / 7.0, 1e-3);
  // The first intersection stands at the left edge: 0.5 inch at that scale.
  EXPECT_NEAR(nodeAt(r, 1)->IntersectionParameters->Static.IntersectionWide.Distance, 0.5 * 2000.0 / 7.0, 1e-2);
  ASSERT_EQ(t.undo.Count(), 1);
  EXPECT_EQ(t.undo.MenuCaption(), QStringLiteral("&Undo Zoom Scale"));
  t.undo.UndoLastOperation();
  EXPECT_FLOAT_EQ(r->DiagramStatic.HScale, 400);
  EXPECT_FLOAT_EQ(nodeAt(r, 1)->IntersectionParameters->Static.IntersectionWide.Distance, 200);
  // The undo brings back the scale and the distance; painting again brings the column positions in
  // line with them before the next drag is aimed.
  t.form->PaintNow();

  // Over the last two: 600 feet; the first now stands 800 + 1200 feet left
  // of the plotting area.
  t.drag(QPoint(x(3) - 10, y), QPoint(x(4) + 10, y + 40));
  EXPECT_NEAR(r->DiagramStatic.HScale, 600.0 / 7.0, 1e-3);
  // Half an inch at 85.7 feet per inch is about 42.9 feet, less the 2000 feet between the first
  // and third intersections: the distance becomes negative, about -1957.
  EXPECT_NEAR(nodeAt(r, 1)->IntersectionParameters->Static.IntersectionWide.Distance, 0.5 * 600.0 / 7.0 - 2000.0, 1e-2);
  t.undo.UndoLastOperation();
  t.form->PaintNow();

  // A locked scale asks first; No leaves everything.
  r->DiagramStatic.AutoHScale = 0;
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  sink.answers = {mrNo};
  t.drag(QPoint(x(2) - 20, y), QPoint(x(2) + 20, y + 40));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].helpContext, 6);
  EXPECT_EQ(t.undo.Count(), 0);
  EXPECT_FLOAT_EQ(r->DiagramStatic.HScale, 400);

  // A rectangle no wider than the frame width is a click: nothing asked.
  sink.asked.clear();
  t.drag(QPoint(x(2) - 2, y), QPoint(x(2) + 2, y + 40));
  EXPECT_TRUE(sink.asked.empty());
}

// The sample network: open, drag an offset on the drawn diagram with mouse
// events, undo, save, reopen and compare.
TEST(DiagramEditing, SampleDragUndoSaveReopen) {
  EditingTest t;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString sample = QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm");
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  // The test works on a copy in a temporary directory, so saving leaves the sample in the source
  // tree as it is.
  ASSERT_TRUE(QFile::copy(sample, file));
  // A copy takes over the permissions of its source, which may be read-only, and the save further
  // down has to write to it.
  QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  samplenet::ClearDocument();
  ASSERT_TRUE(ReadUnknownFile(file, true, true));
  DocumentContext::instance().DocumentFileName = file;
  const std::vector<float> original = allOffsets();
  // Two empty lists would compare equal and let the later checks pass without any data.
  ASSERT_FALSE(original.empty());

  TDiagramForm& w = t.window(0);
  TDiagramRoute* r = Diagrams().At(0);
  ASSERT_GT(r->DrawingParameter.PixelPerSecond, 0);
  // The window's own events drive the editing from here on.
  t.editor.reset();
  ASSERT_NE(AttachDiagramEditor(w), nullptr);
  EXPECT_EQ(AttachDiagramEditor(w), DiagramEditorOf(w));
  const QPoint at = EditingTest::onColumn(r, 2);
  QWidget* box = w.PaintBox();

  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(positions(r), std::vector<int>{2});
  EXPECT_EQ(w.SelectionState(), SSIntersection);
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, at);
  // The press alone enters the dragging state, before any movement.
  EXPECT_EQ(w.DragState, DS_DraggingOffset);
  for (int dy = 5; dy <= 30; dy += 5) QTest::mouseMove(box, at - QPoint(0, dy));
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, at - QPoint(0, 30));
  EXPECT_EQ(w.DragState, DS_None);
  // The six moves in steps of 5 px form a single edit with one undo entry.
  EXPECT_EQ(t.undo.Count(), 1);
  EXPECT_NE(allOffsets(), original);

  ASSERT_TRUE(t.undo.UndoLastOperation());
  // Compared exactly, without a tolerance: the undo must bring back the stored values, and
  // shifting back by the same amount could leave rounding errors.
  EXPECT_EQ(allOffsets(), original);

  ASSERT_TRUE(SaveDiagramInFile(nullptr, true));
  // Editor and window are closed before the document is cleared, since they show a diagram that
  // the clearing removes.
  t.editor.reset();
  t.form.reset();
  samplenet::ClearDocument();
  ASSERT_TRUE(ReadUnknownFile(file, true, true));
  // Now read from the saved file, so the undone offsets must also survive writing and reading
  // without the slightest change.
  EXPECT_EQ(allOffsets(), original);
}
