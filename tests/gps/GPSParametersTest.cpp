/*
 * Checks how the GPS connection settings travel between a binary registry value and the record
 * held in memory. The tests put raw bytes into an in-memory settings store, call the read
 * function, and compare the live record with the expected bytes, so layout and padding count as
 * much as the values. Saving is checked in the other direction, by reading the stored value back.
 * The record and the trip log name pattern are global state, which is why every test starts with
 * its own store and ends with a reset.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "appbase/RegistryFallback.h"
#include "gps/GPSParameters.h"
#include "platform/Registry.h"

namespace {

// The record new users get, byte for byte.
const QByteArray kDefaultRecord = QByteArray::fromHex(
    "0000"
    "0100"
    "c0120000"
    "0800"
    "0100"
    "00"
    "00"
    "0a"
    "00"
    "00000000"
    "00"
    "000000"
    "00004040"
    "00000000"
    "14000000"
    "0f000000"
    "1e000000"
    "01000000"
    "01000000"
    "00800000"
    "00000000"
    "10000000"
    "06000000"
    "0f000000");

class GpsConnectionRecord : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> store = makeMemorySettingsStore();
  void TearDown() override { ResetGPSParameters(); }

  // Puts raw bytes where the reader looks for them, bypassing the save function, so a test can
  // store lengths and values that a save would not produce. The key parameter lets a test plant
  // the value under another version's key.
  void Store(const QByteArray& bytes, const QString& key = kProgramKey) {
    TRegistry reg(store.get());
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteBinaryData(QString::fromLatin1(kGPSConnectionValue), bytes.constData(), int(bytes.size()));
  }
  QByteArray Stored() {
    TRegistry reg(store.get());
    reg.OpenKeyReadOnly(kProgramKey);
    return reg.ReadBinary(QString::fromLatin1(kGPSConnectionValue));
  }
  // Copies the record's memory as it stands, padding included, so two records match only if every
  // byte does.
  static QByteArray Bytes(const TGPSConnectionRecord& r) {
    return QByteArray(reinterpret_cast<const char*>(&r), qsizetype(sizeof r));
  }
};

}  // namespace

TEST_F(GpsConnectionRecord, DefaultsAreTheGoldenBytes) {
  ASSERT_EQ(kDefaultRecord.size(), 72);
  TGPSConnectionRecord r;
  // Fills the record with a non-zero pattern first: a byte that SetToDefaults leaves unwritten
  // would stay AB and show up in the comparison.
  std::memset(&r, 0xAB, sizeof r);
  r.SetToDefaults();
  EXPECT_EQ(Bytes(r).toHex(), kDefaultRecord.toHex());
  // Without a stored value the read gives the same.
  ReadGPSConnectionRecord(store.get());
  EXPECT_EQ(Bytes(GPSConnection()).toHex(), kDefaultRecord.toHex());
  EXPECT_EQ(TripLogNamePattern(), QStringLiteral("Trip #&[Index]"));
}

TEST_F(GpsConnectionRecord, SmallTolerancesAndFrequenciesAreRepaired) {
  struct Case {
    size_t offset;
    int32_t stored, read;
  };
  // A value that is too small is replaced, not raised to the smallest accepted one: a tolerance of
  // 1 reads as 20, while 2 is kept. Negative values count as too small, and 500 passes unchanged.
  const Case cases[] = {
      {offsetof(TGPSConnectionRecord, InterruptionTolerance), 1, 20},
      {offsetof(TGPSConnectionRecord, InterruptionTolerance), 2, 2},
      {offsetof(TGPSConnectionRecord, InterruptionTolerance), -7, 20},
      {offsetof(TGPSConnectionRecord, AutoSaveDgmFrequency), 0, 30},
      {offsetof(TGPSConnectionRecord, AutoSaveDgmFrequency), 2, 2},
      {offsetof(TGPSConnectionRecord, AutoSaveTripLogFrequency), 1, 15},
      {offsetof(TGPSConnectionRecord, AutoSaveTripLogFrequency), 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("offset %1 value %2").arg(c.offset).arg(c.stored).toStdString());
    QByteArray bytes = kDefaultRecord;
    // The field is patched by its byte offset in the stored image, and the same offset is used
    // below to read it from the live record, so one loop serves all three fields.
    std::memcpy(bytes.data() + c.offset, &c.stored, 4);
    Store(bytes);
    ReadGPSConnectionRecord(store.get());
    int32_t read = 0;
    std::memcpy(&read, reinterpret_cast<const char*>(&GPSConnection()) + c.offset, 4);
    EXPECT_EQ(read, c.read);
  }
}

// A shorter value (an older release's) fills its bytes and keeps the default
// tail; a longer one (a newer release's) gives its first 72 bytes, repaired,
// instead of failing the read.
TEST_F(GpsConnectionRecord, StoredValuesOfOtherLengthsAreRead) {
  QByteArray custom = kDefaultRecord;
  custom[0] = char(GT_GarminProprietary);
  custom[2] = 3;                          // COM 3
  std::memset(custom.data() + 32, 0, 4);  // interruption tolerance 0: repaired
  custom[64] = 9;                         // alerted gap 9
  struct Case {
    const char* name;
    QByteArray stored;
    QByteArray expected;
  };
  QByteArray shortExpected = kDefaultRecord;
  // Only offsets 0 to 39 come from the stored value. The zero tolerance at 32 lies inside them and
  // is repaired to 20, but the gap of 9 at offset 64 was cut off, so the default stays there.
  shortExpected.replace(0, 40, custom.left(40));
  shortExpected[32] = 20;
  QByteArray fullExpected = custom;
  fullExpected[32] = 20;
  // The longer value has 88 bytes. Its last 16 carry a recognisable filler, and the result must
  // equal that of the exact length.
  const Case cases[] = {
      {"shorter", custom.left(40), shortExpected},
      {"exact", custom, fullExpected},
      {"longer", custom + QByteArray(16, '\x5A'), fullExpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.stored);
    ReadGPSConnectionRecord(store.get());
    EXPECT_EQ(Bytes(GPSConnection()).toHex(), c.expected.toHex());
  }
}

// With nothing under the current key, the read falls back to the previous version's key. The save
// then writes to the current key, the one Stored opens, so later reads no longer depend on the old
// one.
TEST_F(GpsConnectionRecord, ValueUnderThePreviousVersionKeyIsReadAndSavedForward) {
  QByteArray older = kDefaultRecord;
  older[2] = 7;
  Store(older, PreviousVersionKey(kProgramKey));
  ReadGPSConnectionRecord(store.get());
  EXPECT_EQ(GPSConnection().PortNumber, 7);
  ASSERT_TRUE(SaveGPSConnectionRecord(store.get()));
  EXPECT_EQ(Stored().toHex(), older.toHex());
}

TEST_F(GpsConnectionRecord, SaveWritesBothValuesAndReadsThemBack) {
  ReadGPSConnectionRecord(store.get());
  GPSConnection().BaudRate = 9600;
  GPSConnection().MakeSounds = MS_NodeCrossed | MS_NoLullAlert;
  TripLogNamePattern() = QStringLiteral("Run &[Date] &[Time]");
  ASSERT_TRUE(SaveGPSConnectionRecord(store.get()));
  const QByteArray saved = Bytes(GPSConnection());
  EXPECT_EQ(Stored(), saved);

  // Clears the values in memory, so that the second read can only get them from the store.
  ResetGPSParameters();
  ReadGPSConnectionRecord(store.get());
  EXPECT_EQ(Bytes(GPSConnection()), saved);
  EXPECT_EQ(TripLogNamePattern(), QStringLiteral("Run &[Date] &[Time]"));
  // A missing pattern value leaves the pattern as it is.
  TRegistry reg(store.get());
  // Opened without creating the key, since the save above has already made it. Only the pattern
  // value is removed; the record beside it stays readable.
  reg.OpenKey(kProgramKey, false);
  reg.DeleteValue(QString::fromLatin1(kTripLogNamePatternValue));
  TripLogNamePattern() = QStringLiteral("kept");
  ReadGPSConnectionRecord(store.get());
  EXPECT_EQ(TripLogNamePattern(), QStringLiteral("kept"));
}

TEST_F(GpsConnectionRecord, ConfigurationSectionMergesItsBytesAndIsSaved) {
  ReadGPSConnectionRecord(store.get());
  // The section is 60 bytes long, so its zeros overwrite the defaults up to offset 59, and offsets
  // 60 to 71 keep what the record held before.
  QByteArray section(60, '\0');
  section[0] = char(GT_Earthmate);
  section[2] = 4;
  section[32] = 45;
  ReadGPSConnectionSection(section, store.get());
  QByteArray expected = section + kDefaultRecord.mid(60);
  EXPECT_EQ(Bytes(GPSConnection()).toHex(), expected.toHex());
  // The merged record is already in the store although the test made no save call: reading a
  // section also saves it.
  EXPECT_EQ(Stored().toHex(), expected.toHex());
  EXPECT_EQ(GPSConnectionSection().toHex(), expected.toHex());
  // A longer section gives only its first 72 bytes.
  ReadGPSConnectionSection(kDefaultRecord + QByteArray(8, '\x01'), store.get());
  EXPECT_EQ(Bytes(GPSConnection()).toHex(), kDefaultRecord.toHex());
}

TEST_F(GpsConnectionRecord, ValueOfAnotherTypeLeavesTheDefaults) {
  TRegistry reg(store.get());
  reg.OpenKey(kProgramKey, true);
  // The value exists under the right name but holds text, which must be treated like a missing
  // value and not copied into the record.
  reg.WriteString(QString::fromLatin1(kGPSConnectionValue), QStringLiteral("not a record"));
  ReadGPSConnectionRecord(store.get());
  EXPECT_EQ(Bytes(GPSConnection()).toHex(), kDefaultRecord.toHex());
}
