#pragma once
// The program's GPS sound player: wave files played through Qt Multimedia. A
// file of the sound's name in the program's folder is played when there is
// one; otherwise the program's own tone of that name (written by
// scripts/make_tones.py when the program is built). A name with neither plays
// nothing.
#include <QString>
#include <memory>

#include "gps/GPSSounds.h"

class QSoundEffect;
class QUrl;

class GPSWavePlayer : public IGPSSoundPlayer {
 public:
  explicit GPSWavePlayer(const QString& folder);
  ~GPSWavePlayer() override;
  void Play(const QString& WaveFile) override;
  void Stop() override;
  // Where the sound of that name is played from; empty when there is none.
  QUrl Source(const QString& WaveFile) const;

 private:
  QString folder_;
  std::unique_ptr<QSoundEffect> effect_;
};
