#pragma once
// Signatures of trip logs: a SHA-1 digest of a trip log's content (or of the
// lines of a text export) encrypted with Triple-DES under a key of the
// program's own. They tell a trip log of the program's own making from one
// whose points were edited elsewhere. The key ships with the program, so a
// signature is a hint of tampering, not proof of origin.
//
// Cipher: nettle's Triple-DES (three keys, EDE) in CBC mode with a zero
// initial vector and PKCS#5 block filling; the 24-byte key is derived from a
// pass phrase with PBKDF2-HMAC-SHA1. A stream signature is the 24 bytes that
// a 20-byte digest encrypts to; a text signature is the Base64 text of the 40
// hexadecimal digest characters encrypted. Writers and readers of every
// build must keep all of this unchanged.
//
// The two pass phrases (stream and text) are settings: binary values under
// the sub key below of the program's settings key (read with the fall-back
// to an older version's key), each holding its phrase scrambled by
// ScrambleSignaturePhrase. A missing or empty value stands for the program's
// own phrase, so an installation that sets none reads and writes the
// signatures it always did; one that sets its own signs with a key that the
// program's text does not give away. The phrases are never logged or shown.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "triplog/TripLog.h"

class TStream;

inline const QString kTripLogSignatureSubKey = QStringLiteral("Trip Log Signatures");
inline const QString kStreamSignaturePhraseValue = QStringLiteral("Stream Phrase");
inline const QString kTextSignaturePhraseValue = QStringLiteral("Text Phrase");

// The stored form of a pass phrase and back again (its own inverse).
QByteArray ScrambleSignaturePhrase(const QByteArray& Phrase);

// The stream signature of bytes.
void GetStreamBottomLine(const QByteArray& Bytes, TDigitalSignature& Buffer);
// The stream signature of a whole stream (from position 0 to its end); the
// position is left at the end.
void GetStreamBottomLine(TStream& Stream, TDigitalSignature& Buffer);
// The text signature of lines joined with CR LF after every line.
QByteArray GetStringsBottomLine(const QStringList& Lines);

// Triple-DES in the mode above under a 24-byte key (odd parity not needed);
// the result is Plain filled to whole 8-byte blocks.
QByteArray TripleDESEncrypt(const QByteArray& Key, const QByteArray& Plain);
// The 24-byte key derived from a pass phrase.
QByteArray TripleDESKeyFromPassPhrase(const QByteArray& PassPhrase);

// The key of stream signatures as the settings give it now. Read on the main
// thread: a writer on another thread is handed the key, not the settings.
QByteArray TripLogStreamSignatureKey();
// The signature of a trip log's content (TTripLog::ComputeDigitalSignature)
// from its parts, under Key.
void ComputeTripLogSignature(const QByteArray& Key, const TTripLogHeader& Header, const TTripLogPoint* Points,
                             size_t Count, TDigitalSignature& Signature);
