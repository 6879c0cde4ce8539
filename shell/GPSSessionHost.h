#pragma once
// What the GPS session asks of the main window, playback, the diagram
// windows and voice control, as the program answers it (installed by
// InstallGps). Each answer finds its window when asked.
#include "gps/GPSSession.h"

class TShellGPSSessionHost : public IGPSSessionHost {
 public:
  bool MainWindowVisible() override;
  void SetMainGPSToggle(const QString& Caption, bool Connected) override;
  void SetMainTripLogAction(const QString& Caption, bool Enabled, bool Logging) override;
  bool PlayingBack() override;
  void StopPlayback() override;
  // Called when the receiver disconnects: no fix follows, so the marker goes
  // with its panel.
  void HideDiagramGPSOffsets() override;
  void RefreshPositionsDialog() override;
  bool SpeechEngineRegistered() override;
  void EnableVoiceControl() override;
};
