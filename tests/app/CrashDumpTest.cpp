#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "TestCommands.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunCommand;

// A crashing process must leave a minidump in the folder, name it on stdout, and
// the dump must be readable by the stack walker (a truncated or absent dump fails).
TEST(CrashDumpTest, CrashingChildLeavesReadableMinidump) {
  const fs::path dir = fs::temp_directory_path() / ("crash_dump_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  int status = 0;
  // The sanitizer's own SEGV handler would race the dump writer; the child leaves signals to it.
  const std::string output =
      RunCommand("ASAN_OPTIONS=handle_segv=0:detect_leaks=0 " CRASH_CHILD " " + dir.string() + " 2>&1", &status);
  EXPECT_TRUE(WIFEXITED(status) == 0 || WEXITSTATUS(status) != 0) << output;
  std::string dump;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".dmp") dump = entry.path().string();
  }
  ASSERT_FALSE(dump.empty()) << output;
  EXPECT_NE(output.find("Dump path: " + dump), std::string::npos) << output;

  const std::string walked = RunCommand(std::string(MINIDUMP_STACKWALK) + " " + dump + " 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(walked.find("Crash reason:  SIGSEGV"), std::string::npos) << walked;
  EXPECT_NE(walked.find("Crash address: 0x0"), std::string::npos) << walked;
  fs::remove_all(dir);
}

}  // namespace
