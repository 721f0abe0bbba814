#include "platform/GLViewSDL.h"

#include <SDL.h>

#include <cstring>

#include "engine/Director.h"
#include "engine/GL.h"
#include "engine/Log.h"
#include "engine/TouchDispatcher.h"

namespace platform {

std::unique_ptr<GLViewSDL> GLViewSDL::Create(const char* title, int width, int height) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    engine::Log("GLViewSDL: %s", SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<GLViewSDL> view(new GLViewSDL());
  view->m_videoStarted = true;
  // With no display SDL quietly picks a driver that draws into memory and
  // takes no input: a window that no one sees is not what was asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    engine::Log("GLViewSDL: no display to open a window on (SDL video driver %s)", driver ? driver : "none");
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  view->m_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!view->m_window) {
    engine::Log("GLViewSDL: %s", SDL_GetError());
    return nullptr;
  }
  view->m_context = SDL_GL_CreateContext(static_cast<SDL_Window*>(view->m_window));
  if (!view->m_context) {
    engine::Log("GLViewSDL: %s", SDL_GetError());
    return nullptr;
  }
  SDL_GL_SetSwapInterval(1);
  const GLubyte* version = glGetString(GL_VERSION);
  const GLubyte* renderer = glGetString(GL_RENDERER);
  engine::Log("GLViewSDL: %s on %s, SDL video driver %s", version ? reinterpret_cast<const char*>(version) : "?",
              renderer ? reinterpret_cast<const char*>(renderer) : "?", driver);
  view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
  return view;
}

GLViewSDL::~GLViewSDL() { end(); }

bool GLViewSDL::isOpenGLReady() const { return m_context != nullptr; }

void GLViewSDL::SetPresentHook(PresentHook hook, void* context) {
  m_presentHook = hook;
  m_presentContext = context;
}

GLViewSDL::FocusChange GLViewSDL::TakeFocusChange() {
  const FocusChange change = m_focusChange;
  m_focusChange = FocusChange::None;
  return change;
}

void GLViewSDL::swapBuffers() {
  if (!m_window) return;
  if (m_presentHook) m_presentHook(m_presentContext);
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_window));
}

void GLViewSDL::end() {
  if (m_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
  if (m_window) SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
  if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  m_videoStarted = false;
  m_context = nullptr;
  m_window = nullptr;
}

void GLViewSDL::MouseTouch(TouchPhase phase, int windowX, int windowY) {
  int id = 0;
  // The frame is drawn from the window's bottom-left corner; if the window
  // manager gave the window another size, the frame's top edge is not the
  // window's, and touches must follow what is shown.
  int windowHeight = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(m_window), nullptr, &windowHeight);
  float x = static_cast<float>(windowX);
  float y = static_cast<float>(windowY) - (static_cast<float>(windowHeight) - getFrameSize().height);
  m_mouseX = windowX;
  m_mouseY = windowY;
  switch (phase) {
    case TouchPhase::Began: handleTouchesBegin(1, &id, &x, &y); break;
    case TouchPhase::Moved: handleTouchesMove(1, &id, &x, &y); break;
    case TouchPhase::Ended: handleTouchesEnd(1, &id, &x, &y); break;
    case TouchPhase::Cancelled: handleTouchesCancel(1, &id, &x, &y); break;
  }
}

bool GLViewSDL::pollEvents() {
  if (!m_window) return false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) return false;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      m_focusChange = FocusChange::Lost;
      // A press the window will not see released ends as a phone's touch
      // does when the activity loses focus: cancelled, so the next press is
      // a new touch and not a second one under the same id.
      if (m_mouseDown) {
        m_mouseDown = false;
        MouseTouch(TouchPhase::Cancelled, m_mouseX, m_mouseY);
      }
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
      m_focusChange = FocusChange::Gained;
    } else if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
      // The phone's back and menu keys.
      engine::KeypadDispatcher* keys = engine::Director::getInstance()->getKeypadDispatcher();
      if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) {
        keys->dispatchKeypadMSG(engine::KeypadMSG::BackClicked);
      } else if (e.key.keysym.sym == SDLK_MENU || e.key.keysym.sym == SDLK_F1) {
        keys->dispatchKeypadMSG(engine::KeypadMSG::MenuClicked);
      }
    } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT && !m_mouseDown) {
      m_mouseDown = true;
      MouseTouch(TouchPhase::Began, e.button.x, e.button.y);
    } else if (e.type == SDL_MOUSEMOTION && m_mouseDown) {
      MouseTouch(TouchPhase::Moved, e.motion.x, e.motion.y);
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT && m_mouseDown) {
      m_mouseDown = false;
      MouseTouch(TouchPhase::Ended, e.button.x, e.button.y);
    }
  }
  return true;
}

}  // namespace platform
