// Native-to-script call cost: a call by handler id with two number arguments
// through the script host, against the bare Lua C API sequence doing the same
// work (rawgeti, two pushes, pcall) in the same run. Target: within 1.3x.
// Launch to first frame of the demo package in gamecore-host, against a package
// whose scripts do nothing, both headless and cold.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/ScriptHost.h"
#include "script/toluafix.h"

namespace {

// Calls per timed batch: long enough for the clock, short enough to interleave well.
constexpr int kBatch = 2000;

// The last call-by-handler run, printed once after all benchmarks.
struct CallSummary {
  double host = 0, raw = 0, argsFirst = 0, byHandler = 0, lookup = 0;
} g_callSummary;

// Nanoseconds per call of one timed loop of kBatch calls.
template <typename Step>
double NsPerCall(Step step) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kBatch; ++i) step(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kBatch * 1e9;
}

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
  lua_getfield(L, LUA_REGISTRYINDEX, "toluafix_refid_function_mapping");
  const int mappingRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushliteral(L, "__G__TRACKBACK__");
  const int nameRef = luaL_ref(L, LUA_REGISTRYINDEX);

  // What the host must do beyond the baseline, one step added at a time, as
  // bare API sequences: shows where the host's extra time goes.
  long long checksum = 0;
  auto raw = [&](int i) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, i);
    lua_pushnumber(L, 2);
    lua_pcall(L, 2, 1, 0);
    checksum += lua_tointeger(L, -1);
    lua_pop(L, 1);
  };
  auto host_call = [&](int i) {
    host->PushFloat(i);
    host->PushFloat(2);
    checksum += host->ExecuteFunctionByHandler(handler, 2);
  };
  // Arguments first, then the function moved below them.
  auto args_first = [&](int i) {
    lua_pushnumber(L, i);
    lua_pushnumber(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_insert(L, -3);
    lua_pcall(L, 2, 1, 0);
    checksum += lua_tointeger(L, -1);
    lua_settop(L, 0);
  };
  // ... looked up in the handler table and checked to be a function.
  auto by_handler = [&](int i) {
    lua_pushnumber(L, i);
    lua_pushnumber(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mappingRef);
    lua_rawgeti(L, -1, handler);
    if (lua_type(L, -1) != LUA_TFUNCTION) return;
    lua_replace(L, -2);
    lua_insert(L, -3);
    lua_pcall(L, 2, 1, 0);
    checksum += lua_tointeger(L, -1);
    lua_settop(L, 0);
  };
  // ... with the error handler read from the globals (absent here).
  auto with_handler_lookup = [&](int i) {
    lua_pushnumber(L, i);
    lua_pushnumber(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mappingRef);
    lua_rawgeti(L, -1, handler);
    if (lua_type(L, -1) != LUA_TFUNCTION) return;
    lua_replace(L, -2);
    lua_insert(L, -3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, nameRef);
    lua_rawget(L, LUA_GLOBALSINDEX);
    int errorHandler = 0;
    if (lua_type(L, -1) == LUA_TFUNCTION) {
      lua_insert(L, -4);
      errorHandler = -4;
    } else {
      lua_pop(L, 1);
    }
    lua_pcall(L, 2, 1, errorHandler);
    checksum += lua_tointeger(L, -1);
    lua_settop(L, 0);
  };

  double rawNs = 0, hostNs = 0, argsFirstNs = 0, byHandlerNs = 0, lookupNs = 0;
  for (auto _ : state) {
    rawNs += NsPerCall(raw);
    hostNs += NsPerCall(host_call);
    argsFirstNs += NsPerCall(args_first);
    byHandlerNs += NsPerCall(by_handler);
    lookupNs += NsPerCall(with_handler_lookup);
  }
  benchmark::DoNotOptimize(checksum);
  const double runs = static_cast<double>(state.iterations());
  rawNs /= runs;
  hostNs /= runs;
  state.counters["raw_ns_per_call"] = rawNs;
  state.counters["host_ns_per_call"] = hostNs;
  state.counters["ratio_to_raw"] = hostNs / rawNs;
  state.counters["target_ratio"] = 1.3;
  g_callSummary = {hostNs, rawNs, argsFirstNs / runs, byHandlerNs / runs, lookupNs / runs};
  ScriptHost::Purge();
}
BENCHMARK(BM_CallByHandler)->Unit(benchmark::kMillisecond);

// Launch to first frame as the host reports it, in a fresh process each time
// (shaders, textures and the script state all start cold, as on a device).
double LaunchInFreshProcess(const std::string& package) {
  const std::string command = std::string("EGL_PLATFORM=surfaceless ") + GAMECORE_BINARY_DIR +
                              "/tools/gamecore-host/gamecore-host " + package + " --frames 1 --no-pacing 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512] = {};
  double ms = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (const char* at = std::strstr(line, "launch_to_first_frame_ms=")) ms = std::atof(at + 25);
  }
  pclose(pipe);
  return ms;
}

void BM_LaunchToFirstFrame(benchmark::State& state) {
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("empty_game_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty / "assets/scripts");
  std::ofstream(empty / "assets/scripts/main.lua") << "function Start() end\nfunction Update() end\n";
  const std::string demo = std::string(GAMECORE_SOURCE_DIR) + "/demo";

  double demoMs = 0;
  double emptyMs = 0;
  for (auto _ : state) {
    const double e = LaunchInFreshProcess(empty.string());
    const double d = LaunchInFreshProcess(demo);
    if (e < 0 || d < 0) {
      state.SkipWithError("gamecore-host did not report a launch");
      break;
    }
    emptyMs += e;
    demoMs += d;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["demo_ms"] = demoMs / runs;
  state.counters["empty_package_ms"] = emptyMs / runs;
  state.counters["ratio_to_empty"] = emptyMs > 0 ? demoMs / emptyMs : 0;
  std::filesystem::remove_all(empty);
}
BENCHMARK(BM_LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const CallSummary& c = g_callSummary;
  if (c.raw > 0) {
    std::printf(
        "\ncall by handler: host %.1f ns, raw %.1f ns, ratio %.2f (target <= 1.30)\n"
        "  the same work as bare API steps: arguments first %.1f, + handler table %.1f,"
        " + error handler lookup %.1f ns\n",
        c.host, c.raw, c.host / c.raw, c.argsFirst, c.byHandler, c.lookup);
  }
  benchmark::Shutdown();
  return 0;
}
