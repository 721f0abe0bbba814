/*
 * Keeps one entry per target with that target's actions, and advances them from update. While
 * update runs, removal only blanks the action's slot, so the indices of the loops in progress stay
 * valid; Compact drops the blanks and the emptied entries once the pass is over. Outside a pass
 * the removal methods call Compact themselves. Code that walks an action list must therefore
 * expect null slots.
 */
#include "engine/ActionManager.h"

#include <algorithm>

#include "engine/Action.h"
#include "engine/Log.h"
#include "engine/Node.h"

namespace engine {

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() { removeAllActions(); }

ActionManager::Element* ActionManager::Find(Node* target) {
  for (Element& e : m_elements) {
    if (e.target == target) return &e;
  }
  return nullptr;
}

const ActionManager::Element* ActionManager::Find(Node* target) const {
  return const_cast<ActionManager*>(this)->Find(target);
}

// The paused argument counts only when this call creates the target's entry; an entry already
// there keeps its own state. Duplicates are not looked for, so adding one action twice gives it
// two slots and two references.
void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) {
    Log("ActionManager::addAction: null action or target");
    return;
  }
  Element* e = Find(target);
  if (!e) {
    target->retain();
    m_elements.push_back(Element{target, {}, paused});
    e = &m_elements.back();
  }
  action->retain();
  e->actions.push_back(action);
  action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
  if (!action) return;
  Node* target = action->getOriginalTarget();
  Element* e = Find(target);
  if (!e) return;
  for (Action*& slot : e->actions) {
    if (slot == action) {
      // The slot is blanked before stop, so a nested call made from stop no longer finds the
      // action and cannot release it twice.
      slot = nullptr;
      action->stop();
      action->release();
      break;
    }
  }
  if (!m_updating) Compact();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  Element* e = Find(target);
  if (!e) return;
  for (Action*& slot : e->actions) {
    if (slot && slot->getTag() == tag) {
      Action* a = slot;
      slot = nullptr;
      a->stop();
      a->release();
      break;
    }
  }
  if (!m_updating) Compact();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  Element* e = Find(target);
  if (!e) return;
  for (Action*& slot : e->actions) {
    if (!slot) continue;
    Action* a = slot;
    slot = nullptr;
    a->stop();
    a->release();
  }
  if (!m_updating) Compact();
}

void ActionManager::removeAllActions() {
  for (size_t i = 0; i < m_elements.size(); ++i) removeAllActionsFromTarget(m_elements[i].target);
  if (!m_updating) Compact();
}

Action* ActionManager::getActionByTag(int tag, Node* target) const {
  const Element* e = Find(target);
  if (!e) return nullptr;
  for (Action* a : e->actions) {
    if (a && a->getTag() == tag) return a;
  }
  return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(Node* target) const {
  const Element* e = Find(target);
  if (!e) return 0;
  return static_cast<size_t>(std::count_if(e->actions.begin(), e->actions.end(), [](Action* a) { return a; }));
}

void ActionManager::pauseTarget(Node* target) {
  if (Element* e = Find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
  if (Element* e = Find(target)) e->paused = false;
}

void ActionManager::Compact() {
  std::vector<Node*> dropped;
  for (Element& e : m_elements) {
    e.actions.erase(std::remove(e.actions.begin(), e.actions.end(), nullptr), e.actions.end());
    if (e.actions.empty()) dropped.push_back(e.target);
  }
  m_elements.erase(
      std::remove_if(m_elements.begin(), m_elements.end(), [](const Element& e) { return e.actions.empty(); }),
      m_elements.end());
  // Released last: a target's destructor may call back into this manager.
  for (Node* n : dropped) n->release();
}

void ActionManager::update(float dt) {
  m_updating = true;
  // Indices, not references: steps may add targets and grow the vectors.
  for (size_t i = 0; i < m_elements.size(); ++i) {
    if (m_elements[i].paused) continue;
    // The size is read on every turn, so an action that a step adds to this target is reached in
    // the same pass. A pause set by a step takes effect for this target only in the next pass.
    for (size_t j = 0; j < m_elements[i].actions.size(); ++j) {
      Action* a = m_elements[i].actions[j];
      if (!a) continue;
      // This extra reference keeps the action alive through isDone even if its own step removes
      // it.
      a->retain();
      a->step(dt);
      // If the step already removed the action, its slot is null by now, and skipping this branch
      // avoids a second stop and release.
      if (a->isDone() && m_elements[i].actions[j] == a) {
        m_elements[i].actions[j] = nullptr;
        a->stop();
        a->release();
      }
      a->release();
    }
  }
  m_updating = false;
  Compact();
}

}  // namespace engine
