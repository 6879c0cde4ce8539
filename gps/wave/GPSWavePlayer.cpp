/*
 * Turns a sound name into a URL and plays it through one reused QSoundEffect, so a new sound cuts
 * off the one under way.
 */
#include "gps/wave/GPSWavePlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

// A plain function outside any namespace, because the macro does not work inside one.
static void initSoundResources() { Q_INIT_RESOURCE(GPSSounds); }

GPSWavePlayer::GPSWavePlayer(const QString& folder) : folder_(folder) { initSoundResources(); }

GPSWavePlayer::~GPSWavePlayer() = default;

QUrl GPSWavePlayer::Source(const QString& WaveFile) const {
  const QString path = QDir(folder_).filePath(WaveFile);
  if (QFileInfo::exists(path)) return QUrl::fromLocalFile(path);
  // The program's own tones, built in.
  if (QFileInfo::exists(QStringLiteral(":/sounds/") + WaveFile)) return QUrl(QStringLiteral("qrc:/sounds/") + WaveFile);
  return QUrl();
}

void GPSWavePlayer::Play(const QString& WaveFile) {
  const QUrl source = Source(WaveFile);
  if (source.isEmpty()) return;
  // Made at the first sound that has a source; Stop before then does nothing.
  if (!effect_) effect_ = std::make_unique<QSoundEffect>();
  effect_->stop();
  effect_->setSource(source);
  effect_->play();
}

void GPSWavePlayer::Stop() {
  if (effect_) effect_->stop();
}
