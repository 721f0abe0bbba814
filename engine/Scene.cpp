/*
 * Sets up the scene root and draws LayerColor's filled rectangle. A layer refreshes its corners
 * and vertex colours whenever size, colour or opacity changes. draw() only queues a custom command
 * and stores the matrices; OnDraw() issues the GL calls later, when the renderer reaches that
 * step. The command also closes the open quad batch, so quads queued after it start a new draw
 * call.
 */
#include "engine/Scene.h"

#include "engine/Director.h"
#include "engine/GLProgramCache.h"
#include "engine/Renderer.h"

namespace engine {

Scene* Scene::create() {
  Scene* s = new Scene();
  s->init();
  s->autorelease();
  return s;
}

bool Scene::init() {
  Director* d = Director::getInstance();
  ignoreAnchorPointForPosition(true);
  setAnchorPoint(Point(0.5f, 0.5f));
  setContentSize(d->getWinSize());
  return true;
}

Rect Scene::getVisibleRect() const {
  Director* d = Director::getInstance();
  Point o = d->getVisibleOrigin();
  Size s = d->getVisibleSize();
  return Rect(o.x, o.y, s.width, s.height);
}

// Priorities count down from INT_MAX during the visit. Resetting afterwards lets the next visit
// start from INT_MAX again and keeps the dirty flag readable until this one ends.
void Scene::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  Node::visit(renderer, parentTransform, parentFlags);
  ResetTouchPriority();
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
  LayerColor* l = new LayerColor();
  l->initWithColor(color, width, height);
  l->autorelease();
  return l;
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
  // One side at or below zero replaces both: 200 by 0 gives the full window, not a strip 200 wide.
  if (width <= 0.0f || height <= 0.0f) {
    Size win = Director::getInstance()->getWinSize();
    width = win.width;
    height = win.height;
  }
  m_realColor = m_displayedColor = Color3B(color.r, color.g, color.b);
  m_realOpacity = m_displayedOpacity = color.a;
  setGLProgram(GLProgramCache::getInstance()->getProgram(kShader_PositionColor));
  m_command.func = [this] { OnDraw(); };
  setContentSize(Size(width, height));
  UpdateColors();
  return true;
}

void LayerColor::setContentSize(const Size& s) {
  Node::setContentSize(s);
  // Strip order: triangles 0-1-2 and 1-2-3 fill the rectangle, which corners listed round the edge
  // would not.
  m_corners[0] = Vec3(0, 0, 0);
  m_corners[1] = Vec3(s.width, 0, 0);
  m_corners[2] = Vec3(0, s.height, 0);
  m_corners[3] = Vec3(s.width, s.height, 0);
}

void LayerColor::setColor(const Color3B& c) {
  Node::setColor(c);
  UpdateColors();
}

void LayerColor::setOpacity(uint8_t o) {
  Node::setOpacity(o);
  UpdateColors();
}

void LayerColor::updateDisplayedColor(const Color3B& c) {
  Node::updateDisplayedColor(c);
  UpdateColors();
}

void LayerColor::updateDisplayedOpacity(uint8_t o) {
  Node::updateDisplayedOpacity(o);
  UpdateColors();
}

void LayerColor::UpdateColors() {
  for (Color4B& c : m_colors) c = Color4B(m_displayedColor, m_displayedOpacity);
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  m_command.init(m_globalZOrder);
  // Copied because OnDraw() runs after the visit, when the stack may hold another projection.
  m_drawTransform = transform;
  m_drawProjection = Director::getInstance()->getMatrixStack()->get(MatrixStackType::PROJECTION);
  renderer->addCommand(&m_command);
}

void LayerColor::OnDraw() {
  GLProgram* p = getGLProgram();
  if (!p) return;
  p->use();
  p->setUniformsForBuiltins(m_drawTransform, m_drawProjection);
  gl::BlendFunc(m_blend.src, m_blend.dst);
  gl::EnableVertexAttribs(gl::kVertexAttribFlagPosition | gl::kVertexAttribFlagColor);
  // With no buffer bound, GL reads the pointers below as client memory instead of buffer offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(gl::kVertexAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, m_corners);
  glVertexAttribPointer(gl::kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, m_colors);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Renderer::DrawStep() returns before its own counting for custom commands, so the layer reports
  // its draw here.
  Director::getInstance()->getRenderer()->addDrawnBatches(1);
  Director::getInstance()->getRenderer()->addDrawnVertices(4);
}

}  // namespace engine
