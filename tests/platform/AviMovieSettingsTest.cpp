// The movie settings record: its 20 stored bytes and defaults, the stored
// value read and written, and the playback-speed texts and frame times.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/AviMovieSettings.h"
#include "platform/Registry.h"

namespace {

// The comparisons built on this cover the whole record, including its size and the bytes of the
// code field behind the text, which a field-by-field check would miss.
QByteArray bytesOf(const TAVIMovieCompressorSettings& s) {
  return QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
}

TEST(AviMovieSettings, DefaultsAndLayout) {
  TAVIMovieCompressorSettings s;
  // The record is filled with a pattern first, so a byte that the defaults leave unset shows up as
  // a difference instead of passing as a lucky zero.
  std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
  SetAVIMovieSettingsToDefaults(s);
  // Empty code; quality 10000; on the fly; border; speed 1/1.
  const QByteArray expected = QByteArray::fromHex(
      "000000000000"
      "10270000"
      "01"
      "01"
      "01000000"
      "01000000");
  // Numbers are stored low byte first: 10 27 00 00 is 0x2710, or 10000. The comparison also fails
  // if the record is not 20 bytes long (6 + 4 + 1 + 1 + 4 + 4).
  EXPECT_EQ(bytesOf(s), expected);
}

TEST(AviMovieSettings, CompressorCodeKeepsWholeCharactersInFiveBytes) {
  struct Case {
    QString in, out;
  };
  // The limit counts UTF-8 bytes, not characters, and é takes two. "MJéP" is 2 + 2 + 1 = 5 bytes
  // and fits; "MJPéX" is 6 and loses its X; "MJPGé" is 6 too, but cutting at 5 would split the é,
  // so it goes whole and 4 bytes remain.
  const Case cases[] = {{"MJPG", "MJPG"},
                        {"", ""},
                        {"ABCDEFG", "ABCDE"},
                        {QString::fromUtf8("MJ\xC3\xA9P"), QString::fromUtf8("MJ\xC3\xA9P")},
                        {QString::fromUtf8("MJP\xC3\xA9X"), QString::fromUtf8("MJP\xC3\xA9")},
                        {QString::fromUtf8("MJPG\xC3\xA9"), "MJPG"}};
  for (const Case& c : cases) {
    TAVIMovieCompressorSettings s;
    SetAVIMovieSettingsToDefaults(s);
    SetAVICompressorCode(s, c.in);
    EXPECT_EQ(AVICompressorCode(s), c.out) << c.in.toStdString();
    // The first byte of the field is the length of the text that follows it.
    EXPECT_LE(s.CompressorCode[0], 5);
    EXPECT_EQ(s.CompressionQuality, 10000);  // the code never spills over
  }
}

TEST(AviMovieSettings, StoredValueRoundTripsAndOddValuesAreHandled) {
  std::unique_ptr<SettingsStore> store = makeMemorySettingsStore();
  // A reference, not a copy: saving and loading take just the store and work on this shared
  // record, so changes must be made in it to be seen.
  TAVIMovieCompressorSettings& s = AVIMovieSettings();
  SetAVIMovieSettingsToDefaults(s);
  SetAVICompressorCode(s, QStringLiteral("MJPG"));
  s.CompressionQuality = 8000;
  s.MovieOptions = moShowPlaybackPalette | moMaximizeWindow;
  s.PlaybackSpeedDenominator = 8;
  const QByteArray saved = bytesOf(s);
  ASSERT_TRUE(SaveAVICompressorSettings(store.get()));
  // Resetting between save and load proves that the values come back from the store and were not
  // simply still in the record.
  SetAVIMovieSettingsToDefaults(s);
  LoadAVICompressorSettings(store.get());
  EXPECT_EQ(bytesOf(s), saved);

  // Missing: the record stays as it is.
  std::unique_ptr<SettingsStore> empty = makeMemorySettingsStore();
  LoadAVICompressorSettings(empty.get());
  EXPECT_EQ(bytesOf(s), saved);

  // A longer value (a later layout) gives its first 20 bytes; a shorter one
  // its bytes over the record as it is.
  TRegistry reg(store.get());
  ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
  // Length 4 and "ABCD", quality 0x1F40 = 8000, the two option bytes and the speed 3/1 make 20
  // bytes; "EXTRA" brings the value to 25.
  QByteArray longer = QByteArray::fromHex(
                          "044142434400"
                          "401f0000"
                          "00"
                          "02"
                          "03000000"
                          "01000000") +
                      "EXTRA";
  ASSERT_TRUE(
      reg.WriteBinaryData(QString::fromLatin1(kVideoCompressorOptionsValue), longer.constData(), int(longer.size())));
  SetAVIMovieSettingsToDefaults(s);
  LoadAVICompressorSettings(store.get());
  EXPECT_EQ(bytesOf(s), longer.left(20));
  EXPECT_EQ(AVICompressorCode(s), QStringLiteral("ABCD"));
  // Length 3 and "XYX" replace the first four bytes only, so the quality at offset 6 keeps the
  // 8000 of the longer value loaded before.
  const QByteArray shorter = QByteArray::fromHex("03585958");
  ASSERT_TRUE(reg.WriteBinaryData(QString::fromLatin1(kVideoCompressorOptionsValue), shorter.constData(), 4));
  LoadAVICompressorSettings(store.get());
  EXPECT_EQ(AVICompressorCode(s), QStringLiteral("XYX"));
  EXPECT_EQ(s.CompressionQuality, 8000);
  // Not binary: ignored.
  ASSERT_TRUE(reg.WriteString(QString::fromLatin1(kVideoCompressorOptionsValue), QStringLiteral("nonsense")));
  const QByteArray before = bytesOf(s);
  LoadAVICompressorSettings(store.get());
  EXPECT_EQ(bytesOf(s), before);
  // The record outlives this test, so it is left at its defaults for whatever uses it next in the
  // same process.
  SetAVIMovieSettingsToDefaults(s);
}

TEST(AviMovieSettings, SpeedTextsAndFrameTimes) {
  EXPECT_EQ(PlaybackSpeedText(1, 1), QStringLiteral("1 x"));
  EXPECT_EQ(PlaybackSpeedText(16, 1), QStringLiteral("16 x"));
  EXPECT_EQ(PlaybackSpeedText(1, 2), QStringLiteral("1/2 x (Slo Mo)"));
  struct Parse {
    QString text;
    int n, d;
  };
  // A number that is missing or cannot be read counts as 1, each side on its own: "/8 x" gives 1/8
  // and "3/ x" gives 3/1.
  const Parse parses[] = {{"4 x", 4, 1}, {"1/4 x (Slo Mo)", 1, 4}, {"16 x", 16, 1},
                          {"x", 1, 1},   {"/8 x", 1, 8},           {"3/ x", 3, 1},
                          {"", 1, 1},    {"a/b x", 1, 1},          {"1/16 x (Slo Mo)", 1, 16}};
  for (const Parse& p : parses) {
    // Starting from 0 shows that the parser sets both numbers even for an empty text, as no case
    // expects a 0.
    int n = 0, d = 0;
    ParsePlaybackSpeedText(p.text, n, d);
    EXPECT_EQ(n, p.n) << p.text.toStdString();
    EXPECT_EQ(d, p.d) << p.text.toStdString();
  }
  struct Frame {
    int interval, n, d, ms;
  };
  // The time is interval * d / n, rounded to the nearest millisecond: 333 * 1 / 2 = 166.5 gives
  // 167. A speed of 0/0 or -3/1 leaves the interval unchanged, so there is no division by zero and
  // no negative time.
  const Frame frames[] = {{1000, 4, 1, 250},   {1000, 1, 4, 4000}, {1000, 1, 1, 1000}, {1000, 0, 0, 1000},
                          {1000, -3, 1, 1000}, {333, 2, 1, 167},   {1000, 3, 1, 333}};
  for (const Frame& f : frames) EXPECT_EQ(MovieFrameTimeMs(f.interval, f.n, f.d), f.ms) << f.n << "/" << f.d;
}

}  // namespace
