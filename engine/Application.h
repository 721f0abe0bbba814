// The application base the director drives: launch, background and
// foreground, and the operations this game adds (per-frame logic update,
// network change, release of the UI singletons, host queries), all with empty
// or zero defaults. One per process, reached through getInstance(); GL thread.
#pragma once

namespace engine {

class Application {
 public:
  Application();
  virtual ~Application();
  // The one live application, or null.
  static Application* getInstance();

  // Calls applicationDidFinishLaunching; returns its result.
  bool run();

  virtual bool applicationDidFinishLaunching() { return true; }
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void setAnimationInterval(double interval) {}
  // ISO 639-1 code; "en" by default.
  virtual const char* getCurrentLanguage() { return "en"; }
  // 0 Linux, 1 Android.
  virtual int getTargetPlatform() { return 0; }

  virtual void onNetworkChange(int type) {}
  // Once per frame before the scheduler, unless the director is paused.
  virtual void logicUpdate(double now, float dt) {}
  // Called when the director is destroyed.
  virtual void Release() {}
  virtual void InstallPackage(const char* path) {}
  virtual void jumpToURL(const char* url) {}
  virtual const char* getExpansionDBPath() { return nullptr; }
  virtual int GetAppVersionCode() { return 0; }
  virtual int getNetworkType() { return 0; }
  virtual int getAvailMemory() { return 0; }
  virtual int getTotalMemory() { return 0; }
  virtual const char* getDeviceID() { return nullptr; }
  virtual void DoGC() {}
};

}  // namespace engine
