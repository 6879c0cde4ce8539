#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "appbase/StreamRecords.h"

namespace {

// Builds chunk streams byte by byte, remembering where each header starts.
struct ChunkBytes {
  QByteArray bytes;
  std::vector<int64_t> headerAt;

  ChunkBytes& header(uint8_t cat, uint8_t sub, uint16_t count, uint32_t size) {
    headerAt.push_back(bytes.size());
    const char h[8] = {char(cat),
                       char(sub),
                       char(count & 0xFF),
                       char(count >> 8),
                       char(size & 0xFF),
                       char((size >> 8) & 0xFF),
                       char((size >> 16) & 0xFF),
                       char(size >> 24)};
    bytes.append(h, 8);
    return *this;
  }
  ChunkBytes& raw(std::initializer_list<int> values) {
    for (int v : values) bytes.append(char(v));
    return *this;
  }
  // A chunk of count elements; byte i of element k is 0x10 * (k + 1) + i.
  ChunkBytes& patterned(uint8_t cat, uint8_t sub, uint16_t count, uint32_t size) {
    header(cat, sub, count, size);
    for (int k = 0; k < count; ++k)
      for (uint32_t i = 0; i < size; ++i) bytes.append(char(0x10 * (k + 1) + i));
    return *this;
  }
  ChunkBytes& text(uint8_t cat, uint8_t sub, const QString& s) {
    header(cat, sub, uint16_t(s.size()), 2);
    bytes.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return *this;
  }
};

#pragma pack(push, 1)
struct KnownRecord {
  uint16_t a = 0xAAAA;
  uint16_t b = 0xBBBB;
  uint32_t c = 0xDEADBEEF;
};
#pragma pack(pop)
static_assert(sizeof(KnownRecord) == 8);

TEST(StreamRecordsTest, HeaderIsEightLittleEndianBytes) {
  TMemoryStream s;
  WriteStreamRecordHeader(s, 4, 7, 0x0102, 0x0A0B0C0D);
  EXPECT_EQ(s.Memory(), QByteArray::fromHex("040702010d0c0b0a"));
  s.SetPosition(0);
  const TStreamRecordHeader h = ReadStreamRecordHeader(s);
  EXPECT_EQ(h.RecordCategory, 4);
  EXPECT_EQ(h.RecordSubCategory, 7);
  EXPECT_EQ(h.Count, 0x0102);
  EXPECT_EQ(h.RecordSize, 0x0A0B0C0Du);
  EXPECT_EQ(ChunkBodySize(h), int64_t(0x0102) * 0x0A0B0C0D);  // beyond 32 bits
}

// A record chunk (1, 7) of which the reader knows two 8-byte records, then a
// string chunk that shows the reader ended the first chunk at the right place.
TEST(StreamRecordsTest, RecordChunksOfOtherSizes) {
  struct Case {
    const char* name;
    uint16_t count;
    uint32_t size;
    KnownRecord expect0, expect1;
    int read;
  };
  const KnownRecord untouched;
  const Case cases[] = {
      {"exact", 2, 8, {0x1110, 0x1312, 0x17161514}, {0x2120, 0x2322, 0x27262524}, 2},
      {"longer", 2, 12, {0x1110, 0x1312, 0x17161514}, {0x2120, 0x2322, 0x27262524}, 2},
      {"shorter", 2, 4, {0x1110, 0x1312, 0xDEADBEEF}, {0x2120, 0x2322, 0xDEADBEEF}, 2},
      {"odd size", 2, 3, {0x1110, 0xBB12, 0xDEADBEEF}, {0x2120, 0xBB22, 0xDEADBEEF}, 2},
      {"extra elements", 3, 8, {0x1110, 0x1312, 0x17161514}, {0x2120, 0x2322, 0x27262524}, 2},
      {"one element", 1, 10, {0x1110, 0x1312, 0x17161514}, untouched, 1},
      {"empty elements", 2, 0, untouched, untouched, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkBytes f;
    f.patterned(1, 7, c.count, c.size).text(1, 9, QStringLiteral("end"));
    TMemoryStream s(f.bytes);
    TChunkReader reader(s, 1);
    TStreamRecordHeader h;
    KnownRecord records[2];
    QString tail;
    int read = -1;
    while (reader.Next(h)) {
      if (h.RecordSubCategory == 7) read = ReadChunkElements(s, h, records, sizeof(KnownRecord), 2);
      if (h.RecordSubCategory == 9) tail = ReadStringChunk(s, h);
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(records[0].a, c.expect0.a);
    EXPECT_EQ(records[0].b, c.expect0.b);
    EXPECT_EQ(records[0].c, c.expect0.c);
    EXPECT_EQ(records[1].a, c.expect1.a);
    EXPECT_EQ(records[1].b, c.expect1.b);
    EXPECT_EQ(records[1].c, c.expect1.c);
    EXPECT_EQ(tail, QStringLiteral("end"));
    EXPECT_EQ(s.Position(), s.Size());
    // A chunk whose body was read counts as present; one without a body does not.
    EXPECT_EQ(reader.Present().Contains(7), c.size > 0);
    EXPECT_TRUE(reader.Present().Contains(9));
  }
}

// A network-level walk over two diagram groups and their intersection groups,
// handing each group to a nested group reader as the file readers do.
TEST(StreamRecordsTest, GroupsEndAtTheNextGroupsHeader) {
  ChunkBytes f;
  f.patterned(1, 0, 1, 4)      // 0  network chunk
      .patterned(4, 0, 1, 2)   // 1  diagram A
      .patterned(4, 2, 1, 2)   // 2
      .patterned(4, 9, 1, 6)   // 3  unknown to the reader: skipped
      .patterned(4, 9, 1, 6)   // 4  same subcategory, not repeatable: skipped by the group
      .patterned(4, 4, 1, 2)   // 5  repeatable, lower than 9: continues
      .patterned(4, 4, 1, 2)   // 6  repeatable again
      .patterned(4, 10, 1, 2)  // 7
      .patterned(6, 0, 1, 2)   // 8  intersection 1 of A
      .patterned(6, 3, 1, 2)   // 9
      .patterned(6, 0, 1, 2)   // 10 intersection 2 of A (0 does not continue)
      .patterned(4, 0, 1, 2)   // 11 diagram B ends intersection 2
      .patterned(4, 1, 1, 2)   // 12
      .patterned(6, 0, 1, 2)   // 13 intersection 1 of B
      .header(6, 5, 0, 4)      // 14 an empty chunk at the very end
      ;
  TMemoryStream s(f.bytes);
  std::vector<QString> visited;
  std::vector<int64_t> groupEnds;
  auto tag = [](const char* who, const TStreamRecordHeader& h) {
    return QStringLiteral("%1 %2.%3").arg(who).arg(h.RecordCategory).arg(h.RecordSubCategory);
  };
  auto readGroup = [&](uint8_t category, TStreamSubCategorySet repeatable, const char* who) {
    TChunkReader group(s, TChunkGroupRules{category, repeatable, true, true});
    TStreamRecordHeader h;
    while (group.Next(h)) {
      visited.push_back(tag(who, h));
      if (h.RecordSubCategory != 9) ReadChunkBody(s, h);  // 9 is unknown here: left to be skipped
    }
    groupEnds.push_back(s.Position());
    return group.Present();
  };
  TChunkReader network(s, 1);
  TStreamRecordHeader h;
  TStreamSubCategorySet diagramPresent;
  while (network.Next(h)) {
    visited.push_back(tag("net", h));
    if (h.RecordCategory == 4) {
      network.SeekBackToHeader();
      diagramPresent = readGroup(4, {4, 5}, "dgm");
    } else if (h.RecordCategory == 6) {
      network.SeekBackToHeader();
      readGroup(6, {5}, "int");
    } else {
      ReadChunkBody(s, h);
    }
  }
  const std::vector<QString> expected = {
      "net 1.0", "net 4.0", "dgm 4.0", "dgm 4.2", "dgm 4.9", "dgm 4.4", "dgm 4.4", "dgm 4.10", "net 6.0", "int 6.0",
      "int 6.3", "net 6.0", "int 6.0", "net 4.0", "dgm 4.0", "dgm 4.1", "net 6.0", "int 6.0",  "int 6.5",
  };
  EXPECT_EQ(visited, expected);
  // Each group stopped with the position back at the header that ended it.
  const std::vector<int64_t> ends = {f.headerAt[8], f.headerAt[10], f.headerAt[11], f.headerAt[13], s.Size()};
  EXPECT_EQ(groupEnds, ends);
  EXPECT_EQ(diagramPresent, (TStreamSubCategorySet{0, 1}));  // of diagram B
  EXPECT_EQ(network.Present(), (TStreamSubCategorySet{0}));
}

TEST(StreamRecordsTest, ConfigurationStyleGroupStopsWithoutSeekingBack) {
  ChunkBytes f;
  f.patterned(32, 2, 1, 2).patterned(32, 2, 1, 2).patterned(32, 5, 1, 2);
  TMemoryStream s(f.bytes);
  TChunkReader group(s, TChunkGroupRules{32, {}, false, false});
  TStreamRecordHeader h;
  int chunks = 0;
  while (group.Next(h)) ++chunks;
  EXPECT_EQ(chunks, 1);
  EXPECT_TRUE(group.EndedAtForeignHeader());
  EXPECT_EQ(s.Position(), f.headerAt[1] + 8);  // the ending header is consumed, its body not read
  EXPECT_FALSE(group.Next(h));
}

TEST(StreamRecordsTest, NeverSeeksBackAfterANestedReaderWentFurther) {
  ChunkBytes f;
  f.patterned(1, 2, 1, 4).patterned(1, 3, 1, 4).patterned(1, 4, 1, 4);
  TMemoryStream s(f.bytes);
  TChunkReader reader(s);
  TStreamRecordHeader h;
  std::vector<int> seen;
  while (reader.Next(h)) {
    seen.push_back(h.RecordSubCategory);
    if (h.RecordSubCategory == 2) s.SetPosition(f.headerAt[2]);  // consumed chunk 3 as well
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 4}));
}

TEST(StreamRecordsTest, StringChunks) {
  const QString clef = QString::fromUcs4(U"\U0001D11E");
  struct Case {
    QString text;
    QByteArray bytes;
  };
  const Case cases[] = {
      {QString(), QByteArray::fromHex("0103000001000000")},  // Count 0, RecordSize 1, no body
      {QStringLiteral("Ab"), QByteArray::fromHex("0103020002000000"
                                                 "41006200")},
      // U+1D11E is the surrogate pair D834 DD1E: two code units.
      {QStringLiteral("A") + clef, QByteArray::fromHex("0103030002000000"
                                                       "410034d81edd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    TMemoryStream s;
    WriteStringChunk(s, 1, 3, c.text);
    EXPECT_EQ(s.Memory(), c.bytes);
    s.SetPosition(0);
    const TStreamRecordHeader h = ReadStreamRecordHeader(s);
    EXPECT_EQ(ReadStringChunk(s, h), c.text);
    EXPECT_EQ(s.Position(), s.Size());
  }
}

TEST(StreamRecordsTest, StringChunksOfForeignRecordSizes) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString expected;
  };
  const Case cases[] = {
      {"four bytes a unit",
       QByteArray::fromHex("0101020004000000"
                           "4800ffff"
                           "6900eeee"),
       QStringLiteral("Hi")},
      {"one byte a unit",
       QByteArray::fromHex("0101020001000000"
                           "4869"),
       QStringLiteral("Hi")},
      {"zero bytes a unit", QByteArray::fromHex("0101020000000000"), QString(2, QChar(0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s(c.bytes + QByteArray::fromHex("ff"));
    const TStreamRecordHeader h = ReadStreamRecordHeader(s);
    EXPECT_EQ(ReadStringChunk(s, h), c.expected);
    EXPECT_EQ(s.Position(), c.bytes.size());
  }
}

TEST(StreamRecordsTest, OverlongTextIsCutWithoutSplittingAPair) {
  const QString smile = QString::fromUcs4(U"\U0001F600");
  struct Case {
    QString text;
    int units;
  };
  const Case cases[] = {
      {QString(70000, QChar('x')), 65535},
      {QString(65535, QChar('x')), 65535},
      {QString(65534, QChar('x')) + smile, 65534},  // the pair would straddle the limit
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    WriteStringChunk(s, 1, 3, c.text);
    EXPECT_EQ(s.Size(), 8 + 2 * c.units);
    s.SetPosition(0);
    const TStreamRecordHeader h = ReadStreamRecordHeader(s);
    EXPECT_EQ(h.Count, c.units);
    EXPECT_EQ(ReadStringChunk(s, h), c.text.left(c.units));
  }
}

// Hostile or truncated input raises the read error before anything is
// allocated for it or read past the end.
TEST(StreamRecordsTest, HostileAndTruncatedChunks) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"huge unknown chunk", QByteArray::fromHex("0109ffffffffffff"
                                                 "00112233")},
      {"count beyond the data", QByteArray::fromHex("01090a0004000000"
                                                    "0011223344556677")},
      {"truncated header", QByteArray::fromHex("0109010004")},
      {"body one byte short", QByteArray::fromHex("0109020002000000"
                                                  "112233")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s(c.bytes);
    TChunkReader reader(s);
    TStreamRecordHeader h;
    EXPECT_THROW(while (reader.Next(h)){}, EReadError);
  }

  // The element, body and string readers check the size themselves too.
  const QByteArray huge = QByteArray::fromHex(
      "0109ffffffffffff"
      "0011223344556677");
  {
    TMemoryStream s(huge);
    const TStreamRecordHeader h = ReadStreamRecordHeader(s);
    KnownRecord r;
    EXPECT_THROW(ReadChunkElements(s, h, &r, sizeof r, 1), EReadError);
    EXPECT_EQ(r.a, 0xAAAA);  // untouched
    EXPECT_THROW(ReadChunkBody(s, h), EReadError);
    EXPECT_THROW(ReadStringChunk(s, h), EReadError);
    EXPECT_THROW(SkipToChunkEnd(s, 8, h), EReadError);
    EXPECT_EQ(s.Position(), 8);
  }
  {
    TMemoryStream s(
        QByteArray::fromHex("0409ffff00000000"
                            "0409020002000000"
                            "41"));
    TChunkReader group(s, TChunkGroupRules{4, {}, true, true});
    TStreamRecordHeader h;
    ASSERT_TRUE(group.Next(h));               // 65535 empty elements are harmless
    EXPECT_THROW(group.Next(h), EReadError);  // the repeated 9 that is skipped is short
  }
}

TEST(StreamRecordsTest, MemoryStreamBasics) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.Seek(5, soBeginning);
  s.WriteBuffer("z", 1);  // past the end: the gap is zero-filled
  EXPECT_EQ(s.Memory(), QByteArray("abc\0\0z", 6));
  s.SetPosition(4);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 2);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(s.Seek(-1, soBeginning), EReadError);
  s.Seek(10, soBeginning);
  EXPECT_EQ(s.Remaining(), 0);
  EXPECT_EQ(s.Read(buf, 4), 0);
}

}  // namespace
