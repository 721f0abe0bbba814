// The stock interval actions: move, scale, rotate, fade, tint, delay, sequence,
// spawn, repeat, repeat forever and frame animation. Created autoreleased; the
// action manager holds them while they run. GL thread only.
#pragma once

#include <vector>

#include "engine/Action.h"
#include "engine/Math.h"

namespace engine {

class Animation;
class SpriteFrame;

class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float duration, const Point& delta);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  // Whole offset, reached at t 1.
  Point m_delta;
  // Base position that t is applied to; it shifts when something else moves the node.
  Point m_start;
  // Position this action last set, compared with the node's current one to find outside moves.
  Point m_previous;
};

class MoveTo : public MoveBy {
 public:
  static MoveTo* create(float duration, const Point& position);
  void startWithTarget(Node* target) override;

 private:
  // Absolute goal, turned into m_delta at each start.
  Point m_end;
};

class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float s) { return create(duration, s, s); }
  static ScaleTo* create(float duration, float sx, float sy);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  // The end values are scales in ScaleTo but factors in ScaleBy; both fill the deltas in
  // startWithTarget, so one update serves them.
  float m_startX = 1, m_startY = 1, m_endX = 1, m_endY = 1, m_deltaX = 0, m_deltaY = 0;
};

class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float duration, float s) { return create(duration, s, s); }
  static ScaleBy* create(float duration, float sx, float sy);
  void startWithTarget(Node* target) override;
};

class RotateTo : public ActionInterval {
 public:
  // Turns the short way round.
  static RotateTo* create(float duration, float degrees);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  // m_diff is the signed turn, at most 180 degrees either way; m_dst stays as given so that a
  // restart can work it out anew.
  float m_dst = 0, m_start = 0, m_diff = 0;
};

class RotateBy : public ActionInterval {
 public:
  static RotateBy* create(float duration, float degrees);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  // m_angle is used as given, so 720 makes two full turns.
  float m_angle = 0, m_start = 0;
};

class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, uint8_t opacity);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  uint8_t m_to = 255;
  uint8_t m_from = 255;
};

// Starts from the current opacity, not from 0: a node already at 255 shows no change.
class FadeIn : public FadeTo {
 public:
  static FadeIn* create(float duration);
};

class FadeOut : public FadeTo {
 public:
  static FadeOut* create(float duration);
};

class TintTo : public ActionInterval {
 public:
  static TintTo* create(float duration, uint8_t r, uint8_t g, uint8_t b);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  Color3B m_to;
  Color3B m_from;
};

class TintBy : public ActionInterval {
 public:
  static TintBy* create(float duration, int16_t dr, int16_t dg, int16_t db);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  // Signed 16-bit, because a change can be negative and a full one of -255 to 255 does not fit a
  // byte.
  int16_t m_dr = 0, m_dg = 0, m_db = 0;
  int16_t m_fromR = 0, m_fromG = 0, m_fromB = 0;
};

// Takes up time without touching the node. Spawn pads its shorter action with it, and lists of one
// action get an empty one.
class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  void update(float) override {}
};

// Runs its actions one after the other; each is retained.
class Sequence : public ActionInterval {
 public:
  static Sequence* createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b);
  // Null when the list is empty.
  static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
  ~Sequence() override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

 private:
  FiniteTimeAction* m_actions[2] = {nullptr, nullptr};
  // Progress at which the second action takes over, from 0 to 1.
  float m_split = 0.0f;
  // Index of the child updated last, or -1 between a start and the first update. stop uses it to
  // find the running child.
  int m_last = -1;
};

// Runs its actions together; the shorter one is padded with a delay.
class Spawn : public ActionInterval {
 public:
  static Spawn* createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b);
  // Null when the list is empty or has a null entry; a single action is paired with an empty
  // delay.
  static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
  ~Spawn() override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

 private:
  // After padding, one of the two is a Sequence around the action that was passed in.
  FiniteTimeAction* m_one = nullptr;
  FiniteTimeAction* m_two = nullptr;
};

class Repeat : public ActionInterval {
 public:
  // Null when the action is null or times is 0, which also keeps the division by times valid.
  static Repeat* create(FiniteTimeAction* action, unsigned times);
  ~Repeat() override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  // Counts passes instead of time, so the action is not done before update has brought the last
  // pass to its end.
  bool isDone() const override { return m_total == m_times; }

 private:
  FiniteTimeAction* m_inner = nullptr;
  unsigned m_times = 1;
  // Passes completed since the start, from 0 up to m_times.
  unsigned m_total = 0;
  float m_nextDt = 0.0f;
};

// Works through step, which needs the inner action's elapsed time and so takes an ActionInterval.
// Holders such as Sequence call only update, which does nothing here, so it has to be run
// directly.
class RepeatForever : public ActionInterval {
 public:
  static RepeatForever* create(ActionInterval* action);
  ~RepeatForever() override;
  void startWithTarget(Node* target) override;
  void step(float dt) override;
  // Ends only when it is stopped from outside; getDuration gives the length of one pass.
  bool isDone() const override { return false; }

 private:
  ActionInterval* m_inner = nullptr;
};

// Shows the frames of an animation on a sprite target.
class Animate : public ActionInterval {
 public:
  // Null when the animation is null or has no frames.
  static Animate* create(Animation* animation);
  ~Animate() override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  Animation* getAnimation() const { return m_animation; }

 private:
  Animation* m_animation = nullptr;
  // Start of each frame as a share of one loop, with the same indexes as the animation's frames.
  std::vector<float> m_splitTimes;
  // Next frame to set in the current loop; a new loop puts it back to 0.
  int m_nextFrame = 0;
  // Retained from the start until the next start or the destructor; stop puts it back on the
  // sprite if the animation asks for that.
  SpriteFrame* m_origFrame = nullptr;
  // Loops already left, compared with the loop t falls in to notice a new one.
  unsigned m_executedLoops = 0;
};

}  // namespace engine
