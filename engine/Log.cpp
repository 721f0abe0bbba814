#include "engine/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

std::mutex g_logMutex;
LogLineHook g_hook = nullptr;
void* g_hookContext = nullptr;

}  // namespace

void SetLogLineHook(LogLineHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_hook = hook;
  g_hookContext = context;
}

void Log(const char* format, ...) {
  // The buffer is per thread so that workers can format while another thread
  // writes; only the sinks are serialised.
  thread_local char line[kMaxLogLineChars + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);

  std::lock_guard<std::mutex> lock(g_logMutex);
  WriteToPlatformLog(line);
  if (g_hook) g_hook(line, g_hookContext);
}

}  // namespace engine
