/*
 * Maps keys to textures and owns one reference for each entry. A lookup comes first; on a miss a
 * texture is created, filled from a file or an image, and stored only if that succeeded. The same
 * file loader also serves as the reload function registered with Texture2D, so first loads and
 * reloads decode alike.
 */
#include "engine/TextureCache.h"

#include <memory>

#include "engine/FileService.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Texture2D.h"

namespace engine {

int TextureCache::s_cacheMemory = 80;

namespace {

// Frees the file's bytes on every return path of LoadInto, including the failed ones.
struct FileBytes {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~FileBytes() { delete[] data; }
};

bool LoadInto(Texture2D* texture, const std::string& path) {
  FileBytes file;
  file.data = FileService::sharedFileService()->getFileData1(path.c_str(), "rb", &file.size, true);
  if (!file.data || file.size == 0) {
    Log("TextureCache: cannot read %s", path.c_str());
    return false;
  }
  // PVR data goes to the texture directly; everything else is decoded through a temporary Image
  // first.
  if (Texture2D::IsPVRData(file.data, file.size)) return texture->initWithPVRData(file.data, file.size);
  Image image;
  if (!image.initWithImageData(file.data, file.size)) {
    Log("TextureCache: cannot decode %s", path.c_str());
    return false;
  }
  return texture->initWithImage(&image);
}

}  // namespace

TextureCache::TextureCache() { Texture2D::setFileReloader(&ReloadFromFile); }

TextureCache::~TextureCache() { removeAllTextures(); }

// Refills the texture object it is given, leaving the map and its reference counts alone.
bool TextureCache::ReloadFromFile(Texture2D* texture, const std::string& path) { return LoadInto(texture, path); }

Texture2D* TextureCache::addImage(const std::string& path) {
  if (Texture2D* t = getTextureForKey(path)) return t;
  Texture2D* t = new Texture2D();
  t->setReloadPath(path);
  if (!LoadInto(t, path)) {
    t->release();
    return nullptr;
  }
  // The reference from new passes to the map, so there is no release here; a failed load drops it
  // above and leaves no entry, and a later call tries again.
  m_textures.emplace(path, t);
  return t;
}

Texture2D* TextureCache::addImage(const Image* image, const std::string& key) {
  if (Texture2D* t = getTextureForKey(key)) return t;
  Texture2D* t = new Texture2D();
  if (!t->initWithImage(image)) {
    t->release();
    return nullptr;
  }
  m_textures.emplace(key, t);
  return t;
}

void TextureCache::addTexture(Texture2D* texture, const std::string& key) {
  if (!texture) return;
  // Retain comes before the release of the old entry because both may be the same texture: a count
  // of 1 goes to 2 and back to 1, where the reverse order would reach 0 and destroy it.
  texture->retain();
  auto it = m_textures.find(key);
  if (it != m_textures.end()) {
    it->second->release();
    it->second = texture;
  } else {
    m_textures.emplace(key, texture);
  }
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
  auto it = m_textures.find(key);
  return it == m_textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& key) {
  auto it = m_textures.find(key);
  if (it == m_textures.end()) return;
  it->second->release();
  m_textures.erase(it);
}

// Searches by pointer and drops the first match only; a texture stored under two keys keeps its
// other entry and that entry's reference.
void TextureCache::removeTexture(Texture2D* texture) {
  for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
    if (it->second == texture) {
      it->second->release();
      m_textures.erase(it);
      return;
    }
  }
}

void TextureCache::removeUnusedTextures() {
  for (auto it = m_textures.begin(); it != m_textures.end();) {
    // A count of 1 is the cache's own reference, so nobody else holds the texture. One cached
    // under two keys counts at least 2 and stays.
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = m_textures.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::removeAllTextures() {
  for (auto& e : m_textures) e.second->release();
  m_textures.clear();
}

}  // namespace engine
