// A wall-clock stopwatch (map loading times itself with it). Owned by its user;
// any thread, one user at a time.
#pragma once

#include <cstdint>
#include <sys/time.h>

namespace engine {

class Timer {
 public:
  Timer() { reset(); }
  void reset();
  // Microseconds since the last reset, wrapping at 32 bits.
  uint32_t getMicroseconds() const;

 private:
  struct timeval m_start;
};

}  // namespace engine
