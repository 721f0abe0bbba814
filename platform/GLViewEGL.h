// A GL view over EGL with Mesa: headless by default (surfaceless platform with a
// pbuffer, or a frame buffer object when the driver offers no pbuffer), so that
// tests and CI draw real frames with llvmpipe. Owned by whoever creates it (the
// host or a test); the director borrows it. GL thread only.
#pragma once

#include <memory>

#include "engine/GLView.h"

namespace platform {

class GLViewEGL : public engine::GLView {
 public:
  // Null (and a log line) when no EGL display or GLES2 context can be made.
  static std::unique_ptr<GLViewEGL> CreateHeadless(int width, int height);
  ~GLViewEGL() override;

  bool isOpenGLReady() const override;
  void swapBuffers() override;
  void end() override;

 private:
  GLViewEGL();
  bool Init(int width, int height);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Reads the current frame buffer's pixels (RGBA, bottom row first) into out.
bool ReadFramebuffer(int x, int y, int width, int height, unsigned char* out);
// Reads the whole frame back and writes it as an RGBA PNG (top row first).
bool SaveScreenshotPNG(const engine::GLView& view, const char* path);
// Writes RGBA pixels given bottom row first as a PNG.
bool WritePNG(const char* path, const unsigned char* rgbaBottomUp, int width, int height);

}  // namespace platform
