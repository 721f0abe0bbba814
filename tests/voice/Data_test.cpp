/*
 * Checks in-place AMR encoding and file round trips of Data. The first test compares the member
 * encoder with the free function on the same samples; the second writes PCM to a scratch file,
 * loads it back, encodes the loaded copy and writes that out, so each step feeds the next.
 */
#include "voice/Data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "voice/AmrCodec.h"
#include "voice/DataFile.h"

namespace {

// Catches in-place encoding of a buffer shorter than the magic overflowing it,
// and an empty buffer being touched.
TEST(DataTest, PcmToAmrEndodeInPlace) {
  Data empty;
  empty.pcmToAmrEndode();
  EXPECT_TRUE(empty.isNull());

  const unsigned char three[3] = {1, 2, 3};
  Data tiny(three, sizeof three);
  // Three bytes hold no whole frame, so only the six-byte magic comes out, and the result is
  // larger than the input.
  tiny.pcmToAmrEndode();
  ASSERT_EQ(tiny.getSize(), 6u);
  EXPECT_EQ(0, std::memcmp(tiny.getBytes(), "#!AMR\n", 6));

  std::vector<unsigned char> pcm(3200);
  for (size_t i = 0; i < pcm.size(); i += 2) {
    // The subtraction wraps in size_t and the cast brings it back to a signed sample: i = 2 gives
    // 74 - 2000 = -1926.
    const int16_t s = static_cast<int16_t>(((i * 37) % 4000) - 2000);
    std::memcpy(&pcm[i], &s, 2);
  }
  // The worst-case buffer is trimmed to the byte count the encoder returns, so the size comparison
  // below is exact.
  std::vector<unsigned char> expected(AmrEncodedMaxSize(3200));
  expected.resize(pcmToAmrEndode(pcm.data(), 3200, expected.data()));
  Data data(pcm.data(), pcm.size());
  data.pcmToAmrEndode();
  ASSERT_EQ(data.getSize(), expected.size());
  EXPECT_EQ(0, std::memcmp(data.getBytes(), expected.data(), expected.size()));
}

}  // namespace

namespace {

std::string Scratch(const char* name) { return std::string(::testing::TempDir()) + "/" + name; }

// Catches the file service calls losing bytes or reporting a failed write as
// done, and an encoded buffer written without its magic.
TEST(DataFileTest, ReadWriteAndWriteAmr) {
  std::vector<unsigned char> pcm(6400);
  for (size_t i = 0; i < pcm.size(); i += 2) {
    const int16_t s = static_cast<int16_t>(((i * 53) % 6000) - 3000);
    std::memcpy(&pcm[i], &s, 2);
  }
  const std::string pcmPath = Scratch("data_file.pcm");
  Data source(pcm.data(), pcm.size());
  ASSERT_TRUE(writeDataToFile(&source, pcmPath.c_str()));

  std::unique_ptr<Data> loaded(getDataFromFile(pcmPath.c_str()));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->getSize(), pcm.size());
  EXPECT_EQ(0, std::memcmp(loaded->getBytes(), pcm.data(), pcm.size()));

  loaded->pcmToAmrEndode();
  const std::string amrPath = Scratch("data_file.amr");
  ASSERT_TRUE(loaded->writeAmrToFile(amrPath.c_str()));
  std::unique_ptr<Data> amr(getDataFromFile(amrPath.c_str()));
  ASSERT_EQ(amr->getSize(), loaded->getSize());
  EXPECT_EQ(0, std::memcmp(amr->getBytes(), "#!AMR\n", 6));
  const int amrBytes = static_cast<int>(amr->getSize());
  // 6400 PCM bytes are 20 frames of 320 bytes, so a dropped frame would show here.
  EXPECT_EQ(AmrDecodedSize(amr->getBytes(), amrBytes), 20 * 320);

  // A missing file still yields an object, but a null one, so callers must test isNull() and not
  // just the pointer.
  std::unique_ptr<Data> missing(getDataFromFile(Scratch("no_such_file.pcm").c_str()));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->isNull());
  Data empty;
  EXPECT_FALSE(empty.writeAmrToFile(amrPath.c_str()));
  EXPECT_FALSE(writeDataToFile(&empty, pcmPath.c_str()));
  EXPECT_FALSE(writeDataToFile(nullptr, pcmPath.c_str()));
  EXPECT_FALSE(source.writeAmrToFile(Scratch("no/such/folder/x.amr").c_str()));
}

}  // namespace
