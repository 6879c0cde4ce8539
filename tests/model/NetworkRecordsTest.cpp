/*
 * Checks the stored byte layout, default values and range handling of the network, diagram and
 * arterial records, then the shared document context and the replaceable shell services. The
 * default-layout tests start from junk memory, run a default routine or constructor, and compare
 * the result through bytesOf with a vector built by hand from offsets, so a moved field, a changed
 * size or an uncleared byte fails. The fixture resets the document singleton around each test and
 * installs fake preferences first, because both the defaults and the reset read them. The
 * ShellServices tests use no fixture, so they start from the null objects.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "appbase/NetworkRecords.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"

namespace {

// Copies the object representation, so comparisons also cover bytes that have no named field. T
// must be trivially copyable for memcpy to be defined. The vector's length is sizeof(T), so
// comparing with an expected vector checks the record size too.
template <class T>
std::vector<uint8_t> bytesOf(const T& rec) {
  std::vector<uint8_t> v(sizeof(T));
  std::memcpy(v.data(), &rec, sizeof(T));
  return v;
}

// Little-endian bytes of an IEEE single, written out by hand in the cases below.
void put(std::vector<uint8_t>& v, size_t at, std::initializer_list<uint8_t> bytes) {
  // at() throws on an offset past the end, so a wrong offset in a case fails the test instead of
  // writing outside the vector.
  for (uint8_t b : bytes) v.at(at++) = b;
}

// A record first filled with junk, so a default routine that forgets to clear
// a byte shows up.
template <class T>
T junkFilled() {
  // The constructor runs first and the junk goes over its result, so nothing the constructor set
  // can hide a gap in the routine under test. The cast to void* tells the compiler that
  // overwriting a class object is intended.
  T rec;
  std::memset(static_cast<void*>(&rec), 0xAB, sizeof(T));
  return rec;
}

// Values() returns a copy of the public member at each call, so a test can change values at any
// time and the next default routine sees it.
class FakePreferences : public IModelPreferences {
 public:
  ModelPreferenceValues values;
  ModelPreferenceValues Values() const override { return values; }
};

// Member order matters: prefs_ is built before installPrefs_ and destroyed after it, so the
// installed pointer is withdrawn while the fake still exists. Both outlive TearDown, whose reset
// reads the preferences again.
class NetworkRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the reset, which builds the default network record from this value; in
    // the other order the document would start with the fake's previous extent.
    prefs_.values.MinimumIntExtentFt = 30.0f;
    DocumentContext::instance().reset();
  }
  void TearDown() override { DocumentContext::instance().reset(); }

  FakePreferences prefs_;
  ScopedModelPreferences installPrefs_{&prefs_};
};

// Enumeration positions are stored values: a reordering would corrupt files.
static_assert(TimeLocation == 2 && AV2Cycles == 1 && AV8Cycles == 7 && NoCycles == 3);
// These checks run at compile time. Pinning a later enumerator such as SPRed == 3 also catches an
// insertion or removal before it, as that would shift its number.
static_assert(NetworkMaximumSatFlow == 2 && SPRed == 3 && coCycleLengthLocked == 2);
static_assert(OROptimizeInPrefixedSections == 2 && FLSplit == 3 && TIntersectionLabels == 6);
static_assert(TPLeftAxis == 5 && TPLeftAxisMinorTicks == 9 && naDisplayForwardDirection == 14);
static_assert(naDisplayBicycleBandAction == 23 && wsMaximized == 2 && fsStrikeOut == 3);
static_assert(psClear == 5 && psAlternate == 8);
// Scoped enumerations do not convert to int by themselves, hence the casts.
static_assert(int(DistUnitIndex::kmeter) == 4 && int(SpeedUnitIndex::mph) == 2 && int(SpeedUnitIndex::kph) == 4);

TEST_F(NetworkRecordsTest, DefaultNetworkStaticMatchesLayout) {
  // 591 is the whole record size. The last field written below takes bytes 587 to 590, so it ends
  // exactly at the record's end.
  std::vector<uint8_t> expected(591, 0);
  expected[573] = 1;                             // HideBackgroundMap
  put(expected, 580, {0xD8, 0xD8, 0x60, 0x00});  // BackgroundColor 0x0060D8D8
  // 30.0 is 1.875 * 2^4, which gives 0x41F00000; stored low byte first, that is 00 00 F0 41.
  put(expected, 587, {0x00, 0x00, 0xF0, 0x41});  // MinimumIntExtentFt 30.0 from the preferences

  auto rec = junkFilled<TNetworkStaticRecord>();
  SetNetworkStaticToDefault(rec);
  EXPECT_EQ(bytesOf(rec), expected);

  // The explicit form ignores the preferences.
  put(expected, 587, {0x00, 0x00, 0x48, 0x42});  // 50.0
  // The same record is reused without new junk. Just the four extent bytes differ from the first
  // expectation: the argument wins over the 30.0 still held by the fake preferences.
  SetNetworkStaticToDefault(rec, 50.0f);
  EXPECT_EQ(bytesOf(rec), expected);
}

TEST_F(NetworkRecordsTest, DefaultNetworkTimingPlanMatchesLayout) {
  std::vector<uint8_t> expected(168, 0);
  const char name[] = "Timing Plan 1";
  // The name is stored as a length byte followed by its characters. "Timing Plan 1" has 13, so
  // they fill bytes 1 to 13, and the unused rest of the field has to be zero.
  expected[0] = 13;
  for (int i = 0; i < 13; ++i) expected[1 + i] = uint8_t(name[i]);
  put(expected, 128, {0x00, 0x00, 0xA0, 0x42});  // CycleLength 80.0
  expected[164] = 3;                             // SynchedStartPhase SPRed
  expected[165] = 0;                             // SynchedMovement Through
  expected[166] = 4;                             // SynchedArtOrientation North

  auto rec = junkFilled<TNetworkTimingPlanRecord>();
  SetNetworkTimingPlanToDefault(rec);
  EXPECT_EQ(bytesOf(rec), expected);
  // Ties the two routines together: what the default routine writes has to be what
  // IsSynchReferenceDefault recognises, or CopySynchReferenceIfDefault would never copy into a
  // fresh plan.
  EXPECT_TRUE(IsSynchReferenceDefault(rec));
}

TEST_F(NetworkRecordsTest, FreshRecordsAreZeroFilledAndTwoWay) {
  // Placement into junk memory: the record's own initialisation must clear
  // it, all but the forbidden direction, which is DIInto: a fresh artery is
  // two-way, as a new diagram's is.
  alignas(8) unsigned char buf[sizeof(ArterialRecord)];
  std::memset(buf, 0xCD, sizeof buf);
  // No parentheses after the type: with them the language could zero the memory before the
  // constructor runs, and a member lacking an initialiser would go unnoticed. This way it keeps
  // its 0xCD.
  auto* art = new (buf) ArterialRecord;
  std::vector<uint8_t> expected(212, 0);
  expected[130] = DIInto;
  EXPECT_EQ(bytesOf(*art), expected);
  EXPECT_FALSE(art->ArterialWide.isOneWay());
  // An object made by placement new in a local buffer is not destroyed automatically, so the
  // destructor is called by hand.
  art->~ArterialRecord();

  // Clear() has to give plain zeros in all 65 bytes. That differs from the defaults for the same
  // record type, which set a height, a top margin and a cycle choice.
  auto plan = junkFilled<TDiagramTimingPlanRecord>();
  plan.Clear();
  EXPECT_EQ(bytesOf(plan), std::vector<uint8_t>(65, 0));
}

// The horizontal scale depends on the distance unit: 300 for the short units, foot and meter, and
// 1 for mile and kmeter. The other expected bytes are the same for all four units.
TEST_F(NetworkRecordsTest, DiagramDefaultsMatchLayout) {
  struct Case {
    DistUnitIndex unit;
    uint8_t hscale[4];
  };
  const Case cases[] = {
      {DistUnitIndex::foot, {0x00, 0x00, 0x96, 0x43}},    // 300.0
      {DistUnitIndex::meter, {0x00, 0x00, 0x96, 0x43}},   // 300.0
      {DistUnitIndex::mile, {0x00, 0x00, 0x80, 0x3F}},    // 1.0
      {DistUnitIndex::kmeter, {0x00, 0x00, 0x80, 0x3F}},  // 1.0
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> expected(18, 0);
    expected[2] = 1;                             // CenterDiagramOnPage
    put(expected, 4, {0x00, 0x00, 0x10, 0x41});  // Width 9.0
    put(expected, 8, {0x00, 0x00, 0x80, 0x3F});  // LeftMargin 1.0
    // Bytes 12 to 15 are the single field that changes between cases; 300.0 is 1.171875 * 2^8, or
    // 0x43960000.
    put(expected, 12, {c.hscale[0], c.hscale[1], c.hscale[2], c.hscale[3]});
    expected[16] = 1;  // AutoHScale
    expected[17] = 5;  // ZoomScale as given
    auto rec = junkFilled<TDiagramStaticRecord>();
    SetDiagramStaticToDefault(rec, c.unit, 5);
    EXPECT_EQ(bytesOf(rec), expected) << int(c.unit);
  }

  std::vector<uint8_t> expected(65, 0);
  put(expected, 0, {0x00, 0x00, 0xD0, 0x40});  // Height 6.5
  put(expected, 4, {0x00, 0x00, 0x80, 0x3F});  // TopMargin 1.0
  expected[12] = 1;                            // AV2Cycles
  auto plan = junkFilled<TDiagramTimingPlanRecord>();
  SetDiagramTimingPlanToDefault(plan);
  EXPECT_EQ(bytesOf(plan), expected);
}

// Pins the last 12 bytes of the 212-byte record: four directions of three bytes each, starting at
// 200. Within a direction the order is ShowFlow, ShowAllClippedBand, FlowSpeedCategory. Each of
// the three assignments changes one different byte of a different direction, so swapped fields or
// directions show up, while DIRight keeps the plain default.
TEST_F(NetworkRecordsTest, FlowVisibilityBytePositions) {
  ArterialRecord art;
  SetFlowVisibilityToDefault(art.FlowVisibility);
  art.FlowVisibility[DIInto].ShowFlow = NoCycles;
  art.FlowVisibility[DIOutof].ShowAllClippedBand = 1;
  art.FlowVisibility[DILeft].FlowSpeedCategory = 1;
  const auto b = bytesOf(art);
  std::vector<uint8_t> tail(b.begin() + 200, b.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{1, 0, 0,     // DIRight: alternating
                                        1, 0, 1,     // DILeft: posted speed limit flow
                                        3, 0, 0,     // DIInto: no cycles
                                        1, 1, 0}));  // DIOutof: all-clipped band
}

// The accepted range is 0 to 43199. The cases sit on both sides of each limit, so 43199 is
// returned as stored while 43200 gives 0, and the INT_MIN and INT_MAX cases cover the extremes of
// the type.
TEST_F(NetworkRecordsTest, FirstCycleDisplayedOutsideRangeCountsAsZero) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},  {1, 1},       {43199, 43199}, {43200, 0},
                                               {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
  for (auto [stored, used] : cases) {
    TNetworkTimingPlanRecord rec;
    rec.FirstCycleDisplayed = stored;
    EXPECT_EQ(rec.firstCycleDisplayed(), used) << stored;
  }
}

// Only DIRight and DILeft make an artery one-way. DIOutof and the value 200, which matches none of
// the four directions, show that a test for "anything but DIInto" would be wrong.
TEST_F(NetworkRecordsTest, OneWayOnlyWhenAnArteryDirectionIsForbidden) {
  const std::pair<uint8_t, bool> cases[] = {
      {DIRight, true}, {DILeft, true}, {DIInto, false}, {DIOutof, false}, {200, false}};
  for (auto [dir, oneWay] : cases) {
    TArterialWideRecord wide;
    wide.OneWayForbiddenDirection = DirectionIndex(dir);
    EXPECT_EQ(wide.isOneWay(), oneWay) << int(dir);
  }
}

TEST_F(NetworkRecordsTest, CycleOptionsAreBitsOfByte146) {
  TNetworkTimingPlanRecord rec;
  rec.setCycleOption(coCycleLengthLocked, true);
  rec.setCycleOption(coShowCycleTimeOfDay, true);
  // Each option's enumerator is its bit number: coCycleLengthLocked is 2 and gives 0x04,
  // coShowCycleTimeOfDay is 0 and gives 0x01, together 0x05. Clearing one afterwards has to leave
  // the other set.
  EXPECT_EQ(bytesOf(rec)[146], 0x05);
  rec.setCycleOption(coShowCycleTimeOfDay, false);
  EXPECT_EQ(bytesOf(rec)[146], 0x04);
  EXPECT_TRUE(rec.hasCycleOption(coCycleLengthLocked));
  EXPECT_FALSE(rec.hasCycleOption(coDisplayNowCycle));
}

TEST_F(NetworkRecordsTest, LabelTables) {
  const char* const diagramTypes[] = {"Time-Space", "Platoon-Progression", "Time-Location"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(diagramTypeLabel(i), QString::fromLatin1(diagramTypes[i]));
  const char* const flows[] = {"All", "Alternating", "Alternate 2", "No"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(showFlowLabel(i), QString::fromLatin1(flows[i]));
  // Index 3 is past the end here but is the last valid flow label, so the two tables need separate
  // limits. An index outside a table gives an empty string.
  for (int bad : {-1, 3, 255}) EXPECT_TRUE(diagramTypeLabel(bad).isEmpty()) << bad;
  for (int bad : {-1, 4}) EXPECT_TRUE(showFlowLabel(bad).isEmpty()) << bad;
}

TEST_F(NetworkRecordsTest, BackgroundMapPathsStayInsideTheirField) {
  TNetworkStaticRecord rec;
  // The accented letter checks that the text survives the conversion to bytes and back. The other
  // path is still empty, so setting one does not touch its neighbour.
  rec.setBackgroundMapFileRel(QStringLiteral("maps/Ré 1.png"));
  EXPECT_EQ(rec.backgroundMapFileRel(), QStringLiteral("maps/Ré 1.png"));
  EXPECT_TRUE(rec.backgroundMapFileAbs().isEmpty());

  // Too long: cut so that the terminator still fits; "é" is two bytes and is
  // not split at the cut (258 'a' + é would need 260 bytes).
  rec.setBackgroundMapFileAbs(QString(258, QLatin1Char('a')) + QStringLiteral("é"));
  EXPECT_EQ(rec.backgroundMapFileAbs(), QString(258, QLatin1Char('a')));
  // The field starts at byte 24, and index 258 in it is where the first byte of "é" would have
  // gone. A zero there shows that neither half of the letter was stored.
  EXPECT_EQ(bytesOf(rec)[24 + 258], 0);
  EXPECT_EQ(rec.backgroundMapFileRel(), QStringLiteral("maps/Ré 1.png"));

  // A damaged record without terminator is read to the field's end only.
  std::memset(rec.BackgroundMapFileAbs, 'x', sizeof rec.BackgroundMapFileAbs);
  EXPECT_EQ(rec.backgroundMapFileAbs(), QString(260, QLatin1Char('x')));
}

TEST_F(NetworkRecordsTest, ColorFontRecordCarriesTheFontFields) {
  FontRecord font;
  font.Name.set(QStringLiteral("Arial"));
  font.Size = 9;
  font.Style = setBit(fsBold) | setBit(fsUnderline);
  TColorFontRecord cf;
  cf.Color = 0x000000FF;
  cf.setFont(font);
  const auto b = bytesOf(cf);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 37), bytesOf(font));
  // The style is a bit set in the last of the 37 font bytes: fsBold is bit 0 and fsUnderline bit
  // 2, so 0x05. The colour follows at byte 37, low byte first, hence 0xFF.
  EXPECT_EQ(b[36], 0x05);
  EXPECT_EQ(b[37], 0xFF);
  EXPECT_EQ(bytesOf(cf.font()), bytesOf(font));
}

TEST_F(NetworkRecordsTest, CopySynchReferenceOnlyIntoADefaultReference) {
  TNetworkTimingPlanRecord source;
  SetNetworkTimingPlanToDefault(source);
  source.SynchedDiagram = 2;
  source.SynchedIntersection = 5;
  source.SynchedStartPhase = SPGreen;
  source.SynchedMovement = LeftTurn;
  source.SynchedArtOrientation = East;
  source.SynchedDateTime = 45000.5;

  TNetworkTimingPlanRecord target;
  SetNetworkTimingPlanToDefault(target);
  // The date and time do not count when the reference is tested for being default: the target
  // still takes the other five fields although this one was changed.
  target.SynchedDateTime = 123.0;
  CopySynchReferenceIfDefault(target, source);
  EXPECT_EQ(target.SynchedDiagram, 2);
  EXPECT_EQ(target.SynchedIntersection, 5);
  EXPECT_EQ(target.SynchedStartPhase, SPGreen);
  EXPECT_EQ(target.SynchedMovement, LeftTurn);
  EXPECT_EQ(target.SynchedArtOrientation, East);
  EXPECT_EQ(target.SynchedDateTime, 123.0);  // never copied

  // One field off its default (the movement) keeps the target as it is.
  TNetworkTimingPlanRecord custom;
  SetNetworkTimingPlanToDefault(custom);
  custom.SynchedMovement = LeftTurn;
  // Comparing the whole record shows that nothing at all is copied, not even the fields that were
  // still at their defaults.
  const auto before = bytesOf(custom);
  CopySynchReferenceIfDefault(custom, source);
  EXPECT_EQ(bytesOf(custom), before);
}

TEST_F(NetworkRecordsTest, ResetRestoresANewDocument) {
  auto& doc = DocumentContext::instance();
  TNetworkStaticRecord defaultStatic;
  // The explicit 30.0 equals the fake preference, so the comparison after reset() also shows that
  // the reset takes the extent from the preferences.
  SetNetworkStaticToDefault(defaultStatic, 30.0f);
  TNetworkTimingPlanRecord defaultPlan;
  SetNetworkTimingPlanToDefault(defaultPlan);

  doc.NetworkStatic.ZoomScale = 4;
  doc.NetworkStatic.setBackgroundMapFileAbs(QStringLiteral("/tmp/map.png"));
  doc.NetworkTimingPlan.resize(3);
  doc.NetworkTimingPlan[0].CycleLength = 120;
  doc.NetworkStatic.CurrentTimingPlan = 2;
  doc.IntersectionLinksChanged = true;
  doc.DocumentSaved = false;
  doc.DocumentFileName = QStringLiteral("x.Dgm");
  doc.LeftHandDrive = true;

  doc.reset();
  EXPECT_EQ(bytesOf(doc.NetworkStatic), bytesOf(defaultStatic));
  // ASSERT rather than EXPECT, as the next line indexes the first plan and must not run on an
  // empty list.
  ASSERT_EQ(doc.NetworkTimingPlan.size(), 1u);
  EXPECT_EQ(bytesOf(doc.NetworkTimingPlan[0]), bytesOf(defaultPlan));
  EXPECT_FALSE(doc.IntersectionLinksChanged);
  EXPECT_TRUE(doc.DocumentSaved);
  EXPECT_TRUE(doc.DocumentFileName.isEmpty());
  EXPECT_FALSE(doc.LeftHandDrive);
}

TEST_F(NetworkRecordsTest, CurrentTimingPlanNeverIndexesOutsideThePlans) {
  auto& doc = DocumentContext::instance();
  doc.NetworkTimingPlan.resize(3);
  doc.NetworkTimingPlan[2].CycleLength = 90;
  struct Case {
    int32_t stored;
    int used;
  };
  for (const Case c : {Case{2, 2}, Case{3, 0}, Case{-1, 0}, Case{INT_MAX, 0}}) {
    doc.NetworkStatic.CurrentTimingPlan = c.stored;
    EXPECT_EQ(doc.currentTimingPlanIndex(), c.used) << c.stored;
    // Compares addresses, not contents: plans 0 and 1 could be equal in value, and the caller
    // needs a reference into the list itself.
    EXPECT_EQ(&doc.currentTimingPlan(), &doc.NetworkTimingPlan[size_t(c.used)]);
  }

  // The stored index is INT_MAX from the last case. Clearing has to leave one default plan and set
  // the index back to 0; the cycle length of 80 instead of 90 shows the plan is a new one.
  doc.ClearTimingPlans();
  EXPECT_EQ(doc.timingPlanCount(), 1);
  EXPECT_EQ(doc.NetworkStatic.CurrentTimingPlan, 0);
  EXPECT_EQ(doc.currentTimingPlan().CycleLength, 80.0f);

  // An emptied list (a caller breaking the rule) is restored, not indexed.
  doc.NetworkTimingPlan.clear();
  EXPECT_EQ(doc.currentTimingPlan().CycleLength, 80.0f);
  EXPECT_EQ(doc.timingPlanCount(), 1);
}

TEST(ShellServices, NullObjectsAnswerNeutrally) {
  auto& main = MainFormServices();
  main.UpdateMainCaption();
  main.UpdateMRUList();
  main.EnableDiagramButtons();
  main.EnableIntersectionButtons(true);
  main.EnableGeoCoordinatesCopying(true);
  main.DiagramOrIntersectionsChange(false, true);
  main.SwitchToTimingPlan(1, true);
  main.SetPositionStatusText(QStringLiteral("x"), QStringLiteral("y"));
  // The calls above return nothing and just have to be harmless with no main form installed. From
  // here on the neutral answers matter, since callers act on them: -1 stands for no focused
  // diagram.
  EXPECT_FALSE(main.OKToRemoveDiagram());  // nobody to ask: nothing is dropped
  EXPECT_EQ(main.GetFocusDiagram(false), -1);
  EXPECT_EQ(main.GetZoomIndex(true, 100), 0);
  EXPECT_EQ(main.GetZoomIndex(false, 100), -1);
  bool toFit = false;
  int factor = 77;
  main.GetScaleFactor(3, toFit, factor);
  EXPECT_TRUE(toFit);
  // The factor keeps the caller's 77: the null object answers by setting toFit alone, so a caller
  // has to look at toFit first.
  EXPECT_EQ(factor, 77);
  EXPECT_TRUE(main.GetSampleFolder().isEmpty());

  auto& dm = DataModuleServices();
  dm.LogDebugStreamMsg(QStringLiteral("ignored"));
  EXPECT_FALSE(dm.LoggingLinkedOffsets());
  EXPECT_FALSE(dm.LoggingOffsetReferences());
  EXPECT_FALSE(dm.CycleTimerActive());
  EXPECT_FALSE(dm.ShowHints());

  const ModelPreferenceValues v = ModelPreferences().Values();
  EXPECT_EQ(v.DistanceUnit, DistUnitIndex::foot);
  EXPECT_EQ(v.SpeedUnit, SpeedUnitIndex::fps);
  EXPECT_EQ(v.YellowTime, 0.0f);
  EXPECT_EQ(v.MinimumIntExtentFt, 0.0f);
  EXPECT_EQ(v.ModalBandWeight[0], 0.0f);
}

TEST(ShellServices, InstalledServicesAreUsedAndScopesRestore) {
  // Overrides just what the test observes and inherits the neutral answers for the rest. It is
  // declared before the scope that installs it and so outlives it.
  struct CountingMainForm : IMainFormServices {
    int captions = 0;
    void UpdateMainCaption() override { ++captions; }
    int GetFocusDiagram(bool) override { return 4; }
  } fake;
  IMainFormServices* const before = &MainFormServices();
  {
    ScopedMainFormServices scope(&fake);
    MainFormServices().UpdateMainCaption();
    EXPECT_EQ(MainFormServices().GetFocusDiagram(true), 4);
    EXPECT_EQ(fake.captions, 1);
  }
  EXPECT_EQ(&MainFormServices(), before);
  EXPECT_EQ(MainFormServices().GetFocusDiagram(true), -1);

  SetMainFormServices(&fake);
  // This form of installation has no scope to undo it, so the null pointer is needed before the
  // local fake goes away.
  SetMainFormServices(nullptr);  // back to the null object
  EXPECT_EQ(MainFormServices().GetFocusDiagram(true), -1);

  FakePreferences prefs;
  prefs.values.MinimumIntExtentFt = 12.5f;
  {
    ScopedModelPreferences scope(&prefs);
    TNetworkStaticRecord rec;
    SetNetworkStaticToDefault(rec);
    // The default routine looks the preferences up when it is called, so the extent follows
    // whichever object is installed at that moment.
    EXPECT_EQ(rec.MinimumIntExtentFt, 12.5f);
  }
  EXPECT_EQ(ModelPreferences().Values().MinimumIntExtentFt, 0.0f);
}

}  // namespace
