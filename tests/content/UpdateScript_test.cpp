// The update module as scripts see it: the calls registered on VersionManager
// and ResService, driven from Lua against the loopback servers.
#include <gtest/gtest.h>

#include <filesystem>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "UpdateTestSupport.h"
#include "app/ScriptBindings.h"
#include "resource/ResService.h"
#include "script/ScriptHost.h"

using namespace update_test;

namespace {

// Puts a Lua state on top of the update world. Scripts leave their results in Lua globals, and the
// tests read those back as text through Global.
class UpdateScriptTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    // GTEST_SKIP in the base SetUp only returns from that function, so the skip has to be checked
    // again here before a script host is made.
    if (IsSkipped()) return;
    ScriptHost::Options options;
    options.bindings = GameScriptBindings();
    m_host = ScriptHost::Create(options);
    ASSERT_NE(nullptr, m_host);
    L = m_host->GetLuaState();
  }
  void TearDown() override {
    // The manager goes while the Lua state its handlers came from still exists. After a skipped
    // SetUp there is no host to purge, but the base part must still run.
    VersionManager::releaseInstance();
    if (m_host) ScriptHost::Purge();
    UpdateFixture::TearDown();
  }
  // A failed assertion here leaves only Run; the test body goes on. On a Lua error the message is
  // on top of the stack, which is where the output takes it from.
  void Run(const std::string& chunk) { ASSERT_EQ(0, luaL_dostring(L, chunk.c_str())) << lua_tostring(L, -1); }
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    // lua_tostring converts numbers but gives null for nil, booleans and tables, so those all read
    // as "". That is why the scripts wrap booleans in tostring. The text is copied before the pop,
    // after which Lua may free it.
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "";
    lua_pop(L, 1);
    return value;
  }
  bool PumpUntilGlobal(const char* name) {
    // Empty means not set yet, so a handler must store non-empty text to end the wait.
    return PumpUntil([&] { return !Global(name).empty(); });
  }

  // Hides the TestHost of the same name in UpdateFixture, which the base methods go on using. It
  // is released through ScriptHost::Purge, not deleted.
  ScriptHost* m_host = nullptr;
  lua_State* L = nullptr;
};

// Catches manager calls that only work on the object: scripts call them on the class.
TEST_F(UpdateScriptTest, ManagerCallsWorkOnTheClass) {
  // No version check has run, so there is no step 1 and both calls answer false.
  Run("VersionManager:SetUpdateCallBack(function() end) "
      "classStep = tostring(VersionManager:LoadNextDiffPatch(1)) "
      "objectStep = tostring(VersionManager:sharedManager():LoadNextDiffPatch(1)) "
      "sizes = #VersionManager:GetDiffPatchArray()");
  EXPECT_EQ("false", Global("classStep"));
  EXPECT_EQ("false", Global("objectStep"));
  EXPECT_EQ("0", Global("sizes"));
}

// Catches script calls missing from the classes, handlers that get wrong or
// misordered arguments, and tables built with the wrong shape.
TEST_F(UpdateScriptTest, VersionCheckAndStepFromLua) {
  const std::string dbs = BuildContent("base", {{"ui/a.xml", "<a0/>"}}, 1);
  std::filesystem::copy_file(dbs + "/ui.sldb", Package("ui.sldb"));
  WriteText(Package("pack_version.xml"), "<PackFile max_version=\"1\"><PackInfoList/></PackFile>");
  const std::string newer = BuildContent("newer", {{"ui/a.xml", "<a2/>"}}, 2);
  ASSERT_TRUE(Pack("patch " + Q(dbs) + " " + Q(newer) + " " + Q(Work("p2.sldb"))));
  // One patch database is published twice, as pack 2 and as level pack 4, so both kinds of list
  // have one entry.
  ASSERT_TRUE(Pack("release " + Q(Served("")) + " --pack 2 " + Q(Work("p2.sldb")) + " --level 4 " +
                   Q(Work("p2.sldb"))));
  m_manager->InitLocalFiles();

  // The handler keeps only finished or failed reports, so the number of progress frames does not
  // matter. A finished success with code -2 becomes "-2+".
  Run("vm = VersionManager:sharedManager() log = {} "
      "vm:SetUpdateCallBack(function(code, ok, finished, fraction, speed) "
      "  if finished or not ok then log[#log + 1] = code .. (ok and '+' or '-') end end) "
      "vm:InitDB()");
  ASSERT_TRUE(PumpUntil([&] {
    Run("done = table.concat(log, ' ')");
    return Global("done") == "-2+";
  }));
  const std::string base = ResService::sharedResService()->GetRemoteUrlPath();
  Run("vm:GetVersionInfo(function(...) version = table.concat({...}, ',') end, '" + base +
      "pack_version.xml?c=1')");
  ASSERT_TRUE(PumpUntilGlobal("version"));
  // Eight arguments joined by commas; the last is an empty string, hence the trailing comma. The
  // third and fourth are the local pack version 1 and the served version 2.
  EXPECT_EQ("1,1,1,2,3,0,0,", Global("version"));
  Run("sizes = vm:GetDiffPatchArray() nsizes = #sizes "
      "level, packs = vm:GetLevelDiffPack() levels = level .. ':' .. packs[1] .. ':' .. #packs "
      "extends = #vm:GetExtendPack() "
      "noStep = tostring(vm:LoadNextDiffPatch(5)) .. tostring(vm:LoadExtendPack('none.sldb'))");
  EXPECT_EQ("1", Global("nsizes"));
  // Level 0 is reached so far. The one level pack arrives as two consecutive numbers starting with
  // its level 4, so the table length is 2, not 1.
  EXPECT_EQ("0:4:2", Global("levels"));
  EXPECT_EQ("0", Global("extends"));
  EXPECT_EQ("falsefalse", Global("noStep"));
  // The handler looks up the global log at each call, so the new table takes effect at once and
  // the "-2+" entry is gone from the next comparison.
  Run("log = {} started = tostring(vm:LoadNextDiffPatch(1))");
  EXPECT_EQ("true", Global("started"));
  ASSERT_TRUE(PumpUntil([&] {
    Run("done = table.concat(log, ' ')");
    return Global("done") == "1+ 3+";
  }));
  EXPECT_EQ("<a2/>", ReadContent("ui/a.xml"));
}

// Catches script requests whose tables are not read, answers not handed to
// the handler, and posts (form and log) without their fields.
TEST_F(UpdateScriptTest, HttpRequestsFromLua) {
  Run("rs = ResService:sharedResService() "
      "rs:AsyncHttpRequest('" + s_faults->Url("/echo") + "', true, {a = 'x'}, {t = 'hi'}, "
      "  function(ok, body) answer = tostring(ok) .. '|' .. body end, 3, 5000) "
      "rs:AsyncHttpRequest('" + s_nginx->Url("/absent") + "', false, {}, {}, "
      "  function(ok, body) failed = tostring(ok) .. '|' .. body end) "
      "rs:AsyncHttpRequest('', false, {}, {}, function() empty = 'called' end) "
      "rs:PostHttpTask('" + s_faults->Url("/record/lua") + "', {user = 'ann'}) "
      "VersionManager:sharedManager():SubmitLog('" + s_faults->Url("/record/lualog") + "', "
      "  {log = string.rep('m', 300), user = 'bo'}) "
      "previous = rs:GetLog()");
  ASSERT_TRUE(PumpUntilGlobal("answer"));
  EXPECT_EQ("true|POST\n/echo?a=x\n\n\nt=hi", Global("answer"));
  ASSERT_TRUE(PumpUntilGlobal("failed"));
  // The '|' keeps the global non-empty even when the failed request has no body; without it the
  // wait above could not end.
  EXPECT_EQ("false|", Global("failed"));
  // Checked after two other requests have been answered, so a handler wrongly called for the empty
  // address had frames in which to run.
  EXPECT_EQ("", Global("empty"));
  ASSERT_TRUE(PumpUntil([&] { return Exists(s_dir->File("www/lua")); }));
  EXPECT_NE(std::string::npos, ReadText(s_dir->File("www/lua")).find("user||text/plain|3|ann"));
  ASSERT_TRUE(PumpUntil([&] { return Exists(s_dir->File("www/lualog")); }));
  EXPECT_EQ(std::string(300, 'm'), ReadText(s_dir->File("www/lualog.log")));
  EXPECT_EQ("bo", ReadText(s_dir->File("www/lualog.user")));
}

}  // namespace
