// Native-to-script call cost: a call by handler id with two number arguments
// through the script host, against the bare Lua C API sequence doing the same
// work (rawgeti, two pushes, pcall) in the same run. Target: within 1.3x.
#include <benchmark/benchmark.h>

#include <chrono>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/ScriptHost.h"
#include "script/toluafix.h"

namespace {

// Calls per timed batch: long enough for the clock, short enough to interleave well.
constexpr int kBatch = 2000;

void BM_CallByHandler(benchmark::State& state) {
  ScriptHost::Options options;
  options.totalMemoryMB = 2048;
  ScriptHost* host = ScriptHost::Create(options);
  lua_State* L = host->GetLuaState();
  luaL_dostring(L, "sum = 0 function F(a, b) sum = sum + a + b return 1 end");
  lua_getglobal(L, "F");
  const int handler = toluafix_ref_function(L, -1, 0);
  lua_settop(L, 0);

  // The baseline: the same function held by a plain registry reference, called
  // with no checks and no error handler.
  lua_getglobal(L, "F");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  double rawSeconds = 0;
  double hostSeconds = 0;
  long long checksum = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushnumber(L, i);
      lua_pushnumber(L, 2);
      lua_pcall(L, 2, 1, 0);
      checksum += lua_tointeger(L, -1);
      lua_pop(L, 1);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      host->PushFloat(i);
      host->PushFloat(2);
      checksum += host->ExecuteFunctionByHandler(handler, 2);
    }
    auto t2 = std::chrono::steady_clock::now();
    rawSeconds += std::chrono::duration<double>(t1 - t0).count();
    hostSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(checksum);
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["raw_ns_per_call"] = rawSeconds / calls * 1e9;
  state.counters["host_ns_per_call"] = hostSeconds / calls * 1e9;
  state.counters["ratio_to_raw"] = hostSeconds / rawSeconds;
  state.counters["target_ratio"] = 1.3;
  ScriptHost::Purge();
}
BENCHMARK(BM_CallByHandler)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
