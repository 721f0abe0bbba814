/*
 * Keeps one heap-allocated Breakpad handler behind a file-level pointer that doubles as the
 * installed flag, so the first folder stays in force and later requests are refused.
 */
#include "app/CrashDumpHandler.h"

#include <cstdio>

#include "client/linux/handler/exception_handler.h"
#include "engine/Log.h"

namespace {

google_breakpad::ExceptionHandler* g_handler = nullptr;

// Runs in a compromised process: print only, and hand back the writer's result.
bool DumpWritten(const google_breakpad::MinidumpDescriptor& descriptor, void* context, bool succeeded) {
  std::printf("Dump path: %s\n", descriptor.path());
  std::fflush(stdout);
  return succeeded;
}

}  // namespace

bool InstallCrashDumpHandler(const std::string& folder) {
  if (g_handler != nullptr) {
    engine::Log("crash dump handler already installed; ignoring %s", folder.c_str());
    return false;
  }
  google_breakpad::MinidumpDescriptor descriptor(folder);
  // Not deleted anywhere here, since destroying the object would unhook it. The true argument
  // installs the signal handlers at once; -1 means no out-of-process dump server.
  g_handler = new google_breakpad::ExceptionHandler(descriptor, nullptr, DumpWritten, nullptr, true, -1);
  return true;
}

bool IsCrashDumpHandlerInstalled() { return g_handler != nullptr; }
