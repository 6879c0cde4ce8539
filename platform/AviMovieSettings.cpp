/*
 * Keeps one packed record of movie choices for the whole program, copies it to and from the
 * settings store as raw bytes, and turns a playback speed into text, back into numbers and into a
 * frame duration. Because the record's memory is stored as it stands, its layout is also the
 * stored format. AVICompressorCode and MovieFrameTimeMs clamp their input, so an odd length byte
 * or speed still gives a usable result.
 */
#include "platform/AviMovieSettings.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Registry.h"

TAVIMovieCompressorSettings& AVIMovieSettings() {
  static TAVIMovieCompressorSettings s = [] {
    TAVIMovieCompressorSettings d;
    SetAVIMovieSettingsToDefaults(d);
    return d;
  }();
  return s;
}

void SetAVIMovieSettingsToDefaults(TAVIMovieCompressorSettings& s) {
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.CompressionQuality = 10000;
  s.CompressOnTheFly = 1;
  s.MovieOptions = moWindowBorder;
  s.PlaybackSpeedNumerator = 1;
  s.PlaybackSpeedDenominator = 1;
}

QString AVICompressorCode(const TAVIMovieCompressorSettings& s) {
  // The length byte may come from a stored value, so it is capped at the 5 bytes that follow it.
  const int n = std::min<int>(s.CompressorCode[0], 5);
  return QString::fromUtf8(reinterpret_cast<const char*>(s.CompressorCode + 1), n);
}

void SetAVICompressorCode(TAVIMovieCompressorSettings& s, const QString& code) {
  std::memset(s.CompressorCode, 0, sizeof s.CompressorCode);
  // Whole characters only, at most 5 bytes.
  QByteArray bytes;
  for (const QChar c : code) {
    const QByteArray one = QString(c).toUtf8();
    // Stops at the first character that does not fit: after four letters, a two-byte character is
    // dropped whole.
    if (bytes.size() + one.size() > 5) break;
    bytes += one;
  }
  s.CompressorCode[0] = uint8_t(bytes.size());
  std::memcpy(s.CompressorCode + 1, bytes.constData(), size_t(bytes.size()));
}

void LoadAVICompressorSettings(SettingsStore* store) {
  const QString name = QString::fromLatin1(kVideoCompressorOptionsValue);
  TRegistry reg(store);
  if (!reg.OpenKeyReadOnly(kProgramKey)) return;
  if (reg.GetDataType(name) != RegValueType::Binary) return;
  const QByteArray stored = reg.ReadBinary(name);
  if (stored.isEmpty()) return;
  TAVIMovieCompressorSettings& s = AVIMovieSettings();
  // A shorter stored value replaces the leading bytes alone; the rest of the record keeps its
  // present values.
  std::memcpy(static_cast<void*>(&s), stored.constData(), std::min<size_t>(size_t(stored.size()), sizeof s));
}

bool SaveAVICompressorSettings(SettingsStore* store) {
  TRegistry reg(store);
  if (!reg.OpenKey(kProgramKey, true)) return false;
  const bool ok = reg.WriteBinaryData(QString::fromLatin1(kVideoCompressorOptionsValue), &AVIMovieSettings(),
                                      int(sizeof(TAVIMovieCompressorSettings)));
  reg.CloseKey();
  return ok;
}

QString PlaybackSpeedText(int numerator, int denominator) {
  if (denominator == 1) return QStringLiteral("%1 x").arg(numerator);
  return QStringLiteral("%1/%2 x (Slo Mo)").arg(numerator).arg(denominator);
}

void ParsePlaybackSpeedText(const QString& text, int& numerator, int& denominator) {
  // "1/4 x (Slo Mo)" is cut to "1/4" and gives 1 and 4; "2 x" gives 2 and 1.
  const QString word = text.trimmed().section(QLatin1Char(' '), 0, 0);
  const QStringList parts = word.split(QLatin1Char('/'));
  bool ok = false;
  numerator = parts.value(0).toInt(&ok);
  if (!ok) numerator = 1;
  denominator = parts.size() > 1 ? parts.value(1).toInt(&ok) : 1;
  if (parts.size() > 1 && !ok) denominator = 1;
}

int MovieFrameTimeMs(int intervalMs, int numerator, int denominator) {
  // 1000 ms at speed 1/4 becomes 4000 ms, at speed 2 it becomes 500 ms. Parts below 1 count as 1,
  // which also rules out a division by zero.
  return int(std::lround(double(intervalMs) * std::max(1, denominator) / std::max(1, numerator)));
}
