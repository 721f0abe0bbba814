#include "resource/ResObjPool.h"

#include <new>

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

struct ThreadLists {
  FreeBlock* head[kClasses] = {nullptr};
  std::size_t count[kClasses] = {0};

  ~ThreadLists() {
    for (std::size_t c = 0; c < kClasses; ++c) {
      while (FreeBlock* block = head[c]) {
        RES_POOL_UNPOISON(block, ClassBytes(c));
        head[c] = block->next;
        ::operator delete(block);
      }
    }
  }
};

ThreadLists& Lists() {
  thread_local ThreadLists lists;
  return lists;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargestPooledBytes) return ::operator new(bytes);
  const std::size_t c = ClassOf(bytes);
  ThreadLists& lists = Lists();
  FreeBlock* block = lists.head[c];
  if (!block) return ::operator new(ClassBytes(c));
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
  if (lists.count[c] >= kMaxKeptPerClass) {
    ::operator delete(block);
    return;
  }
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
