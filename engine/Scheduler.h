// Runs per-frame update(dt) of targets in priority order (lower numbers first,
// the most urgent at INT_MIN) and interval callbacks, with pause and
// unscheduling that is safe from inside a callback. Owned by the director; GL
// thread only. Targets are borrowed: owners unschedule before they die.
#pragma once

#include <climits>
#include <vector>

#include "engine/Ref.h"

namespace engine {

using SEL_SCHEDULE = void (Ref::*)(float);
#define schedule_selector(SELECTOR) static_cast<engine::SEL_SCHEDULE>(&SELECTOR)

// Repeat count meaning "until unscheduled".
constexpr unsigned kRepeatForever = UINT_MAX - 1;
// Priority of the frame services: before everything else.
constexpr int kPrioritySystem = INT_MIN;

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();

  // Per-frame target->update(dt). Scheduling a target again changes its
  // priority; scheduling during an update takes effect next frame.
  void scheduleUpdate(Ref* target, int priority, bool paused);
  void unscheduleUpdate(Ref* target);
  // (target->*selector)(elapsed) every interval seconds (every frame when 0),
  // repeat + 1 times in all, the first after delay. Re-scheduling the same
  // selector only changes its interval.
  void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned repeat, float delay, bool paused);
  void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused) {
    schedule(selector, target, interval, kRepeatForever, 0.0f, paused);
  }
  void unschedule(SEL_SCHEDULE selector, Ref* target);
  void unscheduleAllForTarget(Ref* target);
  void unscheduleAll();

  // A script function (handler id) called with the elapsed time every
  // interval seconds until unscheduled; returns the entry id (never 0).
  // Without a registered script engine the calls are skipped.
  unsigned scheduleScriptFunc(int handler, float interval, bool paused);
  // Also removes the handler from the script engine.
  void unscheduleScriptEntry(unsigned entryId);
  bool isScheduled(SEL_SCHEDULE selector, Ref* target) const;
  bool isUpdateScheduled(Ref* target) const;

  void pauseTarget(Ref* target);
  void resumeTarget(Ref* target);
  bool isTargetPaused(Ref* target) const;

  // Scales every dt handed out.
  void setTimeScale(float scale) { m_timeScale = scale; }
  float getTimeScale() const { return m_timeScale; }

  void update(float dt);

 private:
  struct UpdateEntry {
    Ref* target;
    int priority;
    bool paused;
    bool dead;
  };
  struct TimerEntry {
    Ref* target;
    SEL_SCHEDULE selector;
    float interval;
    float elapsed;
    float delay;
    unsigned repeat;
    unsigned timesExecuted;
    bool useDelay;
    bool runForever;
    bool paused;
    bool dead;
  };
  UpdateEntry* FindUpdate(Ref* target);
  const UpdateEntry* FindUpdate(Ref* target) const;
  void Purge();

  std::vector<UpdateEntry> m_updates;  // sorted by priority, stable
  std::vector<UpdateEntry> m_pendingUpdates;
  std::vector<TimerEntry> m_timers;
  std::vector<TimerEntry> m_pendingTimers;
  std::vector<Ref*> m_pausedTargets;
  class ScriptEntry;
  std::vector<ScriptEntry*> m_scriptEntries;
  unsigned m_lastScriptEntryId = 0;
  float m_timeScale = 1.0f;
  bool m_updating = false;
  bool m_needsPurge = false;
};

}  // namespace engine
