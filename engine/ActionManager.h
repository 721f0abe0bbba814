// Steps every running action once per frame (scheduled on the director's
// scheduler at the system priority). Holds one reference on each action and
// on each target that has actions; removal from inside a step is safe. Owned
// by the director; GL thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/Ref.h"

namespace engine {

class Action;
class Node;

class ActionManager : public Ref {
 public:
  ActionManager();
  ~ActionManager() override;

  // Starts action on target; paused actions wait for resumeTarget.
  void addAction(Action* action, Node* target, bool paused);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  void removeAllActionsFromTarget(Node* target);
  void removeAllActions();
  Action* getActionByTag(int tag, Node* target) const;
  size_t getNumberOfRunningActionsInTarget(Node* target) const;
  void pauseTarget(Node* target);
  void resumeTarget(Node* target);

  void update(float dt) override;

 private:
  struct Element {
    Node* target;
    std::vector<Action*> actions;  // null slots are removed after the frame
    bool paused;
  };
  Element* Find(Node* target);
  const Element* Find(Node* target) const;
  void Compact();

  std::vector<Element> m_elements;
  bool m_updating = false;
};

}  // namespace engine
