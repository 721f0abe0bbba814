// Shared fixture for tests that draw real frames: one headless EGL view per
// test program, the director attached to it with a fake frame clock that
// advances 1/60 s per frame, and pixel read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/GL.h"
#include "engine/Ref.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"
#include "engine/Texture2D.h"
#include "engine/TimerHolder.h"
#include "platform/GLViewEGL.h"

namespace gltest {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

inline struct timeval& FakeNow() {
  static struct timeval now = {100, 0};
  return now;
}

inline int FakeClock(struct timeval* out) {
  *out = FakeNow();
  return 0;
}

// Moves the fake clock on by whole microseconds.
inline void AdvanceClock(long micros) {
  struct timeval& t = FakeNow();
  t.tv_usec += micros;
  t.tv_sec += t.tv_usec / 1000000;
  t.tv_usec %= 1000000;
}

inline platform::GLViewEGL*& SharedView() {
  static platform::GLViewEGL* view = nullptr;
  return view;
}

class GLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SharedView()) {
      SharedView() = platform::GLViewEGL::CreateHeadless(kWidth, kHeight).release();
    }
  }

  void SetUp() override {
    ASSERT_NE(SharedView(), nullptr) << "no headless EGL";
    director = engine::Director::getInstance();
    SharedView()->setDesignResolutionSize(kWidth, kHeight, engine::ResolutionPolicy::SHOW_ALL);
    director->setOpenGLView(SharedView());
    director->setTimerHolder(std::unique_ptr<engine::TimerHolder>(new engine::TimerHolder(&FakeClock)));
    scene = engine::Scene::create();
    if (director->getRunningScene()) director->replaceScene(scene);
    else director->runWithScene(scene);
  }

  void TearDown() override {
    director->replaceScene(engine::Scene::create());
    Frame();
    engine::AutoreleasePool::GetCurrent()->clear();
    for (engine::Texture2D* t : m_owned) t->release();
    m_owned.clear();
  }

  // One frame of 1/60 s.
  void Frame(long micros = 16667) {
    AdvanceClock(micros);
    director->mainLoop();
  }

  static engine::Color4B Pixel(int x, int y) {
    unsigned char p[4];
    platform::ReadFramebuffer(x, y, 1, 1, p);
    return engine::Color4B(p[0], p[1], p[2], p[3]);
  }

  // A texture of one colour, held until the test ends.
  engine::Texture2D* SolidTexture(int w, int h, engine::Color4B c) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = c.r;
      px[i + 1] = c.g;
      px[i + 2] = c.b;
      px[i + 3] = c.a;
    }
    auto* t = new engine::Texture2D();
    EXPECT_TRUE(t->initWithData(px.data(), px.size(), engine::PixelFormat::RGBA8888, w, h, engine::Size()));
    m_owned.push_back(t);
    return t;
  }

  // Holds t until the test ends.
  engine::Texture2D* Own(engine::Texture2D* t) {
    m_owned.push_back(t);
    return t;
  }

  std::vector<engine::Texture2D*> m_owned;
  engine::Director* director = nullptr;
  engine::Scene* scene = nullptr;
};

// Colours equal within rounding of 8-bit blending.
inline bool Near(const engine::Color4B& a, const engine::Color4B& b) {
  const int tol = 3;
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

}  // namespace gltest

inline std::ostream& operator<<(std::ostream& os, const engine::Color4B& c) {
  return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
