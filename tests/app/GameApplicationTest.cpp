#include "app/GameApplication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "../script/LogCapture.h"
#include "app/GameHost.h"
#include "engine/Director.h"
#include "engine/FileService.h"
#include "engine/GLView.h"
#include "engine/NotificationCenter.h"
#include "platform/GLViewEGL.h"
#include "platform/HostServices.h"
#include "script/ScriptHost.h"

namespace fs = std::filesystem;

namespace {

// Records the notifications the host posts.
class NotificationLog : public engine::INotificationObserver {
 public:
  void onNotification(const std::string& name, void*) override { names += name + ";"; }
  std::string names;
};

// A game package in a temporary folder, launched through the host entry points
// on a real headless GL view.
class GameApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("game_app_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "package/assets/scripts");
    m_services.setNetworkType(2);
    m_services.setDeviceID("test-device");
    platform::SetHostServices(&m_services);
  }

  void TearDown() override {
    gamehost::Shutdown();
    engine::Director* director = engine::Director::getInstance();
    director->end();
    director->mainLoop();
    director->setOpenGLView(nullptr);
    engine::FileService::sharedFileService()->useSqlite(false);
    engine::FileService::sharedFileService()->setPackagePath("");
    platform::SetHostServices(nullptr);
    fs::remove_all(m_dir);
  }

  void WriteScript(const std::string& name, const std::string& text) {
    std::ofstream(m_dir / "package/assets/scripts" / name) << text;
  }

  void Launch(int width = 320, int height = 200) {
    engine::FileService* files = engine::FileService::sharedFileService();
    ASSERT_TRUE(files->setPackagePath((m_dir / "package").string()));
    files->setExternalStoragePath((m_dir / "external/").string());
    // One view for the whole program: tearing EGL down unloads the driver,
    // which hides its allocations from the leak checker's suppressions.
    static std::unique_ptr<platform::GLViewEGL> view = platform::GLViewEGL::CreateHeadless(width, height);
    ASSERT_NE(view, nullptr);
    m_view = view.get();
    gamehost::Init(m_view, width, height);
  }

  std::string Global(const char* name) {
    lua_State* L = ScriptHost::Shared()->GetLuaState();
    lua_getglobal(L, name);
    std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<none>";
    lua_pop(L, 1);
    return value;
  }

  fs::path m_dir;
  platform::DesktopHostServices m_services;
  platform::GLViewEGL* m_view = nullptr;
  LogCapture m_log;
};

// Launch order: the main script loads in plain mode, "Start" runs once after
// database mode is on, and frames reach "Update" with growing time.
TEST_F(GameApplicationTest, LaunchRunsMainThenStartInDatabaseMode) {
  WriteScript("main.lua",
              "trace = 'main:' .. tostring(FileService:sharedFileService():isInSqlite()) "
              "function Start() trace = trace .. ' start:' .. tostring(FileService:sharedFileService():isInSqlite()) "
              "  device = GameApplication:sharedApplication():getDeviceID() "
              "  net = GameApplication:sharedApplication():getNetworkType() "
              "  modules = tostring(NetManager:sharedNetManager() ~= nil and type(UserMsgAdapter.WriteBegin) == "
              "    'function' and type(TimerQuest) == 'table' and type(bit.toint) == 'function') end "
              "updates, last = 0, -1 "
              "function Update(now, dt) updates = updates + 1 ok = tostring((now >= last) and (dt >= 0)) last = now end");
  Launch();
  EXPECT_EQ(Global("trace"), "main:false start:true");
  EXPECT_EQ(Global("device"), "test-device");
  EXPECT_EQ(Global("net"), "2");
  EXPECT_EQ(Global("modules"), "true");
  ASSERT_TRUE(GameApplication::sharedApplication()->AreScriptsStarted());
  for (int i = 0; i < 3; ++i) gamehost::Frame();
  EXPECT_EQ(Global("updates"), "3");
  EXPECT_EQ(Global("ok"), "true");
  EXPECT_DOUBLE_EQ(engine::Director::getInstance()->getAnimationInterval(), 1.0 / 60.0);
}

// A regular file where the storage folder belongs must go; a folder must stay.
TEST_F(GameApplicationTest, FileAtStorageFolderIsRemoved) {
  WriteScript("main.lua", "function Start() end");
  std::ofstream(m_dir / "external") << "stray";
  Launch();
  // The update manager may make the folder again at launch; the stray file must be gone.
  EXPECT_FALSE(fs::is_regular_file(m_dir / "external"));

  gamehost::Shutdown();
  fs::create_directories(m_dir / "external");
  std::ofstream(m_dir / "external/keep.txt") << "keep";
  Launch();
  EXPECT_TRUE(fs::exists(m_dir / "external/keep.txt"));
}

// Lifecycle: pause calls "Deactive" and stops the animation, resume calls
// "BeforeActive" first; a network change reaches "OnNetworkChange"; a second
// surface creation restores GL without a second launch.
TEST_F(GameApplicationTest, LifecycleReachesScriptsInOrder) {
  WriteScript("main.lua",
              "starts, trace = 0, '' function Start() starts = starts + 1 end "
              "function Deactive() trace = trace .. 'deactive;' end "
              "function BeforeActive() trace = trace .. 'before:' .. "
              "  tostring(Director:getInstance():getTotalFrames() >= 0) .. ';' end "
              "function OnNetworkChange(kind) trace = trace .. 'net' .. kind .. ';' end");
  NotificationLog notes;
  auto* center = engine::NotificationCenter::sharedNotificationCenter();
  center->addObserver(&notes, &notes, "event_come_to_foreground");
  center->addObserver(&notes, &notes, "event_come_to_background");
  Launch();
  gamehost::NetworkTypeChanged(5);
  gamehost::Pause();
  EXPECT_FALSE(engine::Director::getInstance()->isAnimationRunning());
  gamehost::Resume();
  EXPECT_TRUE(engine::Director::getInstance()->isAnimationRunning());
  gamehost::Init(m_view, 320, 200);
  gamehost::Frame();
  EXPECT_EQ(Global("trace"), "net5;deactive;before:true;");
  EXPECT_EQ(Global("starts"), "1");
  EXPECT_EQ(notes.names, "event_come_to_background;event_come_to_foreground;");
  center->removeAllObservers(&notes);
}

// Before "Start" has returned, pausing must call no script function.
TEST_F(GameApplicationTest, PauseBeforeStartCallsNoScript) {
  ScriptHost::Options options;
  ScriptHost* host = ScriptHost::Create(options);
  ASSERT_EQ(luaL_dostring(host->GetLuaState(), "called = 'no' function Deactive() called = 'yes' end"), 0);
  GameApplication app(nullptr);
  app.applicationDidEnterBackground();
  app.applicationWillEnterForeground();
  EXPECT_EQ(Global("called"), "no");
  EXPECT_EQ(m_log.Count("[LUA ERROR]"), 0);
}

// Bad scripts: a main that raises, a missing "Start", an "Update" that raises:
// each logged once per call with the script host's text; frames go on.
TEST_F(GameApplicationTest, BrokenScriptsAreLoggedAndFramesGoOn) {
  WriteScript("main.lua", "function Update() error('update broke') end error('main broke')");
  Launch();
  EXPECT_EQ(m_log.Count("main broke"), 1);
  EXPECT_EQ(m_log.Count("[LUA ERROR] name 'Start' does not represent a Lua function"), 1);
  EXPECT_TRUE(GameApplication::sharedApplication()->AreScriptsStarted());
  gamehost::Frame();
  gamehost::Frame();
  EXPECT_EQ(m_log.Count("update broke"), 2);
  EXPECT_EQ(lua_gettop(ScriptHost::Shared()->GetLuaState()), 0);
}

// A package without a main module: one loader line, the launch carries on.
TEST_F(GameApplicationTest, MissingMainModule) {
  Launch();
  EXPECT_EQ(m_log.Count("can not get file data of scripts/main.lua"), 1);
  EXPECT_EQ(m_log.Count("module 'main' not found"), 1);
  gamehost::Frame();
  EXPECT_EQ(m_log.Count("[LUA ERROR] name 'Update' does not represent a Lua function"), 1);
}

// A large frame takes resolution policy 3: scale factor 2, design 1280 x 720.
TEST_F(GameApplicationTest, LaunchAppliesTheDesignResolution) {
  WriteScript("main.lua", "function Start() local s = Director:getInstance():getWinSize() "
                          "size = s.width .. 'x' .. s.height end");
  Launch(2560, 1440);
  EXPECT_FLOAT_EQ(engine::Director::getInstance()->getContentScaleFactor(), 2.0f);
  EXPECT_EQ(Global("size"), "1280x720");
}

// nativeEndGame: the director is purged on the next frame, and later frames do nothing.
TEST_F(GameApplicationTest, EndGameStopsFrames) {
  WriteScript("main.lua", "updates = 0 function Update() updates = updates + 1 end");
  Launch();
  gamehost::Frame();
  gamehost::EndGame();
  gamehost::Frame();
  EXPECT_TRUE(gamehost::HasEnded());
  gamehost::Frame();
  EXPECT_EQ(Global("updates"), "1");
}

}  // namespace
