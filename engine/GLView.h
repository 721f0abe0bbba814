// The drawing surface as the director sees it: frame size in pixels, the design
// resolution and its policy, the view port and the visible rectangle, and the
// entry of raw touches. The platform layer derives one per host (headless EGL,
// SDL2 window, Android surface); the director borrows it. GL thread only.
#pragma once

#include "engine/Math.h"

namespace engine {

enum class ResolutionPolicy {
  EXACT_FIT = 0,  // stretch, aspect not kept
  NO_BORDER = 1,  // fill, cutting what overflows
  SHOW_ALL = 2,   // fit inside, bars where the aspect differs
  // Scale factor from the frame height, design size from the frame keeping the
  // aspect, height pulled back to 640 when outside 480..768.
  SCALE_FACTOR_FIT = 3,
  UNKNOWN = 4,
};

class GLView {
 public:
  virtual ~GLView() = default;

  virtual bool isOpenGLReady() const = 0;
  virtual void swapBuffers() = 0;
  // Releases the surface and the context.
  virtual void end() = 0;
  // Pumps window events; false once the user closed the window.
  virtual bool pollEvents() { return true; }

  void setFrameSize(float width, float height);
  const Size& getFrameSize() const { return m_frameSize; }
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  const Size& getDesignResolutionSize() const { return m_designSize; }
  ResolutionPolicy getResolutionPolicy() const { return m_policy; }
  // The content scale factor chosen by SCALE_FACTOR_FIT (1 under other policies).
  float getContentScaleFactor() const { return m_contentScaleFactor; }
  float getScaleX() const { return m_scaleX; }
  float getScaleY() const { return m_scaleY; }
  // In pixels, relative to the frame's bottom-left.
  const Rect& getViewPortRect() const { return m_viewPort; }
  Size getVisibleSize() const;
  Point getVisibleOrigin() const;

  // Sets the GL view port from design points.
  void setViewPortInPoints(float x, float y, float w, float h);
  void setScissorInPoints(float x, float y, float w, float h);
  // Frame pixels (top-left origin, y down) to design points (bottom-left, y up).
  Point convertFramePointToDesign(float x, float y) const;

  // Raw touches in frame pixels; forwarded to the director's touch dispatcher.
  void handleTouchesBegin(int num, const int ids[], const float xs[], const float ys[]);
  void handleTouchesMove(int num, const int ids[], const float xs[], const float ys[]);
  void handleTouchesEnd(int num, const int ids[], const float xs[], const float ys[]);
  void handleTouchesCancel(int num, const int ids[], const float xs[], const float ys[]);

 protected:
  GLView() = default;

 private:
  void UpdateDesignResolution();
  void DispatchTouches(int phase, int num, const int ids[], const float xs[], const float ys[]);

  Size m_frameSize;
  Size m_designSize;
  ResolutionPolicy m_policy = ResolutionPolicy::UNKNOWN;
  float m_contentScaleFactor = 1.0f;
  float m_scaleX = 1.0f;
  float m_scaleY = 1.0f;
  Rect m_viewPort;
};

}  // namespace engine
