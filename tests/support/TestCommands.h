// Running other programs from tests: a shell command's standard output and its
// wait status. Any thread.
#pragma once

#include <string>

namespace testsupport {

// Runs command through the shell; returns what it printed on standard output
// and stores the raw wait status (WIFEXITED/WEXITSTATUS apply) in *status,
// or -1 when the command could not be started.
std::string RunCommand(const std::string& command, int* status);

}  // namespace testsupport
