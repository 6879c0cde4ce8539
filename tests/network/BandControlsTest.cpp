// Which band controls the green bands page offers: the action lists at the
// first and at later intersections, and the visibility rules.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "network/BandControls.h"

using namespace editortest;

// Checks that the list offered and the action shown agree. BandActionItems gives the full list
// only to a through band past the first intersection and just Start and Stop otherwise, while
// ShownBandAction maps a stored action that the current list does not hold to one that it does.
TEST(BandControlsActions, TheWholeListOnlyForTheThroughBandWhereItCanContinue) {
  // The order matters twice: the comparison with BandActionItems is element by element, and the
  // label loop below pairs these entries with its strings by position.
  const std::vector<BandActionIndex> all{BAContinue,   BAStart, BAStop,        BATaper,
                                         BATaperStart, BAClip,  BAClipOrStart, BAClipAndStart};
  const std::vector<BandActionIndex> startStop{BAStart, BAStop};
  EXPECT_EQ(BandActionItems(BSThrough, false), all);
  EXPECT_EQ(BandActionItems(BSThrough, true), startStop);
  // For turn bands the position makes no difference: both values of first must give the short
  // list.
  for (BandSourceIndex s : {BSLeftTurn, BSRightTurn})
    for (bool first : {false, true}) EXPECT_EQ(BandActionItems(s, first), startStop);
  // The label table is indexed by the action's enum value but the literals by list position, so a
  // new action needs an entry in both lists here. The subscripts are unchecked, so
  // kBandActionCount must not exceed their eight entries.
  for (int i = 0; i < kBandActionCount; ++i)
    EXPECT_EQ(BandActionLabels[all[size_t(i)]],
              std::string(std::vector<const char*>{"Continue", "Start", "Stop", "Taper", "Taper/Start", "Clip",
                                                   "Clip/Start", "Clip & Start"}[size_t(i)]));

  struct Case {
    BandSourceIndex source;
    bool first;
    BandActionIndex stored, shown;
  };
  // A stored action that is on offer comes back unchanged; one that is not becomes Start. A
  // through band storing Clip shows Start at the first intersection, while a stored Stop stays
  // Stop there because the short list has it.
  const Case cases[] = {
      {BSThrough, true, BAContinue, BAStart},
      {BSThrough, true, BAClip, BAStart},
      {BSThrough, true, BAStop, BAStop},
      {BSThrough, false, BAContinue, BAContinue},
      {BSThrough, false, BATaper, BATaper},
      {BSLeftTurn, false, BAContinue, BAStart},
      {BSRightTurn, false, BAClipAndStart, BAStart},
      {BSLeftTurn, true, BAStop, BAStop},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShownBandAction(c.source, c.first, c.stored), c.shown)
        << int(c.source) << " first " << c.first << " stored " << int(c.stored);
}

namespace {

// An intersection in the middle of a time-space diagram with every band on.
TBandSituation middleSituation() {
  // Fields not set here keep their defaults, and the cases rely on that: the design-speed row
  // never sets Category, and no row clears First, Last or Elsewhere.
  TBandSituation s;
  // Start goes in everywhere first, then the two artery through bands are overwritten with
  // Continue, so this order must stay. Turn-band rows therefore begin from Start without setting
  // it themselves.
  for (auto& a : s.Action)
    for (auto& b : a) b = BAStart;
  s.Action[DIRight][BSThrough] = s.Action[DILeft][BSThrough] = BAContinue;
  s.AnyBand[DIRight] = s.AnyBand[DILeft] = true;
  return s;
}

}  // namespace

TEST(BandControlsVisibility, RepresentativeSituations) {
  struct Case {
    const char* name;
    // Changes the base situation in place, so a row states only what differs from it.
    std::function<void(TBandSituation&)> setUp;
    DirectionIndex direction;
    BandSourceIndex source;
    // Looks only at the flags its row is about; the others go unchecked for that row.
    std::function<void(const TBandControlsShown&)> check;
  };
  // The lagging-left rows set the sequence on DIOutof but ask about DIRight, because the values
  // depend on the crossing approach's sequence, not on the band's own.
  const Case cases[] = {
      {"a continuing through band shows its action but no values", [](TBandSituation&) {}, DIRight, BSThrough,
       [](const TBandControlsShown& v) {
         EXPECT_TRUE(v.ActionBox);
         EXPECT_TRUE(v.Speed);
         EXPECT_FALSE(v.Offset);
         EXPECT_FALSE(v.Width);
         EXPECT_FALSE(v.Memo);
       }},
      {"a starting band shows offset and width", [](TBandSituation& s) { s.Action[DIRight][BSThrough] = BAStart; },
       DIRight, BSThrough,
       [](const TBandControlsShown& v) {
         EXPECT_TRUE(v.Offset);
         EXPECT_TRUE(v.Width);
         EXPECT_FALSE(v.Specifier);
         EXPECT_FALSE(v.TimeOfDay);
       }},
      {"at the first intersection a stored Continue acts as Start", [](TBandSituation& s) { s.First[DIRight] = true; },
       DIRight, BSThrough, [](const TBandControlsShown& v) { EXPECT_TRUE(v.Offset); }},
      {"at the last intersection of a direction its speed is hidden", [](TBandSituation& s) { s.Last[DIRight] = true; },
       DIRight, BSThrough, [](const TBandControlsShown& v) { EXPECT_FALSE(v.Speed); }},
      {"a turn band at the last intersection that does not continue has no action box",
       [](TBandSituation& s) { s.Last[DIRight] = true; }, DIRight, BSLeftTurn,
       [](const TBandControlsShown& v) {
         EXPECT_FALSE(v.ActionBox);
         EXPECT_FALSE(v.Arrow);
       }},
      {"a subordinate band shows the note and hides the action and values",
       [](TBandSituation& s) {
         // Start is set as well because it would otherwise bring up offset and width, as in the
         // starting-band row; their absence then shows that Elsewhere overrides the action.
         s.Elsewhere[DILeft] = true;
         s.Action[DILeft][BSThrough] = BAStart;
       },
       DILeft, BSThrough,
       [](const TBandControlsShown& v) {
         EXPECT_TRUE(v.Memo);
         EXPECT_FALSE(v.ActionBox);
         EXPECT_FALSE(v.Offset);
         EXPECT_FALSE(v.Width);
         EXPECT_TRUE(v.Arrow);
       }},
      {"time-of-day pickers for a bus band that starts at a time of day",
       [](TBandSituation& s) {
         // The pickers need both this category and the time-of-day offset type, plus the Start
         // left by the base. They then take the place of the offset, and the labels swap with
         // them.
         s.Category = scBusSpeed;
         s.OffsetType[DIRight][BSLeftTurn] = boTimeOfDay;
       },
       DIRight, BSLeftTurn,
       [](const TBandControlsShown& v) {
         EXPECT_TRUE(v.Specifier);
         EXPECT_TRUE(v.TimeOfDay);
         EXPECT_FALSE(v.Offset);
         EXPECT_TRUE(v.TimeOfDayLabel);
         EXPECT_FALSE(v.OffsetLabel);
       }},
      {"no pickers for a design-speed band with a time-of-day specifier",
       [](TBandSituation& s) { s.OffsetType[DIRight][BSLeftTurn] = boTimeOfDay; }, DIRight, BSLeftTurn,
       [](const TBandControlsShown& v) {
         EXPECT_FALSE(v.Specifier);
         EXPECT_FALSE(v.TimeOfDay);
         EXPECT_TRUE(v.Offset);
       }},
      {"no pickers for a bus band that stops",
       [](TBandSituation& s) {
         s.Category = scLightRailSpeed;
         // Replaces the base's Start; with Stop, neither the time of day nor the offset is
         // offered.
         s.Action[DIRight][BSLeftTurn] = BAStop;
         s.OffsetType[DIRight][BSLeftTurn] = boTimeOfDay;
       },
       DIRight, BSLeftTurn,
       [](const TBandControlsShown& v) {
         EXPECT_FALSE(v.TimeOfDay);
         EXPECT_FALSE(v.Offset);
       }},
      {"lagging left-turn values only with Lead+Lag on the crossing approach",
       [](TBandSituation& s) { s.LeftPhaseSeq[DIOutof] = LeadPlusLag; }, DIRight, BSLeftTurn,
       [](const TBandControlsShown& v) { EXPECT_TRUE(v.LagLeftValues); }},
      {"no lagging values with a plain lead", [](TBandSituation& s) { s.LeftPhaseSeq[DIOutof] = Lead; }, DIRight,
       BSLeftTurn, [](const TBandControlsShown& v) { EXPECT_FALSE(v.LagLeftValues); }},
      {"an approach not served shows neither speed nor action", [](TBandSituation& s) { s.Designation[DILeft] = 1; },
       DILeft, BSThrough,
       [](const TBandControlsShown& v) {
         EXPECT_FALSE(v.Speed);
         EXPECT_FALSE(v.ActionBox);
       }},
      {"a platoon-progression diagram has no band actions",
       [](TBandSituation& s) { s.DiagramType = PlatoonProgression; }, DIRight, BSThrough,
       [](const TBandControlsShown& v) {
         EXPECT_FALSE(v.ActionBox);
         EXPECT_TRUE(v.Speed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one row's changes from reaching the next.
    TBandSituation s = middleSituation();
    c.setUp(s);
    c.check(BandControlVisibility(s, c.direction, c.source));
  }
  // These steps build on one another: the diagram type is still PlatoonProgression when the
  // designation changes, so the last result comes from DILeft's designation alone.
  TBandSituation s = middleSituation();
  EXPECT_FALSE(CrossStreetSpeedsShown(s));
  s.DiagramType = PlatoonProgression;
  EXPECT_TRUE(CrossStreetSpeedsShown(s));
  s.Designation[DILeft] = 2;
  EXPECT_FALSE(CrossStreetSpeedsShown(s));
}

// DILeft runs the artery the other way, so the intersection that is first for DIRight is last for
// DILeft, and the reverse at the far end.
TEST_F(EditorTest, TheBandSituationKnowsTheFirstAndLastIntersectionOfTheArtery) {
  const int count = NumberOfIntersects(Diagrams().At(0)->FirstIntersect[0]);
  // With only two intersections the second would also be the last, and the middle checks below
  // would fail.
  ASSERT_GE(count, 3);
  const TBandSituation first = BandSituationOf(Edit(1, 1), scDesignSpeed);
  EXPECT_TRUE(first.First[DIRight]);
  EXPECT_TRUE(first.Last[DILeft]);
  EXPECT_FALSE(first.First[DILeft]);
  const TBandSituation middle = BandSituationOf(Edit(1, 2), scDesignSpeed);
  EXPECT_FALSE(middle.First[DIRight]);
  EXPECT_FALSE(middle.Last[DIRight]);
  const TBandSituation last = BandSituationOf(Edit(1, count), scDesignSpeed);
  EXPECT_TRUE(last.Last[DIRight]);
  EXPECT_TRUE(last.First[DILeft]);
  // Carries the flag found in a real document through to the visibility rule: no speed for DIRight
  // at its last intersection.
  EXPECT_FALSE(BandControlVisibility(last, DIRight, BSThrough).Speed);
}
