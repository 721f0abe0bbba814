// Allocation and release of the data block of a ResLoadInfo. Static; any thread.
#pragma once

#include "resource/ResLoadInfo.h"

class MemTool {
 public:
  // data = n bytes plus one zero byte, size = n; for n <= 0 no data and size 0
  // (success). False when the block cannot be allocated.
  static bool MallocResLoadInfo(ResLoadInfo& info, long long n);
  // A task result: the task's Free(), pointer cleared. Otherwise frees any data
  // block still held and clears pointer and size.
  static void FreeResLoadInfo(ResLoadInfo& info);
};
