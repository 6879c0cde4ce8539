#include "gps/wave/GPSWavePlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

GPSWavePlayer::GPSWavePlayer(const QString& folder) : folder_(folder) {}

GPSWavePlayer::~GPSWavePlayer() = default;

void GPSWavePlayer::Play(const QString& WaveFile) {
  const QString path = QDir(folder_).filePath(WaveFile);
  if (!QFileInfo::exists(path)) return;
  if (!effect_) effect_ = std::make_unique<QSoundEffect>();
  effect_->stop();
  effect_->setSource(QUrl::fromLocalFile(path));
  effect_->play();
}

void GPSWavePlayer::Stop() {
  if (effect_) effect_->stop();
}
