// Defaults of a new intersection, checked against bytes laid out by hand from
// the record tables, and the small operations of the intersection object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/GreenBands.h"
#include "model/IntersectionParameters.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"

namespace {

template <class T>
void put(std::vector<uint8_t>& buf, size_t off, T v) {
  ASSERT_LE(off + sizeof v, buf.size());
  std::memcpy(buf.data() + off, &v, sizeof v);
}

// Lists the differing byte offsets (at most a few) so a failure names the field.
template <class T>
::testing::AssertionResult sameBytes(const T& rec, const std::vector<uint8_t>& expected) {
  if (expected.size() != sizeof(T)) return ::testing::AssertionFailure() << "size " << expected.size();
  const auto* b = reinterpret_cast<const uint8_t*>(&rec);
  std::string diffs;
  int n = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    if (b[i] != expected[i] && n++ < 12)
      diffs += " @" + std::to_string(i) + ": got " + std::to_string(b[i]) + " want " + std::to_string(expected[i]);
  if (n == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << n << " bytes differ:" << diffs;
}

ModelPreferenceValues prefs(float su, float yellow, float allRed, float ge) {
  ModelPreferenceValues v;
  v.StartUpLostTime = su;
  v.YellowTime = yellow;
  v.AllRedTime = allRed;
  v.GreenExtensionTime = ge;
  v.LeftPhaseSeq = Lead;
  v.BandAction = BATaper;
  v.SpeedUnit = SpeedUnitIndex::mph;
  return v;
}

std::vector<TNetworkTimingPlanRecord> plansWithCycles(std::initializer_list<float> cycles) {
  std::vector<TNetworkTimingPlanRecord> plans;
  for (float c : cycles) {
    TNetworkTimingPlanRecord p;
    p.CycleLength = c;
    plans.push_back(p);
  }
  return plans;
}

ArterialRecord twoWayArtery() {
  ArterialRecord a;
  a.ArterialWide.OneWayForbiddenDirection = DIInto;
  return a;
}

}  // namespace

// A new intersection (diagram 3, position 7) in a network of two plans with
// cycles 80 and 100 s, laid out by hand byte by byte.
TEST(IntersectionParameters, NewIntersectionMatchesHandLaidBytes) {
  const auto plans = plansWithCycles({80, 100});
  ArterialRecord art = twoWayArtery();
  art.ArterialWide.StaticOffsetReference = EndGreen;  // 5
  std::vector<TDiagramTimingPlanRecord> dgm(2);
  dgm[0].OffsetReference = BeginGreen;  // 2
  dgm[1].OffsetReference = EndYellow;   // 17
  ModelPreferenceValues pv;
  pv.StartUpLostTime = 2;
  pv.FlashingDontWalkTime = 7;
  pv.YellowTime = 4;
  pv.AllRedTime = 1;
  pv.AdvanceWarningFlasherLagTime = 0.5f;
  pv.GreenExtensionTime = 0;
  pv.LeftPhaseSeq = Lead;
  pv.BandAction = BATaperStart;
  pv.SpeedUnit = SpeedUnitIndex::kph;

  const TIntersectionParameters ip(plans, art, dgm, 3, 7, pv);

  // --- static record (3,108 bytes)
  std::vector<uint8_t> s(3108, 0);
  const char name[] = "Intersection #7";
  s[0] = 15;
  std::memcpy(&s[1], name, 15);
  s[133] = 5;  // StaticOffsetReference from the artery
  put<float>(s, 136, 500.0f);
  put<float>(s, 140, 2.0e33f);
  put<float>(s, 144, 2.0e33f);
  for (int k = 0; k < 5; ++k) {  // every link ring: itself
    put<uint16_t>(s, 168 + 4 * k, 3);
    put<uint16_t>(s, 168 + 4 * k + 2, 7);
  }
  const uint16_t phase[4][4] = {{2, 5, 13, 10}, {6, 1, 9, 10}, {8, 3, 11, 12}, {4, 7, 15, 12}};
  for (int d = 0; d < 4; ++d) {
    const size_t a = 188 + 730 * d;
    const bool artery = d < 2;  // two-way: the artery approaches get the preferred left turn
    s[a + 2] = artery ? 3 : 0;
    put<uint16_t>(s, a + 8, artery ? 1900 : 0);
    for (int m = 0; m < 4; ++m) {
      const size_t mv = a + 10 + 168 * m;
      put<float>(s, mv + 4, 7.0f);
      put<float>(s, mv + 8, 4.0f);
      put<float>(s, mv + 12, 1.0f);
      put<float>(s, mv + 16, 2.0f);
      put<uint16_t>(s, mv + 24, phase[d][m]);
      put<float>(s, mv + 32, 0.5f);
    }
    for (int g = 0; g < 3; ++g) {
      const size_t lg = a + 682 + 16 * g;
      put<uint16_t>(s, lg, 1900);
      put<uint16_t>(s, lg + 2, (g == 0 || (g == 1 && artery)) ? 1 : 0);
      put<float>(s, lg + 4, 12.0f);
    }
  }
  EXPECT_TRUE(sameBytes(ip.Static, s));

  // --- plan records (1,550 bytes each)
  ASSERT_EQ(ip.TimingPlan.size(), 2u);
  const float cycles[2] = {80, 100};
  const uint8_t refs[2] = {2, 17};
  // 45 km/h is the largest multiple of 5 km/h not above 29.476 mph (47.4 km/h).
  const float postedMph = static_cast<float>(45 / 1.609344);
  const float bicycleMph = static_cast<float>((16 / 1.609344 + 10) / 2);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    std::vector<uint8_t> t(1550, 0);
    t[6] = 2;  // OneWayDeniedDirection DIInto
    t[7] = refs[p];
    for (int d = 0; d < 4; ++d) {
      const size_t a = 20 + 170 * d;
      const bool leftTurn = d < 2;
      t[a] = leftTurn ? 1 : 0;  // Lead or None
      const float speeds[5] = {27.976f, postedMph, 27.976f, 27.976f, bicycleMph};
      for (int c = 0; c < 5; ++c) put<float>(t, a + 4 + 4 * c, speeds[c]);
      put<float>(t, a + 24, leftTurn ? 25.0f : 50.0f);  // Through split
      if (leftTurn) put<float>(t, a + 24 + 14, 25.0f);  // LeftTurn split
      for (int g = 0; g < 3; ++g) {
        const size_t lg = a + 80 + 30 * g;
        put<float>(t, lg + 4, 1.0f);
        put<float>(t, lg + 8, 1.0f);
        put<float>(t, lg + 20, 1.0f);
        t[lg + 28] = 1;
      }
    }
    // Through width: cycle / 4 - 2 - 4 - 1 + 0.
    const float width = cycles[p] / 4 - 7;
    for (int c = 0; c < 5; ++c)
      for (int r = 0; r < 2; ++r)
        for (int src = 0; src < 4; ++src) {
          const size_t e = 700 + 168 * c + 84 * r + 21 * src;
          if (src == 0) {
            put<float>(t, e + 4, width);
            t[e + 8] = c == 0 ? 4 : 3;  // Taper/Start, Taper outside design speed
          } else {
            put<float>(t, e, 75.0f);
            put<float>(t, e + 4, 25.0f);
            t[e + 8] = 2;  // Stop
          }
          put<float>(t, e + 16, 1.0f / 48.0f);
          t[e + 20] = static_cast<uint8_t>(c);
        }
    // The band offsets belong to the green bands: they are laid over the
    // hand-laid record, which has none.
    TIntersectTimingPlanRecord laid;
    ASSERT_EQ(t.size(), sizeof laid);
    std::memcpy(&laid, t.data(), sizeof laid);
    ResetNewBandOff(art, ip.Static, laid, kAllSpeedCategories, DIRight, cycles[p]);
    ResetNewBandOff(art, ip.Static, laid, kAllSpeedCategories, DILeft, cycles[p]);
    std::memcpy(t.data(), &laid, sizeof laid);
    EXPECT_TRUE(sameBytes(ip.TimingPlan[p], t));
  }
  EXPECT_TRUE(ip.GPSPosition.empty());
}

TEST(IntersectionParameters, ThroughBandWidthFollowsEachPlanCycle) {
  // Start-up lost 2, yellow 4, all red 1, green extension 0: width = C/4 - 7.
  const auto plans = plansWithCycles({60, 80, 100});
  const std::vector<TDiagramTimingPlanRecord> dgm(3);
  const TIntersectionParameters ip(plans, twoWayArtery(), dgm, 1, 1, prefs(2, 4, 1, 0));
  const float expected[3] = {8, 13, 18};
  ASSERT_EQ(ip.TimingPlan.size(), 3u);
  for (int p = 0; p < 3; ++p)
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      for (int r = 0; r < 2; ++r) {
        EXPECT_FLOAT_EQ(ip.TimingPlan[p].BandParameter[c][r][BSThrough].BandWidth, expected[p]);
        EXPECT_FLOAT_EQ(ip.TimingPlan[p].BandParameter[c][r][BSLeftTurn].BandWidth, 25);
      }
  // The preferences' own defaults 2 / 3 / 0.5 / 2 at 80 s: 20 - 2 - 3 - 0.5 + 2.
  EXPECT_FLOAT_EQ(DefaultThroughBandWidth(80, 2, 3, 0.5f, 2), 16.5f);
}

// A cycle too short for the clearances gives no band rather than a negative width.
TEST(IntersectionParameters, ThroughBandWidthIsNeverNegative) {
  const auto plans = plansWithCycles({20, 28});
  const std::vector<TDiagramTimingPlanRecord> dgm(2);
  const TIntersectionParameters ip(plans, twoWayArtery(), dgm, 1, 1, prefs(2, 4, 1, 0));
  EXPECT_EQ(ip.TimingPlan[0].BandParameter[0][0][BSThrough].BandWidth, 0.0f);  // would be -2
  EXPECT_EQ(ip.TimingPlan[1].BandParameter[0][0][BSThrough].BandWidth, 0.0f);
}

TEST(IntersectionParameters, PostedSpeedLimitDefaultPerSpeedUnit) {
  struct Case {
    SpeedUnitIndex unit;
    double inUnit;  // the largest multiple of 5 not above 29.476 mph in that unit
    double mph;     // worked out by hand
  };
  const Case cases[] = {
      {SpeedUnitIndex::fps, 40, 40 * 15.0 / 22},  // 29.476 mph = 43.2 ft/s
      {SpeedUnitIndex::yps, 10, 10 * 45.0 / 22},  // 14.4 yd/s
      {SpeedUnitIndex::mph, 25, 25},
      {SpeedUnitIndex::mps, 10, 10 / 0.44704},   // 13.2 m/s
      {SpeedUnitIndex::kph, 45, 45 / 1.609344},  // 47.4 km/h, 27.96 mph
  };
  const auto plans = plansWithCycles({80});
  const std::vector<TDiagramTimingPlanRecord> dgm(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    ModelPreferenceValues pv = prefs(2, 4, 1, 0);
    pv.SpeedUnit = c.unit;
    const TIntersectionParameters ip(plans, twoWayArtery(), dgm, 1, 1, pv);
    for (int d = 0; d < kDirectionCount; ++d) {
      const TApproachWideTimingPlanRecord& speed = ip.TimingPlan[0].ApproachData[d].ApproachWide;  // fields packed
      EXPECT_NEAR(speed.BandSpeed[scPostedSpeedLimit], c.mph, 1e-4);
      EXPECT_NEAR(speed.BandSpeed[scPostedSpeedLimit] * SpeedUnitFactor[static_cast<int>(c.unit)], c.inUnit, 1e-4);
      EXPECT_FLOAT_EQ(speed.BandSpeed[scDesignSpeed], 27.976f);
      EXPECT_NEAR(speed.BandSpeed[scBicycle], 9.971, 1e-3);
    }
  }
  EXPECT_FLOAT_EQ(DefaultPostedSpeedLimitMph(99), 25.0f);  // unknown unit counts as mph
}

// One-way rule: the approaches of the forbidden direction and its opposite get
// no default left turn; lanes and splits follow.
TEST(IntersectionParameters, OneWayArteryMovesTheDefaultLeftTurnToTheCrossStreet) {
  struct Case {
    DirectionIndex forbidden;
    bool arteryLeftTurn;
  };
  const Case cases[] = {{DIRight, false}, {DILeft, false}, {DIInto, true}, {DIOutof, true}};
  const auto plans = plansWithCycles({80});
  const std::vector<TDiagramTimingPlanRecord> dgm(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(DirectionNames[c.forbidden]);
    ArterialRecord art;
    art.ArterialWide.OneWayForbiddenDirection = c.forbidden;
    ModelPreferenceValues pv = prefs(2, 4, 1, 0);
    pv.LeftPhaseSeq = LeadPlusLag;
    const TIntersectionParameters ip(plans, art, dgm, 1, 1, pv);
    for (int d = 0; d < kDirectionCount; ++d) {
      const bool hasLeft = (d < 2) == c.arteryLeftTurn;
      const auto& ap = ip.TimingPlan[0].ApproachData[d];
      EXPECT_EQ(ap.ApproachWide.LeftPhaseSeq, hasLeft ? LeadPlusLag : None) << d;
      EXPECT_EQ(ip.Static.ApproachData[d].LaneGroupData[LftTrn].NumOfLanes, hasLeft ? 1 : 0) << d;
      EXPECT_EQ(ip.Static.ApproachData[d].LaneGroupData[Thru].NumOfLanes, 1) << d;
      EXPECT_EQ(ip.Static.ApproachData[d].LaneGroupData[RghtTrn].NumOfLanes, 0) << d;
      EXPECT_FLOAT_EQ(ap.MovementData[Through].Split, hasLeft ? 25 : 50) << d;
      EXPECT_FLOAT_EQ(ap.MovementData[LeftTurn].Split, hasLeft ? 25 : 0) << d;
      // Capacity and queue belong to the artery whatever the one-way rule.
      EXPECT_EQ(ip.Static.ApproachData[d].ApproachWide.DownStreamCapacity, d < 2 ? 1900 : 0);
    }
  }
}

TEST(IntersectionParameters, ThroughBandActionOutsideDesignSpeedNeverStarts) {
  struct Case {
    BandActionIndex preferred;
    BandActionIndex otherCategories;
  };
  const Case cases[] = {{BATaperStart, BATaper},          {BAClipOrStart, BAClip}, {BAStart, BAStart},
                        {BAClipAndStart, BAClipAndStart}, {BATaper, BATaper},      {BAContinue, BAContinue}};
  const auto plans = plansWithCycles({80});
  const std::vector<TDiagramTimingPlanRecord> dgm(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(BandActionLabels[c.preferred]);
    ModelPreferenceValues pv = prefs(2, 4, 1, 0);
    pv.BandAction = c.preferred;
    const TIntersectionParameters ip(plans, twoWayArtery(), dgm, 1, 1, pv);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(ip.TimingPlan[0].BandParameter[scDesignSpeed][r][BSThrough].Action, c.preferred);
      for (int cat = scPostedSpeedLimit; cat < kSpeedCategoryCount; ++cat)
        EXPECT_EQ(ip.TimingPlan[0].BandParameter[cat][r][BSThrough].Action, c.otherCategories) << cat;
      EXPECT_EQ(ip.TimingPlan[0].BandParameter[scBusSpeed][r][BSLagLeftTurn].Action, BAStop);
    }
  }
}

TEST(IntersectionParameters, NameOfIntAndIDShowsOnlyAPositiveID) {
  struct Case {
    int32_t id;
    const char* expected;
  };
  const Case cases[] = {{0, "Oak"}, {-3, "Oak"}, {12, "Oak (#12)"}, {1, "Oak (#1)"}};
  for (const Case& c : cases) {
    TIntersectionParameters ip;
    ip.Static.IntersectionWide.NameOfInt.set(QStringLiteral("Oak"));
    ip.Static.IntersectionWide.IDNumber = c.id;
    EXPECT_EQ(ip.NameOfIntAndID(), QString::fromUtf8(c.expected)) << c.id;
  }
  TIntersectionParameters unicode;
  unicode.Static.IntersectionWide.NameOfInt.set(QString::fromUtf8("Ca\xC3\xB1on"));
  unicode.Static.IntersectionWide.IDNumber = 4;
  EXPECT_EQ(unicode.NameOfIntAndID(), QString::fromUtf8("Ca\xC3\xB1on (#4)"));
}

TEST(IntersectionParameters, HasVolumesLooksAtOnePlan) {
  const auto plans = plansWithCycles({80, 90});
  const std::vector<TDiagramTimingPlanRecord> dgm(2);
  TIntersectionParameters ip(plans, twoWayArtery(), dgm, 1, 1, prefs(2, 4, 1, 0));
  EXPECT_FALSE(ip.HasVolumes(0));
  EXPECT_FALSE(ip.HasVolumes(1));
  ip.TimingPlan[1].ApproachData[DIOutof].LaneGroupData[RghtTrn].Volume = 1;
  EXPECT_FALSE(ip.HasVolumes(0));
  EXPECT_TRUE(ip.HasVolumes(1));
  EXPECT_FALSE(ip.HasVolumes(2));
  EXPECT_FALSE(ip.HasVolumes(-1));
}

// The band offsets come from the green bands, from the completed plan record,
// for every plan at its own cycle, both arterial directions and every speed
// category.
TEST(IntersectionParameters, BandOffsetsComeFromEachCompletedPlan) {
  const auto plans = plansWithCycles({80, 100});
  const std::vector<TDiagramTimingPlanRecord> dgm(2);
  const ArterialRecord art = twoWayArtery();
  const TIntersectionParameters ip(plans, art, dgm, 2, 4, prefs(2, 4, 1, 0));
  ASSERT_EQ(ip.TimingPlan.size(), 2u);
  const float cycles[2] = {80, 100};
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    TIntersectTimingPlanRecord expected = ip.TimingPlan[p];
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      for (int d = DIRight; d <= DILeft; ++d) {
        EXPECT_GT(expected.BandParameter[c][d][BSThrough].BandOffset, 0) << c << " " << d;
        expected.BandParameter[c][d][BSThrough].BandOffset = 0;
      }
    ResetNewBandOff(art, ip.Static, expected, kAllSpeedCategories, DIRight, cycles[p]);
    ResetNewBandOff(art, ip.Static, expected, kAllSpeedCategories, DILeft, cycles[p]);
    EXPECT_EQ(std::memcmp(&expected, &ip.TimingPlan[p], sizeof expected), 0);
  }
}

namespace {
class FixedPreferences : public IModelPreferences {
 public:
  ModelPreferenceValues v;
  ModelPreferenceValues Values() const override { return v; }
};
}  // namespace

// Without explicit values the preferences installed by the shell are used.
TEST(IntersectionParameters, DefaultsComeFromTheInstalledPreferences) {
  FixedPreferences fp;
  fp.v = prefs(3, 5, 2, 1);
  fp.v.FlashingDontWalkTime = 11;
  fp.v.LeftPhaseSeq = Lag;
  ScopedModelPreferences scope(&fp);
  const auto plans = plansWithCycles({120});
  const std::vector<TDiagramTimingPlanRecord> dgm(1);
  const TIntersectionParameters ip(plans, twoWayArtery(), dgm, 1, 2);
  EXPECT_FLOAT_EQ(ip.Static.ApproachData[DIInto].MovementData[Pedestrian].FlashingDontWalkTime, 11);
  EXPECT_FLOAT_EQ(ip.Static.ApproachData[DIRight].MovementData[Through].StartUpLostTime, 3);
  EXPECT_EQ(ip.TimingPlan[0].ApproachData[DILeft].ApproachWide.LeftPhaseSeq, Lag);
  EXPECT_FLOAT_EQ(ip.TimingPlan[0].BandParameter[1][1][BSThrough].BandWidth, 30 - 3 - 5 - 2 + 1);
  EXPECT_EQ(ip.Static.IntersectionWide.NameOfInt.get(), QStringLiteral("Intersection #2"));
}

// Bytes outside their type in a damaged artery, diagram or preference record
// do not reach the new intersection.
TEST(IntersectionParameters, OutOfRangeInputsFallBackToValidValues) {
  const auto plans = plansWithCycles({80, 80});
  std::vector<TDiagramTimingPlanRecord> dgm(1);  // one plan short
  dgm[0].OffsetReference = static_cast<OffsetReferenceIndex>(40);
  ArterialRecord art = twoWayArtery();
  art.ArterialWide.StaticOffsetReference = EndWalk;
  ModelPreferenceValues pv = prefs(2, 4, 1, 0);
  pv.LeftPhaseSeq = static_cast<SequenceIndex>(9);
  pv.BandAction = static_cast<BandActionIndex>(200);
  const TIntersectionParameters ip(plans, art, dgm, 1, 1, pv);
  EXPECT_EQ(ip.TimingPlan[0].IntersectionWide.OffsetReference, BeginThrough);
  EXPECT_EQ(ip.TimingPlan[1].IntersectionWide.OffsetReference, EndWalk);
  EXPECT_LT(ip.TimingPlan[0].ApproachData[DIRight].ApproachWide.LeftPhaseSeq, kSequenceCount);
  EXPECT_LT(ip.TimingPlan[0].BandParameter[0][0][BSThrough].Action, kBandActionCount);
}

TEST(IntersectionParameters, NoNetworkPlansGiveNoPlanRecords) {
  const TIntersectionParameters ip({}, twoWayArtery(), {}, 1, 1, prefs(2, 4, 1, 0));
  EXPECT_TRUE(ip.TimingPlan.empty());
  EXPECT_EQ(ip.Static.IntersectionWide.NameOfInt.get(), QStringLiteral("Intersection #1"));
}
