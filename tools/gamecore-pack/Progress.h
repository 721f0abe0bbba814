// A one-line progress bar on stderr for long tool work; silent when stderr is
// not a terminal. One per task, tool thread only.
#pragma once

#include <cstdint>
#include <string>

namespace pack {

class Progress {
 public:
  Progress(std::string label, uint64_t total);
  ~Progress();
  void Advance(uint64_t amount);

 private:
  void Draw();

  std::string m_label;
  uint64_t m_total;
  uint64_t m_done = 0;
  int m_lastPercent = -1;
  bool m_enabled;
};

}  // namespace pack
