#pragma once
// The chunked record stream: every current binary format is a run of chunks,
// each an 8-byte header followed by Count elements of RecordSize bytes.
//
// The header, the stream classes and the memory stream are header-only on
// purpose: the model's own chunk writers (applicable timing plans) use them
// without linking the documents library, which itself links the model.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

static_assert(std::endian::native == std::endian::little, "stored records are little-endian, as is the host");

// Chunk categories (the group a chunk belongs to).
inline constexpr uint8_t kStreamCategoryNetwork = 1;
inline constexpr uint8_t kStreamCategoryTripLogs = 2;
inline constexpr uint8_t kStreamCategoryDiagram = 4;
inline constexpr uint8_t kStreamCategoryIntersection = 6;
inline constexpr uint8_t kStreamCategoryConfiguration = 32;

#pragma pack(push, 1)
struct TStreamRecordHeader {
  uint8_t RecordCategory = 0;
  uint8_t RecordSubCategory = 0;
  uint16_t Count = 0;
  uint32_t RecordSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(TStreamRecordHeader) == 8);
static_assert(offsetof(TStreamRecordHeader, RecordCategory) == 0);
static_assert(offsetof(TStreamRecordHeader, RecordSubCategory) == 1);
static_assert(offsetof(TStreamRecordHeader, Count) == 2);
static_assert(offsetof(TStreamRecordHeader, RecordSize) == 4);

// Body length of a chunk; 64-bit because Count x RecordSize overflows 32 bits.
inline int64_t ChunkBodySize(const TStreamRecordHeader& header) {
  return int64_t(header.Count) * int64_t(header.RecordSize);
}

// Raised when a stream ends inside something that must be read whole.
class EReadError : public std::runtime_error {
 public:
  explicit EReadError(const char* what = "Stream read error") : std::runtime_error(what) {}
};
class EWriteError : public std::runtime_error {
 public:
  explicit EWriteError(const char* what = "Stream write error") : std::runtime_error(what) {}
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TMemoryStream;

// A seekable byte stream with 64-bit positions.
class TStream {
 public:
  virtual ~TStream() = default;
  // The stream as a memory stream when its bytes lie in one block: the chunk
  // readers then take them directly instead of one virtual call per element.
  inline TMemoryStream* AsMemoryStream();
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position; a position before the start raises EReadError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  virtual int64_t Position() const = 0;

  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Bytes between the position and the end (0 when the position is past it).
  int64_t Remaining() const { return std::max<int64_t>(0, Size() - Position()); }

  void ReadBuffer(void* buffer, int64_t count) {
    if (count < 0 || count > Remaining() || Read(buffer, count) != count) throw EReadError();
  }
  void WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || Write(buffer, count) != count) throw EWriteError();
  }
  // Moves forward by count bytes; the skipped bytes must exist.
  void Skip(int64_t count) {
    if (count < 0 || count > Remaining()) throw EReadError();
    Seek(count, soCurrent);
  }

 protected:
  bool inMemory_ = false;  // set by TMemoryStream only
};

// A growable in-memory stream. Its stream methods are final: the chunk
// readers read its bytes directly and must see what Read would give.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() { inMemory_ = true; }
  explicit TMemoryStream(QByteArray bytes) : data_(std::move(bytes)) { inMemory_ = true; }

  int64_t Read(void* buffer, int64_t count) final {
    const int64_t n = std::clamp<int64_t>(Size() - pos_, 0, std::max<int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, data_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) final {
    if (count <= 0) return 0;
    if (pos_ + count > Size())
      data_.resize(qsizetype(pos_ + count), '\0');  // also fills a gap after a seek past the end
    std::memcpy(data_.data() + pos_, buffer, size_t(count));
    pos_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) final {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
    if (offset < -base) throw EReadError("Stream position before its start");
    pos_ = base + offset;
    return pos_;
  }
  int64_t Size() const final { return data_.size(); }
  int64_t Position() const final { return pos_; }

  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  void SetSize(int64_t size) {
    data_.resize(qsizetype(std::max<int64_t>(size, 0)), '\0');
    pos_ = std::min(pos_, Size());
  }
  const QByteArray& Memory() const { return data_; }

  // For the chunk readers: bytes left at the position, the bytes there, and
  // a move of the position the caller has checked against the size.
  int64_t BytesLeft() const { return std::max<int64_t>(0, int64_t(data_.size()) - pos_); }
  const char* Cursor() const { return data_.constData() + pos_; }
  void Advance(int64_t count) { pos_ += count; }

 private:
  QByteArray data_;
  int64_t pos_ = 0;
};

TMemoryStream* TStream::AsMemoryStream() { return inMemory_ ? static_cast<TMemoryStream*>(this) : nullptr; }

// A set of subcategory numbers (0..255).
class TStreamSubCategorySet {
 public:
  TStreamSubCategorySet() = default;
  TStreamSubCategorySet(std::initializer_list<int> subCategories) {
    for (int s : subCategories) Include(s);
  }
  void Include(int subCategory) {
    if (subCategory >= 0 && subCategory < 256) bits_.set(size_t(subCategory));
  }
  bool Contains(int subCategory) const {
    return subCategory >= 0 && subCategory < 256 && bits_.test(size_t(subCategory));
  }
  bool Empty() const { return bits_.none(); }
  void Clear() { bits_.reset(); }
  bool operator==(const TStreamSubCategorySet&) const = default;

 private:
  std::bitset<256> bits_;
};

// ---- Chunk primitives (StreamRecords.cpp) ----

TStreamRecordHeader ReadStreamRecordHeader(TStream& stream);  // EReadError when fewer than 8 bytes remain
void WriteStreamRecordHeader(TStream& stream, uint8_t category, uint8_t subCategory, uint16_t count,
                             uint32_t recordSize);

// Raises EReadError when the body of a chunk whose header has just been read
// runs past the end of the stream; called before anything is allocated for it.
void CheckChunkBody(const TStream& stream, const TStreamRecordHeader& header);

// Raises EReadError (out of line, so that the inline readers stay small).
[[noreturn]] void ThrowStreamReadError();

// Reads one element at the position: min(RecordSize, knownSize) bytes into
// record (its tail keeps what it held), then skips the element's excess.
inline void ReadChunkElement(TStream& stream, const TStreamRecordHeader& header, void* record, size_t knownSize);
// Reads min(Count, maxCount) elements into consecutive records of knownSize
// bytes each; returns how many were read. Extra elements are left for
// SkipToChunkEnd.
inline int ReadChunkElements(TStream& stream, const TStreamRecordHeader& header, void* records, size_t knownSize,
                             int maxCount);
// The two above for any stream and record size (the inline forms take the
// usual case, a memory stream with records of the known size, themselves).
void ReadChunkElementAnyStream(TStream& stream, const TStreamRecordHeader& header, void* record, size_t knownSize);
int ReadChunkElementsAnyStream(TStream& stream, const TStreamRecordHeader& header, void* records, size_t knownSize,
                               int maxCount);

inline void ReadChunkElement(TStream& stream, const TStreamRecordHeader& header, void* record, size_t knownSize) {
  TMemoryStream* m = stream.AsMemoryStream();
  if (m && header.RecordSize == knownSize && knownSize > 0) {
    if (int64_t(knownSize) > m->BytesLeft()) ThrowStreamReadError();
    std::memcpy(record, m->Cursor(), knownSize);
    m->Advance(int64_t(knownSize));
    return;
  }
  ReadChunkElementAnyStream(stream, header, record, knownSize);
}

inline int ReadChunkElements(TStream& stream, const TStreamRecordHeader& header, void* records, size_t knownSize,
                             int maxCount) {
  TMemoryStream* m = stream.AsMemoryStream();
  if (m && header.RecordSize == knownSize && knownSize > 0 && maxCount > 0 && header.Count == maxCount) {
    const int64_t bytes = int64_t(maxCount) * int64_t(knownSize);
    if (bytes > m->BytesLeft()) ThrowStreamReadError();
    std::memcpy(records, m->Cursor(), size_t(bytes));
    m->Advance(bytes);
    return maxCount;
  }
  return ReadChunkElementsAnyStream(stream, header, records, knownSize, maxCount);
}
// The whole body as bytes (the body is checked against the stream size first).
QByteArray ReadChunkBody(TStream& stream, const TStreamRecordHeader& header);

// Seeks forward to bodyStart + Count x RecordSize; never backwards.
void SkipToChunkEnd(TStream& stream, int64_t bodyStart, const TStreamRecordHeader& header);

// String chunk: Count = UTF-16 code units, RecordSize 2, body UTF-16LE; an
// empty text is Count 0, RecordSize 1. A text longer than 65535 units is cut
// there (before a split surrogate pair) so that Count cannot wrap.
inline constexpr int kMaxStringChunkUnits = 65535;
void WriteStringChunk(TStream& stream, uint8_t category, uint8_t subCategory, const QString& text);
// Reads the body of a string chunk whose header has just been read; other
// RecordSizes give min(RecordSize, 2) bytes per unit with the rest skipped.
QString ReadStringChunk(TStream& stream, const TStreamRecordHeader& header);

// Rules of a chunk group (one diagram, one intersection, the configuration).
struct TChunkGroupRules {
  uint8_t Category = 0;
  TStreamSubCategorySet Repeatable;
  // Diagram and intersection groups: the header that ends the group is left
  // for the enclosing reader, and a repeated non-repeatable subcategory is
  // skipped instead of ending the group.
  bool SeekBackAtEnd = true;
  bool SkipRepeatedSubCategory = true;
};

// Walks the chunks of a stream by the common reading rules. Use:
//   TChunkReader reader(stream);            // or TChunkReader(stream, rules)
//   TStreamRecordHeader h;
//   while (reader.Next(h)) { ...handle h (or leave it: it is skipped)... }
// Next finishes the previous chunk first: it seeks forward to that chunk's end
// when the handler stopped before it, and records the chunk's subcategory in
// Present() when the handler moved past its body start. A top-level reader
// yields every chunk until the end of the stream; a group reader stops at the
// first header that does not continue the group.
class TChunkReader {
 public:
  // Top-level reader; presentCategory selects the chunks whose subcategories
  // Present() collects (-1: none).
  explicit TChunkReader(TStream& stream, int presentCategory = -1);
  TChunkReader(TStream& stream, const TChunkGroupRules& rules);

  bool Next(TStreamRecordHeader& header) {
    if (TMemoryStream* m = stream_.AsMemoryStream()) return NextInMemory(*m, header);
    return NextAnyStream(header);
  }
  // Puts the position back on the current header, for a nested reader that
  // reads the chunk (or its group) with the header.
  void SeekBackToHeader();

  int64_t BodyStart() const { return bodyStart_; }
  const TStreamSubCategorySet& Present() const { return present_; }
  // A group reader: true when it ended at a header of another group (and,
  // with SeekBackAtEnd, the position is back at that header).
  bool EndedAtForeignHeader() const { return endedAtHeader_; }

 private:
  void FinishChunk();
  bool NextAnyStream(TStreamRecordHeader& header);
  // The same rules over the bytes of a memory stream, taken directly (inline:
  // it runs once per chunk).
  inline bool NextInMemory(TMemoryStream& m, TStreamRecordHeader& header);
  bool Continues(const TStreamRecordHeader& header) const {
    return header.RecordCategory == rules_.Category && (int(header.RecordSubCategory) > previousSubCategory_ ||
                                                        rules_.Repeatable.Contains(header.RecordSubCategory));
  }

  TStream& stream_;
  bool group_ = false;
  TChunkGroupRules rules_;
  int presentCategory_ = -1;
  TStreamSubCategorySet present_;
  TStreamRecordHeader current_{};
  bool open_ = false;
  bool endedAtHeader_ = false;
  int64_t bodyStart_ = 0;
  int64_t bodyEnd_ = 0;  // of the open chunk (memory streams)
  int previousSubCategory_ = -1;
};

inline bool TChunkReader::NextInMemory(TMemoryStream& m, TStreamRecordHeader& header) {
  const int64_t size = m.Size();
  int64_t pos = m.Position();
  if (open_) {
    open_ = false;
    if (pos > bodyStart_ && current_.RecordCategory == presentCategory_) present_.Include(current_.RecordSubCategory);
    if (pos < bodyEnd_) {  // a nested reader may have gone further: never back
      if (bodyEnd_ > size) ThrowStreamReadError();
      m.Advance(bodyEnd_ - pos);
      pos = bodyEnd_;
    }
  }
  if (endedAtHeader_) return false;
  while (pos < size) {
    TStreamRecordHeader h;
    if (size - pos < int64_t(sizeof h)) ThrowStreamReadError();
    std::memcpy(&h, m.Cursor(), sizeof h);
    m.Advance(int64_t(sizeof h));
    pos += int64_t(sizeof h);
    const int64_t body = ChunkBodySize(h);
    if (!group_ || Continues(h)) {
      if (body > size - pos) ThrowStreamReadError();
      current_ = h;
      bodyStart_ = pos;
      bodyEnd_ = pos + body;
      open_ = true;
      previousSubCategory_ = h.RecordSubCategory;
      header = h;
      return true;
    }
    if (rules_.SkipRepeatedSubCategory && h.RecordCategory == rules_.Category &&
        int(h.RecordSubCategory) == previousSubCategory_) {
      if (body > size - pos) ThrowStreamReadError();
      m.Advance(body);
      pos += body;
      continue;
    }
    // The header belongs to the enclosing reader: its body is not read.
    endedAtHeader_ = true;
    if (rules_.SeekBackAtEnd) m.Advance(-int64_t(sizeof h));
    return false;
  }
  return false;
}
