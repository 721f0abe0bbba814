#include "engine/Log.h"
#include "engine/Timer.h"
#include "engine/TimerHolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

struct timeval g_fake = {1000, 0};
bool g_fail = false;

int FakeClock(struct timeval* out) {
  if (g_fail) return -1;
  *out = g_fake;
  return 0;
}

void Collect(const char* line, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); }

}  // namespace

// Catches a lost microsecond borrow, an unclamped backwards step and
// GetNowTimeI rounding instead of truncating to whole seconds.
TEST(TimerHolderTest, NowDeltaAndMilliseconds) {
  g_fail = false;
  g_fake = {1000, 900000};
  TimerHolder holder(&FakeClock);
  g_fake = {1003, 800000};  // 2.9 s later
  holder.Update();
  EXPECT_NEAR(holder.GetNowTime(), 2.9, 1e-5);
  EXPECT_NEAR(holder.GetLastElapseTime(), 2.9f, 1e-5);
  EXPECT_EQ(holder.GetNowTimeI(), 2000u);
  g_fake = {1003, 816667};
  holder.Update();
  EXPECT_NEAR(holder.GetLastElapseTime(), 0.016667f, 1e-5);
  g_fake = {1002, 0};  // the wall clock stepped back
  holder.Update();
  EXPECT_EQ(holder.GetLastElapseTime(), 0.0f);
}

// Catches a failing clock read that keeps the old dt or is not logged.
TEST(TimerHolderTest, FailingClockGivesZeroAndLogs) {
  g_fail = false;
  g_fake = {50, 0};
  TimerHolder holder(&FakeClock);
  g_fake = {51, 0};
  holder.Update();
  ASSERT_GT(holder.GetLastElapseTime(), 0.5f);
  std::vector<std::string> lines;
  SetLogLineHook(&Collect, &lines);
  g_fail = true;
  holder.Update();
  SetLogLineHook(nullptr, nullptr);
  g_fail = false;
  EXPECT_EQ(holder.GetLastElapseTime(), 0.0f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "error in gettimeofday");
}

// Catches a stopwatch that does not advance or resets wrongly.
TEST(TimerTest, MeasuresElapsedMicroseconds) {
  Timer t;
  struct timespec ts = {0, 20 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  uint32_t us = t.getMicroseconds();
  EXPECT_GE(us, 20000u);
  EXPECT_LT(us, 2000000u);
  t.reset();
  EXPECT_LT(t.getMicroseconds(), us);
}
