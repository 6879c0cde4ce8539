// Offset shifts: one intersection, every or the chosen intersections with
// their locks, propagation through linked instances, and the diagnostic
// logging of offset creep.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "ArteryFixture.h"
#include "FakeDiagramWindow.h"
#include "RecordedModelEdits.h"
#include "RingChecker.h"
#include "appbase/PreferenceRecords.h"
#include "model/DocumentContext.h"
#include "model/LinkedSync.h"
#include "model/OffsetShifts.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"

using arterytest::Artery;
using arterytest::Plan;
using arterytest::Route;
using ringtest::Node;
using ringtest::RingsAreSound;

namespace {

// Stands in for the data module's logging services: it keeps each logged line for comparison and
// answers both logging switches with yes unless a test turns them off.
class RecordingLog : public IDataModuleServices {
 public:
  QStringList lines;
  bool linked = true;
  bool references = true;
  void LogDebugStreamMsg(const QString& Msg) override { lines << Msg; }
  bool LoggingLinkedOffsets() override { return linked; }
  bool LoggingOffsetReferences() override { return references; }
};

class OffsetShiftsTest : public ::testing::Test {
 public:
  // The model's undo records, answered per test.
  RecordedModelEdits undoEdits;

 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }
  // Diagrams, document and preferences are shared by the whole process, so they are reset before
  // and after each test, and again inside tests that loop over cases. The 100 s cycle makes a
  // percent and a second the same number, which lets the tests compare stored offsets directly
  // with shifts given in seconds.
  static void resetAll() {
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
    FullRedrawOnOffsetShift = true;
    DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 100;
  }
  static float offset(int m, int p) { return Plan(Node(m, p)).IntersectionWide.Offset; }
  static void setOffset(int m, int p, float v) { Plan(Node(m, p)).IntersectionWide.Offset = v; }
  // Adds the lock bit with an OR, so the other timing options of the plan stay as they are.
  static void lockOffset(int m, int p) { Plan(Node(m, p)).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked; }
  // Offsets of every intersection, by (diagram, position).
  static std::map<std::pair<int, int>, float> allOffsets() {
    std::map<std::pair<int, int>, float> out;
    // Diagrams and positions both count from 1. The inner loop ends at the first position for
    // which Node gives null, so diagrams of different lengths need no separate count.
    for (int m = 1; m <= Diagrams().Count(); ++m)
      for (int p = 1; Node(m, p); ++p) out[{m, p}] = offset(m, p);
    return out;
  }
  // The change from before to now, folded into (-50, 50].
  static double moved(float before, float now) {
    // A shift may wrap at the cycle end: from 97 to 4 the raw difference is -93, which folds to 7.
    // A difference of exactly -50 comes out as 50.
    double d = double(now) - double(before);
    while (d > 50) d -= 100;
    while (d <= -50) d += 100;
    return d;
  }
  // Must stay declared before scopedPrefs_, which holds a pointer to it: members are built in this
  // order and destroyed in reverse.
  arterytest::FixedPreferences prefs_;
  ScopedModelPreferences scopedPrefs_{&prefs_};
};

TEST_F(OffsetShiftsTest, IncOffsetHonoursLocksAndWrapsWholeCycles) {
  struct Case {
    const char* name;
    double seconds;
    bool lockedOffset;
    bool force;
    bool lockedBand;
    float offset;      // expected, percent (cycle 100 s)
    float bandOffset;  // expected for the first through band
  };
  // Both values start at 30 and 10 and wrap on 100. With 205 s they reach 235 and 215, leaving 35
  // and 15; with -35 s they reach -5 and -25, giving 95 and 75. A locked offset without force also
  // holds back the unlocked band, while a locked band holds back only itself.
  const Case cases[] = {
      {"ten seconds", 10, false, false, false, 40, 20},
      {"a whole cycle", 100, false, false, false, 30, 10},
      {"back a whole cycle", -100, false, false, false, 30, 10},
      {"two cycles and a bit", 205, false, false, false, 35, 15},
      {"wrap below zero", -35, false, false, false, 95, 75},
      {"locked offset stays", 10, true, false, false, 30, 10},
      {"locked offset with force", 10, true, true, false, 40, 20},
      {"locked band offset stays", 10, false, false, true, 40, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case, so without this reset the artery and the shifted
    // offsets of the previous case would carry over.
    resetAll();
    Artery(East, 1);
    IntersectionLink* n = Node(1, 1);
    Plan(n).IntersectionWide.Offset = 30;
    BandSourceRecord& band = Plan(n).BandParameter[scDesignSpeed][DIRight][BSThrough];
    band.BandOffset = 10;
    band.LockedOffset = c.lockedBand;
    if (c.lockedOffset) lockOffset(1, 1);
    IncOffset(Route(1), n, c.force, c.seconds);
    EXPECT_NEAR(Plan(n).IntersectionWide.Offset, c.offset, 1e-3);
    EXPECT_NEAR(Plan(n).BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset, c.bandOffset, 1e-3);
  }
}

TEST_F(OffsetShiftsTest, LinkedShiftMovesEveryInstanceOnceWhateverItsLock) {
  // Three arteries share one intersection through an LTEverything ring and a
  // second one through an LTOffsetOnly ring; (4, 1) lies on no ring.
  Artery(East, 3);
  Artery(North, 3, 1000, -1000);
  Artery(North, 3, 2000, -1000);
  Artery(North, 2, 5000, 5000);
  // The shift starts at (1, 2) and reaches (2, 2) and (3, 1) through this ring. Only (3, 1) is
  // also on the next ring, so (3, 3) and (2, 3) move only if propagation goes on from one ring to
  // another.
  ringtest::LinkRing(LTEverything, {{1, 2}, {2, 2}, {3, 1}});
  ringtest::LinkRing(LTOffsetOnly, {{3, 1}, {3, 3}, {2, 3}});
  ringtest::LinkRing(LTBandPrimaryRight, {{1, 2}, {4, 1}});  // carries no offset
  ASSERT_TRUE(RingsAreSound());
  // One locked instance on each ring: both are still expected to move by the full 7, unlike a
  // locked offset shifted without force.
  lockOffset(2, 2);
  lockOffset(3, 3);
  for (bool shiftStart : {true, false}) {
    SCOPED_TRACE(shiftStart);
    // Taken anew in each pass, because the second pass starts from the offsets the first one left
    // behind.
    const auto before = allOffsets();
    IncLinkedOffsets(Node(1, 2), Route(1), shiftStart, 7);
    const auto after = allOffsets();
    for (const auto& [at, value] : after) {
      const bool linked =
          at == std::pair{2, 2} || at == std::pair{3, 1} || at == std::pair{3, 3} || at == std::pair{2, 3};
      const bool start = at == std::pair{1, 2};
      // With shiftStart false the starting intersection stays put while its linked instances still
      // move. The exact 7 also catches an instance reached twice, which would show 14.
      const double expected = linked || (start && shiftStart) ? 7.0 : 0.0;
      EXPECT_NEAR(moved(before.at(at), value), expected, 1e-3) << at.first << "," << at.second;
    }
  }
  EXPECT_TRUE(RingsAreSound());
}

TEST_F(OffsetShiftsTest, PropagationTurnsTheDisplaySettingsOffAndPutsThemBack) {
  Artery(East, 2);
  Artery(North, 2, 1000, -1000);
  ringtest::LinkRing(LTTimings, {{1, 2}, {2, 1}});
  LayoutParamRecord& layout = Preferences().LayoutParams;
  layout.setFlag(LayoutParamRecord::ShowSplits, true);
  layout.setFlag(LayoutParamRecord::ShowVolumes, true);
  layout.OffsetDisplay = 2;
  // Samples the display settings at the moment of each redraw, since they are back to their old
  // values by the time IncLinkedOffsets returns.
  struct SeeingWindow : FakeDiagramWindow {
    std::vector<bool> anyShown;
    void RedrawDiagram() override {
      const LayoutParamRecord& l = Preferences().LayoutParams;
      anyShown.push_back(l.flag(LayoutParamRecord::ShowSplits) || l.flag(LayoutParamRecord::ShowVolumes) ||
                         l.OffsetDisplay != 0);
    }
  } window;
  // The window belongs to diagram 2, which the shift reaches only through the link from (1, 2) to
  // (2, 1).
  Route(2)->SetDiagramForm(&window);

  IncLinkedOffsets(Node(1, 2), Route(1), true, 5);

  // The window is a local object, so it is detached before the assertions: a failing ASSERT leaves
  // the function at once and the diagram would keep a pointer to a destroyed window.
  Route(2)->SetDiagramForm(nullptr);
  // Without a recorded redraw the loop below would pass without checking anything.
  ASSERT_FALSE(window.anyShown.empty());
  for (bool shown : window.anyShown) EXPECT_FALSE(shown);
  EXPECT_TRUE(layout.flag(LayoutParamRecord::ShowSplits));
  EXPECT_TRUE(layout.flag(LayoutParamRecord::ShowVolumes));
  EXPECT_EQ(layout.OffsetDisplay, 2);
}

TEST_F(OffsetShiftsTest, ShiftOfAllOrTheChosenIntersections) {
  struct Case {
    const char* name;
    bool all;
    bool overrideLocks;
    int answer;  // to the lock question
    bool asked;
    bool done;
    // Expected move of (1,1) unlocked, (1,2) locked, (1,3) excluded from shifts.
    double m1, m2, m3;
  };
  // The exclusion flag of (1, 3) counts only when the chosen intersections are shifted; a shift of
  // all moves it too. Refusing the override cancels the whole shift, so even the unlocked (1, 1)
  // stays. Where no question is expected, the answer is just a filler.
  const Case cases[] = {
      {"all, locks kept", true, false, mrYes, false, true, 10, 0, 10},
      {"all, locks overridden", true, true, mrYes, true, true, 10, 10, 10},
      {"all, override refused", true, true, mrNo, true, false, 0, 0, 0},
      {"chosen, locks kept", false, false, mrYes, false, true, 10, 0, 0},
      {"chosen, locks overridden", false, true, mrYes, true, true, 10, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    Artery(East, 3);
    lockOffset(1, 2);
    Plan(Node(1, 3)).IntersectionWide.ExclusionFlags = uint8_t(1u << ShiftOffsetExcluded);
    std::vector<std::tuple<double, bool, bool>> pushed;
    // The undo record takes seconds, override and all, the reverse of the argument order of
    // IncAllOffsetsBy.
    undoEdits.PushOffsetShift = [&](double s, bool o, bool a) { pushed.emplace_back(s, o, a); };
    RecordingMessageSink sink;
    sink.answers = {c.answer};
    ScopedMessageSink scoped(&sink);
    const auto before = allOffsets();

    EXPECT_EQ(IncAllOffsetsBy(c.all, c.overrideLocks, 10), c.done);

    // An ASSERT rather than an EXPECT, because the lines below index the first question.
    ASSERT_EQ(sink.asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(kOverrideOffsetLocksQuestion));
      EXPECT_EQ(sink.asked[0].helpContext, kOverrideOffsetLocksHelpContext);
      EXPECT_EQ(sink.asked[0].defaultButton, int(mbNo));
    }
    ASSERT_EQ(pushed.size(), c.done ? 1u : 0u);
    if (c.done) {
      EXPECT_EQ(pushed[0], std::make_tuple(10.0, c.overrideLocks, c.all));
    }
    // A completed shift marks the document as unsaved; a refused one must leave it marked as
    // saved.
    EXPECT_EQ(DocumentContext::instance().DocumentSaved, !c.done);
    const auto after = allOffsets();
    EXPECT_NEAR(moved(before.at({1, 1}), after.at({1, 1})), c.m1, 1e-3);
    EXPECT_NEAR(moved(before.at({1, 2}), after.at({1, 2})), c.m2, 1e-3);
    EXPECT_NEAR(moved(before.at({1, 3}), after.at({1, 3})), c.m3, 1e-3);
  }
}

TEST_F(OffsetShiftsTest, ShiftWithoutDiagramsDoesNothing) {
  int pushed = 0;
  undoEdits.PushOffsetShift = [&](double, bool, bool) { ++pushed; };
  // The reset in SetUp has left no diagrams, so there is nothing to shift; the call reports false
  // and must not leave an empty undo step.
  EXPECT_FALSE(IncAllOffsetsBy(true, false, 10));
  EXPECT_EQ(pushed, 0);
}

// ---------------------------------------------------------------------------
// Diagnostic logging

TEST_F(OffsetShiftsTest, OffsetCreepIsLoggedOnlyBetweenTheLimits) {
  RecordingLog log;
  ScopedDataModuleServices scoped(&log);
  // These units and decimal places show up in the two unit lines of the expected log. The offsets
  // themselves are logged with two decimals regardless.
  Preferences().UnitsOfMeasure.OffsetUnit = seconds;
  Preferences().UnitsOfMeasure.OffsetDecimalPlaces = 1;
  Preferences().UnitsOfMeasure.SplitUnit = percent;
  Preferences().UnitsOfMeasure.SplitDecimalPlaces = 0;
  struct Case {
    const char* name;
    float change;  // of the second instance's offset, percent
    bool logged;
  };
  // The second offset starts at 0, so each change is also its new value. On the cycle 99.95 is
  // only 0.05 away from 0, so it counts as a wrap and not as a creep.
  const Case cases[] = {
      {"no change", 0, false},
      {"below the limit", 0.01f, false},
      {"a creep", 0.5f, true},
      {"a whole-cycle wrap", 99.95f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagrams().reset();
    Artery(East, 1);
    Artery(North, 1);
    // Gives the first intersection the "(#5)" in its logged label; the second one gets no number
    // and is logged without it.
    Node(1, 1)->IntersectionParameters->Static.IntersectionWide.IDNumber = 5;
    ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {2, 1}});
    setOffset(1, 1, 10);
    setOffset(2, 1, 0);
    log.lines.clear();
    TLinkedOffsetsArray before, after;
    // True starts a new list of pending captions and false adds to it, so both captions are
    // waiting after the second call. They reach the log only once a difference is logged.
    ASSERT_TRUE(GetOffsetDiffs(before, QStringLiteral("Before drag"), true));
    ASSERT_EQ(before.size(), 2u);  // each pair from each side
    setOffset(2, 1, c.change);
    ASSERT_TRUE(GetOffsetDiffs(after, QStringLiteral("After drag"), false));
    EXPECT_EQ(PendingLinkedOffsetsCaptions(), (QStringList{"Before drag", "After drag"}));

    CompareOffsetDiffs(before, after);

    if (!c.logged) {
      EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
      continue;
    }
    // The units and captions come first, then three lines for each view of the pair: the gap, the
    // offsets before and the offsets after. The gap is the second offset minus the first, so 0 -
    // 10 = -10 becomes 0.5 - 10 = -9.5, and the view from the other side has the opposite signs.
    const QStringList expected = {
        "Offset Unit: sec to 1 decimal digit precision",
        "Split Unit: % to 0 decimal digit precision",
        "Before drag",
        "After drag",
        "Linked offsets crept: I1.1 (#5) & I2.1 gap from -10.00 to -9.50",
        "Offsets: 10.00 & 0.00s, Cycle2: 100.00 & 100.00s",
        "Offsets: 10.00 & 0.50s, Cycle2: 100.00 & 100.00s",
        "Linked offsets crept: I2.1 & I1.1 (#5) gap from 10.00 to 9.50",
        "Offsets: 0.00 & 10.00s, Cycle2: 100.00 & 100.00s",
        "Offsets: 0.50 & 10.00s, Cycle2: 100.00 & 100.00s",
    };
    EXPECT_EQ(log.lines, expected);
    EXPECT_TRUE(PendingLinkedOffsetsCaptions().isEmpty());
  }
}

TEST_F(OffsetShiftsTest, LoggingIsOffWithoutItsSwitch) {
  RecordingLog log;
  log.linked = log.references = false;
  ScopedDataModuleServices scoped(&log);
  Artery(East, 1);
  Artery(North, 1);
  // The ring gives the capture a linked pair to find, so the empty arrays below are due to the
  // switches and not to a lack of links.
  ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {2, 1}});
  TLinkedOffsetsArray diffs;
  TOffsetRefsRecordArray refs;
  EXPECT_FALSE(GetOffsetDiffs(diffs, QStringLiteral("x"), true));
  EXPECT_FALSE(GetOffsetRefs(refs, QStringLiteral("x"), true));
  EXPECT_TRUE(diffs.empty());
  EXPECT_TRUE(refs.empty());
}

TEST_F(OffsetShiftsTest, ChangedOffsetReferencesAreLogged) {
  RecordingLog log;
  ScopedDataModuleServices scoped(&log);
  Artery(East, 2);
  setOffset(1, 2, 25);
  TOffsetRefsRecordArray before, after;
  ASSERT_TRUE(GetOffsetRefs(before, QStringLiteral("Reference edit"), true));
  ASSERT_EQ(before.size(), 2u);
  Plan(Node(1, 2)).IntersectionWide.OffsetReference = OffsetReferenceIndex(2);
  Plan(Node(1, 2)).IntersectionWide.OffsetForSideStreet = 1;
  // Passing true again discards the pending "Reference edit", which is why "ignored" is the only
  // caption in the log.
  ASSERT_TRUE(GetOffsetRefs(after, QStringLiteral("ignored"), true));
  // The old reference is read from the snapshot, whose index 1 is position 2, so the test does not
  // depend on the default reference.
  const int oldRef = int(before[1].OffsetReference);

  CompareOffsetRefs(before, after, Route(1));

  // One caption and three lines for (1, 2); the unchanged (1, 1) adds nothing.
  ASSERT_EQ(log.lines.size(), 4);
  EXPECT_EQ(log.lines[0], "ignored");
  EXPECT_TRUE(log.lines[1].startsWith("Offset reference changed: I1.2 from ")) << log.lines[1].toStdString();
  EXPECT_EQ(log.lines[2], QStringLiteral("Offset: 25.00s, Cycle: 100.00s, Ref: %1, RefSideSt: 0").arg(oldRef));
  EXPECT_EQ(log.lines[3], "Offset: 25.00s, Cycle: 100.00s, Ref: 2, RefSideSt: 1");
}

}  // namespace
