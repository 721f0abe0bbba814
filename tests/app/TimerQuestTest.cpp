#include "app/TimerQuest.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "../script/LogCapture.h"
#include "app/ScriptBindings.h"
#include "script/ScriptHost.h"

namespace {

// Quests are driven from scripts exactly as the game does: TimerQuest objects
// made with new/new_local, functions handed over as handler ids.
class TimerQuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptHost::Options options;
    options.bindings = GameScriptBindings();
    m_host = ScriptHost::Create(options);
    ASSERT_NE(m_host, nullptr);
    L = m_host->GetLuaState();
    Run("tq = TimerQuest:new() runs = {} "
        "function log(name) return function() runs[#runs + 1] = name .. '@' .. now end end "
        "function step(t) now = t tq:Update(t, 0) end now = 0");
  }
  void TearDown() override {
    luaL_dostring(L, "tq:delete()");
    ScriptHost::Purge();
  }

  void Run(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); }

  std::string Runs() {
    Run("result = table.concat(runs, ' ')");
    lua_getglobal(L, "result");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }

  int LiveHandlers() {
    lua_getfield(L, LUA_REGISTRYINDEX, "toluafix_refid_function_mapping");
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      ++count;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
  }

  ScriptHost* m_host = nullptr;
  lua_State* L = nullptr;
};

// A delay quest must run once, at the first update reaching its time, and drop its handler.
TEST_F(TimerQuestTest, DelayQuestRunsOnceWhenDue) {
  Run("step(10) tq:AddDelayQuest(log('d'), 2) for _, t in ipairs({11, 11.99, 12, 13, 20, 30}) do step(t) end");
  EXPECT_EQ(Runs(), "d@12");
  EXPECT_EQ(LiveHandlers(), 0);
}

// Run-times quests run exactly n times; period quests stop after their duration.
TEST_F(TimerQuestTest, RunTimesAndPeriodQuestsStopOnTime) {
  Run("tq:AddRunTimesQuest(log('r'), 1, 3) for t = 1, 10 do step(t) end");
  EXPECT_EQ(Runs(), "r@1 r@2 r@3");
  Run("runs = {} tq:AddPeriodQuest(log('p'), 2, 5) for t = 11, 20 do step(t) end");
  EXPECT_EQ(Runs(), "p@12 p@14");
  EXPECT_EQ(LiveHandlers(), 0);
}

// Endless quests repeat until they return true; a jump of many periods runs them once.
TEST_F(TimerQuestTest, EndlessQuestCatchesUpOnePeriodPerUpdate) {
  Run("count = 0 tq:AddPeriodQuest(function() count = count + 1 runs[#runs+1] = now return count == 4 end, 1, -1) "
      "step(1) step(11) step(11.5) step(12) step(13) step(14)");
  EXPECT_EQ(Runs(), "1 11 11.5 12");
  EXPECT_EQ(LiveHandlers(), 0);
}

// Cancelling a quest due in the same update (from inside another quest) must prevent its run.
TEST_F(TimerQuestTest, CancelInsideUpdatePreventsRun) {
  Run("local victim "
      "tq:AddDelayQuest(function() runs[#runs+1] = 'killer' tq:CancelQuest(victim) end, 1) "
      "victim = tq:AddDelayQuest(log('victim'), 1.5) "
      "tq:CancelQuest(9999) "
      "step(2) step(3) step(4)");
  EXPECT_EQ(Runs(), "killer");
  EXPECT_EQ(LiveHandlers(), 0);
}

// Errors inside a quest are contained and the quest keeps its schedule; Stop drops everything.
TEST_F(TimerQuestTest, ErrorsAreContainedAndStopDropsAll) {
  LogCapture log;
  Run("tq:AddRunTimesQuest(function() runs[#runs+1] = now error('quest failed') end, 1, 2) "
      "tq:AddDelayQuest(log('late'), 50) step(1) step(2) step(3) tq:Stop() step(60)");
  EXPECT_EQ(Runs(), "1 2");
  EXPECT_EQ(log.Count("quest failed"), 2);
  EXPECT_EQ(LiveHandlers(), 0);
}

// A quest stopping its own scheduler mid-update must not run the rest of that update.
TEST_F(TimerQuestTest, StopFromInsideAQuest) {
  Run("tq:AddDelayQuest(function() runs[#runs+1] = 'first' tq:Stop() end, 1) "
      "tq:AddDelayQuest(log('second'), 1.5) step(2) step(3)");
  EXPECT_EQ(Runs(), "first");
  EXPECT_EQ(LiveHandlers(), 0);
}

// The glue must reject wrong argument types with tolua's message instead of crashing.
TEST_F(TimerQuestTest, WrongArgumentsRaiseToluaErrors) {
  EXPECT_NE(luaL_dostring(L, "tq:AddDelayQuest(5, 1)"), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("error in function 'AddDelayQuest'"), std::string::npos)
      << lua_tostring(L, -1);
  lua_pop(L, 1);
  EXPECT_NE(luaL_dostring(L, "TimerQuest.Update(nil, 1, 0)"), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("Update"), std::string::npos) << lua_tostring(L, -1);
  lua_pop(L, 1);
  Run("local q = TimerQuest:new_local() q:AddDelayQuest(log('x'), 1) q = nil collectgarbage() collectgarbage()");
  EXPECT_EQ(LiveHandlers(), 0) << "a collected scheduler must drop its handlers";
}

// Ids are handed out from 1 upward per scheduler.
TEST_F(TimerQuestTest, IdsCountFromOne) {
  Run("a = tq:AddDelayQuest(log('a'), 1) b = tq:AddPeriodQuest(log('b'), 1, -1) "
      "other = TimerQuest:new() c = other:AddDelayQuest(log('c'), 1) other:delete()");
  Run("ids = a .. ',' .. b .. ',' .. c");
  lua_getglobal(L, "ids");
  EXPECT_STREQ(lua_tostring(L, -1), "1,2,1");
  lua_pop(L, 1);
}

}  // namespace
