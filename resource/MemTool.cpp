#include "resource/MemTool.h"

#include <cstddef>
#include <new>

#include "resource/Task.h"

bool MemTool::MallocResLoadInfo(ResLoadInfo& info, long long n) {
  info.data = nullptr;
  info.size = 0;
  if (n <= 0) return true;
  if (n >= 0xffffffffLL) return false;
  unsigned char* block = new (std::nothrow) unsigned char[static_cast<std::size_t>(n) + 1];
  if (!block) return false;
  block[n] = 0;
  info.data = block;
  info.size = static_cast<unsigned int>(n);
  return true;
}

void MemTool::FreeResLoadInfo(ResLoadInfo& info) {
  if (info.kind == RES_REQUEST_TASK) {
    if (Task* task = static_cast<Task*>(info.data)) task->Free();
    info.data = nullptr;
    return;
  }
  // Whatever the status: a failed download may still hold a partial body, and
  // an empty file still has its terminating byte.
  delete[] static_cast<unsigned char*>(info.data);
  info.data = nullptr;
  info.size = 0;
}
