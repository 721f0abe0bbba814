/*
 * Turns a frame size in pixels, a design size and a policy into two scales and a centred view
 * port, then uses them to map view ports, scissors and touches. Both setters run
 * UpdateDesignResolution, which stores the results; the query and conversion methods merely read
 * them. Raw touches are converted to design points and passed to the director's TouchDispatcher
 * one by one.
 */
#include "engine/GLView.h"

#include <algorithm>

#include "engine/Director.h"
#include "engine/GL.h"
#include "engine/TouchDispatcher.h"

namespace engine {

void GLView::setFrameSize(float width, float height) {
  m_frameSize = Size(width, height);
  // Until a design size is set, the first frame size stands in for it; later frame changes then
  // keep that size unless the policy recomputes it.
  if (m_designSize.width == 0.0f || m_designSize.height == 0.0f) m_designSize = m_frameSize;
  UpdateDesignResolution();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  m_designSize = Size(width, height);
  m_policy = policy;
  UpdateDesignResolution();
  // The director reads scale factor and projection from the view it draws on.
  Director* d = Director::getInstance();
  if (d->getOpenGLView() == this) d->updateDesignResolution();
}

void GLView::UpdateDesignResolution() {
  const float W = m_frameSize.width, H = m_frameSize.height;
  // Without positive sizes the divisions below have no meaning, so the previous scales and view
  // port stay.
  if (W <= 0.0f || H <= 0.0f || m_designSize.width <= 0.0f || m_designSize.height <= 0.0f) return;
  m_contentScaleFactor = 1.0f;
  if (m_policy == ResolutionPolicy::SCALE_FACTOR_FIT) {
    // A 2560x1440 frame gives s = 2 and a design size of 1280x720. A 1280x800 frame gives s = 1,
    // but 800 is above 768, so the design size becomes 1024x640 and the scale below 1.25, while
    // the content scale factor stays 1.
    float s = H >= 1440.0f ? 2.0f : (H > 1000.0f ? 1.5f : 1.0f);
    m_contentScaleFactor = s;
    float dw = W / s, dh = H / s;
    if (dh > 768.0f || dh < 480.0f) {
      dw = 640.0f * dw / dh;
      dh = 640.0f;
    }
    m_designSize = Size(dw, dh);
  }
  m_scaleX = W / m_designSize.width;
  m_scaleY = H / m_designSize.height;
  // For a 1024x768 design on a 1920x1080 frame the raw scales are 1.875 and 1.40625. NO_BORDER
  // takes 1.875, and the view port is 1920x1440 at y = -180; SHOW_ALL takes 1.40625 and gets
  // 1440x1080 at x = 240. Other policies keep both scales.
  switch (m_policy) {
    case ResolutionPolicy::NO_BORDER:
      m_scaleX = m_scaleY = std::max(m_scaleX, m_scaleY);
      break;
    case ResolutionPolicy::SHOW_ALL:
    case ResolutionPolicy::SCALE_FACTOR_FIT:
      m_scaleX = m_scaleY = std::min(m_scaleX, m_scaleY);
      break;
    default:
      break;
  }
  float vw = m_designSize.width * m_scaleX, vh = m_designSize.height * m_scaleY;
  m_viewPort = Rect((W - vw) / 2.0f, (H - vh) / 2.0f, vw, vh);
}

Size GLView::getVisibleSize() const {
  if (m_policy == ResolutionPolicy::NO_BORDER) {
    return Size(m_frameSize.width / m_scaleX, m_frameSize.height / m_scaleY);
  }
  return m_designSize;
}

// With NO_BORDER the cut is equal on both sides: 768 design points of which 576 are visible give
// an origin of y = 96.
Point GLView::getVisibleOrigin() const {
  if (m_policy == ResolutionPolicy::NO_BORDER) {
    Size v = getVisibleSize();
    return Point((m_designSize.width - v.width) / 2.0f, (m_designSize.height - v.height) / 2.0f);
  }
  return Point();
}

void GLView::setViewPortInPoints(float x, float y, float w, float h) {
  // The view port origin is added after scaling because it is already in pixels. Sizes are rounded
  // to the nearest pixel, whereas origins are truncated.
  glViewport(static_cast<GLint>(x * m_scaleX + m_viewPort.origin.x),
             static_cast<GLint>(y * m_scaleY + m_viewPort.origin.y), static_cast<GLsizei>(w * m_scaleX + 0.5f),
             static_cast<GLsizei>(h * m_scaleY + 0.5f));
}

void GLView::setScissorInPoints(float x, float y, float w, float h) {
  glScissor(static_cast<GLint>(x * m_scaleX + m_viewPort.origin.x),
            static_cast<GLint>(y * m_scaleY + m_viewPort.origin.y), static_cast<GLsizei>(w * m_scaleX + 0.5f),
            static_cast<GLsizei>(h * m_scaleY + 0.5f));
}

Point GLView::convertFramePointToDesign(float x, float y) const {
  float px = (x - m_viewPort.origin.x) / m_scaleX;
  // Flips y before removing the view port offset, since that offset is measured from the bottom.
  float py = (m_frameSize.height - y - m_viewPort.origin.y) / m_scaleY;
  return Point(px, py);
}

void GLView::DispatchTouches(int phase, int num, const int ids[], const float xs[], const float ys[]) {
  TouchDispatcher* d = Director::getInstance()->getTouchDispatcher();
  for (int i = 0; i < num; ++i) {
    Point p = convertFramePointToDesign(xs[i], ys[i]);
    d->HandleTouch(static_cast<TouchPhase>(phase), ids[i], p);
  }
}

void GLView::handleTouchesBegin(int num, const int ids[], const float xs[], const float ys[]) {
  DispatchTouches(static_cast<int>(TouchPhase::Began), num, ids, xs, ys);
}
void GLView::handleTouchesMove(int num, const int ids[], const float xs[], const float ys[]) {
  DispatchTouches(static_cast<int>(TouchPhase::Moved), num, ids, xs, ys);
}
void GLView::handleTouchesEnd(int num, const int ids[], const float xs[], const float ys[]) {
  DispatchTouches(static_cast<int>(TouchPhase::Ended), num, ids, xs, ys);
}
void GLView::handleTouchesCancel(int num, const int ids[], const float xs[], const float ys[]) {
  DispatchTouches(static_cast<int>(TouchPhase::Cancelled), num, ids, xs, ys);
}

}  // namespace engine
