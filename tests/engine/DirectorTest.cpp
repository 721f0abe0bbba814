#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "engine/Application.h"
#include "engine/FrameService.h"
#include "engine/Scheduler.h"

using namespace engine;

namespace {

std::vector<std::string> g_events;

class RecordingApp : public Application {
 public:
  void logicUpdate(double now, float dt) override {
    g_events.push_back("logic");
    lastNow = now;
    lastDt = dt;
    // Something a script would make and drop within the frame.
    (new Probe(&probeDeaths))->autorelease();
  }
  void Release() override { g_events.push_back("app.release"); }
  struct Probe : Ref {
    explicit Probe(int* d) : deaths(d) {}
    ~Probe() override { ++*deaths; }
    int* deaths;
  };
  double lastNow = 0;
  float lastDt = 0;
  int probeDeaths = 0;
};

class RecordingService : public IFrameService {
 public:
  void Start() override { g_events.push_back("service.start"); }
  void Update(float dt) override { g_events.push_back("service"); }
  void Stop() override { g_events.push_back("service.stop"); }
};

struct Updated : Ref {
  void update(float) override { g_events.push_back("node"); }
};

class TrackedScene : public Scene {
 public:
  static TrackedScene* create(const char* name) {
    auto* s = new TrackedScene();
    s->m_name = name;
    s->init();
    s->autorelease();
    return s;
  }
  void onEnter() override {
    Scene::onEnter();
    g_events.push_back(m_name + ".enter");
  }
  void onExit() override {
    Scene::onExit();
    g_events.push_back(m_name + ".exit");
  }
  std::string m_name;
};

RecordingApp* g_app = nullptr;
RecordingService g_service;
platform::GLViewEGL* g_view = nullptr;

class DirectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_app = new RecordingApp();
    Director::getInstance()->registerFrameService(&g_service);
    g_view = platform::GLViewEGL::CreateHeadless(64, 32).release();
    if (!g_view) return;
    Director* d = Director::getInstance();
    d->setTimerHolder(std::unique_ptr<TimerHolder>(new TimerHolder(&gltest::FakeClock)));
    d->setOpenGLView(g_view);
    d->runWithScene(TrackedScene::create("first"));
    gltest::AdvanceClock(16000);
    d->mainLoop();
  }
  static void TearDownTestSuite() {
    delete g_app;
    delete g_view;
  }
  void SetUp() override {
    ASSERT_NE(g_view, nullptr);
    d = Director::getInstance();
    d->setTimerHolder(std::unique_ptr<TimerHolder>(new TimerHolder(&gltest::FakeClock)));
  }
  void Frame(long micros) {
    gltest::AdvanceClock(micros);
    d->mainLoop();
  }
  Director* d = nullptr;
};

}  // namespace

// Catches frame services started twice or not at all, and a frame whose order
// is not clock, logic update, services, other scheduled targets, with dt from
// the frame clock and the pool drained at its end.
TEST_F(DirectorTest, StartsServicesOnceAndTicksInOrder) {
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "service.start"), 1);
  d->setOpenGLView(g_view);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "service.start"), 1);
  int deathsBefore = g_app->probeDeaths;
  Updated node;
  d->getScheduler()->scheduleUpdate(&node, 0, false);
  Frame(20000);
  g_events.clear();
  Frame(25000);
  EXPECT_EQ(g_events, (std::vector<std::string>{"logic", "service", "node"}));
  EXPECT_NEAR(g_app->lastDt, 0.025f, 1e-5);
  EXPECT_NEAR(d->getDeltaTime(), 0.025f, 1e-5);
  EXPECT_EQ(g_app->probeDeaths, deathsBefore + 2);
  EXPECT_DOUBLE_EQ(d->getAnimationInterval(), 1.0 / 60.0);

  // Paused: no logic and no scheduler, but frames are still drawn and timed.
  d->pause();
  unsigned frames = d->getTotalFrames();
  g_events.clear();
  Frame(10000);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(d->getTotalFrames(), frames + 1);
  EXPECT_NEAR(d->getDeltaTime(), 0.01f, 1e-5);
  d->resume();
  d->getScheduler()->unscheduleUpdate(&node);
}

// Catches scene switches applied at once instead of at the next frame, a
// replaced scene left running, or pop not returning to the scene below.
TEST_F(DirectorTest, SceneStackSwitchesAtTheNextFrame) {
  Scene* first = d->getRunningScene();
  ASSERT_NE(first, nullptr);
  g_events.clear();
  d->pushScene(TrackedScene::create("second"));
  EXPECT_EQ(d->getRunningScene(), first);
  Frame(16000);
  EXPECT_EQ(g_events, (std::vector<std::string>{"logic", "service", "first.exit", "second.enter"}));
  g_events.clear();
  d->replaceScene(TrackedScene::create("third"));
  Frame(16000);
  EXPECT_EQ(g_events, (std::vector<std::string>{"logic", "service", "second.exit", "third.enter"}));
  EXPECT_EQ(d->getSceneCount(), 2u);
  g_events.clear();
  d->popScene();
  Frame(16000);
  EXPECT_EQ(g_events, (std::vector<std::string>{"logic", "service", "third.exit", "first.enter"}));
  EXPECT_EQ(d->getRunningScene(), first);
}

// Catches a design resolution set after the view is attached (as launch does)
// that never reaches the director's scale factor, window size or projection.
TEST_F(DirectorTest, DesignResolutionAfterAttachReachesTheDirector) {
  g_view->setDesignResolutionSize(32, 16, ResolutionPolicy::SHOW_ALL);
  EXPECT_EQ(d->getWinSize(), Size(32, 16));
  EXPECT_EQ(d->getVisibleSize(), Size(32, 16));
  const Mat4& p = d->getMatrixStack()->get(MatrixStackType::PROJECTION);
  EXPECT_FLOAT_EQ(p.m[0], 2.0f / 32);
  g_view->setDesignResolutionSize(64, 32, ResolutionPolicy::SHOW_ALL);
  EXPECT_FLOAT_EQ(d->getContentScaleFactor(), 1.0f);
}

// Catches an end() that tears down at once (inside the caller's frame) or
// never: the purge runs at the next frame, stops the services and lets the
// application release its singletons.
TEST_F(DirectorTest, EndPurgesOnTheNextFrame) {
  d->end();
  EXPECT_NE(d->getRunningScene(), nullptr);
  g_events.clear();
  Frame(16000);
  EXPECT_EQ(g_events, (std::vector<std::string>{"first.exit", "service.stop", "app.release"}));
  EXPECT_EQ(d->getRunningScene(), nullptr);
  EXPECT_EQ(d->getOpenGLView(), nullptr);
}
