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

#include <fstream>
#include <mutex>

#include "engine/Log.h"

namespace content_test {

// The build's pass phrase, which the peer turns into the key on its own.
inline std::string Passphrase() { return GAMECORE_CONTENT_PASSPHRASE_FOR_TEST; }

// Writes a database with the independent peer from a JSON record list.
inline bool PeerWrite(const std::string& db, const std::string& json, const std::string& scratch) {
  const std::string recipe = scratch + "recipe.json";
  std::ofstream(recipe) << json;
  int status = -1;
  RunCommand(PythonPeer() + " write " + Quote(db) + " " + Quote(Passphrase()) + " " + Quote(recipe) + " 2>&1", &status);
  return status == 0;
}

// Decodes one record with the peer; empty optional-like pair on failure.
inline bool PeerRead(const std::string& db, const std::string& path, std::string* bytes, const std::string& scratch,
                     std::string* error = nullptr) {
  const std::string out = scratch + "peer.out";
  int status = -1;
  std::string text = RunCommand(PythonPeer() + " read " + Quote(db) + " " + Quote(Passphrase()) + " " + Quote(path) +
                                    " " + Quote(out) + " 2>&1",
                                &status);
  if (error) *error = text;
  if (status != 0) return false;
  std::ifstream in(out, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() { engine::SetLogLineHook(&LogCapture::Hook, this); }
  ~LogCapture() { engine::SetLogLineHook(nullptr, nullptr); }
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& line : m_lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void Hook(const char* line, void* self) {
    auto* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_mutex);
    capture->m_lines.emplace_back(line);
  }
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Bytes that deflate shrinks a lot, and bytes it cannot shrink at all.
inline std::string Compressible(std::size_t size) {
  std::string s;
  while (s.size() < size) s += "local frame = node:getChildByTag(" + std::to_string(s.size() % 97) + ")\n";
  s.resize(size);
  return s;
}
inline std::string Incompressible(std::size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

}  // namespace content_test
