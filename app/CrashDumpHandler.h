// The process's crash-dump writer: one in-process exception handler that writes
// minidumps into a folder. Installed once from the host's start-up call and kept
// for the life of the process; its callback runs on the crashing thread.
#pragma once

#include <string>

// Installs the handler writing into folder. False when a handler is already
// installed or the build has no crash-dump support (both logged).
bool InstallCrashDumpHandler(const std::string& folder);
bool IsCrashDumpHandlerInstalled();
