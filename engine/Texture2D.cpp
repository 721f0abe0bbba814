/*
 * Uploads images and raw pixels into GL textures and restores them after a lost context. The init
 * methods check their input, then go through UploadLevels or, for storage without pixels,
 * initEmpty, and record what a reload will need: a path, a copy of the bytes or just the size.
 * Each texture enters a shared set for its whole life, and reloadAllTextures walks that set. A
 * shared byte total follows the individual sizes, so uploads and releases must keep both in step.
 */
#include "engine/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/Director.h"
#include "engine/GLState.h"
#include "engine/Image.h"
#include "engine/Log.h"

namespace engine {

namespace {

std::unordered_set<Texture2D*>& LiveTextures() {
  // The set is never deleted, so textures destroyed during static destruction can still remove
  // themselves from it.
  static std::unordered_set<Texture2D*>* set = new std::unordered_set<Texture2D*>();
  return *set;
}

// Equals the sum of m_memoryBytes over the live textures.
size_t s_totalMemory = 0;
bool s_keepData = true;
Texture2D::FileReloader s_fileReloader = nullptr;

// Maps a layout to the GL format and component type for an uncompressed upload; false means there
// is no such mapping, and callers refuse the texture.
bool GLFormatOf(PixelFormat f, GLenum* format, GLenum* type) {
  switch (f) {
    case PixelFormat::RGBA8888: *format = GL_RGBA; *type = GL_UNSIGNED_BYTE; return true;
    case PixelFormat::RGB888: *format = GL_RGB; *type = GL_UNSIGNED_BYTE; return true;
    case PixelFormat::RGB565: *format = GL_RGB; *type = GL_UNSIGNED_SHORT_5_6_5; return true;
    case PixelFormat::RGBA4444: *format = GL_RGBA; *type = GL_UNSIGNED_SHORT_4_4_4_4; return true;
    case PixelFormat::RGB5A1: *format = GL_RGBA; *type = GL_UNSIGNED_SHORT_5_5_5_1; return true;
    case PixelFormat::A8: *format = GL_ALPHA; *type = GL_UNSIGNED_BYTE; return true;
    case PixelFormat::I8: *format = GL_LUMINANCE; *type = GL_UNSIGNED_BYTE; return true;
    case PixelFormat::AI88: *format = GL_LUMINANCE_ALPHA; *type = GL_UNSIGNED_BYTE; return true;
    default: return false;
  }
}

// On success, extension names what the driver must offer before the format may be uploaded; PVRTC
// is the default and ETC1 overrides it.
bool CompressedGLFormatOf(PixelFormat f, GLenum* format, const char** extension) {
  *extension = "GL_IMG_texture_compression_pvrtc";
  switch (f) {
    case PixelFormat::PVRTC4: *format = GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG; return true;
    case PixelFormat::PVRTC4A: *format = GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG; return true;
    case PixelFormat::PVRTC2: *format = GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG; return true;
    case PixelFormat::PVRTC2A: *format = GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG; return true;
    case PixelFormat::ETC1:
      *format = GL_ETC1_RGB8_OES;
      *extension = "GL_OES_compressed_ETC1_RGB8_texture";
      return true;
    default: return false;
  }
}

bool HasExtension(const char* name) {
  const char* exts = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // glGetString returns null when no GL context is current, which counts as the extension being
  // absent.
  return exts && std::strstr(exts, name);
}

}  // namespace

Texture2D::Texture2D() { LiveTextures().insert(this); }

Texture2D::~Texture2D() {
  LiveTextures().erase(this);
  ReleaseGL();
}

void Texture2D::ReleaseGL() {
  if (m_name) gl::DeleteTexture(m_name);
  m_name = 0;
  s_totalMemory -= m_memoryBytes;
  // Zeroing the name and the size makes a second call harmless: nothing is deleted or subtracted
  // twice.
  m_memoryBytes = 0;
}

size_t Texture2D::getTotalTextureMemory() { return s_totalMemory; }
void Texture2D::setKeepDataForReload(bool on) { s_keepData = on; }
void Texture2D::setFileReloader(FileReloader reloader) { s_fileReloader = reloader; }

bool Texture2D::hasAlpha() const { return FormatHasAlpha(m_format); }

// Replaces the GL texture with the image's levels and takes over its size and format. The content
// size, premultiplied flag and reload data are left to the callers, which lets a reload keep the
// first two unchanged.
bool Texture2D::UploadLevels(const Image& image) {
  const PixelFormat format = image.getPixelFormat();
  GLenum glFormat = 0, glType = 0;
  const char* extension = nullptr;
  bool compressed = IsCompressedFormat(format);
  if (compressed) {
    if (!CompressedGLFormatOf(format, &glFormat, &extension) || !HasExtension(extension)) {
      Log("Texture2D: the driver cannot sample %s textures", PixelFormatName(format));
      return false;
    }
  } else if (!GLFormatOf(format, &glFormat, &glType)) {
    Log("Texture2D: pixel format %s has no GL upload", PixelFormatName(format));
    return false;
  }
  // Done only after the format checks, so an unsupported image leaves the current texture usable.
  // A failure further down does not, as the old one is gone by then.
  ReleaseGL();
  glGenTextures(1, &m_name);
  gl::BindTexture2D(m_name);
  int levels = image.getNumberOfMipmaps();
  size_t total = 0;
  for (int level = 0; level < levels; ++level) {
    const Image::MipmapLevel& m = image.getMipmap(level);
    if (compressed) {
      glCompressedTexImage2D(GL_TEXTURE_2D, level, glFormat, m.width, m.height, 0, static_cast<GLsizei>(m.length),
                             m.address);
    } else {
      // Rows are packed; a row that is not a multiple of four bytes needs byte alignment.
      glPixelStorei(GL_UNPACK_ALIGNMENT, (m.width * BitsPerPixel(format) / 8) % 4 == 0 ? 4 : 1);
      // OpenGL ES wants the internal format to equal the pixel format, hence glFormat is passed
      // twice.
      glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(glFormat), m.width, m.height, 0, glFormat, glType,
                   m.address);
    }
    total += m.length;
  }
  // GL keeps an error recorded until it is read, so one check after the loop covers all the
  // levels.
  GLenum err = glGetError();
  if (levels == 0 || err != GL_NO_ERROR) {
    Log("Texture2D: upload of %dx%d %s failed (GL error 0x%x)", image.getWidth(), image.getHeight(),
        PixelFormatName(format), err);
    ReleaseGL();
    return false;
  }
  // Must be set before ApplyFilters, which picks the minifying filter by it.
  m_mipmaps = levels > 1;
  m_empty = false;
  ApplyFilters();
  m_memoryBytes = total;
  // ReleaseGL has already taken the previous size off the total, so the new one is simply added.
  s_totalMemory += total;
  m_pixelsWide = image.getWidth();
  m_pixelsHigh = image.getHeight();
  m_format = format;
  return true;
}

void Texture2D::ApplyFilters() {
  gl::BindTexture2D(m_name);
  // A mipmap filter on a texture with only its base level would make it incomplete and unusable
  // for sampling, so the choice depends on m_mipmaps.
  GLint minFilter = m_mipmaps ? (m_antiAlias ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                              : (m_antiAlias ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_antiAlias ? GL_LINEAR : GL_NEAREST);
  // OpenGL ES 2 requires edge clamping for textures whose sides are not powers of two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void Texture2D::SetContentSizeFromPixels(const Size& contentSize) {
  // Both sides must be positive for the given size to count. Otherwise it is derived from the
  // pixel size, which must already be set: 256 pixels at scale 2 make 128 points.
  if (contentSize.width > 0 && contentSize.height > 0) {
    m_contentSize = contentSize;
  } else {
    float s = Director::getInstance()->getContentScaleFactor();
    m_contentSize = Size(m_pixelsWide / s, m_pixelsHigh / s);
  }
}

// Wraps the pixels in a single-level Image so that raw data takes the same upload path as decoded
// files. Does not touch the premultiplied flag, which initWithImage sets beforehand.
bool Texture2D::initWithData(const void* data, size_t dataLen, PixelFormat format, int w, int h,
                             const Size& contentSize) {
  size_t need = PixelDataLength(format, w, h);
  if (w <= 0 || h <= 0 || !data || need == 0 || dataLen < need) {
    Log("Texture2D: bad pixel data (%dx%d, %zu bytes)", w, h, dataLen);
    return false;
  }
  Image image;
  if (!image.initWithRawData(static_cast<const unsigned char*>(data), w, h, format)) return false;
  if (!UploadLevels(image)) return false;
  SetContentSizeFromPixels(contentSize);
  m_reloadData.clear();
  m_reloadIsPVR = false;
  // A texture with a reload path is read from its file again, so the path has to be set before
  // this call to save the copy. Only the bytes the size calls for are kept, not any excess in
  // dataLen.
  if (s_keepData && m_reloadPath.empty()) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    m_reloadData.assign(bytes, bytes + need);
  }
  return true;
}

bool Texture2D::initEmpty(int w, int h, PixelFormat format, const Size& contentSize) {
  GLenum glFormat = 0, glType = 0;
  if (w <= 0 || h <= 0 || !GLFormatOf(format, &glFormat, &glType)) {
    Log("Texture2D: cannot make an empty %dx%d %s texture", w, h, PixelFormatName(format));
    return false;
  }
  ReleaseGL();
  glGenTextures(1, &m_name);
  gl::BindTexture2D(m_name);
  // The null pointer allocates storage with undefined contents; whoever renders into it must clear
  // or fill it first.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(glFormat), w, h, 0, glFormat, glType, nullptr);
  if (glGetError() != GL_NO_ERROR) {
    Log("Texture2D: empty %dx%d texture refused by the driver", w, h);
    ReleaseGL();
    return false;
  }
  m_mipmaps = false;
  ApplyFilters();
  m_pixelsWide = w;
  m_pixelsHigh = h;
  m_format = format;
  m_memoryBytes = PixelDataLength(format, w, h);
  s_totalMemory += m_memoryBytes;
  SetContentSizeFromPixels(contentSize);
  m_reloadData.clear();
  // Makes reloadAllTextures allocate storage again instead of looking for a source; the next
  // successful UploadLevels clears the flag.
  m_empty = true;
  return true;
}

bool Texture2D::initWithImage(const Image* image) {
  if (!image || image->getWidth() <= 0 || !image->getData()) {
    Log("Texture2D: empty image");
    return false;
  }
  // These images bypass initWithData, which handles one level of raw pixels and would lose further
  // mipmaps.
  if (image->getFileType() == Image::Format::PVR || image->isCompressed() || image->getNumberOfMipmaps() > 1) {
    if (!UploadLevels(*image)) return false;
    SetContentSizeFromPixels(Size());
    m_premultiplied = image->isPremultipliedAlpha();
    m_reloadData.clear();
    // Tells the reload to parse any kept bytes as a file rather than take them as raw pixels.
    m_reloadIsPVR = true;
    // Reloading re-parses a whole PVR file; other payloads cannot be kept.
    if (s_keepData && m_reloadPath.empty() && IsPVRData(image->getData(), image->getDataLen())) {
      m_reloadData.assign(image->getData(), image->getData() + image->getDataLen());
    }
    return true;
  }
  m_premultiplied = image->isPremultipliedAlpha();
  return initWithData(image->getData(), image->getDataLen(), image->getPixelFormat(), image->getWidth(),
                      image->getHeight(), Size());
}

bool Texture2D::IsPVRData(const unsigned char* data, size_t len) {
  return data && Image::DetectFormat(data, len) == Image::Format::PVR;
}

bool Texture2D::initWithPVRData(const unsigned char* data, size_t len) {
  Image image;
  if (!IsPVRData(data, len) || !image.initWithImageData(data, len)) {
    Log("Texture2D: unsupported or broken PVR data");
    return false;
  }
  if (!initWithImage(&image)) return false;
  // The kept copy must be the file, which the image parser re-reads on reload.
  m_reloadData.clear();
  // Replaces whatever initWithImage kept with the complete input, header included.
  if (s_keepData && m_reloadPath.empty()) m_reloadData.assign(data, data + len);
  return true;
}

void Texture2D::setAntiAliasTexParameters() {
  m_antiAlias = true;
  // Before the first upload there is no GL texture to change; the flag is kept and UploadLevels or
  // initEmpty applies it.
  if (m_name) ApplyFilters();
}

void Texture2D::setAliasTexParameters() {
  m_antiAlias = false;
  if (m_name) ApplyFilters();
}

// Tries the sources in order: empty storage, then file, then kept bytes. The file hook must not
// create or destroy a Texture2D during the loop, since both alter the set being walked.
void Texture2D::reloadAllTextures() {
  for (Texture2D* t : LiveTextures()) {
    // The old names belong to the lost context.
    t->m_name = 0;
    s_totalMemory -= t->m_memoryBytes;
    t->m_memoryBytes = 0;
    bool ok = false;
    if (t->m_empty) {
      ok = t->initEmpty(t->m_pixelsWide, t->m_pixelsHigh, t->m_format, t->m_contentSize);
    } else if (!t->m_reloadPath.empty() && s_fileReloader) {
      ok = s_fileReloader(t, t->m_reloadPath);
    } else if (!t->m_reloadData.empty()) {
      Image image;
      ok = t->m_reloadIsPVR ? image.initWithImageData(t->m_reloadData.data(), t->m_reloadData.size())
                            : image.initWithRawData(t->m_reloadData.data(), t->m_pixelsWide, t->m_pixelsHigh, t->m_format);
      // UploadLevels applies the filters from m_antiAlias, so a choice of nearest filtering
      // survives the reload.
      ok = ok && t->UploadLevels(image);
    }
    // A texture that was never filled has zero width and nothing to restore, so it is passed over
    // without a log line.
    if (!ok && (t->m_pixelsWide > 0)) {
      Log("Texture2D: cannot reload a %dx%d texture (%s)", t->m_pixelsWide, t->m_pixelsHigh,
          t->m_reloadPath.empty() ? "no kept pixels" : t->m_reloadPath.c_str());
    }
  }
}

}  // namespace engine
