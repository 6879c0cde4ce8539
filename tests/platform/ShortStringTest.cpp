#include <gtest/gtest.h>

#include "platform/ShortString.h"

TEST(ShortString, CutsOnCharacterBoundaryAndZeroesTail) {
  struct Case {
    QString text;
    int capacity;
    QString expected;
  };
  const Case cases[] = {
      {QStringLiteral("Main St"), 63, QStringLiteral("Main St")},
      {QStringLiteral("abcdef"), 3, QStringLiteral("abc")},
      // "é" is two bytes: a cut after "ab" + half of it keeps "ab".
      {QStringLiteral("abé"), 3, QStringLiteral("ab")},
      // A four-byte character at the edge is dropped whole.
      {QStringLiteral("a") + QString::fromUcs4(U"\U0001F6A6"), 4, QStringLiteral("a")},
      {QStringLiteral("a") + QString::fromUcs4(U"\U0001F6A6"), 5,
       QStringLiteral("a") + QString::fromUcs4(U"\U0001F6A6")},
      {QString(), 10, QString()},
  };
  for (const auto& c : cases) {
    uint8_t buf[256];
    std::memset(buf, 0xCC, sizeof buf);
    shortstring::write(buf, c.capacity, c.text);
    EXPECT_EQ(shortstring::read(buf, c.capacity), c.expected) << c.text.toStdString();
    EXPECT_EQ(buf[0], c.expected.toUtf8().size());
    for (int i = 1 + buf[0]; i <= c.capacity; ++i) EXPECT_EQ(buf[i], 0) << "stale byte at " << i;
    EXPECT_EQ(buf[c.capacity + 1], 0xCC) << "wrote past the field";
  }
}

TEST(ShortString, ReaderClampsDamagedLengthAndAcceptsBrokenUtf8) {
  ShortString<4> s;
  s.clear();
  s.bytes[0] = 200;  // damaged length byte
  std::memcpy(s.bytes + 1, "abcd", 4);
  EXPECT_EQ(s.get(), QStringLiteral("abcd"));
  s.bytes[0] = 2;
  s.bytes[1] = 0xC3;  // lead byte without its continuation
  s.bytes[2] = 'x';
  EXPECT_EQ(s.get().size(), 2);  // replacement character + 'x'
  EXPECT_EQ(s.get().back(), QChar('x'));
}

TEST(ShortString, SeventyByteNameCutTo63) {
  // 35 two-byte characters = 70 bytes; 63 bytes would split the 32nd.
  const QString name(35, QChar(0x00E9));
  ShortString<63> s;
  s.set(name);
  EXPECT_EQ(s.length(), 62);
  EXPECT_EQ(s.get(), QString(31, QChar(0x00E9)));
}
