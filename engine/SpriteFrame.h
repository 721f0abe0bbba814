// A rectangle of a texture with its trim offset and untrimmed size, plus what
// later loaders attach: a mirrored flag, a rectangle list with a flag and a
// value, and an inner rectangle. Shared by reference count; the sprite frame
// cache keeps named frames. GL thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  // rect in points; offset and originalSize in points. Autoreleased; null
  // when the texture is null.
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Point& offset,
                                        const Size& originalSize);
  ~SpriteFrame() override;

  Texture2D* getTexture() const { return m_texture; }
  void setTexture(Texture2D* texture);
  const Rect& getRect() const { return m_rect; }
  void setRect(const Rect& rect);
  const Rect& getRectInPixels() const { return m_rectInPixels; }
  bool isRotated() const { return m_rotated; }
  const Point& getOffset() const { return m_offset; }
  const Size& getOriginalSize() const { return m_originalSize; }

  void setMirrored(bool m) { m_mirrored = m; }
  bool isMirrored() const { return m_mirrored; }
  std::vector<Rect>& getRectList() { return m_rectList; }
  void setRectFlag(bool f) { m_rectFlag = f; }
  bool getRectFlag() const { return m_rectFlag; }
  void setRectValue(int32_t v) { m_rectValue = v; }
  int32_t getRectValue() const { return m_rectValue; }
  void setInnerRect(const Rect& r) { m_innerRect = r; }
  const Rect& getInnerRect() const { return m_innerRect; }

 private:
  SpriteFrame() = default;
  Texture2D* m_texture = nullptr;
  Rect m_rect;
  Rect m_rectInPixels;
  bool m_rotated = false;
  Point m_offset;
  Size m_originalSize;
  bool m_mirrored = false;
  std::vector<Rect> m_rectList;
  bool m_rectFlag = false;
  int32_t m_rectValue = 0;
  Rect m_innerRect;
};

// Named sprite frames, one reference each. Process-wide; GL thread only.
class SpriteFrameCache {
 public:
  static SpriteFrameCache* getInstance();
  static void destroyInstance();
  // Replaces a frame already under the name.
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  // Null when unknown.
  SpriteFrame* getSpriteFrameByName(const std::string& name) const;
  void removeSpriteFrameByName(const std::string& name);
  // Frames nobody but the cache holds.
  void removeUnusedSpriteFrames();
  void removeSpriteFrames();
  size_t size() const { return m_frames.size(); }

 private:
  SpriteFrameCache() = default;
  ~SpriteFrameCache();
  std::unordered_map<std::string, SpriteFrame*> m_frames;
};

}  // namespace engine
