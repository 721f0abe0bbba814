/*
 * Keeps quests in one map ordered by due time and another keyed by id, both pointing at the same
 * heap items. Update moves the due items into m_due, runs each once, then schedules it again or
 * destroys it. Cancelling only clears the active flag and drops the id; the item itself is freed
 * when its time comes or when Stop is called.
 */
#include "app/TimerQuest.h"

#include "script/IScriptCaller.h"
#include "script/ScriptHost.h"

namespace {

// A delay quest's period: large enough that its second run is always past its end.
constexpr double kDelayQuestPeriod = 5;
// A run-times quest ends a tenth of a period after its last run, absorbing rounding.
constexpr double kRunTimesSlack = 0.1;

}  // namespace

TimerQuest::TimerQuest() { m_due.reserve(kDueReserve); }

TimerQuest::TimerQuest(IScriptCaller* caller) : m_caller(caller) { m_due.reserve(kDueReserve); }

TimerQuest::~TimerQuest() { Stop(); }

IScriptCaller* TimerQuest::Caller() const {
  return m_caller != nullptr ? m_caller : ScriptHost::Shared();
}

std::uint32_t TimerQuest::AddDelayQuest(LUA_FUNCTION f, double delay) {
  // Times count from the last Update, or from 0 before the first. With m_now 10 and delay 2 it
  // runs at 12; the next time, 17, is past the end at 13.
  return Add(f, false, kDelayQuestPeriod, m_now + delay, m_now + delay + 1);
}

std::uint32_t TimerQuest::AddPeriodQuest(LUA_FUNCTION f, double period, double duration) {
  return Add(f, duration < 0, period, m_now + period, m_now + duration);
}

std::uint32_t TimerQuest::AddRunTimesQuest(LUA_FUNCTION f, double period, int times) {
  // From 0 with period 2 and 3 times, the end is 6.2: runs fall at 2, 4 and 6, and the next time,
  // 8, finishes the quest.
  return Add(f, false, period, m_now + period, m_now + period * times + period * kRunTimesSlack);
}

std::uint32_t TimerQuest::Add(int handler, bool endless, double period, double nextTime, double endTime) {
  TimerQuestItem* item = new TimerQuestItem();
  item->id = ++m_lastId;
  item->endless = endless;
  item->period = period;
  item->nextTime = nextTime;
  item->endTime = endTime;
  item->handler = handler;
  Schedule(item);
  m_byId.insert(item->id, item);
  return item->id;
}

void TimerQuest::Schedule(TimerQuestItem* item) { m_schedule.insert(static_cast<float>(item->nextTime), item); }

void TimerQuest::Destroy(TimerQuestItem* item) {
  IScriptCaller* caller = Caller();
  if (caller != nullptr && item->handler != 0) caller->RemoveHandler(item->handler);
  delete item;
}

bool TimerQuest::Run(TimerQuestItem* item) {
  if (!item->active) return true;
  IScriptCaller* caller = Caller();
  const int result = caller != nullptr ? caller->ExecuteFunctionByHandler(item->handler, 0) : 0;
  // A non-zero result from the script ends the quest early. Without a caller the result counts as
  // 0 and the times still advance.
  if (result != 0) return true;
  ++item->runs;
  // Steps from the planned time, not from now, so a late frame does not shift the rhythm. A quest
  // that is several periods behind catches up by one run per Update.
  item->nextTime += item->period;
  if (item->endless) return false;
  return item->nextTime > item->endTime;
}

void TimerQuest::CancelQuest(std::uint32_t id) {
  auto at = m_byId.find(id);
  if (at == m_byId.end()) return;
  // The item is not deleted here, because m_schedule or m_due still holds its pointer.
  at->second->active = false;
  m_byId.erase(at);
}

void TimerQuest::Update(double now, float dt) {
  m_now = now;
  const float limit = static_cast<float>(now);
  std::size_t dueCount = 0;
  while (dueCount < m_schedule.size() && m_schedule.at(dueCount).first <= limit) {
    m_due.push_back(m_schedule.at(dueCount).second);
    ++dueCount;
  }
  for (; dueCount > 0; --dueCount) m_schedule.erase(m_schedule.begin());

  // Index loop: a quest may cancel others (or stop everything) while this runs.
  for (std::size_t i = 0; i < m_due.size(); ++i) {
    TimerQuestItem* item = m_due[i];
    const bool wasActive = item->active;
    if (Run(item)) {
      // An item cancelled before or during its own run has already left m_byId, so only one that
      // is still active is erased.
      if (wasActive && item->active) m_byId.erase(item->id);
      Destroy(item);
    } else if (item->active) {
      Schedule(item);
    } else {
      Destroy(item);
    }
  }
  m_due.clear();
}

void TimerQuest::Stop() {
  for (auto& entry : m_schedule) Destroy(entry.second);
  m_schedule.clear();
  m_byId.clear();
  // Quests taken out for the running Update are destroyed by it, not run.
  for (TimerQuestItem* item : m_due) item->active = false;
}
