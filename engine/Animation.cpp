/*
 * Builds frame animations out of reference-counted frames and keeps named ones in a process-wide
 * cache. The factories that take a list pass each frame through addFrame, which takes the
 * reference and adds to the running total of delay units. The cache holds its own reference to an
 * entry until the entry is replaced or removed, or the cache is destroyed.
 */
#include "engine/Animation.h"

#include "engine/SpriteFrame.h"

namespace engine {

AnimationFrame* AnimationFrame::create(SpriteFrame* frame, float delayUnits) {
  AnimationFrame* f = new AnimationFrame();
  f->setSpriteFrame(frame);
  f->m_delayUnits = delayUnits;
  f->autorelease();
  return f;
}

AnimationFrame::~AnimationFrame() { SafeRelease(m_frame); }

void AnimationFrame::setSpriteFrame(SpriteFrame* frame) { SafeAssign(m_frame, frame); }

Animation* Animation::create() {
  Animation* a = new Animation();
  a->autorelease();
  return a;
}

Animation* Animation::create(const std::vector<AnimationFrame*>& frames, float delayPerUnit, unsigned loops) {
  Animation* a = create();
  for (AnimationFrame* f : frames) a->addFrame(f);
  a->m_delayPerUnit = delayPerUnit;
  a->m_loops = loops;
  return a;
}

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delay, unsigned loops) {
  Animation* a = create();
  for (SpriteFrame* f : frames) a->addSpriteFrame(f);
  a->m_delayPerUnit = delay;
  a->m_loops = loops;
  return a;
}

Animation::~Animation() {
  for (AnimationFrame* f : m_frames) f->release();
}

void Animation::addFrame(AnimationFrame* frame) {
  if (!frame) return;
  frame->retain();
  m_frames.push_back(frame);
  // The delay is read once, here, so it should be set before the frame is added. Units of 1, 2 and
  // 1 make a total of 4, and at 0.1 seconds per unit one pass lasts 0.4 seconds.
  m_totalDelayUnits += frame->getDelayUnits();
}

void Animation::addSpriteFrame(SpriteFrame* frame) { addFrame(AnimationFrame::create(frame, 1.0f)); }

namespace {
AnimationCache* s_animationCache = nullptr;
}  // namespace

AnimationCache* AnimationCache::getInstance() {
  if (!s_animationCache) s_animationCache = new AnimationCache();
  return s_animationCache;
}

void AnimationCache::destroyInstance() {
  delete s_animationCache;
  s_animationCache = nullptr;
}

AnimationCache::~AnimationCache() {
  for (auto& e : m_animations) e.second->release();
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name) {
  if (!animation) return;
  // Retaining first matters when the same animation is stored again under its name: a count of 1
  // goes to 2 and back, where releasing first would destroy it.
  animation->retain();
  auto it = m_animations.find(name);
  if (it != m_animations.end()) {
    it->second->release();
    it->second = animation;
  } else {
    m_animations.emplace(name, animation);
  }
}

Animation* AnimationCache::getAnimation(const std::string& name) const {
  auto it = m_animations.find(name);
  return it == m_animations.end() ? nullptr : it->second;
}

void AnimationCache::removeAnimation(const std::string& name) {
  auto it = m_animations.find(name);
  if (it == m_animations.end()) return;
  it->second->release();
  m_animations.erase(it);
}

void AnimationCache::removeUnusedAnimations() {
  for (auto it = m_animations.begin(); it != m_animations.end();) {
    // A count of 1 means the cache's own reference is the last one.
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = m_animations.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
