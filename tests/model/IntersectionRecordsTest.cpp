// Stored intersection records: layout, zero fill, short names, the compass
// and direction tables.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "model/VoVars.h"

namespace {

template <class T>
void putLE(std::vector<uint8_t>& buf, size_t off, T v) {
  std::memcpy(buf.data() + off, &v, sizeof v);
}

template <class T>
bool allBytesAre(const T& rec, uint8_t value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&rec);
  for (size_t i = 0; i < sizeof(T); ++i)
    if (p[i] != value) return false;
  return true;
}

// Construction over memory full of garbage must leave every byte zero.
template <class T>
void expectZeroFilledOnConstruction() {
  alignas(T) unsigned char storage[sizeof(T)];
  std::memset(storage, 0xCD, sizeof storage);
  T* rec = new (storage) T;
  EXPECT_TRUE(allBytesAre(*rec, 0)) << typeid(T).name();
  std::memset(storage, 0x5A, sizeof storage);
  rec->Clear();
  EXPECT_TRUE(allBytesAre(*rec, 0)) << typeid(T).name();
  rec->~T();
}

}  // namespace

TEST(IntersectionRecords, EveryRecordIsZeroFilledWhenCreatedAndCleared) {
  expectZeroFilledOnConstruction<TIntersectStaticRecord>();
  expectZeroFilledOnConstruction<TIntersectTimingPlanRecord>();
  expectZeroFilledOnConstruction<TGPSPositionMeasurement>();
  expectZeroFilledOnConstruction<TPseudoStaticIntersectRecord>();
  expectZeroFilledOnConstruction<BandSourceRecord>();
  expectZeroFilledOnConstruction<TLinkStyleRecord>();
}

// Fields land on the bytes the file layout gives them.
TEST(IntersectionRecords, FieldsLandOnTheirFileOffsets) {
  TIntersectStaticRecord st;
  st.ApproachData[DIRight].ApproachWide.PermittedLeftTurn = 0xA1;
  st.ApproachData[DIOutof].LaneGroupData[RghtTrn].Reserved = 0xA2;
  st.NextLinkedInt[LTBandPrimaryLeft].NIntersect = 0xA3A4;
  st.IntersectionWide.OverridingSplitUnit = seconds;
  const auto* sb = reinterpret_cast<const uint8_t*>(&st);
  EXPECT_EQ(sb[188], 0xA1);
  EXPECT_EQ(sb[188 + 3 * 730 + 682 + 2 * 16 + 15], 0xA2);
  EXPECT_EQ(sb[3107], 0xA2);  // the last byte of the record
  EXPECT_EQ(sb[168 + 4 * 4 + 2], 0xA4);
  EXPECT_EQ(sb[168 + 4 * 4 + 3], 0xA3);
  EXPECT_EQ(sb[151], 1);

  TIntersectTimingPlanRecord plan;
  plan.BandParameter[scBicycle][DILeft][BSRightTurn].Action = BAClipAndStart;
  plan.BandParameter[scBicycle][DILeft][BSRightTurn].DrawLayer = 0x44;
  plan.LinkDisplayStyle[1].LinkLineStyle = 0x55;
  plan.ApproachData[DIInto].ApproachWide.BandSpeed[scLightRailSpeed] = 1.0f;
  const auto* pb = reinterpret_cast<const uint8_t*>(&plan);
  EXPECT_EQ(pb[1519 + 8], 7);  // band entry (4, 1, 3) starts at 1519
  EXPECT_EQ(pb[1519 + 20], 0x44);
  EXPECT_EQ(pb[1549], 0x55);
  // 1.0f = 00 00 80 3F at approach DIInto (20 + 2 x 170) + 4 + 3 x 4.
  const size_t speed = 20 + 2 * 170 + 4 + 3 * 4;
  EXPECT_EQ(pb[speed + 2], 0x80);
  EXPECT_EQ(pb[speed + 3], 0x3F);
}

// A hand-made plan record read in place and written back unchanged, bits
// without a meaning included.
TEST(IntersectionRecords, PlanRecordRoundTripsByteForByteKeepingUnknownBits) {
  std::vector<uint8_t> bytes(1550, 0);
  putLE<float>(bytes, 0, 37.5f);                        // Offset
  bytes[4] = 12;                                        // AdjustedCycle: UncoordinatedSpecifiedCL
  bytes[5] = 0xF3;                                      // TimingOptions: both locks and unknown high bits
  bytes[6] = 1;                                         // OneWayDeniedDirection DILeft
  bytes[7] = 17;                                        // OffsetReference EndYellow
  bytes[9] = 0x0A;                                      // ExclusionFlags: transition, lock timings
  bytes[10] = 0x99;                                     // ControlType kept as it is
  bytes[11] = 3;                                        // ptShortway
  putLE<float>(bytes, 12, 95.0f);                       // UserSpecifiedCycleLength
  bytes[16] = 1;                                        // UtdfLockTimings
  bytes[17] = 1;                                        // UtdfMaster
  bytes[18] = 2;                                        // UtdfYield
  bytes[19] = 0x5A;                                     // reserved, kept as it is
  bytes[20 + 170 + 0] = 5;                              // DILeft LeftPhaseSeq SplitLag
  putLE<float>(bytes, 20 + 170 + 24 + 14, 33.0f);       // DILeft LeftTurn split
  bytes[20 + 170 + 24 + 14 + 5] = 0xFD;                 // its options, unknown bits set
  putLE<float>(bytes, 20 + 170 + 24 + 14 + 6, 12.5f);   // the split of the first phase of its sequence
  putLE<uint16_t>(bytes, 20 + 3 * 170 + 80 + 30, 640);  // DIOutof LftTrn volume
  putLE<float>(bytes, 1519 + 16, 1.0f / 48.0f);         // band (4, 1, 3) interval
  putLE<uint32_t>(bytes, 1540 + 5, 0x00112233);         // DILeft link colour
  bytes[1549] = 0x81;

  TIntersectTimingPlanRecord plan;
  std::memcpy(&plan, bytes.data(), bytes.size());
  EXPECT_FLOAT_EQ(plan.IntersectionWide.Offset, 37.5f);
  EXPECT_EQ(plan.IntersectionWide.AdjustedCycle, UncoordinatedSpecifiedCL);
  EXPECT_TRUE(plan.IntersectionWide.TimingOptions & kTimingOptionOffsetLocked);
  EXPECT_TRUE(plan.IntersectionWide.TimingOptions & kTimingOptionCycleLengthLocked);
  EXPECT_EQ(plan.IntersectionWide.OneWayDeniedDirection, DILeft);
  EXPECT_EQ(plan.IntersectionWide.OffsetReference, EndYellow);
  EXPECT_EQ(plan.IntersectionWide.ExclusionFlags, (1 << TransitionOptimizeExcluded) | (1 << LockTimingsExcluded));
  EXPECT_EQ(plan.IntersectionWide.PlanTransitionMode, ptShortway);
  EXPECT_FLOAT_EQ(plan.IntersectionWide.UserSpecifiedCycleLength, 95.0f);
  EXPECT_EQ(plan.IntersectionWide.UtdfLockTimings, 1);
  EXPECT_EQ(plan.IntersectionWide.UtdfMaster, 1);
  EXPECT_EQ(plan.IntersectionWide.UtdfYield, 2);
  EXPECT_EQ(plan.ApproachData[DILeft].ApproachWide.LeftPhaseSeq, SplitLag);
  EXPECT_FLOAT_EQ(plan.ApproachData[DILeft].MovementData[LeftTurn].Split, 33.0f);
  EXPECT_TRUE(plan.ApproachData[DILeft].MovementData[LeftTurn].MovementTimingOptions &
              kMovementOptionYellowTrapAllowed);
  EXPECT_FLOAT_EQ(plan.ApproachData[DILeft].MovementData[LeftTurn].SequenceSplit[0], 12.5f);
  EXPECT_EQ(plan.ApproachData[DIOutof].LaneGroupData[LftTrn].Volume, 640);
  EXPECT_FLOAT_EQ(plan.BandParameter[4][1][3].Interval, 1.0f / 48.0f);
  EXPECT_EQ(plan.LinkDisplayStyle[DILeft].LinkColor, 0x00112233u);

  // A copy (as undo and the clipboard make) writes back the same bytes.
  const TIntersectTimingPlanRecord copy = plan;
  EXPECT_EQ(std::memcmp(&copy, bytes.data(), bytes.size()), 0);
}

TEST(IntersectionRecords, NamesAreCutAt63BytesOnACharacterBoundary) {
  struct Case {
    const char* what;
    QString name;
    int storedLength;
    QString readBack;
  };
  const QString ascii70 = QString(70, QChar('a'));
  // 62 ASCII bytes, then a 2-byte character that would end at byte 64.
  const QString straddling = QString(62, QChar('b')) + QString::fromUtf8("\xC3\xA9") + QString(6, QChar('c'));
  // 60 ASCII bytes, then a 3-byte character ending exactly at byte 63.
  const QString exact = QString(60, QChar('d')) + QString::fromUtf8("\xE2\x82\xAC") + QString(7, QChar('e'));
  const Case cases[] = {
      {"70 ASCII bytes", ascii70, 63, QString(63, QChar('a'))},
      {"character across byte 63", straddling, 62, QString(62, QChar('b'))},
      {"character ending at byte 63", exact, 63, QString(60, QChar('d')) + QString::fromUtf8("\xE2\x82\xAC")},
      {"short", QStringLiteral("Oak"), 3, QStringLiteral("Oak")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.name.toUtf8().size(), c.storedLength);
    TIntersectStaticRecord st;
    std::memset(static_cast<void*>(&st.IntersectionWide.NameOfInt), 0xEE, 64);  // stale bytes
    st.IntersectionWide.NameOfInt.set(c.name);
    const auto* b = reinterpret_cast<const uint8_t*>(&st);
    EXPECT_EQ(b[0], c.storedLength);
    for (int i = 1 + c.storedLength; i < 64; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(st.IntersectionWide.NameOfInt.get(), c.readBack);
  }
}

// Older files hold names cut inside a character; they read without harm.
TEST(IntersectionRecords, BrokenNameTailFromAnOlderFileDecodesLeniently) {
  std::vector<uint8_t> bytes(1060, 0);
  const std::string name = std::string(62, 'x') + "\xC3";  // cut after the lead byte of "é"
  bytes[0] = 63;
  std::memcpy(bytes.data() + 1, name.data(), name.size());
  bytes[64] = 200;  // Notes: length above capacity (damaged)
  TIntersectStaticRecord st;
  std::memcpy(&st, bytes.data(), bytes.size());
  const QString got = st.IntersectionWide.NameOfInt.get();
  EXPECT_TRUE(got.startsWith(QString(62, QChar('x'))));
  EXPECT_LE(got.size(), 63);
  EXPECT_EQ(st.IntersectionWide.Notes.length(), 63);
  EXPECT_EQ(st.IntersectionWide.Notes.get(), QString(63, QChar(0)));
}

TEST(IntersectionRecords, EnumerationsHaveTheirStoredOrderAndLabels) {
  static_assert(DIOutof == 3 && West == 7 && Pedestrian == 3 && RghtTrn == 2 && LTBandPrimaryLeft == 4);
  static_assert(EndYellow == 17 && UncoordinatedSpecifiedCL == 12 && SplitLag == 5);
  static_assert(PL_RestrictedCombosOnly == 2 && SFFixedPercentage == 2 && ptShortway == 3 && seconds == 1);
  static_assert(LockTimingsExcluded == 3 && scBicycle == 4 && BSRightTurn == 3 && BAClipAndStart == 7);
  static_assert(boTimeOfDay == 2);
  EXPECT_STREQ(OffsetReferenceLabels[BeginThrough], "Start of first through movement");
  EXPECT_STREQ(OffsetReferenceLabels[EndWalk], "Start of arterial phase FDW");
  EXPECT_STREQ(OffsetReferenceLabels[End2ndLeftTurnYellow], "Start of first left-turn movement red");
  EXPECT_STREQ(OffsetReferenceLabels[EndYellow], "Start of arterial phase red");
  EXPECT_STREQ(AdjustCycLenLabels[TwoThirdsCL], "Two-thirds: 2/3 x");
  EXPECT_STREQ(AdjustCycLenLabels[UncoordinatedImpliedCL], "Uncoordinated, implied");
  EXPECT_STREQ(SequenceLabels[LeadPlusLag], "Lead+Lag");
  EXPECT_STREQ(PhaseSequenceLockLabels[PL_RestrictedCombosOnly], "Restricted");
  EXPECT_STREQ(PlanTransitionModeLabels[ptSubtract], "Subtract");
  EXPECT_STREQ(SpeedCategoryNames[scLightRailSpeed], "Light Rail Speed");
  EXPECT_STREQ(SpeedCategoryShortNames[scBusSpeed], "BusS");
  EXPECT_STREQ(BandActionLabels[BAClipOrStart], "Clip/Start");
  EXPECT_STREQ(BandActionLabels[BAClipAndStart], "Clip & Start");
  EXPECT_STREQ(DirectionNames[DIOutof], "OutOf");
  EXPECT_STREQ(ArtOrientationNames[East], "East");
}

// The compass table checked against rules stated elsewhere: right-bound keeps
// its own orientation, DILeft is the opposite orientation, DIOutof the
// opposite of DIInto and, for a compass orientation, a quarter turn clockwise.
TEST(IntersectionRecords, CompassTableFollowsTheOppositeAndQuarterTurnRules) {
  for (int o = 0; o < kArtOrientationCount; ++o) {
    SCOPED_TRACE(ArtOrientationNames[o]);
    const auto* row = CompassTable[o];
    EXPECT_EQ(row[DIRight], o);
    EXPECT_EQ(row[DILeft], OppositeOrientation[o]);
    EXPECT_EQ(row[DIOutof], OppositeOrientation[row[DIInto]]);
    EXPECT_EQ(OppositeOrientation[OppositeOrientation[o]], o);
    if (o >= North) {
      EXPECT_EQ(row[DIOutof], QuarterTurnOrientation[o]);
      EXPECT_EQ(QuarterTurnOrientation[QuarterTurnOrientation[QuarterTurnOrientation[QuarterTurnOrientation[o]]]], o);
    }
  }
  for (int d = 0; d < kDirectionCount; ++d) {
    EXPECT_NE(OppositeDirection[d], d);
    EXPECT_EQ(OppositeDirection[OppositeDirection[d]], d);
  }
  EXPECT_EQ(QuarterTurnOrientation[North], East);
  EXPECT_EQ(QuarterTurnOrientation[West], North);
  // Spot rows as printed: East-bound artery.
  EXPECT_EQ(CompassTable[East][DIInto], North);
  EXPECT_EQ(CompassTable[OrInto][DIInto], OrLeft);
}

// The linked-artery directions derived from the compass table match the table
// the green bands list for compass orientations ([d][other S][this T]).
TEST(IntersectionRecords, LinkedArteryDirectionMatchesTheListedTable) {
  const int listed[4][4][4] = {
      {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 0, 1}, {3, 2, 1, 0}},
      {{1, 0, 2, 3}, {0, 1, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}},
      {{2, 3, 0, 1}, {3, 2, 1, 0}, {1, 0, 2, 3}, {0, 1, 3, 2}},
      {{3, 2, 1, 0}, {2, 3, 0, 1}, {0, 1, 3, 2}, {1, 0, 2, 3}},
  };
  for (int d = 0; d < 4; ++d)
    for (int s = 0; s < 4; ++s)
      for (int t = 0; t < 4; ++t)
        EXPECT_EQ(LinkedArteryDirection(d, North + s, North + t), listed[d][s][t])
            << "d " << d << " S " << s << " T " << t;
  // Without a common compass reference the direction is kept.
  EXPECT_EQ(LinkedArteryDirection(DIInto, North, OrRight), DIInto);
}

TEST(IntersectionRecords, UnplacedMarkerIsTheNearestSingleTo2e33) {
  TIntersectStaticRecord st;
  st.IntersectionWide.XNtwrk = kUnplacedPosition;
  const auto* b = reinterpret_cast<const uint8_t*>(&st);
  // 2.0e33 as binary32 is 0x76C53719.
  EXPECT_EQ(b[140], 0x19);
  EXPECT_EQ(b[141], 0x37);
  EXPECT_EQ(b[142], 0xC5);
  EXPECT_EQ(b[143], 0x76);
  EXPECT_TRUE(IsUnplaced(st.IntersectionWide.XNtwrk));
  EXPECT_TRUE(IsUnplaced(static_cast<float>(2.0e33)));
  EXPECT_FALSE(IsUnplaced(0.0f));  // 0 is a real position
  EXPECT_FALSE(IsUnplaced(1.0e33f));
}

TEST(IntersectionRecords, CycleMultipliersAndUnitFactors) {
  struct Case {
    AdjustCycLenIndex code;
    double localCycleOf120;
  };
  const Case cases[] = {{Full, 120},
                        {Half, 60},
                        {DoubleCL, 240},
                        {TwoThirdsCL, 80},
                        {ThreeHalvesCL, 180},
                        {OneThirdCL, 40},
                        {TripleCL, 360},
                        {ThreeFourthsCL, 90},
                        {FourThirdsCL, 160},
                        {OneFourthCL, 30},
                        {QuadrupleCL, 480},
                        {UncoordinatedImpliedCL, 120},
                        {UncoordinatedSpecifiedCL, 120}};
  for (const Case& c : cases)
    EXPECT_NEAR(120 * CycleMultiplier[c.code], c.localCycleOf120, 1e-9) << AdjustCycLenLabels[c.code];
  // 5280 feet in each distance unit; 60 mph in each speed unit.
  const double mile[] = {5280, 1760, 1, 1609.344, 1.609344};
  for (int u = 0; u < kDistUnitCount; ++u) EXPECT_NEAR(5280 * DistanceUnitFactor[u], mile[u], 1e-9);
  const double sixty[] = {88, 88.0 / 3, 60, 26.8224, 96.56064};
  for (int u = 0; u < kSpeedUnitCount; ++u) EXPECT_NEAR(60 * SpeedUnitFactor[u], sixty[u], 1e-9);
  EXPECT_DOUBLE_EQ(SpeedFactorOf(SpeedUnitIndex::kph), 1.609344);
  EXPECT_DOUBLE_EQ(SpeedFactorOf(static_cast<SpeedUnitIndex>(7)), 1.0);
  EXPECT_DOUBLE_EQ(DistanceFactorOf(DistUnitIndex::meter), 0.3048);
  EXPECT_DOUBLE_EQ(DistanceFactorOf(static_cast<DistUnitIndex>(5)), 1.0);
  // 88 ft/s covers 1,000 ft in 11.36 s.
  EXPECT_NEAR(kTravelTimeFactor * 1000 / 60, 1000.0 / 88, 1e-12);
}

TEST(IntersectionRecords, PositionsCompareWithoutTheirNames) {
  TGPSPositionMeasurement a, b;
  a.Name.set(QString::fromUtf8(kCalculatedFromLayoutName));
  b.Name.set(QStringLiteral("GPS"));
  a.Latitude = b.Latitude = 0.7;
  a.Longitude = b.Longitude = -1.4;
  a.Altitude = b.Altitude = 200;
  EXPECT_TRUE(a == b);
  b.Altitude = 201;
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.Name.length(), 26);
}
