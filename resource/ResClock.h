// The millisecond clock of delayed resource release: the director's frame clock
// (TimerHolder::GetNowTimeI) once it is registered, else a steady clock of the
// process. GL thread only.
#pragma once

namespace engine {
class TimerHolder;
}

namespace ResClock {

// Borrowed; null returns to the process clock.
void SetTimer(const engine::TimerHolder* timer);
unsigned int NowMs();

}  // namespace ResClock
