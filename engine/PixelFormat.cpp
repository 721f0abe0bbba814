#include "engine/PixelFormat.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace engine {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

uint8_t Expand4(unsigned v) { return static_cast<uint8_t>((v << 4) | v); }
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// Integer Rec. 601 weights summing to 256, so white stays 255.
uint8_t Luminance(const Rgba& p) { return static_cast<uint8_t>((p.r * 77 + p.g * 150 + p.b * 29) >> 8); }

uint16_t LoadWord(const unsigned char* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
void StoreWord(unsigned char* p, unsigned w) {
  auto word = static_cast<uint16_t>(w);
  std::memcpy(p, &word, 2);
}

Rgba Load(PixelFormat format, const unsigned char* p) {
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

void Store(PixelFormat format, bool sourceHasAlpha, const Rgba& c, unsigned char* p) {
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
    case PixelFormat::A8: p[0] = sourceHasAlpha ? c.a : Luminance(c); break;
    case PixelFormat::I8: p[0] = Luminance(c); break;
    case PixelFormat::AI88: p[0] = Luminance(c), p[1] = c.a; break;
    default: break;
  }
}

bool IsConvertible(PixelFormat format) {
  return format != PixelFormat::NONE && !IsCompressedFormat(format);
}

}  // namespace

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

std::size_t PixelDataLength(PixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  switch (format) {
    // PVRTC works on 8x8 (4 bpp) or 16x8 (2 bpp) minimum areas; ETC1 on 4x4
    // blocks of 8 bytes.
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A: return (w < 8 ? 8 : w) * (h < 8 ? 8 : h) / 2;
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A: return (w < 16 ? 16 : w) * (h < 8 ? 8 : h) / 4;
    case PixelFormat::ETC1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    default: return w * h * static_cast<std::size_t>(BitsPerPixel(format)) / 8;
  }
}

unsigned char* ConvertPixels(const unsigned char* source, PixelFormat from, PixelFormat to, int width, int height,
                             std::size_t* outLength) {
  if (outLength) *outLength = 0;
  if (!source || !IsConvertible(from) || !IsConvertible(to) || width <= 0 || height <= 0) return nullptr;
  std::size_t length = PixelDataLength(to, width, height);
  auto* out = new (std::nothrow) unsigned char[length];
  if (!out) return nullptr;
  std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (from == to) {
    std::memcpy(out, source, length);
  } else {
    const std::size_t inStep = static_cast<std::size_t>(BitsPerPixel(from)) / 8;
    const std::size_t outStep = static_cast<std::size_t>(BitsPerPixel(to)) / 8;
    const bool alpha = FormatHasAlpha(from);
    for (std::size_t i = 0; i < count; ++i) Store(to, alpha, Load(from, source + i * inStep), out + i * outStep);
  }
  if (outLength) *outLength = length;
  return out;
}

}  // namespace engine
