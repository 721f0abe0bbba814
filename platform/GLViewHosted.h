// A GL view over a surface someone else owns and presents (the Android GL
// surface view: the host makes the context current and swaps after each
// frame). Owned by the native entry layer; the director borrows it. GL thread.
#pragma once

#include "engine/GLView.h"

namespace platform {

class GLViewHosted : public engine::GLView {
 public:
  GLViewHosted(int width, int height) { setFrameSize(static_cast<float>(width), static_cast<float>(height)); }
  bool isOpenGLReady() const override { return !m_ended; }
  // The host presents the frame when the per-frame entry returns.
  void swapBuffers() override {}
  void end() override { m_ended = true; }

 private:
  bool m_ended = false;
};

}  // namespace platform
