/*
 * Implements a tree of reference-counted nodes that is walked once per visit to place and draw it.
 * Setters only store values and raise flags; the visit then rebuilds the local matrix if needed,
 * multiplies it by the parent's model-view and hands the result to draw and to the children. A
 * dirty flag travels down with the visit, so a subtree in which nothing moved reuses its stored
 * matrices. Entering and leaving the stage runs down the same tree and resumes or pauses each
 * node's schedules and actions. Opacity and colour are pushed down at once when they change, not
 * during the visit.
 */
#include "engine/Node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ActionManager.h"
#include "engine/Director.h"
#include "engine/GLProgram.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"

namespace engine {

namespace {
// Shared by all nodes and raised on each insertion or reorder, so siblings with equal z order
// still have a definite order.
unsigned s_globalOrderOfArrival = 1;
}  // namespace

namespace {

// Elements 3, 7, 11 and 15 form the bottom row, as matrices are stored by column. The comparisons
// are exact: a value that is merely close to 0 or 1 sends the caller to the full product.
bool IsAffineParent(const float* a) { return a[3] == 0.0f && a[7] == 0.0f && a[11] == 0.0f && a[15] == 1.0f; }

// Elements 12, 13 and 14 are left unchecked because the short product handles any translation,
// including a vertex z.
bool IsAffineLocal(const float* b) {
  return b[2] == 0.0f && b[3] == 0.0f && b[6] == 0.0f && b[7] == 0.0f && b[8] == 0.0f && b[9] == 0.0f &&
         b[11] == 0.0f && b[10] == 1.0f && b[15] == 1.0f;
}

// The parent whose children are being visited, and whether its model-view is
// affine: checked once per parent instead of once per child. A parent sets it
// for the length of its children loop (and puts back its own parent's after);
// an address that does not match is checked again.
const Mat4* s_affineParent = nullptr;

// Siblings are scattered over the heap; asking for the next ones early hides
// most of the cache misses of a long children list.
constexpr size_t kPrefetchAhead = 8;
// A sprite's visit and draw read most of its first ten cache lines (the
// node's hot fields, then the sprite's command and quad); prefetching past
// the end of a smaller node is harmless.
constexpr int kPrefetchLines = 10;

// Touches 10 lines of 64 bytes, 640 bytes from the start of the node. Null is accepted so that the
// children loops can pass it near the end of the list.
inline void PrefetchNode(const Node* n) {
  if (!n) return;
  const char* p = reinterpret_cast<const char*>(n);
  for (int line = 0; line < kPrefetchLines; ++line) __builtin_prefetch(p + line * 64);
}
bool s_affineParentResult = false;

// r = a * b for affine a and b (see MultiplyTransforms), a column at a time
// so that it compiles to a few vector operations. Inlined into the visit of
// every moving node.
[[gnu::always_inline]] inline void MultiplyAffine(const float* __restrict a, const float* __restrict b,
                                                  float* __restrict r) {
  // These are the only elements of b that can differ from the fixed affine pattern. The result
  // must not overlap a or b, as __restrict promises the compiler.
  const float b0 = b[0], b1 = b[1], b4 = b[4], b5 = b[5], b12 = b[12], b13 = b[13], b14 = b[14];
  // a's last row is (0, 0, 0, 1), so every column's last element comes out right.
  for (int k = 0; k < 4; ++k) {
    r[k] = a[k] * b0 + a[4 + k] * b1;
    r[4 + k] = a[k] * b4 + a[4 + k] * b5;
    // The third column of b is (0, 0, 1, 0), so the product's third column is simply that of a.
    r[8 + k] = a[8 + k];
    r[12 + k] = a[k] * b12 + a[4 + k] * b13 + a[8 + k] * b14 + a[12 + k];
  }
}

}  // namespace

void MultiplyTransforms(const Mat4& parent, const Mat4& local, Mat4* out) {
  // Node transforms are affine in the xy plane (elements 2, 3, 6, 7, 8, 9, 11
  // zero, 10 and 15 one); under an affine parent that leaves 12 products.
  if (IsAffineParent(parent.m) && IsAffineLocal(local.m)) {
    // Because of __restrict in the callee, out must be a different matrix from both parent and
    // local on this path.
    MultiplyAffine(parent.m, local.m, out->m);
  } else {
    *out = parent * local;
  }
}

// Both pointers are borrowed and used up to the end of the destructor, so the scheduler and the
// action manager must outlive the nodes.
Node::Node()
    : m_scheduler(Director::getInstance()->getScheduler()),
      m_actionManager(Director::getInstance()->getActionManager()) {}

Node* Node::create() {
  Node* n = new Node();
  n->init();
  n->autorelease();
  return n;
}

Node::~Node() {
  for (Node* c : m_children) {
    // A child may survive the release if someone else holds a reference; clearing its parent first
    // keeps it from pointing at a destroyed node.
    c->m_parent = nullptr;
    c->release();
  }
  m_children.clear();
  if (m_extras) SafeRelease(m_extras->userObject);
  SafeRelease(m_glProgram);
  // Owners that forgot to clean up must not leave dangling entries behind.
  m_actionManager->removeAllActionsFromTarget(this);
  m_scheduler->unscheduleAllForTarget(this);
}

// Both short forms end in the three-argument overload, which is virtual, so a subclass overriding
// that one sees these calls too. Null is tested here only to avoid reading its fields; the last
// overload logs it.
void Node::addChild(Node* child) { addChild(child, child ? child->m_localZOrder : 0, child ? child->m_tag : -1); }

void Node::addChild(Node* child, int localZOrder) { addChild(child, localZOrder, child ? child->m_tag : -1); }

void Node::addChild(Node* child, int localZOrder, int tag) {
  if (!child) {
    Log("Node::addChild: null child");
    return;
  }
  if (child->m_parent) {
    Log("Node::addChild: child already has a parent");
    return;
  }
  child->m_tag = tag;
  InsertChild(child, localZOrder);
  // When this node is off stage, the child is entered later by this node's own onEnter. The child
  // is already linked, so its onEnter can reach its parent.
  if (m_running) {
    child->onEnter();
    child->onEnterTransitionDidFinish();
  }
  // The child's displayed values were computed without this parent, so they are brought up to date
  // now instead of at the parent's next change.
  if (m_cascadeColor) child->updateDisplayedColor(m_displayedColor);
  if (m_cascadeOpacity) child->updateDisplayedOpacity(m_displayedOpacity);
}

void Node::InsertChild(Node* child, int z) {
  child->retain();
  m_reorderChildDirty = true;
  m_children.push_back(child);
  child->m_localZOrder = z;
  child->m_orderOfArrival = s_globalOrderOfArrival++;
  child->m_parent = this;
  // The child's own matrix is unchanged, but its model-view depends on the new parent and has to
  // be recomputed at the next visit.
  child->m_transformUpdated = true;
}

// The index must be the child's place in m_children. The exit and cleanup calls come while the
// parent link is still set, and the release comes last because it may destroy the child. Without
// cleanup, the child's schedules and actions are paused by onExit but kept, ready to resume if it
// is added again.
void Node::DetachChild(Node* child, size_t index, bool cleanup) {
  if (m_running) child->onExit();
  if (cleanup) child->cleanup();
  child->m_parent = nullptr;
  m_children.erase(m_children.begin() + static_cast<long>(index));
  child->release();
}

void Node::removeChild(Node* child, bool cleanup) {
  if (!child) return;
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it != m_children.end()) DetachChild(child, static_cast<size_t>(it - m_children.begin()), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
  Node* c = getChildByTag(tag);
  if (c) removeChild(c, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  std::vector<Node*> children;
  // The list is emptied before any callback runs, so a child that asks to be removed during its
  // onExit is no longer found here and is not released twice.
  children.swap(m_children);
  for (Node* c : children) {
    if (m_running) c->onExit();
    if (cleanup) c->cleanup();
    c->m_parent = nullptr;
    c->release();
  }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  // This may drop the last reference to the node, so nothing here touches its members afterwards.
  if (m_parent) m_parent->removeChild(this, cleanup);
}

Node* Node::getChildByTag(int tag) const {
  // With duplicate tags the first in the current list order wins. Tags default to -1, so asking
  // for -1 finds the first untagged child.
  for (Node* c : m_children) {
    if (c->m_tag == tag) return c;
  }
  return nullptr;
}

void Node::reorderChild(Node* child, int z) {
  if (!child) return;
  m_reorderChildDirty = true;
  // A fresh arrival number moves the child behind its equals in the list, so it is drawn after
  // them. With A and B both at z 0 and arrivals 1 and 2, reordering A to 0 gives it a later number
  // and the order becomes B, A. Calling setLocalZOrder keeps the old number instead.
  child->m_orderOfArrival = s_globalOrderOfArrival++;
  child->m_localZOrder = z;
}

void Node::sortAllChildren() {
  if (!m_reorderChildDirty) return;
  // std::sort is not stable by itself; comparing arrival numbers on equal z order is what keeps
  // the order of insertion.
  std::sort(m_children.begin(), m_children.end(), [](const Node* a, const Node* b) {
    return a->m_localZOrder < b->m_localZOrder ||
           (a->m_localZOrder == b->m_localZOrder && a->m_orderOfArrival < b->m_orderOfArrival);
  });
  m_reorderChildDirty = false;
}

void Node::setLocalZOrder(int z) {
  if (m_localZOrder == z) return;
  m_localZOrder = z;
  if (m_parent) m_parent->m_reorderChildDirty = true;
}

void Node::setPosition(const Point& p) {
  if (m_position == p) return;
  m_position = p;
  // Two flags are needed. The first asks for a rebuild of the local matrix and may be cleared
  // early by getNodeToParentTransform; the second lasts until a visit has refreshed the
  // model-view. With one flag, reading the matrix between two frames would hide the move from the
  // next visit.
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setScale(float s) {
  m_scaleX = m_scaleY = s;
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setScaleX(float s) {
  m_scaleX = s;
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setScaleY(float s) {
  m_scaleY = s;
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setRotation(float degrees) {
  m_rotation = degrees;
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setVertexZ(float z) {
  m_vertexZ = z;
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setAnchorPoint(const Point& p) {
  m_anchorPoint = p;
  // Cached in points, so it must be recomputed here and in setContentSize alike. A size of 200 by
  // 100 with anchor (0.5, 0.5) gives (100, 50).
  m_anchorPointInPoints = Point(m_contentSize.width * p.x, m_contentSize.height * p.y);
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setContentSize(const Size& s) {
  if (m_contentSize == s) return;
  m_contentSize = s;
  m_anchorPointInPoints = Point(s.width * m_anchorPoint.x, s.height * m_anchorPoint.y);
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::ignoreAnchorPointForPosition(bool ignore) {
  m_ignoreAnchor = ignore;
  MarkTransformDirty();
  m_transformUpdated = true;
}

void Node::setOpacity(uint8_t opacity) {
  m_realOpacity = opacity;
  // 255 is the neutral factor: a parent that does not cascade leaves the node's own opacity as it
  // is.
  uint8_t parent = (m_parent && m_parent->m_cascadeOpacity) ? m_parent->m_displayedOpacity : 255;
  updateDisplayedOpacity(parent);
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
  // The product is computed as int, so it cannot overflow, and the division rounds down: 128 under
  // a parent of 128 gives 16384 / 255 = 64. The real opacity stays untouched, so repeated updates
  // do not accumulate loss.
  m_displayedOpacity = static_cast<uint8_t>(m_realOpacity * parentOpacity / 255);
  if (m_cascadeOpacity) {
    for (Node* c : m_children) c->updateDisplayedOpacity(m_displayedOpacity);
  }
}

void Node::setColor(const Color3B& color) {
  m_realColor = color;
  Color3B parent = (m_parent && m_parent->m_cascadeColor) ? m_parent->m_displayedColor : Color3B::WHITE;
  updateDisplayedColor(parent);
}

void Node::updateDisplayedColor(const Color3B& p) {
  m_displayedColor = Color3B(static_cast<uint8_t>(m_realColor.r * p.r / 255),
                             static_cast<uint8_t>(m_realColor.g * p.g / 255),
                             static_cast<uint8_t>(m_realColor.b * p.b / 255));
  if (m_cascadeColor) {
    // The recursion stops below a node that does not cascade, so its children keep the colours
    // they had.
    for (Node* c : m_children) c->updateDisplayedColor(m_displayedColor);
  }
}

void Node::setCascadeOpacityEnabled(bool on) {
  m_cascadeOpacity = on;
  // Switching off passes 255, which returns the children to their own opacity.
  for (Node* c : m_children) c->updateDisplayedOpacity(on ? m_displayedOpacity : 255);
}

void Node::setCascadeColorEnabled(bool on) {
  m_cascadeColor = on;
  for (Node* c : m_children) c->updateDisplayedColor(on ? m_displayedColor : Color3B::WHITE);
}

Node::Extras& Node::GetExtras() {
  if (!m_extras) m_extras.reset(new Extras());
  return *m_extras;
}

void Node::setName(const std::string& name) {
  // Clearing a name that was never set must not allocate the extras; the user object and user data
  // setters follow the same rule.
  if (name.empty() && !m_extras) return;
  GetExtras().name = name;
}

const std::string& Node::getName() const {
  // A static empty string lets the getter return a reference for nodes without extras.
  static const std::string kNoName;
  return m_extras ? m_extras->name : kNoName;
}

void Node::setUserObject(Ref* object) {
  if (!object && !m_extras) return;
  SafeAssign(GetExtras().userObject, object);
}

void Node::setUserData(void* data) {
  if (!data && !m_extras) return;
  GetExtras().userData = data;
}

void Node::setGLProgram(GLProgram* program) { SafeAssign(m_glProgram, program); }

void Node::setCustomBoundBox(const Rect& box) {
  Extras& extras = GetExtras();
  extras.customBoundBox = box;
  extras.hasCustomBoundBox = true;
}

const Rect& Node::getCustomBoundBox() const {
  static const Rect kNoBox;
  // Clearing the custom box only drops its flag, so this can still return the old rectangle;
  // hasCustomBoundBox tells whether it applies.
  return m_extras ? m_extras->customBoundBox : kNoBox;
}

Rect Node::getBoundingBox() const {
  Rect local =
      hasCustomBoundBox() ? m_extras->customBoundBox : Rect(0, 0, m_contentSize.width, m_contentSize.height);
  return local.applyTransform(getNodeToParentTransform());
}

void Node::setNodeToParentTransform(const Mat4& transform) {
  m_transform = transform;
  // While this is set the matrix is not rebuilt. Position, scale and rotation setters still store
  // their values, which take effect after clearNodeToParentTransform.
  m_transformSet = true;
  m_transformDirty = false;
  m_transformUpdated = true;
}

void Node::clearNodeToParentTransform() {
  if (!m_transformSet) return;
  // Back to identity outside the 2D part, which the builder leaves alone.
  m_transform = Mat4();
  m_transformSet = false;
  MarkTransformDirty();
  m_transformUpdated = true;
}

// Inlined into visit, where every moving node rebuilds it.
[[gnu::always_inline]] inline void Node::BuildLocalTransform() const {
  float x = m_position.x, y = m_position.y;
  // Adding the anchor offset cancels the shift by the negative anchor below, exactly so when the
  // node is neither scaled nor rotated.
  if (m_ignoreAnchor) {
    x += m_anchorPointInPoints.x;
    y += m_anchorPointInPoints.y;
  }
  if (m_rotation != m_cachedRotation) {
    // Moving nodes far outnumber turning ones: keep the sine and cosine.
    float rad = DegreesToRadians(-m_rotation);
    m_cachedCos = std::cos(rad);
    m_cachedSin = std::sin(rad);
    m_cachedRotation = m_rotation;
  }
  const float c = m_cachedCos, s = m_cachedSin;
  const float ax = -m_anchorPointInPoints.x, ay = -m_anchorPointInPoints.y;
  // T(position) * R(-rotation) * S * T(-anchor), written out. Only the 2D
  // part varies: the other elements keep their identity values.
  float* t = m_transform.m;
  // With position (100, 50), anchor (10, 20) in points, scale 2 and no rotation, t0 and t5 are 2
  // and t1 and t4 are 0, so the translation becomes 100 - 20 = 80 and 50 - 40 = 10. The anchor
  // point itself then lands on (100, 50).
  const float t0 = c * m_scaleX, t1 = s * m_scaleX, t4 = -s * m_scaleY, t5 = c * m_scaleY;
  t[0] = t0;
  t[1] = t1;
  t[4] = t4;
  t[5] = t5;
  t[12] = x + t0 * ax + t4 * ay;
  t[13] = y + t1 * ax + t5 * ay;
  t[14] = m_vertexZ;
  m_transformDirty = false;
}

const Mat4& Node::getNodeToParentTransform() const {
  if (m_transformDirty && !m_transformSet) BuildLocalTransform();
  return m_transform;
}

Mat4 Node::getParentToNodeTransform() const {
  // Rarely asked for (touch tests): not worth 64 bytes per node.
  return getNodeToParentTransform().inverted();
}

Mat4 Node::getNodeToWorldTransform() const {
  Mat4 t = getNodeToParentTransform();
  // Each ancestor is multiplied in from the left, so the root's transform is applied last. Local
  // matrices are read through the getter, which builds stale ones, so the result does not depend
  // on a previous visit.
  for (const Node* p = m_parent; p; p = p->m_parent) t = p->getNodeToParentTransform() * t;
  return t;
}

Mat4 Node::getWorldToNodeTransform() const { return getNodeToWorldTransform().inverted(); }

Point Node::convertToNodeSpace(const Point& world) const { return getWorldToNodeTransform().transformPoint(world); }

Point Node::convertToWorldSpace(const Point& local) const { return getNodeToWorldTransform().transformPoint(local); }

// Node space starts at the bottom-left corner; subtracting the anchor makes it the origin. With an
// anchor at (50, 50), node point (60, 50) becomes (10, 0).
Point Node::convertToNodeSpaceAR(const Point& world) const { return convertToNodeSpace(world) - m_anchorPointInPoints; }

Scene* Node::getScene() const {
  const Node* n = this;
  while (n->m_parent) n = n->m_parent;
  // The cast yields null when the topmost ancestor is not a scene, as in a tree that has not been
  // added to one.
  return const_cast<Scene*>(dynamic_cast<const Scene*>(n));
}

bool Node::PassesCullAndPick() {
  Scene* running = Director::getInstance()->getRunningScene();
  if (!running) return true;
  Rect box = getBoundingBox();
  if (!box.intersectsRect(running->getVisibleRect())) return false;
  // One shared bit between the two masks is enough. Culled nodes have already returned, so they
  // are not recorded, and a parent is recorded before its children because this runs ahead of
  // their visits.
  if (running->isPickPending() && (m_pickType & running->getPickType()) != 0 &&
      box.containsPoint(running->getPickPoint())) {
    running->pushIntersect(this);
  }
  return true;
}

// Inlined into visit: every moving node comes through here each frame.
[[gnu::always_inline]] inline void Node::UpdateModelView(const Mat4& parentTransform) {
  if (m_transformDirty && !m_transformSet) BuildLocalTransform();
  const Mat4& local = m_transform;
  // The address match is valid because VisitChildren passes its own m_modelViewTransform by
  // reference to each child.
  const bool parentAffine =
      &parentTransform == s_affineParent ? s_affineParentResult : IsAffineParent(parentTransform.m);
  // A built local transform is 2D affine by construction; a set one is checked.
  if (parentAffine && (!m_transformSet || IsAffineLocal(local.m))) {
    MultiplyAffine(parentTransform.m, local.m, m_modelViewTransform.m);
  } else {
    m_modelViewTransform = parentTransform * local;
  }
}

// The children loop lives in VisitChildren so that the visit of a leaf, by far
// the most common, stays short and ends in a tail call of draw.
void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!m_visible) return;
  if (m_pickType != 0 && !PassesCullAndPick()) return;
  // A dirty flag from the parent forces a recompute even if this node did not move, and is passed
  // on to its children in turn. Without any change the stored model-view is drawn again.
  uint32_t flags = parentFlags;
  if (m_transformUpdated) flags |= kFlagTransformDirty;
  if (flags & kFlagTransformDirty) UpdateModelView(parentTransform);
  // The early returns above leave this flag set, so a move made while the node was hidden or
  // culled is still picked up by a later visit.
  m_transformUpdated = false;
  if (m_children.empty()) {
    draw(renderer, m_modelViewTransform, flags);
    return;
  }
  VisitChildren(renderer, flags);
}

void Node::VisitChildren(Renderer* renderer, uint32_t flags) {
  sortAllChildren();
  // Nested visits overwrite these two statics, so the outer values are kept on the stack of each
  // call.
  const Mat4* outerParent = s_affineParent;
  const bool outerResult = s_affineParentResult;
  s_affineParent = &m_modelViewTransform;
  s_affineParentResult = IsAffineParent(m_modelViewTransform.m);
  size_t i = 0, n = m_children.size();
  // The list is sorted, so the loop can stop at the first child that is not negative. Children at
  // z -2, -1, 0 and 3 give the draw order -2, -1, this node, 0, 3.
  for (; i < n && m_children[i]->m_localZOrder < 0; ++i) {
    PrefetchNode(i + kPrefetchAhead < n ? m_children[i + kPrefetchAhead] : nullptr);
    m_children[i]->visit(renderer, m_modelViewTransform, flags);
  }
  draw(renderer, m_modelViewTransform, flags);
  for (; i < n; ++i) {
    PrefetchNode(i + kPrefetchAhead < n ? m_children[i + kPrefetchAhead] : nullptr);
    m_children[i]->visit(renderer, m_modelViewTransform, flags);
  }
  // Restoring spares the remaining siblings a new check and, once the outermost call ends, leaves
  // no address of a node that may later be destroyed.
  s_affineParent = outerParent;
  s_affineParentResult = outerResult;
}

void Node::visit() {
  Director* d = Director::getInstance();
  const Mat4& mv = d->getMatrixStack()->get(MatrixStackType::MODELVIEW);
  // Copied because the reference points into the matrix stack's storage, which drawing code may
  // change during the walk.
  Mat4 parent = mv;
  // No parent visit precedes this one, so the ancestors' transforms are folded in here. The dirty
  // flag below is forced because stored model-views may stem from another base matrix.
  if (m_parent) parent = mv * m_parent->getNodeToWorldTransform();
  visit(d->getRenderer(), parent, kFlagTransformDirty);
}

void Node::onEnter() {
  m_running = true;
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->onEnter();
  // Wakes what was scheduled or started while the node was off stage, once the children have
  // entered.
  resumeSchedulerAndActions();
}

void Node::onEnterTransitionDidFinish() {
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->onEnterTransitionDidFinish();
}

void Node::onExit() {
  // The node itself is paused before its children exit, the reverse of onEnter, where it resumes
  // after them.
  pauseSchedulerAndActions();
  m_running = false;
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->onExit();
}

void Node::cleanup() {
  // Unlike onExit, which only pauses, this drops actions and schedules throughout the subtree.
  stopAllActions();
  unscheduleAllSelectors();
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->cleanup();
}

// The last argument tells the scheduler that the node is off stage; onEnter resumes it later. The
// selector schedules and runAction do the same.
void Node::scheduleUpdateWithPriority(int priority) { m_scheduler->scheduleUpdate(this, priority, !m_running); }

void Node::unscheduleUpdate() { m_scheduler->unscheduleUpdate(this); }

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned repeat, float delay) {
  m_scheduler->schedule(selector, this, interval, repeat, delay, !m_running);
}

void Node::unschedule(SEL_SCHEDULE selector) { m_scheduler->unschedule(selector, this); }

void Node::unscheduleAllSelectors() { m_scheduler->unscheduleAllForTarget(this); }

void Node::pauseSchedulerAndActions() {
  m_scheduler->pauseTarget(this);
  m_actionManager->pauseTarget(this);
}

void Node::resumeSchedulerAndActions() {
  m_scheduler->resumeTarget(this);
  m_actionManager->resumeTarget(this);
}

Action* Node::runAction(Action* action) {
  m_actionManager->addAction(action, this, !m_running);
  return action;
}

void Node::stopAllActions() { m_actionManager->removeAllActionsFromTarget(this); }
void Node::stopAction(Action* action) { m_actionManager->removeAction(action); }
void Node::stopActionByTag(int tag) { m_actionManager->removeActionByTag(tag, this); }
Action* Node::getActionByTag(int tag) { return m_actionManager->getActionByTag(tag, this); }
size_t Node::getNumberOfRunningActions() const {
  // The const_cast only satisfies the manager's parameter type, so that the count can be asked of
  // a const node.
  return m_actionManager->getNumberOfRunningActionsInTarget(const_cast<Node*>(this));
}

}  // namespace engine
