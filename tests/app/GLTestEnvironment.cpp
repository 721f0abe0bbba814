// Settings for test programs that draw through Mesa: the headless EGL platform,
// and leak reports that skip the driver's own process-long allocations. The
// driver's frames lack frame pointers, so only the slow unwinder names them.
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa\nleak:libEGL\nleak:libGLESv2\nleak:libGLdispatch\nleak:libgallium\n"
         "leak:swrast_dri\nleak:libLLVM\nleak:libglapi\nleak:libdrm\nleak:libexpat\n";
}

namespace {

struct SurfacelessEgl {
  SurfacelessEgl() { setenv("EGL_PLATFORM", "surfaceless", 0); }
} g_surfacelessEgl;

}  // namespace
