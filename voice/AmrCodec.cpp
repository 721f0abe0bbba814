#include "voice/AmrCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/Log.h"
#include "voice/AmrCodec_internal.h"

namespace {

constexpr char kAmrMagic[] = "#!AMR\n";
constexpr int kFrameSamples = kPcmFrameBytes / 2;
// Header byte plus the 31-byte payload of a 12.2 kbit/s frame: the most the
// encoder writes per frame and the most the decoder reads.
constexpr int kMaxAmrFrameBytes = 32;
// Doubling a nonzero 16-bit value reaches bit 15 within 15 steps.
constexpr int kMaxGainShift = 15;
constexpr uint16_t kGainMask = 0x8FFF;

// Payload sizes by frame type (3GPP TS 26.101): speech modes, SID, reserved, no data.
constexpr int kPayloadBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};

int16_t SampleAt(const unsigned char* pcm, int index) {
  int16_t s;
  std::memcpy(&s, pcm + 2 * index, sizeof s);
  return s;
}

struct EncoderCloser {
  void operator()(void* state) const { Encoder_Interface_exit(state); }
};
struct DecoderCloser {
  void operator()(void* state) const { Decoder_Interface_exit(state); }
};

bool HasMagic(const unsigned char* amr, int byteCount) {
  return amr && byteCount >= kAmrMagicBytes && std::memcmp(amr, kAmrMagic, kAmrMagicBytes) == 0;
}

// Header-only frames make 320 bytes out of 1 byte in: the output of a large
// input outgrows an int, and such input is refused.
constexpr long long kMaxDecodedBytes = 0x7FFFFFFFLL - kWavHeaderBytes;

long long DecodedBytes(const unsigned char* amr, int byteCount) {
  if (!HasMagic(amr, byteCount)) return 0;
  long long frames = 0;
  for (long long at = kAmrMagicBytes; at < byteCount; at += 1 + AmrFramePayloadBytes(amr[at] >> 3)) ++frames;
  return frames * kPcmFrameBytes;
}

// Decodes the frames after the magic into destination, which the caller has
// sized with AmrDecodedSize. Returns the PCM bytes written.
int DecodeFrames(const unsigned char* amr, int byteCount, unsigned char* destination) {
  std::unique_ptr<void, DecoderCloser> decoder(Decoder_Interface_init());
  if (!decoder) {
    engine::Log("LL_ERROR: AmrToPcmDecode: the AMR decoder could not be started");
    return 0;
  }
  int frames = 0;
  int written = 0;
  int at = kAmrMagicBytes;
  while (at < byteCount) {
    // The codec reads a whole payload for the header's type, so a frame cut
    // short by the end of the input is decoded from a zero-padded copy.
    unsigned char frame[kMaxAmrFrameBytes] = {};
    const int payload = AmrFramePayloadBytes(amr[at] >> 3);
    const int take = std::min(1 + payload, byteCount - at);
    std::memcpy(frame, amr + at, take);
    at += take;
    short pcm[kFrameSamples];
    Decoder_Interface_Decode(decoder.get(), frame, pcm, 0);
    std::memcpy(destination + written, pcm, sizeof pcm);
    written += kPcmFrameBytes;
    ++frames;
  }
  std::fprintf(stderr, "\n%s%i%s\n", "Decoded ", frames, " frames.");
  return written;
}

void PutLe32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutLe16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void WriteWavHeader(unsigned char* at, uint32_t pcmBytes) {
  std::memcpy(at, "RIFF", 4);
  PutLe32(at + 4, pcmBytes + 36);
  std::memcpy(at + 8, "WAVEfmt ", 8);
  PutLe32(at + 16, 16);
  PutLe16(at + 20, 1);      // PCM
  PutLe16(at + 22, 1);      // mono
  PutLe32(at + 24, 8000);   // samples per second
  PutLe32(at + 28, 16000);  // bytes per second
  PutLe16(at + 32, 2);      // block alignment
  PutLe16(at + 34, 16);     // bits per sample
  std::memcpy(at + 36, "data", 4);
  PutLe32(at + 40, pcmBytes);
}

}  // namespace

int AmrFramePayloadBytes(int frameType) { return kPayloadBytes[frameType & 0x0F]; }

int AmrGainShift(const unsigned char* pcm, int byteCount) {
  const int count = byteCount > 0 ? byteCount / 2 : 0;
  int16_t running = 0;
  // A greater sample hands over the one after it; the last sample has none,
  // so it leaves the running value as it is.
  for (int i = 0; i + 1 < count; ++i) {
    if (SampleAt(pcm, i) > running) running = SampleAt(pcm, i + 1);
  }
  uint16_t value = static_cast<uint16_t>(running);
  if (value == 0) return 0;
  int shift = 0;
  while (!(value & kGainMask) && shift < kMaxGainShift) {
    value = static_cast<uint16_t>(value << 1);
    ++shift;
  }
  return shift;
}

int AmrEncodedMaxSize(int byteCount) {
  const int frames = byteCount > 0 ? byteCount / kPcmFrameBytes : 0;
  return kAmrMagicBytes + frames * kMaxAmrFrameBytes;
}

int AmrDecodedSize(const unsigned char* amr, int byteCount) {
  const long long bytes = DecodedBytes(amr, byteCount);
  return bytes <= kMaxDecodedBytes ? static_cast<int>(bytes) : 0;
}

int AmrWavSize(const unsigned char* amr, int byteCount) {
  const long long bytes = DecodedBytes(amr, byteCount);
  return HasMagic(amr, byteCount) && bytes <= kMaxDecodedBytes ? kWavHeaderBytes + static_cast<int>(bytes) : 0;
}

extern "C" int pcmToAmrEndode(const unsigned char* samples, int byteCount, unsigned char* destination) {
  std::unique_ptr<void, EncoderCloser> encoder(Encoder_Interface_init(1));
  if (!encoder) {
    engine::Log("LL_ERROR: pcmToAmrEndode: the AMR encoder could not be started");
    return 0;
  }
  const int shift = AmrGainShift(samples, byteCount);
  const int frames = byteCount > 0 ? byteCount / kPcmFrameBytes : 0;
  int written = 0;
  for (int f = 0; f < frames; ++f) {
    // Copied out before anything is written: in place, frame 0's output
    // lands on its own input.
    short pcm[kFrameSamples];
    std::memcpy(pcm, samples + f * kPcmFrameBytes, sizeof pcm);
    if (shift) {
      for (short& s : pcm) s = static_cast<short>(static_cast<uint16_t>(s) << shift);
    }
    unsigned char out[kMaxAmrFrameBytes * 2];
    const int bytes = Encoder_Interface_Encode(encoder.get(), MR122, pcm, out, 0);
    if (bytes <= 0 || bytes > kMaxAmrFrameBytes) {
      engine::Log("LL_ERROR: pcmToAmrEndode: the encoder gave %d bytes for frame %d", bytes, f);
      return 0;
    }
    std::memcpy(destination + kAmrMagicBytes + written, out, bytes);
    written += bytes;
  }
  encoder.reset();
  std::fprintf(stderr, "\n%s%i%s%i%s\n", "Frame structure AMR MIME file storage format: ", frames, " frames, ",
               written, " bytes.");
  std::memcpy(destination, kAmrMagic, kAmrMagicBytes);
  return kAmrMagicBytes + written;
}

extern "C" int changePcmToAmrAndSave(const char* pcmPath, const char* amrPath) {
  std::FILE* in = pcmPath ? std::fopen(pcmPath, "rb") : nullptr;
  if (!in) {
    engine::Log("LL_ERROR: changePcmToAmrAndSave: cannot open %s", pcmPath ? pcmPath : "(null)");
    return 1;
  }
  std::unique_ptr<unsigned char[]> bytes;
  long size = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
  // Voice messages are seconds long; anything past an int of bytes is not one.
  if (size > 0 && size <= 0x7FFFFFFF && std::fseek(in, 0, SEEK_SET) == 0) {
    bytes.reset(new unsigned char[size < kAmrMagicBytes ? kAmrMagicBytes : size]);
    if (std::fread(bytes.get(), 1, size, in) != static_cast<size_t>(size)) size = -1;
  } else {
    size = -1;
  }
  std::fclose(in);
  if (size <= 0) {
    engine::Log("LL_ERROR: changePcmToAmrAndSave: %s is empty or unreadable", pcmPath);
    return 1;
  }
  const int amrBytes = pcmToAmrEndode(bytes.get(), static_cast<int>(size), bytes.get());
  if (amrBytes <= 0) return 1;
  std::FILE* out = amrPath ? std::fopen(amrPath, "wb") : nullptr;
  if (!out) {
    engine::Log("LL_ERROR: changePcmToAmrAndSave: cannot create %s", amrPath ? amrPath : "(null)");
    return 1;
  }
  const bool wrote = std::fwrite(bytes.get(), 1, amrBytes, out) == static_cast<size_t>(amrBytes);
  if (std::fclose(out) != 0 || !wrote) {
    engine::Log("LL_ERROR: changePcmToAmrAndSave: writing %s failed", amrPath);
    return 1;
  }
  return 0;
}

extern "C" int AmrToPcmDecode(const unsigned char* amr, int byteCount, unsigned char* destination, int capacity) {
  if (!HasMagic(amr, byteCount)) return 0;
  if (DecodedBytes(amr, byteCount) > kMaxDecodedBytes) {
    engine::Log("LL_ERROR: AmrToPcmDecode: %d bytes of AMR decode to more than an int holds", byteCount);
    return 0;
  }
  const int needed = AmrDecodedSize(amr, byteCount);
  if (!destination || capacity < needed) {
    engine::Log("LL_ERROR: AmrToPcmDecode: the destination holds %d bytes, %d needed", capacity, needed);
    return 0;
  }
  return DecodeFrames(amr, byteCount, destination);
}

extern "C" int AmrToWav(const unsigned char* amr, int byteCount, unsigned char* destination, int capacity) {
  if (!HasMagic(amr, byteCount)) return 0;
  if (DecodedBytes(amr, byteCount) > kMaxDecodedBytes) {
    engine::Log("LL_ERROR: AmrToWav: %d bytes of AMR decode to more than an int holds", byteCount);
    return 0;
  }
  const int needed = AmrWavSize(amr, byteCount);
  if (!destination || capacity < needed) {
    engine::Log("LL_ERROR: AmrToWav: the destination holds %d bytes, %d needed", capacity, needed);
    return 0;
  }
  const int pcmBytes = DecodeFrames(amr, byteCount, destination + kWavHeaderBytes);
  WriteWavHeader(destination, static_cast<uint32_t>(pcmBytes));
  return pcmBytes + kWavHeaderBytes;
}
