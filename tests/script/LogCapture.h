// Collects the engine's log lines for a test's lifetime.
#pragma once

#include <string>
#include <vector>

#include "engine/Log.h"

// The constructor hands this object's address to the hook as context, so the object must stay in
// place until the destructor clears it; OnLine casts that address back and appends.
class LogCapture {
 public:
  LogCapture() { engine::SetLogLineHook(&LogCapture::OnLine, this); }
  ~LogCapture() { engine::SetLogLineHook(nullptr, nullptr); }

  std::vector<std::string> lines;

  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  static void OnLine(const char* line, void* context) { static_cast<LogCapture*>(context)->lines.emplace_back(line); }
};
