// The one log of the process: printf-style lines to the platform log and to an
// optional run-log hook (the run log file installs it). Safe from any thread.
#pragma once

#include <cstddef>

namespace engine {

// Longest line the log formats; longer text is cut, never overflowing.
constexpr std::size_t kMaxLogLineChars = 16384;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every formatted line (without a trailing newline), under the log's
// lock, on the thread that logged it. Null removes the hook.
using LogLineHook = void (*)(const char* line, void* context);
void SetLogLineHook(LogLineHook hook, void* context);

// The platform sink; one implementation per platform.
void WriteToPlatformLog(const char* line);

}  // namespace engine
