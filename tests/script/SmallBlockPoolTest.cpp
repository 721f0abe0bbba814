/*
 * Drives the pool through ScriptStateAlloc with a random mix of allocations, resizes and frees,
 * then through Allocate and Free directly. Both tests fill blocks with a known byte and read it
 * back later, so lost or overwritten contents show up as a mismatch.
 */
#include "script/SmallBlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Blocks moving across the 512-byte line must keep their bytes and be freed on
// their own side (a wrong side is a bad free under ASan, a lost block a count mismatch).
TEST(SmallBlockPoolTest, ReallocationAcrossTheSplitKeepsContents) {
  SmallBlockPool pool;
  struct Block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
  };
  std::vector<Block> blocks;
  // The fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 random(7);
  const std::size_t sizes[] = {1, 15, 16, 17, 511, 512, 513, 1000, 4096};
  for (int step = 0; step < 20000; ++step) {
    const int action = static_cast<int>(random() % 3);
    // An empty list forces an allocation, which also keeps the modulo by blocks.size() below from
    // dividing by zero.
    if (action == 0 || blocks.empty()) {
      const std::size_t size = sizes[random() % std::size(sizes)];
      auto* p = static_cast<unsigned char*>(ScriptStateAlloc(&pool, nullptr, 0, size));
      const unsigned char fill = static_cast<unsigned char>(random());
      std::memset(p, fill, size);
      blocks.push_back({p, size, fill});
    } else {
      const std::size_t index = random() % blocks.size();
      Block& b = blocks[index];
      for (std::size_t i = 0; i < b.size; ++i) ASSERT_EQ(b.p[i], b.fill) << "step " << step;
      if (action == 1) {
        const std::size_t size = sizes[random() % std::size(sizes)];
        b.p = static_cast<unsigned char*>(ScriptStateAlloc(&pool, b.p, b.size, size));
        // Growing from 16 to 513 bytes must preserve the first 16; the 497 new ones get the same
        // fill, so the next whole-block check holds.
        if (size > b.size) std::memset(b.p + b.size, b.fill, size - b.size);
        b.size = size;
      } else {
        EXPECT_EQ(ScriptStateAlloc(&pool, b.p, b.size, 0), nullptr);
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(index));
      }
    }
  }
  std::size_t small = 0;
  // Blocks above the limit are left out of the expected count: 512 bytes adds 1, 513 adds 0.
  for (const Block& b : blocks) small += b.size <= SmallBlockPool::kMaxSmallBlock ? 1 : 0;
  EXPECT_EQ(pool.BlocksInUse(), small);
  for (const Block& b : blocks) ScriptStateAlloc(&pool, b.p, b.size, 0);
  EXPECT_EQ(pool.BlocksInUse(), 0u);
}

// Pool blocks must be aligned for any script object and never overlap.
TEST(SmallBlockPoolTest, BlocksAreAlignedAndDistinct) {
  SmallBlockPool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 5000; ++i) {
    void* p = pool.Allocate(24);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    std::memset(p, i & 0xff, 24);
    blocks.push_back(p);
  }
  // Checking starts only after all blocks are written, so a later write can expose an overlap with
  // an earlier block.
  for (int i = 0; i < 5000; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    for (int j = 0; j < 24; ++j) ASSERT_EQ(bytes[j], i & 0xff);
  }
  for (void* p : blocks) pool.Free(p, 24);
}

}  // namespace
