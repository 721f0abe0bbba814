/*
 * Recognises image bytes by their signature or header and turns them into one owned pixel buffer
 * with a table of mipmap levels. PNG, JPEG and TGA go through the decoders and then
 * initWithOwnedData, while PVR data is checked and copied by initWithPvrData. The loading methods
 * empty the image first, so a failed load leaves nothing of the old picture. The level table
 * points into m_data and is valid only as long as that buffer is.
 */
#include "engine/Image.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "engine/FileService.h"
#include "engine/ImageCodecs.h"
#include "engine/Log.h"

namespace engine {
namespace {

constexpr std::size_t kPvrHeaderBytes = 52;  // both header versions are 13 words
constexpr uint32_t kPvr2Tag = 0x21525650;      // "PVR!" at byte 44
constexpr uint32_t kPvr3Version = 0x03525650;  // "PVR" 3 at byte 0
constexpr uint32_t kPvr3Premultiplied = 0x02;  // v3 flags bit for premultiplied colour
// The fixed TGA header, and the version 2 footer (offsets, then the signature).
constexpr std::size_t kTgaHeaderBytes = 18;
constexpr std::size_t kTgaFooterBytes = 26;

// Assembles the bytes in little-endian order whatever the host's order, and works at unaligned
// addresses. The casts come before the shifts so that a high top byte does not shift into the sign
// bit of an int.
uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool IsPvr(const unsigned char* data, std::size_t length) {
  // The length check must come first: the second tag is read at bytes 44 to 47.
  if (length < kPvrHeaderBytes) return false;
  return ReadU32(data) == kPvr3Version || ReadU32(data + 44) == kPvr2Tag;
}

bool IsTga(const unsigned char* data, std::size_t length) {
  static const char kFooter[] = "TRUEVISION-XFILE.";  // 17 characters and the zero byte
  // The signature fills the last 18 of the footer's 26 bytes. A match is enough on its own,
  // without a look at the header.
  if (length >= kTgaFooterBytes && std::memcmp(data + length - 18, kFooter, 18) == 0) return true;
  if (length < kTgaHeaderBytes) return false;
  // Without a footer there is no signature to compare, so the header fields must look plausible
  // together: a known type, a usable depth and a size that is not zero.
  unsigned colorMapType = data[1], imageType = data[2], depth = data[16];
  bool typeOk = imageType == 2 || imageType == 3 || imageType == 10;
  bool depthOk = depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return colorMapType <= 1 && typeOk && depthOk && ReadU16(data + 12) > 0 && ReadU16(data + 14) > 0;
}

// PVR v2 pixel type (low byte of the flags word).
bool Pvr2Format(uint32_t type, bool alphaMask, PixelFormat* format, bool* swapBlueRed) {
  *swapBlueRed = false;
  // The PVRTC types have the same number with and without alpha, so the alpha mask decides between
  // the two formats. Type 0x1A is stored blue first and is reported as RGBA8888 with a swap for
  // the caller to carry out.
  switch (type) {
    case 0x10: *format = PixelFormat::RGBA4444; return true;
    case 0x11: *format = PixelFormat::RGB5A1; return true;
    case 0x12: *format = PixelFormat::RGBA8888; return true;
    case 0x13: *format = PixelFormat::RGB565; return true;
    case 0x15: *format = PixelFormat::RGB888; return true;
    case 0x16: *format = PixelFormat::I8; return true;
    case 0x17: *format = PixelFormat::AI88; return true;
    case 0x18: *format = alphaMask ? PixelFormat::PVRTC2A : PixelFormat::PVRTC2; return true;
    case 0x19: *format = alphaMask ? PixelFormat::PVRTC4A : PixelFormat::PVRTC4; return true;
    case 0x1A: *format = PixelFormat::RGBA8888, *swapBlueRed = true; return true;
    case 0x1B: *format = PixelFormat::A8; return true;
    default: return false;
  }
}

// PVR v3 pixel format: a compressed format number when the upper word is 0,
// else four channel letters (low word) with their bit counts (upper word).
bool Pvr3Format(const unsigned char* word, PixelFormat* format, bool* swapBlueRed) {
  *swapBlueRed = false;
  if (ReadU32(word + 4) == 0) {
    switch (ReadU32(word)) {
      case 0: *format = PixelFormat::PVRTC2; return true;
      case 1: *format = PixelFormat::PVRTC2A; return true;
      case 2: *format = PixelFormat::PVRTC4; return true;
      case 3: *format = PixelFormat::PVRTC4A; return true;
      case 6: *format = PixelFormat::ETC1; return true;
      default: return false;
    }
  }
  struct Layout {
    const char* channels;
    const unsigned char bits[4];
    PixelFormat format;
    bool swap;
  };
  // Names shorter than four letters are padded with zeros before the comparison, and so are the
  // bit counts. The bytes 'r', 'g', 'b', 0, 5, 6, 5, 0 therefore match RGB565, while the same
  // letters with 8, 8, 8, 0 match RGB888.
  static const Layout kLayouts[] = {
      {"rgba", {8, 8, 8, 8}, PixelFormat::RGBA8888, false}, {"bgra", {8, 8, 8, 8}, PixelFormat::RGBA8888, true},
      {"rgb", {8, 8, 8, 0}, PixelFormat::RGB888, false},    {"rgb", {5, 6, 5, 0}, PixelFormat::RGB565, false},
      {"rgba", {4, 4, 4, 4}, PixelFormat::RGBA4444, false}, {"rgba", {5, 5, 5, 1}, PixelFormat::RGB5A1, false},
      {"a", {8, 0, 0, 0}, PixelFormat::A8, false},          {"l", {8, 0, 0, 0}, PixelFormat::I8, false},
      {"la", {8, 8, 0, 0}, PixelFormat::AI88, false},
  };
  for (const Layout& layout : kLayouts) {
    char channels[4] = {0, 0, 0, 0};
    std::memcpy(channels, layout.channels, std::strlen(layout.channels));
    if (std::memcmp(channels, word, 4) == 0 && std::memcmp(layout.bits, word + 4, 4) == 0) {
      *format = layout.format;
      *swapBlueRed = layout.swap;
      return true;
    }
  }
  return false;
}

}  // namespace

Image::Image() = default;

Image::~Image() { delete[] m_data; }

// Entries of m_mipmaps are left as they are; the zero m_mipmapCount is what says that none of them
// may be used.
void Image::clear() {
  delete[] m_data;
  m_data = nullptr;
  m_dataLength = 0;
  m_width = m_height = 0;
  m_pixelFormat = PixelFormat::NONE;
  m_fileType = Format::UNKNOWN;
  m_hasAlpha = m_premultiplied = false;
  m_bitsPerComponent = 0;
  m_mipmapCount = 0;
}

Image::Format Image::DetectFormat(const unsigned char* data, std::size_t length) {
  // Eight bytes are the longest signature compared directly here; IsPvr and IsTga check the longer
  // lengths they need.
  if (!data || length < 8) return Format::UNKNOWN;
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data[0] == 0xFF && data[1] == 0xD8) return Format::JPG;
  if (std::memcmp(data, kPngSignature, 8) == 0) return Format::PNG;
  // "II" is taken as JPEG XR before the TIFF test, so only big-endian TIFF reaches it.
  if (data[0] == 'I' && data[1] == 'I') return Format::JXR;
  if (std::memcmp(data, "MM\0*", 4) == 0 || std::memcmp(data, "II*\0", 4) == 0) return Format::TIFF;
  if (IsPvr(data, length)) return Format::PVR;
  // TGA comes last because its header test is only a plausibility check and could claim data that
  // has a real signature.
  if (IsTga(data, length)) return Format::TGA;
  return Format::UNKNOWN;
}

// Describes the whole buffer as level 0, so it must run after the data pointer, length and size
// are set.
void Image::setSingleLevel() {
  m_mipmapCount = 1;
  m_mipmaps[0] = {m_data, m_dataLength, m_width, m_height};
}

bool Image::initWithImageData(const unsigned char* data, std::size_t length) {
  // This frees the current pixels, so the data passed in must not be this image's own buffer.
  clear();
  Format format = DetectFormat(data, length);
  DecodedPixels decoded;
  bool ok = false;
  switch (format) {
    // Zero lets the PNG decoder choose four channels when the file has transparency and three
    // otherwise.
    case Format::PNG: ok = DecodePng(data, length, 0, &decoded); break;
    case Format::JPG: ok = DecodeJpeg(data, length, 3, &decoded); break;
    case Format::TGA: ok = DecodeTga(data, length, &decoded); break;
    // A PVR payload keeps its own format and levels, so it bypasses the shared path below and sets
    // the fields itself.
    case Format::PVR: return initWithPvrData(data, length);
    default:
      Log("Image: unsupported image data (format %d, %zu bytes)", static_cast<int>(format), length);
      return false;
  }
  if (!ok) return false;
  PixelFormat pixelFormat = decoded.channels == 4 ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
  // The decoder's buffer changes owner here and must not be freed afterwards.
  initWithOwnedData(decoded.pixels, decoded.width, decoded.height, pixelFormat);
  // Has to follow initWithOwnedData, which resets the file type through clear().
  m_fileType = format;
  return true;
}

bool Image::initWithImageData(const unsigned char* data, std::size_t length, PixelFormat wanted) {
  if (!initWithImageData(data, length)) return false;
  // NONE asks for no conversion and accepts whatever the decoder produced.
  if (wanted == PixelFormat::NONE || wanted == m_pixelFormat) return true;
  if (isCompressed() || !convertTo(wanted)) {
    // Logged before clear(), which would reset the source format named in the message.
    Log("Image: cannot turn %s into %s", PixelFormatName(m_pixelFormat), PixelFormatName(wanted));
    clear();
    return false;
  }
  return true;
}

bool Image::initWithImageFile(const std::string& name) {
  unsigned long size = 0;
  unsigned char* bytes = FileService::sharedFileService()->getFileData1(name.c_str(), "rb", &size, true);
  if (!bytes) {
    // The image is emptied here too, so an unreadable file leaves the same state as undecodable
    // data.
    clear();
    return false;
  }
  bool ok = initWithImageData(bytes, size);
  // The decoders and the PVR path make their own copy, so the file bytes can go whether or not
  // loading succeeded.
  delete[] bytes;
  return ok;
}

bool Image::initWithRawData(const unsigned char* pixels, int width, int height, PixelFormat format) {
  clear();
  std::size_t length = PixelDataLength(format, width, height);
  // A zero length covers sizes and formats for which no buffer can be worked out.
  if (!pixels || length == 0) return false;
  auto* copy = new (std::nothrow) unsigned char[length];
  if (!copy) return false;
  std::memcpy(copy, pixels, length);
  return initWithOwnedData(copy, width, height, format);
}

// Takes ownership of the buffer from the moment of the call: it is deleted even when the arguments
// are refused, so the caller must not free it in either case. The buffer must not be the one this
// image already holds, because clear() would free it first.
bool Image::initWithOwnedData(unsigned char* pixels, int width, int height, PixelFormat format) {
  clear();
  std::size_t length = PixelDataLength(format, width, height);
  if (!pixels || length == 0) {
    delete[] pixels;
    return false;
  }
  m_data = pixels;
  m_dataLength = length;
  m_width = width;
  m_height = height;
  m_pixelFormat = format;
  m_hasAlpha = FormatHasAlpha(format);
  // For uneven formats this is the width of the common channel: RGB565 and RGB5A1 both report 5.
  switch (format) {
    case PixelFormat::RGBA4444: m_bitsPerComponent = 4; break;
    case PixelFormat::RGB565:
    case PixelFormat::RGB5A1: m_bitsPerComponent = 5; break;
    default: m_bitsPerComponent = 8; break;
  }
  setSingleLevel();
  return true;
}

// Expects clear() to have run and IsPvr to have accepted the data, which guarantees the 52 header
// bytes read here. Both header versions are reduced to the same few values, the levels are
// measured, and the members are written only once nothing can fail any more. An early return
// therefore leaves the image empty.
bool Image::initWithPvrData(const unsigned char* data, std::size_t length) {
  PixelFormat format = PixelFormat::NONE;
  bool swapBlueRed = false;
  uint32_t width = 0, height = 0, levels = 0;
  std::size_t payloadOffset = 0, payloadLength = 0;
  bool premultiplied = false;
  if (ReadU32(data) == kPvr3Version) {
    height = ReadU32(data + 24);
    width = ReadU32(data + 28);
    // Depth, surface count and face count may be 0 or 1, both of which mean a single flat picture.
    if (ReadU32(data + 32) > 1 || ReadU32(data + 36) > 1 || ReadU32(data + 40) > 1) {
      Log("Image: PVR volumes, arrays and cube maps are not supported");
      return false;
    }
    if (!Pvr3Format(data + 8, &format, &swapBlueRed)) {
      Log("Image: unsupported PVR pixel format");
      return false;
    }
    premultiplied = (ReadU32(data + 4) & kPvr3Premultiplied) != 0;
    levels = ReadU32(data + 44);
    uint32_t metadata = ReadU32(data + 48);
    // Compared by subtraction so that a huge metadata size cannot wrap around. With 1000 bytes of
    // data, 948 bytes of metadata still pass and leave an empty payload; 949 are refused.
    if (metadata > length - kPvrHeaderBytes) {
      Log("Image: PVR metadata runs past the data");
      return false;
    }
    payloadOffset = kPvrHeaderBytes + metadata;
    payloadLength = length - payloadOffset;
  } else {
    uint32_t headerLength = ReadU32(data);
    height = ReadU32(data + 4);
    width = ReadU32(data + 8);
    levels = ReadU32(data + 12) + 1;  // v2 counts the levels below the base
    uint32_t flags = ReadU32(data + 16);
    uint32_t dataLength = ReadU32(data + 20);
    if (!Pvr2Format(flags & 0xFF, ReadU32(data + 40) != 0, &format, &swapBlueRed)) {
      Log("Image: unsupported PVR pixel type 0x%x", flags & 0xFF);
      return false;
    }
    // The order matters: once headerLength is known not to exceed length, the subtraction in the
    // last test cannot wrap.
    if (headerLength < kPvrHeaderBytes || headerLength > length || dataLength > length - headerLength) {
      Log("Image: PVR data is truncated");
      return false;
    }
    payloadOffset = headerLength;
    payloadLength = dataLength;
  }
  // Zero levels are refused here, which also catches a version 2 count of 0xFFFFFFFF that wrapped
  // to 0 when 1 was added.
  if (width == 0 || height == 0 || width > static_cast<uint32_t>(kMaxImageSide) ||
      height > static_cast<uint32_t>(kMaxImageSide) || levels == 0) {
    Log("Image: PVR size %ux%u is not usable", width, height);
    return false;
  }
  // Keeps the count within the fixed arrays below and m_mipmaps; further levels are dropped.
  if (levels > static_cast<uint32_t>(kMaxMipmaps)) levels = kMaxMipmaps;

  // Every level the header announces must be there in full.
  std::size_t offsets[kMaxMipmaps], lengths[kMaxMipmaps];
  std::size_t used = 0;
  int levelWidth = static_cast<int>(width), levelHeight = static_cast<int>(height);
  // Levels lie back to back, largest first. A 256x64 RGBA8888 picture with three levels has
  // lengths 65536, 16384 and 4096, offsets 0, 65536 and 81920, and needs 86016 bytes. A side that
  // reaches 1 stays there while the other goes on halving.
  for (uint32_t i = 0; i < levels; ++i) {
    std::size_t levelLength = PixelDataLength(format, levelWidth, levelHeight);
    // used never exceeds payloadLength, so the subtraction cannot wrap.
    if (levelLength > payloadLength - used) {
      Log("Image: PVR level %u is truncated", i);
      return false;
    }
    offsets[i] = used;
    lengths[i] = levelLength;
    used += levelLength;
    levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
    levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
  }
  // Only the measured levels are copied; bytes after them are left out.
  auto* payload = new (std::nothrow) unsigned char[used];
  if (!payload) return false;
  std::memcpy(payload, data + payloadOffset, used);
  // The swap is requested only for formats of four bytes per pixel, so one pass over the packed
  // levels stays aligned to pixels.
  if (swapBlueRed)
    for (std::size_t i = 0; i + 3 < used; i += 4) std::swap(payload[i], payload[i + 2]);

  m_data = payload;
  m_dataLength = used;
  m_width = static_cast<int>(width);
  m_height = static_cast<int>(height);
  m_pixelFormat = format;
  m_fileType = Format::PVR;
  m_hasAlpha = FormatHasAlpha(format);
  m_premultiplied = premultiplied;
  m_bitsPerComponent = 8;
  m_mipmapCount = static_cast<int>(levels);
  // Walks through the sizes again, now that the buffer exists and the stored offsets can become
  // addresses.
  levelWidth = m_width, levelHeight = m_height;
  for (uint32_t i = 0; i < levels; ++i) {
    m_mipmaps[i] = {m_data + offsets[i], lengths[i], levelWidth, levelHeight};
    levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
    levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
  }
  return true;
}

// Builds the new pixels in a separate buffer, so a failed conversion leaves the image untouched.
// Only the base level is converted, and a PVR image with several levels comes out with one.
bool Image::convertTo(PixelFormat format) {
  // Nothing to convert, but an empty image asked for NONE still reports failure.
  if (format == m_pixelFormat) return m_data != nullptr;
  std::size_t length = 0;
  unsigned char* converted = ConvertPixels(m_data, m_pixelFormat, format, m_width, m_height, &length);
  if (!converted) return false;
  // These describe the source and not the pixel format, so they are carried across the reset. A
  // value given to setHasAlpha is not carried: the flag is derived again from the new format.
  Format fileType = m_fileType;
  bool premultiplied = m_premultiplied;
  // Width and height are passed by value, so clear() zeroing the members inside the call does no
  // harm.
  initWithOwnedData(converted, m_width, m_height, format);
  m_fileType = fileType;
  m_premultiplied = premultiplied;
  return true;
}

bool Image::saveToPNG(const std::string& path, bool withAlpha) const {
  if (!m_data || isCompressed()) {
    Log("Image: nothing that can be saved as %s", path.c_str());
    return false;
  }
  PixelFormat target = withAlpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
  // Pixels already in the wanted layout are written straight from the image's buffer.
  if (m_pixelFormat == target) return WritePng(path, m_data, m_width, m_height, withAlpha ? 4 : 3);
  std::size_t length = 0;
  // Converts into a temporary buffer because the image itself is const; it is freed whether or not
  // the write succeeds.
  unsigned char* converted = ConvertPixels(m_data, m_pixelFormat, target, m_width, m_height, &length);
  if (!converted) return false;
  bool ok = WritePng(path, converted, m_width, m_height, withAlpha ? 4 : 3);
  delete[] converted;
  return ok;
}

}  // namespace engine
