// Textures by key (usually the file path), one reference each, loaded through
// the file service on first use. Owned by the director; GL thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/PixelFormat.h"

namespace engine {

class Image;
class Texture2D;

class TextureCache {
 public:
  TextureCache();
  ~TextureCache();

  // The cached texture or a new one from the file (PNG, JPEG, PVR...); null
  // (and a log line) when the file cannot be read or decoded. Borrowed: the
  // cache holds it.
  Texture2D* addImage(const std::string& path);
  // A texture from a decoded image, cached under key; an existing key wins.
  Texture2D* addImage(const Image* image, const std::string& key);
  // Holds one reference; replaces what was under key.
  void addTexture(Texture2D* texture, const std::string& key);
  Texture2D* getTextureForKey(const std::string& key) const;
  void removeTextureForKey(const std::string& key);
  void removeTexture(Texture2D* texture);
  // Textures only the cache holds.
  void removeUnusedTextures();
  void removeAllTextures();
  size_t size() const { return m_textures.size(); }

  // Texture memory budget in MiB that resource managers release against
  // (Texture2D::getTotalTextureMemory gives the use). 80 unless the texture
  // decoder sets it from the device's memory.
  static int s_cacheMemory;

 private:
  static bool ReloadFromFile(Texture2D* texture, const std::string& path);
  std::unordered_map<std::string, Texture2D*> m_textures;
};

}  // namespace engine
