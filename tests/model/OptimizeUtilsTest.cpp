// The optimizer's scoring layer on small arteries whose expected values are
// worked out by hand beside each case: band quality of a section, the
// weighted circular mean of offset candidates, the cyclic difference, the
// primary category, the centre of green and the temporary band settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/OptimizeUtils.h"
#include "tests/model/ArteryFixture.h"
#include "tests/model/GeneratedArteries.h"
#include "tests/tools/SampleNetwork.h"

namespace {

class OptimizeUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    OffsetCandidates().clear();
  }
  void TearDown() override {
    samplenet::ClearDocument();
    OffsetCandidates().clear();
  }

  // A two-way eastbound artery of n signals 1100 ft apart, 100 s cycle. No
  // left turns on the artery; offsets reference the begin of through, so at
  // offset 20 % both artery throughs run 20..70 % and the cross street
  // 70..120 %. Movement times: start-up lost 2 s, yellow 4 s, all red 1.5 s,
  // green extension 2 s, so an artery through band is 50 - 2 - 4 - 1.5 + 2 =
  // 44.5 s wide by default. Every band source stopped, widths 0, unlocked.
  // Score factors: start and end trims 1, partial bands 0.5, asymmetry 0.25.
  TDiagramRoute* makeArtery(int n) {
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Test Avenue"), East);
    TArterialWideRecord& w = r->ArterialParameters.ArterialWide;
    w.StartTimeTrimmedScoreFactor = 1;
    w.EndTimeTrimmedScoreFactor = 1;
    w.PartialBandsScoreFactor = 0.5f;
    w.AsymmetryScoreFactor = 0.25f;
    for (int i = 1; i <= n; ++i) {
      TIntersectionParameters& p =
          samplenet::AddIntersection(r, QStringLiteral("S%1").arg(i), 100 + i, 1100, 30.0f, 30.0f);
      samplenet::SetPhasing(p, 0, 20, 50, 0);
      TIntersectTimingPlanRecord& t = p.TimingPlan[0];
      t.IntersectionWide.OffsetReference = BeginThrough;
      t.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = None;
      t.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = None;
      for (auto& cat : t.BandParameter)
        for (auto& dir : cat)
          for (BandSourceRecord& e : dir) {
            e.Action = BAStop;
            e.BandOffsetType = boSpecifiedOffset;
            e.BandOffset = 0;
            e.BandWidth = 0;
            e.LockedWidth = 0;
          }
    }
    Doc().IntersectionLinksChanged = true;
    return r;
  }
  static IntersectionLink* node(TDiagramRoute* r, int position) { return arterytest::NodeAt(r, position); }
  static TIntersectTimingPlanRecord& plan(TDiagramRoute* r, int position) { return arterytest::PlanAt(r, position); }
  static BandSourceRecord& entry(TDiagramRoute* r, int position, int c, int d, BandSourceIndex s = BSThrough) {
    return arterytest::BandEntryAt(r, position, c, d, s);
  }
  // A through band of width seconds starting where direction d enters, and
  // continued unclipped at every other intersection.
  static void throughBand(TDiagramRoute* r, int n, int c, int d, float width) {
    for (int i = 1; i <= n; ++i) entry(r, i, c, d).Action = BAContinue;
    BandSourceRecord& start = entry(r, d == DIRight ? 1 : n, c, d);
    start.Action = BAStart;
    start.BandWidth = width;
  }
  static void setWeights(TDiagramRoute* r, int c, float right, float left) {
    r->CurrentPlanRecord().ModalDirectionalBandWeight[c][DIRight] = right;
    r->CurrentPlanRecord().ModalDirectionalBandWeight[c][DILeft] = left;
  }
  static std::vector<TIntersectTimingPlanRecord> planBytes(TDiagramRoute* r) {
    std::vector<TIntersectTimingPlanRecord> v;
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      v.push_back(n->IntersectionParameters->TimingPlan[0]);
    return v;
  }
  static void expectSameBytes(TDiagramRoute* r, const std::vector<TIntersectTimingPlanRecord>& expected) {
    const std::vector<TIntersectTimingPlanRecord> now = planBytes(r);
    ASSERT_EQ(now.size(), expected.size());
    for (size_t i = 0; i < now.size(); ++i)
      EXPECT_EQ(std::memcmp(&now[i], &expected[i], sizeof(TIntersectTimingPlanRecord)), 0) << "intersection " << i + 1;
  }
};

// ---------------------------------------------------------------------------
// Band quality

// Design speed: a 30 s band eastbound and a 20 s band westbound through all
// three signals, weights 0.5/0.5, no trims (nothing is clipped). In cycles
// the bands are 0.3 and 0.2 at every signal.
//
// One link (signals 2..3): each end counts 0.5 x width, the far end another
// n = 1 x width: Q0 = 0.15 + 0.15 + 0.3 = 0.6, Q1 = 0.1 + 0.1 + 0.2 = 0.4.
// T = 1.0; + 0.25 x |0.5 x 1.0 - 0.6| = 1.025; + 0.25 x |0.5 x 1.025 - 0.4|
// = 1.025 + 0.028125 = 1.053125; weighted by W = 1.
//
// Whole artery (n = 2): Q0 = 3 x 0.15 + 2 x 0.3 = 1.05, Q1 = 3 x 0.1 + 2 x
// 0.2 = 0.7. T = 1.75; + 0.25 x |0.875 - 1.05| = 1.79375; + 0.25 x
// |0.896875 - 0.7| = 1.84296875.
TEST_F(OptimizeUtilsTest, SectionScoreCountsPartialBandsAndTheFarEndPerLink) {
  TDiagramRoute* r = makeArtery(3);
  throughBand(r, 3, scDesignSpeed, DIRight, 30);
  throughBand(r, 3, scDesignSpeed, DILeft, 20);
  setWeights(r, scDesignSpeed, 0.5f, 0.5f);
  struct Case {
    const char* name;
    IntersectionLink* first;
    IntersectionLink* last;
    double q0, q1, total;
  } cases[] = {{"one link", node(r, 2), node(r, 3), 0.6, 0.4, 1.053125},
               {"whole artery", node(r, 1), node(r, 3), 1.05, 0.7, 1.84296875},
               {"whole artery by nil ends", nullptr, nullptr, 1.05, 0.7, 1.84296875}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TBandQuality q;
    const double score = GetBandWidthQuality(r, k.first, k.last, q);
    EXPECT_NEAR(score, k.total, 1e-6);
    EXPECT_NEAR(q.TotalBandQuality[scPostedSpeedLimit], k.total, 1e-6);
    EXPECT_NEAR(q.TotalBandQuality[scDesignSpeed], k.total, 1e-6);
    EXPECT_NEAR(q.DirectionalBandQuality[DIRight][scDesignSpeed], k.q0, 1e-6);
    EXPECT_NEAR(q.DirectionalBandQuality[DILeft][scDesignSpeed], k.q1, 1e-6);
    // The weighted sums (W x Q, W = 1).
    EXPECT_NEAR(q.DirectionalBandQuality[DIRight][scPostedSpeedLimit], k.q0, 1e-6);
    EXPECT_NEAR(q.DirectionalBandQuality[DILeft][scPostedSpeedLimit], k.q1, 1e-6);
  }
}

// Trims count with their factors: a 60 s eastbound band started at 22 s at
// signal 1 arrives at signal 2 25 s later, 47..107 s, and is clipped there to
// the through band window 22..66.5 s of the next cycle (122..166.5): 147..166.5
// keeps 19.5 s and trims 40.5 s = 0.405 cycles at the end, none at the start.
// The clip is carried back, so signal 1 keeps 19.5 s too. One link, eastbound
// only (weights 1/0): Q0 = Ef x 0.405 + 0.5 x 0.195 + 0.5 x 0.195 + 1 x
// 0.195 = Ef x 0.405 + 0.39, Q1 = 0, and both asymmetry terms are 0
// (|1 x Q0 - Q0| and |0 x T - 0|).
TEST_F(OptimizeUtilsTest, TrimsCountWithTheirFactors) {
  TDiagramRoute* r = makeArtery(2);
  BandSourceRecord& start = entry(r, 1, scDesignSpeed, DIRight);
  start.Action = BAStart;
  start.BandWidth = 60;
  start.BandOffset = 22;
  entry(r, 2, scDesignSpeed, DIRight).Action = BAClip;
  setWeights(r, scDesignSpeed, 1, 0);
  struct Case {
    float startFactor, endFactor;
    double expected;
  } cases[] = {{1, -1, -0.015}, {-1, 0, 0.39}, {5, 2, 1.2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.endFactor);
    r->ArterialParameters.ArterialWide.StartTimeTrimmedScoreFactor = k.startFactor;
    r->ArterialParameters.ArterialWide.EndTimeTrimmedScoreFactor = k.endFactor;
    TBandQuality q;
    EXPECT_NEAR(GetBandWidthQuality(r, node(r, 1), node(r, 2), q), k.expected, 1e-5);
    EXPECT_NEAR(q.DirectionalBandQuality[DIRight][scDesignSpeed], k.expected, 1e-5);
    EXPECT_NEAR(q.DirectionalBandQuality[DILeft][scDesignSpeed], 0.0, 1e-9);
  }
}

// A category with zero weights (bus, a 40 s eastbound band: Q0 = 0.2 + 0.2 +
// 0.4 = 0.8, Q1 = 0) splits the asymmetry half and half: T = 0.8; + 0.25 x
// |0.4 - 0.8| = 0.9; + 0.25 x |0.45 - 0| = 1.0125; and adds nothing. Posted
// speed bands with weights never enter any score. The score stays the
// design-speed one of the first case.
TEST_F(OptimizeUtilsTest, ZeroWeightCategoryAddsNothingAndPostedSpeedIsNeverScored) {
  TDiagramRoute* r = makeArtery(3);
  throughBand(r, 3, scDesignSpeed, DIRight, 30);
  throughBand(r, 3, scDesignSpeed, DILeft, 20);
  setWeights(r, scDesignSpeed, 0.5f, 0.5f);
  throughBand(r, 3, scBusSpeed, DIRight, 40);
  setWeights(r, scBusSpeed, 0, 0);
  throughBand(r, 3, scPostedSpeedLimit, DIRight, 50);
  throughBand(r, 3, scPostedSpeedLimit, DILeft, 50);
  setWeights(r, scPostedSpeedLimit, 0.5f, 0.5f);

  TBandQuality q;
  EXPECT_NEAR(GetBandWidthQuality(r, node(r, 2), node(r, 3), q), 1.053125, 1e-6);
  EXPECT_NEAR(q.DirectionalBandQuality[DIRight][scBusSpeed], 0.8, 1e-6);
  EXPECT_NEAR(q.DirectionalBandQuality[DILeft][scBusSpeed], 0.0, 1e-9);
  EXPECT_NEAR(q.TotalBandQuality[scBusSpeed], 1.0125, 1e-6);
  // The posted-speed slots hold only the weighted sums of the scored ones.
  EXPECT_NEAR(q.DirectionalBandQuality[DIRight][scPostedSpeedLimit], 0.6, 1e-6);
  EXPECT_NEAR(q.DirectionalBandQuality[DILeft][scPostedSpeedLimit], 0.4, 1e-6);
  EXPECT_NEAR(q.TotalBandQuality[scPostedSpeedLimit], 1.053125, 1e-6);
}

TEST_F(OptimizeUtilsTest, MissingRouteOrEmptyArteryScoresZeroAndLeavesTheRecord) {
  TBandQuality q;
  q.TotalBandQuality[0] = 7;
  q.DirectionalBandQuality[1][4] = 3;
  TDiagramRoute* empty = samplenet::AddDiagram(QStringLiteral("Empty"), East);
  for (TDiagramRoute* r : {static_cast<TDiagramRoute*>(nullptr), empty}) {
    EXPECT_EQ(GetBandWidthQuality(r, nullptr, nullptr, q), 0.0);
    EXPECT_EQ(q.TotalBandQuality[0], 7);
    EXPECT_EQ(q.DirectionalBandQuality[1][4], 3);
  }
}

// ---------------------------------------------------------------------------
// Offset candidates

// Each case fills the list (deltas outside the cycle are folded first).
// - 10 and 70 on 80 s are 20 s apart across the cycle end: the mean is 0.
// - 90 (weight 2, entered as -10), 10 (entered as 110) and 30 on 100 s:
//   cutting before 30 unfolds 110, 130, 90 -> (110 + 130 + 180) / 4 = 105,
//   total error 5 + 25 + 15 = 45 (cutting before 10: mean 80, error 90;
//   before 90: mean 155, error 105), so 105 - 100 = 5.
// - One candidate: its own delta folded into the cycle.
// - 10 and 60 on 100 s: both cuts give total error 50 (means 85 and 135);
//   the earlier cut wins, 85.
TEST_F(OptimizeUtilsTest, WeightedAverageIsTakenRoundTheCycle) {
  struct Cand {
    double weight, delta;
  };
  struct Case {
    const char* name;
    double cycle;
    std::vector<Cand> candidates;
    double expected;
  } cases[] = {{"across the cycle end", 80, {{1, 10}, {1, 70}}, 0},
               {"unequal weights", 100, {{1, 110}, {2, -10}, {1, 30}}, 5},
               {"single", 100, {{3, 250}}, 50},
               {"tie keeps the earliest cut", 100, {{1, 60}, {1, 10}}, 85},
               {"empty", 100, {}, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    OffsetCandidates().clear();
    for (const Cand& c : k.candidates) OffsetCandidates().push_back(TOffsetCandidate::Create(c.weight, c.delta));
    EXPECT_NEAR(GetWeightedAverageDeltaOffset(k.cycle), k.expected, 1e-9);
  }
}

TEST_F(OptimizeUtilsTest, CandidateNormalizeFoldsBothSecondsFieldsWithoutLooping) {
  TOffsetCandidate c = TOffsetCandidate::Create(2, -130);
  EXPECT_EQ(c.WeightedOffsetSec(), -260);
  c.WeightedAvgDeltaOffsetSec = 8e15 + 30;  // would take 1e14 subtractions one cycle at a time
  c.Normalize(80);
  EXPECT_DOUBLE_EQ(c.DeltaOffsetSec, 30);
  EXPECT_DOUBLE_EQ(c.WeightedAvgDeltaOffsetSec, 30);
  c.Inc(80);
  EXPECT_DOUBLE_EQ(c.DeltaOffsetSec, 110);
  EXPECT_EQ(c.TotErrorWhenUnfolded, 0);
}

// ---------------------------------------------------------------------------
// Timing helpers

TEST_F(OptimizeUtilsTest, SmallestDifferenceIsSignedWithinHalfACycle) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double cycle, value, expected;
  } cases[] = {{80, 40, 40}, {80, -40, 40}, {80, 41, -39},   {80, -10, -10},      {80, 0, 0},
               {80, 80, 0},  {80, 190, 30}, {80, -190, -30}, {80, 8e15 + 30, 30}, {80, -8e15 - 30, -30},
               {0, 17, 17},  {-5, 17, 17},  {inf, 17, 17}};
  for (const Case& k : cases) EXPECT_DOUBLE_EQ(SmallestDifference(k.cycle, k.value), k.expected) << k.value;
  const double huge = SmallestDifference(80, 1e300);
  EXPECT_TRUE(huge > -40 && huge <= 40) << huge;
  for (double v : {std::nan(""), inf, -inf}) EXPECT_TRUE(std::isnan(SmallestDifference(80, v))) << v;
}

TEST_F(OptimizeUtilsTest, PrimarySpeedCategoryHasTheLargestWeightSumAndTheLowerOnATie) {
  TDiagramRoute* r = makeArtery(1);
  struct Case {
    float w[kSpeedCategoryCount][2];
    TSpeedCategoryIndex expected;
  } cases[] = {{{{0.5f, 0.5f}, {}, {}, {}, {}}, scDesignSpeed},
               {{{0.5f, 0.5f}, {}, {0.6f, 0.5f}, {}, {}}, scBusSpeed},
               {{{0.2f, 0.2f}, {}, {0.5f, 0.5f}, {0.75f, 0.25f}, {}}, scBusSpeed},
               {{{}, {}, {}, {}, {}}, scDesignSpeed},
               {{{}, {0.25f, 0}, {}, {}, {0, 0.5f}}, scBicycle}};
  for (const Case& k : cases) {
    for (int c = 0; c < kSpeedCategoryCount; ++c) setWeights(r, c, k.w[c][0], k.w[c][1]);
    EXPECT_EQ(GetPrimarySpeedCategory(r), k.expected);
  }
}

TEST_F(OptimizeUtilsTest, BandFromSideStreetNeedsAStoppedThroughAndAStartedTurn) {
  struct Case {
    const char* name;
    BandActionIndex through;
    int turnDirection;  // where the started turning source is kept; -1 none
    BandSourceIndex turn;
    bool lhd, expected;
  } cases[] = {{"left turn starts", BAStop, DIRight, BSLeftTurn, false, true},
               {"right turn starts", BAStop, DIRight, BSRightTurn, false, true},
               {"no turn starts", BAStop, -1, BSLeftTurn, false, false},
               {"through not stopped", BATaper, DIRight, BSLeftTurn, false, false},
               {"turn of the other direction", BAStop, DILeft, BSLagLeftTurn, false, false},
               {"left-hand drive reads the other direction", BAStop, DILeft, BSLagLeftTurn, true, true},
               {"left-hand drive ignores its own", BAStop, DIRight, BSLagLeftTurn, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Doc().LeftHandDrive = k.lhd;
    TBandParameterArray bands;
    bands[scBusSpeed][DIRight][BSThrough].Action = k.through;
    if (k.turnDirection >= 0) bands[scBusSpeed][k.turnDirection][k.turn].Action = BAStart;
    EXPECT_EQ(IsBandFromSideStreet(bands, scBusSpeed, DIRight), k.expected);
    EXPECT_FALSE(IsBandFromSideStreet(bands, scDesignSpeed, DIRight));
  }
}

// Offset 20 % (begin of through): the through band begins at 20 + 2 s and
// its effective green is 50 - 2 - 4 - 1.5 + 2 = 44.5 s: centre 22 + 22.25 =
// 44.25 s, both directions. With the band entering from the side street
// (through stopped, a turning source started) at a section end, the centre
// is that of the cross-street movement feeding the source, both cross
// throughs running 70..120 %: 100 x (70 + 25) / 100 + (2 - Y - 1.5 + 2) / 2.
// The right turn comes from the through of the Into approach (yellow made
// 6 s here: 93.25 s), the left turn, without a left-turn phase, from the
// through of the Outof approach (yellow 4 s: 94.25 s); a started left turn is
// preferred.
TEST_F(OptimizeUtilsTest, CenterOfGreenOfTheThroughOrOfTheSideStreetSource) {
  TDiagramRoute* r = makeArtery(2);
  const ArterialRecord& art = r->ArterialParameters;
  IntersectionLink* x = node(r, 1);
  x->IntersectionParameters->Static.ApproachData[DIInto].MovementData[Through].YellowTime = 6;
  for (bool atEnd : {false, true})
    for (DirectionIndex d : {DIRight, DILeft})
      EXPECT_FLOAT_EQ(CenterOfGreenSeconds(art, x, scDesignSpeed, atEnd, d), 44.25f) << atEnd << d;

  entry(r, 1, scDesignSpeed, DIRight, BSRightTurn).Action = BAStart;
  EXPECT_FLOAT_EQ(CenterOfGreenSeconds(art, x, scDesignSpeed, true, DIRight), 93.25f);
  EXPECT_FLOAT_EQ(CenterOfGreenSeconds(art, x, scDesignSpeed, false, DIRight), 44.25f);
  EXPECT_FLOAT_EQ(CenterOfGreenSeconds(art, x, scBusSpeed, true, DIRight), 44.25f);
  entry(r, 1, scDesignSpeed, DIRight, BSLeftTurn).Action = BAStart;
  EXPECT_FLOAT_EQ(CenterOfGreenSeconds(art, x, scDesignSpeed, true, DIRight), 94.25f);
}

// The centres of every category at once are each category's own centre:
// on arteries whose bands enter from the side street for some categories and
// directions and not for others, at section ends and inside, under either
// drive rule.
TEST_F(OptimizeUtilsTest, CentresOfEveryCategoryAreEachCategorysCentre) {
  // Through stopped and a turning source started for category c, direction d.
  const auto fromSideStreet = [](TDiagramRoute* r, int position, int c, int d, BandSourceIndex source) {
    entry(r, position, c, d, BSThrough).Action = BAStop;
    entry(r, position, c, d, source).Action = BAStart;
  };
  struct Artery {
    const char* name;
    std::function<TDiagramRoute*()> build;
  };
  const std::vector<Artery> arteries = {
      {"three signals, side-street bands for some categories",
       [&] {
         TDiagramRoute* r = makeArtery(3);
         node(r, 1)->IntersectionParameters->Static.ApproachData[DIInto].MovementData[Through].YellowTime = 6;
         fromSideStreet(r, 1, scDesignSpeed, DIRight, BSRightTurn);
         fromSideStreet(r, 2, scBusSpeed, DILeft, BSLeftTurn);
         fromSideStreet(r, 2, scLightRailSpeed, DIRight, BSRightTurn);
         fromSideStreet(r, 3, scBicycle, DILeft, BSRightTurn);
         fromSideStreet(r, 3, scDesignSpeed, DILeft, BSLeftTurn);
         return r;
       }},
      {"generated artery of 2", [] { return generatedartery::BuildArtery({2, 2}); }},
      {"generated artery of 30, side-street bands every third signal",
       [&] {
         TDiagramRoute* r = generatedartery::BuildArtery({30, 30});
         for (int i = 1; i <= 30; i += 3)
           fromSideStreet(r, i, (i / 3) % 2 ? scBusSpeed : scDesignSpeed, i % 2, i % 4 ? BSLeftTurn : BSRightTurn);
         return r;
       }},
  };
  constexpr double kUntouched = 12345;
  int sideStreet = 0, through = 0;
  for (const Artery& a : arteries) {
    SCOPED_TRACE(a.name);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = a.build();
    const ArterialRecord& art = r->ArterialParameters;
    for (bool leftHand : {false, true}) {
      Doc().LeftHandDrive = leftHand;
      for (IntersectionLink* x = r->FirstIntersect[0]; x; x = x->NextIntersect[0])
        for (int e = 0; e < 4; ++e) {
          const bool ends[kArterialDirectionCount] = {(e & 1) != 0, (e & 2) != 0};
          double centres[kSpeedCategoryCount][kArterialDirectionCount];
          for (auto& c : centres) std::fill(std::begin(c), std::end(c), kUntouched);
          CentresOfGreenSeconds(art, x, ends, centres);
          for (int c = 0; c < kSpeedCategoryCount; ++c)
            for (int d = 0; d < kArterialDirectionCount; ++d) {
              SCOPED_TRACE(testing::Message() << "left hand " << leftHand << " ends " << e << " category " << c
                                              << " direction " << d);
              if (c == scPostedSpeedLimit) {
                EXPECT_EQ(centres[c][d], kUntouched);
                continue;
              }
              const auto category = TSpeedCategoryIndex(c);
              const auto direction = DirectionIndex(d);
              EXPECT_EQ(centres[c][d], double(CenterOfGreenSeconds(art, x, category, ends[d], direction)));
              const bool side = ends[d] && IsBandFromSideStreet(CurrentPlanOf(x)->BandParameter, category, direction);
              ++(side ? sideStreet : through);
            }
        }
    }
    Doc().LeftHandDrive = false;
  }
  EXPECT_GT(sideStreet, 0);
  EXPECT_GT(through, 0);
}

// A band that enters from the side street starts where the band computation
// starts it; the optimizer aims at its centre. Under either drive rule the
// centre of green at the section end is the centre of the band the
// left-turn source starts there (on the cycle). Both cross approaches lead
// with a 12 % left turn and run their throughs 12..50 %, but their clearances
// differ (yellow 5 s and 3 s), so each approach's movements have centres of
// their own. With half-second splits shown in whole seconds or tenths
// (splits in seconds: the artery's throughs 40.5 s of 80, the cross
// street's lefts 9.5 s, its throughs 30 s) the centre is still the band's.
TEST_F(OptimizeUtilsTest, SideStreetTargetIsTheCentreOfTheBandItStarts) {
  struct Case {
    BandSourceIndex source;
    DirectionIndex direction;
    bool lhd;
    int halfSecondDecimals;  // -1: the splits above, shown as the preferences say
  } cases[] = {{BSLeftTurn, DIRight, false, -1}, {BSLeftTurn, DILeft, false, -1}, {BSLeftTurn, DIRight, true, -1},
               {BSLeftTurn, DILeft, true, -1},   {BSLeftTurn, DIRight, false, 0}, {BSLeftTurn, DILeft, false, 0},
               {BSLeftTurn, DIRight, true, 0},   {BSLeftTurn, DILeft, true, 1}};
  const PreferenceRecords shown = Preferences();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "source " << int(k.source) << " direction " << int(k.direction)
                                    << (k.lhd ? " left-hand drive" : " right-hand drive") << ", half-second splits "
                                    << k.halfSecondDecimals);
    Preferences() = shown;
    const bool half = k.halfSecondDecimals >= 0;
    if (half) {
      Preferences().UnitsOfMeasure.SplitUnit = seconds;
      Preferences().UnitsOfMeasure.SplitDecimalPlaces = uint8_t(k.halfSecondDecimals);
    }
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 80.0f}});
    Doc().LeftHandDrive = k.lhd;
    TDiagramRoute* r = makeArtery(3);
    const ArterialRecord& art = r->ArterialParameters;
    const int end = k.direction == DIRight ? 1 : 3;
    for (int i = 1; i <= 3; ++i) {
      TIntersectionParameters& p = *node(r, i)->IntersectionParameters;
      TIntersectTimingPlanRecord& t = p.TimingPlan[0];
      t.IntersectionWide.Offset = float(10 * i);
      if (half)
        for (DirectionIndex a : {DIRight, DILeft}) t.ApproachData[a].MovementData[Through].Split = 40.5f * 100 / 80;
      for (DirectionIndex a : {DIInto, DIOutof}) {
        t.ApproachData[a].ApproachWide.LeftPhaseSeq = Lead;
        t.ApproachData[a].MovementData[LeftTurn].Split = half ? 9.5f * 100 / 80 : 12;
        t.ApproachData[a].MovementData[Through].Split = half ? 30.0f * 100 / 80 : 38;
        for (MovementIndex m : {Through, LeftTurn})
          p.Static.ApproachData[a].MovementData[m].YellowTime = a == DIInto ? 5.0f : 3.0f;
      }
      for (int d = 0; d < 2; ++d) entry(r, i, scDesignSpeed, d).Action = BAContinue;
    }
    // The band of the direction enters at its first signal from the side street.
    const int kept = k.lhd ? OppositeDirection[k.direction] : k.direction;
    entry(r, end, scDesignSpeed, k.direction).Action = BAStop;
    entry(r, end, scDesignSpeed, kept, k.source).Action = BAStart;
    for (int i = 1; i <= 3; ++i) {
      IntersectionLink* n = node(r, i);
      for (DirectionIndex d : {DIRight, DILeft}) {
        ResetNewBandOff(art, n->IntersectionParameters->Static, plan(r, i), kAllSpeedCategories, d, 80);
        ResetNewBandWidth(art, n->IntersectionParameters->Static, plan(r, i), kAllSpeedCategories, d, 80);
      }
    }
    double startTrim = 0, endTrim = 0;
    GetGreenBandSet(r, k.direction, BTUserSpecified, scDesignSpeed, startTrim, endTrim);
    const TSubBandParmRecord* band = nullptr;
    for (const TSubBandParmRecord& b : node(r, end)->BandSetParm[BTUserSpecified][scDesignSpeed][k.direction].BandParm)
      if (b.SubBandSource == k.source) band = &b;
    ASSERT_TRUE(band) << "no band of the source";
    ASSERT_GT(band->WidthOfBand, 0);
    const double centre = double(band->OffsetSec) + band->WidthOfBand / 2.0;
    const double target = CenterOfGreenSeconds(art, node(r, end), scDesignSpeed, true, k.direction);
    EXPECT_NEAR(SmallestDifference(80, target - centre), 0, 1e-3) << "band centre " << centre << ", target " << target;
  }
  Preferences() = shown;
  Doc().LeftHandDrive = false;
}

// A band that reaches the next signal only by a sliver at the start of its
// green: 30 s eastbound from signal 1 (offset b %, 100 s cycle), 25 s of
// travel to signal 2, whose through band begins at 22 s. It arrives at
// b + 25 and ends at b + 55; with b = 67 + e it overlaps the green by e
// seconds, having lost 30 - e seconds at its start. A sliver below what a
// width can show is no band: it is dropped and its trim is not counted.
TEST_F(OptimizeUtilsTest, ASliverOfABandIsNoBand) {
  struct Case {
    float overlap;
    bool kept;
  } cases[] = {{0.0004f, false}, {0.00001f, false}, {0.01f, true}, {0.5f, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "overlap " << k.overlap);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = makeArtery(2);
    entry(r, 1, scDesignSpeed, DIRight).Action = BAStart;
    entry(r, 1, scDesignSpeed, DIRight).BandWidth = 30;
    entry(r, 1, scDesignSpeed, DIRight).BandOffset = 67 + k.overlap;
    entry(r, 2, scDesignSpeed, DIRight).Action = BATaper;
    double startTrim = 0, endTrim = 0;
    GetGreenBandSet(r, DIRight, BTUserSpecified, scDesignSpeed, startTrim, endTrim);
    const auto& bands = node(r, 2)->BandSetParm[BTUserSpecified][scDesignSpeed][DIRight].BandParm;
    if (k.kept) {
      ASSERT_EQ(bands.size(), 1u);
      EXPECT_NEAR(bands[0].WidthOfBand, k.overlap, 1e-4);
      EXPECT_NEAR(startTrim, (30 - k.overlap) / 100.0, 1e-5);
    } else {
      EXPECT_TRUE(bands.empty()) << "width " << (bands.empty() ? 0.0 : bands[0].WidthOfBand);
      EXPECT_EQ(startTrim, 0.0);
    }
    EXPECT_EQ(endTrim, 0.0);
  }
}

// ---------------------------------------------------------------------------
// Temporary band settings

class OptimizeBandSettingsTest : public OptimizeUtilsTest {
 protected:
  // Three signals with every width at its default, then: signal 2's
  // eastbound design through clipped at a locked 33 s, signal 3's westbound
  // design through continued at an unlocked 44 s, signal 1's eastbound
  // posted-speed through started.
  TDiagramRoute* makeBandArtery() {
    TDiagramRoute* r = makeArtery(3);
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (DirectionIndex d : {DIRight, DILeft})
        ResetNewBandWidth(r->ArterialParameters, n->IntersectionParameters->Static,
                          n->IntersectionParameters->TimingPlan[0], kAllSpeedCategories, d, 100);
    BandSourceRecord& clipped = entry(r, 2, scDesignSpeed, DIRight);
    clipped.Action = BAClip;
    clipped.LockedWidth = 1;
    clipped.BandWidth = 33;
    BandSourceRecord& continued = entry(r, 3, scDesignSpeed, DILeft);
    continued.Action = BAContinue;
    continued.BandWidth = 44;
    entry(r, 1, scPostedSpeedLimit, DIRight).Action = BAStart;
    return r;
  }
};

TEST_F(OptimizeBandSettingsTest, SetStartsTapersAndStopsThenRestoreGivesBackActionsLocksAndLockedWidths) {
  TDiagramRoute* r = makeBandArtery();
  std::vector<TIntersectTimingPlanRecord> expected = planBytes(r);
  expected[2].BandParameter[scDesignSpeed][DILeft][BSThrough].BandWidth = 44.5f;  // unlocked: back to default

  TSaveThroughBandParams saved;
  SetThroughBandAction(r, saved);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[1].Params[scDesignSpeed][DIRight].Action, BAClip);
  EXPECT_EQ(saved[1].Params[scDesignSpeed][DIRight].LockedWidth, 1);
  EXPECT_EQ(saved[1].Params[scDesignSpeed][DIRight].BandWidth, 33);
  for (int i = 1; i <= 3; ++i)
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      for (int d = 0; d < kArterialDirectionCount; ++d) {
        SCOPED_TRACE(testing::Message() << "signal " << i << " category " << c << " direction " << d);
        const BandSourceRecord& e = entry(r, i, c, d);
        const bool entersHere = (d == DIRight && i == 1) || (d == DILeft && i == 3);
        EXPECT_EQ(e.Action, c == scPostedSpeedLimit ? BAStop : entersHere ? BAStart : BATaper);
        EXPECT_EQ(e.LockedWidth, 0);
        EXPECT_FLOAT_EQ(e.BandWidth, 44.5f);  // default widths, the locked one included
      }

  RestoreThroughBandAction(r, saved);
  EXPECT_TRUE(saved.empty());
  expectSameBytes(r, expected);
  EXPECT_EQ(entry(r, 2, scDesignSpeed, DIRight).Action, BAClip);
  EXPECT_FLOAT_EQ(entry(r, 2, scDesignSpeed, DIRight).BandWidth, 33);
  EXPECT_EQ(entry(r, 1, scPostedSpeedLimit, DIRight).Action, BAStart);
}

TEST_F(OptimizeBandSettingsTest, ScopeGuardRestoresWhenAnErrorLeavesTheOptimizer) {
  TDiagramRoute* r = makeBandArtery();
  std::vector<TIntersectTimingPlanRecord> expected = planBytes(r);
  expected[2].BandParameter[scDesignSpeed][DILeft][BSThrough].BandWidth = 44.5f;
  try {
    TTemporaryThroughBandActions guard(r);
    EXPECT_EQ(guard.Saved().size(), 3u);
    EXPECT_EQ(entry(r, 2, scDesignSpeed, DIRight).Action, BATaper);
    throw std::runtime_error("optimizer failed");
  } catch (const std::runtime_error&) {
  }
  expectSameBytes(r, expected);
}

// A band the user lets enter from the side street at a section end (through
// stopped, a turning source started) stays so; a through that was not
// stopped keeps its start, and inner signals are not touched.
TEST_F(OptimizeBandSettingsTest, SideStreetBandsAtTheSectionEndsKeepTheirStoppedThrough) {
  TDiagramRoute* r = makeBandArtery();
  entry(r, 1, scDesignSpeed, DIRight, BSLeftTurn).Action = BAStart;  // through stopped: from the side street
  entry(r, 3, scDesignSpeed, DILeft, BSRightTurn).Action = BAStart;  // through continued: not
  entry(r, 2, scBusSpeed, DIRight, BSLeftTurn).Action = BAStart;     // inside the section
  TSaveThroughBandParams saved;
  SetThroughBandAction(r, saved);
  SetForSideStTurningBandActions(r, node(r, 1), node(r, 3), saved);
  EXPECT_EQ(entry(r, 1, scDesignSpeed, DIRight).Action, BAStop);
  EXPECT_EQ(entry(r, 3, scDesignSpeed, DILeft).Action, BAStart);
  EXPECT_EQ(entry(r, 2, scBusSpeed, DIRight).Action, BATaper);
  EXPECT_EQ(entry(r, 1, scBusSpeed, DIRight).Action, BAStart);

  // A section starting at signal 2: its bus band enters from the side street.
  SetForSideStTurningBandActions(r, node(r, 2), node(r, 3), saved);
  EXPECT_EQ(entry(r, 2, scBusSpeed, DIRight).Action, BAStop);
  RestoreThroughBandAction(r, saved);
}

}  // namespace
