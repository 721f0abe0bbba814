/*
 * Keeps per-frame updates and timers in two lists and walks them in update(): first the updates by
 * priority, then the timers in the order they were added. During that walk nothing is inserted
 * into or erased from either list: removals only mark entries dead, and additions wait in pending
 * lists. Purge() then erases the dead and merges the pending; outside the walk, removals purge at
 * once. Script functions use the same timers, each through a small target object of its own.
 */
#include "engine/Scheduler.h"

#include <algorithm>

#include "engine/ScriptEngine.h"

namespace engine {

// Typical count of scheduled targets; reserved so a steady frame does not grow.
static constexpr size_t kEntryReserve = 256;

// The scheduler's own target for one scheduled script function.
class Scheduler::ScriptEntry : public Ref {
 public:
  ScriptEntry(unsigned id, int handler) : m_id(id), m_handler(handler) {}
  void Tick(float dt) {
    if (IScriptEngine* e = ScriptEngineManager::getScriptEngine()) e->executeSchedule(m_handler, dt);
  }
  unsigned m_id;
  int m_handler;
};

unsigned Scheduler::scheduleScriptFunc(int handler, float interval, bool paused) {
  // A new target per call keeps entries apart: schedule() matches on target and selector, so one
  // handler can be scheduled twice, each with its own interval and id.
  auto* entry = new ScriptEntry(++m_lastScriptEntryId, handler);
  m_scriptEntries.push_back(entry);
  schedule(static_cast<SEL_SCHEDULE>(&ScriptEntry::Tick), entry, interval, kRepeatForever, 0.0f, paused);
  return entry->m_id;
}

void Scheduler::unscheduleScriptEntry(unsigned entryId) {
  for (size_t i = 0; i < m_scriptEntries.size(); ++i) {
    ScriptEntry* entry = m_scriptEntries[i];
    if (entry->m_id != entryId) continue;
    // Has to come before the entry is given up, since its timer holds a bare pointer to it.
    unscheduleAllForTarget(entry);
    if (IScriptEngine* e = ScriptEngineManager::getScriptEngine()) e->removeScriptHandler(entry->m_handler);
    m_scriptEntries.erase(m_scriptEntries.begin() + static_cast<long>(i));
    // A running tick may still hold it: free it with the autorelease pool.
    entry->autorelease();
    return;
  }
}

Scheduler::Scheduler() {
  m_updates.reserve(kEntryReserve);
  m_pendingUpdates.reserve(kEntryReserve);
  m_timers.reserve(kEntryReserve);
  m_pendingTimers.reserve(kEntryReserve);
}

Scheduler::~Scheduler() {
  for (ScriptEntry* e : m_scriptEntries) e->release();
}

Scheduler::UpdateEntry* Scheduler::FindUpdate(Ref* target) {
  for (auto& e : m_updates) {
    // Dead entries are passed over because a priority change during an update leaves the old one
    // in place beside its replacement until Purge().
    if (e.target == target && !e.dead) return &e;
  }
  for (auto& e : m_pendingUpdates) {
    if (e.target == target && !e.dead) return &e;
  }
  return nullptr;
}

const Scheduler::UpdateEntry* Scheduler::FindUpdate(Ref* target) const {
  return const_cast<Scheduler*>(this)->FindUpdate(target);
}

bool Scheduler::isTargetPaused(Ref* target) const {
  return std::find(m_pausedTargets.begin(), m_pausedTargets.end(), target) != m_pausedTargets.end();
}

void Scheduler::scheduleUpdate(Ref* target, int priority, bool paused) {
  if (UpdateEntry* e = FindUpdate(target)) {
    if (e->priority == priority) {
      e->paused = paused;
      return;
    }
    // The list is sorted by priority, so the entry is replaced, not edited. During an update the
    // old one stops at once and the new one first runs next frame.
    e->dead = true;
    m_needsPurge = true;
  }
  if (paused) pauseTarget(target);
  UpdateEntry entry{target, priority, paused, false};
  if (m_updating) {
    m_pendingUpdates.push_back(entry);
    return;
  }
  Purge();
  // upper_bound goes past equal priorities: 0 inserted into 0, 0, 5 lands at index 2, so equals
  // run in the order they were scheduled.
  auto pos = std::upper_bound(m_updates.begin(), m_updates.end(), priority,
                              [](int p, const UpdateEntry& e) { return p < e.priority; });
  m_updates.insert(pos, entry);
}

void Scheduler::unscheduleUpdate(Ref* target) {
  if (UpdateEntry* e = FindUpdate(target)) {
    e->dead = true;
    m_needsPurge = true;
    if (!m_updating) Purge();
  }
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned repeat, float delay,
                         bool paused) {
  for (auto* list : {&m_timers, &m_pendingTimers}) {
    for (auto& t : *list) {
      if (t.target == target && t.selector == selector && !t.dead) {
        // Repeat count, delay, elapsed time and pause state stay as they were.
        t.interval = interval;
        return;
      }
    }
  }
  // An elapsed time of -1 marks a timer that has not ticked yet. Without a delay, the first call
  // waits one full interval.
  TimerEntry t{target, selector, interval, -1.0f, delay, repeat, 0, delay > 0.0f, repeat == kRepeatForever,
               paused, false};
  if (paused) pauseTarget(target);
  if (m_updating) m_pendingTimers.push_back(t);
  else m_timers.push_back(t);
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target) {
  for (auto* list : {&m_timers, &m_pendingTimers}) {
    for (auto& t : *list) {
      if (t.target == target && t.selector == selector) t.dead = true;
    }
  }
  m_needsPurge = true;
  if (!m_updating) Purge();
}

bool Scheduler::isScheduled(SEL_SCHEDULE selector, Ref* target) const {
  for (auto* list : {&m_timers, &m_pendingTimers}) {
    for (auto& t : *list) {
      if (t.target == target && t.selector == selector && !t.dead) return true;
    }
  }
  return false;
}

bool Scheduler::isUpdateScheduled(Ref* target) const { return FindUpdate(target) != nullptr; }

void Scheduler::unscheduleAllForTarget(Ref* target) {
  for (auto* list : {&m_timers, &m_pendingTimers}) {
    for (auto& t : *list) {
      if (t.target == target) t.dead = true;
    }
  }
  for (auto* list : {&m_updates, &m_pendingUpdates}) {
    for (auto& e : *list) {
      if (e.target == target) e.dead = true;
    }
  }
  // The pause goes too; otherwise a later object at the same address would start out paused.
  m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target), m_pausedTargets.end());
  m_needsPurge = true;
  if (!m_updating) Purge();
}

void Scheduler::unscheduleAll() {
  for (auto* list : {&m_timers, &m_pendingTimers}) {
    for (auto& t : *list) t.dead = true;
  }
  for (auto* list : {&m_updates, &m_pendingUpdates}) {
    for (auto& e : *list) e.dead = true;
  }
  m_pausedTargets.clear();
  m_needsPurge = true;
  if (!m_updating) Purge();
}

// Pausing is per target and leaves the entries' own flags alone. update() checks both, so a pause
// also holds back callbacks scheduled later for this target; resumeTarget() clears both.
void Scheduler::pauseTarget(Ref* target) {
  if (!isTargetPaused(target)) m_pausedTargets.push_back(target);
}

void Scheduler::resumeTarget(Ref* target) {
  m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target), m_pausedTargets.end());
  for (auto* list : {&m_updates, &m_pendingUpdates}) {
    for (auto& e : *list) {
      if (e.target == target) e.paused = false;
    }
  }
  for (auto* list : {&m_timers, &m_pendingTimers}) {
    for (auto& t : *list) {
      if (t.target == target) t.paused = false;
    }
  }
}

// Must not run inside the loops of update(), whose indexes and references it would upset. Pending
// entries cancelled before they were merged are dropped by their dead flag.
void Scheduler::Purge() {
  if (m_needsPurge) {
    m_updates.erase(std::remove_if(m_updates.begin(), m_updates.end(), [](const UpdateEntry& e) { return e.dead; }),
                    m_updates.end());
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [](const TimerEntry& t) { return t.dead; }),
                   m_timers.end());
    m_needsPurge = false;
  }
  for (const UpdateEntry& p : m_pendingUpdates) {
    if (p.dead) continue;
    auto pos = std::upper_bound(m_updates.begin(), m_updates.end(), p.priority,
                                [](int pr, const UpdateEntry& e) { return pr < e.priority; });
    m_updates.insert(pos, p);
  }
  m_pendingUpdates.clear();
  for (const TimerEntry& t : m_pendingTimers) {
    if (!t.dead) m_timers.push_back(t);
  }
  m_pendingTimers.clear();
}

void Scheduler::update(float dt) {
  dt *= m_timeScale;
  m_updating = true;
  // Entries added during the loop wait in the pending lists, so the vectors
  // iterated here never reallocate.
  for (size_t i = 0; i < m_updates.size(); ++i) {
    UpdateEntry& e = m_updates[i];
    // Checked as each entry is reached, so a callback that unschedules or pauses a later target
    // stops it within the same frame.
    if (e.dead || e.paused || isTargetPaused(e.target)) continue;
    e.target->update(dt);
  }
  for (size_t i = 0; i < m_timers.size(); ++i) {
    TimerEntry& t = m_timers[i];
    if (t.dead || t.paused || isTargetPaused(t.target)) continue;
    if (t.elapsed < 0.0f) {
      t.elapsed = 0.0f;
      t.timesExecuted = 0;
    }
    t.elapsed += dt;
    if (t.useDelay) {
      if (t.elapsed < t.delay) continue;
      Ref* target = t.target;
      SEL_SCHEDULE sel = t.selector;
      float elapsed = t.elapsed;
      // The excess counts towards the first interval: a delay of 1.0 at 0.3 a frame fires at 1.2
      // and leaves 0.2.
      t.elapsed -= t.delay;
      t.useDelay = false;
      ++t.timesExecuted;
      (target->*sel)(elapsed);
    } else if (t.elapsed >= t.interval) {
      Ref* target = t.target;
      SEL_SCHEDULE sel = t.selector;
      float elapsed = t.elapsed;
      // Here the excess is dropped: an interval of 0.5 at 0.2 a frame fires at 0.6, then counts
      // from 0 again, so every third frame.
      t.elapsed = 0.0f;
      ++t.timesExecuted;
      (target->*sel)(elapsed);
    } else {
      continue;
    }
    TimerEntry& after = m_timers[i];
    // A repeat of 2 gives three calls: the timer dies once timesExecuted reaches 3. A first call
    // made after the delay counts as one of them.
    if (!after.runForever && after.timesExecuted > after.repeat) {
      after.dead = true;
      m_needsPurge = true;
    }
  }
  m_updating = false;
  Purge();
}

}  // namespace engine
