#include "model/LinkedSync.h"

#include <cmath>
#include <cstring>

ArtOrientationIndex GetOrientationOfRightAt(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic) {
  const ArtOrientationIndex local = intStatic.IntersectionWide.LocalOrientationOfRight;
  return local != OrRight ? local : artRec.ArterialWide.OrientationOfRight;
}

double NormalizedPercent(double value) {
  // Stepping by 100 would never end for infinities or for magnitudes where
  // adding 100 no longer changes the value; fmod is exact for any finite one.
  if (!std::isfinite(value)) return 0;
  double v = std::fmod(value, 100.0);
  if (v < 0) v += 100.0;
  if (v >= 100.0) v -= 100.0;  // -tiny + 100 rounds to 100
  return v;
}

void NormalizePercent(float& value) {
  float v = float(NormalizedPercent(value));
  if (v >= 100.0f) v = 0.0f;  // a value just below 100 may round up to 100 as a float
  value = v;
}

QString InsertStrInParens(const QString& text, const QString& insert) {
  const qsizetype open = text.indexOf(QLatin1Char('('));
  if (open < 0) return text;
  const qsizetype close = text.indexOf(QLatin1Char(')'), open + 1);
  if (close < 0) return text.left(open + 1) + insert;
  return text.left(open + 1) + insert + text.mid(close);
}

QString InitialCapitals(const QString& text) {
  QString result = text.toLower();
  bool inWord = false;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const QChar ch = result.at(i);
    const bool alnum = ch.isLetterOrNumber();
    if (alnum && !inWord && ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) result[i] = ch.toUpper();
    inWord = alnum;
  }
  return result;
}

void FillStruct(void* dest, size_t count, const void* source, size_t size) {
  if (!dest || !source || size == 0) return;
  auto* out = static_cast<unsigned char*>(dest);
  for (size_t i = 0; i < count; ++i) std::memcpy(out + i * size, source, size);
}
