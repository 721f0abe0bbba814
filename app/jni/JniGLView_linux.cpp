/*
 * Passes the surface size to the headless EGL view creator.
 */
#include "app/jni/JniGLView.h"

#include "platform/GLViewEGL.h"

std::unique_ptr<engine::GLView> CreateJniGLView(int width, int height) {
  return platform::GLViewEGL::CreateHeadless(width, height);
}
