#pragma once
// The spoken commands: the phrase table the recognizer listens for, and the
// dispatcher that turns a recognised phrase's command number into an action.
// Commands act on number ranges, so a family of phrases shares one range.
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/SpeechRecognizer.h"

// One rule of the grammar: its name, its command number and the phrases
// that say it.
struct VoiceCommandRule {
  QString Name;
  int Id = 0;
  QStringList Phrases;
};

// Every rule, in grammar order (73 rules in 13 families).
const std::vector<VoiceCommandRule>& VoiceCommandRules();
// The rules' phrases for the recognizer.
std::vector<SpeechPhrase> VoiceCommandPhrases();

enum class VoiceCommand {
  None,
  AttentionOn,
  AttentionOff,
  Save,
  ConnectGPS,
  DisconnectGPS,
  StartLogging,
  StopLogging,
  Measure,
  Next,
  Previous,
  Compass,
  SynchronizeClocks
};
VoiceCommand VoiceCommandOfId(int id);

// Compass directions of the compass commands and of an artery's forward
// orientation.
enum class VoiceCompass { North = 0, South = 1, East = 2, West = 3, None = -1 };
VoiceCompass CompassOfVoiceId(int id);
VoiceCompass OppositeCompass(VoiceCompass c);

// Acknowledgement of a recognised command.
enum class VoiceAcknowledgement { Silently = 0, WithATone = 1, ByRepeating = 2 };

// What the commands act on. The defaults stand for "that target does not
// exist": a command aimed at it is acknowledged and does nothing.
class VoiceCommandTargets {
 public:
  virtual ~VoiceCommandTargets() = default;
  virtual QString DocumentFileName() const { return QString(); }  // "" for an unnamed document
  virtual void SaveDocument() {}                                  // under its own name
  virtual void ConnectGPS() {}
  virtual void DisconnectGPS() {}
  virtual void SetLoggingTrips(bool /*on*/) {}
  // The intersection-coordinates dialog: whether it is open, its actions,
  // the name of the intersection it edits and the forward orientation of
  // that intersection's artery.
  virtual bool PositionsDialogOpen() const { return false; }
  virtual void GetGPSMeasurement() {}
  virtual void NextIntersection() {}
  virtual void PreviousIntersection() {}
  virtual QString EditedIntersection() const { return QString(); }
  virtual VoiceCompass ForwardOrientation() const { return VoiceCompass::None; }
  virtual void SynchronizeClocksNow() {}
  // Acknowledgements.
  virtual VoiceAcknowledgement AcknowledgementMode() const { return VoiceAcknowledgement::Silently; }
  virtual void PlayTone() {}
  virtual void Speak(const QString& /*text*/, bool /*cancelPrevious*/) {}
};

class TVoiceCommandDispatcher {
 public:
  bool PayingAttention = false;
  // Acts on a recognised phrase (its command number, taken as one byte as
  // the grammar's property ids are, and its text).
  void Recognized(int id, const QString& text, VoiceCommandTargets& targets);
};
