// Linked instances kept equal by link kind: which fields each kind copies,
// approach matching across perpendicular arteries, offsets carried over with
// their tolerance, geographic positions, ring propagation, and the model's
// small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "model/NeighbourServices.h"
#include "model/OffsetReferences.h"

namespace {

ModelPreferenceValues linkedSyncPrefs() {
  ModelPreferenceValues v;
  v.StartUpLostTime = 2;
  v.YellowTime = 3;
  v.AllRedTime = 1;
  v.GreenExtensionTime = 2;
  v.LeftPhaseSeq = None;
  v.BandAction = BAContinue;
  v.SpeedUnit = SpeedUnitIndex::mph;
  return v;
}

class RecordingPlotWindows : public IPlotWindowServices {
 public:
  std::vector<std::pair<TDiagramRoute*, int>> calls;
  void DiagramSpeedChanged(TDiagramRoute* route, int speedType) override { calls.emplace_back(route, speedType); }
};

class LinkedSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
    DocumentContext::instance().NetworkTimingPlan[0].CycleLength = 100;
  }
  void TearDown() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
  }

  // A one-intersection artery; splits 50 % on both streets, no left turns,
  // band speeds 30 mph.
  static IntersectionLink* makeArtery(ArtOrientationIndex orientation, TDiagramRoute** routeOut = nullptr) {
    auto owned = std::make_unique<TDiagramRoute>();
    TDiagramRoute* route = owned.get();
    route->ArterialParameters.ArterialWide.OrientationOfRight = orientation;
    route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIInto;
    Diagrams().Add(std::move(owned));
    DocumentContext& doc = DocumentContext::instance();
    auto params = std::make_unique<TIntersectionParameters>(doc.NetworkTimingPlan, route->ArterialParameters,
                                                            route->DiagramTimingPlan, Diagrams().IndexOf(route) + 1, 1,
                                                            linkedSyncPrefs());
    for (auto& appr : params->TimingPlan[0].ApproachData)
      for (int c = 0; c < kSpeedCategoryCount; ++c)
        appr.ApproachWide.BandSpeed[c] = 30;  // no reference to a packed field
    auto* node = new IntersectionLink(std::move(params));
    route->FirstIntersect[0] = route->FirstIntersect[1] = node;
    doc.IntersectionLinksChanged = true;
    if (routeOut) *routeOut = route;
    return node;
  }
  static TIntersectStaticRecord& st(IntersectionLink* n) { return n->IntersectionParameters->Static; }
  static TIntersectTimingPlanRecord& plan(IntersectionLink* n) { return n->IntersectionParameters->TimingPlan[0]; }
};

TEST(LinkedSyncHelpers, LinkKindCopyTable) {
  struct Row {
    LinkTensionIndex kind;
    LinkKindCopyRule rule;
  } rows[] = {
      {LTEverything, {true, true, true, true, true, true, true, true}},
      {LTTimings, {true, true, false, false, false, false, false, false}},
      {LTOffsetOnly, {true, false, false, false, false, false, false, false}},
      {LTBandPrimaryRight, {false, false, false, false, false, false, false, false}},
      {LTBandPrimaryLeft, {false, false, false, false, false, false, false, false}},
  };
  for (const Row& r : rows) {
    const LinkKindCopyRule got = LinkKindCopies(r.kind);
    SCOPED_TRACE(int(r.kind));
    EXPECT_EQ(got.LockStates, r.rule.LockStates);
    EXPECT_EQ(got.Timings, r.rule.Timings);
    EXPECT_EQ(got.RightTurnOnRed, r.rule.RightTurnOnRed);
    EXPECT_EQ(got.BandSpeeds, r.rule.BandSpeeds);
    EXPECT_EQ(got.OneWay, r.rule.OneWay);
    EXPECT_EQ(got.LaneGroups, r.rule.LaneGroups);
    EXPECT_EQ(got.LinkGeometry, r.rule.LinkGeometry);
    EXPECT_EQ(got.IDAndPosition, r.rule.IDAndPosition);
  }
}

TEST(LinkedSyncHelpers, NormalizePercentIsClosedFormAndGuarded) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in, out;
  } cases[] = {
      {-250, 50},         {100, 0},         {0, 0},    {99.5f, 99.5f},      {250.5f, 50.5f},
      {-100, 0},          {-0.25f, 99.75f}, {1e9f, 0}, {2147483648.0f, 48},  // 2^31, where adding 100 changes nothing
      {-1e-7f, 0},                                                           // 100 - 1e-7 is 100 as a float: wraps to 0
      {std::nanf(""), 0}, {inf, 0},         {-inf, 0},
  };
  for (const Case& c : cases) {
    float v = c.in;
    NormalizePercent(v);
    EXPECT_FLOAT_EQ(v, c.out) << c.in;
  }
  for (float huge : {3.0e38f, -3.0e38f, 1.0e20f}) {
    float v = huge;
    NormalizePercent(v);
    EXPECT_GE(v, 0.0f) << huge;
    EXPECT_LT(v, 100.0f) << huge;
  }
  EXPECT_DOUBLE_EQ(NormalizedPercent(-250.0), 50.0);
  EXPECT_DOUBLE_EQ(NormalizedPercent(-1e-300), 0.0);
}

TEST(LinkedSyncHelpers, TextAndFlagHelpers) {
  EXPECT_EQ(InitialCapitals("MAIN ST & 5TH a"), "Main St & 5th A");
  EXPECT_EQ(InitialCapitals("o'NEIL-park ave"), "O'Neil-Park Ave");
  EXPECT_EQ(InsertStrInParens("Distance (ft)", "m"), "Distance (m)");
  EXPECT_EQ(InsertStrInParens("Speed", "mph"), "Speed");
  EXPECT_EQ(InsertStrInParens("A (x) (y)", "km"), "A (km) (y)");
  EXPECT_EQ(InsertStrInParens("Open (x", "km"), "Open (km");

  uint8_t flags = 0x10;
  SetFlag(flags, 0x03, true);
  EXPECT_EQ(flags, 0x13);
  SetFlag(flags, 0x11, false);
  EXPECT_EQ(flags, 0x02);
  EXPECT_TRUE(FlagIsSet(flags, 0x06));
  EXPECT_FALSE(FlagIsSet(flags, 0x05));

  struct Pair {
    int32_t a;
    int16_t b;
  };
  Pair source{7, -3};
  Pair dest[3] = {};
  FillStruct(dest, 3, &source, sizeof source);
  for (const Pair& p : dest) {
    EXPECT_EQ(p.a, 7);
    EXPECT_EQ(p.b, -3);
  }
}

TEST(LinkedSyncHelpers, OrientationAtAnIntersection) {
  ArterialRecord art;
  TIntersectStaticRecord s;
  art.ArterialWide.OrientationOfRight = North;
  s.IntersectionWide.LocalOrientationOfRight = OrRight;
  EXPECT_EQ(GetOrientationOfRightAt(art, s), North);
  s.IntersectionWide.LocalOrientationOfRight = West;
  EXPECT_EQ(GetOrientationOfRightAt(art, s), West);
}

// A northbound artery linked to an eastbound one at the same intersection:
// the source's northbound (DIRight) data land on the target's DIInto, its
// westbound (DIInto) data on the target's DILeft. What is copied depends on
// the link kind.
TEST_F(LinkedSyncTest, CopiesByLinkKindAcrossPerpendicularArteries) {
  struct Case {
    LinkTensionIndex kind;
    bool timings, lanesRtorId;
  } cases[] = {{LTEverything, true, true}, {LTTimings, true, false}, {LTOffsetOnly, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.kind));
    TDiagramRoute *north = nullptr, *east = nullptr;
    IntersectionLink* s = makeArtery(North, &north);
    IntersectionLink* t = makeArtery(East, &east);
    for (DirectionIndex d : {DIRight, DILeft}) plan(s).ApproachData[d].MovementData[Through].Split = 37;
    for (DirectionIndex d : {DIInto, DIOutof}) plan(s).ApproachData[d].MovementData[Through].Split = 63;
    plan(s).IntersectionWide.TimingOptions = kTimingOptionOffsetLocked | kTimingOptionCycleLengthLocked;
    st(s).ApproachData[DIRight].MovementData[Through].YellowTime = 4.5f;
    st(s).ApproachData[DIInto].MovementData[Through].YellowTime = 3.75f;
    st(s).ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes = 3;
    st(s).ApproachData[DIRight].ApproachWide.RightTurnOnRed = 1;
    plan(s).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] = 41;
    st(s).IntersectionWide.IDNumber = 77;

    SyncIntersects(north, east, s, k.kind, t);

    EXPECT_EQ(plan(t).IntersectionWide.TimingOptions, kTimingOptionOffsetLocked | kTimingOptionCycleLengthLocked);
    EXPECT_FLOAT_EQ(plan(t).ApproachData[DIInto].MovementData[Through].Split, k.timings ? 37.0f : 50.0f);
    EXPECT_FLOAT_EQ(plan(t).ApproachData[DILeft].MovementData[Through].Split, k.timings ? 63.0f : 50.0f);
    EXPECT_FLOAT_EQ(st(t).ApproachData[DIInto].MovementData[Through].YellowTime, k.timings ? 4.5f : 3.0f);
    EXPECT_FLOAT_EQ(st(t).ApproachData[DILeft].MovementData[Through].YellowTime, k.timings ? 3.75f : 3.0f);
    EXPECT_FLOAT_EQ(st(t).ApproachData[DIRight].MovementData[Through].YellowTime, 3.0f);  // source DIOutof's
    EXPECT_EQ(st(t).ApproachData[DIInto].LaneGroupData[Thru].NumOfLanes, k.lanesRtorId ? 3 : 1);
    EXPECT_EQ(st(t).ApproachData[DIInto].ApproachWide.RightTurnOnRed, k.lanesRtorId ? 1 : 0);
    EXPECT_EQ(st(t).IntersectionWide.IDNumber, k.lanesRtorId ? 77 : 0);
    // Band speeds go only between parallel arteries.
    EXPECT_FLOAT_EQ(plan(t).ApproachData[DIInto].ApproachWide.BandSpeed[scDesignSpeed], 30.0f);
    Diagrams().reset();
  }
}

// Parallel arteries with a timings link: a target whose green already lies
// within the offset tolerance of the source's keeps its offset and its band
// offsets; a real change moves the offset and resets the band offsets
// (through band: offset + 2 s start-up in a 100 s cycle).
TEST_F(LinkedSyncTest, OffsetWithinToleranceIsKeptAndChangesResetBandOffsets) {
  TDiagramRoute *a = nullptr, *b = nullptr;
  IntersectionLink* s = makeArtery(East, &a);
  IntersectionLink* t = makeArtery(East, &b);
  const double tol = GetOffsetTolerance(a->ArterialParameters, st(s), plan(s), 100);
  ASSERT_GT(tol, 0);
  plan(s).IntersectionWide.Offset = 30;
  plan(t).IntersectionWide.Offset = float(30 + tol / 2);
  plan(t).BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset = 55;

  SyncIntersects(a, b, s, LTTimings, t);
  EXPECT_FLOAT_EQ(plan(t).IntersectionWide.Offset, float(30 + tol / 2));
  EXPECT_FLOAT_EQ(plan(t).BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset, 55.0f);

  plan(s).IntersectionWide.Offset = 40;
  SyncIntersects(a, b, s, LTTimings, t);
  EXPECT_FLOAT_EQ(plan(t).IntersectionWide.Offset, 40.0f);
  EXPECT_FLOAT_EQ(plan(t).BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset, 42.0f);
  EXPECT_FLOAT_EQ(plan(t).BandParameter[scDesignSpeed][DILeft][BSThrough].BandOffset, 42.0f);
}

// Perpendicular arteries whose offsets refer to different streets: the
// source's offset and reference are copied as they are.
TEST_F(LinkedSyncTest, PerpendicularWithDifferentSideStreetReferenceCopiesOffsetDirectly) {
  TDiagramRoute *north = nullptr, *east = nullptr;
  IntersectionLink* s = makeArtery(North, &north);
  IntersectionLink* t = makeArtery(East, &east);
  plan(s).IntersectionWide.OffsetForSideStreet = 1;
  plan(s).IntersectionWide.Offset = 20;
  plan(s).IntersectionWide.OffsetReference = EndGreen;
  plan(t).IntersectionWide.Offset = 70;
  SyncIntersects(north, east, s, LTTimings, t);
  EXPECT_FLOAT_EQ(plan(t).IntersectionWide.Offset, 20.0f);
  EXPECT_EQ(plan(t).IntersectionWide.OffsetReference, EndGreen);
  EXPECT_EQ(plan(t).IntersectionWide.OffsetForSideStreet, 0);
}

// A ring short of the cycle leaves its unused time after the cross street
// or between the two streets, told against each instance's own artery: a
// linked instance runs every phase at the moment the source runs it, on a
// crossing artery and on a parallel one. Rings that fill the cycle leave the
// target's place as it was.
TEST_F(LinkedSyncTest, UnusedTimeOfAShortRingFallsAtTheSameMomentOnEveryInstance) {
  struct Case {
    LinkTensionIndex kind;
    ArtOrientationIndex target;
    bool between;      // the source's time placed between its streets
    double crossSplit;  // percent; 55 fills the ring
  } cases[] = {{LTEverything, East, false, 50}, {LTEverything, East, true, 50}, {LTTimings, West, false, 50},
               {LTTimings, East, true, 50},     {LTEverything, South, true, 50}, {LTTimings, North, false, 50},
               {LTEverything, East, false, 55}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(k.kind) << ", target " << int(k.target) << ", between "
                                    << k.between << ", cross " << k.crossSplit);
    TDiagramRoute *a = nullptr, *b = nullptr;
    IntersectionLink* s = makeArtery(North, &a);
    IntersectionLink* t = makeArtery(k.target, &b);
    for (IntersectionLink* n : {s, t}) {
      const uint16_t numbers[kDirectionCount] = {2, 6, 4, 8};
      for (int d = 0; d < kDirectionCount; ++d) st(n).ApproachData[d].MovementData[Through].PhaseNumber = numbers[d];
    }
    for (DirectionIndex d : {DIRight, DILeft}) plan(s).ApproachData[d].MovementData[Through].Split = 45;
    for (DirectionIndex d : {DIInto, DIOutof})
      plan(s).ApproachData[d].MovementData[Through].Split = float(k.crossSplit);
    plan(s).IntersectionWide.Offset = 20;
    uint8_t& from = plan(s).ApproachData[DIInto].ApproachWide.RingTimePlacement;
    from = uint8_t(k.between ? from | kUnusedTimeBeforeStreet : from & ~kUnusedTimeBeforeStreet);
    // The target's place before the sync: the other one.
    uint8_t& to = plan(t).ApproachData[DIInto].ApproachWide.RingTimePlacement;
    const uint8_t held = uint8_t(to ^ kUnusedTimeBeforeStreet);
    to = held;

    SyncIntersects(a, b, s, k.kind, t);

    const PhaseSpans source = GetPhaseSpans(a->ArterialParameters, st(s), plan(s), 100);
    const PhaseSpans target = GetPhaseSpans(b->ArterialParameters, st(t), plan(t), 100);
    ASSERT_EQ(source.size(), 4u);
    ASSERT_EQ(target.size(), source.size());
    for (const auto& [phase, span] : source) {
      SCOPED_TRACE(testing::Message() << "phase " << phase);
      ASSERT_TRUE(target.count(phase));
      double apart = std::fmod(std::fabs(target.at(phase).start - span.start), 100.0);
      EXPECT_LT(std::min(apart, 100.0 - apart), 1e-3) << target.at(phase).start << " against " << span.start;
      EXPECT_NEAR(target.at(phase).time, span.time, 1e-3);
    }
    if (k.crossSplit == 55) EXPECT_EQ(plan(t).ApproachData[DIInto].ApproachWide.RingTimePlacement, held);
    Diagrams().reset();
  }
}

// Parallel arteries of opposite orientation linked as one: band speeds,
// link geometry, the one-way rule and pedestrians are copied to the mirrored
// directions; only band-speed changes of more than 0.1 mph are announced (speed type 0 for design speed, category + 7
// for the others).
TEST_F(LinkedSyncTest, BandSpeedChangesAreAnnouncedAboveATenthOfAMile) {
  RecordingPlotWindows plots;
  SetPlotWindowServices(&plots);
  TDiagramRoute *a = nullptr, *b = nullptr;
  IntersectionLink* s = makeArtery(East, &a);
  IntersectionLink* t = makeArtery(West, &b);  // opposite orientation: source DIRight -> target DILeft
  plan(s).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] = 30.05f;
  plan(s).ApproachData[DIRight].ApproachWide.BandSpeed[scBusSpeed] = 35;
  // Link geometry, one-way rule and pedestrians follow the direction mapping.
  st(s).IntersectionWide.ExclusiveDirection = 1u << DIRight;
  st(s).ApproachData[DIRight].ApproachWide.DownStreamCapacity = 1234;
  st(s).IntersectionWide.LinkShape[0].dXControlNtwrk = 17;
  plan(s).IntersectionWide.OneWayDeniedDirection = DIRight;
  plan(t).IntersectionWide.OneWayDeniedDirection = DIRight;  // one-way target takes the source's rule
  plan(s).ApproachData[DIRight].ApproachWide.PedPhaseSeq = Lead;
  plan(s).ApproachData[DIRight].MovementData[Pedestrian].Split = 12;
  SyncIntersects(a, b, s, LTEverything, t);
  SetPlotWindowServices(nullptr);
  EXPECT_EQ(st(t).IntersectionWide.ExclusiveDirection, 1u << DILeft);
  EXPECT_EQ(st(t).ApproachData[DILeft].ApproachWide.DownStreamCapacity, 1234);
  EXPECT_FLOAT_EQ(st(t).IntersectionWide.LinkShape[1].dXControlNtwrk, 17.0f);
  EXPECT_EQ(plan(t).IntersectionWide.OneWayDeniedDirection, DILeft);
  EXPECT_EQ(plan(t).ApproachData[DIRight].ApproachWide.PedPhaseSeq, Lead);  // axis primary of the artery
  EXPECT_EQ(plan(t).ApproachData[DILeft].ApproachWide.PedPhaseSeq, Lead);
  EXPECT_FLOAT_EQ(plan(t).ApproachData[DIRight].MovementData[Pedestrian].Split, 12.0f);
  EXPECT_FLOAT_EQ(plan(t).ApproachData[DILeft].ApproachWide.BandSpeed[scDesignSpeed], 30.05f);
  EXPECT_FLOAT_EQ(plan(t).ApproachData[DILeft].ApproachWide.BandSpeed[scBusSpeed], 35.0f);
  ASSERT_EQ(plots.calls.size(), 1u);
  EXPECT_EQ(plots.calls[0].first, b);
  EXPECT_EQ(plots.calls[0].second, 9);
}

// The half synchronisation copies the artery approaches only and puts the
// target's phase numbers back when the copied ones clash with its cross
// street (the default phases 2 of the source's artery meet the target's 2),
// with the phases its movements run next in sequence, their times and the
// actuated settings of all of them.
TEST_F(LinkedSyncTest, HalfSyncRestoresClashingPhaseNumbers) {
  for (uint16_t sourcePhase : {uint16_t(2), uint16_t(14)}) {
    SCOPED_TRACE(sourcePhase);
    TDiagramRoute *north = nullptr, *east = nullptr;
    IntersectionLink* s = makeArtery(North, &north);
    IntersectionLink* t = makeArtery(East, &east);
    st(s).ApproachData[DIRight].MovementData[Through].PhaseNumber = sourcePhase;
    st(s).ApproachData[DIRight].MovementData[Through].SequencePhaseNumber[0] = 3;
    plan(s).ApproachData[DIRight].MovementData[Through].Split = 37;
    plan(s).ApproachData[DIInto].MovementData[Through].Split = 63;
    TMovementStaticRecord& own = st(t).ApproachData[DIInto].MovementData[Through];
    own.SequencePhaseNumber[0] = 5;
    own.SequencePhase[0].AllRedTime = 4.8f;
    own.SequencePhase[0].Kept = 1;
    own.ActuatedPhase[0].VehicleExtension = 3.5f;
    own.ActuatedPhase[0].Kept = 1;
    own.ActuatedPhase[1].Recall = 3;
    own.ActuatedPhase[1].Kept = 1;
    TActuatedPhaseStaticRecord& theirs = st(s).ApproachData[DIRight].MovementData[Through].ActuatedPhase[0];
    theirs.VehicleExtension = 2;
    theirs.Kept = 1;
    SyncHalfIntersects(north, east, s, LTTimings, t);
    EXPECT_FLOAT_EQ(plan(t).ApproachData[DIInto].MovementData[Through].Split, 37.0f);
    EXPECT_FLOAT_EQ(plan(t).ApproachData[DILeft].MovementData[Through].Split, 50.0f);  // cross street not copied
    EXPECT_EQ(st(t).ApproachData[DIInto].MovementData[Through].PhaseNumber, sourcePhase == 2 ? 8 : 14);
    const std::vector<int> kept = sourcePhase == 2 ? std::vector<int>{8, 5} : std::vector<int>{14, 3};
    const TMovementStaticRecord& after = st(t).ApproachData[DIInto].MovementData[Through];
    EXPECT_EQ(MovementPhases(after), kept);
    // The times of the later phases go with them: the target's own back, or
    // the source's (none).
    EXPECT_EQ(after.SequencePhase[0].Kept, sourcePhase == 2 ? 1 : 0);
    EXPECT_FLOAT_EQ(after.SequencePhase[0].AllRedTime, sourcePhase == 2 ? 4.8f : 0.0f);
    // So do the actuated settings of the phases.
    EXPECT_FLOAT_EQ(after.ActuatedPhase[0].VehicleExtension, sourcePhase == 2 ? 3.5f : 2.0f);
    EXPECT_EQ(after.ActuatedPhase[1].Kept, sourcePhase == 2 ? 1 : 0);
    EXPECT_FLOAT_EQ(after.ActuatedPhase[1].Recall, sourcePhase == 2 ? 3.0f : 0.0f);
    Diagrams().reset();
  }
}

// One position is shared: the source gives, unless it has no measurement and
// the target has.
TEST_F(LinkedSyncTest, GeoPositionsGoFromTheSideThatHasThem) {
  struct Case {
    int sourceCount, targetCount;
    bool sourceGives;
  } cases[] = {{1, 0, true}, {0, 1, false}, {1, 2, true}, {0, 0, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.sourceCount << " " << k.targetCount);
    TDiagramRoute *a = nullptr, *b = nullptr;
    IntersectionLink* s = makeArtery(East, &a);
    IntersectionLink* t = makeArtery(North, &b);
    auto fill = [](IntersectionLink* n, int count, double lat, float x) {
      for (int i = 0; i < count; ++i) {
        TGPSPositionMeasurement m;
        m.Latitude = lat + i;
        n->IntersectionParameters->GPSPosition.push_back(m);
      }
      st(n).IntersectionWide.XNtwrk = x;
      n->XPos = int(x);
    };
    fill(s, k.sourceCount, 0.5, 100);
    fill(t, k.targetCount, 0.7, 200);
    SyncGeoPositions(a, b, s, t);
    const size_t expectedCount = size_t(k.sourceGives ? k.sourceCount : k.targetCount);
    const float expectedX = k.sourceGives ? 100.0f : 200.0f;
    for (IntersectionLink* n : {s, t}) {
      ASSERT_EQ(n->IntersectionParameters->GPSPosition.size(), expectedCount);
      if (expectedCount) {
        EXPECT_DOUBLE_EQ(n->IntersectionParameters->GPSPosition[0].Latitude, k.sourceGives ? 0.5 : 0.7);
      }
      EXPECT_FLOAT_EQ(st(n).IntersectionWide.XNtwrk, expectedX);
      EXPECT_EQ(n->XPos, int(expectedX));
    }
    Diagrams().reset();
  }
}

// An edit propagates around the whole ring of its link kind.
TEST_F(LinkedSyncTest, TightSyncReachesEveryMemberOfTheRing) {
  TDiagramRoute *a = nullptr, *b = nullptr, *c = nullptr;
  IntersectionLink* na = makeArtery(East, &a);
  IntersectionLink* nb = makeArtery(East, &b);
  IntersectionLink* nc = makeArtery(West, &c);
  na->Link(LTTimings) = MakeLinkRecord(2, 1);
  nb->Link(LTTimings) = MakeLinkRecord(3, 1);
  nc->Link(LTTimings) = MakeLinkRecord(1, 1);
  DocumentContext::instance().IntersectionLinksChanged = true;
  plan(na).ApproachData[DIRight].MovementData[Through].Split = 44;
  plan(na).ApproachData[DILeft].MovementData[Through].Split = 44;
  plan(na).ApproachData[DIInto].MovementData[Through].Split = 56;
  plan(na).ApproachData[DIOutof].MovementData[Through].Split = 56;
  st(na).ApproachData[DIRight].MovementData[Through].YellowTime = 4;
  SyncTightLinkedIntersects(a, na);
  EXPECT_FLOAT_EQ(plan(nb).ApproachData[DIRight].MovementData[Through].Split, 44.0f);
  EXPECT_FLOAT_EQ(plan(nc).ApproachData[DIOutof].MovementData[Through].Split, 56.0f);
  EXPECT_FLOAT_EQ(st(nb).ApproachData[DIRight].MovementData[Through].YellowTime, 4.0f);
  EXPECT_FLOAT_EQ(st(nc).ApproachData[DILeft].MovementData[Through].YellowTime, 4.0f);  // West: eastbound is DILeft
  EXPECT_FLOAT_EQ(st(nc).ApproachData[DIRight].MovementData[Through].YellowTime, 3.0f);
}

TEST_F(LinkedSyncTest, NothingHappensWithoutBothInstancesOrForBandLinks) {
  TDiagramRoute *a = nullptr, *b = nullptr;
  IntersectionLink* s = makeArtery(East, &a);
  IntersectionLink* t = makeArtery(East, &b);
  plan(s).IntersectionWide.TimingOptions = 3;
  SyncIntersects(a, b, s, LTBandPrimaryRight, t);
  SyncIntersects(a, b, nullptr, LTEverything, t);
  SyncIntersects(a, nullptr, s, LTEverything, t);
  EXPECT_EQ(plan(t).IntersectionWide.TimingOptions, 0);
}

}  // namespace
