/*
 * Redirects queued drawing into a texture and shows that texture through a sprite. The renderer
 * queues commands, so begin() and end() each flush it before switching the frame buffer; that
 * decides which target a command lands on. begin() saves the viewport and frame buffer in members
 * and pushes both matrices, and end() undoes this, so the calls must be paired. There is one set
 * of saved values per object: a second begin() before end() would overwrite them.
 */
#include "engine/RenderTexture.h"

#include <cstring>
#include <vector>

#include "engine/Director.h"
#include "engine/GLState.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Sprite.h"
#include "engine/Texture2D.h"

namespace engine {

RenderTexture* RenderTexture::create(int width, int height) {
  RenderTexture* rt = new RenderTexture();
  if (!rt->Init(width, height)) {
    // Drops the creation reference; the destructor then frees whatever Init had made before it
    // failed.
    rt->release();
    return nullptr;
  }
  rt->autorelease();
  return rt;
}

RenderTexture::~RenderTexture() {
  if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
  SafeRelease(m_sprite);
  SafeRelease(m_texture);
}

bool RenderTexture::Init(int width, int height) {
  float s = Director::getInstance()->getContentScaleFactor();
  // Points become pixels, rounded down: a width of 5 at scale 1.5 gives 7. A size that ends at
  // zero is refused below.
  m_pixelsWide = static_cast<int>(width * s);
  m_pixelsHigh = static_cast<int>(height * s);
  if (m_pixelsWide <= 0 || m_pixelsHigh <= 0) {
    Log("RenderTexture: bad size %dx%d", width, height);
    return false;
  }
  m_texture = new Texture2D();
  if (!m_texture->initEmpty(m_pixelsWide, m_pixelsHigh, PixelFormat::RGBA8888,
                            Size(static_cast<float>(width), static_cast<float>(height)))) {
    return false;
  }
  // What is drawn into it is premultiplied by the usual blending.
  m_texture->setPremultipliedAlpha(true);
  if (!EnsureFramebuffer()) return false;
  // Has to come before clear(), whose begin() builds its projection from the content size.
  setContentSize(Size(static_cast<float>(width), static_cast<float>(height)));
  // New storage has no defined contents: start transparent.
  clear(0, 0, 0, 0);
  m_sprite = Sprite::createWithTexture(m_texture);
  // This node's own reference, given back in the destructor.
  m_sprite->retain();
  // Frame buffer rows run bottom-up.
  m_sprite->setFlipY(true);
  m_sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
  setAnchorPoint(Point(0.5f, 0.5f));
  setContentSize(Size(static_cast<float>(width), static_cast<float>(height)));
  m_sprite->setPosition(width / 2.0f, height / 2.0f);
  return true;
}

bool RenderTexture::EnsureFramebuffer() {
  // A name left from a lost context is not a frame buffer in the new one, so glIsFramebuffer tells
  // when to build again.
  if (m_fbo && glIsFramebuffer(m_fbo)) return true;
  // A new context (or the first use) needs a new frame buffer on the texture.
  m_fbo = 0;
  GLint old = 0;
  // The current binding is put back afterwards, so a call in the middle of drawing doesn't change
  // the target.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
  glGenFramebuffers(1, &m_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getName(), 0);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old));
  if (!ok) Log("RenderTexture: frame buffer incomplete");
  return ok;
}

void RenderTexture::begin() {
  Director* d = Director::getInstance();
  // Commands queued earlier belong to the old target and would otherwise be drawn into the
  // texture.
  d->getRenderer()->render();
  EnsureFramebuffer();
  MatrixStack* ms = d->getMatrixStack();
  ms->push(MatrixStackType::PROJECTION);
  ms->push(MatrixStackType::MODELVIEW);
  // Design points map onto the texture as onto the screen.
  const Size& size = m_contentSize;
  ms->load(MatrixStackType::PROJECTION, Mat4::Orthographic(0, size.width, 0, size.height, -1024, 1024));
  ms->loadIdentity(MatrixStackType::MODELVIEW);
  glGetIntegerv(GL_VIEWPORT, m_oldViewport);
  // Read rather than assumed to be 0, since the target in use may itself be an off-screen buffer.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glViewport(0, 0, m_pixelsWide, m_pixelsHigh);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a) {
  begin();
  GLfloat old[4];
  // The clear colour is shared GL state; restoring it keeps later clears elsewhere unaffected.
  glGetFloatv(GL_COLOR_CLEAR_VALUE, old);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(old[0], old[1], old[2], old[3]);
}

void RenderTexture::end() {
  Director* d = Director::getInstance();
  // Must run while the texture is still bound, with begin()'s viewport in force, or the queued
  // nodes would go to the old target.
  d->getRenderer()->render();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFbo));
  glViewport(m_oldViewport[0], m_oldViewport[1], m_oldViewport[2], m_oldViewport[3]);
  MatrixStack* ms = d->getMatrixStack();
  ms->pop(MatrixStackType::MODELVIEW);
  ms->pop(MatrixStackType::PROJECTION);
}

void RenderTexture::clear(float r, float g, float b, float a) {
  beginWithClear(r, g, b, a);
  end();
}

Image* RenderTexture::newImage() {
  if (!EnsureFramebuffer()) return nullptr;
  // Flushes pending commands to the target bound now, before the read changes the binding.
  Director::getInstance()->getRenderer()->render();
  std::vector<unsigned char> px(static_cast<size_t>(m_pixelsWide) * m_pixelsHigh * 4);
  GLint old = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_pixelsWide, m_pixelsHigh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old));
  const size_t row = static_cast<size_t>(m_pixelsWide) * 4;
  std::vector<unsigned char> flipped(px.size());
  // glReadPixels returns the bottom row first, so rows are copied in reverse: with a height of 4,
  // output row 0 comes from row 3.
  for (int y = 0; y < m_pixelsHigh; ++y) {
    std::memcpy(&flipped[static_cast<size_t>(y) * row], &px[static_cast<size_t>(m_pixelsHigh - 1 - y) * row], row);
  }
  Image* image = new Image();
  if (!image->initWithRawData(flipped.data(), m_pixelsWide, m_pixelsHigh, PixelFormat::RGBA8888)) {
    image->release();
    return nullptr;
  }
  image->autorelease();
  return image;
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // The sprite is drawn as part of this node without being one of its
  // children, so that the children stay what callers added.
  m_sprite->visit(renderer, transform, flags | kFlagTransformDirty);
}

}  // namespace engine
