/*
 * Routes each touch event through a sorted list of targeted delegates and then, unless one
 * swallowed it, through the standard ones. A touch occupies a slot from its beginning to its end
 * or cancellation, and the slot's bit in a delegate's mask records who claimed it. While callbacks
 * run the lists are locked: additions wait in pending lists and removals only set a flag, and
 * ApplyPending settles both afterwards. Key events take a simpler path over a copied list.
 */
#include "engine/TouchDispatcher.h"

#include <algorithm>

namespace engine {

TouchDispatcher::TouchDispatcher() {
  m_targeted.reserve(64);
  m_standard.reserve(16);
}

void TouchDispatcher::addTargetedDelegate(ITargetedTouchDelegate* d, int priority, bool swallows) {
  if (!d) return;
  // The order number is taken at registration, even for a delegate that has to wait, so ties in
  // priority still follow the order of the calls.
  Targeted t{d, priority, swallows, m_order++, false, 0};
  // Appending or sorting now could move the elements that the running loop indexes and refers to.
  if (m_locked) {
    m_pendingTargeted.push_back(t);
    return;
  }
  m_targeted.push_back(t);
  Sort();
}

void TouchDispatcher::addStandardDelegate(IStandardTouchDelegate* d, int priority) {
  if (!d) return;
  Standard s{d, priority, m_order++, false};
  if (m_locked) {
    m_pendingStandard.push_back(s);
    return;
  }
  m_standard.push_back(s);
  Sort();
}

void TouchDispatcher::removeDelegate(ITargetedTouchDelegate* d) {
  // The pending list is searched too, so a delegate added and removed within one dispatch never
  // becomes active.
  for (auto* list : {&m_targeted, &m_pendingTargeted}) {
    for (Targeted& t : *list) {
      if (t.delegate == d) t.dead = true;
    }
  }
  m_needsPurge = true;
  if (!m_locked) ApplyPending();
}

void TouchDispatcher::removeDelegate(IStandardTouchDelegate* d) {
  for (auto* list : {&m_standard, &m_pendingStandard}) {
    for (Standard& s : *list) {
      if (s.delegate == d) s.dead = true;
    }
  }
  m_needsPurge = true;
  if (!m_locked) ApplyPending();
}

void TouchDispatcher::removeAllDelegates() {
  for (Targeted& t : m_targeted) t.dead = true;
  for (Standard& s : m_standard) s.dead = true;
  // Dispatch doesn't walk the pending lists, so they can be emptied at once, while active entries
  // must stay in place until the lock ends.
  m_pendingTargeted.clear();
  m_pendingStandard.clear();
  m_needsPurge = true;
  if (!m_locked) ApplyPending();
}

void TouchDispatcher::setPriority(ITargetedTouchDelegate* d, int priority) {
  for (Targeted& t : m_targeted) {
    if (t.delegate == d) t.priority = priority;
  }
  // During a dispatch only the number changes; the sort at the end of ApplyPending puts it into
  // effect.
  if (!m_locked) Sort();
}

void TouchDispatcher::Sort() {
  std::stable_sort(m_targeted.begin(), m_targeted.end(), [](const Targeted& a, const Targeted& b) {
    return a.priority < b.priority || (a.priority == b.priority && a.order < b.order);
  });
  std::stable_sort(m_standard.begin(), m_standard.end(), [](const Standard& a, const Standard& b) {
    return a.priority < b.priority || (a.priority == b.priority && a.order < b.order);
  });
}

void TouchDispatcher::ApplyPending() {
  // Dead entries go before the pending ones are appended, and the final sort merges the newcomers
  // by priority.
  if (m_needsPurge) {
    m_targeted.erase(std::remove_if(m_targeted.begin(), m_targeted.end(), [](const Targeted& t) { return t.dead; }),
                     m_targeted.end());
    m_standard.erase(std::remove_if(m_standard.begin(), m_standard.end(), [](const Standard& s) { return s.dead; }),
                     m_standard.end());
    m_needsPurge = false;
  }
  for (const Targeted& t : m_pendingTargeted) {
    if (!t.dead) m_targeted.push_back(t);
  }
  for (const Standard& s : m_pendingStandard) {
    if (!s.dead) m_standard.push_back(s);
  }
  m_pendingTargeted.clear();
  m_pendingStandard.clear();
  Sort();
}

// Looks for a slot already holding this id before taking a free one, so a repeated begin reuses
// its slot. With all slots taken the result is null, and later events of that touch find no slot
// either.
Touch* TouchDispatcher::Slot(int id, bool create) {
  for (int i = 0; i < kMaxTouches; ++i) {
    if (m_used[i] && m_touches[i].m_id == id) return &m_touches[i];
  }
  if (!create) return nullptr;
  for (int i = 0; i < kMaxTouches; ++i) {
    if (!m_used[i]) {
      m_used[i] = true;
      m_touches[i] = Touch();
      m_touches[i].m_id = id;
      return &m_touches[i];
    }
  }
  return nullptr;
}

void TouchDispatcher::HandleTouch(TouchPhase phase, int id, const Point& location) {
  if (!m_dispatchEvents) return;
  Touch* touch = Slot(id, phase == TouchPhase::Began);
  if (!touch) return;
  if (phase == TouchPhase::Began) {
    touch->m_start = touch->m_previous = touch->m_location = location;
  } else {
    touch->m_previous = touch->m_location;
    touch->m_location = location;
  }
  // The slot index, not the touch id, picks the bit: slot 3 gives 8. Ids can therefore be any
  // integer.
  const unsigned bit = 1u << (touch - m_touches);
  bool swallowed = false;
  m_locked = true;
  for (size_t i = 0; i < m_targeted.size() && !swallowed; ++i) {
    Targeted& t = m_targeted[i];
    // A delegate removed by an earlier callback is still in the list but may already be destroyed,
    // so it must not be called.
    if (t.dead) continue;
    if (phase == TouchPhase::Began) {
      if (t.delegate->onTouchBegan(touch)) {
        m_targeted[i].claimed |= bit;
        // A claim without swallowing lets the search go on, so several delegates can claim one
        // touch.
        swallowed = m_targeted[i].swallows;
      }
    } else if (t.claimed & bit) {
      swallowed = t.swallows;
      if (phase == TouchPhase::Moved) {
        t.delegate->onTouchMoved(touch);
      } else {
        // The claim is cleared before the callback, so the slot's next touch doesn't inherit it.
        m_targeted[i].claimed &= ~bit;
        if (phase == TouchPhase::Ended) t.delegate->onTouchEnded(touch);
        else t.delegate->onTouchCancelled(touch);
      }
    }
  }
  if (!swallowed) {
    // Standard delegates get a vector, but it holds just the one touch of this event.
    std::vector<Touch*> set(1, touch);
    for (size_t i = 0; i < m_standard.size(); ++i) {
      if (m_standard[i].dead) continue;
      IStandardTouchDelegate* d = m_standard[i].delegate;
      switch (phase) {
        case TouchPhase::Began: d->onTouchesBegan(set); break;
        case TouchPhase::Moved: d->onTouchesMoved(set); break;
        case TouchPhase::Ended: d->onTouchesEnded(set); break;
        case TouchPhase::Cancelled: d->onTouchesCancelled(set); break;
      }
    }
  }
  m_locked = false;
  ApplyPending();
  // The slot is freed last because the callbacks receive a pointer into m_touches. The next touch
  // may overwrite it, so delegates must not use it after the end.
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) m_used[touch - m_touches] = false;
}

void KeypadDispatcher::addDelegate(IKeypadDelegate* d) {
  if (d && std::find(m_delegates.begin(), m_delegates.end(), d) == m_delegates.end()) m_delegates.push_back(d);
}

void KeypadDispatcher::removeDelegate(IKeypadDelegate* d) {
  m_delegates.erase(std::remove(m_delegates.begin(), m_delegates.end(), d), m_delegates.end());
}

bool KeypadDispatcher::dispatchKeypadMSG(KeypadMSG msg) {
  if (m_delegates.empty()) return false;
  // A copy: delegates may remove themselves while handling the key.
  m_dispatching = m_delegates;
  for (IKeypadDelegate* d : m_dispatching) {
    // Skips a delegate that an earlier one removed during this same key event.
    if (std::find(m_delegates.begin(), m_delegates.end(), d) == m_delegates.end()) continue;
    if (msg == KeypadMSG::BackClicked) d->keyBackClicked();
    else d->keyMenuClicked();
  }
  // True means that delegates were registered on entry, not that one of them acted on the key.
  return true;
}

}  // namespace engine
