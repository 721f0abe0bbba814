#include "resource/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Catches growth that ignores the power-of-two flag or rounds wrongly.
TEST(ByteBufferTest, GrowthRounding) {
  struct Case {
    bool powerOfTwo;
    uint32_t first, second;
    uint32_t capacityAfterFirst, capacityAfterSecond;
  } cases[] = {
      {true, 100, 28, 128, 128}, {true, 100, 29, 128, 256}, {true, 1, 0, 1, 1},
      {true, 64, 1, 64, 128},    {false, 100, 29, 100, 129},
  };
  std::vector<unsigned char> bytes(300, 0x5a);
  for (const auto& c : cases) {
    ByteBuffer buffer(c.powerOfTwo);
    ASSERT_TRUE(buffer.append(bytes.data(), c.first));
    EXPECT_EQ(c.capacityAfterFirst, buffer.capacity());
    ASSERT_TRUE(buffer.append(bytes.data(), c.second));
    EXPECT_EQ(c.capacityAfterSecond, buffer.capacity());
    EXPECT_EQ(c.first + c.second, buffer.size());
  }
}

// Catches a short read that copies part of the bytes or moves the position.
TEST(ByteBufferTest, ReadPastEndChangesNothing) {
  ByteBuffer buffer;
  const unsigned char src[6] = {1, 2, 3, 4, 5, 6};
  buffer.append(src, 6);
  unsigned char dst[8] = {0};
  ASSERT_TRUE(buffer.read(dst, 4));
  EXPECT_EQ(4u, buffer.readPos());
  unsigned char untouched[8];
  std::memset(untouched, 0xee, sizeof untouched);
  EXPECT_FALSE(buffer.read(untouched, 3));
  EXPECT_EQ(4u, buffer.readPos());
  for (unsigned char b : untouched) EXPECT_EQ(0xee, b);
  EXPECT_TRUE(buffer.read(untouched, 2));
  EXPECT_EQ(5, untouched[0]);
  EXPECT_TRUE(buffer.eof());

  buffer.clear();
  EXPECT_EQ(0u, buffer.size());
  EXPECT_EQ(0u, buffer.readPos());
  EXPECT_EQ(0, buffer.data()[0]);
}

// Catches freeing borrowed bytes when the buffer grows or is destroyed (ASan
// reports a bad free of the stack array), and growth losing the old bytes.
TEST(ByteBufferTest, BorrowedBytesAreNeverFreed) {
  unsigned char outside[4] = {9, 8, 7, 6};
  {
    ByteBuffer buffer;
    buffer.attach(outside, 4, 4, true);
    EXPECT_TRUE(buffer.isBorrowed());
    buffer.clear();
    EXPECT_EQ(9, outside[0]);
  }
  ByteBuffer buffer;
  buffer.attach(outside, 4, 4, true);
  const unsigned char more[2] = {1, 2};
  ASSERT_TRUE(buffer.append(more, 2));
  EXPECT_FALSE(buffer.isBorrowed());
  EXPECT_NE(outside, buffer.data());
  EXPECT_EQ(0, std::memcmp("\x09\x08\x07\x06\x01\x02", buffer.data(), 6));
}

// Catches a size wrap-around that would turn a huge append into a tiny block.
TEST(ByteBufferTest, AppendRefusesSizeOverflow) {
  ByteBuffer buffer;
  unsigned char one = 1;
  buffer.append(&one, 1);
  EXPECT_FALSE(buffer.append(&one, UINT32_MAX));
  EXPECT_EQ(1u, buffer.size());
}

}  // namespace
