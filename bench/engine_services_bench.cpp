// Engine services against the plain library calls doing the same work, timed
// in the same iterations so that both see the same machine load. Counters:
// ratio = ours / plain. Targets: package reads at most 0.5 (the entry index
// must beat minizip's linear lookup), PNG decoding at most 1.1, pixel
// conversion at most 1.5 against a hand-written loop.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FileService.h"
#include "engine/Image.h"
#include "engine/PixelFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

// An application package of about this many entries (a small game's assets).
constexpr int kPackageEntries = 3000;
constexpr int kReadsPerIteration = 50;
constexpr int kImageSide = 512;

// Both the package writer and the read benchmark build names here, so a requested name matches a
// stored entry exactly, letter case included.
std::string EntryName(int i) { return "assets/ui/panel_" + std::to_string(i) + ".xml"; }

// The package is built on the first call only, because the path is a function-local static; later
// calls return the stored path. The first call comes before the timed loop, so writing 3000
// entries costs the measurement nothing.
const std::string& PackagePath() {
  static const std::string path = [] {
    std::string file = std::string(GAMECORE_BINARY_DIR) + "/bench_package.zip";
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    // At 1024 bytes, an entry fits whole in the 4096-byte buffer of the plain read loop, so one
    // unzReadCurrentFile call is enough there. Raise that buffer too if this grows past it.
    std::string body(1024, 'x');
    for (int i = 0; i < kPackageEntries; ++i) {
      zip_fileinfo info = {};
      zipOpenNewFileInZip64(zip, EntryName(i).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
      zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size()));
      zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return file;
  }();
  return path;
}

// Each iteration runs plain once and then ours once, although ours comes first in the argument
// list. The two callables must return a value, which DoNotOptimize keeps alive so that the work is
// not dropped.
template <typename Ours, typename Plain>
void Compare(benchmark::State& state, Ours ours, Plain plain) {
  double oursSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(plain());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(ours());
    const auto t2 = Clock::now();
    plainSeconds += std::chrono::duration<double>(t1 - t0).count();
    oursSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  // This divides the summed times instead of averaging one ratio per iteration, so a single noisy
  // iteration weighs only by its length. For example, 30 ms against 60 ms in total gives 0.5.
  state.counters["ratio"] = oursSeconds / plainSeconds;
  state.counters["ours_us"] = 1e6 * oursSeconds / n;
  state.counters["plain_us"] = 1e6 * plainSeconds / n;
}

void BM_PackageReads(benchmark::State& state) {
  engine::FileService* files = engine::FileService::sharedFileService();
  if (!files->setPackagePath(PackagePath())) return state.SkipWithError("package not written");
  unzFile plain = unzOpen64(PackagePath().c_str());
  std::vector<std::string> names;
  // 7919 shares no factor with 3000, so the 50 indices are distinct and scattered: 0, 1919, 838,
  // 2757 and so on. A lookup that scans from the start therefore meets entries at varied depths.
  for (int i = 0; i < kReadsPerIteration; ++i) names.push_back(EntryName((i * 7919) % kPackageEntries));
  std::vector<unsigned char> buffer(4096);
  Compare(
      state,
      [&] {
        unsigned long total = 0;
        for (const std::string& name : names) {
          unsigned long size = 0;
          unsigned char* data = files->getFileData(name.c_str(), "rb", &size);
          total += size;
          // The caller owns the returned array, so its release is part of the timed work.
          delete[] data;
        }
        return total;
      },
      [&] {
        unsigned long total = 0;
        for (const std::string& name : names) {
          // The 1 asks for a case-sensitive match. An entry that cannot be found or opened adds
          // nothing to the total.
          if (unzLocateFile(plain, name.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(plain) != UNZ_OK) continue;
          int got = unzReadCurrentFile(plain, buffer.data(), static_cast<unsigned>(buffer.size()));
          unzCloseCurrentFile(plain);
          // A negative result is an error code, which would wrap to a huge value if it were added
          // to the unsigned total.
          total += got > 0 ? static_cast<unsigned long>(got) : 0;
        }
        return total;
      });
  unzClose(plain);
}
BENCHMARK(BM_PackageReads)->Unit(benchmark::kMicrosecond);

// A 512x512 RGBA gradient, written by libpng's simplified writer.
const std::vector<unsigned char>& GradientPng() {
  static const std::vector<unsigned char> png = [] {
    std::vector<unsigned char> pixels(kImageSide * kImageSide * 4);
    for (int y = 0; y < kImageSide; ++y)
      for (int x = 0; x < kImageSide; ++x) {
        unsigned char* p = &pixels[(y * kImageSide + x) * 4];
        // The casts keep the low byte, so red repeats every 256 columns (x = 300 gives 44). Alpha
        // falls from 255 at x = 0 to 0 at x = 511.
        p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y);
        p[2] = static_cast<unsigned char>(x ^ y), p[3] = static_cast<unsigned char>(255 - x / 2);
      }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = kImageSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only stores the needed size. The second call writes the data
    // and updates size, to which the vector is then trimmed.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<unsigned char> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
  }();
  return png;
}

void BM_PngDecode(benchmark::State& state) {
  const std::vector<unsigned char>& png = GradientPng();
  std::vector<unsigned char> plainPixels(kImageSide * kImageSide * 4);
  Compare(
      state,
      [&] {
        // A new Image is made for each decode, so its construction and destruction are timed with
        // it.
        engine::Image image;
        return image.initWithImageData(png.data(), png.size());
      },
      [&] {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        // The begin call fills in the format found in the file, so the wanted output format has to
        // be set after it and before the finish call.
        image.format = PNG_FORMAT_RGBA;
        return png_image_finish_read(&image, nullptr, plainPixels.data(), 0, nullptr);
      });
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMicrosecond);

void BM_ConvertTo4444(benchmark::State& state) {
  std::vector<unsigned char> rgba(kImageSide * kImageSide * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * 31);
  std::vector<uint16_t> plainOut(kImageSide * kImageSide);
  Compare(
      state,
      [&] {
        size_t length = 0;
        // The result is a new array owned by the caller, so allocation and release count towards
        // our time, while the plain loop reuses plainOut.
        unsigned char* out =
            engine::ConvertPixels(rgba.data(), engine::PixelFormat::RGBA8888, engine::PixelFormat::RGBA4444,
                                  kImageSide, kImageSide, &length);
        unsigned char first = out[0];
        delete[] out;
        return first;
      },
      [&] {
        const unsigned char* p = rgba.data();
        // Each channel keeps its high four bits, with red on top: the first pixel's bytes 0, 31,
        // 62, 93 become 0, 1, 3, 5, packed as 0x0135.
        for (size_t i = 0; i < plainOut.size(); ++i, p += 4)
          plainOut[i] = static_cast<uint16_t>(((p[0] >> 4) << 12) | ((p[1] >> 4) << 8) | ((p[2] >> 4) << 4) | (p[3] >> 4));
        return plainOut[0];
      });
}
BENCHMARK(BM_ConvertTo4444)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
