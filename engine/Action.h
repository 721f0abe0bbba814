// Actions change a node over time; the action manager steps them once per
// frame. This header has the bases (Action, FiniteTimeAction, ActionInterval,
// ActionInstant) and the instant actions. Actions are shared by reference
// count: the manager holds running ones. GL thread only.
#pragma once

#include <functional>

#include "engine/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
 public:
  // Tag of actions nobody tagged.
  static constexpr int kInvalidTag = -1;

  virtual bool isDone() const { return true; }
  virtual void startWithTarget(Node* target);
  // Called once when the action finishes or is removed while running.
  virtual void stop();
  // One frame: dt seconds passed.
  virtual void step(float dt) {}
  // Progress from 0 to 1 (interval actions); instant actions get 1.
  void update(float time) override {}

  Node* getTarget() const { return m_target; }
  Node* getOriginalTarget() const { return m_originalTarget; }
  void setTarget(Node* target) { m_target = target; }
  int getTag() const { return m_tag; }
  void setTag(int tag) { m_tag = tag; }

 protected:
  Action() = default;
  Node* m_target = nullptr;
  Node* m_originalTarget = nullptr;
  int m_tag = kInvalidTag;
};

class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return m_duration; }
  void setDuration(float d) { m_duration = d; }

 protected:
  FiniteTimeAction() = default;
  float m_duration = 0.0f;
};

// Base of actions that run over a duration. Holds the duration and the time
// elapsed; the first step starts the clock at 0 so that an action started
// mid-frame does not jump ahead by that frame's delta.
class ActionInterval : public FiniteTimeAction {
 public:
  bool initWithDuration(float d);
  bool isDone() const override { return m_elapsed >= m_duration; }
  void step(float dt) override;
  void startWithTarget(Node* target) override;
  float getElapsed() const { return m_elapsed; }

 protected:
  ActionInterval() = default;
  float m_elapsed = 0.0f;
  bool m_firstTick = true;
};

class ActionInstant : public FiniteTimeAction {
 public:
  bool isDone() const override { return true; }
  void step(float dt) override { update(1.0f); }

 protected:
  ActionInstant() = default;
};

class Show : public ActionInstant {
 public:
  static Show* create();
  void update(float time) override;
};

class Hide : public ActionInstant {
 public:
  static Hide* create();
  void update(float time) override;
};

class Place : public ActionInstant {
 public:
  static Place* create(float x, float y);
  void update(float time) override;

 private:
  float m_x = 0.0f, m_y = 0.0f;
};

class RemoveSelf : public ActionInstant {
 public:
  static RemoveSelf* create();
  void update(float time) override;
};

using SEL_CallFunc = void (Ref::*)();
#define callfunc_selector(SELECTOR) static_cast<engine::SEL_CallFunc>(&SELECTOR)

// What a CallFunc calls when it is neither a selector nor a function (the
// script host derives one that runs a script handler). Owned by the CallFunc.
class ICallFuncHandler {
 public:
  virtual ~ICallFuncHandler() = default;
  virtual void Call(Node* target) = 0;
};

class CallFunc : public ActionInstant {
 public:
  // target is retained while the action lives.
  static CallFunc* create(Ref* target, SEL_CallFunc selector);
  static CallFunc* create(std::function<void()> func);
  // Takes ownership of handler.
  static CallFunc* create(ICallFuncHandler* handler);
  ~CallFunc() override;
  void update(float time) override;

 private:
  CallFunc() = default;
  Ref* m_selectorTarget = nullptr;
  SEL_CallFunc m_selector = nullptr;
  std::function<void()> m_func;
  ICallFuncHandler* m_handler = nullptr;
};

}  // namespace engine
