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
  benchmark::Shutdown();
  return 0;
}
