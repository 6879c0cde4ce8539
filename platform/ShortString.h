#pragma once
// Length-prefixed short strings of fixed capacity, as stored inside records:
// a length byte, then UTF-8 bytes. Writers cut at capacity on a character
// boundary; readers accept any bytes and decode leniently.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QString>

namespace shortstring {

// Largest prefix length <= maxBytes of utf8 that does not split a character.
int cutLength(const QByteArray& utf8, int maxBytes);

// Writes `text` into dest[0..capacity] (dest holds capacity + 1 bytes);
// the unused tail is zeroed so no stale memory reaches a file.
void write(uint8_t* dest, int capacity, const QString& text);

// Reads a short string of the given capacity; a length byte above the
// capacity is clamped to it (damaged file), broken UTF-8 is decoded leniently.
QString read(const uint8_t* src, int capacity);

}  // namespace shortstring

// A short string field of capacity N (N + 1 bytes stored).
template <int N>
struct ShortString {
  static_assert(N > 0 && N < 256);
  uint8_t bytes[N + 1];

  QString get() const { return shortstring::read(bytes, N); }
  void set(const QString& text) { shortstring::write(bytes, N, text); }
  int length() const { return bytes[0] > N ? N : bytes[0]; }
  bool empty() const { return bytes[0] == 0; }
  void clear() { std::memset(bytes, 0, sizeof bytes); }
};
