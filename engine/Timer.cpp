/*
 * Measures elapsed wall-clock time as the difference between two gettimeofday readings.
 */
#include "engine/Timer.h"

namespace engine {

void Timer::reset() { gettimeofday(&m_start, nullptr); }

uint32_t Timer::getMicroseconds() const {
  struct timeval now;
  gettimeofday(&now, nullptr);
  // The microsecond part may be negative: from 1.9 s to 2.1 s gives 1000000 - 800000 = 200000.
  int64_t us = static_cast<int64_t>(now.tv_sec - m_start.tv_sec) * 1000000 + (now.tv_usec - m_start.tv_usec);
  return static_cast<uint32_t>(us);
}

}  // namespace engine
