/*
 * Builds a four-vertex quad for a rectangle of a texture and hands it to the renderer on draw.
 * Creation, frame changes and flips funnel into setTextureRect, which stores the rect and then
 * recomputes texture coordinates, vertices and colours in turn. Those steps read shared members
 * (texture, flips, frame offset, opacity mode), so these must be set before the rect is applied.
 * The recomputing steps raise m_quadVersion, so a holder of a copied quad can tell that it is
 * stale.
 */
#include "engine/Sprite.h"

#include <utility>

#include "engine/Director.h"
#include "engine/GLProgramCache.h"
#include "engine/Log.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "engine/TextureCache.h"

namespace engine {

Sprite* Sprite::create() {
  Sprite* s = new Sprite();
  s->init();
  s->autorelease();
  return s;
}

Sprite* Sprite::create(const std::string& filename) {
  Texture2D* t = Director::getInstance()->getTextureCache()->addImage(filename);
  if (!t) return nullptr;
  return createWithTexture(t);
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  if (!texture) return nullptr;
  return createWithTexture(texture, Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (!texture) return nullptr;
  Sprite* s = new Sprite();
  s->initWithTexture(texture, rect, rotated);
  s->autorelease();
  return s;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return nullptr;
  Sprite* s = new Sprite();
  s->initWithSpriteFrame(frame);
  s->autorelease();
  return s;
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!f) {
    Log("Sprite: no sprite frame named %s", name.c_str());
    return nullptr;
  }
  return createWithSpriteFrame(f);
}

Sprite::~Sprite() {
  SafeRelease(m_texture);
  SafeRelease(m_spriteFrame);
}

// A sprite without a texture is valid: draw skips it until setTexture supplies one, and the empty
// rect then becomes the whole texture.
bool Sprite::init() { return initWithTexture(nullptr, Rect(), false); }

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  setAnchorPoint(Point(0.5f, 0.5f));
  setGLProgram(GLProgramCache::getInstance()->getProgram(kShader_PositionTextureColor_noMVP));
  m_quad = V3F_C4B_T2F_Quad();
  // The texture and the opacity mode derived from it must be in place before setTextureRect, whose
  // coordinate step needs the texture size and whose colour step needs the mode.
  SafeAssign(m_texture, texture);
  UpdateBlendFuncFromTexture();
  setTextureRect(rect, rotated, rect.size);
  return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return false;
  initWithTexture(frame->getTexture(), frame->getRect(), frame->isRotated());
  // The rect is applied a second time here because initWithTexture takes the rect size as content
  // size; setSpriteFrame brings in the trim offset and the untrimmed size.
  setSpriteFrame(frame);
  return true;
}

void Sprite::UpdateBlendFuncFromTexture() {
  // Premultiplied textures already carry colour times alpha, so the vertex colour must be scaled
  // by opacity as well; otherwise a fading sprite would stay too bright. Having no texture counts
  // as not premultiplied.
  if (!m_texture || !m_texture->hasPremultipliedAlpha()) {
    m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    m_opacityModifyRGB = false;
  } else {
    m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    m_opacityModifyRGB = true;
  }
}

void Sprite::setTexture(Texture2D* texture) {
  if (texture == m_texture) return;
  SafeAssign(m_texture, texture);
  UpdateBlendFuncFromTexture();
  if (texture && m_rect.size.width == 0.0f && m_rect.size.height == 0.0f) {
    setTextureRect(Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height));
  }
  // Needed even when the rect is kept, because the new texture may have switched the opacity mode.
  UpdateColor();
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

// The rotation flag, content size and rect are stored first because the update steps below read
// them. The rect's width and height are those of the upright image, even when it is stored
// rotated.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  m_rectRotated = rotated;
  setContentSize(untrimmedSize);
  m_rect = rect;
  SetTextureCoords(rect);
  UpdateVertices();
  UpdateColor();
}

// Places the trimmed rect inside the untrimmed content box. With content 100x80, rect 60x40,
// offset (5, -10) and scale 1, the quad starts at (5 + 20, -10 + 20) = (25, 10) and ends at (85,
// 50). With flipX the offset becomes -5, so x runs from 15 to 75, the mirror image within the box.
void Sprite::UpdateVertices() {
  Point rel = m_unflippedOffsetInPixels;
  float s = Director::getInstance()->getContentScaleFactor();
  rel = rel * (1.0f / s);
  if (m_flipX) rel.x = -rel.x;
  if (m_flipY) rel.y = -rel.y;
  m_offsetPosition = Point(rel.x + (m_contentSize.width - m_rect.size.width) / 2.0f,
                           rel.y + (m_contentSize.height - m_rect.size.height) / 2.0f);
  float x1 = m_offsetPosition.x, y1 = m_offsetPosition.y;
  float x2 = x1 + m_rect.size.width, y2 = y1 + m_rect.size.height;
  m_quad.bl.vertices = Vec3(x1, y1, 0);
  m_quad.br.vertices = Vec3(x2, y1, 0);
  m_quad.tl.vertices = Vec3(x1, y2, 0);
  m_quad.tr.vertices = Vec3(x2, y2, 0);
  ++m_quadVersion;
}

void Sprite::SetTextureCoords(const Rect& r) {
  // Without a texture there is no size to normalise by, so the old coordinates stay.
  if (!m_texture) return;
  float s = Director::getInstance()->getContentScaleFactor();
  Rect px(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
  float aw = static_cast<float>(m_texture->getPixelsWide()), ah = static_cast<float>(m_texture->getPixelsHigh());
  if (aw <= 0.0f || ah <= 0.0f) return;
  float left, right, top, bottom;
  if (m_rectRotated) {
    // The texture holds the rect turned 90 degrees clockwise.
    left = px.origin.x / aw;
    // Width and height trade places in the texture. A 100x40 rect at (10, 20) in a 200x200 texture
    // at scale 1 gives left 0.05, right 0.25, top 0.1 and bottom 0.6.
    right = (px.origin.x + px.size.height) / aw;
    top = px.origin.y / ah;
    bottom = (px.origin.y + px.size.width) / ah;
    // Moving right across the sprite moves down the rotated texture area, so a horizontal flip
    // swaps top and bottom, and a vertical one left and right.
    if (m_flipX) std::swap(top, bottom);
    if (m_flipY) std::swap(left, right);
    m_quad.bl.texCoords = {left, top};
    m_quad.br.texCoords = {left, bottom};
    m_quad.tl.texCoords = {right, top};
    m_quad.tr.texCoords = {right, bottom};
  } else {
    left = px.origin.x / aw;
    right = (px.origin.x + px.size.width) / aw;
    // Image rows run top-down, texture rects too: the rect's top is v = origin.y.
    top = px.origin.y / ah;
    bottom = (px.origin.y + px.size.height) / ah;
    if (m_flipX) std::swap(left, right);
    if (m_flipY) std::swap(top, bottom);
    m_quad.bl.texCoords = {left, bottom};
    m_quad.br.texCoords = {right, bottom};
    m_quad.tl.texCoords = {left, top};
    m_quad.tr.texCoords = {right, top};
  }
  ++m_quadVersion;
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
  if (!frame) {
    Log("Sprite::setSpriteFrame: null frame");
    return;
  }
  SafeAssign(m_spriteFrame, frame);
  // Kept in pixels, since UpdateVertices divides by the scale factor again. It must be set before
  // setTextureRect, which triggers that step.
  m_unflippedOffsetInPixels = frame->getOffset() * Director::getInstance()->getContentScaleFactor();
  if (frame->getTexture() != m_texture) setTexture(frame->getTexture());
  setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
  // Compares only texture and rect, so frames that differ just in offset, rotation or original
  // size count as the same.
  return frame && frame->getTexture() == m_texture && frame->getRect() == m_rect;
}

void Sprite::setFlipX(bool flip) {
  if (m_flipX == flip) return;
  m_flipX = flip;
  // Passes the current content size rather than the rect size, so a trimmed sprite keeps its
  // untrimmed box when flipped.
  setTextureRect(m_rect, m_rectRotated, m_contentSize);
}

void Sprite::setFlipY(bool flip) {
  if (m_flipY == flip) return;
  m_flipY = flip;
  setTextureRect(m_rect, m_rectRotated, m_contentSize);
}

void Sprite::UpdateColor() {
  Color4B c(m_displayedColor, m_displayedOpacity);
  if (m_opacityModifyRGB) {
    // Integer arithmetic truncates: a channel of 200 at opacity 128 becomes 200 * 128 / 255 = 100.
    // The product is computed as int, so it cannot overflow a byte.
    c.r = static_cast<uint8_t>(c.r * m_displayedOpacity / 255);
    c.g = static_cast<uint8_t>(c.g * m_displayedOpacity / 255);
    c.b = static_cast<uint8_t>(c.b * m_displayedOpacity / 255);
  }
  m_quad.bl.colors = m_quad.br.colors = m_quad.tl.colors = m_quad.tr.colors = c;
  ++m_quadVersion;
}

void Sprite::setColor(const Color3B& c) {
  Node::setColor(c);
  // Runs after the Node call so that the quad picks up the displayed colour as that call leaves
  // it.
  UpdateColor();
}

void Sprite::setOpacity(uint8_t o) {
  Node::setOpacity(o);
  UpdateColor();
}

void Sprite::updateDisplayedColor(const Color3B& c) {
  Node::updateDisplayedColor(c);
  UpdateColor();
}

void Sprite::updateDisplayedOpacity(uint8_t o) {
  Node::updateDisplayedOpacity(o);
  UpdateColor();
}

void Sprite::setOpacityModifyRGB(bool on) {
  // Holds only until the texture is next changed, when UpdateBlendFuncFromTexture derives the mode
  // afresh.
  m_opacityModifyRGB = on;
  UpdateColor();
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  if (!m_texture || !m_glProgram) return;
  // The caller may pass this very member as the transform; the address test then skips a pointless
  // self-copy.
  if (&transform != &m_modelViewTransform) m_modelViewTransform = transform;
  // Straight into the frame's vertices: no command to fill and read back.
  renderer->addQuads(m_texture->getName(), m_glProgram, m_blendFunc, &m_quad, 1, transform);
}

}  // namespace engine
