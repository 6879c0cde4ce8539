#include "triplog/TripLogSignature.h"

#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha1.h>

#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/RegistryFallback.h"
#include "appbase/StreamRecords.h"
#include "platform/Registry.h"

namespace {

// The program's own pass phrases, kept scrambled so that they do not stand
// in the program's text as plain strings. They are the defaults of the
// settings below: files signed before the settings existed verify alike.
constexpr uint8_t kSignatureScrambleSeed = 0x5B;
constexpr uint8_t kStreamPhraseScrambled[] = {0x18, 0xA7, 0x9B, 0xF8, 0xA6, 0x8A, 0x01, 0x2B, 0x53, 0x34,
                                              0x33, 0x2F, 0x2F, 0xF1, 0x21, 0xED, 0xEC, 0x98, 0xEA, 0x97,
                                              0x90, 0xBA, 0x44, 0xCE, 0xD6, 0x42, 0x94, 0x96, 0xA0, 0xEC,
                                              0x8E, 0x86, 0xC9, 0xCD, 0x28, 0x03, 0x07, 0xF3, 0x84, 0x4F};
constexpr uint8_t kTextPhraseScrambled[] = {0x18, 0xA7, 0x9B, 0xF8, 0xA6, 0x8A, 0x01, 0x2B, 0x53, 0x34,
                                            0x33, 0x2F, 0x2F, 0xF1, 0x21, 0xED, 0xEC, 0x98, 0xEA, 0x97,
                                            0x90, 0xBA, 0x44, 0xCE, 0xD6, 0x42, 0x94, 0x96, 0xA0, 0xEC,
                                            0x89, 0x97, 0xC3, 0xDC, 0x69, 0x25, 0x13, 0xB3, 0xF4};
constexpr uint8_t kSignatureKeySalt[] = {'C', 'o', 'r', 'v', 'T', 'r', 'i', 'p', 0x13, 0x8E, 0x42, 0x07};
constexpr unsigned kSignatureKeyIterations = 4096;

// The scrambled phrase of the setting, else the program's own. Read at every
// use, so that a changed setting takes effect at once; nothing of it is
// logged or shown.
QByteArray scrambledSignaturePhrase(const QString& valueName, const uint8_t* builtIn, size_t length) {
  TRegistry reg;
  if (OpenRegistryKeyReadOnlyWithData(reg, kTripLogSignatureSubKey, valueName)) {
    const QByteArray stored = reg.ReadBinary(valueName);
    if (!stored.isEmpty()) return stored;
  }
  return QByteArray(reinterpret_cast<const char*>(builtIn), qsizetype(length));
}

// The key of a phrase, derived once for each phrase met (the derivation is
// slow on purpose); the last phrase and its key are kept per kind.
class SignatureKeyCache {
 public:
  QByteArray KeyOf(const QByteArray& scrambled) {
    QMutexLocker lock(&mutex_);
    if (key_.isEmpty() || scrambled != scrambled_) {
      QByteArray phrase = ScrambleSignaturePhrase(scrambled);
      key_ = TripleDESKeyFromPassPhrase(phrase);
      phrase.fill('\0');
      scrambled_ = scrambled;
    }
    return key_;
  }

 private:
  QMutex mutex_;
  QByteArray scrambled_;
  QByteArray key_;
};

QByteArray signatureStreamKey() {
  static SignatureKeyCache cache;
  return cache.KeyOf(
      scrambledSignaturePhrase(kStreamSignaturePhraseValue, kStreamPhraseScrambled, sizeof kStreamPhraseScrambled));
}

QByteArray signatureTextKey() {
  static SignatureKeyCache cache;
  return cache.KeyOf(
      scrambledSignaturePhrase(kTextSignaturePhraseValue, kTextPhraseScrambled, sizeof kTextPhraseScrambled));
}

void signatureFromDigest(const QByteArray& key, const QByteArray& digest, TDigitalSignature& Buffer) {
  std::memset(Buffer.Bytes, 0, sizeof Buffer.Bytes);
  const QByteArray sealed = TripleDESEncrypt(key, digest);
  std::memcpy(Buffer.Bytes, sealed.constData(), std::min<size_t>(size_t(sealed.size()), sizeof Buffer.Bytes));
}

QByteArray signatureDigestOf(sha1_ctx& ctx) {
  QByteArray digest(SHA1_DIGEST_SIZE, '\0');
  sha1_digest(&ctx, SHA1_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

}  // namespace

QByteArray ScrambleSignaturePhrase(const QByteArray& Phrase) {
  QByteArray result(Phrase.size(), '\0');
  uint8_t mask = kSignatureScrambleSeed;
  for (qsizetype i = 0; i < Phrase.size(); ++i) {
    result[i] = char(uint8_t(Phrase[i]) ^ mask);
    mask = uint8_t(mask * 5 + 1);
  }
  return result;
}

QByteArray TripleDESKeyFromPassPhrase(const QByteArray& PassPhrase) {
  QByteArray key(DES3_KEY_SIZE, '\0');
  pbkdf2_hmac_sha1(size_t(PassPhrase.size()), reinterpret_cast<const uint8_t*>(PassPhrase.constData()),
                   kSignatureKeyIterations, sizeof kSignatureKeySalt, kSignatureKeySalt, size_t(key.size()),
                   reinterpret_cast<uint8_t*>(key.data()));
  des_fix_parity(size_t(key.size()), reinterpret_cast<uint8_t*>(key.data()),
                 reinterpret_cast<const uint8_t*>(key.constData()));
  return key;
}

QByteArray TripleDESEncrypt(const QByteArray& Key, const QByteArray& Plain) {
  if (Key.size() != DES3_KEY_SIZE) return {};
  des3_ctx ctx;
  // A weak key part only makes the result false; our keys are fixed.
  des3_set_key(&ctx, reinterpret_cast<const uint8_t*>(Key.constData()));
  const qsizetype pad = DES3_BLOCK_SIZE - Plain.size() % DES3_BLOCK_SIZE;
  QByteArray padded = Plain + QByteArray(pad, char(pad));
  QByteArray sealed(padded.size(), '\0');
  uint8_t iv[DES3_BLOCK_SIZE] = {};
  cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des3_encrypt), DES3_BLOCK_SIZE, iv, size_t(padded.size()),
              reinterpret_cast<uint8_t*>(sealed.data()), reinterpret_cast<const uint8_t*>(padded.constData()));
  std::memset(&ctx, 0, sizeof ctx);
  return sealed;
}

void GetStreamBottomLine(const QByteArray& Bytes, TDigitalSignature& Buffer) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, size_t(Bytes.size()), reinterpret_cast<const uint8_t*>(Bytes.constData()));
  signatureFromDigest(signatureStreamKey(), signatureDigestOf(ctx), Buffer);
}

void GetStreamBottomLine(TStream& Stream, TDigitalSignature& Buffer) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  Stream.SetPosition(0);
  uint8_t block[65536];
  for (int64_t n; (n = Stream.Read(block, sizeof block)) > 0;) sha1_update(&ctx, size_t(n), block);
  signatureFromDigest(signatureStreamKey(), signatureDigestOf(ctx), Buffer);
}

QByteArray GetStringsBottomLine(const QStringList& Lines) {
  QByteArray text;
  for (const QString& line : Lines) text += line.toUtf8() + "\r\n";
  const QByteArray hex = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().toUpper();
  return TripleDESEncrypt(signatureTextKey(), hex).toBase64();
}

QByteArray TripLogStreamSignatureKey() { return signatureStreamKey(); }

void TTripLog::ComputeDigitalSignature(TDigitalSignature& Signature) const {
  ComputeTripLogSignature(signatureStreamKey(), Header, Points.data(), Points.size(), Signature);
}

void ComputeTripLogSignature(const QByteArray& Key, const TTripLogHeader& Header, const TTripLogPoint* Points,
                             size_t Count, TDigitalSignature& Signature) {
  // The signed content: the start, the cycle start, the reference and the
  // source, then every point with its time made positive, so that disabling
  // points keeps the signature. Hashed as it is built, a block of points at
  // a time.
  sha1_ctx ctx;
  sha1_init(&ctx);
  auto put = [&ctx](const void* p, size_t n) { sha1_update(&ctx, n, static_cast<const uint8_t*>(p)); };
  put(&Header.StartTime, 8);
  put(&Header.RecordedStartCycleTime, 8);
  put(&Header.ReferenceLongitude, 8);
  put(&Header.ReferenceLatitude, 8);
  put(&Header.ReferenceAltitude, 8);
  put(&Header.TripLogSource, 1);
  constexpr size_t kBlock = 2048;
  TTripLogPoint block[kBlock];
  for (size_t at = 0; at < Count; at += kBlock) {
    const size_t n = std::min(kBlock, Count - at);
    std::memcpy(block, Points + at, n * sizeof(TTripLogPoint));
    for (size_t i = 0; i < n; ++i) block[i].RelativeTime = std::fabs(block[i].RelativeTime);
    put(block, n * sizeof(TTripLogPoint));
  }
  signatureFromDigest(Key, signatureDigestOf(ctx), Signature);
}
