/*
 * Writes log lines to standard error, adding the newline they lack.
 */
#include <cstdio>

#include "engine/Log.h"

namespace engine {

void WriteToPlatformLog(const char* line) {
  std::fputs(line, stderr);
  std::fputc('\n', stderr);
}

}  // namespace engine
