#include "voice/Data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "voice/AmrCodec.h"

namespace {

// Catches in-place encoding of a buffer shorter than the magic overflowing it,
// and an empty buffer being touched.
TEST(DataTest, PcmToAmrEndodeInPlace) {
  Data empty;
  empty.pcmToAmrEndode();
  EXPECT_TRUE(empty.isNull());

  const unsigned char three[3] = {1, 2, 3};
  Data tiny(three, sizeof three);
  tiny.pcmToAmrEndode();
  ASSERT_EQ(tiny.getSize(), 6u);
  EXPECT_EQ(0, std::memcmp(tiny.getBytes(), "#!AMR\n", 6));

  std::vector<unsigned char> pcm(3200);
  for (size_t i = 0; i < pcm.size(); i += 2) {
    const int16_t s = static_cast<int16_t>(((i * 37) % 4000) - 2000);
    std::memcpy(&pcm[i], &s, 2);
  }
  std::vector<unsigned char> expected(AmrEncodedMaxSize(3200));
  expected.resize(pcmToAmrEndode(pcm.data(), 3200, expected.data()));
  Data data(pcm.data(), pcm.size());
  data.pcmToAmrEndode();
  ASSERT_EQ(data.getSize(), expected.size());
  EXPECT_EQ(0, std::memcmp(data.getBytes(), expected.data(), expected.size()));
}

}  // namespace
