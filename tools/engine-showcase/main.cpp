// engine-showcase OUT.png [--window] [--frames N]
//
// Builds a small scene with the engine (a colour layer, sprites from
// generated textures, a frame animation, labels, actions and a render
// texture), runs it for 120 frames of 1/60 s and writes the last frame.
// Headless (EGL on Mesa) unless --window asks for an SDL2 window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/ActionInterval.h"
#include "engine/Animation.h"
#include "engine/Director.h"
#include "engine/LabelTTF.h"
#include "engine/Log.h"
#include "engine/RenderTexture.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "engine/TimerHolder.h"
#include "platform/GLViewEGL.h"
#include "platform/GLViewSDL.h"

using namespace engine;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 600;
// One frame of the animation interval, so that the picture does not depend on
// how fast the machine draws.
constexpr long kFrameMicros = 16667;

struct timeval g_clock = {0, 0};

int SteppedClock(struct timeval* out) {
  *out = g_clock;
  return 0;
}

void StepClock() {
  g_clock.tv_usec += kFrameMicros;
  g_clock.tv_sec += g_clock.tv_usec / 1000000;
  g_clock.tv_usec %= 1000000;
}

// Texture makers: RGBA pixels generated here, no files needed.
Texture2D* MakeTexture(int w, int h, void (*shade)(int x, int y, int w, int h, unsigned char* px)) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) shade(x, y, w, h, &px[(static_cast<size_t>(y) * w + x) * 4]);
  }
  auto* t = new Texture2D();
  if (!t->initWithData(px.data(), px.size(), PixelFormat::RGBA8888, w, h, Size())) {
    t->release();
    return nullptr;
  }
  t->autorelease();
  return t;
}

void Checker(int x, int y, int, int, unsigned char* p) {
  bool on = ((x / 8) + (y / 8)) % 2 == 0;
  p[0] = on ? 240 : 40;
  p[1] = on ? 200 : 60;
  p[2] = on ? 60 : 140;
  p[3] = 255;
}

void Ball(int x, int y, int w, int h, unsigned char* p) {
  float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
  float d = std::sqrt(dx * dx + dy * dy) * 2.0f;
  float a = d < 1.0f ? 1.0f - d * d * d : 0.0f;
  p[0] = static_cast<unsigned char>(255 * a);
  p[1] = static_cast<unsigned char>(255 * a * (1.0f - d * 0.5f));
  p[2] = static_cast<unsigned char>(255 * a * 0.3f);
  p[3] = static_cast<unsigned char>(255 * a);
}

// Four 32x32 frames side by side: a bar turning through 45 degree steps.
void Sheet(int x, int y, int, int, unsigned char* p) {
  int frame = x / 32;
  float cx = (x % 32) - 15.5f, cy = y - 15.5f;
  float ang = frame * 3.14159265f / 4.0f;
  float along = cx * std::cos(ang) + cy * std::sin(ang);
  float across = -cx * std::sin(ang) + cy * std::cos(ang);
  bool on = std::fabs(across) < 4.0f && std::fabs(along) < 14.0f;
  p[0] = on ? 80 : 0;
  p[1] = on ? 220 : 0;
  p[2] = on ? 255 : 0;
  p[3] = on ? 255 : 0;
}

Scene* BuildScene() {
  Director* d = Director::getInstance();
  Size win = d->getWinSize();
  Scene* scene = Scene::create();
  scene->addChild(LayerColor::create(Color4B(24, 28, 48, 255)), -10);

  // A grid of checker tiles that breathe in turn.
  Texture2D* checker = MakeTexture(32, 32, &Checker);
  for (int i = 0; i < 12; ++i) {
    Sprite* s = Sprite::createWithTexture(checker);
    s->setPosition(80.0f + i * 72.0f, 90.0f);
    s->setRotation(i * 7.5f);
    s->runAction(RepeatForever::create(Sequence::create(
        {DelayTime::create(i * 0.05f), ScaleTo::create(0.4f, 1.5f), ScaleTo::create(0.4f, 1.0f)})));
    scene->addChild(s);
  }

  // Balls moving, fading and tinting; a z order puts the big one on top.
  Texture2D* ball = MakeTexture(64, 64, &Ball);
  for (int i = 0; i < 5; ++i) {
    Sprite* s = Sprite::createWithTexture(ball);
    s->setPosition(150.0f + i * 160.0f, 300.0f);
    s->setBlendFunc(BlendFunc::ADDITIVE);
    s->runAction(RepeatForever::create(Sequence::createWithTwoActions(
        MoveBy::create(1.0f, Point(0, 80)), MoveBy::create(1.0f, Point(0, -80)))));
    s->runAction(TintTo::create(2.0f, static_cast<uint8_t>(80 + i * 40), 255, static_cast<uint8_t>(255 - i * 40)));
    scene->addChild(s, i);
  }
  Sprite* big = Sprite::createWithTexture(ball);
  big->setScale(3.0f);
  big->setPosition(win.width / 2, 300.0f);
  big->setOpacity(0);
  big->runAction(FadeTo::create(1.5f, 160));
  scene->addChild(big, 10);

  // A frame animation from a generated sheet.
  Texture2D* sheet = MakeTexture(128, 32, &Sheet);
  std::vector<SpriteFrame*> frames;
  for (int i = 0; i < 4; ++i) {
    SpriteFrame* f = SpriteFrame::createWithTexture(sheet, Rect(i * 32.0f, 0, 32, 32));
    SpriteFrameCache::getInstance()->addSpriteFrame(f, "bar" + std::to_string(i));
    frames.push_back(f);
  }
  Animation* spin = Animation::createWithSpriteFrames(frames, 0.1f);
  AnimationCache::getInstance()->addAnimation(spin, "spin");
  for (int i = 0; i < 3; ++i) {
    Sprite* s = Sprite::createWithSpriteFrameName("bar0");
    s->setScale(2.0f);
    s->setPosition(700.0f + i * 80.0f, 420.0f);
    s->runAction(RepeatForever::create(Animate::create(spin)));
    scene->addChild(s, 20);
  }

  // Labels: a title, and a wrapped, right-aligned note.
  LabelTTF* title = LabelTTF::create("gamecore engine", "", 40);
  if (title) {
    title->setPosition(win.width / 2, win.height - 50);
    title->setColor(Color3B(255, 230, 120));
    title->runAction(Sequence::createWithTwoActions(RotateBy::create(0.5f, 360), RotateTo::create(0.1f, 0)));
    scene->addChild(title, 30);
  }
  LabelTTF* note =
      LabelTTF::create("sprites, actions, frame animation, labels and a render texture", "", 18,
                       Size(320, 60), TextHAlign::Right);
  if (note) {
    note->setAnchorPoint(Point(1, 1));
    note->setPosition(win.width - 20, win.height - 90);
    scene->addChild(note, 30);
  }

  // A render texture holding a tiny copy of tiles, shown in a corner.
  RenderTexture* rt = RenderTexture::create(160, 100);
  if (rt) {
    rt->beginWithClear(0.2f, 0.1f, 0.3f, 1.0f);
    for (int i = 0; i < 6; ++i) {
      Sprite* s = Sprite::createWithTexture(checker);
      s->setPosition(20.0f + i * 24.0f, 50.0f);
      s->setRotation(i * 15.0f);
      s->visit();
    }
    rt->end();
    rt->setPosition(110, win.height - 80);
    scene->addChild(rt, 25);
  }
  return scene;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  bool window = false;
  int frames = 120;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) window = true;
    else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
    else out = argv[i];
  }
  if (!out || frames <= 0) {
    std::fprintf(stderr, "usage: engine-showcase OUT.png [--window] [--frames N]\n");
    return 2;
  }
  std::unique_ptr<GLView> view;
  if (window) view = platform::GLViewSDL::Create("engine-showcase", kWidth, kHeight);
  else view = platform::GLViewEGL::CreateHeadless(kWidth, kHeight);
  if (!view) {
    std::fprintf(stderr, "engine-showcase: no GL view\n");
    return 1;
  }
  view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
  Director* d = Director::getInstance();
  d->setOpenGLView(view.get());
  d->setTimerHolder(std::unique_ptr<TimerHolder>(new TimerHolder(&SteppedClock)));
  d->runWithScene(BuildScene());
  for (int i = 0; i < frames; ++i) {
    if (!view->pollEvents()) break;
    StepClock();
    d->mainLoop();
  }
  bool ok = platform::SaveScreenshotPNG(*view, out);
  std::printf("engine-showcase: %d frames, %u draw calls in the last, %s %s\n", frames, d->getDrawCallsLastFrame(),
              ok ? "wrote" : "could not write", out);
  d->end();
  d->mainLoop();
  return ok ? 0 : 1;
}
