#include "app/GameApplication.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/PooledText.h"
#include "app/ScriptBindings.h"
#include "content/VersionManager.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/FileService.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/TimerHolder.h"
#include "platform/HostServices.h"
#include "resource/ResFrameService.h"
#include "resource/ResService.h"
#include "script/ScriptHost.h"

namespace {

GameApplication* g_application = nullptr;
GameApplication::LaunchHook g_beforeMainScript = nullptr;
GameApplication::IntervalSink g_intervalSink = nullptr;

// Null for an empty answer: the host had nothing to say.
const char* Pooled(std::string text) {
  if (text.empty()) return nullptr;
  return PooledCopy(std::move(text));
}

platform::IHostServices* Host() { return platform::SharedHostServices(); }

// The frame rate the game is tuned for.
constexpr double kAnimationInterval = 1.0 / 60.0;

// A file lying where the external storage folder belongs would stop the folder
// from ever being created.
void ClearExternalStorageSpot() {
  std::string path = engine::FileService::sharedFileService()->getExternalStoragePath();
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return;
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    engine::Log("GameApplication: removing the file at the storage folder %s", path.c_str());
    unlink(path.c_str());
  }
}

// Download speeds are sampled on the frame clock, as every frame sees it.
double FrameTimestamp() {
  engine::TimerHolder* timer = engine::Director::getInstance()->getTimerHolder();
  return timer != nullptr ? timer->GetNowTime() : 0.0;
}

}  // namespace

GameApplication::GameApplication(engine::GLView* view) : m_view(view) {
  g_application = this;
}

GameApplication::~GameApplication() {
  engine::EndAudioEngine();
  VersionManager::releaseInstance();
  ScriptHost::Purge();
  if (g_application == this) g_application = nullptr;
}

GameApplication* GameApplication::sharedApplication() { return g_application; }

void GameApplication::SetBeforeMainScriptHook(LaunchHook hook) { g_beforeMainScript = hook; }

void GameApplication::SetAnimationIntervalSink(IntervalSink sink) { g_intervalSink = sink; }

bool GameApplication::applicationDidFinishLaunching() {
  ClearExternalStorageSpot();

  engine::Director* director = engine::Director::getInstance();
  // Registered before the view is set, so that setting it starts the resource
  // service and its pump runs first in every frame.
  director->registerFrameService(ResFrameService::ForDirector());
  director->setOpenGLView(m_view);
  engine::GLView* view = m_view;
  if (view != nullptr) {
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::SCALE_FACTOR_FIT);
    director->setContentScaleFactor(view->getContentScaleFactor());
    director->updateDesignResolution();
  }

  ScriptHost::Options options;
  options.totalMemoryMB = getTotalMemory();
  options.bindings = GameScriptBindings();
  ScriptHost* scripts = ScriptHost::Create(options);

  // The director passes the interval on to the application (and so to the host).
  director->setAnimationInterval(kAnimationInterval);
  if (scripts == nullptr) return true;
  scripts->AddSearchPath("scripts");

  // The package's content and what earlier updates left are reconciled
  // before the main script reads any of it.
  VersionManager* versions = VersionManager::sharedManager();
  versions->SetScriptCaller(scripts);
  versions->SetClock(&FrameTimestamp);
  versions->SetDatabaseSet(ResService::sharedResService()->GetDatabaseSet());
  versions->InitLocalFiles();

  if (g_beforeMainScript != nullptr) g_beforeMainScript();

  // The main script and what it requires while loading come from the plain
  // package files; everything later comes from the content store.
  scripts->ExecuteString("require (\"main\") \n");
  scripts->Clean();
  engine::FileService* files = engine::FileService::sharedFileService();
  files->setDatabaseSource(ResService::sharedResService()->GetDatabaseSet());
  files->useSqlite(true);

  scripts->ExecuteGlobalFunction("Start");
  scripts->Clean();
  m_scriptsStarted = true;
  return true;
}

void GameApplication::CallScript(const char* function) {
  ScriptHost* scripts = ScriptHost::Shared();
  if (scripts == nullptr) return;
  scripts->ExecuteGlobalFunction(function);
  scripts->Clean();
}

void GameApplication::applicationDidEnterBackground() {
  engine::Director* director = engine::Director::getInstance();
  director->stopAnimation();
  director->recycleUnusedResources();
  engine::SharedAudioEngine()->pauseBackgroundMusic();
  if (m_scriptsStarted) CallScript("Deactive");
}

void GameApplication::applicationWillEnterForeground() {
  if (m_scriptsStarted) CallScript("BeforeActive");
  engine::Director::getInstance()->startAnimation();
  engine::SharedAudioEngine()->resumeBackgroundMusic();
}

void GameApplication::setAnimationInterval(double interval) {
  if (g_intervalSink != nullptr) g_intervalSink(interval);
}

int GameApplication::getTargetPlatform() {
#ifdef __ANDROID__
  return 1;
#else
  return 0;
#endif
}

void GameApplication::onNetworkChange(int type) {
  ScriptHost* scripts = ScriptHost::Shared();
  if (scripts == nullptr) return;
  if (scripts->PushGlobalFunction("OnNetworkChange")) {
    scripts->PushInt(type);
    scripts->ExecuteFunction(1);
  }
  scripts->Clean();
}

void GameApplication::logicUpdate(double now, float dt) {
  ScriptHost* scripts = ScriptHost::Shared();
  if (scripts == nullptr) return;
  if (scripts->PushGlobalFunction("Update")) {
    scripts->PushFloat(static_cast<float>(now));
    scripts->PushFloat(dt);
    scripts->ExecuteFunction(2);
  }
  scripts->Clean();
}

void GameApplication::Release() { ReleaseUiSingletons(); }

void GameApplication::InstallPackage(const char* path) { Host()->installPackage(path != nullptr ? path : ""); }
void GameApplication::jumpToURL(const char* url) { Host()->jumpToURL(url != nullptr ? url : ""); }
const char* GameApplication::getExpansionDBPath() { return Pooled(Host()->getExpansionAPKPath()); }
int GameApplication::GetAppVersionCode() { return Host()->getPackageVersionCode(); }
int GameApplication::getNetworkType() { return Host()->getNetworkType(); }
int GameApplication::getAvailMemory() { return Host()->getAvailMemory(); }
int GameApplication::getTotalMemory() { return Host()->getTotalMemory(); }
const char* GameApplication::getDeviceID() { return Pooled(Host()->getDeviceID()); }

void GameApplication::DoGC() {
  if (ScriptHost* scripts = ScriptHost::Shared()) scripts->CollectGarbage();
}
