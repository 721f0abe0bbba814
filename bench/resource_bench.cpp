// Resource service costs, each against a baseline timed in the same run:
//  - 10,000 small file loads through ResObjManager::AsyncLoad until their
//    setResource calls, vs the same reads done synchronously in a loop:
//    total_ratio (target <= 1.3) and main_share, the GL thread's CPU per
//    delivered resource over one synchronous read (target < 0.05; issue_share
//    is the part spent inside the AsyncLoad calls)
//  - the service alone in the steady state: operator new calls per request on
//    the GL thread (target 0 thanks to pooling) and on the worker (the file's
//    own bytes), and its main_share; allocs_per_asyncload above counts what a
//    new resource object costs on top (the object, its listener list).
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "resource/DirectoryResFileSource.h"
#include "resource/ResKey.h"
#include "resource/ResObjManager.h"
#include "resource/ResService.h"

// The replaced operators below pair malloc with free themselves; GCC cannot see
// that through inlining and warns about every new/delete in this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long long> g_mainAllocs{0};
std::atomic<long long> g_otherAllocs{0};
thread_local bool t_isMain = false;

void CountAllocation() {
  if (t_isMain) {
    g_mainAllocs.fetch_add(1, std::memory_order_relaxed);
  } else {
    g_otherAllocs.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  CountAllocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  CountAllocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  CountAllocation();
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  CountAllocation();
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kFiles = 10000;
// Small assets: icons, short scripts, frame sheets.
constexpr int kFileBytes = 512;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Corpus {
  std::string root;
  std::vector<std::string> names;
  std::vector<unsigned> keys;

  Corpus() {
    char pattern[] = "/tmp/gamecore_resbench_XXXXXX";
    root = std::string(mkdtemp(pattern)) + "/";
    const std::string bytes(kFileBytes, 'r');
    for (int i = 0; i < kFiles; ++i) {
      const std::string folder = "icons/" + std::to_string(i / 500) + "/";
      std::filesystem::create_directories(root + folder);
      names.push_back(folder + "icon" + std::to_string(i) + ".png");
      keys.push_back(ResKeyOf(names.back().c_str()));
      std::ofstream(root + names.back(), std::ios::binary) << bytes;
    }
  }
  ~Corpus() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Corpus& SharedCorpus() {
  static Corpus corpus;
  return corpus;
}

class BenchRes : public ResObj {
 public:
  using ResObj::ResObj;
  ~BenchRes() override { Unload(); }
};

class BenchManager : public ResObjManager {
 public:
  ResObj* Create(const char* name, unsigned key) override {
    ResObj* res = new BenchRes(name, this);
    AddResource(res);
    return res;
  }
};

class Counter : public ResourceProtocol {
 public:
  void setResource(ResObj* res, void*) override { calls += res->IsOk() ? 1 : 1000000; }
  int calls = 0;
};

// Kept by the caller, so the service's Free() does not delete it.
class ReusedListener : public IResourceLoadListner {
 public:
  void OperationCompleted(unsigned, ResLoadInfo& info) override { delivered += info.status == RES_STATUS_OK; }
  void Free() override {}
  int delivered = 0;
};

double SyncReadSeconds(DirectoryResFileSource& source, const Corpus& corpus) {
  const auto start = Clock::now();
  for (const std::string& name : corpus.names) {
    unsigned long size = 0;
    unsigned char* bytes = source.ReadResFile(name.c_str(), &size, false);
    benchmark::DoNotOptimize(bytes);
    delete[] bytes;
  }
  return Seconds(start, Clock::now());
}

// Pumps frames a millisecond apart (a busy frame is longer than that), so the main thread's
// CPU time is the service's work rather than a spin.
template <typename Done>
void PumpFrames(ResService* service, ResObjManager* manager, Done done) {
  while (!done()) {
    service->update(0.016f);
    if (manager) manager->update(0.016f);
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void BM_AsyncLoadVsSyncReads(benchmark::State& state) {
  t_isMain = true;
  Corpus& corpus = SharedCorpus();
  DirectoryResFileSource source(corpus.root);
  ResService* service = ResService::sharedResService();
  service->SetFileSource(&source);
  service->Start();
  auto* manager = new BenchManager;
  SyncReadSeconds(source, corpus);  // page cache warm for both sides

  double syncTotal = 0, asyncTotal = 0, mainCpuTotal = 0, issueCpu = 0;
  long long managerAllocs = 0;
  for (auto _ : state) {
    const double sync = SyncReadSeconds(source, corpus);
    Counter counter;
    const long long allocsBefore = g_mainAllocs.load() + g_otherAllocs.load();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (const std::string& name : corpus.names) {
      ResObj* res = nullptr;
      manager->AsyncLoad(name.c_str(), ResObj::Listner(&counter, nullptr), res);
    }
    issueCpu += ThreadCpuSeconds() - cpuStart;  // the AsyncLoad calls alone
    PumpFrames(service, manager, [&] { return counter.calls >= kFiles; });
    const double async = Seconds(start, Clock::now());
    mainCpuTotal += ThreadCpuSeconds() - cpuStart;
    managerAllocs += g_mainAllocs.load() + g_otherAllocs.load() - allocsBefore;
    if (counter.calls != kFiles) state.SkipWithError("a load failed");
    state.SetIterationTime(async);
    syncTotal += sync;
    asyncTotal += async;
    manager->DestroyAll();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sync_ms"] = syncTotal / n * 1e3;
  state.counters["async_ms"] = asyncTotal / n * 1e3;
  state.counters["total_ratio"] = asyncTotal / syncTotal;  // target <= 1.3
  // Main-thread CPU per delivered resource over the cost of one synchronous read.
  state.counters["main_share"] = (mainCpuTotal / (n * kFiles)) / (syncTotal / (n * kFiles));  // target < 0.05
  state.counters["issue_share"] = issueCpu / syncTotal;
  state.counters["allocs_per_asyncload"] = static_cast<double>(managerAllocs) / (n * kFiles);
  manager->release();
  ResService::PurgeSharedResService();
}
BENCHMARK(BM_AsyncLoadVsSyncReads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SteadyStateRequestAllocations(benchmark::State& state) {
  t_isMain = true;
  Corpus& corpus = SharedCorpus();
  DirectoryResFileSource source(corpus.root);
  ResService* service = ResService::sharedResService();
  service->SetFileSource(&source);
  service->Start();
  ReusedListener listener;
  auto round = [&] {
    listener.delivered = 0;
    for (int i = 0; i < kFiles; ++i)
      service->RequestAsyncLoad(corpus.names[i].c_str(), corpus.keys[i], &listener);
    PumpFrames(service, nullptr, [&] { return listener.delivered >= kFiles; });
  };
  round();  // fills the request pool and sizes the queues
  long long mainAllocs = 0, workerAllocs = 0;
  double mainCpu = 0, syncTotal = 0;
  for (auto _ : state) {
    state.PauseTiming();
    syncTotal += SyncReadSeconds(source, corpus);
    state.ResumeTiming();
    const long long mainBefore = g_mainAllocs.load(), otherBefore = g_otherAllocs.load();
    const double cpuStart = ThreadCpuSeconds();
    round();
    mainCpu += ThreadCpuSeconds() - cpuStart;
    mainAllocs += g_mainAllocs.load() - mainBefore;
    workerAllocs += g_otherAllocs.load() - otherBefore;
  }
  // The service alone (no resource objects): GL-thread CPU per request over one
  // synchronous read.
  state.counters["main_share"] = mainCpu / syncTotal;
  const double requests = static_cast<double>(state.iterations()) * kFiles;
  state.counters["main_allocs_per_request"] = static_cast<double>(mainAllocs) / requests;  // target 0
  state.counters["worker_allocs_per_request"] = static_cast<double>(workerAllocs) / requests;  // the file bytes
  ResService::PurgeSharedResService();
}
BENCHMARK(BM_SteadyStateRequestAllocations)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
