/*
 * Binds actions to a node and, for interval actions, turns frame deltas into a progress from 0 to
 * 1 that goes to the virtual update. startWithTarget must come before step, as it sets the node
 * and resets the clock. The instant actions here do their whole effect in update and ignore the
 * progress value.
 */
#include "engine/Action.h"

#include "engine/Node.h"

namespace engine {

void Action::startWithTarget(Node* target) {
  m_originalTarget = m_target = target;
}

// m_originalTarget stays set. An override that still needs m_target must read it before calling
// this.
void Action::stop() { m_target = nullptr; }

bool ActionInterval::initWithDuration(float d) {
  // A zero duration would divide by zero in every update.
  m_duration = d > 0.0f ? d : 1.192092896e-07f;
  m_elapsed = 0.0f;
  m_firstTick = true;
  return true;
}

void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  m_elapsed = 0.0f;
  m_firstTick = true;
}

// Only the progress is clamped, not m_elapsed, because RepeatForever reads the excess. With
// duration 2, deltas of 0.5, 0.5 and 1 give progress 0, 0.25 and 0.75.
void ActionInterval::step(float dt) {
  if (m_firstTick) {
    m_firstTick = false;
    m_elapsed = 0.0f;
  } else {
    m_elapsed += dt;
  }
  float t = m_elapsed / m_duration;
  update(t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
}

template <typename T>
static T* Make() {
  T* a = new T();
  a->autorelease();
  return a;
}

Show* Show::create() { return Make<Show>(); }
void Show::update(float) {
  if (m_target) m_target->setVisible(true);
}

Hide* Hide::create() { return Make<Hide>(); }
void Hide::update(float) {
  if (m_target) m_target->setVisible(false);
}

Place* Place::create(float x, float y) {
  Place* p = Make<Place>();
  p->m_x = x;
  p->m_y = y;
  return p;
}
void Place::update(float) {
  if (m_target) m_target->setPosition(m_x, m_y);
}

RemoveSelf* RemoveSelf::create() { return Make<RemoveSelf>(); }
void RemoveSelf::update(float) {
  if (m_target) m_target->removeFromParentAndCleanup(true);
}

// The constructor is private, so Make cannot build a CallFunc.
CallFunc* CallFunc::create(Ref* target, SEL_CallFunc selector) {
  CallFunc* c = new CallFunc();
  SafeAssign(c->m_selectorTarget, target);
  c->m_selector = selector;
  c->autorelease();
  return c;
}

CallFunc* CallFunc::create(std::function<void()> func) {
  CallFunc* c = new CallFunc();
  c->m_func = std::move(func);
  c->autorelease();
  return c;
}

CallFunc* CallFunc::create(ICallFuncHandler* handler) {
  CallFunc* c = new CallFunc();
  c->m_handler = handler;
  c->autorelease();
  return c;
}

CallFunc::~CallFunc() {
  SafeRelease(m_selectorTarget);
  delete m_handler;
}

// Each create fills one of the three kinds, so at most one call is made.
void CallFunc::update(float) {
  if (m_selectorTarget && m_selector) (m_selectorTarget->*m_selector)();
  if (m_func) m_func();
  if (m_handler) m_handler->Call(m_target);
}

}  // namespace engine
