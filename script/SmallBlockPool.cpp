/*
 * Serves the script state's memory requests, small blocks from per-size free lists and larger ones
 * from the C heap. ScriptStateAlloc picks the source by comparing old and new sizes with
 * kMaxSmallBlock. Blocks carry no header, so the size passed back on release alone decides which
 * list a block joins.
 */
#include "script/SmallBlockPool.h"

#include <cstdlib>
#include <cstring>

SmallBlockPool::~SmallBlockPool() {
  // Blocks still in use vanish with their chunks, so the state must be closed before its pool
  // goes.
  for (void* chunk : m_chunks) std::free(chunk);
}

bool SmallBlockPool::Refill(std::size_t bin) {
  const std::size_t blockBytes = (bin + 1) * kGranule;
  char* chunk = static_cast<char*>(std::malloc(kChunkBytes));
  if (chunk == nullptr) return false;
  m_chunks.push_back(chunk);
  const std::size_t count = kChunkBytes / blockBytes;
  // Pushing from the last block down leaves the lowest address at the head. In bin 2 blocks are 48
  // bytes, so 1365 fit and the last 16 bytes stay unused.
  for (std::size_t i = count; i-- > 0;) {
    FreeBlock* block = reinterpret_cast<FreeBlock*>(chunk + i * blockBytes);
    block->next = m_free[bin];
    m_free[bin] = block;
  }
  return true;
}

void* SmallBlockPool::Allocate(std::size_t size) {
  const std::size_t bin = BinOf(size);
  if (m_free[bin] == nullptr && !Refill(bin)) return nullptr;
  FreeBlock* block = m_free[bin];
  m_free[bin] = block->next;
  ++m_inUse;
  return block;
}

void SmallBlockPool::Free(void* block, std::size_t size) {
  if (block == nullptr) return;
  const std::size_t bin = BinOf(size);
  FreeBlock* freed = static_cast<FreeBlock*>(block);
  freed->next = m_free[bin];
  m_free[bin] = freed;
  --m_inUse;
}

void* SmallBlockPool::Reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  // Going from 20 to 30 bytes stays in bin 1; 32 to 33 moves to bin 2.
  if (BinOf(oldSize) == BinOf(newSize)) return block;
  void* moved = Allocate(newSize);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
  Free(block, oldSize);
  return moved;
}

void* ScriptStateAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) {
  SmallBlockPool* pool = static_cast<SmallBlockPool*>(ud);
  constexpr std::size_t kSplit = SmallBlockPool::kMaxSmallBlock;
  // A fresh block arrives with ptr null; its oldSize then carries no size.
  if (ptr == nullptr) oldSize = 0;
  if (newSize == 0) {
    if (ptr == nullptr) return nullptr;
    if (oldSize <= kSplit) {
      pool->Free(ptr, oldSize);
    } else {
      std::free(ptr);
    }
    return nullptr;
  }
  if (ptr == nullptr) return newSize <= kSplit ? pool->Allocate(newSize) : std::malloc(newSize);
  const bool oldSmall = oldSize <= kSplit;
  const bool newSmall = newSize <= kSplit;
  if (oldSmall && newSmall) return pool->Reallocate(ptr, oldSize, newSize);
  if (!oldSmall && !newSmall) return std::realloc(ptr, newSize);
  // The block crosses the split: growing from 512 to 600 bytes takes heap memory, copies 512
  // bytes, then returns the old block to bin 31.
  void* moved = newSmall ? pool->Allocate(newSize) : std::malloc(newSize);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, ptr, oldSize < newSize ? oldSize : newSize);
  if (oldSmall) {
    pool->Free(ptr, oldSize);
  } else {
    std::free(ptr);
  }
  return moved;
}
