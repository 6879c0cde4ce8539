#pragma once
// Fakes of what Wayfarel's module talks to: its window, the speech side and
// the sound player; and the state every Wayfarel test starts from.
#include <QString>
#include <QStringList>
#include <cmath>
#include <memory>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSSounds.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "wayfarel/GSPModule.h"

namespace wayfareltest {

inline constexpr double kDeg = M_PI / 180;

class FakeWindow : public IWayfarelWindow {
 public:
  TGPSConnectionRecord record{};  // what the controls hold
  bool trackingSounds = true;
  std::vector<std::pair<double, double>> points;
  QStringList statuses;
  int selectedPort = 0, cleared = 0, toggles = 0, level = -1;
  void ReadDataFromDlg() override { GPSConnection() = record; }
  void SelectPort(int n) override { selectedPort = n; }
  void ClearSatellites() override { ++cleared; }
  void ShowStatus(const QString& text) override { statuses << text; }
  void UpdateGPSPosition() override {}
  void UpdateChannelSummary() override {}
  void UpdateGPSRawData() override {}
  void AddPoint(double latitude, double longitude) override { points.emplace_back(latitude, longitude); }
  bool TrackingSoundsChecked() const override { return trackingSounds; }
  void ToggleActionChanged() override { ++toggles; }
  void UpdateMicrophoneLevel(int l) override { level = l; }
};

class FakeSpeech : public IWayfarelSpeech {
 public:
  bool available = true, listening = false, failStart = false;
  int probes = 0;
  QStringList spoken;
  bool EngineAvailable() override {
    ++probes;
    return available;
  }
  bool SetListening(bool on, QString& error) override {
    if (on && failStart) {
      error = QStringLiteral("No microphone.");
      return false;
    }
    listening = on;
    return true;
  }
  bool Listening() const override { return listening; }
  void Speak(const QString& text) override { spoken << text; }
};

// "Play name" and "Stop", in order.
class RecordingSounds : public IGPSSoundPlayer {
 public:
  QStringList events;
  void Play(const QString& wave) override { events << QStringLiteral("Play ") + wave; }
  void Stop() override { events << QStringLiteral("Stop"); }
};

class ListedPorts : public SerialPorts {
 public:
  explicit ListedPorts(QStringList ports, QStringList others = {})
      : ports_(std::move(ports)), others_(std::move(others)) {}
  QStringList Available() const override { return ports_; }
  // Only what the test lists, whatever this computer's /dev holds.
  QStringList OtherDevices() const override { return others_; }

 private:
  QStringList ports_;
  QStringList others_;
};

// A fresh settings store, message recorder and sound recorder; the GPS
// record and the preferences as a new user has them.
struct WayfarelState {
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  RecordingSounds sounds;
  WayfarelState() {
    ResetGPSParameters();
    ResetPreferences();
    SetGPSSoundPlayer(&sounds);
  }
  ~WayfarelState() {
    SetGPSSoundPlayer(nullptr);
    setSerialPorts(nullptr);
    ResetGPSParameters();
    ResetPreferences();
  }
};

}  // namespace wayfareltest
