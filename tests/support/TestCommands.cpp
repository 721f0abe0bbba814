/*
 * Runs a shell command and reads its pipe to the end before pclose waits for the child.
 */
#include "TestCommands.h"

#include <array>
#include <cstdio>

namespace testsupport {

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  // Appending by length keeps zero bytes, so binary output survives.
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  *status = pclose(pipe);
  return output;
}

}  // namespace testsupport
