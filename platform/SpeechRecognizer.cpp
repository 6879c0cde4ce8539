/*
 * Turns microphone, recorded or handed-over audio into command numbers through a grammar built
 * from the phrase table. SetPhrases loads the decoder on first use and must succeed before audio
 * is decoded. StartListening then runs a capture thread that passes blocks to FeedAudio, and
 * finishUtterance looks up the text heard. A mutex guards the decoder and utterance state shared
 * by that thread and the callers. The WAVE reader, resampler and loudness meter at the end work
 * without an engine.
 */
#include "platform/SpeechRecognizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#ifdef CORVANTA_HAVE_POCKETSPHINX
#include <pocketsphinx.h>
#include <sphinxbase/ad.h>
#endif

namespace {

QString normalizedPhrase(const QString& text) { return text.simplified().toLower(); }

// Stands in when no engine is built in, so callers always get an object: starting, setting phrases
// and decoding fail, and audio is ignored.
class NoSpeechRecognizer final : public ISpeechRecognizer {
 public:
  explicit NoSpeechRecognizer(QString reason) : reason_(std::move(reason)) {}
  bool IsAvailable() const override { return false; }
  QString UnavailableReason() const override { return reason_; }
  bool SetPhrases(const std::vector<SpeechPhrase>&) override { return false; }
  bool StartListening() override { return false; }
  void StopListening() override {}
  bool IsListening() const override { return false; }
  void FeedAudio(const int16_t*, size_t) override {}
  void EndOfAudio() override {}
  std::optional<SpeechRecognition> RecognizeUtterance(const std::vector<int16_t>&) override { return std::nullopt; }
  QString LastError() const override { return reason_; }

 private:
  QString reason_;
};

#ifdef CORVANTA_HAVE_POCKETSPHINX

constexpr char kSearchName[] = "commands";
// Samples per read from the audio device: a tenth of a second.
constexpr size_t kCaptureChunk = kSpeechSampleRate / 10;

class PocketSphinxRecognizer final : public ISpeechRecognizer {
 public:
  explicit PocketSphinxRecognizer(QString modelFolder) : model_(std::move(modelFolder)) {}
  // The capture thread uses the decoder through FeedAudio, so it has to be joined before the
  // decoder is freed.
  ~PocketSphinxRecognizer() override {
    StopListening();
    if (decoder_) ps_free(decoder_);
  }

  bool IsAvailable() const override { return UnavailableReason().isEmpty(); }

  QString UnavailableReason() const override {
    if (!QFileInfo(acousticModel()).isDir() ||
        !QFileInfo::exists(QDir(acousticModel()).filePath(QStringLiteral("mdef"))))
      return QStringLiteral("No speech recognition model is installed (looked in %1).").arg(model_);
    if (!QFileInfo::exists(dictionary()))
      return QStringLiteral("No pronunciation dictionary is installed (looked for %1).").arg(dictionary());
    return QString();
  }

  // Checks the words and builds the new table in locals. An unknown word or an empty table returns
  // before the decoder's search or ids_ changes, so the former phrases stay in force.
  bool SetPhrases(const std::vector<SpeechPhrase>& phrases) override {
    std::lock_guard lock(mutex_);
    if (!ensureDecoder()) return false;
    QHash<QString, int> ids;
    QStringList alternatives;
    for (const SpeechPhrase& p : phrases) {
      const QString text = normalizedPhrase(p.Text);
      // The first of two equal phrases wins: "Zoom In" with 3 and then "zoom  in" with 7 leaves
      // only 3.
      if (text.isEmpty() || ids.contains(text)) continue;
      ids.insert(text, p.Id);
      QStringList words;
      for (const QString& w : text.split(QLatin1Char(' '))) {
        if (ps_lookup_word(decoder_, w.toUtf8().constData()) == nullptr) {
          error_ = QStringLiteral("The speech recognizer does not know the word \"%1\".").arg(w);
          return false;
        }
        words << w;
      }
      alternatives << words.join(QLatin1Char(' '));
    }
    if (alternatives.isEmpty()) {
      error_ = QStringLiteral("No phrases to listen for.");
      return false;
    }
    const QByteArray grammar =
        "#JSGF V1.0;\ngrammar commands;\npublic <command> = " + alternatives.join(QStringLiteral(" |\n  ")).toUtf8() +
        ";\n";
    // The search may not change inside an utterance; one in progress is ended here and what it
    // heard is dropped without a signal.
    if (inUtterance_) {
      ps_end_utt(decoder_);
      inUtterance_ = false;
    }
    if (ps_set_jsgf_string(decoder_, kSearchName, grammar.constData()) != 0 ||
        ps_set_search(decoder_, kSearchName) != 0) {
      error_ = QStringLiteral("The speech recognizer refused the command phrases.");
      return false;
    }
    ids_ = std::move(ids);
    hasGrammar_ = true;
    return true;
  }

  bool StartListening() override {
    if (listening_) return true;
    {
      std::lock_guard lock(mutex_);
      if (!hasGrammar_) {
        if (error_.isEmpty()) error_ = QStringLiteral("No phrases to listen for.");
        return false;
      }
    }
    // A recording may stand in for the microphone (demonstrations, tests).
    const QString input = qEnvironmentVariable("CORVANTA_SPEECH_INPUT");
    if (!input.isEmpty()) {
      std::vector<int16_t> recording;
      if (!ReadWaveForSpeech(input, recording, error_)) return false;
      // Cleared before the thread starts, since a flag left set by the last StopListening would
      // end playback at once. device_ stays null, so StopListening has no device to close.
      stop_ = false;
      listening_ = true;
      capture_ = std::thread([this, recording = std::move(recording)] { playRecording(recording); });
      return true;
    }
    ad_rec_t* device = ad_open_dev(nullptr, kSpeechSampleRate);
    if (!device) {
      error_ = QStringLiteral("No audio input device could be opened for voice commands.");
      return false;
    }
    if (ad_start_rec(device) < 0) {
      ad_close(device);
      error_ = QStringLiteral("The audio input device does not record.");
      return false;
    }
    device_ = device;
    stop_ = false;
    listening_ = true;
    capture_ = std::thread([this] { captureLoop(); });
    return true;
  }

  // Order matters: the flag ends the loop, join waits until the thread has left the device, then
  // the device is closed, and EndOfAudio reports a phrase cut short by the stop. It cannot be
  // called on the capture thread, which would be joining itself.
  void StopListening() override {
    if (!listening_) return;
    stop_ = true;
    if (capture_.joinable()) capture_.join();
    if (device_) {
      ad_stop_rec(device_);
      ad_close(device_);
      device_ = nullptr;
    }
    listening_ = false;
    EndOfAudio();
  }

  bool IsListening() const override { return listening_; }

  // Opens an utterance with the first samples and closes it at the first block without speech
  // after speech was heard. Silence before any speech leaves it open, since inSpeech_ is still
  // false.
  void FeedAudio(const int16_t* samples, size_t count) override {
    std::optional<SpeechRecognition> heard;
    {
      std::lock_guard lock(mutex_);
      if (!hasGrammar_ || count == 0) return;
      if (!inUtterance_) {
        if (ps_start_utt(decoder_) < 0) return;
        inUtterance_ = true;
        inSpeech_ = false;
      }
      ps_process_raw(decoder_, samples, count, FALSE, FALSE);
      const bool speaking = ps_get_in_speech(decoder_);
      if (speaking) {
        inSpeech_ = true;
      } else if (inSpeech_) {
        // Silence after speech ends the utterance.
        heard = finishUtterance();
      }
    }
    // Emitted after the lock is released: mutex_ is not recursive, so a directly connected slot
    // that calls SetPhrases would otherwise deadlock.
    if (heard) emit Recognized(heard->Id, heard->Text);
  }

  void EndOfAudio() override {
    std::optional<SpeechRecognition> heard;
    {
      std::lock_guard lock(mutex_);
      if (!inUtterance_) return;
      heard = finishUtterance();
    }
    if (heard) emit Recognized(heard->Id, heard->Text);
  }

  // Returns the phrase instead of emitting Recognized. An utterance begun by FeedAudio is dropped
  // first, as the decoder handles one at a time.
  std::optional<SpeechRecognition> RecognizeUtterance(const std::vector<int16_t>& samples) override {
    std::lock_guard lock(mutex_);
    if (!hasGrammar_) return std::nullopt;
    if (inUtterance_) {
      ps_end_utt(decoder_);
      inUtterance_ = false;
    }
    if (ps_start_utt(decoder_) < 0) return std::nullopt;
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
    inUtterance_ = true;
    return finishUtterance();
  }

  QString LastError() const override { return error_; }

 private:
  QString acousticModel() const { return QDir(model_).filePath(QStringLiteral("en-us")); }
  QString dictionary() const { return QDir(model_).filePath(QStringLiteral("cmudict-en-us.dict")); }

  // Called with the mutex held. Loads the model on first need and keeps it until destruction;
  // after a failure decoder_ stays null, so the next SetPhrases tries again.
  bool ensureDecoder() {
    if (decoder_) return true;
    const QString reason = UnavailableReason();
    if (!reason.isEmpty()) {
      error_ = reason;
      return false;
    }
    const QByteArray hmm = QFile::encodeName(acousticModel());
    const QByteArray dict = QFile::encodeName(dictionary());
    // Dither: stretches of digital silence (recordings, muted inputs) would
    // otherwise drag the running cepstral mean off and spoil the next phrase.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                   "-dither", "yes", "-logfn", "/dev/null", nullptr);
    if (!config) {
      error_ = QStringLiteral("The speech recognizer could not be configured.");
      return false;
    }
    decoder_ = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder_) {
      error_ = QStringLiteral("The speech recognizer could not load its model from %1.").arg(model_);
      return false;
    }
    return true;
  }

  // With the mutex held and an utterance started.
  std::optional<SpeechRecognition> finishUtterance() {
    ps_end_utt(decoder_);
    inUtterance_ = false;
    inSpeech_ = false;
    int32 score = 0;
    const char* hyp = ps_get_hyp(decoder_, &score);
    if (!hyp) return std::nullopt;
    const QString text = normalizedPhrase(QString::fromUtf8(hyp));
    const auto it = ids_.constFind(text);
    // A hypothesis that is not a complete phrase is discarded: with only "open file" in the table,
    // a lone "open" reports nothing.
    if (it == ids_.constEnd()) return std::nullopt;
    return SpeechRecognition{it.value(), text};
  }

  // Runs on the capture thread. A read that has no samples yet returns 0 and is retried after 20
  // ms; a negative result ends the loop.
  void captureLoop() {
    std::vector<int16_t> buffer(kCaptureChunk);
    while (!stop_) {
      const int32 n = ad_read(device_, buffer.data(), int32(buffer.size()));
      if (n < 0) break;
      if (n == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      emit AudioLevel(SpeechAudioLevel(buffer.data(), size_t(n)));
      FeedAudio(buffer.data(), size_t(n));
    }
  }

  // Feeds blocks without pausing between them, so a recording is decoded as fast as the engine
  // allows: 4000 samples go in as 1600, 1600 and 800.
  void playRecording(const std::vector<int16_t>& recording) {
    // The recording, then a second of silence so that its last phrase ends.
    const std::vector<int16_t> silence(kCaptureChunk);
    for (size_t at = 0; at < recording.size() && !stop_; at += kCaptureChunk) {
      const size_t n = std::min(kCaptureChunk, recording.size() - at);
      emit AudioLevel(SpeechAudioLevel(recording.data() + at, n));
      FeedAudio(recording.data() + at, n);
    }
    for (int i = 0; i < 10 && !stop_; ++i) FeedAudio(silence.data(), silence.size());
  }

  QString model_;
  mutable std::mutex mutex_;
  ps_decoder_t* decoder_ = nullptr;
  QHash<QString, int> ids_;
  bool hasGrammar_ = false;
  bool inUtterance_ = false;
  bool inSpeech_ = false;
  QString error_;
  ad_rec_t* device_ = nullptr;
  std::thread capture_;
  // Atomic because the capture loops read it while StopListening sets it from another thread.
  std::atomic<bool> stop_{false};
  bool listening_ = false;
};

#endif  // CORVANTA_HAVE_POCKETSPHINX

}  // namespace

std::unique_ptr<ISpeechRecognizer> CreateSpeechRecognizer(const QString& modelFolder) {
  QString folder = qEnvironmentVariable("CORVANTA_SPEECH_MODEL");
  if (folder.isEmpty()) folder = modelFolder;
#ifdef CORVANTA_HAVE_POCKETSPHINX
  if (folder.isEmpty()) folder = QStringLiteral(CORVANTA_POCKETSPHINX_MODEL);
  return std::make_unique<PocketSphinxRecognizer>(folder);
#else
  return std::make_unique<NoSpeechRecognizer>(
      QStringLiteral("This build of the program has no speech recognition engine."));
#endif
}

// Walks the chunks after the 12-byte header, skipping unknown ones, until it can convert the first
// data chunk. samples is emptied first, so a failed read leaves no old audio behind.
bool ReadWaveForSpeech(const QString& fileName, std::vector<int16_t>& samples, QString& error) {
  samples.clear();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, file.errorString());
    return false;
  }
  const QByteArray data = file.readAll();
  auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(data.constData() + at); };
  auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(data.constData() + at); };
  if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE") {
    error = QStringLiteral("\"%1\" is not a WAVE file.").arg(fileName);
    return false;
  }
  int channels = 0, rate = 0, bits = 0;
  qsizetype at = 12;
  while (at + 8 <= data.size()) {
    const QByteArray id = data.mid(at, 4);
    const quint32 size = u32(at + 4);
    const qsizetype body = at + 8;
    // A chunk that claims more bytes than the file holds is cut to what is there, so a truncated
    // recording can still be used.
    const qsizetype available = std::min<qsizetype>(size, data.size() - body);
    if (id == "fmt ") {
      if (available < 16 || u16(body) != 1) {
        error = QStringLiteral("\"%1\" is not plain PCM audio.").arg(fileName);
        return false;
      }
      channels = u16(body + 2);
      rate = int(u32(body + 4));
      bits = u16(body + 14);
    } else if (id == "data") {
      // The zero defaults fail this test, so a data chunk that comes before fmt is refused.
      if (channels < 1 || channels > 2 || bits != 16 || rate < 4000 || rate > 192000) {
        error = QStringLiteral("\"%1\" is not 16-bit mono or stereo audio.").arg(fileName);
        return false;
      }
      // An incomplete last frame is dropped: 4002 bytes of stereo give 1000 frames.
      const qsizetype frames = available / (2 * channels);
      std::vector<int16_t> mono(static_cast<size_t>(frames));
      for (qsizetype i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
          sum += qFromLittleEndian<qint16>(data.constData() + body + (i * channels + c) * 2);
        mono[size_t(i)] = int16_t(sum / channels);
      }
      samples = ResampleForSpeech(mono, rate);
      return true;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 6.
    at = body + qsizetype(size) + (size & 1);
  }
  error = QStringLiteral("\"%1\" holds no audio.").arg(fileName);
  return false;
}

// Each output sample lies at i * step in the input and is blended from its two neighbours. From
// 8000 Hz the step is 0.5, so 100 samples become 200 and output 1 is the mean of inputs 0 and 1.
std::vector<int16_t> ResampleForSpeech(const std::vector<int16_t>& samples, int rate) {
  if (rate == kSpeechSampleRate || samples.empty() || rate <= 0) return samples;
  const double step = double(rate) / kSpeechSampleRate;
  const size_t count = size_t(double(samples.size()) / step);
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const double x = double(i) * step;
    const size_t j = size_t(x);
    const double fraction = x - double(j);
    const double a = samples[std::min(j, samples.size() - 1)];
    const double b = samples[std::min(j + 1, samples.size() - 1)];
    out[i] = int16_t(std::lround(a + (b - a) * fraction));
  }
  return out;
}

// An empty block gives 0 and avoids a division by zero. A steady 16384 has an RMS of 16384, and
// 16384 * 100 / 32768 is 50.
int SpeechAudioLevel(const int16_t* samples, size_t count) {
  if (count == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  const double rms = std::sqrt(sum / double(count));
  return int(std::clamp(std::lround(rms * 100.0 / 32768.0), 0L, 100L));
}
