#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "LogCapture.h"
#include "engine/Director.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "script/ScriptHost.h"
#include "script/toluafix.h"

int tolua_engine_open(lua_State* tolua_S);
int tolua_voice_open(lua_State* tolua_S);

namespace fs = std::filesystem;

namespace {

// Engine classes driven from scripts through the generated glue, with the
// director's scheduler stepped by hand (no GL needed for nodes and actions).
class EngineBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptHost::Options options;
    // Voice joins the engine's file service class with the calls that take a Data.
    options.bindings = {tolua_engine_open, tolua_voice_open};
    m_host = ScriptHost::Create(options);
    ASSERT_NE(m_host, nullptr);
    L = m_host->GetLuaState();
  }
  void TearDown() override {
    engine::Director::getInstance()->getScheduler()->update(0);
    engine::AutoreleasePool::GetCurrent()->clear();
    ScriptHost::Purge();
  }

  void Run(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); }

  std::string Error(const std::string& chunk) {
    EXPECT_NE(luaL_dostring(L, chunk.c_str()), 0) << chunk;
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    return text;
  }

  std::string Global(const char* name) {
    lua_getglobal(L, name);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string value = text != nullptr ? std::string(text, length) : "<none>";
    lua_pop(L, 1);
    return value;
  }

  void Step(float dt, int times) {
    for (int i = 0; i < times; ++i) engine::Director::getInstance()->getScheduler()->update(dt);
  }

  int LiveHandlers() {
    lua_getfield(L, LUA_REGISTRYINDEX, "toluafix_refid_function_mapping");
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      ++count;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
  }

  ScriptHost* m_host = nullptr;
  lua_State* L = nullptr;
};

// A node tree built from scripts keeps its properties, and value types cross intact.
TEST_F(EngineBindingsTest, NodesAndValueTypes) {
  Run("root = Node:create() child = Node:create() root:addChild(child, 3, 7) "
      "child:setPosition(10, 20) child:setScale(2) child:setRotation(45) "
      "child:setContentSize(Size(30, 40)) child:setAnchorPoint(Point(0.5, 0.5)) "
      "local p = child:getPosition() local c = root:getChildByTag(7) "
      "result = string.format('%d %d %g %g %d %d %s', p.x, p.y, child:getScale(), child:getRotation(), "
      "  root:getChildrenCount(), c:getLocalZOrder(), tostring(c:getParent() == root)) "
      "local flat = Node:create() flat:setContentSize(Size(30, 40)) flat:setScale(2) "
      "local box = flat:getBoundingBox() boxText = string.format('%g %g', box.size.width, box.size.height)");
  EXPECT_EQ(Global("result"), "10 20 2 45 1 3 true");
  EXPECT_EQ(Global("boxText"), "60 80");
}

// Wrong argument types must give tolua's messages naming the function.
TEST_F(EngineBindingsTest, WrongArgumentsRaiseToluaMessages) {
  Run("node = Node:create()");
  EXPECT_NE(Error("node:setPosition('a', {})").find("error in function 'setPosition'"), std::string::npos);
  EXPECT_NE(Error("Node.getTag(nil)").find("getTag"), std::string::npos);
  EXPECT_NE(Error("node:addChild(5)").find("error in function 'addChild'"), std::string::npos);
}

// An action sequence ends with a script callback that receives the node; the
// handler id goes away with the action.
TEST_F(EngineBindingsTest, ActionsRunAndCallBackIntoScripts) {
  // A node off the scene keeps its actions paused until resumed.
  Run("node = Node:create() node:retain() called = 'no' "
      "node:runAction(ScriptActions:Sequence(MoveTo:create(0.5, Point(100, 50)), "
      "  ScriptActions:CallFunc(function(target) called = tostring(target == node) end))) "
      "node:resumeSchedulerAndActions()");
  EXPECT_EQ(LiveHandlers(), 1);
  Step(0.1f, 3);
  EXPECT_EQ(Global("called"), "no");
  Step(0.1f, 4);
  Run("local p = node:getPosition() pos = p.x .. ',' .. p.y running = node:getNumberOfRunningActions()");
  EXPECT_EQ(Global("called"), "true");
  EXPECT_EQ(Global("pos"), "100,50");
  Step(0.1f, 1);
  engine::AutoreleasePool::GetCurrent()->clear();
  EXPECT_EQ(LiveHandlers(), 0);
  Run("node:release()");
}

// Script-scheduled functions tick with dt until unscheduled; their handler goes with them.
TEST_F(EngineBindingsTest, ScriptSchedulerTicksUntilUnscheduled) {
  Run("ticks, total = 0, 0 entry = ScriptScheduler:scheduleScriptFunc(function(dt) ticks = ticks + 1 "
      "  total = total + dt end, 0, false)");
  Step(0.25f, 4);
  EXPECT_EQ(Global("ticks"), "4");
  EXPECT_EQ(Global("total"), "1");
  Run("ScriptScheduler:unscheduleScriptEntry(entry)");
  Step(0.25f, 2);
  engine::AutoreleasePool::GetCurrent()->clear();
  EXPECT_EQ(Global("ticks"), "4");
  EXPECT_EQ(LiveHandlers(), 0);
}

// Notifications posted by name reach script observers until removed.
TEST_F(EngineBindingsTest, NotificationsReachScripts) {
  Run("seen = '' id = ScriptNotifications:addObserver('WRITE_FILE_ERROR', function(name) seen = seen .. name .. ';' end) "
      "ScriptNotifications:post('WRITE_FILE_ERROR') ScriptNotifications:post('OTHER') "
      "ScriptNotifications:removeObserver(id) ScriptNotifications:post('WRITE_FILE_ERROR')");
  EXPECT_EQ(Global("seen"), "WRITE_FILE_ERROR;");
  EXPECT_EQ(LiveHandlers(), 0);
}

// The file service's script additions: data round trip, folders made and
// removed with everything in them.
TEST_F(EngineBindingsTest, FileServiceAdditions) {
  const fs::path dir = fs::temp_directory_path() / ("bindings_files_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  lua_pushstring(L, dir.c_str());
  lua_setglobal(L, "dir");
  Run("local files = FileService:sharedFileService() "
      "made = tostring(files:createDirectory(dir .. '/a/b')) "
      "local missing = files:getDataFromFile(dir .. '/none.bin') nullMissing = tostring(missing:isNull()) "
      "local src = dir .. '/a/b/src.bin' local f = io.open(src, 'wb') f:write('abc\\0def') f:close() "
      "local data = files:getDataFromFile(src) size = data:getSize() "
      "wrote = tostring(files:writeDataToFile(data, dir .. '/a/copy.bin')) "
      "local g = io.open(dir .. '/a/copy.bin', 'rb') copy = g:read('*a') g:close() "
      "exists = tostring(files:isFileExist(dir .. '/a/copy.bin')) "
      "removed = tostring(files:removeDirectory(dir .. '/a')) "
      "gone = tostring(files:isFileExist(dir .. '/a/b/src.bin'))");
  EXPECT_EQ(Global("made"), "true");
  EXPECT_EQ(Global("nullMissing"), "true");
  EXPECT_EQ(Global("size"), "7");
  EXPECT_EQ(Global("wrote"), "true");
  EXPECT_EQ(Global("copy"), std::string("abc\0def", 7));
  EXPECT_EQ(Global("exists"), "true");
  EXPECT_EQ(Global("removed"), "true");
  EXPECT_EQ(Global("gone"), "false");
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A native object destroyed under a script's reference must leave a wrapper
// that raises "invalid 'self'", not one that reaches freed memory.
TEST_F(EngineBindingsTest, DestroyedObjectsInvalidateTheirWrappers) {
  Run("stale = Node:create() stale:setTag(5)");
  lua_getglobal(L, "stale");
  void* node = *static_cast<void**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(toluafix_invalidate_object(L, node, "Ref"), 1);
  EXPECT_NE(Error("return stale:getTag()").find("invalid 'self' in function 'getTag'"), std::string::npos);
  EXPECT_EQ(toluafix_invalidate_object(L, node, "Ref"), 0) << "only one wrapper per address";
  // The pooled node itself is still alive here (freed by the pool below); a
  // fresh push of the address gets a working wrapper.
  m_host->PushObject(node, "Node");
  lua_setglobal(L, "fresh");
  Run("tag = fresh:getTag()");
  EXPECT_EQ(Global("tag"), "5");
}

}  // namespace

namespace {

// A node the autorelease pool frees while a script still holds it must leave
// the script an error on its next call, never a call into freed memory.
TEST_F(EngineBindingsTest, ScriptSeesAFreedNodeAsInvalid) {
  Run("held = Node:create() held:setTag(9)");
  engine::AutoreleasePool::GetCurrent()->clear();
  EXPECT_NE(Error("return held:getTag()").find("invalid 'self'"), std::string::npos);
  // A node something still retains keeps its working wrapper.
  Run("root = Node:create() kept = Node:create() kept:setTag(4) root:addChild(kept)");
  lua_getglobal(L, "root");
  auto* root = *static_cast<engine::Ref**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  root->retain();
  engine::AutoreleasePool::GetCurrent()->clear();
  Run("tag = kept:getTag()");
  EXPECT_EQ(Global("tag"), "4");
  root->release();
}

}  // namespace
