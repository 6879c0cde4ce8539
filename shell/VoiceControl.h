#pragma once
// Voice control of the running program: the recognizer (made once per run),
// the spoken replies and the dispatcher of recognised commands. The Desktop
// record's voice switches say whether it listens and how it acknowledges.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/SpeechRecognizer.h"
#include "shell/VoiceCommands.h"

class QAction;
class QTextToSpeech;
class TVoiceControl;

// Makes the recognizer; tests install their own.
class ISpeechRecognizerFactory {
 public:
  virtual ~ISpeechRecognizerFactory() = default;
  virtual std::unique_ptr<ISpeechRecognizer> Make() = 0;
};

// The program's own targets of the spoken commands: the document, the GPS
// session, the trip-log collection and the intersection-coordinates dialog.
class TProgramVoiceTargets : public VoiceCommandTargets {
 public:
  explicit TProgramVoiceTargets(TVoiceControl& control) : control_(control) {}
  QString DocumentFileName() const override;
  void SaveDocument() override;
  void ConnectGPS() override;
  void DisconnectGPS() override;
  void SetLoggingTrips(bool on) override;
  bool PositionsDialogOpen() const override;
  void GetGPSMeasurement() override;
  void NextIntersection() override;
  void PreviousIntersection() override;
  QString EditedIntersection() const override;
  VoiceCompass ForwardOrientation() const override;
  void SynchronizeClocksNow() override;
  VoiceAcknowledgement AcknowledgementMode() const override;
  void PlayTone() override;
  void Speak(const QString& text, bool cancelPrevious) override;

 private:
  TVoiceControl& control_;
};

class TVoiceControl : public QObject {
  Q_OBJECT
 public:
  // nullptr puts back the build's own engine (CreateSpeechRecognizer).
  static void SetRecognizerFactory(ISpeechRecognizerFactory* factory);
  // Whether the engine of this build can recognise at all (the probe of the
  // toggle's enabling), and why not.
  static bool EngineAvailable(QString* reason = nullptr);

  explicit TVoiceControl(QObject* parent = nullptr);
  ~TVoiceControl() override;

  // Creates the recognizer and the voice on first use when recognition is
  // switched on and an engine exists, then starts or stops listening by the
  // setting. A failure to listen (no audio input) is said once and switches
  // recognition off again.
  void EnableVoiceControl();
  // The toggle command: flips the setting and applies it.
  void ToggleRecognition();

  // With no engine, the main window's toggle command's tool tip and status
  // text say why it is disabled.
  void DescribeToggle();

  // A recognizer exists and listens.
  bool Active() const;
  ISpeechRecognizer* Recognizer() const { return recognizer_.get(); }

  TVoiceCommandDispatcher Dispatcher;
  // The program's own targets (TProgramVoiceTargets); tests may replace them.
  std::unique_ptr<VoiceCommandTargets> Targets;

  // Speaks with the system's voice; does nothing without a speech engine.
  void Speak(const QString& text, bool cancelPrevious);

 signals:
  void AudioLevel(int level);
  void StateChanged();

 private:
  void recognized(int id, const QString& text);
  void sayOnce(const QString& text);
  std::unique_ptr<ISpeechRecognizer> recognizer_;
  bool creationFailed_ = false;
  QTextToSpeech* voice_ = nullptr;
  QString lastSaid_;
};

// The program's voice control while the central data module exists.
TVoiceControl* VoiceControl();
void SetVoiceControl(TVoiceControl* control);
