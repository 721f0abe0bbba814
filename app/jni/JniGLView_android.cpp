#include "app/jni/JniGLView.h"

namespace {

// The Java GLSurfaceView owns the EGL context and swaps after each frame.
class AndroidGLView : public engine::GLView {
 public:
  bool isOpenGLReady() const override { return true; }
  void swapBuffers() override {}
  void end() override {}
};

}  // namespace

std::unique_ptr<engine::GLView> CreateJniGLView(int width, int height) { return std::make_unique<AndroidGLView>(); }
