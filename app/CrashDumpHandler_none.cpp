#include "app/CrashDumpHandler.h"

#include "engine/Log.h"

// Builds without the crash-dump library still link; the host's call is logged.
bool InstallCrashDumpHandler(const std::string& folder) {
  engine::Log("crash dumps are not available in this build (%s)", folder.c_str());
  return false;
}

bool IsCrashDumpHandlerInstalled() { return false; }
