/*
 * Stores Qt strings in fixed-size records as a length byte plus whole UTF-8 characters, and reads
 * them back.
 */
#include "platform/ShortString.h"

#include <algorithm>

namespace shortstring {

int cutLength(const QByteArray& utf8, int maxBytes) {
  int n = std::min<int>(utf8.size(), maxBytes);
  if (n == utf8.size()) return n;
  // Step back over continuation bytes to the lead byte of the cut character.
  int i = n;
  while (i > 0 && (static_cast<uint8_t>(utf8[i]) & 0xC0) == 0x80) --i;
  // For "aé" (61 C3 A9) and maxBytes 2, byte 2 is a continuation, so i steps back to 1 and only
  // "a" remains.
  return i;
}

void write(uint8_t* dest, int capacity, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const int n = cutLength(utf8, capacity);
  std::memset(dest, 0, static_cast<size_t>(capacity) + 1);
  dest[0] = static_cast<uint8_t>(n);
  std::memcpy(dest + 1, utf8.constData(), static_cast<size_t>(n));
}

QString read(const uint8_t* src, int capacity) {
  const int n = std::min<int>(src[0], capacity);
  return QString::fromUtf8(reinterpret_cast<const char*>(src + 1), n);
}

}  // namespace shortstring
