// Textures by key (usually the file path), one reference each, loaded through
// the file service on first use. Owned by the director; GL thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/PixelFormat.h"

namespace engine {

class Texture2D;

// Pixels of one decoded image, as the texture cache receives them.
struct DecodedImage {
  std::vector<unsigned char> pixels;
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::RGBA8888;
  bool premultiplied = false;
};

class TextureCache {
 public:
  // Turns file bytes (PNG, JPEG...) into pixels; false when it cannot.
  using ImageDecoder = bool (*)(const unsigned char* data, size_t len, DecodedImage* out);

  TextureCache();
  ~TextureCache();

  // The cached texture or a new one from the file; null (and a log line)
  // when the file cannot be read or decoded. Borrowed: the cache holds it.
  Texture2D* addImage(const std::string& path);
  // A texture from pixels, cached under key; an existing key wins.
  Texture2D* addImageWithData(const std::string& key, const DecodedImage& image);
  // Holds one reference; replaces what was under key.
  void addTexture(Texture2D* texture, const std::string& key);
  Texture2D* getTextureForKey(const std::string& key) const;
  void removeTextureForKey(const std::string& key);
  void removeTexture(Texture2D* texture);
  // Textures only the cache holds.
  void removeUnusedTextures();
  void removeAllTextures();
  size_t size() const { return m_textures.size(); }

  // Installed once the image decoding service exists.
  static void setImageDecoder(ImageDecoder decoder);

 private:
  static bool ReloadFromFile(Texture2D* texture, const std::string& path);
  std::unordered_map<std::string, Texture2D*> m_textures;
};

}  // namespace engine
