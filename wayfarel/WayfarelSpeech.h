#pragma once
// Wayfarel's voice commands on the suite's speech recognizer: the phrases of
// its command families (attention, stop listening, start and stop tracking,
// mark spot) with their rule numbers, recognitions and the microphone level
// handed to the module, and spoken acknowledgements through the system's
// text-to-speech engine when there is one.
#include <memory>
#include <vector>

#include "platform/SpeechRecognizer.h"
#include "wayfarel/GSPModule.h"

class QTextToSpeech;

// The phrases Wayfarel listens for, numbered by command family: 1-7
// attention, 11-19 stop listening, 31-39 start tracking, 41-49 stop
// tracking, 71-99 mark spot.
const std::vector<SpeechPhrase>& WayfarelVoicePhrases();

class TWayfarelSpeech : public IWayfarelSpeech {
 public:
  // Recognitions go to Module. Recognizer nullptr: the build's engine.
  explicit TWayfarelSpeech(TGSPModule& Module, std::unique_ptr<ISpeechRecognizer> Recognizer = nullptr);
  ~TWayfarelSpeech() override;

  bool EngineAvailable() override;
  bool SetListening(bool On, QString& Error) override;
  bool Listening() const override;
  void Speak(const QString& Text) override;

  ISpeechRecognizer& Recognizer() { return *recognizer_; }

 private:
  TGSPModule& module_;
  std::unique_ptr<ISpeechRecognizer> recognizer_;
  std::unique_ptr<QTextToSpeech> voice_;
  bool phrasesSet_ = false;
};
