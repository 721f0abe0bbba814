// The root of what the director draws. Carries what the node visit needs from
// the running scene: the visible world rectangle for culling and the pending
// pick (point, mask) with its hit collector, which the game scene overrides.
// Held by the director while running; GL thread only.
#pragma once

#include "engine/GLState.h"
#include "engine/Node.h"
#include "engine/Renderer.h"

namespace engine {

class Scene : public Node {
 public:
  static Scene* create();
  bool init() override;

  // Nodes with a pick type outside this rectangle are not visited.
  virtual Rect getVisibleRect() const;
  bool isPickPending() const { return m_pickPending; }
  const Point& getPickPoint() const { return m_pickPoint; }
  // A visited node with a matching pick type contains the pick point.
  virtual void pushIntersect(Node* node) {}

  // Touch priority handed out in visit order (UI controls take one each).
  int NextTouchPriority() { return m_touchPriority--; }
  void ResetTouchPriority() {
    m_touchPriority = INT_MAX;
    m_priorityDirty = false;
  }
  void setTouchPriorityDirty(bool dirty) { m_priorityDirty = dirty; }
  bool isTouchPriorityDirty() const { return m_priorityDirty; }

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

 protected:
  Scene() = default;
  bool m_pickPending = false;
  Point m_pickPoint;
  int m_touchPriority = INT_MAX;
  bool m_priorityDirty = false;
};

// A plain node filled with one colour (and opacity).
class LayerColor : public Node {
 public:
  // Autoreleased; size zero means the director's window size.
  static LayerColor* create(const Color4B& color, float width = 0.0f, float height = 0.0f);
  bool initWithColor(const Color4B& color, float width, float height);
  void setContentSize(const Size& s) override;
  void setColor(const Color3B& c) override;
  void setOpacity(uint8_t o) override;
  void updateDisplayedColor(const Color3B& c) override;
  void updateDisplayedOpacity(uint8_t o) override;
  void setBlendFunc(const BlendFunc& f) { m_blend = f; }
  const BlendFunc& getBlendFunc() const { return m_blend; }
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  LayerColor() = default;
  void UpdateColors();
  void OnDraw();

  Vec3 m_corners[4];
  Color4B m_colors[4];
  BlendFunc m_blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  CustomCommand m_command;
  Mat4 m_drawTransform;
  Mat4 m_drawProjection;
};

}  // namespace engine
