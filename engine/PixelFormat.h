// Pixel layouts of decoded images and textures. Plain values; any thread.
#pragma once

namespace engine {

enum class PixelFormat {
  RGBA8888,
  RGB888,
  RGB565,
  RGBA4444,
  A8,
  AI88,
  RGB5A1,
};

// Bytes per pixel of an uncompressed layout.
inline int BytesPerPixel(PixelFormat f) {
  switch (f) {
    case PixelFormat::RGBA8888: return 4;
    case PixelFormat::RGB888: return 3;
    case PixelFormat::A8: return 1;
    default: return 2;
  }
}

}  // namespace engine
