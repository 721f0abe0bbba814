#include "app/TimerQuest.h"

#include <algorithm>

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
  return Add(f, false, kDelayQuestPeriod, m_now + delay, m_now + delay + 1);
}

std::uint32_t TimerQuest::AddPeriodQuest(LUA_FUNCTION f, double period, double duration) {
  return Add(f, duration < 0, period, m_now + period, m_now + duration);
}

std::uint32_t TimerQuest::AddRunTimesQuest(LUA_FUNCTION f, double period, int times) {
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
  m_byId.emplace_back(item->id, item);
  return item->id;
}

void TimerQuest::Schedule(TimerQuestItem* item) {
  const float key = static_cast<float>(item->nextTime);
  auto at = std::upper_bound(m_schedule.begin(), m_schedule.end(), key,
                             [](float k, const std::pair<float, TimerQuestItem*>& e) { return k < e.first; });
  m_schedule.emplace(at, key, item);
}

void TimerQuest::Forget(std::uint32_t id) {
  auto at = std::lower_bound(m_byId.begin(), m_byId.end(), id,
                             [](const std::pair<std::uint32_t, TimerQuestItem*>& e, std::uint32_t k) {
                               return e.first < k;
                             });
  if (at != m_byId.end() && at->first == id) m_byId.erase(at);
}

void TimerQuest::Destroy(TimerQuestItem* item) {
  IScriptCaller* caller = Caller();
  if (caller != nullptr && item->handler != 0) caller->RemoveHandler(item->handler);
  delete item;
}

bool TimerQuest::Run(TimerQuestItem* item) {
  if (!item->active) return true;
  IScriptCaller* caller = Caller();
  const int result = caller != nullptr ? caller->ExecuteFunctionByHandler(item->handler, 0) : 0;
  if (result != 0) return true;
  ++item->runs;
  item->nextTime += item->period;
  if (item->endless) return false;
  return item->nextTime > item->endTime;
}

void TimerQuest::CancelQuest(std::uint32_t id) {
  auto at = std::lower_bound(m_byId.begin(), m_byId.end(), id,
                             [](const std::pair<std::uint32_t, TimerQuestItem*>& e, std::uint32_t k) {
                               return e.first < k;
                             });
  if (at == m_byId.end() || at->first != id) return;
  at->second->active = false;
  m_byId.erase(at);
}

void TimerQuest::Update(double now, float dt) {
  m_now = now;
  const float limit = static_cast<float>(now);
  auto end = m_schedule.begin();
  while (end != m_schedule.end() && end->first <= limit) ++end;
  for (auto it = m_schedule.begin(); it != end; ++it) m_due.push_back(it->second);
  m_schedule.erase(m_schedule.begin(), end);

  // Index loop: a quest may cancel others (or stop everything) while this runs.
  for (std::size_t i = 0; i < m_due.size(); ++i) {
    TimerQuestItem* item = m_due[i];
    const bool wasActive = item->active;
    if (Run(item)) {
      if (wasActive && item->active) Forget(item->id);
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
