#pragma once
// Wayfarel's module: the one receiver, the shared GPS connection record, the
// start/stop and Mark Spot commands, the status sounds and the voice
// commands. It talks to its window through IWayfarelWindow, so it runs (and
// is tested) without one.
#include <QAction>
#include <QObject>
#include <QPointer>
#include <memory>

#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "platform/FuzzyBoolean.h"

class SettingsStore;

// What the module asks of the main window.
class IWayfarelWindow {
 public:
  virtual ~IWayfarelWindow() = default;
  // The window's controls into GPSConnection() (and the voice options).
  virtual void ReadDataFromDlg() = 0;
  virtual void SelectPort(int ComNumber) = 0;
  virtual void ClearSatellites() = 0;
  virtual void ShowStatus(const QString& Text) = 0;
  virtual void UpdateGPSPosition() = 0;
  virtual void UpdateChannelSummary() = 0;
  virtual void UpdateGPSRawData() = 0;
  // Radians.
  virtual void AddPoint(double Latitude, double Longitude) = 0;
  virtual bool TrackingSoundsChecked() const = 0;
  // The start/stop action changed its caption and image.
  virtual void ToggleActionChanged() = 0;
  virtual void UpdateMicrophoneLevel(int Level) = 0;
};

// The speech side: a recogniser of the command grammar that reports rule
// numbers, and a voice for spoken acknowledgements. The program installs one
// when the platform has them; without, voice commands stay unavailable.
class IWayfarelSpeech {
 public:
  virtual ~IWayfarelSpeech() = default;
  // Whether a recogniser can run here (asked once per run).
  virtual bool EngineAvailable() = 0;
  // Starts or stops listening; false with Error when it cannot start.
  virtual bool SetListening(bool On, QString& Error) = 0;
  virtual bool Listening() const = 0;
  // Speaks the text, cutting short what is still being said.
  virtual void Speak(const QString& Text) = 0;
};

enum TAcknowledgeMode : int { AckSilently = 0, AckWithTone = 1, AckByRepeating = 2 };

class TGSPModule : public QObject {
  Q_OBJECT
 public:
  explicit TGSPModule(QObject* owner = nullptr);
  ~TGSPModule() override;

  static TGSPModule* Instance;

  void SetWindow(IWayfarelWindow* Window) { window_ = Window; }
  IWayfarelWindow* Window() const { return window_; }
  void SetSpeech(IWayfarelSpeech* Speech) { speech_ = Speech; }  // not owned

  // The record from the window when asked and present, else Wayfarel's
  // defaults and the current key.
  void GetGPSConnection(bool FromFormIfAvailable, SettingsStore* Store = nullptr);
  // Writes the record and the trip-log name pattern; false when the settings
  // cannot be written (the message has been shown).
  bool SaveGPSConnection(bool FromFormIfAvailable);

  void SetupGPS();
  void ConnectGPS();
  void DisconnectGPS();
  void UpdateGPSStatus();
  void UpdateGPSToggleAction();
  void AlertStatusChange(TGPSStatusAlertIndex Index);

  bool IsSpeechEngineRegistered();
  void EnableVoiceControl();
  // A phrase of the grammar was recognised: its rule number and text.
  void SpSharedRecoContextRecognition(int RuleId, const QString& Phrase);
  void SpVoiceAudioLevel(int Level);

  void ToggleGPSConnectionExecute();
  void EditAddMeasurementExecute();

  TGPSReceiver* Receiver() const { return MyGPSReceiver.get(); }
  bool Connected() const { return MyGPSReceiver && MyGPSReceiver->Status() != GSNotConnected; }

  QAction* ToggleGPSConnection = nullptr;
  QAction* EditAddMeasurement = nullptr;
  // Voice options of the window (not stored).
  bool VoiceCommandsOn = false;
  int AcknowledgeMode = AckSilently;
  bool PayingAttentionToVoice = false;
  TFuzzyBoolean SpeechEngineRegistered = FB_DontKnow;

 private:
  void wireReceiver();
  void playIfSet(int SoundBit, const QString& WaveFile);
  void acknowledge(const QString& Phrase);

  std::unique_ptr<TGPSReceiver> MyGPSReceiver;
  IWayfarelWindow* window_ = nullptr;
  IWayfarelSpeech* speech_ = nullptr;
  bool wasTracking_ = false;
  bool soundStarted_ = false;
};
