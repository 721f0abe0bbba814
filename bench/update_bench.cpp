// Update costs, each against a baseline timed in the same run:
//  - merging a patch database of 5,000 records into the six content databases
//    vs SQLite copying the same rows with one INSERT OR REPLACE ... SELECT per
//    database over the attached patch (reported as ratio_to_sqlite)
//  - a 64 MiB download from nginx on loopback through the resource service
//    into a file vs the curl command fetching the same file from the same
//    server (target ratio_to_curl <= 1.2)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HttpPeers.h"
#include "content/ContentDatabaseSet.h"
#include "content/PathTool.h"
#include "content/Sqlite3Tool.h"
#include "content/VersionTasks.h"
#include "engine/FileService.h"
#include "resource/ResKey.h"
#include "resource/ResService.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Records of a typical patch: a few hundred bytes of stored content each.
constexpr int kPatchRecords = 5000;
// The whole patch carries 5,000 x 600 = 3,000,000 bytes of content, and the records share one
// body.
constexpr std::size_t kRecordBytes = 600;
// Large enough that the transfer, not process start-up, dominates curl's time.
constexpr std::size_t kDownloadBytes = 64u << 20;

// A file name's first letter decides which database its record belongs to. Position i here pairs
// with targets[i], and the loops below count to six, so the string's length and order must stay in
// step with them.
const char* const kLetters = "seuwim";

struct MergeWorld {
  httptest::ScratchDir dir;
  std::string patch;
  std::vector<std::string> targets;

  MergeWorld() {
    patch = dir.File("patch.sldb");
    sqlite3* db = Sqlite3Tool::CreateDb(patch.c_str());
    // One transaction spans the 5,000 writes, so SQLite does not commit, and sync, once per
    // record.
    Sqlite3Tool::BeginTransition(db);
    const std::vector<unsigned char> body = httptest::PatternBytes(kRecordBytes, 3);
    for (int i = 0; i < kPatchRecords; ++i) {
      DbFileInfo info;
      // The letters rotate: i = 0 gives "sx/file0.bin" and i = 7 gives "ex/file7.bin". As 5,000 =
      // 6 x 833 + 2, "s" and "e" get 834 records and the other four 833.
      info.file_name = std::string(1, kLetters[i % 6]) + "x/file" + std::to_string(i) + ".bin";
      // The hash is taken from file_name, so the name has to be set first.
      info.SetHashInfo(PathTool::GetPathHashInfo(info.file_name.c_str()));
      info.version = 2;
      info.file_md5 = "0123456789abcdef0123456789abcdef";
      Sqlite3Tool::ReplaceFileInfoToDb(db, info, body.data(), unsigned(body.size()), false, true);
    }
    Sqlite3Tool::CommitTransition(db);
    Sqlite3Tool::CloseDb(db);
    for (int i = 0; i < 6; ++i) {
      targets.push_back(dir.File(std::string(1, kLetters[i]) + ".sldb"));
      // Only the file is wanted here. Both merges reopen it by path, so the handle is closed at
      // once.
      Sqlite3Tool::CloseDb(Sqlite3Tool::CreateDb(targets.back().c_str()));
    }
  }
};

// Opening and closing each target is inside the timed span, as in OurMerge, so the two times cover
// the same work.
double SqliteCopy(MergeWorld& world) {
  const auto start = Clock::now();
  for (int i = 0; i < 6; ++i) {
    sqlite3* db = nullptr;
    sqlite3_open(world.targets[i].c_str(), &db);
    // SELECT * matches columns by position, so file_info needs the same column order in both
    // files. DETACH follows COMMIT because SQLite will not detach a database that an open
    // transaction uses.
    const std::string sql = "ATTACH '" + world.patch + "' AS p; BEGIN; "
                            "INSERT OR REPLACE INTO main.file_info SELECT * FROM p.file_info "
                            "WHERE substr(file_name, 1, 1) = '" + std::string(1, kLetters[i]) + "'; COMMIT; DETACH p;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  return Seconds(start, Clock::now());
}

double OurMerge(MergeWorld& world) {
  const auto start = Clock::now();
  sqlite3* slots[Sqlite3Tool::kLetterSlots] = {};
  // LetterSlot, not i, picks the array index. Slots that belong to none of the six letters stay
  // null.
  for (int i = 0; i < 6; ++i) slots[Sqlite3Tool::LetterSlot(kLetters[i])] = Sqlite3Tool::OpenDb(world.targets[i].c_str(), true);
  sqlite3* patch = Sqlite3Tool::OpenDb(world.patch.c_str(), false);
  if (!MergePatchIntoSlots(slots, patch, false)) std::fprintf(stderr, "merge failed\n");
  Sqlite3Tool::CloseDb(patch);
  for (sqlite3* db : slots) Sqlite3Tool::CloseDb(db);
  return Seconds(start, Clock::now());
}

// Both sides write to the same six files, ours first in each iteration, and nothing resets them in
// between.
void BM_MergePatchDatabase(benchmark::State& state) {
  MergeWorld world;
  // As in the game, every merged record queues a progress record.
  ResService* service = ResService::sharedResService();
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double t = OurMerge(world);
    // With UseManualTime, the reported time is this value alone. The update call and the SQLite
    // copy come after t is taken and stay out of it.
    state.SetIterationTime(t);
    ours += t;
    service->update(0);
    baseline += SqliteCopy(world);
  }
  ResService::PurgeSharedResService();
  state.counters["records"] = kPatchRecords;
  state.counters["ratio_to_sqlite"] = ours / baseline;
}
BENCHMARK(BM_MergePatchDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// Passes the final status out through an int owned by the requester. Free deletes the object, so
// it must be created with new.
class Listener : public IResourceLoadListner {
 public:
  explicit Listener(int* status) : m_status(status) {}
  void OperationCompleted(unsigned, ResLoadInfo& info) override { *m_status = info.status; }
  void Free() override { delete this; }

 private:
  int* m_status;
};

double ServiceDownload(const std::string& url, const std::string& path) {
  std::remove(path.c_str());
  ResService* service = ResService::sharedResService();
  // -1 means still pending, so the wait loop relies on no completion status having that value.
  int status = -1;
  const auto start = Clock::now();
  service->RequestAsyncLoad(url.c_str(), ResKeyOf(url.c_str()), new Listener(&status), 0, true, RES_REQUEST_DOWNLOAD,
                            path.c_str());
  // A frame loop as the game runs it, bounded.
  while (status == -1 && Seconds(start, Clock::now()) < 60) {
    // The step passed is fixed, whatever time really went by. Completion can be noticed one sleep
    // late, which counts against the service.
    service->update(0.016f);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const double t = Seconds(start, Clock::now());
  // The size is read only after an OK status, since file_size throws when the file does not exist.
  if (status != RES_STATUS_OK || std::filesystem::file_size(path) != kDownloadBytes)
    std::fprintf(stderr, "download failed (%d)\n", status);
  return t;
}

double CurlDownload(const std::string& url, const std::string& path) {
  std::remove(path.c_str());
  const std::string command = "curl -s -o '" + path + "' '" + url + "'";
  const auto start = Clock::now();
  // std::system waits for the shell to end, so the time includes starting the shell and curl.
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "curl failed\n");
  return Seconds(start, Clock::now());
}

void BM_DownloadThroughput(benchmark::State& state) {
  httptest::ScratchDir dir;
  std::filesystem::create_directories(dir.File("www"));
  httptest::WriteFile(dir.File("www/big.bin"), httptest::PatternBytes(kDownloadBytes, 5));
  httptest::ServerProcess nginx;
  if (!nginx.StartNginx(dir.File("www"), dir.path())) {
    state.SkipWithError("nginx could not be started");
    // SkipWithError only marks the run as failed, so the function has to leave by itself before
    // the loop.
    return;
  }
  // Started once before the loop, so start-up is not charged to a download.
  ResService::sharedResService()->Start();
  const std::string url = nginx.Url("/big.bin");
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double t = ServiceDownload(url, dir.File("ours.bin"));
    state.SetIterationTime(t);
    ours += t;
    baseline += CurlDownload(url, dir.File("curl.bin"));
  }
  ResService::PurgeSharedResService();
  // Five runs of 67,108,864 bytes give 335,544,320. Divided by the manual time, this is the
  // service's throughput, without curl's.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBytes));
  state.counters["ratio_to_curl"] = ours / baseline;
}
BENCHMARK(BM_DownloadThroughput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
