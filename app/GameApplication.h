// The one application object: launches the engine and the scripts, forwards
// lifecycle events and the frame to the scripts' global functions, and answers
// the scripts' device queries through the host services. Created by the host entry layer
// at the first surface creation and kept until the engine ends; GL thread only.
#pragma once

#include "engine/Application.h"

namespace engine {
class GLView;
}

class GameApplication : public engine::Application {
 public:
  // Design size the game's screens are laid out for.
  static constexpr float kDesignWidth = 1024;
  static constexpr float kDesignHeight = 640;

  // The view is borrowed and must outlive the application; its frame size is set.
  explicit GameApplication(engine::GLView* view);
  ~GameApplication() override;

  // The live application, or null.
  static GameApplication* sharedApplication();

  bool applicationDidFinishLaunching() override;
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;
  void setAnimationInterval(double interval) override;
  int getTargetPlatform() override;

  void onNetworkChange(int type) override;
  void logicUpdate(double now, float dt) override;
  void Release() override;
  void InstallPackage(const char* path) override;
  void jumpToURL(const char* url) override;
  const char* getExpansionDBPath() override;
  int GetAppVersionCode() override;
  int getNetworkType() override;
  int getAvailMemory() override;
  int getTotalMemory() override;
  const char* getDeviceID() override;
  void DoGC() override;

  bool AreScriptsStarted() const { return m_scriptsStarted; }

  // Runs before the main script (the content store reconciles its local files).
  using LaunchHook = void (*)();
  static void SetBeforeMainScriptHook(LaunchHook hook);
  // Where the frame interval goes (the Java renderer on Android).
  using IntervalSink = void (*)(double seconds);
  static void SetAnimationIntervalSink(IntervalSink sink);

 private:
  void CallScript(const char* function);

  engine::GLView* m_view;
  bool m_scriptsStarted = false;
};
