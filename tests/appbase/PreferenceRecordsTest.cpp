// The seven preference records: their default bytes, the round trip through
// the settings store, values of other sizes, and the conversions applied to
// values written by older versions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "platform/Registry.h"

namespace {

// Saving writes under the 11.0 key. Loading reads from it too, unless it lacks "UnitsOfMeasure"
// while the 10.0 key holds it; then the values come from 10.0.
const QString kKey11 = QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\11.0");
const QString kKey10 = QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\10.0");

// Copies the object's memory as it stands, so comparing two results compares all fields at once. T
// is deduced through a reference, so a C array keeps its full size in sizeof instead of decaying
// to a pointer.
template <typename T>
QByteArray bytesOf(const T& rec) {
  return QByteArray(reinterpret_cast<const char*>(&rec), static_cast<int>(sizeof(T)));
}

// QByteArray::fromHex skips characters that are not hex digits, which lets the tables below group
// bytes with spaces.
QByteArray fromHex(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

// The offset may be unaligned, since memcpy works on bytes. The array is not grown, so offset + 4
// must not exceed its size.
void putFloat(QByteArray& b, int offset, float v) { std::memcpy(b.data() + offset, &v, 4); }
void putInt(QByteArray& b, int offset, int32_t v) { std::memcpy(b.data() + offset, &v, 4); }

// Calls setValue without creating the key first, so the tests depend on setValue making a missing
// key.
void putBinary(SettingsStore& store, const QString& key, const char* name, const QByteArray& data) {
  RegValue v;
  v.type = RegValueType::Binary;
  v.data = data;
  store.setValue(key, QString::fromLatin1(name), v);
}

template <typename T>
T recordFrom(const QByteArray& bytes) {
  T rec;
  std::memcpy(static_cast<void*>(&rec), bytes.constData(), sizeof(T));
  return rec;
}

// A memory store that logs every value written and can refuse to create keys.
class RecordingStore : public SettingsStore {
 public:
  // While set, createKey does nothing and setValue drops the value. createKey has no result, so a
  // caller has to notice the failure in some other way, such as keyExists.
  bool refuseKeys = false;
  // Kept in call order. Values stored through putBinary during setup are logged as well, so a test
  // that checks the list clears it before the call it measures.
  std::vector<std::pair<QString, int>> writes;  // value name, size

  bool keyExists(const QString& key) const override { return inner_->keyExists(key); }
  void createKey(const QString& key) override {
    if (!refuseKeys) inner_->createKey(key);
  }
  bool deleteKey(const QString& key) override { return inner_->deleteKey(key); }
  std::optional<RegValue> value(const QString& key, const QString& name) const override {
    return inner_->value(key, name);
  }
  // The refusal comes before the log entry, so the list holds just the values that were passed on
  // to inner_.
  void setValue(const QString& key, const QString& name, const RegValue& v) override {
    if (refuseKeys) return;
    writes.emplace_back(name, static_cast<int>(v.data.size()));
    inner_->setValue(key, name, v);
  }
  bool deleteValue(const QString& key, const QString& name) override { return inner_->deleteValue(key, name); }
  QStringList valueNames(const QString& key) const override { return inner_->valueNames(key); }
  QStringList subKeys(const QString& key) const override { return inner_->subKeys(key); }

 private:
  std::unique_ptr<SettingsStore> inner_ = makeMemorySettingsStore();
};

class PreferenceRecordsTest : public ::testing::Test {
 protected:
  // Preferences() and the load host are process-wide, so a change made by one test would reach the
  // next. The reset is repeated in TearDown because some tests install a host that is a local
  // variable of the test body, and its address must not stay registered.
  void SetUp() override {
    ResetPreferences();
    SetPreferenceLoadHost(nullptr);
  }
  void TearDown() override {
    ResetPreferences();
    SetPreferenceLoadHost(nullptr);
  }

  // Stores one value under the current key and loads everything from the store.
  PreferenceRecords loadWith(const char* name, const QByteArray& data) {
    // The value stays in the store for the rest of the test, and a second call with the same name
    // replaces it. The current key is read even when it lacks "UnitsOfMeasure", as long as there
    // is no older key to fall back to.
    putBinary(*store_, kKey11, name, data);
    return load();
  }
  // Loads into a local object, which leaves Preferences() at its defaults for comparison. The
  // defaults must be set first, because loading replaces just what it finds in the store and the
  // rest keeps its earlier content.
  PreferenceRecords load() {
    PreferenceRecords prefs;
    prefs.SetToDefaults();
    LoadConfiguration(prefs, store_.get());
    return prefs;
  }

  // googletest builds a new fixture object for each test, so each one starts with an empty store.
  std::unique_ptr<SettingsStore> store_ = makeMemorySettingsStore();
};

// ---------------------------------------------------------------------------
// Defaults, written out byte by byte from the tables of the records.

TEST_F(PreferenceRecordsTest, DefaultLayoutBytes) {
  // Numbers are little-endian: 0A00 is 10, FF00 is 255, 8FC2753C is the float 0.015 and 0AD7233C
  // is 0.01. A changed default or a moved field shows as a different byte at its offset, and
  // either one would change how stored values are read.
  const QByteArray expected = fromHex(
      "00 02 0A00 0200 0100 0100 0100 02000000"       // 0-15: mark style .. minor mark
      "07 7B00 00 00 01 0900 00 00 00 00 00"          // 16-28
      "01 01 00 00 01 01 00 FF00 00"                  // 29-38
      "00 00 00 00 00 00 00 02 00"                    // 39-47: legacy, decimals, reserved, time marks
      "8FC2753C 8FC2753C 8FC2753C 0AD7233C 0AD7233C"  // 48-67: thicknesses
      "06000000 10000000 00008040 CDCC4C3F"           // 68-83
      "0C 00 00 01 08000000 0100");                   // 84-93
  // Checks the table itself first, so that a digit lost from the hex text is not mistaken for a
  // changed record.
  ASSERT_EQ(expected.size(), 94);
  EXPECT_EQ(bytesOf(Preferences().LayoutParams).toHex(' '), expected.toHex(' '));
}

TEST_F(PreferenceRecordsTest, DefaultUnitsAndDesktopBytes) {
  EXPECT_EQ(bytesOf(Preferences().UnitsOfMeasure), fromHex("00 00 00 02 01 01 00 00"));
  // E803 is 1000 in 16 bits. It starts at the odd offset 9, so the record has to be packed; normal
  // alignment would move it to offset 10 and shift the bytes after it.
  const QByteArray desktop = fromHex(
      "01 01 01 00 00 00 01 00 00 E803 01 0000 0000 3B000000 00000000"
      "00 00 00 00 00 00 00 00 00 00 00 00");
  ASSERT_EQ(desktop.size(), 36);
  EXPECT_EQ(bytesOf(Preferences().DesktopParams).toHex(' '), desktop.toHex(' '));
}

TEST_F(PreferenceRecordsTest, DefaultParamBytes) {
  // Starts from zeros and fills in the fields whose default is something else, so a field not
  // listed here is checked to be zero. The pairs give a byte offset and the value stored there.
  QByteArray expected(364, '\0');
  const std::pair<int, float> singles[] = {{0, 2.0f},    {4, 1.0f},    {12, 3.0f},  {16, 0.5f},   {20, 25.0f},
                                           {24, 0.35f},  {28, 999.9f}, {300, 2.0f}, {304, -1.0f}, {312, 1.0f},
                                           {316, -1.0f}, {320, 1.0f},  {360, 30.0f}};
  for (auto [offset, v] : singles) putFloat(expected, offset, v);
  expected[33] = 3;  // BATaper
  expected[34] = 1;  // Lead
  putInt(expected, 356, 7);
  EXPECT_EQ(bytesOf(Preferences().DefaultParams).toHex(' '), expected.toHex(' '));
}

TEST_F(PreferenceRecordsTest, DefaultColorsFontsAndPens) {
  // TColor keeps blue in the high byte and red in the low one, so 0x0000FF is red and 0xFF0000 is
  // blue. The list follows the order of the constants that index the array. If kDiagramAttrCount
  // grew, the missing entries would be zero here; if it shrank, the list would no longer compile.
  const TColor colors[kDiagramAttrCount] = {
      0xFFFFFF, 0xFFFFFF, 0x00FFFF, 0x0000FF, 0x0000FF, 0x000080, 0x008000, 0x0000FF, 0xC0C0C0, 0xC0C0C0,
      0x808080, 0x808080, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x808080, 0x00FFFF, 0x00FFFF, 0x008080, 0x008080,
      0xFFFF00, 0xFFFF00, 0x808000, 0x808000, 0xFF00FF, 0xFF00FF, 0x800080, 0x800080, 0x000000, 0x000000,
      0x00FFFF, 0x000080, 0x0000FF, 0xFFFF00, 0xFF0000, 0x000000, 0x000080, 0x800000, 0x000000, 0x000000,
      0x000000, 0x008080, 0x800080, 0x0000FF, 0xFF0000, 0xC0C0C0};
  for (int i = 0; i < kDiagramAttrCount; ++i) EXPECT_EQ(Preferences().DiagramColors[i], colors[i]) << "entry " << i;

  // Each font: "Arial" as a short string, 8 points, regular; title blue (red byte last).
  const QByteArray fonts = bytesOf(Preferences().TripPlotFonts);
  // The fonts lie back to back, so font i starts at byte i * 41.
  for (int i = 0; i < kTripPlotFontLocationCount; ++i) {
    QByteArray font(41, '\0');
    // The literal is in two pieces because a hex escape takes in all hex digits that follow, and
    // the A of Arial is one. The length byte 5 and five letters replace six zeros, so the array
    // stays at 41 bytes.
    font.replace(0, 6,
                 QByteArray("\x05"
                            "Arial"));
    font[32] = 8;
    // The colour fills the last four bytes, 37 to 40. Blue, 0x00FF0000, is stored as 00 00 FF 00,
    // which puts its one nonzero byte at 39.
    if (i == TFTitle) font[39] = char(0xFF);
    EXPECT_EQ(fonts.mid(i * 41, 41).toHex(' '), font.toHex(' ')) << "font " << i;
  }

  // Pens: width 2 for the two axes, PenProperty 2 except 0 for the minor grids.
  const QByteArray pens = bytesOf(Preferences().TripPlotPenStyles);
  const int widths[10] = {2, 1, 1, 1, 1, 2, 1, 1, 1, 1};
  const int properties[10] = {2, 2, 0, 2, 2, 2, 2, 0, 2, 2};
  for (int i = 0; i < kTripPlotPenLocationCount; ++i) {
    // Apart from bytes 4 and 13, a default pen is expected to be all zero.
    QByteArray pen(14, '\0');
    pen[4] = char(widths[i]);
    pen[13] = char(properties[i]);
    EXPECT_EQ(pens.mid(i * 14, 14).toHex(' '), pen.toHex(' ')) << "pen " << i;
  }
}

// A stored "Hide" bit is read through its positive accessor; setting the
// positive form sets the stored bit the other way.
TEST_F(PreferenceRecordsTest, InvertedSwitchesReadPositively) {
  LayoutParamRecord& layout = Preferences().LayoutParams;
  EXPECT_TRUE(layout.LabelIntersectName());
  EXPECT_TRUE(layout.LabelIntersectID());
  EXPECT_TRUE(layout.ShowSplitArrows());
  EXPECT_TRUE(layout.ShowVolumeArrows());
  EXPECT_FALSE(layout.ShowMinorMarker());  // TimeMarkFlags default 0x02 hides the minor marker

  // Each setter changes a single bit. Hiding the ID label sets 0x40, hiding the split arrows adds
  // 0x0020 to the default 0x0009, and showing the minor marker clears 0x02. LabelIntersectName is
  // read again afterwards to show that the other label's bit was left alone.
  layout.setLabelIntersectID(false);
  layout.setShowSplitArrows(false);
  layout.setShowMinorMarker(true);
  EXPECT_EQ(layout.IntersectionFlags, 0x40);
  EXPECT_EQ(layout.SplitFlags, 0x0009 | 0x0020);
  EXPECT_EQ(layout.TimeMarkFlags, 0x00);
  EXPECT_TRUE(layout.LabelIntersectName());

  DesktopRecord& desktop = Preferences().DesktopParams;
  EXPECT_TRUE(desktop.ShowTripLogBalloons());
  desktop.setShowTripLogBalloons(false);
  EXPECT_EQ(desktop.HideTripLogBalloons, 1);
  // A warning's enumerator is its bit number: SWYellowTrap is 5, so suppressing it sets 0x20. A
  // clear bit means the warning is shown.
  desktop.setShowWarning(SWYellowTrap, false);
  EXPECT_EQ(desktop.SuppressedWarnings, 1u << 5);
  EXPECT_FALSE(desktop.ShowWarning(SWYellowTrap));
  EXPECT_TRUE(desktop.ShowWarning(SWSplitsSumNotCycleLength));

  DefaultParamRecord& defaults = Preferences().DefaultParams;
  EXPECT_TRUE(defaults.FileLocking());
  EXPECT_TRUE(defaults.BackupsOnOverwrite());
  // FileOptions is zero by default, with locking and backups both reading as on. Turning locking
  // off sets 0x04 and nothing else.
  defaults.setFileLocking(false);
  EXPECT_EQ(defaults.FileOptions, 0x04);
  EXPECT_FALSE(defaults.FileLocking());
}

TEST_F(PreferenceRecordsTest, EnumerationBytesOutsideTheirTypeReadAsDefaults) {
  DefaultParamRecord defaults;
  defaults.SetToDefaults();
  defaults.OffsetReference = EndYellow;
  defaults.BandAction = BAClipAndStart;
  defaults.LeftPhaseSeq = LeadPlusLag;
  EXPECT_EQ(defaults.offsetReference(), EndYellow);
  EXPECT_EQ(defaults.bandAction(), BAClipAndStart);
  EXPECT_EQ(defaults.leftPhaseSeq(), LeadPlusLag);
  // The raw byte is kept as written and checked when it is read through the accessor. The fallback
  // is the field's default, not zero: a band action of 8 reads as BATaper, which is 3. SplitLead
  // has a name but is not accepted for this field, so it reads as Lead.
  defaults.OffsetReference = 18;
  defaults.BandAction = 8;
  defaults.LeftPhaseSeq = SplitLead;
  EXPECT_EQ(defaults.offsetReference(), BeginThrough);
  EXPECT_EQ(defaults.bandAction(), BATaper);
  EXPECT_EQ(defaults.leftPhaseSeq(), Lead);
}

// ---------------------------------------------------------------------------
// Saving and loading

TEST_F(PreferenceRecordsTest, RoundTripThroughTheGlobalStore) {
  auto store = makeMemorySettingsStore();
  // SaveConfiguration and LoadConfiguration without arguments work on this store. The scope is
  // declared after the store, so it ends before the store is destroyed.
  ScopedSettingsStore scoped(store.get());

  PreferenceRecords& prefs = Preferences();
  prefs.UnitsOfMeasure.SpeedUnit = 4;
  prefs.UnitsOfMeasure.OffsetDecimalPlaces = 2;
  prefs.DefaultParams.YellowTime = 4.5f;
  prefs.DefaultParams.SpecifiedFolder.set(QStringLiteral("/home/ana/Diagramme"));
  prefs.DefaultParams.setFlag(DefaultParamRecord::InterCardinalUTDF, true);
  prefs.DefaultParams.BackupVersionCount = 12;
  prefs.LayoutParams.DriveRule = 1;
  prefs.LayoutParams.setShowVolumeArrows(false);
  prefs.LayoutParams.ContourSubIntervalCount = 40;
  prefs.DiagramColors[DATripLogAtypical] = 0x123456;
  prefs.DesktopParams.TripLogBalloonPause = 1500;
  prefs.DesktopParams.setShowWarning(SWSameIDFarApart, false);
  prefs.TripPlotFonts[TFLegend].Name.set(QStringLiteral("DejaVu Sans"));
  prefs.TripPlotFonts[TFLegend].Size = 11;
  prefs.TripPlotPenStyles[TPLeftAxisTicks].Length = 6;
  // This has to be a copy, because prefs refers to the global records, which are reset and loaded
  // again below.
  const PreferenceRecords saved = prefs;

  ASSERT_TRUE(SaveConfiguration());
  // Without this reset the changed values would still be in memory, and the comparisons would pass
  // even if nothing had been loaded.
  ResetPreferences();
  LoadConfiguration();

  EXPECT_EQ(bytesOf(prefs.UnitsOfMeasure), bytesOf(saved.UnitsOfMeasure));
  EXPECT_EQ(bytesOf(prefs.DefaultParams), bytesOf(saved.DefaultParams));
  EXPECT_EQ(bytesOf(prefs.LayoutParams), bytesOf(saved.LayoutParams));
  EXPECT_EQ(bytesOf(prefs.DiagramColors), bytesOf(saved.DiagramColors));
  EXPECT_EQ(bytesOf(prefs.DesktopParams), bytesOf(saved.DesktopParams));
  EXPECT_EQ(bytesOf(prefs.TripPlotFonts), bytesOf(saved.TripPlotFonts));
  EXPECT_EQ(bytesOf(prefs.TripPlotPenStyles), bytesOf(saved.TripPlotPenStyles));
  EXPECT_EQ(prefs.DefaultParams.SpecifiedFolder.get(), QStringLiteral("/home/ana/Diagramme"));
}

TEST_F(PreferenceRecordsTest, SaveWritesEachRecordAtItsSizeInOrder) {
  RecordingStore store;
  putBinary(store, kKey11, kLayoutValue, QByteArray(60, '\0'));  // older, shorter values
  putBinary(store, kKey11, kColorsValue, QByteArray(120, '\0'));
  store.writes.clear();

  ASSERT_TRUE(SaveConfiguration(Preferences(), &store));
  // The array records are products of count and element size: 7 fonts of 41 bytes give 287, 10
  // pens of 14 give 140 and 46 colours of 4 give 184. Comparing the whole list also catches a
  // missing, repeated or additional write.
  const std::vector<std::pair<QString, int>> expected = {
      {"UnitsOfMeasure", 8},         {"Defaults", 364}, {"Layout", 94}, {"TripLogPlotFonts", 287},
      {"TripLogPlotLineStyle", 140}, {"Colors", 184},   {"Desktop", 36}};
  EXPECT_EQ(store.writes, expected);
  // The 60-byte value stored above has been replaced at the full record size, not just refreshed
  // over its old length.
  EXPECT_EQ(store.value(kKey11, "Layout")->data.size(), 94);
}

TEST_F(PreferenceRecordsTest, SaveReportsAKeyThatCannotBeCreated) {
  RecordingStore store;
  store.refuseKeys = true;
  EXPECT_FALSE(SaveConfiguration(Preferences(), &store));
  EXPECT_TRUE(store.writes.empty());
  EXPECT_FALSE(store.keyExists(kKey11));
}

TEST_F(PreferenceRecordsTest, EmptyStoreKeepsDefaults) {
  PreferenceRecords expected;
  expected.SetToDefaults();
  // Nothing can be read here, and the steps that run after loading must not alter the defaults
  // either.
  const PreferenceRecords prefs = load();
  EXPECT_EQ(bytesOf(prefs.LayoutParams), bytesOf(expected.LayoutParams));
  EXPECT_EQ(bytesOf(prefs.DesktopParams), bytesOf(expected.DesktopParams));
  EXPECT_EQ(bytesOf(prefs.DefaultParams), bytesOf(expected.DefaultParams));
}

TEST_F(PreferenceRecordsTest, ShorterValueLeavesTheTailAtItsDefaults) {
  DefaultParamRecord older;
  older.SetToDefaults();
  older.StartUpLostTime = 4.0f;
  older.GreenExtensionTime = 9.0f;  // beyond the 300 bytes stored
  older.MinimumIntExtentFt = 99.0f;
  // The cut falls just before GreenExtensionTime at offset 300. StartUpLostTime therefore arrives
  // as 4.0, while the 9.0 and 99.0 set above are lost and those fields keep their defaults of 2.0
  // and 30.0.
  const PreferenceRecords prefs = loadWith(kDefaultsValue, bytesOf(older).left(300));
  EXPECT_EQ(prefs.DefaultParams.StartUpLostTime, 4.0f);
  EXPECT_EQ(prefs.DefaultParams.GreenExtensionTime, 2.0f);
  EXPECT_EQ(prefs.DefaultParams.MinimumIntExtentFt, 30.0f);
  EXPECT_EQ(prefs.DefaultParams.BackupVersionCount, 7);
}

TEST_F(PreferenceRecordsTest, LongerValueIsCut) {
  DesktopRecord newer;
  newer.SetToDefaults();
  newer.ShowCycleTimer = 1;
  newer.TripLogToolbarIcon = 37;
  // Makes a 64-byte value for a 36-byte record. The filler is nonzero, so a copy that ran past the
  // record would leave visible 7F bytes in whatever follows.
  QByteArray stored = bytesOf(newer) + QByteArray(28, char(0x7F));
  const PreferenceRecords prefs = loadWith(kDesktopValue, stored);
  EXPECT_EQ(bytesOf(prefs.DesktopParams), bytesOf(newer));
  // What follows the record in memory is untouched.
  EXPECT_EQ(bytesOf(prefs.TripPlotFonts), bytesOf(Preferences().TripPlotFonts));
}

TEST_F(PreferenceRecordsTest, ValueOfAnotherTypeKeepsTheDefaults) {
  RegValue text;
  text.type = RegValueType::String;
  text.data = "landscape";
  store_->setValue(kKey11, QStringLiteral("Layout"), text);
  // A value of the wrong type is skipped without stopping the load, so a usable value is stored
  // next to it. Byte 3 is the speed unit, 4 here against a default of 2.
  const PreferenceRecords prefs = loadWith(kUnitsOfMeasureValue, fromHex("01 00 00 04 00 00 01 00"));
  EXPECT_EQ(bytesOf(prefs.LayoutParams), bytesOf(Preferences().LayoutParams));
  EXPECT_EQ(prefs.UnitsOfMeasure.SpeedUnit, 4);  // the other values are still read
}

TEST_F(PreferenceRecordsTest, UnitBytesOutsideTheirRangeFallBackToTheDefault) {
  // Each byte is checked against its own range. Bytes 0, 2, 3, 4 and 6 are out of range and become
  // their defaults 0, 0, 2, 1 and 0; bytes 1, 5 and 7 keep the stored 4, 1 and 3. One bad byte
  // does not discard the rest.
  const PreferenceRecords prefs = loadWith(kUnitsOfMeasureValue, fromHex("09 04 05 07 02 01 08 03"));
  EXPECT_EQ(bytesOf(prefs.UnitsOfMeasure), fromHex("00 04 00 02 01 01 00 03"));
}

TEST_F(PreferenceRecordsTest, AllValuesComeFromTheKeyHoldingUnitsOfMeasure) {
  // Each record is changed in one field, so a record that was left at its defaults instead of
  // being read from the older key fails its comparison.
  PreferenceRecords older;
  older.SetToDefaults();
  older.UnitsOfMeasure.DistanceUnit = 3;
  older.DefaultParams.YellowTime = 3.5f;
  older.LayoutParams.SecondsPerMark = 15;
  older.DiagramColors[DABackground] = 0xF0F0F0;
  older.DesktopParams.ShowStatusBar = 0;
  older.TripPlotFonts[TFTitle].Size = 12;
  older.TripPlotPenStyles[TPBottomAxis].Width = 3;
  putBinary(*store_, kKey10, kUnitsOfMeasureValue, bytesOf(older.UnitsOfMeasure));
  putBinary(*store_, kKey10, kDefaultsValue, bytesOf(older.DefaultParams));
  putBinary(*store_, kKey10, kLayoutValue, bytesOf(older.LayoutParams));
  putBinary(*store_, kKey10, kColorsValue, bytesOf(older.DiagramColors));
  putBinary(*store_, kKey10, kDesktopValue, bytesOf(older.DesktopParams));
  putBinary(*store_, kKey10, kTripLogPlotFontsValue, bytesOf(older.TripPlotFonts));
  putBinary(*store_, kKey10, kTripLogPlotLineStyleValue, bytesOf(older.TripPlotPenStyles));
  // The current key exists but lacks "UnitsOfMeasure": its other values are not read.
  LayoutParamRecord current;
  current.SetToDefaults();
  // The older key holds 15, so a layout taken from the current key would be noticed.
  current.SecondsPerMark = 30;
  putBinary(*store_, kKey11, kLayoutValue, bytesOf(current));

  const PreferenceRecords prefs = load();
  EXPECT_EQ(bytesOf(prefs.UnitsOfMeasure), bytesOf(older.UnitsOfMeasure));
  EXPECT_EQ(bytesOf(prefs.DefaultParams), bytesOf(older.DefaultParams));
  EXPECT_EQ(bytesOf(prefs.LayoutParams), bytesOf(older.LayoutParams));
  EXPECT_EQ(bytesOf(prefs.DiagramColors), bytesOf(older.DiagramColors));
  EXPECT_EQ(bytesOf(prefs.DesktopParams), bytesOf(older.DesktopParams));
  EXPECT_EQ(bytesOf(prefs.TripPlotFonts), bytesOf(older.TripPlotFonts));
  EXPECT_EQ(bytesOf(prefs.TripPlotPenStyles), bytesOf(older.TripPlotPenStyles));
}

// ---------------------------------------------------------------------------
// Conversions after loading

// A layout whose newer features are all off, so that switching them on shows.
LayoutParamRecord bareLayout() {
  LayoutParamRecord layout;
  layout.SetToDefaults();
  // The default flags already contain bits that the conversions set, such as 0x0008 within the
  // default SplitFlags of 0x0009. Starting from zero lets the tests compare the whole flag word
  // exactly.
  layout.BandFlags = 0;
  layout.SplitFlags = 0;
  layout.IntersectionFlags = 0;
  layout.TripLogPlotFlags = 0;
  return layout;
}

TEST_F(PreferenceRecordsTest, SixtyByteLayoutWithLegacyBandWidths) {
  LayoutParamRecord stored = bareLayout();
  stored.LegacyBandWidths = 1;
  stored.MajorGridLinesThickness = 0.5f;  // beyond byte 59: not stored
  const PreferenceRecords prefs = loadWith(kLayoutValue, bytesOf(stored).left(60));
  const LayoutParamRecord& layout = prefs.LayoutParams;

  // The legacy byte turns into 0x0002. It also marks the layout as an old one, which switches on
  // the newer features: 0x0040 here and 0x04 + 0x08 + 0x10 + 0x20 + 0x40 = 0x7C in
  // TripLogPlotFlags.
  EXPECT_EQ(layout.BandFlags, 0x0002 | 0x0040);  // ShowBandWidths, ShowSideStreetBandAccelCurve
  EXPECT_EQ(layout.LegacyBandWidths, 0);
  EXPECT_EQ(layout.TripLogPlotFlags, 0x007C);  // bits 2 to 6
  EXPECT_EQ(layout.MajorGridLinesThickness, 0.01f);
  EXPECT_EQ(layout.MinorGridLinesThickness, 0.01f);
  EXPECT_EQ(layout.MaxTripLogInPlotTitle, 6);
  EXPECT_EQ(layout.ContourSubIntervalCount, 8);
  EXPECT_EQ(layout.CycleLengthLines, 1);
}

TEST_F(PreferenceRecordsTest, EachLegacyLayoutByteBecomesItsBit) {
  struct Case {
    // Position of the legacy byte within the record.
    int offset;
    const char* bit;
    // Compares the complete flag word, so a stray additional bit fails as well as a missing one.
    std::function<bool(const LayoutParamRecord&)> isSet;
    // True where the legacy byte also switches on the newer features. ShowTravelTimes sets its own
    // bit and leaves those features off.
    bool newFeaturesOn;
  };
  const Case cases[] = {
      {19, "FillGreenBand", [](const LayoutParamRecord& l) { return l.BandFlags == 0x0020 + 0x0040; }, true},
      {39, "ShowBandWidths", [](const LayoutParamRecord& l) { return l.BandFlags == 0x0002 + 0x0040; }, true},
      {40, "LabelBandWidths", [](const LayoutParamRecord& l) { return l.BandFlags == 0x0004 + 0x0040; }, true},
      {41, "ShowBandWidthUnits", [](const LayoutParamRecord& l) { return l.BandFlags == 0x0008 + 0x0040; }, true},
      {43, "ShowBandWidthArrow", [](const LayoutParamRecord& l) { return l.BandFlags == 0x0010 + 0x0040; }, true},
      {25, "ShowSplitUnits", [](const LayoutParamRecord& l) { return l.SplitFlags == 0x0008; }, true},
      {42, "ShowSplitsJustOnce", [](const LayoutParamRecord& l) { return l.SplitFlags == 0x0010; }, true},
      {28, "ShowTravelTimes", [](const LayoutParamRecord& l) { return l.IntersectionFlags == 0x02; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    // A fresh layout per case, which replaces the one stored before, keeps a legacy byte from
    // carrying over into the next case.
    QByteArray stored = bytesOf(bareLayout());
    stored[c.offset] = 5;  // any nonzero byte counts
    const PreferenceRecords prefs = loadWith(kLayoutValue, stored);
    const LayoutParamRecord& layout = prefs.LayoutParams;
    EXPECT_TRUE(c.isSet(layout));
    // The legacy byte is cleared once converted, so saving the record leaves nothing for a later
    // load to convert again.
    EXPECT_EQ(bytesOf(layout)[c.offset], 0);
    EXPECT_EQ(layout.flag(LayoutParamRecord::ShowSideStreetBandAccelCurve), c.newFeaturesOn);
    EXPECT_EQ(layout.TripLogPlotFlags, c.newFeaturesOn ? 0x007C : 0);
  }
}

TEST_F(PreferenceRecordsTest, ContourSubIntervalCountBelowOneBecomesEight) {
  // The count is signed, so -3 is replaced just like 0. The limit itself, 1, is kept, and 200
  // shows that large counts are not reduced.
  const std::pair<int32_t, int32_t> cases[] = {{0, 8}, {-3, 8}, {1, 1}, {200, 200}};
  for (auto [stored, expected] : cases) {
    LayoutParamRecord layout;
    layout.SetToDefaults();
    layout.ContourSubIntervalCount = stored;
    EXPECT_EQ(loadWith(kLayoutValue, bytesOf(layout)).LayoutParams.ContourSubIntervalCount, expected)
        << "stored " << stored;
  }
}

TEST_F(PreferenceRecordsTest, LegacyWarningBytesBecomeSuppressedWarnings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> legacy;
    // A nonzero set counts as already in use, and the legacy bytes are then ignored and left as
    // they are.
    uint16_t storedSet;
    uint16_t expectedSet;
    bool bytesCleared;
  };
  // Legacy byte n becomes bit n, so bytes 0 and 2 give 1 + 4 = 0x0005 and all eleven give 0x07FF.
  // The conversion is all or nothing: a single byte above 1 stops it, even though byte 0 holds a
  // valid 1.
  const Case cases[] = {
      {"bytes 0 and 2", {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0x0005, true},
      {"all eleven", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0x07FF, true},
      {"a byte above 1", {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, false},
      {"set already in use", {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0100, 0x0100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRecord desktop;
    desktop.SetToDefaults();
    desktop.SuppressedWarnings = c.storedSet;
    // Copies a fixed 11 bytes, so the list of each case must have exactly eleven entries.
    std::memcpy(desktop.LegacyWarnings, c.legacy.data(), 11);
    const PreferenceRecords prefs = loadWith(kDesktopValue, bytesOf(desktop));
    EXPECT_EQ(prefs.DesktopParams.SuppressedWarnings, c.expectedSet);
    // The legacy bytes occupy offsets 24 to 34 of the record.
    const QByteArray legacy = bytesOf(prefs.DesktopParams).mid(24, 11);
    EXPECT_EQ(legacy,
              c.bytesCleared ? QByteArray(11, '\0') : QByteArray(reinterpret_cast<const char*>(c.legacy.data()), 11));
  }
}

// The dialog accepts 20 ms as the shortest pause, so only shorter values
// (from older layouts) are replaced.
TEST_F(PreferenceRecordsTest, BalloonPauseBelowTheMinimumBecomesOneSecond) {
  // 19 and 20 lie on either side of the limit. 60000 does not fit a signed 16-bit number, where it
  // would be -5536, so it also shows that the comparison is made on the unsigned value.
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 1000}, {19, 1000}, {20, 20}, {21, 21}, {60000, 60000}};
  for (auto [stored, expected] : cases) {
    DesktopRecord desktop;
    desktop.SetToDefaults();
    desktop.TripLogBalloonPause = stored;
    EXPECT_EQ(loadWith(kDesktopValue, bytesOf(desktop)).DesktopParams.TripLogBalloonPause, expected)
        << "stored " << stored;
  }
}

TEST_F(PreferenceRecordsTest, ColourUpgradeGetsTheStoredSize) {
  struct ColourUpgrade : IPreferenceLoadHost {
    // Stays at -1 if the host is not called, which no stored size can equal.
    int seenSize = -1;
    void MapDiagramColors(DiagramColorArray& colors, int bytesRead) override {
      seenSize = bytesRead;
      EXPECT_EQ(colors[DAGreenBandBegin], 0x00AA00u);  // called after the read
    }
  } upgrade;
  SetPreferenceLoadHost(&upgrade);
  const int& seenSize = upgrade.seenSize;
  // 120 bytes hold 30 colours of 4 bytes, fewer than the 46 of the current record. The host
  // receives the size in bytes, not the number of entries.
  QByteArray older(120, '\0');
  putInt(older, DAGreenBandBegin * 4, 0x00AA00);
  const PreferenceRecords prefs = loadWith(kColorsValue, older);
  EXPECT_EQ(seenSize, 120);
  // Entries beyond the stored 30 keep their defaults for the upgrade to work on.
  EXPECT_EQ(prefs.DiagramColors[DASatFlow_20], 0x00FFFFu);
}

TEST_F(PreferenceRecordsTest, DriveRuleMenuPassRunsAfterEveryLoad) {
  // One entry per call, so the list shows both how often the host was called and which rule was
  // loaded at that time.
  struct MenuPass : IPreferenceLoadHost {
    std::vector<int> driveRules;
    void ReverseDiagramMenuForDriveRule(const LayoutParamRecord& layout) override {
      driveRules.push_back(layout.DriveRule);
    }
  } menu;
  SetPreferenceLoadHost(&menu);
  const std::vector<int>& driveRules = menu.driveRules;
  load();  // nothing stored: still called, with the right-hand default
  LayoutParamRecord layout;
  layout.SetToDefaults();
  layout.DriveRule = 1;
  // Preferences() is still at its defaults, because load() fills a separate object.
  putBinary(*store_, kKey11, kUnitsOfMeasureValue, bytesOf(Preferences().UnitsOfMeasure));
  // The returned records are not needed; the call matters for what the host logs.
  loadWith(kLayoutValue, bytesOf(layout));
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(driveRules, (std::vector<int>{0, 1}));
}

}  // namespace
