// Helpers shared by the engine services tests: scratch folders, running the
// other programs that make fixtures, and catching log lines.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FileService.h"
#include "engine/Log.h"

extern char** environ;

namespace testsupport {

// Runs a program found on PATH and waits for it; true when it exits with 0.
inline bool RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = {"python3", "-c", script};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all);
}

// A fresh folder under the build tree, removed by the test's destructor.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = std::string(GAMECORE_BINARY_DIR) + "/scratch-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) m_path = buffer.data();
  }
  ~ScratchFolder() {
    if (!m_path.empty()) engine::FileService::sharedFileService()->removeDirectory(m_path);
  }
  // Folder path without a trailing '/'.
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects every log line while alive.
class LogCapture {
 public:
  LogCapture() { engine::SetLogLineHook(&LogCapture::Hook, this); }
  ~LogCapture() { engine::SetLogLineHook(nullptr, nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  bool contains(const std::string& line) {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }

 private:
  static void Hook(const char* line, void* context) {
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_lines.emplace_back(line);
  }
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace testsupport
