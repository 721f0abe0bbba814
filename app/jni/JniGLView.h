// The GL view behind the Java host's surface. On Android the Java renderer owns
// the context and swaps; elsewhere (a JVM on the desktop, in tests) a headless
// EGL view of the surface size stands in. Owned by the JNI layer; GL thread only.
#pragma once

#include <memory>

#include "engine/GLView.h"

// Null (logged) when no GL context can be had.
std::unique_ptr<engine::GLView> CreateJniGLView(int width, int height);
