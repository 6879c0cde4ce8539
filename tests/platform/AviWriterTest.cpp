/*
 * Writes small AVI movies through AviWriter and judges them by what ends up on disk. Where ffmpeg
 * and ffprobe are installed, Run starts them so that ProbeMovie and DecodeRgb read the movie back
 * independently of the writer, and Packed brings the source images into the same byte layout for
 * comparison. A movie needs its size set, then InitVideo, then its frames and Finalize last, which
 * puts the file in place. The cases on refusals, failed writes and killed processes need no tools
 * and look at exceptions, messages and raw bytes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/AviWriter.h"
#include "platform/Exceptions.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"

namespace {

struct Probe {
  QString codec;
  int width = 0;
  int height = 0;
  int frames = -1;
  // Kept as the fraction ffprobe prints, so 250 ms a frame is compared as "4/1" without rounding.
  QString frameRate;
};

bool HaveFfmpeg() {
  return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// The checks here are EXPECT, as gtest's ASSERT works only in functions returning void. A failed
// tool therefore marks the test as failed, but the caller still gets whatever output there was.
QByteArray Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

// Every frame is decoded and counted, not just the header's claim.
Probe ProbeMovie(const QString& file) {
  const QByteArray json = Run(QStringLiteral("ffprobe"),
                              {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,width,height,nb_read_frames,r_frame_rate", "-of", "json", file});
  // Missing JSON members turn into empty texts and zeros, so a movie that ffprobe cannot read
  // fails the callers' comparisons instead of crashing here.
  const QJsonObject s = QJsonDocument::fromJson(json).object()["streams"].toArray().at(0).toObject();
  Probe p;
  p.codec = s["codec_name"].toString();
  p.width = s["width"].toInt();
  p.height = s["height"].toInt();
  p.frames = s["nb_read_frames"].toString().toInt();
  p.frameRate = s["r_frame_rate"].toString();
  return p;
}

// All frames as packed RGB, as a player decodes them.
QByteArray DecodeRgb(const QString& file) {
  return Run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

// Colours depend on column, row and frame, so swapped channels, flipped rows or frames out of
// order change the bytes. Pixel (1, 2) of frame 1 is (7 + 40, 22, 1 + 2 + 1) = (47, 22, 4).
QImage Pattern(int w, int h, int frame) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgb((x * 7 + frame * 40) % 256, (y * 11) % 256, (x + y + frame) % 256));
  return img;
}

// QImage pads its rows to four bytes, while ffmpeg's rgb24 output has no padding. At width 37 a
// row has 111 bytes of colour in 112, and just the 111 are taken. The image must be Format_RGB888.
QByteArray Packed(const QImage& img) {
  QByteArray out;
  for (int y = 0; y < img.height(); ++y)
    out.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 3);
  return out;
}

}  // namespace

TEST(AviWriter, UncompressedFramesReadBackExactly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the movie cannot be read back";
  QTemporaryDir dir;
  const QString file = dir.filePath("trip.avi");
  // An odd width makes every row carry padding.
  const int w = 37, h = 21, n = 5;
  AviWriter writer(file);
  writer.Width = w;
  writer.Height = h;
  writer.FrameTimeMs = 250;
  writer.InitVideo();
  QByteArray expected;
  for (int i = 0; i < n; ++i) {
    const QImage frame = Pattern(w, h, i);
    writer.AddFrame(frame);
    expected += Packed(frame);
  }
  writer.Finalize();

  const Probe p = ProbeMovie(file);
  EXPECT_EQ(p.codec, "rawvideo");
  EXPECT_EQ(p.width, w);
  EXPECT_EQ(p.height, h);
  EXPECT_EQ(p.frames, n);
  EXPECT_EQ(p.frameRate, "4/1");
  EXPECT_EQ(DecodeRgb(file), expected);
}

TEST(AviWriter, MotionJpegFramesReadBack) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the movie cannot be read back";
  ASSERT_TRUE(AviWriter::Compressors().filter(QStringLiteral("MJPG")).size() == 1);
  QTemporaryDir dir;
  const QString file = dir.filePath("slow.avi");
  const int w = 64, h = 48;
  // Plain colours survive JPEG nearly unchanged, also where it stores colour more coarsely than
  // brightness; a detailed pattern could not be compared this closely.
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
  AviWriter writer(file);
  writer.SetCompression(QStringLiteral("MJPG"));
  writer.SetCompressionQuality(9000);
  writer.Width = w;
  writer.Height = h;
  writer.FrameTimeMs = 4000;
  writer.InitVideo();
  for (const QColor& c : colours) {
    // A 32-bit image, unlike the RGB888 ones of Pattern, so the writer has to convert the format
    // as well.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    writer.AddFrame(img);
  }
  writer.Finalize();

  const Probe p = ProbeMovie(file);
  EXPECT_EQ(p.codec, "mjpeg");
  EXPECT_EQ(p.width, w);
  EXPECT_EQ(p.height, h);
  EXPECT_EQ(p.frames, 3);
  EXPECT_EQ(p.frameRate, "1/4");
  const QByteArray rgb = DecodeRgb(file);
  // Must stop the test on a mismatch, since the loop below indexes into these 3 * 64 * 48 * 3 =
  // 27648 bytes.
  ASSERT_EQ(rgb.size(), 3 * w * h * 3);
  for (int f = 0; f < 3; ++f) {
    // The centre pixel of each frame, within JPEG's loss.
    const int at = f * w * h * 3 + ((h / 2) * w + w / 2) * 3;
    const QColor c = colours[f];
    // The cast matters where char is signed: a red of 254 would otherwise read as -2. For frame 1
    // the offset is 9216 + (24 * 64 + 32) * 3 = 13920.
    EXPECT_NEAR(uchar(rgb[at]), c.red(), 8) << "frame " << f;
    EXPECT_NEAR(uchar(rgb[at + 1]), c.green(), 8) << "frame " << f;
    EXPECT_NEAR(uchar(rgb[at + 2]), c.blue(), 8) << "frame " << f;
  }
}

TEST(AviWriter, FramesOfAnotherSizeAreCroppedOrPaddedNotStretched) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the movie cannot be read back";
  QTemporaryDir dir;
  const QString file = dir.filePath("sizes.avi");
  AviWriter writer(file);
  writer.Width = 10;
  writer.Height = 6;
  writer.InitVideo();
  // One image exceeds the movie's 10 x 6 in both directions and the other falls short in both, so
  // each is cropped or padded on the right and at the bottom.
  const QImage big = Pattern(14, 9, 1);
  const QImage small = Pattern(4, 3, 2);
  writer.AddFrame(big);
  writer.AddFrame(small);
  writer.Finalize();

  QImage bigExpected = big.copy(0, 0, 10, 6);
  QImage smallExpected(10, 6, QImage::Format_RGB888);
  smallExpected.fill(Qt::black);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) smallExpected.setPixel(x, y, small.pixel(x, y));
  EXPECT_EQ(ProbeMovie(file).frames, 2);
  EXPECT_EQ(DecodeRgb(file), Packed(bigExpected) + Packed(smallExpected));
}

TEST(AviWriter, RefusesWhatItCannotWrite) {
  QTemporaryDir dir;
  AviWriter writer(dir.filePath("x.avi"));
  EXPECT_THROW(writer.SetCompression(QStringLiteral("XVID")), ECorvantaError);
  // A refused setting must leave the earlier value in force, here the empty code and, below, the
  // quality of 10000.
  EXPECT_EQ(writer.Compression(), QString());
  EXPECT_THROW(writer.SetCompressionQuality(10001), ECorvantaError);
  EXPECT_EQ(writer.CompressionQuality(), 10000);
  EXPECT_THROW(writer.AddFrame(Pattern(4, 4, 0)), ECorvantaError);
  EXPECT_THROW(writer.InitVideo(), ECorvantaError) << "no size set";

  AviWriter nowhere(dir.filePath("missing/folder/x.avi"));
  nowhere.Width = 4;
  nowhere.Height = 4;
  // Caught by hand rather than with EXPECT_THROW because the message has to name the file too.
  try {
    nowhere.InitVideo();
    ADD_FAILURE() << "a file in a missing folder was opened";
  } catch (const ECorvantaError& e) {
    EXPECT_TRUE(e.message().contains("x.avi")) << e.message().toStdString();
  }
}

// A movie replaces the old file only once finalized: a full disk or an
// abandoned movie leaves the old file, and the message gives the reason.
TEST(AviWriter, OldMovieStaysUntilTheNewOneIsWhole) {
  QTemporaryDir dir;
  const QString file = dir.filePath("movie.avi");
  ASSERT_TRUE(testsupport::writeFile(file, "the old movie"));
  {
    // The block ends without Finalize, so the destructor has to discard the movie.
    AviWriter abandoned(file);
    abandoned.Width = 8;
    abandoned.Height = 8;
    abandoned.InitVideo();
    abandoned.AddFrame(Pattern(8, 8, 0));
  }
  EXPECT_EQ(testsupport::readFile(file), QByteArray("the old movie"));

  AviWriter full(file);
  full.Width = 64;
  full.Height = 64;
  QString message;
  {
    // One 64 x 64 frame holds 64 * 64 * 3 = 12288 bytes of colour, so the movie cannot fit in
    // 4096. The failure may surface in any of the three steps, as writes can be buffered, hence
    // one try around them all.
    testsupport::FileSizeLimit limit(4096);
    try {
      full.InitVideo();
      for (int i = 0; i < 4; ++i) full.AddFrame(Pattern(64, 64, i));
      full.Finalize();
    } catch (const ECorvantaError& e) {
      message = e.message();
    }
  }
  EXPECT_TRUE(message.contains(file) && message.contains("File too large")) << message.toStdString();
  EXPECT_EQ(testsupport::readFile(file), QByteArray("the old movie"));
  // The failed writer still exists at this point, so no named temporary may be left beside the
  // movie even before its destructor runs.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"movie.avi"});
}

// A movie killed at any moment leaves the old file or a whole new one: its
// RIFF size counts every byte and every frame is indexed.
TEST(AviWriter, KilledMovieLeavesTheOldFileOrAWholeOne) {
  QTemporaryDir dir;
  const QString file = dir.filePath("movie.avi");
  ASSERT_TRUE(testsupport::writeFile(file, "the old movie"));
  constexpr int kFrames = 40;
  for (int kill = 0; kill < 15; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must never leave this loop, or it would go on to run the rest of the tests as a
      // second process; the kill is what ends it.
      for (;;) {
        AviWriter movie(file);
        movie.Width = 160;
        movie.Height = 120;
        movie.InitVideo();
        for (int i = 0; i < kFrames; ++i) movie.AddFrame(Pattern(160, 120, i));
        movie.Finalize();
      }
    }
    // The delay grows from 3 to 45 ms, so the kills fall at different stages of writing.
    usleep(useconds_t(3000 + 3000 * kill));
    ::kill(child, SIGKILL);
    // Waiting makes sure the child is gone before the file is read, and that the next save can
    // tell its process has ended.
    waitpid(child, nullptr, 0);
    const QByteArray now = testsupport::readFile(file);
    if (now == "the old movie") continue;
    // Guards the reads below, the last of which ends at byte 52.
    ASSERT_GE(now.size(), 56) << "kill " << kill;
    // A RIFF size leaves out the eight bytes of its own tag and size field.
    EXPECT_EQ(qFromLittleEndian<quint32>(now.constData() + 4), quint32(now.size() - 8)) << "kill " << kill;
    // The frame count of the main AVI header: 12 bytes of RIFF header, 12 of list header and 8 of
    // chunk header come first, then 16 bytes of other fields, which makes 48.
    EXPECT_EQ(qFromLittleEndian<quint32>(now.constData() + 48), quint32(kFrames)) << "kill " << kill;
  }
  // The next movie sweeps what a killed one may have left.
  AviWriter next(file);
  next.Width = 8;
  next.Height = 8;
  next.InitVideo();
  next.AddFrame(Pattern(8, 8, 0));
  next.Finalize();
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".corvanta-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}
