// Recycles the memory of resource objects and requests: blocks are carved
// from large slabs and kept per size class in free lists of the thread that
// frees them, so loading a level's worth of objects again (after a release)
// allocates nothing, and the objects sit densely in few pages. Used by the own
// operator new and delete of ResObj and ResRequest; any thread, each with its
// own lists.
#pragma once

#include <cstddef>

namespace ResObjPool {

// Larger objects go to the heap directly: every asset type so far is well
// below this, and bigger ones are rare enough not to matter.
constexpr std::size_t kLargestPooledBytes = 2048;
// Size classes step by the heap's own alignment: objects of one type then lie
// at a stride that is no power of two, which spreads them over the cache sets.
constexpr std::size_t kClassBytes = 16;
// Slabs are one huge page where the system offers them (fewer TLB misses
// over thousands of objects); a level's objects fit in a few.
constexpr std::size_t kSlabBytes = 2 * 1024 * 1024;

// Throws std::bad_alloc like operator new when no memory is left.
void* Allocate(std::size_t bytes);
void Free(void* block, std::size_t bytes);
// Blocks waiting in the calling thread's list for this size.
std::size_t KeptBlocks(std::size_t bytes);

}  // namespace ResObjPool
