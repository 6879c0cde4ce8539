/*
 * Builds an AVI file front to back: a fixed 224-byte header, one chunk per frame, then an index,
 * after which the open header fields are filled in. The calls must run InitVideo, AddFrame for the
 * frames, Finalize; FStarted and FFinished enforce this. Size, frame time and compression are
 * chosen before InitVideo, because header, frame encoding and chunk ids must agree on them.
 * Appended data passes through Write, which guards the 32-bit sizes, while PatchU32 goes back to
 * fixed offsets. A failed write cancels the file and sets FFinished, so later frames are refused.
 */
#include "platform/AviWriter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyFrame = 0x10;
// RIFF sizes are 32-bit; stop well before they would wrap.
constexpr qint64 kMaxFileSize = 0xFFFF0000LL;

const QString kUncompressed = QStringLiteral("DIB ");
const QString kMotionJpeg = QStringLiteral("MJPG");

// JPEG support depends on the image formats Qt offers at run time, so it is asked for rather than
// assumed.
bool HaveJpeg() { return QImageWriter::supportedImageFormats().contains("jpeg"); }

void PutFourCC(QByteArray& out, const char* code) { out.append(code, 4); }
void PutU32(QByteArray& out, uint32_t v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}
void PutU16(QByteArray& out, uint16_t v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}

}  // namespace

AviWriter::AviWriter(const QString& fileName) : FFileName(fileName), FFile(fileName) {}

AviWriter::~AviWriter() = default;

QStringList AviWriter::Compressors() {
  QStringList list{kUncompressed + QStringLiteral(" Uncompressed full frames")};
  if (HaveJpeg()) list << kMotionJpeg + QStringLiteral(" Motion JPEG");
  return list;
}

// The code must match exactly, including the trailing blank of "DIB ". Uncompressed is kept as an
// empty FCompression, which the other methods test to choose between the two formats.
void AviWriter::SetCompression(const QString& fourCC) {
  if (fourCC.isEmpty() || fourCC == kUncompressed) {
    FCompression.clear();
  } else if (fourCC == kMotionJpeg && HaveJpeg()) {
    FCompression = kMotionJpeg;
  } else {
    throw ECorvantaError(QStringLiteral("The video compressor \"%1\" is not available.").arg(fourCC));
  }
}

void AviWriter::SetCompressionQuality(int quality) {
  if (quality < 0 || quality > 10000)
    throw ECorvantaError(QStringLiteral("The compression quality %1 is not between 0 and 10000.").arg(quality));
  FQuality = quality;
}

void AviWriter::Fail(const QString& what) {
  // The reason is read before cancelling, so that cancelling cannot replace the error text.
  const QString reason = FFile.errorString();
  FFile.cancelWriting();
  FFinished = true;
  throw ECorvantaError(QStringLiteral("Cannot write the movie file \"%1\": %2 (%3)").arg(FFileName, what, reason));
}

void AviWriter::Write(const QByteArray& bytes) {
  // The check comes before the write, and it covers the index as well as the frames.
  if (FFile.pos() + bytes.size() > kMaxFileSize) {
    FFile.cancelWriting();
    FFinished = true;
    throw ECorvantaError(QStringLiteral("The movie file \"%1\" would grow beyond 4 GB.").arg(FFileName));
  }
  if (FFile.write(bytes) != bytes.size()) Fail(QStringLiteral("writing failed"));
}

// Leaves the file position just behind the patched field, so nothing may be appended after the
// first patch.
void AviWriter::PatchU32(qint64 at, uint32_t value) {
  QByteArray b;
  PutU32(b, value);
  if (!FFile.seek(at) || FFile.write(b) != 4) Fail(QStringLiteral("writing failed"));
}

// Header fields that are only known at the end are written as 0 and patched
// at fixed offsets by Finalize.
namespace {
// These offsets count bytes from the start of the file and depend on the exact order of the fields
// in InitVideo. A field added or removed there shifts those behind it, along with the list sizes
// 192 and 116.
constexpr qint64 kRiffSizeAt = 4;
constexpr qint64 kAvihTotalFramesAt = 48;
constexpr qint64 kAvihBufferSizeAt = 60;
constexpr qint64 kStrhLengthAt = 140;
constexpr qint64 kStrhBufferSizeAt = 144;
constexpr qint64 kMoviSizeAt = 216;
}  // namespace

void AviWriter::InitVideo() {
  if (FStarted) throw ECorvantaError(QStringLiteral("The movie has already been started."));
  // The frame rectangle in the stream header has 16-bit fields, hence the limit of 32767. It also
  // keeps rowBytes * Height within 32 bits: 98304 * 32767 is about 3.2 billion.
  if (Width <= 0 || Height <= 0 || Width > 32767 || Height > 32767)
    throw ECorvantaError(QStringLiteral("The movie size %1 x %2 is not valid.").arg(Width).arg(Height));
  if (FrameTimeMs <= 0) throw ECorvantaError(QStringLiteral("The frame time %1 ms is not valid.").arg(FrameTimeMs));
  if (!FFile.open(QIODevice::ReadWrite)) Fail(QStringLiteral("cannot open"));
  // Set only once the file is open, so a rejected size or frame time can be corrected and
  // InitVideo called again.
  FStarted = true;

  const bool jpeg = !FCompression.isEmpty();
  // Rows are rounded up to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored as 16.
  const uint32_t rowBytes = (uint32_t(Width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = jpeg ? 0 : rowBytes * uint32_t(Height);

  QByteArray h;
  PutFourCC(h, "RIFF");
  PutU32(h, 0);
  PutFourCC(h, "AVI ");
  PutFourCC(h, "LIST");
  PutU32(h, 192);
  PutFourCC(h, "hdrl");
  PutFourCC(h, "avih");
  PutU32(h, 56);
  PutU32(h, uint32_t(FrameTimeMs) * 1000u);  // microseconds per frame
  PutU32(h, 0);                              // max bytes per second
  PutU32(h, 0);                              // padding granularity
  PutU32(h, kAvifHasIndex);
  PutU32(h, 0);  // total frames
  PutU32(h, 0);  // initial frames
  PutU32(h, 1);  // streams
  PutU32(h, 0);  // suggested buffer size
  PutU32(h, uint32_t(Width));
  PutU32(h, uint32_t(Height));
  for (int i = 0; i < 4; ++i) PutU32(h, 0);
  PutFourCC(h, "LIST");
  PutU32(h, 116);
  PutFourCC(h, "strl");
  PutFourCC(h, "strh");
  PutU32(h, 56);
  PutFourCC(h, "vids");
  PutFourCC(h, jpeg ? "MJPG" : "DIB ");
  PutU32(h, 0);  // flags
  PutU16(h, 0);  // priority
  PutU16(h, 0);  // language
  PutU32(h, 0);  // initial frames
  // Rate / scale is frames per second.
  PutU32(h, uint32_t(FrameTimeMs));
  // With the frame time as scale, a frame time of 40 ms gives 1000 / 40 = 25 frames per second,
  // with no rounding of the rate.
  PutU32(h, 1000);
  PutU32(h, 0);  // start
  PutU32(h, 0);  // length in frames
  PutU32(h, 0);  // suggested buffer size
  PutU32(h, jpeg ? uint32_t(FQuality) : 0xFFFFFFFFu);
  PutU32(h, 0);  // sample size: varies
  PutU16(h, 0);
  PutU16(h, 0);
  PutU16(h, uint16_t(Width));
  PutU16(h, uint16_t(Height));
  PutFourCC(h, "strf");
  PutU32(h, 40);
  PutU32(h, 40);
  PutU32(h, uint32_t(Width));
  PutU32(h, uint32_t(Height));  // positive: rows stored bottom-up
  PutU16(h, 1);
  PutU16(h, 24);
  if (jpeg)
    PutFourCC(h, "MJPG");
  else
    PutU32(h, 0);  // BI_RGB
  PutU32(h, jpeg ? uint32_t(Width) * uint32_t(Height) * 3u : imageBytes);
  for (int i = 0; i < 4; ++i) PutU32(h, 0);
  PutFourCC(h, "LIST");
  PutU32(h, 0);
  PutFourCC(h, "movi");
  // Ties the offsets above to the bytes really built: the header must end right after "movi", 8
  // bytes past the start of the list's size field.
  Q_ASSERT(h.size() == kMoviSizeAt + 8);
  Write(h);
}

QByteArray AviWriter::EncodeFrame(const QImage& frame) const {
  QImage canvas;
  if (frame.size() == QSize(Width, Height) && frame.format() == QImage::Format_RGB888) {
    canvas = frame;
  } else {
    // The frame is drawn unscaled at the top left, so a larger one loses its right and bottom
    // parts and a smaller one leaves black there. This path also converts other pixel formats to
    // the byte order the code below expects.
    canvas = QImage(Width, Height, QImage::Format_RGB888);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, frame);
  }
  QByteArray out;
  if (!FCompression.isEmpty()) {
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Integer division maps 0 to 10000 onto Qt's 0 to 100; 7550 becomes 75.
    writer.setQuality(FQuality / 100);
    if (!writer.write(canvas))
      throw ECorvantaError(QStringLiteral("A movie frame could not be compressed: %1").arg(writer.errorString()));
    return out;
  }
  // Bottom-up rows of blue, green, red, each padded to 4 bytes.
  const int rowBytes = (Width * 3 + 3) & ~3;
  // Filling with zeros first also sets the padding at the end of each row, which the loop never
  // writes.
  out.fill('\0', qsizetype(rowBytes) * Height);
  for (int y = 0; y < Height; ++y) {
    const uchar* src = canvas.constScanLine(y);
    char* dst = out.data() + qsizetype(Height - 1 - y) * rowBytes;
    for (int x = 0; x < Width; ++x) {
      dst[3 * x] = char(src[3 * x + 2]);
      dst[3 * x + 1] = char(src[3 * x + 1]);
      dst[3 * x + 2] = char(src[3 * x]);
    }
  }
  return out;
}

void AviWriter::AddFrame(const QImage& frame) {
  if (!FStarted || FFinished) throw ECorvantaError(QStringLiteral("The movie is not open for frames."));
  if (frame.isNull()) throw ECorvantaError(QStringLiteral("A movie frame is empty."));
  // Encoding comes before anything is written, so a frame that cannot be compressed leaves file
  // and index unchanged.
  const QByteArray data = EncodeFrame(frame);
  // Index offsets count from the "movi" code, not from the start of the file. The first frame
  // starts at byte 224 and gets 224 - 220 = 4; with 32 bytes of data its chunk takes 40, so the
  // next gets 44.
  const uint32_t offset = uint32_t(FFile.pos() - (kMoviSizeAt + 4));
  QByteArray chunk;
  PutFourCC(chunk, FCompression.isEmpty() ? "00db" : "00dc");
  PutU32(chunk, uint32_t(data.size()));
  chunk.append(data);
  // RIFF chunks start at even offsets. The pad byte is left out of the chunk's size and of the
  // index: 1001 bytes of data take 8 + 1001 + 1 bytes in the file.
  if (data.size() % 2) chunk.append('\0');
  Write(chunk);
  FIndex.push_back({offset, uint32_t(data.size())});
  FLargestFrame = std::max(FLargestFrame, uint32_t(data.size()));
}

void AviWriter::Finalize() {
  if (!FStarted || FFinished) throw ECorvantaError(QStringLiteral("The movie is not open."));
  // Taken before the index is appended, because the index lies outside the "movi" list.
  const qint64 moviEnd = FFile.pos();
  QByteArray idx;
  PutFourCC(idx, "idx1");
  PutU32(idx, uint32_t(FIndex.size() * 16));
  const char* id = FCompression.isEmpty() ? "00db" : "00dc";
  for (const IndexEntry& e : FIndex) {
    PutFourCC(idx, id);
    PutU32(idx, kAviifKeyFrame);
    PutU32(idx, e.offset);
    PutU32(idx, e.size);
  }
  Write(idx);
  const qint64 end = FFile.pos();
  // The sizes leave out the code and size field in front of them, so the RIFF size is the file
  // length less 8. A movie without frames gets a "movi" size of 224 - 220 = 4, the list's type
  // code alone.
  PatchU32(kRiffSizeAt, uint32_t(end - 8));
  PatchU32(kMoviSizeAt, uint32_t(moviEnd - (kMoviSizeAt + 4)));
  PatchU32(kAvihTotalFramesAt, uint32_t(FIndex.size()));
  // The buffer size allows for the 8-byte chunk header in front of the largest frame.
  PatchU32(kAvihBufferSizeAt, FLargestFrame + 8);
  PatchU32(kStrhLengthAt, uint32_t(FIndex.size()));
  PatchU32(kStrhBufferSizeAt, FLargestFrame + 8);
  if (!FFile.commit()) Fail(QStringLiteral("writing failed"));
  FFinished = true;
}
