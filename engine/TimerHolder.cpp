/*
 * Samples a replaceable clock once per Update and keeps the time relative to construction, so the
 * getters return the same values until the next Update.
 */
#include "engine/TimerHolder.h"

#include "engine/Log.h"

namespace engine {
namespace {

int SystemClock(struct timeval* out) { return gettimeofday(out, nullptr); }

}  // namespace

TimerHolder::TimerHolder() : TimerHolder(&SystemClock) {}

TimerHolder::TimerHolder(ClockFn clock) : m_clock(clock), m_start{0, 0}, m_now{0, 0}, m_lastElapsed(0.0f) {
  if (m_clock(&m_start) != 0) {
    Log("error in gettimeofday");
    m_start.tv_sec = 0;
    m_start.tv_usec = 0;
  }
}

void TimerHolder::Update() {
  struct timeval cur;
  if (m_clock(&cur) != 0) {
    // A failed reading reports zero elapsed time and keeps m_now, so the next good reading covers
    // the whole gap.
    Log("error in gettimeofday");
    m_lastElapsed = 0.0f;
    return;
  }
  struct timeval rel;
  rel.tv_sec = cur.tv_sec - m_start.tv_sec;
  rel.tv_usec = cur.tv_usec - m_start.tv_usec;
  // Borrows a second to keep microseconds in 0..999999: start 10.9 s and current 12.1 s give 2 s
  // and -800000, which becomes 1 s and 200000.
  if (rel.tv_usec < 0) {
    rel.tv_sec -= 1;
    rel.tv_usec += 1000000;
  }
  float elapsed = static_cast<float>(rel.tv_sec - m_now.tv_sec) +
                  static_cast<float>(rel.tv_usec - m_now.tv_usec) / 1000000.0f;
  // A wall clock set backwards would give a negative step; it is reported as 0, while m_now still
  // follows the clock.
  m_lastElapsed = elapsed < 0.0f ? 0.0f : elapsed;
  m_now = rel;
}

double TimerHolder::GetNowTime() const {
  return static_cast<float>(m_now.tv_sec) + static_cast<float>(m_now.tv_usec) / 1000000.0f;
}

unsigned int TimerHolder::GetNowTimeI() const { return static_cast<unsigned int>(m_now.tv_sec) * 1000u; }

}  // namespace engine
