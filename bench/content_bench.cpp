// Content store costs, each against a baseline timed in the same run:
//  - the three path hash words vs one byte-wise FNV-1a (target ratio <= 3)
//  - deciphering 1 MiB vs inflating it from level-1 deflate (target <= 0.5)
//  - reading 10,000 stored records through the database-mode read vs a bare
//    loop over one prepared statement with decipher and inflate (target
//    <= 1.15), and vs the same files read from disk (reported)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <new>
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "content/ContentDatabaseSet.h"
#include "content/ContentKey.h"
#include "content/CryptoTool.h"
#include "content/PathTool.h"
#include "content/Sqlite3Tool.h"
#include "engine/FileService.h"

// Counts array allocations so the record read can show it makes one per result.
std::atomic<long> g_arrayNews{0};

// Replaces the array form for the whole program. Standard containers allocate through plain
// operator new, so they do not add to the count; explicit new[] expressions do. A size of 0 asks
// for 1 byte, because new[] must not return null.
void* operator new[](std::size_t size) {
  g_arrayNews.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  g_arrayNews.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
// Memory from the forms above comes from malloc, so each matching delete[] has to go to free.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::vector<std::string> TypicalPaths() {
  static const char* const kFolders[] = {"ui/login/", "ui/icon/item/", "scripts/logic/battle/", "effect/skill/",
                                         "wmap/city01/tiles/", "media/sound/voice/", "icon/head/"};
  static const char* const kExt[] = {".png", ".lua", ".xml", ".map", ".csprite", ".ogg"};
  std::vector<std::string> paths;
  // The fixed seed gives the same paths on every run, so results can be compared.
  std::mt19937 rng(7);
  for (int i = 0; i < 4096; ++i) {
    std::string p = kFolders[rng() % 7];
    // Gives names of 4 to 17 characters, before folder and extension.
    const int nameLength = 4 + rng() % 14;
    for (int c = 0; c < nameLength; ++c) p.push_back("abcdefghijklmnopqrstuvwxyz_0123456789"[rng() % 37]);
    p += kExt[rng() % 6];
    paths.push_back(p);
  }
  return paths;
}

uint32_t Fnv1a(const char* text) {
  uint32_t h = 2166136261u;
  // Xor first, then multiply, which is what separates FNV-1a from FNV-1. Empty text returns the
  // starting value.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) h = (h ^ *p) * 16777619u;
  return h;
}

void BM_PathHashInfoVsFnv1a(benchmark::State& state) {
  const std::vector<std::string> paths = TypicalPaths();
  double hashSeconds = 0, fnvSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Without DoNotOptimize the compiler could drop a hash whose result is unused.
    for (const std::string& p : paths) benchmark::DoNotOptimize(PathTool::GetPathHashInfo(p.c_str()));
    auto t1 = Clock::now();
    for (const std::string& p : paths) benchmark::DoNotOptimize(Fnv1a(p.c_str()));
    auto t2 = Clock::now();
    hashSeconds += Seconds(t0, t1);
    fnvSeconds += Seconds(t1, t2);
  }
  state.counters["ratio_to_fnv1a"] = hashSeconds / fnvSeconds;
  state.counters["target_max"] = 3.0;
  // Seconds to nanoseconds, shared over all hashed paths: 0.0004096 s in one iteration is 409,600
  // ns, and over 4,096 paths that makes 100 ns each.
  state.counters["ns_per_path"] = hashSeconds * 1e9 / (double(state.iterations()) * paths.size());
}
BENCHMARK(BM_PathHashInfoVsFnv1a)->Unit(benchmark::kMicrosecond);

// Content-like bytes: text and numbers with repeats, compressing about 3:1 at level 1.
std::vector<unsigned char> ContentLikeBytes(std::size_t size) {
  std::vector<unsigned char> data;
  data.reserve(size);
  std::mt19937 rng(11);
  static const char* const kWords[] = {"local ", "function ", "end\n", "self.", "return ", "if ", "then ",
                                       "nil", " = ", "(", ")", ", ", "\t", "texture", "frame", "node"};
  while (data.size() < size) {
    // About one turn in four adds a random number, low byte first, which hardly compresses; the
    // others add a word that repeats. Both loops check the size per byte, so the result is cut at
    // exactly the requested length.
    if (rng() % 4 == 0) {
      const unsigned n = rng();
      for (int i = 0; i < 4 && data.size() < size; ++i) data.push_back(static_cast<unsigned char>(n >> (8 * i)));
    } else {
      for (const char* w = kWords[rng() % 16]; *w && data.size() < size; ++w) data.push_back(static_cast<unsigned char>(*w));
    }
  }
  return data;
}

void BM_Decipher1MiBVsInflate(benchmark::State& state) {
  constexpr std::size_t kSize = 1 << 20;
  const std::vector<unsigned char> plain = ContentLikeBytes(kSize);
  // compressBound gives the worst-case size for the buffer; compress2 then overwrites the variable
  // with the length really used.
  uLongf deflatedLength = compressBound(kSize);
  std::vector<unsigned char> deflated(deflatedLength);
  if (compress2(deflated.data(), &deflatedLength, plain.data(), kSize, 1) != Z_OK) {
    state.SkipWithError("deflate failed");
    return;
  }
  // Encryption works in place, so it gets a copy and plain stays intact for the final comparison.
  std::vector<unsigned char> sealed = plain;
  const unsigned key = GetContentKey();
  CryptoTool::EncryptDataAsWow(sealed.data(), kSize, key);
  std::vector<unsigned char> work(kSize), out(kSize);
  double decipherSeconds = 0, inflateSeconds = 0;
  for (auto _ : state) {
    // Deciphering overwrites its input, so the sealed bytes are restored before each pass, outside
    // the timed span.
    std::memcpy(work.data(), sealed.data(), kSize);
    auto t0 = Clock::now();
    CryptoTool::DecryptDataAsWow(work.data(), kSize, key);
    auto t1 = Clock::now();
    // Set again on each pass, because uncompress takes it as capacity and returns the produced
    // length in it.
    uLongf outLength = kSize;
    uncompress(out.data(), &outLength, deflated.data(), deflatedLength);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(work.data());
    benchmark::DoNotOptimize(out.data());
    decipherSeconds += Seconds(t0, t1);
    inflateSeconds += Seconds(t1, t2);
  }
  // Compared after the loop, so the check costs no measured time; it covers the last pass.
  if (work != plain || out != plain) state.SkipWithError("round trip mismatch");
  state.counters["ratio_to_inflate"] = decipherSeconds / inflateSeconds;
  state.counters["target_max"] = 0.5;
  state.counters["deflate_ratio"] = double(kSize) / deflatedLength;
  // This rate is taken over the whole iteration, so it includes the copy and the inflate, unlike
  // the ratio above.
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_Decipher1MiBVsInflate)->Unit(benchmark::kMicrosecond);

// 10,000 files of 1 KiB to 256 KiB, sizes spread evenly on a log scale, in
// three letter databases and as plain files.
struct RecordSet {
  static constexpr int kRecords = 10000;
  std::string dir;
  std::vector<std::string> paths;
  std::vector<unsigned long> sizes;
  ContentDatabaseSet set;
  // Set only by the constructor's last step; an early return leaves it false and the benchmark is
  // skipped.
  bool ok = false;

  RecordSet() {
    // An array and not a pointer to a literal, since mkdtemp writes the real name over the X
    // characters.
    char pattern[] = "/tmp/gamecore_bench_XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = std::string(pattern) + "/";
    engine::FileService::sharedFileService()->setExternalStoragePath(dir + "ext");
    // The extra 4,096 bytes leave room for the random offset: the largest offset, 4095, plus the
    // largest size, 262,144, still ends inside the buffer.
    const std::vector<unsigned char> source = ContentLikeBytes(256 * 1024 + 4096);
    const char* const folders[] = {"scripts/", "ui/", "effect/"};
    // In the same order as folders, so one index picks both. The null marks the end, as the list
    // is passed on without a count.
    const char* const dbs[] = {"script.sldb", "ui.sldb", "effect.sldb", nullptr};
    sqlite3* out[3];
    for (int d = 0; d < 3; ++d) {
      out[d] = Sqlite3Tool::CreateDb((dir + "ext/" + dbs[d]).c_str());
      if (!out[d]) return;
      Sqlite3Tool::BeginTransition(out[d]);
    }
    std::mt19937 rng(5);
    for (int i = 0; i < kRecords; ++i) {
      const double scale = std::uniform_real_distribution<double>(0, 8)(rng);  // 2^0 .. 2^8 KiB
      // A scale of 3 gives 1024 * 8 = 8,192 bytes. Each doubling of size is equally likely, so
      // small files are as common as large ones.
      const unsigned long size = static_cast<unsigned long>(1024 * std::pow(2.0, scale));
      const unsigned long offset = rng() % 4096;
      char name[64];
      // Record 4 has 4 % 3 = 1 and becomes ui/bench/f00004.dat, stored in ui.sldb.
      std::snprintf(name, sizeof name, "%sbench/f%05d.dat", folders[i % 3], i);
      DbFileInfo info;
      info.SetHashInfo(PathTool::GetPathHashInfo(name));
      info.file_name = name;
      info.version = 1;
      if (!Sqlite3Tool::ReplaceFileInfoToDb(out[i % 3], info, source.data() + offset, size, true, true)) return;
      // The same bytes go to a plain file, so both kinds of read return equal content.
      if (!PathTool::CopyFileToTarget(source.data() + offset, size, (dir + "plain/" + name).c_str())) return;
      paths.push_back(name);
      sizes.push_back(size);
    }
    for (int d = 0; d < 3; ++d) {
      // Committed and closed before the set opens the same files below.
      Sqlite3Tool::CommitTransition(out[d]);
      Sqlite3Tool::CloseDb(out[d]);
    }
    ok = set.OpenPatchDB(dbs, false);
  }
  ~RecordSet() {
    // dir is empty when no folder was made, and then no command may run.
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

// The floor: one statement prepared once, the blob copied into a reused
// buffer, deciphered in place and inflated into the result.
class BareReader {
 public:
  // The connection is borrowed and has to outlive the reader. Readers must not be copied, because
  // both copies would finalize the same statement.
  explicit BareReader(sqlite3* db) {
    sqlite3_prepare_v2(db, "select content, zip_flag, unzip_len, crypto_flag from file_info where hash0 = ? and hash1 = ? and hash2 = ?", -1, &m_stmt, nullptr);
  }
  ~BareReader() { sqlite3_finalize(m_stmt); }
  unsigned char* Read(const char* path, unsigned long* size) {
    const PathHashInfo h = PathTool::GetPathHashInfo(path);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(m_stmt);
    // The words are bound as signed 32-bit values, so 0xFFFFFFFF goes in as -1.
    sqlite3_bind_int(m_stmt, 1, static_cast<int32_t>(h.hash0));
    sqlite3_bind_int(m_stmt, 2, static_cast<int32_t>(h.hash1));
    sqlite3_bind_int(m_stmt, 3, static_cast<int32_t>(h.hash2));
    if (sqlite3_step(m_stmt) != SQLITE_ROW) return nullptr;
    const int length = sqlite3_column_bytes(m_stmt, 0);
    const void* blob = sqlite3_column_blob(m_stmt, 0);
    const uLongf full = static_cast<uLongf>(sqlite3_column_int(m_stmt, 2));
    // The buffer only grows, so after the largest record it needs no further allocation. Its size
    // can exceed this record's, which is why length is used below.
    if (m_scratch.size() < static_cast<std::size_t>(length)) m_scratch.resize(length);
    // SQLite owns the blob and it is read-only, while deciphering writes in place.
    std::memcpy(m_scratch.data(), blob, length);
    // Deciphered and inflated without looking at the flag columns, so this reader suits only
    // records stored both ways.
    CryptoTool::DecryptDataAsWow(m_scratch.data(), length, GetContentKey());
    unsigned char* out = new unsigned char[full];
    uLongf produced = full;
    // uncompress can succeed with fewer bytes than the record claims, so the length is checked
    // too. On success the caller owns the array and frees it with delete[].
    if (uncompress(out, &produced, m_scratch.data(), length) != Z_OK || produced != full) {
      delete[] out;
      return nullptr;
    }
    *size = produced;
    return out;
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
  std::vector<unsigned char> m_scratch;
};

void BM_ReadRecordsVsBareLoop(benchmark::State& state) {
  // Static, so the 10,000 records are built once even if the function is run again.
  static RecordSet records;
  if (!records.ok) {
    state.SkipWithError("could not build the record set");
    return;
  }
  // The letters follow the order of the record folders, so bare[i % 3] is the reader whose
  // database holds record i.
  BareReader bare[3] = {BareReader(records.set.GetLetterDb('s')), BareReader(records.set.GetLetterDb('u')),
                        BareReader(records.set.GetLetterDb('e'))};
  engine::FileService* files = engine::FileService::sharedFileService();
  constexpr int kBlock = 100;
  double storeSeconds = 0, bareSeconds = 0, plainSeconds = 0;
  long storeNews = 0;
  bool wrong = false;
  for (auto _ : state) {
    for (int start = 0; start < RecordSet::kRecords; start += kBlock) {
      // The three readers take turns going first so none always finds the
      // pages warm from another.
      for (int turn = 0; turn < 3; ++turn) {
        // 0 is the store, 1 the bare loop, 2 the plain files. The block at 0 runs them as 0, 1, 2,
        // the one at 100 as 1, 2, 0 and the one at 200 as 2, 0, 1.
        const int which = (turn + start / kBlock) % 3;
        const long newsBefore = g_arrayNews.load();
        auto t0 = Clock::now();
        for (int i = start; i < start + kBlock; ++i) {
          unsigned long size = 0;
          unsigned char* data = nullptr;
          if (which == 0) {
            data = records.set.getFileDataFromDB(records.paths[i].c_str(), &size, "rb", false);
          } else if (which == 1) {
            data = bare[i % 3].Read(records.paths[i].c_str(), &size);
          } else {
            data = files->getFileData((records.dir + "plain/" + records.paths[i]).c_str(), "rb", &size);
          }
          // Collected and reported after the loop. The check and the delete are timed for all
          // three readers alike, so neither favours one.
          wrong |= !data || size != records.sizes[i];
          benchmark::DoNotOptimize(data);
          delete[] data;
        }
        // Timed per block of 100 reads, which keeps the cost of reading the clock small.
        const double seconds = Seconds(t0, Clock::now());
        if (which == 0) storeNews += g_arrayNews.load() - newsBefore;
        (which == 0 ? storeSeconds : which == 1 ? bareSeconds : plainSeconds) += seconds;
      }
    }
  }
  if (wrong) state.SkipWithError("a read failed or had the wrong size");
  state.counters["ratio_to_bare_sqlite_loop"] = storeSeconds / bareSeconds;
  state.counters["target_max"] = 1.15;
  state.counters["ratio_to_plain_files"] = storeSeconds / plainSeconds;
  // 30,000 arrays over 3 iterations of 10,000 reads gives 1, one array per result.
  state.counters["array_news_per_read"] = double(storeNews) / (double(state.iterations()) * RecordSet::kRecords);
  state.counters["us_per_read"] = storeSeconds * 1e6 / (double(state.iterations()) * RecordSet::kRecords);
}
// A fixed count replaces the library's own choice: each reader makes 3 * 10,000 reads.
BENCHMARK(BM_ReadRecordsVsBareLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Expands to main, so it has to stand outside the namespace.
BENCHMARK_MAIN();
