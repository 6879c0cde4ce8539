#pragma once
// The program's GPS sound player: wave files from the program's folder played
// through Qt Multimedia. A file that is missing or cannot be played plays
// nothing, as the platform does.
#include <QString>
#include <memory>

#include "gps/GPSSounds.h"

class QSoundEffect;

class GPSWavePlayer : public IGPSSoundPlayer {
 public:
  explicit GPSWavePlayer(const QString& folder);
  ~GPSWavePlayer() override;
  void Play(const QString& WaveFile) override;
  void Stop() override;

 private:
  QString folder_;
  std::unique_ptr<QSoundEffect> effect_;
};
