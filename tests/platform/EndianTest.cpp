/*
 * Checks reading and writing of little-endian numbers against byte arrays spelled out by hand, so
 * the expectations do not depend on the host's byte order. The plain forms work on a bare pointer,
 * while the try forms also take the buffer's size and an offset and return whether the whole value
 * fits. A failed try must leave its target as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "platform/Endian.h"

TEST(Endian, ReadsLittleEndianValues) {
  const uint8_t u16[] = {0x34, 0x12};
  const uint8_t u32[] = {0x78, 0x56, 0x34, 0x12};
  const uint8_t minus2[] = {0xFE, 0xFF, 0xFF, 0xFF};
  const uint8_t one32[] = {0x00, 0x00, 0x80, 0x3F};        // IEEE single 1.0
  const uint8_t one64[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // IEEE double 1.0
  // The lowest byte and the sign bit in the highest are both set, so losing either end of the
  // eight bytes changes the result.
  const uint8_t i64[] = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_EQ(readLE<uint16_t>(u16), 0x1234);
  EXPECT_EQ(readLE<uint32_t>(u32), 0x12345678u);
  EXPECT_EQ(readLE<int32_t>(minus2), -2);
  EXPECT_EQ(readLE<float>(one32), 1.0f);
  EXPECT_EQ(readLE<double>(one64), 1.0);
  EXPECT_EQ(readLE<int64_t>(i64), std::numeric_limits<int64_t>::min() + 1);
}

TEST(Endian, WritesLittleEndianValues) {
  std::array<uint8_t, 8> buf{};
  writeLE<uint32_t>(buf.data(), 0x12345678u);
  EXPECT_EQ((std::array<uint8_t, 4>{buf[0], buf[1], buf[2], buf[3]}), (std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
  writeLE<double>(buf.data(), -2.0);  // sign bit and exponent 0x400
  EXPECT_EQ(buf, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0x00, 0xC0}));
  writeLE<int16_t>(buf.data() + 6, -1);
  EXPECT_EQ(buf[6], 0xFF);
  EXPECT_EQ(buf[7], 0xFF);
}

TEST(Endian, CheckedFormsStayInsideTheBuffer) {
  std::array<uint8_t, 6> buf{1, 2, 3, 4, 5, 6};
  struct Case {
    size_t offset;
    bool fits;
  };
  // A four-byte value in six bytes fits up to offset 2, as 2 + 4 = 6. The two huge offsets would
  // wrap if 4 were added: max - 2 + 4 gives 1, which looks in range.
  const Case cases[] = {{0, true},
                        {2, true},
                        {3, false},
                        {6, false},
                        {7, false},
                        {std::numeric_limits<size_t>::max(), false},
                        {std::numeric_limits<size_t>::max() - 2, false}};
  for (const auto& c : cases) {
    // A recognisable starting value shows whether a failed read wrote to the variable.
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(tryReadLE(buf.data(), buf.size(), c.offset, v), c.fits) << c.offset;
    if (c.fits) {
      EXPECT_EQ(v, uint32_t(buf[c.offset]) | uint32_t(buf[c.offset + 1]) << 8 | uint32_t(buf[c.offset + 2]) << 16 |
                       uint32_t(buf[c.offset + 3]) << 24);
    } else {
      EXPECT_EQ(v, 0xDEADBEEF) << "value changed on a failed read at " << c.offset;
    }
    auto copy = buf;
    EXPECT_EQ(tryWriteLE<uint32_t>(copy.data(), copy.size(), c.offset, 0), c.fits) << c.offset;
    if (!c.fits) {
      EXPECT_EQ(copy, buf) << "bytes changed on a failed write at " << c.offset;
    }
  }
  uint8_t b = 0;
  EXPECT_FALSE(tryReadLE<uint8_t>(nullptr, 4, 0, b));
  // A single byte still fits at the last offset, 5.
  EXPECT_TRUE(tryReadLE<uint8_t>(buf.data(), buf.size(), 5, b));
  EXPECT_EQ(b, 6);
}
