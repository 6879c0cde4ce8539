/*
 * Pins the rules behind the diagram popup menus: which phase sequence pair a click yields and
 * whether locks permit it, how the menu items are shown, checked and captioned, and how repeated
 * clicks step a setting. The tests are mostly tables: each row passes its inputs straight to a
 * rule function and compares the returned value, so no window or document is set up. The tests
 * share only the lock constants and can run in any order.
 */
#include <gtest/gtest.h>

#include "shell/DiagramPopupRules.h"

namespace {

const TPhaseSequenceLockIndex kPopupUnlocked = PL_AllCombosUnlocked, kPopupLocked = PL_AllCombosLocked,
                              kPopupRestricted = PL_RestrictedCombosOnly;

struct PopupChoiceCase {
  const char* what;
  // The clicked item: -1 toggles to the next pair, while 0 to 3 pick a pair directly. For Lead and
  // Lag the tag counts like two bits, S first: 2 gives Lag/Lead and 3 gives Lag/Lag. If one side
  // has no choice, 0 and 1 set the other side to Lead or Lag.
  int tag;
  SequenceIndex S0, O0;
  // lockA guards S and lockO guards O. A locked side refuses only its own change, so Lead/Lead to
  // Lead/Lag passes with S locked. With S restricted, changing just one side of Lead/Lead is
  // refused, but changing both is allowed.
  TPhaseSequenceLockIndex lockA, lockO;
  SequenceIndex S, O;
  // A refused row still expects the requested pair in S and O, not the old one, so a caller has to
  // test Allowed before applying them.
  bool allowed;
};

}  // namespace

TEST(DiagramPopupRules, PhaseSequenceChoice) {
  const PopupChoiceCase cases[] = {
      {"toggle LL to Ll", -1, Lead, Lead, kPopupUnlocked, kPopupUnlocked, Lead, Lag, true},
      {"toggle Ll to lL", -1, Lead, Lag, kPopupUnlocked, kPopupUnlocked, Lag, Lead, true},
      {"toggle lL to ll", -1, Lag, Lead, kPopupUnlocked, kPopupUnlocked, Lag, Lag, true},
      {"toggle ll to LL", -1, Lag, Lag, kPopupUnlocked, kPopupUnlocked, Lead, Lead, true},
      {"toggle between the split pairs", -1, SplitLead, SplitLag, kPopupUnlocked, kPopupUnlocked, SplitLag, SplitLead,
       true},
      {"and back", -1, SplitLag, SplitLead, kPopupUnlocked, kPopupUnlocked, SplitLead, SplitLag, true},
      {"None and Lead+Lag have no choice", 0, None, LeadPlusLag, kPopupUnlocked, kPopupUnlocked, None, LeadPlusLag,
       false},
      {"nor toggle", -1, None, None, kPopupUnlocked, kPopupUnlocked, None, None, false},
      {"no choice on this side: the opposite", 1, None, Lead, kPopupUnlocked, kPopupUnlocked, None, Lag, true},
      {"no choice opposite: this side", 0, Lag, LeadPlusLag, kPopupUnlocked, kPopupUnlocked, Lead, LeadPlusLag, true},
      {"pair item 2", 2, Lead, Lead, kPopupUnlocked, kPopupUnlocked, Lag, Lead, true},
      {"pair item 3", 3, Lead, Lead, kPopupUnlocked, kPopupUnlocked, Lag, Lag, true},
      {"pair item 1", 1, Lag, Lag, kPopupUnlocked, kPopupUnlocked, Lead, Lag, true},
      {"split item 1", 1, SplitLag, SplitLead, kPopupUnlocked, kPopupUnlocked, SplitLead, SplitLag, true},
      {"split item 2", 2, SplitLead, SplitLag, kPopupUnlocked, kPopupUnlocked, SplitLag, SplitLead, true},
      {"lock 1 refuses a change of its side", 2, Lead, Lead, kPopupLocked, kPopupUnlocked, Lag, Lead, false},
      {"lock 1 of the opposite side", 1, Lead, Lead, kPopupUnlocked, kPopupLocked, Lead, Lag, false},
      {"lock 1 keeps a change of the other side", 1, Lead, Lead, kPopupLocked, kPopupUnlocked, Lead, Lag, true},
      {"lock 2: its own side unchanged and set", 1, Lead, Lead, kPopupRestricted, kPopupUnlocked, Lead, Lag, false},
      {"lock 2: the opposite side must change", 2, Lead, Lead, kPopupRestricted, kPopupUnlocked, Lag, Lead, false},
      {"lock 2: both change", 3, Lead, Lead, kPopupRestricted, kPopupUnlocked, Lag, Lag, true},
      {"neither value changes under locks", 0, Lead, Lead, kPopupLocked, kPopupLocked, Lead, Lead, true},
  };
  for (const PopupChoiceCase& c : cases) {
    const TPhaseSequenceChoice r = GetPhaseSequenceChoice(c.tag, c.S0, c.O0, c.lockA, c.lockO);
    EXPECT_EQ(r.S, c.S) << c.what;
    EXPECT_EQ(r.O, c.O) << c.what;
    EXPECT_EQ(r.Allowed, c.allowed) << c.what;
  }
}

TEST(DiagramPopupRules, ToggleCyclesThroughFourPairs) {
  // Runs Lead/Lead, Lead/Lag, Lag/Lead, Lag/Lag and back to Lead/Lead, feeding each result into
  // the next call. Only the end is compared here; the single steps are rows of the table above.
  SequenceIndex s = Lead, o = Lead;
  for (int step = 0; step < 4; ++step) {
    const TPhaseSequenceChoice c = GetPhaseSequenceChoice(-1, s, o, kPopupUnlocked, kPopupUnlocked);
    s = c.S;
    o = c.O;
  }
  EXPECT_EQ(s, Lead);
  EXPECT_EQ(o, Lead);
}

TEST(DiagramPopupRules, PhaseSequenceMenuLayout) {
  struct Case {
    SequenceIndex S0, O0;
    std::array<bool, 4> visible;
    // Zero-based index among the four items, or -1 for none. Lag/Lag gives 3; with None on one
    // side it is the other value less one, so None/Lag gives 1.
    int checked;
    const char* first;
    const char* second;
  } cases[] = {
      {Lead, None, {true, true, false, false}, 0, "Lead - None", "Lag - None"},
      {Lag, LeadPlusLag, {true, true, false, false}, 1, "Lead - Lead+Lag", "Lag - Lead+Lag"},
      {Lead, Lag, {true, true, true, true}, 1, "Lead-Lead", "Lead-Lag"},
      {Lag, Lag, {true, true, true, true}, 3, "Lead-Lead", "Lead-Lag"},
      {SplitLead, SplitLag, {false, true, true, false}, 1, "Lead-Lead", "Lead-Lag"},
      {SplitLag, SplitLead, {false, true, true, false}, 2, "Lead-Lead", "Lead-Lag"},
      {None, Lag, {true, true, false, false}, 1, "None - Lead", "None - Lag"},
      // O0 - 1 = 4 lies outside the four items: nothing is checked.
      {LeadPlusLag, SplitLag, {true, true, false, false}, -1, "Lead+Lag - Lead", "Lead+Lag - Lag"},
  };
  for (const Case& c : cases) {
    const TPhaseSequenceMenuLayout m = PhaseSequenceMenuLayout(c.S0, c.O0);
    const QString what = QStringLiteral("%1/%2").arg(int(c.S0)).arg(int(c.O0));
    EXPECT_EQ(m.Visible, c.visible) << what.toStdString();
    EXPECT_EQ(m.Checked, c.checked) << what.toStdString();
    EXPECT_EQ(m.Captions[0], QString::fromLatin1(c.first)) << what.toStdString();
    // The first two captions are expected even where an item is hidden: the split pairs hide item
    // 0 but it still reads Lead-Lead.
    EXPECT_EQ(m.Captions[1], QString::fromLatin1(c.second)) << what.toStdString();
  }
}

TEST(DiagramPopupRules, ParentClicksStepTheValues) {
  struct Case {
    const char* what;
    int value, n, next;
  } cases[] = {{"cycle 10", 10, kAdjustCycLenCount, 11}, {"cycle 11", 11, kAdjustCycLenCount, 12},
               {"cycle 12", 12, kAdjustCycLenCount, 0},  {"offset reference 17", 17, kOffsetReferenceCount, 0},
               {"type 2", 2, kDiagramTypeCount, 0},      {"queue 3", 3, 4, 0},
               {"flow 1", 1, kShowFlowCount, 2}};
  // A value steps up by one and wraps to 0 after n - 1: with n = 4, 3 becomes 0.
  for (const Case& c : cases) EXPECT_EQ(NextPopupValue(c.value, c.n), c.next) << c.what;

  // With true the action alternates between start and stop, entering at start; with false it walks
  // through the whole list and wraps from BAClipAndStart to BAContinue.
  EXPECT_EQ(NextBandAction(BAContinue, true), BAStart);
  EXPECT_EQ(NextBandAction(BAStart, true), BAStop);
  EXPECT_EQ(NextBandAction(BAStop, true), BAStart);
  EXPECT_EQ(NextBandAction(BATaper, false), BATaperStart);
  EXPECT_EQ(NextBandAction(BAClipAndStart, false), BAContinue);
  BandActionIndex a = BAContinue;
  for (int i = 0; i < kBandActionCount; ++i) a = NextBandAction(a, false);
  EXPECT_EQ(a, BAContinue);
}

TEST(DiagramPopupRules, CycleLengthCaptions) {
  EXPECT_EQ(CycleLengthItemCaption(0, 90), QStringLiteral("&Full: 1 x (= 90 sec)"));
  EXPECT_EQ(CycleLengthItemCaption(1, 90), QStringLiteral("&Half: 1/2 x (= 45 sec)"));
  EXPECT_EQ(CycleLengthItemCaption(10, 90), QStringLiteral("&Quadruple: 4 x (= 360 sec)"));
  EXPECT_EQ(CycleLengthItemCaption(12, 90), QStringLiteral("&Uncoordinated, specified (= 90 sec)"));
  EXPECT_EQ(CycleLengthItemHint(2, 60), QStringLiteral("Use Double: 2 x network cycle length (or 120 sec)"));
  // 12 is the last item, so 13 must give an empty caption.
  EXPECT_TRUE(CycleLengthItemCaption(13, 90).isEmpty());
}
