// Content store costs, each against a baseline timed in the same run:
//  - the three path hash words vs one byte-wise FNV-1a (target ratio <= 3)
//  - deciphering 1 MiB vs inflating it from level-1 deflate (target <= 0.5)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "content/ContentKey.h"
#include "content/CryptoTool.h"
#include "content/PathTool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::vector<std::string> TypicalPaths() {
  static const char* const kFolders[] = {"ui/login/", "ui/icon/item/", "scripts/logic/battle/", "effect/skill/",
                                         "wmap/city01/tiles/", "media/sound/voice/", "icon/head/"};
  static const char* const kExt[] = {".png", ".lua", ".xml", ".map", ".csprite", ".ogg"};
  std::vector<std::string> paths;
  std::mt19937 rng(7);
  for (int i = 0; i < 4096; ++i) {
    std::string p = kFolders[rng() % 7];
    const int nameLength = 4 + rng() % 14;
    for (int c = 0; c < nameLength; ++c) p.push_back("abcdefghijklmnopqrstuvwxyz_0123456789"[rng() % 37]);
    p += kExt[rng() % 6];
    paths.push_back(p);
  }
  return paths;
}

uint32_t Fnv1a(const char* text) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) h = (h ^ *p) * 16777619u;
  return h;
}

void BM_PathHashInfoVsFnv1a(benchmark::State& state) {
  const std::vector<std::string> paths = TypicalPaths();
  double hashSeconds = 0, fnvSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const std::string& p : paths) benchmark::DoNotOptimize(PathTool::GetPathHashInfo(p.c_str()));
    auto t1 = Clock::now();
    for (const std::string& p : paths) benchmark::DoNotOptimize(Fnv1a(p.c_str()));
    auto t2 = Clock::now();
    hashSeconds += Seconds(t0, t1);
    fnvSeconds += Seconds(t1, t2);
  }
  state.counters["ratio_to_fnv1a"] = hashSeconds / fnvSeconds;
  state.counters["target_max"] = 3.0;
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
  uLongf deflatedLength = compressBound(kSize);
  std::vector<unsigned char> deflated(deflatedLength);
  if (compress2(deflated.data(), &deflatedLength, plain.data(), kSize, 1) != Z_OK) {
    state.SkipWithError("deflate failed");
    return;
  }
  std::vector<unsigned char> sealed = plain;
  const unsigned key = GetContentKey();
  CryptoTool::EncryptDataAsWow(sealed.data(), kSize, key);
  std::vector<unsigned char> work(kSize), out(kSize);
  double decipherSeconds = 0, inflateSeconds = 0;
  for (auto _ : state) {
    std::memcpy(work.data(), sealed.data(), kSize);
    auto t0 = Clock::now();
    CryptoTool::DecryptDataAsWow(work.data(), kSize, key);
    auto t1 = Clock::now();
    uLongf outLength = kSize;
    uncompress(out.data(), &outLength, deflated.data(), deflatedLength);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(work.data());
    benchmark::DoNotOptimize(out.data());
    decipherSeconds += Seconds(t0, t1);
    inflateSeconds += Seconds(t1, t2);
  }
  if (work != plain || out != plain) state.SkipWithError("round trip mismatch");
  state.counters["ratio_to_inflate"] = decipherSeconds / inflateSeconds;
  state.counters["target_max"] = 0.5;
  state.counters["deflate_ratio"] = double(kSize) / deflatedLength;
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_Decipher1MiBVsInflate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
