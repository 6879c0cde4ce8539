// Every sound the program plays comes with it: each name resolves to a short,
// audible wave of its own, and a file of that name in the program's folder
// still takes its place.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <cstdlib>
#include <set>

#include "gps/wave/GPSWavePlayer.h"

namespace {

const char* const kSounds[] = {
    "Acknowledged.Wav",     "TrackingStarted.Wav", "TrackingStopped.Wav", "TrackingLull.Wav", "NodeCrossed.Wav",
    "GPSPointRecorded.Wav", "EarlyArrival.Wav",    "TooEarlyArrival.Wav", "LateArrival.Wav",  "TooLateArrival.Wav",
};

QString localPath(const QUrl& url) {
  if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
  return url.toLocalFile();
}

struct Pcm {
  int format = 0, channels = 0, rate = 0, bits = 0;
  QByteArray data;
};

// Reads a RIFF WAVE file's format and data chunks; false when it is none.
bool readWave(const QByteArray& bytes, Pcm& pcm) {
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return false;
  qsizetype at = 12;
  bool haveFormat = false;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    if (at + 8 + qsizetype(size) > bytes.size()) return false;
    const char* body = bytes.constData() + at + 8;
    if (id == "fmt " && size >= 16) {
      pcm.format = qFromLittleEndian<quint16>(body);
      pcm.channels = qFromLittleEndian<quint16>(body + 2);
      pcm.rate = int(qFromLittleEndian<quint32>(body + 4));
      pcm.bits = qFromLittleEndian<quint16>(body + 14);
      haveFormat = true;
    } else if (id == "data") {
      pcm.data = QByteArray(body, size);
    }
    at += 8 + size + (size & 1);
  }
  return haveFormat && !pcm.data.isEmpty();
}

}  // namespace

TEST(GPSWavePlayer, EveryNamedSoundIsBuiltInShortAndAudible) {
  QTemporaryDir folder;  // a program folder without any wave file
  ASSERT_TRUE(folder.isValid());
  GPSWavePlayer player(folder.path());
  std::set<QByteArray> distinct;
  for (const char* name : kSounds) {
    const QUrl source = player.Source(QString::fromLatin1(name));
    ASSERT_TRUE(source.isValid() && !source.isEmpty()) << name;
    QFile file(localPath(source));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name << " " << source.toString().toStdString();
    Pcm pcm;
    ASSERT_TRUE(readWave(file.readAll(), pcm)) << name;
    EXPECT_EQ(pcm.format, 1) << name;  // plain PCM, which every player takes
    EXPECT_EQ(pcm.channels, 1) << name;
    EXPECT_EQ(pcm.bits, 16) << name;
    ASSERT_GE(pcm.rate, 8000) << name;
    const double seconds = double(pcm.data.size()) / 2 / pcm.rate;
    EXPECT_GE(seconds, 0.03) << name;
    EXPECT_LE(seconds, 1.0) << name;  // a cue, never a tune that outlasts the next fix
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.data.size(); i += 2)
      peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.data.constData() + i))));
    EXPECT_GT(peak, 32767 / 5) << name;  // heard, not a silent file
    EXPECT_LT(peak, 32767) << name;      // and not clipped
    distinct.insert(pcm.data);
  }
  EXPECT_EQ(distinct.size(), std::size(kSounds));  // each event has a sound of its own
}

TEST(GPSWavePlayer, SoundEffectLoadsEveryBuiltInSound) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  GPSWavePlayer player(folder.path());
  for (const char* name : kSounds) {
    QSoundEffect effect;
    effect.setSource(player.Source(QString::fromLatin1(name)));
    QElapsedTimer waited;
    waited.start();
    while (effect.status() == QSoundEffect::Loading && waited.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(effect.status(), QSoundEffect::Ready) << name;
  }
}

TEST(GPSWavePlayer, AFileInTheProgramFolderTakesThePlaceOfTheBuiltInSound) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString own = QDir(folder.path()).filePath(QStringLiteral("NodeCrossed.Wav"));
  QFile file(own);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("RIFF");
  file.close();
  GPSWavePlayer player(folder.path());
  EXPECT_EQ(player.Source(QStringLiteral("NodeCrossed.Wav")), QUrl::fromLocalFile(own));
  EXPECT_EQ(localPath(player.Source(QStringLiteral("TrackingLull.Wav"))).left(1), QStringLiteral(":"));
  EXPECT_TRUE(player.Source(QStringLiteral("NoSuchSound.Wav")).isEmpty());
}
