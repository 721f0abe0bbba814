#include "script/ScriptHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "LogCapture.h"
#include "engine/FileService.h"
#include "script/toluafix.h"

namespace fs = std::filesystem;

namespace {

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("script_host_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    ScriptHost::Purge();
    fs::remove_all(m_dir);
  }

  ScriptHost* Make(int memoryMB = 512) {
    ScriptHost::Options options;
    options.totalMemoryMB = memoryMB;
    ScriptHost* host = ScriptHost::Create(options);
    EXPECT_NE(host, nullptr);
    L = host->GetLuaState();
    return host;
  }

  void Write(const std::string& relative, const std::string& text) {
    fs::path path = m_dir / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }

  std::string GlobalString(const char* name) {
    lua_getglobal(L, name);
    std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
    lua_pop(L, 1);
    return value;
  }

  double GlobalNumber(const char* name) {
    lua_getglobal(L, name);
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }

  fs::path m_dir;
  lua_State* L = nullptr;
  LogCapture m_log;
};

// A missing global must be skipped with one line and leave nothing on the stack,
// even under a strict-globals metatable that raises on unknown names.
TEST_F(ScriptHostTest, MissingGlobalLogsOnceAndLeavesStackEmpty) {
  ScriptHost* host = Make();
  Run("setmetatable(_G, { __index = function(_, k) error('undeclared ' .. k) end })");
  EXPECT_EQ(host->ExecuteGlobalFunction("NoSuchFunction"), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(m_log.Count("[LUA ERROR] name 'NoSuchFunction' does not represent a Lua function"), 1);
  EXPECT_EQ(m_log.lines.size(), 1u);
}

// Results must map number -> int, boolean -> 1/0, anything else -> 0, errors -> 0 with one line.
TEST_F(ScriptHostTest, ExecuteMapsResultsAndContainsErrors) {
  ScriptHost* host = Make();
  Run("function F(kind)"
      "  if kind == 1 then return true elseif kind == 2 then return false"
      "  elseif kind == 3 then return 42.9 elseif kind == 4 then return '7'"
      "  elseif kind == 5 then return nil else error('boom') end end");
  const struct {
    int kind;
    int expected;
  } cases[] = {{1, 1}, {2, 0}, {3, 42}, {4, 0}, {5, 0}, {6, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(host->PushGlobalFunction("F"));
    host->PushInt(c.kind);
    EXPECT_EQ(host->ExecuteFunction(1), c.expected) << "kind " << c.kind;
    EXPECT_EQ(lua_gettop(L), 0) << "kind " << c.kind;
  }
  EXPECT_EQ(m_log.Count("[LUA ERROR]"), 1);
  EXPECT_EQ(m_log.Count("boom"), 1);
}

// With __G__TRACKBACK__ defined, errors go to it (not to our log) and the stack stays clean.
TEST_F(ScriptHostTest, TracebackHandlerReceivesErrors) {
  ScriptHost* host = Make();
  Run("caught = nil function __G__TRACKBACK__(msg) caught = msg return msg end "
      "function Bad() error('bad thing') end function Good() return 5 end");
  EXPECT_EQ(host->ExecuteGlobalFunction("Bad"), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_NE(GlobalString("caught").find("bad thing"), std::string::npos);
  EXPECT_EQ(m_log.Count("[LUA ERROR]"), 0);
  EXPECT_EQ(host->ExecuteGlobalFunction("Good"), 5);
  EXPECT_EQ(lua_gettop(L), 0);
}

// A value that is not a function below the arguments must be dropped with its arguments.
TEST_F(ScriptHostTest, NonFunctionBelowArgumentsIsDropped) {
  ScriptHost* host = Make();
  host->PushInt(1);
  host->PushInt(2);
  host->PushInt(3);
  EXPECT_EQ(host->ExecuteFunction(2), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(m_log.Count("value at stack [-3] is not function"), 1);
}

// Handlers: arguments must reach the function in order; 0 and removed ids push nothing.
TEST_F(ScriptHostTest, HandlersCallInOrderAndRejectInvalidIds) {
  ScriptHost* host = Make();
  Run("function Combine(a, b) return a * 10 + b end");
  lua_getglobal(L, "Combine");
  const int id = toluafix_ref_function(L, -1, 0);
  lua_pop(L, 1);
  ASSERT_GT(id, 0);

  host->PushInt(4);
  host->PushFloat(2);
  EXPECT_EQ(host->ExecuteFunctionByHandler(id, 2), 42);
  EXPECT_EQ(lua_gettop(L), 0);

  host->RemoveHandler(id);
  for (int bad : {0, id, id + 1000}) {
    host->PushInt(1);
    EXPECT_EQ(host->ExecuteFunctionByHandler(bad, 1), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(m_log.Count("[LUA ERROR] function refid '" + std::to_string(bad) + "' does not reference a Lua function"),
              1);
  }
}

// Ids come from one counter, are never reused, and tables have their own counter.
TEST_F(ScriptHostTest, HandlerIdsAreNeverReused) {
  Make();
  Run("f = function() end t = {}");
  lua_getglobal(L, "f");
  const int first = toluafix_ref_function(L, -1, 0);
  toluafix_remove_function_by_refid(L, first);
  const int second = toluafix_ref_function(L, -1, 0);
  lua_pop(L, 1);
  EXPECT_EQ(second, first + 1);
  lua_getglobal(L, "t");
  const int table = toluafix_ref_table(L, -1, 0);
  EXPECT_EQ(toluafix_ref_function(L, -1, 0), 0) << "a table is not a function";
  lua_pop(L, 1);
  toluafix_get_table_by_refid(L, table);
  lua_getglobal(L, "t");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  lua_getfield(L, LUA_REGISTRYINDEX, "toluafix_refid_function_mapping");
  lua_rawgeti(L, -1, second);
  EXPECT_TRUE(lua_isfunction(L, -1));
  lua_settop(L, 0);
}

// require must read "<last search folder>/<dots as slashes>.lua" through the reader.
TEST_F(ScriptHostTest, LoaderReadsThroughReaderFromLastSearchFolder) {
  ScriptHost* host = Make();
  Write("old/ui/main.lua", "return 'old'");
  Write("scripts/ui/main.lua", "return 'new ' .. ...");
  std::string seenMode;
  host->SetFileReader([&](const char* path, const char* mode, unsigned long* size) -> unsigned char* {
    seenMode = mode;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned char* bytes = new unsigned char[text.size() + 1];
    std::copy(text.begin(), text.end(), bytes);
    bytes[text.size()] = 0;
    *size = text.size();
    return bytes;
  });
  host->AddSearchPath((m_dir / "old").c_str());
  host->AddSearchPath((m_dir / "scripts").c_str());
  Run("result = require('ui.main')");
  EXPECT_EQ(GlobalString("result"), "new ui.main");
  EXPECT_EQ(seenMode, "rb");
  Run("path = package.path");
  EXPECT_NE(GlobalString("path").find(";" + (m_dir / "old").string() + "/?.lua;" + (m_dir / "scripts").string() +
                                      "/?.lua"),
            std::string::npos);
}

// A missing file falls through to the standard searchers; a broken one raises the loader's message.
TEST_F(ScriptHostTest, LoaderReportsMissingAndBrokenFiles) {
  ScriptHost* host = Make();
  Write("scripts/broken.lua", "this is not lua");
  host->AddSearchPath((m_dir / "scripts").c_str());
  EXPECT_NE(luaL_dostring(L, "require('absent.mod')"), 0);
  const std::string missing = lua_tostring(L, -1);
  lua_pop(L, 1);
  EXPECT_NE(missing.find("module 'absent.mod' not found"), std::string::npos) << missing;
  EXPECT_EQ(m_log.Count("can not get file data of " + (m_dir / "scripts/absent/mod.lua").string()), 1);

  EXPECT_NE(luaL_dostring(L, "require('broken')"), 0);
  const std::string broken = lua_tostring(L, -1);
  lua_pop(L, 1);
  EXPECT_NE(broken.find("error loading module broken from file " + (m_dir / "scripts/broken.lua").string() + " :\n\t"),
            std::string::npos)
      << broken;
}

// After HotUpdateScript every script module must load afresh (the built-in
// libraries stay), and the given file runs from disk.
TEST_F(ScriptHostTest, HotUpdateReloadsModules) {
  ScriptHost* host = Make();
  Write("scripts/counter.lua", "loads = (loads or 0) + 1 return loads");
  Write("patch.lua", "patched = 'yes' error('patch failed late')");
  host->AddSearchPath((m_dir / "scripts").c_str());
  Run("require('counter') require('counter')");
  EXPECT_EQ(GlobalNumber("loads"), 1);
  const std::string call = "HotUpdateScript('" + (m_dir / "patch.lua").string() + "')";
  Run(call.c_str());
  EXPECT_EQ(GlobalString("patched"), "yes");
  EXPECT_EQ(m_log.Count("[LUA ERROR]"), 1);
  EXPECT_EQ(lua_gettop(L), 0);
  Run("require('counter')");
  EXPECT_EQ(GlobalNumber("loads"), 2);
  // The built-in libraries cannot be loaded again, so they stay.
  Run("same = tostring(require('bit') == bit and require('string') == string and require('gamecore') == gamecore)");
  EXPECT_EQ(GlobalString("same"), "true");
  Run("HotUpdateScript('/no/such/file.lua')");
  EXPECT_EQ(m_log.Count("[LUA ERROR]"), 2);
}

// The replaced bit functions must agree with LuaJIT's own bit library on every case.
TEST_F(ScriptHostTest, BitLibraryMatchesLuaJitBitOp) {
  Make();
  lua_State* reference = luaL_newstate();
  luaL_openlibs(reference);
  const char* expressions[] = {
      "bit.tobit(0xffffffff)",     "bit.tobit(2^40 + 5)",      "bit.bnot(0)",
      "bit.band(0xff00ff, 0x0ff0, 0xf0f0f0)", "bit.bor(1, 2, 4, 8)", "bit.bxor(0x55, 0xff, 1)",
      "bit.lshift(1, 33)",         "bit.lshift(0x80000001, 1)", "bit.rshift(-1, 28)",
      "bit.arshift(-256, 4)",      "bit.arshift(256, 36)",     "bit.rol(0x12345678, 12)",
      "bit.ror(0x12345678, 12)",   "bit.rol(1, 0)",            "bit.bswap(0x12345678)",
      "bit.tohex(-1)",             "bit.tohex(255, -4)",       "bit.tohex(0x1234abcd, 3)",
      "bit.tobit(-3.7)",          "bit.band(-1.5, 7)"};
  for (const char* expression : expressions) {
    const std::string chunk = std::string("return tostring(") + expression + ")";
    ASSERT_EQ(luaL_dostring(reference, chunk.c_str()), 0) << expression;
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << expression;
    EXPECT_STREQ(lua_tostring(L, -1), lua_tostring(reference, -1)) << expression;
    lua_pop(L, 1);
    lua_pop(reference, 1);
  }
  lua_close(reference);
  // LuaBitOp caps hex digits at 8 (LuaJIT 2.1's own library allows 16).
  Run("wide = bit.tohex(1, 20)");
  EXPECT_EQ(GlobalString("wide"), "00000001");
  Run("same = (bit == package.loaded.bit) and (bit == require('bit'))");
  lua_getglobal(L, "same");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
}

// toint truncates toward zero and gives 0 for anything that does not read as a number.
TEST_F(ScriptHostTest, BitToInt) {
  Make();
  const struct {
    const char* argument;
    double expected;
  } cases[] = {{"-3.7", -3}, {"'12.5'", 12}, {"'abc'", 0}, {"nil", 0}, {"3.99", 3}, {"{}", 0}, {"'0x10'", 16}};
  for (const auto& c : cases) {
    const std::string chunk = std::string("return bit.toint(") + c.argument + ")";
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << c.argument;
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    EXPECT_EQ(lua_tonumber(L, -1), c.expected) << c.argument;
    lua_pop(L, 1);
  }
}

// md5 must give the standard digest text, "" for non-strings; cjson must be preloaded.
TEST_F(ScriptHostTest, GamecoreMd5AndCjson) {
  Make();
  Run("a = gamecore.md5('abc') b = gamecore.md5('') c = gamecore.md5(12) d = gamecore.md5('a\\0b')");
  EXPECT_EQ(GlobalString("a"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(GlobalString("b"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(GlobalString("c"), "");
  EXPECT_EQ(GlobalString("d"), "70350f6027bce3713f6b76473084309b");
  Run("local cjson = require('cjson') local t = cjson.decode(cjson.encode({n = 3, s = 'x'})) j = t.s .. t.n");
  EXPECT_EQ(GlobalString("j"), "x3");
}

// snapshot must refuse coroutines, then list live objects with where they hang from.
TEST_F(ScriptHostTest, SnapshotListsLiveObjects) {
  Make();
  Run("ok, err = coroutine.resume(coroutine.create(function() return require('snapshot') end))");
  EXPECT_NE(GlobalString("err").find("Must require in main thread"), std::string::npos);
  Run("package.loaded.snapshot = nil "
      "local snap = require('snapshot') "
      "Marker = { inner = {} } "
      "local function addr(o) return (tostring(o):match('0x%x+')) end "
      "local list = snap() "
      "found, inner, mainthread = nil, nil, nil "
      "for k, v in pairs(list) do "
      "  if addr(k) == addr(Marker) then found = v end "
      "  if addr(k) == addr(Marker.inner) then inner = v end "
      "end "
      "mainthread = type(debug.getregistry().mainthread)");
  EXPECT_NE(GlobalString("found").find("[Marker]"), std::string::npos) << GlobalString("found");
  EXPECT_NE(GlobalString("inner").find("[inner]"), std::string::npos) << GlobalString("inner");
  EXPECT_EQ(GlobalString("mainthread"), "thread");
}

// 600 MB keeps the default allocator, 601 takes the pool; both must run real work.
TEST_F(ScriptHostTest, AllocatorChoiceFollowsTotalMemory) {
  const struct {
    int memory;
    bool pooled;
  } cases[] = {{600, false}, {601, true}};
  for (const auto& c : cases) {
    ScriptHost* host = Make(c.memory);
    EXPECT_EQ(host->UsesPooledAllocator(), c.pooled) << c.memory;
    Run("local t = {} for i = 1, 20000 do t[i] = string.rep('x', i % 700) .. i end "
        "local s = table.concat(t, ',', 1, 100) count = #t collectgarbage()");
    EXPECT_EQ(GlobalNumber("count"), 20000);
    ScriptHost::Purge();
  }
}

}  // namespace

namespace {

// Without a reader of its own, require must read from the application package
// through the file service (a folder holding "assets/" here).
TEST_F(ScriptHostTest, DefaultLoaderReadsThroughFileService) {
  ScriptHost* host = Make();
  Write("package/assets/scripts/ui/pkgmod.lua", "return 'from package'");
  engine::FileService* files = engine::FileService::sharedFileService();
  ASSERT_TRUE(files->setPackagePath((m_dir / "package").string()));
  host->AddSearchPath("scripts");
  Run("result = require('ui.pkgmod')");
  EXPECT_EQ(GlobalString("result"), "from package");
  files->setPackagePath("");
}

}  // namespace
