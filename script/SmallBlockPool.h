// A binned allocator for blocks of up to kMaxSmallBlock bytes: one free list per
// 16-byte size class, carved from 64 KiB chunks that live as long as the pool.
// The script state owns one; it is not locked, so one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

class SmallBlockPool {
 public:
  // The script allocator's split point between pool and heap.
  static constexpr std::size_t kMaxSmallBlock = 512;

  SmallBlockPool() = default;
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;
  ~SmallBlockPool();

  // size must be 1..kMaxSmallBlock. Null only when the system is out of memory.
  void* Allocate(std::size_t size);
  // size is the size the block was allocated or last reallocated with.
  void Free(void* block, std::size_t size);
  // Both sizes within 1..kMaxSmallBlock; keeps the block when the class is the same.
  void* Reallocate(void* block, std::size_t oldSize, std::size_t newSize);

  std::size_t BlocksInUse() const { return m_inUse; }

 private:
  // 16 bytes keeps every block aligned for any Lua object.
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kBins = kMaxSmallBlock / kGranule;
  // Large enough that chunk allocation is rare, small enough not to waste a bin.
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  struct FreeBlock {
    FreeBlock* next;
  };

  static std::size_t BinOf(std::size_t size) { return (size - 1) / kGranule; }
  bool Refill(std::size_t bin);

  FreeBlock* m_free[kBins] = {};
  std::vector<void*> m_chunks;
  std::size_t m_inUse = 0;
};

// The lua_Alloc function of the script state: blocks up to 512 bytes from the
// pool given as ud, larger ones from the heap.
void* ScriptStateAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize);
