// Shared pieces of the resource tests: a temporary content folder, a file
// source that can hold the worker at a chosen file, and a frame pump.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "resource/DirectoryResFileSource.h"

namespace restest {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/gamecore_res_XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? std::string(made) + "/" : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(m_path + name).parent_path());
    std::ofstream(m_path + name, std::ios::binary) << bytes;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Reads from a folder; a read of a gated name waits until Open(). Records the
// order of reads.
class GatedSource : public IResFileSource {
 public:
  explicit GatedSource(const std::string& root) : m_files(root) {}

  void Gate(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gated = name;
    m_open = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_cond.notify_all();
  }
  // Waits until the worker sits in the gated read.
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(10), [this] { return m_held; });
  }
  bool WaitForReads(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_reads.size() >= n; });
  }
  std::vector<std::string> Reads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
  }
  int ReadCount(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& r : m_reads) n += r == name;
    return n;
  }

  unsigned char* ReadResFile(const char* name, unsigned long* size, bool onWorker) override {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_gated == name) {
        m_held = true;
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return m_open; });
        m_held = false;
      }
    }
    unsigned char* bytes = m_files.ReadResFile(name, size, onWorker);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_reads.push_back(name);
    }
    m_cond.notify_all();
    return bytes;
  }

 private:
  DirectoryResFileSource m_files;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::string m_gated;
  bool m_open = true;
  bool m_held = false;
  std::vector<std::string> m_reads;
};

// Calls pump() (one frame) until done() or a few seconds have passed.
template <typename Pump, typename Done>
bool PumpUntil(Pump pump, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace restest
