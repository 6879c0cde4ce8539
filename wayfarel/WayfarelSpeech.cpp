#include "wayfarel/WayfarelSpeech.h"

#include <QTextToSpeech>

const std::vector<SpeechPhrase>& WayfarelVoicePhrases() {
  static const std::vector<SpeechPhrase> phrases = {
      {QStringLiteral("start listening"), 1},
      {QStringLiteral("listen to me"), 2},
      {QStringLiteral("pay attention"), 3},
      {QStringLiteral("wake up"), 4},
      {QStringLiteral("listen please"), 5},
      {QStringLiteral("stop listening"), 11},
      {QStringLiteral("don't listen"), 12},
      {QStringLiteral("sleep"), 13},
      {QStringLiteral("start tracking"), 31},
      {QStringLiteral("start gee pee ess"), 32},
      {QStringLiteral("gee pee ess on"), 33},
      {QStringLiteral("connect"), 34},
      {QStringLiteral("stop tracking"), 41},
      {QStringLiteral("stop gee pee ess"), 42},
      {QStringLiteral("gee pee ess off"), 43},
      {QStringLiteral("disconnect"), 44},
      {QStringLiteral("mark spot"), 71},
      {QStringLiteral("mark location"), 72},
      {QStringLiteral("mark position"), 73},
      {QStringLiteral("mark point"), 74},
      {QStringLiteral("get coordinates"), 75},
      {QStringLiteral("get position"), 76},
      {QStringLiteral("get reading"), 77},
      {QStringLiteral("take reading"), 78},
      {QStringLiteral("take measurement"), 79},
      {QStringLiteral("take coordinates"), 80},
      {QStringLiteral("add point"), 81},
      {QStringLiteral("add measurement"), 82},
      {QStringLiteral("add location"), 83},
  };
  return phrases;
}

TWayfarelSpeech::TWayfarelSpeech(TGSPModule& module, std::unique_ptr<ISpeechRecognizer> recognizer)
    : module_(module), recognizer_(recognizer ? std::move(recognizer) : CreateSpeechRecognizer()) {
  QObject::connect(recognizer_.get(), &ISpeechRecognizer::Recognized, &module_,
                   [this](int id, const QString& text) { module_.SpSharedRecoContextRecognition(id, text); });
  QObject::connect(recognizer_.get(), &ISpeechRecognizer::AudioLevel, &module_,
                   [this](int level) { module_.SpVoiceAudioLevel(level); });
}

TWayfarelSpeech::~TWayfarelSpeech() {
  if (recognizer_->IsListening()) recognizer_->StopListening();
}

bool TWayfarelSpeech::EngineAvailable() { return recognizer_->IsAvailable(); }

bool TWayfarelSpeech::SetListening(bool on, QString& error) {
  if (!on) {
    recognizer_->StopListening();
    return true;
  }
  if (!recognizer_->IsAvailable()) {
    error = recognizer_->UnavailableReason();
    return false;
  }
  if (!phrasesSet_) {
    if (!recognizer_->SetPhrases(WayfarelVoicePhrases())) {
      error = recognizer_->LastError();
      return false;
    }
    phrasesSet_ = true;
  }
  if (!recognizer_->StartListening()) {
    error = recognizer_->LastError();
    return false;
  }
  return true;
}

bool TWayfarelSpeech::Listening() const { return recognizer_->IsListening(); }

// Without a speech engine the acknowledgement stays silent.
void TWayfarelSpeech::Speak(const QString& text) {
  if (!voice_) voice_ = std::make_unique<QTextToSpeech>();
  if (voice_->state() == QTextToSpeech::Error) return;
  voice_->stop();
  voice_->say(text);
}
