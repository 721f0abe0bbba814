// A GL texture made from decoded pixels or PVR data, with its size, pixel
// format and premultiplied flag. Shared by reference count (sprites, frames,
// the texture cache). Every live texture is registered so that all can be
// re-uploaded after the GL context was lost; texture memory in use is counted
// against the cache's budget. GL thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/GL.h"
#include "engine/Math.h"
#include "engine/PixelFormat.h"
#include "engine/Ref.h"

namespace engine {

class Image;

class Texture2D : public Ref {
 public:
  Texture2D();
  ~Texture2D() override;

  // Uploads width x height pixels in the given layout. contentSize is in
  // points (pixels over the content scale factor when zero). False and a log
  // line when the size is zero or the data is too short.
  bool initWithData(const void* data, size_t dataLen, PixelFormat format, int pixelsWide, int pixelsHigh,
                    const Size& contentSize);
  // PVR version 2 or 3 data: uncompressed layouts always, PVRTC and ETC1 when
  // the driver has the extension. False and a log line otherwise.
  bool initWithPVRData(const unsigned char* data, size_t dataLen);
  // Storage without pixels (render targets); after a lost context it comes
  // back empty. False for compressed formats or a zero size.
  bool initEmpty(int pixelsWide, int pixelsHigh, PixelFormat format, const Size& contentSize);
  // A decoded image (all its mipmap levels); its premultiplied flag is kept.
  bool initWithImage(const Image* image);
  // True when the data begins with a PVR version 2 or 3 header.
  static bool IsPVRData(const unsigned char* data, size_t dataLen);

  GLuint getName() const { return m_name; }
  int getPixelsWide() const { return m_pixelsWide; }
  int getPixelsHigh() const { return m_pixelsHigh; }
  const Size& getContentSize() const { return m_contentSize; }
  Size getContentSizeInPixels() const { return Size(static_cast<float>(m_pixelsWide), static_cast<float>(m_pixelsHigh)); }
  PixelFormat getPixelFormat() const { return m_format; }
  bool hasPremultipliedAlpha() const { return m_premultiplied; }
  void setPremultipliedAlpha(bool on) { m_premultiplied = on; }
  bool hasAlpha() const;
  // Linear (default) or nearest filtering.
  void setAntiAliasTexParameters();
  void setAliasTexParameters();
  // Bytes of GL memory this texture takes.
  size_t getMemoryBytes() const { return m_memoryBytes; }

  // Set by the texture cache for textures loaded from a file: reloading reads
  // the file again instead of keeping a copy of the pixels.
  void setReloadPath(const std::string& path) { m_reloadPath = path; }
  const std::string& getReloadPath() const { return m_reloadPath; }

  // Bytes of GL memory all live textures take (the budget is the texture
  // cache's s_cacheMemory).
  static size_t getTotalTextureMemory();
  // When on (the default), textures from raw pixels keep a copy so that they
  // survive a lost context.
  static void setKeepDataForReload(bool on);
  // After the context was re-created: new GL names and a fresh upload for
  // every live texture. Textures whose source is gone are left empty and logged.
  static void reloadAllTextures();
  // Hook the texture cache installs to reload file textures.
  using FileReloader = bool (*)(Texture2D* texture, const std::string& path);
  static void setFileReloader(FileReloader reloader);

 private:
  bool UploadLevels(const Image& image);
  void ApplyFilters();
  void SetContentSizeFromPixels(const Size& contentSize);
  void ReleaseGL();

  GLuint m_name = 0;
  int m_pixelsWide = 0;
  int m_pixelsHigh = 0;
  Size m_contentSize;
  PixelFormat m_format = PixelFormat::RGBA8888;
  bool m_premultiplied = false;
  bool m_antiAlias = true;
  bool m_mipmaps = false;
  bool m_empty = false;
  size_t m_memoryBytes = 0;
  std::string m_reloadPath;
  std::vector<unsigned char> m_reloadData;
  bool m_reloadIsPVR = false;
};

}  // namespace engine
