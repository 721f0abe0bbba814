/*
 * Runs the game one frame at a time and keeps the scene stack, the matrices and the shared engine
 * objects in step. Scene calls only edit the stack and queue m_nextScene; the switch itself waits
 * for a fixed point inside DrawScene. Setting the first view starts the registered frame services
 * and schedules them, so registration has to come before it. end() only raises a flag, and the
 * next mainLoop then purges instead of drawing, which leaves the object ready for new services and
 * a new view.
 */
#include "engine/Director.h"

#include <cmath>

#include "engine/ActionManager.h"
#include "engine/Animation.h"
#include "engine/Application.h"
#include "engine/FrameService.h"
#include "engine/GL.h"
#include "engine/GLProgramCache.h"
#include "engine/GLState.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"
#include "engine/Scheduler.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "engine/TextureCache.h"
#include "engine/TimerHolder.h"
#include "engine/TouchDispatcher.h"

namespace engine {

// Adapts a frame service to the scheduler's per-frame target.
class Director::ServiceTarget : public Ref {
 public:
  explicit ServiceTarget(IFrameService* s) : m_service(s) {}
  void update(float dt) override { m_service->Update(dt); }

 private:
  // Borrowed: the service must stay alive until PurgeDirector has unscheduled this target and
  // called Stop.
  IFrameService* m_service;
};

// The action manager runs right after the frame services.
static constexpr int kActionManagerPriority = kPrioritySystem + 1;
// Half the vertical field of view of the default eye, 60 degrees in all.
static const float kEyeDistanceFactor = 2.0f * std::tan(DegreesToRadians(30.0f));
// Depth range around the z = 0 plane that 2D content may use.
static constexpr float kDepthRange = 1024.0f;

Director* Director::getInstance() {
  static Director* director = new Director();
  return director;
}

Director::Director()
    : m_scheduler(new Scheduler()),
      m_actionManager(new ActionManager()),
      m_renderer(new Renderer()),
      m_textureCache(new TextureCache()),
      m_touchDispatcher(new TouchDispatcher()),
      m_keypadDispatcher(new KeypadDispatcher()),
      m_timerHolder(new TimerHolder()) {
  m_scheduler->scheduleUpdate(m_actionManager, kActionManagerPriority, false);
  m_scenes.reserve(8);
}

Director::~Director() = default;

void Director::registerFrameService(IFrameService* service) {
  if (m_started) {
    Log("Director::registerFrameService: the GL view is already set; the service is not started");
    return;
  }
  if (service) m_services.push_back(service);
}

void Director::setOpenGLView(GLView* view) {
  // Setting the same view again does nothing, so GL state is not rebuilt. A null view skips the
  // setup below but leaves started services running.
  if (view == m_view) return;
  m_view = view;
  if (!view) return;
  m_contentScaleFactor = view->getContentScaleFactor();
  // The cached GL state may not match the context of the new view, so it is dropped before
  // programs, buffers and default values are set through it.
  gl::Invalidate();
  GLProgramCache::getInstance()->loadDefaultPrograms();
  m_renderer->initGLView();
  setGLDefaultValues();
  m_projectionDirty = true;
  // Services start once, not for each view; m_started goes back to false only in the purge.
  if (!m_started) {
    m_started = true;
    for (IFrameService* s : m_services) {
      s->Start();
      auto* target = new ServiceTarget(s);
      // The list keeps the reference that came from new, and PurgeDirector releases it.
      m_serviceTargets.push_back(target);
      m_scheduler->scheduleUpdate(target, kPrioritySystem, false);
    }
  }
}

Size Director::getWinSize() const { return m_view ? m_view->getDesignResolutionSize() : Size(); }

Size Director::getWinSizeInPixels() const { return getWinSize() * m_contentScaleFactor; }

Size Director::getVisibleSize() const { return m_view ? m_view->getVisibleSize() : Size(); }

Point Director::getVisibleOrigin() const { return m_view ? m_view->getVisibleOrigin() : Point(); }

void Director::setContentScaleFactor(float s) {
  // Zero and negative factors are ignored. A later updateDesignResolution or new view replaces the
  // value with the view's own factor.
  if (s > 0.0f) m_contentScaleFactor = s;
}

// At this distance a 60 degree field of view spans exactly the design height: the factor is 2 *
// tan(30°), about 1.155, so a height of 640 gives about 554.
float Director::getZEye() const { return getWinSize().height / kEyeDistanceFactor; }

void Director::updateDesignResolution() {
  if (!m_view) return;
  m_contentScaleFactor = m_view->getContentScaleFactor();
  setProjection();
}

Point Director::convertToGL(const Point& p) const { return m_view ? m_view->convertFramePointToDesign(p.x, p.y) : p; }

void Director::setAnimationInterval(double seconds) {
  m_animationInterval = seconds;
  if (Application* app = Application::getInstance()) app->setAnimationInterval(seconds);
}

void Director::setTimerHolder(std::unique_ptr<TimerHolder> holder) { m_timerHolder = std::move(holder); }

void Director::setProjection() {
  if (!m_view) return;
  Size win = getWinSize();
  m_view->setViewPortInPoints(0, 0, win.width, win.height);
  float zEye = getZEye();
  // Centred on the eye: the camera's view matrix alone decides where the
  // world origin appears, which the visible rectangle formula relies on.
  m_matrixStack.load(MatrixStackType::PROJECTION,
                     Mat4::Orthographic(-win.width / 2, win.width / 2, -win.height / 2, win.height / 2, -kDepthRange,
                                        zEye + kDepthRange));
  // With a 960 by 640 design the eye sits over (480, 320). World x = 0 becomes -480 in view space,
  // the left edge of the projection, so the world origin lands in the bottom left corner. The far
  // plane at zEye + 1024 matches world z = -1024.
  m_defaultView = Mat4::LookAt(Vec3(win.width / 2, win.height / 2, zEye), Vec3(win.width / 2, win.height / 2, 0),
                               Vec3(0, 1, 0));
  m_matrixStack.load(MatrixStackType::MODELVIEW, m_defaultView);
  m_projectionDirty = true;
}

void Director::setGLDefaultValues() {
  gl::BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  setDepthTest(false);
  setProjection();
  glClearColor(m_clearColor.r, m_clearColor.g, m_clearColor.b, m_clearColor.a);
}

void Director::setDepthTest(bool on) {
  if (on) {
    glClearDepthf(1.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
}

// Order matters: the state cache is emptied first so that no later call is skipped as already
// done, and the projection comes last, through setGLDefaultValues.
void Director::reloadGLResources() {
  gl::Invalidate();
  GLProgramCache::getInstance()->reloadAllPrograms();
  Texture2D::reloadAllTextures();
  m_renderer->initGLView();
  setGLDefaultValues();
}

void Director::runWithScene(Scene* scene) {
  if (m_runningScene) {
    Log("Director::runWithScene: a scene is already running; use replaceScene");
    return;
  }
  pushScene(scene);
}

void Director::replaceScene(Scene* scene) {
  if (!scene) return;
  if (m_scenes.empty()) {
    pushScene(scene);
    return;
  }
  m_sendCleanupToScene = true;
  // Retained before the old entry is released, so replacing a scene with itself cannot destroy it.
  // The running scene survives the release below because m_runningScene holds a reference of its
  // own.
  scene->retain();
  m_scenes.back()->release();
  m_scenes.back() = scene;
  SafeAssign(m_nextScene, scene);
}

void Director::pushScene(Scene* scene) {
  if (!scene) return;
  // The covered scene stays on the stack and will be shown again, so it gets onExit but no
  // cleanup.
  m_sendCleanupToScene = false;
  scene->retain();
  m_scenes.push_back(scene);
  SafeAssign(m_nextScene, scene);
}

void Director::popScene() {
  if (m_scenes.empty()) return;
  m_scenes.back()->release();
  m_scenes.pop_back();
  if (m_scenes.empty()) {
    // With the stack empty there is nothing to switch to; the running scene stays until the purge
    // in the next mainLoop.
    end();
    return;
  }
  m_sendCleanupToScene = true;
  SafeAssign(m_nextScene, m_scenes.back());
}

void Director::SetNextScene() {
  if (m_runningScene) {
    m_runningScene->onExit();
    if (m_sendCleanupToScene) m_runningScene->cleanup();
    // Drops only the running reference; a scene that was covered by a push is still held by
    // m_scenes.
    m_runningScene->release();
  }
  // The reference held by m_nextScene moves over with the pointer, so there is no retain here and
  // m_nextScene is cleared without a release.
  m_runningScene = m_nextScene;
  m_nextScene = nullptr;
  m_projectionDirty = true;
  if (m_runningScene) {
    m_runningScene->onEnter();
    m_runningScene->onEnterTransitionDidFinish();
  }
}

void Director::pause() { m_paused = true; }

void Director::resume() { m_paused = false; }

void Director::mainLoop() {
  // Tested before m_invalid, so end() still takes effect while the animation is stopped. Purging
  // here, at the top of a frame, also keeps it out of scheduler callbacks and scene visits.
  if (m_purgeNextLoop) {
    m_purgeNextLoop = false;
    PurgeDirector();
    return;
  }
  if (m_invalid) return;
  DrawScene();
  AutoreleasePool::GetCurrent()->clear();
}

void Director::DrawScene() {
  // The clock advances even while paused, so the first delta after resume() does not cover the
  // whole pause.
  m_timerHolder->Update();
  m_deltaTime = m_timerHolder->GetLastElapseTime();
  if (!m_paused) {
    if (Application* app = Application::getInstance()) app->logicUpdate(m_timerHolder->GetNowTime(), m_deltaTime);
    m_scheduler->update(m_deltaTime);
  }
  if (!m_view) return;
  glClearColor(m_clearColor.r, m_clearColor.g, m_clearColor.b, m_clearColor.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Comes after the logic update and the scheduler, so a scene queued by either is entered and
  // drawn in this same frame.
  if (m_nextScene) SetNextScene();
  m_renderer->resetDrawCalls();
  m_matrixStack.push(MatrixStackType::MODELVIEW);
  m_matrixStack.load(MatrixStackType::MODELVIEW, m_defaultView);
  if (m_runningScene) {
    m_runningScene->visit(m_renderer.get(), m_defaultView, m_projectionDirty ? static_cast<uint32_t>(kFlagTransformDirty) : 0u);
    // Cleared only after a scene was visited, so a projection change made while none is running
    // still reaches the next one.
    m_projectionDirty = false;
  }
  m_renderer->render();
  m_matrixStack.pop(MatrixStackType::MODELVIEW);
  m_lastDrawCalls = m_renderer->getDrawnBatches();
  m_view->swapBuffers();
  ++m_totalFrames;
}

void Director::recycleUnusedResources() {
  // Animations hold frames and frames hold textures: free from the top down.
  AnimationCache::getInstance()->removeUnusedAnimations();
  SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
  m_textureCache->removeUnusedTextures();
}

void Director::PurgeDirector() {
  if (m_runningScene) {
    m_runningScene->onExit();
    m_runningScene->cleanup();
    m_runningScene->release();
    m_runningScene = nullptr;
  }
  SafeRelease(m_nextScene);
  for (Scene* s : m_scenes) s->release();
  m_scenes.clear();
  m_actionManager->removeAllActions();
  m_scheduler->unscheduleAll();
  // unscheduleAll also removed the action manager, which outlives the purge and would otherwise
  // never be updated again.
  m_scheduler->scheduleUpdate(m_actionManager, kActionManagerPriority, false);
  m_touchDispatcher->removeAllDelegates();
  AutoreleasePool::GetCurrent()->clear();
  // What the destroyed director did: stop the services, drop the frame clock,
  // let the application release its singletons.
  for (auto it = m_services.rbegin(); it != m_services.rend(); ++it) (*it)->Stop();
  for (ServiceTarget* t : m_serviceTargets) t->release();
  m_serviceTargets.clear();
  m_services.clear();
  m_started = false;
  m_timerHolder.reset(new TimerHolder());
  if (Application* app = Application::getInstance()) app->Release();
  AnimationCache::getInstance()->removeUnusedAnimations();
  SpriteFrameCache::getInstance()->removeSpriteFrames();
  m_textureCache->removeAllTextures();
  m_totalFrames = 0;
  m_paused = false;
  m_invalid = false;
  if (m_view) m_view->end();
  m_view = nullptr;
}

}  // namespace engine
