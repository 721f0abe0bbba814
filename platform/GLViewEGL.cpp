/*
 * Makes an off-screen GLES2 context through EGL and reads its frames back into PNG files.
 * CreateHeadless runs Init, which takes a display, config, context and drawing target in that
 * order, and hands out the view only if all of them succeed. The handles live in Impl until end()
 * releases them. The free functions below work on whichever context is current: SaveScreenshotPNG
 * sizes a buffer from the view, fills it with ReadFramebuffer and passes it to WritePNG.
 */
#include "platform/GLViewEGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/GL.h"
#include "engine/Log.h"

namespace platform {

// Each handle starts at its "none" value, which is how end() tells what Init got as far as making.
struct GLViewEGL::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  // Used when the display gives no pbuffer: the frame buffer object plays the
  // default frame buffer.
  GLuint fbo = 0;
  GLuint color = 0;
  GLuint depth = 0;
};

namespace {

// Returns a display that is already initialised, trying the surfaceless platform first and the
// default display when that is absent or fails to initialise. Initialising a display that an
// earlier view left initialised simply succeeds.
EGLDisplay OpenHeadlessDisplay() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // Querying without a display gives the client extensions, or null where EGL can't list them. The
  // name must be checked too, because eglGetProcAddress may return a non-null pointer for a
  // function that isn't supported.
  const char* exts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (getPlatformDisplay && exts && std::strstr(exts, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

}  // namespace

GLViewEGL::GLViewEGL() : m_impl(new Impl) {}

GLViewEGL::~GLViewEGL() { end(); }

std::unique_ptr<GLViewEGL> GLViewEGL::CreateHeadless(int width, int height) {
  std::unique_ptr<GLViewEGL> view(new GLViewEGL());
  // When Init fails halfway, destroying the view runs end(), which frees whatever was made, so
  // Init's error paths just return.
  if (!view->Init(width, height)) return nullptr;
  return view;
}

bool GLViewEGL::Init(int width, int height) {
  Impl& s = *m_impl;
  s.display = OpenHeadlessDisplay();
  if (s.display == EGL_NO_DISPLAY) {
    engine::Log("GLViewEGL: no EGL display (error 0x%x)", eglGetError());
    return false;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint pbufferAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                   EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                   EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
  const EGLint anyAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches, so the count has to be tested as well.
  bool pbuffer = eglChooseConfig(s.display, pbufferAttribs, &config, 1, &count) && count > 0;
  if (!pbuffer && !(eglChooseConfig(s.display, anyAttribs, &config, 1, &count) && count > 0)) {
    engine::Log("GLViewEGL: no GLES2 config");
    return false;
  }
  const EGLint ctxAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, ctxAttribs);
  if (s.context == EGL_NO_CONTEXT) {
    engine::Log("GLViewEGL: cannot create a GLES2 context (error 0x%x)", eglGetError());
    return false;
  }
  if (pbuffer) {
    const EGLint surfAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    s.surface = eglCreatePbufferSurface(s.display, config, surfAttribs);
  }
  // The surface is still EGL_NO_SURFACE here if no pbuffer config was found or creating the
  // pbuffer failed; the context is then made current without a surface, and both cases get the
  // frame buffer object below.
  if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context)) {
    engine::Log("GLViewEGL: cannot make the context current (error 0x%x)", eglGetError());
    return false;
  }
  if (s.surface == EGL_NO_SURFACE) {
    glGenFramebuffers(1, &s.fbo);
    glGenRenderbuffers(1, &s.color);
    glGenRenderbuffers(1, &s.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, s.color);
    // GLES2 guarantees RGBA4 and 16-bit depth as renderbuffer formats, while 8-bit colour needs an
    // extension. Colours drawn this way keep 16 levels per channel.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    // The binding is left in place after Init, so later draws and glReadPixels use this buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      engine::Log("GLViewEGL: off-screen frame buffer incomplete");
      return false;
    }
  }
  setFrameSize(static_cast<float>(width), static_cast<float>(height));
  // Without a surface the context has no size to take its initial viewport from.
  glViewport(0, 0, width, height);
  return true;
}

bool GLViewEGL::isOpenGLReady() const { return m_impl->context != EGL_NO_CONTEXT; }

void GLViewEGL::swapBuffers() {
  // A pbuffer has no back buffer to show; finishing keeps frame timing honest.
  glFinish();
}

// Can be called repeatedly: the reset at the bottom clears the display, so the destructor's call
// after an explicit end() returns at once.
void GLViewEGL::end() {
  Impl& s = *m_impl;
  if (s.display == EGL_NO_DISPLAY) return;
  if (s.context != EGL_NO_CONTEXT) {
    // GL deletes act on the current context, which may by now be another view's.
    eglMakeCurrent(s.display, s.surface, s.surface, s.context);
    if (s.fbo) glDeleteFramebuffers(1, &s.fbo);
    if (s.color) glDeleteRenderbuffers(1, &s.color);
    if (s.depth) glDeleteRenderbuffers(1, &s.depth);
  }
  // EGL puts off destroying a surface or context while it is current, so both are released first.
  eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (s.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, s.surface);
  if (s.context != EGL_NO_CONTEXT) eglDestroyContext(s.display, s.context);
  eglReleaseThread();
  // The display stays initialised: it is one per process, and terminating it
  // unloads the driver that the next view (a re-created context) loads again.
  s = Impl();
}

bool ReadFramebuffer(int x, int y, int width, int height, unsigned char* out) {
  // Packs rows without padding. With an alignment of 8, a row 3 pixels wide (12 bytes) would take
  // 16 and overrun a buffer of width * height * 4 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
  return glGetError() == GL_NO_ERROR;
}

bool WritePNG(const char* path, const unsigned char* rgba, int width, int height) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    engine::Log("WritePNG: cannot open %s", path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in any later png call lands
  // in this cleanup branch. The null tests come first because png_jmpbuf needs a valid struct.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    engine::Log("WritePNG: cannot encode %s", path);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores the top row first, so the rows go out backwards: for 3 by 2 pixels, the row at byte
  // 12 and then the one at byte 0.
  for (int row = height - 1; row >= 0; --row) {
    png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(row) * width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
  return std::fclose(f) == 0;
}

bool SaveScreenshotPNG(const engine::GLView& view, const char* path) {
  int w = static_cast<int>(view.getFrameSize().width), h = static_cast<int>(view.getFrameSize().height);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
  if (!ReadFramebuffer(0, 0, w, h, pixels.data())) {
    engine::Log("SaveScreenshotPNG: frame buffer read failed");
    return false;
  }
  return WritePNG(path, pixels.data(), w, h);
}

}  // namespace platform
