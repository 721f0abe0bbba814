// Resource service costs, each against a baseline timed in the same run:
//  - 10,000 small file loads through ResObjManager::AsyncLoad until their
//    setResource calls, vs the same reads done synchronously in a loop, once
//    from a content database (source:0, as the game reads) and once from plain
//    files in a folder (source:1, a cheaper read, so the stricter ratio):
//    total_ratio, wall time over wall time (target <= 1.3), and main_share,
//    the GL thread's CPU time per delivered resource over the GL thread's CPU
//    time of one synchronous read (target < 0.05; issue_share is the part spent
//    inside the AsyncLoad calls). release_share (no target) is what deleting the
//    objects later costs the GL thread, outside main_share.
//  - the service alone in the steady state: operator new calls per request on
//    the GL thread (target 0 thanks to pooling) and on the worker (the file's
//    own bytes), and its main_share; main_allocs_per_asyncload above counts
//    what a new resource object costs on top (the object itself, which the
//    asset type creates; its listener list comes from the manager's pool).
// The ratios are printed again after the table, each with its target.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "content/ContentDatabaseSet.h"
#include "content/DbFileInfo.h"
#include "content/PathTool.h"
#include "content/Sqlite3Tool.h"
#include "engine/FileService.h"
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
void* operator new(std::size_t size, std::align_val_t align) {
  CountAllocation();
  const std::size_t alignment = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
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

// The same 10,000 small files twice: as plain files in a folder, and as
// records of a content database ("icon.sldb" holds the paths that begin with
// 'i'), compressed and enciphered as shipped content is.
struct Corpus {
  std::string root;
  std::vector<std::string> names;
  std::vector<unsigned> keys;
  ContentDatabaseSet databases;
  bool databaseOk = false;

  Corpus() {
    char pattern[] = "/tmp/gamecore_resbench_XXXXXX";
    root = std::string(mkdtemp(pattern)) + "/";
    // Image-like bytes: some repetition, far from all the same byte.
    std::mt19937 random(11);
    std::string bytes(kFileBytes, '\0');
    for (char& c : bytes) c = static_cast<char>("rgbaRGBA0123"[random() % 12]);
    engine::FileService::sharedFileService()->setExternalStoragePath(root + "ext");
    sqlite3* db = Sqlite3Tool::CreateDb((root + "ext/icon.sldb").c_str());
    databaseOk = db && Sqlite3Tool::BeginTransition(db);
    for (int i = 0; i < kFiles; ++i) {
      const std::string folder = "icons/" + std::to_string(i / 500) + "/";
      std::filesystem::create_directories(root + folder);
      names.push_back(folder + "icon" + std::to_string(i) + ".png");
      keys.push_back(ResKeyOf(names.back().c_str()));
      std::ofstream(root + names.back(), std::ios::binary) << bytes;
      if (databaseOk) {
        DbFileInfo info;
        info.SetHashInfo(PathTool::GetPathHashInfo(names.back().c_str()));
        info.file_name = names.back();
        info.version = 1;
        databaseOk = Sqlite3Tool::ReplaceFileInfoToDb(db, info, bytes.data(), kFileBytes, true, true);
      }
    }
    if (db) {
      databaseOk = databaseOk && Sqlite3Tool::CommitTransition(db);
      Sqlite3Tool::CloseDb(db);
    }
    const char* const open[] = {"icon.sldb", nullptr};
    databaseOk = databaseOk && databases.OpenPatchDB(open, false);
  }
  ~Corpus() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

// Reads through the content databases as the file service's database mode
// does (the worker's reads use the second scratch path).
class DatabaseSource : public IResFileSource {
 public:
  explicit DatabaseSource(ContentDatabaseSet& databases) : m_databases(databases) {}
  unsigned char* ReadResFile(const char* name, unsigned long* size, bool onWorker) override {
    return m_databases.getFileDataFromDB(name, size, "rb", onWorker);
  }

 private:
  ContentDatabaseSet& m_databases;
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
    ResObj* res = new BenchRes(name, key, this);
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

struct SyncCost {
  double wall = 0;
  double cpu = 0;  // the calling thread's CPU time: what the async side is compared with
  SyncCost& operator+=(const SyncCost& other) {
    wall += other.wall;
    cpu += other.cpu;
    return *this;
  }
};

SyncCost SyncReads(IResFileSource& source, const Corpus& corpus) {
  const double cpuStart = ThreadCpuSeconds();
  const auto start = Clock::now();
  for (const std::string& name : corpus.names) {
    unsigned long size = 0;
    unsigned char* bytes = source.ReadResFile(name.c_str(), &size, false);
    benchmark::DoNotOptimize(bytes);
    delete[] bytes;
  }
  return SyncCost{Seconds(start, Clock::now()), ThreadCpuSeconds() - cpuStart};
}

// The figures with their targets, printed once the table is done.
struct LoadFigures {
  bool ran = false;
  double syncReadNs = 0, mainNsPerLoad = 0;
  double totalRatio = 0, mainShare = 0, issueShare = 0, releaseShare = 0;
  double mainAllocsPerLoad = 0, workerAllocsPerLoad = 0;
};
enum LoadSource { kFromDatabase = 0, kFromFolder = 1 };
const char* const kSourceNames[] = {"a content database", "plain files in a folder"};
struct Summary {
  LoadFigures loads[2];
  bool steadyRan = false;
  double steadyMainShare = 0, mainAllocs = 0, workerAllocs = 0;
};
Summary g_summary;

void PrintSummary() {
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf("\nresource service, each against the same reads done synchronously in this run:\n");
  for (int which = 0; which < 2; ++which) {
    const LoadFigures& f = g_summary.loads[which];
    if (!f.ran) continue;
    std::printf(" 10,000 AsyncLoads of small files from %s:\n", kSourceNames[which]);
    std::printf("  AsyncLoad total time / sync total time:            %6.3f  (target <= 1.30, %s)\n", f.totalRatio,
                verdict(f.totalRatio <= 1.3));
    std::printf("  GL-thread CPU per delivered resource / sync read:  %6.3f  (target <  0.05, %s)\n", f.mainShare,
                verdict(f.mainShare < 0.05));
    std::printf("    of which inside AsyncLoad:                       %6.3f\n", f.issueShare);
    std::printf("    (%.0f ns per delivered resource, %.0f ns per synchronous read)\n", f.mainNsPerLoad,
                f.syncReadNs);
    std::printf("  later release per resource / sync read:            %6.3f  (no target)\n", f.releaseShare);
    std::printf("  GL-thread allocations per AsyncLoad:               %8.5f  (the first round fills the pools)\n",
                f.mainAllocsPerLoad);
    std::printf("  worker allocations per AsyncLoad:                  %8.5f  (the file's bytes: 1)\n",
                f.workerAllocsPerLoad);
  }
  if (g_summary.steadyRan) {
    std::printf(" the service alone (no resource objects), steady state, plain files:\n");
    std::printf("  GL-thread CPU per request / sync read:             %6.3f\n", g_summary.steadyMainShare);
    // A few list regrowths over the run (a frame finishing more requests than
    // any before) are not per-request allocations.
    std::printf("  GL-thread allocations per request:                 %8.5f  (target 0, %s)\n",
                g_summary.mainAllocs, verdict(g_summary.mainAllocs < 1e-3));
    std::printf("  worker allocations per request:                    %6.3f  (the file's bytes: 1)\n",
                g_summary.workerAllocs);
  }
}

// Pumps frames a millisecond apart (a busy frame is longer than that) and
// returns the GL thread's CPU time spent in the frames' work. The waits between
// frames stand for the rest of a game frame: their own CPU (the sleep's system
// calls and wake-ups) is not the service's and is left out.
template <typename Done>
double PumpFrames(ResService* service, ResObjManager* manager, Done done, long long* frames) {
  double work = 0;
  while (!done()) {
    const double start = ThreadCpuSeconds();
    service->update(0.016f);
    if (manager) manager->update(0.016f);
    work += ThreadCpuSeconds() - start;
    ++*frames;
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return work;
}

void BM_AsyncLoadVsSyncReads(benchmark::State& state) {
  t_isMain = true;
  Corpus& corpus = SharedCorpus();
  const int which = static_cast<int>(state.range(0));
  if (which == kFromDatabase && !corpus.databaseOk) {
    state.SkipWithError("could not build the content database");
    return;
  }
  DirectoryResFileSource folder(corpus.root);
  DatabaseSource database(corpus.databases);
  IResFileSource& source = which == kFromDatabase ? static_cast<IResFileSource&>(database) : folder;
  ResService* service = ResService::sharedResService();
  service->SetFileSource(&source);
  service->Start();
  auto* manager = new BenchManager;
  SyncReads(source, corpus);  // page cache warm for both sides

  SyncCost syncTotal;
  double asyncTotal = 0, mainCpuTotal = 0, issueCpu = 0, releaseCpu = 0;
  long long frames = 0;
  long long mainAllocs = 0, workerAllocs = 0;
  for (auto _ : state) {
    const SyncCost sync = SyncReads(source, corpus);
    Counter counter;
    const long long mainBefore = g_mainAllocs.load(), workerBefore = g_otherAllocs.load();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (const std::string& name : corpus.names) {
      ResObj* res = nullptr;
      manager->AsyncLoad(name.c_str(), ResObj::Listner(&counter, nullptr), res);
    }
    const double issue = ThreadCpuSeconds() - cpuStart;  // the AsyncLoad calls alone
    const double frameWork = PumpFrames(service, manager, [&] { return counter.calls >= kFiles; }, &frames);
    const double async = Seconds(start, Clock::now());
    issueCpu += issue;
    mainCpuTotal += issue + frameWork;
    mainAllocs += g_mainAllocs.load() - mainBefore;
    workerAllocs += g_otherAllocs.load() - workerBefore;
    if (counter.calls != kFiles) state.SkipWithError("a load failed");
    state.SetIterationTime(async);
    syncTotal += sync;
    asyncTotal += async;
    const double releaseStart = ThreadCpuSeconds();
    manager->DestroyAll();
    releaseCpu += ThreadCpuSeconds() - releaseStart;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sync_ms"] = syncTotal.wall / n * 1e3;
  state.counters["async_ms"] = asyncTotal / n * 1e3;
  state.counters["total_ratio"] = asyncTotal / syncTotal.wall;  // target <= 1.3
  // GL-thread CPU per delivered resource over the GL thread's CPU for one
  // synchronous read (both runs read the same 10,000 files, so the counts cancel).
  state.counters["main_share"] = mainCpuTotal / syncTotal.cpu;  // target < 0.05
  state.counters["issue_share"] = issueCpu / syncTotal.cpu;
  state.counters["release_share"] = releaseCpu / syncTotal.cpu;
  state.counters["frames"] = static_cast<double>(frames) / n;
  state.counters["main_allocs_per_asyncload"] = static_cast<double>(mainAllocs) / (n * kFiles);
  state.counters["worker_allocs_per_asyncload"] = static_cast<double>(workerAllocs) / (n * kFiles);
  LoadFigures& f = g_summary.loads[which];
  f.ran = true;
  f.syncReadNs = syncTotal.cpu / (n * kFiles) * 1e9;
  f.mainNsPerLoad = mainCpuTotal / (n * kFiles) * 1e9;
  f.totalRatio = state.counters["total_ratio"];
  f.mainShare = state.counters["main_share"];
  f.issueShare = state.counters["issue_share"];
  f.releaseShare = state.counters["release_share"];
  f.mainAllocsPerLoad = state.counters["main_allocs_per_asyncload"];
  f.workerAllocsPerLoad = state.counters["worker_allocs_per_asyncload"];
  manager->release();
  ResService::PurgeSharedResService();
}
BENCHMARK(BM_AsyncLoadVsSyncReads)
    ->ArgName("source")  // 0: a content database, 1: plain files in a folder
    ->Arg(kFromDatabase)
    ->Arg(kFromFolder)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_SteadyStateRequestAllocations(benchmark::State& state) {
  t_isMain = true;
  Corpus& corpus = SharedCorpus();
  DirectoryResFileSource source(corpus.root);
  ResService* service = ResService::sharedResService();
  service->SetFileSource(&source);
  service->Start();
  ReusedListener listener;
  long long frames = 0;
  // The GL thread's CPU for one round: the requests and the frames' work.
  auto round = [&] {
    listener.delivered = 0;
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kFiles; ++i)
      service->RequestAsyncLoad(corpus.names[i].c_str(), corpus.keys[i], &listener);
    const double issue = ThreadCpuSeconds() - start;
    return issue + PumpFrames(service, nullptr, [&] { return listener.delivered >= kFiles; }, &frames);
  };
  round();  // fills the request pool and sizes the queues
  long long mainAllocs = 0, workerAllocs = 0;
  double mainCpu = 0;
  SyncCost syncTotal;
  for (auto _ : state) {
    state.PauseTiming();
    syncTotal += SyncReads(source, corpus);
    state.ResumeTiming();
    const long long mainBefore = g_mainAllocs.load(), otherBefore = g_otherAllocs.load();
    mainCpu += round();
    mainAllocs += g_mainAllocs.load() - mainBefore;
    workerAllocs += g_otherAllocs.load() - otherBefore;
  }
  // The service alone (no resource objects): GL-thread CPU per request over one
  // synchronous read.
  state.counters["main_share"] = mainCpu / syncTotal.cpu;
  const double requests = static_cast<double>(state.iterations()) * kFiles;
  state.counters["main_allocs_per_request"] = static_cast<double>(mainAllocs) / requests;  // target 0
  state.counters["worker_allocs_per_request"] = static_cast<double>(workerAllocs) / requests;  // the file bytes
  g_summary.steadyRan = true;
  g_summary.steadyMainShare = state.counters["main_share"];
  g_summary.mainAllocs = state.counters["main_allocs_per_request"];
  g_summary.workerAllocs = state.counters["worker_allocs_per_request"];
  ResService::PurgeSharedResService();
}
BENCHMARK(BM_SteadyStateRequestAllocations)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
