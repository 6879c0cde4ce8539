/*
 * Reads and writes chunks, an 8-byte header followed by Count elements of RecordSize bytes, and
 * walks a run of them. A header is read first, its body is then checked against what the stream
 * still holds, and only after that are bytes copied or memory allocated. Memory streams are read
 * through their cursor, other streams through virtual calls, with the same results. The walker
 * remembers the open chunk between calls, so a handler may read all, part or none of a body, or
 * let a nested reader run past it.
 */
#include "appbase/StreamRecords.h"

namespace {

// Header at the position of a memory stream; EReadError when fewer than 8
// bytes remain.
inline TStreamRecordHeader takeHeader(TMemoryStream& m) {
  TStreamRecordHeader header;
  if (m.BytesLeft() < int64_t(sizeof header)) throw EReadError();
  // A raw copy works because the struct is packed to the 8 stored bytes and the host is
  // little-endian.
  std::memcpy(&header, m.Cursor(), sizeof header);
  m.Advance(sizeof header);
  return header;
}

// n elements of recordSize bytes from a memory stream into records of
// knownSize bytes: min(recordSize, knownSize) bytes each (a record's tail
// keeps what it held), the excess of each element passed over. The caller
// has checked that n x recordSize bytes remain.
inline void takeElements(TMemoryStream& m, int n, int64_t recordSize, unsigned char* records, size_t knownSize) {
  if (n <= 0 || recordSize == 0 || knownSize == 0) {  // nothing to copy (and the position may be past the end)
    m.Advance(n * recordSize);
    return;
  }
  const char* from = m.Cursor();
  if (recordSize == int64_t(knownSize)) {
    std::memcpy(records, from, size_t(n) * knownSize);
  } else {
    const size_t copied = size_t(std::min<int64_t>(recordSize, int64_t(knownSize)));
    // With recordSize 12 and knownSize 8, element 2 is read from offset 24 and lands at offset 16;
    // its last 4 bytes are dropped.
    for (int k = 0; k < n; ++k) std::memcpy(records + size_t(k) * knownSize, from + k * recordSize, copied);
  }
  m.Advance(n * recordSize);
}

}  // namespace

void ThrowStreamReadError() { throw EReadError(); }

TStreamRecordHeader ReadStreamRecordHeader(TStream& stream) {
  if (TMemoryStream* m = stream.AsMemoryStream()) return takeHeader(*m);
  TStreamRecordHeader header;
  stream.ReadBuffer(&header, sizeof header);
  return header;
}

void WriteStreamRecordHeader(TStream& stream, uint8_t category, uint8_t subCategory, uint16_t count,
                             uint32_t recordSize) {
  TStreamRecordHeader header;
  header.RecordCategory = category;
  header.RecordSubCategory = subCategory;
  header.Count = count;
  header.RecordSize = recordSize;
  stream.WriteBuffer(&header, sizeof header);
}

void CheckChunkBody(const TStream& stream, const TStreamRecordHeader& header) {
  if (ChunkBodySize(header) > stream.Remaining()) throw EReadError();
}

void ReadChunkElementAnyStream(TStream& stream, const TStreamRecordHeader& header, void* record, size_t knownSize) {
  const int64_t size = header.RecordSize;
  if (TMemoryStream* m = stream.AsMemoryStream()) {
    if (size > m->BytesLeft()) throw EReadError();  // before the record is touched
    takeElements(*m, 1, size, static_cast<unsigned char*>(record), knownSize);
    return;
  }
  const int64_t copied = std::min<int64_t>(size, int64_t(knownSize));
  if (size > stream.Remaining()) throw EReadError();  // before the record is touched
  stream.ReadBuffer(record, copied);
  if (size > copied) stream.Skip(size - copied);
}

int ReadChunkElementsAnyStream(TStream& stream, const TStreamRecordHeader& header, void* records, size_t knownSize,
                               int maxCount) {
  // A negative maxCount becomes 0 first, since std::clamp needs its upper bound not below the
  // lower one.
  const int n = std::clamp<int>(header.Count, 0, std::max(maxCount, 0));
  auto* target = static_cast<unsigned char*>(records);
  if (TMemoryStream* m = stream.AsMemoryStream()) {
    // Checked for all n elements at once, so a short stream throws before the first record
    // changes.
    if (int64_t(n) * header.RecordSize > m->BytesLeft()) throw EReadError();
    takeElements(*m, n, header.RecordSize, target, knownSize);
    return n;
  }
  if (int64_t(n) * header.RecordSize > stream.Remaining()) throw EReadError();
  if (header.RecordSize == knownSize) {  // one read for the lot
    stream.ReadBuffer(target, int64_t(n) * header.RecordSize);
    return n;
  }
  for (int k = 0; k < n; ++k) ReadChunkElementAnyStream(stream, header, target + size_t(k) * knownSize, knownSize);
  return n;
}

QByteArray ReadChunkBody(TStream& stream, const TStreamRecordHeader& header) {
  // Must come before the allocation: a damaged header can claim up to 65535 x 4294967295 bytes.
  CheckChunkBody(stream, header);
  QByteArray body(qsizetype(ChunkBodySize(header)), Qt::Uninitialized);
  stream.ReadBuffer(body.data(), body.size());
  return body;
}

void SkipToChunkEnd(TStream& stream, int64_t bodyStart, const TStreamRecordHeader& header) {
  const int64_t end = bodyStart + ChunkBodySize(header);
  if (stream.Position() >= end) return;  // a nested reader may have gone further: never back
  // Seek itself accepts a position past the end, so a truncated body has to be caught here.
  if (end > stream.Size()) throw EReadError();
  stream.Seek(end, soBeginning);
}

void WriteStringChunk(TStream& stream, uint8_t category, uint8_t subCategory, const QString& text) {
  if (text.isEmpty()) {
    WriteStreamRecordHeader(stream, category, subCategory, 0, 1);
    return;
  }
  qsizetype units = std::min<qsizetype>(text.size(), kMaxStringChunkUnits);
  // If the unit at index 65534 is a high surrogate, its partner would fall outside the limit, so
  // 65534 units are written.
  if (units < text.size() && text.at(units - 1).isHighSurrogate()) --units;
  WriteStreamRecordHeader(stream, category, subCategory, uint16_t(units), 2);
  stream.WriteBuffer(text.utf16(), int64_t(units) * 2);
}

QString ReadStringChunk(TStream& stream, const TStreamRecordHeader& header) {
  CheckChunkBody(stream, header);
  QString text(header.Count, QChar(0));
  if (header.Count == 0) return text;
  auto* units = reinterpret_cast<char16_t*>(text.data());
  if (header.RecordSize == 2) {
    stream.ReadBuffer(units, int64_t(header.Count) * 2);
    return text;
  }
  const int64_t copied = std::min<int64_t>(header.RecordSize, 2);
  for (int k = 0; k < header.Count; ++k) {
    // Zeroed for each unit because a RecordSize of 1 fills only the low byte: 0x41 gives U+0041. A
    // RecordSize of 0 reads nothing and gives null characters.
    uint16_t unit = 0;
    stream.ReadBuffer(&unit, copied);
    units[k] = char16_t(unit);
    if (header.RecordSize > 2) stream.Skip(int64_t(header.RecordSize) - 2);
  }
  return text;
}

TChunkReader::TChunkReader(TStream& stream, int presentCategory) : stream_(stream), presentCategory_(presentCategory) {}

TChunkReader::TChunkReader(TStream& stream, const TChunkGroupRules& rules)
    : stream_(stream), group_(true), rules_(rules), presentCategory_(rules.Category) {}

// Presence is judged before the skip, because the skip itself moves the position past the body
// start and would mark untouched chunks as present. A chunk with an empty body therefore counts
// only if something read beyond it.
void TChunkReader::FinishChunk() {
  open_ = false;
  if (stream_.Position() > bodyStart_ && current_.RecordCategory == presentCategory_)
    present_.Include(current_.RecordSubCategory);
  SkipToChunkEnd(stream_, bodyStart_, current_);
}

// The general form: any stream, through its virtual methods.
bool TChunkReader::NextAnyStream(TStreamRecordHeader& header) {
  // Comes before the end test so that the last chunk is also finished and recorded.
  if (open_) FinishChunk();
  // Once a foreign header has ended the group, later calls keep returning false, even if bytes
  // remain.
  if (endedAtHeader_) return false;
  while (stream_.Position() < stream_.Size()) {
    const TStreamRecordHeader h = ReadStreamRecordHeader(stream_);
    // In a group whose last subcategory was 3, a 5 continues, a second 3 is skipped or ends the
    // group according to the rules, and a 2 ends it unless 2 is repeatable. NextInMemory makes the
    // same decisions, so a change here belongs there too.
    if (!group_ || Continues(h)) {
      CheckChunkBody(stream_, h);
      current_ = h;
      bodyStart_ = stream_.Position();
      bodyEnd_ = bodyStart_ + ChunkBodySize(h);
      open_ = true;
      previousSubCategory_ = h.RecordSubCategory;
      header = h;
      return true;
    }
    if (rules_.SkipRepeatedSubCategory && h.RecordCategory == rules_.Category &&
        int(h.RecordSubCategory) == previousSubCategory_) {
      CheckChunkBody(stream_, h);
      stream_.Skip(ChunkBodySize(h));
      continue;
    }
    // The header belongs to the enclosing reader: its body is not read.
    endedAtHeader_ = true;
    // Goes back over the 8 header bytes, so the enclosing reader's next call reads this header as
    // its own.
    if (rules_.SeekBackAtEnd) stream_.Seek(-int64_t(sizeof h), soCurrent);
    return false;
  }
  return false;
}

void TChunkReader::SeekBackToHeader() {
  // Does nothing without an open chunk, when bodyStart_ may be stale. The chunk stays open, so if
  // nobody reads it again, the next call still skips to its end.
  if (open_) stream_.Seek(bodyStart_ - int64_t(sizeof(TStreamRecordHeader)), soBeginning);
}
