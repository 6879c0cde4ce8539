#pragma once
// Recognition of spoken command phrases. A recognizer is given a table of
// phrases, each with the number of the command it stands for, and reports
// the phrase it heard with that number. It listens to the microphone when
// started, or decodes audio handed to it (a recording, a test utterance).
// Window-free, so that any program of the suite can listen for commands.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct SpeechPhrase {
  QString Text;  // words separated by blanks, in any case
  int Id = 0;    // the command's number; several phrases may share one
};

struct SpeechRecognition {
  int Id = 0;
  QString Text;  // the phrase as heard, lower case
};

// Samples the recognizers take: 16 kHz, mono, signed 16 bits.
inline constexpr int kSpeechSampleRate = 16000;

class ISpeechRecognizer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ISpeechRecognizer() override = default;

  // False when no engine or no language model is installed; the reason says
  // which, in a sentence for the user.
  virtual bool IsAvailable() const = 0;
  virtual QString UnavailableReason() const = 0;

  // Replaces the phrases listened for. False (with LastError) when the
  // engine refuses them, for instance a word it does not know.
  virtual bool SetPhrases(const std::vector<SpeechPhrase>& phrases) = 0;

  // Starts or stops listening to the default audio input. Start fails (false,
  // LastError set) when there is no engine or no audio device.
  virtual bool StartListening() = 0;
  virtual void StopListening() = 0;
  virtual bool IsListening() const = 0;

  // Hands audio to the recognizer as if the microphone had heard it: a phrase
  // followed by enough silence is reported through Recognized (queued to this
  // object's thread when called from another). Used while not listening.
  virtual void FeedAudio(const int16_t* samples, size_t count) = 0;
  // Ends the utterance in progress: what was heard so far is reported.
  virtual void EndOfAudio() = 0;

  // Decodes one whole utterance and gives the phrase heard, or none.
  virtual std::optional<SpeechRecognition> RecognizeUtterance(const std::vector<int16_t>& samples) = 0;

  virtual QString LastError() const = 0;

 signals:
  // A phrase of the table was heard.
  void Recognized(int id, const QString& text);
  // The loudness of the input, 0 to 100, about ten times a second while listening.
  void AudioLevel(int level);
};

// The engine of this build (pocketsphinx with its US English model) when it
// was built in; otherwise a recognizer that is never available. `modelFolder`
// "" means the installed model; the environment variable
// CORVANTA_SPEECH_MODEL overrides it. With CORVANTA_SPEECH_INPUT naming a
// WAVE file, listening hears that recording instead of the microphone.
std::unique_ptr<ISpeechRecognizer> CreateSpeechRecognizer(const QString& modelFolder = QString());

// Reads a RIFF WAVE file of 16-bit PCM (mono or stereo, any rate) into the
// recognizers' sample format; false with `error` set on anything else.
bool ReadWaveForSpeech(const QString& fileName, std::vector<int16_t>& samples, QString& error);
// Resamples 16-bit mono audio linearly from `rate` to kSpeechSampleRate.
std::vector<int16_t> ResampleForSpeech(const std::vector<int16_t>& samples, int rate);
// The RMS loudness of samples on the 0 to 100 scale of AudioLevel.
int SpeechAudioLevel(const int16_t* samples, size_t count);
