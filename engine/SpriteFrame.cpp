/*
 * Describes named pieces of textures and caches them by name. A frame holds its texture by
 * reference and keeps its rect both in points and in pixels. The cache takes one reference per
 * entry and gives it back on replacement, removal or destruction, so a frame outlives its entry
 * only if someone else retains it.
 */
#include "engine/SpriteFrame.h"

#include "engine/Director.h"
#include "engine/Texture2D.h"

namespace engine {

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  return createWithTexture(texture, rect, false, Point(), rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Point& offset,
                                            const Size& originalSize) {
  if (!texture) return nullptr;
  SpriteFrame* f = new SpriteFrame();
  f->setTexture(texture);
  f->m_rotated = rotated;
  f->m_offset = offset;
  f->m_originalSize = originalSize;
  f->setRect(rect);
  f->autorelease();
  return f;
}

SpriteFrame::~SpriteFrame() { SafeRelease(m_texture); }

void SpriteFrame::setTexture(Texture2D* texture) { SafeAssign(m_texture, texture); }

void SpriteFrame::setRect(const Rect& rect) {
  m_rect = rect;
  // Uses the scale factor current at this call: at scale 2, a rect of (10, 20, 30, 40) becomes
  // (20, 40, 60, 80) pixels.
  float s = Director::getInstance()->getContentScaleFactor();
  m_rectInPixels = Rect(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
}

namespace {
SpriteFrameCache* s_frameCache = nullptr;
}  // namespace

SpriteFrameCache* SpriteFrameCache::getInstance() {
  if (!s_frameCache) s_frameCache = new SpriteFrameCache();
  return s_frameCache;
}

void SpriteFrameCache::destroyInstance() {
  // A later getInstance call builds a new, empty cache.
  delete s_frameCache;
  s_frameCache = nullptr;
}

SpriteFrameCache::~SpriteFrameCache() { removeSpriteFrames(); }

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame) return;
  // Retained before the old entry is released: adding the same frame under its own name again
  // could otherwise destroy it in between.
  frame->retain();
  auto it = m_frames.find(name);
  if (it != m_frames.end()) {
    it->second->release();
    it->second = frame;
  } else {
    m_frames.emplace(name, frame);
  }
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  auto it = m_frames.find(name);
  // The pointer is borrowed; a caller that keeps it past the entry's removal must retain it.
  return it == m_frames.end() ? nullptr : it->second;
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  auto it = m_frames.find(name);
  if (it == m_frames.end()) return;
  it->second->release();
  m_frames.erase(it);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
  for (auto it = m_frames.begin(); it != m_frames.end();) {
    // A count of one means the cache's own reference is the last, so the release destroys the
    // frame. erase returns the next valid iterator.
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = m_frames.erase(it);
    } else {
      ++it;
    }
  }
}

void SpriteFrameCache::removeSpriteFrames() {
  for (auto& e : m_frames) e.second->release();
  m_frames.clear();
}

}  // namespace engine
