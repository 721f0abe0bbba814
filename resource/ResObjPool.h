// Recycles the memory of resource objects: blocks are kept per size class in
// free lists of the thread that frees them, so loading a level's worth of
// objects again (after a release) allocates nothing. Used by ResObj's own
// operator new and delete; each thread has its own lists, freed when it ends.
#pragma once

#include <cstddef>

namespace ResObjPool {

// Larger objects go to the heap directly: every asset type so far is well
// below this, and bigger ones are rare enough not to matter.
constexpr std::size_t kLargestPooledBytes = 2048;
// Size classes step by a cache line, so objects of one class share lines alike.
constexpr std::size_t kClassBytes = 64;
// Blocks kept per size class; a level seldom holds more objects of one type,
// and past this the heap takes them back.
constexpr std::size_t kMaxKeptPerClass = 16384;

void* Allocate(std::size_t bytes);
void Free(void* block, std::size_t bytes);
// Blocks waiting in the calling thread's list for this size.
std::size_t KeptBlocks(std::size_t bytes);

}  // namespace ResObjPool
