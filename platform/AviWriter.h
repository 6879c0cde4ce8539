#pragma once
// Writes AVI movies of one video stream: uncompressed 24-bit frames or
// Motion-JPEG. Frames go to the file as they are added (only the index is kept
// in memory); Finalize writes the index and fills in the sizes and counts
// left open in the headers. The movie replaces a file of its name only when
// finalized: a failed or abandoned movie leaves the old file as it was.
// Failures raise ECorvantaError and leave the writer unusable.
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/AtomicFile.h"

class AviWriter {
 public:
  explicit AviWriter(const QString& fileName);
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // The compressors offered: each text begins with its four-character code.
  // The first entry stands for uncompressed frames.
  static QStringList Compressors();
  // By four-character code; empty (or the first entry's code) for none.
  void SetCompression(const QString& fourCC);
  QString Compression() const { return FCompression; }
  // 0 to 10000.
  void SetCompressionQuality(int quality);
  int CompressionQuality() const { return FQuality; }

  bool OnTheFly = true;  // frames are always compressed as they are added
  int Width = 0;
  int Height = 0;
  int FrameTimeMs = 1000;

  // Opens the file and writes the headers; the size and frame time are fixed
  // from here on.
  void InitVideo();
  // The format frames are best handed over in.
  static QImage::Format PixelFormat() { return QImage::Format_RGB888; }
  // A frame of another size is cropped or padded with black, never stretched.
  void AddFrame(const QImage& frame);
  int FrameCount() const { return int(FIndex.size()); }
  // Writes the index and completes the headers.
  void Finalize();

 private:
  struct IndexEntry {
    uint32_t offset;
    uint32_t size;
  };
  void Write(const QByteArray& bytes);
  void PatchU32(qint64 at, uint32_t value);
  [[noreturn]] void Fail(const QString& what);
  QByteArray EncodeFrame(const QImage& frame) const;

  QString FFileName;
  AtomicFile FFile;  // in place of the old movie only once finalized
  QString FCompression;
  int FQuality = 10000;
  bool FStarted = false;
  bool FFinished = false;
  uint32_t FLargestFrame = 0;
  qint64 FMoviListAt = 0;  // offset of the 'movi' list's size field
  std::vector<IndexEntry> FIndex;
};
