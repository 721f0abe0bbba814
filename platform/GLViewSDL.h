// A GL view in an SDL2 window (desktop, when asked for a window). Owned by the
// host; the director borrows it. GL thread only.
#pragma once

#include <memory>

#include "engine/GLView.h"

namespace platform {

class GLViewSDL : public engine::GLView {
 public:
  // Null (and a log line) when no window or GLES2 context can be made.
  static std::unique_ptr<GLViewSDL> Create(const char* title, int width, int height);
  ~GLViewSDL() override;

  bool isOpenGLReady() const override;
  void swapBuffers() override;
  void end() override;
  // Mouse button 1 becomes touch 0; Escape is the back key, F1 the menu key.
  bool pollEvents() override;

 private:
  GLViewSDL() = default;
  void* m_window = nullptr;
  void* m_context = nullptr;
  bool m_mouseDown = false;
};

}  // namespace platform
