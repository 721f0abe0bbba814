#include "resource/ResObjPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "resource/ResObj.h"

namespace {

// An asset type of a chosen size; its padding is written whole, so a block
// from too small a size class shows up as a heap overflow under ASan.
template <std::size_t kPad>
class PaddedRes : public ResObj {
 public:
  PaddedRes() : ResObj("padded", nullptr) { std::memset(pad, 0x5a, sizeof pad); }
  unsigned char pad[kPad];
};

template <typename T>
void ExpectRecycled(bool pooled) {
  const std::size_t kept = ResObjPool::KeptBlocks(sizeof(T));
  ResObj* first = new T;
  void* address = first;
  delete first;  // through the base, as managers do: the pool must get the full size
  EXPECT_EQ(pooled ? kept + 1 : 0u, ResObjPool::KeptBlocks(sizeof(T))) << sizeof(T);
  ResObj* second = new T;
  if (pooled) {
    EXPECT_EQ(address, static_cast<void*>(second)) << sizeof(T);
  }
  EXPECT_EQ(kept, ResObjPool::KeptBlocks(sizeof(T))) << sizeof(T);
  delete second;
}

// Catches objects whose memory is not reused, a size class rounded the wrong
// way at its edges, and objects past the largest class kept in the pool.
TEST(ResObjPoolTest, ReusesBlocksPerSizeClass) {
  constexpr std::size_t kBase = sizeof(ResObj);
  constexpr std::size_t kEdge = (kBase / ResObjPool::kClassBytes + 2) * ResObjPool::kClassBytes;
  ExpectRecycled<PaddedRes<kEdge - kBase>>(true);
  ExpectRecycled<PaddedRes<kEdge - kBase + 1>>(true);
  ExpectRecycled<PaddedRes<ResObjPool::kLargestPooledBytes - kBase>>(true);
  ExpectRecycled<PaddedRes<ResObjPool::kLargestPooledBytes - kBase + 1>>(false);
}

// Catches blocks of one size class handed out for another, and lists shared
// between threads (each thread frees into its own list).
TEST(ResObjPoolTest, SizeClassesAndThreadsKeepTheirOwnLists) {
  using Small = PaddedRes<8>;
  using Large = PaddedRes<600>;
  ResObj* small = new Small;
  void* smallAddress = small;
  delete small;
  ResObj* large = new Large;
  EXPECT_NE(smallAddress, static_cast<void*>(large));
  delete large;
  const std::size_t keptHere = ResObjPool::KeptBlocks(sizeof(Large));
  std::thread([] {
    EXPECT_EQ(0u, ResObjPool::KeptBlocks(sizeof(Large)));
    delete new Large;
    EXPECT_EQ(1u, ResObjPool::KeptBlocks(sizeof(Large)));
  }).join();
  EXPECT_EQ(keptHere, ResObjPool::KeptBlocks(sizeof(Large)));
}

}  // namespace
