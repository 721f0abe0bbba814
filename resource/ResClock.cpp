/*
 * Gives milliseconds from the installed timer, or else from a steady clock counting from the first
 * call made without one.
 */
#include "resource/ResClock.h"

#include <chrono>

#include "engine/TimerHolder.h"

namespace ResClock {
namespace {

const engine::TimerHolder* g_timer = nullptr;

}  // namespace

void SetTimer(const engine::TimerHolder* timer) { g_timer = timer; }

unsigned int NowMs() {
  if (g_timer) return g_timer->GetNowTimeI();
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The 32-bit result wraps after 2^32 ms, about 49.7 days.
  return static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace ResClock
