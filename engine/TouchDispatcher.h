// Touch dispatch: targeted single-touch delegates (priority, claiming and
// swallowing) first, then standard multi-touch delegates; and the keypad's
// back and menu keys. Lower priority numbers are served first; equal
// priorities keep the order of registration. Delegates are borrowed: owners
// remove themselves before they die. Changes made during a dispatch take
// effect after it. Owned by the director; GL thread only.
#pragma once

#include <vector>

#include "engine/Math.h"

namespace engine {

class Touch {
 public:
  int getID() const { return m_id; }
  // Design points, origin bottom-left.
  const Point& getLocation() const { return m_location; }
  const Point& getPreviousLocation() const { return m_previous; }
  const Point& getStartLocation() const { return m_start; }
  Point getDelta() const { return m_location - m_previous; }

 private:
  friend class TouchDispatcher;
  int m_id = 0;
  Point m_location;
  Point m_previous;
  Point m_start;
};

class ITargetedTouchDelegate {
 public:
  virtual ~ITargetedTouchDelegate() = default;
  // True claims the touch: its moves and end come to this delegate.
  virtual bool onTouchBegan(Touch* touch) = 0;
  virtual void onTouchMoved(Touch* touch) {}
  virtual void onTouchEnded(Touch* touch) {}
  virtual void onTouchCancelled(Touch* touch) {}
};

class IStandardTouchDelegate {
 public:
  virtual ~IStandardTouchDelegate() = default;
  virtual void onTouchesBegan(const std::vector<Touch*>& touches) {}
  virtual void onTouchesMoved(const std::vector<Touch*>& touches) {}
  virtual void onTouchesEnded(const std::vector<Touch*>& touches) {}
  virtual void onTouchesCancelled(const std::vector<Touch*>& touches) {}
};

enum class TouchPhase { Began = 0, Moved = 1, Ended = 2, Cancelled = 3 };

class TouchDispatcher {
 public:
  // Touches the dispatcher tracks at once; more are ignored.
  static constexpr int kMaxTouches = 10;

  TouchDispatcher();
  // A swallowing delegate that claims a touch hides it from every later delegate.
  void addTargetedDelegate(ITargetedTouchDelegate* delegate, int priority, bool swallowsTouches);
  void addStandardDelegate(IStandardTouchDelegate* delegate, int priority);
  void removeDelegate(ITargetedTouchDelegate* delegate);
  void removeDelegate(IStandardTouchDelegate* delegate);
  void removeAllDelegates();
  void setPriority(ITargetedTouchDelegate* delegate, int priority);
  void setDispatchEvents(bool on) { m_dispatchEvents = on; }
  bool isDispatchEvents() const { return m_dispatchEvents; }

  // One touch in design points.
  void HandleTouch(TouchPhase phase, int id, const Point& location);

 private:
  struct Targeted {
    ITargetedTouchDelegate* delegate;
    int priority;
    bool swallows;
    unsigned order;
    bool dead;
    unsigned claimed;  // bit per touch slot
  };
  struct Standard {
    IStandardTouchDelegate* delegate;
    int priority;
    unsigned order;
    bool dead;
  };
  void Sort();
  void ApplyPending();
  Touch* Slot(int id, bool create);

  std::vector<Targeted> m_targeted;
  std::vector<Standard> m_standard;
  std::vector<Targeted> m_pendingTargeted;
  std::vector<Standard> m_pendingStandard;
  Touch m_touches[kMaxTouches];
  bool m_used[kMaxTouches] = {};
  unsigned m_order = 0;
  bool m_locked = false;
  bool m_needsPurge = false;
  bool m_dispatchEvents = true;
};

class IKeypadDelegate {
 public:
  virtual ~IKeypadDelegate() = default;
  virtual void keyBackClicked() {}
  virtual void keyMenuClicked() {}
};

enum class KeypadMSG { BackClicked = 1, MenuClicked = 2 };

class KeypadDispatcher {
 public:
  void addDelegate(IKeypadDelegate* delegate);
  void removeDelegate(IKeypadDelegate* delegate);
  // Every delegate, in order of registration; false when there is none.
  bool dispatchKeypadMSG(KeypadMSG msg);

 private:
  std::vector<IKeypadDelegate*> m_delegates;
  std::vector<IKeypadDelegate*> m_dispatching;
};

}  // namespace engine
