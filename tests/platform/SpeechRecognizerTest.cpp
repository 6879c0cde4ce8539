/*
 * Checks speech recognition from synthesized audio to command number, along with the wave reading,
 * resampling and level helpers around it. Phrases are spoken into WAV files by an external tool,
 * read into samples, and passed to the recognizer either whole or in small chunks, where results
 * arrive through a signal. Tests that need the speech model or the tool are skipped when it is
 * absent. The wave tests build their own files in memory and need neither.
 */
#include "platform/SpeechRecognizer.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// "synchronize clocks" is also the beginning of "synchronize clocks now", so the recognizer has to
// tell a finished short phrase from the start of a longer one.
const std::vector<SpeechPhrase> kPhrases = {
    {QStringLiteral("save file"), 21},
    {QStringLiteral("save diagram"), 22},
    {QStringLiteral("stop tracking"), 41},
    {QStringLiteral("next intersection"), 101},
    {QStringLiteral("previous intersection"), 111},
    {QStringLiteral("go north"), 121},
    {QStringLiteral("go west"), 124},
    {QStringLiteral("synchronize clocks"), 131},
    {QStringLiteral("synchronize clocks now"), 132},
};

// Speaks `text` into a WAV file with espeak-ng, a little slower than its
// default (its fastest phrases are not always heard); "" when it is not installed.
QString speak(const QTemporaryDir& dir, const QString& text) {
  const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
  if (espeak.isEmpty()) return QString();
  const QString wav = dir.filePath(QString(text).replace(QLatin1Char(' '), QLatin1Char('_')) + ".wav");
  QProcess p;
  p.start(espeak, {QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), wav, text});
  // A tool that fails to start, runs over 30 seconds or exits with an error also gives "", which
  // callers treat as a reason to skip.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
  return wav;
}

// Builds a 44-byte header followed by the samples. The RIFF size leaves out its own first 8 bytes,
// hence 36 plus the data: 3200 bytes of 16-bit stereo at 8000 Hz give 3236, a byte rate of 32000
// and a block size of 4. Format 1 is integer PCM and 3 is floating point. No pad byte is added, so
// the data should have an even length.
QByteArray waveFile(int channels, int rate, int bits, const QByteArray& pcm, quint16 format = 1) {
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  // Raw writes keep the tags at exactly four bytes; streaming a QByteArray would put a length in
  // front.
  s.writeRawData("RIFF", 4);
  s << quint32(36 + pcm.size());
  s.writeRawData("WAVE", 4);
  s.writeRawData("fmt ", 4);
  s << quint32(16) << format << quint16(channels) << quint32(rate) << quint32(rate * channels * bits / 8)
    << quint16(channels * bits / 8) << quint16(bits);
  s.writeRawData("data", 4);
  s << quint32(pcm.size());
  s.writeRawData(pcm.constData(), int(pcm.size()));
  return out;
}

class SpeechRecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recognizer = CreateSpeechRecognizer();
    // A skip in SetUp also keeps the test body from running, so the tests can rely on a working
    // recognizer with its phrases set.
    if (!recognizer->IsAvailable()) GTEST_SKIP() << recognizer->UnavailableReason().toStdString();
    ASSERT_TRUE(recognizer->SetPhrases(kPhrases)) << recognizer->LastError().toStdString();
  }
  QTemporaryDir dir;
  std::unique_ptr<ISpeechRecognizer> recognizer;
};

}  // namespace

TEST_F(SpeechRecognizerTest, SpokenPhrasesGiveTheirCommandNumbers) {
  struct Case {
    const char* said;
    int id;
  };
  const Case cases[] = {{"save file", 21}, {"stop tracking", 41}, {"next intersection", 101},
                        {"go north", 121}, {"go west", 124},      {"synchronize clocks", 131}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const QString wav = speak(dir, QString::fromLatin1(c.said));
    if (wav.isEmpty()) GTEST_SKIP() << "espeak-ng is not installed";
    std::vector<int16_t> samples;
    QString error;
    ASSERT_TRUE(ReadWaveForSpeech(wav, samples, error)) << error.toStdString();
    const auto heard = recognizer->RecognizeUtterance(samples);
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->Id, c.id);
    EXPECT_EQ(heard->Text, QString::fromLatin1(c.said));
  }
}

TEST_F(SpeechRecognizerTest, AudioFedLikeAMicrophoneIsReportedAfterTheSilence) {
  const QString wav = speak(dir, QStringLiteral("save file"));
  if (wav.isEmpty()) GTEST_SKIP() << "espeak-ng is not installed";
  std::vector<int16_t> samples;
  QString error;
  ASSERT_TRUE(ReadWaveForSpeech(wav, samples, error)) << error.toStdString();
  QSignalSpy spy(recognizer.get(), &ISpeechRecognizer::Recognized);
  // A tenth of a second of zeros, used both as silence and as the chunk size for speech. The last
  // speech chunk may be shorter.
  const std::vector<int16_t> silence(kSpeechSampleRate / 10);
  // Half a second of silence before any speech must not produce a result.
  for (int i = 0; i < 5; ++i) recognizer->FeedAudio(silence.data(), silence.size());
  EXPECT_EQ(spy.count(), 0);
  // In chunks of a tenth of a second, as the capture thread reads them.
  for (size_t at = 0; at < samples.size(); at += silence.size())
    recognizer->FeedAudio(samples.data() + at, std::min(silence.size(), samples.size() - at));
  // The phrase is reported only once enough silence has followed it. Feeding stops at the first
  // report and gives up after 1.5 seconds.
  for (int i = 0; i < 15 && spy.isEmpty(); ++i) recognizer->FeedAudio(silence.data(), silence.size());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 21);
  EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("save file"));
  // A second phrase after digital silence is heard as well.
  const QString next = speak(dir, QStringLiteral("next intersection"));
  ASSERT_TRUE(ReadWaveForSpeech(next, samples, error)) << error.toStdString();
  for (size_t at = 0; at < samples.size(); at += silence.size())
    recognizer->FeedAudio(samples.data() + at, std::min(silence.size(), samples.size() - at));
  for (int i = 0; i < 15 && spy.count() < 2; ++i) recognizer->FeedAudio(silence.data(), silence.size());
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 101);
  // Silence alone after that reports nothing more.
  for (int i = 0; i < 10; ++i) recognizer->FeedAudio(silence.data(), silence.size());
  // Ending the audio must not turn the trailing silence into a third result.
  recognizer->EndOfAudio();
  EXPECT_EQ(spy.count(), 2);
}

// One second of zeros must give no value rather than the nearest phrase.
TEST_F(SpeechRecognizerTest, SilenceIsNoPhrase) {
  const std::vector<int16_t> silence(kSpeechSampleRate);
  EXPECT_FALSE(recognizer->RecognizeUtterance(silence).has_value());
}

TEST_F(SpeechRecognizerTest, AWordTheDictionaryLacksIsRefusedByName) {
  // "save" occurs in the phrases accepted by SetUp, so the error has to single out the other word,
  // in quotes.
  EXPECT_FALSE(recognizer->SetPhrases({{QStringLiteral("save zzqxv"), 21}}));
  EXPECT_TRUE(recognizer->LastError().contains(QStringLiteral("\"zzqxv\""))) << recognizer->LastError().toStdString();
  // An empty list is refused as well; it does not count as clearing the phrases.
  EXPECT_FALSE(recognizer->SetPhrases({}));
}

TEST(SpeechRecognizerModel, AMissingModelMakesTheRecognizerUnavailableWithItsReason) {
  QTemporaryDir empty;
  // The variable must be set before the recognizer is created, and it is removed right afterwards
  // so that later tests in this process find the usual model. The fixture is not used because it
  // would skip when the recognizer is unavailable.
  qputenv("CORVANTA_SPEECH_MODEL", QFile::encodeName(empty.path()));
  const auto recognizer = CreateSpeechRecognizer();
  qunsetenv("CORVANTA_SPEECH_MODEL");
  EXPECT_FALSE(recognizer->IsAvailable());
  EXPECT_FALSE(recognizer->UnavailableReason().isEmpty());
  EXPECT_FALSE(recognizer->SetPhrases(kPhrases));
  EXPECT_FALSE(recognizer->StartListening());
  EXPECT_FALSE(recognizer->LastError().isEmpty());
}

TEST(SpeechWave, ReadsPcmAndRefusesWhatItCannotUse) {
  QTemporaryDir dir;
  // The file object closes on return, so the bytes are on disk before the reader opens the
  // returned path.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  // Stereo at 8 kHz: the channels are averaged and the rate doubled.
  QByteArray stereo;
  QDataStream s(&stereo, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  for (int i = 0; i < 800; ++i) s << qint16(1000) << qint16(3000);
  std::vector<int16_t> samples;
  QString error;
  ASSERT_TRUE(ReadWaveForSpeech(write("stereo.wav", waveFile(2, 8000, 16, stereo)), samples, error))
      << error.toStdString();
  // 800 stereo frames become 800 averaged values, (1000 + 3000) / 2 = 2000, and doubling the rate
  // makes 1600. Since the signal is constant, interpolation must leave 2000 at both ends.
  EXPECT_EQ(samples.size(), 1600u);
  EXPECT_EQ(samples.front(), 2000);
  EXPECT_EQ(samples.back(), 2000);

  struct Bad {
    const char* name;
    QByteArray bytes;
  };
  // In order: no RIFF header, 8-bit samples, floating-point format, and a file that ends right
  // after "WAVE" with neither format nor data. The last needs its explicit length of 12 because
  // its size field contains zero bytes.
  const Bad bad[] = {
      {"text.wav", QByteArray("not a wave file at all")},
      {"eight.wav", waveFile(1, 16000, 8, QByteArray(100, '\x80'))},
      {"float.wav", waveFile(1, 16000, 16, QByteArray(100, 0), 3)},
      {"short.wav", QByteArray("RIFF\x04\x00\x00\x00WAVE", 12)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // Cleared each time, so a message left from the previous case cannot pass for this one.
    error.clear();
    EXPECT_FALSE(ReadWaveForSpeech(write(QString::fromLatin1(b.name), b.bytes), samples, error));
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_FALSE(ReadWaveForSpeech(dir.filePath("absent.wav"), samples, error));
}

TEST(SpeechWave, LevelAndResampling) {
  // The level is a percentage of full scale: 16384 of 32767 gives 50. A constant signal has the
  // same peak and mean, so these values do not settle which of the two is used.
  const std::vector<int16_t> quiet(100, 0), loud(100, 32767), half(100, 16384);
  EXPECT_EQ(SpeechAudioLevel(quiet.data(), quiet.size()), 0);
  EXPECT_EQ(SpeechAudioLevel(loud.data(), loud.size()), 100);
  EXPECT_EQ(SpeechAudioLevel(half.data(), half.size()), 50);
  // An empty buffer gives 0, even with a null pointer.
  EXPECT_EQ(SpeechAudioLevel(nullptr, 0), 0);

  const std::vector<int16_t> ramp = {0, 100, 200, 300};
  const auto up = ResampleForSpeech(ramp, 8000);
  ASSERT_EQ(up.size(), 8u);
  // Output steps are half an input step: index 1 lies midway between 0 and 100, and index 6 falls
  // exactly on input 3, which is 300.
  EXPECT_EQ(up[1], 50);
  EXPECT_EQ(up[6], 300);
  EXPECT_EQ(ResampleForSpeech(ramp, kSpeechSampleRate), ramp);
}
