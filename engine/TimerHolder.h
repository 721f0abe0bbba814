// The director's frame clock: now and dt for the per-frame script call, and the
// millisecond clock of resource release timing. Owned by the director; GL
// thread only.
#pragma once

#include <sys/time.h>

namespace engine {

class TimerHolder {
 public:
  // Reads the wall clock; returns 0 on success like gettimeofday.
  using ClockFn = int (*)(struct timeval* out);

  TimerHolder();
  // Tests drive the clock through this.
  explicit TimerHolder(ClockFn clock);

  // Once per frame: advances now and the elapsed time between the last two calls.
  void Update();
  // Seconds since construction, computed in single precision.
  double GetNowTime() const;
  float GetLastElapseTime() const { return m_lastElapsed; }
  // Whole seconds since construction times 1000.
  unsigned int GetNowTimeI() const;

 private:
  ClockFn m_clock;
  struct timeval m_start;
  struct timeval m_now;
  float m_lastElapsed;
};

}  // namespace engine
