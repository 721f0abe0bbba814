// Frame animations: frames (a sprite frame and a delay in units), the seconds
// per unit, the loop count, and what later loaders add (loop type, custom
// per-frame timing). Shared by reference count; the animation cache keeps
// named ones. GL thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Ref.h"

namespace engine {

class SpriteFrame;

class AnimationFrame : public Ref {
 public:
  // Autoreleased; the frame is retained.
  static AnimationFrame* create(SpriteFrame* frame, float delayUnits);
  ~AnimationFrame() override;
  SpriteFrame* getSpriteFrame() const { return m_frame; }
  void setSpriteFrame(SpriteFrame* frame);
  float getDelayUnits() const { return m_delayUnits; }
  void setDelayUnits(float units) { m_delayUnits = units; }

 private:
  AnimationFrame() = default;
  SpriteFrame* m_frame = nullptr;
  float m_delayUnits = 1.0f;
};

class Animation : public Ref {
 public:
  // Autoreleased; each frame is retained.
  static Animation* create();
  static Animation* create(const std::vector<AnimationFrame*>& frames, float delayPerUnit, unsigned loops = 1);
  // Each sprite frame gets one delay unit.
  static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delay, unsigned loops = 1);
  ~Animation() override;

  void addFrame(AnimationFrame* frame);
  void addSpriteFrame(SpriteFrame* frame);
  const std::vector<AnimationFrame*>& getFrames() const { return m_frames; }
  float getDelayPerUnit() const { return m_delayPerUnit; }
  void setDelayPerUnit(float d) { m_delayPerUnit = d; }
  float getTotalDelayUnits() const { return m_totalDelayUnits; }
  // One pass, in seconds.
  float getDuration() const { return m_totalDelayUnits * m_delayPerUnit; }
  unsigned getLoops() const { return m_loops; }
  void setLoops(unsigned loops) { m_loops = loops; }
  bool getRestoreOriginalFrame() const { return m_restoreOriginalFrame; }
  void setRestoreOriginalFrame(bool on) { m_restoreOriginalFrame = on; }
  // 0 repeat, 1 play once, 2 play once and hold (read by the csprite action).
  int getLoopType() const { return m_loopType; }
  void setLoopType(int type) { m_loopType = type; }
  // Frame delays come from the per-frame delay units rather than being uniform.
  bool isCustomTime() const { return m_customTime; }
  void setCustomTime(bool on) { m_customTime = on; }

 private:
  Animation() = default;
  std::vector<AnimationFrame*> m_frames;
  float m_delayPerUnit = 0.0f;
  float m_totalDelayUnits = 0.0f;
  unsigned m_loops = 1;
  bool m_restoreOriginalFrame = false;
  int m_loopType = 0;
  bool m_customTime = false;
};

// Named animations, one reference each. Process-wide; GL thread only.
class AnimationCache {
 public:
  static AnimationCache* getInstance();
  static void destroyInstance();
  void addAnimation(Animation* animation, const std::string& name);
  Animation* getAnimation(const std::string& name) const;
  void removeAnimation(const std::string& name);
  void removeUnusedAnimations();
  size_t size() const { return m_animations.size(); }

 private:
  AnimationCache() = default;
  ~AnimationCache();
  std::unordered_map<std::string, Animation*> m_animations;
};

}  // namespace engine
