// A decoded picture in memory: PNG or JPEG pixels, raw pixels handed in, or a
// PVR payload (compressed or not) with its mipmap levels, ready for a texture.
// Owned by whoever created it (reference counted like every engine object);
// one thread at a time, decoding may run off the GL thread.
#pragma once

#include <cstddef>
#include <string>

#include "engine/PixelFormat.h"
#include "engine/Ref.h"

namespace engine {

class Image : public Ref {
 public:
  // What the bytes are; the numbers are stable, callers store and compare them.
  enum class Format {
    JPG = 0,
    PNG = 1,
    TIFF = 2,
    WEBP = 3,  // not recognised here; kept for the numbering
    JXR = 4,
    PVR = 5,
    ETC = 6,  // not recognised here; kept for the numbering
    TGA = 7,
    UNKNOWN = 8,
  };

  struct MipmapLevel {
    const unsigned char* address;  // into getData()
    std::size_t length;
    int width;
    int height;
  };
  static constexpr int kMaxMipmaps = 16;  // a 16384-pixel side has 15 levels

  Image();
  ~Image() override;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  static Format DetectFormat(const unsigned char* data, std::size_t length);

  // Decodes PNG, JPEG or TGA into RGBA8888 (with alpha) or RGB888, or takes a PVR
  // payload as it is. The bytes are copied; false (and an empty image) when
  // the data is damaged, truncated or of another format.
  bool initWithImageData(const unsigned char* data, std::size_t length);
  // Decodes as above, then converts to the given uncompressed format.
  bool initWithImageData(const unsigned char* data, std::size_t length, PixelFormat wanted);
  // Reads the file through the file service's content read (full path rule).
  bool initWithImageFile(const std::string& name);
  // Copies width x height pixels of the given format (the length follows from it).
  bool initWithRawData(const unsigned char* pixels, int width, int height, PixelFormat format);
  // Adopts a new[] buffer of exactly PixelDataLength(format, width, height) bytes.
  bool initWithOwnedData(unsigned char* pixels, int width, int height, PixelFormat format);

  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  unsigned char* getData() const { return m_data; }
  std::size_t getDataLen() const { return m_dataLength; }
  PixelFormat getPixelFormat() const { return m_pixelFormat; }
  Format getFileType() const { return m_fileType; }
  bool hasAlpha() const { return m_hasAlpha; }
  bool isCompressed() const { return IsCompressedFormat(m_pixelFormat); }
  bool isPremultipliedAlpha() const { return m_premultiplied; }
  int getBitsPerComponent() const { return m_bitsPerComponent; }
  // Levels of a PVR image; one level (the whole data) for anything else.
  int getNumberOfMipmaps() const { return m_mipmapCount; }
  const MipmapLevel& getMipmap(int index) const { return m_mipmaps[index]; }

  void setHasAlpha(bool on) { m_hasAlpha = on; }
  void setPremultipliedAlpha(bool on) { m_premultiplied = on; }
  void setBitsPerComponent(int bits) { m_bitsPerComponent = bits; }

  // Converts the pixels in place; false for compressed data or NONE.
  bool convertTo(PixelFormat format);
  // Writes the image (top row first) as PNG, with alpha unless asked not to.
  bool saveToPNG(const std::string& path, bool withAlpha = true) const;

  // Empties the image.
  void clear();

 private:
  bool initWithPvrData(const unsigned char* data, std::size_t length);
  void setSingleLevel();

  unsigned char* m_data = nullptr;
  std::size_t m_dataLength = 0;
  int m_width = 0;
  int m_height = 0;
  PixelFormat m_pixelFormat = PixelFormat::NONE;
  Format m_fileType = Format::UNKNOWN;
  bool m_hasAlpha = false;
  bool m_premultiplied = false;
  int m_bitsPerComponent = 0;
  int m_mipmapCount = 0;
  MipmapLevel m_mipmaps[kMaxMipmaps] = {};
};

}  // namespace engine
