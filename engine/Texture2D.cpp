#include "engine/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/Director.h"
#include "engine/GLState.h"
#include "engine/Log.h"

namespace engine {

int Texture2D::s_cacheMemory = 80;

namespace {

std::unordered_set<Texture2D*>& LiveTextures() {
  static std::unordered_set<Texture2D*>* set = new std::unordered_set<Texture2D*>();
  return *set;
}

size_t s_totalMemory = 0;
bool s_keepData = true;
Texture2D::FileReloader s_fileReloader = nullptr;

bool GLFormatOf(PixelFormat f, GLenum* format, GLenum* type) {
  switch (f) {
    case PixelFormat::RGBA8888: *format = GL_RGBA; *type = GL_UNSIGNED_BYTE; return true;
    case PixelFormat::RGB888: *format = GL_RGB; *type = GL_UNSIGNED_BYTE; return true;
    case PixelFormat::RGB565: *format = GL_RGB; *type = GL_UNSIGNED_SHORT_5_6_5; return true;
    case PixelFormat::RGBA4444: *format = GL_RGBA; *type = GL_UNSIGNED_SHORT_4_4_4_4; return true;
    case PixelFormat::RGB5A1: *format = GL_RGBA; *type = GL_UNSIGNED_SHORT_5_5_5_1; return true;
    case PixelFormat::A8: *format = GL_ALPHA; *type = GL_UNSIGNED_BYTE; return true;
    case PixelFormat::AI88: *format = GL_LUMINANCE_ALPHA; *type = GL_UNSIGNED_BYTE; return true;
  }
  return false;
}

uint32_t ReadU32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

constexpr uint32_t kPVR3Magic = 0x03525650;  // "PVR" 3, little-endian
constexpr uint32_t kPVR2Tag = 0x21525650;    // "PVR!"
constexpr size_t kPVRHeaderBytes = 52;       // both versions

bool HasExtension(const char* name) {
  const char* exts = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return exts && std::strstr(exts, name);
}

// One decoded description of a PVR file's first surface.
struct PVRInfo {
  int width = 0;
  int height = 0;
  int mipmaps = 1;
  bool compressed = false;
  GLenum compressedFormat = 0;
  int bitsPerPixel = 0;
  PixelFormat format = PixelFormat::RGBA8888;
  size_t dataOffset = 0;
};

bool ParsePVR(const unsigned char* d, size_t len, PVRInfo* info) {
  if (len < kPVRHeaderBytes) return false;
  if (ReadU32(d) == kPVR3Magic) {
    uint32_t fmtLo = ReadU32(d + 8), fmtHi = ReadU32(d + 12);
    info->height = static_cast<int>(ReadU32(d + 24));
    info->width = static_cast<int>(ReadU32(d + 28));
    info->mipmaps = static_cast<int>(std::max<uint32_t>(1, ReadU32(d + 44)));
    info->dataOffset = kPVRHeaderBytes + ReadU32(d + 48);
    if (fmtHi == 0) {
      info->compressed = true;
      switch (fmtLo) {
        case 0: info->compressedFormat = GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG; info->bitsPerPixel = 2; break;
        case 1: info->compressedFormat = GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG; info->bitsPerPixel = 2; break;
        case 2: info->compressedFormat = GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG; info->bitsPerPixel = 4; break;
        case 3: info->compressedFormat = GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG; info->bitsPerPixel = 4; break;
        case 6: info->compressedFormat = GL_ETC1_RGB8_OES; info->bitsPerPixel = 4; break;
        default: return false;
      }
      return true;
    }
    struct Known { uint32_t lo, hi; PixelFormat f; int bpp; } known[] = {
        {0x61626772, 0x08080808, PixelFormat::RGBA8888, 32}, {0x00626772, 0x00080808, PixelFormat::RGB888, 24},
        {0x00626772, 0x00050605, PixelFormat::RGB565, 16},   {0x61626772, 0x04040404, PixelFormat::RGBA4444, 16},
        {0x61626772, 0x01050505, PixelFormat::RGB5A1, 16},   {0x00000061, 0x00000008, PixelFormat::A8, 8},
        {0x0000616c, 0x00000808, PixelFormat::AI88, 16},
    };
    for (const Known& k : known) {
      if (k.lo == fmtLo && k.hi == fmtHi) {
        info->format = k.f;
        info->bitsPerPixel = k.bpp;
        return true;
      }
    }
    return false;
  }
  if (ReadU32(d) == kPVRHeaderBytes && ReadU32(d + 44) == kPVR2Tag) {
    info->height = static_cast<int>(ReadU32(d + 4));
    info->width = static_cast<int>(ReadU32(d + 8));
    info->mipmaps = static_cast<int>(ReadU32(d + 12)) + 1;
    info->dataOffset = kPVRHeaderBytes;
    switch (ReadU32(d + 16) & 0xff) {
      case 0x10: info->format = PixelFormat::RGBA4444; info->bitsPerPixel = 16; return true;
      case 0x11: info->format = PixelFormat::RGB5A1; info->bitsPerPixel = 16; return true;
      case 0x12: info->format = PixelFormat::RGBA8888; info->bitsPerPixel = 32; return true;
      case 0x13: info->format = PixelFormat::RGB565; info->bitsPerPixel = 16; return true;
      case 0x15: info->format = PixelFormat::RGB888; info->bitsPerPixel = 24; return true;
      case 0x16: info->format = PixelFormat::A8; info->bitsPerPixel = 8; return true;
      case 0x17: info->format = PixelFormat::AI88; info->bitsPerPixel = 16; return true;
      case 0x18: info->compressed = true; info->compressedFormat = GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG; info->bitsPerPixel = 2; return true;
      case 0x19: info->compressed = true; info->compressedFormat = GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG; info->bitsPerPixel = 4; return true;
      default: return false;
    }
  }
  return false;
}

size_t LevelBytes(const PVRInfo& info, int w, int h) {
  if (!info.compressed) return static_cast<size_t>(w) * h * info.bitsPerPixel / 8;
  if (info.compressedFormat == GL_ETC1_RGB8_OES) return static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * 8;
  // PVRTC blocks are 8 bytes, 4x4 (4 bpp) or 8x4 (2 bpp) pixels, at least 2x2 blocks.
  int bw = info.bitsPerPixel == 2 ? 8 : 4;
  int bx = std::max(w / bw, 2), by = std::max(h / 4, 2);
  return static_cast<size_t>(bx) * by * 8;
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
  m_memoryBytes = 0;
}

size_t Texture2D::getTotalTextureMemory() { return s_totalMemory; }
void Texture2D::setKeepDataForReload(bool on) { s_keepData = on; }
void Texture2D::setFileReloader(FileReloader reloader) { s_fileReloader = reloader; }

bool Texture2D::hasAlpha() const {
  return m_format == PixelFormat::RGBA8888 || m_format == PixelFormat::RGBA4444 || m_format == PixelFormat::A8 ||
         m_format == PixelFormat::AI88 || m_format == PixelFormat::RGB5A1;
}

bool Texture2D::Upload(const void* data, PixelFormat format, int w, int h) {
  GLenum glFormat, glType;
  if (!GLFormatOf(format, &glFormat, &glType)) return false;
  ReleaseGL();
  int bpp = BytesPerPixel(format);
  glPixelStorei(GL_UNPACK_ALIGNMENT, (w * bpp) % 4 == 0 ? 4 : 1);
  glGenTextures(1, &m_name);
  gl::BindTexture2D(m_name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_antiAlias ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_antiAlias ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(glFormat), w, h, 0, glFormat, glType, data);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    Log("Texture2D: upload of %dx%d failed (GL error 0x%x)", w, h, err);
    ReleaseGL();
    return false;
  }
  m_memoryBytes = static_cast<size_t>(w) * h * bpp;
  s_totalMemory += m_memoryBytes;
  return true;
}

bool Texture2D::initWithData(const void* data, size_t dataLen, PixelFormat format, int w, int h,
                             const Size& contentSize) {
  if (w <= 0 || h <= 0 || !data || dataLen < static_cast<size_t>(w) * h * BytesPerPixel(format)) {
    Log("Texture2D: bad pixel data (%dx%d, %zu bytes)", w, h, dataLen);
    return false;
  }
  if (!Upload(data, format, w, h)) return false;
  m_pixelsWide = w;
  m_pixelsHigh = h;
  m_format = format;
  if (contentSize.width > 0 && contentSize.height > 0) {
    m_contentSize = contentSize;
  } else {
    float s = Director::getInstance()->getContentScaleFactor();
    m_contentSize = Size(w / s, h / s);
  }
  m_reloadData.clear();
  m_reloadIsPVR = false;
  if (s_keepData && m_reloadPath.empty()) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    m_reloadData.assign(bytes, bytes + static_cast<size_t>(w) * h * BytesPerPixel(format));
  }
  return true;
}

bool Texture2D::IsPVRData(const unsigned char* data, size_t len) {
  if (!data || len < kPVRHeaderBytes) return false;
  return ReadU32(data) == kPVR3Magic || (ReadU32(data) == kPVRHeaderBytes && ReadU32(data + 44) == kPVR2Tag);
}

bool Texture2D::UploadPVR(const unsigned char* data, size_t len) {
  PVRInfo info;
  if (!ParsePVR(data, len, &info) || info.width <= 0 || info.height <= 0) {
    Log("Texture2D: unsupported or broken PVR data");
    return false;
  }
  if (info.compressed) {
    bool have = info.compressedFormat == GL_ETC1_RGB8_OES ? HasExtension("GL_OES_compressed_ETC1_RGB8_texture")
                                                           : HasExtension("GL_IMG_texture_compression_pvrtc");
    if (!have) {
      Log("Texture2D: the driver cannot sample this compressed PVR format");
      return false;
    }
  }
  GLenum glFormat = 0, glType = 0;
  if (!info.compressed) GLFormatOf(info.format, &glFormat, &glType);
  ReleaseGL();
  glGenTextures(1, &m_name);
  gl::BindTexture2D(m_name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  size_t offset = info.dataOffset, total = 0;
  int w = info.width, h = info.height, levels = 0;
  for (int level = 0; level < info.mipmaps; ++level) {
    size_t bytes = LevelBytes(info, w, h);
    if (offset + bytes > len) break;
    if (info.compressed) {
      glCompressedTexImage2D(GL_TEXTURE_2D, level, info.compressedFormat, w, h, 0, static_cast<GLsizei>(bytes),
                             data + offset);
    } else {
      glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(glFormat), w, h, 0, glFormat, glType, data + offset);
    }
    offset += bytes;
    total += bytes;
    ++levels;
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
  if (levels == 0 || glGetError() != GL_NO_ERROR) {
    Log("Texture2D: PVR data is truncated or was refused by the driver");
    ReleaseGL();
    return false;
  }
  GLint minFilter = levels > 1 ? (m_antiAlias ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                               : (m_antiAlias ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_antiAlias ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  m_pixelsWide = info.width;
  m_pixelsHigh = info.height;
  m_format = info.compressed ? PixelFormat::RGBA8888 : info.format;
  m_memoryBytes = total;
  s_totalMemory += total;
  return true;
}

bool Texture2D::initWithPVRData(const unsigned char* data, size_t len) {
  if (!UploadPVR(data, len)) return false;
  float s = Director::getInstance()->getContentScaleFactor();
  m_contentSize = Size(m_pixelsWide / s, m_pixelsHigh / s);
  m_reloadData.clear();
  m_reloadIsPVR = true;
  if (s_keepData && m_reloadPath.empty()) m_reloadData.assign(data, data + len);
  return true;
}

void Texture2D::setAntiAliasTexParameters() {
  m_antiAlias = true;
  if (!m_name) return;
  gl::BindTexture2D(m_name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void Texture2D::setAliasTexParameters() {
  m_antiAlias = false;
  if (!m_name) return;
  gl::BindTexture2D(m_name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture2D::reloadAllTextures() {
  for (Texture2D* t : LiveTextures()) {
    // The old names belong to the lost context.
    t->m_name = 0;
    s_totalMemory -= t->m_memoryBytes;
    t->m_memoryBytes = 0;
    bool ok = false;
    if (!t->m_reloadPath.empty() && s_fileReloader) {
      ok = s_fileReloader(t, t->m_reloadPath);
    } else if (!t->m_reloadData.empty()) {
      ok = t->m_reloadIsPVR ? t->UploadPVR(t->m_reloadData.data(), t->m_reloadData.size())
                            : t->Upload(t->m_reloadData.data(), t->m_format, t->m_pixelsWide, t->m_pixelsHigh);
    }
    if (!ok && (t->m_pixelsWide > 0)) {
      Log("Texture2D: cannot reload a %dx%d texture (%s)", t->m_pixelsWide, t->m_pixelsHigh,
          t->m_reloadPath.empty() ? "no kept pixels" : t->m_reloadPath.c_str());
    }
  }
}

}  // namespace engine
