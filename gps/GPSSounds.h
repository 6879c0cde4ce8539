#pragma once
// The wave sounds of GPS work ("TrackingStarted.Wav", "NodeCrossed.Wav", ...),
// played from the program's folder through a small player of our own. The
// null player plays nothing, as the platform does for a missing file; the
// program installs a real one, tests a recorder.
#include <QString>

class IGPSSoundPlayer {
 public:
  virtual ~IGPSSoundPlayer() = default;
  // Starts the wave file of that name (no folder); a sound still playing stops.
  virtual void Play(const QString& /*WaveFile*/) {}
  virtual void Stop() {}
};

IGPSSoundPlayer& GPSSoundPlayer();
void SetGPSSoundPlayer(IGPSSoundPlayer* player);  // not owned; nullptr: the null player
bool GPSSoundPlayerInstalled();
