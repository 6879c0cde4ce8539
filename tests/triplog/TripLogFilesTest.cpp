#include <gtest/gtest.h>

#include <functional>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/RegistryFallback.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileFormats.h"
#include "documents/LoadingParsers.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogSignature.h"

namespace {

// The group of the small trip log below, signed under the program's key: a
// change here means files written before no longer read or verify alike.
constexpr const char* kTripFilesGoldenGroupHex =
    // header chunk (2, 0, 1, 156)
    "020001009c000000"
    // header record: name, start, cycle start, reference
    "0552756e2031000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000908de64000000000888de64032ba72ac411e01c04b299e697869e93f"
    "0000000000a04c40"
    // visibility, type, source, options, colour, advance, period, reserved, effective cycle start
    "0200000099663300000020c0000000000000000000000000"
    // signature
    "eaa09d6b48a3d1c0a31f1b0290871526041aa29831f950d0"
    // line width
    "8fc2753c"
    // points chunk (2, 1, 24, 2) and two points
    "02011800020000000000000000000000000000000000c03f000054410000c03f452e4237bd370636bd3786350000e03f"
    "000058410000a03f"
    // plans chunk (2, 2, 2, 4): 0 and 2
    "02020200040000000000000002000000"
    // notes chunk (2, 3, 2, 1): "ab"
    "02030200010000006162";

// The small trip log of the golden tests: two points, plans 0 and 2, notes "ab".
std::unique_ptr<TTripLog> tripFilesSmallLog() {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QStringLiteral("Run 1"));
  log->Header.StartTime = 46188.5;
  log->Header.RecordedStartCycleTime = 46188.25;
  log->Header.ReferenceLongitude = -2.1397737;
  log->Header.ReferenceLatitude = 0.7941248;
  log->Header.ReferenceAltitude = 57.25;
  log->Header.IsVisibleInPlan = TPSelected;
  log->Header.TripLogSource = TLRecorded;
  log->Header.SpecialColor = 0x00336699;
  log->Header.TimeAdvance = -2.5f;
  log->Points.push_back({0.0f, 0.0f, 0.0f, 1.5f, 13.25f, 1.5f});
  log->Points.push_back({1.0f / 86400, 2e-6f, 1e-6f, 1.75f, 13.5f, 1.25f});
  log->MyApplicableTimingPlans.SelectedTimingPlans = {0, 2};
  log->Notes = "ab";
  log->DigitalSignatureStatus = DSValid;  // as recording leaves it
  return log;
}

QByteArray tripFilesGroupOf(TTripLog& log) {
  TMemoryStream stream;
  log.SaveInStream(stream);
  return stream.Memory();
}

TStreamRecordHeader tripFilesHeaderAt(const QByteArray& bytes, qsizetype at) {
  TStreamRecordHeader h;
  std::memcpy(&h, bytes.constData() + at, sizeof h);
  return h;
}

QByteArray tripFilesChunk(uint8_t sub, uint16_t count, uint32_t size, const QByteArray& body) {
  TMemoryStream s;
  WriteStreamRecordHeader(s, kStreamCategoryTripLogs, sub, count, size);
  s.WriteBuffer(body.constData(), body.size());
  return s.Memory();
}

// Each case starts with an empty collection and the trip-log files installed.
class TripLogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTripLogCollectionHost(nullptr);
    InstallTripLogCollection();
    InstallTripLogFiles();
  }
  void TearDown() override {
    TripLogCollection().Clear();
    SetTripLogCollectionHost(nullptr);
    DocumentParts().Unregister(TripLogPart());
    Diagrams().Clear();
    DocumentContext::instance().reset();
  }
  // Reads one group of bytes into a new trip log.
  static std::unique_ptr<TTripLog> ReadGroup(const QByteArray& bytes) {
    TMemoryStream stream(bytes);
    auto log = std::make_unique<TTripLog>();
    log->ReadFromStream(stream, kDiagramFileVersion);
    return log;
  }
  RecordingMessageSink sink;
  ScopedMessageSink scopedSink{&sink};
};

}  // namespace

// ---------------------------------------------------------------------------
// Digest and cipher

TEST(TripLogSignatureCipher, KnownAnswersOfSha1AndTripleDES) {
  EXPECT_EQ(QCryptographicHash::hash("abc", QCryptographicHash::Sha1).toHex(),
            QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // The published three-key example: its first block is CBC's first block
  // under a zero initial vector.
  const QByteArray key = QByteArray::fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  const QByteArray sealed = TripleDESEncrypt(key, "The qufck brown fox jump");
  ASSERT_EQ(sealed.size(), 32);  // a whole block of filling after 24 bytes
  EXPECT_EQ(sealed.left(8).toHex().toUpper(), QByteArray("A826FD8CE53B855F"));
  EXPECT_EQ(TripleDESEncrypt(key, QByteArray(20, 'x')).size(), 24);  // a digest fills 24 bytes
  EXPECT_TRUE(TripleDESEncrypt(key.left(16), "x").isEmpty());        // only three-key 3DES
  EXPECT_EQ(TripleDESKeyFromPassPhrase("one").size(), 24);
  EXPECT_NE(TripleDESKeyFromPassPhrase("one"), TripleDESKeyFromPassPhrase("two"));
}

// The program's own phrases: signatures made before the phrases became
// settings, which must still come out alike.
constexpr const char* kTripFilesStreamSignatureOfTrip = "a352940a6488b8e1aeac96c9a70089c97f2bf5284abab5cd";
constexpr const char* kTripFilesTextSignature = "9fD2PskDP8FXVq70x//YJQ/nnRM/R6wFcrmPoHFvsw3VOUXTBxCoHvbgdnqcSImC";

QByteArray tripFilesStreamSignatureOf(const QByteArray& bytes) {
  TDigitalSignature s{};
  GetStreamBottomLine(bytes, s);
  return QByteArray(reinterpret_cast<const char*>(s.Bytes), 24).toHex();
}

TEST(TripLogSignatureCipher, PassPhrasesAreSettingsWhoseDefaultsKeepTheSignaturesMadeBefore) {
  auto store = makeMemorySettingsStore();
  ScopedSettingsStore scoped(store.get());
  const QStringList lines = {QStringLiteral("Time,Lat,Lon"), QStringLiteral("12:00:01,45.5,-122.6")};
  EXPECT_EQ(tripFilesStreamSignatureOf("trip"), QByteArray(kTripFilesStreamSignatureOfTrip));
  EXPECT_EQ(GetStringsBottomLine(lines), QByteArray(kTripFilesTextSignature));

  // The stored form is not the phrase itself, and unscrambles to it.
  const QByteArray phrase = "Our installation's own phrase";
  const QByteArray stored = ScrambleSignaturePhrase(phrase);
  EXPECT_NE(stored, phrase);
  EXPECT_EQ(stored.size(), phrase.size());
  EXPECT_EQ(ScrambleSignaturePhrase(stored), phrase);

  const QString key = kProgramKey + QLatin1Char('\\') + kTripLogSignatureSubKey;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(key, true));
  // An empty value stands for the program's own phrase.
  ASSERT_TRUE(reg.WriteBinaryData(kStreamSignaturePhraseValue, "", 0));
  EXPECT_EQ(tripFilesStreamSignatureOf("trip"), QByteArray(kTripFilesStreamSignatureOfTrip));

  // A phrase of its own changes the stream signature at once, not the text one.
  ASSERT_TRUE(reg.WriteBinaryData(kStreamSignaturePhraseValue, stored.constData(), int(stored.size())));
  const QByteArray own = tripFilesStreamSignatureOf("trip");
  EXPECT_NE(own, QByteArray(kTripFilesStreamSignatureOfTrip));
  EXPECT_EQ(tripFilesStreamSignatureOf("trip"), own);
  EXPECT_EQ(GetStringsBottomLine(lines), QByteArray(kTripFilesTextSignature));
  ASSERT_TRUE(reg.WriteBinaryData(kTextSignaturePhraseValue, stored.constData(), int(stored.size())));
  const QByteArray ownText = GetStringsBottomLine(lines);
  EXPECT_NE(ownText, QByteArray(kTripFilesTextSignature));
  EXPECT_EQ(ownText.size(), 64);

  // Back to the program's own phrases when the values go.
  ASSERT_TRUE(reg.DeleteValue(kStreamSignaturePhraseValue));
  ASSERT_TRUE(reg.DeleteValue(kTextSignaturePhraseValue));
  EXPECT_EQ(tripFilesStreamSignatureOf("trip"), QByteArray(kTripFilesStreamSignatureOfTrip));
  EXPECT_EQ(GetStringsBottomLine(lines), QByteArray(kTripFilesTextSignature));
  reg.CloseKey();

  // After an upgrade the phrase set under the previous version's key holds.
  const QString previous = PreviousVersionKey(kProgramKey) + QLatin1Char('\\') + kTripLogSignatureSubKey;
  ASSERT_TRUE(reg.OpenKey(previous, true));
  ASSERT_TRUE(reg.WriteBinaryData(kStreamSignaturePhraseValue, stored.constData(), int(stored.size())));
  reg.CloseKey();
  store->deleteKey(key);
  EXPECT_EQ(tripFilesStreamSignatureOf("trip"), own);
}

TEST(TripLogSignatureCipher, StreamAndTextSignaturesFollowEveryByte) {
  TDigitalSignature a{}, b{}, c{};
  GetStreamBottomLine(QByteArray("trip"), a);
  GetStreamBottomLine(QByteArray("trip"), b);
  GetStreamBottomLine(QByteArray("trap"), c);
  EXPECT_EQ(std::memcmp(a.Bytes, b.Bytes, 24), 0);
  EXPECT_NE(std::memcmp(a.Bytes, c.Bytes, 24), 0);
  TMemoryStream stream(QByteArray("trip"));
  TDigitalSignature d{};
  GetStreamBottomLine(stream, d);
  EXPECT_EQ(std::memcmp(a.Bytes, d.Bytes, 24), 0);
  // The digest itself is not what is stored.
  EXPECT_NE(QByteArray(reinterpret_cast<const char*>(a.Bytes), 20),
            QCryptographicHash::hash("trip", QCryptographicHash::Sha1));

  const QStringList lines = {QStringLiteral("Time,Lat,Lon"), QStringLiteral("12:00:01,45.5,-122.6")};
  const QByteArray text = GetStringsBottomLine(lines);
  EXPECT_EQ(text.size(), 64);  // 48 enciphered bytes in Base64
  EXPECT_EQ(GetStringsBottomLine(lines), text);
  QStringList edited = lines;
  edited[1][3] = QLatin1Char('1');
  EXPECT_NE(GetStringsBottomLine(edited), text);
  EXPECT_NE(GetStringsBottomLine({lines[0] + lines[1]}), text);  // the line ends count
  // The stream key and the text key differ.
  TDigitalSignature e{};
  GetStreamBottomLine(QByteArray(), e);
  EXPECT_NE(QByteArray::fromBase64(GetStringsBottomLine({})).left(24),
            QByteArray(reinterpret_cast<const char*>(e.Bytes), 24));
}

// ---------------------------------------------------------------------------
// The chunk group

TEST_F(TripLogFiles, GoldenGroupHoldsItsChunksAtTheirOffsets) {
  auto log = tripFilesSmallLog();
  const QByteArray bytes = tripFilesGroupOf(*log);
  ASSERT_EQ(bytes.size(), 8 + 156 + 8 + 48 + 8 + 8 + 8 + 2);
  // Header chunk (2, 0, 1, 156) and the header record.
  EXPECT_EQ(bytes.left(8).toHex(), QByteArray("020001009c000000"));
  EXPECT_EQ(std::memcmp(bytes.constData() + 8, &log->Header, 156), 0);
  EXPECT_EQ(bytes.mid(8, 6), QByteArray("\x05Run 1"));
  double start = 0;
  std::memcpy(&start, bytes.constData() + 8 + 64, 8);
  EXPECT_EQ(start, 46188.5);
  // The signature was made on the write (the stored one was zero).
  TDigitalSignature expected{};
  log->ComputeDigitalSignature(expected);
  EXPECT_EQ(std::memcmp(bytes.constData() + 8 + 128, expected.Bytes, 24), 0);
  // Points: count 24, size 2 (exchanged).
  EXPECT_EQ(bytes.mid(164, 8).toHex(), QByteArray("0201180002000000"));
  EXPECT_EQ(std::memcmp(bytes.constData() + 172, log->Points.data(), 48), 0);
  // Plans 0 and 2, then the notes.
  EXPECT_EQ(bytes.mid(220, 16).toHex(), QByteArray("02020200040000000000000002000000"));
  EXPECT_EQ(bytes.mid(236, 10).toHex(), QByteArray("02030200010000006162"));
  // The whole group, byte for byte (signature under the program's key).
  EXPECT_EQ(bytes.toHex(), QByteArray(kTripFilesGoldenGroupHex)) << bytes.toHex().constData();
}

TEST_F(TripLogFiles, AGroupSignedBeforeVerifiesUnlessTheInstallationSetsItsOwnPhrase) {
  auto store = makeMemorySettingsStore();
  ScopedSettingsStore scoped(store.get());
  const QByteArray golden = QByteArray::fromHex(kTripFilesGoldenGroupHex);
  EXPECT_EQ(ReadGroup(golden)->DigitalSignatureStatus, DSValid);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + QLatin1Char('\\') + kTripLogSignatureSubKey, true));
  const QByteArray own = ScrambleSignaturePhrase("another phrase");
  ASSERT_TRUE(reg.WriteBinaryData(kStreamSignaturePhraseValue, own.constData(), int(own.size())));
  auto other = ReadGroup(golden);
  EXPECT_EQ(other->DigitalSignatureStatus, DSInvalid);
  // Signed anew under the installation's phrase, it verifies there.
  auto log = tripFilesSmallLog();
  const QByteArray resigned = tripFilesGroupOf(*log);
  EXPECT_NE(resigned.mid(8 + 128, 24), golden.mid(8 + 128, 24));
  EXPECT_EQ(resigned.left(8 + 128), golden.left(8 + 128));
  EXPECT_EQ(ReadGroup(resigned)->DigitalSignatureStatus, DSValid);
  ASSERT_TRUE(reg.DeleteValue(kStreamSignaturePhraseValue));
  EXPECT_EQ(ReadGroup(golden)->DigitalSignatureStatus, DSValid);
  EXPECT_EQ(ReadGroup(resigned)->DigitalSignatureStatus, DSInvalid);
}

TEST_F(TripLogFiles, GroupRoundTripsAndTheSignatureIsChecked) {
  auto log = tripFilesSmallLog();
  const QByteArray bytes = tripFilesGroupOf(*log);
  auto back = ReadGroup(bytes);
  EXPECT_EQ(back->DigitalSignatureStatus, DSValid);
  EXPECT_TRUE(back->IsSourceVerified());
  EXPECT_EQ(back->Header.Name.get(), QStringLiteral("Run 1"));
  ASSERT_EQ(back->PointCount(), 2);
  EXPECT_EQ(std::memcmp(back->Points.data(), log->Points.data(), 48), 0);
  EXPECT_EQ(back->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(back->Notes, QByteArray("ab"));
  EXPECT_EQ(tripFilesGroupOf(*back), bytes);  // written again unchanged
}

TEST_F(TripLogFiles, DisablingKeepsTheSignatureAndAnyEditBreaksIt) {
  auto log = tripFilesSmallLog();
  auto signedLog = ReadGroup(tripFilesGroupOf(*log));
  ASSERT_EQ(signedLog->DigitalSignatureStatus, DSValid);
  signedLog->SetIsPointValid(1, false);
  auto disabled = ReadGroup(tripFilesGroupOf(*signedLog));
  EXPECT_EQ(disabled->DigitalSignatureStatus, DSValid);
  EXPECT_FALSE(disabled->IsPointValid(1));

  // A point edited outside the program: the bytes of a latitude change.
  QByteArray bytes = tripFilesGroupOf(*log);
  bytes[172 + 24 + 8] = char(bytes[172 + 24 + 8] ^ 1);
  auto edited = ReadGroup(bytes);
  EXPECT_EQ(edited->DigitalSignatureStatus, DSInvalid);
  EXPECT_FALSE(edited->IsSourceVerified());
  EXPECT_EQ(edited->PointCount(), 2);  // the data is still there
  // A failing signature is kept by the next write, so it stays unverified.
  EXPECT_EQ(ReadGroup(tripFilesGroupOf(*edited))->DigitalSignatureStatus, DSInvalid);

  // Each signed field of the header counts; the name does not.
  for (int offset : {64, 72, 80, 88, 96, 106}) {
    QByteArray h = tripFilesGroupOf(*log);
    h[8 + offset] = char(h[8 + offset] ^ 0x01);
    EXPECT_EQ(ReadGroup(h)->DigitalSignatureStatus, DSInvalid) << offset;
  }
  QByteArray renamed = tripFilesGroupOf(*log);
  renamed[8 + 1] = 'S';
  EXPECT_EQ(ReadGroup(renamed)->DigitalSignatureStatus, DSValid);
}

TEST_F(TripLogFiles, SigningRulesOnWrite) {
  // An unverified import with a zero field: signed by the first write, which
  // guards its content but leaves it unverified.
  auto unsignedLog = tripFilesSmallLog();
  unsignedLog->Header.TripLogSource = TLUnverifiedTableFileImport;
  unsignedLog->Initialize(true);
  EXPECT_EQ(unsignedLog->DigitalSignatureStatus, DSNotSigned);
  TDigitalSignature zero{};
  EXPECT_EQ(std::memcmp(unsignedLog->Header.RecordedSignature.Bytes, zero.Bytes, 24), 0);
  auto importedBack = ReadGroup(tripFilesGroupOf(*unsignedLog));
  EXPECT_EQ(importedBack->DigitalSignatureStatus, DSValid);
  EXPECT_FALSE(importedBack->IsSourceVerified());
  EXPECT_EQ(importedBack->GetDisplayName(), QStringLiteral("(imported) Run 1"));

  // An import the program vouches for (a signed text file) is signed too.
  auto verifiedImport = tripFilesSmallLog();
  verifiedImport->Header.TripLogSource = TLVerifiedTableFileImport;
  auto verifiedBack = ReadGroup(tripFilesGroupOf(*verifiedImport));
  EXPECT_EQ(verifiedBack->DigitalSignatureStatus, DSValid);
  EXPECT_TRUE(verifiedBack->IsSourceVerified());

  // Valid: renewed over edited points.
  auto valid = ReadGroup(tripFilesGroupOf(*tripFilesSmallLog()));
  valid->Points[1].RelativeLatitude += 1e-6f;
  EXPECT_EQ(ReadGroup(tripFilesGroupOf(*valid))->DigitalSignatureStatus, DSValid);

  // Not signed but with stored bytes (a foreign key): kept unchanged.
  auto foreign = tripFilesSmallLog();
  std::memset(foreign->Header.RecordedSignature.Bytes, 0x5A, 24);
  foreign->Initialize(true);
  EXPECT_EQ(foreign->DigitalSignatureStatus, DSInvalid);
  foreign->DigitalSignatureStatus = DSNotSigned;
  const QByteArray bytes = tripFilesGroupOf(*foreign);
  EXPECT_EQ(bytes.mid(8 + 128, 24), QByteArray(24, '\x5A'));
}

// A trip log of a verified source whose signature bytes were zeroed in its
// file (after its points were edited, or not) reads unverified, and no later
// save signs it as verified.
TEST_F(TripLogFiles, ZeroedSignatureBytesOfAVerifiedSourceNeverPassAsVerified) {
  struct Case {
    TTripLogSourceIndex source;
    bool editPoint;
    const char* displayName;
  };
  const Case cases[] = {{TLRecorded, false, "Run 1"},
                        {TLRecorded, true, "Run 1"},
                        {TLPrerecordedDownload, true, "(imported) Run 1"},
                        {TLVerifiedTableFileImport, false, "(imported) Run 1"}};
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("zeroed.CorvTrip"));
  const QString again = dir.filePath(QStringLiteral("saved again.CorvTrip"));
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.source) * 10 + int(c.editPoint));
    TripLogCollection().Clear();
    auto log = tripFilesSmallLog();
    log->Header.TripLogSource = c.source;
    QByteArray bytes = tripFilesGroupOf(*log);
    ASSERT_EQ(ReadGroup(bytes)->DigitalSignatureStatus, DSValid);
    std::memset(bytes.data() + 8 + 128, 0, 24);
    if (c.editPoint) bytes[172 + 24 + 8] = char(bytes[172 + 24 + 8] ^ 1);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    ASSERT_TRUE(TripLogCollection().ReadFromTripLogFile(name));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 1);
    TTripLog* read = TripLogCollection().GetTripLog(0);
    EXPECT_EQ(read->DigitalSignatureStatus, DSNotSigned);
    EXPECT_FALSE(read->IsSourceVerified());
    EXPECT_EQ(read->GetDisplayName(), QLatin1String(c.displayName));
    EXPECT_EQ(read->PointCount(), 2);  // the data is still there

    // The next save keeps the field zero, so it still reads unverified.
    TripLogCollection().SaveToTripLogFile(again, {read});
    QFile saved(again);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    EXPECT_EQ(savedBytes.mid(8 + 128, 24), QByteArray(24, '\0'));
    auto back = ReadGroup(savedBytes);
    EXPECT_EQ(back->DigitalSignatureStatus, DSNotSigned);
    EXPECT_FALSE(back->IsSourceVerified());
  }
}

TEST_F(TripLogFiles, ChunkVariantsOfOlderAndNewerWriters) {
  auto log = tripFilesSmallLog();
  const QByteArray full = tripFilesGroupOf(*log);
  const QByteArray header = full.mid(8, 156);
  QByteArray points20, points32;
  for (int i = 0; i < 2; ++i) {
    const QByteArray p = full.mid(172 + 24 * i, 24);
    points20 += p.left(20);
    points32 += p + QByteArray(8, '\x7F');
  }
  const QByteArray notes = tripFilesChunk(3, 2, 1, "ab");
  {  // Record size 20: the heading is zero-padded (then estimated by Initialize).
    auto back = ReadGroup(tripFilesChunk(0, 1, 156, header) + tripFilesChunk(1, 20, 2, points20) + notes);
    ASSERT_EQ(back->PointCount(), 2);
    EXPECT_EQ(back->Points[1].Speed, 13.5f);
    EXPECT_EQ(back->Notes, QByteArray("ab"));
  }
  {  // Record size 32: eight bytes skipped after each point.
    auto back = ReadGroup(tripFilesChunk(0, 1, 156, header) + tripFilesChunk(1, 32, 2, points32) + notes);
    ASSERT_EQ(back->PointCount(), 2);
    EXPECT_EQ(std::memcmp(back->Points.data(), log->Points.data(), 48), 0);
    EXPECT_EQ(back->DigitalSignatureStatus, DSValid);
  }
  {  // A header of 120 bytes fills only those.
    auto back = ReadGroup(tripFilesChunk(0, 1, 120, header.left(120)) + tripFilesChunk(1, 24, 2, full.mid(172, 48)));
    EXPECT_EQ(back->Header.StartTime, 46188.5);
    EXPECT_EQ(back->Header.SpecialLineWidth, kDefaultTripLogLineWidth);
    EXPECT_EQ(back->DigitalSignatureStatus, DSNotSigned);
  }
  {  // Notes of two-byte characters: the first byte of each.
    auto back = ReadGroup(tripFilesChunk(0, 1, 156, header) + tripFilesChunk(3, 2, 2, QByteArray("a\0b\0", 4)));
    EXPECT_EQ(back->Notes, QByteArray("ab"));
  }
}

TEST_F(TripLogFiles, GroupsEndAtTheNextHeaderOrAnotherCategory) {
  auto first = tripFilesSmallLog();
  auto second = tripFilesSmallLog();
  second->Header.Name.set(QStringLiteral("Run 2"));
  second->MyApplicableTimingPlans.SelectedTimingPlans.clear();
  second->Notes.clear();
  const QByteArray two = tripFilesGroupOf(*first) + tripFilesGroupOf(*second);
  // Without plans: three chunks; empty notes still write count 0, size 1.
  const QByteArray secondBytes = tripFilesGroupOf(*second);
  EXPECT_EQ(secondBytes.size(), 8 + 156 + 8 + 48 + 8);
  EXPECT_EQ(secondBytes.right(8).toHex(), QByteArray("0203000001000000"));

  TMemoryStream diagramChunk;
  WriteStreamRecordHeader(diagramChunk, kStreamCategoryDiagram, 0, 0, 0);
  TMemoryStream stream(two + diagramChunk.Memory());
  TTripLogCollection& c = TripLogCollection();
  c.ReadFromStream(stream, kDiagramFileVersion, 0);
  ASSERT_EQ(c.GetTripLogCount(), 2);
  EXPECT_EQ(c.GetTripLog(1)->Header.Name.get(), QStringLiteral("Run 2"));
  EXPECT_TRUE(c.GetTripLog(1)->MyApplicableTimingPlans.SelectedTimingPlans.empty());
  EXPECT_EQ(stream.Position(), two.size());  // left on the diagram chunk
}

TEST_F(TripLogFiles, EmptyAndInvalidTripLogs) {
  TTripLog empty;
  EXPECT_TRUE(tripFilesGroupOf(empty).isEmpty());
  // A trip log that is not valid is left out of the collection, and the
  // user is told which and why.
  struct Case {
    const char* what;
    std::function<void(TTripLogHeader&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"start time", [](TTripLogHeader& h) { h.StartTime = 12.0; }, "its start time is not a credible date"},
      {"NaN latitude", [](TTripLogHeader& h) { h.ReferenceLatitude = std::nan(""); },
       "its reference latitude is not a number"},
      {"longitude", [](TTripLogHeader& h) { h.ReferenceLongitude = 7.0; }, "its reference longitude is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TripLogCollection().Clear();
    sink.asked.clear();
    auto bad = tripFilesSmallLog();
    bad->Header.Name.set(QStringLiteral("Damaged run"));
    c.damage(bad->Header);
    TMemoryStream stream(tripFilesGroupOf(*tripFilesSmallLog()) + tripFilesGroupOf(*bad));
    TripLogCollection().ReadFromStream(stream, kDiagramFileVersion, 0, QStringLiteral("drives.CorvTrip"));
    EXPECT_EQ(TripLogCollection().GetTripLogCount(), 1);
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].type, mtWarning);
    EXPECT_EQ(sink.asked[0].text,
              QStringLiteral("\"drives.CorvTrip\":\rThe trip log #2 \"Damaged run\" was left out: ") +
                  QLatin1String(c.reason) + QLatin1Char('.'));
  }
}

// A damaged trip-log file adds nothing and says which trip log is damaged
// and how: cut off anywhere, or points whose records are so short that
// they would take many times the file's size in memory.
TEST_F(TripLogFiles, DamagedTripLogFilesNameTheTripLogAndTheDamage) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("cut.CorvTrip"));
  auto a = tripFilesSmallLog();
  auto b = tripFilesSmallLog();
  b->Header.Name.set(QStringLiteral("Run 2"));
  const QByteArray whole = tripFilesGroupOf(*a) + tripFilesGroupOf(*b);
  const qsizetype second = tripFilesGroupOf(*a).size();
  const QByteArray header = tripFilesGroupOf(*a).mid(8, 156);
  struct Case {
    const char* what;
    QByteArray bytes;
    QString message;
  };
  const Case cases[] = {
      {"cut in the second's points", whole.left(second + 8 + 156 + 8 + 30),
       QStringLiteral("the trip log #2 \"Run 2\" of \"%1\" cannot be read: it is cut off in its points "
                      "(the data ends at byte %2).")
           .arg(name)
           .arg(second + 8 + 156 + 8 + 30)},
      {"cut in the second's header", whole.left(second + 8 + 100),
       QStringLiteral("the trip log #2 of \"%1\" cannot be read: it is cut off in its header").arg(name)},
      {"cut in a chunk header", whole.left(second + 3),
       QStringLiteral("the trip log #2 of \"%1\" cannot be read: it is cut off.").arg(name)},
      {"a million points of one byte",
       tripFilesChunk(0, 1, 156, header) + tripFilesChunk(1, 1, 4000000, QByteArray(4000000, '\0')),
       QStringLiteral("the trip log #1 \"Run 1\" of \"%1\" cannot be read: its 4000000 points of 1 bytes each would "
                      "take 91 MB")
           .arg(name)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.bytes);
    file.close();
    Doc().DocumentSaved = true;
    try {
      TripLogCollection().ReadFromTripLogFile(name);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      const QString what = QString::fromUtf8(e.what());
      EXPECT_TRUE(what.startsWith(QLatin1String("Damaged file: "))) << what.toStdString();
      EXPECT_TRUE(what.contains(c.message)) << what.toStdString();
    }
    EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0) << "a damaged file adds nothing";
  }
}

TEST_F(TripLogFiles, NotesAreCutAtTheChunksLimitOnACharacterBoundary) {
  auto log = tripFilesSmallLog();
  log->Notes = QByteArray(65534, 'x') + QString(QChar(0x00E9)).toUtf8() + "tail";  // é across the limit
  const QByteArray bytes = tripFilesGroupOf(*log);
  const TStreamRecordHeader notes = tripFilesHeaderAt(bytes, 236);
  EXPECT_EQ(notes.Count, 65534);
  EXPECT_EQ(bytes.size(), 236 + 8 + 65534);  // nothing written beyond what the header announces
  EXPECT_EQ(ReadGroup(bytes)->Notes, QByteArray(65534, 'x'));
}

TEST_F(TripLogFiles, SeventyThousandPointsRoundTrip) {
  auto log = tripFilesSmallLog();
  log->Points.clear();
  for (int i = 0; i < 70000; ++i)
    log->Points.push_back({float(i) / 86400, float(i) * 1e-7f, float(i) * 2e-7f, 3.0f, 10.0f, 0.5f});
  const QByteArray bytes = tripFilesGroupOf(*log);
  EXPECT_EQ(tripFilesHeaderAt(bytes, 164).RecordSize, 70000u);
  auto back = ReadGroup(bytes);
  ASSERT_EQ(back->PointCount(), 70000);
  EXPECT_EQ(back->Points.back().RelativeLatitude, log->Points.back().RelativeLatitude);
  EXPECT_EQ(back->DigitalSignatureStatus, DSValid);
}

TEST_F(TripLogFiles, DamagedCountsAreRefusedBeforeAnythingIsAllocated) {
  const QByteArray header = tripFilesGroupOf(*tripFilesSmallLog()).mid(8, 156);
  struct DamagedCase {
    const char* what;
    QByteArray bytes;
  };
  const DamagedCase cases[] = {
      {"points beyond the stream", tripFilesChunk(0, 1, 156, header) + tripFilesChunk(1, 24, 0xFFFFFFFFu, {})},
      {"points without records", tripFilesChunk(0, 1, 156, header) + tripFilesChunk(1, 0, 0xFFFFFFFFu, {})},
      {"header beyond the stream", tripFilesChunk(0, 1, 156, header.left(100))},
      {"a torn chunk header", tripFilesChunk(0, 1, 156, header) + QByteArray("\x02\x01\x18", 3)},
  };
  for (const DamagedCase& c : cases) {
    TMemoryStream stream(c.bytes);
    EXPECT_THROW(TripLogCollection().ReadFromStream(stream, kDiagramFileVersion, 0), EReadError) << c.what;
  }
  // The old form's point count is checked the same way.
  TMemoryStream old;
  const uint32_t one = 1, many = 0x10000000;
  old.WriteBuffer(&one, 4);
  const QByteArray record(124, '\0');
  old.WriteBuffer(record.constData(), record.size());
  old.WriteBuffer(&many, 4);
  old.SetPosition(0);
  EXPECT_THROW(TripLogCollection().ReadFromStream(old, 13, 0), EReadError);
}

// ---------------------------------------------------------------------------
// The record form of files 12 and 13

TEST_F(TripLogFiles, OldRecordsRoundTripAndCountOnlyWhatIsWritten) {
  TTripLogCollection& c = TripLogCollection();
  auto imported = tripFilesSmallLog();
  imported->Header.TripLogSource = TLUnverifiedTableFileImport;
  imported->Header.TripLogType = TLATypical;
  imported->Header.DisplayOptions = DOSpecialColor | DOSpeedColoredPoints;
  c.ListOfLogs.push_back(std::move(imported));
  c.ListOfLogs.push_back(std::make_unique<TTripLog>());  // waiting for its first fix
  TMemoryStream stream;
  c.SaveInStream(stream, false);
  const QByteArray bytes = stream.Memory();
  uint32_t count = 0;
  std::memcpy(&count, bytes.constData(), 4);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(bytes.size(), 4 + 124 + 4 + 48);
  // The stored name is the trip log's own; the source byte marks the import.
  EXPECT_EQ(bytes.mid(4, 6), QByteArray("\x05Run 1"));
  EXPECT_EQ(uint8_t(bytes[4 + 105]), TLNeither);  // atypical is written as neither
  EXPECT_EQ(uint8_t(bytes[4 + 106]), 1);
  EXPECT_EQ(uint8_t(bytes[4 + 107]), TLUnverifiedTableFileImport);
  EXPECT_EQ(bytes.mid(4 + 116, 8), QByteArray(8, '\0'));

  // Read back as an older writer left it: the prefix in the name, in any
  // letter case, becomes the source.
  QByteArray upper = bytes;
  upper.replace(4, 17, QByteArray("\x10(IMPORTED) Run 1"));  // within the 64-byte name field
  upper[4 + 107] = char(TLRecorded);
  c.Clear();
  TMemoryStream in(upper);
  c.ReadFromStream(in, 13, 0);
  ASSERT_EQ(c.GetTripLogCount(), 1);
  const TTripLog& back = *c.GetTripLog(0);
  EXPECT_EQ(back.Header.Name.get(), QStringLiteral("Run 1"));
  EXPECT_EQ(back.Header.TripLogSource, TLUnverifiedTableFileImport);
  EXPECT_EQ(back.Header.DisplayOptions, DOSpecialColor);
  EXPECT_EQ(back.DigitalSignatureStatus, DSNotSigned);
  EXPECT_EQ(back.PointCount(), 2);
  EXPECT_EQ(back.Header.TimeAdvance, -2.5f);
  EXPECT_EQ(in.Position(), upper.size());
  // Version 12 has no type and display options.
  c.Clear();
  TMemoryStream in12(bytes);
  c.ReadFromStream(in12, 12, 0);
  EXPECT_EQ(c.GetTripLog(0)->Header.DisplayOptions, 0);
}

// The old record has no signature: what it says of a trip log's source is
// what there is. Read back in either old version, and carried on into the
// current one, each trip log keeps its source, its name and whether it
// counts as verified.
TEST_F(TripLogFiles, OldRecordsKeepEachTripLogsSourceAndName) {
  struct Case {
    TTripLogSourceIndex source;
    bool verified;
  };
  const Case cases[] = {{TLRecorded, true},
                        {TLPrerecordedDownload, true},
                        {TLVerifiedTableFileImport, true},
                        {TLVerifiedKmlFileImport, true},
                        {TLUnverifiedTableFileImport, false},
                        {TLUnverifiedKmlFileImport, false}};
  TTripLogCollection& c = TripLogCollection();
  for (const Case& k : cases) {
    for (int version : {13, 12}) {
      SCOPED_TRACE(int(k.source) * 100 + version);
      c.Clear();
      auto log = tripFilesSmallLog();
      log->Header.TripLogSource = k.source;
      if (!k.verified) log->DigitalSignatureStatus = DSNotSigned;
      c.ListOfLogs.push_back(std::move(log));
      TMemoryStream out;
      c.SaveInStream(out, false);
      EXPECT_EQ(out.Memory().mid(4, 6), QByteArray("\x05Run 1"));
      EXPECT_EQ(uint8_t(out.Memory()[4 + 107]), k.source);

      c.Clear();
      TMemoryStream in(out.Memory());
      c.ReadFromStream(in, version, 0);
      ASSERT_EQ(c.GetTripLogCount(), 1);
      const TTripLog& back = *c.GetTripLog(0);
      EXPECT_EQ(back.Header.Name.get(), QStringLiteral("Run 1"));
      EXPECT_EQ(back.Header.TripLogSource, k.source);
      EXPECT_EQ(back.IsSourceVerified(), k.verified);
      EXPECT_EQ(back.GetDisplayName(), k.verified ? QStringLiteral("Run 1") : QStringLiteral("(imported) Run 1"));

      // Written again in the old form: the same bytes.
      TMemoryStream again;
      c.SaveInStream(again, false);
      EXPECT_EQ(again.Memory(), out.Memory());

      // Carried into the current version it stays what it was.
      auto current = ReadGroup(tripFilesGroupOf(*c.GetTripLog(0)));
      EXPECT_EQ(current->Header.TripLogSource, k.source);
      EXPECT_EQ(current->IsSourceVerified(), k.verified);
      EXPECT_EQ(current->GetDisplayName(), back.GetDisplayName());
    }
  }
}

// ---------------------------------------------------------------------------
// Trip-log files

TEST_F(TripLogFiles, TripLogFilesAreReadThroughTheFormatRegistry) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("two.CorvTrip"));
  auto a = tripFilesSmallLog();
  auto b = tripFilesSmallLog();
  b->Header.Name.set(QStringLiteral("Run 2"));
  TripLogCollection().SaveToTripLogFile(name, {a.get(), b.get()});
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), tripFilesGroupOf(*a) + tripFilesGroupOf(*b));  // no file header
  file.close();

  IFileFormat* reader = FileFormats().Reader(TripLogFile);
  ASSERT_NE(reader, nullptr);
  Doc().DocumentSaved = true;
  FileReadRequest request;
  request.FileName = name;
  request.Kind = TripLogFile;
  EXPECT_TRUE(reader->ReadFile(request));
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 2);
  EXPECT_EQ(TripLogCollection().GetTripLog(1)->Header.Name.get(), QStringLiteral("Run 2"));
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->DigitalSignatureStatus, DSValid);
  EXPECT_FALSE(Doc().DocumentSaved);
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(TripLogFiles, AFileThatIsNoTripLogIsReportedAndNothingIsRead) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("wrong.CorvTrip"));
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromHex("0201180000000000"));  // a points chunk first
  file.close();
  Doc().DocumentSaved = true;
  EXPECT_FALSE(TripLogCollection().ReadFromTripLogFile(name));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QStringLiteral("The file\r\t\"%1\"\ris not a valid VORNA Trip Log file.").arg(name));
  EXPECT_EQ(sink.asked[0].type, mtError);
  EXPECT_EQ(sink.asked[0].helpContext, 200);
  EXPECT_EQ(sink.asked[0].buttons, btn(mbOK) | btn(mbHelp));
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  EXPECT_TRUE(Doc().DocumentSaved);

  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("\x02\x00\x01", 3);  // shorter than a chunk header
  file.close();
  EXPECT_THROW(TripLogCollection().ReadFromTripLogFile(name), EReadError);
}

// ---------------------------------------------------------------------------
// The diagram file

TEST_F(TripLogFiles, TripLogsLieAfterTheNetworkGroupOfTheDiagramFileAndSurviveOpening) {
  TripLogCollection().ListOfLogs.push_back(tripFilesSmallLog());
  const QByteArray group = tripFilesGroupOf(*tripFilesSmallLog());
  TDiagramLoadingParser writer;
  QByteArray file;
  ASSERT_TRUE(WriteDiagramFileBytes(writer, file));
  // Walk the network chunks: the trip-log group follows them and ends the
  // file (this document has no diagrams).
  qsizetype at = kDiagramFileHeaderSize;
  while (at < file.size() && tripFilesHeaderAt(file, at).RecordCategory == kStreamCategoryNetwork)
    at += 8 + qsizetype(ChunkBodySize(tripFilesHeaderAt(file, at)));
  EXPECT_EQ(file.mid(at), group);

  // Opening replaces the document's trip logs with the file's.
  TripLogCollection().ListOfLogs.push_back(std::make_unique<TTripLog>());
  TDiagramLoadingParser reader;
  ASSERT_TRUE(ReadDiagramFileBytes(file, reader));
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 1);
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->DigitalSignatureStatus, DSValid);
  EXPECT_EQ(tripFilesGroupOf(*TripLogCollection().GetTripLog(0)), group);

  // One diagram's stream (clipboard, undo) carries no trip logs.
  // A part that fails when asked for the document's records.
  struct WrittenWithOneDiagram : IDocumentPart {
    DocumentPartPlace Place() const override { return DocumentPartPlace::OwnGroup; }
    bool ReadsChunk(uint8_t, uint8_t) const override { return false; }
    void Clear() override {}
    std::vector<TApplicableTimingPlans*> PlanSets(TDiagramRoute*) override { return {}; }
    void SaveInStream(TStream&, TDiagramRoute* route) override {
      if (!route) ADD_FAILURE() << "trip logs written with one diagram";
    }
    void ReadFromStream(TStream&, int, int, TDiagramRoute*) override {}
    void SaveInOldStream(TStream&, TDiagramRoute*) override {}
    void ReadFromOldStream(TStream&, int, int, TDiagramRoute*) override {}
  } failing;
  ScopedDocumentPart failingPart(failing);
  TDiagramLoadingParser one;
  TMemoryStream oneDiagram;
  one.SaveNetworkInStream(false, oneDiagram);
}

TEST_F(TripLogFiles, MergingTimingPlansShiftsTheAddedTripLogsPlans) {
  TripLogCollection().ListOfLogs.push_back(tripFilesSmallLog());
  TDiagramLoadingParser writer;
  QByteArray file;
  ASSERT_TRUE(WriteDiagramFileBytes(writer, file));
  // The document now has three plans; the file's trip log names plans 0 and 2.
  DocumentContext& doc = DocumentContext::instance();
  doc.NetworkTimingPlan.resize(3);
  auto own = tripFilesSmallLog();
  own->MyApplicableTimingPlans.SelectedTimingPlans = {1};
  TripLogCollection().Clear();
  TripLogCollection().ListOfLogs.push_back(std::move(own));

  TTimingPlanLoadingParser merge;
  const auto& parts = DocumentParts().Parts();
  const auto tripLogs = std::find(parts.begin(), parts.end(), &TripLogPart()) - parts.begin();
  ASSERT_LT(size_t(tripLogs), merge.InitialPartItemCounts.size());
  EXPECT_EQ(merge.InitialPartItemCounts[size_t(tripLogs)], 1);
  ASSERT_TRUE(ReadDiagramFileBytes(file, merge));
  merge.MergeTimingPlans();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 2);
  EXPECT_EQ(TripLogCollection().GetTripLog(0)->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{1}));
  EXPECT_EQ(TripLogCollection().GetTripLog(1)->MyApplicableTimingPlans.SelectedTimingPlans,
            (std::vector<int32_t>{3, 5}));
}
