// Shared by the content tests: a scratch folder per test and a way to run the
// independent Python peer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace content_test {

inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

// Runs a shell command; returns its standard output, exit status in *status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string PythonPeer() {
  return "python3 " + Quote(std::string(GAMECORE_SOURCE_DIR) + "/tests/content/mpq_reference.py");
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gamecore_content_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    m_dir = std::string(made) + "/";
  }
  void TearDown() override { std::system(("rm -rf " + Quote(m_dir)).c_str()); }
  std::string Path(const std::string& name) const { return m_dir + name; }

  std::string m_dir;
};

}  // namespace content_test
