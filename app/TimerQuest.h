// Timed quests for scripts: run a script function after a delay, every period
// for a while or forever, or a number of times, driven by the time the scripts
// pass to Update each frame. Owned by the script object that created it; GL thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "script/toluafix.h"
#include "util/VectorMap.h"

class IScriptCaller;

struct TimerQuestItem {
  std::uint32_t id = 0;
  bool endless = false;
  double period = 0;
  double endTime = 0;
  double nextTime = 0;
  int runs = 0;
  bool active = true;
  int handler = 0;
};

class TimerQuest {
 public:
  // Runs quests through the shared script host.
  TimerQuest();
  // Runs quests through caller (borrowed; must outlive this scheduler).
  explicit TimerQuest(IScriptCaller* caller);
  TimerQuest(const TimerQuest&) = delete;
  TimerQuest& operator=(const TimerQuest&) = delete;
  ~TimerQuest();

  // Each takes ownership of the handler id f (removed when the quest ends) and
  // returns the quest's id.
  std::uint32_t AddDelayQuest(LUA_FUNCTION f, double delay);
  // A negative duration repeats until cancelled.
  std::uint32_t AddPeriodQuest(LUA_FUNCTION f, double period, double duration);
  std::uint32_t AddRunTimesQuest(LUA_FUNCTION f, double period, int times);
  // Unknown or finished ids are ignored.
  void CancelQuest(std::uint32_t id);
  // Runs every quest due at now; dt is not used.
  void Update(double now, float dt);
  // Drops every quest.
  void Stop();

  std::size_t PendingCount() const { return m_byId.size(); }

 private:
  // Most screens keep only a few quests due at once.
  static constexpr std::size_t kDueReserve = 16;

  std::uint32_t Add(int handler, bool endless, double period, double nextTime, double endTime);
  void Schedule(TimerQuestItem* item);
  void Destroy(TimerQuestItem* item);
  // True when the item is finished.
  bool Run(TimerQuestItem* item);
  IScriptCaller* Caller() const;

  IScriptCaller* m_caller = nullptr;
  // Due time -> item, earliest first.
  VectorMap<float, TimerQuestItem*> m_schedule;
  std::uint32_t m_lastId = 0;
  double m_now = 0;
  // Id -> item, for quests neither cancelled nor finished.
  VectorMap<std::uint32_t, TimerQuestItem*> m_byId;
  std::vector<TimerQuestItem*> m_due;
};
