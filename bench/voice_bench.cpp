// Voice conversion against the bare codec loop over the same frames, timed in
// the same iterations so that both see the same machine load. Counters:
// ratio = ours / bare (target at most 1.05), realtime = audio seconds per
// second of encoding or decoding.
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "voice/AmrCodec.h"
#include "voice/AmrCodec_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr int kSeconds = 10;
// 10 x 8000 samples x 2 bytes = 160,000 bytes, which is exactly 500 codec frames of 320 bytes with
// no partial frame left.
constexpr int kPcmBytes = kSeconds * 8000 * 2;

// Ten seconds of the demo's speech sample, repeated.
const Bytes& Speech() {
  // Loaded on the first call. The benchmarks test for empty before their loops, which keeps the
  // file read out of the timing.
  static const Bytes speech = [] {
    std::ifstream in(GAMECORE_SOURCE_DIR "/demo/assets/media/voice_sample.pcm", std::ios::binary);
    Bytes sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes out;
    while (!sample.empty() && out.size() < static_cast<size_t>(kPcmBytes)) out.insert(out.end(), sample.begin(), sample.end());
    // Whole copies are appended until there is enough, then the excess is cut: a 70,000-byte
    // sample grows to 210,000 and is trimmed to 160,000. A missing or empty file yields an empty
    // buffer, which callers must check.
    out.resize(sample.empty() ? 0 : kPcmBytes);
    return out;
  }();
  return speech;
}

const Bytes& SpeechAmr() {
  static const Bytes amr = [] {
    Bytes out(AmrEncodedMaxSize(kPcmBytes));
    // The buffer starts at the upper bound and shrinks to the byte count the encoder returned.
    out.resize(pcmToAmrEndode(Speech().data(), kPcmBytes, out.data()));
    return out;
  }();
  return amr;
}

int BareEncode(const Bytes& pcm, unsigned char* out) {
  void* encoder = Encoder_Interface_init(1);
  int written = 0;
  short frame[160];
  for (size_t at = 0; at + 320 <= pcm.size(); at += 320) {
    // Copying into a short array gives the encoder aligned samples, which a byte buffer does not
    // promise.
    std::memcpy(frame, pcm.data() + at, sizeof frame);
    written += Encoder_Interface_Encode(encoder, MR122, frame, out + written, 0);
  }
  Encoder_Interface_exit(encoder);
  return written;
}

int BareDecode(const Bytes& amr, unsigned char* out) {
  void* decoder = Decoder_Interface_init();
  int written = 0;
  // Decoding starts after the 6-byte "#!AMR\n" file header. Each frame's first byte holds its type
  // above the low three bits: 0x3C >> 3 = 7, the 12.2 kbit/s mode, has 31 payload bytes, so the
  // step is 32.
  for (size_t at = 6; at < amr.size(); at += 1 + AmrFramePayloadBytes(amr[at] >> 3)) {
    Decoder_Interface_Decode(decoder, amr.data() + at, reinterpret_cast<short*>(out + written), 0);
    // A frame decodes to 160 samples of 2 bytes, whatever its coded size.
    written += 320;
  }
  Decoder_Interface_exit(decoder);
  return written;
}

// The library's own time column covers both calls together, so the split between them is visible
// only in these counters.
template <typename Ours, typename Bare>
void Compare(benchmark::State& state, Ours ours, Bare bare) {
  double oursSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(bare());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(ours());
    const auto t2 = Clock::now();
    bareSeconds += std::chrono::duration<double>(t1 - t0).count();
    oursSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = oursSeconds / bareSeconds;
  // For example, 100 iterations taking 2 seconds in our code give 10 x 100 / 2 = 500 times real
  // time.
  state.counters["realtime"] = kSeconds * n / oursSeconds;
  state.counters["ours_ms"] = 1000 * oursSeconds / n;
  state.counters["bare_ms"] = 1000 * bareSeconds / n;
}

void BM_EncodeTenSeconds(benchmark::State& state) {
  if (Speech().empty()) return state.SkipWithError("demo/assets/media/voice_sample.pcm is missing");
  // Both encoders write into this one buffer in turn, so neither pays for an allocation of it.
  Bytes out(AmrEncodedMaxSize(kPcmBytes));
  Compare(
      state, [&] { return pcmToAmrEndode(Speech().data(), kPcmBytes, out.data()); },
      [&] { return BareEncode(Speech(), out.data()); });
}
BENCHMARK(BM_EncodeTenSeconds)->Unit(benchmark::kMillisecond);

void BM_DecodeTenSeconds(benchmark::State& state) {
  if (Speech().empty()) return state.SkipWithError("demo/assets/media/voice_sample.pcm is missing");
  // Fetched before the loop, so the encoding that produces the input is not timed.
  const Bytes& amr = SpeechAmr();
  Bytes out(AmrDecodedSize(amr.data(), static_cast<int>(amr.size())));
  Compare(
      state,
      [&] { return AmrToPcmDecode(amr.data(), static_cast<int>(amr.size()), out.data(), static_cast<int>(out.size())); },
      [&] { return BareDecode(amr, out.data()); });
}
BENCHMARK(BM_DecodeTenSeconds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The conversions print a summary line to stderr on every call.
  if (!std::freopen("/dev/null", "w", stderr)) return 1;
  // The result table goes to stdout and is unaffected by the redirection.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
