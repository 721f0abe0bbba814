/*
 * Converts pixel buffers between uncompressed layouts and answers size and name questions about
 * all layouts. ConvertPixels checks its arguments, sizes and allocates the result, then copies it
 * whole when both formats match. Otherwise Convert picks the source format and ConvertFrom the
 * target, ending in a ConvertLoop where Load widens each pixel to 8 bits per channel and Store
 * narrows it again. ConvertPixelsDithered has its own loop, because it carries rounding error
 * between pixels. Nothing here keeps state between calls; a returned buffer is freed by its caller
 * with delete[].
 */
#include "engine/PixelFormat.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

namespace engine {
namespace {

// Meeting point of all conversions: a new layout needs one case in Load and one in Store, not one
// for every pair.
struct Rgba {
  uint8_t r, g, b, a;
};

// The Expand functions repeat a channel's top bits in the freed low bits, so zero stays 0 and the
// maximum reaches 255; a plain shift would stop short of white. Here 0xA becomes 0xAA.
uint8_t Expand4(unsigned v) { return static_cast<uint8_t>((v << 4) | v); }
// 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. Shifting the result right by 3 returns the
// original value, so widening and narrowing again loses nothing.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// Integer Rec. 601 weights summing to 256, so white stays 255.
uint8_t Luminance(const Rgba& p) { return static_cast<uint8_t>((p.r * 77 + p.g * 150 + p.b * 29) >> 8); }

// Copying through memcpy keeps the read valid at odd addresses, which a cast to uint16_t* would
// not. The word is in the machine's own byte order, matching StoreWord.
uint16_t LoadWord(const unsigned char* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
void StoreWord(unsigned char* p, unsigned w) {
  auto word = static_cast<uint16_t>(w);
  std::memcpy(p, &word, 2);
}

// Formats without alpha load as opaque, and grey ones put the same value in all three colours. The
// fields shifted down from the top of a word need no mask, since nothing lies above them.
inline Rgba Load(PixelFormat format, const unsigned char* p) {
  switch (format) {
    case PixelFormat::RGBA8888: return {p[0], p[1], p[2], p[3]};
    case PixelFormat::RGB888: return {p[0], p[1], p[2], 255};
    case PixelFormat::RGB565: {
      unsigned w = LoadWord(p);
      return {Expand5(w >> 11), Expand6((w >> 5) & 0x3F), Expand5(w & 0x1F), 255};
    }
    case PixelFormat::RGBA4444: {
      unsigned w = LoadWord(p);
      return {Expand4(w >> 12), Expand4((w >> 8) & 0xF), Expand4((w >> 4) & 0xF), Expand4(w & 0xF)};
    }
    case PixelFormat::RGB5A1: {
      unsigned w = LoadWord(p);
      return {Expand5(w >> 11), Expand5((w >> 6) & 0x1F), Expand5((w >> 1) & 0x1F),
              static_cast<uint8_t>((w & 1) ? 255 : 0)};
    }
    case PixelFormat::A8: return {255, 255, 255, p[0]};
    case PixelFormat::I8: return {p[0], p[0], p[0], 255};
    case PixelFormat::AI88: return {p[0], p[0], p[0], p[1]};
    default: return {0, 0, 0, 0};
  }
}

// Narrowing truncates: for RGB565, the colour 255, 128, 0 becomes 31, 32, 0, stored as 0xFC00.
// Alpha in RGB5A1 is just the top bit, so 128 and up is opaque and 127 and below is clear.
inline void Store(PixelFormat format, bool sourceHasAlpha, const Rgba& c, unsigned char* p) {
  switch (format) {
    case PixelFormat::RGBA8888: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; break;
    case PixelFormat::RGB888: p[0] = c.r, p[1] = c.g, p[2] = c.b; break;
    case PixelFormat::RGB565: StoreWord(p, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); break;
    case PixelFormat::RGBA4444:
      StoreWord(p, ((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | (c.a >> 4));
      break;
    case PixelFormat::RGB5A1:
      StoreWord(p, ((c.r >> 3) << 11) | ((c.g >> 3) << 6) | ((c.b >> 3) << 1) | (c.a >> 7));
      break;
    // Load reports 255 for a source without alpha, which would make a solid block here, so
    // sourceHasAlpha selects the grey level for those.
    case PixelFormat::A8: p[0] = sourceHasAlpha ? c.a : Luminance(c); break;
    case PixelFormat::I8: p[0] = Luminance(c); break;
    case PixelFormat::AI88: p[0] = Luminance(c), p[1] = c.a; break;
    default: break;
  }
}

// Whatever is not named counts as 2 bytes, compressed formats and NONE included, so this may be
// used only with uncompressed formats.
constexpr std::size_t BytesPerUncompressedPixel(PixelFormat format) {
  return format == PixelFormat::RGBA8888 ? 4
         : format == PixelFormat::RGB888 ? 3
         : (format == PixelFormat::A8 || format == PixelFormat::I8) ? 1
                                                                   : 2;
}

// One loop per pair of formats, so that the per-pixel switches fold away.
template <PixelFormat From, PixelFormat To>
void ConvertLoop(const unsigned char* source, unsigned char* out, std::size_t count) {
  constexpr std::size_t inStep = BytesPerUncompressedPixel(From), outStep = BytesPerUncompressedPixel(To);
  // Must agree with FormatHasAlpha for the uncompressed formats. That function is not constexpr,
  // so the list is written out again here for use at compile time.
  constexpr bool alpha = From == PixelFormat::RGBA8888 || From == PixelFormat::RGBA4444 ||
                         From == PixelFormat::RGB5A1 || From == PixelFormat::A8 || From == PixelFormat::AI88;
  for (std::size_t i = 0; i < count; ++i, source += inStep, out += outStep) Store(To, alpha, Load(From, source), out);
}

// Second half of the dispatch: the source is already a template argument and the run-time target
// picks the loop. With eight formats on each side this instantiates 64 loops. False means the
// target has no loop and nothing was written.
template <PixelFormat From>
bool ConvertFrom(PixelFormat to, const unsigned char* source, unsigned char* out, std::size_t count) {
  switch (to) {
    case PixelFormat::RGBA8888: ConvertLoop<From, PixelFormat::RGBA8888>(source, out, count); return true;
    case PixelFormat::RGB888: ConvertLoop<From, PixelFormat::RGB888>(source, out, count); return true;
    case PixelFormat::RGB565: ConvertLoop<From, PixelFormat::RGB565>(source, out, count); return true;
    case PixelFormat::RGBA4444: ConvertLoop<From, PixelFormat::RGBA4444>(source, out, count); return true;
    case PixelFormat::RGB5A1: ConvertLoop<From, PixelFormat::RGB5A1>(source, out, count); return true;
    case PixelFormat::A8: ConvertLoop<From, PixelFormat::A8>(source, out, count); return true;
    case PixelFormat::I8: ConvertLoop<From, PixelFormat::I8>(source, out, count); return true;
    case PixelFormat::AI88: ConvertLoop<From, PixelFormat::AI88>(source, out, count); return true;
    default: return false;
  }
}

// First half of the dispatch. The count is in pixels, not bytes, and both buffers must already be
// large enough for it. A new uncompressed format needs a case here and in ConvertFrom.
bool Convert(PixelFormat from, PixelFormat to, const unsigned char* source, unsigned char* out, std::size_t count) {
  switch (from) {
    case PixelFormat::RGBA8888: return ConvertFrom<PixelFormat::RGBA8888>(to, source, out, count);
    case PixelFormat::RGB888: return ConvertFrom<PixelFormat::RGB888>(to, source, out, count);
    case PixelFormat::RGB565: return ConvertFrom<PixelFormat::RGB565>(to, source, out, count);
    case PixelFormat::RGBA4444: return ConvertFrom<PixelFormat::RGBA4444>(to, source, out, count);
    case PixelFormat::RGB5A1: return ConvertFrom<PixelFormat::RGB5A1>(to, source, out, count);
    case PixelFormat::A8: return ConvertFrom<PixelFormat::A8>(to, source, out, count);
    case PixelFormat::I8: return ConvertFrom<PixelFormat::I8>(to, source, out, count);
    case PixelFormat::AI88: return ConvertFrom<PixelFormat::AI88>(to, source, out, count);
    default: return false;
  }
}

bool IsConvertible(PixelFormat format) {
  return format != PixelFormat::NONE && !IsCompressedFormat(format);
}

}  // namespace

// With no default in the switch, a compiler can warn when a new enumerator lacks a case. The final
// return covers values outside the enum.
int BitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8888: return 32;
    case PixelFormat::RGB888: return 24;
    case PixelFormat::RGB565:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
    case PixelFormat::AI88: return 16;
    case PixelFormat::A8:
    case PixelFormat::I8: return 8;
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A:
    case PixelFormat::ETC1: return 4;
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A: return 2;
    case PixelFormat::NONE: return 0;
  }
  return 0;
}

bool IsCompressedFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A:
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A:
    case PixelFormat::ETC1: return true;
    default: return false;
  }
}

bool FormatHasAlpha(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8888:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
    case PixelFormat::A8:
    case PixelFormat::AI88:
    case PixelFormat::PVRTC4A:
    case PixelFormat::PVRTC2A: return true;
    default: return false;
  }
}

const char* PixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::NONE: return "NONE";
    case PixelFormat::RGBA8888: return "RGBA8888";
    case PixelFormat::RGB888: return "RGB888";
    case PixelFormat::RGB565: return "RGB565";
    case PixelFormat::RGBA4444: return "RGBA4444";
    case PixelFormat::RGB5A1: return "RGB5A1";
    case PixelFormat::A8: return "A8";
    case PixelFormat::I8: return "I8";
    case PixelFormat::AI88: return "AI88";
    case PixelFormat::PVRTC4: return "PVRTC4";
    case PixelFormat::PVRTC4A: return "PVRTC4A";
    case PixelFormat::PVRTC2: return "PVRTC2";
    case PixelFormat::PVRTC2A: return "PVRTC2A";
    case PixelFormat::ETC1: return "ETC1";
  }
  return "?";
}

// Widening to size_t before multiplying keeps large sizes out of int arithmetic. Sizes of zero or
// less give 0.
std::size_t PixelDataLength(PixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  switch (format) {
    // PVRTC works on 8x8 (4 bpp) or 16x8 (2 bpp) minimum areas; ETC1 on 4x4
    // blocks of 8 bytes.
    case PixelFormat::PVRTC4:
    // A 4x4 level is counted as 8x8, so 64 pixels at half a byte each make 32 bytes.
    case PixelFormat::PVRTC4A: return (w < 8 ? 8 : w) * (h < 8 ? 8 : h) / 2;
    case PixelFormat::PVRTC2:
    // An 8x8 level is counted as 16x8, so 128 pixels at a quarter byte each make 32 bytes.
    case PixelFormat::PVRTC2A: return (w < 16 ? 16 : w) * (h < 8 ? 8 : h) / 4;
    // Partial blocks count as whole ones: 5x5 needs 2 by 2 blocks, 32 bytes.
    case PixelFormat::ETC1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    default: return w * h * static_cast<std::size_t>(BitsPerPixel(format)) / 8;
  }
}

// The source must hold at least PixelDataLength(from, width, height) bytes; its length is not
// passed in, so it can't be checked here.
unsigned char* ConvertPixels(const unsigned char* source, PixelFormat from, PixelFormat to, int width, int height,
                             std::size_t* outLength) {
  // Cleared first so that each failing return leaves a length of 0. A null outLength is allowed.
  if (outLength) *outLength = 0;
  if (!source || !IsConvertible(from) || !IsConvertible(to) || width <= 0 || height <= 0) return nullptr;
  std::size_t length = PixelDataLength(to, width, height);
  auto* out = new (std::nothrow) unsigned char[length];
  if (!out) return nullptr;
  std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (from == to) {
    // The target length is also the source length here, since the formats are the same.
    std::memcpy(out, source, length);
  } else if (!Convert(from, to, source, out, count)) {
    delete[] out;
    return nullptr;
  }
  if (outLength) *outLength = length;
  return out;
}

// Each pixel is read from the working copy after earlier pixels have added their error to it, so
// the loop must run in order and can't be split up.
unsigned char* ConvertPixelsDithered(const unsigned char* source, PixelFormat from, PixelFormat to, int width,
                                     int height, std::size_t* outLength) {
  if (outLength) *outLength = 0;
  // These two flags decide everything later: the channel count, the masks and the word layout.
  // When neither is set the function returns null before allocating.
  const bool to4444 = to == PixelFormat::RGBA4444 && from == PixelFormat::RGBA8888;
  const bool to565 = to == PixelFormat::RGB565 && (from == PixelFormat::RGB888 || from == PixelFormat::RGBA8888);
  if (!source || (!to4444 && !to565) || width <= 0 || height <= 0) return nullptr;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t inStep = from == PixelFormat::RGBA8888 ? 4 : 3;
  // For RGB565 the fourth byte is left out of the diffusion, as it is never stored.
  const int channels = to4444 ? 4 : 3;
  // The error moves forward through a working copy, so the source stays untouched.
  auto* work = new (std::nothrow) uint8_t[count * 4];
  auto* out = new (std::nothrow) unsigned char[count * 2];
  // One allocation may have succeeded when the other failed; delete[] ignores the null one.
  if (!work || !out) {
    delete[] work;
    delete[] out;
    return nullptr;
  }
  // The working copy has 4 bytes per pixel whatever the source, so the main loop uses one stride.
  // Alpha starts at 0 and is filled in below only for RGBA4444.
  for (std::size_t i = 0; i < count; ++i) std::memcpy(work + i * 4, source + i * inStep, 3), work[i * 4 + 3] = 0;
  if (to4444)
    for (std::size_t i = 0; i < count; ++i) work[i * 4 + 3] = source[i * 4 + 3];
  // Per channel: the bits dropped, as a mask of the half error (v >> 1) & mask.
  const unsigned halfMask4444[4] = {7, 7, 7, 7};
  // Green keeps 6 bits and drops 2, so its half error is at most 1; red and blue drop 3 bits, at
  // most 3.
  const unsigned halfMask565[3] = {3, 1, 3};
  const std::size_t below = static_cast<std::size_t>(width);
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t* p = work + i * 4;
    for (int c = 0; c < channels; ++c) {
      // For RGBA4444 a value of 91 is stored as 5 and drops 11; (91 >> 1) & 7 = 5 goes to each
      // neighbour. The two halves together never exceed the error dropped.
      unsigned half = (p[c] >> 1) & (to4444 ? halfMask4444[c] : halfMask565[c]);
      if (half == 0) continue;
      // Both targets lie ahead of i, so stored pixels are not changed. After the last pixel of a
      // row, i + 1 is the first of the next row; the bottom row has nothing below and its share is
      // dropped.
      for (std::size_t n : {i + 1, i + below}) {
        if (n >= count) continue;
        // Summed as unsigned and capped, because wrapping past 255 would turn a bright channel
        // dark.
        unsigned v = work[n * 4 + c] + half;
        work[n * 4 + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
    if (to4444)
      StoreWord(out + i * 2, ((p[0] >> 4) << 12) | ((p[1] >> 4) << 8) | ((p[2] >> 4) << 4) | (p[3] >> 4));
    else
      StoreWord(out + i * 2, ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
  }
  delete[] work;
  if (outLength) *outLength = count * 2;
  return out;
}

}  // namespace engine
