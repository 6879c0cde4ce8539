// The travel time and delay options: the stored record's bytes, its
// conversions from older layouts and sizes, its storage in the settings and
// the colour bins.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <memory>

#include "appbase/RegistryFallback.h"
#include "platform/Registry.h"
#include "triplog/TandDOptions.h"

namespace {

QByteArray TandDBytes(const TTandDOptionsRecord& r) { return QByteArray(reinterpret_cast<const char*>(&r), sizeof r); }

TTandDOptionsRecord TandDRecord(const QByteArray& bytes) {
  TTandDOptionsRecord r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), sizeof r)));
  return r;
}

void TandDPutFloat(QByteArray& b, int offset, float v) { std::memcpy(b.data() + offset, &v, 4); }

// Every column c holds 100 + c, so that each move can be traced.
void TandDNumberColumns(TTandDOptionsRecord& r) {
  for (int c = 0; c < 75; ++c) r.Columns[c] = uint8_t(100 + c);
}

class TandDOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    store = makeMemorySettingsStore();
    scoped = std::make_unique<ScopedSettingsStore>(store.get());
    ResetTTandDOptions();
  }
  void TearDown() override {
    SetTandDOptionsSections(nullptr);
    ResetTTandDOptions();
    scoped.reset();
  }
  void Store(const char* name, const QByteArray& bytes) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    reg.WriteBinaryData(QString::fromLatin1(name), bytes.constData(), int(bytes.size()));
  }
  QByteArray Stored(const char* name) {
    TRegistry reg;
    return reg.OpenKeyReadOnly(kProgramKey) ? reg.ReadBinary(QString::fromLatin1(name)) : QByteArray();
  }
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<ScopedSettingsStore> scoped;
};

}  // namespace

// The default record, byte by byte from the stored layout: speeds at 0-15,
// the plot speeds at 20, the point filter at 24-40 and 44, the summary
// bytes at 48-63 and the columns at 64.
TEST_F(TandDOptions, DefaultRecordHasTheStoredBytes) {
  QByteArray expected(140, '\0');
  TandDPutFloat(expected, 0, 5);
  TandDPutFloat(expected, 4, 15);
  TandDPutFloat(expected, 8, 10);
  TandDPutFloat(expected, 12, 30);
  expected[20] = char(0xDF);
  TandDPutFloat(expected, 24, 3);
  TandDPutFloat(expected, 28, 35);
  TandDPutFloat(expected, 32, 15);
  TandDPutFloat(expected, 36, 20);
  expected[40] = 1;
  TandDPutFloat(expected, 44, 20);
  expected[48] = expected[49] = expected[50] = 1;
  expected[51] = 1;  // standard deviations only
  expected[60] = 6;
  expected[61] = 1;
  for (int c = 0; c < 75; ++c) expected[64 + c] = (c >= 1 && c <= 4) || c >= 73 ? 0 : 1;
  EXPECT_EQ(TandDBytes(DefaultTTandDOptionsRecord()).toHex(), expected.toHex());
}

// Each older stored form, read through the conversion chain.
TEST_F(TandDOptions, OlderStoredFormsAreConverted) {
  const TTandDOptionsRecord defaults = DefaultTTandDOptionsRecord();
  {
    SCOPED_TRACE("96 bytes: columns 4.. move up two, 4 and 5 are set");
    TTandDOptionsRecord old = defaults;
    TandDNumberColumns(old);
    old.Version = 8;
    old.ColumnCount = 40;  // no column-count repair
    old.SummaryStatistics = 0xFF;
    old.SummaryFlags = 0;
    const TTandDOptionsRecord r = ConvertStoredTTandDOptions(TandDBytes(old).left(96), defaults);
    EXPECT_EQ(r.Columns[3], 103);
    EXPECT_EQ(r.Columns[4], 1);
    EXPECT_EQ(r.Columns[5], 1);
    EXPECT_EQ(r.Columns[6], 104);
    EXPECT_EQ(r.Columns[33], 131);                   // the last stored column, moved
    EXPECT_EQ(r.Columns[34], defaults.Columns[32]);  // beyond the stored bytes: the defaults, moved
    EXPECT_EQ(r.SummaryStatistics, 1u);
    EXPECT_EQ(r.SummaryFlags, 1);
  }
  {
    SCOPED_TRACE("column count below 32: column 74 takes 73, 73 is set");
    TTandDOptionsRecord old = defaults;
    TandDNumberColumns(old);
    old.Version = 8;
    old.ColumnCount = 31;
    const TTandDOptionsRecord r = ConvertStoredTTandDOptions(TandDBytes(old), defaults);
    EXPECT_EQ(r.Columns[74], 173);
    EXPECT_EQ(r.Columns[73], 1);
  }
  {
    SCOPED_TRACE("version 0: includes set, summary flags 1, columns up two, then on to 8");
    TTandDOptionsRecord old = defaults;
    TandDNumberColumns(old);
    old.Version = 0;
    old.ColumnCount = 75;
    old.IncludeDateRange = old.IncludeDaysOfWeek = old.IncludeStartTimeRange = 0;
    old.SummaryFlags = 0;
    const TTandDOptionsRecord r = ConvertStoredTTandDOptions(TandDBytes(old), defaults);
    EXPECT_EQ(r.Version, 8);
    EXPECT_EQ(r.IncludeDateRange + r.IncludeDaysOfWeek + r.IncludeStartTimeRange, 3);
    EXPECT_EQ(r.SummaryFlags, 1);
    EXPECT_EQ(r.Columns[0], 100);
    // Version 2 step: the new columns 1 and 2 are cleared, then swapped by
    // the step to 7 and 3, 4 cleared by the step to 8.
    EXPECT_EQ(r.Columns[1], 0);
    EXPECT_EQ(r.Columns[2], 0);
    EXPECT_EQ(r.Columns[3], 0);
    EXPECT_EQ(r.Columns[4], 0);
  }
  {
    SCOPED_TRACE("version 6 (the defaults): 1 and 2 swapped, 3, 4, 73 and 74 cleared");
    TTandDOptionsRecord old = defaults;
    TandDNumberColumns(old);
    old.ColumnCount = 75;
    const TTandDOptionsRecord r = ConvertStoredTTandDOptions(TandDBytes(old), defaults);
    EXPECT_EQ(r.Version, 8);
    EXPECT_EQ(r.Columns[1], 102);
    EXPECT_EQ(r.Columns[2], 101);
    for (int c : {3, 4, 73, 74}) EXPECT_EQ(r.Columns[c], 0) << c;
    for (int c : {0, 5, 40, 72}) EXPECT_EQ(r.Columns[c], 100 + c) << c;
  }
}

// Layout 3 by stored size: 125 bytes took columns 60-71 from 58-69, larger
// records from 36-47; 134 and more took 17, 18 and 54 from 42-44.
TEST_F(TandDOptions, Version3ColumnsMoveByStoredSize) {
  TTandDOptionsRecord old = DefaultTTandDOptionsRecord();
  TandDNumberColumns(old);
  old.Version = 3;
  struct Case {
    int size, col60, col17, col54;
  } cases[] = {{125, 158, 113, 153}, {131, 136, 113, 153}, {140, 136, 142, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TTandDOptionsRecord r;
    GetNewTTandDOptionsRecord(old, c.size, r);
    EXPECT_EQ(r.Version, 8);
    EXPECT_EQ(r.Columns[60], c.col60);
    EXPECT_EQ(r.Columns[17], c.col17);
    EXPECT_EQ(r.Columns[54], c.col54);
    EXPECT_EQ(r.Columns[72], 134);  // version 3: speeds from 34 and 35
    EXPECT_EQ(r.Columns[73], 0);    // cleared by the step to 8
    EXPECT_EQ(r.Columns[55], 129);
    EXPECT_EQ(r.Columns[21], 114);
    EXPECT_EQ(r.Columns[1], 102);  // swapped
  }
  // Versions 4 and 5 keep their speed columns elsewhere.
  old.Version = 4;
  TTandDOptionsRecord r;
  GetNewTTandDOptionsRecord(old, 131, r);
  EXPECT_EQ(r.Columns[72], 140);
  old.Version = 5;
  GetNewTTandDOptionsRecord(old, 134, r);
  EXPECT_EQ(r.Columns[72], 142);
}

// The copy for older readers: layout 3 with the columns at their old places.
TEST_F(TandDOptions, OldRecordPutsTheColumnsBackToLayout3) {
  TTandDOptionsRecord current = DefaultTTandDOptionsRecord();
  TandDNumberColumns(current);
  current.Version = 8;
  TTandDOptionsRecord old;
  GetOldTTandDOptionsRecord(current, old);
  EXPECT_EQ(old.Version, 3);
  EXPECT_EQ(old.Columns[1], 102);  // swapped back
  EXPECT_EQ(old.Columns[13], 121);
  EXPECT_EQ(old.Columns[42], 117);
  EXPECT_EQ(old.Columns[45], 166);
  EXPECT_EQ(old.Columns[50], 171);
}

// Summary statistics: a stored median or maximum bit sets its percentile
// bit on reading; writing keeps each pair equal to the percentile bit.
TEST_F(TandDOptions, StatisticBitsAreCoupled) {
  TTandDOptionsRecord old = DefaultTTandDOptionsRecord();
  old.Version = 8;
  old.ColumnCount = 75;
  old.SummaryStatistics = (1u << 2) | (1u << 3);
  const TTandDOptionsRecord r = ConvertStoredTTandDOptions(TandDBytes(old), DefaultTTandDOptionsRecord());
  EXPECT_EQ(r.SummaryStatistics, (1u << 2) | (1u << 3) | (1u << 14) | (1u << 24));
  EXPECT_EQ(CoupledSummaryStatistics(1u << 14), (1u << 14) | (1u << 2));
  EXPECT_EQ(CoupledSummaryStatistics((1u << 2) | (1u << 24)), (1u << 24) | (1u << 3));
  TTandDOptions().Record.SummaryStatistics = (1u << 3) | 1u;
  SaveTTandDOptions();
  EXPECT_EQ(TandDRecord(Stored("TravelTimeAndDelayOptions")).SummaryStatistics, 1u);
}

// The defaults saved and read back keep their columns: the record is
// stored as the current layout, so reading it converts nothing.
TEST_F(TandDOptions, SavedDefaultsReadBackUnchanged) {
  TTandDOptions().Record.Columns[1] = 1;  // the direction column shown
  const TTandDOptionsRecord before = TTandDOptions().Record;
  SaveTTandDOptions();
  const QByteArray stored = Stored("TravelTimeAndDelayOptions");
  ASSERT_EQ(stored.size(), 140);
  EXPECT_EQ(TandDRecord(stored).Version, 8);
  EXPECT_EQ(TandDRecord(stored).ColumnCount, 75);
  ResetTTandDOptions();
  LoadTTandDOptions();
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(TTandDOptions().Record.Columns), 75),
            QByteArray(reinterpret_cast<const char*>(before.Columns), 75));
  EXPECT_EQ(TTandDOptions().Record.StopSpeed, 5);
}

// A stored value shorter than the record overwrites only its own bytes.
TEST_F(TandDOptions, ShortStoredValueOverwritesItsOwnLength) {
  QByteArray bytes(8, '\0');
  TandDPutFloat(bytes, 0, 3);
  TandDPutFloat(bytes, 4, 12);
  Store("TravelTimeAndDelayOptions", bytes);
  TTandDOptions().Record.Version = 8;
  TTandDOptions().Record.ColumnCount = 75;
  LoadTTandDOptions();
  EXPECT_EQ(TTandDOptions().Record.StopSpeed, 3);
  EXPECT_EQ(TTandDOptions().Record.ResumeSpeed, 12);
  EXPECT_EQ(TTandDOptions().Record.BelowSpeed[1], 30);
}

// The speed bins: the oldest raw 64-byte form; a 64-byte stream stored
// beside the stop bins is not raw; the sections of a value written before
// the stop bins shift up; two zero bounds give the defaults.
TEST_F(TandDOptions, SpeedBinsFromTheirStoredForms) {
  const TTripLogSpeedColor raw[4] = {{0, 1, 0, 0}, {20, 2, 0, 0}, {50, 3, 0, 0}, {90, 4, 0, 0}};
  Store("TripLogKMLOptions", QByteArray(reinterpret_cast<const char*>(raw), sizeof raw));
  LoadTTandDOptions();
  ASSERT_EQ(TTandDOptions().SpeedColors.size(), 4u);
  EXPECT_EQ(TTandDOptions().SpeedColors[1].LowerBinBound, 20);
  EXPECT_EQ(TTandDOptions().SpeedColors[3].IconColor, 4u);

  // Sections, read by the configuration files' reader (here: the speed
  // value's sections are three bins).
  int reads = 0;
  struct SectionReader : ITandDOptionSections {
    int* reads = nullptr;
    std::vector<TTripLogSpeedColor> bins;
    bool ReadSections(const QByteArray& stream, TTandDOptionSet& o) override {
      if (reads) ++*reads;
      if (stream.size() != 20) o.SpeedColors = bins;
      return true;
    }
  } reader;
  reader.reads = &reads;
  reader.bins = {{10, 1, 0, 0}, {40, 2, 0, 0}, {80, 3, 0, 0}};
  SetTandDOptionsSections(&reader);
  Store("TripLogKMLOptions", QByteArray(40, 'x'));
  ResetTTandDOptions();
  LoadTTandDOptions();  // no stop bins stored: the old stream form, shifted up
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(TTandDOptions().SpeedColors.size(), 3u);
  EXPECT_EQ(TTandDOptions().SpeedColors[0].LowerBinBound, 0);
  EXPECT_EQ(TTandDOptions().SpeedColors[1].LowerBinBound, 10);
  EXPECT_EQ(TTandDOptions().SpeedColors[2].LowerBinBound, 40);
  EXPECT_EQ(TTandDOptions().SpeedColors[2].IconColor, 2u);

  // With the stop bins stored as a value, 64 bytes are a stream.
  Store("TripLogKMLOptions", QByteArray(reinterpret_cast<const char*>(raw), sizeof raw));
  Store("TripLogStopKMLOptions", QByteArray(20, '\1'));
  ResetTTandDOptions();
  reads = 0;
  LoadTTandDOptions();
  EXPECT_EQ(reads, 2);  // the speed value and the stop value
  EXPECT_EQ(TTandDOptions().SpeedColors[0].LowerBinBound, 10);

  reader.reads = nullptr;
  reader.bins = {{0, 1, 0, 0}, {0, 2, 0, 0}};
  LoadTTandDOptions();
  ASSERT_EQ(TTandDOptions().SpeedColors.size(), 4u);
  EXPECT_FLOAT_EQ(TTandDOptions().SpeedColors[1].LowerBinBound, 33.333334f);
}

// The colour bin of a speed: strict comparison against the bounds, the
// low-speed rules, the speed unit.
TEST_F(TandDOptions, SpeedColorBinTable) {
  struct Case {
    uint8_t rule;
    float userLow;
    SpeedUnitIndex unit;
    double design, speed;
    int bin;
  } cases[] = {
      {1, 0, SpeedUnitIndex::mph, 40, 10, 0},  // below ResumeSpeed
      {1, 0, SpeedUnitIndex::mph, 40, 20, 1},  // above 33.3 % of 40
      {0, 0, SpeedUnitIndex::mph, 40, 10, 0},  // lowest bin by its bound
      {0, 0, SpeedUnitIndex::mph, 40, 30, 2},  {0, 0, SpeedUnitIndex::mph, 40, 45, 3},
      {2, 25, SpeedUnitIndex::mph, 40, 20, 0},                                          // below the user's low speed
      {2, 25, SpeedUnitIndex::mph, 40, 26, 1}, {1, 0, SpeedUnitIndex::kph, 60, 23, 0},  // 15 mph is 24.1 km/h
      {1, 0, SpeedUnitIndex::kph, 60, 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.rule) << " " << c.design << " " << c.speed);
    TTandDOptions().KMLOptions.LowSpeedColorRule = c.rule;
    TTandDOptions().KMLOptions.UserDefinedLowSpeed = c.userLow;
    EXPECT_EQ(GetTripLogSpeedColorBin(c.unit, c.design, c.speed), c.bin);
  }
  // A speed equal to a bound stays in the bin below.
  TTandDOptions().KMLOptions.LowSpeedColorRule = 0;
  TTandDOptions().SpeedColors = {{0, 1, 0, 0}, {50, 2, 0, 0}, {100, 3, 0, 0}};
  EXPECT_EQ(GetTripLogSpeedColorBin(SpeedUnitIndex::mph, 40, 20), 0);
  EXPECT_EQ(GetTripLogSpeedColorBin(SpeedUnitIndex::mph, 40, 20.001), 1);
  EXPECT_EQ(GetTripLogSpeedColorBin(SpeedUnitIndex::mph, 40, 40), 1);
}
