#include "resource/ResObjPool.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RES_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define RES_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define RES_POOL_POISON(p, n) ((void)(p), (void)(n))
#define RES_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ResObjPool {
namespace {

constexpr std::size_t kClasses = kLargestPooledBytes / kClassBytes;
// What a constructor mostly writes: the base object's fields and its name.
constexpr std::size_t kPrefetchBytes = 256;

struct FreeBlock {
  FreeBlock* next;
};

std::size_t ClassOf(std::size_t bytes) { return (bytes + kClassBytes - 1) / kClassBytes - 1; }
std::size_t ClassBytes(std::size_t index) { return (index + 1) * kClassBytes; }

// Every slab ever made, process-wide. Slabs are never given back: a block
// freed on one thread may be in another's list, and an object may outlive
// the thread that made it.
std::mutex g_slabMutex;
std::vector<void*>* g_slabs = nullptr;

char* NewSlab() {
  void* slab = ::operator new(kSlabBytes, std::align_val_t{kSlabBytes});
#ifdef MADV_HUGEPAGE
  madvise(slab, kSlabBytes, MADV_HUGEPAGE);  // a hint; without it the slab has small pages
#endif
  RES_POOL_POISON(slab, kSlabBytes);
  std::lock_guard<std::mutex> lock(g_slabMutex);
  if (!g_slabs) g_slabs = new std::vector<void*>;
  g_slabs->push_back(slab);
  return static_cast<char*>(slab);
}

struct ThreadLists {
  FreeBlock* head[kClasses] = {nullptr};
  std::size_t count[kClasses] = {0};
  char* slabNext = nullptr;
  char* slabEnd = nullptr;
};

ThreadLists& Lists() {
  thread_local ThreadLists lists;
  return lists;
}

void* Carve(ThreadLists& lists, std::size_t bytes) {
  if (static_cast<std::size_t>(lists.slabEnd - lists.slabNext) < bytes) {
    // The rest of the old slab stays unused; it is less than one object.
    lists.slabNext = NewSlab();
    lists.slabEnd = lists.slabNext + kSlabBytes;
  }
  void* block = lists.slabNext;
  lists.slabNext += bytes;
  RES_POOL_UNPOISON(block, bytes);
  return block;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargestPooledBytes) return ::operator new(bytes);
  const std::size_t c = ClassOf(bytes);
  ThreadLists& lists = Lists();
  FreeBlock* block = lists.head[c];
  if (!block) return Carve(lists, ClassBytes(c));
  RES_POOL_UNPOISON(block, ClassBytes(c));
  lists.head[c] = block->next;
  --lists.count[c];
  // Objects are created in bursts and a kept block has gone cold: start
  // loading the next one's first lines, which its constructor will write.
  if (const char* next = reinterpret_cast<const char*>(lists.head[c])) {
    const std::size_t lines = ClassBytes(c) < kPrefetchBytes ? ClassBytes(c) : kPrefetchBytes;
    for (std::size_t at = 0; at < lines; at += 64) __builtin_prefetch(next + at, 1);
  }
  return block;
}

void Free(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes == 0 || bytes > kLargestPooledBytes) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = ClassOf(bytes);
  ThreadLists& lists = Lists();
  FreeBlock* freed = static_cast<FreeBlock*>(block);
  freed->next = lists.head[c];
  lists.head[c] = freed;
  ++lists.count[c];
  // A stale pointer to a freed object still faults under the address sanitizer.
  RES_POOL_POISON(block, ClassBytes(c));
}

std::size_t KeptBlocks(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargestPooledBytes) return 0;
  return Lists().count[ClassOf(bytes)];
}

}  // namespace ResObjPool
