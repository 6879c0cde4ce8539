// Green bands on small arteries whose expected bands are worked out by hand
// below each case: start and continue, clipping with its trims and the
// backward pass, unclipped copies, replication to a common period, clock-timed
// bus bands, the one-band view, left-hand drive and band links.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/OffsetReferences.h"
#include "platform/MessageSink.h"
#include "tests/model/ArteryFixture.h"

namespace {

constexpr float kSU = 2, kYellow = 3, kAllRed = 1, kGE = 2;

ModelPreferenceValues testPrefs() {
  ModelPreferenceValues v;
  v.StartUpLostTime = kSU;
  v.YellowTime = kYellow;
  v.AllRedTime = kAllRed;
  v.GreenExtensionTime = kGE;
  v.LeftPhaseSeq = None;
  v.BandAction = BAContinue;
  v.SpeedUnit = SpeedUnitIndex::mph;
  return v;
}

class GreenBandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
    ResetUncoordinatedCyclesWarning();
    setNetworkCycle(100);
  }
  void TearDown() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetPreferences();
    ResetUncoordinatedCyclesWarning();
  }

  static void setNetworkCycle(float c) { DocumentContext::instance().NetworkTimingPlan[0].CycleLength = c; }

  // An eastbound two-way artery of n intersections `distance` feet apart; no
  // left turns, through splits 50 %, offsets referenced to the start of the
  // first through movement, every band speed 30 mph (1100 ft = 25 s), every
  // band source stopped.
  TDiagramRoute* makeArtery(int n, float distance = 1100, ArtOrientationIndex orientation = East) {
    auto owned = std::make_unique<TDiagramRoute>();
    TDiagramRoute* route = owned.get();
    route->ArterialParameters.ArterialWide.OrientationOfRight = orientation;
    route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIInto;
    Diagrams().Add(std::move(owned));
    const int artNum = Diagrams().IndexOf(route) + 1;
    DocumentContext& doc = DocumentContext::instance();
    IntersectionLink* prev = nullptr;
    for (int i = 1; i <= n; ++i) {
      auto params = std::make_unique<TIntersectionParameters>(doc.NetworkTimingPlan, route->ArterialParameters,
                                                              route->DiagramTimingPlan, artNum, i, testPrefs());
      params->Static.IntersectionWide.Distance = distance;
      TIntersectTimingPlanRecord& plan = params->TimingPlan[0];
      plan.IntersectionWide.OffsetReference = BeginThrough;
      for (auto& appr : plan.ApproachData)
        for (int c = 0; c < kSpeedCategoryCount; ++c)
          appr.ApproachWide.BandSpeed[c] = 30;  // no reference to a packed field
      for (auto& cat : plan.BandParameter)
        for (auto& dir : cat)
          for (BandSourceRecord& e : dir) {
            e.Action = BAStop;
            e.BandOffsetType = boSpecifiedOffset;
            e.BandOffset = 0;
            e.BandWidth = 0;
          }
      auto* node = new IntersectionLink(std::move(params));
      node->NextIntersect[1] = prev;
      if (prev)
        prev->NextIntersect[0] = node;
      else
        route->FirstIntersect[0] = node;
      route->FirstIntersect[1] = node;
      prev = node;
    }
    doc.IntersectionLinksChanged = true;
    return route;
  }

  static IntersectionLink* node(TDiagramRoute* route, int position) { return arterytest::NodeAt(route, position); }
  static TIntersectTimingPlanRecord& plan(TDiagramRoute* route, int position) {
    return arterytest::PlanAt(route, position);
  }
  static BandSourceRecord& entry(TDiagramRoute* route, int position, TSpeedCategoryIndex c, int d, BandSourceIndex s) {
    return arterytest::BandEntryAt(route, position, c, d, s);
  }
  static void startThrough(TDiagramRoute* route, int position, float offsetPct, float width,
                           TSpeedCategoryIndex c = scDesignSpeed, int d = DIRight) {
    BandSourceRecord& e = entry(route, position, c, d, BSThrough);
    e.Action = BAStart;
    e.BandOffset = offsetPct;
    e.BandWidth = width;
  }
  static const std::vector<TSubBandParmRecord>& bands(TDiagramRoute* route, int position,
                                                      TSpeedCategoryIndex c = scDesignSpeed, int d = DIRight,
                                                      BandTypeIndex t = BTUserSpecified) {
    return node(route, position)->BandSetParm[t][c][d].BandParm;
  }
  static void compute(TDiagramRoute* route, int d = DIRight, TSpeedCategoryIndex c = scDesignSpeed,
                      BandTypeIndex t = BTUserSpecified) {
    double s = -1, e = -1;
    GetGreenBandSet(route, d, t, c, s, e);
  }
  static void setShowOneBandOnly(bool on) {
    Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowOneBandOnly, on);
  }
};

// Start at the first intersection, continue at the second: the band moves by
// the travel time 15/22 x 1100 ft / 30 mph = 25 s. Unless one band only is
// shown, each band is moved back by whole cycles (100 s) until it ends at or
// before 0 at the next intersection: first 10 + 25 + 30 > 0, so 10 - 100.
// A node holds the band sets of a band type only once they are computed (or
// written); read before that, they have no bands. Computing one type leaves
// the other's bands as they were.
TEST_F(GreenBandsTest, ANodeHoldsTheBandSetsOfATypeOnlyOnceTheyAreComputed) {
  TDiagramRoute* r = makeArtery(3);
  startThrough(r, 1, 0, 20);
  auto holds = [&](BandTypeIndex t) {
    int n = 0;
    for (int p = 1; p <= 3; ++p) n += node(r, p)->BandSetParm.Holds(t);
    return n;
  };
  const IntersectionLink& first = *node(r, 1);
  EXPECT_TRUE(first.BandSetParm[BTUserSpecified][scDesignSpeed][DIRight].BandParm.empty());
  EXPECT_EQ(first.BandSetParm[BTClippedEverywhere][scBicycle][DILeft].BandSpeed, 0.0f);
  EXPECT_EQ(holds(BTUserSpecified) + holds(BTClippedEverywhere), 0) << "a read through a const node makes nothing";

  compute(r);
  EXPECT_EQ(holds(BTUserSpecified), 3);
  EXPECT_EQ(holds(BTClippedEverywhere), 0);
  const std::vector<TSubBandParmRecord> user = bands(r, 1);
  ASSERT_FALSE(user.empty());
  EXPECT_GT(first.BandSetParm[BTUserSpecified][scDesignSpeed][DIRight].BandSpeed, 0.0f);

  compute(r, DIRight, scDesignSpeed, BTClippedEverywhere);
  EXPECT_EQ(holds(BTClippedEverywhere), 3);
  const std::vector<TSubBandParmRecord>& after = bands(r, 1);
  ASSERT_EQ(after.size(), user.size());
  for (size_t i = 0; i < user.size(); ++i) {
    EXPECT_EQ(after[i].OffsetSec, user[i].OffsetSec) << i;
    EXPECT_EQ(after[i].WidthOfBand, user[i].WidthOfBand) << i;
  }
}

TEST_F(GreenBandsTest, ContinueShiftsByTravelTimeAndBandsAreMovedBackByWholeCycles) {
  struct Case {
    bool oneBand;
    float firstOffset, secondOffset;
  } cases[] = {{false, -90, -65}, {true, 10, 35}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.oneBand);
    setShowOneBandOnly(k.oneBand);
    TDiagramRoute* r = makeArtery(2);
    startThrough(r, 1, 10, 30);
    entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = BAContinue;
    compute(r);

    const BandSetParmRecord& first = node(r, 1)->BandSetParm[BTUserSpecified][scDesignSpeed][DIRight];
    EXPECT_FLOAT_EQ(first.NextOffsetSec, 25.0f);
    EXPECT_EQ(first.NewBandCharacteristics, kNewBandSetHere);
    ASSERT_EQ(first.BandParm.size(), 1u);
    EXPECT_FLOAT_EQ(first.BandParm[0].OffsetSec, k.firstOffset);
    EXPECT_EQ(first.BandParm[0].SubBandCharacteristics, kSubBandBeginsHere);
    EXPECT_EQ(first.BandParm[0].SubBandAction, BAStart);

    const BandSetParmRecord& second = node(r, 2)->BandSetParm[BTUserSpecified][scDesignSpeed][DIRight];
    EXPECT_FLOAT_EQ(second.NextOffsetSec, 0.0f);  // last intersection
    EXPECT_EQ(second.NewBandCharacteristics, 0);  // same speed, nothing begins here
    ASSERT_EQ(second.BandParm.size(), 1u);
    EXPECT_FLOAT_EQ(second.BandParm[0].OffsetSec, k.secondOffset);
    EXPECT_FLOAT_EQ(second.BandParm[0].WidthOfBand, 30.0f);
    EXPECT_FLOAT_EQ(second.BandParm[0].CycleLen, 100.0f);
    EXPECT_EQ(second.BandParm[0].SubBandCharacteristics, 0);
    EXPECT_EQ(second.BandParm[0].SubBandAction, BAContinue);
    Diagrams().reset();
  }
}

TEST_F(GreenBandsTest, TravelTimeIsZeroAtTheEndAndForSpeedsThatAreNotPositive) {
  TDiagramRoute* r = makeArtery(3, 2200);
  EXPECT_FLOAT_EQ(DownstreamLinkTravelTimeSeconds(r, node(r, 1), DIRight, scDesignSpeed), 50.0f);
  EXPECT_FLOAT_EQ(DownstreamLinkTravelTimeSeconds(r, node(r, 3), DIRight, scDesignSpeed), 0.0f);
  EXPECT_FLOAT_EQ(DownstreamLinkTravelTimeSeconds(r, node(r, 3), DILeft, scDesignSpeed), 50.0f);
  EXPECT_FLOAT_EQ(DownstreamLinkTravelTimeSeconds(r, node(r, 1), DILeft, scDesignSpeed), 0.0f);
  for (float v : {0.0f, -5.0f, std::nanf("")}) {
    plan(r, 1).ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] = v;
    EXPECT_FLOAT_EQ(DownstreamLinkTravelTimeSeconds(r, node(r, 1), DIRight, scDesignSpeed), 0.0f) << v;
  }
}

// A 60 s band leaving the first intersection at 0 s reaches the second at
// 25 s (moved back: -100 + 25 = -75, then raised by whole periods to 125).
// The second intersection (offset 30 %, split 50 %) serves its through band
// from gb = 30 + 2 s start-up = 32 to ge = 50 + 32 - 2 - 3 - 1 + 2 = 78. Its
// green is shorter than the band: the window 32..78 that ends before the
// arrival gives nothing (width 78 - 125 < 0, trims not counted), the next one
// 132..178 clips the arrival 125..185 to 132..178: 46 s, trimmed 7 s at the
// start and 7 s at the end, i.e. 0.07 cycles each. Moved back: 132 - 200.
// The clip is carried back: the first intersection keeps 46 s starting at
// -68 - 25 - 100 = -193 raised past -100.01 to -93, cut at both edges.
TEST_F(GreenBandsTest, ClipTrimsTheBandToTheGreenAndCarriesTheClipUpstream) {
  TDiagramRoute* r = makeArtery(2);
  startThrough(r, 1, 0, 60);
  entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = BAClip;
  plan(r, 2).IntersectionWide.Offset = 30;
  ASSERT_NEAR(BeginThroughBandOffsetSec(r->ArterialParameters, node(r, 2)->IntersectionParameters->Static, plan(r, 2),
                                        100, DIRight),
              32.0, 1e-9);

  double startTrim = -1, endTrim = -1;
  GetGreenBandSet(r, DIRight, BTUserSpecified, scDesignSpeed, startTrim, endTrim);
  EXPECT_NEAR(startTrim, 0.07, 1e-6);
  EXPECT_NEAR(endTrim, 0.07, 1e-6);

  ASSERT_EQ(bands(r, 2).size(), 1u);
  const TSubBandParmRecord& clipped = bands(r, 2)[0];
  EXPECT_FLOAT_EQ(clipped.OffsetSec, -68.0f);
  EXPECT_FLOAT_EQ(clipped.WidthOfBand, 46.0f);
  EXPECT_FLOAT_EQ(clipped.CycleLen, 100.0f);
  EXPECT_EQ(clipped.SubBandAction, BAClip);
  EXPECT_EQ(clipped.SubBandCharacteristics, 0);

  ASSERT_EQ(bands(r, 1).size(), 1u);
  const TSubBandParmRecord& upstream = bands(r, 1)[0];
  EXPECT_FLOAT_EQ(upstream.OffsetSec, -93.0f);
  EXPECT_FLOAT_EQ(upstream.WidthOfBand, 46.0f);
  EXPECT_EQ(upstream.SubBandCharacteristics, kSubBandBeginsHere | kSubBandLeadCut | kSubBandTrailCut);
  EXPECT_EQ(upstream.SubBandAction, BAStart);
}

// Clip & Start at the second intersection of the case above: the clipped
// band (132..178, moved back to -68) is kept aside for the backward pass,
// which cuts the first intersection's band exactly as a plain clip would;
// the second intersection shows only its own new band, 40 % = 40 s wide 20 s,
// moved back by one cycle to -60.
TEST_F(GreenBandsTest, ClipAndStartClipsUpstreamAndStartsItsOwnBand) {
  TDiagramRoute* r = makeArtery(2);
  startThrough(r, 1, 0, 60);
  startThrough(r, 2, 40, 20);
  entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = BAClipAndStart;
  plan(r, 2).IntersectionWide.Offset = 30;
  double startTrim = -1, endTrim = -1;
  GetGreenBandSet(r, DIRight, BTUserSpecified, scDesignSpeed, startTrim, endTrim);
  EXPECT_NEAR(startTrim, 0.07, 1e-6);
  EXPECT_NEAR(endTrim, 0.07, 1e-6);
  ASSERT_EQ(bands(r, 2).size(), 1u);
  EXPECT_FLOAT_EQ(bands(r, 2)[0].OffsetSec, -60.0f);
  EXPECT_FLOAT_EQ(bands(r, 2)[0].WidthOfBand, 20.0f);
  EXPECT_EQ(bands(r, 2)[0].SubBandCharacteristics, kSubBandBeginsHere);
  EXPECT_EQ(bands(r, 2)[0].SubBandAction, BAClipAndStart);
  ASSERT_EQ(bands(r, 1).size(), 1u);
  EXPECT_FLOAT_EQ(bands(r, 1)[0].OffsetSec, -93.0f);
  EXPECT_FLOAT_EQ(bands(r, 1)[0].WidthOfBand, 46.0f);
  EXPECT_EQ(bands(r, 1)[0].SubBandCharacteristics, kSubBandBeginsHere | kSubBandLeadCut | kSubBandTrailCut);
}

// Bands clipped everywhere: only the through source, started at the first
// intersection whatever its action, and clipped at every intersection
// whatever the user's actions say (same numbers as the clip case above).
TEST_F(GreenBandsTest, ClippedEverywhereIgnoresTheUsersActions) {
  TDiagramRoute* r = makeArtery(2);
  startThrough(r, 1, 0, 60);
  entry(r, 1, scDesignSpeed, DIRight, BSThrough).Action = BAStop;
  entry(r, 1, scDesignSpeed, DIRight, BSLeftTurn).Action = BAStart;
  entry(r, 1, scDesignSpeed, DIRight, BSLeftTurn).BandWidth = 10;
  entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = BAContinue;
  plan(r, 2).IntersectionWide.Offset = 30;
  compute(r, DIRight, scDesignSpeed, BTClippedEverywhere);
  ASSERT_EQ(bands(r, 2, scDesignSpeed, DIRight, BTClippedEverywhere).size(), 1u);
  EXPECT_FLOAT_EQ(bands(r, 2, scDesignSpeed, DIRight, BTClippedEverywhere)[0].OffsetSec, -68.0f);
  EXPECT_FLOAT_EQ(bands(r, 2, scDesignSpeed, DIRight, BTClippedEverywhere)[0].WidthOfBand, 46.0f);
  EXPECT_EQ(bands(r, 2, scDesignSpeed, DIRight, BTClippedEverywhere)[0].SubBandAction, BAClip);
  ASSERT_EQ(bands(r, 1, scDesignSpeed, DIRight, BTClippedEverywhere).size(), 1u);
  EXPECT_EQ(bands(r, 1, scDesignSpeed, DIRight, BTClippedEverywhere)[0].SubBandSource, BSThrough);
  EXPECT_FLOAT_EQ(bands(r, 1, scDesignSpeed, DIRight, BTClippedEverywhere)[0].WidthOfBand, 46.0f);
  EXPECT_TRUE(bands(r, 1).empty());  // the user's set was not touched
}

// A through green of the whole cycle, or a through movement this signal does
// not control, passes the arriving band unclipped (shifted by 25 s, action
// and source kept).
TEST_F(GreenBandsTest, FullSplitOrUncontrolledThroughCopiesInsteadOfClipping) {
  enum Kind { FullSplit, Uncontrolled };
  for (Kind kind : {FullSplit, Uncontrolled}) {
    SCOPED_TRACE(kind);
    TDiagramRoute* r = makeArtery(2);
    setShowOneBandOnly(true);
    startThrough(r, 1, 0, 60);
    entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = BAClip;
    plan(r, 2).IntersectionWide.Offset = 30;
    if (kind == FullSplit) {
      plan(r, 2).ApproachData[DIRight].MovementData[Through].Split = 100;
      plan(r, 2).ApproachData[DILeft].MovementData[Through].Split = 100;
      plan(r, 2).ApproachData[DIInto].MovementData[Through].Split = 0;
      plan(r, 2).ApproachData[DIOutof].MovementData[Through].Split = 0;
    } else {
      node(r, 2)->IntersectionParameters->Static.IntersectionWide.ExclusiveDirection = 1u << DILeft;
    }
    double s = 0, e = 0;
    GetGreenBandSet(r, DIRight, BTUserSpecified, scDesignSpeed, s, e);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(e, 0.0);
    ASSERT_EQ(bands(r, 2).size(), 1u);
    EXPECT_FLOAT_EQ(bands(r, 2)[0].OffsetSec, 25.0f);
    EXPECT_FLOAT_EQ(bands(r, 2)[0].WidthOfBand, 60.0f);
    EXPECT_EQ(bands(r, 2)[0].SubBandAction, BAClip);
    EXPECT_EQ(bands(r, 2)[0].SubBandCharacteristics, 0);
    ASSERT_EQ(bands(r, 1).size(), 1u);
    EXPECT_FLOAT_EQ(bands(r, 1)[0].WidthOfBand, 60.0f);  // nothing carried back
    Diagrams().reset();
  }
}

// Network cycle 90 s; the first intersection runs at two thirds (60 s), the
// second at 90 s. The artery's least common cycle is 180 s (quantum 15 s), so
// the 60 s band is replicated three times (60 s apart) to a period of 180 s
// before it is clipped, and every clipped band repeats every 180 s.
TEST_F(GreenBandsTest, BandsAreReplicatedToTheLeastCommonCycleBeforeClipping) {
  setNetworkCycle(90);
  TDiagramRoute* r = makeArtery(2);
  plan(r, 1).IntersectionWide.AdjustedCycle = TwoThirdsCL;
  startThrough(r, 1, 0, 20);
  entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = BATaper;
  ASSERT_EQ(GetLeastCommonArterialCycleLength(r, 90), 180);

  compute(r);
  const auto& up = bands(r, 1);
  ASSERT_EQ(up.size(), 3u);
  for (const TSubBandParmRecord& b : up) EXPECT_FLOAT_EQ(b.CycleLen, 180.0f);
  EXPECT_FLOAT_EQ(up[1].OffsetSec - up[0].OffsetSec, 60.0f);
  EXPECT_FLOAT_EQ(up[2].OffsetSec - up[0].OffsetSec, 120.0f);
  ASSERT_FALSE(bands(r, 2).empty());
  for (const TSubBandParmRecord& b : bands(r, 2)) {
    EXPECT_FLOAT_EQ(b.CycleLen, 180.0f);
    EXPECT_GT(b.WidthOfBand, 0.0f);
    EXPECT_LE(b.WidthOfBand, 20.0f);
  }
}

// Network cycle 80 s, the second intersection uncoordinated at 73 s: the
// artery's least common cycle is lcm(960, 876) / 12 = 5840 s, a quantum of
// 486.67 s. Both periods round to 0 quanta, so the common period is undefined
// and the arriving 80 s band is clipped as it is: the first intersection keeps
// its single 80 s band (not six copies at 486.67 s), and so does every piece
// that gets through, whether the backward pass runs (clip) or not (taper).
TEST_F(GreenBandsTest, UndefinedCommonPeriodLeavesTheArrivingBandsAlone) {
  for (BandActionIndex action : {BATaper, BAClip}) {
    SCOPED_TRACE(int(action));
    setNetworkCycle(80);
    TDiagramRoute* r = makeArtery(2);
    plan(r, 2).IntersectionWide.AdjustedCycle = UncoordinatedSpecifiedCL;
    plan(r, 2).IntersectionWide.UserSpecifiedCycleLength = 73;
    startThrough(r, 1, 0, 20);
    entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = action;
    ASSERT_EQ(GetLeastCommonArterialCycleLength(r, 80), 5840);

    compute(r);
    const auto& up = bands(r, 1);
    if (action == BATaper) {
      ASSERT_EQ(up.size(), 1u);
      EXPECT_FLOAT_EQ(up[0].WidthOfBand, 20.0f);
    }
    ASSERT_FALSE(up.empty());
    for (const TSubBandParmRecord& b : up) EXPECT_FLOAT_EQ(b.CycleLen, 80.0f);
    ASSERT_FALSE(bands(r, 2).empty());
    for (const TSubBandParmRecord& b : bands(r, 2)) EXPECT_FLOAT_EQ(b.CycleLen, 80.0f);
    EXPECT_FALSE(UncoordinatedCyclesWarningShown());
    Diagrams().reset();
  }
}

// A bus band started by the clock repeats with its interval (10 minutes =
// 600 s), not with the 100 s signal cycle. An interval that is zero,
// negative or not a number would never let the band be moved back: it
// repeats with the signal cycle instead.
TEST_F(GreenBandsTest, ClockTimedBusBandRepeatsWithItsInterval) {
  struct Case {
    float interval;
    TBandOffsetIndex type;
    float period;
  } cases[] = {{10.0f / 1440.0f, boTimeOfDay, 600},
               {10.0f / 1440.0f, boEffGreenAfterTimeOfDay, 600},
               {10.0f / 1440.0f, boSpecifiedOffset, 100},
               {0, boTimeOfDay, 100},
               {-1, boTimeOfDay, 100},
               {std::nanf(""), boTimeOfDay, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.interval << " " << int(k.type));
    TDiagramRoute* r = makeArtery(2);
    startThrough(r, 1, 0, 20, scBusSpeed);
    BandSourceRecord& e = entry(r, 1, scBusSpeed, DIRight, BSThrough);
    e.BandOffsetType = k.type;
    e.TimeOfDay = 0.5f;
    e.Interval = k.interval;
    entry(r, 2, scBusSpeed, DIRight, BSThrough).Action = BAContinue;
    compute(r, DIRight, scBusSpeed);
    ASSERT_EQ(bands(r, 1, scBusSpeed).size(), 1u);
    ASSERT_EQ(bands(r, 2, scBusSpeed).size(), 1u);
    EXPECT_FLOAT_EQ(bands(r, 1, scBusSpeed)[0].CycleLen, k.period);
    EXPECT_FLOAT_EQ(bands(r, 2, scBusSpeed)[0].CycleLen, k.period);
    // Moved back by whole periods: ends at or before 0 at the next node.
    EXPECT_LE(bands(r, 1, scBusSpeed)[0].OffsetSec + 25 + 20, 0.0f);
    EXPECT_GT(bands(r, 1, scBusSpeed)[0].OffsetSec + 25 + 20, -k.period);
    Diagrams().reset();
  }
}

// Under left-hand drive the turning bands of a direction read the band
// settings of the opposite direction, the acceleration of turning vehicles
// comes from the opposite cross approach, and the left-turn source is named
// as a right turn.
TEST_F(GreenBandsTest, LeftHandDriveTurningBandsReadTheOppositeDirection) {
  for (bool lhd : {false, true}) {
    SCOPED_TRACE(lhd);
    DocumentContext::instance().LeftHandDrive = lhd;
    TDiagramRoute* r = makeArtery(1);
    TIntersectStaticRecord& st = node(r, 1)->IntersectionParameters->Static;
    st.ApproachData[DIOutof].MovementData[LeftTurn].StartUpLostTime = 5;  // right-hand source of eastbound
    st.ApproachData[DIInto].MovementData[LeftTurn].StartUpLostTime = 3;   // left-hand source
    BandSourceRecord& own = entry(r, 1, scDesignSpeed, DIRight, BSLeftTurn);
    own.Action = BAStart;
    own.BandWidth = 11;
    BandSourceRecord& opposite = entry(r, 1, scDesignSpeed, DILeft, BSLeftTurn);
    opposite.Action = BAStart;
    opposite.BandWidth = 15;
    compute(r);
    const BandSetParmRecord& rec = node(r, 1)->BandSetParm[BTUserSpecified][scDesignSpeed][DIRight];
    ASSERT_EQ(rec.BandParm.size(), 1u);
    EXPECT_EQ(rec.BandParm[0].SubBandSource, BSLeftTurn);
    EXPECT_FLOAT_EQ(rec.BandParm[0].WidthOfBand, lhd ? 15.0f : 11.0f);
    EXPECT_FLOAT_EQ(rec.AccelLossTime[0], lhd ? 1.0f : 3.0f);  // over the through's 2 s
    // tau = loss / (pi - 1.6); distance = (tau x 4 x 4.8 + 30) x 1.6 tau x 5280 / 3600.
    const double tau = (lhd ? 1.0 : 3.0) / (std::numbers::pi - 1.6);
    EXPECT_NEAR(rec.AccelDistance[0], (tau * 4 * 4.8 + 30) * 1.6 * tau * 5280 / 3600, 1e-3);
    EXPECT_EQ(BandSourceName(BSLeftTurn), lhd ? "Right-Turn" : "Left-Turn");
    EXPECT_EQ(BandSourceName(BSRightTurn), lhd ? "Left-Turn" : "Right-Turn");
    EXPECT_EQ(BandSourceName(BSLagLeftTurn), lhd ? "Lag Right-Turn" : "Lag Left-Turn");
    EXPECT_EQ(BandSourceName(BSThrough), "Through");
    Diagrams().reset();
  }
}

// Nothing gets through a Clip/Start intersection: a band of its whole
// effective green starts there (50 - 2 - 3 - 1 + 2 = 46 s at offset 30 %
// + 2 s), marked in bit 1; the clip is not carried back against it.
TEST_F(GreenBandsTest, ClipOrStartStartsTheEffectiveGreenWhenNothingGetsThrough) {
  setShowOneBandOnly(true);
  TDiagramRoute* r = makeArtery(2);
  startThrough(r, 1, 80, 5);  // arrives 105..110 = 5..10 in the cycle, in red
  entry(r, 2, scDesignSpeed, DIRight, BSThrough).Action = BAClipOrStart;
  plan(r, 2).IntersectionWide.Offset = 30;
  compute(r);
  const BandSetParmRecord& rec = node(r, 2)->BandSetParm[BTUserSpecified][scDesignSpeed][DIRight];
  EXPECT_TRUE(rec.NewBandCharacteristics & kNewBandStartedForNoneThrough);
  ASSERT_EQ(rec.BandParm.size(), 1u);
  EXPECT_FLOAT_EQ(rec.BandParm[0].OffsetSec, 32.0f);
  EXPECT_FLOAT_EQ(rec.BandParm[0].WidthOfBand, 46.0f);
  EXPECT_EQ(rec.BandParm[0].SubBandCharacteristics, kSubBandBeginsHere);
  EXPECT_EQ(rec.BandParm[0].SubBandAction, BAClipOrStart);
  ASSERT_EQ(bands(r, 1).size(), 1u);
  EXPECT_FLOAT_EQ(bands(r, 1)[0].WidthOfBand, 5.0f);
}

TEST_F(GreenBandsTest, NotServedThroughCarriesNoBandAndEmptyRouteGivesZeroTotals) {
  TDiagramRoute* r = makeArtery(2);
  startThrough(r, 1, 0, 30);
  startThrough(r, 2, 0, 30);
  r->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIRight;
  compute(r);
  EXPECT_TRUE(bands(r, 1).empty());
  EXPECT_TRUE(bands(r, 2).empty());

  auto empty = std::make_unique<TDiagramRoute>();
  double s = 5, e = 5;
  GetGreenBandSet(empty.get(), DIRight, BTUserSpecified, scDesignSpeed, s, e);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(e, 0.0);
}

// A pattern that does not repeat within a day: with a 100 s artery (quantum
// 100/12 s) a bus band repeating every 10367 quanta gives a common period of
// lcm(12, 10367) quanta, far beyond 86400 s. Periods are capped at 86400 s
// and the warning is given once per document, without blocking, until the
// document is cleared.
TEST_F(GreenBandsTest, UncoordinatedCyclesWarnOncePerDocument) {
  RecordingMessageSink sink;
  ScopedMessageSink scoped(&sink);
  TDiagramRoute* r = makeArtery(2);
  startThrough(r, 1, 0, 10, scBusSpeed);
  BandSourceRecord& bus = entry(r, 1, scBusSpeed, DIRight, BSThrough);
  bus.BandOffsetType = boTimeOfDay;
  bus.TimeOfDay = 0.25f;
  bus.Interval = float(10367.0 * 100.0 / 12.0 / 86400.0);
  entry(r, 2, scBusSpeed, DIRight, BSThrough).Action = BATaper;
  compute(r, DIRight, scBusSpeed);
  compute(r, DIRight, scBusSpeed);
  ASSERT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_EQ(sink.notified[0].text, QString::fromUtf8(kUncoordinatedCyclesWarning));
  EXPECT_EQ(sink.notified[0].helpContext, 26);
  EXPECT_TRUE(UncoordinatedCyclesWarningShown());
  ASSERT_EQ(bands(r, 1, scBusSpeed).size(), 1u);
  EXPECT_FLOAT_EQ(bands(r, 1, scBusSpeed)[0].CycleLen, 86400.0f);
  for (const TSubBandParmRecord& b : bands(r, 2, scBusSpeed)) EXPECT_FLOAT_EQ(b.CycleLen, 86400.0f);
  ResetUncoordinatedCyclesWarning();
  compute(r, DIRight, scBusSpeed);
  EXPECT_EQ(sink.notified.size(), 2u);
}

// Band links: an intersection whose right-bound band is marked subordinate
// takes the bands of the primary instance on the other artery (marked as
// beginning here). When two arteries are each subordinate to the other at
// different intersections, the computation still ends.
TEST_F(GreenBandsTest, SubordinateBandsCopyThePrimaryAndLinkCyclesTerminate) {
  setShowOneBandOnly(true);
  TDiagramRoute* a = makeArtery(2);
  TDiagramRoute* b = makeArtery(2);
  auto link = [](IntersectionLink* x, int xArt, int xPos, IntersectionLink* y, int yArt, int yPos) {
    x->Link(LTBandPrimaryRight) = MakeLinkRecord(yArt, yPos);
    y->Link(LTBandPrimaryRight) = MakeLinkRecord(xArt, xPos);
  };
  link(node(a, 1), 1, 1, node(b, 1), 2, 1);
  link(node(a, 2), 1, 2, node(b, 2), 2, 2);
  DocumentContext::instance().IntersectionLinksChanged = true;
  // a1 follows b1; b2 follows a2.
  node(a, 1)->IntersectionParameters->Static.ApproachData[DIRight].ApproachWide.SubordinatelyLinkedBand = 1;
  node(b, 2)->IntersectionParameters->Static.ApproachData[DIRight].ApproachWide.SubordinatelyLinkedBand = 1;
  startThrough(b, 1, 20, 33);
  startThrough(a, 1, 0, 44);
  entry(a, 2, scDesignSpeed, DIRight, BSThrough).Action = BAContinue;
  entry(b, 2, scDesignSpeed, DIRight, BSThrough).Action = BAContinue;

  IntersectionLink* primary = nullptr;
  TDiagramRoute* primaryRoute = nullptr;
  EXPECT_TRUE(IsSubordinateBandIntersect(a, node(a, 1), DIRight, primary, primaryRoute));
  EXPECT_EQ(primary, node(b, 1));
  EXPECT_EQ(primaryRoute, b);
  EXPECT_FALSE(IsSubordinateBandIntersect(b, node(b, 1), DIRight, primary, primaryRoute));
  EXPECT_FALSE(IsSubordinateBandIntersect(a, node(a, 1), 2, primary, primaryRoute));

  compute(a);
  ASSERT_EQ(bands(a, 1).size(), 1u);
  EXPECT_FLOAT_EQ(bands(a, 1)[0].OffsetSec, 20.0f);
  EXPECT_FLOAT_EQ(bands(a, 1)[0].WidthOfBand, 33.0f);
  EXPECT_EQ(bands(a, 1)[0].SubBandCharacteristics, kSubBandBeginsHere);
  ASSERT_EQ(bands(a, 2).size(), 1u);
  EXPECT_FLOAT_EQ(bands(a, 2)[0].OffsetSec, 45.0f);
}

// Default widths: split x cycle less the lost times (never negative), the
// whole cycle for an uncontrolled movement, 0 for one not served; locked
// widths stay.
TEST_F(GreenBandsTest, DefaultWidthsFollowTheSplits) {
  TDiagramRoute* r = makeArtery(1);
  TIntersectStaticRecord& st = node(r, 1)->IntersectionParameters->Static;
  TIntersectTimingPlanRecord& p = plan(r, 1);
  const ArterialRecord& art = r->ArterialParameters;
  EXPECT_FLOAT_EQ(GetDefaultBandWidth(art, st, p, Through, DIRight, 100), 46.0f);  // 50 - 2 - 3 - 1 + 2
  p.ApproachData[DIRight].MovementData[Through].Split = 3;
  EXPECT_FLOAT_EQ(GetDefaultBandWidth(art, st, p, Through, DIRight, 100), 0.0f);
  p.ApproachData[DIRight].MovementData[Through].Split = 100;
  EXPECT_FLOAT_EQ(GetDefaultBandWidth(art, st, p, Through, DIRight, 100), 100.0f);  // no lost time at 100 %
  EXPECT_FLOAT_EQ(GetDefaultBandWidth(art, st, p, LeftTurn, DIRight, 100), 0.0f);   // no left turn

  p.ApproachData[DIRight].MovementData[Through].Split = 50;
  p.BandParameter[scBusSpeed][DIRight][BSThrough].LockedWidth = 1;
  p.BandParameter[scBusSpeed][DIRight][BSThrough].BandWidth = 7;
  ResetNewBandWidth(art, st, p, kAllSpeedCategories, DIRight, 100);
  EXPECT_FLOAT_EQ(p.BandParameter[scDesignSpeed][DIRight][BSThrough].BandWidth, 46.0f);
  EXPECT_FLOAT_EQ(p.BandParameter[scBusSpeed][DIRight][BSThrough].BandWidth, 7.0f);
  // Left source without a left phase: the cross approach's through.
  EXPECT_FLOAT_EQ(p.BandParameter[scDesignSpeed][DIRight][BSLeftTurn].BandWidth, 46.0f);
  EXPECT_FLOAT_EQ(p.BandParameter[scDesignSpeed][DIRight][BSLagLeftTurn].BandWidth, 0.0f);
}

// Default offsets without left turns: through = begin of through (offset 30 %)
// + 2 s start-up (2 %); the turning sources start with the cross street,
// which begins 50 % before the artery's phase: 30 - 50 + 2 = -18 -> 82.
TEST_F(GreenBandsTest, DefaultOffsetsFollowTheGreenStartsAndStayNormalised) {
  TDiagramRoute* r = makeArtery(1);
  TIntersectStaticRecord& st = node(r, 1)->IntersectionParameters->Static;
  TIntersectTimingPlanRecord& p = plan(r, 1);
  p.IntersectionWide.Offset = 30;
  p.BandParameter[scBicycle][DIRight][BSThrough].LockedOffset = 1;
  p.BandParameter[scBicycle][DIRight][BSThrough].BandOffset = 12;
  ResetNewBandOff(r->ArterialParameters, st, p, kAllSpeedCategories, DIRight, 100);
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    SCOPED_TRACE(c);
    const auto& e = p.BandParameter[c][DIRight];
    EXPECT_FLOAT_EQ(e[BSThrough].BandOffset, c == scBicycle ? 12.0f : 32.0f);
    EXPECT_FLOAT_EQ(e[BSLeftTurn].BandOffset, 82.0f);
    EXPECT_FLOAT_EQ(e[BSLagLeftTurn].BandOffset, 0.0f);
    EXPECT_FLOAT_EQ(e[BSRightTurn].BandOffset, 82.0f);
  }
}

// Split phasing on both streets: every source of all five categories is reset.
TEST_F(GreenBandsTest, NonConsecutivePhasingResetsAllFiveCategories) {
  TDiagramRoute* r = makeArtery(1);
  TIntersectStaticRecord& st = node(r, 1)->IntersectionParameters->Static;
  TIntersectTimingPlanRecord& p = plan(r, 1);
  for (auto& appr : p.ApproachData) {
    appr.ApproachWide.LeftPhaseSeq = SplitLead;
    appr.MovementData[Through].Split = 15;
    appr.MovementData[LeftTurn].Split = 10;
  }
  ASSERT_TRUE(IsNonConsecutiveSequence(p));
  for (auto& cat : p.BandParameter)
    for (BandSourceRecord& e : cat[DIRight]) e.BandOffset = 55.5f;
  ResetNewBandOff(r->ArterialParameters, st, p, kAllSpeedCategories, DIRight, 100);
  for (int c = 0; c < kSpeedCategoryCount; ++c)
    for (int s = 0; s < kBandSourceCount; ++s) {
      const float v = p.BandParameter[c][DIRight][s].BandOffset;
      EXPECT_GE(v, 0.0f) << c << " " << s;
      EXPECT_LT(v, 100.0f) << c << " " << s;
      if (s == BSThrough || s == BSLeftTurn) {
        EXPECT_NE(v, 55.5f) << c << " " << s;
      }
    }
  // The same movement gives the same offset in every category.
  for (int c = 1; c < kSpeedCategoryCount; ++c)
    EXPECT_FLOAT_EQ(p.BandParameter[c][DIRight][BSLeftTurn].BandOffset,
                    p.BandParameter[0][DIRight][BSLeftTurn].BandOffset);
}

TEST_F(GreenBandsTest, NewIntersectionsGetBandOffsetsFromTheTimings) {
  TDiagramRoute* r = makeArtery(1);
  // Offset 0, through starts at 0 + 2 s start-up in a 100 s cycle.
  EXPECT_FLOAT_EQ(DocumentContext::instance().NetworkTimingPlan[0].CycleLength, 100.0f);
  TIntersectionParameters fresh(DocumentContext::instance().NetworkTimingPlan, r->ArterialParameters,
                                r->DiagramTimingPlan, 1, 2, testPrefs());
  EXPECT_FLOAT_EQ(fresh.TimingPlan[0].BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset, 2.0f);
  EXPECT_FLOAT_EQ(fresh.TimingPlan[0].BandParameter[scDesignSpeed][DILeft][BSThrough].BandOffset, 2.0f);
}

TEST_F(GreenBandsTest, SourceMappingFollowsTheLeftTurnPhasing) {
  TIntersectTimingPlanRecord p;
  struct Case {
    SequenceIndex seq;
    BandSourceIndex source;
    MovementIndex movement;
    DirectionIndex approach;
  } cases[] = {
      {None, BSThrough, Through, DIRight},
      {None, BSLeftTurn, Through, DIOutof},
      {Lead, BSLeftTurn, LeftTurn, DIOutof},
      {Lead, BSLagLeftTurn, Through, DIOutof},
      {LeadPlusLag, BSLagLeftTurn, LagLeftTurn, DIOutof},
      {Lag, BSRightTurn, Through, DIInto},
  };
  for (const Case& k : cases) {
    p.ApproachData[DIOutof].ApproachWide.LeftPhaseSeq = k.seq;
    MovementIndex m;
    DirectionIndex a;
    GetApproachDirectionAndMovementForBandSource(p, DIRight, k.source, m, a);
    EXPECT_EQ(m, k.movement) << int(k.seq) << " " << int(k.source);
    EXPECT_EQ(a, k.approach) << int(k.seq) << " " << int(k.source);
  }
}

}  // namespace
