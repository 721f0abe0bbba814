// The director: owns the frame (clock, scheduler, action manager, renderer,
// matrix stacks, texture cache, touch and keypad dispatchers), runs the scene
// stack, and borrows the GL view. The per-frame order is: frame clock, the
// application's logic update, the scheduler (frame services first), then
// clear, draw, swap and the autorelease drain. One per process; GL thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/MatrixStack.h"
#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class ActionManager;
class GLView;
class IFrameService;
class KeypadDispatcher;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;
class TimerHolder;
class TouchDispatcher;

class Director {
 public:
  static Director* getInstance();

  // Before the view is set: services started with the view, in this order.
  void registerFrameService(IFrameService* service);
  // The first call starts the renderer and the frame services. The view is
  // borrowed; null detaches it.
  void setOpenGLView(GLView* view);
  GLView* getOpenGLView() const { return m_view; }

  // Design size in points.
  Size getWinSize() const;
  Size getWinSizeInPixels() const;
  Size getVisibleSize() const;
  Point getVisibleOrigin() const;
  float getContentScaleFactor() const { return m_contentScaleFactor; }
  void setContentScaleFactor(float s);
  // Distance of the default eye from the z = 0 plane.
  float getZEye() const;
  // Re-reads the view's design resolution and rebuilds the projection.
  void updateDesignResolution();
  Point convertToGL(const Point& framePoint) const;

  void setAnimationInterval(double seconds);
  double getAnimationInterval() const { return m_animationInterval; }
  // Seconds between the last two frames, from the frame clock.
  float getDeltaTime() const { return m_deltaTime; }
  unsigned getTotalFrames() const { return m_totalFrames; }
  // Valid until setTimerHolder or the purge replaces it.
  TimerHolder* getTimerHolder() const { return m_timerHolder.get(); }
  // Tests drive the clock with their own holder.
  void setTimerHolder(std::unique_ptr<TimerHolder> holder);

  // Scenes. The director retains the running and the pushed scenes.
  void runWithScene(Scene* scene);
  void replaceScene(Scene* scene);
  void pushScene(Scene* scene);
  void popScene();
  Scene* getRunningScene() const { return m_runningScene; }
  size_t getSceneCount() const { return m_scenes.size(); }

  void pause();
  void resume();
  bool isPaused() const { return m_paused; }
  void stopAnimation() { m_invalid = true; }
  void startAnimation() { m_invalid = false; }
  bool isAnimationRunning() const { return !m_invalid; }
  // The director is purged at the start of the next frame.
  void end() { m_purgeNextLoop = true; }
  bool isPurgePending() const { return m_purgeNextLoop; }

  // One frame (the host calls it at the animation interval).
  void mainLoop();
  // Frees textures, sprite frames and animations nobody uses.
  void recycleUnusedResources();
  // After the GL context was re-created: GL state cache, programs, textures,
  // renderer buffers and the default GL state.
  void reloadGLResources();
  void setGLDefaultValues();
  void setDepthTest(bool on);
  void setClearColor(const Color4F& c) { m_clearColor = c; }
  // The centred orthographic projection and the default view of design space.
  void setProjection();

  // Draw calls of the last completed frame.
  unsigned getDrawCallsLastFrame() const { return m_lastDrawCalls; }

  Scheduler* getScheduler() const { return m_scheduler; }
  ActionManager* getActionManager() const { return m_actionManager; }
  Renderer* getRenderer() const { return m_renderer.get(); }
  MatrixStack* getMatrixStack() { return &m_matrixStack; }
  TextureCache* getTextureCache() const { return m_textureCache.get(); }
  TouchDispatcher* getTouchDispatcher() const { return m_touchDispatcher.get(); }
  KeypadDispatcher* getKeypadDispatcher() const { return m_keypadDispatcher.get(); }

 private:
  Director();
  ~Director();
  void DrawScene();
  void SetNextScene();
  void PurgeDirector();
  class ServiceTarget;

  GLView* m_view = nullptr;
  bool m_started = false;
  std::vector<IFrameService*> m_services;
  std::vector<ServiceTarget*> m_serviceTargets;

  Scheduler* m_scheduler;
  ActionManager* m_actionManager;
  std::unique_ptr<Renderer> m_renderer;
  std::unique_ptr<TextureCache> m_textureCache;
  std::unique_ptr<TouchDispatcher> m_touchDispatcher;
  std::unique_ptr<KeypadDispatcher> m_keypadDispatcher;
  std::unique_ptr<TimerHolder> m_timerHolder;
  MatrixStack m_matrixStack;

  Scene* m_runningScene = nullptr;
  Scene* m_nextScene = nullptr;
  bool m_sendCleanupToScene = false;
  std::vector<Scene*> m_scenes;

  float m_contentScaleFactor = 1.0f;
  double m_animationInterval = 1.0 / 60.0;
  float m_deltaTime = 0.0f;
  unsigned m_totalFrames = 0;
  unsigned m_lastDrawCalls = 0;
  bool m_paused = false;
  bool m_invalid = false;
  bool m_purgeNextLoop = false;
  bool m_projectionDirty = true;
  Mat4 m_defaultView;
  Color4F m_clearColor{0, 0, 0, 1};
};

}  // namespace engine
