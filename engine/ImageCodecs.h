// PNG and JPEG decoding from memory and PNG encoding, below the image object;
// also used by the sprite code that joins separate colour and alpha planes.
// Reentrant: any thread may decode while another does.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// Largest image accepted by the decoders: a damaged header must not become a
// giant allocation, and no GL ES device takes textures beyond this side.
constexpr int kMaxImageSide = 16384;
constexpr std::size_t kMaxImagePixels = std::size_t(1) << 26;  // 64 Mpx, 256 MiB as RGBA

struct DecodedPixels {
  unsigned char* pixels = nullptr;  // new[], owned by whoever takes it
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB, 4 RGBA; rows packed without padding
  bool sourceHasAlpha = false;
};

// wantedChannels: 0 for what the file holds (4 when it has alpha or
// transparency, else 3), or 1, 3 or 4. Pixel values are the file's own (no
// gamma change, no premultiplying); 16-bit samples keep their top 8 bits.
// False on any damage, truncation included; out is then left empty.
bool DecodePng(const unsigned char* data, std::size_t length, int wantedChannels, DecodedPixels* out);

// wantedChannels: 1 (grey) or 3 (RGB); 0 means 3. A stream that ends early
// counts as a failure, not as a partly grey picture.
bool DecodeJpeg(const unsigned char* data, std::size_t length, int wantedChannels, DecodedPixels* out);

// Uncompressed or run-length TGA (true colour or grey, 8/16/24/32 bits, either
// row order) into RGB (3 channels) or RGBA (4, when the pixels carry alpha).
// Damaged or short data fails.
bool DecodeTga(const unsigned char* data, std::size_t length, DecodedPixels* out);

// Writes 8-bit RGB or RGBA rows (channels 3 or 4, top row first) to a PNG file.
bool WritePng(const std::string& path, const unsigned char* pixels, int width, int height, int channels);

}  // namespace engine
