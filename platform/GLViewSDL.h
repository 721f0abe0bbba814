// A GL view in an SDL2 window (desktop, when asked for a window). Owned by the
// host; the director borrows it. GL thread only.
#pragma once

#include <memory>

#include "engine/GLView.h"

namespace platform {

class GLViewSDL : public engine::GLView {
 public:
  enum class FocusChange { None, Lost, Gained };
  using PresentHook = void (*)(void* context);

  // Null (and a log line) when no window or GLES2 context can be made, and when
  // SDL finds no display and falls back to a driver that shows nothing.
  static std::unique_ptr<GLViewSDL> Create(const char* title, int width, int height);
  ~GLViewSDL() override;

  bool isOpenGLReady() const override;
  // Calls the present hook first: after the swap the back buffer's contents are
  // undefined, so a read-back belongs before it.
  void swapBuffers() override;
  void end() override;
  // Mouse button 1 becomes touch 0 (cancelled when the window loses focus
  // while it is held); Escape is the back key, F1 the menu key.
  bool pollEvents() override;

  void SetPresentHook(PresentHook hook, void* context);
  // The window's last focus change since the previous call (events taken in
  // order, so a loss after a gain within one poll stays a loss).
  FocusChange TakeFocusChange();

 private:
  enum class TouchPhase { Began, Moved, Ended, Cancelled };

  GLViewSDL() = default;
  void MouseTouch(TouchPhase phase, int windowX, int windowY);

  bool m_videoStarted = false;
  void* m_window = nullptr;
  void* m_context = nullptr;
  bool m_mouseDown = false;
  int m_mouseX = 0;
  int m_mouseY = 0;
  FocusChange m_focusChange = FocusChange::None;
  PresentHook m_presentHook = nullptr;
  void* m_presentContext = nullptr;
};

}  // namespace platform
