#include "engine/Scheduler.h"

#include <algorithm>

#include "engine/ScriptEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

std::vector<std::string> g_calls;

struct Target : Ref {
  explicit Target(std::string name) : m_name(std::move(name)) {}
  void update(float dt) override {
    g_calls.push_back(m_name);
    m_lastDt = dt;
    if (m_onUpdate) m_onUpdate(this);
  }
  void Tick(float dt) {
    g_calls.push_back(m_name + ".tick");
    m_ticks.push_back(dt);
  }
  std::string m_name;
  float m_lastDt = 0;
  std::vector<float> m_ticks;
  void (*m_onUpdate)(Target*) = nullptr;
  Scheduler* m_scheduler = nullptr;
  Target* m_other = nullptr;
};

}  // namespace

// Catches updates run in registration order instead of priority order, or
// equal priorities reordered.
TEST(SchedulerTest, UpdatesRunMostUrgentFirst) {
  g_calls.clear();
  Scheduler s;
  Target a("a"), b("b"), c("c"), d("d");
  s.scheduleUpdate(&a, 5, false);
  s.scheduleUpdate(&b, -3, false);
  s.scheduleUpdate(&c, 5, false);
  s.scheduleUpdate(&d, kPrioritySystem, false);
  s.update(0.5f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d", "b", "a", "c"}));
  EXPECT_FLOAT_EQ(a.m_lastDt, 0.5f);
  // Re-scheduling with a new priority moves the target.
  g_calls.clear();
  s.scheduleUpdate(&c, -10, false);
  s.update(0.1f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d", "c", "b", "a"}));
}

// Catches a dangling call or a skipped neighbour when a target unschedules
// itself or another target from inside its update, and targets added during
// an update running in the same frame.
TEST(SchedulerTest, UnschedulingDuringUpdateIsSafe) {
  g_calls.clear();
  Scheduler s;
  Target a("a"), b("b"), c("c"), late("late");
  a.m_scheduler = &s;
  a.m_other = &b;
  a.m_onUpdate = [](Target* t) {
    t->m_scheduler->unscheduleAllForTarget(t->m_other);
    t->m_scheduler->unscheduleUpdate(t);
  };
  c.m_scheduler = &s;
  c.m_other = &late;
  c.m_onUpdate = [](Target* t) { t->m_scheduler->scheduleUpdate(t->m_other, -100, false); };
  s.scheduleUpdate(&a, 0, false);
  s.scheduleUpdate(&b, 1, false);
  s.scheduleUpdate(&c, 2, false);
  s.update(0.1f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "c"}));
  g_calls.clear();
  c.m_onUpdate = nullptr;
  s.update(0.1f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"late", "c"}));
  EXPECT_FALSE(s.isUpdateScheduled(&a));
}

// Catches interval timers firing early, ignoring their delay or repeat count,
// and paused targets still being called.
TEST(SchedulerTest, IntervalDelayRepeatAndPause) {
  g_calls.clear();
  Scheduler s;
  Target t("t");
  // Every 0.3 s after a 0.5 s delay, 1 + 2 runs in all.
  s.schedule(schedule_selector(Target::Tick), &t, 0.3f, 2, 0.5f, false);
  for (int i = 0; i < 20; ++i) s.update(0.1f);
  ASSERT_EQ(t.m_ticks.size(), 3u);
  EXPECT_NEAR(t.m_ticks[0], 0.5f, 1e-4);
  EXPECT_NEAR(t.m_ticks[1], 0.3f, 1e-4);
  EXPECT_FALSE(s.isScheduled(schedule_selector(Target::Tick), &t));

  Target p("p");
  s.scheduleUpdate(&p, 0, false);
  s.schedule(schedule_selector(Target::Tick), &p, 0.0f, false);
  s.pauseTarget(&p);
  g_calls.clear();
  s.update(0.1f);
  EXPECT_TRUE(g_calls.empty());
  s.resumeTarget(&p);
  s.update(0.1f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"p", "p.tick"}));
  s.unscheduleAllForTarget(&p);
  g_calls.clear();
  s.update(0.1f);
  EXPECT_TRUE(g_calls.empty());
}

namespace {

struct FakeScriptEngine : IScriptEngine {
  int executeSchedule(int handler, float dt) override {
    calls.push_back(handler);
    return 0;
  }
  int executeHandler(int) override { return 0; }
  void removeScriptHandler(int handler) override { removed.push_back(handler); }
  std::vector<int> calls;
  std::vector<int> removed;
};

}  // namespace

// Catches script schedules that never call the script host, keep calling
// after unscheduling, or leak the handler id.
TEST(SchedulerTest, ScriptFunctionsRunUntilUnscheduled) {
  FakeScriptEngine script;
  ScriptEngineManager::setScriptEngine(&script);
  Scheduler s;
  unsigned a = s.scheduleScriptFunc(7, 0.0f, false);
  unsigned b = s.scheduleScriptFunc(9, 0.25f, false);
  EXPECT_NE(a, b);
  EXPECT_NE(a, 0u);
  for (int i = 0; i < 4; ++i) s.update(0.125f);
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), 7), 4);
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), 9), 2);
  s.unscheduleScriptEntry(a);
  script.calls.clear();
  s.update(0.25f);
  EXPECT_EQ(script.calls, (std::vector<int>{9}));
  EXPECT_EQ(script.removed, (std::vector<int>{7}));
  ScriptEngineManager::removeScriptEngine();
  AutoreleasePool::GetCurrent()->clear();
}
