/*
 * Feeds one UTDF node record into one diagram intersection and reads back what arrived. A test
 * fills the node n and the shared UTDF state, names the tables that count as loaded, and then
 * calls SetData, or SetJustTimingPlanData for the timing plans alone. The results land in the
 * intersection's static record and in its timing plan records, which st() and plan() expose. Node,
 * document and UTDF state are global to the program, so the fixture resets them before and after a
 * test. Everything a merge reads has to be in place before the call. The last test needs no
 * fixture and checks the compass tables against each other.
 */
#include <gtest/gtest.h>

#include "UtdfLayoutBuilder.h"
#include "appbase/ErrorMsgUtils.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "utdf/UtdfDiagramIntersection.h"
#include "utdf/UtdfPhaseOrder.h"

namespace {

// Lets a test choose the speed unit the model sees. It is installed by address, so the test
// uninstalls it with SetModelPreferences(nullptr) before the object leaves scope.
class DiagramIntersectionSpeedUnit : public IModelPreferences {
 public:
  explicit DiagramIntersectionSpeedUnit(SpeedUnitIndex u) { values_.SpeedUnit = u; }
  ModelPreferenceValues Values() const override { return values_; }

 private:
  ModelPreferenceValues values_;
};

// One east-bound diagram with one intersection, and node 1 with legs on all
// four sides. On an east-bound artery North is DIInto, South DIOutof.
class UtdfDiagramIntersection : public ::testing::Test {
 protected:
  // These three pointers are set anew by each SetUp and are not deleted by the fixture. Pointers
  // kept from before a SetUp must not be used after it.
  TDiagramRoute* route = nullptr;
  IntersectionLink* inter = nullptr;
  TUtdfIntersection* n = nullptr;

  // Some tests call this again for each row of their table, so it starts with a full reset instead
  // of relying on a fresh process state.
  void SetUp() override {
    UtdfLayoutBuilder::ResetAll();
    ResetGlobalErrorStore();
    route = AddArterialFrameLink(false, false, false);
    // The expected values below rest on this: data filed under ADEast arrives in DIRight, ADWest
    // in DILeft, ADNorth in DIInto and ADSouth in DIOutof.
    route->ArterialParameters.ArterialWide.OrientationOfRight = East;
    route->SetCaption(QString());  // as a diagram rolled out of the layout starts
    inter = AddIntersectionLink(route, 1, false);
    n = UtdfLayoutBuilder::Node(1, 100, 200);
    // The outer nodes take ids 10 to 13, clear of node 1. Each lies 500 units from (100, 200)
    // along its leg's direction vector.
    int id = 10;
    for (ApproachDirectionIndex leg : {ADNorth, ADSouth, ADEast, ADWest})
      UtdfLayoutBuilder::Link(n, leg,
                              UtdfLayoutBuilder::Node(id++, 100 + ApproachDirectionVector[leg].X * 500,
                                                      200 + ApproachDirectionVector[leg].Y * 500, ExternalNode));
  }
  // In the tests that call this inside their loop the framework calls it once more at the end, so
  // each step has to bear being repeated.
  void TearDown() override {
    SetModelPreferences(nullptr);
    ResetGlobalErrorStore();
    UtdfLayoutBuilder::ResetAll();
  }

  TIntersectStaticRecord& st() { return inter->IntersectionParameters->Static; }
  TIntersectTimingPlanRecord& plan(int p = 0) { return inter->IntersectionParameters->TimingPlan[size_t(p)]; }
  // Replaces the whole set instead of adding to it: a table named in an earlier call and not in
  // this one no longer counts as loaded.
  void loaded(std::initializer_list<TFileTableLoaded> tables) {
    n->FileTableLoaded = 0;
    for (TFileTableLoaded t : tables) n->FileTableLoaded |= TableBit(t);
  }
  // Phase numbers start at 1 and the vector is indexed from 0, so p must be at least 1. The vector
  // only grows: phase(6, ...) on an empty one also creates phases 1 to 5 with default data, and
  // phases may be given in any order.
  void phase(int p, uint8_t barrier, uint8_t ring, uint8_t position) {
    if (int(n->PhasingData.size()) < p) n->PhasingData.resize(size_t(p));
    n->PhasingData[size_t(p - 1)].BarrierRingPosition = {barrier, ring, position, 0};
  }
  // Up to four phase numbers fit in the packed array, with zeros for the unused places. Leaving
  // out the last argument clears permitted phases set earlier. The caches are reset last, because
  // what the node has worked out from its lanes may no longer hold.
  void lanes(ApproachLaneGroupIndex g, ApproachDirectionIndex d, int count, TPackedByteArray phases,
             TPackedByteArray permitted = {}) {
    n->LaneData[g][d].Lanes = count;
    n->LaneData[g][d].Phase = phases;
    n->LaneData[g][d].PermPhase = permitted;
    n->ResetCaches();
  }
  // The node's plan P1 with splits by phase (seconds), and the network plan of that name.
  void planWithSplits(std::vector<float> splits, float cycle = 100) {
    // The first split belongs to phase 1, so {0, 40} gives phase 2 its 40 seconds. The front plans
    // of the node and of the document must exist already, as they are only filled in here.
    n->TimingPlan.front().Split = std::move(splits);
    n->TimingPlan.front().CycleLength = cycle;
    Doc().NetworkTimingPlan.front().TimingPlanName.set(QStringLiteral("P1"));
    // Node and network get the same cycle. A test that wants them to differ changes the node's
    // cycle after this call.
    Doc().NetworkTimingPlan.front().CycleLength = cycle;
    UtdfState().UtdfCommonTimingPlanIDs = {QStringLiteral("P1")};
  }
};

}  // namespace

TEST_F(UtdfDiagramIntersection, NameComesFromTheCrossStreetThenTheNodeThenTheID) {
  struct Case {
    const char* north;  // street of the leg north (the south-bound, DIOutof, side)
    const char* south;  // street of the leg south (DIInto side)
    const char* node;
    const char* expected;
  };
  const Case cases[] = {
      {"Oak Avenue", "Elm Street", "Node", "Elm Street"},
      {"Oak Avenue", "", "Node", "Oak Avenue"},
      {"", "", "Node", "Node"},
      {"", "", "", "Intersection #1"},
  };
  // The rows share one node and one intersection without a reset between them, so each merge also
  // has to replace the name the previous row left.
  for (const Case& c : cases) {
    n->LayoutData.LinkData[ADNorth].StreetName = QString::fromUtf8(c.north);
    n->LayoutData.LinkData[ADSouth].StreetName = QString::fromUtf8(c.south);
    n->LayoutData.Name = QString::fromUtf8(c.node);
    loaded({IsLayoutTableLoaded});
    // The 250 is the distance along the artery that is expected back below, while the coordinates
    // come from the node's own position.
    SetData(*n, *route, *inter, 250, false);
    EXPECT_EQ(st().IntersectionWide.NameOfInt.get(), QString::fromUtf8(c.expected)) << c.expected;
  }
  EXPECT_FLOAT_EQ(st().IntersectionWide.Distance, 250);
  EXPECT_FLOAT_EQ(st().IntersectionWide.XNtwrk, 100);
  EXPECT_FLOAT_EQ(st().IntersectionWide.YNtwrk, 200);
  EXPECT_EQ(st().IntersectionWide.IDNumber, 1);
  EXPECT_EQ(st().IntersectionWide.LocalOrientationOfRight, East);
  // The diagram is named after the artery's street, once.
  EXPECT_EQ(route->GetCaption(), QString());
  // The west leg lies along the artery. The legs named in the loop were those of the cross street,
  // which is why the caption stayed empty until now.
  n->LayoutData.LinkData[ADWest].StreetName = QStringLiteral("Main Street");
  SetData(*n, *route, *inter, 250, false);
  EXPECT_EQ(route->GetCaption(), QStringLiteral("Main Street"));
}

TEST_F(UtdfDiagramIntersection, LongNamesAreCutToSixtyThreeCharacters) {
  // No leg has a street name here, so the node's name is the one used, and 17 of its 80 characters
  // are dropped.
  n->LayoutData.Name = QString(80, u'x');
  loaded({IsLayoutTableLoaded});
  SetData(*n, *route, *inter, 0, false);
  EXPECT_EQ(st().IntersectionWide.NameOfInt.get(), QString(63, u'x'));
}

TEST_F(UtdfDiagramIntersection, PositionMeasuredOnceHoweverOftenTheFileIsMerged) {
  n->LayoutData.Latitude = 0.7;
  n->LayoutData.Longitude = -1.2;
  loaded({IsLayoutTableLoaded});
  // The count is taken before the first merge, so the test holds whether or not a new intersection
  // starts with measurements. Two merges may add one entry between them.
  const size_t before = inter->IntersectionParameters->GPSPosition.size();
  SetData(*n, *route, *inter, 0, false);
  SetData(*n, *route, *inter, 0, false);
  ASSERT_EQ(inter->IntersectionParameters->GPSPosition.size(), before + 1);
  const TGPSPositionMeasurement& m = inter->IntersectionParameters->GPSPosition.back();
  EXPECT_EQ(m.Name.get(), QStringLiteral("From UTDF File"));
  EXPECT_DOUBLE_EQ(m.Latitude, 0.7);
  EXPECT_DOUBLE_EQ(m.Longitude, -1.2);
  EXPECT_DOUBLE_EQ(m.Altitude, 0);
}

TEST_F(UtdfDiagramIntersection, VolumeMergeChangesOnlyTheCurrentPlansCountedVolumes) {
  // The second plan exists to show that a merge leaves it alone. Both copies below are taken after
  // this call, since it changes the plans.
  DuplicateTimingPlan(false);
  ASSERT_EQ(inter->IntersectionParameters->TimingPlan.size(), 2u);
  const TIntersectStaticRecord staticBefore = st();
  const TIntersectTimingPlanRecord otherBefore = plan(1);
  UtdfState().UtdfCountDurationMinutes = 15;
  // The third count is zero and must not lengthen the counted time: 50 vehicles in 30 minutes make
  // 100 per hour, whereas over 45 minutes they would make about 67.
  for (int v : {20, 30, 0}) {
    n->VolumeData.emplace_back();
    n->VolumeData.back().Volume[ALThrough][ADEast] = v;
  }
  n->LayoutData.Name = QStringLiteral("Not this time");
  loaded({IsVolumeTableLoaded});
  // The distance of 999 and the new node name are bait. With just the volume table loaded neither
  // may reach the static record, which is compared whole below.
  SetData(*n, *route, *inter, 999, false);
  // Two 15-minute counts summing to 50: 100 vehicles per hour.
  EXPECT_EQ(plan(0).ApproachData[DIRight].LaneGroupData[Thru].Volume, 100);
  EXPECT_EQ(std::memcmp(&plan(1), &otherBefore, sizeof otherBefore), 0);
  // The node's number and the orientation are written even by a volume merge, so they are set in
  // the expected copy. A change in another field makes the byte comparison fail.
  TIntersectStaticRecord expected = staticBefore;
  expected.IntersectionWide.IDNumber = 1;
  expected.IntersectionWide.LocalOrientationOfRight = East;
  EXPECT_EQ(std::memcmp(&st(), &expected, sizeof expected), 0);
}

TEST_F(UtdfDiagramIntersection, LinkSpeedGivesDesignAndRoundedPostedSpeeds) {
  struct Case {
    SpeedUnitIndex unit;
    float posted;  // mph
  };
  // In metric units the limit is rounded in km/h and then stored in mph: 35 mph is 56.3 km/h,
  // posted as 60 km/h, which is 37.28 mph. The design speed stays at 35 in both rows.
  const Case cases[] = {{SpeedUnitIndex::mph, 35.0f}, {SpeedUnitIndex::kph, float(60 / 1.609344)}};
  for (const Case& c : cases) {
    DiagramIntersectionSpeedUnit prefs(c.unit);
    SetModelPreferences(&prefs);
    n->LayoutData.LinkData[ADEast].Speed = 35;
    loaded({IsLinksTableLoaded});
    SetData(*n, *route, *inter, 0, false);
    // Uninstalled before the checks and before prefs goes out of scope at the end of this pass.
    SetModelPreferences(nullptr);
    EXPECT_FLOAT_EQ(plan().ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed], 35);
    EXPECT_FLOAT_EQ(plan().ApproachData[DIRight].ApproachWide.BandSpeed[scPostedSpeedLimit], c.posted) << int(c.unit);
  }
}

TEST_F(UtdfDiagramIntersection, LanesGiveTurnsOnRedPermittedLeftsPhasesAndLaneGroups) {
  // These defaults fill in for phases without a time of their own. Phase 2 has a yellow of 4,
  // which wins over 3.5, but no all-red value, so 1.5 is expected for it.
  UtdfState().UtdfYellowTime = 3.5f;
  UtdfState().UtdfAllRedTime = 1.5f;
  phase(2, 1, 1, 2);
  n->PhasingData[1].Yellow = 4;
  n->PhasingData[1].AllRed = float(kUtdfNoValue);
  n->PhasingData[1].Walk = 7;
  n->PhasingData[1].DontWalk = float(kUtdfNoValue);
  // East-bound: no through phases; the right turn may turn on red and runs in phase 2.
  lanes(ALThrough, ADEast, 2, {});
  // The through lanes list no phase, so the approach's through movement is expected to take phase
  // 2 from this right turn, along with that phase's yellow and walk times.
  lanes(ALRightTurn, ADEast, 1, {2, 0, 0, 0});
  n->LaneData[ALRightTurn][ADEast].AllowRTOR = 1;
  // The downstream capacity expected below is this flow times the two through lanes: 2 x 1800 =
  // 3600.
  n->LaneData[ALThrough][ADEast].IdealFlow = 1800;
  // A value of 2 on the through group has to come out as a shared right-turn group and a left-turn
  // group that is not shared.
  n->LaneData[ALThrough][ADEast].Shared = 2;
  n->LaneData[ALThrough][ADEast].Width = float(kUtdfNoValue);
  // One number feeds two records: the static one gets a parking lane because it is not zero, and
  // the timing plan gets the 4 maneuvers.
  n->LaneData[ALThrough][ADEast].Parking = 4;
  n->LayoutData.LinkData[ADEast].Grade = 2;
  // West-bound: the left turn is permitted in the through phase 6.
  lanes(ALThrough, ADWest, 2, {6, 0, 0, 0});
  // The left turn has no protected phase, so its phase number comes from the permitted list. Phase
  // 6 has no phasing record here, as the data ends at phase 2, and the number still has to arrive.
  lanes(ALLeftTurn, ADWest, 1, {}, {6, 0, 0, 0});
  // The file gives no width for this group, so the value from before the merge is kept for
  // comparison.
  const float widthBefore = st().ApproachData[DIRight].LaneGroupData[Thru].AverageWidth;
  loaded({IsLanesTableLoaded, IsPhasingsTableLoaded});
  SetData(*n, *route, *inter, 0, false);

  const TApproachStaticRecord& east = st().ApproachData[DIRight];
  EXPECT_TRUE(east.ApproachWide.RightTurnOnRed);
  EXPECT_FALSE(east.ApproachWide.PermittedLeftTurn);
  EXPECT_EQ(east.MovementData[Through].PhaseNumber, 2);
  EXPECT_FLOAT_EQ(east.MovementData[Through].YellowTime, 4);
  EXPECT_FLOAT_EQ(east.MovementData[Through].AllRedTime, 1.5f);
  EXPECT_FLOAT_EQ(east.MovementData[Through].WalkTime, 7);
  EXPECT_EQ(east.LaneGroupData[Thru].NumOfLanes, 2);
  EXPECT_EQ(east.LaneGroupData[Thru].IdealSaturationFlow, 1800);
  EXPECT_FLOAT_EQ(east.LaneGroupData[Thru].AverageWidth, widthBefore);
  EXPECT_FLOAT_EQ(east.LaneGroupData[Thru].Grade, 2);
  EXPECT_TRUE(east.LaneGroupData[Thru].ParkingLane);
  EXPECT_EQ(east.ApproachWide.DownStreamCapacity, 3600);
  EXPECT_FALSE(east.LaneGroupData[LftTrn].Shared);
  EXPECT_TRUE(east.LaneGroupData[RghtTrn].Shared);
  EXPECT_FLOAT_EQ(plan().ApproachData[DIRight].LaneGroupData[Thru].ParkingManeuvers, 4);
  const TApproachStaticRecord& west = st().ApproachData[DILeft];
  EXPECT_TRUE(west.ApproachWide.PermittedLeftTurn);
  EXPECT_EQ(west.MovementData[Through].PhaseNumber, 6);
  EXPECT_EQ(west.MovementData[LeftTurn].PhaseNumber, 6);
}

TEST_F(UtdfDiagramIntersection, CycleChoiceAgainstTheNetworkCycle) {
  struct Case {
    float cycle;
    AdjustCycLenIndex expected;
    float specified;
  };
  // Against a network cycle of 120, 60 is half, 240 double and 160 four thirds. 61 and 70 match no
  // ratio and are stored as specified cycles, so a miss of one second is already too much for
  // Half. A cycle of 0 leaves it to be implied.
  const Case cases[] = {{60, Half, 0},  {61, UncoordinatedSpecifiedCL, 61},          {70, UncoordinatedSpecifiedCL, 70}, {240, DoubleCL, 0},
                        {120, Full, 0}, {160, FourThirdsCL, 0}, {0, UncoordinatedImpliedCL, 0}};
  for (const Case& c : cases) {
    planWithSplits({}, 120);
    // Has to follow planWithSplits, which sets the node's cycle to the network's 120.
    n->TimingPlan.front().CycleLength = c.cycle;
    // Cleared so that the 61 or 70 of an earlier row cannot pass for a value written in this one.
    plan().IntersectionWide.UserSpecifiedCycleLength = 0;
    loaded({IsTimingsTableLoaded});
    SetJustTimingPlanData(*n, *route, *inter, false);
    EXPECT_EQ(plan().IntersectionWide.AdjustedCycle, c.expected) << c.cycle;
    EXPECT_FLOAT_EQ(plan().IntersectionWide.UserSpecifiedCycleLength, c.specified) << c.cycle;
  }
}

TEST_F(UtdfDiagramIntersection, MissingPlanIsReportedOnceAndLaterPlansAreLeftAlone) {
  DuplicateTimingPlan(false);
  Doc().NetworkTimingPlan[0].TimingPlanName.set(QStringLiteral("AM"));
  Doc().NetworkTimingPlan[1].TimingPlanName.set(QStringLiteral("PM"));
  UtdfState().UtdfCommonTimingPlanIDs = {QStringLiteral("AM"), QStringLiteral("PM")};
  // The node now lacks both plans, yet the messages name AM alone and the PM plan must stay the
  // same byte for byte.
  n->TimingPlan.clear();
  loaded({IsTimingsTableLoaded});
  const TIntersectTimingPlanRecord pmBefore = plan(1);
  // Shown at once when the caller asks for it.
  SetJustTimingPlanData(*n, *route, *inter, true);
  EXPECT_EQ(GetGlobalErrorCode(), 15010);
  EXPECT_EQ(GetGlobalPlainErrorMsg(),
            QStringLiteral("Unable to set timing data for intersection #1\r\nThere is no data for this intersection "
                           "in Timing Plan \"AM\".\r\n"));
  EXPECT_EQ(GetGlobalErrorLocation(), QStringLiteral("TUtdfIntersection.SetJustTimingPlanData"));
  EXPECT_EQ(std::memcmp(&plan(1), &pmBefore, sizeof pmBefore), 0);
  // Otherwise among the warnings the conversion shows at its end, once; the
  // error store is left for the next command clean.
  ResetGlobalErrorStore();
  // Both stores are emptied so that what the next two calls leave behind is theirs alone.
  UtdfState().UtdfWarnings.clear();
  SetJustTimingPlanData(*n, *route, *inter, false);
  // The second call repeats the first on purpose: the list compared below still holds a single
  // entry.
  SetJustTimingPlanData(*n, *route, *inter, false);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(UtdfState().UtdfWarnings,
            QStringList{QStringLiteral("\r\nUnable to set timing data for intersection #1\r\nThere is no data for "
                                       "this intersection in Timing Plan \"AM\".")});
  EXPECT_EQ(std::memcmp(&plan(1), &pmBefore, sizeof pmBefore), 0);
  // A node whose timings the data do not hold is not told of.
  UtdfState().UtdfWarnings.clear();
  // Takes the timings table out of the loaded set. The plan is still missing, but that no longer
  // counts as something to report.
  loaded({IsLanesTableLoaded});
  SetJustTimingPlanData(*n, *route, *inter, false);
  EXPECT_TRUE(UtdfState().UtdfWarnings.isEmpty());
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());
}

TEST_F(UtdfDiagramIntersection, SplitsComeFromProtectedPhasesWithTheLargerParallelPhase) {
  // East-bound through in phases 2 (ring 1) and 6 (ring 2, same barrier:
  // parallel, the larger counts); east-bound left in phase 5.
  phase(2, 1, 1, 2);
  phase(5, 1, 2, 1);
  phase(6, 1, 2, 2);
  // Phase 2 gets 40 s, phase 5 gets 15 s and phase 6 gets 45 s. The east-bound through lists 2 and
  // 6, so it takes 45 and with it phase number 6.
  planWithSplits({0, 40, 0, 0, 15, 45});
  lanes(ALThrough, ADEast, 2, {2, 6, 0, 0});
  lanes(ALLeftTurn, ADEast, 1, {5, 0, 0, 0});
  lanes(ALThrough, ADWest, 2, {6, 0, 0, 0});
  loaded({IsTimingsTableLoaded, IsPhasingsTableLoaded, IsLanesTableLoaded});
  n->TimingPlan.front().Offset = 130;
  SetData(*n, *route, *inter, 0, false);
  EXPECT_FLOAT_EQ(plan().ApproachData[DIRight].MovementData[Through].Split, 45);
  EXPECT_EQ(st().ApproachData[DIRight].MovementData[Through].PhaseNumber, 6);
  EXPECT_FLOAT_EQ(plan().ApproachData[DIRight].MovementData[LeftTurn].Split, 15);
  // Full, because planWithSplits gave node and network the same cycle of 100.
  EXPECT_EQ(plan().IntersectionWide.AdjustedCycle, Full);
  // 130 s of a 100 s cycle: 30 %.
  EXPECT_FLOAT_EQ(plan().IntersectionWide.Offset, 30);
}

TEST_F(UtdfDiagramIntersection, PedestrianOnlyPhaseGoesToThePairSharingItsBarrierAndRing) {
  struct Case {
    uint8_t pedPosition;
    SequenceIndex expected;
  };
  for (const Case c : {Case{1, Lead}, Case{3, Lag}}) {
    // Starts this row from a new layout. The framework has already called SetUp once, and its
    // reset clears that one away.
    SetUp();
    phase(2, 1, 1, 2);
    phase(4, 2, 1, 2);
    // Phase 3 shares barrier 2 and ring 1 with phase 4, which stands at position 2. Position 1
    // runs before it and gives Lead, position 3 runs after it and gives Lag.
    phase(3, 2, 1, c.pedPosition);  // no lane uses phase 3
    // Phase 2 takes 55, phase 3 takes 10 and phase 4 takes 35, which fills the cycle of 100. The
    // 10 is the pedestrian split expected below.
    planWithSplits({0, 55, 10, 35});
    n->PhasingData[2].Walk = 5;
    lanes(ALThrough, ADEast, 2, {2, 0, 0, 0});
    lanes(ALThrough, ADWest, 2, {2, 0, 0, 0});
    lanes(ALThrough, ADNorth, 1, {4, 0, 0, 0});
    lanes(ALThrough, ADSouth, 1, {4, 0, 0, 0});
    loaded({IsTimingsTableLoaded, IsPhasingsTableLoaded, IsLanesTableLoaded});
    SetData(*n, *route, *inter, 0, false);
    // North and south are the cross pair: its first approach holds it.
    EXPECT_EQ(plan().ApproachData[DIInto].ApproachWide.PedPhaseSeq, c.expected);
    EXPECT_EQ(st().ApproachData[DIInto].MovementData[Pedestrian].PhaseNumber, 3);
    EXPECT_FLOAT_EQ(st().ApproachData[DIInto].MovementData[Pedestrian].WalkTime, 5);
    EXPECT_FLOAT_EQ(plan().ApproachData[DIInto].MovementData[Pedestrian].Split, 10);
    TearDown();
  }
}

TEST_F(UtdfDiagramIntersection, OpposingLeftsInOneRingWithoutSequenceBecomeSplitLeadAndLag) {
  // North- and south-bound lefts in phases 3 and 7 of ring 1 (positions 1
  // and 3); both throughs in phase 4 of ring 2, which orders neither.
  phase(3, 2, 1, 1);
  phase(7, 2, 1, 3);
  phase(4, 2, 2, 1);
  // Phases 3 and 7 get 20 each and phase 4 gets 40.
  planWithSplits({0, 0, 20, 40, 0, 0, 20});
  for (ApproachDirectionIndex d : {ADNorth, ADSouth}) lanes(ALThrough, d, 2, {4, 0, 0, 0});
  lanes(ALLeftTurn, ADNorth, 1, {3, 0, 0, 0});
  lanes(ALLeftTurn, ADSouth, 1, {7, 0, 0, 0});
  loaded({IsTimingsTableLoaded, IsPhasingsTableLoaded, IsLanesTableLoaded});
  SetData(*n, *route, *inter, 0, false);
  // With the through phase in the other ring, the order of the two lefts decides: phase 3 at
  // position 1 leads, phase 7 at position 3 lags.
  EXPECT_EQ(plan().ApproachData[DIInto].ApproachWide.LeftPhaseSeq, SplitLead);
  EXPECT_EQ(plan().ApproachData[DIOutof].ApproachWide.LeftPhaseSeq, SplitLag);
  EXPECT_FLOAT_EQ(plan().ApproachData[DIInto].MovementData[LeftTurn].Split, 20);
}

TEST_F(UtdfDiagramIntersection, OffsetReferenceFromTheReferencePhases) {
  struct Case {
    uint8_t flavor;
    TPackedByteArray reference;
    ReferencedToStyleIndex referencedTo;
    OldReferenceStyleIndex style;
    OffsetReferenceIndex expected;
    bool sideStreet;
    int linkFlags;
  };
  // In the combined-file rows the style stays the same and ReferencedTo varies, in the
  // separate-file rows it is the other way round. Phases 2 and 6 serve the artery, 4 and 8 the
  // cross street, which turns on the side-street flag. Phase 1 in the last row is used by no lane
  // group, and that row alone expects a link flag.
  const Case cases[] = {
      {kUtdfCombinedFile, {2, 6, 0, 0}, refGreen, BeginOfPhase, Begin2ndThrough, false, 0},
      {kUtdfCombinedFile, {2, 6, 0, 0}, refFirstGreen, BeginOfPhase, BeginThrough, false, 0},
      {kUtdfCombinedFile, {2, 6, 0, 0}, refRed, BeginOfPhase, End2ndThroughYellow, false, 0},
      {kUtdfSeparateFiles, {2, 6, 0, 0}, refGreen, BeginOfFirstPhase, BeginThrough, false, 0},
      {kUtdfSeparateFiles, {2, 6, 0, 0}, refGreen, EndOfPhase, End2ndThrough, false, 0},
      {kUtdfSeparateFiles, {2, 0, 0, 0}, refGreen, BeginOfPhase, BeginThrough, false, 0},
      {kUtdfCombinedFile, {2, 0, 0, 0}, refYellow, BeginOfPhase, End2ndThrough, false, 0},
      {kUtdfCombinedFile, {4, 8, 0, 0}, refGreen, BeginOfPhase, Begin2ndThrough, true, 0},
      {kUtdfCombinedFile, {1, 0, 0, 0}, refGreen, BeginOfPhase, EndGreen, false, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    UtdfState().UtdfFileFlavor = c.flavor;
    // Phases 1 to 4 take positions 1 to 4 of ring 1 in barrier 1, phases 5 to 8 the same positions
    // of ring 2 in barrier 2. Phase 7, for example, gets position (7 - 1) % 4 + 1 = 3.
    for (int p = 1; p <= 8; ++p) phase(p, p <= 4 ? 1 : 2, p <= 4 ? 1 : 2, uint8_t((p - 1) % 4 + 1));
    planWithSplits({0, 50, 0, 50, 0, 50, 0, 50});
    lanes(ALThrough, ADEast, 2, {2, 0, 0, 0});
    lanes(ALThrough, ADWest, 2, {6, 0, 0, 0});
    lanes(ALThrough, ADNorth, 2, {4, 0, 0, 0});
    lanes(ALThrough, ADSouth, 2, {8, 0, 0, 0});
    n->TimingPlan.front().ReferencePhases = c.reference;
    n->TimingPlan.front().ReferencedTo = c.referencedTo;
    n->TimingPlan.front().ReferenceStyle = c.style;
    loaded({IsTimingsTableLoaded, IsPhasingsTableLoaded, IsLanesTableLoaded});
    // Neither expected result equals 5, so a merge that leaves the flags untouched fails in every
    // row.
    inter->LinkFlags = 5;
    SetData(*n, *route, *inter, 0, false);
    // Works because c is a reference into the array. With a copy the subtraction would have no
    // meaning.
    const int row = int(&c - cases);
    EXPECT_EQ(plan().IntersectionWide.OffsetReference, c.expected) << row;
    EXPECT_EQ(bool(plan().IntersectionWide.OffsetForSideStreet), c.sideStreet) << row;
    EXPECT_EQ(inter->LinkFlags, c.linkFlags) << row;
    TearDown();
  }
}

TEST(UtdfOrientationTables, DirectionOfEachCompassDirectionByTheArterysOrientation) {
  // Rows: right-bound North, South, East, West; columns: North, South, East, West.
  const DirectionIndex expected[4][4] = {{DIRight, DILeft, DIOutof, DIInto},
                                         {DILeft, DIRight, DIInto, DIOutof},
                                         {DIInto, DIOutof, DIRight, DILeft},
                                         {DIOutof, DIInto, DILeft, DIRight}};
  // Has to keep the order of the table's rows and columns. It also makes (r + 2) % 4 below pick a
  // crossing artery: North goes with East and South with West.
  const ArtOrientationIndex compass[4] = {North, South, East, West};
  for (int r = 0; r < 4; ++r)
    for (int o = 0; o < 4; ++o) {
      const DirectionIndex d = DirectionOfOrientation(compass[r], compass[o]);
      EXPECT_EQ(d, expected[r][o]) << r << " " << o;
      // Checks the reverse table: looking up the direction just found must lead back to the
      // compass heading it came from.
      EXPECT_EQ(OrientationOfDirection[compass[r]][d], compass[o]);
      // The same heading on a crossing artery.
      EXPECT_EQ(OrientationOfDirection[compass[(r + 2) % 4]][DirectionTranslation(d, compass[(r + 2) % 4], compass[r])],
                compass[o]);
    }
  for (ArtOrientationIndex o : compass) {
    EXPECT_EQ(CounterClockwise90Orientation[Clockwise90Orientation[o]], o);
    EXPECT_EQ(Clockwise90Orientation[Clockwise90Orientation[o]], OppositeOrientation[o]);
  }
  // The checks in the loop would also pass if the two tables were swapped with each other, so one
  // fixed value for each settles which way is clockwise.
  EXPECT_EQ(Clockwise90Orientation[North], East);
  EXPECT_EQ(CounterClockwise90Orientation[North], West);
}
