// The scene-graph node: a child tree with z order (ties keep arrival order),
// position, scale, rotation in degrees, anchor, content size, visibility,
// opacity and colour, tag, user object, the control fields the UI factory
// reads, the pick and depth-sort fields of the game scene, and per-node
// schedules and actions. Its transform is rebuilt only when something changed.
// Parents hold one reference per child; GL thread only.
#pragma once

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"

namespace engine {

class Action;
class ActionManager;
class GLProgram;
class Renderer;
class Scene;

// Flags passed down while visiting.
enum : uint32_t {
  kFlagTransformDirty = 1u << 0,
};

// out = parent * local, with a short path for the affine 2D case.
void MultiplyTransforms(const Mat4& parent, const Mat4& local, Mat4* out);

class Node : public Ref {
 public:
  // Autoreleased.
  static Node* create();
  ~Node() override;
  virtual bool init() { return true; }

  // Children. Adding a child that already has a parent is a caller error
  // (logged and refused).
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int localZOrder);
  virtual void addChild(Node* child, int localZOrder, int tag);
  virtual void removeChild(Node* child, bool cleanup = true);
  virtual void removeChildByTag(int tag, bool cleanup = true);
  virtual void removeAllChildrenWithCleanup(bool cleanup);
  void removeAllChildren() { removeAllChildrenWithCleanup(true); }
  void removeFromParentAndCleanup(bool cleanup);
  void removeFromParent() { removeFromParentAndCleanup(true); }
  Node* getChildByTag(int tag) const;
  const std::vector<Node*>& getChildren() const { return m_children; }
  size_t getChildrenCount() const { return m_children.size(); }
  Node* getParent() const { return m_parent; }
  virtual void reorderChild(Node* child, int localZOrder);
  // Stable order: z order, then order of arrival.
  virtual void sortAllChildren();
  bool isReorderChildDirty() const { return m_reorderChildDirty; }
  void setReorderChildDirty(bool dirty) { m_reorderChildDirty = dirty; }

  // Z order among siblings; setting it marks the parent for re-sorting.
  void setLocalZOrder(int z);
  int getLocalZOrder() const { return m_localZOrder; }
  void setZOrder(int z) { setLocalZOrder(z); }
  int getZOrder() const { return m_localZOrder; }
  unsigned getOrderOfArrival() const { return m_orderOfArrival; }

  // Geometry.
  virtual void setPosition(const Point& p);
  void setPosition(float x, float y) { setPosition(Point(x, y)); }
  const Point& getPosition() const { return m_position; }
  float getPositionX() const { return m_position.x; }
  float getPositionY() const { return m_position.y; }
  void setPositionX(float x) { setPosition(Point(x, m_position.y)); }
  void setPositionY(float y) { setPosition(Point(m_position.x, y)); }
  virtual void setScale(float s);
  virtual void setScaleX(float s);
  virtual void setScaleY(float s);
  // The x scale (as the engine reports a uniform scale).
  float getScale() const { return m_scaleX; }
  float getScaleX() const { return m_scaleX; }
  float getScaleY() const { return m_scaleY; }
  // Degrees, clockwise on screen.
  virtual void setRotation(float degrees);
  float getRotation() const { return m_rotation; }
  // Fraction of the content size; (0, 0) bottom-left.
  virtual void setAnchorPoint(const Point& p);
  const Point& getAnchorPoint() const { return m_anchorPoint; }
  const Point& getAnchorPointInPoints() const { return m_anchorPointInPoints; }
  virtual void setContentSize(const Size& s);
  virtual const Size& getContentSize() const { return m_contentSize; }
  // When set the node's position is its bottom-left corner whatever its anchor.
  void ignoreAnchorPointForPosition(bool ignore);
  bool isIgnoreAnchorPointForPosition() const { return m_ignoreAnchor; }
  virtual void setVisible(bool v) { m_visible = v; }
  bool isVisible() const { return m_visible; }
  void setVertexZ(float z);
  float getVertexZ() const { return m_vertexZ; }

  // Opacity and colour; with cascading on, children multiply by the parent's.
  virtual void setOpacity(uint8_t opacity);
  uint8_t getOpacity() const { return m_realOpacity; }
  uint8_t getDisplayedOpacity() const { return m_displayedOpacity; }
  virtual void setColor(const Color3B& color);
  const Color3B& getColor() const { return m_realColor; }
  const Color3B& getDisplayedColor() const { return m_displayedColor; }
  void setCascadeOpacityEnabled(bool on);
  bool isCascadeOpacityEnabled() const { return m_cascadeOpacity; }
  void setCascadeColorEnabled(bool on);
  bool isCascadeColorEnabled() const { return m_cascadeColor; }
  virtual void updateDisplayedOpacity(uint8_t parentOpacity);
  virtual void updateDisplayedColor(const Color3B& parentColor);
  // Sprites multiply colour by opacity for premultiplied textures.
  virtual void setOpacityModifyRGB(bool) {}
  virtual bool isOpacityModifyRGB() const { return false; }

  // Identity and user data.
  void setTag(int tag) { m_tag = tag; }
  int getTag() const { return m_tag; }
  void setName(const std::string& name);
  const std::string& getName() const;
  // One reference held; null clears.
  void setUserObject(Ref* object);
  Ref* getUserObject() const { return m_extras ? m_extras->userObject : nullptr; }
  void setUserData(void* data);
  void* getUserData() const { return m_extras ? m_extras->userData : nullptr; }
  // Read by the UI control factory.
  void setControlType(int type) { m_controlType = type; }
  int getControlType() const { return m_controlType; }
  void setInnerCreate(bool inner) { m_innerCreate = inner; }
  bool isInnerCreate() const { return m_innerCreate; }

  // Picking and culling: a node with a non-zero pick type is culled against
  // the running scene's visible rectangle and can be hit by its picks.
  void setPickType(int mask) { m_pickType = mask; }
  int getPickType() const { return m_pickType; }
  void setPickInfo(int info) { m_pickInfo = info; }
  int getPickInfo() const { return m_pickInfo; }
  // In the node's own space; the bounding box is built from it when set.
  void setCustomBoundBox(const Rect& box);
  const Rect& getCustomBoundBox() const;
  bool hasCustomBoundBox() const { return m_extras && m_extras->hasCustomBoundBox; }
  void clearCustomBoundBox() {
    if (m_extras) m_extras->hasCustomBoundBox = false;
  }
  // 0 leaves the z order alone; the render group interprets other values.
  void setDepthSortMode(int mode) { m_depthSortMode = mode; }
  int getDepthSortMode() const { return m_depthSortMode; }

  // Box in the parent's space.
  virtual Rect getBoundingBox() const;

  // Transforms. The node-to-parent transform is built from position, scale,
  // rotation and anchor, unless one was set explicitly (the game scene sets
  // its camera's model-view that way); clearing goes back to the built one.
  const Mat4& getNodeToParentTransform() const;
  void setNodeToParentTransform(const Mat4& transform);
  void clearNodeToParentTransform();
  Mat4 getParentToNodeTransform() const;
  Mat4 getNodeToWorldTransform() const;
  Mat4 getWorldToNodeTransform() const;
  Point convertToNodeSpace(const Point& world) const;
  Point convertToWorldSpace(const Point& local) const;
  Point convertToNodeSpaceAR(const Point& world) const;
  // The model-view this node was last drawn with.
  const Mat4& getModelViewTransform() const { return m_modelViewTransform; }

  // Drawing.
  virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
  // Draws the whole subtree with the director's current model-view.
  void visit();
  virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {}
  void setGLProgram(GLProgram* program);
  GLProgram* getGLProgram() const { return m_glProgram; }
  // The order the renderer sees; commands of one frame keep queue order.
  void setGlobalZOrder(float z) { m_globalZOrder = z; }
  float getGlobalZOrder() const { return m_globalZOrder; }

  // Life on stage.
  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExit();
  virtual void cleanup();
  bool isRunning() const { return m_running; }

  // Scheduling (through the director's scheduler, this node as target).
  void scheduleUpdate() { scheduleUpdateWithPriority(0); }
  void scheduleUpdateWithPriority(int priority);
  void unscheduleUpdate();
  void schedule(SEL_SCHEDULE selector, float interval = 0.0f, unsigned repeat = kRepeatForever, float delay = 0.0f);
  void scheduleOnce(SEL_SCHEDULE selector, float delay) { schedule(selector, 0.0f, 0, delay); }
  void unschedule(SEL_SCHEDULE selector);
  void unscheduleAllSelectors();
  void pauseSchedulerAndActions();
  void resumeSchedulerAndActions();

  // Actions (through the director's action manager). The node retains nothing:
  // the manager holds the action.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag);
  size_t getNumberOfRunningActions() const;

  // The scene this node is in (its topmost ancestor when that is a scene).
  Scene* getScene() const;

 protected:
  Node();
  void InsertChild(Node* child, int z);
  void DetachChild(Node* child, size_t index, bool cleanup);
  void MarkTransformDirty() { m_transformDirty = true; }
  void BuildLocalTransform() const;
  // m_modelViewTransform = parent * local, building local first when dirty.
  void UpdateModelView(const Mat4& parentTransform);
  // Sorts, then visits the children with this node drawn between z < 0 and the rest.
  void VisitChildren(Renderer* renderer, uint32_t flags);
  // Bounding box against the running scene's visible rect; also records a hit
  // for a pending pick. False skips the node and its children.
  bool PassesCullAndPick();

  // Read or written by every moving node every frame: kept together so that
  // such a node touches few cache lines.
  Point m_position;
  float m_scaleX = 1.0f;
  float m_scaleY = 1.0f;
  float m_rotation = 0.0f;
  float m_vertexZ = 0.0f;
  Point m_anchorPointInPoints;
  int m_pickType = 0;
  int m_localZOrder = 0;
  mutable float m_cachedRotation = 0.0f;
  mutable float m_cachedCos = 1.0f;
  mutable float m_cachedSin = 0.0f;
  mutable bool m_transformDirty = true;
  // Set when a transform input changed since the last visit.
  bool m_transformUpdated = true;
  bool m_visible = true;
  bool m_ignoreAnchor = false;
  bool m_reorderChildDirty = false;
  // An explicitly set transform, which may be anything (built ones are 2D affine).
  bool m_transformSet = false;
  mutable Mat4 m_transform;
  Mat4 m_modelViewTransform;
  std::vector<Node*> m_children;
  GLProgram* m_glProgram = nullptr;

  // Cold from here on; ordered to leave no holes, as every byte of a node is
  // streamed through the cache each frame.
  Node* m_parent = nullptr;
  float m_globalZOrder = 0.0f;
  unsigned m_orderOfArrival = 0;
  Point m_anchorPoint;
  Size m_contentSize;
  int m_tag = -1;
  int m_controlType = 0;
  int m_pickInfo = 0;
  int m_depthSortMode = 0;
  Color3B m_realColor;
  Color3B m_displayedColor;
  uint8_t m_realOpacity = 255;
  uint8_t m_displayedOpacity = 255;
  bool m_cascadeOpacity = false;
  bool m_cascadeColor = false;
  bool m_innerCreate = false;
  bool m_running = false;
  Scheduler* m_scheduler;
  ActionManager* m_actionManager;

 private:
  // What few nodes use, allocated on first use.
  struct Extras {
    std::string name;
    Ref* userObject = nullptr;
    void* userData = nullptr;
    Rect customBoundBox;
    bool hasCustomBoundBox = false;
  };
  Extras& GetExtras();
  std::unique_ptr<Extras> m_extras;
};

}  // namespace engine
