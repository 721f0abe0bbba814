// Pixel layouts of decoded images and textures, their sizes, and conversion
// between the uncompressed ones. Plain functions, safe on any thread.
#pragma once

#include <cstddef>

namespace engine {

enum class PixelFormat {
  NONE,
  RGBA8888,  // bytes R, G, B, A
  RGB888,    // bytes R, G, B
  RGB565,    // one native 16-bit word per pixel: R in the top 5 bits
  RGBA4444,  // one native 16-bit word: R in the top nibble, A in the lowest
  RGB5A1,    // one native 16-bit word: R top 5 bits, A in bit 0
  A8,        // alpha only
  I8,        // intensity (grey) only
  AI88,      // bytes intensity, alpha
  // Compressed payloads, handed to GL as they are.
  PVRTC4,
  PVRTC4A,
  PVRTC2,
  PVRTC2A,
  ETC1,
};

int BitsPerPixel(PixelFormat format);
bool IsCompressedFormat(PixelFormat format);
bool FormatHasAlpha(PixelFormat format);
const char* PixelFormatName(PixelFormat format);

// Bytes of one width x height level: rows are packed without padding; the
// compressed formats round up to their block sizes. 0 for NONE.
std::size_t PixelDataLength(PixelFormat format, int width, int height);

// Converts width x height pixels between two uncompressed formats. Returns a
// new[] buffer owned by the caller (and its length in outLength), or null when
// either format is compressed or NONE. Going to A8 keeps the alpha of a source
// with alpha and the grey level of one without; a source without alpha gives
// opaque pixels; A8 expands to white with its alpha.
unsigned char* ConvertPixels(const unsigned char* source, PixelFormat from, PixelFormat to, int width, int height,
                             std::size_t* outLength);

// Reduces RGBA8888 to RGBA4444, or RGB888 (or RGBA8888, alpha dropped) to
// RGB565, diffusing error: pixels go in row order, and half of each channel's
// truncation error is added to the next pixel and to the one below (saturating
// at 255), which hides the banding of plain truncation in gradients. Same
// ownership as ConvertPixels; null for any other pair.
unsigned char* ConvertPixelsDithered(const unsigned char* source, PixelFormat from, PixelFormat to, int width,
                                     int height, std::size_t* outLength);

}  // namespace engine
