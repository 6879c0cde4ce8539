// The intersection editor's values: the conversions between what its controls
// show and the stored records, the approach designations, and the working
// copy that leaves an intersection's bytes alone until something is edited.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EditorFixture.h"
#include "model/VoVars.h"

using namespace editortest;

namespace {

// Sets just the two fields the conversions under test read from an artery; the rest of the record
// keeps its defaults. DIInto as the forbidden direction means two-way, the value item 0 of the
// one-way list stores.
ArterialRecord arteryFacing(ArtOrientationIndex o, DirectionIndex oneWayForbidden = DIInto) {
  ArterialRecord a;
  a.ArterialWide.OrientationOfRight = o;
  a.ArterialWide.OneWayForbiddenDirection = oneWayForbidden;
  return a;
}

}  // namespace

// Each row runs both ways: the stored pair to the item shown, then that item back to what would be
// stored. OrRight in the intersection's own field stands for "inherit from the artery".
TEST(IntersectionEditConversions, OrientationItemsInheritTheArterysOwnOrientation) {
  struct Case {
    ArtOrientationIndex artery;
    ArtOrientationIndex local;
    int item;                           // shown
    // Can differ from `local`, because several stored values share one item. With an East artery,
    // a stored East shows item 3, and item 3 stores OrRight. Converting back without an edit would
    // therefore change the record.
    ArtOrientationIndex savedFromItem;  // stored when that item is chosen
  };
  const Case cases[] = {
      {East, OrRight, 3, OrRight},                                  // inherited East shows East, stays inherited
      {East, North, 1, North},                                      // its own orientation
      {East, East, 3, OrRight},                                     // the artery's own stores "inherit"
      {OrRight, OrRight, 0, OrRight},                               // no compass anywhere: the first item
      {OrRight, West, 4, West},       {North, OrLeft, 0, OrRight},  // a relative orientation shows the first item
  };
  for (const Case& c : cases) {
    TIntersectStaticRecord st;
    st.IntersectionWide.LocalOrientationOfRight = c.local;
    const ArterialRecord a = arteryFacing(c.artery);
    SCOPED_TRACE(testing::Message() << "artery " << int(c.artery) << " local " << int(c.local));
    EXPECT_EQ(OrientationItemOf(a, st), c.item);
    EXPECT_EQ(OrientationFromItem(c.item, a), c.savedFromItem);
  }
}

// The one-way list stores the direction that is denied, not the one that is served: item 1 lets
// Right run and stores DILeft, item 2 lets Left run and stores DIRight.
TEST(IntersectionEditConversions, OneWayAndDirectionItems) {
  EXPECT_EQ(OneWayItemOf(DIRight), 2);
  EXPECT_EQ(OneWayItemOf(DILeft), 1);
  EXPECT_EQ(OneWayItemOf(DIInto), 0);
  EXPECT_EQ(OneWayItemOf(DIOutof), 0);
  // A byte outside the enumeration, as a damaged file could hold, falls back to the two-way item.
  EXPECT_EQ(OneWayItemOf(DirectionIndex(200)), 0);
  // Only the path from item to record and back is lossless. DIOutof shows item 0, and item 0
  // stores DIInto.
  for (int item = 0; item < 3; ++item) EXPECT_EQ(OneWayItemOf(OneWayDeniedFromItem(item)), item);
  EXPECT_EQ(OneWayDeniedFromItem(0), DIInto);

  EXPECT_EQ(ExclusiveItemOf(0), 0);
  // The exclusive direction is a bit set indexed by direction, so zero means neither direction is
  // exclusive.
  EXPECT_EQ(ExclusiveItemOf(1u << DIRight), 1);
  EXPECT_EQ(ExclusiveItemOf(1u << DILeft), 2);
  EXPECT_EQ(ExclusiveItemOf((1u << DIRight) | (1u << DILeft)), 2);  // Left wins
  // The second argument is the mask already stored. Choosing an item replaces the Right and Left
  // bits: here Left is cleared and Right set.
  EXPECT_EQ(ExclusiveDirectionFromItem(1, 1u << DILeft), 1u << DIRight);
  EXPECT_EQ(ExclusiveDirectionFromItem(0, (1u << DIRight) | (1u << DIInto)), 1u << DIInto);  // other bits kept
}

TEST(IntersectionEditConversions, DistanceEditByUnit) {
  struct Case {
    DistUnitIndex unit;
    int decimals;
    // One step of the last decimal shown: 0.1 for one decimal, 0.0001 for four. Behind a previous
    // intersection the distance therefore can't be zero or negative.
    double minimum;  // behind a previous intersection
    double feet;
    double shown;
  };
  const Case cases[] = {
      {DistUnitIndex::foot, 1, 0.1, 1234.56, 1234.6},   {DistUnitIndex::yard, 1, 0.1, 300, 100.0},
      {DistUnitIndex::mile, 4, 0.0001, 1320, 0.25},     {DistUnitIndex::meter, 1, 0.1, 1000, 304.8},
      {DistUnitIndex::kmeter, 4, 0.0001, 1000, 0.3048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.unit));
    EXPECT_EQ(DistanceDecimals(c.unit), c.decimals);
    EXPECT_NEAR(DistanceMinimum(c.unit, true), c.minimum, 1e-12);
    // Without a previous intersection nothing bounds the position from the left, so negative
    // distances are allowed down to the edit's own limit.
    EXPECT_EQ(DistanceMinimum(c.unit, false), -999999);
    EXPECT_NEAR(DisplayDistance(c.feet, c.unit), c.shown, 1e-9);
    // The shown value is already rounded, so the way back is not exact: 1234.56 feet shows as
    // 1234.6 and returns 0.04 feet off.
    EXPECT_NEAR(FeetFromDisplay(c.shown, c.unit), c.feet, 0.06);
  }
  // Damaged stored distances stay within the edit.
  EXPECT_EQ(DisplayDistance(std::nan(""), DistUnitIndex::foot), 0);
  // The limit applies to the displayed number at both ends, infinities included. NaN has no order
  // to clamp by and becomes 0.
  EXPECT_EQ(DisplayDistance(1e30, DistUnitIndex::foot), 999999);
  EXPECT_EQ(DisplayDistance(-HUGE_VAL, DistUnitIndex::meter), -999999);
}

TEST(IntersectionEditConversions, CycleItemsCaptionAndTravelTime) {
  // The argument is the network cycle in seconds. Items 0 to 10 show a factor times it, such as
  // 2/3 x 90 = 60; the last two have no factor.
  const QStringList items = AdjustedCycleItems(90);
  ASSERT_EQ(items.size(), 13);
  EXPECT_EQ(items[0], QStringLiteral("Full: 1 x (= 90 seconds)"));
  EXPECT_EQ(items[3], QStringLiteral("Two-thirds: 2/3 x (= 60 seconds)"));
  EXPECT_EQ(items[9], QStringLiteral("One-fourth: 1/4 x (= 23 seconds)"));  // 22.5 to even
  EXPECT_EQ(items[10], QStringLiteral("Quadruple: 4 x (= 360 seconds)"));
  EXPECT_EQ(items[11], QStringLiteral("Uncoordinated, implied (= sum of splits)"));
  EXPECT_EQ(items[12], QStringLiteral("Uncoordinated, specified (= user-specified)"));

  // An ID of 0 means there is no number to show, so the caption is the name alone.
  EXPECT_EQ(EditorCaption(QStringLiteral("Elm & 5th"), 0), QStringLiteral("Elm & 5th"));
  EXPECT_EQ(EditorCaption(QStringLiteral("Elm & 5th"), 42), QStringLiteral("Elm & 5th (#42)"));

  // 1320 feet at 30 mph (44 feet per second) take 30 seconds.
  EXPECT_EQ(TravelTimeLabel(QStringLiteral("Eastbound speed (mph)"), 1320, 30),
            QStringLiteral("Eastbound speed (mph), 30.0 sec"));
  // The caption passed in may already carry a time. With no distance there is no travel time, and
  // the old ", 30.0 sec" has to go rather than remain as a stale value.
  EXPECT_EQ(TravelTimeLabel(QStringLiteral("Eastbound speed (mph), 30.0 sec"), 0, 30),
            QStringLiteral("Eastbound speed (mph)"));
  // The forward direction takes the name of the orientation given, the reverse one its opposite.
  EXPECT_EQ(OneWayItems(North), (QStringList{QStringLiteral("↔ Two-way"), QStringLiteral("→ One-way, Northbound"),
                                             QStringLiteral("← One-way, Southbound")}));
  // Without a compass orientation the directions are named relatively, hence Leftbound.
  EXPECT_EQ(ExclusiveDirectionItems(OrRight)[2], QStringLiteral("← Leftbound, only"));
}

// ---------------------------------------------------------------------------

using IntersectionEditModelTest = EditorTest;

// The designations are read straight from `Values`, with no save or reload between a change and
// the query, so they follow the controls while the user is still editing.
TEST_F(IntersectionEditModelTest, DesignationsFollowOneWayAndDirectionsControlled) {
  TIntersectionEditModel& m = Edit(1, 2);
  struct Case {
    DirectionIndex arteryForbidden;
    int oneWay;
    int exclusive;
    // 0 is a served and controlled approach, 1 one that a one-way rule leaves unserved, 2 one left
    // out by the exclusive direction.
    int right, left;               // approach designations
    int rightTurnGroup, intoThru;  // control designations
  };
  const Case cases[] = {
      {DIInto, 0, 0, 0, 0, 0, 0},   // two-way, both controlled
      {DIInto, 1, 0, 0, 1, 0, 0},   // one-way forward: Left not served
      {DIInto, 2, 0, 1, 0, 1, 0},   // one-way reverse: Right not served
      {DIRight, 0, 0, 1, 0, 1, 0},  // the artery's own rule
      {DIInto, 0, 1, 0, 2, 1, 1},   // Right only: Left not controlled, cross street not controlled
      {DIInto, 0, 2, 2, 0, 0, 1},   // Left only: Right's turning groups still shown as uncontrolled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oneWay << "/" << c.exclusive);
    // The same model serves every row, so all three inputs are written each time; otherwise a row
    // would inherit the rule of the row before.
    m.Route()->ArterialParameters.ArterialWide.OneWayForbiddenDirection = c.arteryForbidden;
    m.Values.OneWayItem = c.oneWay;
    m.Values.ExclusiveItem = c.exclusive;
    EXPECT_EQ(m.GetApproachDesignation(DIRight), c.right);
    EXPECT_EQ(m.GetApproachDesignation(DILeft), c.left);
    // One-way and exclusive choices concern the artery's directions, so the cross street's
    // approach stays 0 in every row.
    EXPECT_EQ(m.GetApproachDesignation(DIInto), 0);
    EXPECT_EQ(m.GetControlDesignation(DIRight, RghtTrn), c.rightTurnGroup);
    EXPECT_EQ(m.GetControlDesignation(DIInto, Thru), c.intoThru);
  }
}

TEST_F(IntersectionEditModelTest, RoundTripOfEveryIntersectionAndPlanLeavesTheFileBytes) {
  const QByteArray before = DocumentBytes();
  int checked = 0;
  for (int plan = 0; plan < DocumentContext::instance().timingPlanCount(); ++plan) {
    // CurrentPlanOf depends on this setting, so it must change before the intersections are
    // loaded.
    DocumentContext::instance().NetworkStatic.CurrentTimingPlan = plan;
    for (auto [route, node] : AllIntersections()) {
      model.SetIntersection(route, node, TIntersectionEditUnits::FromPreferences());
      model.LoadIntersection();
      const TPseudoStaticIntersectRecord copy = model.MakeWorkingCopy();
      // The copy is compared before SaveControls runs, which tells a fault in building the copy
      // from one in saving. Comparing bytes also catches changes in fields that have no control.
      EXPECT_EQ(RecordBytes(&copy.IntersectStatic, sizeof copy.IntersectStatic),
                RecordBytes(&node->IntersectionParameters->Static, sizeof(TIntersectStaticRecord)));
      EXPECT_EQ(RecordBytes(&copy.IntersectTimingPlan, sizeof copy.IntersectTimingPlan),
                RecordBytes(&CurrentPlanOf(*node), sizeof(TIntersectTimingPlanRecord)));
      model.SaveControls(node->IntersectionParameters->Static, CurrentPlanOf(*node));
      ++checked;
    }
  }
  // Guards against the loops passing because they found nothing to visit.
  EXPECT_EQ(checked, 18);  // nine intersections, two plans
  // The current plan is itself part of the document's settings. It is put back so that the
  // comparison sees only what the saves did.
  DocumentContext::instance().NetworkStatic.CurrentTimingPlan = 0;
  EXPECT_EQ(DocumentBytes(), before);
}

TEST_F(IntersectionEditModelTest, StoredValuesTheControlsCannotShowSurviveARoundTrip) {
  // Each stored value below has no control item of its own; loading and
  // saving without an edit must leave it as it was.
  struct Case {
    const char* what;
    std::function<void(TIntersectStaticRecord&, TIntersectTimingPlanRecord&)> store;
  };
  const Case cases[] = {
      {"distance finer than the edit", [](auto& s, auto&) { s.IntersectionWide.Distance = 1234.5678f; }},
      {"explicit orientation equal to the artery's",
       [](auto& s, auto&) { s.IntersectionWide.LocalOrientationOfRight = East; }},
      {"relative orientation", [](auto& s, auto&) { s.IntersectionWide.LocalOrientationOfRight = OrInto; }},
      {"one-way byte out of the list", [](auto&, auto& p) { p.IntersectionWide.OneWayDeniedDirection = DIOutof; }},
      {"both exclusive directions",
       [](auto& s, auto&) { s.IntersectionWide.ExclusiveDirection = (1u << DIRight) | (1u << DILeft); }},
      {"user cycle not given", [](auto&, auto& p) { p.IntersectionWide.UserSpecifiedCycleLength = 0.5f; }},
      {"unknown timing option bits", [](auto&, auto& p) { p.IntersectionWide.TimingOptions |= 0xF0; }},
      {"pedestrian phases differing on an axis",
       [](auto&, auto& p) {
         // Right and Left lie on one axis but get different values here, so writing one shared
         // value to both would change a record.
         p.ApproachData[DIRight].ApproachWide.PedPhaseSeq = Lead;
         p.ApproachData[DILeft].ApproachWide.PedPhaseSeq = Lag;
       }},
      {"a name cut inside a character by an older program",
       [](auto& s, auto&) {
         s.IntersectionWide.NameOfInt.bytes[0] = 3;
         s.IntersectionWide.NameOfInt.bytes[1] = 'A';
         s.IntersectionWide.NameOfInt.bytes[2] = char(0xC3);
         s.IntersectionWide.NameOfInt.bytes[3] = char(0xA9);
         s.IntersectionWide.NameOfInt.bytes[4] = char(0xE2);  // half a character
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // IntersectPointer counts arteries from 0 and Edit from 1, so this is the intersection that
    // Edit(1, 2) opens below.
    IntersectionLink* node = IntersectPointer(0, 2);
    TIntersectStaticRecord& st = node->IntersectionParameters->Static;
    TIntersectTimingPlanRecord& plan = CurrentPlanOf(*node);
    // The records are not reset between rows. Each row adds its value to those already stored, and
    // the snapshots are therefore taken after this call.
    c.store(st, plan);
    const QByteArray staticBefore = RecordBytes(&st, sizeof st);
    const QByteArray planBefore = RecordBytes(&plan, sizeof plan);
    Edit(1, 2);
    // Nothing was edited, so no control may be converted back. In feet, for example, 1234.5678
    // shows as 1234.6, and writing that back would lose the stored precision.
    model.SaveControls(st, plan);
    EXPECT_EQ(RecordBytes(&st, sizeof st), staticBefore);
    EXPECT_EQ(RecordBytes(&plan, sizeof plan), planBefore);
  }
}

TEST_F(IntersectionEditModelTest, EditedValuesAreConvertedIntoTheRecords) {
  Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(DistUnitIndex::yard);
  TIntersectionEditModel& m = Edit(1, 2);
  IntersectionLink* node = m.Node();
  TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  TIntersectTimingPlanRecord& plan = CurrentPlanOf(*node);
  plan.IntersectionWide.TimingOptions = 0x80;  // a bit this program does not know
  // Edit has already loaded the plan, so it must be read again for the model to know the option
  // bit set just above.
  m.LoadIntersection();
  // Stored in feet whatever the unit of the edit: 500 x 3 = 1500.
  m.Values.Distance = 500;       // yards
  m.Values.OrientationItem = 2;  // South
  m.Values.OneWayItem = 2;
  m.Values.CycleLocked = true;
  m.Values.UserSpecifiedCycleLength = 75;
  // 70 characters of two bytes each: cut to 63 bytes on a character boundary.
  m.Values.NameOfInt = QString(70, QChar(0xE9));
  m.SaveControls(st, plan);
  EXPECT_FLOAT_EQ(st.IntersectionWide.Distance, 1500);
  EXPECT_EQ(st.IntersectionWide.LocalOrientationOfRight, South);
  EXPECT_EQ(plan.IntersectionWide.OneWayDeniedDirection, DIRight);
  // The lock is added to the stored bits instead of replacing them, so options unknown to this
  // program survive an edit.
  EXPECT_EQ(plan.IntersectionWide.TimingOptions, 0x80 | kTimingOptionCycleLengthLocked);
  EXPECT_FLOAT_EQ(plan.IntersectionWide.UserSpecifiedCycleLength, 75);
  // 63 bytes would end in the middle of the 32nd character; 31 whole characters take 62.
  EXPECT_EQ(st.IntersectionWide.NameOfInt.length(), 62);
  EXPECT_EQ(st.IntersectionWide.NameOfInt.get(), QString(31, QChar(0xE9)));
}

TEST_F(IntersectionEditModelTest, LoadingShowsTheNetworkCycleForAMissingUserCycleAndTheLeftMarginMinimum) {
  CurrentPlanOf(*IntersectPointer(0, 1)).IntersectionWide.UserSpecifiedCycleLength = 0.5f;
  TIntersectionEditModel& m = Edit(1, 1);
  // The network cycle is only shown in place of the 0.5 stored. The round-trip test above checks
  // that saving without an edit leaves such a value alone.
  EXPECT_EQ(m.Values.UserSpecifiedCycleLength, DocumentContext::instance().currentTimingPlan().CycleLength);
  EXPECT_FALSE(m.HasPrevious());
  EXPECT_EQ(m.DownstreamDistance(DILeft), 0);
  // An intersection stores the distance from its previous one. Going right from the first
  // therefore reads the second's record, and going left from the second reads that same field;
  // left of the first there is nothing, hence 0.
  EXPECT_EQ(m.DownstreamDistance(DIRight),
            IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.Distance);
  Edit(1, 2);
  EXPECT_TRUE(model.HasPrevious());
  EXPECT_EQ(model.DownstreamDistance(DILeft),
            IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.Distance);
}

TEST_F(IntersectionEditModelTest, AWorkingCopyChangedByTheModelReloadsWithoutTouchingTheIntersection) {
  TIntersectionEditModel& m = Edit(1, 2);
  const QByteArray before = DocumentBytes();
  m.Values.NameOfInt = QStringLiteral("Renamed");
  // The copy carries the pending edit although nothing has been saved, so code working on it sees
  // what the user sees.
  TPseudoStaticIntersectRecord copy = m.MakeWorkingCopy();
  EXPECT_EQ(copy.IntersectStatic.IntersectionWide.NameOfInt.get(), QStringLiteral("Renamed"));
  copy.IntersectTimingPlan.IntersectionWide.AdjustedCycle = Half;
  // Takes the controls' values from the copy, not from the stored intersection. The new name
  // survives because the copy already held it; a copy made before the rename would bring the old
  // one back.
  m.ReloadFromWorkingCopy(copy);
  EXPECT_EQ(m.Values.AdjustedCycle, Half);
  EXPECT_EQ(m.Values.NameOfInt, QStringLiteral("Renamed"));
  // Neither making the copy nor reloading from it writes to the document; that is left to
  // SaveControls.
  EXPECT_EQ(DocumentBytes(), before);
}
