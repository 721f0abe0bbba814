/*
 * Drives node properties from a progress value: startWithTarget records the node's state at that
 * moment, and update applies the share of the change that belongs to t. Sequence, Spawn and Repeat
 * hold other actions, start and stop them, and give them progress fitted to their own span;
 * RepeatForever passes raw time to its inner action instead. Holders retain their children and
 * release them in the destructor. Because start values are read in startWithTarget and not in
 * create, an action can be started again and works from the node's state at that time.
 */
#include "engine/ActionInterval.h"

#include <cmath>

#include "engine/Animation.h"
#include "engine/Node.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"

namespace engine {

namespace {

template <typename T>
T* Make(float duration) {
  T* a = new T();
  a->initWithDuration(duration);
  a->autorelease();
  return a;
}

// The added 0.5 rounds to the nearest value instead of cutting: 0 to 255 at t 0.5 is 127.5 + 0.5 =
// 128. t must stay within 0 to 1 to keep the result in byte range.
uint8_t Lerp8(uint8_t a, uint8_t b, float t) {
  return static_cast<uint8_t>(static_cast<float>(a) + (static_cast<float>(b) - a) * t + 0.5f);
}

// TintBy can push a channel past either end, and converting an out-of-range float to uint8_t is
// undefined, so the value is limited before the cast.
uint8_t Clamp8(float v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

MoveBy* MoveBy::create(float duration, const Point& delta) {
  MoveBy* a = Make<MoveBy>(duration);
  a->m_delta = delta;
  return a;
}

void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_previous = m_start = target->getPosition();
}

void MoveBy::update(float t) {
  if (!m_target) return;
  // Moves by the difference since the last step, so that another action moving
  // the same node at the same time adds up instead of being overwritten.
  Point cur = m_target->getPosition();
  // Whatever moved the node since the last step goes into m_start. With start 0 and delta 10, t
  // 0.5 puts the node at 5; if another action then puts it at 8, m_start becomes 3 and the move
  // ends at 13.
  Point diff = cur - m_previous;
  m_start += diff;
  Point next = m_start + m_delta * t;
  m_target->setPosition(next);
  m_previous = next;
}

MoveTo* MoveTo::create(float duration, const Point& position) {
  MoveTo* a = Make<MoveTo>(duration);
  a->m_end = position;
  return a;
}

// The offset can be worked out only now, when the node's position is known. The update of MoveBy
// then applies it, so the node ends away from m_end by as much as something else moved it
// meanwhile.
void MoveTo::startWithTarget(Node* target) {
  MoveBy::startWithTarget(target);
  m_delta = m_end - target->getPosition();
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy) {
  ScaleTo* a = Make<ScaleTo>(duration);
  a->m_endX = sx;
  a->m_endY = sy;
  return a;
}

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_startX = target->getScaleX();
  m_startY = target->getScaleY();
  m_deltaX = m_endX - m_startX;
  m_deltaY = m_endY - m_startY;
}

void ScaleTo::update(float t) {
  if (!m_target) return;
  m_target->setScaleX(m_startX + m_deltaX * t);
  m_target->setScaleY(m_startY + m_deltaY * t);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy) {
  ScaleBy* a = Make<ScaleBy>(duration);
  a->m_endX = sx;
  a->m_endY = sy;
  return a;
}

// m_endX and m_endY hold factors here, not scales. A node at scale 2 with factor 3 gets a delta of
// 2 * 3 - 2 = 4 and ends at 6 through the update of ScaleTo.
void ScaleBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_startX = target->getScaleX();
  m_startY = target->getScaleY();
  m_deltaX = m_startX * m_endX - m_startX;
  m_deltaY = m_startY * m_endY - m_startY;
}

RotateTo* RotateTo::create(float duration, float degrees) {
  RotateTo* a = Make<RotateTo>(duration);
  a->m_dst = degrees;
  return a;
}

void RotateTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_start = std::fmod(target->getRotation(), 360.0f);
  // fmod leaves a value between -360 and 360, so one correction is enough to reach -180 to 180.
  // From 350 to 10 the difference -340 becomes 20, and the turn ends at 370, which looks the same
  // as 10.
  m_diff = std::fmod(m_dst - m_start, 360.0f);
  if (m_diff > 180.0f) m_diff -= 360.0f;
  if (m_diff < -180.0f) m_diff += 360.0f;
}

void RotateTo::update(float t) {
  if (m_target) m_target->setRotation(m_start + m_diff * t);
}

RotateBy* RotateBy::create(float duration, float degrees) {
  RotateBy* a = Make<RotateBy>(duration);
  a->m_angle = degrees;
  return a;
}

// The start is not reduced to one turn, so the node's rotation keeps growing over repeated runs.
void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_start = target->getRotation();
}

void RotateBy::update(float t) {
  if (m_target) m_target->setRotation(m_start + m_angle * t);
}

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
  FadeTo* a = Make<FadeTo>(duration);
  a->m_to = opacity;
  return a;
}

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_from = target->getOpacity();
}

void FadeTo::update(float t) {
  if (m_target) m_target->setOpacity(Lerp8(m_from, m_to, t));
}

// Only the goal is set; startWithTarget overwrites m_from with the node's current opacity.
FadeIn* FadeIn::create(float duration) {
  FadeIn* a = Make<FadeIn>(duration);
  a->m_to = 255;
  return a;
}

FadeOut* FadeOut::create(float duration) {
  FadeOut* a = Make<FadeOut>(duration);
  a->m_to = 0;
  return a;
}

TintTo* TintTo::create(float duration, uint8_t r, uint8_t g, uint8_t b) {
  TintTo* a = Make<TintTo>(duration);
  a->m_to = Color3B(r, g, b);
  return a;
}

void TintTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_from = target->getColor();
}

void TintTo::update(float t) {
  if (m_target) {
    m_target->setColor(Color3B(Lerp8(m_from.r, m_to.r, t), Lerp8(m_from.g, m_to.g, t), Lerp8(m_from.b, m_to.b, t)));
  }
}

TintBy* TintBy::create(float duration, int16_t dr, int16_t dg, int16_t db) {
  TintBy* a = Make<TintBy>(duration);
  a->m_dr = dr;
  a->m_dg = dg;
  a->m_db = db;
  return a;
}

void TintBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  Color3B c = target->getColor();
  m_fromR = c.r;
  m_fromG = c.g;
  m_fromB = c.b;
}

void TintBy::update(float t) {
  if (m_target) {
    m_target->setColor(Color3B(Clamp8(m_fromR + m_dr * t), Clamp8(m_fromG + m_dg * t), Clamp8(m_fromB + m_db * t)));
  }
}

DelayTime* DelayTime::create(float duration) { return Make<DelayTime>(duration); }

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) {
  if (!a || !b) return nullptr;
  Sequence* s = Make<Sequence>(a->getDuration() + b->getDuration());
  a->retain();
  b->retain();
  s->m_actions[0] = a;
  s->m_actions[1] = b;
  return s;
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  if (actions.empty()) return nullptr;
  FiniteTimeAction* acc = actions[0];
  // The empty delay gives a single action a partner, so the result is still a Sequence.
  if (actions.size() == 1) return createWithTwoActions(acc, DelayTime::create(0.0f));
  // Pairs nest to the left: a, b, c becomes ((a, b), c), each pair retained by the next. A null
  // entry makes its pair null and with it the whole result.
  for (size_t i = 1; i < actions.size(); ++i) acc = createWithTwoActions(acc, actions[i]);
  return static_cast<Sequence*>(acc);
}

Sequence::~Sequence() {
  SafeRelease(m_actions[0]);
  SafeRelease(m_actions[1]);
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Share of the duration that belongs to the first action: 1 second followed by 3 gives 0.25.
  m_split = m_duration > 0.0f ? m_actions[0]->getDuration() / m_duration : 0.0f;
  m_last = -1;
}

void Sequence::stop() {
  // m_last is -1 until the first update, when neither child has been started and there is nothing
  // to stop.
  if (m_last != -1) m_actions[m_last]->stop();
  ActionInterval::stop();
}

// Picks the child by t and stretches its share to 0 to 1. With a split of 0.25, t 0.625 reaches
// the second child as 0.375 / 0.75 = 0.5. An instant second action gives a split of 1, so it runs
// only at t 1, and the guard avoids dividing by zero.
void Sequence::update(float t) {
  int found;
  float localT;
  if (t < m_split) {
    found = 0;
    localT = m_split > 0.0f ? t / m_split : 1.0f;
  } else {
    found = 1;
    localT = m_split >= 1.0f ? 1.0f : (t - m_split) / (1.0f - m_split);
  }
  if (found == 1 && m_last != 1) {
    // The first action must reach its end even when a long frame skipped it.
    if (m_last == -1) m_actions[0]->startWithTarget(m_target);
    m_actions[0]->update(1.0f);
    m_actions[0]->stop();
  }
  // Runs after the first action has reached its end, so the second reads its start values from the
  // state the first one left.
  if (found != m_last) m_actions[found]->startWithTarget(m_target);
  m_actions[found]->update(localT);
  m_last = found;
}

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) {
  if (!a || !b) return nullptr;
  float d1 = a->getDuration(), d2 = b->getDuration();
  Spawn* s = Make<Spawn>(d1 > d2 ? d1 : d2);
  // Padding makes both children as long as the Spawn, so update can hand them the same t. With
  // lengths 2 and 5, the first becomes a Sequence ending in a 3 second delay.
  if (d1 > d2) b = Sequence::createWithTwoActions(b, DelayTime::create(d1 - d2));
  else if (d2 > d1) a = Sequence::createWithTwoActions(a, DelayTime::create(d2 - d1));
  a->retain();
  b->retain();
  s->m_one = a;
  s->m_two = b;
  return s;
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
  if (actions.empty()) return nullptr;
  FiniteTimeAction* acc = actions[0];
  if (actions.size() == 1) return createWithTwoActions(acc, DelayTime::create(0.0f));
  for (size_t i = 1; i < actions.size(); ++i) acc = createWithTwoActions(acc, actions[i]);
  return static_cast<Spawn*>(acc);
}

Spawn::~Spawn() {
  SafeRelease(m_one);
  SafeRelease(m_two);
}

void Spawn::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_one->startWithTarget(target);
  m_two->startWithTarget(target);
}

void Spawn::stop() {
  m_one->stop();
  m_two->stop();
  ActionInterval::stop();
}

void Spawn::update(float t) {
  m_one->update(t);
  m_two->update(t);
}

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
  if (!action || times == 0) return nullptr;
  Repeat* r = Make<Repeat>(action->getDuration() * times);
  action->retain();
  r->m_inner = action;
  r->m_times = times;
  return r;
}

Repeat::~Repeat() { SafeRelease(m_inner); }

void Repeat::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_total = 0;
  m_nextDt = 1.0f / m_times;
  m_inner->startWithTarget(target);
}

void Repeat::stop() {
  // After the last pass, update has already stopped the inner action; this covers a pass that was
  // cut short.
  if (m_total < m_times) m_inner->stop();
  ActionInterval::stop();
}

// With 4 passes, t 0.6 and none done yet, the loop closes the passes at 0.25 and 0.5, then the
// inner action gets (0.6 - 0.5) / 0.25 = 0.4. Each pass is brought to 1 and stopped before the
// next starts, so a long frame loses no part of a relative change.
void Repeat::update(float t) {
  const float per = 1.0f / m_times;
  // t == 1 completes every remaining pass; float steps alone may fall short.
  while (m_total < m_times && (t >= 1.0f || t >= (m_total + 1) * per)) {
    m_inner->update(1.0f);
    m_inner->stop();
    ++m_total;
    if (m_total < m_times) m_inner->startWithTarget(m_target);
  }
  if (m_total < m_times) m_inner->update((t - m_total * per) / per);
}

RepeatForever* RepeatForever::create(ActionInterval* action) {
  if (!action) return nullptr;
  RepeatForever* r = Make<RepeatForever>(action->getDuration());
  action->retain();
  r->m_inner = action;
  return r;
}

RepeatForever::~RepeatForever() { SafeRelease(m_inner); }

void RepeatForever::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_inner->startWithTarget(target);
}

void RepeatForever::step(float dt) {
  m_inner->step(dt);
  if (m_inner->isDone()) {
    float over = m_inner->getElapsed() - m_inner->getDuration();
    m_inner->startWithTarget(m_target);
    // Carry the overshoot into the next pass so the period does not drift.
    m_inner->step(0.0f);
    // The zero step above uses up the first tick, which ignores its delta; without it the
    // overshoot would be dropped. With duration 1 and elapsed 1.25, the new pass opens at 0.25.
    m_inner->step(over);
  }
}

Animate* Animate::create(Animation* animation) {
  if (!animation || animation->getFrames().empty()) return nullptr;
  Animate* a = Make<Animate>(animation->getDuration() * animation->getLoops());
  SafeAssign(a->m_animation, animation);
  float acc = 0.0f, unit = animation->getDuration() > 0 ? animation->getDelayPerUnit() / animation->getDuration() : 0;
  for (AnimationFrame* f : animation->getFrames()) {
    // Stores where the frame starts as a share of one loop, before its own delay is added. A unit
    // delay of 0.1 and a duration of 0.3 give three one-unit frames 0, 1/3 and 2/3.
    a->m_splitTimes.push_back(acc * unit);
    acc += f->getDelayUnits();
  }
  return a;
}

Animate::~Animate() {
  SafeRelease(m_animation);
  SafeRelease(m_origFrame);
}

void Animate::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_nextFrame = 0;
  m_executedLoops = 0;
  // An earlier run may have left its retained frame here.
  SafeRelease(m_origFrame);
  Sprite* sprite = dynamic_cast<Sprite*>(target);
  if (sprite && m_animation->getRestoreOriginalFrame()) {
    m_origFrame = sprite->getSpriteFrame();
    if (m_origFrame) m_origFrame->retain();
  }
}

void Animate::stop() {
  // Must be read before ActionInterval::stop clears m_target, or the original frame could not be
  // put back.
  Sprite* sprite = dynamic_cast<Sprite*>(m_target);
  if (sprite && m_origFrame && m_animation->getRestoreOriginalFrame()) sprite->setSpriteFrame(m_origFrame);
  ActionInterval::stop();
}

void Animate::update(float t) {
  Sprite* sprite = dynamic_cast<Sprite*>(m_target);
  if (!sprite) return;
  unsigned loops = m_animation->getLoops();
  // t spans all loops: with 3 loops, t 0.4 becomes 1.2, which is loop 1 at 0.2, and the frame
  // cursor goes back to 0. At t 1 this is skipped, since the remainder would be 0 and the last
  // frames would not be reached.
  if (t < 1.0f && loops > 1) {
    t *= loops;
    unsigned loop = static_cast<unsigned>(t);
    if (loop > m_executedLoops) {
      m_nextFrame = 0;
      ++m_executedLoops;
    }
    t = std::fmod(t, 1.0f);
  }
  const auto& frames = m_animation->getFrames();
  int n = static_cast<int>(frames.size());
  // Resumes at the cursor, so a frame already set in this loop is not set again. A long step sets
  // several in turn and the last one stays. Breaking at the first later start relies on
  // m_splitTimes ascending.
  for (int i = m_nextFrame; i < n; ++i) {
    if (m_splitTimes[static_cast<size_t>(i)] <= t) {
      sprite->setSpriteFrame(frames[static_cast<size_t>(i)]->getSpriteFrame());
      m_nextFrame = i + 1;
    } else {
      break;
    }
  }
}

}  // namespace engine
